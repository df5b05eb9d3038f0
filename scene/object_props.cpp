// Scene objects: what the node properties of an object's model switch on (swarms, detail nodes, shadow and sort flags,
// particle effects, cloth), the shell node and the end of creation.
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "core/log.h"
#include "math/v3d_rotation.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "scene/object_local.h"

using namespace objdetail;

namespace {

// Turns the text properties of a model's nodes into working parts of one object while it is being
// created. ApplyNodeProperties walks the nodes once, sets flag bits on them and passes values to
// AddSwarm, AddParticleEffect and AddCloth, which reach their subsystems through optional hooks in
// V3D_SceneOwners and make nothing when the creating hook is not set. FinishCreation has to follow
// it, because it converts the detail list that the walk filled and registers the object if cloth
// was made.
constexpr int kMaxSwarmMembers = 4096;  // a model file asks for the count; more are not made
constexpr float kDefaultShellDistance = 5000.0f;

// (integer part of metres x 100) squared, saturated to the int32 range; not-a-number reads as 0.
int32_t DetailDistance2(float metres) {
    // 12.345 metres become 1234 units and the result 1522756. Squaring drops the sign, so -5 reads
    // like 5. The NaN test must precede the integer cast, which is undefined for NaN.
    const double units = std::trunc(double(metres) * 100.0);
    if (!(units == units))
        return 0;
    const double magnitude = std::fabs(units);
    if (magnitude >= 46341.0)  // 46341^2 passes INT32_MAX
        return INT32_MAX;
    const int64_t d = int64_t(magnitude);
    return int32_t(d * d);
}

void AddSwarm(V3DOBJECT* o, V3DNODE* node, const char* value) {
    auto add = V3D_SceneOwners().addSwarmEffect;
    if (!add)
        return;
    char texture[64];
    ItemText(value, 1, texture, sizeof texture);
    const float offset[3] = {ItemFloat(value, 2), ItemFloat(value, 3), ItemFloat(value, 4)};
    int count = ItemInt(value, 6);
    // The count comes from the model's text, so it is bounded before use: -3 becomes 0 and 5000
    // becomes 4096. The swarm is still requested with the bounded count.
    if (count < 0 || count > kMaxSwarmMembers) {
        LogPrintf(1, "swarm on node %s: member count %d cut to 0..%d\n", V3D_GetNodeName(node), count,
                  kMaxSwarmMembers);
        count = count < 0 ? 0 : kMaxSwarmMembers;
    }
    float weights[7];
    // The weights are items 7 to 13; those missing from the text read as 0.
    for (int i = 0; i < 7; ++i)
        weights[i] = ItemFloat(value, 7 + i);
    add(o->scene, o, texture, node, offset, V3D_EFFECT_NODE_KEY, count, weights);
}

void AddParticleEffect(V3DOBJECT* o, V3DNODE* node, const char* value) {
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    if (!owners.copyParticleSystem)
        return;
    char name[64];
    ItemText(value, 0, name, sizeof name);
    auto* e = static_cast<V3DEFFECT*>(V3D_PoolAlloc(o->scene->effectPool));
    if (!e)
        return;
    std::memset(e, 0, sizeof *e);
    // One frame back, so a new effect does not carry the current frame's number.
    e->frameStamp = o->scene->frame - 1;
    e->kind = 1;
    e->state = V3D_EFFECT_NODE_KEY;
    e->oriented = ItemInt(value, 1) == 1;
    e->owner = o;
    e->instance = o->instance;
    e->node = node;
    e->system = owners.copyParticleSystem(o->scene->matLib, name);
    // The record is on no list yet and has no system, so it goes straight back to the pool. Once a
    // system exists, FreeEffect has to release both.
    if (!e->system) {
        V3D_PoolFree(o->scene->effectPool, e);
        return;
    }
    const float position[3] = {float(o->position[0]), float(o->position[1]), float(o->position[2])};
    if (owners.moveParticleSystem)
        owners.moveParticleSystem(e->system, position);
    // Must be read before AddToList, which creates the list. It lets the object join the scene's
    // list of objects with effects once, not once per effect.
    const bool first = !o->effects;
    if (!AddToList(o->effects, 0, e)) {
        FreeEffect(o->scene, e);
        return;
    }
    if (first)
        V3D_ListAddTail(o->scene->lists[V3D_SCENELIST_WITH_EFFECTS], nullptr, 0, o);
}

void AddCloth(V3DOBJECT* o, V3DNODE* node, const char* value) {
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    // This changes the model's own node and happens even when no cloth hook is set.
    node->flags &= ~uint32_t(NODE_SPHERECULL);
    if (!owners.createCloth)
        return;
    if (!o->cloth && !(o->cloth = V3D_ListCreate()))
        return;
    // The pose turns the node about the base pivot t by the object's angles.
    double t[3];
    Translation(o->baseMatrix, t);
    V3D_MatFromEuler(&o->rotation, o->angles[0], o->angles[1], o->angles[2]);
    V3DMATRIX pose;
    PivotRotation(o, t, &pose);
    // The same offset LinearPart computes, position less base translation, so the cloth starts
    // where the object's model is placed.
    const double origin[3] = {o->position[0] - t[0], o->position[1] - t[1], o->position[2] - t[2]};
    auto* piece = static_cast<V3DOBJCLOTH*>(V3D_MallocHook(sizeof(V3DOBJCLOTH)));
    if (!piece)
        return;
    piece->node = node;
    piece->cloth = owners.createCloth(o->physicsWord, origin, node, &pose);
    // Ownership passes to o->cloth only when the append succeeds. Until then a failure has to free
    // the cloth first and then the piece that points to it.
    if (!piece->cloth || !V3D_ListAddTail(o->cloth, nullptr, 0, piece)) {
        if (piece->cloth && owners.freeCloth)
            owners.freeCloth(piece->cloth);
        V3D_FreeHook(piece);
        return;
    }
    // The wind hook is given the object, not the piece, so it is called after the piece is on
    // o->cloth.
    if (owners.setClothWind)
        owners.setClothWind(o, o->scene->windDirection, o->scene->windSpeed);
    if (!owners.pinClothVertex)
        return;
    // Every comma-separated index, the last one included.
    for (const char* p = value; p && *p;) {
        owners.pinClothVertex(LeadingInt(p), piece->cloth);
        const char* comma = std::strchr(p, ',');
        p = comma ? comma + 1 : nullptr;
    }
}

}  // namespace

