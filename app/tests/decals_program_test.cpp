// The world's decals in the whole client against the demo program (WinMain in a forked child under Xvfb,
// OpenGL on Mesa, OpenAL's null output): into the world as a player gets there; a blob shadow given to the standing
// NPC darkens the ground at its feet; with the target marker option on (the client's default) the NPC as target gets
// the ring under it, whose texture turns from frame to frame; once the demo's rain is over, a scorch made with AddDecal
// darkens the ground where it lies and is gone, the ground as before, after 41 s of the decals' stepped time.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app_object.h"
#include "app/login_flow.h"
#include "app/settings.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "core/alloc.h"
#include "environment/v3d_sky.h"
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
#include "scene/v3d_object.h"
#include "scene/v3d_queries.h"
#include "scene/v3d_scene.h"
#include "scene/visibility/v3d_view.h"
#include "tools/sample_data/sample_world.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;
using worldpicture::Pixel;

// About 50 s alone (the demo's rain clears 40 s after the scene is done); a loaded machine runs the sanitized build
// many times slower.
constexpr int kRunSeconds = 360;
// The blob shadow's side, and where its darkening is looked for: four points of the ground this far from the NPC's
// feet (its body covers the feet themselves).
constexpr float kShadowSize = 160.0f;
constexpr double kShadowProbe = 45.0;
// The scorch's place: ahead of the player and to the left, in the bare square the ground cover leaves (its grass would
// hide a mark that small).
constexpr double kScorchAhead = 320.0, kScorchSide = 230.0;
// A pixel counts as darkened when its channels' sum falls by this much.
constexpr int kDarker = 30;

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

// A decal shown and hidden on alternate frames, with what its probe points read in the last frame of each.
struct Blink : worldpicture::Blink {
    // A probe the decal darkens.
    bool Darkens() const;
};

