// Actors: defaults, scale, moves, usability, relations, weapon queries, collision groups, set references; the
// animation controller's names, letters, root-motion axes, mounts, blend times and headings.
#include <cmath>
#include <cstring>

#include "game/entities/animation_controller.h"
#include "game/entities/tests/actor_test_support.h"
#include "game/entities/weapon_type.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_objects.h"

using actortest::ActorTest;

TEST_F(ActorTest, ConstructionDefaultsAndTrivialSlots) {
    actortest::g_clockMs = 1000;
    // Queued before the constructor runs, because the draw is taken there: 4345 % 2000 leaves 345,
    // which is added to the clock of 1000. Once the queue is empty, further draws yield 0.
    actortest::g_draws = {4345};
    Actor a(UID{1, 2}, kEntityCharacter);
    EXPECT_FLOAT_EQ(a.GetScale(), 1.0f);
    EXPECT_EQ(a.scalePercent, 100);
    EXPECT_EQ(a.speedPercent, 100);
    EXPECT_EQ(a.activeWeaponSlot, 27u);
    EXPECT_EQ(a.pendingReactionA, 255u);
    EXPECT_EQ(a.pendingReactionB, 255u);
    EXPECT_EQ(a.slot, -1);
    for (float d : a.balloonDuration)
        EXPECT_EQ(d, -1.0f);
    // The exact comparison with a double literal holds only for a double: -1e38 stored as a float
    // would round to a neighbouring value and no longer be equal.
    EXPECT_EQ(a.lastGroundHeight, -1e38);
    EXPECT_FLOAT_EQ(a.slopeLimit, 56.0f);
    EXPECT_FLOAT_EQ(a.aimBlendX, 0.5f);
    EXPECT_EQ(a.showNameTag, 1);
    EXPECT_EQ(a.drawPassFlag, 1);
    EXPECT_EQ(a.mountId, -1);
    EXPECT_EQ(a.isCharacter, 0);
    EXPECT_FLOAT_EQ(a.lastBreathTime, 1000.0f + 345.0f);  // clock + draw % 2000
    EXPECT_EQ(a.rightWeaponType, &BarehandedWeaponType());
    EXPECT_EQ(a.leftWeaponType->boltOnLeft, 4);
    EXPECT_EQ(a.leftWeaponType->boltOnRight, 0);
    EXPECT_EQ(a.GetPendingStance(), 255);
    EXPECT_EQ(a.GetMount(), nullptr);
    EXPECT_FALSE(a.Update(0.1f, 0));  // not placed: no update
    EXPECT_EQ(a.GetVelocity(), a.velocity);
    a.SetUserFlag(7);
    a.SetUserFlag2(9);
    EXPECT_EQ(a.GetUserFlag(), 7);
    EXPECT_EQ(a.GetUserFlag2(), 9);

    a.SetScalePercent(150);
    EXPECT_FLOAT_EQ(a.GetScale(), 1.5f);
    EXPECT_EQ(a.scalePercent, 150);

    // Dead and lootable is usable; alive is not.
    a.stateFlags = kStateLootable;
    EXPECT_FALSE(a.IsUsable());
    a.animationFlags = kAnimDead;
    EXPECT_TRUE(a.IsUsable());
    // The dead flag is still set here, so this covers the other half of the rule: neither lootable
    // nor dead is enough alone.
    a.stateFlags = 0;
    EXPECT_FALSE(a.IsUsable());

    // Without sound programs nothing plays, whatever the variant.
    a.soundVariant = 11;
    EXPECT_EQ(a.PlaySoundByName("step"), 0u);

    // Relations: the raid always; team and "not inviting" only with the display option.
    struct RelationRow {
        int relation;
        bool shown;
        int expected;
    };
    static bool shown = false;
    ActorLink().showGroupRelations = [] { return shown; };
    actortest::ForRows(std::vector<RelationRow>{{4, false, 4}, {3, false, 0}, {3, true, 3}, {2, true, 2},
                                                  {1, true, 0}, {0, true, 0}},
                         [&](const RelationRow& row) {
                             shown = row.shown;
                             a.groupRelation = row.relation;
                             EXPECT_EQ(a.GetGroupRelation(), row.expected);
                         });
    // The last row left the display option on, so the team query returns relation 3, while the
    // raid query answers 0 for a relation that is not the raid's.
    a.groupRelation = 3;
    EXPECT_EQ(a.GetTeamRelation(), 3);
    EXPECT_EQ(a.GetRaidRelation(), 0);
}

