#include "host/posix/posix_host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <linux/magic.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "host/host_error_codes.h"
#include "host/host_process.h"
#include "host/this_platform_host_files.h"

namespace {

// Calls a system function again for as long as it is interrupted by a
// signal, unless that signal asked the run to stop: then the call fails,
// and the run ends at once instead of waiting on.
template <typename Call>
auto RetryInterrupted(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR && StopSignal() == 0);
  return result;
}

IoCode LastHostError() { return CodeForHostError(errno); }

// Lets go of the subfolder held for calls relative to an open folder that
// is being closed.
void LetGoOfSubfolder(int from);

bool DiskCannotHoldMore(int hostError) {
  return hostError == ENOSPC || hostError == EDQUOT || hostError == EFBIG;
}

// Why this thread's last write came short: ENOSPC and EDQUOT, or EFBIG.
thread_local ShortWriteCause lastShortWrite = ShortWriteCause::DiskFull;

IoCode OpenWithFlags(const char* name, int flags, FileHandle* file) {
  int fd = RetryInterrupted([&] { return ::open(name, flags | O_CLOEXEC, 0666); });
  if (fd == -1) return LastHostError();
  *file = fd;
  return io_code::kOk;
}

// Opens a file for writing without cutting it, and tells whether this call
// made it.
IoCode OpenUncut(const char* name, FileHandle* file, bool* created) {
  *created = true;
  IoCode code = OpenWithFlags(name, O_WRONLY | O_CREAT | O_EXCL, file);
  if (code != io_code::kFileExists) return code;
  *created = false;
  code = OpenWithFlags(name, O_WRONLY, file);
  if (code != io_code::kFileNotFound) return code;
  // A symbolic link to a file that does not exist yet: the file is made
  // where the link points.
  *created = true;
  return OpenWithFlags(name, O_WRONLY | O_CREAT, file);
}

bool SameFile(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Cuts an open file to length 0 unless it is read-only for everyone or is the
// open file `keep`. The checks come after the open, on the file itself, so
// that no link swapped in between can slip past them. Root may write any
// file; a read-only list is still refused, as a DOS read-only attribute
// binds every user.
IoCode CheckMayBeCut(FileHandle opened, FileHandle keep, bool created) {
  struct stat status;
  if (::fstat(opened, &status) == -1) return LastHostError();
  if (!created && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    return io_code::kAccessDenied;
  }
  struct stat kept;
  if (keep != kNoFile && ::fstat(keep, &kept) == 0 && SameFile(status, kept)) {
    return io_code::kAccessDenied;
  }
  // A pipe or a device has no length to cut.
  if (S_ISREG(status.st_mode) && status.st_size != 0 &&
      RetryInterrupted([&] { return ::ftruncate(opened, 0); }) == -1) {
    return LastHostError();
  }
  return io_code::kOk;
}

}  // namespace

IoCode PosixHostFiles::OpenForReading(const char* name, FileHandle* file) {
  FileHandle opened = -1;
  if (IoCode code = OpenWithFlags(name, O_RDONLY, &opened)) return code;
  // The host opens a directory for reading; a DOS program could not.
  struct stat status;
  if (::fstat(opened, &status) == 0 && S_ISDIR(status.st_mode)) {
    ::close(opened);
    return io_code::kAccessDenied;
  }
  *file = opened;
  return io_code::kOk;
}

IoCode PosixHostFiles::CreateTruncated(const char* name, FileHandle keep, FileHandle* file) {
  FileHandle opened = kNoFile;
  bool created = false;
  if (IoCode code = OpenUncut(name, &opened, &created)) return code;
  if (IoCode code = CheckMayBeCut(opened, keep, created)) {
    ::close(opened);
    return code;
  }
  *file = opened;
  return io_code::kOk;
}

IoCode PosixHostFiles::CreateNew(const char* name, FileHandle* file) {
  // O_EXCL also refuses a symbolic link planted under the name.
  return OpenWithFlags(name, O_WRONLY | O_CREAT | O_EXCL, file);
}

IoCode PosixHostFiles::Read(FileHandle file, std::span<std::uint8_t> into, std::size_t* delivered) {
  *delivered = 0;
  ssize_t got = RetryInterrupted([&] { return ::read(file, into.data(), into.size()); });
  if (got == -1) return LastHostError();
  *delivered = static_cast<std::size_t>(got);
  return io_code::kOk;
}

