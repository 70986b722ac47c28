// The host file layer on real files, with real failures of the host.
#include "host/posix/posix_host_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/program_runner.h"
#include "tests/require_tools.h"

namespace {

// gtest builds a new fixture for each test, so the folder object and the host layer are not shared
// between tests.
class PosixHostFilesTest : public ::testing::Test {
 protected:
  std::string In(const std::string& name) const { return (folder_ / name).string(); }

  ScratchFolder folder_;
  PosixHostFiles host_;
};

// A missing last name and a missing folder both come from the host as ENOENT and share one code. A
// file used as a folder, a name longer than the usual 255 bytes and a link loop have errors of
// their own, which are gathered under kPathNotFound. A folder can be opened read-only on POSIX, so
// its refusal for reading cannot come from a plain open.
TEST_F(PosixHostFilesTest, OpenFailuresAndTheirCodes) {
  folder_.Write("file", "x");
  std::filesystem::create_directory(folder_ / "folder");
  // The link points to its own name, so following it never ends and the host gives ELOOP.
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
  // Creation must not follow the planted link: a call that did would find no file behind it and
  // make one at the link's target.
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
    // The limit is one more than the highest descriptor allowed: if the first file got 3, the
    // limit is 4. Since open hands out the lowest free number, everything below the first is in
    // use as well. The hard limit stays as it was, so that the soft one can be raised again.
    static_cast<rlim_t>(first + 1), saved.rlim_max
  };
  ::setrlimit(RLIMIT_NOFILE, &tight);
  FileHandle second;
  // Both codes are kept and checked only after the limit is back, so a failing check can still
  // open what it needs for its report.
  const IoCode opened = host_.OpenForReading(In("file").c_str(), &second);
  const IoCode created = host_.CreateNew(In("new").c_str(), &second);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  host_.Close(first);
  EXPECT_EQ(opened, io_code::kTooManyOpenFiles);
  EXPECT_EQ(created, io_code::kTooManyOpenFiles);
}

// Running out of room is told by the count, not by the code: Write returns kOk and stores fewer
// bytes than it was given. A caller therefore has to compare the stored count with the size it
// asked for.
TEST_F(PosixHostFilesTest, AFullDiskIsAShortWrite) {
  const std::vector<std::uint8_t> bytes(1000, 'x');
  {
    FileHandle file;
    ASSERT_EQ(host_.CreateTruncated("/dev/full", kNoFile, &file), io_code::kOk);
    // The 99 shows that Write sets the count even when nothing could be stored.
    std::size_t stored = 99;
    EXPECT_EQ(host_.Write(file, bytes, &stored), io_code::kOk);
    EXPECT_EQ(stored, 0u);
    host_.Close(file);
  }
  {
    struct rlimit saved;
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // A write that begins at the size limit raises SIGXFSZ, which would end the test program by
    // default. Ignored, it lets the write fail with an error the host layer can turn into a count
    // of 0.
    auto previous = ::signal(SIGXFSZ, SIG_IGN);
    FileHandle file;
    ASSERT_EQ(host_.CreateTruncated(In("limited").c_str(), kNoFile, &file), io_code::kOk);
    // The first write of 1000 bytes is cut short at 300. The second starts at the limit and stores
    // nothing.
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

// Reading near the end gives what is there: from position 8 of 10 bytes, a buffer of 4 receives 2.
// A position past the end is accepted by Seek, and the read after it delivers 0 bytes without an
// error.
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
  // The descriptor must not be handed out again between the two calls, or the second Close would
  // end some other file. Nothing is opened in between here.
  EXPECT_EQ(host_.Close(file), io_code::kInvalidHandle);
}

// A list value is read as unsigned 32 bits, so a position of 2 GiB or more
// is reached as it stands, not turned negative, on 32-bit hosts too.
TEST_F(PosixHostFilesTest, PositionsOf2GiBAndMoreInASparseFile) {
  const std::string name = In("sparse");
  {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_NE(fd, -1);
    // The four bytes from 0xFFFFFFFB end at 0xFFFFFFFF, the size expected below, and the gaps are
    // holes that take up no data. The braces refuse a narrowing value, so this does not compile
    // where off_t has only 32 bits.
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
    // The span is as long as the expected text: after "mid" the file goes on with a hole, and a
    // read of four bytes would bring a zero byte along.
    ASSERT_EQ(host_.Read(file, std::span(into, c.bytes.size()), &delivered), io_code::kOk);
    EXPECT_EQ(std::string(into, into + delivered), c.bytes) << c.position;
  }
  EXPECT_EQ(host_.Close(file), io_code::kOk);
}

TEST_F(PosixHostFilesTest, APipeHasNoSizeUpFront) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "abc", 3), 3);
  // Opening this path gives a second descriptor for the same pipe, which is why both the file and
  // the pipe's own ends are closed at the end.
  const std::string name = "/proc/self/fd/" + std::to_string(ends[0]);
  FileHandle file;
  ASSERT_EQ(host_.OpenForReading(name.c_str(), &file), io_code::kOk);
  // Starts as known, so the check below proves that QuerySize takes the flag back. It still
  // returns kOk: a missing size is an answer, not a failure.
  FileSize size{true, 7};
  EXPECT_EQ(host_.QuerySize(file, &size), io_code::kOk);
  EXPECT_FALSE(size.known);
  EXPECT_EQ(host_.Seek(file, 0), io_code::kSeekError);
  host_.Close(file);
  ::close(ends[0]);
  ::close(ends[1]);
}

