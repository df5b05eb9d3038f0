// The HUD wiring: the application colours from the colour scheme's default table, the compass key, and the hit
// reactions' and the pointer's calls reaching the UI manager's overlay state.
#include <gtest/gtest.h>

#include <cstring>

#include "app/app_object.h"
#include "app/app_services.h"
#include "app/hud_wiring.h"
#include "app/input_actions.h"
#include "game/entities/entity_links.h"
#include "ui/character_links.h"
#include "ui/hud_overlays.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

// Drives the HUD through the shared link tables, as the rest of the program would, and reads the
// outcome from the fixture's own UI manager. SetUp copies five link tables before RegisterHudHooks
// changes them, then installs the fixture's application object and UI manager. TearDown detaches
// both objects first, since they die with the fixture, and then puts the saved tables back so that
// later tests see no hooks from here.
class HudWiringTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedShell_ = UiShell();
        savedAreas_ = Areas();
        savedWorldUi_ = WorldUiLink();
        savedWindows_ = CharacterWindows();
        savedHud_ = HudLink();
        RegisterHudHooks();
        SetAppObject(&app_);
        SetTheUIMgr(&ui_);
    }
    void TearDown() override {
        SetTheUIMgr(nullptr);
        SetAppObject(nullptr);
        UiShell() = savedShell_;
        Areas() = savedAreas_;
        WorldUiLink() = savedWorldUi_;
        CharacterWindows() = savedWindows_;
        HudLink() = savedHud_;
    }

    AppObject app_;
    UIMgr ui_;

private:
    UiShellLinks savedShell_;
    AreaHooks savedAreas_;
    WorldUiLinks savedWorldUi_;
    CharacterWindowLinks savedWindows_;
    HudLinks savedHud_;
};

TEST_F(HudWiringTest, ApplicationColoursComeFromTheDefaultTable) {
    Areas().paletteColour = [](void*, const char* palette, int entry, float rgba[4]) {
        if (std::strcmp(palette, "default") != 0)
            return false;
        const float message[4] = {1.0f, 0.5f, 0.25f, 1.0f}, name[4] = {0.0f, 1.0f, 0.0f, 0.5f},
                    text[4] = {0.5f, 0.5f, 1.0f, 1.0f};
        // Other indices fail, so a role mapped to the wrong entry comes back white and misses its
        // expected value.
        if (entry != 233 && entry != 70 && entry != 73)
            return false;
        // Entry 233 backs the message background, 70 the target name and 73 the stat value.
        std::memcpy(rgba, entry == 233 ? message : entry == 70 ? name : text, sizeof message);
        return true;
    };
    // Packed red lowest; each component times 255, truncated.
    EXPECT_EQ(UiShellCall::Colour(UiColour::kMessageBackground), 0xFF3F7FFFu);
    // Alpha 0.5 gives 127.5, cut to 0x7F; rounding would give 0x80. Green 1.0 fills the
    // second-lowest byte.
    EXPECT_EQ(UiShellCall::Colour(UiColour::kTargetName), 0x7F00FF00u);
    EXPECT_EQ(UiShellCall::Colour(UiColour::kStatValue), 0xFFFF7F7Fu);
    Areas().paletteColour = [](void*, const char*, int, float*) { return false; };
    EXPECT_EQ(UiShellCall::Colour(UiColour::kTargetName), 0xFFFFFFFFu);  // no table: white
    SetAppObject(nullptr);
    EXPECT_EQ(UiShellCall::Colour(UiColour::kMessageBackground), 0xFFFFFFFFu);
}

TEST_F(HudWiringTest, CompassKeyFlipsTheOverlayFlag) {
    // Value-initialised, so a non-null handler below can only come from AddHudActionHandlers.
    ActionHandlers handlers{};
    AddHudActionHandlers(handlers);
    ASSERT_NE(handlers.ActionToggleCompass, nullptr);
    handlers.ActionToggleCompass();
    EXPECT_EQ(ui_.hud.compassShown, 1);
    handlers.ActionToggleCompass();
    EXPECT_EQ(ui_.hud.compassShown, 0);
    // The handler obtained earlier must look up the manager on each call, not keep a pointer to
    // it.
    SetTheUIMgr(nullptr);
    handlers.ActionToggleCompass();  // no UI manager: nothing
}

TEST_F(HudWiringTest, HitsFlashTheEdgeAndThePointerReadsTheGap) {
    ASSERT_NE(CharacterWindows().startEdgeFlash, nullptr);
    CharacterWindows().startEdgeFlash(1, 20);
    EXPECT_EQ(ui_.hud.edges[1].state, 1);
    EXPECT_FLOAT_EQ(ui_.hud.edges[1].intensity, 0.7f);
    // A non-zero gap keeps this reading distinct from the 0 returned without a manager.
    ui_.hud.crosshairGap = 31;
    ASSERT_NE(WorldUiLink().crosshairGap, nullptr);
    EXPECT_EQ(WorldUiLink().crosshairGap(), 31);
    SetTheUIMgr(nullptr);
    EXPECT_EQ(WorldUiLink().crosshairGap(), 0);
    CharacterWindows().startEdgeFlash(1, 20);  // no UI manager: dropped
}

}  // namespace
