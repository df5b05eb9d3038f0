// The HUD overlays without a device: the crosshair's spread and gap over frames, the edge flashes' timing, the
// compass strip's offset, the palette colours and the debug names.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "render/image_readers.h"
#include "render/v3d_texture.h"
#include "tools/test_rows.h"
#include "ui/hud_overlays.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

// ---- Crosshair spread -----------------------------------------------------------------------------------------------

struct SpreadRow {
    const char* name;
    uint8_t right, left;        // hand spreads
    float start;                // current spread before the frames
    HudCrosshairInputs inputs;  // held for every frame
    int frames;                 // of 0.05 s each
    float spread;               // expected current spread afterwards
    int gapAt600;               // and the gap on a 600-line screen
};

HudCrosshairInputs Inputs(void (*tweak)(HudCrosshairInputs&)) {
    HudCrosshairInputs in;
    in.show = true;
    in.handHoldsWeapon = true;
    if (tweak)
        tweak(in);
    return in;
}

const SpreadRow kSpreadRows[] = {
    // At rest the resting spread is the smaller non-zero hand value: 100 gives 0.03 x 600 = 18 pixels.
    {"at rest", 100, 0, 0, Inputs(nullptr), 200, 100, 18},
    // A shot within 0.25 s takes the recoil kick (10) x 20 off the target: the spread shrinks to its floor of 25.
    {"firing", 100, 0, 100, Inputs([](HudCrosshairInputs& in) { in.sinceLastShot = 0.1; }), 20, 25, 31},
    // No hand spread counts as 195, whose gap falls below the 3-pixel minimum.
    {"widest", 0, 0, 195, Inputs(nullptr), 40, 195, 3},
    {"prone", 100, 0, 100, Inputs([](HudCrosshairInputs& in) { in.stance = 2; }), 100, 130, 12},
    {"stealth and sprint", 100, 0, 100, Inputs([](HudCrosshairInputs& in) {
         in.stance = 1;
         in.sprinting = true;
     }),
     100, 140, 10},
    // Aiming steadies a kind-1 weapon by 25 and other kinds by 50.
    {"aiming kind 1", 100, 0, 100, Inputs([](HudCrosshairInputs& in) {
         in.stateFlags = 0x2;
         in.weaponKind = 1;
     }),
     100, 75, 22},
    {"aiming kind 2", 100, 0, 100, Inputs([](HudCrosshairInputs& in) {
         in.stateFlags = 0x2;
         in.weaponKind = 2;
     }),
     100, 50, 27},
    // Bare hands on foot always aim at 100, whatever the hands' values.
    {"bare hands", 0, 0, 100, Inputs([](HudCrosshairInputs& in) {
         in.unarmed = true;
         in.handHoldsWeapon = false;
     }),
     30, 100, 18},
    // Growing goes at the growth rate, at least 10, times 10 a second; shrinking at 100 a second.
    {"grows at 100 a second", 100, 0, 25, Inputs(nullptr), 10, 75, 22},
    {"shrinks at 100 a second", 100, 0, 195, Inputs(nullptr), 10, 145, 9},
    {"the smaller hand", 150, 120, 120, Inputs(nullptr), 10, 120, 14},
};

class CrosshairSpreadTest : public ::testing::Test, public testrows::WithRow<SpreadRow> {
protected:
    void TearDown() override { HudLink() = HudLinks{}; }

public:
    void Run() {
        const SpreadRow& row = GetParam();
        static HudCrosshairInputs current;
        current = row.inputs;
        HudLink().crosshair = [](HudCrosshairInputs* in) {
            *in = current;
            return true;
        };
        auto ui = std::make_unique<UIMgr>();
        ui->hud.handSpread[0] = row.right;
        ui->hud.handSpread[1] = row.left;
        ui->hud.currentSpread = row.start;
        for (int i = 0; i < row.frames; ++i) {
            ui->DrawEdgeFlashes(0.05f);  // the frame's time, as the world frame steps it first
            ui->DrawCrosshair(400, 300);
        }
        EXPECT_NEAR(ui->hud.currentSpread, row.spread, 0.01f);
        EXPECT_EQ(CrosshairGapFor(ui->hud.currentSpread, 600), row.gapAt600);
    }
};

TEST(HudOverlaysTest, CrosshairSpreadFollowsItsTarget) {
    testrows::ForEachRow<CrosshairSpreadTest>(kSpreadRows, testrows::kRowName);
}

TEST(HudOverlaysTest, CrosshairGapLimits) {
    EXPECT_EQ(CrosshairGapFor(100, 600), 18);
    EXPECT_EQ(CrosshairGapFor(25, 1000), 52);  // 0.0525 x 1000
    EXPECT_EQ(CrosshairGapFor(195, 1999), 3);  // 0.0015 x 1999 = 2.99
    EXPECT_EQ(CrosshairGapFor(195, 2400), 3);  // 3.6 truncated
}

