// Triangle collection in a box (main and clipper lists, touching boxes, hidden and skinned nodes) and the cut-out
// volumes of clipper nodes (a cube's planes through its world corners, extents, rebuilding in place).
#include <cmath>
#include <cstring>
#include <vector>

#include "core/alloc.h"
#include "models/model_draw.h"
#include "models/model_queries.h"
#include "models/tests/model_test_support.h"
#include "models/v3d_instance.h"

namespace mtest {
namespace {

// A part of one triangle.
Part Triangle(int material, const Vertex& a, const Vertex& b, const Vertex& c) {
    Part p;
    p.material = material;
    p.vertices = {a, b, c};
    p.indices = {0, 1, 2};
    return p;
}

// The unit cube [0, 1]^3 with every face counter-clockwise seen from outside.
Part Cube() {
    Part p;
    p.material = 0;
    for (int i = 0; i < 8; ++i)
        p.vertices.push_back(V(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)));
    p.indices = {0, 2, 3, 0, 3, 1,   // z = 0, seen from below
                 4, 5, 7, 4, 7, 6,   // z = 1
                 0, 1, 5, 0, 5, 4,   // y = 0
                 2, 6, 7, 2, 7, 3,   // y = 1
                 0, 4, 6, 0, 6, 2,   // x = 0
                 1, 3, 7, 1, 7, 5};  // x = 1
    return p;
}

std::vector<V3DCOLLECTEDTRI*> Items(V3DCOLLECTEDTRI* head) {
    std::vector<V3DCOLLECTEDTRI*> out;
    for (; head; head = head->next)
        out.push_back(head);
    return out;
}

class CollectTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        pool_ = V3D_PoolCreate(nullptr, 100, sizeof(V3DCOLLECTEDTRI));
        ModelWriter w = Head(6, {"stone", "bump"});
        w.NodeChunk(Bounded(MakeNode("wall", "", {Quad(0)}), 0.5f, 0.5f, 0, 1));
        w.NodeChunk(Bounded(MakeNode("hidden", "", {Quad(1)}), 0.5f, 0.5f, 0, 1));
        w.NodeChunk(Bounded(MakeNode("skinned", "", {Quad(1)}), 0.5f, 0.5f, 0, 1));
        w.NodeChunk(Bounded(
            MakeNode("clipper", "", {Quad(1, -1.0f), Triangle(1, V(0, 0, -2), V(2, 0, -2), V(0, 3, -5))}), 0, 0, 0, 9));
        w.End();
        ASSERT_NE(Load(w.bytes()), nullptr) << status_;
        V3D_FindNode("hidden", model_)->flags |= NODE_HIDDEN;
        V3D_FindNode("skinned", model_)->flags |= NODE_SKINNED;
        V3D_FindNode("clipper", model_)->flags |= NODE_HIDDEN;
        Mat("stone")->flags |= V3D_MAT_TWOSIDED;
        model_->collectFlags = 0x100;
        V3D_UpdateModelMatrices(model_);
        instance_ = V3D_CreateModelInstance(model_);
    }
    void TearDown() override {
        Mat("stone")->flags &= ~V3D_MAT_TWOSIDED;
        V3D_FreeModelInstance(instance_);
        V3D_PoolDestroy(pool_);
        ModelTest::TearDown();
    }
    V3DPOOL* pool_ = nullptr;
    V3DINSTANCE* instance_ = nullptr;
};

TEST_F(CollectTest, MainAndClipperLists) {
    const double origin[3] = {0, 0, 0};
    const float box[6] = {-0.5f, -0.5f, -1, 2, 2, 1};
    V3DCOLLECTEDTRI *main = nullptr, *clippers = nullptr;
    int user = 0;
    V3D_CollectInstanceTriangles(instance_, origin, pool_, &main, box, &clippers, &user);
    // The wall's two triangles only: the hidden and the skinned node never contribute.
    const auto items = Items(main);
    ASSERT_EQ(items.size(), 2u);
    for (V3DCOLLECTEDTRI* t : items) {
        EXPECT_EQ(t->tag, 0x1 | 0x10 | 0x100);
        EXPECT_EQ(t->user, &user);
    }
    // The quad's triangles were pushed in index order: the second is at the head; (0, 2, 3) has corner2 (0, 1, 0).
    EXPECT_EQ(items[0]->corner2[1], 1.0f);
    EXPECT_EQ(items[0]->corner1[0], 1.0f);

    // The hidden clipper: the triangle part (a run of one, tag 0) in front of the quad's run (tag 0, then 1).
    const auto runs = Items(clippers);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0]->tag, 0);
    const float triBox[6] = {0, 0, -5, 2, 3, -2};
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(runs[0]->boxMin[a], triBox[a]);
        EXPECT_EQ(runs[0]->boxMax[a], triBox[3 + a]);
    }
    EXPECT_EQ(runs[1]->tag, 0);
    EXPECT_EQ(runs[2]->tag, 1);
    EXPECT_EQ(runs[1]->boxMin[2], -1.0f);
    EXPECT_EQ(runs[1]->boxMax[0], 1.0f);

    // Without a clipper list head the clipper contributes nothing; the model form finds the same main triangles.
    V3DCOLLECTEDTRI* again = nullptr;
    V3D_CollectModelTriangles(model_, pool_, &again, box, nullptr, nullptr);
    EXPECT_EQ(Items(again).size(), 2u);
}

