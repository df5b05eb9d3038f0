// The scene's effects in the whole client against the demo program (WinMain in a forked child in a real X window on
// a virtual display of its own, OpenGL on Mesa, OpenAL's null output, played through the X server's input injection):
// into the world as a player gets there, the mission windows put away; once the demo's rain and its lightning are
// over, the interface library's lamp glow (the sample lamp's particle system) is placed on the ground ahead of the
// camera where the camera sees that ground (no window over it, no vehicle or character before it), as the game places
// its particle effects. Once it has particles, the effects are drawn and left out on alternate frames: the pixels over
// the particles' box are lighter in a frame with them than in the frames before and after without them, where those
// two agree (a walker crossing a pixel, grass swaying there, is not the glow).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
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

constexpr int kRunSeconds = 360;  // about a minute alone (the demo clears the sky 40 s after the scene is done)
// Pixels read over the particles: a grid over the screen rectangle of their box.
constexpr int kGridSide = 12;

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    bool rained = false;
    size_t spot = 0;     // the candidate spot asked about
    bool asked = false;  // the scene's pick was asked about it
    double glowAt[3] = {0, 0, 0};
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

// The candidate spots for the glow, on the ground ahead of the camera: (distance, degrees aside) from the camera's
// place along its flat direction. The demo's vehicles and characters stand about the start, before some of them.
constexpr double kSpots[][2] = {{1000, 0},   {1500, 0},  {700, 0},    {2000, 0}, {1000, 12},
                                {1000, -12}, {1500, 15}, {1500, -15}, {700, 20}, {700, -20}};
// How high over the ground the glow's sparks rise (they start 4 under and above it, 30 units a second for 1.5 s).
constexpr double kSparksHeight = 45;

const V3DCAMERA* ViewCamera() {
    return CameraLink().view ? CameraLink().view() : nullptr;
}

// The candidate's ground point; false without a camera or a scene.
bool SpotOf(size_t i, double at[3]) {
    const V3DCAMERA* camera = ViewCamera();
    V3DSCENE* scene = WorldScene();
    if (!camera || !scene || i >= std::size(kSpots))
        return false;
    const double turn = kSpots[i][1] * M_PI / 180, c = std::cos(turn), s = std::sin(turn);
    const double dx = camera->flatDir[0] * c - camera->flatDir[1] * s,
                 dy = camera->flatDir[0] * s + camera->flatDir[1] * c;
    at[0] = camera->posD[0] + camera->pos[0] + kSpots[i][0] * dx;
    at[1] = camera->posD[1] + camera->pos[1] + kSpots[i][0] * dy;
    at[2] = 100000.0;
    at[2] = V3D_GetGroundHeight(scene, at, nullptr, nullptr);
    return true;
}

// The ground and the sparks' top over the spot on the screen, both over the world (no window covers them).
bool SpotInView(const double at[3], Pixel* middle) {
    const double top[3] = {at[0], at[1], at[2] + kSparksHeight};
    const double half[3] = {at[0], at[1], at[2] + kSparksHeight / 2};
    Pixel ground, high;
    return worldpicture::ProjectWorldPoint(at, &ground) && worldpicture::ProjectWorldPoint(top, &high) &&
           worldpicture::ProjectWorldPoint(half, middle) && worldpicture::ShowsTheWorld({ground, high, *middle});
}

