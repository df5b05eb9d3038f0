// The pack window and its tabs: the item menu's rows by item and state, the weight line and capacity, the slot
// count, the category filters, "Filter to Top" placement, the PACKTAB lines and the saved tab list, the requests'
// bytes and the dead refusal, the attune question.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "gui/glyph.h"
#include "gui/widgets/button.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/string.h"
#include "gui/windows/tooltips.h"
#include "net/messages/tests/recording_buffer.h"
#include "ui/items/item_slot_list.h"
#include "ui/items/pack_links.h"
#include "ui/items/pack_tab_dialog.h"
#include "ui/items/pack_tabs.h"
#include "ui/items/pack_wnd.h"
#include "ui/items/tests/items_fixture.h"
#include "ui/window_layout.h"

namespace {

// Collects what the window sends out during one test: chat lines, sounds and message bytes, plus
// the player that Die() makes. The service lambdas capture nothing, so they reach it through
// g_packRec.
struct PackRecorded {
    std::vector<std::string> chat;
    std::vector<std::string> sounds;
    msgtest::RecordingBuffer out;
    std::unique_ptr<Actor> player;
};
// Points at the running fixture's record from SetUp to TearDown. The lambdas dereference it
// without a null check, so none of them may run outside that span.
PackRecorded* g_packRec = nullptr;

// The two ids do different jobs in these tests: itemId names one particular item, as FindSlot
// looks it up, while baseId is shared by items of one sort, as CountItems counts them. The
// condition of 50 leaves a worn item's Repair row enabled, so a test that wants it greyed must set
// 100.
ItemRecord Item(int32_t itemId, int32_t baseId, int32_t equipMask = 0, uint32_t properties = 0, int32_t ammoType = 0,
                uint16_t count = 1) {
    ItemRecord r(itemId, baseId);
    r.equipMask = equipMask;
    r.properties = properties;
    r.ammoType = ammoType;
    r.count = count;
    r.condition = 50;
    std::snprintf(r.name, sizeof r.name, "Item %d", baseId);
    return r;
}

// Gives each test a fresh desktop, reset links and recording services. The window itself is not
// built in SetUp, because tests first choose the tabs, the width or "Filter to Top"; they call
// Make() when those are ready.
class PackTest : public itest::ItemsTest {
protected:
    void SetUp() override {
        ItemsTest::SetUp();
        g_packRec = &rec_;
        desktop_ = MakeDesktop();
        ResetPackLinks();
        PackFilterToTop() = 0;
        ItemSlotServices& s = ItemSlotServicesTable();
        // Starts from an empty table so that nothing set by an earlier test stays in force; the
        // services not assigned below keep their default values.
        s = ItemSlotServices{};
        s.connection = []() -> PacketBuffer* { return &g_packRec->out; };
        s.postChat = [](const char* text) { g_packRec->chat.push_back(text); };
        s.playSound = [](const char* name) { g_packRec->sounds.push_back(name); };
        s.dataVersion = [] { return 30; };
    }
    void TearDown() override {
        // The window goes first, while the services, the links and g_packRec that its teardown may
        // use are still in place.
        pack_.reset();
        // The filter button's tooltip is listed with the window tooltips; it goes with this desktop.
        FreeAllTooltips();
        ItemSlotServicesTable() = ItemSlotServices{};
        ResetPackLinks();
        PackFilterToTop() = 0;
        PlayerLink().instance = nullptr;
        // Cleared only after the service table and the player link, since their lambdas read
        // through this pointer.
        g_packRec = nullptr;
        ItemsTest::TearDown();
    }

    // A null tab list asks for the default tabs. The default width of 387 is above the 330 limit,
    // so the weight line takes its long form. On a second call the new window is constructed
    // before the old one is destroyed, and Create runs after both.
    void Make(const std::vector<PackTabSetting>* tabs = nullptr, int32_t selected = 0, int32_t width = 387) {
        pack_ = std::make_unique<PackWnd>();
        WindowPlacement p;
        p.x = 10;
        p.y = 10;
        p.width = width;
        p.height = 288;
        // A failed ASSERT leaves only this helper, not the test that called it, so the test would
        // go on with a window that was not created.
        ASSERT_TRUE(pack_->Create(desktop_, "Pack", &p, tabs, selected));
    }
    // The pack slot indices of a tab's grid, in grid order, up to n of them.
    std::vector<int32_t> Grid(int32_t tab, size_t n = 4) const {
        std::vector<int32_t> out;
        const ItemSlotList* grid = pack_->Tab(tab)->grid;
        for (int32_t i = 0; i < grid->Count() && out.size() < n; ++i)
            out.push_back(grid->At(i)->slot.index);
        return out;
    }
    // Turns each recorded message into its id and its bytes in decimal, in sending order, so one
    // string comparison checks id, length and content: "2023: 3 0 255 0 0" is message 2023 with
    // five bytes.
    std::vector<std::string> Sent() const {
        std::vector<std::string> out;
        for (const auto& [id, bytes] : rec_.out.Messages()) {
            std::string text = std::to_string(id) + ":";
            for (uint8_t b : bytes)
                text += " " + std::to_string(b);
            out.push_back(text);
        }
        return out;
    }
    std::string WeightText() const { return String::GetText(pack_->weightLabel); }
    // Makes a player whose animation flags carry the 0x100 bit and links it as the current one.
    // Requests sent after this call are refused, so a test sends its accepted ones first.
    void Die() {
        rec_.player = std::make_unique<Actor>(UID{7, 1}, 1);
        rec_.player->animationFlags |= 0x100;
        PlayerLink().instance = [] { return g_packRec->player.get(); };
    }

