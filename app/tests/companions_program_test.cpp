// The owned companions in the whole client against the demo (WinMain in a forked child on SDL offscreen, OpenGL on
// Mesa, OpenAL's null output). The player aims at the demo's stable keeper, walks up to it and presses Activate: the
// demo opens "Transportation List" on its stable, where the horse Bess stands parked beside the active pet. The
// horse's row and Activate send the garage command and the demo's new list shows it active; the horse comes out near
// the keeper and "Mount Vitals" shows its name and a drawn health bar. Walking 600 units from the keeper closes the
// list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/aim_world.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/player/player.h"
#include "game/player/player_hooks.h"
#include "gui/glyph.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "gui/windows/game_window.h"
#include "platform/window/window.h"
#include "render/v3d_2d.h"
#include "render/v3d_buffers.h"
#include "ui/companions/companion_vitals_wnd.h"
#include "ui/companions/companion_windows.h"
#include "ui/companions/garage_wnd.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 240;
constexpr UID kKeeperUid{765, 0xA0000001u};
constexpr double kChestHeight = 110;  // where the crosshair is put on the keeper
constexpr double kNear = 200;         // close enough to talk, and the horse comes out within 400 units
constexpr double kAway = 600;         // past the list's 500 units
constexpr int kOnTarget = 3;          // pixels from the window's middle
constexpr int kAimKey = 0x51;         // Q: KEYMAP_TOGGLEAIM in the sample key bindings
constexpr int kActivateKey = 0x45;    // E: KEYMAP_ACTIVATE
constexpr int kForwardKey = 'W';
constexpr int32_t kStringActive = 1027, kStringParked = 1028;
constexpr int32_t kHorseRecord = 0;    // Bess, first in the demo's list

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    AimSteer aim;
    int frames = 0;  // frames since the last step's act
    int Wait() { return ++frames; }
    std::string bar;  // what the health bar's pixels showed
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

Player* Me() {
    return LoginFlow().gameState == kGameInWorld ? Player::Instance() : nullptr;
}
Actor* Keeper() {
    GameWorld* world = TheGameWorld();
    return world && Me() ? world->FindCharacter(kKeeperUid) : nullptr;
}
double Distance() {
    const Actor* a = Keeper();
    const Player* p = Me();
    if (!a || !p)
        return -1;
    return std::hypot(a->Pos.x - p->Pos.x, a->Pos.y - p->Pos.y, a->Pos.z - p->Pos.z);
}

GarageWindow* Garage() {
    return Me() ? TheGarageWindow() : nullptr;
}
bool GarageShown() {
    return Garage() && GameWindow::IsVisible(Garage());
}
CompanionVitalsWindow* Vitals(bool pet) {
    return Me() ? CompanionVitals(pet) : nullptr;
}
bool VitalsShown(bool pet) {
    return Vitals(pet) && GameWindow::IsVisible(Vitals(pet));
}
bool Shown(const Glyph* g) {
    return g && Glyph::IsVisible(g);
}

// The texts of the list's row for a record (empty when no row shows it).
std::vector<std::string> RowTexts(int32_t record) {
    std::vector<std::string> texts;
    Glyph* list = Garage() ? Garage()->List() : nullptr;
    for (int32_t i = 0; list && i < ListBox::GetRowCount(list); ++i)
        if (Glyph* row = ListBox::GetRow(list, i); row && Glyph::GetUserA(row) == record)
            CollectTexts(row, &texts);
    return texts;
}
Glyph* RowOf(int32_t record) {
    Glyph* list = Garage() ? Garage()->List() : nullptr;
    for (int32_t i = 0; list && i < ListBox::GetRowCount(list); ++i)
        if (Glyph* row = ListBox::GetRow(list, i); row && Glyph::GetUserA(row) == record)
            return row;
    return nullptr;
}
std::string StringText(int32_t id) {
    char text[128];
    return CompanionString(id, text, sizeof text);
}
bool HorseRowSays(int32_t status) {
    const std::vector<std::string> texts = RowTexts(kHorseRecord);
    return texts.size() == 2 && texts[0] == "Bess" && texts[1] == StringText(status);
}

