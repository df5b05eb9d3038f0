// The corpse loot window: its rows, the take and "done" requests with the grab animation, Take All's pause, the
// looting stance, the opening answer and the item menu.
#include "ui/items/corpse_loot_wnd.h"

#include <algorithm>
#include <cstdio>

#include "core/frame_timer.h"
#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/game_world.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/popup_menu.h"
#include "net/packet_buffer.h"
#include "ui/items/item_record.h"
#include "ui/items/item_slot.h"
#include "ui/items/item_slot_list.h"
#include "ui/local_player.h"
#include "ui/request_links.h"
#include "ui/request_senders.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

constexpr int32_t kCorpseKind = 7;
// Sent here with a zero UID to report that looting is over; see SendDone.
constexpr int32_t kMsgCorpseItems = 2051;
constexpr int32_t kMsgLootItem = 2056;
constexpr int32_t kNothingColour = 228;
// A player event (source Player) of this kind carries the previous and the new stance as two int32.
constexpr int32_t kPlayerStanceEvent = 5;
// Instance flags of a corpse: shown destroyed, and lootable.
constexpr uint32_t kCorpseDestroyedFlags = 0x200 | 0x800;
constexpr uint32_t kCorpseLootable = 0x40000;
constexpr uint32_t kCannotDestroy = 0x8;
constexpr int32_t kGrabBareHanded = 436, kGrabHolding = 437;

enum : int32_t { kExamine = 1000, kTake = 1008, kDestroy = 1019 };

// Set by the constructor and cleared by the destructor, so Current() is null before the first
// window exists and after the last registered one is gone.
CorpseLootWnd* g_currentCorpseLoot = nullptr;

// Null when no connection service is set or it has no connection. Both senders below then skip the
// message, while the rest of their work still happens.
PacketBuffer* LootConnection() {
    return ItemSlotServicesTable().connection ? ItemSlotServicesTable().connection() : nullptr;
}

// Writes the low half first, then the high half. The order is part of the message layout.
void WriteUid(PacketBuffer* c, const UID& uid) {
    c->WriteInt32(int32_t(uid.low));
    c->WriteInt32(int32_t(uid.high));
}

// One row of the list: the item menu on the other button, a take on a double click.
class CorpseSlot : public InventorySlot {
public:
    // The row keeps a plain pointer to its window. That holds because the window owns the list and
    // deletes it in its own destructor.
    CorpseSlot(CorpseLootWnd* owner, int32_t row) : InventorySlot(kCorpseKind, row, nullptr, 0, 0, 0, 0), owner(owner) {}
    bool OnAltClick(GlyphMessage* m) override {
        owner->ShowItemMenu(slot.index, int32_t(m->args[0]), int32_t(m->args[1]));
        return true;
    }
    bool OnDoubleClick(GlyphMessage*) override {
        owner->TakeItem(slot.index, slot.record.itemId);
        return true;
    }
    CorpseLootWnd* owner;
};

// The list calls this for each row it makes. The void pointer is the one Create handed to
// SetSlotMaker, and it must have been a CorpseLootWnd pointer there: the window has two base
// classes, so a pointer to either base would not cast back correctly.
InventorySlot* MakeCorpseSlot(void* owner, int32_t, int32_t index, Glyph*) {
    return new CorpseSlot(static_cast<CorpseLootWnd*>(owner), index);
}

Glyph* MenuText(const char* text) {
    return String::CreateWithText(text);
}

}  // namespace

// The timer and its window can each go first, so the link between them is a plain pointer that
// either side cuts. A null window means the timer ends without touching anything.
class TakeAllTimer : public FrameTimer {
public:
    explicit TakeAllTimer(CorpseLootWnd* w) : FrameTimer(CorpseLootWnd::kTakeAllPause), window(w) {}
    CorpseLootWnd* window;

protected:
    bool OnTimer() override {
        CorpseLootWnd* w = window;
        // Cut before the callback, so the timer no longer refers to the window once it has
        // reported.
        window = nullptr;
        if (w)
            w->OnTakeAllTimer(this);
        return false;
    }
};

