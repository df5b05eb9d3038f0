// The augmentation window: modifier scales and ratios by the item's AP cap, the budget, the spinner's rules (steps,
// damage room, refusals), the confirmation text, the augment requests in order, and the error texts.
#include "ui/character/augmentation_wnd.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/spinner.h"
#include "gui/widgets/string.h"
#include "gui/widgets/tests/skin_fixture.h"
#include "gui/windows/tooltips.h"
#include "ui/character/sheet_local.h"
#include "ui/items/item_record.h"

namespace {

// Builds the real window on a test desktop and replaces its links to the game with callbacks. The
// unspent AP is read from one global, and every augment request is appended to another as a Sent
// record, whose defaulted comparison lets whole request lists be checked at once. A test opens an
// item, enters AP through the spinner, reads the cells and pending list, and then confirms.
// Requests may appear only after that confirmation, or after a direct CommitSpend. The last
// fixture repeats this path with posted pointer messages instead of direct calls.
struct Sent {
    uint32_t item, modifier, kind, ap;
    bool operator==(const Sent&) const = default;
};
std::vector<Sent> g_sent;
// As large as the biggest AP cap opened here, so the item's own room sets the budget unless a test
// lowers this.
int32_t g_unspent = 200;

class AugmentationWndTest : public wtest::SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        MakeDesktop();
        g_sent.clear();
        // The globals outlive each test, so both are put back here; otherwise the 30 set by the
        // budget test would leak into later ones.
        g_unspent = 200;
        wnd_ = std::make_unique<AugmentationWnd>();
        wnd_->inWorld = [] { return true; };
        wnd_->unspentAp = [] { return g_unspent; };
        wnd_->sendAugment = [](uint32_t item, uint32_t modifier, uint32_t kind, uint32_t ap) {
            g_sent.push_back({item, modifier, kind, ap});
        };
        ASSERT_TRUE(wnd_->Build(desktop_, nullptr));
    }
    void TearDown() override {
        // Teardown reverses the setup: the window goes first, while the base fixture it was built
        // on still stands.
        wnd_.reset();
        FreeAllTooltips();
        SkinTest::TearDown();
    }
    // The record is a local that dies when this helper returns, so all later steps rely on what
    // the window took from it during Open.
    void Open(int32_t apCap, int32_t apSpent, int32_t damage = 0) {
        ItemRecord item(7001, 40);
        item.apCap = apCap;
        item.apSpent = apSpent;
        item.damageAugments = damage;
        wnd_->Open(item);
    }
    // Returns the position in the modifier table, not the modifier's id. The helpers below index
    // with the result directly, so a name must match exactly, including a leading percent sign; -1
    // is not handled there.
    int32_t Index(const char* name) const {
        for (int32_t i = 0; i < kAugmentModifierCount; ++i)
            if (std::string(wnd_->modifierTable[i].modName) == name)
                return i;
        return -1;
    }
    // Selects the modifier's row (on its tab) and enters a spinner value; the spinner's value after the change.
    float Enter(const char* name, float value) {
        // Kind 0 lives on the first tab, kind 3 on the second and all others on the third, so the
        // damage modifiers, sent as kind 1, are found on tab 2.
        const int32_t tab = wnd_->modifierTable[Index(name)].modKind == 0   ? 0
                            : wnd_->modifierTable[Index(name)].modKind == 3 ? 1
                                                                            : 2;
        wnd_->SelectTab(tab);
        Glyph* list = wnd_->List(tab);
        // The old selection is cleared first so that just one row is selected when the window
        // looks. The two handlers are then called by hand, in the order a player would cause them:
        // row first, value second.
        ListBox::ClearSelection(list);
        ListBox::SetRowSelectedQuiet(list, sheet::FindRow(list, name), 1);
        wnd_->OnRowSelected();
        Spinner::SetValue(wnd_->Spinner(), value);
        wnd_->OnSpinnerChanged();
        // Read back after the handler, because the window may correct what was entered: 25 for
        // Strength comes back as 20.
        return Spinner::GetValue(wnd_->Spinner());
    }
    std::string Cell(const char* name, int32_t column) const {
        const int32_t tab = wnd_->modifierTable[Index(name)].modKind == 0   ? 0
                            : wnd_->modifierTable[Index(name)].modKind == 3 ? 1
                                                                            : 2;
        Glyph* list = wnd_->List(tab);
        // Column 2 holds the modifier's value and column 3 its ratio. A cell without text gives
        // null, which a std::string must not be built from.
        const char* text = String::GetText(ListBox::GetCell(list, column, sheet::FindRow(list, name)));
        return text ? text : "";
    }
    float SpinnerMax() const {
        float lo = 0, hi = 0;
        Spinner::GetRange(wnd_->Spinner(), &lo, &hi);
        return hi;
    }

    std::unique_ptr<AugmentationWnd> wnd_;
};

