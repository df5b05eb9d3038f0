// Stencil shadow volumes on the recording device: which nodes and triangles cast, the eight capped triangles of a
// caster, the chunked store, the stencil sequences of both counting methods with and without two-sided stencil, the
// darkening rectangle, freezing and the edge-based variant.
#include <array>
#include <cmath>
#include <cstring>
#include <map>

#include "core/alloc.h"
#include "core/list.h"
#include "models/model_draw.h"
#include "models/shadow_volumes.h"
#include "models/tests/model_test_support.h"
#include "platform/gfx/record/record_backend.h"
#include "render/tests/render_test_support.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"

namespace {

using mtest::ModelTest;

struct P3 {
    float x, y, z;
};

class ShadowVolumeTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        gfx::record::Reset();
        ASSERT_EQ(V3D_Init(), 0);
        ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
        V3D_FlushRenderStates();
        camera_ = V3DCAMERA{};
        camera_.view = camera_.proj = V3D_IdentityMatrix;
        V3D_SetSunDirection(0, 0, 1);
        V3D_SetShadowDistances(1, 1000, 100);
        model_ = V3D_CreateModel();
        V3D_BeginShadowVolumes();
    }
    void TearDown() override {
        V3D_ShutdownShadowVolumes();
        V3D_SetShadowDistances(0, 0, 0);
        V3D_SetSunDirection(1, 1, 1);
        V3D_Shutdown();
        ModelTest::TearDown();
    }
    // A node of one part holding the triangles (three corners each) with the material, at the world translation.
    V3DNODE* Node(const std::vector<P3>& corners, V3DMATERIAL* material, uint32_t flags = 0, float tx = 0) {
        const int n = int(corners.size() / 3);
        V3DNODE* node = V3D_CreateNode(1, "caster", int(corners.size()), n);
        V3D_SetNodeMesh(node, n, material, int(corners.size()));
        for (size_t i = 0; i < corners.size(); ++i) {
            V3DVERTEX& v = node->vertices[i];
            v = V3DVERTEX{{corners[i].x, corners[i].y, corners[i].z}, {0, 0, 1}, 0, 0};
            node->indices[i] = uint16_t(i);
        }
        node->flags = flags;
        node->worldMatrix.m[3] = tx;
        V3D_MatInverse(&node->worldMatrix, &node->inverseWorldMatrix);
        V3D_AttachNode(nullptr, node, model_);
        return node;
    }
    // One counter-clockwise triangle in the plane z = 0 seen from +z (normal (0, 0, 1) by the casting rule).
    static std::vector<P3> Facing(int count = 1) {
        std::vector<P3> c;
        for (int i = 0; i < count; ++i)
            c.insert(c.end(), {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        return c;
    }
    // Triangle k of the store.
    static std::array<P3, 3> Stored(int k) {
        std::array<P3, 3> t;
        std::memcpy(t.data(), V3D_GetShadowStore()->firstChunk->memory + 36 * k, 36);
        return t;
    }
    // The render states in force at each draw, from the log (states reach the device before the draw).
    struct Draw {
        std::string text;
        std::map<uint32_t, uint32_t> states;
        std::vector<uint8_t> data;
    };
    // Clears the log after noting the states in force (a state set to the value it has is not sent again).
    void StartLog() {
        V3D_FlushRenderStates();
        before_.clear();
        for (uint32_t s : {14u, 22u, 23u, 27u, 52u, 54u, 55u, 56u, 168u, 185u, 187u, 188u})
            before_[s] = V3D_GetRenderState(s);
        gfx::record::ClearLog();
    }
    // The triangle count of a "DrawPrimitive type start count" text.
    static int Triangles(const Draw& d) {
        unsigned type = 0, start = 0, count = 0;
        return sscanf(d.text.c_str(), "DrawPrimitive %u %u %u", &type, &start, &count) == 3 && type == 4 ? int(count)
                                                                                                         : -1;
    }
    std::vector<Draw> Draws() const {
        std::vector<Draw> draws;
        std::map<uint32_t, uint32_t> states = before_;
        for (const auto& call : gfx::record::GetLog()) {
            unsigned s = 0, v = 0;
            if (sscanf(call.text.c_str(), "SetRenderState %u %u", &s, &v) == 2)
                states[s] = v;
            else if (call.text.rfind("Draw", 0) == 0)
                draws.push_back({call.text, states, call.data});
        }
        return draws;
    }
    V3DCAMERA camera_{};
    std::map<uint32_t, uint32_t> before_;
};

TEST_F(ShadowVolumeTest, ACasterStoresItsEightCappedTrianglesInViewSpace) {
    // The view turns x into y, so the light (0, 0, 1) stays put and the corners move.
    camera_.view.m[0] = 0, camera_.view.m[1] = -1, camera_.view.m[4] = 1, camera_.view.m[5] = 0;
    camera_.view.m[11] = 5;
    Node(Facing(), Mat("stone"));
    V3D_BuildShadowVolumes(model_, &camera_);
    ASSERT_EQ(g_shadowTriangleCount, 8);
    // Corners in view space: A (0, 0, 5), B (0, 1, 5), C (-1, 0, 5); near offset -1.5 z, far offset -1500 z.
    const P3 a{0, 0, 5}, b{0, 1, 5}, c{-1, 0, 5};
    auto at = [](P3 p, float dz) { return P3{p.x, p.y, p.z + dz}; };
    const P3 an = at(a, -1.5f), bn = at(b, -1.5f), cn = at(c, -1.5f);
    const P3 af = at(a, -1500), bf = at(b, -1500), cf = at(c, -1500);
    const P3 expected[8][3] = {{an, bn, cn}, {cf, bf, af}, {an, af, bf}, {an, bf, bn},
                               {bn, bf, cf}, {bn, cf, cn}, {cn, cf, af}, {cn, af, an}};
    for (int k = 0; k < 8; ++k)
        for (int i = 0; i < 3; ++i) {
            const P3 got = Stored(k)[size_t(i)];
            EXPECT_NEAR(got.x, expected[k][i].x, 1e-4) << k << " " << i;
            EXPECT_NEAR(got.y, expected[k][i].y, 1e-4) << k << " " << i;
            EXPECT_NEAR(got.z, expected[k][i].z, 1e-3) << k << " " << i;
        }
}

TEST_F(ShadowVolumeTest, NodeFlagsAndModelFlagsDecideWhoCasts) {
    struct Case {
        uint32_t nodeFlags;
        uint32_t modelFlags;
        int count;
    } cases[] = {
        {0, 0, 8},
        {NODE_NOSHADOW, 0, 0},
        {NODE_HIDDEN, 0, 0},
        {NODE_HIDDEN | NODE_SHADOW, 0, 8},
        {NODE_SHADOW | NODE_NOSHADOW, 0, 0},
        {NODE_BONE, 0, 0},
        {NODE_SKINNED, 0, 8},
        {NODE_SKINNED, 0x1, 0},
        {NODE_SKINNED | NODE_SHADOW, 0x1, 8},
        {0, 0x2, 0},
    };
    for (const Case& c : cases) {
        V3D_FreeModel(model_);
        model_ = V3D_CreateModel();
        model_->flags = c.modelFlags;
        V3DNODE* node = Node(Facing(), Mat("stone"), c.nodeFlags);
        V3D_ComputeNodeBounds(node);
        V3D_BeginShadowVolumes();
        V3D_BuildShadowVolumes(model_, &camera_);
        EXPECT_EQ(g_shadowTriangleCount, c.count) << std::hex << c.nodeFlags << " " << c.modelFlags;
    }
}

TEST_F(ShadowVolumeTest, OnlyLitFacesCastUnlessTheMaterialIsTwoSided) {
    V3DMATERIAL* twoSided = V3D_NewMaterial(nullptr);
    twoSided->flags = V3D_MAT_TWOSIDED;
    const std::vector<P3> away = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};  // normal (0, 0, -1)
    Node(away, Mat("stone"));
    V3D_BuildShadowVolumes(model_, &camera_);
    EXPECT_EQ(g_shadowTriangleCount, 0);
    // Two-sided: it casts with a and c exchanged, so the near cap is (C, B, A).
    Node(away, twoSided);
    V3D_BuildShadowVolumes(model_, &camera_);
    ASSERT_EQ(g_shadowTriangleCount, 8);
    EXPECT_FLOAT_EQ(Stored(0)[0].x, 1.0f);
    EXPECT_FLOAT_EQ(Stored(0)[1].y, 1.0f);
    EXPECT_FLOAT_EQ(Stored(0)[2].x, 0.0f);
    EXPECT_FLOAT_EQ(Stored(0)[0].z, -1.5f);
    V3D_FreeMaterials(twoSided);
}

