// The demo's building in the whole client against the demo program (WinMain in a forked child in a real X window on a
// virtual display of its own, OpenGL on Mesa, OpenAL's null output), played through the X server's input injection:
// into the world, the player turns with the arrow keys and walks with W to the building behind the start and in along
// its axis. The sliding door opens as the player nears it; once the camera stands inside, the scene answers indoors
// and the floor drawn where the camera sees it is the building's lightmapped floor, not the green ground; walked on
// towards a point behind the back wall, the wall stops the player inside; a ray through the doorway passes while the
// door is open and meets it once it has shut. The building's level map, loaded with it, follows the player as the
// radar would: each room's region becomes current in turn, and a disc drawn of each shows that region's image at its
// centre.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/login_flow.h"
#include "app/owner_hooks.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_road_town.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "core/list.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/player/player.h"
#include "game/world/areas/level_map.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_queries.h"
#include "render/v3d_2d.h"
#include "scene/interior/v3d_level.h"
#include "scene/interior/v3d_level_place.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "tools/sample_data/sample_world.h"
#include "ui/ui_manager.h"
#include "ui/world/radar_wnd.h"
#include "ui/world/strategic_map_wnd.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;
using worldpicture::Pixel;

constexpr int kRunSeconds = 300;  // about a minute alone

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    Pixel floor;
    int doorState = -1;  // the highest state the sliding door reached
    int openFrames = 0;  // frames the door has stood open
    int shutFrames = 0;  // frames it has stood shut again after that
    int rayOpen = -1;    // hits of the ray through the doorway while open, then once shut again (-1 not cast yet)
    int rayShut = -1;
    double lastX = 0;  // the player's x the frame before, and the frames it has not moved since
    int stillFrames = 0;
    double leastX = 1e9;  // the furthest the player came along the building's axis once it was placed
    std::string trace;    // the player's place in the level's metres and its heading every 20 frames
    int traced = 0;
    std::string regions;  // the level map's regions in the order they became current
    std::string discs;    // for each, what its disc showed at its centre
    const LevelMapRegion* lastRegion = nullptr;  // the region seen current last (the maps follow the map too)
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

// The building's level point (x, y, z) in metres as a world position: the level runs along the world's -x and -y
// from its origin, its floor where the building object stands.
void BuildingPoint(double x, double y, double z, double out[3]) {
    const double* origin = sample_data::kBuildingAt;
    V3DOBJECT* b = Building();
    out[0] = origin[0] - x * 100;
    out[1] = origin[1] - y * 100;
    out[2] = (b ? b->position[2] : 0) + z * 100;
}

// The hits of a ray from room 1 down through the doorway into room 0: it crosses the door's plane (level x 10) 1.5 m
// up, where the closed door's panel lies, and ends before room 0's floor.
int RayThroughTheDoorway() {
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    IPhysicsRaycast* ray = engine ? engine->GetRaycast() : nullptr;
    if (!ray)
        return -1;
    double from[3], to[3];
    BuildingPoint(12, 5, 2, from);
    BuildingPoint(8, 5, 1, to);
    const double d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const float origin[3] = {float(from[0]), float(from[1]), float(from[2])};
    const float direction[3] = {float(d[0] / length), float(d[1] / length), float(d[2] / length)};
    return ray->CastRay(origin, direction, 1u << kDoor | 1u << kLevel, float(length));
}

LevelMap* Map() {
    GameWorld* world = TheGameWorld();
    return world ? world->levelMap : nullptr;
}

// Within the read-back's rounding and the texture format's coarser channels.
bool CloseTo(uint32_t argb, const uint8_t rgb[3]) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(int((argb >> (16 - 8 * c)) & 0xFF) - int(rgb[c])) > 8)
            return false;
    return true;
}

