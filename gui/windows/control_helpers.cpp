// Control-building helpers: CreateControl and the class skins it applies (lists, combo boxes, spinners, sliders,
// buttons, texts), tab buttons, enabling, button pictures, the one-row grid rows, the ellipsis fit and the six-ring
// distance.
#include "gui/windows/control_helpers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gui/glyph.h"
#include "gui/widgets/button.h"
#include "gui/widgets/check_box.h"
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
#include "gui/widgets/view.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/tooltips.h"
#include "gui/windows/window_services.h"
#include "render/matlib.h"
#include "render/v3d_font.h"

namespace {

// A null base and the word "none" both count as no picture set; an empty string does not, and
// would be looked up as plain "_up", "_dn" and "_hvr". DressButton tests for null again by itself,
// because there the two cases differ.
bool IsNone(const char* base) {
    return !base || std::strcmp(base, "none") == 0;
}

// Joins base and suffix, so "ok" and "_dn" give "ok_dn", and looks the name up in the glyph's own
// skin. The buffer holds 95 characters; a longer name is cut before the lookup.
V3DBITMAP* Picture3(Glyph* g, const char* base, const char* suffix) {
    char name[96];
    std::snprintf(name, sizeof name, "%s%s", base, suffix);
    return V3D_MatLib_FindBitmap(Glyph::GetSkin(g), name);
}

bool IsCheckLike(const Glyph* g) {
    return Glyph::IsOfClass(CheckBoxClassId, g) || Glyph::IsOfClass(RadioButtonClassId, g);
}

// The check-like classes are taken out again, so check boxes and radio buttons get neither the
// three button pictures nor the plain button's client colour, even where the class test for Button
// or Toggle accepts them.
bool IsButtonOrToggle(const Glyph* g) {
    return (Glyph::IsOfClass(ButtonClassId, g) || Glyph::IsOfClass(ToggleClassId, g)) && !IsCheckLike(g);
}

// Runs before CreateControl's picture step, so what is set here holds for a control without a
// picture base, and the pictures of a real base are put on afterwards.
void DressButton(Glyph* g, int32_t height, const char* text, const char* base) {
    Glyph* label = Button::GetLabel(g);
    if (IsButtonOrToggle(g)) {
        Glyph::SetHoverTracked(g, 1);
        Edit::SetAlignment(label, 3);
    }
    Picture::SetPicture(Window::GetClient(g), nullptr);
    // A plain button without a picture base shows its state through the label's picture instead,
    // over a client filled with palette colour 83.
    if (IsNone(base) && IsButtonOrToggle(g)) {
        Button::SetLabelPictureFollowsState(g, 1);
        int32_t r, gr, b, a;
        WindowService::PaletteColor(83, &r, &gr, &b, &a);
        Picture::SetColor(Window::GetClient(g), r, gr, b, a);
        Edit::SetFont(label, WindowService::DefaultFont());
    }
    if (text) {
        // Taking the pictures away needs both a text and the literal "none". With a null base the
        // button keeps the pictures and the state it was created with.
        if (base && std::strcmp(base, "none") == 0) {
            Button::SetPictures(g, nullptr, nullptr, nullptr);
            Button::SetState(g, 0);
        }
        Edit::SetUniformText(label, 1);
        // SetControlEnabled picks the same two entries when it enables a control (82 for a check
        // box, 84 for another button), so a disabled control gets its first colour back.
        WindowService::ApplyTextColor(label, IsCheckLike(g) ? 82 : 84);
        Edit::SetText(label, text);
    }
    // Height 0 asks for the height of the check bitmap; the width stays as given.
    // CreateCheckPictureRow depends on this. Without the bitmap the height remains 0.
    if (Glyph::IsOfClass(CheckBoxClassId, g) && height == 0)
        if (V3DBITMAP* check = V3D_MatLib_FindBitmap(Glyph::GetSkin(g), "checkboxcheck"))
            Glyph::Resize(g, g->width, check->height);
}

// A picture without bitmap and fully transparent.
void ClearPicture(Glyph* picture) {
    Picture::SetPicture(picture, nullptr);
    // Dropping the bitmap is not enough, since a picture without one can still show its colour, as
    // in DarkenClient; alpha 0 removes that as well.
    Picture::SetColor(picture, 0, 0, 0, 0);
}

void SetPaletteColour(Glyph* glyph, int32_t entry, void (*set)(Glyph*, int32_t, int32_t, int32_t, int32_t)) {
    int32_t r, g, b, a;
    WindowService::PaletteColor(entry, &r, &g, &b, &a);
    set(glyph, r, g, b, a);
}

// A one-row GridView of the columns, 20 high, whose cells only become current (no hover of their own: the menu
// that holds the row highlights it whole).
Glyph* CreateGridRow(int32_t columns) {
    Glyph* grid = Glyph::Create(GridViewClassId, nullptr);
    if (!grid)
        return nullptr;
    GridView::SetSize(grid, columns, 1);
    // This call takes the row before the column, while GetCell and AddToCell in the row builders
    // take the column first.
    for (int32_t c = 0; c < columns; ++c)
        GridView::SetCellHoverable(grid, 0, c, 0);
    // The same 20 as the text height in RowText, so a vertically centred text is centred in the
    // row too.
    GridView::SetRowHeight(grid, 0, 20);
    return grid;
}

// A String of one text colour (0x00BBGGRR), sized and vertically centred, for a grid row.
Glyph* RowText(const char* text, int32_t width, uint32_t color) {
    Glyph* s = Glyph::Create(StringClassId, nullptr);
    if (!s)
        return nullptr;
    String::SetUniformAttributes(s, 1);
    Glyph::Resize(s, width, 20);
    // Red is the lowest byte: 0x00FF8040 gives red 64, green 128 and blue 255. The top byte is
    // ignored and the text is opaque.
    String::SetColor(s, int32_t(color & 255), int32_t((color >> 8) & 255), int32_t((color >> 16) & 255), 255);
    String::SetVerticalAlignment(s, 8);
    String::SetText(s, text);
    return s;
}

// The tint service is optional; without it the control keeps its colours.
void ResetTint(Glyph* control) {
    if (Services().resetControlTint)
        Services().resetControlTint(control);
}

// A combo box's face: its client without bitmap, darkened.
void DarkenClient(Glyph* control) {
    Glyph* client = Window::GetClient(control);
    Picture::SetPicture(client, nullptr);
    Picture::SetColor(client, 0, 0, 0, 64);
}

// A combo box's drop-down list: the list skin on a darker window.
void DressDropList(Glyph* list) {
    ApplyListSkin(list);
    // Has to follow ApplyListSkin, which sets the client's alpha to 0; in the other order the open
    // list would have no dark background.
    Picture::SetColor(Window::GetClient(list), 0, 0, 0, 196);
}

void DressCombobox(Glyph* combo) {
    DarkenClient(combo);
    ResetTint(Combobox::GetEditField(combo));
    DressDropList(Combobox::GetListBox(combo));
    Glyph* arrow = Combobox::GetButton(combo);
    Glyph::SetHoverTracked(arrow, 1);
    V3DMATLIB* skin = Glyph::GetSkin(arrow);
    Button::SetPictures(arrow, V3D_MatLib_FindBitmap(skin, "combobox_up"), V3D_MatLib_FindBitmap(skin, "combobox_dn"),
                        V3D_MatLib_FindBitmap(skin, "combobox_hvr"));
}

void DressSimpleCombobox(Glyph* combo) {
    DarkenClient(combo);
    String::SetColor(SimpleCombobox::GetTextGlyph(combo), 255, 255, 255, 255);
    DressDropList(SimpleCombobox::GetListBox(combo));
}

void DressSpinner(Glyph* spinner) {
    Glyph* field = Spinner::GetField(spinner);
    if (Glyph* edit = MLEdit::GetEdit(field)) {
        int32_t r, g, b, a;
        WindowService::PaletteColor(73, &r, &g, &b, &a);
        Edit::SetColor(edit, r, g, b, a);
        Edit::SetCaretColor(edit, r, g, b, a);
        // The selection is inverted: its background takes the text colour and the selected text
        // turns black, so it stays readable on entry 73.
        Edit::SetSelectionBackColor(edit, r, g, b, a);
        Edit::SetSelectionColor(edit, 0, 0, 0, 255);
    }
    MLEdit::SetText(field, "0");
    Spinner::SetReadsText(spinner, 1);
}

}  // namespace

