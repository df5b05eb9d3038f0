// Effect drawing on the recording device: the ribbon's polygons and jitter against hand values, the draw list's
// states (blending, culling, depth writes, margins), trails, shockwave rings, muzzle flashes and swarms.
#include <array>
#include <cmath>
#include <string>

#include "platform/gfx/gfx_types.h"
#include "platform/gfx/record/record_backend.h"
#include "render/v3d_device.h"
#include "scene/effects/tests/effect_test_support.h"

namespace {

using fxtest::EffectTest;
using fxtest::Generator;

class DrawTest : public EffectTest {
protected:
    // The vertices of every indexed draw in the log since it was last cleared, in drawing order (three a triangle).
    static std::vector<V3DPRIMVERTEX> Drawn() {
        std::vector<V3DPRIMVERTEX> out;
        for (const auto& call : gfx::record::GetLog())
            if (call.text.rfind("DrawIndexedPrimitive", 0) == 0) {
                const size_t n = call.data.size() / sizeof(V3DPRIMVERTEX);
                const auto* v = reinterpret_cast<const V3DPRIMVERTEX*>(call.data.data());
                out.insert(out.end(), v, v + n);
            }
        return out;
    }
    static int Draws() {
        int n = 0;
        for (const auto& call : gfx::record::GetLog())
            n += call.text.rfind("DrawIndexedPrimitive", 0) == 0;
        return n;
    }
    // The value a render state had at the first draw of the log.
    static std::string StateAtFirstDraw(int state) {
        std::string value;
        const std::string prefix = "SetRenderState " + std::to_string(state) + " ";
        for (const auto& call : gfx::record::GetLog()) {
            if (call.text.rfind("DrawIndexedPrimitive", 0) == 0)
                return value;
            if (call.text.rfind(prefix, 0) == 0)
                value = call.text.substr(prefix.size());
        }
        return value;
    }
    void Queue(V3DEFFECT* e) {
        e->drawNext = static_cast<V3DEFFECT*>(scene_->effectDrawList);
        scene_->effectDrawList = e;
    }
    static uint32_t Alpha(const V3DPRIMVERTEX& v) { return v.color >> 24; }
};

// A two-point ribbon along z, 10 units ahead of the camera: one quad whose edges lie across the view, half width 2
// either side (the edge is the band's direction crossed with the view, (0, 10, 0) / |(10, 0, 5)|).
TEST_F(DrawTest, TwoPointRibbonIsOneCameraFacingQuad) {
    const double start[3] = {110, 200, 0}, end[3] = {110, 200, 10};
    Generator g;
    V3D_DrawRibbon(start, end, &camera_, Texture("beam"), 2, 2, 5, 10, 20, 30, 40);
    const std::vector<V3DPRIMVERTEX> v = Written();
    ASSERT_EQ(v.size(), 4u);
    const float e = 2 * 10 / std::sqrt(125.0f);
    const float expected[4][5] = {{10, e, 0, 0, 0}, {10, -e, 0, 1, 0}, {10, -e, 10, 1, 1}, {10, e, 10, 0, 1}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(v[size_t(i)].x, expected[i][0], 1e-3);
        EXPECT_NEAR(v[size_t(i)].y, expected[i][1], 2e-3);
        EXPECT_NEAR(v[size_t(i)].z, expected[i][2], 1e-3);
        EXPECT_EQ(v[size_t(i)].u0, expected[i][3]);
        EXPECT_EQ(v[size_t(i)].v0, expected[i][4]);
        EXPECT_EQ(v[size_t(i)].color, 40u << 24 | 10u << 16 | 20u << 8 | 30u);
    }
    EXPECT_EQ(V3D_SceneRandom(), g.Next()) << "two points take no random numbers";
}

// The points of a jittered ribbon, read back as the middles of its edge pairs.
std::vector<std::array<float, 3>> Centres(const std::vector<V3DPRIMVERTEX>& v) {
    std::vector<std::array<float, 3>> out;
    for (size_t q = 0; q + 4 <= v.size(); q += 4) {
        out.push_back({(v[q].x + v[q + 1].x) / 2, (v[q].y + v[q + 1].y) / 2, (v[q].z + v[q + 1].z) / 2});
        if (q + 4 == v.size())
            out.push_back(
                {(v[q + 2].x + v[q + 3].x) / 2, (v[q + 2].y + v[q + 3].y) / 2, (v[q + 2].z + v[q + 3].z) / 2});
    }
    return out;
}

TEST_F(DrawTest, RibbonJitterLevelsAndPointCounts) {
    // Along z: the side axes are A = (0, 1, 0) and B = (-1, 0, 0).
    const double start[3] = {110, 200, 0}, end[3] = {110, 200, 32};
    struct Row {
        const char* name;
        int count;
        int points;  // drawn
        int steps;   // random numbers taken
    } rows[] = {
        {"one point draws two", 1, 2, 0},
        {"three points: one level", 3, 3, 2},
        {"33 points: five levels", 33, 33, 2 * (1 + 2 + 4 + 8 + 16)},
        {"more than 33 are cut to 33", 50, 33, 2 * (1 + 2 + 4 + 8 + 16)},
        // 5 intervals: the middle at 2, then 1 and 3; point 4 is not reached and 5 (the end) is never moved.
        {"six points", 6, 6, 2 * (1 + 2)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        V3D_PrimFlush(V3D_GetPrimBuilder());
        V3D_SeedSceneRandom();
        V3D_DrawRibbon(start, end, &camera_, Texture("beam"), r.count, 1, 4, 255, 255, 255, 255);
        const auto centres = Centres(Written());
        ASSERT_EQ(int(centres.size()), r.points);
        Generator g;
        for (int i = 0; i < r.steps; ++i)
            g.Next();
        EXPECT_EQ(V3D_SceneRandom(), g.Next());
        // The ends stay put, every point is finite and within the jitter of the line.
        EXPECT_NEAR(centres.front()[2], 0, 1e-3);
        EXPECT_NEAR(centres.back()[2], 32, 1e-3);
        EXPECT_NEAR(centres.back()[0], 10, 1e-3);
        for (const auto& c : centres) {
            EXPECT_TRUE(std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]));
            EXPECT_LE(std::fabs(c[0] - 10), 4.0f);
            EXPECT_LE(std::fabs(c[1]), 4.0f);
        }
    }
    // Three points: the middle moves by r2 along A and r1 along B, each up to half the jitter.
    V3D_PrimFlush(V3D_GetPrimBuilder());
    V3D_SeedSceneRandom();
    V3D_DrawRibbon(start, end, &camera_, Texture("beam"), 3, 1, 4, 255, 255, 255, 255);
    Generator g;
    const float r1 = (float(g.Next()) / 32767.0f - 0.5f) * 2 * 2, r2 = (float(g.Next()) / 32767.0f - 0.5f) * 2 * 2;
    const auto centres = Centres(Written());
    ASSERT_EQ(centres.size(), 3u);
    EXPECT_NEAR(centres[1][0], 10 - r1, 1e-3);
    EXPECT_NEAR(centres[1][1], r2, 1e-3);
    EXPECT_NEAR(centres[1][2], 16, 1e-3);
}

