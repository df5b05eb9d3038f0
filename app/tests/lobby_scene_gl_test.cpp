// The character selection's stand-in scene on OpenGL (offscreen Mesa): the two body models from the sample data
// drawn at lineup points through the selection's camera show at the points the scene projects, each as tall as its
// model; the flat stand-in ground lies at eye height below the view.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/lobby_scene.h"
#include "app/startup.h"
#include "core/file_layer.h"
#include "math/v3d_math.h"
#include "platform/os/temp_dir.h"
#include "render/shaders/v3d_shader.h"
#include "render/tests/gl_scene.h"
#include "render/v3d_device.h"
#include "scene/visibility/v3d_view.h"
#include "tools/sample_data/sample_archive.h"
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

}  // namespace
