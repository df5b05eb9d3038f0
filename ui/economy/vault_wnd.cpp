// The vault window: its slot grid and count line, the contents the server sends, the item menu, the withdraw request,
// the visit's end and the walk-away check.
#include "ui/economy/vault_wnd.h"

#include <algorithm>
#include <cstdio>

#include "core/log.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/popup_menu.h"
#include "net/connection.h"
#include "ui/economy/economy_links.h"
#include "ui/economy/merchant_links.h"
#include "ui/items/item_record.h"
#include "ui/items/item_slot.h"
#include "ui/items/item_slot_list.h"
#include "ui/local_player.h"
#include "ui/request_senders.h"
#include "ui/ui_shell.h"

namespace {

// Shows vault contents in tabbed pages and turns clicks on them into server requests. Each page
// wraps a panel, whose slot list holds the slots; a click climbs from slot to window, and a menu
// command goes back down from window to page. Asking for a withdrawal leaves the slot as it is,
// and contents change through the window's add, clear, swap and take calls. Calls that carry a
// guild flag pick their page by it, the others act on the page in front. Hiding the visible window
// ends the visit with a message to the server.
VaultWnd* g_currentVault = nullptr;

constexpr int32_t kDefaultY = 80;
// Bit tested in an item's properties; when set, the menu leaves out Destroy.
constexpr uint32_t kCannotDestroy = 0x8;
// Container number sent with a destroy request made from a vault page.
constexpr uint8_t kDestroyContainer = 254;

// A slot of the vault grid: the item menu on the other button, a withdraw on a double click.
class VaultSlot : public InventorySlot {
public:
    VaultSlot(VaultItemPanel* panel, int32_t index, Glyph* parent)
        : InventorySlot(VaultItemPanel::kSlotKind, index, parent, 0, 0, 0, 0), panel(panel) {}
    // An empty slot opens no menu, yet the click is still reported as handled.
    bool OnAltClick(GlyphMessage* m) override {
        if (slot.record.baseId != 0 && panel->window)
            panel->window->ShowItemMenu(&slot.record, panel->guild, slot.index, int32_t(m->args[0]),
                                        int32_t(m->args[1]));
        return true;
    }
    // On the guild page only a rank that may take from the guild vault withdraws this way.
    bool OnDoubleClick(GlyphMessage*) override {
        // A missing permission link counts as no permission, so guild items stay put until the
        // link is installed.
        const EconomyLinkTable& l = EconomyLinks();
        const bool mayTake = !panel->guild || (l.canTakeFromGuildVault && l.canTakeFromGuildVault());
        if (slot.record.baseId != 0 && panel->window && mayTake)
            panel->window->WithdrawItem(slot.index);
        return true;
    }
    // Not owned. The panel owns the list its slots live in, so it must outlive them.
    VaultItemPanel* panel;
};

// The owner is the panel that Create registered with SetSlotMaker; the new slot is handed over to
// the caller.
InventorySlot* MakeVaultSlot(void* owner, int32_t, int32_t index, Glyph* parent) {
    return new VaultSlot(static_cast<VaultItemPanel*>(owner), index, parent);
}

}  // namespace

// ---- Panel ------------------------------------------------------------------------------------------------------

VaultItemPanel::~VaultItemPanel() {
    if (list)
        list->Clear(false);
    delete list;
    list = nullptr;
}

// Works once per panel: a second call finds the list and returns false.
bool VaultItemPanel::Create(Glyph* parent, int32_t width, int32_t height, int32_t capacity) {
    if (list)
        return false;
    list = new ItemSlotList(kSlotKind, true);
    // Set before the grid is made and filled, so that the slots come out as VaultSlot with their
    // click handling.
    list->SetSlotMaker(MakeVaultSlot, this);
    if (!list->CreateGrid(parent, 1, 1, width, height))
        return false;
    list->Fill(std::max(capacity, 0));
    list->Layout(width, height);
    return true;
}

void VaultItemPanel::SetCapacity(int32_t n) {
    if (list)
        list->Resize(std::max(n, 0));
}

