// The spout's particle fluid and emitters on the recording runtime: the runtime fluid and emitters their
// descriptions give, the particles' colours by life, drained particles reported at their last position to the basin
// only while paged in, and emitters made and released with their paging.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "physics/engine/collision_groups.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_scene.h"
#include "physics/engine/tests/identity_matrix.h"
#include "physics/fluids/fluid_emitter.h"
#include "physics/fluids/fluid_pageable.h"
#include "physics/fluids/particle_fluid.h"
#include "physics/fluids/surface_mesher.h"
#include "physics/scene/tests/scene_fakes.h"
#include "platform/physics_sdk/record/record_backend.h"
#include "render/v3d_camera.h"
#include "tools/physics_test_scenes.h"

namespace {

// A basin that notes the disturbances it is given.
class DisturbanceBasin final : public EverywherePageable<IPhysicsHeightfieldFluid> {
public:
    bool IsPagedOut() const override { return false; }
    bool PageIn() override { return true; }
    bool PageOut() override { return false; }
    bool Create(const Desc&) override { return true; }
    void AddDisturbance(const float point[3], float amount) override {
        points.push_back({point[0], point[1], point[2], amount});
    }
    // One row of x, y, z and amount per call, in call order, so a test can compare the whole list
    // with ==.
    std::vector<std::vector<float>> points;
};

// The spout's fluid as the instance describes it.
ParticleFluidDesc SpoutFluid(IPhysicsScene* scene) {
    ParticleFluidDesc desc;
    desc.scene = scene;
    desc.maxParticles = 1024;
    // Five bits are set, one for each of the five outputs that the creation test expects the
    // runtime fluid to write.
    desc.particleBuffers = 0x117;
    desc.simulationMethod = 0;
    desc.collisionDistanceFactor = 0.05f;
    desc.particleSpacing = 0.8f;
    desc.staticAttraction = 0.05f;
    desc.staticRestitution = 0.01f;
    desc.stiffness = 10.0f;
    desc.viscosity = 3.0f;
    desc.damping = 0.0f;
    return desc;
}

// Starts the engine on the recording backend for each test and puts the global backend settings
// back afterwards. A test scripts what the runtime fluid writes through Step, then calls the
// fluid's own Update and ReportDeletions by hand.
class ParticleFluid : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(nx::SelectBackend("record"));
        nx::record::Reset();
        // Set before the engine initialises and the scene is made. Only SetUp reads hardware_, so
        // a test that changes it has to run TearDown and SetUp again.
        nx::record::SetHardwareVersion(hardware_ ? 1 : 0);
        physics_tools::InstallTestScenes();
        InstallPhysicsInstances();
        engine_ = IPhysicsEngine::Instance();
        const double origin[3] = {0, 0, 0};
        ASSERT_TRUE(engine_->Initialize(nullptr, "", 10000.0f, false));
        scene_ = engine_->CreateScene(origin, nullptr, 0);
        ASSERT_NE(scene_, nullptr);
    }
    void TearDown() override {
        // The engine shuts down while the recording backend it was started on is still selected.
        // The hardware version and backend are reset after that, so they do not carry over into
        // later tests.
        engine_->Shutdown();
        nx::record::SetHardwareVersion(0);
        nx::SelectBackend("bullet");
    }
    // One runtime step that writes the scripted particles and deletions.
    void Step(nx::Fluid* fluid, const std::vector<nx::ParticleRecord>& particles,
              const std::vector<uint32_t>& deleted) {
        // The script has to be in place before simulate. The blocking fetchResults then completes
        // the step, so its output can be read on return. This steps the runtime scene directly and
        // not the engine, which leaves the fluid's Update to the test.
        nx::record::ScriptFluidStep(fluid, particles, deleted);
        scene_->GetSdkScene()->simulate(1.0f / 60);
        scene_->GetSdkScene()->fetchResults(0, true);
    }

    bool hardware_ = true;
    IPhysicsEngine* engine_ = nullptr;
    // Made by the engine and never deleted here. A new SetUp replaces it, so descriptions holding
    // it must be built afterwards.
    IPhysicsScene* scene_ = nullptr;
};