// Works from the outside in: frame, client, viewport, then the content by its kind. A control that
// is not a ViewCtrl is left untouched, so callers need not test first.
void ApplyListSkin(Glyph* control) {
    if (!ViewCtrl::Data(control))
        return;
    ::Frame::SetSkin(control, Glyph::GetSkin(control), "viewctrl");
    ClearPicture(Window::GetClient(control));
    ClearPicture(ViewCtrl::GetFrame(control));
    // Highlight, stripes and header exist in list boxes only; another ViewCtrl goes straight on to
    // the content step.
    if (ListBox::Data(control)) {
        SetPaletteColour(control, 8, ListBox::SetSelectionColour);
        ListBox::SetDefaultStripeColour(control);
        ListBox::SetOption(control, LBO_STRIPED | LBO_HOVER_ROWS, 1);
        SetPaletteColour(control, 70, ListBox::SetHeaderColour);
    }
    Glyph* content = ViewCtrl::GetView(control);
    // Applies when the scrolled content is itself an Edit, as in a text view: white text, and
    // black on white where selected.
    if (Edit::Data(content)) {
        Edit::SetColor(content, 255, 255, 255, 255);
        Edit::SetSelectionColor(content, 0, 0, 0, 255);
        Edit::SetSelectionBackColor(content, 255, 255, 255, 255);
    }
}

