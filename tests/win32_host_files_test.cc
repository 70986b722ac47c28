// The Win32 host file layer on real files, with real failures of the host.
// The failures Windows cannot be made to show here (a full disk, a failing
// device, too many open files) are left to the in-memory host's tests.
#include "host/win32/win32_host_files.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <filesystem>

#include "host/host_error_codes.h"
#include "host/win32/win32_disk_device.h"
#include "tests/win32_program_runner.h"

namespace {

TEST(Win32HostErrorCodes, TheTable) {
  const struct {
    DWORD hostError;
    IoCode code;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, 2},
      {ERROR_PATH_NOT_FOUND, 3},
      {ERROR_TOO_MANY_OPEN_FILES, 4},
      {ERROR_ACCESS_DENIED, 5},
      {ERROR_INVALID_HANDLE, 6},
      {ERROR_NOT_ENOUGH_MEMORY, 8},
      {ERROR_SHARING_VIOLATION, 32},
      {ERROR_LOCK_VIOLATION, 33},
      {ERROR_FILE_EXISTS, 80},
      {ERROR_INVALID_PARAMETER, 87},
      {ERROR_WRITE_PROTECT, 150},
      {ERROR_BAD_UNIT, 151},
      {ERROR_NOT_READY, 152},
      {ERROR_CRC, 154},
      {ERROR_SEEK, 156},
      {ERROR_SECTOR_NOT_FOUND, 158},
      {ERROR_WRITE_FAULT, 160},
      {ERROR_READ_FAULT, 161},
      {ERROR_GEN_FAILURE, 162},
      {ERROR_HANDLE_DISK_FULL, 101},
      {ERROR_DISK_FULL, 101},
      {ERROR_ALREADY_EXISTS, 80},
      {ERROR_INVALID_NAME, 3},
      {ERROR_BAD_PATHNAME, 3},
      {ERROR_FILENAME_EXCED_RANGE, 3},
      {ERROR_DIRECTORY, 3},
      {ERROR_NEGATIVE_SEEK, 156},
      {ERROR_SEEK_ON_DEVICE, 156},
      {ERROR_IO_DEVICE, 162},
      // Numbers from 100 up that would read as the list's codes or as
      // device errors, and others, are access denied.
      {101, 5},
      {106, 5},
      {150, 5},
      {156, 5},
      {ERROR_PRIVILEGE_NOT_HELD, 5},
      {ERROR_SUCCESS, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CodeForHostError(c.hostError), c.code) << c.hostError;
  }
}

class Win32HostFilesTest : public ::testing::Test {
 protected:
  std::string In(const std::string& name) const { return (folder_ / name).string(); }

  ScratchFolder folder_;
  Win32HostFiles host_;
};

TEST_F(Win32HostFilesTest, OpenFailuresAndTheirCodes) {
  folder_.Write("file", "x");
  std::filesystem::create_directory(folder_ / "folder");
  const struct {
    std::string name;
    IoCode code;
  } cases[] = {
      {In("missing"), io_code::kFileNotFound},
      {In("nofolder\\missing"), io_code::kPathNotFound},
      {In(std::string(5000, 'n')), io_code::kPathNotFound},
      {In("folder"), io_code::kAccessDenied},
  };
  for (const auto& c : cases) {
    FileHandle file = kNoFile;
    EXPECT_EQ(host_.OpenForReading(c.name.c_str(), &file), c.code) << c.name.substr(0, 80);
    EXPECT_EQ(host_.CreateTruncated(c.name.c_str(), kNoFile, &file),
              c.code == io_code::kFileNotFound ? io_code::kOk : c.code)
        << c.name.substr(0, 80);
    if (c.code == io_code::kFileNotFound) host_.Close(file);
  }
}

