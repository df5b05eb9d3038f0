// Actor drawing: the scene object's draw callback (update and draw stages), visibility with the off-screen animation
// throttle, level-of-detail node switching, the skeleton and body drawing, the particle effects an actor carries
// (a particle-system model, flies over a corpse, the effect at the left hand) and the actor's voice.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/list.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/actor_utils.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/ground_effects.h"
#include "game/entities/weapon_type.h"
#include "models/model_draw.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_camera.h"
#include "scene/effects/v3d_effects.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "sound/sound.h"
#include "sound/sound_mgr.h"
#include "sound/sound_program.h"

bool Actor::displaySwitch = true;

namespace {

// Closer than 1200 units an actor out of view still fires its notes; beyond 3500 it is left out of the shadow stage.
constexpr float kNotesDistance2 = 1200.0f * 1200.0f;
constexpr float kShadowDistance2 = 3500.0f * 3500.0f;
constexpr float kMinimumDrawScale = 0.25f;
// Out of view an actor is animated in one step every 0.1 to 1.1 s: a next step further off than this means the game
// clock was set back.
constexpr double kLongestOffscreenWait = 1.2;
// The voice: the head node it follows, its ranges.
constexpr const char* kHeadNode = "bip01_head";
constexpr float kVoiceInner = 500.0f, kVoiceOuter = 2800.0f;

// The camera of the update stage running now: the equipment's notes fire for it.
V3DCAMERA* g_stageCamera = nullptr;

// An actor without a server index is not placed, except the local player, which is placed from its entry into
// the world on (its own index may never come).
bool Placed(const Actor* actor) {
    return actor->slot != -1 || actor->localPlayer;
}

Actor* OwnerOf(V3DOBJECT* object) {
    auto* owner = object ? reinterpret_cast<SceneInstance*>(V3D_GetObjectUserData(object)) : nullptr;
    if (!owner || (owner->kind != kEntityCharacter && owner->kind != kEntityVehicle))
        return nullptr;
    return static_cast<Actor*>(owner);
}

// Something follows one of the object's nodes (a sound, a shot's target watch): its pose must stay current.
bool HasFollowers(const V3DOBJECT* object) {
    if (!object->callbacks)
        return false;
    for (const V3DLISTNODE* n = object->callbacks->head; n; n = n->next)
        if (n->data && static_cast<const V3DMOVECALLBACK*>(n->data)->attached)
            return true;
    return false;
}

// The effect is still one of the object's: the scene frees timed effects on its own, and every effect with the
// object, so a kept pointer is only used after this check.
bool OwnsEffect(const V3DOBJECT* object, const void* effect) {
    if (!object || !effect || !object->effects)
        return false;
    for (const V3DLISTNODE* n = object->effects->head; n; n = n->next)
        if (n->data == effect)
            return true;
    return false;
}

// The node matrix of the update stage: the object's rotation with the base pivot taken out, scaled uniformly
// (never below a quarter) when the actor is scaled.
V3DMATRIX RootMatrix(const V3DOBJECT* object, float scale) {
    V3DMATRIX m = object->rotation;
    for (int i = 0; i < 3; ++i)
        m.m[4 * i + 3] = -object->baseMatrix.m[4 * i + 3];
    if (scale != 1.0f) {
        const float s = std::max(scale, kMinimumDrawScale);
        for (int i = 0; i < 12; ++i)
            m.m[i] *= s;
    }
    return m;
}

// The level-of-detail nodes of the record, level by level; fn(level, node) for each node present.
template <typename Fn>
void ForEachLodNode(const ObjectModel* record, Fn fn) {
    if (!record || record->lodNameCount <= 0 || record->lodCount <= 0)
        return;
    const size_t names = size_t(record->lodNameCount);
    for (size_t i = 0; i < record->lodNodes.size(); ++i)
        if (V3DNODE* node = record->lodNodes[i])
            fn(int(i / names), node);
}

}  // namespace

void Actor::SetDisplaySwitch(const char* argument) {
    displaySwitch = !argument || !*argument || std::atoi(argument) > 0;
}

