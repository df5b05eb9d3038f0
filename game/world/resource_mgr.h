// ResourceMgr, the background loader: the main thread creates world objects at once and hands them over; one loader
// thread loads their models and interior levels through the asset cache; the main thread then puts each loaded object
// into the scene and the world a few per frame, and removes objects the server took away, also a few per frame. It
// owns the removal queue of shared models.
//
// Characters and creatures are registered in the world at once; the loader only loads their models into a record and
// the main thread gives each actor its model. Bolt-on requests name their character by UID and are attached on the
// main thread too, so the loader thread writes no entity the world holds.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "game/entities/object_model.h"
#include "game/entities/uid.h"
#include "game/world/removal_queue.h"
#include "platform/os/thread.h"

class Actor;
class AnimationSet;
class TextureStreamer;
class WorldObject;
struct ObjectDef;
struct ObjectModel;
struct V3DLEVEL;
struct V3DSCENE;
struct VFDIR;

// A queue shared by the two threads, locked for one operation at a time.
template <class T>
class LockedQueue {
public:
    void PushBack(T* item) {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.push_back(item);
    }
    void PushFront(T* item) {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.push_front(item);
    }
    T* Front() {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_.empty() ? nullptr : items_.front();
    }
    T* PopFront() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (items_.empty())
            return nullptr;
        T* item = items_.front();
        items_.pop_front();
        return item;
    }
    bool Contains(const T* item) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (T* i : items_)
            if (i == item)
                return true;
        return false;
    }
    bool RemoveIfPresent(const T* item) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = items_.begin(); it != items_.end(); ++it)
            if (*it == item) {
                items_.erase(it);
                return true;
            }
        return false;
    }
    // Every item for which pred holds, taken out in order (at most `limit`).
    template <class P>
    std::vector<T*> TakeIf(P pred, size_t limit = SIZE_MAX) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<T*> taken;
        for (auto it = items_.begin(); it != items_.end() && taken.size() < limit;) {
            if (pred(*it)) {
                taken.push_back(*it);
                it = items_.erase(it);
            } else {
                ++it;
            }
        }
        return taken;
    }
    // Calls fn on every item under the lock.
    template <class F>
    void ForEach(F fn) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (T* i : items_)
            fn(i);
    }
    std::vector<T*> TakeAll() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<T*> all(items_.begin(), items_.end());
        items_.clear();
        return all;
    }
    int32_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return int32_t(items_.size());
    }

private:
    std::mutex mutex_;
    std::deque<T*> items_;
};

// A world object on its way from AddObject into the world (or out of it).
struct ObjectLoad {
    WorldObject* object = nullptr;  // null for a removal of registered objects by UID
    UID uid;
    int32_t modelId = 0;
    bool level = false;     // a level object
    std::string levelName;  // level objects: the name before the last ':'
    uint16_t levelNumber = 1;
    // A registered object loaded again (RequeueObject): the loader leaves it alone and puts its model and level
    // here; the main thread gives them to it. The record holds one reference on the model.
    bool requeued = false;
    ObjectModel* model = nullptr;
    V3DLEVEL* loadedLevel = nullptr;
    std::atomic<bool> removed{false};  // a removal came while it was loading: completion deletes it
    std::atomic<bool> failed{false};   // its model or level could not be loaded
    // The loader thread's texture hand-over that its model and level need: completed once the main thread has
    // made those textures (V3D_TexMgr_AdoptedSerial).
    uint64_t textures = 0;
};

// A character or creature on its way to the scene. The world holds the actor from AddCharacter on; the loader never
// reads it (its pointer is only compared with what the world finds under the UID).
struct ActorLoad {
    Actor* actor = nullptr;
    UID uid;
    int32_t definitionId = 0;
    bool modelOnly = false;        // flags bit 0x200: shown with an object model
    ObjectModel* model = nullptr;  // one reference held by the record until the actor takes the model
    std::atomic<bool> failed{false};
    uint64_t textures = 0;  // as ObjectLoad::textures
};

