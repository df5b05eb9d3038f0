// The start-menu bar in the whole client (WinMain in a forked child under Xvfb, OpenGL on Mesa, OpenAL's null
// output) against the demo: Esc opens the Start popup (the sample bindings also put Exit Game on Esc, whose question
// is answered No); the popup's "Waypoints" row opens the waypoints window, whose Create makes a waypoint at the
// player through the edit dialog (which names it after the demo's area); the popup's "Exit Game" row asks the exit
// question, Yes leaves for the character selection, and the layout file written at leaving holds the waypoint's
// WAYPOINT line. Before leaving, the popup's "Help Tips" row closes the tips panel and a second click opens it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "gui/glyph.h"
#include "gui/widgets/menu.h"
#include "gui/widgets/message_box.h"
#include "gui/windows/popup_menu.h"
#include "gui/windows/start_menu.h"
#include "gui/windows/window_services.h"
#include "render/flash/v3d_flash.h"
#include "tools/sample_data/sample_world.h"
#include "ui/lobby/lobby_screens.h"
#include "ui/start_menu_bar.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/waypoints_wnd.h"
#include "ui/window_layout.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 150;
constexpr char kExitQuestion[] = "Are you sure you want to exit to character select?";

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    std::string character;
    std::string expectedLine;
    bool secondEsc = false;
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

StartMenu* Bar() {
    return LoginFlow().gameState == kGameInWorld ? TheStartMenu() : nullptr;
}

bool PopupOpen() {
    StartMenu* bar = Bar();
    return bar && bar->mainMenu && PopupMenu::Current() == bar->mainMenu && (bar->mainMenu->flags & GF_SHOWN);
}

// The Start popup's row of a command.
Glyph* PopupRow(int32_t command) {
    StartMenu* bar = Bar();
    if (!bar || !bar->mainMenu)
        return nullptr;
    for (int32_t i = 0, n = Menu::GetItemCount(bar->mainMenu); i < n; ++i)
        if (Glyph* item = Menu::GetItem(bar->mainMenu, i); Glyph::GetControlId(item) == command)
            return item;
    return nullptr;
}

Glyph* BarControl(int32_t id) {
    StartMenu* bar = Bar();
    return bar && bar->client ? Glyph::FindChildById(bar->client, id) : nullptr;
}

// The help tips panel: the UI manager's slot and the movie it names.
constexpr int32_t kHelpTips = 100;

bool TipsOpen() {
    UIMgr* ui = TheUIMgr();
    return ui && ui->tipsMovie && V3D_FlashFindUIMovie("tips") == ui->tipsMovie;
}

bool TipsClosed() {
    UIMgr* ui = TheUIMgr();
    return ui && !ui->tipsMovie && !V3D_FlashFindUIMovie("tips");
}

WaypointsWnd* Waypoints() {
    return LoginFlow().gameState == kGameInWorld ? TheWaypointsWnd() : nullptr;
}

