// ResourceMgr, the background loader: the main thread creates world objects at once and hands them over; one loader
// thread loads their models and interior levels through the asset cache; the main thread then puts each loaded object
// into the scene and the world a few per frame, and removes objects the server took away, also a few per frame. It
// owns the removal queue of shared models.
//
// Built so far: the object road (plain and level objects, their map object files and light keys), texture streaming
// and composed textures. Characters and bolt-ons are not handled here yet.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "game/entities/uid.h"
#include "game/world/removal_queue.h"
#include "platform/os/thread.h"

class TextureStreamer;
class WorldObject;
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
    std::string levelName;  // level objects: the name before the last ':'
    uint16_t levelNumber = 1;
    std::atomic<bool> removed{false};  // a removal came while it was loading: completion deletes it
    std::atomic<bool> failed{false};   // its model or level could not be loaded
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
};
LoaderSource DefaultLoaderSource();

// A level object's "<name>:<number>": the name before the last ':' and the number after it (1 without a colon or
// digits, and for 0 or a number past 65535).
void SplitLevelName(const char* text, std::string* name, uint16_t* number);

class ResourceMgr {
public:
    static constexpr int kCompletePerFrame = 10;
    static constexpr int kRemovePerFrame = 25;
    static constexpr int kEntryObjectLimit = 50;
    static constexpr uint32_t kIdleSleepMs = 25;

    static ResourceMgr* Instance();  // created on first use
    static ResourceMgr* Existing();
    static void DeleteInstance();

    explicit ResourceMgr(RemovalQueue::Clock clock = nullptr, LoaderSource source = DefaultLoaderSource());
    // Stops a running loader thread first; deletes the objects still queued.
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
    void RemoveObject(const UID& uid);
    // Per frame: up to 10 loaded objects into the scene and the world (a level object ends the phase, its map
    // files read); then frees what the removal queue released. Nothing without a scene or before the thread runs.
    void CompleteLoads(V3DSCENE* scene);
    // Per frame: up to 25 objects out of the world.
    void ProcessRemovals();
    // Empties every queue (waits for a loader pass in progress); the thread keeps running.
    void Reset();
    bool IsLoadingDone();

    int32_t ObjectsToLoad() { return toLoad_.Count(); }
    int32_t ObjectsLoaded() { return loaded_.Count(); }
    int32_t ObjectsAwaitingRemoval() { return awaitingRemoval_.Count(); }
    RemovalQueue& Removals() { return removals_; }
    // Live character-part instances by kind (heads, hair, collars, accessories; main thread): raised on each creation,
    // lowered on each release; other kinds are ignored.
    void CountPartInstance(int counter, int delta) {
        if (counter >= 0 && counter < int(partInstances_.size()))
            partInstances_[size_t(counter)] += delta;
    }
    int32_t PartInstances(int counter) const {
        return counter >= 0 && counter < int(partInstances_.size()) ? partInstances_[size_t(counter)] : 0;
    }
    // Texture streaming and composed character textures (their per-frame steps run in CompleteLoads and the
    // loader pass).
    TextureStreamer& Textures() { return *textures_; }
    // The folder map object files are read through (null: the file layer's search).
    VFDIR* mapDir = nullptr;

private:
    void LoadNextObject();
    void Wake();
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
    RemovalQueue removals_;
    std::unique_ptr<TextureStreamer> textures_;
    std::array<int32_t, 4> partInstances_{};
};

// Fills the hooks through which the entities, the asset cache and the shell reach the loader (removal queue, light
// keys, the map-object adder).
void RegisterLoaderHooks();