TEST(HudOverlaysTest, CrosshairAlphaFromCountAndReadiness) {
    HudCrosshairInputs in;
    EXPECT_EQ(CrosshairAlpha(in), 255);
    in.hasWeaponRecord = true;
    in.weaponCount = 0;
    EXPECT_EQ(CrosshairAlpha(in), 64);  // an empty weapon
    in.weaponCount = 5;
    in.readyTimeSet = true;
    in.readyIn = 0.5;  // whole seconds only: 255
    EXPECT_EQ(CrosshairAlpha(in), 255);
    in.readyIn = 1.2;  // 255 - 150 = 105, then x 0.6
    EXPECT_EQ(CrosshairAlpha(in), 63);
    in.readyIn = 2.0;  // -45: the floor
    EXPECT_EQ(CrosshairAlpha(in), 64);
    in.readyIn = 1e300;  // a far-off ready time stays at the floor
    EXPECT_EQ(CrosshairAlpha(in), 64);
    in.readyIn = -1e300;  // long ready
    EXPECT_EQ(CrosshairAlpha(in), 255);
}

TEST(HudOverlaysTest, NoCrosshairWithoutThePlayersInputs) {
    auto ui = std::make_unique<UIMgr>();
    ui->DrawCrosshair(400, 300);
    EXPECT_EQ(ui->hud.currentSpread, 0.0f);
    EXPECT_EQ(ui->hud.crosshairGap, 0);
    EXPECT_EQ(ui->hud.handSpread[0], 100);
    EXPECT_EQ(ui->hud.handSpread[1], 0);
    EXPECT_EQ(ui->hud.recoilKick, 10.0f);
    EXPECT_EQ(ui->hud.growthRate, 1.0f);
}

// ---- Edge flashes ---------------------------------------------------------------------------------------------------

TEST(HudOverlaysTest, EdgeFlashStrengthAndEdges) {
    auto ui = std::make_unique<UIMgr>();
    ui->StartEdgeFlash(0, 80);
    EXPECT_EQ(ui->hud.edges[0].state, 1);
    EXPECT_FLOAT_EQ(ui->hud.edges[0].intensity, 1.0f);  // 1.3 limited
    ui->StartEdgeFlash(3, 20);
    EXPECT_FLOAT_EQ(ui->hud.edges[3].intensity, 0.7f);
    ui->StartEdgeFlash(4, 50);
    ui->StartEdgeFlash(-1, 50);
    EXPECT_EQ(ui->hud.edges[1].state, 0);
    EXPECT_EQ(ui->hud.edges[2].state, 0);
}

TEST(HudOverlaysTest, EdgeFlashRisesIn015AndFadesIn05Seconds) {
    HudEdgeFlash e{1, 0.0f, 0.8f};
    float width = 0, alpha = 0;
    StepEdgeFlash(e, 0.075f, &width, &alpha);  // half way up
    EXPECT_EQ(e.state, 1);
    EXPECT_NEAR(e.level, 0.5f, 1e-5f);
    EXPECT_NEAR(width, 0.4f, 1e-5f);
    EXPECT_NEAR(alpha, 0.4f, 1e-5f);
    StepEdgeFlash(e, 0.08f, &width, &alpha);  // past the top at 0.155 s
    EXPECT_EQ(e.state, 2);
    EXPECT_EQ(e.level, 1.0f);
    StepEdgeFlash(e, 0.25f, &width, &alpha);  // falling: full width, half the alpha
    EXPECT_EQ(e.state, 2);
    EXPECT_NEAR(width, 0.8f, 1e-5f);
    EXPECT_NEAR(alpha, 0.4f, 1e-5f);
    StepEdgeFlash(e, 0.25f, &width, &alpha);  // gone 0.5 s after the top
    EXPECT_EQ(e.state, 0);
    EXPECT_EQ(alpha, 0.0f);
    StepEdgeFlash(e, 0.25f, &width, &alpha);
    EXPECT_EQ(width, 0.0f);
}

TEST(HudOverlaysTest, EdgeFlashesNeedTheirTexture) {
    auto ui = std::make_unique<UIMgr>();
    EXPECT_FALSE(ui->DrawEdgeFlashes(0.05f));  // none running
    ui->StartEdgeFlash(2, 100);
    EXPECT_FALSE(ui->DrawEdgeFlashes(0.05f));  // no "screenfx_01": nothing drawn, nothing stepped
    EXPECT_EQ(ui->hud.edges[2].level, 0.0f);
}