TEST_F(ActorTest, MoveToLeavesAnUnchangedPositionAloneAndPlacesTheSceneObject) {
    Actor* a = MakeActor(nullptr);
    // Hook and scale both have to be in place before FinishModelSetup, which creates the scene
    // object whose visible distance and picking mode are checked below.
    ActorLink().objectDetail = [] { return 50; };
    a->SetScalePercent(120);
    a->FinishModelSetup(nullptr, scene_);
    ASSERT_NE(a->sceneObject, nullptr);
    // Half the draw distance (the 10,000-unit floor of characters), squared; a scaled model picks scaled.
    EXPECT_FLOAT_EQ(V3D_GetObjectVisibleDistance(a->sceneObject), 5000.0f * 5000.0f);
    EXPECT_TRUE(V3D_GetObjectScaledPicking(a->sceneObject));
    EXPECT_STREQ(a->name, "Wolfy");
    EXPECT_EQ(a->slot, 3);
    EXPECT_EQ(a->modelId, 7);
    // One reference is the asset cache's, which LoadBody sets up by hand through refWord; the
    // other came with the actor.
    EXPECT_EQ(record_->RefCount(), 2u);
    a->MoveTo(10, 20, 30, false);
    double where[3];
    V3D_GetObjectPosition(where, a->sceneObject);
    EXPECT_EQ(where[0], 10.0);
    // The same position without force does not touch the scene object.
    a->sceneObject->position[0] = 99;
    a->MoveTo(EntityPos{10, 20, 30}, false);
    EXPECT_EQ(a->sceneObject->position[0], 99.0);
    a->MoveTo(EntityPos{10, 20, 30}, true);
    EXPECT_EQ(a->sceneObject->position[0], 10.0);
    // No world: no physics character.
    EXPECT_EQ(a->physicsCharacter, 0u);
}

TEST_F(ActorTest, WeaponQueriesAndMeleeReadiness) {
    // Static so that the captureless lookup below can reach them. The two melee types carry one
    // flag each, and different ones, so the table shows that either flag counts as melee.
    static WeaponType rifle, sword, club;
    rifle.name = "rifle";
    rifle.flags = kWeaponRifle | kWeaponTwoHanded;
    sword.name = "sword";
    sword.moreFlags = kWeaponMelee2;
    club.name = "club";
    club.moreFlags = kWeaponMelee1;
    ActorLink().findWeaponType = [](const char* n) -> const WeaponType* {
        for (const WeaponType* t : {&rifle, &sword, &club})
            if (n && strcasecmp(n, t->name.c_str()) == 0)
                return t;
        return nullptr;
    };
    // Case is ignored by the hook's strcasecmp. The fallback to bare hands is Find's own: the hook
    // answers null for an unknown or null name, and the caller still gets a type.
    EXPECT_EQ(WeaponTypes::Find("RIFLE"), &rifle);
    EXPECT_EQ(WeaponTypes::Find("nothing"), &BarehandedWeaponType());
    EXPECT_EQ(WeaponTypes::Find(nullptr), &BarehandedWeaponType());

    struct Row {
        const char* right;
        const char* left;
        bool meleeRight, bareRight, ready;
    };
    Actor a(UID{1, 2}, kEntityCharacter);
    // Slot 27 is the right hand, so the first two results ignore the left one. Readiness looks at
    // both: a club in the left hand makes the actor ready despite the rifle, but a bare left hand
    // beside a rifle does not.
    actortest::ForRows(std::vector<Row>{{"barehanded", "barehanded", true, true, true},
                                          {"rifle", "barehanded", false, false, false},
                                          {"sword", "barehanded", true, false, true},
                                          {"rifle", "club", false, false, true}},
                         [&](const Row& row) {
                             a.rightWeaponType = WeaponTypes::Find(row.right);
                             a.leftWeaponType = WeaponTypes::Find(row.left);
                             EXPECT_EQ(a.IsMeleeWeapon(27), row.meleeRight);
                             EXPECT_EQ(a.IsBarehanded(27), row.bareRight);
                             EXPECT_EQ(a.IsMeleeReady(), row.ready);
                             EXPECT_FALSE(a.IsMeleeWeapon(5));  // not a hand
                         });
}

