// Character animation: the larger tree with its finger masks, the grip pose reaching the fingers only, aiming (the
// eight-way pair weights, the two-pose mix, the arm moving with the aim), drawing and holstering with the bolt-on
// notes, the weapon base pose, fire and reload names, hit reactions, the mood, and the name and stance queries.
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/entities/animation_controller.h"
#include "game/entities/character.h"
#include "game/entities/tests/actor_test_support.h"
#include "game/entities/weapon_type.h"
#include "models/model_draw.h"
#include "models/v3d_model.h"

namespace {

using actortest::ActorTest;
using actortest::Clip;
using actortest::ForRows;

// The fifteen finger bones of a hand ("bip01_<hand>_finger" + these).
const char* const kFingers[15] = {"0", "01", "02", "1", "11", "12", "2", "21", "22", "3", "31", "32", "4", "41", "42"};

// Looked up by the findWeaponType hook, which hands out the address of the mapped value.
// Characters keep that address in rightWeaponType and leftWeaponType, so entries must outlive
// them; std::map does not move its values when others are added.
std::map<std::string, WeaponType> g_types;
// One call of the scheduleAnimationEvent hook. The name is copied into a string so that it stays
// readable after the caller's buffer has gone, while the source is kept as a pointer and compared
// by identity.
struct Event {
    std::string name;
    const Actor* source;
    double time;
};
std::vector<Event> g_events;
// Flags handed to the sendStateFlags hook, in call order; its size tells whether a change was sent
// or stayed local.
std::vector<uint32_t> g_sent;

// Builds a type with the same bolt-on numbers for whatever weapon is asked for, so the holster
// test can expect override 12 on the right, 13 on the left, and "bolton12" as the note that puts a
// right-hand weapon in its holster.
WeaponType Type(const char* name, const char* prefix, uint8_t flags, uint8_t moreFlags = 0) {
    WeaponType t;
    t.name = name;
    t.prefix = prefix;
    t.flags = flags;
    t.moreFlags = moreFlags;
    t.boltOnRight = 12;
    t.boltOnLeft = 13;
    return t;
}

// A character that records the facial controls it is told.
class FaceRecorder : public Character {
public:
    using Character::Character;
    // Keeps the call as "control=value/blend" and does not pass it to the base class, so the mood
    // test can compare both the values and the order of the calls.
    int SetFaceControl(const char* control, const char* value, const char* blend) override {
        calls.push_back(std::string(control) + "=" + value + "/" + blend);
        return 1;
    }
    std::vector<std::string> calls;
};

// Gives the tests a body with finger bones, a small weapon table and hooks that record what a
// character schedules or sends. Characters, sets and the body live until TearDown, so tests may
// keep raw pointers to them.
class CharacterAnimationTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        // Both strings end up in clip names: the type's name in the aim sweeps and base poses
        // ("uwpistolsraromlr", "rifle_base"), its prefix in holster, fire and reload clips
        // ("uwpisrh", "pisl_reload"). The types "rifle" and "rifles" differ in prefix so that one
        // of them can lack a clip the other has.
        g_types = {{"pistols", Type("pistols", "pis", kWeaponPistol)},
                   {"rifle", Type("rifle", "rif", kWeaponRifle | kWeaponTwoHanded)},
                   {"rifles", Type("rifles", "rfl", kWeaponRifle | kWeaponTwoHanded)},
                   {"launcher", Type("launcher", "rkt", kWeaponTwoHanded, kWeaponRocket)},
                   {"grenades", Type("grenades", "gre", kWeaponGrenade)},
                   {"barehanded", BarehandedWeaponType()}};
        g_events.clear();
        g_sent.clear();
        // A null name must not reach the map, whose std::string key cannot be built from null, so
        // it is replaced by a name that no type has and the answer is null.
        ActorLink().findWeaponType = [](const char* n) -> const WeaponType* {
            auto it = g_types.find(n ? n : "");
            return it != g_types.end() ? &it->second : nullptr;
        };
        ActorLink().scheduleAnimationEvent = [](Actor*, const char* n, const Actor* source, double time) {
            g_events.push_back({n, source, time});
        };
        ActorLink().sendStateFlags = [](uint32_t flags) { g_sent.push_back(flags); };

