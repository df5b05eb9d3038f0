/*
 * Keeps released assets for kKeepSeconds, in which a new reference can still rescue them, and then
 * frees them in two stages. The Queue functions add timed entries to pending_. Update takes out
 * those that are referenced or old enough, removes the unreferenced ones from their cache tables
 * and moves them to toFree_; FreePending reads each count once more and either frees the object or
 * files it back. Animation records skip the second stage and are finished inside Update. Each list
 * has its own lock, and code that needs both takes pendingLock_ first.
 */
#include "game/world/removal_queue.h"

#include <algorithm>
#include <atomic>

#include "core/game_clock.h"
#include "core/log.h"
#include "core/mutex.h"
#include "game/entities/animation_set.h"
#include "game/entities/object_model.h"
#include "game/world/asset_hooks.h"
#include "game/world/resource.h"
#include "models/anim/v3d_skeleton.h"

namespace {

// Per kind: the name in the log lines and the cache table it is listed in (kinds 0-5).
struct KindInfo {
    const char* queueLine;     // models: "Queue Model[..][..] for Removal"
    const char* queuedTwice;   // models: the "(already queued!)" line
    const char* poppedLine;
    const char* removedLine;
    const char* freedLine;
};

// Indexed directly by kind, so the rows must stay in the order of kRemoveModel, kRemoveActor and
// kRemoveBolton, with the values 0 to 2. Each text takes two pointers, the object and its model.
constexpr KindInfo kModelKinds[3] = {
    {"Queue Model[0x%p][0x%p] for Removal", "Queue Model[0x%p][0x%p] for Removal(already queued!)",
     "Model  [0x%p][0x%p] got another reference and was popped from the removal queue", "Removed Model[0x%p][0x%p]",
     "Freed Model  [0x%p][0x%p]"},
    {"Queue Actor[0x%p][0x%p] for Removal", "Queue Actor[0x%p][0x%p] for Removal(already queued!)",
     "Actor  [0x%p][0x%p] got another reference and was popped from the removal queue", "Removed Actor[0x%p][0x%p]",
     "Freed Actor  [0x%p][0x%p]"},
    {"Queue Bolton[0x%p][0x%p] for Removal", "Queue Bolton[0x%p][0x%p] for Removal(already queued!)",
     "Bolton [0x%p][0x%p] got another reference and was popped from the removal queue", "Removed Bolton[0x%p][0x%p]",
     "Freed Bolton [0x%p][0x%p]"},
};

// Null means either that no cache exists or that the kind has no table, as with animation records.
// Unlist then counts the entry as unlisted, and FreeOne has nowhere to file it back.
AssetTable* TableOf(int32_t kind) {
    Resource* cache = Resource::Existing();
    if (!cache)
        return nullptr;
    switch (kind) {
    case kRemoveModel: return &cache->objectModels;
    case kRemoveActor: return &cache->actorModels;
    case kRemoveBolton: return &cache->boltonModels;
    case kRemoveAnimset: return &cache->animationSets;
    case kRemoveLevel: return &cache->levels;
    default: return nullptr;
    }
}

bool IsModelKind(int32_t kind) { return kind >= kRemoveModel && kind <= kRemoveBolton; }

// The count and the queued mark share refWord, so the mark is changed with atomic bit operations
// that cannot lose a count change made at the same moment. While an atomic_ref to the word is in
// use, other threads must go through atomic_ref too.
uint32_t LoadWord(ObjectModel* model) { return std::atomic_ref<uint32_t>(model->refWord).load(); }
void ClearQueuedBit(ObjectModel* model) { std::atomic_ref<uint32_t>(model->refWord).fetch_and(~kRefQueued); }

// An entry leaves the queue without being freed (referenced again, or dropped by Clear): a model or animation set
// loses its queued mark, so that its next release queues it again.
void Unmark(const RemovalEntry& entry) {
    // Levels and animation records carry no mark; their Queue functions search pending_ instead,
    // so nothing is cleared for them here.
    if (IsModelKind(entry.kind))
        ClearQueuedBit(static_cast<ObjectModel*>(entry.object));
    else if (entry.kind == kRemoveAnimset)
        static_cast<AnimationSet*>(entry.object)->removalQueued.store(false);
}

void* ModelOf(void* object) { return static_cast<ObjectModel*>(object)->model; }

// A missing clip or name gives an empty string, because the result is passed to %s in the log
// lines.
const char* ClipName(const AnimationEntry* entry) { return entry->clip && entry->clip->name ? entry->clip->name : ""; }

}  // namespace

