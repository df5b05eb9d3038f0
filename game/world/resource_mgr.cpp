#include "game/world/resource_mgr.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "core/event_listener.h"
#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/world_object.h"
#include "game/world/asset_hooks.h"
#include "game/world/light_keys.h"
#include "game/world/loader_hooks.h"
#include "game/world/map_objects.h"
#include "game/world/resource.h"
#include "game/world/texture_streaming.h"

namespace {

ResourceMgr* g_manager = nullptr;

bool CacheHasDefinition(int32_t id) {
    Resource* cache = Resource::Existing();
    return cache && cache->FindObjectDef(id);
}
ObjectModel* CacheModel(int32_t id) {
    Resource* cache = Resource::Existing();
    return cache ? cache->FindCachedObjectModel(id, nullptr, nullptr) : nullptr;
}
ObjectModel* CacheLoad(int32_t id) {
    Resource* cache = Resource::Existing();
    const ObjectDef* def = nullptr;
    int32_t kind = 0;
    return cache ? cache->LoadObjectModel(nullptr, &def, id, &kind) : nullptr;
}
V3DLEVEL* CacheLevel(const char* name, WorldObject* owner) {
    Resource* cache = Resource::Existing();
    std::string copy = name ? name : "";
    return cache ? cache->LoadMap(copy.data(), owner) : nullptr;
}
void BuildIntoScene(WorldObject* object, V3DSCENE* scene) { object->Build(scene); }

const ObjectDef* CacheActorDef(int32_t id) {
    Resource* cache = Resource::Existing();
    return cache ? cache->FindActorDef(id) : nullptr;
}
bool CachePinned(const char* name) {
    Resource* cache = Resource::Existing();
    return cache && cache->IsPinnedSkeleton(name);
}
ObjectModel* CacheActorModel(int32_t id) {
    Resource* cache = Resource::Existing();
    const ActorDef* def = nullptr;
    return cache ? cache->LoadCharacterModel(nullptr, &def, id) : nullptr;
}
bool CacheAnimationSet(const char* name, int32_t id, bool modelOnly, ObjectModel* model, AnimationSet** out) {
    *out = nullptr;
    Resource* cache = Resource::Existing();
    if (!cache)
        return true;
    *out = static_cast<AnimationSet*>(cache->animationSets.Find(name));
    if (*out || modelOnly)
        return true;
    const ActorDef* def = cache->FindActorDef(id);
    if (!def)
        return false;
    // The animations lie in "Anim" beside the model.
    std::string folder = def->fileName;
    const size_t slash = folder.find_last_of('\\');
    folder.resize(slash == std::string::npos ? 0 : slash + 1);
    folder += "Anim";
    *out = cache->CreateAnimationSet(folder.c_str(), name, model, cache->AnimDir());
    LogPrintf(10, "Recreated Animset[%s]", name);
    return true;
}
void PlaceActor(Actor* actor, AnimationSet* set, V3DSCENE* scene) {
    actor->BuildAnimationTree(set);
    actor->FinishModelSetup(nullptr, scene);
}
ObjectModel* CacheFindBolton(int32_t id, const char* skeleton, bool special, ObjectDef* data) {
    Resource* cache = Resource::Existing();
    return cache ? cache->FindCachedBolton(data, id, skeleton, special) : nullptr;
}
ObjectModel* CacheLoadBolton(int32_t id, const char* skeleton, bool special, ObjectDef* data) {
    Resource* cache = Resource::Existing();
    return cache ? cache->LoadBoltonForCharacter(id, skeleton, special, data) : nullptr;
}

}  // namespace

void SplitLevelName(const char* text, std::string* name, uint16_t* number) {
    *name = text ? text : "";
    *number = 1;
    const size_t colon = name->rfind(':');
    if (colon == std::string::npos)
        return;
    const long value = std::strtol(name->c_str() + colon + 1, nullptr, 10);
    name->resize(colon);
    if (value > 0 && value <= 0xFFFF)
        *number = uint16_t(value);
}