int Actor::DrawCallback(V3DCAMERA* camera, V3DOBJECT* object, int stage) {
    Actor* actor = OwnerOf(object);
    if (!actor || !actor->model || !Placed(actor))
        return 0;
    const float dt = object->scene ? object->scene->lastStep : 0.0f;
    if (stage != -1) {
        if (!actor->inView || (stage == 0 && actor->viewDistanceSq > kShadowDistance2))
            return 0;
        actor->ApplyInstanceLOD();
        actor->ApplyStaticPose();
        actor->Draw(object, camera, dt);
        actor->DrawOverheadMarker(stage, camera, dt);
        return 1;
    }

    const V3DMATRIX root = RootMatrix(object, actor->GetScale());
    V3D_SetNodeMatrix(object->baseNode, &root);
    if (!actor->GetUserFlag() || (actor->animationFlags & kAnimPlayOnce))
        actor->AdvancePrimaryFrame(dt);
    bool visible = false;
    if (displaySwitch) {
        visible = actor->UpdateVisibility(object, camera, dt);
        if (visible)
            actor->FireAnimationNotes(camera);
    } else {
        actor->inView = 0;
    }
    if (!visible) {
        if (actor->viewDistanceSq < kNotesDistance2) {
            actor->FireAnimationNotes(camera);
        } else if (!HasFollowers(object)) {
            actor->StopVoice(false);
            return 0;
        }
    }
    actor->ApplyModelLOD();
    if (!actor->IsModelOnly())
        actor->UpdateSkeleton(camera, object);
    g_stageCamera = camera;
    actor->PreDraw(object->scene, stage, dt);
    g_stageCamera = nullptr;
    if (actor->animationFlags & kAnimDead)
        actor->ApplyAnimationOffset();
    return visible ? 1 : 0;
}

bool Actor::UpdateVisibility(V3DOBJECT* object, V3DCAMERA* camera, float dt) {
    if (!Placed(this) || !model)
        return false;
    viewDistanceSq = object ? object->cameraDistance2 : 0.0f;
    bool visible = false;
    const bool firstPerson = localPlayer && CameraLink().mode && CameraLink().mode() == 0;
    if (firstPerson && rightWeaponType && leftWeaponType && rightWeaponType->IsBarehanded() &&
        leftWeaponType->IsBarehanded()) {
        visible = true;
    } else if (viewDistanceSq > 0 && object && viewDistanceSq <= object->visibleDistance2) {
        const char* ignored = nullptr;
        if (model->baseNode && V3D_GetNodeProperty(model->baseNode, "nofrustum", &ignored)) {
            visible = true;
        } else if (camera) {
            const float half = GetScale() * 0.5f;
            float radius = 0;
            for (int i = 0; i < 3; ++i)
                radius = std::max(radius, half * (model->box[i + 3] - model->box[i]));
            const float centre[3] = {float(Pos.x - camera->posD[0]), float(Pos.y - camera->posD[1]),
                                     float(Pos.z - camera->posD[2]) + model->height * half};
            visible = IsSphereInView(centre, camera, 1.8f * radius);
        }
    }

    const double now = GameTime();
    if (!visible) {
        inView = 0;
        // A game clock set back (a new server time) must not hold the next step until it catches up again.
        if (nextOffscreenUpdate - now > kLongestOffscreenWait)
            nextOffscreenUpdate = now;
        // The local player's own movement needs its clip nodes advanced every frame, in view or not.
        if (localPlayer) {
            UpdateAnimation(dt, false, false);
        } else if (now > nextOffscreenUpdate) {
            // Out of view the animation moves on in one step every 0.1-1.1 s, by the time since the last step.
            UpdateAnimation(pendingOffscreenTime > 0 ? float(pendingOffscreenTime) : dt, false, false);
            pendingOffscreenTime = double(g_actorRandom() % 101) / 100.0 + 0.1;
            nextOffscreenUpdate = now + pendingOffscreenTime;
        }
        return false;
    }

    inView = 1;
    float lodDistance = viewDistanceSq;
    const float zoom = WorldUiLink().scopeZoom ? WorldUiLink().scopeZoom() : 0.0f;
    if (zoom > 0)
        lodDistance /= zoom * zoom;
    else if (scalePercent > 125)
        lodDistance /= GetScale() * GetScale();
    const uint8_t level = UpdateLOD(lodDistance);
    float step = dt;
    if (pendingOffscreenTime > 0) {
        // Back in view: the time since the last off-screen step is caught up at once.
        step = std::max(dt, float(pendingOffscreenTime - (nextOffscreenUpdate - now)));
        pendingOffscreenTime = 0;
    }
    UpdateAnimation(step, true, level == 5);
    return true;
}

