// TextBox: filling from a text (indents, alternating colours, no empty rows, the caller's text untouched, wrapping),
// the arrow and page keys, presses and the selection marks, and the rows shown and placed while scrolling.
#include <algorithm>
#include <string>
#include <vector>

#include "gui/widgets/string.h"
#include "gui/widgets/tests/skin_fixture.h"
#include "gui/widgets/text_box.h"
#include "gui/widgets/view.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_constants.h"

namespace {

class TextBoxTest : public wtest::SkinTest {
protected:
    void SetUp() override {
        wtest::SkinTest::SetUp();
        GlyphClass::SetDefaultSkin(skin_);
        MakeDesktop();
        owner_ = Make(desktop_, 0, 0, 800, 600);
        tb_ = New(TextBoxClassId, owner_, 10, 10, 300, 200);
        ASSERT_NE(TextBox::Data(tb_), nullptr);
    }
    void TearDown() override {
        GlyphClass::SetDefaultSkin(nullptr);
        wtest::SkinTest::TearDown();
    }
    int32_t Key(int key) {
        GlyphMessage m = MakeMessage(GM_KEY_DOWN, 0, key);
        return Glyph::SendMessage(tb_, &m);
    }
    Glyph* RowString(int i) { return Glyph::GetChild(TextBox::GetRow(tb_, i), 0); }
    std::vector<int> Selected() {
        std::vector<int> out;
        for (int i = 0; i < TextBox::GetRowCount(tb_); ++i)
            if (Glyph::TestFlag(TextBox::GetRow(tb_, i), GF_SELECTED))
                out.push_back(i);
        return out;
    }
    // A text of n numbered lines.
    static std::string Lines(int n) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += "line " + std::to_string(i) + "\n";
        return text;
    }
    // The one-line height of the default font, measured by a String of its own.
    static int32_t LineHeight() {
        Glyph* s = String::CreateWithText("x");
        const int32_t h = s->height;
        Glyph::Free(s);
        return h;
    }

    Glyph* owner_ = nullptr;
    Glyph* tb_ = nullptr;
};

TEST_F(TextBoxTest, TabbedLinesAreIndentedAndStripedBThenAAndAPlainLineRestartsTheRun) {
    TextBox::SetAltTextColourA(tb_, 1, 2, 3, 255);
    TextBox::SetAltTextColourB(tb_, 4, 5, 6, 255);
    TextBox::SetTextColour(tb_, 7, 8, 9, 255);
    char text[] = "Heading\n\tfirst\n\n\tsecond\nClosing\n\tthird\n";
    const std::string before = text;
    TextBox::SetText(tb_, text, 0);
    EXPECT_EQ(std::string(text), before) << "the caller's text is not split in place";

    struct Expected {
        const char* text;
        int32_t indent;
        int32_t rgb[3];
    };
    const Expected rows[] = {{"Heading", 0, {7, 8, 9}},
                             {"first", 20, {4, 5, 6}},
                             {"second", 20, {1, 2, 3}},
                             {"Closing", 0, {7, 8, 9}},
                             {"third", 20, {4, 5, 6}}};
    ASSERT_EQ(TextBox::GetRowCount(tb_), 5) << "two line breaks in a row make no empty row";
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        Glyph* s = RowString(i);
        EXPECT_STREQ(String::GetText(s), rows[i].text);
        EXPECT_EQ(String::GetIndent(s), rows[i].indent);
        int32_t r = 0, g = 0, b = 0, a = 0;
        String::GetCharColor(s, 0, &r, &g, &b, &a);
        EXPECT_EQ(std::vector<int32_t>({r, g, b}), std::vector<int32_t>(rows[i].rgb, rows[i].rgb + 3));
    }
    // Rows stack without gaps, each as high as its String.
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(TextBox::GetRow(tb_, i)->y, TextBox::GetRow(tb_, i - 1)->y + RowString(i - 1)->height);

    // Without alternate colours every line takes the plain pair.
    TextBox::SetAlternateColours(tb_, 0);
    TextBox::SetText(tb_, "a\n\tb", 0);
    int32_t r = 0, g = 0, b = 0, a = 0;
    String::GetCharColor(RowString(1), 0, &r, &g, &b, &a);
    EXPECT_EQ(std::vector<int32_t>({r, g, b}), std::vector<int32_t>({7, 8, 9}));
}

