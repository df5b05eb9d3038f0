// Clutter impostors on OpenGL offscreen: a far instance's picture is drawn into the back buffer, copied into an atlas
// tile and shown as a camera-facing billboard where the projection puts the instance; a near one stays a mesh.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/list.h"
#include "environment/clutter_local.h"
#include "environment/tests/terrain_test_support.h"
#include "environment/v3d_clutter.h"
#include "math/v3d_math.h"
#include "models/v3d_model.h"
#include "platform/os/temp_dir.h"
#include "render/shaders/v3d_collection.h"
#include "render/tests/gl_scene.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "scene/visibility/v3d_view.h"
#include "tools/collection_builder.h"
#include "tools/image_builders.h"

// The driver leak suppressions of this test binary are declared once, in sky_gl_test.cpp.

namespace {

constexpr int kSide = 128;
constexpr float kPanel = 1200;  // the panel's side, world units

// A white upright panel of kPanel x kPanel facing -x (the camera looks along +x), its two faces both wound for the
// culling of either side, and a camera at (0, 0, 0) looking level along +x over a 90 degree view.
class ClutterGLTest : public glscene::OffscreenGLTest {
protected:
    void SetUp() override {
        OpenContext(kSide, kSide);
        if (HasFatalFailure())
            return;
        folder_ = PushTerrainFolder("zx_clutter_gl");
        V3D_CollectionSystemInit();
        collbuilder::Collection panel;
        collbuilder::Mesh m;
        m.name = "panel";
        const float h = kPanel / 2;
        const float corners[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};  // (y, z)
        for (const auto& yz : corners) {
            collbuilder::Vertex v;
            v.position[1] = yz[0];
            v.position[2] = yz[1];
            v.normal[0] = -1;
            v.normal[2] = 0;
            v.u = v.u2 = 0.5f;
            v.v = v.v2 = 0.5f;
            m.vertices.push_back(v);
        }
        m.indices = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
        m.boundsMin[0] = m.boundsMax[0] = 0;
        m.boundsMin[1] = m.boundsMin[2] = -h;
        m.boundsMax[1] = m.boundsMax[2] = h;
        panel.meshes = {m};
        folder_->Write("panel.col", Bytes(collbuilder::Build(panel)));
        folder_->Write("grass.tga", Bytes(tools::MakeTga(2, 24, 2, 2, false, std::vector<uint8_t>(12, 0xFF))));
        V3D_DisableFog();
        V3D_SetSunDirection(0, 0, 1);
        V3D_ClutterInit();
        type_ = V3D_ClutterLoadType("panel.col", nullptr, nullptr);
        ASSERT_NE(type_, nullptr);
        type_->params[0][1] = 0;      // centre height
        type_->params[0][2] = h * 2;  // radius
        camera_ = MakeCamera(kSide, kSide, 900, 0, 0, 0, 0, 0);
        list_ = V3D_ListCreate();
    }
    void TearDown() override {
        if (list_) {
            for (V3DLISTNODE* n = list_->head; n; n = n->next)
                V3D_ClutterReleaseInstance(static_cast<V3DCLUTTERINSTANCE*>(n->data));
            V3D_ListDestroy(list_);
        }
        V3D_DestroyCamera(camera_);
        V3D_ClutterShutdown();
        V3D_CollectionSystemShutdown();
        VF_PopPath();
        folder_.reset();
        V3D_Shutdown();
        RestoreBackend();
    }
    V3DCLUTTERINSTANCE* At(double x, double y) {
        const double at[3] = {x, y, 0};
        V3DCLUTTERINSTANCE* instance = V3D_ClutterCreateInstance(type_, 0, at, 0, 0, 0);
        V3D_ListAddTail(list_, nullptr, 0, instance);
        return instance;
    }
    // One frame: the gather, the pictures' update, a clear to black and the render pass, read back.
    std::vector<uint32_t> Frame() {
        V3D_ClutterFrameEnd();
        V3D_ClutterGatherNode(list_, camera_, nullptr, 0);
        V3D_ClutterUpdateImpostors(camera_);
        V3D_SetClearColor(0, 0, 0, 1);
        V3D_Clear(1, 1, 0);
        V3D_ClutterRender(camera_);
        V3D_FlushBatchIfAny();
        return glscene::ReadBackBuffer(kSide, kSide);
    }
    // The screen pixel of a world point, by the camera's own projection.
    bool Project(double x, double y, double z, int* px, int* py) const {
        const double p[3] = {x, y, z};
        float out[4];
        if (!V3D_ProjectPointD(camera_, p, out))
            return false;
        *px = int(out[0]);
        *py = int(out[1]);
        return true;
    }
    static int Lit(const std::vector<uint32_t>& pixels, int x0, int y0, int x1, int y1) {
        int lit = 0;
        for (int y = std::max(y0, 0); y < std::min(y1, kSide); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, kSide); ++x)
                lit += (pixels[size_t(y * kSide + x)] & 0xFFFFFF) != 0;
        return lit;
    }

