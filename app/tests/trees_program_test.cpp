// The sample world's trees in the whole client against the demo program (WinMain in a forked child under Xvfb,
// OpenGL on Mesa, OpenAL's null output): into the world with the program's own wind and the canopy shadows switched
// on (they are made in the screen depth pass, switched on with them). The two nearest trees seen in front of the
// player are drawn where the camera projects them (their pixels change when the trees are switched off for a frame);
// the wind moves their crowns between two frames half a second apart; the canopy map is darker than white under
// every tree in view and white away from all trees; the billboard bake writes its 18 images per type, the colour
// image magenta outside the tree. Seen from high over the forest's west edge, the trees beyond the far range are drawn
// as billboards in their leaves' colours. The single trees that the sample's "static.dat" places stand in the scene
// at their places, of their types and turned by their headings, and collide where they stand.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/settings.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/program_world_use.h"
#include "app/tests/world_picture.h"
#include "core/game_clock.h"
#include "core/list.h"
#include "environment/v3d_tree_draw.h"
#include "environment/v3d_trees.h"
#include "game/entities/entity_links.h"
#include "game/player/player.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_objects.h"
#include "physics/engine/physics_queries.h"
#include "render/v3d_camera.h"
#include "render/v3d_texture.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "tools/sample_data/sample_world.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

// The display option word's bit that shows the balloons over NPCs.
constexpr uint32_t kNpcBalloonsShownBit = 0x100;

using namespace programtest;
using worldpicture::Pixel;

constexpr int kRunSeconds = 240;  // about 10 s alone
constexpr uint32_t kSwitchTrees = 0x20, kSwitchCanopy = 0x400, kSwitchDepthPass = 0x10000;
// The canopy map: 1024 texels a side, 16 world units a texel, centred on the camera.
constexpr int kCanopySide = 1024;
constexpr double kUnitsPerTexel = 16;
// The crowns are read in rows at these shares of the tree's height, each over twice the crown's width (finer than
// the screen's pixels: the wind moves a crown a pixel or two in half a second).
constexpr double kCrownRows[] = {0.7, 0.8, 0.9, 0.97};
constexpr int kCrownSamples = 128;
// The far trees' pictures are read at the middle of their crowns (0.64 of the height), this many trees.
constexpr double kFarCrown = 0.64;
constexpr size_t kFarTrees = 12;
// The camera that looks at them: over the world's west edge, high above the forest and the hill, looking east (heading
// 0) and a little down (tenths of a degree), with the field of view of the world's fixed cameras.
constexpr double kFarView[3] = {1000, 32768, 6000};
constexpr float kFarViewPitch = -60, kFarViewFov = 421.8449f;

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

// A tree seen in front of the player: its trunk's middle and rows of points across its crown, with their pixels.
struct SeenTree {
    double trunk[3] = {0, 0, 0};
    std::vector<std::array<double, 3>> crown;
    Pixel shown, hidden;  // the trunk with the trees drawn, and the frame after with the trees switched off
    std::vector<Pixel> crownBefore, crownAfter;
};

// A tree beyond the far range: the middle of its crown, with the trees drawn and switched off.
struct FarTree {
    double crown[3] = {0, 0, 0};
    Pixel shown, hidden;
};

