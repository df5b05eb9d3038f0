// The scene's effects in the whole client against the demo program (WinMain in a forked child on SDL offscreen,
// OpenGL on Mesa, OpenAL's null output): into the world as a player gets there; the interface library's lamp glow
// (the sample lamp's particle system) placed on the ground ahead of the camera as the game places its particle
// effects; once it has particles, the pixels over their box with the effects drawn differ from those of a frame in
// which no effect is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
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

namespace {

using namespace programtest;
using worldpicture::Pixel;

constexpr int kRunSeconds = 200;  // about 20 s alone
// Pixels read over the particles: a grid over the screen rectangle of their box.
constexpr int kGridSide = 12;

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    V3DEFFECT* glow = nullptr;
    std::vector<Pixel> on, off;
    int particles = -1;
    float savedRange2 = 0;
    int offFrames = 0;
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

// The grid over the screen rectangle of the glow's particles' box (all its corners in front of the camera); false when
// it has no particles or does not lie on the screen.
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
    std::vector<Pixel*> pointers;
    for (Pixel& p : *grid)
        pointers.push_back(&p);
    std::string failure;
    return worldpicture::ReadPixels(pointers.data(), int(pointers.size()), &failure);
}

// The same pixels read again from the frame drawn now.
bool ReadAgain(std::vector<Pixel>* pixels) {
    std::vector<Pixel*> pointers;
    for (Pixel& p : *pixels)
        pointers.push_back(&p);
    std::string failure;
    return worldpicture::ReadPixels(pointers.data(), int(pointers.size()), &failure);
}

int Differing() {
    int n = 0;
    for (size_t i = 0; i < g_run.on.size() && i < g_run.off.size(); ++i)
        n += worldpicture::Differs(g_run.on[i].argb, g_run.off[i].argb) ? 1 : 0;
    return n;
}

std::string Diagnosis() {
    char text[160];
    std::snprintf(text, sizeof text, " state %d glow %d particles %d", int(LoginFlow().gameState),
                  g_run.glow != nullptr, g_run.particles);
    return text;
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> TheRoad() {
    return FromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"in the world",
         [] { return LoginFlow().gameState == kGameInWorld && g_demo.Saw("scene done") && Player::Instance(); }, [] {}},
        {"the glow placed", [] { return PlaceGlow(); }, [] { Note("glow placed"); }},
        // Its particles on the screen: their pixels as drawn; from the next frame on no effect is within the scene's
        // effect range, so none is queued or drawn.
        {"the glow's particles", [] { return ParticleGrid(&g_run.on); },
         [] {
             Note("particles");
             V3DSCENE* scene = WorldScene();
             g_run.savedRange2 = scene->effectRange2;
             scene->effectRange2 = -1.0f;
         }},
        // Two frames later (the one drawn after the switch), the same pixels without the effects.
        {"effects off", [] { return ++g_run.offFrames >= 2 && ReadAgain(&(g_run.off = g_run.on)); },
         [] {
             WorldScene()->effectRange2 = g_run.savedRange2;
             Note("effects off");
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder) {
    const int result = RunProgramSteps(g_run, TheRoad(), kRunSeconds, folder, Frame);
    char text[80];
    std::snprintf(text, sizeof text, " particles %s (%d of %d pixels)", Differing() > 0 ? "drawn" : "not drawn",
                  Differing(), int(g_run.on.size()));
    Report(result, g_run, NotesField(g_run) + text);
}

}  // namespace

TEST(EffectsProgramTest, TheLampGlowsParticlesAreDrawnInTheWorld) {
    ProgramFolder folder("zx_effects_program");
    ASSERT_TRUE(folder.StartDemo(g_peer));

    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[glow placed;particles;effects off;\\] particles drawn");

    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