Glyph* CreateIconTextRow(V3DBITMAP* icon, const char* label, int32_t labelWidth, const char* value, int32_t valueWidth,
                         uint32_t color) {
    Glyph* grid = CreateGridRow(3);
    if (!grid)
        return nullptr;
    // The icon column is narrowed, not dropped, when there is no icon. With a cell padding of 2 it
    // is 4 + 25 = 29 wide with an icon and 4 + 25 - 24 = 5 without.
    GridView::SetColumnWidth(grid, 0, 2 * GridView::GetCellPadding(grid) + 25 - (icon ? 0 : 24));
    if (Glyph* cell = GridView::GetCell(grid, 0, 0)) {
        Picture::SetPicture(cell, icon);
        Glyph::Resize(cell, icon ? 24 : 0, icon ? 24 : 16);
    }
    // Advances only when a label is added, so a value without a label moves up into column 1 and
    // leaves no gap.
    int32_t column = 1;
    if (label) {
        Glyph* text = RowText(label, labelWidth, color);
        if (!icon && !value)
            String::SetStyle(text, 4);
        GridView::AddToCell(grid, column, 0, text);
        GridView::SetColumnWidth(grid, column, labelWidth);
        ++column;
    }
    if (value) {
        Glyph* text = RowText(value, valueWidth, color);
        String::SetAlignment(text, 2);
        GridView::AddToCell(grid, column, 0, text);
        GridView::SetColumnWidth(grid, column, valueWidth);
    }
    return grid;
}

Glyph* CreateCheckPictureRow(V3DBITMAP* bitmap, const char* label, int32_t checkWidth) {
    Glyph* grid = CreateGridRow(2);
    if (!grid)
        return nullptr;
    // Height 0 lets DressButton take the height of the check bitmap. The control is made without a
    // parent because the grid cell takes it in the next step.
    Glyph* check = CreateControl(nullptr, CheckBoxClassId, checkWidth, 0, 0, 0, -1, label, nullptr, nullptr);
    GridView::AddToCell(grid, 0, 0, check);
    GridView::SetColumnWidth(grid, 0, checkWidth);
    GridView::SetColumnWidth(grid, 1, 20);
    if (Glyph* cell = GridView::GetCell(grid, 1, 0)) {
        // Auto-size goes on before the picture, so that the cell has the bitmap's size when the
        // move below halves it. With checkWidth 100 and a 15 by 15 bitmap the cell goes to x = 112
        // - 7 = 105 and y = 10 - 7 = 3.
        Picture::SetAutoSize(cell, 1);
        Picture::SetPicture(cell, bitmap);
        // Halves rounded towards minus infinity.
        Glyph::Move(cell, checkWidth + 12 - (cell->width >> 1), 10 - (cell->height >> 1));
    }
    return grid;
}

