// Materials (creation values, frames, panels, scrolling, tag-guarded frees) and keyframe tracks.
#include <gtest/gtest.h>

#include <limits>

#include "core/list.h"
#include "render/material.h"
#include "render/track.h"

namespace {

// Frame textures are only handed around, never read: distinct addresses suffice.
V3DTEXTURE* Tex(int i) {
    static char slots[8];
    return reinterpret_cast<V3DTEXTURE*>(&slots[i]);
}

class MaterialTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(V3D_MaterialPoolInit(), nullptr); }
    void TearDown() override { V3D_MaterialPoolShutdown(); }
};

TEST_F(MaterialTest, NewMaterialHasTheCreationValues) {
    V3DMATERIAL* m = V3D_NewMaterial(Tex(0));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->active, m);
    EXPECT_EQ(m->texture, Tex(0));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m->diffuse[i], 1.0f);
        EXPECT_EQ(m->extraColor[i], 1.0f);
        EXPECT_EQ(m->specular[i], i == 3 ? 1.0f : 0.0f);
        EXPECT_EQ(m->selfIllum[i], i == 3 ? 1.0f : 0.0f);
    }
    EXPECT_EQ(m->bounce, 1.0f);
    EXPECT_EQ(m->tag, 0xabcdfedcu);
    EXPECT_EQ(m->next, nullptr);
    EXPECT_EQ(m->flags, 0u);
    V3D_FreeMaterial(m);
}

TEST_F(MaterialTest, FramesStartWithTheFirstTextureAndFollowTheFramePosition) {
    V3DMATERIAL* m = V3D_NewMaterial(nullptr);
    V3D_AddMaterialFrame(m, Tex(0));
    EXPECT_EQ(m->frames, nullptr);
    V3D_AddMaterialFrame(m, Tex(1));
    V3D_AddMaterialFrame(m, Tex(2));
    ASSERT_NE(m->frames, nullptr);
    ASSERT_EQ(m->frames->count, 3);
    void* first = nullptr;
    V3D_ListGetAt(m->frames, 0, nullptr, &first);
    EXPECT_EQ(first, Tex(0));
    struct Step {
        float frame;
        int texture;
    };
    // Positions outside int's range and no number at all clamp like the others.
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN(), kInf = std::numeric_limits<float>::infinity();
    for (Step s : {Step{1.9f, 1}, Step{7.0f, 2}, Step{-3.0f, 0}, Step{2.0f, 2}, Step{kNaN, 0}, Step{1.0f, 1},
                   Step{-5e9f, 0}, Step{5e9f, 2}, Step{-kInf, 0}, Step{kInf, 2}}) {
        m->frame = s.frame;
        V3D_AnimateMaterial(m, 0.0f);
        EXPECT_EQ(m->texture, Tex(s.texture)) << s.frame;
    }
    V3D_FreeMaterial(m);
}

TEST_F(MaterialTest, PanelFramesClampAndWriteTheCellCorner) {
    V3DMATERIAL* m = V3D_NewMaterial(nullptr);
    m->panel = 4;  // 4 x 4
    struct Case {
        float frame;
        float u, v;
    };
    // Frame 16.0 is past the last cell: frame 15 (column 3, row 3). -3 gives frame 0. Frame 6 is column 2, row 1.
    // No number and the positions beyond int's range: frame 0 below and for NaN, the last frame above.
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    for (Case c :
         {Case{16.0f, 0.75f, 0.75f}, Case{-3.0f, 0.0f, 0.0f}, Case{6.5f, 0.5f, 0.25f}, Case{kNaN, 0.0f, 0.0f},
          Case{6.5f, 0.5f, 0.25f}, Case{-5e9f, 0.0f, 0.0f}, Case{6.5f, 0.5f, 0.25f}, Case{3e38f, 0.75f, 0.75f}}) {
        m->frame = c.frame;
        V3D_AnimateMaterial(m, 0.0f);
        EXPECT_FLOAT_EQ(m->scrollU, c.u) << c.frame;
        EXPECT_FLOAT_EQ(m->scrollV, c.v) << c.frame;
    }
    EXPECT_EQ(kV3DPanelLayouts[3].columns, 4);
    EXPECT_EQ(kV3DPanelLayouts[3].rows, 2);
    V3D_FreeMaterial(m);
}

TEST_F(MaterialTest, ScrollingWrapsIntoUnitRange) {
    V3DMATERIAL* m = V3D_NewMaterial(nullptr);
    m->scrolling = 1;
    m->scrollU = 0.7f;
    m->scrollSpeedU = 0.5f;
    m->scrollSpeedV = -2.5f;
    V3D_AnimateMaterial(m, 1.0f);
    EXPECT_NEAR(m->scrollU, 0.2f, 1e-6);
    EXPECT_NEAR(m->scrollV, 0.5f, 1e-6);
    V3D_FreeMaterial(m);
}

