#include <grp.h>
#include <malloc.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "host/host_process.h"

namespace {

volatile sig_atomic_t breakFlag = 0;
volatile sig_atomic_t stopSignal = 0;

void OnCtrlC(int) { ::_exit(255); }

void OnCtrlBreak(int) { breakFlag = 1; }

void OnStop(int signalNumber) { stopSignal = signalNumber; }

void Handle(int signalNumber, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // A read held up by a pipe goes on after a Ctrl-Break.
  action.sa_flags = SA_RESTART;
  ::sigaction(signalNumber, &action, nullptr);
}

// A shell starts a background job with the keyboard signals ignored; such
// a program is not meant to be stopped from the keyboard.
void HandleUnlessIgnored(int signalNumber, void (*handler)(int)) {
  struct sigaction current {};
  if (::sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
  Handle(signalNumber, handler);
}

void WriteAll(int descriptor, std::string_view text) {
  while (!text.empty()) {
    ssize_t put = ::write(descriptor, text.data(), text.size());
    if (put == -1 && errno == EINTR) continue;
    if (put <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

}  // namespace

void WriteStandardOutput(std::string_view text) { WriteAll(STDOUT_FILENO, text); }

void WriteStandardError(std::string_view text) { WriteAll(STDERR_FILENO, text); }

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

unsigned StandardErrorColumns() {
  struct winsize size {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == -1) return 0;
  return size.ws_col;
}

void InstallStopHandling() {
  Handle(SIGPIPE, SIG_IGN);
  Handle(SIGXFSZ, SIG_IGN);
  // Without SA_RESTART: a read that waits for a pipe or a slow device
  // returns, so that the run looks at the stop at once.
  for (int signalNumber : {SIGINT, SIGTERM}) {
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
  }
}

int StopSignal() { return stopSignal; }

void InstallSignalHandling() {
  // A reader that went away (SIGPIPE) and a file-size limit (SIGXFSZ) make
  // the write fail instead, so that the run ends with its own report.
  Handle(SIGPIPE, SIG_IGN);
  Handle(SIGXFSZ, SIG_IGN);
  HandleUnlessIgnored(SIGINT, OnCtrlC);
  HandleUnlessIgnored(SIGQUIT, OnCtrlBreak);
}

bool BreakRequested() { return breakFlag != 0; }

TimeOfDay ReadLocalTimeOfDay() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm local {};
  ::localtime_r(&now.tv_sec, &local);
  return TimeOfDay{static_cast<std::uint8_t>(local.tm_hour),
                   static_cast<std::uint8_t>(local.tm_min), static_cast<std::uint8_t>(local.tm_sec),
                   static_cast<std::uint8_t>(now.tv_nsec / 10'000'000)};
}

void ShareMemoryPools() {
#ifdef M_ARENA_MAX
  ::mallopt(M_ARENA_MAX, 2);
#endif
}

void ReturnFreedMemory() {
#ifdef __GLIBC__
  ::malloc_trim(0);
#endif
}

void HoldLocalTimeZone() {
  // The same zone as an unset TZ names, read once.
  if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
  ::tzset();
}

std::optional<std::int64_t> SecondsOfLocalTime(const LocalDateTime& local) {
  struct tm fields {};
  fields.tm_year = local.year - 1900;
  fields.tm_mon = local.month - 1;
  fields.tm_mday = local.day;
  fields.tm_hour = local.hour;
  fields.tm_min = local.minute;
  fields.tm_sec = local.second;
  fields.tm_isdst = -1;  // as the zone's rules have it on that day
  const time_t seconds = ::mktime(&fields);
  if (seconds == static_cast<time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(seconds);
}

ProcessUsage ReadProcessUsage() {
  struct rusage usage {};
  if (::getrusage(RUSAGE_SELF, &usage) == -1) return ProcessUsage{};
  const auto seconds = [](const struct timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  return ProcessUsage{seconds(usage.ru_utime),
                      seconds(usage.ru_stime),
                      static_cast<std::uint64_t>(usage.ru_maxrss),
                      static_cast<std::uint64_t>(usage.ru_minflt),
                      static_cast<std::uint64_t>(usage.ru_majflt),
                      static_cast<std::uint64_t>(usage.ru_nswap),
                      static_cast<std::uint64_t>(usage.ru_inblock),
                      static_cast<std::uint64_t>(usage.ru_oublock)};
}

bool RunsAsRoot() { return ::geteuid() == 0; }

namespace {

// A decimal user or group number, as sudo writes it; nothing else.
std::optional<std::uint32_t> IdNumber(std::string_view text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(digit - '0');
  }
  if (value > 0xFFFFFFFEu) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> VariableNumber(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return IdNumber(value);
}

std::optional<std::uint32_t> OwnGroupOf(std::uint32_t user) {
  const passwd* entry = ::getpwuid(static_cast<uid_t>(user));
  if (entry == nullptr) return std::nullopt;
  return static_cast<std::uint32_t>(entry->pw_gid);
}

}  // namespace

std::optional<EntryOwner> InvokingUser() {
  if (!RunsAsRoot()) return std::nullopt;
  if (const std::optional<std::uint32_t> user = VariableNumber("SUDO_UID")) {
    const std::optional<std::uint32_t> group = VariableNumber("SUDO_GID");
    if (*user == 0 || !group) return std::nullopt;
    return EntryOwner{*user, *group};
  }
  if (const std::optional<std::uint32_t> user = VariableNumber("PKEXEC_UID")) {
    const std::optional<std::uint32_t> group = OwnGroupOf(*user);
    if (*user == 0 || !group) return std::nullopt;
    return EntryOwner{*user, *group};
  }
  return std::nullopt;
}

bool LookUpOwner(std::string_view ownerName, EntryOwner* owner) {
  const std::size_t colon = ownerName.find(':');
  const std::string userName(ownerName.substr(0, colon));
  std::optional<std::uint32_t> user = IdNumber(userName);
  std::optional<std::uint32_t> group;
  if (user) {
    group = OwnGroupOf(*user);
  } else if (const passwd* entry = userName.empty() ? nullptr : ::getpwnam(userName.c_str())) {
    user = static_cast<std::uint32_t>(entry->pw_uid);
    group = static_cast<std::uint32_t>(entry->pw_gid);
  }
  if (!user) return false;
  if (colon != std::string_view::npos) {
    const std::string groupName(ownerName.substr(colon + 1));
    group = IdNumber(groupName);
    if (!group && !groupName.empty()) {
      if (const ::group* entry = ::getgrnam(groupName.c_str())) {
        group = static_cast<std::uint32_t>(entry->gr_gid);
      }
    }
  }
  // A number that names no user has no group of its own: one must be given.
  if (!group) return false;
  *owner = EntryOwner{*user, *group};
  return true;
}
