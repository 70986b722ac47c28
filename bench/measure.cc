// Runs commands several times, taking turns so that a drift of the machine
// falls on all of them alike, and prints for each command, one line each, the
// median wall time in milliseconds, the largest peak resident memory in KiB,
// the last exit status, and the first and third quartiles of the wall time,
// which show how much the runs varied:
//   measure RUNS [--prepare "shell command"] -- PROGRAM [ARGS...] [-- PROGRAM [ARGS...]]...
// The prepare command runs before every run; standard output goes to
// /dev/null.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Run {
  double milliseconds = 0;
  long peakKib = 0;
  int status = 0;
};

Run RunOnce(char** command) {
  const auto start = std::chrono::steady_clock::now();
  pid_t child = ::fork();
  if (child == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::execvp(command[0], command);
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  return Run{std::chrono::duration<double, std::milli>(end - start).count(), usage.ru_maxrss,
             WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: measure RUNS [--prepare CMD] -- PROGRAM [ARGS...] [-- ...]\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  const char* prepare = nullptr;
  int at = 2;
  if (std::strcmp(argv[at], "--prepare") == 0) {
    prepare = argv[at + 1];
    at += 2;
  }
  // Split the rest at each "--" into commands, ending each with a null.
  std::vector<std::vector<char*>> commands;
  for (; at < argc; ++at) {
    if (std::strcmp(argv[at], "--") == 0) {
      commands.emplace_back();
    } else if (!commands.empty()) {
      commands.back().push_back(argv[at]);
    }
  }
  for (auto& command : commands) command.push_back(nullptr);

  std::vector<std::vector<double>> times(commands.size());
  std::vector<Run> last(commands.size());
  std::vector<long> peakKib(commands.size(), 0);
  for (int n = 0; n < runs; ++n) {
    for (std::size_t c = 0; c < commands.size(); ++c) {
      if (prepare != nullptr && std::system(prepare) != 0) return 3;
      last[c] = RunOnce(commands[c].data());
      times[c].push_back(last[c].milliseconds);
      peakKib[c] = std::max(peakKib[c], last[c].peakKib);
    }
  }
  for (std::size_t c = 0; c < commands.size(); ++c) {
    std::sort(times[c].begin(), times[c].end());
    const std::vector<double>& sorted = times[c];
    std::printf("%.1f %ld %d %.1f %.1f\n", sorted[sorted.size() / 2], peakKib[c], last[c].status,
                sorted[sorted.size() / 4], sorted[sorted.size() * 3 / 4]);
  }
  return 0;
}
