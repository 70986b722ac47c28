// The date a photo was taken, read from its Exif data, against fixtures
// that exiftool wrote (fixtures/jpeg/make_fixtures.sh). Empty in a build
// without libexif.
#include "jpeg/exif_date_taken.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "jpeg/exif_thumbnail.h"
#include "tests/jpeg_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct DateCase {
  const char* fixture;
  std::string taken;
};

TEST(ExifDateTaken, TheDateTimeOriginalOfEachPhotoThatHasOne) {
  const std::vector<DateCase> cases = {
      // Motorola byte order, beside IFD0's ModifyDate 2021:02:03 04:05:06.
      {"exif_taken", "2020-01-24 23:11:53"},
      {"exif_taken_intel", "1999-12-31 23:59:59"},
      // A camera without a set clock: zeros are no date.
      {"exif_no_clock", ""},
      // Exif data without the tag, a JFIF image, and no segment at all.
      {"exif_progressive", ""},
      {"baseline", ""},
      {"bare", ""},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.fixture);
    EXPECT_EQ(ExifDateTaken(Fixture(c.fixture)), ExifDateTakenAvailable() ? c.taken : "");
  }
  EXPECT_EQ(ExifDateTaken({}), "");
}

// Only the head given is read: one that ends before the date's text gives
// no date, and the bytes of the image after it are never needed.
TEST(ExifDateTaken, ReadsOnlyTheHeadItIsGiven) {
  if (!ExifDateTakenAvailable()) GTEST_SKIP() << "no libexif in this build";
  const Bytes photo = Fixture("exif_taken");
  const std::string text = "2020:01:24 23:11:53";
  const auto at = std::search(photo.begin(), photo.end(), text.begin(), text.end());
  ASSERT_NE(at, photo.end());
  const auto textStart = static_cast<std::size_t>(at - photo.begin());
  EXPECT_EQ(ExifDateTaken(std::span(photo).first(textStart + 10)), "");
  // The Exif segment whole, after cjpeg's JFIF segment, and not a byte of
  // the image after it.
  const std::size_t exifStart = 4 + (std::size_t{photo[4]} << 8 | photo[5]);
  ASSERT_EQ(photo[exifStart + 1], 0xE1);
  const std::size_t segmentEnd =
      exifStart + 2 + (std::size_t{photo[exifStart + 2]} << 8 | photo[exifStart + 3]);
  ASSERT_GT(segmentEnd, textStart + text.size());
  EXPECT_EQ(ExifDateTaken(std::span(photo).first(segmentEnd)), "2020-01-24 23:11:53");
  // A head past kExifHeadBytes is read no further than that.
  Bytes longPhoto = photo;
  longPhoto.resize(kExifHeadBytes + 4096, 0);
  EXPECT_EQ(ExifDateTaken(longPhoto), "2020-01-24 23:11:53");
}

// The text is taken only as the date it must be: anything else in the tag
// is no date. The fixture's text, changed in place.
TEST(ExifDateTaken, TextThatIsNoDateIsNone) {
  if (!ExifDateTakenAvailable()) GTEST_SKIP() << "no libexif in this build";
  const Bytes photo = Fixture("exif_taken");
  const std::string text = "2020:01:24 23:11:53";
  const auto at = std::search(photo.begin(), photo.end(), text.begin(), text.end());
  ASSERT_NE(at, photo.end());
  const auto textStart = static_cast<std::size_t>(at - photo.begin());
  const std::vector<DateCase> cases = {
      {"2020:01:24 23:11:53", "2020-01-24 23:11:53"},
      {"1980:02:29 00:00:60", "1980-02-29 00:00:60"},
      {"    :  :     :  :  ", ""},
      {"2020:13:24 23:11:53", ""},
      {"2020:00:24 23:11:53", ""},
      {"2020:01:32 23:11:53", ""},
      {"2021:02:29 23:11:53", ""},
      {"2000:02:29 23:11:53", "2000-02-29 23:11:53"},
      {"2020:04:31 23:11:53", ""},
      {"2020:01:24 24:11:53", ""},
      {"2020-01-24 23:11:53", ""},
      {"2020:01:24T23:11:53", ""},
      {"<b>0:01:24 23:11:53", ""},
      {"2020:01:24 23:11:5\"", ""},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.fixture);
    Bytes changed = photo;
    std::copy_n(c.fixture, text.size(), changed.begin() + static_cast<std::ptrdiff_t>(textStart));
    EXPECT_EQ(ExifDateTaken(changed), c.taken);
  }
}

}  // namespace
