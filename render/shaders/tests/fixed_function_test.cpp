// Fixed-function drawing on the processor: the vertex lighting, the colour encoding, the presets switched only on
// change, face groups, the members' colours and coordinates, the deferred glass and flare drawers and the lit batch.
#include <cmath>

#include "render/material.h"
#include "render/shaders/fixed_lighting.h"
#include "render/shaders/render_funcs.h"
#include "render/shaders/shaders_local.h"
#include "render/shaders/tests/shaders_test_support.h"

using namespace stest;
using gfx::PixelShaderVersion;

namespace {

struct Drawn {
    float position[3];
    uint32_t diffuse, specular;
    float u, v, u2, v2;
};

class FixedTest : public ShadersTest {
protected:
    void SetUp() override {
        ShadersTest::SetUp();
        OpenRun(PixelShaderVersion(2, 0));
        V3D_EnableShaders(0);
        m_ = V3D_NewMaterial(nullptr);
        for (int i = 0; i < 16; ++i)
            world_[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        const float light[3] = {0, 0, 1};
        SetVectors(light);
        g_renderCamera = &camera_;
    }
    void TearDown() override {
        V3D_FreeMaterial(m_);
        g_renderCamera = nullptr;
        V3D_EnableShaders(1);
        V3D_SetAddColor(0, 0, 0);
        g_stageSetup = 0;
        ShadersTest::TearDown();
    }
    static void SetVectors(const float light[3]) {
        for (int i = 0; i < 3; ++i) {
            g_lightDirModel[i] = g_lightDirModel2[i] = g_halfVecModel[i] = light[i];
            g_fillDirModel[i] = 0;
            g_eyeDirModel[i] = 0;
        }
        g_eyeDirModel[2] = 1;
    }
    // A part of n triangles whose vertices have x = index, the given normal and (u, v) = (0.25, 0.5).
    V3DMESHPART* CpuPart(int triangles, const float normal[3] = nullptr, bool buffers = true) {
        V3DMESHPART* part = buffers ? Part(triangles) : parts_.emplace_back(new V3DMESHPART{});
        if (!buffers) {
            part->vertexCount = 3 * triangles;
            part->triangleCount = triangles;
            indices_.emplace_back(size_t(3 * triangles));
            for (int i = 0; i < 3 * triangles; ++i)
                indices_.back()[size_t(i)] = uint16_t(i);
            part->indices = indices_.back().data();
        }
        vertices_.emplace_back(size_t(part->vertexCount));
        for (int i = 0; i < part->vertexCount; ++i) {
            V3DVERTEX& v = vertices_.back()[size_t(i)];
            v = V3DVERTEX{};
            v.position[0] = float(i);
            if (normal)
                memcpy(v.normal, normal, 12);
            else
                v.normal[2] = 1;
            v.u = 0.25f;
            v.v = 0.5f;
        }
        part->vertices = vertices_.back().data();
        part->material = m_;
        part->enabled = 1;
        return part;
    }
    // The vertices the last draw read, in index order (stride 28 or 36).
    static std::vector<Drawn> LastDraw(int stride, const char* call = "DrawIndexedPrimitive") {
        std::vector<Drawn> out;
        const auto& log = gfx::record::GetLog();
        for (size_t i = log.size(); i-- > 0;) {
            if (log[i].text.rfind(call, 0) != 0)
                continue;
            for (size_t at = 0; at + size_t(stride) <= log[i].data.size(); at += size_t(stride)) {
                Drawn d{};
                memcpy(&d, log[i].data.data() + at, size_t(stride));
                out.push_back(d);
            }
            break;
        }
        return out;
    }
    static int Byte(uint32_t colour, int shift) { return int(colour >> shift & 0xFF); }

    V3DMATERIAL* m_ = nullptr;
    float world_[16];
    std::vector<std::vector<V3DVERTEX>> vertices_;
};

TEST_F(FixedTest, VertexLightingWrapsTheSunTermAndShapesTheHighlight) {
    EXPECT_NEAR(V3D_WrappedSunTerm(-0.05f), 0.0333f, 1e-4f);
    EXPECT_EQ(V3D_WrappedSunTerm(-0.2f), 0.0f);
    EXPECT_EQ(V3D_WrappedSunTerm(0.5f), 0.5f);
    m_->diffuse[0] = 0.5f;
    m_->specular[0] = m_->specular[1] = 1.0f;
    m_->shine = 10;
    m_->shineScale = 1;
    V3DFixedLight light = V3D_FixedLightFor(m_, true);
    light.fill[2] = 0.1f;
    struct Case {
        const char* name;
        float n[3];
        int red, green;  // diffuse red (wrapped term x 127.5), specular green
    };
    const float a = std::sqrt(1.0f - 0.05f * 0.05f);
    const Case cases[] = {
        {"slightly away", {a, 0, -0.05f}, 4, 0},        // 0.0333 x 127.5 = 4.25; the fill is negative
        {"well away", {0.98f, 0, -0.2f}, 0, 0},         // only the fill, which is negative here too
        {"half", {std::sqrt(0.75f), 0, 0.5f}, 70, 23},  // (0.5 + 0.05) x 127.5 = 70.1; h = 0.5: t = 0.0909 x 255
    };
    for (const Case& c : cases) {
        uint32_t diffuse, specular;
        V3D_FixedLightVertex(light, c.n, 200, &diffuse, &specular);
        EXPECT_EQ(Byte(diffuse, 24), 200) << c.name;
        EXPECT_EQ(Byte(diffuse, 16), c.red) << c.name;
        EXPECT_EQ(Byte(specular, 8), c.green) << c.name;
    }
    // Facing the light: t = 1 and the highlight is the specular colour, 255 kept with the additive colour.
    m_->specular[0] = 300.0f / 255.0f;
    V3D_SetAddColor(10, 0, 0);
    light = V3D_FixedLightFor(m_, true);
    const float up[3] = {0, 0, 1};
    uint32_t diffuse, specular;
    V3D_FixedLightVertex(light, up, 255, &diffuse, &specular);
    EXPECT_EQ(Byte(specular, 16), 255);
    EXPECT_EQ(Byte(specular, 8), 255);
    // No strength: no highlight at all, only the additive colour.
    m_->shineScale = 0;
    light = V3D_FixedLightFor(m_, true);
    V3D_FixedLightVertex(light, up, 255, &diffuse, &specular);
    EXPECT_EQ(specular, 0xFF0A0000u);
}

// The colour bytes at their edges (ties, past 255, below 0, not a number, lit and unlit) against the formula worked
// with the library's rounding: nearest, ties to even, limited to 0..255, not a number as 0.
TEST_F(FixedTest, VertexColourBytesRoundTiesToEvenAndStayWithinAByte) {
    const auto reference = [](float e, float diffuse, float self) {
        float value = self;
        if (e > 0 && (value = e * diffuse + self) > 255)
            value = 255;
        if (std::isnan(value))
            return 0;
        return int(std::fmin(255.0f, std::fmax(0.0f, std::nearbyint(value))));
    };
    const float nan = std::nanf("");
    struct Case {
        float d;  // the sun term (1, 0.5, or a normal facing away: 0)
        float diffuse[3], self[3];
    };
    const Case cases[] = {
        {0.5f, {5, 7, 509}, {0, 0, 0}},          // 2.5, 3.5, 254.5
        {0.5f, {1000, -100, nan}, {0, 0, 0}},    // past 255, below 0, not a number
        {1.0f, {2, 4, 100}, {0.5f, 1.5f, 200}},  // ties with the self-illumination, 300 limited
        {0.0f, {100, 100, 100}, {300, -20, 2.5f}},
        {0.0f, {100, 100, 100}, {nan, 254.5f, 1.5f}},
    };
    for (const Case& c : cases) {
        V3DFixedLight light{};
        light.light[0] = 1;
        for (int i = 0; i < 3; ++i) {
            light.diffuse[i] = c.diffuse[i];
            light.self[i] = c.self[i];
        }
        const float n[3] = {c.d > 0 ? c.d : -1.0f, 0, 0};
        uint32_t diffuse;
        V3D_FixedLightVertex(light, n, 255, &diffuse, nullptr);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Byte(diffuse, 16 - 8 * i), reference(c.d, c.diffuse[i], c.self[i]))
                << "sun " << c.d << " channel " << i;
    }
}

TEST_F(FixedTest, UnitVectorsEncodeWithTiesToEven) {
    const float v[3] = {-1, 0, 1};
    EXPECT_EQ(V3D_EncodeUnitVector(v), 0xFF0080FFu);  // -1 x 127.5 + 128 = 0.5 rounds to 0
}

TEST_F(FixedTest, HiddenFaceGroupsZeroTheirTriangles) {
    V3DMESHPART* part = CpuPart(10);
    uint16_t runs[] = {0, 2, 3, 1, 0xFFFF};
    V3DFACEGROUP group = {1, "hidden"};
    V3DFACEGROUPBLOB blob = {10, reinterpret_cast<uint8_t*>(runs)};
    V3DFACEGROUPPART record = {1, &blob};
    V3DFACEGROUPS groups = {1, &group, 1, &record};
    V3DNODE node{};
    node.parts = part;
    node.partCount = 1;
    node.faceGroups = &groups;
    V3D_RenderPlain(&node, part, world_, nullptr);
    const std::vector<Drawn> drawn = LastDraw(28);
    ASSERT_EQ(drawn.size(), 30u);
    std::vector<int> hidden;
    for (int t = 0; t < 10; ++t)
        if (drawn[size_t(3 * t + 1)].position[0] == 0 && drawn[size_t(3 * t + 2)].position[0] == 0)
            hidden.push_back(t);
    EXPECT_EQ(hidden, (std::vector<int>{0, 1, 5}));
}

TEST_F(FixedTest, MembersWriteTheirColoursAndCoordinates) {
    // envmap: a vertex at camera depth 5 facing the camera reflects straight back.
    const float towardsCamera[3] = {0, 0, -1};
    V3DMESHPART* part = CpuPart(1, towardsCamera);
    for (V3DVERTEX& v : vertices_.back())
        v.position[0] = 0, v.position[2] = 5;
    V3D_RenderEnvmap(nullptr, part, world_, nullptr);
    std::vector<Drawn> drawn = LastDraw(28);
    ASSERT_FALSE(drawn.empty());
    EXPECT_NEAR(drawn[0].u, 0.5f, 1e-5f);
    EXPECT_NEAR(drawn[0].v, -0.5f, 1e-5f);

    // unlit: the self-illumination with ties to even.
    m_->selfIllum[0] = 1, m_->selfIllum[1] = 0.5f, m_->selfIllum[2] = 0;
    V3D_RenderUnlit(nullptr, CpuPart(1), world_, nullptr);
    drawn = LastDraw(28);
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn[0].diffuse, 0xFFFF8000u);
    EXPECT_EQ(drawn[0].u, 0.25f);

