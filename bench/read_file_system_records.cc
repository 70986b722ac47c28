// Reads the file systems' records of a disk image as markcard does before
// its pass, and nothing else, for measurement: prints the file systems
// found, the records kept, the bytes their paths take, the runs kept of
// the files in more than one, the memory the records hold, and the time
// the reading took; then each file system's clusters as libtsk opened it,
// and beside them what the boot sector at the image's start tells read on
// its own, for a comparison of the two.
//   read_file_system_records IMAGE
// The peak resident memory is measure's to take (bench/measure).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "card/cluster_geometry.h"
#include "card/file_system_records.h"

namespace {

// The image through pread, as the host's file gives it to markcard.
class ImageBytes final : public SourceBytes {
 public:
  ImageBytes(int file, std::uint64_t size) : file_(file), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
    std::size_t done = 0;
    while (done < into.size()) {
      const ssize_t read = ::pread(file_, into.data() + done, into.size() - done,
                                   static_cast<off_t>(offset + done));
      if (read <= 0) return false;
      done += static_cast<std::size_t>(read);
    }
    return true;
  }

 private:
  int file_;
  std::uint64_t size_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: read_file_system_records IMAGE\n");
    return 2;
  }
  const int file = ::open(argv[1], O_RDONLY);
  struct stat status {};
  if (file < 0 || ::fstat(file, &status) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  ImageBytes image(file, static_cast<std::uint64_t>(status.st_size));
  const auto start = std::chrono::steady_clock::now();
  const FileSystemRecords records = ReadFileSystemRecords(image);
  const auto end = std::chrono::steady_clock::now();
  const std::size_t heldBytes = records.records.capacity() * sizeof(FileSystemRecord) +
                                records.paths.capacity() +
                                records.fileSystems.capacity() * sizeof(FileSystemFound) +
                                records.runs.capacity() * sizeof(SourceRun) +
                                records.runListEnds.capacity() * sizeof(std::uint32_t);
  std::printf(
      "%zu file systems, %zu records, %zu bytes of paths, %zu runs of %zu files, %zu KiB held, "
      "%.1f ms\n",
      records.fileSystems.size(), records.records.size(), records.paths.size(),
      records.runs.size(), records.runListEnds.size() - 1, heldBytes / 1024, std::chrono::duration<double, std::milli>(end - start).count());
  for (const FileSystemFound& found : records.fileSystems) {
    const ClusterGeometry& told = found.geometry;
    std::printf("%s at %llu: cluster %u from %s, origin %llu, data end %llu%s\n",
                found.kind.c_str(), static_cast<unsigned long long>(found.offset), told.size,
                told.fileSystem, static_cast<unsigned long long>(told.origin),
                static_cast<unsigned long long>(told.dataEnd),
                told.inlineBlockMaps ? ", block maps inline" : "");
  }
  if (const std::optional<ClusterGeometry> own = ReadClusterGeometry(image)) {
    std::printf("own reading: cluster %u from %s, origin %llu, data end %llu%s\n", own->size,
                own->fileSystem, static_cast<unsigned long long>(own->origin),
                static_cast<unsigned long long>(own->dataEnd),
                own->inlineBlockMaps ? ", block maps inline" : "");
  } else {
    std::printf("own reading: none\n");
  }
  ::close(file);
  return 0;
}
