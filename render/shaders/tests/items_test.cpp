// The render items of the alpha, depth, caster, tangent-space, skinned and light families: their fields and
// constants, the sorted alpha queue, the skin blocks and the deferred fallbacks.
#include <gmock/gmock.h>

#include <cmath>
#include <iterator>

#include "models/model_draw.h"
#include "render/material.h"
#include "render/shaders/node_passes.h"
#include "render/shaders/render_funcs.h"
#include "render/shaders/tests/shaders_test_support.h"
#include "render/v3d_light.h"
#include "render/v3d_texture.h"

using namespace stest;
using gfx::PixelShaderVersion;

namespace {

using Reg = std::vector<float>;

// Copies four consecutive floats out of an item's constant row, so comparisons go by value and the
// result stays usable after the item is gone. The pointer must have four readable floats behind
// it.
Reg R(const float* r) {
    return {r[0], r[1], r[2], r[3]};
}

// The length test comes first, because the loop indexes both sides by the size of arg. The
// tolerance is absolute, 1e-4 per element, so expected values can be written as short decimals
// such as 0.2510 for 128/255 x 0.5.
MATCHER_P(Near4, expected, "") {
    if (arg.size() != expected.size())
        return false;
    for (size_t i = 0; i < arg.size(); ++i)
        if (std::fabs(arg[i] - expected[i]) > 1e-4f)
            return false;
    return true;
}

// Supplies one node with one enabled part and one material, which most tests queue directly
// without building a model. Each test sets the material, node or global state first and queues
// afterwards, because the expected constants are read from the item before any flush.
class ItemsTest : public ShadersTest {
protected:
    void SetUp() override {
        ShadersTest::SetUp();
        OpenRun(PixelShaderVersion(3, 0));
        m_ = V3D_NewMaterial(nullptr);
        part_ = Part(1);
        part_->enabled = 1;
        part_->material = m_;
        node_.parts = part_;
        node_.partCount = 1;
        node_.triangleCount = 1;
        node_.worldMatrix = V3D_IdentityMatrix;
        node_.baseMatrix = V3D_IdentityMatrix;
        for (int i = 0; i < 16; ++i)
            world_[i] = float(i);
        // The tests call the queue functions directly instead of going through a model draw, so
        // the current camera has to be set by hand here.
        g_renderCamera = &camera_;
        V3D_SetShaderTime(0);
    }
    // Undoes global state that would otherwise leak into the next test. The skin pointer matters
    // most: tests aim it at arrays on their own stack, which are already gone here. Shaders are
    // switched on again because some tests end with them off.
    void TearDown() override {
        V3D_FreeMaterial(m_);
        g_renderCamera = nullptr;
        g_currentSkinMatrices = nullptr;
        g_currentSkinBoneCount = 0;
        V3D_SetSunColor(255, 255, 255);
        V3D_SetCustomColor(1, 255, 255, 255);
        V3D_SetShaderTime(0);
        V3D_EnableShaders(1);
        ShadersTest::TearDown();
    }
    // The only item queued on the type (fails when there is none).
    static V3DRENDERITEM* Only(V3DSHADERTYPE* type) {
        // The checks are non-fatal because gtest's ASSERT macros cannot be used in a function that
        // returns a value. A null type or an empty queue therefore yields nullptr, and callers
        // assert on the result before reading it. With several items queued the check fails, but
        // the head is still returned.
        EXPECT_NE(type, nullptr);
        if (!type)
            return nullptr;
        EXPECT_NE(type->queueHead, nullptr);
        EXPECT_EQ(type->queueHead, type->queueTail);
        return type->queueHead;
    }
    // Counts by walking the next links, and treats a null type as an empty queue.
    static int Length(const V3DSHADERTYPE* type) {
        int n = 0;
        for (V3DRENDERITEM* i = type ? type->queueHead : nullptr; i; i = i->next)
            ++n;
        return n;
    }
    // Takes the device register number. An item's vertex constants start at c5, so c14 is
    // vsConst[9], and a register below 5 would index before the array. Pixel constants start at c0
    // and need no offset.
    static Reg Vs(const V3DRENDERITEM* item, int reg) { return R(item->vsConst[reg - 5]); }
    static Reg Ps(const V3DRENDERITEM* item, int reg) { return R(item->psConst[reg]); }