std::string LayoutFile() {
    char name[512];
    if (g_run.character.empty() || !WindowLayoutFileName(g_run.character.c_str(), name, sizeof name))
        return "";
    std::string path = name;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Diagnosis() {
    WaypointsWnd* w = Waypoints();
    char text[400];
    std::snprintf(text, sizeof text,
                  " state %d scene %d bar %d shown %d focus %d popup %d waypoints %d rows %d dialog %d question %d "
                  "line '%s'",
                  int(LoginFlow().gameState), int(g_demo.Saw("scene done")), Bar() != nullptr,
                  Bar() ? int(GameWindow::IsVisible(Bar())) : -1, FocusedEdit() != nullptr, int(PopupOpen()),
                  w != nullptr, w ? w->RowCount() : -1, w && w->editor ? int(GameWindow::IsVisible(w->editor)) : -1,
                  BoxAsking(kExitQuestion) != nullptr, g_run.expectedLine.c_str());
    return text;
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    return XFromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"in the world with the bar", [] { return g_demo.Saw("scene done") && Bar() && GameWindow::IsVisible(Bar()); },
         [] {
             g_run.character = UiShellCall::CharacterName() ? UiShellCall::CharacterName() : "";
             Press(wnd::VK_ESCAPE);
         }},
        // Esc opens the Start popup; the sample bindings also run Exit Game, whose question is answered No.
        // The first Esc may only leave the chat line (a text field holds the keys); then Esc again.
        {"the Start popup",
         [] {
             if (!PopupOpen() && !WindowService::TextInputFocused() && !g_run.secondEsc) {
                 g_run.secondEsc = true;
                 Press(wnd::VK_ESCAPE);
             }
             return PopupOpen() && Shows("Exit Game") && Shows("Waypoints");
         },
         [] {
             Note("Esc: Start popup");
             if (Glyph* no = ButtonOfBox(kExitQuestion, MB_NO))
                 Click(no);
         }},
        {"no question", [] { return !BoxAsking(kExitQuestion); },
         [] {
             if (!PopupOpen())
                 Click(BarControl(kStartButton));
         }},
        {"the popup again", [] { return PopupOpen() && PopupRow(40) != nullptr; }, [] { Click(PopupRow(40)); }},
        {"the waypoints window", [] { return Waypoints() && GameWindow::IsVisible(Waypoints()); },
         [] { Click(Glyph::FindChildById(Waypoints()->client, WaypointsWnd::kCreate)); }},
        {"the edit dialog", [] { return Waypoints()->editor && GameWindow::IsVisible(Waypoints()->editor); },
         [] {
             Note(std::string("edit dialog named ") + Waypoints()->editor->name);
             Click(Waypoints()->editor->Control(WaypointEditWnd::kOk));
         }},
        {"one waypoint", [] { return Waypoints()->RowCount() == 1; },
         [] {
             const WaypointRecord* r = Waypoints()->RecordAt(0);
             char line[256];
             std::snprintf(line, sizeof line, "WAYPOINT_0=%s,%d,%d,%d", r->name, SaturateToInt(r->x),
                           SaturateToInt(r->y), SaturateToInt(r->z));
             g_run.expectedLine = line;
             Note("waypoint made");
             Click(BarControl(kStartButton));
         }},
        // "Help Tips" closes the tips panel the layout opened with the world, and a second time opens it again
        // (without a tip from the server it then shows nothing; the pointer goes through it).
        {"the popup for the tips", [] { return PopupOpen() && PopupRow(kHelpTips) != nullptr && TipsOpen(); },
         [] { Click(PopupRow(kHelpTips)); }},
        {"the tips closed", [] { return TipsClosed(); },
         [] {
             Note("Help Tips: closed");
             Click(BarControl(kStartButton));
         }},
        {"the popup for the tips again", [] { return PopupOpen() && PopupRow(kHelpTips) != nullptr; },
         [] { Click(PopupRow(kHelpTips)); }},
        {"the tips open again", [] { return TipsOpen(); },
         [] {
             Note("Help Tips: open");
             Click(BarControl(kStartButton));
         }},
        {"the popup for leaving", [] { return PopupOpen() && PopupRow(99) != nullptr; }, [] { Click(PopupRow(99)); }},
        {"exit question", [] { return ButtonOfBox(kExitQuestion, MB_YES) != nullptr; },
         [] {
             Note("Exit Game asks");
             Click(ButtonOfBox(kExitQuestion, MB_YES));
         }},
        {"back at the selection",
         [] {
             return LoginFlow().gameState != kGameInWorld && !TheGameWorld() &&
                    LobbyScreens().IsCurrent(LobbyScreenKind::kCharSelect);
         },
         [] {
             const std::string file = LayoutFile();
             Note(file.find("\r\n" + g_run.expectedLine + "\r\n") != std::string::npos ? "WAYPOINT line saved"
                                                                                       : "no WAYPOINT line");
             // The look stored at leaving is what the player wore: Ada's hat and shirt come back with her.
             const CharacterSlotRecord& ada = LoginFlow().session.characters[0];
             char look[160];
             std::snprintf(look, sizeof look, "%s wears %d and %d", ada.name, int(ada.boltOns[0]), int(ada.boltOns[6]));
             Note(look);
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder) {
    RunRoutedXClient(g_run, Road(), kRunSeconds, folder, Frame, [&] { return NotesField(g_run); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(StartMenuProgramTest, EscOpensTheStartPopupAWaypointIsSavedAndExitGameAsks) {
    ProgramFolder folder("zx_start_menu_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[Esc: Start popup;edit dialog named Demo yard;waypoint made;"
                "Help Tips: closed;Help Tips: open;Exit Game asks;"
                "WAYPOINT line saved;Ada wears " +
                    std::to_string(sample_data::kHatObjectId) + " and " + std::to_string(sample_data::kShirtObjectId) +
                    ";\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(StartMenuProgramTest, EscOpensTheStartPopupAWaypointIsSavedAndExitGameAsks) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
