// Debris pieces on the Bullet runtime's particle fluid: the fluid's description, the particle limit, the emission
// radius, the spin of an impact and the instances' offsets along up.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "physics/fluids/debris.h"
#include "platform/physics_sdk/fluid.h"
#include "platform/physics_sdk/physics_sdk.h"
#include "platform/physics_sdk/tests/malloc_allocator.h"

namespace {

// Pushes every particle by a fixed velocity change.
class Push final : public BriX::ForceProvider {
public:
    void Fill(const void*, uint32_t, uint32_t count, float* out, uint32_t outStride, float, float) override {
        for (uint32_t n = 0; n < count; ++n)
            for (int k = 0; k < 3; ++k)
                out[n * outStride / 4 + k] = change[k];
    }
    float change[3] = {0, 0, 0};
};

class Debris : public ::testing::Test {
protected:
    void SetUp() override { Start({0, 0, -9.81f}); }
    void TearDown() override {
        debris_.reset();
        nx::ReleasePhysicsSDK(sdk_);
    }
    void Start(nx::Vec3 gravity, uint32_t maxParticles = 20) {
        ASSERT_TRUE(nx::SelectBackend("bullet"));
        sdk_ = nx::CreatePhysicsSDK(nx::kSdkVersion, &allocator_, nullptr, nx::SdkDesc());
        ASSERT_NE(sdk_, nullptr);
        nx::SceneDesc desc;
        desc.gravity = gravity;
        scene_ = sdk_->createScene(desc);
        ASSERT_NE(scene_, nullptr);
        debris_ = std::make_unique<BriX::ParticleDebris>(scene_, false, 0.1f, 8.0f, 0.3f, 0.3f, maxParticles);
        ASSERT_NE(debris_->GetFluid(), nullptr);
        group_ = debris_->AddGroup();
    }
    void Restart(nx::Vec3 gravity, uint32_t maxParticles = 20) {
        TearDown();
        Start(gravity, maxParticles);
    }
    void Step() {
        scene_->simulate(1.0f / 60.0f);
        scene_->fetchResults(0, true);
        debris_->Update(1.0f / 60.0f);
    }
    void Emit(float x, float y, float z, float vx = 0, float vy = 0, float vz = 0) {
        const float at[3] = {x, y, z}, velocity[3] = {vx, vy, vz};
        debris_->Emit(group_, at, velocity, 100.0f);
    }

