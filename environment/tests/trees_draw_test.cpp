// Drawing the placed trees: the cull into near and far chains, the wind sway and the per-frame tree state.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/alloc.h"
#include "core/list.h"
#include "environment/tests/terrain_test_support.h"
#include "environment/trees_local.h"
#include "environment/v3d_lodtree.h"
#include "environment/v3d_tree_draw.h"
#include "environment/v3d_trees.h"
#include "models/v3d_model.h"
#include "platform/gfx/gfx_types.h"
#include "platform/os/temp_dir.h"
#include "render/shaders/v3d_prim.h"
#include "render/shaders/v3d_shader.h"
#include "render/texture_manager.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "scene/interior/level_settings.h"
#include "scene/scene_owners.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene_system.h"
#include "tools/tree_mesh_writer.h"

namespace {

namespace tw = treemeshwriter;

// The writer's sample tree with a leaf part (pass 1) beside each mesh's bark and eight billboard pictures.
tw::TreeMesh TwoPassTree(float radius, float height, int lods, const std::string& texture) {
    tw::TreeMesh tree = tw::SampleTree(radius, height, lods, texture);
    for (tw::Mesh& mesh : tree.meshes) {
        tw::Part leaves = mesh.parts[0];
        leaves.material = "leaves";
        leaves.passKey = 1;
        mesh.parts.push_back(leaves);
    }
    tree.billboard.viewCount = 8;
    tree.billboard.uWidth = 0.25f;
    tree.billboard.vHeight = 0.2f;
    return tree;
}

// Two writer-made types ("oak": radius 200, height 1000, three meshes; "pine": radius 600, height 800, two meshes)
// and a camera at (0, 0, 1000) looking along its view direction.
class TreeDrawTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        V3D_InitTrees();
        Write("Trees2/oak", tw::Write(TwoPassTree(200, 1000, 3, "oak.tga")));
        Write("Trees2/pine", tw::Write(TwoPassTree(600, 800, 2, "pine.tga")));
        oak_ = AddType("oak", 1);
        pine_ = AddType("pine", 2);
        camera_ = MakeCamera(200, 200, 600, 0, 0, 1000, 0, 0);
    }
    void TearDown() override {
        V3D_DestroyCamera(camera_);
        V3D_ShutdownTrees();
        // The debug shapes are drawn as models: the model pass's programs and shader types go with the device, as
        // the program's shutdown takes them (a later case would draw through the old device's programs).
        V3D_ShutdownModelDraw();
        V3D_RenderQueueShutdown();
        TerrainTest::TearDown();
    }
    V3DTREETYPE* AddType(const std::string& name, int group) {
        V3DTREETYPE* type = V3D_CreateTreeType(("Trees2\\" + name).c_str(), nullptr, 24384, 48768);
        type->groupId = group;
        V3D_AddTreeType(name.c_str(), type);
        return type;
    }
    // A tree whose view-test centre (foot raised by half its height) lies `along` units ahead of the camera and
    // `side` units to its right.
    V3DTREE* Plant(V3DTREETYPE* type, double along, double side = 0) {
        const float* d = camera_->lookDir;
        const double pos[3] = {along * d[0] + side * d[1], along * d[1] - side * d[0], 1000 - type->halfHeight};
        return V3D_CreateTree(type, pos);
    }
    static std::vector<V3DTREE*> Near(const V3DTREETYPE* type) { return Chain(type, true); }
    static std::vector<V3DTREE*> Far(const V3DTREETYPE* type) { return Chain(type, false); }
    static std::vector<V3DTREE*> Chain(const V3DTREETYPE* type, bool nearChain) {
        std::vector<V3DTREE*> out;
        for (int i = 0; i < V3D_GetTreeBatchCount(); ++i) {
            V3DTREEBATCH* batch = V3D_GetTreeBatchAt(i);
            if (batch->type != type)
                continue;
            for (V3DTREE* t = nearChain ? batch->nearChain : batch->farChain; t;
                 t = nearChain ? t->nearLink : t->farLink)
                out.push_back(t);
        }
        return out;
    }
    // Culls the trees as one page's list with the given page flags.
    void CullList(const std::vector<V3DTREE*>& trees, int flags, V3DCAMERA* pick = nullptr) {
        V3DLIST* list = V3D_ListCreate();
        for (V3DTREE* t : trees)
            V3D_ListAddTail(list, nullptr, 0, t);
        V3D_CullTreeList(list, camera_, pick, 0, flags);
        V3D_ListDestroy(list);
    }
    V3DTREETYPE* oak_ = nullptr;
    V3DTREETYPE* pine_ = nullptr;
    V3DCAMERA* camera_ = nullptr;
};

// --- culling ---------------------------------------------------------------------------------------------------------

