// The waypoints window: the WAYPOINT lines read, listed and written back through the UI manager's layout save, the
// hundred-waypoint limit, the edit dialog, the active waypoint and MapFalloff.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "ui/layout_writers.h"
#include "ui/tests/ui_fixture.h"
#include "ui/ui_manager.h"
#include "ui/waypoints_wnd.h"
#include "ui/window_layout.h"

namespace {

using W = UiWin;

// Runs the waypoints window through a real UI manager: a layout file is written, BuildUI makes the
// window through this factory, the test works the list and the edit dialog, and the file is read
// back. The fixture registers the factory and the layout writers that carry the selection, the
// option and the waypoint lines into the save. Some saves come when the manager is destroyed,
// others as soon as a dialog or delete button is clicked. A last test checks the map falloff
// arithmetic alone.
GameWindow* MakeWaypoints(const UiWindowRequest& request) {
    return MakeWaypointsWindow(request.placement, request.layout->asw, request.layout->csw);
}

class WaypointsTest : public uitest::UiTest {
protected:
    void SetUp() override {
        uitest::UiTest::SetUp();
        UiWindows().SetFactory(W::kWaypoints, MakeWaypoints);
        UiWindowCalls().saveExtras = SaveRegisteredExtras;
        // These two hooks lead the manager's save to the writers registered below.
        UiWindowCalls().writeLines = WriteRegisteredLines;
        RegisterLayoutWriter(
            W::kWaypoints,
            [](GameWindow* window, WindowLayout* layout) {
                layout->csw = WaypointsWnd::GetSelected(static_cast<WaypointsWnd*>(window));
                layout->asw = static_cast<WaypointsWnd*>(window)->option;
            },
            [](GameWindow* window, std::string* out) { WaypointsWnd::Save(static_cast<WaypointsWnd*>(window), out); });
        // The active waypoint outlives a test, so each test starts with it cleared.
        ActiveWaypoint() = {};
        uitest::Shell().online = true;
    }
    // A test's UIMgr is a local of its body and is gone by now, so the save it made on destruction
    // still found the writers registered.
    void TearDown() override {
        SetTheUIMgr(nullptr);
        ClearLayoutWriters();
        uitest::UiTest::TearDown();
    }
    static WaypointsWnd* Window(UIMgr& ui) { return static_cast<WaypointsWnd*>(ui.Window(W::kWaypoints)); }
    // A row without a record gives a marker text, so a wrong row fails the comparison instead of
    // dereferencing null.
    static std::string Name(WaypointsWnd* w, int32_t row) {
        const WaypointRecord* record = w->RecordAt(row);
        return record ? record->name : "<none>";
    }
    // The lines of the saved file that begin with the prefix, in file order.
    std::string Lines(const std::string& prefix) {
        const std::string text = ReadLayout();
        std::string out;
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find("\r\n", at);
            // Without a closing line break, end is npos and the count is still large enough to
            // take the rest of the text.
            const std::string line = text.substr(at, end - at);
            // Matches at position 0 only: "WAYPOINT_" takes the waypoint lines but not
            // "WAYPOINTWND=".
            if (line.rfind(prefix, 0) == 0)
                out += line + "|";
            // Must come before the step below: npos + 2 wraps round to 1 and the loop would start
            // over.
            if (end == std::string::npos)
                break;
            at = end + 2;
        }
        return out;
    }
    // Sends the clicked message straight to the control, with no pointer position or hit test. A
    // failed assertion leaves only this helper, and the test goes on.
    static void Click(GameWindow* window, int32_t id) {
        Glyph* control = Glyph::FindChildById(window->client, id);
        ASSERT_NE(control, nullptr) << id;
        GlyphMessage m = MakeMessage(GM_CLICKED, 0, GlyphArg(control));
        Glyph::SendMessage(control, &m);
    }
};

