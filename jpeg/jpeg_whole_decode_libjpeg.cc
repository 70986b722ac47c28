// The whole decode by libjpeg (libjpeg-turbo's libjpeg 6.2 interface). Every
// warning is taken as a failure: libjpeg warns, and goes on, where data is
// corrupt, ends early, or a restart marker is missing.
#include <csetjmp>
#include <cstdio>
#include <vector>

#include "jpeg/jpeg_whole_decode.h"
#include "jpeg/whole_frame_hold.h"
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "jpeg/libjpeg_frame_bytes.h"

namespace {

struct FailingErrors {
  jpeg_error_mgr manager;
  std::jmp_buf failed;
};

[[noreturn]] void Fail(j_common_ptr info) {
  std::longjmp(reinterpret_cast<FailingErrors*>(info->err)->failed, 1);
}

// Level -1 is a warning; levels 0 and up are trace messages.
void FailOnWarning(j_common_ptr info, int level) {
  if (level < 0) Fail(info);
}

void SayNothing(j_common_ptr) {}

struct WholeSource {
  jpeg_source_mgr manager;
  JpegJoinedBytes* bytes;
};

void StartSource(j_decompress_ptr) {}
void EndSource(j_decompress_ptr) {}

// Bytes that end before the end of image are a failure, not the fake end
// libjpeg's own sources put there.
boolean FillFromBytes(j_decompress_ptr info) {
  auto* source = reinterpret_cast<WholeSource*>(info->src);
  const std::span<const std::uint8_t> chunk = source->bytes->NextChunk();
  if (chunk.empty()) Fail(reinterpret_cast<j_common_ptr>(info));
  source->manager.next_input_byte = chunk.data();
  source->manager.bytes_in_buffer = chunk.size();
  return TRUE;
}

void SkipBytes(j_decompress_ptr info, long count) {
  jpeg_source_mgr* manager = info->src;
  while (count > static_cast<long>(manager->bytes_in_buffer)) {
    count -= static_cast<long>(manager->bytes_in_buffer);
    FillFromBytes(info);
  }
  if (count > 0) {
    manager->next_input_byte += count;
    manager->bytes_in_buffer -= static_cast<std::size_t>(count);
  }
}

// Between setjmp and any failure nothing is made that needs a destructor:
// the row buffer and the lock on a whole frame, taken for an image of many
// scans, live in the caller's frame.
bool Decode(WholeSource* source, std::vector<JSAMPLE>* row, WholeFrameHold* wholeFrame) {
  jpeg_decompress_struct info{};
  FailingErrors errors{};
  jpeg_std_error(&errors.manager);
  errors.manager.error_exit = Fail;
  errors.manager.emit_message = FailOnWarning;
  errors.manager.output_message = SayNothing;
  info.err = &errors.manager;
  if (setjmp(errors.failed) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  source->manager.init_source = StartSource;
  source->manager.fill_input_buffer = FillFromBytes;
  source->manager.skip_input_data = SkipBytes;
  source->manager.resync_to_restart = jpeg_resync_to_restart;
  source->manager.term_source = EndSource;
  source->manager.bytes_in_buffer = 0;
  source->manager.next_input_byte = nullptr;
  info.src = &source->manager;
  jpeg_read_header(&info, TRUE);
  info.scale_num = 1;
  info.scale_denom = 8;
  info.dct_method = JDCT_IFAST;
  info.do_fancy_upsampling = FALSE;
  if (jpeg_has_multiple_scans(&info)) wholeFrame->Take(WholeFrameBytes(info));
  jpeg_start_decompress(&info);
  row->resize(std::size_t{info.output_width} * static_cast<std::size_t>(info.output_components));
  JSAMPROW rows = row->data();
  while (info.output_scanline < info.output_height) {
    if (jpeg_read_scanlines(&info, &rows, 1) != 1) {
      jpeg_destroy_decompress(&info);
      return false;
    }
  }
  // Reads on to the end of image: the scans after the last row's.
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

bool JpegDecodesWholeWithoutWarning(JpegJoinedBytes& bytes) {
  WholeSource source{};
  source.bytes = &bytes;
  std::vector<JSAMPLE> row;
  WholeFrameHold wholeFrame;
  return Decode(&source, &row, &wholeFrame);
}