TEST_F(CollectTest, TouchingBoxesAndPlacedInstances) {
    const struct {
        float box[6];
        double origin[3];
        size_t count;
    } cases[] = {
        {{-2, -2, -1, 0, 0, 1}, {0, 0, 0}, 2},           // touches the corner (0, 0, 0) shared by both triangles
        {{1.001f, 0, -1, 2, 2, 1}, {0, 0, 0}, 0},        // just past the wall
        {{-0.5f, -0.5f, -1, 2, 2, 1}, {-100, 0, 0}, 0},  // the instance at 0 seen from 100 units away
        {{99.5f, -0.5f, -1, 102, 2, 1}, {-100, 0, 0}, 2},
    };
    for (const auto& c : cases) {
        V3DCOLLECTEDTRI* main = nullptr;
        V3D_CollectInstanceTriangles(instance_, c.origin, pool_, &main, c.box, nullptr, nullptr);
        EXPECT_EQ(Items(main).size(), c.count) << c.box[0] << " from " << c.origin[0];
        V3DCOLLECTEDTRI* model = nullptr;
        V3D_CollectModelTriangles(model_, pool_, &model, c.box, nullptr, nullptr);
        EXPECT_EQ(Items(model).size(), c.count) << "model form " << c.box[0];
    }
    V3D_CollectInstanceTriangles(nullptr, nullptr, pool_, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(CollectTest, AClipperPartIsCollectedWholeOrNotAtAll) {
    // A pool of four blocks that cannot grow: the first round takes three (the quad's two, the triangle's one); in the
    // second the quad finds one block for its two triangles and gives it back, and the triangle part takes it.
    V3DPOOL* small = V3D_PoolCreate(nullptr, 4, sizeof(V3DCOLLECTEDTRI));
    const V3DMallocFn saved = V3D_MallocHook;
    V3D_MallocHook = [](size_t) -> void* { return nullptr; };
    const double origin[3] = {0, 0, 0};
    const float box[6] = {5, 5, 5, 6, 6, 6};  // away from the wall: only clipper records are taken
    V3DCOLLECTEDTRI *main = nullptr, *clippers = nullptr, *second = nullptr;
    V3D_CollectInstanceTriangles(instance_, origin, small, &main, box, &clippers, nullptr);
    V3D_CollectInstanceTriangles(instance_, origin, small, &main, box, &second, nullptr);
    V3D_MallocHook = saved;
    EXPECT_EQ(main, nullptr);
    EXPECT_EQ(Items(clippers).size(), 3u);
    const auto items = Items(second);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->tag, 0);
    EXPECT_EQ(items[0]->boxMin[2], -5.0f);  // the triangle part's bounds
    V3D_PoolDestroy(small);
}

// ---- Cut-out volumes ----

class ClipperTest : public ModelTest {
protected:
    void TearDown() override {
        V3D_FreeClipperPlanes(group_);
        ModelTest::TearDown();
    }
    V3DMODEL* Build(bool withBase) {
        ModelWriter w = Head(6);
        if (withBase)
            w.NodeChunk(MakeNode("base", ""));
        w.NodeChunk(MakeNode("clipper_pit", withBase ? "base" : "", {Cube()}));
        w.NodeChunk(MakeNode("Clipper", "", {Cube()}));  // the name test is case-sensitive
        w.NodeChunk(MakeNode("clipperflat", "", {Quad(0, 0.0f), Triangle(0, V(0, 0, 0), V(1, 1, 0), V(2, 2, 0))}));
        w.End();
        return Load(w.bytes());
    }
    V3DCUTOUTGROUP* group_ = nullptr;
};

TEST_F(ClipperTest, CubePlanesPassThroughTheirWorldCornersAndPointOut) {
    ASSERT_NE(Build(true), nullptr) << status_;
    V3DMATRIX turn;
    V3D_MatRotationZ(&turn, 900);  // a quarter turn: (x, y) -> (-y, x)
    const double at[3] = {1000.5, -2000, 3};
    group_ = V3D_BuildClipperPlanes(&turn, model_, nullptr, at);
    ASSERT_NE(group_, nullptr);
    ASSERT_EQ(group_->volumeCount, 2);
    const V3DCUTOUT& pit = group_->volumes[0];
    ASSERT_EQ(pit.planeCount, 12);
    // The cube placed: x in [999.5, 1000.5], y in [-2000, -1999], z in [3, 4].
    EXPECT_NEAR(pit.minX, 999.5, 1e-5);
    EXPECT_NEAR(pit.maxX, 1000.5, 1e-5);
    EXPECT_NEAR(pit.minY, -2000, 1e-5);
    EXPECT_NEAR(pit.maxY, -1999, 1e-5);
    auto side = [](const V3DCUTOUTPLANE& p, double x, double y, double z) { return p.a * x + p.b * y + p.c * z - p.d; };
    for (int i = 0; i < 12; ++i) {
        const V3DCUTOUTPLANE& p = pit.planes[i];
        EXPECT_NEAR(p.a * p.a + p.b * p.b + p.c * p.c, 1.0, 1e-9);
        for (int k = 0; k < 8; ++k) {
            // Every corner lies on or inside every plane; the centre strictly inside.
            const double x = 1000.5 - ((k >> 1) & 1), y = -2000 + (k & 1), z = 3 + ((k >> 2) & 1);
            EXPECT_LE(side(p, x, y, z), 1e-6) << "plane " << i << " corner " << k;
        }
        EXPECT_LT(side(p, 1000, -1999.5, 3.5), -0.49);
    }
    // A point just outside one face is outside the volume.
    bool outside = false;
    for (int i = 0; i < 12; ++i)
        outside = outside || side(pit.planes[i], 1000, -1999.5, 4.01) > 0;
    EXPECT_TRUE(outside);
    // The flat clipper has no steep triangle: no extent, and the group's is the pit's. Its degenerate triangle rejects
    // no point.
    const V3DCUTOUT& flat = group_->volumes[1];
    EXPECT_EQ(flat.minX, double(1e38f));
    EXPECT_EQ(flat.maxY, -double(1e38f));
    EXPECT_EQ(flat.planes[2].a, 0.0);
    EXPECT_EQ(flat.planes[2].d, 0.0);
    EXPECT_EQ(group_->minX, pit.minX);
    EXPECT_EQ(group_->maxY, pit.maxY);

    // Rebuilding for a new placement reuses every allocation.
    V3DCUTOUTPLANE* planes = pit.planes;
    const double moved[3] = {0, 0, 0};
    EXPECT_EQ(V3D_BuildClipperPlanes(&turn, model_, group_, moved), group_);
    EXPECT_EQ(group_->volumes[0].planes, planes);
    EXPECT_NEAR(group_->maxX, 0, 1e-9);
}

TEST_F(ClipperTest, MissingBaseForeignGroupsAndNullArguments) {
    V3DMATRIX identity = V3D_IdentityMatrix;
    const double at[3] = {0, 0, 0};
    ASSERT_NE(Build(false), nullptr);
    EXPECT_EQ(V3D_BuildClipperPlanes(&identity, model_, nullptr, at), nullptr);  // no "base"
    ModelWriter w = Head(6);
    w.NodeChunk(MakeNode("base", "", {Quad(0)}));
    w.End();
    ASSERT_NE(Load(w.bytes()), nullptr);
    EXPECT_EQ(V3D_BuildClipperPlanes(&identity, model_, nullptr, at), nullptr);  // no clipper
    // A group made for another model is rebuilt to fit this one instead of being written past its arrays.
    ASSERT_NE(Build(true), nullptr);
    group_ = static_cast<V3DCUTOUTGROUP*>(V3D_Malloc(sizeof(V3DCUTOUTGROUP)));
    std::memset(group_, 0, sizeof *group_);
    EXPECT_EQ(V3D_BuildClipperPlanes(&identity, model_, group_, at), group_);
    ASSERT_EQ(group_->volumeCount, 2);
    EXPECT_EQ(group_->volumes[0].planeCount, 12);
    EXPECT_EQ(V3D_BuildClipperPlanes(nullptr, model_, group_, at), group_);
    EXPECT_EQ(V3D_BuildClipperPlanes(&identity, nullptr, nullptr, at), nullptr);
}

}  // namespace
}  // namespace mtest
