// Simple Combobox: opening on a press, type-ahead (cycling and prefix), Backspace, Escape and Ctrl from real key
// events, picks of other cells, the list size rule and copies.
#include "gui/widgets/simple_combo_box.h"

#include <string>
#include <vector>

#include "gui/widgets/frame.h"
#include "gui/widgets/gui_font.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/tests/skin_fixture.h"
#include "tools/test_rows.h"

namespace {

using guitest::SentOf;

// Key codes as posted to the desktop. Backspace and Escape have the same number as key and as
// control character, so Press can send one value for both; Ctrl is only posted as key down and key
// up.
constexpr int kBackspace = 8;
constexpr int kControl = 17;
constexpr int kEscape = 27;

// Gives each test a closed combo with the rows Apple 0, Banana 1, Berry 2 and Cherry 3, under an
// owner whose received messages can be read back. Most tests work through posted events, which
// take effect only when Frame runs, and then read the list's selection, the shown text and the
// combo's own data.
class SimpleComboTest : public wtest::SkinTest {
protected:
    void SetUp() override {
        wtest::SkinTest::SetUp();
        AddFrame("combobox", 2, 2);
        // The combo gets no skin of its own here, so the default one is set before it is created.
        GlyphClass::SetDefaultSkin(skin_);
        MakeDesktop();
        owner_ = Make(desktop_, 0, 0, 800, 600);
        combo_ = New(SimpleComboboxClassId, owner_, 50, 50, 150, 20);
        for (const char* t : {"Apple", "Banana", "Berry", "Cherry"})
            SimpleCombobox::AddTextRow(combo_, t);
        SimpleCombobox::SetListSize(combo_, 150, 100);
        Desktop::ProcessEvents();
        // Drops whatever setting up sent, so that tests can count messages from zero.
        guitest::Sends().clear();
    }
    void TearDown() override {
        // The default skin is set on the class, not on this fixture's glyphs; it is cleared before
        // the base fixture tears down so that it does not carry over to later tests.
        GlyphClass::SetDefaultSkin(nullptr);
        wtest::SkinTest::TearDown();
    }
    // A press on the control's text, as the pointer gives it.
    void PressText() {
        Glyph* text = SimpleCombobox::GetTextGlyph(combo_);
        // The point is worked out from the text glyph's own position, 10 px in and 5 px down, so
        // it does not depend on the combo's place in the window.
        const int x = text->absX + text->scrollX + 10, y = text->absY + text->scrollY + 5;
        Post(GM_BUTTON_DOWN, x, y, 0, 1);
        Post(GM_BUTTON_UP, x, y, 0, 1);
        Frame();
    }
    // One key press as the window gives it: key down, its character, key up.
    void Press(int key) {
        Post(GM_KEY_DOWN, key);
        // The character goes in the second value, while key down and key up carry their code in
        // the first. All three are queued before the one Frame.
        Post(GM_CHARACTER, 0, key);
        Post(GM_KEY_UP, key);
        Frame();
    }
    void Type(const std::string& text) {
        for (char c : text) {
            // Only characters are sent, with no key down or up. The cast keeps a char above 127
            // from becoming negative. A Frame after each one lets the selection settle before the
            // next.
            Post(GM_CHARACTER, 0, uint8_t(c));
            Frame();
        }
    }
    int32_t Selected() { return ListBox::GetSelectedIndex(SimpleCombobox::GetListBox(combo_)); }
    std::string Shown() { return String::GetText(SimpleCombobox::GetTextGlyph(combo_)); }
    // All three must hold: the list has the focus, is visible, and the flag is set. A false result
    // therefore does not tell which one failed, which is why the focus test also checks visibility
    // and flag separately.
    bool Open() {
        Glyph* list = SimpleCombobox::GetListBox(combo_);
        return Desktop::GetFocus(desktop_) == list && Glyph::IsVisible(list) &&
               (SimpleCombobox::Data(combo_)->comboFlags & SCF_OPEN);
    }

