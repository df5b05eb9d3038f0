// The first-person arms: their own animation tree and model instance on the player's model, the weapon clip on the
// arms' clock (slowed while the player walks slowly, wrapped or ended with the hand's marked action, notes fired as
// whole frames pass), the hands' grips, and their placement and drawing in first-person view.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/log.h"
#include "game/entities/animation_set.h"
#include "game/entities/entity_links.h"
#include "game/entities/object_model.h"
#include "game/player/player.h"
#include "game/player/player_hooks.h"
#include "game/player/weapon_use.h"
#include "models/anim/v3d_anim.h"
#include "models/anim/v3d_anim_tree.h"
#include "models/anim/v3d_skeleton.h"
#include "models/model_draw.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_camera.h"
#include "scene/v3d_object.h"

namespace {

// The arms' offset: lowered while not aiming, raised toward the hip-fire height while aiming.
constexpr float kArmsLowered = 6.0f, kArmsAiming = 2.0f, kArmsRate = 15.0f;
// A grip reaches its weight over this many seconds.
constexpr float kGripBlend = 0.1f;
// The blended rate above which a free hand's clip runs slower: divided by 4 - rate / 100 below 300.
constexpr float kSlowRateFloor = 0.1f;
// A clock that ran backwards restarts just past the clip's start.
constexpr double kRestartTime = 0.0001;

}  // namespace

// ---- Building -------------------------------------------------------------------------------------------------------

void Player::FreeFirstPersonArms() {
    V3DANIMNODE* nodes[] = {AnimBase(arms.clipNode),      AnimBase(arms.clock),         AnimBase(arms.hands[0]),
                            AnimBase(arms.handsFrame[0]), AnimBase(arms.grip[0]),       AnimBase(arms.gripWeight[0]),
                            AnimBase(arms.hands[1]),      AnimBase(arms.handsFrame[1]), AnimBase(arms.grip[1]),
                            AnimBase(arms.gripWeight[1])};
    // Unlinked first: a node freed later must not reach a freed parent or child.
    for (V3DANIMNODE* node : nodes)
        if (node)
            V3D_UnlinkAnimNode(node);
    for (V3DANIMNODE* node : nodes)
        V3D_FreeAnimNode(node);
    V3D_FreeAnimTree(arms.tree);
    V3D_FreeModelInstance(arms.instance);
    arms = FirstPersonArms{};
    armsClip = nullptr;
    armsClipName.clear();
    armsClock = 0;
}

void Player::RebuildFirstPersonArms() {
    FreeFirstPersonArms();
    if (!animationSet || !model || !model->model)
        return;
    V3DMODEL* body = model->model;
    char baseName[16];
    std::snprintf(baseName, sizeof baseName, "%s%d", "ubpi", 1);
    V3DCLIP* base = FindOrLoadLayerClip(baseName, true, 3);
    V3DCLIP* hands = FindOrLoadLayerClip("hands", true, 3);

    const double now = PlayerHook().gameTime ? PlayerHook().gameTime() : 0.0;
    arms.clock = V3D_CreateTimerNode(V3D_TIMER_SET, 0.0f, 0.0f);
    arms.clipNode = V3D_CreateClipNode(body, base, 0, now);
    V3D_SetAnimNodeChild(AnimBase(arms.clipNode), 0, AnimBase(arms.clock));
    V3DANIMNODE* below = AnimBase(arms.clipNode);
    for (int h = 0; h < 2; ++h) {
        arms.handsFrame[h] = V3D_CreateTimerNode(V3D_TIMER_SET, 0.0f, 0.0f);
        arms.hands[h] = V3D_CreateClipNode(body, hands, 0, now);
        V3D_SetAnimNodeChild(AnimBase(arms.hands[h]), 0, AnimBase(arms.handsFrame[h]));
        arms.gripWeight[h] = V3D_CreateTimerNode(V3D_TIMER_RAMP, 1.0f, kGripBlend);
        arms.grip[h] = V3D_CreateBlendNode();
        V3D_SetAnimNodeChild(AnimBase(arms.grip[h]), 0, AnimBase(arms.gripWeight[h]));
        V3D_SetAnimNodeChild(AnimBase(arms.grip[h]), 1, below);
        V3D_SetAnimNodeChild(AnimBase(arms.grip[h]), 2, AnimBase(arms.hands[h]));
        // Only the fingers take the grip (the character's finger masks: 0 left, 1 right).
        V3D_SetBlendNodeMask(arms.grip[h], &fingerMasks[h == 0 ? 1 : 0].mask);
        below = AnimBase(arms.grip[h]);
    }
    const bool built = arms.clock && arms.clipNode && arms.handsFrame[1] && arms.hands[1] && arms.gripWeight[1] &&
                       arms.grip[1] && arms.handsFrame[0] && arms.hands[0] && arms.gripWeight[0] && arms.grip[0];
    if (built)
        arms.tree = V3D_CreateAnimTree(body, animationSet->NodeCount(), below);
    if (arms.tree)
        arms.instance = V3D_CreateModelInstance(body);
    if (!arms.instance) {
        LogPrintf(1, "Player::RebuildFirstPersonArms: out of memory\n");
        FreeFirstPersonArms();
        return;
    }
    arms.model = body;
    PlayWeaponAnim(kWeaponIdle, true);
}

