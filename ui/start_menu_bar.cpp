// The start-menu bar: building the bar and its popups, the shortcut set, Expand/Collapse and the commands.
#include "ui/start_menu_bar.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/link_table.h"
#include "core/list.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/menu.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/popup_menu.h"
#include "gui/windows/start_menu.h"
#include "gui/windows/window_services.h"
#include "render/matlib.h"
#include "ui/known_actions.h"
#include "ui/navigator_wnd.h"
#include "ui/prompts.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/waypoints_wnd.h"
#include "ui/window_layout.h"

namespace {

// Builds the start bar and its popups and turns clicks into commands. The entry mask is the
// central state: it holds one bit for each shortcut plus the collapsed and not-saved flags, and
// BuildStartMenuBar makes the buttons match it. Clicks on the bar come in through StartMenuOnEvent
// and popup picks through the choice callbacks, and apart from filter picks they all end in
// RunStartMenuCommand. That method handles the bar's own commands and passes the rest to the
// function table that StartMenuShell returns. CreateStartMenuBar has to run first, while the
// places and filter popups are built when they are first opened.
constexpr int32_t kBarHeight = 28;
constexpr int32_t kDefaultWidth = 100;
constexpr int32_t kCollapsedWidth = 85;
constexpr int32_t kShortcutSize = 24;
constexpr int32_t kWindowId = 1;
constexpr int32_t kLabelWidth = 80;
constexpr int32_t kKeyWidth = 40;
constexpr uint32_t kWhite = 0x00FFFFFFu;
constexpr int32_t kTargetCharacter = 1;
// Commands of the table the UI manager answers itself.
constexpr int32_t kWaypointsCommand = 40;
constexpr int32_t kAchievementsCommand = 45;
constexpr int32_t kBloodSportsCommand = 49;

// The bar's fixed controls: separators, Expand, Filter and Collapse, with their pictures, tooltips and the size they
// take when the skin has no picture.
enum : int32_t { kSeparatorFilter = 104, kSeparatorCollapse = 105, kSeparatorStart = 106 };
struct FixedControl {
    int32_t id;
    const char* picture;
    const char* tooltip;
    int32_t width, height;
};
const FixedControl kFixedControls[] = {
    {kSeparatorStart, "separator", nullptr, 2, 22},    {kExpandButton, "arrowright", "Expand", 12, 16},
    {kSeparatorFilter, "separator", nullptr, 2, 22},   {kFilterButton, "filter", "Filter", 16, 16},
    {kSeparatorCollapse, "separator", nullptr, 2, 22}, {kCollapseButton, "arrowleft", "Collapse", 12, 16},
};
// What follows the shortcut row: each control's gap after the previous one and its y.
struct TrailRow {
    int32_t id;
    int32_t gap;
    int32_t y;
};
// The gaps add up from left to right, so the order of the rows is the order on screen.
const TrailRow kTrail[] = {
    {kSeparatorFilter, 5, 3}, {kFilterButton, 3, 6}, {kSeparatorCollapse, 0, 3}, {kCollapseButton, 6, 6}};

// The same controls as in kTrail, used for showing and hiding; a control added to one list belongs
// in the other as well.
const int32_t kTrailIds[] = {kSeparatorFilter, kFilterButton, kSeparatorCollapse, kCollapseButton};

const char* const kShellNames[] = {"StartMenuShell.runCommand", "StartMenuShell.keyText",
                                   "StartMenuShell.commandChecked"};

bool IsSeparator(const StartMenuEntry& entry) {
    // A separator is known by its label alone, so the table's text must match this word exactly.
    return std::strcmp(entry.label, "separator") == 0;
}

V3DBITMAP* SkinPicture(const char* name) {
    return V3D_MatLib_FindBitmap(GlyphClass::GetDefaultSkin(), name);
}

Glyph* Control(StartMenu* menu, int32_t id) {
    return menu && menu->client ? Glyph::FindChildById(menu->client, id) : nullptr;
}

int32_t RightEdge(Glyph* control) {
    // A missing control counts as ending at 0, so whatever is placed after it starts from the left
    // edge of the bar.
    return control ? control->x + control->width : 0;
}

// A button or separator of the bar: sized to its skin picture when there is one.
Glyph* MakeBarControl(StartMenu* menu, int32_t id, int32_t classId, const char* picture, const char* tooltip,
                      int32_t width, int32_t height, const char* fallbackText) {
    // Button pictures come as a set whose resting one ends in "_up", while separators use the bare
    // name. The fallback text is given only when that "_up" picture is missing.
    const bool hasPicture = picture && SkinPicture((std::string(picture) + "_up").c_str());
    const bool plainPicture = picture && SkinPicture(picture);
    Glyph* control = CreateControl(menu->client, classId, width, height, 0, 0, id, hasPicture ? nullptr : fallbackText,
                                   "none", tooltip);
    if (!control)
        return nullptr;
    if (hasPicture)
        SetButtonPictures(control, picture);
    else if (plainPicture && classId == PictureClassId)
        Picture::SetPicture(control, SkinPicture(picture));
    return control;
}

// Shortcut bits and the SM_ flags share this one word, so change single bits and never assign a
// new set over it once the bar is running.
uint32_t& Set(StartMenu* menu) {
    return menu->entryMask;
}

int32_t RowOfCommand(int32_t command) {
    // 0 marks table rows without a command and would be no real match. The -1 is harmless later,
    // as StartMenuRowBit turns it into 0.
    return command != 0 ? StartMenu::FindEntry(command) : -1;
}

void SizeBar(StartMenu* menu, int32_t width) {
    if (menu->glyph)
        Frame::SetClientSize(menu->glyph, width, kBarHeight);
}

// Lays the trailing controls out from x, the right edge of the last shortcut. With x = 200 and the
// fallback sizes, the separator stands at 205, the filter at 210, the second separator at 226 and
// Collapse at 234, ending at 246. A missing control is skipped along with its gap.
void PlaceTrail(StartMenu* menu, int32_t x) {
    for (const TrailRow& row : kTrail) {
        Glyph* control = Control(menu, row.id);
        if (!control)
            continue;
        x += row.gap;
        Glyph::Move(control, x, row.y);
        x = RightEdge(control);
    }
}

void ClosePopup(Glyph* popup) {
    if (!popup)
        return;
    // The current popup has to be closed through the popup service; one that is merely visible is
    // just hidden.
    if (PopupMenu::Current() == popup) {
        ClosePopupMenu(true);
        ClosePopupMenu(false);
    } else if (popup->flags & GF_SHOWN) {
        Glyph::Show(popup, 0);
    }
}

void OpenAbove(StartMenu* menu, Glyph* popup) {
    // Another open popup is closed first, while a popup that is already current is kept and only
    // placed again.
    if (Glyph* current = PopupMenu::Current(); current && current != popup) {
        ClosePopupMenu(true);
        ClosePopupMenu(false);
    }
    // The layout must come first, because the popup's height decides where its top goes.
    Menu::Layout(popup);
    int32_t x = 0, y = 0;
    GameWindow::GetPosition(menu, &x, &y);
    // With the bar at y = 572 and a popup 300 high, the top is 272. With the bar at y = 100 it
    // would be -200, off the screen, so the popup opens below the bar instead.
    int32_t top = y - popup->height;
    if (top < 0)
        top = y + (menu->glyph ? menu->glyph->height : kBarHeight);
    // ShowPopupMenu is not told which popup to show, so the popup has to be made current first.
    PopupMenu::SetCurrent(popup);
    ShowPopupMenu(x, top, menu->glyph);
}

Actor* LocalPlayer() {
    // The link may not be set yet, and the player may not exist yet; both give null.
    return PlayerLink().instance ? PlayerLink().instance() : nullptr;
}

}  // namespace