// Icons stay more opaque than their backgrounds, so items remain readable on a faded window. Alpha
// 0 gives icons 128, 100 gives 228, and from 128 upward they are fully opaque.
void VaultItemPanel::SetAlpha(int32_t alpha) {
    if (!list)
        return;
    alpha = std::clamp(alpha, 0, 255);
    const int32_t icon = alpha >= 128 ? 255 : alpha + 128;
    for (InventorySlot* s : list->slots) {
        if (!s)
            continue;
        if (s->background)
            Picture::SetAlpha(s->background, alpha);
        if (s->slot.icon)
            Picture::SetAlpha(s->slot.icon, icon);
    }
}

// A slot counts only if its frame is visible and its record has a base id, so items in hidden
// slots are left out.
int32_t VaultItemPanel::CountItems() const {
    int32_t n = 0;
    if (list)
        for (InventorySlot* s : list->slots)
            if (s && s->frame && Glyph::IsVisible(s->frame) && s->slot.record.baseId != 0)
                ++n;
    return n;
}

void VaultItemPanel::SetTooltips(bool on) {
    if (list)
        for (InventorySlot* s : list->slots)
            if (s)
                s->SetTooltipsEnabled(on);
}

void VaultItemPanel::Layout(int32_t width, int32_t height) {
    if (list)
        list->Layout(width, height);
}

InventorySlot* VaultItemPanel::Slot(int32_t slot) const {
    return list ? list->At(slot) : nullptr;
}

int32_t VaultItemPanel::Count() const {
    return list ? list->Count() : 0;
}

// ---- Page -------------------------------------------------------------------------------------------------------

void VaultItemList::Build(Glyph* parent, int32_t width, int32_t height) {
    // Kept so that SetCapacity can lay the page out again at the parent's current size.
    container = parent;
    // The margins of 2 and 22 leave room for the band at the bottom. Layout uses the same numbers,
    // so change both together.
    panel.Create(parent, width - 2, height - 22, capacity);
    BuildBand(parent, width, height);
    RefreshCount();
}

void VaultItemList::BuildBand(Glyph* parent, int32_t width, int32_t height) {
    band = CreateControl(parent, PictureClassId, width, kBandHeight, 0, height - kBandHeight, -1, nullptr, nullptr,
                         nullptr);
    // The band takes the application's status-band colour (opaque white without a colour table).
    if (band) {
        // The colour is unpacked from the lowest byte up: 0xFF204060 is passed as 96, 64, 32, 255.
        const uint32_t colour = UiShellCall::Colour(UiColour::kStatusBand);
        Picture::SetColor(band, int32_t(colour & 0xFF), int32_t(colour >> 8 & 0xFF), int32_t(colour >> 16 & 0xFF),
                          int32_t(colour >> 24 & 0xFF));
    }
    // Starts 16 above the bottom and is 14 tall, which leaves 2 pixels below. LayoutBand repeats
    // these numbers.
    countText = CreateControl(parent, StringClassId, width, 14, 0, height - 16, -1, "", nullptr, nullptr);
}

void VaultItemList::LayoutBand(int32_t width, int32_t height) {
    TabGroupPage::Resize(width, height);
    if (band) {
        Glyph::Move(band, 0, height - kBandHeight);
        Glyph::Resize(band, width, kBandHeight);
    }
    if (countText) {
        Glyph::Move(countText, 0, height - 16);
        Glyph::Resize(countText, width, 14);
    }
}

void VaultItemList::Layout(int32_t width, int32_t height) {
    LayoutBand(width, height);
    panel.Layout(width - 2, height - 22);
}

// Asks for the contents only when the window is visible and a keeper is known, since the request
// names the keeper. The pending flag goes out with the first request and is then dropped, so later
// tab switches send it as false.
void VaultItemList::OnShown() {
    if (!window_ || !GameWindow::IsVisible(window_) || !window_->hasCharacter)
        return;
    SendVaultItemsRequest(window_->keeperUid, panel.guild, requestPending);
    requestPending = false;
}

// Reads like "3 / 40": occupied visible slots, then capacity. It must be called after each change
// to either, as the text does not follow by itself.
void VaultItemList::RefreshCount() {
    if (!countText)
        return;
    char text[32];
    std::snprintf(text, sizeof text, "%d / %d", panel.CountItems(), capacity);
    String::SetText(countText, text);
}

// Never null. Otherwise the text belongs to the widget, so copy it if it has to last.
const char* VaultItemList::CountText() const {
    const char* t = countText ? String::GetText(countText) : nullptr;
    return t ? t : "";
}