        // A body with both hands' fingers (one written with the leading '*' some exporters add) and two
        // look-alikes that are no finger bones.
        std::vector<std::string> nodes;
        // Gives 2 x 15 = 30 finger nodes. The hand is compared as a std::string because comparing
        // the two literals directly would compare addresses; just "bip01_r_finger42" gets the '*'.
        for (const char* hand : {"l", "r"})
            for (const char* f : kFingers)
                nodes.push_back(std::string(hand == std::string("r") && std::strcmp(f, "42") == 0 ? "*" : "") +
                                "bip01_" + hand + "_finger" + f);
        // This name has the prefix of a finger bone but an ending outside the list, so a mask
        // built from the prefix alone would cover 16 nodes of the left hand instead of 15.
        nodes.push_back("bip01_l_finger5");
        nodes.push_back("bip01_l_hand");
        body_ = LoadBody("hum", nodes);
        ASSERT_NE(body_, nullptr);
    }
    // The order follows the pointers: characters hold trees over the sets and pointers into the
    // weapon table, and the sets were built over the body's model. So characters go first, then
    // the sets, then the body, and the table is emptied last. The body is tested for null because
    // loading it in SetUp may have failed.
    void TearDown() override {
        characters_.clear();
        humSets_.clear();
        if (body_)
            FreeModel(body_, true);
        g_types.clear();
        ActorTest::TearDown();
    }
    // Returns a new set with an empty clip table on each call, so clips loaded in one test never
    // answer in another. The set is named "wolf" although the body is "hum"; the clip files are
    // looked up under the set's name.
    AnimationSet* HumSet() {
        humSets_.push_back(std::make_unique<AnimationSet>(body_->model, archive_, "anims", "wolf"));
        return humSets_.back().get();
    }
    // Creates a character over the shared body, owned by the fixture. A null set leaves it without
    // an animation tree, which is enough for the mood and name queries. As all characters use the
    // same model, applying the pose of one overwrites the pose of another.
    template <class C = Character>
    C* Make(AnimationSet* set) {
        auto c = std::make_unique<C>(UID{5, 0x10});
        C* p = c.get();
        p->Initialize(3, "Bob", nullptr, "wolf", 7, body_);
        // Reactions are not scheduled for a character out of view, so tests start in view and
        // clear this where they check that rule.
        p->inView = 1;
        if (set)
            p->BuildAnimationTree(set);
        characters_.push_back(std::move(c));
        return p;
    }
    // The position in the model's node list is also the index into mask weights and pose arrays.
    // Names must match exactly, a leading '*' included; an unknown name gives -1, which must not
    // be used as an index.
    int NodeIndex(const char* nodeName) {
        int i = 0;
        for (V3DLISTNODE* n = body_->model->nodes->head; n; n = n->next, ++i)
            if (std::strcmp(static_cast<V3DNODE*>(n->data)->name, nodeName) == 0)
                return i;
        return -1;
    }
    // Settles every ramp of the tree and poses the body from it.
    static void Settle(Character* c) {
        // One second is longer than the ramps in these tests need. The order matters: the tree is
        // evaluated, its pose is written to the nodes, and only then are the matrices rebuilt from
        // which a node's world position is read.
        V3D_UpdateAnimTree(c->animationTree, 0, 1.0f);
        V3D_ApplyAnimTree(c->animationTree, c->model->model);
        V3D_UpdateModelMatrices(c->model->model);
    }
    // The value a ramp is heading for, which can be checked right after a call without stepping
    // the tree; the ramp's current value is in its value field.
    static float Target(V3DTIMERNODE* t) { return t->target; }
    // Gives an empty string when there is no clip node, no clip or no clip name, so a table row
    // can state "nothing plays" in the same column as a clip name.
    static const char* SecondaryName(Character* c) {
        V3DCLIP* clip = c->secondaryClip ? c->secondaryClip->clip : nullptr;
        return clip && clip->name ? clip->name : "";
    }
    // Fills one equipment slot, allocating the whole array on first use. Slots 27 and 28 are the
    // right and left hand, whose cached weapon type has to follow the slot; a holster slot such as
    // 23 or 25 has no such copy. A type name too long for its field is cut by snprintf.
    void Equip(Character* c, int slot, const char* typeName) {
        if (!c->equipment)
            c->equipment = new EquipmentEntry[Actor::kEquipmentSlots];
        c->equipment[slot].definition.id = 100 + slot;
        std::snprintf(c->equipment[slot].definition.type, sizeof c->equipment[slot].definition.type, "%s", typeName);
        if (slot == 27)
            c->rightWeaponType = WeaponTypes::Find(typeName);
        if (slot == 28)
            c->leftWeaponType = WeaponTypes::Find(typeName);
    }

    ObjectModel* body_ = nullptr;
    // Held through unique_ptr so that the pointers HumSet returned stay valid when the vector
    // grows.
    std::vector<std::unique_ptr<AnimationSet>> humSets_;
    std::vector<std::unique_ptr<Character>> characters_;
};