    // phong: the wrapped sun term in the diffuse alpha.
    const float half[3] = {std::sqrt(0.75f), 0, 0.5f};
    const float away[3] = {0, 0, -1};
    for (const auto& [normal, alpha] : {std::pair{half, 128}, std::pair{away, 0}}) {
        V3D_RenderPhong(nullptr, CpuPart(1, normal), world_, nullptr);
        drawn = LastDraw(36);
        ASSERT_FALSE(drawn.empty());
        EXPECT_EQ(Byte(drawn[0].diffuse, 24), alpha);
    }

    // wire: a line list over the vertices, an odd last vertex left out.
    V3DMESHPART* wire = CpuPart(3);
    wire->vertexCount = 7;
    gfx::record::ClearLog();
    V3D_RenderWire(nullptr, wire, world_, nullptr);
    EXPECT_EQ(LastDraw(28, "DrawPrimitive 2").size(), 6u);
}

TEST_F(FixedTest, PresetsSwitchOnlyWhenTheyChange) {
    struct Case {
        const char* name;
        int32_t blendMode;
        void (*draw)(const float* world, V3DMESHPART*);
    };
    const Case cases[] = {
        {"deferred alpha", 0x506,
         [](const float*, V3DMESHPART* p) {
             V3DDEFERREDITEM item{};
             item.part = p;
             V3D_DrawDeferredAlpha(&item);
         }},
        {"dot-light", 0x501, [](const float* w, V3DMESHPART* p) { V3D_RenderDotlight(nullptr, p, w, nullptr); }},
        {"glass", 0x202,
         [](const float*, V3DMESHPART* p) {
             V3DDEFERREDITEM item{};
             item.part = p;
             V3D_DrawGlassDeferred(&item);
         }},
    };
    V3DMESHPART* part = CpuPart(1);
    for (const Case& c : cases) {
        c.draw(world_, part);
        EXPECT_EQ(V3D_GetBlendMode(), c.blendMode) << c.name;
        gfx::record::ClearLog();
        c.draw(world_, part);
        EXPECT_EQ(rtest::Count("SetTextureStageState"), 0) << c.name;
        EXPECT_EQ(rtest::Count("SetRenderState 27 "), 0) << c.name;  // blending left alone
        EXPECT_EQ(rtest::Count("DrawIndexedPrimitive"), 1) << c.name;
    }
}