struct Run : StepRun {
    int framesInWorld = 0;
    std::vector<SeenTree> near;
    std::vector<FarTree> far;
    double windClock = -1;   // game seconds since the crowns were first read
    int framesLooking = -1;  // frames since the camera turned to the far trees
    std::string canopy, bake;
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

const V3DCAMERA* Camera() {
    return CameraLink().view ? CameraLink().view() : nullptr;
}

// The placed trees of the scene's tree objects (the single trees of the placement file).
std::vector<V3DOBJECT*> PlacedTreeObjects() {
    std::vector<V3DOBJECT*> out;
    V3DSCENE* scene = WorldScene();
    V3DLIST* list = scene ? scene->lists[V3D_SCENELIST_TREES] : nullptr;
    for (V3DLISTNODE* n = list ? list->head : nullptr; n; n = n->next)
        if (auto* o = static_cast<V3DOBJECT*>(n->data); o && o->treeInstance)
            out.push_back(o);
    return out;
}

// Every tree of the sample's placement file stands once at its place, of its type, turned by its heading (in the
// tree instances' steps of 6 degrees).
bool PlacedTreesStand() {
    const std::vector<V3DOBJECT*> objects = PlacedTreeObjects();
    for (const sample_data::PlacedSampleTree& placed : sample_data::kPlacedTrees) {
        int found = 0;
        for (V3DOBJECT* o : objects) {
            auto* tree = reinterpret_cast<V3DTREE*>(o->treeInstance);
            char name[64] = {};
            V3D_GetTreeTypeName(name, tree->type, sizeof name);
            const float heading = std::floor(placed.heading / 60.0f) * 60.0f;
            if (std::hypot(o->position[0] - placed.x, o->position[1] - placed.y) < 1 &&
                name == std::string(placed.species) && std::fabs(o->angles[0] - heading) < 0.5f)
                ++found;
        }
        if (found != 1)
            return false;
    }
    return true;
}

// Every placed tree collides where it stands: a ray straight down through its trunk meets its own physics instance,
// rays 20 m to either side do not.
bool PlacedTreesCollide() {
    IPhysicsEngine* engine = IPhysicsEngine::Exists() ? IPhysicsEngine::Instance() : nullptr;
    IPhysicsRaycast* ray = engine ? engine->GetRaycast() : nullptr;
    const std::vector<V3DOBJECT*> objects = PlacedTreeObjects();
    if (!ray || objects.size() != std::size(sample_data::kPlacedTrees))
        return false;
    auto meets = [ray](const V3DOBJECT* o, const IPhysicsInstance* own, double dx) {
        const float from[3] = {float(o->position[0] + dx), float(o->position[1]), float(o->position[2] + 5000)};
        const float down[3] = {0, 0, -1};
        ray->CastRay(from, down, 1u << kTree, 10000);
        return ray->GetHitByOwner(own) != nullptr;
    };
    for (const V3DOBJECT* o : objects) {
        const IPhysicsInstance* own = PhysicsHandleMgr<IPhysicsInstance>::Get(o->physicsWord);
        if (!own || !meets(o, own, 0) || meets(o, own, 2000) || meets(o, own, -2000))
            return false;
    }
    return true;
}

// Reads the pixels of a square render target of the given side, or of the frame drawn so far without one.
bool ReadAll(std::vector<Pixel>& pixels, std::string* failure, gfx::Surface* target = nullptr, int side = 0) {
    std::vector<Pixel*> pointers;
    for (Pixel& p : pixels)
        pointers.push_back(&p);
    const int count = int(pointers.size());
    return target ? worldpicture::ReadTargetPixels(target, side, side, pointers.data(), count, failure)
                  : worldpicture::ReadPixels(pointers.data(), count, failure);
}

// The crown points' pixels of the frame drawn so far.
bool ReadCrown(SeenTree& tree, std::vector<Pixel>& out) {
    out.assign(tree.crown.size(), Pixel{});
    for (size_t i = 0; i < tree.crown.size(); ++i)
        if (!worldpicture::ProjectWorldPoint(tree.crown[i].data(), &out[i]))
            return false;
    std::string failure;
    return ReadAll(out, &failure);
}

// The two nearest trees wholly in view, with their trunks' pixels as drawn.
bool ChooseNearTrees() {
    const Player* player = Player::Instance();
    if (!player)
        return false;
    g_run.near.clear();
    for (V3DTREE* t : worldpicture::TreesAround(player->Pos.x, player->Pos.y, V3D_GetTreeNearRange())) {
        if (!worldpicture::TreeInView(t))
            continue;
        SeenTree seen;
        const double height = V3D_GetTreeTypeHeight(t->type), radius = V3D_GetTreeTypeRadius(t->type);
        seen.trunk[0] = t->x, seen.trunk[1] = t->y, seen.trunk[2] = t->z + height * 0.5;
        // Across the crown, square to the line of sight.
        const V3DCAMERA* camera = Camera();
        const double sx = t->x - camera->posD[0], sy = t->y - camera->posD[1], length = std::hypot(sx, sy);
        for (double row : kCrownRows)
            for (int i = 0; i < kCrownSamples; ++i) {
                const double along = (2.0 * i / (kCrownSamples - 1) - 1) * 2 * radius;
                seen.crown.push_back({t->x - sy / length * along, t->y + sx / length * along, t->z + height * row});
            }
        if (!worldpicture::ReadWorldPoint(seen.trunk, &seen.shown) || !ReadCrown(seen, seen.crownBefore))
            continue;
        g_run.near.push_back(std::move(seen));
        if (g_run.near.size() == 2)
            return true;
    }
    return false;
}

// The nearest trees in view from the camera between the far range and the drawing range (the trees' and the camera's),
// with their crowns' pixels as drawn.
bool ChooseFarTrees() {
    const V3DCAMERA* camera = Camera();
    if (!camera)
        return false;
    g_run.far.clear();
    const double from = V3D_GetTreeFarRange() * 1.05,
                 to = std::min<double>(V3D_GetTreeMaxRange(), camera->farDist) * 0.95;
    for (V3DTREE* t : worldpicture::TreesAround(camera->posD[0], camera->posD[1], to)) {
        const double height = V3D_GetTreeTypeHeight(t->type);
        const double distance =
            std::hypot(t->x - camera->posD[0], t->y - camera->posD[1], t->z + height / 2 - camera->posD[2]);
        if (distance < from || distance > to || !worldpicture::TreeInView(t))
            continue;
        FarTree far;
        far.crown[0] = t->x, far.crown[1] = t->y, far.crown[2] = t->z + height * kFarCrown;
        if (!worldpicture::ReadWorldPoint(far.crown, &far.shown))
            continue;
        g_run.far.push_back(far);
        if (g_run.far.size() == kFarTrees)
            return true;
    }
    return false;
}

// The leaves' colour family: green above red and blue.
bool LeafColoured(uint32_t argb) {
    const int r = int((argb >> 16) & 0xFF), g = int((argb >> 8) & 0xFF), b = int(argb & 0xFF);
    return g > r && g > b;
}

// The far trees whose crowns show a billboard's leaves: changed by switching the trees off, and green.
int FarBillboardsSeen() {
    return int(std::count_if(g_run.far.begin(), g_run.far.end(), [](const FarTree& t) {
        return worldpicture::Differs(t.shown.argb, t.hidden.argb) && LeafColoured(t.shown.argb);
    }));
}

// Both trunks' pixels changed when the trees were switched off.
bool TrunksDrawn() {
    return std::all_of(g_run.near.begin(), g_run.near.end(),
                       [](const SeenTree& t) { return worldpicture::Differs(t.shown.argb, t.hidden.argb); });
}

// How far a colour lies from another: the largest difference of a channel.
int Distance(uint32_t a, uint32_t b) {
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8)
        most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return most;
}

