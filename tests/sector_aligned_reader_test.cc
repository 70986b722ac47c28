// The reads of a Windows volume or drive, on the in-memory host: a device
// there refuses every read that is not whole sectors at a sector offset
// into sector-aligned memory, and the reader must still deliver, for any
// position and size, the bytes a plain file gives.
#include "host/sector_aligned_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "card/card_run.h"
#include "card/source_reader.h"
#include "host/raw_media_source.h"
#include "tests/card_double.h"
#include "tests/fake_host_files.h"
#include "tests/test_bytes.h"

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
// What Windows gives for a misaligned read of a device:
// ERROR_INVALID_PARAMETER, which passes through the code table as it is.
constexpr IoCode kInvalidParameter = 87;

// A file of the double read as a device: each read is checked for its
// alignment, and one that is not aligned is refused and noted. It reads
// the double's own file, past any call the double's users override.
class AlignedOnlyDevice final : public SectorReads {
 public:
  AlignedOnlyDevice(FakeHostFiles& host, FileHandle file, std::uint32_t sectorSize)
      : host_(host), file_(file), sectorSize_(sectorSize) {}

  IoCode ReadSectors(std::uint64_t offset, std::span<std::uint8_t> into,
                     std::size_t* delivered) override {
    *delivered = 0;
    const auto address = reinterpret_cast<std::uintptr_t>(into.data());
    if (offset % sectorSize_ != 0 || into.size() % sectorSize_ != 0 || into.empty() ||
        address % sectorSize_ != 0) {
      refused.push_back("offset " + std::to_string(offset) + ", " + std::to_string(into.size()) +
                        " bytes, buffer at " + std::to_string(address % sectorSize_) +
                        " past a sector edge");
      return kInvalidParameter;
    }
    largestRead = std::max(largestRead, into.size());
    if (IoCode code = host_.FakeHostFiles::Seek(file_, offset)) return code;
    return host_.FakeHostFiles::Read(file_, into, delivered);
  }

  std::vector<std::string> refused;
  std::size_t largestRead = 0;

 private:
  FakeHostFiles& host_;
  FileHandle file_;
  std::uint64_t sectorSize_;
};

// The double, with its files, where one of them, `device`, is opened as the
// Windows layer opens a volume: its reads and seeks go through a
// SectorAlignedReader on an AlignedOnlyDevice. Every other call is the
// double's own.
class DeviceHost final : public FakeHostFiles {
 public:
  DeviceHost(const FakeHostFiles& contents, std::string device, std::uint32_t sectorSize)
      : FakeHostFiles(contents), deviceName_(std::move(device)), sectorSize_(sectorSize) {}

  const AlignedOnlyDevice& Device() const { return *device_; }

  IoCode OpenForReading(const char* name, FileHandle* file) override {
    if (IoCode code = FakeHostFiles::OpenForReading(name, file)) return code;
    if (name != deviceName_) return io_code::kOk;
    deviceHandle_ = *file;
    device_ = std::make_unique<AlignedOnlyDevice>(*this, *file, sectorSize_);
    reader_ =
        std::make_unique<SectorAlignedReader>(*device_, sectorSize_, files.at(deviceName_).Size());
    return io_code::kOk;
  }
  IoCode Read(FileHandle file, std::span<std::uint8_t> into, std::size_t* delivered) override {
    if (file == deviceHandle_) return reader_->Read(into, delivered);
    return FakeHostFiles::Read(file, into, delivered);
  }
  IoCode Seek(FileHandle file, std::uint64_t position) override {
    if (file != deviceHandle_) return FakeHostFiles::Seek(file, position);
    reader_->Seek(position);
    return io_code::kOk;
  }
  IoCode QuerySize(FileHandle file, FileSize* size) override {
    if (file != deviceHandle_) return FakeHostFiles::QuerySize(file, size);
    *size = FileSize{true, reader_->Size()};
    return io_code::kOk;
  }
  IoCode QueryKind(FileHandle file, FileKind* kind) override {
    if (file != deviceHandle_) return FakeHostFiles::QueryKind(file, kind);
    *kind = FileKind::BlockDevice;
    return io_code::kOk;
  }

