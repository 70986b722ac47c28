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

// The segments libewf finds for `name`, in order; empty where it finds none.
std::vector<std::string> GlobSegments(const std::string& name) {
  libewf_error_t* error = nullptr;
  char** globbed = nullptr;
  int count = 0;
  std::vector<std::string> segments;
  if (libewf_glob(name.c_str(), name.size(), LIBEWF_FORMAT_UNKNOWN, &globbed, &count, &error) !=
      1) {
    libewf_error_free(&error);
    return segments;
  }
  segments.assign(globbed, globbed + count);
  libewf_glob_free(globbed, count, &error);
  libewf_error_free(&error);
  return segments;
}

// Every segment but the last ends with "next", and the last with "done":
// a segment cut short, or missing after the last one found, is named.
std::optional<MediaOpenFailure> CheckSegments(HostFiles& host, const std::string& name,
                                              const std::vector<std::string>& segments) {
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const EwfSegmentEnd end = ReadEwfSegmentEnd(host, segments[i]);
    if (end == EwfSegmentEnd::kCutShort) {
      return MediaOpenFailure{
          Quoted(segments[i]) + ", a segment of the EWF image " + Quoted(name) + ", is cut short",
          io_code::kGeneralFailure, "copy that segment again from the evidence"};
    }
    if (end == EwfSegmentEnd::kNext && i + 1 == segments.size()) {
      const std::string missing = NextEwfSegmentName(segments[i]).value_or("the next segment");
      return MediaOpenFailure{
          Quoted(missing) + ", a segment of the EWF image " + Quoted(name) + ", is missing",
          io_code::kFileNotFound, "put every segment of the image beside the first one"};
    }
  }
  return std::nullopt;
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
    std::vector<char*> names;
    for (const std::string& segment : segments) names.push_back(const_cast<char*>(segment.c_str()));
    if (libewf_handle_open(source->handle_, names.data(), static_cast<int>(names.size()),
                           LIBEWF_OPEN_READ, &error) != 1) {
      *message = TakeMessage(&error);
      return nullptr;
    }
    source->opened_ = true;
    size64_t mediaSize = 0;
    std::uint32_t bytesPerSector = 0;
    if (libewf_handle_get_media_size(source->handle_, &mediaSize, &error) != 1 ||
        libewf_handle_get_bytes_per_sector(source->handle_, &bytesPerSector, &error) != 1 ||
        libewf_handle_set_read_zero_chunk_on_error(source->handle_, 1, &error) != 1) {
      *message = TakeMessage(&error);
      return nullptr;
    }
    source->size_ = FileSize{true, mediaSize};
    source->bytesPerSector_ = bytesPerSector;
    source->description_.format = "ewf";
    source->description_.parts = segments;
    source->ReadHash("md5", "MD5");
    source->ReadHash("sha1", "SHA1");
    return source;
  }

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
  MediaDescription description_;
  std::uint32_t checksumErrorsTaken_ = 0;
  std::vector<Damage> damaged_;
};

}  // namespace

std::unique_ptr<MediaSource> OpenEwfMediaSource(HostFiles& host, const std::string& name,
                                                std::optional<MediaOpenFailure>* failure) {
  // libewf finds the segments by the names EWF gives them (.E01, .s01,
  // .L01, ...); an image under any other name is its one segment.
  std::vector<std::string> segments = GlobSegments(name);
  if (segments.empty()) segments.push_back(name);
  if ((*failure = CheckSegments(host, name, segments))) return nullptr;
  std::string message;
  std::unique_ptr<EwfMediaSource> source = EwfMediaSource::Open(segments, &message);
  if (!source) {
    *failure = MediaOpenFailure{"cannot open the EWF image " + Quoted(name),
                                io_code::kGeneralFailure, "libewf: " + message};
  }
  return source;
}

bool EwfMediaReadable() { return true; }