    V3DMATERIAL* m_ = nullptr;
    V3DMESHPART* part_ = nullptr;
    V3DNODE node_{};
    float world_[16];
    // Three rows of four with the translation in the last column: no rotation and no offset, so
    // model and world directions coincide.
    const float kIdentityRows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
};

// ---- Tangent block ------------------------------------------------------------------------------------------------

TEST_F(ItemsTest, DotbumpCarriesTheFactorColourAndTheTangentBlock) {
    m_->diffuse[0] = 1.0f, m_->diffuse[1] = 0.4f, m_->diffuse[2] = 0.0f;
    m_->selfIllum[0] = m_->selfIllum[1] = m_->selfIllum[2] = 0.2f;
    m_->shineScale = 0;
    V3D_QueueDotbump(&node_, part_, world_, kIdentityRows);
    V3DRENDERITEM* item = Only(g_shaderDotbump);
    ASSERT_NE(item, nullptr);
    // The colour equals diffuse plus self-illumination, clamped and scaled to 255: 1.0 + 0.2
    // clamps to 255, 0.4 + 0.2 gives 153, and 0 + 0.2 gives 51.
    EXPECT_EQ(std::vector<int>(item->texFactor, item->texFactor + 4), (std::vector<int>{255, 153, 51, 80}));
    EXPECT_EQ(item->psConstCount, 5);
    EXPECT_EQ(Vs(item, 14), (Reg{0, 0, 0, 1}));  // no specular without strength
    EXPECT_EQ(Ps(item, 3), (Reg{0, 0, 0, 1}));
    EXPECT_EQ(Vs(item, 9)[3], 1.0f);
    EXPECT_EQ(Vs(item, 10)[3], 0.2f);
    EXPECT_EQ(item->sortKey, 0.0f);
}

TEST_F(ItemsTest, SkinnedDotbumpTakesTheSpecularColourOfItsTexture) {
    V3DTEXTURE* texture = Texture(4, 4);
    V3D_SetTextureColorKey(texture, 128, 0, 255);
    m_->texture = texture;
    m_->shineScale = 0.5f;
    m_->shine = 12;
    V3D_QueueDotbumpbone(&node_, part_, world_, kIdentityRows);
    V3DRENDERITEM* item = Only(g_shaderDotbumpbone);
    ASSERT_NE(item, nullptr);
    // The colour key is scaled to 0..1 and multiplied by shineScale: 128/255 x 0.5 = 0.2510, 0
    // stays 0, and 255/255 x 0.5 = 0.5. The fourth component is the material's shine, 12.
    EXPECT_THAT(Vs(item, 14), Near4(Reg{0.2510f, 0, 0.5f, 12}));
}

TEST_F(ItemsTest, DotLight2FillIsScaledOnceMore) {
    g_fillDirModel[0] = 0, g_fillDirModel[1] = 0, g_fillDirModel[2] = 0.2f;  // the unit fill direction x 0.2
    V3D_QueueDotlight2(&node_, part_, world_, kIdentityRows);
    V3DRENDERITEM* item = Only(g_shaderDotlight2);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->psConstCount, 4);
    // The global direction already includes the factor 0.2, and the item applies it again: 0.2 x
    // 0.2 = 0.04 in z.
    EXPECT_THAT(Ps(item, 1), Near4(Reg{0, 0, 0.04f, 0.196078f}));
}