RemovalQueue::RemovalQueue(Clock clock)
    : clock_(clock), pendingLock_(MakeMutex(true)), toFreeLock_(MakeMutex(true)) {}

RemovalQueue::~RemovalQueue() {
    {
        MutexGuard lock(pendingLock_.get());
        // The queue owns the animation records handed to it and deletes them here, without
        // touching their clips. Other entries, in both lists, are only dropped and their objects
        // are not freed.
        for (const RemovalEntry& entry : pending_)
            if (entry.kind == kRemoveAnim)
                delete static_cast<AnimationEntry*>(entry.object);
        pending_.clear();
    }
    toFree_.clear();
}

// Entry times and the age test in Update both come from here, so they are measured on the same
// clock.
double RemovalQueue::Now() const { return clock_ ? clock_() : GameClock::Instance()->GetAbsoluteTime(); }

namespace {

// The count of the kinds other than models.
int32_t OtherKindCount(const RemovalEntry& entry) {
    switch (entry.kind) {
    case kRemoveAnimset: return static_cast<AnimationSet*>(entry.object)->RefCount();
    case kRemoveAnim: {
        V3DCLIP* clip = static_cast<AnimationEntry*>(entry.object)->clip;
        // A record without a clip reads as referenced, so the next Update pops it and deletes just
        // the record.
        return clip ? std::atomic_ref<int32_t>(clip->refCount).load() : 1;
    }
    case kRemoveLevel: {
        auto count = LevelLoaderHooks().refCount;
        // Without a refCount hook a level reads as unreferenced, and its age alone decides when it
        // goes.
        return count ? count(static_cast<V3DLEVEL*>(entry.object)) : 0;
    }
    default: return 1;
    }
}

// Models, nearly every pending entry, are read inline (the pass's partition reads every entry).
inline int32_t CountOf(const RemovalEntry& entry) {
    if (IsModelKind(entry.kind))
        return int32_t(LoadWord(static_cast<ObjectModel*>(entry.object)) >> 2);
    return OtherKindCount(entry);
}

}  // namespace

int32_t RemovalQueue::ReferenceCount(const RemovalEntry& entry) { return CountOf(entry); }

void RemovalQueue::QueueCounted(ObjectModel* model, int32_t kind) {
    if (!model)
        return;
    // kind is not checked: a value outside 0 to 2 would read past the table.
    const KindInfo& info = kModelKinds[kind];
    MutexGuard lock(pendingLock_.get());
    // The bit is tested here and set further down; pendingLock_ keeps another queueing call from
    // passing the test in between and adding a second entry. The mark stays set while the model
    // waits in toFree_, so a release during that time adds no entry either.
    if (LoadWord(model) & kRefQueued) {
        LogPrintf(20, info.queuedTwice, static_cast<void*>(model), static_cast<void*>(model->model));
        return;
    }
    LogPrintf(20, info.queueLine, static_cast<void*>(model), static_cast<void*>(model->model));
    std::atomic_ref<uint32_t>(model->refWord).fetch_or(kRefQueued);
    pending_.push_back({Now(), model, kind});
}

void RemovalQueue::QueueLevel(V3DLEVEL* level) {
    if (!level)
        return;
    MutexGuard lock(pendingLock_.get());
    LogPrintf(20, "Queue Level[0x%p] for Removal", static_cast<void*>(level));
    // A level already waiting keeps its first entry and that entry's time, so queueing it again
    // does not prolong the wait.
    const bool held = std::any_of(pending_.begin(), pending_.end(), [&](const RemovalEntry& e) {
        return e.object == level;
    });
    if (!held)
        pending_.push_back({Now(), level, kRemoveLevel});
}

void RemovalQueue::QueueAnimset(AnimationSet* set) {
    if (!set)
        return;
    MutexGuard lock(pendingLock_.get());
    if (set->removalQueued.exchange(true)) {
        // Already waiting (its count went back up and down again): a second entry would free it twice.
        LogPrintf(20, "Queue Animset [0x%p] {%64s} for Removal(already queued!)", static_cast<void*>(set),
                  set->Name().c_str());
        return;
    }
    LogPrintf(20, "Queue Animset [0x%p] {%64s} for Removal", static_cast<void*>(set), set->Name().c_str());
    pending_.push_back({Now(), set, kRemoveAnimset});
}

