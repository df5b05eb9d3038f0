// The crafting queue window: rows from the queue model, the buttons that follow the selected craft, the requests and
// the abort question.
#include "ui/economy/active_recipes_wnd.h"

#include <algorithm>
#include <cstdio>

#include "core/game_clock.h"
#include "core/log.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/confirm_dialog.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_placement.h"
#include "gui/windows/window_services.h"
#include "net/connection.h"
#include "render/v3d_2d.h"
#include "ui/economy/economy_links.h"
#include "ui/economy/recipes_wnd.h"
#include "ui/request_senders.h"
#include "ui/ui_shell.h"

namespace {

// Shows the server's crafts as list rows and turns button clicks and double-clicks into requests
// about the selected one. Server news goes through AddCraft, UpdateCraft and RemoveCraft into the
// queue model, after which Rebuild recreates the rows; Tick rewrites only the status texts, and
// PaintBars draws progress once the client has painted. Each row carries a bare pointer to its
// craft, so the rows must be rebuilt whenever the model gains or loses one. The window and the
// recipes window point at each other until the destructor or DetachRecipes undoes the link.
constexpr int32_t kFrameId = 0;
constexpr uint32_t kFrameFlags = 96;
constexpr int32_t kTop = 190;
constexpr int32_t kRowHeight = 24;
constexpr int32_t kQueueColour = 143;
// The progress bars: the bar under the whole cell and the share crafted over it, the cell's height less 10.
constexpr int32_t kBarColour = kCraftPendingColour, kProgressColour = kCraftRunningColour;
constexpr int32_t kBarAlpha = 60, kProgressAlpha = 80, kBarInset = 5;

double Now() {
    return GameClock::Instance()->GetUpdateTime();
}

// Reads back the craft pointer that Rebuild stores in the row's user value B; null for a null row.
ActiveCraft* RowCraft(Glyph* row) {
    return row ? reinterpret_cast<ActiveCraft*>(Glyph::GetUserB(row)) : nullptr;
}

void SetPaletteColour(Glyph* s, int32_t index) {
    int32_t r = 255, g = 255, b = 255, a = 255;
    WindowService::PaletteColor(index, &r, &g, &b, &a);
    String::SetColor(s, r, g, b, a);
}

}  // namespace

// Links both windows and hooks the model's events. The reservations handler reads recipes_ when it
// is called, not when it is set, so it does nothing once DetachRecipes has cleared the pointer.
ActiveRecipesWnd::ActiveRecipesWnd(RecipesWnd* recipes) : queue(recipes ? &recipes->book : nullptr, recipes),
                                                          recipes_(recipes) {
    if (recipes_)
        recipes_->queue = this;
    queue.events.owner = this;
    queue.events.finished = [](void*) { UiShellCall::PlaySound("crafting_complete"); };
    queue.events.reservationsChanged = [](void* owner) {
        auto* self = static_cast<ActiveRecipesWnd*>(owner);
        if (self->recipes_)
            self->recipes_->RefreshAllCraftability(true);
    };
}

ActiveRecipesWnd::~ActiveRecipesWnd() {
    // The handlers go first, so that nothing the queue does while it is torn down calls back into
    // a half-destroyed window.
    queue.events = {};
    // The link is cleared only if it still points here; another queue window may have replaced it.
    if (recipes_ && recipes_->queue == this)
        recipes_->queue = nullptr;
}

