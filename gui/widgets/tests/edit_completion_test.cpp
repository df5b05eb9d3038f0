// The Edit's completion list: filtering by the typed prefix, byte order, the ten-row and size limits, placement
// under the edit control, stepping with Up and Down, filling a chosen entry in, hiding on submit and focus loss, and
// an Edit and its list freed in either order.
#include <string>
#include <vector>

#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/tests/skin_fixture.h"
#include "gui/widgets/view_ctrl.h"

namespace {

constexpr int32_t kUp = 38, kDown = 40, kBackspace = 8;

class CompletionTest : public wtest::SkinTest {
protected:
    void SetUp() override {
        wtest::SkinTest::SetUp();
        MakeDesktop();
        window_ = New(WindowClassId, desktop_, 0, 0, 400, 300);
        control_ = New(SLEditClassId, Window::GetClient(window_), 30, 40, 260, 24);
        edit_ = MLEdit::GetEdit(control_);
        ASSERT_NE(Edit::Data(edit_), nullptr);
        Edit::EnableCompletion(edit_);
        list_ = Edit::GetCompletionList(edit_);
        ASSERT_NE(list_, nullptr);
        for (const char* entry : {"apple", "Apricot", "banana"})
            ASSERT_NE(Edit::AddCompletion(edit_, entry), nullptr);
    }
    int32_t Send(int code, intptr_t a0 = 0, intptr_t a1 = 0) {
        GlyphMessage m = MakeMessage(code, 0, a0, a1);
        return Glyph::SendMessage(edit_, &m);
    }
    void Type(const std::string& text) {
        for (char c : text)
            Send(GM_CHARACTER, 0, uint8_t(c));
    }
    void Key(int32_t vk) {
        Send(GM_KEY_DOWN, vk);
        Send(GM_KEY_UP, vk);
    }
    std::string Selected() const {
        std::string out;
        Glyph* s = Edit::GetLine(edit_, 0);
        for (int32_t p = 0; p < String::GetLength(s); ++p)
            if (String::GetCharStyle(s, p) & STR_SELECTED)
                out += String::GetText(s)[p];
        return out;
    }
    bool ListShown() const { return (list_->flags & GF_SHOWN) != 0; }
    // The texts of the rows the list offers, in row order.
    std::vector<std::string> Offered() const {
        std::vector<std::string> out;
        for (int32_t i = 0; i < ListBox::GetRowCount(list_); ++i) {
            Glyph* row = ListBox::GetRow(list_, i);
            if (!Glyph::TestFlag(row, GF_FILTERED))
                out.emplace_back(String::GetText(ListBox::GetFirstCell(list_, i)));
        }
        return out;
    }
    std::string Text() const {
        const char* text = Edit::GetLineText(0, edit_);
        return text ? text : "";
    }

