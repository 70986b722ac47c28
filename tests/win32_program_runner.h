#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/scratch_folder.h"

struct ProgramResult {
  int exitStatus = -1;  // -1 when the program did not end in time
  std::string output;
};

// A program started with CreateProcessW in a folder, with its arguments,
// its standard output and standard error captured through one pipe. It shares the console of the
// tests, so that a console key sent to the console reaches it. Every wait is bounded: a program
// that does not end in time is ended, and the test fails with a message.
class RunningProgram {
 public:
  enum class Group {
    kTheTests,  // the tests' process group
    kOwn,       // a process group of its own, which starts with Ctrl-C disabled
  };
  RunningProgram(const std::string& program, const std::filesystem::path& folder,
                 Group group = Group::kTheTests, const std::vector<std::string>& arguments = {});
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool StillRunning() const;
  ProgramResult Wait();

 private:
  HANDLE process_ = nullptr;
  HANDLE output_ = nullptr;
};

ProgramResult RunProgram(const std::string& program, const std::filesystem::path& folder,
                         const std::vector<std::string>& arguments = {});

// Waits, a few seconds at most, until the condition holds.
bool WaitUntil(const std::function<bool()>& condition);

// Gives the tests a console of their own when they were started without
// one (wine with its output redirected), keeping their standard handles;
// a console key can only be sent to processes of one console. The tests
// themselves pass every key over. False when no console can be had.
bool AttachTheTestsToAConsole();

// The first letter from Z down that names no drive, as "Q"; empty when
// every one does.
std::string UnusedDriveLetter();

// A file in the folder of the test program: the programs and the sample.
std::filesystem::path BesideTheTests(const std::filesystem::path& name);

// The program paths, beside the tests.
std::string MarkscanPath();
std::string MarkcutPath();
std::string MarkcardPath();

// The fatal I/O error report a program prints for a code and location.
std::string ReportLine(int code, std::uint16_t segment, std::uint16_t offset);