    PackRecorded rec_;
    Glyph* desktop_ = nullptr;
    std::unique_ptr<PackWnd> pack_;
};

// ---- The item menu ------------------------------------------------------------------------------------------------

// The menu as "text" entries: "-" a separator, "!" disabled, "*" bold.
std::string MenuText(const ItemRecord& r, const PackMenuState& s) {
    // Joins the rows with "|" in menu order, so a comparison covers order, text, state and command
    // id together. An empty result means that there is no menu at all.
    std::string out;
    for (const PackMenuEntry& e : BuildPackMenu(r, s)) {
        if (!out.empty())
            out += "|";
        // A separator is an entry with a null text, so this must be tested before the text is
        // copied into a string.
        if (!e.text) {
            out += "-";
            continue;
        }
        std::string text = e.text;
        // Drops one character at each end, so " Use " becomes "Use". It relies on each text having
        // its padding; an unpadded one would lose real letters.
        text = text.substr(1, text.size() - 2);  // the menu's padding blanks
        // The disabled mark comes before the bold one, so a greyed default action reads
        // "!*Use:1012".
        out += (e.disabled ? "!" : "") + std::string(e.bold ? "*" : "") + text + ":" + std::to_string(e.command);
    }
    return out;
}

// Compares whole menus, so a row that appears, vanishes, moves or changes state in the wrong case
// fails. Cases with a default state show the rows that need no other window; those with the open
// state add drop, sale, vault, pet, mount and trade.
TEST(PackMenuTest, EntriesFollowTheItemAndTheOpenWindows) {
    struct Case {
        const char* name;
        ItemRecord record;
        PackMenuState state;
        const char* menu;
    };
    // Takes the record by value and returns the changed copy, so plain and coat can be shared
    // between the cases.
    auto with = [](ItemRecord r, auto change) {
        change(r);
        return r;
    };
    PackMenuState open;
    open.groundDrops = true;
    open.merchantShown = true;
    open.vaultShown = true;
    open.petSlots = 4;
    // No mount slots while the mount row is still expected: it shows that the row is greyed, not
    // left out, when there is nowhere to put the item.
    open.mountSlots = 0;
    open.tradeShown = true;
    // The lowest data version at which the fatigue row is offered; the two last cases check 25
    // against 26.
    open.dataVersion = 26;
    PackMenuState badMerchant = open;
    badMerchant.merchantMode = 3;
    const ItemRecord plain = Item(1, 10);
    const ItemRecord coat = Item(2, 20, 1 << 6);
    const Case cases[] = {
        {"a plain single item: no split, the fixed entries", plain, {}, "Destroy:1019|-|Precious:1018|Examine:1000"},
        {"an empty slot has no menu", ItemRecord(), open, ""},
        {"a stack offers a split", Item(1, 10, 0, 0, 0, 5), {}, "Destroy:1019|-|Split:1017|Precious:1018|Examine:1000"},
        {"a precious item in every open window",
         with(Item(1, 10, 0, 0, 0, 2),
              [](ItemRecord& r) {
                  // Being precious turns the mark's row into "Not Precious" and greys Destroy,
                  // Sell and Trade, while Drop and the moves to vault and pet stay enabled. This
                  // is also the one case that sets state bit 0x8, and the one that expects a
                  // Salvage row.
                  r.stateFlags = kStatePrecious | 0x8;
                  r.fatigue = 5;
              }),
         open,
         "!Destroy:1019|-|Split:1017|Not Precious:1018|Drop:1016|!Sell:1014|To Vault:1023|To Pet:1025|!To Mount:1024|"
         "!Trade:1028|!Salvage:1022|!Restore Fatigue:1067|Examine:1000"},
        {"no trade, no ground drop, no sale, no destroy", Item(1, 10, 0, 0x1 | 0x2 | 0x8 | 0x20000), open,
         "!Destroy:1019|-|Precious:1018|!Drop:1016|!Sell:1014|To Vault:1023|To Pet:1025|!To Mount:1024|!Trade:1028|"
         "Examine:1000"},
        {"a merchant mode other than 0 and 17 refuses the sale", plain, badMerchant,
         "Destroy:1019|-|Precious:1018|Drop:1016|!Sell:1014|To Vault:1023|To Pet:1025|!To Mount:1024|Trade:1028|"
         "Examine:1000"},
        {"a worn item: repair (full condition greys it), equip in bold",
         with(coat, [](ItemRecord& r) { r.condition = 100; }),
         {},
         "Destroy:1019|-|Precious:1018|!Repair:1021|*Equip:1001|Examine:1000"},
        {"an augmentable worn item with no points spent",
         Item(2, 20, 1 << 6, 0x10000000),
         {},
         "Destroy:1019|-|Precious:1018|Augment:1075|!Clear Augments:1076|Repair:1021|*Equip:1001|Examine:1000"},
        {"a usable item is bold when it is not worn",
         Item(1, 10, 0, 0x4000),
         {},
         "Destroy:1019|-|Precious:1018|*Use:1012|Examine:1000"},
        {"food and drink", Item(1, 10, 0, 0x4000 | 0x10), {}, "Destroy:1019|-|Precious:1018|*Eat:1011|Examine:1000"},
        {"drink", Item(1, 10, 0, 0x4000 | 0x20), {}, "Destroy:1019|-|Precious:1018|*Drink:1010|Examine:1000"},
        {"a worn usable item: use not bold",
         Item(2, 20, 1 << 6, 0x4000),
         {},
         "Destroy:1019|-|Precious:1018|Repair:1021|Use:1012|*Equip:1001|Examine:1000"},
        {"fatigue restore needs data version 26 and a hidden window", with(plain, [](ItemRecord& r) { r.fatigue = 3; }),
         [] {
             PackMenuState s;
             // One below the limit: the item has fatigue, yet the row is left out altogether, not
             // greyed.
             s.dataVersion = 25;
             return s;
         }(),
         "Destroy:1019|-|Precious:1018|Examine:1000"},
        {"fatigue restore offered", with(plain, [](ItemRecord& r) { r.fatigue = 3; }),
         [] {
             PackMenuState s;
             s.dataVersion = 26;
             return s;
         }(),
         "Destroy:1019|-|Precious:1018|Restore Fatigue:1067|Examine:1000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MenuText(c.record, c.state), c.menu) << c.name;
    // A use whose action is held by its channel bits is greyed.
    ItemRecord held = Item(1, 10, 0, 0x4000);
    // The action is held by its last argument, the channel bits. The row stays bold, because
    // holding an action greys it without changing which row is the default.
    held.SetAction(5, 0, 0, "Use", 0x2);
    EXPECT_EQ(MenuText(held, {}), "Destroy:1019|-|Precious:1018|!*Use:1012|Examine:1000");
}

// ---- Weight, capacity, slot count ---------------------------------------------------------------------------------

TEST(PackWeightTest, CapacityAndTheTwoFormsOfTheLine) {
    // Capacity is 40 Kg plus half a kilogram for each point: 10 points give 40 + 5 = 45, and 11
    // give 45.5, so the half must not be rounded away.
    EXPECT_FLOAT_EQ(PackCapacityOf(0), 40.0f);
    EXPECT_FLOAT_EQ(PackCapacityOf(10), 45.0f);
    EXPECT_FLOAT_EQ(PackCapacityOf(11), 45.5f);
    // The weight is passed in grams and shown in kilograms with one decimal, 12500 as 12.5. Below
    // a width of 330 the slot count is dropped; 329 and 330 pin both sides of that limit.
    EXPECT_EQ(FormatPackWeight(329, 3, 64, 12500, 45.0f), "12.5 / 45.0 Kg");
    EXPECT_EQ(FormatPackWeight(330, 3, 64, 12500, 45.0f), "3 / 64   12.5 / 45.0 Kg");
}

TEST_F(PackTest, WeightLineCountsUnitsAndShowsCapacityOnceSet) {
    // Runs the same contents on both sides of the width limit, so the live label is checked in
    // both of its forms.
    for (int32_t width : {329, 330}) {
        Make(nullptr, 0, width);
        ItemRecord stack = Item(1, 10, 0, 0, 0, 5);
        // The sum is 5 x 2400 = 12000 grams for the stack plus 500 for the item with count 0,
        // which makes 12500 grams, or 12.5 Kg.
        stack.extraValue = 2400;  // grams a unit
        ItemRecord none = Item(2, 11, 0, 0, 0, 0);
        none.extraValue = 500;  // a count of 0 weighs one unit
        pack_->SetSlotItem(3, stack, false);
        pack_->SetSlotItem(40, none, false);
        // The "2" counts occupied slots, not units, although the stack alone holds five. Capacity
        // reads 0.0 until UpdateWeight has been given a value.
        EXPECT_EQ(WeightText(), width < 330 ? "12.5 / 0.0 Kg" : "2 / 64   12.5 / 0.0 Kg");
        pack_->UpdateWeight(11);
        EXPECT_EQ(WeightText(), width < 330 ? "12.5 / 45.5 Kg" : "2 / 64   12.5 / 45.5 Kg");
        // The label sits at the bottom right.
        int32_t w = 0, h = 0;
        GameWindow::GetClientSize(pack_.get(), &w, &h);
        EXPECT_EQ(pack_->weightLabel->x + pack_->weightLabel->width, w);
        EXPECT_EQ(pack_->weightLabel->y, h - 16);
    }
}

// Slots are compared by pointer, because an equal count must keep the very same slot objects, and
// shrinking must keep those below the new count. Code that holds a slot pointer depends on this.
TEST_F(PackTest, SlotCountIsANoOpWhenEqualAndShrinksFromTheEnd) {
    Make();
    PackSlot* first = pack_->Slot(0);
    PackSlot* last = pack_->Slot(63);
    // Placed in one of the slots about to go, so that the search for item 9 further down must come
    // back with -1.
    pack_->SetSlotItem(62, Item(9, 90), false);
    pack_->SetSlotCount(64);
    EXPECT_EQ(pack_->Slot(0), first);
    EXPECT_EQ(pack_->Slot(63), last);
    std::vector<InventorySlot*> released;
    // The hook captures nothing, but it may name a static local; this pointer is how it reaches
    // the test's own vector.
    static std::vector<InventorySlot*>* g_released = nullptr;
    g_released = &released;
    PackLinks().fatigueReleaseSlot = [](InventorySlot* s) { g_released->push_back(s); };
    // Going from 64 to 60 removes slots 60 to 63, and the release hook must run for each of the
    // four so that no link keeps a pointer to a slot that is gone.
    pack_->SetSlotCount(60);
    EXPECT_EQ(pack_->SlotCount(), 60);
    EXPECT_EQ(pack_->Slot(0), first);
    EXPECT_EQ(pack_->Slot(60), nullptr);
    EXPECT_EQ(released.size(), 4u);
    EXPECT_EQ(pack_->FindSlot(9), -1);
    // No grid keeps a slot that is gone.
    for (int32_t t = 0; t < PackWnd::kTabCount; ++t)
        for (InventorySlot* s : pack_->Tab(t)->grid->slots)
            EXPECT_LT(s->slot.index, 60);
    EXPECT_FALSE(pack_->SetSlotItem(60, Item(1, 10), false));
    // Growing again appends slots numbered on from the end, 60 and 61. Being empty, they join the
    // current tab's grid, which therefore holds all 62.
    pack_->SetSlotCount(62);
    ASSERT_NE(pack_->Slot(61), nullptr);
    EXPECT_EQ(pack_->Slot(61)->slot.index, 61);
    EXPECT_EQ(pack_->Tab(0)->grid->Count(), 62);
    g_released = nullptr;
}

// Three items set the queries apart: two of base id 10 with grades 3 and 7, and one of base id 11
// that matches 10 only through its category.
TEST_F(PackTest, QueriesCountStacksAndGrades) {
    Make();
    ItemRecord a = Item(1, 10, 0, 0, 0, 4);
    a.grade = 3;
    ItemRecord b = Item(2, 10, 0, 0, 0, 0);
    b.grade = 7;
    ItemRecord c = Item(3, 11);
    c.category = 10;
    pack_->SetSlotItem(0, a, false);
    pack_->SetSlotItem(5, b, false);
    pack_->SetSlotItem(9, c, false);
    // Four from the stack, one for the item whose count is 0, and one for the item that matches by
    // category.
    EXPECT_EQ(pack_->CountItems(10, 0), 4 + 1 + 1);
    // The second argument is a lowest grade: of the matching items only the one with grade 7
    // reaches 5. The limit is inclusive, as HasItem shows just below with 7 and 8.
    EXPECT_EQ(pack_->CountItems(10, 5), 1);
    EXPECT_TRUE(pack_->HasItem(10, 7));
    EXPECT_FALSE(pack_->HasItem(10, 8));
    EXPECT_EQ(pack_->BestGrade(10), 7);
    // No matching item gives -1, which keeps "none" apart from an item of grade 0.
    EXPECT_EQ(pack_->BestGrade(99), -1);
    EXPECT_EQ(pack_->MaxGradeOf(10), 7);
    EXPECT_EQ(pack_->MaxGradeOf(11), 0);
    EXPECT_EQ(pack_->FindSlot(2), 5);
}

// A split in progress has already taken its units off the record's count, so swapping without
// giving them back would lose them.
TEST_F(PackTest, SwapGivesAPendingSplitBackFirst) {
    Make();
    pack_->SetSlotItem(0, Item(1, 10, 0, 0, 0, 10), false);
    pack_->SetSlotItem(1, Item(2, 11), false);
    // The state halfway through a split of 10: 7 left in the record and 3 pending. After the swap
    // the item must be in slot 1 with 7 + 3 = 10.
    pack_->Slot(0)->slot.record.count = 7;
    pack_->Slot(0)->slot.splitAmount = 3;
    pack_->Slot(0)->slot.splitPending = 1;
    pack_->SwapSlots(0, 1);
    EXPECT_EQ(pack_->Slot(0)->slot.record.itemId, 2);
    EXPECT_EQ(pack_->Slot(1)->slot.record.itemId, 1);
    EXPECT_EQ(pack_->Slot(1)->slot.record.count, 10);
    pack_->SwapSlots(0, 64);  // out of range: nothing
    EXPECT_EQ(pack_->Slot(0)->slot.record.itemId, 2);
}

// ---- Tabs ---------------------------------------------------------------------------------------------------------

TEST(PackFilterTest, EachItemFallsIntoTheFirstCategoryThatClaimsIt) {
    // The cases pin the order of precedence. The mission property shuts out the other categories;
    // weapon and armor come next and may both match; then ammunition comes before usable,
    // tradeskill before usable, and "other" takes what is left.
    struct Case {
        const char* name;
        ItemRecord record;
        uint32_t matched;  // the single-category filters that match
    };
    const Case cases[] = {
        {"a sword is a weapon", Item(1, 1, 1 << 27), 0x01},
        {"a coat is armor", Item(1, 1, 1 << 6), 0x02},
        {"both weapon and armor", Item(1, 1, (1 << 27) | (1 << 6)), 0x03},
        {"a mission sword is only a mission item", Item(1, 1, 1 << 27, 0x40000), 0x20},
        {"ammunition", Item(1, 1, 0, 0, 5), 0x04},
        {"a weapon with an ammunition type stays a weapon", Item(1, 1, 1 << 21, 0, 5), 0x01},
        {"a usable tradeskill component is tradeskill", Item(1, 1, 0, 0x4000 | 0x2000000), 0x10},
        {"usable", Item(1, 1, 0, 0x4000), 0x08},
        {"usable ammunition is ammunition", Item(1, 1, 0, 0x4000, 5), 0x04},
        {"tradeskill armor is armor", Item(1, 1, 1 << 6, 0x2000000), 0x02},
        {"nothing else: other", Item(1, 1), 0x40},
        {"an empty record matches nothing", ItemRecord(), 0x00},
    };
    for (const Case& c : cases) {
        uint32_t matched = 0;
        // Tries each category on its own and gathers the hits as bits, so a second, unwanted match
        // shows up as clearly as a missing one.
        for (int bit = 0; bit < kPackCategoryCount; ++bit)
            if (PackFilterMatches(1u << bit, c.record))
                matched |= 1u << bit;
        EXPECT_EQ(matched, c.matched) << c.name;
    }
}

// Tabs are padded to seven pages so that the page count stays fixed; an unused page has an empty
// name and no filters. Empty slots belong to whichever tab is current, so a new pack shows all 64
// in the first.
TEST_F(PackTest, SixDefaultTabsPaddedToSevenWithEmptySlotsInTheCurrent) {
    Make();
    const char* names[] = {"Gear", "Ammo", "Usable", "Tradeskill", "Mission", "Other", ""};
    const uint32_t filters[] = {0x03, 0x04, 0x08, 0x10, 0x20, 0x40, 0};
    ASSERT_EQ(pack_->tabs.PageCount(), 7);
    for (int32_t i = 0; i < 7; ++i) {
        EXPECT_STREQ(pack_->Tab(i)->name, names[i]);
        EXPECT_EQ(pack_->Tab(i)->filters, filters[i]);
        EXPECT_EQ(pack_->Tab(i)->IsUsed(), i < 6);
    }
    EXPECT_EQ(pack_->CurrentTab(), 0);
    EXPECT_EQ(pack_->Tab(0)->grid->Count(), 64);
    // Without "Filter to Top" the current tab shows its items and the empty slots in pack order.
    pack_->Show(true, false);
    pack_->SetSlotItem(2, Item(1, 10, 1 << 27), false);
    pack_->SetSlotItem(1, Item(2, 11), false);  // other
    // Slot 1 is missing because its item belongs to "Other", and slot 2 keeps its place between
    // the empty slots instead of moving to the front.
    EXPECT_EQ(Grid(0), (std::vector<int32_t>{0, 2, 3, 4}));
    TabGroup::Select(&pack_->tabs, 5);
    // The empty slots have followed the selection and are merged back in pack order around slot 1;
    // slot 2 stays behind with Gear.
    EXPECT_EQ(Grid(5), (std::vector<int32_t>{0, 1, 3, 4}));
}

TEST_F(PackTest, FilterToTopKeepsItemsAboveTheEmptySlots) {
    // Set before the window is built, so the grids are placed by this rule from the start.
    PackFilterToTop() = 1;
    Make();
    pack_->Show(true, false);
    pack_->SetSlotItem(10, Item(1, 10, 1 << 27), false);
    EXPECT_EQ(Grid(0), (std::vector<int32_t>{10, 0, 1, 2}));
    pack_->SetSlotItem(60, Item(2, 20, 1 << 6), false);
    // The new item goes below the items already there and above the first empty slot, so slot 60
    // comes before slot 0.
    EXPECT_EQ(Grid(0), (std::vector<int32_t>{10, 60, 0, 1}));
    // An item of another tab leaves the current grid and joins its own.
    pack_->SetSlotItem(5, Item(3, 30), false);
    EXPECT_EQ(std::find(pack_->Tab(0)->grid->slots.begin(), pack_->Tab(0)->grid->slots.end(), pack_->Slot(5)),
              pack_->Tab(0)->grid->slots.end());
    EXPECT_EQ(Grid(5, 1), (std::vector<int32_t>{5}));
    // An emptied slot moves down to the empty region.
    pack_->ClearSlot(10, false);
    // The emptied slot goes to the head of the empty region and is not sorted into it by index: 10
    // stands before 0.
    EXPECT_EQ(Grid(0), (std::vector<int32_t>{60, 10, 0, 1}));
    // Switching tabs takes the empty slots along.
    const int32_t empties = pack_->Tab(0)->grid->Count() - 1;
    TabGroup::Select(&pack_->tabs, 5);
    // They come off the end of the old grid one by one, the last first.
    EXPECT_EQ(Grid(5, 2), (std::vector<int32_t>{5, 63}));
    EXPECT_EQ(pack_->Tab(5)->grid->Count(), 1 + empties);
    EXPECT_EQ(pack_->Tab(0)->grid->Count(), 1);
}

TEST_F(PackTest, PackTabLinesRoundTripThroughTheLayoutReader) {
    WindowLayout layout;
    LayoutReadTargets targets;
    targets.screenWidth = 800;
    targets.screenHeight = 600;
    // The defaults must be filled in before parsing, because the text names only some of the
    // layout's fields.
    SetLayoutReadDefaults(&layout, 800);
    ParseWindowLayout(
        "PACK=,fx100,fy100,wd387,ht288,pt4294967295,ft1\r\nPACKTAB=,tf65 My Stuff\r\nPACKTAB=,tf2 Armor\r\n", &layout,
        targets);
    ASSERT_EQ(layout.packTabs.size(), 2u);
    EXPECT_STREQ(layout.packTabs[0].name, "My Stuff");
    // A filter is saved as the decimal sum of its category bits: 65 is 64 + 1, so this tab shows
    // "Other" and weapons.
    EXPECT_EQ(layout.packTabs[0].filter, 0x41u);
    EXPECT_EQ(layout.ft, 1);
    Make(&layout.packTabs, layout.ptPack);
    // pt 4294967295 read into a byte is beyond the saved tabs: the first tab.
    EXPECT_EQ(pack_->CurrentTab(), 0);
    std::string lines;
    pack_->WriteTabLines(&lines);
    // The text must match what was read, byte for byte. Only used tabs are written; the empty
    // pages that pad the window to seven leave no line.
    EXPECT_EQ(lines, "PACKTAB=,tf65 My Stuff\r\nPACKTAB=,tf2 Armor\r\n");
    EXPECT_FALSE(pack_->Tab(2)->IsUsed());
}

// Checks the upper limits: an eighth record is dropped without failing Create, and a long name is
// cut, not refused.
TEST_F(PackTest, EightSavedRecordsGiveSevenTabsAndTheSelectedOneHoldsTheEmptySlots) {
    std::vector<PackTabSetting> saved(8);
    for (size_t i = 0; i < saved.size(); ++i) {
        std::snprintf(saved[i].name, sizeof saved[i].name, "A rather long tab name %zu", i);
        // Gives each of the first seven records a category of its own; the eighth wraps round to
        // the first bit.
        saved[i].filter = 1u << (i % 7);
    }
    Make(&saved, 2);
    ASSERT_EQ(pack_->tabs.PageCount(), 7);
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_TRUE(pack_->Tab(i)->IsUsed());
    EXPECT_STREQ(pack_->Tab(0)->name, "A rather long t");  // 15 characters
    EXPECT_EQ(pack_->CurrentTab(), 2);
    // The pack is empty, so its 64 slots are all empty ones and must sit in the selected tab, not
    // in the first.
    EXPECT_EQ(pack_->Tab(2)->grid->Count(), 64);
}

// ---- Requests -----------------------------------------------------------------------------------------------------

TEST_F(PackTest, RequestsCarryTheirBytesAndAreRefusedWhileDead) {
    Make();
    pack_->SetSlotItem(3, Item(1, 10, 1 << 27), false);
    pack_->SetSlotItem(44, Item(2, 11), false);
    // Gives pet and mount different numbers, so the third byte of message 2194 shows which of the
    // two was asked for: both requests share that id.
    PackLinks().activeCompanionIndex = [](bool pet) { return pet ? 2 : 1; };
    EXPECT_TRUE(pack_->SendWearItem(3, 0, 255, false, false));
    // The last argument changes the message id from 2023 to 2068; the layout of the bytes stays
    // the same.
    EXPECT_TRUE(pack_->SendWearItem(3, 0, 27, false, true));
    EXPECT_TRUE(pack_->SendDepositItem(3));
    EXPECT_TRUE(pack_->SendToMount(44));
    EXPECT_TRUE(pack_->SendToPet(3));
    EXPECT_FALSE(pack_->SendWearItem(5, 0, 255, false, false)) << "an empty slot";
    EXPECT_FALSE(pack_->SendDepositItem(64)) << "out of range";
    // Exactly five messages: the two refused calls above must not have sent anything.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"2023: 3 0 255 0 0", "2068: 3 0 27 0 0", "2072: 3 0 255 0 0",
                                                "2194: 44 0 1 255 255 0 0", "2194: 3 0 2 255 255 0 0"}));
    Die();
    // Clears the messages already checked, so the empty list below speaks only for the requests
    // made while dead.
    rec_.out.Reset();
    EXPECT_FALSE(pack_->SendWearItem(3, 0, 255, false, false));
    EXPECT_FALSE(pack_->SendDepositItem(3));
    EXPECT_FALSE(pack_->SendToMount(3));
    EXPECT_TRUE(Sent().empty());
    // One line for each of the three refused requests: the player is told every time.
    EXPECT_EQ(rec_.chat, (std::vector<std::string>(3, "You can't do that while dead.")));
}