// Which of the crown's pixels show the tree: in each row, those further from the sky at the row's first end (beyond
// the crown) than half the row's furthest, so that the light changing the tree's shade moves no edge.
std::vector<bool> TreeMask(const std::vector<Pixel>& crown) {
    std::vector<bool> mask;
    for (size_t row = 0; row + kCrownSamples <= crown.size(); row += kCrownSamples) {
        const uint32_t sky = crown[row].argb;
        int furthest = 0;
        for (size_t i = row; i < row + kCrownSamples; ++i)
            furthest = std::max(furthest, Distance(crown[i].argb, sky));
        for (size_t i = row; i < row + kCrownSamples; ++i)
            mask.push_back(furthest > 8 && 2 * Distance(crown[i].argb, sky) > furthest);
    }
    return mask;
}

// The crown samples that turned from tree to sky or back between the two readings.
int CrownPixelsMoved() {
    int moved = 0;
    for (const SeenTree& t : g_run.near) {
        if (t.crownBefore.empty() || t.crownAfter.size() != t.crownBefore.size())
            continue;
        const std::vector<bool> before = TreeMask(t.crownBefore), after = TreeMask(t.crownAfter);
        for (size_t i = 0; i < before.size(); ++i)
            moved += before[i] != after[i] ? 1 : 0;
    }
    return moved;
}

