/*
 * Puts a table of source names to SourceHoldsVolume against two folder volumes, one on drive 2 and
 * one spanning drives 0 and 3.
 */
#include "host/volume_overlap.h"

#include <gtest/gtest.h>

namespace {

// Which Windows sources hold the volume of DIR, by the names and drive
// numbers that Windows gives.
TEST(SourceHoldsVolume, ByVolumeNameOrDriveNumber) {
  const FolderVolume onDriveTwo{"\\\\?\\Volume{1234-ab}\\", {2}};
  const FolderVolume spanned{"\\\\?\\Volume{77}\\", {0, 3}};
  struct Case {
    const char* source;
    const char* sourceVolume;
    // Refers to the volumes declared above, which outlive the table.
    const FolderVolume& folder;
    bool holds;
  };
  // Volume names match whatever the case of their letters and with or without the closing
  // backslash. A drive name must end in a whole number: PhysicalDrive0x is refused although drive
  // 0 is among the spanned volume's drives.
  for (const Case& c : {
           Case{"\\\\.\\E:", "\\\\?\\Volume{1234-AB}\\", onDriveTwo, true},
           Case{"\\\\.\\F:", "\\\\?\\Volume{99}\\", onDriveTwo, false},
           Case{"\\\\.\\E:", "", onDriveTwo, false},
           Case{"\\\\?\\Volume{1234-ab}", "", onDriveTwo, true},
           Case{"\\\\.\\Volume{1234-AB}", "", onDriveTwo, true},
           Case{"\\\\?\\Volume{5}", "", onDriveTwo, false},
           Case{"\\\\.\\PhysicalDrive2", "", onDriveTwo, true},
           Case{"\\\\.\\physicaldrive2", "", onDriveTwo, true},
           Case{"\\\\.\\PhysicalDrive1", "", onDriveTwo, false},
           Case{"\\\\.\\PhysicalDrive3", "", spanned, true},
           Case{"\\\\.\\PhysicalDrive", "", spanned, false},
           Case{"\\\\.\\PhysicalDrive0x", "", spanned, false},
       }) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(SourceHoldsVolume(c.source, c.sourceVolume, c.folder), c.holds);
  }
}

}  // namespace
