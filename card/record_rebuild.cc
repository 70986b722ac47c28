/*
 * Takes a photo's runs from its file system record and proves, from the source's bytes, that they
 * hold one whole JPEG. RecordRunsAt looks the runs up; RunsCutToWholeImage shortens them to the
 * image's end and hands the result to RunsHoldWholeImage for the proof. Both checks read through
 * RunBytes, which feeds the JPEG walk whatever it delivers.
 */
#include "card/record_rebuild.h"

#include <algorithm>
#include <array>

#include "card/source_runs_reader.h"
#include "jpeg/jpeg_image_end.h"
#include "jpeg/jpeg_join_proof.h"
#include "jpeg/jpeg_whole_decode.h"

namespace {

// equal_range compares record with byte and byte with record, so both orders are needed.
struct ByFirstByte {
  bool operator()(const FileSystemRecord& record, std::uint64_t byte) const {
    return record.firstByte < byte;
  }
  bool operator()(std::uint64_t byte, const FileSystemRecord& record) const {
    return byte < record.firstByte;
  }
};

}  // namespace

std::vector<SourceRun> RecordRunsAt(const FileSystemRecords& records, std::uint64_t start,
                                    ClusterGeometry* geometry) {
  const auto [first, last] =
      std::equal_range(records.records.begin(), records.records.end(), start, ByFirstByte{});
  const FileSystemRecord* telling = TellingRecord(std::span(first, last));
  if (telling == nullptr) return {};
  const std::span<const SourceRun> runs = records.RunsOf(*telling);
  if (runs.size() < 2 || runs.front().start != start) return {};
  // `geometry` is written only where the file system has one; otherwise the caller's value stays.
  if (geometry != nullptr && telling->fileSystem < records.fileSystems.size() &&
      records.fileSystems[telling->fileSystem].geometry.size != 0) {
    *geometry = records.fileSystems[telling->fileSystem].geometry;
  }
  return std::vector<SourceRun>(runs.begin(), runs.end());
}

namespace {

// The runs' bytes in order, a chunk at a time, each chunk fed to the walk
// as libjpeg is given it.
class RunBytes final : public JpegJoinedBytes {
 public:
  RunBytes(SourceBytes& source, std::span<const SourceRun> runs, JpegImageEnd& walk)
      : reader_(source, runs, chunk_), walk_(walk) {}

  std::span<const std::uint8_t> NextChunk() override {
    const std::span<const std::uint8_t> chunk = reader_.NextChunk();
    if (!chunk.empty()) walk_.Feed(chunk);
    return chunk;
  }
  // Feeds the walk the bytes libjpeg did not ask for.
  void FeedRest() {
    while (!NextChunk().empty()) {
    }
  }
  bool Failed() const { return reader_.Failed(); }

 private:
  // Declared before reader_, which is given this buffer when it is constructed.
  std::array<std::uint8_t, 64 * 1024> chunk_{};
  SourceRunsReader reader_;
  JpegImageEnd& walk_;
};

}  // namespace

bool RunsHoldWholeImage(SourceBytes& source, std::span<const SourceRun> runs) {
  std::uint64_t length = 0;
  for (const SourceRun& run : runs) {
    // An empty or backward run is refused, as the unsigned subtraction below would wrap.
    if (run.end <= run.start) return false;
    length += run.end - run.start;
  }
  if (length == 0) return false;
  JpegImageEnd walk;
  RunBytes bytes(source, runs, walk);
  const bool decoded = JpegDecodesWholeWithoutWarning(bytes);
  // libjpeg may stop asking before the runs end, so the rest is read before the walk's length and
  // the read failures are judged. Runs of 4096 and 808 bytes pass only if the walk gives 4904.
  bytes.FeedRest();
  return decoded && !bytes.Failed() && walk.Length() == length;
}

std::vector<SourceRun> RunsCutToWholeImage(SourceBytes& source, std::span<const SourceRun> runs,
                                           std::uint64_t slack) {
  std::uint64_t total = 0;
  for (const SourceRun& run : runs) {
    if (run.end <= run.start) return {};
    total += run.end - run.start;
  }
  JpegImageEnd walk;
  RunBytes bytes(source, runs, walk);
  while (!walk.Settled() && !bytes.NextChunk().empty()) {
  }
  const std::optional<std::uint64_t> length = walk.Length();
  // With 12288 bytes in the runs and a slack of 4096, an image of 8193 bytes passes and one of
  // 8192 does not. A slack of 0 lets none through.
  if (bytes.Failed() || !length || *length > total || *length + slack <= total) return {};
  std::vector<SourceRun> cut;
  std::uint64_t left = *length;
  for (const SourceRun& run : runs) {
    if (left == 0) break;
    // An image of 9000 bytes in three runs of 4096 takes 4096, 4096 and 808.
    const std::uint64_t taken = std::min(left, run.end - run.start);
    cut.push_back({run.start, run.start + taken});
    left -= taken;
  }
  // The walk alone found the end; this second read has libjpeg decode the cut runs too.
  if (!RunsHoldWholeImage(source, cut)) return {};
  return cut;
}
