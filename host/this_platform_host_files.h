#pragma once

#include "host/host_files.h"

// The host file layer of the platform the program is built for. The build
// links exactly one platform's layer, which defines this; the programs never
// name a platform.
HostFiles& ThisPlatformHostFiles();
