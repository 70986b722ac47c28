#pragma once

#include "host/host_files.h"

// True when writing into a folder on `folder`'s file system would write onto
// the source itself: the source is a block device, and the folder's file
// system lies on it or on one of its partitions. Writing there would
// overwrite the free space that is being carved.
constexpr bool WritingThereOverwritesSource(const DeviceIdentity& source,
                                            const DeviceIdentity& folder) {
  return source.blockDevice && (folder.device == source.device || folder.disk == source.device);
}
