#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/piece_record.h"
#include "report/dfxml_report.h"

enum class ReportJournalError {
  kNone,
  kNotAReport,    // the first lines are not those of a markcard report
  kBadHead,       // the head is not as markcard writes it
  kBadRecord,     // a piece record is not as markcard writes it
  kBadTail,       // the end of the report is not as markcard writes it
  kPartTooLong,   // one part runs past kMaxReportPartBytes
  kTextAfterEnd,  // bytes after </dfxml>
};

// A few words on the error, for the caller's message: "not a markcard report".
std::string_view ReportJournalErrorText(ReportJournalError error);

// The longest head, record or tail line the reader holds; a record that long
// has tens of thousands of byte runs.
inline constexpr std::size_t kMaxReportPartBytes = std::size_t{4} << 20;

// What a report holds, as far as it goes.
struct ReportJournal {
  ReportJournalError error = ReportJournalError::kNone;
  std::uint64_t errorOffset = 0;  // where the part that is wrong starts

  bool headComplete = false;
  RunDescription run;  // as the head gives it, when complete
  std::uint64_t recordCount = 0;
  // The length of the report up to the end of the last complete record (of
  // the head when there is none, 0 without a complete head): where the next
  // record goes once what follows is cut off.
  std::uint64_t keptLength = 0;

  bool tailComplete = false;  // the run ended in order, finished or stopped
  RunTail tail;               // as the tail gives it, when complete
};

// Takes a report written by ReportHead, FileObjectRecord and ReportTail
// apart, from its bytes in chunks of any size. It holds only the part it is
// in (the head, one record or one line of the tail), so a report of any
// length reads in bounded memory. Each record goes to the handler the moment
// its last byte arrives; a record that the end cuts short never does. Bytes
// that the writer would not have written stop the reading with an error.
class ReportJournalReader {
 public:
  using RecordHandler = std::function<void(const PieceRecord&)>;

  explicit ReportJournalReader(RecordHandler onRecord) : onRecord_(std::move(onRecord)) {}

  void Feed(std::span<const std::uint8_t> bytes);
  void Feed(std::string_view bytes) {
    Feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  // What the report held, torn end left out.
  const ReportJournal& Finish();

  bool HeadComplete() const { return journal_.headComplete; }
  // Where the record last handed out starts in the report.
  std::uint64_t LastRecordOffset() const { return lastRecordOffset_; }
  // Where it ends: the offset of the byte after its closing line.
  std::uint64_t LastRecordEnd() const { return lastRecordEnd_; }
  const RunDescription& Run() const { return journal_.run; }
  // Where the run puts its photos, as its head gives it.
  PieceLayout Layout() const {
    return journal_.run.shape ? journal_.run.shape->layout : PieceLayout::kNumbered;
  }

 private:
  // The part of the report the bytes being read belong to. kBody is the
  // first line after the head or a record, which tells a record from rusage.
  enum class Part { kHead, kBody, kRecord, kUsage, kTailLine, kEnded };
  enum class TailStage { kBytesRead, kRanges, kRunEnd, kDocumentEnd };

  void LineEnded();
  void PartRead(Part next);
  void ParseHead();
  void ParseRecord();
  void ParseUsage();
  void ParseTailLine();
  bool OpeningFits() const;
  void Fail(ReportJournalError error);

  RecordHandler onRecord_;
  ReportJournal journal_;
  Part part_ = Part::kHead;
  std::string pending_;          // the bytes of the part being read
  std::uint64_t partStart_ = 0;  // its offset in the report
  std::uint64_t lastRecordOffset_ = 0;
  std::uint64_t lastRecordEnd_ = 0;
  TailStage tailStage_ = TailStage::kBytesRead;
};

// Whether the records of a report, taken in order, could be those the
// writer wrote for a source of `sourceSize` bytes. A run that goes on
// from a report trusts its numbers: where reading goes on, which bytes
// are taken, which files are its own. So every number is held against
// the source's size, and each record against those before it: its byte
// runs follow one another through the piece file; a piece of the pass
// is its span of the source, lies after the piece before it and never
// over it; and each piece lies in the folder its place in the run gives.
class RecordPlacement {
 public:
  explicit RecordPlacement(std::uint64_t sourceSize, PieceLayout layout = PieceLayout::kNumbered)
      : sourceSize_(sourceSize), layout_(layout) {}
  // The layout the report's head gives, which it reads after the records'
  // placement is set up.
  void SetLayout(PieceLayout layout) { layout_ = layout; }

  // What is wrong with `record`, the next one of the report, in a few
  // words ("lies past the source's end"); empty when nothing is.
  std::string_view Fault(const PieceRecord& record);

 private:
  std::string_view RunsFault(const PieceRecord& record) const;
  bool WithinSource(std::uint64_t offset, std::uint64_t length) const {
    return offset <= sourceSize_ && length <= sourceSize_ - offset;
  }

  std::uint64_t sourceSize_;
  PieceLayout layout_;
  std::uint64_t recordsTaken_ = 0;
  // Where the last piece of the pass starts and ends, once there is one.
  bool passPieceTaken_ = false;
  std::uint64_t passPieceStart_ = 0;
  std::uint64_t passPieceEnd_ = 0;  // where the pass went on after it
};

// What is wrong with the tail of a finished run of a source of
// `sourceSize` bytes, in a few words; empty when nothing is: its
// unreadable ranges lie in the source, in order, none over another, and
// the run went on from a place inside it.
std::string_view TailFault(const RunTail& tail, std::uint64_t sourceSize);
