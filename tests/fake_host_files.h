#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/host_files.h"

// Where a file's bytes live in the double, which answers QueryWritesReach
// and QueryKind by it. For a block device: its own device number and that
// of the whole disk it is a partition of (the same number for a whole
// disk). For a folder: the device that holds its file system, and that
// device's whole disk. Only equality matters.
struct DeviceIdentity {
  bool blockDevice = false;
  std::uint64_t device = 0;
  std::uint64_t disk = 0;

  friend bool operator==(const DeviceIdentity&, const DeviceIdentity&) = default;
};

// An in-memory stand-in for the host's files. Any call can be made to fail
// on purpose, the disk can be made to fill up, and reads can be cut short
// as from a pipe.
class FakeHostFiles : public HostFiles {
 public:
  enum class Op {
    OpenForReading,
    CreateTruncated,
    CreateNew,
    Read,
    Write,
    Seek,
    QuerySize,
    Close,
    Remove,
    QueryPath,
    MakeFolder,
    Rename,
    OpenFolder,
    ListFolder,
    OpenOwnFile,
    CutTo,
    SetModifiedTime
  };

  struct File {
    // Zero bytes that come before and after `bytes` without being stored: a
    // way to hold a source of gigabytes.
    std::uint64_t zeroPrefix = 0;
    std::vector<std::uint8_t> bytes;
    std::uint64_t zeroSuffix = 0;
    // False for a pipe: the size query then knows no size.
    bool sizeKnown = true;
    // A size the size query reports instead of the true one.
    std::optional<std::uint64_t> reportedSize;
    // No write permission for anyone: it may not be cut to length 0.
    bool readOnly = false;
    // Stretches [first, second) that cannot be read, as on a failing disk:
    // a read that starts in one fails with 162, and a read that runs into
    // one delivers the bytes before it.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> unreadable;
    // A read that runs into an unreadable stretch delivers the bytes before
    // it and fails along with them, as a driver may report a transfer cut
    // short, in place of failing only the next read.
    bool failsWithTheBytesBefore = false;
    // Where its bytes live, for a file that stands for a block device.
    DeviceIdentity device;
    // A character device that is no tape, as /dev/zero.
    bool characterDevice = false;
    // The modification time last set, in seconds since 1970.
    std::optional<std::int64_t> modifiedTime;

    std::uint64_t Size() const { return zeroPrefix + bytes.size() + zeroSuffix; }
    friend bool operator==(const File&, const File&) = default;
  };

  // The nth call (counted from 1) of `op` whose file has the name `name`
  // (any file when empty) fails with `code`; with nth 0, every such call.
  void FailCall(Op op, int nth, IoCode code, std::string name = {});

  std::map<std::string, File> files;
  std::vector<std::string> directories;
  // The device that holds each folder's file system; a folder not named
  // here lies on device 1, a disk of its own.
  std::map<std::string, DeviceIdentity> folderDevices;
  // Pairs of folder and source where writing into the folder reaches the
  // source beyond what the device numbers tell: a device stacked on the
  // source, a loop device backed by it, a volume on a Windows drive.
  std::set<std::pair<std::string, std::string>> writesReach;
  // Bytes that writes may still add, over all files; no limit when empty.
  std::optional<std::uint64_t> diskSpace;
  // What a short write is put down to.
  ShortWriteCause shortWriteCause = ShortWriteCause::DiskFull;
  // The most that one read delivers.
  std::size_t readLimit = static_cast<std::size_t>(-1);
  // When not empty, the most that each read in turn delivers, over and over.
  std::vector<std::size_t> readPattern;
  // Reads that failed on an unreadable stretch.
  int unreadableReads = 0;
  // Bytes delivered by all reads, over all files.
  std::uint64_t bytesRead = 0;
  // Bytes delivered by the reads of each file, by its name.
  std::map<std::string, std::uint64_t> bytesReadFrom;
  // A stand-in for a kill: from this call on (counted from 1 over every
  // call that can fail on purpose) every call fails and nothing changes any
  // more, as if the process had ended there. A write at that very call
  // stores the first half of its bytes, as a write cut short by the kill.
  std::optional<std::size_t> crashAtCall;
  bool Crashed() const { return crashed_; }
  // Every call made, in order, as "Op name".
  std::vector<std::string> calls;
  // Symbolic links, by name, with what they lead to. A call relative to an
  // open folder never follows one; the calls by name do.
  std::map<std::string, std::string> links;
  // Folders and files that another user owns, and folders that others may
  // write to.
  std::set<std::string> othersOwn;
  std::set<std::string> othersMayWrite;
  // The owner the run handed its entries to, if it did.
  std::optional<EntryOwner> handedTo;
  // Called before every call that can fail on purpose, with its "Op name"
  // as `calls` records it: where a test plays another user who changes the
  // folder at a chosen step, every time. A call relative to an open folder
  // hears it before the name is resolved: what the hook changes is what
  // the call finds.
  std::function<void(const std::string& call)> beforeCall;

