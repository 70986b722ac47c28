#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "host/host_files.h"

class Win32DiskDevice;

// The host file layer on Windows: the only place where the programs' Win32
// file calls are made and where GetLastError is read. All of it is binary
// and 64-bit: the C runtime's text mode, which would stop reading at the
// first 1A byte and write CR CR LF, is never in the way. A volume or a
// drive opened by its device name (\\.\E:, \\.\PhysicalDrive1) is read
// through a Win32DiskDevice, which serves any position and size from reads
// of whole sectors; a bare drive letter (E:, E:\) is read as its volume.
class Win32HostFiles final : public HostFiles {
 public:
  Win32HostFiles();
  ~Win32HostFiles() override;
  IoCode OpenForReading(const char* name, FileHandle* file) override;
  IoCode CreateTruncated(const char* name, FileHandle keep, FileHandle* file) override;
  IoCode CreateNew(const char* name, FileHandle* file) override;
  IoCode Read(FileHandle file, std::span<std::uint8_t> into, std::size_t* delivered) override;
  IoCode Write(FileHandle file, std::span<const std::uint8_t> from, std::size_t* stored) override;
  ShortWriteCause LastShortWriteCause() override;
  // Copies nothing: the checked reads and writes move every byte.
  std::size_t CopyBetween(FileHandle from, FileHandle to, std::size_t count) override;
  IoCode Seek(FileHandle file, std::uint64_t position) override;
  IoCode QuerySize(FileHandle file, FileSize* size) override;
  IoCode QueryKind(FileHandle file, FileKind* kind) override;
  IoCode Close(FileHandle file) override;
  IoCode Remove(const char* name) override;
  IoCode QueryPath(const char* name, PathKind* kind) override;
  IoCode QueryFreeSpace(const char* name, std::uint64_t* bytes) override;
  IoCode ListFolder(const char* name, std::vector<std::string>* entries) override;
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
  // Windows files have no owner a run could hand them to.
  IoCode HandEntriesTo(const EntryOwner&) override { return io_code::kAccessDenied; }
  IoCode HandOver(FileHandle) override { return io_code::kOk; }

  // Every call is a system call of its own, on handles no two share; the
  // table of open devices changes only when a device is opened or closed,
  // which a run does before its reading starts and after it ends.
  bool ServesThreads() const override { return true; }

 private:
  class HeldName;
  // The name under which an open folder was opened: the handle holds it
  // without FILE_SHARE_DELETE, so that the name keeps leading to it.
  std::string FolderName(FileHandle folder);

  // The open device behind a handle, or null for a file, a pipe or a
  // console.
  Win32DiskDevice* DeviceOf(FileHandle file);

  std::mutex devicesLock_;
  std::map<FileHandle, std::string> folders_;
  // The device name each open device was opened by.
  std::map<FileHandle, std::string> deviceNames_;
  std::map<FileHandle, std::unique_ptr<Win32DiskDevice>> devices_;
};