TEST_F(Win32HostFilesTest, CreateNewRefusesEveryNameInUse) {
  folder_.Write("taken", "keep me");
  std::filesystem::create_directory(folder_ / "folder");
  for (const char* name : {"taken", "folder"}) {
    FileHandle file = kNoFile;
    EXPECT_EQ(host_.CreateNew(In(name).c_str(), &file), io_code::kFileExists) << name;
  }
  EXPECT_EQ(folder_.Read("taken"), "keep me");
}

// A read-only list, or one that is the open source under another name, is
// refused before a byte of it is cut.
TEST_F(Win32HostFilesTest, CreateTruncatedKeepsWhatMayNotBeCut) {
  folder_.Write("read-only", "old list");
  ASSERT_TRUE(
      SetFileAttributesW((folder_ / "read-only").wstring().c_str(), FILE_ATTRIBUTE_READONLY));
  folder_.Write("source", "the source");
  ASSERT_TRUE(CreateHardLinkW((folder_ / "hard link").wstring().c_str(),
                              (folder_ / "source").wstring().c_str(), nullptr));
  FileHandle source = kNoFile;
  ASSERT_EQ(host_.OpenForReading(In("source").c_str(), &source), io_code::kOk);

  FileHandle file = kNoFile;
  EXPECT_EQ(host_.CreateTruncated(In("read-only").c_str(), kNoFile, &file), io_code::kAccessDenied);
  EXPECT_EQ(host_.CreateTruncated(In("hard link").c_str(), source, &file), io_code::kAccessDenied);
  EXPECT_EQ(host_.CreateTruncated(In("source").c_str(), source, &file), io_code::kAccessDenied);
  // Wine answers TRUE and makes no link: only a link that leads to the
  // source is tried.
  if (CreateSymbolicLinkW((folder_ / "symbolic link").wstring().c_str(),
                          (folder_ / "source").wstring().c_str(),
                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
      folder_.Read("symbolic link") == "the source") {
    EXPECT_EQ(host_.CreateTruncated(In("symbolic link").c_str(), source, &file),
              io_code::kAccessDenied);
  }
  EXPECT_EQ(folder_.Read("read-only"), "old list");
  EXPECT_EQ(folder_.Read("source"), "the source");

  // Any other existing file is cut to length 0.
  folder_.Write("other", "to be cut");
  ASSERT_EQ(host_.CreateTruncated(In("other").c_str(), source, &file), io_code::kOk);
  host_.Close(file);
  host_.Close(source);
  EXPECT_EQ(folder_.Read("other"), "");
  SetFileAttributesW((folder_ / "read-only").wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Binary and 64-bit: a 1A byte is a byte like any other, CR LF stays CR LF,
// and a size past 4 GiB is told in full.
TEST_F(Win32HostFilesTest, EveryByteAndEverySize) {
  const std::string bytes("ab\x1a\r\ncd\r\n\x1a\0z", 11);
  FileHandle file = kNoFile;
  ASSERT_EQ(host_.CreateNew(In("bytes").c_str(), &file), io_code::kOk);
  std::size_t stored = 0;
  EXPECT_EQ(host_.Write(
                file, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                &stored),
            io_code::kOk);
  EXPECT_EQ(stored, bytes.size());
  EXPECT_EQ(host_.Close(file), io_code::kOk);
  EXPECT_EQ(folder_.Read("bytes"), bytes);

  ASSERT_EQ(host_.OpenForReading(In("bytes").c_str(), &file), io_code::kOk);
  std::uint8_t into[64];
  std::size_t delivered = 0;
  EXPECT_EQ(host_.Read(file, into, &delivered), io_code::kOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(into), delivered), bytes);
  EXPECT_EQ(host_.Seek(file, 9), io_code::kOk);
  EXPECT_EQ(host_.Read(file, into, &delivered), io_code::kOk);
  EXPECT_EQ(delivered, 2u);
  EXPECT_EQ(host_.Seek(file, 0xFFFFFFFBu), io_code::kOk);
  EXPECT_EQ(host_.Read(file, into, &delivered), io_code::kOk);
  EXPECT_EQ(delivered, 0u);
  host_.Close(file);

  // 4.5 GiB, sparse where the file system can.
  const std::uint64_t large = 4608ull << 20;
  HANDLE made = CreateFileW((folder_ / "large").wstring().c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  DWORD ignored = 0;
  DeviceIoControl(made, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(large);
  ASSERT_TRUE(SetFilePointerEx(made, end, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(made));
  CloseHandle(made);
  ASSERT_EQ(host_.OpenForReading(In("large").c_str(), &file), io_code::kOk);
  FileSize size;
  EXPECT_EQ(host_.QuerySize(file, &size), io_code::kOk);
  EXPECT_TRUE(size.known);
  EXPECT_EQ(size.bytes, large);
  host_.Close(file);
}

// Only a name of a whole volume or drive is read sector by sector; a file
// named in the device namespace, on a volume or by a long path, is a file.
TEST(Win32DiskDeviceNames, AreTheWholeDevicesOnly) {
  const struct {
    const char* name;
    bool device;
  } cases[] = {
      {"\\\\.\\E:", true},
      {"\\\\.\\PhysicalDrive1", true},
      {"\\\\?\\Volume{6f1c2a34-0000-0000-0000-100000000000}", true},
      {"\\\\.\\E:\\card.img", false},
      {"\\\\?\\C:\\carve\\card.img", false},
      {"\\\\.\\", false},
      {"\\\\server\\share", false},
      {"E:", false},
      {"C:\\card.img", false},
      {"card.img", false},
  };
  for (const auto& c : cases) EXPECT_EQ(NamesADiskDevice(c.name), c.device) << c.name;
}

// A bare drive letter, as a user types the card in a reader, is the
// volume of that drive; a file or a folder on the drive is not.
TEST(Win32DriveVolumes, TheBareDriveLetterOnly) {
  const struct {
    const char* name;
    const char* volume;
  } cases[] = {
      {"E:", "\\\\.\\E:"},
      {"E:\\", "\\\\.\\E:"},
      {"E:/", "\\\\.\\E:"},
      {"e:", "\\\\.\\E:"},
      {"z:\\", "\\\\.\\Z:"},
      {"E:card.img", ""},
      {"E:\\DCIM", ""},
      {"E:\\\\", ""},
      {"E", ""},
      {":", ""},
      {"1:", ""},
      {"\\\\.\\E:", ""},
      {"EE:", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(VolumeOfDrive(c.name), c.volume) << c.name;
}

// A drive letter opens its volume, so that it fails as the volume does
// (under wine a device not found, 2, where the letter opened as a path is
// a path not found, 3).
TEST_F(Win32HostFilesTest, ADriveLetterOfNoDriveFailsAsItsVolume) {
  const std::string letter = UnusedDriveLetter();
  if (letter.empty()) GTEST_SKIP() << "every drive letter is in use";
  FileHandle file = kNoFile;
  const std::string volume = "\\\\.\\" + letter + ":";
  const IoCode volumeCode = host_.OpenForReading(volume.c_str(), &file);
  ASSERT_NE(volumeCode, io_code::kOk) << volume;
  for (const std::string& name : {letter + ":", letter + ":\\", letter + ":/"}) {
    EXPECT_EQ(host_.OpenForReading(name.c_str(), &file), volumeCode) << name;
  }
}

// The drive that holds the tests' folder, by its letter: read as the volume
// it is, a device of whole sectors, never as the folder; or refused as the
// volume is (wine sizes no volume, and Windows opens one only to an
// administrator).
TEST_F(Win32HostFilesTest, ADriveLetterIsReadAsItsVolume) {
  const std::string drive = std::filesystem::absolute(folder_.Path()).string().substr(0, 2);
  ASSERT_EQ(drive[1], ':') << drive;
  FileHandle file = kNoFile;
  const IoCode volumeCode = host_.OpenForReading(("\\\\.\\" + drive).c_str(), &file);
  if (volumeCode == io_code::kOk) host_.Close(file);
  for (const std::string& name : {drive, drive + "\\"}) {
    SCOPED_TRACE(name);
    const IoCode code = host_.OpenForReading(name.c_str(), &file);
    EXPECT_EQ(code, volumeCode);
    if (code != io_code::kOk) continue;
    FileKind kind = FileKind::File;
    EXPECT_EQ(host_.QueryKind(file, &kind), io_code::kOk);
    EXPECT_EQ(kind, FileKind::BlockDevice);
    FileSize size;
    EXPECT_EQ(host_.QuerySize(file, &size), io_code::kOk);
    EXPECT_TRUE(size.known);
    EXPECT_EQ(size.bytes % 512, 0u);
    EXPECT_EQ(host_.Close(file), io_code::kOk);
  }
}

// The long form of a file's path (\\?\C:\...) opens the file itself, with
// its size, and is read as a file.
TEST_F(Win32HostFilesTest, ALongPathNameIsAFileNotADevice) {
  folder_.Write("image", "ab\xff\xd8\xff\xe0yz");
  const std::string longName = "\\\\?\\" + std::filesystem::absolute(folder_ / "image").string();
  FileHandle file = kNoFile;
  ASSERT_EQ(host_.OpenForReading(longName.c_str(), &file), io_code::kOk) << longName;
  FileSize size;
  EXPECT_EQ(host_.QuerySize(file, &size), io_code::kOk);
  EXPECT_EQ(size.bytes, 8u);
  EXPECT_EQ(host_.Seek(file, 3), io_code::kOk);
  std::uint8_t into[16];
  std::size_t delivered = 0;
  EXPECT_EQ(host_.Read(file, into, &delivered), io_code::kOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(into), delivered), "\xd8\xff\xe0yz");
  EXPECT_EQ(host_.Close(file), io_code::kOk);
}

// A pipe as the source: no size up front, no position, and the end of the
// data when its writer closes it.
TEST_F(Win32HostFilesTest, APipeHasNoSizeAndEndsWhenItsWriterCloses) {
  const std::string name = "\\\\.\\pipe\\carve-test-" + std::to_string(GetCurrentProcessId());
  HANDLE writer = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 4096,
                                   4096, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  FileHandle file = kNoFile;
  ASSERT_EQ(host_.OpenForReading(name.c_str(), &file), io_code::kOk);
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(writer, "abc", 3, &put, nullptr));

  FileSize size{true, 7};
  EXPECT_EQ(host_.QuerySize(file, &size), io_code::kOk);
  EXPECT_FALSE(size.known);
  EXPECT_EQ(host_.Seek(file, 0), io_code::kSeekError);
  std::uint8_t into[16];
  std::size_t delivered = 0;
  EXPECT_EQ(host_.Read(file, into, &delivered), io_code::kOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(into), delivered), "abc");
  CloseHandle(writer);
  delivered = 99;
  EXPECT_EQ(host_.Read(file, into, &delivered), io_code::kOk);
  EXPECT_EQ(delivered, 0u);
  EXPECT_EQ(host_.Close(file), io_code::kOk);
}

TEST_F(Win32HostFilesTest, CloseRemoveAndTheirFailures) {
  folder_.Write("file", "x");
  EXPECT_EQ(host_.Remove(In("file").c_str()), io_code::kOk);
  EXPECT_EQ(host_.Remove(In("file").c_str()), io_code::kFileNotFound);
  EXPECT_EQ(host_.Remove(In("nofolder\\file").c_str()), io_code::kPathNotFound);
  // A value no open handle ever has: handles are multiples of 4.
  EXPECT_EQ(host_.Close(0x7FFFFFF1), io_code::kInvalidHandle);
  EXPECT_EQ(host_.CopyBetween(kNoFile, kNoFile, 100), 0u);
}

}  // namespace
