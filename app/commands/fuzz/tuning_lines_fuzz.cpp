// Fuzz target: arbitrary bytes from the tuning tool, split into reads at points the input chooses, into the link's
// receive side and the per-frame apply (no transport: the tool's lines reach the renderer settings and the channel
// groups, which are not started here).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "app/commands/tuning_link.h"
#include "core/log.h"
#include "render/shaders/post/post.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (LogSetLevel(0), true);
    (void)quiet;
    // The first byte picks the read size (1..256), so lines are cut at every kind of point.
    const size_t block = size > 0 ? size_t(data[0]) + 1 : 1;
    const char* bytes = reinterpret_cast<const char*>(data);
    for (size_t at = size > 0 ? 1 : 0; at < size; at += block) {
        tuning::Receive(bytes + at, size - at < block ? size - at : block);
        if ((data[at] & 7) == 0)
            tuning::ApplyQueued();
    }
    tuning::ApplyQueued();
    // Whatever arrived, the settings hold what the apply allows.
    if (g_aoMode < 0 || g_aoMode > tuning::kSsaoTechniques || tuning::Technique() < 0 ||
        tuning::Technique() >= tuning::kSsaoTechniques)
        __builtin_trap();
    for (float value : {g_aoRadius1, g_aoRadius2, g_aoRange1, g_aoRange2, g_dofFocusDistance, g_dofMaxCoc})
        if (!std::isfinite(value))
            __builtin_trap();
    tuning::Close();
    return 0;
}
