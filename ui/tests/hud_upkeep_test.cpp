// The HUD upkeep against real game windows on the test desktop, a game world with actors whose weapons the test
// chooses, a recording camera pitch and a stepped clock: the target box texts and bar, accuracy and range cases, the
// scope zoom limits with the windows it hides, the recoil kick over fixed steps in each stance, the default
// crosshair's bands, the exit countdown texts and the statistics window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "core/list.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "gui/glyph.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/string.h"
#include "gui/windows/game_window.h"
#include "platform/os/time_source.h"
#include "ui/hud_upkeep.h"
#include "ui/tests/ui_fixture.h"
#include "ui/ui_manager.h"

namespace {

using W = UiWin;

// An actor whose weapons and stance the test sets.
class ArmedActor final : public Actor {
public:
    ArmedActor(const UID& uid, const char* name) : Actor(uid, 1) { SetName(name); }
    bool IsRangedWeapon(int hand) const override { return hand == 27 ? rangedRight : hand == 28 && rangedLeft; }
    bool IsBarehanded(int hand) const override { return hand == 28 && !rangedLeft; }
    bool IsTwoHandedGrip() const override { return twoHanded; }
    bool IsShotgunWeapon() const override { return shotgun; }
    bool IsRocketWeapon() const override { return rocket; }
    bool IsRiding() const override { return riding; }
    bool rangedRight = false, rangedLeft = false, twoHanded = false, shotgun = false, rocket = false, riding = false;
};

struct Rig {
    static Rig*& Current() {
        static Rig* rig = nullptr;
        return rig;
    }
    float pitch = 0.0f;
    int32_t heldAction = -1;
    float frameRate = 0.0f;
    double received = 0.0, sent = 0.0;
};

class HudUpkeepTest : public uitest::UiTest {
protected:
    void SetUp() override {
        uitest::UiTest::SetUp();
        AddBitmap("statblack", 70, 10);
        AddBitmap("statred", 62, 8);
        Rig::Current() = &rig;
        UiWindows().SetFactory(W::kTarget, MakeTargetWindow);
        UiWindows().SetFactory(W::kMonitor, MakeStatsWindow);
        SetGameWorld(&world);
        ui = std::make_unique<UIMgr>();
        SetTheUIMgr(ui.get());
        ASSERT_TRUE(ui->BuildUI());
        player = new ArmedActor(UID{7, 1}, "Me");
        player->localPlayer = true;
        PlayerSlot() = player;
        PlayerLink().instance = [] { return PlayerSlot(); };
        warden = new ArmedActor(UID{9, 0xB0000000u}, "Warden");
        world.characters.Add(warden);
        CameraLink().pitch = [] { return Rig::Current()->pitch; };
        CameraLink().setPitch = [](float p) { Rig::Current()->pitch = p; };
        HudUpkeepLinks& l = HudUpkeepLink();
        l.actionHeld = [](int32_t action) { return action == Rig::Current()->heldAction; };
        l.frameRate = [] { return Rig::Current()->frameRate; };
        l.connectionBytes = [](double* in, double* out) {
            *in = Rig::Current()->received;
            *out = Rig::Current()->sent;
            return true;
        };
        uitest::Shell().options[static_cast<int>(UiOption::kTargetWindow)] = true;
    }
    void TearDown() override {
        SetTheUIMgr(nullptr);
        ui.reset();
        SetGameWorld(nullptr);
        PlayerLink().instance = nullptr;
        delete player;
        PlayerSlot() = nullptr;
        CameraLink() = CameraLinks{};
        HudUpkeepLink() = HudUpkeepLinks{};
        Rig::Current() = nullptr;
        uitest::UiTest::TearDown();
    }
    static Actor*& PlayerSlot() {
        static Actor* p = nullptr;
        return p;
    }
    Glyph* Control(W which, int32_t id) { return Glyph::FindChildById(ui->Window(which)->client, id); }
    std::string Text(W which, int32_t id) {
        Glyph* g = Control(which, id);
        if (!g)
            return "<none>";
        if (const char* t = String::GetText(g))
            return t;
        char buffer[128] = {};
        Edit::GetText(g, buffer, sizeof buffer);
        return buffer;
    }

