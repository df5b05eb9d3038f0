// The target box in the whole client (WinMain in a forked child in a real X window on a virtual display of its own,
// OpenGL on Mesa, OpenAL's null output) against the demo, played through the X server's input injection: the player
// aims (the aim key; the world's pointer is then the window's middle), turns with the mouse until the warden stands
// under the crosshair and clicks the fire button (the left mouse button) on it. The warden becomes the target, the
// box shows its level and health bar from the demo's attributes, the choice goes to the server (2120) and the
// server's hit values for it come back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/aim_steer.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_road_fight.h"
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
#include "scene/v3d_object.h"
#include "scene/v3d_queries.h"
#include "scene/v3d_scene.h"
#include "ui/ui_manager.h"
#include "ui/ui_windows.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;
using worldpicture::Pixel;

constexpr int kRunSeconds = 120;
constexpr UID kWardenUid{700, 0xA0000001u};

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    AimSteer aim;
    int restFrames = 0;
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

Actor* Warden() {
    GameWorld* world = TheGameWorld();
    return world && LoginFlow().gameState == kGameInWorld ? world->FindCharacter(kWardenUid) : nullptr;
}

// The mouse turns the view (the aiming player with it) and pitches the camera until the warden's chest is under the
// crosshair: a first small move measures how far the warden moves on screen per tenth of a degree, then each frame
// corrects by that.
bool FaceWarden() {
    return AimAtActor(Warden(), kChestHeight, g_run.aim);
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

// What the scene's last pick hit: the object's kind and, for a model, its entity's name.
std::string PickedKind() {
    GameWorld* world = TheGameWorld();
    if (!world || !world->scene)
        return "-";
    V3DPICKRECORD pick{};
    V3D_GetPickResult(world->scene, &pick);
    auto* object = static_cast<V3DOBJECT*>(pick.hitObject);
    if (!object)
        return "none";
    std::string out = std::to_string(object->kind);
    if (object->kind == V3D_OBJ_MODEL)
        if (auto* owner = reinterpret_cast<SceneInstance*>(V3D_GetObjectUserData(object)); owner && owner->name)
            out += std::string(" ") + owner->name;
    return out;
}

std::string Diagnosis() {
    GameWorld* world = TheGameWorld();
    char text[400];
    std::snprintf(text, sizeof text,
                  " state %d warden %d level %d offset (%d,%d) gain %.2f target %d box %d '%s' bar %d hit %d last demo "
                  "'%s'",
                  int(LoginFlow().gameState), Warden() != nullptr, Warden() ? Warden()->GetAttribute(31) : -1,
                  g_run.aim.offX, g_run.aim.offY, g_run.aim.gainX, world && world->target == Warden() && Warden(),
                  Box() && GameWindow::IsVisible(Box()), BoxText(2).c_str(), BarWidth(),
                  TheUIMgr() ? int(TheUIMgr()->upkeep.targetRawHit) : -1, g_demo.LastLine().c_str());
    const std::string hovered = world && world->hovered && world->hovered->name ? world->hovered->name : "-";
    return std::string(text) + " fire frames " + std::to_string(g_run.restFrames) + " hovered " + hovered +
           " pick " + PickedKind();
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    return XFromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"in the world with the warden's attributes",
         [] {
             Actor* w = Warden();
             return g_demo.Saw("scene done") && w && w->sceneObject && w->GetAttribute(31) == 12;
         },
         [] {
             Note("warden level 12");
             Press(kAimKey);
         }},
        {"aiming", [] { return Player::Instance() && Player::Instance()->combatMode; }, [] {}},
        {"the warden under the crosshair", [] { return FaceWarden(); }, [] { HoldFire(true); }},
        {"the fire button held on the warden", [] { return ++g_run.restFrames >= 3; }, [] { HoldFire(false); }},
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
    RunRoutedXClient(g_run, Road(), kRunSeconds, folder, Frame, [&] { return NotesField(g_run); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(TargetProgramTest, ClickingTheWardenFillsTheTargetBoxAndTellsTheServer) {
    ProgramFolder folder("zx_target_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[warden level 12;target box Level: 12, bar 52;2120 sent;hit "
                "values;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(TargetProgramTest, ClickingTheWardenFillsTheTargetBoxAndTellsTheServer) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
