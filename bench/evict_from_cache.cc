// Drops the pages of each file from the page cache, so that the next program
// to read it reads it from the disk:
//   evict_from_cache FILE...
// The kernel drops only clean pages: a file just written needs a sync first.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const int file = ::open(argv[i], O_RDONLY);
    if (file < 0 || ::posix_fadvise(file, 0, 0, POSIX_FADV_DONTNEED) != 0) {
      std::fprintf(stderr, "evict_from_cache: cannot drop %s from the page cache\n", argv[i]);
      status = 1;
    }
    if (file >= 0) ::close(file);
  }
  return status;
}
