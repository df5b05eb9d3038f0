// ListBox: creation, rows and their cells, keyboard and pointer selection, row drag, scrolling to the selection,
// filtering and the update lock; columns, widths, the header click cycle with its arrow, the sizer, and sorting.
#include <algorithm>
#include <string>
#include <vector>

#include "gui/widgets/button.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/tests/skin_fixture.h"
#include "gui/widgets/view.h"
#include "gui/widgets/view_ctrl.h"

namespace {

using guitest::SentOf;

constexpr int kRowHeight = 20;

class ListBoxTest : public wtest::SkinTest {
protected:
    void SetUp() override {
        wtest::SkinTest::SetUp();
        AddBitmap("listbox_sort_up", 8, 6);
        AddBitmap("listbox_sort_down", 8, 6);
        GlyphClass::SetDefaultSkin(skin_);
        MakeDesktop();
        owner_ = Make(desktop_, 0, 0, 800, 600);
        lb_ = New(ListBoxClassId, owner_, 10, 10, 300, 200);
        guitest::Sends().clear();
    }
    void TearDown() override {
        GlyphClass::SetDefaultSkin(nullptr);
        wtest::SkinTest::TearDown();
    }
    // A plain cell of a fixed height (a Picture that is not auto-sizing takes the column's width).
    static Glyph* Box(int32_t h = kRowHeight) {
        Glyph* p = Glyph::Create(PictureClassId, nullptr);
        Glyph::Resize(p, 50, h);
        return p;
    }
    void AddBoxes(Glyph* lb, int n) {
        for (int i = 0; i < n; ++i)
            ASSERT_NE(ListBox::AddRow(lb, {Box()}), nullptr);
    }
    Glyph* RowView() { return ListBox::Data(lb_)->rowView; }
    // The screen point in the middle of a row as it is drawn.
    void RowPoint(int index, int32_t* x, int32_t* y) {
        Glyph* r = ListBox::GetRow(lb_, index);
        *x = r->absX + r->scrollX + 5;
        *y = r->absY + r->scrollY + r->height / 2;
    }
    int32_t Send(Glyph* g, int code, intptr_t a0 = 0, intptr_t a1 = 0, intptr_t a2 = 0, intptr_t a3 = 0) {
        GlyphMessage m = MakeMessage(code, 0, a0, a1, a2, a3);
        return Glyph::SendMessage(g, &m);
    }
    std::vector<std::pair<intptr_t, intptr_t>> Notified(int code) {
        std::vector<std::pair<intptr_t, intptr_t>> out;
        for (const auto& s : SentOf(owner_, code)) {
            EXPECT_EQ(ArgGlyph(s.args[0]), lb_);
            out.emplace_back(s.args[1], s.args[2]);
        }
        return out;
    }
    std::vector<std::string> Column(Glyph* lb, int32_t id) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < ListBox::GetRowCount(lb); ++i)
            out.push_back(String::GetText(ListBox::GetCell(lb, id, i)));
        return out;
    }
    // A ListBox of three 60-px columns with one row per text of the key column 1.
    void MakeTable(const std::vector<const char*>& keys) {
        ListBox::SetColumnCount(lb_, 3);
        for (int32_t id = 0; id < 3; ++id)
            ListBox::SetColumnWidth(lb_, id, 60);
        int n = 0;
        for (const char* k : keys)
            ListBox::AddRow(lb_, {String::CreateWithNumber(n++), String::CreateWithText(k), Box()});
    }

    Glyph* owner_ = nullptr;
    Glyph* lb_ = nullptr;
};

TEST_F(ListBoxTest, NewListBoxAndRowBuilding) {
    const ListBoxData* d = ListBox::Data(lb_);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(ListBox::GetColumnCount(lb_), 1);
    EXPECT_EQ(ListBox::GetRowCount(lb_), 0);
    EXPECT_EQ(d->currentIndex, -1);
    EXPECT_EQ(d->options, uint32_t(LBO_HEADER_SORT));
    EXPECT_TRUE(Glyph::TestFlag(lb_, GF_HOVER_TRACKED));
    // A single column spans the whole list.
    AddBoxes(lb_, 1);
    EXPECT_EQ(ListBox::GetColumnWidth(lb_, 0), 300);

    // A null first cell adds nothing; extra cells beyond the columns are neither added nor freed.
    EXPECT_EQ(ListBox::AddRow(lb_, {nullptr}), nullptr);
    EXPECT_EQ(ListBox::GetRowCount(lb_), 1);
    Glyph* extra = Box();
    Glyph* row = ListBox::AddRow(lb_, {Box(), extra});
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(Glyph::GetChildCount(row), 2);  // icon + one cell
    EXPECT_EQ(Glyph::GetParent(extra), nullptr);
    Glyph::Free(extra);
    EXPECT_EQ(ListBox::GetRowCount(lb_), 2);
    EXPECT_EQ(ListBox::GetRowCount(owner_), -1);
    EXPECT_EQ(ListBox::GetRowCount(nullptr), -1);

    // Rows stack at the cells' height.
    EXPECT_EQ(ListBox::GetRow(lb_, 1)->y, kRowHeight);
    EXPECT_EQ(ListBox::GetRow(lb_, 1)->width, 300);
}