TEST_F(PackTest, AttuneOnWearAsksAndYesSendsOnceWithTheChosenSlot) {
    Make();
    ItemRecord ring = Item(1, 10, 1 << 12, kItemAttunesWhenWorn);
    pack_->SetSlotItem(7, ring, false);
    // False here means "not sent yet": the call has put up the question, and the request waits for
    // its answer.
    EXPECT_FALSE(pack_->SendWearItem(7, 0, 12, false, false));
    EXPECT_TRUE(Sent().empty());
    pack_->OnAttuneAnswer(8, 12 * 65536 + 7);
    EXPECT_TRUE(Sent().empty());
    // The answer carries the whole request in one number, the chosen equipment slot in the high 16
    // bits and the pack slot in the low 16: 12 x 65536 + 7 = 786439. The message must therefore
    // name slot 12, not the default 255.
    pack_->OnAttuneAnswer(4, 12 * 65536 + 7);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"2023: 7 0 12 0 0"}));
    // An attuned item goes without a question.
    pack_->Slot(7)->slot.record.stateFlags |= kStateAttuned;
    EXPECT_TRUE(pack_->SendWearItem(7, 0, 255, false, false));
    EXPECT_EQ(Sent().size(), 2u);
}

// Menu targets are one above the slot index, so item 4 is reached with target 5. An unknown
// command returns false and sends nothing, which the single message at the end confirms.
TEST_F(PackTest, MenuCommandsReachTheirRequests) {
    Make();
    pack_->SetSlotItem(4, Item(1, 10, 1 << 6), false);
    EXPECT_FALSE(pack_->OnMenuCommand(4, kPackEquip)) << "the target is the index + 1: slot 3 is empty";
    EXPECT_FALSE(pack_->OnMenuCommand(5, 999));
    EXPECT_TRUE(pack_->OnMenuCommand(5, kPackEquip));
    EXPECT_EQ(Sent(), (std::vector<std::string>{"2023: 4 0 255 0 0"}));
}

