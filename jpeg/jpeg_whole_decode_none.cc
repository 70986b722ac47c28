// The build found no libjpeg: no image is ever said to decode whole.
#include "jpeg/jpeg_whole_decode.h"

bool JpegDecodesWholeWithoutWarning(JpegJoinedBytes&) { return false; }