void Actor::ApplyInstanceLOD() {
    V3DINSTANCE* instance = sceneObject ? V3D_GetObjectInstance(sceneObject) : nullptr;
    if (!instance)
        return;
    ForEachLodNode(model, [&](int level, V3DNODE* node) {
        (level == lodLevel ? V3D_ShowInstanceNode : V3D_HideInstanceNode)(node, instance);
    });
}

void Actor::ApplyModelLOD() {
    ForEachLodNode(model, [&](int level, V3DNODE* node) {
        if (level == lodLevel)
            node->flags &= ~uint32_t(NODE_HIDDEN);
        else
            node->flags |= NODE_HIDDEN;
    });
}

void Actor::PreDraw(V3DSCENE* scene, int pass, float dt) {
    (void)pass;
    drawPassFlag = 1;
    // The local player's movement takes its root motion itself, once an update; a second taker here would leave
    // it none.
    // A creature the local player rides gives its root motion to the rider's movement the same way.
    if (!localPlayer && !(rider && rider->localPlayer && rider->GetMount() == this))
        ExtractRootMotion();
    if (equipment)
        ApplySelectionSets(false);
    if (voiceChannel)
        StopVoice(!IsAlive());
    if (equipment)
        AnimateEquipment(g_stageCamera, dt);
    UpdateParticles(scene);
}

void Actor::Draw(void* renderItem, V3DCAMERA* camera, float dt) {
    (void)dt;
    auto* object = static_cast<V3DOBJECT*>(renderItem);
    V3DINSTANCE* instance = object ? V3D_GetObjectInstance(object) : nullptr;
    V3D_BeginModelDraw();
    if (instance && (instance->flags & INSTANCE_CUSTOMCOLOR))
        ApplyColorTints(definition, this, uint32_t(attributes[191]));
    V3D_DrawModelInstance(instance, camera);
    if (equipment)
        DrawEquipment(camera);
    if (particleModel && model)
        DrawBoltonModel(particleModel, model->model, camera);
    V3D_EndModelDraw();
    if (groundEffects)
        groundEffects->Draw(camera);
}

void Actor::UpdateSkeleton(V3DCAMERA* camera, V3DOBJECT* object) {
    (void)camera;
    if (!object || !object->model)
        return;
    V3D_UpdateSkinnedModelMatrices(object->model, 0);
    V3D_StoreInstanceTransforms(object->position, object->instance);
}

// ---- Attached effects ----

void Actor::UpdateParticles(V3DSCENE* scene) {
    if (attachedEffect && !OwnsEffect(sceneObject, attachedEffect))
        attachedEffect = nullptr;  // a timed effect that ran out
    if (particleModel) {
        if (attachedEffect || !particleModel->model)
            return;
        const int count = V3D_GetNodeCount(particleModel->model);
        for (int i = 0; i < count; ++i) {
            V3DNODE* node = V3D_GetNodeAt(particleModel->model, i);
            const char* system = nullptr;
            if (V3D_GetNodeProperty(node, "partsys", &system) && system) {
                attachedEffect = AddParticleEffect(system, node);
                break;
            }
        }
        return;
    }
    const bool alive = IsAlive();
    if (attachedEffect && alive && effectId == 0) {
        V3D_RemoveEffect(scene, static_cast<V3DEFFECT*>(attachedEffect), 1);
        attachedEffect = nullptr;
        return;
    }
    if (attachedEffect || !model)
        return;
    if (!alive && !(animationFlags & kAnimPlayOnce) && (stateFlags & kStateCorpseFlies)) {
        // Flies over the corpse, lasting until removed.
        static const float kOffset[3] = {0, 0, 120};
        V3DEFFECT* flies = V3D_AddSwarmEffect(scene, sceneObject, "fly2x2.tga", model->baseNode, kOffset,
                                              V3D_EFFECT_NODE_KEY, 15, 7, 1000, 0.5f, 1.0f, 2, 1, 0.4f);
        if (flies)
            V3D_SetSwarmAnimation(flies, 15);
        attachedEffect = flies;
    } else if (effectId != 0) {
        char effectName[32];
        std::snprintf(effectName, sizeof effectName, "pfx_%d", effectId);
        attachedEffect = AddParticleEffect(effectName, V3D_FindNode("pfx_l_hand", model->model));
        // The sound goes with the effect: a model or library without it would otherwise start it every frame.
        if (attachedEffect)
            SoundMgr::PlaySound3DByName(effectName, nullptr, sceneObject, 1.0f, 0, this);
    }
}

