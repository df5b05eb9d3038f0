// 32-bit handles to physics objects and the per-type handle tables that resolve them (stale handles answer null).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/mutex.h"

class IPhysicsPageable;

// A handle: bits 0-16 the slot index, bits 17-31 a serial 1..32767; 0 is the null handle. Handles of every table
// are plain 32-bit values (they fit an SDK actor's user data and the game's stored words).
constexpr uint32_t kHandleIndexBits = 17;
constexpr uint32_t kHandleIndexMask = 0x1FFFF;
constexpr uint32_t kHandleMaxSerial = 32767;
constexpr uint32_t kHandleTableSlots = 131072;  // the index cannot name more

constexpr uint32_t HandleIndex(uint32_t handle) {
    return handle & kHandleIndexMask;
}
constexpr uint32_t HandleSerial(uint32_t handle) {
    return handle >> kHandleIndexBits;
}

// Whether a table guards itself with a critical section; the pageable table is used on the main thread only.
template <class T>
inline constexpr bool kHandleTableLocked = true;
template <>
inline constexpr bool kHandleTableLocked<IPhysicsPageable> = false;

// One table per object type T. Every operation but IsLive takes the table's (re-entrant) lock.
template <class T>
class PhysicsHandleMgr {
public:
    // Stores the object under a new handle. 0 for a null object, and when all 131072 slots are live.
    static uint32_t Add(T* object) {
        Table& t = GetTable();
        if (!object)
            return 0;
        MutexGuard guard(t.lock);
        uint32_t index;
        if (!t.freeIndices.empty()) {
            index = t.freeIndices.back();
            t.freeIndices.pop_back();
            const uint32_t handle = MakeHandle(index);
            t.items[index] = object;
            t.serials[index] = HandleSerial(handle);
            return handle;
        }
        if (t.items.size() >= kHandleTableSlots)
            return 0;
        index = static_cast<uint32_t>(t.items.size());
        const uint32_t handle = MakeHandle(index);
        t.items.push_back(object);
        t.serials.push_back(HandleSerial(handle));
        return handle;
    }
    static void Add(T* object, uint32_t& out) { out = Add(object); }

    // The unlocked test: the caller holds the lock.
    static bool IsLive(uint32_t handle) {
        const Table& t = GetTable();
        if (handle == 0 || t.serials.empty())
            return false;
        const uint32_t index = HandleIndex(handle);
        return index < t.serials.size() && t.serials[index] == HandleSerial(handle);
    }
    static bool IsValid(uint32_t handle) {
        MutexGuard guard(GetTable().lock);
        return IsLive(handle);
    }
    static T* Get(uint32_t handle) {
        Table& t = GetTable();
        MutexGuard guard(t.lock);
        return IsLive(handle) ? t.items[HandleIndex(handle)] : nullptr;
    }
    // Retires a live handle; the object is not touched.
    static void Release(uint32_t handle) {
        Table& t = GetTable();
        MutexGuard guard(t.lock);
        if (!IsLive(handle))
            return;
        t.serials[HandleIndex(handle)] = 0;
        t.freeIndices.push_back(HandleIndex(handle));
    }
    // Release plus delete, under the lock.
    static void Destroy(uint32_t handle) {
        Table& t = GetTable();
        MutexGuard guard(t.lock);
        if (!IsLive(handle))
            return;
        T* object = t.items[HandleIndex(handle)];
        Release(handle);
        delete object;
    }
    // Empties the table (the objects are the caller's); every issued handle is stale afterwards.
    static void Clear() {
        Table& t = GetTable();
        MutexGuard guard(t.lock);
        std::vector<T*>().swap(t.items);
        std::vector<uint32_t>().swap(t.serials);
        std::vector<uint32_t>().swap(t.freeIndices);
    }
    // The next serial (1..32767, wrapping to 1) with the index.
    static uint32_t MakeHandle(uint32_t index) {
        Table& t = GetTable();
        uint32_t serial = t.nextSerial.fetch_add(1) + 1;
        if (serial > kHandleMaxSerial) {
            t.nextSerial.store(1);
            serial = 1;
        }
        return serial << kHandleIndexBits | (index & kHandleIndexMask);
    }
    // Live handles, for walks at shutdown and in tests.
    static uint32_t LiveCount() {
        Table& t = GetTable();
        MutexGuard guard(t.lock);
        return static_cast<uint32_t>(t.items.size() - t.freeIndices.size());
    }
    static MutexImpl* Lock() { return GetTable().lock; }
    // Calls fn(handle, object) for every live entry in index order, under the lock. fn may not add or release.
    template <class Fn>
    static void ForEachLive(Fn fn) {
        Table& t = GetTable();
        MutexGuard guard(t.lock);
        for (uint32_t index = 0; index < t.serials.size(); ++index)
            if (t.serials[index] != 0)
                fn(t.serials[index] << kHandleIndexBits | index, t.items[index]);
    }

private:
    struct Table {
        Table() : lock(MakeMutex(kHandleTableLocked<T>)) {}
        ~Table() { delete lock; }
        std::vector<T*> items;  // a released slot keeps its last pointer
        std::vector<uint32_t> serials;
        std::vector<uint32_t> freeIndices;  // a stack: last released, first reused
        MutexImpl* lock;
        std::atomic<uint32_t> nextSerial{0};
    };
    // Made on first use (from any thread: the initialisation is thread-safe) and never freed: objects the pools
    // still hold at exit release their handles from the pools' own static destructors, which may run after this
    // table's would have.
    static Table& GetTable() {
        static Table* table = new Table;
        return *table;
    }
};