void RemovalQueue::QueueAnim(AnimationEntry* entry) {
    if (!entry)
        return;
    MutexGuard lock(pendingLock_.get());
    const bool duplicate = std::any_of(pending_.begin(), pending_.end(), [&](const RemovalEntry& e) {
        if (e.object == entry)
            return true;
        if (e.kind != kRemoveAnim)
            return false;
        const auto* held = static_cast<const AnimationEntry*>(e.object);
        // Two separate records count as one when set and clip match, because DestroyAnim would
        // otherwise free the same clip once for each of them.
        return held->set == entry->set && held->clip == entry->clip;
    });
    if (duplicate) {
        LogPrintf(20, "QueueAnim **duplicate** [0x%p][0x%p]  {%20s}", static_cast<void*>(entry->set),
                  static_cast<void*>(entry->clip), ClipName(entry));
        delete entry;  // the clip itself stays with its set
        return;
    }
    LogPrintf(20, "Queue Anim [0x%p][0x%p] {%64s} for Removal", static_cast<void*>(entry->set),
              static_cast<void*>(entry->clip), ClipName(entry));
    pending_.push_back({Now(), entry, kRemoveAnim});
}

void RemovalQueue::DestroyAnim(AnimationEntry* entry) {
    if (entry->clip) {
        // The clip leaves its set before it is freed; in the other order the set would still list
        // a freed clip.
        if (entry->set)
            entry->set->Remove(entry->clip);
        V3D_FreeClip(entry->clip);
    }
    delete entry;
}

bool RemovalQueue::Unlist(const RemovalEntry& entry, std::string* name) {
    AssetTable* table = TableOf(entry.kind);
    if (!table)
        return true;
    // The count is read again under the table's lock: a loader that finds the asset takes its reference under the
    // same lock, so an asset is never unlisted from under a fresh reference.
    bool referenced = false;
    // The callback returns false to remove an entry and true to keep it. The first name found for
    // the asset is saved, because FreeOne needs it to file the asset back.
    table->Prune(
        [&](const char* entryName, void* data) {
            if (data != entry.object)
                return true;
            if (ReferenceCount(entry) > 0) {
                referenced = true;
                return true;
            }
            if (name->empty() && entryName)
                *name = entryName;
            return false;
        },
        [](void*) {});
    // Also true when the asset was not listed at all; name then stays empty, and FreeOne does not
    // add it to a table.
    return !referenced;
}

void RemovalQueue::Update() {
    // Both locks are held for the whole pass, in the same order as in Clear. Taking them the other
    // way round on another thread could leave the two waiting for each other.
    MutexGuard pendingGuard(pendingLock_.get());
    MutexGuard toFreeGuard(toFreeLock_.get());
    if (pending_.empty())
        return;
    const double now = Now();
    // A referenced entry is due at any age, so it leaves the queue early. An unreferenced one
    // needs more than kKeepSeconds; at exactly that age it stays.
    auto due = [&](const RemovalEntry& e) { return CountOf(e) > 0 || now - e.time > kKeepSeconds; };
    // Moves the due entries to the front and keeps the queue order within both groups. If the
    // first and third of four are due, the order becomes 1, 3, 2, 4 and dueCount is 2, so two
    // pop_front calls take out exactly those.
    const auto split = std::stable_partition(pending_.begin(), pending_.end(), due);
    const size_t dueCount = size_t(split - pending_.begin());
    for (size_t i = 0; i < dueCount; ++i) {
        // Copied, since pop_front destroys the element the rest of the loop body works with.
        const RemovalEntry entry = pending_.front();
        pending_.pop_front();
        void* object = entry.object;
        // Read again because another thread can change the count after the partition; this value
        // decides what happens to the entry.
        const bool referenced = ReferenceCount(entry) > 0;
        if (IsModelKind(entry.kind)) {
            const KindInfo& info = kModelKinds[entry.kind];
            LogPrintf(10, referenced ? info.poppedLine : info.removedLine, object, ModelOf(object));
        } else if (entry.kind == kRemoveAnimset) {
            const char* name = static_cast<AnimationSet*>(object)->Name().c_str();
            if (referenced)
                LogPrintf(10, "Animset[0x%p] {%64s} got another reference and was popped from the removal queue",
                          object, name);
            else
                LogPrintf(10, "Removed Animset[0x%p] {%64s}", object, name);
        } else if (entry.kind == kRemoveLevel) {
            LogPrintf(10, referenced ? "Level  [0x%p] got another reference and was removed popped the removal queue"
                                     : "Removed Level[0x%p]",
                      object);
        } else if (entry.kind == kRemoveAnim) {
            auto* anim = static_cast<AnimationEntry*>(object);
            if (referenced) {
                LogPrintf(10, "Anim   [0x%p][0x%p]  {%20s} got another reference and was popped from the removal queue",
                          static_cast<void*>(anim->set), static_cast<void*>(anim->clip), ClipName(anim));
                // Only the record goes, as the clip is still in use. The unreferenced case below
                // frees the clip as well, at once and without passing through toFree_.
                delete anim;
            } else {
                LogPrintf(10, "Removed Anim[0x%p][0x%p]  {%20s}", static_cast<void*>(anim->set),
                          static_cast<void*>(anim->clip), ClipName(anim));
                DestroyAnim(anim);
            }
            continue;
        } else {
            continue;  // an unknown kind reads as referenced: popped
        }
        if (referenced) {
            Unmark(entry);
            continue;
        }
        Unlisted item{entry, {}};
        if (!Unlist(entry, &item.name)) {
            // A reference came between the partition and the unlisting: the asset stays cached.
            Unmark(entry);
            continue;
        }
        toFree_.push_back(std::move(item));
    }
}