bool ActiveRecipesWnd::Create(Glyph* parent, const WindowPlacement* placement) {
    WindowPlacement p = placement ? *placement : WindowPlacement{};
    // A missing size or position falls back separately: either dimension below 1 replaces both,
    // and either negative coordinate replaces both. A window 300 wide on an 800 wide screen lands
    // at x = (800 - 300) / 2 = 250.
    if (p.width < 1 || p.height < 1) {
        p.width = kWidth;
        p.height = kHeight;
    }
    if (p.x < 0 || p.y < 0) {
        int32_t sw = 800, sh = 600;
        UiShellCall::ScreenSize(&sw, &sh);
        p.x = (sw - p.width) / 2;
        p.y = kTop;
    }
    if (!BuildFrame(this, parent, kFrameId, kFrameFlags | GWF_RESIZABLE, &p, "Active Recipes"))
        return false;
    // The window is built hidden; AddCraft shows it when a craft arrives.
    GameWindow::Show(false, false);
    SetMinClientSize(this, 200, 150);
    SetMaxClientSize(this, 400, 600);
    int32_t w = 0, h = 0;
    GetClientSize(this, &w, &h);
    // These offsets are repeated in the GM_RESIZED case of OnEvent and must be changed in both
    // places. A client of 300 by 200 gives a 296 by 155 list, a middle column of 145, and buttons
    // at x 66 and 160.
    list_ = CreateControl(client, ListBoxClassId, w - 4, h - 45, 2, 20, kListId, nullptr, nullptr, nullptr);
    if (list_) {
        ApplyListSkin(list_);
        ListBox::SetColumnCount(list_, 3);
        ListBox::SetColumnWidth(list_, 0, 40);
        ListBox::SetColumnWidth(list_, 1, std::max(w - 155, 60));
        ListBox::SetColumnWidth(list_, 2, 80);
    }
    act_ = CreateControl(client, ButtonClassId, 74, 18, w / 2 - 84, h - 21, kActId, "Complete", nullptr, nullptr);
    abort_ = CreateControl(client, ButtonClassId, 74, 18, w / 2 + 10, h - 21, kAbortId, "Abort", nullptr, nullptr);
    // The list is still empty, so there is nothing to act on until UpdateButtons finds a selected
    // craft.
    for (Glyph* b : {act_, abort_})
        if (b)
            Glyph::Enable(b, 0);
    return true;
}

// ---- Rows ----------------------------------------------------------------------------------------------------------

void ActiveRecipesWnd::Rebuild() {
    if (!list_)
        return;
    // Taken before the rows are deleted, since the selection lives in them. The pointer is only
    // compared below, never followed, because after RemoveCraft the queue may no longer hold that
    // craft.
    ActiveCraft* selected = SelectedCraft();
    ListBox::BeginUpdate(list_);
    ListBox::DeleteAllRows(list_);
    int32_t selectIndex = -1;
    for (ActiveCraft* craft : queue.Rows()) {
        const RecipeRecord* recipe = recipes_ ? recipes_->FindRecipe(craft->recipeId) : nullptr;
        Glyph* count = String::CreateWithText(craft->countText.c_str());
        Glyph* name = String::CreateWithText(recipe ? recipe->product.name : "");
        Glyph* status = String::CreateWithText(craft->status.c_str());
        if (!count || !name || !status) {
            // The cells do not belong to a row yet, so those that were created are freed here and
            // the craft goes without a row.
            for (Glyph* g : {count, name, status})
                if (g)
                    Glyph::Free(g);
            continue;
        }
        SetPaletteColour(count, kQueueColour);
        SetPaletteColour(name, kCraftPendingColour);
        SetPaletteColour(status, craft->statusColour);
        Glyph* row = ListBox::AddRow(list_, {count, name, status});
        if (!row)
            continue;
        Glyph::Resize(row, row->width, kRowHeight);
        Glyph::SetUserA(row, 1);
        Glyph::SetUserB(row, reinterpret_cast<intptr_t>(craft));
        // The index is that of the row just added, not the craft's place in the queue, since
        // skipped crafts leave no row.
        if (craft == selected)
            selectIndex = ListBox::GetRowCount(list_) - 1;
    }
    ListBox::EndUpdate(list_);
    // When the selected craft is gone, or none was selected, the first row takes over, so a list
    // with rows keeps a selection.
    if (selectIndex < 0 && ListBox::GetRowCount(list_) > 0)
        selectIndex = 0;
    if (selectIndex >= 0)
        ListBox::SetRowSelectedQuiet(list_, selectIndex, 1);
    // Called directly so that the buttons also match when the list has become empty.
    UpdateButtons();
}

