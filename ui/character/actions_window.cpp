// The actions window: tabs, category sections with their two columns of rows, the filter menu, use, drags, the busy
// look, cooldowns and toggles.
#include "ui/character/actions_window.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <strings.h>

#include "core/list.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/view.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/popup_menu.h"
#include "gui/windows/tooltips.h"
#include "render/matlib.h"
#include "render/v3d_2d.h"
#include "ui/character/action_bar_window.h"
#include "ui/character/action_look_local.h"
#include "ui/character/action_bars.h"
#include "ui/definitions.h"
#include "ui/known_actions.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

// Either bit alone keeps an action out of the window: AddAction tests this mask for non-zero, not
// for equality.
constexpr uint32_t kNotListed = 0x10 | 0x800;
using action_look::kToggleable, action_look::kToggleGroupA, action_look::kToggleGroupB;
using action_look::ActionIcon, action_look::Shade;
// Two columns of 220 pixels stand side by side. The 36-pixel icon sits at y 2 of its 40-pixel row,
// which leaves 2 pixels above and below it, and the picture inside is 4 pixels smaller again.
constexpr int32_t kActionRowWidth = 220, kActionRowHeight = 40, kHeaderHeight = 20, kIconButton = 36;
// The pages stand below the tabs and end with the client (a page 20 shorter than the client at y 22 would reach two
// pixels past it).
constexpr int32_t kPageTop = 22;
// The game state in which a paint may rebuild a dirty list and in which a new cooldown's sweep
// starts at the present moment.
constexpr int32_t kInWorld = 11;
constexpr const char* kTabNames[2] = {"Abilities", "Mutations"};

// The window constructed last, not owned here. Icons carry their window in userC, and both
// IconHandler and IconAction accept an icon only while that pointer equals this one.
ActionsWnd* g_current = nullptr;

// Every action of the UI manager's list that the cooldown of `action` reaches: itself, or one of the same non-zero
// group sharing a flag bit.
template <typename Fn>
void ForGroup(const KnownAction& action, Fn&& fn) {
    // Without a UI manager or a list the walk is empty and fn is not called. The next node is read
    // after fn returns, so fn must not remove records from the list.
    UIMgr* ui = TheUIMgr();
    V3DLIST* list = ui ? ui->knownActions : nullptr;
    for (V3DLISTNODE* node = list ? list->head : nullptr; node; node = node->next) {
        auto* other = static_cast<KnownAction*>(node->data);
        if (!other)
            continue;
        // Group 0 means no group, so such an action reaches only itself. With group 3 and flags
        // 0x6, an action of group 3 with flags 0x2 is reached; one of group 3 with flags 0x1 is
        // not, nor is one of group 5 with flags 0x6.
        if (other->actionId == action.actionId ||
            (action.extra != 0 && other->extra == action.extra && (other->flags & action.flags) != 0))
            fn(*other);
    }
}

// Gives the string resource of a stance, or a readable stand-by text, so the result is not null.
// The caller must not free it.
const char* StanceDescription(int32_t text) {
    const char* s = UiShellCall::StringResource(text);
    if (s)
        return s;
    // One buffer for each of the two stances, so the stand-by text of one does not overwrite the
    // other's. The text needs 16 characters, 8 hex digits and the terminator, 25 of the 32 bytes.
    static char unknown[2][32];
    char* out = unknown[text == kCombatStanceText ? 0 : 1];
    std::snprintf(out, 32, "Unknown String: %08X", unsigned(text));
    return out;
}

}  // namespace

// Compares without regard to case. A null text or a missing definition list gives false. Rebuild
// hands this function to the list as its test for attribute names.
bool IsAttributeName(const char* text) {
    UIMgr* ui = TheUIMgr();
    V3DLIST* list = ui ? ui->attributeDefinitions : nullptr;
    if (!text || !list)
        return false;
    for (V3DLISTNODE* node = list->head; node; node = node->next) {
        const auto* entry = static_cast<const AttributeEntry*>(node->data);
        if (!entry)
            continue;
        // The description's name wins; the entry's own name counts only when that one is empty.
        const char* name = entry->desc.name.empty() ? entry->name : entry->desc.name.c_str();
        if (strcasecmp(name, text) == 0)
            return true;
    }
    return false;
}