    std::unique_ptr<os::TempDir> folder_;
    V3DCLUTTERTYPE* type_ = nullptr;
    V3DCAMERA* camera_ = nullptr;
    V3DLIST* list_ = nullptr;
};

TEST_F(ClutterGLTest, AFarInstanceIsABillboardOfItsTileWhereItStands) {
    // 9000 ahead and a quarter of the view to the left: about 64 / 9000 pixels per unit, so the panel spans some
    // 8 pixels there.
    V3DCLUTTERINSTANCE* far = At(9000, 4500);
    int px = 0, py = 0;
    ASSERT_TRUE(Project(9000, 4500, 0, &px, &py));
    ASSERT_TRUE(px > 8 && px < kSide / 2 - 8 && py > kSide / 2 - 8 && py < kSide / 2 + 8) << px << "," << py;

    const std::vector<uint32_t> first = Frame();
    V3DIMPOSTORATLAS* atlas = V3D_ClutterGetAtlas();
    ASSERT_NE(atlas, nullptr);
    ASSERT_NE(atlas->texture, nullptr);
    EXPECT_EQ(atlas->filled, 1);
    ASSERT_NE(far->impostor.tile, nullptr);
    EXPECT_EQ(V3D_ClutterDrawMeshCount(), 0) << "the far instance is not drawn as a mesh";
    EXPECT_EQ(V3D_ImpostorDrawnCount(), 1);
    // The billboard lights the pixels around the projected point and nothing far from it.
    EXPECT_GT(Lit(first, px - 3, py - 3, px + 4, py + 4), 20);
    EXPECT_EQ(Lit(first, kSide / 2 + 8, 0, kSide, kSide), 0);
    EXPECT_EQ(Lit(first, 0, 0, kSide, py - 12), 0);

    // The atlas drawn so that the tile's corner lands on the screen's: the picture copied into it shows there.
    const V3DIMPOSTORTILE* tile = far->impostor.tile;
    const V3DIMPOSTORREGION& region = atlas->regions[tile->region];
    const int tx = tile->column * region.tileWidth + region.originX,
              ty = tile->row * region.tileHeight + region.originY;
    const int w = int(far->impostor.maxX - far->impostor.minX), h = int(far->impostor.maxY - far->impostor.minY);
    V3D_SetClearColor(0, 0, 0, 1);
    V3D_Clear(1, 1, 0);
    V3D_ImpostorDrawAtlas(atlas, -tx, -ty);
    const std::vector<uint32_t> tiles = glscene::ReadBackBuffer(kSide, kSide);
    EXPECT_GT(Lit(tiles, 2, 2, w - 2, h - 2), (w - 4) * (h - 4) / 2) << "the tile holds the picture";
    V3D_ClutterFrameEnd();
}

TEST_F(ClutterGLTest, ANearInstanceIsAMeshAndNoBillboard) {
    At(3000, 1500);
    int px = 0, py = 0;
    ASSERT_TRUE(Project(3000, 1500, 0, &px, &py));
    // The first update draws every picture; the second takes the near one's back.
    Frame();
    const std::vector<uint32_t> pixels = Frame();
    EXPECT_EQ(V3D_ClutterGetAtlas()->filled, 0);
    EXPECT_EQ(V3D_ClutterDrawMeshCount(), 1);
    EXPECT_EQ(V3D_ImpostorDrawnCount(), 0);
    EXPECT_GT(Lit(pixels, px - 3, py - 3, px + 4, py + 4), 40);
    V3D_ClutterFrameEnd();
}

}  // namespace