void RemovalQueue::FreeOne(const Unlisted& item) {
    const RemovalEntry& entry = item.entry;
    void* object = entry.object;
    if (ReferenceCount(entry) > 0) {
        // Referenced through a pointer held since before the unlisting: filed back into its table, not freed.
        Unmark(entry);
        AssetTable* table = TableOf(entry.kind);
        if (table && !item.name.empty())
            table->Add(item.name.c_str(), object);
        return;
    }
    switch (entry.kind) {
    case kRemoveModel:
    case kRemoveActor:
    case kRemoveBolton:
        LogPrintf(10, kModelKinds[entry.kind].freedLine, object, ModelOf(object));
        FreeModel(static_cast<ObjectModel*>(object), false);
        break;
    case kRemoveAnimset:
        LogPrintf(10, "Freed Animset[0x%p] {%32s}", object, static_cast<AnimationSet*>(object)->Name().c_str());
        delete static_cast<AnimationSet*>(object);
        break;
    case kRemoveLevel:
        LogPrintf(10, "Freed Level  [0x%p]", object);
        if (auto free = LevelLoaderHooks().free)
            free(static_cast<V3DLEVEL*>(object));
        break;
    default: break;
    }
}

void RemovalQueue::FreePending() {
    MutexGuard lock(toFreeLock_.get());
    while (!toFree_.empty()) {
        // Moved out and popped before FreeOne runs, so the list no longer holds the item while its
        // object is destroyed. The lock is kept through the whole loop, which makes an Update on
        // another thread wait until the list is empty.
        const Unlisted item = std::move(toFree_.front());
        toFree_.pop_front();
        FreeOne(item);
    }
}

void RemovalQueue::Clear() {
    MutexGuard lock(pendingLock_.get());
    static const std::string kRule(113, '~');
    LogPrintf(9, "%s", kRule.c_str());
    LogPrintf(9, "Clear RemovalQueue.");
    LogPrintf(9, "%s", kRule.c_str());
    // Dropped models and sets lose their queued mark, so their next release queues them again (one left marked would
    // never be freed); dropped animation records are freed, as nothing else holds them.
    for (const RemovalEntry& entry : pending_) {
        Unmark(entry);
        if (entry.kind == kRemoveAnim)
            delete static_cast<AnimationEntry*>(entry.object);
    }
    pending_.clear();
    // Waiting entries were only dropped, but those in toFree_ have already left their cache
    // tables, so they are freed or filed back now. pendingLock_ is still held here, which gives
    // the same lock order as in Update.
    FreePending();
}

// A snapshot: once the lock is released, another thread can change the size before the caller uses
// it.
size_t RemovalQueue::PendingCount() {
    MutexGuard lock(pendingLock_.get());
    return pending_.size();
}

size_t RemovalQueue::ToFreeCount() {
    MutexGuard lock(toFreeLock_.get());
    return toFree_.size();
}