TEST_F(AugmentationWndTest, ScalesAndRatiosFollowTheItemsApCap) {
    struct Case {
        const char* name;
        int32_t cap;
        int32_t scale;
        const char* ratio;
    } cases[] = {
        {"Strength", 150, 8, "10:1"},
        {"Strength", 151, 16, "10:1"},
        {"Health", 100, 40, "2:1"},
        {"Health", 200, 80, "2:1"},
        {"Dodge", 100, 16, "5:1"},
        {"Rifle", 100, 4, "20:1"},
        {"Rifle", 200, 8, "20:1"},
        {"%Slashing Damage", 100, 10, "1:1"},
        {"%Slashing Damage", 200, 10, "2:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.cap));
        // Scale times ratio gives the AP limit of a modifier. Up to a cap of 150 that is 80, as in
        // 8 * 10 for Strength, 40 * 2 for Health and 4 * 20 for Rifle; from 151 on it is 160.
        // Damage keeps its scale of 10 and changes the ratio instead, for limits of 10 and 20.
        const AugmentLimits limits = AugmentLimitsFor(c.cap);
        const AugmentModifier& m = AugmentModifierTable()[Index(c.name)];
        EXPECT_EQ(AugmentScale(m, limits), c.scale);
        EXPECT_EQ(AugmentRatioText(AugmentRatio(m, limits)), c.ratio);
    }
    EXPECT_EQ(AugmentLimitsFor(150).damageApLimit, 10);
    EXPECT_EQ(AugmentLimitsFor(151).modifierApLimit, 160);
    EXPECT_EQ(AugmentLimitsFor(-1).damageApLimit, 20) << "the cap compares unsigned";
    // The rows show the open item's scale and ratio.
    Open(200, 0);
    EXPECT_EQ(Cell("%Slashing Damage", 3), "2:1");
    EXPECT_EQ(wnd_->modifierApLimit, 160);
}

TEST_F(AugmentationWndTest, BudgetIsTheItemsRoomOrTheUnspentAp) {
    Open(100, 40);
    // The smaller figure wins: the item has 100 - 40 = 60 left, less than the 200 unspent. Once
    // the unspent AP falls to 30, that becomes the limit.
    EXPECT_EQ(wnd_->totalAp, 60);
    g_unspent = 30;
    wnd_->Refresh();
    EXPECT_EQ(wnd_->totalAp, 30);
    EXPECT_EQ(wnd_->availableAp, 30);
}

TEST_F(AugmentationWndTest, SpinnerStepsBuyWholePointsAndTheConfirmationSendsInOrder) {
    Open(100, 0);
    EXPECT_EQ(Enter("Strength", 25), 20.0f) << "lowered to a multiple of 10";
    // The cell shows the resulting value with the pending points in brackets: 20 AP at 10:1 make 2
    // points.
    EXPECT_EQ(Cell("Strength", 2), "2 (+2)");
    EXPECT_EQ(Enter("Health", 6), 6.0f);
    EXPECT_EQ(wnd_->availableAp, 100 - 26);
    // State 0 goes with pending changes; it is 1 again once nothing is pending.
    EXPECT_EQ(wnd_->closeState, 0);
    EXPECT_EQ(wnd_->ConfirmText(),
              "This is the list of modifiers you will add:\n\nStrength +2\nHealth +3\n\nDo you want to continue?");
    ASSERT_TRUE(wnd_->Apply());
    EXPECT_TRUE(g_sent.empty()) << "nothing before the Yes";
    wnd_->OnSpendConfirmed(true);
    // Requests follow the order of entry and carry AP, not points: 20 for the 2 points of Strength
    // and 6 for the 3 points of Health.
    EXPECT_EQ(g_sent, (std::vector<Sent>{{7001, 1, 0, 20}, {7001, 10, 0, 6}}));
    EXPECT_FALSE(GameWindow::IsVisible(wnd_.get())) << "the window hides after sending";
    EXPECT_TRUE(wnd_->pendingList.empty());
}

TEST_F(AugmentationWndTest, DamageModifiersShareTheDamageRoom) {
    // At this cap damage may take 20 AP in total and 6 are already used, which leaves 14 for all
    // damage modifiers together.
    Open(200, 0, 6);
    EXPECT_EQ(Enter("%Fire Damage", 4), 4.0f);
    EXPECT_EQ(Enter("%Cold Damage", 0), 0.0f);
    // Cold Damage is the selected row now, so its spinner range shows what Fire's pending 4 AP
    // left over.
    EXPECT_EQ(SpinnerMax(), 10.0f) << "20 - 6 - 4";
    // The poison damage (id 10) and Health (id 10) are two entries and two requests.
    EXPECT_EQ(Enter("%Poison Damage", 2), 2.0f);
    EXPECT_EQ(Enter("Health", 4), 4.0f);
    wnd_->CommitSpend();
    // Cold was entered as 0 and sends nothing. The kind field separates damage, 1, from Health, 0.
    EXPECT_EQ(g_sent, (std::vector<Sent>{{7001, 3, 1, 4}, {7001, 9, 1, 2}, {7001, 10, 0, 4}}));
}

TEST_F(AugmentationWndTest, RefusedValuesAndReturningToZero) {
    ItemRecord item(7002, 40);
    item.apCap = 100;
    item.modifierCount = 1;
    // Keys and values are parallel arrays of modifierCount elements, owned by the record. Key 1 is
    // Strength, and its value of 8 equals the scale at this cap.
    item.modifierKeys.reset(new int32_t[1]{1});
    item.modifierValues.reset(new int32_t[1]{8});
    wnd_->Open(item);
    EXPECT_EQ(Cell("Strength", 2), "8");
    // At its scale already: nothing can be added.
    EXPECT_EQ(Enter("Strength", 10), 0.0f);
    EXPECT_TRUE(wnd_->pendingList.empty());
    EXPECT_EQ(Enter("Dexterity", 30), 30.0f);
    // Going back to 0 must remove the entry altogether; the checks below confirm that the AP
    // returns and the cell loses its bracketed part.
    EXPECT_EQ(Enter("Dexterity", 0), 0.0f);
    EXPECT_TRUE(wnd_->pendingList.empty());
    EXPECT_EQ(wnd_->availableAp, wnd_->totalAp);
    EXPECT_EQ(wnd_->closeState, 1);
    EXPECT_EQ(Cell("Dexterity", 2), "0");
}

TEST_F(AugmentationWndTest, ApplyWithoutAnItemSendsNothing) {
    Open(100, 0);
    EXPECT_EQ(Enter("Strength", 10), 10.0f);
    wnd_->ClearPending();  // Clear drops the item too
    EXPECT_FALSE(wnd_->Apply());
    // Called directly, past the refused Apply, to show that sending also stops when no item is
    // open.
    wnd_->CommitSpend();
    EXPECT_TRUE(g_sent.empty());
    wnd_->SelectTab(3);
    EXPECT_EQ(wnd_->currentTab, 0) << "no fourth tab";
}

TEST_F(AugmentationWndTest, ErrorTexts) {
    EXPECT_STREQ(GetAugmentErrorText(-1), GetAugmentErrorText(-2));
    EXPECT_STREQ(GetAugmentErrorText(-9), "You can't spend more than 10% of an item's total AP on damage.");
    EXPECT_STREQ(GetClearErrorText(-2), "You need a Nanite Cleanser to clear augmentations from an item.");
    // Clearing has its own table: -9 means something else here than it does for augmenting.
    EXPECT_STREQ(GetClearErrorText(-9), "That item has no augmentations to clear.");
    for (int32_t code : {-10, 0, 1})
        EXPECT_STREQ(GetAugmentErrorText(code), "") << code;
}

}  // namespace

