// A writer-made model of three kinds of part drawn on the OpenGL backend (offscreen) through a whole model-drawing
// run lit by the sun and a red ranged light: a DOTBUMP panel, a sorted ALPHA pane over part of it and a FLARE part.
// Begin, model draw, flushes of passes 1, 4 and 2, end: the read-back pixels are compared with the programs'
// formulas worked out by hand; with shaders off, with the processor-lit colours of the fixed-function path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "core/file_layer.h"
#include "math/v3d_math.h"
#include "models/model_draw.h"
#include "models/v3d_model.h"
#include "platform/gfx/gl/gl_backend.h"
#include "platform/gfx/tests/gl_error_watch.h"
#include "render/material.h"
#include "render/matlib.h"
#include "render/shaders/v3d_shader.h"
#include "render/tests/gl_scene.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "render/v3d_light.h"
#include "tools/model_writer.h"

// This binary's leak suppressions and pinned driver modules are those of gl_model_draw_test.cpp.
namespace {

using namespace glscene;

// A quad facing the eye at depth z over [x0, x1] x [y0, y1], coordinates 0..1.
modelwriter::Part Quad(int material, float x0, float y0, float x1, float y1, float z) {
    modelwriter::Part part;
    part.material = material;
    part.vertices = {{{x0, y1, z}, {0, 0, 1}, 0, 0},
                     {{x1, y1, z}, {0, 0, 1}, 1, 0},
                     {{x1, y0, z}, {0, 0, 1}, 1, 1},
                     {{x0, y0, z}, {0, 0, 1}, 0, 1}};
    part.indices = {0, 2, 1, 0, 3, 2};
    return part;
}

modelwriter::Node NodeOf(const char* name, const modelwriter::Part& part) {
    modelwriter::Node node;
    node.name = name;
    node.parts = {part};
    for (int a = 0; a < 3; ++a) {
        node.box[a] = -10;
        node.box[3 + a] = 10;
    }
    return node;
}

// The panel over the whole view, the pane over the left quarter, the flare's three vertices in the top half, and a
// skinned arm of three quads one above the other right of the centre: the upper and middle ones on the bone
// "upper", the lower one on the bone "lower"; its face group "sleeve" covers the middle quad.
std::string SceneModel() {
    modelwriter::ModelWriter w(6);
    w.Helpers({});
    w.Materials({"panel", "pane", "flare", "arm"});
    w.NodeChunk(NodeOf("upper", modelwriter::Part{}));
    w.NodeChunk(NodeOf("lower", modelwriter::Part{}));
    w.NodeChunk(NodeOf("panel", Quad(0, -1, -1, 1, 1, -10)));
    w.NodeChunk(NodeOf("pane", Quad(1, -1, -1, -0.5f, 1, -5)));
    modelwriter::Part flare;
    flare.material = 2;
    flare.vertices = {
        {{-0.25f, 0.5f, -3}, {0, 0, 1}, 0, 0}, {{0.25f, 0.5f, -4}, {0, 0, 1}, 0, 0}, {{0, 0.75f, -2}, {0, 0, 1}, 0, 0}};
    flare.indices = {0, 1, 2};
    w.NodeChunk(NodeOf("flare", flare));
    modelwriter::Part arm;
    arm.material = 3;
    for (int q = 0; q < 3; ++q) {
        const modelwriter::Part quad = Quad(3, 0.25f, -0.25f * float(q + 1), 0.75f, -0.25f * float(q), -6);
        for (uint16_t i : quad.indices)
            arm.indices.push_back(uint16_t(i + arm.vertices.size()));
        arm.vertices.insert(arm.vertices.end(), quad.vertices.begin(), quad.vertices.end());
    }
    modelwriter::Node armNode = NodeOf("arm", arm);
    armNode.properties = modelwriter::PropertyBlock({{"skin", "1"}});
    armNode.faceGroups = true;
    armNode.groups.names = {"sleeve"};
    armNode.groups.blobs = {{modelwriter::RunList({{2, 2}})}};
    w.NodeChunk(armNode);
    modelwriter::Skin skin;
    skin.meshes = {"arm"};
    for (const auto& [name, first, count] : {std::tuple{"upper", 0, 8}, std::tuple{"lower", 8, 4}}) {
        modelwriter::SkinPart weights{0, {}};
        for (int v = first; v < first + count; ++v)
            weights.weights.emplace_back(v, 1.0f);
        skin.bones.push_back({name, {modelwriter::SkinMesh{0, {weights}}}});
    }
    w.SkinChunk(skin);
    w.End();
    return w.bytes();
}

constexpr uint32_t kPanelTexel = 0xFF808080u;
constexpr double kDiffuse[3] = {0.5, 0.75, 0.25};
constexpr double kAmbient = 50 / 255.0;
constexpr double kLight[3] = {0.9, 0, -9};  // camera space = world space here (camera at the origin)
constexpr double kRange = 2;

class GLRenderFuncsTest : public OffscreenGLTest {
protected:
    void SetUp() override {
        OpenContext(kSize, kSize);
        if (HasFatalFailure())
            return;
        VF_Init();
        V3D_SetCullMode(gfx::CULL_NONE);
        V3D_SetDefaultCullMode(gfx::CULL_NONE);
        V3D_DisableFog();
        V3D_DisableBlend();
        V3D_SetClearColor(0, 0, 0, 1);
        V3D_BeginFrame(1, 1, 0);
        V3D_SetZFunc(8);  // everything lies at the orthographic depth 0.5: drawing order decides

        textures_ = {MakeTexture(1, 1, {kPanelTexel}), MakeTexture(1, 1, {0xFF8080FFu}),
                     MakeTexture(1, 1, {0xFFFFFFFFu})};
        library_ = V3D_MatLib_New(nullptr, nullptr, nullptr, nullptr);
        panel_ = V3D_NewMaterial(textures_[0]);
        panel_->texture2 = textures_[1];  // a flat normal map
        panel_->flags = V3D_MAT_DOTBUMP;
        for (int c = 0; c < 3; ++c)
            panel_->diffuse[c] = float(kDiffuse[c]);
        pane_ = V3D_NewMaterial(textures_[2]);
        pane_->flags = V3D_MAT_ALPHABLEND | V3D_MAT_SORT;
        pane_->diffuse[3] = 0.5f;
        flare_ = V3D_NewMaterial(nullptr);
        flare_->flags = V3D_MAT_FLARE;
        flare_->diffuse[0] = flare_->diffuse[1] = flare_->diffuse[2] = 0;
        flare_->selfIllum[1] = 1;   // green sprites
        flare_->shineScale = 0.1f;  // of a tenth of the view's half-width
        V3D_MatLib_Add(library_, V3D_ML_MATERIALS, "panel", panel_);
        V3D_MatLib_Add(library_, V3D_ML_MATERIALS, "pane", pane_);
        V3D_MatLib_Add(library_, V3D_ML_MATERIALS, "flare", flare_);
        arm_ = V3D_NewMaterial(textures_[2]);
        V3D_MatLib_Add(library_, V3D_ML_MATERIALS, "arm", arm_);
        bytes_ = SceneModel();
        dir_ = VF_CreateMemoryDir();
        ASSERT_EQ(VF_AddMemoryFile(dir_, bytes_.data(), uint32_t(bytes_.size())), VF_OK);
        model_ = V3D_LoadModelFile(dir_, "image.jpg", library_, nullptr);
        ASSERT_NE(model_, nullptr) << V3D_GetModelLoadStatus();
        // The lower bone moves its quad 0.75 to the left; the sleeve is hidden.
        V3DNODE* lower = V3D_FindNode("lower", model_);
        ASSERT_NE(lower, nullptr);
        V3D_MatTranslation(&lower->localMatrix, -0.75f, 0, 0);
        lower->flags = (lower->flags & ~uint32_t(NODE_IDENTITY)) | NODE_DIRTY;
        V3DNODE* armNode = V3D_FindNode("arm", model_);
        ASSERT_NE(armNode, nullptr);
        ASSERT_TRUE(armNode->flags & NODE_SKINNED);
        V3D_SetFaceGroupActive(0, armNode, 1);

        // An orthographic camera at the origin looking down -z; the sun straight from the eye, white.
        camera_ = V3DCAMERA{};
        for (int i = 0; i < 16; ++i)
            camera_.view.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        const float proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0.5f, 0, 0, 0, 1};
        memcpy(camera_.proj.m, proj, sizeof proj);
        camera_.lookDir[2] = -1;
        camera_.backUpDir[2] = 1;  // fill from the eye: N.fill = 0.2
        camera_.nearDist = 1;
        camera_.farDist = 1000;
        V3D_SetSunDirection(0, 0, 1);
        V3D_SetSunColor(255, 255, 255);

