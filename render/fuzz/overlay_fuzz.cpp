// Fuzz target: the bytes as a V3O overlay file, loaded against a library with a few materials and, when it loads,
// drawn through a fixed camera (with a clipper that passes polygons through) into the batch, then freed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/file_layer.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "render/material.h"
#include "render/matlib.h"
#include "render/overlay.h"
#include "render/v3d_2d.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"

namespace {

// Builds the device, search path, material library and camera once in World, then for each input
// rewrites one file, loads it by name and draws it. The static World is made on the first call,
// and its library is shared by every overlay loaded later. PassClip copies up to four vertices
// unchanged, so the drawing code gets polygons back without real clipping.
int PassClip(const V3DCLIPVERTEX* in, V3DCLIPVERTEX* out, int max) {
    const int n = max < 4 ? max : 4;
    std::memcpy(out, in, sizeof(V3DCLIPVERTEX) * size_t(n));
    return n;
}

struct World {
    World() : dir("zx_overlay_fuzz") {
        gfx::record::Reset();
        gfx::record::GetMachine().keepDrawData = false;
        V3D_Init();
        V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0);
        VF_Init();
        V3D_MatLib_GlobalsInit();
        V3D_MaterialPoolInit();
        VF_PushPath((dir.path() + "/").c_str(), nullptr);
        const V3DFORMAT* f = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
        lib = V3D_MatLib_New(f, f, f, f);
        // One plain, one environment-mapped and one alpha-tested material, so that overlays can
        // meet differing flags.
        const uint32_t flags[] = {0, V3D_MAT_ENVMAP, V3D_MAT_ALPHATEST};
        const char* names[] = {"a", "b", "c"};
        for (int i = 0; i < 3; ++i) {
            V3DMATERIAL* m = V3D_NewMaterial(nullptr);
            m->flags = flags[i];
            V3D_MatLib_Add(lib, V3D_ML_MATERIALS, names[i], m);
        }
        // Static, so the table outlives this constructor while the hooks stay installed.
        static const V3DRENDERCLIPHOOKS hooks = {PassClip, nullptr};
        V3D_SetRenderClipHooks(&hooks);
        std::memset(&camera, 0, sizeof camera);
        camera.lookDir[2] = 1;
        camera.viewProj.m[0] = camera.viewProj.m[5] = camera.viewProj.m[14] = 1;
        camera.viewProj.m[10] = 0.01f;
        // Centre and half size are equal, so the view spans 0 to 800 and 0 to 600, the same size
        // as the context above.
        camera.vpCentreX = camera.vpHalfWidth = 400;
        camera.vpCentreY = camera.vpHalfHeight = 300;
        camera.depthScale = 1;
        camera.nearDist = 0.1f;
        camera.farDist = 1e6f;
        // The other plane fields stay zero from the memset, so d alone settles a test against
        // these four, whatever the point.
        for (int i = 2; i < 6; ++i)
            camera.planes[i].d = -1e6f;
    }
    os::TempDir dir;
    V3DMATLIB* lib = nullptr;
    V3DCAMERA camera;
};

// Three rows of four, with ones at 0, 5 and 10 and a zero last column.
constexpr float kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    gfx::record::ClearLog();
    // The explicit size keeps zero bytes inside the input.
    world.dir.Write("o.v3o", std::string(reinterpret_cast<const char*>(data), size));
    V3DOVERLAY* object = V3D_OverlayLoad(nullptr, "o.v3o", world.lib);
    if (object) {
        V3D_OverlayDraw(&world.camera, kIdentity, kIdentity, object);
        // The second draw meets whatever the first left in the overlay and the batch.
        V3D_OverlayDraw(&world.camera, kIdentity, kIdentity, object);
        // Flushed before the overlay is freed, so no queued drawing outlives it.
        V3D_FlushBatch();
        V3D_OverlayFree(object);
    }
    return 0;
}
