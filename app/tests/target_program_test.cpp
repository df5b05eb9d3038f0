// The target box in the whole client (WinMain in a forked child on SDL offscreen, OpenGL on Mesa, OpenAL's null
// output) against the demo: the player turns until the warden stands in the middle of the window and clicks it with
// the mouse; the warden becomes the target, the box shows its level and health bar from the demo's attributes, the
// choice goes to the server (2120) and the server's hit values for it come back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/login_flow.h"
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
#include "gui/widgets/edit.h"
#include "gui/windows/game_window.h"
#include "platform/window/main_window.h"
#include "platform/window/window.h"
#include "render/v3d_2d.h"
#include "ui/ui_manager.h"
#include "ui/ui_windows.h"

namespace {

using namespace programtest;
using worldpicture::Pixel;

constexpr int kRunSeconds = 150;
constexpr UID kWardenUid{700, 0xA0000001u};
constexpr double kChestHeight = 110;  // where the pointer is put on the warden
constexpr int kCentred = 40;          // pixels from the window's middle that count as in view

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    int offX = 9999, offY = 9999;
    int phase = 0;
    double gainX = 0;
    int lastX = 0;
    intptr_t clickAt = 0;
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

Actor* Warden() {
    GameWorld* world = TheGameWorld();
    return world && LoginFlow().gameState == kGameInWorld ? world->FindCharacter(kWardenUid) : nullptr;
}

// The warden's chest on screen.
bool WardenPixel(Pixel* p) {
    Actor* w = Warden();
    if (!w)
        return false;
    const double at[3] = {w->Pos.x, w->Pos.y, w->Pos.z + kChestHeight};
    return worldpicture::ProjectWorldPoint(at, p);
}

// Turns the player until the warden stands near the middle of the window: a first small turn measures how far the
// warden moves on screen per tenth of a degree, then each frame corrects by that.
bool FaceWarden() {
    Player* player = Player::Instance();
    Pixel p;
    if (!player || !WardenPixel(&p)) {
        // Behind the camera: keep turning.
        if (player)
            player->SetHeading(std::fmod(player->GetHeading() + 200.0, 3600.0));
        return false;
    }
    const int dx = p.x - V3D_ScreenWidth() / 2;
    g_run.offX = dx, g_run.offY = p.y - V3D_ScreenHeight() / 2;
    constexpr double kProbe = 10;
    switch (g_run.phase) {
        case 0:
            g_run.lastX = dx;
            player->SetHeading(std::fmod(player->GetHeading() + kProbe + 3600.0, 3600.0));
            g_run.phase = 1;
            return false;
        case 1:
            g_run.gainX = (dx - g_run.lastX) / kProbe;
            g_run.phase = 2;
            [[fallthrough]];
        default:
            if (std::abs(dx) <= kCentred && p.y > 0 && p.y < V3D_ScreenHeight())
                return true;
            if (std::fabs(g_run.gainX) > 0.01)
                player->SetHeading(std::fmod(player->GetHeading() - 0.7 * dx / g_run.gainX + 3600.0, 3600.0));
            return false;
    }
}

GameWindow* Box() {
    return TheUIMgr() ? TheUIMgr()->Window(UiWin::kTarget) : nullptr;
}
std::string BoxText(int32_t id) {
    GameWindow* box = Box();
    Glyph* g = box && box->client ? Glyph::FindChildById(box->client, id) : nullptr;
    if (!g)
        return "";
    char text[128] = {};
    Edit::GetText(g, text, sizeof text);
    return text;
}
int BarWidth() {
    GameWindow* box = Box();
    Glyph* g = box && box->client ? Glyph::FindChildById(box->client, 6) : nullptr;
    return g ? g->width : -1;
}

std::string Diagnosis() {
    GameWorld* world = TheGameWorld();
    char text[400];
    std::snprintf(text, sizeof text,
                  " state %d warden %d level %d offset (%d,%d) gain %.2f target %d box %d '%s' bar %d hit %d last demo "
                  "'%s'",
                  int(LoginFlow().gameState), Warden() != nullptr, Warden() ? Warden()->GetAttribute(31) : -1,
                  g_run.offX, g_run.offY, g_run.gainX, world && world->target == Warden() && Warden(),
                  Box() && GameWindow::IsVisible(Box()), BoxText(2).c_str(), BarWidth(),
                  TheUIMgr() ? int(TheUIMgr()->upkeep.targetRawHit) : -1, g_demo.LastLine().c_str());
    return text;
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    return FromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"in the world with the warden's attributes",
         [] {
             Actor* w = Warden();
             return g_demo.Saw("scene done") && w && w->sceneObject && w->GetAttribute(31) == 12;
         },
         [] { Note("warden level 12"); }},
        {"the warden in the middle", [] { return FaceWarden(); },
         [] {
             Pixel p;
             WardenPixel(&p);
             g_run.clickAt = (intptr_t(p.y) << 16) | intptr_t(p.x);
             PostToMain(wnd::WM_MOUSEMOVE, 0, g_run.clickAt);
         }},
        {"the pointer rests on the warden", [] { return true; },
         [] {
             PostToMain(wnd::WM_LBUTTONDOWN, wnd::MK_LBUTTON, g_run.clickAt);
             PostToMain(wnd::WM_LBUTTONUP, 0, g_run.clickAt);
         }},
        {"the target box shows the warden",
         [] {
             return TheGameWorld() && TheGameWorld()->target == Warden() && Box() && GameWindow::IsVisible(Box()) &&
                    BoxText(2) == "Level: 12" && BarWidth() == 52;
         },
         [] { Note("target box Level: 12, bar 52"); }},
        {"the choice reached the server", [] { return g_demo.Saw("target 700"); }, [] { Note("2120 sent"); }},
        {"the server's hit values came back", [] { return TheUIMgr() && TheUIMgr()->upkeep.targetRawHit == 75; },
         [] {
             Note("hit values");
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder) {
    const int result = RunProgramSteps(g_run, Road(), kRunSeconds, folder, Frame);
    Report(result, g_run, NotesField(g_run));
}

}  // namespace

TEST(TargetProgramTest, ClickingTheWardenFillsTheTargetBoxAndTellsTheServer) {
    ProgramFolder folder("zx_target_program");
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[warden level 12;target box Level: 12, bar 52;2120 sent;hit "
                "values;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