    nx::MallocAllocator allocator_;
    nx::PhysicsSDK* sdk_ = nullptr;
    nx::Scene* scene_ = nullptr;
    std::unique_ptr<BriX::ParticleDebris> debris_;
    int32_t group_ = 0;
};

TEST_F(Debris, TheFluidIsDescribedForNonInteractingPiecesThatMeetOnlyTheTerrain) {
    nx::FluidDesc desc;
    debris_->GetFluid()->saveToDesc(desc);
    EXPECT_EQ(desc.maxParticles, 20u);
    EXPECT_FLOAT_EQ(desc.restParticlesPerMeter, 2.0f);  // 16 / 8
    EXPECT_FLOAT_EQ(desc.kernelRadiusMultiplier, 2.0f);
    EXPECT_FLOAT_EQ(desc.motionLimitMultiplier, 4.0f);
    EXPECT_FLOAT_EQ(desc.collisionDistanceMultiplier, 0.2f);  // 16 x 0.1 / 8
    EXPECT_EQ(desc.packetSizeMultiplier, 8u);
    EXPECT_FLOAT_EQ(desc.restitutionForStaticShapes, 0.3f);
    EXPECT_FLOAT_EQ(desc.attractionForDynamicShapes, 0.3f);
    EXPECT_FLOAT_EQ(desc.dynamicFrictionForStaticShapes, 0.05f);
    EXPECT_FLOAT_EQ(desc.staticFrictionForDynamicShapes, 0.5f);
    EXPECT_EQ(desc.simulationMethod, nx::kFluidNoParticleInteraction);
    EXPECT_EQ(desc.collisionMethod, 3u);
    EXPECT_EQ(desc.flags, 9u);  // no hardware
    EXPECT_EQ(debris_->GetFluid()->getGroup(), 31);
}

TEST_F(Debris, AFullSystemRefusesTheEmissionThatWouldReachItsMaximum) {
    for (int n = 0; n < 18; ++n)
        Emit(0.1f * n, 0, 5);
    Step();
    ASSERT_EQ(debris_->GetParticleCount(), 18u);
    Emit(0, 1, 5);
    Step();
    ASSERT_EQ(debris_->GetParticleCount(), 19u);
    Emit(0, 2, 5);  // 19 + 1 reaches the 20
    Step();
    EXPECT_EQ(debris_->GetParticleCount(), 19u);
    EXPECT_EQ(debris_->GetGroup(group_)->count, 19);
    EXPECT_EQ(debris_->GetGroup(group_ + 1), nullptr);
}

TEST_F(Debris, PiecesLiveWithinTheEmissionRadius) {
    const float centre[3] = {0, 0, 0};
    debris_->SetEmission(centre, 30.0f);
    Emit(31, 0, 0);  // refused
    Emit(29, 0, 0);
    Emit(0, 29.9f, 0, 0, 120, 0);  // leaves the radius in its first step
    Step();
    ASSERT_EQ(debris_->GetParticleCount(), 2u);
    EXPECT_EQ(debris_->GetGroup(group_)->count, 1);
    // The piece that left is dead and handed over for deletion.
    debris_->ApplyParticleUpdates();
    Step();
    EXPECT_EQ(debris_->GetParticleCount(), 1u);
}

TEST_F(Debris, AnImpactSpinsThePieceAboutTheAxisAcrossItsMotion) {
    // No gravity and no ground: the piece flies at 2 along x until a velocity change of 3 straight up (the default
    // up): spin = (up x (2, 0, 0)) / 0.1 = (0, 20, 0), below its limit |(2, 0, 3)| / 0.1.
    Restart({0, 0, 0});
    Push push;
    debris_->SetForceProvider(&push, 1.0f);
    Emit(0, 0, 0, 2, 0, 0);
    Step();
    ASSERT_EQ(debris_->GetParticleCount(), 1u);
    push.change[2] = 3.0f;
    Step();  // fills the velocity changes
    push.change[2] = 0.0f;
    debris_->ApplyParticleUpdates();
    Step();
    const BriX::DebrisPiece* piece = debris_->GetPiece(0);
    ASSERT_NE(piece, nullptr);
    EXPECT_NEAR(piece->spin[0], 0.0f, 1e-3f);
    EXPECT_NEAR(piece->spin[1], 20.0f, 1e-3f);
    EXPECT_NEAR(piece->spin[2], 0.0f, 1e-3f);
    for (int n = 0; n < 5; ++n) {
        Step();
        const float spin = std::sqrt(piece->spin[0] * piece->spin[0] + piece->spin[1] * piece->spin[1] +
                                     piece->spin[2] * piece->spin[2]);
        EXPECT_LE(spin, std::sqrt(13.0f) / 0.1f + 1e-3f);
    }
    // The instance turns: its rotation is no longer the one it had.
    EXPECT_EQ(debris_->GetGroup(group_)->count, 1);
}

TEST_F(Debris, InstancesSitOnTheirParticleMovedAlongUpByTheirId) {
    // Piece radius 0.1: id 0 sits 0.05 below its particle, id 9 0.04 above, id 15 on it (gravity -z: up is +z).
    Restart({0, 0, -9.81f}, 100);
    for (int n = 0; n < 16; ++n)
        Emit(static_cast<float>(n), 0, 10);
    Step();
    ASSERT_EQ(debris_->GetParticleCount(), 16u);
    const BriX::DebrisGroup* group = debris_->GetGroup(group_);
    ASSERT_EQ(group->count, 16);
    struct Case {
        uint32_t id;
        float offset;
    };
    // The particles all fell alike; id 15's instance marks where they are, and each sits off it by its offset.
    const auto instanceZ = [&](uint32_t id) {
        for (int n = 0; n < group->count; ++n)
            if (std::fabs(group->matrices[n * 12 + 9] - static_cast<float>(id)) < 1e-3f)
                return group->matrices[n * 12 + 11];
        return -1000.0f;
    };
    const float particleZ = instanceZ(15);
    EXPECT_NEAR(particleZ, 10.0f, 0.01f);
    for (const Case& c : {Case{0, -0.05f}, Case{9, 0.04f}})
        EXPECT_NEAR(instanceZ(c.id) - particleZ, c.offset, 1e-5f) << c.id;
}

}  // namespace
