// Fuzz target: the bytes as "minpack.vtn", loaded on the recording device; every hash of the index is looked up and
// the pack freed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/file_layer.h"
#include "core/log.h"
#include "game/world/thumbnail_pack.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "render/v3d_device.h"

namespace {

// One device and one folder for the whole run.
struct World {
    World() : dir("zx_thumb_fuzz") {
        gfx::record::Reset();
        V3D_Init();
        V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0);
        VF_Init();
        prefix = dir.path() + "/";
        VF_PushPath(prefix.c_str(), nullptr);
        LogSetLevel(-1);  // a line per failed lookup would cost more than the lookups
    }
    os::TempDir dir;
    std::string prefix;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    gfx::record::ClearLog();
    world.dir.Write("minpack.vtn", std::string(reinterpret_cast<const char*>(data), size));
    Thumbnail_LoadPack();
    for (uint32_t hash = 0; hash < 128; ++hash)
        Thumbnail_Find(hash, "");
    Thumbnail_FreePack();
    return 0;
}
