#include "host/win32/win32_host_files.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "host/host_error_codes.h"
#include "host/this_platform_host_files.h"
#include "host/win32/win32_disk_device.h"

namespace {

HANDLE AsHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// INVALID_HANDLE_VALUE is -1, the value of kNoFile.
FileHandle AsFileHandle(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }

IoCode LastHostError() { return CodeForHostError(GetLastError()); }

bool DiskCannotHoldMore(DWORD hostError) {
  return hostError == ERROR_DISK_FULL || hostError == ERROR_HANDLE_DISK_FULL;
}

// A file name as the wide characters that the W calls take, converted from
// the narrow (ANSI code page) name the programs use. A name too long for the
// buffer is refused, as the host refuses a path too long.
class WideName {
 public:
  explicit WideName(const char* name) {
    converted_ = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, text_.data(),
                                     static_cast<int>(text_.size())) != 0;
  }
  bool Converted() const { return converted_; }
  const wchar_t* CStr() const { return text_.data(); }

 private:
  std::array<wchar_t, 4096> text_{};
  bool converted_ = false;
};

// Other programs may read, write or remove the files while they are open,
// as on POSIX, where nothing is locked.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens or creates a file; *existed tells whether the name was already in
// use, for the dispositions that may open an existing file.
IoCode OpenWith(const char* name, DWORD access, DWORD disposition, FileHandle* file,
                bool* existed = nullptr) {
  const WideName wide(name);
  if (!wide.Converted()) return io_code::kPathNotFound;
  HANDLE opened = CreateFileW(wide.CStr(), access, kShareAll, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return LastHostError();
  if (existed != nullptr) *existed = GetLastError() == ERROR_ALREADY_EXISTS;
  *file = AsFileHandle(opened);
  return io_code::kOk;
}

// The kind of an open file (FILE_TYPE_DISK, _PIPE, _CHAR).
IoCode KindOf(FileHandle file, DWORD* kind) {
  SetLastError(NO_ERROR);
  *kind = GetFileType(AsHandle(file));
  if (*kind == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return LastHostError();
  return io_code::kOk;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& one, FileHandle other) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(AsHandle(other), &info)) return false;
  return one.dwVolumeSerialNumber == info.dwVolumeSerialNumber &&
         one.nFileIndexHigh == info.nFileIndexHigh && one.nFileIndexLow == info.nFileIndexLow;
}

// Cuts a file opened without cutting to length 0, unless it has the
// read-only attribute or is the open file `keep` under another name (a hard
// or a symbolic link). The checks come after the open, on the file itself.
// Windows itself refuses to open a read-only file for writing, except to a
// host that lets an administrator write it anyway (wine run as root); the
// attribute still binds every user, as in DOS.
IoCode CheckMayBeCut(FileHandle opened, FileHandle keep, bool existed) {
  DWORD kind = FILE_TYPE_UNKNOWN;
  if (IoCode code = KindOf(opened, &kind)) return code;
  // A device (NUL, the console) has no length to cut.
  if (kind != FILE_TYPE_DISK) return io_code::kOk;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(AsHandle(opened), &info)) return LastHostError();
  if (existed && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return io_code::kAccessDenied;
  }
  if (keep != kNoFile && SameFile(info, keep)) return io_code::kAccessDenied;
  if (existed && (info.nFileSizeHigh != 0 || info.nFileSizeLow != 0) &&
      !SetEndOfFile(AsHandle(opened))) {
    return LastHostError();
  }
  return io_code::kOk;
}

}  // namespace

Win32HostFiles::Win32HostFiles() = default;

Win32HostFiles::~Win32HostFiles() = default;

Win32DiskDevice* Win32HostFiles::DeviceOf(FileHandle file) {
  const std::lock_guard<std::mutex> hold(devicesLock_);
  const auto found = devices_.find(file);
  return found == devices_.end() ? nullptr : found->second.get();
}

IoCode Win32HostFiles::OpenForReading(const char* name, FileHandle* file) {
  if (NamesADiskDevice(name)) {
    std::unique_ptr<Win32DiskDevice> device;
    if (IoCode code = Win32DiskDevice::Open(name, &device)) return code;
    *file = device->Handle();
    const std::lock_guard<std::mutex> hold(devicesLock_);
    devices_[*file] = std::move(device);
    return io_code::kOk;
  }
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory is refused with 5.
  return OpenWith(name, GENERIC_READ, OPEN_EXISTING, file);
}