TEST_F(ParticleFluid, CreateDescribesTheRuntimeFluidFromTheSpout) {
    struct Case {
        const char* name;
        bool hardware;
        uint32_t method;
        uint32_t runtimeMethod;
        // The two expected values differ only in bit 0x10, which is present in the rows with
        // hardware and absent in the one without.
        uint32_t flags;
    };
    const Case cases[] = {
        {"smoothed particles with hardware", true, 0, nx::kFluidSph, 0x19},
        {"no interaction without hardware", false, 1, nx::kFluidNoParticleInteraction, 0x9},
        {"mixed mode", true, 2, nx::kFluidMixedMode, 0x19},
        {"any other method", true, 3, nx::kFluidSph, 0x19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp once, so each round closes the current engine before
        // starting its own, and the framework's TearDown closes the last one. The round's fluid is
        // local to the loop body and is gone before the engine under it shuts down.
        TearDown();
        hardware_ = c.hardware;
        SetUp();
        std::unique_ptr<IPhysicsFluid> fluid(NewParticleFluid());
        ASSERT_NE(fluid, nullptr);
        EXPECT_EQ(fluid->GetName(), "fluid");
        ParticleFluidDesc desc = SpoutFluid(scene_);
        desc.simulationMethod = c.method;
        ASSERT_TRUE(fluid->Create(desc));
        EXPECT_TRUE(fluid->IsCreated());
        EXPECT_EQ(fluid->GetMaxParticles(), 1024u);
        nx::FluidDesc made;
        // Reads the values back from the runtime fluid itself, so the checks cover what arrived
        // there and not just what the wrapper was given.
        fluid->GetSdkFluid()->saveToDesc(made);
        EXPECT_EQ(made.maxParticles, 1024u);
        EXPECT_FLOAT_EQ(made.restParticlesPerMeter, 20.0f);       // 16 / 0.8
        EXPECT_FLOAT_EQ(made.motionLimitMultiplier, 4.0f);        // 0.8 x 0.25 x 20
        EXPECT_FLOAT_EQ(made.collisionDistanceMultiplier, 1.0f);  // 20 x 0.05
        EXPECT_FLOAT_EQ(made.kernelRadiusMultiplier, 2.0f);
        EXPECT_EQ(made.packetSizeMultiplier, 8u);
        EXPECT_EQ(made.collisionGroup, 16u);
        EXPECT_EQ(made.simulationMethod, c.runtimeMethod);
        EXPECT_EQ(made.flags, c.flags);
        EXPECT_FLOAT_EQ(made.stiffness, 10.0f);
        EXPECT_FLOAT_EQ(made.viscosity, 3.0f);
        EXPECT_FLOAT_EQ(made.restitutionForStaticShapes, 0.01f);
        EXPECT_FLOAT_EQ(made.attractionForStaticShapes, 0.05f);
        EXPECT_FLOAT_EQ(made.restDensity, 1000.0f);  // runtime defaults kept
        EXPECT_FLOAT_EQ(made.restitutionForDynamicShapes, 0.5f);
        // 0x117: positions, velocities, lives, ids and deleted ids are written; nothing else.
        const nx::ParticleData& w = made.particlesWriteData;
        EXPECT_TRUE(w.bufferPos && w.bufferVel && w.bufferLife && w.bufferId && w.numParticlesPtr);
        EXPECT_FALSE(w.bufferDensity || w.bufferFlag || w.bufferCollisionNormal);
        EXPECT_NE(made.particleDeletionIdWriteData.bufferId, nullptr);
        EXPECT_EQ(made.particleCreationIdWriteData.bufferId, nullptr);
        // Leads from the runtime fluid back to its wrapper. The addresses are compared as they
        // stand, so the stored pointer has to be the IPhysicsFluid one.
        EXPECT_EQ(made.userData, fluid.get());
    }
}

TEST_F(ParticleFluid, CreateFailsWithoutARuntimeFluid) {
    struct Case {
        const char* name;
        uint32_t maxParticles;
        bool refuse;
    };
    const Case cases[] = {
        {"the runtime refuses", 1024, true},
        {"no particles", 0, false},
        {"more than the runtime takes", nx::kFluidMaxParticlesLimit + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the first row makes the runtime refuse a call. The other two refuse none, so their
        // failure has to come from the particle count, which is zero or one past the limit.
        nx::record::RefuseCalls("createFluid", c.refuse ? 1 : 0);
        std::unique_ptr<IPhysicsFluid> fluid(NewParticleFluid());
        ParticleFluidDesc desc = SpoutFluid(scene_);
        desc.maxParticles = c.maxParticles;
        EXPECT_FALSE(fluid->Create(desc));
        EXPECT_FALSE(fluid->IsCreated());
        EXPECT_EQ(fluid->GetSdkFluid(), nullptr);
    }
    EXPECT_EQ(scene_->GetSdkScene()->getNbFluids(), 0u);
}

TEST_F(ParticleFluid, ASurfaceMeshIsMeshedWithTheFluidsOwnSettingsForTheCamerasView) {
    // Without one asked for, no mesher (and no room for its output).
    std::unique_ptr<IPhysicsFluid> plain(NewParticleFluid());
    ASSERT_TRUE(plain->Create(SpoutFluid(scene_)));
    EXPECT_EQ(static_cast<PhysicsFluidImpl*>(plain.get())->GetSurfaceMesher(), nullptr);

    // A camera 1, 2, 3 m from the scene's origin with plain view and projection: the view only shifts by it.
    V3DCAMERA camera{};
    // Steps of 5 touch elements 0, 5, 10 and 15, the diagonal of a 4 x 4 matrix. The rest are
    // already zero, so both matrices become the identity.
    for (int k = 0; k < 16; k += 5)
        camera.view.m[k] = camera.proj.m[k] = 1;
    // The position is the sum of posD and pos, in centimetres: x is 60 + 40 = 100, or 1 m, and y
    // and z are 2 m and 3 m. Splitting x over both fields shows up code that reads just one of
    // them.
    camera.posD[0] = 60, camera.posD[1] = 200, camera.posD[2] = 300;
    camera.pos[0] = 40;
    ParticleFluidDesc desc = SpoutFluid(scene_);
    desc.surfaceMesh = true;
    desc.view = &camera;
    std::unique_ptr<IPhysicsFluid> fluid(NewParticleFluid());
    ASSERT_TRUE(fluid->Create(desc));
    auto* impl = static_cast<PhysicsFluidImpl*>(fluid.get());
    const FluidSurfaceMesher* mesher = impl->GetSurfaceMesher();
    ASSERT_NE(mesher, nullptr);
    EXPECT_FLOAT_EQ(mesher->GetThreshold(), 0.25f);
    EXPECT_FLOAT_EQ(mesher->GetParticleRadius(), 0.05f);
    EXPECT_EQ(mesher->GetLevels(), 3u);
    EXPECT_EQ(mesher->GetDepthSmoothing(), 2u);
    EXPECT_EQ(mesher->GetVertexSmoothing(), 0u);
    EXPECT_TRUE(mesher->GetWinding());
    const FluidMeshData& out = mesher->GetMeshData();
    EXPECT_EQ(out.maxVertices, 200000u);
    EXPECT_EQ(out.maxIndices, 600000u);
    // Position and normal share one interleaved vertex of six floats, 24 bytes, with the normal
    // starting three floats in. Both strides therefore span the whole vertex.
    EXPECT_EQ(out.positionStride, 24u);
    EXPECT_EQ(out.normalStride, 24u);
    EXPECT_EQ(static_cast<float*>(out.normals) - static_cast<float*>(out.positions), 3);
    const float shifted[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1};  // stored transposed
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(impl->GetViewMatrix()[k], shifted[k], 1e-6f) << k;
        // The mesher gets view and projection combined. With an identity projection the product
        // equals the view, so the same array serves for both checks.
        EXPECT_NEAR(mesher->GetProjection()[k], shifted[k], 1e-6f) << k;
    }
    // Each update hands the mesher the view of the camera it is given, while paged in.
    camera.posD[2] = 500;
    // The fluid has not been paged in yet, so the camera's move to 5 m is not passed on and
    // element 14 keeps the -3 it got from Create.
    fluid->Update(0.016f, &camera);
    EXPECT_NEAR(mesher->GetProjection()[14], -3.0f, 1e-6f);
    fluid->PageIn();
    fluid->Update(0.016f, &camera);
    EXPECT_NEAR(mesher->GetProjection()[14], -5.0f, 1e-6f);
}

TEST(ParticleColour, FadesFromLightBlueToPaleWithLife) {
    struct Case {
        float life;
        uint32_t red, green, blue, alpha;
    };
    // Colours run linearly between life 0 and life 3, and the bytes are cut off, not rounded: 0.55
    // x 255 = 140.25 gives 140 and 0.25 x 255 = 63.75 gives 63. The life itself is not limited: at
    // 30 red reaches 0.9 - 10 x 0.35 = -2.6 and alpha 0.1 + 10 x 0.15 = 1.6, and only then are
    // they held to 0 and 255.
    const Case cases[] = {
        {3.0f, 140, 181, 255, 63},
        {0.0f, 229, 229, 255, 25},
        {1.5f, 184, 205, 255, 44},  // halfway: (0.9 + 0.55) / 2, (0.9 + 0.71) / 2, 1, (0.25 + 0.1) / 2
        {30.0f, 0, 0, 255, 255},    // past a fresh particle's life the bytes stop at their ends
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.life);
        const uint32_t colour = PhysicsFluidImpl::ParticleColour(c.life);
        // The shift binds tighter than the mask, so this is (colour >> 16) & 0xFF. From the top
        // byte down the order is alpha, red, green, blue.
        EXPECT_EQ(colour >> 16 & 0xFF, c.red);
        EXPECT_EQ(colour >> 8 & 0xFF, c.green);
        EXPECT_EQ(colour & 0xFF, c.blue);
        EXPECT_EQ(colour >> 24, c.alpha);
    }
}

