// The Social window wired into the UI manager, the layout file, the popup menus, the chat, the key actions, the
// friend and ignore lists, the HUD's reset and the user connection's online query.
#include "app/social_wiring.h"

#include "app/desktop_local.h"
#include "app/input_actions.h"
#include "app/login_hooks.h"
#include "game/entities/actor.h"
#include "core/list.h"
#include "gui/windows/window_services.h"
#include "ui/chat/chat_services.h"
#include "ui/flash_panels.h"
#include "ui/hud_upkeep.h"
#include "ui/layout_writers.h"
#include "ui/local_player.h"
#include "ui/social/social_wnd.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"
#include "ui/window_layout.h"

namespace {

// Hooks the Social window into the shell through function slots and a few free functions. The
// factory builds the window, returns null when Build fails, and otherwise publishes it through
// SetTheSocialWnd. The handlers ask TheSocialWnd for it at each call, so they can be registered
// before the window exists, and most do nothing while it is null. The saved tab makes a round
// trip: SaveSocialExtras puts it in the layout's sv, and the factory hands it back on the next
// build.
GameWindow* MakeSocialWindow(const UiWindowRequest& request) {
    auto* w = new SocialWnd(UiShellCall::ConfigBool("Social Friends"), UiShellCall::ConfigBool("Social Level"));
    if (!w->Build(UiShellCall::Desktop(), request.placement)) {
        delete w;
        return nullptr;
    }
    // Published after Build has succeeded, so the handlers do not receive a window that the
    // failure branch deleted.
    SetTheSocialWnd(w);
    if (request.layout)
        w->SetSavedTab(request.layout->sv);
    return w;
}

// A window of another type gives a null cast and tab -1, which leaves the stored sv as it was. The
// tab must fit a byte, since 256 would be stored as 0.
void SaveSocialExtras(GameWindow* window, WindowLayout* layout) {
    const auto* w = dynamic_cast<SocialWnd*>(window);
    const int32_t tab = w ? w->GetCurrentTab() : -1;
    if (tab >= 0)
        layout->sv = uint8_t(tab);
}

void FillLists() {
    FlashPanelLinks& f = FlashPanels();
    // The slot passes county, level, status while the window takes status, level, county. All
    // three are int32_t, so the compiler would not notice a swap.
    f.socialFriendRow = [](const char* name, int32_t county, int32_t level, int32_t status, bool added) {
        if (SocialWnd* w = TheSocialWnd())
            added ? w->OnFriendAdded(name, status, level, county) : w->OnFriendUpdated(name, status, level, county);
    };
    f.socialRemoveFriendRow = [](const char* name) {
        if (SocialWnd* w = TheSocialWnd())
            w->RemoveFriendRow(name);
    };
    f.socialIgnoreRow = [](const char* name) {
        if (SocialWnd* w = TheSocialWnd())
            w->AddIgnoreRow(name);
    };
    f.socialRemoveIgnoreRow = [](const char* name) {
        if (SocialWnd* w = TheSocialWnd())
            w->RemoveIgnoreRow(name);
    };
    HudUpkeepLink().clearSocial = [] {
        if (SocialWnd* w = TheSocialWnd())
            w->ClearPages();
    };
}

void FillMenus() {
    DesktopWorldLinks& d = DesktopWorld();
    d.popupChoice[SocialWnd::kMenuKind] = [](intptr_t target, int32_t choice) {
        if (SocialWnd* w = TheSocialWnd())
            w->OnContextCommand(target, choice);
        // The choice counts as handled even when the window is gone.
        return true;
    };
    d.popupClosed[SocialWnd::kMenuKind] = [](intptr_t) {};
    // A sender's name clicked in a chat line: the menu at the pointer.
    ChatLinks().openPlayerMenu = [](const char* name) {
        int32_t x = 0, y = 0;
        WindowService::PointerPosition(&x, &y);
        // A chat line supplies a name alone, so the menu gets an empty UID.
        ShowPlayerContextMenu(TheSocialWnd(), UID{}, name, x, y, false, false);
    };
}

}  // namespace

void RegisterSocialWiring() {
    WorldEntry().whoLevelRange = [] {
        constexpr int32_t kLevelAttribute = 31;  // a character's level
        SocialWnd* w = TheSocialWnd();
        const Actor* player = local_player::Get();
        if (!w || !player)
            return;
        // The range is set before the refresh so that the refresh can work with the new level.
        w->SetWhoLevelRange(player->GetAttribute(kLevelAttribute));
        w->RefreshWhoIfCurrent();
    };
    UiWindows().SetFactory(UiWin::kSocial, MakeSocialWindow);
    RegisterLayoutWriter(UiWin::kSocial, SaveSocialExtras, nullptr);
    FillLists();
    FillMenus();
}

void AddSocialActionHandlers(ActionHandlers& h) {
    h.ActionToggleSocialWnd = [] {
        if (SocialWnd* w = TheSocialWnd())
            w->Show(!GameWindow::IsVisible(w), true);
    };
}

bool HasSocialWindow() {
    return TheSocialWnd() != nullptr;
}

void SocialQueryStart() {
    if (SocialWnd* w = TheSocialWnd())
        w->OnOnlineQueryStart();
}

// The signed halves are cast bit for bit, so -1 becomes 0xFFFFFFFF. Here too the order changes:
// flags go before county.
void SocialQueryResult(int32_t uidLow, int32_t uidHigh, const char* name, int32_t level, int32_t county,
                       int32_t flags) {
    if (SocialWnd* w = TheSocialWnd())
        w->OnOnlineQueryRecord(UID{uint32_t(uidLow), uint32_t(uidHigh)}, name, level, flags, county);
}

void SocialQueryDone() {
    if (SocialWnd* w = TheSocialWnd())
        w->OnOnlineQueryDone();
}

void SocialSetCountyName(const char* county) {
    SocialWnd* w = TheSocialWnd();
    UIMgr* ui = TheUIMgr();
    if (!w)
        return;
    int32_t id = -1;
    // The id is set back to -1 on failure, so a value left behind by an unsuccessful search is not
    // used.
    if (!(ui && ui->counties && county && county[0] && V3D_ListFind(county, ui->counties, &id, nullptr)))
        id = -1;
    w->SetCurrentCounty(id);
}