// Enters each built-in stance twice: as a known action, so that lookups by id find it, and in the
// window's list. The list entry is made directly, not through AddAction, so it is made even if no
// known-action record could be had.
void AddBuiltinStances(ActionsList& list) {
    UIMgr* ui = TheUIMgr();
    for (const BuiltinStanceAction& s : kBuiltinStances) {
        const char* description = StanceDescription(s.stance == 0 ? kCombatStanceText : kRestingStanceText);
        KnownAction* action = FindKnownAction(ui, uint32_t(s.id));
        // An existing record is reused, so creating the window again does not add the stance a
        // second time. Its letter, category and icon are set again either way.
        if (!action)
            action = AddKnownAction(ui, uint32_t(s.id), nullptr, s.name, description);
        if (action) {
            // UseAction goes by this letter: an 'L' action changes the stance through
            // UseBuiltinStance instead of sending a request.
            action->typeLetter = 'L';
            action->category = 0;
            action->icon = s.icon;
        }
        list.Add(s.id, 'L', s.icon, 0, s.name, description);
    }
}

// ---- Construction ---------------------------------------------------------------------------------------------------

ActionsWnd::ActionsWnd() {
    g_current = this;
}

ActionsWnd::~ActionsWnd() {
    // A newer window may have taken the place already; then its pointer must stay.
    if (g_current == this)
        g_current = nullptr;
    // The window keeps its menu: a current one is forgotten by the popup service before it is freed.
    if (filterMenu_) {
        PopupMenu::Forget(filterMenu_);
        Glyph::Free(filterMenu_);
    }
}

ActionsWnd* ActionsWnd::Current() {
    return g_current;
}

// Builds the frame, tabs, pages and buttons, then the stance entries. Only a failed frame makes it
// return false; the controls are checked for null where they are used later. No rows are made
// here: Show or a paint builds them once the list reports itself dirty.
bool ActionsWnd::Create(Glyph* parent, const WindowPlacement* placement, bool topLevelOnly, bool expandAll) {
    WindowPlacement p{};
    if (placement)
        p = *placement;
    // One side below the minimum resets both, so a saved size is taken whole or not at all.
    if (p.width < kMinWidth || p.height < kMinHeight) {
        p.width = kMinWidth;
        p.height = kMinHeight;
    }
    // One negative coordinate is enough to place the window anew, centred across and 300 pixels
    // above the screen's bottom. On an 800 x 600 screen a window 500 wide goes to x 150, y 300.
    if (p.x < 0 || p.y < 0) {
        int32_t sw = 800, sh = 600;
        UiShellCall::ScreenSize(&sw, &sh);
        p.x = (sw - p.width) / 2;
        p.y = sh - 300;
    }
    if (!BuildFrame(this, parent, kFrameId, kFrameFlags, &p, "Actions"))
        return false;
    SetMinClientSize(this, kMinWidth, kMinHeight);
    // The greatest width equals the least, so only the height can be changed by the user; the two
    // columns and the buttons at fixed x rely on that.
    SetMaxClientSize(this, kMinWidth, kMaxHeight);
    Glyph::SetFlag(client, GF_COPY_DRAG, 0);
    Glyph::SetFlag(client, GF_DRAG_CONTAINER, 1);
    int32_t x = 2;
    for (int32_t t = 0; t < 2; ++t) {
        const int32_t width = 70;
        // The selected tab is 18 high at y 2 and the other 15 high at y 5, so both end at y 20,
        // just above the pages. The first stands at x 2, the second at 2 + 70 + 6 = 78. SelectTab
        // uses the same heights and positions.
        tabs_[t] = ::CreateTabButton(kFirstTabButton + t, t == 0 ? 2 : 5, client, width, t == 0 ? 18 : 15, x,
                                   kTabNames[t], t == 0, nullptr);
        x += width + 6;
        // The page fills the client below the tabs and scrolls its rows: laid out in two columns they run on
        // below the window's bottom once the categories hold more rows than the client is high.
        pages_[t] = CreateControl(client, ViewCtrlClassId, client->width - 2, client->height - kPageTop, 1, kPageTop,
                                  1000 + t, nullptr, nullptr, nullptr);
        content_[t] = pages_[t] ? ViewCtrl::GetView(pages_[t]) : nullptr;
        if (pages_[t])
            Glyph::Show(pages_[t], t == 0);
    }
    CreateControl(client, ButtonClassId, 18, 18, 430, 3, kFilterButton, nullptr, "filter",
                  "Show only the highest level of actions");
    // The expand and collapse buttons share one spot; SetExpandAll shows one and hides the other,
    // so it has to run after both exist.
    expandButton_ = CreateControl(client, ButtonClassId, 18, 18, 410, 5, kExpandButton, nullptr, "expand",
                                  "Expand all of the categories");
    collapseButton_ = CreateControl(client, ButtonClassId, 18, 18, 410, 5, kCollapseButton, nullptr, "collapse",
                                    "Collapse all of the categories");
    AddBuiltinStances(list_);
    list_.SetTopLevelOnly(topLevelOnly);
    SetExpandAll(expandAll);
    return true;
}