    Glyph* owner_ = nullptr;
    Glyph* combo_ = nullptr;
};

TEST_F(SimpleComboTest, PressOpensAndLosingTheFocusCloses) {
    EXPECT_FALSE(Glyph::IsVisible(SimpleCombobox::GetListBox(combo_)));
    PressText();
    EXPECT_TRUE(Open());
    Desktop::SetFocus(desktop_, nullptr);
    EXPECT_FALSE(Glyph::IsVisible(SimpleCombobox::GetListBox(combo_)));
    EXPECT_EQ(SimpleCombobox::Data(combo_)->comboFlags & SCF_OPEN, 0u);
    // A disabled combo must ignore the same press that opened it above.
    Glyph::Enable(combo_, 0);
    PressText();
    EXPECT_FALSE(Open());
}

struct TypeAhead {
    const char* name;
    bool prefix;
    const char* typed;
    std::vector<int32_t> selected;  // after each character
};

// Cycling goes to the next row with the typed letter: "bbb" gives Banana 1, Berry 2, then wraps to
// 1. In "be" the e starts no row, so 1 stays. With prefix search the letters add up: "b" finds
// Banana, "be" Berry, while "bx" finds nothing and keeps 1.
const TypeAhead kSimpleComboTypeAheadCases[] = {
    TypeAhead{"CyclesAndWraps", false, "bbb", {1, 2, 1}}, TypeAhead{"IgnoresCase", false, "Cc", {3, 3}},
    TypeAhead{"PrefixGrows", true, "be", {1, 2}}, TypeAhead{"CyclingTakesOnlyTheLastLetter", false, "be", {1, 1}},
    TypeAhead{"PrefixWithoutMatchKeeps", true, "bx", {1, 1}}};

class SimpleComboTypeAheadRow : public SimpleComboTest {
public:
    void SelectsTheMatchingRow(const TypeAhead& c) {
        // Indexed by the selected row, so it must keep the order in which SetUp adds the rows.
        static const char* const kRows[] = {"Apple", "Banana", "Berry", "Cherry"};
        SimpleCombobox::SetPrefixSearch(combo_, c.prefix ? 1 : 0);
        PressText();
        ASSERT_TRUE(Open());
        std::vector<int32_t> got;
        for (const char* p = c.typed; *p; ++p) {
            Type(std::string(1, *p));
            got.push_back(Selected());
        }
        EXPECT_EQ(got, c.selected);
        // Stops here if no row is selected, as -1 would index outside kRows.
        ASSERT_GE(got.back(), 0);
        EXPECT_EQ(Shown(), kRows[got.back()]);
        // Every change of row was announced to the owner with its index.
        const auto notes = SentOf(owner_, GM_SELECTION_CHANGED);
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(ArgGlyph(notes.back().args[0]), combo_);
        EXPECT_EQ(notes.back().args[1], got.back());
    }
};

TEST(SimpleComboTypeAhead, SelectsTheMatchingRow) {
    for (const TypeAhead& c : kSimpleComboTypeAheadCases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own fixture, because typed text, selection and the open list would
        // otherwise carry over into the next.
        testrows::OnFreshFixture<SimpleComboTypeAheadRow>(
            [&](SimpleComboTypeAheadRow& row) { row.SelectsTheMatchingRow(c); });
    }
}

TEST_F(SimpleComboTest, BackspaceActsOncePerPress) {
    SimpleCombobox::SetPrefixSearch(combo_, 1);
    PressText();
    Type("be");
    ASSERT_EQ(Selected(), 2);
    Press(kBackspace);  // "be" -> "b": Banana (twice would empty the text and select Apple)
    EXPECT_EQ(Selected(), 1);
    // The press delivers the value 8 twice, as key down and as character, yet only one letter may
    // go.
    EXPECT_EQ(SimpleCombobox::Data(combo_)->searchLength, 1);
    Press(kBackspace);  // empty: row 0
    EXPECT_EQ(Selected(), 0);
    Press(kBackspace);  // nothing left to remove
    EXPECT_EQ(SimpleCombobox::Data(combo_)->searchLength, 0);
    EXPECT_TRUE(Open());
}

TEST_F(SimpleComboTest, EscapeEmptiesTheSearchAndKeepsTheListOpen) {
    SimpleCombobox::SetPrefixSearch(combo_, 1);
    PressText();
    Type("ch");
    ASSERT_EQ(Selected(), 3);
    guitest::Sends().clear();
    Press(kEscape);
    EXPECT_EQ(Selected(), 0);
    EXPECT_EQ(Shown(), "Apple");
    // Sends were cleared after typing, so this one message is the move from Cherry 3 to row 0.
    EXPECT_EQ(SentOf(owner_, GM_SELECTION_CHANGED).size(), 1u);
    EXPECT_EQ(SimpleCombobox::Data(combo_)->searchLength, 0);
    EXPECT_TRUE(Open());
}

TEST_F(SimpleComboTest, CtrlHeldSuppressesTyping) {
    PressText();
    Post(GM_KEY_DOWN, kControl);
    Type("c");
    // -1 means no row is selected: opening the list picks none, and the suppressed letter did not
    // either.
    EXPECT_EQ(Selected(), -1);
    Post(GM_KEY_UP, kControl);
    Type("c");
    EXPECT_EQ(Selected(), 3);
    // The arrow keys still reach the list.
    Post(GM_KEY_DOWN, 38);
    Frame();
    // One row up, from Cherry 3 to Berry 2.
    EXPECT_EQ(Selected(), 2);
    EXPECT_EQ(Shown(), "Berry");
}

TEST_F(SimpleComboTest, SearchTextKeeps255Characters) {
    SimpleCombobox::SetPrefixSearch(combo_, 1);
    for (int i = 0; i < 300; ++i)
        SimpleCombobox::TypeChar(combo_, 'a');
    // 300 letters are offered and 255 kept; the last place of the buffer is left for the
    // terminating zero.
    EXPECT_EQ(SimpleCombobox::Data(combo_)->searchLength, kSimpleComboSearchSize - 1);
    EXPECT_EQ(std::string(SimpleCombobox::Data(combo_)->searchText), std::string(255, 'a'));
    EXPECT_EQ(SimpleCombobox::TypeChar(combo_, 3), 0);  // other control characters are not taken
}

TEST_F(SimpleComboTest, PickOfAnotherCellKeepsTheTextButIsAnnounced) {
    Glyph* picture = Glyph::Create(PictureClassId, nullptr);
    Glyph::Resize(picture, 20, 20);
    SimpleCombobox::AddRow(combo_, {picture});
    SimpleCombobox::SetRowSelected(combo_, 1, 1);
    EXPECT_EQ(Shown(), "Banana");
    // Row 4 holds only a picture, so there is no text to show, but selection, last match and
    // message still move to it.
    SimpleCombobox::SetRowSelected(combo_, 4, 1);
    EXPECT_EQ(Shown(), "Banana");
    EXPECT_EQ(SimpleCombobox::IsRowSelected(combo_, 4), 1);
    EXPECT_EQ(SimpleCombobox::Data(combo_)->lastMatch, 4);
    const auto notes = SentOf(owner_, GM_SELECTION_CHANGED);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].args[1], 4);
}

