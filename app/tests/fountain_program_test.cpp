// The demo's fountain in the whole client (WinMain in a forked child under Xvfb, OpenGL on Mesa, OpenAL's null
// output): with the runtime's physics hardware on, its spout pours particles, the drawing of its water and particles
// changes the pixels over the basin, and the basin's water rises where particles drain into it; without the
// hardware no water effect is made.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "game/entities/world_object.h"
#include "physics/engine/physics_engine.h"
#include "physics/fluids/fluid_solver.h"
#include "physics/fluids/heightfield_fluid.h"
#include "physics/fluids/particle_fluid.h"
#include "render/v3d_2d.h"
#include "scene/scene_owners.h"
#include "scene/v3d_object.h"
#include "scene/visibility/v3d_view.h"
#include "tools/sample_data/sample_world.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;
using worldpicture::Pixel;

constexpr int kRunSeconds = 150;
constexpr UID kFountainUid{903, 0xA0000001u};  // the demo's fountain
constexpr int kGridSide = 16;
constexpr int kLooks = 5;  // frame pairs over the basin looked at, at most

DemoPeer g_peer;

struct Run : StepRun {
    double clock = 0, inWorldAt = -1;
    int frame = 0, hiddenAt = -1, looks = 0;
    std::vector<Pixel> drawn, hidden, hiddenLater;
    void (*drawFluids)(V3DCAMERA*) = nullptr;
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

V3DOBJECT* Fountain() {
    GameWorld* world = TheGameWorld();
    WorldObject* fountain = world ? world->FindObject(kFountainUid) : nullptr;
    return fountain ? fountain->sceneObject : nullptr;
}

PhysicsFluidImpl* SpoutFluid() {
    return IPhysicsEngine::Exists() ? static_cast<PhysicsFluidImpl*>(IPhysicsEngine::Instance()->GetFluid(0)) : nullptr;
}

const HeightfieldFluidSolver* BasinSolver() {
    auto* basin = IPhysicsEngine::Exists()
                      ? static_cast<PhysicsHeightfieldFluidImpl*>(IPhysicsEngine::Instance()->GetHeightfieldFluid(0))
                      : nullptr;
    return basin ? basin->GetSolver() : nullptr;
}

// The water above its rest level somewhere in the basin (metres).
float HighestRise() {
    const HeightfieldFluidSolver* solver = BasinSolver();
    float rise = 0;
    for (int32_t i = 0; solver && i < solver->GetSizeX(); ++i)
        for (int32_t j = 0; j < solver->GetSizeZ(); ++j)
            rise = std::max(rise, solver->GetHeight(i, j) - solver->GetRestLevel());
    return rise;
}

// The pixels of a grid over the screen rectangle of the basin and the column of water above it.
std::vector<Pixel> BasinGrid() {
    const V3DOBJECT* o = Fountain();
    if (!o)
        return {};
    const float* b = sample_data::kFountainBasin;
    const double lo[3] = {o->position[0] + b[0], o->position[1] + b[1], o->position[2] + b[2]};
    const double hi[3] = {o->position[0] + b[3], o->position[1] + b[4],
                          o->position[2] + sample_data::kFountainSpoutHeight + 100.0};
    return worldpicture::ReadBoxGrid(CameraLink().view ? CameraLink().view() : nullptr, lo, hi, kGridSide);
}

std::string Diagnosis() {
    char text[160];
    std::snprintf(text, sizeof text, " state %d fountain %d fluid %d particles %u basin %d rise %.4f",
                  int(LoginFlow().gameState), Fountain() != nullptr, SpoutFluid() != nullptr,
                  SpoutFluid() ? SpoutFluid()->GetParticleCount() : 0u, BasinSolver() != nullptr, HighestRise());
    return text;
}

void Frame() {
    ++g_run.frame;
    if (GameClock::Exists())
        g_run.clock += GameClock::Instance()->GetFrameDelta();
    g_run.Advance([] { return Diagnosis(); });
}

bool InWorldWithFountain() {
    if (LoginFlow().gameState != kGameInWorld || !Fountain())
        return false;
    if (g_run.inWorldAt < 0)
        g_run.inWorldAt = g_run.clock;
    return true;
}

std::vector<Step> PouringRoad() {
    return XFromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        // The spout pours: many particles alive at once.
        {"pouring", [] { return InWorldWithFountain() && SpoutFluid() && SpoutFluid()->GetParticleCount() >= 100; },
         [] { Note("pouring"); }},
        // The basin's water rises where particles drain.
        {"rising", [] { return HighestRise() > 0.002f; }, [] { Note("basin rises"); }},
        // What the frame shows over the basin, then without the fluids' drawing for two frames.
        {"drawn", [] { return !(g_run.drawn = BasinGrid()).empty(); },
         [] {
             V3DSCENEOWNERS& owners = V3D_SceneOwners();
             g_run.drawFluids = owners.drawPhysicsFluids;
             owners.drawPhysicsFluids = nullptr;
             g_run.hiddenAt = g_run.frame;
         }},
        {"hidden", [] { return g_run.frame >= g_run.hiddenAt + 2 && !(g_run.hidden = BasinGrid()).empty(); }, [] {}},
        {"hidden later", [] { return g_run.frame >= g_run.hiddenAt + 3 && !(g_run.hiddenLater = BasinGrid()).empty(); },
         [] {
             V3D_SceneOwners().drawPhysicsFluids = g_run.drawFluids;
             // The water and particles change many of the grid's pixels; the scene alone few from frame to frame.
             const int byWater = worldpicture::CountDiffering(g_run.drawn, g_run.hidden);
             const int bySceneAlone = worldpicture::CountDiffering(g_run.hidden, g_run.hiddenLater);
             const bool seen = byWater >= 20 && byWater >= 3 * bySceneAlone;
             // A frame pair the scene itself disturbed (the demo's lightning lights the whole sky) is no baseline:
             // the look is taken again, a few times at most.
             if (!seen && bySceneAlone * 3 > byWater && ++g_run.looks < kLooks) {
                 g_run.next = size_t(std::find_if(g_run.steps.begin(), g_run.steps.end(),
                                                  [](const Step& s) { return s.name == std::string("drawn"); }) -
                                     g_run.steps.begin());
                 return;
             }
             Note(seen ? "water drawn"
                       : "water not drawn (" + std::to_string(byWater) + " / " + std::to_string(bySceneAlone) + ")");
             g_run.Close("");
         }},
    });
}