IoCode PosixHostFiles::Write(FileHandle file, std::span<const std::uint8_t> from,
                             std::size_t* stored) {
  *stored = 0;
  while (*stored < from.size()) {
    ssize_t put = RetryInterrupted(
        [&] { return ::write(file, from.data() + *stored, from.size() - *stored); });
    if (put == -1) {
      if (DiskCannotHoldMore(errno)) {
        lastShortWrite = errno == EFBIG ? ShortWriteCause::FileTooLarge : ShortWriteCause::DiskFull;
        return io_code::kOk;
      }
      return LastHostError();
    }
    if (put == 0) return io_code::kOk;
    *stored += static_cast<std::size_t>(put);
  }
  return io_code::kOk;
}

ShortWriteCause PosixHostFiles::LastShortWriteCause() { return lastShortWrite; }

std::size_t PosixHostFiles::CopyBetween(FileHandle from, FileHandle to, std::size_t count) {
  ssize_t copied =
      RetryInterrupted([&] { return ::copy_file_range(from, nullptr, to, nullptr, count, 0); });
  return copied > 0 ? static_cast<std::size_t>(copied) : 0;
}

IoCode PosixHostFiles::Seek(FileHandle file, std::uint64_t position) {
  if (::lseek(file, static_cast<off_t>(position), SEEK_SET) == -1) return LastHostError();
  return io_code::kOk;
}

IoCode PosixHostFiles::QuerySize(FileHandle file, FileSize* size) {
  *size = FileSize{};
  struct stat status;
  if (::fstat(file, &status) == -1) return LastHostError();
  if (S_ISREG(status.st_mode)) {
    *size = FileSize{true, static_cast<std::uint64_t>(status.st_size)};
  } else if (S_ISBLK(status.st_mode)) {
    // fstat gives 0 bytes for a disk; the disk itself knows its size.
    std::uint64_t bytes = 0;
    if (::ioctl(file, BLKGETSIZE64, &bytes) == -1) return LastHostError();
    *size = FileSize{true, bytes};
  }
  return io_code::kOk;
}

// Linux's SCSI tape drives (st, with the no-rewind nodes nst) and the
// OnStream ones (osst) have these major numbers.
constexpr unsigned kScsiTapeMajor = 9;
constexpr unsigned kOnStreamTapeMajor = 206;

IoCode PosixHostFiles::QueryKind(FileHandle file, FileKind* kind) {
  *kind = FileKind::File;
  struct stat status;
  if (::fstat(int(file), &status) == -1) return LastHostError();
  if (S_ISBLK(status.st_mode)) {
    *kind = FileKind::BlockDevice;
  } else if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
    *kind = FileKind::Pipe;
  } else if (S_ISDIR(status.st_mode)) {
    *kind = FileKind::Folder;
  } else if (S_ISCHR(status.st_mode)) {
    const unsigned deviceMajor = major(status.st_rdev);
    *kind = deviceMajor == kScsiTapeMajor || deviceMajor == kOnStreamTapeMajor
                ? FileKind::Tape
                : FileKind::CharacterDevice;
  }
  return io_code::kOk;
}

IoCode PosixHostFiles::Close(FileHandle file) {
  LetGoOfSubfolder(int(file));
  // A close interrupted by a signal has still released the descriptor on
  // Linux, so it is not repeated.
  if (::close(file) == -1 && errno != EINTR) return LastHostError();
  return io_code::kOk;
}

IoCode PosixHostFiles::Remove(const char* name) {
  if (::unlink(name) == -1) return LastHostError();
  return io_code::kOk;
}

IoCode PosixHostFiles::QueryPath(const char* name, PathKind* kind) {
  struct stat status;
  if (::stat(name, &status) == -1) {
    if (errno == ENOENT) {
      *kind = PathKind::Missing;
      return io_code::kOk;
    }
    return LastHostError();
  }
  if (!S_ISDIR(status.st_mode)) {
    *kind = PathKind::File;
    return io_code::kOk;
  }
  DIR* folder = ::opendir(name);
  if (folder == nullptr) return LastHostError();
  *kind = PathKind::EmptyFolder;
  errno = 0;
  while (const struct dirent* entry = ::readdir(folder)) {
    const std::string_view entryName = entry->d_name;
    if (entryName != "." && entryName != "..") {
      *kind = PathKind::FolderWithEntries;
      break;
    }
  }
  const int readError = errno;
  ::closedir(folder);
  if (readError != 0 && *kind == PathKind::EmptyFolder) return CodeForHostError(readError);
  return io_code::kOk;
}

