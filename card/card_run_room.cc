#include "card/card_run_steps.h"

// Without --trim the pieces together take about as much room as the part
// of the source from the first start on. Less room than that is told, but
// is no reason to refuse: the photos may take far less, and a full disk
// ends the run cleanly, ready to go on with --resume.
void CardRun::WarnOfLittleRoom() {
  std::uint64_t freeBytes = 0;
  if (!size_.known || host_.QueryFreeSpace(output_.Dir().c_str(), &freeBytes) != io_code::kOk) {
    return;
  }
  const std::uint64_t left = size_.bytes - std::min(size_.bytes, readFrom_);
  if (freeBytes >= left) return;
  std::string warning = "markcard: " + Quoted(output_.Dir()) + " has " + HumanBytes(freeBytes) +
                        " free, less than the " + HumanBytes(left) + " of " +
                        Quoted(options_.source) + " that its pieces may take";
  // The default type writes only the images already.
  const bool onlyImages = options_.trim || cut_ == PieceCut::kWholeImage;
  warning += onlyImages ? "; going on\n" : "; going on (--trim writes only the images)\n";
  console_.WriteError(warning);
}

namespace {

// The room a piece's record takes in the report once it has its name, and
// the workers have added its digest and image length.
std::uint64_t RoomForRecord(const PieceRecord& record) {
  // The name, the digest, and what the decoder's verdict adds.
  constexpr std::uint64_t kNameAndAddedByWorkers = 448;
  return FileObjectRecord(record).size() + kNameAndAddedByWorkers;
}

// A file grows by whole blocks of its file system: the records keep one
// to spare.
constexpr std::uint64_t kFileSystemBlock = 4096;

}  // namespace

// A record cut short by a full disk would leave the report unreadable
// after it: the run fails before it writes a record the disk has no room
// for, and the record waits.
CardResult CardRun::CheckRoomForRecord(const PieceRecord& record) {
  // A look at the room for each of many small pieces costs a twentieth of
  // the run: it is looked at again only once the pieces written since the
  // last look may have brought it near its end.
  constexpr std::uint64_t kLookAgainWithin = 64 << 20;
  const std::uint64_t writtenSince = pieceBytes_ - pieceBytesAtLook_;
  if (roomAtLook_ > writtenSince && roomAtLook_ - writtenSince > kLookAgainWithin) {
    return std::nullopt;
  }
  std::uint64_t freeBytes = 0;
  if (host_.QueryFreeSpace(output_.Dir().c_str(), &freeBytes) != io_code::kOk) {
    return std::nullopt;
  }
  roomAtLook_ = freeBytes;
  pieceBytesAtLook_ = pieceBytes_;
  if (freeBytes >= RoomForRecord(record) + kFileSystemBlock) return std::nullopt;
  return WriteFailure(report_.Path(), io_code::kShortWrite);
}

// The pieces whose records wait for the workers lie in their folders
// already; a disk full of them may leave no room for their records, and a
// piece left without its record is carved again by a resumed run. So the
// newest of them give way, one by one, until the records of the rest fit:
// each piece left in DIR is then in the report.
void CardRun::GiveWayToWaitingRecords() {
  WaitForWorkers();
  // A record without a name stands for a false start, which takes no room.
  std::uint64_t needed = kFileSystemBlock;
  for (const PieceRecord& record : awaitingWorkers_) {
    if (!record.filename.empty()) needed += RoomForRecord(record);
  }
  std::uint64_t freeBytes = 0;
  while (!awaitingWorkers_.empty() &&
         host_.QueryFreeSpace(output_.Dir().c_str(), &freeBytes) == io_code::kOk &&
         freeBytes < needed) {
    const PieceRecord& newest = awaitingWorkers_.back();
    if (!newest.filename.empty()) {
      needed -= RoomForRecord(newest);
      if (host_.RemoveIn(output_.Folder().handle, newest.filename.c_str()) != io_code::kOk) return;
    }
    awaitingWorkers_.pop_back();
  }
}
