// Particle fluids of the Bullet runtime: particles poured on a box come to rest on it, those reaching a drain or
// the end of their life are deleted and reported (their ids reused lowest first), the group matrix lets particles
// through, emitters pour at their rate from their frame shape; the one-shape ray and the box overlap query.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "platform/physics_sdk/fluid.h"
#include "platform/physics_sdk/particle_sph.h"
#include "platform/physics_sdk/tests/malloc_allocator.h"

using namespace nx;

namespace {

// What a fluid writes: positions, velocities, lives, ids, flags; deleted and created ids.
struct WrittenParticles {
    explicit WrittenParticles(uint32_t max)
        : positions(max), velocities(max), lives(max), ids(max), flags(max), deleted(max), created(max) {}
    std::vector<Vec3> positions, velocities;
    std::vector<float> lives;
    std::vector<uint32_t> ids, flags, deleted, created;
    uint32_t count = 0, deletedCount = 0, createdCount = 0;
    void Into(FluidDesc& desc) {
        ParticleData& d = desc.particlesWriteData;
        d.numParticlesPtr = &count;
        d.bufferPos = positions.data();
        d.bufferVel = velocities.data();
        d.bufferLife = lives.data();
        d.bufferId = ids.data();
        d.bufferFlag = flags.data();
        desc.particleDeletionIdWriteData = {&deletedCount, deleted.data(), 4};
        desc.particleCreationIdWriteData = {&createdCount, created.data(), 4};
    }
};

class FluidRuntime : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SelectBackend("bullet"));
        sdk_ = CreatePhysicsSDK(kSdkVersion, &allocator_, nullptr, SdkDesc{});
        ASSERT_NE(sdk_, nullptr);
        SceneDesc desc;
        desc.gravity = {0, 0, -9.81f};
        scene_ = sdk_->createScene(desc);
        ASSERT_NE(scene_, nullptr);
    }
    void TearDown() override { ReleasePhysicsSDK(sdk_); }

    // A static box 6 m wide whose top is at z = 0.
    Actor* Floor(uint16_t group = 0, uint32_t flags = 0) {
        ActorDesc desc;
        desc.globalPose = TranslationPose(0, 0, -0.5f);
        ShapeDesc box;
        box.dimensions = {3, 3, 0.5f};
        box.group = group;
        box.flags = flags;
        desc.shapes.push_back(box);
        return scene_->createActor(desc);
    }
    // The fountain's fluid: 20 particles a metre, kernel twice the spacing, colliding 5 cm from shapes.
    FluidDesc WaterDesc(uint32_t max = 1024) {
        FluidDesc desc;
        desc.maxParticles = max;
        desc.restParticlesPerMeter = 20;
        desc.kernelRadiusMultiplier = 2;
        desc.motionLimitMultiplier = 4;
        desc.collisionDistanceMultiplier = 1;
        desc.stiffness = 10;
        desc.viscosity = 3;
        desc.restitutionForStaticShapes = 0.01f;
        desc.collisionGroup = 16;
        written_.Into(desc);
        return desc;
    }
    // A block of n x n x layers particles 6 cm apart, its lowest layer at height z.
    uint32_t Pour(Fluid& fluid, int n, int layers, float z, float life = 0) {
        std::vector<Vec3> points;
        std::vector<float> lives;
        for (int k = 0; k < layers; ++k)
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    points.push_back({(i - n / 2) * 0.06f, (j - n / 2) * 0.06f, z + k * 0.06f});
                    lives.push_back(life);
                }
        uint32_t count = static_cast<uint32_t>(points.size());
        ParticleData data;
        data.numParticlesPtr = &count;
        data.bufferPos = points.data();
        data.bufferLife = lives.data();
        return fluid.addParticles(data);
    }
    // Steps the scene for the time (60 fetches a second); the ids deleted on the way.
    std::vector<uint32_t> Run(float seconds) {
        std::vector<uint32_t> deleted;
        for (int i = 0; i < int(seconds * 60 + 0.5f); ++i) {
            scene_->simulate(1.0f / 60);
            scene_->fetchResults(0, true);
            deleted.insert(deleted.end(), written_.deleted.begin(), written_.deleted.begin() + written_.deletedCount);
        }
        return deleted;
    }

    MallocAllocator allocator_;
    PhysicsSDK* sdk_ = nullptr;
    Scene* scene_ = nullptr;
    WrittenParticles written_{1024};
};

