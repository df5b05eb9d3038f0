// World objects: construction and destruction, the build into the scene and the physics world, the playlist worker.
#include "game/entities/world_object.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/object_model.h"
#include "game/entities/world_local.h"
#include "models/anim/v3d_anim.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "scene/lights/v3d_lights.h"
#include "scene/v3d_object.h"

// Gives a world object its scene object, physics instance, materials, lights and animation, and
// releases what it holds at the end. Build runs once model is set, and for portals once level is
// set; the physics helpers it calls either add an instance for an existing scene object or prepare
// one just before the scene object is made. Portals share interior levels through a locked
// reference count, so a level is queued for removal only when its last portal lets go. Playlists
// are resolved on a worker thread that shares a job record with the object and not the object
// itself.
std::vector<std::string> (*WorldObject::resolvePlaylist)(const std::vector<std::string>&,
                                                         const std::atomic<bool>&) = nullptr;
// The longest StopPlaylistWorker waits, in milliseconds. The destructor goes through that wait
// too, so destroying an object can hold its thread for up to two seconds.
int WorldObject::playlistJoinBoundMs = 2000;
// Replaceable source of the random start frame in Build. It must not return a negative number,
// since the remainder taken from it is used directly as a frame.
int (*g_objectFrameRandom)() = [] { return std::rand(); };

namespace {

// The counts of the interior levels that portal objects hold (a level record of this client has no count of its
// own); the loader thread may build portals too.
std::mutex g_levelLock;
std::map<V3DLEVEL*, int> g_levelRefs;

}  // namespace

void AddLevelReference(V3DLEVEL* level) {
    std::lock_guard<std::mutex> guard(g_levelLock);
    ++g_levelRefs[level];
}

// With two portals on one level the count is 2: the first drop leaves 1 and returns false, the
// second reaches 0, erases the entry and returns true. A level that was never counted also returns
// true, so the caller treats it as unused.
bool DropLevelReference(V3DLEVEL* level) {
    std::lock_guard<std::mutex> guard(g_levelLock);
    auto it = g_levelRefs.find(level);
    if (it == g_levelRefs.end())
        return true;
    if (--it->second > 0)
        return false;
    g_levelRefs.erase(it);
    return true;
}

WorldObject::WorldObject(const UID& id, int32_t objectKind) : SceneInstance(id, objectKind) {}

// objectGone runs first, while the object's members are still intact. A portal gives back its
// level reference here, and the worker has to be stopped before the members go, because destroying
// a std::thread that is still joinable ends the program.
WorldObject::~WorldObject() {
    if (ResourceLink().objectGone)
        ResourceLink().objectGone(this);
    const PlayerLinks& player = PlayerLink();
    if (player.nearbyObject && player.setNearbyObject && player.nearbyObject() == this)
        player.setNearbyObject(nullptr);
    if (kind == kEntityPortal)
        SetInteriorLevel(nullptr);
    StopPlaylistWorker();
    // The physics instance is the object's own here (no scene-object hook takes it away).
    if (physicsInstance && PhysicsLink().removeInstance)
        PhysicsLink().removeInstance(physicsInstance);
    FreeTextSurface();
    FreeDisplay();
    std::free(text);
    text = nullptr;
    std::free(altMaterial);
    altMaterial = nullptr;
}

// An earlier worker is stopped first, since assigning to a joinable std::thread terminates the
// program. The lambda captures only the shared job, never this, so a worker left running can
// outlive the object. Without a resolver the entries themselves become the playlist.
void WorldObject::StartPlaylistWorker(std::vector<std::string> entries) {
    StopPlaylistWorker();
    auto job = std::make_shared<PlaylistJob>();
    job->entries = std::move(entries);
    playlistJob = job;
    worker_ = std::thread([job] {
        std::vector<std::string> list = resolvePlaylist ? resolvePlaylist(job->entries, job->stop) : job->entries;
        job->playlist = std::move(list);
        // The lock is taken only after resolving, so the waiter in StopPlaylistWorker isn't
        // blocked by the work itself. Setting ready and notifying under it keeps the wake-up from
        // falling between the waiter's test and its sleep.
        std::lock_guard<std::mutex> guard(job->lock);
        job->ready.store(1, std::memory_order_release);  // last: the main thread reads the playlist after it
        job->done.notify_all();
    });
}