TEST_F(CharacterAnimationTest, TreeMasksTheFifteenFingersOfEachHandAndTheGripPoseReachesOnlyThem) {
    // The grip pose bends every finger and would also move the arm.
    std::vector<actortest::TrackSpec> grip{{"arm", 3.0f}};
    for (const char* hand : {"l", "r"})
        for (const char* f : kFingers)
            grip.push_back({std::string("bip01_") + hand + "_finger" + f, 1.0f});
    AddClip("hands", Clip(grip, 11));
    AnimationSet* set = HumSet();
    // Found only, never loaded by the tree: without a loaded "hands" the hand clips stay empty.
    Character* bare = Make(set);
    ASSERT_NE(bare->animationTree, nullptr);
    EXPECT_EQ(bare->animTree.handClip[1]->clip, nullptr);
    // Pins the size of the whole tree, so adding or removing a node in the build has to be matched
    // here.
    EXPECT_EQ(bare->treeNodes.size(), 58u);
    // The right hand's blend is the top of the tree, which is why the pose read from that node
    // further down is the finished one, with the layers below it already mixed in.
    EXPECT_EQ(bare->animationTree->top, &bare->animTree.handBlend[1]->base);

    for (int hand = 0; hand < 2; ++hand) {
        SCOPED_TRACE(hand);
        const V3DANIMMASK* mask = &bare->fingerMasks[hand].mask;
        ASSERT_NE(mask, nullptr);
        // The blend must point at the mask stored in the character itself, not at a copy, so the
        // mask has to live as long as the tree.
        EXPECT_EQ(bare->animTree.handBlend[hand]->mask, mask);
        int set255 = 0, i = 0;
        for (V3DLISTNODE* n = body_->model->nodes->head; n; n = n->next, ++i) {
            std::string nodeName = static_cast<V3DNODE*>(n->data)->name;
            if (nodeName[0] == '*')
                nodeName.erase(0, 1);
            // The expected weight is worked out from the name alone: the hand's finger prefix,
            // with the '*' removed, minus the look-alike that no hand has.
            const bool finger = nodeName.rfind(hand == 0 ? "bip01_l_finger" : "bip01_r_finger", 0) == 0 &&
                                nodeName != "bip01_l_finger5";
            EXPECT_EQ(mask->weights[i], finger ? 255 : 0) << nodeName;
            set255 += mask->weights[i] == 255;
        }
        // The comparison node by node would also pass on a body that had lost some bones; the
        // count proves that all fifteen were there and masked.
        EXPECT_EQ(set255, 15);
    }

    // With "hands" loaded and the right grip on, the right fingers take the grip pose; the arm and the left
    // fingers keep the body's.
    set->LoadAnimation("hands", body_->model, nullptr, false, 3);
    Character* c = Make(set);
    // Slot 27 maps to index 1 of the grip arrays: here and in the masks, index 0 is the left hand
    // and index 1 the right.
    c->SetGripWeight(27, false);
    EXPECT_EQ(Target(c->animTree.gripWeight[1]), 1.0f);
    // The hand clip's weight is a frame number, not a share from 0 to 1. Frame 5 of a track moving
    // one unit a frame puts a finger at 5.
    V3D_SetTimerTarget(c->animTree.handClipWeight[1], 5.0f);
    V3D_UpdateAnimTree(c->animationTree, 0, 1.0f);
    int count = 0;
    const V3DNODEPOSE* pose = V3D_GetAnimNodePose(&c->animTree.handBlend[1]->base, &count);
    // The pose array is indexed below without further checks, so it must reach past the nodes that
    // are looked up.
    ASSERT_GT(count, NodeIndex("bip01_l_hand"));
    EXPECT_FLOAT_EQ(pose[NodeIndex("bip01_r_finger11")].position[0], 5.0f);
    EXPECT_FLOAT_EQ(pose[NodeIndex("bip01_l_finger11")].position[0], 0.0f);
    // At frame 5 the grip clip holds the arm at 3 x 5 = 15, so 0 here shows that the mask kept
    // that track out.
    EXPECT_FLOAT_EQ(pose[NodeIndex("arm")].position[0], 0.0f);
}

