// The HUD's links into the world against real game windows on the test desktop: the target box redrawn by a hit on
// the target only, the weapon HUD's slot flash after a shot from either hand, the corpse window closed as its corpse
// leaves, the fade-in started again by the first entry's screen copy, the player's name known after the first entry,
// and the character menus' name and death test.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/hud_world_wiring.h"
#include "app/login_hooks.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/player/player_hooks.h"
#include "game/player/vehicles/vehicle_actor.h"
#include "gui/glyph.h"
#include "gui/widgets/string.h"
#include "gui/windows/game_window.h"
#include "ui/hud_overlays.h"
#include "ui/hud_upkeep.h"
#include "ui/items/corpse_loot_wnd.h"
#include "ui/items/weapon_hud.h"
#include "ui/request_links.h"
#include "ui/request_senders.h"
#include "ui/tests/ui_fixture.h"
#include "ui/ui_manager.h"

namespace {

using W = UiWin;

class HudWorldWiringTest : public uitest::UiTest {
protected:
    void SetUp() override {
        uitest::UiTest::SetUp();
        saved_ = Tables{WorldUiLink(), PlayerHook(),    VehicleLink(), EntityShell(),
                        HudLink(),     UiRequestLink(), WorldEntry(),  PlayerLink()};
        AddBitmap("statblack", 70, 10);
        AddBitmap("statred", 62, 8);
        UiWindows().SetFactory(W::kTarget, MakeTargetWindow);
        uitest::Shell().options[static_cast<int>(UiOption::kTargetWindow)] = true;
        SetGameWorld(&world_);
        ui_ = std::make_unique<UIMgr>();
        SetTheUIMgr(ui_.get());
        ASSERT_TRUE(ui_->BuildUI());
        warden_ = AddActor(UID{9, 0xB0000000u}, "Warden");
        stranger_ = AddActor(UID{10, 0xB0000000u}, "Stranger");
        RegisterHudWorldHooks();
    }
    void TearDown() override {
        SetTheUIMgr(nullptr);
        ui_.reset();
        SetGameWorld(nullptr);
        WorldUiLink() = saved_.worldUi;
        PlayerHook() = saved_.player;
        VehicleLink() = saved_.vehicle;
        EntityShell() = saved_.shell;
        HudLink() = saved_.hud;
        UiRequestLink() = saved_.requests;
        WorldEntry() = saved_.entry;
        PlayerLink() = saved_.playerLink;
        uitest::UiTest::TearDown();
    }

    Actor* AddActor(const UID& uid, const char* name) {
        auto* actor = new Actor(uid, 1);
        actor->SetName(name);
        world_.characters.Add(actor);  // the world owns it
        return actor;
    }
    std::string TargetText(int32_t id) {
        Glyph* g = Glyph::FindChildById(ui_->Window(W::kTarget)->client, id);
        const char* text = g ? String::GetText(g) : nullptr;
        return text ? text : "<none>";
    }

