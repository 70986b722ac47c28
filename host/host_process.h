#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "host/held_folders.h"

// The process-level services of the host: the console, the keyboard
// interruptions and the local clock.

// Writes text to standard output. Nothing can be done about a failure here,
// so none is reported.
void WriteStandardOutput(std::string_view text);

// Called first thing in main. Ctrl-C ends the program at once with status
// 255, no report; Ctrl-Break only sets the break flag. On POSIX they are
// SIGINT and SIGQUIT (the Ctrl-\ key), and either one that the program was
// started with ignored stays ignored; SIGPIPE and SIGXFSZ are ignored, so
// that a write to a pipe without a reader fails and a write past the
// file-size limit comes short. On Windows they are the console's own two
// keys, and a Ctrl-C that the program was started with disabled stays so.
void InstallSignalHandling();
bool BreakRequested();

// Writes text to standard error, as WriteStandardOutput does to its output.
void WriteStandardError(std::string_view text);
// True when standard error is a terminal, where a progress line may be
// redrawn in place.
bool StandardErrorIsTerminal();
// The width in columns of the terminal that standard error is, asked anew
// at each call (the window may be resized); 0 when it cannot be told.
unsigned StandardErrorColumns();

// markcard's own handling, in place of InstallSignalHandling: an
// interruption (SIGINT, Ctrl-C) or a termination (SIGTERM; on Windows
// Ctrl-Break and closing the console) asks the run to stop, which it looks
// at between reads with StopSignal. SIGPIPE and SIGXFSZ are ignored, as for
// the other two programs.
void InstallStopHandling();
// 0 until a stop is asked; then the signal's number: 2 for an interruption,
// 15 for a termination.
int StopSignal();

// What the process has used so far, its threads together, for markcard's
// report. A host that does not count something gives 0 for it.
struct ProcessUsage {
  double userSeconds = 0;
  double systemSeconds = 0;
  std::uint64_t maxResidentKiB = 0;
  std::uint64_t minorFaults = 0;
  std::uint64_t majorFaults = 0;
  std::uint64_t swaps = 0;
  std::uint64_t blockInputs = 0;
  std::uint64_t blockOutputs = 0;

  friend bool operator==(const ProcessUsage&, const ProcessUsage&) = default;
};

ProcessUsage ReadProcessUsage();

struct TimeOfDay {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint8_t hundredths = 0;
};

// The local time of day, to the hundredth of a second.
TimeOfDay ReadLocalTimeOfDay();

// A wall-clock time in this host's time zone, as a camera writes the time
// it took a photo.
struct LocalDateTime {
  int year = 1970;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Has the conversions of times to and from this host's time zone read the
// zone's rules once, not on every conversion (a C library without TZ set
// looks at its zone file again each time: a card of 100,000 FAT entries,
// each with times, asks 300,000 times). Before any thread starts.
void HoldLocalTimeZone();

// Has the memory that threads allocate served from two pools: a C library
// that gives each thread a pool of its own keeps in each what its thread
// freed, megabytes for each of a run's decoders, and two serve them as
// fast. Before any thread starts.
void ShareMemoryPools();

// Seconds since 1970 in UTC of `local` in this host's time zone; none for a
// time the host cannot convert.
std::optional<std::int64_t> SecondsOfLocalTime(const LocalDateTime& local);

// Whether the process runs as the administrator, root on POSIX, who may
// give the files it makes to another user.
bool RunsAsRoot();

// The user who asked for this run through sudo (SUDO_UID and SUDO_GID) or
// pkexec (PKEXEC_UID, with that user's own group), where the process runs as
// root on their behalf; none where it does not, or where the variables
// name root or no number. A Windows host knows none.
std::optional<EntryOwner> InvokingUser();

// The user and group that `ownerName` names: "USER" (with that user's own
// group) or "USER:GROUP", each by name or by number. False where the host
// knows no such user or group, or has no owners.
bool LookUpOwner(std::string_view ownerName, EntryOwner* owner);
