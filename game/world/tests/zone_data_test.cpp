// The zone data files: entries and their fields by the files' rules, exclusion polygons to their owners, travel zones
// with their flags, the sandbox fallback, and hostile counts.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/lexer.h"
#include "core/list.h"
#include "environment/v3d_scrub.h"
#include "game/world/resource.h"
#include "game/world/zone_data_links.h"
#include "tools/memory_lex_source.h"
#include "tools/zone_data_writer.h"

namespace {

// Stands in for the disk: tests put file text here by name, and OpenFile serves it. SetUp clears
// it, so a file exists only for the test that wrote it.
std::map<std::string, std::string> g_files;

// The directory argument is ignored and the name must match a key exactly. An unknown name gives
// null, which is how LoadAreas(true) finds no sandbox file and turns to "area.dat". Each open
// builds a new source, so the same file can be loaded repeatedly.
LexSource* OpenFile(VFDIR*, const char* path) {
    auto it = g_files.find(path);
    return it == g_files.end() ? nullptr : new tools::MemoryLexSource(it->second);
}

// Holds what the hooks received, in call order. The hooks capture nothing, so they need this
// global to reach the test body.
struct Seen {
    std::vector<std::string> trees;  // "species x y z o"
    std::vector<std::vector<int32_t>> treeExclusions, clutterExclusions;
    std::vector<TravelZoneRecord> zones;
    std::vector<std::string> cameras;
} g_seen;

// %g drops trailing zeros and keeps at most six significant digits, so 10.0 prints as "10" and
// 100.5 as "100.5". The expected strings depend on that.
std::string Join(const char* species, double x, double y, double z, float o) {
    char line[256];
    std::snprintf(line, sizeof line, "%s %g %g %g %g", species, x, y, z, double(o));
    return line;
}

class ZoneDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_files.clear();
        g_seen = Seen{};
        // The opener is global to the lexer, so it must be in place before a test loads a file,
        // and TearDown takes it out again.
        V3D_LexSetSourceOpener(OpenFile);
        // Start from an empty table, then set only the hooks this fixture records. Scrub polygons
        // have no hook here; they are added under the root passed to LoadExclusions.
        ResetZoneDataLinks();
        ZoneDataLinks& links = ZoneDataLinksTable();
        links.addPlacedTree = [](const char* s, double x, double y, double z, float o) {
            g_seen.trees.push_back(Join(s, x, y, z, o));
        };
        // n counts points, not numbers: xy holds n pairs of x and y, hence the end at 2 * n.
        links.addTreeExclusion = [](const int32_t* xy, int n) { g_seen.treeExclusions.emplace_back(xy, xy + 2 * n); };
        links.addClutterExclusion = [](const int32_t* xy, int n) {
            g_seen.clutterExclusions.emplace_back(xy, xy + 2 * n);
        };
        links.addTravelZone = [](const TravelZoneRecord& zone) { g_seen.zones.push_back(zone); };
        // Four x,y corners of a square with sides of 8388608. It is the parent area in which the
        // scrub exclusions of the tests become children.
        const int32_t world[] = {0, 0, 0, 8388608, 8388608, 8388608, 8388608, 0};
        scrubRoot_ = V3D_CreateScrubExclusion(world, 4);
    }
    void TearDown() override {
        V3D_FreeScrubExclusion(scrubRoot_);
        V3D_LexSetSourceOpener(nullptr);
        ResetZoneDataLinks();
        // Resource is reached through one shared instance; dropping it keeps loaded state from
        // passing into the next test.
        Resource::DeleteInstance();
    }
    // Runs the reader alone, without Resource or the links, and copies each entry as it is
    // delivered. The result therefore shows which entries were complete and in what order.
    static std::vector<StaticEntry> Entries(const std::string& text) {
        g_files["static.dat"] = text;
        std::vector<StaticEntry> out;
        V3DLEXER* lexer = OpenZoneDataFile(nullptr, "static.dat");
        ReadStaticEntries(lexer, [&](const StaticEntry& e) { out.push_back(e); });
        V3D_LexClose(lexer);
        return out;
    }
    int ScrubChildren() const { return scrubRoot_->children->count; }

    V3DEXCLUSION* scrubRoot_ = nullptr;
};

