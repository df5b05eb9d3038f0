// World sound regions and emitters on the recording audio backend: "worldsounds.dat" versions and bad lines, the
// point test, nested regions, bleed weights worked by hand, the current region and its themes, emitters starting
// within range and stopping beyond 1.2 x range, pending interior emitters and object emitters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/quadtree.h"
#include "platform/audio/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "sound/sound.h"
#include "sound/sound_mgr.h"
#include "sound/sound_program.h"
#include "sound/theme_player.h"
#include "sound/world_sounds.h"
#include "tools/sound_program_writer.h"

namespace {

// What the music (0) or ambience (1) player was asked for last: its pending theme, or its current one when none is
// pending.
struct Requested {
    // A pending request carries the seconds left before the switch and its keep flag. When nothing
    // is pending both read 0, so a test that finds a countdown of 2 has also shown that the switch
    // is still waiting.
    SoundProgram* program;
    float countdown;
    int keep;
};
Requested Asked(int player) {
    const SoundLoop& p = player ? SoundMgr::AmbienceLoop() : SoundMgr::MusicLoop();
    return p.switchPending ? Requested{p.pendingProgram, p.countdown, p.pendingKeep}
                           : Requested{p.currentProgram, 0.0f, 0};
}

// A fake scene: records are indices into a table of node positions; an object is "gone" when its flag says so.
struct NodeObject {
    // Where the object itself stands, read through the table's fifth entry. The node followed by a
    // callback has a position of its own in NodeRecord, so a test can move one without the other.
    double position[3];
    bool gone;
};
// One registered callback. Tests write a new node position and then call fn with the record
// itself, playing the part of the scene.
struct NodeRecord {
    NodeObject* object;
    double node[3];
    void (*fn)(void*);
};
// Records in the order of registration. A removed one becomes null and keeps its place, so tests
// can still look at index 0 or back() and see that the callback was taken away.
std::vector<NodeRecord*> g_nodeRecords;

// The entries are matched by position: add a callback, remove it, read a node's position, and,
// fifth, read an object's position. Being plain function pointers they cannot capture, which is
// why the records live in a global.
const SoundSceneTable kNodeScene = {[](void* object, void*, void (*fn)(void*)) -> void* {
                                        auto* r = new NodeRecord{static_cast<NodeObject*>(object), {}, fn};
                                        g_nodeRecords.push_back(r);
                                        return r;
                                    },
                                    [](void* record) {
                                        // The loop variable is a reference, so setting it to null
                                        // clears the vector's own entry. A later delete over the
                                        // whole vector then meets null, which delete accepts, and
                                        // not a freed record.
                                        for (auto& r : g_nodeRecords)
                                            if (r == record) {
                                                delete r;
                                                r = nullptr;
                                            }
                                    },
                                    [](void* record, double* position) {
                                        auto* r = static_cast<NodeRecord*>(record);
                                        // Returning 0 leaves the position unwritten and is how the
                                        // manager learns that the object no longer exists.
                                        if (r->object->gone)
                                            return 0;
                                        std::memcpy(position, r->node, sizeof r->node);
                                        return 1;
                                    },
                                    nullptr,
                                    [](void* object, void*, double* position) {
                                        auto* o = static_cast<NodeObject*>(object);
                                        if (o->gone)
                                            return 0;
                                        std::memcpy(position, o->position, sizeof o->position);
                                        return 1;
                                    },
                                    nullptr};

struct FakeInterior {
    int32_t id;
    double position[3];
    float angles[3];
};
const SoundWorldObjects kObjects = {[](void* object) { return static_cast<FakeInterior*>(object)->id; },
                                    [](void* object, double* position, float* angles) {
                                        auto* i = static_cast<FakeInterior*>(object);
                                        std::memcpy(position, i->position, sizeof i->position);
                                        std::memcpy(angles, i->angles, sizeof i->angles);
                                        return true;
                                    },
                                    [](void*, const char* key, void (*fn)(void*, const char*, void*), void* user) {
                                        // Reports two nodes for the one key. The values 1 and 2
                                        // are mere marks that tell the nodes apart and point at
                                        // nothing, so they must not be dereferenced. The second
                                        // names a program that the archive lacks, so only the
                                        // first can become an emitter.
                                        if (std::strcmp(key, "sndprog") == 0) {
                                            fn(reinterpret_cast<void*>(1), "engine", user);
                                            fn(reinterpret_cast<void*>(2), "unknown_program", user);
                                        }
                                    }};

// Runs the real sound manager over a recording audio backend, a temporary directory of sound
// files, and the scene and interior tables above. Tests create regions and emitters, move the
// listener with At, which also runs one frame, and then read the manager's current region, players
// and counts. Programs are told apart by the pointer P returns. Some tests call the world table's
// entries directly, as its other users would.
class WorldSoundsTest : public ::testing::Test {
protected:
    // The order counts: the recording backend is chosen, the files are written and the path and
    // tables are set before Init, which then starts with all of them in place.
    void SetUp() override {
        V3D_QuadTreeSystemInit();
        ASSERT_TRUE(audio::SelectBackend("record"));
        audio::record::Reset();
        dir_.Write("sounds.kxm", "");
        // Programs that wait a second and loop, so that they run until stopped.
        const std::string loop = sound_tools::Code().Op(4).I(1000).I(1000).Op(5).I(0).bytes();
        std::vector<std::pair<std::string, std::string>> programs;
        // Four programs with the same content under different names. The 1000.0f is the range that
        // the emitter tests measure against: start within 1000, stop beyond 1200.
        for (const char* name : {"meadow_music", "meadow_wind", "hill_music", "engine"})
            programs.push_back({name, sound_tools::Program({{"x"}, loop, 1000.0f, {}})});
        dir_.Write("sounds/sonmarch._ar", sound_tools::Archive(programs));
        // Kept as a member so that the pointer handed to VF_PushPath stays valid until TearDown
        // pops the path.
        prefix_ = dir_.path() + "/";
        VF_PushPath(prefix_.c_str(), nullptr);
        Sound_SetPath(dir_.path().c_str());
        // The manager fills the table and is then given its address, so the table has to outlive
        // its use; TearDown takes it away again before the fixture dies.
        SoundMgr::FillWorldSoundEntries(&table_);
        SoundMgr::SetWorldTable(&table_);
        SoundMgr::SetWorldObjects(&kObjects);
        SoundMgr::SetSceneTable(&kNodeScene);
        char error[256];
        ASSERT_NE(SoundMgr::Init(error, sizeof error, nullptr), nullptr) << error;
    }
    void TearDown() override {
        // Shutdown comes first, while the tables are still set, so that whatever it stops or
        // unregisters can still go through them.
        SoundMgr::Shutdown();
        SoundMgr::SetWorldTable(nullptr);
        SoundMgr::SetWorldObjects(nullptr);
        SoundMgr::SetSceneTable(nullptr);
        // Frees the records whose callbacks were not removed; entries already null are harmless to
        // delete.
        for (NodeRecord* r : g_nodeRecords)
            delete r;
        g_nodeRecords.clear();
        VF_PopPath();
        Sound_SetPath(nullptr);
        audio::record::Reset();
        audio::SelectBackend("openal");
        V3D_QuadTreeSystemShutdown();
    }
    // Puts the listener at (x, y, z) and runs one frame.
    void At(double x, double y, double z = 0) {
        // The listener is placed before the update, since the region and the emitters of a frame
        // are judged from where the listener stands then. A frame is 0.05 seconds.
        const double p[3] = {x, y, z};
        const float zero[3] = {}, forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
        SoundMgr::SetListener(p, zero, forward, up);
        SoundMgr::Update(0.05f);
    }
    SoundProgram* P(const char* name) { return SoundMgr::FindSoundDef(name); }

