// Combobox: where the list opens on screen, opening and closing by clicks on the arrow and the field, picks (text
// columns, unselectable rows, other cells, the owner's answer), the height rule and copies.
#include "gui/widgets/combo_box.h"

#include <string>

#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/tests/skin_fixture.h"
#include "tools/test_rows.h"

namespace {

using guitest::SentOf;

// Fixture for the Combobox tests, also the base of the two row classes below. Each test builds a
// Combobox under owner_, drives it by posted clicks, focus changes or direct calls, then checks
// the field's text, the list's focus and visibility, and the messages recorded for owner_.
class ComboboxTest : public wtest::SkinTest {
protected:
    void SetUp() override {
        wtest::SkinTest::SetUp();
        AddFrame("combobox", 4, 3);
        GlyphClass::SetDefaultSkin(skin_);
        MakeDesktop();
        owner_ = Make(desktop_, 0, 0, 800, 600);
        Desktop::ProcessEvents();
    }
    void TearDown() override {
        // The default skin is set on GlyphClass, not on this object, so it would outlast the test
        // if it were not cleared here.
        GlyphClass::SetDefaultSkin(nullptr);
        wtest::SkinTest::TearDown();
    }
    // The height of 20 is only a request, as the Combobox works out its own. The record is cleared
    // so that tests see only messages sent after creation.
    Glyph* MakeCombo(int32_t x, int32_t y, int32_t w) {
        Glyph* combo = New(ComboboxClassId, owner_, x, y, w, 20);
        guitest::Sends().clear();
        return combo;
    }
    // The scroll offsets are added to the absolute position to get the point on screen. Press and
    // release are both queued before the single Frame call handles them.
    void Click(const Glyph* g) {
        const int x = g->absX + g->scrollX + g->width / 2, y = g->absY + g->scrollY + g->height / 2;
        Post(GM_BUTTON_DOWN, x, y, 0, 1);
        Post(GM_BUTTON_UP, x, y, 0, 1);
        Frame();
    }
    static std::string FieldText(Glyph* combo) {
        char text[64] = {};
        MLEdit::GetText(Combobox::GetEditField(combo), text, sizeof text);
        return text;
    }
    // Open means both that the list has the focus and that it is visible. A false result can come
    // from either one, so some tests check visibility separately.
    static bool Open(Glyph* combo) {
        Glyph* list = Combobox::GetListBox(combo);
        return Desktop::GetFocus(Desktop::GetCurrent()) == list && Glyph::IsVisible(list);
    }
    Glyph* owner_ = nullptr;
};

TEST_F(ComboboxTest, HeightIsOneTextLineInsideTheFrame) {
    Glyph* combo = MakeCombo(10, 10, 120);
    const V3DFONT* face = Edit::GetFontFace(MLEdit::GetEdit(Combobox::GetEditField(combo)));
    ASSERT_NE(face, nullptr);
    // Built from the font and the frame, not written as a number, so the test holds for whatever
    // sizes the skin gives.
    const int32_t expected = face->lineHeight + Frame::GetTopHeight(combo) + Frame::GetBottomHeight(combo) + 2;
    EXPECT_GT(Frame::GetTopHeight(combo), 0);
    for (int32_t asked : {5, 20, 300}) {
        // Too small, close and far too large must all end at the same height.
        Glyph::Resize(combo, 120, asked);
        EXPECT_EQ(combo->height, expected) << asked;
    }
    // The field and the arrow share the client: the arrow at its right end, as high as the field.
    Glyph* field = Combobox::GetEditField(combo);
    Glyph* arrow = Combobox::GetButton(combo);
    int32_t cw = 0, ch = 0;
    Frame::GetClientSize(combo, &cw, &ch);
    // The arrow takes 16 pixels of the client width and the field gets the rest.
    EXPECT_EQ(field->width, cw - 16);
    EXPECT_EQ(arrow->x, cw - 16);
    EXPECT_EQ(arrow->height, field->height);
    // The list follows the Combobox's width by default.
    EXPECT_EQ(Combobox::GetListBox(combo)->width, 120);
}

// One row of the placement table. Positions are expected relative to the Combobox because the list
// is its child.
struct Placement {
    const char* name;
    int32_t x, y, width;       // the Combobox
    int32_t listW, listH;      // the list
    int32_t expectX, expectY;  // the list's place relative to the Combobox; kBelow: the Combobox's height
};
// A marker far outside the screen, needed because the Combobox's height depends on the font and is
// known only at run time.
constexpr int32_t kBelow = 99999;

// Screen 800 x 600. Above: up by the list's height, at most as far as the field's top is from the screen's top.
const Placement kComboboxPlacementCases[] = {Placement{"Below", 100, 100, 120, 150, 200, 0, kBelow},
                                             Placement{"AboveNearBottom", 100, 450, 120, 150, 200, 0, -200},
                                             Placement{"AboveAtMostToTheTop", 100, 150, 120, 150, 500, 0, -150},
                                             Placement{"RightAligned", 700, 100, 80, 150, 200, 80 - 150, kBelow}};

// The check is a public method so that the lambda in the plain TEST below can call it on a fixture
// made for each row.
class ComboboxPlacementRow : public ComboboxTest {
public:
    void ListStaysOnScreen(const Placement& p) {
        Glyph* combo = MakeCombo(p.x, p.y, p.width);
        Glyph* list = Combobox::GetListBox(combo);
        // With following on, the list would take the Combobox's width and the row's listW would
        // not hold.
        Combobox::SetListWidthFollows(combo, 0);
        Glyph::Resize(list, p.listW, p.listH);
        // Giving the list the focus is what opens it, and taking the focus away closes it, so no
        // click is needed here.
        Desktop::SetFocus(desktop_, list);
        EXPECT_TRUE(Glyph::IsVisible(list));
        // RightAligned: 700 + 150 = 850 passes the screen's 800, so the list moves to 80 - 150 =
        // -70 and its right edge meets the Combobox's at 780.
        EXPECT_EQ(list->x, p.expectX);
        // AboveNearBottom: 450 + 200 passes 600, so the list goes up by 200 to screen y 250.
        // AboveAtMostToTheTop: going up by 500 from 150 would leave the screen, so it stops at
        // -150, which is screen y 0.
        EXPECT_EQ(list->y, p.expectY == kBelow ? combo->height : p.expectY);
        Desktop::SetFocus(desktop_, nullptr);
        EXPECT_FALSE(Glyph::IsVisible(list));
    }
};

TEST(ComboboxPlacement, ListStaysOnScreen) {
    for (const Placement& p : kComboboxPlacementCases) {
        SCOPED_TRACE(p.name);
        testrows::OnFreshFixture<ComboboxPlacementRow>([&](ComboboxPlacementRow& row) { row.ListStaysOnScreen(p); });
    }
}

TEST_F(ComboboxTest, ArrowAndFieldClicksOpenAndClose) {
    Glyph* combo = MakeCombo(100, 100, 120);
    ListBox::AddTextRow(Combobox::GetListBox(combo), "Alpha");
    Click(Combobox::GetButton(combo));
    EXPECT_TRUE(Open(combo));
    Click(Combobox::GetButton(combo));
    EXPECT_FALSE(Open(combo));
    // Losing the focus alone would already make Open false, so hiding is checked on its own.
    EXPECT_FALSE(Glyph::IsVisible(Combobox::GetListBox(combo)));
    Click(Combobox::GetEditField(combo));
    EXPECT_TRUE(Open(combo));
    Click(Combobox::GetEditField(combo));
    EXPECT_FALSE(Open(combo));
    // The field's text cannot be typed over, even with the keyboard focus on it.
    Desktop::SetFocus(desktop_, MLEdit::GetEdit(Combobox::GetEditField(combo)));
    Post(GM_CHARACTER, 0, 'x');
    Frame();
    EXPECT_EQ(FieldText(combo), "");
    Desktop::SetFocus(desktop_, nullptr);
    // A disabled Combobox does not open.
    Glyph::Enable(combo, 0);
    Click(Combobox::GetEditField(combo));
    EXPECT_FALSE(Open(combo));
}

TEST_F(ComboboxTest, ClickedRowReachesTheOwnerAndClosesTheList) {
    Glyph* combo = MakeCombo(100, 100, 120);
    Glyph* list = Combobox::GetListBox(combo);
    Glyph::Resize(list, 120, 100);
    for (const char* t : {"Alpha", "Beta", "Gamma"})
        ListBox::AddTextRow(list, t);
    Click(Combobox::GetButton(combo));
    ASSERT_TRUE(Open(combo));
    // Opening may have sent messages too; from here only the pick counts.
    guitest::Sends().clear();
    Click(ListBox::GetRow(list, 1));
    EXPECT_EQ(FieldText(combo), "Beta");
    const auto picks = SentOf(owner_, GM_SELECTION_CHANGED);
    ASSERT_EQ(picks.size(), 1u);
    // The owner is told about the Combobox, not the list inside it, followed by the index of the
    // picked row.
    EXPECT_EQ(ArgGlyph(picks[0].args[0]), combo);
    EXPECT_EQ(picks[0].args[1], 1);
    EXPECT_FALSE(Open(combo));
    Glyph* edit = MLEdit::GetEdit(Combobox::GetEditField(combo));
    // The caret goes back to the start of the new text.
    EXPECT_EQ(Edit::GetCaretLine(edit), 0);
    EXPECT_EQ(Edit::GetCaretColumn(edit), 0);

    // An owner answering 0 keeps the list open.
    guitest::Scripts()[{owner_, GM_SELECTION_CHANGED}] = [](Glyph*, GlyphMessage*) { return 0; };
    Click(Combobox::GetButton(combo));
    ASSERT_TRUE(Open(combo));
    Click(ListBox::GetRow(list, 2));
    // The owner's answer decides only whether the list closes; the field takes the new text either
    // way.
    EXPECT_EQ(FieldText(combo), "Gamma");
    EXPECT_TRUE(Open(combo));
}

// One row of the text column table: the list's column count, the column asked for, and the text
// expected after picking row 1.
struct TextColumnCase {
    const char* name;
    int32_t columns;
    int32_t textColumn;
    const char* expected;
};

const TextColumnCase kComboboxTextColumnCases[] = {
    TextColumnCase{"FirstCell", 2, 0, "a1"}, TextColumnCase{"SecondColumn", 2, 1, "b1"},
    TextColumnCase{"BeyondTheLastTakesTheLast", 2, 3, "b1"}, TextColumnCase{"OneColumnTakesTheFirst", 1, 1, "a1"}};

class ComboboxTextColumnRow : public ComboboxTest {
public:
    void PickShowsTheColumnsText(const TextColumnCase& c) {
        Glyph* combo = MakeCombo(100, 100, 120);
        Glyph* list = Combobox::GetListBox(combo);
        ListBox::SetColumnCount(list, c.columns);
        for (int row = 0; row < 2; ++row) {
            const std::string a = "a" + std::to_string(row), b = "b" + std::to_string(row);
            // Kept in a variable because its owner is known only after AddRow. In a two-column
            // list it gets a parent and is freed with the list; in a one-column list it has none
            // and must be freed here.
            Glyph* second = String::CreateWithText(b.c_str());
            ListBox::AddRow(list, {String::CreateWithText(a.c_str()), second});
            if (!second->parent)
                Glyph::Free(second);  // a one-column list leaves it out
        }
        Combobox::SetTextColumn(combo, c.textColumn);
        // The setting is kept as given, even when it is beyond the last column; the limit applies
        // only when a pick reads the text. With 2 columns, 3 reads column 1, so row 1 gives "b1".
        EXPECT_EQ(Combobox::GetTextColumn(combo), c.textColumn);
        // Selecting from code must fill the field just as a click does.
        ListBox::SetRowSelected(list, 1, 1);
        EXPECT_EQ(FieldText(combo), c.expected);
    }
};

TEST(ComboboxTextColumn, PickShowsTheColumnsText) {
    for (const TextColumnCase& c : kComboboxTextColumnCases) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<ComboboxTextColumnRow>(
            [&](ComboboxTextColumnRow& row) { row.PickShowsTheColumnsText(c); });
    }
}

