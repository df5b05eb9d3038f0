// The heightfield water solver: grid sizing and mesh, the shallow-water start at the borders, floor and walls from
// static shapes, disturbances, every model on a drop, and the coupling with bodies in a Bullet scene.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "physics/engine/collision_groups.h"
#include "physics/fluids/fluid_solver.h"
#include "platform/physics_sdk/physics_sdk.h"
#include "platform/physics_sdk/tests/malloc_allocator.h"

namespace {

// Grid height along the scene's z: local (x, height, z) goes to (x, -z, height), as the basin's frame does.
nx::Mat34 UpZFrame(float x = 0, float y = 0, float z = 0) {
    nx::Mat34 frame = nx::TranslationPose(x, y, z);
    frame.m[1][1] = 0.0f;
    frame.m[1][2] = -1.0f;
    frame.m[2][1] = 1.0f;
    frame.m[2][2] = 0.0f;
    return frame;
}

float InnerMass(const HeightfieldFluidSolver& s) {
    float mass = 0.0f;
    for (int32_t i = 1; i <= s.GetSizeX() - 2; ++i)
        for (int32_t j = 1; j <= s.GetSizeZ() - 2; ++j)
            mass += s.GetHeight(i, j) - s.GetGround(i, j);
    return mass;
}

TEST(FluidSolverGrid, SizesAreWholeCellsPlusOneMadeEvenAndKeptWithinTheDrawBuffers) {
    struct Case {
        const char* name;
        float sizeX, sizeZ;
        int32_t nx, nz;  // -1: only kept within the limits
    };
    const float huge = std::numeric_limits<float>::max();
    const Case cases[] = {
        // 13 cells of 0.1 (as the basin rounds 1.23 m up) and 0.5 m, whose ratio falls just short of 5.
        {"1.3 by 0.5", 13 * 0.1f, 0.5f, 14, 4},
        {"nothing", 0.0f, 0.0f, 0, 0},
        {"negative and NaN", -1.0f, std::nanf(""), 0, 0},
        {"a long thin pool", 1000.0f, 0.3f, 8192, 4},
        {"huge", huge, huge, -1, -1},
    };
    for (const Case& c : cases) {
        HeightfieldFluidSolver s(nullptr, nx::IdentityPose(), c.sizeX, c.sizeZ, 0.1f, 0.05f);
        if (c.nx >= 0) {
            EXPECT_EQ(s.GetSizeX(), c.nx) << c.name;
            EXPECT_EQ(s.GetSizeZ(), c.nz) << c.name;
        }
        EXPECT_LE(s.GetSizeX() * s.GetSizeZ(), HeightfieldFluidSolver::kMaxPoints) << c.name;
        EXPECT_LE(s.GetIndices().size(), size_t(HeightfieldFluidSolver::kMaxIndices)) << c.name;
        EXPECT_EQ(s.GetSizeX() % 2, 0) << c.name;
        EXPECT_EQ(s.GetSizeZ() % 2, 0) << c.name;
        s.Step(0.016f);  // any grid steps without reaching outside its arrays
    }
}

TEST(FluidSolverGrid, MeshHasACheckerboardDiagonalAndUpwardNormals) {
    HeightfieldFluidSolver s(nullptr, nx::TranslationPose(1, 2, 3), 13 * 0.1f, 0.5f, 0.1f, 0.5f, 0);
    ASSERT_EQ(s.GetSizeX(), 14);
    ASSERT_EQ(s.GetSizeZ(), 4);
    s.Step(0.016f);
    EXPECT_EQ(s.GetPositions().size(), 56u);
    ASSERT_EQ(s.GetIndices().size(), 234u);  // 13 x 3 quads of two triangles
    // Quad (0, 0): A 0, B 1, C 4, D 5, even; quad (0, 1): A 1, B 2, C 5, D 6, odd.
    const uint32_t expected[12] = {1, 5, 4, 1, 4, 0, 1, 2, 6, 1, 6, 5};
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(s.GetIndices()[k], expected[k]) << k;
    // Still water in the wave model: flat at the rest level, carried by the frame.
    const nx::Vec3 p = s.GetPositions()[2 * 4 + 3];
    EXPECT_NEAR(p.x, 1.2f, 1e-5f);
    EXPECT_NEAR(p.y, 2.5f, 1e-5f);
    EXPECT_NEAR(p.z, 3.3f, 1e-5f);
    for (const nx::Vec3& n : s.GetNormals()) {
        EXPECT_NEAR(n.x, 0.0f, 1e-5f);
        EXPECT_NEAR(n.y, 1.0f, 1e-5f);
        EXPECT_NEAR(n.z, 0.0f, 1e-5f);
    }
}

TEST(FluidSolverGrid, DryPointsSinkBelowTheFloor) {
    // 2 cm of water is less than the 5 cm that counts as wet: the surface is drawn at half the floor (0).
    HeightfieldFluidSolver s(nullptr, nx::IdentityPose(), 1.0f, 1.0f, 0.1f, 0.02f, 0);
    s.Step(0.016f);
    for (const nx::Vec3& p : s.GetPositions())
        EXPECT_EQ(p.y, 0.0f);
}

TEST(FluidSolverShallowWater, StillWaterStartsFlowingAtTheBorders) {
    // After the height advection the border rows are 0 until the border pass, so the flow update sees the whole rest
    // level fall away there: flow x at row 1 gets -rest x g x dt / cell, the last row +rest x g x dt / cell.
    const float rest = 0.05f, dt = 0.016f;
    HeightfieldFluidSolver s(nullptr, nx::IdentityPose(), 1.0f, 1.0f, 0.1f, rest);
    s.Step(dt);
    const float drop = rest * 9.81f * dt / 0.1f;
    const int32_t last = s.GetSizeX() - 1;
    for (int32_t j = 1; j <= s.GetSizeZ() - 2; ++j) {
        EXPECT_NEAR(s.GetFlowX(1, j), -drop, 1e-6f) << j;
        EXPECT_NEAR(s.GetFlowX(last, j), drop, 1e-6f) << j;
        EXPECT_EQ(s.GetFlowX(4, j), 0.0f) << j;
        EXPECT_NEAR(s.GetFlowZ(j, 1), -drop, 1e-6f) << j;
    }
    EXPECT_NEAR(s.GetHeight(4, 4), rest, 1e-6f);
}

TEST(FluidSolverShallowWater, MassConservationHoldsTheVolume) {
    // A drop into a pool: model 2 pulls the inner volume half-way back to its start each step.
    HeightfieldFluidSolver s(nullptr, nx::IdentityPose(), 2.0f, 2.0f, 0.1f, 0.3f);
    const float initial = s.GetInitialMass();
    EXPECT_NEAR(initial, 18 * 18 * 0.3f, 1e-2f);
    s.AddDisturbance({1.0f, 0.0f, 1.0f}, 0.2f);
    for (int k = 0; k < 120; ++k)
        s.Step(0.016f);
    EXPECT_NEAR(InnerMass(s), initial, initial * 0.01f);
}

TEST(FluidSolverModels, EveryModelSpreadsADropAndStaysFinite) {
    for (int32_t model = 0; model <= 4; ++model) {
        HeightfieldFluidSolver s(nullptr, nx::IdentityPose(), 2.0f, 2.0f, 0.1f, 0.3f, model);
        s.AddDisturbance({1.0f, 0.0f, 1.0f}, 0.05f);
        const std::vector<nx::Vec3> before = [&] {
            s.Step(0.016f);
            return s.GetPositions();
        }();
        for (int k = 0; k < 30; ++k)
            s.Step(0.016f);
        bool moved = false;
        for (size_t p = 0; p < before.size(); ++p) {
            ASSERT_TRUE(std::isfinite(s.GetPositions()[p].y)) << model;
            moved |= s.GetPositions()[p].y != before[p].y;
        }
        // The drop went into the heights, which iWave neither steps nor draws (it has wave heights of its own).
        EXPECT_EQ(moved, model != 3) << model;
        EXPECT_EQ(s.GetStepCount(), 31) << model;
    }
}

TEST(FluidSolverModels, AnUnknownModelStepsNothing) {
    HeightfieldFluidSolver s(nullptr, nx::IdentityPose(), 1.0f, 1.0f, 0.1f, 0.3f, 7);
    s.AddDisturbance({0.5f, 0.0f, 0.5f}, 0.05f);
    s.Step(0.016f);
    s.Step(0.016f);
    EXPECT_EQ(s.GetStepCount(), 0);
    EXPECT_NEAR(s.GetHeight(5, 5), 0.35f, 1e-6f);
}

TEST(FluidSolverDisturbance, AddsToTheCellUnderThePointOnly) {
    struct Case {
        const char* name;
        nx::Vec3 point;  // scene point; the frame is moved by (10, 0, 20)
        int32_t i, j;    // -1: nothing changes
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {"inside", {10.25f, 5.0f, 20.47f}, 2, 4},
        {"just before the first row truncates into it", {9.95f, 0.0f, 20.0f}, 0, 0},
        {"outside", {8.0f, 0.0f, 20.5f}, -1, -1},
        {"past the last column", {10.5f, 0.0f, 21.05f}, -1, -1},
        {"not a number", {nan, 0.0f, 20.5f}, -1, -1},
        {"infinite", {10.5f, 0.0f, std::numeric_limits<float>::infinity()}, -1, -1},
    };
    for (const Case& c : cases) {
        HeightfieldFluidSolver s(nullptr, nx::TranslationPose(10, 0, 20), 1.0f, 1.0f, 0.1f, 0.3f);
        s.AddDisturbance(c.point, 0.01f);
        for (int32_t i = 0; i < s.GetSizeX(); ++i)
            for (int32_t j = 0; j < s.GetSizeZ(); ++j)
                EXPECT_FLOAT_EQ(s.GetHeight(i, j), i == c.i && j == c.j ? 0.31f : 0.3f)
                    << c.name << " " << i << "," << j;
    }
}

// ---- In a Bullet scene ----------------------------------------------------------------------------------------------

class FluidSolverBodies : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(nx::SelectBackend("bullet"));
        sdk_ = nx::CreatePhysicsSDK(nx::kSdkVersion, &allocator_, nullptr, nx::SdkDesc());
        ASSERT_NE(sdk_, nullptr);
        nx::SceneDesc desc;
        desc.gravity = {0, 0, -9.81f};
        scene_ = sdk_->createScene(desc);
        ASSERT_NE(scene_, nullptr);
    }
    void TearDown() override { nx::ReleasePhysicsSDK(sdk_); }

    nx::Actor* Box(nx::Vec3 centre, nx::Vec3 half, const nx::BodyDesc* body, uint16_t group = kDynamicObject) {
        nx::ActorDesc actor;
        actor.globalPose = nx::TranslationPose(centre.x, centre.y, centre.z);
        nx::ShapeDesc shape;
        shape.type = nx::kShapeBox;
        shape.dimensions = half;
        shape.group = group;
        actor.shapes.push_back(shape);
        actor.body = body;
        actor.density = body ? 0.0f : 1.0f;
        return scene_->createActor(actor);
    }

    nx::MallocAllocator allocator_;
    nx::PhysicsSDK* sdk_ = nullptr;
    nx::Scene* scene_ = nullptr;
};

