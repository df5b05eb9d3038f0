// Collision primitives from game sizes, the collision pose of a model node, and instances of a definition placed in a
// scene on the Bullet runtime.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_queries.h"
#include "physics/engine/physics_scene.h"
#include "physics/engine/tests/identity_matrix.h"
#include "physics/scene/install_physics_scenes.h"
#include "physics/scene/physics_instance.h"
#include "physics/scene/physics_object_def.h"
#include "physics/scene/physics_shape.h"
#include "physics/scene/tests/new_shape.h"
#include "physics/scene/tests/scene_fakes.h"
#include "tools/physics_test_scenes.h"

namespace {

TEST(PhysicsShapes, PrimitivesFromGameSizes) {
    // A cylinder of height 200 and radius 50: two rings of 32 points at z 0 and 2, 0.5 from the axis.
    auto cylinder = NewShape();
    ASSERT_TRUE(cylinder->CreateCylinder(kIdentity, 200, 50, 7));
    const auto* geometry = static_cast<PhysicsShapeImpl*>(cylinder.get())->Geometry();
    ASSERT_EQ(geometry->points.size(), 64u);
    int low = 0;
    for (const nx::Vec3& p : geometry->points) {
        EXPECT_NEAR(std::hypot(p.x, p.y), 0.5f, 1e-5f);
        EXPECT_TRUE(p.z == 0.0f || std::fabs(p.z - 2.0f) < 1e-6f);
        low += p.z == 0.0f;
    }
    EXPECT_EQ(low, 32);
    const float* sphere = cylinder->GetBoundingSphere();
    EXPECT_NEAR(sphere[0], 0.0f, 1e-6f);
    EXPECT_NEAR(sphere[2], 1.0f, 1e-6f);
    EXPECT_NEAR(sphere[3], 1.0f, 1e-6f);
    EXPECT_EQ(cylinder->GetUserData(), 7);
    // Without a runtime there is nothing to cook into: the cylinder gets no descriptor and instances skip it.
    EXPECT_FALSE(cylinder->Cook());
    EXPECT_EQ(cylinder->GetShapeDesc(), nullptr);

    // A capsule of height 100 and radius 60: the two end spheres leave no room, so its runtime height is 0.01.
    auto capsule = NewShape();
    ASSERT_TRUE(capsule->CreateCapsule(kIdentity, 100, 60, -1));
    EXPECT_FLOAT_EQ(capsule->GetShapeDesc()->height, 0.01f);
    EXPECT_FLOAT_EQ(capsule->GetShapeDesc()->radius, 0.6f);
    EXPECT_FLOAT_EQ(capsule->GetShapeDesc()->localPose.t.z, 0.5f);

    auto sphereShape = NewShape();
    ASSERT_TRUE(sphereShape->CreateSphere(kIdentity, 0.5f, -1));
    EXPECT_FLOAT_EQ(sphereShape->GetBoundingSphere()[3], 0.01f);

    // A standing box at (100, 0, 300) cm: centred there, lifted by its half height.
    const float pose[16] = {1, 0, 0, 100, 0, 1, 0, 0, 0, 0, 1, 300, 0, 0, 0, 1};
    const float half[3] = {20, 30, 50};
    auto box = NewShape();
    ASSERT_TRUE(box->CreateStandingBox(pose, half, 3));
    EXPECT_EQ(box->GetType(), kShapeTypeBox);
    EXPECT_FLOAT_EQ(box->GetShapeDesc()->dimensions.y, 0.3f);
    EXPECT_FLOAT_EQ(box->GetShapeDesc()->localPose.t.z, 0.5f);
    EXPECT_FLOAT_EQ(box->GetLocalPose().t.x, 1.0f);
    EXPECT_FLOAT_EQ(box->GetLocalPose().t.z, 3.0f);
    EXPECT_FLOAT_EQ(box->GetBoundingSphere()[3], 0.5f);
    box->SetName("ag_box");
    box->SetMaterial(2);
    box->FinishDescriptor();
    EXPECT_STREQ(box->GetShapeDesc()->name, "ag_box");
    EXPECT_EQ(box->GetShapeDesc()->materialIndex, 2);
    EXPECT_EQ(box->GetShapeDesc()->userData, box.get());

    // A mesh needs triangles; a hull points.
    ShapeGeometry none;
    EXPECT_FALSE(NewShape()->CreateHull(kIdentity, none, -1));
    none.points.push_back({0, 0, 0});
    EXPECT_FALSE(NewShape()->CreateMesh(kIdentity, none, -1));
    EXPECT_TRUE(NewShape()->CreateHull(kIdentity, none, -1));
}

// The node's world rotation times its inverse base rotation, made orthonormal keeping the third row; the base's
// translation carried through the world matrix.
TEST(PhysicsShapes, NodeCollisionPoseKeepsTheThirdRow) {
    // World: a turn of 90 degrees about z scaled by 2, at (5, 6, 7); base: a translation of (1, 0, 0).
    const float world[16] = {0, -2, 0, 5, 2, 0, 0, 6, 0, 0, 2, 7, 0, 0, 0, 1};
    const float base[16] = {1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float inverse[16] = {1, 0, 0, -1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float out[16];
    NodeCollisionPose(world, base, inverse, out);
    const float expected[16] = {0, -1, 0, 5, 1, 0, 0, 8, 0, 0, 1, 7, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(out[i], expected[i], 1e-6f) << i;
}

using Observer = FakeObserver;

IPhysicsEngine* StartEngine(Observer& observer) {
    return StartBulletEngine(observer);
}

// A definition of two boxes placed static, kinematic and dynamic on the Bullet runtime.
TEST(PhysicsShapes, InstancesPlaceTheirDefinitionsBodies) {
    Observer observer;
    IPhysicsEngine* engine = StartEngine(observer);
    ASSERT_NE(engine, nullptr);

    const uint32_t handle = PhysicsObjectImpl::Create(nullptr);
    IPhysicsObject* definition = PhysicsHandleMgr<IPhysicsObject>::Get(handle);
    ASSERT_NE(definition, nullptr);
    const float half[3] = {20, 20, 20};
    float raised[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 100, 0, 0, 0, 1};
    for (const float* pose : {kIdentity, static_cast<const float*>(raised)}) {
        IPhysicsShape* shape = NewPhysicsShape();
        ASSERT_TRUE(shape->CreateStandingBox(pose, half, -1));
        shape->FinishDescriptor();
        definition->AddShape(shape);
    }
    IPhysicsShape* hull = NewPhysicsShape();  // not cooked, so no descriptor: skipped
    ShapeGeometry points;
    points.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    ASSERT_TRUE(hull->CreateHull(kIdentity, points, -1));
    definition->AddShape(hull);
    ASSERT_TRUE(engine->RegisterPreloaded(engine->NextPreloadedId(), handle));

    // Turned 90 degrees about z at (1000, 0, 0): the raised box stands at z 100 .. 140.
    const float turned[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const double at[3] = {1000, 0, 0};
    uint32_t placed[3] = {0, 0, 0};
    engine->AddStaticInstance(&placed[0], 5, handle, nullptr, turned, at, "static", nullptr);
    engine->AddKinematicInstance(&placed[1], 5, handle, nullptr, turned, at, "kinematic", nullptr);
    const double high[3] = {2000, 0, 500};
    engine->AddDynamicInstance(&placed[2], 15, handle, nullptr, turned, high, "dynamic", nullptr);
    engine->Update(0.016f);
    const uint32_t actors[3] = {2, 2, 1};
    for (int i = 0; i < 3; ++i) {
        auto* instance = dynamic_cast<PhysicsInstanceImpl*>(PhysicsHandleMgr<IPhysicsInstance>::Get(placed[i]));
        ASSERT_NE(instance, nullptr) << i;
        EXPECT_TRUE(instance->IsInScene()) << i;
        EXPECT_EQ(instance->GetActorCount(), actors[i]) << i;
        EXPECT_EQ(instance->GetActor(actors[i]), nullptr);
    }
    IPhysicsRaycast* ray = engine->GetRaycast();
    const float from[3] = {1000, -300, 120}, along[3] = {0, 1, 0};
    ASSERT_GE(ray->CastRay(from, along, ~0u, 1000.0f), 1);
    EXPECT_NEAR(ray->GetClosestHit()->gameDistance, 280.0f, 0.5f);
    // The dynamic body falls and its instance reports where.
    double before[3], after[3];
    PhysicsHandleMgr<IPhysicsInstance>::Get(placed[2])->GetInstancePosition(before);
    for (int i = 0; i < 5; ++i) {
        engine->UpdateScenesOnly(1.0f / 60);
        engine->Update(1.0f / 60);
    }
    PhysicsHandleMgr<IPhysicsInstance>::Get(placed[2])->GetInstancePosition(after);
    EXPECT_NEAR(before[2], 500.0, 1e-3);
    EXPECT_LT(after[2], before[2]);
    // Removal gives the handles back.
    for (uint32_t h : placed)
        engine->RemoveInstance(h);
    engine->Update(0.016f);
    for (uint32_t h : placed)
        EXPECT_FALSE(PhysicsHandleMgr<IPhysicsInstance>::IsValid(h));
    engine->GetSceneMgr()->SetPositionObserver(nullptr);
    engine->Shutdown();
    EXPECT_FALSE(PhysicsHandleMgr<IPhysicsObject>::IsValid(handle));  // the engine kept it until now
    SetPhysicsObjectCreators({});
}

// The instance's body calls reach its first body: a dynamic box high above nothing, gravity switched off, is turned,
// set moving and pushed. Expected velocities from the box's mass.
TEST(PhysicsShapes, InstanceBodyCallsReachItsFirstBody) {
    Observer observer;
    IPhysicsEngine* engine = StartEngine(observer);
    ASSERT_NE(engine, nullptr);
    const float half[3] = {20, 20, 20};
    const uint32_t handle = AddBoxDefinition(engine, half);
    ASSERT_NE(handle, 0u);
    const double high[3] = {0, 0, 5000};
    uint32_t dynamic = 0;
    engine->AddDynamicInstance(&dynamic, 15, handle, nullptr, kIdentity, high, "dynamic", nullptr);
    engine->Update(0.016f);
    IPhysicsInstance* body = PhysicsHandleMgr<IPhysicsInstance>::Get(dynamic);
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->GetActor(0), nullptr);

    EXPECT_FALSE(body->IsGravityDisabled());
    body->EnableGravity(false);
    body->EnableCollision(false);
    const float quarter[4] = {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)};  // 90 degrees about z
    body->SetGlobalOrientationQuat(quarter);
    engine->Update(0.016f);  // the deferred writes run
    EXPECT_TRUE(body->IsGravityDisabled());
    EXPECT_TRUE(body->IsCollisionDisabled());
    float pose[16], quat[4];
    body->GetGlobalOrientation(pose);
    EXPECT_NEAR(pose[1], -1.0f, 1e-4f);  // the x axis turned onto y
    EXPECT_NEAR(pose[4], 1.0f, 1e-4f);
    body->GetGlobalOrientationQuat(quat);
    EXPECT_NEAR(std::fabs(quat[2]), std::sqrt(0.5f), 1e-4f);

    const double moving[3] = {100, 0, 0};
    body->SetLinearVelocity(moving);
    const float spin[3] = {0, 0, 2};
    body->SetAngularVelocity(spin);
    double velocity[3];
    float turning[3];
    body->GetLinearVelocity(velocity);
    body->GetAngularVelocity(turning);
    EXPECT_NEAR(velocity[0], 100.0, 1e-3);
    EXPECT_NEAR(turning[2], 2.0f, 1e-5f);
    // An impulse of m x 50 (game units) adds 50 game units per second along y.
    const float mass = body->GetActor(0)->GetMass();
    ASSERT_GT(mass, 0.0f);
    const float impulse[3] = {0, mass * 50.0f, 0};
    body->AddImpulse(impulse);
    body->GetLinearVelocity(velocity);
    EXPECT_NEAR(velocity[0], 100.0, 1e-2);
    EXPECT_NEAR(velocity[1], 50.0, 1e-2);
    // A push of 600 game units per second squared over one 1/60 s step adds 10 along z.
    const float push[3] = {0, 0, 600};
    body->PushAtCenterOfMass(push);
    engine->UpdateScenesOnly(1.0f / 60);
    engine->Update(1.0f / 60);
    body->GetLinearVelocity(velocity);
    EXPECT_NEAR(velocity[2], 10.0, 0.5);

    const float kept[3] = {1, -2, 3};
    body->SetUserVector(kept);
    float back[3];
    body->GetUserVector(back);
    EXPECT_EQ(std::vector<float>(back, back + 3), std::vector<float>(kept, kept + 3));

    engine->RemoveInstance(dynamic);
    engine->Update(0.016f);
    engine->GetSceneMgr()->SetPositionObserver(nullptr);
    engine->Shutdown();
    SetPhysicsObjectCreators({});
}

// Model shapes cooked into the runtime's meshes: rays meet a hull and a triangle mesh on their triangles and a
// cylinder and a cone at their extents. Expected distances are worked out from the shapes' sizes by hand.
TEST(PhysicsShapes, CookedShapesAreMetWhereTheyStand) {
    Observer observer;
    IPhysicsEngine* engine = StartEngine(observer);
    ASSERT_NE(engine, nullptr);
    const uint32_t handle = PhysicsObjectImpl::Create(nullptr);
    IPhysicsObject* definition = PhysicsHandleMgr<IPhysicsObject>::Get(handle);
    ASSERT_NE(definition, nullptr);
    // Every shape gets its own spot along y (cm) in the definition.
    auto at = [](float y) {
        std::array<float, 16> pose = {1, 0, 0, 0, 0, 1, 0, y, 0, 0, 1, 0, 0, 0, 0, 1};
        return pose;
    };
    const nx::PhysicsSDK* sdk = engine->GetSDK();
    // A 1 m tetrahedron (slanted face x + y + z = 1 m) at y 0 and one triangle of the unit square at y 500.
    ShapeGeometry tetra;
    tetra.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    ShapeGeometry triangle;
    triangle.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    triangle.indices = {0, 1, 2};
    std::vector<IPhysicsShape*> made(4, nullptr);
    for (IPhysicsShape*& shape : made)
        shape = NewPhysicsShape();
    ASSERT_TRUE(made[0]->CreateHull(at(0).data(), tetra, -1));
    ASSERT_TRUE(made[1]->CreateMesh(at(500).data(), triangle, -1));
    // A cylinder 200 tall of radius 50 at y 1000; a cone 200 tall narrowing from 50 to 20 at y 1500.
    ASSERT_TRUE(made[2]->CreateCylinder(at(1000).data(), 200, 50, -1));
    ASSERT_TRUE(made[3]->CreateCone(at(1500).data(), 200, 50, 20, -1));
    const int32_t types[4] = {kShapeTypeHull, kShapeTypeMesh, kShapeTypeCylinder, kShapeTypeCone};
    for (int i = 0; i < 4; ++i) {
        made[i]->SetMaterial(3);
        ASSERT_TRUE(made[i]->Cook()) << i;
        made[i]->FinishDescriptor();
        EXPECT_EQ(made[i]->GetType(), types[i]);
        EXPECT_EQ(made[i]->GetShapeDesc()->type, i == 1 ? nx::kShapeMesh : nx::kShapeConvex);
        EXPECT_EQ(made[i]->GetShapeDesc()->materialIndex, 3);
        definition->AddShape(made[i]);
    }
    EXPECT_EQ(sdk->getNbConvexMeshes(), 3u);
    EXPECT_EQ(sdk->getNbTriangleMeshes(), 1u);
    ASSERT_TRUE(engine->RegisterPreloaded(engine->NextPreloadedId(), handle));

    // Placed unturned at (1000, 0, 0).
    const double origin[3] = {1000, 0, 0};
    uint32_t placed = 0;
    engine->AddStaticInstance(&placed, 5, handle, nullptr, kIdentity, origin, "shapes", nullptr);
    engine->Update(0.016f);
    auto* instance = dynamic_cast<PhysicsInstanceImpl*>(PhysicsHandleMgr<IPhysicsInstance>::Get(placed));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetActorCount(), 4u);

    struct Row {
        const char* name;
        float from[3];
        float along[3];
        float distance;  // -1: nothing met
    };
    const Row rows[] = {
        {"hull: the slanted face above (20, 20)", {1020, 20, 300}, {0, 0, -1}, 240},
        {"hull: past the slanted face", {1060, 60, 300}, {0, 0, -1}, -1},
        {"mesh: inside the triangle", {1020, 520, 300}, {0, 0, -1}, 300},
        {"mesh: the square's other half", {1070, 570, 300}, {0, 0, -1}, -1},
        {"cylinder: its side, 50 out", {1300, 1000, 100}, {-1, 0, 0}, 250},
        {"cylinder: its top at 200", {1000, 1000, 500}, {0, 0, -1}, 300},
        {"cone: its side halfway up, 35 out", {1300, 1500, 100}, {-1, 0, 0}, 265},
        {"cone: its top at 200", {1000, 1500, 500}, {0, 0, -1}, 300},
        {"cone: its side 30 out, at height 133.3", {1030, 1500, 500}, {0, 0, -1}, 500 - 200.0f / 3 * 2},
        {"cone: beyond its foot", {1060, 1500, 500}, {0, 0, -1}, -1},
    };
    IPhysicsRaycast* ray = engine->GetRaycast();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int hits = ray->CastRay(row.from, row.along, ~0u, 1000.0f);
        if (row.distance < 0) {
            EXPECT_EQ(hits, 0);
            continue;
        }
        ASSERT_GE(hits, 1);
        EXPECT_NEAR(ray->GetClosestHit()->gameDistance, row.distance, 0.5f);
    }

    // A shape freed while its runtime lives gives its mesh back.
    IPhysicsShape* loose = NewPhysicsShape();
    ASSERT_TRUE(loose->CreateHull(kIdentity, tetra, -1));
    ASSERT_TRUE(loose->Cook());
    EXPECT_EQ(sdk->getNbConvexMeshes(), 4u);
    delete loose;
    EXPECT_EQ(sdk->getNbConvexMeshes(), 3u);

    engine->RemoveInstance(placed);
    engine->Update(0.016f);
    engine->GetSceneMgr()->SetPositionObserver(nullptr);
    engine->Shutdown();
    SetPhysicsObjectCreators({});
}

}  // namespace
