// The local player's chairs and mounts over scripted physics answers: the chair refusals, mounting within reach
// (a wall between cuts the path short), the walk that ends in the saddle, getting off, a cancelled walk pointing the
// target window at the mount, and a mount freed while the player walks to it or rides it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/entities/actor_links.h"
#include "game/entities/animation_controller.h"
#include "game/entities/entity_links.h"
#include "game/entities/world_object.h"
#include "game/player/move_to_point.h"
#include "game/player/player.h"
#include "game/player/player_events.h"
#include "game/player/player_hooks.h"
#include "game/player/player_types.h"
#include "tools/test_rows.h"

namespace {

constexpr uint32_t kSeatMask = 0x10000004;
constexpr uint32_t kPathMask = 0x202E0;

// A flat world at height 0 with an optional wall across y = wallY, and a seat someone may sit on.
class ScriptedPhysics : public SeatPhysics {
public:
    bool Ray(const double from[3], const double direction[3], double length, uint32_t groups, double hit[3]) override {
        if (groups == kSeatMask) {
            if (!seatTaken)
                return false;
            hit[0] = from[0], hit[1] = from[1], hit[2] = from[2] - 200;
            return true;
        }
        if (direction[2] >= 0 || from[2] > length)
            return false;
        hit[0] = from[0], hit[1] = from[1], hit[2] = 0;
        return true;
    }
    bool Sweep(const double from[3], const double motion[3], double, uint32_t groups, double* fraction) override {
        if (groups == kSeatMask)
            return seatTaken;
        if (groups != kPathMask || !hasWall || motion[1] == 0)
            return false;
        const double t = (wallY - from[1]) / motion[1];
        if (t < 0 || t > 1)
            return false;
        *fraction = t;
        return true;
    }
    bool HasBody(uint32_t character) override { return character != 0; }
    void SetBodyCollision(uint32_t, bool on) override { bodyCollisions.push_back(on); }
    int InstanceGroup(uint32_t instance) override { return instance ? 23 : -1; }

