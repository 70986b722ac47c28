// Runs a command several times and prints the median wall time in
// milliseconds and the largest peak resident memory in KiB:
//   measure RUNS [--prepare "shell command"] -- PROGRAM [ARGS...]
// The command's standard output goes to /dev/null.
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
  struct rusage usage{};
  ::wait4(child, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  return Run{std::chrono::duration<double, std::milli>(end - start).count(), usage.ru_maxrss,
             WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: measure RUNS [--prepare CMD] -- PROGRAM [ARGS...]\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  const char* prepare = nullptr;
  int at = 2;
  if (std::strcmp(argv[at], "--prepare") == 0) {
    prepare = argv[at + 1];
    at += 2;
  }
  if (std::strcmp(argv[at], "--") == 0) ++at;
  std::vector<double> times;
  long peakKib = 0;
  int lastStatus = 0;
  for (int n = 0; n < runs; ++n) {
    if (prepare != nullptr && std::system(prepare) != 0) return 3;
    Run run = RunOnce(argv + at);
    times.push_back(run.milliseconds);
    peakKib = std::max(peakKib, run.peakKib);
    lastStatus = run.status;
  }
  std::sort(times.begin(), times.end());
  std::printf("%.1f %ld %d\n", times[times.size() / 2], peakKib, lastStatus);
  return 0;
}