TEST_F(ItemsTest, DotSpecularMembersCarryTheirExtraConstants) {
    V3D_SetCustomColor(1, 255, 128, 0);
    V3D_QueueDotspecsel(&node_, part_, world_, kIdentityRows);
    V3D_QueueDotspec3(&node_, part_, world_, kIdentityRows);
    V3D_QueueDotspec3atest(&node_, part_, world_, kIdentityRows);
    V3DRENDERITEM* sel = Only(g_shaderDotspecsel);
    V3DRENDERITEM* spec3 = Only(g_shaderDotspec3);
    V3DRENDERITEM* spec3atest = Only(g_shaderDotspec3atest);
    ASSERT_TRUE(sel && spec3 && spec3atest);
    // Eight constants cover c0 to c7, so the custom colour in c6 is uploaded; its green is 128/255
    // = 0.50196. The same count explains why c6 is checked below on dotspec3, which has seven
    // constants, and not on the alpha-tested member, whose six end at c5.
    EXPECT_EQ(sel->psConstCount, 8);
    EXPECT_THAT(Ps(sel, 6), Near4(Reg{1.0f, 0.50196f, 0, 0}));
    EXPECT_EQ(spec3->psConstCount, 7);
    EXPECT_EQ(spec3atest->psConstCount, 6);
    for (V3DRENDERITEM* item : {spec3, spec3atest})
        EXPECT_THAT(Ps(item, 5), Near4(Reg{0.06f, -0.03f, 0, 0}));
    EXPECT_THAT(Ps(spec3, 6), Near4(Reg{0.7f, 0.7f, 0.7f, 1}));
    // The dot-specular block: the eye direction as second light vector.
    EXPECT_EQ(Vs(spec3, 10)[3], 0.2f);
}

TEST_F(ItemsTest, ThePulseFollowsTheShaderTime) {
    // At time 0 the pulse rests at its second argument, 0.7. At time 0.25 below, the second and
    // third arguments add up in full: 0.5 + 0.5 = 1.0.
    EXPECT_NEAR(V3D_ShaderPulse(1, 0.7f, 0.25f, 2.0f), 0.7f, 1e-5f);
    V3D_SetShaderTime(0.25f);
    EXPECT_NEAR(V3D_ShaderPulse(1, 0.5f, 0.5f, 0), 1.0f, 1e-5f);
    V3D_QueueNoglowDotspec3(&node_, part_, world_, kIdentityRows);
    V3DRENDERITEM* item = Only(g_shaderNoglowDotspec3);
    ASSERT_NE(item, nullptr);
    // Equals 0.7 + 0.25. The pulse is evaluated when the item is queued, so the shader time has to
    // be set before the queue call.
    EXPECT_NEAR(item->psConst[6][0], 0.95f, 1e-5f);
}

TEST_F(ItemsTest, EnvironmentMembersCarryTheModelToWorldRotation) {
    const float turn[12] = {0, -1, 0, 5, 1, 0, 0, 6, 0, 0, 1, 7};  // 90 degrees about z (world to model)
    V3D_QueueDotspecglow(&node_, part_, world_, turn);
    V3D_QueueDotspecglowalpha(&node_, part_, world_, turn);
    V3DRENDERITEM* glow = Only(g_shaderDotspecglow);
    ASSERT_NE(glow, nullptr);
    // c19 to c21 hold the transpose of the 3x3 part of turn, which is the inverse of a pure
    // rotation: its first column (0, 1, 0) becomes the first row. The translations 5, 6 and 7 are
    // dropped, leaving 0 in every fourth component.
    EXPECT_EQ(Vs(glow, 19), (Reg{0, 1, 0, 0}));
    EXPECT_EQ(Vs(glow, 20), (Reg{-1, 0, 0, 0}));
    EXPECT_EQ(Vs(glow, 21), (Reg{0, 0, 1, 0}));
    EXPECT_EQ(glow->texFactor[0], -1);
    V3DRENDERITEM* alpha = Only(g_shaderDotspecglowalpha);
    ASSERT_NE(alpha, nullptr);
    // The alpha member gets the same matrix but leaves this register at zero.
    EXPECT_EQ(Vs(alpha, 19), (Reg{0, 0, 0, 0}));
}