    os::TempDir dir_{"zx_world_sounds"};
    std::string prefix_;
    SoundWorldTable table_{};
};

// ---- The file ----------------------------------------------------------------------------------------------------

TEST_F(WorldSoundsTest, EachVersionReadsItsFieldsAndBadLinesEndTheReading) {
    // The flags and the parameter row are checked only when a region is expected, so their values
    // mean nothing in rows with 0 regions.
    struct Row {
        const char* name;
        std::string text;
        // What the reader returns: 1 when it reached the end, 0 when a bad line stopped it. An
        // entry that is merely unusable, such as an unknown emitter program or a region of two
        // corners, is passed over and the result stays 1.
        int complete;
        int regions;
        int32_t flags;  // of the first region
        int32_t row;
        int emitters;
    };
    const std::string square = "0 0\n100 0\n100 100\n0 100\n";
    // A region line holds music, ambience, crossfade, near, far and bleed, then flags from version
    // 2 on, then the parameter row in version 3, and last the corner count. So "50 1 7 4" reads as
    // bleed 50, flags 1, row 7 and 4 corners, and a version 1 line under version 3 comes up two
    // fields short.
    const Row rows[] = {
        {"version 1", "version 1\nregion meadow_music meadow_wind 2 100 900 50 4\n" + square, 1, 1, 0, -1, 0},
        {"version 2 flags", "version 2\nregion meadow_music _null_ 2 100 900 50 3 4\n" + square, 1, 1, 3, -1, 0},
        {"version 3 row",
         "version 3\nregion meadow_music meadow_wind 2 100 900 50 1 7 4\n" + square +
             "\n emitter lines after a blank are skipped\nemitter engine 5 5 0 0\n",
         1, 1, 1, 7, 1},
        {"region before version", "region a b 2 100 900 50 4\n" + square, 0, 0, 0, 0, 0},
        {"unknown version", "version 4\nregion a b 2 100 900 50 4\n" + square, 0, 0, 0, 0, 0},
        {"fields of another version", "version 3\nregion a b 2 100 900 50 4\n" + square, 0, 0, 0, 0, 0},
        {"bad point keeps what came before",
         "version 1\nregion meadow_music meadow_wind 2 100 900 50 4\n" + square +
             "region a b 2 100 900 50 3\n1 1\nnot a point\n",
         0, 1, 0, -1, 0},
        {"too many points", "version 1\nregion a b 2 100 900 50 4097\n", 0, 0, 0, 0, 0},
        {"unknown line", "version 1\nsomething else\n", 0, 0, 0, 0, 0},
        {"emitter missing a field", "version 1\nemitter engine 1 2 3\n", 0, 0, 0, 0, 0},
        {"unknown emitter program", "version 1\nemitter nothing 1 2 3 0\n", 1, 0, 0, 0, 0},
        {"two corners make no region", "version 1\nregion a b 2 100 900 50 2\n0 0\n1 1\n", 1, 0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Takes away the regions and emitters of the row before, so the counts below are this
        // row's alone.
        SoundMgr::ResetWorldSounds();
        EXPECT_EQ(SoundMgr::ReadWorldSounds(row.text.data(), row.text.size()), row.complete);
        ASSERT_EQ(SoundMgr::CountRegions(), row.regions);
        EXPECT_EQ(SoundMgr::CountEmitters(), row.emitters);
        if (row.regions) {
            SoundRegion* found = nullptr;
            // (50, 50) is the middle of the square. There is one region in the world, so the one
            // the visitor stores is the one to check.
            SoundMgr::ForEachOutdoorRegionAt(
                50, 50,
                [](SoundRegion* r, void* u) {
                    *static_cast<SoundRegion**>(u) = r;
                    return true;
                },
                &found);
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->flags, row.flags);
            EXPECT_EQ(found->parameterRow, row.row);
            EXPECT_EQ(found->music, P("meadow_music"));
        }
    }
}

TEST_F(WorldSoundsTest, FileAndBuiltRegionsKeepCrossfadeBandAndBoxes) {
    // The crossfade of 0.01 lies below the least one allowed and is raised to 0.1.
    const std::string text =
        "version 1\nregion meadow_music meadow_wind 0.01 100 900 50 4\n0 0\n100 0\n100 100\n0 100\n";
    ASSERT_EQ(SoundMgr::ReadWorldSounds(text.data(), text.size()), 1);
    SoundRegion* r = nullptr;
    // This point is 40 outside the square on both axes, but the bleed of 50 widens the rectangle
    // to -50..150, so the lookup still returns the region. Being returned does not mean that the
    // point is inside.
    SoundMgr::ForEachOutdoorRegionAt(
        -40, -40,
        [](SoundRegion* found, void* u) {
            *static_cast<SoundRegion**>(u) = found;
            return true;
        },
        &r);  // found through the outer (bleed) rectangle
    ASSERT_NE(r, nullptr);
    EXPECT_FLOAT_EQ(r->crossfade, 0.1f);
    // The far distance is kept squared: 900 x 900 = 810000.
    EXPECT_FLOAT_EQ(r->farSq, 810000.0f);
    EXPECT_EQ(r->ambience, P("meadow_wind"));
    // Both boxes list the three minima and then the three maxima. The outline has no heights; here
    // the inner box spans -100 to 100 in z, and the bleed of 50 widens it there just as in x and
    // y.
    const double inner[6] = {0, 0, -100, 100, 100, 100}, outer[6] = {-50, -50, -150, 150, 150, 150};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(r->inner[i], inner[i]);
        EXPECT_EQ(r->outer[i], outer[i]);
    }
    // The corners come last to first; the ring is closed by repeating the first.
    EXPECT_EQ(r->points[0], 0.0f);
    // The points are x, y pairs. The last corner, (0, 100), is stored first, and index 8 is the x
    // of the fifth pair, which repeats it.
    EXPECT_EQ(r->points[1], 100.0f);
    EXPECT_EQ(r->points[8], r->points[0]);
}

