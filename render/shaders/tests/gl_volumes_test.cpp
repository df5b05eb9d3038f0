// Stencil shadow volumes, the collection batch and instanced node drawing on the OpenGL backend (offscreen): a slab
// under a slanted sun shadowed by a box model and by two instances of one model, a collection of 100 meshes read from
// an archive, and 16 instanced copies of a node, each checked in read-back pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/file_layer.h"
#include "models/model_draw.h"
#include "models/shadow_volumes.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "platform/os/temp_dir.h"
#include "render/material.h"
#include "render/shaders/v3d_collection.h"
#include "render/shaders/v3d_instanced.h"
#include "render/shaders/v3d_shader.h"
#include "render/tests/gl_scene.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "tools/collection_builder.h"
#include "tools/image_builders.h"

namespace {

using namespace glscene;

// Clip x of the left edge of pixel column px (the device's pixel centres lie on whole coordinates).
float EdgeX(int px) {
    return float(2 * px - 1) / kSize - 1;
}
float EdgeY(int py) {
    return 1 - float(2 * py - 1) / kSize;
}

class GLVolumesTest : public OffscreenGLTest {
protected:
    void SetUp() override {
        OpenContext(kSize, kSize);
        if (HasFatalFailure())
            return;
        VF_Init();
        V3D_DisableFog();
        V3D_DisableBlend();
        V3D_SetClearColor(0, 0, 0, 1);
        V3D_EnableNodeCulling(0);
        V3D_BeginFrame(1, 1, 1);
        white_ = MakeTexture(1, 1, {0xFFFFFFFFu});
        material_ = V3D_NewMaterial(white_);
        material_->diffuse[0] = material_->diffuse[1] = material_->diffuse[2] = 0.5f;
        material_->flags = V3D_MAT_TWOSIDED;
        material_->renderFn = nullptr;
        // Orthographic: x and y halved (the view spans -2..2), depth -z / 4000 (deep enough for the volumes' far
        // caps, which depth-fail counting needs).
        camera_ = V3DCAMERA{};
        camera_.view = V3D_IdentityMatrix;
        const float proj[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, -0.00025f, 0, 0, 0, 0, 1};
        memcpy(camera_.proj.m, proj, sizeof proj);
        camera_.projCopy = camera_.proj;
        camera_.lookDir[2] = -1;
        camera_.farDist = 4000;
    }
    void TearDown() override {
        V3D_EndFrame(0);
        for (V3DMODEL* m : models_)
            V3D_FreeModel(m);
        V3D_ShutdownShadowVolumes();
        V3D_ShutdownNodeInstanced();
        V3D_CollectionSystemShutdown();
        V3D_ShutdownModelDraw();
        V3D_RenderQueueShutdown();
        V3D_FreeMaterial(material_);
        for (V3DMATERIAL* m : paints_)
            V3D_FreeMaterial(m);
        V3D_ReleaseTexture(white_);
        V3D_SetShadowDistances(0, 0, 0);
        V3D_SetSunDirection(1, 1, 1);
        V3D_EnableNodeCulling(1);
        V3D_Shutdown();
        RestoreBackend();
    }
    V3DMODEL* Model(V3DNODE* node) {
        V3DMODEL* model = V3D_CreateModel();
        node->parts[0].enabled = 1;
        V3D_ComputeNodeBounds(node);
        V3D_AttachNode(nullptr, node, model);
        models_.push_back(model);
        return model;
    }
    // A quad node over [x0, x1] x [y0, y1] at depth z, facing the eye, counter-clockwise on screen.
    V3DMODEL* Quad(const char* name, float x0, float y0, float x1, float y1, float z) {
        V3DNODE* node = V3D_CreateNode(1, name, 4, 2);
        V3D_SetNodeMesh(node, 2, material_, 4);
        const float xy[4][2] = {{x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}};  // top left, top right, bottom right, left
        for (int i = 0; i < 4; ++i)
            node->vertices[i] = V3DVERTEX{{xy[i][0], xy[i][1], z}, {0, 0, 1}, 0, 0};
        const uint16_t indices[6] = {0, 2, 1, 0, 3, 2};
        memcpy(node->indices, indices, sizeof indices);
        return Model(node);
    }
    // One frame with shadow volumes on and the given counting method: draw() draws the models between the volumes'
    // start and their drawing; returns the read-back pixels.
    template <typename Draw>
    std::vector<uint32_t> DrawShadowed(int method, Draw&& draw) {
        g_shadowMethod = method;
        V3D_Clear(1, 1, 1);
        V3D_BeginShadowVolumes();
        V3D_BeginModelDraw();
        V3D_SetShadowDistances(1, 1000, 1000);  // after the first run's start, which switches them off
        V3D_SetRenderPassMask(1);
        draw();
        V3D_RenderQueueFlush(&camera_);
        V3D_EndModelDraw();
        V3D_DrawShadowVolumes(&camera_);
        return ReadBackBuffer();
    }
    // A two-sided material of the given diffuse colour on the white texture, freed after the models.
    V3DMATERIAL* Paint(float r, float g, float b) {
        V3DMATERIAL* m = V3D_NewMaterial(white_);
        m->diffuse[0] = r, m->diffuse[1] = g, m->diffuse[2] = b;
        m->flags = V3D_MAT_TWOSIDED;
        m->renderFn = nullptr;
        paints_.push_back(m);
        return m;
    }

