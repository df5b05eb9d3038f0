// The merchant and vault windows wired into the UI manager, the item messages, the requests, the world, the pack,
// the desktop and the slash commands.
#include "app/merchant_wiring.h"

#include <algorithm>
#include <cstdlib>

#include "app/desktop_local.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/scene_instance.h"
#include "game/entities/world_object.h"
#include "game/player/player.h"
#include "ui/chat/chat_command_handlers.h"
#include "ui/character/merchant_pages.h"
#include "ui/economy/merchant_links.h"
#include "ui/economy/merchant_wnd.h"
#include "ui/economy/vault_wnd.h"
#include "ui/flash_panels.h"
#include "ui/item_windows.h"
#include "ui/items/item_record.h"
#include "ui/items/item_slot.h"
#include "ui/items/pack_links.h"
#include "ui/items/pack_wnd.h"
#include "ui/local_player.h"
#include "ui/request_links.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"

namespace {

// Connects the merchant and vault windows to the rest of the client by filling shared link tables
// with small callbacks. RegisterMerchantWiring installs two factories and the callbacks; item
// messages, pack actions, requests, world events and menu choices then arrive through those
// tables. The callbacks keep no window pointer: they ask the UI manager again through Merchant()
// or Vault(), which give null when there is no manager, no window or a window of another type. A
// call that finds no window does nothing or returns null, zero or false. The tables can therefore
// be filled before either window exists.
MerchantWnd* Merchant() {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<MerchantWnd*>(ui->Window(UiWin::kMerchant)) : nullptr;
}

VaultWnd* Vault() {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<VaultWnd*>(ui->Window(UiWin::kVault)) : nullptr;
}

// A failed Build deletes the window here, because the caller gets only null and could not free it.
// On success the caller receives the pointer and this code keeps no copy.
GameWindow* MakeMerchant(const UiWindowRequest& request) {
    auto* w = new MerchantWnd;
    if (!w->Build(UiShellCall::Desktop(), request.placement)) {
        delete w;
        return nullptr;
    }
    return w;
}

GameWindow* MakeVault(const UiWindowRequest& request) {
    auto* w = new VaultWnd;
    if (!w->Create(UiShellCall::Desktop(), request.placement)) {
        delete w;
        return nullptr;
    }
    return w;
}

// World objects are searched before characters, so one uid can name either kind and an object wins
// if both match. A null uid, or no current world, gives null without a search. The result is the
// world's own instance, so use it at once rather than storing it.
const SceneInstance* FindInstance(const UID& uid) {
    GameWorld* world = TheGameWorld();
    if (!world || uid.IsNull())
        return nullptr;
    if (const WorldObject* o = world->FindObject(uid))
        return o;
    return world->FindCharacter(uid);
}

// Gives the squared distance from the local player, which avoids a square root; compare it with a
// squared range. Offsets of 3, 4 and 0 give 25, which is a distance of 5. When either side is
// missing it returns false and leaves *d2 unwritten, so the result must be checked before the
// value is read.
bool DistanceSq(const UID& who, double* d2) {
    const SceneInstance* other = FindInstance(who);
    const Actor* player = local_player::Get();
    if (!other || !player)
        return false;
    const double dx = other->Pos.x - player->Pos.x, dy = other->Pos.y - player->Pos.y, dz = other->Pos.z - player->Pos.z;
    *d2 = dx * dx + dy * dy + dz * dz;
    return true;
}

Actor* FindCharacter(const UID& who) {
    GameWorld* world = TheGameWorld();
    return world && !who.IsNull() ? world->FindCharacter(who) : nullptr;
}

bool VaultVisible() {
    VaultWnd* w = Vault();
    return w && GameWindow::IsVisible(w);
}

bool MerchantVisible() {
    MerchantWnd* w = Merchant();
    return w && GameWindow::IsVisible(w);
}

// "vaultsize <n>": a vault window of another size takes it.
void VaultSize(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    VaultWnd* w = Vault();
    // Missing or non-numeric text parses as 0, which is within the accepted range.
    const long n = args ? std::strtol(args, nullptr, 10) : 0;
    // The range is tested on the long before the cast to int32_t, so a huge number cannot wrap
    // into a valid size. 0 and 255 pass while -1 and 256 are ignored, and a size equal to the
    // current capacity causes no call.
    if (w && n >= 0 && n <= 255 && int32_t(n) != w->capacity)
        w->SetCapacity(int32_t(n));
}

void FillItemWindows() {
    ItemWindowLinks& items = ItemWindows();
    items.merchantClose = [] {
        if (MerchantWnd* w = Merchant())
            w->Show(false, true);
    };
    items.merchantOpen = [](const UID& merchant, int32_t sellPercent) {
        MerchantWnd* w = Merchant();
        if (!w)
            return;
        // The merchant and the sell percentage are set before Show, so the window is already set
        // up for this merchant when it appears.
        w->SetMerchant(merchant);
        if (w->sellPage)
            w->sellPage->sellPercent = sellPercent;
        w->Show(true, true);
    };
    items.merchantVisible = MerchantVisible;
    items.merchantSetItem = [](int32_t slot, const ItemRecord& record, int32_t, uint16_t, uint16_t, bool buyback) {
        MerchantWnd* w = Merchant();
        if (!w)
            return;
        // The flag is tested again in the second branch on purpose: with a plain else, a buyback
        // row arriving while there is no buyback page would land in the buy list.
        if (buyback && w->buybackPage)
            w->buybackPage->SetRow(slot, record);
        else if (!buyback && w->buyPage)
            w->buyPage->SetRow(slot, record);
    };
    items.merchantClearSlot = [](int32_t slot, bool buyback) {
        MerchantWnd* w = Merchant();
        if (!w)
            return;
        // A bought-back row leaves the list (the rows below move up) and its grey ends.
        if (buyback && w->buybackPage)
            w->buybackPage->RemoveRow(slot);
        else if (!buyback && w->buyPage)
            w->buyPage->ClearRow(slot);
    };

    // Guild vault messages are dropped while no guild page is mounted.
    items.vaultClose = [] {
        if (VaultWnd* w = Vault())
            w->Show(false, true);
    };
    items.vaultOpen = [](const UID&, bool guild) {
        VaultWnd* w = Vault();
        // A window that is already visible is not shown again, so a repeated open message does not
        // run Show a second time.
        if (w && w->PageOf(guild) && !GameWindow::IsVisible(w))
            w->Show(true, true);
    };
    items.vaultSetCapacity = [](int32_t capacity, bool guild) {
        VaultWnd* w = Vault();
        if (!w || !w->PageOf(guild))
            return;
        // The two vaults have separate capacities, so the flag picks the setter; mixing them up
        // would resize the wrong vault.
        if (guild)
            w->SetGuildCapacity(capacity);
        else
            w->SetCapacity(capacity);
    };
    items.vaultSetItem = [](int32_t slot, const ItemRecord& record, bool guild) {
        if (VaultWnd* w = Vault())
            w->AddItem(record, slot, guild);
    };
    items.vaultClearSlot = [](int32_t slot, bool guild) {
        if (VaultWnd* w = Vault())
            w->ClearItem(slot, guild);
    };
    // Null means there is no vault window, or is whatever GetSlotItem returned for the slot, so
    // callers must test it.
    items.vaultItem = [](int32_t slot) -> ItemRecord* {
        VaultWnd* w = Vault();
        return w ? w->GetSlotItem(slot) : nullptr;
    };
    items.vaultCancelPendingMove = [](int32_t slot) {
        if (VaultWnd* w = Vault())
            w->RestoreSlot(slot);
    };
    items.vaultTakeItem = [](int32_t slot) {
        if (VaultWnd* w = Vault())
            w->TakeItem(slot);
    };
    items.vaultMoveItem = [](int32_t from, int32_t to) {
        if (VaultWnd* w = Vault())
            w->SwapSlots(from, to);
    };
    items.vaultUpdateSlot = [](int32_t slot, int32_t value) {
        if (VaultWnd* w = Vault())
            w->UpdateSlot(slot, value);
    };
}

void FillPackLinks() {
    PackLinkTable& pack = PackLinks();
    pack.merchantShown = MerchantVisible;
    // Without a merchant window the mode reads as 0, the same value as currency index 0; use
    // merchantShown to tell the two apart.
    pack.merchantMode = [] {
        MerchantWnd* w = Merchant();
        return w ? w->currencyIndex : 0;
    };
    pack.sellPackSlot = [](int32_t slot, int32_t amount) {
        if (MerchantWnd* w = Merchant())
            w->Sell(slot, amount);
    };
    // Resizing works on a hidden window too, while setSellRow below drops rows unless the window
    // is visible. Rows sent while it is hidden must be sent again once it shows.
    pack.resizeSellList = [](int32_t rows) {
        MerchantWnd* w = Merchant();
        if (w && w->sellPage)
            w->sellPage->sellList.Resize(rows);
    };
    pack.setSellRow = [](int32_t slot, const ItemRecord& record) {
        MerchantWnd* w = Merchant();
        if (w && w->sellPage && GameWindow::IsVisible(w))
            w->sellPage->sellList.SetRowItem(slot, record);
    };
    pack.vaultShown = VaultVisible;
}

void FillMerchantLinks() {
    MerchantLinkTable& l = MerchantLinks();
    // merchantCurrency stays null: no server message gives a character a currency other than chips, so every
    // merchant takes chips (the window's answer for a missing entry).
    l.distanceSq = DistanceSq;
    // Turning away passes a null target, which replaces the look at the player. An unknown
    // character is ignored.
    l.faceCharacter = [](const UID& who, bool face) {
        if (Actor* c = FindCharacter(who))
            c->SetLookTarget(face ? local_player::Get() : nullptr);
    };
    l.characterReaction = [](const UID& who, const char* name) {
        if (Actor* c = FindCharacter(who))
            c->PlaySoundByName(name);
    };
    // The link carries an integer, and every nonzero value counts as on: 0 gives false, 1 and 2
    // both give true.
    l.setCombatMode = [](int32_t mode) {
        if (Player* p = Player::Instance())
            p->SetCombatMode(mode != 0, false);
    };
    l.processQueuedCombatMode = [] {
        if (Player* p = Player::Instance())
            p->ProcessQueuedCombatMode();
    };
    l.packSlot = [](int32_t slot) -> InventorySlot* {
        PackWnd* pack = ThePackWnd();
        return pack ? pack->Slot(slot) : nullptr;
    };
    // Without a pack the count is 0, so a loop over the slots runs no times and never meets the
    // null that packSlot would return.
    l.packSlotCount = [] {
        PackWnd* pack = ThePackWnd();
        return pack ? pack->SlotCount() : 0;
    };
}

}  // namespace

