#include "host/win32/win32_disk_device.h"

#include <winioctl.h>

#include <string>
#include <string_view>

#include "host/host_error_codes.h"

namespace {

IoCode LastHostError() { return CodeForHostError(GetLastError()); }

// The bytes of one sector, as the disk itself tells them. The geometry ends
// in a part of varying length (the partition and detection data), which
// the buffer leaves room for.
IoCode AskSectorSize(HANDLE device, std::uint32_t* sectorSize) {
  union {
    DISK_GEOMETRY_EX geometry;
    std::uint8_t room[512];
  } answer;
  DWORD returned = 0;
  if (!DeviceIoControl(device, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &answer, sizeof answer,
                       &returned, nullptr)) {
    return LastHostError();
  }
  *sectorSize = answer.geometry.Geometry.BytesPerSector;
  return io_code::kOk;
}

// A volume's or a drive's length in bytes, always whole sectors; the file
// size calls give nothing for a device.
IoCode AskLength(HANDLE device, std::uint64_t* bytes) {
  GET_LENGTH_INFORMATION length;
  DWORD returned = 0;
  if (!DeviceIoControl(device, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length,
                       &returned, nullptr)) {
    return LastHostError();
  }
  *bytes = static_cast<std::uint64_t>(length.Length.QuadPart);
  return io_code::kOk;
}

}  // namespace

bool NamesADiskDevice(const char* name) {
  const std::string_view text = name;
  if (!text.starts_with("\\\\.\\") && !text.starts_with("\\\\?\\")) return false;
  const std::string_view rest = text.substr(4);
  return !rest.empty() && rest.find_first_of("\\/") == std::string_view::npos;
}

std::string VolumeOfDrive(std::string_view name) {
  if (name.size() < 2 || name.size() > 3 || name[1] != ':') return {};
  char letter = name[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return {};
  if (name.size() == 3 && name[2] != '\\' && name[2] != '/') return {};
  return std::string("\\\\.\\") + letter + ':';
}

IoCode Win32DiskDevice::Open(const char* name, std::unique_ptr<Win32DiskDevice>* device) {
  const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
  if (length == 0) return io_code::kPathNotFound;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, wide.data(), length);
  // A mounted volume stays in use by its file system, which writes to it:
  // the open must share writing as well as reading, or it is refused.
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastHostError();
  std::unique_ptr<Win32DiskDevice> opened(new Win32DiskDevice(handle));
  std::uint32_t sectorSize = 0;
  std::uint64_t bytes = 0;
  if (IoCode code = AskSectorSize(handle, &sectorSize)) return code;
  if (IoCode code = AskLength(handle, &bytes)) return code;
  if (!SectorAlignedReader::TakesSectorSize(sectorSize)) return io_code::kGeneralFailure;
  opened->reader_ = std::make_unique<SectorAlignedReader>(*opened, sectorSize, bytes);
  *device = std::move(opened);
  return io_code::kOk;
}

Win32DiskDevice::~Win32DiskDevice() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

IoCode Win32DiskDevice::Close() {
  const HANDLE closing = handle_;
  handle_ = INVALID_HANDLE_VALUE;
  if (!CloseHandle(closing)) return LastHostError();
  return io_code::kOk;
}

IoCode Win32DiskDevice::ReadSectors(std::uint64_t offset, std::span<std::uint8_t> into,
                                    std::size_t* delivered) {
  *delivered = 0;
  // The offset in the call itself: a positioned read, with no separate
  // seek. The handle is not opened for overlapped use, so the call still
  // waits for the bytes.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (!ReadFile(handle_, into.data(), static_cast<DWORD>(into.size()), &got, &at)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return io_code::kOk;
    return LastHostError();
  }
  *delivered = got;
  return io_code::kOk;
}