// A bolt-on model to load for a character, named by its UID; the main thread attaches it.
struct BoltonRequest {
    UID character;
    const void* tag = nullptr;  // the character when asked (logged, never read)
    int32_t slot = 0;
    int32_t modelId = 0;
    char skeleton[16] = {};
    ObjectModel* model = nullptr;  // loaded: one reference held by the request
    ObjectDef data;                // filled by the asset cache with the model
    uint64_t textures = 0;         // as ObjectLoad::textures
};

// The arguments of AddCharacter past the UID.
struct CharacterAddRequest {
    int16_t slot = -1;
    const char* name = "";
    uint32_t flags = 0;  // 0x200 shown with an object model, 0x100 creature categories, 0x40000000 a vehicle
    int32_t stateValue = 0;
    int32_t definitionId = 0;
    const uint8_t* appearance = nullptr;  // 40 bytes, or null
    const int32_t* bodyLayers = nullptr;  // 13 words, or null
    double position[3] = {0, 0, 0};
    float orientation[3] = {0, 0, 0};  // heading, pitch, bank
};

// The arguments of AddObject past the UID.
struct ObjectAddRequest {
    int32_t value = 0;
    const char* name = "";
    uint32_t flags = 0;  // bit 0: a level object
    int32_t mode = 0;    // below 0: the state word is left alone
    int32_t modelId = 0;
    double position[3] = {0, 0, 0};
    float orientation[3] = {0, 0, 0};  // heading, pitch, bank
    const char* levelName = "";        // level objects: "<name>:<number>"
    const char* text = "";             // the object's text (a light key, a sign)
    uint16_t subId = 0, subId2 = 0;
    int32_t extra = 0;
    // A placed user object: the placed flag, its data and its owner.
    bool placed = false;
    const void* placedData = nullptr;
    const void* placedOwner = nullptr;
};

// Where the loader gets models and levels and how a loaded object enters the scene; the defaults use the asset cache
// and the object's own build. Tests put fakes in.
struct LoaderSource {
    // Main thread: whether the model id has a definition (a plain object without one is never created), and its
    // model when the cache already holds it.
    bool (*hasDefinition)(int32_t modelId) = nullptr;
    ObjectModel* (*cachedModel)(int32_t modelId) = nullptr;
    // Loader thread: the model (loaded or found), the interior level of a level object (null on failure).
    ObjectModel* (*loadModel)(int32_t modelId) = nullptr;
    V3DLEVEL* (*loadLevel)(const char* name, WorldObject* owner) = nullptr;
    // Main thread: puts a completed object into the scene.
    void (*place)(WorldObject* object, V3DSCENE* scene) = nullptr;

    // ---- Actors ----
    // Main thread: the actor definition of an id (null: none).
    const ObjectDef* (*actorDefinition)(int32_t id) = nullptr;
    // Whether the cache keeps this skeleton's models for good.
    bool (*pinnedSkeleton)(const char* name) = nullptr;
    // Loader thread: a character model by definition id (an object-model actor uses loadModel).
    ObjectModel* (*loadActorModel)(int32_t id) = nullptr;
    // Main thread: the animation set of the actor's name, rebuilt from its definition's folder when the cache has
    // none; false when it must be rebuilt and the definition is missing (the actor is dropped).
    bool (*animationSet)(const char* name, int32_t definitionId, bool modelOnly, ObjectModel* model,
                         AnimationSet** out) = nullptr;
    // Main thread: the actor into the scene with its animation set.
    void (*placeActor)(Actor* actor, AnimationSet* set, V3DSCENE* scene) = nullptr;
    // Bolt-ons of a skeleton: cached (main thread) or loaded (loader thread); the definition's data filled.
    ObjectModel* (*cachedBolton)(int32_t id, const char* skeleton, bool special, ObjectDef* data) = nullptr;
    ObjectModel* (*loadBolton)(int32_t id, const char* skeleton, bool special, ObjectDef* data) = nullptr;
};
LoaderSource DefaultLoaderSource();

// A level object's "<name>:<number>": the name before the last ':' and the number after it (1 without a colon or
// digits, and for 0 or a number past 65535).
void SplitLevelName(const char* text, std::string* name, uint16_t* number);

