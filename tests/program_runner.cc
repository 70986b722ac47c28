#include "tests/program_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "carve-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void ScratchFolder::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void ScratchFolder::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  Write(name, std::string(bytes.begin(), bytes.end()));
}

std::string ScratchFolder::Read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ScratchFolder::Has(const std::string& name) const {
  return std::filesystem::exists(std::filesystem::symlink_status(path_ / name));
}

std::vector<std::string> ScratchFolder::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

RunningProgram::RunningProgram(const std::string& program, const std::filesystem::path& folder,
                               const ProcessLimits& limits) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    // Only the standard descriptors go over to the program, so that a limit
    // on open files counts from 3.
    ::close_range(3, ~0u, 0);
    if (::chdir(folder.c_str()) != 0) ::_exit(120);
    if (limits.fileSize) {
      ::signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit {
        *limits.fileSize, *limits.fileSize
      };
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (limits.openFiles) {
      // Under the sanitizers, the leak check at exit needs files of its own.
      ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      struct rlimit limit {
        *limits.openFiles, *limits.openFiles
      };
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(121);
  }
  ::close(pipeEnds[1]);
  output_ = pipeEnds[0];
}

void RunningProgram::Signal(int signalNumber) const { ::kill(pid_, signalNumber); }

ProgramResult RunningProgram::Wait() {
  ProgramResult result;
  char chunk[4096];
  for (;;) {
    ssize_t got = ::read(output_, chunk, sizeof chunk);
    if (got > 0) {
      result.output.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(output_);
  int status = 0;
  while (::waitpid(pid_, &status, 0) == -1 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

namespace {

const std::string& MadeFifo(const ScratchFolder& folder, const std::string& name) {
  if (::mkfifo((folder / name).c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  return name;
}

}  // namespace

HeldRun::HeldRun(const std::string& program, const ScratchFolder& folder,
                 const std::string& fifoName)
    : program_((MadeFifo(folder, fifoName), program), folder.Path()),
      // Opening blocks until the program has opened the FIFO for reading.
      writer_(::open((folder / fifoName).c_str(), O_WRONLY | O_CLOEXEC)) {}

HeldRun::~HeldRun() {
  if (writer_ != -1) ::close(writer_);
}

void HeldRun::Feed(const std::string& bytes) const {
  if (::write(writer_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("write to the FIFO failed");
  }
}

void HeldRun::EndInput() {
  ::close(writer_);
  writer_ = -1;
}

ProgramResult HeldRun::Wait() {
  if (writer_ != -1) EndInput();
  return program_.Wait();
}

bool WaitUntil(const std::function<bool()>& condition) {
  for (int tries = 0; tries < 500; ++tries) {
    if (condition()) return true;
    ::usleep(10'000);
  }
  return condition();
}

ProgramResult RunProgram(const std::string& program, const std::filesystem::path& folder,
                         const ProcessLimits& limits) {
  return RunningProgram(program, folder, limits).Wait();
}

std::string MarkscanPath() { return MARKSCAN_PATH; }
std::string MarkcutPath() { return MARKCUT_PATH; }

std::string ReportLine(int code, std::uint16_t segment, std::uint16_t offset) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.\r\n", code, segment, offset);
  return line;
}