  std::string Text(const std::string& name) const;
  int OpenHandles() const { return static_cast<int>(open_.size()); }

  IoCode OpenForReading(const char* name, FileHandle* file) override;
  IoCode CreateTruncated(const char* name, FileHandle keep, FileHandle* file) override;
  IoCode CreateNew(const char* name, FileHandle* file) override;
  IoCode Read(FileHandle file, std::span<std::uint8_t> into, std::size_t* delivered) override;
  IoCode Write(FileHandle file, std::span<const std::uint8_t> from, std::size_t* stored) override;
  ShortWriteCause LastShortWriteCause() override;
  // Copies nothing, so that every byte goes through the reads and writes
  // that the faults act on.
  std::size_t CopyBetween(FileHandle, FileHandle, std::size_t) override { return 0; }
  IoCode Seek(FileHandle file, std::uint64_t position) override;
  IoCode QuerySize(FileHandle file, FileSize* size) override;
  IoCode QueryKind(FileHandle file, FileKind* kind) override;
  IoCode Close(FileHandle file) override;
  IoCode Remove(const char* name) override;
  IoCode QueryPath(const char* name, PathKind* kind) override;
  IoCode QueryFreeSpace(const char* name, std::uint64_t* bytes) override;
  IoCode ListFolder(const char* name, std::vector<std::string>* entries) override;
  // The double keeps its calls in one list, in order, and serves one
  // thread at a time: a run on it reads each block when it asks for it.
  bool ServesThreads() const override { return false; }

  IoCode OpenFolderIn(FileHandle in, const char* name, FileHandle* folder) override;
  IoCode QueryFolderAccess(FileHandle folder, FolderAccess* access) override;
  IoCode MakeFolderIn(FileHandle in, const char* name) override;
  IoCode QueryEntryIn(FileHandle in, const char* name, EntryKind* kind) override;
  IoCode ListFolderIn(FileHandle in, const char* name, std::vector<std::string>* entries) override;
  IoCode CreateNewIn(FileHandle in, const char* name, FileHandle* file) override;
  IoCode RemoveIn(FileHandle in, const char* name) override;
  IoCode RenameIn(FileHandle in, const char* from, const char* to, bool replace) override;
  IoCode OpenOwnFileIn(FileHandle in, const char* name, FileHandle* file) override;
  IoCode SetModifiedTimeIn(FileHandle in, const char* name, std::int64_t seconds) override;
  IoCode CutTo(FileHandle file, std::uint64_t length) override;
  IoCode QueryWritesReach(FileHandle in, const char* name, FileHandle source,
                          bool* reaches) override;
  // The owner is only recorded: the double's entries have none.
  IoCode HandEntriesTo(const EntryOwner& owner) override {
    handedTo = owner;
    return io_code::kOk;
  }
  IoCode HandOver(FileHandle) override { return io_code::kOk; }

 private:
  // Where the folder `name`'s file system lives (folderDevices).
  void QueryFolderDevice(const char* name, DeviceIdentity* identity) const;
  struct Fault {
    Op op;
    int nth;
    IoCode code;
    std::string name;
    int seen = 0;
  };
  struct Open {
    std::string name;
    std::uint64_t position = 0;
  };

  IoCode Injected(Op op, const std::string& name);
  // A folder, and a rename that never replaces, by whole names: the steps
  // of MakeFolderIn and RenameIn once their names are resolved.
  IoCode AddFolder(const std::string& name);
  IoCode MoveToFreeName(const std::string& from, const std::string& to);
  bool IsDirectory(const std::string& name) const;
  // The name that a call by name reaches, through the links on the way,
  // and through a link in its last part when `last`.
  std::string Followed(const std::string& name, bool last) const;
  bool HasEntries(const std::string& folder) const;
  IoCode Place(const std::string& name, FileHandle* file);
  // The whole name that `name` relative to the open folder `in` stands
  // for; 3 when a link or another user's folder lies on the way.
  IoCode Resolve(Op op, FileHandle in, const char* name, std::string* whole);
  IoCode Join(FileHandle in, const char* name, std::string* whole) const;
  void Hear(const std::string& call);
  bool inHook_ = false;
  bool heard_ = false;

  std::vector<Fault> faults_;
  bool crashed_ = false;
  bool crashingNow_ = false;
  std::map<FileHandle, Open> open_;
  FileHandle nextHandle_ = 3;
  std::size_t nextPatternRead_ = 0;
};
