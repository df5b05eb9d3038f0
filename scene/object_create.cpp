// Scene objects: the creators of every kind with the features their model's node names and properties switch on, the
// library bookkeeping, the object event hooks and deletion.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/alloc.h"
#include "core/spatial_hash.h"
#include "math/v3d_rotation.h"
#include "models/model_queries.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "render/matlib.h"
#include "scene/lights/v3d_lights.h"
#include "scene/object_local.h"
#include "scene/scene_local.h"
#include "scene/v3d_frame.h"
#include "scene/v3d_scene_system.h"

// Creates, registers and deletes the objects of a scene. A creator takes a zeroed block through
// NewObject, fills its fields, puts the object on the scene list of its kind and, for models and
// interiors, runs CommonStart, CommonMiddle and FinishCreation. Delete undoes these registrations
// and gives the block back last, since the steps before it still read the object. Scene lists hold
// plain pointers, and many memberships are mirrored by a flag or a non-null field, so the two must
// change together. Calls into other systems go through V3D_SceneOwners, whose entries are tested
// for null before use.
V3DOBJECT V3D_NullObject{};
V3DObjectEventHook V3D_PhysicsEventHook = nullptr;

static_assert(sizeof(V3DOBJECT) <= scenedetail::kObjectBlock, "an object fits its pool block");
// The object's lines (see V3DOBJECT): blocks start on a line, the loops' fields sit in lines 0 to 2, the setters'
// in line 1, and each matrix fills a line of its own.
static_assert(scenedetail::kObjectBlock % 64 == 0, "object blocks start on cache lines");
static_assert(offsetof(V3DOBJECT, effects) + sizeof(V3DLIST*) <= 3 * 64, "the loops' fields fit lines 0 to 2");
static_assert(offsetof(V3DOBJECT, position) / 64 == 1 && (offsetof(V3DOBJECT, queueNext) + 7) / 64 == 1,
              "the setters' fields and the queue links share line 1");
// These offsets count from the start of the object, so they only mean whole cache lines because
// the pool blocks themselves are a multiple of 64 bytes.
static_assert(offsetof(V3DOBJECT, rotation) % 64 == 0 && offsetof(V3DOBJECT, baseMatrix) % 64 == 0,
              "each matrix fills one line");
static_assert(sizeof(V3DEFFECT) <= scenedetail::kEffectBlock, "an effect fits its pool block");
static_assert(sizeof(V3DMOVECALLBACK) <= scenedetail::kCallbackBlock, "a callback fits its pool block");
static_assert(sizeof(V3DHOOKRECORD) <= scenedetail::kHookBlock, "a hook record fits its pool block");

using namespace objdetail;

