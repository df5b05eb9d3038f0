// The attributes window in the whole client (WinMain in a forked child under Xvfb, OpenGL on Mesa, OpenAL's null
// output) against the demo: the attributes key shows the demo's attributes; a press on the Coordination row's name
// selects it, two clicks on the spinner put 10 AP (two points) on it, Apply and Yes send them (2105); the demo's
// answer grants a full respec, whose Respec button starts the preview; its Yes sends the preview (2316 kind 0), the
// demo's answer shows the final step, whose Yes works only once "accept" is typed, and then submits (2316 kind 1).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/spinner.h"
#include "gui/widgets/string.h"
#include "gui/widgets/wnd.h"
#include "gui/windows/game_window.h"
#include "platform/window/main_window.h"
#include "platform/window/window.h"
#include "ui/character/attributes_wnd.h"
#include "ui/definitions.h"
#include "ui/ui_manager.h"
#include "ui/ui_windows.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 150;
constexpr int kAttributesKey = 0x43;  // C: KEYMAP_TOGGLEATTRIBUTESWND in the sample key bindings
constexpr int32_t kCoordination = 3;
// The window's controls: Apply, the spinner, Respec.
constexpr int32_t kApply = 12, kSpinner = 13, kRespec = 17;

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;
StepRun g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

AttributesWnd* Attributes() {
    UIMgr* ui = TheUIMgr();
    return LoginFlow().gameState == kGameInWorld && ui ? dynamic_cast<AttributesWnd*>(ui->Window(UiWin::kAttributes))
                                                       : nullptr;
}

Glyph* Control(int32_t id) {
    AttributesWnd* w = Attributes();
    return w && w->client ? Glyph::FindChildById(w->client, id) : nullptr;
}

Glyph* CoordinationRow() {
    AttributesWnd* w = Attributes();
    const int32_t row = w ? w->RowOf(w->Definition(kCoordination)) : -1;
    return row >= 0 ? ListBox::GetRow(w->List(0), row) : nullptr;
}

// The name cell of the Coordination row (where a player presses to choose it) and the middle of it as drawn.
Glyph* CoordinationName() {
    AttributesWnd* w = Attributes();
    return w ? w->Cell(w->Definition(kCoordination), 0) : nullptr;
}

bool NamePoint(int32_t* x, int32_t* y) {
    const Glyph* name = CoordinationName();
    if (!name)
        return false;
    *x = name->absX + name->scrollX + name->width / 2;
    *y = name->absY + name->scrollY + name->height / 2;
    return true;
}

int32_t Pending() {
    AttributesWnd* w = Attributes();
    return w ? w->Work(kCoordination)->pending : -1;
}

// The message box on the desktop with the title, or null.
Glyph* BoxTitled(const std::string& title) {
    Glyph* desktop = Resources().desktop;
    for (int32_t i = Glyph::GetChildCount(desktop) - 1; i >= 0; --i) {
        Glyph* box = Glyph::GetChild(desktop, i);
        if (!box || !Glyph::IsOfClass(MessageBoxClassId, box) || !Glyph::IsVisible(box))
            continue;
        char text[128] = "";
        if (Glyph* label = Wnd::GetTitle(box))
            Edit::GetText(label, text, sizeof text);
        if (title == text)
            return box;
    }
    return nullptr;
}

Glyph* Yes(const std::string& title) {
    Glyph* box = BoxTitled(title);
    return box ? Glyph::FindChildById(box, MB_YES) : nullptr;
}

bool Enabled(const Glyph* g) {
    return g && Glyph::IsEffectivelyEnabled(g);
}

std::string BoxText(const std::string& title) {
    Glyph* box = BoxTitled(title);
    return box ? EditText(MessageBox::GetTextGlyph(box)) : "";
}

std::string Diagnosis() {
    AttributesWnd* w = Attributes();
    Glyph* row = CoordinationRow();
    Glyph* at = row ? Desktop::FindGlyphAt(Resources().desktop, row->absX + 30, row->absY + row->height / 2) : nullptr;
    char text[600];
    std::snprintf(text, sizeof text,
                  " selected %d current %d focus %d active %d at class %d '%s' parent class %d id %d in window %d row "
                  "%dx%d list at %d,%d %dx%d state %d attributes %d shown %d row at %d,%d mode %d pending %d available "
                  "%d spinner %.0f full %d "
                  "respec shown %d last demo '%s'",
                  w ? ListBox::GetSelectedIndex(w->List(0)) : -9,
                  w && ListBox::Data(w->List(0)) ? ListBox::Data(w->List(0))->currentIndex : -9,
                  Desktop::GetFocus(Resources().desktop) ? Desktop::GetFocus(Resources().desktop)->classId : -1,
                  Desktop::GetActiveWindow(Resources().desktop) && w
                      ? int(GameWindow::FindWindowOfGlyph(Desktop::GetActiveWindow(Resources().desktop)) == w)
                      : -1,
                  at ? at->classId : -1, at && String::GetText(at) ? String::GetText(at) : "-",
                  at && at->parent ? at->parent->classId : -1, at ? at->controlId : -1,
                  at && w ? int(GameWindow::FindWindowOfGlyph(at) == w) : -1, row ? row->width : -1,
                  row ? row->height : -1, w ? w->List(0)->absX : -1, w ? w->List(0)->absY : -1,
                  w ? w->List(0)->width : -1, w ? w->List(0)->height : -1, int(LoginFlow().gameState), w != nullptr,
                  w ? int(GameWindow::IsVisible(w)) : -1, row ? row->absX : -1, row ? row->absY : -1, w ? w->mode : -1,
                  Pending(), w ? w->availableAp : -1, double(Spinner::GetValue(Control(kSpinner))),
                  w ? w->fullRespecs : -1, Control(kRespec) ? int(Glyph::IsVisible(Control(kRespec))) : -1,
                  g_demo.LastLine().c_str());
    // Where the list keeps its row view (below its header) and its first rows.
    std::string rows;
    if (w && ListBox::Data(w->List(0))) {
        const ListBoxData* d = ListBox::Data(w->List(0));
        char head[80];
        std::snprintf(head, sizeof head, " header %d row view y %d rows:", d->headerHeight,
                      d->rowView ? d->rowView->y : -1);
        rows = head;
        for (int32_t i = 0; i < ListBox::GetRowCount(w->List(0)) && i < 4; ++i)
            rows += " " + std::to_string(ListBox::GetRow(w->List(0), i)->y);
    }
    return text + rows;
}

