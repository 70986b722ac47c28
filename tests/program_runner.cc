#include "tests/program_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

// The programs end in well under a second; emulators and sanitizers slow
// them down, but no sound run comes near this.
constexpr std::chrono::seconds kProgramDeadline{60};
// How long a program may take to open a FIFO of the test.
constexpr std::chrono::seconds kOpenDeadline{10};

int MillisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

void SetLimit(int resource, std::uint64_t value) {
  const rlim_t limit = static_cast<rlim_t>(value);
  struct rlimit both {
    limit, limit
  };
  ::setrlimit(resource, &both);
}

// The words that start a program: the emulator of a cross build, if any,
// then the program itself and its arguments; first a shell that ignores
// the keyboard's signals, where the conditions ask for it.
std::vector<std::string> CommandWords(const std::string& program,
                                      const ProcessConditions& conditions) {
  std::vector<std::string> words;
  if (conditions.keyboardIgnored) {
    words = {"/bin/bash", "-c", "trap '' INT QUIT; exec \"$@\"", "bash"};
  }
  if (!conditions.hostTool) {
    std::istringstream emulator(PROGRAM_EMULATOR);
    for (std::string word; emulator >> word;) words.push_back(word);
  }
  words.push_back(program);
  words.insert(words.end(), conditions.arguments.begin(), conditions.arguments.end());
  return words;
}

// A pseudo-terminal in raw mode: the program's newlines reach the test as
// written, without the carriage return a terminal adds. Gives the
// terminal's end for the program through `programEnd`.
int OpenRawTerminal(int* programEnd) {
  const int testEnd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (testEnd == -1 || ::grantpt(testEnd) != 0 || ::unlockpt(testEnd) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  *programEnd = ::open(::ptsname(testEnd), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (*programEnd == -1) throw std::runtime_error("cannot open the pseudo-terminal");
  struct termios mode {};
  if (::tcgetattr(*programEnd, &mode) == 0) {
    ::cfmakeraw(&mode);
    ::tcsetattr(*programEnd, TCSANOW, &mode);
  }
  return testEnd;
}

// The ends of standard error: the test's, to read (-1 when it does not),
// and the program's (-1 when it keeps the test's own).
void OpenErrorStream(ProcessConditions::ErrorTo to, int* testEnd, int* programEnd) {
  *testEnd = -1;
  *programEnd = -1;
  if (to == ProcessConditions::ErrorTo::kPipe) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    *testEnd = ends[0];
    *programEnd = ends[1];
  } else if (to == ProcessConditions::ErrorTo::kTerminal) {
    *testEnd = OpenRawTerminal(programEnd);
  }
}

// In the child, between fork and exec: the program gets the conditions and
// otherwise the host's default signal dispositions.
[[noreturn]] void StartInChild(char* const* command, const std::filesystem::path& folder,
                               const ProcessConditions& conditions, int output, int errors) {
  ::dup2(output, STDOUT_FILENO);
  if (errors != -1) ::dup2(errors, STDERR_FILENO);
  // Only the standard descriptors go over to the program, so that a limit
  // on open files counts from 3.
  ::close_range(3, ~0u, 0);
  for (int signalNumber : {SIGPIPE, SIGXFSZ, SIGINT, SIGQUIT}) ::signal(signalNumber, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::chdir(folder.c_str()) != 0) ::_exit(120);
  if (conditions.fileSize) SetLimit(RLIMIT_FSIZE, *conditions.fileSize);
  if (conditions.openFiles) {
    // Under the sanitizers, the leak check at exit needs files of its own.
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    SetLimit(RLIMIT_NOFILE, *conditions.openFiles);
  }
  ::execvp(command[0], command);
  ::_exit(121);
}

}  // namespace

RunningProgram::RunningProgram(const std::string& program, const std::filesystem::path& folder,
                               const ProcessConditions& conditions) {
  // Made before fork: the child only calls the host.
  const std::vector<std::string> words = CommandWords(program, conditions);
  std::vector<char*> command;
  for (const std::string& word : words) command.push_back(const_cast<char*>(word.c_str()));
  command.push_back(nullptr);
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (conditions.outputClosed) {
    ::close(pipeEnds[0]);
    pipeEnds[0] = -1;
  }
  int programErrors = -1;
  OpenErrorStream(conditions.errorTo, &errors_, &programErrors);
  pid_ = ::fork();
  if (pid_ == -1) throw std::runtime_error("fork failed");
  if (pid_ == 0) StartInChild(command.data(), folder, conditions, pipeEnds[1], programErrors);
  ::close(pipeEnds[1]);
  if (programErrors != -1) ::close(programErrors);
  output_ = pipeEnds[0];
}

void RunningProgram::Signal(int signalNumber) const { ::kill(pid_, signalNumber); }

bool RunningProgram::StillRunning() const {
  siginfo_t info{};
  // WNOWAIT leaves an ended program to be reaped by Wait.
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return false;
  }
  return info.si_pid == 0;
}

namespace {

// Reads what is ready on one stream; closes it at its end. A terminal whose
// program end is closed by everyone ends with EIO instead of 0.
void TakeReady(int* stream, std::string* into) {
  char chunk[4096];
  const ssize_t got = ::read(*stream, chunk, sizeof chunk);
  if (got > 0) {
    into->append(chunk, static_cast<std::size_t>(got));
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    ::close(*stream);
    *stream = -1;
  }
}

}  // namespace