// Finds, over some frames, a spot whose sparks the camera sees: the scene's pick through the middle of the sparks'
// height meets nothing (the ground behind them) or only what lies beyond the spot. True once one is found (in
// g_run.glowAt); the candidates are gone through once.
bool FindClearSpot() {
    const V3DCAMERA* camera = ViewCamera();
    V3DSCENE* scene = WorldScene();
    if (!camera || !scene)
        return false;
    double at[3];
    if (g_run.asked) {
        if (scene->pickWord & 1)
            return false;  // not answered yet
        g_run.asked = false;
        V3DPICKRECORD pick{};
        V3D_GetPickResult(scene, &pick);
        if (SpotOf(g_run.spot, at)) {
            const double* c = camera->posD;
            const double spot = std::hypot(at[0] - c[0], at[1] - c[1]);
            const double hit = std::hypot(pick.hitPoint[0] - c[0], pick.hitPoint[1] - c[1]);
            if (!pick.hitObject || hit > spot + 50) {
                std::copy(at, at + 3, g_run.glowAt);
                return true;
            }
        }
        ++g_run.spot;
    }
    for (Pixel middle; g_run.spot < std::size(kSpots); ++g_run.spot)
        if (SpotOf(g_run.spot, at) && SpotInView(at, &middle)) {
            g_run.asked = worldpicture::AskWhatIsAt(middle, kSpots[g_run.spot][0] + 2000);
            return false;
        }
    return false;
}

// The lamp glow at the spot found, a free effect of the world's scene that runs until the run ends. False when the
// library has no such system.
bool PlaceGlow() {
    V3DSCENE* scene = WorldScene();
    g_run.glow = scene ? V3D_AddParticleEffectAt(scene, nullptr, g_run.glowAt, nullptr, 0, 5, "lamp_glow") : nullptr;
    return g_run.glow != nullptr;
}

// The grid over the screen rectangle of the glow's particles' box (all its corners in front of the camera, every
// point showing the world, not a window over it); false when it has no particles or does not lie on the screen.
bool ParticleGrid(std::vector<Pixel>* grid) {
    V3DEFFECT* effect = g_run.glow;
    const V3DCAMERA* camera = ViewCamera();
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

int Sum(uint32_t argb) {
    return int((argb >> 16) & 0xFF) + int((argb >> 8) & 0xFF) + int(argb & 0xFF);
}

// The effects blink: this frame's grid is taken under the state it was drawn with, and the state flips for the next
// frame (no effect within the scene's effect range: none is queued or drawn). After each frame without effects that
// follows one with them, the pixels where the two frames without agree and the one with differs, lighter (the sparks
// are added to what lies behind them), are counted.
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
                 worldpicture::Differs(b.withIt[i].argb, b.without[i].argb) &&
                 Sum(b.withIt[i].argb) > Sum(b.without[i].argb);
        g_run.drawn = std::max(g_run.drawn, n);
    }
    if (off)
        g_run.offBefore = b.without;
    b.shown = !b.shown;
    WorldScene()->effectRange2 = b.shown ? g_run.savedRange2 : -1.0f;
}

std::string Diagnosis() {
    char text[240];
    std::snprintf(text, sizeof text,
                  " state %d rained %d spot %zu glow %d at (%.0f, %.0f, %.0f) particles %d grid %zu blinks %d drawn %d",
                  int(LoginFlow().gameState), int(g_run.rained), g_run.spot, g_run.glow != nullptr, g_run.glowAt[0],
                  g_run.glowAt[1], g_run.glowAt[2], g_run.particles, g_run.grid.size(), g_run.blinks, g_run.drawn);
    return text;
}

void Frame() {
    g_demo.Read(0);
    worldpicture::DemoRainOver(&g_run.rained);
    g_run.Advance([] { return Diagnosis(); });
}

// Frames the effects blink for at most: at 2 to 6 frames a second, a walker has long left the grid by then.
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
        // The rain's drops and its lightning's flashes change the frame from one frame to the next.
        {"clear skies", [] { return worldpicture::DemoRainOver(&g_run.rained); }, [] {}},
        {"a spot in view", [] { return FindClearSpot() || g_run.spot >= std::size(kSpots); },
         [] {
             if (g_run.spot >= std::size(kSpots))
                 g_run.Close("no spot ahead in view");
         }},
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
    char text[120];
    std::snprintf(text, sizeof text, " particles %s (%d of %d pixels) spot %zu",
                  g_run.drawn > 0 ? "drawn" : "not drawn", g_run.drawn, int(g_run.grid.size()), g_run.spot);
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
