// The world's scrub in the whole client against the demo program (WinMain in a forked child in a real X window on a
// virtual display of its own, played through the X server's input injection): into the world as a player gets there;
// plants grow in the pages around the player and none in the hole beside the start; the frame with ground cover differs
// from the same frame without it, where the camera sees the ground, and not where it sees the hole; the pixels the
// swaying and still sets move are reported; both drawing paths (instanced and expanded) draw them. On the recording
// device the two paths bind their own vertex programs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app_object.h"
#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "core/game_clock.h"
#include "environment/v3d_scrub.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/player/player.h"
#include "platform/gfx/record/record_backend.h"
#include "render/v3d_2d.h"
#include "render/v3d_camera.h"
#include "render/v3d_environment.h"
#include "scene/v3d_queries.h"
#include "scene/v3d_scene.h"
#include "scene/visibility/v3d_view.h"
#include "tools/sample_data/sample_world.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;
using worldpicture::Pixel;

constexpr int kRunSeconds = 240;  // under a minute alone
// The scene's ground-cover switch.
constexpr uint32_t kGroundCover = 0x40;
// Pixels below the horizon: a grid over the lower half of the screen.
constexpr int kGridColumns = 64, kGridRows = 32;
// Game seconds between the two frames compared for sway.
constexpr double kSwaySeconds = 1.5;

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    int frames = 0;      // frames since the last step
    int sinceFlash = 0;  // frames since the demo's lightning last lit the frame
    double since = 0;    // game seconds since the last step
    int inHole = -1;     // visible plants standing in the hole
    int nearby = 0;      // visible plants within 3000 units of the player
    std::vector<Pixel> withCover, without, still, swaying;
    int stillMoved = 0;      // plant pixels that changed between the still set's two frames (rain, walkers, light)
    std::vector<bool> calm;  // plant pixels that did not change between the still set's two frames
    std::vector<Pixel> hole, holeWithout;  // points of the hole's far half on the screen
    std::vector<bool> plant;               // grid pixels the ground cover changed
    std::string counts;
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

V3DSCRUB* Scrub() {
    AppObject* app = GetAppObject();
    return app ? static_cast<V3DSCRUB*>(app->scrub) : nullptr;
}

bool InHole(double x, double y) {
    const double* h = sample_data::kScrubHole;
    return x >= h[0] && x <= h[2] && y >= h[1] && y <= h[3];
}

// Counts the visible plants in the hole and near the player (every bucket's visible chain).
void CountVisible() {
    double at[3] = {sample_data::kPlayerStart[0], sample_data::kPlayerStart[1], 0};
    g_run.inHole = g_run.nearby = 0;
    for (V3DSCRUBBUCKET* b = V3D_ScrubFirstBucket(); b; b = b->next)
        for (V3DSCRUBINST* p = b->head; p; p = p->next) {
            g_run.inHole += InHole(p->x, p->y) ? 1 : 0;
            const double dx = p->x - at[0], dy = p->y - at[1];
            g_run.nearby += dx * dx + dy * dy < 3000.0 * 3000.0 ? 1 : 0;
        }
}

// The grid's pixels of the frame drawn so far.
std::vector<Pixel> ReadGrid() {
    std::vector<Pixel> grid;
    const int width = V3D_ScreenWidth(), height = V3D_ScreenHeight();
    for (int r = 0; r < kGridRows; ++r)
        for (int c = 0; c < kGridColumns; ++c)
            grid.push_back({width * (2 * c + 1) / (2 * kGridColumns), height / 2 + height * r / (2 * kGridRows + 1)});
    if (!worldpicture::ReadPixels(grid))
        grid.clear();
    return grid;
}

// The screen points of the hole's far half (plants in front of its near edge may stand over the rest), read back.
std::vector<Pixel> ReadHole() {
    std::vector<Pixel> points;
    const V3DCAMERA* camera = CameraLink().view ? CameraLink().view() : nullptr;
    V3DSCENE* scene = WorldScene();
    const double* h = sample_data::kScrubHole;
    if (!camera || !scene)
        return points;
    for (double x = (h[0] + h[2]) / 2; x < h[2] - 20; x += 50)
        for (double y = h[1] + 50; y < h[3] - 20; y += 50) {
            double at[3] = {x, y, 100000.0};
            at[2] = V3D_GetGroundHeight(scene, at, nullptr, nullptr);
            float screen[4] = {0, 0, 0, 0};
            if (V3D_ProjectPointD(camera, at, screen) == 1 && screen[0] >= 0 && screen[1] >= 0 &&
                screen[0] < float(V3D_ScreenWidth()) && screen[1] < float(V3D_ScreenHeight()))
                points.push_back({int(screen[0]), int(screen[1])});
        }
    if (!worldpicture::ReadPixels(points))
        points.clear();
    return points;
}

// A colour changed by more than the day's light drifts in a second or two (a channel by over 24): a plant stands
// there in one frame and not in the other.
bool Changed(uint32_t a, uint32_t b) {
    return worldpicture::Differs(a, b, 24);
}

