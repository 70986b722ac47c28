/*
 * Checks the text and status that end a run. One table goes through FatalReport for the error line
 * alone; the other goes through RunEnd, which combines a run's outcome with a break request.
 */
#include "common/fatal_report.h"

#include <gtest/gtest.h>

namespace {

TEST(FatalReport, CodeInThreeDigitsAndTheLocationInUpperCaseHex) {
  const struct {
    IoCode code;
    ErrorLocation where;
    const char* line;
  } cases[] = {
      {2, {0x0001, 0x0012}, "Runtime error 002 at 0001:0012.\r\n"},
      {106, {0x0002, 0x00AB}, "Runtime error 106 at 0002:00AB.\r\n"},
      {255, {0xFFFF, 0xFFFF}, "Runtime error 255 at FFFF:FFFF.\r\n"},
      {80, {0x0000, 0x0000}, "Runtime error 080 at 0000:0000.\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(FatalReport(c.code, c.where).Text(), c.line);
}

TEST(RunEnd, ACtrlBreakTakesThePlaceOfTheStatusAndOfAnyReport) {
  const RunOutcome failure = RunOutcome::Failure(101, {0x0001, 0x00C4});
  const struct {
    RunOutcome outcome;
    bool breakRequested;
    int status;
    const char* text;
  } cases[] = {
      {RunOutcome::Success(), false, 0, ""},
      {failure, false, 101, "Runtime error 101 at 0001:00C4.\r\n"},
      {RunOutcome::Success(), true, 255, "^C\r\n"},
      {failure, true, 255, "^C\r\n"},
  };
  // The last row shows the precedence: a failure with code 101 still ends as 255 with just ^C once
  // a break was requested.
  for (const auto& c : cases) {
    const RunEnd end(c.outcome, c.breakRequested);
    EXPECT_EQ(end.ExitStatus(), c.status);
    EXPECT_EQ(end.Text(), c.text);
  }
}

}  // namespace
