// The world's water and weather in the whole client against the demo program (WinMain in a forked child on SDL
// offscreen, OpenGL on Mesa, OpenAL's null output): into the world as a player gets there; the sample lake drawn
// where the camera sees it; the demo's rain: the rain loop running, drops falling, the clouds thickening and a
// lightning flash within 6 s; its clear skies: the rain and its loop stopped, the area's light state back, and the
// frame above the ground unlike the rainy one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "core/game_clock.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/player/player.h"
#include "render/v3d_2d.h"
#include "render/v3d_camera.h"
#include "render/v3d_environment.h"
#include "scene/v3d_queries.h"
#include "scene/v3d_scene.h"
#include "scene/visibility/v3d_view.h"
#include "sound/sound_program.h"
#include "tools/sample_data/sample_world.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;
using worldpicture::Pixel;

constexpr int kRunSeconds = 240;  // about 50 s alone (the demo clears the sky 40 s after the scene is done)
// The area light state's cloud density ("lightstates\Demo Vale.inc") and the rain's (the rain state's 1 at 80 %).
constexpr float kRainClouds = 0.8f;
// Pixels above the ground: a grid over the upper third of the screen (the sky, which the lighting leaves alone: only
// the drops change it; at least one in a hundred must differ).
constexpr int kGridColumns = 64, kGridRows = 24;

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    double rainTime = -1;  // game seconds of rain seen so far, -1 before it began
    bool flashed = false;
    double flashAfter = 0;  // game seconds of rain when the first flash was seen
    float cloudsBefore = -1, cloudsRaining = -1, cloudsAfter = -1;
    Pixel lake;
    std::vector<Pixel> rainy, clear;
    std::string picture;
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

V3DWEATHER* Weather() {
    V3DSCENE* scene = WorldScene();
    return scene ? scene->weather : nullptr;
}
bool RainLoopRunning() {
    GameWorld* world = TheGameWorld();
    return world && world->weatherSound != 0 && SoundMgr::IsInstanceRunning(world->weatherSound);
}

// The grid's pixels of the frame drawn so far.
std::vector<Pixel> ReadGrid() {
    std::vector<Pixel> grid;
    const int width = V3D_ScreenWidth(), height = V3D_ScreenHeight();
    for (int r = 0; r < kGridRows; ++r)
        for (int c = 0; c < kGridColumns; ++c)
            grid.push_back({width * (2 * c + 1) / (2 * kGridColumns), height / 10 + height * r / (4 * kGridRows)});
    std::vector<Pixel*> pointers;
    for (Pixel& p : grid)
        pointers.push_back(&p);
    std::string failure;
    if (!worldpicture::ReadPixels(pointers.data(), int(pointers.size()), &failure))
        grid.clear();
    return grid;
}

int Differing(const std::vector<Pixel>& a, const std::vector<Pixel>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        n += worldpicture::Differs(a[i].argb, b[i].argb) ? 1 : 0;
    return n;
}

std::string Diagnosis() {
    char text[320];
    V3DWEATHER* w = Weather();
    std::snprintf(text, sizeof text,
                  " state %d precipitation %d drops %d splashes %d rain loop %d rain time %.1f flashed %d clouds %.2f "
                  "lake (%d,%d)=%08X",
                  int(LoginFlow().gameState), WorldScene() ? V3D_GetScenePrecipitation(WorldScene()) : -1,
                  w ? w->particleCount : -1, w ? w->splashCount : -1, int(RainLoopRunning()), g_run.rainTime,
                  int(g_run.flashed), double(V3D_LiveLighting.cloudDensity), g_run.lake.x, g_run.lake.y,
                  g_run.lake.argb);
    return text;
}

