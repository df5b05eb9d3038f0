// The chat tab properties window: building its controls from the filter list, loading a tab's values, the clicks,
// applying and cancelling.
#include "ui/chat/chat_properties_wnd.h"

#include <cstdio>
#include <cstring>

#include "core/list.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/confirm_dialog.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/tooltips.h"
#include "render/v3d_2d.h"
#include "ui/chat/chat_channel.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_services.h"
#include "ui/chat/chat_window.h"
#include "ui/ui_shell.h"
#include "ui/window_skins.h"

namespace {

constexpr uint32_t kFrameFlags = 160;
constexpr char kTitle[] = "Chat Window Properties";
constexpr char kCombatFilters[] = "Combat Filters";
constexpr char kAll[] = "All";
constexpr char kReserved[] = "That tab name is reserved.";
constexpr char kNoName[] = "You must specify a tab name.";
// The %s takes the filter's label when Build creates the tooltip.
constexpr char kOptionTooltip[] =
    "%s\nShows combat events initiated by this attacker or affecting this target. You must choose at least one of "
    "these options.";
// Build limits the edit to one byte less, so an entered name and its terminator fit the buffers of
// this size in LoadFromTarget and Apply.
constexpr int32_t kNameSize = 48;  // the tab name's bytes, terminator included
constexpr int32_t kNameColourEntry = 59;
// The grid of ordinary filters, the combat column and the attacker/target frame.
constexpr int32_t kGridLeft = 20, kGridRight = 150, kGridTop = 54, kRowStep = 22, kBoxWidth = 120;
// The frame spans x 275 to 405, and boxes 120 wide at 285 end on the same edge. Its height is
// fixed, so more attacker/target rows would need a larger kOptionBoxH.
constexpr int32_t kCombatColumn = 285, kOptionOffset = 7, kOptionBoxX = 275, kOptionBoxW = 130, kOptionBoxH = 76;

// The pixel width of a text and the line height in the default font.
int32_t TextWidth(const char* text) {
    // Measured by creating a control without a parent, which nothing else will free, so it is
    // freed here. A failed creation gives width 0.
    Glyph* s = CreateControl(nullptr, StringClassId, 400, 20, 0, 0, -1, text, nullptr, nullptr);
    if (!s)
        return 0;
    const int32_t w = String::GetTextWidth(s);
    Glyph::Free(s);
    return w;
}

int32_t FontHeight() {
    Glyph* s = CreateControl(nullptr, StringClassId, 400, 20, 0, 0, -1, "Ag", nullptr, nullptr);
    // The fallback of 14 keeps the rows and buttons sized by this value from collapsing when the
    // measurement fails.
    if (!s)
        return 14;
    const int32_t h = String::GetTextHeight(s);
    Glyph::Free(s);
    return h > 0 ? h : 14;
}

void OkBox(const char* text) {
    ConfirmDialog(MB_OK, nullptr, "", text, nullptr, 0);
}

bool IsCombatBox(const ChatFilter& filter) {
    return filter.combat;
}

}  // namespace

ChatPropertiesWnd::ChatPropertiesWnd(ChatMgr* manager) : manager_(manager) {}

ChatPropertiesWnd::~ChatPropertiesWnd() {
    // The boxes belong to the window's glyphs; only the list goes.
    V3D_ListDestroy(filterBoxes);
    filterBoxes = nullptr;
}

// Returns null until the frame has been built, because there is no client area to search.
Glyph* ChatPropertiesWnd::Control(int32_t id) const {
    return client ? Glyph::FindChildById(client, id) : nullptr;
}

Glyph* ChatPropertiesWnd::FilterBox(int32_t id) const {
    for (V3DLISTNODE* n = filterBoxes ? filterBoxes->head : nullptr; n; n = n->next)
        if (n->value == id)
            return static_cast<Glyph*>(n->data);
    return nullptr;
}