// Frames drawn since the window was shown: its rows take their places as it is drawn.
int g_shownFrames = 0;

void Frame() {
    g_demo.Read(0);
    g_shownFrames = Attributes() && GameWindow::IsVisible(Attributes()) ? g_shownFrames + 1 : 0;
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    return XFromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"in the world with the demo's attributes",
         [] { return g_demo.Saw("scene done") && CoordinationRow() && Attributes()->totalAp == 20; },
         [] {
             Note("attributes defined");
             Press(kAttributesKey);
         }},
        {"the attributes window shown and drawn", [] { return g_shownFrames >= 10; }, [] { Note("window"); }},
        // The press waits until the name is drawn where it is hit (its row below the list's header).
        {"Coordination's name under the pointer",
         [] {
             int32_t x = 0, y = 0;
             return NamePoint(&x, &y) && Desktop::FindGlyphAt(Resources().desktop, x, y) == CoordinationName();
         },
         [] {
             int32_t x = 0, y = 0;
             NamePoint(&x, &y);
             ClickAt(x, y);
         }},
        {"Coordination selected",
         [] {
             return ListBox::GetRowIfSelected(Attributes()->List(0),
                                              Attributes()->RowOf(Attributes()->Definition(kCoordination))) != nullptr;
         },
         [] { Click(Spinner::GetUpButton(Control(kSpinner))); }},
        {"one point pending", [] { return Pending() == 1; }, [] { Click(Spinner::GetUpButton(Control(kSpinner))); }},
        {"two points pending for 10 AP", [] { return Pending() == 2 && Attributes()->availableAp == 10; },
         [] {
             Note("2 points pending");
             Click(Control(kApply));
         }},
        {"the Spend AP question", [] { return Yes("Spend AP") != nullptr; }, [] { Click(Yes("Spend AP")); }},
        {"the demo took the points and granted a full respec",
         [] { return g_demo.Saw("ap 3 2") && Attributes()->fullRespecs == 1 && Glyph::IsVisible(Control(kRespec)); },
         [] {
             Note("spent");
             Click(Control(kRespec));
         }},
        {"the full respec preview", [] { return Attributes()->mode == AttributesWnd::kFullRespec; },
         [] {
             Note("full respec");
             Click(Control(kApply));
         }},
        {"its first step", [] { return Yes("Full Respec (Step 1 of 2)") != nullptr; },
         [] { Click(Yes("Full Respec (Step 1 of 2)")); }},
        {"the final step, Yes held until the word is typed",
         [] {
             return g_demo.Saw("respec 0 0") && Yes("Respec (Part 2 of 2)") &&
                    BoxText("Respec (Part 2 of 2)").find("You must type \"ACCEPT\" below to accept.") !=
                        std::string::npos &&
                    !Enabled(Yes("Respec (Part 2 of 2)"));
         },
         [] {
             Note("final step");
             Type("AcCePt");
         }},
        {"Yes enabled by the word", [] { return Enabled(Yes("Respec (Part 2 of 2)")); },
         [] { Click(Yes("Respec (Part 2 of 2)")); }},
        {"the respec submitted and ended",
         [] { return g_demo.Saw("respec 1 0") && Attributes()->mode == AttributesWnd::kNormal; },
         [] {
             Note("submitted");
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder) {
    RunRoutedXClient(g_run, Road(), kRunSeconds, folder, Frame, [&] { return NotesField(g_run); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(AttributesProgramTest, SpendingTwoPointsSendsThemAndAFullRespecIsSubmittedOnceAcceptIsTyped) {
    ProgramFolder folder("zx_attributes_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[attributes defined;window;2 points pending;spent;full respec;"
                "final step;submitted;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(AttributesProgramTest, SpendingTwoPointsSendsThemAndAFullRespecIsSubmittedOnceAcceptIsTyped) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