// CopyBetween returns a count instead of a code, and it moves both files on. From position 2, the
// first call takes 5 bytes, the next gets the 3 that are left of the 100 asked for, and the last
// finds the end and returns 0.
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
  // The source stands at its end after the copies above. Without going back, a result of 0 would
  // say nothing about the full target.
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
  // Root may open a file for writing in spite of its mode, so when the tests run as root the
  // refusal cannot come from the kernel's permission check.
  std::filesystem::permissions(In("read-only"), std::filesystem::perms::owner_read |
                                                    std::filesystem::perms::group_read |
                                                    std::filesystem::perms::others_read);
  // Both links lead to the open source under other names, one by a path and one by the same inode.
  // Comparing names would miss them; the opened file itself has to be recognised.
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
    // Reset for each case, so that only a handle handed out in this pass is closed.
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
  // Under this mask a new file gets mode 0000, which looks like a protected one; the check for
  // protected files must not be applied to it. The mask holds for the whole process and is put
  // back before anything else is made.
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

namespace {

namespace fs = std::filesystem;

// A mount of tests/fuse/linkless_fs.py, a file system without the rename
// that refuses an existing name and, unless `hardLinks`, without hard
// links, for as long as it lives; skipped, or failed under CI, where no
// FUSE file system can be mounted.
class LinklessMount {
 public:
  LinklessMount(const ScratchFolder& folder, bool hardLinks) : point_(folder / "linkless") {
    fs::create_directory(point_);
    for (const char* candidate : {"python3", "/usr/bin/python3"}) {
      const ProgramResult probe =
          RunTool(candidate, {"-c", "try: import fuse\nexcept ImportError: import fusepy"});
      if (probe.exitStatus == 0) {
        python_ = candidate;
        break;
      }
    }
    if (python_.empty() || !fs::exists("/dev/fuse") ||
        RunTool("fusermount3", {"--version"}).exitStatus == 121) {
      return;
    }
    ProcessConditions conditions;
    conditions.arguments = {LINKLESS_FS, point_.string()};
    if (hardLinks) conditions.arguments.push_back("--hard-links");
    conditions.errorTo = ProcessConditions::ErrorTo::kPipe;
    conditions.hostTool = true;
    server_.emplace(python_, folder.Path(), conditions);
    mounted_ = WaitUntil([&] { return Mounted(); });
  }
  ~LinklessMount() {
    if (!server_) return;
    if (mounted_) RunTool("fusermount3", {"-u", point_.string()});
    if (server_->StillRunning()) server_->Signal(SIGTERM);
    server_->Wait();
  }
  LinklessMount(const LinklessMount&) = delete;
  LinklessMount& operator=(const LinklessMount&) = delete;

