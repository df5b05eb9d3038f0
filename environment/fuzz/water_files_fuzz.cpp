// Fuzz target: a selector byte, then either "water.dat" and its mesh file "water.dat.lod" (split by a length byte),
// loaded over a small flat terrain with every body drawn on the recording device, or a kind-0 tile file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/file_layer.h"
#include "core/list.h"
#include "environment/v3d_heightfield_terrain.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "environment/v3d_water.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"

namespace {

const os::TempDir& Folder() {
    static os::TempDir tmp("water_fuzz");
    static const bool ready = [] {
        VF_Init();
        VF_PushPath((tmp.path() + "/").c_str(), nullptr);
        gfx::record::Reset();
        gfx::record::GetMachine().keepDrawData = false;
        gfx::record::GetMachine().keepLog = false;  // nothing reads it; kept, every device call formats an entry
        V3D_Init();
        V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0);
        V3D_EnvironmentInit();
        tmp.Write("hfield.raw", std::string(33 * 33 * 2, '\0'));
        return true;
    }();
    (void)ready;
    return tmp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const os::TempDir& dir = Folder();
    std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
    if (data[0] & 1) {
        dir.Write("t.til", rest);
        V3D_FreeHeightfieldTile(V3D_LoadHeightfieldTile("t.til", 1.0f));
        return 0;
    }
    size_t cut = std::min(rest.size(), size_t(data[1]) * rest.size() / 255);
    dir.Write("water.dat", rest.substr(0, cut));
    dir.Write("water.dat.lod", rest.substr(cut));
    V3DTERRAIN* terrain =
        V3D_CreateTerrain(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 250.0f);
    if (!terrain)
        return 0;
    V3D_LoadHeightfield(terrain, 64, 1.0f, 1);
    if (V3D_LoadWater(terrain)) {
        V3DCAMERA camera{};
        for (int i = 0; i < V3D_GetWaterCount(terrain) && i < 8; ++i) {
            V3DWATER* body = V3D_GetWaterByIndex(terrain, i);
            // Bodies of a hostile file may span the whole world: mesh only those a build can cover quickly.
            if (double(body->box.maxX) - body->box.minX < 4096 && double(body->box.maxY) - body->box.minY < 4096)
                V3D_DrawWaterBody(terrain, body, &camera);
            V3D_FindWaterAt(terrain, body->box.minX + 1.0, body->box.minY + 1.0);
        }
    }
    V3D_DestroyTerrain(terrain);
    // An input frees all it allocated, so that libFuzzer does not rerun every input to look for a leak and the next
    // input starts afresh: the debug pattern textures are engine globals that outlive the terrain.
    V3D_FreeTerrainDebugTextures();
    return 0;
}
