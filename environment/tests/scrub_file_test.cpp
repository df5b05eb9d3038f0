// "scrub.inf": parameters, sets under their textures, instance numbers, seasons and groups, density maps, and the
// lines that are ignored (groups past 63, indices past 255, lists outside a group, a ninth map, a 21st texture).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "environment/tests/terrain_test_support.h"
#include "environment/v3d_ecosystem.h"
#include "environment/v3d_lodtree.h"
#include "environment/v3d_scrub.h"
#include "render/texture_manager.h"
#include "render/v3d_format.h"
#include "tools/image_builders.h"

namespace {

// A bottom-up 24-bit TGA, 4 x 2: file row 0 (the image's bottom) has blue 10, 20, 30, 40; row 1 (top) 50 .. 80;
// green and red are different from blue everywhere.
std::string DensityTga() {
    std::vector<uint8_t> data;
    for (int i = 0; i < 8; ++i) {
        data.push_back(uint8_t(10 * (i + 1)));  // blue
        data.push_back(200);                    // green
        data.push_back(3);                      // red
    }
    std::vector<uint8_t> file = tools::MakeTga(2, 24, 4, 2, false, data);
    return std::string(file.begin(), file.end());
}

class ScrubFileTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        FlatTerrain(33, 16, 0.0);
        V3D_ScrubSystemInit();
        scrub_ = V3D_CreateScrub(terrain_);
        ASSERT_NE(scrub_, nullptr);
    }
    void TearDown() override {
        V3D_FreeScrub(scrub_);
        V3D_ScrubSystemShutdown();
        TerrainTest::TearDown();
    }
    int Load(const std::string& text) {
        Write("scrub.inf", text);
        return V3D_LoadScrubFile(scrub_, V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
    }
    V3DSCRUB* scrub_ = nullptr;
};

TEST_F(ScrubFileTest, ReadsParametersSetsSeasonsAndMaps) {
    Write("density.tga", DensityTga());
    ASSERT_EQ(Load("; scrub for the sample world\n"
                   "params=5,100,30000,2000,10,1.5,0\n"
                   "-beginscrubsets-\n"
                   "grass.tga\n"
                   "0,0,0,0,7,1,2,0.5,0,0,0\n"
                   "0,0,0,0,4,3,5,-3,255,128,0,0.25 ; second\n"
                   "-end-\n"
                   "ferns.tga\n"
                   "instance 40 ferns\n"
                   "0,0,0,0,1,1,1,1,10,20,30,1\n"
                   "0,0,0,0,5,1,1,1,10,20,30,1\n"
                   "-end-\n"
                   "-endscrubsets-\n"
                   "-season-\n"
                   "scrub group 1\n"
                   "0, 1, -1\n"
                   "-end-\n"
                   "40\n"
                   "-end-\n"
                   "-season-\n"
                   "scrub group 1\n"
                   "41\n"
                   "-end-\n"
                   "-endseasons-\n"
                   "density.tga\n"
                   "-end-\n"),
              0);
    EXPECT_EQ(V3D_GetScrubPageQuarter(scrub_), 100) << "400 attempts a page";
    EXPECT_FLOAT_EQ(V3D_GetScrubFar(scrub_), 30000);
    EXPECT_FLOAT_EQ(V3D_GetScrubNear(scrub_), 2000);
    EXPECT_FLOAT_EQ(scrub_->fadeReciprocal, 1.0f / 28000);
    EXPECT_FLOAT_EQ(scrub_->lodFactor, 5);

    EXPECT_EQ(V3D_GetScrubSetKind(scrub_, 0), 3) << "kind 7 becomes 3";
    float lo = 0, hi = 0;
    V3D_GetScrubSetSize(scrub_, 0, &lo, &hi);
    EXPECT_FLOAT_EQ(lo, 1);
    EXPECT_FLOAT_EQ(hi, 2);
    EXPECT_FLOAT_EQ(V3D_GetScrubSetWidth(scrub_, 0), 0.5f);
    int r = 0, g = 0, b = 0;
    V3D_GetScrubSetColor(scrub_, 0, &r, &g, &b);
    EXPECT_EQ(r + g + b, 3 * 255) << "colour 0, 0, 0 reads as white";
    EXPECT_FLOAT_EQ(V3D_GetScrubSetTopWeight(scrub_, 0), 0);
    EXPECT_EQ(V3D_GetScrubSetTexture(scrub_, 1), 0);
    EXPECT_FLOAT_EQ(V3D_GetScrubSetWidth(scrub_, 1), -3);
    EXPECT_EQ(V3D_GetScrubSetKind(scrub_, 40), 2) << "kind 1 becomes 2";
    EXPECT_EQ(V3D_GetScrubSetKind(scrub_, 41), 5);
    EXPECT_EQ(V3D_GetScrubSetTexture(scrub_, 41), 1);
    EXPECT_EQ(V3D_GetScrubSetCount(scrub_), 42);
    EXPECT_NE(scrub_->textures[0], nullptr) << "a missing texture gets an empty one";
    EXPECT_NE(scrub_->textures[1], nullptr);

    // Season 0: group 1 = 0, 1, -1 and group 2 = 40; the group count is the group after the last closed one.
    EXPECT_EQ(V3D_GetScrubGroupCount(scrub_), 2);
    EXPECT_EQ(V3D_GetScrubGroupSize(scrub_, 1), 3);
    EXPECT_EQ(V3D_GetScrubGroupEntry(scrub_, 1, 2), -1);
    EXPECT_EQ(V3D_GetScrubGroupEntry(scrub_, 2, 0), 40);
    ASSERT_EQ(V3D_SelectScrubSeason(scrub_, 1), 0);
    EXPECT_EQ(V3D_GetScrubGroupSize(scrub_, 1), 1);
    EXPECT_EQ(V3D_GetScrubGroupEntry(scrub_, 1, 0), 41);
    EXPECT_EQ(V3D_GetScrubGroupSize(scrub_, 2), 0);

    // The map: blue only, row 0 = the image's top row (the file's last row).
    ASSERT_EQ(V3D_GetScrubMapCount(), 1);
    EXPECT_EQ(V3D_ScrubMapSample(1, 0, 0), 50);
    EXPECT_EQ(V3D_ScrubMapSample(1, 3, 0), 80);
    EXPECT_EQ(V3D_ScrubMapSample(1, 0, 1), 10);
}