// A record without a base id is ignored rather than emptying the slot; ClearSlot does that.
void VaultItemList::SetSlotItem(int32_t slot, const ItemRecord& record) {
    if (slot < 0 || slot >= capacity || record.baseId == 0)
        return;
    if (InventorySlot* s = panel.Slot(slot)) {
        s->SetItem(record);
        RefreshCount();
    }
}

void VaultItemList::ClearSlot(int32_t slot) {
    if (slot < 0 || slot >= capacity)
        return;
    if (InventorySlot* s = panel.Slot(slot)) {
        s->SetItem(ItemRecord());
        RefreshCount();
    }
}

// Puts back an item whose move did not go through: a pending split is cancelled, otherwise the
// hidden icon is shown again. The record itself is not replaced here.
void VaultItemList::RestoreSlot(int32_t slot) {
    InventorySlot* s = panel.Slot(slot);
    if (!s)
        return;
    if (s->slot.splitPending)
        s->slot.CancelSplit();
    else
        s->ShowIcon();
}

// Null means either no such slot or an empty one. The pointer leads into the slot's own record, so
// writes through it change the slot, and it must not be kept once the slots are resized.
ItemRecord* VaultItemList::GetSlotItem(int32_t slot) const {
    InventorySlot* s = panel.Slot(slot);
    return s && s->slot.record.baseId != 0 ? &s->slot.record : nullptr;
}

int32_t VaultItemList::GetSlotItemId(int32_t slot) const {
    const ItemRecord* r = GetSlotItem(slot);
    return r ? r->itemId : 0;
}

// Searches in slot order and stops at the first match. The out parameter may be null when only
// presence matters, and is left untouched if nothing is found.
bool VaultItemList::FindSlot(int32_t itemId, int32_t* slot) const {
    for (int32_t i = 0; i < panel.Count(); ++i) {
        const ItemRecord* r = GetSlotItem(i);
        if (r && r->itemId == itemId) {
            if (slot)
                *slot = i;
            return true;
        }
    }
    return false;
}

void VaultItemList::SwapSlots(int32_t a, int32_t b) {
    if (a == b || a < 0 || b < 0 || a >= capacity || b >= capacity)
        return;
    InventorySlot* sa = panel.Slot(a);
    InventorySlot* sb = panel.Slot(b);
    if (!sa || !sb)
        return;
    // Both records are copied first because the first SetItem overwrites the one the second still
    // needs.
    const ItemRecord first(sa->slot.record);
    const ItemRecord second(sb->slot.record);
    sa->SetItem(second);
    sb->SetItem(first);
    RefreshCount();
}

// Before Build there is no container, so the number is just stored and Build creates that many
// slots. Afterwards the grid is laid out again, and the count line comes last because it prints
// the new capacity.
void VaultItemList::SetCapacity(int32_t n) {
    n = std::max(n, 0);
    capacity = n;
    panel.SetCapacity(n);
    if (container)
        Layout(container->width, container->height);
    RefreshCount();
}

void VaultItemList::OnMenuCommand(int32_t command, int32_t slot) {
    InventorySlot* s = panel.Slot(slot);
    // Looked up again when the command arrives: if the slot was emptied while the menu was open,
    // nothing happens.
    const ItemRecord* r = GetSlotItem(slot);
    if (!s || !r)
        return;
    switch (command) {
        case VaultWnd::kExamine:
            // Examine works as a toggle: an open tooltip is closed, otherwise one is requested.
            if (s->slot.tooltip)
                s->slot.DestroyTooltip();
            else
                s->Examine();
            break;
        case VaultWnd::kWithdraw:
            if (window_)
                window_->WithdrawItem(slot);
            break;
        case VaultWnd::kDestroy:
            SendDestroyItem(r->name, uint32_t(r->itemId), r->count, kDestroyContainer, true, true);
            break;
        default:
            break;
    }
}

// ---- Window -----------------------------------------------------------------------------------------------------

VaultWnd::VaultWnd() {
    g_currentVault = this;
}

VaultWnd::~VaultWnd() {
    // The tab group (a member) goes next with its pages, then the listener part leaves the listener set and the
    // window part frees the glyphs.
    StopWalkAwayPulse(pulse_);
    // The pulse's callback holds a raw pointer to this window, so it has to be stopped before the
    // members go.
    pulse_ = nullptr;
    if (g_currentVault == this)
        g_currentVault = nullptr;
}