Glyph* CreateTextPairRow(const char* left, int32_t leftWidth, const char* right, int32_t rightWidth, uint32_t color) {
    Glyph* grid = CreateGridRow(2);
    if (!grid)
        return nullptr;
    GridView::AddToCell(grid, 0, 0, RowText(left, leftWidth, color));
    GridView::SetColumnWidth(grid, 0, leftWidth);
    GridView::AddToCell(grid, 1, 0, RowText(right, rightWidth, color));
    GridView::SetColumnWidth(grid, 1, rightWidth);
    return grid;
}

Glyph* CreateChildGlyph(int32_t classId, Glyph* parent, int32_t width, int32_t height, int32_t x, int32_t y,
                        int32_t controlId) {
    Glyph* g = Glyph::Create(classId, nullptr);
    if (!g)
        return nullptr;
    // The glyph is appended directly, even to a View; CreateControl is the one that goes through
    // View::AppendChild. Without a parent the caller has to attach the result or free it.
    if (parent)
        Glyph::AppendChild(g, parent);
    Glyph::Resize(g, width, height);
    Glyph::MoveIfNeeded(g, x, y);
    Glyph::SetControlId(g, controlId);
    return g;
}

Glyph* CreateControl(Glyph* parent, int32_t classId, int32_t width, int32_t height, int32_t x, int32_t y,
                     int32_t controlId, const char* text, const char* pictureBase, const char* tooltip) {
    Glyph* g = Glyph::Create(classId, nullptr);
    if (!g)
        return nullptr;
    // Attaching, sizing and placing come before the dressing, because the picture step at the end
    // may replace the size given here.
    if (View::Data(parent))
        View::AppendChild(g, parent);
    else if (parent)
        Glyph::AppendChild(g, parent);
    Glyph::Resize(g, width, height);
    Glyph::MoveIfNeeded(g, x, y);
    Glyph::SetControlId(g, controlId);

    const int32_t font = WindowService::DefaultFont();
    // The first matching class wins, so the order of the tests matters: the narrower kinds stand
    // before the general Edit, Button and Picture branches, and the last one shuts out views
    // explicitly.
    if (Glyph::IsOfClass(LabelClassId, g)) {
        Edit::SetUniformText(g, 1);
        Edit::SetFont(g, font);
        WindowService::ApplyTextColor(g, 81);
        if (text)
            Edit::SetText(g, text);
    } else if (Glyph::IsOfClass(StringClassId, g)) {
        String::SetUniformAttributes(g, 1);
        String::SetFont(g, font);
        int32_t r, gr, b, a;
        WindowService::PaletteColor(82, &r, &gr, &b, &a);
        String::SetColor(g, r, gr, b, a);
        if (text)
            String::SetText(g, text);
    } else if (Glyph::IsOfClass(SLEditClassId, g) || Glyph::IsOfClass(MLEditClassId, g)) {
        if (Services().resetControlTint)
            Services().resetControlTint(g);
        // The token and the text belong to the control's text view: the control itself is a view, not an Edit
        // (an SLEdit is an MLEdit of one line, with a view of its own).
        Glyph* view = MLEdit::GetEdit(g);
        // Compares the exact class, because an SLEdit is an MLEdit too and IsOfClass would give a
        // one-line field line breaks as well.
        if (Glyph::GetClassId(g) == MLEditClassId)
            Edit::AddLineBreakToken(view, "\n");
        if (text)
            Edit::SetText(view, text);
    } else if (Glyph::IsOfClass(ListBoxClassId, g)) {
        ListBox::SetStandardHeaderHeight(g);
        ApplyListSkin(g);
    } else if (Glyph::IsOfClass(ComboboxClassId, g)) {
        DressCombobox(g);
    } else if (Glyph::IsOfClass(SimpleComboboxClassId, g)) {
        DressSimpleCombobox(g);
    } else if (Glyph::IsOfClass(SpinnerClassId, g)) {
        DressSpinner(g);
    } else if (Glyph::IsOfClass(SliderClassId, g)) {
        // The thumb is built by this same function. It is a Button, whose branch creates no
        // further control, so the recursion ends after one level.
        if (Glyph* thumb = CreateControl(nullptr, ButtonClassId, 0, 0, 0, 0, -1, nullptr, nullptr, nullptr))
            ScrollBar::SetThumb(g, thumb);
    } else if (Glyph::IsOfClass(EditClassId, g)) {
        Picture::SetColor(g, 0, 0, 0, 64);
        Edit::SetColor(g, 255, 255, 200, 255);
        Edit::SetSelectionColor(g, 255, 255, 255, 255);
        Edit::SetSelectionBackColor(g, 0, 0, 50, 255);
    } else if (Glyph::IsOfClass(ButtonClassId, g) || Glyph::IsOfClass(ToggleClassId, g)) {
        DressButton(g, height, text, pictureBase);
    } else if (Glyph::IsOfClass(PictureClassId, g) && !Glyph::IsOfClass(ViewClassId, g)) {
        // For a plain picture the text is the name of a bitmap in the skin, not a caption.
        if (text) {
            Picture::SetAutoSize(g, 1);
            Picture::SetPicture(g, V3D_MatLib_FindBitmap(Glyph::GetSkin(g), text));
        }
        if (tooltip)
            CreateTooltip(tooltip, g, 0);
    }

    if (!IsNone(pictureBase)) {
        V3DBITMAP* up = Picture3(g, pictureBase, "_up");
        // A size of 0 by 0 means the size of the "_up" picture: a 32 by 18 bitmap gives a 32 by 18
        // control. A missing or empty bitmap gives 20 by 20. One nonzero side is enough to keep
        // the caller's size.
        if (width == 0 && height == 0) {
            const bool sized = up && (up->width != 0 || up->height != 0);
            Glyph::Resize(g, sized ? up->width : 20, sized ? up->height : 20);
        }
        if (IsButtonOrToggle(g)) {
            Button::SetPictures(g, up, Picture3(g, pictureBase, "_dn"), Picture3(g, pictureBase, "_hvr"));
        } else if (Glyph::IsOfClass(CheckBoxClassId, g)) {
            // A check box uses two of the three pictures: "_up" for unchecked and "_hvr" for
            // checked.
            CheckBox::SetUncheckedPicture(g, up);
            CheckBox::SetCheckedPicture(g, Picture3(g, pictureBase, "_hvr"));
        }
        if (tooltip) {
            // The tooltip goes on the label where there is one, since the label lies over the
            // control. This step needs a picture base, so CreateTabButton, which passes none,
            // makes its own tooltip.
            Glyph* label = Button::GetLabel(g);
            CreateTooltip(tooltip, label ? label : g, 0);
        }
    }
    return g;
}

