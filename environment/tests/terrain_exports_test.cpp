// The map and mesh exports: TGA header and pixels in both modes, refused names and sizes, OBJ numbering across
// patches and a box touching a patch at its edge.
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "environment/tests/terrain_test_support.h"
#include "environment/v3d_patch_tessellation.h"
#include "environment/v3d_terrain_exports.h"

namespace {

class ExportTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
        ASSERT_EQ(chdir(folder_->path().c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(cwd_), 0);
        TerrainTest::TearDown();
    }
    std::string Read(const std::string& name) {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& name) { return access(Path(name).c_str(), F_OK) == 0; }
    char cwd_[4096] = {};
};

TEST_F(ExportTest, MapHeaderAndPixelsInBothModes) {
    FlatTerrain(17, 64);  // a single leaf of step 64: the root, 1024 a side
    // u 16: p 64. The overview takes the patches of step 64, one pixel each: the ground colour without layers.
    V3D_ExportTerrainMap(terrain_, "overview.tga", 16, 1, 0);
    std::string tga = Read("overview.tga");
    const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 24, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0};
    ASSERT_EQ(tga.size(), 18u + 3);
    EXPECT_EQ(memcmp(tga.data(), header, 18), 0);
    EXPECT_EQ(uint8_t(tga[18]), 255);  // blue, green, red
    EXPECT_EQ(uint8_t(tga[19]), 220);
    EXPECT_EQ(uint8_t(tga[20]), 220);

    // The detailed map: patches of step 4 (split with detail noise), a pixel per grid point, lit.
    V3D_ExportTerrainMap(terrain_, "detail.tga", 16, 300, 1);
    tga = Read("detail.tga");
    ASSERT_EQ(tga.size(), 18u + 300 * 300 * 3);
    EXPECT_EQ(uint8_t(tga[12]), 300 & 255);
    EXPECT_EQ(uint8_t(tga[13]), 300 >> 8);
    EXPECT_NE(uint8_t(tga[18 + 3 * (255 * 300 + 255)]), 0);  // the last pixel the terrain covers
    EXPECT_EQ(uint8_t(tga[18 + 3 * (256 * 300) + 1]), 0);    // beyond the terrain: never written
    // What the export split is collapsed again.
    EXPECT_EQ(terrain_->patchTree->children[0], nullptr);
}

TEST_F(ExportTest, RefusedRequestsWriteNothing) {
    FlatTerrain(17, 64);
    struct Case {
        const char* name;
        int u, n;
    } cases[] = {{"../up.tga", 16, 1}, {"dir/a.tga", 16, 1},   {"c:a.tga", 16, 1}, {"", 16, 1},
                 {"zero.tga", 0, 1},   {"big.tga", 16, 16385}, {"odd.tga", 5, 4}};
    for (const Case& c : cases) {
        V3D_ExportTerrainMap(terrain_, c.name, c.u, c.n, 0);
        if (c.name[0] && !strchr(c.name, '/')) {
            EXPECT_FALSE(Exists(c.name)) << c.name;
        }
    }
    V3D_ExportTerrainObj(terrain_, "../mesh.obj", 0, 0, 10);
    EXPECT_FALSE(Exists("../mesh.obj"));
}

TEST_F(ExportTest, ObjNumbersVerticesAcrossPatches) {
    FlatTerrain(33, 16, 7.0);  // four leaves of step 16
    V3DPATCHNODE* root = terrain_->patchTree;
    V3D_PreparePatch(root->children[0], 1, terrain_);
    V3D_PreparePatch(root->children[1], 1, terrain_);
    V3D_PreparePatch(root->children[2], 1, terrain_);
    V3D_ExportTerrainObj(terrain_, "mesh.obj", 150, 50, 150);  // 0 .. 300 by -100 .. 200: leaves 0 and 1
    std::string obj = Read("mesh.obj");
    size_t vertices = 0;
    for (size_t at = obj.find("v "); at != std::string::npos; at = obj.find("\nv ", at + 1))
        ++vertices;
    EXPECT_EQ(vertices, 2u * 289);
    EXPECT_EQ(obj.find("v 0.000000 7.000000 -100.000000\n"), 0u);
    EXPECT_NE(obj.find("f 1 2 19\nf 1 19 18\n"), std::string::npos);
    EXPECT_NE(obj.find("f 290 291 308\nf 290 308 307\n"), std::string::npos);
    EXPECT_EQ(obj.substr(obj.size() - 8), "#\n# EOF\n");

    // A box whose min x is leaf 1's far edge still takes leaf 1.
    V3D_ExportTerrainObj(terrain_, "edge.obj", 612, 100, 100);
    obj = Read("edge.obj");
    EXPECT_EQ(obj.find("v -256.000000 7.000000 "), 0u);
}

}  // namespace