// ---- Point test and bleed -----------------------------------------------------------------------------------------

TEST_F(WorldSoundsTest, PointOnAVertexYDoesNotCrossThatVertexsEdges) {
    // A pentagon with a corner at (150, 50): at y = 50 only the left edge lies strictly across.
    const double pts[] = {0, 0, 100, 0, 150, 50, 100, 100, 0, 100};
    SoundRegion* r = SoundMgr::AddPolygonRegion("", "", 1, 5, pts, 0, 0, 0, 0, -1);
    ASSERT_NE(r, nullptr);
    // Crossings are counted to the right of the point. At y = 49 and x = 20 the slanted edge up to
    // (150, 50) is crossed once, so the point is inside; from x = -1 the left edge is crossed as
    // well, which makes two, so it is outside.
    const double onVertexY[3] = {20, 50, 0}, below[3] = {20, 49, 0}, outside[3] = {-1, 49, 0};
    EXPECT_FALSE(SoundMgr::IsInsideRegion(r, onVertexY));  // crossings: none of the corner's two edges
    EXPECT_TRUE(SoundMgr::IsInsideRegion(r, below));
    EXPECT_FALSE(SoundMgr::IsInsideRegion(r, outside));
}

TEST_F(WorldSoundsTest, BleedWeightsMatchHandComputation) {
    const double square[] = {0, 0, 100, 0, 100, 100, 0, 100};
    // The same L shape started at a reflex corner: its normals must still point outwards.
    const double ell[] = {100, 50, 50, 50, 50, 100, 0, 100, 0, 0, 100, 0};
    // The bleed of 50 comes before the flags here, while AddBoxRegion below takes the flags first
    // and then its bleed of 20.
    SoundRegion* outdoor = SoundMgr::AddPolygonRegion("", "", 1, 4, square, 0, 0, 50, 0, -1);
    SoundRegion* reflex = SoundMgr::AddPolygonRegion("", "", 1, 6, ell, 0, 0, 50, 0, -1);
    const double lo[3] = {0, 0, 0}, hi[3] = {100, 100, 100};
    SoundRegion* box = SoundMgr::AddBoxRegion("", "", 3, 1, lo, hi, 0, 0, 0, 20, -1);
    SoundRegion* whole = SoundMgr::AddInteriorRegion(3, "", "", 1, -1);
    struct Row {
        const char* name;
        SoundRegion* region;
        double point[3];
        bool has;
        float weight;
    };
    // The weight is 1 inside and falls evenly to 0 at the bleed distance: 25 of 50 gives 0.5, and
    // 10 of 50 gives 0.8. Past a corner the true distance counts, so (145, 145) is about 63.6 away
    // and gets nothing although it lies in the outer box. A box takes the smaller share of its
    // axes instead: at (115, -5) they are 5/20 and 15/20, so 0.25.
    const Row rows[] = {
        {"inside the polygon", outdoor, {50, 50, 0}, true, 1.0f},
        {"beside an edge: d 25", outdoor, {125, 50, 0}, true, 0.5f},
        {"past a corner: d sqrt(20^2 + 15^2) = 25", outdoor, {120, 115, 0}, true, 0.5f},
        {"outer box corner beyond the bleed", outdoor, {145, 145, 0}, false, 0},
        {"outside the outer box", outdoor, {151, 50, 0}, false, 0},
        {"reflex start: beside the right edge", reflex, {125, 25, 0}, true, 0.5f},
        {"reflex start: in the notch, 10 from both inner edges", reflex, {60, 60, 0}, true, 0.8f},
        {"box inside", box, {50, 50, 50}, true, 1.0f},
        {"box bleed on x: (120 - 110) / 20", box, {110, 50, 50}, true, 0.5f},
        {"box bleed on two axes: the smaller share", box, {115, -5, 50}, true, 0.25f},
        {"box beyond the outer box", box, {121, 50, 50}, false, 0},
        {"whole interior has none", whole, {50, 50, 50}, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A value that no weight can have, so a call that returns true without writing the weight
        // still fails.
        float w = -9;
        ASSERT_EQ(SoundMgr::GetRegionWeight(row.region, row.point, &w), row.has);
        if (row.has) {
            EXPECT_NEAR(w, row.weight, 1e-5);
        }
    }
}

// ---- The current region and its themes ----------------------------------------------------------------------------

TEST_F(WorldSoundsTest, NestedRegionIsFoundWhicheverComesFirstInTheTree) {
    const double meadow[] = {-1000, -1000, 1000, -1000, 1000, 1000, -1000, 1000};
    const double hill[] = {100, 100, 300, 100, 300, 300, 100, 300};
    // The outer region must be marked as containing another whether the inner one was there before
    // it or was added later, so both orders are run.
    for (bool hillFirst : {false, true}) {
        SCOPED_TRACE(hillFirst ? "hill first" : "meadow first");
        SoundMgr::ResetWorldSounds();
        // Puts the listener outside both regions before they exist, so that each pass starts with
        // no current region.
        At(5000, 5000);
        SoundRegion *m = nullptr, *h = nullptr;
        if (hillFirst)
            h = SoundMgr::AddPolygonRegion("meadow_wind", "hill_music", 3, 4, hill, 100, 900, 0, 0, -1);
        // The ambience is named first and the music second, the other way round from the region
        // lines of the file.
        m = SoundMgr::AddPolygonRegion("meadow_wind", "meadow_music", 2, 4, meadow, 100, 900, 0, 0, 4);
        if (!hillFirst)
            h = SoundMgr::AddPolygonRegion("meadow_wind", "hill_music", 3, 4, hill, 100, 900, 0, 0, -1);
        ASSERT_TRUE(m && h);
        // Only the outer region carries the mark. The hill lies wholly within the meadow's outline
        // and contains nothing itself.
        EXPECT_EQ(m->flags & kRegionContainsOther, kRegionContainsOther);
        EXPECT_EQ(h->flags & kRegionContainsOther, 0);
        // Meadow, hill (the music changes, the ambience does not), then nothing. The fixture's table has no theme
        // step: requests wait with their whole crossfade and no theme ever starts.
        At(0, 0);
        EXPECT_EQ(SoundMgr::GetCurrentRegion(), m);
        EXPECT_EQ(Asked(0).program, P("meadow_music"));
        // The countdown is the crossfade of the region entered: 2 for the meadow here, 3 for the
        // hill below.
        EXPECT_FLOAT_EQ(Asked(0).countdown, 2.0f);
        EXPECT_EQ(Asked(1).program, P("meadow_wind"));
        At(200, 200);
        EXPECT_EQ(SoundMgr::GetCurrentRegion(), h);
        EXPECT_EQ(Asked(0).program, P("hill_music"));
        EXPECT_FLOAT_EQ(Asked(0).countdown, 3.0f);
        EXPECT_EQ(Asked(1).program, P("meadow_wind"));
        EXPECT_FLOAT_EQ(Asked(1).countdown, 2.0f);  // not asked again
        // A step within the same region leaves the choice as it was.
        At(201, 201);
        EXPECT_EQ(SoundMgr::GetCurrentRegion(), h);
        At(5000, 5000);
        EXPECT_EQ(SoundMgr::GetCurrentRegion(), nullptr);
        // Nothing was playing yet: asking for silence drops the pending switches.
        for (int player : {0, 1})
            EXPECT_EQ(Asked(player).program, nullptr);
    }
}

TEST_F(WorldSoundsTest, NeighbouringRegionBleedsIntoThePlayersAndBecomesTheMainThemeOnEntry) {
    const double meadow[] = {-1000, -1000, 1000, -1000, 1000, 1000, -1000, 1000};
    const double hill[] = {100, 100, 300, 100, 300, 300, 100, 300};
    SoundMgr::AddPolygonRegion("meadow_wind", "meadow_music", 2, 4, meadow, 100, 900, 0, 0, -1);
    // Only the hill has a bleed, 100, so it is heard in the meadow before it is entered.
    SoundRegion* h = SoundMgr::AddPolygonRegion("engine", "hill_music", 3, 4, hill, 100, 900, 100, 0, -1);
    ASSERT_TRUE(h);
    // 50 outside the hill's west edge with a bleed of 100: weight 0.5 for its music and its ambience.
    At(50, 200);
    // Held by reference, so the checks after the next At see the player's new state.
    const SoundLoop& music = SoundMgr::MusicLoop();
    EXPECT_EQ(music.bleed[0].program, P("hill_music"));
    EXPECT_FLOAT_EQ(music.bleed[0].weight, 0.5f);
    // Remembered before the region is entered, to show afterwards that the very same instance went
    // on as the main one.
    const SoundInstanceId bleeding = music.bleed[0].instance;
    EXPECT_NE(bleeding, 0u);
    EXPECT_EQ(SoundMgr::AmbienceLoop().bleed[0].program, P("engine"));
    float point[3];
    // The hill's theme is playing already, but the current region is still the meadow, so the
    // bleeding instance has no area to place sounds in.
    EXPECT_EQ(SoundMgr::PlaceThemeSound(bleeding, 0, point), 0);  // not a main theme
    // Inside, the bleeding theme switches at once and is the main instance: no second instance of it starts.
    const int instances = SoundMgr::CountInstances();
    At(200, 200);
    ASSERT_EQ(SoundMgr::GetCurrentRegion(), h);
    // Nothing is left pending in spite of the hill's crossfade of 3, because its theme was already
    // sounding.
    EXPECT_EQ(music.switchPending, 0);
    EXPECT_EQ(music.currentProgram, P("hill_music"));
    EXPECT_EQ(music.currentInstance, bleeding);
    EXPECT_EQ(SoundMgr::CountInstances(), instances);
    // The hill is the area its main theme's sounds are placed around; without a region nothing is placed.
    EXPECT_EQ(SoundMgr::PlaceThemeSound(bleeding, 0, point), 1);
    At(5000, 5000);
    EXPECT_EQ(SoundMgr::PlaceThemeSound(bleeding, 0, point), 0);
}

TEST_F(WorldSoundsTest, InteriorRegionsAndTheToolEntries) {
    const double meadow[] = {-1000, -1000, 1000, -1000, 1000, 1000, -1000, 1000};
    SoundRegion* m = SoundMgr::AddPolygonRegion("meadow_wind", "meadow_music", 2, 4, meadow, 100, 900, 50, 0, 4);
    At(0, 0);
    ASSERT_EQ(SoundMgr::GetCurrentRegion(), m);
    float oMin[3], oMax[3], iMin[3], iMax[3], nearFar[2], pos[3], angles[3];
    // The tool entries describe the current region in floats. The outer minimum is -1000 less the
    // bleed of 50, and the far distance is given as 900, not squared.
    ASSERT_EQ(table_.toolRegion(oMin, oMax, iMin, iMax, nearFar), 1);
    EXPECT_EQ(oMin[0], -1050.0f);
    EXPECT_EQ(iMax[2], 100.0f);
    EXPECT_EQ(nearFar[1], 900.0f);
    EXPECT_EQ(table_.toolParameterRow(), 4);
    EXPECT_EQ(table_.toolInterior(pos, angles), 0);
    EXPECT_EQ(table_.insideInterior(), 0);

    // An interior turned half round at (500, 0, 0): a box at local x 100..200 lies at world x 300..400.
    FakeInterior hall{9, {500, 0, 0}, {1800, 0, 0}};
    // The region of the whole interior applies where no box inside it does, so the two regions
    // share the id 9 and the box wins within its bounds.
    SoundRegion* whole = SoundMgr::AddInteriorRegion(9, "hill_music", "", 1.5f, 2);
    const double lo[3] = {100, -50, -50}, hi[3] = {200, 50, 50};
    SoundRegion* box = SoundMgr::AddBoxRegion("meadow_wind", "meadow_music", 9, 1, lo, hi, 0, 0, 0, 0, 5);
    // The box is given in the interior's own coordinates, so the interior's place and angles are
    // needed before world points can be tested against it.
    SoundMgr::OnInteriorReady(9, &hall);
    SoundMgr::SetInterior(&hall);
    // Setting the interior changes the current region without a frame in between. The listener
    // still stands at (0, 0), outside the box, so it is the whole interior's region.
    EXPECT_EQ(SoundMgr::GetCurrentRegion(), whole);
    EXPECT_EQ(table_.insideInterior(), 1);
    EXPECT_EQ(table_.toolRegion(oMin, oMax, iMin, iMax, nearFar), 0);  // a whole interior is sent as none
    ASSERT_EQ(table_.toolInterior(pos, angles), 1);
    EXPECT_EQ(pos[0], 500.0f);
    EXPECT_EQ(angles[0], 1800.0f);
    // With the half turn, local x is 500 less world x: 350 gives 150, inside the box's 100..200,
    // and 450 further down gives 50, outside it.
    At(350, 0);
    EXPECT_EQ(SoundMgr::GetCurrentRegion(), box);
    At(450, 0);
    EXPECT_EQ(SoundMgr::GetCurrentRegion(), whole);
    SoundMgr::SetInterior(nullptr);
    // Leaving the interior clears the region at once; the meadow is found again only by the next
    // frame.
    EXPECT_EQ(SoundMgr::GetCurrentRegion(), nullptr);
    At(0, 1);
    EXPECT_EQ(SoundMgr::GetCurrentRegion(), m);
    // Unloading takes both regions of interior 9 with it and leaves the meadow.
    SoundMgr::UnloadInterior(9);
    EXPECT_EQ(SoundMgr::CountRegions(), 1);
}

// ---- Emitters -----------------------------------------------------------------------------------------------------

TEST_F(WorldSoundsTest, EmitterStartsWithinRangeAndStopsOnlyBeyondOnePointTwo) {
    const float at[3] = {0, 0, 0};
    ASSERT_NE(SoundMgr::CreateEmitter("engine", at, 0, 0), nullptr);
    // An unknown program gives null and no emitter.
    EXPECT_EQ(SoundMgr::CreateEmitter("nothing", at, 0, 0), nullptr);
    struct Step {
        double x;
        int playing;
    };
    // Range 1000: starts below 1000, keeps playing to 1200, stops beyond, starts again on the way back.
    const Step steps[] = {{1100, 0}, {999, 1}, {1150, 1}, {1199, 1}, {1201, 0}, {1100, 0}, {900, 1}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.x);
        At(s.x, 0);
        EXPECT_EQ(SoundMgr::CountPlayingEmitters(), s.playing);
        // A stopped emitter leaves no instance behind, so the two counts go together.
        EXPECT_EQ(SoundMgr::CountInstances(), s.playing);
    }
    SoundMgr::StopAll();
    EXPECT_EQ(SoundMgr::CountPlayingEmitters(), 0);
    EXPECT_EQ(SoundMgr::CountInstances(), 0);
}

