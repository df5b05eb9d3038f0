// Character animation: the character's larger tree (weapon base pose, aim layer, grip poses on the fingers), the
// operations that drive it (base pose and idle variation, aiming, drawing and holstering, grips, fire and reload,
// hit reactions, mood), and the character's animation-name and stance queries.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "game/entities/actor_links.h"
#include "game/entities/animation_controller.h"
#include "game/entities/animation_set.h"
#include "game/entities/character.h"
#include "game/entities/entity_links.h"
#include "game/entities/weapon_type.h"
#include "game/entities/world_commands.h"
#include "models/anim/v3d_anim_tree.h"
#include "models/anim/v3d_skeleton.h"
#include "models/v3d_model.h"

// Layers a character's body animation as a tree of blends and drives it through weights that the
// other methods set. BuildAnimationTree stacks, from the bottom up, the primary clip, weapon base
// pose, aim, secondary clip, overlay and the two finger grips, so a later layer covers an earlier
// one. The remaining methods build clip names from weapon type, stance and state, then either
// retarget a weight or start a secondary clip. Drawing and holstering share pendingReactionA and
// pendingReactionB: UpdateWeaponHold sets them, SetModelVariable clears them as the weapon changes
// bolt-on, and the base pose and grip code reads them in between.
const char* const kMoodControls[8] = {"Neutral", "Angry", "Happy", "Sad", "Disgust", "Fear", "Surprise", "Suspicious"};

