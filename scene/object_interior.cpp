// Scene objects: switching a model object into an interior and back, portal objects that place further levels
// behind an interior's portal nodes, and trigger volumes tested against the scene's view points.
#include <cstdio>
#include <cstring>

#include "core/alloc.h"
#include "core/spatial_hash.h"
#include "models/v3d_model.h"
#include "scene/object_local.h"

using namespace objdetail;

namespace {

// The removal relies on the object being on the first list. Deletion looks for an object on the
// list that belongs to its kind, so a change of kind has to go with this move.
void MoveBetweenLists(V3DOBJECT* o, int from, int to) {
    V3D_ListRemoveData(o->scene->lists[from], o);
    AddToSceneList(o, to);
}

// Builds both sorts of portal. V3D_OBJ_PORTAL also joins the outside view cluster and has its node
// noted in portalNode alone; V3D_OBJ_PORTAL_NODE skips the cluster and also sets portalFollowNode.
// A failed placement returns the block before anything is linked.
V3DOBJECT* NewPortal(V3DSCENE* scene, V3DOBJECT* parent, V3DNODE* node, V3DLEVEL* level, int zoneKey, int kind,
                     int32_t entryValue) {
    V3DOBJECT* o = NewObject(scene, kind);
    if (!o)
        return nullptr;
    if (!MakePlacement(o, level, zoneKey, kind == V3D_OBJ_PORTAL)) {
        V3D_PoolFree(scene->objectPool, o);
        return nullptr;
    }
    DirtyModelCells(scene);
    o->flags = V3D_OBJF_NO_CELL;
    o->parent = parent;
    o->portalNode = node;
    if (kind == V3D_OBJ_PORTAL_NODE)
        o->portalFollowNode = node;
    o->transformDirty = o->rotationDirty = 1;
    // Parent and child now point at each other. Deleting the portal removes this entry through its
    // parent pointer, and deleting the parent clears that pointer through this list.
    AddToList(parent->childPortals, entryValue, o);
    V3D_ListAddTail(scene->lists[V3D_SCENELIST_PORTALS], nullptr, 0, o);
    CallEventHooks(o, 0);
    return o;
}

// The box holds three minima and then three maxima, and points on a face count as inside. The
// comparison is negated so that a coordinate that is not a number fails it.
bool Inside(const double* box, const double* p) {
    for (int i = 0; i < 3; ++i)
        if (!(box[i] <= p[i] && p[i] <= box[3 + i]))
            return false;
    return true;
}

// Decides whether a view point inside the box sets the trigger off. With normal (0, 0, 1), offsets
// -1 and 1 and threshold 0.5, a point at z = -3 needs a direction z above 0.5, one at z = 3 needs
// it below -0.5, and one at z = 0 always fires. Outside the slab the view must thus face it.
bool Fires(const V3DTRIGGER* t, const double* point, const float* direction) {
    if (direction[0] == 0.0f && direction[1] == 0.0f && direction[2] == 0.0f)
        return true;
    // A threshold this small switches the direction test off. A new trigger has threshold 0, so
    // the box alone decides until V3D_SetTriggerPlane is called.
    if (t->threshold <= 0.01f)
        return true;
    const float d = float(t->normal[0] * point[0] + t->normal[1] * point[1] + t->normal[2] * point[2]);
    const float along = t->normal[0] * direction[0] + t->normal[1] * direction[1] + t->normal[2] * direction[2];
    if (d < t->lowerOffset)
        return along > t->threshold;
    if (d <= t->upperOffset)
        return true;
    return -along > t->threshold;
}

}  // namespace

namespace objdetail {

// Writes to the object only after everything has succeeded, and overwrites the old placement and
// child list without freeing them. Callers rely on both: on false the object is unchanged, on true
// the previous pointers must have been saved if there were any.
bool MakePlacement(V3DOBJECT* o, V3DLEVEL* level, int zoneKey, bool addCluster) {
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    if (!owners.createLevelInstance)
        return false;
    V3DLEVELINST* placement = owners.createLevelInstance(level, zoneKey);
    if (!placement)
        return false;
    V3DLIST* children = V3D_ListCreate();
    if (!children) {
        if (owners.freeLevelInstance)
            owners.freeLevelInstance(placement);
        return false;
    }
    if (addCluster && owners.addOutsideViewCluster)
        owners.addOutsideViewCluster(placement);
    o->level = level;
    o->placement = placement;
    o->childPortals = children;
    return true;
}

// Clears both fields, so a second call does nothing. The child portals are not deleted; they stay
// in the scene without a parent. The level pointer is left to the caller.
void FreePlacement(V3DOBJECT* o) {
    if (o->placement && V3D_SceneOwners().freeLevelInstance)
        V3D_SceneOwners().freeLevelInstance(o->placement);
    o->placement = nullptr;
    if (o->childPortals) {
        // The portals outlive their parent's list: they must not reach back into it.
        for (V3DLISTNODE* n = o->childPortals->head; n; n = n->next)
            static_cast<V3DOBJECT*>(n->data)->parent = nullptr;
        V3D_ListDestroy(o->childPortals);
    }
    o->childPortals = nullptr;
}

}  // namespace objdetail

