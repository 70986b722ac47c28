#pragma once

#include <tsk/libtsk.h>

#include <memory>

#include "card/source_bytes.h"

// The file systems are read with The Sleuth Kit, through its interface for
// images that its user reads: libtsk sees the very bytes the carve sees,
// whatever holds them (a device, split parts, an EWF image), and a sector
// that cannot be read reaches it as zeros, as it reaches the carve.

struct CloseImage {
  void operator()(TSK_IMG_INFO* image) const { tsk_img_close(image); }
};
struct CloseVolumes {
  void operator()(TSK_VS_INFO* volumes) const { tsk_vs_close(volumes); }
};
struct CloseFileSystem {
  void operator()(TSK_FS_INFO* fileSystem) const { tsk_fs_close(fileSystem); }
};

// libtsk's image of `source`; null where libtsk cannot make one.
std::unique_ptr<TSK_IMG_INFO, CloseImage> OpenSourceImage(SourceBytes& source);
