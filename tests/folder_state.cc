#include "tests/folder_state.h"

#include <algorithm>
#include <filesystem>
#include <ostream>

std::ostream& operator<<(std::ostream& out, const FolderState& state) {
  out << "files {";
  for (const auto& [name, bytes] : state.files) out << ' ' << name << ": " << Digest(bytes) << ';';
  out << " } pieces {";
  for (const std::string& piece : state.pieces) out << ' ' << piece << ';';
  return out << " }";
}

bool IsPieceName(const std::string& name) {
  if (!name.ends_with(".jpg")) return false;
  const std::string digits = name.substr(0, name.size() - 4);
  // Two numbers of one to three digits make 2 to 6 digits, so 149149.jpg passes and 5.jpg does
  // not. The values themselves are not looked at.
  return digits.size() >= 2 && digits.size() <= 6 &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool HasPieceOf(const ScratchFolder& folder, std::size_t bytes) {
  for (const std::string& name : folder.Names()) {
    if (IsPieceName(name) && std::filesystem::file_size(folder / name) == bytes) return true;
  }
  return false;
}

bool ListCreated(const ScratchFolder& folder) { return folder.Has("out.txt"); }

std::string Digest(const std::string& bytes) {
  if (bytes.size() <= 16 && std::none_of(bytes.begin(), bytes.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n';
      })) {
    std::string shown = "\"";
    for (char c : bytes) {
      if (c == '\r') {
        shown += "\\r";
      } else if (c == '\n') {
        shown += "\\n";
      } else {
        shown.push_back(c);
      }
    }
    shown.push_back('"');
    return shown;
  }
  std::uint64_t hash = 14695981039346656037u;
  // Bytes are taken as unsigned, and the product wraps modulo 2^64, which is defined for unsigned
  // types. Multiplying after each xor makes the result depend on byte order.
  for (unsigned char byte : bytes) hash = (hash ^ byte) * 1099511628211u;
  return std::to_string(bytes.size()) + " bytes #" + std::to_string(hash);
}

std::string Digest(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to) {
  return Digest(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                            bytes.begin() + static_cast<std::ptrdiff_t>(to)));
}

std::vector<std::string> Sorted(std::vector<std::string> digests) {
  std::sort(digests.begin(), digests.end());
  return digests;
}

FolderState StateOf(const ScratchFolder& folder) {
  FolderState state;
  for (const std::string& name : folder.Names()) {
    // symlink_status describes the link itself, not its target. Links, directories and FIFOs are
    // sorted out before Read, as reading a FIFO that has no writer would block.
    const auto status = std::filesystem::symlink_status(folder / name);
    if (std::filesystem::is_symlink(status)) {
      state.files[name] = "<link>";
    } else if (std::filesystem::is_directory(status)) {
      state.files[name] = "<dir>";
    } else if (std::filesystem::is_fifo(status)) {
      state.files[name] = "<fifo>";
    } else if (IsPieceName(name)) {
      state.pieces.push_back(Digest(folder.Read(name)));
    } else {
      state.files[name] = folder.Read(name);
    }
  }
  std::sort(state.pieces.begin(), state.pieces.end());
  return state;
}

FolderState StateOf(const FakeHostFiles& host) {
  FolderState state;
  for (const std::string& name : host.directories) state.files[name] = "<dir>";
  for (const auto& [name, file] : host.files) {
    if (IsPieceName(name)) {
      state.pieces.push_back(Digest(std::string(file.bytes.begin(), file.bytes.end())));
    } else if (file.zeroPrefix == 0) {
      state.files[name] = std::string(file.bytes.begin(), file.bytes.end());
    } else {
      // With a zero prefix the stored bytes are not the whole file, so its size stands for the
      // content.
      state.files[name] = std::to_string(file.Size()) + " bytes, most not stored";
    }
  }
  std::sort(state.pieces.begin(), state.pieces.end());
  return state;
}
