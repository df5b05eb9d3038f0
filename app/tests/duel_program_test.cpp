// A duel and a blood-sports board in the whole client (WinMain in a forked child in a real X window on a virtual
// display of its own, OpenGL on Mesa, OpenAL's null output) against the demo, typed into the chat line through the
// X server's input injection: "/duel Warden" sends 3090 with the Warden's slot; the challenge line, then "Dueling
// Warden" with the countdown and "You have won the duel." show in the Duel Status window, which hides itself 30
// seconds later; "/demo bloodsports" fills the Player Score lists and moves the scoreboard's flags to the demo's
// positions.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_chat.h"
#include "app/tests/program_screens.h"
#include "gui/glyph.h"
#include "gui/widgets/edit.h"
#include "gui/windows/game_window.h"
#include "ui/social/duel_mgr.h"
#include "ui/social/duel_status_wnd.h"
#include "ui/social/score_wnds.h"
#include "ui/ui_manager.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 240;

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    int frames = 0;
    int Wait() { return ++frames; }
    bool sawStartsIn = false, sawTimeLeft = false;
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

bool InWorld() {
    return LoginFlow().gameState == kGameInWorld && TheUIMgr() && g_demo.Saw("scene done");
}

template <class Window>
Window* Find(UiWin which) {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<Window*>(ui->Window(which)) : nullptr;
}

std::string Line(Glyph* label) {
    char text[256] = "";
    if (label)
        Edit::GetText(label, text, sizeof text);
    return text;
}

std::string DuelLine() {
    DuelStatusWnd* w = Find<DuelStatusWnd>(UiWin::kDuelStatus);
    return w ? Line(w->StatusLine()) : std::string();
}

bool StatusShown() {
    DuelStatusWnd* w = Find<DuelStatusWnd>(UiWin::kDuelStatus);
    return w && GameWindow::IsVisible(w);
}

// Watches the countdown line each frame while the duel runs.
void WatchCountdown() {
    DuelStatusWnd* w = Find<DuelStatusWnd>(UiWin::kDuelStatus);
    const std::string line = w ? Line(w->CountdownLine()) : std::string();
    g_run.sawStartsIn |= line.rfind("Starts in 0:0", 0) == 0;
    g_run.sawTimeLeft |= line.rfind("Time left ", 0) == 0;
}

bool ScoreListsFilled() {
    PlayerScoreWnd* w = Find<PlayerScoreWnd>(UiWin::kScore);
    if (!w || w->Sides().size() != 2 || !GameWindow::IsVisible(w))
        return false;
    const auto& sides = w->Sides();
    return sides[0].rows.size() == 2 && sides[1].rows.size() == 2 && sides[1].rows[0].cells[0] == "Warden";
}

bool FlagsPlaced() {
    EventScoreWnd* w = Find<EventScoreWnd>(UiWin::kEventScore);
    return w && GameWindow::IsVisible(w) && w->Mode() == EventScoreWnd::kCaptureFlag && w->TeamAt(0).shown == 60 &&
           w->TeamAt(1).shown == 35 && w->TeamAt(0).score == 2;
}

std::string Diagnosis() {
    char text[480];
    const EventScoreWnd* board = Find<EventScoreWnd>(UiWin::kEventScore);
    std::snprintf(text, sizeof text,
                  " state %d chat focused %d status '%s' shown %d starts %d left %d board %s mode %d flags %d/%d of "
                  "%d/%d score %d last demo '%s'",
                  int(LoginFlow().gameState), int(ChatInputFocused()), DuelLine().c_str(), int(StatusShown()),
                  int(g_run.sawStartsIn), int(g_run.sawTimeLeft),
                  board ? (GameWindow::IsVisible(board) ? "shown" : "hidden") : "none", board ? int(board->Mode()) : -1,
                  board ? int(board->TeamAt(0).shown) : 0, board ? int(board->TeamAt(1).shown) : 0,
                  board ? int(board->TeamAt(0).target) : 0, board ? int(board->TeamAt(1).target) : 0,
                  board ? int(board->TeamAt(0).score) : 0, g_demo.LastLine().c_str());
    return text + DemoField(g_demo);
}

void Frame() {
    g_demo.Read(0);
    WatchCountdown();
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    std::vector<Step> road;
    XFocusedInTheWorld(&road, [] { return InWorld(); });
    XTypeCommand(&road, "the challenge", "/duel Warden");
    road.push_back({"3090 with the Warden's slot", [] { return g_demo.Saw("duel 3090 40"); },
                    [] { Note("challenged"); }});
    road.push_back({"the challenge line", [] { return ChatShows("You have challenged Warden to a duel!"); },
                    [] { Note("line"); }});
    road.push_back({"dueling", [] { return StatusShown() && DuelLine() == "Dueling Warden"; },
                    [] { Note("dueling"); }});
    road.push_back({"won", [] { return StatusShown() && DuelLine() == "You have won the duel."; },
                    [] {
                        Note(g_run.sawStartsIn && g_run.sawTimeLeft ? "counted" : "no countdown");
                        Note("won");
                    }});
    road.push_back({"hidden after 30 seconds", [] { return !StatusShown(); }, [] { Note("hidden"); }});
    XTypeCommand(&road, "the boards", "/demo bloodsports");
    road.push_back({"the score lists", ScoreListsFilled, [] { Note("lists"); }});
    road.push_back({"the flags", FlagsPlaced, [] {
                        Note("flags");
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
TEST(DuelProgramTest, TheWardenIsChallengedBeatenAndTheBoardsFill) {
    ProgramFolder folder("zx_duel_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    // One character, so the remembered login goes into the world without a key pressed.
    ASSERT_TRUE(folder.StartDemo(g_peer, "--slots", "1"));
    ASSERT_EQ(RunProgram({ZX_REMEMBER_LOGIN, "visitor"}, "whatever\n"), 0);
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[challenged;line;dueling;counted;won;hidden;lists;flags;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(DuelProgramTest, TheWardenIsChallengedBeatenAndTheBoardsFill) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