TEST_F(FluidRuntime, PouredParticlesComeToRestOnABox) {
    ASSERT_NE(Floor(), nullptr);
    const uint32_t methods[] = {kFluidSph, kFluidNoParticleInteraction, kFluidMixedMode};
    for (uint32_t method : methods) {
        SCOPED_TRACE(method);
        FluidDesc desc = WaterDesc();
        desc.simulationMethod = method;
        Fluid* fluid = scene_->createFluid(desc);
        ASSERT_NE(fluid, nullptr);
        EXPECT_EQ(Pour(*fluid, 6, 3, 0.5f), 108u);
        EXPECT_TRUE(Run(3.0f).empty());
        ASSERT_EQ(written_.count, 108u);
        for (uint32_t i = 0; i < written_.count; ++i) {
            const Vec3& p = written_.positions[i];
            const Vec3& v = written_.velocities[i];
            ASSERT_GE(p.z, 0.0f) << i;  // none sank into the box
            ASSERT_LT(p.z, 0.2f) << i;  // a low puddle, not the block it was
            ASSERT_LT(std::fabs(v.z), 0.5f) << i;
            ASSERT_LT(std::hypot(p.x, p.y), 3.0f) << i;
        }
        const auto touching =
            std::count(written_.flags.begin(), written_.flags.begin() + written_.count, kParticleCollisionWithStatic);
        EXPECT_GT(touching, 0);
        scene_->releaseFluid(*fluid);
    }
    EXPECT_EQ(scene_->getNbFluids(), 0u);
}

