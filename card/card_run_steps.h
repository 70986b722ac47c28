#pragma once

// markcard's run as one object whose steps lie in files of their own: the
// run and its carving loop (card_run.cc), the opening of the source and its
// checks (card_run_source.cc), the preparation of DIR, new or resumed
// (card_run_output.cc), the sink the cut pieces go to (card_run_pieces.cc),
// the room they take in DIR (card_run_room.cc), the report's head and
// tail and the sheet (card_run_report.cc), the progress and summary lines
// (card_run_summary.cc), the names photos take (card_run_names.cc), and
// the search for the rest of broken photos and the joins
// (card_run_reassembly.cc, card_run_rebuild.cc). Only those files include this. How pieces are
// cut is the cutter's (PieceCutter), not the run's.

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "card/cluster_geometry.h"
#include "card/file_system_records.h"
#include "card/fragment_search.h"
#include "card/media_source_bytes.h"
#include "card/output_folder.h"
#include "card/piece_cutter.h"
#include "card/piece_names.h"
#include "card/piece_pass.h"
#include "card/piece_sink.h"
#include "card/piece_thumbnails.h"
#include "card/piece_worker_pool.h"
#include "card/piece_writer.h"
#include "card/reassembly_input.h"
#include "card/reported_pieces.h"
#include "card/record_match.h"
#include "card/record_rebuild.h"
#include "card/run_resume.h"
#include "card/run_shape.h"
#include "card/same_photos.h"
#include "card/sheet_from_report.h"
#include "card/source_reader.h"
#include "card/source_sample.h"
#include "card/summary_line.h"
#include "common/card_failure.h"
#include "common/text_file.h"
#include "cut/piece_naming.h"
#include "host/media_source.h"
#include "jpeg/exif_photo_name.h"
#include "jpeg/exif_thumbnail.h"
#include "jpeg/jpeg_join_proof.h"
#include "report/dfxml_report.h"
#include "report/report_file.h"
#include "report/report_without_replaced.h"
#include "sheet/sheet_pages.h"

class CardRun final : private PieceSink {
 public:
  CardRun(HostFiles& host, CardConsole& console, const CardOptions& options, const RunStart& start)
      : host_(host),
        console_(console),
        options_(options),
        start_(start),
        cut_(CutOf(options.type)),
        cutter_(MakePieceCutter(cut_)),
        output_(host, options.dir),
        report_(host, output_.Folder(), std::string(OutputFolder::kReportName)),
        digests_(options.makeDigests && Sha256::Available()
                     ? std::make_unique<DigestWorkers>(DigestWorkers::WorkersForThisMachine())
                     : nullptr),
        imageEnds_(digests_ && !options.trim && cut_ == PieceCut::kSignatureToSignature
                       ? std::make_unique<ImageEndWorkers>(1)
                       : nullptr),
        // A host that serves one thread has its reasons (an emulator whose
        // thread waits never return): the writer decodes there itself.
        codedData_(cut_ == PieceCut::kWholeImage && host.ServesThreads()
                       ? std::make_unique<CodedDataWorkers>(CodedDataWorkers::WorkersForThisMachine())
                       : nullptr),
        piece_(host, output_.Folder(), std::string(OutputFolder::kUnfinishedPieceName),
               digests_.get(), imageEnds_.get(), options.trim,
               cut_ == PieceCut::kSignatureToSignature, codedData_.get(),
               cut_ == PieceCut::kWholeImage),
        pass_(*this),
        thumbnails_(host, output_.Folder()),
        sheet_(host, output_.Folder(), &thumbnails_) {}

  ~CardRun() {
    // The reading ahead ends before the source it reads is closed.
    if (reader_) reader_->StopReading();
    if (source_ != kNoFile) host_.Close(source_);
  }

  int Run();

 private:
  // The workers' jobs up to the end of a block's carving: the block goes
  // back to the reader once the workers are past them.
  struct HeldBlock {
    DigestWorkers::Mark digests;
    ImageEndWorkers::Mark imageEnds;
    CodedDataWorkers::Mark codedData;
  };

