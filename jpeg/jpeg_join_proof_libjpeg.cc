// The proof of a join by libjpeg (libjpeg-turbo's libjpeg 6.2 interface).
// Every warning is taken as a failure: libjpeg warns, and goes on, where data
// is corrupt, ends early, or a restart marker is missing.
//
// libjpeg makes pixels only for the band of rows around the joint; the rows
// before it it skips (their codes decoded, no pixels made), and past it it
// stops. Our own decoder, fed every byte libjpeg is given and then the rest,
// tells whether the coded data goes on soundly to the end of image after
// exactly the frame's MCUs.
#include <array>
#include <csetjmp>
#include <cstdio>
#include <optional>
#include <vector>

#include "jpeg/jpeg_join_proof.h"
#include "jpeg/jpeg_scan_decoder.h"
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

// The joined bytes as libjpeg's source, each chunk also fed to our own
// decoder from the first byte of coded data on.
struct JoinedSource {
  jpeg_source_mgr manager;
  JpegJoinedBytes* bytes;
  bool partial;
  std::uint64_t codedDataOffset;
  std::uint64_t given = 0;
  JpegScanDecoder* decoder;

  std::span<const std::uint8_t> Next() {
    const std::span<const std::uint8_t> chunk = bytes->NextChunk();
    const std::uint64_t header = codedDataOffset > given ? codedDataOffset - given : 0;
    if (header < chunk.size()) decoder->Feed(chunk.subspan(static_cast<std::size_t>(header)));
    given += chunk.size();
    return chunk;
  }
};

constexpr JOCTET kEndOfImage[] = {0xFF, 0xD9};

void StartSource(j_decompress_ptr) {}
void EndSource(j_decompress_ptr) {}

// The bytes ending before the end of image is a failure, not the fake end
// libjpeg's own sources insert.
boolean FillFromJoined(j_decompress_ptr info) {
  auto* source = reinterpret_cast<JoinedSource*>(info->src);
  const std::span<const std::uint8_t> chunk = source->Next();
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

// Everything the decoding changes, outside the frame that calls setjmp.
struct BandDecoding {
  JpegRowBand band;
  // The current row and the rows above it the measures read, round.
  std::uint32_t rowsKept = 0;
  std::vector<JSAMPLE> rows;
  std::array<std::optional<JpegSeamMeasure>, 4> measures;
  std::uint32_t rowsMade = 0;
  bool libjpegClean = false;
};

JpegSampleStep StepOf(const jpeg_decompress_struct& info, int component) {
  if (info.num_components == 1) return {};
  const jpeg_component_info& sampled = info.comp_info[component];
  return {static_cast<std::uint32_t>(info.max_h_samp_factor / sampled.h_samp_factor),
          static_cast<std::uint32_t>(info.max_v_samp_factor / sampled.v_samp_factor)};
}

// Skips the rows before the band: libjpeg-turbo decodes their codes and
// makes no pixels; another libjpeg reads them into the first kept row.
void SkipRows(jpeg_decompress_struct* info, BandDecoding* decoding) {
#ifdef LIBJPEG_TURBO_VERSION
  jpeg_skip_scanlines(info, decoding->band.first);
#endif
  while (info->output_scanline < decoding->band.first) {
    JSAMPROW row = decoding->rows.data();
    jpeg_read_scanlines(info, &row, 1);
  }
}

// Decodes the band and measures the seam in each component. Runs between
// setjmp and any failure: makes nothing that needs a destructor.
void DecodeBand(jpeg_decompress_struct* info, BandDecoding* decoding) {
  jpeg_start_decompress(info);
  const JDIMENSION width = info->output_width;
  const std::uint32_t channels = static_cast<std::uint32_t>(info->output_components);
  const std::size_t rowSize = std::size_t{width} * channels;
  SkipRows(info, decoding);
  const auto rowAt = [&](std::uint32_t y) {
    return decoding->rows.data() + (y % decoding->rowsKept) * rowSize;
  };
  const JpegRowBand band = decoding->band;
  while (info->output_scanline < band.end) {
    const std::uint32_t y = info->output_scanline;
    JSAMPROW row = rowAt(y);
    if (jpeg_read_scanlines(info, &row, 1) != 1) return;
    ++decoding->rowsMade;
    for (std::uint32_t c = 0; c < channels; ++c) {
      const JpegSampleStep step = StepOf(*info, static_cast<int>(c));
      JpegSeamRows seamRows{row + c, {}};
      for (std::uint32_t samples = 1; samples <= seamRows.above.size(); ++samples) {
        const std::uint32_t rows = samples * step.down;
        seamRows.above[samples - 1] = y >= band.first + rows ? rowAt(y - rows) + c : nullptr;
      }
      decoding->measures[c]->AddRow(y, seamRows, width, channels);
    }
  }
  if (info->output_scanline == info->output_height) jpeg_finish_decompress(info);
  decoding->libjpegClean = true;
}

// libjpeg's part of the proof: sets up the measures from the header libjpeg
// read and decodes the band; libjpegClean tells whether it failed or warned.
void RunLibjpeg(jpeg_decompress_struct* info, FailingErrors* errors, const JpegCodedLayout& layout,
                std::uint32_t jointMcu, std::uint32_t endMcu, BandDecoding* decoding) {
  if (setjmp(errors->failed) != 0) return;
  jpeg_read_header(info, TRUE);
  // The frame as the layout read it: the rows kept and the band hang on it.
  const bool interleaved = info->num_components > 1;
  if (info->image_width != layout.width || info->image_height != layout.height ||
      info->num_components != layout.componentCount || info->num_components > 4 ||
      (interleaved && (info->max_h_samp_factor != layout.maxHorizontal ||
                       info->max_v_samp_factor != layout.maxVertical))) {
    return;
  }
  // Each component as coded, its samples replicated and not smoothed, so
  // that no pixel mixes samples from both sides of the joint.
  info->out_color_space = info->jpeg_color_space;
  info->do_fancy_upsampling = FALSE;
  for (int c = 0; c < info->num_components; ++c) {
    decoding->measures[static_cast<std::size_t>(c)].emplace(layout, jointMcu, endMcu,
                                                            StepOf(*info, c));
  }
  DecodeBand(info, decoding);
}

// Our own decoder's verdict, once it has the rest of the bytes: the whole
// image sound to its end; or a partial image sound up to `endMcu`.
bool CodedDataSound(JoinedSource& source, JpegScanDecoder& decoder, std::uint32_t endMcu) {
  while (decoder.status() == JpegScanDecoder::Status::kDecoding) {
    if (source.Next().empty()) break;
  }
  if (endMcu == 0) return decoder.status() == JpegScanDecoder::Status::kEnded;
  return decoder.status() == JpegScanDecoder::Status::kDecoding && decoder.mcus() >= endMcu;
}

}  // namespace