CorpseLootWnd::CorpseLootWnd() {
    g_currentCorpseLoot = this;
}

CorpseLootWnd::~CorpseLootWnd() {
    if (timer_) {
        // Releasing gives up only this window's reference. Clearing the pointer first keeps a
        // timer that is still held elsewhere from calling into a destroyed window.
        timer_->window = nullptr;
        timer_->Release();
        timer_ = nullptr;
    }
    if (slotList)
        slotList->Clear(false);
    delete slotList;
    slotList = nullptr;
    // A window built later has already replaced the pointer, and destroying the older one must not
    // unregister it.
    if (g_currentCorpseLoot == this)
        g_currentCorpseLoot = nullptr;
}

CorpseLootWnd* CorpseLootWnd::Current() {
    return g_currentCorpseLoot;
}

bool CorpseLootWnd::Create(Glyph* parent, const WindowPlacement* placement) {
    WindowPlacement p{};
    if (placement)
        p = *placement;
    // Only the position of a saved placement counts; the size is fixed.
    p.width = kSize;
    p.height = kSize;
    // The 800 x 600 defaults stand if ScreenSize leaves them unchanged. With them the 250-pixel
    // window lands at x = (800 - 250) / 2 = 275 and y = (600 - 250) / 2 = 175.
    if (!placement || p.x < 0 || p.y < 0) {
        int32_t sw = 800, sh = 600;
        UiShellCall::ScreenSize(&sw, &sh);
        p.x = (sw - kSize) / 2;
        p.y = (sh - kSize) / 2;
    }
    if (!BuildFrame(this, parent, kFrameId, kFrameFlags, &p, "Items"))
        return false;
    slotList = new ItemSlotList(kCorpseKind, true);
    // Set before Fill, so that the rows are built as CorpseSlot and answer double clicks and the
    // item menu.
    slotList->SetSlotMaker(MakeCorpseSlot, this);
    // The list is 247 x 222, which ends above the button: that one starts at y = 227 and is
    // centred at x = 95.
    if (slotList->CreateList(client, 0, 0, kSize - 3, kSize - 28, 1, 193))
        slotList->Fill(kRows);
    takeAll_ = CreateControl(client, ButtonClassId, 60, 20, (kSize - 60) / 2, kSize - 23, kTakeAllId, "Take All",
                             nullptr, nullptr);
    // Calls the base class directly, because this class's own Show would send "done" when hiding a
    // visible window.
    GameWindow::Show(false, false);
    return true;
}

InventorySlot* CorpseLootWnd::Row(int32_t slot) const {
    return slotList && slot >= 0 && slot < kRows ? slotList->At(slot) : nullptr;
}

void CorpseLootWnd::SetSlotItem(int32_t slot, const ItemRecord& record) {
    if (InventorySlot* row = Row(slot))
        row->SetItem(record);
}

void CorpseLootWnd::ClearSlot(int32_t slot) {
    if (InventorySlot* row = Row(slot))
        row->SetItem(ItemRecord());
}

void CorpseLootWnd::ClearAll() {
    for (int32_t i = 0; i < kRows; ++i)
        ClearSlot(i);
}

const ItemRecord* CorpseLootWnd::GetSlotRecord(int32_t slot) const {
    InventorySlot* row = Row(slot);
    // An item with baseId 0 counts as an empty row. The pointer leads into the row itself, so its
    // contents change when the row is set or cleared.
    return row && row->slot.record.baseId != 0 ? &row->slot.record : nullptr;
}

int32_t CorpseLootWnd::GetSlotItemId(int32_t slot) const {
    const ItemRecord* r = GetSlotRecord(slot);
    return r ? r->itemId : 0;
}

int32_t CorpseLootWnd::FindSlot(int32_t itemId) const {
    for (int32_t i = 0; i < kRows; ++i) {
        const ItemRecord* r = GetSlotRecord(i);
        if (r && r->itemId == itemId)
            return i;
    }
    return -1;
}

bool CorpseLootWnd::TakeAllEnabled() const {
    return takeAll_ && Glyph::IsEffectivelyEnabled(takeAll_);
}

