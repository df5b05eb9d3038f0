// The abilities trainer in the whole client (WinMain in a forked child in a real X window on a virtual display of its
// own, OpenGL on Mesa, OpenAL's null output) against the demo, played through the X server's input injection. The
// player walks up to the demo's trainer behind the start (aiming, the mouse turns the view) and clicks it, which
// greets it, and "Abilities Trainer" lists its three abilities; a click on the first ability's row and one on "Buy"
// send 2054, the demo teaches it (a knowledge of the ability's id) for its price in chips, and "Done" closes the
// window, emptied.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/program_world_use.h"
#include "game/entities/game_world.h"
#include "gui/glyph.h"
#include "gui/widgets/list_box.h"
#include "gui/windows/game_window.h"
#include "tools/scripted_server/demo_server.h"
#include "ui/definitions.h"
#include "ui/economy/trainer_wnd.h"
#include "ui/local_player.h"
#include "ui/ui_manager.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 150;
constexpr UID kTrainerUid{zxtest::kDemoTrainerUid, 0xA0000001u};
constexpr int32_t kSteadyAim = 5101, kSteadyAimPrice = 500;

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;
RoadFight g_fight;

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
TrainerWnd* Trainer() {
    return InWorld() ? TheTrainerWnd() : nullptr;
}
bool TrainerShown() {
    return Trainer() && GameWindow::IsVisible(Trainer());
}
Glyph* Control(int32_t id) {
    TrainerWnd* w = Trainer();
    return w && w->client ? Glyph::FindChildById(w->client, id) : nullptr;
}
Glyph* List() {
    return Control(TrainerWnd::kListId);
}
// The first row of the list (the first ability the demo offers).
Glyph* FirstRow() {
    Glyph* list = List();
    return list && ListBox::GetRowCount(list) > 0 ? ListBox::GetRow(list, 0) : nullptr;
}
bool Learned() {
    return InWorld() && FindKnowledge(TheUIMgr(), kSteadyAim) != nullptr;
}

std::string Diagnosis() {
    TrainerWnd* w = Trainer();
    Glyph* row = FirstRow();
    char text[400];
    std::snprintf(text, sizeof text,
                  " state %d trainer %s abilities %d shown %d row at %d,%d %dx%d selected %d chips %d learned %d "
                  "last demo '%s'",
                  int(LoginFlow().gameState), w ? (GameWindow::IsVisible(w) ? "shown" : "hidden") : "none",
                  w ? w->AbilityCount() : -1, w ? w->ShownCount() : -1, row ? row->absX : -1, row ? row->absY : -1,
                  row ? row->width : 0, row ? row->height : 0, List() ? ListBox::GetSelectedIndex(List()) : -2,
                  InWorld() ? local_player::Attribute(17) : -1, int(Learned()), g_demo.LastLine().c_str());
    return text;
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis() + RoadFightDiagnosis(g_fight, g_demo); });
}

std::vector<Step> Road() {
    std::vector<Step> road = {
        {"in the world with the trainer",
         [] {
             return g_demo.Saw("scene done") && InWorld() && TheGameWorld()->FindCharacter(kTrainerUid) &&
                    g_run.Wait() > 30;
         },
         [] {
             XFocusMainWindow();
             g_run.frames = 0;
             g_fight = RoadFight();
         }},
        {"focused", [] { return g_run.Wait() > 2; }, [] {}},
    };
    WalkUpAndClickThing(&road, g_fight, CharacterAt(kTrainerUid, kChestHeight), kClickReach, "aim at the trainer",
                        "the trainer clicked", [] { return g_demo.Saw("trainer questor 767"); });
    Append(&road,
           {
               {"the trainer's list",
                [] { return g_demo.Saw("trainer questor 767") && TrainerShown() && Trainer()->AbilityCount() == 3; },
                [] {
                    Note("three abilities");
                    g_run.frames = 0;
                }},
               {"laid out", [] { return FirstRow() && FirstRow()->height > 0 && g_run.Wait() > 5; },
                [] { XClick(FirstRow()); }},
               {"the first ability chosen", [] { return ListBox::GetSelectedIndex(List()) == 0; },
                [] { XClick(Control(TrainerWnd::kBuyId)); }},
               {"bought",
                [] {
                    return g_demo.Saw("trainer 2054 767 2684354561 1 5101") && Learned() &&
                           local_player::Attribute(17) == zxtest::kDemoCash - kSteadyAimPrice;
                },
                [] {
                    Note("2054, learned");
                    XClick(Control(TrainerWnd::kDoneId));
                }},
               {"closed", [] { return !TrainerShown() && Trainer()->AbilityCount() == 0; },
                [] {
                    Note("closed");
                    g_run.Close("");
                }},
           });
    return road;
}

[[noreturn]] void RunClient(const std::string& folder) {
    RunRoutedXClient(g_run, Road(), kRunSeconds, folder, Frame,
                     [&] { return NotesField(g_run) + " " + DemoField(g_demo); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(TrainerProgramTest, TheTrainersListABuyByClicksAndDone) {
    ProgramFolder folder("zx_trainer_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    // One character, so the remembered login goes into the world without a key pressed.
    ASSERT_TRUE(folder.StartDemo(g_peer, "--slots", "1"));
    ASSERT_EQ(RunProgram({ZX_REMEMBER_LOGIN, "visitor"}, "whatever\n"), 0);
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[three abilities;2054, learned;closed;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(TrainerProgramTest, TheTrainersListABuyByClicksAndDone) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
