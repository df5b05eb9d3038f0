// Actor animation: primary requests with their retry, hold and death rules, secondary and overlay envelopes, frame
// clocks and notes; stance changes with their transitions, and the choice of state animations (idle variations,
// combat idles, runs, jumps, emotes, death).
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/entities/animation_controller.h"
#include "game/entities/tests/actor_test_support.h"

using actortest::ActorTest;

namespace {

// The class that will allow stealth and prone (as characters do).
class Crouching : public Actor {
public:
    using Actor::Actor;
    bool CanSetStance(int newStance, bool force) override {
        if (newStance == stance)
            return false;
        return force || (stance != STANCE_KNOCKBACK && !IsRidingStance());
    }
};

std::vector<std::string> g_chat;
int g_hits = 0;

int32_t CountHit(intptr_t, intptr_t, intptr_t, intptr_t, int32_t argc, char** argv) {
    g_hits += argc == 1 && std::strcmp(argv[0], "1") == 0 ? 1 : 100;
    return 1;
}

}  // namespace

TEST_F(ActorTest, PrimaryRequestsRetryHoldAndDie) {
    AddClip("ubpi1", actortest::Clip({{"spine", 1.0f}}, 31));
    AddClip("udhff", actortest::Clip({{"spine", 1.0f}}, 31));
    AnimationSet* set = Set();
    Actor* a = MakeActor(set);
    // No alternative run and no run: false after one retry, looping flags only, no idle time.
    a->nextIdleTime = 5;
    a->animationFlags = 0x42;
    EXPECT_FALSE(a->LoadPrimaryAnimation("umrfa", 18));
    EXPECT_EQ(a->animationFlags, 1u);
    EXPECT_EQ(a->nextIdleTime, 0.0f);
    EXPECT_EQ(a->animationState, 3u);
    EXPECT_EQ(set->Size(), 0u);
    AddClip("umrf", actortest::Clip({{"spine", 2.0f}}, 21));
    EXPECT_TRUE(a->LoadPrimaryAnimation("umrfa", 18));
    EXPECT_STREQ(PrimaryName(a), "umrf");
    EXPECT_EQ(a->animationState, 3u);
    EXPECT_FLOAT_EQ(a->primaryFrame, 0.0001f);

    // The animation already playing: true, nothing restarts.
    a->primaryFrame = 5;
    EXPECT_TRUE(a->LoadPrimaryAnimation("umrf", 3));
    EXPECT_EQ(a->primaryFrame, 5.0f);

    // An emote keeps the state for state 0 requests.
    a->emoteFlag = 1;
    EXPECT_TRUE(a->LoadPrimaryAnimation("ubpi1", 0));
    EXPECT_EQ(a->animationState, 3u);
    a->emoteFlag = 0;

    // Dead: the death starts on its last frame and stays; the state animation is not restarted.
    a->animationFlags = kAnimDead;
    EXPECT_TRUE(a->PlayStateAnimation(255, -1, nullptr));
    EXPECT_STREQ(PrimaryName(a), "udhff");
    EXPECT_EQ(a->primaryFrame, 30.0f);
    EXPECT_EQ(a->holdLastFrame, 1);
    a->AdvancePrimaryFrame(1.0f);
    EXPECT_EQ(a->primaryFrame, 30.0f);
    EXPECT_FALSE(a->PlayStateAnimation(255, -1, nullptr));
    EXPECT_FALSE(a->LoadSecondaryAnimation("ubpi1", true, false));  // not while dead
}