TEST_F(CharacterAnimationTest, EightWayAimPicksThePairByTheAimAndTwoPoseMixesBySweep) {
    // Rifle sweeps: the left-right ones move the arm with the pose, the up-down ones move the spine only.
    for (const char* s : {"raromud", "raromlr", "raromulr", "rarommlr", "raromdlr"})
        AddClip(std::string("uwrifle") + s, Clip({{"arm", 2.0f}}, 31));
    for (const char* s : {"raromlud", "rarommud", "raromrud"})
        AddClip(std::string("uwrifle") + s, Clip({{"spine", 1.0f}}, 31));
    for (const char* s : {"raromud", "raromlr"})
        AddClip(std::string("uwpistols") + s, Clip({{"arm", 1.0f}}, 31));
    AnimationSet* set = HumSet();

    struct Row {
        float x, y;
        float horizontal[2], horizontalSelector;  // pair weights and selector from x
        float vertical[2], verticalSelector;      // from y
    };
    const float nan = std::nanf("");
    // Each axis is split at its middle. The first pair weight rises over the lower half and the
    // second over the upper half: 0.25 gives 0.5 and 0, 0.75 gives 1 and 2 x 0.75 - 1 = 0.5. The
    // selector changes to 1 above 0.5; exactly 0.5 still belongs to the lower pair.
    ForRows(
        std::vector<Row>{
            {0.25f, 0.5f, {0.5f, 0.0f}, 0.0f, {1.0f, 0.0f}, 0.0f},
            {0.75f, 0.5f, {1.0f, 0.5f}, 1.0f, {1.0f, 0.0f}, 0.0f},
            {0.5f, 0.1f, {1.0f, 0.0f}, 0.0f, {0.2f, 0.0f}, 0.0f},
            {0.5f, 0.9f, {1.0f, 0.0f}, 0.0f, {1.0f, 0.8f}, 1.0f},
            {1.7f, nan, {1.0f, 1.0f}, 1.0f, {0.0f, 0.0f}, 0.0f},  // clamped; not finite reads as 0
        },
        [&](const Row& r) {
            // A new character for each row, so that no weight left by the row before can pass for
            // the expected one.
            Character* c = Make(set);
            Equip(c, 27, "rifle");
            c->SetWeaponPose(true, r.x, r.y);
            const Character::AnimTree& t = c->animTree;
            // In the eight-way layout the up-down side is child A and the left-right side child B;
            // the two-pose layout below puts left-right in child A, so the mix weight reads the
            // other way round there.
            EXPECT_EQ(t.aimMix->childA, &t.vertical.selector->base);
            EXPECT_EQ(t.aimMix->childB, &t.horizontal.selector->base);
            for (int i = 0; i < 2; ++i) {
                EXPECT_FLOAT_EQ(Target(t.horizontal.pairWeight[i]), r.horizontal[i]) << i;
                EXPECT_FLOAT_EQ(Target(t.vertical.pairWeight[i]), r.vertical[i]) << i;
            }
            EXPECT_EQ(Target(t.horizontal.selectorWeight), r.horizontalSelector);
            EXPECT_EQ(Target(t.vertical.selectorWeight), r.verticalSelector);
            EXPECT_EQ(Target(t.aimMixWeight), 0.5f);
            EXPECT_EQ(Target(t.aimWeight), 1.0f);
            // The stored aim feeds later blends, where a value that is not finite would spread
            // into the pose, so the NaN must be gone by the time it is stored.
            EXPECT_TRUE(std::isfinite(c->aimBlendX) && std::isfinite(c->aimBlendY));
            EXPECT_EQ(c->weaponReady, 1);
            EXPECT_EQ(c->savedAimFlag, 1);
        });

    // Two-pose (a pistol): left-right first, the mix by how far the aim is from the middle on each axis.
    struct PistolRow {
        float x, y, mix;
    };
    // The rows fit 0.5 plus the up-down offset minus the left-right offset from the middle: aim
    // (0.9, 0.7) gives 0.5 + 0.2 - 0.4 = 0.3, and (0.5, 0) gives 0.5 + 0.5 - 0 = 1.
    ForRows(std::vector<PistolRow>{{0.25f, 0.5f, 0.25f}, {0.5f, 0.0f, 1.0f}, {0.9f, 0.7f, 0.3f}},
            [&](const PistolRow& r) {
                Character* c = Make(set);
                Equip(c, 27, "pistols");
                // The grip is turned on first; otherwise a 0 while aiming could just be the
                // starting value.
                c->SetGripWeight(27, false);
                c->SetWeaponPose(true, r.x, r.y);
                const Character::AnimTree& t = c->animTree;
                EXPECT_STREQ(t.twoPose[1]->clip->name, "uwpistolsraromlr");
                EXPECT_EQ(t.aimMix->childA, &t.twoPose[1]->base);
                EXPECT_NEAR(Target(t.aimMixWeight), r.mix, 1e-6f);
                EXPECT_FLOAT_EQ(Target(t.twoPoseWeight[1]), r.x);
                EXPECT_FLOAT_EQ(Target(t.twoPoseWeight[0]), r.y);
                EXPECT_EQ(Target(t.gripWeight[1]), 0.0f);  // a pistol lets go of its grip while aiming
                c->SetWeaponPose(false, 0.1f, 0.1f);
                EXPECT_EQ(Target(t.aimWeight), 0.0f);
                EXPECT_EQ(Target(t.gripWeight[1]), 1.0f);
                // The 0.1 passed along with a lowered weapon is not kept; the stored aim goes back
                // to the middle.
                EXPECT_EQ(c->aimBlendX, 0.5f);
                EXPECT_EQ(c->weaponReady, 0);
            });

    // A type without its sweeps turns the aim layer off.
    Character* c = Make(set);
    Equip(c, 27, "rifle");
    c->SetWeaponPose(true, 0.3f, 0.3f);
    // Shows that the layer was on, so the 0 checked after the change of weapon is something the
    // call did.
    ASSERT_EQ(Target(c->animTree.aimWeight), 1.0f);
    Equip(c, 27, "grenades");
    c->SetWeaponPose(true, 0.3f, 0.3f);
    EXPECT_EQ(Target(c->animTree.aimWeight), 0.0f);
}

TEST_F(CharacterAnimationTest, AimingMovesTheArm) {
    for (const char* s : {"raromud", "raromlr", "raromulr", "rarommlr", "raromdlr"})
        AddClip(std::string("uwrifle") + s, Clip({{"arm", 2.0f}}, 31));
    // In this test the up-down sweeps hold the spine still, so any movement of the arm comes from
    // the left-right side alone.
    for (const char* s : {"raromlud", "rarommud", "raromrud"})
        AddClip(std::string("uwrifle") + s, Clip({{"spine", 0.0f}}, 31));
    Character* c = Make(HumSet());
    Equip(c, 27, "rifle");
    V3DNODE* arm = V3D_FindNode("arm", body_->model);
    ASSERT_NE(arm, nullptr);
    // Returns the arm's world x for a level aim at x. The node is looked up once on the shared
    // body, which Settle poses anew on each call.
    auto armAt = [&](float x) {
        c->SetWeaponPose(true, x, 0.5f);
        Settle(c);
        float p[3];
        V3D_GetNodeWorldPosition(arm, p);
        return p[0];
    };
    // The two initialisers run from left to right, so the first position is read before the second
    // aim poses the same body again. The expected distance is 0.5 x 2 x 31 x 0.6 = 18.6 units.
    const float left = armAt(0.2f), right = armAt(0.8f);
    // The level left-right sweep posed at x shows frame 31x, where the arm lies 2 units a frame along; the aim mix
    // takes half of it (the up-down side leaves the arm where it is).
    EXPECT_NEAR(right - left, 0.5f * 2.0f * 31.0f * 0.6f, 1e-3f);
    // Going back to the first aim must give the first position, so the pose depends on the aim and
    // not on the way it was reached.
    EXPECT_NEAR(armAt(0.2f), left, 1e-4f);
}