TEST_F(ShadowVolumeTest, FarNodesAndHiddenFaceGroupsCastNothing) {
    V3D_SetShadowDistances(1, 10, 2);
    Node(Facing(), Mat("stone"), 0, 50);  // translation 50 > 10
    V3D_BuildShadowVolumes(model_, &camera_);
    EXPECT_EQ(g_shadowTriangleCount, 0);
    model_->flags = 0x4;  // the near distance (2) holds
    Node(Facing(), Mat("stone"), 0, 5);
    V3D_BuildShadowVolumes(model_, &camera_);
    EXPECT_EQ(g_shadowTriangleCount, 0);
    model_->flags = 0;
    V3D_BuildShadowVolumes(model_, &camera_);
    EXPECT_EQ(g_shadowTriangleCount, 8);

    // A face group hiding both triangles of a part: the part casts nothing.
    V3D_FreeModel(model_);
    model_ = V3D_CreateModel();
    V3D_BeginShadowVolumes();
    V3DNODE* node = Node(Facing(2), Mat("stone"));
    static uint8_t runs[] = {0, 0, 2, 0, 0xFF, 0xFF, 0, 0};
    auto zeroed = [](size_t size) { return std::memset(V3D_Malloc(size), 0, size); };
    node->faceGroups = static_cast<V3DFACEGROUPS*>(zeroed(sizeof(V3DFACEGROUPS)));
    node->faceGroups->groupCount = 1;
    node->faceGroups->groups = static_cast<V3DFACEGROUP*>(zeroed(sizeof(V3DFACEGROUP)));
    node->faceGroups->partCount = 1;
    node->faceGroups->parts = static_cast<V3DFACEGROUPPART*>(zeroed(sizeof(V3DFACEGROUPPART)));
    node->faceGroups->parts[0].blobs = static_cast<V3DFACEGROUPBLOB*>(zeroed(sizeof(V3DFACEGROUPBLOB)));
    node->faceGroups->parts[0].blobs[0].size = int32_t(sizeof runs);
    node->faceGroups->parts[0].blobs[0].runs = static_cast<uint8_t*>(V3D_Malloc(sizeof runs));
    std::memcpy(node->faceGroups->parts[0].blobs[0].runs, runs, sizeof runs);
    V3D_BuildShadowVolumes(model_, &camera_);
    EXPECT_EQ(g_shadowTriangleCount, 16);
    V3D_SetFaceGroupActive(0, node, 1);
    V3D_BeginShadowVolumes();
    V3D_BuildShadowVolumes(model_, &camera_);
    EXPECT_EQ(g_shadowTriangleCount, 0);
}

