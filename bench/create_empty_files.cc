// Creates N new empty files, 0 to N-1, in the current directory, each with
// one exclusive create and one close: the floor under markcut's cost per
// piece.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 0;
  char name[32];
  for (int n = 0; n < count; ++n) {
    std::snprintf(name, sizeof name, "%d.empty", n);
    int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd == -1 || ::close(fd) != 0) return 1;
  }
  return 0;
}