// The pixels (of the plants' ones, when given) that changed between the two reads.
int Changed(const std::vector<Pixel>& a, const std::vector<Pixel>& b, const std::vector<bool>* only = nullptr) {
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (!only || (i < only->size() && (*only)[i]))
            n += Changed(a[i].argb, b[i].argb) ? 1 : 0;
    return n;
}

std::string Diagnosis() {
    char text[240];
    V3DSCRUB* scrub = Scrub();
    std::snprintf(text, sizeof text, " state %d scrub %s flags %d visible %d batches %d instancing %d frames %d %s",
                  int(LoginFlow().gameState), scrub ? "made" : "none", scrub ? scrub->flags : -1,
                  V3D_GetScrubVisibleCount(), V3D_GetScrubBatchesDrawn(), V3D_ScrubUsesInstancing(), g_run.frames,
                  g_run.counts.c_str());
    return text;
}

// The demo's lightning lights the frame: the whole picture changes with it.
bool Flashing() {
    V3DSCENE* scene = WorldScene();
    const V3DWEATHER* w = scene ? scene->weather : nullptr;
    return w && (w->thunder != 0 || w->flashColour[0] > 0.0f || w->flashColour[1] > 0.0f || w->flashColour[2] > 0.0f);
}

void Frame() {
    g_demo.Read(0);
    ++g_run.frames;
    g_run.sinceFlash = Flashing() ? 0 : g_run.sinceFlash + 1;
    if (GameClock::Exists())
        g_run.since += GameClock::Instance()->GetFrameDelta();
    const size_t before = g_run.next;
    g_run.Advance([] { return Diagnosis(); });
    if (g_run.next != before)
        g_run.frames = 0, g_run.since = 0;
}

// The plants of this frame were drawn: the update found some and the pass drew batches.
bool Drawn() {
    return Scrub() && V3D_GetScrubVisibleCount() > 0 && V3D_GetScrubBatchesDrawn() > 0;
}

void SetGroundCover(bool on) {
    V3DSCENE* scene = WorldScene();
    if (scene)
        scene->switches = on ? scene->switches | kGroundCover : scene->switches & ~kGroundCover;
}

// The steps from the selection into the world until the plants around the player are drawn.
std::vector<Step> IntoTheScrub(std::vector<Step> then) {
    std::vector<Step> road = {
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"in the world",
         [] { return LoginFlow().gameState == kGameInWorld && g_demo.Saw("scene done") && Player::Instance(); }, [] {}},
        {"scrub around the player", [] { return Drawn(); },
         [] {
             CountVisible();
             Note(g_run.nearby > 0 ? "plants around the player" : "no plant near the player");
             Note(g_run.inHole == 0 ? "none in the hole" : std::to_string(g_run.inHole) + " in the hole");
         }},
    };
    road.insert(road.end(), then.begin(), then.end());
    return XFromTheLoginWindow(road);
}

std::vector<Step> OnScreen() {
    return IntoTheScrub({
        // The pair compared is read in frames that no lightning lit, nor the frame before.
        {"a frame with plants", [] { return g_run.frames >= 2 && Drawn() && g_run.sinceFlash >= 2; },
         [] {
             g_run.withCover = ReadGrid();
             g_run.hole = ReadHole();
             SetGroundCover(false);
         }},
        // The same view without the ground cover: the grid pixels it changed are the plants'.
        {"a frame without", [] { return g_run.frames >= 2 && g_run.sinceFlash >= 2; },
         [] {
             g_run.without = ReadGrid();
             g_run.holeWithout = ReadHole();
             SetGroundCover(true);
             g_run.plant.clear();
             for (size_t i = 0; i < g_run.withCover.size() && i < g_run.without.size(); ++i)
                 g_run.plant.push_back(Changed(g_run.withCover[i].argb, g_run.without[i].argb));
             const int plants = Changed(g_run.withCover, g_run.without);
             const int hole = Changed(g_run.hole, g_run.holeWithout);
             char text[120];
             std::snprintf(text, sizeof text, "plants %d of %d, hole %d of %d", plants, kGridColumns * kGridRows, hole,
                           int(g_run.hole.size()));
             g_run.counts = text;
             Note(plants >= kGridColumns * kGridRows / 50 ? "plants drawn" : "no plants drawn");
             Note(g_run.hole.size() >= 8 && hole == 0 ? "hole bare" : "hole not seen bare");
             // A strong wind: the waves run five times the file's speed, so that two frames kSwaySeconds apart
             // are a good part of a wave apart.
             Scrub()->flags &= ~V3D_SCRUB_SWAY;
             Scrub()->wind = 1;
         }},
        // Two frames of the still set, kSwaySeconds apart, then two of the swaying set.
        {"still", [] { return g_run.frames >= 2 && Drawn(); }, [] { g_run.still = ReadGrid(); }},
        {"still later", [] { return g_run.since >= kSwaySeconds && Drawn(); },
         [] {
             const std::vector<Pixel> later = ReadGrid();
             g_run.stillMoved = Changed(g_run.still, later, &g_run.plant);
             // The sway is counted where nothing else moved: the banner's cloth, walkers and rain move pixels of
             // their own whatever the plants do.
             g_run.calm = g_run.plant;
             for (size_t i = 0; i < g_run.calm.size() && i < later.size() && i < g_run.still.size(); ++i)
                 g_run.calm[i] = g_run.calm[i] && !Changed(g_run.still[i].argb, later[i].argb);
             g_run.counts += ", still " + std::to_string(g_run.stillMoved);
             Scrub()->flags |= V3D_SCRUB_SWAY;
         }},
        {"swaying", [] { return g_run.frames >= 2 && Drawn(); }, [] { g_run.swaying = ReadGrid(); }},
        {"swaying later", [] { return g_run.since >= kSwaySeconds && Drawn(); },
         [] {
             const int moved = Changed(g_run.swaying, ReadGrid(), &g_run.calm);
             g_run.counts += ", swaying " + std::to_string(moved);
             // Only reported: under load the walkers, the banner's cloth and the weather move as many pixels as the
             // sway, so the sway itself is checked frame against frame in the scrub's own GL test.
             V3D_SetScrubInstancing(Scrub(), 0);
         }},
        // Without instancing the expanded batches draw the same plants.
        {"expanded", [] { return g_run.frames >= 2 && Drawn() && V3D_ScrubUsesInstancing() == 0; },
         [] {
             const int plants = Changed(ReadGrid(), g_run.without);
             Note(plants >= kGridColumns * kGridRows / 50 ? "expanded plants drawn" : "no expanded plants");
             V3D_SetScrubInstancing(Scrub(), 1);
         }},
        {"instanced", [] { return g_run.frames >= 2 && Drawn() && V3D_ScrubUsesInstancing() == 1; },
         [] {
             const int plants = Changed(ReadGrid(), g_run.without);
             Note(plants >= kGridColumns * kGridRows / 50 ? "instanced plants drawn" : "no instanced plants");
             g_run.Close("");
         }},
    });
}