TEST_F(ParticleFluid, DrainedParticlesReachTheBasinAtTheirLastPositionWhilePagedIn) {
    std::unique_ptr<IPhysicsFluid> fluid(NewParticleFluid());
    ASSERT_TRUE(fluid->Create(SpoutFluid(scene_)));
    nx::Fluid* sdk = fluid->GetSdkFluid();
    DisturbanceBasin basin;
    fluid->PageIn();
    // The last number of each record is the particle's id. 1023 is the highest id in a fluid of
    // 1024 particles, so it tests the upper edge of what is accepted.
    Step(sdk, {{{1, 2, 3}, {}, 2.0f, 0, 5}, {{4, 5, 6}, {}, 2.0f, 0, 1023}}, {});
    // Update has to run after the step, since it is what stores each live particle's position
    // under its id. The camera may be null here because no surface mesh was asked for.
    fluid->Update(0.016f, nullptr);
    fluid->ReportDeletions(&basin);
    EXPECT_TRUE(basin.points.empty());
    // Particle 5 drains (its last position kept from the update), 1023 expires where it was, ids past the fluid's
    // maximum are ignored.
    Step(sdk, {}, {5, 1023, 1024, 0xFFFFFFFFu});
    // This update sees no live particles at all, and the positions stored by the earlier one must
    // survive it for the report below.
    fluid->Update(0.016f, nullptr);
    fluid->ReportDeletions(&basin);
    // One entry for each accepted id, in the order the ids were deleted, each with the same
    // amount.
    const std::vector<std::vector<float>> expected = {{1, 2, 3, 0.01f}, {4, 5, 6, 0.01f}};
    EXPECT_EQ(basin.points, expected);
    // No step since: nothing is reported twice.
    fluid->ReportDeletions(&basin);
    EXPECT_EQ(basin.points.size(), 2u);
    // Paged out, deletions are not reported; a fluid never paged in reports nothing either.
    fluid->PageOut();
    // Id 5 was reported with a known position before, so the silence that follows comes from the
    // paging and not from a missing position.
    Step(sdk, {}, {5});
    fluid->ReportDeletions(&basin);
    EXPECT_EQ(basin.points.size(), 2u);
    // The answer is false even after PageOut, so IsPagedOut does not tell whether the fluid is
    // reporting deletions.
    EXPECT_FALSE(fluid->IsPagedOut());
}

