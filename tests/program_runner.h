#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/scratch_folder.h"

// The host conditions a program is started under. The program is left to
// handle what they cause itself: no signal is ignored for it.
struct ProcessConditions {
  // RLIMIT_FSIZE: a write past it raises SIGXFSZ unless the program
  // ignores that signal.
  std::optional<std::uint64_t> fileSize = std::nullopt;
  std::optional<std::uint64_t> openFiles = std::nullopt;
  // Standard output is a pipe whose reader has already gone.
  bool outputClosed = false;
  // Started as a shell starts a background job: SIGINT and SIGQUIT ignored,
  // through bash's trap and exec.
  bool keyboardIgnored = false;
  // The words after the program's name.
  std::vector<std::string> arguments = {};
  // Where standard error goes: where the test's own goes, or captured
  // apart from the output, or to a pseudo-terminal (raw, so that the bytes
  // come through as written) whose other end the test reads.
  enum class ErrorTo { kInherited, kPipe, kTerminal };
  ErrorTo errorTo = ErrorTo::kInherited;
  // A tool of the host (losetup, mount), started as it is: never through
  // the emulator of a cross build.
  bool hostTool = false;
};

struct ProgramResult {
  int exitStatus = -1;  // -1 when the program did not exit by itself
  int signal = 0;
  std::string output;
  // Standard error, when it was captured or went to a terminal.
  std::string errors;
};

// A program started in a folder, with its standard output captured. Every
// wait is bounded: a program that does not end in time is killed, and the
// test fails with a message.
class RunningProgram {
 public:
  RunningProgram(const std::string& program, const std::filesystem::path& folder,
                 const ProcessConditions& conditions = {});
  void Signal(int signalNumber) const;
  // False once the program has ended (it is then reaped by Wait).
  bool StillRunning() const;
  ProgramResult Wait();

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  // The reading end of standard error, when the test reads it.
  int errors_ = -1;
};

// A program whose input file is a FIFO that the test writes, so that the run
// is held open at chosen moments. The constructor fails the test within
// seconds when the program never opens the FIFO.
class HeldRun {
 public:
  // The programs take in a feed as fast as they read a file; emulators and
  // sanitizers slow them down, but no sound run comes near this.
  static constexpr std::chrono::seconds kFeedDeadline{60};

  HeldRun(const std::string& program, const ScratchFolder& folder, const std::string& fifoName,
          const ProcessConditions& conditions = {});
  ~HeldRun();
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;

  // Writes the bytes to the FIFO as the program takes them in; throws when
  // the program has not taken them all by the deadline, or has closed its
  // end of the FIFO.
  void Feed(const std::string& bytes, std::chrono::milliseconds deadline = kFeedDeadline) const;
  void EndInput();
  void Signal(int signalNumber) const { program_.Signal(signalNumber); }
  bool StillRunning() const { return program_.StillRunning(); }
  ProgramResult Wait();

 private:
  RunningProgram program_;
  int writer_ = -1;
};

// Opens a FIFO of the folder, for reading or writing, once a program has
// opened its other end; throws when none has within a few seconds.
int OpenFifoWhenPeerArrives(const std::filesystem::path& fifo, int accessMode,
                            const RunningProgram& peer);

// Waits, a few seconds at most, until the condition holds.
bool WaitUntil(const std::function<bool()>& condition);

ProgramResult RunProgram(const std::string& program, const std::filesystem::path& folder,
                         const ProcessConditions& conditions = {});

// A tool of the host with its arguments, its output and errors captured,
// within the same bound as a program.
ProgramResult RunTool(const std::string& tool, const std::vector<std::string>& arguments);

// The program paths, set by the build.
std::string MarkscanPath();
std::string MarkcutPath();
std::string MarkcardPath();

// The fatal I/O error report a program prints for a code and location.
std::string ReportLine(int code, std::uint16_t segment, std::uint16_t offset);
