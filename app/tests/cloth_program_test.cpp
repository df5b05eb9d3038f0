// The demo's banner in the whole client (WinMain in a forked child under Xvfb, OpenGL on Mesa, OpenAL's null
// output): its two sheets, one of two mesh parts (the scene's own cloth) and one of a single part on the object's
// physics instance (the physics runtime's cloth), start level and fall to hang from their pinned corners; over each
// sheet the drawn pixels change between two frames half a second apart; leaving the world for the character selection
// frees every cloth record the scene made and every runtime cloth object.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "core/game_clock.h"
#include "core/list.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/world_object.h"
#include "gui/widgets/message_box.h"
#include "models/v3d_model.h"
#include "physics/cloth/v3d_cloth.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_objects.h"
#include "render/v3d_2d.h"
#include "scene/scene_owners.h"
#include "scene/v3d_object.h"
#include "scene/visibility/v3d_view.h"
#include "tools/sample_data/sample_world.h"
#include "ui/lobby/lobby_screens.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;
using worldpicture::Pixel;

constexpr int kRunSeconds = 150;
constexpr char kExitQuestion[] = "Are you sure you want to exit to character select?";
constexpr UID kBannerUid{902, 0xA0000001u};  // the demo's banner
// A sheet's edge from its pins to its far row, and along its pinned row; where that row begins (y, object space).
constexpr double kSheetLength = (sample_data::kBannerRows - 1) * sample_data::kBannerSpacing;
constexpr double kSheetWidth = (sample_data::kBannerColumns - 1) * sample_data::kBannerSpacing;
constexpr double kSheetY0[2] = {-sample_data::kBannerGap - kSheetWidth, sample_data::kBannerGap};
// Pixels read over a sheet: a grid over the screen rectangle around where it can be.
constexpr int kGridSide = 16;

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

// The scene's cloth records as its owner entries make and free them.
int g_made = 0, g_freed = 0;
V3DCLOTH* (*g_create)(uint32_t, const double*, V3DNODE*, const V3DMATRIX*) = nullptr;
void (*g_free)(V3DCLOTH*) = nullptr;
V3DCLOTH* CountedCreate(uint32_t physicsWord, const double* origin, V3DNODE* node, const V3DMATRIX* pose) {
    V3DCLOTH* cloth = g_create(physicsWord, origin, node, pose);
    g_made += cloth ? 1 : 0;
    return cloth;
}
void CountedFree(V3DCLOTH* cloth) {
    g_freed += cloth ? 1 : 0;
    g_free(cloth);
}

struct Sheet {
    std::vector<Pixel> first, later;
    int kind = -1;
};

struct Run : StepRun {
    Sheet sheets[2];  // by node: "banner", "flag"
    double clock = 0, firstAt = -1;
};
Run g_run;
constexpr const char* kSheetNodes[2] = {"banner", "flag"};

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

WorldObject* Banner() {
    GameWorld* world = TheGameWorld();
    return world ? world->FindObject(kBannerUid) : nullptr;
}

// The banner's cloth piece over the named node, or null.
V3DOBJCLOTH* Piece(const char* node) {
    WorldObject* banner = Banner();
    V3DOBJECT* o = banner ? banner->sceneObject : nullptr;
    for (V3DLISTNODE* n = o && o->cloth ? o->cloth->head : nullptr; n; n = n->next) {
        auto* piece = static_cast<V3DOBJCLOTH*>(n->data);
        if (piece && piece->cloth && piece->node && std::strcmp(piece->node->name, node) == 0)
            return piece;
    }
    return nullptr;
}

// A sheet hangs from its pins: both pinned corners where the model put them, the far row well below them (a level
// sheet would have it at the pins' height).
bool Hangs(int sheet) {
    const V3DNODE* node = Piece(kSheetNodes[sheet])->node;
    const int pins[2] = {0, sample_data::kBannerColumns - 1};
    for (int pin : pins) {
        const float* at = node->vertices[pin].position;
        const double restY = kSheetY0[sheet] + pin * sample_data::kBannerSpacing;
        if (std::fabs(at[0]) > 2.0 || std::fabs(at[1] - restY) > 2.0 ||
            std::fabs(at[2] - sample_data::kBannerPinHeight) > 2.0)
            return false;
    }
    float lowest = 1e9f;
    for (int v = 0; v < node->vertexCount; ++v)
        lowest = std::min(lowest, node->vertices[v].position[2]);
    return lowest < sample_data::kBannerPinHeight - 0.6 * kSheetLength;
}

