#include "host/win32/win32_host_files.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "host/host_error_codes.h"
#include "host/this_platform_host_files.h"
#include "host/volume_overlap.h"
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

// A bare drive letter is read as its volume: a folder (the drive's current
// or root folder) could not be opened for reading anyway.
IoCode Win32HostFiles::OpenForReading(const char* name, FileHandle* file) {
  const std::string volume = VolumeOfDrive(name);
  const char* deviceName = volume.empty() ? name : volume.c_str();
  if (NamesADiskDevice(deviceName)) {
    std::unique_ptr<Win32DiskDevice> device;
    if (IoCode code = Win32DiskDevice::Open(deviceName, &device)) return code;
    *file = device->Handle();
    const std::lock_guard<std::mutex> hold(devicesLock_);
    devices_[*file] = std::move(device);
    deviceNames_[*file] = deviceName;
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

// Windows fails a write past what FAT32 holds with ERROR_FILE_TOO_LARGE,
// which is an error of its own here, not a short write: a short write is a
// full disk.
ShortWriteCause Win32HostFiles::LastShortWriteCause() { return ShortWriteCause::DiskFull; }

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

// A tape drive (\\.\TAPE0) opens as FILE_TYPE_DISK; FILE_TYPE_CHAR is
// NUL, a console or a serial port.
IoCode Win32HostFiles::QueryKind(FileHandle file, FileKind* kind) {
  *kind = FileKind::File;
  if (DeviceOf(file) != nullptr) {
    *kind = FileKind::BlockDevice;
    return io_code::kOk;
  }
  DWORD type = FILE_TYPE_UNKNOWN;
  if (IoCode code = KindOf(file, &type)) return code;
  if (type == FILE_TYPE_PIPE) *kind = FileKind::Pipe;
  if (type == FILE_TYPE_CHAR) *kind = FileKind::CharacterDevice;
  return io_code::kOk;
}

IoCode Win32HostFiles::Close(FileHandle file) {
  std::unique_ptr<Win32DiskDevice> device;
  {
    const std::lock_guard<std::mutex> hold(devicesLock_);
    folders_.erase(file);
    deviceNames_.erase(file);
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
  // A bare drive letter names its volume, as OpenForReading reads it: a
  // device, not the drive's folder.
  if (!VolumeOfDrive(name).empty()) {
    *kind = PathKind::File;
    return io_code::kOk;
  }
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

namespace {

// Makes a folder by its whole name; a name already in use gives 80.
IoCode MakeFolderNamed(const char* name) {
  const WideName wide(name);
  if (!wide.Converted()) return io_code::kPathNotFound;
  if (!CreateDirectoryW(wide.CStr(), nullptr)) {
    // ERROR_ALREADY_EXISTS (183) is the folder's form of 80.
    if (GetLastError() == ERROR_ALREADY_EXISTS) return io_code::kFileExists;
    return LastHostError();
  }
  return io_code::kOk;
}

// Renames a file by whole names; a name in use gives 80 and nothing
// changes.
IoCode RenameRefusingExisting(const char* from, const char* to) {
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

}  // namespace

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

// Windows has no calls relative to an open folder that a program may rely
// on (NtCreateFile's RootDirectory is not documented for this use). The
// closest sound equivalent: DIR, and each subfolder on the way to a name,
// is held open without FILE_SHARE_DELETE while it is used, which keeps it
// from being renamed, removed or replaced by a link; a folder reached
// through a reparse point (a symbolic link or a junction) is refused; and
// the last name is opened with FILE_FLAG_OPEN_REPARSE_POINT, so that a link
// there is never followed.
namespace {

constexpr DWORD kShareButDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Opens a folder to hold: a real folder, not reached through a reparse
// point (3 otherwise).
IoCode HoldFolder(const std::string& name, HANDLE* held) {
  const WideName wide(name.c_str());
  if (!wide.Converted()) return io_code::kPathNotFound;
  HANDLE opened = CreateFileW(wide.CStr(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                              kShareButDelete, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return LastHostError();
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(opened, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(opened);
    return io_code::kPathNotFound;
  }
  *held = opened;
  return io_code::kOk;
}

}  // namespace

// A name relative to an open folder as a whole name, with each subfolder on
// the way held for as long as this lives.
class Win32HostFiles::HeldName {
 public:
  HeldName(Win32HostFiles& host, FileHandle in, const char* name) {
    const std::string_view relative = name;
    if (in == kNoFile) {
      whole_ = relative;
      return;
    }
    whole_ = host.FolderName(in);
    if (whole_.empty()) {
      failure_ = io_code::kInvalidHandle;
      return;
    }
    std::size_t from = 0;
    for (std::size_t slash; (slash = relative.find('/', from)) != std::string_view::npos;
         from = slash + 1) {
      whole_ += "\\";
      whole_ += relative.substr(from, slash - from);
      HANDLE folder = INVALID_HANDLE_VALUE;
      if ((failure_ = HoldFolder(whole_, &folder)) != io_code::kOk) return;
      held_.push_back(folder);
    }
    whole_ += "\\";
    whole_ += relative.substr(from);
  }
  ~HeldName() {
    for (HANDLE folder : held_) CloseHandle(folder);
  }
  HeldName(const HeldName&) = delete;
  HeldName& operator=(const HeldName&) = delete;

  IoCode Failure() const { return failure_; }
  const std::string& Whole() const { return whole_; }
  const char* CStr() const { return whole_.c_str(); }

 private:
  std::string whole_;
  std::vector<HANDLE> held_;
  IoCode failure_ = io_code::kOk;
};

std::string Win32HostFiles::FolderName(FileHandle folder) {
  const std::lock_guard<std::mutex> hold(devicesLock_);
  const auto found = folders_.find(folder);
  return found == folders_.end() ? std::string() : found->second;
}

IoCode Win32HostFiles::OpenFolderIn(FileHandle in, const char* name, FileHandle* folder) {
  const HeldName at(*this, in, name);
  if (at.Failure()) return at.Failure();
  HANDLE held = INVALID_HANDLE_VALUE;
  if (IoCode code = HoldFolder(at.Whole(), &held)) return code;
  *folder = AsFileHandle(held);
  const std::lock_guard<std::mutex> hold(devicesLock_);
  folders_[*folder] = at.Whole();
  return io_code::kOk;
}

// Who else may write to a folder is a matter of its access list, which
// markcard does not read: a folder is taken as the caller's own. A folder
// made by markcard inherits the access list of the folder it is made in.
IoCode Win32HostFiles::QueryFolderAccess(FileHandle, FolderAccess* access) {
  *access = FolderAccess{true, false};
  return io_code::kOk;
}

IoCode Win32HostFiles::MakeFolderIn(FileHandle in, const char* name) {
  const HeldName at(*this, in, name);
  if (at.Failure()) return at.Failure();
  return MakeFolderNamed(at.CStr());
}

IoCode Win32HostFiles::QueryEntryIn(FileHandle in, const char* name, EntryKind* kind) {
  *kind = EntryKind::Missing;
  const HeldName at(*this, in, name);
  if (at.Failure()) return at.Failure();
  const WideName wide(at.CStr());
  if (!wide.Converted()) return io_code::kPathNotFound;
  const DWORD attributes = GetFileAttributesW(wide.CStr());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return io_code::kOk;
    return CodeForHostError(error);
  }
  *kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? EntryKind::Other
          : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? EntryKind::Folder
                                                           : EntryKind::File;
  return io_code::kOk;
}

IoCode Win32HostFiles::ListFolderIn(FileHandle in, const char* name,
                                    std::vector<std::string>* entries) {
  entries->clear();
  const HeldName at(*this, in, name);
  if (at.Failure()) return at.Failure();
  HANDLE folder = INVALID_HANDLE_VALUE;
  if (IoCode code = HoldFolder(at.Whole(), &folder)) return code;
  const IoCode code = ListFolder(at.CStr(), entries);
  CloseHandle(folder);
  return code;
}

IoCode Win32HostFiles::CreateNewIn(FileHandle in, const char* name, FileHandle* file) {
  const HeldName at(*this, in, name);
  if (at.Failure()) return at.Failure();
  const WideName wide(at.CStr());
  if (!wide.Converted()) return io_code::kPathNotFound;
  // CREATE_NEW refuses any entry under the name, a link included.
  HANDLE opened =
      CreateFileW(wide.CStr(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return LastHostError();
  *file = AsFileHandle(opened);
  return io_code::kOk;
}

IoCode Win32HostFiles::RemoveIn(FileHandle in, const char* name) {
  const HeldName at(*this, in, name);
  if (at.Failure()) return at.Failure();
  // DeleteFileW removes a symbolic link itself, never what it leads to.
  return Remove(at.CStr());
}

IoCode Win32HostFiles::RenameIn(FileHandle in, const char* from, const char* to, bool replace) {
  const HeldName source(*this, in, from);
  const HeldName target(*this, in, to);
  if (source.Failure()) return source.Failure();
  if (target.Failure()) return target.Failure();
  if (!replace) return RenameRefusingExisting(source.CStr(), target.CStr());
  const WideName wideFrom(source.CStr());
  const WideName wideTo(target.CStr());
  if (!wideFrom.Converted() || !wideTo.Converted()) return io_code::kPathNotFound;
  if (!MoveFileExW(wideFrom.CStr(), wideTo.CStr(), MOVEFILE_REPLACE_EXISTING)) {
    return LastHostError();
  }
  return io_code::kOk;
}

IoCode Win32HostFiles::OpenOwnFileIn(FileHandle in, const char* name, FileHandle* file) {
  const HeldName at(*this, in, name);
  if (at.Failure()) return at.Failure();
  const WideName wide(at.CStr());
  if (!wide.Converted()) return io_code::kPathNotFound;
  HANDLE opened = CreateFileW(wide.CStr(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return LastHostError();
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(opened) != FILE_TYPE_DISK || !GetFileInformationByHandle(opened, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    CloseHandle(opened);
    return io_code::kAccessDenied;
  }
  *file = AsFileHandle(opened);
  return io_code::kOk;
}

IoCode Win32HostFiles::SetModifiedTimeIn(FileHandle in, const char* name, std::int64_t seconds) {
  const HeldName at(*this, in, name);
  if (at.Failure()) return at.Failure();
  const WideName wide(at.CStr());
  if (!wide.Converted()) return io_code::kPathNotFound;
  HANDLE opened = CreateFileW(wide.CStr(), FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return LastHostError();
  // FILETIME counts hundreds of nanoseconds from 1601; a time before that
  // is held there, and one past the year 30000 there.
  constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
  constexpr std::int64_t kLatestSeconds = 900000000000;
  const std::int64_t since1601 =
      std::clamp<std::int64_t>(seconds, -kSecondsFrom1601To1970, kLatestSeconds) +
      kSecondsFrom1601To1970;
  ULARGE_INTEGER ticks;
  ticks.QuadPart = static_cast<ULONGLONG>(since1601) * 10000000ULL;
  FILETIME modified;
  modified.dwLowDateTime = ticks.LowPart;
  modified.dwHighDateTime = ticks.HighPart;
  const bool set = SetFileTime(opened, nullptr, nullptr, &modified) != 0;
  const IoCode code = set ? io_code::kOk : LastHostError();
  CloseHandle(opened);
  return code;
}

IoCode Win32HostFiles::CutTo(FileHandle file, std::uint64_t length) {
  LARGE_INTEGER offset;
  offset.QuadPart = static_cast<LONGLONG>(length);
  if (!SetFilePointerEx(AsHandle(file), offset, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(AsHandle(file))) {
    return LastHostError();
  }
  return io_code::kOk;
}

namespace {

std::string NarrowName(const wchar_t* wide) {
  char narrow[MAX_PATH * 2] = {};
  if (WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof narrow, nullptr, nullptr) == 0) {
    return {};
  }
  return narrow;
}

// The volume that holds a folder, and the drives it lies on.
IoCode VolumeOfFolder(const std::string& folder, FolderVolume* volume) {
  const WideName wide(folder.c_str());
  if (!wide.Converted()) return io_code::kPathNotFound;
  wchar_t mountPoint[MAX_PATH];
  wchar_t volumeName[MAX_PATH];
  if (!GetVolumePathNameW(wide.CStr(), mountPoint, MAX_PATH) ||
      !GetVolumeNameForVolumeMountPointW(mountPoint, volumeName, MAX_PATH)) {
    return LastHostError();
  }
  volume->volumeName = NarrowName(volumeName);
  // The volume itself is opened without its trailing backslash, and with
  // no access asked: only its extents are read.
  std::wstring device = volumeName;
  if (!device.empty() && device.back() == L'\\') device.pop_back();
  HANDLE opened = CreateFileW(device.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return io_code::kOk;
  union {
    VOLUME_DISK_EXTENTS extents;
    std::uint8_t room[sizeof(VOLUME_DISK_EXTENTS) + 31 * sizeof(DISK_EXTENT)];
  } answer{};
  DWORD returned = 0;
  if (DeviceIoControl(opened, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &answer,
                      sizeof answer, &returned, nullptr)) {
    for (DWORD at = 0; at < answer.extents.NumberOfDiskExtents && at < 32; ++at) {
      volume->diskNumbers.push_back(answer.extents.Extents[at].DiskNumber);
    }
  }
  CloseHandle(opened);
  return io_code::kOk;
}

// The volume name of a drive letter's device name, \\.\E:; empty for any
// other.
std::string VolumeOfDriveLetter(const std::string& sourceName) {
  if (sourceName.size() != 6 || sourceName[5] != ':') return {};
  const wchar_t mountPoint[] = {static_cast<wchar_t>(sourceName[4]), L':', L'\\', L'\0'};
  wchar_t volumeName[MAX_PATH];
  if (!GetVolumeNameForVolumeMountPointW(mountPoint, volumeName, MAX_PATH)) return {};
  return NarrowName(volumeName);
}

}  // namespace

// A source that is a file is never reached: a file attached as a virtual
// disk is not followed.
IoCode Win32HostFiles::QueryWritesReach(FileHandle in, const char* name, FileHandle source,
                                        bool* reaches) {
  *reaches = false;
  std::string sourceName;
  {
    const std::lock_guard<std::mutex> hold(devicesLock_);
    const auto found = deviceNames_.find(source);
    if (found == deviceNames_.end()) return io_code::kOk;
    sourceName = found->second;
  }
  std::string folder;
  if (in != kNoFile && std::string_view(name) == ".") {
    folder = FolderName(in);
  } else {
    const HeldName at(*this, in, name);
    if (at.Failure()) return at.Failure();
    folder = at.Whole();
  }
  FolderVolume volume;
  if (IoCode code = VolumeOfFolder(folder, &volume)) return code;
  *reaches = SourceHoldsVolume(sourceName, VolumeOfDriveLetter(sourceName), volume);
  return io_code::kOk;
}

HostFiles& ThisPlatformHostFiles() {
  static Win32HostFiles host;
  return host;
}
