// The equipment entries' life cycle (instance, render attachment, model reference, selection list) and the bolt-ons'
// own animation: a weapon's firing or reload movement posed and its notes fired, the detail nodes chosen for the
// actor's level of detail, all driven each drawn frame by Actor::AnimateEquipment.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "game/entities/actor.h"
#include "game/entities/actor_utils.h"
#include "game/entities/entity_links.h"
#include "game/entities/world_commands.h"
#include "models/anim/v3d_anim.h"
#include "models/anim/v3d_morph.h"
#include "models/anim/v3d_notes.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "render/matlib_update.h"
#include "scene/effects/v3d_effects.h"
#include "scene/v3d_object.h"

namespace {

constexpr int kSelectionSlots = 20;
constexpr uint8_t kNoSelection = 255;
// Entries above the worn items (holsters and hands) play their own animation.
constexpr int kLastWornSlot = 20;
// Note owner kinds: the actor's own notes and the first-person view's.
constexpr int kOwnerNotes = 1, kFirstPersonNotes = 6;
// Class masks of the note commands: state notes only, and every note.
constexpr int32_t kStateNotes = 2, kAllNotes = 0x7fffffff;
// The first frame of a restarted animation (a frame of exactly 0 would not count as begun).
constexpr float kRestartFrame = 0.0001f;

V3DINSTANCE* InstanceOf(const EquipmentEntry* entry) {
    return static_cast<V3DINSTANCE*>(entry->instance);
}

int32_t FrameCount(const V3DANIM* animation) {
    return animation ? animation->frameCount : 0;
}

}  // namespace

// ---- Entry life cycle ----

void EquipmentEntry::Clear() {
    *this = EquipmentEntry{};
}

void EquipmentEntry::CreateInstance() {
    if (!model || !model->model)
        return;
    if (definition.material[0] && model->materialLibrary)
        V3D_MatLib_SelectMaterialSet(model->materialLibrary, definition.material);
    instance = V3D_CreateModelInstance(model->model);
    if (instance && ResourceLink().countPartInstance)
        ResourceLink().countPartInstance(kBoltonInstanceCounter, +1);
}

void EquipmentEntry::Attach(V3DOBJECT* sceneObject) {
    if (!model || !sceneObject)
        return;
    if (!instance)
        CreateInstance();
    if (instance)
        attachment = V3D_AddObjectHookRecord(sceneObject, intptr_t(instance), intptr_t(model->materialLibrary));
}

void EquipmentEntry::Detach() {
    if (!attachment)
        return;
    auto* record = static_cast<V3DHOOKRECORD*>(attachment);
    // The effects that follow the bolt-on (muzzle flashes, trails) go with it.
    if (record->object && instance)
        V3D_RemoveObjectEffects(record->object, InstanceOf(this));
    V3D_RemoveObjectHookRecord(record);
    attachment = nullptr;
}

void EquipmentEntry::FreeInstance() {
    if (!instance)
        return;
    V3D_FreeModelInstance(InstanceOf(this));
    instance = nullptr;
    if (ResourceLink().countPartInstance)
        ResourceLink().countPartInstance(kBoltonInstanceCounter, -1);
}

void EquipmentEntry::Release() {
    FreeInstance();
    if (model && DropModelReference(model) && ResourceLink().queueBoltonForRemoval)
        ResourceLink().queueBoltonForRemoval(model);
    model = nullptr;
}

uint8_t EquipmentEntry::GetSelectionSet(int index) const {
    return index >= 0 && index < kSelectionSlots ? selectionSets[index] : kNoSelection;
}

void EquipmentEntry::SetSelectionSet(int index, uint8_t value) {
    if (index >= 0 && index < kSelectionSlots)
        selectionSets[index] = value;
}

// ---- The bolt-on's animation ----

V3DANIM* Actor::GetEquipmentAnimation(const EquipmentEntry* entry) {
    if (!entry || !entry->model)
        return nullptr;
    return entry->alternate ? entry->model->animation : entry->model->secondAnimation;
}

void Actor::RestartEquipmentAnimation(EquipmentEntry* entry) {
    if (!entry)
        return;
    entry->animate = 1;
    entry->alternate = 0;
    entry->animationFrame = entry->notesFrame = -1.0f;
}

bool Actor::EquipmentNotesAsOwner() {
    const bool firstPerson = CameraLink().mode && CameraLink().mode() == kCamModeFirst;
    return !(localPlayer && firstPerson && IsAlive() && !IsGrenadeWeapon());
}

