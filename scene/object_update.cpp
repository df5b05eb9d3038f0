// Scene objects: the intrusive update queue and the update that applies one object's pending changes (detail nodes,
// transform, pose, lights, cloth anchors, audio emitter, move callbacks, interior placements); settling trees on the
// ground and material sets.
#include <algorithm>
#include <cmath>

#include "math/fast_sqrt.h"
#include "models/anim/v3d_anim.h"
#include "models/model_draw.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "render/matlib.h"
#include "render/matlib_update.h"
#include "render/v3d_light.h"
#include "scene/object_local.h"

using namespace objdetail;

namespace {

void Unlink(V3DOBJECT* o) {
    *o->queueBack = o->queueNext;
    if (o->queueNext)
        o->queueNext->queueBack = o->queueBack;
    o->queueBack = nullptr;
    o->queueNext = nullptr;
}

void ShowDetail(V3DOBJECT* o) {
    if (o->detailList)
        for (V3DLISTNODE* n = o->detailList->head; n; n = n->next)
            V3D_ShowInstanceNodeState(static_cast<V3DINSTANCENODE*>(n->data));
    if (o->shellNodeState) {
        V3D_HideInstanceNodeState(static_cast<V3DINSTANCENODE*>(o->shellNodeState));
        V3D_ShowInstanceNodeState(static_cast<V3DINSTANCENODE*>(o->baseNodeState));
    }
}

}  // namespace

void objdetail::PoseObject(V3DOBJECT* o) {
    if (o->noteTrack)
        V3D_AnimateModel(o->model, o->noteTrack, o->frame, 0, o->noteTrack->frameCount - 1);
    if (!o->model)
        return;
    V3D_SetNodeMatrix(o->baseNode, &o->rotation);
    if (o->model->skin)
        V3D_UpdateSkinnedModelMatrices(o->model, 0);
    else
        V3D_UpdateModelMatrices(o->model);
    V3D_StoreInstanceTransforms(o->position, o->instance);
    V3D_UpdateObjectLights(o);
}

namespace {

void AnchorCloth(V3DOBJECT* o) {
    if (!o->cloth || o->cloth->count == 0)
        return;
    double t[3];
    Translation(o->baseMatrix, t);
    V3DMATRIX m;
    PivotRotation(o, t, &m);
    const double anchor[3] = {o->position[0] - t[0], o->position[1] - t[1], o->position[2] - t[2]};
    auto hook = V3D_SceneOwners().clothAnchor;
    for (V3DLISTNODE* n = o->cloth->head; n; n = n->next) {
        auto* piece = static_cast<V3DOBJCLOTH*>(n->data);
        if (hook)
            hook(piece->cloth, &m, anchor);
        // The cloth carries its own shape: its node state keeps no rotation.
        if (V3DINSTANCENODE* state = V3D_GetInstanceNodeState(piece->node, o->instance))
            for (V3DMATRIX* block : {&state->worldMatrix, &state->inverseWorldMatrix})
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j)
                        block->m[i * 4 + j] = i == j ? 1.0f : 0.0f;
    }
}

void MoveEmitter(V3DOBJECT* o) {
    if (!(o->flags & V3D_OBJF_AUDIO_EMITTER) || !o->matLib)
        return;
    double position[3] = {o->position[0], o->position[1], o->position[2]};
    if (V3DNODE* node = V3D_FindNode("audio_emitter", o->model)) {
        float p[3];
        V3D_GetNodeWorldPosition(node, p);
        for (int i = 0; i < 3; ++i)
            position[i] += p[i];
    }
    V3D_MatLib_SetSoundPosition(o->matLib, position);
}

void CallCallbacks(V3DOBJECT* o) {
    if (!o->callbacks)
        return;
    V3DLISTNODE* next;
    for (V3DLISTNODE* n = o->callbacks->head; n; n = next) {
        // A callback may remove its own record.
        next = n->next;
        auto* cb = static_cast<V3DMOVECALLBACK*>(n->data);
        if (cb->function)
            cb->function(cb, cb->userWord);
    }
}

