// The heightfield fluid of a placed object: the drain box and solver its creation builds over the basin, and what
// paging allows it to do.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "physics/engine/collision_groups.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_scene.h"
#include "physics/engine/tests/identity_matrix.h"
#include "physics/fluids/fluid_solver.h"
#include "physics/fluids/heightfield_fluid.h"
#include "physics/scene/tests/scene_fakes.h"
#include "platform/physics_sdk/fluid.h"
#include "platform/physics_sdk/physics_sdk.h"
#include "tools/physics_test_scenes.h"

namespace {

class HeightfieldFluid : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(nx::SelectBackend("bullet"));
        physics_tools::InstallTestScenes();
        InstallPhysicsInstances();
        engine_ = IPhysicsEngine::Instance();
        const double origin[3] = {0, 0, 0};
        ASSERT_TRUE(engine_->Initialize(nullptr, "", 10000.0f, false));
        scene_ = engine_->CreateScene(origin, nullptr, 0);
        ASSERT_NE(scene_, nullptr);
        const float half[3] = {20, 20, 20};
        const uint32_t definition = AddBoxDefinition(engine_, half);
        ASSERT_NE(definition, 0u);
        // The object stands at (2 m, 3 m, 0), not turned.
        const double at[3] = {200, 300, 0};
        uint32_t handle = 0;
        engine_->AddStaticInstance(&handle, kObject, definition, nullptr, kIdentity, at, "basin", nullptr);
        engine_->Update(0.016f);
        instance_ = PhysicsHandleMgr<IPhysicsInstance>::Get(handle);
        ASSERT_NE(instance_, nullptr);
        ASSERT_NE(instance_->GetActor(0), nullptr);
    }
    void TearDown() override { engine_->Shutdown(); }

    // A basin of 123 x 50 x 20 cm with its floor 10 cm above the object's origin.
    HeightfieldFluidDesc Basin() const {
        HeightfieldFluidDesc desc;
        desc.scene = scene_;
        desc.instance = instance_;
        const double basin[6] = {-61.5, -25, 10, 61.5, 25, 30};
        std::memcpy(desc.basin, basin, sizeof basin);
        return desc;
    }

    IPhysicsEngine* engine_ = nullptr;
    IPhysicsScene* scene_ = nullptr;
    IPhysicsInstance* instance_ = nullptr;
};

TEST_F(HeightfieldFluid, CreateBuildsTheDrainBoxAndTheSolverOverTheBasin) {
    std::unique_ptr<IPhysicsHeightfieldFluid> fluid(NewHeightfieldFluid());
    ASSERT_NE(fluid, nullptr);
    EXPECT_EQ(fluid->GetName(), "heightfield_fluid");
    EXPECT_FALSE(fluid->IsCreated());
    EXPECT_TRUE(fluid->Create(Basin()));
    EXPECT_TRUE(fluid->IsCreated());

    // The drain box: centred on the basin's floor (z 0.1), half the depth above and below it.
    nx::Shape* shapes[8];
    const uint32_t count =
        scene_->GetSdkScene()->overlapAABBShapes({1.9f, 2.9f, 0.0f}, {2.1f, 3.1f, 0.25f}, nx::kAllShapes, 8, shapes);
    nx::Shape* drain = nullptr;
    for (uint32_t k = 0; k < count; ++k)
        if (shapes[k]->getGroup() == kHeightfieldFluid)
            drain = shapes[k];
    ASSERT_NE(drain, nullptr);
    EXPECT_FALSE(drain->getActor().isDynamic());
    EXPECT_TRUE(drain->getFlag(nx::kShapeFlagFluidDrain));
    nx::ShapeDesc kept;
    drain->saveToDesc(kept);
    EXPECT_NEAR(kept.dimensions.x, 0.615f, 1e-5f);
    EXPECT_NEAR(kept.dimensions.y, 0.25f, 1e-5f);
    EXPECT_NEAR(kept.dimensions.z, 0.1f, 1e-5f);
    const nx::Mat34 pose = drain->getGlobalPose();
    EXPECT_NEAR(pose.t.x, 2.0f, 1e-5f);
    EXPECT_NEAR(pose.t.y, 3.0f, 1e-5f);
    EXPECT_NEAR(pose.t.z, 0.1f, 1e-5f);

    // 1.23 m rounds up to 1.3 m: 14 points; 0.5 m: 4. The water rests at half the depth above the floor.
    auto* impl = static_cast<PhysicsHeightfieldFluidImpl*>(fluid.get());
    const HeightfieldFluidSolver* solver = impl->GetSolver();
    ASSERT_NE(solver, nullptr);
    EXPECT_EQ(solver->GetSizeX(), 14);
    EXPECT_EQ(solver->GetSizeZ(), 4);
    EXPECT_NEAR(solver->GetRestLevel(), 0.1f, 1e-6f);
    EXPECT_NEAR(solver->GetCell(), 0.1f, 1e-9f);
    // The grid's first axis runs along x from the basin's x0, its second along -y from y1, its height along z.
    fluid->PageIn();
    fluid->Update(0.016f, 0.0f);
    const std::vector<nx::Vec3>& p = solver->GetPositions();
    EXPECT_NEAR(p[0].x, 2.0f - 0.615f, 1e-5f);
    EXPECT_NEAR(p[0].y, 3.0f + 0.25f, 1e-5f);
    EXPECT_NEAR(p[5].x, 2.0f - 0.615f + 0.1f, 1e-5f);
    EXPECT_NEAR(p[5].y, 3.0f + 0.25f - 0.1f, 1e-5f);
    EXPECT_NEAR(p[5].z, 0.1f + 0.1f, 1e-3f);
}

