#pragma once

#include <cstdint>
#include <span>

#include "card/cluster_geometry.h"

// The cluster size a join was made on: the file system's, or, where a size
// was tried without one, the largest that every joint lies on (a join found
// with 4 KiB clusters may well be one of 32 KiB).
std::uint32_t JoinedClusterSize(std::span<const SourceRun> runs, const ClusterGeometry& geometry);