TEST_F(WaypointsTest, SlotsListFromTheLastAndSaveBackInListOrder) {
    // The pack window exists but registers no writer: its PACKTAB line is written back as read.
    UiWindows().SetFactory(W::kPack, &uitest::RecordingFactory<int(W::kPack)>);
    WriteLayout(
        "WAYPOINT_0=Alpha,1,2,3\r\nWAYPOINT_1=Beta,12.7,-3.9,0.5\r\nWAYPOINT_2=Gamma,-7,8,9\r\n"
        "WAYPOINT_5=Origin,0,0,44\r\nWAYPOINTWND=,asw1,csw1\r\nPACKTAB=,tf1 Tab\r\n");
    {
        UIMgr ui;
        SetTheUIMgr(&ui);
        ASSERT_TRUE(ui.BuildUI());
        WaypointsWnd* w = Window(ui);
        ASSERT_NE(w, nullptr);
        // The slot at x = 0 and y = 0 is empty whatever its z.
        ASSERT_EQ(w->RowCount(), 3);
        // Slots are listed from the highest index down, so slot 2 is row 0 and slot 0 is row 2.
        EXPECT_EQ(Name(w, 0), "Gamma");
        EXPECT_EQ(Name(w, 1), "Beta");
        EXPECT_EQ(Name(w, 2), "Alpha");
        // Both values come from the window's own line: csw1 selects row 1, asw1 sets the option.
        EXPECT_EQ(WaypointsWnd::GetSelected(w), 1);
        EXPECT_EQ(w->option, 1);
        // GetCell takes the column first, then the row: column 2 of row 1 is Beta's x, 12.7 shown
        // as 12.
        EXPECT_STREQ(String::GetText(ListBox::GetCell(w->List(), 1, 0)), "Unknown");
        EXPECT_STREQ(String::GetText(ListBox::GetCell(w->List(), 2, 1)), "12");
    }
    // Saved with the UI manager: rows 0, 1, 2 under the indices 0, 1, 2, coordinates truncated.
    EXPECT_EQ(Lines("WAYPOINT_"), "WAYPOINT_0=Gamma,-7,8,9|WAYPOINT_1=Beta,12,-3,0|WAYPOINT_2=Alpha,1,2,3|");
    EXPECT_EQ(Lines("PACKTAB="), "PACKTAB=,tf1 Tab|");
    const std::string windowLine = Lines("WAYPOINTWND=");
    // Only the end of the line is checked, since the placement written before it is not fixed
    // here. The "|" proves that nothing follows csw1.
    EXPECT_NE(windowLine.find(",asw1,csw1|"), std::string::npos) << windowLine;
}

TEST_F(WaypointsTest, FileNamesAreCutAndHugeNumbersSaturate) {
    const std::string longName(300, 'n');
    WriteLayout("WAYPOINT_7=" + longName + ",1e300,-99999999999,nan\r\nWAYPOINT_8=Far,3000000000.5,1,-1e30\r\n");
    {
        UIMgr ui;
        SetTheUIMgr(&ui);
        ASSERT_TRUE(ui.BuildUI());
        WaypointsWnd* w = Window(ui);
        ASSERT_NE(w, nullptr);
        // Slot 8 is listed first, so Far is row 0 and the long name is row 1.
        ASSERT_EQ(w->RowCount(), 2);
        EXPECT_EQ(Name(w, 1), std::string(127, 'n'));
        // Values outside the 32-bit range stop at its ends: 1e300 becomes 2147483647 and
        // -99999999999 becomes -2147483648.
        EXPECT_STREQ(String::GetText(ListBox::GetCell(w->List(), 2, 1)), "2147483647");
        EXPECT_STREQ(String::GetText(ListBox::GetCell(w->List(), 3, 1)), "-2147483648");
    }
    // The nan read as z is written as 0, and 3000000000.5 is cut to 2147483647.
    EXPECT_EQ(Lines("WAYPOINT_"), "WAYPOINT_0=Far,2147483647,1,-2147483648|WAYPOINT_1=" + std::string(127, 'n') +
                                      ",2147483647,-2147483648,0|");
}

TEST_F(WaypointsTest, TheHundredAndFirstIsRefusedAndTheHundredthIsSaved) {
    uitest::Shell().strings.push_back({1036, "You have reached the maximum amount of waypoints."});
    std::string text;
    // Fills indices 0 to 98, which leaves room for exactly one more waypoint.
    for (int i = 0; i < 99; ++i)
        text += "WAYPOINT_" + std::to_string(i) + "=P" + std::to_string(i) + "," + std::to_string(i + 1) + ",1,1\r\n";
    WriteLayout(text);
    UIMgr ui;
    SetTheUIMgr(&ui);
    ASSERT_TRUE(ui.BuildUI());
    WaypointsWnd* w = Window(ui);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->RowCount(), 99);
    // The hundredth goes through the dialog with the default name and lands in the file.
    ASSERT_TRUE(WaypointsWnd::CreateWaypoint(w, -1, 500.0, 600.0, 7.0, -1));
    // CreateWaypoint has only opened the dialog so far; the row is added when OK is clicked.
    ASSERT_NE(w->editor, nullptr);
    EXPECT_TRUE(GameWindow::IsVisible(w->editor));
    EXPECT_TRUE(w->editor->isNew);
    char name[128] = {};
    MLEdit::GetText(w->editor->Control(WaypointEditWnd::kNameEdit), name, sizeof name);
    EXPECT_STREQ(name, "Waypoint");
    MLEdit::SetText(w->editor->Control(WaypointEditWnd::kNameEdit), "Camp");
    Click(w->editor, WaypointEditWnd::kOk);
    EXPECT_FALSE(GameWindow::IsVisible(w->editor));
    ASSERT_EQ(w->RowCount(), 100);
    // A new waypoint goes to the end of the list, so it is row 99 and is saved under index 99.
    EXPECT_EQ(Name(w, 99), "Camp");
    // The manager is still alive here, so it was the OK click that wrote the file. The line breaks
    // on both sides make this a match of the whole line.
    EXPECT_NE(ReadLayout().find("\r\nWAYPOINT_99=Camp,500,600,7\r\n"), std::string::npos);
    // The hundred-and-first is refused with the limit's message; nothing is added.
    EXPECT_FALSE(WaypointsWnd::CreateWaypoint(w, -1, 1.0, 2.0, 3.0, -1));
    // The editor object stays after its first use and is merely hidden, so the pointer can still
    // be asked.
    EXPECT_FALSE(GameWindow::IsVisible(w->editor));
    EXPECT_EQ(w->RowCount(), 100);
}

