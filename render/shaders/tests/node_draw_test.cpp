// The choice of render function per material, node drawing with its lighting vectors and tint, and the base
// constant block of the plain family.
#include "core/list.h"
#include "models/model_draw.h"
#include "render/material.h"
#include "render/shaders/node_passes.h"
#include "render/shaders/render_funcs.h"
#include "render/shaders/tests/shaders_test_support.h"

using namespace stest;
using gfx::PixelShaderVersion;

namespace {

// Owns the materials its cases create, so a case can make one per table row without freeing it.
// The per-pixel lighting switch is global, and a row may turn it off, so the teardown sets it back
// to 1.
class ChoiceTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (V3DMATERIAL* m : materials_)
            V3D_FreeMaterial(m);
        V3D_EnablePerPixelLighting(1);
    }
    // The fixture keeps ownership: the pointer stays good until TearDown, and a case must not free
    // it itself. Alpha lands in diffuse[3], the value that decides whether a GLOSS2 material
    // counts as translucent.
    V3DMATERIAL* Material(uint32_t flags, float alpha = 1.0f) {
        V3DMATERIAL* m = V3D_NewMaterial(nullptr);
        m->flags = flags;
        m->diffuse[3] = alpha;
        materials_.push_back(m);
        return m;
    }
    std::vector<V3DMATERIAL*> materials_;
};

// Checks the order in which flags are tested as much as the flags themselves, because many rows
// set several flags that would each match a row of their own.
TEST_F(ChoiceTest, FlagRowsPickTheRenderFunction) {
    constexpr uint32_t SPEC3 = V3D_MAT_BUMPEXTRA, SPEC4 = V3D_MAT_BUMPFOURTH;
    struct Case {
        const char* name;
        uint32_t flags;
        int perPixel;
        V3DRENDERFUNC expected;
        int lit;
    };
    // GLASS with FLARE must not stop at the plain glass row, and SPEC4 must win over SPEC3 under
    // NOGLOW. DOTBUMP with SPEC3 appears twice: with the switch at 0 it falls back to
    // V3D_RenderPlain, at 1 it gives V3D_RenderDotspec2. The custom alpha-test row runs with the
    // switch at 0 and still gets its own function, so that row does not depend on it.
    const Case cases[] = {
        {"glass flare", V3D_MAT_GLASS | V3D_MAT_FLARE, 1, V3D_RenderFlareGlass, 0},
        {"glass", V3D_MAT_GLASS, 1, V3D_RenderGlass, 0},
        {"glass envmap", V3D_MAT_GLASS | V3D_MAT_ENVMAP, 1, V3D_RenderGlassmap, 0},
        {"spec3 envmap", SPEC3 | V3D_MAT_ENVMAP | V3D_MAT_FLARE, 1, V3D_RenderDotspecrefl, 0},
        {"dotbump spec3 without per-pixel", V3D_MAT_DOTBUMP | SPEC3, 0, V3D_RenderPlain, 1},
        {"dotbump spec3", V3D_MAT_DOTBUMP | SPEC3, 1, V3D_RenderDotspec2, 1},
        {"water", V3D_MAT_ALPHABLEND | V3D_MAT_PHONG, 1, V3D_RenderWater, 0},
        {"sorted alpha", V3D_MAT_ALPHABLEND | V3D_MAT_SORT, 1, V3D_RenderAlphablendSorted, 0},
        {"noglow spec4", V3D_MAT_NOGLOW | SPEC4 | SPEC3, 1, V3D_RenderNoglowDotspec3, 1},
        {"alphatest custom", V3D_MAT_ALPHATEST | V3D_MAT_CUSTOMCOLOR, 0, V3D_RenderDotspecsel2atest, 1},
        {"alphalight spec3 alpha", V3D_MAT_ALPHALIGHT | SPEC3 | V3D_MAT_ALPHABLEND, 1, V3D_RenderDotspecglowalpha, 1},
        {"dotlight", V3D_MAT_DOTLIGHT, 1, V3D_RenderDotlight2, 1},
        {"default", 0, 1, V3D_RenderPlain, 1},
    };
    for (const Case& c : cases) {
        V3D_EnablePerPixelLighting(c.perPixel);
        // A new material per row matters because the material remembers its function in renderFn;
        // reusing one would let an earlier row's answer stand in for this one.
        V3DMATERIAL* m = Material(c.flags);
        EXPECT_EQ(V3D_ChooseRenderFunc(m), c.expected) << c.name;
        EXPECT_EQ(V3D_MaterialRenderFunc(m), c.expected) << c.name;
        // The flag is checked after both calls. It is 0 for the glass, reflection, water and
        // sorted-alpha rows and 1 for the others, V3D_RenderPlain included.
        EXPECT_EQ(m->renderFnFlag, c.lit) << c.name;
    }
    EXPECT_EQ(V3D_ChooseRenderFunc(nullptr), nullptr);
}