void ActionsWnd::Show(bool show, bool) {
    GameWindow::Show(show, false);
    // Additions made while the window was hidden only marked the list; their rows are built now.
    if (show && list_.Dirty())
        Refresh();
}

// ---- Entries and rows -----------------------------------------------------------------------------------------------

bool ActionsWnd::AddAction(const KnownAction& action) {
    if (action.flags & kNotListed)
        return false;
    // The list keeps what a row needs to be drawn, while cooldown, toggle and pending state are
    // looked up by action id when needed.
    list_.Add(int32_t(action.actionId), uint8_t(action.typeLetter), action.icon, action.flags, action.name,
              action.description);
    // A hidden window is not rebuilt for each added action; Show catches up. The result true means
    // the action was listed, not that it has a row, since the list's filter may leave it out.
    if (IsVisible(this))
        Refresh();
    return true;
}

// Rebuilds even when the window is hidden, unlike AddAction, so no icon of the removed action
// stays behind.
void ActionsWnd::RemoveAction(uint32_t actionId) {
    list_.Remove(int32_t(actionId));
    Rebuild();
}

void ActionsWnd::ClearRows() {
    FreeRows();
    list_.ClearRows();
}

// Takes down the row and title glyphs but leaves the list's entries alone. Rebuild starts with
// this, so pointers into rows_ or the headers must not be kept across a rebuild.
void ActionsWnd::FreeRows() {
    for (Row& row : rows_) {
        // The desktop has to drop its references to the row before the row leaves the glyph tree.
        if (Glyph* desktop = UiShellCall::Desktop())
            Desktop::ForgetGlyph(desktop, row.view);
        // Destruction is deferred, so the icon outlives its row for a while. With userC null,
        // IconHandler and IconAction no longer take it for an icon of this window.
        row.icon->userC = nullptr;
        Glyph::Detach(row.view);
        Glyph::DestroyLater(row.view);
    }
    rows_.clear();
    for (Glyph* header : headers_) {
        Glyph::Detach(header);
        Glyph::DestroyLater(header);
    }
    headers_.clear();
}

// Counts the page itself and everything below it, whether or not the page is shown; -1 means the
// glyph is in neither page.
int32_t ActionsWnd::TabOf(const Glyph* glyph) const {
    for (int32_t t = 0; t < 2; ++t)
        if (glyph && pages_[t] && (glyph == pages_[t] || Glyph::IsDescendantOf(glyph, pages_[t])))
            return t;
    return -1;
}

void ActionsWnd::Refresh() {
    Rebuild();
}