TEST_F(ItemsTest, TangentRenderFunctionsTestTheirNodeFlags) {
    struct Case {
        const char* name;
        V3DRENDERFUNC fn;
        // Held as the address of the global, so the type pointer is read when the case runs and
        // not when the table is built.
        V3DSHADERTYPE** type;
        uint32_t nodeFlags;
        int shaders;
        int queued;
    };
    const Case cases[] = {
        {"dotspec2 changed node", V3D_RenderDotspec2, &g_shaderDotspec2, NODE_VERTSCHANGED, 1, 0},
        {"dotspec2", V3D_RenderDotspec2, &g_shaderDotspec2, 0, 1, 1},
        {"dotbumpatest ignores node flags", V3D_RenderDotbumpatest, &g_shaderDotbumpatest, NODE_SKINNED, 1, 1},
        {"dotbumpatest without shaders", V3D_RenderDotbumpatest, &g_shaderDotbumpatest, 0, 0, 0},
        {"dotlight2 ignores node flags", V3D_RenderDotlight2, &g_shaderDotlight2, NODE_VERTSCHANGED, 1, 1},
        {"skinned entry", V3D_RenderDotspec2bone, &g_shaderDotspec2bone, NODE_SKINNED, 1, 1},
    };
    for (const Case& c : cases) {
        node_.flags = c.nodeFlags;
        V3D_EnableShaders(c.shaders);
        c.fn(&node_, part_, world_, kIdentityRows);
        EXPECT_EQ(Length(*c.type), c.queued) << c.name;
        // Empties the queues, so that the next case counts only what its own call queued; several
        // cases share a type.
        V3D_RenderQueueReset();
    }
}

// ---- Depth and casters --------------------------------------------------------------------------------------------

TEST_F(ItemsTest, DepthItemsCarryTheDepthConstant) {
    V3DCAMERA depthCamera{};
    // The depth constant is the negated reciprocal of this distance: -1/1000 = -0.001 in the z of
    // c11. The camera has to be set before the items are queued.
    depthCamera.farDist = 1000;
    V3D_SetDepthCamera(&depthCamera);
    m_->clampBits = 0x5;
    m_->scrollU = 0.25f;
    V3D_QueueDepth(&node_, part_, world_);
    V3D_QueueDepthA(&node_, part_, world_);
    V3DRENDERITEM* depth = Only(g_shaderDepth);
    V3DRENDERITEM* depthA = Only(g_shaderDepthA);
    ASSERT_TRUE(depth && depthA);
    for (V3DRENDERITEM* item : {depth, depthA})
        EXPECT_THAT(Vs(item, 11), Near4(Reg{0, 0, -0.001f, 0}));
    // The plain depth item ignores the material's clamp bits. The DepthA item takes them along
    // with the texture and the scroll offset.
    EXPECT_EQ(depth->addressModes, 0u);
    EXPECT_EQ(depthA->addressModes, 0x5u);
    EXPECT_EQ(Vs(depthA, 16), (Reg{0.25f, 0, 0, 0}));
    EXPECT_EQ(depthA->textures[0], m_->texture);
}

TEST_F(ItemsTest, NearlyInvisibleCastersCastOnlyWhenSkinned) {
    m_->flags = V3D_MAT_ALPHATEST;
    m_->diffuse[3] = 0.003f;
    V3D_RenderShadowA(&node_, part_, world_, kIdentityRows);
    EXPECT_EQ(Length(g_shaderShadowA), 0);
    // The material keeps its opacity of 0.003, which made the unskinned function above queue
    // nothing. The flag and the skinned entry point change together here, as they belong to the
    // same kind of node.
    node_.flags = NODE_SKINNED;
    V3D_RenderShadowboneA(&node_, part_, world_, kIdentityRows);
    V3DRENDERITEM* item = Only(g_shaderShadowboneA);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(Vs(item, 11), (Reg{0, 0, 1, 0}));  // the shadow vector never set
    EXPECT_EQ(item->texFactor[0], 0);
    EXPECT_EQ(item->material, nullptr);
}

// ---- Skin blocks --------------------------------------------------------------------------------------------------