TEST_F(ShadowVolumeTest, StencilSequencesOfBothMethodsWithAndWithoutTwoSidedStencil) {
    struct Pass {
        uint32_t cull, pass, zFail;
    };
    struct Case {
        int method;
        bool twoSided;
        std::vector<Pass> passes;  // cull, clockwise pass, clockwise depth-fail per volume draw
        uint32_t ccwPass, ccwZFail;
    } cases[] = {
        {0, true, {{1, 8, 1}}, 7, 1},
        {1, true, {{1, 1, 7}}, 1, 8},
        {0, false, {{3, 7, 1}, {2, 8, 1}}, 0, 0},
        {1, false, {{2, 1, 7}, {3, 1, 8}}, 0, 0},
    };
    for (const Case& c : cases) {
        V3D_ShutdownShadowVolumes();
        V3D_Shutdown();
        gfx::record::Reset();
        if (!c.twoSided)
            gfx::record::GetMachine().adapters[0].caps.stencilCaps = 0;
        ASSERT_EQ(V3D_Init(), 0);
        ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
        g_shadowMethod = c.method;
        V3D_BeginShadowVolumes();
        V3D_FreeModel(model_);
        model_ = V3D_CreateModel();
        Node(Facing(), Mat("stone"));
        V3D_BuildShadowVolumes(model_, &camera_);
        StartLog();
        V3D_DrawShadowVolumes(&camera_);
        const auto draws = Draws();
        ASSERT_EQ(draws.size(), c.passes.size() + 1) << c.method << c.twoSided;
        for (size_t i = 0; i < c.passes.size(); ++i) {
            const auto& s = draws[i].states;
            SCOPED_TRACE(testing::Message() << "method " << c.method << " two-sided " << c.twoSided << " draw " << i);
            EXPECT_EQ(Triangles(draws[i]), 8);
            EXPECT_EQ(s.at(14), 0u);
            EXPECT_EQ(s.at(168), 0u);
            EXPECT_EQ(s.at(52), 1u);
            EXPECT_EQ(s.at(56), 8u);
            EXPECT_EQ(s.at(22), c.passes[i].cull);
            EXPECT_EQ(s.at(55), c.passes[i].pass);
            EXPECT_EQ(s.at(54), c.passes[i].zFail);
            EXPECT_EQ(s.at(185), c.twoSided ? 1u : 0u);
            if (c.twoSided) {
                EXPECT_EQ(s.at(188), c.ccwPass);
                EXPECT_EQ(s.at(187), c.ccwZFail);
            }
        }
        // The darkening rectangle: where the stencil holds at least 1, black at alpha 100 blended over the scene.
        const Draw& dark = draws.back();
        EXPECT_EQ(dark.states.at(56), 4u);
        EXPECT_EQ(dark.states.at(23), 8u);
        EXPECT_EQ(dark.states.at(168), 15u);
        EXPECT_EQ(dark.states.at(27), 1u);
        EXPECT_EQ(dark.states.at(185), 0u);
        ASSERT_GE(dark.data.size(), 20u);
        uint32_t colour;
        std::memcpy(&colour, dark.data.data() + 16, 4);
        EXPECT_EQ(colour, 0x64000000u);
        // Afterwards: stencil off, depth test back, z-write on; the count is spent.
        EXPECT_EQ(V3D_GetRenderState(52), 0u);
        EXPECT_EQ(V3D_GetRenderState(23), 4u);
        EXPECT_EQ(V3D_GetRenderState(14), 1u);
        EXPECT_EQ(g_shadowTriangleCount, 0);
        EXPECT_EQ(g_shadowLastCount, 8);
    }
}

