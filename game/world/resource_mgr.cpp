#include "game/world/resource_mgr.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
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
    return s;
}

ResourceMgr* ResourceMgr::Instance() {
    if (!g_manager)
        g_manager = new ResourceMgr();
    return g_manager;
}
ResourceMgr* ResourceMgr::Existing() { return g_manager; }
void ResourceMgr::DeleteInstance() {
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
    JoinLoaderThread(5000);
    for (ObjectLoad* r : toLoad_.TakeAll())
        DeleteRecord(r, true);
    for (ObjectLoad* r : loaded_.TakeAll())
        DeleteRecord(r, true);
    for (ObjectLoad* r : awaitingRemoval_.TakeAll())
        DeleteRecord(r, false);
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
            // Idle: wait up to 25 ms of real time (not the program's time source, which tests step), or until an
            // object is added or a stop is asked for.
            std::unique_lock<std::mutex> lock(wakeMutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(kIdleSleepMs),
                           [&] { return toLoad_.Count() > 0 || !running_.load() || stop.load(); });
        }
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

void ResourceMgr::LoaderPass() {
    std::lock_guard<std::mutex> lock(mainLock_);
    LoadNextObject();
    textures_->LoadNextTexture();
    textures_->ComposeLTFs();
    removals_.Update();
}

void ResourceMgr::LoadNextObject() {
    ObjectLoad* record = toLoad_.Front();
    if (!record)
        return;
    WorldObject* object = record->object;
    // The object is not in the world yet: the loader is the only one writing it.
    ObjectModel* model = source_.loadModel ? source_.loadModel(object->modelId) : nullptr;
    if (model) {
        object->SetModelRecord(model);  // the reference is taken here, before the removal pass can run again
        if (object->kind == kEntityPortal) {
            V3DLEVEL* level = source_.loadLevel ? source_.loadLevel(record->levelName.c_str(), object) : nullptr;
            if (level)
                object->SetInteriorLevel(level);
            else
                record->failed.store(true);
        }
    } else {
        record->failed.store(true);
    }
    // Appended before it leaves the front: always in one queue at least. The main thread deletes failures.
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

void ResourceMgr::DeleteRecord(ObjectLoad* record, bool deleteObject) {
    if (deleteObject)
        DiscardObject(record->object);
    delete record;
}

void ResourceMgr::AddObject(const UID& uid, const ObjectAddRequest& r) {
    const bool levelObject = r.flags & 1;
    auto* record = new ObjectLoad;
    record->uid = uid;
    if (levelObject && r.levelName && *r.levelName)
        SplitLevelName(r.levelName, &record->levelName, &record->levelNumber);
    // A new add of a UID whose removal is pending cancels that removal.
    for (ObjectLoad* old : awaitingRemoval_.TakeIf([&](ObjectLoad* o) { return o->uid == uid; }, 1))
        DeleteRecord(old, old->object != nullptr);
    ObjectModel* cached = nullptr;
    if (!levelObject) {
        if (!source_.hasDefinition || !source_.hasDefinition(r.modelId)) {
            delete record;
            return;
        }
        cached = source_.cachedModel ? source_.cachedModel(r.modelId) : nullptr;
    }
    auto* object = new WorldObject(uid, levelObject ? kEntityPortal : kEntityObject);
    record->object = object;
    if ((levelObject || (r.flags & 0x9C00000)) && r.name && *r.name)
        object->SetName(r.name);
    object->modelId = r.modelId;
    object->SetModelRecord(cached);
    object->creationValue = r.value;
    object->flags = r.flags;
    object->SetPosition(r.position);
    object->SetOrientation(r.orientation[0], r.orientation[1], r.orientation[2]);
    if (r.mode >= 0)
        object->stateWord = uint16_t((object->stateWord & kObjStateKept) | (uint16_t(r.mode) & ~kObjStateKept & 0xFF));
    if (r.text && *r.text)
        object->SetText(r.text);
    if (cached) {
        loaded_.PushBack(record);
    } else {
        toLoad_.PushBack(record);
        Wake();
    }
}

void ResourceMgr::RemoveObject(const UID& uid) {
    bool dupe = false;
    awaitingRemoval_.ForEach([&](ObjectLoad* o) { dupe |= o->uid == uid; });
    if (dupe) {
        LogPrintf(5, "Warning: Dupe Object removal ID Low=%d", int(uid.low));
        return;
    }
    const std::vector<ObjectLoad*> moved = loaded_.TakeIf([&](ObjectLoad* o) { return o->uid == uid; });
    for (ObjectLoad* o : moved)
        awaitingRemoval_.PushBack(o);
    // Objects still with the loader are marked: their completion deletes them.
    bool loading = false;
    toLoad_.ForEach([&](ObjectLoad* o) {
        if (o->uid == uid) {
            o->removed.store(true);
            loading = true;
        }
    });
    if (moved.empty() && !loading && TheGameWorld()) {
        auto* record = new ObjectLoad;  // the registered objects of the UID, removed by ProcessRemovals
        record->uid = uid;
        awaitingRemoval_.PushBack(record);
    }
}

void ResourceMgr::CompleteLoads(V3DSCENE* scene) {
    if (!scene || !running_.load())
        return;
    textures_->StreamTextures(scene, nullptr);
    textures_->FinishTextures();
    textures_->CompleteLTFs();
    GameWorld* world = TheGameWorld();
    for (int i = 0; i < kCompletePerFrame; ++i) {
        ObjectLoad* record = loaded_.PopFront();
        if (!record)
            break;
        if (toLoad_.Contains(record)) {
            // The loader appended it but has not taken it off its own queue yet: next frame.
            loaded_.PushFront(record);
            break;
        }
        WorldObject* object = record->object;
        if (record->failed.load() || record->removed.load() || awaitingRemoval_.Contains(record)) {
            if (!awaitingRemoval_.Contains(record))
                DeleteRecord(record, true);
            continue;
        }
        LogPrintf(12, "Adding Object ID Low=%d model(%d) (%d)", int(object->uid.low), int(object->modelId),
                  int(loaded_.Count()));
        if (source_.place)
            source_.place(object, scene);
        const bool level = object->kind == kEntityPortal;
        if (level) {
            LogPrintf(6, "Loading Map Objects");
            ReadLevelObjectFiles(object, record->levelName.c_str(), record->levelNumber, mapDir);
        }
        if (world) {
            world->objects.Add(object);
            delete record;
        } else {
            DeleteRecord(record, true);  // no world to keep it
        }
        if (level)
            break;  // a level object ends the phase: its files were read this frame
    }
    removals_.FreePending();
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
        LogPrintf(12, "Removing Object[0x%08x, % 7d](%d)", record->uid.high, int(record->uid.low),
                  int(awaitingRemoval_.Count()));
        if (record->object) {
            DeleteRecord(record, true);  // never reached the world
            continue;
        }
        // Every registered object of the UID (a level's map instances share it); bounded by the registry's size.
        for (size_t left = world ? world->objects.Count() : 0; left > 0; --left) {
            WorldObject* object = world->FindObject(record->uid);
            if (!object)
                break;
            world->RemoveObject(object);
        }
        delete record;
    }
}

