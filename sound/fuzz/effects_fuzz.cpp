// Fuzz target: the bytes as an effects file loaded on the recording sound backend, then every parameter-set row, a
// few ramps and a few frames run over whatever was loaded.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/audio/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "sound/sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static os::TempDir dir("zx_effects_fuzz");
    static bool selected = audio::SelectBackend("record");
    (void)selected;
    audio::record::Reset();
    if (Sound_Init() != 1)
        return 0;
    const std::string path = dir.Write("effects._es", std::string(reinterpret_cast<const char*>(data), size));
    Sound_LoadEffects(path.c_str(), nullptr);
    Sound_SetFrameTime(0.25f);
    static const int owner = 0;
    const int groups = Sound_GetGroupCount();
    for (int g = -1; g <= groups && g < 8; ++g) {
        Sound_IsGroupSilent(g);
        RampRequest request{&owner, g, g % 3 == 0 ? 18 : -1, g % 2 ? -1 : 0, 0.5f, 0.5f, -1.0f, 0.5f, 0, nullptr};
        Sound_StartRamp(&request);
    }
    for (int row = -1; row < 8; ++row) {
        Sound_ApplyParameterSet(row);
        Sound_Update();
    }
    Sound_ReleaseRamps(&owner);
    for (int frame = 0; frame < 4; ++frame)
        Sound_Update();
    Sound_Shutdown();
    return 0;
}