TEST_F(FluidRuntime, DrainsAndLivesDeleteParticlesAndReportTheirIds) {
    struct Case {
        const char* name;
        uint32_t floorFlags;
        float life;
        uint32_t left;
    };
    const Case cases[] = {
        {"drain", kShapeFlagFluidDrain, 0, 0},
        {"life ends", 0, 0.5f, 0},
        {"neither", 0, 0, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Actor* floor = Floor(0, c.floorFlags);
        ASSERT_NE(floor, nullptr);
        Fluid* fluid = scene_->createFluid(WaterDesc());
        ASSERT_EQ(Pour(*fluid, 8, 1, 0.3f, c.life), 64u);
        std::vector<uint32_t> created(written_.created.begin(), written_.created.begin() + written_.createdCount);
        const std::vector<uint32_t> deleted = Run(2.0f);
        EXPECT_EQ(written_.count, c.left);
        // Every particle that went was reported once, with the id it was made with.
        EXPECT_EQ(std::set<uint32_t>(deleted.begin(), deleted.end()).size(), deleted.size());
        EXPECT_EQ(deleted.size(), 64u - c.left);
        if (c.left == 0) {
            std::vector<uint32_t> sorted = deleted;
            std::sort(sorted.begin(), sorted.end());
            std::sort(created.begin(), created.end());
            EXPECT_EQ(sorted, created);
            // Freed ids are handed out again from the lowest.
            ASSERT_EQ(Pour(*fluid, 1, 3, 0.3f), 3u);
            EXPECT_EQ(std::vector<uint32_t>(written_.created.begin(), written_.created.begin() + written_.createdCount),
                      (std::vector<uint32_t>{0, 1, 2}));
        }
        scene_->releaseFluid(*fluid);
        scene_->releaseActor(*floor);
    }
}

// A long frame runs at most the scene's sub-steps (8 of 1/60 s): the particles age by those, as the bodies move by
// them, not by the whole frame.
TEST_F(FluidRuntime, ALongFrameAgesParticlesByTheSubStepsRunOnly) {
    Fluid* fluid = scene_->createFluid(WaterDesc());
    ASSERT_EQ(Pour(*fluid, 2, 1, 5.0f, 0.5f), 4u);
    scene_->simulate(3.0f);
    scene_->fetchResults(0, true);
    ASSERT_EQ(written_.count, 4u);
    for (uint32_t i = 0; i < written_.count; ++i)
        EXPECT_NEAR(written_.lives[i], 0.5f - 8.0f / 60.0f, 1e-4f);
    scene_->releaseFluid(*fluid);
}

TEST_F(FluidRuntime, ParticlesPassShapesOfGroupsTheFluidDoesNotCollideWith) {
    ASSERT_NE(Floor(5), nullptr);
    scene_->setGroupCollisionFlag(16, 5, false);
    Fluid* fluid = scene_->createFluid(WaterDesc());
    ASSERT_EQ(Pour(*fluid, 4, 1, 0.2f), 16u);
    Run(1.0f);
    ASSERT_EQ(written_.count, 16u);
    for (uint32_t i = 0; i < written_.count; ++i)
        EXPECT_LT(written_.positions[i].z, -1.5f);
}

TEST_F(FluidRuntime, EmittersPourAtTheirRateFromTheirFrameShape) {
    // A body hanging at 3 m (gravity off) frames the emitter; the emitter sits 1 m to its side, pouring along +z.
    BodyDesc body;
    body.flags = kBodyFlagDisableGravity;
    ActorDesc frameDesc;
    frameDesc.body = &body;
    frameDesc.density = 1;
    frameDesc.globalPose = TranslationPose(0, 0, 3);
    frameDesc.shapes.push_back(ShapeDesc{});
    frameDesc.shapes.back().dimensions = {0.1f, 0.1f, 0.1f};
    scene_->setGroupCollisionFlag(16, 0, false);
    Actor* frame = scene_->createActor(frameDesc);
    ASSERT_NE(frame, nullptr);
    FluidDesc desc = WaterDesc();
    desc.simulationMethod = kFluidNoParticleInteraction;
    desc.flags |= kFluidDisableGravity;
    Fluid* fluid = scene_->createFluid(desc);
    FluidEmitterDesc emitter;
    emitter.frameShape = frame->getShapes()[0];
    emitter.relPose = TranslationPose(1, 0, 0);
    emitter.shape = kEmitterEllipse;
    emitter.dimensionX = emitter.dimensionY = 0.1f;
    emitter.rate = 60;
    emitter.randomAngle = 0.1f;
    emitter.fluidVelocityMagnitude = 2;
    emitter.particleLifetime = 10;
    FluidEmitter* made = fluid->createEmitter(emitter);
    ASSERT_NE(made, nullptr);
    Run(1.0f);
    EXPECT_NEAR(made->getNbParticlesEmitted(), 60u, 1u);
    EXPECT_EQ(written_.count, made->getNbParticlesEmitted());
    for (uint32_t i = 0; i < written_.count; ++i) {
        const Vec3& p = written_.positions[i];
        const Vec3& v = written_.velocities[i];
        ASSERT_NEAR(std::hypot(p.x - 1, p.y), 0.0f, 0.1f + 0.1f * 2.0f + 0.01f) << i;  // ellipse plus the cone's spread
        ASSERT_GT(p.z, 3.0f) << i;
        ASSERT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 2.0f, 1e-3f) << i;
        ASSERT_GT(v.z, 2.0f * std::cos(0.1f) - 1e-3f) << i;
    }
    // The frame moves: new particles leave from there. Releasing its actor stops the emitter.
    frame->setGlobalPosition({0, 5, 3});
    const uint32_t before = made->getNbParticlesEmitted();
    Run(0.5f);
    EXPECT_GT(made->getNbParticlesEmitted(), before);
    const Vec3& newest = written_.positions[written_.count - 1];
    EXPECT_NEAR(newest.y, 5.0f, 0.2f);
    scene_->releaseActor(*frame);
    const uint32_t stopped = made->getNbParticlesEmitted();
    Run(0.5f);
    EXPECT_EQ(made->getNbParticlesEmitted(), stopped);
    fluid->releaseEmitter(*made);
    EXPECT_EQ(fluid->getNbEmitters(), 0u);
}