    Rig rig;
    GameWorld world;
    std::unique_ptr<UIMgr> ui;
    ArmedActor* player = nullptr;
    ArmedActor* warden = nullptr;
};

TEST_F(HudUpkeepTest, TargetBoxShowsLevelHealthAndBarAndEmptiesWhenCleared) {
    warden->attributes[16] = 850;
    warden->attributes[31] = 7;
    GameWindow* box = ui->Window(W::kTarget);
    ASSERT_NE(box, nullptr);
    ui->SetTarget(warden, false);
    EXPECT_EQ(world.target, warden);
    EXPECT_TRUE(GameWindow::IsVisible(box));
    EXPECT_STREQ(ui->upkeep.targetName, "Warden");
    EXPECT_EQ(Text(W::kTarget, 2), "Level: 7");
    EXPECT_EQ(Text(W::kTarget, 3), "85%");
    EXPECT_EQ(Control(W::kTarget, 6)->width, 52);
    EXPECT_TRUE(Glyph::IsVisible(Control(W::kTarget, 6)));

    // A health above 1000 thousandths keeps the bar at 62 pixels.
    warden->attributes[16] = 1500;
    ui->SetTarget(warden, false);
    EXPECT_EQ(Control(W::kTarget, 6)->width, 62);

    ui->SetTarget(nullptr, false);
    EXPECT_EQ(world.target, nullptr);
    EXPECT_FALSE(GameWindow::IsVisible(box));
    EXPECT_EQ(Text(W::kTarget, 2), "");
    EXPECT_EQ(Text(W::kTarget, 3), "");
    EXPECT_STREQ(ui->upkeep.targetName, "");

    // An actor with base flag 0x2 is never taken.
    warden->flags |= 0x2;
    ui->SetTarget(warden, false);
    EXPECT_EQ(world.target, nullptr);
}

TEST_F(HudUpkeepTest, TargetHighlightFollowsTheTargetButNeverThePlayer) {
    uitest::Shell().hudBits |= 0x8;
    // Without scene objects nothing is drawn, but the highlighted entity is the target, never the player.
    ui->SetTarget(warden, false);
    EXPECT_TRUE(ui->upkeep.hasHighlight);
    EXPECT_EQ(ui->upkeep.highlighted, warden->uid);
    ui->SetTarget(player, false);
    EXPECT_FALSE(ui->upkeep.hasHighlight);
}

TEST_F(HudUpkeepTest, AccuracyAndRangeCases) {
    struct Row {
        const char* name;
        bool rangedRight, rangedLeft, riding;
        int32_t right, left;
        uint8_t spreadRight, spreadLeft;
        int16_t activeRange;
    };
    const Row rows[] = {
        {"pistol right, 0 gives 100", true, false, false, 0, 0, 100, 0, 900},
        {"cap 195", true, false, false, 250, 300, 195, 195, 900},
        {"bare hands keep 0", false, false, false, 0, 0, 0, 0, 0},
        {"left only ranged", false, true, false, 40, 0, 40, 100, 300},
        {"negative counts as 0", true, true, false, -5, -1, 100, 100, 900},
        {"riding: no range", true, false, true, 60, 0, 60, 0, 0},
    };
    ui->SetWeaponRange(27, 900);
    ui->SetWeaponRange(28, 300);
    ui->SetWeaponRange(12, 5);  // other slots are ignored
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        player->rangedRight = row.rangedRight;
        player->rangedLeft = row.rangedLeft;
        player->riding = row.riding;
        ui->SetWeaponAccuracy(row.right, row.left);
        EXPECT_EQ(ui->hud.handSpread[0], row.spreadRight);
        EXPECT_EQ(ui->hud.handSpread[1], row.spreadLeft);
        EXPECT_EQ(ui->GetActiveWeaponRange(), row.activeRange);
    }
    EXPECT_EQ(ui->hud.handRange[0], 900);
    EXPECT_EQ(ui->hud.handRange[1], 300);
}