TEST_F(TextBoxTest, AWrappedLineIsOneTallerRowWithTheSpacingBelow) {
    const int32_t line = LineHeight();
    TextBox::SetText(tb_, "short", 100);
    EXPECT_EQ(TextBox::GetRow(tb_, 0)->height, line + 2) << "one line plus the row spacing";

    TextBox::SetWordWrap(tb_);
    TextBox::SetText(tb_, "a long line of many words that cannot fit into one hundred pixels", 100);
    ASSERT_EQ(TextBox::GetRowCount(tb_), 1);
    Glyph* s = RowString(0);
    const int32_t lines = String::GetLineCount(s);
    EXPECT_GT(lines, 1);
    EXPECT_EQ(TextBox::GetRow(tb_, 0)->height, lines * line + 2);
}

TEST_F(TextBoxTest, ArrowKeysStopAtTheEndsAndDoNothingOnAnEmptyBox) {
    for (int key : {kKeyUp, kKeyDown, kKeyPageUp, kKeyPageDown, kKeyEnter}) {
        EXPECT_EQ(Key(key), 1);
        EXPECT_EQ(TextBox::Data(tb_)->currentIndex, -1) << key;
    }
    TextBox::SetText(tb_, "a\nb\nc", 0);
    guitest::Sends().clear();
    Key(kKeyUp);
    EXPECT_EQ(Selected(), std::vector<int>{0}) << "Up from no row selects the first";
    Key(kKeyDown);
    Key(kKeyDown);
    Key(kKeyDown);
    EXPECT_EQ(Selected(), std::vector<int>{2}) << "Down on the last row stays on it";
    EXPECT_TRUE(guitest::SentOf(owner_, GM_LIST_SELECTION).empty()) << "the arrows tell the owner nothing";
    EXPECT_EQ(TextBox::IsRowSelected(tb_, 2), 1);
    TextBox::SetSelectable(tb_, 0);
    EXPECT_EQ(TextBox::IsRowSelected(tb_, 2), 0) << "read through the selectable option";
}

TEST_F(TextBoxTest, APressSelectsExactlyOneRowAndEscapeClearsAll) {
    TextBox::SetText(tb_, "a\nb\nc\nd", 0);
    TextBox::SetRowSelected(tb_, 0, 1);
    TextBox::SetRowSelected(tb_, 3, 1);
    EXPECT_EQ(Selected(), std::vector<int>({0, 3}));
    Glyph* row = TextBox::GetRow(tb_, 2);
    GlyphMessage press = MakeMessage(GM_BUTTON_DOWN, 0, row->absX + row->scrollX + 5,
                                     row->absY + row->scrollY + row->height / 2, 0, 0, 0, 1);
    Glyph::SendMessage(tb_, &press);
    EXPECT_EQ(Selected(), std::vector<int>{2});
    EXPECT_EQ(TextBox::Data(tb_)->currentIndex, 2);
    EXPECT_EQ(Desktop::GetFocus(desktop_), tb_);
    Key(kKeyEscape);
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(TextBox::Data(tb_)->currentIndex, -1);
}