void ResourceMgr::Reset() {
    std::lock_guard<std::mutex> lock(mainLock_);
    for (ObjectLoad* r : toLoad_.TakeAll())
        DeleteRecord(r, true);
    for (ObjectLoad* r : loaded_.TakeAll())
        DeleteRecord(r, true);
    for (ObjectLoad* r : awaitingRemoval_.TakeAll())
        DeleteRecord(r, r->object != nullptr);
    textures_->Reset();
}

bool ResourceMgr::IsLoadingDone() {
    return toLoad_.Count() == 0 && loaded_.Count() == 0 && awaitingRemoval_.Count() < kEntryObjectLimit;
}

// ---- Hooks ----------------------------------------------------------------------------------------------------------

void RegisterLoaderHooks() {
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
    links.queueAnimationSetForRemoval = [](AnimationSet* set) {
        if (ResourceMgr* m = ResourceMgr::Existing())
            m->Removals().QueueAnimset(set);
    };
    // Character parts: a bolt-on whose last reference went waits in the removal queue; live part instances counted.
    links.queueBoltonForRemoval = [](ObjectModel* model) {
        if (ResourceMgr* m = ResourceMgr::Existing(); m && model)
            m->Removals().QueueBolton(model);
    };
    links.countPartInstance = [](int counter, int delta) {
        if (ResourceMgr* m = ResourceMgr::Existing())
            m->CountPartInstance(counter, delta);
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