LoaderSource DefaultLoaderSource() {
    LoaderSource s;
    s.hasDefinition = &CacheHasDefinition;
    s.cachedModel = &CacheModel;
    s.loadModel = &CacheLoad;
    s.loadLevel = &CacheLevel;
    s.place = &BuildIntoScene;
    s.actorDefinition = &CacheActorDef;
    s.pinnedSkeleton = &CachePinned;
    s.loadActorModel = &CacheActorModel;
    s.animationSet = &CacheAnimationSet;
    s.placeActor = &PlaceActor;
    s.cachedBolton = &CacheFindBolton;
    s.loadBolton = &CacheLoadBolton;
    return s;
}

ResourceMgr* ResourceMgr::Instance() {
    if (!g_manager)
        g_manager = new ResourceMgr();
    return g_manager;
}
ResourceMgr* ResourceMgr::Existing() { return g_manager; }
uint32_t ResourceMgr::loaderStopBoundMs = 5000;

void ResourceMgr::DeleteInstance() {
    if (!g_manager)
        return;
    g_manager->RequestLoaderStop();
    if (!g_manager->JoinLoaderThread(loaderStopBoundMs)) {
        LogPrintf(1, "The loader thread did not stop: the resource manager it uses is kept");
        return;
    }
    delete g_manager;
    g_manager = nullptr;
}

ResourceMgr::ResourceMgr(RemovalQueue::Clock clock, LoaderSource source)
    : source_(source), removals_(clock), textures_(std::make_unique<TextureStreamer>()) {
    if (!g_manager)
        g_manager = this;
}

ResourceMgr::~ResourceMgr() {
    RequestLoaderStop();
    // Everything below frees what a running loader thread still reads: wait until it has ended (each bound that
    // passes is logged). DeleteInstance keeps the manager instead of coming here with the thread still running.
    while (!JoinLoaderThread(loaderStopBoundMs)) {
    }
    Reset();
    removals_.FreePending();
    if (g_manager == this)
        g_manager = nullptr;
}

// ---- The loader thread ----------------------------------------------------------------------------------------------

bool ResourceMgr::StartLoaderThread() {
    return thread_.Start([this](const std::atomic<bool>& stop) {
        running_.fetch_or(1);
        while (running_.load() && !stop.load()) {
            LoaderPass();
            if (!QueuesIdle())
                continue;
            // Idle: wait up to 25 ms of real time (not the program's time source, which tests step), or until
            // something is queued or a stop is asked for.
            std::unique_lock<std::mutex> lock(wakeMutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(kIdleSleepMs),
                           [&] { return !QueuesIdle() || !running_.load() || stop.load(); });
        }
        V3D_TexMgr_PublishStaged();  // nothing this thread made stays out of the main thread's reach
    });
}

void ResourceMgr::RequestLoaderStop() {
    running_.fetch_and(0);
    thread_.RequestStop();
    Wake();
}

void ResourceMgr::Wake() {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    wake_.notify_one();
}

bool ResourceMgr::JoinLoaderThread(uint32_t milliseconds) {
    if (!thread_.Running())
        return true;
    const bool ended = thread_.Join(milliseconds);
    if (!ended)
        LogPrintf(1, "The loader thread did not end within %u ms", milliseconds);
    return ended;
}

bool ResourceMgr::QueuesIdle() {
    return textures_->ToLoad() == 0 && toLoad_.Count() == 0 && actorsToLoad_.Count() == 0 && boltons_.Count() == 0;
}

void ResourceMgr::LoaderPass() {
    std::lock_guard<std::mutex> lock(mainLock_);
    LoadNextObject();
    LoadNextActor();
    LoadNextBolton();
    removals_.Update();
    textures_->LoadNextTexture();
    textures_->ComposeLTFs();
    // Textures this pass made besides the records' own (their releases included) go to the main thread as well.
    V3D_TexMgr_PublishStaged();
}

