// markcard.exe run as a Windows process on an image file in a fresh folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/sha256.h"
#include "tests/scratch_folder.h"
#include "tests/win32_program_runner.h"

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// Four copies of the bundled sample in zeros: one at the start, one whose
// first signature straddles the first 1 MiB block edge, one whose last piece
// runs across the second, and one that ends the image, in the last, partial
// block. Zeros and copies only, so that any build makes the same bytes.
std::string CardImage() {
  std::ifstream file(BesideTheTests("sample/test.db"), std::ios::binary);
  const std::string sample{std::istreambuf_iterator<char>(file), {}};
  EXPECT_EQ(sample.size(), 39469u);
  const std::size_t size = 3 * kMiB + 5000;
  std::string image(size, '\0');
  for (std::size_t at : {std::size_t{0}, kMiB - 3002, 2 * kMiB - 20000, size - sample.size()}) {
    image.replace(at, sample.size(), sample);
  }
  return image;
}

struct Piece {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::string sha256;
  friend bool operator==(const Piece&, const Piece&) = default;
};

std::ostream& operator<<(std::ostream& out, const Piece& piece) {
  return out << "{" << piece.offset << ", " << piece.size << ", " << piece.sha256 << "}";
}

// What the Linux build's markcard reports for CardImage(), piece by piece
// (built from the same sample with the same layout, and run there).
const std::vector<Piece> kPiecesOnLinux = {
    {3000, 7099, "2ec0599927fb5306e4cd22c916e899bb453f2460af62f6823d6f67fa062026a6"},
    {10099, 8331, "72431e9f0ca1e4caf338cb9b77b6d85dc77f70d3ba019c083bfff9bc694d71b2"},
    {18430, 6338, "ed68df5a2e4b43a6c4f7ec88d8a1fe9da3c88ca6205b52cd3e1cf74c9ca79fbe"},
    {24768, 8333, "e5a01005ed5daff19cb902847932c8ef2ac3b56e4892f13fe26deda80a87c539"},
    {33101, 1015473, "36e2a04a3d5e6785e86c99882e16de6a365ca008ac53ffc57d4ae5ad66016f01"},
    {1048574, 7099, "2ec0599927fb5306e4cd22c916e899bb453f2460af62f6823d6f67fa062026a6"},
    {1055673, 8331, "72431e9f0ca1e4caf338cb9b77b6d85dc77f70d3ba019c083bfff9bc694d71b2"},
    {1064004, 6338, "ed68df5a2e4b43a6c4f7ec88d8a1fe9da3c88ca6205b52cd3e1cf74c9ca79fbe"},
    {1070342, 8333, "e5a01005ed5daff19cb902847932c8ef2ac3b56e4892f13fe26deda80a87c539"},
    {1078675, 1001477, "0255c2475225bf72757cdfd2eb6577745a9fde11a45f5e08d66c5ae3d91eb3f2"},
    {2080152, 7099, "2ec0599927fb5306e4cd22c916e899bb453f2460af62f6823d6f67fa062026a6"},
    {2087251, 8331, "72431e9f0ca1e4caf338cb9b77b6d85dc77f70d3ba019c083bfff9bc694d71b2"},
    {2095582, 6338, "ed68df5a2e4b43a6c4f7ec88d8a1fe9da3c88ca6205b52cd3e1cf74c9ca79fbe"},
    {2101920, 8333, "e5a01005ed5daff19cb902847932c8ef2ac3b56e4892f13fe26deda80a87c539"},
    {2110253, 1004006, "ca673e619c7dd547ab054db6ad022897941fa4c76f479c879c65a2b5ef77b3bb"},
    {3114259, 7099, "2ec0599927fb5306e4cd22c916e899bb453f2460af62f6823d6f67fa062026a6"},
    {3121358, 8331, "72431e9f0ca1e4caf338cb9b77b6d85dc77f70d3ba019c083bfff9bc694d71b2"},
    {3129689, 6338, "ed68df5a2e4b43a6c4f7ec88d8a1fe9da3c88ca6205b52cd3e1cf74c9ca79fbe"},
    {3136027, 8333, "e5a01005ed5daff19cb902847932c8ef2ac3b56e4892f13fe26deda80a87c539"},
    {3144360, 6368, "98fcb66999b49cbb1421cc67a49a09383ffa7e73913ad37631def8c0d64926fc"},
};