TEST_F(FixedTest, DeferredGlassAndFlares) {
    V3D_BeginModelDraw();
    m_->flags = V3D_MAT_GLASS | V3D_MAT_ALPHABLEND;
    m_->diffuse[3] = 0.5f;
    V3D_RenderGlass(nullptr, CpuPart(1), world_, nullptr);
    V3D_EndModelDraw();
    std::vector<Drawn> drawn = LastDraw(28);
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(Byte(drawn[0].diffuse, 24), 128);

    V3D_BeginModelDraw();
    m_->flags = V3D_MAT_FLARE;
    m_->shineScale = 1;
    V3DMESHPART* flare = CpuPart(1);
    const float depths[3] = {1, 3, 2};
    for (int i = 0; i < 3; ++i)
        vertices_.back()[size_t(i)].position[2] = depths[i];
    V3D_RenderFlare(nullptr, flare, world_, nullptr);
    gfx::record::ClearLog();
    V3D_EndModelDraw();
    const int draw = rtest::Find("DrawIndexedPrimitive 4 ");
    ASSERT_GE(draw, 0);
    EXPECT_NE(gfx::record::GetLog()[size_t(draw)].text.find(" 0 6"), std::string::npos);
    drawn = LastDraw(28);
    ASSERT_EQ(drawn.size(), 18u);
    // Deepest first: the first sprite stands on the vertex at depth 3, the last on the one at depth 1.
    EXPECT_EQ(drawn[0].position[2], 3.0f);
    EXPECT_EQ(drawn[17].position[2], 1.0f);
    // Its first corner: left and up by the sprite size.
    EXPECT_EQ(drawn[0].position[0], 1.0f - 1.0f);
    EXPECT_EQ(drawn[0].position[1], 1.0f);
    for (const V3DVERTEX& v : vertices_.back())
        EXPECT_EQ(v.u, 0.25f);  // the part's own coordinates are left alone
}