TEST_F(ComboboxTest, UnselectableRowsAndOtherCells) {
    Glyph* combo = MakeCombo(100, 100, 120);
    Glyph* list = Combobox::GetListBox(combo);
    ListBox::AddTextRow(list, "Alpha");
    Glyph* picture = Glyph::Create(PictureClassId, nullptr);
    Glyph::Resize(picture, 20, 20);
    ListBox::AddRow(list, {picture});
    ListBox::AddTextRow(list, "Header");
    ListBoxRow::SetSelectable(ListBox::GetRow(list, 2), 0);
    Combobox::SetText(combo, "Keep");
    // Null text is ignored and does not clear the field. "Keep" then shows whether a later
    // selection touched the field.
    Combobox::SetText(combo, nullptr);
    EXPECT_EQ(FieldText(combo), "Keep");

    // An unselectable row: its selection is undone, nothing else happens.
    ListBox::SetRowSelected(list, 2, 1);
    // -1 means that no row is selected.
    EXPECT_EQ(ListBox::GetSelectedIndex(list), -1);
    EXPECT_EQ(FieldText(combo), "Keep");
    EXPECT_TRUE(SentOf(owner_, GM_SELECTION_CHANGED).empty());

    // A cell that is no text empties the field and is still announced.
    ListBox::SetRowSelected(list, 1, 1);
    EXPECT_EQ(FieldText(combo), "");
    ASSERT_EQ(SentOf(owner_, GM_SELECTION_CHANGED).size(), 1u);
    EXPECT_EQ(SentOf(owner_, GM_SELECTION_CHANGED)[0].args[1], 1);

    // A line of an Edit cell counts as text.
    Glyph* edit = Glyph::Create(EditClassId, nullptr);
    Glyph::Resize(edit, 60, 20);
    Edit::SetText(edit, "Line one");
    ListBox::AddRow(list, {edit});
    // Index 3, after Alpha, the picture and Header.
    ListBox::SetRowSelected(list, 3, 1);
    EXPECT_EQ(FieldText(combo), "Line one");
}