TEST_F(TreeDrawTest, DistanceDecidesTheChain) {
    // With the default ranges (kept up to 150000 x 1.4142^0.5, about 178380; models below 48768). The distance is
    // the table-driven root, up to 1/4096 low, so a tree at 48768 itself still reads as 48766.5.
    struct Case {
        const char* name;
        double along;
        int chain;  // 0 dropped, 1 near, 2 far
    } cases[] = {
        {"close", 1000, 1},
        {"justInsideFarRange", 48000, 1},
        {"atFarRange", 48768, 1},
        {"pastFarRange", 48780, 2},
        {"far", 170000, 2},
        {"beyondReach", 180000, 0},
        {"behindButUntested", -2000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V3DTREE* tree = Plant(oak_, c.along);
        V3D_EndTreeFrame();
        CullList({tree}, 0);
        EXPECT_EQ(Near(oak_).size(), c.chain == 1 ? 1u : 0u);
        EXPECT_EQ(Far(oak_).size(), c.chain == 2 ? 1u : 0u);
        if (c.chain) {
            EXPECT_NEAR(tree->distance, std::fabs(c.along), std::fabs(c.along) * 3e-4);
        }
        V3D_FreeTree(tree);
    }
}

TEST_F(TreeDrawTest, OnlyPagesCrossingTheViewTestTheirTrees) {
    V3DTREE* ahead = Plant(oak_, 5000);
    V3DTREE* behind = Plant(oak_, -5000);
    V3DTREE* aside = Plant(pine_, 100, 20000);
    CullList({ahead, behind, aside}, V3D_LOD_INSIDE);
    EXPECT_EQ(Near(oak_).size(), 2u);
    EXPECT_EQ(Near(pine_).size(), 1u);
    V3D_EndTreeFrame();
    CullList({ahead, behind, aside}, V3D_LOD_CROSSING);
    EXPECT_EQ(Near(oak_), std::vector<V3DTREE*>{ahead});
    EXPECT_TRUE(Near(pine_).empty());
    // The scene's own trees are always tested against the view.
    V3D_EndTreeFrame();
    std::vector<V3DOBJECT> objects(3);
    V3DTREE* trees[3] = {ahead, behind, aside};
    V3DLIST* list = V3D_ListCreate();
    for (size_t i = 0; i < 3; ++i) {
        std::memset(&objects[i], 0, sizeof(V3DOBJECT));
        objects[i].treeInstance = reinterpret_cast<V3DTREEINSTANCE*>(trees[i]);
        V3D_ListAddTail(list, nullptr, 0, &objects[i]);
    }
    V3D_CullSceneTrees(list, camera_, nullptr, 0);
    V3D_ListDestroy(list);
    EXPECT_EQ(Near(oak_), std::vector<V3DTREE*>{ahead});
}

TEST_F(TreeDrawTest, ChainsHoldTheirTreesInReverseCullOrderAndCountOncePerFrame) {
    V3DTREE* a = Plant(oak_, 1000);
    V3DTREE* b = Plant(oak_, 2000);
    V3DTREE* c = Plant(oak_, 60000);
    V3DTREE* d = Plant(oak_, 70000);
    V3D_BeginTreeFrame();
    CullList({a, b, c, d}, 0);
    EXPECT_EQ(Near(oak_), (std::vector<V3DTREE*>{b, a}));
    EXPECT_EQ(Far(oak_), (std::vector<V3DTREE*>{d, c}));
    EXPECT_EQ(V3D_GetDrawnTreeCount(), 2);
    // A second start in the same frame keeps the count; only the end of the frame lets the next one clear it.
    V3D_BeginTreeFrame();
    CullList({a}, 0);
    EXPECT_EQ(V3D_GetDrawnTreeCount(), 3);
    V3D_EndTreeFrame();
    EXPECT_TRUE(Near(oak_).empty());
    EXPECT_TRUE(Far(oak_).empty());
    V3D_BeginTreeFrame();
    EXPECT_EQ(V3D_GetDrawnTreeCount(), 0);
}

TEST_F(TreeDrawTest, PickKeepsOnlyNearerHitsOnPickableNearTrees) {
    // The centre pixel's ray runs along the view direction at the camera's height, through the oak's crown.
    V3DTREE* tree = Plant(oak_, 3000);
    struct Case {
        const char* name;
        float best;
        int neverPicked;
        bool hit;
    } cases[] = {{"nearer", 1e6f, 0, true}, {"beyondBest", 1000, 0, false}, {"neverPicked", 1e6f, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V3D_SetTreeNeverPicked(tree, c.neverPicked);
        V3D_BeginTreePick(100, 100, c.best);
        V3D_EndTreeFrame();
        CullList({tree}, 0, camera_);
        const V3DTREEPICK* pick = V3D_GetTreePick();
        ASSERT_EQ(pick != nullptr, c.hit);
        if (c.hit) {
            EXPECT_EQ(pick->tree, tree);
            EXPECT_GT(pick->distance, 2000);
            EXPECT_LE(pick->distance, 3000.5);
            // The hit point is a world position on the ray.
            float o[3], d[3];
            ASSERT_EQ(V3D_GetPickRay(o, d, camera_, 100, 100), 1);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(pick->position[k], camera_->posD[k] + o[k] + d[k] * pick->distance, 1);
        }
    }
    // A far tree is never tested.
    V3DTREE* far = Plant(oak_, 50000);
    V3D_BeginTreePick(100, 100, 1e9f);
    CullList({far}, 0, camera_);
    EXPECT_EQ(V3D_GetTreePick(), nullptr);
}

// A flat world of 257 x 257 samples, 2048 apart, at height 0, whose one ground layer grows the oak alone.
class TreeWorldDrawTest : public TreeDrawTest {
protected:
    void SetUp() override {
        TreeDrawTest::SetUp();
        FlatTerrain(257, 2048, 0.0);
        LoadGrassEcosystem();
        Write("trees2.inf",
              "version=2\n-begintypes-\ntree=oak\n-endtypes-\n-begincollections-\n-collection- "
              "one\ntree=oak,0,0,0,0\n-endcollection-\n"
              "-endcollections-\n-begingroups-\n-begingroup- 1 - Forest\ncollection=one\n-endgroup-\n"
              "-endgroups-\n");
        ASSERT_EQ(V3D_LoadTreeFile(), 0);
        oak_ = V3D_FindTreeType("oak");
        ASSERT_NE(oak_, nullptr);
        V3D_SetTreeTerrain(terrain_);
        V3D_AddDefaultTreeArea();
        PlaceCamera(camera_, 250000, 250000, 500, 450, 0);
        V3D_UpdateTrees(0, camera_->posD);
    }
};

TEST_F(TreeWorldDrawTest, FrameCullChainsEveryTreeInViewAndRange) {
    ASSERT_GT(V3D_CullTrees(camera_, nullptr, V3D_GetTreeMaxRange(), 0), 0);
    const std::vector<V3DTREE*> nearTrees = Near(oak_), far = Far(oak_);
    std::vector<V3DTREE*> chained = nearTrees;
    chained.insert(chained.end(), far.begin(), far.end());
    ASSERT_GT(nearTrees.size(), 3u);
    ASSERT_GT(far.size(), 3u);
    // Against every tree of the grown pages, each tested on its own.
    V3DLIST* all = V3D_ListCreate();
    V3D_CollectTreesNear(camera_->posD[0], camera_->posD[1], 200000, all);
    // The pages are chosen within the cull's range (150000); within 100000 every tree that passes its own tests is
    // chained, and no chained tree fails them.
    size_t checked = 0;
    for (V3DLISTNODE* node = all->head; node; node = node->next) {
        auto* t = static_cast<V3DTREE*>(node->data);
        const float dx = float(t->x - camera_->posD[0]), dy = float(t->y - camera_->posD[1]);
        const float dz = float(t->groundHeight - camera_->posD[2]) + oak_->halfHeight;
        const float sphere[4] = {dx, dy, dz, std::max(oak_->halfHeight, oak_->radius)};
        const double distance = std::sqrt(double(dx) * dx + double(dy) * dy + double(dz) * dz);
        const bool passes = distance < 178380 && V3D_SphereInFrustum(camera_, sphere);
        const bool isChained = std::count(chained.begin(), chained.end(), t) == 1;
        if (isChained) {
            EXPECT_TRUE(passes) << t->x << "," << t->y;
            EXPECT_EQ(std::count(nearTrees.begin(), nearTrees.end(), t), distance < 48768 * 0.999 ? 1 : 0);
        } else if (passes && distance < 100000) {
            ADD_FAILURE() << "missed " << t->x << "," << t->y;
        }
        checked += passes && distance < 100000;
    }
    V3D_ListDestroy(all);
    EXPECT_GT(checked, 10u);
    // Disabled trees leave the chains empty.
    V3D_EnableTrees(0);
    EXPECT_EQ(V3D_CullTrees(camera_, nullptr, V3D_GetTreeMaxRange(), 0), 0);
    EXPECT_TRUE(Near(oak_).empty());
    EXPECT_TRUE(Far(oak_).empty());
}

// The scene's frame cull chooses the pages within the trees' own range, which the tree-distance option scales, not
// within the scene's fixed 150000: a shorter range walks fewer pages, a longer one more.
TEST_F(TreeWorldDrawTest, TheScenesCullChoosesPagesWithinTheTreesRange) {
    const float standard = V3D_GetTreeMaxRange();
    ASSERT_FLOAT_EQ(standard, 150000);
    const int32_t atStandard = V3D_CullTrees(camera_, nullptr, standard, 0);
    for (float scale : {0.2f, 1.6f}) {
        SCOPED_TRACE(scale);
        V3D_SetTreeMaxRange(standard * scale);
        const int32_t pages = V3D_PrepareTrees(camera_, nullptr, 150000, 0);
        EXPECT_EQ(pages, V3D_CullTrees(camera_, nullptr, standard * scale, 0));
        if (scale < 1)
            EXPECT_LT(pages, atStandard);
        else
            EXPECT_GT(pages, atStandard);
    }
    V3D_SetTreeMaxRange(standard);
}

// --- wind ------------------------------------------------------------------------------------------------------------

// Rotation by angle (tenths of a degree) about a unit axis, row-major, acting on column vectors.
std::array<double, 16> Rotation(double x, double y, double z, double tenths) {
    const double a = tenths * 3.14159265358979 / 1800, c = std::cos(a), s = std::sin(a), k = 1 - c;
    return {c + x * x * k,
            x * y * k - z * s,
            x * z * k + y * s,
            0,
            y * x * k + z * s,
            c + y * y * k,
            y * z * k - x * s,
            0,
            z * x * k - y * s,
            z * y * k + x * s,
            c + z * z * k,
            0,
            0,
            0,
            0,
            1};
}
std::array<double, 16> Product(const std::array<double, 16>& a, const std::array<double, 16>& b) {
    std::array<double, 16> out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                out[size_t(r * 4 + c)] += a[size_t(r * 4 + k)] * b[size_t(k * 4 + c)];
    return out;
}

TEST_F(TreeDrawTest, WindSettersClampAndNormalise) {
    struct Case {
        float direction[3], strength;
        float wantStrength, want[3];
    } cases[] = {
        {{2, 0, 0}, 250, 200, {1, 0, 0}},
        {{0, -3, 0}, -1, 0, {0, -1, 0}},
        {{0, 0, 0.5f}, std::nanf(""), 0, {0, 0, 1}},
        {{3, 4, 0}, 7, 7, {0.6f, 0.8f, 0}},
    };
    for (const auto& c : cases) {
        V3D_EnableWind(0);
        V3D_SetWind(c.direction, c.strength);
        EXPECT_EQ(V3D_GetTreeWindStrength(), c.wantStrength);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(V3D_GetTreeWindDirection()[k], c.want[k], 1e-3);
        EXPECT_EQ(V3D_WindEnabled(), 1);
    }
    // The game's setter scales its strength; a null direction changes nothing.
    const float d[3] = {0, 1, 0};
    V3D_SetTreeWind(d, 2000);
    EXPECT_FLOAT_EQ(V3D_GetTreeWindStrength(), 3);
    V3D_SetTreeWind(nullptr, 100);
    EXPECT_FLOAT_EQ(V3D_GetTreeWindStrength(), 3);
}

TEST_F(TreeDrawTest, WindMatricesFollowStrengthClockAndPhase) {
    const float east[3] = {1, 0, 0};
    V3D_SetWind(east, 3);
    V3D_UpdateTreeWind();
    // Variant 0 (phase 0.63) at clock 0: a lean of about 6.77 tenths about (0, -1, 0), after wobbles of
    // 3 sin(0.63) about x and 3 sin(2.63) about y.
    const double lean = 3 * (1.75 + 0.86 * std::sin(0.63));
    EXPECT_NEAR(lean, 6.77, 0.005);
    const double phases[10] = {0.63, 1.26, 1.89, 2.52, 3.14, 3.78, 4.41, 5.04, 5.67, 6.0};
    for (double t : {0.0, 1.7}) {
        if (t > 0)
            V3D_AdvanceTreeTime(float(t));
        V3D_UpdateTreeWind();
        for (int i = 0; i < 10; ++i) {
            SCOPED_TRACE(i);
            const double p = phases[i], s = 3;
            const double l =
                s * (1.75 + 0.5 * std::sin(2 * t + p) + 0.27 * std::sin(5 * t + p) + 0.09 * std::sin(9 * t + p));
            const auto want = Product(
                Product(Rotation(0, 1, 0, s * std::sin(3 * t + p)), Rotation(1, 0, 0, s * std::sin(p + 2 + 3 * t))),
                Rotation(0, -1, 0, l));
            float got[16];
            ASSERT_EQ(V3D_GetTreeWindMatrix(got, i), 1);
            for (int k = 0; k < 16; ++k)
                EXPECT_NEAR(got[k], want[size_t(k)], 1e-5) << k;
        }
    }
    float unused[16];
    EXPECT_EQ(V3D_GetTreeWindMatrix(unused, 10), 0);
    EXPECT_EQ(V3D_GetTreeWindMatrix(unused, -1), 0);
    // No wind leaves every variant upright.
    V3D_SetWind(east, 0);
    V3D_UpdateTreeWind();
    for (int i = 0; i < 10; ++i) {
        V3D_GetTreeWindMatrix(unused, i);
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(unused[k], k % 5 == 0 ? 1 : 0, 1e-6);
    }
}

TEST_F(TreeDrawTest, SwayIsUprightBeforeTheFirstFrame) {
    // A tree drawn before any frame start (a type preview, say) keeps its shape.
    float m[16];
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(V3D_GetTreeWindMatrix(m, i), 1);
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(m[k], k % 5 == 0 ? 1 : 0);
    }
}

TEST_F(TreeDrawTest, FrameStartRebuildsTheSwayOncePerFrame) {
    const float east[3] = {1, 0, 0};
    V3D_SetWind(east, 100);
    V3D_BeginTreeFrame();
    float first[16], again[16];
    V3D_GetTreeWindMatrix(first, 3);
    V3D_AdvanceTreeTime(0.5f);
    V3D_BeginTreeFrame();
    V3D_GetTreeWindMatrix(again, 3);
    EXPECT_EQ(0, memcmp(first, again, sizeof(first)));
    V3D_EndTreeFrame();
    V3D_BeginTreeFrame();
    V3D_GetTreeWindMatrix(again, 3);
    EXPECT_NE(0, memcmp(first, again, sizeof(first)));
}

TEST_F(TreeDrawTest, DetailDoublesAndHalvesDownToOne) {
    EXPECT_EQ(V3D_GetTreeDetail(), 1);
    V3D_LowerTreeDetail();
    EXPECT_EQ(V3D_GetTreeDetail(), 1);
    V3D_RaiseTreeDetail();
    V3D_RaiseTreeDetail();
    EXPECT_EQ(V3D_GetTreeDetail(), 4);
    EXPECT_EQ(V3D_LodTreeGetMapZoom(V3D_GetTreeLodTree()), 4);
    V3D_LowerTreeDetail();
    EXPECT_EQ(V3D_LodTreeGetMapZoom(V3D_GetTreeLodTree()), 2);
}

TEST(TreeRects, OverlapIncludesTouchingEdges) {
    struct Case {
        float a0[2], a1[2], b0[2], b1[2];
        int want;
    } cases[] = {
        {{0, 0}, {10, 10}, {5, 5}, {15, 15}, 1},   {{0, 0}, {10, 10}, {10, 10}, {20, 20}, 1},
        {{0, 0}, {10, 10}, {11, 0}, {20, 10}, 0},  {{0, 0}, {10, 10}, {0, 11}, {10, 20}, 0},
        {{0, 0}, {10, 10}, {-5, -5}, {-1, 20}, 0}, {{2, 2}, {3, 3}, {0, 0}, {10, 10}, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(V3D_RectsOverlap(c.a0, c.a1, c.b0, c.b1), c.want);
        EXPECT_EQ(V3D_RectsOverlap(c.b0, c.b1, c.a0, c.a1), c.want);
    }
}

}  // namespace

namespace {

// --- drawing on the recording device -----------------------------------------------------------------------------

// The shader registers ("v11", "p3") in force at each indexed draw, with the draw's triangle count and the vertex
// program selected.
struct DrawState {
    std::map<std::string, std::array<float, 4>> registers;
    unsigned triangles = 0;
    std::string vertexProgram;
};
std::vector<DrawState> Draws() {
    std::vector<DrawState> out;
    DrawState now;
    for (const gfx::record::Call& c : gfx::record::GetLog()) {
        unsigned first, count, type, base, min, num, start, triangles;
        const bool pixel = std::sscanf(c.text.c_str(), "SetPixelShaderConstantF %u %u", &first, &count) == 2;
        if (pixel || std::sscanf(c.text.c_str(), "SetVertexShaderConstantF %u %u", &first, &count) == 2) {
            for (unsigned r = 0; r < count; ++r)
                for (size_t k = 0; k < 4; ++k)
                    now.registers[(pixel ? "p" : "v") + std::to_string(first + r)][k] = FloatAt(c.data, r * 4 + k);
        } else if (c.text.rfind("SetVertexShader ", 0) == 0) {
            const std::string object = c.text.substr(16);
            now.vertexProgram = object.rfind("vs:", 0) == 0 ? object.substr(3, object.find('#') - 3) : "none";
        } else if (std::sscanf(c.text.c_str(), "DrawIndexedPrimitive %u %u %u %u %u %u", &type, &base, &min, &num,
                               &start, &triangles) == 6) {
            now.triangles = triangles;
            out.push_back(now);
        }
    }
    return out;
}

// The last value of a render state in the log (-1 when never set).
long LastRenderState(unsigned state) {
    long value = -1;
    for (const gfx::record::Call& c : gfx::record::GetLog()) {
        unsigned s, v;
        if (std::sscanf(c.text.c_str(), "SetRenderState %u %u", &s, &v) == 2 && s == state)
            value = long(v);
    }
    return value;
}

unsigned PassTriangles(const V3DTREEMESH* mesh, int pass) {
    unsigned n = 0;
    for (int i = 0; i < mesh->partCount; ++i)
        n += mesh->parts[i].passKey == pass ? unsigned(mesh->parts[i].triangleCount) : 0;
    return n;
}

class TreePassTest : public TreeDrawTest {
protected:
    void SetUp() override {
        TreeDrawTest::SetUp();
        // The engine's shared builder, as the program's start-up makes it.
        V3D_SceneOwners().createPrimBuilder = [](void* view) { return V3D_PrimCreate(static_cast<V3DCAMERA*>(view)); };
        V3D_SceneOwners().freePrimBuilder = V3D_PrimDestroy;
        V3D_InitSceneSystem();
        V3D_LoadTreeTypeMeshes(oak_);
        V3D_LoadTreeTypeMeshes(pine_);
        ASSERT_EQ(oak_->lodCount, 3);
        ASSERT_EQ(pine_->lodCount, 2);
    }
    void TearDown() override {
        V3D_ShutdownSceneSystem();
        V3D_SceneOwners() = V3DSCENEOWNERS{};
        TreeDrawTest::TearDown();
    }
};

TEST_F(TreePassTest, MeshFollowsTheTwoSwitchDistances) {
    struct Case {
        const char* name;
        bool oak;
        float distance;
        int mesh;
    } cases[] = {{"oakNear", true, 24383, 0},
                 {"oakMiddle", true, 24384, 1},
                 {"oakFar", true, 48768, 2},
                 {"pineMiddle", false, 30000, 1},
                 {"pineFar", false, 48768, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V3DTREETYPE* type = c.oak ? oak_ : pine_;
        V3DTREE* tree = Plant(type, 100);
        tree->distance = c.distance;
        gfx::record::ClearLog();
        V3D_DrawTreeInstance(tree, 0);
        const auto draws = Draws();
        unsigned triangles = 0;
        for (const auto& d : draws)
            triangles += d.triangles;
        EXPECT_EQ(triangles, PassTriangles(type->meshes[c.mesh], 0));
        V3D_FreeTree(tree);
    }
    // Coarser meshes are smaller, so the counts above tell the meshes apart.
    EXPECT_GT(PassTriangles(oak_->meshes[0], 0), PassTriangles(oak_->meshes[1], 0));
    EXPECT_GT(PassTriangles(oak_->meshes[1], 0), PassTriangles(oak_->meshes[2], 0));
}

TEST_F(TreePassTest, EachTreeCarriesItsPlacementAndSwayInItsRegisters) {
    const float east[3] = {3, 4, 0};
    V3D_SetWind(east, 10);
    V3D_AdvanceTreeTime(2.5f);
    V3D_BeginTreeFrame();
    const float light[3] = {0.25f, 0.5f, 0.75f};
    V3D_SetTreeLightColour(light);
    V3D_SetTreeShaderPair(0.3f, 0.6f);
    V3DTREE* tree = Plant(oak_, 1000, 200);
    V3D_SetTreeHeading(tree, 1200);  // step 20
    CullList({tree}, 0);
    ASSERT_EQ(Near(oak_).size(), 1u);
    gfx::record::ClearLog();
    V3D_DrawTrees(nullptr, camera_);
    const auto draws = Draws();
    ASSERT_FALSE(draws.empty());
    for (const DrawState& d : draws) {
        auto reg = [&](const char* name) { return d.registers.at(name); };
        EXPECT_EQ(reg("v4"), (std::array<float, 4>{tree->dx, tree->dy, tree->dz, 0}));
        EXPECT_EQ(reg("p3"), (std::array<float, 4>{1000, 200, tree->dz, 0}));
        float heading[16], wind[16];
        V3D_GetTreeHeadingMatrix(heading, 20);
        V3D_GetTreeWindMatrix(wind, tree->windVariant);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(reg(("v" + std::to_string(7 + r)).c_str())[size_t(k)], heading[r * 4 + k]);
                EXPECT_EQ(reg(("v" + std::to_string(11 + r)).c_str())[size_t(k)], wind[r * 4 + k]);
            }
        EXPECT_EQ(reg("v10"), (std::array<float, 4>{0, 0, 0, 1}));
        EXPECT_EQ(reg("v15"), (std::array<float, 4>{float(10 * 0.6499999761581421), 0, 0, 0}));
        EXPECT_NEAR(reg("v16")[0], 0.6f, 1e-3);
        EXPECT_NEAR(reg("v16")[1], 0.8f, 1e-3);
        EXPECT_EQ(reg("v16")[3], 2.5f);
        // The frame's constants: the view-projection, the sun (w 0), the light colour and the season pair.
        float sun[3];
        V3D_GetSunDirection(sun);
        EXPECT_EQ(reg("v5"), (std::array<float, 4>{sun[0], sun[1], sun[2], 0}));
        EXPECT_EQ(reg("p1"), (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1}));
        EXPECT_EQ(reg("p2"), (std::array<float, 4>{0.3f, 0.6f, 0, 0}));
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) {
                double want = 0;
                for (int j = 0; j < 4; ++j)
                    want += double(camera_->projCopy.m[r * 4 + j]) * camera_->view.m[j * 4 + k];
                EXPECT_NEAR(reg(("v" + std::to_string(r)).c_str())[size_t(k)], want, 1e-4 * (1 + std::fabs(want)));
            }
    }
    // The first pass draws with the bark programs, the second with the leaves'.
    EXPECT_EQ(draws.front().vertexProgram, "vs_tree_model0");
    EXPECT_EQ(draws.back().vertexProgram, "vs_tree_model1");
    // Without wind the sway is upright and the flutter off.
    V3D_EnableWind(0);
    gfx::record::ClearLog();
    V3D_DrawTrees(nullptr, camera_);
    for (const DrawState& d : Draws()) {
        EXPECT_EQ(d.registers.at("v11"), (std::array<float, 4>{1, 0, 0, 0}));
        EXPECT_EQ(d.registers.at("v13"), (std::array<float, 4>{0, 0, 1, 0}));
        EXPECT_EQ(d.registers.at("v15"), (std::array<float, 4>{0, 0, 0, 0}));
        EXPECT_EQ(d.registers.at("v16"), (std::array<float, 4>{0, 0, 0, 0}));
    }
}