        light_.kind = V3D_LIGHT_POINT;
        for (int a = 0; a < 3; ++a)
            light_.position[a] = kLight[a];
        light_.range = float(kRange);
        light_.color[0] = 1;
        light_.direction[2] = -1;
        lights_[0] = reinterpret_cast<void*>(intptr_t(1));
        lights_[1] = &light_;
    }
    void TearDown() override {
        V3D_EnableShaders(1);
        V3D_SetNodeLights(nullptr, nullptr);
        V3D_EndFrame(0);
        V3D_SetDefaultCullMode(2);
        V3D_SetSunDirection(1, 1, 1);
        V3D_ShutdownModelDraw();
        V3D_RenderQueueShutdown();
        V3D_FreeModel(model_);
        // The drawn model's skin palette was the current one: the next case must not find it after the free.
        g_currentSkinMatrices = nullptr;
        g_currentSkinBoneCount = 0;
        if (dir_)
            VF_CloseDir(dir_);
        V3D_MatLib_Free(library_);
        for (V3DTEXTURE* t : textures_)
            V3D_ReleaseTexture(t);
        V3D_Shutdown();
        RestoreBackend();
    }

    void DrawRun() {
        V3D_BeginModelDraw();
        V3D_SetNodeLights(nullptr, lights_);
        V3D_DrawModel(model_, &camera_, nullptr, 0, 0);
        for (int pass : {1, 4, 2}) {
            V3D_SetRenderPassMask(pass);
            V3D_RenderQueueFlush(&camera_);
        }
        V3D_EndModelDraw();
        V3D_SetRenderPassMask(7);
    }