void PlaceInteriors(V3DOBJECT* o) {
    if (!o->placement)
        return;
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    if (o->level && owners.updateInteriorMatrix)
        owners.updateInteriorMatrix(o->portalNode, o->placement);
    if (!o->childPortals)
        return;
    for (V3DLISTNODE* n = o->childPortals->head; n; n = n->next) {
        auto* child = static_cast<V3DOBJECT*>(n->data);
        if (child->kind == V3D_OBJ_PORTAL && child->level) {
            if (owners.updateInteriorMatrix)
                owners.updateInteriorMatrix(child->portalNode, child->placement);
        } else if (owners.updateChildPortalMatrix) {
            owners.updateChildPortalMatrix(child->placement, o->placement);
        }
    }
}

// The lines of an object that its update reads (0 to 8, see V3DOBJECT) and the first two of its instance.
void PrefetchObjectUpdate(const V3DOBJECT* o) {
    const char* p = reinterpret_cast<const char*>(o);
    for (int line = 0; line < 9; ++line)
        __builtin_prefetch(p + 64 * line);
    PrefetchInstance(o);
}

}  // namespace

V3DOBJECT* V3D_QueueObjectUpdate(V3DOBJECT* object) {
    if (!Real(object) || object->queueBack || !object->scene || (!object->instance && object->kind != V3D_OBJ_TREE))
        return object;
    auto** head = reinterpret_cast<V3DOBJECT**>(&object->scene->updateQueue);
    object->queueNext = *head;
    if (*head)
        (*head)->queueBack = &object->queueNext;
    *head = object;
    object->queueBack = head;
    return object;
}

void V3D_UpdateSceneObject(V3DOBJECT* o) {
    if (!Real(o) || !o->queueBack)
        return;
    Unlink(o);
    ShowDetail(o);
    if (o->transformDirty) {
        V3DSCENEOWNERS& owners = V3D_SceneOwners();
        V3DSKY* sky = o->scene->sky;
        o->shadowStamp = sky ? (owners.skyShadowCounter ? owners.skyShadowCounter(sky) : 0) - 1 : -1;
        V3D_ComputeObjectTransform(o);
        if (o->flags & V3D_OBJF_CUTOUTS)
            V3D_UpdateObjectScrubShape(o);
        if (o->kind == V3D_OBJ_TREE) {
            // A tree has no model whose transform would clear the mark.
            o->transformDirty = 0;
            if (owners.setTreePosition)
                owners.setTreePosition(o->treeInstance, o->position);
            return;
        }
    }
    for (int i = 0; i < 3; ++i)
        o->rotation.m[4 * i + 3] = -o->baseMatrix.m[4 * i + 3];
    // Objects with a draw callback are posed by their owner.
    if (!o->drawCallback)
        PoseObject(o);
    AnchorCloth(o);
    MoveEmitter(o);
    CallCallbacks(o);
    PlaceInteriors(o);
}

void V3D_PoseSceneObject(V3DOBJECT* o) {
    if (!Real(o) || !o->model)
        return;
    V3D_UpdateSceneObject(o);
    for (int i = 0; i < 3; ++i)
        o->rotation.m[4 * i + 3] = -o->baseMatrix.m[4 * i + 3];
    PoseObject(o);
}

void V3D_FlushObjectUpdates(V3DSCENE* scene) {
    if (!scene)
        return;
    // The queue moves to a head of its own and is drained from that head, so that what an update's callbacks do
    // to the queue stays safe: an object they delete unlinks itself from it (and is never reached), one they queue
    // again goes onto the scene's new queue (the next flush updates it), and one still waiting is updated once.
    V3DOBJECT* pending = static_cast<V3DOBJECT*>(scene->updateQueue);
    scene->updateQueue = nullptr;
    if (pending)
        pending->queueBack = &pending;
    while (pending) {
        // The update of an object reads most of its lines and rewrites every node state of its instance: while one
        // object is updated, the next one's states are asked for and the one after it's lines and instance.
        if (const V3DOBJECT* next = pending->queueNext) {
            PrefetchInstanceStates(next);
            if (const V3DOBJECT* after = next->queueNext)
                PrefetchObjectUpdate(after);
        }
        V3D_UpdateSceneObject(pending);
    }
}

