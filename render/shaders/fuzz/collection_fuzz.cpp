// Fuzz target: the input as a mesh collection file beside a tiny TGA image on the file layer's search path, loaded on
// the recording device, then every mesh (up to a bound) through the batch and a ray test, and the free.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "render/shaders/v3d_collection.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "tools/image_builders.h"

namespace {

constexpr int kMeshesWalked = 32;

bool Ready() {
    static const bool ready = [] {
        VF_Init();
        gfx::record::GetMachine().keepDrawData = false;
        if (V3D_Init() != 0 || V3D_CreateContext(0, 77, 64, 64, 22, 0, 75, 60, 0) != 0)
            return false;
        V3D_CollectionSystemInit();
        return true;
    }();
    return ready;
}

// Every mesh (up to the bound) through the batch and a ray test, then the free.
void Walk(V3DCOLLECTION* c) {
    static V3DCAMERA camera = [] {
        V3DCAMERA cam{};
        cam.view = cam.proj = cam.projCopy = V3D_IdentityMatrix;
        return cam;
    }();
    const float transform[12] = {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3};
    V3D_CollectionBatchSetup(&camera);
    V3D_CollectionBatchBegin(c, 1);
    const int meshes = c->meshCount < kMeshesWalked ? c->meshCount : kMeshesWalked;
    for (int i = 0; i <= meshes; ++i) {
        V3D_CollectionBatchAdd(transform, c, i, 0.5f);
        const float start[3] = {0.1f, 0.2f, 100}, end[3] = {0.3f, 0.1f, -100};
        float x, y, z, distance, normal[3];
        V3D_CollectionRayTest(i, c, nullptr, start, end, 1000, &x, &y, &z, &distance, normal);
        V3D_CollectionRayTest(i, c, V3D_IdentityMatrix.m, start, end, 1000, nullptr, nullptr, nullptr, &distance,
                              nullptr);
    }
    V3D_CollectionBatchEnd();
    V3D_CollectionFree(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!Ready())
        return 0;
    // The files on disk in a folder on the search path: far cheaper than an archive per run.
    static os::TempDir tmp("collection_fuzz");
    static const bool pushed = [] {
        const std::vector<uint8_t> tga = tools::MakeTga(2, 24, 2, 2, false, std::vector<uint8_t>(12, 0x40));
        tmp.Write("grass.tga", std::string(tga.begin(), tga.end()));
        VF_PushPath((tmp.path() + "/").c_str(), nullptr);
        return true;
    }();
    (void)pushed;
    tmp.Write("c.col", std::string(reinterpret_cast<const char*>(data), size));
    // The recording device's log is cleared on every path: a log left to grow by a refused file would make every
    // such input look like a leak, and libFuzzer would scan the heap after each.
    if (V3DCOLLECTION* c = V3D_LoadCollection("c.col", nullptr, nullptr))
        Walk(c);
    gfx::record::ClearLog();
    return 0;
}
