// An actor's attributes: health kills once and revives through the getting-up transition, a companion's own revival
// rule, the local player's cash sound and money displays, the change flags, the appearance word, the local player's
// vitals and lighting, a companion's windows, and numbers outside the table.
#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/animation_controller.h"
#include "game/entities/entity_links.h"
#include "game/entities/tests/actor_test_support.h"

namespace {

using actortest::ActorTest;

std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}
void Note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Note(const char* format, ...) {
    char line[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    Calls().push_back(line);
}

constexpr UID kNpc{1, 0xA0000001u};
constexpr UID kPlayer{2, 0x00000007u};
constexpr UID kCompanion{3, 0xB0000003u};

class ActorAttributesTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        Calls().clear();
        AddStandardClips();
        set_ = Set();
        gameState = 11;
        activeMount = activeVehicle = nullptr;
        ActorLink().resendMovement = [](Actor*, uint32_t flags, bool place, double time) {
            if (place)
                Note("resend %#x placed at %g", flags, time);
            else
                Note("resend %#x", flags);
        };
        ActorLink().fxAnimation = [](const char* name) -> V3DANIM* {
            Note("fx %s", name);
            return nullptr;
        };
        ActorLink().isActiveMount = [](const Actor* a) { return a == activeMount; };
        ActorLink().isActiveVehicle = [](const Actor* a) { return a == activeVehicle; };
        WorldUiLink().regenDone = [] { Note("regen done"); };
        WorldUiLink().vitalsAttribute = [](int n, int max, uint32_t v) { Note("vitals %d %d %u", n, max, v); };
        WorldUiLink().setCash = [](uint32_t cash) { Note("cash %u", cash); };
        WorldUiLink().watchedAttribute = [](int n, uint32_t v) { Note("watched %d %u", n, v); };
        WorldUiLink().companionAttribute = [](int which, Actor*, int n, int base, uint32_t v) {
            Note("companion %d: %d %d %u", which, n, base, v);
        };
        EntityShell().gameState = [] { return gameState; };
        EntityShell().playUISound = [](const char* name) { Note("sound %s", name); };
        EntityShell().keyboardLightingPulse = [](int kind, float seconds, uint32_t colour, uint32_t colour2) {
            Note("light %d %.1f %#x %u", kind, double(seconds), colour, colour2);
        };
    }
    // A live actor with full health, the calls of getting there forgotten.
    Actor* Alive(UID id, bool local = false) {
        Actor* a = MakeActor(set_, true, id);
        a->localPlayer = local;
        a->SetAttribute(16, 1000, 1000, nullptr);
        Calls().clear();
        return a;
    }
    static std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(Calls());
        return out;
    }

    static inline uint8_t gameState = 11;
    static inline const Actor* activeMount = nullptr;
    static inline const Actor* activeVehicle = nullptr;
    AnimationSet* set_ = nullptr;
};

using Lines = std::vector<std::string>;