TEST_F(PackTest, TheShownTabsSlotsAreWhatThePointerFinds) {
    // Built hidden, as the UI manager builds it: the pages of the other tabs must not lie over the current one.
    Make();
    pack_->SetSlotItem(0, Item(1, 10), false);
    pack_->Show(true, false);
    // Checks the tab that is current at the start and one selected later, since a page left
    // visible on top would catch the pointer in only one of them.
    for (int32_t tab : {0, 5}) {
        TabGroup::Select(&pack_->tabs, tab);
        // The slot must be one that the tab shows: slot 0 holds an item of "Other", so it is in
        // tab 5, while slot 1 is empty and so is in the current tab 0.
        const Glyph* frame = pack_->Slot(tab == 5 ? 0 : 1)->frame;
        Glyph* hit = Glyph::FindGlyphAt(desktop_, frame->absX + frame->width / 2, frame->absY + frame->height / 2);
        // The hit may be a glyph inside the slot's frame, such as its picture, so descendants
        // count as well.
        EXPECT_TRUE(hit && (hit == frame || Glyph::IsDescendantOf(hit, frame))) << "tab " << tab;
    }
}

// ---- Drops by the target's kind -----------------------------------------------------------------------------------

TEST_F(PackTest, ADragEndsByTheTargetsKind) {
    struct Case {
        const char* name;
        int32_t kind;
        uint32_t properties;  // of the dragged item
        uint32_t colorFlags;  // 0x80: a dye
        bool targetFull, targetDisabled, linked;
        bool handled;
        const char* sent;  // "" none
        bool sourceDisabled;
    };
    const Case cases[] = {
        {"a weapon HUD hand equips", 10, 0, 0, false, false, false, true, "2023: 0 0 255 0 0", false},
        {"a gear slot is the generic move", 1, 0, 0, false, false, false, false, "", false},
        {"a gear slot asks about attuning", 1, kItemAttunesWhenWorn, 0, false, false, false, true, "", false},
        {"a wardrobe slot asks too", 2, kItemAttunesWhenWorn, 0, false, false, false, true, "", false},
        {"no fatigue window: refused", 11, 0, 0, false, false, false, false, "", false},
        {"the fatigue window takes it", 11, 0, 0, false, false, true, true, "", false},
        {"the dye kit takes only dyes", 12, 0, 0, false, false, true, false, "", false},
        {"the dye kit takes a dye", 12, 0, 0x80, false, false, true, true, "", false},
        {"an empty trade slot takes it", 8, 0, 0, false, false, true, true, "", true},
        {"a full trade slot does not", 8, 0, 0, true, false, true, false, "", false},
        {"no trade window: refused", 8, 0, 0, false, false, false, false, "", false},
        {"a disabled target", 10, 0, 0, false, true, true, false, "", false},
        {"a vault slot is the generic move", 3, 0, 0, false, false, true, false, "", false},
    };
    for (const Case& c : cases) {
        Make();
        rec_.out.Reset();
        // Takes away the hooks of the case before. Without this, a case meant to run with no
        // fatigue or trade window would still find one linked.
        ResetPackLinks();
        if (c.linked) {
            // The three hooks accept everything, so a refusal in a linked case comes from the
            // pack's own checks: the dye flag, a full trade slot or a disabled target.
            PackLinks().fatiguePutItem = [](InventorySlot*, InventorySlot*) { return true; };
            PackLinks().dyeKitAccepts = [](InventorySlot*, const ItemRecord&) { return true; };
            PackLinks().dropPackSlot = [](InventorySlot*, InventorySlot*) { return true; };
        }
        ItemRecord item = Item(1, 10, 1 << 6, c.properties);
        item.colorFlags = c.colorFlags;
        pack_->SetSlotItem(0, item, false);
        InventorySlot target(c.kind, 27, desktop_, 0, 0, 1, -1);
        if (c.targetFull)
            target.SetItem(Item(2, 11));
        if (c.targetDisabled)
            target.SetEnabled(false, nullptr);
        PackSlot* source = pack_->Slot(0);
        EXPECT_EQ(source->OnDragEnd(nullptr, &target), c.handled) << c.name;
        const std::vector<std::string> sent = Sent();
        EXPECT_EQ(sent.empty() ? "" : sent[0], c.sent) << c.name;
        // A slot offered in a trade is disabled so that its item cannot be used meanwhile; in the
        // other cases the source must stay enabled.
        EXPECT_EQ(!source->IsEnabled(), c.sourceDisabled) << c.name;
        // An accepted dye must be visible in the kit's slot, so the target now shows the dragged
        // item's record.
        if (c.kind == 12 && c.handled) {
            EXPECT_EQ(target.slot.record.itemId, 1) << c.name;
        }
        // The wardrobe and the gear slot ask the same question; this flag keeps which of them was
        // meant until the answer comes.
        if (c.kind == 2) {
            EXPECT_TRUE(pack_->attuneVanity) << c.name;
        }
        pack_.reset();
    }
}