TEST_F(CharacterAnimationTest, HolstersAndDrawsFollowTheBoltonNotes) {
    // The clip names join a stance letter, 'w', the type's prefix, a side letter and 'h' for
    // holstering or 'd' for drawing. There is an upright clip for prefix "rif" and a prone one for
    // "rfl", but no upright one for "rfl".
    for (const char* n : {"uwpisrh", "uwpisrd", "uwpislh", "uwgrerh", "uwgrelh", "uwrifrh", "pwrflrh"})
        AddClip(n, Clip({{"arm", 1.0f}}, 31));
    AnimationSet* set = HumSet();
    struct Row {
        int slot;
        const char* type;
        int stance;
        bool holster23Taken;
        const char* played;
        // The holster column is the slot the weapon goes to and the draw column the slot it comes
        // from; 255 in either means that no such move is pending.
        uint32_t holster, draw;  // the pending moves recorded
        // Holds the bolt-on number on the side that takes part in the move and 255 on the side
        // that does not.
        int32_t right, left;     // the overrides after the start
    };
    ForRows(
        std::vector<Row>{
            {27, "pistols", STANCE_UPRIGHT, false, "uwpisrh", 25, 255, 12, 255},
            {28, "pistols", STANCE_UPRIGHT, false, "uwpislh", 26, 255, 255, 13},
            {27, "grenades", STANCE_UPRIGHT, false, "uwgrerh", 23, 255, 12, 255},
            {27, "grenades", STANCE_UPRIGHT, true, "uwgrelh", 24, 255, 12, 255},
            {25, "pistols", STANCE_UPRIGHT, false, "uwpisrd", 255, 25, 12, 255},
            {27, "launcher", STANCE_PRONE, false, "pwrflrh", 21, 255, 12, 255},  // prone rockets as rifles
        },
        [&](const Row& r) {
            Character* c = Make(set);
            c->stance = r.stance;
            Equip(c, r.slot, r.type);
            if (r.holster23Taken)
                Equip(c, 23, "grenades");
            // The slot decides the direction: a hand slot, 27 or 28, puts its weapon away, while a
            // holster slot such as 25 draws from it.
            c->UpdateWeaponHold(r.slot, 0);
            EXPECT_STREQ(SecondaryName(c), r.played);
            EXPECT_EQ(c->pendingReactionB, r.holster);
            EXPECT_EQ(c->pendingReactionA, r.draw);
            EXPECT_EQ(c->rightHandOverride, r.right);
            EXPECT_EQ(c->leftHandOverride, r.left);
        });

    // No animation for the move: nothing is recorded.
    Character* none = Make(set);
    // Upright, this type would need a clip with prefix "rfl", and the set has that prefix for
    // prone alone. The move must not stay pending, since no note would ever arrive to end it.
    Equip(none, 27, "rifles");
    none->UpdateWeaponHold(27, 0);
    EXPECT_EQ(none->pendingReactionB, 255u);

    // Holstering the right pistol: the weapon still in the hand ("bolton") keeps the move; once it is moved to the
    // holster node the move ends and the hand lets go. Malformed values change nothing.
    Character* c = Make(set);
    Equip(c, 27, "pistols");
    c->SetGripWeight(27, false);
    c->UpdateWeaponHold(27, 0);
    ASSERT_EQ(c->pendingReactionB, 25u);
    // A negative number, letters after the prefix, a number too large for 32 bits, a name without
    // the prefix and a trailing space: the value has to be read whole or ignored, so the override
    // stays at 12.
    for (const char* bad : {"bolton-1", "boltonx", "bolton99999999999", "hand", "bolton4 "}) {
        c->SetModelVariable("weapon_right", bad);
        EXPECT_EQ(c->rightHandOverride, 12) << bad;
    }
    c->SetModelVariable("weapon_right", "bolton");
    // A bare "bolton" reads as 0, the hand itself.
    EXPECT_EQ(c->rightHandOverride, 0);
    EXPECT_EQ(c->pendingReactionB, 25u);
    EXPECT_EQ(Target(c->animTree.gripWeight[1]), 1.0f);
    // 12 is the type's own right-hand bolt-on number, so this note says that the weapon has
    // reached its holster. It clears the pending move and releases the grip.
    c->SetModelVariable("weapon_right", "bolton12");
    EXPECT_EQ(c->rightHandOverride, 12);
    EXPECT_EQ(c->pendingReactionB, 255u);
    EXPECT_EQ(Target(c->animTree.gripWeight[1]), 0.0f);

    // Drawing it from holster 25: the move ends when the weapon reaches the hand, and the hand grips it.
    c->StopSecondaryAnimation();
    Equip(c, 25, "pistols");
    c->UpdateWeaponHold(25, 0);
    ASSERT_EQ(c->pendingReactionA, 25u);
    c->SetModelVariable("weapon_right", "bolton12");
    // The same note that ends a holster move is no news during a draw: the weapon is still at its
    // holster node, so the draw stays pending until the bare "bolton".
    EXPECT_EQ(c->pendingReactionA, 25u);
    c->SetModelVariable("weapon_right", "bolton");
    EXPECT_EQ(c->pendingReactionA, 255u);
    EXPECT_EQ(Target(c->animTree.gripWeight[1]), 1.0f);
}

