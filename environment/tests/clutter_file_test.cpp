// "clutter.inf" and the clutter tables it fills: parameters, comments, object lines, group members of both file
// versions, refused counts, the ecosystem map's row order and scaling, and the writer's round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "environment/tests/terrain_test_support.h"
#include "environment/v3d_clutter.h"
#include "environment/v3d_images.h"
#include "tools/collection_builder.h"
#include "tools/image_builders.h"

namespace {

// Runs small definition texts through the clutter loader and compares the resulting global tables
// with values worked out by hand. SetUp writes the collections and the map that the texts refer
// to, then initialises the clutter system without loading anything. A test passes its text to
// Load, which replaces "clutter.inf" and runs the loader, and reads the tables through the
// V3D_ClutterGet functions and Weight. Saved goes the other way and turns the current tables back
// into text, so a test can load its own output again. The tables live outside the fixture, so
// TearDown shuts them down before the base class cleans up.
class ClutterFileTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        // Two collections: grass of two meshes (radius of the 2 x 2 quad: sqrt(2)) and a stone of one.
        collbuilder::Collection grass;
        grass.meshes = {collbuilder::Quad(2, 0, "tuft"), collbuilder::Quad(4, 1, "blade")};
        Write("grass.col", Bytes(collbuilder::Build(grass)));
        collbuilder::Collection stone;
        stone.meshes = {collbuilder::Quad(2, 0, "stone")};
        Write("stone.col", Bytes(collbuilder::Build(stone)));
        Write("grass.tga", Bytes(tools::MakeTga(2, 24, 2, 2, false, std::vector<uint8_t>(12, 0x40))));
        // A 4 x 2 map: top image row 1, 2, 3, 4; bottom row 5, 6, 7, 8.
        const uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        uint8_t palette[768] = {};
        // The palette can stay black because the map is read as pixel indices, and the indices are
        // the group ids.
        ASSERT_EQ(V3D_WritePCX(Path("map.pcx").c_str(), 2, palette, pixels, 4, 4), 1);
        V3D_ClutterInit();
    }
    void TearDown() override {
        V3D_ClutterShutdown();
        TerrainTest::TearDown();
    }
    int Load(const std::string& text) {
        Write("clutter.inf", text);
        return V3D_ClutterLoad();
    }
    // The weight of one member, found by walking the groups until V3D_ClutterGetGroup returns null
    // past the last one. A group with another id fails the inner condition at once. 0 comes back
    // for an absent group as well as for an absent member, so a check for 0 does not tell the two
    // apart.
    static int Weight(int id, const char* type) {
        for (int g = 0; const V3DCLUTTERGROUP* group = V3D_ClutterGetGroup(g); ++g)
            for (int m = 0; group->id == id && m < group->memberCount; ++m)
                if (strcmp(group->members[m].type->name, type) == 0)
                    return group->members[m].weight;
        return 0;
    }
};