StartMenuShellTable& StartMenuShell() {
    // One table for the whole program, made at the first call, so it can be filled in before a bar
    // exists.
    static StartMenuShellTable table;
    return table;
}

int StartMenuLinksMissing(const char** names, int capacity) {
    return linktable::Missing(StartMenuShell(), kShellNames, names, capacity, 0);
}

// These are command ids, not row numbers. One that the entry table does not contain adds no bit
// and is passed over.
const int32_t kDefaultShortcutCommands[9] = {49, 5, 9, 3, 4, 90, 91, 2, 99};

// Rows 0, 1 and 2 use bits 0, 1 and 2, and from row 3 on the bit is one higher, so row 3 is bit 4
// and bit 3 is never given to a row. The last table entry and rows out of range give 0. Stored
// sets depend on this mapping, and moving rows in the table changes what an old set means.
uint32_t StartMenuRowBit(int32_t row) {
    if (row < 0 || row >= kStartMenuEntryCount - 1)
        return 0;
    return 1u << (row < 3 ? row : row + 1);
}

// Builds the frame, the fixed controls, the shortcuts and the main popup from a stored placement
// and set. Returns null, with the object freed, when the frame cannot be built.
StartMenu* CreateStartMenuBar(Glyph* parent, const WindowPlacement* placement, int32_t storedSet) {
    auto* menu = new StartMenu;
    Set(menu) = uint32_t(storedSet);
    WindowPlacement p = placement ? *placement : WindowPlacement{};
    int32_t screenW = 0, screenH = 0;
    UiShellCall::ScreenSize(&screenW, &screenH);
    // One missing dimension is enough to replace both with the default size.
    if (p.width <= 0 || p.height <= 0) {
        p.width = kDefaultWidth;
        p.height = kBarHeight;
    }
    // A negative coordinate on either axis moves the bar to the bottom left corner: on a screen
    // 600 high, y becomes 600 - 28 = 572.
    if (p.x < 0 || p.y < 0) {
        p.x = 0;
        p.y = screenH - kBarHeight;
    }
    if (!GameWindow::BuildFrame(menu, parent, kWindowId, 0, &p, "Start Menu")) {
        delete menu;
        return nullptr;
    }
    if (V3DMATLIB* skin = GlyphClass::GetDefaultSkin(); skin && SkinPicture("startframe_up")) {
        Frame::SetSkin(menu->glyph, skin, "startframe");
        Frame::SetClientSize(menu->glyph, p.width, kBarHeight);
    }
    UIMgr* ui = TheUIMgr();
    int32_t startX = ui ? ui->GetSkinInt("Start Menu", "START_X") : -1;
    int32_t startY = ui ? ui->GetSkinInt("Start Menu", "START_Y") : -1;
    // A negative value, which is also what the lookup starts from without a UI manager, becomes 2.
    if (startX < 0)
        startX = 2;
    if (startY < 0)
        startY = 2;
    Glyph* start = MakeBarControl(menu, kStartButton, ButtonClassId, "btn", "Start Menu", 44, 24, "Start");
    Glyph::Move(start, startX, startY);
    // The id decides the class: from kSeparatorFilter, 104, upwards a control is a picture, below
    // it a button. A new button therefore needs an id under 104. Separators get no fallback text.
    for (const FixedControl& c : kFixedControls)
        MakeBarControl(menu, c.id, c.id >= kSeparatorFilter ? PictureClassId : ButtonClassId, c.picture, c.tooltip,
                       c.width, c.height,
                       c.id == kFilterButton     ? "F"
                       : c.id == kExpandButton   ? ">"
                       : c.id == kCollapseButton ? "<"
                                                 : nullptr);
    Glyph* separator = Control(menu, kSeparatorStart);
    // With the fallback sizes and the default start position, Start ends at 46, the separator
    // stands at 49 and ends at 51, and Expand stands at 57.
    Glyph::Move(separator, RightEdge(start) + 3, 3);
    Glyph::Move(Control(menu, kExpandButton), RightEdge(separator) + 6, 6);
    // The flag says that no set was stored, so the default shortcuts are added once. The flag goes
    // away, and other bits such as SM_COLLAPSED stay as they came.
    if (Set(menu) & SM_NOT_SAVED) {
        Set(menu) &= ~SM_NOT_SAVED;
        for (int32_t command : kDefaultShortcutCommands)
            Set(menu) |= StartMenuRowBit(RowOfCommand(command));
    }
    // This must be settled before BuildStartMenuBar, which reads it to show or hide what it
    // places.
    menu->expanded = (Set(menu) & SM_COLLAPSED) == 0;
    Glyph::Show(Control(menu, kExpandButton), menu->expanded ? 0 : 1);
    BuildStartMenuBar(menu);
    BuildStartPopup(menu);
    return menu;
}

