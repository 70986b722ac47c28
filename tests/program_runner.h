#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A fresh temporary folder, removed with everything in it at the end.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  void Write(const std::string& name, const std::string& bytes) const;
  void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  std::string Read(const std::string& name) const;
  bool Has(const std::string& name) const;
  // The names of the folder's entries, sorted.
  std::vector<std::string> Names() const;

 private:
  std::filesystem::path path_;
};

struct ProcessLimits {
  // RLIMIT_FSIZE, with SIGXFSZ ignored, so that a write past it comes short.
  std::optional<std::uint64_t> fileSize = std::nullopt;
  std::optional<std::uint64_t> openFiles = std::nullopt;
};

struct ProgramResult {
  int exitStatus = -1;  // -1 when the program did not exit by itself
  int signal = 0;
  std::string output;
};

// A program started in a folder, with its standard output captured.
class RunningProgram {
 public:
  RunningProgram(const std::string& program, const std::filesystem::path& folder,
                 const ProcessLimits& limits = {});
  void Signal(int signalNumber) const;
  ProgramResult Wait();

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

// A program whose input file is a FIFO that the test writes, so that the run
// is held open at chosen moments.
class HeldRun {
 public:
  HeldRun(const std::string& program, const ScratchFolder& folder, const std::string& fifoName);
  ~HeldRun();
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;

  void Feed(const std::string& bytes) const;
  void EndInput();
  void Signal(int signalNumber) const { program_.Signal(signalNumber); }
  ProgramResult Wait();

 private:
  RunningProgram program_;
  int writer_ = -1;
};

// Waits, a few seconds at most, until the condition holds.
bool WaitUntil(const std::function<bool()>& condition);

ProgramResult RunProgram(const std::string& program, const std::filesystem::path& folder,
                         const ProcessLimits& limits = {});

// The program paths, set by the build.
std::string MarkscanPath();
std::string MarkcutPath();

// The fatal I/O error report a program prints for a code and location.
std::string ReportLine(int code, std::uint16_t segment, std::uint16_t offset);
