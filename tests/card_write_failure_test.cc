#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "card/card_run.h"
#include "card/source_reader.h"
#include "host/sha256.h"
#include "tests/card_double.h"
#include "tests/fake_host_files.h"
#include "tests/test_bytes.h"

namespace {

constexpr std::size_t kPieceLength = 1100;
constexpr std::size_t kPieceCount = 2000;
constexpr std::uint64_t kDiskSpace = 1500000;

// 2000 pieces of 1100 bytes over four blocks of the reader: the second
// folder begins at piece 501.
std::vector<std::uint8_t> TwoFoldersOfPieces() {
  std::vector<std::uint8_t> bytes = Filler(kPieceCount * kPieceLength, 27);
  for (std::size_t at = 0; at < bytes.size(); at += kPieceLength) Plant(bytes, at);
  return bytes;
}

struct WriteFailure {
  const char* name;
  std::function<void(FakeHostFiles&)> arrange;
  // The end of the message, naming what failed.
  const char* message;
  // At least this many pieces are reported: those finished before the
  // failure.
  std::size_t minimumReported;
};

// A failure after a piece is complete but before it has its name leaves a
// closed file under the unfinished name; none may stay, and every piece the
// report names is whole, digest and all, digests made or not.
TEST(CardWriteFailure, LeavesNoUnfinishedPieceAndEveryReportedOneWhole) {
  const std::string part = "out/piece-in-progress.part";
  const std::vector<WriteFailure> failures = {
      {"closing the 4th piece",
       [&](FakeHostFiles& host) {
         host.FailCall(FakeHostFiles::Op::Close, 4, io_code::kGeneralFailure, part);
       },
       "cannot write 'out/piece-in-progress.part': ", 3},
      {"naming the 9th piece",
       [&](FakeHostFiles& host) {
         host.FailCall(FakeHostFiles::Op::Rename, 9, io_code::kAccessDenied, part);
       },
       "cannot name the piece 'out/0001/", 8},
      {"making the second folder",
       [](FakeHostFiles& host) {
         host.FailCall(FakeHostFiles::Op::MakeFolder, 1, io_code::kAccessDenied, "out/0002");
       },
       "cannot make the folder 'out/0002': ", 500},
      {"a full disk", [](FakeHostFiles& host) { host.diskSpace = kDiskSpace; },
       ": No space left on device (free some space, then go on with --resume)\n",
       // Each piece costs its bytes and its record in the report, some
       // 600 bytes with a digest, and the run keeps a block for the last
       // record. However far the workers lag, the pieces whose records
       // wait for them give way, newest first, until the records of the
       // rest fit.
       (kDiskSpace - 8192) / (kPieceLength + 1000)},
  };
  const std::vector<std::uint8_t> bytes = TwoFoldersOfPieces();
  const std::vector<CarvedPiece> model = ModelPieces(bytes);
  ASSERT_EQ(model.size(), kPieceCount);
  for (bool digests : {true, false}) {
    for (const WriteFailure& failure : failures) {
      SCOPED_TRACE(std::string(failure.name) + (digests ? ", with digests" : ", no digests"));
      FakeHostFiles host;
      host.files["card.img"].bytes = bytes;
      failure.arrange(host);
      CardOptions options = JfifOptions();
      options.makeDigests = digests;
      const CardOutcome outcome = CarveInDouble(host, "card.img", "out", options);
      EXPECT_EQ(outcome.status, card_status::kFailed);
      EXPECT_NE(outcome.errors.find(failure.message), std::string::npos) << outcome.errors;
      EXPECT_FALSE(host.files.contains(part));
      EXPECT_GE(outcome.pieces.size(), failure.minimumReported);
      ASSERT_LT(outcome.pieces.size(), model.size());
      // A piece in DIR that the report does not name is one a resumed run
      // removes and carves again: the failure cost it.
      std::set<std::string> reported;
      for (const CarvedPiece& piece : outcome.pieces) reported.insert("out/" + piece.name);
      for (const auto& [name, file] : host.files) {
        if (name.ends_with(".jpg")) {
          EXPECT_TRUE(reported.contains(name)) << name;
        }
      }
      for (std::size_t i = 0; i < outcome.pieces.size(); ++i) {
        const CarvedPiece& piece = outcome.pieces[i];
        EXPECT_EQ(piece, model[i]) << piece.name;
        EXPECT_EQ(piece.record.size, model[i].bytes.size()) << piece.name;
        if (digests && Sha256::Available()) {
          Sha256 digest;
          digest.Update(model[i].bytes);
          EXPECT_EQ(piece.record.sha256, digest.Finish()) << piece.name;
        }
      }
    }
  }
}

}  // namespace
