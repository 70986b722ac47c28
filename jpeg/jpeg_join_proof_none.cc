// The build found no libjpeg: no join can be proven, and none is ever taken.
#include "jpeg/jpeg_join_proof.h"

JpegJoinProof ProveJpegJoin(JpegJoinedBytes&, const JpegCodedLayout&, std::uint32_t,
                            std::uint32_t) {
  return JpegJoinProof{};
}

bool JpegJoinProofAvailable() { return false; }