// ---- The draw list --------------------------------------------------------------------------------------------------

TEST_F(DrawTest, EmptyListTouchesNoState) {
    scene_->marginH = 10;
    scene_->marginV = 20;
    V3D_SetZWrite(1);
    V3D_FlushRenderStates();
    gfx::record::ClearLog();
    V3D_DrawSceneEffects(scene_, &camera_);
    V3D_FlushRenderStates();
    EXPECT_TRUE(gfx::record::LogTexts().empty());
}

TEST_F(DrawTest, MarginsDrawInTheInnerViewportAndRestoreTheScreen) {
    scene_->marginH = 10;
    scene_->marginV = 20;
    Queue(Shockwave(110, 200, 0));
    gfx::record::ClearLog();
    V3D_DrawSceneEffects(scene_, &camera_);
    const auto viewports = gfx::record::LogTexts({"SetViewport"});
    ASSERT_EQ(viewports.size(), 2u);
    EXPECT_EQ(viewports[0], "SetViewport 10 20 1260 984 0 1");
    EXPECT_EQ(viewports[1], "SetViewport 0 0 1280 1024 0 1");
    EXPECT_EQ(Draws(), 1);
    EXPECT_EQ(StateAtFirstDraw(gfx::RS_ZWRITEENABLE), "0");
    EXPECT_EQ(V3D_GetZWrite(), 1u);
}