 private:
  std::string deviceName_;
  std::uint32_t sectorSize_;
  FileHandle deviceHandle_ = kNoFile;
  std::unique_ptr<AlignedOnlyDevice> device_;
  std::unique_ptr<SectorAlignedReader> reader_;
};

constexpr std::uint32_t kSectorSizes[] = {512, 4096};

// A device of three whole blocks and a part: 37 sectors more, so that the
// last block is partial and, for 512-byte sectors, ends off a 4 KiB edge.
std::uint64_t DeviceSize(std::uint32_t sectorSize) { return 3 * kMiB + 37 * sectorSize; }

// One read of a sequence: from where the last one ended, or from `seek`.
struct ReadStep {
  std::optional<std::uint64_t> seek;
  std::size_t length;
};

struct ReadSequence {
  const char* what;
  std::vector<ReadStep> steps;
};

std::vector<ReadSequence> ReadSequences(std::uint32_t sector, std::uint64_t size) {
  const std::size_t block = SourceReader::kBlockSize;
  const std::size_t unit = SourceReader::kUnitSize;
  return {
      {"1 MiB blocks front to back, the last one partial",
       {{0, block}, {{}, block}, {{}, block}, {{}, block}, {{}, block}}},
      {"a failed block narrowed into 4 KiB units from an odd offset",
       {{0, block},
        {block + 1000, unit - 1000},
        {block + unit, unit},
        {block + 2 * unit, unit},
        {block + 3 * unit, block - 3 * unit},
        {{}, block}}},
      {"units from the middle of a sector up to the end",
       {{size - 3 * unit - 77, unit}, {{}, unit}, {{}, unit}, {{}, unit}, {{}, unit}}},
      {"a read larger than the bounce buffer, from an odd offset",
       {{777, 2 * block + block / 2}, {{}, 3}}},
      {"single bytes across a sector edge",
       {{sector - 1, 1}, {{}, 1}, {{}, 1}, {2 * sector - 2, 3}}},
      {"at and past the end", {{size - 3, 10}, {{}, 10}, {size + 100, 10}, {size, 1}}},
      {"the last sector alone", {{size - sector, sector}, {size - sector + 1, sector}}},
  };
}

// What one read gave: its code and the bytes it delivered.
struct ReadOutcome {
  IoCode code = io_code::kOk;
  std::vector<std::uint8_t> bytes;
};

// Runs the sequence through the host, one outcome a read.
std::vector<ReadOutcome> Outcomes(FileReading& host, FileHandle file,
                                  const std::vector<ReadStep>& steps) {
  std::vector<ReadOutcome> outcomes;
  for (const ReadStep& step : steps) {
    if (step.seek) {
      EXPECT_EQ(host.Seek(file, *step.seek), io_code::kOk);
    }
    // Three bytes into the buffer, as markcard reads behind the bytes it
    // carries: the caller's memory is never sector-aligned.
    std::vector<std::uint8_t> buffer(3 + step.length, 0xAA);
    std::size_t delivered = 0;
    ReadOutcome outcome;
    outcome.code = host.Read(file, std::span(buffer).subspan(3), &delivered);
    outcome.bytes.assign(buffer.begin() + 3, buffer.begin() + 3 + delivered);
    outcomes.push_back(std::move(outcome));
  }
  return outcomes;
}

// Compares read by read, telling the first read that differs without
// printing megabytes.
void ExpectSameOutcomes(const std::vector<ReadOutcome>& got,
                        const std::vector<ReadOutcome>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t step = 0; step < got.size(); ++step) {
    EXPECT_EQ(got[step].code, expected[step].code) << "read " << step;
    EXPECT_EQ(got[step].bytes.size(), expected[step].bytes.size()) << "read " << step;
    EXPECT_TRUE(got[step].bytes == expected[step].bytes) << "read " << step;
  }
}

