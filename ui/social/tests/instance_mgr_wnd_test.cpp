// The instance manager window: who sees "Reset Instance" by group relation, the 30 / 250 collapse, an instance record
// filling the window (opened only with the "Mission" option), its removal by id and the reset button's request.
#include "ui/social/instance_mgr_wnd.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/windows/tests/windows_fixture.h"
#include "gui/windows/window_placement.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

// Drives one InstanceMgrWnd through the free functions RefreshInstanceResetButton,
// OnInstanceRecord and OnInstanceRemoved, which take no window argument. The hooks that SetUp
// installs capture nothing and read the shared InstanceState, so a test changes the player, the
// raid flag or the option there and then calls into the window code. Reset requests come back
// through the same state as a list of ids. Since that state and the links outlive a test, both
// SetUp and TearDown put them back to defaults.
struct InstanceState {
    Actor* player = nullptr;
    bool raidWindowActive = false;
    bool missionOption = true;
    std::vector<int32_t> resets;
};
InstanceState& Inst() {
    static InstanceState s;
    return s;
}

class InstanceMgrWndTest : public gwtest::WindowTest {
protected:
    // The state is cleared before the player is stored in it, and the links and the UI manager are
    // in place before the window is built. The base fixture runs first because Build needs its
    // desktop_.
    void SetUp() override {
        gwtest::WindowTest::SetUp();
        Inst() = InstanceState{};
        player_ = std::make_unique<Actor>(UID{7, 1}, 1);
        player_->localPlayer = true;
        Inst().player = player_.get();
        PlayerLink().instance = [] { return Inst().player; };
        ActorLink().showGroupRelations = [] { return Inst().raidWindowActive; };
        // Every option other than kMissionsWindow reads as off, whatever missionOption says.
        UiShell().option = [](UiOption which) { return which == UiOption::kMissionsWindow && Inst().missionOption; };
        InstanceMgrWnd::Links().sendReset = [](int32_t id) { Inst().resets.push_back(id); };
        ui_ = std::make_unique<UIMgr>();
        SetTheUIMgr(ui_.get());
        w = new InstanceMgrWnd;
        ASSERT_TRUE(InstanceMgrWnd::Build(w, nullptr, desktop_));
    }
    // The windows go first, while the UI manager and the links they may use still exist. The
    // player is freed last of the fixture's objects, once neither the link nor the shared state
    // points at it.
    void TearDown() override {
        // Tests make windows with plain new and delete none of them, including the second one of
        // the placement test, so their clean-up rests on this call.
        GameWindow::DestroyAllWindows();
        SetTheUIMgr(nullptr);
        ui_.reset();
        InstanceMgrWnd::Links() = InstanceMgrLinks{};
        UiShell() = UiShellLinks{};
        ActorLink().showGroupRelations = nullptr;
        PlayerLink().instance = nullptr;
        Inst() = InstanceState{};
        player_.reset();
        gwtest::WindowTest::TearDown();
    }

    Glyph* Control(int32_t id) const { return Glyph::FindChildById(w->client, id); }
    // Reads the button's own flag rather than the visibility of its parents, so the answer is
    // meaningful while the window itself is still hidden. A missing control counts as not shown.
    bool ResetShown() const {
        Glyph* b = Control(InstanceMgrWnd::kResetId);
        return b && (b->flags & GF_SHOWN);
    }
    std::string NameText() const {
        char text[128] = {};
        Edit::GetText(Control(InstanceMgrWnd::kNameId), text, sizeof text);
        return text;
    }
    std::string DetailsText() const {
        char text[2048] = {};
        MLEdit::GetText(Control(InstanceMgrWnd::kDetailsId), text, sizeof text);
        return text;
    }
    // Hands the click event straight to the window with the button's glyph in the second argument
    // slot. No mouse position is involved.
    void ClickReset() {
        intptr_t args[8] = {0, reinterpret_cast<intptr_t>(Control(InstanceMgrWnd::kResetId))};
        w->OnEvent(Control(InstanceMgrWnd::kResetId), GM_CLICKED, args);
    }
    // The negative flags are what make OnInstanceRecord accept the record. Entry text 0 becomes
    // the name, while texts 1 and 2 and the description end up in the details.
    static InstanceRecordView Record(int32_t id) {
        InstanceRecordView r;
        r.id = id;
        r.x = 1000, r.y = 2000, r.z = 30;
        r.entryTexts[0] = "The Sunken Vault";
        r.entryTexts[1] = "Bring the lantern";
        r.entryTexts[2] = "Mind the water";
        r.description = "A flooded cellar.";
        r.flags = -1;
        return r;
    }
    // The width is checked on every call, so collapsing and expanding may change the height alone.
    int32_t ClientHeight() const {
        int32_t width = 0, height = 0;
        GameWindow::GetClientSize(w, &width, &height);
        EXPECT_EQ(width, InstanceMgrWnd::kWidth);
        return height;
    }

    std::unique_ptr<Actor> player_;
    std::unique_ptr<UIMgr> ui_;
    InstanceMgrWnd* w = nullptr;
};