void CorpseLootWnd::OnTakeAllTimer(TakeAllTimer* timer) {
    if (timer == timer_)
        timer_ = nullptr;  // the list gives up its last reference as the timer ends
    // If the window was hidden meanwhile, the button is left alone; the next Show(true) enables
    // it.
    if (IsVisible(this) && takeAll_)
        Glyph::Enable(takeAll_, 1);
}

// Only asks the server: no row is cleared here. Slot -1 stands for everything and also starts the
// button's pause.
void CorpseLootWnd::TakeItem(int32_t slot, int32_t itemId) {
    if (slot == -1) {
        if (takeAll_)
            Glyph::Enable(takeAll_, 0);
        // An earlier pause can still be running, since reopening the window enables the button at
        // once. The old timer is cut loose so that it cannot end the new pause early.
        if (timer_) {
            timer_->window = nullptr;
            timer_->Release();
        }
        timer_ = new TakeAllTimer(this);
    }
    // The grab: not while prone, nor in a special stance unless sitting, nor over another upper-body animation. The
    // take goes out in any case.
    const int32_t stance = local_player::Stance();
    // For example, stance 130 plays the grab only while sitting, whereas a stance below 128 other
    // than prone needs no such check.
    if (stance != local_player::kStanceProne && (stance < 128 || local_player::IsSitting()) &&
        !local_player::SecondaryRunning()) {
        // Gives the animation name "ue436" with bare hands or "ue437" otherwise; the same number
        // is broadcast.
        const int32_t grab = local_player::BareHanded() ? kGrabBareHanded : kGrabHolding;
        char name[16];
        std::snprintf(name, sizeof name, "%s%03d", "ue", grab);
        local_player::LoadSecondaryAnimation(name);
        if (UiRequestLink().broadcastEmoteAnimation)
            UiRequestLink().broadcastEmoteAnimation(uint16_t(grab), 1);
    }
    UiShellCall::PlaySound("grab");
    LogPrintf(8, "Corpse Loot: Slot=%d, ID=%d", slot, itemId);
    if (PacketBuffer* c = LootConnection()) {
        c->BeginMessage(kMsgLootItem);
        WriteUid(c, corpse);
        // One signed byte is enough for rows 0 to 63 and for -1.
        c->WriteInt8(int8_t(slot));
        c->WriteInt32(itemId);
        c->EndMessage();
    }
}

void CorpseLootWnd::SendDone() {
    LogPrintf(8, "Corpse Done: %d,%X", int32_t(corpse.low), corpse.high);
    if (PacketBuffer* c = LootConnection()) {
        c->BeginMessage(kMsgCorpseItems);
        c->WriteInt32(0);
        c->WriteInt32(0);
        c->EndMessage();
    }
}

void CorpseLootWnd::Show(bool show, bool playSound) {
    // Hiding a hidden window does nothing, so "done" goes out once per closing.
    if (!show && !IsVisible(this))
        return;
    // The base class is told to stay silent because the corpse sounds are played at the end.
    // Hiding comes before the stance change below, so a stance event raised by it finds the window
    // invisible and OnEvent ignores it.
    GameWindow::Show(show, false);
    if (show) {
        if (takeAll_)
            Glyph::Enable(takeAll_, 1);
        if (takeAllPending) {
            // Cleared before the take, so one request to take everything on opening is used once.
            takeAllPending = 0;
            TakeItem(-1, 0);
        }
    } else {
        // Skipped when the stance event caused the closing, or when the player is no longer
        // looting; the new stance must not be overwritten.
        if (endStanceOnClose && local_player::Stance() == local_player::kStanceLooting) {
            local_player::SetStance(local_player::kStanceUpright, true);
            if (GameWorld* world = TheGameWorld())
                world->lootTarget = nullptr;
        }
        SendDone();
        // Rows are emptied on closing and not on opening, because the next corpse's rows arrive
        // before the window is shown.
        ClearAll();
    }
    if (playSound)
        UiShellCall::PlaySound(show ? "corpse_open" : "corpse_close");
}