TEST_F(ClutterFileTest, ReadsParametersTypesObjectsAndGroups) {
    // Refused lines are dropped one by one and the load still returns 0. Reading stops at "-end-":
    // the params line after it would set all three values to 1, and the checks below still see the
    // first params line.
    ASSERT_EQ(Load("version=2\n"
                   "texture=map.pcx\n"
                   "params=6.3,4267.2,30480\n"
                   "exclusions=rock,sand,rock\n"
                   "-begintypes-\n"
                   "-clutter- grass.col\n"
                   "object=7,1.5,-2,0.25,90,45,10\n"
                   "object=bad\n"
                   "object=8,3 ; only the offset x\n"
                   "object=9,1,1,1,1,1,1\n"  // past the two meshes
                   "-endclutter-\n"
                   "-clutter- missing.col\n"
                   "object=0,5,5,5,5,5,5\n"
                   "-endclutter-\n"
                   "-clutter- stone.col\n"
                   "-endclutter-\n"
                   "-endtypes-\n"
                   "-begingroups-\n"
                   "-begingroup- 5 - meadow\n"
                   "clutter=grass.col,3 ; 40 would be wrong\n"
                   "-begingroup- 9\n"  // still inside group 5: ignored
                   "clutter=stone.col\n"
                   "clutter=missing.col,4\n"
                   "clutter=Empty,0\n"
                   "clutter=stone.col,70000\n"
                   "-endgroup-\n"
                   "-begingroup- 2\n"
                   "clutter=Empty,2\n"
                   "-endgroup-\n"
                   "-endgroups-\n"
                   "-end-\n"
                   "params=1,1,1\n"),
              0);
    EXPECT_FLOAT_EQ(V3D_ClutterGetErrorMetric(), 6.3f);
    EXPECT_EQ(V3D_ClutterGetNearRange(), 4267.2f);
    EXPECT_EQ(V3D_ClutterGetFarRange(), 30480.0f);
    // 4267.2 has no exact float form, so the expected square is built from the float itself. 30480
    // squared is 929030400, which a float holds exactly, so a literal will do.
    EXPECT_EQ(V3D_ClutterGetNearRangeSquared(), float(double(4267.2f) * double(4267.2f)));
    EXPECT_EQ(V3D_ClutterGetFarRangeSquared(), 929030400.0f);
    // The second "rock" is not stored again, which leaves rock at 0 and sand at 1.
    ASSERT_EQ(V3D_ClutterExcludedMaterialCount(), 2);
    EXPECT_STREQ(V3D_ClutterGetExcludedMaterial(1), "sand");

    // "Empty" first, the collection that does not load left out.
    ASSERT_EQ(V3D_ClutterTypeCount(), 3);
    EXPECT_STREQ(V3D_ClutterGetType(0)->name, "Empty");
    EXPECT_EQ(V3D_ClutterGetType(0)->collection, nullptr);
    EXPECT_EQ(V3D_ClutterFindType("missing.col"), nullptr);
    const V3DCLUTTERTYPE* grass = V3D_ClutterFindType("grass.col");
    ASSERT_NE(grass, nullptr);
    // The leading numbers 7 and 8 do not choose the slot: accepted lines fill slots 0 and 1 in
    // file order.
    ASSERT_EQ(grass->objectCount, 2);
    // Slots 0 to 2 come from the mesh: the half diagonal of the 2 x 2 quad is about 1.414, and the
    // height in slot 0 is twice that. Slots 3 to 8 are the six numbers of the object line in their
    // order.
    const float first[9] = {2 * std::sqrt(2.0f), std::sqrt(2.0f), std::sqrt(2.0f), 1.5f, -2, 0.25f, 90, 45, 10};
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(grass->params[0][k], first[k], 1e-5) << k;
    // The unreadable line did not take a slot: the line after it is object 1; only its offset x converted.
    const float second[6] = {3, 0, 0, 0, 0, 0};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(grass->params[1][3 + k], second[k]) << k;
    // Object 1 is the 4 x 4 quad: half diagonal sqrt(8), about 2.828, so height about 5.657.
    EXPECT_NEAR(V3D_ClutterObjectHeight(grass, 1), 2 * std::sqrt(8.0f), 1e-5);
    // An index past the last object gives 0 instead of reading beyond the table.
    EXPECT_EQ(V3D_ClutterObjectRadius(grass, 2), 0.0f);

    ASSERT_EQ(V3D_ClutterGroupCount(), 2);
    // Group 2 comes first although the file lists it after group 5, so an index is not a position
    // in the file.
    EXPECT_EQ(V3D_ClutterGetGroup(0)->id, 2);
    EXPECT_EQ(V3D_ClutterGroupWeight(9), 0);
    EXPECT_EQ(Weight(5, "grass.col"), 3);
    EXPECT_EQ(Weight(5, "stone.col"), 1);
    // 3 for grass plus 1 for the stone line without a count. The refused 70000 leaves that 1 as it
    // was.
    EXPECT_EQ(V3D_ClutterGroupWeight(5), 4);
    EXPECT_EQ(V3D_ClutterGroupWeight(2), 2);
}