// Brings the buttons in line with the mask and lays them out again. It can be called repeatedly:
// buttons that are still wanted are reused, dropped ones are freed, and only missing ones are
// made.
void BuildStartMenuBar(StartMenu* menu) {
    if (!menu || !menu->client)
        return;
    Glyph* separator = Control(menu, kSeparatorStart);
    int32_t x = RightEdge(separator);
    // Running backwards puts the highest row next to Start and row 0 at the right end. The loop
    // starts at the second to last entry, since the last one has no bit.
    for (int32_t row = kStartMenuEntryCount - 2; row >= 0; --row) {
        const StartMenuEntry& entry = StartMenuEntries[row];
        if (entry.commandId == 0)
            continue;
        Glyph* button = Control(menu, entry.commandId);
        if (!(Set(menu) & StartMenuRowBit(row))) {
            if (button)
                Glyph::Free(button);
            continue;
        }
        if (!button) {
            char icon[16];
            std::snprintf(icon, sizeof icon, "menu%d", entry.iconNumber);
            V3DBITMAP* picture = SkinPicture(icon);
            // No icon in the skin: the command's first letters keep the button readable.
            const char label[3] = {entry.label[0], entry.label[1], '\0'};
            button = CreateControl(menu->client, ButtonClassId, kShortcutSize, kShortcutSize, 0, 0, entry.commandId,
                                   picture ? nullptr : label, "none", entry.label);
            if (!button)
                continue;
            if (SkinPicture("btn2_up"))
                SetButtonPictures(button, "btn2");
            // Fixes the size again after the pictures are set, so the row keeps its 24 pixel steps
            // whatever the skin supplies.
            Glyph::Resize(button, kShortcutSize, kShortcutSize);
            if (picture) {
                Glyph* iconGlyph =
                    CreateChildGlyph(PictureClassId, button, picture->width, picture->height, -2, -2, -1);
                Picture::SetPicture(iconGlyph, picture);
                // The icon takes no hits, so a click on it reaches the button, whose id is the
                // command to run.
                Glyph::SetNoHit(iconGlyph, 1);
            }
        }
        // Row 0 gets 2 extra pixels. Starting from a separator edge of 51, shortcuts for rows 5, 2
        // and 0 stand at 51, 75 and 101, and the trail begins from 125.
        Glyph::Move(button, x + (row == 0 ? 2 : 0), 2);
        // Shortcuts are placed even while the bar is collapsed, so expanding it later only has to
        // show them.
        Glyph::Show(button, menu->expanded ? 1 : 0);
        x = RightEdge(button);
    }
    PlaceTrail(menu, x);
    for (int32_t id : kTrailIds)
        Glyph::Show(Control(menu, id), menu->expanded ? 1 : 0);
    // The bar ends 2 pixels after the last control that is visible in the current state.
    const int32_t edge = RightEdge(Control(menu, menu->expanded ? kCollapseButton : kExpandButton));
    SizeBar(menu, edge + 2);
}

