// The knowledges, fatigue restore and blood sports windows and the merchant pages' menus wired into the UI manager,
// the game messages, the pack, the desktop and the frame.
#include "app/knowledge_wiring.h"

#include "app/desktop_local.h"
#include "app/game_readers.h"
#include "app/input_actions.h"
#include "core/frame_timer.h"
#include "core/game_clock.h"
#include "game/entities/entity_links.h"
#include "game/player/player.h"
#include "ui/character/blood_sports_wnd.h"
#include "ui/character/merchant_pages.h"
#include "ui/character_links.h"
#include "ui/definitions.h"
#include "ui/hud_upkeep.h"
#include "ui/items/fatigue_restore_wnd.h"
#include "ui/items/knowledges_wnd.h"
#include "ui/items/pack_links.h"
#include "ui/request_links.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"

namespace {

// Connects the knowledge, fatigue restore and blood sports windows and the merchant row menus to
// the rest of the program by filling shared tables with callbacks. Registration gives the UI
// manager's window list two factories, then sets the message, pack, upkeep, reader and popup
// entries, and ends by starting a per-frame ticker. The callbacks capture nothing: they look their
// window up at each call, so they may be registered before a window exists. The fatigue window has
// no factory here and is built on demand by the pack's offer. The two constants are the popup
// kinds that index the desktop's menu tables.
constexpr int32_t kBuyMenu = 4, kBuybackMenu = 6;

// Looked up afresh at each call and not cached. Null when there is no UI manager, no such window,
// or a window of another type, so callers test the result.
KnowledgesWnd* Knowledges() {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<KnowledgesWnd*>(ui->Window(UiWin::kKnowledges)) : nullptr;
}

// The fatigue window is made on its first use and kept (the window list deletes it with the others).
FatigueRestoreWnd* Fatigue(bool make) {
    // Nothing here stores the window: later calls find it again through Current(). With make false
    // this is a pure lookup, so a message or query cannot bring the window into being.
    FatigueRestoreWnd* w = FatigueRestoreWnd::Current();
    if (w || !make)
        return w;
    w = new FatigueRestoreWnd;
    if (!w->Build(UiShellCall::Desktop())) {
        delete w;
        return nullptr;
    }
    return w;
}

// Answers null when the build fails, after deleting the half-built window, so the caller gets
// either a finished window or none.
GameWindow* MakeKnowledges(const UiWindowRequest& request) {
    auto* w = new KnowledgesWnd;
    if (!w->Build(UiShellCall::Desktop(), request.placement)) {
        delete w;
        return nullptr;
    }
    return w;
}

GameWindow* MakeBloodSports(const UiWindowRequest& request) {
    auto* w = new BloodSportsWnd;
    if (!w->Create(UiShellCall::Desktop(), request.placement)) {
        delete w;
        return nullptr;
    }
    return w;
}

// Every frame: the invitation's countdown always, the loader while the window shows.
class BloodSportsTicker final : public FrameTimer {
public:
    BloodSportsTicker() : FrameTimer(0.0f) {}

protected:
    bool OnTimer() override {
        BloodSports::TickInvitation();
        BloodSportsWnd* w = BloodSports::Window();
        // The loader takes the update time multiplied by 1000: 0.016 becomes 16.0.
        if (w && GameWindow::IsVisible(w))
            w->TickLoader(GameClock::Instance()->GetUpdateTime() * 1000.0);
        return true;
    }
};

// A fresh ticker at each registration; the one before is let go (the timer list may already have dropped it).
void StartTicker() {
    // Static, so a repeated registration finds the earlier ticker and releases it before the
    // pointer is overwritten; on the first call it is null and nothing is released.
    static BloodSportsTicker* ticker = nullptr;
    if (ticker)
        ticker->Release();
    ticker = new BloodSportsTicker;
}

}  // namespace

