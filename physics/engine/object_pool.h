// A per-class pool that gives a numerous small physics class its own operator new and delete: chunks of doubling
// size, free slots chained through their first word, no per-object header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>
#include <unordered_set>

// What a pool holds now; tests read it.
struct ObjectPoolStats {
    void* freeHead = nullptr;
    void* newestChunk = nullptr;  // the chunk's trailer holds the previous newest chunk and its size
    size_t newestChunkBytes = 0;
    size_t objectSize = 0;
    size_t nextChunkCount = 0;
    size_t initialChunkCount = 0;
};

// Derive T from ObjectPoolHeapAllocator<T, N>: the first chunk holds floor(N x 65535 / sizeof(T)) objects, each next
// one twice the last. Not thread-safe: pooled objects are made and deleted on the main thread.
template <class T, size_t N, size_t Max = 65535>
class ObjectPoolHeapAllocator {
public:
    // Null (the new handler called once) when the heap is out of memory: the new-expression then yields null.
    static void* operator new(size_t size) noexcept {
        (void)size;
        Pool& pool = GetPool();
        if (!pool.stats.freeHead && !AllocateChunk())
            return nullptr;
        void* slot = pool.stats.freeHead;
        pool.stats.freeHead = NextOf(slot);
        return slot;
    }
    static void operator delete(void* slot) noexcept {
        if (!slot)
            return;
        Pool& pool = GetPool();
        SetNext(slot, pool.stats.freeHead);
        pool.stats.freeHead = slot;
    }

    static const ObjectPoolStats& Stats() { return GetPool().stats; }
    // Frees every chunk (objects still in them are not destroyed); false when there was none.
    static bool Purge() { return GetPool().Purge(); }
    // Runs the destructor of every live object (a slot not on the free list), then frees the chunks. The pool's
    // static destructor does the same at exit.
    static void DestroyPhysicsObjectPool() { GetPool().Destroy(); }
    // Slot size: the object size rounded to the class's alignment.
    static size_t Stride() { return std::lcm(sizeof(T), alignof(T)); }

private:
    static constexpr size_t kTrailerBytes = sizeof(void*) + sizeof(size_t);
    static constexpr size_t kMaxChunkCount = 0xFFFF0000u;

    struct Pool {
        Pool() {
            stats.objectSize = sizeof(T);
            stats.initialChunkCount = N * Max / sizeof(T);
            stats.nextChunkCount = stats.initialChunkCount;
        }
        ~Pool() { Destroy(); }

        bool Purge() {
            if (!stats.newestChunk)
                return false;
            void* chunk = stats.newestChunk;
            size_t bytes = stats.newestChunkBytes;
            while (chunk) {
                void* previous;
                size_t previousBytes;
                ReadTrailer(chunk, bytes, previous, previousBytes);
                std::free(chunk);
                chunk = previous;
                bytes = previousBytes;
            }
            stats.freeHead = nullptr;
            stats.newestChunk = nullptr;
            stats.newestChunkBytes = 0;
            stats.nextChunkCount = stats.initialChunkCount;
            return true;
        }
        void Destroy() {
            std::unordered_set<void*> free;
            for (void* slot = stats.freeHead; slot; slot = NextOf(slot))
                free.insert(slot);
            const size_t stride = Stride();
            void* chunk = stats.newestChunk;
            size_t bytes = stats.newestChunkBytes;
            while (chunk) {
                const size_t count = (bytes - kTrailerBytes) / stride;
                for (size_t i = 0; i < count; ++i) {
                    void* slot = static_cast<char*>(chunk) + i * stride;
                    if (!free.count(slot))
                        static_cast<T*>(slot)->~T();
                }
                void* previous;
                size_t previousBytes;
                ReadTrailer(chunk, bytes, previous, previousBytes);
                chunk = previous;
                bytes = previousBytes;
            }
            Purge();
        }

        ObjectPoolStats stats;
    };
    static Pool& GetPool() {
        static Pool pool;
        return pool;
    }

    // Slots need only the class's alignment, so links and trailers are copied, never dereferenced in place.
    static void* NextOf(void* slot) {
        void* next;
        std::memcpy(&next, slot, sizeof(next));
        return next;
    }
    static void SetNext(void* slot, void* next) { std::memcpy(slot, &next, sizeof(next)); }
    static void ReadTrailer(void* chunk, size_t bytes, void*& previous, size_t& previousBytes) {
        const char* trailer = static_cast<const char*>(chunk) + bytes - kTrailerBytes;
        std::memcpy(&previous, trailer, sizeof(previous));
        std::memcpy(&previousBytes, trailer + sizeof(previous), sizeof(previousBytes));
    }

    static bool AllocateChunk() {
        static_assert(sizeof(T) >= sizeof(void*), "a pooled slot must hold a free link");
        Pool& pool = GetPool();
        const size_t stride = Stride();
        const size_t count = pool.stats.nextChunkCount;
        const size_t bytes = count * stride + kTrailerBytes;
        char* chunk = static_cast<char*>(std::calloc(1, bytes));
        if (!chunk) {
            if (std::new_handler handler = std::get_new_handler())
                handler();
            return false;
        }
        pool.stats.nextChunkCount = count * 2 > kMaxChunkCount ? kMaxChunkCount : count * 2;
        // Slots in address order; the last one leads to whatever was free before.
        for (size_t i = 0; i < count; ++i)
            SetNext(chunk + i * stride, i + 1 < count ? chunk + (i + 1) * stride : pool.stats.freeHead);
        pool.stats.freeHead = chunk;
        char* trailer = chunk + count * stride;
        std::memcpy(trailer, &pool.stats.newestChunk, sizeof(void*));
        std::memcpy(trailer + sizeof(void*), &pool.stats.newestChunkBytes, sizeof(size_t));
        pool.stats.newestChunk = chunk;
        pool.stats.newestChunkBytes = bytes;
        return true;
    }
};
