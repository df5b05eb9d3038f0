// Flying models over a scene of one square of ground (2000 x 2000 at height 0): the step rates, bounces and rest,
// the placement after a bounce, fuses and explosions, effect models' lifetimes; the pending-reaction list: scheduling,
// the queue's range, the sweep, firing, cancelling and what an entity's removal leaves behind.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/flying_models.h"
#include "game/entities/game_world.h"
#include "game/entities/object_model.h"
#include "game/entities/tests/actor_test_support.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"

namespace {

using actortest::ActorTest;
using actortest::g_clockMs;
using actortest::g_gameTime;

std::vector<std::string> g_effects;
std::vector<std::pair<int, double>> g_reports;
std::vector<std::pair<int, int>> g_flashes;

class FlyingModels : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        g_effects.clear();
        g_reports.clear();
        g_flashes.clear();
        g_bounceRandom = [] { return 0; };  // a factor of exactly 0.5
        world_ = std::make_unique<GameWorld>();
        world_->scene = V3D_CreateScene();
        ASSERT_NE(world_->scene, nullptr);
        const double at[3] = {0, 0, 0};
        V3DOBJECT* ground = V3D_AddModelObject(at, world_->scene, Model({Ground()}), nullptr, 0, 0, 0, 0, 0, 0);
        ASSERT_NE(ground, nullptr);
        V3D_ComputeObjectTransform(ground);
        SetGameWorld(world_.get());
        ResourceLink().addParticleEffectAt = [](V3DSCENE*, const char* name, const double* p, const float*,
                                                V3DOBJECT*) -> void* {
            g_effects.push_back(std::string(name) + "@" + std::to_string(int(p[2])));
            return &g_effects;  // any effect: only its presence counts
        };
        PlayerLink().reportExplosion = [](int32_t value, const double* p) { g_reports.push_back({value, p[2]}); };
    }
    void TearDown() override {
        g_bounceRandom = nullptr;
        SetGameWorld(nullptr);
        world_.reset();
        ActorTest::TearDown();
    }
    static modelwriter::Node Ground() {
        modelwriter::Node n;
        n.name = "base";
        const float half = 1000;
        const float box[6] = {-half, -half, 0, half, half, 0};
        std::copy(box, box + 6, n.box);
        const float sphere[5] = {0, 0, 0, 2 * half, 4 * half * half};
        std::copy(sphere, sphere + 5, n.sphere);
        modelwriter::Part part;
        auto vertex = [&](float x, float y) { return modelwriter::Vertex{{x, y, 0}, {0, 0, 1}, 0, 0}; };
        part.vertices = {vertex(-half, -half), vertex(half, -half), vertex(half, half), vertex(-half, half)};
        part.indices = {0, 1, 2, 0, 2, 3};
        n.parts.push_back(part);
        return n;
    }
    // A projectile record at (0, 0, z) with the velocity, options and fuse (no scene object of its own).
    SpawnedModel* Projectile(double z, const double v[3], uint32_t options, double fuse = 0, int size = 0) {
        auto* r = new SpawnedModel;
        r->kind = 2;
        r->modelId = 7;
        r->position[2] = z;
        std::copy(v, v + 3, r->velocity);
        r->options = options;
        r->fuseTime = fuse;
        r->explosionSize = size;
        world_->projectileModels.push_back(r);
        return r;
    }
    // One projectile step dt seconds after the last.
    bool Step(double dt) {
        const double now = world_->frame.projectileStepTime + dt;
        return StepProjectileModels(world_.get(), now);
    }
    std::unique_ptr<GameWorld> world_;
};

TEST_F(FlyingModels, StepsWaitForTheirIntervals) {
    world_->frame.projectileStepTime = 10.0;
    world_->frame.effectStepTime = 10.0;
    EXPECT_FALSE(StepProjectileModels(world_.get(), 10.029));
    EXPECT_TRUE(StepProjectileModels(world_.get(), 10.03));
    EXPECT_FALSE(StepEffectModels(world_.get(), 10.049));
    EXPECT_TRUE(StepEffectModels(world_.get(), 10.05));
    // A clock that went back starts the interval again rather than stepping backwards.
    EXPECT_FALSE(StepProjectileModels(world_.get(), 5.0));
    EXPECT_EQ(world_->frame.projectileStepTime, 5.0);
}