// ---- Compass
// ----------------------------------------------------------------------------------------------------------

TEST(HudOverlaysTest, CompassStripOffsetByHeading) {
    // Screen 800 wide, a strip of 1000 pixels whose half is 500, "N.....NE....." 125 wide: the window starts at
    // 400 - 125 = 275. Heading h (tenths) turns the strip by (360 - (h - 900) / 10) / 360 of the half.
    EXPECT_FLOAT_EQ(CompassStripX(800, 1000, 125, 0), 275.0f - 500.0f * 450.0f / 360.0f);
    EXPECT_FLOAT_EQ(CompassStripX(800, 1000, 125, 450), 275.0f - 500.0f * 405.0f / 360.0f);
    EXPECT_FLOAT_EQ(CompassStripX(800, 1000, 125, 2250), 275.0f - 500.0f * 225.0f / 360.0f);
    // North-east against east (900): shifted by an eighth of the half width.
    EXPECT_FLOAT_EQ(CompassStripX(800, 1000, 125, 900) - CompassStripX(800, 1000, 125, 450), 62.5f);
    // An odd strip width rounds its half up.
    EXPECT_FLOAT_EQ(CompassStripX(800, 999, 125, 900), 275.0f - 500.0f);
}

// ---- Colours and names --------------------------------------------------------------------------------------------

TEST(HudOverlaysTest, PaletteColoursWhiteWithoutAPalette) {
    HudColour c = HudPaletteColour(212);
    EXPECT_EQ(c.red, 255);
    EXPECT_EQ(c.green, 255);
    EXPECT_EQ(c.blue, 255);
    EXPECT_EQ(c.alpha, 255);
    static V3DPALETTE palette{};
    palette.colors[212][0] = 1.0f;
    palette.colors[212][1] = 0.5f;  // 127.5 truncated
    palette.colors[212][2] = 0.0f;
    palette.colors[212][3] = 0.25f;
    UiShell().palette = [](int which) -> V3DPALETTE* { return which == 0 ? &palette : nullptr; };
    c = HudPaletteColour(212);
    UiShell() = UiShellLinks{};
    EXPECT_EQ(c.red, 255);
    EXPECT_EQ(c.green, 127);
    EXPECT_EQ(c.blue, 0);
    EXPECT_EQ(c.alpha, 63);
}

struct NameRow {
    int value;
    const char* name;
};

TEST(HudOverlaysTest, StanceDebugNames) {
    constexpr NameRow kRows[] = {
        {0, "STANCE_UPRIGHT"},  {1, "STANCE_STEALTH"},   {2, "STANCE_PRONE"},       {5, "STANCE_DRIVING"},
        {6, "STANCE_UNKNOWN"},  {10, "STANCE_FLY"},      {14, "STANCE_ROCKING3"},   {15, "STANCE_UNKNOWN"},
        {128, "STANCE_SQUAT"},  {134, "STANCE_LOOTING"}, {135, "STANCE_SITCHAIR2"}, {136, "STANCE_UNKNOWN"},
        {-1, "STANCE_UNKNOWN"},
    };
    for (const NameRow& row : kRows)
        EXPECT_STREQ(StanceDebugName(row.value), row.name) << row.value;
}

TEST(HudOverlaysTest, CameraModeNames) {
    EXPECT_STREQ(CameraModeName(0), "CAMMODE_FIRST");
    EXPECT_STREQ(CameraModeName(8), "CAMMODE_VEHICLEFIRST_PHYSICS");
    EXPECT_STREQ(CameraModeName(10), "CAMMODE_SCRIPT");
    EXPECT_STREQ(CameraModeName(11), "");
    EXPECT_STREQ(CameraModeName(-1), "");
}

// ---- Fade-in
// ----------------------------------------------------------------------------------------------------------

TEST(HudOverlaysTest, FadeInRunsThreeSecondsOnlyWithItsTexture) {
    auto ui = std::make_unique<UIMgr>();
    EXPECT_FALSE(ui->DrawFadeIn(1.0f));  // no fade texture
    EXPECT_EQ(ui->hud.fadeLevel, 0.0f);
    static V3DTEXTURE texture{};  // never drawn without a device
    HudLink().fadeTexture = [] { return &texture; };
    EXPECT_TRUE(ui->DrawFadeIn(1.0f));
    EXPECT_TRUE(ui->DrawFadeIn(5.0f));   // a step counts at most one
    EXPECT_FALSE(ui->DrawFadeIn(1.0f));  // 255 after three
    EXPECT_FALSE(ui->DrawFadeIn(0.1f));
    HudLink() = HudLinks{};
}

}  // namespace
