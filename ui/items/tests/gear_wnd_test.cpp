// The gear window on the toolkit's desktop: its sizes, what a worn item covers, the tooltip's comparison source, the
// context menu, the requests it sends per slot and player state (with the pending flags), the drop rules between
// slots, the weapon-set poll on a stepped clock, and the character information rows.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/list.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/menu.h"
#include "gui/widgets/string.h"
#include "gui/windows/popup_menu.h"
#include "net/messages/tests/recording_buffer.h"
#include "tools/test_rows.h"
#include "ui/definitions.h"
#include "ui/items/gear_wnd.h"
#include "ui/items/tests/items_fixture.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

struct GearScript {
    bool dead = false;
    int32_t stance = 0;
    bool rightBare = true, leftBare = true;
    bool animsIdle = true;
    float clock = 10000.0f;
    int32_t grade = 0;
    const char* rank = "";
    std::vector<std::string> lines;
    std::vector<std::string> sounds;
    msgtest::RecordingBuffer* out = nullptr;
};
GearScript* g = nullptr;

constexpr int32_t Bit(int n) {
    return int32_t(1u << n);
}

class GearWndTest : public itest::ItemsTest {
public:
    void SetUp() override {
        ItemsTest::SetUp();
        g = &script_;
        script_.out = &out_;
        desktop_ = MakeDesktop();
        AddBitmap("icon_1", 48, 48);
        AddObject(3000, "weapons", "rifle", 99);
        GearLinkTable& l = GearLinks();
        l = GearLinkTable{};
        l.playerState = [](bool* dead, int32_t* stance) {
            *dead = g->dead;
            *stance = g->stance;
            return true;
        };
        l.handBare = [](int32_t slot) { return slot == kGearRightHand ? g->rightBare : g->leftBare; };
        l.weaponAnimsIdle = [] { return g->animsIdle; };
        l.connection = []() -> PacketBuffer* { return g->out; };
        l.gradeNumber = [] { return g->grade; };
        l.rankName = [] { return g->rank; };
        l.playerLevel = [] { return 12; };
        ActorLink().addChatMessage = [](const char*, const char* text, int, int colour) {
            g->lines.push_back(std::string(text) + " @" + std::to_string(colour));
        };
        ItemSlotServicesTable() = ItemSlotServices{};
        ItemSlotServicesTable().playSound = [](const char* name) { g->sounds.push_back(name); };
        EntityShell().frameClock = [] { return g->clock; };
        GearWeaponSet() = 0;
        gear_ = std::make_unique<GearWnd>();
        ASSERT_TRUE(GearWnd::Create(gear_.get(), nullptr, "Gear", desktop_));
    }
    void TearDown() override {
        gear_.reset();
        GearWeaponSet() = 0;
        ResetGearLinks();
        ActorLink().addChatMessage = nullptr;
        EntityShell().frameClock = nullptr;
        ItemSlotServicesTable() = ItemSlotServices{};
        g = nullptr;
        ItemsTest::TearDown();
    }

    // An item of the mask worn in the slot (wardrobe: the wardrobe page).
    void Wear(int32_t slot, int32_t mask, bool wardrobe = false, int32_t baseId = 40) {
        ItemRecord r(1000 + slot, baseId);
        r.modelId = 3000;  // an object without an icon file: the shared icon
        r.equipMask = mask;
        r.count = 1;
        ASSERT_TRUE(gear_->SetSlotItem(slot, r, wardrobe)) << slot;
    }
    bool Greyed(int32_t slot, bool wardrobe = false) const {
        GearSlot* s = gear_->GetSlotObject(slot, wardrobe);
        return s && s->useEnabled == 0;
    }
    std::vector<std::string> Sent() const {
        std::vector<std::string> out;
        for (const auto& [id, bytes] : out_.Messages()) {
            std::string text = std::to_string(id) + ":";
            for (uint8_t b : bytes)
                text += " " + std::to_string(b);
            out.push_back(text);
        }
        return out;
    }
    void Forget() {
        out_.Reset();
        script_.lines.clear();
    }
    std::string Row(int32_t tag) const {
        Glyph* row = gear_->FindInfoRow(tag);
        return row ? String::GetText(row) : "<none>";
    }