// Adds a static box at the origin, whose body can frame an emitter, and a created fluid for the
// emitter to feed.
class FluidEmitter : public ParticleFluid {
protected:
    void SetUp() override {
        ParticleFluid::SetUp();
        const float half[3] = {20, 20, 20};
        const uint32_t definition = AddBoxDefinition(engine_, half);
        const double at[3] = {0, 0, 0};
        uint32_t handle = 0;
        engine_->AddStaticInstance(&handle, kObject, definition, nullptr, kIdentity, at, "spout", nullptr);
        // One engine update runs before the handle is resolved. The tests need both the instance
        // and its first actor, so a missing one stops here.
        engine_->Update(0.016f);
        instance_ = PhysicsHandleMgr<IPhysicsInstance>::Get(handle);
        ASSERT_NE(instance_, nullptr);
        ASSERT_NE(instance_->GetActor(0), nullptr);
        fluid_.reset(NewParticleFluid());
        ASSERT_TRUE(fluid_->Create(SpoutFluid(scene_)));
    }
    void TearDown() override {
        // The fluid goes before the base TearDown shuts the engine down. Left to the fixture's
        // destructor, it would outlive the scene it was created in.
        fluid_.reset();
        ParticleFluid::TearDown();
    }
    // The spout's first emitter, placed 1, 2, 3 m from its object.
    ParticleFluidEmitterDesc First(IPhysicsFluid* fluid, IPhysicsInstance* instance) {
        ParticleFluidEmitterDesc desc;
        desc.scene = scene_;
        desc.fluid = fluid;
        desc.instance = instance;
        // Elements 3, 7 and 11 are the translation column of a row-major matrix, in centimetres.
        desc.placement[3] = 100;
        desc.placement[7] = 200;
        desc.placement[11] = 300;
        desc.dimensions[0] = desc.dimensions[1] = 0.1f;
        desc.randomPosition[0] = desc.randomPosition[1] = 0.1f;
        desc.randomPosition[2] = 0.01f;
        // Times the lifetime of 3 this gives 512, half of the fluid's 1024 particles. The log
        // prints six significant digits, hence 170.667 in the expected text.
        desc.rate = 170.66667f;
        desc.randomAngle = 0.15708f;
        desc.velocity = 8.0f;
        desc.lifetime = 3.0f;
        return desc;
    }

