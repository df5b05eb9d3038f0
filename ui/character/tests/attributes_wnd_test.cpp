// The attributes window: rows from updates, AP spending within the budget (12 AP taken as 10, raising refused with
// 3 AP), dependent skill caps, the spend request, both respecs over the respec request, the window the server
// opens, and the name helpers.
#include "ui/character/attributes_wnd.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/list.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/spinner.h"
#include "gui/widgets/string.h"
#include "gui/widgets/tests/skin_fixture.h"
#include "gui/windows/tooltips.h"
#include "ui/character/attribute_links.h"
#include "ui/character/sheet_local.h"
#include "ui/definitions.h"
#include "ui/ui_manager.h"

namespace {

std::map<int32_t, int32_t> g_player;
std::vector<std::pair<uint32_t, uint32_t>> g_spent;
std::vector<std::pair<int, std::vector<PendingPoints>>> g_respecs;
int32_t g_apCap = 0;

class AttributesWndTest : public wtest::SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        MakeDesktop();
        g_player = {{31, 10}, {18, 12}, {19, 40}, {20, 0}};
        g_spent.clear();
        g_respecs.clear();
        g_apCap = 0;
        SetTheUIMgr(&ui_);
        ui_.attributeDefinitions = V3D_KeyListCreate();
        Define(3, 'A', "Coordination");
        Define(8, 'A', "Perception");
        Define(36, 'S', "Pistol", 3, 50, 8, 0);
        Define(18, 'C', "UNSPENTAP");
        Define(19, 'C', "TOTALAP");
        Define(156, 'C', "Mind");
        wnd_ = std::make_unique<AttributesWnd>();
        wnd_->playerAttribute = [](int32_t id) { return g_player.count(id) ? g_player[id] : 0; };
        wnd_->inWorld = [] { return true; };
        wnd_->apCapPerLevel = [] { return g_apCap; };
        wnd_->sendSpendAp = [](uint32_t id, uint32_t points) { g_spent.push_back({id, points}); };
        wnd_->sendRespec = [](uint8_t kind, const std::vector<PendingPoints>& p) { g_respecs.push_back({kind, p}); };
        ASSERT_TRUE(wnd_->Build(desktop_, nullptr));
        // Level 10: attributes run 20..30; Pistol is 50% of Coordination's base 25: 12.51, base 13, cap 26.
        wnd_->OnAttributeChanged(3, 25, 25, 0);
        wnd_->OnAttributeChanged(8, 22, 22, 0);
        wnd_->OnAttributeChanged(36, 6, 19, 0);
        wnd_->OnAttributeChanged(18, 12, 12, 0);
    }
    void TearDown() override {
        wnd_.reset();
        FreeAllTooltips();
        SetTheUIMgr(nullptr);
        SkinTest::TearDown();
    }
    void Define(int32_t id, char type, const char* name, int32_t a1 = 0, uint16_t p1 = 0, int32_t a2 = 0,
                uint16_t p2 = 0) {
        auto* e = new AttributeEntry;
        e->id = id;
        e->type = type;
        std::snprintf(e->name, sizeof e->name, "%s", name);
        e->definition.b = a1;
        e->definition.c = p1;
        e->definition.d = a2;
        e->definition.e = p2;
        e->definition.description = std::string("About ") + name;
        ASSERT_TRUE(V3D_KeyListAddTail(ui_.attributeDefinitions, id, 0, e));
    }
    // Selects the attribute's row on its tab and enters a spinner value; the spinner's value afterwards.
    float Enter(int32_t id, float value) {
        const AttributeEntry* def = wnd_->Definition(id);
        const int32_t tab = AttributesWnd::TabOfType(def->type);
        wnd_->SelectTab(tab);
        Glyph* list = wnd_->List(tab);
        ListBox::ClearSelection(list);
        ListBox::SetRowSelectedQuiet(list, wnd_->RowOf(def), 1);
        wnd_->OnRowSelected();
        Spinner::SetValue(wnd_->Spinner(), value);
        wnd_->OnSpinnerChanged();
        return Spinner::GetValue(wnd_->Spinner());
    }
    int32_t Label(int32_t id, int32_t part) { return sheet::NumberOf(sheet::CellPart(Cell(id, 1), part)); }
    Glyph* Cell(int32_t id, int32_t column) { return wnd_->Cell(wnd_->Definition(id), column); }
    std::string Total(int32_t id) {
        const char* text = String::GetText(Cell(id, 2));
        return text ? text : "";
    }

    UIMgr ui_;
    std::unique_ptr<AttributesWnd> wnd_;
};