TEST_F(ZoneDataTest, StaticEntriesReadTheirFieldsByTheLexicalRules) {
    const auto entries = Entries(
        "# scenery\r\n"
        "OBJTYPE OBJECT {\r\n"
        "  OBJECT = 42\r\n"
        "  NAME = keep:2\r\n"
        "  POSITION = 1.5,-2.25,3\r\n"
        "  ORIENTATION = 90,5,1 ; a comment\r\n"
        "  COLOUR red NAME ignored\r\n"
        "}\r\n"
        "OBJTYPE OBJECT {\n OBJECT 7\n}\n"
        "OBJTYPE CAMERA { POSITION 1,2,3\n}\n"
        "OBJTYPE TREE missing brace } OBJECT 9 }\n"
        "OBJTYPE TREE {\n NAME oak\n OBJECT notanumber\n}\n"
        "OBJTYPE OBJECT {\n OBJECT 5\n");  // ends inside its entry: dropped
    // Six blocks are written and four arrive: 42, 7, the camera and the oak. The TREE without an
    // opening brace yields nothing, and its stray "OBJECT 9" does not leak into a neighbour.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_STREQ(entries[0].type, "OBJECT");
    EXPECT_EQ(entries[0].objectId, 42);
    EXPECT_TRUE(entries[0].hasName);
    // The colon is part of the name, and the second NAME, further along the COLOUR line, does not
    // replace it.
    EXPECT_STREQ(entries[0].name, "keep:2");
    EXPECT_EQ(entries[0].position[0], 1.5);
    EXPECT_EQ(entries[0].position[1], -2.25);
    EXPECT_EQ(entries[0].position[2], 3.0);
    EXPECT_EQ(entries[0].orientation[0], 90.0f);
    EXPECT_EQ(entries[0].orientation[2], 1.0f);
    EXPECT_EQ(entries[1].objectId, 7);
    EXPECT_FALSE(entries[1].hasName);
    EXPECT_STREQ(entries[2].type, "CAMERA");
    EXPECT_STREQ(entries[3].type, "TREE");
    EXPECT_STREQ(entries[3].name, "oak");
    // An unreadable number leaves the id at 0 but does not cost the entry.
    EXPECT_EQ(entries[3].objectId, 0);
}

TEST_F(ZoneDataTest, StaticTreesGoToThePlacedTreesAndLobbyEntriesToTheScene) {
    const std::string text =
        "OBJTYPE TREE {\n NAME pine\n POSITION 10,20,30\n ORIENTATION 45,1,2\n}\n"
        "OBJTYPE CAMERA {\n POSITION 4,5,6\n ORIENTATION 900,-50,0\n}\n";
    g_files["static.dat"] = text;
    g_files["lobby.dat"] = text;
    Resource::Instance()->LoadStaticObjects(false);
    // Only the first orientation value, 45, travels with a tree; the 1 and 2 are not passed on.
    EXPECT_EQ(g_seen.trees, std::vector<std::string>{"pine 10 20 30 45"});
    EXPECT_TRUE(g_seen.cameras.empty());

    // Both routes record into the same list, so it is emptied first; otherwise the pine from the
    // link would hide a sink that was never called.
    g_seen.trees.clear();
    LobbyEntrySinks sinks;
    sinks.tree = [](void* ctx, const char* s, double x, double y, double z, float o) {
        static_cast<Seen*>(ctx)->trees.push_back(Join(s, x, y, z, o));
    };
    sinks.camera = [](void* ctx, const double p[3], const float o[3]) {
        static_cast<Seen*>(ctx)->cameras.push_back(Join("camera", p[0], p[1], p[2], o[0]) + " " +
                                                   std::to_string(int(o[1])));
    };
    sinks.context = &g_seen;
    Resource::Instance()->LoadStaticObjects(true, &sinks);
    EXPECT_EQ(g_seen.trees, std::vector<std::string>{"pine 10 20 30 45"});
    // The camera sink gets the angles as written, 900 and -50, with no scaling or wrapping.
    EXPECT_EQ(g_seen.cameras, std::vector<std::string>{"camera 4 5 6 900 -50"});

    // Without an owner the tree is dropped.
    ZoneDataLinksTable().addPlacedTree = nullptr;
    g_seen.trees.clear();
    Resource::Instance()->LoadStaticObjects(false);
    EXPECT_TRUE(g_seen.trees.empty());
}