// Choosing a function can change the material: GLOSS2 with a diffuse alpha of 0.5 gains
// V3D_MAT_ALPHABLEND for good, while an alpha of 1.0 keeps the opaque function. Code that reads
// the flags therefore sees different values before and after the choice.
TEST_F(ChoiceTest, TranslucentGloss2BecomesAnAlphaMaterial) {
    V3DMATERIAL* m = Material(V3D_MAT_GLOSS2, 0.5f);
    EXPECT_EQ(V3D_ChooseRenderFunc(m), V3D_RenderGloss2alpha);
    EXPECT_TRUE(m->flags & V3D_MAT_ALPHABLEND);
    // Dropping the remembered function forces a second choice, this time with the ALPHABLEND flag
    // already set; both routes must end at the same function.
    m->renderFn = nullptr;
    EXPECT_EQ(V3D_ChooseRenderFunc(m), V3D_RenderGloss2alpha);  // now through the alpha row
    EXPECT_EQ(V3D_ChooseRenderFunc(Material(V3D_MAT_GLOSS2, 1.0f)), V3D_RenderGloss2);
}

// ---- Node drawing and the base block ----------------------------------------------------------------------------

class NodeDrawTest : public ShadersTest {
protected:
    // Builds a node with one part and one triangle whose inputs are easy to recognise in the
    // constants. The base class must set up first, and the counters are reset last so that each
    // case counts from zero.
    void SetUp() override {
        ShadersTest::SetUp();
        // Nodes drawn outside a model's draw: no model has set the skin palette (the last one drawn, by another
        // case, may be freed since).
        g_currentSkinMatrices = nullptr;
        g_currentSkinBoneCount = 0;
        OpenRun(PixelShaderVersion(2, 0));
        material_ = V3D_NewMaterial(nullptr);
        part_ = Part(1);
        part_->enabled = 1;
        part_->material = material_;
        node_.triangleCount = 1;
        node_.partCount = 1;
        node_.parts = part_;
        node_.worldMatrix = V3D_IdentityMatrix;
        node_.baseMatrix = V3D_IdentityMatrix;
        // Elements 3 and 7 hold the x and y translation, which puts the pivot at (3, 4, 0). From a
        // camera at the origin the squared distance is 9 + 16 = 25, the sort key the cases expect.
        node_.baseMatrix.m[3] = 3;
        node_.baseMatrix.m[7] = 4;
        // The values 1 to 16 make each matrix row identifiable: c5 must hold 1 to 4 and c8 must
        // hold 13 to 16, so a transposed or shifted upload shows at once.
        for (int i = 0; i < 16; ++i)
            world_[i] = float(i + 1);
        // Looking along +y makes the vector towards the eye (0, -1, 0), at right angles to the sun
        // on +z, so the half vector has two equal parts.
        camera_.lookDir[1] = 1;
        camera_.backUpDir[2] = 1;
        g_renderCamera = &camera_;
        // The length of 2 is deliberate input: c9 is expected to hold (0, 0, 1), which proves the
        // direction is normalised on the way.
        V3D_SetSunDirection(0, 0, 2);
        V3D_ResetNodeCounters();
    }
    // Sun colour, tint, default culling and the render camera are globals that outlive the case.
    // The camera pointer refers to a member of this fixture, so it must be cleared before the
    // fixture is destroyed.
    void TearDown() override {
        V3D_FreeMaterial(material_);
        V3D_SetSunColor(255, 255, 255);
        V3D_SetTintColor(0, 0, 0);
        V3D_SetDefaultCullMode(2);
        g_renderCamera = nullptr;
        ShadersTest::TearDown();
    }
    // The identity rows stand for the transform into model space, so sun and eye vectors in the
    // constants can be compared directly with their world-space values.
    void Draw() { V3D_DrawNodeParts(&node_, world_, kIdentityRows, &camera_, nullptr); }
    static constexpr float kIdentityRows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    V3DMATERIAL* material_ = nullptr;
    V3DMESHPART* part_ = nullptr;
    V3DNODE node_{};
    float world_[16];
};