bool ChatPropertiesWnd::IsAttackerTargetOption(const Glyph* box) const {
    for (V3DLISTNODE* n = filterBoxes ? filterBoxes->head : nullptr; n; n = n->next) {
        // The list is searched by box pointer, and the node's value then leads to the filter; a
        // box that is not in the list is no option.
        if (n->data != box)
            continue;
        const ChatFilter* filter = FindChatFilter(manager_, n->value);
        return filter && filter->attackerTargetOption;
    }
    return false;
}

bool ChatPropertiesWnd::Build() {
    int32_t sw = 0, sh = 0;
    UiShellCall::ScreenSize(&sw, &sh);
    // The position is relative to the screen's centre, 210 to the left and 225 up: on a screen
    // 1280 wide the left edge is at 430. If the frame fails, nothing below is created.
    if (!BuildFrameSimple(this, UiShellCall::Desktop(), kWindowId, kFrameFlags, sw / 2 - 210, sh / 2 - 225, kWidth,
                          kHeight, kTitle))
        return false;
    filterBoxes = V3D_ListCreate();
    const int32_t W = TextWidth("Tab Name: ");
    const int32_t H = FontHeight();
    CreateControl(client, StringClassId, W, H, 10, 10, -1, "Tab Name: ", nullptr, nullptr);
    // Width and position both depend on the measured label, so the field always ends at x = 415:
    // with W = 60 it starts at 70 and is 345 wide.
    nameEdit = CreateControl(client, SLEditClassId, 405 - W, H + 2, W + 10, 10, kChatPropsNameEdit, nullptr, nullptr,
                             nullptr);
    if (Glyph* edit = nameEdit ? MLEdit::GetEdit(nameEdit) : nullptr) {
        Edit::SetMaxLineLength(edit, kNameSize - 1);
        uint8_t rgba[4];
        GetSkinPaletteColor(kNameColourEntry, CurrentSkinPalettes(), rgba);
        Edit::SetColor(edit, rgba[0], rgba[1], rgba[2], rgba[3]);
    }
    CreateControl(client, StringClassId, W, H, 10, 38, -1, "Filters: ", nullptr, nullptr);

    // Two independent layouts run in one pass. The grid fills left then right before moving down,
    // giving (20,54), (150,54), (20,76); the combat column moves down one row per box.
    int32_t gridColumn = 0, gridY = kGridTop, combatY = kGridTop, optionShift = 0;
    bool firstOption = true;
    for (const ChatFilter& filter : manager_ ? manager_->Filters() : std::vector<ChatFilter>{}) {
        if (filter.labelMissing)
            continue;  // its channel does not exist: nothing to name the box by
        // The master entry is not a combat filter itself but heads the combat column, so it is
        // picked out by its label.
        const bool combatColumn = IsCombatBox(filter) || filter.label == kCombatFilters;
        int32_t x, y;
        if (combatColumn) {
            // The first attacker/target option fixes the frame's position and shifts itself and
            // every later combat row by 7. After two earlier rows combatY is 98, so the frame and
            // this box both start at 105.
            if (filter.attackerTargetOption && firstOption) {
                optionShift = kOptionOffset;
                optionBoxX = kOptionBoxX;
                optionBoxY = combatY + optionShift;
                firstOption = false;
            }
            x = kCombatColumn;
            y = combatY + optionShift;
            combatY += kRowStep;
        } else {
            x = gridColumn == 0 ? kGridLeft : kGridRight;
            y = gridY;
            if (++gridColumn == 2) {
                gridColumn = 0;
                gridY += kRowStep;
            }
        }
        Glyph* box = CreateControl(client, CheckBoxClassId, kBoxWidth, 20, x, y, filter.id, filter.label.c_str(),
                                   nullptr, nullptr);
        // The position has already moved on, so a box that cannot be created leaves a gap and the
        // later ones keep their places.
        if (!box)
            continue;
        // Each node ties a filter id to its box; loading, applying and the combat rules all work
        // through this list, so a box left out of it would be ignored by them.
        V3D_ListAddTail(filterBoxes, filter.label.c_str(), filter.id, box);
        if (filter.label == kCombatFilters) {
            // Remembered so that OnEvent can recognise a click on the master switch and enable or
            // disable the combat boxes.
            combatMaster = box;
            if (Glyph* label = Button::GetLabel(box))
                Edit::SetColor(label, 255, 255, 255, 255);
        }
        if (filter.attackerTargetOption) {
            char tip[256];
            std::snprintf(tip, sizeof tip, kOptionTooltip, filter.label.c_str());
            CreateTooltip(tip, box, 0);
        }
    }
    // "Private" takes the next grid place; the grid does not move on.
    const int32_t privateX = gridColumn == 0 ? kGridLeft : kGridRight;
    if (Glyph* box = CreateControl(client, CheckBoxClassId, kBoxWidth, 20, privateX, gridY, kChatPropsPrivateId,
                                   "Private", nullptr, nullptr))
        V3D_ListAddTail(filterBoxes, "Private", kChatPropsPrivateId, box);

    // This is the row holding "Private", and the options are placed below it. With 4 or 5 grid
    // boxes that row is y = 98 either way, so "Display Only" lands at 142.
    const int32_t G = gridY;
    CreateControl(client, StringClassId, W, H, 10, G + 28, -1, "Options: ", nullptr, nullptr);
    displayOnlyBox =
        CreateControl(client, CheckBoxClassId, 150, 20, 20, G + 44, kChatPropsDisplayOnly, "Display Only", nullptr,
                      nullptr);
    flashBox = CreateControl(client, CheckBoxClassId, 150, 20, 20, G + 66, kChatPropsFlash, "Flash on New Message",
                             nullptr, nullptr);
    timestampBox = CreateControl(client, CheckBoxClassId, 150, 20, 20, G + 88, kChatPropsTimestamp, "Show Timestamp",
                                 nullptr, nullptr);
    channelNamesBox = CreateControl(client, CheckBoxClassId, 150, 20, 20, G + 110, kChatPropsChannelNames,
                                    "Show Channel Names", nullptr, nullptr);
    // The buttons start at 434 - H and are H + 6 high, so their bottom edge stays at 440 for any
    // font height.
    okButton = CreateControl(client, ButtonClassId, 80, H + 6, 105, 434 - H, kChatPropsOk, " OK ", nullptr, nullptr);
    cancelButton =
        CreateControl(client, ButtonClassId, 80, H + 6, 235, 434 - H, kChatPropsCancel, " Cancel ", nullptr, nullptr);
    // The base class's Show is called directly, so the new window is hidden without passing
    // through this class's reset of target and newTab.
    GameWindow::Show(false, false);
    return true;
}

