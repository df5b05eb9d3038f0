// Texture streaming by distance in the whole client against the demo program (WinMain in a forked child on SDL
// offscreen): into the world as a player gets there; around the player the streamer is handed load requests for the
// textures of the trees in view; once the viewer point has gone far outside the world (a fixed camera there), the
// textures it loaded are handed back as evictions, but for those of the kinds of tree placed singly in the scene
// (they stay in use while such a tree stands, wherever the viewer is). Both are recorded where the streamer asks for its batch, behind
// the program's own selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "core/list.h"
#include "environment/v3d_trees.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/player/player.h"
#include "game/world/texture_streaming.h"
#include "render/v3d_texture.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 120;
// A fixed camera far outside the world (65536 units a side) looking away from it: no tree within any range.
constexpr double kFarAway[3] = {-150000, -150000, 3000};

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    int frames = 0;
    int calls = 0;
    std::set<V3DTEXTURE*> requested;  // every texture the streamer was asked to load
    std::vector<std::string> names;   // their names, in order
    std::set<V3DTEXTURE*> held;       // asked to load and not dropped since
    std::set<V3DTEXTURE*> heldNear;   // those held when the viewer left
    std::set<V3DTEXTURE*> evicted;    // asked to drop since the viewer left
    bool left = false;
    std::string events;  // "R<call>" a request, "E<call>" an eviction, "|" the viewer leaves
};
Run g_run;

decltype(TextureStreamHooks::selectTextures) g_select = nullptr;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

// The program's selection, recorded.
int RecordSelection(V3DSCENE* scene, const double* viewpoint, V3DTEXLOAD* records, int count, V3DTEXTURE** release,
                    int maxRelease, int* releaseCount) {
    const int filled = g_select(scene, viewpoint, records, count, release, maxRelease, releaseCount);
    ++g_run.calls;
    for (int i = 0; i < std::clamp(filled, 0, count); ++i) {
        if (!records[i].texture)
            continue;
        if (g_run.requested.insert(records[i].texture).second)
            g_run.names.push_back(records[i].name ? records[i].name : "");
        g_run.held.insert(records[i].texture);
        g_run.events += "R" + std::to_string(g_run.calls) + " ";
    }
    for (int i = 0; i < std::clamp(*releaseCount, 0, maxRelease); ++i)
        if (release[i]) {
            g_run.held.erase(release[i]);
            if (g_run.left)
                g_run.evicted.insert(release[i]);
            g_run.events += "E" + std::to_string(g_run.calls) + " ";
        }
    return filled;
}

std::string Diagnosis() {
    std::string names;
    for (const std::string& n : g_run.names)
        names += n + ",";
    char text[200];
    std::snprintf(text, sizeof text, " state %d calls %d requested %zu evicted %zu frames %d names ",
                  int(LoginFlow().gameState), g_run.calls, g_run.requested.size(), g_run.evicted.size(), g_run.frames);
    return text + names + " events " + g_run.events;
}

void Frame() {
    g_demo.Read(0);
    ++g_run.frames;
    const size_t before = g_run.next;
    g_run.Advance([] { return Diagnosis(); });
    if (g_run.next != before)
        g_run.frames = 0;
}

// The textures of the kinds of tree that the scene's single tree objects stand for.
std::set<V3DTEXTURE*> PlacedTreeTextures() {
    std::set<V3DTEXTURE*> out;
    GameWorld* world = TheGameWorld();
    V3DLIST* list = world && world->scene ? world->scene->lists[V3D_SCENELIST_TREES] : nullptr;
    for (V3DLISTNODE* n = list ? list->head : nullptr; n; n = n->next) {
        const auto* o = static_cast<V3DOBJECT*>(n->data);
        const V3DTREETYPE* type = o && o->treeInstance ? reinterpret_cast<V3DTREE*>(o->treeInstance)->type : nullptr;
        if (!type)
            continue;
        for (int lod = 0; lod < type->lodCount && lod < V3D_TREE_MAX_LODS; ++lod)
            for (int i = 0; type->meshes[lod] && type->meshes[lod]->parts && i < type->meshes[lod]->partCount; ++i)
                out.insert(std::begin(type->meshes[lod]->parts[i].textures),
                           std::end(type->meshes[lod]->parts[i].textures));
        if (type->billboard)
            out.insert(std::begin(type->billboard->textures), std::end(type->billboard->textures));
    }
    return out;
}

// Whether every texture held near the player was dropped once the viewer had left.
bool AllEvicted() {
    return std::all_of(g_run.heldNear.begin(), g_run.heldNear.end(),
                       [](V3DTEXTURE* t) { return g_run.evicted.count(t) != 0; });
}

std::vector<Step> Steps() {
    return XFromTheLoginWindow({
        {"play", [] { return true; },
         [] {
             // The selection is in place by now; the streamer asks through it from the first world frame on.
             g_select = TextureStreamHookTable().selectTextures;
             if (g_select)
                 TextureStreamHookTable().selectTextures = RecordSelection;
             else
                 Note("no selection installed");
             Press(wnd::VK_RETURN);
         }},
        {"in the world",
         [] { return LoginFlow().gameState == kGameInWorld && g_demo.Saw("scene done") && Player::Instance(); }, [] {}},
        // The first world frames may come before the trees are drawn: what is held settles within them.
        {"requests near the player", [] { return !g_run.held.empty() && g_run.frames >= 30; },
         [] {
             Note("loads requested near the player");
             g_run.events += "| ";
             g_run.heldNear = g_run.held;
             for (V3DTEXTURE* t : PlacedTreeTextures())
                 g_run.heldNear.erase(t);
             g_run.left = true;
             if (CameraLink().setMode)
                 CameraLink().setMode(4);
             if (CameraLink().useFixed)
                 CameraLink().useFixed(false, 900.0f, 10.0f, 0.0f, kFarAway, 1800.0f, 0.0f);
         }},
        {"evictions far away", [] { return AllEvicted(); },
         [] {
             Note("what was loaded is evicted far away");
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder) {
    RunRoutedXClient(g_run, Steps(), kRunSeconds, folder, Frame, [&] { return NotesField(g_run) + Diagnosis(); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(TextureStreamProgramTest, NearTexturesAreRequestedAndEvictedFarAway) {
    ProgramFolder folder("zx_texture_stream_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[loads requested near the player;what was loaded is evicted far "
                "away;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(TextureStreamProgramTest, NearTexturesAreRequestedAndEvictedFarAway) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
