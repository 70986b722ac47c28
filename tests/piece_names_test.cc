// The names photos take in DIR: names from the medium made safe for any
// host, copy numbers, and which names in a piece folder are markcard's own.
#include "card/piece_names.h"

#include <gtest/gtest.h>

#include <string>

#include "card/output_folder.h"
#include "card/safe_file_name.h"
#include "common/piece_folders.h"
#include "tests/fake_host_files.h"

namespace {

// Runs one table through SafeFileName, comparing the exact result and its length. A well-formed
// character that is not allowed becomes a single underscore however many bytes it has, while
// malformed UTF-8 costs one underscore per byte: C2 85 gives "_", the overlong C0 AF gives "__"
// and the surrogate ED A0 80 gives "___".
TEST(SafeFileName, MakesAnyNameOneEntryOfAFolder) {
  const std::string longStem(300, 'a');
  // 120 two-byte characters and ".jpeg" make 245 bytes. Within 200 bytes the extension leaves 195
  // for the stem, which would split a character, so the row expects the cut at 194 and a result of
  // 199 bytes.
  const std::string longUtf8 = [] {
    std::string name;
    for (int i = 0; i < 120; ++i) name += "\xC3\xA9";  // é, two bytes each
    return name + ".jpeg";
  }();
  // The ASCII long name keeps its extension: 196 letters and ".jpg" make 200 bytes. In the last
  // row the part after the dot is itself 300 bytes, so there is no extension worth saving and the
  // name is simply cut at 200. Device names are matched on the stem alone and get an underscore in
  // front, so the rest of the name stays readable.
  const struct {
    const char* what;
    std::string name;
    std::string safe;
  } cases[] = {
      {"a camera's name", "IMG_1234.JPG", "IMG_1234.JPG"},
      {"spaces and letters of any script", "Tom & Jerry — été.jpg", "Tom & Jerry — été.jpg"},
      {"empty", "", ""},
      {"the parent folder", "..", "__"},
      {"the folder itself", ".", "_"},
      {"a hidden name", ".thumb.jpg", "_thumb.jpg"},
      {"separators", "a/b\\c.jpg", "a_b_c.jpg"},
      {"wildcards and a drive", "C:*?\"<>|.jpg", "C_______.jpg"},
      {"control characters", std::string("a\x01\tb\x7F.jpg"), "a__b_.jpg"},
      {"a C1 control",
       "a\xC2\x85"
       "b.jpg",
       "a_b.jpg"},
      {"bytes that are not UTF-8", "\xFF\xFEimg\xC3.jpg", "__img_.jpg"},
      {"an overlong slash",
       "a\xC0\xAF"
       "b.jpg",
       "a__b.jpg"},
      {"a surrogate", "a\xED\xA0\x80.jpg", "a___.jpg"},
      {"a trailing dot and space", "photo. .", "photo___"},
      {"a device name", "CON.JPG", "_CON.JPG"},
      {"a device name in any case, with spaces", "nul .txt", "_nul .txt"},
      {"a numbered port", "com7.jpg", "_com7.jpg"},
      {"a port with a superscript", "LPT\xC2\xB9.jpg", "_LPT\xC2\xB9.jpg"},
      {"no device: a longer stem", "CONSOLE.JPG", "CONSOLE.JPG"},
      {"no device: COM without a number", "COM.jpg", "COM.jpg"},
      {"too long: cut before the extension", longStem + ".jpg", std::string(196, 'a') + ".jpg"},
      {"too long in two-byte characters: cut at a character", longUtf8,
       longUtf8.substr(0, 194) + ".jpeg"},
      {"too long, a long extension cut with it", "a." + longStem, "a." + std::string(198, 'a')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SafeFileName(c.name), c.safe) << c.what;
    EXPECT_LE(SafeFileName(c.name).size(), kLongestSafeName + 1) << c.what;
  }
}

TEST(PieceNames, CopyNumbersGoBeforeTheExtensionAndComeOut) {
  // The number goes before the last dot only, so "a.tar.gz" becomes "a.tar (11).gz"; a name
  // without a dot gets it at the end.
  const struct {
    std::string name;
    std::uint32_t copy;
    std::string numbered;
  } cases[] = {
      {"IMG_1234.JPG", 2, "IMG_1234 (2).JPG"},
      {"a.tar.gz", 11, "a.tar (11).gz"},
      {"README", 3, "README (3)"},
      {"_hidden", 2, "_hidden (2)"},
  };
  // Each row is checked both ways, since stripping the number must give back exactly the name it
  // was added to.
  for (const auto& c : cases) {
    EXPECT_EQ(NameWithCopyNumber(c.name, c.copy), c.numbered);
    EXPECT_EQ(NameWithoutCopyNumber(c.numbered), c.name);
  }
  // What NameWithCopyNumber never writes stays as it is.
  for (const char* name :
       {"IMG (1).JPG", "IMG (02).JPG", "IMG ().JPG", "IMG (x).JPG", "IMG(2).JPG", "(2).JPG"}) {
    // Numbering starts at 2 without leading zeros, after one space and a stem. Each of these names
    // breaks one of those rules, so its parentheses belong to the name itself and must survive.
    EXPECT_EQ(NameWithoutCopyNumber(name), name);
  }
}

TEST(PieceNames, OwnNamesAreDrawnOnesAndThoseTheRecordsGive) {
  // Plays the part of the records: it knows a single name, without any copy number.
  const auto givenByRecord = [](std::string_view name) { return name == "IMG_1234.JPG"; };
  EXPECT_TRUE(IsOwnPieceName("14927.jpg", givenByRecord));
  EXPECT_TRUE(IsOwnPieceName("IMG_1234.JPG", givenByRecord));
  // The predicate knows only "IMG_1234.JPG", so this passes only if the copy number is taken off
  // before it is asked.
  EXPECT_TRUE(IsOwnPieceName("IMG_1234 (3).JPG", givenByRecord));
  EXPECT_FALSE(IsOwnPieceName("IMG_1235.JPG", givenByRecord));
  // With no predicate to ask, a camera's name has nothing to vouch for it, and a copy number alone
  // does not make it markcard's own.
  EXPECT_FALSE(IsOwnPieceName("IMG_1234 (3).JPG", nullptr));
  // Digits before ".jpg" are not enough by themselves: this name is refused where "14927.jpg" is
  // accepted.
  EXPECT_FALSE(IsOwnPieceName("150150.jpg", givenByRecord));
  EXPECT_EQ(OriginalPieceName("DCIM/100CANON/IMG_1234.JPG"), "IMG_1234.JPG");
  // Only the last part of the path counts, and it goes through the same kind of replacement as in
  // SafeFileName: three dots become three underscores. A path ending in a slash has an empty last
  // part, which stays empty.
  EXPECT_EQ(OriginalPieceName("pic/..."), "___");
  EXPECT_EQ(OriginalPieceName("DCIM/"), "");
  EXPECT_TRUE(IsSheetName("index.html"));
  EXPECT_TRUE(IsSheetName("thumbs"));
  EXPECT_FALSE(IsSheetName("index.htm"));
}

TEST(PieceNames, ExifNamesAreKnownByTheirShape) {
  EXPECT_EQ(ExifPieceName("2020-08-27_23-16-12_Pixel_4a"), "2020-08-27_23-16-12_Pixel_4a.jpg");
  // The model and the copy number are both optional. The null predicate shows that the shape alone
  // makes the name markcard's own, with no record needed.
  for (const char* own : {"2020-08-27_23-16-12_Pixel_4a.jpg", "2020-08-27_23-16-12.jpg",
                          "2020-08-27_23-16-12_Canon_EOS_5D (2).jpg"}) {
    EXPECT_TRUE(IsExifPieceName(own)) << own;
    EXPECT_TRUE(IsOwnPieceName(own, nullptr)) << own;
  }
  // Each name misses the shape in one way: a space in the model, a space between date and time, an
  // underscore with no model after it, a capital extension, no seconds, a prefix, and a model that
  // is too long.
  for (const char* other :
       {"2020-08-27_23-16-12_Pixel 4a.jpg", "2020-08-27 23-16-12.jpg", "2020-08-27_23-16-12_.jpg",
        "2020-08-27_23-16-12_Pixel_4a.JPG", "2020-08-27_23-16.jpg", "IMG_2020-08-27_23-16-12.jpg",
        "2020-08-27_23-16-12_a_model_name_longer_than_any_camera_has_had.jpg"}) {
    EXPECT_FALSE(IsExifPieceName(other)) << other;
  }
}

TEST(OriginalPieceFolder, GivesTheRecordsFoldersMadeSafeAndNeverMarkcardsOwn) {
  // A name reserved only at the top gets its underscore only there: "0001/0002" becomes
  // "_0001/0002", and under the prefix "p1" the folder "0001" is no longer at the top and stays.
  // "thumbs" is reserved at every depth. The prefix is added only when a folder remains, so a file
  // in the root gives an empty result even with "p2".
  const struct {
    const char* what;
    std::string path;
    std::string prefix;
    std::string folder;
  } cases[] = {
      {"a camera's folder", "DCIM/100CANON/IMG_1234.JPG", "", "DCIM/100CANON"},
      {"the root: no folder", "IMG_1234.JPG", "", ""},
      {"empty parts left out", "/DCIM//100CANON/IMG_1234.JPG", "", "DCIM/100CANON"},
      {"only separators", "//IMG_1234.JPG", "", ""},
      {"a second file system", "DCIM/IMG_1.JPG", "p2", "p2/DCIM"},
      {"the root of a second file system", "IMG_1.JPG", "p2", ""},
      {"the parent folder", "../../etc/x.jpg", "", "__/__/etc"},
      {"a device name", "CON/x.jpg", "", "_CON"},
      {"control bytes and bytes not UTF-8", "a\x01\xFF/x.jpg", "", "a__"},
      {"a backslash and a drive", "C:\\Windows/x.jpg", "", "C__Windows"},
      {"the thumbnails' folder, anywhere, any case", "Thumbs/x/THUMBS/x.jpg", "",
       "_Thumbs/x/_THUMBS"},
      {"a numbered folder at the top", "0001/0002/x.jpg", "", "_0001/0002"},
      {"a numbered folder under a prefix", "0001/x.jpg", "p1", "p1/0001"},
      {"digits that are no numbered folder", "001/12345/x.jpg", "", "001/12345"},
      {"the run's files at the top", "report.xml/INDEX.HTML/x.jpg", "", "_report.xml/INDEX.HTML"},
      {"the sheet's page at the top", "Index.HTML/x.jpg", "", "_Index.HTML"},
      {"a long name cut", std::string(300, 'd') + "/x.jpg", "", std::string(200, 'd')},
  };
  for (const auto& c : cases) {
    const std::string folder = OriginalPieceFolder(c.path, c.prefix);
    EXPECT_EQ(folder, c.folder) << c.what;
    // An empty result means no folder at all; adding "/x.jpg" to it would make an absolute path,
    // so only real folders are tried.
    if (!folder.empty()) {
      // Ties the two functions together: a folder that OriginalPieceFolder makes must be one that
      // IsOriginalFolderPieceName accepts.
      EXPECT_TRUE(IsOriginalFolderPieceName(folder + "/x.jpg")) << c.what;
    }
  }
  EXPECT_EQ(FileSystemFolder(3), "p3");
}

TEST(PieceFolders, OriginalFolderNamesStayInsideDir) {
  // The kFolders layout accepts numbered names too, but not the other way round, and both want a
  // folder before the file name. The last row gives its length, 11, to keep the NUL inside the
  // string; without it the name would end as "DCIM/x".
  const struct {
    std::string name;
    bool numbered;
    bool folders;
  } cases[] = {
      {"0001/742.jpg", true, true},
      {"DCIM/100CANON/IMG_1234.JPG", false, true},
      {"_CON/x.jpg", false, true},
      {"IMG_1234.JPG", false, false},
      {"/etc/passwd", false, false},
      {"DCIM/../../x.jpg", false, false},
      {"DCIM/./x.jpg", false, false},
      {"DCIM//x.jpg", false, false},
      {"DCIM/", false, false},
      {"C:/x.jpg", false, false},
      {"DCIM\\..\\x.jpg/y", false, false},
      {std::string("DCIM/x\0.jpg", 11), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPieceNameInDir(c.name, PieceLayout::kNumbered), c.numbered) << c.name;
    EXPECT_EQ(IsPieceNameInDir(c.name, PieceLayout::kFolders), c.folders) << c.name;
  }
  EXPECT_EQ(PieceThumbnailName("0001/742.jpg"), "0001/thumbs/742.jpg");
  EXPECT_EQ(PieceThumbnailName("DCIM/100CANON/IMG_1.JPG"), "DCIM/100CANON/thumbs/IMG_1.JPG");
}

// Starts each test with three placed pieces, whose names are kept in placed_, so that a test can
// rename or move them and then check that the old names are gone.
class RenamedPieces : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.directories = {"out"};
    ASSERT_FALSE(output_.Hold());
    PieceNamer namer;
    for (int piece = 0; piece < 3; ++piece) {
      // Indexing the map creates an empty file under the unfinished name, so each turn has a piece
      // for PlacePiece to put in place.
      host_.files["out/" + std::string(OutputFolder::kUnfinishedPieceName)];
      std::string name;
      ASSERT_FALSE(output_.PlacePiece(0, namer, &name));
      placed_.push_back(name);
    }
  }

  // Must stay declared before output_, which is built from it.
  FakeHostFiles host_;
  OutputFolder output_{host_, "out"};
  std::vector<std::string> placed_;
};

