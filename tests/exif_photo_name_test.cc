// The name a photo takes from its Exif data, against fixtures that exiftool
// wrote (fixtures/jpeg/make_fixtures.sh) and against hostile bytes in their
// place. None in a build without libexif.
#include "jpeg/exif_photo_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jpeg/exif_thumbnail.h"
#include "tests/jpeg_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Name = std::optional<std::string>;

struct NameCase {
  std::string_view input;
  Name name;
};

// What every name must be, whatever bytes it came from.
::testing::AssertionResult IsSafeName(const std::string& name) {
  if (name.empty()) return ::testing::AssertionFailure() << "an empty name";
  if (name.front() == '.') return ::testing::AssertionFailure() << "a leading dot: " << name;
  for (const char c : name) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
    if (!kept) return ::testing::AssertionFailure() << "byte " << int{c} << " in " << name;
  }
  if (name.size() > 19 + 1 + kMostModelBytes) {
    return ::testing::AssertionFailure() << "too long: " << name;
  }
  return ::testing::AssertionSuccess();
}

Name WhereAvailable(Name name) { return ExifPhotoNameAvailable() ? name : std::nullopt; }

TEST(ExifPhotoName, TheDateTakenAndTheModelOfEachFixture) {
  const std::vector<NameCase> cases = {
      // DateTimeOriginal before CreateDate and ModifyDate; Make is left out.
      {"exif_named", "2020-08-27_23-16-12_Pixel_4a"},
      // No DateTimeOriginal: CreateDate, in Intel byte order.
      {"exif_digitized", "2011-11-11_11-11-11_DSC-RX100M3"},
      // IFD0's ModifyDate is when the file was changed: no name.
      {"exif_modified_only", std::nullopt},
      // A date and no model: the date alone.
      {"exif_taken", "2020-01-24_23-11-53"},
      {"exif_taken_intel", "1999-12-31_23-59-59"},
      // The model, cut to its most.
      {"exif_long_model", "2019-06-30_12-00-00_" + std::string(kMostModelBytes, 'M')},
      // Zeros from a camera without a set clock, a model and no date, a
      // JFIF image, and no segment at all.
      {"exif_no_clock", std::nullopt},
      {"exif_progressive", std::nullopt},
      {"baseline", std::nullopt},
      {"bare", std::nullopt},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(ExifPhotoName(Fixture(c.input)), WhereAvailable(c.name));
  }
  EXPECT_EQ(ExifPhotoName({}), std::nullopt);
}

// The name's rules on the tags' texts, as they lie in a photo.
TEST(ExifPhotoName, TheTagsTextsMadeIntoAName) {
  using namespace std::string_view_literals;
  const std::string_view taken = "2020:08:27 23:16:12"sv;
  const std::string date = "2020-08-27_23-16-12";
  const std::string cutAtASpace = std::string(kMostModelBytes - 1, 'A') + " X";
  const std::vector<NameCase> models = {
      {"Pixel 4a"sv, date + "_Pixel_4a"},
      // An ASCII tag's NUL and what follows it are no part of it.
      {"NIKON D750\0SECRET"sv, date + "_NIKON_D750"},
      {"  Canon EOS 5D Mark II  "sv, date + "_Canon_EOS_5D_Mark_II"},
      {"Canon  /  EOS__R5"sv, date + "_Canon_EOS_R5"},
      {"../../../../etc/passwd"sv, date + "_etcpasswd"},
      {"C:\\DCIM\\<x>|?*\":"sv, date + "_CDCIMx"},
      {".hidden."sv, date + "_hidden"},
      {"-rf"sv, date + "_rf"},
      {"Cam\xc3\xa9ra \xe2\x84\xa2"sv, date + "_Camra"},
      {"Canon EOS\r\n5D\t<script>"sv, date + "_Canon_EOS5Dscript"},
      // Nothing left: the date alone.
      {""sv, date},
      {"..."sv, date},
      {" _ - . "sv, date},
      {"\0Pixel"sv, date},
      {"\xff\xfe\x01\x7f\x80"sv, date},
      // At most kMostModelBytes, without an underscore where the cut fell.
      {"KODAK EASYSHARE V1253 ZOOM DIGITAL CAMERA"sv,
       date + "_KODAK_EASYSHARE_V1253_ZOOM_DIGITAL_CAMER"},
      {cutAtASpace, date + "_" + std::string(kMostModelBytes - 1, 'A')},
  };
  for (const NameCase& c : models) {
    SCOPED_TRACE(c.input);
    const Name name = PhotoNameFromExifText(taken, c.input);
    EXPECT_EQ(name, c.name);
    if (name) {
      EXPECT_TRUE(IsSafeName(*name));
    }
  }
  const std::vector<NameCase> dates = {
      // libexif's ASCII data holds the tag's NUL.
      {"2020:08:27 23:16:12\0"sv, "2020-08-27_23-16-12_X"},
      {"2000:02:29 00:00:60"sv, "2000-02-29_00-00-60_X"},
      {"0000:00:00 00:00:00"sv, std::nullopt},
      {"    :  :     :  :  "sv, std::nullopt},
      {"2021:02:29 12:00:00"sv, std::nullopt},
      {"1900:02:29 12:00:00"sv, std::nullopt},
      {"2020:04:31 12:00:00"sv, std::nullopt},
      {"2020:08:27 24:00:00"sv, std::nullopt},
      {"2020:08:27 23:16"sv, std::nullopt},
      {"2020-08-27 23:16:12"sv, std::nullopt},
      {"../../27 23:16:12.."sv, std::nullopt},
      {""sv, std::nullopt},
  };
  for (const NameCase& c : dates) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(PhotoNameFromExifText(c.input, "X"), c.name);
  }
}

