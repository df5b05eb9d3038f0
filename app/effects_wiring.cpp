// The effects and achievements start-up wiring: the effects manager's clock, dialog and answer, the effects window
// and the achievements window with its popup as factories, and the entries of the character, upkeep, reader, Flash,
// world-entry and window-call tables and the two window keys that they fill.
#include "app/effects_wiring.h"

#include <cstdint>

#include "app/game_readers.h"
#include "app/input_actions.h"
#include "app/login_hooks.h"
#include "core/frame_timer.h"
#include "core/game_clock.h"
#include "core/ini_file.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "gui/glyph.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/message_box.h"
#include "gui/windows/confirm_dialog.h"
#include "render/flash/v3d_flash.h"
#include "ui/character/achievements.h"
#include "ui/character/effects_mgr.h"
#include "ui/character_links.h"
#include "ui/flash_panels.h"
#include "ui/hud_upkeep.h"
#include "ui/local_player.h"
#include "ui/prompts.h"
#include "ui/request_senders.h"
#include "ui/social/effects_wnd.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"

namespace {

constexpr uint8_t kInWorldState = 11;
// Two bits, 8 and 9. The test below asks for either one, so 0x100 alone is enough to count.
constexpr uint32_t kDeadStateBits = 0x300;
constexpr int32_t kRidingStance = 4;

// Gives 0.0 until the clock exists, so the links that use it can be called early.
double GameTime() {
    return GameClock::Instance() ? GameClock::Instance()->GetGameTime() : 0.0;
}

// The link is tested before it is called: until the shell's gameState entry is filled, the answer
// is no.
bool InWorld() {
    return UiShell().gameState && UiShell().gameState() == kInWorldState;
}

// Looks the window up without making it. Effect updates that arrive while there is none are
// therefore dropped by the callers below.
EffectsWnd* Effects() {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<EffectsWnd*>(ui->Window(UiWin::kEffects)) : nullptr;
}

// With make true the window is created when it is missing; with false it is looked up as it
// stands. Both can give null.
AchievementsWnd* Achievements(bool make) {
    UIMgr* ui = TheUIMgr();
    if (!ui)
        return nullptr;
    GameWindow* w = make ? ui->CreateOnDemand(UiWin::kAchievements) : ui->Window(UiWin::kAchievements);
    return dynamic_cast<AchievementsWnd*>(w);
}

// ---- Factories ----------------------------------------------------------------------------------------------------

GameWindow* MakeEffectsWnd(const UiWindowRequest& request) {
    // The slot names come with the game world's interface. The definitions stay: the server may define effects
    // before the interface is built, and a later definition of an id replaces the old one.
    if (EffectsMgr* mgr = EffectsMgr::Instance()) {
        // Offers still open are ended before the slot names are read again, so none of them
        // carries over into the new interface.
        mgr->ClearOffers();
        mgr->LoadSlotNames();
    }
    auto* w = new EffectsWnd;
    // A factory hands out a finished window or null. When the build fails, the half-made window is
    // deleted here, since nobody else holds it yet.
    if (!EffectsWnd::Build(w, request.placement, UiShellCall::Desktop())) {
        delete w;
        return nullptr;
    }
    return w;
}

// The request is not used: the popup is created on the desktop without a saved placement.
GameWindow* MakeAchievementPopup(const UiWindowRequest&) {
    auto* popup = new AchievementPopup;
    if (!AchievementPopup::Create(popup, UiShellCall::Desktop())) {
        delete popup;
        return nullptr;
    }
    return popup;
}

GameWindow* MakeAchievementsWnd(const UiWindowRequest& request) {
    auto* w = new AchievementsWnd;
    // The popup is the UI manager's own window (its slot deletes it); the achievements window only uses it.
    if (request.ui)
        if (auto* popup = dynamic_cast<AchievementPopup*>(request.ui->CreateOnDemand(UiWin::kAchievementComplete))) {
            // Both fields are set before Create runs, so the window is built with its popup in
            // place. When no popup could be made they keep the values the constructor gave them,
            // and the window is still built.
            w->popup = popup;
            w->ownsPopup = false;
        }
    // Failure deletes the achievements window alone; the popup stays in the UI manager's slot.
    if (!AchievementsWnd::Create(w, request.placement, UiShellCall::Desktop())) {
        delete w;
        return nullptr;
    }
    return w;
}

// Every frame: each open offer's countdown text, and expired offers closed without an answer.
class EffectOfferTicker final : public FrameTimer {
public:
    EffectOfferTicker() : FrameTimer(0.0f) {}

protected:
    // Exists is tested first, so the tick does not create the manager in a session without
    // effects.
    bool OnTimer() override {
        if (EffectsMgr::Exists())
            EffectsMgr::Instance()->UpdateOffers();
        return true;
    }
};

// A fresh ticker at each registration; the one before is let go (the timer list may already have dropped it).
void StartOfferTicker() {
    // Kept across calls, so that a second registration can release the earlier ticker. Without
    // that, two would update the offers in each frame.
    static EffectOfferTicker* ticker = nullptr;
    if (ticker)
        ticker->Release();
    ticker = new EffectOfferTicker;
}

// ---- The offer dialog ---------------------------------------------------------------------------------------------

void OnOfferAnswer(void*, Glyph*, uint32_t result, intptr_t value) {
    // The value is the EffectOffer pointer that OpenOfferDialog gave the dialog, turned back from
    // an integer. It is handed on without being read here.
    if (EffectsMgr* mgr = EffectsMgr::Instance())
        mgr->OnOfferDialog(reinterpret_cast<EffectOffer*>(value), result);
}

Glyph* OpenOfferDialog(const char* text, EffectOffer* offer) {
    const ConfirmBinding binding{nullptr, OnOfferAnswer};
    // The offer travels as the dialog's value and comes back in OnOfferAnswer. The box starts with
    // its Yes and No buttons, and the two calls below put Accept and Reject on them by button id,
    // so those ids must match the buttons made here.
    Glyph* box = ConfirmDialog(MB_YES | MB_NO, nullptr, "Effect Offer", text, &binding, reinterpret_cast<intptr_t>(offer));
    // Without a box there are no buttons to rename, and the null is returned so the manager can
    // see that no dialog opened.
    if (box) {
        MessageBox::SetButtonText(box, "Accept", int32_t(EffectsMgr::kAcceptButton));
        MessageBox::SetButtonText(box, "Reject", int32_t(EffectsMgr::kRejectButton));
    }
    return box;
}

void LinkEffects() {
    EffectsMgrLinks& m = EffectsMgr::Links();
    m.now = GameTime;
    m.sendOfferAnswer = SendEffectOfferAnswer;
    m.openOfferDialog = OpenOfferDialog;
    m.setOfferDialogText = [](Glyph* box, const char* text) {
        // A box without a text glyph keeps what it shows; the new text is dropped.
        if (Glyph* label = MessageBox::GetTextGlyph(box))
            Edit::SetText(label, text);
    };
    m.freeOfferDialog = [](Glyph* box) { Glyph::Free(box); };

    EffectsWndLinks& w = EffectsWnd::Links();
    w.now = GameTime;
    w.inWorld = InWorld;
    w.setPlayerStance = [](int32_t stance) {
        if (Actor* p = local_player::Get())
            p->SetStance(stance, true, nullptr);
    };
    // Refused without a player, with either dead bit set, or in the riding stance, so that a reset
    // does not take a rider out of the mounted stance.
    w.mayResetStance = [] {
        Actor* p = local_player::Get();
        return p && (p->GetStateFlags() & kDeadStateBits) == 0 && p->GetStance() != kRidingStance;
    };
    w.sendRemoveEffect = [](int32_t id) { SendRemoveEffect(uint32_t(id)); };

    CharacterWindowLinks& c = CharacterWindows();
    // Goes to the manager and not to the window, so a definition is kept even when it arrives
    // before the window is built.
    c.defineEffect = [](const EffectDefinition& d) {
        if (EffectsMgr* mgr = EffectsMgr::Instance())
            mgr->DefineEffect(d.id, d.icon, uint32_t(d.flags), d.name, d.description, d.level,
                              uint32_t(d.blockSlots), d.duration);
    };
    c.showEffectOffer = [](const UID& caster, int32_t effect, const char* name, double expiry) {
        if (EffectsMgr* mgr = EffectsMgr::Instance())
            mgr->OfferEffect(caster, effect, name, expiry);
    };
    // Active effects live in the window, unlike definitions and offers, so this does nothing until
    // the window exists.
    c.setActiveEffect = [](int32_t effect, int32_t count, double expiry) {
        if (EffectsWnd* w = Effects())
            w->AddOrUpdate(effect, count, expiry);
    };
    c.removeActiveEffect = [](int32_t effect) {
        if (EffectsWnd* w = Effects())
            w->Remove(effect);
    };

    HudUpkeepLinks& h = HudUpkeepLink();
    // UpdateOffers is reached from here and from EffectOfferTicker, so it must bear more than one
    // call in a frame. Tooltips are refreshed only while the window is visible.
    h.updateEffects = [] {
        if (EffectsMgr::Exists())
            EffectsMgr::Instance()->UpdateOffers();
        if (EffectsWnd* w = Effects(); w && GameWindow::IsVisible(w))
            w->RefreshTooltips();
    };
    // Both holders are emptied: the manager's open offers and the window's active effects. The
    // effect definitions stay.
    h.resetEffects = [] {
        if (EffectsMgr::Exists())
            EffectsMgr::Instance()->ClearOffers();
        if (EffectsWnd* w = Effects())
            w->Clear();
    };
}

// ---- Achievements -------------------------------------------------------------------------------------------------

void LinkAchievements() {
    AchievementsLinks& a = AchievementsWnd::Links();
    a.sendCategoryRequest = SendAchievementCategory;
    a.hudMovie = []() -> FlashMovie* {
        UIMgr* ui = TheUIMgr();
        return ui ? ui->achievementsMovie : nullptr;
    };
    // The arguments go through a "%s" format, so a percent sign in them is plain text and not read
    // as a format. Null or empty text calls the movie's function with no arguments.
    a.invoke = [](FlashMovie* movie, const char* path, const char* arguments) {
        if (arguments && arguments[0])
            V3D_FlashInvoke(movie, path, "%s", arguments);
        else
            V3D_FlashInvoke(movie, path, nullptr);
    };
    a.inWorld = InWorld;
    a.skinFontColour = [](uint32_t* colour) {
        UIMgr* ui = TheUIMgr();
        IniFile* skin = ui ? ui->SkinSet() : nullptr;
        // The key is looked up as text first, because the hex value alone could not tell a missing
        // colour from 0. On false the caller's colour is left alone.
        if (!skin || !skin->GetString("FONT_COLOR", "Vitals"))
            return false;
        *colour = uint32_t(skin->GetHex("FONT_COLOR", "Vitals"));
        return true;
    };

    // Makes the window when needed, since achievement data can arrive while the player has not
    // opened it.
    GameReaders().readAchievements = [](int number, PacketBuffer* buffer) {
        if (AchievementsWnd* w = Achievements(true))
            w->OnMessage(number, buffer);
    };
    // True means the movie was given the data, false that no window could be had to supply it.
    FlashPanels().achievementsFill = [](FlashMovie* movie, int32_t) {
        AchievementsWnd* w = Achievements(true);
        if (!w)
            return false;
        w->SendToMovie(movie);
        return true;
    };
    WorldEntry().achievementNotificationsOff = [] { SendAchievementNotification(false); };
    UiWindowCalls().finishAchievements = [](GameWindow* window) {
        if (auto* w = dynamic_cast<AchievementsWnd*>(window))
            w->SyncSteamStats();
    };
}

}  // namespace

void RegisterEffectsWiring() {
    UiWindows().SetFactory(UiWin::kEffects, MakeEffectsWnd);
    UiWindows().SetFactory(UiWin::kAchievements, MakeAchievementsWnd);
    UiWindows().SetFactory(UiWin::kAchievementComplete, MakeAchievementPopup);
    LinkEffects();
    LinkAchievements();
    // Started last, so that the manager's clock and dialog links are filled before the first tick
    // can use them.
    StartOfferTicker();
}

void AddEffectsActionHandlers(ActionHandlers& handlers) {
    // Flips whatever the window shows at the time of the key press; without a window the key does
    // nothing.
    handlers.ActionToggleEffectsWnd = [] {
        if (EffectsWnd* w = Effects())
            w->Show(!GameWindow::IsVisible(w), true);
    };
    handlers.ActionToggleAchievementsWnd = [] { ToggleAchievementsWnd(TheUIMgr()); };
}
