// Fuzz target: "scrub.inf" and one density map "d.tga" (split by the first byte), loaded into a scrub object on the
// recording device; then one page is filled from what was read. The terrain the scrub belongs to holds nothing of the
// input and is made once (making it again for each input, with its debug textures, was most of an input's time).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/file_layer.h"
#include "core/list.h"
#include "environment/v3d_heightfield_terrain.h"
#include "environment/v3d_lodtree.h"
#include "environment/v3d_scrub.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"

namespace {

const os::TempDir& Folder() {
    static os::TempDir tmp("scrub_fuzz");
    static const bool ready = [] {
        VF_Init();
        VF_PushPath((tmp.path() + "/").c_str(), nullptr);
        gfx::record::Reset();
        gfx::record::GetMachine().keepDrawData = false;
        V3D_Init();
        V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0);
        V3D_EnvironmentInit();
        return true;
    }();
    (void)ready;
    return tmp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const os::TempDir& dir = Folder();
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t cut = std::min(rest.size(), size_t(data[0]) * rest.size() / 255);
    dir.Write("scrub.inf", rest.substr(0, cut));
    dir.Write("d.tga", rest.substr(cut));
    static V3DTERRAIN* const terrain =
        V3D_CreateTerrain(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 250.0f);
    V3D_ScrubSystemInit();
    V3DSCRUB* scrub = V3D_CreateScrub(terrain);
    if (scrub) {
        V3D_LoadScrubFile(scrub, V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
        const int32_t world[8] = {0, 0, 8388608, 0, 8388608, 8388608, 0, 8388608};
        V3D_AddScrubArea(scrub, V3D_CreateScrubExclusion(world, 4));
        V3DLODNODE page{};
        page.x1 = page.y1 = 64;
        page.level = 1;
        page.userData = V3D_ScrubPageCreate(scrub->tree, &page);
        V3D_ScrubPageFill(scrub, &page);
        V3D_ScrubPageDestroy(scrub->tree, &page);
        V3D_FreeScrub(scrub);
    }
    V3D_ScrubSystemShutdown();
    gfx::record::ClearLog();
    return 0;
}