// Asks the worker to stop and waits a bounded time for ready. How soon that comes depends on the
// resolver watching the stop flag it was given. Once ready is set only the end of the thread
// remains, so the join is short; otherwise the thread is detached, which leaves worker_ free for a
// new start.
void WorldObject::StopPlaylistWorker() {
    if (!worker_.joinable())
        return;
    std::shared_ptr<PlaylistJob> job = playlistJob;
    job->stop.store(true);
    bool ended;
    {
        std::unique_lock<std::mutex> guard(job->lock);
        ended = job->done.wait_for(guard, std::chrono::milliseconds(playlistJoinBoundMs),
                                   [&] { return job->ready.load(std::memory_order_acquire) != 0; });
    }
    if (ended) {
        worker_.join();
    } else {
        // The worker owns its share of the job, so nothing is freed under it; it ends on its own.
        LogPrintf(1, "Playlist worker of object 0x%08x:%u did not stop; left running\n", uid.high, uid.low);
        worker_.detach();
    }
}

// True for the object flag, for a "dynamic" property on the model, or for a single node that has
// "cloth" together with "softbody" or "metal". Cloth alone doesn't count, nor do the properties
// spread over different nodes.
bool WorldObject::IsDynamic() const {
    if (!model || !model->model)
        return false;
    if (flags & 0x2000000)
        return true;
    if (FindModelNodeProperty(model, "dynamic", true))
        return true;
    const int count = V3D_GetNodeCount(model->model);
    for (int i = 0; i < count; ++i) {
        V3DNODE* node = V3D_GetNodeAt(model->model, i);
        const char* value = nullptr;
        if (V3D_GetNodeProperty(node, "cloth", &value) &&
            (V3D_GetNodeProperty(node, "softbody", &value) || V3D_GetNodeProperty(node, "metal", &value)))
            return true;
    }
    return false;
}

// Acts on plain objects only; for portals and displays the call does nothing.
void WorldObject::QueueForRemoval() {
    if (kind == kEntityObject && ResourceLink().queueForRemoval)
        ResourceLink().queueForRemoval(this);
}

// Setting the level already held must return early: dropping a sole reference first would queue
// for removal the very level that is being kept.
void WorldObject::SetInteriorLevel(V3DLEVEL* newLevel) {
    if (newLevel == level)
        return;
    if (level && DropLevelReference(level) && ResourceLink().queueLevelForRemoval)
        ResourceLink().queueLevelForRemoval(level);
    level = newLevel;
    if (level)
        AddLevelReference(level);
}

// Null and empty both clear the material, so a non-null altMaterial always names something; Build
// and LightMaterialCallback rely on that. The old string is freed before the copy, so value must
// not point into it.
void WorldObject::SetAltMaterial(const char* value) {
    std::free(altMaterial);
    altMaterial = value && *value ? strdup(value) : nullptr;
}

void WorldObject::SetText(const char* value) {
    std::free(text);
    text = value ? strdup(value) : nullptr;
}

// For animated objects, contact states 9 and 25 are exchanged to agree with the on bit: 9 becomes
// 25 while the object is on, and 25 becomes 9 while it is off. Other states, and objects that
// aren't animated, pass through unchanged.
int WorldObject::MapContactState(int state) const {
    if (!IsAnimatedFlag())
        return state;
    if (state == 9 && (stateWord & kObjStateOn))
        return 25;
    if (state == 25 && !(stateWord & kObjStateOn))
        return 9;
    return state;
}

// The order of the tests decides. A first part containing "boots" gives 2 even when first is
// "weapons", and a second containing "melee" gives 6 before the "weapons" test can give 5.
// Matching is case-sensitive, by substring except for "cloth" and "weapons", which must match
// whole. Null strings match nothing, and what is left falls to 1.
uint16_t DisplayCategory(const char* firstPart, const char* first, const char* second, const char* third,
                         bool hasParts) {
    if (!hasParts)
        return 1;
    auto has = [](const char* text, const char* part) { return text && std::strstr(text, part); };
    if (has(firstPart, "gaunt") || has(firstPart, "foot") || has(firstPart, "boots"))
        return 2;
    if (has(third, "hat") || has(third, "cap") || has(third, "helm") || has(third, "flag"))
        return 3;
    if (second && std::strcmp(second, "cloth") == 0)
        return 4;
    if (has(second, "melee"))
        return 6;
    if (first && std::strcmp(first, "weapons") == 0)
        return 5;
    return 1;
}