Glyph* CreateTabButton(int32_t controlId, int32_t y, Glyph* parent, int32_t width, int32_t height, int32_t x,
                       const char* label, bool highlighted, const char* tooltip) {
    // Text, pictures and tooltip are held back from CreateControl, because a tab needs its own
    // label colour and picture names. Note the parameter order of this function: y comes second
    // and x sixth.
    Glyph* b = CreateControl(parent, ButtonClassId, width, height, x, y, controlId, nullptr, nullptr, nullptr);
    if (!b)
        return nullptr;
    ::Frame::SetSkin(b, Glyph::GetSkin(b), "tab_up");
    Button::SetPictureNames("tab_", b);
    Button::SetLabelPictureFollowsState(b, 1);
    Picture::SetPicture(Window::GetClient(b), nullptr);
    Glyph* text = Button::GetLabel(b);
    WindowService::ApplyTextColor(text, highlighted ? 39 : 38);
    if (label)
        Edit::SetText(text, label);
    if (tooltip)
        CreateTooltip(tooltip, text, 0);
    return b;
}

int32_t SetControlEnabled(int32_t controlId, Glyph* glyph, bool enable, uint32_t color, bool force, const char* text) {
    // An id of 0 or below means the glyph itself is the control.
    Glyph* c = controlId > 0 ? Glyph::FindChildById(glyph, controlId) : glyph;
    if (!c)
        return 0;
    const bool enabled = (c->flags & GF_ENABLED) != 0;
    // When the state would not change, the new colour and text are dropped too; a caller that
    // wants just those applied must pass force.
    if (!force && enabled == enable)
        return 0;
    Glyph::Enable(c, enable);
    // Button state 1 goes with disabled and 0 with enabled; a check box's state is left alone.
    if (Glyph::IsOfClass(ButtonClassId, c) && !Glyph::IsOfClass(CheckBoxClassId, c))
        Button::SetState(c, enable ? 0 : 1);
    Glyph* label = Button::GetLabel(c);
    if (!label)
        return 0;
    // 0 stands for the palette colour, so plain black needs a bit in the ignored top byte:
    // 0x01000000 gives 0, 0, 0.
    if (color != 0)
        Edit::SetColor(label, int32_t(color & 255), int32_t((color >> 8) & 255), int32_t((color >> 16) & 255), 255);
    else
        WindowService::ApplyTextColor(label, !enable ? 85 : Glyph::IsOfClass(CheckBoxClassId, c) ? 82 : 84);
    // Without a new text the present one is read and set again through the same 32-byte buffer, so
    // a longer label is shortened to 31 characters in that case too.
    char buffer[32] = "";
    if (text)
        std::snprintf(buffer, sizeof buffer, "%s", text);
    else
        Edit::GetText(label, buffer, sizeof buffer);
    Edit::SetText(label, buffer);
    return 0;
}