namespace {

constexpr float kBaseCrossFade = 0.25f;  // seconds
constexpr float kGripStep = 0.1f;        // the tree step that settles a grip change at once
// World units a second at which a reaction's cause is taken to travel to the character.
constexpr double kProjectileSpeed = 5000.0;
constexpr double kReactionRaise = 100.0;           // both ends of the reaction distance are raised by this
constexpr float kReactionViewDistanceSq = 640000;  // reactions out of view play only within 800 units
constexpr int kMaxLiveStance = 9;                  // no reactions above this stance

// The right-hand fingers are these names with "bip01_r_finger" in place of "bip01_l_finger".
const char* const kLeftFingerBones[15] = {
    "bip01_l_finger0",  "bip01_l_finger01", "bip01_l_finger02", "bip01_l_finger1",  "bip01_l_finger11",
    "bip01_l_finger12", "bip01_l_finger2",  "bip01_l_finger21", "bip01_l_finger22", "bip01_l_finger3",
    "bip01_l_finger31", "bip01_l_finger32", "bip01_l_finger4",  "bip01_l_finger41", "bip01_l_finger42"};
// Length of the shared prefix without its terminating zero, 14, so bone + 14 leaves just the
// finger digits, such as "01".
constexpr size_t kFingerPrefix = sizeof "bip01_l_finger" - 1;

// Indexed by the state number that GetStateAnimName receives, so the order matters. Entries 7 and
// 8 are empty: those states have no name here.
const char* const kStateAnimNames[22] = {"udhff", "umwf",    "umjf",    "umrf",  "umwb",  "umrb",  "umrf1", "",
                                         "",      "umttlfs", "umttrfs", "umwsl", "umrsl", "umwsr", "umrsr", "uajum",
                                         "uajfm", "uajlm",   "umrfa",   "udhff", "umwf",  "umrf"};

// The two-pose aim sweeps of a pistol by pair index: right hand 0, left 2, both 4.
const char* const kPistolAimPairs[6] = {"raromud", "raromlr", "laromud", "laromlr", "daromud", "daromlr"};
// Eight-way aiming: the left-right sweeps for aiming up, level, level, down and the up-down sweeps for aiming left,
// ahead, ahead, right.
const char* const kLeftRightSweeps[4] = {"raromulr", "rarommlr", "rarommlr", "raromdlr"};
const char* const kUpDownSweeps[4] = {"raromlud", "rarommud", "rarommud", "raromrud"};

// Draws from holster slots 21-26: the upper-body suffix, and which hand's override (right or left) goes to which of
// the type's bolt-ons (right or left). Slot 24 moves a grenade with the right override.
struct HolsterMove {
    const char* suffix;
    bool setRight;
    bool rightBolton;
};
// Indexed by slot - 21. The second entry, slot 22, puts the type's left bolt-on into the right
// hand's override.
constexpr HolsterMove kHolsterMoves[6] = {
    {"rd", true, true},   {"ld", true, false}, {"rd", true, true},
    {"ld", false, false}, {"rd", true, true},  {"ld", false, false},
};

// The weapon type of no weapon: no name, no flags.
const WeaponType& NoWeaponType() {
    // One shared object, so callers may keep its address beyond the call, as
    // UpdateUpperBodyAnimation and SetWeaponPose do.
    static const WeaponType none;
    return none;
}

// Must run before Clamp01: both of that function's comparisons are false for NaN, so it would pass
// a NaN straight through.
float Finite(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

float Clamp01(float v) {
    return v < 0 ? 0.0f : v > 1 ? 1.0f : v;
}

// A node of the hand (0 left, 1 right) named as one of its fifteen finger bones; a leading '*' is not part of the name.
bool IsFingerBone(const char* nodeName, int hand) {
    if (*nodeName == '*')
        ++nodeName;
    for (const char* bone : kLeftFingerBones) {
        char name[32];
        // Swaps the side letter and keeps the digits: bone "bip01_l_finger12" with hand 1 becomes
        // "bip01_r_finger12".
        std::snprintf(name, sizeof name, "bip01_%c_finger%s", hand == 0 ? 'l' : 'r', bone + kFingerPrefix);
        if (std::strcmp(nodeName, name) == 0)
            return true;
    }
    return false;
}

int RandomUpTo(int count) {
    // Gives 1 to count inclusive, because numbered clips start at 1. A count of zero or less also
    // gives 1, which avoids a modulo by zero and still yields a usable name.
    return count > 0 ? g_actorRandom() % count + 1 : 1;
}

void PlayFirstPersonWeapon(int action) {
    // The link may be unset, in which case nothing plays. Callers here pass 2 for a shot or weapon
    // strike and 3 for a reload.
    if (PlayerLink().playWeaponAnim)
        PlayerLink().playWeaponAnim(action);
}

bool IsMeleeType(const WeaponType* t) {
    return t->IsBarehanded() || t->IsMelee1() || t->IsMelee2();
}

// The holster a hand's weapon goes to (255 none).
int HolsterOf(const WeaponType* t, bool right, bool freeRight21, bool freeRight23) {
    // The choice must agree with the "rh" and "lh" suffixes in UpdateWeaponHold, or the clip and
    // the recorded slot differ. A two-handed weapon in the right hand goes to 21 if that is free
    // and otherwise to 22; a left-hand grenade goes to 24 even when 23 is free.
    if (t->IsPistol())
        return right ? 25 : 26;
    if (t->IsGrenade())
        return right && freeRight23 ? 23 : 24;
    if (t->IsTwoHanded())
        return right && freeRight21 ? 21 : 22;
    if (t->IsMelee1())
        return right ? 23 : 24;
    return 255;
}

}  // namespace

// ---- Tree ----

void Character::BuildAnimationTree(AnimationSet* set) {
    // Without a set name, a loaded model or a set, the call leaves whatever tree exists untouched.
    if (!animationSetName[0] || !model || !model->model || !set)
        return;
    // A finished or half-made tree is released before the members are refilled; the node count
    // check at the end relies on treeNodes starting empty.
    if (animationTree || !treeNodes.empty() || animationSet)
        ReleaseAnimation();
    animTree = AnimTree{};
    // Names remembered as missing belong to the previous set and may well exist in the new one.
    std::memset(missingClips, 0, sizeof missingClips);
    AcquireAnimationSet(set);
    animationSet = set;
    // Has to come before the idle name below, which draws its number from variantCounts[0].
    LoadVariantCounts();
    V3DMODEL* body = model->model;

    const int nodeCount = V3D_GetNodeCount(body);
    for (int hand = 0; hand < 2; ++hand) {
        FingerMask& finger = fingerMasks[hand];
        // One weight for each model node: 255 on this hand's fingers and 0 elsewhere, which
        // confines the hand blend to the fingers. A model reporting no nodes gets an empty mask.
        finger.weights.assign(size_t(nodeCount > 0 ? nodeCount : 0), 0);
        for (int i = 0; i < nodeCount; ++i)
            if (const V3DNODE* node = V3D_GetNodeAt(body, i); node && IsFingerBone(node->name, hand))
                finger.weights[size_t(i)] = 255;
        // The mask points into the weights vector, so resizing or reassigning that vector while a
        // tree uses the mask would leave a dangling pointer.
        finger.mask = V3DANIMMASK{finger.weights.data(), nodeCount > 0 ? nodeCount : 0, 0, 0};
    }

    char idleName[kNameBuffer];
    FormatAnimName(idleName, sizeof idleName, "%s%d", "ubpi", RandomUpTo(variantCounts[0]));
    V3DCLIP* idle = FindOrLoadClip(idleName, true, 1);
    AnimTree& t = animTree;
    const auto ramp = [&](float value, float blendTime) { return NewWeightNode(V3D_TIMER_RAMP, value, blendTime); };
    const auto atOnce = [&](float value, float blendTime) { return NewWeightNode(V3D_TIMER_SET, value, blendTime); };
    // Makes a clip node whose weight is a position within the sweep: SetWeaponPose writes the aim
    // coordinate, 0 to 1, into it. The weight starts at 0.5, the middle, and is returned through
    // the reference so it can be retargeted later.
    const auto posed = [&](V3DTIMERNODE*& weight) {
        weight = ramp(0.5f, 0.1f);
        return NewClipNode(nullptr, weight, true);
    };

    primaryWeight = atOnce(0.0f, 1.0f / 30.0f);
    primaryClip = NewClipNode(idle, primaryWeight, false);
    t.basePoseWeight = atOnce(0.0f, 0.0f);
    t.basePose = NewClipNode(nullptr, t.basePoseWeight, false);
    t.baseBlendWeight = ramp(0.0f, 0.05f);
    // At weight 0 the primary clip shows alone and at 1 the weapon's base pose takes over, within
    // the mask that UpdateUpperBodyAnimation sets.
    t.baseBlend = NewBlendNode(AnimBase(primaryClip), AnimBase(t.basePose), t.baseBlendWeight);
    for (int i = 0; i < 2; ++i)
        t.twoPose[i] = posed(t.twoPoseWeight[i]);
    // Both sets have the same shape: sweeps 0 and 1 feed pair 0, sweeps 2 and 3 feed pair 1, and
    // the selector chooses between the pairs. Nothing links the selectors into the tree yet;
    // SetWeaponPose swaps them in under aimMix for eight-way aiming.
    for (AnimTree::SweepSet* sweeps : {&t.vertical, &t.horizontal}) {
        for (int i = 0; i < 4; ++i)
            sweeps->sweep[i] = posed(sweeps->sweepWeight[i]);
        for (int i = 0; i < 2; ++i) {
            sweeps->pairWeight[i] = ramp(0.5f, 0.2f);
            sweeps->pair[i] =
                NewBlendNode(AnimBase(sweeps->sweep[2 * i]), AnimBase(sweeps->sweep[2 * i + 1]), sweeps->pairWeight[i]);
        }
        sweeps->selectorWeight = atOnce(0.0f, 0.01f);
        sweeps->selector = NewBlendNode(AnimBase(sweeps->pair[0]), AnimBase(sweeps->pair[1]), sweeps->selectorWeight);
    }
    t.aimMixWeight = atOnce(0.5f, 0.05f);
    // The left-right pose is the first child and the up-down pose the second. The mix formula in
    // SetWeaponPose depends on this order.
    t.aimMix = NewBlendNode(AnimBase(t.twoPose[1]), AnimBase(t.twoPose[0]), t.aimMixWeight);
    t.aimWeight = ramp(0.0f, 0.1f);
    t.aimBlend = NewBlendNode(AnimBase(t.baseBlend), AnimBase(t.aimMix), t.aimWeight);
    secondaryWeight = atOnce(0.0f, 1.0f / 30.0f);
    secondaryClip = NewClipNode(nullptr, secondaryWeight, false);
    bodyBlendWeight = atOnce(0.0f, 0.1f);
    // The secondary clip sits above the aim layer, so a reload or a fire action can cover the aim
    // pose.
    bodyBlend = NewBlendNode(AnimBase(t.aimBlend), AnimBase(secondaryClip), bodyBlendWeight);
    overlayWeight = atOnce(0.0f, 0.0f);
    overlayClip = NewClipNode(nullptr, overlayWeight, false);
    overlayBlendWeight = atOnce(0.0f, 0.0f);
    rootBlend = NewBlendNode(AnimBase(bodyBlend), AnimBase(overlayClip), overlayBlendWeight);
    V3DCLIP* hands = set->FindAnimation("hands");
    V3DANIMNODE* below = AnimBase(rootBlend);
    // Each pass wraps the tree so far in another blend, left hand first. The fingers therefore sit
    // above every body layer, and `below` ends as the root handed to V3D_CreateAnimTree.
    for (int hand = 0; hand < 2; ++hand) {
        t.handClipWeight[hand] = atOnce(0.0f, 0.0f);
        t.handClip[hand] = NewClipNode(hands, t.handClipWeight[hand], false);
        // The 0.1 second ramp matches kGripStep, which is why a single tree step of that length
        // completes a grip change. Change the two together.
        t.gripWeight[hand] = ramp(0.0f, 0.1f);
        t.handBlend[hand] = NewBlendNode(below, AnimBase(t.handClip[hand]), t.gripWeight[hand]);
        V3D_SetBlendNodeMask(t.handBlend[hand], &fingerMasks[hand].mask);
        below = AnimBase(t.handBlend[hand]);
    }

    // Every node counts, linked or not: 10 up to the two aim poses, 28 for the two sweep sets, 12
    // from aimMix to rootBlend and 8 for the hands. Adding or removing a node above means changing
    // this number, or no tree is made.
    constexpr size_t kTreeNodeCount = 58;
    if (t.handBlend[1] && treeNodes.size() == kTreeNodeCount)
        animationTree = V3D_CreateAnimTree(body, set->NodeCount(), below);
    // Covers both a node that was not made and a failed tree creation. Everything is released, so
    // no partial tree stays behind.
    if (!animationTree) {
        LogPrintf(1, "Character::BuildAnimationTree: no tree for %s\n", name ? name : "");
        ReleaseAnimation();
    }
}

V3DCLIP* Character::FindOrLoadLayerClip(const char* animName, bool looping, int axes) {
    // A name that failed before gets just a lookup in the set, not another load attempt, which
    // matters as callers may ask for it repeatedly. The lookup still finds the clip if it has
    // since entered the set. The caller must make sure that animationSet is not null.
    for (const char* missing : missingClips)
        if (std::strncmp(missing, animName, kNameBuffer) == 0)
            return animationSet->FindAnimation(animName);
    V3DCLIP* clip = FindOrLoadClip(animName, looping, axes);
    if (!clip) {
        // The memo is a ring: once full, the oldest name is overwritten and may be tried again.
        std::snprintf(missingClips[missingClipCursor], kNameBuffer, "%s", animName);
        missingClipCursor = (missingClipCursor + 1) % kMissingClipMemo;
    }
    return clip;
}

// ---- Base pose and idle variation ----

void Character::UpdateUpperBodyAnimation(int forceEntry, bool idleVariants) {
    AnimTree* t = AnimNodes();
    if (!t || !animationSet)
        return;
    // Tested before the view check, so a character who dies or enters a scripted animation out of
    // view still loses the weapon pose and shows the primary clip.
    if (!IsAlive() || (animationFlags & kAnimScripted)) {
        V3D_SetTimerTarget(t->baseBlendWeight, 0.0f);
        return;
    }
    if (!inView)
        return;
    // While a draw is pending the weapon is not in the hand yet, so the right hand counts as empty
    // for both the base pose and the idle choice.
    const WeaponType* right = pendingReactionA != 255 ? &NoWeaponType() : rightWeaponType;
    const WeaponType* left = leftWeaponType;
    V3DCLIP* base = nullptr;
    if (stance == STANCE_UPRIGHT || stance == STANCE_STEALTH || stance == STANCE_PRONE) {
        char baseName[kNameBuffer] = "";
        int hand = 27;
        // A two-handed weapon shapes the pose even when it is not ready, except when prone. Other
        // weapons do so only once ready.
        if (right->IsTwoHanded()) {
            if (weaponReady || stance < STANCE_PRONE)
                FormatAnimName(baseName, sizeof baseName, "%s", right->name.c_str());
        } else if (weaponReady) {
            // With a type named "pistol", one in each hand gives "pistold_base", one in the left
            // hand alone "pistoll_base" and one in the right alone "pistol_base".
            if (right->IsPistol() && left->IsPistol()) {
                FormatAnimName(baseName, sizeof baseName, "%sd", right->name.c_str());
            } else if (left->IsPistol() && !right->IsPistol()) {
                FormatAnimName(baseName, sizeof baseName, "%sl", left->name.c_str());
                hand = 28;
            } else {
                FormatAnimName(baseName, sizeof baseName, "%s", right->name.c_str());
            }
        }
        // The model's own "idle" property replaces the type's name, but only where the rules above
        // produced a name at all.
        if (baseName[0] && equipment)
            if (const char* idle = FindModelNodeProperty(equipment[hand].model, "idle", true))
                FormatAnimName(baseName, sizeof baseName, "%s", idle);
        if (baseName[0]) {
            char animName[kNameBuffer];
            if (FormatAnimName(animName, sizeof animName, "%s_base", baseName))
                base = FindOrLoadLayerClip(animName, false, 3);
        }
    }
    const float pose = weaponReady ? 2.0f : 0.0f;
    V3DCLIP* current = V3D_GetClipNodeTargetClip(t->basePose);
    const bool clipChanged = current != base;
    // The weight is compared too, because a change of weaponReady can keep the same clip and still
    // need the other pose value.
    if (clipChanged || V3D_GetTimerValue(t->basePoseWeight) != pose) {
        // With no clip before, there is nothing to fade from and the new one is set at once; the
        // blend weight below then brings the layer in.
        V3D_SetAnimClip(t->basePose, base, current ? kBaseCrossFade : 0.0f, GameTime());
        V3D_SetTimerTarget(t->basePoseWeight, pose);
        V3D_SetTimerTarget(t->baseBlendWeight, base ? 1.0f : 0.0f);
    }
    // The mask depends on the primary clip as well as the base clip. A caller that has changed the
    // primary clip passes forceEntry to have it looked up again.
    if ((clipChanged || forceEntry) && base && animationSet->BlendTable())
        V3D_SetBlendNodeMask(t->baseBlend,
                             V3D_FindTransitionMask(GetPrimaryClipAnimation(), base, animationSet->BlendTable()));

    const int count = variantCounts[0];
    // A variation needs the secondary layer free and the primary clip settled, and it is not
    // started with a weapon ready, from prone on, or in the local player's first-person view.
    if (!idleVariants || count == 0 || stance >= STANCE_PRONE || (localPlayer && IsFirstPersonCamera()) ||
        V3D_IsClipNodeFading(primaryClip) || (secondaryClip && secondaryClip->clip) || weaponReady)
        return;
    char letter = 0;
    if (right->IsTwoHanded() || right->IsGrenade())
        letter = 'b';
    else if (right->IsPistol() && left->IsPistol())
        letter = 'd';
    else if (right->IsPistol())
        letter = 'r';
    else if (left->IsPistol())
        letter = 'l';
    char animName[kNameBuffer];
    // Holding a weapon gives its own variation one time in three, for example "ueiwb1" for a
    // two-handed one. Otherwise a numbered general one such as "uei2" is picked.
    if (!letter || g_actorRandom() % 3 != 0)
        FormatAnimName(animName, sizeof animName, "%s%d", "uei", RandomUpTo(count));
    else
        FormatAnimName(animName, sizeof animName, "%sw%c%d", "uei", letter, 1);
    LoadSecondaryAnimation(animName, false, false);
}

// ---- Aiming ----

void Character::SetWeaponPose(bool aiming, float x, float y) {
    // A null tree is allowed: the readiness flag at the end is still recorded, and the aim point
    // is still centred when aiming stops.
    AnimTree* t = AnimNodes();
    x = Clamp01(Finite(x));
    y = Clamp01(Finite(y));
    const WeaponType* right = rightWeaponType;
    const WeaponType* left = leftWeaponType;
    if (!aiming) {
        aimBlendX = aimBlendY = 0.5f;
        if (t) {
            V3D_SetTimerTarget(t->twoPoseWeight[0], 0.5f);
            V3D_SetTimerTarget(t->twoPoseWeight[1], 0.5f);
            V3D_SetTimerTarget(t->aimWeight, 0.0f);
        }
    } else if (t && animationSet) {
        // The right hand decides the aim clips unless it is bare or holds a melee weapon while the
        // left does not. Then a left pistol decides, and any other left weapon gives no aim clips.
        const WeaponType* type = right;
        if (IsMeleeType(right) && !IsMeleeType(left))
            type = left->IsPistol() ? left : &NoWeaponType();
        const bool prone = stance == STANCE_PRONE;
        const char* typeName = type->name.c_str();
        const char* twoPose[2] = {nullptr, nullptr};  // up-down, left-right
        bool eightWay = false;
        if (type->IsPistol()) {
            const int pair = IsMeleeType(right) ? 2 : left->IsPistol() ? 4 : 0;
            twoPose[0] = kPistolAimPairs[pair];
            twoPose[1] = kPistolAimPairs[pair + 1];
        } else if (type->IsRifle()) {
            twoPose[0] = "raromud";
            twoPose[1] = "raromlr";
            eightWay = !prone;
        } else if (type->IsRange() || type->IsGrenade()) {
            // Prone range weapons borrow the rifle names, so the up-down sweep becomes
            // "pwriflesraromud".
            if (prone && type->IsRange())
                typeName = "rifles";
            twoPose[0] = "raromud";
            twoPose[1] = "raromlr";
        }
        const char* mountSet = IsRidingStance() && GetMount() ? GetMount()->animationSetName : nullptr;
        // "uw" + type + sweep ('p' for 'u' when prone, but for bare hands); the mount's form as the fall-back.
        auto clipOf = [&](const char* sweep) -> V3DCLIP* {
            if (!sweep)
                return nullptr;
            char animName[kNameBuffer];
            if (!FormatAnimName(animName, sizeof animName, "%s%s%s", "uw", typeName, sweep))
                return nullptr;
            if (prone && !type->IsBarehanded())
                animName[0] = 'p';
            V3DCLIP* clip = FindOrLoadLayerClip(animName, false, 1);
            char fallback[kNameBuffer];
            if (!clip && mountSet && FormatAnimName(fallback, sizeof fallback, "%s_%s", animName, mountSet))
                clip = FindOrLoadLayerClip(fallback, false, 1);
            return clip;
        };
        V3DCLIP* upDown = clipOf(twoPose[0]);
        V3DCLIP* leftRight = clipOf(twoPose[1]);
        V3DCLIP* sweeps[2][4] = {};  // left-right, up-down
        // All eight sweeps are required: the first missing one ends the loop and aiming falls back
        // to the two-pose form.
        for (int i = 0; eightWay && i < 4; ++i) {
            sweeps[0][i] = clipOf(kLeftRightSweeps[i]);
            sweeps[1][i] = clipOf(kUpDownSweeps[i]);
            eightWay = sweeps[0][i] && sweeps[1][i];
        }
        // The two-pose clips are required even for eight-way aiming. If either is missing the aim
        // layer fades out and the old aim point stays, yet weaponReady is still set below.
        if (!upDown || !leftRight) {
            V3D_SetTimerTarget(t->aimWeight, 0.0f);
        } else {
            aimBlendX = x;
            aimBlendY = y;
            const double now = GameTime();
            V3D_SetAnimClip(t->twoPose[0], upDown, 0.0f, now);
            V3D_SetAnimClip(t->twoPose[1], leftRight, 0.0f, now);
            if (eightWay) {
                // Each branch sets both children, since the previous call may have left the other
                // form linked.
                V3D_SetAnimNodeChild(&t->aimMix->base, 1, AnimBase(t->vertical.selector));
                V3D_SetAnimNodeChild(&t->aimMix->base, 2, AnimBase(t->horizontal.selector));
                // The vertical set's sweeps are posed at x and selected by y, the horizontal set's the other way.
                // Below the middle the first pair moves and the second waits at its middle (0); above it the first
                // waits at its middle (1): the selector can switch without a jump.
                auto pose = [&](AnimTree::SweepSet& group, V3DCLIP* const clips[4], float at, float select) {
                    for (int i = 0; i < 4; ++i) {
                        V3D_SetAnimClip(group.sweep[i], clips[i], 0.0f, now);
                        V3D_SetTimerTarget(group.sweepWeight[i], at);
                    }
                    // Traced for the vertical set: y = 0.25 gives pair 0 a weight of 0.5, halfway
                    // between up and level, with the selector on pair 0. At y = 0.75 pair 0 rests
                    // at 1, level, while pair 1 gets 0.5, halfway between level and down, and the
                    // selector is on pair 1. At 0.5 both pairs show level.
                    const bool low = select <= 0.5f;
                    V3D_SetTimerTarget(group.pairWeight[0], low ? 2.0f * select : 1.0f);
                    V3D_SetTimerTarget(group.pairWeight[1], low ? 0.0f : (select - 0.5f) * 2.0f);
                    V3D_SetTimerTarget(group.selectorWeight, low ? 0.0f : 1.0f);
                };
                pose(t->vertical, sweeps[0], x, y);
                pose(t->horizontal, sweeps[1], y, x);
                V3D_SetTimerTarget(t->aimMixWeight, 0.5f);
            } else {
                V3D_SetAnimNodeChild(&t->aimMix->base, 1, AnimBase(t->twoPose[1]));
                V3D_SetAnimNodeChild(&t->aimMix->base, 2, AnimBase(t->twoPose[0]));
                V3D_SetTimerTarget(t->twoPoseWeight[1], x);
                V3D_SetTimerTarget(t->twoPoseWeight[0], y);
                // The axis further from centre gets the larger share. x = 0.5, y = 1 gives 1, all
                // up-down; x = 1, y = 0.5 gives 0, all left-right; a corner such as x = y = 1
                // gives 0.5. With both inputs clamped, the result stays within 0 to 1.
                V3D_SetTimerTarget(t->aimMixWeight, (0.5f - std::fabs(x - 0.5f)) + std::fabs(y - 0.5f));
            }
            V3D_SetTimerTarget(t->aimWeight, 1.0f);
            if (animationSet->BlendTable())
                V3D_SetBlendNodeMask(
                    t->aimBlend, V3D_FindTransitionMask(GetPrimaryClipAnimation(), upDown, animationSet->BlendTable()));
        }
    }
    weaponReady = aiming ? 1 : 0;
    // While aiming, the grip is lifted so that the fingers follow the layers below; it returns
    // when the weapon is lowered.
    if (t && (right->IsPistol() || IsGrenadeWeapon()))
        V3D_SetTimerTarget(t->gripWeight[1], aiming ? 0.0f : 1.0f);
    if (t && left->IsPistol())
        V3D_SetTimerTarget(t->gripWeight[0], aiming ? 0.0f : 1.0f);
    if (!localPlayer) {
        savedAimFlag = aiming ? 1 : 0;
        // Takes the stored point and not the arguments, so it reflects the centring on lowering
        // and the old point kept when clips are missing.
        aimPoint[0] = aimBlendX;
        aimPoint[1] = aimBlendY;
    }
}

// ---- Drawing and holstering ----

void Character::UpdateWeaponHold(int slot, int value) {
    (void)value;
    // Slots 21 to 26 are holsters and mean a draw; 27 and 28 are the right and left hands and mean
    // putting that hand's weapon away.
    if (slot < 21 || slot > 28)
        return;
    rightHandOverride = leftHandOverride = 255;
    const auto empty = [&](int s) { return !equipment || equipment[s].definition.id == 0; };
    // A hand slot uses the type already held there, while a holster slot has its type looked up
    // from the equipment entry.
    const WeaponType* type = slot == 27   ? rightWeaponType
                             : slot == 28 ? leftWeaponType
                                          : WeaponTypes::Find(equipment ? equipment[slot].definition.type : nullptr);
    const char* suffix = "rd";
    if (slot <= 26) {
        const HolsterMove& move = kHolsterMoves[slot - 21];
        suffix = move.suffix;
        const bool setRight = move.setRight || (slot == 24 && type->IsGrenade());
        (setRight ? rightHandOverride : leftHandOverride) = move.rightBolton ? type->boltOnRight : type->boltOnLeft;
    } else {
        const bool right = slot == 27;
        (right ? rightHandOverride : leftHandOverride) = right ? type->boltOnRight : type->boltOnLeft;
        // Pistols and one-handed melee weapons are put away on their own side. A two-handed weapon
        // or a grenade uses the right side only from the right hand with 21 or 23 empty, the same
        // tests that HolsterOf makes for the slot.
        if (type->IsPistol() || type->IsMelee1())
            suffix = right ? "rh" : "lh";
        else if (type->IsTwoHanded())
            suffix = right && empty(21) ? "rh" : "lh";
        else if (type->IsGrenade())
            suffix = right && empty(23) ? "rh" : "lh";
    }
    const bool prone = stance == STANCE_PRONE;
    const char* prefix = type->prefix.c_str();
    if (prone && (type->IsShotgun() || type->IsRocket()))
        prefix = WeaponTypes::Find("rifles")->prefix.c_str();
    char animName[kNameBuffer];
    if (!FormatAnimName(animName, sizeof animName, "%s%s%s", "uw", prefix, suffix))
        return;
    if (prone)
        animName[0] = 'p';
    // The pending values below are recorded only once the clip has loaded, so a failed load does
    // not begin a move.
    if (!LoadSecondaryAnimation(animName, true, true))
        return;
    if (slot >= 27) {
        // pendingReactionB holds the destination holster while a weapon is put away, and
        // pendingReactionA the source slot while one is drawn. 255 means no such move, and
        // starting a holster move cancels a pending draw.
        pendingReactionB = uint32_t(HolsterOf(type, slot == 27, empty(21), empty(23)));
        pendingReactionA = 255;
    } else {
        pendingReactionA = uint32_t(slot);
    }
}

void Character::SetModelVariable(const char* note, const char* value) {
    if (!note || !value)
        return;
    const bool right = std::strcmp(note, "weapon_right") == 0;
    if (!right && std::strcmp(note, "weapon_left") != 0)
        return;
    int number = 0;
    // Plain "bolton" means number 0 and "bolton3" means 3. A value with no digits or with trailing
    // text is refused, and so is 255, which stands for no override.
    if (std::strcmp(value, "bolton") != 0) {
        char* end = nullptr;
        if (std::strncmp(value, "bolton", 6) != 0)
            return;
        const long n = std::strtol(value + 6, &end, 10);
        if (end == value + 6 || *end || n < 0 || n > 254)
            return;
        number = int(n);
    }
    (right ? rightHandOverride : leftHandOverride) = number;
    const int gripSlot = right ? 27 : 28;
    const bool twoHanded = (right ? rightWeaponType : leftWeaponType)->IsTwoHanded();
    // Bolt-on 0 is the right hand and 4 the left: a holster move ends once the weapon has left the hand, a draw once
    // nothing is held away from the hands.
    const bool awayRight = rightHandOverride != 0 && rightHandOverride != 255;
    // Putting away: a right override of 3 with the left at 255 satisfies the test, so the move
    // ends and the grip opens. Drawing: "weapon_right" with "bolton" sets the right override to 0,
    // awayRight becomes false and the grip closes. Two-handed weapons leave the grip weight alone.
    if (pendingReactionB != 255 && rightHandOverride != 0 && leftHandOverride != 4) {
        pendingReactionB = 255;
        if (!twoHanded)
            SetGripWeight(gripSlot, true);
    } else if (pendingReactionA != 255 && !(awayRight && leftHandOverride != 4)) {
        pendingReactionA = 255;
        if (!twoHanded)
            SetGripWeight(gripSlot, false);
    }
}

// ---- Weapon types and grips ----

void Character::SetWeaponType(int slot, const char* typeName, bool readModel) {
    // The base class goes first because the steps below read the hand types.
    Actor::SetWeaponType(slot, typeName, readModel);
    if (slot != 27 && slot != 28)
        return;
    const bool has = typeName != nullptr;
    if (!has) {
        SetWeaponPose(false, 0.5f, 0.5f);
    } else if (weaponReady) {
        // A mounted local player who may not be in combat mode leaves it instead of aiming the new
        // weapon.
        const ActorLinks& links = ActorLink();
        if (localPlayer && IsMounted() && links.canToggleCombatMode && !links.canToggleCombatMode()) {
            if (PlayerLink().setCombatMode)
                PlayerLink().setCombatMode(false);
        } else {
            // Aiming again at the stored point selects the clips of the new type without moving
            // the aim.
            SetWeaponPose(true, aimBlendX, aimBlendY);
        }
    }
    SetHandsAnimation(has && equipment ? equipment[slot].model : nullptr, slot);
    // During a draw the grip waits for SetModelVariable to report the weapon in the hand. Removing
    // a weapon does not wait.
    if (pendingReactionA == 255 || !has) {
        AnimTree* t = AnimNodes();
        const WeaponType* right = rightWeaponType;
        if (t && slot == 27 && (right->IsBarehanded() || right->IsPistol() || right->IsGrenade() || right->IsMelee1()))
            V3D_SetTimerTarget(t->gripWeight[1], has ? 1.0f : 0.0f);
        else if (t && slot == 28)
            V3D_SetTimerTarget(t->gripWeight[0], has ? 1.0f : 0.0f);
        V3D_UpdateAnimTree(animationTree, 0, kGripStep);
    }
    if (localPlayer && slot == 27 && ActorLink().resetWeaponRecoil)
        ActorLink().resetWeaponRecoil();
}

void Character::SetGripWeight(int slot, bool off) {
    // Slots 24, 26 and 28 address the left hand's grip; any other slot addresses the right.
    if (AnimTree* t = AnimNodes())
        V3D_SetTimerTarget(t->gripWeight[slot == 24 || slot == 26 || slot == 28 ? 0 : 1], off ? 0.0f : 1.0f);
}

void Character::SetHandsAnimation(ObjectModel* record, int slot) {
    AnimTree* t = AnimNodes();
    if (!t || !animationSet || (slot != 27 && slot != 28))
        return;
    // The model can name its own hand clip; without one, or without a model, the common "hands"
    // clip is used.
    const char* handsName = record ? FindModelNodeProperty(record, "hands", true) : nullptr;
    V3DCLIP* clip = FindOrLoadClip(handsName ? handsName : "hands", false, 3);
    V3DCLIPNODE* node = t->handClip[slot == 28 ? 0 : 1];
    bool changed = false;
    if (V3D_GetClipNodeClip(node) != clip) {
        V3D_SetAnimClip(node, clip, 0.0f, GameTime());
        changed = true;
    }
    bool grip = false;
    // A pending draw keeps the grip as it is. A bare right hand also waits until holstering has
    // ended, so the fingers do not close while the weapon is still leaving.
    if (pendingReactionA == 255) {
        const WeaponType* right = rightWeaponType;
        if (slot == 28 || (right->IsBarehanded() && pendingReactionB == 255) || right->IsPistol() ||
            right->IsGrenade() || right->IsMelee1()) {
            V3D_SetTimerTarget(t->gripWeight[slot == 28 ? 0 : 1], 1.0f);
            grip = true;
        }
    }
    // The tree is stepped only if the clip or the grip target was set, so a call with nothing to
    // do does not advance the animation.
    if (changed || grip)
        V3D_UpdateAnimTree(animationTree, 0, kGripStep);
}

EquipmentEntry* Character::GetActiveHandEntry() {
    // Null unless the active slot is a hand, so callers must test the result.
    if (!equipment || (activeWeaponSlot != 27 && activeWeaponSlot != 28))
        return nullptr;
    return &equipment[activeWeaponSlot];
}

// ---- Fire, reload and hit reactions ----

bool Character::PlayActionAnimation(const char* animName) {
    // A running action is cut only once it is past its first half.
    if (V3DCLIP* running = secondaryClip ? secondaryClip->clip : nullptr)
        if (secondaryFrame < float(running->length) * 0.5f)
            return false;
    // With a 40-frame clip running, a new action is refused before frame 20 and replaces it from
    // then on. The result tells PlayHitReaction whether to go on.
    return LoadSecondaryAnimation(animName, true, true);
}

void Character::QueueShot(int hand, Actor* target, bool fire, bool hit) {
    if (localPlayer && IsFirstPersonCamera()) {
        PlayFirstPersonWeapon(2);
    } else if (animationSet) {
        // 255 stands for the hand that is currently active.
        const int h = hand == 255 ? int(activeWeaponSlot) : hand;
        const WeaponType* type = h == 28 ? leftWeaponType : rightWeaponType;
        const char* prefix = type->prefix.c_str();
        char animName[kNameBuffer] = "";
        // With a pistol in each hand and the prefix "x", the left one plays "xdl_fire3" and the
        // right one "xd_fire3".
        if (rightWeaponType->IsPistol() && leftWeaponType->IsPistol()) {
            FormatAnimName(animName, sizeof animName, h == 28 ? "%sdl_%s" : "%sd_%s", prefix, "fire3");
        } else if (type->IsTwoHanded() || type->IsGrenade()) {
            const ObjectModel* record = equipment && (h == 27 || h == 28) ? equipment[h].model : nullptr;
            const char* fireName = FindModelNodeProperty(record, "fire", true);
            // The model's own fire name is used only if that clip can be had; otherwise the type's
            // prefix supplies it.
            if (!fireName || !FormatAnimName(animName, sizeof animName, "%s_%s", fireName, "fire3") ||
                !FindOrLoadClip(animName, true, 3))
                FormatAnimName(animName, sizeof animName, "%s_%s", prefix, "fire3");
        } else if (h == 28 && type->IsPistol()) {
            FormatAnimName(animName, sizeof animName, "%sl_%s", prefix, "fire3");
        } else {
            FormatAnimName(animName, sizeof animName, "%s_%s", prefix, "fire3");
        }
        PlayActionAnimation(animName);
    }
    // Runs whether or not a clip was started: the animation never holds back the shot itself.
    Actor::QueueShot(hand, target, fire, hit);
}

void Character::PlayWeaponAnimation(int value) {
    (void)value;
    EquipmentEntry* entry = GetActiveHandEntry();
    if (!entry)
        return;
    if (localPlayer && IsFirstPersonCamera()) {
        PlayFirstPersonWeapon(3);
        return;
    }
    const int slot = int(activeWeaponSlot);
    if (!entry->attachment)
        AttachEquipmentModel(slot);
    entry->animationFrame = entry->notesFrame = -1;
    entry->animate = 0;
    entry->alternate = 1;
    if (!animationSet)
        return;
    char animName[kNameBuffer];
    const char* reload = FindModelNodeProperty(entry->model, "reload", true);
    // As with firing, the model's own reload clip is tried first. The fallback for the left hand
    // adds an "l" after the type's prefix.
    if (!reload || !FormatAnimName(animName, sizeof animName, "%s_%s", reload, "reload") ||
        !FindOrLoadClip(animName, true, 0))
        FormatAnimName(animName, sizeof animName, slot == 28 ? "%sl_%s" : "%s_%s",
                       (slot == 28 ? leftWeaponType : rightWeaponType)->prefix.c_str(), "reload");
    LoadSecondaryAnimation(animName, true, true);
}

void Character::ScheduleHitReaction(int kind, int type, const Actor* source, int argument) {
    (void)kind, (void)argument;
    if (!IsAlive() || stance > kMaxLiveStance || (animationFlags & kAnimPlayOnce) || !inView)
        return;
    double delay = 0;
    if (source) {
        // The raise is added to both heights and cancels out, so the distance is that between the
        // two positions.
        const double d[3] = {source->Pos.x - Pos.x, source->Pos.y - Pos.y,
                             (source->Pos.z + kReactionRaise) - (Pos.z + kReactionRaise)};
        const double distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // A distance that is not finite leaves the delay at zero, so a bad position cannot yield
        // an unusable event time.
        if (std::isfinite(distance))
            delay = distance / kProjectileSpeed;
    }
    char animName[kNameBuffer];
    if (type == 0) {
        if ((animationFlags & kAnimMoving) || stance > STANCE_STEALTH)
            return;
        FormatAnimName(animName, sizeof animName, "%sp%s%02d", "ur", "bl", RandomUpTo(2));
        // The reaction leads the arrival by a quarter second. At 2500 units the delay is 0.5 -
        // 0.25 = 0.25; below 1250 units, or with no source, it is negative and the event time lies
        // before the present.
        delay -= 0.25;
    } else if (type == 1 || type == 7 || type == 8) {
        FormatAnimName(animName, sizeof animName, "%s", "react");
    } else {
        return;
    }
    if (ActorLink().scheduleAnimationEvent)
        ActorLink().scheduleAnimationEvent(this, animName, source, GameTime() + delay);
}

void Character::PlayHitReaction(int kind, int type, const Actor* source, bool weapon, int argument) {
    (void)argument;
    if (!IsAlive() || stance > kMaxLiveStance || (animationFlags & kAnimPlayOnce))
        return;
    if (!weaponReady) {
        // Replaces the whole flag word, not just one bit, and does so before the view test, so
        // characters out of view get it too.
        animationFlags = kAnimCombatIdle;
        lastReactionTime = Clock();
    }
    if (!inView && viewDistanceSq > kReactionViewDistanceSq)
        return;
    const char* text = weapon ? "uw" : "ur";
    char animName[kNameBuffer] = "";
    if (kind >= 150) {
        // Kind 150 is number 01, so kind 151 without a weapon gives "urmsp02".
        FormatAnimName(animName, sizeof animName, "%sm%s%02d", text, "sp", kind - 149);
    } else if ((kind == 3 || kind == 4) && weapon) {
        if (std::strstr(animationSetName, "hm"))
            FormatAnimName(animName, sizeof animName, "%sm%s%02d", "uw", kind == 3 ? "pu" : "ki",
                           RandomUpTo(variantCounts[2]));
        else
            FormatAnimName(animName, sizeof animName, "%s%d", "uaa", 1);
    } else if (kind >= 128 && kind <= 136) {
        // Three groups of three: 128 to 130 are right-handed, 131 to 133 two-handed and 134 to 136
        // left-handed, each in the order s, h, p. Kind 135 with a weapon and no attack clip of its
        // own gives "uw1hlh01" or "uw1hlh02".
        const bool rightHand = kind < 134;
        const bool twoHanded = kind >= 131 && kind <= 133;
        const char letter = kind == 129 || kind == 132 || kind == 135   ? 'h'
                            : kind == 130 || kind == 133 || kind == 136 ? 'p'
                                                                        : 's';
        const int hand = rightHand ? 27 : 28;
        const char* attack =
            weapon && equipment ? FindModelNodeProperty(equipment[hand].model, "attack", true) : nullptr;
        if (attack) {
            if (rightHand)
                FormatAnimName(animName, sizeof animName, "%s%02d", attack, RandomUpTo(3));
            else
                FormatAnimName(animName, sizeof animName, "%s%c%02d", attack, 'l', RandomUpTo(3));
            // An attack clip that cannot be had clears the name, which sends the choice to the
            // general names below.
            if (!FindOrLoadClip(animName, true, 1))
                animName[0] = 0;
        }
        if (animName[0])
            ;  // the weapon's own attack
        else if (twoHanded)
            FormatAnimName(animName, sizeof animName, "%s%dh%c%02d", text, 2, letter, RandomUpTo(2));
        else if (weapon)
            FormatAnimName(animName, sizeof animName, "%s%dh%c%c%02d", "uw", 1, rightHand ? 'r' : 'l', letter,
                           RandomUpTo(2));
        else
            FormatAnimName(animName, sizeof animName, "%s%dh%c%02d", "ur", 1, letter, RandomUpTo(2));
    } else if (!weapon && type == 0 && stance == STANCE_UPRIGHT && !(animationFlags & kAnimMoving)) {
        FormatAnimName(animName, sizeof animName, "%sm%s%02d", "ur", "bl", RandomUpTo(2));
    }
    // A reaction with a non-zero type and no weapon is scheduled, not played here: "react" after
    // 0.25 seconds for kinds below 150, the named clip after 0.5 for the rest.
    if (!weapon && type != 0) {
        const bool react = kind < 150;
        if (ActorLink().scheduleAnimationEvent && (react || animName[0]))
            ActorLink().scheduleAnimationEvent(this, react ? "react" : animName, source,
                                               GameTime() + (react ? 0.25 : 0.5));
        return;
    }
    // The first-person part below is for weapon strikes whose body animation was accepted; a
    // strike refused by a running action shows nothing there either.
    if (!animName[0] || !PlayActionAnimation(animName) || !weapon)
        return;
    if (localPlayer && IsFirstPersonCamera()) {
        PlayFirstPersonWeapon(2);
        if (EquipmentEntry* entry = GetActiveHandEntry()) {
            entry->animationFrame = -1;
            entry->animate = 1;
        }
    }
}

// ---- State word and mood ----

void Character::SetStateFlags(uint32_t value, bool send, bool force) {
    if (!force && value == stateFlags)
        return;
    // The mood is bits 19 to 21: a value of 0x100000 gives 2, "Happy". Three bits cannot exceed 7,
    // so the new mood is always a valid index into kMoodControls.
    const uint8_t mood = uint8_t((value >> 19) & 7);
    // A forced update sets the new mood without turning the old one down.
    if (force) {
        SetFaceControl(kMoodControls[mood], "0.5", "0");
    } else if (mood != moodControl) {
        // The stored mood may lie outside the table, in which case there is no old face control to
        // turn down.
        if (moodControl < 8)
            SetFaceControl(kMoodControls[moodControl], "0", "0.5");
        SetFaceControl(kMoodControls[mood], "0.5", "0.5");
    }
    moodControl = mood;
    stateFlags = value;
    if (send && ActorLink().sendStateFlags)
        ActorLink().sendStateFlags(value);
}

// ---- Animation names and stances ----

void Character::GetIdleAnimName(char* out, size_t size, int variant) {
    // Either bit selects the "ubphb" idle and the variant is ignored. 0x400 wins when both are set
    // and gives "ubphb1"; 0x200 alone gives "ubphb2".
    if (stance == STANCE_UPRIGHT && (stateFlags & 0x600))
        FormatAnimName(out, size, "%s%d", "ubphb", (stateFlags & 0x400) ? 1 : 2);
    else
        FormatAnimName(out, size, "%s%d", "ubpi", variant);
}

void Character::GetDeathAnimName(char* out, size_t size) {
    FormatAnimName(out, size, "%s%d", "ud", g_actorRandom() % 6 + 1);
}

void Character::GetStateAnimName(char* out, size_t size, int state) {
    // A state outside the table gives an empty name, the same result as the empty entries within
    // it.
    const bool known = state >= 0 && size_t(state) < sizeof kStateAnimNames / sizeof kStateAnimNames[0];
    FormatAnimName(out, size, "%s", known ? kStateAnimNames[state] : "");
}

void Character::GetStateAnimNameAlt(char* out, size_t size, int state) {
    GetStateAnimName(out, size, state);
}

bool Character::CanSetStance(int newStance, bool force) {
    // Asking for the current stance is refused even when forced. Leaving knockback or riding needs
    // force.
    return newStance != stance && (force || (stance != STANCE_KNOCKBACK && stance != STANCE_RIDINGHORSE));
}

uint16_t Character::GetAnimSpeedPercent() {
    // An upright character at 150 or more is shown sprinting by AdjustMoveState, so the percentage
    // is halved for that clip: 150 becomes 75, while 149 stays 149. Keep both thresholds equal, or
    // the speed and the clip will not match.
    return stance == STANCE_UPRIGHT && speedPercent >= 150 ? uint16_t(speedPercent / 2) : speedPercent;
}

int Character::AdjustMoveState(int state) {
    return stance == STANCE_UPRIGHT && speedPercent >= 150 ? ANIMSTATE_SPRINT : state;
}
