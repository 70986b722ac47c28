#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// How markcard names the photos in a piece folder, and so which names in a
// piece folder are its own:
// - a piece is placed under a drawn name: two numbers below 150 in
//   decimal, one directly after the other, and ".jpg" ("742.jpg");
// - a photo that a file system record names then takes that record's file
//   name, made safe (SafeFileName), and where another photo has that name
//   in the folder already, a copy number: "IMG_1234 (2).JPG";
// - one that no record names takes the name its Exif data gives, when it
//   was taken and by which camera, and ".jpg":
//   "2020-08-27_23-16-12_Pixel_4a.jpg", with a copy number likewise.

// True for a name that the drawing can give.
bool IsDrawablePieceName(std::string_view name);

// The name a photo takes from the path of the record that names it
// ("DCIM/100CANON/IMG_1234.JPG" gives "IMG_1234.JPG"); empty where the
// path ends in no name.
std::string OriginalPieceName(std::string_view originalPath);

// The folder under DIR that --layout=folders gives a photo whose record
// has `originalPath`: the path's folders, each made safe (SafeFileName)
// and empty ones left out, "DCIM/100CANON" for "DCIM/100CANON/IMG_1234.JPG";
// empty for a photo in its file system's root, which stays in its numbered
// folder. `prefix` ("p2": a card of more than one file system) comes
// first where it is not empty. Nothing it gives is markcard's own: a
// folder named "thumbs" in any place, and at the top, one named as a
// numbered folder ("0001") or as a file of the run ("report.xml",
// "index.html", any case), takes a leading "_".
std::string OriginalPieceFolder(std::string_view originalPath, std::string_view prefix);

// The prefix of a file system's folders on a card of more than one: "p"
// and its place in the partition table ("p1"; "p0" without one).
std::string FileSystemFolder(std::uint32_t partition);

// `name` with copy number `copy` (2 or more) before its extension:
// "IMG_1234 (2).JPG"; "README (2)" for a name with none.
std::string NameWithCopyNumber(std::string_view name, std::uint32_t copy);

// `name` without the copy number that NameWithCopyNumber put in; `name`
// itself where it holds none.
std::string NameWithoutCopyNumber(std::string_view name);

// The name of a photo whose Exif data gives `exifName`
// ("2020-08-27_23-16-12_Pixel_4a"): that and ".jpg".
std::string ExifPieceName(std::string_view exifName);

// True for a name that ExifPieceName gives, with or without a copy number.
bool IsExifPieceName(std::string_view name);

// Whether `entry` is a name that the contact sheet makes in a piece
// folder: the folder's page, that page while it is written, and the
// thumbnails' folder.
bool IsSheetName(std::string_view entry);

// Whether `entry`, a name in a piece folder, is one that markcard gives: a
// drawn name, an Exif name, or with its copy number taken out, a name for
// which `givenByRecord` is true.
bool IsOwnPieceName(std::string_view entry,
                    const std::function<bool(std::string_view)>& givenByRecord);
