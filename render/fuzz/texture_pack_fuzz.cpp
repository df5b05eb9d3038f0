// Fuzz target: a texture-pack page read from a mutated file, its base drawn and every sub-image composed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/file_layer.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "render/v3d_device.h"
#include "render/texture_pack.h"

namespace {

// One device and one folder for the whole run.
struct World {
    World() : dir("zx_ltf_fuzz") {
        gfx::record::Reset();
        V3D_Init();
        V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0);
        VF_Init();
        V3D_LtfSystemInit();
        prefix = dir.path() + "/";
        VF_PushPath(prefix.c_str(), nullptr);
    }
    os::TempDir dir;
    std::string prefix;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    gfx::record::ClearLog();  // the log would otherwise grow with every run
    world.dir.Write("page.ltf", std::string(reinterpret_cast<const char*>(data), size));
    V3DLTF* set = V3D_LtfCreate();
    if (!set)
        return 0;
    if (V3D_LtfAddPage(set, nullptr, "page.ltf", nullptr) == 1) {
        V3D_LtfLoadBase(set, 64);
        const int count = V3D_LtfGetImageCount(set);
        for (int i = 0; i < count && i < 16; ++i) {
            V3D_LtfDrawImage(i, set, 64);
            V3D_LtfDrawImageTinted(i, set, 64, 1, 200, 100, 50);
        }
        if (V3DLTFBATCH* batch = V3D_LtfComposeBegin(set, 64, nullptr)) {
            for (int i = 0; i < count && i < 16; ++i)
                V3D_LtfComposeAddTinted(batch, i, 10, 20, 30);
            V3D_LtfComposeDraw(batch);
            V3D_LtfComposeEnd(batch);
        }
    }
    V3D_LtfFree(set);
    return 0;
}
