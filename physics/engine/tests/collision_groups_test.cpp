// Collision groups: the names, the pair table against the resulting collision matrix, and what Bullet makes of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "physics/engine/collision_groups.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_scene.h"
#include "physics/engine/tests/test_objects.h"
#include "platform/physics_sdk/physics_sdk.h"
#include "platform/physics_sdk/record/record_backend.h"
#include "tools/physics_test_scenes.h"
#include "tools/test_rows.h"

namespace {

// Tests the collision groups at three levels. The name lookup needs no backend. GroupTable applies
// the pair table to a scene on the recording backend, then reads back both the flags and the
// logged calls. Drops runs the whole engine on Bullet and judges a pair by where a falling sphere
// ends up. The selected backend is shared by the process, so each fixture selects its own in
// SetUp.
struct NameCase {
    int32_t group;
    const char* name;
};

// Covers gaps inside the range (22, 27, 31) and the values just outside it (-1, 32), which must
// give the placeholder name too.
TEST(CollisionGroups, Names) {
    const NameCase cases[] = {
        {0, "kDefault"},           {4, "kTerrain"},   {10, "kVehicle"},  {13, "kConvexWheel"}, {19, "kRagdollInLevel"},
        {21, "kHeightfieldFluid"}, {22, "(unknown)"}, {27, "(unknown)"}, {28, "kOtherPlayer"}, {29, "kMount"},
        {30, "kPlayerMount"},      {31, "(unknown)"}, {-1, "(unknown)"}, {32, "(unknown)"}};
    for (const NameCase& c : cases)
        EXPECT_STREQ(CollisionGroupName(c.group), c.name) << c.group;
}

// The groups each group does not collide with once a scene is set up, as the design lists them.
struct ResultRow {
    std::vector<int> groups;
    std::vector<int> noCollision;  // "all but" rows use allBut
    // -1 means the row uses noCollision alone; 0 or more turns off every group except this one.
    int allBut = -1;
};

// A pair of different groups stands in both rows (10 in row 1, 1 in row 10), because the test
// reads the flag in both orders; change both together. A group listed in its own row, such as 3 or
// 7, does not collide with itself.
const ResultRow kResult[] = {
    {{0}, {31}},
    {{1}, {10, 11, 12, 13, 14, 18, 19, 25, 31}},
    {{2}, {3, 10, 11, 12, 13, 14, 18, 19, 26, 27, 31}},
    {{3}, {2, 3, 4, 6, 9, 13, 18, 23, 24, 26, 27, 28, 29, 30, 31}},
    {{4}, {3, 5, 6, 7, 9, 13, 16, 17, 18, 19, 26, 27}},
    {{5}, {4, 6, 7, 9, 13, 17, 18, 23, 24, 26, 27, 31}},
    {{6}, {3, 4, 5, 7, 9, 13, 17, 18, 23, 24, 26, 27, 31}},
    {{7}, {4, 5, 6, 7, 9, 17, 18, 23, 24, 26, 27, 31}},
    {{8}, {26, 27, 31}},
    {{9}, {3, 4, 5, 6, 7, 9, 17, 18, 23, 24, 26, 27, 31}},
    {{10}, {1, 2, 16, 18, 28, 29, 30, 31}},
    {{11}, {1, 2, 13, 28, 29, 30, 31}},
    {{12}, {1, 2, 18, 26, 27, 28, 29, 30, 31}},
    {{13}, {1, 2, 3, 4, 5, 6, 11, 28, 29, 30, 31}},
    {{14}, {1, 2, 26, 27, 28, 29, 30, 31}},
    {{15}, {18, 26, 27, 31}},
    {{16}, {4, 10, 23, 24, 26, 27, 31}},
    {{17}, {4, 5, 6, 7, 9, 18, 23, 24, 26, 27, 31}},
    {{18}, {1, 2, 3, 4, 5, 6, 7, 9, 10, 12, 15, 17, 18, 19, 23, 24, 26, 27, 28, 29, 30, 31}},
    {{19}, {1, 2, 4, 18, 26, 27, 28, 29, 30, 31}},
    {{20, 21, 22}, {26, 27, 31}},
    {{23, 24}, {3, 5, 6, 7, 9, 16, 17, 18, 26, 27, 31}},
    {{25}, {1, 26, 27, 30, 31}},
    {{26}, {2, 3, 4, 5, 6, 7, 8, 9, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, 28, 29, 30, 31}},
    {{27}, {2, 3, 4, 5, 6, 7, 8, 9, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}},
    {{28, 29}, {3, 10, 11, 12, 13, 14, 18, 19, 26, 27, 31}},
    {{30}, {3, 10, 11, 12, 13, 14, 18, 19, 25, 26, 27, 31}},
    {{31}, {}, 4},
};

class GroupTable : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(nx::SelectBackend("record"));
        nx::record::Reset();
        sdk_ = nx::CreatePhysicsSDK(nx::kSdkVersion, nullptr, nullptr, nx::SdkDesc());
        ASSERT_NE(sdk_, nullptr);
        scene_ = sdk_->createScene(nx::SceneDesc());
        // Drops whatever creating the SDK and scene logged, so the log holds only the table's own
        // calls and can be counted exactly.
        nx::record::ClearLog();
        ApplyCollisionGroupPairs(*scene_);
    }
    // Releases the SDK while its own backend is still selected, then puts Bullet back for the
    // tests that follow.
    void TearDown() override {
        nx::ReleasePhysicsSDK(sdk_);
        nx::SelectBackend("bullet");
    }
    nx::PhysicsSDK* sdk_ = nullptr;
    nx::Scene* scene_ = nullptr;
};