void Player::SetHandAnimation(const ObjectModel* item, int hand) {
    if ((hand != kHandRight && hand != kHandLeft) || !arms.tree || !animationSet)
        return;
    V3DCLIP* clip = nullptr;
    if (const char* name = item ? FindModelNodeProperty(item, "hands", true) : nullptr)
        clip = FindOrLoadLayerClip(name, true, 3);
    if (!clip)
        clip = FindOrLoadLayerClip("hands", true, 3);
    V3DCLIPNODE* node = arms.hands[hand == kHandRight ? 0 : 1];
    if (V3D_GetClipNodeTargetClip(node) != clip)
        V3D_SetAnimClip(node, clip, 0.0f, 0.0);
    V3D_UpdateAnimTree(arms.tree, 0, 0.0f);
}

void Player::SetArmsClip(V3DCLIP* clip, const std::string& name, float fade, bool looping) {
    armsFade = fade;
    armsLooping = looping ? 1 : 0;
    armsClip = clip;
    armsClipName = name;
    armsClock = 0;
    if (arms.clipNode) {
        V3D_SetAnimClip(arms.clipNode, clip, fade, 0.0);
        V3D_SetTimerTarget(arms.clock, 0.0f);
    }
}

// ---- The frame step -------------------------------------------------------------------------------------------------

