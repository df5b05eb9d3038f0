// Texture detail levels of an instance (by texture size and triangle size, MAXTEXLOD, unused textures, hidden and
// bone nodes, once per material capture) and the projected shadow mask (triangle fill, blur neighbourhoods, sizes).
#include <cmath>
#include <cstring>
#include <vector>

#include "models/model_draw.h"
#include "models/model_local.h"
#include "models/model_queries.h"
#include "models/tests/model_test_support.h"
#include "models/v3d_instance.h"
#include "render/matpack.h"

namespace mtest {
namespace {

TEST(IntLog2, Halvings) {
    const int cases[][2] = {{-5, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {1023, 9}, {1024, 10}, {0x7fffffff, 30}};
    for (const auto& c : cases)
        EXPECT_EQ(V3D_IntLog2(c[0]), c[1]) << c[0];
}

// A material pack of three entries (their textures stand-in addresses) and an object list naming them in the
// order 2, 0, 1.
class TextureLevelTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        entryData_.assign(3 * 16, 0);
        for (int e = 0; e < 3; ++e)
            entryOffsets_[e] = 16 * e;
        pack_.packEntryCount = 3;
        pack_.entryData = entryData_.data();
        pack_.entryOffsets = entryOffsets_;
        pack_.entryTextures = textures_;
        for (int e = 0; e < 3; ++e)
            textures_[e] = reinterpret_cast<V3DTEXTURE*>(&fakeTextures_[e]);
        list_.entryCount = 3;
        list_.entryIndices = listEntries_;
    }
    void TearDown() override {
        for (const char* name : {"stone", "bump"})
            Mat(name)->texture = Mat(name)->texture2 = nullptr;
        V3D_FreeModelInstance(instance_);
        ModelTest::TearDown();
    }
    void Size(int entry, int width, int height) {
        uint8_t* e = entryData_.data() + 16 * entry;
        e[5] = uint8_t(width), e[6] = uint8_t(width >> 8), e[7] = uint8_t(height), e[8] = uint8_t(height >> 8);
    }
    // "plate": a square of the given side with texture coordinates 0..1 (two triangles of texture area 1/2).
    void Plate(float side, float uvScale = 1.0f) {
        Part p = Quad(0, 0.0f, side);
        for (Vertex& v : p.vertices)
            v.u *= uvScale, v.v *= uvScale;
        ModelWriter w = Head(6, {"stone", "bump"});
        w.NodeChunk(MakeNode("plate", "", {p}));
        w.NodeChunk(MakeNode("other", "", {Quad(1)}));
        w.End();
        ASSERT_NE(Load(w.bytes()), nullptr);
        V3D_FreeModelInstance(instance_);
        instance_ = V3D_CreateModelInstance(model_);
    }
    std::vector<uint8_t> entryData_;
    int32_t entryOffsets_[3];
    int fakeTextures_[3];
    V3DTEXTURE* textures_[3];
    int32_t listEntries_[3] = {2, 0, 1};
    V3DMATPACK pack_{};
    V3DMATPACKSET list_{};
    V3DINSTANCE* instance_ = nullptr;
};

TEST_F(TextureLevelTest, LevelsFollowTextureAndTriangleSize) {
    // Level = floor(log2(round(area / texture area / w^2))), w = max(side / 1.5, 512): with texture area 1/2 per
    // triangle and area side^2 / 2, that is floor(log2(round(side^2 / w^2))).
    const struct {
        int texture;
        float side;
        int level;
    } cases[] = {
        {256, 2048, 4},   // small textures count as 512 texels: 2048^2 / 512^2 = 16
        {768, 2048, 4},   // 768 / 1.5 = 512
        {1536, 2048, 2},  // w = 1024: 4
        {1536, 1200, 0},  // 1.37 rounds to 1
        {512, 100, 0},
    };
    for (const auto& c : cases) {
        Size(0, c.texture, c.texture / 2);
        Plate(c.side);
        Mat("stone")->texture = textures_[0];
        V3D_ResetInstanceMaterials(instance_);
        V3D_ComputeInstanceTextureLevels(&list_, &pack_, instance_);
        ASSERT_NE(instance_->textureLevels, nullptr);
        // Entry 0 sits at list position 1; nothing uses positions 0 and 2.
        EXPECT_EQ(instance_->textureLevels[1], c.level) << c.texture << " " << c.side;
        EXPECT_EQ(instance_->textureLevels[0], -1);
        EXPECT_EQ(instance_->textureLevels[2], -1);
        EXPECT_EQ(instance_->maxTextureLevel, c.level);
    }
    // Computing again without a new capture keeps the first table.
    int32_t* table = instance_->textureLevels;
    V3D_ComputeInstanceTextureLevels(&list_, &pack_, instance_);
    EXPECT_EQ(instance_->textureLevels, table);
    V3D_ResetInstanceMaterials(instance_);
    EXPECT_EQ(instance_->textureLevels, nullptr);
}

TEST_F(TextureLevelTest, MaxTexLodTinyTextureAreasHiddenAndBoneNodes) {
    Size(0, 512, 512);
    Size(1, 512, 512);
    Plate(100000, 0.01f);  // texture area 0.00005 per triangle: at most 1/512, so it does not count
    Mat("stone")->texture = textures_[0];
    Mat("bump")->texture = textures_[1];
    Mat("bump")->flags |= V3D_MAT_MAXTEXLOD;
    V3D_ResetInstanceMaterials(instance_);
    V3D_ComputeInstanceTextureLevels(&list_, &pack_, instance_);
    EXPECT_EQ(instance_->textureLevels[1], 0);
    EXPECT_EQ(instance_->textureLevels[2], 999);
    EXPECT_EQ(instance_->maxTextureLevel, 6);

    // A hidden node still counts, a bone node does not.
    V3D_ResetInstanceMaterials(instance_);
    V3D_FindInstanceNode("other", instance_)->flags |= NODE_HIDDEN;
    V3D_FindInstanceNode("plate", instance_)->flags |= NODE_BONE;
    V3D_ComputeInstanceTextureLevels(&list_, &pack_, instance_);
    EXPECT_EQ(instance_->textureLevels[1], -1);
    EXPECT_EQ(instance_->textureLevels[2], 999);
    Mat("bump")->flags &= ~V3D_MAT_MAXTEXLOD;
    // Nothing is computed without a list, a pack or entries.
    V3D_ResetInstanceMaterials(instance_);
    V3D_ComputeInstanceTextureLevels(nullptr, &pack_, instance_);
    EXPECT_EQ(instance_->textureLevels, nullptr);
    list_.entryCount = 0;
    V3D_ComputeInstanceTextureLevels(&list_, &pack_, instance_);
    EXPECT_EQ(instance_->textureLevels, nullptr);
}

// ---- Shadow mask ----

int32_t Fixed(float pixels) {
    return int32_t(pixels * 65536.0f);
}

int Filled(const std::vector<uint8_t>& mask) {
    int n = 0;
    for (uint8_t v : mask)
        n += v == 255;
    return n;
}

TEST(ShadowMask, TrianglesFillSpansOfOneWindingOnly) {
    std::vector<uint8_t> mask(512 * 512, 0);
    // Rows 10..19, each from column 10 up to 30 - row: 10 + 9 + ... + 1 pixels.
    const int32_t filled[6] = {Fixed(10), Fixed(10), Fixed(10), Fixed(20), Fixed(20), Fixed(10)};
    V3D_FillMaskTriangle(mask.data(), filled);
    EXPECT_EQ(Filled(mask), 55);
    EXPECT_EQ(mask[10 * 512 + 10], 255);
    EXPECT_EQ(mask[19 * 512 + 10], 255);
    EXPECT_EQ(mask[19 * 512 + 11], 0);
    EXPECT_EQ(mask[20 * 512 + 10], 0);
    // The other winding fills nothing, nor does a triangle above the mask.
    std::fill(mask.begin(), mask.end(), 0);
    const int32_t reversed[6] = {Fixed(10), Fixed(10), Fixed(20), Fixed(10), Fixed(10), Fixed(20)};
    V3D_FillMaskTriangle(mask.data(), reversed);
    const int32_t above[6] = {Fixed(10), Fixed(-30), Fixed(10), Fixed(-20), Fixed(20), Fixed(-30)};
    V3D_FillMaskTriangle(mask.data(), above);
    EXPECT_EQ(Filled(mask), 0);
    // One reaching past the right edge is cut at column 511.
    const int32_t wide[6] = {Fixed(500), Fixed(100), Fixed(500), Fixed(104), Fixed(600), Fixed(100)};
    V3D_FillMaskTriangle(mask.data(), wide);
    EXPECT_EQ(mask[100 * 512 + 511], 255);
    EXPECT_EQ(mask[101 * 512], 0);  // nothing wraps into the next row
    EXPECT_EQ(Filled(mask), 4 * 12);
}

TEST(ShadowMask, BlurAveragesOverTheNeighboursInside) {
    // A lone full pixel spreads to its neighbours above and below, divided by how many values each pixel has:
    // 3 at a corner, 4 on the top or bottom row, 5 on the left or right column, 7 inside.
    const struct {
        int litX, litY, x, y;
        int value;
    } cases[] = {
        {0, 0, 0, 0, 255 / 3}, {1, 1, 1, 0, 255 / 4}, {0, 0, 0, 1, 255 / 5},
        {0, 0, 1, 1, 255 / 7}, {1, 1, 0, 1, 0},  // the same row's neighbours are not used
    };
    for (const auto& c : cases) {
        uint8_t in[9] = {}, out[9];
        in[c.litY * 3 + c.litX] = 255;
        v3dmodel::BlurMaskImage(in, out, 3, 3);
        EXPECT_EQ(out[c.y * 3 + c.x], c.value) << c.x << "," << c.y;
    }
}

TEST_F(TextureLevelTest, ShadowMaskOfAPlateUnderTheSun) {
    ModelWriter w = Head(6);
    w.NodeChunk(MakeNode("base", "", {Quad(0, 0.0f, 4.0f)}));
    w.End();
    ASSERT_NE(Load(w.bytes()), nullptr);
    V3D_ComputeNodeBounds(V3D_FindNode("base", model_));
    float saved[3];
    V3D_GetSunDirection(saved);
    V3D_SetSunDirection(0, 0, 1);
    std::vector<uint8_t> image(16 * 16, 7);
    V3DMATRIX out = V3D_IdentityMatrix;
    const V3DMATRIX place = V3D_IdentityMatrix;
    V3D_RenderShadowMask(model_, image.data(), 16, 16, &place, &out);
    // The plate covers 93% of the image across: the middle stays full through the blurs, the border is softened.
    EXPECT_EQ(image[8 * 16 + 8], 255);
    EXPECT_GT(image[0], 0);
    EXPECT_LT(image[0], 200);
    const float centre[3] = {2, 2, 0};
    float mapped[3];
    v3dmodel::TransformPoint(out.m, centre, mapped);
    EXPECT_NEAR(mapped[0], 0, 1e-5);
    EXPECT_NEAR(mapped[1], 0, 1e-5);
    const float corner[3] = {4, 4, 0};
    v3dmodel::TransformPoint(out.m, corner, mapped);
    EXPECT_NEAR(std::fabs(mapped[0]), 0.995f - 1.0f / 16, 1e-5);
    // Sizes outside 1..512 and models without "base" leave the image alone.
    std::vector<uint8_t> untouched(16, 7);
    V3D_RenderShadowMask(model_, untouched.data(), 0, 16, &place, &out);
    V3D_RenderShadowMask(model_, untouched.data(), 513, 1, &place, &out);
    ModelWriter none = Head(6);
    none.NodeChunk(MakeNode("plate", "", {Quad(0)}));
    none.End();
    ASSERT_NE(Load(none.bytes()), nullptr);
    V3D_RenderShadowMask(model_, untouched.data(), 4, 4, &place, &out);
    EXPECT_EQ(untouched, std::vector<uint8_t>(16, 7));
    V3D_SetSunDirectionRaw(saved[0], saved[1], saved[2]);
}

}  // namespace
}  // namespace mtest
