// The "Chat Channels" colour window and the shared colour picker of the chat colours.
#include "ui/chat/chat_colors.h"

#include <cstdio>

#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/color_picker.h"
#include "gui/widgets/gui_font.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/confirm_dialog.h"
#include "gui/windows/control_helpers.h"
#include "render/v3d_2d.h"
#include "ui/chat/chat_channel.h"
#include "ui/chat/chat_services.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/window_skins.h"

namespace {

// Fills two lists with label and swatch rows taken from static tables, and lets each colour be
// edited through one picker glyph that is made on first use and then kept. A swatch press or a row
// double click ends in OpenChatColorPicker, which records the edited id; PickerHandler later
// stores the chosen colour and repaints the swatches through g_window. Build has to run before the
// window's controls can be found, and Show must have run once before the picker or the Reset All
// answer can reach the window.
constexpr int32_t kWindowId = 43;
constexpr uint32_t kFrameFlags = 160;

// Made by the first OpenChatColorPicker with a real id, hidden rather than destroyed between uses,
// and released by FreeChatColorPicker.
Glyph* g_picker = nullptr;
// Set by Show(true) and cleared only by the destructor, so it can also point at a hidden window;
// users that care must test visibility.
ChatColorsWnd* g_window = nullptr;  // the visible window the picker refreshes

struct Row {
    const char* label;
    int32_t colourId;
    const char* needsKey;  // a configuration key that must have a value (null: always)
    bool faction;          // only with server data version 29 or more
};

// The order here is the order in which Build adds the rows. The ids are the chat colour ids handed
// to GetChatColor, so they must be unique for a row and its swatch to edit the right colour.
const Row kChannelRows[] = {
    {"Local", 40, nullptr, false},   {"Region", 41, nullptr, false},  {"Team", 42, nullptr, false},
    {"Clan", 43, nullptr, false},    {"Auction", 44, nullptr, false}, {"Faction", 121, nullptr, true},
    {nullptr, 49, nullptr, false},  // the global channel, labelled with its configured name
    {"Global1", 122, "Global1ChatChannelName", false}, {"Global2", 140, "Global2ChatChannelName", false},
    {"Sector", 147, "SectorChatChannelName", false},
};

const Row kMessageRows[] = {
    {"Private To", 46, nullptr, false},   {"Private From", 45, nullptr, false}, {"Event", 51, nullptr, false},
    {"System", 50, nullptr, false},       {"Damage Done", 52, nullptr, false},  {"Damage Taken", 53, nullptr, false},
    {"Damage Other", 54, nullptr, false}, {"Mutation Done", 57, nullptr, false}, {"Mutation Taken", 58, nullptr, false},
    {"Miss", 55, nullptr, false},         {"Cannot Attack", 56, nullptr, false},
};

void FillSwatch(Glyph* swatch, int32_t id) {
    uint8_t r, g, b;
    GetChatColor(id, &r, &g, &b, nullptr);
    Picture::SetColor(swatch, r, g, b, 255);
}

// A hidden window can be skipped because Show(true) runs Refresh itself.
void RefreshVisibleWindow() {
    if (g_window && GameWindow::IsVisible(g_window))
        g_window->Refresh();
}

// Replaces the picture's own handler on each swatch, yet still passes every message on to the
// picture class, so the normal painting and input handling continue.
int32_t SwatchHandler(Glyph* swatch, GlyphMessage* m) {
    if (m->code == GM_PAINT_AFTER && swatch) {
        // A black one-pixel outline around the swatch.
        const int32_t x = swatch->absX, y = swatch->absY, w = swatch->width, h = swatch->height;
        // The four strips lie just outside the swatch. For a 15 by 15 swatch at (100, 50), the top
        // one is 17 wide at (99, 49), the bottom one is at y 65, and the sides are 15 high at x 99
        // and x 115.
        V3D_DrawRect(x - 1, y - 1, w + 2, 1, 0, 0, 0, 255);
        V3D_DrawRect(x - 1, y + h, w + 2, 1, 0, 0, 0, 255);
        V3D_DrawRect(x - 1, y, 1, h, 0, 0, 0, 255);
        V3D_DrawRect(x + w, y, 1, h, 0, 0, 0, 255);
    } else if (m->code == GM_BUTTON_DOWN) {
        // The swatch's control id is its colour id, as set in AddRow. The picker opens 30 pixels
        // to the right of the given x, so 200 becomes 230.
        OpenChatColorPicker(Glyph::GetControlId(swatch), int32_t(m->args[0]) + 30, int32_t(m->args[1]));
    }
    return GlyphClass::CallHandler(PictureClassId, swatch, m);
}

// Button 0 stores the colour and hides the picker, 1 just hides it, 2 stores and leaves it open,
// and 3 reloads the picker. StoreChatColor takes no id: the colour being edited is the one
// OpenChatColorPicker recorded with SetEditedChatColorId.
int32_t PickerHandler(Glyph* picker, GlyphMessage* m) {
    if (m->code == GM_CLICKED) {
        const Glyph* button = reinterpret_cast<const Glyph*>(m->args[0]);
        int32_t r = 0, g = 0, b = 0;
        // A click without a button glyph becomes -1 and falls to the default case.
        switch (button ? Glyph::GetControlId(button) : -1) {
            case 0:
                ColorPicker::GetColor(&r, &g, &b);
                StoreChatColor(uint8_t(r), uint8_t(g), uint8_t(b));
                RefreshVisibleWindow();
                Glyph::Show(picker, 0);
                break;
            case 1:
                Glyph::Show(picker, 0);
                break;
            case 2:
                ColorPicker::GetColor(&r, &g, &b);
                StoreChatColor(uint8_t(r), uint8_t(g), uint8_t(b));
                RefreshVisibleWindow();
                break;
            case 3: {
                uint8_t cr, cg, cb;
                // Reads the edited id's present colour back into the picker and stores nothing, so
                // the swatches do not need a refresh.
                GetChatColor(EditedChatColorId(), &cr, &cg, &cb, nullptr);
                ColorPicker::SetColor(cr, cg, cb);
                break;
            }
            default:
                break;
        }
    }
    return GlyphClass::CallHandler(ColorPickerClassId, picker, m);
}

}  // namespace