class ResourceMgr {
public:
    static constexpr int kCompletePerFrame = 10;
    static constexpr int kRemovePerFrame = 25;
    // The loading state of an object that stays out of removal.
    static constexpr uint8_t kKeepFromRemoval = 2;
    static constexpr int kEntryObjectLimit = 50;
    static constexpr uint32_t kIdleSleepMs = 25;
    static constexpr uint32_t kTextureStreamingOption = 0x40000;
    // The main thread's time per frame for making the device textures of what the loader thread decoded (at least
    // one texture a frame).
    static constexpr int64_t kTextureAdoptMicros = 2000;

    static ResourceMgr* Instance();  // created on first use
    static ResourceMgr* Existing();
    // Stops the loader thread and deletes the manager; a thread that has not ended within loaderStopBoundMs keeps
    // the manager (logged): what it uses is never freed under it.
    static void DeleteInstance();
    // How long a stop waits for the loader thread (5000 ms; tests shorten it).
    static uint32_t loaderStopBoundMs;

    explicit ResourceMgr(RemovalQueue::Clock clock = nullptr, LoaderSource source = DefaultLoaderSource());
    // Stops a running loader thread first, waiting for as long as it takes (the queues, locks and texture records
    // it uses are freed here); deletes the objects still queued.
    ~ResourceMgr();
    ResourceMgr(const ResourceMgr&) = delete;
    ResourceMgr& operator=(const ResourceMgr&) = delete;

    // ---- The loader thread ----
    bool StartLoaderThread();
    void RequestLoaderStop();
    // True when the thread ended within the bound (or none runs).
    bool JoinLoaderThread(uint32_t milliseconds);
    bool Running() const { return running_.load() != 0; }
    // One pass of the loader loop (the thread's body runs it; tests may call it while no thread runs).
    void LoaderPass();

    // ---- Main thread ----
    void AddObject(const UID& uid, const ObjectAddRequest& request);
    // A plain object made and built into the scene at once, its model from the cache or loaded here rather than on
    // the loader thread (the offline test world's furniture, named by the request); the caller registers it in the
    // world. Null for a level object, a model id without a definition or a model that does not load.
    WorldObject* BuildObjectNow(const UID& uid, const ObjectAddRequest& request, V3DSCENE* scene);
    void RemoveObject(const UID& uid);
    // A registered object loaded again: a level object (flags bit 0) reloads its model and level and stays in the
    // world; any other is removed.
    void RequeueObject(WorldObject* object, uint32_t flags);
    // The existing or new actor of the UID (registered in the world when there is one), or null when the
    // definition is unknown. Without a world the caller owns the actor.
    Actor* AddCharacter(const UID& uid, const CharacterAddRequest& request);
    // A character made and built into the scene at once, its body model and animation set loaded here rather than
    // on the loader thread (the character selection's, which stand outside the world); the caller owns it and never
    // registers it in the world. Null for a model-only request or a definition or body model that does not load.
    Actor* BuildCharacterNow(const UID& uid, const CharacterAddRequest& request, V3DSCENE* scene);
    // Out of the world's registry now, deleted by ProcessRemovals.
    void RemoveCharacter(const UID& uid);
    // A bolt-on model for an equipment slot: attached at once when cached, else loaded and attached later.
    void AddBolton(Actor* character, int32_t slot, int32_t modelId);
    // The same attached at once, loaded here when not cached (a character outside the world, which the queued
    // request's completion would not find); a model that does not load leaves the slot as it was.
    void AddBoltonNow(Actor* character, int32_t slot, int32_t modelId);
    // An actor definition's model record and definition loaded here, not on the loader thread (an actor changing its
    // model), with its skeleton's animation set made ready; null when the definition or the model is missing. The
    // record is not counted for the caller.
    ObjectModel* LoadActorModelNow(int32_t modelId, const ObjectDef** def);
    // Per frame: up to 10 loaded objects into the scene and the world (a level object ends the phase, its map
    // files read), up to 10 loaded actors, the loaded bolt-ons; then frees what the removal queue released. Nothing
    // without a scene or before the thread runs.
    void CompleteLoads(V3DSCENE* scene, const double* viewpoint = nullptr);
    // Per frame: up to 25 objects and (while no actor loads) 25 actors out of the world.
    void ProcessRemovals();
    // Logs the world's objects by model id and by UID.
    void DumpObjects();
    // Empties every queue (waits for a loader pass in progress); the thread keeps running.
    void Reset();
    bool IsLoadingDone();

