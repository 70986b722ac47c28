#include "host/win32/win32_host_process.h"

#include <psapi.h>

#include <algorithm>
#include <atomic>

#include "host/host_process.h"

namespace {

// The console runs a control handler on a thread of its own.
std::atomic<bool> breakFlag{false};
std::atomic<int> stopSignal{0};

// markcard's handler: every console event asks the run to stop, and the run
// ends by itself, with its report complete up to the last piece.
BOOL WINAPI OnConsoleStop(DWORD event) {
  stopSignal = event == CTRL_C_EVENT ? 2 : 15;
  return TRUE;
}

void WriteAll(DWORD which, std::string_view text) {
  const HANDLE output = GetStdHandle(which);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
  // The bytes as they are: the texts carry their own line ends.
  while (!text.empty()) {
    DWORD put = 0;
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(text.size(), MAXDWORD));
    if (!WriteFile(output, text.data(), asked, &put, nullptr) || put == 0) return;
    text.remove_prefix(put);
  }
}

}  // namespace

BOOL WINAPI OnConsoleKey(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      // At once, as _exit does: no report, nothing flushed or run at exit.
      TerminateProcess(GetCurrentProcess(), 255);
      return TRUE;
    case CTRL_BREAK_EVENT:
      breakFlag = true;
      return TRUE;
    default:
      return FALSE;
  }
}

void WriteStandardOutput(std::string_view text) { WriteAll(STD_OUTPUT_HANDLE, text); }

void WriteStandardError(std::string_view text) { WriteAll(STD_ERROR_HANDLE, text); }

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

unsigned StandardErrorColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  return static_cast<unsigned>(info.srWindow.Right - info.srWindow.Left + 1);
}

void InstallStopHandling() { SetConsoleCtrlHandler(OnConsoleStop, TRUE); }

int StopSignal() { return stopSignal; }

void InstallSignalHandling() {
  // A process started with Ctrl-C disabled (a new process group, or a
  // parent that ignores it) never has the handler called for it: it stays
  // disabled, as an ignored SIGINT does on POSIX.
  SetConsoleCtrlHandler(OnConsoleKey, TRUE);
}

bool BreakRequested() { return breakFlag; }

TimeOfDay ReadLocalTimeOfDay() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return TimeOfDay{static_cast<std::uint8_t>(now.wHour), static_cast<std::uint8_t>(now.wMinute),
                   static_cast<std::uint8_t>(now.wSecond),
                   static_cast<std::uint8_t>(now.wMilliseconds / 10)};
}

// Windows' heap needs no telling.
void ShareMemoryPools() {}

// Windows' heap gives large blocks back as they are freed.
void ReturnFreedMemory() {}

// Windows reads its zone's rules once already.
void HoldLocalTimeZone() {}

std::optional<std::int64_t> SecondsOfLocalTime(const LocalDateTime& local) {
  if (local.year < 1601 || local.year > 30827) return std::nullopt;
  SYSTEMTIME wall{};
  wall.wYear = static_cast<WORD>(local.year);
  wall.wMonth = static_cast<WORD>(local.month);
  wall.wDay = static_cast<WORD>(local.day);
  wall.wHour = static_cast<WORD>(local.hour);
  wall.wMinute = static_cast<WORD>(local.minute);
  wall.wSecond = static_cast<WORD>(local.second);
  SYSTEMTIME utc;
  FILETIME ticks;
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &wall, &utc) || !SystemTimeToFileTime(&utc, &ticks)) {
    return std::nullopt;
  }
  const std::uint64_t since1601 =
      (static_cast<std::uint64_t>(ticks.dwHighDateTime) << 32) | ticks.dwLowDateTime;
  constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
  return static_cast<std::int64_t>(since1601 / 10000000) - kSecondsFrom1601To1970;
}

ProcessUsage ReadProcessUsage() {
  ProcessUsage usage;
  FILETIME created, exited, kernel, user;
  const auto seconds = [](const FILETIME& time) {
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<double>(ticks) / 1e7;
  };
  if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
    usage.userSeconds = seconds(user);
    usage.systemSeconds = seconds(kernel);
  }
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  if (K32GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory)) {
    usage.maxResidentKiB = memory.PeakWorkingSetSize / 1024;
    usage.minorFaults = memory.PageFaultCount;
  }
  return usage;
}

bool RunsAsRoot() { return false; }

std::optional<EntryOwner> InvokingUser() { return std::nullopt; }

bool LookUpOwner(std::string_view, EntryOwner*) { return false; }