TEST_F(CharacterAnimationTest, WeaponTypeSetsTheGripAndDropsTheAimWithTheWeapon) {
    AddClip("hands", Clip({{"bip01_r_finger1", 1.0f}}, 11));
    for (const char* s : {"raromud", "raromlr"})
        AddClip(std::string("uwpistols") + s, Clip({{"arm", 1.0f}}, 31));
    Character* c = Make(HumSet());
    Equip(c, 27, "pistols");
    c->SetWeaponType(27, "pistols", true);
    const Character::AnimTree& t = c->animTree;
    // Building the tree only finds clips that are already loaded, and nothing has loaded "hands"
    // before this point, so a clip here was brought in by SetWeaponType.
    ASSERT_NE(t.handClip[1]->clip, nullptr);
    EXPECT_STREQ(t.handClip[1]->clip->name, "hands");
    EXPECT_EQ(t.gripWeight[1]->value, 1.0f);  // settled by the tree step
    c->SetWeaponPose(true, 0.7f, 0.4f);
    ASSERT_EQ(Target(t.aimWeight), 1.0f);
    // The weapon is taken away: no aim, no grip.
    c->rightWeaponType = &BarehandedWeaponType();
    c->SetWeaponType(27, nullptr, false);
    EXPECT_EQ(Target(t.aimWeight), 0.0f);
    EXPECT_EQ(c->weaponReady, 0);
    EXPECT_EQ(t.gripWeight[1]->value, 0.0f);
    // While a draw is pending the grip waits for the weapon to reach the hand.
    Equip(c, 27, "pistols");
    // Set by hand to stand for a draw from holster 25, so the rule is tested without a draw clip
    // or its notes.
    c->pendingReactionA = 25;
    c->SetWeaponType(27, "pistols", true);
    EXPECT_EQ(Target(t.gripWeight[1]), 0.0f);
}

TEST_F(CharacterAnimationTest, BasePoseFollowsTheReadyWeapon) {
    AddClip("rifle_base", Clip({{"spine", 1.0f}}, 11));
    AnimationSet* set = HumSet();
    Character* c = Make(set);
    Equip(c, 27, "rifle");
    c->UpdateUpperBodyAnimation(0, false);
    const Character::AnimTree& t = c->animTree;
    ASSERT_NE(t.basePose->clip, nullptr);
    EXPECT_STREQ(t.basePose->clip->name, "rifle_base");
    // Two separate weights: baseBlendWeight turns the layer on, while basePoseWeight follows
    // weaponReady, 0 when not ready and 2 when ready.
    EXPECT_EQ(Target(t.basePoseWeight), 0.0f);
    EXPECT_EQ(Target(t.baseBlendWeight), 1.0f);
    c->weaponReady = 1;
    c->UpdateUpperBodyAnimation(0, false);
    EXPECT_EQ(Target(t.basePoseWeight), 2.0f);
    EXPECT_EQ(t.basePose->nextClip, nullptr);  // the same animation is not faded to again

    // A held pistol has no base animation in this set: the base weight stays 0.
    Character* p = Make(set);
    Equip(p, 27, "pistols");
    p->weaponReady = 1;
    // The pose is looked up as the type's name plus "_base". The failed lookup here is what the
    // following steps depend on, so it has to come before the clip is added.
    p->UpdateUpperBodyAnimation(1, false);
    EXPECT_EQ(p->animTree.basePose->clip, nullptr);
    EXPECT_EQ(Target(p->animTree.baseBlendWeight), 0.0f);
    // Asked for every frame, a missing pose is looked for once per tree.
    AddClip("pistols_base", Clip({{"spine", 1.0f}}, 11));
    // Adding a file lets the set itself try a failed name again, as the animation set tests show.
    // Null here therefore comes from the tree's own memory of the failure, and the set is not even
    // asked to load.
    p->UpdateUpperBodyAnimation(0, false);
    EXPECT_EQ(p->animTree.basePose->clip, nullptr);
    EXPECT_EQ(set->FindAnimation("pistols_base"), nullptr);
    // Rebuilding the tree forgets the failed lookup, so the same call now finds the clip added in
    // between.
    p->BuildAnimationTree(set);
    p->UpdateUpperBodyAnimation(0, false);
    ASSERT_NE(p->animTree.basePose->clip, nullptr);
    EXPECT_STREQ(p->animTree.basePose->clip->name, "pistols_base");

    // Dead: the base pose goes.
    c->animationFlags = kAnimDead;
    c->UpdateUpperBodyAnimation(0, false);
    EXPECT_EQ(Target(t.baseBlendWeight), 0.0f);
}