TEST_F(TreePassTest, BillboardOnlyFrameDrawsTexturedBillboardsAndRestoresTheState) {
    V3DTREE* far = Plant(oak_, 60000);
    V3DTREE* pineFar = Plant(pine_, 65000, 3000);
    CullList({far, pineFar}, 0);
    ASSERT_EQ(Far(oak_).size(), 1u);
    ASSERT_TRUE(Near(oak_).empty());
    // Only the oak's billboard has a picture; the pine's is skipped.
    V3DTEXTURE* picture = V3D_NewTexture(V3D_FindPixelFormat(6, 8, 8, 8, 8));
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(oak_->billboard, nullptr);
    oak_->billboard->textures[0] = picture;
    pine_->billboard->textures[0] = nullptr;
    gfx::record::ClearLog();
    V3D_DrawTrees(nullptr, camera_);
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].vertexProgram, "vs_tree_billboard");
    // One tree's cross-faded pair of quads.
    EXPECT_EQ(draws[0].triangles, oak_->billboard->viewCount < 2 ? 2u : 4u);
    // Left behind (once the device is brought up to date): no programs, no alpha test, culling off, specular on.
    V3D_FlushRenderStates();
    V3D_ApplyVertexShader();
    V3D_ApplyPixelShader();
    EXPECT_EQ(gfx::record::LogTexts({"SetVertexShader "}).back(), "SetVertexShader null");
    EXPECT_EQ(gfx::record::LogTexts({"SetPixelShader "}).back(), "SetPixelShader null");
    EXPECT_EQ(V3D_GetCullMode(), gfx::CULL_NONE);
    EXPECT_NE(LastRenderState(gfx::RS_ALPHATESTENABLE), 1);
    EXPECT_EQ(LastRenderState(gfx::RS_SPECULARENABLE), 1);
    oak_->billboard->textures[0] = nullptr;
    V3D_ReleaseTexture(picture);
}

}  // namespace