intptr_t Point(int x, int y) {
    return (intptr_t(y) << 16) | intptr_t(x);
}
// A click in the middle of a glyph at its screen position (rows of a scrolled list move by their scroll offset).
void ClickGlyph(const Glyph* g) {
    if (!g)
        return;
    const intptr_t at = Point(g->absX + g->scrollX + g->width / 2, g->absY + g->scrollY + g->height / 2);
    PostToMain(wnd::WM_MOUSEMOVE, 0, at);
    PostToMain(wnd::WM_LBUTTONDOWN, wnd::MK_LBUTTON, at);
    PostToMain(wnd::WM_LBUTTONUP, 0, at);
}
void Forward(bool down) {
    wnd::SendKeyInput(wnd::MainWindow().window, kForwardKey, down);
}

// ---- Aiming at the keeper -------------------------------------------------------------------------------------------

// Turns the player and the camera towards the keeper: a character walks along (sin h, -cos h) of its heading h in
// tenths of a degree.
void FaceKeeper() {
    Player* player = Me();
    const Actor* k = Keeper();
    PlayerCamera* camera = PlayerHook().camera ? PlayerHook().camera() : nullptr;
    if (!player || !k || !camera)
        return;
    const double heading = std::atan2(k->Pos.x - player->Pos.x, player->Pos.y - k->Pos.y) * 1800.0 / M_PI;
    const double turn = std::remainder(heading - player->GetHeading(), 3600.0);
    player->SetHeading(std::fmod(player->GetHeading() + turn + 3600.0, 3600.0));
    camera->AddHeading(float(turn));
}
bool AimAtKeeper() {
    const Actor* k = Keeper();
    if (!k || !k->sceneObject)
        return false;
    const double chest[3] = {k->Pos.x, k->Pos.y, k->Pos.z + kChestHeight};
    return FaceWorldPoint(chest, g_run.aim, kOnTarget, 150.0f, false);
}

// ---- The health bar's pixels ----------------------------------------------------------------------------------------

// The mount's full health bar as drawn: the fill spans its frame, and the fill's pixels at a quarter and three
// quarters of its width differ from the window's own background just past the frame's end (the fill is painted, not
// left transparent over the window). Empty when it looks right, else what was seen.
std::string HealthBarDrawn() {
    CompanionVitalsWindow* v = Vitals(false);
    const Glyph* fill = v ? v->Control(CompanionVitalsWindow::kHealthBar) : nullptr;
    const Glyph* frame = v ? v->Control(CompanionVitalsWindow::kHealthFrame) : nullptr;
    if (!fill || !frame || !Shown(fill))
        return "no bar";
    if (fill->width <= 0 || fill->width != frame->width)
        return "fill " + std::to_string(fill->width) + " of " + std::to_string(frame->width);
    const int y = fill->absY + fill->height / 2;
    worldpicture::Pixel quarter{fill->absX + fill->width / 4, y}, three{fill->absX + fill->width * 3 / 4, y},
        beyond{frame->absX + frame->width + 3, y};
    worldpicture::Pixel* pixels[] = {&quarter, &three, &beyond};
    std::string failure;
    V3D_FlushBatch();
    if (!worldpicture::ReadPixels(pixels, 3, &failure))
        return "unread: " + failure;
    char seen[120];
    std::snprintf(seen, sizeof seen, "fill %08X %08X beyond %08X", quarter.argb, three.argb, beyond.argb);
    if (!worldpicture::Differs(quarter.argb, beyond.argb) || !worldpicture::Differs(three.argb, beyond.argb))
        return seen;
    return "";
}

