// Game windows driven only by input posted to the desktop on a stepped clock: a window dragged by its title onto
// another joins its group; a tab dragged out of a group leaves a window that keeps its glyph, also when the drag is
// cancelled; a drop-down list inside a window picks the clicked row, also when the press activates the window.
#include <cstring>
#include <string>

#include "gui/widgets/frame.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/simple_combo_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/tests/windows_fixture.h"
#include "render/v3d_texture.h"

namespace {

class WindowInputTest : public gwtest::WindowTest {
protected:
    void SetUp() override {
        gwtest::WindowTest::SetUp();
        MakeSkinOpaque();
        // The pointer the windows read is the one the desktop saw last.
        Services().pointerPosition = [](int32_t* x, int32_t* y) {
            DesktopData* d = Desktop::GetData(Desktop::GetCurrent());
            *x = d ? d->pointerX : 0;
            *y = d ? d->pointerY : 0;
        };
    }
    void Send(int code, int x, int y, intptr_t button = 1) {
        Post(code, x, y, 0, button);
        Step(20);
    }
    // One frame; then the desktop's clock and the windows' GUI clock step together.
    void Step(uint32_t ms) {
        Frame(ms);
        gwtest::Clock() += float(ms);
    }
};

TEST_F(WindowInputTest, DraggingAWindowByItsTitleOntoAnotherJoinsItsGroup) {
    GameWindow* a = Build(GWF_TITLED | GWF_CLOSE, 100, 100, 200, 100, "Alpha", true);
    GameWindow* b = Build(GWF_TITLED | GWF_CLOSE, 400, 300, 200, 100, "Beta", true);
    Glyph* top = ::Frame::GetPiece(b->glyph, FP_TOP);
    const int32_t px = b->glyph->x + top->x + 40, py = b->glyph->y + top->y + 5;
    Send(GM_POINTER_MOVE, px, py, 0);
    Send(GM_BUTTON_DOWN, px, py);
    for (int step = 1; step <= 10; ++step)
        Send(GM_POINTER_MOVE, px - 30 * step, py - 20 * step);
    Send(GM_BUTTON_UP, px - 300, py - 200);
    EXPECT_EQ(b->glyph->x, 100);
    EXPECT_EQ(b->glyph->y, 100);
    ASSERT_NE(a->leader, nullptr);
    EXPECT_EQ(a->leader, b->leader);
    GameWindow* leader = a->leader;
    ASSERT_NE(leader->tabs, nullptr);
    EXPECT_EQ(leader->tabs->count, 2);
}

}  // namespace

namespace {

class TearOffTest : public WindowInputTest {
protected:
    // Two joinable windows grouped under the first; the second's tab pressed and dragged by (dx, dy) in frames of
    // 60 ms, without the release.
    void TearOff(GameWindow** leader, GameWindow** member, int dx, int dy) {
        *leader = Build(GWF_TITLED | GWF_CLOSE, 100, 100, 200, 100, "Alpha", true);
        *member = Build(GWF_TITLED | GWF_CLOSE, 100, 100, 200, 100, "Beta", true, false);
        GameWindow::AddToGroupAt(*member, *leader, true, -1);
        Glyph* tab = GameWindow::FindTabEntry(*leader, *member)->button;
        x_ = tab->absX + tab->width / 2;
        y_ = tab->absY + tab->height / 2;
        Send(GM_POINTER_MOVE, x_, y_, 0);
        Send(GM_BUTTON_DOWN, x_, y_);
        for (int step = 1; step <= 6; ++step) {
            Send(GM_POINTER_MOVE, x_ + dx * step / 6, y_ + dy * step / 6);
            Step(60);
        }
        x_ += dx;
        y_ += dy;
    }
    int x_ = 0, y_ = 0;
};

TEST_F(TearOffTest, ATabDraggedOutLeavesAWindowThatKeepsItsGlyph) {
    GameWindow *a = nullptr, *b = nullptr;
    TearOff(&a, &b, 150, 250);
    EXPECT_EQ(b->leader, nullptr);
    EXPECT_TRUE(b->dragging);
    Glyph* glyph = b->glyph;
    GlyphWatch watch(glyph);
    Send(GM_BUTTON_UP, x_, y_);
    Step(20);
    ASSERT_TRUE(watch);  // the desktop frees a dragged ghost: the window's glyph is none
    EXPECT_EQ(b->glyph, glyph);
    EXPECT_EQ(glyph->parent, desktop_);
    EXPECT_TRUE(GameWindow::IsVisible(a));
    EXPECT_TRUE(GameWindow::IsVisible(b));
    EXPECT_FALSE(b->dragging);
    EXPECT_EQ(a->leader, nullptr);
    EXPECT_STREQ(a->skinName, "titlewin_");
    EXPECT_STREQ(b->skinName, "titlewin_");
    EXPECT_FALSE(glyph->flags & GF_COPY_DRAG);
    // It is still dragged by its title like any window.
    const int32_t oldX = glyph->x;
    Glyph* top = ::Frame::GetPiece(glyph, FP_TOP);
    const int32_t px = glyph->x + top->x + 40, py = glyph->y + top->y + 5;
    Send(GM_POINTER_MOVE, px, py, 0);
    Send(GM_BUTTON_DOWN, px, py);
    for (int step = 1; step <= 5; ++step)
        Send(GM_POINTER_MOVE, px + 10 * step, py);
    Send(GM_BUTTON_UP, px + 50, py);
    EXPECT_EQ(glyph->x, oldX + 50);
}

TEST_F(TearOffTest, ACancelledTearOffKeepsTheWindowShown) {
    const struct {
        int dx, dy;
        const char* what;
    } cases[] = {{150, 250, "far from the group"}, {30, 10, "over the group's tabs, through the proxy"}};
    for (const auto& c : cases) {
        GameWindow *a = nullptr, *b = nullptr;
        TearOff(&a, &b, c.dx, c.dy);
        GlyphWatch watch(b->glyph);
        Desktop::CancelDrag(desktop_);
        Step(20);
        ASSERT_TRUE(watch) << c.what;
        EXPECT_TRUE(GameWindow::IsVisible(b)) << c.what;
        EXPECT_FALSE(b->dragging) << c.what;
        EXPECT_EQ(b->dragProxy, nullptr) << c.what;
        Send(GM_BUTTON_UP, x_, y_);
        GameWindow::DestroyAllWindows();
    }
}

}  // namespace