namespace {

// --- billboard bake ------------------------------------------------------------------------------------------------

TEST(TreeBakeFolder, NamesStayBelowTheBillboardsFolder) {
    struct Case {
        const char* path;
        const char* want;  // null: refused
    } cases[] = {
        {"Trees2\\oak", "oak"},
        {"Data\\Trees\\forest\\oak.tre", "forest/oak"},
        {"data/trees/birch.tre", "birch"},
        {"data/trees/../../x.tre", nullptr},
        {"data/trees/..xyzw", nullptr},
        {"abcdefghijkC:/x.tre", nullptr},
        {"abcdefghijk/abs.tre", nullptr},
        {"Trees2\\", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "null");
        char out[64] = "unchanged";
        EXPECT_EQ(V3D_TreeBakeFolder(c.path, out, int(sizeof(out))), c.want ? 1 : 0);
        EXPECT_STREQ(out, c.want ? c.want : "");
    }
}

// The bake writes below the program's folder; the tests run it in a private one.
class TreeBakeTest : public TreePassTest {
protected:
    void SetUp() override {
        TreePassTest::SetUp();
        ASSERT_NE(getcwd(cwd_, sizeof(cwd_)), nullptr);
        out_ = std::make_unique<os::TempDir>("zx_tree_bake");
        ASSERT_EQ(chdir(out_->path().c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(cwd_), 0);
        out_.reset();
        TreePassTest::TearDown();
    }
    std::vector<std::string> Files() {
        std::vector<std::string> out;
        if (std::filesystem::exists(out_->path() + "/trees"))
            for (const auto& e : std::filesystem::recursive_directory_iterator(out_->path() + "/trees"))
                if (e.is_regular_file())
                    out.push_back(std::filesystem::relative(e.path(), out_->path()).string());
        std::sort(out.begin(), out.end());
        return out;
    }
    char cwd_[4096];
    std::unique_ptr<os::TempDir> out_;
};

TEST_F(TreeBakeTest, WithoutBatchesNothingIsWritten) {
    gfx::record::ClearLog();
    V3D_BakeTreeBillboards();
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(gfx::record::LogTexts({"Clear"}).size(), 1u);
    EXPECT_TRUE(gfx::record::LogTexts({"DrawIndexedPrimitive"}).empty());
}

TEST_F(TreeBakeTest, EachTypeGetsEighteenImagesFromSixSides) {
    // A squat type: radius 120 above half height 80 gives an orthographic box of +-320.
    Write("Trees2/bush", tw::Write(TwoPassTree(120, 160, 1, "bush.tga")));
    V3DTREETYPE* bush = AddType("bush", 0);  // its batch comes first
    V3D_LoadTreeTypeMeshes(bush);
    const double at[3] = {0, 0, 0};
    V3D_CreateTree(bush, at);
    V3D_CreateTree(oak_, at);
    gfx::record::ClearLog();
    V3D_BakeTreeBillboards();
    std::vector<std::string> want;
    for (const char* type : {"bush", "oak"})  // "Trees2\\bush": a short path gives its last component
        for (const char* image : {"alpha", "diffuse", "normal"})
            for (int v = 1; v <= 6; ++v)
                want.push_back(std::string("trees/billboards/") + type + "/" + image + "_" + std::to_string(v) +
                               ".tga");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Files(), want);
    // The bush's draws: x across the picture scaled by 1 / 320; the six headings 0, 60, ... 300 degrees.
    const auto draws = Draws();
    const size_t bushDraws = 18 * size_t(bush->meshes[0]->partCount);
    ASSERT_GE(draws.size(), bushDraws);
    std::vector<std::array<float, 4>> headings;
    for (size_t i = 0; i < draws.size(); ++i) {
        const DrawState& d = draws[i];
        EXPECT_EQ(d.vertexProgram, "vs_tree_bake");
        if (i < bushDraws) {
            EXPECT_NEAR(std::fabs(d.registers.at("v0")[0]), 1.0 / 320, 1e-7);
            if (headings.empty() || headings.back() != d.registers.at("v7"))
                headings.push_back(d.registers.at("v7"));
        }
    }
    ASSERT_EQ(headings.size(), 6u);
    for (int v = 0; v < 6; ++v) {
        float m[16];
        V3D_GetTreeHeadingMatrix(m, v * 10);
        EXPECT_EQ(headings[size_t(v)], (std::array<float, 4>{m[0], m[1], m[2], m[3]}));
    }
    // Magenta, black and the flat normal before each side's three images.
    const auto clears = gfx::record::LogTexts({"Clear"});
    ASSERT_EQ(clears.size(), 1u + 36u);
}

}  // namespace