// ---- The Pack Tab Settings dialog ---------------------------------------------------------------------------------

namespace dialogtest {

class PackDialogTest : public PackTest {
protected:
    // Opens the dialog the way a user does, through the filter button. The window keeps the
    // pointer, so tests check it for null before using it.
    PackTabSettingsWnd* Open() {
        pack_->OnFilterButton();
        return pack_->dialog;
    }
    static std::string Caption(Glyph* button) {
        char text[64] = {};
        Edit::GetText(Button::GetLabel(button), text, sizeof text);
        return text;
    }
    // Writes each row as name:filters, the filters in decimal, so that a category moving between
    // rows shows as two changed numbers.
    static std::string Rows(const PackTabSettingsWnd* d) {
        std::string out;
        char name[16];
        for (int32_t r = 0; r < d->RowCount(); ++r) {
            d->RowName(r, name, sizeof name);
            out += (r ? "|" : "") + std::string(name) + ":" + std::to_string(d->RowFilters(r));
        }
        return out;
    }
};

// Walks one dialog through its edits in order, and each step builds on the rows left by the one
// before. Every category must stay with some tab, or its items would be shown nowhere.
TEST_F(PackDialogTest, EachCategoryBelongsToOneTabAndTheButtonsFollowTheRows) {
    Make();
    PackTabSettingsWnd* d = Open();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(GameWindow::IsVisible(d));
    EXPECT_EQ(Rows(d), "Gear:3|Ammo:4|Usable:8|Tradeskill:16|Mission:32|Other:64");
    // Checking Weapons in the Ammo row takes it from Gear; clicking a checked box leaves it checked.
    CheckBox::SetChecked(d->rows[1].boxes[kPackWeapons], 1);
    d->OnFilterBox(1, kPackWeapons);
    // Unchecking the only box that holds Usable would leave the category without a tab, so the row
    // must still read 8 afterwards.
    CheckBox::SetChecked(d->rows[2].boxes[kPackUsable], 0);
    d->OnFilterBox(2, kPackUsable);
    EXPECT_EQ(Rows(d), "Gear:2|Ammo:5|Usable:8|Tradeskill:16|Mission:32|Other:64");
    d->NewTab();
    EXPECT_EQ(d->RowCount(), 7);
    EXPECT_EQ(Caption(d->createButton), "Max Tabs Created");
    // At seven rows a further call adds nothing; the button's caption has already changed to say
    // so.
    d->NewTab();
    EXPECT_EQ(d->RowCount(), 7);
    // Apply refuses a tab without filters, then a nameless one, with the dialog's texts.
    EXPECT_FALSE(d->Apply());
    d->SetRowName(6, "");
    // Taking "Other" for the new row leaves row 5 with no filters, which is why it reads "Other:0"
    // after the deletion.
    CheckBox::SetChecked(d->rows[6].boxes[kPackOther], 1);
    d->OnFilterBox(6, kPackOther);
    EXPECT_FALSE(d->Apply());
    // Deleting the selected row gives its filters to the first row.
    d->SelectRow(6);
    // The deleted row's 64 is added to Gear's 2, which gives 66, so its items remain visible.
    d->DeleteTab();
    EXPECT_EQ(Rows(d), "Gear:66|Ammo:5|Usable:8|Tradeskill:16|Mission:32|Other:0");
    EXPECT_EQ(Caption(d->createButton), "Create New Tab");
    d->SelectRow(5);
    // Row 5 has no filters left, and Apply would refuse it; with it gone, the five remaining rows
    // all have a name and a filter.
    d->DeleteTab();
    CheckBox::SetChecked(d->filterToTopBox, 1);
    ASSERT_TRUE(d->Apply());
    // The setting changes together with the tabs when Apply succeeds.
    EXPECT_EQ(PackFilterToTop(), 1);
    std::string lines;
    pack_->WriteTabLines(&lines);
    EXPECT_EQ(lines,
              "PACKTAB=,tf66 Gear\r\nPACKTAB=,tf5 Ammo\r\nPACKTAB=,tf8 Usable\r\nPACKTAB=,tf16 Tradeskill\r\n"
              "PACKTAB=,tf32 Mission\r\n");
    EXPECT_FALSE(pack_->Tab(5)->IsUsed());
}

// The question is kept in the dialog, so a second request while it is open must not put up another
// one.
TEST_F(PackDialogTest, AutoFillAsksOnceAndYesGivesOneTabPerCategory) {
    Make();
    PackTabSettingsWnd* d = Open();
    ASSERT_NE(d, nullptr);
    d->AutoFill(true);
    Glyph* question = d->question;
    ASSERT_NE(question, nullptr);
    d->AutoFill(true);
    EXPECT_EQ(d->question, question);
    d->OnAutoFillAnswer(MB_NO);
    EXPECT_EQ(d->question, nullptr);
    // Answering no closes the question and leaves the six default rows as they were.
    EXPECT_EQ(d->RowCount(), 6);
    // Yes replaces the rows instead of adding to them: Gear splits into Weapons and Armor, so six
    // rows become seven, one category bit each.
    d->OnAutoFillAnswer(MB_YES);
    EXPECT_EQ(Rows(d), "Weapons:1|Armor:2|Ammo:4|Usable:8|Tradeskill:16|Mission:32|Other:64");
}

}  // namespace dialogtest

}  // namespace