// The grid over the screen rectangle of the box a sheet can sweep (from level to hanging, either side of the bar).
std::vector<Pixel> SheetGrid(int sheet) {
    const V3DOBJECT* o = Banner() ? Banner()->sceneObject : nullptr;
    if (!o)
        return {};
    const double lo[3] = {o->position[0] - kSheetLength, o->position[1] + kSheetY0[sheet],
                          o->position[2] + sample_data::kBannerPinHeight - kSheetLength};
    const double hi[3] = {o->position[0] + kSheetLength, o->position[1] + kSheetY0[sheet] + kSheetWidth,
                          o->position[2] + sample_data::kBannerPinHeight};
    return worldpicture::ReadBoxGrid(CameraLink().view ? CameraLink().view() : nullptr, lo, hi, kGridSide);
}

std::string Diagnosis() {
    char text[200];
    const V3DOBJCLOTH* a = Piece(kSheetNodes[0]);
    const V3DOBJCLOTH* b = Piece(kSheetNodes[1]);
    std::snprintf(text, sizeof text, " state %d banner %d pieces %d %d made %d freed %d runtime cloth %u",
                  int(LoginFlow().gameState), Banner() != nullptr, a ? a->cloth->kind : -1, b ? b->cloth->kind : -1,
                  g_made, g_freed, PhysicsHandleMgr<IPhysicsCloth>::LiveCount());
    return text;
}

void Frame() {
    // The scene's cloth entries, counted from the first frame on (before any world is entered).
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    if (!g_create && owners.createCloth && owners.freeCloth) {
        g_create = owners.createCloth;
        g_free = owners.freeCloth;
        owners.createCloth = CountedCreate;
        owners.freeCloth = CountedFree;
    }
    g_demo.Read(0);
    if (GameClock::Exists())
        g_run.clock += GameClock::Instance()->GetFrameDelta();
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> TheRoad() {
    return XFromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        // Both sheets made, fallen from level and hanging from their pins; what the frame shows over each.
        {"hanging",
         [] {
             if (LoginFlow().gameState != kGameInWorld || !Piece(kSheetNodes[0]) || !Piece(kSheetNodes[1]) ||
                 !Hangs(0) || !Hangs(1))
                 return false;
             for (Sheet& s : g_run.sheets)
                 s.first = SheetGrid(int(&s - g_run.sheets));
             return !g_run.sheets[0].first.empty() && !g_run.sheets[1].first.empty();
         },
         [] {
             for (Sheet& s : g_run.sheets)
                 s.kind = Piece(kSheetNodes[&s - g_run.sheets])->cloth->kind;
             char text[64];
             std::snprintf(text, sizeof text, "kinds %d %d hang", g_run.sheets[0].kind, g_run.sheets[1].kind);
             Note(text);
             g_run.firstAt = g_run.clock;
         }},
        // Half a second of game time on, the same pixels again: the wind moves both.
        {"half a second on", [] { return g_run.clock >= g_run.firstAt + 0.5; },
         [] {
             for (Sheet& s : g_run.sheets) {
                 s.later = SheetGrid(int(&s - g_run.sheets));
                 char text[64];
                 std::snprintf(text, sizeof text, "%s %s", kSheetNodes[&s - g_run.sheets],
                               s.later.size() == s.first.size() && worldpicture::CountDiffering(s.first, s.later) >= 3
                                   ? "moved"
                                   : "still");
                 Note(text);
             }
             Press(wnd::VK_ESCAPE);
         }},
        // The first Esc may only leave the chat line; once no text entry has the focus, Esc is Exit Game.
        {"exit question", [] { return ButtonOfBox(kExitQuestion, MB_YES) || !FocusedEdit(); },
         [] {
             if (!ButtonOfBox(kExitQuestion, MB_YES))
                 Press(wnd::VK_ESCAPE);
         }},
        {"yes", [] { return ButtonOfBox(kExitQuestion, MB_YES) != nullptr; },
         [] { Click(ButtonOfBox(kExitQuestion, MB_YES)); }},
        {"back at the selection",
         [] {
             return LoginFlow().gameState != kGameInWorld && !TheGameWorld() &&
                    LobbyScreens().IsCurrent(LobbyScreenKind::kCharSelect);
         },
         [] {
             char text[96];
             std::snprintf(text, sizeof text, "made %d freed %d runtime cloth %u", g_made, g_freed,
                           PhysicsHandleMgr<IPhysicsCloth>::LiveCount());
             Note(text);
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder) {
    RunRoutedXClient(g_run, TheRoad(), kRunSeconds, folder, Frame, [&] { return NotesField(g_run); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(ClothProgramTest, TheBannersSheetsHangFromTheirPinsMoveAndGoWithTheWorld) {
    ProgramFolder folder("zx_cloth_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));

    // Kinds: 0 the scene's own cloth, 1 the runtime's.
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[kinds 0 1 hang;banner moved;flag moved;"
                "made 2 freed 2 runtime cloth 0;\\]");

    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(ClothProgramTest, TheBannersSheetsHangFromTheirPinsMoveAndGoWithTheWorld) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