void BuildStartPopup(StartMenu* menu) {
    // The popup is built once and then kept; later calls return here.
    if (!menu || menu->mainMenu)
        return;
    Glyph* popup = CreatePopupMenu(kStartPopupKind, 0);
    if (!popup)
        return;
    menu->mainMenu = popup;
    const StartMenuShellTable& shell = StartMenuShell();
    // An empty label ends the list before the end of the table.
    for (int32_t row = 0; row < kStartMenuEntryCount && StartMenuEntries[row].label[0]; ++row) {
        const StartMenuEntry& entry = StartMenuEntries[row];
        if (IsSeparator(entry)) {
            // A row without content is how the popup gets its dividing line.
            AddPopupMenuItem(nullptr, 0, 0, popup);
            continue;
        }
        char icon[16];
        std::snprintf(icon, sizeof icon, "menu%d", entry.iconNumber);
        char key[16] = {};
        // The key column stays empty for entries without a key action or while the shell has not
        // supplied the function. The text is read once, as the popup is built.
        if (entry.keyAction && shell.keyText)
            shell.keyText(entry.keyAction, key, int32_t(sizeof key));
        AddPopupMenuItem(CreateIconTextRow(SkinPicture(icon), entry.label, kLabelWidth, key, kKeyWidth, kWhite),
                         entry.commandId, 0, popup);
    }
}

