// The conversation window's start-up wiring.
#include "app/conversation_wiring.h"

#include <cstdio>

#include "app/app_object.h"
#include "app/chat_hooks.h"
#include "app/settings.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "gui/widgets/gui_font.h"
#include "gui/windows/window_placement.h"
#include "ui/local_player.h"
#include "ui/request_links.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"
#include "ui/world/conversation_wnd.h"
#include "ui/world/mission_links.h"

namespace {

// The title font: the application's bold 16-point GUI font.
constexpr int kTitleFontSlot = 8;

// Asks the UI manager on each call instead of keeping a pointer, so a replaced window is not
// reached through a stale one. Null also covers a window of another type.
ConversationWnd* Window() {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<ConversationWnd*>(ui->Window(UiWin::kConversation)) : nullptr;
}

// A null UID is answered with null before any lookup in the world.
Actor* Speaker(const UID& who) {
    GameWorld* world = TheGameWorld();
    return world && !who.IsNull() ? world->FindCharacter(who) : nullptr;
}

GameWindow* MakeConversation(const UiWindowRequest& request) {
    auto* w = new ConversationWnd;
    // A window that fails to build is deleted here and the caller gets null, so it never sees a
    // half-built one.
    if (!w->Build(UiShellCall::Desktop(), request.placement)) {
        delete w;
        return nullptr;
    }
    return w;
}

void FillWindowLinks() {
    ConversationLinks& l = TheConversationLinks();
    l.findSpeaker = [](const UID& who, char* name, size_t size) {
        Actor* a = Speaker(who);
        // The name is optional: the result only tells whether the speaker exists. The copy is cut
        // to fit, so a size of 8 keeps at most 7 bytes and the terminator. Without a speaker the
        // buffer is left untouched.
        if (a && name && size > 0)
            std::snprintf(name, size, "%s", a->name ? a->name : "");
        return a != nullptr;
    };
    // Turning the look off passes a null target, as does turning it on without a local player.
    l.lookAtPlayer = [](const UID& who, bool on) {
        if (Actor* a = Speaker(who))
            a->SetLookTarget(on ? local_player::Get() : nullptr);
    };
    l.playVoice = [](const UID& who, const char* name) {
        if (Actor* a = Speaker(who))
            a->PlaySoundByName(name);
    };
    l.clearTarget = [] {
        // The entry is filled elsewhere, so it is tested before the call.
        if (WorldUiLink().setTarget)
            WorldUiLink().setTarget(nullptr);
    };
    l.fontSize = [] { return int32_t(g_userSettings.chatFontSize); };
    l.font = [](int32_t size) {
        // A size that gives no positive point count registers no font and answers 0.
        const int32_t points = ChatFontPoints(size);
        return points > 0 ? Font::Register("Arial", points, 0) : 0;
    };
    l.titleFont = [] {
        AppObject* app = GetAppObject();
        return app ? app->guiFonts[kTitleFontSlot] : 0;
    };
}

void FillMissionLinks() {
    MissionLinks& m = TheMissionLinks();
    m.openConversation = [](const UID& speaker, const char* text, const ConversationResponse* responses, int count) {
        if (ConversationWnd* w = Window())
            w->OpenPage(speaker, text, responses, count);
    };
    m.closeConversation = [] {
        if (ConversationWnd* w = Window())
            w->CloseByServer();
    };
    m.conversationPlace = [](int32_t* x, int32_t* y, int32_t* frameAlpha, int32_t* contentAlpha) {
        ConversationWnd* w = Window();
        // The outputs are written only when the result is true, so the caller must test it before
        // using the place or the alphas.
        if (!w || !w->glyph)
            return false;
        GameWindow::GetPosition(w, x, y);
        *frameAlpha = w->frameAlpha;
        *contentAlpha = w->contentAlpha;
        return true;
    };
    m.hideConversation = [] {
        // Only a visible window is hidden, so a repeated call does nothing.
        if (ConversationWnd* w = Window(); w && GameWindow::IsVisible(w))
            w->Show(false, true);
    };
}

}  // namespace

void RegisterConversationWiring() {
    UiWindows().SetFactory(UiWin::kConversation, MakeConversation);
    // Both tests must hold: an open conversation with another speaker answers false.
    UiRequestLink().conversationShows = [](const UID& giver) {
        ConversationWnd* w = Window();
        return w && GameWindow::IsVisible(w) && w->speaker == giver;
    };
    FillWindowLinks();
    FillMissionLinks();
}

// Only the window's existence is tested here, not whether it is shown.
void RelayoutConversation() {
    if (ConversationWnd* w = Window())
        w->Relayout();
}