TEST_F(ZoneDataTest, ExclusionPolygonsGoToTheirKindsOwners) {
    g_files["exclusion.dat"] =
        "OBJTYPE EXCLUSION {\n EXCLUDETREE EXCLUDECLUTTER\n KEYS 3\n 10.9,20.2,5 30,40,5\n -50.7,60,0\n}\n"
        "OBJTYPE EXCLUSION { EXCLUDESCRUB KEYS 4 0,0,0 100,0,0 100,100,0 0,100,0 }\n"
        "OBJTYPE EXCLUSION { KEYS 3 1,1,1 2,2,2 3,3,3 }\n"                   // no kind before KEYS: nothing
        "OBJTYPE EXCLUSION { EXCLUDESCRUB KEYS 0 }\n"                        // count 0: nothing
        "OBJTYPE EXCLUSION { EXCLUDESCRUB KEYS 3 1,1,1 bad 3,3,3 }\n"        // two points read: nothing
        "OBJTYPE EXCLUSION { EXCLUDESCRUB KEYS 4 0,0,0 9,0,0 bad 9,9,0 }\n"  // three points kept
        "OBJTYPE OTHER {\n KEYS 3\n}\n";
    Resource::Instance()->LoadExclusions(scrubRoot_, false);
    ASSERT_EQ(g_seen.treeExclusions.size(), 1u);
    // Coordinates are cut toward zero, so 10.9 becomes 10 and -50.7 becomes -50, not -51. The
    // third value of each point is dropped.
    EXPECT_EQ(g_seen.treeExclusions[0], (std::vector<int32_t>{10, 20, 30, 40, -50, 60}));
    EXPECT_EQ(g_seen.clutterExclusions, g_seen.treeExclusions);
    // The two are the square and the last scrub block, where one bad point of four still leaves
    // the three a polygon needs.
    ASSERT_EQ(ScrubChildren(), 2);
    void* first = nullptr;
    V3D_ListGetAt(scrubRoot_->children, 0, nullptr, &first);
    auto* hole = static_cast<V3DEXCLUSION*>(first);
    EXPECT_EQ(hole->count, 4);
    EXPECT_EQ(hole->include, 0);  // a hole in the world area
    // Children keep file order: a maxX of 100 identifies the square, as the other polygon reaches
    // only 9.
    EXPECT_EQ(hole->maxX, 100);
}

TEST_F(ZoneDataTest, TravelZonesCarryTheirFlagsAndTheSandboxFileFallsBack) {
    g_files["area.dat"] =
        "OBJTYPE TRAVELZONE {\n ID 12\n NODRIVE\n KEYS 3\n 1,2,3 4,5,6 junk\n}\n"
        "OBJTYPE TRAVELZONE { ID 13 NOWALK NOMOUNT NORUN NODISPLAY KEYS 1 7,8,9 }\n"
        "OBJTYPE TRAVELZONE { ID 14 KEYS 0 }\n"
        "OBJTYPE TRAVELZONE { ID 15 KEYS 2 1,1,1\n";  // ends inside: dropped
    Resource::Instance()->LoadAreas(true);            // no "area_sandbox.dat": "area.dat" is read
    ASSERT_EQ(g_seen.zones.size(), 2u);
    EXPECT_EQ(g_seen.zones[0].id, 12);
    // The keywords take bits away: NODRIVE alone leaves 0x61, adding NOWALK leaves 0x60 (see
    // WrittenFilesReadBack), and zone 13 with NOMOUNT and NORUN too ends at 0.
    EXPECT_EQ(g_seen.zones[0].travelFlags, 0x61u);
    EXPECT_EQ(g_seen.zones[0].display, 0);
    // Unlike exclusions, travel zones keep all three coordinates, so two good points give six
    // floats.
    EXPECT_EQ(g_seen.zones[0].points, (std::vector<float>{1, 2, 3, 4, 5, 6}));  // the unreadable point adds none
    EXPECT_EQ(g_seen.zones[1].travelFlags, 0u);
    EXPECT_EQ(g_seen.zones[1].display, -1);

    g_files["area_sandbox.dat"] = "OBJTYPE TRAVELZONE { ID 99 KEYS 1 0,0,0 }";
    g_seen.zones.clear();
    Resource::Instance()->LoadAreas(true);
    // The sandbox file replaces "area.dat" rather than adding to it: zones 12 and 13 are absent.
    ASSERT_EQ(g_seen.zones.size(), 1u);
    EXPECT_EQ(g_seen.zones[0].id, 99);
    g_seen.zones.clear();
    Resource::Instance()->LoadAreas(false);
    // With the flag off the sandbox file is ignored even though it now exists.
    EXPECT_EQ(g_seen.zones.size(), 2u);
}