TEST_F(ItemsTest, APaletteOfMoreThan77BonesCopies77AndUploads231Registers) {
    // Twelve floats per bone make three rows of four, so 80 bones are 240 rows. Each float holds
    // its own index, which lets one value identify a row: the last float of row 230 is 12 x 77 - 1
    // = 923.
    std::vector<float> palette(12 * 80);
    for (size_t i = 0; i < palette.size(); ++i)
        palette[i] = float(i);
    g_currentSkinMatrices = palette.data();
    g_currentSkinBoneCount = 80;
    ++g_currentSkinSerial;
    V3D_QueuePlainbone(&node_, part_, world_);
    V3DRENDERITEM* item = Only(g_shaderPlainbone);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->boneCount, 77);
    EXPECT_EQ(item->bones[230][3], float(12 * 77 - 1));
    // Copied by value before the flush, so the comparison below does not depend on the item or its
    // skin block still existing.
    const Reg lastRow = R(item->bones[230]);
    // Drops the calls logged so far, so the register checks see only what the flush uploads. The
    // 231 rows start at c24, hence the last one lands in c254.
    gfx::record::ClearLog();
    V3D_RenderQueueFlush(&camera_);
    // c24 to c254 carry the 231 rows; c255 is not written.
    EXPECT_EQ(Register("SetVertexShaderConstantF", 254), lastRow);
    EXPECT_EQ(Register("SetVertexShaderConstantF", 255), Reg{});
}

TEST_F(ItemsTest, ItemsOfOnePaletteShareItsCopyUntilThePaletteIsSetAgain) {
    std::vector<float> palette(12 * 2, 1.0f);
    g_currentSkinMatrices = palette.data();
    g_currentSkinBoneCount = 2;
    ++g_currentSkinSerial;
    V3D_QueuePlainbone(&node_, part_, world_);
    V3D_QueueAlphatestbone(&node_, part_, world_);
    V3DRENDERITEM* plain = Only(g_shaderPlainbone);
    V3DRENDERITEM* alpha = Only(g_shaderAlphatestbone);
    ASSERT_TRUE(plain && alpha);
    // Compares addresses, not contents: both items must point at one block, which is why clearing
    // one queue may not release it while the other item still uses it.
    EXPECT_EQ(plain->bones, alpha->bones);
    // Flushing the first item leaves the second's copy intact.
    V3D_SetRenderPassMask(1);
    V3D_RenderQueueClear(g_shaderPlainbone);
    EXPECT_EQ(alpha->bones[0][0], 1.0f);
    // A palette set again (new serial) is copied afresh, even from the same place.
    palette[0] = 7.0f;
    ++g_currentSkinSerial;
    V3D_QueuePlainbone(&node_, part_, world_);
    // The queue was cleared above, so this is again the only item on the type, and the older
    // pointer in plain must not be used any more.
    plain = Only(g_shaderPlainbone);
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(plain->bones, alpha->bones);
    EXPECT_EQ(plain->bones[0][0], 7.0f);
    EXPECT_EQ(alpha->bones[0][0], 1.0f);
}

TEST_F(ItemsTest, HiddenFaceGroupsListTheirRunsInGroupOrder) {
    // Each list takes 6 bytes: two entries and the 0xFFFF that ends it. Group b is switched off,
    // so its blob is skipped even though it has a size and points at the same data as group a.
    uint16_t first[] = {0, 1, 0xFFFF}, second[] = {2, 1, 0xFFFF};
    V3DFACEGROUP groups[3] = {{1, "a"}, {0, "b"}, {1, "c"}};
    V3DFACEGROUPBLOB blobs[3] = {{6, reinterpret_cast<uint8_t*>(first)},
                                 {6, reinterpret_cast<uint8_t*>(first)},
                                 {6, reinterpret_cast<uint8_t*>(second)}};
    V3DFACEGROUPPART record = {2, blobs};
    V3DFACEGROUPS faceGroups = {3, groups, 1, &record};
    node_.faceGroups = &faceGroups;
    V3D_QueueAlphatestbone(&node_, part_, world_);
    V3DRENDERITEM* item = Only(g_shaderAlphatestbone);
    ASSERT_TRUE(item && item->hiddenRuns);
    EXPECT_EQ(item->hiddenRuns->count, 2);
    // Checks the address: the block refers to the caller's lists without copying them, so they
    // must outlive the item.
    EXPECT_EQ(item->hiddenRuns->runs[0], first);
    EXPECT_EQ(item->hiddenRuns->runs[1], second);
    EXPECT_EQ(item->hiddenRuns->sizes[1], 6);
    // Active groups that do not touch the part: no block at all.
    blobs[0].size = blobs[2].size = 0;
    V3D_RenderQueueReset();
    V3D_QueueAlphatestbone(&node_, part_, world_);
    item = Only(g_shaderAlphatestbone);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->hiddenRuns, nullptr);
    // The node belongs to the fixture and outlives this function, while the face groups are
    // locals, so the pointer is cleared before they go.
    node_.faceGroups = nullptr;
}

