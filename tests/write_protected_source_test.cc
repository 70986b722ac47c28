// A write-protected "test.db", as users keep the images they recover from:
// both programs only read it. The file is made immutable, which refuses
// every open for writing even to root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "tests/folder_state.h"
#include "tests/program_runner.h"
#include "tests/test_bytes.h"

namespace {

// Sets or clears the immutable flag of a file; false where the file system
// or the process's rights do not allow it.
bool SetImmutable(const std::filesystem::path& path, bool immutable) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

class WriteProtectedSource : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = Filler(6000, 61);
    Plant(source_, 100);
    Plant(source_, 3000);
    folder_.Write("test.db", source_);
    if (!SetImmutable(folder_ / "test.db", true)) GTEST_SKIP() << "no immutable files here";
    ASSERT_EQ(::open((folder_ / "test.db").c_str(), O_RDWR), -1);
  }
  void TearDown() override { SetImmutable(folder_ / "test.db", false); }

  ScratchFolder folder_;
  std::vector<std::uint8_t> source_;
};

TEST_F(WriteProtectedSource, IsScannedAndCut) {
  ProgramResult scan = RunProgram(MarkscanPath(), folder_.Path());
  EXPECT_EQ(scan.exitStatus, 0);
  EXPECT_EQ(scan.output, "");
  EXPECT_EQ(folder_.Read("out.txt"), "100\r\n3000\r\n6000\r\n");

  ProgramResult cut = RunProgram(MarkcutPath(), folder_.Path());
  EXPECT_EQ(cut.exitStatus, 0);
  EXPECT_EQ(cut.output, "");
  EXPECT_EQ(StateOf(folder_).pieces,
            Sorted({Digest(source_, 100, 3000), Digest(source_, 3000, 6000)}));
}

}  // namespace