bool White(uint32_t argb) {
    return (argb & 0xFFFFFF) == 0xFFFFFF;
}

// The canopy map read back: under every tree in view whose texel lies inside the map's white rim (the outer two of
// the edge filter's 64 texels a side) the texel is darker than white; texels on a grid further than two crown radii
// from every tree are white. Empty when it holds; else what did not.
std::string CheckCanopy() {
    V3DTEXTURE* target = V3D_GetCanopyShadowTarget();
    const V3DCAMERA* camera = Camera();
    if (!target || !target->surface || !camera)
        return "no canopy map";
    std::vector<Pixel> map(size_t(kCanopySide) * kCanopySide);
    for (int y = 0; y < kCanopySide; ++y)
        for (int x = 0; x < kCanopySide; ++x)
            map[size_t(y) * kCanopySide + x] = {x, y};
    std::string failure;
    if (!ReadAll(map, &failure, target->surface, kCanopySide))
        return failure;
    auto texel = [&](double x, double y, int* tx, int* ty) {
        *tx = int(std::floor(kCanopySide / 2 + (x - camera->posD[0]) / kUnitsPerTexel));
        *ty = int(std::floor(kCanopySide / 2 + (y - camera->posD[1]) / kUnitsPerTexel));
        return *tx >= 0 && *ty >= 0 && *tx < kCanopySide && *ty < kCanopySide;
    };
    const double reach = kCanopySide / 2 * kUnitsPerTexel * std::sqrt(2.0);
    std::vector<V3DTREE*> trees = worldpicture::TreesAround(camera->posD[0], camera->posD[1], reach);
    // The placed trees shade the map too.
    for (V3DOBJECT* o : PlacedTreeObjects())
        trees.push_back(reinterpret_cast<V3DTREE*>(o->treeInstance));
    const int rim = kCanopySide / 32;
    int shaded = 0;
    char text[160];
    for (const V3DTREE* t : trees) {
        int x = 0, y = 0;
        if (!texel(t->x, t->y, &x, &y) || x < rim || y < rim || x >= kCanopySide - rim || y >= kCanopySide - rim ||
            !worldpicture::TreeInView(t))
            continue;
        if (White(map[size_t(y) * kCanopySide + x].argb)) {
            std::snprintf(text, sizeof text, "white under the tree at (%.0f, %.0f), texel (%d, %d)", t->x, t->y, x, y);
            return text;
        }
        ++shaded;
    }
    if (shaded == 0)
        return "no tree in view on the map";
    int open = 0;
    for (int y = rim; y < kCanopySide - rim; y += 16)
        for (int x = rim; x < kCanopySide - rim; x += 16) {
            const bool nearTree = std::any_of(trees.begin(), trees.end(), [&](const V3DTREE* t) {
                int tx = 0, ty = 0;
                texel(t->x, t->y, &tx, &ty);
                return std::hypot(tx - x, ty - y) <= 2 * V3D_GetTreeTypeRadius(t->type) / kUnitsPerTexel + 2;
            });
            if (nearTree)
                continue;
            ++open;
            if (!White(map[size_t(y) * kCanopySide + x].argb)) {
                std::snprintf(text, sizeof text, "texel (%d, %d) away from the trees is %08X", x, y,
                              map[size_t(y) * kCanopySide + x].argb);
                return text;
            }
        }
    return open > 0 ? "" : "no open ground on the map";
}