TEST_F(ScrubFileTest, IgnoresWhatTheTablesCannotHold) {
    Write("density.tga", DensityTga());
    std::string text = "params=6\n-beginscrubsets-\n";
    for (int t = 0; t < 21; ++t)
        text += "tex" + std::to_string(t) + ".tga\n0,0,0,0,2,1,2,1\n-end-\n";
    text +=
        "-endscrubsets-\n"
        "7\n"  // a list before any season or group
        "-season-\n"
        "scrub group 64\n"
        "3\n"
        "-end-\n"
        "scrub group 63\n"
        "1, 300, -2, 2\n"
        "-end-\n"
        "4\n"  // group 64 after 63 closed with entries
        "-end-\n"
        "-endseasons-\n";
    for (int m = 0; m < 9; ++m)
        text += "density.tga\n";
    ASSERT_EQ(Load(text), 0);
    EXPECT_EQ(V3D_GetScrubPageQuarter(scrub_), 158) << "missing params keep the defaults";
    EXPECT_FLOAT_EQ(V3D_GetScrubFar(scrub_), 50000);
    EXPECT_EQ(V3D_GetScrubSetCount(scrub_), 20) << "the 21st texture and its set are ignored";
    EXPECT_EQ(scrub_->textures[19] != nullptr, true);
    EXPECT_EQ(V3D_GetScrubGroupSize(scrub_, 63), 2) << "300 and -2 skipped";
    EXPECT_EQ(V3D_GetScrubGroupEntry(scrub_, 63, 1), 2);
    EXPECT_EQ(V3D_GetScrubGroupCount(scrub_), 64);
    EXPECT_EQ(V3D_GetScrubMapCount(), 8);

    // Missing values of a set line keep the new-set values; an index past 255 and a negative one are ignored.
    EXPECT_EQ(V3D_ParseScrubSetLine(scrub_, "0,0,0,0,4", 5, 0), 1);
    EXPECT_FLOAT_EQ(V3D_GetScrubSetWidth(scrub_, 5), 1);
    EXPECT_EQ(V3D_ParseScrubSetLine(scrub_, "0,0,0,0,4", 256, 0), 0);
    EXPECT_EQ(V3D_ParseScrubSetLine(scrub_, "0,0,0,0,4", -1, 0), 0);
    EXPECT_EQ(V3D_ParseScrubSetLine(scrub_, "x", 5, 0), 0);
}