TEST(SectorAlignedReader, DeliversThePlainFilesBytesWithOnlyAlignedDeviceReads) {
  for (std::uint32_t sector : kSectorSizes) {
    const std::uint64_t size = DeviceSize(sector);
    for (const ReadSequence& sequence : ReadSequences(sector, size)) {
      SCOPED_TRACE(std::to_string(sector) + "-byte sectors: " + sequence.what);
      FakeHostFiles files;
      files.files["image"].bytes = Filler(size, sector);
      files.files["volume"].bytes = files.files["image"].bytes;
      DeviceHost host(files, "volume", sector);
      FileHandle image = kNoFile;
      FileHandle volume = kNoFile;
      ASSERT_EQ(host.OpenForReading("image", &image), io_code::kOk);
      ASSERT_EQ(host.OpenForReading("volume", &volume), io_code::kOk);

      ExpectSameOutcomes(Outcomes(host, volume, sequence.steps),
                         Outcomes(host, image, sequence.steps));
      EXPECT_EQ(host.Device().refused, std::vector<std::string>{});
      EXPECT_LE(host.Device().largestRead, SectorAlignedReader::kBounceBytes);
    }
  }
}

// A device read that fails: none of its bytes count, and the code is the
// device's own. Bytes that came before it in the same request still do,
// as a short read; the next read then meets the failure.
TEST(SectorAlignedReader, AFailedDeviceReadLeavesTheBytesBeforeIt) {
  constexpr std::uint32_t kSector = 512;
  FakeHostFiles files;
  files.files["volume"].bytes = Filler(4 * kMiB, 5);
  DeviceHost host(files, "volume", kSector);
  const std::vector<std::uint8_t>& bytes = host.files["volume"].bytes;
  FileHandle volume = kNoFile;
  ASSERT_EQ(host.OpenForReading("volume", &volume), io_code::kOk);
  // The second device read of the request fails, with the code of a bad
  // sector.
  host.FailCall(FakeHostFiles::Op::Read, 2, io_code::kGeneralFailure, "volume");

  std::vector<std::uint8_t> into(2 * kMiB);
  std::size_t delivered = 0;
  ASSERT_EQ(host.Seek(volume, 100), io_code::kOk);
  EXPECT_EQ(host.Read(volume, into, &delivered), io_code::kOk);
  const std::size_t firstDeviceRead = SectorAlignedReader::kBounceBytes - 100;
  ASSERT_EQ(delivered, firstDeviceRead);
  EXPECT_TRUE(std::equal(into.begin(), into.begin() + firstDeviceRead, bytes.begin() + 100));

  host.FailCall(FakeHostFiles::Op::Read, 1, io_code::kGeneralFailure, "volume");
  EXPECT_EQ(host.Read(volume, into, &delivered), io_code::kGeneralFailure);
  EXPECT_EQ(delivered, 0u);
  // The position stays where the failure lies.
  EXPECT_EQ(host.Read(volume, std::span(into).first(10), &delivered), io_code::kOk);
  ASSERT_EQ(delivered, 10u);
  EXPECT_TRUE(std::equal(into.begin(), into.begin() + 10, bytes.begin() + 100 + firstDeviceRead));
  EXPECT_EQ(host.Device().refused, std::vector<std::string>{});
}

// Stretches of bad sectors, on 4 KiB edges as a failing disk has them, and
// one of a single 512-byte sector.
std::vector<std::pair<std::uint64_t, std::uint64_t>> BadSectors() {
  return {{kMiB + 4096, kMiB + 3 * 4096},
          {2 * kMiB - 4096, 2 * kMiB + 4096},
          {2 * kMiB + 65536 + 1536, 2 * kMiB + 65536 + 2048},
          {3 * kMiB + 8192, 3 * kMiB + 8192 + 512}};
}