bool FileExists(const std::string& path) {
    struct stat s {};
    return stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

// The first pixel (a corner) of an uncompressed true-colour TGA as ARGB; 0 when it is none.
uint32_t TgaCorner(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.size() < 18 || bytes[2] != 2 || (bytes[16] != 24 && bytes[16] != 32))
        return 0;
    const size_t at = 18 + bytes[0];
    if (bytes.size() < at + bytes[16] / 8)
        return 0;
    return 0xFF000000u | uint32_t(bytes[at + 2]) << 16 | uint32_t(bytes[at + 1]) << 8 | bytes[at];
}

// Bakes the billboards of the loaded types and checks their images; empty when each type has its 18 images and its
// colour images are magenta in the corner, outside the tree.
std::string BakeAndCheck() {
    V3D_BakeTreeBillboards();
    int types = 0;
    for (const char* name : {"oak", "birch"}) {
        const V3DTREETYPE* type = V3D_FindTreeType(name);
        if (!type || !type->loaded)
            continue;
        ++types;
        const std::string folder = std::string("trees/billboards/") + name + "/";
        for (const char* image : {"diffuse", "alpha", "normal"})
            for (int view = 1; view <= 6; ++view) {
                const std::string file = folder + image + "_" + std::to_string(view) + ".tga";
                if (!FileExists(file))
                    return "no " + file;
                if (std::string(image) == "diffuse" && TgaCorner(file) != 0xFFFF00FFu) {
                    char text[120];
                    std::snprintf(text, sizeof text, "%s's corner is %08X", file.c_str(), TgaCorner(file));
                    return text;
                }
            }
    }
    return types == 2 ? "" : "loaded types " + std::to_string(types);
}

std::string Diagnosis() {
    char text[240];
    std::snprintf(text, sizeof text,
                  " state %d placed tree objects %zu near trees %zu far trees %zu wind %d strength %.2f clock %.2f "
                  "moved %d",
                  int(LoginFlow().gameState), PlacedTreeObjects().size(), g_run.near.size(), g_run.far.size(),
                  V3D_GetTreeWindOn(), double(V3D_GetTreeWindStrength()), double(V3D_GetTreeTime()),
                  CrownPixelsMoved());
    std::string more = text;
    for (const SeenTree& t : g_run.near) {
        std::snprintf(text, sizeof text, " trunk (%d,%d) %08X/%08X", t.shown.x, t.shown.y, t.shown.argb, t.hidden.argb);
        more += text;
    }
    for (const FarTree& t : g_run.far) {
        std::snprintf(text, sizeof text, " far (%d,%d) %08X/%08X", t.shown.x, t.shown.y, t.shown.argb, t.hidden.argb);
        more += text;
    }
    return more + " canopy [" + g_run.canopy + "] bake [" + g_run.bake + "]";
}