TEST_F(ItemsTest, DualQuaternionsOfATranslatedBone) {
    const float bone[12] = {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3};
    g_currentSkinMatrices = bone;
    g_currentSkinBoneCount = 1;
    ++g_currentSkinSerial;
    V3D_QueuePhongboneD(&node_, part_, world_);
    V3DRENDERITEM* item = Only(g_shaderPhongboneD);
    ASSERT_NE(item, nullptr);
    // A bone takes two rows here. The first is the rotation quaternion with w last, (0, 0, 0, 1)
    // for no rotation. The second is the dual part, half the translation when there is no
    // rotation: (1, 2, 3) gives (0.5, 1, 1.5).
    EXPECT_THAT(R(item->bones[0]), Near4(Reg{0, 0, 0, 1}));
    EXPECT_THAT(R(item->bones[1]), Near4(Reg{0.5f, 1.0f, 1.5f, 0}));
}

// ---- Alpha order and deferral -------------------------------------------------------------------------------------

TEST_F(ItemsTest, AlphablendQueuesFarthestFirstWithTheLayersAhead) {
    struct Placed {
        float x;
        uint32_t flags;
    };
    // Distances 4, 9, 1 (keys 16, 81, 1), then the three layer kinds, then a second node at distance 9.
    const Placed placed[] = {
        {4, 0}, {9, 0}, {1, 0}, {2, NODE_SORTNEAR}, {2, NODE_SORTFAR | NODE_SORTNEAR}, {2, NODE_SORTFAR}, {9, 0}};
    // Created at full size up front, because node addresses are handed to the queue and growing
    // the vector would move them.
    std::vector<V3DNODE> nodes(std::size(placed), node_);
    std::vector<V3DMESHPART*> parts;
    for (size_t i = 0; i < nodes.size(); ++i) {
        nodes[i].worldMatrix.m[3] = placed[i].x;
        nodes[i].flags = placed[i].flags;
        parts.push_back(Part(1));
        parts.back()->material = m_;
        V3D_QueueAlphablend(&nodes[i], parts.back(), world_);
    }
    std::vector<V3DMESHPART*> order;
    for (V3DRENDERITEM* i = g_shaderAlphablend->queueHead; i; i = i->next)
        order.push_back(i->part);
    // The three layered nodes lead although their distance is only 2, so the flags outrank the
    // distance. The rest go by falling key, 81, 81, 16, 1, and between the two equal keys the
    // later part 6 precedes part 1.
    const std::vector<V3DMESHPART*> expected = {parts[5], parts[4], parts[3], parts[6], parts[1], parts[0], parts[2]};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(g_shaderAlphablend->queueTail->part, parts[2]);
}