    GearScript script_;
    msgtest::RecordingBuffer out_;
    Glyph* desktop_ = nullptr;
    std::unique_ptr<GearWnd> gear_;
};

TEST_F(GearWndTest, SizesPagesAndThePanelArrows) {
    int32_t w = 0, h = 0;
    GameWindow::GetClientSize(gear_.get(), &w, &h);
    // No saved layout: its width differs from 390, so the panel starts open.
    EXPECT_EQ(w, GearWnd::kPanelWidth);
    EXPECT_EQ(h, GearWnd::kHeight);
    EXPECT_EQ(gear_->tabs.PageCount(), 3);
    // Slots 16 and 19 exist on no page; 29 is the armour page's storage slot.
    EXPECT_EQ(gear_->GetSlotObject(16, false), nullptr);
    EXPECT_EQ(gear_->GetSlotObject(19, true), nullptr);
    ASSERT_NE(gear_->GetSlotObject(29, false), nullptr);
    EXPECT_EQ(gear_->GetSlotObject(29, true), gear_->GetSlotObject(29, false));
    EXPECT_EQ(gear_->GetSlotObject(30, false), nullptr);
    // Wardrobe slots wait for the wardrobe mask.
    EXPECT_TRUE(Greyed(6, true));
    gear_->SetWardrobeMask(Bit(6));
    EXPECT_FALSE(Greyed(6, true));
    EXPECT_TRUE(Greyed(0, true));

    // The left arrow closes the panel to the page width; the right one opens it again.
    Glyph* left = Glyph::FindChildById(gear_->client, GearWnd::kArrowLeft);
    Glyph* right = Glyph::FindChildById(gear_->client, GearWnd::kArrowRight);
    ASSERT_TRUE(left && right);
    intptr_t args[2] = {0, reinterpret_cast<intptr_t>(left)};
    gear_->OnEvent(left, 50, args);
    GameWindow::GetClientSize(gear_.get(), &w, &h);
    EXPECT_EQ(w, GearWnd::kWidth);
    args[1] = reinterpret_cast<intptr_t>(right);
    gear_->OnEvent(right, 50, args);
    GameWindow::GetClientSize(gear_.get(), &w, &h);
    EXPECT_EQ(w, GearWnd::kPanelWidth);

    // A saved width of 390 starts closed.
    WindowPlacement saved;
    saved.x = 10, saved.y = 10, saved.width = GearWnd::kWidth;
    GearWnd closed;
    ASSERT_TRUE(GearWnd::Create(&closed, &saved, "Gear", desktop_));
    EXPECT_EQ(closed.panelOpen, 0);
    GameWindow::GetClientSize(&closed, &w, &h);
    EXPECT_EQ(w, GearWnd::kWidth);
}

TEST_F(GearWndTest, CoveringGreysTheOtherSlotsAndUncoversThem) {
    // An arm item that also covers the wrist greys slot 8; a plain arm item frees it again.
    Wear(7, Bit(7) | Bit(8));
    EXPECT_TRUE(Greyed(8));
    EXPECT_FALSE(Greyed(7));
    Wear(7, Bit(7));
    EXPECT_FALSE(Greyed(8));

    // A two-handed weapon in the right hand greys the left hand and hides its label; clearing it restores both.
    Glyph* label = Glyph::FindChildById(gear_->GetSlotObject(28, false)->background, GearWnd::kLabel);
    ASSERT_NE(label, nullptr);
    Wear(27, Bit(27) | Bit(28));
    EXPECT_TRUE(Greyed(28));
    EXPECT_FALSE((label->flags & GF_SHOWN));
    EXPECT_TRUE(gear_->ClearSlot(27, false));
    EXPECT_FALSE(Greyed(28));
    EXPECT_TRUE((label->flags & GF_SHOWN));
    EXPECT_FALSE(gear_->ClearSlot(27, false));  // nothing left to clear
}