void Frame() {
    g_demo.Read(0);
    // The rain's own clock, and the first flash on it.
    if (g_run.rainTime >= 0 && GameClock::Exists()) {
        g_run.rainTime += GameClock::Instance()->GetFrameDelta();
        V3DWEATHER* w = Weather();
        if (!g_run.flashed && w && (w->thunder != 0 || w->flashColour[0] > 0.0f)) {
            g_run.flashed = true;
            g_run.flashAfter = g_run.rainTime;
        }
    }
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> TheRoad() {
    return XFromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"in the world",
         [] { return LoginFlow().gameState == kGameInWorld && g_demo.Saw("scene done") && Player::Instance(); },
         // The sky as the world was entered: the demo's rain follows 3 s after the scene is done, and on a loaded
         // machine the lake may take longer than that to be read.
         [] { g_run.cloudsBefore = V3D_LiveLighting.cloudDensity; }},
        // A point of the lake where the camera projects it: water-coloured, not the green ground around it.
        {"the lake drawn", [] { return worldpicture::ReadLake(&g_run.lake); }, [] { Note("lake drawn"); }},
        // The demo's rain (intensity 60, clouds 80 %, lightning): the loop, drops in the box around the camera.
        {"raining",
         [] {
             V3DWEATHER* w = Weather();
             return WorldScene() && V3D_GetScenePrecipitation(WorldScene()) == 1 && w && w->kind == 1 &&
                    w->particleCount > 0 && RainLoopRunning();
         },
         [] {
             Note("raining");
             g_run.rainTime = 0;
         }},
        // The clouds have come (the rain light's fade takes 3 s) and the first drops have fallen from the top of the
        // box (8000 units above the camera, at 1000 units a second) past the camera; no flash lights the frame.
        {"clouded over",
         [] {
             V3DWEATHER* w = Weather();
             return V3D_LiveLighting.cloudDensity >= kRainClouds - 0.01f && g_run.rainTime > 10.0 && w &&
                    w->flashColour[0] == 0.0f;
         },
         [] {
             g_run.cloudsRaining = V3D_LiveLighting.cloudDensity;
             g_run.rainy = ReadGrid();
             Note("clouded over");
         }},
        {"lightning", [] { return g_run.flashed; },
         [] {
             char text[64];
             std::snprintf(text, sizeof text, "flash %s 6 s", g_run.flashAfter <= 6.0 ? "within" : "after");
             Note(text);
         }},
        // The clear message: no rain, no loop, the last drops landed, the area's light state faded back in.
        {"clear again",
         [] {
             V3DWEATHER* w = Weather();
             return WorldScene() && V3D_GetScenePrecipitation(WorldScene()) == 0 && !RainLoopRunning() &&
                    (!w || w->particleCount == 0) &&
                    std::fabs(V3D_LiveLighting.cloudDensity - worldpicture::kAreaClouds) < 0.01f;
         },
         [] {
             g_run.cloudsAfter = V3D_LiveLighting.cloudDensity;
             g_run.clear = ReadGrid();
             Note("clear again");
             char text[64];
             std::snprintf(text, sizeof text, "%d of %d differ", Differing(g_run.rainy, g_run.clear),
                           kGridColumns * kGridRows);
             g_run.picture = text;
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder) {
    if (!XOpenInput())
        _exit(3);
    RouteInputThroughX();
    const int result = RunProgramSteps(g_run, TheRoad(), kRunSeconds, folder, Frame, "x11");
    const bool differ = Differing(g_run.rainy, g_run.clear) >= kGridColumns * kGridRows / 100;
    char sky[200];
    std::snprintf(sky, sizeof sky, " clouds %.2f %.2f %.2f above the ground %s (%s) lake %08X",
                  double(g_run.cloudsBefore), double(g_run.cloudsRaining), double(g_run.cloudsAfter),
                  differ ? "changed" : "unchanged", g_run.picture.c_str(), g_run.lake.argb);
    Report(result, g_run, NotesField(g_run) + sky);
}

}  // namespace

#ifdef ZX_XVFB
TEST(WeatherProgramTest, TheLakeTheDemoRainWithLightningAndClearSkiesAgain) {
    ProgramFolder folder("zx_weather_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));

    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[lake drawn;raining;clouded over;flash within 6 s;clear again;\\] "
                "clouds 0.20 0.80 0.20 above the ground changed");

    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(WeatherProgramTest, TheLakeTheDemoRainWithLightningAndClearSkiesAgain) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