void ChatPropertiesWnd::Open(ChatWnd* window, bool isNewTab) {
    // The target must be set before Show, which loads the controls from it.
    target = window;
    newTab = isNewTab;
    Show(true, true);
}

void ChatPropertiesWnd::Show(bool show, bool playSound) {
    GameWindow::Show(show, playSound);
    if (show) {
        LoadFromTarget();
    } else {
        // Hiding drops the target, so Apply or Cancel has to run before the window is hidden;
        // afterwards neither has a tab to act on.
        target = nullptr;
        newTab = false;
    }
}

void ChatPropertiesWnd::LoadFromTarget() {
    if (!target)
        return;
    char title[kNameSize] = "";
    target->GetTitle(title, sizeof title);
    if (nameEdit)
        MLEdit::SetText(nameEdit, title);
    const bool newTabForPrivate = ChatCall::NewTabForPrivate();
    // The name is locked for the "All" tab, and for a private-message tab when private messages
    // open tabs of their own. Apply skips its name checks for a locked field, so "All" can keep
    // its reserved name.
    const bool readOnly = std::strcmp(title, kAll) == 0 || (newTabForPrivate && target->privateMessages);
    if (Glyph* edit = nameEdit ? MLEdit::GetEdit(nameEdit) : nullptr)
        Edit::SetReadOnly(edit, readOnly ? 1 : 0);
    // The combat boxes are enabled by the master bit in filterMask, while their own check marks
    // come from combatMask.
    const bool combatShown = (target->filterMask & kCombatAllBit) != 0;
    for (V3DLISTNODE* n = filterBoxes ? filterBoxes->head : nullptr; n; n = n->next) {
        Glyph* box = static_cast<Glyph*>(n->data);
        if (n->value == kChatPropsPrivateId) {
            CheckBox::SetChecked(box, target->privateMessages ? 1 : 0);
            // While private messages open their own tabs, the box only shows the state; Apply
            // leaves privateMessages alone in that case.
            Glyph::Enable(box, newTabForPrivate ? 0 : 1);
            continue;
        }
        const ChatFilter* filter = FindChatFilter(manager_, n->value);
        if (!filter)
            continue;
        const uint32_t mask = filter->combat ? target->combatMask : target->filterMask;
        CheckBox::SetChecked(box, (filter->mask & mask) ? 1 : 0);
        const ChatChannel* channel = filter->channelKind >= 0 ? ChatChannel::FindByKind(filter->channelKind) : nullptr;
        bool enabled = !filter->combat || combatShown;
        // An inactive server channel overrides the combat rule and greys the box. Its check mark
        // is still loaded, and Apply reads it back, so the setting survives while it cannot be
        // changed.
        if (channel && channel->IsServerChannel() && !channel->IsActive())
            enabled = false;
        Glyph::Enable(box, enabled ? 1 : 0);
    }
    ChatWnd* mainWindow = manager_ ? manager_->GetMainWindow() : nullptr;
    CheckBox::SetChecked(displayOnlyBox, target->displayOnly ? 1 : 0);
    // The main window's display-only setting cannot be changed here.
    Glyph::Enable(displayOnlyBox, target == mainWindow ? 0 : 1);
    CheckBox::SetChecked(flashBox, target->flashOnNewMessage ? 1 : 0);
    CheckBox::SetChecked(timestampBox, target->showTimestamp ? 1 : 0);
    CheckBox::SetChecked(channelNamesBox, target->showChannelNames ? 1 : 0);
}

