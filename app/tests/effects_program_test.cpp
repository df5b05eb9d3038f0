// The scene's effects in the whole client against the demo program (WinMain in a forked child in a real X window on
// a virtual display of its own, OpenGL on Mesa, OpenAL's null output, played through the X server's input injection):
// into the world as a player gets there, the mission windows put away; the interface library's lamp glow (the sample
// lamp's particle system) placed on the ground ahead of the camera as the game places its particle effects; once it
// has particles, the pixels over their box with the effects drawn differ from those of the frames before and after in
// which no effect is drawn, where those two agree (a raindrop or a walker crossing a pixel is not the glow).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/program_world_use.h"
#include "app/tests/world_picture.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/player/player.h"
#include "render/v3d_2d.h"
#include "render/v3d_camera.h"
#include "scene/effects/v3d_effects.h"
#include "scene/effects/v3d_particles.h"
#include "scene/v3d_queries.h"
#include "scene/v3d_scene.h"
#include "scene/visibility/v3d_view.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;
using worldpicture::Pixel;

constexpr int kRunSeconds = 240;  // about 30 s alone
// Pixels read over the particles: a grid over the screen rectangle of their box.
constexpr int kGridSide = 12;

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    V3DEFFECT* glow = nullptr;
    std::vector<Pixel> grid;       // the pixels over the particles' box, fixed once they are on the screen
    worldpicture::Blink effects;   // the grid with the effects drawn and without, frame by frame
    std::vector<Pixel> offBefore;  // the grid without effects the time before the last frame with them
    int drawn = 0;                 // of the best triple: pixels where the glow made the difference
    int blinks = 0;                // frames read while the effects blink
    int particles = -1;
    float savedRange2 = 0;
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

// The lamp glow on the ground 1000 units ahead of the camera (past the player, above the windows along the screen's
// lower edge), a free effect of the world's scene that runs until the run ends. False without a camera or when the
// library has no such system.
bool PlaceGlow() {
    const V3DCAMERA* camera = CameraLink().view ? CameraLink().view() : nullptr;
    V3DSCENE* scene = WorldScene();
    if (!camera || !scene)
        return false;
    double at[3] = {camera->posD[0] + camera->pos[0] + 1000.0 * camera->flatDir[0],
                    camera->posD[1] + camera->pos[1] + 1000.0 * camera->flatDir[1], 100000.0};
    at[2] = V3D_GetGroundHeight(scene, at, nullptr, nullptr);
    g_run.glow = V3D_AddParticleEffectAt(scene, nullptr, at, nullptr, 0, 5, "lamp_glow");
    return g_run.glow != nullptr;
}

// The grid over the screen rectangle of the glow's particles' box (all its corners in front of the camera, every
// point showing the world, not a window over it); false when it has no particles or does not lie on the screen.
bool ParticleGrid(std::vector<Pixel>* grid) {
    V3DEFFECT* effect = g_run.glow;
    const V3DCAMERA* camera = CameraLink().view ? CameraLink().view() : nullptr;
    if (!effect || !camera)
        return false;
    g_run.particles = V3D_CountParticles(effect->system);
    const float* box = effect->system->bounds;
    if (g_run.particles <= 0 || box[0] > box[3])
        return false;
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    for (int k = 0; k < 8; ++k) {
        const double corner[3] = {box[(k & 1) ? 3 : 0], box[(k & 2) ? 4 : 1], box[(k & 4) ? 5 : 2]};
        float screen[4] = {0, 0, 0, 0};
        if (V3D_ProjectPointD(camera, corner, screen) != 1)
            return false;
        left = std::min(left, screen[0]);
        right = std::max(right, screen[0]);
        top = std::min(top, screen[1]);
        bottom = std::max(bottom, screen[1]);
    }
    left = std::max(left, 0.0f);
    top = std::max(top, 0.0f);
    right = std::min(right, float(V3D_ScreenWidth() - 1));
    bottom = std::min(bottom, float(V3D_ScreenHeight() - 1));
    if (right - left < 2 || bottom - top < 2)
        return false;
    grid->clear();
    for (int r = 0; r < kGridSide; ++r)
        for (int c = 0; c < kGridSide; ++c)
            grid->push_back({int(left + (right - left) * (c + 0.5f) / kGridSide),
                             int(top + (bottom - top) * (r + 0.5f) / kGridSide)});
    return worldpicture::ShowsTheWorld(*grid);
}

