// Fuzz target: a selector byte, then either "eco\zsky.vsk" evaluated at three steps (byte 1 picks the middle one) or a
// lighting-state ".inc" file loaded as a state and as the live table, then evaluated.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/file_layer.h"
#include "environment/sky_tables.h"
#include "environment/v3d_sky.h"
#include "environment/v3d_terrain.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "render/v3d_device.h"
#include "render/v3d_environment.h"

namespace {

struct World {
    os::TempDir folder{"sky_fuzz"};
    V3DSKY* sky = nullptr;
    World() {
        VF_Init();
        VF_PushPath((folder.path() + "/").c_str(), nullptr);
        gfx::record::Reset();
        gfx::record::GetMachine().keepDrawData = false;
        V3D_Init();
        V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0);
        V3D_TerrainDataDir = nullptr;
        sky = g_CurrentSky = V3D_CreateSky(nullptr, nullptr, nullptr);
    }
    // Every input starts as the program does: the built-in lighting table and live values, and a sky without data
    // (an input's table or sky data must not reach the next input, whose findings would then not reproduce alone).
    // The sky itself is kept: making one per input made the target six times slower.
    void Fresh() {
        std::memcpy(V3D_LightingTable(), V3D_DefaultLightingTable, sizeof V3D_DefaultLightingTable);
        V3D_LiveLighting = {-5.0f, -10.0f, 0.0f, nullptr};
        std::remove((folder / "eco/zsky.vsk").c_str());
        V3D_LoadSkyData(sky);  // no file: the sky drops the data it had
        V3D_SetSkyClosedBox(sky, 0);
    }
};

World& TheWorld() {
    static World world;
    return world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    World& w = TheWorld();
    if (!w.sky)
        return 0;
    w.Fresh();
    // The recording device logs every call: emptied after each input, which then frees all it allocated.
    struct ClearLogAtEnd {
        ~ClearLogAtEnd() { gfx::record::ClearLog(); }
    } clearLog;
    const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
    if (data[0] & 1) {
        w.folder.Write("state.inc", rest);
        V3D_FreeLightingState(V3D_LoadLightingState("state.inc", w.sky, nullptr));
        V3D_LoadLightingTable("state.inc", nullptr);
        V3D_EvaluateSky(w.sky, 100.5f);
        return 0;
    }
    w.folder.Write("eco/zsky.vsk", rest);
    if (V3D_LoadSkyData(w.sky)) {
        w.sky->decodedStep = -1;
        V3D_SetSkyClosedBox(w.sky, data[0] & 2);
        for (float step : {0.0f, float(data[1]) * 4.5f, 1151.5f})
            V3D_EvaluateSky(w.sky, step);
    }
    return 0;
}