IoCode Win32HostFiles::CreateTruncated(const char* name, FileHandle keep, FileHandle* file) {
  FileHandle opened = kNoFile;
  bool existed = false;
  if (IoCode code = OpenWith(name, GENERIC_WRITE, OPEN_ALWAYS, &opened, &existed)) return code;
  if (IoCode code = CheckMayBeCut(opened, keep, existed)) {
    CloseHandle(AsHandle(opened));
    return code;
  }
  *file = opened;
  return io_code::kOk;
}

IoCode Win32HostFiles::CreateNew(const char* name, FileHandle* file) {
  // Any entry under the name, a directory too, gives ERROR_FILE_EXISTS (80).
  return OpenWith(name, GENERIC_WRITE, CREATE_NEW, file);
}

IoCode Win32HostFiles::Read(FileHandle file, std::span<std::uint8_t> into, std::size_t* delivered) {
  *delivered = 0;
  if (Win32DiskDevice* device = DeviceOf(file)) return device->Reader().Read(into, delivered);
  const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(into.size(), MAXDWORD));
  DWORD got = 0;
  if (!ReadFile(AsHandle(file), into.data(), asked, &got, nullptr)) {
    // A pipe whose writer has closed it: the end of the data, not a failure.
    if (GetLastError() == ERROR_BROKEN_PIPE) return io_code::kOk;
    return LastHostError();
  }
  *delivered = got;
  return io_code::kOk;
}

IoCode Win32HostFiles::Write(FileHandle file, std::span<const std::uint8_t> from,
                             std::size_t* stored) {
  *stored = 0;
  while (*stored < from.size()) {
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(from.size() - *stored, MAXDWORD));
    DWORD put = 0;
    if (!WriteFile(AsHandle(file), from.data() + *stored, asked, &put, nullptr)) {
      if (DiskCannotHoldMore(GetLastError())) return io_code::kOk;
      return LastHostError();
    }
    if (put == 0) return io_code::kOk;
    *stored += put;
  }
  return io_code::kOk;
}

std::size_t Win32HostFiles::CopyBetween(FileHandle, FileHandle, std::size_t) { return 0; }

IoCode Win32HostFiles::Seek(FileHandle file, std::uint64_t position) {
  if (Win32DiskDevice* device = DeviceOf(file)) {
    device->Reader().Seek(position);
    return io_code::kOk;
  }
  // SetFilePointerEx does not refuse a pipe or a device; it only has no
  // meaning there.
  DWORD kind = FILE_TYPE_UNKNOWN;
  if (IoCode code = KindOf(file, &kind)) return code;
  if (kind != FILE_TYPE_DISK) return io_code::kSeekError;
  LARGE_INTEGER offset;
  offset.QuadPart = static_cast<LONGLONG>(position);
  if (!SetFilePointerEx(AsHandle(file), offset, nullptr, FILE_BEGIN)) return LastHostError();
  return io_code::kOk;
}

IoCode Win32HostFiles::QuerySize(FileHandle file, FileSize* size) {
  *size = FileSize{};
  if (Win32DiskDevice* device = DeviceOf(file)) {
    *size = FileSize{true, device->Reader().Size()};
    return io_code::kOk;
  }
  DWORD kind = FILE_TYPE_UNKNOWN;
  if (IoCode code = KindOf(file, &kind)) return code;
  // A pipe or a device has no size up front.
  if (kind != FILE_TYPE_DISK) return io_code::kOk;
  LARGE_INTEGER bytes;
  if (!GetFileSizeEx(AsHandle(file), &bytes)) return LastHostError();
  *size = FileSize{true, static_cast<std::uint64_t>(bytes.QuadPart)};
  return io_code::kOk;
}

IoCode Win32HostFiles::Close(FileHandle file) {
  std::unique_ptr<Win32DiskDevice> device;
  {
    const std::lock_guard<std::mutex> hold(devicesLock_);
    if (const auto found = devices_.find(file); found != devices_.end()) {
      device = std::move(found->second);
      devices_.erase(found);
    }
  }
  if (device) return device->Close();
  if (!CloseHandle(AsHandle(file))) return LastHostError();
  return io_code::kOk;
}

