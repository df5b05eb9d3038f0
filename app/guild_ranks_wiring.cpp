// The guild window, the guild war window and the guild vault page wired into the program: the factories of the UI
// manager's guild window slot (its placement under GUILDRANKWND) and guild war slot (under GUILDWARWND), "/gwindow"
// and the server's open-guild action, and the vault window's guild page with its membership question.
#include "app/guild_ranks_wiring.h"

#include "ui/economy/economy_links.h"
#include "ui/economy/vault_wnd.h"
#include "ui/prompts.h"
#include "ui/social/guild_mgr.h"
#include "ui/social/guild_vault_page.h"
#include "ui/social/guild_war_wnd.h"
#include "ui/social/guild_wnd.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"

namespace {

GameWindow* MakeGuildWnd(const UiWindowRequest& request) {
    auto* w = new GuildWnd;
    if (!GuildWnd::Create(w, UiShellCall::Desktop(), request.placement)) {
        delete w;
        return nullptr;
    }
    return w;
}

// The guild war window at its place saved under GUILDWARWND (centred without one).
GameWindow* MakeGuildWarWnd(const UiWindowRequest& request) {
    auto* w = new GuildWarWnd;
    if (!w->Build(UiShellCall::Desktop(), request.placement)) {
        delete w;
        return nullptr;
    }
    return w;
}

}  // namespace

void UpdateVaultGuildTab() {
    if (VaultWnd* w = VaultWnd::Current())
        w->UpdateGuildTab();
}

void RegisterGuildRanksWiring() {
    UiWindows().SetFactory(UiWin::kGuildRanks, MakeGuildWnd);
    UiWindows().SetFactory(UiWin::kGuildWar, MakeGuildWarWnd);
    EconomyLinkTable& economy = EconomyLinks();
    economy.makeGuildVaultPage = [](VaultWnd* window) -> VaultItemList* { return new GuildVaultPage(window); };
    economy.inGuild = [] { return GuildMgr::Exists() && GuildMgr::Instance()->OwnGuildId() != 0; };
}