TEST_F(GearWndTest, ComparisonSourcesAndLookups) {
    // A rifle (21, 22, 27, 28) compared with slot 21 empty and the right hand holding a back-holster weapon: the
    // right hand.
    const int32_t rifle = Bit(21) | Bit(22) | Bit(27) | Bit(28);
    EXPECT_EQ(gear_->GetCompareSlot(rifle, 0), nullptr);
    Wear(27, Bit(21) | Bit(27));
    EXPECT_EQ(gear_->GetCompareSlot(rifle, 0), gear_->GetSlotObject(27, false));
    // The second comparison: slot 22 is empty and the left hand is empty.
    EXPECT_EQ(gear_->GetCompareSlot(rifle, 1), nullptr);
    // Armour: the first two slots of the mask that hold items.
    Wear(4, Bit(4), false, 77);
    EXPECT_EQ(gear_->GetCompareSlot(Bit(4) | Bit(5), 0), gear_->GetSlotObject(4, false));
    EXPECT_EQ(gear_->GetCompareSlot(Bit(4) | Bit(5), 1), nullptr);

    ItemRecord ammo(555, 77);
    ammo.equipMask = Bit(29);
    ammo.charges = 30;
    gear_->SetSlotItem(29, ammo, false);
    gear_->GetSlotItem(false, 4)->charges = 5;
    EXPECT_EQ(gear_->SumCharges(77), 35);
    EXPECT_EQ(gear_->FindItemById(555), gear_->GetSlotItem(false, 29));
    EXPECT_EQ(gear_->FindItemById(9), nullptr);
}

TEST_F(GearWndTest, TheSwapEntryOfTheMenu) {
    struct Case {
        const char* name;
        int32_t slot, mask;
        int expected;  // -1 absent, 0 disabled, 1 enabled
    };
    const Case cases[] = {
        {"single-slot chest item", 6, Bit(6), -1},
        {"shoulder of its own slot only", 4, Bit(4), 1},
        {"shoulder covering both", 4, Bit(4) | Bit(5), 0},
        {"two-handed right hand", 27, Bit(27) | Bit(28), 0},
    };
    for (const Case& c : cases) {
        Wear(c.slot, c.mask);
        gear_->ShowItemMenu(c.slot, 20, 20, false);
        Glyph* menu = PopupMenu::Current();
        ASSERT_NE(menu, nullptr) << c.name;
        int found = -1;
        for (int32_t i = 0; i < Menu::GetItemCount(menu); ++i) {
            Glyph* item = Menu::GetItem(menu, i);
            if (Glyph::GetControlId(item) == GearWnd::kCmdSwap)
                found = (item->flags & GF_ENABLED) ? 1 : 0;
        }
        EXPECT_EQ(found, c.expected) << c.name;
        ClosePopupMenu(false);
        gear_->EnableTooltips();
        gear_->ClearSlot(c.slot, false);
    }
}