    V3DTEXTURE* white_ = nullptr;
    V3DMATERIAL* material_ = nullptr;
    V3DCAMERA camera_{};
    std::vector<V3DMODEL*> models_;
    std::vector<V3DMATERIAL*> paints_;
};
TEST_F(GLVolumesTest, TheBoxShadowsTheSlabAtOneHundredFiftyFiveParts) {
    // The slab fills the view at z = -10; a unit box floats at z = -5 in its middle. The sun leans towards +x, so the
    // shadow falls about one unit to the left of the box.
    V3DMODEL* slab = Quad("slab", -2, -2, 2, 2, -10);
    const float centre[3] = {0, 0, -5};
    V3DMODEL* box = Model(V3D_CreateBoxNode(centre, material_, 1, 1, 1));
    V3D_SetSunDirection(0.2f, 0, 1);
    for (const int method : {0, 1}) {
        SCOPED_TRACE(method);
        const std::vector<uint32_t> pixels = DrawShadowed(method, [&] {
            V3D_DrawModel(slab, &camera_, nullptr, 0, 0);
            V3D_DrawModel(box, &camera_, nullptr, 0, 0);
            EXPECT_GT(g_shadowTriangleCount, 0);
        });
        // x = +1 (pixel 24) is lit; x = -1 (pixel 8) lies in the shadow; both on the slab only.
        const uint32_t lit = At(pixels, 24, 16), shadowed = At(pixels, 8, 16);
        ASSERT_NE(lit & 0xFFFFFF, 0u);
        EXPECT_TRUE(Near(shadowed, Mix(lit, 0xFF000000u, 155.0 / 255.0))) << std::hex << lit;
        // Beyond the shadow's reach the slab stays lit.
        EXPECT_TRUE(Near(At(pixels, 2, 16), lit));
    }
    g_shadowMethod = 0;
}

TEST_F(GLVolumesTest, TwoInstancesShadowTheSlabEachAtItsPlaceAndAHiddenNodeNeither) {
    // One model, two instances. The model: a reddish box "base" (1 x 0.5 x 1) half a unit above its origin and a
    // reddish square "trigger" (1 x 0.5) half a unit below it. Instance A stands at (0, 1, -5), instance B at
    // (0, -1, -5) with its base hidden, so the view's rows from the top show A's base, A's trigger, B's (hidden) base
    // and B's trigger, each in a band of half a unit. The sun leans towards +x: every caster five units above the slab
    // shadows it about one unit to its left.
    V3DMODEL* slab = Quad("slab", -2, -2, 2, 2, -10);
    V3DMATERIAL* paint = Paint(0.5f, 0.25f, 0.25f);
    const float baseCentre[3] = {0, 0.5f, 0}, triggerCorner[3] = {-0.5f, -0.75f, 0};
    V3DMODEL* model = Model(V3D_CreateBoxNode(baseCentre, paint, 1, 0.5f, 1));
    V3DNODE* trigger = V3D_CreatePlaneNode(triggerCorner, "trigger", paint, 1, 0.5f, 1, 1);
    ASSERT_NE(trigger, nullptr);
    trigger->parts[0].enabled = 1;
    V3D_AttachNode(nullptr, trigger, model);
    V3D_UpdateModelMatrices(model);
    using Instance = std::unique_ptr<V3DINSTANCE, decltype(&V3D_FreeModelInstance)>;
    Instance a(V3D_CreateModelInstance(model), V3D_FreeModelInstance);
    Instance b(V3D_CreateModelInstance(model), V3D_FreeModelInstance);
    ASSERT_TRUE(a && b);
    const double atA[3] = {0, 1, -5}, atB[3] = {0, -1, -5};
    V3D_StoreInstanceTransforms(atA, a.get());
    V3D_StoreInstanceTransforms(atB, b.get());
    V3D_HideInstanceNodeByName("base", b.get());
    V3D_SetSunDirection(0.2f, 0, 1);
    // Pixel rows through the middle of each band (y = 1.5, 0.5, -0.5, -1.5) and whether a caster stands in it.
    const struct {
        int row;
        bool casts;
        const char* what;
    } kBands[] = {
        {4, true, "A's base"}, {12, true, "A's trigger"}, {20, false, "B's hidden base"}, {28, true, "B's trigger"}};
    for (const int method : {0, 1}) {
        SCOPED_TRACE(method);
        const std::vector<uint32_t> pixels = DrawShadowed(method, [&] {
            V3D_DrawModel(slab, &camera_, nullptr, 0, 0);
            // Every triangle of a two-sided caster makes eight volume triangles: A casts its box's 12 and its
            // square's 2, B only its square's 2 (its hidden base, whose node still holds A's place, none).
            const int before = g_shadowTriangleCount;
            EXPECT_EQ(V3D_DrawModelInstance(a.get(), &camera_), 1);
            EXPECT_EQ(g_shadowTriangleCount - before, 8 * 14);
            EXPECT_EQ(V3D_DrawModelInstance(b.get(), &camera_), 1);
            EXPECT_EQ(g_shadowTriangleCount - before, 8 * 16);
        });
        // Row 16 (y = 0) lies between the bands: the slab is lit all along it.
        const uint32_t lit = At(pixels, 24, 16);
        ASSERT_NE(lit & 0xFFFFFF, 0u);
        const uint32_t shadowed = Mix(lit, 0xFF000000u, 155.0 / 255.0);
        for (const auto& band : kBands) {
            SCOPED_TRACE(band.what);
            // x = -1 (pixel 8) lies in the band's shadow; x = -1.75 (pixel 2) and x = 1.5 (pixel 28) beyond it.
            EXPECT_TRUE(Near(At(pixels, 8, band.row), band.casts ? shadowed : lit)) << std::hex << lit;
            EXPECT_TRUE(Near(At(pixels, 2, band.row), lit));
            EXPECT_TRUE(Near(At(pixels, 28, band.row), lit));
            // x = 0 (pixel 16): the caster's own colour, or the lit slab where the base is hidden.
            EXPECT_EQ(bool(Near(At(pixels, 16, band.row), lit)), !band.casts) << std::hex << At(pixels, 16, band.row);
        }
    }
    g_shadowMethod = 0;
}

TEST_F(GLVolumesTest, AVersionSevenCollectionFromAnArchiveDrawsAHundredMeshesThroughTheBatch) {
    // Mesh k: a quad covering pixels [3i + 1, 3i + 3) x [3j + 1, 3j + 3) of the 10 x 10 grid, facing the eye
    // (bottom left, bottom right, top right, top left: counter-clockwise on screen).
    collbuilder::Collection c;
    for (int k = 0; k < 100; ++k) {
        const int i = k % 10, j = k / 10;
        collbuilder::Mesh m = collbuilder::Quad(1, 0, "m" + std::to_string(k));
        const float xs[4] = {EdgeX(3 * i + 1), EdgeX(3 * i + 3), EdgeX(3 * i + 3), EdgeX(3 * i + 1)};
        const float ys[4] = {EdgeY(3 * j + 3), EdgeY(3 * j + 3), EdgeY(3 * j + 1), EdgeY(3 * j + 1)};
        for (int v = 0; v < 4; ++v) {
            m.vertices[size_t(v)].position[0] = xs[v];
            m.vertices[size_t(v)].position[1] = ys[v];
        }
        c.meshes.push_back(m);
    }
    os::TempDir tmp("zx_gl_coll");
    VFDIR* dir = VF_CreateDir((tmp / "data.yfs").c_str());
    ASSERT_NE(dir, nullptr);
    const std::vector<uint8_t> bytes = collbuilder::Build(c);
    const std::vector<uint8_t> tga = tools::MakeTga(2, 24, 2, 2, false, std::vector<uint8_t>(12, 0x60));
    ASSERT_EQ(VF_AddBuffer(dir, bytes.data(), uint32_t(bytes.size()), "clutter.col", 0), VF_OK);
    ASSERT_EQ(VF_AddBuffer(dir, tga.data(), uint32_t(tga.size()), "grass.tga", 0), VF_OK);
    V3DCOLLECTION* loaded = V3D_LoadCollection("clutter.col", dir, nullptr);
    ASSERT_NE(loaded, nullptr);
    V3D_CollectionSystemInit();
    V3D_SetSunDirection(0, 0, 1);  // N.c5 = 0.8, N.c6 = 0.5: the colour saturates to the texture
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // Clip rows: x and y as given, depth 0.5.
    const float clip[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0.5f, 0, 0, 0, 1};
    memcpy(camera_.projCopy.m, clip, sizeof clip);
    V3D_CollectionBatchSetup(&camera_);
    V3D_CollectionBatchBegin(loaded, 1);
    for (int k = 0; k < 100; ++k)
        V3D_CollectionBatchAdd(identity, loaded, k, 1.0f);
    int meshes = 0;
    V3D_GetCollectionBatchCounts(nullptr, nullptr, &meshes);
    EXPECT_EQ(meshes, 100);
    V3D_CollectionBatchEnd();
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    int drawn = 0;
    for (int k = 0; k < 100; ++k) {
        const int x = 3 * (k % 10) + 1, y = 3 * (k / 10) + 1;
        drawn += Near(At(pixels, x, y), 0xFF606060u) && Near(At(pixels, x + 1, y + 1), 0xFF606060u);
        EXPECT_TRUE(Near(At(pixels, x + 2, y + 2), kClear)) << k;  // the gap between quads
    }
    EXPECT_EQ(drawn, 100);
    V3D_CollectionFree(loaded);
    VF_CloseDir(dir);
}

TEST_F(GLVolumesTest, SixteenInstancedCopiesLandWhereTheirMatricesSay) {
    ASSERT_NE(V3D_HasHardwareInstancing(), 0);
    // A quad of half a unit (4 pixels) at the origin; copies on a 4 x 4 grid of one unit.
    V3DMODEL* model = Quad("piece", 0, 0, 0.5f, 0.5f, -10);
    material_->flags = 0;
    V3DNODE* node = V3D_GetNodeAt(model, 0);
    V3D_BuildModelBuffers(model);
    ASSERT_NE(node->parts[0].vertexBuffer, nullptr);
    V3DVERTEXBUFFER* instances = V3D_CreateVertexBuffer(29, 16, 0, 1, 0);
    auto* m = static_cast<float*>(V3D_LockVertexBuffer(instances, 16));
    ASSERT_NE(m, nullptr);
    for (int k = 0; k < 16; ++k) {
        const float row[16] = {1, 0, 0, -2.0f + float(k % 4), 0, 1, 0, -2.0f + float(k / 4), 0, 0, 1, 0, 0, 0, 0, 1};
        memcpy(m + 16 * k, row, sizeof row);
    }
    V3D_UnlockVertexBuffer(instances);
    V3D_SetSunDirection(0, 0, 1);
    V3D_Clear(1, 1, 1);
    V3D_DrawNodeInstanced(node, &camera_, instances, 16);
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    // Diffuse 0.5 x (N.L 1 + fill 0.2) on a white texture.
    const uint32_t lit = 0xFF999999u;
    for (int k = 0; k < 16; ++k) {
        // Copy k covers x in [-2 + i, -1.5 + i]: pixels 8i .. 8i + 3; rows from the bottom likewise.
        const int x = 8 * (k % 4) + 2, y = 31 - (8 * (k / 4) + 2);
        SCOPED_TRACE(k);
        EXPECT_TRUE(Near(At(pixels, x, y), lit));
        EXPECT_TRUE(Near(At(pixels, x + 4, y), kClear));
    }
    V3D_DestroyVertexBuffer(instances);
}

}  // namespace