  bool Held() const { return mounted_; }
  const fs::path& Point() const { return point_; }

 private:
  bool Mounted() const {
    std::ifstream mounts("/proc/self/mountinfo");
    // The spaces around the path keep a longer path that merely contains it from matching. The
    // kernel writes a space within a path as an escape, so the mount point must not contain one.
    const std::string needle = " " + point_.string() + " ";
    for (std::string line; std::getline(mounts, line);) {
      if (line.find(needle) != std::string::npos) return true;
    }
    return false;
  }

  fs::path point_;
  std::string python_;
  // Empty when no server was started, and then the destructor has nothing to undo.
  std::optional<RunningProgram> server_;
  bool mounted_ = false;
};

// A file that cannot be opened gives an empty string, so a check for empty contents does not prove
// that the file exists.
std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const fs::path& path, const std::string& bytes) {
  // The stream is a temporary: it is flushed and closed at the end of the statement, and the next
  // call on the file sees every byte.
  std::ofstream(path, std::ios::binary) << bytes;
}

// RenameIn without `replace` on the folder `folder`, held: a file or a
// folder under the new name stays as it was, and so do the file under the
// old one and a dangling link under the new one; a free name, in a
// subfolder too, takes the file.
void ExpectRenameInNeverReplaces(HostFiles& host, const fs::path& folder) {
  FileHandle held = kNoFile;
  ASSERT_EQ(host.OpenFolderIn(kNoFile, folder.c_str(), &held), io_code::kOk);
  Put(folder / "piece", "new piece");
  Put(folder / "taken", "earlier piece");
  fs::create_directory(folder / "folder");
  const auto rename = [&](const char* from, const char* to) {
    return host.RenameIn(held, from, to, false);
  };
  for (const char* name : {"taken", "folder"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(rename("piece", name), io_code::kFileExists);
    EXPECT_EQ(Contents(folder / "piece"), "new piece");
  }
  EXPECT_EQ(Contents(folder / "taken"), "earlier piece");
  EXPECT_TRUE(fs::is_directory(folder / "folder"));
  EXPECT_EQ(rename("piece", "folder/free"), io_code::kOk);
  EXPECT_FALSE(fs::exists(folder / "piece"));
  EXPECT_EQ(Contents(folder / "folder/free"), "new piece");
  EXPECT_EQ(rename("piece", "other"), io_code::kFileNotFound);
  // A dangling link is a name in use too, where the file system has links.
  Put(folder / "piece", "x");
  std::error_code linkFailure;
  fs::create_symlink("nowhere", folder / "link", linkFailure);
  if (!linkFailure) {
    EXPECT_EQ(rename("piece", "link"), io_code::kFileExists);
    EXPECT_TRUE(fs::is_symlink(folder / "link"));
  }
  EXPECT_EQ(host.Close(held), io_code::kOk);
}

TEST_F(PosixHostFilesTest, RenameInNeverReplaces) {
  fs::create_directory(folder_ / "held");
  ExpectRenameInNeverReplaces(host_, folder_ / "held");
}

// Makes renameat2 fail with ENOSYS, as on a kernel older than 3.15, for
// the calling thread alone: a seccomp filter binds no other thread.
bool RefuseRenameat2OnThisThread() {
  struct sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog filter = {static_cast<unsigned short>(std::size(program)), program};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// Where the kernel has no renameat2, the kernel's own refusal of a name in
// use is missing too: RenameIn's fallback alone keeps the file under it.
TEST_F(PosixHostFilesTest, RenameInNeverReplacesWhereTheKernelHasNoRenameat2) {
  fs::create_directory(folder_ / "held");
  bool filtered = false;
  std::thread([&] {
    filtered = RefuseRenameat2OnThisThread();
    if (!filtered) return;
    Put(folder_ / "probe", "x");
    const int renamed =
        ::renameat2(AT_FDCWD, In("probe").c_str(), AT_FDCWD, In("free").c_str(), RENAME_NOREPLACE);
    const int failure = errno;
    EXPECT_EQ(renamed, -1);
    // The C library may tell ENOSYS as EINVAL, as for flags it does not know.
    EXPECT_TRUE(failure == ENOSYS || failure == EINVAL) << failure;
    ExpectRenameInNeverReplaces(host_, folder_ / "held");
  }).join();
  if (!filtered) {
    // qemu-user refuses seccomp filters, which would bind the emulator.
    if (CARVE_UNDER_EMULATOR) GTEST_SKIP() << "no seccomp filter under an emulator";
    SKIP_FOR_LACK("a seccomp filter, to refuse renameat2");
  }
}

// Where the file system refuses renameat2 with RENAME_NOREPLACE, as FAT
// through FUSE does: a hard link, which fails on a name in use, and where
// there are no hard links either, a look at the name before the rename.
TEST(PosixRenameInWithoutNoReplace, NeverReplacesByALinkOrByALookAtTheName) {
  for (const bool hardLinks : {true, false}) {
    SCOPED_TRACE(hardLinks ? "with hard links" : "without hard links");
    ScratchFolder folder;
    LinklessMount mount(folder, hardLinks);
    if (!mount.Held()) {
      SKIP_FOR_LACK(
          "no FUSE file system can be mounted (needs /dev/fuse, fusermount3 and fusepy, "
          "Debian packages fuse3 and python3-fusepy)");
    }
    const fs::path probe = mount.Point() / "probe";
    Put(probe, "x");
    ASSERT_EQ(::renameat2(AT_FDCWD, probe.c_str(), AT_FDCWD, (mount.Point() / "y").c_str(),
                          RENAME_NOREPLACE),
              -1);
    EXPECT_EQ(::link(probe.c_str(), (mount.Point() / "x").c_str()) == 0, hardLinks);
    fs::remove(mount.Point() / "x");
    fs::remove(probe);
    PosixHostFiles host;
    ExpectRenameInNeverReplaces(host, mount.Point());
  }
}

TEST_F(PosixHostFilesTest, ListFolderGivesEveryEntryButDotAndDotDot) {
  // The stale entry shows that the list is replaced, not added to, even when the folder holds
  // nothing.
  std::vector<std::string> entries = {"stale"};
  fs::create_directory(folder_ / "empty");
  EXPECT_EQ(host_.ListFolder(In("empty").c_str(), &entries), io_code::kOk);
  EXPECT_EQ(entries, std::vector<std::string>{});
  Put(folder_ / "empty/1.jpg", "x");
  fs::create_directory(folder_ / "empty/0002");
  fs::create_symlink("nowhere", folder_ / "empty/link");
  EXPECT_EQ(host_.ListFolder(In("empty").c_str(), &entries), io_code::kOk);
  // The host gives the entries in no fixed order, so they are sorted before the comparison. The
  // dangling link is listed because entries are named without being followed.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"0002", "1.jpg", "link"}));
  EXPECT_EQ(host_.ListFolder(In("missing").c_str(), &entries), io_code::kFileNotFound);
  EXPECT_EQ(host_.ListFolder(In("empty/1.jpg").c_str(), &entries), io_code::kPathNotFound);
}

// Each layer of the defence of DIR on its own, through every call made
// relative to an open folder: a link as the last name is never followed,
// a link or a folder of another user on the way is never entered, a file
// of another user is never opened for writing, and a folder that others
// may write is told as such. Another layer hides any one of these in a
// run; here each answers for itself. Owned by another user means owned by
// "nobody", which only root can make.
class PosixHostFilesIn : public PosixHostFilesTest {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    if (::geteuid() != 0) SKIP_FOR_LACK("root, to give files to another user");
    fs::create_directory(folder_ / "dir");
    fs::create_directory(folder_ / "elsewhere");
    fs::create_directory(folder_ / "elsewhere/folder");
    folder_.Write("dir/own", "own");
    folder_.Write("elsewhere/target", "target");
    folder_.Write("elsewhere/folder/own", "theirs");
    fs::create_symlink(In("elsewhere/target"), folder_ / "dir/linked-leaf");
    fs::create_symlink(In("elsewhere/folder"), folder_ / "dir/linked-folder");
    folder_.Write("dir/nobody-file", "nobody's");
    fs::create_directory(folder_ / "dir/nobody-folder");
    folder_.Write("dir/nobody-folder/own", "nobody's");
    for (const char* name : {"dir/nobody-file", "dir/nobody-folder", "dir/nobody-folder/own"}) {
      // A user namespace may map no "nobody" to give files to.
      if (::chown(In(name).c_str(), kNobody, kNobody) != 0) {
        SKIP_FOR_LACK("a user \"nobody\" to give files to");
      }
    }
    ASSERT_EQ(host_.OpenFolderIn(kNoFile, In("dir").c_str(), &dir_), io_code::kOk);
  }

  void TearDown() override {
    if (dir_ != kNoFile) host_.Close(dir_);
  }

  // What is outside DIR, or another user's, byte for byte.
  std::vector<std::string> OthersState() const {
    std::vector<std::string> state;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_ / "elsewhere")) {
      state.push_back(entry.path().string());
      if (entry.is_regular_file())
        state.push_back(folder_.Read(entry.path().lexically_relative(folder_.Path()).string()));
    }
    for (const char* name : {"dir/nobody-file", "dir/nobody-folder/own"}) {
      state.push_back(folder_.Read(name));
    }
    std::sort(state.begin(), state.end());
    return state;
  }

  static constexpr uid_t kNobody = 65534;
  FileHandle dir_ = kNoFile;
};