std::string HexSha256(const std::string& bytes) {
  Sha256 digest;
  digest.Update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  std::string hex;
  for (std::uint8_t byte : digest.Finish()) {
    constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// The text between the first `open` at or after `from` and the `close`
// after it; empty when there is none.
std::string Between(std::string_view text, std::string_view open, std::string_view close,
                    std::size_t from = 0) {
  const std::size_t start = text.find(open, from);
  if (start == std::string_view::npos) return {};
  const std::size_t end = text.find(close, start + open.size());
  if (end == std::string_view::npos) return {};
  return std::string(text.substr(start + open.size(), end - start - open.size()));
}

struct ReportedPiece {
  std::string filename;
  Piece piece;
};

// Every fileobject of the report, in its order.
std::vector<ReportedPiece> PiecesInReport(const std::string& report) {
  std::vector<ReportedPiece> pieces;
  for (std::size_t at = report.find("<fileobject>"); at != std::string::npos;
       at = report.find("<fileobject>", at + 1)) {
    ReportedPiece reported;
    reported.filename = Between(report, "<filename>", "</filename>", at);
    reported.piece.offset =
        std::stoull("0" + Between(report, "<markcard:img_offset>", "</markcard:img_offset>", at));
    reported.piece.size = std::stoull("0" + Between(report, "<filesize>", "</filesize>", at));
    reported.piece.sha256 = Between(report, "<hashdigest type=\"sha256\">", "</hashdigest>", at);
    pieces.push_back(reported);
  }
  return pieces;
}

// Every file and folder under `root`, by its path relative to it with
// forward slashes, with its bytes ("<dir>" for a folder).
std::map<std::string, std::string> TreeOf(const std::filesystem::path& root) {
  std::map<std::string, std::string> tree;
  if (!std::filesystem::exists(root)) return tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).generic_string();
    if (entry.is_directory()) {
      tree[name] = "<dir>";
    } else {
      std::ifstream file(entry.path(), std::ios::binary);
      tree[name] = std::string{std::istreambuf_iterator<char>(file), {}};
    }
  }
  return tree;
}

void SetReadOnly(const std::filesystem::path& path, bool readOnly) {
  ASSERT_TRUE(SetFileAttributesW(path.wstring().c_str(),
                                 readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL));
}

