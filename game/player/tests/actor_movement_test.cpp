// The actors' movement replication through the entity tables: the controller made by the actor table, samples
// stepped by the player table's movement entry, the actor moved along.
#include <gtest/gtest.h>

#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/character.h"
#include "game/entities/entity_links.h"
#include "game/player/actor_movement.h"
#include "game/player/player_types.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_scene.h"
#include "physics/engine/tests/test_objects.h"
#include "platform/physics_sdk/physics_sdk.h"
#include "tools/physics_test_scenes.h"

namespace {

TEST(ActorMovementTest, TheActorFollowsItsSamples) {
    RegisterActorMovement();
    {
        Character actor(UID{5, 0x10});
        void* controller = ActorLink().createJumpController(&actor);
        auto* movement = static_cast<ActorMovement*>(controller);
        ASSERT_NE(movement, nullptr);
        EXPECT_EQ(movement->UidHigh(), 0x10u);
        MovementSync* sync = movement->CreateSync();
        const double start[3] = {0, 0, 0};
        const float still[3] = {0, 0, 0};
        sync->Reset("Tom", start, 0, ANIMSTATE_IDLE, 0, still, 1.0, STANCE_UPRIGHT);
        MovementSample a;
        a.time = 1.0;
        a.state = ANIMSTATE_WALK;
        MovementSample b = a;
        b.time = 2.0;
        b.x = 100;
        sync->Accept(a);
        sync->Accept(b);
        for (int i = 0; i <= 30; ++i)
            PlayerLink().syncMovement(&actor, controller, 0, true, 1.5 + i / 30.0);
        // The last step runs from 2.5 - 1/30, shown half a second behind: the walk from 0 to 100 between 1 and 2 is
        // at 96.7 then.
        EXPECT_NEAR(actor.Pos.x, 100 * (2.5 - 1.0 / 30.0 - 0.5 - 1.0), 1.0);
        EXPECT_FALSE(ActorLink().jumpInProgress(controller));
        ActorLink().freeJumpController(controller);
    }
    ResetEntityLinks();
}

// An actor that records the states it is asked to play.
class PlayingActor : public Actor {
public:
    PlayingActor(uint32_t uidHigh, bool character) : Actor(UID{7, uidHigh}, kEntityCharacter, character) {}
    bool PlayStateAnimation(int state, int mode, bool* alternative) override {
        (void)mode, (void)alternative;
        played = state;
        return true;
    }
    int played = -1;
};

// What an actor plays for a state: a non-character without strafing animations (strafe kind 1) walks or runs its
// backing and strafing; with them (or not yet known) its second strafes play as the first; a character plays
// every state as it is.
TEST(ActorMovementTest, StatesPlayedByCharactersAndCreatures) {
    struct Row {
        bool character;
        uint8_t strafeKind;
        int32_t state, played;
    } const rows[] = {
        {false, 1, ANIMSTATE_BACK1, ANIMSTATE_WALK},
        {false, 1, ANIMSTATE_STRAFE_L1, ANIMSTATE_WALK},
        {false, 1, ANIMSTATE_STRAFE_R1, ANIMSTATE_WALK},
        {false, 1, ANIMSTATE_BACK2, ANIMSTATE_RUN},
        {false, 1, ANIMSTATE_STRAFE_L2, ANIMSTATE_RUN},
        {false, 1, ANIMSTATE_STRAFE_R2, ANIMSTATE_RUN},
        {false, 1, ANIMSTATE_JOG, ANIMSTATE_JOG},
        {false, 2, ANIMSTATE_STRAFE_L2, ANIMSTATE_STRAFE_L1},
        {false, 2, ANIMSTATE_STRAFE_R2, ANIMSTATE_STRAFE_R1},
        {false, 0, ANIMSTATE_STRAFE_R2, ANIMSTATE_STRAFE_R1},
        {false, 2, ANIMSTATE_BACK1, ANIMSTATE_BACK1},
        {true, 1, ANIMSTATE_STRAFE_L2, ANIMSTATE_STRAFE_L2},
        {true, 2, ANIMSTATE_BACK2, ANIMSTATE_BACK2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << (row.character ? "character" : "creature") << " kind " << int(row.strafeKind)
                                        << " state " << row.state);
        PlayingActor actor(0xA0000001u, row.character);
        actor.strafeSupport = row.strafeKind;
        ActorMovement movement(&actor);
        movement.PlayState(row.state, true);
        EXPECT_EQ(actor.played, row.played);
    }
}

// The disabled state clears the disabled pose; an actor of the range from 0xB0000000 also holds it, no longer
// alive, and the movement puts it down where its actor stands.
TEST(ActorMovementTest, DisabledActorsOfTheUpperRange) {
    for (const uint32_t high : {0xA0000001u, 0xB0000001u}) {
        SCOPED_TRACE(testing::Message() << std::hex << high);
        PlayingActor actor(high, false);
        actor.disabledPose = 1;
        actor.animationFlags = kAnimIdle;
        actor.Pos = EntityPos{40, 50, 60};
        actor.heading = 1200;
        ActorMovement movement(&actor);
        MovementSync* sync = movement.CreateSync();
        const double start[3] = {0, 0, 0};
        const float still[3] = {0, 0, 0};
        sync->Reset("Rex", start, 0, ANIMSTATE_IDLE, 0, still, 1.0, STANCE_UPRIGHT);
        sync->updateTime = 7.5;
        sync->ApplyAnimState(ANIMSTATE_DISABLED, true);
        EXPECT_EQ(actor.played, ANIMSTATE_DISABLED);
        EXPECT_EQ(actor.disabledPose, 0);
        const bool upper = high >= 0xB0000000u;
        EXPECT_EQ(actor.animationFlags, upper ? 0x10100u : uint32_t(kAnimIdle));
        EXPECT_EQ(actor.IsAlive(), !upper);
        EXPECT_DOUBLE_EQ(sync->current.x, upper ? 40 : 0);
        EXPECT_DOUBLE_EQ(sync->current.z, upper ? 60 : 0);
        EXPECT_FLOAT_EQ(sync->current.heading, upper ? 1200 : 0);
        EXPECT_EQ(sync->current.state, upper ? ANIMSTATE_DISABLED : ANIMSTATE_IDLE);
        EXPECT_DOUBLE_EQ(sync->current.time, upper ? 7.5 : 1.0);
    }
}

// The ground below a replicated character is the highest hit of the physics ray straight down, among the groups
// of terrain and objects (characters, group 2, are passed through), within the ray's length.
TEST(ActorMovementTest, GroundBelowByThePhysicsRay) {
    ASSERT_TRUE(nx::SelectBackend("bullet"));
    physics_tools::InstallTestScenes();
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    ASSERT_TRUE(engine->Initialize(nullptr, "", 10000.0f, false));
    const double origin[3] = {0, 0, 0};
    IPhysicsScene* scene = engine->CreateScene(origin, nullptr, 0);
    ASSERT_NE(scene, nullptr);
    // A floor whose top is at 0, a crate (top at 1 m) at x 0..2 m, a character's box (group 2) above the floor
    // at x -3..-1 m.
    TestCollidable floor(kTerrain), crate(kObject), other(kNPC);
    ASSERT_NE(physics_tools::AddBox(scene, floor.GetHandle(), kTerrain, {0, 0, -0.5f}, {10, 10, 0.5f}, 0), nullptr);
    ASSERT_NE(physics_tools::AddBox(scene, crate.GetHandle(), kObject, {1, 0, 0.5f}, {1, 1, 0.5f}, 0), nullptr);
    ASSERT_NE(physics_tools::AddBox(scene, other.GetHandle(), kNPC, {-2, 0, 1}, {1, 1, 1}, 0), nullptr);
    engine->Update(1.0f / 60.0f);
    {
        Character actor(UID{5, 0xA0000001u});
        ActorMovement movement(&actor);
        struct Row {
            const char* name;
            double x, top, length;
            bool hit;
            double height;  // game units
        } const rows[] = {
            {"the floor", 500, 100, 500, true, 0},
            {"the crate over the floor", 100, 200, 500, true, 100},
            {"through a character to the floor", -200, 300, 500, true, 0},
            {"too short to reach", 500, 600, 500, false, 0},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            double height = -1;
            EXPECT_EQ(movement.GroundBelow(row.x, 0, row.top, row.length, &height), row.hit);
            if (row.hit) {
                EXPECT_NEAR(height, row.height, 0.5);
            }
        }
    }
    engine->Shutdown();
    SetPhysicsSceneMgrFactory(nullptr);
}

// A companion revived by its health: its sync is placed where the body lies at the game time and takes the body's
// own state next, so the next step leaves it there instead of pulling it back to the samples from before its death;
// a dead actor's old samples are not replayed either.
TEST(ActorMovementTest, ARevivedCompanionStaysWhereItLies) {
    RegisterActorMovement();
    ActorLink().gameTime = [] { return 7.0; };
    {
        Character pet(UID{5, 0xB0000010u});
        pet.CreateJumpController();
        auto* movement = static_cast<ActorMovement*>(pet.jumpController);
        ASSERT_NE(movement, nullptr);
        MovementSync* sync = movement->CreateSync();
        const double start[3] = {0, 0, 0};
        const float still[3] = {0, 0, 0};
        sync->Reset("", start, 0, ANIMSTATE_IDLE, 0, still, 1.0, STANCE_UPRIGHT);
        pet.SetPosition(50.0f, 60.0f, 0.0f);
        pet.SetOrientation(900, 0, 0);
        pet.animationFlags = kAnimDead;
        pet.SetAttribute(16, 500, 1000, nullptr);
        EXPECT_TRUE(pet.IsAlive());
        EXPECT_EQ(sync->current.x, 50.0);
        EXPECT_EQ(sync->current.y, 60.0);
        EXPECT_FLOAT_EQ(sync->current.heading, 900.0f);
        EXPECT_EQ(sync->current.time, 7.0);
        EXPECT_EQ(sync->resync, 1);
        EXPECT_EQ(sync->newTarget, 1);
        EXPECT_EQ(sync->settling, 1);
        PlayerLink().syncMovement(&pet, movement, 0, true, 7.1);
        EXPECT_NEAR(pet.Pos.x, 50.0, 1e-6);
        EXPECT_NEAR(pet.Pos.y, 60.0, 1e-6);
    }
    ResetEntityLinks();
}

}  // namespace