void ResourceMgr::LoadNextObject() {
    ObjectLoad* record = toLoad_.Front();
    if (!record)
        return;
    ObjectModel* model = source_.loadModel ? source_.loadModel(record->modelId) : nullptr;
    // The reference is taken here, before the removal pass can run again.
    if (record->requeued) {
        // In the world: the main thread gives it the model and level.
        AddModelReference(model);
        record->model = model;
        if (model && record->level) {
            record->loadedLevel =
                source_.loadLevel ? source_.loadLevel(record->levelName.c_str(), record->object) : nullptr;
            record->failed.store(!record->loadedLevel);
        }
        record->failed.store(record->failed.load() || !model);
    } else if (model) {
        // Not in the world yet: the loader is the only one writing it.
        WorldObject* object = record->object;
        object->SetModelRecord(model);
        if (record->level) {
            V3DLEVEL* level = source_.loadLevel ? source_.loadLevel(record->levelName.c_str(), object) : nullptr;
            if (level)
                object->SetInteriorLevel(level);
            else
                record->failed.store(true);
        }
    } else {
        record->failed.store(true);
    }
    // The textures its model and level brought were decoded here; the main thread makes them before it completes
    // the record. Appended before it leaves the front: always in one queue at least. The main thread deletes
    // failures.
    record->textures = V3D_TexMgr_PublishStaged();
    loaded_.PushBack(record);
    toLoad_.RemoveIfPresent(record);
}

// ---- Main thread ----------------------------------------------------------------------------------------------------

void ResourceMgr::DiscardObject(WorldObject* object) {
    if (!object)
        return;
    object->SetModelRecord(nullptr);  // the model goes to the removal queue while the object is whole
    delete object;
}

void ResourceMgr::ReleaseModel(ObjectModel* model, bool objectModel) {
    if (model && DropModelReference(model) && objectModel)
        removals_.QueueModel(model);
}

void ResourceMgr::DeleteRecord(ObjectLoad* record, bool deleteObject) {
    if (record->requeued)
        ReleaseModel(record->model, !record->level);  // the object stays with the world
    else if (deleteObject)
        DiscardObject(record->object);
    delete record;
}

WorldObject* ResourceMgr::NewObject(const UID& uid, const ObjectAddRequest& r, ObjectModel* model,
                                    const std::string& levelName, uint16_t levelNumber) {
    const bool levelObject = r.flags & 1;
    const int32_t kind = levelObject ? kEntityPortal : kEntityObject;
    const LoaderHooks& hooks = LoaderHookTable();
    WorldObject* object = nullptr;
    if ((r.placed || r.placedData || r.placedOwner) && hooks.createPlacedObject)
        object = hooks.createPlacedObject(uid, kind, r.placedData, r.placedOwner);
    if (!object)
        object = new WorldObject(uid, kind);
    if ((levelObject || (r.flags & 0x9C00000)) && r.name && *r.name)
        object->SetName(r.name);
    object->modelId = r.modelId;
    object->SetModelRecord(model);
    object->creationValue = r.value;
    object->flags = r.flags;
    object->SetPosition(r.position);
    object->SetOrientation(r.orientation[0], r.orientation[1], r.orientation[2]);
    // The mode takes the state bits below the pending-reload bit: a mode byte of 128 or more must not mark a new
    // object as reloading in place (its removal would then rebuild it instead of removing it).
    if (r.mode >= 0)
        object->stateWord = uint16_t((object->stateWord & kObjStateKept) | (uint16_t(r.mode) & ~kObjStateKept & 0x7F));
    if (r.text && *r.text)
        object->SetText(r.text);
    object->levelName = levelName;
    object->levelNumber = levelNumber;
    // The sub-ids are the object's door number and its value: a map instance's sub-id (256 on) is the door that
    // the level's door states name.
    object->doorId = r.subId;
    object->doorValue = r.subId2;
    object->extraValue = r.extra;
    return object;
}

