// The recipes window, the crafting queue, the trade window and the abilities trainer wired into the UI manager, the
// pack, the requests, the chat and the desktop.
#include "app/crafting_wiring.h"

#include "app/desktop_local.h"
#include "app/input_actions.h"
#include "core/frame_timer.h"
#include "net/net_manager.h"
#include "ui/character/attribute_links.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_window.h"
#include "ui/definitions.h"
#include "ui/economy/active_recipes_wnd.h"
#include "ui/economy/economy_links.h"
#include "ui/economy/recipes_wnd.h"
#include "ui/economy/trade_wnd.h"
#include "ui/economy/trainer_wnd.h"
#include "ui/flash_panels.h"
#include "ui/prompts.h"
#include "ui/chat/chat_command_handlers.h"
#include "game/entities/entity_links.h"
#include "game/entities/actor.h"
#include "ui/hud_upkeep.h"
#include "ui/item_windows.h"
#include "ui/items/pack_links.h"
#include "ui/layout_writers.h"
#include "ui/request_links.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"

namespace {

// Exclusive upper bound for the attribute ids that skillIndex accepts.
constexpr int32_t kAttributeCount = 256;

RecipesWnd* Recipes() {
    return TheRecipesWnd();
}

// The queue window is reached through the recipes window, so without a recipes window this answers
// null.
ActiveRecipesWnd* Queue() {
    RecipesWnd* w = TheRecipesWnd();
    return w ? w->queue : nullptr;
}

// A recipes window that cannot be created is deleted and null is returned, but the categories
// loaded before it stay loaded.
GameWindow* MakeRecipes(const UiWindowRequest& request) {
    // The tab order and the list rules are read again at each entry into the world.
    RecipesWnd::LoadCategories();
    auto* w = new RecipesWnd;
    if (!w->Create(UiShellCall::Desktop(), request.placement)) {
        delete w;
        return nullptr;
    }
    return w;
}

// Once a second: the running crafts' time left, while the queue window shows.
class QueueTicker final : public FrameTimer {
public:
    QueueTicker() : FrameTimer(1.0f) {}

protected:
    bool OnTimer() override {
        // Both windows are looked up at each tick. The ticker holds no window pointer, so it can
        // outlive the queue window it was made with.
        if (RecipesWnd* w = TheRecipesWnd(); w && w->queue)
            w->queue->Tick();
        return true;
    }
};

GameWindow* MakeQueue(const UiWindowRequest& request) {
    // The recipes window is read once, here, so it has to be created before the queue window; one
    // made later is not passed on.
    auto* w = new ActiveRecipesWnd(TheRecipesWnd());
    if (!w->Create(UiShellCall::Desktop(), request.placement)) {
        // This return comes before the ticker is replaced, so a failed creation leaves the earlier
        // ticker as it was.
        delete w;
        return nullptr;
    }
    // A fresh ticker with each queue window; the one before is let go (the timer list may already have dropped it).
    static QueueTicker* ticker = nullptr;
    // This static is the only handle kept here to the earlier ticker, so it must be released
    // before the pointer is overwritten.
    if (ticker)
        ticker->Release();
    ticker = new QueueTicker;
    return w;
}

// Answers 0 when there is no net manager.
int32_t DataVersion() {
    NetManager* net = GetNetManager();
    return net ? net->GetServerDataVersion() : 0;
}

// Prefers the current chat window and falls back to the main one. False tells the caller that
// there was no window or that the window did not take the link.
bool InsertRecipeLink(const ChatRecipeLink& recipe) {
    UIMgr* ui = TheUIMgr();
    auto* chat = ui ? dynamic_cast<ChatMgr*>(ui->ChatManager()) : nullptr;
    ChatWnd* window = chat ? (chat->currentWindow ? chat->currentWindow : chat->MainWindowIfAny()) : nullptr;
    return window && window->InsertRecipeLink(recipe);
}

void FillRequests() {
    UiRequestLinks& r = UiRequestLink();
    // Fills the output only when the recipe is found, so the caller must test the result first.
    r.findRecipe = [](int32_t id, RecipeRequirement* out) {
        RecipesWnd* w = Recipes();
        const RecipeRecord* recipe = w ? w->FindRecipe(id) : nullptr;
        if (!recipe)
            return false;
        out->name = recipe->product.name;
        out->knowledgeId = recipe->knowledgeId;
        out->skillId = recipe->attributeId;
        out->requiredLevel = recipe->requiredSkill;
        // The tool sits in the slot at index kRecipeComponents. A base id of 0 there means no
        // tool, so the count becomes 0; any other id gives a count of 1.
        out->toolTemplate = recipe->slots[kRecipeComponents].item.baseId;
        out->toolCount = out->toolTemplate != 0 ? 1 : 0;
        return true;
    };
    // The skills are the attributes the server defined; a skill's attribute index is its id.
    r.skillName = [](int32_t id) -> const char* {
        UIMgr* ui = TheUIMgr();
        // The definition is tested first, so an unknown id gives null and not a display name.
        return FindAttributeDefinition(ui, id) ? AttributeDisplayName(ui, id) : nullptr;
    };
    r.skillIndex = [](int32_t id) {
        // The result 0 means no such skill, so id 0 can never be a valid one. The range test comes
        // before the lookup: 255 is still looked up, while 256 and negative ids give 0 at once.
        return id > 0 && id < kAttributeCount && FindAttributeDefinition(TheUIMgr(), id) ? id : 0;
    };
}

void FillEconomyLinks() {
    EconomyLinkTable& e = EconomyLinks();
    // Without a queue nothing is reserved, so the answer is 0.
    e.countReserved = [](int32_t id, bool baseOnly) {
        ActiveRecipesWnd* q = Queue();
        return q ? q->queue.CountReserved(id, baseOnly) : 0;
    };
    e.dataVersion = DataVersion;
    e.insertRecipeLink = InsertRecipeLink;
    // The layout is saved under the name of the character known to the shell at the time of the
    // call.
    e.saveLayout = [] {
        if (UIMgr* ui = TheUIMgr())
            ui->SaveWindowLayout(UiShellCall::CharacterName());
    };
}

void FillPackAndItems() {
    PackLinkTable& pack = PackLinks();
    // The flag is written only when the result is true. A recipe item with category 0 skips the
    // group lookup, so it returns true with the flag false.
    pack.isRecipeComponent = [](const ItemRecord& record, bool* countsPrecious) {
        RecipesWnd* w = Recipes();
        if (!w || !w->book.IsRecipeItem(record))
            return false;
        // A precious item counts only for a tool of its group.
        const RecipeSlot* group = record.category ? w->book.FindHeldEntry(record.category) : nullptr;
        *countsPrecious = group && group->tool;
        return true;
    };
    // The change is passed on as a difference, not a new total, so each change in the pack must be
    // reported exactly once.
    pack.adjustComponentCount = [](const ItemRecord& record, int32_t delta) {
        if (RecipesWnd* w = Recipes())
            w->OnPackItemChanged(record, delta, false, false);
    };
    ItemWindowLinks& items = ItemWindows();
    items.recipesVisible = [] {
        RecipesWnd* w = Recipes();
        return w && GameWindow::IsVisible(w);
    };
    items.recipesRefresh = [] {
        RecipesWnd* w = Recipes();
        if (!w)
            return;
        // Craftability is refreshed for all recipes before the selected one is shown again, so the
        // details follow the new state. With nothing selected only this refresh runs.
        w->RefreshAllCraftability(false);
        if (RecipeRecord* r = w->Selected())
            w->ShowDetails(r);
    };
    AttributeLinks().tradeskillLevel = [](int32_t attribute, int32_t level) {
        if (RecipesWnd* w = Recipes())
            w->OnSkillChanged(attribute, level);
    };
    // The queue is emptied before the recipes, so no queued craft remains when the recipe list is
    // cleared.
    HudUpkeepLink().clearKnowledgeRecipes = [] {
        if (ActiveRecipesWnd* q = Queue())
            q->Clear();
        if (RecipesWnd* w = Recipes())
            w->ClearRecipes();
    };
}

// The placement in the request is not used: the trade window is created from the desktop alone.
GameWindow* MakeTrade(const UiWindowRequest&) {
    auto* w = new TradeWnd;
    if (!w->Create(UiShellCall::Desktop())) {
        delete w;
        return nullptr;
    }
    return w;
}

bool TradeShown() {
    TradeWnd* w = TheTradeWnd();
    return w && GameWindow::IsVisible(w);
}

void FillTrade() {
    UiWindows().SetFactory(UiWin::kTrade, MakeTrade);
    UiWindowCalls().setTradePartner = [](GameWindow* window, const UID& partner, const char* name) {
        if (auto* w = dynamic_cast<TradeWnd*>(window))
            w->SetPartner(partner, name);
    };
    ItemWindowLinks& items = ItemWindows();
    // Setting and clearing slots needs only an existing window, not a visible one, whereas
    // offering or dropping a pack item below requires the window to be shown.
    items.tradeSetItem = [](int32_t slot, const ItemRecord& record) {
        if (TradeWnd* w = TheTradeWnd())
            w->SetSlot(slot, -1, record);
    };
    items.tradeClearSlot = [](int32_t slot) {
        if (TradeWnd* w = TheTradeWnd())
            w->ClearSlot(slot);
    };
    PackLinkTable& pack = PackLinks();
    pack.tradeShown = TradeShown;
    pack.offerPackSlot = [](InventorySlot* slot) {
        if (TradeWnd* w = TheTradeWnd(); w && GameWindow::IsVisible(w))
            w->OfferFromPack(slot);
    };
    // False means that the window is missing or hidden, or that it refused the drop.
    pack.dropPackSlot = [](InventorySlot* slot, InventorySlot* target) {
        TradeWnd* w = TheTradeWnd();
        return w && GameWindow::IsVisible(w) && w->DropItem(slot, target);
    };
    // "trade": the window opens with the player as the partner (a look at the window without a partner).
    ChatCommandHandlers().trade = [](ChatMgr*, ChatWnd*, const char*, intptr_t) {
        UIMgr* ui = TheUIMgr();
        // The player entry may be unset, so it is tested before it is called. Without a player the
        // command does nothing.
        Actor* player = PlayerLink().instance ? PlayerLink().instance() : nullptr;
        if (ui && player)
            ui->OpenTradeWnd(player->uid);
    };
}

GameWindow* MakeTrainer(const UiWindowRequest& request) {
    auto* w = new TrainerWnd;
    if (!w->Create(UiShellCall::Desktop(), request.placement)) {
        delete w;
        return nullptr;
    }
    return w;
}

void FillTrainer() {
    UiWindows().SetFactory(UiWin::kAbilitiesTrainer, MakeTrainer);
    ItemWindowLinks& items = ItemWindows();
    items.trainerClose = [] {
        if (TrainerWnd* w = TheTrainerWnd(); w && GameWindow::IsVisible(w))
            w->Close();
    };
    // The window is looked up only after the open call, because it may not exist before. The
    // trainer is then set on whatever window is there.
    items.trainerOpen = [](const UID& trainer) {
        OpenAbilitiesTrainerWnd(TheUIMgr());
        if (TrainerWnd* w = TheTrainerWnd())
            w->SetTrainer(trainer);
    };
    // Entries arrive one at a time between trainerOpen and trainerFinish, and the last of these
    // refreshes the list after them.
    items.trainerAddEntry = [](const TrainerEntry& entry) {
        if (TrainerWnd* w = TheTrainerWnd())
            w->AddAbility(entry);
    };
    items.trainerFinish = [] {
        if (TrainerWnd* w = TheTrainerWnd())
            w->RefreshList();
    };
    FlashPanels().trainerSetCash = [](int32_t amount) {
        if (TrainerWnd* w = TheTrainerWnd())
            w->SetCredits(amount);
    };
    // The row is ignored because the menu acts on the whole list. Each choice flips a filter, so
    // picking the same one twice restores it.
    DesktopWorld().popupChoice[TrainerWnd::kMenuKind] = [](intptr_t, int32_t choice) {
        TrainerWnd* w = TheTrainerWnd();
        if (!w)
            return false;
        w->ToggleFilter(choice);
        return true;
    };
    // Closing this menu needs no work; the empty handler keeps the entry callable.
    DesktopWorld().popupClosed[TrainerWnd::kMenuKind] = [](intptr_t) {};
}

}  // namespace

// Every entry set here tolerates a missing window, so registration can come before any of the
// windows is created.
void RegisterCraftingWiring() {
    UiWindows().SetFactory(UiWin::kRecipes, MakeRecipes);
    UiWindows().SetFactory(UiWin::kRecipeQueue, MakeQueue);
    // The window argument is ignored because the favourites are written by a static function.
    RegisterLayoutWriter(UiWin::kRecipes, nullptr, [](GameWindow*, std::string* out) {
        RecipesWnd::WriteFavourites(out);
    });
    DesktopWorld().popupChoice[RecipesWnd::kMenuKind] = RecipesWnd::MenuCommand;
    DesktopWorld().popupClosed[RecipesWnd::kMenuKind] = [](intptr_t) {};
    FillRequests();
    FillEconomyLinks();
    FillPackAndItems();
    FillTrade();
    FillTrainer();
}

// The caller supplies the handler table, so this is separate from RegisterCraftingWiring. The
// action shows a hidden recipes window and hides a visible one, but never creates it.
void AddCraftingActionHandlers(ActionHandlers& handlers) {
    handlers.ActionToggleRecipesWnd = [] {
        if (RecipesWnd* w = Recipes())
            w->Show(!GameWindow::IsVisible(w), true);
    };
}
