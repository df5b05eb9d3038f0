// The attributes and augmentation windows' shared frame, bottom panel and row cells.
#include "ui/character/sheet_local.h"

#include <algorithm>
#include <cstdio>

#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/progress.h"
#include "gui/widgets/spinner.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/game_window.h"
#include "gui/windows/tooltips.h"
#include "gui/windows/window_services.h"
#include "render/v3d_font.h"

namespace sheet {

namespace {

// Build lays out a window's client area from a caller's Layout: tab buttons on top, one
// four-column list per tab beneath them, and a panel along the bottom edge. Nothing built here is
// kept in variables; later calls find a control again by its id through Control, List or CellPart,
// so the ids tie the functions together. Resize repeats Build's arithmetic and must change with
// it. Row cells store their number in the label itself, where NumberOf reads it back.
constexpr int32_t kMinWidth = 488, kMinHeight = 400;
constexpr int32_t kClientMinHeight = 350, kClientMaxHeight = 478;
constexpr uint32_t kFrameFlags = 0x4C0;

// Without a default font the width is 0, which leaves a tab button just its 10 pixels of padding.
int32_t TextWidth(const char* text) {
    const V3DFONT* face = GlyphClass::GetDefaultFontFace();
    return face ? V3D_GetStringWidth(text, face) : 0;
}

// The controls are placed from the right edge in steps that leave 4 pixels between them: in a
// panel 488 wide the spinner is at 264, Respec at 308, Apply at 368 and Close at 428. Without the
// Respec button its place stays empty and the spinner does not move.
void PanelControls(Glyph* panel, int32_t width, int32_t h, const Layout& layout) {
    if (Glyph* s =
            CreateControl(panel, SpinnerClassId, 40, 18, width - 224, h - 23, kSpinner, nullptr, nullptr, nullptr)) {
        Spinner::SetIntegerMode(s);
        Spinner::SetRange(s, 0, 900);
        Spinner::SetStep(s, 5);
        Spinner::SetValue(s, 0);
    }
    char text[64];
    // The layout's format must take exactly one int; text beyond 63 characters is cut.
    std::snprintf(text, sizeof text, layout.totalFormat, 0);
    if (Glyph* l =
            CreateControl(panel, LabelClassId, layout.totalWidth, 18, 8, h - 22, kTotalLabel, text, nullptr, nullptr))
        WindowService::ApplyTextColor(l, kApColour);
    if (Glyph* l = CreateControl(panel, LabelClassId, 128, 18, layout.availableX, h - 22, kAvailableLabel,
                                 "Available AP: 0", nullptr, nullptr))
        WindowService::ApplyTextColor(l, kApColour);
    CreateControl(panel, ButtonClassId, 56, 20, width - 60, h - 25, kClose, "Close", nullptr, nullptr);
    CreateControl(panel, ButtonClassId, 56, 20, width - 120, h - 25, kApply, "Apply", nullptr, nullptr);
    if (layout.respecButton)
        CreateControl(panel, ButtonClassId, 56, 20, width - 180, h - 25, kRespec, "Respec", nullptr, nullptr);
}

}  // namespace

// Just a failed frame makes this return false. A list or panel that could not be created is
// skipped, so callers have to expect null from List and Control even after success.
bool Build(GameWindow* window, Glyph* parent, const WindowPlacement* placement, const Layout& layout) {
    WindowPlacement p = placement ? *placement : WindowPlacement{};
    // One side too small resets both: a saved 600 x 300 becomes 488 x 400, not 600 x 400.
    if (p.width < kMinWidth || p.height < kMinHeight) {
        p.width = kMinWidth;
        p.height = kMinHeight;
    }
    // This follows the size check because centring uses the final width: on a screen 1280 wide, a
    // window of 488 gets x = (1280 - 488) / 2 = 396. One negative coordinate replaces both.
    if (p.x < 0 || p.y < 0) {
        int32_t sw = 0, sh = 0;
        WindowService::ScreenSize(&sw, &sh);
        p.y = 120;
        p.x = (sw - p.width) / 2;
    }
    if (!GameWindow::BuildFrame(window, parent, layout.windowId, kFrameFlags, &p, layout.title))
        return false;
    // Minimum and maximum share the same width, so just the client height can vary, from 350 to
    // 478. Resize relies on this when it leaves the tab buttons and the panel's width alone.
    GameWindow::SetMinClientSize(window, kMinWidth, kClientMinHeight);
    GameWindow::SetMaxClientSize(window, kMinWidth, kClientMaxHeight);
    int32_t w = 0, h = 0;
    GameWindow::GetClientSize(window, &w, &h);
    int32_t x = 2;
    // List ids count up from 4 and the total label has id 10, so a seventh tab would run into the
    // panel's ids.
    for (int32_t i = 0; i < layout.tabCount; ++i) {
        const int32_t width = TextWidth(layout.tabs[i]) + 10;
        CreateTabButton(kFirstTab + i, i == 0 ? 6 : 8, window->client, width, i == 0 ? 18 : 15, x, layout.tabs[i],
                        i == 0, nullptr);
        // The next button starts one pixel after this one: a text 50 wide gives a button of 60 at
        // x 2 and the next at 63. It advances before the list is made, so a failed list does not
        // shift later tabs.
        x += width + 1;
        // The list starts at y 24 and is h - 53 high, so it ends at h - 29, exactly where the
        // panel begins.
        Glyph* list = CreateControl(window->client, ListBoxClassId, w - 4, h - 53, 2, 24, kFirstList + i, nullptr,
                                    nullptr, nullptr);
        if (!list)
            continue;
        ApplyListSkin(list);
        ListBox::SetColumnCount(list, 4);
        for (int32_t c = 0; c < 4; ++c) {
            ListBox::SetColumnTitle(list, c, layout.columns[c].title);
            ListBox::SetColumnWidth(list, c, layout.columns[c].width);
            if (ListBoxData* d = ListBox::Data(list))
                d->columns[c].alignment = layout.columns[c].alignment;
        }
        if (ListBoxData* d = ListBox::Data(list))
            d->columns[0].sortState = 1;
        if (i != 0)
            Glyph::Show(list, 0);
    }
    if (Glyph* panel =
            CreateControl(window->client, ViewClassId, w, 30, 0, h - 29, kPanel, nullptr, nullptr, nullptr)) {
        int32_t r, g, b, a;
        WindowService::PaletteColor(kPanelColour, &r, &g, &b, &a);
        Picture::SetColor(panel, r, g, b, a);
        PanelControls(panel, w, 30, layout);
    }
    return true;
}

// Moving the panel is enough, since its controls are its children and their offsets depend on its
// unchanged size.
void Resize(GameWindow* window, int32_t tabCount) {
    int32_t w = 0, h = 0;
    GameWindow::GetClientSize(window, &w, &h);
    for (int32_t i = 0; i < tabCount; ++i)
        if (Glyph* list = List(window, i))
            Glyph::Resize(list, w - 4, h - 53);
    if (Glyph* panel = Control(window, kPanel))
        Glyph::Move(panel, 0, h - 29);
}

Glyph* Control(const GameWindow* window, int32_t id) {
    return window && window->client ? Glyph::FindChildById(window->client, id) : nullptr;
}

// A negative tab is refused here because its id would fall below kFirstList and could name some
// other control.
Glyph* List(const GameWindow* window, int32_t tab) {
    return tab >= 0 ? Control(window, kFirstList + tab) : nullptr;
}

// Changes the look of one button and nothing else: the caller unmarks the old tab and switches the
// lists. The sizes match those Build gives the first tab and the others.
void MarkTab(const GameWindow* window, int32_t tab, bool selected) {
    Glyph* button = Control(window, kFirstTab + tab);
    if (!button)
        return;
    Glyph::Move(button, button->x, selected ? 6 : 8);
    Glyph::Resize(button, button->width, selected ? 18 : 15);
    int32_t r, g, b, a;
    WindowService::PaletteColor(selected ? kTabSelectedColour : kTabColour, &r, &g, &b, &a);
    // The colour is packed with red in the low byte: 16, 32, 48 becomes 0x302010. Alpha is
    // dropped.
    SetControlEnabled(0, button, true, uint32_t(r | g << 8 | b << 16), true, nullptr);
}

Glyph* TextCell(const char* text, int32_t colour) {
    Glyph* cell = String::CreateWithText(text ? text : "");
    if (cell) {
        int32_t r, g, b, a;
        WindowService::PaletteColor(colour, &r, &g, &b, &a);
        String::SetColor(cell, r, g, b, a);
    }
    return cell;
}

void SetCellText(Glyph* cell, const char* text, int32_t colour) {
    if (!cell)
        return;
    String::SetText(cell, text ? text : "");
    int32_t r, g, b, a;
    WindowService::PaletteColor(colour, &r, &g, &b, &a);
    String::SetColor(cell, r, g, b, a);
}

// The bar gets its range here but no value or fill colour; the caller sets those through CellPart
// with kBar. A part that could not be made is left out and CellPart then answers null for it.
Glyph* ProgressCell(int32_t min, int32_t max) {
    Glyph* cell = Glyph::Create(ViewClassId, nullptr);
    if (!cell)
        return nullptr;
    Glyph::Resize(cell, 150, 25);
    if (Glyph* l = CreateControl(cell, LabelClassId, 23, 25, 0, 5, kMinLabel, nullptr, nullptr, nullptr))
        SetNumberLabel(l, min, kTextColour);
    if (Glyph* bar = CreateControl(cell, ProgressClassId, 110, 16, 25, 5, kBar, nullptr, nullptr, nullptr)) {
        Progress::SetMinimum(bar, min);
        Progress::SetMaximum(bar, max);
        Progress::SetSimple(bar, 0);
        if (ProgressData* d = Progress::Data(bar)) {
            d->increaseColor = {224, 136, 0, 255};
            d->animate = 0;
        }
    }
    if (Glyph* l = CreateControl(cell, LabelClassId, 30, 16, 138, 5, kMaxLabel, nullptr, nullptr, nullptr))
        SetNumberLabel(l, max, kTextColour);
    return cell;
}

Glyph* CellPart(Glyph* cell, int32_t id) {
    return cell ? Glyph::FindChildById(cell, id) : nullptr;
}

// Text and user value are written together so that NumberOf can return the number without parsing
// the text. Changing the text by another way would leave the two apart.
void SetNumberLabel(Glyph* label, int32_t value, int32_t colour) {
    if (!label)
        return;
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    Edit::SetText(label, text);
    Glyph::SetUserA(label, value);
    WindowService::ApplyTextColor(label, colour);
}

// A missing label also reads as 0, which the caller cannot tell from a stored 0.
int32_t NumberOf(Glyph* label) {
    return label ? int32_t(Glyph::GetUserA(label)) : 0;
}

// Both limits count as within: for 10 to 50, the values 10 and 50 are orange, 51 is green and 9 is
// red.
void SetBarColour(Glyph* bar, int32_t value, int32_t min, int32_t max) {
    if (value > max)
        Progress::SetFillColor(bar, 0, 255, 0, 255);
    else if (value >= min)
        Progress::SetFillColor(bar, 220, 120, 0, 255);
    else
        Progress::SetFillColor(bar, 255, 0, 0, 255);
}

// The comparison is by content and case sensitive. With duplicate names the topmost row wins; a
// null name matches no row.
int32_t FindRow(Glyph* list, const char* name) {
    const int32_t n = ListBox::GetRowCount(list);
    for (int32_t i = 0; i < n; ++i) {
        const char* text = String::GetText(ListBox::GetCell(list, 0, i));
        if (text && name && std::string(text) == name)
            return i;
    }
    return -1;
}

void SetLabel(Glyph* label, const char* text, int32_t r, int32_t g, int32_t b) {
    if (!label)
        return;
    Edit::SetText(label, text);
    Edit::SetColor(label, r, g, b, 255);
}

// For a total of 120, an extra of 5 gives "120 (+5)" and -5 gives "120 (-5)", the minus coming
// from the number itself. An extra of 0 gives "120", or "120 (0)" with always.
std::string TotalText(int32_t total, int32_t extra, bool always) {
    char text[48];
    if (extra != 0 || always)
        std::snprintf(text, sizeof text, "%d (%s%d)", total, extra > 0 ? "+" : "", extra);
    else
        std::snprintf(text, sizeof text, "%d", total);
    return text;
}

// A message may be added to this list only if its args[1] holds a glyph, because the word is cast
// without a check.
Glyph* SourceOf(int32_t message, const intptr_t* args) {
    switch (message) {
        case GM_CLICKED:
        case GM_LIST_SELECTION:
        case GM_SELECTION_CHANGED:
        case GM_VALUE_CHANGED:
        case GM_VALUE_CHANGE_ENDS:
            return args ? reinterpret_cast<Glyph*>(args[1]) : nullptr;
        default:
            return nullptr;
    }
}

// An existing tooltip has its text replaced, so repeated calls do not create a second one for the
// same glyph.
void SetTooltip(Glyph* owner, const char* text) {
    if (!owner)
        return;
    if (Glyph::GetTooltip(owner))
        SetTooltipText(owner, text);
    else
        CreateTooltip(text, owner, 0);
}

}  // namespace sheet