void ResourceMgr::AddObject(const UID& uid, const ObjectAddRequest& r) {
    const bool levelObject = r.flags & 1;
    auto* record = new ObjectLoad;
    record->uid = uid;
    if (levelObject && r.levelName && *r.levelName)
        SplitLevelName(r.levelName, &record->levelName, &record->levelNumber);
    // A new add of a UID whose removal is pending cancels that removal.
    for (ObjectLoad* old : awaitingRemoval_.TakeIf([&](ObjectLoad* o) { return o->uid == uid; }, 1)) {
        if (old->object && toLoad_.Contains(old))
            awaitingRemoval_.PushBack(old);  // the loader still holds it: removed once it lets go
        else
            DeleteRecord(old, old->object != nullptr);
    }
    ObjectModel* cached = nullptr;
    if (!levelObject) {
        if (!source_.hasDefinition || !source_.hasDefinition(r.modelId)) {
            delete record;
            return;
        }
        cached = source_.cachedModel ? source_.cachedModel(r.modelId) : nullptr;
    }
    WorldObject* object = NewObject(uid, r, cached, record->levelName, record->levelNumber);
    record->object = object;
    record->modelId = r.modelId;
    record->level = levelObject;
    if (cached) {
        loaded_.PushBack(record);
    } else {
        toLoad_.PushBack(record);
        Wake();
    }
}

WorldObject* ResourceMgr::BuildObjectNow(const UID& uid, const ObjectAddRequest& r, V3DSCENE* scene) {
    // A level object needs its interior and map files, which only the loader's road reads.
    if ((r.flags & 1) || !scene || !source_.hasDefinition || !source_.hasDefinition(r.modelId))
        return nullptr;
    ObjectModel* model = source_.cachedModel ? source_.cachedModel(r.modelId) : nullptr;
    if (!model && source_.loadModel) {
        std::lock_guard<std::mutex> lock(mainLock_);  // the loader thread's pass loads through the same cache
        model = source_.loadModel(r.modelId);
    }
    if (!model) {
        LogPrintf(5, "Object model %d could not be loaded", int(r.modelId));
        return nullptr;
    }
    WorldObject* object = NewObject(uid, r, model, std::string(), 1);
    if (r.name && *r.name)
        object->SetName(r.name);
    LogPrintf(12, "Adding Object ID Low=%d model(%d)", int(object->uid.low), int(object->modelId));
    if (source_.place)
        source_.place(object, scene);
    return object;
}

void ResourceMgr::RemoveObject(const UID& uid) {
    bool dupe = false;
    awaitingRemoval_.ForEach([&](ObjectLoad* o) { dupe |= o->uid == uid; });
    if (dupe) {
        LogPrintf(5, "Warning: Dupe Object removal ID Low=%d", int(uid.low));
        return;
    }
    // A registered object that was reloading is removed for good, not rebuilt in place.
    auto cancelReload = [](ObjectLoad* o) {
        if (o->requeued && !o->removed.load())
            o->object->stateWord &= uint16_t(~kObjBuiltInPlace);
    };
    // Objects still with the loader are marked: their completion deletes them. The loader queue is looked at first:
    // the loader appends a record to the loaded queue before it takes it off its own, so a record that has left the
    // loader queue by now is in the loaded queue below. (Looked at the other way round, a record moving between the
    // two looks was in neither, and its removal was lost.)
    toLoad_.ForEach([&](ObjectLoad* o) {
        if (o->uid == uid) {
            cancelReload(o);
            o->removed.store(true);
        }
    });
    const std::vector<ObjectLoad*> moved = loaded_.TakeIf([&](ObjectLoad* o) { return o->uid == uid; });
    for (ObjectLoad* o : moved) {
        cancelReload(o);
        awaitingRemoval_.PushBack(o);
    }
    // The registered objects of the UID, removed by ProcessRemovals (also when some of the UID were still queued:
    // a level object is in the world before its map instances are).
    if (GameWorld* world = TheGameWorld(); world && world->FindObject(uid)) {
        auto* record = new ObjectLoad;
        record->uid = uid;
        awaitingRemoval_.PushBack(record);
    }
}