TEST_F(ActorTest, SecondaryAndOverlayEnvelopes) {
    AddStandardClips();
    AnimationSet* set = Set();
    Actor* a = MakeActor(set);
    ASSERT_TRUE(a->LoadPrimaryAnimation("ubpi1", 0));
    // Out of view and not told to play now: nothing.
    EXPECT_FALSE(a->LoadSecondaryAnimation("uareload", false, false));
    a->inView = 1;
    ASSERT_TRUE(a->LoadSecondaryAnimation("uareload", false, false));
    EXPECT_FALSE(a->LoadSecondaryAnimation("uareload", false, false));  // one is running
    EXPECT_EQ(V3D_GetTimerValue(a->secondaryWeight), -1.0f);
    // 30 frames at 30 a second: fade-in 2.01 frames, fade-out 6.
    a->UpdateSecondaryAnimation(0.5f);  // the first update starts at frame 0
    EXPECT_EQ(a->secondaryFrame, 0.0f);
    a->UpdateSecondaryAnimation(1.005f / 30.0f);
    EXPECT_NEAR(a->secondaryFrame, 1.005f, 1e-4f);
    EXPECT_NEAR(V3D_GetTimerValue(a->bodyBlendWeight), 0.5f, 1e-4f);
    a->UpdateSecondaryAnimation(14.0f / 30.0f);
    EXPECT_FLOAT_EQ(V3D_GetTimerValue(a->bodyBlendWeight), 1.0f);
    a->UpdateSecondaryAnimation(12.0f / 30.0f);  // frame 27.005: half way out
    EXPECT_NEAR(V3D_GetTimerValue(a->bodyBlendWeight), 1.0f - 3.005f / 6.0f, 1e-4f);
    a->UpdateSecondaryAnimation(3.0f / 30.0f);  // frame 30: stopped
    EXPECT_EQ(a->secondaryClip->clip, nullptr);
    EXPECT_EQ(V3D_GetTimerValue(a->bodyBlendWeight), 0.0f);
    EXPECT_EQ(a->secondaryFrame, 30.0f);
    // A zero frame rate neither advances nor divides.
    ASSERT_TRUE(a->LoadSecondaryAnimation("uareload", true, false));
    set->FindAnimation("uareload")->anim->frameRate = 0;
    a->UpdateSecondaryAnimation(0.5f);
    EXPECT_EQ(a->secondaryFrame, 0.0001f);
    a->StopSecondaryAnimation();

    // Overlay: fade-in 0.08 s, hold 0.05 s, fade-out 0.08 s, strength 1.
    ASSERT_TRUE(a->PlayOverlayAnimation("uhflinch", 3.0f, 1.0f, 0.08f, 0.05f, 0.08f));
    EXPECT_EQ(V3D_GetTimerValue(a->overlayWeight), 3.0f);
    a->UpdateOverlayAnimation(0.3f);  // only starts the clock
    EXPECT_EQ(a->overlayEnvelope[0], 0.0f);
    EXPECT_EQ(V3D_GetTimerValue(a->overlayBlendWeight), 0.0f);
    struct Row {
        float dt, weight;
    };
    actortest::ForRows(std::vector<Row>{{0.04f, 0.5f}, {0.06f, 1.0f}, {0.07f, 0.5f}}, [&](const Row& row) {
        a->UpdateOverlayAnimation(row.dt);
        EXPECT_NEAR(V3D_GetTimerValue(a->overlayBlendWeight), row.weight, 1e-3f);
        EXPECT_NE(a->overlayClip->clip, nullptr);
    });
    a->UpdateOverlayAnimation(0.0f);  // no time, no change
    EXPECT_NE(a->overlayClip->clip, nullptr);
    a->UpdateOverlayAnimation(0.0401f);
    EXPECT_EQ(a->overlayClip->clip, nullptr);
    EXPECT_EQ(V3D_GetTimerValue(a->overlayBlendWeight), 0.0f);
}

