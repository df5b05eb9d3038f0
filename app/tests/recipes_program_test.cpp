// The recipes window and the crafting queue in the whole client (WinMain in a forked child on SDL offscreen, OpenGL on
// Mesa, OpenAL's null output) against the demo. The demo's three recipes arrive once the scene is done; the Recipes
// window lists the flask made from two bandages, a click on "Create" sends 2091, and "Active Recipes" shows the craft
// pending, then running with its time left, then "Finished"; a click on "Complete" sends 2094 and the row goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "game/entities/game_world.h"
#include "gui/glyph.h"
#include "gui/windows/game_window.h"
#include "platform/window/main_window.h"
#include "platform/window/window.h"
#include "ui/economy/active_recipes_wnd.h"
#include "ui/economy/recipes_wnd.h"
#include "ui/ui_manager.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 150;
constexpr int32_t kFlaskRecipe = 9001;

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    int frames = 0;
    int Wait() { return ++frames; }
    // The queue's first row as any frame saw it: a slow frame may pass a step's moment, not the frame's look.
    bool sawPending = false, sawRunning = false;
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

bool InWorld() {
    return LoginFlow().gameState == kGameInWorld && TheGameWorld();
}
RecipesWnd* Recipes() {
    return InWorld() ? TheRecipesWnd() : nullptr;
}
ActiveRecipesWnd* Queue() {
    RecipesWnd* w = Recipes();
    return w ? w->queue : nullptr;
}
std::string Status() {
    ActiveRecipesWnd* q = Queue();
    if (!q || q->RowCount() == 0)
        return "";
    const std::string row = q->RowText(0);
    return row.substr(row.rfind('|') + 1);
}
Glyph* Control(GameWindow* w, int32_t id) {
    return w && w->client ? Glyph::FindChildById(w->client, id) : nullptr;
}

std::string Diagnosis() {
    RecipesWnd* w = Recipes();
    ActiveRecipesWnd* q = Queue();
    return std::string(" recipes ") + (w ? std::to_string(w->book.Count()) : "none") + " tabs " +
           (w ? std::to_string(w->TabCount()) : "-") + " create " + (w && w->CreateEnabled() ? "on" : "off") +
           " queue rows " + (q ? std::to_string(q->RowCount()) : "-") + " first '" + (q ? q->RowText(0) : "") +
           "' last demo '" + g_demo.LastLine() + "'";
}

void Frame() {
    g_demo.Read(0);
    const std::string status = Status();
    g_run.sawPending = g_run.sawPending || status == "Pending";
    g_run.sawRunning = g_run.sawRunning || (!status.empty() && status != "Pending" && status != "Finished");
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    return FromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"the recipes arrive",
         [] { return g_demo.Saw("scene done") && Recipes() && Recipes()->FindRecipe(kFlaskRecipe) && Queue(); },
         [] {
             Note("recipes");
             Recipes()->Show(true, true);
             // The row is chosen through the section list's own selection (the list's notice reaches the window).
             Recipes()->SelectRecipe(kFlaskRecipe);
             g_run.frames = 0;
         }},
        {"the flask can be made", [] { return Recipes()->CreateEnabled() && g_run.Wait() > 5; },
         [] { Click(Control(Recipes(), RecipesWnd::kCreateId)); }},
        {"pending", [] { return g_demo.Saw("craft 2091 9001") && GameWindow::IsVisible(Queue()) && g_run.sawPending; },
         [] { Note("2091, pending"); }},
        {"running", [] { return g_run.sawRunning; }, [] { Note("running"); }},
        {"finished", [] { return Status() == "Finished"; },
         [] {
             Note("finished");
             Queue()->SelectRow(0);
             g_run.frames = 0;
         }},
        {"complete chosen", [] { return g_run.Wait() > 5; },
         [] { Click(Control(Queue(), ActiveRecipesWnd::kActId)); }},
        {"collected", [] { return g_demo.Saw("craft 2094 880 2684354561") && Queue()->RowCount() == 0; },
         [] {
             Note("2094, row gone");
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder) {
    const int result = RunProgramSteps(g_run, Road(), kRunSeconds, folder, Frame);
    Report(result, g_run, NotesField(g_run) + " " + DemoField(g_demo));
}

}  // namespace

TEST(RecipesProgramTest, CreateSendsACraftThatRunsFinishesAndIsCollected) {
    ProgramFolder folder("zx_recipes_program");
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[recipes;2091, pending;running;finished;2094, row gone;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