bool CorpseLootWnd::OnEvent(ListenerEvent*& event) {
    if (!event || event->source != EventSource::Player || event->kind != kPlayerStanceEvent || !event->object)
        return false;
    const auto* stances = static_cast<const int32_t*>(event->object);
    // The first value is the stance being left.
    if (stances[0] == local_player::kStanceLooting && IsVisible(this)) {
        // The stance already changed: hiding must not change it again.
        endStanceOnClose = 0;
        Show(false, false);
        endStanceOnClose = 1;
    }
    return false;
}

int32_t CorpseLootWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    // The last test keeps a null sender from matching a button that was never created.
    if (message == GM_CLICKED && args && ArgGlyph(args[1]) == takeAll_ && takeAll_) {
        // A disabled button takes no click (Take All rests for four seconds).
        if (TakeAllEnabled())
            TakeItem(-1, 0);
        return 1;
    }
    return GameWindow::OnEvent(g, message, args);
}

void CorpseLootWnd::OnItemsArrived(const UID& id, bool anyFound) {
    // Bound before Show, which may send a pending Take All at once and needs the new UID for it.
    corpse = id;
    if (!IsVisible(this)) {
        Actor* body = nullptr;
        if (GameWorld* world = TheGameWorld())
            body = world->FindCharacter(id);
        // A body that is not found in the world gets the plain title.
        SetTitle(body && (body->flags & kCorpseDestroyedFlags) ? "Destroyed" : "Items", true);
        if (!anyFound) {
            // Dropped before Show, which would otherwise request everything from an empty corpse.
            takeAllPending = 0;
            if (UIMgr* ui = TheUIMgr())
                ui->ShowMessage(0, 0, "You search the corpse and find nothing of value.", kNothingColour);
        }
        Show(true, true);
        local_player::SetStance(local_player::kStanceLooting, false);
    }
    // Also reached when the window was already open. Closing through Show leaves the looting
    // stance, sends "done" and clears the rows, and the body stops being marked lootable.
    if (!anyFound) {
        if (GameWorld* world = TheGameWorld()) {
            if (Actor* body = world->FindCharacter(id))
                body->flags &= ~kCorpseLootable;
        }
        Show(false, true);
    }
}

void CorpseLootWnd::ShowItemMenu(int32_t row, int32_t x, int32_t y) {
    const ItemRecord* r = GetSlotRecord(row);
    if (!r)
        return;
    // Tooltips stay off on all rows while the menu is open; OnMenuCommand turns them on again.
    for (int32_t i = 0; i < kRows; ++i) {
        if (InventorySlot* s = Row(i))
            s->SetTooltipsEnabled(false);
    }
    Glyph* menu = OpenPopupMenu(kMenuKind, row);
    if (!menu)
        return;
    // An item that cannot be destroyed gets neither the entry nor the separator after it.
    if (!(r->properties & kCannotDestroy)) {
        AddPopupMenuItem(MenuText(" Destroy "), kDestroy, 0, menu);
        AddPopupMenuItem(nullptr, 0, 0, menu);
    }
    AddPopupMenuItem(MenuText(" Take "), kTake, POPUP_ITEM_CHECKED, menu);
    AddPopupMenuItem(MenuText(" Examine "), kExamine, 0, menu);
    ShowPopupMenu(x, y, Row(row) ? Row(row)->row : nullptr);
}

bool CorpseLootWnd::OnMenuCommand(int32_t row, int32_t command) {
    // The row is looked up again, as its item may have changed since the menu opened. Take and
    // Destroy use the id found now.
    const ItemRecord* r = GetSlotRecord(row);
    if (!r)
        return false;
    EnableTooltips();
    switch (command) {
        case kExamine:
            Row(row)->Examine();
            return true;
        case kTake:
            TakeItem(row, r->itemId);
            return true;
        case kDestroy:
            SendDestroyItem(r->name, uint32_t(r->itemId), 0, uint8_t(row), false, true);
            return true;
        default:
            return false;
    }
}

void CorpseLootWnd::EnableTooltips() {
    for (int32_t i = 0; i < kRows; ++i) {
        if (InventorySlot* s = Row(i))
            s->SetTooltipsEnabled(true);
    }
}
