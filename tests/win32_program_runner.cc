#include "tests/win32_program_runner.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <stdexcept>

namespace {

// The programs end in well under a second; wine slows them down, but no
// sound run comes near this.
constexpr DWORD kProgramDeadlineMs = 60'000;
// What a program prints is one line at most, well within the pipe.
constexpr DWORD kOutputPipeBytes = 64 * 1024;

// TRUE marks the key as handled, so the default handler, which would end the tests, does not run.
// Other events, such as closing the console, get FALSE and go on to the next handler.
BOOL WINAPI PassOverTheKeys(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

bool HasConsole() {
  // CONOUT$ names the console itself, so it opens even when standard output is redirected and
  // fails when there is no console.
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return false;
  CloseHandle(console);
  return true;
}

// One argument as the C runtime's command line parser takes it back:
// quoted, with a quote escaped, and the backslashes before a quote (or
// before the closing one) doubled.
std::wstring Quoted(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // For a\"b one backslash is pending at the quote, so 2 * 1 + 1 = 3 are written before it; for
    // a\b the single one stays single.
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  // An argument ending in one backslash gets two here, or the closing quote would be read as an
  // escaped one.
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

}  // namespace

RunningProgram::RunningProgram(const std::string& program, const std::filesystem::path& folder,
                               Group group, const std::vector<std::string>& arguments) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  if (!CreatePipe(&reader, &writer, &inheritable, kOutputPipeBytes)) {
    throw std::runtime_error("CreatePipe failed");
  }
  SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);

  // Only the pipe goes over to the program, for both its outputs: it reads
  // no input.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writer;
  startup.hStdError = writer;
  const std::wstring application = std::filesystem::path(program).wstring();
  std::wstring commandLine = Quoted(application);
  for (const std::string& argument : arguments) {
    commandLine += L" " + Quoted(std::filesystem::path(argument).wstring());
  }
  const std::wstring directory = folder.wstring();
  const DWORD flags = group == Group::kOwn ? CREATE_NEW_PROCESS_GROUP : 0;
  PROCESS_INFORMATION started{};
  const BOOL ok = CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                 flags, nullptr, directory.c_str(), &startup, &started);
  // Read before CloseHandle, which could replace the error code.
  const DWORD error = GetLastError();
  // The program now has its own copy of the writing end. If this one stayed open, the reads in
  // Wait would never reach the end of the pipe.
  CloseHandle(writer);
  if (!ok) {
    CloseHandle(reader);
    throw std::runtime_error("cannot start " + program + ": error " + std::to_string(error));
  }
  CloseHandle(started.hThread);
  process_ = started.hProcess;
  output_ = reader;
}

RunningProgram::~RunningProgram() {
  if (process_ != nullptr) {
    TerminateProcess(process_, 1);
    CloseHandle(process_);
  }
  if (output_ != nullptr) CloseHandle(output_);
}

bool RunningProgram::StillRunning() const {
  return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

// Call it once, as it closes both handles. The pipe is read only after the program has ended, so a
// program that filled it would block until the deadline.
ProgramResult RunningProgram::Wait() {
  ProgramResult result;
  if (WaitForSingleObject(process_, kProgramDeadlineMs) == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    result.exitStatus = static_cast<int>(code);
  } else {
    TerminateProcess(process_, 1);
    // TerminateProcess only requests the end; this waits for it to happen. The exit status stays
    // -1.
    WaitForSingleObject(process_, kProgramDeadlineMs);
    ADD_FAILURE() << "the program did not end within " << kProgramDeadlineMs / 1000
                  << " s and was ended";
  }
  CloseHandle(process_);
  process_ = nullptr;
  // The program has ended and the tests hold no writing end: the reads come
  // to the end of the pipe.
  std::array<char, 4096> chunk;
  DWORD got = 0;
  while (ReadFile(output_, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) &&
         got > 0) {
    result.output.append(chunk.data(), got);
  }
  CloseHandle(output_);
  output_ = nullptr;
  return result;
}

ProgramResult RunProgram(const std::string& program, const std::filesystem::path& folder,
                         const std::vector<std::string>& arguments) {
  return RunningProgram(program, folder, RunningProgram::Group::kTheTests, arguments).Wait();
}

bool WaitUntil(const std::function<bool()>& condition) {
  // 500 sleeps of 10 ms give about 5 s, plus the time the condition takes; the last check follows
  // the last sleep.
  for (int tries = 0; tries < 500; ++tries) {
    if (condition()) return true;
    Sleep(10);
  }
  return condition();
}

bool AttachTheTestsToAConsole() {
  // Runs on the first call only; later calls return the same answer.
  static const bool attached = [] {
    if (!HasConsole()) {
      // AllocConsole can point the standard handles at the new console, so the old ones are saved
      // and put back to keep redirected output going where it went.
      const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
      const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
      const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
      FreeConsole();
      if (!AllocConsole()) return false;
      SetStdHandle(STD_INPUT_HANDLE, input);
      SetStdHandle(STD_OUTPUT_HANDLE, output);
      SetStdHandle(STD_ERROR_HANDLE, error);
    }
    return SetConsoleCtrlHandler(PassOverTheKeys, TRUE) != 0;
  }();
  return attached;
}

std::string UnusedDriveLetter() {
  const DWORD drives = GetLogicalDrives();
  for (char letter = 'Z'; letter >= 'D'; --letter) {
    if ((drives & (DWORD{1} << (letter - 'A'))) == 0) return std::string(1, letter);
  }
  return {};
}

std::filesystem::path BesideTheTests(const std::filesystem::path& name) {
  std::array<wchar_t, 32768> self{};
  GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  return std::filesystem::path(self.data()).parent_path() / name;
}

std::string MarkscanPath() {
  // Only the file name of the configured path counts; its folder is replaced by that of the
  // running tests.
  return BesideTheTests(std::filesystem::path(MARKSCAN_PATH).filename()).string();
}

std::string MarkcutPath() {
  return BesideTheTests(std::filesystem::path(MARKCUT_PATH).filename()).string();
}

std::string MarkcardPath() {
  return BesideTheTests(std::filesystem::path(MARKCARD_PATH).filename()).string();
}

std::string ReportLine(int code, std::uint16_t segment, std::uint16_t offset) {
  char line[64];
  // Code 5 at segment 0x12, offset 0x3F gives "Runtime error 005 at 0012:003F." and a CR LF.
  std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.\r\n", code, segment, offset);
  return line;
}
