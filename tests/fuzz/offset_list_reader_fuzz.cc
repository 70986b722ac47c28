// Feeds arbitrary bytes as "out.txt" through the read loop of markcut and
// checks the reader against a plain model of the list format:
// - every value given is the conversion of its token as the model reads it;
// - no byte behind an end-of-file mark is ever taken;
// - once a code is pending, nothing more is read and every value is 0.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/offset_list_reader.h"
#include "tests/fake_host_files.h"
#include "tests/markcut_list_loop.h"

namespace {

// The model: the list held whole in memory, read one byte at a time.
class ListModel {
 public:
  explicit ListModel(std::string bytes) : bytes_(std::move(bytes)) {}

  bool AtEnd() const { return at_ >= bytes_.size() || Byte() == 0x1A; }

  std::int32_t ReadValue(IoCode& code) {
    while (at_ < bytes_.size() && Byte() <= 0x20 && Byte() != 0x1A) ++at_;
    std::string token;
    while (at_ < bytes_.size() && Byte() > 0x20 && token.size() < 32) token += bytes_[at_++];
    if (token.empty()) return 0;
    std::optional<std::int32_t> value = Convert(token);
    if (!value) {
      code = 106;
      return 0;
    }
    while (at_ < bytes_.size() && Byte() != 0x1A) {
      const unsigned char byte = Byte();
      ++at_;
      if (byte == '\n') break;
      if (byte == '\r') {
        if (at_ < bytes_.size() && Byte() == '\n') ++at_;
        break;
      }
    }
    return *value;
  }

 private:
  unsigned char Byte() const { return static_cast<unsigned char>(bytes_[at_]); }

  static std::optional<std::int32_t> Convert(std::string token) {
    bool negative = false;
    if (token[0] == '+' || token[0] == '-') {
      negative = token[0] == '-';
      token.erase(0, 1);
    }
    const bool hex = !token.empty() && token[0] == '$';
    if (hex) token.erase(0, 1);
    if (token.empty()) return std::nullopt;
    const std::string digits = hex ? "0123456789abcdefABCDEF" : "0123456789";
    if (token.find_first_not_of(digits) != std::string::npos) return std::nullopt;
    token.erase(0, std::min(token.find_first_not_of('0'), token.size() - 1));
    if (token.size() > (hex ? 8u : 10u)) return std::nullopt;
    const long long magnitude = std::strtoll(token.c_str(), nullptr, hex ? 16 : 10);
    if (hex) {
      std::uint32_t pattern = static_cast<std::uint32_t>(magnitude);
      if (negative) pattern = 0u - pattern;
      return static_cast<std::int32_t>(pattern);
    }
    const long long value = negative ? -magnitude : magnitude;
    if (value < -2147483648LL || value > 2147483647LL) return std::nullopt;
    return static_cast<std::int32_t>(value);
  }

  std::string bytes_;
  std::size_t at_ = 0;
};

ListValues ReadWithModel(const std::string& bytes) {
  ListModel model(bytes);
  ListValues outcome;
  outcome.values.push_back(model.ReadValue(outcome.code));
  while (outcome.code == 0 && !model.AtEnd())
    outcome.values.push_back(model.ReadValue(outcome.code));
  return outcome;
}

ListValues ReadWithReader(const std::string& bytes, std::size_t readLimit) {
  FakeHostFiles host;
  host.files["out.txt"].bytes.assign(bytes.begin(), bytes.end());
  host.readLimit = readLimit;
  InOutRes io;
  OffsetListReader list(host, io);
  list.Open("out.txt");
  const ListValues outcome = ReadLikeMarkcut(list, io);
  if (io.Pending()) {
    const std::size_t callsBefore = host.calls.size();
    for (int n = 0; n < 3; ++n) {
      if (list.ReadValue() != 0 || !list.AtEnd()) std::abort();
    }
    if (host.calls.size() != callsBefore || io.Value() != outcome.code) std::abort();
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte sets how much one refill may bring, 1 to 128 bytes.
  const std::size_t readLimit = data[0] % 128 + 1;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  const ListValues read = ReadWithReader(bytes, readLimit);
  if (!(read == ReadWithModel(bytes))) std::abort();

  // What lies behind the first end-of-file mark never matters.
  const std::size_t mark = bytes.find('\x1a');
  if (mark != std::string::npos) {
    if (!(ReadWithReader(bytes.substr(0, mark + 1), readLimit) == read)) std::abort();
  }
  return 0;
}