TEST(GearRequests, BytesPerActionSlotAndState) {
    enum Action { kDoubleClick, kMenu };
    struct Case {
        const char* name;
        std::function<void(GearWndTest&)> setUp;
        Action action;
        int32_t slot;
        int32_t command;
        int times;
        std::vector<std::string> sent;
        std::vector<std::string> lines;
    };
    const std::string dead = "You can't do that while dead. @49", busy = "You can't do that right now. @49";
    const Case cases[] = {
        {"double-click on the right hand holsters once while pending", [](GearWndTest& t) { t.Wear(27, Bit(27)); },
         kDoubleClick, 27, 0, 2, {"2028: 27"}, {}},
        {"rifle wielded from 21 holsters the pistol in hand first",
         [](GearWndTest& t) {
             t.Wear(27, Bit(23) | Bit(27));
             t.Wear(21, Bit(21) | Bit(22) | Bit(27) | Bit(28));
             g->rightBare = false;
         },
         kDoubleClick, 21, 0, 1, {"2028: 27", "2027: 21"}, {}},
        {"unequip of an empty wrist falls back to the covering arm item",
         [](GearWndTest& t) { t.Wear(7, Bit(7) | Bit(8)); }, kMenu, 7, GearWnd::kCmdUnequip, 1,
         {"2024: 7 255 255"}, {}},
        {"double-click unequips armour", [](GearWndTest& t) { t.Wear(6, Bit(6)); }, kDoubleClick, 6, 0, 1,
         {"2024: 6 255 255"}, {}},
        {"dead: unequip refused with its line",
         [](GearWndTest& t) {
             t.Wear(6, Bit(6));
             g->dead = true;
         },
         kDoubleClick, 6, 0, 1, {}, {dead}},
        {"busy stance: unequip still goes", [](GearWndTest& t) {
             t.Wear(6, Bit(6));
             g->stance = 11;
         },
         kDoubleClick, 6, 0, 1, {"2024: 6 255 255"}, {}},
        {"busy stance: wield refused", [](GearWndTest& t) {
             t.Wear(23, Bit(23) | Bit(27));
             g->stance = 11;
         },
         kDoubleClick, 23, 0, 1, {}, {busy}},
        {"empty holster: nothing and no line", [](GearWndTest&) {}, kDoubleClick, 23, 0, 1, {}, {}},
        {"swap writes 16 bits", [](GearWndTest& t) { t.Wear(4, Bit(4)); }, kMenu, 4, GearWnd::kCmdSwap, 1,
         {"2043: 4 0"}, {}},
        {"vault deposit to any vault slot", [](GearWndTest& t) { t.Wear(6, Bit(6)); }, kMenu, 6, GearWnd::kCmdVault, 1,
         {"2073: 6 255"}, {}},
        {"wield from the menu", [](GearWndTest& t) { t.Wear(25, Bit(25) | Bit(27)); }, kMenu, 25, GearWnd::kCmdWield,
         1, {"2027: 25"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<GearWndTest>([&](GearWndTest& t) {
            c.setUp(t);
            t.Forget();
            for (int i = 0; i < c.times; ++i) {
                if (c.action == kDoubleClick)
                    t.gear_->GetSlotObject(c.slot, false)->OnActivate();
                else
                    t.gear_->OnMenuCommand(c.slot, c.command);
            }
            EXPECT_EQ(t.Sent(), c.sent);
            EXPECT_EQ(t.script_.lines, c.lines);
        });
    }
}

TEST_F(GearWndTest, ResultsEndThePendingFlags) {
    Wear(27, Bit(23) | Bit(27));
    gear_->GetSlotObject(27, false)->OnActivate();
    EXPECT_EQ(gear_->holsterPending, 1);
    // A refusal of the holster from the right hand: the wield flag belongs to the hands, the holster flag stays.
    EXPECT_TRUE(gear_->EndPendingMove(23, false));
    EXPECT_EQ(gear_->holsterPending, 0);
    EXPECT_FALSE(gear_->EndPendingMove(32, false));
    // A holster result into 23 ends the holster; a wield result into 27 sets the weapon set from its source.
    gear_->holsterPending = 1;
    EXPECT_TRUE(gear_->OnWeaponMoved(23, 27));
    EXPECT_EQ(gear_->holsterPending, 0);
    gear_->ClearSlot(27, false);
    Wear(23, Bit(23) | Bit(27));
    gear_->wieldPending = 1;
    EXPECT_TRUE(gear_->OnWeaponMoved(27, 23));
    EXPECT_EQ(gear_->wieldPending, 0);
    EXPECT_EQ(GearWeaponSet(), 3);
    EXPECT_FALSE(gear_->OnWeaponMoved(27, 30));
}

TEST_F(GearWndTest, DropRulesBetweenSlots) {
    InventorySlot pack(0, 12, desktop_, 500, 500, 1, -1);
    InventorySlot gearTarget6(1, 6, desktop_, 560, 500, 1, -1);
    InventorySlot gearTarget5(1, 5, desktop_, 620, 500, 1, -1);
    Wear(4, Bit(4));
    gear_->SetWardrobeMask(0x1FFFFF);
    Wear(6, Bit(6), true);

    EXPECT_TRUE(gear_->GetSlotObject(4, false)->OnDropOnto(&gearTarget5));
    EXPECT_EQ(Sent(), (std::vector<std::string>{"2043: 4 0"}));
    Forget();
    EXPECT_FALSE(gear_->GetSlotObject(4, false)->OnDropOnto(&gearTarget6));
    EXPECT_FALSE(gear_->GetSlotObject(4, false)->OnDropOnto(nullptr));
    EXPECT_TRUE(Sent().empty());
    // The wardrobe item goes to the pack slot it was dropped on; anywhere else it stays.
    EXPECT_TRUE(gear_->GetSlotObject(6, true)->OnDropOnto(&pack));
    EXPECT_EQ(Sent(), (std::vector<std::string>{"2069: 6 12 0"}));
    Forget();
    EXPECT_FALSE(gear_->GetSlotObject(6, true)->OnDropOnto(&gearTarget5));
    EXPECT_TRUE(Sent().empty());
    // A holster item dropped on a hand wields it; the hand's weapon dropped on a holster holsters it.
    Wear(23, Bit(23) | Bit(27));
    InventorySlot hand(1, 27, desktop_, 680, 500, 1, -1);
    EXPECT_TRUE(gear_->GetSlotObject(23, false)->OnDropOnto(&hand));
    EXPECT_EQ(Sent(), (std::vector<std::string>{"2027: 23"}));
}

// A pack item released over the window (not on a slot) is worn; the desktop's drop question names the dragged
// icon after its own source word.
TEST_F(GearWndTest, APackItemDroppedOnTheWindowIsWorn) {
    static std::vector<std::string> worn;
    worn.clear();
    GearLinks().wearPackItem = [](int32_t packSlot, int32_t target, bool wardrobe) {
        worn.push_back(std::to_string(packSlot) + " " + std::to_string(target) + " " + std::to_string(wardrobe));
    };
    InventorySlot pack(0, 12, desktop_, 500, 500, 1, -1);
    ItemRecord item(777, 40);
    item.modelId = 3000;
    item.equipMask = Bit(4);
    item.count = 1;
    pack.SetItem(item);
    ASSERT_NE(pack.slot.icon, nullptr);
    GlyphMessage may = MakeMessage(GM_MAY_DROP, GlyphArg(desktop_), GlyphArg(pack.slot.icon),
                                   GlyphArg(pack.background), GlyphArg(gear_->client), 10, 10);
    EXPECT_NE(Glyph::SendMessage(gear_->client, &may), 0);
    EXPECT_EQ(worn, (std::vector<std::string>{"12 " + std::to_string(GearWnd::kAnySlot) + " 0"}));
}

TEST_F(GearWndTest, WeaponSetPollOnASteppedClock) {
    Wear(23, Bit(23) | Bit(27));
    Wear(24, Bit(24) | Bit(28));
    GearWeaponSet() = 3;
    gear_->secondWeaponSet = 4;
    gear_->weaponSetTimer = script_.clock;
    script_.clock += 499;
    gear_->PollWeaponSet();
    EXPECT_TRUE(Sent().empty());
    script_.clock += 1;
    gear_->PollWeaponSet();
    EXPECT_EQ(Sent(), (std::vector<std::string>{"2027: 23"}));
    // The second set is wielded on the next frame: the timer went back 501 ms, and no animation is playing.
    EXPECT_EQ(GearWeaponSet(), 4);
    script_.clock += 16;
    gear_->PollWeaponSet();
    EXPECT_EQ(Sent(), (std::vector<std::string>{"2027: 23", "2027: 24"}));
    EXPECT_EQ(gear_->secondWeaponSet, 0);

    // Set 0 holsters both hands, forced past the pending flag.
    Forget();
    Wear(27, Bit(23) | Bit(27));
    Wear(28, Bit(24) | Bit(28));
    gear_->holsterPending = 1;
    script_.animsIdle = false;
    gear_->QueueWeaponSets(0, 0);
    GearWeaponSet() = 0;
    gear_->weaponSetTimer = script_.clock - 600;
    gear_->PollWeaponSet();
    EXPECT_EQ(Sent(), (std::vector<std::string>{"2028: 27", "2028: 28"}));
    EXPECT_EQ(GearWeaponSet(), -1);
}

TEST_F(GearWndTest, SheathingRemembersTheSetsAndDrawsThemAfterCombat) {
    Wear(27, Bit(23) | Bit(27));
    Wear(28, Bit(26) | Bit(28));
    // Riding nothing: the ridden actor's flags are not read; the player may toggle combat, the hands stay.
    gear_->SheatheForCombat(true);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(gear_->restoreRightSet, 3);
    EXPECT_EQ(gear_->restoreLeftSet, 6);
    // Without the check both hands go to their holsters.
    gear_->SheatheForCombat(false);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"2028: 27", "2028: 28"}));
    // Drawing after combat queues both sets; the poll wields the right one at once.
    Forget();
    gear_->ClearSlot(27, false);
    gear_->ClearSlot(28, false);
    Wear(23, Bit(23) | Bit(27));
    Wear(26, Bit(26) | Bit(28));
    gear_->wieldPending = gear_->holsterPending = 0;
    gear_->DrawAfterCombat();
    EXPECT_EQ(gear_->restoreRightSet, 0);
    gear_->PollWeaponSet();
    EXPECT_EQ(Sent(), (std::vector<std::string>{"2027: 23"}));
}