void LightMaterialCallback(V3DLIGHT* light, void* sceneObject, int on) {
    (void)light;
    auto* object = static_cast<V3DOBJECT*>(sceneObject);
    auto* owner = reinterpret_cast<SceneInstance*>(V3D_GetObjectUserData(object));
    // The kind is checked before the cast because the scene object's user data may belong to
    // another sort of entity, such as an actor, which has no altMaterial.
    auto* worldObject =
        owner && (owner->kind == kEntityObject || owner->kind == kEntityPortal || owner->kind == kEntityDisplay)
            ? static_cast<WorldObject*>(owner)
            : nullptr;
    if (!worldObject || !worldObject->altMaterial)
        return;
    V3D_SetObjectMaterialSet(
        object, on ? worldObject->altMaterial : (worldObject->materialSet ? worldObject->materialSet : "DEFAULT"));
}

namespace {

struct ObjectPhysics {
    int kind = 1;
    int collisionGroup = 5;
    std::string name;
};

// Dynamic wins over everything else: kind 4 and group 15, whatever the placement flags say.
// Otherwise animated or player-placed objects get kind 5 and the rest 1. Placement bit 0x2 is
// tested before 0x1, so flags of 0x3 give group 23, not 24.
ObjectPhysics ObjectPhysicsOf(WorldObject* o, ObjectModel* record) {
    ObjectPhysics p;
    if (o->IsDynamic())
        p.kind = 4;
    else if ((record->animation && o->IsAnimatedFlag()) || o->IsPlayerPlaced())
        p.kind = 5;
    if (o->IsDynamic())
        p.collisionGroup = 15;
    else if (record->placementFlags & 0x2)
        p.collisionGroup = 23;
    else if (record->placementFlags & 0x1)
        p.collisionGroup = 24;
    p.name = std::string("Object: ") + (o->name ? o->name : "");
    return p;
}

// The instance is placed with the object's scene object, so it is made once that exists.
uint32_t AddObjectPhysics(WorldObject* o, ObjectModel* record) {
    if (!PhysicsRunning() || !PhysicsLink().addObjectInstance || !o->sceneObject)
        return 0;
    const ObjectPhysics p = ObjectPhysicsOf(o, record);
    return PhysicsLink().addObjectInstance(record, o->sceneObject, p.kind, p.collisionGroup, p.name.c_str());
}

// The instance made with the scene object about to be created (its cloth nodes then hang on it); false when the
// model has no collision.
bool PendObjectPhysics(WorldObject* o, ObjectModel* record) {
    // The link is called without a null test, so the caller must have checked it, as Build does
    // with pends.
    const ObjectPhysics p = ObjectPhysicsOf(o, record);
    return PhysicsLink().pendObjectInstance(record, p.kind, p.collisionGroup, p.name.c_str());
}

// Stores the new instance and removes a different earlier one; the same handle coming back is
// kept. The trigger and the contact handlers are set only for an instance the physics side reports
// as valid.
void TakePhysicsHandles(WorldObject* o, uint32_t instance, uint32_t trigger, bool filter) {
    const PhysicsLinks& physics = PhysicsLink();
    // A rebuild replaces the instance of the earlier build.
    if (o->physicsInstance && o->physicsInstance != instance && physics.removeInstance)
        physics.removeInstance(o->physicsInstance);
    o->physicsInstance = instance;
    if (!physics.instanceValid || !physics.instanceValid(instance))
        return;
    o->physicsTrigger = trigger;
    if (physics.installContactHandlers)
        physics.installContactHandlers(instance, o, filter);
}

// The option is a percentage, 100 when the shell offers none, and 0 leaves the scene object's
// distance alone. A draw distance of 2000 at option 50 gives 1000, handed over squared as 1000000.
void ApplyObjectViewDistance(WorldObject* o, ObjectModel* record) {
    const int option = EntityShell().objectViewDistance ? EntityShell().objectViewDistance() : 100;
    if (option == 0)
        return;
    const float distance = GetModelDrawDistance(record, o->kind) * float(option) / 100.0f;
    V3D_SetObjectVisibleDistance(o->sceneObject, distance * distance);
}

// Angles are in tenths of a degree, from 0 to 3600, so this accepts less than 10 degrees of tilt
// either way: 50 and 3550 pass, 100 and 3500 don't.
bool NearLevel(float angle) {
    return angle < 100.0f || angle > 3500.0f;
}

}  // namespace

