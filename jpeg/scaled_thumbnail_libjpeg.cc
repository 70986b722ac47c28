// The thumbnail by libjpeg (libjpeg-turbo's libjpeg 6.2 interface), which
// decodes at a scale of M/8 by reducing each block's transform, at a small
// share of the cost of a whole decode. A warning (corrupt data, an early
// end) lets the decoding go on: the thumbnail shows what there is. An
// error ends it; the rows made by then are kept.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "jpeg/scaled_thumbnail.h"
#include "jpeg/whole_frame_hold.h"
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "jpeg/libjpeg_frame_bytes.h"

namespace {

// The quality the thumbnail is encoded at: small files, no visible blocks
// at the size a sheet shows it.
constexpr int kThumbnailQuality = 75;
// A mid grey, for the rows an image that breaks off never reaches.
constexpr JSAMPLE kGrey = 0x80;

struct JumpingErrors {
  jpeg_error_mgr manager;
  std::jmp_buf failed;
};

[[noreturn]] void Jump(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JumpingErrors*>(info->err)->failed, 1);
}

void SayNothing(j_common_ptr) {}

void QuietErrors(JumpingErrors* errors) {
  jpeg_std_error(&errors->manager);
  errors->manager.error_exit = Jump;
  errors->manager.output_message = SayNothing;
}

// The least reduction M/8 that leaves the long side at kThumbnailSide or
// more, and 1/8 for any image that large at 1/8.
unsigned int ScaleNumerator(JDIMENSION width, JDIMENSION height) {
  const JDIMENSION longSide = width > height ? width : height;
  for (unsigned int numerator = 1; numerator < 8; ++numerator) {
    if (std::uint64_t{longSide} * numerator / 8 >= kThumbnailSide) return numerator;
  }
  return 8;
}

// libjpeg's source of the image's bytes: the reader, a chunk at a time.
// At the image's end an end-of-image marker stands in for the rest, as
// libjpeg's own sources do, and the decoding ends with what it has.
struct ChunkSource {
  jpeg_source_mgr manager;
  const ImageReader* read;
  JOCTET chunk[kThumbnailChunk];
};

void StartChunks(j_decompress_ptr) {}

boolean FillChunk(j_decompress_ptr info) {
  auto* source = reinterpret_cast<ChunkSource*>(info->src);
  std::size_t filled = (*source->read)(std::span<std::uint8_t>(source->chunk, kThumbnailChunk));
  if (filled == 0) {
    source->chunk[0] = 0xFF;
    source->chunk[1] = JPEG_EOI;
    filled = 2;
  }
  source->manager.next_input_byte = source->chunk;
  source->manager.bytes_in_buffer = filled;
  return TRUE;
}

void SkipChunkBytes(j_decompress_ptr info, long count) {
  jpeg_source_mgr* manager = info->src;
  while (count > static_cast<long>(manager->bytes_in_buffer)) {
    count -= static_cast<long>(manager->bytes_in_buffer);
    FillChunk(info);
  }
  if (count > 0) {
    manager->next_input_byte += count;
    manager->bytes_in_buffer -= static_cast<std::size_t>(count);
  }
}

void EndChunks(j_decompress_ptr) {}

void UseChunkSource(j_decompress_ptr info, ChunkSource* source, const ImageReader* read) {
  source->read = read;
  source->manager.init_source = StartChunks;
  source->manager.fill_input_buffer = FillChunk;
  source->manager.skip_input_data = SkipChunkBytes;
  source->manager.resync_to_restart = jpeg_resync_to_restart;
  source->manager.term_source = EndChunks;
  source->manager.bytes_in_buffer = 0;
  source->manager.next_input_byte = nullptr;
  info->src = &source->manager;
}

// The decoded picture, all of it outside the frames that call setjmp.
struct Picture {
  JDIMENSION width = 0;
  JDIMENSION height = 0;
  int components = 0;
  J_COLOR_SPACE space = JCS_RGB;
  std::vector<JSAMPLE> pixels;
  JDIMENSION rowsMade = 0;
};