TEST_F(CharacterAnimationTest, FireReloadAndReactionNames) {
    for (const char* n : {"pisd_fire3", "pisdl_fire3", "pisl_fire3", "rif_fire3", "pis_reload", "pisl_reload",
                          "uwmsp03", "ur1hs02", "uw1hrh02", "uw2hp02"})
        AddClip(n, Clip({{"arm", 1.0f}}, 31));
    AnimationSet* set = HumSet();

    struct ShotRow {
        const char* right;
        const char* left;
        int hand;
        const char* played;
    };
    // With a pistol in both hands the prefix gains 'd', and a shot from the left hand adds 'l':
    // "pis" + "d" + "l" gives "pisdl_fire3". With an empty right hand the 'd' goes away. Hand 255
    // names neither slot and plays the right weapon's clip.
    ForRows(std::vector<ShotRow>{{"pistols", "pistols", 27, "pisd_fire3"},
                                 {"pistols", "pistols", 28, "pisdl_fire3"},
                                 {"barehanded", "pistols", 28, "pisl_fire3"},
                                 {"rifle", "barehanded", 255, "rif_fire3"}},
            [&](const ShotRow& r) {
                Character* c = Make(set);
                Equip(c, 27, r.right);
                Equip(c, 28, r.left);
                c->QueueShot(r.hand, nullptr, true, false);
                EXPECT_STREQ(SecondaryName(c), r.played);
            });

    // A running action is cut only past its first half.
    Character* c = Make(set);
    Equip(c, 27, "pistols");
    Equip(c, 28, "pistols");
    c->QueueShot(28, nullptr, true, false);
    c->QueueShot(27, nullptr, true, false);
    EXPECT_STREQ(SecondaryName(c), "pisdl_fire3");
    // The clip has 31 frames, so 16 is just past its middle. The same shot that was refused at the
    // start now replaces the running one.
    c->secondaryFrame = 16;
    c->QueueShot(27, nullptr, true, false);
    EXPECT_STREQ(SecondaryName(c), "pisd_fire3");

    // Reload of the active hand: the bolt-on's own animation starts over on its alternate.
    c->StopSecondaryAnimation();
    c->activeWeaponSlot = 28;
    // Set beforehand so that the reload can be seen to clear it; the frame of -1 below marks the
    // bolt-on's own animation as starting over.
    c->equipment[28].animate = 1;
    c->PlayWeaponAnimation(0);
    EXPECT_STREQ(SecondaryName(c), "pisl_reload");
    EXPECT_EQ(c->equipment[28].animationFrame, -1.0f);
    EXPECT_EQ(c->equipment[28].animate, 0);
    EXPECT_EQ(c->equipment[28].alternate, 1);

    struct HitRow {
        int kind;
        bool weapon;
        const char* played;  // with g_draws 2 then 0 for the 1-or-2 choices
    };
    ForRows(std::vector<HitRow>{{152, true, "uwmsp03"},
                                {128, false, ""},  // unarmed with a type: "react" is scheduled instead
                                {129, true, "uw1hrh02"},
                                {133, true, "uw2hp02"}},
            [&](const HitRow& r) {
                Character* h = Make(set);
                Equip(h, 27, r.weapon ? "pistols" : "barehanded");
                // Fixes the random choices, and does so anew for each row, so that draws used by
                // one reaction cannot shift the name picked by the next.
                actortest::g_draws = {1, 0};
                g_events.clear();
                h->PlayHitReaction(r.kind, 2, nullptr, r.weapon, 0);
                EXPECT_STREQ(SecondaryName(h), r.played);
                if (!r.weapon) {
                    ASSERT_EQ(g_events.size(), 1u);
                    EXPECT_EQ(g_events[0].name, "react");
                    EXPECT_DOUBLE_EQ(g_events[0].time, 0.25);
                }
            });
}

TEST_F(CharacterAnimationTest, ScheduledReactionsTravelFromTheirSource) {
    AnimationSet* set = HumSet();
    Character* source = Make(set);
    source->Pos = {3000.0, 4000.0, 50.0};  // 5000 units away
    struct Row {
        int kind, type;
        const char* name;
        double time;  // at game time 10
    };
    // A "react" comes a full second after game time 10 for the 5000 units, and the named clip
    // after 0.75 s. Type 4 schedules nothing, which the null name stands for.
    ForRows(std::vector<Row>{{3, 1, "react", 11.0},
                             {200, 7, "react", 11.0},
                             {140, 8, "react", 11.0},
                             {3, 0, "urpbl02", 10.75},
                             {3, 4, nullptr, 0}},
            [&](const Row& r) {
                Character* c = Make(set);
                // The same height as the source, so the distance is the flat 3000-4000-5000
                // triangle with no vertical part.
                c->Pos = {0.0, 0.0, 50.0};
                actortest::g_gameTime = 10;
                // A draw of 1 becomes the "02" at the end of "urpbl02": the numbers in the names
                // start at 1, the draws at 0.
                actortest::g_draws = {1};
                g_events.clear();
                c->ScheduleHitReaction(r.kind, r.type, source, 0);
                if (!r.name) {
                    EXPECT_TRUE(g_events.empty());
                    return;
                }
                ASSERT_EQ(g_events.size(), 1u);
                EXPECT_EQ(g_events[0].name, r.name);
                EXPECT_EQ(g_events[0].source, source);
                EXPECT_NEAR(g_events[0].time, r.time, 1e-9);
                // Out of view, dead or in the air: nothing.
                g_events.clear();
                // This is the call that has just scheduled an event, repeated with one field
                // changed, so an empty list can only be due to the view.
                c->inView = 0;
                c->ScheduleHitReaction(r.kind, r.type, source, 0);
                EXPECT_TRUE(g_events.empty());
            });
}