// Other bytes written over the fixture's model of 64 letters, in place:
// what libexif gives of them is made safe the same way.
TEST(ExifPhotoName, HostileModelBytesInAPhoto) {
  if (!ExifPhotoNameAvailable()) GTEST_SKIP() << "no libexif in this build";
  using namespace std::string_view_literals;
  const Bytes photo = Fixture("exif_long_model");
  const std::string model(64, 'M');
  const auto at = std::search(photo.begin(), photo.end(), model.begin(), model.end());
  ASSERT_NE(at, photo.end());
  const std::string date = "2019-06-30_12-00-00";
  const std::vector<NameCase> cases = {
      {"Pixel 4a"sv, date + "_Pixel_4a"},
      {"\0Hidden after a NUL"sv, date},
      {"../../../../etc/passwd"sv, date + "_etcpasswd"},
      {"Cam\xc3\xa9ra \xc3\x9cnique"sv, date + "_Camra_nique"},
      {std::string_view("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"
                        "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"
                        "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"
                        "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff",
                        64),
       date},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.input);
    Bytes changed = photo;
    auto into = changed.begin() + (at - photo.begin());
    std::fill_n(into, model.size(), 0);
    std::copy(c.input.begin(), c.input.end(), into);
    EXPECT_EQ(ExifPhotoName(changed), c.name);
  }
}

// A head cut anywhere, and a photo with any one byte changed, gives no
// name or a safe one; a head that holds the Exif segment whole gives the
// photo's own name, and nothing past kExifHeadBytes is read.
TEST(ExifPhotoName, AnyCutOrChangedByteGivesASafeName) {
  const Bytes photo = Fixture("exif_named");
  const Name whole = ExifPhotoName(photo);
  ASSERT_EQ(whole, WhereAvailable("2020-08-27_23-16-12_Pixel_4a"));
  // cjpeg's JFIF segment first, then exiftool's Exif segment.
  const std::size_t exifStart = 4 + (std::size_t{photo[4]} << 8 | photo[5]);
  ASSERT_EQ(photo[exifStart + 1], 0xE1);
  const std::size_t segmentEnd =
      exifStart + 2 + (std::size_t{photo[exifStart + 2]} << 8 | photo[exifStart + 3]);
  for (std::size_t cut = 0; cut <= photo.size(); ++cut) {
    SCOPED_TRACE(cut);
    const Name name = ExifPhotoName(std::span(photo).first(cut));
    if (cut >= segmentEnd) {
      EXPECT_EQ(name, whole);
    } else if (name) {
      EXPECT_TRUE(IsSafeName(*name));
    }
  }
  for (std::size_t at = 0; at < segmentEnd; ++at) {
    for (const std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{'/'}}) {
      Bytes changed = photo;
      changed[at] = value;
      const Name name = ExifPhotoName(changed);
      if (name) {
        EXPECT_TRUE(IsSafeName(*name)) << "byte " << at << " made " << int{value};
      }
    }
  }
  Bytes longPhoto(kExifHeadBytes + 4096, 0);
  std::copy(photo.begin(), photo.begin() + static_cast<std::ptrdiff_t>(segmentEnd),
            longPhoto.begin());
  EXPECT_EQ(ExifPhotoName(longPhoto), whole);
}

}  // namespace
