// The factions window and the Grapher in the whole client (WinMain in a forked child in a real X window on a virtual
// display of its own, OpenGL on Mesa, OpenAL's null output) against the demo, played through the X server's input
// injection: "/demo factions" typed in the chat line gives the player faction values; the faction key opens the
// window, whose title chooser lists the earned titles of the sample rank file; a title picked from the list and
// "Apply" send 2201; "/demo grapher" shows the Grapher with its three bars at the heights their values give.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_chat.h"
#include "app/tests/program_screens.h"
#include "app/tests/program_steps.h"
#include "game/entities/game_world.h"
#include "gui/glyph.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "gui/windows/game_window.h"
#include "ui/social/factions_wnd.h"
#include "ui/social/grapher_wnd.h"
#include "ui/ui_manager.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 150;
// The demo's title: faction 1's second rank.
constexpr int kWardenRow = 3;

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

FactionsWnd* Factions() {
    return InTheWorld() ? TheFactionsWnd() : nullptr;
}
GrapherWnd* Grapher() {
    return InTheWorld() ? TheGrapherWnd() : nullptr;
}
Glyph* Chooser() {
    return Factions() ? Factions()->Control(FactionsWnd::kTitleId) : nullptr;
}
Glyph* ChooserList() {
    return Chooser() ? Combobox::GetListBox(Chooser()) : nullptr;
}
std::string ChooserRow(int index) {
    Glyph* list = ChooserList();
    const char* text = list ? String::GetText(ListBox::GetFirstCell(list, index)) : nullptr;
    return text ? text : "";
}

std::string Diagnosis() {
    FactionsWnd* f = Factions();
    GrapherWnd* g = Grapher();
    char text[300];
    std::snprintf(text, sizeof text, " state %d factions %s rows %d chosen %#x grapher %s bars %d last demo '%s'",
                  int(LoginFlow().gameState), f ? (GameWindow::IsVisible(f) ? "shown" : "hidden") : "none",
                  ChooserList() ? ListBox::GetRowCount(ChooserList()) : -1, f ? f->ChosenTitle() : 0u,
                  g ? (GameWindow::IsVisible(g) ? "shown" : "hidden") : "none", g ? int(g->Bars().size()) : -1,
                  g_demo.LastLine().c_str());
    return text;
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    std::vector<Step> road;
    XFocusedInTheWorld(&road, [] { return g_demo.Saw("scene done") && InTheWorld(); });
    XTypeCommand(&road, "the factions command", "/demo factions");
    road.push_back({"the titles",
                    [] {
                        return g_demo.Saw("factions") && ChooserList() && ListBox::GetRowCount(ChooserList()) == 6 &&
                               !ChatInputFocused();
                    },
                    [] {
                        Note(ChooserRow(1) + "," + ChooserRow(2) + "," + ChooserRow(3) + "," + ChooserRow(4) + "," +
                             ChooserRow(5));
                        XPress(XK_j);
                    }});
    road.push_back({"the window", [] { return GameWindow::IsVisible(Factions()) && Glyph::IsVisible(Chooser()); },
                    [] {
                        g_run.frames = 0;
                        XClick(Combobox::GetButton(Chooser()));
                    }});
    road.push_back({"the list open",
                    [] {
                        Glyph* row = ListBox::GetRow(ChooserList(), kWardenRow);
                        return Glyph::IsVisible(ChooserList()) && row && Glyph::IsVisible(row) && g_run.Wait() > 3;
                    },
                    [] { XClick(ListBox::GetRow(ChooserList(), kWardenRow)); }});
    road.push_back({"chosen", [] { return Factions()->ChosenTitle() >> 24 == 0x12; },
                    [] { XClick(Factions()->Control(FactionsWnd::kApplyId)); }});
    road.push_back({"applied", [] { return g_demo.Saw("faction 2201 18"); },
                    [] {
                        Note("2201 18");
                        XPress(XK_j);
                    }});
    road.push_back({"closed", [] { return !GameWindow::IsVisible(Factions()); }, [] {}});
    XTypeCommand(&road, "the grapher command", "/demo grapher");
    road.push_back({"the grapher",
                    [] {
                        return g_demo.Saw("grapher") && Grapher() && GameWindow::IsVisible(Grapher()) &&
                               Grapher()->Bars().size() == 3;
                    },
                    [] {
                        GrapherWnd* g = Grapher();
                        int32_t x = 0, y = 0;
                        GameWindow::GetPosition(g, &x, &y);
                        std::string heights;
                        for (size_t k = 0; k < g->Bars().size(); ++k) {
                            const GrapherBarGeometry geo =
                                GrapherWnd::Geometry(g->Bars()[k], int32_t(k + 1), int32_t(g->Bars().size()), x, y);
                            heights += std::to_string(geo.valueHeight) + (k + 1 < g->Bars().size() ? "," : "");
                        }
                        Note("grapher " + g->Text() + " " + heights);
                        g_run.Close("");
                    }});
    return road;
}

[[noreturn]] void RunClient(const std::string& folder) {
    if (!XOpenInput())
        _exit(3);
    const int result = RunProgramSteps(g_run, Road(), kRunSeconds, folder, Frame, "x11");
    Report(result, g_run, NotesField(g_run) + " " + DemoField(g_demo));
}

}  // namespace

#ifdef ZX_XVFB
TEST(FactionsProgramTest, EarnedTitlesApplyAndTheGrapherBars) {
    ProgramFolder folder("zx_factions_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    // One character, so the remembered login goes into the world without a key pressed.
    ASSERT_TRUE(folder.StartDemo(g_peer, "--slots", "1"));
    ASSERT_EQ(RunProgram({ZX_REMEMBER_LOGIN, "visitor"}, "whatever\n"), 0);
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[Ashen Wardens,  Recruit,  Warden,Iron Road,  Hand;2201 18;"
                "grapher Faction Standings 176,99,44;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(FactionsProgramTest, EarnedTitlesApplyAndTheGrapherBars) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