// Throws away all row glyphs and makes them anew from the rows the list hands out. What must
// survive, such as a running cooldown, therefore comes from the action times and not from the old
// glyphs.
void ActionsWnd::Rebuild() {
    FreeRows();
    const std::vector<ActionsWndRow> placed = list_.Rebuild(IsAttributeName);
    const auto& entries = list_.Entries();
    const double now = ActionClockNow();
    for (const ActionsWndRow& r : placed) {
        // The entry is an index into the list's entries, valid only until the list changes, so the
        // row stores the action id instead.
        const ActionsWndEntry& e = entries[r.entry];
        Glyph* page = content_[r.tab];
        if (!page)
            continue;
        Glyph* view = CreateChildGlyph(ViewClassId, page, kActionRowWidth, kActionRowHeight, 0, 0, r.row + 1);
        if (!view)
            continue;
        // Layout reads the category and the column back from these two fields to place the row,
        // which is created at 0, 0.
        view->userA = r.category;
        view->userB = r.column;
        Glyph* icon = CreateChildGlyph(ButtonClassId, view, kIconButton, kIconButton, 0, 2, 30);
        Glyph* picture = icon ? CreateChildGlyph(PictureClassId, icon, kIconButton - 4, kIconButton - 4, 2, 2, 0) : nullptr;
        // A row without icon or picture is dropped whole. So each Row in rows_ has both, and the
        // loops over rows_ use them without a null check.
        if (!icon || !picture) {
            Glyph::Detach(view);
            Glyph::DestroyLater(view);
            continue;
        }
        // The icon's identity for drags and clicks: the kind of drag source, the action id and the
        // owning window. IconAction and IconHandler read the last two back.
        icon->userA = kDragActionsIcon;
        icon->userB = e.actionId;
        icon->userC = this;
        Glyph::SetHandlerOverride(icon, IconHandler);
        Glyph::SetFlag(icon, GF_COPY_DRAG, 1);
        Glyph::SetFlag(icon, GF_DRAG_THRESHOLD, 1);
        // The icon is no drag container but the client is, and the client's OnEvent answers the
        // drag messages, with the icon in args[1].
        Glyph::SetFlag(icon, GF_DRAG_CONTAINER, 0);
        Glyph::SetFlag(icon, GF_SELF_DRAG, 0);
        Glyph::SetFlag(icon, GF_KEEP_GRAB, 0);
        V3DBITMAP* bitmap = ActionIcon(e.icon);
        Picture::SetPicture(picture, bitmap);
        // The picture covers most of the icon; taking no hits, it lets the click go to the button,
        // as IconHandler expects.
        Glyph::SetFlag(picture, GF_NO_HIT, 1);
        std::string tip = e.name + "\n" + e.description;
        if (const KnownAction* action = FindKnownAction(TheUIMgr(), uint32_t(e.actionId)))
            AppendActionEffectText(*action, &tip);
        CreateTooltip(tip.c_str(), picture, 0);
        if (Glyph* name = String::CreateWithText(e.name.c_str())) {
            Glyph::AppendChild(name, view);
            Glyph::Move(name, 40, 15);
        }
        // The picture is new and has no sweep, so a cooldown still running is put back with its
        // first start and end. One whose end has passed gets none.
        if (const ActionBarTimes* t = FindActionTimes(uint32_t(e.actionId)); t && t->coolingDown && t->cooldownEnd > now)
            Picture::SetSweep(picture, t->cooldownStart, t->cooldownEnd);
        rows_.push_back(Row{uint32_t(e.actionId), r.tab, view, icon, picture});
    }
    Layout();
}