    Glyph* window_ = nullptr;
    Glyph* control_ = nullptr;
    Glyph* edit_ = nullptr;
    Glyph* list_ = nullptr;
};

using Strings = std::vector<std::string>;

TEST_F(CompletionTest, TheListIsMadeOnceHiddenBesideTheControl) {
    EXPECT_EQ(Glyph::GetParent(list_), Window::GetClient(window_));
    EXPECT_FALSE(ListShown());
    EXPECT_TRUE(ListBox::IsDropDownMode(list_));
    EXPECT_EQ(Glyph::GetUserB(list_), reinterpret_cast<intptr_t>(edit_));
    Edit::EnableCompletion(edit_);
    EXPECT_EQ(Edit::GetCompletionList(edit_), list_);
    EXPECT_EQ(Glyph::GetChildCount(Window::GetClient(window_)), 2);
}

TEST_F(CompletionTest, NoListWithoutAViewToHoldIt) {
    Glyph* lone = New(EditClassId, desktop_, 0, 0, 100, 20);
    Edit::EnableCompletion(lone);
    EXPECT_EQ(Edit::GetCompletionList(lone), nullptr);
    EXPECT_EQ(Edit::AddCompletion(lone, "apple"), nullptr);
}

TEST_F(CompletionTest, TypedPrefixFiltersInByteOrder) {
    Type("ap");
    ASSERT_TRUE(ListShown());
    EXPECT_EQ(Offered(), (Strings{"Apricot", "apple"}));
    EXPECT_STREQ(Edit::GetCompletionPrefix(edit_), "ap");
    // Placed 5 pixels under the control, as wide as the Edit (up to 200) and as high as its rows plus 5.
    const int32_t rowHeight = ListBox::GetRow(list_, 0)->height;
    EXPECT_EQ(list_->x, control_->x);
    EXPECT_EQ(list_->y, control_->y + edit_->height + 5);
    EXPECT_EQ(list_->width, std::min(edit_->width, 200));
    EXPECT_EQ(list_->height, 2 * rowHeight + 5);

    Type("p");
    EXPECT_EQ(Offered(), (Strings{"apple"}));
    Type("x");
    EXPECT_EQ(Offered(), Strings{});
    EXPECT_FALSE(ListShown());
    Key(kBackspace);
    Key(kBackspace);
    EXPECT_EQ(Offered(), (Strings{"Apricot", "apple"}));
    EXPECT_TRUE(ListShown());
}

TEST_F(CompletionTest, UpAndDownFillTheChosenEntryIn) {
    Type("ap");
    Key(kDown);  // no selected row: the first
    EXPECT_EQ(Text(), "Apricot");
    EXPECT_EQ(Selected(), "ricot");
    Key(kDown);
    EXPECT_EQ(Text(), "apple");
    EXPECT_EQ(Selected(), "ple");
    EXPECT_EQ(Offered(), (Strings{"Apricot", "apple"}));  // the typed prefix still decides
    EXPECT_EQ(ListBox::GetSelectedIndex(list_), 1);
    Key(kUp);
    EXPECT_EQ(Text(), "Apricot");
    EXPECT_EQ(Selected(), "ricot");
    // Right accepts the completion: the list then follows the whole text.
    Key(39);
    EXPECT_EQ(Selected(), "");
    EXPECT_EQ(Offered(), (Strings{"Apricot"}));
}

TEST_F(CompletionTest, ChoosingARowFromTheListSelectsTheCompletedPart) {
    Type("ap");
    ListBox::SetRowSelected(list_, 1, 1);  // 'apple'
    EXPECT_EQ(Text(), "apple");
    EXPECT_EQ(Selected(), "ple");
    // Typing over the completed part replaces it.
    Type("r");
    EXPECT_EQ(Text(), "apr");
    EXPECT_EQ(Offered(), (Strings{"Apricot"}));
}

TEST_F(CompletionTest, SubmitAndFocusLossHideTheList) {
    Edit::AddReturnSubmitKey(edit_);
    Type("ap");
    Key(kDown);
    ASSERT_TRUE(ListShown());
    Type("\r");
    EXPECT_FALSE(ListShown());
    EXPECT_EQ(Selected(), "");
    EXPECT_EQ(Text(), "Apricot");

    Key(kBackspace);
    Type("x");
    Edit::ClearCompletions(edit_);
    EXPECT_EQ(ListBox::GetRowCount(list_), 0);
    Edit::AddCompletion(edit_, "Apricots");
    Key(kBackspace);
    ASSERT_TRUE(ListShown());
    Desktop::SetFocus(desktop_, edit_);
    Desktop::SetFocus(desktop_, nullptr);
    EXPECT_FALSE(ListShown());
}

TEST_F(CompletionTest, AtMostTenRowsInABoundedList) {
    Edit::ClearCompletions(edit_);
    for (int i = 0; i < 14; ++i)
        Edit::AddCompletion(edit_, ("a" + std::to_string(100 + i)).c_str());
    Type("a");
    EXPECT_EQ(Offered().size(), 10u);
    EXPECT_LE(list_->height, 150 + 5);
    EXPECT_LE(list_->width, 200);
    EXPECT_EQ(Offered().front(), "a100");
}

TEST_F(CompletionTest, RemoveCompletionHandsTheRowBack) {
    Glyph* row = Edit::RemoveCompletion(edit_, "banana");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(Glyph::GetParent(row), nullptr);
    EXPECT_EQ(ListBox::GetRowCount(list_), 2);
    EXPECT_EQ(Edit::RemoveCompletion(edit_, "Banana"), nullptr);
    Glyph::Free(row);
}

// Either may go first; neither is then reached through the other (clean under the address sanitizer).
TEST_F(CompletionTest, AnEditAndItsListFreedInEitherOrder) {
    Type("ap");
    Glyph::Free(control_);
    ListBox::SetRowSelected(list_, 0, 1);
    EXPECT_EQ(Glyph::GetUserB(list_), 0);
    Glyph::Free(list_);
}

TEST_F(CompletionTest, ACopiedListServesNoEditAndOutlivesIt) {
    Glyph* copy = Glyph::Create(-1, list_);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Glyph::GetUserB(copy), 0);
    EXPECT_EQ(Edit::GetCompletionList(edit_), list_);
    Type("ap");
    // The Edit is freed first: using the copy afterwards must not reach it.
    Glyph::Free(control_);
    ListBox::SetRowSelected(copy, 0, 1);
    ListBox::Refilter(copy);  // the copied filter runs with the copy's filter data
    EXPECT_EQ(Glyph::GetUserB(copy), 0);
    Glyph::Free(copy);
}

TEST_F(CompletionTest, AFreedListIsForgottenByItsEdit) {
    Glyph::Free(list_);
    EXPECT_EQ(Edit::GetCompletionList(edit_), nullptr);
    Type("ap");
    Key(kDown);
    EXPECT_EQ(Text(), "ap");
}

}  // namespace