std::string ActiveRecipesWnd::RowText(int32_t index) const {
    Glyph* row = list_ ? ListBox::GetRow(list_, index) : nullptr;
    if (!row)
        return "";
    std::string out;
    // Joins the three cells with bars, as in "count|name|status"; a cell without text leaves its
    // place empty, so there are always two separators.
    for (int c = 0; c < 3; ++c) {
        Glyph* cell = ListBoxRow::GetCell(row, list_, c);
        const char* text = cell ? String::GetText(cell) : nullptr;
        if (c)
            out += "|";
        out += text ? text : "";
    }
    return out;
}

int32_t ActiveRecipesWnd::RowCount() const {
    return list_ ? ListBox::GetRowCount(list_) : 0;
}

ActiveCraft* ActiveRecipesWnd::SelectedCraft() const {
    if (!list_)
        return nullptr;
    const int32_t index = ListBox::GetSelectedIndex(list_);
    return index >= 0 ? RowCraft(ListBox::GetRow(list_, index)) : nullptr;
}

bool ActiveRecipesWnd::SelectRow(int32_t index) {
    if (!list_ || index < 0 || index >= ListBox::GetRowCount(list_))
        return false;
    ListBox::ClearSelection(list_);
    ListBox::SetRowSelectedQuiet(list_, index, 1);
    UpdateButtons();
    return true;
}

void ActiveRecipesWnd::UpdateButtons() {
    // Follows the selection and the craft's flags, so it must run after either changes.
    const ActiveCraft* c = SelectedCraft();
    if (!act_ || !abort_)
        return;
    if (!c) {
        Glyph::Enable(act_, 0);
        Glyph::Enable(abort_, 0);
        return;
    }
    // Finished is tested before paused, so a craft with both states offers "Complete" and not
    // "Resume".
    const char* text = c->Finished() ? "Complete" : (c->flags & kCraftPaused) ? "Resume" : "Pause";
    // A craft that is neither finished nor running shows a disabled "Pause", while it can still be
    // aborted by the line below.
    SetControlEnabled(0, act_, c->Finished() || (c->flags & kCraftRunning), 0, true, text);
    Glyph::Enable(abort_, !c->Finished() && !(c->flags & kCraftCompleted) ? 1 : 0);
}

void ActiveRecipesWnd::SetRecipesToggle(bool on) {
    // Keeps the recipes window's toggle in step with this window's visibility; callers pass the
    // state they have just set or are about to set.
    Glyph* toggle = recipes_ && recipes_->client ? Glyph::FindChildById(recipes_->client, RecipesWnd::kActiveId)
                                                 : nullptr;
    if (toggle)
        Toggle::SetOn(toggle, on ? 1 : 0);
}

// ---- The server's crafts -------------------------------------------------------------------------------------------

void ActiveRecipesWnd::AddCraft(std::unique_ptr<ActiveCraft> craft) {
    queue.AddCraft(std::move(craft), Now());
    Rebuild();
    // A new craft opens a hidden window, even one the player closed earlier.
    if (!IsVisible(this) && queue.Crafts().size() > 0) {
        Show(true, true);
        SetRecipesToggle(true);
    }
}

void ActiveRecipesWnd::UpdateCraft(const UID& id, int32_t flags, int32_t duration, int32_t progress) {
    if (queue.UpdateCraft(id, flags, duration, progress, Now()))
        Rebuild();
}

void ActiveRecipesWnd::RemoveCraft(const UID& id) {
    // An id the queue does not know changes nothing, so rows and visibility stay as they are.
    if (!queue.RemoveCraft(id))
        return;
    Rebuild();
    // The window hides itself with the last row gone, the counterpart of AddCraft opening it.
    if (queue.Rows().empty() && IsVisible(this)) {
        Show(false, true);
        SetRecipesToggle(false);
    }
}

void ActiveRecipesWnd::Clear() {
    queue.Clear();
    Rebuild();
}

void ActiveRecipesWnd::DetachRecipes() {
    // Cleared before the queue detaches, so a reservation event raised meanwhile finds no recipes
    // window to refresh. Later rebuilds leave the name cells empty.
    recipes_ = nullptr;
    queue.Detach();
}

void ActiveRecipesWnd::FillMissingNames() {
    // Rebuild looks every recipe up again, which fills in names for crafts that were listed before
    // their recipe was known.
    Rebuild();
}