    static uint32_t Rgb(const double c[3]) {
        uint32_t out = 0xFF000000u;
        for (int i = 0; i < 3; ++i)
            out |= uint32_t(std::lround(std::clamp(c[i], 0.0, 1.0) * 255.0)) << (16 - 8 * i);
        return out;
    }
    // The model point of pixel (x, y) on the panel.
    static void PanelPoint(int x, int y, double p[3]) {
        p[0] = (x + 0.5) / kSize * 2 - 1;
        p[1] = 1 - (y + 0.5) / kSize * 2;
        p[2] = -10;
    }

    std::vector<V3DTEXTURE*> textures_;
    V3DMATLIB* library_ = nullptr;
    V3DMATERIAL *panel_ = nullptr, *pane_ = nullptr, *flare_ = nullptr, *arm_ = nullptr;
    std::string bytes_;
    VFDIR* dir_ = nullptr;
    V3DMODEL* model_ = nullptr;
    V3DCAMERA camera_{};
    V3DLIGHT light_{};
    void* lights_[2] = {};
};
std::vector<std::string> g_missingPrograms;
void CollectMissingPrograms(const char* line) {
    if (strstr(line, "no vertex program") || strstr(line, "no pixel program") || strstr(line, "does not"))
        g_missingPrograms.emplace_back(line);
}

