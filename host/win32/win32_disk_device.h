#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/file_reading.h"
#include "host/sector_aligned_reader.h"

// True for a name in the Win32 device namespace that names a whole device
// rather than a file on one: \\.\E: (a volume), \\.\PhysicalDrive1 (a whole
// drive), \\?\Volume{...}. \\.\E:\card.img and \\?\C:\long\path are files.
bool NamesADiskDevice(const char* name);

// The volume a bare drive letter names, as a user types it for the card in
// a reader: E: and E:\ (or E:/) are the volume \\.\E:. Anything else,
// E:card.img or E:\DCIM among them, names a file or a folder: empty.
std::string VolumeOfDrive(std::string_view name);

// A volume or a drive opened by its device name, for reading only. Such a
// handle has no file size, and takes only reads of whole sectors at sector
// offsets into sector-aligned memory: its reads go through a
// SectorAlignedReader, which serves any position and size.
class Win32DiskDevice final : public SectorReads {
 public:
  // Opens the device and asks it for its sector size and its length.
  static IoCode Open(const char* name, std::unique_ptr<Win32DiskDevice>* device);
  ~Win32DiskDevice() override;
  Win32DiskDevice(const Win32DiskDevice&) = delete;
  Win32DiskDevice& operator=(const Win32DiskDevice&) = delete;

  FileHandle Handle() const { return reinterpret_cast<FileHandle>(handle_); }
  SectorAlignedReader& Reader() { return *reader_; }
  // Closes the handle; the object is only destroyed afterwards.
  IoCode Close();

  IoCode ReadSectors(std::uint64_t offset, std::span<std::uint8_t> into,
                     std::size_t* delivered) override;

 private:
  explicit Win32DiskDevice(HANDLE handle) : handle_(handle) {}

  HANDLE handle_;
  std::unique_ptr<SectorAlignedReader> reader_;
};