TEST_F(PosixHostFilesIn, NoCallFollowsALinkOrGoesIntoAnotherUsersFolder) {
  using Call = std::function<IoCode(HostFiles&, FileHandle, const char*)>;
  const Call openFolder = [](HostFiles& host, FileHandle in, const char* name) {
    FileHandle opened = kNoFile;
    const IoCode code = host.OpenFolderIn(in, name, &opened);
    if (code == io_code::kOk) host.Close(opened);
    return code;
  };
  const Call queryEntry = [](HostFiles& host, FileHandle in, const char* name) {
    EntryKind kind = EntryKind::Missing;
    return host.QueryEntryIn(in, name, &kind);
  };
  const Call listFolder = [](HostFiles& host, FileHandle in, const char* name) {
    std::vector<std::string> entries;
    return host.ListFolderIn(in, name, &entries);
  };
  const Call createNew = [](HostFiles& host, FileHandle in, const char* name) {
    FileHandle made = kNoFile;
    const IoCode code = host.CreateNewIn(in, name, &made);
    if (code == io_code::kOk) host.Close(made);
    return code;
  };
  const Call makeFolder = [](HostFiles& host, FileHandle in, const char* name) {
    return host.MakeFolderIn(in, name);
  };
  const Call remove = [](HostFiles& host, FileHandle in, const char* name) {
    return host.RemoveIn(in, name);
  };
  const Call renameInto = [](HostFiles& host, FileHandle in, const char* name) {
    return host.RenameIn(in, "own", name, true);
  };
  const Call openOwn = [](HostFiles& host, FileHandle in, const char* name) {
    FileHandle opened = kNoFile;
    const IoCode code = host.OpenOwnFileIn(in, name, &opened);
    if (code == io_code::kOk) {
      const std::vector<std::uint8_t> planted = {'!'};
      std::size_t stored = 0;
      host.Write(opened, planted, &stored);
      host.Close(opened);
    }
    return code;
  };
  const struct {
    const char* call;
    Call run;
    const char* name;
    IoCode code;
  } cases[] = {
      // A link as the last name.
      {"OpenOwnFileIn", openOwn, "linked-leaf", io_code::kAccessDenied},
      {"OpenFolderIn", openFolder, "linked-folder", io_code::kPathNotFound},
      {"ListFolderIn", listFolder, "linked-folder", io_code::kPathNotFound},
      // A file of another user.
      {"OpenOwnFileIn", openOwn, "nobody-file", io_code::kAccessDenied},
      // A link on the way.
      {"OpenFolderIn", openFolder, "linked-folder/..", io_code::kPathNotFound},
      {"QueryEntryIn", queryEntry, "linked-folder/own", io_code::kPathNotFound},
      {"ListFolderIn", listFolder, "linked-folder/.", io_code::kPathNotFound},
      {"CreateNewIn", createNew, "linked-folder/new", io_code::kPathNotFound},
      {"MakeFolderIn", makeFolder, "linked-folder/new", io_code::kPathNotFound},
      {"RemoveIn", remove, "linked-folder/own", io_code::kPathNotFound},
      {"RenameIn", renameInto, "linked-folder/own", io_code::kPathNotFound},
      {"OpenOwnFileIn", openOwn, "linked-folder/own", io_code::kAccessDenied},
      // A folder of another user on the way.
      {"OpenFolderIn", openFolder, "nobody-folder/..", io_code::kPathNotFound},
      {"QueryEntryIn", queryEntry, "nobody-folder/own", io_code::kPathNotFound},
      {"ListFolderIn", listFolder, "nobody-folder/.", io_code::kPathNotFound},
      {"CreateNewIn", createNew, "nobody-folder/new", io_code::kPathNotFound},
      {"MakeFolderIn", makeFolder, "nobody-folder/new", io_code::kPathNotFound},
      {"RemoveIn", remove, "nobody-folder/own", io_code::kPathNotFound},
      {"RenameIn", renameInto, "nobody-folder/own", io_code::kPathNotFound},
      {"OpenOwnFileIn", openOwn, "nobody-folder/own", io_code::kAccessDenied},
  };
  const std::vector<std::string> before = OthersState();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " '" + c.name + "'");
    // Entered afresh, not from the folder held after the call before.
    FileHandle in = kNoFile;
    ASSERT_EQ(host_.OpenFolderIn(kNoFile, In("dir").c_str(), &in), io_code::kOk);
    EXPECT_EQ(c.run(host_, in, c.name), c.code);
    host_.Close(in);
    EXPECT_EQ(OthersState(), before);
    EXPECT_EQ(folder_.Read("dir/own"), "own");
  }
  // What the calls may do in DIR's own folders, they do.
  std::filesystem::create_directory(folder_ / "dir/sub");
  EXPECT_EQ(createNew(host_, dir_, "sub/new"), io_code::kOk);
  EXPECT_EQ(openOwn(host_, dir_, "sub/new"), io_code::kOk);
  EXPECT_EQ(folder_.Read("dir/sub/new"), "!");
}

