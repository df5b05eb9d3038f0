// World-object states: state values, lamps and tints, the model animation between "STOP" notes, doors, and the
// per-frame update and drawing of the draw callback.
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "game/entities/entity_links.h"
#include "game/entities/object_model.h"
#include "game/entities/world_local.h"
#include "game/entities/world_object.h"
#include "models/v3d_instance.h"
#include "net/net_manager.h"
#include "render/matlib.h"
#include "scene/v3d_object.h"

namespace {

// Turns a state value into what a world object shows: its material set or tint, its lights, its
// movie and its model animation. SetState splits the value into a code and a level, stores the
// code in stateWord, picks the look from that word and the level, then hands the code to
// ApplyAnimation. That method reads stateWord again, so the word has to be stored first.
// TriggerDoor ends in the same path unless a level door takes the request.
bool HasMaterialSets(V3DOBJECT* object) {
    V3DMATLIB* library = V3D_GetObjectMatLib(object);
    return library && V3D_MatLib_Count(library, V3D_ML_MATERIALSETS) > 0;
}

}  // namespace

int CurrentDataVersion() {
    NetManager* net = GetNetManager();
    return net ? net->GetServerDataVersion() : 0;
}

// The low byte is read as signed, so 0xFF gives code -1. From data version 10 the level is the
// rest of the value: 0x0201 gives code 1 and level 2, while version 9 gives code 1 and level 513.
void SplitStateValue(int32_t value, int dataVersion, int* code, int* level) {
    *code = int8_t(value & 0xFF);
    *level = dataVersion >= 10 ? (value >> 8) : value;
}

bool WorldObject::SetState(int32_t value, bool animate) {
    animState = 0;
    stateValue = value;
    int code = 0, stateLevel = 0;
    SplitStateValue(value, CurrentDataVersion(), &code, &stateLevel);
    // A negative code leaves the stored word alone; ApplyAnimation then just plays on to the next
    // stop.
    if (code >= 0)
        stateWord = uint16_t((stateWord & kObjStateKept) | uint8_t(code));
    if (altMaterial) {
        const bool lighton = std::strcmp(altMaterial, "lighton") == 0;
        if (HasMaterialSets(sceneObject)) {
            if (stateWord & kObjStateOn) {
                V3D_SetObjectMaterialSet(sceneObject, altMaterial);
                if (lighton)
                    SwitchLights(true);
            } else if (stateLevel >= 1) {
                // Numbered sets: "%s%d", cut to the set-name field.
                char set[64];
                std::snprintf(set, sizeof set, "%s%d", altMaterial, stateLevel);
                V3D_SetObjectMaterialSet(sceneObject, set);
            } else {
                V3D_SetObjectMaterialSet(sceneObject, materialSet ? materialSet : "DEFAULT");
                if (lighton)
                    SwitchLights(false);
            }
        }
        if (std::strcmp(altMaterial, "tint") == 0) {
            // The scene object keeps a tint in 3 bits: a larger level is clamped, not wrapped.
            V3D_SetObjectTint(stateLevel < 0 ? 0 : stateLevel > 7 ? 7 : stateLevel, sceneObject);
            // With no bit set in the word a tinted object is finished here: movie trigger,
            // animation and physics pose are skipped.
            if (stateWord == 0)
                return true;
        }
    }
    if (FlashLink().objectHasMovie && FlashLink().objectHasMovie(sceneObject) && FlashLink().callSetTrigger)
        FlashLink().callSetTrigger(sceneObject, stateLevel);
    ApplyAnimation(code, animate);
    if (model && PhysicsLink().refreshPose && PhysicsLink().instanceValid &&
        PhysicsLink().instanceValid(physicsInstance))
        PhysicsLink().refreshPose(physicsInstance);
    return true;
}

void WorldObject::ApplyAnimation(int code, bool animate) {
    V3DOBJECT* object = sceneObject;
    if (!object || object == &V3D_NullObject)
        return;
    if (code < 0) {
        V3D_PlayToNextStop(object);
        return;
    }
    int segments = 0;
    const int reached = V3D_CountStops(object, &segments);
    const int stops = segments - 1;
    // With at most one stop there are no poses to play between, so the on bit switches looping,
    // particles and lights instead.
    if (stops <= 1) {
        const bool on = stateWord & kObjStateOn;
        V3D_SetObjectLoop(object, on ? 1 : 0);
        V3D_SetObjectParticleEffectsActive(object, on ? 1 : 0);
        SwitchLights(on);
        return;
    }
    int target = code >= stops ? stops - 1 : code;
    if (target == reached) {
        if (target <= 1)
            return;
    } else if (target < 2) {
        // States 0 and 1 are reached by playing from the other one's stop: with two stops, going
        // from 0 to 1 plays from stop 0 to the next. A target of 2 or more plays from its own
        // stop, even if already reached.
        target = target == 0 ? 1 : 0;
    }
    V3D_PlayFromStop(object, target);
    V3D_PlayToNextStop(object);
    if (!animate) {
        // Straight to the segment's end.
        object->frame = object->stopFrame;
        object->previousFrame = object->stopFrame;
    }
}

bool WorldObject::TriggerDoor(uint16_t door, int32_t state, bool animate) {
    if (!sceneObject)
        return false;
    if (V3D_GetObjectLevel(sceneObject) && ResourceLink().triggerLevelDoor &&
        ResourceLink().triggerLevelDoor(sceneObject, door, state, animate)) {
        LogPrintf(1, "Trigger Level Door=%d, State=%d, Animate=%s\n", door, state, animate ? "true" : "false");
        return true;
    }
    // Bit 0x20 is tested first, so 0x21 gives state 2. With neither bit set, state 0 is applied
    // only when animate is set.
    if (state & 0x20)
        SetState(2, true);
    else if (state & 1)
        SetState(1, true);
    else if (animate)
        SetState(0, true);
    return true;
}