void Actor::FireEquipmentNotes(bool ownerNotes, EquipmentEntry* entry, V3DCAMERA* camera, V3DOBJECT* object,
                               bool toEnd) {
    if (!entry || !entry->model || !(entry->animate || entry->alternate))
        return;
    V3DANIM* animation = GetEquipmentAnimation(entry);
    const int32_t frames = FrameCount(animation);
    int32_t mask = kAllNotes;
    if (toEnd) {
        entry->animationFrame = float(frames);
        mask = kStateNotes;
    }
    if (!animation)
        return;
    // Compared as floats: a frame from a corrupt clip may not fit an integer.
    if (std::trunc(entry->animationFrame) == std::trunc(entry->notesFrame))
        return;
    V3D_FireAnimationNotes(animation, intptr_t(entry->instance), intptr_t(camera),
                           ownerNotes ? kOwnerNotes : kFirstPersonNotes, intptr_t(object), entry->animationFrame,
                           entry->notesFrame, frames, mask);
    entry->notesFrame = entry->animationFrame;
}

bool Actor::AdvanceEquipmentAnimation(EquipmentEntry* entry, V3DCAMERA* camera, float dt, V3DOBJECT* object,
                                      bool ownerNotes) {
    if (!entry || !entry->model)
        return false;
    ObjectModel* record = entry->model;
    V3DANIM* animation = record->animation;
    int32_t frames = FrameCount(animation);
    float frame = 0.0f;
    bool ended = false;
    if (entry->animate || entry->alternate) {
        if (!entry->alternate && record->secondAnimation) {
            animation = record->secondAnimation;
            frames = FrameCount(animation);
        }
        if (!animation)
            return false;
        if (entry->animationFrame < 0.0f) {
            entry->animationFrame = kRestartFrame;
        } else {
            // A broken time step must not leave the frame a NaN that never reaches the end.
            const float step = float(animation->frameRate) * (std::isfinite(dt) ? dt : 0.0f);
            entry->animationFrame += std::isfinite(step) ? step : 0.0f;
        }
        if (!(entry->animationFrame < float(frames))) {
            FireEquipmentNotes(ownerNotes, entry, camera, object, true);
            entry->animate = entry->alternate = 0;
            ended = true;
        }
        frame = entry->animationFrame;
    }
    if (record->model && animation) {
        V3D_AnimateModel(record->model, animation, frame, 0, frames - 1);
        if (entry->alternate)
            V3D_ApplyMorphAnim(record->morphAnimation, record->model, frame, frames - 1);
    }
    return ended;
}

void Actor::SelectEquipmentDetailNodes(int bodyLevels, EquipmentEntry* entry, int level) {
    if (!entry || !entry->model || bodyLevels < 2)
        return;
    const int itemLevels = entry->model->lodCount;
    if (itemLevels < 2)
        return;
    // A bolt-on with more levels than the body gets a step of 0: it shows its level 0 only.
    const int step = (bodyLevels - 1) / (itemLevels - 1);
    const int itemLevel = step > 0 ? level / step : 0;
    V3DINSTANCE* instance = InstanceOf(entry);
    V3D_HideAllInstanceNodes(instance);
    if (!instance)
        return;
    for (const std::string& listed : entry->definition.showNodes) {
        const char* name = listed.empty() ? "_@@_" : listed.c_str();
        char lodName[64];
        if (itemLevel > 0) {
            std::snprintf(lodName, sizeof lodName, "%s_lod%d", name, itemLevel);
            name = lodName;
        }
        if (V3DNODE* node = V3D_FindNode(name, instance->model))
            V3D_ShowInstanceNode(node, instance);
    }
}

void Actor::AnimateEquipment(V3DCAMERA* camera, float dt) {
    if (!equipment)
        return;
    const bool ownerNotes = EquipmentNotesAsOwner();
    const int bodyLevels = model ? model->lodCount : 0;
    V3DINSTANCE* body = sceneObject ? V3D_GetObjectInstance(sceneObject) : nullptr;
    double position[3] = {Pos.x, Pos.y, Pos.z};
    if (sceneObject)
        V3D_GetObjectPosition(position, sceneObject);
    for (int slot = 0; slot < kEquipmentSlots; ++slot) {
        EquipmentEntry& entry = equipment[slot];
        if (entry.definition.id == 0 || !entry.model)
            continue;
        if (!entry.attachment)
            AttachEquipmentModel(slot);
        if (slot > kLastWornSlot)
            AdvanceEquipmentAnimation(&entry, camera, dt, sceneObject, ownerNotes);
        SelectEquipmentDetailNodes(bodyLevels, &entry, lodLevel);
        BindBoltonNodes(InstanceOf(&entry), body, nullptr, position, "bolton");
        FireEquipmentNotes(ownerNotes, &entry, camera, sceneObject, false);
    }
}
