// Video textures and the debug pipe in the whole client (WinMain in a forked child in a real X window on a virtual
// display of its own, OpenGL on Mesa, OpenAL's null output) against the demo, played through the X server's input
// injection: aiming, the player turns to the demo's video screen behind the start, walks towards it and zooms the
// view in with the mouse wheel; within 600 units of the view the screen plays its Motion JPEG clip into its texture,
// whose texels show the clip's frame colours; with the tuning tool's side of the debug pipe (tools/debug_pipe_peer)
// running, "/ipc" typed into the chat connects through the program's own debug pipe, the tool reads "CONNECT", and
// the button it sends sets noon.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/login_flow.h"
#include "app/settings.h"
#include "app/tests/aim_world.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "core/debug_pipe.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/world_object.h"
#include "game/player/player.h"
#include "render/matlib.h"
#include "render/v3d_camera.h"
#include "render/v3d_texture.h"
#include "render/video_texture.h"
#include "scene/v3d_object.h"
#include "tools/debug_pipe_peer/debug_pipe_peer.h"
#include "tools/sample_data/sample_archive.h"
#include "tools/sample_data/sample_world.h"
#include "tools/scripted_server/demo_server.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 300;
constexpr UID kScreenUid{zxtest::kDemoVideoScreenUid, 0xA0000001u};
constexpr uint32_t kSpecial2 = 0x2000;  // the developer commands without the server's privileged flag
constexpr int kJpegLoss = 12;           // a solid Motion JPEG frame decodes within this of its colour

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;
std::string g_folder;
std::unique_ptr<debugpipe::DebugPipePeer> g_tool;