TEST_F(ActorTest, FrameClocksWrapHoldAndFireNotes) {
    AddClip("umwf", actortest::Clip({{"spine", 1.0f}}, 31), actortest::Notes({{5, "hit(1)"}, {40, "hit(2)"}}));
    AddClip("ptutp", actortest::Clip({{"spine", 1.0f}}, 11));
    AnimationSet* set = Set();
    Actor* a = MakeActor(set);
    V3D_RegisterNoteCommand("hit", CountHit, 1);
    g_hits = 0;
    a->stance = a->previousStance = 0;
    ASSERT_TRUE(a->LoadPrimaryAnimation("umwf", 1));  // a looping cycle of 30 frames
    a->animationFlags = kAnimIdle;
    a->AdvancePrimaryFrame(0.1f);
    EXPECT_NEAR(a->primaryFrame, 3.0001f, 1e-4f);
    a->FireAnimationNotes(nullptr);
    EXPECT_EQ(g_hits, 0);
    a->AdvancePrimaryFrame(0.1f);
    a->FireAnimationNotes(nullptr);
    EXPECT_EQ(g_hits, 1);  // frame 5 passed
    // A huge step wraps at once (no repeated subtraction).
    a->AdvancePrimaryFrame(1e9f);
    EXPECT_GE(a->primaryFrame, 0.0f);
    EXPECT_LT(a->primaryFrame, 30.0f);
    // Without a looping flag the frame stays; a zero frame rate never advances.
    a->animationFlags = 0;
    const float kept = a->primaryFrame;
    a->AdvancePrimaryFrame(0.5f);
    EXPECT_EQ(a->primaryFrame, kept);
    a->animationFlags = kAnimIdle;
    set->FindAnimation("umwf")->anim->frameRate = 0;
    a->AdvancePrimaryFrame(0.5f);
    EXPECT_EQ(a->primaryFrame, kept);
    set->FindAnimation("umwf")->anim->frameRate = 30;
    // Movement-driven cycles: one root-speed's worth of distance a second; reset ends on the last frame.
    set->FindAnimation("umwf")->speed = 60.0f;
    a->primaryFrame = 0;
    const double move[3] = {6, 8, 0};
    a->AdvancePrimaryFrameByDistance(move, false);
    EXPECT_NEAR(a->primaryFrame, 5.0f, 1e-4f);  // 30 x 10 / 60
    const double far[3] = {1e6, 0, 0};
    a->AdvancePrimaryFrameByDistance(far, false);
    EXPECT_NEAR(a->primaryFrame, 5.0f, 1e-4f);  // a step of three cycles or more is ignored
    a->AdvancePrimaryFrameByDistance(move, true);
    EXPECT_EQ(a->primaryFrame, 29.0f);

    // Play once (a transition: loaded as not looping while the stance changes): up to the last frame, then
    // released with no blend once.
    a->previousStance = STANCE_UPRIGHT;
    a->stance = STANCE_PRONE;
    ASSERT_TRUE(a->LoadPrimaryAnimation("ptutp", 0));
    a->animationFlags = kAnimPlayOnce | kAnimIdle;
    a->AdvancePrimaryFrame(0.2f);
    EXPECT_NE(a->animationFlags & kAnimPlayOnce, 0u);
    a->AdvancePrimaryFrame(0.2f);
    EXPECT_EQ(a->primaryFrame, 10.0f);
    EXPECT_EQ(a->animationFlags & kAnimPlayOnce, 0u);
    EXPECT_EQ(a->noBlendOnce, 1);
}

TEST_F(ActorTest, StanceChangesPlayTheirTransitions) {
    AddStandardClips();
    AnimationSet* set = Set();
    actors_.push_back(std::make_unique<Crouching>(UID{1, 5}, kEntityCharacter, true));
    Actor* a = actors_.back().get();
    a->Initialize(4, "Crouch", nullptr, "wolf", 7, record_);
    a->BuildAnimationTree(set);

    // Upright to prone: ptutp, held; prone resets the conformance.
    a->conformanceState = 3;
    a->nextIdleTime = 9;
    a->SetStance(STANCE_PRONE, false, nullptr);
    EXPECT_EQ(a->stance, STANCE_PRONE);
    EXPECT_EQ(a->previousStance, STANCE_UPRIGHT);
    EXPECT_STREQ(PrimaryName(a), "ptutp");
    EXPECT_EQ(a->animationFlags, 0x10001u);
    EXPECT_EQ(a->conformanceState, 2);
    EXPECT_EQ(a->conformanceFailures, 4);
    EXPECT_EQ(a->nextIdleTime, 0.0f);
    EXPECT_EQ(a->transitionPending, 1);
    EXPECT_EQ(a->transitionStances[1], uint32_t(STANCE_PRONE));

    // Prone to upright: pitch and bank level, ptptu held.
    a->SetOrientation(100, 30, 40);
    a->SetStance(STANCE_UPRIGHT, false, nullptr);
    EXPECT_EQ(a->previousStance, STANCE_PRONE);
    EXPECT_EQ(a->GetPitch(), 0.0f);
    EXPECT_EQ(a->GetBank(), 0.0f);
    EXPECT_EQ(a->GetHeading(), 100.0f);
    EXPECT_STREQ(PrimaryName(a), "ptptu");
    EXPECT_EQ(a->animationFlags, 0x10001u);

    // Stealth asked while sitting on the ground: the actor stands up with the marker set.
    a->stance = STANCE_SIT;
    a->SetStance(STANCE_STEALTH, false, nullptr);
    EXPECT_EQ(a->stance, STANCE_UPRIGHT);
    EXPECT_EQ(a->stealthOnStanding, 1);
    EXPECT_STREQ(PrimaryName(a), "gtgtu");
    a->SetStance(STANCE_STEALTH, false, nullptr);
    EXPECT_EQ(a->stealthOnStanding, 0);
    EXPECT_EQ(a->stance, STANCE_STEALTH);

    // The local player: unforced changes wait for a held transition; dead, it is told so.
    g_chat.clear();  // a repeated run finds the last run's line
    ActorLink().addChatMessage = [](const char* sender, const char* text, int chatKind, int colour) {
        g_chat.push_back(std::string(sender) + "|" + text + "|" + std::to_string(chatKind) + "|" +
                         std::to_string(colour));
    };
    a->localPlayer = true;
    a->animationFlags = kAnimPlayOnce | kAnimIdle;
    a->SetStance(STANCE_SIT, false, nullptr);
    EXPECT_EQ(a->stance, STANCE_STEALTH);
    a->SetStance(STANCE_SIT, true, nullptr);
    EXPECT_EQ(a->stance, STANCE_SIT);
    a->animationFlags = kAnimDead;
    a->SetStance(STANCE_UPRIGHT, false, nullptr);
    EXPECT_EQ(a->stance, STANCE_SIT);
    ASSERT_EQ(g_chat.size(), 1u);
    EXPECT_EQ(g_chat[0], "|You can't do that while dead.|0|49");

    // A plain actor may not go prone or stealthy, nor leave knockback unforced.
    Actor* plain = MakeActor(set);
    plain->SetStance(STANCE_PRONE, false, nullptr);
    EXPECT_EQ(plain->stance, STANCE_UPRIGHT);
    plain->stance = STANCE_KNOCKBACK;
    plain->SetStance(STANCE_SIT, false, nullptr);
    EXPECT_EQ(plain->stance, STANCE_KNOCKBACK);
    plain->SetStance(STANCE_UPRIGHT, true, nullptr);
    EXPECT_EQ(plain->stance, STANCE_UPRIGHT);
}