// Health 0 kills once; health coming back to a dead actor whose stored health is 0 revives it: alive again, the
// getting-up transition from prone when it stood (or crept), the movement sync resent for another actor, the regen
// handling for the local player.
TEST_F(ActorAttributesTest, HealthKillsOnceAndRevivesThroughTheGettingUp) {
    WorldUiLink().vitalsAttribute = nullptr;  // the local player's health also goes there (another test)
    WorldUiLink().watchedAttribute = nullptr;
    struct Row {
        bool local;
        int32_t stance;
        Lines revival;
        int32_t stanceAfter;
        const char* clip;  // the primary clip after the revival, null when no transition plays
    };
    actortest::ForRows(
        std::vector<Row>{
            {false, STANCE_UPRIGHT, {"resend 0x1", "resend 0x6"}, STANCE_UPRIGHT, "ptptu"},
            {false, STANCE_STEALTH, {"resend 0x1", "resend 0x6"}, STANCE_UPRIGHT, "ptptu"},
            {false, STANCE_PRONE, {"resend 0x1"}, STANCE_PRONE, nullptr},
            {true, STANCE_UPRIGHT, {"regen done"}, STANCE_UPRIGHT, "ptptu"},
        },
        [&](const Row& row) {
            Actor* a = Alive(row.local ? kPlayer : kNpc, row.local);
            a->stance = row.stance;
            // A death clears the emote flag: set again, it shows whether a second death ran.
            a->emoteFlag = 1;
            uint32_t flags = 0;
            a->SetAttribute(16, 0, 1000, &flags);
            EXPECT_TRUE(a->IsDead());
            EXPECT_EQ(a->emoteFlag, 0);
            a->emoteFlag = 1;
            // The second zero finds the stored health at 0 already.
            a->SetAttribute(16, 0, 1000, &flags);
            EXPECT_EQ(a->emoteFlag, 1);
            EXPECT_EQ(a->GetAttribute(16), 0);
            EXPECT_EQ(Take(), Lines{});
            EXPECT_EQ(flags, row.local ? 0u : uint32_t(kAttributeLifeChanged));

            a->stance = row.stance;
            a->previousAnimationFlags = 0;
            a->SetAttribute(16, 1000, 1000, nullptr);
            EXPECT_EQ(Take(), row.revival);
            EXPECT_TRUE(a->IsAlive());
            EXPECT_EQ(a->ragdollInstance, 0u);
            EXPECT_EQ(a->stance, row.stanceAfter);
            if (row.clip) {
                EXPECT_STREQ(PrimaryName(a), row.clip);
                EXPECT_EQ(a->animationFlags, uint32_t(kAnimPlayOnce | kAnimIdle));
                EXPECT_EQ(a->previousAnimationFlags & kAnimPlayOnce, row.local ? 0u : kAnimPlayOnce);
            } else {
                EXPECT_EQ(a->animationFlags, uint32_t(kAnimIdle));
            }
            EXPECT_EQ(a->GetAttribute(16), 1000);
        });
}

// A set without a getting-up clip (the revival stands the actor up through its idle): health coming back while the
// death clip still fades in (in the death's own update, or within its blend) or after it ends leaves the actor on its
// idle once the blend time has passed, not in the death clip. The idle asked for after the revival was taken for the
// clip fading out, already current, and the death finished fading in on a living actor.
TEST_F(ActorAttributesTest, ARevivalWhileTheDeathFadesInStandsOnTheIdle) {
    const std::string clip = actortest::Clip({{"bip01", 0.0f}, {"spine", 1.0f}}, 31);
    for (const char* n : {"ubpi1", "udhff"})
        ASSERT_EQ(VF_AddBuffer(archive_, clip.data(), uint32_t(clip.size()),
                               (std::string("anims\\bear_") + n + ".v3b").c_str(), 0),
                  VF_OK);
    AnimationSet* bear = Set("bear");
    actortest::g_clockMs = 100000;  // long after any hit: the plain idle, not the combat idle
    struct Row {
        float deadFor;  // seconds of animation between the death and the revival
    };
    // From the idle the death blends in over a tenth of a second: revived at once, halfway, after.
    actortest::ForRows(std::vector<Row>{{0.0f}, {0.05f}, {0.5f}}, [&](const Row& row) {
        Actor* a = MakeActor(bear, true, kNpc);
        a->inView = 1;  // near and in view: clip changes blend
        a->viewDistanceSq = 100.0f;
        a->SetAttribute(16, 1000, 1000, nullptr);
        // Standing on its idle, blended in.
        a->PlayStateAnimation(0, -1, nullptr);
        a->UpdateAnimation(1.0f, true, false);
        ASSERT_STREQ(PrimaryName(a), "ubpi1");
        ASSERT_EQ(a->primaryClip->nextClip, nullptr);
        a->SetAttribute(16, 0, 1000, nullptr);
        ASSERT_TRUE(a->IsDead());
        ASSERT_STREQ(PrimaryName(a), "udhff");
        ASSERT_NE(a->primaryClip->nextClip, nullptr) << "the death fades in";
        if (row.deadFor > 0)
            a->UpdateAnimation(row.deadFor, true, false);
        a->SetAttribute(16, 1000, 1000, nullptr);
        ASSERT_TRUE(a->IsAlive());
        // What the world's update asks of an idle actor, then the blend time and more.
        a->PlayStateAnimation(0, -1, nullptr);
        for (int i = 0; i < 4; ++i)
            a->UpdateAnimation(0.25f, true, false);
        EXPECT_STREQ(PrimaryName(a), "ubpi1");
        EXPECT_EQ(a->primaryClip->nextClip, nullptr);
        EXPECT_EQ(a->animationFlags, uint32_t(kAnimIdle));
    });
}