namespace objdetail {

void ApplyNodeProperties(V3DOBJECT* o, bool interior) {
    bool flagsChanged = false;
    for (V3DLISTNODE* n = o->model->nodes->head; n; n = n->next) {
        auto* node = static_cast<V3DNODE*>(n->data);
        const char* value;
        if (!interior && V3D_GetNodeProperty(node, "swarm", &value))
            AddSwarm(o, node, value);
        // The list value is the squared distance, and the data is the model node until
        // FinishCreation replaces it.
        if (V3D_GetNodeProperty(node, "detail", &value))
            AddToList(o->detailList, DetailDistance2(ItemFloat(value, 0)), node);
        if (V3D_GetNodeProperty(node, "noshadow", &value)) {
            node->flags |= NODE_NOSHADOW;
            flagsChanged = true;
        }
        if (!interior && V3D_GetNodeProperty(node, "sortnear", &value)) {
            node->flags |= NODE_SORTNEAR;
            flagsChanged = true;
        }
        if (!interior && V3D_GetNodeProperty(node, "sortfar", &value)) {
            node->flags |= NODE_SORTFAR;
            flagsChanged = true;
        }
        if (V3D_GetNodeProperty(node, "partsys", &value))
            AddParticleEffect(o, node, value);
        if (V3D_GetNodeProperty(node, "cloth", &value))
            AddCloth(o, node, value);
    }
    // Done once after the walk, when the nodes have all their flags, and only if one of the three
    // flag properties was found.
    if (flagsChanged)
        V3D_ResetInstanceNodes(o->instance);
}

void FinishCreation(V3DOBJECT* o) {
    if (o->cloth && o->cloth->count > 0)
        V3D_ListAddTail(o->scene->lists[V3D_SCENELIST_CLOTH], nullptr, 0, o);
    // Each entry's data changes from a model node to that node's state in the instance. This must
    // run only once per list, since a second pass would treat the states as nodes. Without an
    // instance the entries become null.
    if (o->detailList)
        for (V3DLISTNODE* n = o->detailList->head; n; n = n->next)
            n->data = o->instance ? V3D_GetInstanceNodeState(static_cast<V3DNODE*>(n->data), o->instance) : nullptr;
    if (V3DNODE* shell = V3D_FindNode("shellobj", o->model)) {
        float distance = kDefaultShellDistance;
        const char* value;
        if (V3D_GetNodeProperty(shell, "distance", &value))
            distance = ItemFloat(value, 0) * 100.0f;
        // The radius is added so that the distance counts from the object's edge. A "distance" of
        // 30 gives 3000 units, and with a radius of 200 the stored square is 3200 * 3200 =
        // 10240000.
        const float d = float(o->radius) + distance;
        o->shellDistance2 = d * d;
        o->shellNodeState = o->instance ? V3D_GetInstanceNodeState(shell, o->instance) : nullptr;
        o->baseNodeState = o->instance && o->baseNode ? V3D_GetInstanceNodeState(o->baseNode, o->instance) : nullptr;
    }
    V3D_QueueObjectUpdate(o);
}

}  // namespace objdetail