TEST_F(HudUpkeepTest, ScopeZoomsToTheItemsFactorHidesOtherWindowsAndZoomsOut) {
    // Two plain windows: id 21 stays while scoped, id 30 is hidden and shown again.
    WindowPlacement p;
    auto* kept = new GameWindow;
    auto* other = new GameWindow;
    ASSERT_NE(GameWindow::BuildFrame(kept, desktop_, 21, 0, &p, nullptr), nullptr);
    ASSERT_NE(GameWindow::BuildFrame(other, desktop_, 30, 0, &p, nullptr), nullptr);
    kept->Show(true, false);
    other->Show(true, false);

    player->rangedRight = true;
    player->twoHanded = true;
    ui->SetZoomItem(80 | (3u << 8), 27);  // zoom 8.0, scope 3
    rig.heldAction = 22;
    ui->UpdateScopeOverlay(true);
    EXPECT_FLOAT_EQ(ui->hud.zoomFactor, 2.0f);
    EXPECT_FLOAT_EQ(ui->upkeep.maxZoom, 8.0f);
    EXPECT_TRUE(GameWindow::IsVisible(kept));
    EXPECT_FALSE(GameWindow::IsVisible(other));
    ui->SetScopeZoom(9.0f);  // beyond the maximum: nothing
    EXPECT_FLOAT_EQ(ui->hud.zoomFactor, 2.0f);
    ui->SetScopeZoom(0.5f);  // below 1: nothing
    EXPECT_FLOAT_EQ(ui->hud.zoomFactor, 2.0f);
    ui->SetScopeZoom(6.0f);
    EXPECT_FLOAT_EQ(ui->hud.zoomFactor, 6.0f);

    // The aim key let go: zoomed out, the windows back.
    rig.heldAction = -1;
    ui->UpdateScopeOverlay(true);
    EXPECT_FLOAT_EQ(ui->hud.zoomFactor, 0.0f);
    EXPECT_TRUE(GameWindow::IsVisible(other));

    // Without any zoom item or ranged weapon the scope never comes.
    ui->SetZoomItem(0, 27);
    player->rangedRight = false;
    rig.heldAction = 24;
    ui->UpdateScopeOverlay(true);
    EXPECT_FLOAT_EQ(ui->hud.zoomFactor, 0.0f);
    delete kept;
    delete other;
}

TEST_F(HudUpkeepTest, RecoilDefaultsAndServerValues) {
    struct Row {
        const char* name;
        bool shotgun, rocket, twoHanded;
        int32_t rightResist, leftResist, rightRecoil, leftRecoil;
        float kick, growth;
    };
    const Row rows[] = {
        {"server values, larger of the two", false, false, false, 5, 4, 30, 20, 10.0f, 1.0f},
        {"rocket with left 255", false, true, false, 9, 255, 9, 9, 40.0f, 5.0f},
        {"shotgun, both right values 0", true, false, false, 0, 6, 0, 12, 12.0f, 6.0f},
        {"two-handed default", false, false, true, 0, 255, 0, 0, 3.0f, 3.0f},
        {"one-handed default", false, false, false, 0, 255, 0, 0, 2.0f, 2.0f},
    };
    player->rangedRight = true;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ui->upkeep = HudUpkeep{};
        ui->hud.recoilKick = 10.0f;
        ui->hud.growthRate = 1.0f;
        player->shotgun = row.shotgun;
        player->rocket = row.rocket;
        player->twoHanded = row.twoHanded;
        ui->SetWeaponRecoil(row.rightResist, row.leftResist, row.rightRecoil, row.leftRecoil);
        EXPECT_FLOAT_EQ(ui->hud.recoilKick, row.kick);
        EXPECT_FLOAT_EQ(ui->hud.growthRate, row.growth);
    }
    // Values above 100 are limited.
    ui->SetWeaponRecoil(150, 4, 200, 20);
    EXPECT_FLOAT_EQ(ui->upkeep.rightRecoil, 100.0f);
    EXPECT_FLOAT_EQ(ui->upkeep.rightResist, 100.0f);
}

