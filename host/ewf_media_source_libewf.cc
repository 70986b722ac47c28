// EWF images through libewf, which finds the segments, checks each chunk's
// checksum and inflates the compressed ones. A chunk whose checksum fails
// does not fail libewf's read: libewf zeroes it and adds its sectors to
// the handle's list of checksum errors. This source looks at that list
// after every read and reports those bytes as unreadable, as a failing
// sector of a card is.
#include <libewf.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/ewf_media_source.h"
#include "host/ewf_segments.h"
#include "host/native_path_spelling.h"

namespace {

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

// libewf's own account of a failure, for the hint; its error is freed.
std::string TakeMessage(libewf_error_t** error) {
  if (*error == nullptr) return "";
  char text[512] = {};
  libewf_error_sprint(*error, text, sizeof text);
  libewf_error_free(error);
  std::string message(text);
  // Its first line says what failed; the rest is the call chain.
  return message.substr(0, message.find('\n'));
}

// A segment's name that libewf derived from the native spelling of `name`,
// spelled back as the user spelled `name`: libewf changes only the
// extension, so each separator stands where it stood.
std::string UserSpelling(std::string segment, const std::string& name) {
  const std::string native = NativePathSpelling(name);
  for (std::size_t i = 0; i < segment.size() && i < name.size(); ++i) {
    if (segment[i] == native[i]) segment[i] = name[i];
  }
  return segment;
}

// The segments libewf finds for `name`, in order, spelled as `name` is;
// empty where it finds none.
std::vector<std::string> GlobSegments(const std::string& name) {
  libewf_error_t* error = nullptr;
  char** globbed = nullptr;
  int count = 0;
  std::vector<std::string> segments;
  const std::string native = NativePathSpelling(name);
  if (libewf_glob(native.c_str(), native.size(), LIBEWF_FORMAT_UNKNOWN, &globbed, &count, &error) !=
      1) {
    libewf_error_free(&error);
    return segments;
  }
  for (int i = 0; i < count; ++i) segments.push_back(UserSpelling(globbed[i], name));
  libewf_glob_free(globbed, count, &error);
  libewf_error_free(&error);
  return segments;
}

MediaOpenFailure SegmentFailure(const std::string& segment, const std::string& name,
                                const std::string& fault, IoCode code, const std::string& hint) {
  return MediaOpenFailure{
      Quoted(segment) + ", a segment of the EWF image " + Quoted(name) + ", " + fault, code, hint};
}

// Each segment's sections chain from its first header to its end: "next"
// in every segment but the last, "done" in the last, each segment
// numbered by its place in the set. A segment cut short, damaged, out of
// place or missing after the last one found is named. `chunks` gets the
// number of chunks the segments' tables list.
std::optional<MediaOpenFailure> CheckSegments(SourceFiles& host, const std::string& name,
                                              const std::vector<std::string>& segments,
                                              std::uint64_t* chunks) {
  const std::string copyAgain = "copy that segment again from the evidence";
  *chunks = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const EwfSegmentWalk walk = WalkEwfSegment(host, segments[i]);
    const bool last = i + 1 == segments.size();
    if (walk.end == EwfSegmentEnd::kCutShort) {
      return SegmentFailure(segments[i], name, "is cut short", io_code::kGeneralFailure, copyAgain);
    }
    if (walk.end == EwfSegmentEnd::kDamaged) {
      return SegmentFailure(
          segments[i], name,
          "is damaged: its section chain breaks at byte " + std::to_string(walk.damagedAt),
          io_code::kGeneralFailure, copyAgain);
    }
    if (walk.number != i + 1) {
      return SegmentFailure(
          segments[i], name,
          "holds segment " + std::to_string(walk.number) + ", not segment " + std::to_string(i + 1),
          io_code::kGeneralFailure,
          "put the segments of one image, and only those, beside the first one");
    }
    if (walk.end == EwfSegmentEnd::kDone && !last) {
      return SegmentFailure(segments[i], name,
                            "ends the image, but " + Quoted(segments[i + 1]) + " follows it",
                            io_code::kGeneralFailure,
                            "put the segments of one image, and only those, beside the first one");
    }
    if (walk.end == EwfSegmentEnd::kNext && last) {
      const std::string missing = NextEwfSegmentName(segments[i]).value_or("the next segment");
      return MediaOpenFailure{
          Quoted(missing) + ", a segment of the EWF image " + Quoted(name) + ", is missing",
          io_code::kFileNotFound, "put every segment of the image beside the first one"};
    }
    *chunks += walk.chunks;
  }
  return std::nullopt;
}