TEST_F(ClutterFileTest, MemberLinesOfEachVersion) {
    struct Case {
        const char* name;
        int version;
        const char* members;
        int weight;
    };
    // In version 1 the whole rest of the line is the name, so "stone.col,3" matches no type. In
    // version 2 a semicolon cuts the line first, so ";,7" loses its 7 and the count falls back to
    // one.
    const Case cases[] = {
        {"v1 one unit a line", 1, "clutter=stone.col\nclutter=stone.col\nclutter=stone.col\n", 3},
        {"v1 a count is part of the name", 1, "clutter=stone.col,3\n", 0},
        {"v2 count", 2, "clutter=stone.col,3\n", 3},
        {"v2 missing count is one", 2, "clutter=stone.col\n", 1},
        {"v2 comment before the count", 2, "clutter=stone.col;,7\n", 1},
        {"v2 zero adds nothing", 2, "clutter=stone.col,0\n", 0},
        {"v2 negative adds nothing", 2, "clutter=stone.col,-4\n", 0},
        {"v2 largest count", 2, "clutter=stone.col,65535\n", 65535},
        {"v2 count past the limit", 2, "clutter=stone.col,65536\n", 0},
        {"outside a group", 2, "-endgroup-\nclutter=stone.col,5\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Load("version=" + std::to_string(c.version) +
                       "\ntexture=map.pcx\n-begintypes-\n-clutter- stone.col\n-endclutter-\n-endtypes-\n"
                       "-begingroups-\n-begingroup- 1\n" +
                       c.members + "-endgroup-\n-endgroups-\n"),
                  0);
        // The weight belongs to this case alone: each load replaces the groups of the one before,
        // or the second case would still see 3.
        EXPECT_EQ(V3D_ClutterGroupWeight(1), c.weight);
    }
}

TEST_F(ClutterFileTest, MapRowsAreReversedAndScaledOntoTheTerrain) {
    ASSERT_EQ(Load("texture=map.pcx\n"), 0);
    int w = 0, h = 0;
    const uint8_t* map = V3D_ClutterGetMap(&w, &h);
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(w, 4);
    ASSERT_EQ(h, 2);
    EXPECT_EQ(std::vector<uint8_t>(map, map + 8), (std::vector<uint8_t>{5, 6, 7, 8, 1, 2, 3, 4}));
    // A terrain of 4096 x 2048: quotients 1024 and 1024, so both shifts are 10.
    V3D_ClutterSetMapShifts(4096, 2048);
    struct Point {
        double x, y;
        int id;
    };
    // Coordinates are rounded, shifted and then clamped to the map. 1023.4 becomes 1023 and 1023
    // >> 10 is column 0, id 5; 1023.5 becomes 1024 and lands in column 1, id 6. (3500, 1500) is
    // column 3 of row 1, id 4. The huge values end in the first or last cell.
    const Point points[] = {{0, 0, 5},           {1023.4, 0, 5},    {1023.5, 0, 6},   {3500, 1500, 4},
                            {-50000, -1e300, 5}, {1e300, 1e300, 4}, {2047.6, 1024, 3}};
    for (const Point& p : points)
        EXPECT_EQ(V3D_ClutterEcoGroupAt(p.x, p.y), p.id) << p.x << "," << p.y;
    // A quotient of 1536 halves ten times before it is 1 or less.
    V3D_ClutterSetMapShifts(6144, 2);
    EXPECT_EQ(V3D_ClutterEcoGroupAt(1023, 0), 5);
    EXPECT_EQ(V3D_ClutterEcoGroupAt(1024, 0), 6);
}

TEST_F(ClutterFileTest, MissingFileOrMapFails) {
    EXPECT_EQ(V3D_ClutterLoad(), 18);
    EXPECT_EQ(V3D_ClutterTypeCount(), 0);
    // The default map path is not there; a "/" in a path is a comment and cuts it.
    EXPECT_EQ(Load("-begintypes-\n-clutter- stone.col\n-endtypes-\n"), 18);
    // The types are read even though the map then fails, so a result of 18 does not mean that the
    // tables are empty.
    EXPECT_NE(V3D_ClutterFindType("stone.col"), nullptr);
    EXPECT_STREQ(V3D_ClutterGetMapPath(), "eco\\ecomap.pcx");
    EXPECT_EQ(Load("texture=eco/map.pcx\n"), 18);
    EXPECT_STREQ(V3D_ClutterGetMapPath(), "eco");
    Write("empty.pcx", "");
    EXPECT_EQ(Load("texture=empty.pcx\n"), 18);
    // -1 stands for no map; ids from the map are bytes and cannot be negative.
    EXPECT_EQ(V3D_ClutterEcoGroupAt(0, 0), -1);
    // An empty path reads no map.
    EXPECT_EQ(Load("texture=\n"), 0);
    EXPECT_EQ(V3D_ClutterGetMapPath(), nullptr);
}

