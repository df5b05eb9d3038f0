// A whole scene frame drawn on OpenGL offscreen: a ground slab and a cube above it (writer-made, white texture, plain
// material), the sun of a fake sky, a red point light beside the cube and a light masked off objects; the game's frame
// sequence (update, pass mask 1, frame render, flushes 4 and 2, mask 7) and the read-back pixels: the cube's sun
// shadow on the ground, the red face, the masked light, the pick and the margin bars. The nodes carry
// their bounding spheres: the model pick culls by them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "models/v3d_model.h"
#include "platform/gfx/driver_leaks.h"
#include "render/material.h"
#include "render/matlib.h"
#include "render/shaders/v3d_shader.h"
#include "render/tests/gl_scene.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "render/v3d_light.h"
#include "scene/lights/v3d_lights.h"
#include "scene/scene_owners.h"
#include "scene/v3d_frame.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"
#include "scene/visibility/v3d_view.h"
#include "tools/model_writer.h"

ZX_DRIVER_LEAK_SUPPRESSIONS()
ZX_PIN_DRIVER_MODULES()

namespace {

using namespace glscene;

constexpr int kView = 64;

modelwriter::Vertex V(float x, float y, float z, float nx, float ny, float nz) {
    return modelwriter::Vertex{{x, y, z}, {nx, ny, nz}, 0.5f, 0.5f};
}

// One "base" node of quads: each quad is four corners with their normal.
std::string QuadModel(const std::vector<std::vector<modelwriter::Vertex>>& quads, const float* box) {
    modelwriter::ModelWriter w(6);
    w.Helpers({});
    w.Materials({"plain"});
    modelwriter::Node node;
    node.name = "base";
    std::copy(box, box + 6, node.box);
    modelwriter::SphereAroundBox(node);
    modelwriter::Part part;
    for (const auto& q : quads) {
        const auto first = uint16_t(part.vertices.size());
        part.vertices.insert(part.vertices.end(), q.begin(), q.end());
        for (int i : {0, 1, 2, 0, 2, 3})
            part.indices.push_back(uint16_t(first + i));
    }
    node.parts = {part};
    w.NodeChunk(node);
    w.End();
    return w.bytes();
}

V3DSKYSTATE& Sky() {
    static V3DSKYSTATE sky;
    return sky;
}

class GLSceneFrameTest : public OffscreenGLTest {
protected:
    void SetUp() override {
        OpenContext(kView, kView);
        if (HasFatalFailure())
            return;
        VF_Init();
        V3D_MathInit();
        V3D_RegisterViewServices();  // the pick ray of the model picks
        V3D_SetCullMode(gfx::CULL_NONE);
        V3D_SetClearColor(0, 0, 0, 1);
        V3D_InitSceneSystem();
        ASSERT_EQ(V3D_CreateShadowTargets(0), 1);
        Sky() = V3DSKYSTATE{};
        Sky().sunColour = 0xffffff;
        Sky().sunDirection[0] = 0.5f;
        Sky().sunDirection[2] = 0.8f;
        V3D_SceneOwners().readSky = [](V3DSKY*, V3DSKYSTATE* out) {
            *out = Sky();
            return 1;
        };

        white_ = MakeTexture(1, 1, {0xFFFFFFFFu});
        library_ = V3D_MatLib_New(nullptr, nullptr, nullptr, nullptr);
        V3DMATERIAL* m = V3D_NewMaterial(white_);
        m->diffuse[0] = m->diffuse[1] = m->diffuse[2] = 0.4f;
        V3D_MatLib_Add(library_, V3D_ML_MATERIALS, "plain", m);
        const float g = 300, groundBox[6] = {-g, -g, -1, g, g, 0};
        ground_ = Load(QuadModel(
            {{V(-g, -g, 0, 0, 0, 1), V(g, -g, 0, 0, 0, 1), V(g, g, 0, 0, 0, 1), V(-g, g, 0, 0, 0, 1)}}, groundBox));
        const float c = 20, lo = 40, hi = 80, cubeBox[6] = {-c, -c, lo, c, c, hi};
        cube_ = Load(QuadModel(
            {{V(-c, -c, hi, 0, 0, 1), V(c, -c, hi, 0, 0, 1), V(c, c, hi, 0, 0, 1), V(-c, c, hi, 0, 0, 1)},
             {V(-c, -c, lo, 0, 0, -1), V(-c, c, lo, 0, 0, -1), V(c, c, lo, 0, 0, -1), V(c, -c, lo, 0, 0, -1)},
             {V(c, -c, lo, 1, 0, 0), V(c, c, lo, 1, 0, 0), V(c, c, hi, 1, 0, 0), V(c, -c, hi, 1, 0, 0)},
             {V(-c, -c, lo, -1, 0, 0), V(-c, -c, hi, -1, 0, 0), V(-c, c, hi, -1, 0, 0), V(-c, c, lo, -1, 0, 0)},
             {V(-c, -c, lo, 0, -1, 0), V(c, -c, lo, 0, -1, 0), V(c, -c, hi, 0, -1, 0), V(-c, -c, hi, 0, -1, 0)},
             {V(-c, c, lo, 0, 1, 0), V(-c, c, hi, 0, 1, 0), V(c, c, hi, 0, 1, 0), V(c, c, lo, 0, 1, 0)}},
            cubeBox));
        ASSERT_TRUE(ground_ && cube_);
        scene_ = V3D_CreateScene();
        ASSERT_NE(scene_, nullptr);
        scene_->sky = reinterpret_cast<V3DSKY*>(&Sky());
        V3D_SetSceneShadowMaps(1, scene_);
        const double origin[3] = {0, 0, 0};
        groundObject_ = V3D_AddModelObject(origin, scene_, ground_, nullptr, 0, 0, 0, 0, 0, 0);
        cubeObject_ = V3D_AddModelObject(origin, scene_, cube_, nullptr, 0, 0, 0, 0, 0, 0);
        ASSERT_TRUE(groundObject_ && cubeObject_);

        camera_ = V3D_CreateCamera();
        V3D_SetCameraKind(camera_, 2);
        V3D_SetCameraFloatAngles(camera_);
        V3D_SetCameraSize(camera_, kView, kView);
        V3D_SetCameraViewport(camera_, float(kView), 0.0f, 0.0f, float(kView));
        V3D_SetCameraFov(camera_, 600, 600, 10, 5000);
        V3D_SetCameraPositionD(camera_, 120, -120, 160);
        V3D_SetCameraDirection(camera_, -1, 1, -1);
        V3D_UpdateCamera(camera_);
    }
    void TearDown() override {
        for (V3DLIGHT* l : lights_) {
            V3D_RemoveLight(l, V3D_CurrentLightManager);
            V3D_FreeLight(l);
        }
        V3D_DestroyScene(scene_);
        V3D_DestroyCamera(camera_);
        V3D_ShutdownSceneSystem();
        V3D_ShutdownModelDraw();
        V3D_RenderQueueShutdown();
        for (V3DMODEL* m : {ground_, cube_})
            V3D_FreeModel(m);
        for (VFDIR* d : dirs_)
            VF_CloseDir(d);
        V3D_MatLib_Free(library_);
        if (white_)
            V3D_ReleaseTexture(white_);
        V3D_SceneOwners() = V3DSCENEOWNERS{};
        V3D_Shutdown();
        RestoreBackend();
    }
    V3DMODEL* Load(std::string bytes) {
        blocks_.push_back(std::move(bytes));
        VFDIR* dir = VF_CreateMemoryDir();
        dirs_.push_back(dir);
        EXPECT_EQ(VF_AddMemoryFile(dir, blocks_.back().data(), uint32_t(blocks_.back().size())), VF_OK);
        return V3D_LoadModelFile(dir, "image.jpg", library_, nullptr);
    }
    V3DLIGHT* Light(double x, double y, double z, float range, int r, int g, int b, int mask) {
        V3DLIGHT* l = V3D_CreateLight(V3D_LIGHT_POINT, 1, nullptr);
        V3D_SetLightPosition(l, x, y, z);
        V3D_SetLightRange(l, range);
        V3D_SetLightColor(l, r, g, b);
        V3D_SetLightMask(l, mask);
        V3D_AddLight(("l" + std::to_string(lights_.size())).c_str(), l, V3D_CurrentLightManager);
        lights_.push_back(l);
        return l;
    }
    // The game's frame: update, the frame render in pass mask 1, then the blended and glow-free queues.
    std::vector<uint32_t> Frame() {
        V3D_BeginFrame(1, 1, 0);
        V3D_UpdateScene(nullptr, scene_, camera_, 0.016f, 0);
        V3D_SetRenderPassMask(1);
        V3D_RenderScene(scene_, camera_, 0.016f);
        V3D_SetRenderPassMask(4);
        V3D_RenderQueueFlush(camera_);
        V3D_SetRenderPassMask(2);
        V3D_RenderQueueFlush(camera_);
        V3D_SetRenderPassMask(7);
        std::vector<uint32_t> pixels = ReadBackBuffer(kView, kView);
        V3D_EndFrame(0);
        return pixels;
    }
    uint32_t Pixel(const std::vector<uint32_t>& pixels, double x, double y, double z) {
        const double p[3] = {x, y, z};
        float s[4] = {};
        EXPECT_TRUE(V3D_ProjectPointD(camera_, p, s));
        const int px = std::clamp(int(s[0]), 0, kView - 1), py = std::clamp(int(s[1]), 0, kView - 1);
        return pixels[size_t(py * kView + px)];
    }
    static int Channel(uint32_t pixel, int shift) { return int((pixel >> shift) & 0xFF); }

