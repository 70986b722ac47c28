// The host file layer on real files, with real failures of the host.
#include "host/posix/posix_host_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/program_runner.h"

namespace {

class PosixHostFilesTest : public ::testing::Test {
 protected:
  std::string In(const std::string& name) const { return (folder_ / name).string(); }

  ScratchFolder folder_;
  PosixHostFiles host_;
};

TEST_F(PosixHostFilesTest, OpenFailuresAndTheirCodes) {
  folder_.Write("file", "x");
  std::filesystem::create_directory(folder_ / "folder");
  std::filesystem::create_symlink("loop", folder_ / "loop");
  const struct {
    std::string name;
    IoCode code;
  } cases[] = {
      {In("missing"), io_code::kFileNotFound},
      {In("nofolder/missing"), io_code::kFileNotFound},
      {In("file/inside"), io_code::kPathNotFound},
      {In(std::string(300, 'n')), io_code::kPathNotFound},
      {In("loop"), io_code::kPathNotFound},
      {In("folder"), io_code::kAccessDenied},
  };
  for (const auto& c : cases) {
    FileHandle file;
    EXPECT_EQ(host_.OpenForReading(c.name.c_str(), &file), c.code) << c.name;
  }
  FileHandle file;
  EXPECT_EQ(host_.CreateTruncated(In("folder").c_str(), kNoFile, &file), io_code::kAccessDenied);
  EXPECT_EQ(host_.CreateTruncated(In("file/inside").c_str(), kNoFile, &file),
            io_code::kPathNotFound);
}

TEST_F(PosixHostFilesTest, CreateNewRefusesEveryNameInUse) {
  folder_.Write("taken", "keep me");
  std::filesystem::create_symlink(In("target"), folder_ / "planted");
  std::filesystem::create_directory(folder_ / "folder");
  for (const char* name : {"taken", "planted", "folder"}) {
    FileHandle file;
    EXPECT_EQ(host_.CreateNew(In(name).c_str(), &file), io_code::kFileExists) << name;
  }
  EXPECT_EQ(folder_.Read("taken"), "keep me");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "target"));
}

TEST_F(PosixHostFilesTest, TooManyOpenFiles) {
  struct rlimit saved;
  ::getrlimit(RLIMIT_NOFILE, &saved);
  folder_.Write("file", "x");
  FileHandle first;
  ASSERT_EQ(host_.OpenForReading(In("file").c_str(), &first), io_code::kOk);
  // No descriptor above the one just opened is free.
  struct rlimit tight {
    static_cast<rlim_t>(first + 1), saved.rlim_max
  };
  ::setrlimit(RLIMIT_NOFILE, &tight);
  FileHandle second;
  const IoCode opened = host_.OpenForReading(In("file").c_str(), &second);
  const IoCode created = host_.CreateNew(In("new").c_str(), &second);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  host_.Close(first);
  EXPECT_EQ(opened, io_code::kTooManyOpenFiles);
  EXPECT_EQ(created, io_code::kTooManyOpenFiles);
}

TEST_F(PosixHostFilesTest, AFullDiskIsAShortWrite) {
  const std::vector<std::uint8_t> bytes(1000, 'x');
  {
    FileHandle file;
    ASSERT_EQ(host_.CreateTruncated("/dev/full", kNoFile, &file), io_code::kOk);
    std::size_t stored = 99;
    EXPECT_EQ(host_.Write(file, bytes, &stored), io_code::kOk);
    EXPECT_EQ(stored, 0u);
    host_.Close(file);
  }
  {
    struct rlimit saved;
    ::getrlimit(RLIMIT_FSIZE, &saved);
    auto previous = ::signal(SIGXFSZ, SIG_IGN);
    FileHandle file;
    ASSERT_EQ(host_.CreateTruncated(In("limited").c_str(), kNoFile, &file), io_code::kOk);
    struct rlimit limit {
      300, saved.rlim_max
    };
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::size_t first = 0;
    std::size_t second = 99;
    const IoCode firstCode = host_.Write(file, bytes, &first);
    const IoCode secondCode = host_.Write(file, bytes, &second);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);
    host_.Close(file);
    EXPECT_EQ(firstCode, io_code::kOk);
    EXPECT_EQ(first, 300u);
    EXPECT_EQ(secondCode, io_code::kOk);
    EXPECT_EQ(second, 0u);
  }
}

TEST_F(PosixHostFilesTest, SizesAndPositions) {
  folder_.Write("file", "0123456789");
  FileHandle file;
  ASSERT_EQ(host_.OpenForReading(In("file").c_str(), &file), io_code::kOk);
  FileSize size;
  EXPECT_EQ(host_.QuerySize(file, &size), io_code::kOk);
  EXPECT_TRUE(size.known);
  EXPECT_EQ(size.bytes, 10u);
  std::uint8_t into[4];
  std::size_t delivered = 0;
  EXPECT_EQ(host_.Seek(file, 8), io_code::kOk);
  EXPECT_EQ(host_.Read(file, into, &delivered), io_code::kOk);
  EXPECT_EQ(delivered, 2u);
  EXPECT_EQ(host_.Seek(file, 0xFFFFFFFBu), io_code::kOk);
  EXPECT_EQ(host_.Read(file, into, &delivered), io_code::kOk);
  EXPECT_EQ(delivered, 0u);
  EXPECT_EQ(host_.Close(file), io_code::kOk);
  EXPECT_EQ(host_.Close(file), io_code::kInvalidHandle);
}