TEST_F(ComboboxTest, CopyUsesItsOwnParts) {
    Glyph* combo = MakeCombo(100, 100, 120);
    // Both settings differ from what a new Combobox is expected to have, so a copy that lost them
    // would show.
    Combobox::SetTextColumn(combo, 2);
    Combobox::SetListWidthFollows(combo, 0);
    Glyph* copy = Glyph::Create(-1, combo);
    ASSERT_NE(copy, nullptr);
    Glyph::AppendChild(copy, owner_);
    EXPECT_EQ(Combobox::GetTextColumn(copy), 2);
    EXPECT_EQ(Combobox::IsListWidthFollows(copy), 0);
    for (Glyph* part : {Combobox::GetButton(copy), Combobox::GetEditField(copy), Combobox::GetListBox(copy)}) {
        ASSERT_NE(part, nullptr);
        // A part pointer copied as it stands would still lead into the original and fail here.
        EXPECT_TRUE(Glyph::IsDescendantOf(part, copy));
    }
    EXPECT_EQ(Combobox::GetListBox(copy)->parent, copy);
    // A press and release on the copy's field open the copy's list.
    GlyphMessage press = MakeMessage(GM_BUTTON_DOWN, 0, 0, 0, 0, 0, 0, 1);
    GlyphMessage release = MakeMessage(GM_BUTTON_UP, 0, 0, 0, 0, 0, 0, 1);
    // Sent straight to the field, bypassing the Desktop's hit testing, since the copy lies where
    // the original does.
    Glyph::SendMessage(Combobox::GetEditField(copy), &press);
    Glyph::SendMessage(Combobox::GetEditField(copy), &release);
    EXPECT_EQ(Desktop::GetFocus(desktop_), Combobox::GetListBox(copy));
}

TEST_F(ComboboxTest, ForeignGlyphsAreIgnored) {
    Glyph* list = New(ListBoxClassId, owner_, 0, 0, 50, 50);
    // Null and a ListBox that belongs to no Combobox: getters give their fallback values and
    // setters must return without effect.
    for (Glyph* g : {static_cast<Glyph*>(nullptr), list}) {
        EXPECT_EQ(Combobox::GetTextColumn(g), -1);
        EXPECT_EQ(Combobox::GetListBox(g), nullptr);
        EXPECT_EQ(Combobox::IsListWidthFollows(g), 0);
        Combobox::SetText(g, "x");
        Combobox::SetTextColumn(g, 1);
    }
    GlyphMessage m = MakeMessage(GM_FOCUS_GAINED);
    // The list's handler is called directly on a list whose parent is no Combobox, and it must
    // cope without one.
    EXPECT_EQ(Combobox::ListHandleMessage(list, &m), 0);
}

}  // namespace