TEST_F(DrawTest, BaseAlphaSignChoosesTheBlendAndTheEnvelopeGivesTheAlpha) {
    struct Row {
        const char* name;
        int baseAlpha;
        const char* destBlend;
    } rows[] = {{"additive", -200, "2"}, {"translucent", 200, "6"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const float offset[3] = {0, 0, 0};
        const double endPoint[3] = {110, 200, 10};
        V3DEFFECT* e = V3D_AddBeamEffect(scene_, nullptr, "beam", nullptr, nullptr, offset, offset, endPoint, 1, 2, 1,
                                         0, 1, 2, 3, r.baseAlpha, 0, 0, 2);
        const double startPoint[3] = {110, 200, 0};
        V3D_SetBeamPoints(e, startPoint, nullptr);
        Update(0.5f);  // fading: alpha = 200 x 0.5 x 1.5
        V3D_FlushRenderStates();
        gfx::record::ClearLog();
        const uint32_t cull = V3D_GetCullMode();
        V3D_DrawSceneEffects(scene_, &camera_);
        EXPECT_EQ(StateAtFirstDraw(gfx::RS_DESTBLEND), r.destBlend);
        const auto v = Drawn();
        ASSERT_EQ(v.size(), 6u);
        EXPECT_EQ(Alpha(v[0]), 150u);
        EXPECT_EQ(V3D_GetBlendMode(), 0) << "blending off afterwards";
        EXPECT_EQ(V3D_GetCullMode(), cull);
        V3D_DestroyEffect(e, scene_);
    }
}

// A trail with one live segment: one polygon from the current points (full alpha) to the segment's (its life share).
TEST_F(DrawTest, TrailDrawsFromItsHeadThroughItsSegments) {
    const float offset[3] = {0, 0, 0};
    V3DEFFECT* e =
        V3D_AddTrailEffect(scene_, nullptr, "trail", nullptr, nullptr, offset, offset, 1, 4, 1, 2, 10, 20, 30, -200);
    ASSERT_NE(e, nullptr);
    V3DTRAILFX& t = V3D_EffectRecord(e)->trail;
    Queue(e);
    gfx::record::ClearLog();
    V3D_DrawSceneEffects(scene_, &camera_);
    EXPECT_EQ(Draws(), 0) << "no live segment";

    const double head[2][3] = {{110, 200, 0}, {110, 200, 4}}, tail[2][3] = {{120, 200, 0}, {120, 200, 4}};
    for (int i = 0; i < 3; ++i) {
        t.span.start[i] = head[0][i];
        t.span.end[i] = head[1][i];
        t.ring[1].start[i] = tail[0][i];
        t.ring[1].end[i] = tail[1][i];
    }
    t.ring[1].life = 0.5f;  // a quarter of its life: alpha 50
    t.oldest = 1;
    t.live = 1;
    V3D_SetCullMode(gfx::CULL_CCW);
    V3D_FlushRenderStates();
    gfx::record::ClearLog();
    V3D_DrawSceneEffects(scene_, &camera_);
    EXPECT_EQ(StateAtFirstDraw(gfx::RS_CULLMODE), std::to_string(gfx::CULL_NONE));
    EXPECT_EQ(StateAtFirstDraw(gfx::RS_DESTBLEND), "2");
    const auto v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    // Triangles (0, 1, 2) and (0, 2, 3) of: head start, head end, segment end, segment start.
    const float corners[4][3] = {{10, 0, 0}, {10, 0, 4}, {20, 0, 4}, {20, 0, 0}};
    const uint32_t alphas[4] = {200, 200, 50, 50};
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int k = 0; k < 6; ++k) {
        const int c = order[k];
        EXPECT_EQ(v[size_t(k)].x, corners[c][0]);
        EXPECT_EQ(v[size_t(k)].z, corners[c][2]);
        EXPECT_EQ(Alpha(v[size_t(k)]), alphas[c]);
        EXPECT_EQ(v[size_t(k)].color & 0xFFFFFFu, 10u << 16 | 20u << 8 | 30u);
    }
    EXPECT_EQ(V3D_GetCullMode(), uint32_t(gfx::CULL_CCW)) << "culling restored";
}

// Life left 0.5 of 1 at base alpha 200: outer corners 100, inner 50; a ring at least as thick as its radius is a
// disc whose inner corners meet at the centre.
TEST_F(DrawTest, ShockwaveRingAlphasAndTheFullDisc) {
    for (float thickness : {2.0f, 5.0f}) {
        SCOPED_TRACE(thickness);
        V3DEFFECT* e = Shockwave(110, 200, 0, 1, 5, thickness);
        V3D_EffectRecord(e)->shockwave.lifeLeft = 0.5f;
        scene_->effectDrawList = nullptr;
        Queue(e);
        gfx::record::ClearLog();
        V3D_DrawSceneEffects(scene_, &camera_);
        const auto v = Drawn();
        ASSERT_EQ(v.size(), 36u * 6);
        const float inner = 5 - std::min(thickness, 5.0f);
        for (size_t k = 0; k < v.size(); k += 6) {
            // Polygon: inner t0, outer t0, outer t1, inner t1 drawn as (0, 1, 2), (0, 2, 3).
            const V3DPRIMVERTEX& in0 = v[k];
            const V3DPRIMVERTEX& out0 = v[k + 1];
            EXPECT_EQ(Alpha(in0), 50u);
            EXPECT_EQ(Alpha(out0), 100u);
            EXPECT_NEAR(std::hypot(in0.x - 10, in0.y), inner, 1e-4);
            EXPECT_NEAR(std::hypot(out0.x - 10, out0.y), 5, 1e-4);
            EXPECT_EQ(in0.v0, 0.95f);
            EXPECT_EQ(out0.v0, 0.0f);
        }
        EXPECT_NEAR(v[2].u0, 1.0f / 36, 1e-6) << "the texture runs once round";
        V3D_DestroyEffect(e, scene_);
    }
}