void Player::UpdateFirstPersonArms(double dt) {
    const float step = float(dt) * kArmsRate;
    if (!aimPose)
        armsOffset = std::min(kArmsLowered, armsOffset + step);
    else if (sightsView)
        armsOffset = 0.0f;
    else
        armsOffset = armsOffset > kArmsAiming ? std::max(kArmsAiming, armsOffset - step) : armsOffset;
    // Built on first use and again after the player's model or animation set changed.
    if (animationSet && model && model->model && arms.model != model->model)
        RebuildFirstPersonArms();
    const int active = int(activeWeaponSlot);
    if ((active != kHandRight && active != kHandLeft) || !armsClip)
        return;
    const uint8_t marked = handAction[active == kHandLeft ? 1 : 0];
    double rate = armsClip->anim && armsClip->anim->frameRate > 0 ? armsClip->anim->frameRate : 30.0;
    if (!marked) {
        // A free hand's clip (the walking bob) keeps pace with the player: slower at a walk, full speed from 300.
        const double blended = std::hypot(double(velocity[0]), double(velocity[1]));
        if (blended > kSlowRateFloor && blended / 100.0 < 3.0)
            rate /= 4.0 - blended / 100.0;
    }
    const double before = armsClock;
    armsClock += dt * rate;
    if (armsClock < 0 || !std::isfinite(armsClock))
        armsClock = kRestartTime;
    // The clip's length counts one frame more for a looping clip.
    const double length = double(armsClip->length) + (armsLooping ? 1.0 : 0.0);
    V3DANIM* anim = armsClip->anim;
    const int32_t frames = armsClip->length;
    bool ended = false;
    if (!marked) {
        if (length > 0 && armsClock >= length)
            armsClock = std::fmod(armsClock, length);
    } else if (armsClock >= length) {
        ended = true;
    }
    for (int h = 0; h < 2; ++h)
        V3D_SetTimerTarget(arms.gripWeight[h], marked ? 0.0f : 1.0f);
    V3D_SetTimerTarget(arms.clock, float(armsClock));
    if (arms.tree)
        V3D_UpdateAnimTree(arms.tree, 0, float(dt));
    // The clip's notes between the old and the new time, as whole frames pass.
    if (anim && std::floor(before) != std::floor(armsClock)) {
        V3DCAMERA* camera = CameraLink().view ? CameraLink().view() : nullptr;
        RunNotes(anim, camera, float(armsClock), float(before), frames, 0x7fffffff);
    }
    if (ended) {
        // The action is over: both markers clear and the hands go back to their idle.
        handAction[0] = handAction[1] = 0;
        armsClip = nullptr;
        armsClipName.clear();
        PlayWeaponAnim(kWeaponIdle, false);
    }
}

// ---- Drawing --------------------------------------------------------------------------------------------------------

bool Player::FirstPersonArmsShown() const {
    return arms.instance && model && arms.model == model->model && sceneObject && IsFirstPersonView();
}

void Player::UpdateFirstPersonView(float dt) {
    (void)dt;
    if (!FirstPersonArmsShown())
        return;
    V3DCAMERA* camera = CameraLink().view ? CameraLink().view() : nullptr;
    if (!camera)
        return;
    V3DMODEL* body = model->model;
    // The body's nodes take the arms' pose (under the base node's turn by the heading, set by the update stage), so
    // the weapons placed after this follow the arms.
    V3D_ApplyAnimTree(arms.tree, body);
    V3D_UpdateSkinnedModelMatrices(body, 0);
    // Placed with the camera: the head where the eye is (the model's origin there without a head), then lowered.
    double at[3] = {camera->posD[0], camera->posD[1], camera->posD[2] - double(armsOffset)};
    if (const V3DNODE* head = V3D_FindNode("bip01_head", body)) {
        for (int i = 0; i < 3; ++i)
            at[i] -= double(head->worldMatrix.m[4 * i + 3]);
    }
    V3D_StoreInstanceTransforms(at, arms.instance);
    // The arms show what the body shows in first person: its hidden nodes and its selection sets (the worn items'
    // sleeves and gloves, no head or legs).
    V3DINSTANCE* shown = sceneObject->instance;
    if (shown && shown->nodeCount == arms.instance->nodeCount) {
        for (int i = 0; i < shown->nodeCount; ++i)
            arms.instance->nodes[i].flags = shown->nodes[i].flags;
    }
    const int sets = std::min(V3D_GetInstanceFaceGroupCount(shown), V3D_GetInstanceFaceGroupCount(arms.instance));
    for (int i = 0; i < sets; ++i)
        V3D_SetInstanceFaceGroupActive(arms.instance, i, V3D_IsInstanceFaceGroupActive(shown, i));
}

void Player::Draw(void* renderItem, V3DCAMERA* camera, float dt) {
    if (!FirstPersonArmsShown()) {
        Character::Draw(renderItem, camera, dt);
        return;
    }
    V3D_BeginModelDraw();
    const PaintedTextureSwap skin = SwapInBodyTexture();
    V3D_DrawModelInstance(arms.instance, camera);
    RestorePaintedTexture(skin);
    if (equipment)
        DrawEquipment(camera);
    V3D_EndModelDraw();
}
