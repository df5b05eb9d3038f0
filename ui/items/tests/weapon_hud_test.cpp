// The weapon HUD: the label's text and colour by counts, UpdateAmmo's answer, the automatic weapon-set switch, the
// one- and two-slot layouts, the grenade count and the reload fade with its flash.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/desktop.h"
#include "gui/glyph.h"
#include "ui/items/item_record.h"
#include "ui/items/tests/items_fixture.h"
#include "ui/items/weapon_hud.h"

namespace {

// Runs a WeaponHud on a test desktop and checks what it shows and answers. The fixture fills the
// link table with lambdas that read one HudScript, so a test plays the game by changing its clock,
// ammunition count, grenade flag or setting, and reads back the recorded weapon-set switches.
// SetUp must fill the links before creating the HUD. The tests then drive the HUD's own methods
// and look at the two hand elements.
struct HudScript {
    double now = 10.0;
    int32_t inventory = 48;
    bool grenade = false;
    int32_t setting = 1;
    std::vector<std::string> cycles;
};
// The link lambdas capture nothing, so they reach the running test's script through this pointer.
HudScript* g_hud = nullptr;

class WeaponHudTest : public itest::ItemsTest {
protected:
    void SetUp() override {
        ItemsTest::SetUp();
        g_hud = &script_;
        desktop_ = MakeDesktop();
        WeaponHudLinks& l = WeaponHudLink();
        l = WeaponHudLinks{};
        l.gameTime = [] { return g_hud->now; };
        l.inventoryAmmo = [](int32_t) { return g_hud->inventory; };
        l.grenadeWeapon = [] { return g_hud->grenade; };
        l.reloadWithRoundsSetting = [] { return g_hud->setting; };
        l.cycleWeaponSet = [](bool forward, bool wrap) {
            g_hud->cycles.push_back(std::string(forward ? "forward" : "back") + (wrap ? " wrap" : ""));
        };
        hud_ = std::make_unique<WeaponHud>();
        ASSERT_TRUE(WeaponHud::Create(hud_.get(), nullptr, desktop_));
        rifle_.Init(9001, 501);
        rifle_.ammoType = 77;
        rifle_.charges = 12;
        // The loaded count is charges times count, 12 * 1 here; a count of 0 would make the rifle
        // read as empty.
        rifle_.count = 1;
        rifle_.equipValue = 20;  // two seconds
        pistol_.Init(9002, 502);
        pistol_.ammoType = 78;
        pistol_.charges = 5;
        pistol_.count = 1;
    }
    // The HUD goes first, while its links still answer, and the pointer is cleared only after the
    // links, so no lambda can run on a null script.
    void TearDown() override {
        hud_.reset();
        WeaponHudLink() = WeaponHudLinks{};
        g_hud = nullptr;
        ItemsTest::TearDown();
    }
    WeaponSlotElement& Right() { return *hud_->Element(0); }
    WeaponSlotElement& Left() { return *hud_->Element(1); }

    HudScript script_;
    Glyph* desktop_ = nullptr;
    std::unique_ptr<WeaponHud> hud_;
    ItemRecord rifle_, pistol_;
};

TEST_F(WeaponHudTest, LabelCasesAndColours) {
    const struct {
        const char* name;
        int32_t loaded, carried;
        bool allowReload, grenade;
        const char* text;
        uint32_t colour;
        bool reload;
    } rows[] = {
        {"loaded and carried", 12, 48, true, false, "12 / 48", WeaponSlotElement::kGreen, false},
        {"empty with reserve", 0, 48, true, false, "reload...", WeaponSlotElement::kRed, true},
        {"nothing left", 0, 0, true, false, "0 / 0", WeaponSlotElement::kRed, false},
        {"empty, no reload asked", 0, 48, false, false, "0 / 48", WeaponSlotElement::kRed, false},
        {"no item", -1, 48, true, false, "", WeaponSlotElement::kRed, false},
        {"a grenade shows the count", 3, 9, true, true, "3", WeaponSlotElement::kGreen, false},
    };
    // SetAmmoText is called directly, so these rows never reach the weapon-set switch in Refresh.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        g_hud->grenade = row.grenade;
        EXPECT_EQ(Right().SetAmmoText(row.loaded, row.carried, row.allowReload), row.reload);
        EXPECT_STREQ(Right().LabelText(), row.text);
        EXPECT_EQ(Right().LabelColour(), row.colour);
    }
}

