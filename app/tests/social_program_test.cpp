// The Social window in the whole client (WinMain in a forked child in a real X window on a virtual display of its own,
// OpenGL on Mesa, OpenAL's null output) against the demo, played through the X server's input injection: the Social
// key opens the window on the Who tab, whose query (310) brings the demo's three results; the Friends tab asks for
// the friend list (309) and shows the online friend in the online colour and the offline one as "Offline"; the GMs
// tab lists only the game master; a right click on a Who row opens the player menu, whose " Add to Ignore List "
// sends 306 and the demo's echo puts the name on the Ignore tab; the guild tab's War button opens "Guild War".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_chat.h"
#include "app/tests/program_screens.h"
#include "game/entities/actor.h"
#include "game/entities/game_world.h"
#include "gui/glyph.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/menu.h"
#include "gui/widgets/string.h"
#include "gui/windows/game_window.h"
#include "gui/windows/popup_menu.h"
#include "gui/windows/window_services.h"
#include "tools/sample_data/sample_archive.h"
#include "tools/scripted_server/demo_server.h"
#include "ui/local_player.h"
#include "ui/social/social_wnd.h"
#include "ui/ui_manager.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 150;
constexpr int32_t kIgnoreAdd = 1046;

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    int frames = 0;
    int Wait() { return ++frames; }
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

bool InWorld() {
    return LoginFlow().gameState == kGameInWorld && TheGameWorld() && TheUIMgr();
}
SocialWnd* Social() {
    return InWorld() ? TheSocialWnd() : nullptr;
}
bool Shown() {
    return Social() && GameWindow::IsVisible(Social());
}

std::string CellText(Glyph* list, int32_t column, int32_t row) {
    Glyph* cell = list ? ListBox::GetCell(list, column, row) : nullptr;
    const char* text = cell ? String::GetText(cell) : nullptr;
    return text ? text : "";
}

// The row of a name in a page's list, -1 when it is not listed.
int32_t RowOf(SocialListPage* page, const char* name) {
    return page ? page->FindRow(name) : -1;
}

// The name cell's colour is the palette entry's.
bool InColour(SocialListPage* page, int32_t row, int32_t entry) {
    Glyph* cell = ListBox::GetCell(page->List(), 0, row);
    if (!cell)
        return false;
    int32_t r = 0, g = 0, b = 0, a = 0, pr = 0, pg = 0, pb = 0, pa = 0;
    String::GetCharColor(cell, 0, &r, &g, &b, &a);
    WindowService::PaletteColor(entry, &pr, &pg, &pb, &pa);
    return r == pr && g == pg && b == pb && a == pa;
}

void ClickTab(TabGroupPage* page) {
    XClick(page->tabButton);
    g_run.frames = 0;
}

// The shown player menu's item of a command.
Glyph* MenuCommand(int32_t command) {
    Glyph* menu = PopupMenu::Current();
    if (!menu || PopupMenu::CurrentKind() != SocialWnd::kMenuKind || !(menu->flags & GF_SHOWN))
        return nullptr;
    for (int32_t i = 0; i < Menu::GetItemCount(menu); ++i)
        if (Glyph::GetControlId(Menu::GetItem(menu, i)) == command)
            return Menu::GetItem(menu, i);
    return nullptr;
}