ProgramResult RunningProgram::Wait() {
  const Clock::time_point deadline = Clock::now() + kProgramDeadline;
  ProgramResult result;
  bool timedOut = false;
  // The output and the errors end when the program does.
  while (output_ != -1 || errors_ != -1) {
    struct pollfd ready[2] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}};
    const int polled = ::poll(ready, 2, MillisecondsUntil(deadline));
    if (polled == -1 && errno == EINTR) continue;
    if (polled == 0) {
      timedOut = true;
      break;
    }
    if (output_ != -1 && ready[0].revents != 0) TakeReady(&output_, &result.output);
    if (errors_ != -1 && ready[1].revents != 0) TakeReady(&errors_, &result.errors);
  }
  for (int* stream : {&output_, &errors_}) {
    if (*stream != -1) ::close(*stream);
    *stream = -1;
  }
  while (!timedOut && StillRunning()) {
    if (Clock::now() > deadline) timedOut = true;
    ::usleep(1000);
  }
  if (timedOut) {
    ::kill(pid_, SIGKILL);
    ADD_FAILURE() << "the program did not end within " << kProgramDeadline.count()
                  << " s and was killed";
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) == -1 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

int OpenFifoWhenPeerArrives(const std::filesystem::path& fifo, int accessMode,
                            const RunningProgram& peer) {
  const Clock::time_point deadline = Clock::now() + kOpenDeadline;
  for (;;) {
    // Without a reader, a non-blocking open for writing fails with ENXIO
    // instead of waiting without a bound.
    const int opened = ::open(fifo.c_str(), accessMode | O_NONBLOCK | O_CLOEXEC);
    if (opened != -1) {
      ::fcntl(opened, F_SETFL, ::fcntl(opened, F_GETFL) & ~O_NONBLOCK);
      return opened;
    }
    if (errno != ENXIO && errno != EINTR) throw std::runtime_error("cannot open " + fifo.string());
    if (!peer.StillRunning()) {
      throw std::runtime_error("the program ended without opening " + fifo.string());
    }
    if (Clock::now() > deadline) {
      throw std::runtime_error("the program did not open " + fifo.string() + " within " +
                               std::to_string(kOpenDeadline.count()) + " s");
    }
    ::usleep(1000);
  }
}

namespace {

const std::string& MadeFifo(const ScratchFolder& folder, const std::string& name) {
  if (::mkfifo((folder / name).c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  return name;
}

}  // namespace

HeldRun::HeldRun(const std::string& program, const ScratchFolder& folder,
                 const std::string& fifoName, const ProcessConditions& conditions)
    : program_((MadeFifo(folder, fifoName), program), folder.Path(), conditions),
      writer_(OpenFifoWhenPeerArrives(folder / fifoName, O_WRONLY, program_)) {
  // A write that does not block is what lets Feed keep to its deadline:
  // one larger than the room in the FIFO would otherwise wait for the
  // program without a bound.
  ::fcntl(writer_, F_SETFL, ::fcntl(writer_, F_GETFL) | O_NONBLOCK);
}

HeldRun::~HeldRun() {
  if (writer_ != -1) ::close(writer_);
}

void HeldRun::Feed(const std::string& bytes, std::chrono::milliseconds deadline) const {
  const Clock::time_point end = Clock::now() + deadline;
  std::size_t written = 0;
  while (written < bytes.size()) {
    struct pollfd ready {
      writer_, POLLOUT, 0
    };
    const int polled = ::poll(&ready, 1, MillisecondsUntil(end));
    if (polled == -1 && errno == EINTR) continue;
    if (polled == 0) {
      throw std::runtime_error("the program took in " + std::to_string(written) + " of the " +
                               std::to_string(bytes.size()) + " bytes fed within " +
                               std::to_string(deadline.count()) + " ms");
    }
    if ((ready.revents & POLLERR) != 0) {
      throw std::runtime_error("the program closed the FIFO it was fed through");
    }
    const ssize_t put = ::write(writer_, bytes.data() + written, bytes.size() - written);
    if (put > 0) {
      written += static_cast<std::size_t>(put);
    } else if (put == -1 && errno != EAGAIN && errno != EINTR) {
      throw std::runtime_error("write to the FIFO failed");
    }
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
                         const ProcessConditions& conditions) {
  return RunningProgram(program, folder, conditions).Wait();
}

ProgramResult RunTool(const std::string& tool, const std::vector<std::string>& arguments) {
  ProcessConditions conditions;
  conditions.arguments = arguments;
  conditions.errorTo = ProcessConditions::ErrorTo::kPipe;
  conditions.hostTool = true;
  return RunningProgram(tool, std::filesystem::current_path(), conditions).Wait();
}

std::string MarkscanPath() { return MARKSCAN_PATH; }
std::string MarkcutPath() { return MARKCUT_PATH; }
std::string MarkcardPath() { return MARKCARD_PATH; }

std::string ReportLine(int code, std::uint16_t segment, std::uint16_t offset) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.\r\n", code, segment, offset);
  return line;
}