TEST_F(ActorTest, CollisionGroupsByUidClassAndMount) {
    struct Row {
        UID uid;
        uint32_t actorClass;
        bool local, activeMount;
        int group;
    };
    static const Actor* active = nullptr;
    ActorLink().isActiveMount = [](const Actor* a) { return a == active; };
    // Read the rows in pairs that differ in one value. The same UID gives 1 for the local player
    // and 28 for another; with actor class 1 it gives 29, and 30 once it is the active mount. For
    // class 0 the top hex digit of the UID's second word decides: 1 gives 28, A gives 2, B gives
    // 29.
    actortest::ForRows(std::vector<Row>{{{1, 0x10000000u}, 0, true, false, 1},
                                          {{1, 0x10000000u}, 0, false, false, 28},
                                          {{1, 0xA0000000u}, 0, false, false, 2},
                                          {{1, 0xB0000000u}, 0, false, false, 29},
                                          {{1, 0x10000000u}, 1, false, false, 29},
                                          {{1, 0x10000000u}, 1, false, true, 30},
                                          {{1, 0xB0000001u}, 2, false, true, 30}},
                         [&](const Row& row) {
                             Actor a(row.uid, kEntityCharacter);
                             a.actorClass = row.actorClass;
                             a.localPlayer = row.local;
                             active = row.activeMount ? &a : nullptr;
                             EXPECT_EQ(a.CharacterCollisionGroup(), row.group);
                         });
}

TEST_F(ActorTest, SetReferencesAreDroppedOnceAndQueuedOnce) {
    AddStandardClips();
    AnimationSet* set = Set();
    Actor* a = MakeActor(set);
    MakeActor(set);
    EXPECT_EQ(set->RefCount(), 2);
    ASSERT_NE(a->animationTree, nullptr);
    EXPECT_EQ(a->treeNodes.size(), 10u);
    EXPECT_STREQ(PrimaryName(a), "");  // the first idle is only looked up, never loaded here

    // A release without rebuild, then the destructor: one reference, not two.
    a->SetAnimationSetName("wolf", true);
    EXPECT_EQ(a->animationSet, nullptr);
    EXPECT_EQ(a->animationTree, nullptr);
    EXPECT_TRUE(a->treeNodes.empty());
    EXPECT_EQ(set->RefCount(), 1);
    // Destroys the first actor, whose set pointer is already null. A count of 0 here would mean a
    // second drop, with the set queued while the other actor still uses it.
    actors_.erase(actors_.begin());
    EXPECT_EQ(set->RefCount(), 1);
    EXPECT_TRUE(actortest::g_queuedSets.empty());
    // The last reference goes here, and the drop to 0 queues the set once. The test's hook only
    // records the pointer and sets_ still owns the set, so comparing it afterwards is valid.
    actors_.clear();
    EXPECT_EQ(set->RefCount(), 0);
    ASSERT_EQ(actortest::g_queuedSets.size(), 1u);
    EXPECT_EQ(actortest::g_queuedSets[0], set);

    // Player skeletons are never counted; a name change without rebuild keeps the tree.
    AnimationSet* hmm = Set("hmm");
    Actor* p = MakeActor(hmm);
    EXPECT_EQ(hmm->RefCount(), 0);
    p->SetAnimationSetName("other", false);
    EXPECT_STREQ(p->animationSetName, "other");
    EXPECT_NE(p->animationTree, nullptr);
    // The first 15 of the 26 characters are kept, which leaves room for the terminator in 16
    // bytes.
    p->SetAnimationSetName("a_name_longer_than_sixteen", false);
    EXPECT_STREQ(p->animationSetName, "a_name_longer_t");
    actors_.clear();
    EXPECT_EQ(actortest::g_queuedSets.size(), 1u);
}