// The name is checked before anything is written, so a rejected name leaves the tab unchanged, and
// the false result keeps the window open for another try.
bool ChatPropertiesWnd::Apply() {
    if (!target)
        return false;
    // Starts empty, so if the edit field does not exist the name stays empty and the user is told
    // that one is needed.
    char name[kNameSize] = "";
    if (nameEdit)
        MLEdit::GetText(nameEdit, name, sizeof name);
    Glyph* edit = nameEdit ? MLEdit::GetEdit(nameEdit) : nullptr;
    if (!(edit && Edit::IsReadOnly(edit))) {
        if (std::strcmp(name, kAll) == 0) {
            OkBox(kReserved);
            return false;
        }
        if (name[0] == 0) {
            OkBox(kNoName);
            return false;
        }
    }
    target->SetName(name);
    const bool newTabForPrivate = ChatCall::NewTabForPrivate();
    for (V3DLISTNODE* n = filterBoxes ? filterBoxes->head : nullptr; n; n = n->next) {
        Glyph* box = static_cast<Glyph*>(n->data);
        if (n->value == kChatPropsPrivateId) {
            // Matches the disabled state given to this box when the values were loaded.
            if (!newTabForPrivate)
                target->privateMessages = CheckBox::IsChecked(box) != 0;
            continue;
        }
        if (const ChatFilter* filter = FindChatFilter(manager_, n->value))
            target->SetFilter(filter->mask, filter->combat, CheckBox::IsChecked(box) != 0);
    }
    const bool displayOnly = CheckBox::IsChecked(displayOnlyBox) != 0;
    // SetDisplayOnly is called just when the value differs, whereas the three settings below are
    // plain fields and are written every time.
    if (displayOnly != target->displayOnly)
        target->SetDisplayOnly(displayOnly);
    target->flashOnNewMessage = CheckBox::IsChecked(flashBox) != 0;
    target->showTimestamp = CheckBox::IsChecked(timestampBox) != 0;
    target->showChannelNames = CheckBox::IsChecked(channelNamesBox) != 0;
    // The tab has now been accepted, so a later Cancel must not close it as an abandoned new one.
    newTab = false;
    // Runs after every box has been written, so it judges the final filter masks.
    if (manager_)
        manager_->EnsureEssentialFilters();
    return true;
}