TEST_F(AttributesWndTest, UpdatesMakeRowsWithDerivedRanges) {
    EXPECT_EQ(Label(3, sheet::kMinLabel), 20);
    EXPECT_EQ(Label(3, sheet::kMaxLabel), 30);
    EXPECT_EQ(Label(36, sheet::kMinLabel), 13);
    EXPECT_EQ(Label(36, sheet::kMaxLabel), 26);
    EXPECT_EQ(wnd_->Work(36)->modifiers, 0);
    EXPECT_EQ(wnd_->RowOf(wnd_->Definition(18)), -1) << "the AP totals have no row";
    EXPECT_EQ(wnd_->totalAp, 12);
    // A save attribute only feeds the gear window: no row anywhere.
    wnd_->OnAttributeChanged(156, 30, 30, 0);
    for (int32_t tab = 0; tab < AttributesWnd::kTabCount; ++tab)
        EXPECT_EQ(sheet::FindRow(wnd_->List(tab), "Mind"), -1);
    // An unknown id changes nothing.
    wnd_->OnAttributeChanged(999, 1, 1, 0);
    EXPECT_EQ(wnd_->work.count(999), 0u);
    // A level change moves the attribute range: level 11 gives 21..32.
    g_player[31] = 11;
    wnd_->OnLevelChanged(11);
    EXPECT_EQ(Label(3, sheet::kMinLabel), 21);
    EXPECT_EQ(Label(3, sheet::kMaxLabel), 32);
}

TEST_F(AttributesWndTest, SpendingStaysWithinTheBudgetAndSendsAfterTheYes) {
    // 12 AP: 12 is taken as 10, two points.
    EXPECT_EQ(Enter(3, 12), 10.0f);
    EXPECT_EQ(wnd_->Work(3)->pending, 2);
    EXPECT_EQ(wnd_->availableAp, 2);
    EXPECT_EQ(wnd_->closeState, 0);
    // The skill fed by Coordination moves with it: 50% of 27 is 13.51, base 14, cap 28.
    EXPECT_EQ(Label(36, sheet::kMinLabel), 14);
    EXPECT_EQ(Label(36, sheet::kMaxLabel), 28);
    // With 2 AP left an attribute (5 AP a point) cannot be raised ...
    EXPECT_EQ(Enter(8, 5), 0.0f);
    EXPECT_EQ(wnd_->Work(8)->pending, 0);
    // ... but lowering pending points is accepted.
    EXPECT_EQ(Enter(3, 5), 5.0f);
    EXPECT_EQ(wnd_->Work(3)->pending, 1);
    EXPECT_EQ(wnd_->availableAp, 7);
    EXPECT_EQ(wnd_->ConfirmText(),
              "This is the list of attributes you will be spending AP:\n\nCoordination +1\n\nDo you want to "
              "continue?");
    ASSERT_TRUE(wnd_->Apply());
    EXPECT_TRUE(g_spent.empty());
    wnd_->OnSpendConfirmed(true);
    EXPECT_EQ(g_spent, (std::vector<std::pair<uint32_t, uint32_t>>{{3, 1}}));
    EXPECT_TRUE(wnd_->pendingList.empty());
    EXPECT_EQ(wnd_->closeState, 1);
    // Entering 0 for a pending row gives its AP back and the button reads Close again.
    EXPECT_EQ(Enter(36, 3), 3.0f);
    EXPECT_EQ(Enter(36, 0), 0.0f);
    EXPECT_TRUE(wnd_->pendingList.empty());
    EXPECT_EQ(wnd_->closeState, 1);
}

