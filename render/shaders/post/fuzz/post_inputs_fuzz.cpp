// Fuzz target: the input as "sunshaft.inf" and as "welcome.jpg" on the file layer's search path: the shaft track is
// loaded (every key finite) and evaluated over the day, the splash decoded and freed.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/file_layer.h"
#include "core/list.h"
#include "platform/os/temp_dir.h"
#include "render/shaders/post/key_track.h"
#include "render/shaders/post/splash.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static os::TempDir tmp("post_inputs_fuzz");
    static const bool ready = [] {
        V3D_ListSystemInit();
        VF_Init();
        VF_PushPath((tmp.path() + "/").c_str(), nullptr);
        return true;
    }();
    (void)ready;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    tmp.Write("sunshaft.inf", bytes);
    tmp.Write("welcome.jpg", bytes);
    V3D_LoadSunShaftTrack(nullptr);
    // Every key read is finite.
    for (V3DLISTNODE* n = V3D_GetGlobalTrack()->keys->head; n; n = n->next)
        for (double v : static_cast<V3DTRACKKEY*>(n->data)->values)
            if (!std::isfinite(v))
                abort();
    for (int t = -10; t <= 250; t += 5) {
        double values[6];
        V3D_EvaluateGlobalTrack(t, values);
    }
    V3D_FreeGlobalTrack();
    FreeSplashBitmap(LoadSplashBitmap(nullptr, nullptr));
    return 0;
}
