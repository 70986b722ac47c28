// The proof of a join by libjpeg (libjpeg-turbo's libjpeg 6.2 interface).
// Every warning is taken as a failure: libjpeg warns, and goes on, where data
// is corrupt, ends early, or a restart marker is missing.
#include <csetjmp>
#include <cstdio>
#include <vector>

#include "jpeg/jpeg_join_proof.h"
#include "jpeg/jpeg_seam_measure.h"
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace {

struct FailingErrors {
  jpeg_error_mgr manager;
  std::jmp_buf failed;
  // The bytes of a partial image ran out: what libjpeg warns of from there
  // on is the end it was given.
  bool bytesEnded = false;
};

[[noreturn]] void Fail(j_common_ptr info) {
  std::longjmp(reinterpret_cast<FailingErrors*>(info->err)->failed, 1);
}

// Level -1 is a warning; levels 0 and up are trace messages.
void FailOnWarning(j_common_ptr info, int level) {
  if (level < 0 && !reinterpret_cast<FailingErrors*>(info->err)->bytesEnded) Fail(info);
}

void SayNothing(j_common_ptr) {}

struct JoinedSource {
  jpeg_source_mgr manager;
  JpegJoinedBytes* bytes;
  bool partial;
};

constexpr JOCTET kEndOfImage[] = {0xFF, 0xD9};

void StartSource(j_decompress_ptr) {}
void EndSource(j_decompress_ptr) {}

// The bytes ending before the end of image is a failure, not the fake end
// libjpeg's own sources insert.
boolean FillFromJoined(j_decompress_ptr info) {
  auto* source = reinterpret_cast<JoinedSource*>(info->src);
  const std::span<const std::uint8_t> chunk = source->bytes->NextChunk();
  if (chunk.empty()) {
    if (!source->partial) Fail(reinterpret_cast<j_common_ptr>(info));
    reinterpret_cast<FailingErrors*>(info->err)->bytesEnded = true;
    source->manager.next_input_byte = kEndOfImage;
    source->manager.bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
  }
  source->manager.next_input_byte = chunk.data();
  source->manager.bytes_in_buffer = chunk.size();
  return TRUE;
}

void SkipInJoined(j_decompress_ptr info, long count) {
  jpeg_source_mgr& manager = *info->src;
  while (count > 0) {
    if (manager.bytes_in_buffer == 0) FillFromJoined(info);
    const long step = count < static_cast<long>(manager.bytes_in_buffer)
                          ? count
                          : static_cast<long>(manager.bytes_in_buffer);
    manager.next_input_byte += step;
    manager.bytes_in_buffer -= static_cast<std::size_t>(step);
    count -= step;
  }
}

// Decodes every row and measures the seams. The pixels are read as
// luminance where libjpeg converts to it, otherwise as the first channel.
// Runs between setjmp and any failure: holds nothing that needs a destructor.
bool DecodeAndMeasure(jpeg_decompress_struct* info, JSAMPLE* rows, JpegSeamMeasure* seams) {
  jpeg_start_decompress(info);
  const JDIMENSION width = info->output_width;
  const int channels = info->output_components;
  const std::size_t rowSize = static_cast<std::size_t>(width) * channels;
  JSAMPLE* aboveThat = rows;
  JSAMPLE* previous = rows + rowSize;
  JSAMPLE* current = rows + 2 * rowSize;
  while (info->output_scanline < info->output_height) {
    const JDIMENSION y = info->output_scanline;
    JSAMPROW row = current;
    if (jpeg_read_scanlines(info, &row, 1) != 1) return false;
    seams->AddRow(y, current, y < 1 ? nullptr : previous, y < 2 ? nullptr : aboveThat, width,
                  static_cast<std::uint32_t>(channels));
    JSAMPLE* free = aboveThat;
    aboveThat = previous;
    previous = current;
    current = free;
  }
  jpeg_finish_decompress(info);
  return true;
}

}  // namespace

JpegJoinProof ProveJpegJoin(JpegJoinedBytes& bytes, const JpegCodedLayout& layout,
                            std::uint32_t jointMcu, std::uint32_t endMcu) {
  JpegJoinProof proof;
  proof.available = true;
  jpeg_decompress_struct info{};
  FailingErrors errors{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = Fail;
  errors.manager.emit_message = FailOnWarning;
  errors.manager.output_message = SayNothing;
  JoinedSource source{};
  source.bytes = &bytes;
  source.partial = endMcu != 0;
  source.manager.init_source = StartSource;
  source.manager.fill_input_buffer = FillFromJoined;
  source.manager.skip_input_data = SkipInJoined;
  source.manager.resync_to_restart = jpeg_resync_to_restart;
  source.manager.term_source = EndSource;
  // Three rows of up to 65535 pixels of up to 4 channels, made before setjmp.
  std::vector<JSAMPLE> rows(3 * static_cast<std::size_t>(layout.width) * 4);
  JpegSeamMeasure seams(layout, jointMcu, endMcu != 0 ? endMcu : UINT32_MAX);
  // Set only past the last point a failure can jump from.
  volatile bool clean = false;
  jpeg_create_decompress(&info);
  if (setjmp(errors.failed) == 0) {
    info.src = &source.manager;
    jpeg_read_header(&info, TRUE);
    if (info.jpeg_color_space == JCS_YCbCr) info.out_color_space = JCS_GRAYSCALE;
    clean = info.image_width == layout.width && info.image_height == layout.height &&
            DecodeAndMeasure(&info, rows.data(), &seams);
  }
  jpeg_destroy_decompress(&info);
  proof.decodedClean = clean;
  proof.seamDifference = seams.seamDifference();
  proof.referenceDifference = seams.referenceDifference();
  proof.continuous = clean && seams.continuous();
  return proof;
}

bool JpegJoinProofAvailable() { return true; }