// A read-only image, carved into a new folder named by full Windows paths:
// the pieces and their digests are those of the Linux build, the piece
// files are the report's and nothing else is left beside them, and the
// image is as it was.
TEST(Win32Markcard, CarvesAnImageAsOnLinux) {
  ScratchFolder folder;
  const std::string image = CardImage();
  folder.Write("card.img", image);
  SetReadOnly(folder / "card.img", true);
  const std::filesystem::path dir = folder / "carved";

  const ProgramResult run = RunProgram(
      MarkcardPath(), folder.Path(), {"--type=jfif", (folder / "card.img").string(), dir.string()});
  SetReadOnly(folder / "card.img", false);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_TRUE(run.output.starts_with("markcard: 20 pieces, ")) << run.output;
  EXPECT_NE(run.output.find(" of pieces; 3.2 MB read in "), std::string::npos) << run.output;

  std::map<std::string, std::string> left = TreeOf(dir);
  ASSERT_TRUE(left.contains("report.xml")) << ::testing::PrintToString(left.size());
  const std::string report = left["report.xml"];
  EXPECT_NE(report.find("<markcard:run_end>finished</markcard:run_end>"), std::string::npos);
  EXPECT_NE(report.find("<markcard:bytes_read>3150728</markcard:bytes_read>"), std::string::npos);

  std::vector<Piece> pieces;
  for (const ReportedPiece& reported : PiecesInReport(report)) {
    pieces.push_back(reported.piece);
    const auto file = left.find(reported.filename);
    if (file == left.end()) {
      ADD_FAILURE() << "the report names " << reported.filename << ", which is not there";
      continue;
    }
    EXPECT_EQ(HexSha256(file->second), reported.piece.sha256) << reported.filename;
    EXPECT_EQ(file->second.size(), reported.piece.size) << reported.filename;
    left.erase(file);
    // The sheet's thumbnail of the piece, where the build makes one: a
    // JPEG image under the piece's own name.
    const std::filesystem::path name(reported.filename);
    const std::string thumbnail =
        (name.parent_path() / "thumbs" / name.filename()).generic_string();
    if (const auto shown = left.find(thumbnail); shown != left.end()) {
      EXPECT_TRUE(shown->second.starts_with("\xFF\xD8\xFF")) << thumbnail;
      left.erase(shown);
    }
  }
  left.erase("0001/thumbs");
  EXPECT_EQ(pieces, kPiecesOnLinux);
  // The contact sheet: the first page and the folder's own.
  EXPECT_NE(left["index.html"].find("20 in 1 folder"), std::string::npos);
  EXPECT_NE(left["0001/index.html"].find("Folder 0001: 20 pieces"), std::string::npos);
  left.erase("report.xml");
  left.erase("index.html");
  left.erase("0001/index.html");
  left.erase("0001");
  EXPECT_EQ(left, (std::map<std::string, std::string>{})) << "files beside the pieces";
  EXPECT_EQ(folder.Read("card.img"), image);
}

struct RefusedRun {
  const char* what;
  std::map<std::string, std::string> before;
  std::vector<std::string> arguments;
  int exitStatus;
  std::string message;
};

// Runs that write nothing: the folder is as it was, and the message tells
// why.
TEST(Win32Markcard, RefusesWithoutWritingAByte) {
  const std::string image = "an image with no picture in it";
  // A drive letter is read as its volume: that of no drive cannot be
  // opened, and is no folder either.
  const std::string noDrive = UnusedDriveLetter() + ":";
  ASSERT_NE(noDrive, ":") << "every drive letter is in use";
  const RefusedRun runs[] = {
      {"a DIR that holds a file",
       {{"card.img", image}, {"carved", "<dir>"}, {"carved/keep.txt", "kept"}},
       {"card.img", "carved"},
       1,
       "markcard: 'carved' is not empty"},
      {"a DIR that is a file",
       {{"card.img", image}, {"carved", "not a folder"}},
       {"card.img", "carved"},
       1,
       "markcard: 'carved' is a file, not a folder"},
      {"no such image", {}, {"card.img", "carved"}, 1, "markcard: cannot open 'card.img'"},
      {"no such drive", {}, {"\\\\.\\PhysicalDrive99", "carved"}, 1, "markcard: cannot open"},
      {"a drive letter of no drive",
       {},
       {noDrive, "carved"},
       1,
       "markcard: cannot open '" + noDrive + "'"},
      {"the root of no drive",
       {},
       {noDrive + "\\", "carved"},
       1,
       "markcard: cannot open '" + noDrive + "\\'"},
      {"no DIR", {{"card.img", image}}, {"card.img"}, 2, "markcard: missing operand DIR"},
  };
  for (const RefusedRun& run : runs) {
    SCOPED_TRACE(run.what);
    ScratchFolder folder;
    for (const auto& [name, bytes] : run.before) {
      if (bytes == "<dir>") {
        std::filesystem::create_directory(folder / name);
      } else {
        folder.Write(name, bytes);
      }
    }
    const ProgramResult result = RunProgram(MarkcardPath(), folder.Path(), run.arguments);
    EXPECT_EQ(result.exitStatus, run.exitStatus) << result.output;
    EXPECT_TRUE(result.output.starts_with(run.message)) << result.output;
    EXPECT_EQ(TreeOf(folder.Path()), run.before);
  }
}

}  // namespace
