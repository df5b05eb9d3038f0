// A writer-made model with a plain material drawn on the OpenGL backend (offscreen) through a whole model-drawing
// run: begin, model draw, queue flush of the main pass, end. The read-back pixels are compared with the base
// lighting worked out by hand, without and with a shadow cascade over the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/file_layer.h"
#include "models/model_draw.h"
#include "models/v3d_model.h"
#include "platform/gfx/driver_leaks.h"
#include "platform/gfx/tests/gl_error_watch.h"
#include "render/material.h"
#include "render/matlib.h"
#include "render/shaders/v3d_shader.h"
#include "render/tests/gl_scene.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "tools/model_writer.h"

ZX_DRIVER_LEAK_SUPPRESSIONS()
ZX_PIN_DRIVER_MODULES()

namespace {

using namespace glscene;

// One node holding a quad over the whole view, 10 units in front of the eye, facing it, textured 0..1.
std::string FloorModel() {
    modelwriter::ModelWriter w(6);
    w.Helpers({});
    w.Materials({"stone"});
    modelwriter::Node node;
    node.name = "floor";
    modelwriter::Part part;
    part.material = 0;
    const float z = -10;
    part.vertices = {{{-1, 1, z}, {0, 0, 1}, 0, 0},
                     {{1, 1, z}, {0, 0, 1}, 1, 0},
                     {{1, -1, z}, {0, 0, 1}, 1, 1},
                     {{-1, -1, z}, {0, 0, 1}, 0, 1}};
    part.indices = {0, 2, 1, 0, 3, 2};  // counter-clockwise on screen: the default culling drops clockwise faces
    node.parts = {part};
    for (int a = 0; a < 3; ++a) {
        node.box[a] = -1;
        node.box[3 + a] = 1;
    }
    w.NodeChunk(node);
    w.End();
    return w.bytes();
}

class GLModelDrawTest : public OffscreenGLTest {
protected:
    void SetUp() override {
        OpenContext(kSize, kSize);
        if (HasFatalFailure())
            return;
        VF_Init();
        V3D_SetCullMode(gfx::CULL_NONE);
        V3D_DisableFog();
        V3D_DisableBlend();
        V3D_SetClearColor(0, 0, 0, 1);
        V3D_BeginFrame(1, 1, 0);

        // The checker's four colours as 4 x 4 blocks, so filtered reads inside a quadrant see one colour.
        std::vector<uint32_t> texels(64);
        for (int i = 0; i < 64; ++i)
            texels[size_t(i)] = kCheckerTexels[size_t((i / 32) * 2 + (i % 8) / 4)];
        texture_ = MakeTexture(8, 8, texels);
        library_ = V3D_MatLib_New(nullptr, nullptr, nullptr, nullptr);
        material_ = V3D_NewMaterial(texture_);
        material_->diffuse[0] = 0.5f;
        material_->diffuse[1] = 0.75f;
        material_->diffuse[2] = 0.25f;
        V3D_MatLib_Add(library_, V3D_ML_MATERIALS, "stone", material_);
        bytes_ = FloorModel();
        dir_ = VF_CreateMemoryDir();
        ASSERT_EQ(VF_AddMemoryFile(dir_, bytes_.data(), uint32_t(bytes_.size())), VF_OK);
        model_ = V3D_LoadModelFile(dir_, "image.jpg", library_, nullptr);
        ASSERT_NE(model_, nullptr) << V3D_GetModelLoadStatus();

        // An orthographic camera at the origin looking down -z: x and y pass through, depth 0.5 everywhere.
        camera_ = V3DCAMERA{};
        for (int i = 0; i < 16; ++i)
            camera_.view.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        const float proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0.5f, 0, 0, 0, 1};
        memcpy(camera_.proj.m, proj, sizeof proj);
        camera_.lookDir[2] = -1;
        camera_.backUpDir[2] = 1;  // fill from the eye: N.fill = 0.2
        camera_.nearDist = 1;
        camera_.farDist = 1000;
        // The sun from above-front (N.L = 0.8) in a warm colour.
        V3D_SetSunDirection(0, 0.6f, 0.8f);
        V3D_SetSunColor(255, 204, 153);
    }
    void TearDown() override {
        V3D_EndFrame(0);
        V3D_SetShadowCascade(0, nullptr, nullptr, 0, nullptr);
        V3D_SetSunDirection(1, 1, 1);
        V3D_SetSunColor(255, 255, 255);
        V3D_ShutdownModelDraw();
        V3D_RenderQueueShutdown();
        V3D_FreeModel(model_);
        if (dir_)
            VF_CloseDir(dir_);
        V3D_MatLib_Free(library_);
        for (V3DTEXTURE* t : {texture_, shadowMap_})
            if (t)
                V3D_ReleaseTexture(t);
        V3D_Shutdown();
        RestoreBackend();
    }

