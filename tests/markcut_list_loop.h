#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "common/offset_list_reader.h"

// The values a list gave, and the code pending at the end.
struct ListValues {
  std::vector<std::int32_t> values;
  IoCode code = 0;
  bool operator==(const ListValues&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ListValues& read) {
  out << "values {";
  for (std::int32_t value : read.values) out << ' ' << value;
  return out << " } code " << read.code;
}

// Reads an open list the way markcut does: the first value without asking,
// then AtEnd before every further value, stopping at the first failure.
inline ListValues ReadLikeMarkcut(OffsetListReader& list, const InOutRes& io) {
  ListValues read;
  read.values.push_back(list.ReadValue());
  while (!io.Pending() && !list.AtEnd()) read.values.push_back(list.ReadValue());
  read.code = io.Value();
  return read;
}
