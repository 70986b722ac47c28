#include "card/libtsk_source_image.h"

#include <cstdint>
#include <new>
#include <span>

namespace {


// libtsk's image record comes first, so that the pointer libtsk hands the
// read callback is also this.
struct SourceImage {
  TSK_IMG_INFO info;
  SourceBytes* source;
};

ssize_t ReadSourceImage(TSK_IMG_INFO* image, TSK_OFF_T offset, char* into, size_t length) {
  SourceBytes& source = *reinterpret_cast<SourceImage*>(image)->source;
  if (offset < 0 || static_cast<std::uint64_t>(offset) >= source.Size()) return 0;
  const std::uint64_t left = source.Size() - static_cast<std::uint64_t>(offset);
  if (length > left) length = static_cast<size_t>(left);
  if (!source.ReadAt(static_cast<std::uint64_t>(offset),
                     std::span(reinterpret_cast<std::uint8_t*>(into), length))) {
    return -1;
  }
  return static_cast<ssize_t>(length);
}

void CloseSourceImage(TSK_IMG_INFO* image) { delete reinterpret_cast<SourceImage*>(image); }

void DescribeSourceImage(TSK_IMG_INFO*, FILE*) {}

}  // namespace

std::unique_ptr<TSK_IMG_INFO, CloseImage> OpenSourceImage(SourceBytes& source) {
  // The record holds libtsk's read cache: it is made zeroed, as libtsk's
  // own images are, and freed by libtsk's close through CloseSourceImage.
  SourceImage* image = new (std::nothrow) SourceImage{};
  if (image == nullptr) return nullptr;
  image->source = &source;
  TSK_IMG_INFO* opened =
      tsk_img_open_external(image, static_cast<TSK_OFF_T>(source.Size()), 512, &ReadSourceImage,
                            &CloseSourceImage, &DescribeSourceImage);
  if (opened == nullptr) {
    delete image;
    tsk_error_reset();
  }
  return std::unique_ptr<TSK_IMG_INFO, CloseImage>(opened);
}