namespace {

// Stands in for "no limit" as a squared distance: it still fits a float, whose largest value is
// about 3.4e38, and lies above any squared distance a scene can reach.
constexpr float kBigDistance = 1e38f;

// A null position leaves the coordinates as they are, which after NewObject means the origin. The
// angles are stored unchanged and are what PivotRotation and cloning read later.
void Place(V3DOBJECT* o, const double* position, float a, float b, float c) {
    if (position)
        std::copy(position, position + 3, o->position);
    o->angles[0] = a;
    o->angles[1] = b;
    o->angles[2] = c;
}

int VideoCount(V3DMATLIB* lib) {
    return V3D_MatLib_Count(lib, V3D_ML_STREAMS) + V3D_MatLib_Count(lib, V3D_ML_MOVIES);
}

int FlashCount(V3DMATLIB* lib) {
    return V3D_MatLib_Count(lib, V3D_ML_FLASHMOVIES);
}

// A Flash movie has one owner object per scene.
bool FlashOwned(V3DSCENE* scene, V3DMATLIB* lib) {
    if (!lib || FlashCount(lib) <= 0)
        return false;
    // The list holds owner objects, not libraries, so the match goes through each owner's matLib.
    for (V3DLISTNODE* n = scene->lists[V3D_SCENELIST_FLASH]->head; n; n = n->next)
        if (static_cast<V3DOBJECT*>(n->data)->matLib == lib)
            return true;
    return false;
}

// Registers the object as a user of its library. The value of a library's node in the scene list
// counts the objects using it: the first adds a node with 1, a second raises it to 2. Objects
// without a library register nothing.
void UseLibrary(V3DOBJECT* o) {
    V3DMATLIB* lib = o->matLib;
    if (!lib)
        return;
    // The library's media report their events with this object as their context.
    lib->sceneObject = o;
    V3DLIST* libs = o->scene->lists[V3D_SCENELIST_MATLIBS];
    V3DLISTNODE* n = libs->head;
    while (n && n->data != lib)
        n = n->next;
    if (n)
        ++n->value;
    else
        V3D_ListAddTail(libs, nullptr, 1, lib);
    // The flag records that the object is on the matching list. ReleaseLibrary goes by the flag
    // alone, so it undoes exactly what was done here even if the library's media counts have
    // changed since.
    if (VideoCount(lib) > 0) {
        o->flags |= V3D_OBJF_VIDEO;
        V3D_ListAddTail(o->scene->lists[V3D_SCENELIST_VIDEO], nullptr, 0, o);
    }
    if (FlashCount(lib) > 0) {
        o->flags |= V3D_OBJF_FLASH;
        V3D_ListAddTail(o->scene->lists[V3D_SCENELIST_FLASH], nullptr, 0, o);
    }
}

// Counterpart of UseLibrary. With two users the count falls from 2 to 1 and the node stays; the
// second release brings it to 0 and takes the library off the scene's list. The library itself is
// not freed here.
void ReleaseLibrary(V3DOBJECT* o) {
    V3DMATLIB* lib = o->matLib;
    if (!lib)
        return;
    V3DSCENE* s = o->scene;
    if (o->flags & V3D_OBJF_VIDEO)
        V3D_ListRemoveData(s->lists[V3D_SCENELIST_VIDEO], o);
    if (o->flags & V3D_OBJF_FLASH)
        V3D_ListRemoveData(s->lists[V3D_SCENELIST_FLASH], o);
    V3DLIST* libs = s->lists[V3D_SCENELIST_MATLIBS];
    for (V3DLISTNODE* n = libs->head; n; n = n->next)
        if (n->data == lib) {
            // Removing the node ends the search at once, because the loop's step would read the
            // next pointer of a node that is gone.
            if (--n->value <= 0)
                V3D_ListRemoveNode(libs, n);
            break;
        }
    // The library must not name a freed object as its media context.
    if (lib->sceneObject == o)
        lib->sceneObject = nullptr;
}

// Looks the base node up once and keeps it, since the shadow test and the base properties read it
// afterwards. This must therefore run before CommonStart and CommonMiddle.
void HideAndCopyBase(V3DOBJECT* o) {
    o->baseNode = V3D_FindNode("base", o->model);
    V3D_HideNodes(o->model, "occlude*");
    if (o->baseNode)
        V3D_GetNodeBaseMatrices(o->baseNode, &o->baseMatrix, &o->inverseBaseMatrix);
}

// An object casts a shadow unless its model has a "bip01" node, its base node carries "noshadow",
// or the scene has no sky. The stamp starts at the sky's current counter, or at 0 when no counter
// is supplied.
void TakeShadow(V3DOBJECT* o) {
    const char* value;
    if (V3D_FindNode("bip01", o->model) || V3D_GetNodeProperty(o->baseNode, "noshadow", &value) || !o->scene->sky)
        return;
    o->flags |= V3D_OBJF_CASTS_SHADOW;
    auto counter = V3D_SceneOwners().skyShadowCounter;
    o->shadowStamp = counter ? counter(o->scene->sky) : 0;
}

// Registers with the main terrain only. If the scene has none at this moment, the planes stay with
// the object and nothing is registered.
void RegisterClipper(V3DOBJECT* o) {
    auto add = V3D_SceneOwners().terrainAddClipper;
    if (o->clipper && o->scene->mainTerrain && add)
        add(o->clipper, o->scene->mainTerrain);
}

void UnregisterClipper(V3DOBJECT* o) {
    if (!o->clipper)
        return;
    // The terrain was given this very pointer, so it has to drop it before the planes are freed.
    auto remove = V3D_SceneOwners().terrainRemoveClipper;
    if (o->scene->mainTerrain && remove)
        remove(o->clipper, o->scene->mainTerrain);
    V3D_FreeClipperPlanes(o->clipper);
    o->clipper = nullptr;
}

// The occluder flag goes with membership of the occluder list, and Delete tests the flag to decide
// whether to search that list. The occludee node is merely remembered and the audio mark is a flag
// without a list.
void MarkNodes(V3DOBJECT* o) {
    o->occludeeNode = V3D_FindNode("occludee", o->model);
    if (V3D_FindNode("occluder", o->model)) {
        V3D_ListAddTail(o->scene->lists[V3D_SCENELIST_OCCLUDERS], nullptr, 0, o);
        o->flags |= V3D_OBJF_OCCLUDER;
    }
    if (V3D_FindNode("audio_emitter", o->model))
        o->flags |= V3D_OBJF_AUDIO_EMITTER;
}

void BaseProperties(V3DOBJECT* o) {
    const char* value;
    if (V3D_GetNodeProperty(o->baseNode, "animdist", &value)) {
        o->flags |= V3D_OBJF_OWN_ANIMDIST;
        // The property is scaled by 100 and kept squared, so a distance check needs no square
        // root: "50" becomes 5000 and is stored as 25000000. The product is formed in double
        // before it is stored.
        const double d = double(ItemFloat(value, 0)) * 100.0;
        o->animDistance2 = d * d;
    }
    if (V3D_GetNodeProperty(o->baseNode, "forceeffects", &value))
        o->flags |= V3D_OBJF_FORCE_EFFECTS;
}

// The steps model and interior creation share after the kind-specific ones: library, cut-outs, shadow.
void CommonStart(V3DOBJECT* o) {
    UseLibrary(o);
    V3D_UpdateObjectScrubShape(o);
    TakeShadow(o);
}

// Occluder and emitter marks, instance, base properties, lights, hooks and node properties.
void CommonMiddle(V3DOBJECT* o, bool interior) {
    MarkNodes(o);
    o->instance = V3D_CreateModelInstance(o->model);
    BaseProperties(o);
    V3D_CreateObjectLights(o);
    // Event 0 reaches the hooks when the instance, the base properties and the lights exist, but
    // before the node properties are applied.
    CallEventHooks(o, 0);
    ApplyNodeProperties(o, interior);
}

// Each light leaves the light manager before it is freed, so the manager is not left with a
// pointer to it. The list goes last because its nodes drive the loop.
void FreeLights(V3DOBJECT* o) {
    if (!o->lights)
        return;
    V3DLIGHTMAN* manager = V3D_GetSceneLightManager();
    for (V3DLISTNODE* n = o->lights->head; n; n = n->next) {
        auto* light = static_cast<V3DLIGHT*>(n->data);
        V3D_RemoveLight(light, manager);
        V3D_FreeLight(light);
    }
    V3D_ListDestroy(o->lights);
    o->lights = nullptr;
}

// The records come from the scene's hook pool and go back there. This needs a valid o->scene, so
// it must run before the object's own block is released.
void FreeHooks(V3DOBJECT* o) {
    if (!o->hooks)
        return;
    for (V3DLISTNODE* n = o->hooks->head; n; n = n->next)
        V3D_PoolFree(o->scene->hookPool, n->data);
    V3D_ListDestroy(o->hooks);
    o->hooks = nullptr;
}

// Detached callbacks move to the scene's orphan list; the owner hears of it unless the scene itself goes.
void DetachCallbacks(V3DOBJECT* o, bool notify) {
    if (!o->callbacks)
        return;
    V3DSCENE* s = o->scene;
    V3DLISTNODE* next;
    for (V3DLISTNODE* n = o->callbacks->head; n; n = next) {
        // The call may remove its record (and so this node): take the next one first.
        next = n->next;
        auto* cb = static_cast<V3DMOVECALLBACK*>(n->data);
        // The record changes lists before its function is called, so the callee finds it already
        // detached, with the scene in its object field. It is moved, not freed, and outlives the
        // object.
        V3D_ListRemoveNode(o->callbacks, n);
        cb->attached = 0;
        cb->object = s;
        V3D_ListAddTail(s->lists[V3D_SCENELIST_ORPHAN_CALLBACKS], nullptr, 0, cb);
        if (notify && cb->function)
            cb->function(cb, cb->userWord);
    }
    V3D_ListDestroy(o->callbacks);
    o->callbacks = nullptr;
}

// Frees the exclusions and then has the scrub rebuild the area they covered. Position and
// cutoutRadius must still hold the values the cut-outs were made with when this runs.
void FreeCutouts(V3DOBJECT* o) {
    if (!o->cutouts)
        return;
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    void* container =
        o->scene->scrub && owners.scrubFirstContainer ? owners.scrubFirstContainer(o->scene->scrub) : nullptr;
    for (V3DLISTNODE* n = o->cutouts->head; n; n = n->next)
        if (owners.freeScrubExclusion)
            owners.freeScrubExclusion(n->data, container);
    V3D_ListDestroy(o->cutouts);
    o->cutouts = nullptr;
    if (o->scene->scrub && owners.scrubInvalidateArea)
        owners.scrubInvalidateArea(o->scene->scrub, o->position, o->cutoutRadius);
}

// Each piece has two owners: the cloth inside it goes back through the scene owners' entry, while
// the record around it is heap memory released here. The object then leaves the scene's cloth
// list, which it is on only while it has pieces.
void FreeCloth(V3DOBJECT* o) {
    if (!o->cloth)
        return;
    auto freeCloth = V3D_SceneOwners().freeCloth;
    for (V3DLISTNODE* n = o->cloth->head; n; n = n->next) {
        auto* piece = static_cast<V3DOBJCLOTH*>(n->data);
        if (freeCloth)
            freeCloth(piece->cloth);
        V3D_FreeHook(piece);
    }
    V3D_ListDestroy(o->cloth);
    o->cloth = nullptr;
    V3D_ListRemoveData(o->scene->lists[V3D_SCENELIST_CLOTH], o);
}

void FreeEffects(V3DOBJECT* o) {
    if (!o->effects)
        return;
    V3DSCENE* s = o->scene;
    V3D_ListRemoveData(s->lists[V3D_SCENELIST_WITH_EFFECTS], o);
    for (V3DLISTNODE* n = o->effects->head; n; n = n->next) {
        // The effect must leave this list before it is freed. V3D_DeleteSceneObjects later frees
        // whatever the list still holds, and a leftover entry would be freed twice.
        V3D_ListRemoveData(s->lists[V3D_SCENELIST_FREE_EFFECTS], n->data);
        FreeEffect(s, static_cast<V3DEFFECT*>(n->data));
    }
    V3D_ListDestroy(o->effects);
    o->effects = nullptr;
}

// Deletion; teardown (the scene's destruction) calls no hooks and no callbacks, and its caller has already taken the
// object off its kind's list (searching a long list for every object would make the teardown quadratic).
void Delete(V3DOBJECT* o, bool teardown) {
    V3DSCENE* s = o->scene;
    // The hooks run first, while the object is still whole. Terrain and box objects are left out
    // because their creators announce no event 0 either.
    if (!teardown && o->kind != V3D_OBJ_TERRAIN && o->kind != V3D_OBJ_BOX)
        CallEventHooks(o, 1);
    V3D_ForgetOcclusionObject(o);
    // queueBack points at the pointer that leads to this object, either the queue's head or the
    // previous object's queueNext. The object can thus be unlinked without a search, and the
    // follower inherits the back pointer.
    if (o->queueBack) {
        *o->queueBack = o->queueNext;
        if (o->queueNext)
            o->queueNext->queueBack = o->queueBack;
        o->queueBack = nullptr;
        o->queueNext = nullptr;
    }
    ReleaseLibrary(o);
    FreeLights(o);
    FreeHooks(o);
    DetachCallbacks(o, !teardown);
    FreeCutouts(o);
    V3D_ListDestroy(o->detailList);
    o->detailList = nullptr;
    FreeCloth(o);
    if (o->flags & V3D_OBJF_OCCLUDER)
        V3D_ListRemoveData(s->lists[V3D_SCENELIST_OCCLUDERS], o);
    // This also removes the trigger from the scene's list and clears the flag on the object, so it
    // needs both the object and its scene intact.
    if (o->trigger)
        V3D_RemoveTriggerVolume(o->trigger);
    if (o->drawCallback)
        V3D_ListRemoveData(s->lists[V3D_SCENELIST_DRAW_CALLBACK], o);
    FreeEffects(o);
    if (o->hashEntry) {
        V3D_SpatialHashRemove(o->hashEntry, s->objectHash);
        o->hashEntry = nullptr;
    }
    if (o->noteTrack)
        V3D_ListRemoveData(s->lists[V3D_SCENELIST_ANIMATED], o);
    V3D_FreeModelInstance(o->instance);
    o->instance = nullptr;
    // What remains depends on the kind. Each case takes the object off its kind's list itself,
    // except in a teardown, where the caller has already done so.
    switch (o->kind) {
        case V3D_OBJ_TERRAIN:
            if (!teardown)
                V3D_ListRemoveData(s->lists[V3D_SCENELIST_TERRAINS], o);
            break;
        case V3D_OBJ_MODEL:
            UnregisterClipper(o);
            if (!teardown)
                V3D_ListRemoveData(s->lists[V3D_SCENELIST_MODELS], o);
            break;
        case V3D_OBJ_INTERIOR:
        case V3D_OBJ_PORTAL:
        case V3D_OBJ_PORTAL_NODE:
            if (o->kind == V3D_OBJ_INTERIOR && V3D_SceneOwners().leaveLightVolumeFades)
                V3D_SceneOwners().leaveLightVolumeFades(s, o);
            UnregisterClipper(o);
            // An interior or portal that goes away can change which cell a model belongs to. In a
            // teardown the step is pointless, as the models are deleted before the interiors and
            // portals.
            if (!teardown)
                DirtyModelCells(s);
            FreePlacement(o);
            if (o->kind == V3D_OBJ_INTERIOR) {
                if (!teardown)
                    V3D_ListRemoveData(s->lists[V3D_SCENELIST_INTERIORS], o);
            } else {
                // A parent that was deleted first has cleared this pointer in FreePlacement. If it
                // is still set, the parent is alive and must lose its entry for this portal.
                if (o->parent)
                    V3D_ListRemoveData(o->parent->childPortals, o);
                if (!teardown)
                    V3D_ListRemoveData(s->lists[V3D_SCENELIST_PORTALS], o);
            }
            break;
        case V3D_OBJ_TREE:
            if (o->treeInstance && V3D_SceneOwners().freeTreeInstance)
                V3D_SceneOwners().freeTreeInstance(o->treeInstance);
            if (!teardown)
                V3D_ListRemoveData(s->lists[V3D_SCENELIST_TREES], o);
            break;
        case V3D_OBJ_BOX:
            // Balances the increment in V3D_AddBoxObject. A box object owns its model, unlike
            // model and interior objects, whose models are left untouched by deletion.
            --s->boxObjects;
            V3D_FreeModel(o->ownModel);
            if (!teardown)
                V3D_ListRemoveData(s->lists[V3D_SCENELIST_MODELS], o);
            break;
        default:
            break;
    }
    V3D_PoolFree(s->objectPool, o);
}

}  // namespace

