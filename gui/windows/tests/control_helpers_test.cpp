// Control-building helpers and tooltips: sizes from pictures, enabling with label colours, the ellipsis fit, the
// six-ring distance, the list and slider dressing, grid rows, tooltip windows, their list and their owners.
#include <string>

#include "core/list.h"
#include "gui/desktop.h"
#include "gui/widgets/button.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/grid_view.h"
#include "gui/widgets/gui_font.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/simple_combo_box.h"
#include "gui/widgets/spinner.h"
#include "gui/widgets/string.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/tests/windows_fixture.h"
#include "gui/windows/tooltips.h"
#include "render/matlib.h"
#include "render/v3d_font.h"

namespace {

// Checks the helpers that build and dress controls, and the tooltip windows, against a skin whose
// pictures and colours the tests add themselves. HelperTest adds three palette entries and hands
// the palette to the services, so a label's colour can be traced back to its entry. RowTest builds
// on it and frees the grid rows, which hang in no parent, before the tooltips go. TooltipLifeTest
// puts its own list behind the tooltip service, so that a test can count the recorded windows
// while controls are made, copied and freed.
class HelperTest : public gwtest::WindowTest {
protected:
    void SetUp() override {
        gwtest::WindowTest::SetUp();
        AddPaletteColor("default", 84, 10, 20, 30, 255);
        AddPaletteColor("default", 85, 40, 50, 60, 255);
        AddPaletteColor("default", 82, 70, 80, 90, 255);
        palette_ = static_cast<V3DPALETTE*>(V3D_MatLib_FindIn(skin_, V3D_ML_PALETTES, "default"));
        // The lambda captures nothing and reaches the palette through the static member, which is
        // why the member is filled first.
        Services().defaultPalette = [] { return palette_; };
    }
    void TearDown() override {
        // Tooltips made without an owner are held by the list alone, so they are freed here, while
        // the fixture is still up.
        FreeAllTooltips();
        gwtest::WindowTest::TearDown();
    }
    static std::string LabelText(Glyph* button) {
        char text[64] = "";
        Edit::GetText(Button::GetLabel(button), text, sizeof text);
        return text;
    }
    // Packs the colour as 0x00BBGGRR and drops the alpha: entry 84 with 10, 20, 30 becomes
    // 0x1E140A, and entry 85 with 40, 50, 60 becomes 0x3C3228.
    static uint32_t LabelColor(Glyph* button) {
        int32_t r, g, b, a;
        Edit::GetColor(Button::GetLabel(button), &r, &g, &b, &a);
        return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
    }
    static inline V3DPALETTE* palette_ = nullptr;
};

TEST(RingDistance6, DistanceOnARingOfSix) {
    // Ring places run from 1 to 6, and a 0 on either side gives 255. For 1 and 6 the direct way is
    // 5 and the way round 6 - 5 = 1, so 1 is expected. The number 11 is not wrapped to 5 first,
    // which would give 2: its difference of 10 gives 10 - 6 = 4.
    const struct {
        int32_t a, b, want;
    } cases[] = {{1, 6, 1}, {2, 5, 3}, {0, 3, 255}, {3, 0, 255}, {1, 11, 4}, {4, 4, 0}, {5, 2, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(RingDistance6(c.a, c.b), c.want) << c.a << "," << c.b;
}

TEST_F(HelperTest, ZeroSizedPictureButtonTakesTheUpPictureSize) {
    AddBitmap("btn_up", 30, 18);
    // The arguments after the class are width, height, x, y and control id, then text, picture
    // base and tooltip. The base "btn" finds the bitmap "btn_up", whose 30 by 18 replaces the zero
    // size.
    Glyph* pictured = CreateControl(desktop_, ButtonClassId, 0, 0, 10, 10, 5, nullptr, "btn", "Tip");
    Glyph* missing = CreateControl(desktop_, ButtonClassId, 0, 0, 10, 40, 6, nullptr, "nothere", nullptr);
    ASSERT_NE(pictured, nullptr);
    EXPECT_EQ(pictured->width, 30);
    EXPECT_EQ(pictured->height, 18);
    EXPECT_EQ(pictured->controlId, 5);
    // The tooltip of a pictured button hangs on its label glyph, not on the button itself.
    EXPECT_NE(Glyph::GetTooltip(Button::GetLabel(pictured)), nullptr);
    // When no picture is found, a zero size becomes 20 by 20.
    EXPECT_EQ(missing->width, 20);
    EXPECT_EQ(missing->height, 20);
    // Without a picture base the tooltip text is ignored.
    Glyph* plain = CreateControl(desktop_, ButtonClassId, 60, 20, 10, 70, 7, "OK", nullptr, "Ignored");
    EXPECT_EQ(Glyph::GetTooltip(plain), nullptr);
    EXPECT_EQ(Glyph::GetTooltip(Button::GetLabel(plain)), nullptr);
    EXPECT_EQ(LabelText(plain), "OK");
    EXPECT_EQ(LabelColor(plain), 0x1E140Au);  // entry 84
}

TEST_F(HelperTest, SetControlEnabledRecoloursOnlyOnAChange) {
    Glyph* parent = New(PictureClassId, desktop_, 0, 0, 200, 200);
    Glyph* button = CreateControl(parent, ButtonClassId, 60, 20, 10, 10, 9, "Go", nullptr, nullptr);
    // The arguments are control id, parent, wanted state, colour, force and new text. The button
    // is already enabled and the call is not forced, so even the new text is dropped.
    SetControlEnabled(9, parent, true, 0, false, "Changed");
    EXPECT_EQ(LabelText(button), "Go");  // already enabled, not forced: nothing
    // Colour 0 picks the palette entry for the new state, 85 for disabled and 84 for enabled, and
    // a null text leaves the label's text alone.
    SetControlEnabled(9, parent, false, 0, false, nullptr);
    EXPECT_FALSE(button->flags & GF_ENABLED);
    EXPECT_EQ(Button::GetState(button), 1);
    EXPECT_EQ(LabelColor(button), 0x3C3228u);  // entry 85
    EXPECT_EQ(LabelText(button), "Go");
    // A colour other than 0 is used as given, in place of the palette entry.
    SetControlEnabled(9, parent, true, 0x332211, false, "A text longer than thirty-one characters");
    EXPECT_TRUE(button->flags & GF_ENABLED);
    EXPECT_EQ(Button::GetState(button), 0);
    EXPECT_EQ(LabelColor(button), 0x332211u);
    // The label keeps at most 31 characters of the new text.
    EXPECT_EQ(LabelText(button), std::string("A text longer than thirty-one characters").substr(0, 31));
    // With control id 0 the glyph passed as the parent is itself the control to change.
    SetControlEnabled(0, button, true, 0, true, nullptr);  // forced: the palette colour again
    EXPECT_EQ(LabelColor(button), 0x1E140Au);
}

TEST_F(HelperTest, FitTextWithEllipsisKeepsOneCharacterFewerThanFit) {
    Glyph* s = CreateControl(desktop_, StringClassId, 10, 20, 0, 0, 1, "abcdefgh", nullptr, nullptr);
    const V3DFONT* face = Font::GetFace(String::GetCharFont(s, 0), 0);
    ASSERT_NE(face, nullptr);
    // Adds up the widths of "abcde" in the string's own face, so that the case widths hold for
    // whatever font the fixture supplies.
    int32_t five = 0;
    for (char c : std::string("abcde"))
        five += V3D_GetCharWidth(face, c);
    // The first width has room for five characters and the two dots, yet four characters are kept.
    // A width that takes the whole text leaves it uncut, and a width of 1 leaves just the dots.
    const struct {
        int32_t width;
        const char* want;
    } cases[] = {{five + V3D_GetStringWidth("..", face), "abcd.."},
                 {V3D_GetStringWidth("abcdefgh", face), "abcdefgh"},
                 {1, ".."}};
    for (const auto& c : cases) {
        // The helper changes the text, the tooltip and the hit flag, so each round puts all three
        // back before it measures again.
        String::SetText(s, "abcdefgh");
        Glyph::SetTooltip(s, nullptr);
        Glyph::SetNoHit(s, 1);
        Glyph::Resize(s, c.width, 20);
        FitTextWithEllipsis(s, String::GetText(s));
        EXPECT_STREQ(String::GetText(s), c.want) << c.width;
        const bool cut = std::string(c.want) != "abcdefgh";
        EXPECT_EQ(Glyph::GetTooltip(s) != nullptr, cut) << c.width;
        // Cut text gets a tooltip and must take the pointer for it to be shown, so the no-hit flag
        // goes. Uncut text keeps the flag set above.
        EXPECT_EQ((s->flags & GF_NO_HIT) == 0, cut) << c.width;
    }
    // No text: the player's name.
    Services().playerName = [] { return "Longplayername"; };
    // There is room for "Longp..", so by the same rule one character fewer is kept and "Long.."
    // remains.
    Glyph::Resize(s, V3D_GetStringWidth("Longp..", face), 20);
    FitTextWithEllipsis(s, nullptr);
    EXPECT_STREQ(String::GetText(s), "Long..");
}

TEST_F(HelperTest, TooltipWindowFitsItsTextAndStaysAStringOrALabel) {
    Glyph* owner = New(PictureClassId, desktop_, 0, 0, 50, 50);
    Glyph* tip = CreateTooltip("Hello", owner, 0);
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(Glyph::GetTooltip(owner), tip);
    // The text glyph is the first child of the tooltip window's client area.
    Glyph* text = Glyph::GetChild(Window::GetClient(tip), 0);
    ASSERT_TRUE(Glyph::IsOfClass(StringClassId, text));
    EXPECT_EQ(text->x, 5);
    EXPECT_EQ(text->y, 5);
    int32_t cw = 0, ch = 0;
    ::Frame::GetClientSize(tip, &cw, &ch);
    // The margin of 5 checked above applies on both sides, so the client is the text width plus
    // 10.
    EXPECT_EQ(cw, String::GetTextWidth(text) + 10);
    SetTooltipText(owner, "Two\nlines");
    // New text goes into the String glyph that is already there, even with a line break in it, so
    // pointers to that glyph stay good.
    EXPECT_EQ(Glyph::GetChild(Window::GetClient(tip), 0), text);
    EXPECT_TRUE(Glyph::IsOfClass(StringClassId, text));
    EXPECT_EQ(CreateTooltip(nullptr, owner, 0), nullptr);

    // The last argument 1 asks for a heading: the content becomes a Label whose first line gets
    // its own style and colour. The line of 200 characters shows that long text does not widen the
    // label past 350.
    Glyph* heading = CreateTooltip((std::string("Title\n") + std::string(200, 'w')).c_str(), nullptr, 1);
    Glyph* label = Glyph::GetChild(Window::GetClient(heading), 0);
    ASSERT_TRUE(Glyph::IsOfClass(LabelClassId, label));
    EXPECT_EQ(label->width, 350);
    Glyph* first = Edit::GetLine(label, 0);
    EXPECT_EQ(String::GetCharStyle(first, 0) & 2, 2);
    int32_t r, g, b, a;
    String::GetCharColor(first, 0, &r, &g, &b, &a);
    EXPECT_EQ((std::vector<int32_t>{r, g, b}), (std::vector<int32_t>{224, 136, 0}));
}

TEST_F(HelperTest, AFreedTooltipLeavesTheListAndEachIsFreedOnce) {
    Glyph* first = CreateTooltip("one", nullptr, 0);
    CreateTooltip("two", nullptr, 0);
    // Freeing one tooltip directly has to take it off the list, or the next call would free it
    // again. The second FreeAllTooltips then runs on an empty list.
    Glyph::Free(first);
    FreeAllTooltips();  // the sanitizer sees a double free or a leak
    FreeAllTooltips();
}

}  // namespace

namespace {

using RGBA = std::vector<int32_t>;

RGBA PictureColour(const Glyph* p) {
    int32_t r, g, b, a;
    Picture::GetColor(p, &r, &g, &b, &a);
    return {r, g, b, a};
}

class RowTest : public HelperTest {
protected:
    void TearDown() override {
        for (Glyph* g : rows_)
            Glyph::Free(g);
        HelperTest::TearDown();
    }
    Glyph* Keep(Glyph* row) {
        // The row is recorded before the test asserts anything about it, so it is freed even when
        // an assertion ends the test early.
        rows_.push_back(row);
        return row;
    }
    // A text cell holds its String or CheckBox as its first child. An icon cell is the picture
    // itself, so the tests read that one through GetCell.
    static Glyph* Text(Glyph* grid, int32_t column) { return Glyph::GetChild(GridView::GetCell(grid, column, 0), 0); }
    std::vector<Glyph*> rows_;
};

TEST_F(RowTest, IconTextRowPlacesIconLabelAndValue) {
    V3DBITMAP* icon = AddBitmap("menu3", 24, 24);
    // The widths 80 and 40 belong to the label and the value columns, while the icon column takes
    // its size from the bitmap.
    Glyph* row = Keep(CreateIconTextRow(icon, "Gear", 80, "12", 40, 0x0000FF));
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(GridView::GetColumnCount(row), 3);
    ASSERT_EQ(GridView::GetRowCount(row), 1);
    Glyph* iconCell = GridView::GetCell(row, 0, 0);
    EXPECT_EQ(Picture::GetPicture(iconCell), icon);
    EXPECT_EQ(iconCell->width, 24);
    EXPECT_EQ(iconCell->height, 24);
    Glyph* label = Text(row, 1);
    Glyph* value = Text(row, 2);
    ASSERT_TRUE(Glyph::IsOfClass(StringClassId, label));
    ASSERT_TRUE(Glyph::IsOfClass(StringClassId, value));
    EXPECT_STREQ(String::GetText(label), "Gear");
    EXPECT_STREQ(String::GetText(value), "12");
    EXPECT_EQ(GridView::GetColumnWidth(row, 1), 80);
    EXPECT_EQ(GridView::GetColumnWidth(row, 2), 40);
    EXPECT_EQ(label->height, 20);
    int32_t r, g, b, a;
    String::GetCharColor(label, 0, &r, &g, &b, &a);
    EXPECT_EQ((RGBA{r, g, b, a}), (RGBA{255, 0, 0, 255}));  // 0x00BBGGRR: red in the low byte
    EXPECT_EQ(String::GetCharStyle(label, 0) & 4, 0);
    EXPECT_EQ(String::GetAlignment(value) & 2, 2);  // right-aligned
}

TEST_F(RowTest, IconTextRowWithoutIconOrValueUnderlinesItsLabel) {
    // Column 0 stays in place without an icon, at zero width and height 16, so the label is in
    // column 1 in both cases. The underline depends on the value alone: a label without one is
    // underlined.
    const struct {
        const char* value;
        bool underlined;
        int32_t labelColumn;
    } cases[] = {{nullptr, true, 1}, {"7", false, 1}};
    for (const auto& c : cases) {
        Glyph* row = Keep(CreateIconTextRow(nullptr, "Total", 60, c.value, 30, 0xFFFFFF));
        ASSERT_NE(row, nullptr);
        Glyph* iconCell = GridView::GetCell(row, 0, 0);
        EXPECT_EQ(iconCell->width, 0);
        EXPECT_EQ(iconCell->height, 16);
        Glyph* label = Text(row, c.labelColumn);
        EXPECT_EQ((String::GetCharStyle(label, 0) & 4) != 0, c.underlined) << (c.value ? c.value : "no value");
    }
    // A value alone takes the label's column.
    Glyph* valueOnly = Keep(CreateIconTextRow(nullptr, nullptr, 60, "99", 30, 0xFFFFFF));
    // With neither icon nor label the value moves up into column 1, and column 2 stays without
    // text.
    EXPECT_STREQ(String::GetText(Text(valueOnly, 1)), "99");
    EXPECT_EQ(Text(valueOnly, 2), nullptr);
}

TEST_F(RowTest, CheckPictureRowCentresTheBitmapOnItsColumn) {
    AddBitmap("checkboxcheck", 12, 13);
    const struct {
        // The centre of the bitmap is 12 to the right of the 100 wide check column and 10 down,
        // with halves rounded down. A width of 7 gives x = 100 + 12 - 3 = 109. A height of 25
        // gives y = 10 - 12 = -2, so a tall bitmap starts above its row.
        int32_t w, h, wantX, wantY;
    } cases[] = {{8, 6, 100 + 12 - 4, 10 - 3}, {7, 5, 100 + 12 - 3, 10 - 2}, {30, 25, 100 + 12 - 15, 10 - 12}};
    int n = 0;
    for (const auto& c : cases) {
        // A name for each size keeps the three bitmaps apart in the skin.
        const std::string name = "flag" + std::to_string(n++);
        V3DBITMAP* bitmap = AddBitmap(name.c_str(), c.w, c.h);
        Glyph* row = Keep(CreateCheckPictureRow(bitmap, "Chat", 100));
        ASSERT_NE(row, nullptr);
        Glyph* check = Text(row, 0);
        ASSERT_TRUE(Glyph::IsOfClass(CheckBoxClassId, check));
        EXPECT_EQ(check->width, 100);
        EXPECT_EQ(check->height, 13);  // height 0: the "checkboxcheck" picture's
        EXPECT_EQ(LabelText(check), "Chat");
        Glyph* cell = GridView::GetCell(row, 1, 0);
        EXPECT_EQ(Picture::GetPicture(cell), bitmap);
        EXPECT_EQ(cell->width, c.w);
        EXPECT_EQ(cell->x, c.wantX) << c.w;
        EXPECT_EQ(cell->y, c.wantY) << c.h;
    }
}

TEST_F(HelperTest, ListBoxAndSliderAreDressed) {
    AddFrame("viewctrl", 3, 3);
    // The alpha of 200 differs from the other entries, so the check below also proves that the
    // selection colour takes its alpha from the palette.
    AddPaletteColor("default", 8, 1, 2, 3, 200);
    AddPaletteColor("default", 70, 4, 5, 6, 255);
    Glyph* list = CreateControl(desktop_, ListBoxClassId, 200, 100, 0, 0, 3, nullptr, nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ListBox::Data(list)->minHeaderHeight, 20);
    EXPECT_TRUE(ListBox::IsStriped(list));
    EXPECT_TRUE(ListBox::IsHoverRows(list));
    int32_t r, g, b, a;
    ListBox::GetSelectionColour(list, &r, &g, &b, &a);
    EXPECT_EQ((RGBA{r, g, b, a}), (RGBA{1, 2, 3, 200}));
    ListBox::GetStripeColour(list, &r, &g, &b, &a);
    // The stripe colour is fixed and does not come from a palette entry, unlike the selection
    // colour (entry 8) and the header colour (entry 70).
    EXPECT_EQ((RGBA{r, g, b, a}), (RGBA{128, 128, 128, 16}));
    ListBox::GetHeaderColour(list, &r, &g, &b, &a);
    EXPECT_EQ((RGBA{r, g, b, a}), (RGBA{4, 5, 6, 255}));
    EXPECT_EQ(Picture::GetPicture(::Frame::GetPiece(list, FP_TOP)), V3D_MatLib_FindBitmap(skin_, "viewctrltop"));
    // Both the client area and the view's inner frame lose their picture and get alpha 0, so
    // neither paints over what lies behind the rows.
    for (Glyph* p : {Window::GetClient(list), ViewCtrl::GetFrame(list)}) {
        EXPECT_EQ(Picture::GetPicture(p), nullptr);
        EXPECT_EQ(PictureColour(p)[3], 0);
    }

    Glyph* slider = CreateControl(desktop_, SliderClassId, 150, 10, 0, 120, 4, nullptr, nullptr, nullptr);
    ASSERT_NE(slider, nullptr);
    Glyph* thumb = ScrollBar::GetThumb(slider);
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(Glyph::GetClassId(thumb), ButtonClassId);
    EXPECT_EQ(thumb->parent, slider);
    // The thumb must notice the pointer over it and be able to drag itself, which are two separate
    // flags.
    EXPECT_TRUE(thumb->flags & GF_HOVER_TRACKED);
    EXPECT_TRUE(thumb->flags & GF_SELF_DRAG);
}

TEST_F(HelperTest, AFreedTooltipWindowLeavesItsOwner) {
    Glyph* owner = New(PictureClassId, desktop_, 0, 0, 50, 50);
    Glyph* nested = New(PictureClassId, owner, 0, 0, 10, 10);
    // Frees the tooltip window and not its owner. The owner's tooltip field has to be cleared with
    // it, or it would point at freed memory.
    Glyph::Free(CreateTooltip("alone", owner, 0));
    EXPECT_EQ(Glyph::GetTooltip(owner), nullptr);
    // Freeing them all clears every owner, also one deep in the tree, and an owner freed first is no trouble.
    CreateTooltip("again", owner, 0);
    CreateTooltip("nested", nested, 0);
    Glyph* gone = New(PictureClassId, desktop_, 60, 0, 10, 10);
    CreateTooltip("gone", gone, 0);
    // The tooltip made for this owner goes with it, so the call below must find neither the owner
    // nor that window still on the list.
    Glyph::Free(gone);
    FreeAllTooltips();
    EXPECT_EQ(Glyph::GetTooltip(owner), nullptr);
    EXPECT_EQ(Glyph::GetTooltip(nested), nullptr);
}

TEST_F(HelperTest, AFreedTooltipWindowLeavesOwnersOutsideTheDesktop) {
    Glyph* attached = New(PictureClassId, desktop_, 0, 0, 50, 50);
    Glyph* child = New(PictureClassId, attached, 0, 0, 10, 10);
    Glyph* detached = Glyph::Create(PictureClassId, nullptr);  // in no tree
    // One window ends up shared by five glyphs: a glyph on the desktop, its child, a glyph in no
    // tree, and a copy with its copied child. A search from the desktop down would miss the last
    // three.
    Glyph* tip = CreateTooltip("shared", detached, 0);
    Glyph::SetTooltip(attached, tip);
    Glyph::SetTooltip(child, tip);
    Glyph* copy = Glyph::Create(-1, attached);  // copies the tooltip field, with a copied child, attached nowhere
    ASSERT_NE(copy, nullptr);
    Glyph* copiedChild = Glyph::GetChild(copy, 0);
    ASSERT_NE(copiedChild, nullptr);
    ASSERT_EQ(Glyph::GetTooltip(copiedChild), tip);
    // Freeing the shared window once has to clear the tooltip field of all five.
    Glyph::Free(tip);
    for (Glyph* owner : {attached, child, detached, copy, copiedChild})
        EXPECT_EQ(Glyph::GetTooltip(owner), nullptr);
    // Freeing the whole list reaches owners outside the desktop too; the next glyphs may take the freed records.
    CreateTooltip("again", detached, 0);
    // The copy shares the new window, so two owners outside the desktop have to be cleared by one
    // FreeAllTooltips.
    Glyph::SetTooltip(copy, Glyph::GetTooltip(detached));
    FreeAllTooltips();
    EXPECT_EQ(Glyph::GetTooltip(detached), nullptr);
    EXPECT_EQ(Glyph::GetTooltip(copy), nullptr);
    // An owner freed before a tooltip its maker keeps is no trouble either (one made for an owner goes with it).
    Glyph* gone = Glyph::Create(PictureClassId, nullptr);
    // This window is made without an owner, so freeing the glyph that shows it leaves it alive.
    // Freeing it afterwards must not write to the glyph that is already gone.
    Glyph* lasting = CreateTooltip("lasting", nullptr, 0);
    Glyph::SetTooltip(gone, lasting);
    Glyph::Free(gone);
    Glyph::Free(lasting);
    // The copy and the detached glyph have no parent to free them, so the test does it, and the
    // copied child goes with the copy.
    Glyph::Free(copy);
    Glyph::Free(detached);
}

// The shell's tooltip list, so that the tests can count what it records.
class TooltipLifeTest : public HelperTest {
protected:
    void SetUp() override {
        HelperTest::SetUp();
        // The list pointer is static and outlives a test, so it is reset before the service hands
        // out its address. Otherwise a test could start with the pointer left by the one before.
        list_ = nullptr;
        Services().tooltipList = [] { return &list_; };
        AddBitmap("voice", 16, 16);
    }
    // A null list means that nothing has been recorded yet and counts as zero.
    static int32_t Recorded() { return list_ ? list_->count : 0; }
    // A window-like parent holding a picture with a tooltip, as a game window builds its controls.
    Glyph* BuildPanel(Glyph** control) {
        // The test frees the panel, and the control inside it goes with it as its child.
        Glyph* panel = Glyph::Create(PictureClassId, nullptr);
        Glyph::AppendChild(panel, desktop_);
        Glyph::Resize(panel, 200, 200);
        *control = CreateControl(panel, PictureClassId, 0, 0, 20, 20, 7, "voice", nullptr, "Voice");
        Glyph::SetHoverTracked(*control, 1);  // the desktop keeps it as its hover glyph
        return panel;
    }
    bool Shown(Glyph* tip) {
        DesktopData* d = Desktop::GetData(desktop_);
        // The desktop must name this very tooltip and have reached phase 3. The glyph alone would
        // not prove that it is on show.
        return d->tooltipGlyph == tip && d->tooltipPhase == 3;
    }
    // Rests the pointer on the glyph until the desktop shows the tip (bounded by frames of a stepped clock).
    bool RestOn(Glyph* glyph, Glyph* tip) {
        Post(GM_POINTER_MOVE, glyph->absX + 2, glyph->absY + 2);
        Frame(10);
        // A second move by one unit, still on the glyph, follows after a frame, and then the
        // pointer rests.
        Post(GM_POINTER_MOVE, glyph->absX + 3, glyph->absY + 2);
        // Stops as soon as the tooltip shows and gives up after 30 frames, so a tooltip that never
        // appears fails the test and does not hang it.
        for (int i = 0; i < 30 && !Shown(tip); ++i)
            Frame(100);
        return Shown(tip);
    }
    static inline V3DLIST* list_ = nullptr;
};

TEST_F(TooltipLifeTest, AControlMadeAndFreedAgainLeavesTheListAsItWas) {
    CreateTooltip("kept by its maker", nullptr, 0);  // ownerless: recorded until the shutdown
    // The ownerless window makes the baseline 1, so each round also shows that freeing a control
    // leaves other makers' tooltips recorded.
    const int32_t before = Recorded();
    ASSERT_EQ(before, 1);
    for (int i = 0; i < 6; ++i) {
        Glyph* control = nullptr;
        Glyph* panel = BuildPanel(&control);
        ASSERT_NE(control, nullptr);
        ASSERT_NE(Glyph::GetTooltip(control), nullptr);
        EXPECT_EQ(Recorded(), before + 1);
        // A copy shares the window: it goes with the last of the two, whichever that is.
        Glyph* copy = Glyph::Create(-1, control);
        // Odd rounds free the copy first and even rounds the original. In both orders the count
        // stays at 2 after the first free and falls back to 1 after the second.
        if (i % 2) {
            Glyph::Free(copy);
            EXPECT_EQ(Recorded(), before + 1) << i;
            Glyph::Free(panel);
        } else {
            Glyph::Free(panel);
            EXPECT_EQ(Recorded(), before + 1) << i;
            EXPECT_NE(Glyph::GetTooltip(copy), nullptr);
            Glyph::Free(copy);
        }
        EXPECT_EQ(Recorded(), before) << i;
    }
}

TEST_F(TooltipLifeTest, AControlFreedWhileItsTooltipShowsLeavesNothingDrawnOrHovered) {
    // A short delay lets the tooltip appear within the frames that RestOn allows.
    Desktop::SetTooltipDelay(0.1f);
    Desktop::SetTooltipDuration(desktop_, 0.0f);
    // The first round shows the window made for the control. The second puts a window made without
    // an owner in its place, which has to outlive the control.
    for (const bool makerKeepsIt : {false, true}) {
        Glyph* control = nullptr;
        Glyph* panel = BuildPanel(&control);
        ASSERT_NE(control, nullptr);
        Glyph* kept = makerKeepsIt ? CreateTooltip("the maker's", nullptr, 0) : nullptr;
        if (kept)
            Glyph::SetTooltip(control, kept);
        Glyph* tip = Glyph::GetTooltip(control);
        // Counted after the tooltip has been settled for the round, so the comparisons below
        // measure just what the frees take off.
        const int32_t recorded = Recorded();
        ASSERT_TRUE(RestOn(control, tip)) << makerKeepsIt;
        EXPECT_EQ(Desktop::GetData(desktop_)->hoverGlyph, control);
        EXPECT_EQ(Desktop::GetData(desktop_)->tooltipOwner, control);
        // The control is freed while the desktop still holds it as hover glyph and tooltip owner.
        // All three desktop pointers checked below must be null before the next frame uses them.
        Glyph::Free(panel);  // the window is remade: its controls go
        DesktopData* d = Desktop::GetData(desktop_);
        EXPECT_EQ(d->tooltipGlyph, nullptr) << makerKeepsIt;
        EXPECT_EQ(d->tooltipOwner, nullptr) << makerKeepsIt;
        EXPECT_EQ(d->hoverGlyph, nullptr) << makerKeepsIt;
        // The window made for the control went with it; the maker's stays recorded, undrawn, until it frees it.
        EXPECT_EQ(Recorded(), makerKeepsIt ? recorded : recorded - 1) << makerKeepsIt;
        for (int i = 0; i < 5; ++i)
            Frame(100);  // the sanitizer sees a freed tooltip drawn or placed
        // The panel was 200 high, so y = 300 lies outside the place where the control stood.
        Post(GM_POINTER_MOVE, 5, 300);
        Frame(100);
        EXPECT_EQ(Desktop::GetData(desktop_)->tooltipGlyph, nullptr) << makerKeepsIt;
        Glyph::Free(kept);
        // Both rounds end one below the count taken: the first lost its window with the panel, the
        // second loses it with this free.
        EXPECT_EQ(Recorded(), recorded - 1) << makerKeepsIt;
    }
}

}  // namespace

namespace {

TEST_F(HelperTest, ComboBoxesAndSpinnerAreDressed) {
    AddFrame("viewctrl", 3, 3);
    AddPaletteColor("default", 73, 11, 22, 33, 255);
    // The arrow button's three pictures share the base "combobox" and differ by suffix: "_up",
    // "_dn" and "_hvr".
    V3DBITMAP* up = AddBitmap("combobox_up", 16, 16);
    V3DBITMAP* down = AddBitmap("combobox_dn", 16, 16);
    V3DBITMAP* hover = AddBitmap("combobox_hvr", 16, 16);
    // Static because the lambda below captures nothing, and cleared because its contents would
    // survive a repeated run of the test.
    static std::vector<Glyph*> tinted;
    tinted.clear();
    Services().resetControlTint = [](Glyph* control) { tinted.push_back(control); };

    Glyph* combo = CreateControl(desktop_, ComboboxClassId, 120, 20, 0, 0, 1, nullptr, nullptr, nullptr);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(Picture::GetPicture(Window::GetClient(combo)), nullptr);
    EXPECT_EQ(PictureColour(Window::GetClient(combo)), (RGBA{0, 0, 0, 64}));
    // Exactly one tint reset is expected, for the edit field. The list box and the arrow button
    // must not trigger another.
    EXPECT_EQ(tinted, std::vector<Glyph*>{Combobox::GetEditField(combo)});
    Glyph* list = Combobox::GetListBox(combo);
    EXPECT_TRUE(ListBox::IsStriped(list));
    // The list's background is far denser than the field's, alpha 196 against 64, and the simple
    // combo box below uses the same pair.
    EXPECT_EQ(PictureColour(Window::GetClient(list)), (RGBA{0, 0, 0, 196}));
    Glyph* arrow = Combobox::GetButton(combo);
    EXPECT_TRUE(arrow->flags & GF_HOVER_TRACKED);
    const ButtonData* b = static_cast<const ButtonData*>(Glyph::GetClassData(arrow, ButtonClassId));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->upPicture, up);
    EXPECT_EQ(b->downPicture, down);
    EXPECT_EQ(b->hoverPicture, hover);

    Glyph* simple = CreateControl(desktop_, SimpleComboboxClassId, 120, 20, 0, 30, 2, nullptr, nullptr, nullptr);
    ASSERT_NE(simple, nullptr);
    EXPECT_EQ(PictureColour(Window::GetClient(simple)), (RGBA{0, 0, 0, 64}));
    int32_t r, g, bl, a;
    String::GetCharColor(SimpleCombobox::GetTextGlyph(simple), 0, &r, &g, &bl, &a);
    // The simple combo box shows its text in plain white, while the spinner's field below takes
    // palette entry 73.
    EXPECT_EQ((RGBA{r, g, bl, a}), (RGBA{255, 255, 255, 255}));
    EXPECT_EQ(PictureColour(Window::GetClient(SimpleCombobox::GetListBox(simple))), (RGBA{0, 0, 0, 196}));

    Glyph* spinner = CreateControl(desktop_, SpinnerClassId, 60, 20, 0, 60, 3, nullptr, nullptr, nullptr);
    ASSERT_NE(spinner, nullptr);
    Glyph* field = Spinner::GetField(spinner);
    char text[16] = "";
    MLEdit::GetText(field, text, sizeof text);
    // A spinner made without a text starts at "0".
    EXPECT_STREQ(text, "0");
    Edit::GetColor(MLEdit::GetEdit(field), &r, &g, &bl, &a);
    EXPECT_EQ((RGBA{r, g, bl, a}), (RGBA{11, 22, 33, 255}));
    EXPECT_TRUE(Spinner::GetFlags(spinner) & SPF_READS_TEXT);
}

}  // namespace

namespace {

// The text given to a text control lands in its text view, where it is shown and read; a multi-line control breaks
// its lines at "\n".
TEST_F(HelperTest, TextControlsShowTheirTextInTheirTextView) {
    struct Case {
        const char* name;
        // The table holds the address of each class id variable, and the loop reads the id when it
        // creates the control.
        int32_t* classId;
        const char* text;
        int32_t lines;
        const char* lastLine;
    };
    const Case cases[] = {
        {"multi-line", &MLEditClassId, "Good to see you.\nThe lake is ahead.", 2, "The lake is ahead."},
        {"one line", &SLEditClassId, "0", 1, "0"},
    };
    for (const Case& c : cases) {
        Glyph* control = CreateControl(desktop_, *c.classId, 400, 60, 0, 0, 1, c.text, nullptr, nullptr);
        ASSERT_NE(control, nullptr) << c.name;
        // The one-line control is asked for its text view through the same MLEdit call as the
        // multi-line one.
        Glyph* view = MLEdit::GetEdit(control);
        // Stops the test on a wrong count, since the next check uses the count less one as the
        // line index.
        ASSERT_EQ(Edit::GetLineCount(view), c.lines) << c.name;
        EXPECT_STREQ(Edit::GetLineText(c.lines - 1, view), c.lastLine) << c.name;
    }
}

}  // namespace