TEST_F(GroupTable, TheRowsGiveTheResultTable) {
    int checkedGroups = 0;
    for (const ResultRow& row : kResult)
        for (int group : row.groups) {
            ++checkedGroups;
            std::set<int> off(row.noCollision.begin(), row.noCollision.end());
            // For group 31 this fills the set with 0 to 31 except 4, so 31 against itself is
            // expected off as well.
            if (row.allBut >= 0)
                for (int g = 0; g < 32; ++g)
                    if (g != row.allBut)
                        off.insert(g);
            for (int other = 0; other < 32; ++other)
                EXPECT_EQ(scene_->getGroupCollisionFlag(group, other), !off.count(other))
                    << group << " against " << other;
        }
    // A group left out of the table would otherwise go unchecked without any failure.
    EXPECT_EQ(checkedGroups, 32);
}

// The order matters because a later call overrides an earlier one for the same pair.
TEST_F(GroupTable, CallsGoInTheRowsOrder) {
    const auto log = nx::record::LogTexts({"setGroupCollisionFlag"});
    // Row by row: 20 + 9 + 6 + 9 + 6 + 4 + 3 + 5 + 6 + 4 + 1 + 4 + 4 + 5 + 4 + 4 + 5 + (32 + 1) + 4 + 25 + 25.
    EXPECT_EQ(log.size(), 186u);
    EXPECT_EQ(log.front(), "setGroupCollisionFlag 18 2 0");
    EXPECT_EQ(log.back(), "setGroupCollisionFlag 26 27 0");
    // Group 31 is first turned off against all 32 groups, then on again against 4. The other way
    // round, the pair 31 and 4 would end up off. The next call, 29 against 10, already belongs to
    // the following row.
    auto last31 = std::find(log.begin(), log.end(), "setGroupCollisionFlag 31 31 0");
    ASSERT_NE(last31, log.end());
    EXPECT_EQ(*(last31 + 1), "setGroupCollisionFlag 31 4 1");
    EXPECT_EQ(*(last31 + 2), "setGroupCollisionFlag 29 10 0");
}

// ---- On Bullet: spheres dropped on a box ---------------------------------------------------------------------------

struct DropCase {
    const char* name;
    uint16_t ground;
    uint16_t sphere;
    bool rests;
};

class Drops : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(nx::SelectBackend("bullet"));
        physics_tools::InstallTestScenes();
        // Comes after the test scenes are installed, since the engine has no scenes without a
        // scene manager factory.
        ASSERT_TRUE(IPhysicsEngine::Instance()->Initialize(nullptr, "", 10000.0f, false));
    }
    void TearDown() override {
        IPhysicsEngine::Instance()->Shutdown();
        // Clears only the scene manager entry, and only once the engine has shut down.
        SetPhysicsSceneMgrFactory(nullptr);
    }

public:
    // One row on a freshly initialised engine.
    void RestOrFallThrough(const DropCase& c) {
        IPhysicsEngine* engine = IPhysicsEngine::Instance();
        const double origin[3] = {0, 0, 0};
        IPhysicsScene* scene = engine->CreateScene(origin, nullptr, 0);
        ASSERT_NE(scene, nullptr);
        TestCollidable ground(c.ground), ball(c.sphere);
        // The box spans z from -1 to 0, so its top face is at 0. The sphere of radius 0.5 starts
        // with its centre at 1, leaving a gap of 0.5 to fall.
        ASSERT_NE(physics_tools::AddBox(scene, ground.GetHandle(), c.ground, {0, 0, -0.5f}, {5, 5, 0.5f}, 0), nullptr);
        nx::Actor* sphere = physics_tools::AddSphere(scene, ball.GetHandle(), c.sphere, {0, 0, 1.0f}, 0.5f, 1.0f);
        ASSERT_NE(sphere, nullptr);
        // Sixty steps of 1/60 make one simulated second, time for the sphere to land or to pass
        // the box.
        for (int frame = 0; frame < 60; ++frame) {
            engine->Update(1.0f / 60.0f);
            engine->UpdateScenesOnly(1.0f / 60.0f);
        }
        engine->Update(1.0f / 60.0f);
        const float z = sphere->getGlobalPose().t.z;
        // A resting sphere has its centre one radius above the top face, at 0.5. A centre below -1
        // is past the bottom of the box, so the sphere went through and did not merely sink in.
        if (c.rests)
            EXPECT_NEAR(z, 0.5f, 0.02f);
        else
            EXPECT_LT(z, -1.0f);
    }
};

// Each outcome follows from the result table: row 4 lists 13 but not 31, and group 31 collides
// with 4 alone, so it passes through its own kind.
const DropCase kDrops[] = {
    {"PlayerOnTerrainRests", kTerrain, kPlayer, true},
    {"ConvexWheelFallsThroughTerrain", kTerrain, kConvexWheel, false},
    {"Group31OnTerrainRests", kTerrain, 31, true},
    {"Group31PassesGroup31", 31, 31, false},
};

TEST(Drops, RestOrFallThrough) {
    for (const DropCase& c : kDrops) {
        SCOPED_TRACE(c.name);
        // Each row gets its own fixture and so a freshly initialised engine; no body or scene
        // carries over from the row before. The trace names the row when a check fails, as all
        // rows share one test.
        testrows::OnFreshFixture<Drops>([&](Drops& row) { row.RestOrFallThrough(c); });
    }
}

}  // namespace