// ---- Shared helpers -------------------------------------------------------------------------------------------------

namespace objdetail {

// The caller owns the block until it is on a scene list, and a creator that fails before that must
// return it to objectPool. Clearing the block makes every pointer null and every flag 0, so only
// fields with another default are set here.
V3DOBJECT* NewObject(V3DSCENE* scene, int kind) {
    auto* o = static_cast<V3DOBJECT*>(V3D_PoolAlloc(scene->objectPool));
    if (!o)
        return nullptr;
    std::memset(o, 0, sizeof *o);
    o->scene = scene;
    o->kind = kind;
    o->factor = 1.0f;
    o->visibleDistance2 = kBigDistance;
    o->lightVolume = -1;
    return o;
}

// Creates the list on first use, so a null list means the object has no such entries. On false the
// data was not stored and still belongs to the caller.
bool AddToList(V3DLIST*& list, int32_t value, void* data) {
    if (!list && !(list = V3D_ListCreate()))
        return false;
    return V3D_ListAddTail(list, nullptr, value, data) != nullptr;
}

namespace {
// The item's text bounds; begin == end for a missing item.
void ItemRange(const char* text, int n, const char** begin, const char** end) {
    const char* p = text ? text : "";
    for (int i = 0; i < n && *p; ++i) {
        const char* comma = std::strchr(p, ',');
        p = comma ? comma + 1 : p + std::strlen(p);
    }
    *begin = p;
    const char* comma = std::strchr(p, ',');
    *end = comma ? comma : p + std::strlen(p);
}
}  // namespace

// The buffer holds 15 characters and the terminator, matching the 15 characters LeadingInt looks
// at. A missing item reads as 0.
int32_t ItemInt(const char* text, int n) {
    char buffer[16];
    ItemText(text, n, buffer, sizeof buffer);
    return LeadingInt(buffer);
}

float ItemFloat(const char* text, int n) {
    const char *begin, *end;
    ItemRange(text, n, &begin, &end);
    while (begin < end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    // std::from_chars accepts a leading minus but no plus, so a plus is stepped over by hand: "
    // +2.5" gives 2.5. Text after the number is ignored, and a value too large for a float also
    // yields 0.
    if (begin < end && *begin == '+')
        ++begin;
    float value = 0.0f;
    // Locale-independent; text that is no number reads as 0.
    if (std::from_chars(begin, end, value).ec != std::errc())
        return 0.0f;
    return value;
}

void ItemText(const char* text, int n, char* out, int size) {
    const char *begin, *end;
    ItemRange(text, n, &begin, &end);
    // Cuts the item to fit and always leaves room for the terminator, so size must be at least 1.
    // With size 16 a 20-character item keeps its first 15.
    const size_t length = std::min(size_t(end - begin), size_t(size - 1));
    std::memcpy(out, begin, length);
    out[length] = 0;
}

int32_t LeadingInt(const char* text) {
    if (!text)
        return 0;
    const char* end = text + strnlen(text, 15);
    const char* p = text;
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    int64_t value = 0;
    // The loop stops as soon as the value passes INT32_MAX, so the 64-bit sum cannot overflow and
    // the clamp below settles the result. "99999999999" stops at 9999999999 and becomes
    // 2147483647, while "-2147483648" comes out exactly.
    while (p < end && *p >= '0' && *p <= '9' && value <= INT32_MAX)
        value = value * 10 + (*p++ - '0');
    if (negative)
        value = -value;
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Runs the hooks in the order they were added, each with the word given at registration. Event 0
// follows a creation, 1 precedes a deletion and 2 follows an interior switch.
void CallEventHooks(V3DOBJECT* object, int event) {
    V3DLIST* hooks = V3D_GetObjectEventHooks();
    if (!hooks)
        return;
    V3DLISTNODE* next;
    for (V3DLISTNODE* n = hooks->head; n; n = next) {
        // Taken before the call so that a hook may unregister itself. It must not remove the node
        // after its own, which is already held here.
        next = n->next;
        if (n->data)
            reinterpret_cast<V3DObjectEventHook>(n->data)(object, event, n->value);
    }
}

void FreeEffect(V3DSCENE* scene, V3DEFFECT* effect) {
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    // An effect queued for this frame's drawing leaves the draw list with its object.
    V3D_UnqueueEffect(scene, effect);
    // Kind 1 keeps its data in a particle system; the other kinds hand the whole effect to their
    // owner. Either way the data goes before the block that points to it.
    if (effect->kind == 1) {
        if (effect->system && owners.freeParticleSystem)
            owners.freeParticleSystem(effect->system);
    } else if (owners.freeEffectKindData) {
        owners.freeEffectKindData(effect);
    }
    V3D_PoolFree(scene->effectPool, effect);
}

// Places the rotation between a move by t and a move by -t, so the object turns about the point t
// instead of the origin. With t at zero only the plain rotation is left.
void PivotRotation(const V3DOBJECT* object, const double* t, V3DMATRIX* out) {
    V3DMATRIX to, rotation, from;
    V3D_MatTranslation(&to, float(t[0]), float(t[1]), float(t[2]));
    V3D_MatFromEuler(&rotation, object->angles[0], object->angles[1], object->angles[2]);
    V3D_MatTranslation(&from, float(-t[0]), float(-t[1]), float(-t[2]));
    V3D_MathEntries.MatMultiplyAffine(&to, &rotation, out);
    // The output is also the first operand here, so MatMultiplyAffine has to cope with writing
    // over its own input.
    V3D_MathEntries.MatMultiplyAffine(out, &from, out);
}

// Marks the objects on the models list, which includes boxes but not interiors. It is called when
// a placement appears or goes, since that can change the cell a model lies in.
void DirtyModelCells(V3DSCENE* scene) {
    for (V3DLISTNODE* n = scene->lists[V3D_SCENELIST_MODELS]->head; n; n = n->next)
        static_cast<V3DOBJECT*>(n->data)->cellDirty = 1;
}

}  // namespace objdetail

// ---- Creators -------------------------------------------------------------------------------------------------------

V3DOBJECT* V3D_AddModelObject(const double* position, V3DSCENE* scene, V3DMODEL* model, V3DMATLIB* library, float a,
                              float b, float c, int word1, int word2, int word3) {
    // A library whose Flash movies already have an owner in this scene is refused, before anything
    // is allocated.
    if (!scene || !model || FlashOwned(scene, library))
        return nullptr;
    V3DOBJECT* o = NewObject(scene, V3D_OBJ_MODEL);
    if (!o)
        return nullptr;
    o->physicsKind = V3D_PHYSICS_INSTANCE;
    o->transformDirty = o->cellDirty = o->rotationDirty = 1;
    o->matLib = library;
    o->model = model;
    Place(o, position, a, b, c);
    o->words[0] = word1;
    o->words[1] = word2;
    o->words[2] = word3;
    HideAndCopyBase(o);
    AddToSceneList(o, V3D_SCENELIST_MODELS);
    CommonStart(o);
    if (V3D_FindNode("clipper", model)) {
        V3D_HideNodes(model, "clipper*");
        // The transform is computed now because the clipper planes are built from the object's
        // rotation matrix, which is still all zero after NewObject.
        V3D_ComputeObjectTransform(o);
        o->clipper = V3D_BuildClipperPlanes(&o->rotation, model, nullptr, o->position);
        RegisterClipper(o);
    }
    CommonMiddle(o, false);
    FinishCreation(o);
    return o;
}

V3DOBJECT* V3D_AddInteriorObject(V3DSCENE* scene, V3DMODEL* model, V3DMATLIB* library, V3DLEVEL* level,
                                 const double* position, float a, float b, float c) {
    if (!scene || !model || !level || FlashOwned(scene, library))
        return nullptr;
    V3DOBJECT* o = NewObject(scene, V3D_OBJ_INTERIOR);
    if (!o)
        return nullptr;
    // Comes first among the steps that can fail, so giving back the block is the whole cleanup.
    // After this point creation runs to its end.
    if (!MakePlacement(o, level, 0, true)) {
        V3D_PoolFree(scene->objectPool, o);
        return nullptr;
    }
    DirtyModelCells(scene);
    // A plain assignment, so it must stay ahead of the steps that add flags; moved below them it
    // would wipe the marks for video, shadow and occluder.
    o->flags = V3D_OBJF_NO_CELL;
    o->physicsKind = V3D_PHYSICS_LEVEL;
    o->rotationDirty = o->transformDirty = 1;
    o->matLib = library;
    o->model = model;
    Place(o, position, a, b, c);
    HideAndCopyBase(o);
    o->portalNode = V3D_FindNode("portal", model);
    V3D_HideNodes(model, "portal*");
    V3D_HideNodes(model, "clipper*");
    V3D_ListAddTail(scene->lists[V3D_SCENELIST_INTERIORS], nullptr, 0, o);
    V3D_ComputeObjectTransform(o);
    o->clipper = V3D_BuildClipperPlanes(&o->rotation, model, nullptr, o->position);
    RegisterClipper(o);
    CommonStart(o);
    CommonMiddle(o, true);
    FinishCreation(o);
    return o;
}

V3DOBJECT* V3D_AddTreeObject(V3DSCENE* scene, void* treeType, const double* position) {
    auto create = V3D_SceneOwners().createTreeInstance;
    if (!scene || !treeType || !position || !create)
        return nullptr;
    V3DOBJECT* o = NewObject(scene, V3D_OBJ_TREE);
    if (!o)
        return nullptr;
    o->physicsKind = V3D_PHYSICS_TREE;
    // The tree instance is made before the object is listed, so a failure leaves no trace in the
    // scene. Delete returns the instance through freeTreeInstance.
    o->treeInstance = create(treeType, position);
    if (!o->treeInstance) {
        V3D_PoolFree(scene->objectPool, o);
        return nullptr;
    }
    std::copy(position, position + 3, o->position);
    V3D_ListAddTail(scene->lists[V3D_SCENELIST_TREES], nullptr, 0, o);
    CallEventHooks(o, 0);
    return o;
}

V3DOBJECT* V3D_AddTerrainObject(V3DSCENE* scene, V3DTERRAIN* terrain) {
    if (!scene || !terrain)
        return nullptr;
    V3DOBJECT* o = NewObject(scene, V3D_OBJ_TERRAIN);
    if (!o)
        return nullptr;
    o->visibleDistance2 = 0.0f;
    o->lightVolume = 0;
    o->terrain = terrain;
    // The first terrain added becomes the main one, the terrain that clippers register with; later
    // ones do not replace it.
    if (!scene->mainTerrain)
        scene->mainTerrain = terrain;
    V3D_ListAddTail(scene->lists[V3D_SCENELIST_TERRAINS], nullptr, 0, o);
    return o;
}

V3DOBJECT* V3D_AddBoxObject(const double* position, V3DSCENE* scene, const float* box, V3DMATERIAL* material, float a,
                            float b, float c) {
    if (!scene || !box)
        return nullptr;
    V3DOBJECT* o = NewObject(scene, V3D_OBJ_BOX);
    if (!o)
        return nullptr;
    o->transformDirty = o->cellDirty = o->rotationDirty = 1;
    o->lightVolume = 0;
    Place(o, position, a, b, c);
    o->baseMatrix = o->inverseBaseMatrix = V3D_IdentityMatrix;
    // The box is the minimum corner followed by the maximum corner. For {0, 0, 0, 4, 2, 6} the
    // centre is (2, 1, 3) and the edges passed below are 4, 2 and 6.
    const float centre[3] = {(box[0] + box[3]) * 0.5f, (box[1] + box[4]) * 0.5f, (box[2] + box[5]) * 0.5f};
    o->ownModel = V3D_CreateModel();
    // The node builder takes whole edge lengths: the node spans exactly the given box.
    V3DNODE* node =
        o->ownModel ? V3D_CreateBoxNode(centre, material, box[3] - box[0], box[4] - box[1], box[5] - box[2]) : nullptr;
    if (node)
        V3D_AttachNode(nullptr, node, o->ownModel);
    o->model = o->ownModel;
    o->baseNode = node;
    o->instance = node ? V3D_CreateModelInstance(o->ownModel) : nullptr;
    // One test covers a missing model, node or instance, as each failure leaves the instance null.
    // Lists and the box counter are still untouched here, so only the model and the block are
    // given back.
    if (!o->instance) {
        V3D_FreeModel(o->ownModel);
        V3D_PoolFree(scene->objectPool, o);
        return nullptr;
    }
    AddToSceneList(o, V3D_SCENELIST_MODELS);
    ++scene->boxObjects;
    o->flags |= V3D_OBJF_NO_SCREEN_PICK | V3D_OBJF_NO_SHADOW_PASS;
    V3D_QueueObjectUpdate(o);
    return o;
}

// Only the kind is set: the object is on no list, and its scene stays null, which makes
// V3D_DeleteSceneObject ignore it.
V3DOBJECT* V3D_CreateBlankObject(V3DSCENE* scene) {
    if (!scene)
        return nullptr;
    auto* o = static_cast<V3DOBJECT*>(V3D_PoolAlloc(scene->objectPool));
    if (o) {
        std::memset(o, 0, sizeof *o);
        o->kind = V3D_OBJ_MODEL;
    }
    return o;
}

// Builds the copy through the ordinary creator, so it gets its own instance, lights and
// registrations, and the event hooks hear of it. The three words are not carried over. A source
// that owns its library's Flash movies cannot be cloned in its scene, since the creator refuses a
// second owner.
V3DOBJECT* V3D_CloneSceneObject(V3DOBJECT* src) {
    if (!Real(src))
        return nullptr;
    V3DOBJECT* o = nullptr;
    const float* ang = src->angles;
    switch (src->kind) {
        case V3D_OBJ_MODEL:
            o = V3D_AddModelObject(src->position, src->scene, src->model, src->matLib, ang[0], ang[1], ang[2], 0, 0, 0);
            break;
        case V3D_OBJ_INTERIOR:
            o = V3D_AddInteriorObject(src->scene, src->model, src->matLib, src->level, src->position, ang[0], ang[1],
                                      ang[2]);
            break;
        case V3D_OBJ_TREE:
            o = V3D_AddTreeObject(src->scene, V3D_GetObjectTreeType(src), src->position);
            break;
        default:
            return nullptr;
    }
    if (!o)
        return nullptr;
    o->userData = src->userData;
    o->drawCallback = src->drawCallback;
    // The flag word says which scene lists hold the object; the clone keeps its own list memberships.
    constexpr uint32_t kListFlags =
        V3D_OBJF_OCCLUDER | V3D_OBJF_TRIGGER | V3D_OBJF_VIDEO | V3D_OBJF_FLASH | V3D_OBJF_CUTOUTS;
    // Takes every flag from the source except the list flags, which come from the clone. Copying
    // those too would let Delete act on memberships the clone never had.
    o->flags = (src->flags & ~kListFlags) | (o->flags & kListFlags);
    if (o->kind == V3D_OBJ_MODEL || o->kind == V3D_OBJ_INTERIOR)
        o->noteTrack = src->noteTrack;
    return o;
}

void V3D_UnqueueEffect(V3DSCENE* scene, V3DEFFECT* effect) {
    if (!scene || !effect)
        return;
    // Walks the links rather than the effects, so the head needs no special case. In A, B, C,
    // removing B writes C into A's drawNext. An effect that is not queued just has its own link
    // cleared.
    for (auto** link = reinterpret_cast<V3DEFFECT**>(&scene->effectDrawList); *link; link = &(*link)->drawNext)
        if (*link == effect) {
            *link = effect->drawNext;
            break;
        }
    effect->drawNext = nullptr;
}

void V3D_DeleteSceneObject(V3DOBJECT* object) {
    if (Real(object) && object->scene)
        Delete(object, false);
}

void V3D_DeleteSceneObjects(V3DSCENE* scene) {
    if (!scene || !scene->objectPool)
        return;
    // The order matters: interiors go before portals, and FreePlacement clears the parent of each
    // portal still listed, so a portal deleted later does not reach into a freed interior.
    for (int list : {V3D_SCENELIST_TREES, V3D_SCENELIST_TERRAINS, V3D_SCENELIST_MODELS, V3D_SCENELIST_INTERIORS,
                     V3D_SCENELIST_PORTALS}) {
        V3DLIST* l = scene->lists[list];
        while (l && l->head) {
            auto* o = static_cast<V3DOBJECT*>(l->head->data);
            // Popping the head before the deletion keeps the loop moving and spares Delete the
            // search. The head is read afresh on each pass.
            V3D_ListRemoveNode(l, l->head);
            Delete(o, true);
        }
    }
    // Objects no list holds (blank objects) go with the pool.
    if (V3DLIST* free = scene->lists[V3D_SCENELIST_FREE_EFFECTS]) {
        while (free->head) {
            auto* effect = static_cast<V3DEFFECT*>(free->head->data);
            V3D_ListRemoveNode(free, free->head);
            FreeEffect(scene, effect);
        }
    }
}

// ---- Event hooks ----------------------------------------------------------------------------------------------------

void V3D_AddObjectEventHook(V3DObjectEventHook hook, int32_t word) {
    V3DLIST* hooks = V3D_GetObjectEventHooks();
    if (hook && hooks)
        V3D_ListAddTail(hooks, nullptr, word, reinterpret_cast<void*>(hook));
}

void V3D_RemovePhysicsEventHook() {
    if (V3D_PhysicsEventHook)
        V3D_ListRemoveData(V3D_GetObjectEventHooks(), reinterpret_cast<void*>(V3D_PhysicsEventHook));
}