TEST_F(ActorTest, ControllerNamesLettersAndTables) {
    struct Row {
        int target, current;
        const char* bare;  // without an actor
    };
    // A name is a lead letter, t, the current stance's letter, t, the target's letter. Stances 0
    // and 1 give u, and the other stance leads: from 2 to 0 is ptptu, from 0 to 2 is ptutp. With
    // no u, as from 131 to 128, the target leads: qtetq. Stance 130 is l against 0 but e against
    // 131. Pairs without a transition give an empty name.
    actortest::ForRows(std::vector<Row>{{0, 2, "ptptu"},   {1, 4, "mtmtu"},   {0, 129, "gtgtu"}, {0, 135, "ttttu"},
                                          {0, 3, ""},        {2, 0, "ptutp"},   {2, 1, "ptutp"},   {2, 129, ""},
                                          {4, 0, "mtutm"},   {13, 0, "rtutr"},  {128, 131, "qtetq"},
                                          {128, 0, "qtutq"}, {129, 131, "gtetg"}, {130, 131, "etete"},
                                          {131, 130, "etete"}, {131, 0, "etute"}, {130, 0, "ltutl"},
                                          {3, 0, ""},        {134, 0, ""},      {999, 0, ""}},
                         [&](const Row& row) {
                             // Filled beforehand so that an empty result proves the function wrote
                             // the terminator itself for a pair with no transition.
                             char out[32] = "stale";
                             AnimationController::TransitionAnimName(row.target, row.current, out, sizeof out,
                                                                     nullptr, false);
                             EXPECT_STREQ(out, row.bare);
                         });
    Actor wolf(UID{1, 2}, kEntityCharacter);
    std::strcpy(wolf.animationSetName, "hmm");
    char out[32];
    AnimationController::TransitionAnimName(0, 2, out, sizeof out, &wolf, false);
    EXPECT_STREQ(out, "ptptu_hmm");
    AnimationController::TransitionAnimName(4, 0, out, sizeof out, &wolf, true);
    EXPECT_STREQ(out, "mtutmr_hmm");
    // ptptu_hmm needs 9 characters and a terminator, so 8 bytes are too few. A cut name could
    // match a different clip, so the result is empty instead.
    char tiny[8];
    AnimationController::TransitionAnimName(0, 2, tiny, sizeof tiny, &wolf, false);
    EXPECT_STREQ(tiny, "");  // a name that would not fit is none

    // Letters: sitting forms only with animation flag 0x1; riding letters only with a mount.
    EXPECT_EQ(StanceAnimLetter(129, nullptr, 0x1), 'g');
    EXPECT_EQ(StanceAnimLetter(129, nullptr, 0x2), 'u');
    EXPECT_EQ(StanceAnimLetter(4, nullptr, 0x1), 'u');
    EXPECT_EQ(StanceAnimLetter(4, &wolf, 0), 'm');
    EXPECT_EQ(StanceAnimLetter(11, nullptr, 0), 'b');
    EXPECT_EQ(StanceAnimLetter(77, nullptr, 0x1), 'u');
    EXPECT_STREQ(AnimStateName(3), "ANIMSTATE_RUN");
    // Names and codes do not cover the same states: 18 has no name, yet StateAnimCode returns
    // umrfa for it below.
    EXPECT_STREQ(AnimStateName(18), "Unknown State");
    EXPECT_STREQ(AnimStateName(255), "ANIMSTATE_DEAD");
    EXPECT_STREQ(StanceName(135), "STANCE_SITCHAIR2");
    EXPECT_STREQ(StanceName(6), "Unknown Stance");
    EXPECT_STREQ(StateAnimCode(6), "umrf1");
    EXPECT_STREQ(StateAnimCode(18), "umrfa");
    EXPECT_STREQ(StateAnimCode(7), "");
}

