// Object definitions and their file: versions and flags of the header, the merged sphere, counts past the bytes, the
// level and tree builders, and a saved definition placed in a scene meeting rays where the built one does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "physics/engine/file_stream.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_queries.h"
#include "physics/engine/tests/identity_matrix.h"
#include "physics/scene/level_view.h"
#include "physics/scene/physics_object_def.h"
#include "physics/scene/physics_shape.h"
#include "physics/scene/tests/scene_fakes.h"
#include "physics/scene/world_link.h"

namespace {

void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Spheres of radius 1 m at (2, 0, 0) m and 3 m at (0, 5, 0) m.
std::unique_ptr<PhysicsObjectImpl> TwoSpheres() {
    auto definition = std::make_unique<PhysicsObjectImpl>(nullptr);
    const float at[2][16] = {{1, 0, 0, 200, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                             {1, 0, 0, 0, 0, 1, 0, 500, 0, 0, 1, 0, 0, 0, 0, 1}};
    const float radius[2] = {100, 300};
    for (int i = 0; i < 2; ++i) {
        IPhysicsShape* shape = NewPhysicsShape();
        EXPECT_TRUE(shape->CreateSphere(at[i], radius[i], i));
        definition->AddShape(shape);
    }
    return definition;
}

std::vector<uint8_t> SavedFile(PhysicsObjectImpl* definition) {
    PhysicsMemoryStream out;
    EXPECT_TRUE(definition->Save(&out));
    return out.Bytes();
}

bool LoadFile(PhysicsObjectImpl* into, const std::vector<uint8_t>& bytes, bool check = true) {
    PhysicsMemoryStream in(bytes.data(), bytes.size());
    return into->Load(&in, check);
}

TEST(ObjectFile, VersionsFlagsAndTheMergedSphere) {
    const std::vector<uint8_t> file = SavedFile(TwoSpheres().get());
    EXPECT_EQ(U32At(file, 0), 266u);
    EXPECT_EQ(U32At(file, 4), 0u);  // flags 0: no primary count, the shape count follows
    EXPECT_EQ(U32At(file, 8), 2u);
    struct Case {
        uint32_t version;
        bool loaded;
    };
    for (const Case c :
         {Case{262, false}, Case{263, true}, Case{264, true}, Case{265, true}, Case{266, true}, Case{267, false}}) {
        std::vector<uint8_t> bytes = file;
        PutU32(bytes, 0, c.version);
        PhysicsObjectImpl definition(nullptr);
        EXPECT_EQ(LoadFile(&definition, bytes), c.loaded) << c.version;
    }
    // After loading every shape sits at the centre and the definition's radius is the largest one (3 m).
    PhysicsObjectImpl loaded(nullptr);
    ASSERT_TRUE(LoadFile(&loaded, file));
    ASSERT_EQ(loaded.GetShapeCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const float* s = loaded.GetShape(i)->GetBoundingSphere();
        EXPECT_EQ(s[0], 0.0f);
        EXPECT_EQ(s[1], 0.0f);
        EXPECT_EQ(s[2], 0.0f);
    }
    EXPECT_FLOAT_EQ(loaded.GetBoundingSphere()[3], 3.0f);
    EXPECT_FLOAT_EQ(loaded.GetBoundingSphere()[1], 0.0f);
    EXPECT_EQ(SavedFile(&loaded).size(), file.size());

    // Flags 1: the primary shape count stands before the shape count.
    std::vector<uint8_t> level = {0x0A, 0x01, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    level.insert(level.end(), file.begin() + 8, file.end());
    PhysicsObjectImpl fromLevel(nullptr);
    ASSERT_TRUE(LoadFile(&fromLevel, level));
    EXPECT_EQ(fromLevel.GetFlags(), 1u);
    EXPECT_EQ(fromLevel.GetPrimaryShapeCount(), 1);
    EXPECT_EQ(fromLevel.GetShapeCount(), 2);
    EXPECT_EQ(U32At(SavedFile(&fromLevel), 8), 1u);
}

TEST(ObjectFile, CountsPastTheBytesAndBrokenRecords) {
    const std::vector<uint8_t> file = SavedFile(TwoSpheres().get());
    struct Case {
        const char* name;
        uint32_t count;
        bool loaded;
    };
    const Case cases[] = {{"as written", 2, true},
                          {"one fewer", 1, true},
                          {"none", 0, false},
                          {"one more than there are", 3, true},  // the missing record fails and is skipped
                          {"more than the bytes hold", 100, false},
                          {"past the shape limit", 65536, false},
                          {"all bits", 0xFFFFFFFF, false}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = file;
        PutU32(bytes, 8, c.count);
        PhysicsObjectImpl definition(nullptr);
        EXPECT_EQ(LoadFile(&definition, bytes), c.loaded) << c.name;
    }
    // A record of an unknown type is refused; with nothing read the definition fails. Every cut header fails.
    std::vector<uint8_t> bytes = file;
    PutU32(bytes, 12 + 12, 9);
    PhysicsObjectImpl definition(nullptr);
    EXPECT_FALSE(LoadFile(&definition, bytes));
    EXPECT_EQ(definition.GetShapeCount(), 0);
    for (size_t n = 0; n < 12; ++n) {
        PhysicsObjectImpl cut(nullptr);
        EXPECT_FALSE(LoadFile(&cut, {file.begin(), file.begin() + std::ptrdiff_t(n)})) << n;
    }
}

TEST(ObjectFile, LevelShapesComeFirstThenTheDoors) {
    LevelCollisionLists lists;
    lists.boxes.push_back({0, 0, 0, 2, 4, 6});
    ShapeGeometry hull;
    hull.points = {{1, 1, 1}, {3, 1, 1}, {1, 3, 1}, {1, 1, 3}};
    lists.hulls.push_back(hull);
    ShapeGeometry none;  // a mesh without triangles makes no shape
    none.points = {{0, 0, 0}};
    lists.meshes.push_back(none);
    // One door of a type: its shape follows the level's own.
    const PhysicsLevelDoor doors[2] = {{0, 0, 3u << 11}, {0, 0, 0x04}};
    PhysicsLevelView view;
    view.doors = doors;
    view.doorCount = 2;
    PhysicsObjectImpl definition(nullptr);
    ASSERT_TRUE(definition.BuildFromLevel(&lists, &view));
    EXPECT_EQ(definition.GetFlags() & kPhysicsObjectFromLevel, kPhysicsObjectFromLevel);
    EXPECT_EQ(definition.GetPrimaryShapeCount(), 2);
    ASSERT_EQ(definition.GetShapeCount(), 3);
    // The box is centred on (1, 2, 3) m; the hull's points less their centroid (1.5, 1.5, 1.5) m.
    EXPECT_FLOAT_EQ(definition.GetShape(0)->GetLocalPose().t.y, 2.0f);
    EXPECT_FLOAT_EQ(definition.GetShape(0)->GetShapeDesc()->dimensions.z, 3.0f);
    EXPECT_FLOAT_EQ(definition.GetShape(1)->GetLocalPose().t.x, 1.5f);
    EXPECT_EQ(definition.GetShape(1)->GetUserData(), -1);
    EXPECT_EQ(definition.GetShape(2)->GetType(), kShapeTypeTypedDoor);
}

// A tree type of records handed through the world link.
struct FakeTree {
    std::vector<uint8_t> records;
    int32_t count = 0;
    bool loaded = false;
    void Add(int32_t kind, float p0, float p1, float p2) {
        std::vector<uint8_t> r(kTreePrimitiveBytes, 0);
        PutU32(r, 0, uint32_t(kind));
        const float values[6] = {0, 0, 100, p0, p1, p2};  // position (0, 0, 100) cm, then the parameters
        for (int i = 0; i < 6; ++i)
            std::memcpy(&r[4 + size_t(i) * 4], &values[i], 4);
        std::memcpy(&r[28], kIdentity, 64);
        records.insert(records.end(), r.begin(), r.end());
        ++count;
    }
};

V3DTREETYPE* AsTree(FakeTree* tree) {
    return reinterpret_cast<V3DTREETYPE*>(tree);
}
FakeTree* FromTree(V3DTREETYPE* type) {
    return reinterpret_cast<FakeTree*>(type);
}

TEST(ObjectFile, TreePrimitivesByKind) {
    FakeObserver observer;
    IPhysicsEngine* engine = StartBulletEngine(observer);  // cylinders and cones are cooked
    ASSERT_NE(engine, nullptr);
    PhysicsWorldLink link;
    link.treeTypeLoaded = [](V3DTREETYPE* t) { return FromTree(t)->loaded; };
    link.loadTreeType = [](V3DTREETYPE* t) { FromTree(t)->loaded = true; };
    link.treePrimitiveCount = [](V3DTREETYPE* t) { return FromTree(t)->count; };
    link.treePrimitives = [](V3DTREETYPE* t) { return static_cast<const uint8_t*>(FromTree(t)->records.data()); };
    SetPhysicsWorldLink(link);

    FakeTree tree;
    tree.Add(0, 50, 0, 0);     // sphere of radius 50
    tree.Add(1, 30, 400, 0);   // cylinder: radius 30, height 400
    tree.Add(-1, 0, 0, 0);     // none
    tree.Add(2, 100, 60, 20);  // box
    tree.Add(3, 300, 40, 10);  // cone: height 300, radii 40 and 10
    PhysicsObjectImpl whole(nullptr);
    ASSERT_TRUE(whole.BuildFromTreePrimitives(AsTree(&tree)));
    EXPECT_TRUE(tree.loaded);
    ASSERT_EQ(whole.GetShapeCount(), 4);
    const int32_t types[4] = {kShapeTypeSphere, kShapeTypeCylinder, kShapeTypeBox, kShapeTypeCone};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(whole.GetShape(i)->GetType(), types[i]);
        EXPECT_NE(whole.GetShape(i)->GetShapeDesc(), nullptr) << i;
        EXPECT_FLOAT_EQ(whole.GetShape(i)->GetLocalPose().t.z, 1.0f) << i;
    }
    EXPECT_FLOAT_EQ(whole.GetShape(2)->GetShapeDesc()->dimensions.x, 0.5f);

    // Kind 5 stops the build after what came before it.
    tree.Add(5, 0, 0, 0);
    tree.Add(0, 10, 0, 0);
    PhysicsObjectImpl stopped(nullptr);
    EXPECT_FALSE(stopped.BuildFromTreePrimitives(AsTree(&tree)));
    EXPECT_EQ(stopped.GetShapeCount(), 4);
    // No primitives: false; a negative count: nothing to build.
    FakeTree empty;
    PhysicsObjectImpl none(nullptr);
    EXPECT_FALSE(none.BuildFromTreePrimitives(AsTree(&empty)));
    EXPECT_FALSE(none.BuildFromTreePrimitives(nullptr));
    empty.count = -1;
    EXPECT_TRUE(none.BuildFromTreePrimitives(AsTree(&empty)));
    SetPhysicsWorldLink({});
    engine->GetSceneMgr()->SetPositionObserver(nullptr);
    engine->Shutdown();
    SetPhysicsObjectCreators({});
}

// A box, a hull and a cylinder placed as built and as read back from their saved file, 10 m apart: the same rays
// meet both at the same distances.
TEST(ObjectFile, SavedDefinitionMeetsRaysWhereTheBuiltOneDoes) {
    FakeObserver observer;
    IPhysicsEngine* engine = StartBulletEngine(observer);
    ASSERT_NE(engine, nullptr);
    const uint32_t built = PhysicsObjectImpl::Create(nullptr);
    auto* definition = static_cast<PhysicsObjectImpl*>(PhysicsHandleMgr<IPhysicsObject>::Get(built));
    ASSERT_NE(definition, nullptr);
    const float half[3] = {50, 50, 50};
    IPhysicsShape* box = NewPhysicsShape();
    ASSERT_TRUE(box->CreateStandingBox(kIdentity, half, 0));
    const float aside[16] = {1, 0, 0, 0, 0, 1, 0, 300, 0, 0, 1, 0, 0, 0, 0, 1};
    IPhysicsShape* cylinder = NewPhysicsShape();
    ASSERT_TRUE(cylinder->CreateCylinder(aside, 200, 40, 1));
    ShapeGeometry points;
    points.points = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0, 0.5f, 0}, {0, 0, 1.5f}};
    const float further[16] = {1, 0, 0, 0, 0, 1, 0, -300, 0, 0, 1, 0, 0, 0, 0, 1};
    IPhysicsShape* hull = NewPhysicsShape();
    ASSERT_TRUE(hull->CreateHull(further, points, 2));
    for (IPhysicsShape* shape : {box, cylinder, hull}) {
        if (!shape->GetShapeDesc()) {
            ASSERT_TRUE(shape->Cook());
        }
        shape->FinishDescriptor();
        definition->AddShape(shape);
    }
    ASSERT_TRUE(engine->RegisterPreloaded(engine->NextPreloadedId(), built));
    const uint32_t read = PhysicsObjectImpl::Create(nullptr);
    auto* loaded = static_cast<PhysicsObjectImpl*>(PhysicsHandleMgr<IPhysicsObject>::Get(read));
    ASSERT_TRUE(LoadFile(loaded, SavedFile(definition)));
    ASSERT_TRUE(engine->RegisterPreloaded(engine->NextPreloadedId(), read));