    IPhysicsInstance* instance_ = nullptr;
    std::unique_ptr<IPhysicsFluid> fluid_;
};

TEST_F(FluidEmitter, PagingMakesAndReleasesTheRuntimeEmitterFromOneDescription) {
    PhysicsFluidEmitterImpl emitter;
    EXPECT_EQ(emitter.GetName(), "fluid_emitter");
    ASSERT_TRUE(emitter.Create(First(fluid_.get(), instance_)));
    EXPECT_TRUE(emitter.IsCreated());
    // Create only keeps the description. The runtime emitter does not exist until PageIn.
    EXPECT_TRUE(emitter.IsPagedOut());
    // Framed by the instance's body, the placement's centimetres become metres from it.
    const std::string made =
        "fluid.createEmitter type 1 shape 2 max 0 size 0.1 0.1 random 0.1 0.1 0.01 angle 0.15708 velocity 8 rate "
        "170.667 life 3 repulsion 0.02 flags 0x19 frame shape at 1 2 3";
    // The second round has to log the same text as the first, which shows that making and
    // releasing the emitter leaves the stored description unchanged.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        nx::record::ClearLog();
        // The actor has to be in before the emitter, which is framed by the actor's shape. PageIn
        // may return false for an actor already in, so that state is accepted too.
        ASSERT_TRUE(instance_->GetActor(0)->PageIn() || !instance_->GetActor(0)->IsPagedOut());
        EXPECT_TRUE(emitter.PageIn());
        EXPECT_FALSE(emitter.IsPagedOut());
        EXPECT_TRUE(emitter.PageIn());  // already made: nothing new
        EXPECT_EQ(nx::record::LogTexts({"fluid."}), std::vector<std::string>{made});
        EXPECT_EQ(fluid_->GetSdkFluid()->getNbEmitters(), 1u);
        EXPECT_TRUE(emitter.PageOut());
        EXPECT_TRUE(emitter.IsPagedOut());
        EXPECT_EQ(fluid_->GetSdkFluid()->getNbEmitters(), 0u);
    }
}

TEST_F(FluidEmitter, CreateFailsWithoutTheTargetsRuntimeFluid) {
    struct Case {
        const char* name;
        bool deleteFluid;  // the fluid's own creation failed and its event deleted it
    };
    for (const Case& c : {Case{"never created", false}, Case{"deleted", true}}) {
        SCOPED_TRACE(c.name);
        // Held as a raw pointer because the two cases delete it at different times: before the
        // emitter sees it, or after the emitter's last call.
        IPhysicsFluid* target = NewParticleFluid();
        if (c.deleteFluid)
            delete target;
        PhysicsFluidEmitterImpl emitter;
        // In the second case the description carries a pointer to a fluid that is already gone, so
        // Create must find that out without reading through it.
        EXPECT_FALSE(emitter.Create(First(target, instance_)));
        EXPECT_FALSE(emitter.IsCreated());
        EXPECT_FALSE(emitter.PageIn());
        if (!c.deleteFluid)
            delete target;
    }
}

TEST_F(FluidEmitter, WithoutAFrameTheEmitterStandsInTheScene) {
    PhysicsFluidEmitterImpl emitter;
    ASSERT_TRUE(emitter.Create(First(fluid_.get(), nullptr)));
    EXPECT_TRUE(emitter.PageIn());
    const nx::FluidEmitterDesc& desc = emitter.GetEmitterDesc();
    // With no instance there is no shape to frame by, so the pose is relative to the scene and the
    // placement's 100, 200, 300 cm come out as 1, 2, 3 m.
    EXPECT_EQ(desc.frameShape, nullptr);
    EXPECT_NEAR(desc.relPose.t.x, 1.0f, 1e-6f);
    EXPECT_NEAR(desc.relPose.t.y, 2.0f, 1e-6f);
    EXPECT_NEAR(desc.relPose.t.z, 3.0f, 1e-6f);
    emitter.PageOut();
}

}  // namespace
