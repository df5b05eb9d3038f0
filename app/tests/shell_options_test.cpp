// The application's options and bytes as the world, the player and the HUD read them through the shell state
// wiring, and the player state the world frame and a refused action change.
#include <gtest/gtest.h>

#include <functional>

#include "app/app_object.h"
#include "app/shell_state_wiring.h"
#include "app/settings.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/player/player.h"
#include "game/player/player_hooks.h"
#include "platform/window/main_window.h"
#include "ui/character_links.h"
#include "ui/hud_overlays.h"
#include "ui/hud_upkeep.h"

namespace {

class ShellOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterShellStateWiring();
        SetAppObject(&app_);
    }
    void TearDown() override {
        SetAppObject(nullptr);
        EntityShell() = shell_;
        ActorLink() = actor_;
        HudLink() = hud_;
        HudUpkeepLink() = upkeep_;
        PlayerHook() = hooks_;
        PlayerLink() = player_;
        CharacterWindows() = windows_;
        g_videoSettings = {};
        g_scopeSuppressed = 0;
        wnd::ResetMainWindowState();
    }
    // The tables as they were, put back after the test.
    const EntityShellLinks shell_ = EntityShell();
    const ActorLinks actor_ = ActorLink();
    const HudLinks hud_ = HudLink();
    const HudUpkeepLinks upkeep_ = HudUpkeepLink();
    const PlayerHooks hooks_ = PlayerHook();
    const PlayerLinks player_ = PlayerLink();
    const CharacterWindowLinks windows_ = CharacterWindows();
    AppObject app_;
};

TEST_F(ShellOptionsTest, EachOptionReachesItsReaderWithItsDefault) {
    struct Case {
        const char* name;
        uint8_t AppObject::*field;
        int initial;  // the reader's answer for a new application object
        uint8_t set;
        int answer;  // after the field is set
        std::function<int()> read;
    };
    const Case cases[] = {
        {"occlusion", &AppObject::occlusion, 0, 1, 1, [] { return int(EntityShell().occlusionEnabled()); }},
        {"object detail", &AppObject::objectDetail, 0, 60, 60, [] { return ActorLink().objectDetail(); }},
        {"engine steering", &AppObject::engineSteering, 0, 1, 1, [] { return int(ActorLink().engineSteering()); }},
        {"scope view", &AppObject::scopeView, 0, 1, 1, [] { return int(HudUpkeepLink().scopeViewOption()); }},
        {"compass", &AppObject::compass, 1, 0, 0, [] { return int(HudLink().compassOption()); }},
        {"overlay suppression", &AppObject::overlaySuppression, 0, 75, 75,
         [] { return int(HudLink().overlaySuppression()); }},
        {"pending action", &AppObject::pendingAction, 0, 1, 1, [] { return int(PlayerHook().pendingAction()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.read(), c.initial);
        app_.*c.field = c.set;
        EXPECT_EQ(c.read(), c.answer);
        // Without an application object every option reads off, but the compass stays on.
        SetAppObject(nullptr);
        EXPECT_EQ(c.read(), c.field == &AppObject::compass ? 1 : 0);
        SetAppObject(&app_);
    }
}

// The world's shadow maps (and so no blob shadows) come from the saved Shadows bit, not from an application flag.
TEST_F(ShellOptionsTest, TheWorldsShadowMapsFollowTheSavedShadowsBit) {
    const uint32_t saved = g_settingsWordA;
    g_settingsWordA = kWordADefaults & ~uint32_t(kWordA_Shadows);
    EXPECT_FALSE(EntityShell().objectShadows());
    g_settingsWordA |= kWordA_Shadows;
    EXPECT_TRUE(EntityShell().objectShadows());
    SetAppObject(nullptr);  // a setting of the files, not of the application object
    EXPECT_TRUE(EntityShell().objectShadows());
    SetAppObject(&app_);
    g_settingsWordA = saved;
}

// The world scales its far plane by this percentage (the entities' world test shows it).
TEST_F(ShellOptionsTest, TheFifthViewDistanceIsTheFarPlanePercentage) {
    struct Case {
        uint8_t fifth;
        int percent;
    };
    // Settings never read (0) leave the full view rather than a far plane at the eye.
    for (const Case& c : {Case{50, 50}, Case{25, 25}, Case{100, 100}, Case{0, 100}}) {
        g_videoSettings.distance[4] = c.fifth;
        EXPECT_EQ(EntityShell().viewDistancePercent(), c.percent) << int(c.fifth);
    }
}

TEST_F(ShellOptionsTest, PlayerScopeTriggerAndPendingState) {
    Player* player = Player::Instance();
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(HudUpkeepLink().scopeBlocked());
    player->scopeBlocked = 1;
    EXPECT_TRUE(HudUpkeepLink().scopeBlocked());
    player->scopeBlocked = 0;
    EXPECT_FALSE(HudUpkeepLink().scopeSuppressed());
    g_scopeSuppressed = 1;
    EXPECT_TRUE(HudUpkeepLink().scopeSuppressed());

    // The world frame clears the trigger flag; a refused action drops the action the player waits on.
    player->triggerFlag = 1;
    PlayerLink().clearTriggerFlag();
    EXPECT_EQ(player->triggerFlag, 0);
    player->pendingAction = 4;
    CharacterWindows().cancelPendingAction();
    EXPECT_EQ(player->pendingAction, 0);

    EXPECT_FALSE(PlayerHook().cursorHeld());
    wnd::MainWindow().cursorHeld = true;
    EXPECT_TRUE(PlayerHook().cursorHeld());
}

}  // namespace
