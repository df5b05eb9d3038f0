// The demo's building in the whole client against the demo program (WinMain in a forked child on SDL offscreen,
// OpenGL on Mesa, OpenAL's null output): into the world, W held towards the building ahead; once the camera stands
// inside, the scene answers indoors and the floor drawn where the camera sees it is the building's lightmapped floor,
// not the green ground.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/login_flow.h"
#include "app/owner_hooks.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "core/list.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/player/player.h"
#include "render/v3d_2d.h"
#include "render/v3d_camera.h"
#include "scene/interior/v3d_level.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "scene/visibility/v3d_view.h"
#include "tools/sample_data/sample_world.h"

namespace {

using namespace programtest;
using worldpicture::Pixel;

constexpr int kRunSeconds = 240;  // about 20 s alone

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    Pixel floor;
    int doorState = -1;  // the highest state the sliding door reached
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

V3DSCENE* WorldScene() {
    GameWorld* world = TheGameWorld();
    return world ? world->scene : nullptr;
}

// The building's scene object: the interior of the world's scene that places the building's level.
V3DOBJECT* Building() {
    V3DSCENE* scene = WorldScene();
    V3DLIST* interiors = scene ? scene->lists[V3D_SCENELIST_INTERIORS] : nullptr;
    for (V3DLISTNODE* n = interiors ? interiors->head : nullptr; n; n = n->next)
        if (auto* o = static_cast<V3DOBJECT*>(n->data); o && o->level && o->placement)
            return o;
    return nullptr;
}

// The state of the sliding door (door 0) of the placed building, -1 before it is placed.
int DoorState() {
    V3DOBJECT* b = Building();
    return b && !b->placement->doorStates.empty() ? b->placement->doorStates[0].state : -1;
}

// The lightmap (blue 40, green 80, red 120) over the floor's grey-brown texture: red leads green leads blue, unlike
// the green ground and the sky.
bool LooksLikeTheFloor(uint32_t argb) {
    const int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    return r > g + 8 && g > b + 8;
}

// A point of room 0's floor half a metre ahead of the camera's position along the walk, on the screen, read back.
bool ReadFloor() {
    const V3DCAMERA* camera = CameraLink().view ? CameraLink().view() : nullptr;
    V3DOBJECT* b = Building();
    if (!camera || !b)
        return false;
    const double* origin = sample_data::kBuildingAt;
    const double at[3] = {origin[0] + 30.0, origin[1] + 19.05, b->position[2]};
    float screen[4] = {0, 0, 0, 0};
    if (V3D_ProjectPointD(camera, at, screen) != 1 || screen[0] < 0 || screen[1] < 0 ||
        screen[0] >= float(V3D_ScreenWidth()) || screen[1] >= float(V3D_ScreenHeight()))
        return false;
    g_run.floor = {int(screen[0]), int(screen[1])};
    Pixel* pixels[] = {&g_run.floor};
    std::string failure;
    return worldpicture::ReadPixels(pixels, 1, &failure) && LooksLikeTheFloor(g_run.floor.argb);
}

bool Indoors() {
    return WorldScene() && Scene().indoors && Scene().indoors();
}

std::string Diagnosis() {
    char text[200];
    V3DSCENE* scene = WorldScene();
    std::snprintf(text, sizeof text, " state %d building %d door %d camera interior %d floor (%d,%d)=%08X",
                  int(LoginFlow().gameState), Building() != nullptr, g_run.doorState,
                  scene && scene->cameraInterior != nullptr, g_run.floor.x, g_run.floor.y, g_run.floor.argb);
    return text;
}

void Frame() {
    g_demo.Read(0);
    if (const int state = DoorState(); state > g_run.doorState)
        g_run.doorState = state;
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> TheRoad() {
    return FromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"in the world",
         [] { return LoginFlow().gameState == kGameInWorld && g_demo.Saw("scene done") && Player::Instance(); }, [] {}},
        {"the building placed", [] { return Building() != nullptr; },
         [] {
             Note("building placed");
             wnd::SendKeyInput(wnd::MainWindow().window, 'W', true);
         }},
        {"indoors", [] { return Indoors(); }, [] { Note("indoors"); }},
        {"the floor drawn", [] { return ReadFloor(); },
         [] {
             wnd::SendKeyInput(wnd::MainWindow().window, 'W', false);
             Note("floor drawn");
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder) {
    const int result = RunProgramSteps(g_run, TheRoad(), kRunSeconds, folder, Frame);
    Report(result, g_run, NotesField(g_run));
}

}  // namespace

// Disabled until the building shows in the running program: the camera does stand indoors (the scene's camera
// interior is the building), but the point of room 0's floor projects onto green ground (the level's floor is not
// drawn there), and the sliding door stays at rest while the player walks through its trigger box.
TEST(BuildingProgramTest, DISABLED_WalkingInTheCameraStandsIndoorsOverTheLightmappedFloor) {
    ProgramFolder folder("zx_building_program");
    ASSERT_TRUE(folder.StartDemo(g_peer));

    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[building placed;indoors;floor drawn;\\]");

    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