TEST_F(InstanceMgrWndTest, TheResetButtonFollowsTheGroupRelation) {
    struct Row {
        const char* name;
        int32_t relation;
        bool raidWindowActive;
        bool shown;
    };
    const Row rows[] = {
        {"no group", 0, false, true},
        {"absent member", 1, false, false},
        {"team member", 2, false, false},
        {"team leader of a team", 3, false, true},
        {"team leader once the team is a raid", 3, true, false},
        {"raid member", 2, true, false},
        {"raid leader", 4, true, true},
        // Leaving the group shows the button again at once.
        {"left the group", 0, false, true},
    };
    // The rows share one window and run in order, so each starts from the button state the
    // previous one left. The table therefore covers hiding a shown button (absent member) and
    // showing a hidden one (team leader of a team).
    for (const Row& row : rows) {
        player_->groupRelation = row.relation;
        Inst().raidWindowActive = row.raidWindowActive;
        RefreshInstanceResetButton();
        EXPECT_EQ(ResetShown(), row.shown) << row.name;
    }
    // Without a player the button stays: there is no group to ask.
    player_->groupRelation = 2;
    // With this player relation 2 hides the button, as the team member row shows, so the refresh
    // must not consult the old player object.
    Inst().player = nullptr;
    RefreshInstanceResetButton();
    EXPECT_TRUE(ResetShown());
}

TEST_F(InstanceMgrWndTest, BuiltHiddenAndCollapsedAndTheMinimiseFlipsThirtyAndTwoHundredFifty) {
    EXPECT_FALSE(GameWindow::IsVisible(w));
    EXPECT_EQ(w->glyph->x, InstanceMgrWnd::kDefaultX);
    EXPECT_EQ(w->glyph->y, InstanceMgrWnd::kDefaultY);
    EXPECT_EQ(ClientHeight(), 30);
    w->ToggleMinimized();
    EXPECT_EQ(ClientHeight(), 250);
    w->ToggleMinimized();
    EXPECT_EQ(ClientHeight(), 30);

    // A saved place is kept, and a saved minimised state does not open it: it starts collapsed all the same.
    WindowPlacement saved;
    // The saved visible flag is set too, yet the window must come up hidden.
    saved.x = 120, saved.y = 80, saved.minimised = 1, saved.visible = 1;
    auto* other = new InstanceMgrWnd;
    ASSERT_TRUE(InstanceMgrWnd::Build(other, &saved, desktop_));
    EXPECT_EQ(other->glyph->x, 120);
    EXPECT_EQ(other->glyph->y, 80);
    EXPECT_FALSE(GameWindow::IsVisible(other));
    int32_t width = 0, height = 0;
    GameWindow::GetClientSize(other, &width, &height);
    EXPECT_EQ(height, 30);
}

TEST_F(InstanceMgrWndTest, AnInstanceFillsTheWindowAndOpensItOnlyWithTheMissionOption) {
    // Records with flags 0 or more are missions: not this window's.
    InstanceRecordView mission = Record(5);
    mission.flags = 0;
    EXPECT_FALSE(OnInstanceRecord(mission));
    EXPECT_FALSE(w->HasInstance());

    // The option decides only whether the window opens. The record is still accepted and the texts
    // and the position are filled in.
    Inst().missionOption = false;
    ASSERT_TRUE(OnInstanceRecord(Record(5)));
    EXPECT_FALSE(GameWindow::IsVisible(w));
    EXPECT_EQ(NameText(), "The Sunken Vault");
    EXPECT_NE(DetailsText().find("A flooded cellar."), std::string::npos);
    EXPECT_NE(DetailsText().find("Bring the lantern"), std::string::npos);
    EXPECT_NE(DetailsText().find("Mind the water"), std::string::npos);
    // The position is kept in the UI manager, not in the window, so a removal has to clear it
    // there as well.
    EXPECT_DOUBLE_EQ(ui_->instancePosition[0], 1000);
    EXPECT_DOUBLE_EQ(ui_->instancePosition[1], 2000);
    EXPECT_DOUBLE_EQ(ui_->instancePosition[2], 30);

    // With the option on a newer record replaces it and the window opens.
    Inst().missionOption = true;
    InstanceRecordView newer = Record(6);
    newer.entryTexts[0] = std::string(200, 'n');  // cut to the record's 79 characters
    ASSERT_TRUE(OnInstanceRecord(newer));
    EXPECT_TRUE(GameWindow::IsVisible(w));
    EXPECT_EQ(w->Current().id, 6);
    EXPECT_EQ(NameText(), std::string(79, 'n'));

    // Another id's removal belongs to the missions; the instance's own empties and hides the window.
    EXPECT_FALSE(OnInstanceRemoved(5));
    EXPECT_TRUE(GameWindow::IsVisible(w));
    EXPECT_TRUE(w->HasInstance());
    EXPECT_TRUE(OnInstanceRemoved(6));
    EXPECT_FALSE(w->HasInstance());
    EXPECT_FALSE(GameWindow::IsVisible(w));
    EXPECT_EQ(NameText(), "");
    EXPECT_EQ(DetailsText(), "");
    EXPECT_DOUBLE_EQ(ui_->instancePosition[0], 0);
    EXPECT_DOUBLE_EQ(ui_->instancePosition[1], 0);
    // A second removal finds no instance held and is answered with false.
    EXPECT_FALSE(OnInstanceRemoved(6));
}

TEST_F(InstanceMgrWndTest, TheResetButtonAsksForTheCurrentInstanceOrClosesWithoutOne) {
    ASSERT_TRUE(OnInstanceRecord(Record(9)));
    ASSERT_TRUE(GameWindow::IsVisible(w));
    ClickReset();
    // The braces make a list holding the single id 9, not nine elements. The click sends the
    // request but neither hides the window nor drops the instance.
    EXPECT_EQ(Inst().resets, std::vector<int32_t>{9});
    EXPECT_TRUE(GameWindow::IsVisible(w));  // the server's 2034 clears it

    ASSERT_TRUE(OnInstanceRemoved(9));
    // The removal has hidden the window, so it is shown by hand to reach the case of a click with
    // no instance.
    w->Show(true, false);
    ClickReset();
    EXPECT_EQ(Inst().resets, std::vector<int32_t>{9});  // nothing more sent
    EXPECT_FALSE(GameWindow::IsVisible(w));
}

}  // namespace