struct Run : StepRun {
    Actor* npc = nullptr;
    V3DDECAL* shadow = nullptr;  // owned by the NPC once given
    Blink shadowBlink, scorchBlink;
    float ringAngle = -1, ringU = 0;
    double scorchAt[3] = {0, 0, 0};
    V3DDECAL* scorch = nullptr;  // valid while the world's list holds it
    std::vector<Pixel> groundBeforeAgeing;
    float steppedSeconds = -1;  // while the decals' time is stepped, the seconds stepped so far
    bool gone = false;
    std::string lastSeen;
    bool rained = false;
    int turnFrames = 0;
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

int Sum(uint32_t argb) {
    return int((argb >> 16) & 0xFF) + int((argb >> 8) & 0xFF) + int(argb & 0xFF);
}

bool Blink::Darkens() const {
    for (size_t i = 0; i < withIt.size() && i < without.size(); ++i)
        if (Sum(withIt[i].argb) + kDarker <= Sum(without[i].argb))
            return true;
    return false;
}

// The ground points' pixels in the frame drawn so far; empty when one is off the screen or they cannot be read.
std::vector<Pixel> ReadGround(const std::vector<std::array<double, 3>>& points) {
    const V3DCAMERA* camera = CameraLink().view ? CameraLink().view() : nullptr;
    std::vector<Pixel> out(points.size());
    std::vector<Pixel*> pointers;
    for (size_t i = 0; i < points.size(); ++i) {
        float screen[4] = {0, 0, 0, 0};
        if (!camera || V3D_ProjectPointD(camera, points[i].data(), screen) != 1 || screen[0] < 0 || screen[1] < 0 ||
            screen[0] >= float(V3D_ScreenWidth()) || screen[1] >= float(V3D_ScreenHeight()))
            return {};
        out[i] = {int(screen[0]), int(screen[1])};
        pointers.push_back(&out[i]);
    }
    std::string failure;
    return worldpicture::ReadPixels(pointers.data(), int(pointers.size()), &failure) ? out : std::vector<Pixel>{};
}

// The ground at (x, y) of the world.
std::array<double, 3> Ground(double x, double y) {
    std::array<double, 3> at = {x, y, 100000.0};
    at[2] = V3D_GetGroundHeight(WorldScene(), at.data(), nullptr, nullptr);
    return at;
}

// Four ground points around the NPC's feet (its body covers the feet themselves).
std::vector<Pixel> ReadFeet() {
    const double x = g_run.npc->Pos.x, y = g_run.npc->Pos.y, d = kShadowProbe;
    return ReadGround({Ground(x + d, y), Ground(x - d, y), Ground(x, y + d), Ground(x, y - d)});
}

// The scorch's middle and four points 4 units from it (where the drawn ground fights with it over depth, a few of its
// pixels may lose), then the reference: bare ground beside the scorch, which only the world's light (a passing
// cloud's shadow, the hour) changes.
constexpr size_t kScorchReference = 5;
std::vector<std::array<double, 3>> ScorchPoints() {
    const double* c = g_run.scorchAt;
    return {{c[0], c[1], c[2]},     {c[0] + 4, c[1], c[2]}, {c[0] - 4, c[1], c[2]},
            {c[0], c[1] + 4, c[2]}, {c[0], c[1] - 4, c[2]}, Ground(c[0] + 2 * kDecalSize, c[1])};
}
std::vector<Pixel> ReadScorch() {
    return ReadGround(ScorchPoints());
}
// The screen pixel of one of those points (x -1 when it is off the screen), not read.
Pixel ScorchPoint(size_t i) {
    Pixel p;
    if (!worldpicture::ProjectWorldPoint(ScorchPoints()[i].data(), &p))
        p.x = -1;
    return p;
}

// A shadow of the test's own: "dcl_shadow" on the ground under the NPC, facing up.
bool MakeShadow() {
    V3DSCENE* scene = WorldScene();
    V3DTEXTURE* texture = V3D_MatLib_FindTexture("dcl_shadow", V3D_GetSceneMatLib(scene));
    if (!texture || !g_run.npc)
        return false;
    const float up[3] = {0, 0, 1}, along[3] = {1, 0, 0};
    const double at[3] = {g_run.npc->Pos.x, g_run.npc->Pos.y, g_run.npc->Pos.z};
    V3DDECAL* shadow = V3D_CreateDecal(up, texture, kShadowSize, kShadowSize, 60, at, along);
    if (!shadow)
        return false;
    V3D_AddDecalTriangles(V3D_CollectTriangles(scene, scene->trianglePool, at, V3D_GetDecalBounds(shadow)), shadow, 255,
                          255, 255, 255);
    V3D_PoolReset(scene->trianglePool);
    g_run.shadow = shadow;
    // The overhead display may have made the NPC's own already; the test's takes its place (the actor frees it) and
    // is moved under the NPC by the display from then on.
    V3D_FreeDecal(static_cast<V3DDECAL*>(g_run.npc->shadowDecal));
    g_run.npc->shadowDecal = shadow;
    return shadow->triangleCount > 0;
}

// The scene's switch that leaves every blob shadow out, cleared to show them.
void ShowBlobShadows(bool shown) {
    V3DSCENE* scene = WorldScene();
    const uint32_t switches = V3D_GetSceneSwitches(scene);
    V3D_SetSceneSwitches(scene, shown ? switches & ~0x4000u : switches | 0x4000u);
}

std::string Diagnosis() {
    char text[480];
    GameWorld* world = TheGameWorld();
    const V3DDECAL* scorch = world && !world->decalList.empty() ? world->decalList[0].slot->decal : nullptr;
    V3DDECAL* ring = world ? world->markerRing : nullptr;
    auto first = [](const std::vector<Pixel>& p) { return p.empty() ? 0u : p[0].argb; };
    std::snprintf(text, sizeof text,
                  " state %d npc %d ring %d triangles %d angle %.0f decals %zu stepped %.3f shadow %08X/%08X scorch "
                  "%08X/%08X scorch texture %p vertices %d triangles %d uv %.3f %.3f colour %08X",
                  int(LoginFlow().gameState), g_run.npc != nullptr, ring != nullptr, ring ? ring->triangleCount : -1,
                  double(g_markerRingAngle), world ? world->decalList.size() : 0, double(g_run.steppedSeconds),
                  first(g_run.shadowBlink.withIt), first(g_run.shadowBlink.without), first(g_run.scorchBlink.withIt),
                  first(g_run.scorchBlink.without), scorch ? static_cast<void*>(scorch->texture) : nullptr,
                  scorch ? scorch->vertexCount : -1, scorch ? scorch->triangleCount : -1,
                  scorch ? double(scorch->vertices[0].u) : 0.0, scorch ? double(scorch->vertices[0].v) : 0.0,
                  scorch ? scorch->vertices[0].colour : 0u);
    std::string out = text;
    // Every probe of the scorch's place as its channels' sum less the reference's (the last), before the scorch's
    // ageing and now, with the reference's own sum: what a time-out at "the scorch gone" compared.
    auto sums = [](const std::vector<Pixel>& p) {
        std::string row;
        for (size_t i = 0; i < p.size(); ++i)
            row += (i ? " " : "") +
                   std::to_string(i + 1 < p.size() ? Sum(p[i].argb) - Sum(p.back().argb) : Sum(p[i].argb));
        return "[" + row + "]";
    };
    const AppObject* app = GetAppObject();
    if (const auto* sky = app ? static_cast<const V3DSKY*>(app->sky) : nullptr) {
        std::snprintf(text, sizeof text, " hour %.4f", sky->timeOfDay * 24);
        out += text;
    }
    out += " turn taps " + std::to_string(g_run.turnFrames / 3);
    if (g_run.steppedSeconds >= 0)
        out += " scorch place before " + sums(g_run.groundBeforeAgeing) + " now " + sums(ReadScorch());
    return out;
}

constexpr float kStepSeconds = 41.0f / 8;

void Frame() {
    g_demo.Read(0);
    worldpicture::DemoRainOver(&g_run.rained);
    // Until the scorch is seen its age is held at a whole life: a slow frame rate (a loaded machine) must not let the
    // frames' own time age it away before the few frames it takes to see it.
    if (g_run.scorch && g_run.steppedSeconds < 0 && TheGameWorld() && !TheGameWorld()->decalList.empty())
        TheGameWorld()->decalList[0].slot->time = kDecalLife;
    // The decals' stepped time: an eighth of the 41 s life more a frame (exact in binary), on top of the frame's own,
    // until the scorch is gone; few frames, so that a slow sanitized frame rate cannot run the test out of time.
    if (g_run.steppedSeconds >= 0 && !g_run.gone && TheGameWorld()) {
        g_run.gone = TheGameWorld()->decalList.empty();
        if (!g_run.gone) {
            TheGameWorld()->AgeDecals(kStepSeconds);
            g_run.steppedSeconds += kStepSeconds;
        }
    }
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> TheRoad() {
    return XFromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"in the world",
         [] { return LoginFlow().gameState == kGameInWorld && g_demo.Saw("scene done") && Player::Instance(); }, [] {}},
        // The standing NPC in view with a shadow, shown and hidden on alternate frames until a frame with it is
        // darker around its feet than the frame before or after without it.
        {"the npc standing",
         [] {
             g_run.npc = worldpicture::StandingNpc();
             return g_run.npc && g_run.npc->sceneObject && !ReadFeet().empty();
         },
         [] {
             if (!MakeShadow())
                 g_run.Close("no shadow could be made");
         }},
        {"the shadow drawn at its feet",
         [] {
             Blink& b = g_run.shadowBlink;
             const bool both = b.Take(ReadFeet());
             b.shown = !b.shown;
             ShowBlobShadows(b.shown);
             return both && b.Darkens();
         },
         [] {
             ShowBlobShadows(true);
             Note("shadow drawn");
         }},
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
        // The scorch is read against the ground before and after its life: under the demo's rain the drops cross
        // its points and the clearing sky lightens the ground between the two readings, so it waits for clear skies.
        // From then on the player's own body is out of the picture: it stands near the scorch's points, and its shadow
        // moves with the hour.
        {"clear skies", [] { return worldpicture::DemoRainOver(&g_run.rained); },
         [] {
             Player::Instance()->sceneObject->flags |= V3D_OBJF_HIDDEN;
             const double* start = sample_data::kPlayerStart;
             const std::array<double, 3> at = Ground(start[0] + kScorchAhead, start[1] + kScorchSide);
             std::copy(at.begin(), at.end(), g_run.scorchAt);
         }},
        // From the start the bare ground lies under the chat window, whose see-through background and scrolling
        // lines would be read instead of it: the player turns with taps of the arrow keys until every point of the
        // scorch's place shows the world.
        {"the bare ground in view",
         [] {
             std::vector<Pixel> points(kScorchReference + 1);
             for (size_t i = 0; i < points.size(); ++i)
                 points[i] = ScorchPoint(i);
             if (std::all_of(points.begin(), points.end(), [](const Pixel& p) { return p.x >= 0; }) &&
                 worldpicture::ShowsTheWorld(points))
                 return true;
             // A tap every third frame, the camera following between them; the place lies off the middle towards
             // the side the player turns to.
             if (++g_run.turnFrames % 3 == 0) {
                 const int x = points[0].x >= 0 ? points[0].x : 0;
                 Press(x < V3D_ScreenWidth() / 2 ? wnd::VK_LEFT : wnd::VK_RIGHT);
             }
             return false;
         },
         [] {}},
        // A scorch on the bare ground, shown and hidden (its alpha) on alternate frames until it darkens it.
        {"the scorch added", [] { return !ReadScorch().empty(); },
         [] {
             const float up[3] = {0, 0, 1};
             g_run.scorch = TheGameWorld()->AddDecal("ground", g_run.scorchAt, up);
             if (!g_run.scorch)
                 g_run.Close("AddDecal made no decal");
         }},
        {"the scorch drawn",
         [] {
             if (TheGameWorld()->decalList.empty()) {
                 g_run.scorch = nullptr;
                 g_run.Close("the scorch aged away unseen:" + g_run.lastSeen);
                 return false;
             }
             g_run.lastSeen = Diagnosis();
             Blink& b = g_run.scorchBlink;
             const bool both = b.Take(ReadScorch());
             b.shown = !b.shown;
             V3D_SetDecalAlpha(g_run.scorch, b.shown ? 255 : 0);
             return both && b.Darkens();
         },
         [] {
             V3D_SetDecalAlpha(g_run.scorch, 255);
             g_run.groundBeforeAgeing = g_run.scorchBlink.without;
             Note("scorch drawn");
             g_run.steppedSeconds = 0;
         }},
        // Gone from the world's list, and its place no darker than the ground was without it, each measured against
        // the reference beside it in the same frame (a cloud's shadow may have come or gone since).
        {"the scorch gone",
         [] {
             if (!g_run.gone)
                 return false;
             const std::vector<Pixel> now = ReadScorch();
             const std::vector<Pixel>& before = g_run.groundBeforeAgeing;
             if (now.size() != before.size())
                 return false;
             for (size_t i = 0; i < kScorchReference; ++i)
                 if (Sum(now[i].argb) - Sum(now[kScorchReference].argb) + kDarker <=
                     Sum(before[i].argb) - Sum(before[kScorchReference].argb))
                     return false;
             return true;
         },
         [] {
             Note(g_run.steppedSeconds <= 41 ? "scorch gone within 41 s" : "scorch gone late");
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder) {
    RunRoutedXClient(g_run, TheRoad(), kRunSeconds, folder, Frame, [&] { return NotesField(g_run); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(DecalsProgramTest, AShadowAtTheNpcsFeetTheTurningRingUnderItAndAScorchThatFades) {
    ProgramFolder folder("zx_decals_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));

    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[shadow drawn;ring under the npc;ring turned;scorch drawn;"
                "scorch gone within 41 s;\\]");

    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(DecalsProgramTest, AShadowAtTheNpcsFeetTheTurningRingUnderItAndAScorchThatFades) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