void Frame() {
    g_demo.Read(0);
    if (LoginFlow().gameState == kGameInWorld)
        ++g_run.framesInWorld;
    if (g_run.framesLooking >= 0)
        ++g_run.framesLooking;
    if (g_run.windClock >= 0 && GameClock::Exists())
        g_run.windClock += GameClock::Instance()->GetFrameDelta();
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> TheRoad() {
    std::vector<Step> road = {{"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }}};
    // The missions window the world's entry shows is put away first: it would stand over the trees read.
    PutAwayMissionWindows(&road);
    Append(&road,
           {
               {"in the world",
                [] { return LoginFlow().gameState == kGameInWorld && g_demo.Saw("scene done") && Player::Instance(); },
                [] {
                    WorldScene()->switches |= kSwitchCanopy | kSwitchDepthPass;
                    // The program's wind, turned to blow across the player's view (along +x) so that the crowns sway
                    // sideways on the screen.
                    const float across[3] = {0, 1, 0};
                    V3D_SetWind(across, V3D_GetTreeWindStrength());
                    if (V3D_GetTreeWindOn() && V3D_GetTreeWindStrength() > 0)
                        Note("wind on");
                }},
               {"placed trees", [] { return g_run.framesInWorld > 5; },
                [] {
                    if (PlacedTreesStand())
                        Note("placed trees stand");
                    if (PlacedTreesCollide())
                        Note("placed trees collide");
                }},
               // A few frames in, the forest around the player is placed and settled.
               {"two trees in view", [] { return g_run.framesInWorld > 10 && ChooseNearTrees(); },
                [] {
                    // The demo's NPCs speak in balloons, which may cover a trunk read here: their balloons are hidden.
                    g_settingsWordB &= ~kNpcBalloonsShownBit;
                    g_run.windClock = 0;
                    WorldScene()->switches &= ~kSwitchTrees;
                }},
               {"the trees switched off",
                [] {
                    for (SeenTree& t : g_run.near)
                        if (!worldpicture::ReadWorldPoint(t.trunk, &t.hidden))
                            return false;
                    return true;
                },
                [] {
                    WorldScene()->switches |= kSwitchTrees;
                    if (TrunksDrawn())
                        Note("near trees drawn");
                }},
               {"half a second of wind",
                [] {
                    if (g_run.windClock < 0.5)
                        return false;
                    for (SeenTree& t : g_run.near)
                        if (!ReadCrown(t, t.crownAfter))
                            return false;
                    return true;
                },
                [] {
                    // Still trees move none (the light's changes alone leave the masks as they were); about a pixel of
                    // each row's two edges is the least that counts as swaying.
                    if (CrownPixelsMoved() >= 8)
                        Note("crowns moved");
                    g_run.canopy = CheckCanopy();
                    if (g_run.canopy.empty())
                        Note("canopy shaded under the trees");
                    g_run.bake = BakeAndCheck();
                    if (g_run.bake.empty())
                        Note("billboards baked");
                    // From the player's place the trees beyond the far range lie mostly outside the world or behind the
                    // hill: a fixed camera, as the world's own fixed cameras are set, looks across the forest at them.
                    if (CameraLink().setMode)
                        CameraLink().setMode(4);
                    if (CameraLink().useFixed)
                        CameraLink().useFixed(false, kFarViewFov, 10.0f, 0.0f, kFarView, 0.0f, kFarViewPitch);
                    g_run.framesLooking = 0;
                }},
               {"far trees in view", [] { return g_run.framesLooking > 3 && ChooseFarTrees(); },
                [] { WorldScene()->switches &= ~kSwitchTrees; }},
               {"the far trees switched off",
                [] {
                    for (FarTree& t : g_run.far)
                        if (!worldpicture::ReadWorldPoint(t.crown, &t.hidden))
                            return false;
                    return true;
                },
                [] {
                    WorldScene()->switches |= kSwitchTrees;
                    // Most of them: a crown may stand behind a nearer one.
                    if (FarBillboardsSeen() * 2 > int(g_run.far.size()))
                        Note("far billboards drawn");
                    g_run.Close("");
                }},
           });
    return XFromTheLoginWindow(std::move(road));
}

[[noreturn]] void RunClient(const std::string& folder) {
    RunRoutedXClient(g_run, TheRoad(), kRunSeconds, folder, Frame, [&] { return NotesField(g_run) + Diagnosis(); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(TreesProgramTest, NearTreesDrawnCrownsSwayCanopyShadowsAndTheBillboardBake) {
    ProgramFolder folder("zx_trees_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));
    // The player keeps the mission tracker off (it would show over the view's right).
    ASSERT_TRUE(folder.AddGameSetting("TRACKER=FALSE"));

    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[wind on;placed trees stand;placed trees collide;near trees drawn;crowns "
                "moved;canopy "
                "shaded under the trees;billboards baked;far billboards drawn;\\]");

    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(TreesProgramTest, NearTreesDrawnCrownsSwayCanopyShadowsAndTheBillboardBake) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