  CardResult HandOverEntries();
  CardResult OpenSource();
  CardResult PrepareOutput();
  CardResult StartReport();
  CardResult WriteReportHead();
  CardResult CheckOffSource(bool folderHeld);
  void WarnOfLittleRoom();
  CardResult PrepareResume(std::optional<int>* finishedStatus);
  CardResult CarveSource();
  CardResult CheckSourceWhole(const SourceReader& reader);
  // The sink the cutter's pieces go to.
  bool PieceOpen() const override { return piece_.Open(); }
  std::uint64_t PieceStart() const override { return piece_.Start(); }
  std::uint64_t PieceSpanLength() const override { return piece_.SpanLength(); }
  CardResult BeginPiece(std::uint64_t start) override { return piece_.Begin(start); }
  CardResult AppendToPiece(std::span<const std::uint8_t> bytes, bool zeroFill) override {
    return piece_.Append(bytes, zeroFill);
  }
  CardResult EndPiece(const PieceRecord* shape, std::optional<std::uint64_t> keepLength) override {
    return FinishPiece(shape, keepLength);
  }
  void DropPiece() override { piece_.Abandon(); }
  void CountFalseStart() override { ++falseStarts_; }
  void DropFalseStart() override;
  CardResult FinishPiece(const PieceRecord* shape = nullptr,
                         std::optional<std::uint64_t> keepLength = std::nullopt);
  CardResult ReportFinishedPieces(bool wait = true);
  void GiveWayToWaitingRecords();
  CardResult CheckRoomForRecord(const PieceRecord& record);
  void HandBackBlocks(SourceReader& reader);
  bool WorkersPast(const HeldBlock& block);
  bool HasWorkers() const { return digests_ || imageEnds_ || codedData_; }
  // Waits until the workers have taken every byte handed to them.
  void WaitForWorkers();
  void ReadOriginalNames();
  CardResult TakeOriginalName(PieceRecord& record);
  CardResult TakeRecordName(PieceRecord& record);
  // --layout=folders: the folder under DIR that a photo `original` names
  // goes into; empty where it stays in its numbered folder.
  std::string OriginalFolderOf(const OriginalFile& original) const;
  // Every folder OriginalFolderOf gives a record of the card, sorted.
  std::vector<std::string> OriginalFolders() const;
  CardResult TakeExifName(PieceRecord& record);
  CardResult ReadPieceHead(const PieceRecord& record, std::size_t* length);
  CardResult SetPieceTime(const PieceRecord& record, std::int64_t seconds);
  CardResult ReportPiece(PieceRecord& record);
  CardResult TellSamePhotos();
  CardResult WriteSheet();
  CardResult FinishReport();
  RunTail TailSoFar() const;
  CardResult LeaveOutReplacedRecords();
  CardResult Reassemble();
  CardResult RebuildFromRecords(std::vector<ReassemblyInput::Incomplete>& left,
                                const std::optional<ClusterGeometry>& found,
                                MediaSourceBytes& bytes);
  CardResult RebuildFromBlockLists(std::vector<ReassemblyInput::Incomplete>& left,
                                   const ClusterGeometry& geometry, MediaSourceBytes& bytes);
  CardResult WriteJoinedPiece(const ReassemblyInput::Incomplete& piece,
                              const std::vector<SourceRun>& runs, const ClusterGeometry& geometry,
                              MediaSourceBytes& bytes, JoinSource from);
  void TellAmbiguous(const ReassemblyInput::Incomplete& piece,
                     const FragmentSearchOutcome& outcome);
  static bool ShowSearchProgress(std::uint64_t done, void* run);
  std::string SearchLabel() const;
  void ShowProgress(std::uint64_t done, bool force);
  int Fail(const CardFailure& failure);
  int Stopped();
  void ShowSummary();
  std::uint64_t EarlierUnreadableBytes() const;