// Places the existing rows and makes the section titles anew. It creates no rows, so changes of
// tab, size or expansion can call it without a Rebuild.
void ActionsWnd::Layout() {
    for (Glyph* header : headers_) {
        Glyph::Detach(header);
        Glyph::DestroyLater(header);
    }
    headers_.clear();
    const auto& categories = list_.Categories();
    for (int32_t t = 0; t < 2; ++t) {
        if (!pages_[t])
            continue;
        // Categories in the order their first row came.
        std::vector<int32_t> order;
        for (const Row& row : rows_)
            if (row.tab == t && std::find(order.begin(), order.end(), int32_t(row.view->userA)) == order.end())
                order.push_back(int32_t(row.view->userA));
        // Top of the next section. With three rows in the left column and two in the right, the
        // first title stands at y 2, the rows at 20, 60 and 100, and the next section starts at 20
        // + 3 x 40 = 140. Collapsed, it starts at 20.
        int32_t y = 0;
        for (int32_t category : order) {
            // Category numbers start at 1, so number 1 is categories[0]. Zero or a number past the
            // end gives an empty title.
            const char* name = category >= 1 && size_t(category) <= categories.size()
                                   ? categories[size_t(category) - 1].c_str()
                                   : "";
            // A section's title is a String control as the tree list makes it (240 x 16), in the skin's text
            // colour (a bare String is black, unreadable on the window's dark page).
            if (Glyph* header =
                    CreateControl(content_[t], StringClassId, 240, 16, 4, y + 2, -1, name, nullptr, nullptr))
                headers_.push_back(header);
            y += kHeaderHeight;
            int32_t counts[2] = {0, 0};
            for (const Row& row : rows_) {
                if (row.tab != t || row.view->userA != category)
                    continue;
                // The mask keeps the index within the two counters whatever the view holds.
                const int32_t column = int32_t(row.view->userB) & 1;
                Glyph::Move(row.view, column * kActionRowWidth, y + counts[column] * kActionRowHeight);
                // Collapsed rows are hidden but not freed, so expanding again needs only a new
                // layout.
                Glyph::Show(row.view, expandAll_);
                ++counts[column];
            }
            if (expandAll_)
                y += std::max(counts[0], counts[1]) * kActionRowHeight;
        }
        // The content is as high as what it holds, so that the page's scroll bar reaches the last row.
        if (content_[t]) {
            // The height has to be set first, because the scroll bar and the page's layout are
            // worked out from it.
            View::SetContentHeight(content_[t], y);
            ViewCtrl::UpdateScrollBar(pages_[t], 0);
            ViewCtrl::Layout(pages_[t]);
        }
    }
}

// Finds icons on the selected tab only. A collapsed row still gives its icon, though it is hidden;
// an action without a row on this tab gives null.
Glyph* ActionsWnd::IconOf(uint32_t actionId) const {
    for (const Row& row : rows_)
        if (row.actionId == actionId && row.tab == tab_)
            return row.icon;
    return nullptr;
}

// Tells whether a glyph is a live action icon of the current window: it must have this handler and
// name that window in userC. The id is written only on success, and callers who need just the
// answer pass null.
bool ActionsWnd::IconAction(Glyph* glyph, uint32_t* actionId) {
    if (!glyph || glyph->handlerOverride != IconHandler || !glyph->userC || glyph->userC != g_current)
        return false;
    if (actionId)
        *actionId = uint32_t(glyph->userB);
    return true;
}

// ---- Tabs, filter, expand -------------------------------------------------------------------------------------------

void ActionsWnd::SelectTab(int32_t tab) {
    // Choosing the selected tab again does nothing and plays no sound.
    if (tab < 0 || tab > 1 || tab == tab_)
        return;
    UiShellCall::PlaySound("tab_select");
    for (int32_t t = 0; t < 2; ++t) {
        if (tabs_[t]) {
            Glyph::Resize(tabs_[t], tabs_[t]->width, t == tab ? 18 : 15);
            Glyph::Move(tabs_[t], tabs_[t]->x, t == tab ? 2 : 5);
        }
        if (pages_[t])
            Glyph::Show(pages_[t], t == tab);
    }
    tab_ = tab;
    Layout();
}

// Switches all categories at once; there is no state for a single one. Layout then shows or hides
// the rows and closes up the space.
void ActionsWnd::SetExpandAll(bool expand) {
    expandAll_ = expand;
    if (expandButton_) {
        Glyph::Show(expandButton_, !expand);
        Glyph::SetFlag(expandButton_, GF_FILTERED, expand ? 1 : 0);
    }
    if (collapseButton_)
        Glyph::Show(collapseButton_, expand);
    Layout();
}

void ActionsWnd::ToggleTopLevelOnly() {
    list_.SetTopLevelOnly(!list_.TopLevelOnly());
    // The check box exists only once the menu has been opened. Before that, ToggleFilterMenu takes
    // the state from the list when it makes the entry.
    if (filterEntry_)
        CheckBox::SetChecked(filterEntry_, list_.TopLevelOnly() ? 1 : 0);
    Rebuild();
}

