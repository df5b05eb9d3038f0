// The missions in the whole client (WinMain in a forked child in a real X window on a virtual display of its own,
// OpenGL on Mesa, OpenAL's null output) against the demo, played through the X server's input injection: with
// "Mission Groups" on, the missions window's key shows the demo's two missions grouped under their county, named by
// the county answer, and the tracker shows the first (timed) one; "/demo offer" typed in the chat line opens the
// offer window, whose Accept answers 2035 {303, 1} and adds the mission; a right click on the second mission's row
// opens the track menu, whose " Track " item tracks it; "/demo complete" opens the turn-in by itself with its reward
// items, a click on the second item chooses it and Complete answers 2038 {303, 2}.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/keymap.h"
#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_chat.h"
#include "app/tests/program_road_fight.h"
#include "app/tests/program_screens.h"
#include "gui/glyph.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/menu.h"
#include "gui/windows/game_window.h"
#include "gui/windows/popup_menu.h"
#include "tools/sample_data/sample_archive.h"
#include "tools/scripted_server/demo_server.h"
#include "ui/items/item_slot.h"
#include "ui/ui_manager.h"
#include "ui/world/mission_offer_wnd.h"
#include "ui/world/mission_tracker_wnd.h"
#include "ui/world/mission_wnd.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;
using zxtest::kDemoCountyName;
using zxtest::kDemoFirstMissionId;
using zxtest::kDemoMissionCounty;
using zxtest::kDemoOfferMissionId;
using zxtest::kDemoSecondMissionId;

constexpr int kRunSeconds = 200;

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    int frames = 0;
    int Wait() { return ++frames; }
    int clicks = 0;
};
Run g_run;
RoadFight g_fight;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

// The texts the window shows.
bool WindowShows(GameWindow* w, const std::string& text) {
    std::vector<std::string> texts;
    CollectTexts(w ? w->client : nullptr, &texts);
    for (const std::string& t : texts)
        if (t == text)
            return true;
    return false;
}

// The name a tracker slot's shown panel carries.
std::string TrackedName(int slot) {
    MissionTrackerWnd* t = Tracker();
    Glyph* panel = t ? t->SlotAt(slot).panel : nullptr;
    Glyph* name = panel && Glyph::IsVisible(panel) ? Glyph::FindChildById(panel, MissionTrackerWnd::kNameId) : nullptr;
    char text[128] = {};
    if (name)
        Edit::GetText(name, text, sizeof text);
    return text;
}

// The mission's row is in the first county group's list.
int InGroup(int32_t id) {
    MissionWnd* w = Missions();
    const MissionWnd::Row* row = w ? w->FindRow(id) : nullptr;
    return row && !w->Counties().empty() && row->list == w->Counties()[0].list;
}

