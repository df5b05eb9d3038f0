// Fuzz target: a selector byte, then either "trees2.inf" (bit 0 clear) or a tree mesh file (bit 0 set) from the
// file layer; the mesh's type is made, loaded and its shapes read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/file_layer.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "environment/v3d_trees.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "render/v3d_device.h"

namespace {

const os::TempDir& Folder() {
    static os::TempDir tmp("tree_fuzz");
    static const bool ready = [] {
        VF_Init();
        VF_PushPath((tmp.path() + "/").c_str(), nullptr);
        gfx::record::Reset();
        gfx::record::GetMachine().keepDrawData = false;
        V3D_Init();
        V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0);
        V3D_EnvironmentInit();
        V3D_InitTrees();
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
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        dir.Write("Trees2/t", rest);
        V3DTREETYPE* type = V3D_CreateTreeType("Trees2\\t", nullptr, 24384, 48768);
        V3D_LoadTreeTypeMeshes(type);
        for (int i = 0; i < V3D_GetTreeShapeCount(type); ++i)
            if (const V3DTREESHAPE* shape = V3D_GetTreeShape(type, i))
                (void)shape->kind;
        V3D_FreeTreeType(type);
        return 0;
    }
    dir.Write("trees2.inf", rest);
    V3D_InitTrees();  // a fresh system for each file
    V3D_LoadTreeFile();
    return 0;
}