void BuildActionsPopup(StartMenu* menu) {
    if (!menu || menu->actionsPopup)
        return;
    Glyph* popup = CreatePopupMenu(kPlacesPopupKind, 0);
    if (!popup)
        return;
    menu->actionsPopup = popup;
    UIMgr* ui = TheUIMgr();
    V3DLIST* list = ui ? ui->knownActions : nullptr;
    for (V3DLISTNODE* node = list ? list->head : nullptr; node; node = node->next) {
        const auto* action = static_cast<const KnownAction*>(node->data);
        // Only actions that carry the place flag are listed; the rest of the known actions are
        // passed over.
        if (!action || !(action->flags & kPlaceActionFlag))
            continue;
        // Adding kPlacesCommand lifts action ids above the ordinary commands. RunStartMenuCommand
        // subtracts it again, so action 12 travels as kPlacesCommand + 12.
        AddPopupMenuItem(String::CreateWithText(action->name), int32_t(action->actionId + kPlacesCommand), 0, popup);
    }
}

// kPlacesCommand opens the places popup, and other kinds open the main menu. The popup is built
// here if it does not exist yet.
void OpenStartMenuPopup(StartMenu* menu, int32_t kind) {
    if (!menu)
        return;
    if (kind == kPlacesCommand) {
        BuildActionsPopup(menu);
        if (menu->actionsPopup)
            OpenAbove(menu, menu->actionsPopup);
        return;
    }
    BuildStartPopup(menu);
    if (!menu->mainMenu)
        return;
    OpenAbove(menu, menu->mainMenu);
    // Start looks pressed for as long as the main menu is open; StartPopupClosed undoes it.
    SetStartPressed(menu, true);
}

void SetStartPressed(StartMenu* menu, bool pressed) {
    Glyph* start = Control(menu, kStartButton);
    // Without the skin picture Start is a text button and there is nothing to swap.
    if (!start || !SkinPicture("btn_up"))
        return;
    // The pressed look comes from using the down picture as the resting one, so the button stays
    // down without being held.
    Button::SetPictures(start, SkinPicture(pressed ? "btn_dn" : "btn_up"), SkinPicture("btn_dn"),
                        SkinPicture("btn_hvr"));
}

void SetStartMenuExpanded(StartMenu* menu, bool expanded) {
    if (!menu || !menu->client)
        return;
    WindowService::PlaySound(expanded ? "window_open" : "window_close");
    menu->expanded = expanded;
    // The state is kept in the mask as well as in expanded, because CreateStartMenuBar reads it
    // back from the stored set.
    if (expanded)
        Set(menu) &= ~SM_COLLAPSED;
    else
        Set(menu) |= SM_COLLAPSED;
    Glyph::Show(Control(menu, kExpandButton), expanded ? 0 : 1);
    // Only visibility changes here. The positions are those from the last BuildStartMenuBar, which
    // places hidden buttons too.
    for (int32_t row = 0; row < kStartMenuEntryCount - 1; ++row) {
        const int32_t command = StartMenuEntries[row].commandId;
        if (command && (Set(menu) & StartMenuRowBit(row)))
            Glyph::Show(Control(menu, command), expanded ? 1 : 0);
    }
    for (int32_t id : kTrailIds)
        Glyph::Show(Control(menu, id), expanded ? 1 : 0);
    SizeBar(menu, expanded ? RightEdge(Control(menu, kCollapseButton)) + 2 : kCollapsedWidth);
}