int32_t SetButtonPictures(Glyph* button, const char* pictureBase) {
    if (!button || IsNone(pictureBase))
        return 0;
    V3DBITMAP* up = Picture3(button, pictureBase, "_up");
    // Without an "_up" picture there is no size to take, so the button keeps its size and
    // pictures.
    if (!up)
        return 0;
    Glyph::Resize(button, up->width, up->height);
    Button::SetPictures(button, up, Picture3(button, pictureBase, "_dn"), Picture3(button, pictureBase, "_hvr"));
    return 0;
}

void FitTextWithEllipsis(Glyph* glyph, const char* text) {
    if (!glyph)
        return;
    if (!text) {
        text = Services().playerName ? Services().playerName() : nullptr;
        if (!text)
            text = "";
    }
    const std::string full(text);  // the text may be the glyph's own, which the new text replaces
    Glyph* edit = Edit::Data(glyph) ? glyph : Glyph::FindAncestorByClass(glyph, EditClassId);
    const bool isString = Glyph::IsOfClass(StringClassId, glyph) != 0;
    // The font comes from the String's first character, from the Edit, or from the Edit above the
    // glyph. With none of these there is nothing to measure with and the function returns.
    const V3DFONT* face = isString ? Font::GetFace(String::GetCharFont(glyph, 0), 0)
                          : edit   ? Edit::GetFontFace(edit)
                                   : nullptr;
    // A text that fits is not written to the glyph; the function changes something only when it
    // has to shorten.
    if (!face || V3D_GetStringWidth(full.c_str(), face) <= glyph->width)
        return;
    // Room is kept for the dots first. At width 100 with ".." 6 wide, 94 remain; of characters 10
    // wide nine fit, eight are shown, and with the dots that makes 86.
    const int32_t limit = glyph->width - V3D_GetStringWidth("..", face);
    size_t n = 0;
    int32_t sum = 0;
    for (; n < full.size(); ++n) {
        // Without the cast, character codes above 127 could reach the font as negative numbers
        // where char is signed.
        const int32_t w = V3D_GetCharWidth(face, static_cast<unsigned char>(full[n]));
        if (sum + w > limit)
            break;
        sum += w;
    }
    // One character fewer than fit, then the dots; nothing fits: only the dots.
    const std::string shown = full.substr(0, n > 0 ? n - 1 : 0) + "..";
    if (isString)
        String::SetText(glyph, shown.c_str());
    else if (glyph == edit)
        Edit::SetText(glyph, shown.c_str());
    // The glyph must be able to receive the pointer for its tooltip to appear. A tooltip it
    // already has is kept, so a second call with another text does not replace it.
    Glyph::SetNoHit(glyph, 0);
    if (!Glyph::GetTooltip(glyph))
        CreateTooltip(full.c_str(), glyph, 0);
}

int32_t RingDistance6(int32_t a, int32_t b) {
    if (a == 0 || b == 0)
        return 255;
    const int32_t d = std::abs(a - b);
    // Takes the shorter way round: 1 and 3 give 2, 2 and 5 give 3, 1 and 5 give 6 - 4 = 2, and 1
    // and 6 give 1.
    return d < 4 ? d : std::abs(6 - d);
}