TEST_F(GLRenderFuncsTest, ProgramsLightThePanelBlendThePaneAndDrawTheFlares) {
    // The first run creates every built-in program: each one has its GLSL and builds.
    gfx::gl::SetLogWriter(CollectMissingPrograms);
    DrawRun();
    gfx::gl::SetLogWriter(nullptr);
    EXPECT_TRUE(g_missingPrograms.empty()) << g_missingPrograms.front();
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    // The panel's base pass (flat normal, sun and fill straight on, no highlight): texel x (diffuse x 1.2 + floor),
    // limited at the end;
    // the red light adds texel x diffuse x colour x its weight (attenuation x N.L) where it reaches.
    auto panel = [](int x, int y) {
        double p[3];
        PanelPoint(x, y, p);
        const double v[3] = {kLight[0] - p[0], kLight[1] - p[1], kLight[2] - p[2]};
        const double d2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        const double weight =
            std::clamp(1 - d2 / (kRange * kRange), 0.0, 1.0) * std::clamp(v[2] / std::sqrt(d2), 0.0, 1.0);
        double c[3];
        for (int i = 0; i < 3; ++i)
            c[i] = 128 / 255.0 * (kDiffuse[i] * 1.2 + kAmbient) + (i == 0 ? 128 / 255.0 * kDiffuse[0] * weight : 0.0);
        return Rgb(c);
    };
    for (const auto& [x, y] : {std::pair{18, 30}, std::pair{20, 12}, std::pair{29, 12}})
        EXPECT_TRUE(Near(At(pixels, x, y), panel(x, y), 3)) << x << ", " << y;
    // Redder toward the light.
    EXPECT_GT(At(pixels, 29, 12) >> 16 & 0xFF, At(pixels, 20, 12) >> 16 & 0xFF);
    // The arm (white, lit to full) where its bones put it: the upper quad in place, the lower one moved left, the
    // hidden middle quad and the lower quad's old place showing the panel.
    EXPECT_TRUE(Near(At(pixels, 24, 18), 0xFFFFFFFFu));
    EXPECT_TRUE(Near(At(pixels, 12, 26), 0xFFFFFFFFu));
    EXPECT_TRUE(Near(At(pixels, 24, 22), panel(24, 22), 3));
    EXPECT_TRUE(Near(At(pixels, 24, 26), panel(24, 26), 3));
    // The pane (white, lit as the base programs light it, alpha 0.5) blended over the panel.
    double paneLit[3];
    for (int i = 0; i < 3; ++i)
        paneLit[i] = std::min(1.0, 1.2 + kAmbient);
    EXPECT_TRUE(Near(At(pixels, 2, 28), Mix(Rgb(paneLit), panel(2, 28), 0.5), 3));
    // A green sprite over each flare vertex.
    for (const auto& [x, y] : {std::pair{12, 8}, std::pair{20, 8}, std::pair{16, 4}})
        EXPECT_TRUE(Near(At(pixels, x, y), 0xFF00FF00u)) << x << ", " << y;
}

TEST_F(GLRenderFuncsTest, WithoutShadersThePanelTakesTheDot3PathAndThePaneTheProcessorLighting) {
    V3D_EnableShaders(0);
    DrawRun();
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    // DOT3 stages: the colour texture x the texture factor round(diffuse x sun + self-illumination); no local light.
    double panel[3];
    for (int i = 0; i < 3; ++i)
        panel[i] = 128 / 255.0 * std::round(kDiffuse[i] * 255) / 255.0;
    // The skinned arm has no processor path while hardware skinning is on: the panel shows through it.
    for (const auto& [x, y] : {std::pair{18, 30}, std::pair{29, 12}, std::pair{24, 18}})
        EXPECT_TRUE(Near(At(pixels, x, y), Rgb(panel))) << x << ", " << y;
    // The pane from list B: the processor-lit white (sun 1 + fill 0.2, limited to 255) at vertex alpha 128.
    const double white[3] = {1, 1, 1};
    EXPECT_TRUE(Near(At(pixels, 2, 28), Mix(Rgb(white), Rgb(panel), 128 / 255.0)));
    for (const auto& [x, y] : {std::pair{12, 8}, std::pair{16, 4}})
        EXPECT_TRUE(Near(At(pixels, x, y), 0xFF00FF00u)) << x << ", " << y;
}

}  // namespace