// The level map follows the player; a region that becomes current is drawn as a disc mid-screen and the pixel at the
// disc's centre is read back.
void FollowTheMap() {
    LevelMap* map = Map();
    const Player* p = Player::Instance();
    if (!map || !map->levelObject || !p)
        return;
    const double at[3] = {p->Pos.x, p->Pos.y, p->Pos.z};
    map->UpdatePosition(at);
    const LevelMapRegion* region = map->currentRegion;
    if (!region || region == g_run.lastRegion)
        return;
    g_run.lastRegion = region;
    g_run.regions += std::string(g_run.regions.empty() ? "" : " ") + region->name;
    Pixel centre{V3D_ScreenWidth() / 2, V3D_ScreenHeight() / 2};
    map->DrawDisc(region, float(centre.x), float(centre.y), 0, 40, 0, map->scale, map->localPosition, 255);
    Pixel* read[1] = {&centre};
    std::string failure;
    const uint8_t* rgb = nullptr;
    for (const auto& r : sample_data::kBuildingMapRegions)
        if (std::strcmp(r.name, region->name) == 0)
            rgb = r.rgb;
    std::string seen = "unread";
    if (worldpicture::ReadPixels(read, 1, &failure)) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08X", centre.argb);
        seen = rgb && CloseTo(centre.argb, rgb) ? "shown" : hex;
    }
    g_run.discs += std::string(g_run.discs.empty() ? "" : " ") + region->name + " " + seen;
}

// The map of the placed building, read whole from the sample data.
bool MapLoaded() {
    const LevelMap* map = Map();
    return map && Building() && map->levelObject == Building() && map->path == sample_data::BuildingMapPath() &&
           map->RegionCount() == 2 && map->GetRegion(0)->texture && map->GetRegion(1)->texture;
}

// The player stands against the back wall (level x 20, the capsule's radius before it) and has stopped there.
bool AtTheBackWall() {
    Player* p = Player::Instance();
    if (!p)
        return false;
    const double wall = sample_data::kBuildingAt[0] - 2000;
    return p->Pos.x > wall + 15 && p->Pos.x < wall + 60 && g_run.stillFrames >= 30;
}

// What the maps show inside: the radar stands in the building's interior (its level map as background), the
// strategic map lists the building's one floor and shows its plan.
std::string MapsInside() {
    UIMgr* ui = TheUIMgr();
    const auto* radar = ui ? dynamic_cast<RadarWnd*>(ui->Window(UiWin::kRadar)) : nullptr;
    const StrategicMapWnd* map = TheStrategicMap();
    std::string seen = radar && Building() && radar->currentInterior == Building() ? "radar inside" : "radar outdoors";
    seen += map && map->floors.size() == 1 && map->ShowsFloorPlan() ? ", floor plan" : ", no floor plan";
    return seen;
}

std::string Diagnosis() {
    char text[400];
    V3DSCENE* scene = WorldScene();
    const Player* p = Player::Instance();
    std::snprintf(text, sizeof text,
                  " state %d building %d door %d (open %d shut %d, rays %d %d) camera interior %d floor (%d,%d)=%08X"
                  " player (%.0f, %.0f, %.0f) furthest x %.0f (back wall %.0f)",
                  int(LoginFlow().gameState), Building() != nullptr, g_run.doorState, g_run.openFrames,
                  g_run.shutFrames, g_run.rayOpen, g_run.rayShut, scene && scene->cameraInterior != nullptr,
                  g_run.floor.x, g_run.floor.y, g_run.floor.argb, p ? p->Pos.x : 0.0, p ? p->Pos.y : 0.0,
                  p ? p->Pos.z : 0.0, g_run.leastX, sample_data::kBuildingAt[0] - 2000);
    return text + g_run.trace;
}