// Opens the menu under its button, or closes it if it is already showing. The menu is made on
// first use and kept until the destructor frees it.
void ActionsWnd::ToggleFilterMenu(Glyph* button) {
    if (filterMenu_ && (filterMenu_->flags & GF_SHOWN)) {
        // The popup service is asked to close only a menu it holds as current; otherwise the call
        // would close somebody else's menu, so this one is just hidden.
        if (PopupMenu::Current() == filterMenu_) {
            ClosePopupMenu(true);
            ClosePopupMenu(false);
        } else {
            Glyph::Show(filterMenu_, 0);
        }
        return;
    }
    if (!filterMenu_) {
        filterMenu_ = CreatePopupMenu(kFilterMenuKind, 0);
        if (!filterMenu_)
            return;
        filterEntry_ = CreateControl(nullptr, CheckBoxClassId, 150, 0, 0, 0, -1, "Show Top Level Only", nullptr,
                                     nullptr);
        AddPopupMenuItem(filterEntry_, kTopLevelCommand, list_.TopLevelOnly() ? uint32_t(POPUP_ITEM_CHECKED) : 0u,
                         filterMenu_);
    }
    // Another open menu has to be closed before this one becomes current, as the close calls act
    // on the current menu.
    if (Glyph* current = PopupMenu::Current(); current && current != filterMenu_) {
        ClosePopupMenu(true);
        ClosePopupMenu(false);
    }
    PopupMenu::SetCurrent(filterMenu_);
    ShowPopupMenu(button->absX, button->absY + button->height, button);
}

// ---- Use and state --------------------------------------------------------------------------------------------------

void ActionsWnd::UseAction(uint32_t actionId) {
    KnownAction* action = FindKnownAction(TheUIMgr(), actionId);
    if (!action)
        return;
    const ActionBarTimes* times = FindActionTimes(actionId);
    if (times && times->coolingDown) {
        BarChatLine(kActionInCooldown);
        return;
    }
    if (times && times->pending) {
        BarChatLine(kActionNotReady);
        return;
    }
    if (action->typeLetter == 'L') {
        UseBuiltinStance(int32_t(actionId));
        return;
    }
    // Stays a zero UID when no target service is set.
    UID target{};
    if (BarServices().currentTarget)
        BarServices().currentTarget(&target);
    // Marked only when the request went out; a failed send leaves the action usable.
    // SetActionEnabled with ready lifts the mark.
    if (SendDoAction(actionId, TheUIMgr(), uint32_t(action->channel), 1, target, false))
        ActionTimes(actionId).pending = 1;
}

void ActionsWnd::SetActionEnabled(uint32_t actionId, int32_t channel, bool ready) {
    const KnownAction* action = FindKnownAction(TheUIMgr(), actionId);
    // Recorded before the early return, so an action without a row, or one of toggle group A,
    // still blocks a second use while its request is open.
    ActionTimes(actionId).pending = ready ? 0 : 1;
    if (!action || (action->flags & kToggleGroupA))
        return;
    for (const Row& row : rows_) {
        const KnownAction* own = FindKnownAction(TheUIMgr(), row.actionId);
        if (!own)
            continue;
        // -1 leaves the row alone, 1 makes it ready, 0 busy. Besides the action itself, rows
        // sharing a channel bit follow: channel 6 reaches an action on channel 2 but not one on
        // channel 1.
        int32_t value = -1;
        if (row.actionId == actionId)
            value = ready ? 1 : 0;
        else if ((own->channel & channel) != 0)
            value = channel != 0 ? (ready ? 1 : 0) : 1;
        if (value < 0)
            continue;
        const ActionBarTimes* times = FindActionTimes(row.actionId);
        const bool coolingDown = times && times->coolingDown;
        if (!(action->flags & kToggleable) && action->useTime != 0 && action->reuseTime > 0 && !coolingDown) {
            // The button state runs opposite to the value: ready (1) gives state 0 and an enabled
            // icon, busy (0) gives state 1 and a disabled one.
            Button::SetState(row.icon, 1 - value);
            Glyph::Enable(row.icon, value);
        }
    }
}