void RegisterMerchantWiring() {
    UiWindows().SetFactory(UiWin::kMerchant, MakeMerchant);
    UiWindows().SetFactory(UiWin::kVault, MakeVault);
    FillItemWindows();
    FillPackLinks();
    FillMerchantLinks();

    UiRequestLinks& requests = UiRequestLink();
    requests.merchantShows = [](const UID& merchant) {
        MerchantWnd* w = Merchant();
        return w && w->Shows(merchant);
    };
    requests.clearMerchant = [] {
        if (MerchantWnd* w = Merchant())
            w->ClearGoods();
    };

    // The UI manager's cash goes to the merchant's money display (a negative amount shows as none).
    FlashPanels().merchantShowCash = [](int32_t amount) {
        // The clamp must come before the unsigned cast: -1 cast directly would show as 4294967295,
        // whereas here it becomes 0.
        if (MerchantWnd* w = Merchant())
            w->SetMoney(uint32_t(std::max(amount, 0)));
    };

    WorldUiLinks& world = WorldUiLink();
    // The window is given the object's uid, not its pointer, so this call does not tie it to the
    // object's lifetime.
    world.openVault = [](WorldObject* vault) {
        VaultWnd* w = Vault();
        if (w && vault)
            w->SetVaultCharacter(vault->uid);
    };
    world.watchedAttribute = [](int number, uint32_t value) {
        if (MerchantWnd* w = Merchant())
            w->OnPlayerAttribute(number, value);
    };

    DesktopWorldLinks& desktop = DesktopWorld();
    // Menu callbacks are stored by menu kind, so each kind needs its own index or one window's
    // entry would overwrite the other's. The sell list gets the row back through the menu's
    // argument.
    desktop.popupChoice[SellList::kMenuKind] = [](intptr_t row, int32_t choice) {
        return SellList::MenuCommand(row, choice);
    };
    desktop.popupClosed[SellList::kMenuKind] = [](intptr_t row) { SellList::MenuClosed(row); };
    // The row argument is unused here; the choice goes to the current vault window. With no window
    // the result is false.
    desktop.popupChoice[VaultWnd::kMenuKind] = [](intptr_t, int32_t choice) {
        VaultWnd* w = Vault();
        return w && w->OnMenuCommand(choice);
    };
    desktop.popupClosed[VaultWnd::kMenuKind] = [](intptr_t) {
        if (VaultWnd* w = Vault())
            w->OnMenuClosed();
    };

    ChatCommandHandlers().vaultsize = VaultSize;
}