TEST_F(ItemsTest, AlphaRenderFunctionsQueueOrDefer) {
    struct Case {
        const char* name;
        V3DRENDERFUNC fn;
        uint32_t nodeFlags;
        int shaders;
        int queued;
        int list;  // deferred list the part lands on, -1 none
    };
    const Case cases[] = {
        {"blend", V3D_RenderAlphablend, 0, 1, 1, -1},
        {"blend changed node", V3D_RenderAlphablend, NODE_VERTSCHANGED, 1, 1, -1},
        {"sorted changed node", V3D_RenderAlphablendSorted, NODE_VERTSCHANGED, 1, 0, V3D_DEFER_B},
        {"blend without shaders", V3D_RenderAlphablend, 0, 0, 0, V3D_DEFER_A},
        {"sorted without shaders", V3D_RenderAlphablendSorted, 0, 0, 0, V3D_DEFER_B},
        {"alphalight without shaders", V3D_RenderAlphalight, 0, 0, 0, -1},
    };
    for (const Case& c : cases) {
        // Every deferred list is checked in each case, so they have to start empty: the part that
        // the third case leaves on V3D_DEFER_B must be gone when the fourth looks for one on
        // V3D_DEFER_A.
        V3D_BeginModelDraw();
        node_.flags = c.nodeFlags;
        V3D_EnableShaders(c.shaders);
        c.fn(&node_, part_, world_, kIdentityRows);
        EXPECT_EQ(Length(g_shaderAlphablend), c.queued) << c.name;
        // Exactly the named list may be filled. No list has index -1, so that value requires all
        // of them to be empty.
        for (int list = 0; list < V3D_DEFER_LISTS; ++list)
            EXPECT_EQ(g_deferredLists[list] != nullptr, list == c.list) << c.name << " list " << list;
        V3D_RenderQueueReset();
    }
}

TEST_F(ItemsTest, SortedDeferralKeepsFarthestFirstAndNewestAmongEquals) {
    // With shaders off the sorted function defers instead of queueing, which is the path under
    // test.
    V3D_EnableShaders(0);
    std::vector<V3DNODE> nodes(3, node_);
    const float xs[] = {1, 3, 3};
    for (size_t i = 0; i < nodes.size(); ++i) {
        nodes[i].worldMatrix.m[3] = xs[i];
        V3D_RenderAlphablendSorted(&nodes[i], part_, world_, kIdentityRows);
    }
    std::vector<V3DNODE*> order;
    for (V3DDEFERREDITEM* i = g_deferredLists[V3D_DEFER_B]; i; i = i->next)
        order.push_back(i->node);
    // All three entries share one part, so they are told apart by node. Nodes 1 and 2 are equally
    // far at 3, and the later one goes first; node 0 at 1 comes last.
    EXPECT_EQ(order, (std::vector<V3DNODE*>{&nodes[2], &nodes[1], &nodes[0]}));
}

TEST_F(ItemsTest, AlphaLightCarriesTheClampedColour) {
    V3D_SetAlphaLightColor(10, 20, 300);
    V3D_QueueAlphalight(&node_, part_, world_);
    V3DRENDERITEM* item = Only(g_shaderAlphalight);
    ASSERT_NE(item, nullptr);
    // Components are limited to 255, so 300 becomes 255, and the fourth is 255 although the setter
    // takes only three values.
    EXPECT_EQ(std::vector<int>(item->texFactor, item->texFactor + 4), (std::vector<int>{10, 20, 255, 255}));
    // The colour is global and TearDown does not reset it, so the test restores white itself.
    V3D_SetAlphaLightColor(255, 255, 255);
}

// ---- Lights -------------------------------------------------------------------------------------------------------

class LightItemsTest : public ItemsTest {
protected:
    // A white light on the x axis pointing down -z. The cone cosines are filled in for all kinds,
    // so a test can see which kinds actually use them.
    V3DLIGHT Light(int kind, double x, float range = 10) {
        V3DLIGHT l{};
        l.kind = kind;
        l.position[0] = x;
        l.range = range;
        l.color[0] = l.color[1] = l.color[2] = 1;
        l.direction[2] = -1;
        l.cosInner = 0.9f;
        l.cosOuter = 0.8f;
        return l;
    }
};