TEST_F(ListBoxTest, ArrowKeysEnterAndEscape) {
    AddBoxes(lb_, 3);
    struct Case {
        const char* name;
        int32_t current;
        int32_t key;
        int32_t selected;  // expected selected index, and the index notified with message 51
    };
    const Case cases[] = {
        {"down at the last row stays and notifies", 2, 40, 2},
        {"up at the first row stays and notifies", 0, 38, 0},
        {"up from none selects the first", -1, 38, 0},
        {"down from none selects the first", -1, 40, 0},
        {"down moves one", 0, 40, 1},
        {"enter reselects the current row", 1, 13, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListBox::ClearSelection(lb_);
        ListBox::Data(lb_)->currentIndex = c.current;
        guitest::Sends().clear();
        Send(lb_, GM_KEY_DOWN, c.key);
        EXPECT_EQ(ListBox::GetSelectedIndex(lb_), c.selected);
        EXPECT_EQ(ListBox::Data(lb_)->currentIndex, c.selected);
        const auto n = Notified(GM_LIST_SELECTION);
        ASSERT_EQ(n.size(), 1u);
        EXPECT_EQ(n[0].first, c.selected);
    }
    // Escape clears the selection and the current row; Enter then does nothing.
    Desktop::SetFocus(desktop_, lb_);
    Send(lb_, GM_KEY_DOWN, 27);
    EXPECT_EQ(ListBox::GetSelectedIndex(lb_), -1);
    EXPECT_EQ(ListBox::Data(lb_)->currentIndex, -1);
    EXPECT_EQ(Desktop::GetFocus(desktop_), nullptr);
    guitest::Sends().clear();
    Send(lb_, GM_KEY_DOWN, 13);
    EXPECT_TRUE(Notified(GM_LIST_SELECTION).empty());
}

TEST_F(ListBoxTest, SingleSelectUpUnmarksOnlyTheCurrentRowMultiSelectClearsAll) {
    AddBoxes(lb_, 4);
    for (int multi : {0, 1}) {
        SCOPED_TRACE(multi);
        ListBox::SetOption(lb_, LBO_MULTI_SELECT, 1);
        ListBox::ClearSelection(lb_);
        ListBox::SetRowSelectedQuiet(lb_, 0, 1);
        ListBox::SetRowSelectedQuiet(lb_, 2, 1);  // current row 2
        ListBox::SetOption(lb_, LBO_MULTI_SELECT, multi);
        Send(lb_, GM_KEY_DOWN, 38);
        EXPECT_EQ(ListBox::IsRowSelected(lb_, 0), multi ? 0 : 1);
        EXPECT_EQ(ListBox::IsRowSelected(lb_, 1), 1);
        EXPECT_EQ(ListBox::IsRowSelected(lb_, 2), 0);
    }
}

TEST_F(ListBoxTest, PressTogglesAndDropDownModeHides) {
    AddBoxes(lb_, 3);
    int32_t x, y;
    RowPoint(1, &x, &y);
    Send(lb_, GM_BUTTON_DOWN, x, y);
    EXPECT_EQ(ListBox::GetSelectedIndex(lb_), 1);
    EXPECT_EQ(Desktop::GetFocus(desktop_), lb_);
    // Pressed again: without the toggle option it notifies again; with it, it deselects quietly.
    Send(lb_, GM_BUTTON_DOWN, x, y);
    EXPECT_EQ(Notified(GM_LIST_SELECTION).size(), 2u);
    ListBox::SetOption(lb_, LBO_TOGGLE_SELECT, 1);
    Send(lb_, GM_BUTTON_DOWN, x, y);
    EXPECT_EQ(ListBox::GetSelectedIndex(lb_), -1);
    EXPECT_EQ(Notified(GM_LIST_SELECTION).size(), 2u);

    // Drop-down mode: selects, notifies, hides, leaves the focus alone.
    ListBox::SetOption(lb_, LBO_TOGGLE_SELECT, 0);
    ListBox::SetOption(lb_, LBO_DROP_DOWN, 1);
    Desktop::SetFocus(desktop_, owner_);
    RowPoint(2, &x, &y);
    Send(lb_, GM_BUTTON_DOWN, x, y);
    EXPECT_EQ(ListBox::GetSelectedIndex(lb_), 2);
    EXPECT_EQ(Notified(GM_LIST_SELECTION).size(), 3u);
    EXPECT_FALSE(Glyph::TestFlag(lb_, GF_SHOWN));
    EXPECT_EQ(Desktop::GetFocus(desktop_), owner_);
}

TEST_F(ListBoxTest, RowDragReportsStartAndTarget) {
    AddBoxes(lb_, 5);
    for (int i = 0; i < 5; ++i)
        ListBoxRow::SetDraggable(ListBox::GetRow(lb_, i), 1);
    struct Case {
        const char* name;
        int target;   // row under the pointer at the release, or -1 for below the last row
        intptr_t to;  // third argument of message 52
    };
    const Case cases[] = {{"over row 3", 3, 3}, {"below the last row", -1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        guitest::Sends().clear();
        int32_t x, y;
        RowPoint(1, &x, &y);
        Send(lb_, GM_BUTTON_DOWN, x, y);
        EXPECT_EQ(Desktop::GetCapture(desktop_), lb_);
        EXPECT_TRUE(ListBoxRow::IsDragging(ListBox::GetRow(lb_, 1)));
        if (c.target >= 0) {
            RowPoint(c.target, &x, &y);
        } else {
            Glyph* last = ListBox::GetRow(lb_, 4);
            for (int step = 0; step < 3; ++step)  // walk down to the last row first
                Send(lb_, GM_POINTER_MOVE, x, last->absY + last->scrollY + kRowHeight / 2);
            y = last->absY + last->scrollY + 3 * kRowHeight;
        }
        Send(lb_, GM_POINTER_MOVE, x, y);
        Send(lb_, GM_BUTTON_UP, x, y);
        const auto n = Notified(GM_LIST_ROW_DROPPED);
        ASSERT_EQ(n.size(), 1u);
        EXPECT_EQ(n[0].first, 1);
        EXPECT_EQ(n[0].second, c.to);
        EXPECT_EQ(Desktop::GetCapture(desktop_), nullptr);
        EXPECT_FALSE(ListBoxRow::IsDragging(ListBox::GetRow(lb_, 1)));
        EXPECT_EQ(ListBox::Data(lb_)->dragRow, nullptr);
    }
}

TEST_F(ListBoxTest, ScrollToSelectionPlacesTheRowByMode) {
    AddBoxes(lb_, 50);
    // A row view 100 high, as in a list of five visible rows.
    Glyph::Resize(lb_, 300, 100 + (lb_->height - RowView()->height));
    ASSERT_EQ(RowView()->height, 100);
    struct Case {
        const char* name;
        int32_t mode, row, top;
    };
    const Case cases[] = {{"bottom", 3, 49, 900}, {"middle", 2, 25, 440}, {"top", 1, 7, 140}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewCtrl::ScrollTo(lb_, 0, 0);
        ListBox::SetScrollMode(lb_, c.mode);
        ListBox::SetRowSelectedQuiet(lb_, c.row, 1);
        ListBox::ScrollToSelection(lb_);
        int32_t oy = 0;
        View::GetScrollPos(RowView(), nullptr, &oy);
        EXPECT_EQ(-oy, c.top);
        EXPECT_EQ(ListBox::Data(lb_)->hotIndex, c.row);
    }
    // With "only when hidden" and the row in view, nothing moves.
    ListBox::SetOption(lb_, LBO_SCROLL_WHEN_HIDDEN, 1);
    ListBox::SetScrollMode(lb_, 1);
    ListBox::SetRowSelectedQuiet(lb_, 8, 1);
    ListBox::ScrollToSelection(lb_);
    int32_t oy = 0;
    View::GetScrollPos(RowView(), nullptr, &oy);
    EXPECT_EQ(-oy, 140);
}

TEST_F(ListBoxTest, FilterRejectingEveryRowHidesThemAll) {
    AddBoxes(lb_, 4);
    ListBox::SetFilterFunc(
        lb_, [](Glyph*, Glyph*, void*, int32_t) -> int32_t { return 1; }, nullptr, 0);
    EXPECT_EQ(ListBox::Refilter(lb_), 0);
    EXPECT_EQ(ListBox::CountUnfilteredRows(lb_), 0);
    EXPECT_EQ(ListBox::CountFilteredRows(lb_), 4);
    EXPECT_EQ(ListBox::GetRowCount(lb_), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(Glyph::TestFlag(ListBox::GetRow(lb_, i), GF_SHOWN));
}

TEST_F(ListBoxTest, UpdateLockDefersSortAndLayoutToTheEnd) {
    ListBox::SetColumnCount(lb_, 2);
    ListBox::SetColumnWidth(lb_, 0, 50);
    ListBox::SetColumnWidth(lb_, 1, 50);
    ListBox::BeginUpdate(lb_);
    for (int i = 100; i > 0; --i)
        ListBox::AddRow(lb_, {String::CreateWithNumber(i), Box()});
    ListBox::SetColumnSortById(lb_, 0, 1);
    EXPECT_EQ(ListBox::Data(lb_)->needsResort, 1);
    EXPECT_EQ(ListBox::GetRowCount(lb_), 100);
    EXPECT_EQ(ListBox::GetRow(lb_, 99)->y, 0);  // not laid out yet
    EXPECT_EQ(String::GetText(ListBox::GetCell(lb_, 0, 0)), std::string("100"));
    ListBox::EndUpdate(lb_);
    EXPECT_EQ(ListBox::Data(lb_)->needsResort, 0);
    EXPECT_EQ(String::GetText(ListBox::GetCell(lb_, 0, 0)), std::string("1"));
    EXPECT_EQ(String::GetText(ListBox::GetCell(lb_, 0, 99)), std::string("100"));
    EXPECT_EQ(ListBox::GetRow(lb_, 99)->y, 99 * kRowHeight);
}

TEST_F(ListBoxTest, RemovedOrFreedRowsAreNeverNamedAgain) {
    AddBoxes(lb_, 3);
    Glyph* row = ListBox::GetRow(lb_, 1);
    Send(row, GM_POINTER_ENTERED);
    ASSERT_EQ(ListBox::Data(lb_)->hoveredRow, row);
    ListBox::DeleteRow(lb_, 1);
    EXPECT_EQ(ListBox::Data(lb_)->hoveredRow, nullptr);
    EXPECT_EQ(ListBox::GetRowCount(lb_), 2);

    // A row freed by its owner directly, in the middle of a drag: the release reports and touches nothing freed.
    AddBoxes(lb_, 1);
    row = ListBox::GetRow(lb_, 2);
    ListBoxRow::SetDraggable(row, 1);
    int32_t x, y;
    RowPoint(2, &x, &y);
    Send(lb_, GM_BUTTON_DOWN, x, y);
    Send(row, GM_POINTER_ENTERED);
    ASSERT_EQ(ListBox::Data(lb_)->dragRow, row);
    Glyph::Free(row);
    ListBox::Data(lb_)->rowCount--;  // freed behind the list's back: only the glyph tree knows
    EXPECT_EQ(ListBox::Data(lb_)->dragRow, nullptr);
    EXPECT_EQ(ListBox::Data(lb_)->hoveredRow, nullptr);
    EXPECT_EQ(Desktop::GetCapture(desktop_), nullptr);
    Send(lb_, GM_BUTTON_UP, x, y);
    EXPECT_TRUE(Notified(GM_LIST_ROW_DROPPED).empty());
    Desktop::Draw();

    // A detached row remembers a list that is then freed; appending it elsewhere must not reach the freed list.
    row = ListBox::GetRow(lb_, 0);
    Send(row, GM_POINTER_ENTERED);
    ASSERT_EQ(ListBox::DetachRow(lb_, 0), row);
    EXPECT_EQ(ListBox::Data(lb_)->hoveredRow, nullptr);
    Glyph* other = New(ListBoxClassId, owner_, 400, 10, 200, 200);
    Glyph::Free(lb_);
    lb_ = nullptr;
    EXPECT_EQ(ListBox::AppendRow(other, row), row);
    EXPECT_EQ(ListBox::GetRowCount(other), 1);
    // The row's own handler now answers for its new list.
    Send(row, GM_POINTER_ENTERED);
    EXPECT_EQ(ListBox::Data(other)->hoveredRow, row);
    Desktop::Draw();
}

// ---- Columns -----------------------------------------------------------------------------------------------------

TEST_F(ListBoxTest, ColumnWidthsHaveMinimaAndFollowTheIcon) {
    ListBox::SetColumnCount(lb_, 2);
    ListBox::SetColumnWidth(lb_, 1, 3);
    EXPECT_EQ(ListBox::GetColumnWidth(lb_, 1), 10);
    Glyph* row = ListBox::AddRow(lb_, {Box(), Box()});
    Glyph* icon = Glyph::Create(PictureClassId, nullptr);
    Glyph::Resize(icon, 24, 24);
    ListBox::SetRowIcon(lb_, row, icon);
    EXPECT_EQ(ListBox::Data(lb_)->iconWidth, 24);
    ListBox::SetColumnWidth(lb_, 0, 3);
    EXPECT_EQ(ListBox::GetColumnWidth(lb_, 0), 34);
    // Out of range ids do nothing.
    ListBox::SetColumnWidth(lb_, 2, 50);
    EXPECT_EQ(ListBox::GetColumnWidth(lb_, 2), 0);
    EXPECT_EQ(ListBox::ColumnSlotOf(lb_, 5), -1);
}

TEST_F(ListBoxTest, CellsSitInTheirColumnsAfterTheIcon) {
    ListBox::SetColumnCount(lb_, 3);
    for (int32_t id = 0; id < 3; ++id)
        ListBox::SetColumnWidth(lb_, id, 60);
    Glyph* row = ListBox::AddRow(lb_, {Box(), Box(), Box()});
    // Sizers are 2 wide; indent 1.
    EXPECT_EQ(ListBox::GetCell(lb_, 0, 0)->x, 1);
    EXPECT_EQ(ListBox::GetCell(lb_, 1, 0)->x, 62 + 1);
    EXPECT_EQ(ListBox::GetCell(lb_, 2, 0)->x, 124 + 1);
    EXPECT_EQ(row->width, 3 * 62);
    // Hiding the middle column closes the gap and hides its cells.
    ListBox::HideColumn(lb_, 1);
    EXPECT_EQ(ListBox::IsColumnHidden(lb_, 1), 1);
    EXPECT_TRUE(Glyph::TestFlag(ListBox::GetCell(lb_, 1, 0), GF_FILTERED));
    EXPECT_EQ(ListBox::GetCell(lb_, 2, 0)->x, 62 + 1);
    EXPECT_EQ(ListBox::GetRow(lb_, 0)->width, 2 * 62);
}

// One header layout gives the settled header: the buttons, sizers and filler take their places from the widths
// just set (not from the widths of the layout before), each button's client its size inside the new height, and a
// further layout changes nothing. Built under one update lock, the header is laid out once, at its end.
TEST_F(ListBoxTest, OneHeaderLayoutGivesTheSettledHeader) {
    // Header buttons framed thicker at the top (4) than at the bottom (1).
    for (const char* corner : {"btnuptopleft", "btnuptopright"})
        AddBitmap(corner, 3, 4);
    for (const char* corner : {"btnupbottomleft", "btnupbottomright"})
        AddBitmap(corner, 3, 1);
    AddBitmap("btnuptop", 1, 4);
    AddBitmap("btnupbottom", 1, 1);
    AddBitmap("btnupleft", 3, 1);
    AddBitmap("btnupright", 3, 1);
    // Every glyph below the header with its place, size and scroll.
    const auto geometry = [](Glyph* root) {
        std::vector<std::vector<int32_t>> out;
        const auto walk = [&out](const auto& self, Glyph* g) -> void {
            out.push_back({g->x, g->y, g->width, g->height, g->offsetX, g->offsetY});
            for (int32_t i = 0; i < Glyph::GetChildCount(g); ++i)
                self(self, Glyph::GetChild(g, i));
        };
        walk(walk, root);
        return out;
    };
    struct Step {
        const char* what;
        void (*act)(Glyph* lb);
        std::vector<int32_t> widths;  // 0: hidden
        int32_t sorted;               // the column with the arrow, -1 none
    };
    const Step steps[] = {
        {"built under one update lock",
         [](Glyph* lb) {
             ListBox::BeginUpdate(lb);
             ListBox::SetColumnCount(lb, 3);
             const char* titles[] = {"Name", "Level", "Zone"};
             const int32_t widths[] = {60, 80, 40};
             for (int32_t id = 0; id < 3; ++id) {
                 ListBox::SetColumnTitle(lb, id, titles[id]);
                 ListBox::SetColumnWidth(lb, id, widths[id]);
             }
             ListBox::EndUpdate(lb);
         },
         {60, 80, 40},
         -1},
        {"first column widened", [](Glyph* lb) { ListBox::SetColumnWidth(lb, 0, 90); }, {90, 80, 40}, -1},
        {"last column sorted", [](Glyph* lb) { ListBox::SetColumnSortById(lb, 2, 1); }, {90, 80, 40}, 2},
        {"middle column hidden", [](Glyph* lb) { ListBox::HideColumn(lb, 1); }, {90, 0, 40}, 2},
        {"last column narrowed", [](Glyph* lb) { ListBox::SetColumnWidth(lb, 2, 20); }, {90, 0, 20}, 2},
    };
    Glyph* header = ListBox::GetHeader(lb_);
    const int32_t sizer = ListBox::GetSizerWidth(lb_);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(lb_);
        int32_t title = 0;
        for (int32_t id = 0; id < 3; ++id)
            title = std::max(title,
                             Glyph::GetHeight(Edit::GetLine(Button::GetLabel(ListBox::GetColumnButton(lb_, id)), 0)));
        ASSERT_GT(title, 0);
        const int32_t hh = std::max(title, ListBox::Data(lb_)->minHeaderHeight);
        int32_t x = 0;
        for (int32_t id = 0; id < 3; ++id) {
            Glyph* button = ListBox::GetColumnButton(lb_, id);
            EXPECT_EQ(button->width, step.widths[size_t(id)]) << id;
            EXPECT_EQ(button->height, hh) << id;
            if (step.widths[size_t(id)] == 0)
                continue;
            EXPECT_EQ(button->x, x) << id;
            EXPECT_EQ(Glyph::GetChild(header, 2 * id + 1)->x, x + step.widths[size_t(id)]) << id;
            Glyph* client = Window::GetClient(button);
            EXPECT_EQ(client->y, 4) << id;
            EXPECT_EQ(client->height, hh - 5) << id;
            x += step.widths[size_t(id)] + sizer;
        }
        int32_t clientWidth = 0;
        Frame::GetClientSize(lb_, &clientWidth, nullptr);
        Glyph* filler = ListBox::GetHeaderFiller(lb_);
        EXPECT_EQ(filler->x, x);
        EXPECT_EQ(filler->width, clientWidth - x);
        EXPECT_EQ(header->width, clientWidth);
        EXPECT_EQ(ListBox::GetHeaderHeight(lb_), hh);
        EXPECT_EQ(RowView()->y, hh);
        if (step.sorted >= 0) {
            Glyph* arrow = ListBox::Data(lb_)->sortArrow;
            Glyph* client = Window::GetClient(ListBox::GetColumnButton(lb_, step.sorted));
            ASSERT_EQ(Glyph::GetParent(arrow), client);
            // Centred in the client's height (the arrow is 6 high), after the title's text.
            EXPECT_EQ(arrow->y, (hh - 5) / 2 - 3);
            EXPECT_GT(arrow->x, 5);
        }
        const auto settled = geometry(header);
        ListBox::LayoutHeader(lb_);
        EXPECT_EQ(geometry(header), settled);
    }
}

TEST_F(ListBoxTest, SizerDragWidensTheColumnBeforeIt) {
    ListBox::SetColumnCount(lb_, 3);
    for (int32_t id = 0; id < 3; ++id)
        ListBox::SetColumnWidth(lb_, id, 60);
    Glyph* header = ListBox::GetHeader(lb_);
    Glyph* sizer = Glyph::GetChild(header, 1);
    const int32_t before2 = ListBox::GetColumnButton(lb_, 2)->x;
    EXPECT_EQ(Send(sizer, GM_DRAGGED, 0, 0, 0, 7), 0);
    EXPECT_EQ(ListBox::GetColumnWidth(lb_, 0), 67);
    EXPECT_EQ(ListBox::GetColumnButton(lb_, 2)->x, before2 + 7);
    EXPECT_EQ(Glyph::GetChild(header, 1)->x, 67);
    // A locked sizer does not move.
    ListBox::LockColumnWidth(lb_, 0);
    EXPECT_EQ(ListBox::IsColumnResizable(lb_, 0), 0);
    Send(sizer, GM_DRAGGED, 0, 0, 0, 7);
    EXPECT_EQ(ListBox::GetColumnWidth(lb_, 0), 67);
}

TEST_F(ListBoxTest, HeaderClicksCycleTheSortAndMoveTheArrow) {
    MakeTable({"b", "c", "a"});
    Glyph* arrow = ListBox::Data(lb_)->sortArrow;
    auto click = [&](int32_t id) {
        Glyph* b = ListBox::GetColumnButton(lb_, id);
        Send(b, GM_CLICKED, GlyphArg(b));
    };
    struct Step {
        int32_t column;
        int32_t state0, state1;
        std::vector<std::string> keys;
        const char* arrowPicture;
    };
    const std::vector<Step> steps = {
        {1, 0, 1, {"a", "b", "c"}, "listbox_sort_up"},
        {1, 0, 2, {"c", "b", "a"}, "listbox_sort_down"},
        {1, 0, 1, {"a", "b", "c"}, "listbox_sort_up"},
        {0, 1, 0, {"b", "c", "a"}, "listbox_sort_up"},
    };
    for (const Step& s : steps) {
        click(s.column);
        EXPECT_EQ(ListBox::GetColumnSort(lb_, 0), s.state0);
        EXPECT_EQ(ListBox::GetColumnSort(lb_, 1), s.state1);
        EXPECT_EQ(Column(lb_, 1), s.keys);
        EXPECT_EQ(Glyph::GetParent(arrow), Window::GetClient(ListBox::GetColumnButton(lb_, s.column)));
        EXPECT_EQ(Picture::GetPicture(arrow), V3D_MatLib_FindBitmap(skin_, s.arrowPicture));
    }
    // Without header sorting a click changes nothing.
    ListBox::SetOption(lb_, LBO_HEADER_SORT, 0);
    click(1);
    EXPECT_EQ(ListBox::GetColumnSort(lb_, 1), 0);
    EXPECT_EQ(ListBox::GetColumnSort(lb_, 0), 1);

    // Rebuilding the columns keeps the arrow alive (ASan would catch a freed one at the list's free).
    ListBox::SetColumnCount(lb_, 2);
    EXPECT_EQ(ListBox::Data(lb_)->sortArrow, arrow);
    EXPECT_EQ(Glyph::GetParent(arrow), nullptr);
    ListBox::SetColumnSortById(lb_, 1, 2);
    EXPECT_EQ(Glyph::GetParent(arrow), Window::GetClient(ListBox::GetColumnButton(lb_, 1)));
}

TEST_F(ListBoxTest, SortByTextNumbersAndFloats) {
    struct Case {
        const char* name;
        std::vector<const char*> keys;
        int32_t state;
        std::vector<std::string> sorted;
    };
    const Case cases[] = {
        {"integers before text", {"10", "9", "-3", "abc"}, 1, {"-3", "9", "10", "abc"}},
        {"floats", {"1.5", "1.25"}, 1, {"1.25", "1.5"}},
        {"descending", {"b", "C", "a"}, 2, {"C", "b", "a"}},
        {"case-blind and stable", {"b", "B", "a"}, 1, {"a", "b", "B"}},
        {"huge numbers saturate",
         {"99999999999999999999999", "5", "-99999999999999999999999"},
         1,
         {"-99999999999999999999999", "5", "99999999999999999999999"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListBox::DeleteAllRows(lb_);
        ListBox::SetColumnSortById(lb_, 1, 0);
        MakeTable(c.keys);
        ListBox::SetColumnSortById(lb_, 1, c.state);
        EXPECT_EQ(Column(lb_, 1), c.sorted);
    }
}

TEST_F(ListBoxTest, CompareCellTextRules) {
    struct Case {
        const char *a, *b;
        int32_t numeric, kind, result;
    };
    const Case cases[] = {
        {"9", "10", 1, 1, -1},
        {"abc", "ABD", 0, 0, -1},
        {"x", nullptr, 0, 0, -1},
        {nullptr, "x", 0, 0, 1},
        {"1.5", "1.25", 1, 2, 1},
        {"2", "-3", 1, 1, 1},
        {"2", "abc", 1, 1, -1},
        {" 7", "7", 1, 1, 0},
        // Floats are read at float precision; past its range they are infinite.
        {"1e400", "1", 1, 2, 1},
        {"3.0", "3", 1, 2, 0},
        {"1.00000001", "1", 1, 2, 0},
        {"1e-400", "0", 1, 2, 0},
        // Integers saturate instead of wrapping.
        {"99999999999999999999", "1", 1, 1, 1},
        {"-99999999999999999999", "1", 1, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a ? c.a : "null") + " vs " + (c.b ? c.b : "null"));
        EXPECT_EQ(ListBox::CompareCellText(c.a, c.b, c.numeric, c.kind), c.result);
    }
}

TEST_F(ListBoxTest, RowsWithoutKeyTextComeFirstAndFilteredRowsLast) {
    ListBox::SetColumnCount(lb_, 2);
    ListBox::SetColumnWidth(lb_, 0, 50);
    ListBox::SetColumnWidth(lb_, 1, 50);
    Glyph* p1 = Box();
    Glyph* p2 = Box();
    ListBox::AddRow(lb_, {String::CreateWithText("r0"), String::CreateWithText("b")});
    ListBox::AddRow(lb_, {String::CreateWithText("p1"), p1});
    ListBox::AddRow(lb_, {String::CreateWithText("f"), String::CreateWithText("0")});
    ListBox::AddRow(lb_, {String::CreateWithText("r1"), String::CreateWithText("a")});
    ListBox::AddRow(lb_, {String::CreateWithText("p2"), p2});
    ListBox::SetFilterFunc(
        lb_,
        [](Glyph*, Glyph* row, void*, int32_t) -> int32_t {
            return std::string(String::GetText(Glyph::GetChild(row, 1))) == "f";
        },
        nullptr, 0);
    ListBox::Refilter(lb_);
    ListBox::SetColumnSortById(lb_, 1, 1);
    EXPECT_EQ(Column(lb_, 0), (std::vector<std::string>{"p2", "p1", "r1", "r0", "f"}));
}

// Scrolling leaves the cells of rows out of view behind; every row the list shows again has its cells on it.
TEST_F(ListBoxTest, RowsComingBackIntoViewBringTheirCells) {
    ListBox::SetColumnCount(lb_, 2);
    for (int32_t id = 0; id < 2; ++id)
        ListBox::SetColumnWidth(lb_, id, 60);
    for (int i = 0; i < 40; ++i)
        ListBox::AddRow(lb_, {Box(), String::CreateWithNumber(i)});
    auto cellsOnTheirRows = [&](const char* when) {
        int shown = 0;
        int32_t offsetY = 0;
        View::GetScrollPos(RowView(), nullptr, &offsetY);
        const int32_t top = RowView()->absY + RowView()->scrollY;
        for (int32_t i = 0; i < ListBox::GetRowCount(lb_); ++i) {
            Glyph* row = ListBox::GetRow(lb_, i);
            // Every row, shown or not, sits where the scroll puts it.
            EXPECT_EQ(row->absY + row->scrollY, top + i * kRowHeight + offsetY) << when << ", row " << i;
            if (!Glyph::TestFlag(row, GF_SHOWN))
                continue;
            ++shown;
            for (int32_t id = 0; id < 2; ++id) {
                Glyph* cell = ListBox::GetCell(lb_, id, i);
                EXPECT_EQ(cell->absY + cell->scrollY, row->absY + row->scrollY) << when << ", row " << i;
            }
        }
        EXPECT_GT(shown, 0) << when;
    };
    ViewCtrl::ScrollTo(lb_, 0, 25 * kRowHeight);
    cellsOnTheirRows("scrolled down");
    ViewCtrl::ScrollTo(lb_, 0, 0);
    cellsOnTheirRows("back at the top");
    // Rows a filter let through again come back with their cells too.
    ListBox::SetFilterFunc(
        lb_, [](Glyph*, Glyph*, void*, int32_t) -> int32_t { return 1; }, nullptr, 0);
    ListBox::Refilter(lb_);
    ViewCtrl::ScrollTo(lb_, 0, 10 * kRowHeight);
    ListBox::SetFilterFunc(lb_, nullptr, nullptr, 0);
    ListBox::Refilter(lb_);
    cellsOnTheirRows("unfiltered");
}

// The rows take a scroll from the row layout's walk (the row view leaves them to it): after every step each row and
// each cell of a shown row sits exactly where a row view displacing all of its rows itself puts them.
TEST_F(ListBoxTest, RowsSitWhereAViewWalkingEveryRowPutsThem) {
    Glyph* ref = New(ListBoxClassId, owner_, 10, 220, 300, 200);
    View::SetOwnerScrollsChildren(ListBox::Data(ref)->rowView, 0);
    Glyph* boxes[] = {lb_, ref};
    for (Glyph* lb : boxes) {
        ListBox::SetColumnCount(lb, 2);
        for (int32_t id = 0; id < 2; ++id)
            ListBox::SetColumnWidth(lb, id, 60);
        for (int i = 0; i < 60; ++i)
            ListBox::AddRow(lb, {Box(), String::CreateWithNumber(i)});
    }
    const int32_t rowY = 210;  // ref lies this much lower on the screen
    auto same = [&](const char* step) {
        Glyph* fastView = ListBox::Data(lb_)->rowView;
        Glyph* refView = ListBox::Data(ref)->rowView;
        int32_t fx = 0, fy = 0, rx = 0, ry = 0;
        View::GetScrollPos(fastView, &fx, &fy);
        View::GetScrollPos(refView, &rx, &ry);
        EXPECT_EQ(fx, rx) << step;
        EXPECT_EQ(fy, ry) << step;
        ASSERT_EQ(ListBox::GetRowCount(lb_), ListBox::GetRowCount(ref)) << step;
        for (int32_t i = 0; i < ListBox::GetRowCount(lb_); ++i) {
            Glyph* a = ListBox::GetRow(lb_, i);
            Glyph* b = ListBox::GetRow(ref, i);
            EXPECT_EQ(Glyph::TestFlag(a, GF_SHOWN), Glyph::TestFlag(b, GF_SHOWN)) << step << ", row " << i;
            EXPECT_EQ(a->absX + a->scrollX, b->absX + b->scrollX) << step << ", row " << i;
            EXPECT_EQ(a->absY + a->scrollY + rowY, b->absY + b->scrollY) << step << ", row " << i;
            EXPECT_EQ(a->offsetY, b->offsetY) << step << ", row " << i;
            if (!Glyph::TestFlag(a, GF_SHOWN))
                continue;
            for (int32_t id = 0; id < 2; ++id) {
                Glyph* ca = ListBox::GetCell(lb_, id, i);
                Glyph* cb = ListBox::GetCell(ref, id, i);
                EXPECT_EQ(ca->absX + ca->scrollX, cb->absX + cb->scrollX) << step << ", row " << i;
                EXPECT_EQ(ca->absY + ca->scrollY + rowY, cb->absY + cb->scrollY) << step << ", row " << i;
            }
        }
    };
    struct Step {
        const char* name;
        void (*apply)(Glyph* lb);
    };
    const Step steps[] = {
        {"scrolled to row 25", [](Glyph* lb) { ViewCtrl::ScrollTo(lb, 0, 25 * kRowHeight); }},
        {"one row down", [](Glyph* lb) { ViewCtrl::ScrollBy(lb, 0, kRowHeight); }},
        {"half a row up", [](Glyph* lb) { ViewCtrl::ScrollBy(lb, 0, -kRowHeight / 2); }},
        {"a row added while scrolled",
         [](Glyph* lb) {
             ListBox::AddRow(lb, {Box(), String::CreateWithNumber(99)});
         }},
        {"a row in view deleted", [](Glyph* lb) { ListBox::DeleteRow(lb, 27); }},
        {"scrolled under the update lock",
         [](Glyph* lb) {
             ListBox::BeginUpdate(lb);
             ViewCtrl::ScrollTo(lb, 0, 40 * kRowHeight);
         }},
        {"the lock ended", [](Glyph* lb) { ListBox::EndUpdate(lb); }},
        {"every other row filtered out",
         [](Glyph* lb) {
             ListBox::SetFilterFunc(
                 lb,
                 [](Glyph*, Glyph* row, void*, int32_t) -> int32_t {
                     return Glyph::IndexOfChild(row->parent, row) % 2;
                 },
                 nullptr, 0);
             ListBox::Refilter(lb);
         }},
        {"back at the top", [](Glyph* lb) { ViewCtrl::ScrollTo(lb, 0, 0); }},
    };
    same("filled");
    for (const Step& step : steps) {
        for (Glyph* lb : boxes)
            step.apply(lb);
        same(step.name);
    }
}

// A caller's glyph in a column's header takes the title's place and sets the header height (with the extra).
TEST_F(ListBoxTest, HeaderGlyphReplacesTheTitle) {
    ListBox::SetColumnCount(lb_, 2);
    for (int32_t id = 0; id < 2; ++id)
        ListBox::SetColumnWidth(lb_, id, 60);
    ListBox::SetHeaderExtra(lb_, 6);
    Glyph* icon = Box(30);
    EXPECT_EQ(ListBox::SetColumnHeaderGlyph(lb_, 2, icon), nullptr);
    EXPECT_EQ(ListBox::SetColumnHeaderGlyph(lb_, 1, nullptr), nullptr);
    EXPECT_EQ(Glyph::GetParent(icon), nullptr);
    ASSERT_EQ(ListBox::SetColumnHeaderGlyph(lb_, 1, icon), icon);

    EXPECT_EQ(ListBox::HasColumnHeaderGlyph(lb_, 1), 1);
    EXPECT_EQ(ListBox::HasColumnHeaderGlyph(lb_, 0), 0);
    EXPECT_EQ(ListBox::HasColumnHeaderGlyph(lb_, 2), -1);
    EXPECT_TRUE(Glyph::IsDescendantOf(icon, ListBox::GetColumnButton(lb_, 1)));
    EXPECT_EQ(ListBox::GetHeaderHeight(lb_), 30 + 6);
    EXPECT_EQ(RowView()->y, 30 + 6);
    // Inside the header's height.
    Glyph* header = ListBox::GetHeader(lb_);
    EXPECT_GE(icon->absY + icon->scrollY, header->absY);
    EXPECT_LE(icon->absY + icon->scrollY + icon->height, header->absY + header->height);

    ASSERT_NE(ListBox::SetColumnTitle(lb_, 1, "Name"), nullptr);
    EXPECT_EQ(ListBox::HasColumnHeaderGlyph(lb_, 1), 0);
}

// Skinned header buttons take the "<state>bg" picture as their label's; the filler is not a column button.
TEST_F(ListBoxTest, SkinnedHeaderButtons) {
    V3DBITMAP* bg = AddBitmap("btnupbg", 4, 4);
    AddBitmap("btndnbg", 4, 4);  // the filler's state
    ListBox::SetColumnCount(lb_, 2);
    Glyph* filler = ListBox::GetHeaderFiller(lb_);
    Picture::SetPicture(Button::GetLabel(filler), nullptr);
    ListBox::SetHeaderSkinned(lb_, 0);
    for (int32_t id = 0; id < 2; ++id) {
        Glyph* button = ListBox::GetColumnButton(lb_, id);
        EXPECT_EQ(Button::GetButtonFlags(button) & BF_LABEL_FOLLOWS_STATE, 0u);
        Picture::SetPicture(Button::GetLabel(button), nullptr);
    }
    ListBox::SetHeaderSkinned(lb_, 1);
    for (int32_t id = 0; id < 2; ++id) {
        Glyph* button = ListBox::GetColumnButton(lb_, id);
        EXPECT_NE(Button::GetButtonFlags(button) & BF_LABEL_FOLLOWS_STATE, 0u);
        EXPECT_EQ(Picture::GetPicture(Button::GetLabel(button)), bg);
    }
    EXPECT_EQ(Picture::GetPicture(Button::GetLabel(filler)), nullptr);
}

// Slots and ids part once a column moves: the slot operations act on the column in that place.
TEST_F(ListBoxTest, SlotOperationsFollowTheDisplayOrder) {
    MakeTable({"b", "a"});
    ListBox::MoveColumn(lb_, 0, 2);  // column 0 now shows last
    ASSERT_EQ(ListBox::ColumnSlotOf(lb_, 0), 2);
    ListBox::SetColumnSortById(lb_, 0, 2);
    EXPECT_EQ(ListBox::GetColumnSortAt(lb_, 2), 2);
    EXPECT_EQ(ListBox::GetColumnSortAt(lb_, 0), 0);
    EXPECT_EQ(ListBox::GetColumnSortAt(lb_, 3), 0);
    ListBox::IndentColumnAt(lb_, 0);  // slot 0 holds column 1
    EXPECT_EQ(ListBox::GetColumnIndent(lb_, 1), 3);
    EXPECT_EQ(ListBox::GetColumnIndent(lb_, 0), 1);
    ListBox::SetColumnAlignmentAt(lb_, 2, 2);
    EXPECT_EQ(ListBox::GetColumnAlignment(lb_, 0), 2);
    EXPECT_EQ(ListBox::GetColumnIndent(lb_, 0), 0);  // right alignment drops the indent
}

}  // namespace

namespace {

class ListBoxPaintTest : public ListBoxTest {
protected:
    // The rows (by index) lying wholly inside the row view whose top edge a fill of the given colour starts at.
    std::vector<int> FilledRows(const std::vector<V3DTLVERTEX>& drawn, uint32_t diffuse) {
        std::vector<int> rows;
        const int32_t top = RowView()->absY, bottom = top + RowView()->height;
        for (int i = 0; i < ListBox::GetRowCount(lb_); ++i) {
            Glyph* r = ListBox::GetRow(lb_, i);
            const int32_t y = r->absY + r->scrollY;
            if (!Glyph::TestFlag(r, GF_SHOWN) || y < top || y + r->height > bottom)
                continue;
            // Each fill is one quad of six vertices; its top is the smallest y (vertices sit on pixel centres).
            for (size_t q = 0; q + 6 <= drawn.size(); q += 6) {
                float qy = drawn[q].y;
                for (size_t k = q; k < q + 6; ++k)
                    qy = std::min(qy, drawn[k].y);
                if (drawn[q].diffuse == diffuse && int32_t(qy + 0.5f) == y) {
                    rows.push_back(i);
                    break;
                }
            }
        }
        return rows;
    }
};

TEST_F(ListBoxPaintTest, StripesKeepTheirRowsWhenScrolledAndSelectionIsFilled) {
    AddBoxes(lb_, 20);
    Glyph::Resize(lb_, 300, 100 + (lb_->height - RowView()->height));
    ListBox::SetOption(lb_, LBO_STRIPED, 1);
    ListBox::SetDefaultStripeColour(lb_);  // (128, 128, 128, 16)
    ListBox::SetSelectionColour(lb_, 10, 20, 30, 64);
    ListBox::SetRowSelectedQuiet(lb_, 1, 1);
    constexpr uint32_t kStripe = 0x10808080u, kSelection = 0x400A141Eu;
    Drawn();
    Frame();
    std::vector<V3DTLVERTEX> drawn = Drawn();
    EXPECT_EQ(FilledRows(drawn, kStripe), (std::vector<int>{1, 3}));
    EXPECT_EQ(FilledRows(drawn, kSelection), (std::vector<int>{1}));

    // Scrolled by one and a half rows: row 1 is the first one painted, and the stripes stay on the odd rows.
    ViewCtrl::ScrollBy(lb_, 0, -kRowHeight * 3 / 2);
    ASSERT_EQ(ListBox::Data(lb_)->firstVisibleRow, 1);
    Frame();
    drawn = Drawn();
    EXPECT_EQ(FilledRows(drawn, kStripe), (std::vector<int>{3, 5}));
}

}  // namespace

TEST_F(ListBoxTest, APressOnACellsTextOrANestedLabelSelectsItsRow) {
    // A row of a text cell and a view holding a label (as a row's name and its formula cell are built).
    ListBox::SetColumnCount(lb_, 2);
    ListBox::SetColumnWidth(lb_, 0, 100);
    ListBox::SetColumnWidth(lb_, 1, 100);
    for (int i = 0; i < 3; ++i) {
        Glyph* view = Glyph::Create(ViewClassId, nullptr);
        Glyph::Resize(view, 80, kRowHeight);
        Glyph* label = Glyph::Create(StringClassId, nullptr);
        String::SetText(label, "12%");
        Glyph::AppendChild(label, view);
        Glyph::Move(label, 10, 2);
        ListBox::AddRow(lb_, {String::CreateWithText("Coordination"), view});
    }
    Frame();
    struct Case {
        const char* name;
        int32_t row;
        Glyph* (*pressed)(Glyph* lb, int32_t row);
    } const cases[] = {
        {"the text cell", 1, [](Glyph* lb, int32_t row) { return ListBox::GetCell(lb, 0, row); }},
        {"a label inside a cell", 2,
         [](Glyph* lb, int32_t row) { return Glyph::GetChild(ListBox::GetCell(lb, 1, row), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Glyph* g = c.pressed(lb_, c.row);
        const int32_t x = g->absX + g->scrollX + 3, y = g->absY + g->scrollY + g->height / 2;
        ASSERT_EQ(Desktop::FindGlyphAt(desktop_, x, y), g);
        Post(GM_BUTTON_DOWN, x, y, 0, 1);
        Post(GM_BUTTON_UP, x, y, 0, 1);
        Frame();
        EXPECT_EQ(ListBox::GetSelectedIndex(lb_), c.row);
    }
}

TEST_F(ListBoxTest, RowsStayBelowTheHeaderWhenTheContentChanges) {
    ListBox::SetColumnCount(lb_, 1);
    ListBox::SetColumnWidth(lb_, 0, 120);
    ListBox::SetColumnTitle(lb_, 0, "Name");
    for (const char* name : {"Agility", "Coordination"})
        ListBox::AddRow(lb_, {String::CreateWithText(name)});
    Frame();
    const ListBoxData* d = ListBox::Data(lb_);
    ASSERT_GT(d->headerHeight, 0);
    // Rows added later change the view's content: the view control places its view again.
    ListBox::AddRow(lb_, {String::CreateWithText("Perception")});
    GlyphMessage changed = MakeMessage(GM_CONTENT_CHANGED, GlyphArg(RowView()), GlyphArg(RowView()));
    Glyph::SendMessage(lb_, &changed);
    Frame();
    EXPECT_EQ(RowView()->y, d->headerHeight);
    // So a press on a row's text reaches the row, not the header above it.
    Glyph* name = ListBox::GetCell(lb_, 0, 0);
    const int32_t x = name->absX + name->scrollX + 3, y = name->absY + name->scrollY + name->height / 2;
    EXPECT_EQ(Desktop::FindGlyphAt(desktop_, x, y), name);
    Post(GM_BUTTON_DOWN, x, y, 0, 1);
    Post(GM_BUTTON_UP, x, y, 0, 1);
    Frame();
    EXPECT_EQ(ListBox::GetSelectedIndex(lb_), 0);
}