namespace {

// The whole disk that a device is a partition of, from sysfs: a partition's
// entry has a "partition" file, and its parent entry is the disk. A device
// that is no partition, or a host without sysfs, is its own disk.
std::uint64_t WholeDiskOf(dev_t device) {
  const std::string entry =
      "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
  struct stat status;
  if (::stat((entry + "/partition").c_str(), &status) == -1) return device;
  FILE* parent = ::fopen((entry + "/../dev").c_str(), "re");
  if (parent == nullptr) return device;
  unsigned int diskMajor = 0;
  unsigned int diskMinor = 0;
  const bool read = ::fscanf(parent, "%u:%u", &diskMajor, &diskMinor) == 2;
  ::fclose(parent);
  return read ? makedev(diskMajor, diskMinor) : device;
}

}  // namespace

IoCode PosixHostFiles::QueryFreeSpace(const char* name, std::uint64_t* bytes) {
  *bytes = 0;
  struct statvfs fileSystem;
  if (::statvfs(name, &fileSystem) == -1) return LastHostError();
  // A file system that counts no blocks at all (many FUSE file systems)
  // tells nothing of its room.
  if (fileSystem.f_blocks == 0) return io_code::kGeneralFailure;
  // Root may write into the blocks the file system keeps back for it.
  static const bool root = ::geteuid() == 0;
  const auto blocks = root ? fileSystem.f_bfree : fileSystem.f_bavail;
  *bytes = static_cast<std::uint64_t>(blocks) * fileSystem.f_frsize;
  return io_code::kOk;
}

namespace {

// Every name in an open folder but "." and "..", then closes it.
IoCode ReadEntries(DIR* folder, std::vector<std::string>* entries) {
  errno = 0;
  while (const struct dirent* entry = ::readdir(folder)) {
    const std::string_view entryName = entry->d_name;
    if (entryName != "." && entryName != "..") entries->emplace_back(entryName);
  }
  const int readError = errno;
  ::closedir(folder);
  if (readError != 0) return CodeForHostError(readError);
  return io_code::kOk;
}

}  // namespace

IoCode PosixHostFiles::ListFolder(const char* name, std::vector<std::string>* entries) {
  entries->clear();
  DIR* folder = ::opendir(name);
  if (folder == nullptr) return LastHostError();
  return ReadEntries(folder, entries);
}

namespace {

// The process's user, who makes every entry; the process never changes
// its user.
uid_t Maker() {
  static const uid_t maker = ::geteuid();
  return maker;
}

// The user the run hands what it makes to (HandEntriesTo), set once before
// any folder is held and before the run starts its threads.
struct HandedOwner {
  bool handed = false;
  uid_t user = 0;
  gid_t group = 0;
};

HandedOwner& Handed() {
  static HandedOwner handed;
  return handed;
}

// Whether an entry of `owner` is the caller's own, as the folders and files
// of a run must be: the maker's, or the user's it hands them to. Neither
// can have been planted by anyone else.
bool IsCallers(uid_t owner) { return owner == Maker() || (Handed().handed && owner == Handed().user); }

// Gives a new entry, on its own descriptor, to the user it is handed to. A
// file system without owners (FAT, exFAT: the mount options own every file)
// refuses or ignores it, and its files stay as the mount says.
IoCode GiveAway(int descriptor) {
  const HandedOwner& handed = Handed();
  if (!handed.handed) return io_code::kOk;
  if (::fchown(descriptor, handed.user, handed.group) == 0) return io_code::kOk;
  if (errno == EPERM || errno == EINVAL || errno == ENOTSUP || errno == ENOSYS) {
    return io_code::kOk;
  }
  return LastHostError();
}

// Whether the umask lets a file made with mode 0600 keep it, so that no
// chmod need follow each piece. Read once, from /proc, since umask(2)
// cannot be read without being set.
bool UmaskKeepsOwnerRights() {
  static const bool keeps = [] {
    FILE* status = ::fopen("/proc/self/status", "re");
    if (status == nullptr) return false;
    unsigned int mask = 0777;
    char line[256];
    while (::fgets(line, sizeof line, status) != nullptr) {
      if (::sscanf(line, "Umask: %o", &mask) == 1) break;
    }
    ::fclose(status);
    return (mask & 0700) == 0;
  }();
  return keeps;
}

// A folder descriptor and a last name in it, where a name relative to an
// open folder leads. Each subfolder on the way is opened without following
// a link and must be owned by the caller: a folder of the run, never one
// that another user planted or linked in. The descriptor is the caller's
// to close when it is not the folder it started from.
// The subfolder last entered from an open folder, kept open for the calls
// that follow: pieces go into one folder after another, and entering it
// anew for each piece would cost three calls more per piece. The
// descriptor was checked when it was opened, and what it leads to cannot
// change; its name is never looked up again while it is held. Closing the
// folder it was entered from lets it go, since that folder's descriptor
// number may be given to another. Calls on other threads may be using the
// descriptor when another subfolder takes its place: each call shares it
// while it runs, and it is closed once the last one is done with it.
struct HeldDescriptor {
  explicit HeldDescriptor(int opened) : folder(opened) {}
  ~HeldDescriptor() { ::close(folder); }
  HeldDescriptor(const HeldDescriptor&) = delete;
  HeldDescriptor& operator=(const HeldDescriptor&) = delete;
  const int folder;
};
struct HeldSubfolder {
  int from = -1;
  std::string name;
  std::shared_ptr<const HeldDescriptor> folder;
};
std::mutex heldLock;
HeldSubfolder held;

void LetGoOfSubfolder(int from) {
  const std::lock_guard<std::mutex> hold(heldLock);
  if (held.from != from) return;
  held = HeldSubfolder{};
}

class ResolvedName {
 public:
  ResolvedName(FileHandle in, const char* name) : folder_(in == kNoFile ? AT_FDCWD : int(in)) {
    const std::string_view whole = name;
    if (in == kNoFile) {
      leaf_ = whole;
      return;
    }
    std::size_t from = 0;
    for (std::size_t slash; (slash = whole.find('/', from)) != std::string_view::npos;
         from = slash + 1) {
      if (!Enter(std::string(whole.substr(from, slash - from)))) return;
    }
    leaf_ = whole.substr(from);
  }
  ~ResolvedName() {
    if (owned_) ::close(folder_);
  }
  ResolvedName(const ResolvedName&) = delete;
  ResolvedName& operator=(const ResolvedName&) = delete;