TEST_F(FluidSolverBodies, StaticShapesGiveTheFloorAndTallOnesWalls) {
    // The pool's points span x 0..0.9 and y -0.9..0 (its second axis runs along -y). A low slab under x 0.2..0.4, a
    // pillar reaching 7 m under x 0.6..0.8; an object (group 5) and the basin's own box (group 21) shape nothing.
    Box({0.3f, -0.45f, 0.0f}, {0.15f, 0.6f, 0.02f}, nullptr);
    Box({0.7f, -0.45f, 3.5f}, {0.12f, 0.6f, 3.5f}, nullptr);
    Box({0.5f, -0.45f, 0.0f}, {0.04f, 0.6f, 0.1f}, nullptr, kObject);
    Box({0.45f, -0.45f, 0.0f}, {0.6f, 0.6f, 0.04f}, nullptr, kHeightfieldFluid);
    HeightfieldFluidSolver s(scene_, UpZFrame(), 1.0f, 1.0f, 0.1f, 0.3f);
    ASSERT_EQ(s.GetSizeX(), 10);
    EXPECT_NEAR(s.GetGround(3, 4), 0.02f, 1e-3f);
    EXPECT_EQ(s.GetGround(5, 4), 0.0f);
    EXPECT_FALSE(s.IsSolid(5, 4));
    EXPECT_TRUE(s.IsSolid(7, 4));
    EXPECT_EQ(s.GetGround(7, 4), 0.0f);
    EXPECT_NEAR(s.GetInitialMass(), 8 * 8 * 0.3f - 3 * 8 * 0.02f, 1e-2f);
}