// A list value is read as unsigned 32 bits, so a position of 2 GiB or more
// is reached as it stands, not turned negative, on 32-bit hosts too.
TEST_F(PosixHostFilesTest, PositionsOf2GiBAndMoreInASparseFile) {
  const std::string name = In("sparse");
  {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_NE(fd, -1);
    ASSERT_EQ(::pwrite(fd, "high", 4, off_t{0xFFFFFFFBu}), 4);
    ASSERT_EQ(::pwrite(fd, "mid", 3, off_t{0x80000000u}), 3);
    ::close(fd);
  }
  FileHandle file;
  ASSERT_EQ(host_.OpenForReading(name.c_str(), &file), io_code::kOk);
  FileSize size;
  EXPECT_EQ(host_.QuerySize(file, &size), io_code::kOk);
  EXPECT_EQ(size.bytes, 0xFFFFFFFFu);
  const struct {
    std::uint32_t position;
    std::string bytes;
  } cases[] = {{0x80000000u, "mid"}, {0xFFFFFFFBu, "high"}};
  for (const auto& c : cases) {
    std::uint8_t into[4] = {};
    std::size_t delivered = 0;
    ASSERT_EQ(host_.Seek(file, c.position), io_code::kOk);
    ASSERT_EQ(host_.Read(file, std::span(into, c.bytes.size()), &delivered), io_code::kOk);
    EXPECT_EQ(std::string(into, into + delivered), c.bytes) << c.position;
  }
  EXPECT_EQ(host_.Close(file), io_code::kOk);
}

TEST_F(PosixHostFilesTest, APipeHasNoSizeUpFront) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "abc", 3), 3);
  const std::string name = "/proc/self/fd/" + std::to_string(ends[0]);
  FileHandle file;
  ASSERT_EQ(host_.OpenForReading(name.c_str(), &file), io_code::kOk);
  FileSize size{true, 7};
  EXPECT_EQ(host_.QuerySize(file, &size), io_code::kOk);
  EXPECT_FALSE(size.known);
  EXPECT_EQ(host_.Seek(file, 0), io_code::kSeekError);
  host_.Close(file);
  ::close(ends[0]);
  ::close(ends[1]);
}

TEST_F(PosixHostFilesTest, CopyBetweenCopiesWhatItCanAndNeverFails) {
  folder_.Write("source", "0123456789");
  FileHandle source;
  FileHandle target;
  ASSERT_EQ(host_.OpenForReading(In("source").c_str(), &source), io_code::kOk);
  ASSERT_EQ(host_.CreateNew(In("target").c_str(), &target), io_code::kOk);
  ASSERT_EQ(host_.Seek(source, 2), io_code::kOk);
  EXPECT_EQ(host_.CopyBetween(source, target, 5), 5u);
  EXPECT_EQ(host_.CopyBetween(source, target, 100), 3u);
  EXPECT_EQ(host_.CopyBetween(source, target, 100), 0u);
  host_.Close(target);
  EXPECT_EQ(folder_.Read("target"), "23456789");

  FileHandle full;
  ASSERT_EQ(host_.CreateTruncated("/dev/full", kNoFile, &full), io_code::kOk);
  ASSERT_EQ(host_.Seek(source, 0), io_code::kOk);
  EXPECT_EQ(host_.CopyBetween(source, full, 10), 0u);
  host_.Close(full);
  host_.Close(source);
}

TEST_F(PosixHostFilesTest, RemoveAndItsFailures) {
  folder_.Write("file", "x");
  EXPECT_EQ(host_.Remove(In("file").c_str()), io_code::kOk);
  EXPECT_EQ(host_.Remove(In("file").c_str()), io_code::kFileNotFound);
}

}  // namespace

namespace {

// The list is cut to length 0 only once the open file has been checked: a
// file no one may write and the open source itself keep every byte.
TEST_F(PosixHostFilesTest, CreateTruncatedKeepsProtectedFilesWhole) {
  folder_.Write("source", "source bytes");
  FileHandle source;
  ASSERT_EQ(host_.OpenForReading(In("source").c_str(), &source), io_code::kOk);
  folder_.Write("read-only", "kept");
  std::filesystem::permissions(In("read-only"), std::filesystem::perms::owner_read |
                                                    std::filesystem::perms::group_read |
                                                    std::filesystem::perms::others_read);
  std::filesystem::create_symlink("source", In("symbolic"));
  std::filesystem::create_hard_link(In("source"), In("hard"));
  folder_.Write("writable", "old list");

  const struct {
    const char* name;
    IoCode code;
  } cases[] = {
      {"read-only", io_code::kAccessDenied},
      {"symbolic", io_code::kAccessDenied},
      {"hard", io_code::kAccessDenied},
      {"source", io_code::kAccessDenied},
      {"writable", io_code::kOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileHandle file = kNoFile;
    EXPECT_EQ(host_.CreateTruncated(In(c.name).c_str(), source, &file), c.code);
    if (file != kNoFile) host_.Close(file);
  }
  EXPECT_EQ(folder_.Read("source"), "source bytes");
  EXPECT_EQ(folder_.Read("read-only"), "kept");
  EXPECT_EQ(folder_.Read("writable"), "");
  host_.Close(source);
}

// A file that the call makes itself is never refused, whatever mode the
// umask gives it; a dangling link makes the file where it points.
TEST_F(PosixHostFilesTest, CreateTruncatedNeverRefusesAFileItMade) {
  const mode_t saved = ::umask(0777);
  FileHandle file = kNoFile;
  const IoCode code = host_.CreateTruncated(In("new").c_str(), kNoFile, &file);
  ::umask(saved);
  EXPECT_EQ(code, io_code::kOk);
  if (file != kNoFile) host_.Close(file);

  std::filesystem::create_symlink("target", In("dangling"));
  file = kNoFile;
  EXPECT_EQ(host_.CreateTruncated(In("dangling").c_str(), kNoFile, &file), io_code::kOk);
  if (file != kNoFile) host_.Close(file);
  EXPECT_TRUE(folder_.Has("target"));
}

}  // namespace
