// Ctrl-C and Ctrl-Break on the Windows console. Wine delivers a Ctrl-C sent
// with GenerateConsoleCtrlEvent to every process of the console, but no
// Ctrl-Break at all, and neither key to a single process group: Ctrl-C is
// sent to a running program, and Ctrl-Break is given to the console handler
// directly, as the console would.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <cstdlib>

#include "common/fatal_report.h"
#include "host/host_process.h"
#include "host/win32/win32_host_process.h"
#include "scan/scan_checks.h"
#include "tests/win32_program_runner.h"

namespace {

TEST(Win32ConsoleKeys, CtrlBreakOnlySetsTheBreakFlag) {
  EXPECT_EXIT(
      {
        InstallSignalHandling();
        const bool before = BreakRequested();
        const bool handled = OnConsoleKey(CTRL_BREAK_EVENT);
        // The run goes on to its end, which then shows "^C" and 255.
        std::exit(
            !before && handled && BreakRequested()
                ? FinishRun(RunOutcome::Failure(io_code::kAccessDenied, scan_check::kEndOfRun))
                : 1);
      },
      ::testing::ExitedWithCode(255), "");
}

TEST(Win32ConsoleKeys, CtrlCEndsTheProgramAtOnce) {
  EXPECT_EXIT(OnConsoleKey(CTRL_C_EVENT), ::testing::ExitedWithCode(255), "");
}

TEST(Win32ConsoleKeys, OtherEventsAreLeftToTheSystem) {
  for (DWORD event : {CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
    EXPECT_FALSE(OnConsoleKey(event)) << event;
  }
  EXPECT_FALSE(BreakRequested());
}

// A source of 2 GiB less a byte, sparse, that takes markscan a while to
// read: the time for a key to arrive during the scan.
void WriteLongSource(const ScratchFolder& folder) {
  HANDLE made = CreateFileW((folder / "test.db").wstring().c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  DWORD ignored = 0;
  DeviceIoControl(made, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(made, "\xff\xd8\xff\xe0", 4, &put, nullptr));
  LARGE_INTEGER end;
  end.QuadPart = 0x7FFFFFFF;
  ASSERT_TRUE(SetFilePointerEx(made, end, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(made));
  CloseHandle(made);
}

const std::string kWholeList = "0\r\n2147483647\r\n";

struct KeyRun {
  int exitStatus = -1;
  std::string output;
  std::string list;
  bool keyDuringRun = false;
};

// Starts markscan on the long source and sends Ctrl-C to the console once
// the list is created, when the scan has begun.
KeyRun CtrlCDuringScan(RunningProgram::Group group) {
  KeyRun run;
  ScratchFolder folder;
  WriteLongSource(folder);
  RunningProgram program(MarkscanPath(), folder.Path(), group);
  EXPECT_TRUE(WaitUntil([&] { return folder.Has("out.txt") || !program.StillRunning(); }));
  run.keyDuringRun = program.StillRunning();
  if (run.keyDuringRun) {
    EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  }
  run.keyDuringRun = run.keyDuringRun && program.StillRunning();
  ProgramResult result = program.Wait();
  run.exitStatus = result.exitStatus;
  run.output = result.output;
  run.list = folder.Read("out.txt");
  return run;
}

// A run may end before the key reaches it: it is tried again, a few times.
KeyRun CtrlCDuringScanReached(RunningProgram::Group group, int expectedStatus) {
  KeyRun run;
  for (int attempt = 0; attempt < 5; ++attempt) {
    run = CtrlCDuringScan(group);
    if (run.keyDuringRun && run.exitStatus == expectedStatus) break;
  }
  EXPECT_TRUE(run.keyDuringRun) << "every scan ended before the key was sent";
  return run;
}

TEST(Win32ConsoleKeys, CtrlCSentToTheConsoleEndsAScanWith255) {
  ASSERT_TRUE(AttachTheTestsToAConsole());
  const KeyRun run = CtrlCDuringScanReached(RunningProgram::Group::kTheTests, 255);
  EXPECT_EQ(run.exitStatus, 255);
  EXPECT_EQ(run.output, "");
  // Ended in the middle: the size line was never written.
  EXPECT_NE(run.list, kWholeList);
}

// A program started with Ctrl-C disabled, as in a process group of its own,
// is not stopped by it.
TEST(Win32ConsoleKeys, ADisabledCtrlCStaysDisabled) {
  ASSERT_TRUE(AttachTheTestsToAConsole());
  const KeyRun run = CtrlCDuringScanReached(RunningProgram::Group::kOwn, 0);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.list, kWholeList);
}

}  // namespace