// A rebound below 300 units/s comes to rest; above it the model flies on, mirrored at the ground.
TEST_F(FlyingModels, BounceAtRestBelow300) {
    for (double speed : {598.0, 602.0}) {
        SCOPED_TRACE(speed);
        const double v[3] = {0, 0, -speed};
        SpawnedModel* r = Projectile(10, v, kFlyBounce);
        ASSERT_TRUE(Step(0.05));
        ASSERT_EQ(world_->projectileModels.size(), 1u);
        if (speed < 600) {
            EXPECT_TRUE(r->options & kFlyAtRest);
            EXPECT_EQ(r->velocity[2], 0.0);
        } else {
            EXPECT_FALSE(r->options & kFlyAtRest);
            EXPECT_NEAR(r->velocity[2], 301.0, 1e-6);
        }
        // Bounced, not finished: it stays in the list.
        EXPECT_FALSE(r->options & (kFlyRemove | kFlyKept));
        ASSERT_TRUE(Step(0.05));
        EXPECT_EQ(world_->projectileModels.size(), 1u);
        world_->projectileModels.clear();
        delete r;
    }
}

// A hit within 20 units puts the model back where it started the step; a farther one 10 units short of the hit.
TEST_F(FlyingModels, BouncePlacementByDistance) {
    struct Row {
        double start, expected;
    } rows[] = {{15, 15}, {25, 10}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.start);
        const double v[3] = {0, 0, -1000};
        SpawnedModel* r = Projectile(row.start, v, kFlyBounce);
        ASSERT_TRUE(Step(0.05));
        EXPECT_NEAR(r->position[2], row.expected, 1e-3);
        world_->projectileModels.clear();
        delete r;
    }
}

// Without the bounce flag the first hit explodes the model there and finishes it; the next step removes it.
TEST_F(FlyingModels, PlainHitExplodesAndEnds) {
    const double v[3] = {0, 0, -1000};
    SpawnedModel* r = Projectile(30, v, 0, 0, 4);
    ASSERT_TRUE(Step(0.05));
    EXPECT_EQ(g_effects, (std::vector<std::string>{"exp04@0"}));
    EXPECT_TRUE(r->options & kFlyRemove);
    ASSERT_TRUE(Step(0.05));
    EXPECT_TRUE(world_->projectileModels.empty());
}

// A 0.5 s fuse ends the flight at the first step after 0.5 s, exploding where the model is; a player's reporting
// projectile tells the player; a kept model stays after finishing.
TEST_F(FlyingModels, FuseEndsTheFlight) {
    const double v[3] = {100, 0, 0};
    SpawnedModel* r = Projectile(500, v, kFlyByPlayer | kFlyReport, 0.5, 2);
    r->reportValue = 99;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(Step(0.1));
        EXPECT_TRUE(g_effects.empty()) << i;
    }
    ASSERT_TRUE(Step(0.1));
    EXPECT_EQ(g_effects, (std::vector<std::string>{"exp02@500"}));
    EXPECT_EQ(g_reports, (std::vector<std::pair<int, double>>{{99, 500.0}}));
    EXPECT_TRUE(r->options & kFlyRemove);
    ASSERT_TRUE(Step(0.1));
    EXPECT_TRUE(world_->projectileModels.empty());

    SpawnedModel* kept = Projectile(500, v, kFlyKeep, 0.05);
    ASSERT_TRUE(Step(0.1));
    EXPECT_TRUE(kept->options & kFlyKept);
    ASSERT_TRUE(Step(0.1));
    ASSERT_EQ(world_->projectileModels.size(), 1u);
    const double x = kept->position[0];
    ASSERT_TRUE(Step(0.1));
    EXPECT_EQ(kept->position[0], x);  // finished: it no longer moves
}

// Gravity pulls down by 980 units/s each second; thrust adds along the flight only while it lasts.
TEST_F(FlyingModels, GravityAndThrust) {
    const double v[3] = {100, 0, 0};
    SpawnedModel* r = Projectile(900, v, kFlyGravity);
    r->thrust = 1000;
    r->thrustTime = 0.05;
    ASSERT_TRUE(Step(0.1));
    EXPECT_NEAR(r->velocity[0], 150.0, 1e-9);  // 0.05 s of thrust
    EXPECT_NEAR(r->velocity[2], -98.0, 1e-9);
    EXPECT_NEAR(r->position[0], 10.0, 1e-9);
}