VaultWnd* VaultWnd::Current() {
    return g_currentVault;
}

// Missing or unusable placement values are replaced before clamping, and size and position are
// judged separately. A size is replaced if either side is negative or both are 0; a single 0 is
// left to the clamp. One negative coordinate resets both, to 0 and 80.
bool VaultWnd::Create(Glyph* parent, const WindowPlacement* placement) {
    WindowPlacement p{};
    if (placement)
        p = *placement;
    if (!placement || p.width < 0 || p.height < 0 || (p.width == 0 && p.height == 0)) {
        p.width = kWidth;
        p.height = kHeight;
    }
    if (!placement || p.x < 0 || p.y < 0) {
        p.x = 0;
        p.y = kDefaultY;
    }
    p.width = std::clamp(p.width, kMinWidth, kMaxWidth);
    p.height = std::clamp(p.height, kMinHeight, kMaxHeight);
    if (!BuildFrame(this, parent, kFrameId, kFrameFlags, &p, "Vault"))
        return false;
    SetMinClientSize(this, kMinWidth, kMinHeight);
    SetMaxClientSize(this, kMaxWidth, kMaxHeight);
    int32_t w = p.width, h = p.height;
    GetClientSize(this, &w, &h);
    // The pages need a positive size, so the requested one stands in if the client reports none.
    if (w <= 0 || h <= 0)
        w = p.width, h = p.height;
    capacity = guildCapacity = kCapacity;
    if (!tabs.bar && TabGroup::Create(TabGroup::kTabRowHeight, &tabs, client, 0, 2, w)) {
        tabs.pageWidth = w;
        tabs.pageHeight = h - 2 - TabGroup::kTabRowHeight;
        personal = new VaultItemList(this, false);
        // From here the tab group owns the page; personal is a plain pointer into it.
        TabGroup::AddTab(&tabs, personal, true);
        // The window's alpha may have been set before this page existed, so it is applied now.
        personal->SetAlpha(contentAlpha);
        ResizePages(w, h);
    }
    UpdateGuildTab();
    pulse_ = StartWalkAwayPulse(this, [](void* w) {
        auto* self = static_cast<VaultWnd*>(w);
        // CheckDistance does not test visibility itself, so its callers here do.
        if (IsVisible(self))
            self->CheckDistance();
    });
    GameWindow::Show(false, false);
    return true;
}

void VaultWnd::ResizePages(int32_t w, int32_t h) {
    // The group's area (the tab row and the pages below it) fills the client under its 2-pixel margin.
    if (!tabs.bar)
        return;
    tabs.ResizeBar(w, h - 2);
    tabs.pageWidth = w;
    tabs.pageHeight = h - 2 - TabGroup::kTabRowHeight;
    for (int32_t i = 0; i < tabs.PageCount(); ++i)
        if (TabGroupPage* page = tabs.Page(i))
            page->Resize(tabs.pageWidth, tabs.pageHeight);
}

// Falls back to the personal page when the front tab is not the guild's. The result is still null
// before Create has built that page, so callers check it.
VaultItemList* VaultWnd::CurrentPage() const {
    TabGroupPage* page = tabs.Page(tabs.current);
    return guildPage && page == guildPage ? guildPage : personal;
}

// Runs on creation and on each showing, so a guild joined or left in between is noticed. The guild
// page is made at most once and then kept; outside a guild only its tab is hidden.
void VaultWnd::UpdateGuildTab() {
    const EconomyLinkTable& l = EconomyLinks();
    if (l.ensureGuildManager)
        l.ensureGuildManager();
    if (!tabs.bar)
        return;
    if (!guildPage && l.makeGuildVaultPage) {
        VaultItemList* page = l.makeGuildVaultPage(this);
        // A negative index means the group did not take the page, so it is deleted here. Once
        // added, it belongs to the group.
        if (page && TabGroup::AddTab(&tabs, page, false) < 0)
            delete page;
        else if (page)
            guildPage = page;
    }
    if (!guildPage)
        return;
    TabGroupPage::SetTabVisible(&tabs, guildPage, l.inGuild && l.inGuild());
    guildPage->Refresh();
}

