// The actor's per-frame update: unplaced and teleporting actors stay untouched, idles are asked for every frame but
// not in a held transition, the nearby-actor list of the scene (2500 units, 128 a frame), the threat answer, the
// root-motion offset at the clip's rate, and the removal queue by kind.
#include <cmath>

#include "game/entities/game_world.h"
#include "game/entities/tests/actor_test_support.h"
#include "models/anim/v3d_anim.h"
#include "scene/v3d_scene.h"

namespace {

using actortest::ActorTest;

// Counts the state-animation requests of the update.
class CountingActor : public Actor {
public:
    using Actor::Actor;
    // Records the request and returns false without touching the animation state, so the flags and
    // animationState stay as the test set them between frames.
    bool PlayStateAnimation(int state, int mode, bool* alternative) override {
        ++asked;
        lastState = state;
        (void)mode, (void)alternative;
        return false;
    }
    void UpdateFacialAnimation() override { ++faces; }
    int asked = 0, lastState = -1, faces = 0;
};

std::vector<SceneInstance*> g_queued;
std::vector<ObjectModel*> g_queuedModels;

class ActorUpdateTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        world_ = std::make_unique<GameWorld>();
        world_->scene = V3D_CreateScene();
        ASSERT_NE(world_->scene, nullptr);
        SetGameWorld(world_.get());
        g_queued.clear();
        g_queuedModels.clear();
    }
    void TearDown() override {
        for (auto& a : counted_)
            a->sceneObject = nullptr;  // a stand-in pointer, never a real object
        // The actors go while their world is still set; then the global pointer is cleared before
        // the world it refers to is freed.
        counted_.clear();
        SetGameWorld(nullptr);
        world_.reset();
        ActorTest::TearDown();
    }
    // A placed actor with a (stand-in) scene object, 100 units away.
    CountingActor* Placed(UID id = UID{1, 0xA0000001u}) {
        counted_.push_back(std::make_unique<CountingActor>(id, kEntityCharacter, true));
        CountingActor* a = counted_.back().get();
        a->Initialize(3, "Npc", nullptr, "wolf", 7, record_);
        // This is the address of an int, so it serves only to be non-null and must not be
        // followed. A test on this actor must not call anything that reads or moves the scene
        // object.
        a->sceneObject = reinterpret_cast<V3DOBJECT*>(&standIn_);
        a->viewDistanceSq = 100.0f * 100.0f;
        return a;
    }
    std::unique_ptr<GameWorld> world_;
    std::vector<std::unique_ptr<CountingActor>> counted_;
    int standIn_ = 0;
};

TEST_F(ActorUpdateTest, UnplacedOrTeleportingActorsAreLeftAlone) {
    CountingActor* a = Placed();
    a->animationFlags = kAnimIdle;
    struct Row {
        int16_t slot;
        uint32_t state;
        bool updated;
    };
    // Update returns false in all three rows, since its result is the threat answer; the counters
    // and the view point show whether it did its work. Slot 0 counts as placed, -1 does not.
    for (const Row& r : {Row{-1, 0, false}, Row{3, kStateTeleport, false}, Row{0, 0, true}}) {
        SCOPED_TRACE(testing::Message() << "slot " << r.slot << " state " << r.state);
        a->slot = r.slot;
        a->stateFlags = r.state;
        a->asked = a->faces = 0;
        V3D_ClearSceneViewPoints(world_->scene);
        EXPECT_FALSE(a->Update(0.03f, 0));
        EXPECT_EQ(a->faces, r.updated ? 1 : 0);
        EXPECT_EQ(a->asked, r.updated ? 1 : 0);
        EXPECT_EQ(V3D_GetSceneViewPointCount(world_->scene), r.updated ? 1 : 0);
    }
}

TEST_F(ActorUpdateTest, IdleIsAskedEveryFrameButNotInAHeldTransition) {
    CountingActor* a = Placed();
    a->animationFlags = kAnimIdle;
    for (int frame = 0; frame < 3; ++frame)
        a->Update(0.03f, 0);
    EXPECT_EQ(a->asked, 3);
    EXPECT_EQ(a->lastState, 0);
    EXPECT_EQ(a->previousAnimationFlags, kAnimIdle);
    // The play-once flag marks the held transition: the idle flag is still set, but the count
    // stays at 3.
    a->animationFlags = kAnimIdle | kAnimPlayOnce;
    a->Update(0.03f, 0);
    EXPECT_EQ(a->asked, 3);
    // The dead ask for state 255, or keep 254.
    a->animationFlags = kAnimDead;
    a->Update(0.03f, 0);
    EXPECT_EQ(a->lastState, 255);
    a->animationState = 254;
    a->Update(0.03f, 0);
    EXPECT_EQ(a->lastState, 254);
    // The local player's state animation is its own.
    a->localPlayer = true;
    a->Update(0.03f, 0);
    // Three idle frames and two dead ones make 5; the local player's frame added none.
    EXPECT_EQ(a->asked, 5);
}

