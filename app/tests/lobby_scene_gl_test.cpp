// The character selection's stand-in scene on OpenGL (offscreen Mesa): the two body models from the sample data
// drawn at lineup points through the selection's camera show at the points the scene projects, each as tall as its
// model; the flat stand-in ground lies at eye height below the view.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/app_object.h"
#include "app/lobby_scene.h"
#include "app/startup.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "environment/v3d_sky.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_terrain_env.h"
#include "game/entities/world_environment.h"
#include "math/v3d_math.h"
#include "platform/os/temp_dir.h"
#include "render/material.h"
#include "render/matlib.h"
#include "render/shaders/v3d_shader.h"
#include "render/tests/gl_scene.h"
#include "render/v3d_device.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "scene/visibility/v3d_view.h"
#include "tools/sample_data/sample_archive.h"
#include "tools/sample_data/sample_world.h"
#include "ui/lobby/char_select_layout.h"
#include "ui/lobby/char_select_screen.h"
#include "ui/lobby/char_select_services.h"
#include "ui/lobby/lobby_character.h"

namespace {

constexpr int kWidth = 400, kHeight = 300;

class LobbySceneGLTest : public glscene::OffscreenGLTest {
protected:
    void SetUp() override {
        OpenContext(kWidth, kHeight);
        if (HasFatalFailure())
            return;
        V3D_MathInit();
        ASSERT_TRUE(sample_data::WriteSampleArchive(sample_data::SourceFilesFolder(), dir_ / "data.yfs"));
        ResetShellResources();
        Resources().dataArchive = VF_OpenDir((dir_ / "data.yfs").c_str());
        ASSERT_NE(Resources().dataArchive, nullptr);
        lobby::ResetCharSelectTables();
        InstallCharSelectScene();
    }
    void TearDown() override {
        if (lobby::CharSelectSceneTable().destroyScene)
            lobby::CharSelectSceneTable().destroyScene();
        lobby::ResetCharSelectTables();
        V3D_ShutdownModelDraw();
        V3D_RenderQueueShutdown();
        if (Resources().dataArchive)
            VF_CloseDir(Resources().dataArchive);
        ResetShellResources();
        V3D_Shutdown();
        RestoreBackend();
    }
    os::TempDir dir_{"zx_lobby_scene_gl"};
};

TEST_F(LobbySceneGLTest, BodiesShowAtTheirProjectedPointsAsTallAsTheirModels) {
    const lobby::CharSelectSceneServices& s = lobby::CharSelectSceneTable();
    s.createScene();
    // The selection's default view, looking level along its heading.
    s.setCamera(lobby::kDefaultViewX, lobby::kDefaultViewY, lobby::kDefaultViewZ, lobby::kDefaultViewHeading, 0,
                lobby::HorizontalFov(kWidth, kHeight), lobby::kCameraFarPlane);
    ASSERT_NE(CharSelectCamera(), nullptr);

    // A male body on the point of k = 0 and a female one on k = 1 of the four-slot circle.
    const lobby::LineupCircle circle = lobby::LineupCircleFor(4, false);
    lobby::LobbyCharacter male, female;
    female.model = lobby::kFemaleModel;
    lobby::LobbyCharacter* both[2] = {&male, &female};
    for (int i = 0; i < 2; ++i) {
        const lobby::LineupSpot spot =
            lobby::LineupPlace(lobby::kDefaultViewX, lobby::kDefaultViewY, lobby::kDefaultViewHeading, circle, i);
        both[i]->x = spot.x;
        both[i]->y = spot.y;
        both[i]->z = s.groundHeight(spot.x, spot.y);
        both[i]->heading = spot.heading;
        EXPECT_DOUBLE_EQ(both[i]->z, lobby::kDefaultViewZ - 160);
    }
    EXPECT_DOUBLE_EQ(s.modelTop(&male), sample_data::kMaleBodyHeight);
    EXPECT_DOUBLE_EQ(s.modelTop(&female), sample_data::kFemaleBodyHeight);

    V3D_SetClearColor(0, 0, 0, 1);
    V3D_BeginFrame(1, 1, 0);
    s.drawScene(both, 2, 0.0f);
    const std::vector<uint32_t> pixels = glscene::ReadBackBuffer(kWidth, kHeight);
    V3D_EndFrame(0);
    auto lit = [&](const lobby::LobbyCharacter* c, double height, int32_t dx) {
        int32_t x = 0, y = 0;
        EXPECT_TRUE(s.project(c->x, c->y, c->z + height, &x, &y));
        x += dx;
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight)
            return false;
        return (pixels[size_t(y) * kWidth + size_t(x)] & 0xFFFFFF) != 0;
    };
    // The female body stands left of the male one on the screen.
    const int32_t away[2] = {60, -60};
    for (int i = 0; i < 2; ++i) {
        const lobby::LobbyCharacter* c = both[i];
        SCOPED_TRACE(c->Prefix());
        // Lit from the feet to the top of its own model, dark above it and on its outer side.
        EXPECT_TRUE(lit(c, 10, 0));
        EXPECT_TRUE(lit(c, 90, 0));
        EXPECT_TRUE(lit(c, 166, 0));
        EXPECT_FALSE(lit(c, 190, 0));
        EXPECT_FALSE(lit(c, 90, away[i]));
    }
    // The pick ray under a body's projected middle passes through that middle.
    for (const lobby::LobbyCharacter* c : both) {
        int32_t x = 0, y = 0;
        ASSERT_TRUE(s.project(c->x, c->y, c->z + 90, &x, &y));
        double origin[3], direction[3];
        ASSERT_TRUE(s.pickRay(x, y, origin, direction));
        const double to[3] = {c->x - origin[0], c->y - origin[1], c->z + 90 - origin[2]};
        const double along = to[0] * direction[0] + to[1] * direction[1] + to[2] * direction[2];
        double miss = 0;
        for (int i = 0; i < 3; ++i)
            miss += (to[i] - along * direction[i]) * (to[i] - along * direction[i]);
        EXPECT_LT(std::sqrt(miss), 2.0) << c->Prefix();  // within a pixel or so at this distance
    }
    // Between the two tops: the male body reaches it, the female one not.
    EXPECT_TRUE(lit(&male, 176, 0));
    EXPECT_FALSE(lit(&female, 176, 0));
}