namespace {

// --- debug shapes --------------------------------------------------------------------------------------------------

// The vertices a builder holds since its last flush.
std::vector<std::array<float, 3>> Held(const V3DPRIM* prim) {
    std::vector<std::array<float, 3>> out;
    for (const V3DPRIMVERTEX* v = prim->vertexRun; v && v != prim->vertexWrite; ++v)
        out.push_back({v->x, v->y, v->z});
    return out;
}

TEST_F(TreeDrawTest, DebugCylinderAndBoxArePlacedLikeTheirTree) {
    V3DPRIM* prim = V3D_PrimCreate(camera_);
    ASSERT_NE(prim, nullptr);
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, heading[16];
    V3D_GetTreeHeadingMatrix(heading, 0);
    const float offset[3] = {100, 0, 0}, none[3] = {0, 0, 0};
    V3D_DrawDebugCylinder(prim, identity, heading, offset, none, 500, 30);
    EXPECT_EQ(V3D_TreeCylinderTablesFilled(), 1);
    auto v = Held(prim);
    // Bottom cap, top cap (reversed) and sixteen sides.
    ASSERT_EQ(v.size(), 16u + 16u + 64u);
    EXPECT_NEAR(v[4][0], 100, 1e-3);
    EXPECT_NEAR(v[4][1], 30, 1e-3);
    EXPECT_NEAR(v[4][2], 0, 1e-3);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(std::hypot(v[size_t(i)][0] - 100, v[size_t(i)][1]), 30, 1e-3);
        EXPECT_NEAR(v[size_t(16 + i)][2], 500, 1e-3);
    }
    // The top runs backwards: its first point is above the bottom's last.
    EXPECT_NEAR(v[16][0], v[15][0], 1e-4);
    EXPECT_NEAR(v[16][1], v[15][1], 1e-4);
    V3D_PrimFlush(prim);
    // A box of 10 x 20 x 30 at the origin: the bottom face first, the top in the same corner order.
    V3DTREESHAPE box{};
    box.kind = 2;
    box.size[0] = 10, box.size[1] = 20, box.size[2] = 30;
    std::memcpy(box.matrix, identity, sizeof(identity));
    V3D_DrawDebugBox(heading, none, &box, prim);
    v = Held(prim);
    ASSERT_EQ(v.size(), 24u);
    const std::array<float, 3> want[8] = {{-5, -10, 0},  {5, -10, 0},  {5, 10, 0},  {-5, 10, 0},
                                          {-5, -10, 30}, {5, -10, 30}, {5, 10, 30}, {-5, 10, 30}};
    for (size_t i = 0; i < 8; ++i)
        for (size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(v[i][k], want[i][k], 1e-4) << i;
    V3D_DrawDebugBox(heading, none, nullptr, prim);
    EXPECT_EQ(Held(prim).size(), 24u);
    V3D_PrimDestroy(prim);
}

TEST_F(TreeDrawTest, DebugListCollectsNearTreesUntilDrawn) {
    V3DTREE* nearTree = Plant(oak_, 1000);
    V3DTREE* farTree = Plant(oak_, 60000);
    CullList({nearTree, farTree}, 0);
    EXPECT_EQ(V3D_GetTreeDebugList(), nullptr);
    V3D_SetTreeDebugDraw(1);
    CullList({nearTree, farTree}, 0);
    ASSERT_NE(V3D_GetTreeDebugList(), nullptr);
    EXPECT_EQ(V3D_GetTreeDebugList()->count, 1);
    V3DPRIM* prim = V3D_PrimCreate(camera_);
    V3D_DrawTreeDebugShapes(camera_, prim);
    EXPECT_EQ(V3D_GetTreeDebugList(), nullptr);
    // Switched off, the list is left alone and nothing is drawn.
    V3D_SetTreeDebugDraw(0);
    V3D_DrawTreeDebugShapes(camera_, prim);
    V3D_PrimDestroy(prim);
}

}  // namespace

