// The predictor overlay on the recording device: the render states set around it and restored, what it draws only
// for the target with the overlay on, and its labels (texts, speeds, stacked recorded samples, fonts by distance).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/entities/animation_controller.h"
#include "game/player/movement_sync.h"
#include "game/player/player_types.h"
#include "game/player/tests/movement_test_world.h"
#include "platform/gfx/gfx_types.h"
#include "render/shaders/v3d_shader.h"
#include "render/tests/render_test_support.h"
#include "render/v3d_2d.h"
#include "render/v3d_camera.h"
#include "scene/visibility/v3d_view.h"

namespace {

struct Label {
    std::string text;
    float x, y;
    int line, font;
};
std::vector<Label> g_labels;
void Collect(const char* text, float x, float y, int line, int font) {
    g_labels.push_back({text, x, y, line, font});
}

class MovementOverlayTest : public rtest::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Open();
        g_labels.clear();
        Predictor() = PredictorState{};
        // 300 units behind the samples' origin, looking along +x.
        camera_ = V3D_CreateCamera();
        V3D_SetCameraKind(camera_, 2);
        V3D_SetCameraFloatAngles(camera_);
        V3D_SetCameraSize(camera_, 800, 600);
        camera_->vpCentreX = 400, camera_->vpHalfWidth = 400, camera_->vpCentreY = 300, camera_->vpHalfHeight = 300;
        camera_->vpLeft = 0, camera_->vpTop = 0, camera_->vpRight = 800, camera_->vpBottom = 600;
        V3D_SetCameraFov(camera_, 900, 700, 10, 100000);
        V3D_SetCameraPositionD(camera_, -300, 0, 150);
        V3D_SetCameraAngles(camera_, 0, 0, 0);
        V3D_UpdateCamera(camera_);
    }
    void TearDown() override {
        V3D_DestroyCamera(camera_);
        Predictor() = PredictorState{};
        // The overlay's spheres are drawn as models: the model pass's programs and shader types go with the device,
        // as the program's shutdown takes them (a later case would free them again through the next device).
        V3D_ShutdownModelDraw();
        V3D_RenderQueueShutdown();
        DeviceTest::TearDown();
    }
    V3DCAMERA* camera_ = nullptr;
};

TEST_F(MovementOverlayTest, RenderStatesAreSetAroundItAndRestored) {
    V3D_SetRenderState(gfx::RS_ZWRITEENABLE, 0);
    V3D_SetRenderState(gfx::RS_CULLMODE, 3);
    V3D_SetRenderState(gfx::RS_ALPHAREF, 7);
    PredictorBeginOverlay();
    struct Row {
        uint32_t state, during, after;
    } const rows[] = {
        {gfx::RS_ZWRITEENABLE, 1, 0},
        {gfx::RS_CULLMODE, gfx::CULL_NONE, 3},
        {gfx::RS_ALPHAREF, 128, 7},
        {gfx::RS_ALPHAFUNC, gfx::CMP_GREATER, V3D_GetRenderState(gfx::RS_ALPHAFUNC)},
        {gfx::RS_ZFUNC, gfx::CMP_LESSEQUAL, V3D_GetRenderState(gfx::RS_ZFUNC)},
        {gfx::RS_SRCBLEND, gfx::BLEND_SRCALPHA, V3D_GetRenderState(gfx::RS_SRCBLEND)},
        {gfx::RS_DESTBLEND, gfx::BLEND_INVSRCALPHA, V3D_GetRenderState(gfx::RS_DESTBLEND)},
    };
    for (const Row& row : rows)
        EXPECT_EQ(V3D_GetRenderState(row.state), row.during) << row.state;
    PredictorEndOverlay();
    EXPECT_EQ(V3D_GetRenderState(gfx::RS_ZWRITEENABLE), 0u);
    EXPECT_EQ(V3D_GetRenderState(gfx::RS_CULLMODE), 3u);
    EXPECT_EQ(V3D_GetRenderState(gfx::RS_ALPHAREF), 7u);
}

TEST_F(MovementOverlayTest, DrawsTheTargetsSamplesWithLabels) {
    movementtest::Character character;
    MovementSync& sync = *character.CreateSync();
    const double origin[3] = {0, 0, 0};
    const float still[3] = {0, 0, 0};
    sync.Reset("Tom", origin, 0, ANIMSTATE_IDLE, 0, still, 1.0, STANCE_UPRIGHT);

    // Off, or not the target: nothing at all.
    for (const bool overlay : {false, true}) {
        Predictor().overlay = overlay;
        gfx::record::ClearLog();
        PredictorDrawOverlay(camera_, sync, !overlay, Collect);
        V3D_FlushBatch();
        EXPECT_TRUE(g_labels.empty());
        EXPECT_EQ(rtest::Count("Draw"), 0);
    }

    // Recorded samples: the second lies 5 units from the first, so its mark and label stack above the first's.
    Predictor().overlay = true;
    Predictor().watched = &character;
    MovementSample a;
    a.time = 1.0;
    a.latency = 0.25;
    a.state = ANIMSTATE_WALK;
    MovementSample b = a;
    b.time = 2.0;
    b.x = 5;
    MovementSample c = a;
    c.time = 3.0;
    c.x = 205;
    Predictor().recorded = {a, b, c};
    gfx::record::ClearLog();
    PredictorDrawOverlay(camera_, sync, true, Collect);
    V3D_FlushBatch();
    EXPECT_GT(rtest::Count("Draw"), 0);

    const std::string upright = StanceName(STANCE_UPRIGHT);
    const std::string second = std::string("fAngle=0.0 fLag=0.25 ") + AnimStateName(ANIMSTATE_WALK);
    // The reset sample's label without a speed and current's state name, then one label per recorded sample; the
    // last has no next sample to give it a speed.
    std::vector<std::string> texts;
    for (const Label& l : g_labels)
        texts.push_back(l.text);
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "T=1.00 " + upright,
                         std::string("fAngle=0.0 fLag=0.00 ") + AnimStateName(ANIMSTATE_IDLE),
                         AnimStateName(ANIMSTATE_IDLE),
                         "T=1.00 Speed=5.0 " + upright,
                         second,
                         "T=2.00 Speed=200.0 " + upright,
                         second,
                         "T=3.00 " + upright,
                         second,
                     }));
    ASSERT_EQ(g_labels.size(), 9u);
    // Stacked: the second recorded label (170 above) shows higher on the screen than the first (150 above).
    EXPECT_LT(g_labels[5].y, g_labels[3].y);
    EXPECT_EQ(g_labels[3].line, 0);
    EXPECT_EQ(g_labels[4].line, 1);
    // Fonts by distance: the first recorded sample is within 500 units of the camera, the third beyond.
    EXPECT_EQ(g_labels[3].font, 0);
    EXPECT_EQ(g_labels[7].font, 1);
}

}  // namespace