void RegisterKnowledgeHooks() {
    UiWindows().SetFactory(UiWin::kKnowledges, MakeKnowledges);
    UiWindows().SetFactory(UiWin::kBloodSports, MakeBloodSports);

    CharacterWindowLinks& character = CharacterWindows();
    character.addKnowledge = [](int32_t id, const char*, const char*) {
        // An id without a record, or a missing window, drops the call. The two strings of the
        // message go unused: the row comes from the record alone.
        const KnowledgeRecord* record = FindKnowledge(TheUIMgr(), id);
        if (KnowledgesWnd* w = Knowledges(); w && record)
            w->AddKnowledge(*record);
    };
    character.removeKnowledge = [](int32_t id) {
        if (KnowledgesWnd* w = Knowledges())
            w->RemoveKnowledge(id);
    };
    // The answer names the consumed item by the low 16 bits of its id; the text names the restored item.
    character.fatigueItem = [](int32_t* consumedId, const char** itemName) {
        FatigueRestoreWnd* w = Fatigue(false);
        const ItemRecord* upper = w ? w->GetSlotRecord(0) : nullptr;
        const ItemRecord* lower = w ? w->GetSlotRecord(1) : nullptr;
        // Both slots must hold an item: slot 0 the one restored, slot 1 the one consumed.
        // Otherwise the outputs stay untouched. With both filled, a lower id of 0x12345 is
        // answered as 0x2345, and the name points at the upper record's own text.
        if (!upper || !lower)
            return false;
        *consumedId = lower->itemId & 0xFFFF;
        *itemName = upper->name;
        return true;
    };
    character.setFatigue = [](int32_t fatigue, bool restorable, const char* text) {
        if (FatigueRestoreWnd* w = Fatigue(false)) {
            w->fatigue = fatigue;
            w->SetAcceptEnabled(restorable);
            // The text goes in as an argument, not as the format, so a percent sign in it is shown
            // as it stands. Null becomes an empty message.
            w->SetMessage("%s", text ? text : "");
        }
    };

    PackLinkTable& pack = PackLinks();
    pack.fatigueShown = [] {
        FatigueRestoreWnd* w = Fatigue(false);
        return w && GameWindow::IsVisible(w);
    };
    pack.fatigueOffer = [](InventorySlot* slot) {
        // The one call that passes true, and so the only one that can create the fatigue window.
        if (FatigueRestoreWnd* w = Fatigue(true))
            w->Offer(slot);
    };
    pack.fatiguePutItem = [](InventorySlot* target, InventorySlot* slot) {
        FatigueRestoreWnd* w = Fatigue(false);
        // The cast turns away slots of other windows, and the owner test a fatigue slot that does
        // not belong to the current window. Only then is its index used.
        auto* own = dynamic_cast<FatigueRestoreSlot*>(target);
        return w && own && own->owner == w && w->PutItem(own->slot.index, slot);
    };
    pack.fatigueReleaseSlot = [](InventorySlot* slot) {
        if (FatigueRestoreWnd* w = Fatigue(false))
            w->ReleaseSlot(slot);
    };

    // Once a second while it shows: rows for knowledges learned while they could not be built.
    HudUpkeepLink().updateKnowledge = [] {
        if (KnowledgesWnd* w = Knowledges(); w && GameWindow::IsVisible(w))
            w->Refill();
    };

    UiRequestLink().knowsKnowledge = [](int32_t id) { return FindKnowledge(TheUIMgr(), id) != nullptr; };

    GameReaderLinks& readers = GameReaders();
    readers.hasBloodSportWindow = [] { return BloodSports::Window() != nullptr; };
    readers.bloodSportAdd = [](int key, int group, uint8_t id, const char* name, const char* description, uint8_t sizeA,
                               uint8_t sizeB, uint8_t queued) {
        BloodSports::AddEvent(key, group, id, name, description, sizeA, sizeB, queued);
    };
    readers.bloodSportTitle = [](const char* title) {
        if (BloodSportsWnd* w = BloodSports::Window()) {
            w->SetTitle(title, true);
            w->RefillIfNeeded();
        }
    };
    // The cast keeps the low 8 bits, so an index of 256 would arrive as 0.
    readers.setQueueCount = [](int index, int count) { BloodSports::SetQueueCount(uint8_t(index), count); };
    readers.setQueueState = [](int eventId, int kind) { BloodSports::OnQueueStatus(uint8_t(eventId), kind); };
    readers.onSelected = [](float expiry, int eventId) { BloodSports::OnInvitation(expiry, uint8_t(eventId)); };

    BloodSportsState& sports = BloodSports::State();
    sports.applyAreaPvP = [](bool on) {
        if (Player* player = Player::Instance())
            player->SetAreaPvP(on);
    };
    // The link is tested at each call, so an entry filled after this registration still counts;
    // until then the answer is 0.
    sports.groupRelation = [] { return PlayerLink().groupState ? PlayerLink().groupState() : 0; };
    sports.inRaid = [] { return UiRequestLink().inRaid && UiRequestLink().inRaid(); };
    sports.gameTime = [] { return GameClock::Instance()->GetGameTime(); };
    StartTicker();

    DesktopWorldLinks& desktop = DesktopWorld();
    // Both kinds share the same handlers, which receive only the row and the choice, not which of
    // the two menus was open.
    for (int32_t kind : {kBuyMenu, kBuybackMenu}) {
        desktop.popupChoice[kind] = [](intptr_t row, int32_t choice) {
            return MerchantItemPage::MenuCommand(row, choice);
        };
        desktop.popupClosed[kind] = [](intptr_t row) { MerchantItemPage::MenuClosed(row); };
    }
}

void AddKnowledgeActionHandlers(ActionHandlers& handlers) {
    handlers.ActionToggleKnowledgeWnd = [] {
        if (KnowledgesWnd* w = Knowledges())
            w->Show(!GameWindow::IsVisible(w), true);
    };
    handlers.ActionToggleBloodSportsWnd = [] {
        if (UIMgr* ui = TheUIMgr())
            ui->ToggleBloodSportsWnd();
    };
}