// Draws the same part twice with different material values, so that both sides of the choices in
// the base block are seen: self-illumination below and above the floor's limit, shine without and
// with strength, two-sided and default culling.
TEST_F(NodeDrawTest, PlainCarriesTheBaseBlock) {
    material_->diffuse[0] = 0.5f;
    material_->diffuse[3] = 0.7f;
    material_->specular[0] = 1.0f;
    material_->selfIllum[0] = 0.5f;
    material_->shine = 8;
    material_->shineScale = 0;
    material_->scrollU = 0.25f;
    material_->flags = V3D_MAT_TWOSIDED;
    // Green at 51 is 51 / 255 = 0.2 while red stays at 1, so a constant that takes the sun's
    // colour shows 0.2 in its second component.
    V3D_SetSunColor(255, 51, 255);
    Draw();
    EXPECT_EQ(V3D_GetNodesConsidered(), 1);
    EXPECT_EQ(V3D_GetNodesDrawn(), 1);
    V3DRENDERITEM* item = g_shaderPlain->queueHead;
    ASSERT_NE(item, nullptr);
    // Row 0 of vsConst is register c5, hence the r - 5. The lambda captures item by reference, so
    // after item is reassigned below it reads the newer item.
    auto reg = [&](int r) { return std::vector<float>(item->vsConst[r - 5], item->vsConst[r - 5] + 4); };
    EXPECT_EQ(reg(5), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(reg(8), (std::vector<float>{13, 14, 15, 16}));
    EXPECT_EQ(reg(9), (std::vector<float>{0, 0, 1, 0}));      // sun in model space
    EXPECT_EQ(reg(10), (std::vector<float>{0, 0, 0.2f, 0}));  // fill, scaled by 0.2
    const float h = 0.70710678f;                              // normalise(light (0, 0, 1) + eye (0, -1, 0))
    EXPECT_NEAR(reg(11)[1], -h, 1e-6);
    EXPECT_NEAR(reg(11)[2], h, 1e-6);
    const float floor = 50.0f / 255.0f;  // self-illumination 0.5 is below 0.8: the ambient floor
    EXPECT_NEAR(reg(12)[0], floor, 1e-6);
    // c13 is the diffuse times the sun's colour: red 0.5 * 1 = 0.5 and green 1 * 0.2 = 0.2. Alpha
    // is taken from the material unscaled.
    EXPECT_NEAR(reg(13)[0], 0.5f, 1e-6);
    EXPECT_NEAR(reg(13)[1], 0.2f, 1e-6);
    EXPECT_EQ(reg(13)[3], 0.7f);
    EXPECT_NEAR(reg(14)[1], 0.0f, 1e-6);
    EXPECT_EQ(reg(14)[3], 1.0f);
    EXPECT_EQ(reg(15), (std::vector<float>{0, 0, 0, 0}));  // no strength: no exponent
    EXPECT_EQ(reg(16), (std::vector<float>{0.25f, 0, 0, 0}));
    EXPECT_NEAR(reg(18)[1], 0.2f, 1e-6);
    EXPECT_EQ(reg(19), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(item->cullMode, 1);
    EXPECT_EQ(item->texFactor[0], -1);
    EXPECT_EQ(item->sortKey, 25.0f);  // pivot (3, 4, 0), camera at the origin

    material_->selfIllum[0] = 0.9f;
    material_->shineScale = 2;
    material_->flags = 0;
    V3D_SetDefaultCullMode(3);
    Draw();
    // The queue was not reset, so two items are now waiting; the one just drawn is expected at the
    // head. Self-illumination of 0.9 is above the 0.8 limit and passes through unchanged, and a
    // strength of 2 brings the exponent 8 back into c15.
    item = g_shaderPlain->queueHead;
    EXPECT_EQ(reg(12)[0], 0.9f);
    EXPECT_EQ(reg(15), (std::vector<float>{0, 0, 2, 8}));
    EXPECT_EQ(item->cullMode, 3);
}

// Runs one material through five flag sets and checks where the resulting items depart from the
// plain block: unlit ignores the diffuse red of 0.5 and carries 1 in c13, gloss2 adds a pixel
// shader constant, and noglow alone of the five sorts by distance.
TEST_F(NodeDrawTest, TheMembersDifferAsTheirTypesNeed) {
    struct Case {
        const char* name;
        uint32_t flags;
        V3DSHADERTYPE** type;
        float sortKey;
        int psConstCount;
        float c13x;
    };
    material_->diffuse[0] = 0.5f;
    const Case cases[] = {
        {"unlit", V3D_MAT_UNLIT, &g_shaderUnlit, 0, 0, 1.0f},
        {"gloss", V3D_MAT_GLOSS, &g_shaderGloss, 0, 0, 0.5f},
        {"gloss2", V3D_MAT_GLOSS2, &g_shaderGloss2, 0, 1, 0.5f},
        {"glass", V3D_MAT_GLASS, &g_shaderGlass, 0, 0, 0.5f},
        {"noglow", V3D_MAT_NOGLOW, &g_shaderNoglowPlain, 25, 0, 0.5f},
    };
    for (const Case& c : cases) {
        material_->flags = c.flags;
        // Without this the function remembered from the previous row would be used and the new
        // flags would have no effect.
        material_->renderFn = nullptr;
        Draw();
        V3DRENDERITEM* item = (*c.type)->queueHead;
        ASSERT_NE(item, nullptr) << c.name;
        EXPECT_EQ(item->sortKey, c.sortKey) << c.name;
        EXPECT_EQ(item->psConstCount, c.psConstCount) << c.name;
        EXPECT_EQ(item->vsConst[8][0], c.c13x) << c.name;
    }
    EXPECT_EQ(g_shaderGloss2->queueHead->psConst[0][0], 0.5f);
    // An empty plain queue shows that none of the five flag sets was also drawn by, or fell back
    // to, the plain type.
    EXPECT_EQ(g_shaderPlain->queueHead, nullptr);
}

// Row 6 of the constants is c11, and its meaning depends on the type: toon puts the eye position
// there, phong the sun direction. The toon sort key is the squared distance 2 * 2 + 2 * 2 + 3 * 3
// = 17.
TEST_F(NodeDrawTest, ToonAndPhongCarryTheirOwnVectors) {
    camera_.pos[0] = 1, camera_.pos[1] = 2, camera_.pos[2] = 3;
    material_->flags = V3D_MAT_TOON;
    material_->clampBits = 0x1;
    Draw();
    V3DRENDERITEM* toon = g_shaderToon->queueHead;
    ASSERT_NE(toon, nullptr);
    EXPECT_EQ(std::vector<float>(toon->vsConst[6], toon->vsConst[6] + 4), (std::vector<float>{1, 2, 3, 0}));
    EXPECT_EQ(toon->vsConst[13][0], 0.0f);  // c18 cleared
    EXPECT_EQ(toon->addressModes, 0xDu);    // its own modes plus stage 1 clamped
    EXPECT_EQ(toon->sortKey, 17.0f);        // (3, 4, 0) from (1, 2, 3)

    material_->flags = V3D_MAT_PHONG;
    material_->renderFn = nullptr;
    Draw();
    V3DRENDERITEM* phong = g_shaderPhong->queueHead;
    ASSERT_NE(phong, nullptr);
    EXPECT_EQ(std::vector<float>(phong->vsConst[6], phong->vsConst[6] + 3), (std::vector<float>{0, 0, 1}));
    // c14 and c15 are the first two rows of a rotation taking +z onto minus the eye direction, (0, 1, 0).
    EXPECT_NEAR(phong->vsConst[9][2], 0.0f, 1e-6);
    // The third column of the rotation is the image of +z. Its first two parts, read from c14 and
    // c15, must be 0 and 1 to match (0, 1, 0). As c14 has 0 in that column, its other two
    // components must have unit length together.
    EXPECT_NEAR(phong->vsConst[10][2], 1.0f, 1e-6);
    EXPECT_NEAR(phong->vsConst[9][0] * phong->vsConst[9][0] + phong->vsConst[9][1] * phong->vsConst[9][1], 1.0f, 1e-6);
}

// Hidden nodes and nodes without triangles are turned away before the considered counter moves, so
// it is still 0 after two draws. A skinned node is left out later, by the plain function itself.
TEST_F(NodeDrawTest, HiddenEmptySkinnedAndTintedNodes) {
    node_.flags = NODE_HIDDEN;
    Draw();
    node_.flags = 0;
    node_.triangleCount = 0;
    Draw();
    EXPECT_EQ(V3D_GetNodesConsidered(), 0);
    node_.triangleCount = 1;
    node_.flags = NODE_SKINNED;  // the plain function leaves skinned nodes to the skinned family
    Draw();
    EXPECT_EQ(g_shaderPlain->queueHead, nullptr);
    node_.flags = 0;

    // Tint multiplies the diffuse and adds its half to the additive colour during the call only.
    V3D_SetTintColor(255, 0, 0);
    Draw();
    V3DRENDERITEM* item = g_shaderPlain->queueHead;
    ASSERT_NE(item, nullptr);
    // Row 8 is c13, where green becomes 1 * 0 = 0 under a pure red tint. Row 12 is c17, where red
    // receives half of 255 / 255, that is 0.5.
    EXPECT_EQ(item->vsConst[8][1], 0.0f);
    EXPECT_EQ(item->vsConst[12][0], 0.5f);
    // The material must come back as it was, since a tint left in its diffuse would be multiplied
    // in again by the next draw.
    EXPECT_EQ(material_->diffuse[1], 1.0f);
    EXPECT_EQ(g_addColorOn, 0);
}

// Follows one item from the node through the queue to the recorded device call: primitive type 4
// is a triangle list, here with 3 vertices and 1 triangle. Register c5 arriving as 1 to 4 shows
// that the item's row 0 is uploaded from c5 on.
TEST_F(NodeDrawTest, ADrawnNodeReachesTheDeviceThroughTheFlush) {
    Draw();
    V3D_SetRenderPassMask(1);
    EXPECT_EQ(V3D_RenderQueueFlush(&camera_), 1);
    EXPECT_EQ(rtest::Log({"DrawIndexedPrimitive"}), (std::vector<std::string>{"DrawIndexedPrimitive 4 0 0 3 0 1"}));
    EXPECT_EQ(Register("SetVertexShaderConstantF", 5), (std::vector<float>{1, 2, 3, 4}));
}

// ---- Skinned entries, light passes, puddles, deformers ------------------------------------------------------------

TEST_F(ChoiceTest, SkinnedEntriesFollowTheFlagRows) {
    constexpr uint32_t SPEC3 = V3D_MAT_BUMPEXTRA, SPEC4 = V3D_MAT_BUMPFOURTH, A = V3D_MAT_ALPHABLEND,
                       AT = V3D_MAT_ALPHATEST, AL = V3D_MAT_ALPHALIGHT;
    struct Case {
        const char* name;
        uint32_t flags;
        V3DRENDERFUNC expected;
    };
    // Overlapping flags again fix the order: a reflection comes before alpha, GLOSS2 before PHONG,
    // PHONG before SPEC3, and DOTBUMP before TOON. Some flags lose their effect in a group: TOON
    // gives the general blend entry under alpha and the plain entry under ALPHALIGHT.
    const Case cases[] = {
        {"spec3 envmap before alpha", SPEC3 | V3D_MAT_ENVMAP | A, V3D_RenderDotspecreflbone},
        {"alpha gloss2", A | V3D_MAT_GLOSS2, V3D_RenderGloss2alphabone},
        {"alpha spec3 alphalight", A | SPEC3 | AL, V3D_RenderDotspecglowalphabone},
        {"alpha spec3", A | SPEC3, V3D_RenderDotspec2atestbone},
        {"alpha dotbump", A | V3D_MAT_DOTBUMP, V3D_RenderDotbumpatestbone},
        {"alpha toon", A | V3D_MAT_TOON, V3D_RenderAlphablendbone},
        {"alphatest custom", AT | V3D_MAT_CUSTOMCOLOR | SPEC3, V3D_RenderDotspecsel2atestbone},
        {"alphatest spec3 alphalight", AT | SPEC3 | AL, V3D_RenderDotspecglowatestbone},
        {"alphatest", AT | V3D_MAT_PHONG, V3D_RenderAlphatestbone},
        {"alphalight spec3", AL | SPEC3, V3D_RenderDotspecglowbone},
        {"alphalight dotbump", AL | V3D_MAT_DOTBUMP, V3D_RenderDotbumpglowbone},
        {"alphalight", AL | V3D_MAT_TOON, V3D_RenderPlainbone},
        {"gloss2", V3D_MAT_GLOSS2 | V3D_MAT_PHONG, V3D_RenderGloss2bone},
        {"phong", V3D_MAT_PHONG | SPEC3, V3D_RenderPhongbone},
        {"dotlight", V3D_MAT_DOTLIGHT, V3D_RenderDotlight2bone},
        {"custom spec4", V3D_MAT_CUSTOMCOLOR | SPEC4, V3D_RenderDotspecsel2bone},
        {"custom", V3D_MAT_CUSTOMCOLOR | SPEC3, V3D_RenderDotspecselbone},
        {"spec3", SPEC3 | V3D_MAT_DOTBUMP, V3D_RenderDotspec2bone},
        {"dotbump", V3D_MAT_DOTBUMP | V3D_MAT_TOON, V3D_RenderDotbumpbone},
        {"toon", V3D_MAT_TOON, V3D_RenderToonbone},
        {"default", 0, V3D_RenderPlainbone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(V3D_ChooseSkinnedRenderFunc(Material(c.flags)), c.expected) << c.name;
    // The skinned choice makes the same lasting change as the unskinned one: translucent GLOSS2
    // gets the ALPHABLEND flag and the alpha entry.
    V3DMATERIAL* translucent = Material(V3D_MAT_GLOSS2, 0.5f);
    EXPECT_EQ(V3D_ChooseSkinnedRenderFunc(translucent), V3D_RenderGloss2alphabone);
    EXPECT_TRUE(translucent->flags & V3D_MAT_ALPHABLEND);
    EXPECT_EQ(V3D_ChooseSkinnedRenderFunc(nullptr), nullptr);
}

// Works on bare flags and compares function addresses, so it needs neither a device nor a
// material. Alpha with ALPHALIGHT yields null for both variants, so a caller has to be ready for
// no pass at all. DOTBUMP gets the default pass here, unlike in the four-light choice.
TEST(LightPassChoice, FlagRowsPickThePass) {
    constexpr uint32_t SPEC4 = V3D_MAT_BUMPFOURTH, A = V3D_MAT_ALPHABLEND, AT = V3D_MAT_ALPHATEST;
    struct Case {
        const char* name;
        uint32_t flags;
        V3DLIGHTPASSFUNC plain, skinned;
    };
    const Case cases[] = {
        {"alpha alphalight: none", A | V3D_MAT_ALPHALIGHT, nullptr, nullptr},
        {"alpha", A | AT, V3D_RenderLightablendPass, V3D_RenderLightablendbonePass},
        {"alphatest custom", AT | V3D_MAT_CUSTOMCOLOR, V3D_RenderLightcustom2alphaPass,
         V3D_RenderLightcustom2alphabonePass},
        {"alphatest", AT | SPEC4, V3D_RenderLightalphaPass, V3D_RenderLightalphabonePass},
        {"custom spec4", V3D_MAT_CUSTOMCOLOR | SPEC4, V3D_RenderLightcustom2Pass, V3D_RenderLightcustom2bonePass},
        {"custom", V3D_MAT_CUSTOMCOLOR, V3D_RenderLightcustomPass, V3D_RenderLightcustombonePass},
        {"default", V3D_MAT_DOTBUMP, V3D_RenderLightPass, V3D_RenderLightbonePass},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(V3D_ChooseLightPass(c.flags, false), c.plain) << c.name;
        EXPECT_EQ(V3D_ChooseLightPass(c.flags, true), c.skinned) << c.name;
    }
}

// Adds nothing to the shared fixture; it exists to give the four-light cases their own suite, each
// opening the run with the pixel shader version it needs.
class FourLightTest : public ShadersTest {};

TEST_F(FourLightTest, FlagRowsPickTheTypeOnlyWherePixelShaderThreeRegisteredIt) {
    constexpr uint32_t SPEC3 = V3D_MAT_BUMPEXTRA, SPEC4 = V3D_MAT_BUMPFOURTH, A = V3D_MAT_ALPHABLEND,
                       AT = V3D_MAT_ALPHATEST, C = V3D_MAT_CUSTOMCOLOR;
    // Must come before the table, which copies the type pointers by value: they are read when the
    // rows are built, and the types are registered for version 3.0 by this call.
    OpenRun(PixelShaderVersion(3, 0));
    struct Case {
        const char* name;
        uint32_t flags;
        V3DSHADERTYPE* plain;
        V3DSHADERTYPE* skinned;
    };
    // Custom colour has no effect under alpha, which gives the plain blended type, but under alpha
    // test it wins over SPEC4. SPEC4 in turn wins over SPEC3 in the alpha group.
    const Case cases[] = {
        {"alpha alphalight: none", A | V3D_MAT_ALPHALIGHT, nullptr, nullptr},
        {"alpha spec4", A | SPEC4 | SPEC3, g_shaderLightparallaxablend, g_shaderLightparallaxablendbone},
        {"alpha spec3", A | SPEC3, g_shaderLightnormalspecablend, g_shaderLightnormalspecablendbone},
        {"alpha dotbump", A | V3D_MAT_DOTBUMP, g_shaderLightnormalablend, g_shaderLightnormalablendbone},
        {"alpha", A | C, g_shaderLight4ablend, g_shaderLight4ablendbone},
        {"alphatest custom", AT | C | SPEC4, g_shaderLightnormalspecsel2alpha, g_shaderLightnormalspecsel2alphabone},
        {"alphatest spec4", AT | SPEC4, g_shaderLightparallaxalpha, g_shaderLightparallaxalphabone},
        {"alphatest", AT, g_shaderLight4alpha, g_shaderLight4alphabone},
        {"custom spec4", C | SPEC4, g_shaderLightnormalspecsel2, g_shaderLightnormalspecsel2bone},
        {"custom", C | SPEC3, g_shaderLightnormalspecsel, g_shaderLightnormalspecselbone},
        {"spec3", SPEC3, g_shaderLightnormalspec, g_shaderLightnormalspecbone},
        {"dotbump", V3D_MAT_DOTBUMP, g_shaderLightnormal, g_shaderLightnormalbone},
        {"default", 0, g_shaderLight4, g_shaderLight4bone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(V3D_ChooseFourLightType(c.flags, false), c.plain) << c.name;
        EXPECT_EQ(V3D_ChooseFourLightType(c.flags, true), c.skinned) << c.name;
    }
    // Guards the table above: had nothing been registered, the expected pointers would be null too
    // and the rows would pass by comparing null with null.
    EXPECT_NE(g_shaderLight4, nullptr);
}

// Below version 3.0 the answer is null whatever the flags, so callers must treat null as having no
// four-light path.
TEST_F(FourLightTest, NoTypeBelowPixelShaderThree) {
    OpenRun(PixelShaderVersion(2, 0));
    EXPECT_EQ(V3D_ChooseFourLightType(0, false), nullptr);
    EXPECT_EQ(V3D_ChooseFourLightType(V3D_MAT_DOTBUMP, true), nullptr);
}

// The overlay needs three things together: a surface named asphalt, a selected wet shader, and a
// node whose vertices were not changed on the processor. The case takes them away one at a time.
TEST_F(NodeDrawTest, AsphaltPartsGetThePuddleOverlayBeforeTheirOwnItem) {
    V3DTEXTURE* mask = Texture(1, 1);
    V3DTEXTURE* puddle = Texture(1, 1);
    material_->texture2 = mask;
    material_->surfaceName = "asphalt";
    camera_.pos[0] = 6;
    V3D_SetPuddle(puddle, 4.0f);
    // With no wet-surface shader selected (nothing is wet) no overlay is drawn.
    V3D_SetWetShaderSelection(V3D_WET_SHADER_NONE);
    Draw();
    EXPECT_EQ(g_shaderPuddle->queueHead, nullptr);
    EXPECT_NE(g_shaderPlain->queueHead, nullptr);
    // Empties the queues so that the plain item checked below must come from the second draw and
    // not from the first.
    V3D_RenderQueueReset();
    V3D_SelectWetShader();
    EXPECT_EQ(V3D_WetShaderSelection(), V3D_WET_SHADER_PUDDLE);
    Draw();
    V3DRENDERITEM* item = g_shaderPuddle->queueHead;
    ASSERT_NE(item, nullptr);
    EXPECT_NE(g_shaderPlain->queueHead, nullptr);  // drawn in addition to the part
    EXPECT_EQ(item->textures[0], mask);
    EXPECT_EQ(item->textures[1], puddle);
    // The eye at (6, 0, 0) is 25 away from the pivot in squared distance, so a key of 0 shows that
    // the overlay is not sorted by distance.
    EXPECT_EQ(item->sortKey, 0.0f);
    auto reg = [&](int r) { return std::vector<float>(item->vsConst[r - 5], item->vsConst[r - 5] + 4); };
    EXPECT_EQ(reg(9)[3], 1.0f);
    EXPECT_EQ(reg(10)[3], 0.2f);
    EXPECT_EQ(reg(11)[0], 6.0f);  // the eye position in model space (identity rows)
    EXPECT_EQ(reg(13), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(reg(14), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(reg(15), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(reg(18), (std::vector<float>{0, 0, 0, 0}));
    ASSERT_EQ(item->psConstCount, 1);
    EXPECT_EQ(std::vector<float>(item->psConst[0], item->psConst[0] + 4), (std::vector<float>{2.0f, 0.5f, 2.0f, 0.5f}));

    // Parts changed on the processor take no puddle item; other surfaces never do.
    V3D_RenderQueueReset();
    node_.flags = NODE_VERTSCHANGED;
    Draw();
    EXPECT_EQ(g_shaderPuddle->queueHead, nullptr);
    // Cleared before the surface name changes, so that the missing overlay in the next draw can
    // have no other cause than the name.
    node_.flags = 0;
    material_->surfaceName = "grass";
    Draw();
    EXPECT_EQ(g_shaderPuddle->queueHead, nullptr);
    V3D_SetPuddle(nullptr, 0);
    // A puddle type without its programs cannot be selected.
    g_shaderPuddle->programMissing = 1;
    V3D_SelectWetShader();
    EXPECT_EQ(V3D_WetShaderSelection(), V3D_WET_SHADER_NONE);
    g_shaderPuddle->programMissing = 0;
}

// The draw looks through the deformer list, asks the hook which node each cloth belongs to, and
// stores the matching cloth in the item.
TEST_F(NodeDrawTest, TheClothOfTheDrawnNodeBecomesTheItemsDeformer) {
    // The hook is a lambda without captures, so it cannot hold the node itself; a static variable
    // carries it, and changing that variable later changes the hook's answers.
    static V3DNODE* clothNode;
    clothNode = &node_;
    V3DNODE other{};
    V3DCLOTH* const ours = reinterpret_cast<V3DCLOTH*>(&node_);  // only compared, never read
    V3DCLOTH* const theirs = reinterpret_cast<V3DCLOTH*>(&other);
    V3D_SetClothNodeHook([](const V3DCLOTH* cloth) -> const V3DNODE* {
        return cloth == reinterpret_cast<const V3DCLOTH*>(clothNode) ? clothNode : nullptr;
    });
    V3DLIST* deformers = V3D_ListCreate();
    // The cloth that does not match goes in first, so the search has to pass over an entry before
    // it finds the right one.
    V3D_ListAddTail(deformers, nullptr, 0, theirs);
    V3D_ListAddTail(deformers, nullptr, 0, ours);
    V3D_SetDeformerList(deformers);
    Draw();
    ASSERT_NE(g_shaderPlain->queueHead, nullptr);
    EXPECT_EQ(g_shaderPlain->queueHead->deformer, ours);
    // Another node has none.
    clothNode = &other;
    Draw();
    EXPECT_EQ(g_shaderPlain->queueHead->deformer, nullptr);
    // The global list pointer and the hook are cleared before the list is destroyed, so a later
    // draw cannot walk freed memory.
    V3D_SetDeformerList(nullptr);
    V3D_SetClothNodeHook(nullptr);
    V3D_ListDestroy(deformers);
}

// Compares the two ways of skinning on one vertex with the normal (0, 3, 4). Its length is 5, so
// it stays as it is under hardware skinning and becomes (0, 0.6, 0.8) when the processor does the
// work.
TEST_F(NodeDrawTest, SkinnedNodesTakeTheSkinnedEntriesOrArriveRenormalised) {
    V3DVERTEX vertices[1] = {{{0, 0, 0}, {0, 3, 4}, 0, 0}};
    node_.vertices = vertices;
    node_.vertexCount = 1;
    node_.flags = NODE_SKINNED;
    material_->flags = V3D_MAT_GLOSS2;
    material_->diffuse[3] = 0.5f;
    // Hardware skinning: the skinned entry is chosen (a translucent GLOSS2 becomes ALPHA), the normals stay.
    Draw();
    EXPECT_TRUE(material_->flags & V3D_MAT_ALPHABLEND);
    EXPECT_EQ(vertices[0].normal[2], 4.0f);
    EXPECT_EQ(g_shaderGloss2alpha->queueHead, nullptr);
    // Skinned on the processor: the normals are renormalised before the base pass.
    V3D_EnableHardwareSkinning(0);
    Draw();
    V3D_EnableHardwareSkinning(1);
    EXPECT_NEAR(vertices[0].normal[1], 0.6f, 1e-3);
    EXPECT_NEAR(vertices[0].normal[2], 0.8f, 1e-3);
    // The array lives on this function's stack while the node is a fixture member, so the pointer
    // must not outlast the case.
    node_.vertices = nullptr;
}

// The node still counts as drawn in a depth pass although no base item is queued. The second draw,
// with the pass off, shows that the pass was the reason.
TEST_F(NodeDrawTest, TheDepthPassQueuesNoBaseItem) {
    V3D_SetDepthPass(1);
    Draw();
    V3D_SetDepthPass(0);
    EXPECT_EQ(V3D_GetNodesDrawn(), 1);
    EXPECT_EQ(g_shaderPlain->queueHead, nullptr);
    Draw();
    EXPECT_NE(g_shaderPlain->queueHead, nullptr);
}

// The count of 2 for an array of 3 leaves the last vertex as a guard: its normal must keep its
// length of 9.
TEST(VertexNormals, AreRenormalisedInPlace) {
    V3DVERTEX v[3] = {{{1, 2, 3}, {0, 3, 4}, 0.5f, 0.25f}, {{0, 0, 0}, {2, 0, 0}, 0, 0}, {{0, 0, 0}, {0, 0, 9}, 0, 0}};
    V3D_NormalizeVertexNormals(v, 2);
    EXPECT_NEAR(v[0].normal[1], 0.6f, 1e-3);
    EXPECT_NEAR(v[0].normal[2], 0.8f, 1e-3);
    EXPECT_NEAR(v[1].normal[0], 1.0f, 1e-3);
    EXPECT_EQ(v[0].position[2], 3.0f);  // positions and coordinates untouched
    EXPECT_EQ(v[0].u, 0.5f);
    EXPECT_EQ(v[2].normal[2], 9.0f);  // beyond the count
}

}  // namespace