// The media size, which libewf reads from the first segment's volume
// section, is what the segments' chunks hold: more than all but the last
// of them and no more than all. libewf reads a volume section it cannot
// parse as no media, and media larger than its chunks as chunks that fail.
std::optional<MediaOpenFailure> CheckMediaSize(const std::string& first, const std::string& name,
                                               std::uint64_t mediaSize, std::uint64_t chunks,
                                               std::uint64_t chunkBytes) {
  if (mediaSize == 0 || chunkBytes == 0) {
    return SegmentFailure(first, name, "says the media holds no bytes", io_code::kGeneralFailure,
                          "copy that segment again from the evidence");
  }
  const std::uint64_t chunksNeeded = mediaSize / chunkBytes + (mediaSize % chunkBytes != 0);
  if (chunksNeeded == chunks) return std::nullopt;
  return SegmentFailure(first, name,
                        "says the media holds " + std::to_string(mediaSize) + " bytes, in " +
                            std::to_string(chunksNeeded) + " chunks, but the segments list " +
                            std::to_string(chunks) + " chunks",
                        io_code::kGeneralFailure, "copy the image again from the evidence");
}

class EwfMediaSource : public MediaSource {
 public:
  ~EwfMediaSource() override {
    libewf_error_t* error = nullptr;
    if (opened_) libewf_handle_close(handle_, &error);
    libewf_handle_free(&handle_, &error);
    libewf_error_free(&error);
  }

  static std::unique_ptr<EwfMediaSource> Open(const std::vector<std::string>& segments,
                                              std::string* message) {
    std::unique_ptr<EwfMediaSource> source(new EwfMediaSource);
    libewf_error_t* error = nullptr;
    if (libewf_handle_initialize(&source->handle_, &error) != 1) {
      *message = TakeMessage(&error);
      return nullptr;
    }
    std::vector<std::string> nativeSegments;
    for (const std::string& segment : segments)
      nativeSegments.push_back(NativePathSpelling(segment));
    std::vector<char*> names;
    for (std::string& segment : nativeSegments) names.push_back(segment.data());
    if (libewf_handle_open(source->handle_, names.data(), static_cast<int>(names.size()),
                           LIBEWF_OPEN_READ, &error) != 1) {
      *message = TakeMessage(&error);
      return nullptr;
    }
    source->opened_ = true;
    size64_t mediaSize = 0;
    std::uint32_t bytesPerSector = 0;
    std::uint32_t chunkBytes = 0;
    if (libewf_handle_get_media_size(source->handle_, &mediaSize, &error) != 1 ||
        libewf_handle_get_bytes_per_sector(source->handle_, &bytesPerSector, &error) != 1 ||
        libewf_handle_get_chunk_size(source->handle_, &chunkBytes, &error) != 1 ||
        libewf_handle_set_read_zero_chunk_on_error(source->handle_, 1, &error) != 1) {
      *message = TakeMessage(&error);
      return nullptr;
    }
    source->chunkBytes_ = chunkBytes;
    source->size_ = FileSize{true, mediaSize};
    source->bytesPerSector_ = bytesPerSector;
    source->description_.format = "ewf";
    source->description_.parts = segments;
    source->ReadHash("md5", "MD5");
    source->ReadHash("sha1", "SHA1");
    return source;
  }

  std::uint64_t ChunkBytes() const { return chunkBytes_; }
  FileSize Size() const override { return size_; }
  const MediaDescription& Description() const override { return description_; }
  IoCode Seek(std::uint64_t) override { return io_code::kOk; }

