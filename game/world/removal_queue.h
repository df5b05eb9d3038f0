// RemovalQueue: keeps shared assets whose last reference went for 300 seconds before they are freed, so an entity
// walking back and forth over a boundary does not load and free the same model again and again. An asset that gains
// a reference in that time is simply taken off the queue. The pass runs on the loader thread and unlists expired
// assets from the asset cache; the main thread frees them (it owns the renderer's objects).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

class AnimationSet;
class MutexImpl;
struct ObjectModel;
struct V3DCLIP;
struct V3DLEVEL;

enum RemovalKind : int32_t {
    kRemoveModel = 0,
    kRemoveActor = 1,
    kRemoveBolton = 2,
    kRemoveAnimset = 3,
    kRemoveAnim = 4,
    kRemoveLevel = 5,
};

// An animation waiting for removal: its set (or null) and the set's clip.
struct AnimationEntry {
    AnimationSet* set = nullptr;
    V3DCLIP* clip = nullptr;
};

struct RemovalEntry {
    double time = 0.0;  // the clock's absolute time when queued
    void* object = nullptr;
    int32_t kind = kRemoveModel;
};

class RemovalQueue {
public:
    static constexpr double kKeepSeconds = 300.0;
    using Clock = double (*)();

    // A null clock reads the game clock's absolute time.
    explicit RemovalQueue(Clock clock = nullptr);
    // Frees pending animation entry records (not their clips), drops everything else unfreed.
    ~RemovalQueue();
    RemovalQueue(const RemovalQueue&) = delete;
    RemovalQueue& operator=(const RemovalQueue&) = delete;

    // ---- Main thread: an asset lost its last reference ----
    void QueueModel(ObjectModel* model) { QueueCounted(model, kRemoveModel); }
    void QueueActor(ObjectModel* model) { QueueCounted(model, kRemoveActor); }
    void QueueBolton(ObjectModel* model) { QueueCounted(model, kRemoveBolton); }
    void QueueLevel(V3DLEVEL* level);
    void QueueAnimset(AnimationSet* set);
    // Takes ownership of the heap record (freed at once when pending already holds an equal one).
    void QueueAnim(AnimationEntry* entry);

    // ---- Loader thread: pops re-referenced entries, unlists expired ones from the cache ----
    void Update();
    // ---- Main thread: frees what the pass unlisted (an entry referenced again meanwhile goes back to the cache) ----
    void FreePending();
    // Drops every pending entry (models unmarked, animation records freed), then frees what was unlisted.
    void Clear();

    size_t PendingCount();
    size_t ToFreeCount();

    // The reference count the pass reads for an entry (1 for an unknown kind).
    static int32_t ReferenceCount(const RemovalEntry& entry);

private:
    void QueueCounted(ObjectModel* model, int32_t kind);
    double Now() const;
    // Takes a due, unreferenced entry out of its cache table while its count is still 0 (under the table's lock);
    // false when it gained a reference first.
    struct Unlisted {
        RemovalEntry entry;
        std::string name;  // the name it had in its cache table
    };
    static bool Unlist(const RemovalEntry& entry, std::string* name);
    static void DestroyAnim(AnimationEntry* entry);
    static void FreeOne(const Unlisted& item);

    Clock clock_;
    std::unique_ptr<MutexImpl> pendingLock_;
    std::unique_ptr<MutexImpl> toFreeLock_;
    std::deque<RemovalEntry> pending_;
    std::deque<Unlisted> toFree_;
};