TEST_F(RenamedPieces, NamesTakenGetCopyNumbersWhateverTheirCase) {
  // The third name meets both earlier ones, as "img_1 (2).jpg" also takes number 2 for "IMG_1.JPG"
  // when case is ignored; hence "(3)".
  const std::string wanted[] = {"IMG_1.JPG", "img_1.jpg", "IMG_1.JPG"};
  const std::string given[] = {"0001/IMG_1.JPG", "0001/img_1 (2).jpg", "0001/IMG_1 (3).JPG"};
  for (int piece = 0; piece < 3; ++piece) {
    std::string name = placed_[piece];
    // The string goes in as the piece's present name and comes back as the new one, folder
    // included.
    ASSERT_FALSE(output_.RenamePiece(wanted[piece], &name));
    EXPECT_EQ(name, given[piece]);
    EXPECT_TRUE(host_.files.contains("out/" + given[piece]));
    EXPECT_FALSE(host_.files.contains("out/" + placed_[piece]));
  }
}

TEST_F(RenamedPieces, NeverTakesTheSheetsNamesNorAnotherFilesName) {
  // A file that output_ did not place; its name must still count as taken.
  host_.files["out/0001/a.jpg"];
  std::string page = placed_[0];
  // No file has this name yet: it is refused because it is the sheet's, and the piece gets a copy
  // number as if it were taken.
  ASSERT_FALSE(output_.RenamePiece("index.html", &page));
  EXPECT_EQ(page, "0001/index (2).html");
  std::string taken = placed_[1];
  ASSERT_FALSE(output_.RenamePiece("a.jpg", &taken));
  EXPECT_EQ(taken, "0001/a (2).jpg");
  std::string thumbs = placed_[2];
  ASSERT_FALSE(output_.RenamePiece("thumbs", &thumbs));
  EXPECT_EQ(thumbs, "0001/thumbs (2)");
}

