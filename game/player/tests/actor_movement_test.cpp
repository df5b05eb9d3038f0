// The actors' movement replication through the entity tables: the controller made by the actor table, samples
// stepped by the player table's movement entry, the actor moved along.
#include <gtest/gtest.h>

#include "game/entities/actor_links.h"
#include "game/entities/character.h"
#include "game/entities/entity_links.h"
#include "game/player/actor_movement.h"
#include "game/player/player_types.h"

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

}  // namespace