TEST_F(WaypointsTest, EditDialogRefusesEmptyBoxesAndEditsTheChosenRow) {
    WriteLayout("WAYPOINT_0=Home,10,20,30\r\nWAYPOINT_1=Mine,40,50,60\r\n");
    UIMgr ui;
    SetTheUIMgr(&ui);
    ASSERT_TRUE(ui.BuildUI());
    WaypointsWnd* w = Window(ui);
    ASSERT_NE(w, nullptr);
    // Choosing a row makes it the active waypoint.
    ListBox::SetRowSelected(w->List(), 1, 1);
    // Row 1 is Home, because slot 0 is listed last; its x is 10.
    EXPECT_EQ(ActiveWaypoint().x, 10.0);
    EXPECT_EQ(ActiveWaypoint().z, 30.0);
    Click(w, WaypointsWnd::kEdit);
    ASSERT_NE(w->editor, nullptr);
    ASSERT_TRUE(GameWindow::IsVisible(w->editor));
    MLEdit::SetText(w->editor->Control(WaypointEditWnd::kXEdit), "");
    Click(w->editor, WaypointEditWnd::kOk);
    EXPECT_TRUE(GameWindow::IsVisible(w->editor)) << "a missing X keeps the dialog";
    // The dialog is still open on the same row after the refusal, so the boxes can be corrected
    // and OK clicked again.
    MLEdit::SetText(w->editor->Control(WaypointEditWnd::kNameEdit), "Home Two");
    MLEdit::SetText(w->editor->Control(WaypointEditWnd::kXEdit), "-15");
    Click(w->editor, WaypointEditWnd::kOk);
    ASSERT_EQ(w->RowCount(), 2);
    EXPECT_EQ(Name(w, 1), "Home Two");
    EXPECT_EQ(w->RecordAt(1)->x, -15.0);
    // The Z box was not touched, so the row keeps its old value.
    EXPECT_EQ(w->RecordAt(1)->z, 30.0);
    // Deleting the selected row clears the active waypoint and keeps the file in step.
    Click(w, WaypointsWnd::kDelete);
    EXPECT_EQ(w->RowCount(), 1);
    EXPECT_EQ(ActiveWaypoint().x, 0.0);
    // Mine moves up from index 1 to 0, as the indices follow the rows that are left. The file is
    // read while the manager lives, so the delete itself saved it.
    EXPECT_EQ(Lines("WAYPOINT_"), "WAYPOINT_0=Mine,40,50,60|");
}

TEST(MapFalloff, PullsInsideTheRadiusOnly) {
    // The expected offset is the vector from the centre times strength / radius: (3, 4) with
    // strength 2 and radius 10 gives (0.6, 0.8). The second case lies at distance 10, exactly on
    // the radius, and counts as inside. The third, at distance 50, is outside. The last sits on
    // the centre: inside, with a zero offset.
    const struct {
        float px, py, radius, strength;
        bool inside;
        float ox, oy;
    } cases[] = {
        {3, 4, 10, 2, true, 0.6f, 0.8f},
        {-6, 8, 10, 5, true, -3.0f, 4.0f},
        {30, 40, 10, 1, false, 0, 0},
        {0, 0, 10, 1, true, 0, 0},
    };
    for (const auto& c : cases) {
        // Point and centre are moved together by (100, -50), so a result that used absolute
        // positions instead of their difference would fail.
        const float point[2] = {c.px + 100, c.py - 50}, centre[2] = {100, -50};
        // Starts at zero, which is also what the outside case expects to find afterwards.
        float out[2] = {0, 0};
        EXPECT_EQ(MapFalloff(point, centre, out, c.strength, c.radius), c.inside) << c.px;
        EXPECT_NEAR(out[0], c.ox, 1e-3) << c.px;
        EXPECT_NEAR(out[1], c.oy, 1e-3) << c.px;
    }
}

}  // namespace