void OpenStartMenuFilter(StartMenu* menu, int32_t x, int32_t y) {
    if (!menu)
        return;
    // Asking again while the filter is open closes it, so the same call works as a switch.
    if (menu->filterPopup && (menu->filterPopup->flags & GF_SHOWN)) {
        ClosePopup(menu->filterPopup);
        return;
    }
    if (!menu->filterPopup) {
        Glyph* popup = CreatePopupMenu(kStartPopupKind, 0);
        if (!popup)
            return;
        // The check marks are taken from the mask only when the popup is built. After that
        // ToggleStartMenuShortcut has to keep them current.
        menu->filterPopup = popup;
        for (int32_t row = 0; row < kStartMenuEntryCount - 1; ++row) {
            const StartMenuEntry& entry = StartMenuEntries[row];
            if (entry.commandId == 0)
                continue;
            Glyph* check = CreateControl(nullptr, CheckBoxClassId, 120, 0, 0, 0, -1, entry.label, nullptr, nullptr);
            AddPopupMenuItem(check, entry.commandId,
                             (Set(menu) & StartMenuRowBit(row)) ? uint32_t(POPUP_ITEM_CHECKED) : 0u, popup);
        }
    }
    if (Glyph* current = PopupMenu::Current(); current && current != menu->filterPopup) {
        ClosePopupMenu(true);
        ClosePopupMenu(false);
    }
    PopupMenu::SetCurrent(menu->filterPopup);
    ShowPopupMenu(x, y, menu->glyph);
}

// Flips one shortcut and updates both places that show it, the filter's check box and the bar.
void ToggleStartMenuShortcut(StartMenu* menu, int32_t row) {
    const uint32_t bit = StartMenuRowBit(row);
    // The bit is tested before the table is read: an unknown command arrives as row -1, which has
    // no bit, so the table is never indexed with it.
    if (!menu || !bit || StartMenuEntries[row].commandId == 0)
        return;
    Set(menu) ^= bit;
    const bool on = (Set(menu) & bit) != 0;
    if (Glyph* popup = menu->filterPopup) {
        const int32_t count = Menu::GetItemCount(popup);
        for (int32_t i = 0; i < count; ++i) {
            Glyph* item = Menu::GetItem(popup, i);
            // Items are matched by command id and not by position, because the filter leaves out
            // rows without a command.
            if (item && Glyph::GetControlId(item) == StartMenuEntries[row].commandId)
                CheckBox::SetChecked(MenuItem::GetContent(item), on ? 1 : 0);
        }
    }
    BuildStartMenuBar(menu);
}

