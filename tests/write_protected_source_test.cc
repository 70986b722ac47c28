// A write-protected "test.db", as users keep the images they recover from:
// both programs only read it. The file is made immutable, which refuses
// every open for writing even to root; where the attribute cannot be set
// (containers drop CAP_LINUX_IMMUTABLE), a read-only bind mount of the file
// over itself refuses them the same way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string_view>

#include "tests/folder_state.h"
#include "tests/program_runner.h"
#include "tests/require_tools.h"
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

// Binds the file read-only over itself, in a mount namespace of this
// process's own: the programs it starts inherit the namespace, and a test
// that dies before it unmounts leaves no mount behind on the host.
bool MountReadOnly(const std::filesystem::path& path) {
  if (::unshare(CLONE_NEWNS) != 0) return false;
  // Without this, the mounts would spread back to the namespace the test
  // was started in.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
  if (::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0) {
    return true;
  }
  ::umount2(path.c_str(), MNT_DETACH);
  return false;
}

// A file kept from every open for writing in the first way the machine
// allows, until the protection goes out of scope, however the test ended.
class WriteProtection {
 public:
  explicit WriteProtection(std::filesystem::path path) : path_(std::move(path)) {
    if (SetImmutable(path_, true)) {
      way_ = Way::kImmutable;
    } else if (MountReadOnly(path_)) {
      way_ = Way::kReadOnlyMount;
    }
  }
  ~WriteProtection() {
    if (way_ == Way::kImmutable) SetImmutable(path_, false);
    // A lazy unmount never waits for the file's last user.
    if (way_ == Way::kReadOnlyMount) ::umount2(path_.c_str(), MNT_DETACH);
  }
  WriteProtection(const WriteProtection&) = delete;
  WriteProtection& operator=(const WriteProtection&) = delete;

  bool Held() const { return way_ != Way::kNone; }

 private:
  enum class Way { kNone, kImmutable, kReadOnlyMount };
  std::filesystem::path path_;
  Way way_ = Way::kNone;
};

class WriteProtectedSource : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = Filler(6000, 61);
    Plant(source_, 100);
    Plant(source_, 3000);
    folder_.Write("test.db", source_);
    protection_.emplace(folder_ / "test.db");
    if (!protection_->Held()) {
      constexpr const char* kLacking =
          "cannot write-protect test.db: the immutable attribute needs CAP_LINUX_IMMUTABLE "
          "and a file system that keeps it, a read-only bind mount needs CAP_SYS_ADMIN";
      SKIP_FOR_LACK(kLacking);
    }
    ASSERT_EQ(::open((folder_ / "test.db").c_str(), O_RDWR), -1);
  }

  ScratchFolder folder_;
  // Declared after the folder, so that it is lifted before the folder goes.
  std::optional<WriteProtection> protection_;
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