// Starts the cooldown for the whole group and stores it by action id, so actions without a row get
// it too. Nothing here ends it when the end time passes: coolingDown stays set until EndCooldown.
void ActionsWnd::StartCooldown(double end, uint32_t actionId) {
    const KnownAction* action = FindKnownAction(TheUIMgr(), actionId);
    if (!action)
        return;
    const double now = ActionClockNow();
    const bool inWorld = UiShellCall::GameState() == kInWorld;
    ForGroup(*action, [&](const KnownAction& a) {
        ActionBarTimes& t = ActionTimes(a.actionId);
        t.cooldownStart = now;
        t.cooldownEnd = end;
        t.coolingDown = 1;
        // Outside the world the sweep starts where the whole reuse time would have begun.
        if (a.reuseTime > 0 && !inWorld)
            t.cooldownStart = end - a.reuseTime / 10.0;
        for (const Row& row : rows_) {
            if (row.actionId != a.actionId)
                continue;
            Picture::SetSweep(row.picture, t.cooldownStart, t.cooldownEnd);
            // The icon stays clickable during the cooldown, so that a click reaches UseAction and
            // is answered with the cooldown line.
            Glyph::Enable(row.icon, 1);
        }
    });
}

void ActionsWnd::EndCooldown(uint32_t actionId) {
    const KnownAction* action = FindKnownAction(TheUIMgr(), actionId);
    if (!action)
        return;
    // Reaches the same group as StartCooldown, so one call clears what one call set. An open
    // request is not touched: pending is kept apart from the cooldown.
    ForGroup(*action, [&](const KnownAction& a) {
        ActionBarTimes& t = ActionTimes(a.actionId);
        t.coolingDown = 0;
        t.cooldownStart = t.cooldownEnd = 0;
        for (const Row& row : rows_) {
            if (row.actionId != a.actionId)
                continue;
            Picture::ClearOverlay(row.picture);
            Glyph::Enable(row.icon, 1);
        }
    });
}

// Kind 1 switches the action on and kind 2 off; other kinds change nothing. Only the stored state
// changes here, and Paint reads it for the tint.
void ActionsWnd::SetActionToggled(uint32_t actionId, int32_t kind) {
    const KnownAction* action = FindKnownAction(TheUIMgr(), actionId);
    if (!action)
        return;
    ActionBarTimes& t = ActionTimes(actionId);
    // Done before the toggle test below, so a category 3 action without any toggle flag also has
    // its open request closed.
    if (action->category == 3 && kind == 2)
        t.pending = 0;
    const uint32_t groups = action->flags & (kToggleGroupA | kToggleGroupB);
    if (!(action->flags & (kToggleable | kToggleGroupA | kToggleGroupB)))
        return;
    if (kind == 2) {
        t.toggledOn = 0;
        t.pending = 0;
        return;
    }
    if (kind != 1)
        return;
    t.toggledOn = 1;
    // A plain toggle stays pending after this, until SetActionEnabled reports ready or kind 2
    // arrives. A grouped one is cleared again below.
    t.pending = 1;
    if (action->category != 3)
        UiShellCall::PlaySound("action_on");
    if (!groups)
        return;
    t.pending = 0;
    UIMgr* ui = TheUIMgr();
    V3DLIST* list = ui ? ui->knownActions : nullptr;
    for (V3DLISTNODE* node = list ? list->head : nullptr; node; node = node->next) {
        auto* other = static_cast<KnownAction*>(node->data);
        // Within a group only one toggle stays on. Switching on an action with 0x10000 switches
        // off the others carrying that bit, and leaves those with only 0x20000 as they are.
        if (other && other->actionId != actionId && (other->flags & groups))
            ActionTimes(other->actionId).toggledOn = 0;
    }
}

// ---- Events and drawing ---------------------------------------------------------------------------------------------

int32_t ActionsWnd::IconHandler(Glyph* glyph, GlyphMessage* m) {
    // Handles only a click on the icon itself, and only while its window is current. Everything
    // else goes to the button class's own handler, which the override would otherwise cut off.
    auto* self = static_cast<ActionsWnd*>(glyph->userC);
    if (self && self == g_current && m->code == GM_CLICKED && ArgGlyph(m->args[0]) == glyph) {
        self->UseAction(uint32_t(glyph->userB));
        return 1;
    }
    return GlyphClass::CallHandler(glyph->classId, glyph, m);
}