void ActiveRecipesWnd::Tick() {
    // While the window is hidden the queue is not advanced from here.
    if (!IsVisible(this) || !list_)
        return;
    if (!queue.Tick(Now()))
        return;
    // Only the status cells change: rewritten in place.
    for (int32_t i = 0; i < ListBox::GetRowCount(list_); ++i) {
        Glyph* row = ListBox::GetRow(list_, i);
        ActiveCraft* craft = RowCraft(row);
        Glyph* cell = row ? ListBoxRow::GetCell(row, list_, 2) : nullptr;
        if (craft && cell)
            String::SetText(cell, craft->status.c_str());
    }
}

int32_t ActiveRecipesWnd::ProgressBarWidth(const ActiveCraft& craft, int32_t cellWidth) {
    // Returns -1 for no bar at all, which PaintBars skips, as opposed to 0, which still draws the
    // background bar.
    if (!(craft.flags & kCraftRunning) || (craft.flags & (kCraftPaused | kCraftFinished | kCraftCompleted)))
        return -1;
    if (craft.duration <= 0 || cellWidth <= 0)
        return 0;
    // Widened to 64 bits so the product cannot overflow. With a cell of 200, progress 30 of 120
    // gives 200 * 30 / 120 = 50; progress 150 gives 250, which is capped at 200, and negative
    // progress counts as 0.
    const int64_t share = int64_t(cellWidth) * std::max(craft.progress, 0) / craft.duration;
    return int32_t(std::min<int64_t>(cellWidth, share));
}

void ActiveRecipesWnd::PaintBars() {
    if (!list_)
        return;
    const int32_t top = list_->absY, bottom = list_->absY + list_->height;
    for (int32_t i = 0; i < ListBox::GetRowCount(list_); ++i) {
        Glyph* row = ListBox::GetRow(list_, i);
        const ActiveCraft* craft = RowCraft(row);
        Glyph* cell = row && Glyph::IsVisible(row) ? ListBoxRow::GetCell(row, list_, 1) : nullptr;
        const int32_t width = craft && cell ? ProgressBarWidth(*craft, cell->width) : -1;
        if (width < 0)
            continue;
        // Clipped to the list: rows scrolled partly out keep only what stands inside it.
        const int32_t y0 = std::max(cell->absY + kBarInset, top);
        // With the list's top at 100, a 24 high cell at 90 would have its bar from 95 to 109;
        // clipping leaves 100 to 109. A bar wholly outside ends up with y1 at or below y0 and is
        // skipped.
        const int32_t y1 = std::min(cell->absY + cell->height - kBarInset, bottom);
        if (y1 <= y0)
            continue;
        int32_t r = 0, g = 0, b = 0, a = 255;
        WindowService::PaletteColor(kBarColour, &r, &g, &b, &a);
        // Only the palette's colour is used; the fixed alpha replaces the palette's so the text
        // beneath stays readable.
        V3D_DrawRect(cell->absX, y0, cell->width, y1 - y0, r, g, b, kBarAlpha);
        if (width > 0) {
            WindowService::PaletteColor(kProgressColour, &r, &g, &b, &a);
            V3D_DrawRect(cell->absX, y0, width, y1 - y0, r, g, b, kProgressAlpha);
        }
    }
}

// ---- Acting on a craft ---------------------------------------------------------------------------------------------

void ActiveRecipesWnd::Send(int32_t message, const ActiveCraft& craft, int pause) {
    static const char* const kWords[] = {"Cancel", "Complete", "Pause"};
    const char* word = message == kMsgCancel ? kWords[0] : message == kMsgComplete ? kWords[1]
                                                                                   : (pause ? "Pause" : "Resume");
    LogPrintf(5, "%s Recipe: %d", word, int32_t(craft.id.low));
    Connection* c = GameConnection();
    if (!c)
        return;
    // Without a version source the version counts as 0.
    const int version = EconomyLinks().dataVersion ? EconomyLinks().dataVersion() : 0;
    c->BeginMessage(message);
    c->WriteUInt32(craft.id.low);
    // The field order is fixed: low half of the id, high half only from kUidHighVersion on, then
    // the pause byte for kMsgPause alone.
    if (version >= kUidHighVersion)
        c->WriteUInt32(craft.id.high);
    if (message == kMsgPause)
        c->WriteUInt8(uint8_t(pause));
    c->EndMessageAndSend();
}