TEST_F(SimpleComboTest, ListSizeInWholeRowsOnceTheRowHeightIsKnown) {
    const int32_t line = Font::GetFace(String::GetCharFont(SimpleCombobox::GetTextGlyph(combo_), 0), 0)->lineHeight;
    // With a line of 1, line / 2 would be 0 and the height asked for below would already be whole
    // rows.
    ASSERT_GT(line, 1);
    EXPECT_EQ(combo_->height, line + Frame::GetTopHeight(combo_) + Frame::GetBottomHeight(combo_) + 2);
    Glyph* list = SimpleCombobox::GetListBox(combo_);
    SimpleCombobox::SetListSize(combo_, 120, 5 * line + line / 2);
    EXPECT_EQ(list->width, 120);
    // Rounded down to whole rows: with a line of 14, 77 is asked for and 70 given, at y 20.
    EXPECT_EQ(list->height, 5 * line);
    EXPECT_EQ(list->y, line + 6);

    // Before the first resize request the row height is unknown (0): the height is then kept as asked.
    SimpleCombobox::Data(combo_)->rowHeight = 0;
    SimpleCombobox::SetListSize(combo_, 100, 77);
    EXPECT_EQ(list->height, 77);
    EXPECT_EQ(list->y, 6);
}

TEST_F(SimpleComboTest, CopyFindsItsParts) {
    // Copies the combo, children included. The copy's pointers must lead to its own parts, so they
    // are compared by child index: arrow and text within the client, the list directly under the
    // combo.
    Glyph* copy = Glyph::Create(-1, combo_);
    ASSERT_NE(copy, nullptr);
    Glyph::AppendChild(copy, owner_);
    const SimpleComboboxData* t = SimpleCombobox::Data(combo_);
    const SimpleComboboxData* d = SimpleCombobox::Data(copy);
    const Glyph* client = Window::GetClient(combo_);
    const Glyph* copyClient = Window::GetClient(copy);
    ASSERT_NE(d->arrowButton, nullptr);
    EXPECT_NE(d->arrowButton, t->arrowButton);
    EXPECT_EQ(Glyph::IndexOfChild(copyClient, d->arrowButton), Glyph::IndexOfChild(client, t->arrowButton));
    EXPECT_EQ(Glyph::IndexOfChild(copyClient, d->textGlyph), Glyph::IndexOfChild(client, t->textGlyph));
    EXPECT_EQ(Glyph::IndexOfChild(copy, d->dropList), Glyph::IndexOfChild(combo_, t->dropList));
    EXPECT_EQ(ListBox::GetRowCount(d->dropList), 4);
    // Laying the copy out places its own arrow at the right end.
    Glyph::Resize(copy, 200, 20);
    int32_t cw = 0, ch = 0;
    Frame::GetClientSize(copy, &cw, &ch);
    EXPECT_EQ(d->arrowButton->x, cw - 16);
    EXPECT_EQ(d->arrowButton->width, 16);
}

TEST_F(SimpleComboTest, ForeignGlyphsAreIgnored) {
    Glyph* list = SimpleCombobox::GetListBox(combo_);
    // Null and a glyph of another class. The cast gives both list entries one type, which the loop
    // needs.
    for (Glyph* g : {static_cast<Glyph*>(nullptr), list}) {
        EXPECT_EQ(SimpleCombobox::GetTextGlyph(g), nullptr);
        EXPECT_EQ(SimpleCombobox::AddTextRow(g, "x"), nullptr);
        EXPECT_EQ(SimpleCombobox::KeyDown(g, kControl), 0);
        EXPECT_EQ(SimpleCombobox::TypeChar(g, 'a'), 0);
        SimpleCombobox::SetListSize(g, 10, 10);
        SimpleCombobox::Search(g);
    }
    // The reverse case: the list's handler is given the combo itself and does not take the key.
    GlyphMessage m = MakeMessage(GM_KEY_DOWN, 0, kControl);
    EXPECT_EQ(SimpleCombobox::ListHandleMessage(combo_, &m), 0);
}

}  // namespace