TEST_F(WorldSoundsTest, InteriorEmitterWaitsForItsInteriorObject) {
    FakeInterior hall{4, {900, 0, 0}, {1800, 0, 0}};
    SoundMgr::AddInteriorRegion(4, "", "", 1, -1);
    const float local[3] = {100, 0, 0};
    // The position is local to interior 4, whose object is not known yet, so the emitter is
    // created but has to wait for a world position.
    SoundEmitter* e = SoundMgr::CreateEmitter("engine", local, 4, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(SoundMgr::CountPendingEmitters(), 1);
    // Being inside the interior is not enough: until its object is reported ready the emitter
    // stays pending and silent, even with the listener where it will end up.
    SoundMgr::SetInterior(&hall);
    At(800, 0);
    EXPECT_EQ(SoundMgr::CountPlayingEmitters(), 0);
    // Now the place can be worked out: local 100 after half a turn about x = 900 gives 900 - 100 =
    // 800.
    SoundMgr::OnInteriorReady(4, &hall);
    EXPECT_EQ(SoundMgr::CountPendingEmitters(), 0);
    EXPECT_NEAR(e->position[0], 800.0f, 1e-3);  // turned half round about the interior's origin
    EXPECT_NEAR(e->position[1], 0.0f, 1e-3);
    At(801, 0);
    EXPECT_EQ(SoundMgr::CountPlayingEmitters(), 1);
    SoundMgr::SetInterior(nullptr);  // no longer eligible
    At(802, 0);
    EXPECT_EQ(SoundMgr::CountPlayingEmitters(), 0);
    // The interior's emitters are removed with it, whether they are playing or not.
    SoundMgr::UnloadInterior(4);
    EXPECT_EQ(SoundMgr::CountEmitters(), 0);
}

TEST_F(WorldSoundsTest, ObjectEmitterIgnoresItsFirstTwoMovesAndGoesWithItsObject) {
    NodeObject truck{{5000, 0, 0}, false};
    // The second argument says what happened to the object: 0 as it enters the scene, 1 as it
    // leaves.
    SoundMgr::OnSceneObject(&truck, 0);
    ASSERT_EQ(SoundMgr::CountEmitters(), 1);  // the node naming an unknown program makes none
    ASSERT_EQ(g_nodeRecords.size(), 1u);
    NodeRecord* rec = g_nodeRecords[0];
    At(5100, 0);
    EXPECT_EQ(SoundMgr::CountPlayingEmitters(), 1);
    // Had one of the first two moves been taken, the emitter would be 3900 from the listener, far
    // beyond 1200, and would have stopped.
    const double moves[3][3] = {{9000, 0, 0}, {9000, 0, 0}, {5300, 0, 0}};
    for (int i = 0; i < 2; ++i) {
        std::memcpy(rec->node, moves[i], sizeof rec->node);
        // Calls the registered callback with the record, as the scene does after a node has moved.
        rec->fn(rec);
        At(5100, 0);
        EXPECT_EQ(SoundMgr::CountPlayingEmitters(), 1) << "move " << i << " is ignored";
    }
    // The third move does count: from 5300 the listener at 6450 is within 1200, whereas from the
    // old place it would be out of range and the sound would stop.
    std::memcpy(rec->node, moves[2], sizeof rec->node);
    rec->fn(rec);
    At(6450, 0);  // 1150 from the moved emitter, 1450 from the origin
    EXPECT_EQ(SoundMgr::CountPlayingEmitters(), 1);
    // With the flag set, reading the node's position fails in the callback, which removes the
    // emitter, its instance and its own registration.
    truck.gone = true;
    rec->fn(rec);
    EXPECT_EQ(SoundMgr::CountEmitters(), 0);
    EXPECT_EQ(SoundMgr::CountInstances(), 0);
    EXPECT_EQ(g_nodeRecords[0], nullptr);  // its callback removed

    // An object leaving the scene takes its emitters, and the instance they played, with it.
    NodeObject cart{{5000, 0, 0}, false};
    // The cart's callback is added at the end of the vector, behind the truck's null entry, which
    // is why back() is checked below.
    SoundMgr::OnSceneObject(&cart, 0);
    At(5050, 0);
    ASSERT_EQ(SoundMgr::CountPlayingEmitters(), 1);
    SoundMgr::OnSceneObject(&cart, 1);
    EXPECT_EQ(SoundMgr::CountEmitters(), 0);
    EXPECT_EQ(SoundMgr::CountInstances(), 0);
    EXPECT_EQ(g_nodeRecords.back(), nullptr);
}

TEST_F(WorldSoundsTest, InstanceEndReportsOnlyClearTheEmitterThatHoldsThem) {
    const float at[3] = {0, 0, 0};
    SoundEmitter* e = SoundMgr::CreateEmitter("engine", at, 0, 0);
    At(10, 0);
    ASSERT_EQ(SoundMgr::CountPlayingEmitters(), 1);
    const SoundInstanceId id = e->instance;
    // A report for another instance must not silence the emitter: it gives up its instance only
    // when the reported id is the one it holds.
    table_.onInstanceEnded(SoundMgr::GetEmitterProviderId(), e, id + 1);
    EXPECT_EQ(SoundMgr::CountPlayingEmitters(), 1);
    int notAnEmitter = 0;
    // The owner here is the address of an int, so it has to be looked up among the known emitters
    // before anything is read through it.
    table_.onInstanceEnded(SoundMgr::GetEmitterProviderId(), &notAnEmitter, id);
    EXPECT_EQ(SoundMgr::CountPlayingEmitters(), 1);
    SoundMgr::StopInstance(id);  // its end reaches the emitter through the instance's owner
    EXPECT_EQ(SoundMgr::CountPlayingEmitters(), 0);
    EXPECT_EQ(e->instance, 0u);
}

// ---- Editing ------------------------------------------------------------------------------------------------------

TEST_F(WorldSoundsTest, EditingRegionsAndEmittersTakesEffectAtOnce) {
    const double lo[3] = {-100, -100, -100}, hi[3] = {100, 100, 100};
    FakeInterior hall{5, {0, 0, 0}, {0, 0, 0}};
    SoundMgr::AddInteriorRegion(5, "", "", 1, -1);
    // Box regions take their coordinates relative to the interior; this one has neither offset nor
    // turn, so local and world points are the same.
    SoundRegion* box = SoundMgr::AddBoxRegion("meadow_wind", "meadow_music", 5, 1, lo, hi, 0, 0, 0, 0, -1);
    SoundMgr::OnInteriorReady(5, &hall);
    SoundMgr::SetInterior(&hall);
    At(0, 0);
    ASSERT_EQ(SoundMgr::GetCurrentRegion(), box);
    // The current region changed while the listener stays inside: its new themes go to the players at once.
    const double lo2[3] = {-50, -50, -50}, hi2[3] = {50, 50, 50};
    // The music is named before the ambience here. The new box is 50 with a bleed of 5, so its
    // outer bound is 55; the name _null_ asks for silence.
    SoundMgr::ChangeBoxRegion(box, 2, "hill_music", "_null_", lo2, hi2, 10, 20, kRegionMusicFlag, 5, 3);
    EXPECT_EQ(Asked(0).program, P("hill_music"));
    // The music flag given above arrives at the music player as its keep value.
    EXPECT_EQ(Asked(0).keep, 1);
    // The countdown is the new crossfade of 2, not the 1 the box was made with.
    EXPECT_FLOAT_EQ(Asked(0).countdown, 2.0f);
    EXPECT_EQ(Asked(1).program, nullptr);
    EXPECT_EQ(box->inner[3], 50.0);
    EXPECT_EQ(box->outer[3], 55.0);
    EXPECT_EQ(box->parameterRow, 3);
    SoundMgr::SetInterior(nullptr);

    // A polygon given a different corner count gets normals for its new edges.
    const double tri[] = {0, 0, 100, 0, 0, 100};
    const double square[] = {0, 0, 100, 0, 100, 100, 0, 100};
    SoundRegion* r = SoundMgr::AddPolygonRegion("", "", 1, 3, tri, 0, 0, 20, 0, -1);
    // The flags come before the bleed in this call, the reverse of AddPolygonRegion, so the bleed
    // is 20 here as well.
    SoundMgr::ChangePolygonRegion(r, 1, "", "", 4, square, 0, 0, 0, 20, -1);
    // Four edges with an x and a y each make 8; the triangle had 6.
    ASSERT_EQ(r->normals.size(), 8u);
    float w = 0;
    // The point is 10 to the right of the edge at x = 100, which the triangle did not have; 10 of
    // a bleed of 20 leaves 0.5.
    const double beside[3] = {110, 90, 0};
    ASSERT_TRUE(SoundMgr::GetRegionWeight(r, beside, &w));
    EXPECT_NEAR(w, 0.5f, 1e-5);

    // Moving an emitter to another program stops what it played; removing it frees it.
    const float at[3] = {5000, 5000, 0}, there[3] = {5100, 5000, 0};
    SoundEmitter* e = SoundMgr::CreateEmitter("engine", at, 0, 0);
    At(5000, 5100);
    ASSERT_EQ(SoundMgr::CountPlayingEmitters(), 1);
    // The new program is passed as a pointer, not by name. The old instance is stopped at once,
    // and the next frame within range starts the new program.
    SoundMgr::MoveEmitter(e, there, P("hill_music"), 0);
    EXPECT_EQ(SoundMgr::CountPlayingEmitters(), 0);
    EXPECT_EQ(e->position[0], 5100.0f);
    At(5100, 5100);
    EXPECT_EQ(SoundMgr::CountPlayingEmitters(), 1);
    SoundMgr::RemoveEmitter(e);
    EXPECT_EQ(SoundMgr::CountPlayingEmitters(), 0);
    EXPECT_EQ(SoundMgr::CountInstances(), 0);
    // The emitter is gone by now, so the pointer serves only as an address to look for and must
    // not be read through.
    EXPECT_FALSE(SoundMgr::FindEmitter(e));
}

}  // namespace