// Returns 0 with the object unchanged if the arguments do not fit or no placement can be made.
// Switching off something that is already a model changes no kind or list, yet still queues an
// update, sends event 2 and returns 1.
int V3D_SetObjectInterior(V3DOBJECT* object, int on, V3DLEVEL* level) {
    if (!Real(object) || !object->scene || (on && !level))
        return 0;
    if (object->kind != V3D_OBJ_MODEL && object->kind != V3D_OBJ_INTERIOR)
        return 0;
    const bool wasInterior = object->kind == V3D_OBJ_INTERIOR;
    if (on) {
        V3DLEVELINST* oldPlacement = object->placement;
        V3DLIST* oldChildren = object->childPortals;
        if (!MakePlacement(object, level, 0, true))
            return 0;
        if (wasInterior) {
            // A new level for an interior: the old placement goes.
            V3DLEVELINST* placement = object->placement;
            V3DLIST* children = object->childPortals;
            // FreePlacement works on the object's own fields, so the old pair is put back just
            // long enough to be freed, and the new pair is then restored. The new placement was
            // made first so that a failure keeps the old one.
            object->placement = oldPlacement;
            object->childPortals = oldChildren;
            FreePlacement(object);
            object->placement = placement;
            object->childPortals = children;
        } else {
            MoveBetweenLists(object, V3D_SCENELIST_MODELS, V3D_SCENELIST_INTERIORS);
            // The object hash holds model objects only (an interior's entry would go stale there); it comes back
            // with the next transform once the object is a model again.
            if (object->hashEntry)
                V3D_SpatialHashRemove(object->hashEntry, object->scene->objectHash);
            object->hashEntry = nullptr;
        }
        object->kind = V3D_OBJ_INTERIOR;
        object->physicsKind = V3D_PHYSICS_LEVEL;
        if (!object->portalNode)
            object->portalNode = V3D_FindNode("portal", object->model);
    } else if (wasInterior) {
        // The fades are left while the object is still an interior with its placement, in the same
        // order as in deletion.
        if (auto leave = V3D_SceneOwners().leaveLightVolumeFades)
            leave(object->scene, object);
        object->kind = V3D_OBJ_MODEL;
        object->physicsKind = V3D_PHYSICS_INSTANCE;
        object->level = nullptr;
        object->portalNode = nullptr;
        FreePlacement(object);
        object->lightVolume = -1;
        MoveBetweenLists(object, V3D_SCENELIST_INTERIORS, V3D_SCENELIST_MODELS);
    }
    object->transformDirty = 1;
    V3D_QueueObjectUpdate(object);
    CallEventHooks(object, 2);
    return 1;
}

// Number 0 looks for the node "portal" and 3 for "portal3" in the parent's model; a missing node
// gives null. The number is also kept as the value of the portal's entry in the parent's list.
V3DOBJECT* V3D_AddPortalObject(V3DSCENE* scene, V3DOBJECT* parent, int number, V3DLEVEL* level, int zoneKey) {
    if (!scene || !Real(parent) || !level || parent->kind != V3D_OBJ_INTERIOR)
        return nullptr;
    char name[32];
    if (number == 0)
        std::snprintf(name, sizeof name, "portal");
    else
        std::snprintf(name, sizeof name, "portal%d", number);
    V3DNODE* node = V3D_FindNode(name, parent->model);
    if (!node)
        return nullptr;
    return NewPortal(scene, parent, node, level, zoneKey, V3D_OBJ_PORTAL, number);
}

// Takes the node directly instead of by name. The parent may itself be a portal node object, so
// these can be nested, which V3D_AddPortalObject does not allow.
V3DOBJECT* V3D_AddPortalNodeObject(V3DSCENE* scene, V3DOBJECT* parent, V3DNODE* node, V3DLEVEL* level, int zoneKey) {
    if (!scene || !Real(parent) || !level || !node ||
        (parent->kind != V3D_OBJ_INTERIOR && parent->kind != V3D_OBJ_PORTAL_NODE))
        return nullptr;
    return NewPortal(scene, parent, node, level, zoneKey, V3D_OBJ_PORTAL_NODE, 0);
}