void ResourceMgr::RequeueObject(WorldObject* object, uint32_t flags) {
    if (!object)
        return;
    object->stateWord |= kObjBuiltInPlace;  // the pending reload: completion or removal rebuilds it in place
    // The kind is fixed at construction: only a level object can load again as one.
    if ((flags & 1) && object->kind == kEntityPortal) {
        auto* record = new ObjectLoad;
        record->object = object;
        record->uid = object->uid;
        record->modelId = object->modelId;
        record->level = true;
        record->requeued = true;
        SplitLevelName(object->levelName.c_str(), &record->levelName, &record->levelNumber);
        object->flags = flags;
        object->levelNumber = record->levelNumber;
        toLoad_.PushBack(record);
        Wake();
        return;
    }
    object->levelNumber = 1;
    RemoveObject(object->uid);
    object->flags = flags;
}

void ResourceMgr::CompleteLoads(V3DSCENE* scene, const double* viewpoint) {
    // The device textures of what the loader thread decoded, many a frame within a small time bound, whatever the
    // state: its releases of textures wait there too.
    V3D_TexMgr_AdoptStaged(kTextureAdoptMicros);
    if (!scene || !running_.load())
        return;
    // The streaming option (bit 18 of the client's options) and the cache's texture folder, read by the loader
    // only for records queued after this (the queues' locks order it); written only when they change.
    const bool streaming = ResourceLink().options && (ResourceLink().options() & kTextureStreamingOption);
    if (textures_->streaming != streaming)
        textures_->streaming = streaming;
    Resource* cache = Resource::Existing();
    if (VFDIR* dir = cache ? cache->textureDir : nullptr; textures_->textureDir != dir)
        textures_->textureDir = dir;
    CompleteObjects(scene);
    CompleteActors(scene);
    CompleteBoltons();
    textures_->CompleteLTFs();
    textures_->StreamTextures(scene, viewpoint);
    textures_->FinishTextures();
    removals_.FreePending();
}

void ResourceMgr::CompleteObjects(V3DSCENE* scene) {
    GameWorld* world = TheGameWorld();
    for (int i = 0; i < kCompletePerFrame; ++i) {
        ObjectLoad* record = loaded_.PopFront();
        if (!record)
            break;
        if (toLoad_.Contains(record) || record->textures > V3D_TexMgr_AdoptedSerial()) {
            // The loader appended it but has not taken it off its own queue yet, or its textures are not made yet:
            // next frame.
            loaded_.PushFront(record);
            break;
        }
        WorldObject* object = record->object;
        if (record->failed.load() || record->removed.load() || awaitingRemoval_.Contains(record)) {
            if (!awaitingRemoval_.Contains(record))
                DeleteRecord(record, true);
            continue;
        }
        if (record->requeued) {
            object->SetModelRecord(record->model);
            ReleaseModel(record->model, false);  // the object holds it now
            record->model = nullptr;
            object->SetInteriorLevel(record->loadedLevel);
        }
        LogPrintf(12, "Adding Object ID Low=%d model(%d) (%d)", int(object->uid.low), int(object->modelId),
                  int(loaded_.Count()));
        if (source_.place)
            source_.place(object, scene);
        bool kept = true;
        if (world) {
            if (record->requeued)
                object->stateWord &= uint16_t(~kObjBuiltInPlace);  // reloaded in place: registered already
            else
                world->objects.Add(object);
            // Door states that came before the object: a map instance's own door, a level's interior doors.
            if (object->doorId != 0 || object->kind == kEntityPortal)
                world->ApplyPendingDoorStates(object);
            // Its scene object is placed: the world's listeners hear of it (a level object's map is loaded then).
            if (object->sceneObject) {
                ListenerEvent ready{kListenerEventSceneObjectReady, object->sceneObject, EventSource::World};
                EventListener::Broadcast(&ready);
            }
        } else {
            // The lobby's character view keeps it, or nobody does.
            kept = LoaderHookTable().addLobbyObject && LoaderHookTable().addLobbyObject(object);
        }
        const bool level = object->kind == kEntityPortal;
        if (level) {
            LogPrintf(6, "Loading Map Objects");
            ReadLevelObjectFiles(object, record->levelName.c_str(), record->levelNumber, mapDir);
        }
        DeleteRecord(record, !kept);
        if (level)
            break;  // a level object ends the phase: its files were read this frame
    }
}