// The definition as V3D_ClutterSave writes it, through a file at the path.
std::string Saved(const std::string& path) {
    VFFILE* file = VF_Open(nullptr, path.c_str(), "w");
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and this function
    // returns a string.
    EXPECT_NE(file, nullptr);
    V3D_ClutterSave(file);
    VF_Close(file);
    file = VF_Open(nullptr, path.c_str(), "rb");
    std::string text;
    char buffer[256];
    // A line longer than the buffer arrives in pieces, and appending them restores it.
    while (VF_Gets(buffer, sizeof buffer, file))
        text += buffer;
    VF_Close(file);
    return text;
}

TEST_F(ClutterFileTest, SavedFileReadsBackTheSame) {
    // An object line of version 1 has five numbers after the index, not six: 1,2,45,10,20 go to
    // slots 3, 4, 6, 7 and 8, and slot 5 stays 0. The saved text shows that 0 as its third number,
    // since it is written as version 2.
    ASSERT_EQ(Load("version=1\ntexture=map.pcx\nparams=5.5,1000.25,20000\nexclusions=rock\n"
                   "-begintypes-\n-clutter- grass.col\nobject=0,1,2,45,10,20\n-endclutter-\n"
                   "-clutter- stone.col\n-endclutter-\n-endtypes-\n"
                   "-begingroups-\n-begingroup- 3\nclutter=grass.col\nclutter=stone.col\nclutter=grass.col\n"
                   "-endgroup-\n-endgroups-\n"),
              0);
    const std::string text = Saved(Path("saved.inf"));
    EXPECT_TRUE(text.starts_with(
        "version=2\n\ntexture=map.pcx\n\n; clutter parameters\n; error metric,near range,far range\n;\n"
        "params=5.500000,1000.250000,20000.000000\n\n"))
        << text;
    EXPECT_NE(text.find("exclusions=rock\n\n-begintypes-\n\n-clutter- Empty\n-endclutter-\n-clutter- grass.col\n"
                        "object=0,1.000000,2.000000,0.000000,45.000000,10.000000,20.000000\n"),
              std::string::npos);
    // The two separate grass lines come back as one member with count 2, in the place of the
    // first. The group was read without a name, and "_@@_" is written in its place.
    EXPECT_NE(text.find("-begingroup- 3 - _@@_\nclutter=grass.col,2\nclutter=stone.col,1\n-endgroup-\n\n-endgroups-"
                        "\n\n-end-\n\n"),
              std::string::npos);

    Write("clutter.inf", text);
    V3D_ClutterInit();
    ASSERT_EQ(V3D_ClutterLoad(), 0);
    // 1000.25, 20000 and 5.5 are exact both as floats and with six decimals, so the round trip can
    // be compared without a tolerance.
    EXPECT_EQ(V3D_ClutterGetNearRange(), 1000.25f);
    EXPECT_EQ(V3D_ClutterGetFarRange(), 20000.0f);
    EXPECT_EQ(V3D_ClutterGetErrorMetric(), 5.5f);
    EXPECT_EQ(V3D_ClutterExcludedMaterialCount(), 1);
    ASSERT_EQ(V3D_ClutterTypeCount(), 3);  // "Empty" is not doubled
    const V3DCLUTTERTYPE* grass = V3D_ClutterFindType("grass.col");
    ASSERT_NE(grass, nullptr);
    EXPECT_EQ(grass->params[0][6], 45.0f);
    EXPECT_EQ(grass->params[0][8], 20.0f);
    EXPECT_EQ(Weight(3, "grass.col"), 2);
    EXPECT_EQ(V3D_ClutterGroupWeight(3), 3);
    // Saving what was just loaded gives the same text byte for byte, so repeated saves do not
    // drift.
    EXPECT_EQ(Saved(Path("saved.inf")), text);
}

TEST_F(ClutterFileTest, SavingWithoutMapOrExclusionsLeavesTheirLinesOut) {
    // The empty texture line lets the load succeed with a null map path, the state in which the
    // writer has no map to name.
    ASSERT_EQ(Load("texture=\n"), 0);
    const std::string text = Saved(Path("saved.inf"));
    EXPECT_EQ(text.find("texture="), std::string::npos);
    EXPECT_EQ(text.find("exclusions="), std::string::npos);
}

}  // namespace