Glyph* ChatColorPickerGlyph() {
    return g_picker;
}

void FreeChatColorPicker() {
    if (g_picker) {
        // The current-picker pointer is dropped before the glyph is freed, otherwise ColorPicker
        // would keep pointing at freed memory. Another picker that is current is left alone.
        if (ColorPicker::GetCurrent() == g_picker)
            ColorPicker::SetCurrent(nullptr);
        Glyph::Free(g_picker);
    }
    g_picker = nullptr;
    // With the pointer null and no id being edited, a later OpenChatColorPicker builds a new
    // picker from scratch.
    SetEditedChatColorId(-1);
}

// Serves both to open and to hide. With id -1 an existing picker is hidden, and if none exists the
// call returns without making one.
void OpenChatColorPicker(int32_t id, int32_t x, int32_t y) {
    uint8_t r, g, b;
    GetChatColor(id, &r, &g, &b, nullptr);
    Glyph* desktop = UiShellCall::Desktop();
    if (!g_picker) {
        if (id == -1 || !desktop)
            return;
        g_picker = Glyph::Create(ColorPickerClassId, nullptr);
        if (!g_picker)
            return;
        Glyph::AppendChild(g_picker, desktop);
        int32_t sw = 0, sh = 0;
        UiShellCall::ScreenSize(&sw, &sh);
        // Centres the new picker: at 1024 by 768 a 300 by 200 picker lands at (362, 284). It stays
        // there if the caller passes (0, 0).
        Glyph::Move(g_picker, sw / 2 - g_picker->width / 2, sh / 2 - g_picker->height / 2);
        Glyph::SetHandlerOverride(g_picker, PickerHandler);
        // ClearTitle takes no glyph, so the new picker has to be made current before it is called.
        ColorPicker::SetCurrent(g_picker);
        const char* captions[4] = {"OK", "Cancel", "Apply", "Reset"};
        if (ColorPickerData* d = ColorPicker::Data(g_picker))
            for (int i = 0; i < 4; ++i)
                if (d->buttons[i])
                    SetControlEnabled(0, d->buttons[i], true, 0, true, captions[i]);
        ColorPicker::ClearTitle();
    }
    // Repeated on every call because another picker may have become current since the last one,
    // and SetColor below names no glyph either.
    ColorPicker::SetCurrent(g_picker);
    SetEditedChatColorId(id);
    Glyph::Show(g_picker, id != -1 ? 1 : 0);
    ColorPicker::SetColor(r, g, b);
    // Both coordinates 0 means keep the present position, which is what the hiding call from
    // ChatColorsWnd::Show relies on.
    if (x != 0 || y != 0)
        Glyph::Move(g_picker, x, y);
}

