#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/io_codes.h"

// An open file of the host: a POSIX file descriptor or a Win32 HANDLE, both
// of which fit a pointer-sized integer. Only the host file layer looks
// inside.
using FileHandle = std::intptr_t;
// A handle that names no file.
inline constexpr FileHandle kNoFile = -1;

// What a name leads to, as markcard asks before it makes its output.
enum class PathKind { Missing, File, EmptyFolder, FolderWithEntries };

// The user and group who are to own what a run makes, in place of the
// caller: the user who ran it through sudo, or the one it was told to.
struct EntryOwner {
  std::uint32_t user = 0;
  std::uint32_t group = 0;

  friend bool operator==(const EntryOwner&, const EntryOwner&) = default;
};

// Who may change a folder besides the caller, as its owner and rights say.
struct FolderAccess {
  bool ownedByCaller = false;
  bool othersMayWrite = false;
};

// What a name inside a folder is, the name itself never followed: a
// symbolic link, a device or a pipe is Other.
enum class EntryKind { Missing, File, Folder, Other };

// Why the last write of this thread that came short did.
enum class ShortWriteCause {
  // The disk, or the user's quota on it, is full.
  DiskFull,
  // The file reached the largest size that its file system (4 GiB less a
  // byte on FAT32) or the process's limit on file sizes allows.
  FileTooLarge,
};

// What an open file is, as far as reading it to its end goes. A character
// device other than a tape (/dev/zero, /dev/urandom, a terminal) may have
// no end at all.
enum class FileKind { File, BlockDevice, Pipe, Tape, CharacterDevice, Folder };

struct FileSize {
  // False where the host cannot tell a size up front, as for a pipe.
  bool known = false;
  std::uint64_t bytes = 0;
};

// The file services the programs use, and nothing more. Every operation
// returns its outcome as a code (0 on success); no caller ever sees the host's
// own error numbers. The real implementations are PosixHostFiles and
// Win32HostFiles, one per platform; tests use an in-memory double that can
// fail any call on purpose.
class HostFiles {
 public:
  virtual ~HostFiles() = default;

  // Opens an existing file for reading only. A directory is refused (5).
  virtual IoCode OpenForReading(const char* name, FileHandle* file) = 0;
  // Creates a file for writing, or cuts an existing one to length 0. An
  // existing file that has no write permission for anyone is refused (5),
  // for every user, and so is a name that leads to the open file `keep`
  // (through a symbolic or a hard link): neither loses a byte. A file that
  // the call itself creates is never refused.
  virtual IoCode CreateTruncated(const char* name, FileHandle keep, FileHandle* file) = 0;
  // Creates a file that must not exist yet; a name in use gives 80.
  virtual IoCode CreateNew(const char* name, FileHandle* file) = 0;
  // Reads up to into.size() bytes at the current position. Fewer bytes, or
  // none, at the end of the file is no error. *delivered is 0 on failure.
  virtual IoCode Read(FileHandle file, std::span<std::uint8_t> into, std::size_t* delivered) = 0;
  // Writes the bytes at the current position. A disk that cannot hold them
  // takes what fits, possibly nothing: a short *stored count, not an error.
  virtual IoCode Write(FileHandle file, std::span<const std::uint8_t> from,
                       std::size_t* stored) = 0;
  virtual ShortWriteCause LastShortWriteCause() = 0;
  // Lets the host copy up to `count` bytes from the current position of one
  // file to that of another without passing them through the program.
  // Gives how many it copied: possibly fewer, or none where the host cannot
  // copy them or meets any failure. It never fails: the caller moves what is
  // left through its own reads and writes, which tell the failure.
  virtual std::size_t CopyBetween(FileHandle from, FileHandle to, std::size_t count) = 0;
  // Sets the position to a byte offset from the start; at or past the end is
  // no error.
  virtual IoCode Seek(FileHandle file, std::uint64_t position) = 0;
  virtual IoCode QuerySize(FileHandle file, FileSize* size) = 0;
  virtual IoCode QueryKind(FileHandle file, FileKind* kind) = 0;
  virtual IoCode Close(FileHandle file) = 0;
  virtual IoCode Remove(const char* name) = 0;