void ResourceMgr::ProcessRemovals() {
    if (!running_.load())
        return;
    GameWorld* world = TheGameWorld();
    const int n = std::min<int32_t>(awaitingRemoval_.Count(), kRemovePerFrame);
    for (int i = 0; i < n; ++i) {
        ObjectLoad* record = awaitingRemoval_.PopFront();
        if (!record)
            break;
        // Every registered object of the UID (a level's map instances share it).
        std::vector<WorldObject*> registered;
        if (!record->object && world)
            world->objects.ForEach([&](WorldObject* o) {
                if (o->uid == record->uid)
                    registered.push_back(o);
            });
        // A record the loader appended to the loaded queue but still holds, or an object still loading, waits.
        bool kept = record->object && (toLoad_.Contains(record) || record->object->loadingState == kKeepFromRemoval);
        for (WorldObject* o : registered)
            kept |= o->loadingState == kKeepFromRemoval;
        if (kept) {
            awaitingRemoval_.PushBack(record);  // still loading: its turn comes again
            continue;
        }
        LogPrintf(12, "Removing Object[0x%08x, % 7d](%d)", record->uid.high, int(record->uid.low),
                  int(awaitingRemoval_.Count()));
        if (record->object) {
            DeleteRecord(record, true);  // never reached the world
            continue;
        }
        for (WorldObject* o : registered)
            world->RemoveObject(o);
        delete record;
    }
    RemoveActors();
}

void ResourceMgr::Reset() {
    std::lock_guard<std::mutex> lock(mainLock_);
    for (ActorLoad* r : actorsToLoad_.TakeAll())
        DropActorLoad(r);  // the actors belong to the world
    for (ActorLoad* r : actorsLoaded_.TakeAll())
        DropActorLoad(r);
    for (ObjectLoad* r : toLoad_.TakeAll())
        DeleteRecord(r, true);
    for (ObjectLoad* r : loaded_.TakeAll())
        DeleteRecord(r, true);
    // Actors awaiting removal are out of the registry: nobody else deletes them.
    for (Actor* a : actorsAwaitingRemoval_.TakeAll())
        DeleteEntity(a);
    for (ObjectLoad* r : awaitingRemoval_.TakeAll())
        DeleteRecord(r, r->object != nullptr);
    for (BoltonRequest* r : boltons_.TakeAll())
        DropBolton(r);
    for (BoltonRequest* r : boltonsLoaded_.TakeAll())
        DropBolton(r);
    textures_->Reset();
}

bool ResourceMgr::IsLoadingDone() {
    return toLoad_.Count() == 0 && actorsToLoad_.Count() == 0 && loaded_.Count() == 0 &&
           awaitingRemoval_.Count() < kEntryObjectLimit;
}

// ---- Hooks ----------------------------------------------------------------------------------------------------------