TEST_F(FluidSolverBodies, BodiesFloatSlowAndMakeWavesByKind) {
    // A 0.2 m box whose bottom sits 0.1 m under the 0.5 m surface, over two probe points (x 0.4 and 0.5 at local
    // z 0.4): each gets s = 0.1 and an upward force of s x 0.01 x |g|; its momentum loses 1.5 % and 5 %.
    struct Case {
        const char* name;
        uint16_t group;
        bool kinematic;
        bool waves;
        bool forced;
    };
    const Case cases[] = {
        {"dynamic", kDynamicObject, false, true, true},
        {"kinematic", kDynamicObject, true, true, false},
        {"object group", kObject, false, false, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        nx::BodyDesc body;
        body.mass = 1.0f;
        body.angularDamping = 0.0f;
        body.flags = nx::kBodyFlagDisableGravity | (c.kinematic ? nx::kBodyFlagKinematic : 0u);
        nx::Actor* box = Box({0.45f, -0.43f, 0.5f}, {0.1f, 0.07f, 0.1f}, &body, c.group);
        ASSERT_NE(box, nullptr) << c.name;
        if (!c.kinematic) {
            box->setLinearVelocity({1.0f, 0.0f, 0.0f});
            box->setAngularVelocity({0.0f, 0.0f, 2.0f});
        }
        const nx::Vec3 linear = box->getLinearMomentum(), angular = box->getAngularMomentum();
        HeightfieldFluidSolver s(scene_, UpZFrame(), 1.0f, 1.0f, 0.1f, 0.5f);
        s.Step(1.0f / 60.0f);
        const float displaced = s.GetDisplacement(4, 4) + s.GetDisplacement(5, 4);
        EXPECT_NEAR(displaced, c.waves ? 0.2f : 0.0f, 1e-3f) << c.name;
        float total = 0.0f;
        for (int32_t i = 0; i < s.GetSizeX(); ++i)
            for (int32_t j = 0; j < s.GetSizeZ(); ++j)
                total += s.GetDisplacement(i, j);
        EXPECT_NEAR(total, displaced, 1e-5f) << c.name;
        const nx::Vec3 l = box->getLinearMomentum(), a = box->getAngularMomentum();
        const float lk = c.forced ? 0.985f : 1.0f, ak = c.forced ? 0.95f : 1.0f;
        EXPECT_NEAR(l.x, linear.x * lk, 1e-4f) << c.name;
        EXPECT_NEAR(a.z, angular.z * ak, 1e-4f) << c.name;
        // One step of the scene turns the buoyancy into a rise: 2 x 0.1 x 0.01 x 9.81 N on 1 kg for 1/60 s.
        const float before = box->getLinearVelocity().z;
        scene_->simulate(1.0f / 60.0f);
        scene_->fetchResults(0, true);
        const float rise = box->getLinearVelocity().z - before;
        if (c.forced)
            EXPECT_NEAR(rise, 2 * 0.1f * 0.01f * 9.81f / 60.0f, 2e-5f) << c.name;
        else
            EXPECT_NEAR(rise, 0.0f, 1e-6f) << c.name;
    }
}

TEST_F(FluidSolverBodies, ABodyLeavingTheWaterLowersItsNeighboursTheStepAfter) {
    // The same kinematic box (no forces: only its displacement moves the water) in two pools: in one it stays, in
    // the other it is gone after the first step. The step after it left spreads the displacement it took away.
    nx::BodyDesc body;
    body.mass = 1.0f;
    body.flags = nx::kBodyFlagDisableGravity | nx::kBodyFlagKinematic;
    nx::Actor* box = Box({0.45f, -0.43f, 0.5f}, {0.1f, 0.07f, 0.1f}, &body);
    ASSERT_NE(box, nullptr);
    HeightfieldFluidSolver stays(scene_, UpZFrame(), 1.0f, 1.0f, 0.1f, 0.5f);
    HeightfieldFluidSolver leaves(scene_, UpZFrame(), 1.0f, 1.0f, 0.1f, 0.5f);
    stays.Step(1.0f / 60.0f);
    leaves.Step(1.0f / 60.0f);
    ASSERT_GT(leaves.GetDisplacement(4, 4), 0.0f);
    stays.Step(1.0f / 60.0f);
    scene_->releaseActor(*box);
    leaves.Step(1.0f / 60.0f);
    EXPECT_EQ(leaves.GetDisplacement(4, 4), 0.0f);
    // About 0.5 x 0.1 / 7 lower beside the cells it left, less what the smoothing and the mass scaling give back.
    EXPECT_LT(leaves.GetHeight(3, 4), stays.GetHeight(3, 4) - 0.002f);
    EXPECT_LT(leaves.GetHeight(6, 4), stays.GetHeight(6, 4) - 0.002f);
}

}  // namespace