TEST_F(PosixHostFilesIn, AFolderThatOthersMayWriteIsToldAsSuch) {
  const struct {
    const char* name;
    std::filesystem::perms mode;
    bool ownedByCaller;
    bool othersMayWrite;
  } cases[] = {
      {"mode 0700", std::filesystem::perms::owner_all, true, false},
      {"mode 0750", std::filesystem::perms(0750), true, false},
      {"mode 0770", std::filesystem::perms(0770), true, true},
      {"mode 0707", std::filesystem::perms(0707), true, true},
      {"mode 0720", std::filesystem::perms(0720), true, true},
      {"mode 0702", std::filesystem::perms(0702), true, true},
      {"nobody-folder", std::filesystem::perms::owner_all, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.ownedByCaller ? std::string("dir/") + c.name : "dir/nobody-folder";
    if (c.ownedByCaller) std::filesystem::create_directory(folder_ / name);
    std::filesystem::permissions(folder_ / name, c.mode);
    FileHandle folder = kNoFile;
    ASSERT_EQ(host_.OpenFolderIn(kNoFile, In(name).c_str(), &folder), io_code::kOk);
    FolderAccess access;
    EXPECT_EQ(host_.QueryFolderAccess(folder, &access), io_code::kOk);
    EXPECT_EQ(access.ownedByCaller, c.ownedByCaller);
    EXPECT_EQ(access.othersMayWrite, c.othersMayWrite);
    host_.Close(folder);
  }
}

// The subfolder held after a call is let go with the folder it was entered
// from: a folder opened later under the same descriptor number never acts
// through it.
TEST_F(PosixHostFilesTest, ClosingAFolderLetsGoOfItsHeldSubfolder) {
  namespace fs = std::filesystem;
  for (const char* name : {"first", "first/sub", "second", "second/sub", "third"}) {
    fs::create_directory(folder_ / name);
  }
  FileHandle first = kNoFile;
  ASSERT_EQ(host_.OpenFolderIn(kNoFile, In("first").c_str(), &first), io_code::kOk);
  EntryKind kind = EntryKind::Missing;
  ASSERT_EQ(host_.QueryEntryIn(first, "sub/x", &kind), io_code::kOk);
  host_.Close(first);
  // The lowest numbers free are those just closed: the first folder's, then
  // its held subfolder's.
  FileHandle second = kNoFile;
  FileHandle third = kNoFile;
  ASSERT_EQ(host_.OpenFolderIn(kNoFile, In("second").c_str(), &second), io_code::kOk);
  ASSERT_EQ(host_.OpenFolderIn(kNoFile, In("third").c_str(), &third), io_code::kOk);
  EXPECT_EQ(second, first);
  FileHandle made = kNoFile;
  ASSERT_EQ(host_.CreateNewIn(second, "sub/piece", &made), io_code::kOk);
  host_.Close(made);
  EXPECT_TRUE(fs::exists(folder_ / "second/sub/piece"));
  EXPECT_FALSE(fs::exists(folder_ / "third/piece"));
  EXPECT_FALSE(fs::exists(folder_ / "first/sub/piece"));
  host_.Close(third);
  host_.Close(second);
}

// Calls on two threads, each into a subfolder of its own of one open
// folder, take the held subfolder from each other at every call: each call
// still acts in its own subfolder, through a descriptor that stays open
// until the call is done, never through one the other thread closed or the
// number of it given to the other's subfolder.
TEST_F(PosixHostFilesTest, CallsOnTwoThreadsIntoTwoSubfoldersEachActInTheirOwn) {
  namespace fs = std::filesystem;
  for (const char* name : {"dir", "dir/a", "dir/b"}) fs::create_directory(folder_ / name);
  FileHandle dir = kNoFile;
  ASSERT_EQ(host_.OpenFolderIn(kNoFile, In("dir").c_str(), &dir), io_code::kOk);
  constexpr int kCalls = 3000;
  const auto makeIn = [&](const std::string& sub, std::vector<IoCode>* failures) {
    for (int i = 0; i < kCalls; ++i) {
      const std::string name = sub + "/" + std::to_string(i);
      FileHandle made = kNoFile;
      if (IoCode code = host_.CreateNewIn(dir, name.c_str(), &made)) {
        failures->push_back(code);
        continue;
      }
      host_.Close(made);
      EntryKind kind = EntryKind::Missing;
      if (IoCode code = host_.QueryEntryIn(dir, name.c_str(), &kind)) failures->push_back(code);
    }
  };
  std::vector<IoCode> failuresA, failuresB;
  std::thread other([&] { makeIn("a", &failuresA); });
  makeIn("b", &failuresB);
  other.join();
  host_.Close(dir);
  EXPECT_TRUE(failuresA.empty()) << failuresA.size() << " calls failed";
  EXPECT_TRUE(failuresB.empty()) << failuresB.size() << " calls failed";
  std::size_t inA = 0, inB = 0;
  for (const auto& entry : fs::directory_iterator(folder_ / "dir/a")) {
    EXPECT_LT(std::stoi(entry.path().filename().string()), kCalls);
    ++inA;
  }
  for (const auto& entry : fs::directory_iterator(folder_ / "dir/b")) {
    EXPECT_LT(std::stoi(entry.path().filename().string()), kCalls);
    ++inB;
  }
  EXPECT_EQ(inA, std::size_t{kCalls});
  EXPECT_EQ(inB, std::size_t{kCalls});
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "dir"), fs::directory_iterator{}), 2);
}

}  // namespace
