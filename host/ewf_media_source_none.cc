// A build without libewf refuses an EWF image: nothing else here reads it.
#include "host/ewf_media_source.h"

std::unique_ptr<MediaSource> OpenEwfMediaSource(SourceFiles&, const std::string& name,
                                                std::optional<MediaOpenFailure>* failure) {
  *failure = MediaOpenFailure{
      "'" + name + "' is an EWF image, and this build of markcard cannot read EWF images",
      io_code::kOk,
      "it was built without libewf; use a build with libewf (Debian package libewf-dev), or "
      "carve the raw image that ewfexport makes of it"};
  return nullptr;
}

bool EwfMediaReadable() { return false; }