std::string Diagnosis() {
    MissionWnd* w = Missions();
    MissionOfferWnd* o = Offer();
    MissionTrackerWnd* t = Tracker();
    char key[32] = "";
    GetActionKeyText(41, key, sizeof key);
    char text[700];
    std::snprintf(text, sizeof text,
                  " state %d missions %s rows %d grouped %d counties %d '%s' tracker %s tracked %d/%d offer %s id %d "
                  "turn-in %d chosen %d clicks %d menu %d key '%s' in group %d/%d named %d slots '%s' '%s'",
                  int(LoginFlow().gameState), w ? (Shown(w) ? "shown" : "hidden") : "none", w ? w->RowCount() : -1,
                  w ? int(w->Grouped()) : -1, w ? int(w->Counties().size()) : -1,
                  w && !w->Counties().empty() ? w->Counties()[0].title.c_str() : "-",
                  t ? (Shown(t) ? "shown" : "hidden") : "none", t ? int(t->IsTracked(kDemoFirstMissionId)) : -1,
                  t ? int(t->IsTracked(kDemoSecondMissionId)) : -1, o ? (Shown(o) ? "shown" : "hidden") : "none",
                  o ? o->MissionId() : -1, o ? int(o->TurnIn()) : -1, o ? int(o->Chosen()) : -1, g_run.clicks + g_fight.clicks,
                  PopupMenu::CurrentKind(), key, InGroup(kDemoFirstMissionId), InGroup(kDemoSecondMissionId),
                  int(WindowShows(w, kDemoCountyName)), TrackedName(0).c_str(), TrackedName(1).c_str());
    return text + DemoField(g_demo);
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

// Both demo missions in the one county group, its title the name the county answer gave.
bool GroupedUnderTheCounty() {
    MissionWnd* w = Missions();
    if (!Shown(w) || !w->Grouped() || w->RowCount() != 2 || w->Counties().size() != 1)
        return false;
    const MissionWnd::County& c = w->Counties()[0];
    return c.id == kDemoMissionCounty && !c.waitingForName && InGroup(kDemoFirstMissionId) &&
           InGroup(kDemoSecondMissionId) && WindowShows(w, kDemoCountyName);
}

bool Tracked(int32_t id) {
    return Tracker() && Tracker()->IsTracked(id);
}

// The first (timed) mission is tracked on arrival; the second is not.
bool TrackerShowsTheFirst() {
    return Shown(Tracker()) && TrackedName(0) == "The Lost Lantern" && TrackedName(1).empty();
}

// The second mission's row in the list.
Glyph* SecondRow() {
    MissionWnd* w = Missions();
    const MissionWnd::Row* row = w ? w->FindRow(kDemoSecondMissionId) : nullptr;
    return row && Glyph::IsVisible(row->row) ? row->row : nullptr;
}

// The shown track menu's item of the command, for the second mission.
Glyph* TrackMenuItem() {
    Glyph* menu = PopupMenu::Current();
    MissionWnd* w = Missions();
    const MissionWnd::Row* row = w ? w->FindRow(kDemoSecondMissionId) : nullptr;
    if (!menu || !row || PopupMenu::CurrentKind() != MissionWnd::kMenuKind || !(menu->flags & GF_SHOWN) ||
        PopupMenu::CurrentTarget() != reinterpret_cast<intptr_t>(row->record.get()))
        return nullptr;
    for (int32_t i = 0; i < Menu::GetItemCount(menu); ++i)
        if (Glyph::GetControlId(Menu::GetItem(menu, i)) == MissionWnd::kTrackCommand)
            return Menu::GetItem(menu, i);
    return nullptr;
}

// A right click on the second mission's row every 20 frames until its track menu is up.
bool RightClickSecondRow() {
    if (TrackMenuItem())
        return g_run.Wait() > 3;
    Glyph* row = SecondRow();
    if (row && g_run.Wait() % 20 == 1) {
        ++g_run.clicks;
        XPointAt(row->absX + 30, row->absY + row->height / 2, false);
        XButton(3, true);
        XButton(3, false);
    }
    return false;
}

// The menu's " Track " item clicked every 20 frames while the menu is up, until the second mission is tracked in
// the tracker's second slot.
bool TrackFromTheMenu() {
    if (Tracked(kDemoSecondMissionId) && TrackedName(1) == "Fresh Water")
        return true;
    Glyph* item = TrackMenuItem();
    if (item && g_run.Wait() % 20 == 1) {
        ++g_run.clicks;
        XClick(item);
    }
    return false;
}

std::vector<Step> Road() {
    std::vector<Step> road = {
        {"in the world",
         [] {
             return g_demo.Saw("scene done") && Missions() && Missions()->RowCount() == 2 &&
                    !Missions()->Counties().empty() &&
                    !Missions()->Counties()[0].waitingForName && g_run.Wait() > 30;
         },
         [] {
             XFocusMainWindow();
             g_run.frames = 0;
         }},
        {"focused", [] { return g_run.Wait() > 2 && !ChatInputFocused(); }, [] { g_run.frames = 0; }},
        // The missions window's key, pressed again while the window stays hidden (a press before the window has
        // the keyboard is lost).
        {"the missions window",
         [] {
             if (!Shown(Missions()) && g_run.Wait() % 60 == 1)
                 XPress(XK_l);
             return GroupedUnderTheCounty();
         },
         [] {
             Note(std::string("grouped under ") + Missions()->Counties()[0].title);
             Note(std::string("tracked ") + (Tracked(kDemoFirstMissionId) ? "301" : "-") +
                  (Tracked(kDemoSecondMissionId) ? " 302" : ""));
             g_run.frames = 0;
         }},
        {"the tracker", TrackerShowsTheFirst,
         [] {
             Note("tracker 301");
             g_run.frames = 0;
         }},
        {"the track menu", RightClickSecondRow, [] { g_run.frames = 0; }},
        {"tracked from the menu", TrackFromTheMenu, [] { Note("menu: 302 tracked"); }},
    };
    XTypeCommand(&road, "the offer command", "/demo offer");
    AcceptTheOffer(&road, g_demo, g_run, g_fight, XClick, false);
    XTypeCommand(&road, "the complete command", "/demo complete");
    // The turn-in opens by itself with the reward items to choose from: a click on the second item chooses it,
    // Complete answers with its bit.
    TurnInTheMission(&road, g_demo, g_run, g_fight, XClick);
    road.push_back({"the end", [] { return true; }, [] { g_run.Close(""); }});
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
TEST(MissionsProgramTest, GroupedMissionsTheTrackerAnOfferAndATurnIn) {
    ProgramFolder folder("zx_missions_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    // The sample configuration with the missions grouped by county.
    std::ifstream sample(std::string(sample_data::SourceFilesFolder()) + "/appconfig.ini", std::ios::binary);
    std::stringstream text;
    text << sample.rdbuf() << "Mission Groups=TRUE\n";
    const std::string config = text.str();
    // One character, so the remembered login goes into the world without a key pressed.
    ASSERT_TRUE(folder.StartDemo(g_peer, "--slots", "1",
                                 {{"appconfig.ini", std::vector<uint8_t>(config.begin(), config.end())}}));
    ASSERT_EQ(RunProgram({ZX_REMEMBER_LOGIN, "visitor"}, "whatever\n"), 0);
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[grouped under Ashfall Reach;tracked 301;tracker 301;"
                "menu: 302 tracked;2035 303 1, added;turn-in 303;chosen 1;2038 303 2;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(MissionsProgramTest, GroupedMissionsTheTrackerAnOfferAndATurnIn) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