TEST_F(HudUpkeepTest, RecoilKickOverFixedStepsInEachStance) {
    struct Row {
        const char* name;
        int stance;
        float kick, growth;
    };
    // Recoil 30 and resist 5: stealth takes a third off, prone two thirds and raises the growth by a third.
    const Row rows[] = {
        {"upright", 0, 30.0f, 5.0f},
        {"stealth", 1, 30.0f * 0.67f, 5.0f},
        {"prone", 2, 30.0f * 0.34f, 5.0f * 1.33f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ui->upkeep = HudUpkeep{};
        rig.pitch = 0.0f;
        player->stance = row.stance;
        ui->SetWeaponRecoil(5, 4, 30, 20);
        ui->StartRecoilKick(27);
        EXPECT_NEAR(ui->hud.recoilKick, row.kick, 1e-4);
        EXPECT_NEAR(ui->hud.growthRate, row.growth, 1e-4);
        // The first frame applies 1.5 kicks at once; nothing more while the 0.2 s delay runs.
        ui->UpdateRecoilKick(0.05f);
        EXPECT_NEAR(rig.pitch, row.kick * 1.5f, 1e-3);
        ui->UpdateRecoilKick(0.05f);
        ui->UpdateRecoilKick(0.05f);
        EXPECT_NEAR(rig.pitch, row.kick * 1.5f, 1e-3);
        // Then it recovers at 50 a second (resist 5 x 10) down to the rest kick, half the kick.
        ui->UpdateRecoilKick(0.1f);
        EXPECT_NEAR(rig.pitch, row.kick * 1.5f - 50.0f * 0.1f, 1e-3);
        for (int i = 0; i < 40; ++i)
            ui->UpdateRecoilKick(0.05f);
        EXPECT_NEAR(rig.pitch, row.kick * 0.5f, 1e-3);
        EXPECT_EQ(ui->upkeep.currentKick, 0.0f);
        const float settled = rig.pitch;
        ui->UpdateRecoilKick(0.05f);
        EXPECT_EQ(rig.pitch, settled);
    }
    // A first frame longer than the delay applies the kick and its recovery together: the camera ends up at the
    // rest kick above where it was, never below.
    ui->upkeep = HudUpkeep{};
    rig.pitch = 0.0f;
    player->stance = 0;
    ui->SetWeaponRecoil(5, 4, 30, 20);
    ui->StartRecoilKick(27);
    ui->UpdateRecoilKick(0.25f);  // 45 applied and the frame's recovery at 50 a second
    EXPECT_NEAR(rig.pitch, 45.0f - 50.0f * 0.25f, 1e-3);
    ui->UpdateRecoilKick(1.0f);
    EXPECT_NEAR(rig.pitch, 15.0f, 1e-3);
    // Other slots kick nothing.
    ui->upkeep = HudUpkeep{};
    ui->StartRecoilKick(5);
    EXPECT_EQ(ui->upkeep.currentKick, 0.0f);
}

TEST(HudUpkeepHelpers, CrosshairBandsExitCountdownAndBar) {
    const struct {
        float pitch;
        int32_t band;
    } bands[] = {{300, 0}, {-100, 4}, {-40, 3}, {79.5f, 3}, {80, 2}, {180, 1}, {260, 0},
                 {450, 0}, {451, 1}, {620, 1}, {700, 2}, {780, 3}, {781, 4}};
    for (const auto& row : bands) {
        SCOPED_TRACE(row.pitch);
        EXPECT_EQ(CrosshairBand(row.pitch), row.band);
    }
    const struct {
        double remaining;
        const char* text;
    } exits[] = {
        {1.2, "Exiting in 2 seconds.\n\n\nMovement or any action will abort the exit."},
        {0.5, "Exiting in 1 second.\n\n\nMovement or any action will abort the exit."},
        {10.0, "Exiting in 10 seconds.\n\n\nMovement or any action will abort the exit."},
        {0.0, "\n\nExiting now..."},
        {-3.0, "\n\nExiting now..."},
        // Ends the server gave that no integer holds.
        {std::nan(""), "\n\nExiting now..."},
        {-1e300, "\n\nExiting now..."},
        {1e300, "Exiting in 2147483647 seconds.\n\n\nMovement or any action will abort the exit."},
        {HUGE_VAL, "Exiting in 2147483647 seconds.\n\n\nMovement or any action will abort the exit."},
    };
    for (const auto& row : exits) {
        SCOPED_TRACE(row.remaining);
        char text[160];
        FormatExitCountdown(row.remaining, text, sizeof text);
        EXPECT_STREQ(text, row.text);
    }
    EXPECT_EQ(TargetHealthBarWidth(850), 52);
    EXPECT_EQ(TargetHealthBarWidth(-20), 0);
    EXPECT_EQ(TargetHealthBarWidth(1000000000), 62);
}

TEST_F(HudUpkeepTest, StatisticsWindowOnASteppedClock) {
    os::ManualTimeSource clock;
    os::ScopedTimeSource scoped(clock);
    clock.SetTickCount(5000);
    uitest::Shell().hudBits = (1u << 12) | (1u << 13);
    rig.frameRate = 4.2f;
    rig.received = 1000;
    rig.sent = 500;
    ui->UpdateStatsWindow();
    GameWindow* stats = ui->Window(W::kMonitor);
    ASSERT_NE(stats, nullptr);
    EXPECT_TRUE(GameWindow::IsVisible(stats));
    EXPECT_EQ(Text(W::kMonitor, 5), "5 FPS");
    int32_t w = 0, h = 0;
    GameWindow::GetClientSize(stats, &w, &h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 75);

    // Before 3000 ms nothing is sampled; at 3000 ms 3072 bytes in make 1.00 KB/s.
    rig.received += 3072;
    clock.AdvanceTicks(2999);
    ui->UpdateStatsWindow();
    EXPECT_EQ(Text(W::kMonitor, 2), "0.00 KB/s");
    clock.AdvanceTicks(1);
    ui->UpdateStatsWindow();
    EXPECT_EQ(Text(W::kMonitor, 2), "1.00 KB/s");
    EXPECT_EQ(Text(W::kMonitor, 4), "0.00 KB/s");
    EXPECT_EQ(ui->upkeep.statsIdleUpdates, 0);
    // Fifteen quiet updates turn the received rate yellow, thirty red.
    for (int i = 0; i < 15; ++i) {
        clock.AdvanceTicks(3000);
        ui->UpdateStatsWindow();
    }
    EXPECT_EQ(ui->upkeep.statsIdleUpdates, 15);
    EXPECT_EQ(IdleTrafficColour(15), FrameRateColour(5));
    EXPECT_EQ(IdleTrafficColour(30), FrameRateColour(4));
    EXPECT_EQ(IdleTrafficColour(14), FrameRateColour(15));

    // The frame rate off: the traffic rows move up 20 pixels and the client shrinks.
    uitest::Shell().hudBits = 1u << 13;
    ui->UpdateStatsWindow();
    GameWindow::GetClientSize(stats, &w, &h);
    EXPECT_EQ(h, 55);
    EXPECT_EQ(Control(W::kMonitor, 2)->y, 5);
    EXPECT_FALSE(Glyph::IsVisible(Control(W::kMonitor, 5)));
    // Neither bit: hidden.
    uitest::Shell().hudBits = 0;
    ui->UpdateStatsWindow();
    EXPECT_FALSE(GameWindow::IsVisible(stats));
}

TEST_F(HudUpkeepTest, ResetListsEmptiesTheSharedListsAndRegenClearsTheTarget) {
    V3D_ListAddTail(ui->friends, "Ann", 0, nullptr);
    ui->SetTarget(warden, false);
    rig.pitch = 12.0f;
    ui->ResetLists();
    EXPECT_EQ(ui->friends->count, 0);
    ui->OnRegenDone();
    EXPECT_EQ(rig.pitch, 0.0f);
    EXPECT_EQ(world.target, nullptr);
}

}  // namespace
