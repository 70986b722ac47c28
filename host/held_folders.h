#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/file_writing.h"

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

// Writing into folders that others may reach, as markcard writes its
// output. Such a folder is held open, and every name in it is taken
// relative to that handle, so that no link planted in it or in its parent,
// and no folder renamed away, can redirect a call. In the calls below,
// `name` is relative to the open folder `in`: an entry of it, or an entry
// of one of its subfolders ("0001/742.jpg"). No symbolic link is followed
// on the way, and each subfolder on the way must be a real folder that the
// caller owns (3 otherwise). With `in` kNoFile, `name` is a path as the
// user gave it, whose last part alone is not followed.
class HeldFolders : public virtual FileWriting {
 public:
  // Opens a folder to hold; a symbolic link or a file is refused (3).
  virtual IoCode OpenFolderIn(FileHandle in, const char* name, FileHandle* folder) = 0;
  virtual IoCode QueryFolderAccess(FileHandle folder, FolderAccess* access) = 0;
  // Makes a folder that only the caller may enter, whatever the umask; a
  // name already in use gives 80.
  virtual IoCode MakeFolderIn(FileHandle in, const char* name) = 0;
  // A missing name is no error.
  virtual IoCode QueryEntryIn(FileHandle in, const char* name, EntryKind* kind) = 0;
  // The entries of the folder `name` ("." for `in` itself), without "."
  // and "..", in no particular order.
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
  // Whether writing into the folder `name` ("." for `in` itself; here the
  // last part of a path is followed) may write onto the open source: its
  // file system lies on the source device, on one of its partitions, on a
  // device stacked on it (device mapper, md, a loop device backed by it),
  // on a file system of several devices one of which is such, or on a loop
  // device backed by the source image file itself.
  virtual IoCode QueryWritesReach(FileHandle in, const char* name, FileHandle source,
                                  bool* reaches) = 0;
  // The bytes that the file system holding `name` (a path as the user gave
  // it) can still take.
  virtual IoCode QueryFreeSpace(const char* name, std::uint64_t* bytes) = 0;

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