// Effect models fly their lifetime, then leave their explosion at the end point and go.
TEST_F(FlyingModels, EffectModelsEndAfterTheirLifetime) {
    auto* r = new SpawnedModel;
    r->kind = 3;
    r->moving = true;
    r->velocity[0] = 1000;
    r->lifetime = 0.12f;
    r->explosionSize = 1;
    r->endPosition[2] = 7;
    world_->effectModels.push_back(r);
    world_->frame.effectStepTime = 1.0;
    ASSERT_TRUE(StepEffectModels(world_.get(), 1.05));
    EXPECT_NEAR(r->position[0], 50.0, 1e-6);
    ASSERT_TRUE(StepEffectModels(world_.get(), 1.10));
    ASSERT_EQ(world_->effectModels.size(), 1u);
    EXPECT_TRUE(g_effects.empty());
    ASSERT_TRUE(StepEffectModels(world_.get(), 1.15));
    EXPECT_TRUE(world_->effectModels.empty());
    // The explosion and its trailing effect ("exp01s") at the end point.
    EXPECT_EQ(g_effects, (std::vector<std::string>{"exp01@7", "exp01s@7"}));
}

// ---- Pending reactions ----

class PendingReactions : public FlyingModels {
protected:
    Actor* Placed(UID id, bool character = true) {
        Actor* a = MakeActor(Set(), character, id);
        // The scene's sentinel stands in for a placed scene object.
        a->sceneObject = &V3D_NullObject;
        return a;
    }
};

TEST_F(PendingReactions, SchedulingRules) {
    Actor* a = Placed(UID{1, 0xA0000001u});
    // Kind 0 and 1 need an animation number.
    EXPECT_FALSE(ScheduleReaction(world_.get(), nullptr, kReactionAttack, 5.0, 0, a));
    EXPECT_FALSE(ScheduleReaction(world_.get(), nullptr, kReactionHit, 5.0, 0, a));
    EXPECT_TRUE(world_->pendingReactions.empty());
    // A hit reaction already due plays at once and queues nothing.
    g_gameTime = 10.0;
    EXPECT_TRUE(ScheduleReaction(world_.get(), nullptr, kReactionHit, 9.0, 12, a));
    EXPECT_TRUE(world_->pendingReactions.empty());
    // A later one waits under its name.
    EXPECT_TRUE(ScheduleReaction(world_.get(), nullptr, kReactionHit, 11.0, 12, a));
    ASSERT_EQ(world_->pendingReactions.size(), 1u);
    EXPECT_STREQ(world_->pendingReactions[0]->name, "ufxr0012");
    EXPECT_TRUE(world_->pendingReactions[0]->pending);
    // A due time of 0 cancels the actor's record of that kind.
    EXPECT_TRUE(ScheduleReaction(world_.get(), nullptr, kReactionHit, 0.0, 12, a));
    EXPECT_EQ(world_->pendingReactions[0]->dueTime, 0.0);
    // Without a scene object nothing is scheduled.
    a->sceneObject = nullptr;
    EXPECT_FALSE(ScheduleReaction(world_.get(), nullptr, kReactionQueued, 11.0, 0, a));
}

TEST_F(PendingReactions, QueueRefusedBeyond3000Units) {
    Actor* a = Placed(UID{1, 0xA0000001u});
    a->viewDistanceSq = 3000.0f * 3000.0f;
    EXPECT_TRUE(QueueActorAnimation(world_.get(), nullptr, nullptr, 5, 1, 7, 1.0, a));
    ASSERT_EQ(world_->pendingReactions.size(), 1u);
    const PendingReaction* r = world_->pendingReactions[0];
    EXPECT_STREQ(r->name, "react");
    EXPECT_EQ(r->kind, kReactionQueued);
    EXPECT_EQ(r->amount, 5);
    EXPECT_EQ(r->blood, 1);
    EXPECT_EQ(r->hitKind, 7);
    a->viewDistanceSq = 3001.0f * 3001.0f;
    EXPECT_FALSE(QueueActorAnimation(world_.get(), nullptr, "uar01", 5, 1, 7, 1.0, a));
    EXPECT_EQ(world_->pendingReactions.size(), 1u);
}

