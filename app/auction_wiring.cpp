// The Auction House window in the program: made on demand by the UI manager, opened by an auction house object,
// closed when the player walks away, toggled by its key.
#include "app/auction_wiring.h"

#include "app/input_actions.h"
#include "core/list.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/scene_instance.h"
#include "game/entities/world_object.h"
#include "ui/chat/chat_command_handlers.h"
#include "ui/chat/chat_services.h"
#include "ui/economy/auction_categories.h"
#include "ui/economy/auction_mgr.h"
#include "ui/economy/auction_windows.h"
#include "ui/prompts.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"

namespace {

GameWindow* MakeAuction(const UiWindowRequest& request) {
    // The lists come from the categories file, read once (the world's start read it already).
    LoadAuctionCategories();
    auto* w = new AuctionHouseWnd;
    if (!w->Create(UiShellCall::Desktop(), request.placement)) {
        delete w;
        return nullptr;
    }
    return w;
}

AuctionHouseWnd* Window() {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<AuctionHouseWnd*>(ui->Window(UiWin::kAuction)) : nullptr;
}

// The position of a world object or character, from the world's registries.
const SceneInstance* FindInstance(const UID& uid) {
    GameWorld* world = TheGameWorld();
    if (!world || uid.IsNull())
        return nullptr;
    if (const WorldObject* o = world->FindObject(uid))
        return o;
    return world->FindCharacter(uid);
}

bool AuctioneerDistanceSq(const UID& auctioneer, double* d2) {
    const SceneInstance* house = FindInstance(auctioneer);
    const Actor* player = PlayerLink().instance ? PlayerLink().instance() : nullptr;
    if (!house || !player)
        return false;
    const double dx = house->Pos.x - player->Pos.x, dy = house->Pos.y - player->Pos.y, dz = house->Pos.z - player->Pos.z;
    *d2 = dx * dx + dy * dy + dz * dz;
    return true;
}

// The cached name only: the auction manager asks the server for the names it lacks, in one message.
const char* CachedPlayerName(const UID& uid) {
    UIMgr* ui = TheUIMgr();
    if (!ui || !ui->playerNames || uid.IsNull())
        return nullptr;
    for (V3DLISTNODE* node = ui->playerNames->head; node; node = node->next) {
        const UID* stored = static_cast<const UID*>(node->data);
        if (stored && *stored == uid)
            return node->name ? node->name : "";
    }
    return nullptr;
}

// The world's start makes the manager (its owner's entry); the categories file is read then too, once.
void (*g_ensureManager)() = nullptr;

void EnsureManagerAndCategories() {
    if (g_ensureManager)
        g_ensureManager();
    LoadAuctionCategories();
}

// The auction key and "auc_window": the Auction House opened when there is none, else shown or hidden.
void ToggleAuctionHouse() {
    AuctionHouseWnd* w = Window();
    if (!w) {
        OpenAuctionHouse(TheUIMgr());
        return;
    }
    // Hiding goes the close button's way: the tab is emptied and the server told.
    if (GameWindow::IsVisible(w))
        w->Close();
    else
        w->Show(true, true);
}

}  // namespace

// After the manager's own hooks (RegisterEconomyHooks).
void RegisterAuctionWiring() {
    if (WorldUiLink().ensureAuctionMgr != EnsureManagerAndCategories) {
        g_ensureManager = WorldUiLink().ensureAuctionMgr;
        WorldUiLink().ensureAuctionMgr = EnsureManagerAndCategories;
    }
    UiWindows().SetFactory(UiWin::kAuction, MakeAuction);
    WorldUiLink().setAuctioneer = [](SceneInstance* auctioneer) {
        if (auctioneer)
            AuctionMgr::Instance()->SetAuctioneer(auctioneer->uid);
    };
    AuctionWindowLinks().auctioneerDistanceSq = AuctioneerDistanceSq;
    AuctionWindowLinks().playerName = CachedPlayerName;
    // "auc_window" is there only where the house lets its window be used away from an auctioneer.
    ChatLinks().auctionWindowAllowed = [] {
        return AuctionMgr::Exists() && (AuctionMgr::Instance()->GetHouseFlags() & kHouseRemoteUse) != 0;
    };
    ChatCommandHandlers().auc_window = [](ChatMgr*, ChatWnd*, const char*, intptr_t) { ToggleAuctionHouse(); };
    SetAuctionTradingTabsHook([](bool enabled) {
        if (AuctionHouseWnd* w = Window())
            w->SetTradingEnabled(enabled);
    });
}

void AddAuctionActionHandlers(ActionHandlers& handlers) {
    handlers.ToggleAuctionHouse = ToggleAuctionHouse;
}
