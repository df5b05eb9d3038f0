// Soft particles on OpenGL offscreen: a white additive billboard 10 units in front of the camera over a scene depth
// whose top half lies 8 units behind it and whose bottom half lies far behind; the read-back pixels against the fade
// saturate((scene depth - particle depth) x far / 16).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/list.h"
#include "math/v3d_math.h"
#include "platform/gfx/driver_leaks.h"
#include "render/shaders/v3d_prim.h"
#include "render/tests/gl_scene.h"
#include "render/v3d_camera.h"
#include "render/v3d_texture.h"
#include "scene/effects/v3d_particles.h"
#include "scene/scene_owners.h"
#include "scene/v3d_scene_system.h"

ZX_DRIVER_LEAK_SUPPRESSIONS()
ZX_PIN_DRIVER_MODULES()

namespace {

using namespace glscene;

constexpr float kNear = 1.0f;
constexpr float kFar = 100.0f;

// Looking down -z from the origin with +y up; depth 0 at the near plane and w at the far one.
V3DCAMERA DepthCamera() {
    V3DCAMERA c;
    std::memset(&c, 0, sizeof c);
    c.lookDir[2] = -1.0f;
    c.lookUp[1] = 1.0f;
    c.nearDist = kNear;
    c.farDist = kFar;
    for (int i = 0; i < 4; ++i)
        c.view.m[5 * i] = 1.0f;
    float* p = c.proj.m;
    p[0] = p[5] = 1.0f;
    p[10] = -kFar / (kFar - kNear);
    p[11] = -kFar * kNear / (kFar - kNear);
    p[14] = -1.0f;
    return c;
}

class ParticleGLTest : public OffscreenGLTest {
protected:
    void SetUp() override { Open(); }
    void TearDown() override {
        if (opened_)
            V3D_DestroyParticlePrograms();
        Close();
    }
    void Open() {
        OpenContext(kSize, kSize);
        if (HasFatalFailure())
            return;
        V3D_MathInit();
        ASSERT_EQ(V3D_ParticleInit(), 1);
        V3DSCENEOWNERS& owners = V3D_SceneOwners();
        owners.createPrimBuilder = [](void* view) { return V3D_PrimCreate(static_cast<V3DCAMERA*>(view)); };
        owners.freePrimBuilder = V3D_PrimDestroy;
        V3D_InitSceneSystem();
        opened_ = true;
    }
    // Everything goes with the device except what the particle drawing keeps of its own accord.
    void Close() {
        if (opened_) {
            V3D_ShutdownSceneSystem();
            V3D_SceneOwners() = V3DSCENEOWNERS{};
            V3D_ParticleShutdown();
        }
        opened_ = false;
        V3D_Shutdown();
    }
    // The back buffer after the billboard is drawn over the scene depth.
    std::vector<uint32_t> DrawOverDepth() {
        // The scene depth target stand-in: linear depth in red, 46 / 255 above (8 units behind the particle at
        // depth 0.1), 200 / 255 below.
        std::vector<uint32_t> texels(size_t(kSize * kSize));
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                texels[size_t(y * kSize + x)] = y < kSize / 2 ? 0xFF2E0000u : 0xFFC80000u;
        V3DTEXTURE* depth = MakeTexture(kSize, kSize, texels);
        if (!depth)
            return {};

        V3DCAMERA camera = DepthCamera();
        V3D_PrimSetCamera(V3D_GetPrimBuilder(), &camera);
        V3DPARTSYS* system = V3D_NewParticleSystem();
        EXPECT_NE(system, nullptr);
        if (!system) {
            V3D_ReleaseTexture(depth);
            return {};
        }
        V3DEMITTER emitter;
        std::memset(&emitter, 0, sizeof emitter);
        emitter.blend = V3D_PBLEND_ALPHAADD;
        V3DPARTICLE particle;
        std::memset(&particle, 0, sizeof particle);
        particle.position[2] = -10.0f;
        particle.size = 10.0f;  // corners 5 units out: half the view across at 10 units
        particle.halfCos = 0.5f;
        for (float& c : particle.color)
            c = 1.0f;
        emitter.particles = &particle;
        emitter.count = 1;
        V3D_AddEmitter(&emitter, system);

        V3D_SetClearColor(0, 0, 0, 1);
        V3D_BeginFrame(1, 1, 0);
        V3D_Clear(1, 1, 0);
        V3D_DrawParticleSystem(system, &camera, depth);
        V3D_EndFrame(0);
        std::vector<uint32_t> pixels = ReadBackBuffer();
        V3D_RemoveEmitter(&emitter, system);
        V3D_FreeParticleSystem(system);
        V3D_ReleaseTexture(depth);
        return pixels;
    }
    bool opened_ = false;
};

// The fade of the billboard over the stand-in depth; the programs are made again for a second device, whose first
// use must not reach the first device's (gone) programs.
TEST_F(ParticleGLTest, SoftParticleFadesWhereTheSceneIsNear) {
    auto fade = [](double scene) { return std::fmin(1.0, std::fmax(0.0, (scene - 0.1) * kFar / 16.0)); };
    const int top = int(std::lround(255 * fade(46 / 255.0)));
    const int centre = kSize / 2;
    for (const char* device : {"first device", "second device"}) {
        SCOPED_TRACE(device);
        const std::vector<uint32_t> pixels = DrawOverDepth();
        ASSERT_EQ(pixels.size(), size_t(kSize * kSize));
        EXPECT_TRUE(Near(pixels[size_t((centre - 4) * kSize + centre)], 0xFF000000u | uint32_t(top) * 0x010101u, 3));
        EXPECT_TRUE(Near(pixels[size_t((centre + 4) * kSize + centre)], 0xFFFFFFFFu, 3));
        // Outside the billboard the clear colour stays.
        EXPECT_TRUE(Near(pixels[1], 0xFF000000u));
        Close();
        Open();
        ASSERT_FALSE(HasFatalFailure());
    }
}

}  // namespace