namespace {

// --- canopy shadows ------------------------------------------------------------------------------------------------

// One quad of the 2D batch as drawn: the bound stage-0 texture and its four vertices (x, y).
struct SpriteDraw {
    std::string texture;
    std::vector<std::array<float, 2>> corners;
};
std::vector<SpriteDraw> SpriteDraws() {
    std::vector<SpriteDraw> out;
    std::string bound;
    for (const gfx::record::Call& c : gfx::record::GetLog()) {
        if (c.text.rfind("SetTexture 0 ", 0) == 0)
            bound = c.text.substr(13);
        else if (c.text.rfind("Draw", 0) == 0 && !c.data.empty() && c.data.size() % 32 == 0)
            for (size_t q = 0; q + 4 <= c.data.size() / 32; q += 4) {
                SpriteDraw d{bound, {}};
                for (size_t v = q; v < q + 4; ++v)
                    d.corners.push_back({FloatAt(c.data, v * 8), FloatAt(c.data, v * 8 + 1)});
                out.push_back(d);
            }
    }
    return out;
}

TEST_F(TreePassTest, CanopyTreesStampRotatedShadowsAroundTheCamera) {
    for (const char* name :
         {"trees2/treecanopyshadow.tga", "trees2/treecanopyshadow_small.tga", "trees2/treecanopyfilter.tga"})
        Write(name, terrainwriter::RgbaTga(
                        32, 32, [](int, int, uint8_t* rgba) { rgba[0] = rgba[1] = rgba[2] = rgba[3] = 128; }));
    V3D_CreateCanopyShadowTextures(nullptr);
    ASSERT_NE(V3D_GetCanopyShadowTarget(), nullptr);
    // Nothing on the near chains: the map is cleared and filtered but holds no tree.
    EXPECT_EQ(V3D_RenderCanopyShadows(), 0);
    Write("Trees2/wide", tw::Write(TwoPassTree(512, 800, 1, "wide.tga")));
    Write("Trees2/narrow", tw::Write(TwoPassTree(511.9f, 800, 1, "narrow.tga")));
    V3DTREETYPE* wide = AddType("wide", 0);
    V3DTREETYPE* narrow = AddType("narrow", 1);
    V3D_LoadTreeTypeMeshes(wide);
    V3D_LoadTreeTypeMeshes(narrow);
    ASSERT_EQ(wide->canopy, 1);
    // 8192 units is 512 texels: the map's corner. (The 2D rejection test takes the pivot for the sprite's corner, so
    // a tree centred on the far edges, as at (-8192, 8192), is left out.)
    const double corner[3] = {camera_->posD[0] - 8192, camera_->posD[1] - 8192, 0};
    const double middle[3] = {camera_->posD[0], camera_->posD[1], 0};
    V3DTREE* a = V3D_CreateTree(wide, corner);
    V3DTREE* b = V3D_CreateTree(narrow, middle);
    a->headingStep = 59;
    CullList({a, b}, 0);
    gfx::record::ClearLog();
    EXPECT_EQ(V3D_RenderCanopyShadows(), 1);
    const auto sprites = SpriteDraws();
    ASSERT_EQ(sprites.size(), 3u);
    // The wide tree: the large picture, centred on texel (0, 0), turned by 59 x 6 degrees (6 short of a turn).
    const double angle = (3600 - 59 * 60) * 3.14159265358979 / 1800, c = std::cos(angle), s = std::sin(angle);
    EXPECT_NEAR(sprites[0].corners[0][0], c * -32 - s * -32, 0.01);
    EXPECT_NEAR(sprites[0].corners[0][1], s * -32 + c * -32, 0.01);
    // The narrow one: the small picture around the middle, unturned, 2 x 31.99 (31 whole) texels wide.
    EXPECT_NE(sprites[1].texture, sprites[0].texture);
    EXPECT_NEAR(sprites[1].corners[0][0], 512 - 31, 0.01);
    EXPECT_NEAR(sprites[1].corners[0][1], 512 - 31, 0.01);
    // The filter over the whole map.
    EXPECT_NE(sprites[2].texture, sprites[1].texture);
}

}  // namespace