TEST_F(GearWndTest, InfoRowsResistsGradesAndRank) {
    // Before any resist message the primary rows read +0 (0%).
    for (int32_t r : {1, 2, 3, 9})
        EXPECT_EQ(Row(r), std::string(ResistName(r)) + " +0 (0%)");
    EXPECT_EQ(Row(7), "<none>");   // the tertiary list never shows Chemical
    EXPECT_EQ(Row(12), "<none>");  // Laser is not listed
    EXPECT_EQ(Row(GearWnd::kTagLevel), "Level 12");
    EXPECT_EQ(Row(GearWnd::kTagRank), "Clone");

    struct Case {
        int32_t value, resist, tenths;
        const char* text;
    };
    const Case cases[] = {
        {10, 1, 125, "Slashing +10 (13%)"},
        {-1, 1, 124, "Slashing +10 (12%)"},
        {-5, 4, 30, "Fire -5 (3%)"},
        {7, 4, -1, "Fire +7 (3%)"},
        {-1, 4, 80, "Fire +7 (8%)"},  // -1 beside a percentage: the value stays
        {-1, 4, -1, "Fire -1 (8%)"},  // a value update of its own
    };
    for (const Case& c : cases) {
        gear_->SetResist(c.value, c.resist, c.tenths);
        EXPECT_EQ(Row(c.resist), c.text);
    }

    script_.grade = 1500;
    gear_->UpdateCharacterInfo(0, false, 4, 0);
    EXPECT_EQ(Row(GearWnd::kTagGrade), "Grade: Scavenger");
    script_.grade = 2500;
    gear_->UpdateCharacterInfo(0, false, 4, 0);
    EXPECT_EQ(Row(GearWnd::kTagGrade), "Grade: Scavenger");
    gear_->UpdateCharacterInfo(0, false, 1, 13);
    EXPECT_EQ(Row(GearWnd::kTagLevel), "Level 13");

    gear_->SetInfoText(GearWnd::kMeleeDefence, "Melee Defense: 40");
    EXPECT_STREQ(String::GetText(Glyph::FindChildById(gear_->infoView, GearWnd::kMeleeDefence)), "Melee Defense: 40");
}