TEST_F(TextBoxTest, OnlyRowsInViewAreShownAndPageDownMovesByAWindow) {
    const std::string text = Lines(100);
    TextBox::SetText(tb_, text.c_str(), 0);
    ASSERT_EQ(TextBox::GetRowCount(tb_), 100);
    const int32_t rowH = TextBox::GetRow(tb_, 0)->height;
    const int32_t viewH = TextBox::Data(tb_)->rowView->height;
    auto shown = [&] {
        std::vector<int> out;
        for (int i = 0; i < 100; ++i)
            if (Glyph::TestFlag(TextBox::GetRow(tb_, i), GF_SHOWN))
                out.push_back(i);
        return out;
    };
    std::vector<int> s = shown();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.front(), 0);
    EXPECT_EQ(s.back(), viewH / rowH) << "the rows whose top or bottom lie in the window";

    Key(kKeyDown);
    const int32_t end = TextBox::Data(tb_)->endRow;
    Key(kKeyPageDown);
    EXPECT_EQ(TextBox::Data(tb_)->firstVisibleRow, end) << "the first row after the old window now leads";
    EXPECT_EQ(Selected(), std::vector<int>{TextBox::Data(tb_)->currentIndex});
    s = shown();
    EXPECT_EQ(s.front(), TextBox::Data(tb_)->firstVisibleRow);
    Key(kKeyPageUp);
    EXPECT_LT(TextBox::Data(tb_)->firstVisibleRow, end);

    // A second text replaces every row and starts at the top again.
    TextBox::SetText(tb_, "one\ntwo", 0);
    EXPECT_EQ(TextBox::GetRowCount(tb_), 2);
    EXPECT_EQ(shown(), std::vector<int>({0, 1}));
}

// What a scroll leaves behind, for every row: shown or not, its top, and for rows shown their screen tops and their
// String's; with the rows in view and the content extent.
struct Layout {
    std::vector<int32_t> shown, tops, screenTops, stringTops;
    int32_t first = 0, end = 0;
    int32_t extent[4] = {};
    bool operator==(const Layout& o) const {
        return shown == o.shown && tops == o.tops && screenTops == o.screenTops && stringTops == o.stringTops &&
               first == o.first && end == o.end && std::equal(extent, extent + 4, o.extent);
    }
};