// Offsets and speeds from a text or a pack are outside input: a huge or non-finite one must wrap in one step (a
// loop of whole turns never ends at 1e30, where subtracting 1 changes nothing) and never leave [0, 1).
TEST_F(MaterialTest, ScrollingWrapsHugeAndNonFiniteOffsetsAtOnce) {
    struct Case {
        const char* name;
        float offset, speed, dt;
        float want;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"HugeSpeed", 0.7f, 1e30f, 1.0f, 0.0f},  // 1e30 + 0.7 is a whole number in double
        {"HugeOffset", 1e30f, 0.0f, 1.0f, 0.0f},
        {"LargeWholeTurnsKeepTheFraction", 0.25f, 1e12f, 1.0f, 0.25f},
        {"LargeNegativeTurnsKeepTheFraction", 0.25f, -1e12f, 1.0f, 0.25f},
        {"TinyBelowZeroIsAWholeTurn", 0.0f, -1e-30f, 1.0f, 0.0f},
        {"InfiniteSpeed", 0.5f, inf, 1.0f, 0.0f},
        {"NegativeInfiniteSpeed", 0.5f, -inf, 1.0f, 0.0f},
        {"NotANumber", 0.5f, std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f},
        {"InfiniteOffsetStandingStill", inf, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        V3DMATERIAL* m = V3D_NewMaterial(nullptr);
        m->scrolling = 1;
        m->scrollU = c.offset;
        m->scrollSpeedU = c.speed;
        m->scrollV = 0.5f;
        V3D_AnimateMaterial(m, c.dt);
        EXPECT_EQ(m->scrollU, c.want) << c.name;
        EXPECT_EQ(m->scrollV, 0.5f) << c.name;
        V3D_FreeMaterial(m);
    }
}

TEST_F(MaterialTest, ChainFreedTwiceFreesEachRecordOnce) {
    V3DMATERIAL* a = V3D_NewMaterial(nullptr);
    V3DMATERIAL* b = V3D_NewMaterial(nullptr);
    V3DMATERIAL* c = V3D_NewMaterial(nullptr);
    a->next = b;
    b->next = c;
    V3D_AddMaterialFrame(c, Tex(0));
    V3D_AddMaterialFrame(c, Tex(1));  // a frame list that must be destroyed once
    V3D_FreeMaterial(b);
    V3D_FreeMaterials(a);
    EXPECT_EQ(a->tag, 0u);
    EXPECT_EQ(c->tag, 0u);
    V3D_FreeMaterials(a);  // nothing left with the tag
    // Both records come back from the pool (most recently freed first).
    V3DMATERIAL* again = V3D_NewMaterial(nullptr);
    EXPECT_TRUE(again == a || again == b || again == c);
    V3D_FreeMaterial(again);
}

TEST_F(MaterialTest, NullRecordsAreIgnored) {
    V3D_FreeMaterial(nullptr);
    V3D_AnimateMaterial(nullptr, 1.0f);
    EXPECT_EQ(V3D_IsFlashMaterial(nullptr), 0);
    EXPECT_EQ(V3D_GetMaterialUserValue(nullptr), 0);
    EXPECT_EQ(V3D_GetMaterialSurfaceName(nullptr), nullptr);
    V3DMATERIAL* m = V3D_NewMaterial(nullptr);
    V3D_SetMaterialFlags(m, 0x100000 | 0x800000);
    EXPECT_EQ(V3D_IsFlashMaterial(m), 1);
    EXPECT_EQ(V3D_IsBrowserMaterial(m), 1);
    V3D_SetMaterialTexture3(nullptr, m);
    EXPECT_EQ(m->texture3, nullptr);
    V3D_FreeMaterial(m);
}

TEST(TrackTest, SegmentsLoopAndWriteTheTarget) {
    float field[2] = {9, 9};
    V3DTRACK* t = V3D_TrackCreate(2, field);
    const float a[2] = {0, 10}, b[2] = {4, 10}, c[2] = {4, 0};
    ASSERT_EQ(V3D_TrackAddSegment(2.0f, a, b, t), 1);  // 2 s: x 0 -> 4
    ASSERT_EQ(V3D_TrackAddSegment(1.0f, b, c, t), 1);  // 1 s: y 10 -> 0
    EXPECT_EQ(V3D_TrackAddSegment(0.0f, a, b, t), 0);
    EXPECT_FLOAT_EQ(t->total, 3.0f);
    struct Step {
        float dt;
        float x, y;
    };
    V3D_TrackReset(t, 0.0f);
    for (Step s : {Step{1.0f, 2, 10}, Step{1.5f, 4, 5}, Step{1.0f, 1, 10}, Step{301.0f, 3, 10}}) {
        V3D_TrackAdvance(t, s.dt);
        EXPECT_NEAR(field[0], s.x, 1e-4) << s.dt;
        EXPECT_NEAR(field[1], s.y, 1e-4) << s.dt;
    }
    // Reset honours the start offset, modulo the total.
    t->offset = 2.5f;
    V3D_TrackReset(t, 3.0f);
    EXPECT_NEAR(field[1], 5.0f, 1e-4);
    float other[2] = {0, 0};
    V3DTRACK* copy = V3D_TrackCopy(t, other);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->segments->count, 2);
    // The copy keeps the offset and starts applied at time 0: 0.5 s into the second segment.
    EXPECT_NEAR(other[0], 4.0f, 1e-4);
    EXPECT_NEAR(other[1], 5.0f, 1e-4);
    V3D_TrackFree(copy);
    V3D_TrackFree(t);
}

}  // namespace