TEST_F(FixedTest, TheLitBatchFlushesBeforeItWouldOverflow) {
    V3D_BeginModelDraw();
    V3DMESHPART* first = CpuPart(10000, nullptr, false);
    V3DMESHPART* second = CpuPart(40000 / 3 + 1, nullptr, false);
    V3DMESHPART* tooLarge = CpuPart(21844, nullptr, false);  // 65532 indices
    V3D_RenderLitBatch(nullptr, first, world_, nullptr);
    EXPECT_EQ(g_deformedVertexCount, 30000);
    gfx::record::ClearLog();
    V3D_RenderLitBatch(nullptr, second, world_, nullptr);
    EXPECT_EQ(rtest::Count("DrawIndexedPrimitive"), 1);  // the first part went out
    EXPECT_EQ(g_deformedVertexCount, second->vertexCount);
    V3D_RenderLitBatch(nullptr, tooLarge, world_, nullptr);
    EXPECT_EQ(g_deformedVertexCount, second->vertexCount);
    // Without a texture the lit colour stays as it is: the texel reads white (255 / 256 of it).
    gfx::record::ClearLog();
    V3D_FlushDeformedBatch(&camera_);
    const std::vector<Drawn> drawn = LastDraw(28);
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(Byte(drawn[0].diffuse, 16), 254);  // 255 x 255 >> 8
    EXPECT_EQ(drawn[1].position[0], 1.0f);
}

}  // namespace