TEST_F(ZoneDataTest, WrittenFilesReadBack) {
    tools::ZoneDataWriter exclusions;
    exclusions.Comment("holes")
        .Exclusion({"EXCLUDESCRUB"}, {{{0, 0, 0}}, {{500, 0, 0}}, {{500, 500, 0}}})
        .Exclusion({"EXCLUDECLUTTER"}, {{{1, 2, 3}}, {{4, 5, 6}}, {{7, 8, 9}}, {{10, 11, 12}}});
    tools::ZoneDataWriter areas;
    areas.TravelZone(8, {"NODRIVE", "NOWALK"}, {{{1, 2, 3}}, {{4, 5, 6}}});
    tools::ZoneDataWriter scenery;
    scenery.Tree("birch", 100.5, -200, 0, 45).Camera(1, 2, 3, 1800, 50);
    g_files["exclusion.dat"] = exclusions.Text();
    g_files["area.dat"] = areas.Text();
    g_files["static.dat"] = scenery.Text();
    Resource::Instance()->LoadExclusions(scrubRoot_, false);
    Resource::Instance()->LoadAreas(false);
    Resource::Instance()->LoadStaticObjects(false);
    EXPECT_EQ(ScrubChildren(), 1);
    EXPECT_TRUE(g_seen.treeExclusions.empty());
    // Four points of three values come back as eight integers, the z values 3, 6, 9 and 12 being
    // left out.
    EXPECT_EQ(g_seen.clutterExclusions, (std::vector<std::vector<int32_t>>{{1, 2, 4, 5, 7, 8, 10, 11}}));
    ASSERT_EQ(g_seen.zones.size(), 1u);
    EXPECT_EQ(g_seen.zones[0].id, 8);
    EXPECT_EQ(g_seen.zones[0].travelFlags, 0x60u);
    EXPECT_EQ(g_seen.trees, std::vector<std::string>{"birch 100.5 -200 0 45"});
}

TEST_F(ZoneDataTest, HostileCountsAndCoordinatesStayBounded) {
    // A huge count is capped and the file ends inside the block: the entry is dropped, the reading ends.
    g_files["exclusion.dat"] = "OBJTYPE EXCLUSION { EXCLUDESCRUB KEYS 99999999999 1,1,1 2,2,2 3,3,3 }";
    Resource::Instance()->LoadExclusions(scrubRoot_, false);
    // Three good points were present, enough for a polygon, yet an entry that is not completed
    // adds no child.
    EXPECT_EQ(ScrubChildren(), 0);
    // Coordinates past the integer range saturate; non-finite ones read 0.
    g_files["exclusion.dat"] = "OBJTYPE EXCLUSION { EXCLUDETREE KEYS 3 1e30,-1e30,0 nan,inf,0 5,5,5 }";
    Resource::Instance()->LoadExclusions(scrubRoot_, false);
    ASSERT_EQ(g_seen.treeExclusions.size(), 1u);
    // Infinity counts as non-finite and gives 0, while the finite 1e30 is clamped to INT32_MAX.
    // Converting such values with a plain cast would be undefined behaviour.
    EXPECT_EQ(g_seen.treeExclusions[0], (std::vector<int32_t>{INT32_MAX, INT32_MIN, 0, 0, 5, 5}));
}

}  // namespace