TEST_F(ActorTest, ControllerLoadsWithTheStancesAxesAndPlaysOnMounts) {
    // "bip01" drifts 1 unit a frame in x and 2 in z: climbing takes both out, chairs neither, the rest x only.
    atest::Bytes climb;
    // Eleven keys at 30 frames a second. Steps of 1 in x and 2 in z become 30 and 60 units a
    // second when an axis is taken out of the track and kept as the clip's velocity.
    climb.U8(0xFF).U8(0xFF).U8(0xFF).U8(0xFE).I32(30).Name("bip01").I32(11).U8(2 | 4);
    const V3DQUATERNION identity{0, 0, 0, 1};
    for (int k = 0; k < 11; ++k)
        climb.F32(float(k)).F32(0).F32(2.0f * float(k)).I32(int32_t(V3D_PackQuaternion(&identity)));
    // All the names share the same bytes, so a different velocity or a refused clip below can only
    // come from the stance, the state or the actor.
    for (const char* n : {"bmwf", "cmwf", "umwf", "umwf_horse", "umttlfs", "uajum"})
        AddClip(n, climb.out);
    AnimationSet* set = Set();
    Actor* a = MakeActor(set, false);
    struct Row {
        int stance;
        const char* code;
        float vx, vz;
    };
    actortest::ForRows(std::vector<Row>{{11, "bmwf", 30, 60}, {132, "cmwf", 0, 0}, {0, "umwf", 30, 0}},
                         [&](const Row& row) {
                             V3DCLIP* clip = AnimationController::LoadPrimaryAnimation(a, row.code, row.stance, true);
                             ASSERT_NE(clip, nullptr);
                             EXPECT_NEAR(clip->velocity[0], row.vx, 1e-3f);
                             EXPECT_NEAR(clip->velocity[2], row.vz, 1e-3f);
                         });
    EXPECT_NEAR(AnimationController::GetStateAnimSpeed(a, 1), 30.0f, 1e-3f);
    EXPECT_NEAR(AnimationController::GetStateAnimHeading(nullptr, 1, a, 0, 0), 0.0f, 1e-3f);
    a->speedPercent = 50;
    EXPECT_NEAR(AnimationController::GetStateAnimSpeed(a, 1), 15.0f, 1e-3f);
    EXPECT_EQ(AnimationController::FindStateAnimation(nullptr, 0, a, 0, 0), nullptr);    // idle: no state animation
    EXPECT_EQ(AnimationController::FindStateAnimation(nullptr, 19, a, 0, 0), nullptr);
    EXPECT_EQ(AnimationController::FindStateAnimation(nullptr, 255, a, 0, 0), nullptr);

    // A non-character plays no turning in place; a character does.
    EXPECT_FALSE(AnimationController::PlayPrimaryAnimation(nullptr, a, "umttlfs", 0, 9));
    EXPECT_STREQ(PrimaryName(a), "");
    Actor* c = MakeActor(set, true);
    EXPECT_TRUE(AnimationController::PlayPrimaryAnimation(nullptr, c, "umttlfs", 0, 9));
    EXPECT_STREQ(PrimaryName(c), "umttlfs");

    // A rider starts its own "_horse" animation; driving, the mount's never starts.
    Actor* horse = MakeActor(set, false);
    // Only the name is changed: the tree stays the one built over wolf. The name supplies the
    // suffix that the rider's clip gets, so umwf is looked up as umwf_horse.
    std::strcpy(horse->animationSetName, "horse");
    c->stance = 5;
    EXPECT_TRUE(AnimationController::PlayPrimaryAnimation(horse, c, "umwf", 5, 1));
    EXPECT_STREQ(PrimaryName(c), "umwf_horse");
    EXPECT_STREQ(PrimaryName(horse), "");
    c->stance = 4;
    EXPECT_TRUE(AnimationController::PlayPrimaryAnimation(horse, c, "umwf", 4, 1));
    EXPECT_STREQ(PrimaryName(horse), "umwf");

    // Blend times: a jump at 30 frames a second blends over 1/15 s; an ended play-once clip once not at all.
    c->stance = 0;
    V3DCLIP* jump = AnimationController::LoadPrimaryAnimation(c, "uajum", 0, false);
    ASSERT_NE(jump, nullptr);
    // The blend of a jump counts frames at the clip's rate: state 15 takes 2 frames, 2 / 30 = 1/15
    // s, and state 16 takes 8, about 0.27 s.
    c->animationState = 15;
    EXPECT_FLOAT_EQ(c->GetAnimBlendTime(jump), 1.0f / 15.0f);
    c->animationState = 16;
    EXPECT_FLOAT_EQ(c->GetAnimBlendTime(jump), 8.0f / 30.0f);
    c->animationState = 1;
    // Reading the blend time has a side effect: the flag yields 0 once and is cleared by that
    // call, so the next identical call returns the usual 0.25. The emote flag then raises that to
    // 0.5.
    c->noBlendOnce = 1;
    EXPECT_EQ(c->GetAnimBlendTime(nullptr), 0.0f);
    EXPECT_EQ(c->noBlendOnce, 0);
    EXPECT_EQ(c->GetAnimBlendTime(nullptr), 0.25f);
    c->emoteFlag = 1;
    EXPECT_EQ(c->GetAnimBlendTime(nullptr), 0.5f);
    EXPECT_NEAR(c->GetAnimationDuration("umwf"), 10.0f / 30.0f, 1e-6f);  // looping: 11 keys play 10 frames
    EXPECT_EQ(c->GetAnimationDuration(nullptr), 0.0f);
}