TEST_F(ShadowVolumeTest, TheStoreFillsChunkByChunkAndDrawsOneCallAChunk) {
    // 4097 casters: 32776 triangles, one full chunk and 8 in the next.
    Node(Facing(4097), Mat("stone"));
    V3D_BuildShadowVolumes(model_, &camera_);
    ASSERT_EQ(g_shadowTriangleCount, 32776);
    EXPECT_EQ(V3D_GetShadowStore()->chunkCount, 2);
    StartLog();
    V3D_DrawShadowVolumes(&camera_);
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(Triangles(draws[0]), 32768);
    EXPECT_EQ(Triangles(draws[1]), 8);
    // The second chunk's first triangle is the near cap of caster 4096.
    float first[3];
    std::memcpy(first, draws[1].data.data(), 12);
    EXPECT_FLOAT_EQ(first[2], -1.5f);
}

TEST_F(ShadowVolumeTest, TheStoreIsDrawnAfterADeviceReset) {
    Node(Facing(), Mat("stone"));
    V3D_BuildShadowVolumes(model_, &camera_);
    StartLog();
    V3D_DrawShadowVolumes(&camera_);
    ASSERT_EQ(Draws().size(), 2u);  // the volumes, then the darkening rectangle
    const std::vector<uint8_t> before = Draws().front().data;
    // The device is lost and reset: its dynamic buffers are released and made again.
    ASSERT_NO_FATAL_FAILURE(rtest::LoseAndResetDevice());
    // The next frame's volumes are drawn as before.
    V3D_BeginShadowVolumes();
    V3D_BuildShadowVolumes(model_, &camera_);
    ASSERT_EQ(g_shadowTriangleCount, 8);
    StartLog();
    V3D_DrawShadowVolumes(&camera_);
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(Triangles(draws[0]), 8);
    EXPECT_EQ(draws[0].data, before);
}