TEST_F(AttributesWndTest, ApCapPerLevelLimitsTheBudget) {
    g_apCap = 2;  // 2 x (10 + 1) - (40 - 0 - 12) = -6: a negative cap leaves the unspent AP
    wnd_->OnAttributeChanged(18, 12, 12, 0);
    EXPECT_EQ(wnd_->totalAp, 12);
    g_apCap = 4;  // 44 - 28 = 16, above 12
    wnd_->OnAttributeChanged(18, 12, 12, 0);
    EXPECT_EQ(wnd_->totalAp, 12);
    g_apCap = 3;  // 33 - 28 = 5
    wnd_->OnAttributeChanged(18, 12, 12, 0);
    EXPECT_EQ(wnd_->totalAp, 5);
}

TEST_F(AttributesWndTest, MinorRespecRefundsAndSubmitsInTwoSteps) {
    wnd_->OnAttributeChanged(221, 20, 20, 0);
    EXPECT_EQ(wnd_->respecPoints, 0) << "no definition of 221 here: the update is refused";
    Define(221, 'C', "RESPECPOINTS");
    wnd_->OnAttributeChanged(221, 20, 20, 0);
    ASSERT_EQ(wnd_->respecPoints, 20);
    wnd_->OnRespecButton();  // respec points without full respecs: the minor respec at once
    ASSERT_EQ(wnd_->mode, AttributesWnd::kMinorRespec);
    EXPECT_EQ(wnd_->totalAp, 20);
    EXPECT_EQ(Enter(36, 3), 3.0f);
    EXPECT_EQ(wnd_->Work(36)->pending, -3);
    EXPECT_EQ(Enter(3, 10), 10.0f);
    EXPECT_EQ(wnd_->Work(3)->pending, -2);
    EXPECT_EQ(wnd_->availableAp, 7);
    const std::string text = wnd_->ConfirmText();
    EXPECT_NE(text.find("Pistol -3\nCoordination -2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("You will be refunded a total of 13 AP."), std::string::npos) << text;
    ASSERT_TRUE(wnd_->Apply());
    wnd_->OnRespecStep1Confirmed(true);
    ASSERT_EQ(g_respecs.size(), 1u);
    EXPECT_EQ(g_respecs[0].first, 2) << "minor preview";
    ASSERT_EQ(g_respecs[0].second.size(), 2u);
    EXPECT_EQ(g_respecs[0].second[0].id, 36);
    EXPECT_EQ(g_respecs[0].second[0].pending, -3);
    wnd_->ShowRespecConfirm("Final step\nYou must type \"ACCEPT\" below to accept.\n");
    wnd_->OnRespecStep2Confirmed(true);
    ASSERT_EQ(g_respecs.size(), 2u);
    EXPECT_EQ(g_respecs[1].first, 3) << "minor submit";
    EXPECT_EQ(wnd_->mode, AttributesWnd::kNormal) << "submitting ends the respec at once";
    EXPECT_TRUE(wnd_->pendingList.empty());
    EXPECT_EQ(wnd_->Work(36)->pending, 0);
}

TEST_F(AttributesWndTest, FullRespecPreviewCanBeSentWithNothingPending) {
    Define(222, 'C', "FULLRESPECS");
    wnd_->OnAttributeChanged(222, 1, 1, 0);
    EXPECT_EQ(wnd_->fullRespecs, 1);
    wnd_->OnRespecButton();
    ASSERT_EQ(wnd_->mode, AttributesWnd::kFullRespec);
    EXPECT_EQ(wnd_->totalAp, 40);
    EXPECT_EQ(wnd_->ConfirmText(), "No AP has been applied to any attributes.\n\n\nDo you want to continue?");
    ASSERT_TRUE(wnd_->Apply());
    wnd_->OnRespecStep1Confirmed(true);
    wnd_->OnRespecStep2Confirmed(false);
    ASSERT_EQ(g_respecs.size(), 1u);
    EXPECT_EQ(g_respecs[0].first, 0);
    EXPECT_EQ(wnd_->mode, AttributesWnd::kFullRespec) << "No keeps the preview";
    wnd_->EndRespec();
    EXPECT_EQ(wnd_->mode, AttributesWnd::kNormal);
    EXPECT_EQ(wnd_->totalAp, 12);
    // During the full preview updates change no rows.
    wnd_->OnRespecButton();
    wnd_->OnAttributeChanged(3, 28, 28, 0);
    EXPECT_EQ(wnd_->Work(3)->base, 28);
    EXPECT_EQ(Total(3), "20");
}

TEST_F(AttributesWndTest, NoticesWhoseFirstWordIsANumberAreNotTakenForGlyphs) {
    // A resize carries the width and height: nothing is read through them.
    for (int32_t message : {GM_RESIZED, GM_POINTER_MOVE, GM_BUTTON_DOWN, GM_DOUBLE_CLICK}) {
        GlyphMessage m{};
        m.code = message;
        m.args[0] = 1;
        m.args[1] = 2;
        wnd_->OnEvent(wnd_->client, message, &m.source);
    }
    EXPECT_EQ(wnd_->currentTab, 0);
}

TEST_F(AttributesWndTest, PictureAndHelpNames) {
    EXPECT_EQ(AttributesWnd::MakePictureName("Armor Use"), "attr_armor_use");
    EXPECT_EQ(AttributesWnd::MakePictureName("X-Y"), "attr_x_y");
    EXPECT_EQ(AttributesWnd::MakePictureName("A-B C"), "attr_a-B_c");
    EXPECT_EQ(AttributesWnd::HelpName("Armor Use"), "armor_use");
    EXPECT_EQ(AttributesWnd::TabOfType('F'), 4);
    EXPECT_EQ(AttributesWnd::TabOfType('C'), 255);
    EXPECT_EQ(AttributesWnd::TabOfType('Z'), -1);
    wnd_->SelectTab(4);
    EXPECT_EQ(wnd_->currentTab, 0);
}

}  // namespace

namespace {

std::vector<int> g_serverShown;

TEST_F(AttributesWndTest, TheServerOpensTheWindowOnATabAndKeepsThePlayerOutOfCombatUntilItCloses) {
    g_serverShown.clear();
    AttributeLinks().serverWindowShown = [](bool shown) { g_serverShown.push_back(shown ? 1 : 0); };
    // Shown by the player: nothing of the server's.
    wnd_->Show(true, false);
    wnd_->Show(false, false);
    EXPECT_TRUE(g_serverShown.empty());

    // Opened by the server on the third tab: the player leaves combat mode.
    wnd_->ShowForServer(true, "2");
    EXPECT_TRUE(GameWindow::IsVisible(wnd_.get()));
    EXPECT_TRUE(wnd_->openedByServer);
    EXPECT_EQ(wnd_->currentTab, 2);
    // A text that names no tab, or none at all, leaves the tab.
    for (const char* text : {"9", "-1", "", "skills"}) {
        wnd_->ShowForServer(true, text);
        EXPECT_EQ(wnd_->currentTab, text[0] == 's' ? 0 : 2) << text;
    }
    // Closed (by the server here): the queued combat change applies, and the window is the player's again.
    wnd_->ShowForServer(false, "");
    EXPECT_FALSE(GameWindow::IsVisible(wnd_.get()));
    EXPECT_FALSE(wnd_->openedByServer);
    EXPECT_EQ(g_serverShown, (std::vector<int>{1, 1, 1, 1, 1, 0}));
    wnd_->Show(true, false);
    EXPECT_EQ(g_serverShown.size(), 6u);
    ResetAttributeLinks();
}

}  // namespace