// Decodes as many rows as the image gives. Between setjmp and any failure
// nothing is made that needs a destructor; the picture's buffer and the
// lock on a whole frame, taken for an image of many scans, live in the
// caller's frame.
bool Decode(const ImageReader& read, ChunkSource* source, Picture* picture,
            WholeFrameHold* wholeFrame) {
  jpeg_decompress_struct info{};
  JumpingErrors errors{};
  QuietErrors(&errors);
  info.err = &errors.manager;
  if (setjmp(errors.failed) != 0) {
    jpeg_destroy_decompress(&info);
    return picture->rowsMade > 0;
  }
  jpeg_create_decompress(&info);
  UseChunkSource(&info, source, &read);
  jpeg_read_header(&info, TRUE);
  info.scale_num = ScaleNumerator(info.image_width, info.image_height);
  info.scale_denom = 8;
  // Grey stays grey; every other colour space becomes RGB.
  info.out_color_space = info.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
  info.dct_method = JDCT_IFAST;
  if (jpeg_has_multiple_scans(&info)) wholeFrame->Take(WholeFrameBytes(info));
  jpeg_start_decompress(&info);
  picture->width = info.output_width;
  picture->height = info.output_height;
  picture->components = info.output_components;
  picture->space = info.out_color_space;
  picture->pixels.assign(
      std::size_t{picture->width} * picture->height * static_cast<std::size_t>(picture->components),
      kGrey);
  const std::size_t rowSize =
      std::size_t{picture->width} * static_cast<std::size_t>(picture->components);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = picture->pixels.data() + std::size_t{info.output_scanline} * rowSize;
    if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
    picture->rowsMade = info.output_scanline;
  }
  jpeg_abort_decompress(&info);
  jpeg_destroy_decompress(&info);
  return picture->rowsMade > 0;
}

bool Encode(const Picture& picture, unsigned char** bytes, unsigned long* size) {
  jpeg_compress_struct info{};
  JumpingErrors errors{};
  QuietErrors(&errors);
  info.err = &errors.manager;
  if (setjmp(errors.failed) != 0) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, bytes, size);
  info.image_width = picture.width;
  info.image_height = picture.height;
  info.input_components = picture.components;
  info.in_color_space = picture.space;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, kThumbnailQuality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const std::size_t rowSize =
      std::size_t{picture.width} * static_cast<std::size_t>(picture.components);
  while (info.next_scanline < info.image_height) {
    // libjpeg takes rows as non-const pointers and never writes them.
    auto* row =
        const_cast<JSAMPLE*>(picture.pixels.data() + std::size_t{info.next_scanline} * rowSize);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

std::vector<std::uint8_t> ScaledThumbnail(std::span<const std::uint8_t> image) {
  if (image.empty()) return {};
  return ScaledThumbnailFrom([&image](std::span<std::uint8_t> into) {
    const std::size_t given = std::min(into.size(), image.size());
    std::copy_n(image.begin(), given, into.begin());
    image = image.subspan(given);
    return given;
  });
}

std::vector<std::uint8_t> ScaledThumbnailFrom(const ImageReader& read) {
  Picture picture;
  // The chunk on the heap: a thread's stack need not hold it.
  const auto source = std::make_unique<ChunkSource>();
  WholeFrameHold wholeFrame;
  const bool decoded = Decode(read, source.get(), &picture, &wholeFrame);
  wholeFrame.Release();
  if (!decoded) return {};
  // jpeg_mem_dest allocates the encoded bytes with malloc, and grows them.
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  std::vector<std::uint8_t> thumbnail;
  if (Encode(picture, &bytes, &size)) thumbnail.assign(bytes, bytes + size);
  std::free(bytes);
  return thumbnail;
}

bool ScaledThumbnailAvailable() { return true; }