  HostFiles& host_;
  CardConsole& console_;
  const CardOptions& options_;
  const RunStart& start_;
  // The way the pieces are cut, which the type chose once, and its rule.
  const PieceCut cut_;
  std::unique_ptr<PieceCutter> cutter_;
  SteadyTime startedAt_{};
  OutputFolder output_;
  TextFile report_;
  // The media SOURCE holds: the file itself, a split image or an EWF image.
  // It outlives the reader, which reads it on a thread of its own.
  std::unique_ptr<MediaSource> media_;
  // The reader's buffers outlive the workers, which may still be taking
  // bytes in them when the run ends early.
  std::optional<SourceReader> reader_;
  std::unique_ptr<DigestWorkers> digests_;
  // The walk goes beside the digests, when the run makes them: the copy
  // waits for the digests anyway, and the walk's thread works within that
  // wait. Without digests the walk stays with the copy, where it costs less
  // than the hand-over to a thread of its own would (measured); trimmed,
  // it must decide what is written.
  std::unique_ptr<ImageEndWorkers> imageEnds_;
  // --type=jpeg: whether each piece's image decodes, judged beside the copy
  // on as many threads as the digests: the walk settles where a piece ends,
  // and this only what its record says (see ImagePieceRule).
  std::unique_ptr<CodedDataWorkers> codedData_;
  // For each block the run holds, oldest first.
  std::deque<HeldBlock> heldBlocks_;
  PieceWriter piece_;
  // The pass over the reader's window, whose bytes go to piece_.
  PiecePass pass_;
  // Pieces complete and in their folders, whose records wait for what the
  // workers work out before they go into the report.
  std::deque<PieceRecord> awaitingWorkers_;
  // A record the disk cut short ends the report: nothing may follow it.
  bool reportCutShort_ = false;
  // The room DIR had at the last look, and the piece bytes written by then.
  std::uint64_t roomAtLook_ = 0;
  std::uint64_t pieceBytesAtLook_ = 0;
  // The run is failing: the records still go in, but no page, which a
  // resumed run writes anew.
  bool failing_ = false;
  PieceThumbnails thumbnails_;
  SheetPages sheet_;
  std::uint64_t falseStarts_ = 0;
  // The false starts that the records so far account for.
  std::uint64_t falseStartsReported_ = 0;
  // What the reported pieces come to, earlier runs' included: what they
  // add up to, the complete photos' digests, and what the search after the
  // pass starts from, which it reads as reassembly_.
  ReportedPieces reported_;
  ReassemblyInput& reassembly_ = reported_.reassembly;
  std::optional<ProgressMeter> searchProgress_;
  // Where the search reads: which cluster size of how many, and its sweep.
  struct SearchRead {
    std::size_t geometry = 0;
    std::size_t geometries = 0;
    std::uint32_t clusterSize = 0;
    std::uint64_t done = 0;
    std::uint32_t pass = 1;
  };
  SearchRead searchRead_;
  // What the search read, its proofs and the joined pieces' copies included.
  std::uint64_t searchBytesRead_ = 0;
  // The photos that some search left before it looked at every
  // continuation, for the summary and the report.
  std::vector<std::string> notSearched_;
  // The pieces that photos put back together replaced, this run's and
  // earlier ones', as the report names them: read where the sheet is made
  // from the report.
  std::vector<std::string> replacedPieces_;
  // The pass has read the whole source: what is left is the search.
  bool passEnded_ = false;
  // Resumed after a run that left these photos not fully searched: the
  // search takes them alone.
  std::vector<std::string> searchOnly_;
  // The photos left incomplete because more than one continuation proved,
  // for the report's tail.
  std::vector<AmbiguousJoin> ambiguousJoins_;
  // The photos the search took and left incomplete, fully searched, and
  // why, for the report's tail.
  std::vector<UnjoinedPhoto> unjoined_;
  // The pieces found to hold the same photo, for the sheet and the
  // report's tail.
  std::vector<std::vector<std::string>> samePhotos_;
  SamePhotoMarks samePhotoMarks_;
  PieceNamer namer_;
  // The file systems' records of the files that could be photos, which
  // name the complete photos they fit.
  std::optional<RecordMatch> originals_;
  // The file systems libtsk opened, whose clusters the search steps by.
  std::vector<FileSystemFound> fileSystems_;
  // The first bytes of the piece named last from its Exif data.
  std::vector<std::uint8_t> exifHead_;
  FileHandle source_ = kNoFile;
  FileSize size_;
  std::optional<ProgressMeter> progress_;
  // The pieces named so far, and the bytes their files hold, as each goes
  // into its folder: the next name and the room left go by these.
  std::uint64_t pieces_ = 0;
  std::uint64_t pieceBytes_ = 0;
  std::uint64_t bytesRead_ = 0;
  std::uint64_t unreadableBytes_ = 0;
  int stopSignal_ = 0;
  // A resumed run: where reading goes on, and the unreadable runs that the
  // reported pieces hold.
  bool resumed_ = false;
  std::uint64_t readFrom_ = 0;
  std::vector<UnreadableRange> earlierUnreadable_;
  // What tells SOURCE apart beside its size (SampleDigest), and whether a
  // resumed run knows it by another name than its report.
  std::string sampleDigest_;
  bool renamedSource_ = false;
};