IoCode Win32HostFiles::Remove(const char* name) {
  const WideName wide(name);
  if (!wide.Converted()) return io_code::kPathNotFound;
  if (!DeleteFileW(wide.CStr())) return LastHostError();
  return io_code::kOk;
}

IoCode Win32HostFiles::QueryPath(const char* name, PathKind* kind) {
  const WideName wide(name);
  if (!wide.Converted()) return io_code::kPathNotFound;
  const DWORD attributes = GetFileAttributesW(wide.CStr());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      *kind = PathKind::Missing;
      return io_code::kOk;
    }
    return CodeForHostError(error);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    *kind = PathKind::File;
    return io_code::kOk;
  }
  std::wstring pattern = wide.CStr();
  pattern += L"\\*";
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
  *kind = PathKind::EmptyFolder;
  if (search == INVALID_HANDLE_VALUE) return io_code::kOk;
  do {
    const std::wstring_view entryName = entry.cFileName;
    if (entryName != L"." && entryName != L"..") {
      *kind = PathKind::FolderWithEntries;
      break;
    }
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return io_code::kOk;
}

IoCode Win32HostFiles::MakeFolder(const char* name) {
  const WideName wide(name);
  if (!wide.Converted()) return io_code::kPathNotFound;
  if (!CreateDirectoryW(wide.CStr(), nullptr)) {
    // ERROR_ALREADY_EXISTS (183) is the folder's form of 80.
    if (GetLastError() == ERROR_ALREADY_EXISTS) return io_code::kFileExists;
    return LastHostError();
  }
  return io_code::kOk;
}

IoCode Win32HostFiles::RenameNew(const char* from, const char* to) {
  const WideName wideFrom(from);
  const WideName wideTo(to);
  if (!wideFrom.Converted() || !wideTo.Converted()) return io_code::kPathNotFound;
  // Without MOVEFILE_REPLACE_EXISTING an existing name is refused.
  if (!MoveFileExW(wideFrom.CStr(), wideTo.CStr(), 0)) {
    if (GetLastError() == ERROR_ALREADY_EXISTS) return io_code::kFileExists;
    return LastHostError();
  }
  return io_code::kOk;
}

// A volume or a drive too is told as no block device: which volumes lie on
// which drive, and which volume holds a folder, is not asked of Windows yet,
// so the check that the output does not lie on the device being carved is
// made on POSIX only for now.
IoCode Win32HostFiles::QueryDevice(FileHandle, DeviceIdentity* identity) {
  *identity = DeviceIdentity{};
  return io_code::kOk;
}

IoCode Win32HostFiles::QueryFolderDevice(const char*, DeviceIdentity* identity) {
  *identity = DeviceIdentity{};
  return io_code::kOk;
}

IoCode Win32HostFiles::QueryFreeSpace(const char* name, std::uint64_t* bytes) {
  *bytes = 0;
  const WideName wide(name);
  if (!wide.Converted()) return io_code::kPathNotFound;
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(wide.CStr(), &available, nullptr, nullptr)) return LastHostError();
  *bytes = available.QuadPart;
  return io_code::kOk;
}

IoCode Win32HostFiles::ListFolder(const char* name, std::vector<std::string>* entries) {
  entries->clear();
  std::string pattern = name;
  pattern += "\\*";
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return LastHostError();
  do {
    const std::string_view entryName = entry.cFileName;
    if (entryName != "." && entryName != "..") entries->emplace_back(entryName);
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  return io_code::kOk;
}

IoCode Win32HostFiles::OpenCutTo(const char* name, std::uint64_t length, FileHandle* file) {
  FileHandle opened = kNoFile;
  if (IoCode code = OpenWith(name, GENERIC_WRITE, OPEN_EXISTING, &opened)) return code;
  LARGE_INTEGER offset;
  offset.QuadPart = static_cast<LONGLONG>(length);
  if (!SetFilePointerEx(AsHandle(opened), offset, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(AsHandle(opened))) {
    const IoCode code = LastHostError();
    CloseHandle(AsHandle(opened));
    return code;
  }
  *file = opened;
  return io_code::kOk;
}

HostFiles& ThisPlatformHostFiles() {
  static Win32HostFiles host;
  return host;
}