V3DEFFECT* Actor::AddParticleEffect(const char* effectName, V3DNODE* node, float size) {
    GameWorld* world = TheGameWorld();
    if (!world || !world->scene || !node || !effectName || !sceneObject)
        return nullptr;
    return V3D_AddParticleEffect(world->scene, sceneObject, nullptr, node, 0, size,
                                 size > 0 ? V3D_EFFECT_ENDING : V3D_EFFECT_NODE_KEY, effectName);
}

namespace {

void RemoveAttached(V3DOBJECT* object, void*& effect) {
    if (OwnsEffect(object, effect))
        V3D_RemoveEffect(object->scene, static_cast<V3DEFFECT*>(effect), 1);
    effect = nullptr;
}

}  // namespace

void Actor::ClearParticleModel() {
    if (particleModel)
        RemoveAttached(sceneObject, attachedEffect);
    particleModel = nullptr;
}

void Actor::SetEffectId(int id) {
    if (id != effectId && sceneObject)
        RemoveAttached(sceneObject, attachedEffect);
    effectId = id;
}

void Actor::RemoveEffects() {
    RemoveAttached(sceneObject, attachedEffect);
}

void Actor::ResetEffects() {
    // A vehicle's sound record starts over: its exhausts expire with the object's effects below (the next update makes
    // them anew), and its engine loop stops first, so that no loop keeps playing without a handle to stop it by.
    if (vehicleSound) {
        if (vehicleSound->engineSound)
            SoundMgr::StopInstance(vehicleSound->engineSound);
        *vehicleSound = VehicleSoundRecord{};
    }
    RemoveAttached(sceneObject, attachedEffect);
    if (sceneObject && sceneObject->effects)
        for (V3DLISTNODE* n = sceneObject->effects->head; n; n = n->next)
            if (n->data)
                static_cast<V3DEFFECT*>(n->data)->state = V3D_EFFECT_STOPPING;
}

// ---- Voice ----

bool Actor::PlayVoice(const char* file, int volume, bool positional) {
    if (!file)
        return false;
    StopVoice(true);
    const int group = ActorLink().voiceGroup ? ActorLink().voiceGroup() : 0;
    SoundHandle channel = 0;
    if (!positional) {
        channel = SoundMgr::PlaySoundFile(file, group, 0, volume, 0);
    } else if (V3DNODE* head = model ? V3D_FindNode(kHeadNode, model->model) : nullptr) {
        channel = SoundMgr::PlayFileAttached(nullptr, file, group, 0, sceneObject, head, volume, kVoiceInner,
                                             kVoiceOuter, 0, 0);
    } else {
        const float at[3] = {float(Pos.x), float(Pos.y), float(Pos.z + (model ? model->height : 0.0f))};
        channel = SoundMgr::PlayFile3D(at, file, group, 0, volume, kVoiceInner, kVoiceOuter, 0, 0);
    }
    if (!channel)
        return false;
    Sound_SetPriority(channel, 0);
    voiceChannel = channel;
    return true;
}

int Actor::StopVoice(bool force) {
    if (!voiceChannel)
        return 0;
    if (!force && SoundMgr::IsSoundPlaying(voiceChannel))
        return 1;
    SoundMgr::StopSound(voiceChannel);
    voiceChannel = 0;
    return 0;
}
