/*
 * Chooses the cutter: ImageCutter for kWholeImage, SignatureCutter for any other value.
 */
#include "card/piece_cutter.h"

#include "card/image_cutter.h"
#include "card/signature_cutter.h"

std::unique_ptr<PieceCutter> MakePieceCutter(PieceCut cut) {
  if (cut == PieceCut::kWholeImage) return std::make_unique<ImageCutter>();
  return std::make_unique<SignatureCutter>();
}
