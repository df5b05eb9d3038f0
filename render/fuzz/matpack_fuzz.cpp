// Fuzz target: the bytes as "matpack.vmp" (either layout), loaded against an interface library with a "nomap"
// texture; a loaded pack has every set's entries read, its library stepped and a material set selected, then it is
// freed, so anything a failed load keeps shows as a leak.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/file_layer.h"
#include "core/list.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "render/material.h"
#include "render/matlib.h"
#include "render/matlib_update.h"
#include "render/matpack.h"
#include "render/texture_manager.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"

namespace {

struct World {
    World() : dir("zx_matpack_fuzz") {
        gfx::record::Reset();
        gfx::record::GetMachine().keepDrawData = false;
        V3D_Init();
        V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0);
        VF_Init();
        V3D_MatLib_GlobalsInit();
        V3D_MaterialPoolInit();
        VF_PushPath((dir.path() + "/").c_str(), nullptr);
        format = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
        iface = V3D_MatLib_New(format, format, format, format);
        V3D_MatLib_AddTexture(iface, "nomap", V3D_NewTexture(format), 0, 0, nullptr);
        V3D_MatLib_AddTexture(iface, "iface", V3D_NewTexture(format), 0, 0, nullptr);
    }
    os::TempDir dir;
    const V3DFORMAT* format = nullptr;
    V3DMATLIB* iface = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    gfx::record::ClearLog();
    world.dir.Write("matpack.vmp", std::string(reinterpret_cast<const char*>(data), size));
    const V3DFORMAT* f = world.format;
    if (V3D_MatPack_Load(nullptr, world.iface, f, f, f, f)) {
        V3DMATPACK* pack = V3D_MatPack_Get();
        for (V3DLISTNODE* n = pack->sets->head; n; n = n->next) {
            auto* set = static_cast<V3DMATPACKSET*>(n->data);
            V3DTEXLOAD record;
            for (int i = 0; i < set->entryCount; ++i)
                V3D_MatPack_GetEntry(set, i, &record);
            V3D_MatLib_Update(set->library, 0.37f);
            V3D_MatLib_SelectMaterialSet(set->library, V3D_MatLib_NameAt(set->library, V3D_ML_MATERIALSETS, 0));
        }
        V3D_MatPack_GetAsphaltString();
        int bytes = 0;
        V3D_MatPack_GetStats(&bytes);
    }
    V3D_MatPack_Free();
    return 0;
}
