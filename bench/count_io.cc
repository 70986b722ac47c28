// Runs a program and prints what it read and wrote, as the kernel counts it
// for the process (Linux /proc/PID/io), on one line:
//   count_io PROGRAM [ARGS...]
// gives "rchar wchar read_bytes write_bytes syscr syscw": the bytes that
// read-like and write-like calls moved (copy_file_range counts in both), the
// bytes fetched from and sent to the disk, and the number of those calls.
// A process's counts are gone once it ends, but the kernel adds them to the
// parent's when the parent reaps it: the difference in this process's own
// counts across the wait is the child's. Standard output goes to /dev/null.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::array<const char*, 6> kCounts{"rchar",       "wchar", "read_bytes",
                                             "write_bytes", "syscr", "syscw"};

struct IoCounts {
  std::array<long long, kCounts.size()> values{};
};

bool ReadOwnCounts(IoCounts* counts) {
  std::FILE* file = std::fopen("/proc/self/io", "r");
  if (file == nullptr) return false;
  char name[64];
  long long value = 0;
  while (std::fscanf(file, "%63[^:]: %lld\n", name, &value) == 2) {
    for (std::size_t i = 0; i < kCounts.size(); ++i) {
      if (std::strcmp(name, kCounts[i]) == 0) counts->values[i] = value;
    }
  }
  std::fclose(file);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: count_io PROGRAM [ARGS...]\n");
    return 2;
  }
  // Reading the counts is itself a read: the cost of one reading, taken
  // between two, comes off the child's.
  IoCounts first, before, after;
  if (!ReadOwnCounts(&first) || !ReadOwnCounts(&before)) {
    std::fprintf(stderr, "count_io: this system keeps no /proc/self/io\n");
    return 3;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::execvp(argv[1], argv + 1);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ReadOwnCounts(&after);
  for (std::size_t i = 0; i < kCounts.size(); ++i) {
    const long long own = before.values[i] - first.values[i];
    std::printf("%s%lld", i == 0 ? "" : " ", after.values[i] - before.values[i] - own);
  }
  std::printf("\n");
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