std::string Diagnosis() {
    const Player* p = Me();
    GarageWindow* g = Garage();
    CompanionVitalsWindow* mount = Vitals(false);
    CompanionVitalsWindow* pet = Vitals(true);
    std::string rows;
    for (const std::string& t : RowTexts(kHorseRecord))
        rows += t + "|";
    char text[700];
    std::snprintf(text, sizeof text,
                  " state %d player (%.0f, %.0f) aiming %d distance %.0f aim off (%d, %d) garage %s mode %d horse row "
                  "'%s' selected %d mount vitals %s name '%s' pet vitals %s bar '%s' last demo '%s'",
                  int(LoginFlow().gameState), p ? p->Pos.x : 0.0, p ? p->Pos.y : 0.0, p ? int(p->combatMode) : -1,
                  Distance(), g_run.aim.offX, g_run.aim.offY, g ? (GarageShown() ? "shown" : "hidden") : "none",
                  g ? g->Mode() : -1, rows.c_str(), g && g->List() ? ListBox::GetSelectedIndex(g->List()) : -9,
                  mount ? (VitalsShown(false) ? "shown" : "hidden") : "none",
                  mount && mount->Control(CompanionVitalsWindow::kName)
                      ? String::GetText(mount->Control(CompanionVitalsWindow::kName))
                      : "",
                  pet ? (VitalsShown(true) ? "shown" : "hidden") : "none", g_run.bar.c_str(), g_demo.LastLine().c_str());
    return text;
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> TheRoad() {
    return FromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"the stable keeper stands near the start",
         [] {
             const Actor* k = Keeper();
             return g_demo.Saw("scene done") && k && k->sceneObject && Distance() > kNear;
         },
         [] { Press(kAimKey); }},
        {"aiming", [] { return Me()->combatMode; }, [] { FaceKeeper(); }},
        {"the keeper under the crosshair", [] { return AimAtKeeper(); }, [] { Forward(true); }},
        {"near the keeper",
         [] {
             AimAtKeeper();
             return Distance() >= 0 && Distance() < kNear;
         },
         [] { Forward(false); }},
        {"still under the crosshair", [] { return !Me()->IsAutoMoving() && AimAtKeeper(); },
         [] { Press(kActivateKey); }},
        {"the stable's list with the horse parked",
         [] {
             return g_demo.Saw("companion questor 765") && GarageShown() &&
                    Garage()->Mode() == GarageWindow::kModeStable && HorseRowSays(kStringParked);
         },
         [] { Note("Transportation List, Bess parked"); }},
        // The list takes the player out of aim itself, so the pointer shows.
        {"out of aim", [] { return !Me()->combatMode && !wnd::MainWindow().cursorHidden; },
         [] { ClickGlyph(RowOf(kHorseRecord)); }},
        {"the horse chosen",
         [] {
             Glyph* activate = Garage()->Button(GarageWindow::kActivate);
             return RowOf(kHorseRecord) && ListBox::GetRowIfSelected(Garage()->List(), 0) == RowOf(kHorseRecord) &&
                    Shown(activate) && Glyph::IsEffectivelyEnabled(activate);
         },
         [] { Click(Garage()->Button(GarageWindow::kActivate)); }},
        {"the horse active", [] { return g_demo.Saw("companion 2197 2 0 5") && HorseRowSays(kStringActive); },
         [] { Note("2197 activate, Bess active"); }},
        {"Mount Vitals with the horse's name and health",
         [] {
             CompanionVitalsWindow* v = Vitals(false);
             const Glyph* name = v ? v->Control(CompanionVitalsWindow::kName) : nullptr;
             if (!VitalsShown(false) || !v->Companion() || !name || std::string(String::GetText(name)) != "Bess")
                 return false;
             g_run.bar = HealthBarDrawn();
             return g_run.bar.empty();
         },
         [] {
             Note("Mount Vitals: Bess, health bar drawn");
             // Turned away from the keeper, the player walks off.
             Player* p = Me();
             p->SetHeading(std::fmod(p->GetHeading() + 1800.0, 3600.0));
             if (PlayerCamera* camera = PlayerHook().camera ? PlayerHook().camera() : nullptr)
                 camera->AddHeading(1800.0f);
             Forward(true);
         }},
        {"walked away", [] { return Distance() > kAway; }, [] { Forward(false); }},
        {"the list closed", [] { return !GarageShown(); },
         [] {
             Note("walked 600 away: list closed");
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder) {
    const int result = RunProgramSteps(g_run, TheRoad(), kRunSeconds, folder, Frame);
    Report(result, g_run, NotesField(g_run) + " " + DemoField(g_demo));
}

}  // namespace

TEST(CompanionsProgramTest, TheKeepersListActivatesTheHorseItsVitalsShowItAndWalkingAwayClosesTheList) {
    ProgramFolder folder("zx_companions_program");
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[Transportation List, Bess parked;2197 activate, Bess active;Mount "
                "Vitals: Bess, health bar drawn;walked 600 away: list closed;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