std::vector<Step> DryRoad() {
    return XFromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        // Three seconds in the world with the fountain: no water effect was made.
        {"dry", [] { return InWorldWithFountain() && g_run.clock >= g_run.inWorldAt + 3.0; },
         [] {
             Note(std::string("fluid ") + (SpoutFluid() ? "made" : "none") + ", basin " +
                  (IPhysicsEngine::Instance()->GetHeightfieldFluid(0) ? "made" : "none"));
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder, bool hardware) {
    hardware ? setenv("ZENTRIX_PHYSICS_HARDWARE", "1", 1) : unsetenv("ZENTRIX_PHYSICS_HARDWARE");
    RunRoutedXClient(g_run, hardware ? PouringRoad() : DryRoad(), kRunSeconds, folder, Frame,
                     [&] { return NotesField(g_run); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(FountainProgramTest, OnPhysicsHardwareTheSpoutPoursIntoTheBasinWhoseWaterRises) {
    ProgramFolder folder("zx_fountain_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(RunClient(folder.path(), true), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[pouring;basin rises;water drawn;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(FountainProgramTest, OnPhysicsHardwareTheSpoutPoursIntoTheBasinWhoseWaterRises) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif

#ifdef ZX_XVFB
TEST(FountainProgramTest, WithoutPhysicsHardwareNoWaterIsMade) {
    ProgramFolder folder("zx_fountain_dry_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(RunClient(folder.path(), false), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[fluid none, basin none;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(FountainProgramTest, WithoutPhysicsHardwareNoWaterIsMade) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
