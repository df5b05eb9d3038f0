// Fuzz target: the input as a material library text read through the real particle owner; each of its particle
// systems is copied, placed, stepped 30 times and drawn on the recording device, then everything is freed (a leak or
// a count past its bounds shows).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/file_layer.h"
#include "core/lexer.h"
#include "math/v3d_math.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "render/matlib.h"
#include "render/matlib_owners.h"
#include "render/shaders/v3d_prim.h"
#include "render/texture_pack.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"
#include "scene/effects/v3d_particles.h"
#include "scene/scene_owners.h"
#include "scene/v3d_scene_system.h"
#include "tools/image_builders.h"
#include "tools/memory_lex_source.h"

namespace {

// Keeps one headless renderer alive for the whole process and runs each input against it. The
// entry point copies the bytes into a shared string, and the library loader reads that string
// through the registered source opener instead of a file. Systems found in the library serve as
// templates: clones are exercised and freed first, then the library goes.
std::string g_text;

// Answers to a single name, the one the entry point loads; any other path the text asks for gets
// null.
LexSource* OpenMemory(VFDIR*, const char* path) {
    return std::strcmp(path, "main.kxm") == 0 ? new tools::MemoryLexSource(g_text) : nullptr;
}

struct World {
    World() : dir("zx_particle_fuzz") {
        gfx::record::Reset();
        gfx::record::GetMachine().keepDrawData = false;
        gfx::record::GetMachine().keepLog = false;
        V3D_Init();
        V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0);
        VF_Init();
        V3D_MathInit();
        V3D_LtfSystemInit();
        V3D_MatLib_GlobalsInit();
        // A member rather than a temporary, so the pointer handed to VF_PushPath stays valid as
        // long as the world does.
        prefix = dir.path() + "/";
        VF_PushPath(prefix.c_str(), nullptr);
        std::vector<uint8_t> texels;
        // Sixteen texels of four bytes each fill the 4 x 4 image.
        for (int i = 0; i < 16; ++i)
            texels.insert(texels.end(), {0, 0, 255, 255});
        std::vector<uint8_t> tga = tools::MakeTga(2, 32, 4, 4, true, texels);
        dir.Write("red.tga", std::string(tga.begin(), tga.end()));
        V3D_LexSetSourceOpener(OpenMemory);
        // The pools have to exist before a library is read, as V3D_NewParticleSystem returns null
        // without them.
        V3D_ParticleInit();
        V3D_RegisterParticleOwner();
        V3DSCENEOWNERS& owners = V3D_SceneOwners();
        owners.createPrimBuilder = [](void* view) { return V3D_PrimCreate(static_cast<V3DCAMERA*>(view)); };
        owners.freePrimBuilder = V3D_PrimDestroy;
        V3D_InitSceneSystem();
        std::memset(&camera, 0, sizeof camera);
        // From y = -200 the camera looks along +y with z up, so systems placed near the origin lie
        // about 200 units ahead, between the near and far distances.
        camera.posD[1] = -200;
        camera.lookDir[1] = 1;
        camera.lookUp[2] = 1;
        camera.nearDist = 1;
        camera.farDist = 1000;
        // Indices 0, 5, 10 and 15 are the diagonal, which makes both zeroed matrices identity.
        for (int i = 0; i < 4; ++i)
            camera.view.m[5 * i] = camera.proj.m[5 * i] = 1;
        V3D_PrimSetCamera(V3D_GetPrimBuilder(), &camera);
        format = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
        depth = V3D_NewTexture(format);
    }
    os::TempDir dir;
    std::string prefix;
    const V3DFORMAT* format = nullptr;
    V3DCAMERA camera;
    V3DTEXTURE* depth = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    g_text.assign(reinterpret_cast<const char*>(data), size);
    char error[512];
    const V3DFORMAT* f = world.format;
    V3DMATLIB* lib = V3D_MatLib_Load(nullptr, "main.kxm", error, sizeof error, f, f, f, f, nullptr);
    const int count = V3D_MatLib_Count(lib, V3D_ML_PARTICLESYSTEMS);
    for (int i = 0; i < count; ++i) {
        void* source = nullptr;
        V3D_MatLib_GetAt(lib, V3D_ML_PARTICLESYSTEMS, i, &source);
        // The clone's emitters share palette and texture pointers with the library's, so the clone
        // must be freed before the library.
        V3DPARTSYS* s = V3D_CloneParticleSystem(static_cast<V3DPARTSYS*>(source));
        const float origin[3] = {float(i), 0, 0};
        V3D_MoveParticleSystem(s, origin);
        for (int step = 0; step < 30; ++step) {
            V3D_UpdateParticleSystem(s, 1.0f / 30.0f);
            // Eleven updates have run by now; this second placement takes the move path of
            // V3D_SetEmitterPosition, which the first one skips.
            if (step == 10) {
                const float moved[3] = {float(i) + 5, 3, 1};
                V3D_MoveParticleSystem(s, moved);
            }
        }
        // Odd systems are drawn with a depth texture, even ones without.
        V3D_DrawParticleSystem(s, &world.camera, (i & 1) ? world.depth : nullptr);
        V3D_StopParticleSystem(s);
        V3D_UpdateParticleSystem(s, 0.5f);
        V3D_FreeParticleSystem(s);
    }
    V3D_MatLib_Free(lib);
    return 0;
}