namespace {

// --- texture use ---------------------------------------------------------------------------------------------------

// Two tree materials made in place of a material pack: the oak's first mesh uses 0 (bark) and its billboard 1.
class TreeTextureUseTest : public TreePassTest {
protected:
    void SetUp() override {
        TreePassTest::SetUp();
        g_trees.materialCount = 2;
        g_trees.materialRecords = static_cast<V3DTEXLOAD*>(V3D_Malloc(2 * sizeof(V3DTEXLOAD)));
        g_trees.materialUsed = static_cast<int32_t*>(V3D_Malloc(2 * sizeof(int32_t)));
        g_trees.materialReported = static_cast<int32_t*>(V3D_Malloc(2 * sizeof(int32_t)));
        const V3DFORMAT* format = V3D_FindPixelFormat(6, 8, 8, 8, 8);
        const char* names[2] = {"bark.dds", "oakboard.dds"};
        for (int i = 0; i < 2; ++i) {
            g_trees.materialRecords[i] = V3DTEXLOAD{};
            g_trees.materialRecords[i].name = names[i];
            g_trees.materialRecords[i].texture = textures_[i] = V3D_NewTexture(format);
            g_trees.materialRecords[i].width = 64 << i;
            g_trees.materialUsed[i] = g_trees.materialReported[i] = 0;
        }
        for (int m = 0; m < oak_->lodCount; ++m)
            for (int p = 0; p < oak_->meshes[m]->partCount; ++p)
                oak_->meshes[m]->parts[p].materialIndex[0] = 0;
        oak_->billboard->materialIndex[0] = 1;
    }
    void TearDown() override {
        for (V3DTEXTURE* t : textures_)
            V3D_ReleaseTexture(t);
        TreePassTest::TearDown();
    }
    // One call with room for four loads and four releases: the names loaded and the textures released.
    std::pair<std::vector<std::string>, std::vector<V3DTEXTURE*>> Update(int maxLoads = 4) {
        V3DTEXLOAD records[4];
        V3DTEXLOAD* loads[4] = {&records[0], &records[1], &records[2], &records[3]};
        V3DTEXTURE* releases[4] = {};
        int loaded = -1, released = -1;
        V3D_UpdateTreeTextureUse(maxLoads, loads, 4, releases, &loaded, &released);
        std::vector<std::string> names;
        for (int i = 0; i < loaded; ++i) {
            names.push_back(records[i].name);
            EXPECT_EQ(records[i].texture, textures_[names.back() == "bark.dds" ? 0 : 1]);
            EXPECT_EQ(records[i].width, names.back() == "bark.dds" ? 64 : 128);
        }
        return {names, std::vector<V3DTEXTURE*>(releases, releases + released)};
    }
    V3DTEXTURE* textures_[2] = {};
};

TEST_F(TreeTextureUseTest, DrawnTypesLoadTheirTexturesOnceAndReleaseThemWhenUnused) {
    V3DTREE* tree = Plant(oak_, 1000);
    CullList({tree}, 0);
    // Frame 1: the oak was drawn: both of its textures are asked for and marked as loading.
    auto [loads, releases] = Update();
    EXPECT_EQ(loads, (std::vector<std::string>{"bark.dds", "oakboard.dds"}));
    EXPECT_TRUE(releases.empty());
    EXPECT_NE(textures_[0]->flags & V3D_TEX_LOADING, 0u);
    // While loading they are passed over; the loads complete.
    CullList({tree}, 0);
    EXPECT_TRUE(Update().first.empty());
    textures_[0]->flags &= ~V3D_TEX_LOADING;
    textures_[1]->flags &= ~V3D_TEX_LOADING;
    // Drawn again: nothing new. Frame 2 without the oak: both released.
    CullList({tree}, 0);
    EXPECT_TRUE(Update().first.empty());
    std::tie(loads, releases) = Update();
    EXPECT_TRUE(loads.empty());
    EXPECT_EQ(releases, (std::vector<V3DTEXTURE*>{textures_[0], textures_[1]}));
    // No room for loads ends the walk at once.
    CullList({tree}, 0);
    EXPECT_TRUE(Update(0).first.empty());
    CullList({tree}, 0);
    EXPECT_EQ(Update().first.size(), 2u);
}

}  // namespace