Glyph* ChatColorsWnd::Control(int32_t id) const {
    return client ? Glyph::FindChildById(client, id) : nullptr;
}

// Stores the colour id twice: as the swatch's control id, read by SwatchHandler, and as the row's
// user value, read by RowColourId and the double click. Both must stay equal.
void ChatColorsWnd::AddRow(Glyph* list, const char* label, int32_t colourId) {
    Glyph* text = String::CreateWithText(label);
    const int32_t font = Font::Register("Arial", 9, 0);
    // Without a usable font id the text keeps the font it was created with.
    if (text && font > 0)
        String::SetFont(text, font);
    uint8_t rgba[4];
    GetSkinPaletteColor(73, CurrentSkinPalettes(), rgba);
    String::SetColor(text, rgba[0], rgba[1], rgba[2], rgba[3]);
    Glyph::Resize(text, 120, 24);
    Glyph* swatch = Glyph::Create(PictureClassId, nullptr);
    if (swatch) {
        Glyph::Resize(swatch, 15, 15);
        Glyph::SetControlId(swatch, colourId);
        Glyph::SetHandlerOverride(swatch, SwatchHandler);
        FillSwatch(swatch, colourId);
    }
    // The cell order matters: Refresh looks for the swatch in column 1.
    Glyph* row = ListBox::AddRow(list, {text, swatch});
    if (!row) {
        // No row took the two cells, so they are released here.
        Glyph::Free(text);
        Glyph::Free(swatch);
        return;
    }
    Glyph::SetUserA(row, colourId);
}

int32_t ChatColorsWnd::RowColourId(Glyph* list, int32_t index) const {
    Glyph* row = ListBox::GetRow(list, index);
    return row ? int32_t(Glyph::GetUserA(row)) : -1;
}

// Order matters: the frame provides the client glyph that the lists and buttons are created in,
// and the final Select needs all of them to exist.
bool ChatColorsWnd::Build() {
    int32_t sw = 0, sh = 0;
    UiShellCall::ScreenSize(&sw, &sh);
    // Half of the 280 by 325 size is subtracted from the screen centre, so a 1024 by 768 screen
    // gives (372, 222).
    if (!GameWindow::BuildFrameSimple(this, UiShellCall::Desktop(), kWindowId, kFrameFlags, sw / 2 - 140,
                                      sh / 2 - 162, 280, 325, "Chat Channels"))
        return false;
    Glyph* lists[2];
    for (int i = 0; i < 2; ++i) {
        // The lists sit side by side: the first covers x 10 to 138 and the second starts at 145.
        // Both end at y 280, above the buttons at 290.
        lists[i] = CreateControl(client, ListBoxClassId, 128, 275, i == 0 ? 10 : 145, 5,
                                 i == 0 ? kChatColorsChannelList : kChatColorsMessageList, nullptr, "none", nullptr);
        ListBox::SetColumnCount(lists[i], 2);
        ListBox::SetColumnWidth(lists[i], 0, 100);
        ListBox::SetColumnWidth(lists[i], 1, 20);
        ListBox::SetHeaderSorting(lists[i], 0);
    }
    const int32_t version = ChatCall::ServerDataVersion();
    for (const Row& row : kChannelRows) {
        // Skipped rows are never added, so a row's index in the list can differ from its index in
        // the table. Code must go through RowColourId and not index the table.
        if ((row.faction && version < 29) || (row.needsKey && !UiShellCall::ConfigValue(row.needsKey)))
            continue;
        // A missing or empty configured name falls back to "Global".
        const char* global = UiShellCall::ConfigValue("GlobalChatChannelName");
        AddRow(lists[0], row.label ? row.label : (global && *global ? global : "Global"), row.colourId);
    }
    for (const Row& row : kMessageRows)
        AddRow(lists[1], row.label, row.colourId);
    CreateControl(client, ButtonClassId, 80, 20, 10, 290, kChatColorsOk, "OK", "none", nullptr);
    CreateControl(client, ButtonClassId, 80, 20, 100, 290, kChatColorsDefault, "Default", "none", nullptr);
    CreateControl(client, ButtonClassId, 80, 20, 190, 290, kChatColorsResetAll, "Reset All", "none", nullptr);
    // Starts with nothing selected, which disables Default and sets Reset All from the overrides
    // that already exist.
    Select(-1);
    return true;
}