    // queued: the shader path queues the part (the fixed-function path draws it at once).
    void DrawRun(bool queued = true) {
        V3D_BeginModelDraw();
        V3D_SetRenderPassMask(1);
        V3D_DrawModel(model_, &camera_, nullptr, 0, 0);
        EXPECT_EQ(V3D_RenderQueueFlush(&camera_), queued ? 1 : 0);
        V3D_EndModelDraw();
    }

    // texel x saturate(diffuse x sun x (N.L + fill) + ambient floor) for each quadrant's texel, times the shadow term.
    void ExpectLitQuadrants(double shadow) {
        const double sun[3] = {1.0, 204 / 255.0, 153 / 255.0};
        const double diffuse[3] = {0.5, 0.75, 0.25};
        const double light = 0.8 + 0.2, ambient = 50 / 255.0;
        const std::vector<uint32_t> pixels = ReadBackBuffer();
        const int xs[4] = {4, 27, 4, 27}, ys[4] = {4, 4, 27, 27};
        for (int q = 0; q < 4; ++q) {
            const uint32_t texel = kCheckerTexels[size_t(q)];
            uint32_t expected = 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
                const double t = ((texel >> (16 - 8 * c)) & 0xFF) / 255.0;
                double lit = diffuse[c] * sun[c] * light + ambient;
                lit = lit > 1 ? 1 : lit;
                expected |= uint32_t(t * lit * shadow * 255.0 + 0.5) << (16 - 8 * c);
            }
            EXPECT_TRUE(Near(At(pixels, xs[q], ys[q]), expected)) << "quadrant " << q;
        }
    }

    V3DTEXTURE* texture_ = nullptr;
    V3DTEXTURE* shadowMap_ = nullptr;
    V3DMATLIB* library_ = nullptr;
    V3DMATERIAL* material_ = nullptr;
    std::string bytes_;
    VFDIR* dir_ = nullptr;
    V3DMODEL* model_ = nullptr;
    V3DCAMERA camera_{};
};
TEST_F(GLModelDrawTest, PlainModelIsLitByTheSunFillAndAmbientFloor) {
    DrawRun();
    ExpectLitQuadrants(1.0);
}

TEST_F(GLModelDrawTest, UntexturedMaterialShowsItsDiffuseColourLit) {
    // Without a texture the lit colour alone shows: saturate(diffuse x sun x (N.L + fill) + ambient floor), through
    // the shader path and through the processor-lit fixed-function path alike.
    const double sun[3] = {1.0, 204 / 255.0, 153 / 255.0};
    const double diffuse[3] = {0.5, 0.75, 0.25};
    for (const int shaders : {1, 0}) {
        SCOPED_TRACE(shaders ? "shaders" : "fixed function");
        V3D_EnableShaders(shaders);
        // A textured draw first leaves its texture bound, as in a frame of several models.
        material_->texture = texture_;
        DrawRun(shaders != 0);
        material_->texture = nullptr;
        V3D_Clear(1, 1, 0);
        DrawRun(shaders != 0);
        uint32_t expected = 0xFF000000u;
        for (int c = 0; c < 3; ++c) {
            // The fixed-function path adds no ambient floor: its unlit part is the material's own light (none).
            const double lit = std::min(1.0, diffuse[c] * sun[c] * 1.0 + (shaders ? 50 / 255.0 : 0.0));
            expected |= uint32_t(lit * 255.0 + 0.5) << (16 - 8 * c);
        }
        const std::vector<uint32_t> pixels = ReadBackBuffer();
        EXPECT_TRUE(Near(At(pixels, 16, 16), expected)) << std::hex << At(pixels, 16, 16) << " " << expected;
    }
    V3D_EnableShaders(1);
}

TEST_F(GLModelDrawTest, ShadowCascadeOverTheModelLeavesPointFourOfTheLight) {
    // A shadow map whose stored depth (red) is 0 everywhere and a cascade that puts the whole model at depth 0.5 in
    // it: fully shadowed, so the lit colour keeps 0.4 of itself with the default shadow strength.
    shadowMap_ = MakeTexture(2, 2, {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u});
    V3DCAMERA cascade = camera_;
    const float matrix[16] = {0, 0, 0, 0.25f, 0, 0, 0, 0.25f, 0, 0, 0, 0.5f, 0, 0, 0, 1};
    V3D_SetShadowCascade(0, shadowMap_, &cascade, 100.0f, matrix);
    DrawRun();
    ExpectLitQuadrants(0.4);

    // Moved beyond the cascade's split distance the model is lit in full again.
    V3D_SetShadowCascade(0, shadowMap_, &cascade, 5.0f, matrix);
    V3D_Clear(1, 1, 0);
    DrawRun();
    ExpectLitQuadrants(1.0);
}

}  // namespace