TEST_F(HeightfieldFluid, StepsAndTakesDisturbancesOnlyWhilePagedIn) {
    std::unique_ptr<IPhysicsHeightfieldFluid> fluid(NewHeightfieldFluid());
    ASSERT_TRUE(fluid->Create(Basin()));
    const HeightfieldFluidSolver* solver = static_cast<PhysicsHeightfieldFluidImpl*>(fluid.get())->GetSolver();
    ASSERT_NE(solver, nullptr);
    // The paging answers are the paged-in flag itself.
    EXPECT_FALSE(fluid->IsPagedOut());
    const float over[3] = {2.0f - 0.615f + 0.35f, 3.0f + 0.25f - 0.15f, 0.2f};  // grid point (3, 1)
    fluid->AddDisturbance(over, 0.01f);
    fluid->Update(0.016f, 0.0f);
    EXPECT_EQ(solver->GetStepCount(), 0);
    EXPECT_NEAR(solver->GetHeight(3, 1), 0.1f, 1e-6f);

    EXPECT_TRUE(fluid->PageIn());
    EXPECT_TRUE(fluid->IsPagedOut());
    fluid->AddDisturbance(over, 0.01f);
    EXPECT_NEAR(solver->GetHeight(3, 1), 0.11f, 1e-6f);
    fluid->Update(0.016f, 0.0f);
    EXPECT_EQ(solver->GetStepCount(), 1);

    EXPECT_FALSE(fluid->PageOut());
    EXPECT_FALSE(fluid->IsPagedOut());
    fluid->Update(0.016f, 0.0f);
    EXPECT_EQ(solver->GetStepCount(), 1);
}

TEST_F(HeightfieldFluid, APagedInFluidWithoutItsSolverDoesNothing) {
    std::unique_ptr<IPhysicsHeightfieldFluid> fluid(NewHeightfieldFluid());
    fluid->PageIn();
    const float point[3] = {2, 3, 0.2f};
    fluid->AddDisturbance(point, 0.01f);
    fluid->Update(0.016f, 0.0f);
    EXPECT_EQ(static_cast<PhysicsHeightfieldFluidImpl*>(fluid.get())->GetSolver(), nullptr);
    // Without an instance there is nothing to build on: created, but without a solver.
    HeightfieldFluidDesc desc = Basin();
    desc.instance = nullptr;
    EXPECT_TRUE(fluid->Create(desc));
    EXPECT_TRUE(fluid->IsCreated());
    fluid->Update(0.016f, 0.0f);
    EXPECT_EQ(static_cast<PhysicsHeightfieldFluidImpl*>(fluid.get())->GetSolver(), nullptr);
}

}  // namespace