TEST_F(CharacterAnimationTest, MoodFadesBetweenFacialControls) {
    FaceRecorder* c = Make<FaceRecorder>(nullptr);
    c->SetStateFlags(1u << 19, true, false);  // angry
    EXPECT_EQ(c->calls, (std::vector<std::string>{"Angry=0.5/0.5"}));
    EXPECT_EQ(g_sent, (std::vector<uint32_t>{1u << 19}));
    c->calls.clear();
    c->SetStateFlags((2u << 19) | 0x800, false, false);  // happy and away
    // The old mood is faded out before the new one is faded in. The mood is a number stored from
    // bit 19 up, so 2 << 19 picks "Happy", and the extra 0x800 does not disturb it.
    EXPECT_EQ(c->calls, (std::vector<std::string>{"Angry=0/0.5", "Happy=0.5/0.5"}));
    EXPECT_EQ(c->stateFlags, (2u << 19) | 0x800);
    // The second argument decides whether the change is sent; it was false here, so the count
    // stays at the one from the first call.
    EXPECT_EQ(g_sent.size(), 1u);
    c->calls.clear();
    c->SetStateFlags((2u << 19) | 0x800, true, false);  // unchanged: nothing, not even sent
    c->SetStateFlags(2u << 19, false, false);           // the mood stays
    EXPECT_TRUE(c->calls.empty());
    EXPECT_EQ(g_sent.size(), 1u);
    // With the third argument true the new control is set with a blend of 0 and the old mood gets
    // no fade-out call, so a single entry is expected.
    c->SetStateFlags(7u << 19, false, true);
    EXPECT_EQ(c->calls, (std::vector<std::string>{"Suspicious=0.5/0"}));
    EXPECT_EQ(c->moodControl, 7);
}

TEST_F(CharacterAnimationTest, NameAndStanceQueries) {
    Character* c = Make(nullptr);
    char out[Actor::kNameBuffer];
    struct Row {
        int stance;
        uint32_t stateFlags;
        const char* idle3;
    };
    // 0x400 takes precedence when both bits are set (0x600 gives "ubphb1"), and neither bit has an
    // effect in the stealth stance.
    ForRows(std::vector<Row>{{STANCE_UPRIGHT, 0x400, "ubphb1"},
                             {STANCE_UPRIGHT, 0x600, "ubphb1"},
                             {STANCE_UPRIGHT, 0x200, "ubphb2"},
                             {STANCE_STEALTH, 0x400, "ubpi3"},
                             {STANCE_UPRIGHT, 0, "ubpi3"}},
            [&](const Row& r) {
                c->stance = r.stance;
                c->stateFlags = r.stateFlags;
                c->GetIdleAnimName(out, sizeof out, 3);
                EXPECT_STREQ(out, r.idle3);
            });
    // The death name is the draw plus one: 5 gives "ud6".
    actortest::g_draws = {5};
    c->GetDeathAnimName(out, sizeof out);
    EXPECT_STREQ(out, "ud6");
    // The last idle row left the character upright with no state flags, which these names rely on.
    // States without an animation, and numbers outside the table such as -1, must write an empty
    // string, or the name from the previous pass would still be in the buffer.
    for (auto [state, name] : std::vector<std::pair<int, const char*>>{
             {0, "udhff"}, {7, ""}, {9, "umttlfs"}, {21, "umrf"}, {22, ""}, {-1, ""}}) {
        c->GetStateAnimName(out, sizeof out, state);
        EXPECT_STREQ(out, name) << state;
        c->GetStateAnimNameAlt(out, sizeof out, state);
        EXPECT_STREQ(out, name) << state;
    }

    struct StanceRow {
        int stance, to;
        bool force, allowed;
    };
    // Changing to the current stance is refused even when forced. Knockback and riding a horse can
    // be left by force alone, while driving can be left without it.
    ForRows(std::vector<StanceRow>{{STANCE_UPRIGHT, STANCE_PRONE, false, true},
                                   {STANCE_PRONE, STANCE_PRONE, true, false},
                                   {STANCE_KNOCKBACK, STANCE_UPRIGHT, false, false},
                                   {STANCE_KNOCKBACK, STANCE_UPRIGHT, true, true},
                                   {STANCE_RIDINGHORSE, STANCE_UPRIGHT, false, false},
                                   {STANCE_DRIVING, STANCE_UPRIGHT, false, true}},
            [&](const StanceRow& r) {
                c->stance = r.stance;
                EXPECT_EQ(c->CanSetStance(r.to, r.force), r.allowed);
            });

    struct SpeedRow {
        int stance;
        uint16_t speed, percent;
        int moveState;
    };
    // From 150 percent an upright run becomes a sprint and the animation speed is halved, 150 to
    // 75. Both queries must switch at the same speed, since 149 still runs at its full 149.
    // Stealth has no sprint, so 200 stays 200 and the state stays a run.
    ForRows(std::vector<SpeedRow>{{STANCE_UPRIGHT, 149, 149, ANIMSTATE_RUN},
                                  {STANCE_UPRIGHT, 150, 75, ANIMSTATE_SPRINT},
                                  {STANCE_STEALTH, 200, 200, ANIMSTATE_RUN}},
            [&](const SpeedRow& r) {
                c->stance = r.stance;
                c->speedPercent = r.speed;
                EXPECT_EQ(c->GetAnimSpeedPercent(), r.percent);
                EXPECT_EQ(c->AdjustMoveState(ANIMSTATE_RUN), r.moveState);
            });
}

}  // namespace