    V3DTEXTURE* white_ = nullptr;
    V3DMATLIB* library_ = nullptr;
    std::vector<std::string> blocks_;
    std::vector<VFDIR*> dirs_;
    V3DMODEL* ground_ = nullptr;
    V3DMODEL* cube_ = nullptr;
    V3DSCENE* scene_ = nullptr;
    V3DOBJECT* groundObject_ = nullptr;
    V3DOBJECT* cubeObject_ = nullptr;
    V3DCAMERA* camera_ = nullptr;
    std::vector<V3DLIGHT*> lights_;
};

TEST_F(GLSceneFrameTest, SunShadowRedLightMaskedLightPickAndBars) {
    Light(60, 0, 60, 45, 255, 0, 0, V3D_LIGHTMASK_OBJECTS);
    Frame();
    const std::vector<uint32_t> first = Frame();  // the second frame: the sun taken from the sky
    // Ground in the cube's shadow (the sun along (0.5, 0, 0.8) throws it towards -x), beyond the red light's range,
    // is the lit ground times the fully shadowed term 0.4 (lit^2 x 0.6 + 0.4 with lit 0), within two levels a
    // channel. The second frame refreshes only cascades 0 and 1 of the four the first frame drew.
    const uint32_t lit = Pixel(first, 60, -60, 0);
    ASSERT_GT(Channel(lit, 8), 60);
    for (const auto& xy : std::vector<std::pair<double, double>>{{-40, 0}, {-30, 5}}) {
        const uint32_t shaded = Pixel(first, xy.first, xy.second, 0);
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(Channel(shaded, shift), 0.4 * Channel(lit, shift), 2.0)
                << xy.first << ", " << xy.second << " channel " << shift;
    }
    // The cube's face towards the red light is redder than the face away from it.
    const uint32_t towards = Pixel(first, 20, 0, 60), away = Pixel(first, 0, -20, 60);
    EXPECT_GT(Channel(towards, 16) - Channel(towards, 8), Channel(away, 16) - Channel(away, 8) + 20);

    // A light that may light the terrain only changes nothing on the objects.
    Light(0, -40, 60, 200, 255, 255, 255, V3D_LIGHTMASK_TERRAIN);
    EXPECT_EQ(Frame(), first);

    // A pick at the cube's projected centre names the cube.
    const double centre[3] = {0, 0, 60};
    float s[4];
    ASSERT_TRUE(V3D_ProjectPointD(camera_, centre, s));
    scene_->pick = V3DPICKRECORD{};
    scene_->pick.camera = camera_;
    scene_->pick.x = int(s[0]);
    scene_->pick.y = int(s[1]);
    scene_->pick.range = 1e6;
    scene_->pickWord = 1;
    Frame();
    EXPECT_EQ(scene_->pick.hitObject, cubeObject_);
    EXPECT_EQ(scene_->pickWord, 0);

    // Margins of 10 and 20 pixels are black bars.
    V3D_SetViewMargins(20, scene_, camera_, 10);
    const std::vector<uint32_t> barred = Frame();
    for (const auto& xy : std::vector<std::pair<int, int>>{{32, 5}, {32, 60}, {3, 32}, {60, 32}})
        EXPECT_TRUE(Near(barred[size_t(xy.second * kView + xy.first)], 0xFF000000u, 0))
            << xy.first << ", " << xy.second;
}

}  // namespace