void ChatPropertiesWnd::Cancel() {
    // The state is copied and cleared before the tab is closed, so a ForgetWindow call arriving
    // during that Close finds no matching target and returns at once. Only a tab still marked as
    // new is closed.
    ChatWnd* window = target;
    const bool remove = newTab;
    target = nullptr;
    newTab = false;
    if (remove && window)
        window->Close();
}

void ChatPropertiesWnd::ForgetWindow(ChatWnd* window) {
    // Acts only for the tab being edited. The pointer is dropped without calling Cancel, so the
    // tab is not closed a second time from here.
    if (!window || window != target)
        return;
    target = nullptr;
    newTab = false;
    if (IsVisible(this))
        Show(false, false);
}

void ChatPropertiesWnd::Close() {
    // Closing the window counts as cancelling. Cancel has to come first, because hiding clears
    // newTab and an abandoned new tab would then stay open.
    Cancel();
    LeaveOrDetach(this);
    Show(false, true);
}

// Changes just whether the boxes can be clicked; their check marks stay, so Apply still saves the
// combat choices while the master switch is off.
void ChatPropertiesWnd::EnableCombatFilters(bool on) {
    for (V3DLISTNODE* n = filterBoxes ? filterBoxes->head : nullptr; n; n = n->next) {
        const ChatFilter* filter = n->value == kChatPropsPrivateId ? nullptr : FindChatFilter(manager_, n->value);
        if (filter && filter->combat)
            Glyph::Enable(static_cast<Glyph*>(n->data), on ? 1 : 0);
    }
}

// Called once the given box has been unchecked. If another attacker/target option is still checked
// nothing happens; otherwise this box is checked again.
void ChatPropertiesWnd::KeepOneCombatOption(Glyph* box) {
    for (V3DLISTNODE* n = filterBoxes ? filterBoxes->head : nullptr; n; n = n->next) {
        const ChatFilter* filter = n->value == kChatPropsPrivateId ? nullptr : FindChatFilter(manager_, n->value);
        if (filter && filter->attackerTargetOption && CheckBox::IsChecked(static_cast<Glyph*>(n->data)))
            return;
    }
    CheckBox::SetChecked(box, 1);
}

int32_t ChatPropertiesWnd::OnEvent(Glyph* glyph, int32_t message, intptr_t* args) {
    if (message == GM_CLICKED && args) {
        // The clicked control is the message's first argument (args starts at the source word).
        Glyph* source = ArgGlyph(args[1]);
        // The null test on source keeps an event without a source from matching a button pointer
        // that is itself null.
        if (source && source == okButton) {
            if (Apply())
                Show(false, true);
        } else if (source && source == cancelButton) {
            Cancel();
            Show(false, true);
        } else if (source && source == combatMaster) {
            // Relies on the box already showing its new state when the click message arrives; the
            // last branch below does the same.
            EnableCombatFilters(CheckBox::IsChecked(source) != 0);
        } else if (source && !CheckBox::IsChecked(source) && IsAttackerTargetOption(source)) {
            KeepOneCombatOption(source);
        }
    } else if (message == GM_PAINT_AFTER && client && optionBoxX != 0) {
        // The frame around the attacker/target options.
        const int32_t x = client->absX + optionBoxX, y = client->absY + optionBoxY;
        // Four strips one pixel thick form the outline; the far edges are drawn at size minus 1,
        // so the frame stays within 130 by 76.
        V3D_DrawRect(x, y, kOptionBoxW, 1, 64, 64, 64, 255);
        V3D_DrawRect(x, y + kOptionBoxH - 1, kOptionBoxW, 1, 64, 64, 64, 255);
        V3D_DrawRect(x, y, 1, kOptionBoxH, 64, 64, 64, 255);
        V3D_DrawRect(x + kOptionBoxW - 1, y, 1, kOptionBoxH, 64, 64, 64, 255);
    }
    // The base class gets every message, including the clicks handled above, and its result is the
    // one returned.
    return GameWindow::OnEvent(glyph, message, args);
}