// Repeating the same keeper while the window is visible does nothing, which avoids a duplicate
// request. Otherwise the front page is asked for at once, and the personal page is marked to ask
// when it is next shown.
void VaultWnd::SetVaultCharacter(const UID& who) {
    if (hasCharacter && who == keeperUid && IsVisible(this))
        return;
    keeperUid = who;
    hasCharacter = true;
    if (personal)
        personal->RequestOnShow();
    SendVaultItemsRequest(keeperUid, guildPage && CurrentPage() == guildPage, true);
}

void VaultWnd::Show(bool show, bool playSound) {
    // Hiding a hidden window stops here, so SendDone goes out once per visit and not on each hide
    // call.
    if (!show && !IsVisible(this))
        return;
    GameWindow::Show(show, playSound);
    const MerchantLinkTable& l = MerchantLinks();
    if (show) {
        if (l.setCombatMode)
            l.setCombatMode(0);
        UpdateGuildTab();
        return;
    }
    if (l.processQueuedCombatMode)
        l.processQueuedCombatMode();
    SendDone();
}

// The end of a visit uses the same message id as the item list, with its three fields all zero.
void VaultWnd::SendDone() {
    LogPrintf(8, "Vault Done:");
    if (Connection* c = GameConnection()) {
        c->BeginMessage(kMsgVaultItems);
        c->WriteUInt8(0);
        c->WriteInt32(0);
        c->WriteInt32(0);
        c->EndMessageAndSend();
    }
}

// If there is no keeper or the distance cannot be measured, the window stays open. Closing goes
// through Show, so the server also gets the end-of-visit message.
bool VaultWnd::CheckDistance() {
    double d2 = 0;
    if (!hasCharacter || !MerchantLinks().distanceSq || !MerchantLinks().distanceSq(keeperUid, &d2))
        return false;
    if (d2 <= kWalkAwayDistanceSq)
        return false;
    Show(false, true);
    return true;
}

// A second trigger for the distance check beside the pulse. It returns false whether or not the
// window closed.
bool VaultWnd::OnEvent(ListenerEvent*& event) {
    if (event && event->source == EventSource::Application && event->kind == 0 && IsVisible(this))
        CheckDistance();
    return false;
}

int32_t VaultWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    // For this message args[1] and args[2] hold the new width and height. The base class still
    // gets the event afterwards.
    if (message == GM_RESIZED && g == client && args)
        ResizePages(int32_t(args[1]), int32_t(args[2]));
    return GameWindow::OnEvent(g, message, args);
}

void VaultWnd::SetAlpha(int32_t kind, int32_t alpha) {
    // Kind 1 the frame's, any other the content's; the content alpha of kind 2 also reaches each page that exists
    // (none yet while the frame is being built).
    GameWindow::SetAlpha(kind, alpha);
    if (kind != 2)
        return;
    for (VaultItemList* page : {personal, guildPage})
        if (page)
            page->SetAlpha(alpha);
}

// An item for a page that does not exist is dropped.
void VaultWnd::AddItem(const ItemRecord& record, int32_t slot, bool guild) {
    if (VaultItemList* page = PageOf(guild))
        page->SetSlotItem(slot, record);
}

void VaultWnd::ClearItem(int32_t slot, bool guild) {
    if (VaultItemList* page = PageOf(guild))
        page->ClearSlot(slot);
}

void VaultWnd::SetCapacity(int32_t n) {
    capacity = std::max(n, 0);
    if (personal)
        personal->SetCapacity(capacity);
}

// Stored even when there is no guild page yet.
void VaultWnd::SetGuildCapacity(int32_t n) {
    guildCapacity = std::max(n, 0);
    if (guildPage)
        guildPage->SetCapacity(guildCapacity);
}

// Has no guild flag, so the slot number refers to whichever page is in front. The same goes for
// GetSlotItem, UpdateSlot, SwapSlots and TakeItem.
void VaultWnd::RestoreSlot(int32_t slot) {
    if (VaultItemList* page = CurrentPage())
        page->RestoreSlot(slot);
}

ItemRecord* VaultWnd::GetSlotItem(int32_t slot) const {
    VaultItemList* page = CurrentPage();
    return page ? page->GetSlotItem(slot) : nullptr;
}