TEST_F(ShadowVolumeTest, FreezingKeepsAndRedrawsTheStore) {
    Node(Facing(2), Mat("stone"));
    V3D_BuildShadowVolumes(model_, &camera_);
    V3D_DrawShadowVolumes(&camera_);
    EXPECT_EQ(g_shadowTriangleCount, 0);
    V3D_FreezeShadowVolumes(1);
    EXPECT_EQ(g_shadowTriangleCount, 16);
    V3D_BeginShadowVolumes();
    V3D_BuildShadowVolumes(model_, &camera_);
    EXPECT_EQ(g_shadowTriangleCount, 16);
    for (int frame = 0; frame < 2; ++frame) {
        StartLog();
        V3D_DrawShadowVolumes(&camera_);
        EXPECT_EQ(Triangles(Draws().front()), 16);
        EXPECT_EQ(g_shadowTriangleCount, 16);
    }
    V3D_FreezeShadowVolumes(0);
    V3D_BeginShadowVolumes();
    EXPECT_EQ(g_shadowTriangleCount, 0);
    EXPECT_EQ(V3D_ToggleShadowMethod(), 1);
    EXPECT_EQ(V3D_ToggleShadowMethod(), 0);
}

TEST_F(ShadowVolumeTest, SilhouettesExtrudeOnlyTheOpenEdges) {
    // Two lit triangles sharing the edge (1, 2) of a quad: four open edges remain, eight triangles, drawn twice.
    const std::vector<P3> quad = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    V3DNODE* node = Node(quad, Mat("stone"));
    const uint16_t shared[6] = {0, 1, 2, 1, 4, 2};  // the second triangle reuses vertices 1 and 2
    std::memcpy(node->indices, shared, sizeof shared);
    V3D_SetSunDirection(0, 0, -1);  // lit faces have N . L <= 0 in this variant
    StartLog();
    V3D_DrawSilhouetteShadowVolumes(model_, &camera_);
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(Triangles(draws[0]), 8);
    EXPECT_EQ(draws[0].states.at(22), 2u);
    EXPECT_EQ(draws[0].states.at(55), 7u);
    EXPECT_EQ(draws[1].states.at(22), 3u);
    EXPECT_EQ(draws[1].states.at(55), 8u);
    // Far points lie 500 along the light's reverse: z = +500.
    float third[3];
    std::memcpy(third, draws[0].data.data() + 24, 12);
    EXPECT_FLOAT_EQ(third[2], 500.0f);
    EXPECT_EQ(V3D_GetRenderState(52), 0u);
}

}  // namespace