    struct Tables {
        WorldUiLinks worldUi;
        PlayerHooks player;
        VehicleLinks vehicle;
        EntityShellLinks shell;
        HudLinks hud;
        UiRequestLinks requests;
        WorldEntryServices entry;
        PlayerLinks playerLink;
    } saved_;
    GameWorld world_;
    std::unique_ptr<UIMgr> ui_;
    Actor* warden_ = nullptr;
    Actor* stranger_ = nullptr;
};

TEST_F(HudWorldWiringTest, AHitRedrawsTheTargetBoxOnlyForTheTarget) {
    warden_->attributes[16] = 850;
    ui_->SetTarget(warden_, false);
    ASSERT_EQ(TargetText(3), "85%");

    // The queued hit reaction lowered the target's health: the box shows the new value.
    warden_->attributes[16] = 400;
    WorldUiLink().refreshTargetWindows(warden_, 0x40000000u);
    EXPECT_EQ(TargetText(3), "40%");

    // A hit on someone else neither redraws the box nor changes the target.
    stranger_->attributes[16] = 100;
    WorldUiLink().refreshTargetWindows(stranger_, 0x40000000u);
    EXPECT_EQ(world_.target, warden_);
    EXPECT_EQ(TargetText(3), "40%");
    EXPECT_STREQ(ui_->upkeep.targetName, "Warden");

    // Without a target nothing is shown for the hit actor.
    ui_->SetTarget(nullptr, false);
    WorldUiLink().refreshTargetWindows(warden_, 0x40000000u);
    EXPECT_EQ(world_.target, nullptr);
    EXPECT_FALSE(GameWindow::IsVisible(ui_->Window(W::kTarget)));
}

TEST_F(HudWorldWiringTest, AShotFlashesTheSlotOfItsHand) {
    auto* hud = new WeaponHud;
    ASSERT_TRUE(WeaponHud::Create(hud, nullptr, desktop_));
    ui_->SetWindow(W::kWeaponHud, hud);  // the UI manager deletes it

    struct Case {
        int hand;
        int32_t right, left;
    } const cases[] = {{27, WeaponHud::kFlashFrames, 0}, {28, 0, WeaponHud::kFlashFrames}, {26, 0, 0}, {29, 0, 0}};
    for (const Case& c : cases) {
        hud->flash[0] = hud->flash[1] = 0;
        PlayerHook().hudFired(c.hand);
        EXPECT_EQ(hud->flash[0], c.right) << c.hand;
        EXPECT_EQ(hud->flash[1], c.left) << c.hand;
    }

    // The flash fades over its frames as the panel paints.
    hud->flash[0] = 0;
    PlayerHook().hudFired(27);
    hud->Tick();
    EXPECT_EQ(hud->flash[0], WeaponHud::kFlashFrames - 1);
}

TEST_F(HudWorldWiringTest, ACharacterLeavingTheWorldClosesTheWindowThatShowsIt) {
    auto* corpse = new CorpseLootWnd;
    ASSERT_TRUE(corpse->Create(desktop_, nullptr));
    ui_->SetWindow(W::kCorpse, corpse);  // the UI manager deletes it
    corpse->corpse = warden_->uid;
    corpse->Show(true, false);
    ASSERT_TRUE(GameWindow::IsVisible(corpse));

    WorldUiLink().hideWorldWindows(stranger_);
    EXPECT_TRUE(GameWindow::IsVisible(corpse));
    WorldUiLink().hideWorldWindows(warden_);
    EXPECT_FALSE(GameWindow::IsVisible(corpse));

    // The world's reset closes it whoever it shows.
    corpse->Show(true, false);
    WorldUiLink().hideWorldWindows(nullptr);
    EXPECT_FALSE(GameWindow::IsVisible(corpse));
}

TEST_F(HudWorldWiringTest, TheFirstEntrysScreenCopyStartsTheFadeAgain) {
    ui_->hud.fadeLevel = 255.0f;  // an earlier fade ran out
    WorldEntry().clearUiFade();
    EXPECT_EQ(ui_->hud.fadeLevel, 0.0f);
    SetTheUIMgr(nullptr);
    WorldEntry().clearUiFade();  // no UI manager: nothing
}

TEST_F(HudWorldWiringTest, TheFirstEntryTellsTheNameCacheWhoThePlayerIs) {
    static Actor* hero = nullptr;
    hero = AddActor(UID{1, 0x100}, "Hero");
    PlayerLink().instance = [] { return hero; };
    WorldEntry().firstEntryHud();
    const char* known = LookupPlayerName(ui_.get(), UID{1, 0x100});
    ASSERT_NE(known, nullptr);
    EXPECT_STREQ(known, "Hero");

    PlayerLink().instance = nullptr;  // no player yet: nothing to register
    WorldEntry().firstEntryHud();
}

TEST_F(HudWorldWiringTest, CharacterMenusNameTheCharacterAndKnowWhetherItIsDead) {
    EXPECT_STREQ(UiRequestLink().characterName(warden_), "Warden");
    EXPECT_STREQ(UiRequestLink().characterName(nullptr), "");
    EXPECT_FALSE(UiRequestLink().characterDead(warden_));
    warden_->animationFlags |= 0x100;
    EXPECT_TRUE(UiRequestLink().characterDead(warden_));
    EXPECT_FALSE(UiRequestLink().characterDead(nullptr));
}

}  // namespace
