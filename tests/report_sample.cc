// Writes a markcard report of head, pieces and tail to the path it is given,
// for report_schema_test.sh to hold against the DFXML schema. The pieces
// show each form a record takes.
#include <cstdio>
#include <string>

#include "report/dfxml_report.h"
#include "tests/piece_records.h"

namespace {

Sha256Digest CountingDigest() {
  Sha256Digest digest{};
  for (std::size_t n = 0; n < digest.size(); ++n) digest[n] = static_cast<std::uint8_t>(n * 9);
  return digest;
}

std::string SampleReport() {
  RunDescription run;
  run.program = "markcard";
  run.version = "1.0.0";
  run.commandLine = "markcard --resume 'card <1> & \"2\".img\xff' out";
  run.startTime = "2026-12-24T06:26:51Z";
  run.sourcePath = "card <1> & \"2\" 'x'.img\xff";
  run.sourceSize = 1u << 20;

  PieceRecord plain = OneRunPiece("0001/742.jpg", 742, 4096);
  plain.sha256 = CountingDigest();
  plain.imageLength = 4000;

  PieceRecord withFill = OneRunPiece("0001/8192.jpg", 8192, 3 * 512);
  withFill.runs = {{0, 8192, 512, false}, {512, 8704, 512, true}, {1024, 9216, 512, false}};
  withFill.sha256 = CountingDigest();

  // An XML parser reads a CR as a line feed.
  PieceRecord withoutDigest = OneRunPiece("0001/20000\r.jpg", 20000, 700);
  withoutDigest.imageLength = 650;

  PieceRecord unusualName = OneRunPiece("0002/caf\xc3\xa9 & <x>\x01.jpg", 30000, 100);

  // --type=jpeg: an image cut short, and multi-picture files.
  PieceRecord incomplete = OneRunPiece("0002/40000.jpg", 40000, 5000);
  incomplete.incomplete = IncompleteImage{"broken", 45000, 42000};
  incomplete.falseStartsBefore = 2;
  PieceRecord multiPicture = OneRunPiece("0002/50000.jpg", 50000, 9000);
  multiPicture.imageLength = 9000;
  multiPicture.multiPicture = MultiPictureNote{true, 2};
  PieceRecord unsoundIndex = OneRunPiece("0002/60000.jpg", 60000, 3000);
  unsoundIndex.imageLength = 3000;
  unsoundIndex.multiPicture = MultiPictureNote{false, 0};
  // A photo put back together after the pass from two fragments, the rest
  // before the first; it replaces the incomplete piece above.
  PieceRecord reassembled = OneRunPiece("0002/70000.jpg", 40000, 9000);
  reassembled.runs = {{0, 40000, 5000, false}, {5000, 16384, 4000, false}};
  reassembled.imageLength = 9000;
  reassembled.replaces = "0002/40000.jpg";
  reassembled.clusterSize = 4096;
  reassembled.clusterSizeFrom = "FAT";
  // Photos named by the file system's records: a deleted one whose name
  // holds bytes that are not UTF-8, and one that two records fit.
  PieceRecord named = OneRunPiece("0002/80000.jpg", 80000, 4096);
  named.imageLength = 4096;
  named.original = OriginalFile{"DCIM/100CANON/\xe5MG_1234 <&>.JPG",
                                4096,
                                396407,
                                1579907513,
                                1579907500,
                                1579824000,
                                true,
                                "fat32",
                                1048576,
                                1};
  PieceRecord twoFit = OneRunPiece("0002/90000.jpg", 90000, 4096);
  twoFit.imageLength = 4096;
  twoFit.originalsFitting = 2;

  RunTail tail;
  tail.bytesRead = 1u << 20;
  tail.elapsedSeconds = 2.5;
  tail.usage = {0.25, 0.125, 3072, 120, 1, 0, 2048, 64};
  tail.unreadable = {{8704, 512}, {600000, 4096}};
  tail.resumeCount = 2;
  tail.resumedFrom = 300000;
  tail.falseStarts = 3;
  tail.ambiguousJoins = {{"0002/50000.jpg", {8192, 65536}}};
  tail.notSearched = {"0002/60000.jpg"};
  tail.unjoined = {{"0002/40000.jpg", "no-continuation"}};
  tail.samePhotos = {{"0001/742.jpg", "0002/70000.jpg", "0002/IMG_1 (2) & <x>.JPG"}};
  tail.end = RunEnd::kFinished;

  return ReportHead(run) + FileObjectRecord(plain) + FileObjectRecord(withFill) +
         FileObjectRecord(withoutDigest) + FileObjectRecord(unusualName) +
         FileObjectRecord(incomplete) + FileObjectRecord(multiPicture) +
         FileObjectRecord(unsoundIndex) + FileObjectRecord(reassembled) + FileObjectRecord(named) +
         FileObjectRecord(twoFit) + ReportTail(tail);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: report_sample REPORT\n", stderr);
    return 2;
  }
  const std::string report = SampleReport();
  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) return 1;
  const bool written = std::fwrite(report.data(), 1, report.size(), file) == report.size();
  return std::fclose(file) == 0 && written ? 0 : 1;
}