// Handles the bar's own commands here and sends the others to the shell. clicked is the pressed
// control and is null for a choice made in a popup.
void RunStartMenuCommand(StartMenu* menu, int32_t command, Glyph* clicked) {
    if (!menu)
        return;
    const StartMenuShellTable& shell = StartMenuShell();
    if (command == kOpenWindowCommand)
        return;  // no window of the UI manager answers to it in this client
    // Everything above kPlacesCommand is taken as a place action before the switch is reached, so
    // ordinary command and button ids must stay below it. Without a player nothing is sent.
    if (command > kPlacesCommand) {
        Actor* player = LocalPlayer();
        if (player)
            SendDoAction(uint32_t(command - kPlacesCommand), TheUIMgr(), 0, kTargetCharacter, player->uid, false);
        return;
    }
    switch (command) {
        case kPlacesCommand:
            OpenStartMenuPopup(menu, kPlacesCommand);
            return;
        case kStartButton:
            OpenStartMenuPopup(menu, kStartButton);
            return;
        case kNavigatorCommand:
            ToggleNavigator();
            return;
        case kExpandButton:
            SetStartMenuExpanded(menu, true);
            return;
        case kCollapseButton:
            SetStartMenuExpanded(menu, false);
            return;
        case kFilterButton: {
            if (menu->filterPopup && (menu->filterPopup->flags & GF_SHOWN)) {
                ClosePopup(menu->filterPopup);
                return;
            }
            int32_t x = 0, y = 0;
            if (Glyph* filter = Control(menu, kFilterButton)) {
                // The position is relative to the filter's parent and must be turned into screen
                // coordinates, which is what the popup needs.
                x = filter->x;
                y = filter->y;
                Glyph::ParentToScreen(filter, &x, &y);
            }
            OpenStartMenuFilter(menu, x + 8, y + 2);
            return;
        }
        default:
            break;
    }
    if (shell.runCommand)
        shell.runCommand(command);
    // The check box is set from the state the shell reports after the command ran, not from the
    // click, so it also ends up right when the command had no effect. Without that function it is
    // cleared.
    if (command == kPhotoCommand && clicked && CheckBox::Data(clicked))
        CheckBox::SetChecked(clicked, shell.commandChecked && shell.commandChecked(command) ? 1 : 0);
}

int32_t StartMenuOnEvent(StartMenu* menu, Glyph* glyph, int32_t message, intptr_t* args) {
    if (!menu)
        return 0;
    if (message == GM_CLICKED && args) {
        Glyph* source = reinterpret_cast<Glyph*>(args[1]);
        // The control's id is the command itself. A source without a positive id goes on to the
        // window's own handling.
        const int32_t id = source ? source->controlId : 0;
        if (id > 0) {
            RunStartMenuCommand(menu, id, source);
            return 1;
        }
    }
    return menu->GameWindow::OnEvent(glyph, message, args);
}

bool StartPopupChoice(intptr_t, int32_t choice) {
    StartMenu* menu = TheStartMenu();
    if (!menu || choice <= 0)
        return false;
    // The filter and the main menu are popups of the same kind and share this callback, so the
    // current popup tells them apart. A pick in the filter toggles the shortcut instead of running
    // the command.
    if (menu->filterPopup && PopupMenu::Current() == menu->filterPopup) {
        ToggleStartMenuShortcut(menu, RowOfCommand(choice));
        return true;
    }
    RunStartMenuCommand(menu, choice, nullptr);
    return true;
}

void StartPopupClosed(intptr_t) {
    StartMenu* menu = TheStartMenu();
    // The filter ends up here too, so Start is released only if the main menu is the one closing.
    // This relies on the popup still being current during the call.
    if (menu && PopupMenu::Current() == menu->mainMenu)
        SetStartPressed(menu, false);
}

bool PlacesPopupChoice(intptr_t, int32_t choice) {
    StartMenu* menu = TheStartMenu();
    // Only values above kPlacesCommand carry an action id, as BuildActionsPopup added that offset.
    if (!menu || choice <= kPlacesCommand)
        return false;
    RunStartMenuCommand(menu, choice, nullptr);
    return true;
}

void PlacesPopupClosed(intptr_t) {
    if (Glyph* popup = PopupMenu::Current(); popup && PopupMenu::CurrentKind() == kPlacesPopupKind)
        Glyph::SetUserB(popup, 0);
}

StartMenu* TheStartMenu() {
    UIMgr* ui = TheUIMgr();
    // Looked up on each call and not cached, so the callbacks find null, and do nothing, when the
    // window is gone.
    return ui ? static_cast<StartMenu*>(ui->Window(UiWin::kStartMenu)) : nullptr;
}

void OpenStartMenu() {
    if (StartMenu* menu = TheStartMenu())
        OpenStartMenuPopup(menu, kStartButton);
}

void ShowPlacesMenu() {
    if (StartMenu* menu = TheStartMenu())
        OpenStartMenuPopup(menu, kPlacesCommand);
}