// markcard's own reading of a failing device: every block, every narrowed
// unit and every unreadable range as from the plain image of it.
TEST(SectorAlignedReader, MarkcardsSourceReaderSeesTheDeviceAsThePlainImage) {
  for (std::uint32_t sector : kSectorSizes) {
    SCOPED_TRACE(std::to_string(sector) + "-byte sectors");
    const std::uint64_t size = DeviceSize(sector);
    FakeHostFiles files;
    files.files["image"].bytes = Filler(size, 7);
    files.files["image"].unreadable = BadSectors();
    files.files["volume"] = files.files["image"];
    DeviceHost host(files, "volume", sector);
    FileHandle image = kNoFile;
    FileHandle volume = kNoFile;
    ASSERT_EQ(host.OpenForReading("image", &image), io_code::kOk);
    ASSERT_EQ(host.OpenForReading("volume", &volume), io_code::kOk);

    RawMediaSource imageMedia(host, image, FileSize{true, size});
    RawMediaSource volumeMedia(host, volume, FileSize{true, size});
    SourceReader fromImage(imageMedia, false);
    SourceReader fromVolume(volumeMedia, false);
    int blocks = 0;
    for (bool more = true; more; ++blocks) {
      more = fromImage.Next();
      ASSERT_EQ(fromVolume.Next(), more) << "block " << blocks;
      ASSERT_EQ(fromVolume.WindowOffset(), fromImage.WindowOffset()) << "block " << blocks;
      ASSERT_TRUE(std::ranges::equal(fromVolume.Window(), fromImage.Window()))
          << "block " << blocks;
      if (more) {
        fromImage.ReleaseOldest();
        fromVolume.ReleaseOldest();
      }
    }
    EXPECT_EQ(fromVolume.Failure(), fromImage.Failure());
    EXPECT_EQ(fromVolume.Unreadable(), fromImage.Unreadable());
    EXPECT_EQ(fromVolume.UnreadableBytes(), fromImage.UnreadableBytes());
    EXPECT_GT(fromImage.UnreadableBytes(), 0u);
    EXPECT_EQ(host.Device().refused, std::vector<std::string>{});
  }
}

// The whole run on a device, pieces across block edges and bad sectors
// within some: the pieces and the status of the image.
TEST(SectorAlignedReader, MarkcardCarvesTheDeviceAsThePlainImage) {
  for (std::uint32_t sector : kSectorSizes) {
    SCOPED_TRACE(std::to_string(sector) + "-byte sectors");
    const std::uint64_t size = DeviceSize(sector);
    std::vector<std::uint8_t> bytes = Filler(size, 11);
    for (std::uint64_t at : {std::uint64_t{5}, kMiB - 2, kMiB + 3 * 4096 + 9, 2 * kMiB - 5000,
                             3 * kMiB - 3, size - 2000}) {
      Plant(bytes, static_cast<std::size_t>(at));
    }
    FakeHostFiles files;
    files.files["image"].bytes = bytes;
    files.files["image"].unreadable = BadSectors();
    files.files["volume"] = files.files["image"];
    const CardOutcome plain = CarveInDouble(files, "image", "from-image");

    DeviceHost host(files, "volume", sector);
    FakeCardConsole console;
    CardOptions options;
    options.type = PieceType::kJfif;
    options.source = "volume";
    options.dir = "from-volume";
    options.commandLine = "markcard volume from-volume";
    const int status =
        RunCard(host, console, options, RunStart{TimeOfDay{0, 0, 0, 0}, "2026-12-24T00:00:00Z"});
    EXPECT_EQ(status, plain.status) << console.errors;
    EXPECT_EQ(status, card_status::kUnreadable);
    EXPECT_EQ(PiecesInReport(host, "from-volume"), plain.pieces);
    EXPECT_EQ(plain.pieces.size(), 6u);
    EXPECT_EQ(host.Device().refused, std::vector<std::string>{});
  }
}

}  // namespace
