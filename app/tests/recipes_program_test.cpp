// The recipes window and the crafting queue in the whole client (WinMain in a forked child under Xvfb, OpenGL on
// Mesa, OpenAL's null output) against the demo. The demo's three recipes arrive once the scene is done; the Recipes
// window (the Start popup's "Recipes") lists the flask made from two bandages, a click on its row and one on
// "Create" send 2091, and "Active Recipes" shows the craft
// pending, then running with its time left, then "Finished"; a click on its row and one on "Complete" send 2094 and
// the row goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/program_steps.h"
#include "game/entities/game_world.h"
#include "gui/glyph.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/game_window.h"
#include "platform/window/main_window.h"
#include "platform/window/window.h"
#include "ui/economy/active_recipes_wnd.h"
#include "ui/economy/recipes_wnd.h"
#include "ui/ui_manager.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 150;
constexpr int32_t kFlaskRecipe = 9001;
constexpr int32_t kRecipesCommand = 10;  // the Start popup's "Recipes"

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
std::string QueueStatus() {
    ActiveRecipesWnd* q = Queue();
    if (!q || q->RowCount() == 0)
        return "";
    const std::string row = q->RowText(0);
    return row.substr(row.rfind('|') + 1);
}
Glyph* Control(GameWindow* w, int32_t id) {
    return w && w->client ? Glyph::FindChildById(w->client, id) : nullptr;
}
// The flask recipe's row in the shown Recipes window.
Glyph* FlaskRow() {
    const RecipeRecord* r =
        Recipes() && GameWindow::IsVisible(Recipes()) ? Recipes()->FindRecipe(kFlaskRecipe) : nullptr;
    return r && r->row && Glyph::IsVisible(r->row) ? r->row : nullptr;
}
// The first list box under the glyph, or null.
Glyph* FirstList(Glyph* g) {
    if (!g || Glyph::IsOfClass(ListBoxClassId, g))
        return g;
    for (int32_t i = 0, n = Glyph::GetChildCount(g); i < n; ++i)
        if (Glyph* found = FirstList(Glyph::GetChild(g, i)))
            return found;
    return nullptr;
}
// The crafting queue's first row.
Glyph* QueueRow() {
    Glyph* list = Queue() ? FirstList(Queue()->client) : nullptr;
    return list && ListBox::GetRowCount(list) > 0 ? ListBox::GetRow(list, 0) : nullptr;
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
    const std::string status = QueueStatus();
    g_run.sawPending = g_run.sawPending || status == "Pending";
    g_run.sawRunning = g_run.sawRunning || (!status.empty() && status != "Pending" && status != "Finished");
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    std::vector<Step> road = {
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"the recipes arrive",
         [] { return g_demo.Saw("scene done") && Recipes() && Recipes()->FindRecipe(kFlaskRecipe) && Queue(); },
         [] { Note("recipes"); }},
    };
    FromTheStartPopup(&road, "the Recipes window opened", kRecipesCommand);
    const std::vector<Step> rest = {
        {"the flask's row", [] { return FlaskRow() != nullptr && g_run.Wait() > 3; },
         [] {
             Click(FlaskRow());
             g_run.frames = 0;
         }},
        {"the flask can be made", [] { return Recipes()->CreateEnabled() && g_run.Wait() > 5; },
         [] { Click(Control(Recipes(), RecipesWnd::kCreateId)); }},
        {"pending", [] { return g_demo.Saw("craft 2091 9001") && GameWindow::IsVisible(Queue()) && g_run.sawPending; },
         [] { Note("2091, pending"); }},
        {"running", [] { return g_run.sawRunning; }, [] { Note("running"); }},
        {"finished", [] { return QueueStatus() == "Finished"; },
         [] {
             Note("finished");
             Click(QueueRow());
             g_run.frames = 0;
         }},
        {"complete chosen", [] { return g_run.Wait() > 5; }, [] { Click(Control(Queue(), ActiveRecipesWnd::kActId)); }},
        {"collected", [] { return g_demo.Saw("craft 2094 880 2684354561") && Queue()->RowCount() == 0; },
         [] {
             Note("2094, row gone");
             g_run.Close("");
         }},
    };
    road.insert(road.end(), rest.begin(), rest.end());
    return XFromTheLoginWindow(std::move(road));
}

[[noreturn]] void RunClient(const std::string& folder) {
    RunRoutedXClient(g_run, Road(), kRunSeconds, folder, Frame,
                     [&] { return NotesField(g_run) + " " + DemoField(g_demo); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(RecipesProgramTest, CreateSendsACraftThatRunsFinishesAndIsCollected) {
    ProgramFolder folder("zx_recipes_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[recipes;2091, pending;running;finished;2094, row gone;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(RecipesProgramTest, CreateSendsACraftThatRunsFinishesAndIsCollected) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