TEST_F(RenamedPieces, MovedIntoTheirFoldersWithCopyNumbersThere) {
  std::string first = placed_[0];
  ASSERT_FALSE(output_.MovePiece("DCIM/100CANON", "IMG_1.JPG", &first));
  EXPECT_EQ(first, "DCIM/100CANON/IMG_1.JPG");
  std::string second = placed_[1];
  ASSERT_FALSE(output_.MovePiece("DCIM/100CANON", "img_1.jpg", &second));
  EXPECT_EQ(second, "DCIM/100CANON/img_1 (2).jpg");
  // The same name in another folder is no copy.
  std::string third = placed_[2];
  ASSERT_FALSE(output_.MovePiece("DCIM/101CANON", "IMG_1.JPG", &third));
  EXPECT_EQ(third, "DCIM/101CANON/IMG_1.JPG");
  for (const std::string& name : {first, second, third}) {
    EXPECT_TRUE(host_.files.contains("out/" + name)) << name;
  }
  for (const std::string& name : placed_) EXPECT_FALSE(host_.files.contains("out/" + name));
}

TEST_F(RenamedPieces, NeverMovedThroughALinkOrAFile) {
  host_.links["out/DCIM"] = "elsewhere";
  // The link's target exists, so the move is refused because of the link and not for want of a
  // folder behind it.
  host_.directories.push_back("elsewhere");
  std::string linked = placed_[0];
  const CardResult throughLink = output_.MovePiece("DCIM/100CANON", "IMG_1.JPG", &linked);
  ASSERT_TRUE(throughLink);
  EXPECT_NE(throughLink->action.find("is not a folder of this run"), std::string::npos);
  // A failed move leaves the caller's name as it was, so it still tells where the piece is.
  EXPECT_EQ(linked, placed_[0]);
  // A plain file stands where the move needs a folder.
  host_.files["out/Pictures"];
  std::string blocked = placed_[1];
  ASSERT_TRUE(output_.MovePiece("Pictures/2020", "a.jpg", &blocked));
  EXPECT_EQ(blocked, placed_[1]);
  // Looks at every file of the host, so a piece written through the link, under either "elsewhere"
  // or "out/DCIM", would show up here.
  for (const auto& [name, file] : host_.files) {
    EXPECT_TRUE(name.starts_with("out/") && !name.starts_with("out/DCIM")) << name;
  }
}

}  // namespace