void ActiveRecipesWnd::Act(bool completeOrPause, bool confirmed) {
    ActiveCraft* selected = SelectedCraft();
    if (!selected)
        return;
    bool needsConfirm = false;
    // The queue decides which craft the request is for, which need not be the selected one, and
    // whether the player must be asked first; null means there is nothing to send.
    ActiveCraft* craft = queue.ActionTarget(selected, completeOrPause, confirmed, &needsConfirm);
    if (needsConfirm) {
        // One question at a time: a further abort click while the dialog is open is ignored.
        if (confirm_)
            return;
        ConfirmBinding binding;
        binding.object = this;
        binding.call = [](void* object, Glyph*, uint32_t result, intptr_t) {
            auto* self = static_cast<ActiveRecipesWnd*>(object);
            // Cleared on either answer, or no later abort could ask again. Yes runs Act once more
            // with confirmed set, which takes it past the question.
            self->confirm_ = nullptr;
            if (result == MB_YES)
                self->Act(false, true);
        };
        confirm_ = ConfirmDialog(MB_YES | MB_NO, nullptr, "Abort Craft",
                                 "Are you sure you wish to abort this craft? You will lose any items that were used "
                                 "in crafting it",
                                 &binding, 0);
        return;
    }
    if (!craft)
        return;
    // Both stay disabled until UpdateButtons runs again, after a rebuild or a selection change, so
    // another button click does not repeat the request in between.
    for (Glyph* b : {act_, abort_})
        if (b)
            Glyph::Enable(b, 0);
    if (completeOrPause && !craft->Finished()) {
        // The last argument is the wanted state: 1 pauses a running craft, 0 resumes a paused one.
        Send(kMsgPause, *craft, (craft->flags & kCraftPaused) ? 0 : 1);
    } else if (completeOrPause) {
        UiShellCall::PlaySound("item_drop");
        Send(kMsgComplete, *craft, 0);
    } else {
        Send(kMsgCancel, *craft, 0);
    }
}

void ActiveRecipesWnd::Close() {
    SetRecipesToggle(false);
    Show(false, true);
}

int32_t ActiveRecipesWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    switch (message) {
        case GM_RESIZED:
            if (g == client && list_) {
                int32_t w = 0, h = 0;
                GetClientSize(this, &w, &h);
                Glyph::Resize(list_, w - 4, h - 45);
                // The floor of 60 applies below a client width of 215; at the minimum width of 200
                // the sum would give only 45.
                ListBox::SetColumnWidth(list_, 1, std::max(w - 155, 60));
                if (act_)
                    Glyph::Move(act_, w / 2 - 84, h - 21);
                if (abort_)
                    Glyph::Move(abort_, w / 2 + 10, h - 21);
            }
            break;
        case GM_PAINT_AFTER:
            // Drawn after the client's own painting, so the bars lie over the rows and need their
            // transparency.
            if (g == client && IsVisible(this))
                PaintBars();
            break;
        case GM_DOUBLE_CLICK:
            // A double-click does what the left button does; without a selected craft it passes on
            // to the base window.
            if (SelectedCraft()) {
                Act(true, false);
                return 1;
            }
            break;
        case GM_CLICKED: {
            Glyph* button = args ? ArgGlyph(args[1]) : nullptr;
            if (button && button == act_) {
                Act(true, false);
                return 1;
            }
            if (button && button == abort_) {
                Act(false, false);
                return 1;
            }
            break;
        }
        case GM_LIST_SELECTION:
            // Other lists' selection messages are ignored; this one also goes on to the base
            // window.
            if (args && ArgGlyph(args[1]) == list_)
                UpdateButtons();
            break;
        default:
            break;
    }
    return GameWindow::OnEvent(g, message, args);
}
