#include "card/file_system_records.h"

#include <limits>

bool FileSystemRecords::Add(FileSystemRecord record, std::string_view parent,
                            std::string_view name) {
  const std::size_t length = parent.size() + name.size();
  if (paths.size() > std::numeric_limits<std::uint32_t>::max() - length) return false;
  record.pathStart = static_cast<std::uint32_t>(paths.size());
  record.pathLength = static_cast<std::uint32_t>(length);
  paths.append(parent);
  paths.append(name);
  records.push_back(record);
  return true;
}