// Value rows are drawn in the application's stat colour, white without a colour table.
TEST_F(GearWndTest, ValueRowsTakeTheStatColour) {
    struct Case {
        const char* name;
        uint32_t (*colour)(UiColour);
        int32_t r, g, b, a;
    } cases[] = {
        {"the table's stat entry", [](UiColour which) { return which == UiColour::kStatValue ? 0x80C0A020u : 0u; },
         0x20, 0xA0, 0xC0, 0x80},
        {"no table", nullptr, 255, 255, 255, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiShell().colour = c.colour;
        gear_->UpdateCharacterInfo(0, true, -1, 0);  // the rows made again
        UiShell().colour = nullptr;
        for (int32_t tag : {int32_t(GearWnd::kTagLevel), int32_t(GearWnd::kTagRank), int32_t(1)}) {
            int32_t r = -1, g = -1, b = -1, a = -1;
            String::GetCharColor(gear_->FindInfoRow(tag), 0, &r, &g, &b, &a);
            EXPECT_EQ((std::vector<int32_t>{r, g, b, a}), (std::vector<int32_t>{c.r, c.g, c.b, c.a})) << tag;
        }
    }
}

TEST(GearInfoTexts, GradesFillsAndPercents) {
    EXPECT_STREQ(GradeName(1000), "Scavenger");
    EXPECT_STREQ(GradeName(4000), "Commander");
    EXPECT_EQ(GradeName(2500), nullptr);
    EXPECT_EQ(ResistPercent(125), 13);
    EXPECT_EQ(ResistPercent(124), 12);
    EXPECT_EQ(DeathTollFill(190, 19, 12), 120);
    EXPECT_EQ(DeathTollFill(100, 0, 3), 300);
    EXPECT_EQ(DeathTollFill(100, 10, -3), 0);
    EXPECT_EQ(DeathTollFill(2000000000, 1, 2), INT32_MAX);
    char text[64];
    FormatResistRow(4, INT32_MIN, 1, text, sizeof text);
    EXPECT_STREQ(text, "Fire -2147483648 (1%)");
}

TEST_F(GearWndTest, DeathTollBarAndTooltip) {
    UIMgr ui;
    SetTheUIMgr(&ui);
    ui.attributeDefinitions = V3D_KeyListCreate();
    auto* entry = new AttributeEntry;
    entry->id = 207;
    ASSERT_TRUE(AttributeDesc::ParseRanges("Novice=(0,9), Adept=(10,19), Master=(20,29)", &entry->desc));
    ASSERT_TRUE(V3D_KeyListAddTail(ui.attributeDefinitions, 207, 0, entry));

    Glyph* bar = gear_->FindInfoRow(GearWnd::kTagDeathTollBar);
    ASSERT_NE(bar, nullptr);
    Glyph::Resize(bar, 190, 8);
    gear_->UpdateCharacterInfo(0, false, 3, 12);
    EXPECT_EQ(Row(GearWnd::kTagDeathTollName), "Adept");
    Glyph* fill = Glyph::FindChildById(bar, 2);
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(Glyph::GetWidth(fill), 190 * 12 / 19);
    EXPECT_TRUE((bar->flags & GF_SHOWN));
    ASSERT_NE(Glyph::GetTooltip(fill), nullptr);
    EXPECT_EQ(Glyph::GetTooltip(Glyph::FindChildById(bar, 1)), Glyph::GetTooltip(fill));
    // At the last range's low bound the bar goes.
    gear_->UpdateCharacterInfo(0, false, 3, 20);
    EXPECT_FALSE((bar->flags & GF_SHOWN));
    EXPECT_EQ(Row(GearWnd::kTagDeathTollName), "Master");
    gear_.reset();
    SetTheUIMgr(nullptr);
}

}  // namespace

namespace {

TEST_F(GearWndTest, ARightClickOnAWornItemOpensItsMenu) {
    Wear(27, Bit(23) | Bit(27));
    gear_->Show(true, false);
    gear_->SelectTab(1);
    Frame();
    const Glyph* icon = gear_->GetSlotObject(27, false)->slot.icon;
    const int32_t x = icon->absX + icon->width / 2, y = icon->absY + icon->height / 2;
    Post(GM_POINTER_MOVE, x, y, 0, 0);
    Post(GM_BUTTON_DOWN, x, y, 0, 0);
    Post(GM_BUTTON_UP, x, y, 0, 0);
    Frame();
    ASSERT_NE(PopupMenu::Current(), nullptr);
    EXPECT_EQ(PopupMenu::CurrentKind(), GearWnd::kMenuKind);
    EXPECT_EQ(PopupMenu::CurrentTarget(), 27);
    ClosePopupMenu(false);
}

}  // namespace