namespace {

// A drop-down inside a game window whose owner never sized its list: the list opens below the control, outside its
// rectangle, as wide as the control and tall enough for its rows, and a click on one of them picks it and closes it.
class WindowComboTest : public WindowInputTest {
protected:
    void SetUp() override {
        WindowInputTest::SetUp();
        AddFrame("combobox", 2, 2);
        window_ = Build(GWF_TITLED | GWF_CLOSE, 100, 100, 300, 200, "Combo");
        combo_ = CreateControl(window_->client, SimpleComboboxClassId, 90, 18, 10, 10, 8, nullptr, nullptr, nullptr);
        ASSERT_NE(combo_, nullptr);
        for (const char* t : {"None", "Chips", "COD"})
            SimpleCombobox::AddTextRow(combo_, t);
        SimpleCombobox::SetRowSelected(combo_, 0, 1);
        Step(20);
    }
    void ClickAt(int x, int y) {
        Send(GM_POINTER_MOVE, x, y, 0);
        Send(GM_BUTTON_DOWN, x, y);
        Send(GM_BUTTON_UP, x, y);
    }
    void ClickCentre(const Glyph* g) {
        ClickAt(g->absX + g->scrollX + g->width / 2, g->absY + g->scrollY + g->height / 2);
    }
    Glyph* List() { return SimpleCombobox::GetListBox(combo_); }
    bool Open() { return Glyph::IsVisible(List()) && (SimpleCombobox::Data(combo_)->comboFlags & SCF_OPEN); }
    std::string Shown() { return String::GetText(SimpleCombobox::GetTextGlyph(combo_)); }

    GameWindow* window_ = nullptr;
    Glyph* combo_ = nullptr;
};

TEST_F(WindowComboTest, AClickOnARowOfTheOpenListPicksIt) {
    ClickCentre(SimpleCombobox::GetTextGlyph(combo_));
    ASSERT_TRUE(Open());
    EXPECT_EQ(List()->width, combo_->width);
    Glyph* last = ListBox::GetRow(List(), 2);
    EXPECT_LE(last->absY + last->height, List()->absY + List()->height);
    Glyph* row = ListBox::GetRow(List(), 1);
    ASSERT_NE(row, nullptr);
    // The row lies below the control, where only the list takes the pointer.
    ASSERT_GE(row->absY + row->scrollY, combo_->absY + combo_->height);
    ClickCentre(row);
    EXPECT_EQ(ListBox::GetSelectedIndex(List()), 1);
    EXPECT_EQ(Shown(), "Chips");
    EXPECT_FALSE(Open());
    // It opens again on the next press and picks another row.
    ClickCentre(SimpleCombobox::GetTextGlyph(combo_));
    ASSERT_TRUE(Open());
    ClickCentre(ListBox::GetRow(List(), 2));
    EXPECT_EQ(Shown(), "COD");
}

TEST_F(WindowComboTest, AListOpenedByTheFocusInAnInactiveWindowPicksTheClickedRow) {
    // Another window is active when the drop-down takes the keyboard focus; the press on the row activates the
    // combo's window, which must not take the focus from the open list before the press picks.
    GameWindow* other = Build(GWF_TITLED | GWF_CLOSE, 500, 300, 200, 100, "Other");
    ClickCentre(other->client);
    ASSERT_EQ(Desktop::GetActiveWindow(desktop_), other->glyph);
    Desktop::SetFocus(desktop_, combo_);
    ASSERT_TRUE(Open());
    ClickCentre(ListBox::GetRow(List(), 2));
    EXPECT_EQ(Desktop::GetActiveWindow(desktop_), window_->glyph);
    EXPECT_EQ(Shown(), "COD");
    EXPECT_FALSE(Open());
}

TEST_F(WindowComboTest, TypingTheFirstLetterPicksAndAClickElsewhereCloses) {
    ClickCentre(SimpleCombobox::GetTextGlyph(combo_));
    ASSERT_TRUE(Open());
    Post(GM_CHARACTER, 0, 'c');
    Step(20);
    EXPECT_EQ(Shown(), "Chips");
    // A press on the window's empty client closes the list and keeps the pick.
    ClickAt(window_->glyph->absX + 250, window_->glyph->absY + 150);
    EXPECT_FALSE(Open());
    EXPECT_EQ(Shown(), "Chips");
}

}  // namespace
