// Character: the face and speech operations over its face controls (facial controls, voice, look target, breath in
// the cold).
#include <cstdint>

#include "core/text_util.h"
#include "environment/v3d_patch_tessellation.h"
#include "game/entities/character.h"
#include "game/entities/entity_links.h"
#include "models/anim/v3d_face.h"
#include "models/model_draw.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "scene/v3d_object.h"
#include "sound/sound_mgr.h"
#include "sound/sound_program.h"

namespace {

constexpr float kBreathInterval = 4000.0f;  // ms of the frame clock
constexpr float kBreathLifetime = 2.0f;
constexpr const char* kBreathEffect = "breath_winter";
constexpr const char* kLipsNode = "bn_lips_upper_c";
constexpr const char* kHeadNode = "bip01_head";
constexpr double kLookRangeSq = 640000.0;  // 800 units

// A number of a note or command text; none is 0.
float NumberOf(const char* text) {
    return text && *text ? ParseFloatC(text) : 0.0f;
}

}  // namespace

int Character::SetFaceControl(const char* name, const char* value, const char* time) {
    return FadeFaceControl(name, NumberOf(value), NumberOf(time));
}

int Character::FadeFaceControl(const char* name, float value, float time) {
    const int control = faceControls.FindControl(name);
    if (control >= 0)
        faceControls.StartFade(control, value, time);
    return control;
}

bool Character::PlayVoice(const char* file, int volume, bool positional) {
    if (!headInst)
        return false;
    return faceControls.PlaySpeech(file, volume, positional);
}

int Character::StopVoice(bool force) {
    // A voice the actor played itself (before the face existed) is the actor's.
    Actor::StopVoice(force);
    int result = 0;
    if (faceControls.speechSound) {
        if (force)
            SoundMgr::StopSound(faceControls.speechSound);
        else
            result = SoundMgr::IsSoundPlaying(faceControls.speechSound) ? 1 : 0;
    } else if (faceControls.programSound) {
        int position = -1;
        if (force)
            SoundMgr::StopInstance(faceControls.programSound);
        else if (SoundMgr::GetProgramSoundPosition(faceControls.programSound, &position))
            result = position > 0 ? position : 1;
    }
    if (result == 0 && (faceControls.speechSound || faceControls.programSound || faceControls.speaking))
        faceControls.StopSpeech();
    return result;
}

void Character::SetLookTarget(Actor* target) {
    if (faceControls.lookTargetWatch)
        V3D_RemoveObjectCallback(static_cast<V3DMOVECALLBACK*>(faceControls.lookTargetWatch));
    faceControls.lookTargetWatch = nullptr;
    faceControls.lookTarget = target;
    if (!target || target->localPlayer || !target->sceneObject)
        return;
    faceControls.lookTargetWatch = V3D_AddObjectCallback(
        target->sceneObject, nullptr, reinterpret_cast<intptr_t>(this),
        [](V3DMOVECALLBACK* record, intptr_t user) {
            // Called on every move; only a detached record means the target's object went away.
            if (!record->attached)
                reinterpret_cast<Character*>(user)->OnLookTargetGone(record);
        });
}

void Character::OnLookTargetGone(void* record) {
    if (faceControls.lookTargetWatch != record)
        return;
    V3D_RemoveObjectCallback(static_cast<V3DMOVECALLBACK*>(record));
    faceControls.lookTargetWatch = nullptr;
    faceControls.lookTarget = nullptr;
}

void Character::BreatheInCold() {
    const float now = Clock();
    if (now - lastBreathTime < kBreathInterval || !(animationFlags & kAnimIdle))
        return;
    lastBreathTime = now;
    if (moodControl < 8)
        FadeFaceControl(kMoodControls[moodControl], 0.5f + float(g_actorRandom() % 32768) / 32767.0f * 0.25f, 0.25f);
    Actor* player = PlayerLink().instance ? PlayerLink().instance() : nullptr;
    if (player && player->IsIndoors())
        return;
    const int season = V3D_GetTerrainSeason();
    if (season < 2 || season > 4)
        return;
    V3DNODE* lips = headModel && headModel->model ? V3D_FindNode(kLipsNode, headModel->model) : nullptr;
    AddParticleEffect(kBreathEffect, lips, kBreathLifetime);
}

void Character::UpdateFace(const double cameraOrigin[3], bool animate, float dt) {
    FaceControls& f = faceControls;
    f.UpdateLookAt(cameraOrigin, kLookRangeSq, dt);
    if (!animate)
        return;
    BreatheInCold();
    f.Update(dt);
    if (!f.face)
        return;
    V3D_UpdateFaceBones(f.face);
    // The face turns the head: the body's head node takes the face's head bone for this character's pose only (the
    // body model is shared), captured into the body's instance before the head is bolted on.
    const V3DMATRIX* headBone = V3D_GetFaceHeadMatrix(f.face);
    V3DNODE* head = headBone && f.skeleton ? V3D_FindNode(kHeadNode, f.skeleton) : nullptr;
    if (head && sceneObject && sceneObject->instance) {
        V3D_SetNodeMatrix(head, headBone);
        V3D_UpdateSkinnedModelMatrices(f.skeleton, 0);
        V3D_StoreInstanceTransforms(sceneObject->position, sceneObject->instance);
        V3D_SetNodeMatrix(head, nullptr);
    }
    f.StoreNeckMatrix(cameraOrigin);
}