// A density map is read at its own size, raw or run-length, whether or not textures may have other sides than
// powers of two; a header that claims more pixels than its file holds is refused before anything is taken for them.
TEST_F(ScrubFileTest, DensityMapsKeepTheirOwnSize) {
    // 3 x 2, bottom-up: the file's rows are the image's bottom (10, 20, 30) then its top (40, 50, 60).
    std::vector<uint8_t> texels;
    for (uint8_t blue : {10, 20, 30, 40, 50, 60})
        texels.insert(texels.end(), {blue, 200, 3});
    const std::vector<uint8_t> raw = tools::MakeTga(2, 24, 3, 2, false, texels);
    const std::vector<uint8_t> rle = tools::MakeTga(10, 24, 3, 2, false, tools::EncodeTgaRle(texels, 3, 2, 3));
    struct Case {
        const char* name;
        const std::vector<uint8_t>& file;
        int allowNonPow2;
    } cases[] = {{"raw", raw, 1}, {"raw, textures power-of-two only", raw, 0}, {"run-length", rle, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V3D_AllowNonPow2Images(c.allowNonPow2);
        Write("density.tga", std::string(c.file.begin(), c.file.end()));
        const int loaded = Load("-beginscrubsets-\n-endscrubsets-\n-endseasons-\ndensity.tga\n");
        V3D_AllowNonPow2Images(1);
        ASSERT_EQ(loaded, 0);
        ASSERT_EQ(V3D_GetScrubMapCount(), 1);
        const int expected[2][3] = {{40, 50, 60}, {10, 20, 30}};  // row 0 is the image's top
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(V3D_ScrubMapSample(1, x, y), expected[y][x]) << x << "," << y;
        }
    }

    // 2048 x 16384 claimed by a header with six texels behind it.
    std::vector<uint8_t> huge = raw;
    huge[12] = huge[14] = 0x00;
    huge[13] = 0x08;
    huge[15] = 0x40;
    Write("huge.tga", std::string(huge.begin(), huge.end()));
    EXPECT_EQ(Load("-beginscrubsets-\n-endscrubsets-\n-endseasons-\nhuge.tga\n"), 18);
}

TEST_F(ScrubFileTest, EmptyGroupEndsSeasonsAndFailuresGiveEighteen) {
    ASSERT_EQ(Load("-beginscrubsets-\n-endscrubsets-\n-season-\nscrub group 3\n-end-\n-endseasons-\n"), 0);
    EXPECT_EQ(V3D_GetScrubGroupCount(scrub_), 3);
    EXPECT_EQ(V3D_GetScrubGroupSize(scrub_, 3), 0);

    EXPECT_EQ(Load("-beginscrubsets-\n-endscrubsets-\n-endseasons-\nmissing.tga\n"), 18);
    Write("short.tga", DensityTga().substr(0, 25));
    EXPECT_EQ(Load("-beginscrubsets-\n-endscrubsets-\n-endseasons-\nshort.tga\n"), 18) << "a truncated map";
    EXPECT_EQ(V3D_LoadScrubFile(nullptr, V3D_GetFormatByCode(V3D_FMT_A8R8G8B8)), 28);
}

}  // namespace

namespace {

TEST_F(ScrubFileTest, LoadingMakesTheFiveBuiltInMeshes) {
    ASSERT_EQ(Load("-beginscrubsets-\n-endscrubsets-\n-endseasons-\n"), 0);
    ASSERT_EQ(V3D_GetScrubMeshCount(), 5);
    const struct {
        int kind;
        const char* name;
        int vertices, indices;
    } table[] = {{1, "Bush", 8, 12}, {2, "Small", 8, 12}, {3, "Full", 16, 24}, {4, "Low", 18, 36}, {5, "Fern", 32, 54}};
    for (const auto& row : table) {
        const V3DSCRUBMESH* mesh = V3D_GetScrubMesh(row.kind);
        ASSERT_NE(mesh, nullptr) << row.name;
        EXPECT_STREQ(V3D_GetScrubMeshName(row.kind), row.name);
        EXPECT_EQ(mesh->vertexCount, row.vertices) << row.name;
        EXPECT_EQ(mesh->indexCount, row.indices) << row.name;
        for (int i = 0; i < mesh->indexCount; ++i)
            EXPECT_LT(mesh->indices[i], mesh->vertexCount) << row.name;
        for (int v = 0; v < mesh->vertexCount; ++v)
            EXPECT_GE(mesh->positions[3 * v + 2], 0) << row.name << ": nothing below the ground";
    }
    // The small mesh: two crossed quads, 2 wide and 1 high.
    const V3DSCRUBMESH* small = V3D_GetScrubMesh(2);
    const float p[24] = {1, 0, 0, -1, 0, 0, 1, 0, 1, -1, 0, 1, 0, -1, 0, 0, 1, 0, 0, -1, 1, 0, 1, 1};
    const float uv[16] = {0, 1, 1, 1, 0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0};
    const uint16_t idx[12] = {0, 1, 3, 3, 2, 0, 4, 6, 7, 7, 5, 4};
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(small->positions[i], p[i]) << i;
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(small->uvs[i], uv[i]) << i;
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(small->indices[i], idx[i]) << i;
    EXPECT_EQ(V3D_GetScrubMeshName(6), nullptr);
}

}  // namespace