int32_t ActionsWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    // Only messages to the client are handled here; those of the frame and other glyphs go to the
    // base window.
    if (g != client)
        return GameWindow::OnEvent(g, message, args);
    switch (message) {
        case GM_DRAG_MAY_BEGIN: {
            Glyph* icon = ArgGlyph(args[1]);
            // Refusing here keeps other glyphs in the client from being dragged.
            if (!IconAction(icon, nullptr))
                return 0;
            // The press that began the drag is taken back and the icon disabled while its copy is
            // under way. Both the drop and the aborted drag must enable it again, or it would stay
            // dead.
            Button::SetState(icon, BS_NORMAL);
            Glyph::Enable(icon, 0);
            UiShellCall::PlaySound("grab");
            return 1;
        }
        case GM_DROPPED:
        case GM_DRAG_ABORTED:
            if (Glyph* icon = ArgGlyph(args[1]); IconAction(icon, nullptr))
                Glyph::Enable(icon, 1);
            return 1;
        case GM_MAY_DROP:
            return 0;
        case GM_RESIZED:
            // The arguments are the new client size; the pages keep the margins Create gave them.
            // The rows are laid out after that, and the base window still gets the message.
            for (Glyph* page : pages_)
                if (page)
                    Glyph::Resize(page, int32_t(args[1]) - 2, int32_t(args[2]) - kPageTop);
            Layout();
            break;
        case GM_PAINT:
            // The rebuild comes before the base window paints, so the new rows are in the same
            // picture. Outside the world a dirty list waits.
            if (list_.Dirty() && UiShellCall::GameState() == kInWorld)
                Refresh();
            break;
        // The base window goes first, because the tints and sweeps of Paint must lie on top of
        // what it draws.
        case GM_PAINT_AFTER: {
            const int32_t result = GameWindow::OnEvent(g, message, args);
            Paint();
            return result;
        }
        case GM_CLICKED: {
            Glyph* button = ArgGlyph(args[1]);
            if (!button)
                break;
            if (button->controlId == kFilterButton) {
                ToggleFilterMenu(button);
                return 1;
            }
            if (button->controlId == kExpandButton || button->controlId == kCollapseButton) {
                SetExpandAll(button->controlId == kExpandButton);
                return 1;
            }
            // The parent test keeps a button deeper in the pages whose id falls in the same range
            // from being taken for a tab.
            if (button->parent == client && button->controlId >= kFirstTabButton &&
                button->controlId < kFirstTabButton + 2) {
                SelectTab(button->controlId - kFirstTabButton);
                return 1;
            }
            break;
        }
        default:
            break;
    }
    return GameWindow::OnEvent(g, message, args);
}

void ActionsWnd::Paint() {
    const double now = ActionClockNow();
    for (const Row& row : rows_) {
        // Rows on the other tab and collapsed rows are hidden; shading them would draw on what
        // stands in their place.
        if (row.tab != tab_ || !expandAll_)
            continue;
        const KnownAction* action = FindKnownAction(TheUIMgr(), row.actionId);
        const ActionBarTimes* t = FindActionTimes(row.actionId);
        if (action && t && t->toggledOn) {
            // Group B is tested first, so an action with both group bits is tinted red. Group A
            // alone gives yellow and a plain toggle green.
            if (action->flags & kToggleGroupB)
                Shade(row.picture, 255, 40, 40, 128);
            else if (action->flags & kToggleGroupA)
                Shade(row.picture, 255, 255, 40, 128);
            else
                Shade(row.picture, 40, 255, 40, 128);
        }
        // A running cooldown goes before the pressed look, so a click during it shows no
        // highlight. The toggle tint above is drawn in either case.
        if (t && t->coolingDown)
            Picture::UpdateSweep(row.picture, now);
        else if (Button::GetState(row.icon) == BS_PRESSED)
            Shade(row.picture, 228, 228, 228, 48);
    }
}
