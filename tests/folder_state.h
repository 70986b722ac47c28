#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/fake_host_files.h"
#include "tests/scratch_folder.h"

// What a run left in its folder: every file that is not a piece file, by
// name, with its bytes (or "<dir>", "<fifo>", "<link>"), and the piece files
// as digests, sorted, since their names are drawn at random.
struct FolderState {
  std::map<std::string, std::string> files;
  std::vector<std::string> pieces;
  bool operator==(const FolderState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const FolderState& state);

// Two numbers below 150 in decimal, then ".jpg".
bool IsPieceName(const std::string& name);

// A piece file of exactly this many bytes is in the folder.
bool HasPieceOf(const ScratchFolder& folder, std::size_t bytes);

// markscan has created its list: the moment its scan begins.
bool ListCreated(const ScratchFolder& folder);

// Bytes in a form short enough for a failure message: the size and a hash.
std::string Digest(const std::string& bytes);
std::string Digest(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to);
std::vector<std::string> Sorted(std::vector<std::string> digests);

FolderState StateOf(const ScratchFolder& folder);
FolderState StateOf(const FakeHostFiles& host);