void V3D_UpdateObjectLights(V3DOBJECT* object) {
    if (!Real(object) || !object->lights)
        return;
    for (V3DLISTNODE* n = object->lights->head; n; n = n->next) {
        auto* light = static_cast<V3DLIGHT*>(n->data);
        auto* definition = static_cast<V3DMODELLIGHT*>(light->source);
        V3DNODE* node = definition ? definition->node : nullptr;
        if (!node)
            continue;
        float p[3];
        V3D_GetNodeWorldPosition(node, p);
        for (int i = 0; i < 3; ++i)
            light->position[i] = double(p[i]) + object->position[i];
        light->dirty = 1;
        if (light->kind == V3D_LIGHT_GLOBAL || light->kind == V3D_LIGHT_SPOT) {
            const float* m = node->worldMatrix.m;
            const float* a = definition->direction;
            for (int i = 0; i < 3; ++i)
                light->direction[i] = m[i * 4] * a[0] + m[i * 4 + 1] * a[1] + m[i * 4 + 2] * a[2];
            V3D_FastNormalize(light->direction);
        }
    }
}

void V3D_SettleTreesOnTerrain(V3DSCENE* scene, double x, double y, double r) {
    if (!scene)
        return;
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    int stamp = -1;
    float k = 1.0f;
    if (scene->sky) {
        stamp = (owners.skyShadowCounter ? owners.skyShadowCounter(scene->sky) : 0) - 5;
        k = 6.0f;
    }
    const double centre[3] = {x, y, 0.0};
    if (scene->scrub && owners.scrubInvalidateArea)
        owners.scrubInvalidateArea(scene->scrub, centre, float(r));
    V3DLISTNODE* first = scene->lists[V3D_SCENELIST_TERRAINS]->head;
    V3DTERRAIN* ground = first ? static_cast<V3DOBJECT*>(first->data)->terrain : nullptr;
    auto height = [&](float px, float py) {
        return ground && owners.terrainHeight ? owners.terrainHeight(ground, px, py) : 0.0f;
    };
    float offsets[6][2];
    for (int i = 0; i < 6; ++i) {
        const float angle = float(i) * 60.0f * 0.017453292f;
        offsets[i][0] = 100.0f * std::cos(angle);
        offsets[i][1] = 100.0f * std::sin(angle);
    }
    const float r2 = float(r * r);
    for (V3DLISTNODE* n = scene->lists[V3D_SCENELIST_TREES]->head; n; n = n->next) {
        auto* tree = static_cast<V3DOBJECT*>(n->data);
        const float dx = float(tree->position[0] - x), dy = float(tree->position[1] - y);
        const float d = dx * dx + dy * dy - r2;
        void* type = V3D_GetObjectTreeType(tree);
        const float e = k * (type && owners.treeTypeRadius ? owners.treeTypeRadius(type) : 0.0f);
        if (!(e * e > d))
            continue;
        const float tx = float(tree->position[0]), ty = float(tree->position[1]);
        float lowest = height(tx, ty);
        for (const auto& offset : offsets)
            lowest = std::min(lowest, height(tx + offset[0], ty + offset[1]));
        tree->position[2] = lowest;
        tree->shadowStamp = stamp;
        // The drawn tree follows its object.
        if (owners.setTreePosition && tree->treeInstance)
            owners.setTreePosition(tree->treeInstance, tree->position);
    }
}

void V3D_SetObjectMaterialSet(V3DOBJECT* object, const char* name) {
    if (!Real(object) || !object->instance || !object->matLib)
        return;
    V3D_MatLib_SelectMaterialSet(object->matLib, name);
    V3D_ResetInstanceMaterials(object->instance);
}