    uint32_t placed[2] = {0, 0};
    const double at[2][3] = {{0, 0, 0}, {1000, 0, 0}};
    engine->AddStaticInstance(&placed[0], 5, built, nullptr, kIdentity, at[0], "built", nullptr);
    engine->AddStaticInstance(&placed[1], 5, read, nullptr, kIdentity, at[1], "read", nullptr);
    engine->Update(0.016f);
    IPhysicsRaycast* ray = engine->GetRaycast();
    // Down onto each shape, and along x through all three at a height each of them has.
    const float rays[][6] = {{0, 0, 500, 0, 0, -1},    {0, 300, 500, 0, 0, -1},  {0, -300, 500, 0, 0, -1},
                             {-400, 0, 50, 1, 0, 0},   {-400, 300, 50, 1, 0, 0}, {-400, -300, 20, 1, 0, 0},
                             {10, -290, 500, 0, 0, -1}};
    for (const auto& r : rays) {
        float distance[2] = {-1, -1};
        for (int i = 0; i < 2; ++i) {
            const float from[3] = {r[0] + float(at[i][0]), r[1], r[2]};
            ASSERT_GE(ray->CastRay(from, r + 3, ~0u, 1000.0f), 1) << i << " " << r[0] << " " << r[1];
            distance[i] = ray->GetClosestHit()->gameDistance;
        }
        EXPECT_NEAR(distance[0], distance[1], 0.05f) << r[0] << " " << r[1] << " " << r[2];
    }
    for (uint32_t h : placed)
        engine->RemoveInstance(h);
    engine->Update(0.016f);
    engine->GetSceneMgr()->SetPositionObserver(nullptr);
    engine->Shutdown();
    SetPhysicsObjectCreators({});
}

}  // namespace