TEST_F(ActorUpdateTest, NearbyActorsFillTheScenesListUpToItsSize) {
    CountingActor* near = Placed();
    near->heading = 900;  // the perpendicular heading is 0: facing (1, 0)
    near->Pos = {10, 20, 30};
    near->viewDistanceSq = 2499.0f * 2499.0f;
    near->Update(0.03f, 0);
    ASSERT_EQ(V3D_GetSceneViewPointCount(world_->scene), 1);
    double p[3];
    float facing[3];
    V3D_GetSceneViewPoint(0, p, facing, world_->scene);
    EXPECT_EQ(p[1], 20.0);
    EXPECT_NEAR(facing[0], 1.0f, 1e-6);
    EXPECT_NEAR(facing[1], 0.0f, 1e-6);
    // The limit is exclusive: 2499 units added a point, exactly 2500 adds none. Both sides are
    // compared squared.
    near->viewDistanceSq = 2500.0f * 2500.0f;
    near->Update(0.03f, 0);
    EXPECT_EQ(V3D_GetSceneViewPointCount(world_->scene), 1);
    near->viewDistanceSq = 100.0f;
    // Update appends without clearing the list or looking for duplicates, so one actor can fill
    // it: 1 + 140 would be 141, and the cap holds it at 128.
    for (int i = 0; i < 140; ++i)
        near->Update(0.03f, 0);
    EXPECT_EQ(V3D_GetSceneViewPointCount(world_->scene), 128);
}

TEST_F(ActorUpdateTest, ALiveHostileInReachIsAThreat) {
    static bool s_noThreat = false;
    CameraLink().followDistance = [] { return 300.0f; };
    PlayerLink().noThreat = [] { return s_noThreat; };
    CountingActor* a = Placed();
    a->flags = kActorHostile;
    struct Row {
        float distance;
        uint32_t flags, animation;
        bool noThreat, threat;
    };
    // With a follow distance of 300 the reach is 800, inclusive: 800 is a threat and 800.5 is not.
    // The other rows each break one condition within reach: not hostile, dead, threats switched
    // off, and a distance of 0.
    const std::vector<Row> rows = {
        {800, kActorHostile, 0, false, true},      {800.5f, kActorHostile, 0, false, false},
        {100, 0, 0, false, false},                 {100, kActorHostile, kAnimDead, false, false},
        {100, kActorHostile, 0, true, false},      {0, kActorHostile, 0, false, false},
    };
    actortest::ForRows(rows, [&](const Row& r) {
        a->viewDistanceSq = r.distance * r.distance;
        a->flags = r.flags;
        a->animationFlags = r.animation;
        s_noThreat = r.noThreat;
        EXPECT_EQ(a->Update(0.03f, 0), r.threat);
    });
}

TEST_F(ActorUpdateTest, RootMotionOffsetAtTheClipsRateAndRemovalByKind) {
    AddClip("ubpi1", actortest::Clip({{"bip01", 0.0f}}, 31, 60));
    AnimationSet* set = Set();
    Actor* a = MakeActor(set);
    ASSERT_TRUE(a->LoadPrimaryAnimation("ubpi1", 0));
    ASSERT_NE(a->primaryClip->clip, nullptr);
    ASSERT_EQ(a->primaryClip->clip->anim->frameRate, 60);
    a->velocity[0] = 3;
    a->velocity[1] = 0;
    a->velocity[2] = 1;
    a->Pos = {100, 0, 0};
    a->heading = 0;
    a->ApplyAnimationOffset();
    EXPECT_EQ(a->Pos.x, 100.0);  // not in a held transition
    // The flag lets the offset through. It scales the velocity by the primary clip's rate over 30:
    // 3 x 60 / 30 = 6 in x and 1 x 2 = 2 in z.
    a->animationFlags |= kAnimPlayOnce;
    a->ApplyAnimationOffset();
    EXPECT_NEAR(a->Pos.x, 106.0, 1e-9);  // doubled at 60 frames a second
    EXPECT_NEAR(a->Pos.z, 2.0, 1e-9);
    // The heading turns the offset: the 6 units along x now go to y, so x stays at 106.
    a->heading = 900;  // a quarter turn
    a->ApplyAnimationOffset();
    EXPECT_NEAR(a->Pos.x, 106.0, 1e-9);
    EXPECT_NEAR(a->Pos.y, 6.0, 1e-9);

    ResourceLink().queueForRemoval = [](SceneInstance* e) { g_queued.push_back(e); };
    ResourceLink().queueModelForRemoval = [](ObjectModel* m) { g_queuedModels.push_back(m); };
    Actor character(UID{1, 2}, kEntityCharacter), vehicle(UID{1, 3}, kEntityVehicle), pet(UID{1, 4}, 3),
        prop(UID{1, 5}, 3);
    prop.model = record_;
    prop.flags = kActorModelOnly;
    // Only the pet reaches the entity queue. The character and the vehicle go into neither queue,
    // and the model-only prop hands over its model instead of itself.
    for (Actor* e : {&character, &vehicle, &pet, &prop})
        e->QueueForRemoval();
    EXPECT_EQ(g_queued, std::vector<SceneInstance*>{&pet});
    EXPECT_EQ(g_queuedModels, std::vector<ObjectModel*>{record_});
    // The record belongs to the fixture, and the prop took no reference when the pointer was
    // assigned. Clearing it keeps the destructor from giving one back.
    prop.model = nullptr;
}

}  // namespace