// A dead actor whose stored health is not 0 (it died some other way) is not revived by a health update; a live actor
// is not killed by a health that stays above 0.
TEST_F(ActorAttributesTest, OnlyAStoredZeroRevivesAndOnlyAFallToZeroKills) {
    Actor* a = Alive(kNpc);
    a->SetAttribute(16, 400, 1000, nullptr);
    EXPECT_TRUE(a->IsAlive());
    a->animationFlags = kAnimDead;
    a->SetAttribute(16, 1000, 1000, nullptr);
    EXPECT_TRUE(a->IsDead());
    EXPECT_EQ(Take(), Lines{});
}

// A companion comes back only with a health above 1, placed where it lies and standing up; health 1 leaves it dead
// (where another actor would have been revived).
TEST_F(ActorAttributesTest, ACompanionIsRevivedOnlyAboveOne) {
    actortest::g_gameTime = 12.5;
    Actor* pet = Alive(kCompanion);
    pet->SetAttribute(16, 0, 1000, nullptr);
    EXPECT_TRUE(pet->IsDead());
    EXPECT_EQ(Take(), Lines{});
    pet->SetAttribute(16, 1, 1000, nullptr);
    EXPECT_TRUE(pet->IsDead());
    EXPECT_EQ(Take(), Lines{});
    pet->SetAttribute(16, 2, 1000, nullptr);
    EXPECT_TRUE(pet->IsAlive());
    EXPECT_EQ(Take(), Lines{"resend 0x7 placed at 12.5"});
    EXPECT_EQ(pet->stance, STANCE_UPRIGHT);
    EXPECT_STREQ(PrimaryName(pet), "ptptu");
    EXPECT_EQ(pet->previousAnimationFlags & kAnimPlayOnce, kAnimPlayOnce);
}

// The local player's cash: the sale sound only for a rise while in the world (compared as the unsigned amount it
// is), the money displays always; another actor's cash shows nowhere.
TEST_F(ActorAttributesTest, CashSoundsOnlyWhenItRisesInTheWorld) {
    struct Row {
        uint32_t stored, value;
        uint8_t state;
        bool sound;
    };
    Actor* player = Alive(kPlayer, true);
    actortest::ForRows(std::vector<Row>{{100, 150, 11, true},
                                        {150, 100, 11, false},
                                        {100, 150, 5, false},
                                        {100, 100, 11, false},
                                        {0x7FFFFFFFu, 0x80000000u, 11, true}},
                       [&](const Row& row) {
                           gameState = row.state;
                           player->attributes[17] = int32_t(row.stored);
                           player->SetAttribute(17, row.value, 0, nullptr);
                           const Lines seen = Take();
                           const bool sound = std::find(seen.begin(), seen.end(), "sound sell") != seen.end();
                           EXPECT_EQ(sound, row.sound);
                           EXPECT_NE(std::find(seen.begin(), seen.end(), "cash " + std::to_string(row.value)),
                                     seen.end());
                       });
    Actor* other = Alive(kNpc);
    gameState = 11;
    other->SetAttribute(17, 500, 0, nullptr);
    EXPECT_EQ(Take(), Lines{});
}

// Health and attribute 21 of any actor but the local player are flagged to the caller; the flags are added to what
// the caller holds, and no flags word may be given.
TEST_F(ActorAttributesTest, ChangeFlagsForOtherActors) {
    struct Row {
        int number;
        bool local;
        uint32_t flags;
    };
    actortest::ForRows(std::vector<Row>{{16, false, kAttributeLifeChanged},
                                        {16, true, 0},
                                        {21, false, kAttributeFlagged},
                                        {21, true, 0},
                                        {17, false, 0},
                                        {22, false, 0}},
                       [&](const Row& row) {
                           Actor* a = Alive(row.local ? kPlayer : kNpc, row.local);
                           uint32_t flags = 0x80;
                           a->SetAttribute(row.number, 700, 1000, &flags);
                           EXPECT_EQ(flags, 0x80 | row.flags);
                           a->SetAttribute(row.number, 700, 1000, nullptr);
                           EXPECT_EQ(a->GetAttribute(row.number), 700);
                       });
}

