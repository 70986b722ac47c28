#include "scan/scan_run.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

#include "common/file_names.h"
#include "common/offset_list_writer.h"
#include "scan/scan_checks.h"
#include "scan/signature_search.h"

namespace {

// The source is read in blocks of this size. Every window is tested, so the
// block size shows nowhere in the list; it only sets the cost of the reads.
constexpr std::size_t kScanBlock = 1024 * 1024;
// The bytes of a window that can run from one block into the next.
constexpr std::size_t kCarried = kStartSignature.size() - 1;

// The transfer buffer: the last bytes of the previous block, then the block.
alignas(64) std::array<std::uint8_t, kCarried + kScanBlock> Buf;

constexpr std::uint64_t kLargestListValue = std::numeric_limits<std::int32_t>::max();

// Offsets and sizes are signed 32-bit in the list; one that does not fit is
// never written, and leaves 106 pending so that no later line is either. Like
// every list write, it does nothing while a failure is pending, so that an
// earlier failure keeps its code.
void WriteListValue(OffsetListWriter& FileOut, InOutRes& io, std::uint64_t value) {
  if (io.Pending()) return;
  if (value > kLargestListValue) {
    io.Record(io_code::kInvalidNumber);
    return;
  }
  FileOut.WriteValue(static_cast<std::int32_t>(value));
}

FileSize SizeAtOpen(HostFiles& host, FileHandle fileIn) {
  FileSize size;
  if (host.QuerySize(fileIn, &size) != io_code::kOk) return FileSize{};
  return size;
}

// A source whose size the host cannot tell (a pipe, a character device) may
// never end. Once no further line can reach the list, reading on would only
// hold the run: either a failure is pending, or the size line itself would
// no longer fit.
bool NothingMoreCanBeListed(const FileSize& size, const InOutRes& io, std::uint64_t count) {
  return !size.known && (io.Pending() || count > kLargestListValue);
}

// Reads the source to its end, or to a failed read, and writes one line for
// each window that holds the start signature. Returns the bytes read.
std::uint64_t ScanSource(HostFiles& host, InOutRes& io, FileHandle fileIn, const FileSize& size,
                         OffsetListWriter& FileOut) {
  std::uint64_t count = 0;
  std::size_t carried = 0;
  for (;;) {
    if (NothingMoreCanBeListed(size, io, count)) {
      if (!io.Pending()) io.Record(io_code::kInvalidNumber);
      return count;
    }
    std::size_t NumRead = 0;
    io.Record(host.Read(fileIn, std::span(Buf).subspan(carried, kScanBlock), &NumRead));
    if (NumRead == 0) return count;
    const std::size_t held = carried + NumRead;
    const std::uint64_t offsetOfBuf = count - carried;
    const std::span<const std::uint8_t> searched(Buf.data(), held);
    for (std::size_t at = FindSignature(searched, 0); at != kNoSignature;
         at = FindSignature(searched, at + 1)) {
      WriteListValue(FileOut, io, offsetOfBuf + at);
    }
    count += NumRead;
    carried = std::min(held, kCarried);
    std::memmove(Buf.data(), Buf.data() + held - carried, carried);
  }
}

// The size line: the size the host reports for the open source, or the bytes
// read where the host cannot tell one (a pipe).
void WriteSizeLine(HostFiles& host, InOutRes& io, FileHandle fileIn, OffsetListWriter& FileOut,
                   std::uint64_t bytesRead) {
  FileSize size;
  IoCode code = host.QuerySize(fileIn, &size);
  io.Record(code);
  if (code != io_code::kOk) return;
  WriteListValue(FileOut, io, size.known ? size.bytes : bytesRead);
}

}  // namespace

RunOutcome RunScan(HostFiles& host, InOutRes& io) {
  FileHandle fileIn = kNoFile;
  io.Record(host.OpenForReading(kSourceName, &fileIn));
  if (io.Pending()) return RunOutcome::Failure(io, scan_check::kOpenSource);

  // Refused before "out.txt" is touched: its offsets would not fit the list.
  const FileSize size = SizeAtOpen(host, fileIn);
  if (size.known && size.bytes > kLargestListValue) {
    return RunOutcome::Failure(io_code::kInvalidNumber, scan_check::kSourceTooLarge);
  }

  OffsetListWriter FileOut(host, io);
  FileOut.Create(kListName, fileIn);
  if (io.Pending()) return RunOutcome::Failure(io, scan_check::kCreateList);

  const std::uint64_t bytesRead = ScanSource(host, io, fileIn, size, FileOut);
  WriteSizeLine(host, io, fileIn, FileOut, bytesRead);
  io.Record(host.Close(fileIn));
  FileOut.Close();
  if (io.Pending()) return RunOutcome::Failure(io, scan_check::kEndOfRun);
  return RunOutcome::Success();
}