// ---- Trigger volumes ------------------------------------------------------------------------------------------------

V3DTRIGGER* V3D_AddTriggerVolume(V3DOBJECT* object, V3DSCENE* scene) {
    // The trigger lives in its object's scene, which its removal uses.
    if (!Real(object) || !scene || object->scene != scene || (object->flags & V3D_OBJF_TRIGGER))
        return nullptr;
    auto* t = static_cast<V3DTRIGGER*>(V3D_MallocHook(sizeof(V3DTRIGGER)));
    if (!t)
        return nullptr;
    std::memset(t, 0, sizeof *t);
    t->object = object;
    // The object is marked only after the list has accepted the trigger, so a failure leaves it as
    // it was. The flag then blocks a second trigger on the same object.
    if (!V3D_ListAddTail(scene->lists[V3D_SCENELIST_TRIGGERS], nullptr, 0, t)) {
        V3D_FreeHook(t);
        return nullptr;
    }
    object->flags |= V3D_OBJF_TRIGGER;
    object->trigger = t;
    return t;
}

// Undoes all three links, the scene's list, the flag and the object's pointer, before freeing the
// memory. Deleting an object calls this too, so the trigger pointer is invalid after either.
void V3D_RemoveTriggerVolume(V3DTRIGGER* trigger) {
    if (!trigger)
        return;
    V3DOBJECT* o = trigger->object;
    V3D_ListRemoveData(o->scene->lists[V3D_SCENELIST_TRIGGERS], trigger);
    o->flags &= ~uint32_t(V3D_OBJF_TRIGGER);
    o->trigger = nullptr;
    V3D_FreeHook(trigger);
}

// Tests each trigger against every view point and moves its state on when one fires. State 0 goes
// to 2, or with a delay of 0.5 to state 4 with the timer at 0.5; state 1 goes to 2; state 3 resets
// the value. Other states stay put, and the timer is only started here, not counted down.
void V3D_UpdateTriggerVolumes(V3DSCENE* scene) {
    if (!scene)
        return;
    for (V3DLISTNODE* n = scene->lists[V3D_SCENELIST_TRIGGERS]->head; n; n = n->next) {
        auto* t = static_cast<V3DTRIGGER*>(n->data);
        for (int i = 0; i < scene->viewPointCount; ++i) {
            if (!Inside(t->box, scene->viewPoints[i]) || !Fires(t, scene->viewPoints[i], scene->viewDirections[i]))
                continue;
            switch (t->state) {
                case 0:
                    if (t->delay > 0.0f) {
                        t->state = 4;
                        t->timer = t->delay;
                    } else {
                        t->state = 2;
                    }
                    break;
                case 1:
                    t->state = 2;
                    break;
                case 3:
                    t->value = t->resetValue;
                    break;
                default:
                    break;
            }
        }
    }
}

void V3D_SetTriggerBox(V3DTRIGGER* trigger, const double* box) {
    if (trigger && box)
        std::memcpy(trigger->box, box, sizeof trigger->box);
}

// A null normal keeps the old one while the threshold still changes. The normal is not scaled to
// unit length here, so a longer one makes the same threshold easier to pass.
void V3D_SetTriggerPlane(V3DTRIGGER* trigger, const float* normal, float threshold) {
    if (!trigger)
        return;
    if (normal)
        std::memcpy(trigger->normal, normal, sizeof trigger->normal);
    trigger->threshold = threshold;
}

// The offsets are distances along the normal measured from the world origin, not from the box, and
// lower should not exceed upper.
void V3D_SetTriggerOffsets(V3DTRIGGER* trigger, float lower, float upper) {
    if (!trigger)
        return;
    trigger->lowerOffset = lower;
    trigger->upperOffset = upper;
}

// The second value replaces the first whenever the trigger fires in state 3.
void V3D_SetTriggerValues(V3DTRIGGER* trigger, float value, float resetValue) {
    if (!trigger)
        return;
    trigger->value = value;
    trigger->resetValue = resetValue;
}

// Read only when the trigger leaves state 0, so a timer already started keeps its value.
void V3D_SetTriggerDelay(V3DTRIGGER* trigger, float delay) {
    if (trigger)
        trigger->delay = delay;
}

// Stores the number unchecked; the update acts only on 0, 1 and 3.
void V3D_SetTriggerState(V3DTRIGGER* trigger, int state) {
    if (trigger)
        trigger->state = state;
}

// A null trigger reads as 0, the same as a trigger in state 0.
int V3D_GetTriggerState(V3DTRIGGER* trigger) {
    return trigger ? trigger->state : 0;
}