TEST_F(FluidRuntime, RefusesDescriptionsItCannotBuild) {
    struct Case {
        const char* name;
        void (*change)(FluidDesc&);
    };
    const Case cases[] = {
        {"no particles", [](FluidDesc& d) { d.maxParticles = 0; }},
        {"too many particles", [](FluidDesc& d) { d.maxParticles = kFluidMaxParticlesLimit + 1; }},
        {"no spacing", [](FluidDesc& d) { d.restParticlesPerMeter = 0; }},
        {"spacing not a number", [](FluidDesc& d) { d.restParticlesPerMeter = std::nanf(""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FluidDesc desc = WaterDesc();
        c.change(desc);
        EXPECT_EQ(scene_->createFluid(desc), nullptr);
    }
    EXPECT_EQ(scene_->getNbFluids(), 0u);
}

TEST_F(FluidRuntime, OneShapeRaysAndBoxOverlapsSeeTheShapesAsked) {
    Actor* floor = Floor(3);
    ASSERT_NE(floor, nullptr);
    Shape* box = floor->getShapes()[0];
    RaycastHit hit;
    // Down onto the top face from 2 m, up onto the bottom face from below; a ray beside the box misses.
    ASSERT_TRUE(box->raycast({{0.2f, 0.3f, 2}, {0, 0, -1}}, 10, hit));
    EXPECT_EQ(hit.shape, box);
    EXPECT_NEAR(hit.distance, 2.0f, 1e-3f);
    EXPECT_NEAR(hit.worldNormal.z, 1.0f, 1e-3f);
    ASSERT_TRUE(box->raycast({{0.2f, 0.3f, -5}, {0, 0, 1}}, 10, hit));
    EXPECT_NEAR(hit.distance, 4.0f, 1e-3f);
    EXPECT_FALSE(box->raycast({{0.2f, 0.3f, 2}, {0, 0, -1}}, 1.5f, hit));
    EXPECT_FALSE(box->raycast({{3.5f, 0, 2}, {0, 0, -1}}, 10, hit));

    Shape* found[4] = {};
    struct Case {
        const char* name;
        Vec3 min, max;
        uint32_t kinds, groups, room, count;
    };
    const Case cases[] = {
        {"meets", {0.5f, 0.5f, -0.1f}, {3, 3, 3}, kAllShapes, 0xFFFFFFFFu, 4, 1},
        {"beside", {3.5f, 0, 0}, {5, 5, 3}, kAllShapes, 0xFFFFFFFFu, 4, 0},
        {"dynamic only", {0, 0, 0}, {1, 1, 1}, kDynamicShapes, 0xFFFFFFFFu, 4, 0},
        {"other groups", {0, 0, 0}, {1, 1, 1}, kAllShapes, ~(1u << 3), 4, 0},
        {"no room", {0, 0, 0}, {1, 1, 1}, kAllShapes, 0xFFFFFFFFu, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scene_->overlapAABBShapes(c.min, c.max, c.kinds, c.room, found, c.groups), c.count);
        if (c.count) {
            EXPECT_EQ(found[0], box);
        }
    }
}

// The grid finds exactly the pairs closer than the radius that a check of every pair finds: over a compact block
// (a dense grid) and with a few particles far away (a hashed table, where cells share buckets).
TEST(SphGridTest, FindsThePairsEveryPairCheckFinds) {
    for (bool scattered : {false, true}) {
        SCOPED_TRACE(scattered ? "scattered" : "compact");
        std::vector<Vec3> points;
        uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return float((seed >> 8) & 0xFFFF) / 65535.0f;
        };
        for (int i = 0; i < 600; ++i)
            points.push_back({next() * 1.2f - 0.6f, next() * 0.8f, next() * 0.5f - 3});
        points.push_back(points[7]);  // two particles at one place
        if (scattered)
            for (const Vec3& far : {Vec3{5000, 0, 0}, Vec3{5000.05f, 0, 0}, Vec3{-3000, 700, 9}})
                points.push_back(far);
        const float radius = 0.1f;
        std::set<std::pair<uint32_t, uint32_t>> expected;
        for (uint32_t i = 0; i < points.size(); ++i)
            for (uint32_t j = i + 1; j < points.size(); ++j) {
                const float x = points[i].x - points[j].x, y = points[i].y - points[j].y, z = points[i].z - points[j].z;
                if (x * x + y * y + z * z < radius * radius)
                    expected.insert({i, j});
            }
        SphGrid grid;
        std::vector<SphPair> pairs;
        grid.FindPairs(points.data(), static_cast<uint32_t>(points.size()), radius, pairs);
        std::set<std::pair<uint32_t, uint32_t>> found;
        for (const SphPair& p : pairs)
            found.insert({p.first, p.second});
        EXPECT_EQ(found.size(), pairs.size());  // no pair twice
        EXPECT_EQ(found, expected);
    }
}

}  // namespace