struct Run : StepRun {
    AimSteer aim;
    int frames = 0;
    int Wait() { return ++frames; }
    int coloursSeen = 0;  // bit i: frame colour i was on the screen's texture
    bool walking = false;
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

V3DVIDEO* ScreenVideo() {
    GameWorld* world = TheGameWorld();
    WorldObject* screen = world ? world->FindObject(kScreenUid) : nullptr;
    V3DMATLIB* lib = screen && screen->sceneObject ? V3D_GetObjectMatLib(screen->sceneObject) : nullptr;
    void* video = nullptr;
    if (lib && V3D_MatLib_Count(lib, V3D_ML_STREAMS) > 0)
        V3D_MatLib_GetAt(lib, V3D_ML_STREAMS, 0, &video);
    return static_cast<V3DVIDEO*>(video);
}

// The colour of the screen texture's middle texel: which of the clip's frame colours it is, or -1.
int ScreenColour(int rgb[3]) {
    V3DVIDEO* v = ScreenVideo();
    rgb[0] = rgb[1] = rgb[2] = -1;
    void* bits = nullptr;
    int pitch = 0;
    if (!v || !v->texture || !V3D_LockTextureRead(v->texture, 0, 0, &bits, &pitch))
        return -1;
    const int middle = sample_data::kVideoScreenSide / 2;
    const uint8_t* p = static_cast<const uint8_t*>(bits) + middle * pitch + middle * 4;
    rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
    V3D_UnlockTexture(v->texture, 0, 0);
    for (int i = 0; i < 2; ++i) {
        const uint8_t* c = sample_data::kVideoScreenColours[i];
        if (std::abs(rgb[0] - c[0]) <= kJpegLoss && std::abs(rgb[1] - c[1]) <= kJpegLoss &&
            std::abs(rgb[2] - c[2]) <= kJpegLoss)
            return i;
    }
    return -1;
}

const V3DOBJECT* ScreenObject() {
    GameWorld* world = TheGameWorld();
    const WorldObject* screen = world ? world->FindObject(kScreenUid) : nullptr;
    return screen ? screen->sceneObject : nullptr;
}

// The view's distance from the screen, as the scene measures it: the screen plays within 600 units.
double CameraDistance() {
    const V3DCAMERA* camera = CameraLink().view ? CameraLink().view() : nullptr;
    const V3DOBJECT* screen = ScreenObject();
    if (!camera || !screen)
        return -1;
    const double* at = screen->position;
    return std::hypot(camera->posD[0] - at[0], camera->posD[1] - at[1], camera->posD[2] - at[2]);
}

double ScreenDistance() {
    const Player* p = Player::Instance();
    return p ? std::hypot(p->Pos.x - sample_data::kVideoScreenSpot[0], p->Pos.y - sample_data::kVideoScreenSpot[1])
             : -1;
}

bool ToolRead(const char* line) {
    if (!g_tool)
        return false;
    for (const std::string& l : g_tool->Received())
        if (l == line)
            return true;
    return false;
}

bool FaceScreen() {
    const V3DOBJECT* screen = ScreenObject();
    return screen && FaceWorldPoint(screen->centre, g_run.aim, 40, 150, true);
}

std::string Diagnosis() {
    V3DVIDEO* v = ScreenVideo();
    const WorldObject* screen = TheGameWorld() ? TheGameWorld()->FindObject(kScreenUid) : nullptr;
    int rgb[3];
    const int colour = ScreenColour(rgb);
    char text[320];
    std::snprintf(text, sizeof text,
                  " state %d screen video %d graph %d stopped %d position %d colour %d (%d,%d,%d) seen %d"
                  " distance %.0f camera %.0f drawn %d at %.0f tool lines %d ",
                  int(LoginFlow().gameState), v != nullptr, v && v->graph, v ? V3D_VideoIsStopped(v) : -1,
                  v ? V3D_VideoGetPosition(v) : -1, colour, rgb[0], rgb[1], rgb[2], g_run.coloursSeen,
                  ScreenDistance(), CameraDistance(), screen && screen->IsDrawVisible(),
                  screen ? std::sqrt(double(screen->viewDistanceSq)) : -1.0, g_tool ? int(g_tool->Received().size()) : -1);
    return text + DemoField(g_demo);
}

void Frame() {
    g_demo.Read(0);
    if (g_tool)
        g_tool->Poll(0);
    int rgb[3];
    const int colour = ScreenColour(rgb);
    if (colour >= 0)
        g_run.coloursSeen |= 1 << colour;
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    std::vector<Step> road = {
        {"in the world",
         [] {
             return g_demo.Saw("scene done") && LoginFlow().gameState == kGameInWorld && Player::Instance() &&
                    g_run.Wait() > 30;
         },
         [] {
             XFocusMainWindow();
             g_settingsWordA |= kSpecial2;
             Note(ScreenDistance() < 600 ? "screen within 600" : "screen too far");
             g_run.frames = 0;
         }},
        // The focus reaches the program with its next events; then the aim key: the player turns with the view.
        {"focused", [] { return g_run.Wait() > 2; }, [] { XPress(XK_q); }},
        {"aiming", [] { return Player::Instance() && Player::Instance()->combatMode; }, [] {}},
        // The screen plays while the view is within 600 units of it: the player turns to it and walks towards it,
        // and the mouse wheel brings the view (far behind the player) in, until both colours have come round (the
        // clip runs one second a frame).
        {"facing the screen", [] { return FaceScreen(); }, [] { g_run.frames = 0; }},
        {"the screen shows both frame colours",
         [] {
             FaceScreen();
             const bool near = ScreenDistance() < 350;
             if (near == g_run.walking) {
                 g_run.walking = !near;
                 HoldW(g_run.walking);
             }
             const double d = CameraDistance();
             if (near && d > 450 && g_run.Wait() % 4 == 0) {
                 XButton(4, true);
                 XButton(4, false);
             }
             return g_run.coloursSeen == 3;
         },
         [] {
             HoldW(false);
             Note("screen: both colours");
             g_tool = std::make_unique<debugpipe::DebugPipePeer>(g_folder);
             g_run.frames = 0;
         }},
        {"the tool listens", [] { return g_tool->ok() && g_run.Wait() > 2; }, [] {}},
    };
    XTypeCommand(&road, "ipc to the tool", "/ipc");
    road.push_back({"the tool has CONNECT", [] { return ChatShows("Connected.") && ToolRead("CONNECT"); },
                    [] {
                        Note("tool: CONNECT");
                        g_tool->Send("B 0");
                    }});
    road.push_back({"noon", [] { return ChatShows("Local Time set to 12:00"); },
                    [] {
                        Note("tool button: noon");
                        g_run.Close("");
                    }});
    return road;
}

[[noreturn]] void RunClient(const std::string& folder) {
    if (!XOpenInput())
        _exit(3);
    RouteInputThroughX();
    g_folder = folder;
    // The program's own debug pipe looks for the tool's sockets in the test's folder.
    V3D_PipeSetFolder(folder.c_str());
    const int result = RunProgramSteps(g_run, Road(), kRunSeconds, folder, Frame, "x11");
    Report(result, g_run, NotesField(g_run) + " " + DemoField(g_demo));
}

}  // namespace

#ifdef ZX_XVFB
TEST(VideoProgramTest, TheScreenPlaysItsClipAndTheToolConnectsThroughTheDebugPipe) {
    ProgramFolder folder("zx_video_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer, "--slots", "1"));
    ASSERT_TRUE(sample_data::WriteSampleArchive(sample_data::SourceFilesFolder(), "data.yfs", {}, true));
    ASSERT_EQ(RunProgram({ZX_REMEMBER_LOGIN, "visitor"}, "whatever\n"), 0);
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[screen within 600;screen: both colours;tool: CONNECT;"
                "tool button: noon;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(VideoProgramTest, TheScreenPlaysItsClipAndTheToolConnectsThroughTheDebugPipe) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
