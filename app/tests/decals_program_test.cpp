// The world's decals in the whole client against the demo program (WinMain in a forked child on SDL offscreen,
// OpenGL on Mesa, OpenAL's null output): into the world as a player gets there; a blob shadow given to the standing
// NPC darkens the ground at its feet; with the target marker option on (the client's default) the NPC as target gets
// the ring under it, whose texture turns from frame to frame; a scorch made with AddDecal darkens the ground where it
// lies and is gone, the ground as before, after 41 s of the decals' stepped time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/settings.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/world_decals.h"
#include "game/player/player.h"
#include "render/matlib.h"
#include "render/v3d_2d.h"
#include "render/v3d_camera.h"
#include "scene/effects/v3d_decal.h"
#include "scene/interior/scene_collect.h"
#include "scene/v3d_queries.h"
#include "scene/v3d_scene.h"
#include "scene/visibility/v3d_view.h"
#include "tools/sample_data/sample_world.h"

namespace {

using namespace programtest;
using worldpicture::Pixel;

constexpr int kRunSeconds = 240;
// The blob shadow's side, and where its darkening is looked for: four points of the ground this far from the NPC's
// feet (its body covers the feet themselves).
constexpr float kShadowSize = 160.0f;
constexpr double kShadowProbe = 45.0;
// The scorch's place: ahead of the player and a little to the side, between the camera and the NPC.
constexpr double kScorchAhead = 220.0, kScorchSide = 70.0;
// A pixel counts as darkened when its channels' sum falls by this much.
constexpr int kDarker = 30;

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    Actor* npc = nullptr;
    std::vector<Pixel> feetBefore;
    float ringAngle = -1, ringU = 0;
    double scorchAt[3] = {0, 0, 0};
    Pixel scorchBefore;
    int steppedSeconds = -1;  // while the decals' time is stepped, the seconds stepped so far
    int goneAfter = -1;
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

int Sum(uint32_t argb) {
    return int((argb >> 16) & 0xFF) + int((argb >> 8) & 0xFF) + int(argb & 0xFF);
}

// The ground point's pixel in the frame drawn so far; false when it is off the screen or cannot be read.
bool ReadGround(const double* at, Pixel* out) {
    const V3DCAMERA* camera = CameraLink().view ? CameraLink().view() : nullptr;
    float screen[4] = {0, 0, 0, 0};
    if (!camera || V3D_ProjectPointD(camera, at, screen) != 1 || screen[0] < 0 || screen[1] < 0 ||
        screen[0] >= float(V3D_ScreenWidth()) || screen[1] >= float(V3D_ScreenHeight()))
        return false;
    *out = {int(screen[0]), int(screen[1])};
    Pixel* pixels[] = {out};
    std::string failure;
    return worldpicture::ReadPixels(pixels, 1, &failure);
}

// The ground at (x, y) of the world.
void Ground(double x, double y, double* out) {
    out[0] = x, out[1] = y, out[2] = 100000.0;
    out[2] = V3D_GetGroundHeight(WorldScene(), out, nullptr, nullptr);
}

// The four ground points around the NPC's feet.
std::vector<Pixel> ReadFeet() {
    std::vector<Pixel> out;
    const double offsets[4][2] = {{kShadowProbe, 0}, {-kShadowProbe, 0}, {0, kShadowProbe}, {0, -kShadowProbe}};
    for (const auto& o : offsets) {
        double at[3];
        Ground(g_run.npc->Pos.x + o[0], g_run.npc->Pos.y + o[1], at);
        Pixel p;
        if (ReadGround(at, &p))
            out.push_back(p);
    }
    return out;
}

// The shadow the overhead display will give characters: "dcl_shadow" on the ground under the NPC, facing up.
bool GiveShadow() {
    V3DSCENE* scene = WorldScene();
    V3DTEXTURE* texture = V3D_MatLib_FindTexture("dcl_shadow", V3D_GetSceneMatLib(scene));
    if (!texture || !g_run.npc)
        return false;
    const float up[3] = {0, 0, 1}, along[3] = {1, 0, 0};
    const double at[3] = {g_run.npc->Pos.x, g_run.npc->Pos.y, g_run.npc->Pos.z};
    V3DDECAL* shadow = V3D_CreateDecal(up, texture, kShadowSize, kShadowSize, 60, at, along);
    if (!shadow)
        return false;
    V3D_AddDecalTriangles(V3D_CollectTriangles(scene, scene->trianglePool, at, V3D_GetDecalBounds(shadow)), shadow,
                          255, 255, 255, 255);
    V3D_PoolReset(scene->trianglePool);
    g_run.npc->shadowDecal = shadow;  // the actor frees it
    return shadow->triangleCount > 0;
}

bool FeetDarker() {
    const std::vector<Pixel> now = ReadFeet();
    for (size_t i = 0; i < now.size() && i < g_run.feetBefore.size(); ++i)
        if (Sum(now[i].argb) + kDarker <= Sum(g_run.feetBefore[i].argb))
            return true;
    return false;
}

// The scorch's point darker than before it lay there, or back (within a third of that) to how it was.
bool ScorchShows() {
    Pixel now;
    return ReadGround(g_run.scorchAt, &now) && Sum(now.argb) + kDarker <= Sum(g_run.scorchBefore.argb);
}
bool GroundAsBefore() {
    Pixel now;
    return ReadGround(g_run.scorchAt, &now) && std::abs(Sum(now.argb) - Sum(g_run.scorchBefore.argb)) < kDarker / 3;
}

std::string Diagnosis() {
    char text[240];
    GameWorld* world = TheGameWorld();
    V3DDECAL* ring = world ? world->markerRing : nullptr;
    std::snprintf(text, sizeof text,
                  " state %d npc %d feet %zu ring %d triangles %d angle %.0f decals %zu stepped %d scorch (%d,%d)=%08X",
                  int(LoginFlow().gameState), g_run.npc != nullptr, g_run.feetBefore.size(), ring != nullptr,
                  ring ? ring->triangleCount : -1, double(g_markerRingAngle), world ? world->decalList.size() : 0,
                  g_run.steppedSeconds, g_run.scorchBefore.x, g_run.scorchBefore.y, g_run.scorchBefore.argb);
    return text;
}

void Frame() {
    g_demo.Read(0);
    // The decals' stepped time: one second more a frame, on top of the frame's own.
    if (g_run.steppedSeconds >= 0 && TheGameWorld()) {
        TheGameWorld()->AgeDecals(1.0f);
        ++g_run.steppedSeconds;
    }
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> TheRoad() {
    return FromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"in the world",
         [] { return LoginFlow().gameState == kGameInWorld && g_demo.Saw("scene done") && Player::Instance(); }, [] {}},
        // The standing NPC in view, the ground around its feet read before it has a shadow.
        {"the npc standing",
         [] {
             g_run.npc = worldpicture::StandingNpc();
             if (!g_run.npc || !g_run.npc->sceneObject)
                 return false;
             g_run.feetBefore = ReadFeet();
             return g_run.feetBefore.size() == 4;
         },
         [] {
             if (!GiveShadow())
                 g_run.Close("no shadow could be made");
         }},
        {"the shadow drawn at its feet", [] { return FeetDarker(); }, [] { Note("shadow drawn"); }},
        // The option is on by default. The NPC becomes the target as the HUD's target would make it (the HUD's
        // target window is not built, so a click names no target yet).
        {"the marker option on", [] { return (g_settingsWordA & kOptionTargetMarker) != 0; },
         [] { TheGameWorld()->target = g_run.npc; }},
        {"the ring under the npc",
         [] {
             V3DDECAL* ring = TheGameWorld()->markerRing;
             return ring && ring->triangleCount > 0 && ring->position[0] == g_run.npc->Pos.x &&
                    ring->position[1] == g_run.npc->Pos.y;
         },
         [] {
             Note("ring under the npc");
             g_run.ringAngle = g_markerRingAngle;
             g_run.ringU = TheGameWorld()->markerRing->vertices[0].u;
         }},
        {"the ring turning",
         [] {
             V3DDECAL* ring = TheGameWorld()->markerRing;
             return g_markerRingAngle != g_run.ringAngle && ring->vertexCount > 0 && ring->vertices[0].u != g_run.ringU;
         },
         [] {
             Note("ring turned");
             TheGameWorld()->target = nullptr;
         }},
        // A scorch on the ground between the camera and the NPC.
        {"the ground read where the scorch goes",
         [] {
             const double* start = sample_data::kPlayerStart;
             Ground(start[0] + kScorchAhead, start[1] + kScorchSide, g_run.scorchAt);
             return ReadGround(g_run.scorchAt, &g_run.scorchBefore);
         },
         [] {
             const float up[3] = {0, 0, 1};
             if (!TheGameWorld()->AddDecal("ground", g_run.scorchAt, up))
                 g_run.Close("AddDecal made no decal");
         }},
        {"the scorch drawn", [] { return ScorchShows(); },
         [] {
             Note("scorch drawn");
             g_run.steppedSeconds = 0;
         }},
        {"the scorch gone",
         [] { return TheGameWorld()->decalList.empty() && GroundAsBefore(); },
         [] {
             Note(g_run.steppedSeconds <= 41 ? "scorch gone within 41 s" : "scorch gone late");
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder) {
    const int result = RunProgramSteps(g_run, TheRoad(), kRunSeconds, folder, Frame);
    Report(result, g_run, NotesField(g_run));
}

}  // namespace

TEST(DecalsProgramTest, AShadowAtTheNpcsFeetTheTurningRingUnderItAndAScorchThatFades) {
    ProgramFolder folder("zx_decals_program");
    ASSERT_TRUE(folder.StartDemo(g_peer));

    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[shadow drawn;ring under the npc;ring turned;scorch drawn;"
                "scorch gone within 41 s;\\]");

    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