// The local player's attributes reach the vitals panel (base as the maximum) and the watching window; attribute 31
// lights the keyboard when the stored value is not 0. Another actor's reach neither.
TEST_F(ActorAttributesTest, TheLocalPlayersVitalsWatchAndLighting) {
    Actor* player = Alive(kPlayer, true);
    player->SetAttribute(31, 5, 9, nullptr);
    EXPECT_EQ(Take(), (Lines{"vitals 31 9 5", "watched 31 5"}));
    player->SetAttribute(31, 0, 9, nullptr);
    EXPECT_EQ(Take(), (Lines{"light 3 3.0 0xffffff00 0", "vitals 31 9 0", "watched 31 0"}));
    Actor* other = Alive(kNpc);
    other->SetAttribute(31, 5, 9, nullptr);
    other->SetAttribute(31, 6, 9, nullptr);
    EXPECT_EQ(Take(), Lines{});
}

// The player's active mount and vehicle send their attributes to their windows; a companion that is neither, and an
// actor that is no companion, send nothing.
TEST_F(ActorAttributesTest, CompanionAttributesReachTheirWindows) {
    Actor* mount = Alive(kCompanion);
    Actor* vehicle = Alive(UID{4, 0xB0000004u});
    Actor* stray = Alive(UID{5, 0xB0000005u});
    Actor* npc = Alive(kNpc);
    activeMount = mount;
    activeVehicle = vehicle;
    mount->SetAttribute(40, 7, 10, nullptr);
    vehicle->SetAttribute(41, 8, 12, nullptr);
    stray->SetAttribute(40, 7, 10, nullptr);
    EXPECT_EQ(Take(), (Lines{"companion 0: 40 10 7", "companion 1: 41 12 8"}));
    activeMount = npc;
    npc->SetAttribute(40, 7, 10, nullptr);
    EXPECT_EQ(Take(), Lines{});
}

// The appearance word: the eye number from the top byte, the effect animation "matfx%02d" of the material-effect
// byte when it is not 0, the material effect from the low byte, the particle model cleared either way.
TEST_F(ActorAttributesTest, TheAppearanceWordSetsEyesAndEffects) {
    Actor* a = Alive(kNpc);
    a->particleModel = record_;
    a->SetAttribute(105, 0x07030005u, 0, nullptr);
    EXPECT_EQ(a->eyeNumber, 7);
    EXPECT_EQ(a->materialEffect, 5);
    EXPECT_EQ(a->particleModel, nullptr);
    EXPECT_EQ(Take(), Lines{"fx matfx03"});
    a->particleModel = record_;
    a->SetAttribute(105, 0x02000000u, 0, nullptr);
    EXPECT_EQ(a->eyeNumber, 2);
    EXPECT_EQ(a->materialEffect, 0);
    EXPECT_EQ(a->particleModel, nullptr);
    EXPECT_EQ(Take(), Lines{});
}

// Numbers outside 0-255 change nothing and show nothing; 0 and 255 are the table's ends; the received bits follow
// what arrived.
TEST_F(ActorAttributesTest, NumbersOutsideTheTableAreIgnored) {
    Actor* player = Alive(kPlayer, true);
    int32_t before[256];
    std::memcpy(before, player->attributes, sizeof before);
    uint32_t receivedBefore[8];
    std::memcpy(receivedBefore, player->receivedAttributes, sizeof receivedBefore);
    for (int number : {-1, 256, 100000, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(number);
        uint32_t flags = 0;
        player->SetAttribute(number, 77, 88, &flags);
        player->MarkAttribute(number);
        EXPECT_FALSE(player->HasAttribute(number));
        EXPECT_EQ(player->GetAttribute(number), 0);
        EXPECT_EQ(flags, 0u);
    }
    EXPECT_EQ(std::memcmp(before, player->attributes, sizeof before), 0);
    EXPECT_EQ(std::memcmp(receivedBefore, player->receivedAttributes, sizeof receivedBefore), 0);
    EXPECT_EQ(Take(), Lines{});

    EXPECT_FALSE(player->HasAttribute(255));
    EXPECT_FALSE(player->HasAttribute(0));
    player->SetAttribute(255, 9, 9, nullptr);
    player->SetAttribute(0, 4, 4, nullptr);
    EXPECT_TRUE(player->HasAttribute(255));
    EXPECT_TRUE(player->HasAttribute(0));
    EXPECT_FALSE(player->HasAttribute(254));
    EXPECT_EQ(player->GetAttribute(255), 9);
    EXPECT_EQ(player->receivedAttributes[7] >> 31, 1u);
    player->MarkAttribute(33);
    EXPECT_TRUE(player->HasAttribute(33));
    EXPECT_EQ(player->GetAttribute(33), 0);
}

}  // namespace