// The backdrop on the application's terrain (the sample world's height field) under its sky: the scene holds both,
// the sky at the clock's time of day, characters stand on the ground inside the terrain's square and at eye height
// below the view outside it; the scene's own pick finds the body under a point (not a hidden one, nothing in the sky);
// the markers lie under the selected body as large as its larger horizontal extent; a backdrop model stands on the
// displacement terrain, sunk 3 units into it, and nowhere off it.
TEST_F(LobbySceneGLTest, TheBackdropStandsOnTheTerrainUnderTheSkyAndItsPickFindsTheBodies) {
    ASSERT_TRUE(sample_data::WriteSampleArchive(sample_data::SourceFilesFolder(), dir_ / "world.yfs", {}, true));
    VF_CloseDir(Resources().dataArchive);
    Resources().dataArchive = VF_OpenDir((dir_ / "world.yfs").c_str());
    ASSERT_NE(Resources().dataArchive, nullptr);
    // The terrain's pools and its files, as the world's loading prepares them.
    V3D_TerrainDataDir = Resources().dataArchive;
    V3D_EnvironmentInit();
    // The lobby's pack, with the markers' textures (every texture in 32-bit colour).
    for (const V3DFORMAT*& format : Resources().formats)
        format = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    char error[256] = {};
    Resources().lobbyPack = LoadSkinPack("Default", "grfx_lobbychar.kxm", nullptr, error, sizeof error);
    ASSERT_NE(Resources().lobbyPack, nullptr) << error;
    AppObject app;
    app.fixedTime = 750;  // 12:30
    app.terrain = CreateTerrain(nullptr);
    app.sky = V3D_CreateSky(nullptr, nullptr, nullptr);
    SetAppObject(&app);
    // Whatever the test's end, the application's terrain, sky and pack go, and the application with them.
    struct Teardown {
        AppObject* app;
        ~Teardown() {
            if (lobby::CharSelectSceneTable().destroyScene)
                lobby::CharSelectSceneTable().destroyScene();
            V3D_MatLib_Free(Resources().lobbyPack);
            Resources().lobbyPack = nullptr;
            SetAppObject(nullptr);
            V3D_DestroyTerrain(static_cast<V3DTERRAIN*>(app->terrain));
            g_CurrentSky = static_cast<V3DSKY*>(app->sky);
            V3D_DestroySky();
            g_CurrentSky = nullptr;  // the sky is gone: a later terrain refinement would read its stamp
            V3D_EnvironmentShutdown();
            V3D_DestroyPatchNodePool();
            V3D_TerrainDataDir = nullptr;
        }
    } teardown{&app};
    ASSERT_NE(app.terrain, nullptr);
    ASSERT_NE(app.sky, nullptr);

    const lobby::CharSelectSceneServices& s = lobby::CharSelectSceneTable();
    s.createScene();
    V3DSCENE* scene = CharSelectScene();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(V3D_GetSceneMainTerrain(scene), app.terrain);
    EXPECT_EQ(V3D_GetSceneSky(scene), app.sky);
    EXPECT_DOUBLE_EQ(static_cast<V3DSKY*>(app.sky)->timeOfDay, (12 * 3600 + 30 * 60) / 86400.0);

    // The view 150 above the ground south-west of the hill, looking along +y. The ground inside the terrain's square
    // is the sample world's, at eye height below the view outside it.
    const double viewX = sample_data::kPlayerStart[0], viewY = sample_data::kPlayerStart[1];
    const double viewZ = sample_data::GroundHeight(viewX, viewY) + 150;
    s.setCamera(viewX, viewY, viewZ, 900, 0, lobby::HorizontalFov(kWidth, kHeight), lobby::kCameraFarPlane);
    struct {
        const char* where;
        double x, y, z;
    } const grounds[] = {
        {"hill top", sample_data::kHillCentre[0], sample_data::kHillCentre[1], sample_data::kHillHeight},
        {"square's corner", 10, 10, sample_data::GroundHeight(10, 10)},
        {"west of the square", -5000, 1000, viewZ - 160},
        {"north of the square", 1000, sample_data::kWorldSize + 5000, viewZ - 160},
    };
    for (const auto& g : grounds)
        EXPECT_NEAR(s.groundHeight(g.x, g.y), g.z, 1.0) << g.where;  // the samples are whole units

    // Two bodies 400 ahead, side by side, standing on the ground.
    lobby::LobbyCharacter male, female;
    female.model = lobby::kFemaleModel;
    lobby::LobbyCharacter* slots[lobby::kCharSlots] = {&male, &female};
    const double ahead[2] = {-60, 60};
    for (int i = 0; i < 2; ++i) {
        slots[i]->x = viewX + ahead[i];
        slots[i]->y = viewY + 400;
        slots[i]->z = s.groundHeight(slots[i]->x, slots[i]->y);
    }
    s.setMarkers(&male, 0, 0);
    V3D_SetClearColor(0, 0, 0, 1);
    V3D_BeginFrame(1, 1, 0);
    s.drawScene(slots, lobby::kCharSlots, 0.02f);
    V3D_EndFrame(0);
    auto pickAt = [&](const lobby::LobbyCharacter* c, double height) {
        int32_t x = 0, y = 0;
        EXPECT_TRUE(s.project(c->x, c->y, c->z + height, &x, &y));
        return s.pick(x, y);
    };
    EXPECT_EQ(pickAt(&male, 90), 0);
    EXPECT_EQ(pickAt(&female, 90), 1);
    EXPECT_EQ(pickAt(&male, 260), -1);  // the sky above the body

    // The markers: two flat boxes under the male body, 60 wide (its larger extent), then hidden with no character.
    auto markers = [&](bool shown) {
        int n = 0;
        for (V3DLISTNODE* node = scene->lists[V3D_SCENELIST_MODELS]->head; node; node = node->next) {
            auto* o = static_cast<V3DOBJECT*>(node->data);
            if (V3D_GetObjectKind(o) != V3D_OBJ_BOX || (V3D_GetObjectHidden(o) != 0) == shown)
                continue;
            double box[6];
            V3D_GetObjectBounds(box, o);
            EXPECT_NEAR(box[3] - box[0], 60, 0.01);
            EXPECT_NEAR((box[0] + box[3]) / 2, male.x, 0.01);
            EXPECT_NEAR(box[2], male.z, 2.0);  // flat on the ground
            ++n;
        }
        return n;
    };
    EXPECT_EQ(markers(true), 2);
    s.setMarkers(nullptr, 0, 0);
    EXPECT_EQ(markers(false), 2);

    // Hidden (another slot's body while a creation runs), the body is seen through by the pick.
    female.hidden = true;
    s.drawScene(slots, lobby::kCharSlots, 0.02f);
    EXPECT_EQ(pickAt(&female, 90), -1);

    // A backdrop model (its material in the lobby's pack) on the terrain: 3 units into the ground; off the terrain's
    // square: none.
    V3DMATERIAL* material = V3D_NewMaterial(nullptr);
    ASSERT_NE(material, nullptr);
    V3D_MatLib_Add(Resources().lobbyPack, V3D_ML_MATERIALS, "body", material);
    auto models = [&] {
        int n = 0;
        for (V3DLISTNODE* node = scene->lists[V3D_SCENELIST_MODELS]->head; node; node = node->next)
            n += V3D_GetObjectKind(static_cast<V3DOBJECT*>(node->data)) == V3D_OBJ_MODEL;
        return n;
    };
    const int before = models();
    s.placeSceneObject("models\\hmm.v3c", sample_data::kHillCentre[0], sample_data::kHillCentre[1], 0, 450);
    EXPECT_EQ(models(), before + 1);
    auto* tree = static_cast<V3DOBJECT*>(scene->lists[V3D_SCENELIST_MODELS]->tail->data);
    double at[3];
    V3D_GetObjectPosition(at, tree);
    EXPECT_NEAR(at[2], s.groundHeight(sample_data::kHillCentre[0], sample_data::kHillCentre[1]) - 3, 0.01);
    s.placeSceneObject("models\\hmm.v3c", -5000, 1000, 0, 0);
    EXPECT_EQ(models(), before + 1);
}

}  // namespace