  IoCode Failure() const { return failure_; }
  int Folder() const { return folder_; }
  const char* Leaf() const { return leaf_.c_str(); }

 private:
  bool Enter(const std::string& part) {
    const bool fromStart = atStart_;
    atStart_ = false;
    if (fromStart) {
      const std::lock_guard<std::mutex> hold(heldLock);
      if (held.from == folder_ && held.name == part) {
        shared_ = held.folder;
        folder_ = shared_->folder;
        return true;
      }
    }
    const int from = fromStart ? folder_ : -1;
    const int next = RetryInterrupted([&] {
      return ::openat(folder_, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
    if (next == -1) {
      failure_ = errno == ELOOP ? io_code::kPathNotFound : LastHostError();
      return false;
    }
    struct stat status;
    if (::fstat(next, &status) == -1 || !IsCallers(status.st_uid)) {
      ::close(next);
      failure_ = io_code::kPathNotFound;
      return false;
    }
    if (owned_) ::close(folder_);
    folder_ = next;
    // A subfolder of the open folder itself is held for the next call; one
    // deeper is this call's own.
    if (from == -1) {
      owned_ = true;
      return true;
    }
    shared_ = std::make_shared<const HeldDescriptor>(next);
    const std::lock_guard<std::mutex> hold(heldLock);
    held = HeldSubfolder{from, part, shared_};
    return true;
  }

  int folder_;
  // The held subfolder this call goes through, where it does.
  std::shared_ptr<const HeldDescriptor> shared_;
  bool owned_ = false;
  bool atStart_ = true;
  std::string leaf_;
  IoCode failure_ = io_code::kOk;
};

IoCode ResolvedOpen(const ResolvedName& at, int flags, mode_t mode, int* opened) {
  if (at.Failure()) return at.Failure();
  *opened = RetryInterrupted(
      [&] { return ::openat(at.Folder(), at.Leaf(), flags | O_NOFOLLOW | O_CLOEXEC, mode); });
  if (*opened == -1) return errno == ELOOP ? io_code::kPathNotFound : LastHostError();
  return io_code::kOk;
}

}  // namespace

IoCode PosixHostFiles::OpenFolderIn(FileHandle in, const char* name, FileHandle* folder) {
  const ResolvedName at(in, name);
  int opened = -1;
  if (IoCode code = ResolvedOpen(at, O_RDONLY | O_DIRECTORY, 0, &opened)) return code;
  *folder = opened;
  return io_code::kOk;
}

IoCode PosixHostFiles::QueryFolderAccess(FileHandle folder, FolderAccess* access) {
  *access = FolderAccess{};
  struct stat status;
  if (::fstat(int(folder), &status) == -1) return LastHostError();
  access->ownedByCaller = IsCallers(status.st_uid);
  access->othersMayWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return io_code::kOk;
}

IoCode PosixHostFiles::MakeFolderIn(FileHandle in, const char* name) {
  const ResolvedName at(in, name);
  if (at.Failure()) return at.Failure();
  if (::mkdirat(at.Folder(), at.Leaf(), 0700) == -1) return LastHostError();
  // The umask may have taken rights away from the owner; never given any to
  // others. The folder is opened to set them, not named again: another
  // user's folder swapped in meanwhile is left as it is, and the owner check
  // on opening it refuses it.
  int made = -1;
  if (IoCode code = ResolvedOpen(at, O_RDONLY | O_DIRECTORY, 0, &made)) return code;
  struct stat status;
  const bool ours = ::fstat(made, &status) == 0 && status.st_uid == Maker();
  const IoCode code = !ours                        ? io_code::kAccessDenied
                      : ::fchmod(made, 0700) == -1 ? LastHostError()
                                                   : GiveAway(made);
  ::close(made);
  return code;
}

IoCode PosixHostFiles::QueryEntryIn(FileHandle in, const char* name, EntryKind* kind) {
  *kind = EntryKind::Missing;
  const ResolvedName at(in, name);
  if (at.Failure()) return at.Failure();
  struct stat status;
  if (::fstatat(at.Folder(), at.Leaf(), &status, AT_SYMLINK_NOFOLLOW) == -1) {
    return errno == ENOENT ? io_code::kOk : LastHostError();
  }
  *kind = S_ISREG(status.st_mode)   ? EntryKind::File
          : S_ISDIR(status.st_mode) ? EntryKind::Folder
                                    : EntryKind::Other;
  return io_code::kOk;
}

IoCode PosixHostFiles::ListFolderIn(FileHandle in, const char* name,
                                    std::vector<std::string>* entries) {
  entries->clear();
  const ResolvedName at(in, name);
  int opened = -1;
  if (IoCode code = ResolvedOpen(at, O_RDONLY | O_DIRECTORY, 0, &opened)) return code;
  DIR* folder = ::fdopendir(opened);
  if (folder == nullptr) {
    const IoCode code = LastHostError();
    ::close(opened);
    return code;
  }
  return ReadEntries(folder, entries);
}

IoCode PosixHostFiles::CreateNewIn(FileHandle in, const char* name, FileHandle* file) {
  const ResolvedName at(in, name);
  int opened = -1;
  if (IoCode code = ResolvedOpen(at, O_RDWR | O_CREAT | O_EXCL, 0600, &opened)) {
    // O_EXCL refuses a link under the name as EEXIST already.
    return code;
  }
  // The umask may have taken the owner's rights away.
  IoCode code = !UmaskKeepsOwnerRights() && ::fchmod(opened, 0600) == -1 ? LastHostError()
                                                                         : GiveAway(opened);
  if (code != io_code::kOk) {
    ::close(opened);
    return code;
  }
  *file = opened;
  return io_code::kOk;
}

IoCode PosixHostFiles::HandEntriesTo(const EntryOwner& owner) {
  if (Maker() != 0) return io_code::kAccessDenied;
  Handed() = HandedOwner{true, static_cast<uid_t>(owner.user), static_cast<gid_t>(owner.group)};
  return io_code::kOk;
}

IoCode PosixHostFiles::HandOver(FileHandle file) {
  struct stat status;
  if (::fstat(int(file), &status) == -1) return LastHostError();
  if (status.st_uid != Maker()) return io_code::kOk;
  return GiveAway(int(file));
}

IoCode PosixHostFiles::RemoveIn(FileHandle in, const char* name) {
  const ResolvedName at(in, name);
  if (at.Failure()) return at.Failure();
  if (::unlinkat(at.Folder(), at.Leaf(), 0) == -1) return LastHostError();
  return io_code::kOk;
}

IoCode PosixHostFiles::RenameIn(FileHandle in, const char* from, const char* to, bool replace) {
  const ResolvedName source(in, from);
  const ResolvedName target(in, to);
  if (source.Failure()) return source.Failure();
  if (target.Failure()) return target.Failure();
  if (replace) {
    if (::renameat(source.Folder(), source.Leaf(), target.Folder(), target.Leaf()) == -1) {
      return LastHostError();
    }
    return io_code::kOk;
  }
  if (::renameat2(source.Folder(), source.Leaf(), target.Folder(), target.Leaf(),
                  RENAME_NOREPLACE) == 0) {
    return io_code::kOk;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return LastHostError();
  // A file system that cannot refuse a rename itself: a hard link fails on
  // an existing name; without links (FAT), the name is looked at first,
  // inside a folder of the run that only the caller may write.
  if (::linkat(source.Folder(), source.Leaf(), target.Folder(), target.Leaf(), 0) == 0) {
    if (::unlinkat(source.Folder(), source.Leaf(), 0) == -1) return LastHostError();
    return io_code::kOk;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EXDEV && errno != EMLINK) {
    return LastHostError();
  }
  struct stat status;
  if (::fstatat(target.Folder(), target.Leaf(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    return io_code::kFileExists;
  }
  if (errno != ENOENT) return LastHostError();
  if (::renameat(source.Folder(), source.Leaf(), target.Folder(), target.Leaf()) == -1) {
    return LastHostError();
  }
  return io_code::kOk;
}

IoCode PosixHostFiles::OpenOwnFileIn(FileHandle in, const char* name, FileHandle* file) {
  const ResolvedName at(in, name);
  int opened = -1;
  // O_NONBLOCK: a FIFO planted under the name must not hold the open.
  if (IoCode code = ResolvedOpen(at, O_RDWR | O_NONBLOCK, 0, &opened)) {
    return code == io_code::kPathNotFound ? io_code::kAccessDenied : code;
  }
  struct stat status;
  if (::fstat(opened, &status) == -1 || !S_ISREG(status.st_mode) || !IsCallers(status.st_uid)) {
    ::close(opened);
    return io_code::kAccessDenied;
  }
  const int flags = ::fcntl(opened, F_GETFL);
  if (flags != -1) ::fcntl(opened, F_SETFL, flags & ~O_NONBLOCK);
  *file = opened;
  return io_code::kOk;
}

IoCode PosixHostFiles::SetModifiedTimeIn(FileHandle in, const char* name, std::int64_t seconds) {
  const ResolvedName at(in, name);
  if (at.Failure()) return at.Failure();
  // A time_t of 32 bits holds the years 1902 to 2038: a time past them is
  // held at the nearest end.
  const auto held = std::clamp<std::int64_t>(seconds, std::numeric_limits<time_t>::min(),
                                             std::numeric_limits<time_t>::max());
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(held);
  times[1].tv_nsec = 0;
  if (::utimensat(at.Folder(), at.Leaf(), times, AT_SYMLINK_NOFOLLOW) == -1) return LastHostError();
  return io_code::kOk;
}

IoCode PosixHostFiles::CutTo(FileHandle file, std::uint64_t length) {
  if (RetryInterrupted([&] { return ::ftruncate(int(file), static_cast<off_t>(length)); }) == -1 ||
      ::lseek(int(file), static_cast<off_t>(length), SEEK_SET) == -1) {
    return LastHostError();
  }
  return io_code::kOk;
}

namespace {

// Deeper than any real stack of devices, and a bound on a loop of them.
constexpr int kStackDepth = 16;

std::string SysfsEntryOf(dev_t device) {
  return "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

bool ReadDeviceNumber(const std::string& devFile, dev_t* device) {
  FILE* file = ::fopen(devFile.c_str(), "re");
  if (file == nullptr) return false;
  unsigned int deviceMajor = 0;
  unsigned int deviceMinor = 0;
  const bool read = ::fscanf(file, "%u:%u", &deviceMajor, &deviceMinor) == 2;
  ::fclose(file);
  if (read) *device = makedev(deviceMajor, deviceMinor);
  return read;
}

std::string ReadLine(const std::string& name) {
  FILE* file = ::fopen(name.c_str(), "re");
  if (file == nullptr) return {};
  std::string line;
  for (int character; (character = ::fgetc(file)) != EOF && character != '\n';) {
    line += static_cast<char>(character);
  }
  ::fclose(file);
  return line;
}

std::vector<std::string> EntriesOf(const std::string& folderName) {
  std::vector<std::string> entries;
  DIR* folder = ::opendir(folderName.c_str());
  if (folder == nullptr) return entries;
  while (const struct dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") entries.emplace_back(name);
  }
  ::closedir(folder);
  return entries;
}

// Walks down from a file system to every device whose bytes it writes:
// the devices it lies on (each member of a btrfs), the disk of a
// partition, the slaves of a stacked device (device mapper, md, bcache) in
// sysfs, and the backing file of a loop device, with the file system that
// holds that file; and tells whether the walk meets the source.
class StackWalk {
 public:
  explicit StackWalk(const struct stat& source) : source_(source) {}
  bool Reached() const { return reached_; }

  void FileSystemOf(int file, int depth) {
    struct stat status;
    if (reached_ || depth > kStackDepth || ::fstat(file, &status) == -1) return;
    // btrfs gives its files an anonymous device number: its members are
    // listed under its id.
    struct statfs fileSystem;
    btrfs_ioctl_fs_info_args info{};
    if (::fstatfs(file, &fileSystem) == 0 &&
        static_cast<unsigned long>(fileSystem.f_type) == BTRFS_SUPER_MAGIC) {
      if (::ioctl(file, BTRFS_IOC_FS_INFO, &info) == 0) {
        BtrfsMembers("/sys/fs/btrfs/" + UuidText(info.fsid) + "/devices", depth);
      } else {
        // Where the ioctl is not to be had (an emulator, a filter on
        // system calls), the device it was mounted from leads to the same
        // list. Each subvolume has a device number of its own, so the
        // mount is found by its id.
        for (dev_t device : MountedFrom(file)) {
          Device(device, depth + 1);
          BtrfsMembersWith(device, depth);
        }
      }
    }
    Device(status.st_dev, depth);
  }

 private:
  void BtrfsMembers(const std::string& members, int depth) {
    for (const std::string& member : EntriesOf(members)) {
      dev_t device = 0;
      if (ReadDeviceNumber(members + "/" + member + "/dev", &device)) Device(device, depth + 1);
    }
  }

  // Every member of the btrfs that `device` is a member of.
  void BtrfsMembersWith(dev_t device, int depth) {
    for (const std::string& id : EntriesOf("/sys/fs/btrfs")) {
      const std::string members = "/sys/fs/btrfs/" + id + "/devices";
      for (const std::string& member : EntriesOf(members)) {
        dev_t found = 0;
        if (ReadDeviceNumber(members + "/" + member + "/dev", &found) && found == device) {
          BtrfsMembers(members, depth);
          break;
        }
      }
    }
  }

  // The block device that the file system holding the open `file` was
  // mounted from, as /proc/self/mountinfo lists its mount: the mount of
  // the file's mount id, or, where that id is not to be had, the mount
  // with the longest mount point that the file's path lies under.
  static std::vector<dev_t> MountedFrom(int file) {
    std::vector<dev_t> devices;
    struct statx mount {};
    const bool idKnown = ::statx(file, "", AT_EMPTY_PATH, STATX_MNT_ID, &mount) == 0 &&
                         (mount.stx_mask & STATX_MNT_ID) != 0 && mount.stx_mnt_id != 0;
    char pathText[4096] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(file);
    const ssize_t pathLength = ::readlink(link.c_str(), pathText, sizeof pathText - 1);
    const std::string path = pathLength > 0 ? std::string(pathText, pathLength) + "/" : "";
    FILE* table = ::fopen("/proc/self/mountinfo", "re");
    if (table == nullptr) return devices;
    std::string bestSource;
    std::size_t bestLength = 0;
    char line[4096];
    while (::fgets(line, sizeof line, table) != nullptr) {
      const std::string_view text = line;
      const std::size_t separator = text.find(" - ");
      if (separator == std::string_view::npos) continue;
      // "ID PARENT MAJOR:MINOR ROOT MOUNTPOINT ... - TYPE SOURCE OPTIONS"
      std::vector<std::string_view> fields;
      for (std::size_t at = 0; at < separator && fields.size() < 5;) {
        const std::size_t end = std::min(text.find(' ', at), separator);
        fields.push_back(text.substr(at, end - at));
        at = end + 1;
      }
      const std::size_t typeEnd = text.find(' ', separator + 3);
      if (fields.size() < 5 || typeEnd == std::string_view::npos) continue;
      const std::size_t sourceEnd = text.find(' ', typeEnd + 1);
      const std::string source(text.substr(typeEnd + 1, sourceEnd - typeEnd - 1));
      const std::string mountPoint =
          fields[4] == "/" ? std::string("/") : std::string(fields[4]) + "/";
      if (idKnown) {
        if (fields[0] == std::to_string(mount.stx_mnt_id)) bestSource = source;
      } else if (path.starts_with(mountPoint) && mountPoint.size() >= bestLength) {
        bestSource = source;
        bestLength = mountPoint.size();
      }
    }
    ::fclose(table);
    struct stat status;
    if (!bestSource.empty() && ::stat(bestSource.c_str(), &status) == 0 &&
        S_ISBLK(status.st_mode)) {
      devices.push_back(status.st_rdev);
    }
    return devices;
  }

  static std::string UuidText(const std::uint8_t* id) {
    constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (int at = 0; at < 16; ++at) {
      if (at == 4 || at == 6 || at == 8 || at == 10) text += '-';
      text += kHex[id[at] >> 4];
      text += kHex[id[at] & 0xf];
    }
    return text;
  }

  void Device(dev_t device, int depth) {
    if (reached_ || depth > kStackDepth || !seen_.insert(device).second) return;
    if (S_ISBLK(source_.st_mode) && device == source_.st_rdev) {
      reached_ = true;
      return;
    }
    const std::string entry = SysfsEntryOf(device);
    const dev_t disk = WholeDiskOf(device);
    if (disk != device) Device(disk, depth + 1);
    for (const std::string& slave : EntriesOf(entry + "/slaves")) {
      dev_t below = 0;
      if (ReadDeviceNumber(entry + "/slaves/" + slave + "/dev", &below)) Device(below, depth + 1);
    }
    LoopBacking(device, entry, depth);
  }

  // The loop device's own record of its backing file (device and inode)
  // is asked of the device node; the name in sysfs serves where no node is
  // at hand.
  void LoopBacking(dev_t device, const std::string& entry, int depth) {
    const std::string backingName = ReadLine(entry + "/loop/backing_file");
    if (backingName.empty()) return;
    const std::string uevent = entry + "/uevent";
    std::string nodeName;
    if (FILE* file = ::fopen(uevent.c_str(), "re")) {
      char line[256];
      while (::fgets(line, sizeof line, file) != nullptr) {
        const std::string_view text = line;
        if (text.starts_with("DEVNAME=")) {
          nodeName = "/dev/" + std::string(text.substr(8, text.find('\n') - 8));
        }
      }
      ::fclose(file);
    }
    struct loop_info64 loop {};
    bool known = false;
    const int node = nodeName.empty() ? -1 : ::open(nodeName.c_str(), O_RDONLY | O_CLOEXEC);
    if (node != -1) {
      struct stat status;
      known = ::fstat(node, &status) == 0 && S_ISBLK(status.st_mode) && status.st_rdev == device &&
              ::ioctl(node, LOOP_GET_STATUS64, &loop) == 0;
      ::close(node);
    }
    struct stat backing;
    if (!known && ::stat(backingName.c_str(), &backing) == 0) {
      loop.lo_device = backing.st_dev;
      loop.lo_inode = backing.st_ino;
      known = true;
    }
    if (!known) return;
    if (S_ISREG(source_.st_mode) && loop.lo_device == source_.st_dev &&
        loop.lo_inode == source_.st_ino) {
      reached_ = true;
      return;
    }
    // A loop device on a device writes that device; on a file, the file
    // system that holds the file.
    const int file = ::open(backingName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat status;
    if (file != -1 && ::fstat(file, &status) == 0 && S_ISBLK(status.st_mode)) {
      Device(status.st_rdev, depth + 1);
    } else if (file != -1) {
      FileSystemOf(file, depth + 1);
    } else {
      Device(static_cast<dev_t>(loop.lo_device), depth + 1);
    }
    if (file != -1) ::close(file);
  }

  const struct stat& source_;
  std::set<dev_t> seen_;
  bool reached_ = false;
};

}  // namespace

IoCode PosixHostFiles::QueryWritesReach(FileHandle in, const char* name, FileHandle source,
                                        bool* reaches) {
  *reaches = false;
  struct stat sourceStatus;
  if (::fstat(int(source), &sourceStatus) == -1) return LastHostError();
  if (!S_ISBLK(sourceStatus.st_mode) && !S_ISREG(sourceStatus.st_mode)) return io_code::kOk;
  int folder = -1;
  if (in != kNoFile && std::string_view(name) == ".") {
    folder = ::fcntl(int(in), F_DUPFD_CLOEXEC, 0);
    if (folder == -1) return LastHostError();
  } else {
    const ResolvedName at(in, name);
    if (at.Failure()) return at.Failure();
    folder = RetryInterrupted(
        [&] { return ::openat(at.Folder(), at.Leaf(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (folder == -1) return LastHostError();
  }
  StackWalk walk(sourceStatus);
  walk.FileSystemOf(folder, 0);
  ::close(folder);
  *reaches = walk.Reached();
  return io_code::kOk;
}

HostFiles& ThisPlatformHostFiles() {
  static PosixHostFiles host;
  return host;
}
