// The guild window and the guild vault page in the whole client (WinMain in a forked child on SDL's X11 driver in a
// virtual display of its own, OpenGL on Mesa, OpenAL's null output) against the demo, driven by the X server's input
// injection. In the world the player founds a guild with "/gcreate sunward" typed into the chat line, opens the guild
// window with "/gwindow" ("Guild Ranks" with the five ranks in its grid), clicks rank 4 ("Member") and its "Invite new
// guild members" box, which sends the rank's new word with bit 0x1 (3048). The guild window put away,
// walked up to (aiming, the mouse turning the view) and clicked, the vault crate's window shows its guild tab; a click
// on it asks for the guild vault (2070 mode 2), the page shows the guild's balance of 2500, and 100 chips typed into
// the deposit's hundreds and "Deposit" clicked send 3052 {100}.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/settings.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_chat.h"
#include "app/tests/program_screens.h"
#include "app/tests/program_world_use.h"
#include "game/entities/game_world.h"
#include "game/entities/world_object.h"
#include "game/player/player.h"
#include "gui/glyph.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/spinner.h"
#include "gui/widgets/wnd.h"
#include "gui/windows/game_window.h"
#include "ui/economy/vault_wnd.h"
#include "ui/items/money_display.h"
#include "ui/social/guild_records.h"
#include "ui/social/guild_vault_page.h"
#include "ui/social/guild_wnd.h"
#include "ui/ui_manager.h"
#include "ui/ui_windows.h"

#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 200;
// The settings word's SPECIAL2 bit: the create command without the server's privileged flag.
constexpr uint32_t kSpecial2 = 0x2000;
constexpr UID kVaultUid{763, 0xA0000001u};
constexpr int32_t kMemberRank = 3;  // "Member", 4 on the wire
constexpr int kHundreds = 2;        // the money entry's group of hundreds

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;
RoadFight g_fight;