    int32_t ObjectsToLoad() { return toLoad_.Count(); }
    int32_t ObjectsLoaded() { return loaded_.Count(); }
    int32_t ObjectsAwaitingRemoval() { return awaitingRemoval_.Count(); }
    int32_t ActorsToLoad() { return actorsToLoad_.Count(); }
    int32_t ActorsLoaded() { return actorsLoaded_.Count(); }
    int32_t ActorsAwaitingRemoval() { return actorsAwaitingRemoval_.Count(); }
    int32_t BoltonsQueued() { return boltons_.Count() + boltonsLoaded_.Count(); }
    // Live part instances of characters: head, gear, face, hair, collar.
    enum InstanceCounter : int { kInstHead, kInstGear, kInstFace, kInstHair, kInstCollar, kInstCount };
    std::atomic<int32_t> instanced[kInstCount] = {};
    // The characters' part counters (heads, hair, collars, accessories; others are ignored) onto the five above.
    void CountPartInstance(int counter, int delta);
    int32_t PartInstances(int counter) const;
    RemovalQueue& Removals() { return removals_; }
    // Texture streaming and composed character textures (their per-frame steps run in CompleteLoads and the
    // loader pass).
    TextureStreamer& Textures() { return *textures_; }
    // The folder map object files are read through (null: the file layer's search).
    VFDIR* mapDir = nullptr;

private:
    void LoadNextObject();
    void LoadNextActor();
    // A new actor of the request with its definition (null for a model-only actor) and model (null: none yet): a
    // Character when asked (the table's), a vehicle actor for the vehicle flag unless the skeleton is pinned.
    static Actor* NewActor(const UID& uid, const CharacterAddRequest& request, const ObjectDef* def,
                           ObjectModel* cached, bool character, bool pinned);
    // The actor's model to load (or, cached, to give it at completion).
    void QueueActorLoad(Actor* actor, ObjectModel* cached);
    void LoadNextBolton();
    void CompleteObjects(V3DSCENE* scene);
    void CompleteActors(V3DSCENE* scene);
    void CompleteBoltons();
    void RemoveActors();
    bool BoltonPending(const UID& uid);
    void StartConcertActor(Actor* actor);
    // Gives the record's model back (to the removal queue when it was the last reference of an object model).
    void ReleaseModel(ObjectModel* model, bool objectModel);
    void DropActorLoad(ActorLoad* record);
    void DropBolton(BoltonRequest* request);
    bool QueuesIdle();
    void Wake();
    // A new object with the request's fields and the model (null: none yet).
    static WorldObject* NewObject(const UID& uid, const ObjectAddRequest& request, ObjectModel* model,
                                  const std::string& levelName, uint16_t levelNumber);
    // Deletes an object that never reached the world (main thread).
    static void DiscardObject(WorldObject* object);
    void DeleteRecord(ObjectLoad* record, bool deleteObject);

    LoaderSource source_;
    std::mutex mainLock_;
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    std::atomic<int32_t> running_{0};
    os::Thread thread_;
    LockedQueue<ObjectLoad> toLoad_, loaded_, awaitingRemoval_;
    LockedQueue<ActorLoad> actorsToLoad_, actorsLoaded_;
    LockedQueue<Actor> actorsAwaitingRemoval_;  // out of the registry: the manager owns them until deleted
    LockedQueue<BoltonRequest> boltons_, boltonsLoaded_;
    RemovalQueue removals_;
    std::unique_ptr<TextureStreamer> textures_;
};

// Fills the hooks through which the entities, the asset cache and the shell reach the loader (removal queue, light
// keys, the map-object adder).
void RegisterLoaderHooks();