TEST_F(ActorTest, StateAnimationsChooseTheirNames) {
    AddStandardClips();
    AnimationSet* set = Set();
    Actor* a = MakeActor(set);
    a->stance = a->previousStance = STANCE_UPRIGHT;
    // A drawn weapon makes the run the alternative run; a standing jump ends in "i".
    a->weaponReady = 1;
    EXPECT_TRUE(a->PlayStateAnimation(ANIMSTATE_RUN, -1, nullptr));
    EXPECT_STREQ(PrimaryName(a), "umrfa");
    EXPECT_EQ(a->animationFlags & (kAnimMoving | kAnimIdle), uint32_t(kAnimMoving));
    a->animationFlags = 0;
    EXPECT_TRUE(a->PlayStateAnimation(ANIMSTATE_JUMP, -1, nullptr));
    EXPECT_STREQ(PrimaryName(a), "uajumi");

    // Three seconds after a hit with bare hands: the combat idle; six seconds after: the normal idle.
    actortest::g_clockMs = 10000;
    a->lastReactionTime = 7000;
    a->animationFlags = 0;
    EXPECT_TRUE(a->PlayStateAnimation(ANIMSTATE_IDLE, -1, nullptr));
    EXPECT_STREQ(PrimaryName(a), "uwmci");
    EXPECT_EQ(a->animationFlags, uint32_t(kAnimCombatIdle));
    a->lastReactionTime = 4000;
    EXPECT_TRUE(a->PlayStateAnimation(ANIMSTATE_IDLE, -1, nullptr));
    EXPECT_STREQ(PrimaryName(a), "ubpi1");
    EXPECT_EQ(a->animationFlags, uint32_t(kAnimIdle));
    EXPECT_EQ(a->nextIdleTime, 10000.0f);

    // Idle variations: never less than 15 s apart (thresholds drawn from 15 to 25 s).
    a->variantCounts[0] = 3;
    std::vector<float> starts;
    for (int t = 10000; t <= 100000; t += 500) {
        actortest::g_clockMs = float(t);
        actortest::g_draws = {t % 7 == 0 ? 32767 : 0, 1, t / 500};
        const float before = a->nextIdleTime;
        a->PlayStateAnimation(ANIMSTATE_IDLE, -1, nullptr);
        if (a->nextIdleTime != before)
            starts.push_back(a->nextIdleTime);
    }
    ASSERT_GE(starts.size(), 3u);
    for (size_t i = 1; i < starts.size(); ++i)
        EXPECT_GE(starts[i] - starts[i - 1], 15000.0f) << i;
    EXPECT_NE(std::string(PrimaryName(a)).find("ubpi"), std::string::npos);

    // Emote 12 by the local player: it stands up first and plays ue012.
    a->localPlayer = true;
    a->stance = STANCE_SIT;
    EXPECT_TRUE(a->PlayStateAnimation(12, 3, nullptr));
    EXPECT_EQ(a->stance, STANCE_UPRIGHT);
    EXPECT_STREQ(PrimaryName(a), "ue012");
    EXPECT_EQ(a->emoteFlag, 1);
    EXPECT_EQ(a->animationFlags & kAnimPlayOnce, 0u);
    // While the emote runs the idle does not replace it.
    EXPECT_FALSE(a->PlayStateAnimation(ANIMSTATE_IDLE, -1, nullptr));
    EXPECT_STREQ(PrimaryName(a), "ue012");
}