TEST_F(LightItemsTest, PerLightConstantsByKind) {
    // Light positions are stored relative to the camera: a light at 10 seen from 4 gives the 6
    // expected in c9.
    camera_.posD[0] = 4;
    struct Case {
        const char* name;
        int kind;
        float range;
        // Expected c2: 1/range² first, 1/10² = 0.01, then the cone cosines for a spot, or -4 and
        // -5 for global and point lights. An unknown kind is still queued, with zeros. Cases that
        // queue nothing leave it empty, since it is not read.
        Reg c2;
        int queued;
    };
    const Case cases[] = {
        {"spot", 1, 10, {0.01f, 0.9f, 0.8f, 0}, 1},
        {"global", 0, 10, {0.01f, -4, -5, 0}, 1},
        {"point", 2, 10, {0.01f, -4, -5, 0}, 1},
        {"other kind", 3, 10, {0, 0, 0, 0}, 1},
        {"no range", 2, 0, {}, 0},
        {"infinite range", 1, INFINITY, {}, 0},
    };
    for (const Case& c : cases) {
        V3DLIGHT light = Light(c.kind, 10, c.range);
        V3D_RenderLightPass(&node_, part_, world_, kIdentityRows, &light);
        ASSERT_EQ(Length(g_shaderLight), c.queued) << c.name;
        if (c.queued) {
            V3DRENDERITEM* item = g_shaderLight->queueHead;
            EXPECT_EQ(item->psConstCount, 3) << c.name;
            EXPECT_THAT(Ps(item, 2), Near4(c.c2)) << c.name;
            EXPECT_EQ(Vs(item, 9), (Reg{6, 0, 0, 0})) << c.name;
            EXPECT_EQ(Ps(item, 0), (Reg{0, 0, -1, 0})) << c.name;
        }
        V3D_RenderQueueReset();
    }
}

TEST_F(LightItemsTest, CustomLightItemsKeepTheirSpotValues) {
    V3DLIGHT light = Light(1, 10);
    V3D_RenderLightcustomPass(&node_, part_, world_, kIdentityRows, &light);
    V3DRENDERITEM* item = Only(g_shaderLightcustom);
    ASSERT_NE(item, nullptr);
    // Three constants more than the plain light item, but c2 keeps the same layout.
    EXPECT_EQ(item->psConstCount, 6);
    EXPECT_THAT(Ps(item, 2), Near4(Reg{0.01f, 0.9f, 0.8f, 0}));
}

TEST_F(LightItemsTest, FourLightItemsFillTheirSlots) {
    std::vector<V3DLIGHT> lights;
    for (int i = 0; i < 5; ++i)
        lights.push_back(Light(2, 10 + i));
    lights[4].range = 0;  // takes an empty slot
    // The list starts with the number of lights stored in a pointer-sized entry, followed by that
    // many light pointers.
    std::vector<void*> list = {reinterpret_cast<void*>(intptr_t(5))};
    // Addresses are taken only after the vector is complete, because a push_back could move the
    // lights.
    for (V3DLIGHT& l : lights)
        list.push_back(&l);
    V3D_SetNodeLights(nullptr, list.data());
    // This flag leads the passes to the type checked below, g_shaderLightnormalspecsel.
    m_->flags = V3D_MAT_CUSTOMCOLOR;
    V3D_NodeLightPasses(&node_, world_, kIdentityRows, false);
    // The list is a local, so the global setting is cleared as soon as the passes have run.
    V3D_SetNodeLights(nullptr, nullptr);
    V3DSHADERTYPE* type = g_shaderLightnormalspecsel;
    // Four lights fit in an item, so five lights need two items, and the second carries only the
    // fifth.
    ASSERT_EQ(Length(type), 2);
    V3DRENDERITEM* second = type->queueHead;  // pushed last
    EXPECT_EQ(second->psConstCount, 19);
    EXPECT_EQ(Ps(second, 4), (Reg{0, 0, 0, 1}));  // the zero-range light: an empty slot
    EXPECT_EQ(Ps(second, 5), (Reg{1, 0, 0, -4}));
    EXPECT_EQ(Ps(second, 6), (Reg{0, 0, 0, -5}));
    V3DRENDERITEM* first = second->next;
    // Slots take three registers from c4 on, so the fourth starts at 4 + 3 x 3 = 13, and four
    // slots end at c18, which makes 19 constants. It holds the light at x = 13 with 1/10² = 0.01
    // in w.
    EXPECT_THAT(Ps(first, 13), Near4(Reg{13, 0, 0, 0.01f}));
}

}  // namespace