void RegisterLoaderHooks() {
    RegisterPaintLinks();
    ResourceLinks& links = ResourceLink();
    links.queueForRemoval = [](SceneInstance* entity) {
        if (ResourceMgr* m = ResourceMgr::Existing(); m && entity && entity->model)
            (entity->kind == kEntityObject ? m->Removals().QueueModel(entity->model)
                                           : m->Removals().QueueActor(entity->model));
    };
    links.queueLevelForRemoval = [](V3DLEVEL* level) {
        if (ResourceMgr* m = ResourceMgr::Existing())
            m->Removals().QueueLevel(level);
    };
    links.queuePackTextures = [](V3DMATPACKSET* set) {
        if (ResourceMgr* m = ResourceMgr::Existing())
            m->Textures().QueuePackTextures(set);
    };
    links.queueBoltonForRemoval = [](ObjectModel* model) {
        if (ResourceMgr* m = ResourceMgr::Existing(); m && model)
            m->Removals().QueueBolton(model);
    };
    links.queueModelForRemoval = [](ObjectModel* model) {
        if (ResourceMgr* m = ResourceMgr::Existing(); m && model)
            m->Removals().QueueModel(model);
    };
    links.countPartInstance = [](int counter, int delta) {
        if (ResourceMgr* m = ResourceMgr::Existing())
            m->CountPartInstance(counter, delta);
    };
    links.addBolton = [](Actor* actor, int32_t slot, int32_t modelId) {
        ResourceMgr::Instance()->AddBolton(actor, slot, modelId);
    };
    links.ageNormalMap = [](const char* skeleton, int age) -> V3DTEXTURE* {
        Resource* cache = Resource::Existing();
        const int index = Resource::PlayerSkeletonIndex(skeleton);
        return cache && index >= 0 && age >= 0 && age < 5 ? cache->ageNormalMaps[index][age] : nullptr;
    };
    links.speechFaceActor = [](const char* skeleton) -> V3DFACEACTOR* {
        Resource* cache = Resource::Existing();
        const int index = Resource::PlayerSkeletonIndex(skeleton);
        return cache && index >= 0 ? cache->speechActors[index] : nullptr;
    };
    links.queueAnimationSetForRemoval = [](AnimationSet* set) {
        if (ResourceMgr* m = ResourceMgr::Existing())
            m->Removals().QueueAnimset(set);
    };
    links.queueAnimationForRemoval = [](AnimationSet* set, V3DCLIP* animation) {
        if (ResourceMgr* m = ResourceMgr::Existing())
            m->Removals().QueueAnim(new AnimationEntry{set, animation});
    };
    links.applyLightKey = [](const char* text, V3DOBJECT* object) {
        return IsLightKey(text) && ApplyLightKey(object, text) == 1;
    };
    AssetOwnerHooks().clearRemovalQueue = [] {
        if (ResourceMgr* m = ResourceMgr::Existing())
            m->Removals().Clear();
    };
    AssetOwnerHooks().outstandingObjects = [] {
        ResourceMgr* m = ResourceMgr::Existing();
        return m ? m->ObjectsToLoad() + m->ObjectsLoaded() : 0;
    };
    LoaderHookTable().addCameraPoint = [](const char* name, const double position[3], float heading, float pitch,
                                          float bank) {
        const float angles[3] = {heading, pitch, bank};
        if (GameWorld* world = TheGameWorld())
            world->AddFixedCamera(name, position, angles);
    };
    links.addObject = [](V3DSCENE* scene, const UID& uid, int32_t kind, const char* name, int32_t definition,
                         const double* position, float heading) -> WorldObject* {
        if (kind != kEntityObject || !position)
            return nullptr;
        ObjectAddRequest r;
        r.name = name;
        r.modelId = definition;
        std::copy(position, position + 3, r.position);
        r.orientation[0] = heading;
        return ResourceMgr::Instance()->BuildObjectNow(uid, r, scene);
    };
    LoaderHookTable().addObject = [](const MapObjectPlacement& p) {
        ObjectAddRequest r;
        r.flags = p.flags;
        r.mode = p.mode;
        r.modelId = p.modelId;
        std::copy(p.position, p.position + 3, r.position);
        r.orientation[0] = p.heading;
        r.orientation[1] = p.pitch;
        r.orientation[2] = p.bank;
        r.text = p.text;
        r.subId = p.subId;
        ResourceMgr::Instance()->AddObject(p.uid, r);
    };
}