std::string Diagnosis() {
    SocialWnd* w = Social();
    char text[400];
    std::snprintf(text, sizeof text, " state %d social %s tab %d who %d friends %d gms %d ignore %d menu %d demo '%s'",
                  int(LoginFlow().gameState), w ? (Shown() ? "shown" : "hidden") : "none", w ? w->GetCurrentTab() : -2,
                  w ? int(w->Who()->Records().size()) : -1,
                  w && w->Friends() ? ListBox::GetRowCount(w->Friends()->List()) : -1,
                  w ? ListBox::GetRowCount(w->Gms()->List()) : -1, w ? ListBox::GetRowCount(w->Ignores()->List()) : -1,
                  PopupMenu::CurrentKind(), g_demo.LastLine().c_str());
    return text;
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

// The search the Who page sends on opening: the level range that entering the world set around the player's level
// (5 below, not under 0, to 5 above), any county, no flags.
std::string WhoQueryLine() {
    constexpr int32_t kLevelAttribute = 31;
    const Actor* player = local_player::Get();
    const int32_t level = player ? player->GetAttribute(kLevelAttribute) : 0;
    return "social 310 " + std::to_string(std::max(0, level - 5)) + " " + std::to_string(level + 5) + " 0 0";
}

std::vector<Step> Road() {
    return {
        {"in the world", [] { return g_demo.Saw("scene done") && InWorld() && g_run.Wait() > 30; },
         [] {
             XFocusMainWindow();
             g_run.frames = 0;
         }},
        {"focused", [] { return g_run.Wait() > 2 && !ChatInputFocused(); }, [] { XPress(XK_o); }},
        {"the Who results",
         [] {
             return Shown() && Social()->GetCurrentTab() == 0 && g_demo.Saw(WhoQueryLine()) &&
                    Social()->Who()->Records().size() == 3;
         },
         [] {
             WhoPage* who = Social()->Who();
             Note("who " + std::to_string(ListBox::GetRowCount(who->List())) + " " +
                  (RowOf(who, "Marshal Ives") >= 0 ? "with the GM" : "without the GM"));
             ClickTab(Social()->Friends());
         }},
        {"the friends",
         [] {
             FriendsPage* f = Social()->Friends();
             return g_demo.Saw("social 309") && f->IsCurrent() && RowOf(f, "Tamsin") >= 0 && RowOf(f, "Bram") >= 0 &&
                    f->Records()[size_t(f->FindRecord("Bram"))].level == 12;
         },
         [] {
             FriendsPage* f = Social()->Friends();
             const int32_t bram = RowOf(f, "Bram"), tamsin = RowOf(f, "Tamsin");
             Note("Bram " + std::string(CellText(f->List(), 2, bram) != "Offline" ? "online" : "offline") +
                  (InColour(f, bram, 152) ? " 152" : "") + ", Tamsin " + CellText(f->List(), 2, tamsin) +
                  (InColour(f, tamsin, 151) ? " 151" : ""));
             ClickTab(Social()->Gms());
         }},
        {"the GMs",
         [] {
             GmsPage* g = Social()->Gms();
             return g->IsCurrent() && g_run.Wait() > 3 && ListBox::GetRowCount(g->List()) == 1 &&
                    RowOf(g, "Marshal Ives") == 0;
         },
         [] {
             Note("gms Marshal Ives only");
             ClickTab(Social()->Who());
         }},
        {"back on Who",
         [] { return Social()->Who()->IsCurrent() && g_run.Wait() > 3 && RowOf(Social()->Who(), "Rowan") >= 0; },
         [] {
             WhoPage* who = Social()->Who();
             Glyph* row = ListBox::GetRow(who->List(), RowOf(who, "Rowan"));
             XClick(row);
             g_run.frames = 0;
         }},
        {"Rowan selected",
         [] {
             const SocialContact* selected = Social()->Who()->GetSelected();
             return g_run.Wait() > 3 && selected && std::string(selected->name) == "Rowan";
         },
         [] {
             XButton(3, true);
             XButton(3, false);
         }},
        {"the player menu", [] { return MenuCommand(kIgnoreAdd) != nullptr; },
         [] {
             Note(std::string("menu on ") + Social()->MenuTargetName());
             XClick(MenuCommand(kIgnoreAdd));
         }},
        {"ignored", [] { return g_demo.Saw("social 306 Rowan") && RowOf(Social()->Ignores(), "Rowan") >= 0; },
         [] {
             Note("306 Rowan, on the Ignore tab");
             ClickTab(Social()->Ignores());
         }},
        {"the Ignore tab", [] { return Social()->Ignores()->IsCurrent() && g_run.Wait() > 3; },
         [] { ClickTab(Social()->Roster()); }},
        {"the guild tab",
         [] {
             return Social()->Roster()->IsCurrent() && g_run.Wait() > 3 &&
                    Social()->Roster()->Button(GuildRosterPage::kWar);
         },
         [] { XClick(Social()->Roster()->Button(GuildRosterPage::kWar)); }},
        {"Guild War",
         [] {
             GameWindow* war = TheUIMgr()->Window(UiWin::kGuildWar);
             return war && GameWindow::IsVisible(war);
         },
         [] {
             char title[64] = "";
             TheUIMgr()->Window(UiWin::kGuildWar)->GetTitle(title, sizeof title);
             Note(std::string("war window ") + title);
             g_run.Close("");
         }},
    };
}

[[noreturn]] void RunClient(const std::string& folder) {
    if (!XOpenInput())
        _exit(3);
    const int result = RunProgramSteps(g_run, Road(), kRunSeconds, folder, Frame, "x11");
    Report(result, g_run, NotesField(g_run) + " " + DemoField(g_demo));
}

}  // namespace

#ifdef ZX_XVFB
TEST(SocialProgramTest, WhoFriendsGmsTheMenuIgnoresAndTheGuildTabOpensTheWar) {
    ProgramFolder folder("zx_social_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    // The sample configuration with guild wars on (the guild tab's War button).
    std::ifstream sample(std::string(sample_data::SourceFilesFolder()) + "/appconfig.ini", std::ios::binary);
    std::stringstream text;
    text << sample.rdbuf() << "GuildWars=1\n";
    const std::string config = text.str();
    // One character, so the remembered login goes into the world without a key pressed.
    ASSERT_TRUE(folder.StartDemo(g_peer, "--slots", "1",
                                 {{"appconfig.ini", std::vector<uint8_t>(config.begin(), config.end())}}));
    ASSERT_EQ(RunProgram({ZX_REMEMBER_LOGIN, "visitor"}, "whatever\n"), 0);
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[who 3 with the GM;Bram online 152, Tamsin Offline 151;"
                "gms Marshal Ives only;menu on Rowan;306 Rowan, on the Ignore tab;war window Guild War;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(SocialProgramTest, WhoFriendsGmsTheMenuIgnoresAndTheGuildTabOpensTheWar) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