    bool seatTaken = false;
    bool hasWall = false;
    double wallY = 0;
    std::vector<bool> bodyCollisions;
};

std::vector<std::string> g_chat, g_system;
std::vector<SceneInstance*> g_targets;

class PlayerMountTest : public ::testing::Test {
public:
    void SetUp() override {
        g_chat.clear();
        g_system.clear();
        g_targets.clear();
        MoveEventPool::Reset();
        PlayerEventPool::Instance().Reset();
        SetSeatPhysics(&physics);
        ActorLink().addChatMessage = [](const char*, const char* text, int, int) { g_chat.push_back(text); };
        WorldUiLink().chatSystemMessage = [](const char* text) { g_system.push_back(text); };
        WorldUiLink().setTarget = [](SceneInstance* target) { g_targets.push_back(target); };
        player = Player::Instance();
        player->physicsCharacter = player->movementCharacter = 5;  // a body as the scripted physics sees it
        player->stateFlags = 0x1;
        player->heading = 0;  // faces -y
    }
    void TearDown() override {
        Player::DestroyInstance();
        SetSeatPhysics(nullptr);
        ResetEntityLinks();
        PlayerHook() = PlayerHooks{};
    }
    // A creature mount facing the same way as the player.
    static Actor* NewHorse(double y) {
        auto* horse = new Actor(UID{0x40, 0xA0000100u}, kEntityCharacter);
        horse->actorClass = 1;
        horse->physicsCharacter = horse->movementCharacter = 9;
        horse->Pos = {0, y, 0};
        return horse;
    }
    // The walk's frames until it ends (at most a second of them).
    void Walk() {
        for (int i = 0; i < 30 && player->moveTo.IsActive(); ++i)
            player->moveTo.Update(1.0 / 30.0);
    }
    ScriptedPhysics physics;
    Player* player = nullptr;
};

struct ChairRow {
    const char* name;
    int32_t stance;
    bool seatTaken, obstacle;
    const char* chat;    // "You can't do that right now." goes to the chat
    const char* system;  // the other refusals are system lines
    bool walks;
};

const ChairRow kChairs[] = {
    {"already in the seat", STANCE_SITCHAIR, false, false, "You can't do that right now.", nullptr, false},
    {"riding", STANCE_RIDINGHORSE, false, false, "You can't do that right now.", nullptr, false},
    {"someone sits there", STANCE_UPRIGHT, true, false, nullptr, "The chair is occupied", false},
    {"a wall between", STANCE_UPRIGHT, false, true, nullptr, "There is an obstacle in the way", false},
    {"free", STANCE_UPRIGHT, false, false, nullptr, nullptr, true},
};

TEST_F(PlayerMountTest, ChairRows) {
    for (const ChairRow& row : kChairs) {
        SCOPED_TRACE(row.name);
        testrows::OnFreshFixture<PlayerMountTest>([&](PlayerMountTest& t) {
            WorldObject chair(UID{0x77, 0xC0000000u}, 3);
            chair.Pos = {0, -120, 0};
            chair.heading = 1800;
            chair.physicsInstance = 3;
            t.player->stance = row.stance;
            t.physics.seatTaken = row.seatTaken;
            t.physics.hasWall = row.obstacle;
            t.physics.wallY = -60;
            t.player->SitOnChair(&chair, STANCE_SITCHAIR);
            EXPECT_EQ(g_chat, row.chat ? std::vector<std::string>{row.chat} : std::vector<std::string>{});
            EXPECT_EQ(g_system, row.system ? std::vector<std::string>{row.system} : std::vector<std::string>{});
            EXPECT_EQ(t.player->moveTo.IsActive(), row.walks);
            EXPECT_EQ(t.player->stance, row.stance);
            if (row.walks) {
                EXPECT_EQ(t.player->moveTo.finalStance, STANCE_SITCHAIR);
                EXPECT_FLOAT_EQ(t.player->moveTo.finalHeading, 1800);
            }
        });
    }
}

struct MountRow {
    const char* name;
    double horseY;
    bool wall;
    double wallY;
    bool refused;
};

const MountRow kMounts[] = {
    // The path is cut 25 from the player: the reachable point lies 225 from the horse.
    {"250 away behind a wall", -250, true, -25, true},
    {"150 away, clear", -150, false, 0, false},
    // Cut 100 from the player: 50 from the horse is within reach.
    {"150 away behind a wall", -150, true, -100, false},
    {"250 away, clear", -250, false, 0, false},
};

TEST_F(PlayerMountTest, MountingWithinReach) {
    for (const MountRow& row : kMounts) {
        SCOPED_TRACE(row.name);
        testrows::OnFreshFixture<PlayerMountTest>([&](PlayerMountTest& t) {
            std::unique_ptr<Actor> horse(NewHorse(row.horseY));
            t.physics.hasWall = row.wall;
            t.physics.wallY = row.wallY;
            t.player->Mount(horse.get());
            if (row.refused) {
                EXPECT_EQ(g_chat, std::vector<std::string>{"You can't do that right now."});
                EXPECT_EQ(g_targets, std::vector<SceneInstance*>{horse.get()});
                EXPECT_FALSE(t.player->moveTo.IsActive());
                EXPECT_EQ(t.player->GetMount(), nullptr);
                EXPECT_EQ(t.player->mountPlacementFailed, 0);
            } else {
                EXPECT_TRUE(g_chat.empty());
                EXPECT_TRUE(t.player->IsMovingToMount());
                EXPECT_EQ(t.player->GetMount(), horse.get());
                EXPECT_EQ(horse->rider, t.player);
            }
            // The mount's body is out of collision only for the path test.
            EXPECT_EQ(t.physics.bodyCollisions, (std::vector<bool>{false, true}));
        });
    }
}

// The walk ends in the saddle; getting off gives the player its own movement back.
TEST_F(PlayerMountTest, WalkToTheSaddleAndGetOff) {
    std::unique_ptr<Actor> horse(NewHorse(-150));
    player->Mount(horse.get());
    Walk();
    EXPECT_FALSE(player->moveTo.IsActive());
    EXPECT_EQ(player->stance, STANCE_RIDINGHORSE);
    EXPECT_TRUE(player->IsMounted());
    EXPECT_EQ(player->movementCharacter, 9u);
    EXPECT_DOUBLE_EQ(player->Pos.y, -150);

    player->Mount(nullptr);
    Walk();
    EXPECT_EQ(player->stance, STANCE_UPRIGHT);
    EXPECT_EQ(player->GetMount(), nullptr);
    EXPECT_EQ(horse->rider, nullptr);
    EXPECT_EQ(player->movementCharacter, 5u);
    EXPECT_FALSE(player->moveTo.IsActive());
}

// A creature mount carries its rider: each movement step leaves it where the rider is, except while the rider falls.
TEST_F(PlayerMountTest, CreatureMountStandsWhereItsRiderMoved) {
    std::unique_ptr<Actor> horse(NewHorse(-150));
    player->Mount(horse.get());
    Walk();
    ASSERT_EQ(player->stance, STANCE_RIDINGHORSE);
    const double ahead[3] = {40, -400, 5};
    player->ReportMovement(ahead, ANIMSTATE_WALK, 0);
    EXPECT_DOUBLE_EQ(horse->Pos.x, 40);
    EXPECT_DOUBLE_EQ(horse->Pos.y, -400);
    EXPECT_DOUBLE_EQ(horse->Pos.z, 5);

    player->stateFlags |= 0x10000;  // in the air, not jumping
    const double falling[3] = {40, -450, -50};
    player->ReportMovement(falling, ANIMSTATE_WALK, 0);
    EXPECT_DOUBLE_EQ(horse->Pos.y, -400);
    player->stateFlags &= ~0x10000u;
    player->Mount(nullptr);
    Walk();
}

// A getting-on transition whose play-once animation found no clip would never end: the next update ends it, and the
// rider boards (the movement goes to the mount's physics character).
TEST_F(PlayerMountTest, GettingOnWithoutAClipEndsOnTheNextUpdate) {
    std::unique_ptr<Actor> horse(NewHorse(-150));
    player->SetMount(horse.get());
    player->stance = STANCE_RIDINGHORSE;
    player->transitionPending = 1;
    player->transitionStances[0] = STANCE_UPRIGHT;
    player->transitionStances[1] = STANCE_RIDINGHORSE;
    player->animationFlags = kAnimPlayOnce;
    player->Update(nullptr, 1.0 / 30.0, 1);
    EXPECT_EQ(player->transitionPending, 0);
    EXPECT_EQ(player->movementCharacter, 9u);
    player->Mount(nullptr);
    Walk();
    EXPECT_EQ(player->GetMount(), nullptr);
}

TEST_F(PlayerMountTest, CancelledWalkPointsTheTargetAtTheMount) {
    std::unique_ptr<Actor> horse(NewHorse(-150));
    player->Mount(horse.get());
    ASSERT_TRUE(player->IsMovingToMount());
    player->StopMoveTo(true);
    EXPECT_EQ(g_targets, std::vector<SceneInstance*>{horse.get()});
    EXPECT_EQ(player->GetMount(), nullptr);
    EXPECT_EQ(horse->rider, nullptr);
    EXPECT_EQ(player->stance, STANCE_UPRIGHT);
}

// A mount freed while the player walks to it or rides it: the walk and the link end before it goes, and nothing
// points at it afterwards (the sanitizer build catches a late touch).
TEST_F(PlayerMountTest, MountFreedWhileWalkingOrRiding) {
    Actor* horse = NewHorse(-150);
    player->Mount(horse);
    ASSERT_TRUE(player->IsMovingToMount());
    delete horse;
    EXPECT_FALSE(player->moveTo.IsActive());
    EXPECT_EQ(player->GetMount(), nullptr);
    EXPECT_EQ(player->moveMount, nullptr);
    EXPECT_TRUE(g_targets.empty());
    EXPECT_EQ(MoveEventPool::Outstanding(), 0);

    horse = NewHorse(-150);
    player->Mount(horse);
    Walk();
    ASSERT_TRUE(player->IsMounted());
    delete horse;
    EXPECT_EQ(player->GetMount(), nullptr);
    EXPECT_EQ(player->stance, STANCE_UPRIGHT);
    EXPECT_EQ(player->movementCharacter, player->physicsCharacter);
    player->Update(nullptr, 1.0 / 30.0, 1);  // a frame after it went touches nothing of it
}

}  // namespace