// Takes one of three routes to a scene object (kept, portal or ordinary), then applies the
// settings they share. A missing model or level, or a scene object that can't be made, is logged
// and ends the build before those settings, which need sceneObject.
void WorldObject::Build(V3DSCENE* scene) {
    ObjectModel* record = model;
    if (!record) {
        LogPrintf(1, "Error: model is NULL!\n");
        return;
    }
    if ((kind == kEntityObject || kind == kEntityPortal) && IsBuiltInPlace() && sceneObject) {
        // An object that keeps its scene object: only the physics and the view distance are made again.
        if (kind != kEntityPortal) {
            SetInteriorLevel(nullptr);
            const uint32_t handle = AddObjectPhysics(this, record);
            if (handle)
                TakePhysicsHandles(this, handle, handle, V3D_FindNode("imposter", record->model) != nullptr);
            ApplyObjectViewDistance(this, record);
        }
    } else if (kind == kEntityPortal) {
        if (!level) {
            LogPrintf(1, "Error: Level is NULL!\n");
            return;
        }
        uint32_t levelHandle = 0;
        if (PhysicsRunning() && PhysicsLink().addLevelInstance) {
            const std::string levelName = std::string("Level: ") + (text ? text : "");
            const std::string anchor = std::string("Anchor: ") + (name ? name : "");
            levelHandle = PhysicsLink().addLevelInstance(level, levelName.c_str(), anchor.c_str());
        }
        const double p[3] = {Pos.x, Pos.y, Pos.z};
        sceneObject =
            V3D_AddInteriorObject(scene, record->model, record->materialLibrary, level, p, heading, pitch, bank);
        if (!sceneObject) {
            LogPrintf(1, "Failed to AddPortal!\n");
            return;
        }
        // LightMaterialCallback finds its way back to the object through this user data.
        V3D_SetObjectUserData(sceneObject, reinterpret_cast<intptr_t>(this));
        V3D_HideInstanceNodeByName("imposter", V3D_GetObjectInstance(sceneObject));
        // The level's instance was made with the scene object, which carries its handle.
        if (levelHandle && sceneObject->physicsWord)
            TakePhysicsHandles(this, sceneObject->physicsWord, sceneObject->physicsWord, true);
    } else {
        // The collision is placed as the scene object is made, before its node properties: a cloth node hangs on
        // the object's instance in the physics runtime only when the instance is already there.
        const bool pends = PhysicsRunning() && PhysicsLink().pendObjectInstance;
        const bool pending = pends && PendObjectPhysics(this, record);
        const bool added = AddTo3dScene(record, scene);
        if (pending)
            PhysicsLink().pendObjectInstance(nullptr, 0, 0, nullptr);  // none left over for the next object
        if (!added && !sceneObject) {
            LogPrintf(1, "Failed to AddMax!\n");
            return;
        }
        uint32_t handle = 0;
        // When the instance was prepared in advance, its handle is read from the new scene object;
        // a model without collision then gets 0 and no instance. AddObjectPhysics serves the cases
        // where preparing isn't possible or where an existing scene object is kept.
        if (pends && added)
            handle = pending ? sceneObject->physicsWord : 0;
        else
            handle = AddObjectPhysics(this, record);
        if (handle)
            TakePhysicsHandles(this, handle, handle, V3D_FindNode("imposter", record->model) != nullptr);
        ApplyObjectViewDistance(this, record);
    }

    if (const char* alt = FindModelNodeProperty(record, "altmat", true))
        SetAltMaterial(alt);
    // A text object's text is a light key, or else its sign text when the model has a "textarea" material.
    if ((flags & 0x100) && text) {
        const bool lightKey = ResourceLink().applyLightKey && ResourceLink().applyLightKey(text, sceneObject);
        if (!lightKey && PrepareTextTexture()) {
            SetTextureText();
            V3D_SetObjectDrawCallback(sceneObject, WorldObjectDrawCallback);
        }
    }
    // Screens draw themselves: video screens and Flash movies. (Media-list materials have no player yet.)
    if (FirstVideo(sceneObject) || (FlashLink().objectHasMovie && FlashLink().objectHasMovie(sceneObject)))
        V3D_SetObjectDrawCallback(sceneObject, WorldObjectDrawCallback);
    // Displays don't get a material set here; they get the draw callback once BuildDisplay
    // succeeds.
    if (kind != kEntityDisplay)
        V3D_SetObjectMaterialSet(sceneObject, materialSet ? materialSet : "DEFAULT");
    else if (BuildDisplay())
        V3D_SetObjectDrawCallback(sceneObject, WorldObjectDrawCallback);

    if ((flags & 0x2000) || creationValue >= 1)
        V3D_SetObjectNoCollide(sceneObject, 1);
    if ((flags & 0x8000) || creationValue >= 1)
        V3D_SetObjectNoShadowPass(sceneObject);

    const bool hasMovie = FlashLink().objectHasMovie && FlashLink().objectHasMovie(sceneObject);
    if ((kind == kEntityObject || kind == kEntityPortal) && record->animation) {
        V3D_SetObjectNoteTrack(sceneObject, record->animation);
        // These objects don't loop by themselves. The others start at a random frame, so copies of
        // one model need not move in step: with 30 frames the start lies between 0 and 28, and
        // fewer than 2 frames start at 0.
        if ((flags & 0x40) || CountStopNotes(record->animation) >= 2 || altMaterial || hasMovie) {
            V3D_SetObjectLoop(sceneObject, 0);
        } else {
            const int frames = V3D_GetAnimFrameCount(record->animation);
            const int start = frames < 2 ? 0 : g_objectFrameRandom() % (frames - 1);
            V3D_SetObjectFrame(sceneObject, float(start));
            V3D_SetObjectLoop(sceneObject, 1);
            // The physics instance was made before the start frame was chosen, so its pose has to
            // be brought up to date.
            if (PhysicsLink().refreshPose && physicsInstance)
                PhysicsLink().refreshPose(physicsInstance);
        }
    }
    // Objects with an alternative material start with their lights off, which fits the normal
    // material set applied above; LightMaterialCallback shows the alternative one for on.
    if ((flags & 0x40) || altMaterial || (materialSet && std::strcmp(materialSet, "nolight") == 0))
        SwitchLights(false);
    // The starting state is applied only to objects without a door id.
    if (stateValue != 0 && doorId == 0)
        SetState(stateValue, (flags & 0x4000) == 0);
    if ((record->placementFlags & 0x6) && NearLevel(bank) && NearLevel(pitch))
        stateWord |= kObjUpright;
    if (templateId) {
        // Without the lookup the type is -1, so the template is marked as missing.
        const int type = WorldUiLink().templateType ? WorldUiLink().templateType(templateId) : -1;
        if (type < 0)
            stateWord |= kObjTemplateMissing;
        else if (type == 118)
            stateWord |= kObjTemplate118;
    }
    const PlayerLinks& player = PlayerLink();
    Actor* local = player.instance ? player.instance() : nullptr;
    if (local) {
        const SceneInstance* self = local;
        // The subtraction is done on the positions as they are stored and only the difference is
        // cut to float, which keeps small distances exact far from the origin.
        const float dx = float(Pos.x - self->Pos.x), dy = float(Pos.y - self->Pos.y), dz = float(Pos.z - self->Pos.z);
        viewDistanceSq = dx * dx + dy * dy + dz * dz;
        const uint8_t state = EntityShell().gameState ? EntityShell().gameState() : 0;
        // 250000 is 500 squared, compared with the squared distance to spare a root. An object
        // built within 500 units of the player becomes the nearby object at once, but only in game
        // state 11, the world fully entered.
        if (state == 11 && viewDistanceSq < 250000.0f && player.setNearbyObject)
            player.setNearbyObject(this);
    }
}

void WorldObject::SwitchLights(bool on) {
    const int count = V3D_GetObjectLightCount(sceneObject);
    for (int i = 0; i < count; ++i)
        V3D_SetLightEnabled(V3D_GetObjectLight(sceneObject, i), on ? 1 : 0);
}