void Frame() {
    g_demo.Read(0);
    const int state = DoorState();
    g_run.doorState = std::max(g_run.doorState, state);
    // The door's body follows its state some physics steps later (how many frames that takes depends on the frame
    // rate): from the third frame in, each ray is cast every frame until it gives the awaited answer, and the last
    // answer stands after a bounded wait.
    constexpr int kRayFrames = 120;
    if (state == V3D_DOOR_OPEN && ++g_run.openFrames >= 3 && g_run.rayOpen != 0 && g_run.openFrames <= kRayFrames) {
        const int hits = RayThroughTheDoorway();
        if (hits == 0 || g_run.openFrames == kRayFrames)
            g_run.rayOpen = hits;
    }
    if (g_run.openFrames > 0 && state == V3D_DOOR_CLOSED && ++g_run.shutFrames >= 3 && g_run.rayShut <= 0 &&
        g_run.shutFrames <= kRayFrames) {
        const int hits = RayThroughTheDoorway();
        if (hits > 0 || g_run.shutFrames == kRayFrames)
            g_run.rayShut = hits;
    }
    if (const Player* p = Player::Instance()) {
        g_run.stillFrames = std::fabs(p->Pos.x - g_run.lastX) < 0.5 ? g_run.stillFrames + 1 : 0;
        g_run.lastX = p->Pos.x;
        if (Building()) {
            g_run.leastX = std::min(g_run.leastX, p->Pos.x);
            if (++g_run.traced % 20 == 0 && g_run.trace.size() < 1500) {
                char sample[64];
                std::snprintf(sample, sizeof sample, " (%.1f,%.1f h%.0f)",
                              (sample_data::kBuildingAt[0] - p->Pos.x) / 100,
                              (sample_data::kBuildingAt[1] - p->Pos.y) / 100, double(p->GetHeading()));
                g_run.trace += sample;
            }
        }
    }
    FollowTheMap();
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> TheRoad() {
    std::vector<Step> road = {
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"in the world",
         [] { return LoginFlow().gameState == kGameInWorld && g_demo.Saw("scene done") && Player::Instance(); }, [] {}},
        {"the building placed", [] { return Building() != nullptr; }, [] { Note("building placed"); }},
    };
    // To its doorway and in along its axis until the sliding door opens with the camera inside; the floor drawn.
    Append(&road, IntoTheBuilding(g_run, &g_run.floor));
    // On along the axis towards a point behind the back wall: the wall stops the player inside.
    Append(&road, WalkTo("to the back wall", sample_data::kBuildingAt[0] - 2100, sample_data::kPlayerStart[1], 1,
                         [] { return AtTheBackWall(); }));
    std::vector<Step> inside = {
        {"stopped by the back wall", [] { return AtTheBackWall(); },
         [] {
             Note("stopped at the back wall");
             Note(MapLoaded() ? "level map loaded" : "no level map");
             Note(MapsInside());
             Note("regions " + g_run.regions);
             Note("discs " + g_run.discs);
         }},
        {"the ray through the open door", [] { return g_run.rayOpen >= 0; },
         [] { Note(g_run.rayOpen == 0 ? "ray passes the open door" : "ray meets the open door"); }},
        {"the ray once the door shut", [] { return g_run.rayShut >= 0; },
         [] {
             Note(g_run.rayShut > 0 ? "ray meets the shut door" : "ray passes the shut door");
             g_run.Close("");
         }},
    };
    Append(&road, std::move(inside));
    return XFromTheLoginWindow(std::move(road));
}

[[noreturn]] void RunClient(const std::string& folder) {
    if (!XOpenInput())
        _exit(3);
    RouteInputThroughX();
    const int result = RunProgramSteps(g_run, TheRoad(), kRunSeconds, folder, Frame, "x11");
    Report(result, g_run, NotesField(g_run));
}

}  // namespace

#ifdef ZX_XVFB
TEST(BuildingProgramTest, WalkingInTheDoorOpensTheFloorShowsAndTheBackWallStopsThePlayer) {
    ProgramFolder folder("zx_building_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));

    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[building placed;door opens;indoors;floor drawn;stopped at the back "
                "wall;level map loaded;radar inside, floor plan;regions front back;discs front shown back shown;ray passes the open door;ray "
                "meets the shut door;\\]");

    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(BuildingProgramTest, WalkingInTheDoorOpensTheFloorShowsAndTheBackWallStopsThePlayer) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