// The streak always; the sprite only when the flash's plane faces the view by more than a quarter.
TEST_F(DrawTest, MuzzleFlashSpriteQuarterAndEdgeOnView) {
    struct Row {
        const char* name;
        float normal[3];
        int quarter;
        size_t vertices;
        float u, v;  // the sprite's first corner (left, top)
    } rows[] = {
        {"facing, quarter 0", {1, 0, 0}, 0, 12, 0, 0},
        {"facing, quarter 1", {-1, 0, 0}, 1, 12, 0.5f, 0},
        {"facing, quarter 2", {1, 0, 0}, 2, 12, 0, 0.5f},
        {"facing, quarter 3", {1, 0, 0}, 3, 12, 0.5f, 0.5f},
        {"edge-on", {0, 0.2f, 1}, 0, 6, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const double at[3] = {110, 200, 0}, from[3] = {110, 200, 1}, to[3] = {110, 200, 3};
        const float a1[3] = {0, 1, 0}, a2[3] = {0, 0, 1};
        V3DEFFECT* e =
            V3D_AddMuzzleFlashEffect("streak", scene_, nullptr, "flash", at, r.normal, a1, a2, from, to, 2, 1, 2);
        V3D_EffectRecord(e)->muzzle.quarter = r.quarter;
        V3D_EffectRecord(e)->muzzle.fade = 0.5f;
        scene_->effectDrawList = nullptr;
        Queue(e);
        V3D_FlushRenderStates();
        gfx::record::ClearLog();
        V3D_DrawSceneEffects(scene_, &camera_);
        const auto v = Drawn();
        ASSERT_EQ(v.size(), r.vertices);
        EXPECT_EQ(v[0].color, 0xFF7F7F7Fu) << "the streak at the fade's grey";
        if (r.vertices == 12) {
            // (|n . view| - 0.25) x fade x 255 = 0.75 x 0.5 x 255
            EXPECT_EQ(v[6].color, 0xFF5F5F5Fu);
            EXPECT_EQ(v[6].u0, r.u);
            EXPECT_EQ(v[6].v0, r.v);
            EXPECT_EQ(v[6].y, -2.0f) << "P - A1 - A2";
            EXPECT_EQ(v[6].z, -2.0f);
        }
        EXPECT_EQ(StateAtFirstDraw(gfx::RS_DESTBLEND), "2") << "additive";
        V3D_DestroyEffect(e, scene_);
    }
}

// A swarm draws only what its first update placed; an unknown kind in the list is skipped and the rest still drawn.
TEST_F(DrawTest, SwarmBeforeItsFirstUpdateAndUnknownKindsDrawNothing) {
    const float offset[3] = {110, 200, 0};
    V3DEFFECT* swarm = V3D_AddSwarmEffect(scene_, nullptr, "bug", nullptr, offset, 4, 5, 1, 10, 0, 0, 0, 0, 0);
    ASSERT_NE(swarm, nullptr);
    V3DEFFECT* odd = Shockwave(110, 200, 0);
    odd->kind = 3;
    Queue(odd);
    Queue(swarm);
    gfx::record::ClearLog();
    V3D_DrawSceneEffects(scene_, &camera_);
    EXPECT_EQ(Draws(), 0);
    odd->kind = V3D_EFFECT_SHOCKWAVE;
    V3D_DestroyEffect(odd, scene_);
    Update(0.1f);
    ASSERT_EQ(DrawList(), std::vector<V3DEFFECT*>{swarm});
    gfx::record::ClearLog();
    V3D_DrawSceneEffects(scene_, &camera_);
    EXPECT_EQ(Draws(), 1);
    EXPECT_GT(Drawn().size(), 0u);
    EXPECT_EQ(StateAtFirstDraw(gfx::RS_DESTBLEND), "6") << "translucent";
}

}  // namespace
