// The dance game's play field drawn on OpenGL (offscreen Mesa) and read back: the target arrows lit while pressed
// and dark otherwise, a note on the row its time gives, and the energy bar's frame.
#include <gtest/gtest.h>

#include <vector>

#include "render/flash/flash_components.h"
#include "render/tests/gl_scene.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "ui/lobby/dance_game.h"
#include "ui/lobby/dance_local.h"
#include "ui/lobby/minigame_host.h"

namespace minigame {
namespace {

constexpr int kW = 640, kH = 480;
int g_axisY = 0;

class DanceOnOpenGL : public glscene::OffscreenGLTest {
protected:
    void SetUp() override {
        OpenContext(kW, kH);
        if (HasFatalFailure())
            return;
        arrow_ = glscene::MakeTexture(16, 16, std::vector<uint32_t>(256, 0xFFFFFFFFu));
        auto& images = dance_local::Loaded().images;
        for (int i : {dance_local::kArrowLeftImage, dance_local::kArrowDownImage, dance_local::kArrowUpImage,
                      dance_local::kArrowRightImage})
            images[i] = arrow_;
        MiniGameServices& s = Services();
        s.axis = [](int, int axis) { return axis == 1 ? g_axisY : 0; };
        s.position = [](SoundHandle) { return uint32_t(10000); };
    }
    void TearDown() override {
        dance_local::Loaded() = dance_local::Resources{};
        ResetServices();
        if (arrow_)
            V3D_ReleaseTexture(arrow_);
        V3D_Shutdown();
    }
    V3DTEXTURE* arrow_ = nullptr;
};

TEST_F(DanceOnOpenGL, TargetsLightWhilePressedAndNotesSitOnTheirTimesRow) {
    DanceInstance d;
    d.state = 8;
    d.controller = 0;
    const std::vector<SongNote> track = {{kArrowLeft, 11750, 0}, {kArrowRight, 9800, 0}};
    d.track = &track;
    d.hit.assign(2, 0);
    d.energy = 100;
    g_axisY = -32768;  // up held
    FlashNativeHost host{};
    host.width = kW;
    host.height = kH;
    V3D_SetClearColor(0, 0, 0, 1);
    V3D_BeginFrame(1, 1, 0);
    EXPECT_EQ(DanceGame::Render(&host, &d), 1);
    V3D_EndFrame(0);
    const std::vector<uint32_t> px = glscene::ReadBackBuffer(kW, kH);
    auto at = [&](int x, int y) { return px[size_t(y * kW + x)]; };
    // Targets: up (X - 160, 40) lit yellow, left (X - 300, 40) dark.
    EXPECT_TRUE(glscene::Near(at(kW - 160 + 8, 48), 0xFFFFFF20u));
    EXPECT_TRUE(glscene::Near(at(kW - 300 + 8, 48), 0xFF202020u));
    // The left note 1.75 s ahead: row int(1750 / 3500 x (H - 40) + 40) = 260, blue while not hit.
    EXPECT_TRUE(glscene::Near(at(kW - 300 + 8, 260 + 8), 0xFF0080FFu));
    EXPECT_TRUE(glscene::Near(at(kW - 300 + 8, 258), 0xFF000000u));
    // The right note 0.2 s late has passed the targets (row 14, above 20) unplayed: red below the energy bar.
    EXPECT_TRUE(glscene::Near(at(kW - 90 + 8, 27), 0xFFFF2020u));
    // The energy bar's white frame.
    EXPECT_TRUE(glscene::Near(at(kW - 300, 8), 0xFFFFFFFFu));
}

}  // namespace
}  // namespace minigame