  // Tells what `name` leads to; a missing name is no error.
  virtual IoCode QueryPath(const char* name, PathKind* kind) = 0;
  // The bytes that the file system holding `name` can still take.
  virtual IoCode QueryFreeSpace(const char* name, std::uint64_t* bytes) = 0;
  // The names of the entries of a folder, without "." and "..", in no
  // particular order.
  virtual IoCode ListFolder(const char* name, std::vector<std::string>* entries) = 0;

  // Whether calls may come from two threads at once, as when the source is
  // read ahead on a thread of its own while the pieces are written.
  virtual bool ServesThreads() const = 0;

  // A folder that others may reach is held open, and every name in it is
  // taken relative to that handle, so that no link planted in it or in its
  // parent, and no folder renamed away, can redirect a call. In the calls
  // below, `name` is relative to the open folder `in`: an entry of it, or
  // an entry of one of its subfolders ("0001/742.jpg"). No symbolic link is
  // followed on the way, and each subfolder on the way must be a real folder
  // that the caller owns (3 otherwise). With `in` kNoFile, `name` is a path
  // as the user gave it, whose last part alone is not followed.

  // Opens a folder to hold; a symbolic link or a file is refused (3).
  virtual IoCode OpenFolderIn(FileHandle in, const char* name, FileHandle* folder) = 0;
  virtual IoCode QueryFolderAccess(FileHandle folder, FolderAccess* access) = 0;
  // Makes a folder that only the caller may enter, whatever the umask; a
  // name already in use gives 80.
  virtual IoCode MakeFolderIn(FileHandle in, const char* name) = 0;
  // A missing name is no error.
  virtual IoCode QueryEntryIn(FileHandle in, const char* name, EntryKind* kind) = 0;
  // The entries of the folder `name` ("." for `in` itself), as ListFolder.
  virtual IoCode ListFolderIn(FileHandle in, const char* name,
                              std::vector<std::string>* entries) = 0;
  // Creates a file that must not exist yet (80 when the name is in use, a
  // link included), open for reading and writing, that only the caller may
  // read or write, whatever the umask.
  virtual IoCode CreateNewIn(FileHandle in, const char* name, FileHandle* file) = 0;
  // Removes a file, or a link itself; never what a link leads to.
  virtual IoCode RemoveIn(FileHandle in, const char* name) = 0;
  // Renames an entry; with `replace`, an entry under `to` (a link itself
  // included) is replaced, else 80 and nothing changes.
  virtual IoCode RenameIn(FileHandle in, const char* from, const char* to, bool replace) = 0;
  // Opens an existing file for reading and writing: a regular file that
  // the caller owns, not reached through a link (5 otherwise).
  virtual IoCode OpenOwnFileIn(FileHandle in, const char* name, FileHandle* file) = 0;
  // Sets a file's modification time to `seconds` since 1970 in UTC; a link
  // is never followed.
  virtual IoCode SetModifiedTimeIn(FileHandle in, const char* name, std::int64_t seconds) = 0;
  // Cuts an open file to `length` bytes and sets the position there.
  virtual IoCode CutTo(FileHandle file, std::uint64_t length) = 0;
  // Whether writing into the folder `name` ("." for `in` itself; here the
  // last part of a path is followed) may write onto the open source: its
  // file system lies on the source device, on one of its partitions, on a
  // device stacked on it (device mapper, md, a loop device backed by it),
  // on a file system of several devices one of which is such, or on a loop
  // device backed by the source image file itself.
  virtual IoCode QueryWritesReach(FileHandle in, const char* name, FileHandle source,
                                  bool* reaches) = 0;

  // From now on every file and folder that the calls above make belongs to
  // `owner`, given away on its own handle as it is made, and an entry of
  // that owner counts as the caller's own wherever a call asks for the
  // caller's (OpenFolderIn's way in, QueryFolderAccess, OpenOwnFileIn). Asked
  // once, before any folder is held; a caller that may not give files away
  // is refused (5), and so is every caller on a host without owners.
  virtual IoCode HandEntriesTo(const EntryOwner& owner) = 0;
  // Gives the open file or folder `file`, where it is the caller's own, to
  // the owner of HandEntriesTo; without one, does nothing.
  virtual IoCode HandOver(FileHandle file) = 0;
};
