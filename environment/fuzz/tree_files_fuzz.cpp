// Fuzz target: a selector byte, then either "trees2.inf" (bit 0 clear) or a tree mesh file (bit 0 set) from the
// file layer; the mesh's type is made, loaded and its shapes read. The tree system is started once: each file starts
// from its definitions and parameters put back (the load itself resets the types and groups), not from a system
// made again, whose canopy shadow targets (two 1024 x 1024 surfaces) cost most of an input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/file_layer.h"
#include "environment/trees_local.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "environment/v3d_trees.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "render/v3d_device.h"

namespace {

// What a tree file sets and the next file must not see: its collections and its parameters.
void ForgetTreeFile() {
    while (V3DTREECOLLECTION* collection = V3D_GetTreeCollectionAt(0))
        if (!V3D_DeleteTreeCollectionRecord(collection)) {
            V3D_InitTrees();  // one its name cannot find: a fresh system after all
            break;
        }
    static const V3DTREES start{};
    g_trees.seasonCount = start.seasonCount;
    g_trees.nearRange = start.nearRange;
    g_trees.farRange = start.farRange;
    g_trees.maxRange = start.maxRange;
    g_trees.auxNearRange = start.auxNearRange;
    g_trees.auxFarRange = start.auxFarRange;
    g_trees.treeSpacing = start.treeSpacing;
    g_trees.treeSpacingSquared = start.treeSpacingSquared;
    V3D_SetTreeErrorMetric(start.errorMetric);
}

const os::TempDir& Folder() {
    static os::TempDir tmp("tree_fuzz");
    static const bool ready = [] {
        VF_Init();
        VF_PushPath((tmp.path() + "/").c_str(), nullptr);
        gfx::record::Reset();
        gfx::record::GetMachine().keepLog = false;  // nothing reads it; kept, it grows with every input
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
    V3D_LoadTreeFile();
    ForgetTreeFile();
    return 0;
}