// The vertex programs the recording device saw bound since its log was last cleared (their names without the
// device's "vs:" and "#serial").
std::string BoundVertexPrograms() {
    std::string names;
    for (const std::string& t : gfx::record::LogTexts({"SetVertexShader "})) {
        const std::string name = t.substr(t.find(' ') + 1);
        if (name.rfind("vs:vs_scrub", 0) == 0 &&
            names.find(name.substr(3, name.find('#') - 3) + ",") == std::string::npos)
            names += name.substr(3, name.find('#') - 3) + ",";
    }
    return names;
}

std::vector<Step> OnTheRecordingDevice() {
    return IntoTheScrub({
        {"instanced", [] { return g_run.frames >= 1; },
         [] {
             gfx::record::ClearLog();
             Scrub()->flags &= ~V3D_SCRUB_SWAY;
         }},
        {"instanced drawn", [] { return g_run.frames >= 1 && Drawn(); },
         [] {
             Note("drawn by " + BoundVertexPrograms());
             V3D_SetScrubInstancing(Scrub(), 0);
             gfx::record::ClearLog();
         }},
        {"expanded drawn", [] { return g_run.frames >= 1 && Drawn() && V3D_ScrubUsesInstancing() == 0; },
         [] {
             Note("drawn by " + BoundVertexPrograms());
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder, bool recording) {
    if (!XOpenInput())
        _exit(3);
    RouteInputThroughX();
    const int result = recording
                           ? RunProgramSteps(g_run, OnTheRecordingDevice(), kRunSeconds, folder, Frame, "x11", "record")
                           : RunProgramSteps(g_run, OnScreen(), kRunSeconds, folder, Frame, "x11");
    Report(result, g_run, NotesField(g_run) + " " + g_run.counts);
}

// One run of the client against a fresh demo, expecting its last line to match.
void RunAgainstTheDemo(const char* tag, bool recording, const char* expected) {
    ProgramFolder folder(tag);
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(RunClient(folder.path(), recording), ::testing::ExitedWithCode(0), expected);
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}

}  // namespace

#ifdef ZX_XVFB
TEST(ScrubProgramTest, PlantsAroundThePlayerNoneInTheHoleSwayingAndBothPathsOnScreen) {
    RunAgainstTheDemo("zx_scrub_program", false,
                      "WinMain=0 failure=\\[\\] notes=\\[plants around the player;none in the hole;plants drawn;"
                      "hole bare;expanded plants drawn;instanced plants drawn;\\]");
}

TEST(ScrubProgramTest, BothPathsBindTheirProgramsOnTheRecordingDevice) {
    RunAgainstTheDemo("zx_scrub_program_record", true,
                      "WinMain=0 failure=\\[\\] notes=\\[plants around the player;none in the hole;drawn by "
                      "vs_scrub,;drawn by vs_scrub_expanded,;\\]");
}
#else
TEST(ScrubProgramTest, PlantsAroundThePlayerNoneInTheHoleSwayingAndBothPathsOnScreen) {
    GTEST_SKIP() << "no Xvfb on this machine";
}

TEST(ScrubProgramTest, BothPathsBindTheirProgramsOnTheRecordingDevice) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
