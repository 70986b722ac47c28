#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What Windows tells of the volume that holds a folder: its volume name
// (GetVolumeNameForVolumeMountPointW on GetVolumePathNameW's answer) and
// the numbers of the drives it lies on (IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS).
struct FolderVolume {
  std::string volumeName;  // "\\?\Volume{...}\"
  std::vector<std::uint32_t> diskNumbers;
};

// Whether the device source named `sourceName` holds that volume: it is the
// volume itself (\\.\E:, whose volume name is `sourceVolumeName`, or
// \\?\Volume{...}), or a drive it lies on (\\.\PhysicalDrive2). Names are
// compared as Windows does, without regard to case.
bool SourceHoldsVolume(std::string_view sourceName, std::string_view sourceVolumeName,
                       const FolderVolume& folder);