// The effects blink: this frame's grid is taken under the state it was drawn with, and the state flips for the next
// frame (no effect within the scene's effect range: none is queued or drawn). After each frame without effects that
// follows one with them, the pixels where the two frames without agree and the one with differs are counted.
void BlinkTheEffects() {
    worldpicture::Blink& b = g_run.effects;
    std::vector<Pixel> now = g_run.grid;
    if (!worldpicture::ReadPixels(now))
        return;
    ++g_run.blinks;
    const bool off = !b.shown;
    const bool both = b.Take(std::move(now));
    if (off && both && g_run.offBefore.size() == b.without.size()) {
        int n = 0;
        for (size_t i = 0; i < b.without.size(); ++i)
            n += !worldpicture::Differs(g_run.offBefore[i].argb, b.without[i].argb) &&
                 worldpicture::Differs(b.withIt[i].argb, b.without[i].argb);
        g_run.drawn = std::max(g_run.drawn, n);
    }
    if (off)
        g_run.offBefore = b.without;
    b.shown = !b.shown;
    WorldScene()->effectRange2 = b.shown ? g_run.savedRange2 : -1.0f;
}

std::string Diagnosis() {
    char text[160];
    std::snprintf(text, sizeof text, " state %d glow %d particles %d grid %zu blinks %d drawn %d",
                  int(LoginFlow().gameState), g_run.glow != nullptr, g_run.particles, g_run.grid.size(), g_run.blinks,
                  g_run.drawn);
    return text;
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

// Frames the effects blink for at most: at 2 to 6 frames a second, a walker or a drop has long left the grid by then.
constexpr int kBlinkFrames = 40;

std::vector<Step> TheRoad() {
    std::vector<Step> road = {
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"in the world",
         [] { return LoginFlow().gameState == kGameInWorld && g_demo.Saw("scene done") && Player::Instance(); }, [] {}},
    };
    // The missions window the world entry shows may cover the view ahead.
    PutAwayMissionWindows(&road);
    std::vector<Step> glow = {
        {"the glow placed", [] { return PlaceGlow(); }, [] { Note("glow placed"); }},
        // Its particles on the screen over the world: the grid is fixed there, and from the next frame on the
        // effects blink.
        {"the glow's particles", [] { return ParticleGrid(&g_run.grid); },
         [] {
             Note("particles");
             g_run.savedRange2 = WorldScene()->effectRange2;
             g_run.effects.shown = true;
         }},
        {"the effects blinked",
         [] {
             BlinkTheEffects();
             return g_run.drawn > 0 || g_run.blinks >= kBlinkFrames;
         },
         [] {
             WorldScene()->effectRange2 = g_run.savedRange2;
             Note("effects blinked");
             g_run.Close("");
         }},
    };
    Append(&road, std::move(glow));
    return XFromTheLoginWindow(std::move(road));
}

[[noreturn]] void RunClient(const std::string& folder) {
    if (!XOpenInput())
        _exit(3);
    RouteInputThroughX();
    const int result = RunProgramSteps(g_run, TheRoad(), kRunSeconds, folder, Frame, "x11");
    char text[80];
    std::snprintf(text, sizeof text, " particles %s (%d of %d pixels)", g_run.drawn > 0 ? "drawn" : "not drawn",
                  g_run.drawn, int(g_run.grid.size()));
    Report(result, g_run, NotesField(g_run) + text);
}

}  // namespace

#ifdef ZX_XVFB
TEST(EffectsProgramTest, TheLampGlowsParticlesAreDrawnInTheWorld) {
    ProgramFolder folder("zx_effects_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));
    // The player keeps the mission tracker off, so nothing but the missions window covers the view.
    ASSERT_TRUE(folder.AddGameSetting("TRACKER=FALSE"));

    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[glow placed;particles;effects blinked;\\] particles drawn");

    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(EffectsProgramTest, TheLampGlowsParticlesAreDrawnInTheWorld) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