struct Run : StepRun {
    int Wait() { return ++frames; }
    int frames = 0;
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

GuildWnd* Ranks() {
    UIMgr* ui = TheUIMgr();
    return ui && InTheWorld() ? dynamic_cast<GuildWnd*>(ui->Window(UiWin::kGuildRanks)) : nullptr;
}

VaultWnd* Vault() {
    UIMgr* ui = TheUIMgr();
    return ui && InTheWorld() ? dynamic_cast<VaultWnd*>(ui->Window(UiWin::kVault)) : nullptr;
}

GuildVaultPage* GuildPage() {
    VaultWnd* v = Vault();
    return v ? dynamic_cast<GuildVaultPage*>(v->guildPage) : nullptr;
}

std::string Title(const GameWindow* w) {
    char text[64] = "";
    if (w)
        const_cast<GameWindow*>(w)->GetTitle(text, sizeof text);
    return text;
}

Glyph* InviteBox(GuildWnd* w) {
    for (int32_t i = 0; w && i < w->boxCount; ++i)
        if (w->boxes[i].bit == kPermInvite)
            return w->boxes[i].box;
    return nullptr;
}

// A line typed into the focused field key by key ('/' and ' ' by their own keys; the letters as lower case).
void XLine(const char* line) {
    for (const char* p = line; *p; ++p) {
        if (*p == '/')
            XPress(XK_slash);
        else if (*p == ' ')
            XPress(XK_space);
        else
            XPress(XStringToKeysym(std::string(1, *p).c_str()));
    }
}

// Enter opens the chat line; the line is typed and sent with Enter.
void XCommand(std::vector<Step>* road, const char* name, const char* line) {
    road->push_back({name, [] { return !ChatInputFocused(); }, [] { XPress(XK_Return); }});
    road->push_back({"chat line open", ChatInputFocused, [line] {
                         XLine(line);
                         XPress(XK_Return);
                     }});
}

// The demo's rank edit of rank 4, "guild 3048 8 4 Member <word>": its word, -1 when none was seen.
long RankEditWord() {
    const std::string prefix = "guild 3048 8 4 Member ";
    for (const std::string& l : g_demo.lines)
        if (l.rfind(prefix, 0) == 0)
            return std::strtol(l.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

std::string Diagnosis() {
    GuildWnd* w = Ranks();
    GuildVaultPage* page = GuildPage();
    const Player* player = InTheWorld() ? Player::Instance() : nullptr;
    char text[400];
    std::snprintf(text, sizeof text,
                  " state %d player at %.1f %.1f %.1f chat focused %d ranks %s rows %d selected %d panel %d vault %s "
                  "tab %d balance %u last demo '%s'",
                  int(LoginFlow().gameState), player ? player->Pos.x : 0.0, player ? player->Pos.y : 0.0,
                  player ? player->Pos.z : 0.0, int(ChatInputFocused()),
                  w ? (GameWindow::IsVisible(w) ? "shown" : "hidden") : "none",
                  w && w->grid ? ListBox::GetRowCount(w->grid) : -1, w ? w->selectedRank : -9,
                  w ? int(w->PermissionPanelShown()) : -1,
                  Vault() ? (GameWindow::IsVisible(Vault()) ? "shown" : "hidden") : "none",
                  page && page->tabButton ? int(Glyph::IsVisible(page->tabButton)) : -1,
                  page && page->balance ? page->balance->GetAmount() : 0u, g_demo.LastLine().c_str());
    return text + DemoField(g_demo);
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis() + RoadFightDiagnosis(g_fight, g_demo); });
}

std::vector<Step> Road() {
    std::vector<Step> road = {
        {"in the world", [] { return InTheWorld() && g_demo.Saw("scene done") && g_run.Wait() > 30; },
         [] {
             g_settingsWordA |= kSpecial2;
             XFocusMainWindow();
             g_run.frames = 0;
         }},
        // The focus reaches the program with its next events.
        {"focused", [] { return g_run.Wait() > 2; }, [] { g_run.frames = 0; }},
    };
    XCommand(&road, "create", "/gcreate sunward");
    road.push_back({"founded, details and roster fetched",
                    [] {
                        return g_demo.Saw("guild 3041 sunward") && g_demo.Saw("guild 3054 501") &&
                               g_demo.Saw("guild 313 501 0");
                    },
                    [] { Note("founded"); }});
    XCommand(&road, "window", "/gwindow");
    road.push_back({"the guild window with its ranks",
                    [] {
                        GuildWnd* w = Ranks();
                        return w && GameWindow::IsVisible(w) && ListBox::GetRowCount(w->grid) == kGuildRankCount &&
                               g_run.Wait() > 5;
                    },
                    [] {
                        Note(Title(Ranks()));
                        XClick(ListBox::GetFirstCell(Ranks()->grid, kMemberRank));
                        g_run.frames = 0;
                    }});
    road.push_back({"rank 4 chosen with its permission panel",
                    [] {
                        GuildWnd* w = Ranks();
                        return w->selectedRank == kMemberRank && w->PermissionPanelShown() && g_run.Wait() > 3;
                    },
                    [] {
                        Note("rank 4");
                        XClick(InviteBox(Ranks()));
                    }});
    road.push_back({"the rank's word sent", [] { return RankEditWord() >= 0; },
                    [] {
                        Note((RankEditWord() & 0x1) ? "3048 with 0x1" : "3048 without 0x1");
                        g_fight = RoadFight();
                    }});
    // The guild window makes way for the vault: the player closes it by its close box.
    road.push_back({"the guild window's close box", [] { return CloseBoxOf(Ranks()) != nullptr; },
                    [] { XClick(CloseBoxOf(Ranks())); }});
    road.push_back({"the guild window put away", [] { return !GameWindow::IsVisible(Ranks()); }, [] {}});
    // Using the vault crate (a click on it within reach) opens its window.
    WalkUpAndClickThing(&road, g_fight, ObjectAt(kVaultUid), kClickReach, "aim at the vault", "the vault clicked",
                        [] { return Vault() && GameWindow::IsVisible(Vault()); });
    road.push_back({"the vault opened", [] { return true; }, [] { g_run.frames = 0; }});
    road.push_back({"the vault with its guild tab",
                    [] {
                        VaultWnd* v = Vault();
                        GuildVaultPage* page = GuildPage();
                        return v && GameWindow::IsVisible(v) && page && Glyph::IsVisible(page->tabButton) &&
                               g_run.Wait() > 5;
                    },
                    [] {
                        Note("guild tab");
                        XClick(GuildPage()->tabButton);
                    }});
    road.push_back({"the guild vault and its balance",
                    [] {
                        GuildVaultPage* page = GuildPage();
                        return g_demo.Saw("vault 2070 2 763 2684354561") && page->IsCurrent() &&
                               page->balance->GetAmount() == 2500 && page->GetSlotItem(0) && g_run.Wait() > 3;
                    },
                    [] {
                        Note("balance 2500");
                        // 100 chips: a 1 typed into the entry's hundreds (its 0 taken away first), Enter keeps it.
                        XClick(Spinner::GetField(GuildPage()->depositEntry->Digits(kHundreds)));
                        for (int i = 0; i < 3; ++i)
                            Press(wnd::VK_RIGHT);
                        for (int i = 0; i < 3; ++i)
                            Press(wnd::VK_BACK);
                        Text("1");
                        Press(wnd::VK_RETURN);
                    }});
    road.push_back({"100 chips entered", [] { return GuildPage()->depositEntry->GetAmount() == 100; },
                    [] { XClick(GuildPage()->depositButton); }});
    road.push_back({"deposited", [] { return g_demo.Saw("guild 3052 100"); },
                    [] {
                        Note("3052 100");
                        g_run.Close("");
                    }});
    return road;
}

[[noreturn]] void RunClient(const std::string& folder) {
    RunRoutedXClient(g_run, Road(), kRunSeconds, folder, Frame,
                     [&] { return NotesField(g_run) + " " + DemoField(g_demo); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(GuildRanksProgramTest, RanksWindowSetsAPermissionAndTheGuildVaultTakesADeposit) {
    ProgramFolder folder("zx_guild_ranks_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    // One character, so the remembered login goes into the world without a key pressed.
    ASSERT_TRUE(folder.StartDemo(g_peer, "--slots", "1"));
    ASSERT_EQ(RunProgram({ZX_REMEMBER_LOGIN, "visitor"}, "whatever\n"), 0);
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[founded;Guild Ranks;rank 4;3048 with 0x1;guild tab;balance "
                "2500;3052 100;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(GuildRanksProgramTest, RanksWindowSetsAPermissionAndTheGuildVaultTakesADeposit) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
