// Cuts the first COUNT * LENGTH bytes of "test.db" into COUNT pieces of
// LENGTH bytes in the current directory, each a new file filled by
// copy_file_range and nothing else: the floor under markcut's cost for the
// same pieces.
//   copy_bare_pieces COUNT LENGTH [--reserve]
// With --reserve each piece's blocks are first reserved with
// fallocate(FALLOC_FL_KEEP_SIZE), as markcut does.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: copy_bare_pieces COUNT LENGTH [--reserve]\n");
    return 2;
  }
  const long count = std::atol(argv[1]);
  const off_t length = std::atoll(argv[2]);
  const bool reserve = argc > 3 && std::strcmp(argv[3], "--reserve") == 0;
  const int source = ::open("test.db", O_RDONLY | O_CLOEXEC);
  if (source == -1) return 1;
  char name[32];
  for (long n = 0; n < count; ++n) {
    std::snprintf(name, sizeof name, "%ld.piece", n);
    const int piece = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (piece == -1) return 1;
    if (reserve) ::fallocate(piece, FALLOC_FL_KEEP_SIZE, 0, length);
    off_t from = n * length;
    for (off_t left = length; left > 0;) {
      const ssize_t copied =
          ::copy_file_range(source, &from, piece, nullptr, static_cast<size_t>(left), 0);
      if (copied <= 0) return 1;
      left -= copied;
    }
    if (::close(piece) != 0) return 1;
  }
  return 0;
}
