// Label, MLEdit, SLEdit and MaskSLEdit: one-line rules, Enter, the caret kept in view and masks.
#include <cstring>

#include "gui/clipboard.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/tests/edit_fixture.h"
#include "gui/widgets/view.h"
#include "gui/widgets/view_ctrl.h"
#include "platform/window/clipboard.h"

namespace {

using Strings = std::vector<std::string>;

// Drives the ready-made edit controls as an owner window would. MakeControl puts one under the
// logging parent_, and a test then fetches the inner Edit with MLEdit::GetEdit, because typing and
// caret calls go to that Edit while text, mask and auto-scroll are set on the control. Results are
// read back as lines, scroll positions and messages sent to parent_. Those messages collect in
// guitest::Sends(), so a test clears the list right before the step whose notifications it counts.
class EditControlsTest : public wtest::EditFixture {
protected:
    // A control of the class at (0, 0), w x h, under a logging parent.
    Glyph* MakeControl(int32_t classId, int32_t w, int32_t h) {
        parent_ = Make(desktop_, 0, 0, 800, 600);
        Glyph* c = Glyph::Create(classId, nullptr);
        Glyph::AppendChild(c, parent_);
        Glyph::Resize(c, w, h);
        guitest::Sends().clear();
        return c;
    }
    // A registered font whose lines are exactly h pixels high.
    static int32_t FontOfHeight(int32_t h) {
        // A face's line height need not equal the size asked for, so sizes 4 to 39 are tried until
        // one measures h.
        for (int32_t size = 4; size < 40; ++size) {
            const int32_t id = Font::Register("Arial", size, 0);
            if (Font::GetHeight(id) == h)
                return id;
        }
        return -1;
    }
    static void PutPlainText(const char* text) {
        wnd::OpenClipboard(nullptr);
        wnd::EmptyClipboard();
        wnd::SetClipboardData(wnd::CF_TEXT, text, strlen(text) + 1);
        wnd::CloseClipboard();
    }
};

TEST_F(EditControlsTest, LabelKeepsOneLineAndIgnoresThePointer) {
    MakeDesktop();
    Glyph* holder = Make(desktop_, 0, 0, 300, 50);  // the window the Label sits in
    Glyph* label = Label::CreateWithText("ab\ncd");
    ASSERT_NE(label, nullptr);
    Glyph::AppendChild(label, holder);
    EXPECT_EQ(Lines(label), Strings{"abcd"});
    EXPECT_EQ(Glyph::GetWidth(label), V3D_GetStringWidth("abcd", DefaultFace()));
    EXPECT_EQ(Glyph::GetHeight(label), DefaultFace()->lineHeight);
    EXPECT_TRUE(Glyph::TestFlag(Edit::GetLine(label, 0), GF_NO_HIT));
    Post(GM_BUTTON_DOWN, 2, 2, 0, 1);
    Post(GM_BUTTON_UP, 2, 2, 0, 1);
    Frame();
    EXPECT_NE(Desktop::GetFocus(desktop_), label);
    EXPECT_EQ(Edit::GetCaretLine(label), 0);
    // Its changes are not announced to the parent.
    guitest::Sends().clear();
    Edit::SetText(label, "x");
    EXPECT_TRUE(guitest::SentOf(holder, GM_EDIT_CHANGED).empty());
    EXPECT_FALSE(guitest::SentOf(holder, GM_CONTENT_CHANGED).empty()) << "content changes still go up";
}

TEST_F(EditControlsTest, SingleLineEditDropsBreaksAndSubmitsOnEnter) {
    Glyph* sl = MakeControl(SLEditClassId, 200, 20);
    Glyph* edit = MLEdit::GetEdit(sl);
    ASSERT_NE(edit, nullptr);
    MLEdit::SetText(sl, "one\r\ntwo\nthree");
    EXPECT_EQ(Lines(edit), Strings{"onetwothree"});
    guitest::Sends().clear();
    Type(edit, "\r");
    EXPECT_EQ(Lines(edit), Strings{"onetwothree"});
    auto submits = guitest::SentOf(parent_, GM_SUBMIT);
    ASSERT_EQ(submits.size(), 1u);
    // The sender named in the message is the inner Edit, not the SLEdit around it.
    EXPECT_EQ(submits[0].args[0], GlyphArg(edit));
    EXPECT_EQ(submits[0].args[1], '\r');

    PutPlainText("x\r\ny");
    // Column 3 lies between "one" and "two"; the paste loses its break just as SetText does, so 11
    // characters grow by 2 to 13.
    Edit::SetCaret(edit, 0, 3);
    Ctrl(edit, 'V');
    EXPECT_EQ(Lines(edit), Strings{"onexytwothree"});
    char buffer[64];
    EXPECT_EQ(MLEdit::GetText(sl, buffer, sizeof buffer), 13);
    EXPECT_STREQ(buffer, "onexytwothree");
}

TEST_F(EditControlsTest, MultiLineEditStartsALineOnEnterAndScrollsTheCaretIntoView) {
    Glyph* ml = MakeControl(MLEditClassId, 200, 100);
    Glyph* edit = MLEdit::GetEdit(ml);
    ASSERT_EQ(ViewCtrl::GetView(ml), edit);
    const int32_t font = FontOfHeight(15);
    ASSERT_GT(font, 0);
    Edit::SetFont(edit, font);
    MLEdit::SetText(ml, "0\n1\n2\n3\n4\n5");
    Edit::SetCaret(edit, 5, 1);
    int32_t sx = 0, sy = 0;
    View::GetScrollPos(edit, &sx, &sy);
    EXPECT_EQ(sy, 0) << "six lines of 15 pixels fit";
    guitest::Sends().clear();
    Type(edit, "\r");
    Type(edit, "6\r7");
    EXPECT_EQ(Lines(edit), (Strings{"0", "1", "2", "3", "4", "5", "6", "7"}));
    EXPECT_EQ(guitest::SentOf(parent_, GM_SUBMIT).size(), 2u) << "Enter still goes on to the owner";
    // The caret on line 7 (top 105, bottom 120) is scrolled up until its bottom meets the visible bottom.
    View::GetScrollPos(edit, &sx, &sy);
    EXPECT_EQ(sy, -20);
    int32_t x = 0, y = 0, w = 0, h = 0;
    // The rectangle already includes the scroll: 105 - 20 + 15 = 100.
    Edit::GetCaretRect(edit, &x, &y, &w, &h);
    EXPECT_EQ(y + h, 100);
    // The vertical bar appeared once the text overflowed.
    Glyph* bar = ViewCtrl::GetVScrollBar(ml);
    ASSERT_NE(ScrollBar::Data(bar), nullptr);
    EXPECT_TRUE(Glyph::TestFlag(bar, GF_SHOWN));

    // Without auto-scroll nothing moves.
    MLEdit::SetAutoScroll(ml, 0);
    Edit::SetCaret(edit, 0, 0);
    View::GetScrollPos(edit, &sx, &sy);
    EXPECT_EQ(sy, -20);
}

TEST_F(EditControlsTest, MasksSetFiltersAndRejectedInputs) {
    struct Case {
        const char* mask;
        const char* typed;
        const char* kept;
    };
    // In the first row both letters of the mask act: 'a' becomes 'A' and is then dropped as no
    // digit, while '.', '+' and '-' pass as parts of a number. The n row keeps letters, digits and
    // spaces, the L row letters and spaces.
    const Case cases[] = {
        {"A#", "a1.b+-9", "1.+-9"},  // letters are upper-cased, then rejected
        {"-", "a-b", "ab"},         {"A", "abC", "ABC"},  {"Aa", "AbC", "abc"},  // the last case letter holds
        {"n", "a-1 b!", "a1 b"},    {"L", "x1 y", "x y"}, {"", "a-b", "a-b"},   {"NONE", "a-b", "a-b"},
    };
    for (const Case& c : cases) {
        Glyph* m = MakeControl(MaskSLEditClassId, 200, 20);
        Glyph* edit = MLEdit::GetEdit(m);
        MaskSLEdit::SetMask(m, c.mask);
        EXPECT_STREQ(MaskSLEdit::GetMask(m), c.mask);
        Type(edit, c.typed);
        EXPECT_EQ(Lines(edit), Strings{c.kept}) << c.mask;
        // A new mask first undoes the previous one; "NONE" leaves no filter but the line-break rules.
        MaskSLEdit::SetMask(m, "NONE");
        MLEdit::SetText(m, "");
        // Chosen to expose a leftover filter: a remaining A would give "A-1B", a remaining '-'
        // mask "a1b" and a remaining L "ab". The tab is dropped even under NONE.
        Type(edit, "a-1\tb");
        EXPECT_EQ(Lines(edit), Strings{"a-1b"}) << c.mask;
    }
}

// On a glyph of another class the getters answer null and SetMask does nothing. To the mask calls
// an MLEdit is such a glyph too, although it wraps an Edit.
TEST_F(EditControlsTest, OperationsIgnoreOtherClasses) {
    Glyph* other = Make(nullptr, 0, 0, 10, 10);
    EXPECT_EQ(MLEdit::GetEdit(other), nullptr);
    MaskSLEdit::SetMask(other, "A");
    EXPECT_EQ(MaskSLEdit::GetMask(other), nullptr);
    Glyph* ml = MakeControl(MLEditClassId, 100, 100);
    EXPECT_EQ(MaskSLEdit::GetMask(ml), nullptr) << "an MLEdit has no mask";
    EXPECT_EQ(MLEdit::GetAutoScroll(ml), 1);
}

}  // namespace
