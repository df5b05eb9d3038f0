// Fuzz target: arbitrary bytes as the graphics driver's profile file, read for this program's pre-rendered frames.
#include <cstddef>
#include <cstdint>

#include "app/driver_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ParseMaxPrerenderFrames(reinterpret_cast<const char*>(data), size);
    return 0;
}