TEST_F(ActorTest, ModelAnimationStaticPoseVariantsAndSpeeds) {
    AddStandardClips();
    AddClip("umjf", actortest::Clip({{"bip01", 2.0f}}, 31));  // root speed 60 units a second
    static uint32_t packed = 0x030201;
    ActorLink().variantCounts = [](const char* name, uint32_t* out) {
        *out = packed;
        return std::strcmp(name, "wolf") == 0;
    };
    AnimationSet* set = Set();
    ActorLink().findAnimationSet = [](const char*) -> AnimationSet* { return nullptr; };
    Actor* a = MakeActor(set);
    EXPECT_EQ(a->variantCounts[0], 1);
    EXPECT_EQ(a->variantCounts[1], 2);
    EXPECT_EQ(a->variantCounts[2], 3);

    // A model animation runs on the model outside the tree; at its end its last notes run and it stops.
    const std::string bytes = actortest::Clip({{"spine", 2.0f}}, 11);
    V3DANIM* anim = V3D_LoadAnimationBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_NE(anim, nullptr);
    ASSERT_TRUE(a->PlayModelAnimation(anim));
    a->UpdateModelAnimation(0.1f);  // frame 3.0001
    V3DNODE* spine = V3D_FindNode("spine", record_->model);
    EXPECT_NEAR(spine->localMatrix.m[3], 6.0f, 1e-3f);
    a->UpdateModelAnimation(1.0f);
    EXPECT_EQ(a->modelAnimation, nullptr);
    EXPECT_EQ(a->modelAnimationFrame, 11.0f);
    a->animationFlags = kAnimDead;
    EXPECT_FALSE(a->PlayModelAnimation(anim));
    EXPECT_FALSE(a->PlayModelAnimation(nullptr));
    a->animationFlags = 0;

    // Without a tree the static animation poses the model at the primary frame.
    a->staticAnimation = anim;
    a->primaryFrame = 4.5f;
    a->ApplyStaticPose();
    EXPECT_NEAR(spine->localMatrix.m[3], 9.0f, 1e-3f);
    a->staticAnimation = nullptr;
    V3D_FreeAnimation(anim);

    // A play-once primary stops its root motion at its last frame; a looping one runs on.
    actortest::g_gameTime = 100.0;
    a->previousStance = 2;  // loaded as the stance changes: not looping
    ASSERT_TRUE(a->LoadPrimaryAnimation("ptutp", 0));
    a->primaryFrame = 20.0f;
    EXPECT_EQ(a->GetPrimaryMotionEndTime(), 100.0);  // the end lies ahead: now
    actortest::g_gameTime = 101.0;
    EXPECT_NEAR(a->GetPrimaryMotionEndTime(), 100.0 + 10.0 / 30.0, 1e-6);
    a->SetPrimaryClipByName("udhff");  // not loaded: nothing
    EXPECT_STREQ(PrimaryName(a), "ptutp");
    ASSERT_NE(AnimationController::LoadPrimaryAnimation(a, "udhff", 0, false), nullptr);
    a->SetPrimaryClipByName("udhff");
    EXPECT_STREQ(PrimaryName(a), "udhff");

    // Table speeds come from the cached set of the skeleton, scaled by the speed percent.
    static AnimationSet* cached = nullptr;
    cached = set;
    ActorLink().findAnimationSet = [](const char* name) { return std::strcmp(name, "wolf") == 0 ? cached : nullptr; };
    EXPECT_EQ(a->GetStateMoveSpeed(ANIMSTATE_JOG, 0, nullptr), 0.0);  // not loaded yet
    ASSERT_NE(AnimationController::LoadPrimaryAnimation(a, "umjf", 0, true), nullptr);
    a->speedPercent = 50;
    EXPECT_NEAR(a->GetStateMoveSpeed(ANIMSTATE_JOG, 0, nullptr), 30.0, 1e-3);
    EXPECT_EQ(a->GetStateMoveSpeed(ANIMSTATE_IDLE, 0, nullptr), 0.0);
    EXPECT_EQ(a->GetStateMoveSpeed(ANIMSTATE_TRANSITION, 0, nullptr), 0.0);
    Actor* horse = MakeActor(set, false);
    horse->speedPercent = 200;
    EXPECT_NEAR(a->GetStateMoveSpeed(ANIMSTATE_JOG, STANCE_RIDINGHORSE, horse), 120.0, 1e-3);
}