  IoCode Read(std::uint64_t offset, std::span<std::uint8_t> into, std::size_t* delivered) override {
    *delivered = 0;
    libewf_error_t* error = nullptr;
    const ssize_t got = libewf_handle_read_random(handle_, into.data(), into.size(),
                                                  static_cast<off64_t>(offset), &error);
    if (got < 0) {
      libewf_error_free(&error);
      return io_code::kGeneralFailure;
    }
    TakeNewChecksumErrors();
    std::uint64_t good = static_cast<std::uint64_t>(got);
    for (const Damage& damage : damaged_) {
      if (damage.end <= offset || damage.start >= offset + good) continue;
      if (damage.start <= offset) return io_code::kGeneralFailure;
      good = std::min(good, damage.start - offset);
    }
    *delivered = static_cast<std::size_t>(good);
    return io_code::kOk;
  }

 private:
  struct Damage {
    std::uint64_t start;
    std::uint64_t end;
  };

  EwfMediaSource() = default;

  void ReadHash(const char* type, const char* identifier) {
    libewf_error_t* error = nullptr;
    std::uint8_t value[160] = {};
    const int found = libewf_handle_get_utf8_hash_value(
        handle_, reinterpret_cast<const std::uint8_t*>(identifier), std::strlen(identifier), value,
        sizeof value, &error);
    libewf_error_free(&error);
    std::string hex(reinterpret_cast<const char*>(value));
    std::transform(hex.begin(), hex.end(), hex.begin(),
                   [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c + 32) : c; });
    const bool isHex = std::all_of(hex.begin(), hex.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
    if (found == 1 && !hex.empty() && isHex) description_.acquisitionHashes.push_back({type, hex});
  }

  // libewf adds a chunk to its list when a read first meets it.
  void TakeNewChecksumErrors() {
    libewf_error_t* error = nullptr;
    std::uint32_t count = 0;
    if (libewf_handle_get_number_of_checksum_errors(handle_, &count, &error) != 1) {
      libewf_error_free(&error);
      return;
    }
    for (; checksumErrorsTaken_ < count; ++checksumErrorsTaken_) {
      std::uint64_t firstSector = 0;
      std::uint64_t sectors = 0;
      if (libewf_handle_get_checksum_error(handle_, checksumErrorsTaken_, &firstSector, &sectors,
                                           &error) != 1) {
        libewf_error_free(&error);
        continue;
      }
      damaged_.push_back(
          Damage{firstSector * bytesPerSector_, (firstSector + sectors) * bytesPerSector_});
    }
  }

  libewf_handle_t* handle_ = nullptr;
  bool opened_ = false;
  FileSize size_;
  std::uint32_t bytesPerSector_ = 512;
  std::uint32_t chunkBytes_ = 0;
  MediaDescription description_;
  std::uint32_t checksumErrorsTaken_ = 0;
  std::vector<Damage> damaged_;
};

}  // namespace

std::unique_ptr<MediaSource> OpenEwfMediaSource(SourceFiles& host, const std::string& name,
                                                std::optional<MediaOpenFailure>* failure) {
  // libewf finds the segments by the names EWF gives them (.E01, .s01,
  // .L01, ...); an image under any other name is its one segment.
  std::vector<std::string> segments = GlobSegments(name);
  if (segments.empty()) segments.push_back(name);
  std::uint64_t chunks = 0;
  if ((*failure = CheckSegments(host, name, segments, &chunks))) return nullptr;
  std::string message;
  std::unique_ptr<EwfMediaSource> source = EwfMediaSource::Open(segments, &message);
  if (!source) {
    *failure = MediaOpenFailure{"cannot open the EWF image " + Quoted(name),
                                io_code::kGeneralFailure, "libewf: " + message};
    return nullptr;
  }
  *failure =
      CheckMediaSize(segments.front(), name, source->Size().bytes, chunks, source->ChunkBytes());
  if (*failure) return nullptr;
  return source;
}

bool EwfMediaReadable() { return true; }
