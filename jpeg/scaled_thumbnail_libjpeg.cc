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

// The shape of the picture, and the one row that passes from the decoder
// to the encoder: a thumbnail is encoded row by row as it is decoded, so
// that no whole picture is held. All of it lives outside the frames that
// call setjmp.
struct Rows {
  JDIMENSION width = 0;
  JDIMENSION height = 0;
  int components = 0;
  J_COLOR_SPACE space = JCS_RGB;
  std::vector<JSAMPLE> row;
  JDIMENSION rowsMade = 0;
};

// The encoder of the thumbnail; each call runs one step under a setjmp of
// its own, so that a failure here never lands in the decoder's frame. A
// step that fails leaves the encoder failed, and the steps after it do
// nothing.
class RowEncoder {
 public:
  RowEncoder() {
    QuietErrors(&errors_);
    info_.err = &errors_.manager;
  }
  ~RowEncoder() {
    if (created_) jpeg_destroy_compress(&info_);
    std::free(bytes_);
  }
  RowEncoder(const RowEncoder&) = delete;
  RowEncoder& operator=(const RowEncoder&) = delete;

  bool Started() const { return started_; }
  bool Failed() const { return failed_; }

  void Start(const Rows& rows) {
    if (failed_ || started_) return;
    if (setjmp(errors_.failed) != 0) {
      failed_ = true;
      return;
    }
    jpeg_create_compress(&info_);
    created_ = true;
    jpeg_mem_dest(&info_, &bytes_, &size_);
    info_.image_width = rows.width;
    info_.image_height = rows.height;
    info_.input_components = rows.components;
    info_.in_color_space = rows.space;
    jpeg_set_defaults(&info_);
    jpeg_set_quality(&info_, kThumbnailQuality, TRUE);
    jpeg_start_compress(&info_, TRUE);
    started_ = true;
  }

  void Write(const Rows& rows) {
    if (failed_ || !started_) return;
    if (setjmp(errors_.failed) != 0) {
      failed_ = true;
      return;
    }
    // libjpeg takes rows as non-const pointers and never writes them.
    auto* row = const_cast<JSAMPLE*>(rows.row.data());
    jpeg_write_scanlines(&info_, &row, 1);
  }

  // The rows the decoding never reached are grey; then the encoded bytes.
  std::vector<std::uint8_t> Finish(Rows& rows) {
    if (failed_ || !started_) return {};
    std::fill(rows.row.begin(), rows.row.end(), kGrey);
    while (!failed_ && info_.next_scanline < info_.image_height) Write(rows);
    if (failed_) return {};
    if (setjmp(errors_.failed) != 0) return {};
    jpeg_finish_compress(&info_);
    return std::vector<std::uint8_t>(bytes_, bytes_ + size_);
  }

 private:
  jpeg_compress_struct info_{};
  JumpingErrors errors_{};
  bool created_ = false;
  bool started_ = false;
  bool failed_ = false;
  // jpeg_mem_dest allocates the encoded bytes with malloc, and grows them.
  unsigned char* bytes_ = nullptr;
  unsigned long size_ = 0;
};

// Decodes as many rows as the image gives, each handed to the encoder as
// it is made; the encoder starts with the first row. Between setjmp and any
// failure nothing is made that needs a destructor; the row and the lock on
// a whole frame, taken for an image of many scans, live in the caller's
// frame.
void Decode(const ImageReader& read, ChunkSource* source, Rows* rows, RowEncoder* encoder,
            WholeFrameHold* wholeFrame) {
  jpeg_decompress_struct info{};
  JumpingErrors errors{};
  QuietErrors(&errors);
  info.err = &errors.manager;
  if (setjmp(errors.failed) != 0) {
    jpeg_destroy_decompress(&info);
    return;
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
  rows->width = info.output_width;
  rows->height = info.output_height;
  rows->components = info.output_components;
  rows->space = info.out_color_space;
  rows->row.assign(std::size_t{rows->width} * static_cast<std::size_t>(rows->components), kGrey);
  while (info.output_scanline < info.output_height && !encoder->Failed()) {
    JSAMPROW row = rows->row.data();
    if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
    rows->rowsMade = info.output_scanline;
    encoder->Start(*rows);
    encoder->Write(*rows);
  }
  jpeg_abort_decompress(&info);
  jpeg_destroy_decompress(&info);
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
  Rows rows;
  RowEncoder encoder;
  // The chunk on the heap: a thread's stack need not hold it. Left as it
  // comes: UseChunkSource sets every field, and the chunk is filled before
  // it is read.
  const auto source = std::make_unique_for_overwrite<ChunkSource>();
  WholeFrameHold wholeFrame;
  Decode(read, source.get(), &rows, &encoder, &wholeFrame);
  wholeFrame.Release();
  if (rows.rowsMade == 0) return {};
  return encoder.Finish(rows);
}

bool ScaledThumbnailAvailable() { return true; }
