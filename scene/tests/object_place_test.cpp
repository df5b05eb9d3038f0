// Tests of object placement (setters, transform, bounds, the spatial hash, clipper rebuilds), the update queue and
// the update, settling trees, and the angle utilities.
#include <cmath>
#include <cstring>

#include "core/spatial_hash.h"
#include "models/v3d_instance.h"
#include "scene/tests/object_test_support.h"

using namespace objtest;

namespace {

// Exercises the path from a placement change to its effects in the scene. A setter records the new
// value, marks the object and queues it; flushing the queue then applies the change to the
// instance, the bounds, the hash grid or the owners. The tests therefore change an object, flush,
// and look at its flags or at what the fakes recorded. Leftover work from creating an object is
// flushed or cleared first wherever it would blur a count. Scene and fakes are new for each test,
// so nothing carries over between them.
class PlacementTest : public ObjectTest {};

// Follows the links inside the objects themselves, so an empty queue gives 0 and an object linked
// to itself would keep the loop from ending.
int QueueLength(V3DSCENE* scene) {
    int n = 0;
    for (auto* o = static_cast<V3DOBJECT*>(scene->updateQueue); o; o = o->queueNext)
        ++n;
    return n;
}

TEST_F(PlacementTest, SettersMarkAndQueueOnlyOnChange) {
    V3DOBJECT* o = Add(BaseModel());
    // A new object is already queued by its creation. Without this flush the entry and the flag
    // below could come from that and not from the setter.
    V3D_FlushObjectUpdates(scene_);
    EXPECT_EQ(scene_->updateQueue, nullptr);
    EXPECT_EQ(o->transformDirty, 0);

    const double p[3] = {10, 20, 30};
    V3D_SetObjectPosition(o, p);
    V3D_SetObjectPosition(o, p);
    EXPECT_EQ(QueueLength(scene_), 1);
    EXPECT_EQ(o->transformDirty, 1);
    EXPECT_EQ(o->cellDirty, 1);
    V3D_FlushObjectUpdates(scene_);
    // Cleared by hand, so that the check below shows whether setting the same position marks the
    // cell again.
    o->cellDirty = 0;
    V3D_SetObjectPosition(o, p);
    EXPECT_EQ(QueueLength(scene_), 0);
    EXPECT_EQ(o->cellDirty, 0);

    // A zero of the other sign is a different position.
    const double negativeZero[3] = {10, 20, -0.0};
    V3D_FlushObjectUpdates(scene_);
    const double zero[3] = {10, 20, 0.0};
    // The height goes from 30 to +0.0 first, so the next call differs in nothing but the sign of
    // the zero. As 0.0 == -0.0 holds in C++, the entry expected there needs a comparison that sees
    // the sign.
    V3D_SetObjectPosition(o, zero);
    V3D_FlushObjectUpdates(scene_);
    V3D_SetObjectPosition(o, negativeZero);
    EXPECT_EQ(QueueLength(scene_), 1);
    V3D_FlushObjectUpdates(scene_);

    // Unchanged angles still queue, without marking.
    V3D_SetObjectRotation(o, 0, 0, 0);
    EXPECT_EQ(QueueLength(scene_), 1);
    EXPECT_EQ(o->transformDirty, 0);
    EXPECT_EQ(o->rotationDirty, 0);
    V3D_SetObjectRotation(o, 0, NAN, 0);
    EXPECT_EQ(o->rotationDirty, 1);
    // Puts a finite angle back before the flush, so that no transform is worked out from the NaN.
    V3D_SetObjectRotation(o, 0, 0, 0);
    V3D_FlushObjectUpdates(scene_);
}

TEST_F(PlacementTest, TurnedBoxBoundsAndHashEntry) {
    const float box[6] = {0, -5, 0, 20, 5, 10};
    V3DMODEL* model = Model({BoxNode("base", "", box)});
    const double p[3] = {100, 0, 0};
    // Angles are in tenths of a degree, so 900 is the quarter turn. The box is off centre in x and
    // longer there than in y, which makes swapped axes or a turn the wrong way show in the bounds.
    V3DOBJECT* o = Add(model, p, nullptr, 900);
    V3D_FlushObjectUpdates(scene_);
    double bounds[6];
    V3D_GetObjectBounds(bounds, o);
    // A quarter turn about z maps (x, y) to (-y, x).
    const double expected[6] = {95, 0, 0, 105, 20, 10};
    // With y from -5 to 5, x becomes 100 - 5 to 100 + 5, that is 95 to 105; the old x range 0 to
    // 20 becomes y, and z stays 0 to 10.
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(bounds[i], expected[i], 1e-4) << i;
    // Half the diagonal of the turned box, whose half sides are 5, 10 and 5: the root of 150,
    // about 12.25.
    EXPECT_NEAR(o->radius, std::sqrt(5.0 * 5 + 10 * 10 + 5 * 5), 0.01);
    // The squared radius of 150 times 100 gives 15000, the square of ten radii.
    EXPECT_NEAR(o->animDistance2, 100 * (25 + 100 + 25), 0.01);
    ASSERT_NE(o->hashEntry, nullptr);
    EXPECT_EQ(V3D_SpatialHashCount(scene_->objectHash), 1);

    // Bounds that are not finite take the object out of the grid until they are finite again.
    const double lost[3] = {NAN, 0, 0};
    V3D_SetObjectPosition(o, lost);
    V3D_FlushObjectUpdates(scene_);
    EXPECT_EQ(o->hashEntry, nullptr);
    EXPECT_EQ(V3D_SpatialHashCount(scene_->objectHash), 0);
    V3D_SetObjectPosition(o, p);
    V3D_FlushObjectUpdates(scene_);
    EXPECT_NE(o->hashEntry, nullptr);
    // The first three values are the middle of the turned box: x between 95 and 105, y between 0
    // and 20, z between 0 and 10.
    V3DHASHSPHERE query{100, 10, 5, 1, 0};
    // Has room for more than the one expected hit, so an entry left behind by the earlier moves
    // would show in the count.
    V3DHASHITEM* found[4];
    ASSERT_EQ(V3D_SpatialHashQuery(scene_->objectHash, &query, found, 4, 0), 1);
    EXPECT_EQ(found[0]->data, o);
}

TEST_F(PlacementTest, FlatBoxIsTwoUnitsThick) {
    const float flat[6] = {-10, -10, 5, 10, 10, 5};
    V3DOBJECT* o = Add(Model({BoxNode("base", "", flat)}));
    double bounds[6];
    V3D_GetObjectBounds(bounds, o);  // computes at once while dirty
    // The box has no height at z = 5, so one unit is added on either side, giving 4 to 6.
    EXPECT_NEAR(bounds[2], 4.0, 1e-6);
    EXPECT_NEAR(bounds[5], 6.0, 1e-6);
    // The radius is taken from the thickened box: 100 + 100 + 1 = 201. The flat box would give the
    // root of 200, about 0.035 less, which the tolerance of 0.01 tells apart.
    EXPECT_NEAR(o->radius, std::sqrt(201.0), 0.01);
}

TEST_F(PlacementTest, NullAndNullObjectBounds) {
    double out[6];
    V3D_GetObjectBounds(out, &V3D_NullObject);
    // The float 1e38 widened, not the double 1e38.
    EXPECT_EQ(out[0], -9.9999996802856925e37);
    EXPECT_EQ(out[5], 9.9999996802856925e37);
    V3D_GetObjectBounds(out, nullptr);
    EXPECT_EQ(out[3], 0.0);
    V3D_GetObjectBoundsAbove(nullptr, &V3D_NullObject, out, 0.0);
    // An inverted box, with the minimum above the maximum, is the answer when nothing counts. Its
    // limits are the double 1e38, unlike the widened float above.
    EXPECT_EQ(out[0], 1e38);
    EXPECT_EQ(out[3], -1e38);
}

TEST_F(PlacementTest, BoundsAboveAHeight) {
    // Two nodes: a low slab and a tower reaching 50 units up.
    const float slab[6] = {-20, -20, 0, 20, 20, 2};
    const float tower[6] = {-2, -2, 0, 2, 2, 50};
    V3DOBJECT* o = Add(Model({BoxNode("base", "", slab), BoxNode("tower", "base", tower)}));
    double out[6], corners[24];
    // The slab ends at height 2 and is left out, so x runs from -2 to 2 and not from -20 to 20. At
    // 60, above the tower's top of 50, no node is left and the box comes back inverted.
    V3D_GetObjectBoundsAbove(corners, o, out, 10.0);
    EXPECT_NEAR(out[0], -2, 1e-4);
    EXPECT_NEAR(out[3], 2, 1e-4);
    EXPECT_NEAR(out[5], 50, 1e-4);
    V3D_GetObjectBoundsAbove(nullptr, o, out, 60.0);
    EXPECT_EQ(out[0], 1e38);
}

TEST_F(PlacementTest, MovedClipperRebuildsOneRectangleOverBothSpots) {
    int terrainRecord = 0;
    // The fakes never read through the terrain pointer, so the address of a local int is enough.
    V3D_AddTerrainObject(scene_, reinterpret_cast<V3DTERRAIN*>(&terrainRecord));
    // A wall standing in the plane y = 0 from x = 0 to 10.
    modelwriter::Node wall = EmptyNode("clipper", "base");
    modelwriter::Part part;
    auto v = [](float x, float y, float z) { return modelwriter::Vertex{{x, y, z}, {0, 1, 0}, 0, 0}; };
    part.vertices = {v(0, 0, 0), v(10, 0, 0), v(10, 0, 10), v(0, 0, 10)};
    part.indices = {0, 1, 2, 0, 2, 3};
    wall.parts = {part};
    const float wallBox[6] = {0, 0, 0, 10, 0, 10};
    std::copy(wallBox, wallBox + 6, wall.box);
    V3DOBJECT* o = Add(BaseModel({}, {wall}));
    ASSERT_NE(o->clipper, nullptr);
    EXPECT_EQ(Fakes().made["clipper"], 1);
    V3D_FlushObjectUpdates(scene_);
    // Drops the rebuilds caused by creating the wall, so that the move alone is counted.
    Fakes().rebuilds.clear();
    const double p[3] = {100, 50, 0};
    V3D_SetObjectPosition(o, p);
    V3D_FlushObjectUpdates(scene_);
    ASSERT_EQ(Fakes().rebuilds.size(), 1u);
    // The wall covered x 0 to 10 at y = 0 and now covers x 100 to 110 at y = 50. The rectangle
    // around both ends at (110, 50), and the upper corner is given one unit further out.
    EXPECT_EQ(Fakes().rebuilds[0], (std::vector<int>{0, 0, 111, 51}));
    V3D_DeleteSceneObject(o);
    EXPECT_EQ(Fakes().freed["clipper"], 1);
}

TEST_F(PlacementTest, QueueAndUpdateRules) {
    V3DOBJECT* blank = V3D_CreateBlankObject(scene_);
    V3D_QueueObjectUpdate(blank);
    EXPECT_EQ(scene_->updateQueue, nullptr);  // no instance and not a tree
    V3D_PoolFree(scene_->objectPool, blank);

    V3DOBJECT* a = Add(BaseModel());
    V3DOBJECT* b = Add(BaseModel());
    // Newest first.
    EXPECT_EQ(scene_->updateQueue, b);
    EXPECT_EQ(b->queueNext, a);
    // Queuing an object that is already in the queue adds no second entry.
    V3D_QueueObjectUpdate(a);
    EXPECT_EQ(QueueLength(scene_), 2);
    // Updating one object directly also unlinks it. Here it is the last entry, so the link of the
    // one before it must become null.
    V3D_UpdateSceneObject(a);
    EXPECT_EQ(QueueLength(scene_), 1);
    EXPECT_EQ(b->queueNext, nullptr);
    V3D_FlushObjectUpdates(scene_);

    // Not queued: dirty flags stay, nothing is applied.
    a->transformDirty = 1;
    V3D_UpdateSceneObject(a);
    EXPECT_EQ(a->transformDirty, 1);
    a->transformDirty = 0;

    // A draw-callback object is posed by its owner: its instance keeps the old position.
    V3D_SetObjectDrawCallback(b, [](V3DCAMERA*, V3DOBJECT*, int) { return 0; });
    const double p[3] = {7, 8, 9};
    V3D_SetObjectPosition(b, p);
    V3D_FlushObjectUpdates(scene_);
    EXPECT_EQ(b->instance->position[0], 0.0);
    V3D_SetObjectPosition(a, p);
    V3D_FlushObjectUpdates(scene_);
    EXPECT_EQ(a->instance->position[0], 7.0);
    // The stamp ends one below the sky's counter: 39 with the fake's 40.
    EXPECT_EQ(a->shadowStamp, Fakes().shadowCounter - 1);
}

TEST_F(PlacementTest, DirtyTreeOnlyMoves) {
    int type = 0;
    const double p[3] = {1, 2, 3};
    V3DOBJECT* tree = V3D_AddTreeObject(scene_, &type, p);
    const double q[3] = {4, 5, 6};
    V3D_SetObjectPosition(tree, q);
    EXPECT_EQ(scene_->updateQueue, tree);
    V3D_FlushObjectUpdates(scene_);
    // This key counts calls to move the tree. Creation hands over its position another way, so
    // just the one later move counts.
    EXPECT_EQ(Fakes().made["treeMove"], 1);
    EXPECT_EQ(tree->transformDirty, 0);
}

// Settling: (tree distance from the point, with a sky) -> re-seated.
TEST_F(PlacementTest, SettlingReachDependsOnTheSky) {
    int type = 0, terrainRecord = 0;
    Fakes().typeRadius[&type] = 10.0f;
    V3D_AddTerrainObject(scene_, reinterpret_cast<V3DTERRAIN*>(&terrainRecord));
    Fakes().terrainSlope = 0.0f;
    // With a type radius of 10 the cases close in on a reach of about 60, six radii, with a sky
    // and of about 10, one radius, without.
    const struct {
        double distance;
        bool sky;
        bool settled;
    } cases[] = {{59.0, true, true}, {61.0, true, false}, {9.9, false, true}, {10.1, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        scene_->sky = c.sky ? scenetest::FakeSky() : nullptr;
        // The tree starts at 77 over ground that is 0 everywhere, so a height of exactly 0 shows
        // that it was re-seated.
        const double p[3] = {c.distance, 0, 77};
        V3DOBJECT* tree = V3D_AddTreeObject(scene_, &type, p);
        V3D_SettleTreesOnTerrain(scene_, 0, 0, 0);
        EXPECT_EQ(tree->position[2] == 0.0, c.settled);
        if (c.settled && c.sky) {
            EXPECT_EQ(tree->shadowStamp, Fakes().shadowCounter - 5);
        }
        V3D_DeleteSceneObject(tree);
    }
}

TEST_F(PlacementTest, SettlingTakesTheLowestOfSevenSamples) {
    int type = 0, terrainRecord = 0;
    const double p[3] = {1000, 0, 5000};
    V3DOBJECT* tree = V3D_AddTreeObject(scene_, &type, p);
    // Without a terrain object the ground is at 0.
    V3D_SettleTreesOnTerrain(scene_, 1000, 0, 50);
    EXPECT_EQ(tree->position[2], 0.0);
    V3D_AddTerrainObject(scene_, reinterpret_cast<V3DTERRAIN*>(&terrainRecord));
    Fakes().terrainSlope = 1.0f;  // height = x
    V3D_SettleTreesOnTerrain(scene_, 1000, 0, 50);
    // At the tree's own x the ground is 1000 high, so 900 must come from a sample 100 units to the
    // lower side.
    EXPECT_NEAR(tree->position[2], 900.0, 1e-3);
}

TEST_F(PlacementTest, AngleUtilities) {
    float s = 0, c = 0;
    V3D_SinCosTenths(900, &s, &c);
    EXPECT_NEAR(s, 1.0f, 1e-6);
    EXPECT_NEAR(c, 0.0f, 1e-6);
    const float v[2] = {3, 4};
    // Allows a relative error of 1/4096, about 0.0012 here, as the length need not be exact.
    EXPECT_NEAR(V3D_Vec2Length(v), 5.0f, 5.0f / 4096);
    EXPECT_EQ(V3D_SinTable[0], 0.0f);
    EXPECT_NEAR(V3D_SinTable[900], 1.0f, 1e-6);
    // The index counts tenths of a degree and runs past the full turn of 3600. Since cos(a) =
    // sin(a + 90 degrees), entry 3599 + 900 = 4499 is the last one a cosine lookup needs.
    EXPECT_NEAR(V3D_SinTable[4499], std::sin(449.9 * M_PI / 180.0), 1e-6);
}

}  // namespace