TEST_F(WeaponHudTest, UpdateAmmoAnswersWhetherToReload) {
    hud_->SetHandItems(&rifle_, &pistol_, true);
    EXPECT_STREQ(Right().LabelText(), "12 / 48");
    EXPECT_STREQ(Left().LabelText(), "5 / 48");
    EXPECT_FALSE(hud_->UpdateAmmo(27, 11));
    EXPECT_STREQ(Right().LabelText(), "11 / 48");
    // Empty with reserve: a reload, unless the other hand still has rounds and the player's setting is 0.
    EXPECT_TRUE(hud_->UpdateAmmo(27, 0));
    EXPECT_STREQ(Right().LabelText(), "reload...");
    // The pistol still holds 5 rounds, so setting 0 turns the same call from true to false.
    g_hud->setting = 0;
    EXPECT_FALSE(hud_->UpdateAmmo(27, 0));
    EXPECT_FALSE(hud_->UpdateAmmo(29, 0));  // not a hand
    // For a hand this is the count stored with the last label, not a new question to the
    // inventory.
    EXPECT_EQ(hud_->GetCarried(27, false), 48);
    EXPECT_TRUE(g_hud->cycles.empty());
    // Nothing left at all on foot: the next weapon set, wrapping.
    g_hud->inventory = 0;
    // Refresh is used because UpdateAmmo only sets the label and never switches sets.
    Right().Refresh(0, true);
    EXPECT_STREQ(Right().LabelText(), "0 / 0");
    EXPECT_EQ(g_hud->cycles, (std::vector<std::string>{"forward wrap"}));
}

TEST_F(WeaponHudTest, OneWeaponShrinksToOneSlot) {
    hud_->SetHandItems(&rifle_, nullptr, true);
    EXPECT_TRUE(GameWindow::IsVisible(hud_.get()));
    const int32_t oneWidth = hud_->lastWidth;
    EXPECT_FALSE(Glyph::IsVisible(Left().view));
    hud_->SetHandItems(&rifle_, &pistol_, true);
    EXPECT_TRUE(Glyph::IsVisible(Left().view));
    EXPECT_GT(hud_->lastWidth, oneWidth);
    EXPECT_EQ(Left().view->x - Right().view->x, 52);
}

TEST_F(WeaponHudTest, ReloadFadesInAndFlashes) {
    hud_->SetHandItems(&rifle_, nullptr, true);
    // This stores the start time 10.0 and hides the slot; the fade's first value, 50, comes with
    // the next tick.
    hud_->StartReload(true);
    EXPECT_EQ(Right().SlotAlpha(), 0);
    hud_->Tick();  // t = 0
    EXPECT_EQ(Right().SlotAlpha(), 50);
    g_hud->now = 11.0;  // halfway through two seconds: t = 107.5
    hud_->Tick();
    // 1.0 s * 215 / 2.0 s = 107.5, cut to 107 and added to 50.
    EXPECT_EQ(Right().SlotAlpha(), 157);
    g_hud->now = 12.0;
    // t = 215 gives alpha 265, past the limit of 254, so the fade ends and the flash starts.
    hud_->Tick();
    EXPECT_FALSE(Right().reloading);
    EXPECT_EQ(Right().SlotAlpha(), 255);
    EXPECT_EQ(hud_->flash[0], WeaponHud::kFlashFrames - 1);  // the first outline is drawn in the same tick
    // The flash loses one per tick and stops at 0, so surplus ticks do no harm.
    for (int i = 0; i < 40; ++i)
        hud_->Tick();
    EXPECT_EQ(hud_->flash[0], 0);
    // A reload time of nothing ends at once instead of dividing by zero.
    rifle_.equipValue = 0;
    // The element copied the reload time when the item was set, so the changed record has to be
    // handed over again.
    hud_->SetHandItems(&rifle_, nullptr, true);
    hud_->StartReload(true);
    hud_->Tick();
    EXPECT_FALSE(Right().reloading);
}

}  // namespace