void ChatColorsWnd::Select(int32_t id) {
    selectedId = id;
    SetControlEnabled(kChatColorsDefault, client, id >= 0 && HasChatColorOverride(id), 0, false, nullptr);
    SetControlEnabled(kChatColorsResetAll, client, GetChatColorOverrideCount() > 0, 0, false, nullptr);
    if (id == -1) {
        ListBox::ClearSelection(Control(kChatColorsChannelList));
        ListBox::ClearSelection(Control(kChatColorsMessageList));
    }
}

void ChatColorsWnd::Refresh() {
    for (int32_t listId : {kChatColorsChannelList, kChatColorsMessageList}) {
        Glyph* list = Control(listId);
        // Each row supplies its own colour id, so this works whichever rows Build left out.
        for (int32_t i = 0, n = ListBox::GetRowCount(list); i < n; ++i)
            if (Glyph* swatch = ListBox::GetCell(list, 1, i))
                FillSwatch(swatch, RowColourId(list, i));
    }
    // Overrides may have been added or removed, so the button states are worked out again for the
    // same selection.
    Select(selectedId);
}

ChatColorsWnd::~ChatColorsWnd() {
    // The comparison keeps the pointer intact when it already refers to another window.
    if (g_window == this)
        g_window = nullptr;
}

void ChatColorsWnd::Show(bool show, bool playSound) {
    GameWindow::Show(show, playSound);
    if (show) {
        g_window = this;
        Refresh();
    } else {
        // The picker is a child of the desktop, not of this window, so it has to be hidden
        // separately.
        OpenChatColorPicker(-1, 0, 0);
    }
}

void ChatColorsWnd::ResetAllConfirmed() {
    ClearChatColorOverrides();
    Refresh();
}

// Handles double clicks, button clicks and list selections, then passes every message on to
// GameWindow.
int32_t ChatColorsWnd::OnEvent(Glyph* glyph, int32_t message, intptr_t* args) {
    // args[0] is the message's source; its arguments follow.
    if (message == GM_DOUBLE_CLICK && args) {
        const int32_t x = int32_t(args[1]), y = int32_t(args[2]);
        for (int32_t listId : {kChatColorsChannelList, kChatColorsMessageList}) {
            Glyph* list = Control(listId);
            if (Glyph* row = ListBox::RowAtPoint(list, x, y)) {
                // Uses the row under the pointer, not selectedId, so it does not depend on the
                // selection having been updated.
                OpenChatColorPicker(int32_t(Glyph::GetUserA(row)), x + 30, y);
                break;
            }
        }
    } else if (message == GM_CLICKED && args) {
        const Glyph* button = ArgGlyph(args[1]);
        switch (button ? Glyph::GetControlId(button) : -1) {
            case kChatColorsOk:
                if (UIMgr* ui = TheUIMgr())
                    ui->SaveWindowLayout(UiShellCall::CharacterName());
                Show(false, true);
                break;
            case kChatColorsDefault:
                // selectedId is -1 while no row is selected, and then there is no override to
                // remove.
                if (selectedId >= 0)
                    RemoveChatColorOverride(selectedId);
                Refresh();
                break;
            case kChatColorsResetAll: {
                ConfirmBinding binding;
                // The answer finds the window through the live pointer: it may be gone by then.
                binding.call = [](void*, Glyph*, uint32_t result, intptr_t) {
                    // The result is tested as a bit mask. A window that was merely hidden in the
                    // meantime is still reset.
                    if ((result & MB_YES) && g_window)
                        g_window->ResetAllConfirmed();
                };
                ConfirmDialog(MB_YES | MB_NO, nullptr, "", "Are you sure you want to reset all chat colors?",
                              &binding, 0);
                break;
            }
            default:
                break;
        }
    } else if (message == GM_LIST_SELECTION && args) {
        Glyph* source = ArgGlyph(args[1]);
        Glyph* channels = Control(kChatColorsChannelList);
        Glyph* messages = Control(kChatColorsMessageList);
        if (source == channels || source == messages) {
            // The two lists act as one selection, so choosing a row in one clears the other.
            // Select then records the colour id; an index outside the list gives -1, which clears
            // both.
            ListBox::ClearSelection(source == channels ? messages : channels);
            Select(RowColourId(source, int32_t(args[2])));
        }
    }
    return GameWindow::OnEvent(glyph, message, args);
}