namespace {

class AugmentationByPointerTest : public AugmentationWndTest {
protected:
    // A player's click: the pointer moves there, presses and lets go, a frame after each.
    void ClickOn(const Glyph* g) {
        // A failed ASSERT leaves only this helper and the test runs on, so a caller that depends
        // on the glyph has to check it as well.
        ASSERT_NE(g, nullptr);
        // Aims at the glyph's centre, with its scroll offset added to the absolute position.
        const intptr_t x = g->absX + g->scrollX + g->width / 2, y = g->absY + g->scrollY + g->height / 2;
        Post(GM_POINTER_MOVE, x, y);
        Post(GM_BUTTON_DOWN, x, y, 0, 1);
        Frame();
        Post(GM_BUTTON_UP, x, y, 0, 1);
        Frame();
    }
    // The shown message box's Yes, or null.
    Glyph* Yes() {
        // Runs from the last child to the first, so with several boxes showing the last one is
        // used; hidden boxes are skipped.
        for (int32_t i = Glyph::GetChildCount(desktop_) - 1; i >= 0; --i) {
            Glyph* box = Glyph::GetChild(desktop_, i);
            if (box && Glyph::IsOfClass(MessageBoxClassId, box) && Glyph::IsVisible(box))
                return Glyph::FindChildById(box, MB_YES);
        }
        return nullptr;
    }
};

// The demo's data version does not carry an item's AP, so the program cannot augment one: the road a player takes
// runs here by the pointer alone, a press on the row's name, the spinner's arrow, Apply and the confirmation's Yes.
TEST_F(AugmentationByPointerTest, ARowArrowApplyAndYesSendTheAugmentOfTheItem) {
    Open(100, 0);
    // One frame runs before any glyph position is read for a click.
    Frame();
    Glyph* list = wnd_->List(0);
    Glyph* name = ListBox::GetCell(list, 0, sheet::FindRow(list, "Strength"));
    ClickOn(name);
    // The arrow acts on the selected modifier, so the test stops here if the click did not select
    // Strength.
    ASSERT_EQ(wnd_->SelectedModifier(), Index("Strength"));
    ClickOn(Spinner::GetUpButton(wnd_->Spinner()));
    // The size of one arrow step is not fixed by the test. It only has to be above zero, and the
    // request at the end must carry the same amount.
    const float ap = Spinner::GetValue(wnd_->Spinner());
    EXPECT_GT(ap, 0.0f);
    EXPECT_EQ(wnd_->pendingList, std::vector<int32_t>{Index("Strength")});
    ClickOn(Glyph::FindChildById(wnd_->client, sheet::kApply));
    ASSERT_NE(Yes(), nullptr) << "the confirmation";
    EXPECT_TRUE(g_sent.empty());
    ClickOn(Yes());
    EXPECT_EQ(g_sent, (std::vector<Sent>{{7001, 1, 0, uint32_t(ap)}}));
    EXPECT_FALSE(GameWindow::IsVisible(wnd_.get()));
}

}  // namespace