namespace {

// --- billboards ------------------------------------------------------------------------------------------------------

// Eight pictures in two columns of 0.2 x 0.1 (corner 1's u, corner 3's v) on a builder of the test's own.
class TreeBillboardTest : public TreeDrawTest {
protected:
    void SetUp() override {
        TreeDrawTest::SetUp();
        prim_ = V3D_PrimCreate(camera_);
        ASSERT_NE(prim_, nullptr);
        V3D_BeginTreeBillboards(prim_);
        board_.viewCount = 8;
        const float uv[4][2] = {{0, 0}, {0.2f, 0}, {0.2f, 0.1f}, {0, 0.1f}};
        std::memcpy(board_.uv, uv, sizeof(uv));
    }
    void TearDown() override {
        V3D_PrimDestroy(prim_);
        TreeDrawTest::TearDown();
    }
    // Each quad drawn: (picture, alpha), the picture found from its first corner's atlas offset.
    std::vector<std::pair<int, int>> Draw(float yaw, int8_t rotation) {
        V3D_PrimFlush(prim_);
        camera_->angles[0] = yaw;
        const float at[3] = {0, 5000, 0};
        V3D_DrawBillboardQuad(camera_, &board_, at, rotation);
        std::vector<std::pair<int, int>> out;
        for (const V3DPRIMVERTEX* v = prim_->vertexRun; v && v < prim_->vertexWrite; v += 4) {
            const int column = int(std::lround(v->u0 / (0.2 + 0.0390625)));
            const int row = int(std::lround(v->v0 / (0.1 + 0.01953125)));
            out.emplace_back(row * 2 + column, int(v->color >> 24));
        }
        return out;
    }
    V3DPRIM* prim_ = nullptr;
    V3DTREEBILLBOARD board_{};
};

TEST_F(TreeBillboardTest, CrossFadesTheTwoPicturesNearestTheViewingAngle) {
    // Viewing angle = yaw + 180 degrees - rotation x 6 degrees; picture k every 45 degrees.
    using Quads = std::vector<std::pair<int, int>>;
    // Just past picture 3's angle (135 degrees): picture 4 faded out, picture 3 whole.
    const Quads past = Draw(-449.9f, 0);
    ASSERT_EQ(past.size(), 2u);
    EXPECT_EQ(past[0], (std::pair<int, int>{4, 0}));
    EXPECT_EQ(past[1].first, 3);
    EXPECT_GE(past[1].second, 254);
    // Half way between 3 and 4: both at 255 x (1 - 0.5^1.7).
    const int half = int(255 * (1 - std::pow(0.5, 1.7)));
    EXPECT_EQ(half, 176);
    EXPECT_EQ(Draw(-225, 0), (Quads{{4, half}, {3, half}}));
    // A rotation of -10 adds 60 degrees.
    EXPECT_EQ(Draw(-1800 + 0.1f, -10), Draw(-1200 + 0.1f, 0));
    // Past the last picture the fade runs into picture 0.
    EXPECT_EQ(Draw(1800 - 225, 0), (Quads{{0, half}, {7, half}}));
    // One picture: one quad, whole.
    board_.viewCount = 1;
    EXPECT_EQ(Draw(123, 45), (Quads{{0, 255}}));
}

TEST_F(TreeBillboardTest, AnyHeadingOrRotationStaysInTheAtlas) {
    const float yaws[] = {1e9f, -1e9f, 36000.5f, -7200.25f, std::nanf(""), std::numeric_limits<float>::infinity()};
    for (float yaw : yaws)
        for (int rotation : {-128, -61, 0, 59, 127}) {
            SCOPED_TRACE(std::to_string(yaw) + " " + std::to_string(rotation));
            const auto quads = Draw(yaw, int8_t(rotation));
            ASSERT_EQ(quads.size(), 2u);
            for (const auto& q : quads) {
                EXPECT_GE(q.first, 0);
                EXPECT_LT(q.first, 8);
                EXPECT_GE(q.second, 0);
                EXPECT_LE(q.second, 255);
            }
        }
}

}  // namespace
