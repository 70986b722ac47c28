#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The search of a scan's entropy-coded data for the marker that ends it.
// There every FF is followed by 00 (a stuffed FF) or by a restart marker
// D0-D7, until the marker after the scan: that FF is what is sought. Photos
// hold one FF in some hundred bytes of coded data, so most of the walk's
// time goes here.
//
// FindCodedDataEnd(bytes, from) gives the offset of the first FF at or after
// `from` that is not followed by 00 or D0-D7, or of an FF in the last byte,
// whose next byte is not known yet; bytes.size() when there is none. Uses the
// widest vector compare the processor offers.
std::size_t FindCodedDataEnd(std::span<const std::uint8_t> bytes, std::size_t from);

// One way of doing the search, named after the instruction set it uses.
struct CodedDataScanPath {
  const char* name;
  std::size_t (*findFrom)(const std::uint8_t* bytes, std::size_t from, std::size_t size);

  std::size_t Find(std::span<const std::uint8_t> bytes, std::size_t from) const {
    return findFrom(bytes.data(), from, bytes.size());
  }
};

// Every path that this processor can run: first the one FindCodedDataEnd
// uses, last the portable loop.
std::span<const CodedDataScanPath> RunnableCodedDataScanPaths();