// The sweep runs at most every 50 ms of frame clock, fires what is due, keeps the rest, and a queued hit reaction
// reaches the struck local player with its attacker, amount and kind.
TEST_F(PendingReactions, SweepFiresDueRecords) {
    Actor* player = Placed(UID{1, 1});
    player->localPlayer = true;
    player->inView = 1;
    player->attributes[10] = 200;
    static Actor* s_player;
    s_player = player;
    PlayerLink().instance = [] { return s_player; };
    WorldUiLink().startEdgeFlash = [](int edge, int percent) { g_flashes.push_back({edge, percent}); };
    Actor* attacker = Placed(UID{2, 0xA0000002u});
    attacker->Pos.x = player->Pos.x + 500;  // along the player's x axis
    g_gameTime = 100.0;
    g_clockMs = 1000.0f;
    ASSERT_TRUE(QueueActorAnimation(world_.get(), attacker, "uar01", 50, 0, 1, 100.5, nullptr));
    ASSERT_TRUE(QueueActorAnimation(world_.get(), attacker, "uar01", 20, 0, 1, 101.0, nullptr));
    EXPECT_TRUE(ProcessPendingReactions(world_.get()));
    EXPECT_EQ(world_->pendingReactions.size(), 2u);
    g_gameTime = 100.6;
    g_clockMs = 1040.0f;
    EXPECT_FALSE(ProcessPendingReactions(world_.get()));  // within 50 ms of the last sweep
    g_clockMs = 1050.0f;
    EXPECT_TRUE(ProcessPendingReactions(world_.get()));
    ASSERT_EQ(world_->pendingReactions.size(), 1u);
    EXPECT_EQ(world_->pendingReactions[0]->amount, 20);
    // 50 of 200 is 25 percent.
    ASSERT_EQ(g_flashes.size(), 1u);
    EXPECT_EQ(g_flashes[0].second, 25);
    ClearPendingReactions(world_.get());
    EXPECT_TRUE(world_->pendingReactions.empty());
}

// An attack record gives the note commands their target until it is cancelled.
TEST_F(PendingReactions, AttackTargetAndCancel) {
    Actor* a = Placed(UID{1, 0xA0000001u});
    Actor* b = Placed(UID{2, 0xA0000002u});
    g_gameTime = 5.0;
    ASSERT_TRUE(ScheduleReaction(world_.get(), b, kReactionAttack, 6.0, 3, a));
    EXPECT_STREQ(world_->pendingReactions[0]->name, "ufx0003");
    EXPECT_EQ(PendingAttackTarget(a), b);
    EXPECT_EQ(FindPendingReaction(world_.get(), b, a, kReactionAttack), world_->pendingReactions[0]);
    EXPECT_EQ(FindPendingReaction(world_.get(), a, a, kReactionAttack), nullptr);
    CancelPendingAttack(a);
    EXPECT_EQ(world_->pendingReactions[0]->dueTime, 0.0);
    EXPECT_EQ(PendingAttackTarget(a), nullptr);
    g_clockMs = 100.0f;
    EXPECT_TRUE(ProcessPendingReactions(world_.get()));
    EXPECT_TRUE(world_->pendingReactions.empty());
}

// Removing an actor takes its own records out and clears the records aimed at it; nothing dangles.
TEST_F(PendingReactions, RemovalLeavesNoDanglingRecords) {
    Actor* victim = Placed(UID{1, 0xA0000001u});
    Actor* other = Placed(UID{2, 0xA0000002u});
    g_gameTime = 1.0;
    ASSERT_TRUE(QueueActorAnimation(world_.get(), other, "uar01", 5, 0, 1, 2.0, victim));
    ASSERT_TRUE(QueueActorAnimation(world_.get(), victim, "uar01", 5, 0, 1, 2.0, other));
    ASSERT_TRUE(ScheduleReaction(world_.get(), victim, kReactionAttack, 3.0, 4, other));
    victim->AddCombatText(other, 1, 0, 12, 0);
    ASSERT_NE(victim->combatTexts, nullptr);
    for (auto& owned : actors_)
        if (owned.get() == victim)
            owned.reset();
    ASSERT_EQ(world_->pendingReactions.size(), 2u);
    for (const PendingReaction* r : world_->pendingReactions) {
        EXPECT_EQ(r->actor, other);
        EXPECT_EQ(r->target, nullptr);
    }
    // The records fire later without touching the removed actor.
    g_gameTime = 5.0;
    g_clockMs = 100.0f;
    EXPECT_TRUE(ProcessPendingReactions(world_.get()));
}

}  // namespace