JpegJoinProof ProveJpegJoin(JpegJoinedBytes& bytes, const JpegCodedLayout& layout,
                            std::uint32_t jointMcu, std::uint32_t endMcu) {
  JpegJoinProof proof;
  proof.available = true;
  JpegScanDecoder decoder(layout, 0);
  jpeg_decompress_struct info{};
  FailingErrors errors{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = Fail;
  errors.manager.emit_message = FailOnWarning;
  errors.manager.output_message = SayNothing;
  JoinedSource source{};
  source.bytes = &bytes;
  source.partial = endMcu != 0;
  source.codedDataOffset = layout.codedDataOffset;
  source.decoder = &decoder;
  source.manager.init_source = StartSource;
  source.manager.fill_input_buffer = FillFromJoined;
  source.manager.skip_input_data = SkipInJoined;
  source.manager.resync_to_restart = jpeg_resync_to_restart;
  source.manager.term_source = EndSource;
  BandDecoding decoding;
  decoding.band = JpegSeamMeasure::SeamRows(layout, jointMcu);
  // The kept rows, made before libjpeg can fail: no component's samples lie
  // farther apart down than the largest sampling factor.
  decoding.rowsKept =
      JpegSeamMeasure::kRowsAbove * (layout.componentCount > 1 ? layout.maxVertical : 1u) + 1;
  decoding.rows.resize(decoding.rowsKept * std::size_t{layout.width} * layout.componentCount);
  jpeg_create_decompress(&info);
  info.src = &source.manager;
  RunLibjpeg(&info, &errors, layout, jointMcu, endMcu != 0 ? endMcu : UINT32_MAX, &decoding);
  jpeg_destroy_decompress(&info);
  proof.rowsMade = decoding.rowsMade;
  proof.decodedClean = decoding.libjpegClean && CodedDataSound(source, decoder, endMcu);
  bool continuous = decoding.measures[0].has_value();
  for (std::size_t c = 0; c < decoding.measures.size() && decoding.measures[c]; ++c) {
    const JpegSeamMeasure& measure = *decoding.measures[c];
    const bool componentContinuous = measure.continuous();
    // The luminance's figures, or the first component's that breaks.
    if (c == 0 || (continuous && !componentContinuous)) {
      proof.seamDifference = measure.seamDifference();
      proof.referenceDifference = measure.referenceDifference();
      proof.seamShift = measure.seamShift();
      proof.nearSeamDifference = measure.nearSeamDifference();
      proof.seamError = measure.seamError();
      proof.seamShiftError = measure.seamShiftError();
      proof.measuredComponent = static_cast<std::uint8_t>(c);
    }
    continuous = continuous && componentContinuous;
  }
  proof.continuous = proof.decodedClean && continuous;
  return proof;
}

bool JpegJoinProofAvailable() { return true; }
