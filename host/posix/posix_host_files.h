#pragma once

#include "host/host_files.h"

// The host file layer on a POSIX system: the only place where the programs'
// file system calls are made and where errno is read.
class PosixHostFiles final : public HostFiles {
 public:
  IoCode OpenForReading(const char* name, FileHandle* file) override;
  IoCode CreateTruncated(const char* name, FileHandle keep, FileHandle* file) override;
  IoCode CreateNew(const char* name, FileHandle* file) override;
  IoCode Read(FileHandle file, std::span<std::uint8_t> into, std::size_t* delivered) override;
  IoCode Write(FileHandle file, std::span<const std::uint8_t> from, std::size_t* stored) override;
  ShortWriteCause LastShortWriteCause() override;
  std::size_t CopyBetween(FileHandle from, FileHandle to, std::size_t count) override;
  IoCode Seek(FileHandle file, std::uint64_t position) override;
  IoCode QuerySize(FileHandle file, FileSize* size) override;
  IoCode QueryKind(FileHandle file, FileKind* kind) override;
  IoCode Close(FileHandle file) override;
  IoCode Remove(const char* name) override;
  IoCode QueryPath(const char* name, PathKind* kind) override;
  IoCode QueryFreeSpace(const char* name, std::uint64_t* bytes) override;
  IoCode ListFolder(const char* name, std::vector<std::string>* entries) override;

  // Every call is a system call of its own, on descriptors no two share.
  // A build for an emulator whose futex waits never return (qemu-i386 7.2
  // with the i386 C library loaded dynamically) reads in one thread.
#ifdef CARVE_HOST_ONE_THREAD
  bool ServesThreads() const override { return false; }
#else
  bool ServesThreads() const override { return true; }
#endif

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
  IoCode HandEntriesTo(const EntryOwner& owner) override;
  IoCode HandOver(FileHandle file) override;
};