TEST_F(ActorTest, HeadingsOfRootVelocities) {
    AddClip("umwf", actortest::Clip({{"spine", 1.0f}}, 11));
    AnimationSet* set = Set();
    Actor* a = MakeActor(set);
    // The returned clip is the one that state 1 finds for this actor, so writing its velocity by
    // hand feeds the heading query directly.
    V3DCLIP* clip = AnimationController::LoadPrimaryAnimation(a, "umwf", 0, true);
    ASSERT_NE(clip, nullptr);
    struct Row {
        float x, y, tenths;
    };
    // Headings are in tenths of a degree, from +x towards +y: (1, 1) lies at 45 degrees, so 450,
    // and (0, -2) gives -900 whatever its length. Straight back is +1800, not -1800. A zero
    // velocity has no direction and must give 0 rather than NaN.
    actortest::ForRows(std::vector<Row>{{1, 0, 0},
                                          {0, 1, 900},
                                          {0, -2, -900},
                                          {-1, 0, 1800},
                                          {1, 1, 450},
                                          {0, 0, 0}},
                         [&](const Row& row) {
                             clip->velocity[0] = row.x;
                             clip->velocity[1] = row.y;
                             const float h = AnimationController::GetStateAnimHeading(nullptr, 1, a, 0, 0);
                             EXPECT_FALSE(std::isnan(h));
                             EXPECT_NEAR(h, row.tenths, 1e-2f);
                         });
    double v[3];
    AnimationController::GetStateAnimVelocity(v, nullptr, 1, a, 0, 0);
    const double in[3] = {1, 2, 3};
    AnimationController::FlattenVector(v, in);
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(v[2], 0.0);
}

// Mounts and vehicles collide with the world's groups (0xC8202F0). A vehicle's box keeps its own collision group
// out of its move groups, which its turn test checks for overlaps; a mount's capsule keeps what it had.
TEST_F(ActorTest, MountAndVehicleCollisionGroups) {
    class Controller final : public IPhysicsCharacter {
    public:
        explicit Controller(int32_t group) : IPhysicsCharacter(group) {}
        void OnTrigger(IPhysicsCollidable*) override {}
        void GetGlobalPose(float pose[16]) override { std::memset(pose, 0, 16 * sizeof(float)); }
        bool AddToScene(CreationRecord*) override { return true; }
        void Update(float, bool) override {}
        uint32_t GetMoveGroups() const override { return groups; }
        void SetMoveGroups(uint32_t value) override { groups = value; }
        uint32_t groups = 0;
    };
    struct Row {
        uint32_t actorClass;
        int32_t group;
        uint32_t before, after;
    };
    // The world's mask is or-ed into what was there. In the first row the vehicle in group 29
    // loses bit 29 and keeps bit 0, hence the final F1. In the third its own group is 29, so the
    // foreign bit 30 stays. The mount of class 1 keeps its own bit 29, and class 0 is left
    // unchanged.
    actortest::ForRows(std::vector<Row>{{2, 29, 1u << 29 | 1u, 0xC8202F1u},
                                        {2, 30, 1u << 30, 0xC8202F0u},
                                        {2, 29, 1u << 30, 0xC8202F0u | 1u << 30},
                                        {1, 29, 1u << 29, 0xC8202F0u | 1u << 29},
                                        {0, 2, 1u << 2, 1u << 2}},
                       [&](const Row& row) {
                           Controller controller(row.group);
                           controller.groups = row.before;
                           Actor a(UID{1, 0xB0000001u}, kEntityCharacter);
                           a.actorClass = row.actorClass;
                           a.physicsCharacter = PhysicsHandleMgr<IPhysicsCharacter>::Add(&controller);
                           a.EnableCharacterCollision();
                           EXPECT_EQ(controller.groups, row.after);
                           PhysicsHandleMgr<IPhysicsCharacter>::Release(a.physicsCharacter);
                           // 0 means no physics character. Without this the actor would still hold
                           // the released handle when it is destroyed at the end of the row.
                           a.physicsCharacter = 0;
                       });
}