void VaultWnd::UpdateSlot(int32_t slot, int32_t value) {
    VaultItemList* page = CurrentPage();
    ItemRecord* record = page ? page->GetSlotItem(slot) : nullptr;
    if (!record)
        return;
    // Written straight into the slot's record, so the slot must be refreshed to show it.
    record->value = value;
    if (InventorySlot* s = page->GetSlot(slot))
        s->Refresh();
}

void VaultWnd::SwapSlots(int32_t a, int32_t b) {
    if (VaultItemList* page = CurrentPage())
        page->SwapSlots(a, b);
}

void VaultWnd::TakeItem(int32_t slot) {
    if (VaultItemList* page = CurrentPage())
        page->ClearSlot(slot);
}

void VaultWnd::ShowItemMenu(const ItemRecord* item, bool guild, int32_t slot, int32_t x, int32_t y) {
    if (!item || item->baseId == 0)
        return;
    const bool mayTake = !guild || (EconomyLinks().canTakeFromGuildVault && EconomyLinks().canTakeFromGuildVault());
    // Tooltips are switched off on both pages while the menu is up; OnMenuClosed turns them back
    // on.
    for (VaultItemList* page : {personal, guildPage})
        if (page)
            page->SetTooltips(false);
    Glyph* menu = OpenPopupMenu(kMenuKind, slot);
    if (!menu)
        return;
    // The menu's command comes back as a bare number, so page and slot are remembered here for
    // OnMenuCommand. The slot is kept in one byte, which holds 0 to 255.
    menuGuild = guild ? 1 : 0;
    menuSlot = uint8_t(slot);
    // Without the right to take, Destroy and Withdraw still appear but are disabled; Examine stays
    // available.
    const uint32_t gate = mayTake ? 0u : uint32_t(POPUP_ITEM_DISABLED);
    // Properties 0x18 contain the 0x8 bit, so such an item gets neither Destroy nor the separator
    // below it.
    if (!(item->properties & kCannotDestroy)) {
        AddPopupMenuItem(String::CreateWithText(" Destroy "), kDestroy, gate, menu);
        AddPopupMenuItem(nullptr, 0, 0, menu);
    }
    AddPopupMenuItem(String::CreateWithText(" Withdraw "), kWithdraw, POPUP_ITEM_CHECKED | gate, menu);
    AddPopupMenuItem(String::CreateWithText(" Examine "), kExamine, 0, menu);
    VaultItemList* page = PageOf(guild);
    InventorySlot* s = page ? page->GetSlot(slot) : nullptr;
    ShowPopupMenu(x, y, s ? s->frame : nullptr);
}

bool VaultWnd::OnMenuCommand(int32_t command) {
    VaultItemList* page = PageOf(menuGuild != 0);
    if (!page)
        return false;
    page->OnMenuCommand(command, menuSlot);
    return true;
}

void VaultWnd::OnMenuClosed() {
    for (VaultItemList* page : {personal, guildPage})
        if (page)
            page->SetTooltips(true);
}

// Acts on the page in front. On the guild page, a server data version below kGuildWithdrawVersion
// makes this a silent no-op, whereas a dead player gets a chat line.
void VaultWnd::WithdrawItem(int32_t slot) {
    VaultItemList* page = CurrentPage();
    const bool guild = guildPage && page == guildPage;
    if (!page || (guild && ServerDataVersion() < kGuildWithdrawVersion))
        return;
    const ItemRecord* r = page->GetSlotItem(slot);
    if (!r || r->baseId == 0)
        return;
    if (local_player::IsDead()) {
        PostSystemChatLine(kDeadRefusal);
        return;
    }
    char sound[48];
    // The buffer holds 47 characters, 6 of them the prefix, so a sound name is cut after 41.
    std::snprintf(sound, sizeof sound, "PickUp%s", r->soundName);
    UiShellCall::PlaySound(sound);
    LogPrintf(8, "Submitting WithdrawItem Request");
    if (Connection* c = GameConnection()) {
        c->BeginMessage(kMsgWithdraw);
        c->WriteUInt8(uint8_t(slot));
        // A guild withdrawal also names the item by id, while a personal one is identified by the
        // slot alone. This field sits between the slot and the two 16-bit values, so the order
        // must not change.
        if (guild)
            c->WriteUInt32(uint32_t(r->itemId));
        c->WriteUInt16(65535);
        c->WriteUInt16(0);
        c->EndMessageAndSend();
    }
}