TEST_F(TextBoxTest, ScrollingPlacesAndShowsRowsAsAFullLayoutDoes) {
    // Rows of one, two and three lines, so that the rows' tops are not a multiple of one height.
    TextBox::SetWordWrap(tb_);
    std::string text;
    for (int i = 0; i < 120; ++i)
        text += i % 4 == 1   ? "a longer line of words that needs two or three lines here " + std::to_string(i) + "\n"
                : i % 7 == 3 ? "line " + std::to_string(i) + " of some more words to wrap\n"
                             : "line " + std::to_string(i) + "\n";
    TextBox::SetText(tb_, text.c_str(), 150);
    const int n = TextBox::GetRowCount(tb_);
    ASSERT_EQ(n, 120);
    Glyph* view = TextBox::Data(tb_)->rowView;
    const int32_t H = view->height;

    auto take = [&] {
        Layout l;
        for (int i = 0; i < n; ++i) {
            Glyph* row = TextBox::GetRow(tb_, i);
            const bool on = Glyph::TestFlag(row, GF_SHOWN);
            l.shown.push_back(on);
            l.tops.push_back(row->y);
            l.screenTops.push_back(on ? row->absY + row->scrollY : 0);
            l.stringTops.push_back(on ? RowString(i)->absY + RowString(i)->scrollY : 0);
        }
        l.first = TextBox::Data(tb_)->firstVisibleRow;
        l.end = TextBox::Data(tb_)->endRow;
        View::GetContentExtent(view, &l.extent[0], &l.extent[1], &l.extent[2], &l.extent[3]);
        return l;
    };
    // Rows stacked by their Strings' heights; shown when they overlap the window [S, S + H] (edges included), S
    // the scroll below the top (none when the content is pulled down).
    auto model = [&](const char* step) {
        int32_t sx = 0, sy = 0;
        View::GetScrollPos(view, &sx, &sy);
        const int32_t S = std::max(-sy, 0);
        int32_t top = 0, first = -1;
        for (int i = 0; i < n; ++i) {
            Glyph* row = TextBox::GetRow(tb_, i);
            const int32_t h = RowString(i)->height;
            const bool inside = top <= S + H && top + h >= S;
            if (inside && first < 0)
                first = i;
            ASSERT_EQ(row->y, top) << step << ", row " << i;
            ASSERT_EQ(row->height, h) << step << ", row " << i;
            ASSERT_EQ(Glyph::TestFlag(row, GF_SHOWN), inside) << step << ", row " << i;
            if (inside) {
                ASSERT_EQ(row->absY + row->scrollY, view->absY + view->scrollY + top + sy) << step << ", row " << i;
                ASSERT_EQ(RowString(i)->absY + RowString(i)->scrollY, row->absY + row->scrollY)
                    << step << ", row " << i;
            }
            top += h;
        }
        EXPECT_EQ(TextBox::Data(tb_)->firstVisibleRow, std::max(first, 0)) << step;
    };
    // The model, then a full layout, which must change nothing (it also starts the next scroll afresh).
    auto check = [&](const char* step) {
        model(step);
        const Layout scrolled = take();
        TextBox::LayoutRows(tb_);
        EXPECT_TRUE(scrolled == take()) << step << ": a full layout changes what the scroll left";
    };

    const int32_t rowH = TextBox::GetRow(tb_, 0)->height;
    check("filled");
    const struct {
        const char* step;
        int32_t dy;
    } steps[] = {{"one pixel", -1},          {"one row", -rowH},     {"one window", -H},
                 {"past a gap", -3 * H - 7}, {"two pixels back", 2}, {"back over a window", H + 5},
                 {"far down", -40 * rowH},   {"far up", 30 * rowH}};
    for (const auto& step : steps) {
        // Twice: the first step after a full layout walks every row, the next ones only those in view.
        ViewCtrl::ScrollBy(tb_, 0, step.dy);
        model(step.step);
        ViewCtrl::ScrollBy(tb_, 0, step.dy);
        check(step.step);
    }
    // The window's edges exactly on rows' edges: the row ending at its top and the one starting at its bottom count.
    ViewCtrl::ScrollBy(tb_, 0, -1);
    ViewCtrl::ScrollTo(tb_, 0, TextBox::GetRow(tb_, 10)->y);
    model("top on a row's edge");
    ViewCtrl::ScrollTo(tb_, 0, TextBox::GetRow(tb_, 30)->y - H);
    check("bottom on a row's edge");
    ViewCtrl::ScrollToBottom(tb_);
    check("to the bottom");
    ViewCtrl::ScrollToTop(tb_);
    check("to the top");

    // A row out of view whose String grows moves every row below it at the next scroll; the extent follows at the
    // scroll after that.
    ViewCtrl::ScrollBy(tb_, 0, -rowH);
    Glyph::Resize(RowString(90), RowString(90)->width, RowString(90)->height + 9);
    ViewCtrl::ScrollBy(tb_, 0, -5 * rowH);
    ViewCtrl::ScrollBy(tb_, 0, -1);
    check("after a row out of view grew");

    // Stepping from row 59 onto row 60, out of view below, scrolls just far enough for row 60's bottom to reach
    // the window's, read from where row 60 lies after the last scrolls.
    TextBox::SetRowSelected(tb_, 59, 1);
    ViewCtrl::ScrollBy(tb_, 0, -rowH);
    ViewCtrl::ScrollBy(tb_, 0, -rowH);
    Key(kKeyDown);
    Glyph* row60 = TextBox::GetRow(tb_, 60);
    ASSERT_TRUE(Glyph::TestFlag(row60, GF_SHOWN));
    EXPECT_EQ(row60->absY + row60->scrollY + row60->height, view->absY + view->scrollY + H);
    check("after the arrow key");
}

}  // namespace
