// The character's size, the record its hit report keeps of a step's contacts, and the slope slide.
#include <gtest/gtest.h>

#include <cmath>

#include "physics/character/character_math.h"
#include "physics/character/tests/character_test_constants.h"
#include "physics/engine/collision_groups.h"

namespace {

// A contact normal leaning `degrees` from the vertical towards -x (the slope falls towards -x).
PhysicsVec3 Leaning(float degrees) {
    return {-std::sin(degrees * kDeg), 0, std::cos(degrees * kDeg)};
}

TEST(CharacterSize, CapsulesFromHeightAndScaleBoxesFromTheModel) {
    struct Case {
        const char* name;
        ControllerKind kind;
        float heightCm, scale;
        float radius, capsuleHeight, footOffset, halfZ;
    };
    const Case cases[] = {
        {"180 cm player", kCapsuleController, 180, 1, 0.3f, 1.21f, 0.915f, 0.905f},
        {"69 cm", kCapsuleController, 69, 1, 0.3f, 0.1f, 0.36f, 0.35f},
        {"50 cm", kCapsuleController, 50, 1, 0.3f, 0.1f, 0.36f, 0.255f},
        {"scale 0 keeps 0.3", kCapsuleController, 180, 0, 0.3f, 1.21f, 0.915f, 0.905f},
        {"negative scale keeps 0.3", kCapsuleController, 180, -2, 0.3f, 1.21f, 0.915f, 0.905f},
        {"scale 2", kCapsuleController, 180, 2, 0.6f, 0.61f, 0.915f, 0.905f},
        {"box", kBoxController, 180, 1, 0.0f, 1.81f, 0.915f, 0.9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CharacterSize size = SizeCharacter(c.kind, c.heightCm, c.scale, {0.4f, 0.5f, 0.9f});
        EXPECT_NEAR(size.radius, c.radius, 1e-6);
        EXPECT_NEAR(size.capsuleHeight, c.capsuleHeight, 1e-6);
        EXPECT_NEAR(size.footOffset, c.footOffset, 1e-6);
        EXPECT_NEAR(size.halfExtents.z, c.halfZ, 1e-6);
        EXPECT_FLOAT_EQ(size.halfExtents.y, 0.5f);
    }
}

TEST(CharacterContacts, ShapeHitsByGroupDirectionAndSlope) {
    const PhysicsVec3 down{0, 0, -1}, up{0, 0, 1}, side{1, 0, 0};
    struct Case {
        const char* name;
        int32_t group;
        ControllerKind kind;
        ShapeHitInfo hit;
        uint32_t flags, touched;
        bool slope;
        float upCosine;
    };
    const Case cases[] = {
        {"npc into a wall records nothing", kNPC, kCapsuleController, {{-1, 0, 0}, side, kObject}, 0, 0, false, 1},
        {"mount sideways: side bit only", kMount, kCapsuleController, {{-1, 0, 0}, side, kObject}, kContactSide, 0,
         false, 1},
        {"player lands on a 30 degree slope", kPlayer, kCapsuleController, {Leaning(30), down, kTerrain},
         kContactStanding, 1u << kTerrain, true, std::cos(30 * kDeg)},
        {"20 degrees of terrain is no slope", kPlayer, kCapsuleController, {Leaning(20), down, kTerrain},
         kContactStanding, 1u << kTerrain, true, 1},
        {"60 degrees of object is no slope", kPlayer, kCapsuleController, {Leaning(59), down, kObject},
         kContactStanding, 1u << kObject, true, 1},
        {"65 degrees of object", kPlayer, kCapsuleController, {Leaning(65), down, kObject}, kContactStanding,
         1u << kObject, true, std::cos(65 * kDeg)},
        {"steeper than 82.5 is not ground", kPlayer, kCapsuleController, {Leaning(84), down, kTerrain}, 0,
         1u << kTerrain, true, 1},
        {"head", kPlayerMount, kCapsuleController, {{0, 0, -1}, up, kLevel}, kContactHead, 1u << kLevel, false, 1},
        {"other players record no groups", kOtherPlayer, kCapsuleController, {{0, 0, -1}, up, kLevel}, kContactHead,
         0, false, 1},
        {"a slanted move is neither", kPlayer, kCapsuleController,
         {{-1, 0, 0}, Normalized({1, 0, -0.5f}), kObject}, 0, 1u << kObject, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CharacterContacts contacts;
        contacts.group = c.group;
        contacts.kind = c.kind;
        EXPECT_EQ(RecordShapeHit(contacts, c.hit), ShapeHitFollowUp::kNone);
        EXPECT_EQ(contacts.contactFlags, c.flags);
        EXPECT_EQ(contacts.touchedGroups, c.touched);
        EXPECT_EQ(contacts.slope.valid, c.slope);
        if (c.slope) {
            EXPECT_NEAR(contacts.slope.steepest, c.upCosine, 1e-5);
        }
    }

    // The slide direction of a 30 degree slope falling towards -x points down it.
    CharacterContacts contacts;
    contacts.group = kPlayer;
    RecordShapeHit(contacts, {Leaning(30), down, kTerrain, 7});
    EXPECT_NEAR(contacts.slope.slideDirection.x, -std::cos(30 * kDeg), 1e-5);
    EXPECT_NEAR(contacts.slope.slideDirection.z, -std::sin(30 * kDeg), 1e-5);
    EXPECT_EQ(contacts.slope.material, 7);
    // A steeper contact replaces the record, a flatter one only raises the flattest.
    RecordShapeHit(contacts, {Leaning(40), down, kTerrain, 8});
    RecordShapeHit(contacts, {Leaning(10), down, kTerrain, 9});
    EXPECT_NEAR(contacts.slope.steepest, std::cos(40 * kDeg), 1e-5);
    EXPECT_FLOAT_EQ(contacts.slope.flattest, 1.0f);
    EXPECT_EQ(contacts.slope.material, 8);
    // Normal sums: the average and the top normal.
    PhysicsVec3 n;
    ASSERT_TRUE(TopContactNormal(contacts, n));
    EXPECT_FLOAT_EQ(n.z, std::cos(10 * kDeg));
    ASSERT_TRUE(AverageContactNormal(contacts, n));
    EXPECT_NEAR(Length(n), 1, 1e-6);
    contacts.resetSums = true;
    RecordShapeHit(contacts, {{0, 0, 1}, down, kTerrain});
    ASSERT_TRUE(AverageContactNormal(contacts, n));
    EXPECT_FLOAT_EQ(n.z, 1);
}

TEST(CharacterContacts, LandingOnCharactersDoorsAndWalls) {
    const PhysicsVec3 down{0, 0, -1};
    // Straight above an NPC: the side-step goes along the heading; off-centre: away from the other's centre.
    CharacterContacts player;
    player.group = kPlayer;
    player.heading = 90 * kDeg;
    ShapeHitInfo onNpc{{0, 0, 1}, down, kNPC, 0, true, {100, 200, 300}, {100, 200, 100}};
    RecordShapeHit(player, onNpc);
    EXPECT_EQ(player.contactFlags, kContactStanding);
    EXPECT_NEAR(player.sideStep.x, 0, 1e-6);
    EXPECT_NEAR(player.sideStep.y, 1, 1e-6);
    onNpc.ownerPosition = {90, 220, 100};
    RecordShapeHit(player, onNpc);
    EXPECT_FLOAT_EQ(player.sideStep.x, 10);
    EXPECT_FLOAT_EQ(player.sideStep.y, -20);
    // Not below: nothing at all (not even the standing bit).
    CharacterContacts level = CharacterContacts();
    level.group = kPlayer;
    onNpc.ownerPosition = {0, 0, 300};
    RecordShapeHit(level, onNpc);
    EXPECT_EQ(level.contactFlags, 0u);
    // The controller-hit form does the same for capsule players.
    CharacterContacts other;
    other.group = kPlayerMount;
    RecordControllerHit(other, down, kMount, true, {0, 0, 300}, {30, 40, 100});
    EXPECT_EQ(other.contactFlags, kContactStanding);
    EXPECT_FLOAT_EQ(other.sideStep.x, -30);
    CharacterContacts npc;
    npc.group = kOtherPlayer;
    RecordControllerHit(npc, down, kMount, true, {0, 0, 300}, {30, 40, 100});
    EXPECT_EQ(npc.contactFlags, 0u);

    // Doors ask for the door contact; its bit stops at index 15.
    EXPECT_EQ(RecordShapeHit(player, {{-1, 0, 0}, {1, 0, 0}, kDoor, 3}), ShapeHitFollowUp::kDoor);
    EXPECT_EQ(RecordShapeHit(player, {{-1, 0, 0}, {1, 0, 0}, 24, 3}), ShapeHitFollowUp::kDoor);
    EXPECT_EQ(DoorContactBit(3), 1u << 19);
    EXPECT_EQ(DoorContactBit(15), 1u << 31);
    EXPECT_EQ(DoorContactBit(16), 0u);

    // A box player facing a climbing wall within 45 degrees records it; at 50 degrees it does not.
    struct Case {
        float degrees;
        bool wall;
    };
    for (const Case& c : {Case{40, true}, Case{50, false}}) {
        SCOPED_TRACE(c.degrees);
        CharacterContacts box;
        box.group = kPlayer;
        box.kind = kBoxController;
        box.inScene = true;
        box.wallNormal = {1, 0, 0};
        const PhysicsVec3 normal{-std::cos(c.degrees * kDeg), std::sin(c.degrees * kDeg), 0};
        RecordShapeHit(box, {normal, {1, 0, 0}, kObject});
        EXPECT_EQ(box.wallContact, c.wall);
        RecordShapeHit(box, {normal, {1, 0, 0}, kTerrain});  // not a wall group
        EXPECT_EQ(box.wallContact, c.wall);
    }
}

TEST(CharacterSlide, FrictionDecidesTheSlideUpToFiveMetresASecond) {
    auto slope = [](float degrees, int32_t group) {
        CharacterContacts c;
        c.group = kPlayer;
        RecordShapeHit(c, {Leaning(degrees), {0, 0, -1}, group, 1});
        return c.slope;
    };
    struct Case {
        const char* name;
        float degrees;
        int32_t group;
        float staticFriction;
        bool sliding;
        float speed;  // cm/s after one 0.1 s step from rest, g = 980
    };
    const float c30 = std::cos(30 * kDeg), s30 = 0.5f;
    const Case cases[] = {
        {"30 degrees, friction 0.5 slides", 30, kTerrain, 0.5f, true, 98 * (s30 - c30 * 0.5f)},
        {"30 degrees, friction 0.6 holds", 30, kTerrain, 0.6f, false, 0},
        {"65 degrees of object, friction 1.2", 65, kObject, 9.0f, true,
         98 * (std::sin(65 * kDeg) - std::cos(65 * kDeg) * 1.2f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlopeRecord record = slope(c.degrees, c.group);
        SlideState state;
        PhysicsVec3 wish{0, 10, 0}, out;
        SlideInput in{0.1f, 980, c.staticFriction, c.staticFriction, std::cos(70 * kDeg), {0, 0, 0}, false};
        EXPECT_EQ(UpdateSlide(record, state, in, wish, out), c.sliding);
        EXPECT_NEAR(Length(state.velocity), c.speed, 1e-3);
        EXPECT_NEAR(out.x, state.velocity.x * 0.1f, 1e-5);
        EXPECT_FALSE(record.valid);  // read once
    }

    // Kept up on a steep object slope the speed stops at 500.
    SlideState state;
    PhysicsVec3 wish{0, 0, 0}, out;
    SlideInput in{1.0f, 980, 0, 0, std::cos(45 * kDeg), {0, 0, 0}, false};
    for (int i = 0; i < 5; ++i) {
        SlopeRecord record = slope(80, kObject);
        EXPECT_TRUE(UpdateSlide(record, state, in, wish, out));
    }
    EXPECT_FLOAT_EQ(Length(state.velocity), kMaxSlideSpeed);

    // On a slope too steep to stand on, the uphill part of the wish goes; along the slope it stays.
    SlopeRecord record = slope(60, kObject);
    wish = {10, 5, 0};  // uphill is +x here
    in.timeStep = 0.1f;
    UpdateSlide(record, state, in, wish, out);
    EXPECT_NEAR(wish.x, 0, 1e-5);
    EXPECT_FLOAT_EQ(wish.y, 5);

    // A flat contact in the step, or a wish already going downhill, ends the slide.
    CharacterContacts mixed;
    mixed.group = kPlayer;
    RecordShapeHit(mixed, {Leaning(60), {0, 0, -1}, kObject});
    RecordShapeHit(mixed, {Leaning(10), {0, 0, -1}, kTerrain});
    EXPECT_FALSE(UpdateSlide(mixed.slope, state, in, wish, out));
    EXPECT_FLOAT_EQ(Length(state.velocity), 0);
    record = slope(70, kObject);
    state.velocity = {-300, 0, 0};
    wish = {-10, 0, 0};
    EXPECT_FALSE(UpdateSlide(record, state, in, wish, out));
    EXPECT_FLOAT_EQ(Length(out), 0);
}

}  // namespace
