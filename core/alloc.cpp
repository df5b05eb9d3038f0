// Allocation hooks, the pool lock and the fixed-size block pools.
#include "core/alloc.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/os/debug_output.h"
#include "platform/os/heap.h"
#include "platform/os/lock.h"
#include "platform/os/sanitizers.h"

#if defined(ZX_ADDRESS_SANITIZER)
#define ZX_POOL_POISONING 1
#include <sanitizer/asan_interface.h>
#endif

V3DMallocFn V3D_MallocHook = std::malloc;
V3DReallocFn V3D_ReallocHook = std::realloc;
V3DFreeFn V3D_FreeHook = std::free;

void* V3D_Malloc(size_t size) {
    return V3D_MallocHook(size);
}
void* V3D_Realloc(void* block, size_t size) {
    return V3D_ReallocHook(block, size);
}
void V3D_Free(void* block) {
    V3D_FreeHook(block);
}

namespace {

// The installed new handler gets one chance to release memory (or to throw); the caller still sees null.
void CallNewHandlerOnce() {
    if (std::new_handler handler = std::get_new_handler())
        handler();
}

}  // namespace

void* AppMalloc(size_t size) {
    void* block = std::malloc(size);
    if (!block)
        CallNewHandlerOnce();
    return block;
}

void* AppRealloc(void* block, size_t size) {
    void* moved = std::realloc(block, size);
    if (!moved)
        CallNewHandlerOnce();
    return moved;
}

void AppFree(void* block) {
    std::free(block);
}

void V3D_ResetAllocHooks() {
    V3D_MallocHook = AppMalloc;
    V3D_ReallocHook = AppRealloc;
    V3D_FreeHook = AppFree;
}

// ---- Pool lock ----------------------------------------------------------------------------------------------------

namespace {

os::RecursiveLock* g_poolLock = nullptr;

// Takes the pool lock for a scope when the pool is marked locked and the lock exists.
class PoolGuard {
public:
    explicit PoolGuard(const V3DPOOL* pool) : lock_((pool->flags & V3D_POOL_LOCKED) ? g_poolLock : nullptr) {
        if (lock_)
            lock_->Lock();
    }
    ~PoolGuard() {
        if (lock_)
            lock_->Unlock();
    }
    PoolGuard(const PoolGuard&) = delete;
    PoolGuard& operator=(const PoolGuard&) = delete;

private:
    os::RecursiveLock* lock_;
};

}  // namespace

bool V3D_PoolLockInit() {
    if (g_poolLock)
        return true;
    void* memory = V3D_MallocHook(sizeof(os::RecursiveLock));
    if (!memory)
        return false;
    g_poolLock = new (memory) os::RecursiveLock;
    return true;
}

void V3D_PoolLockShutdown() {
    if (!g_poolLock)
        return;
    os::RecursiveLock* lock = g_poolLock;
    g_poolLock = nullptr;
    lock->~RecursiveLock();
    V3D_FreeHook(lock);
}

void V3D_PoolLockEnter() {
    if (g_poolLock)
        g_poolLock->Lock();
}

void V3D_PoolLockLeave() {
    if (g_poolLock)
        g_poolLock->Unlock();
}

// ---- Block pools --------------------------------------------------------------------------------------------------

namespace {

void* PoolMemAlloc(os::Heap* heap, size_t size) {
    return heap ? os::HeapAlloc(heap, size) : V3D_MallocHook(size);
}

void PoolMemFree(os::Heap* heap, void* block) {
    if (heap) {
        os::HeapFree(heap, block);
    } else {
        V3D_FreeHook(block);
    }
}

// Under AddressSanitizer every block that is not handed out (freed, uncarved, or dead after a reset) is poisoned,
// so a use after V3D_PoolFree is reported like one after free(). Only the pool itself touches poisoned blocks, and
// only through these helpers and the link accessors below.
void Poison(const void* memory, size_t size) {
#if defined(ZX_POOL_POISONING)
    __asan_poison_memory_region(memory, size);
#else
    (void)memory;
    (void)size;
#endif
}

void Unpoison(const void* memory, size_t size) {
#if defined(ZX_POOL_POISONING)
    __asan_unpoison_memory_region(memory, size);
#else
    (void)memory;
    (void)size;
#endif
}

// The free-list link lives in a freed block's first pointer-sized word. Block sizes need not be multiples of the
// pointer size, so the link is copied rather than dereferenced in place. Reading it from a poisoned (freed) block
// opens the word for the read only.
void* ReadLink(const void* block) {
    void* link;
    Unpoison(block, sizeof(link));
    std::memcpy(&link, block, sizeof(link));
    Poison(block, sizeof(link));
    return link;
}

// The pool's own write: a block freed twice (which the pool chains twice unless it checks) is no error here.
void WriteLink(void* block, void* link) {
    Unpoison(block, sizeof(link));
    std::memcpy(block, &link, sizeof(link));
}

void StopOnDoubleFree(const V3DPOOL* pool, const void* block) {
    for (void* f = pool->freeList; f; f = ReadLink(f)) {
        if (f == block)
            os::FatalStop("block pool: block freed twice");
    }
}

// A chunk's blocks, starting on a cache line: a block whose size is a multiple of 64 then never straddles more lines
// than it must (the particle step reads two whole lines of a record, not three). False when out of memory.
bool AllocChunkMemory(os::Heap* heap, size_t chunkSize, V3DPOOLCHUNK* chunk) {
    constexpr size_t kLine = 64;
    if (chunkSize > std::numeric_limits<size_t>::max() - (kLine - 1))
        return false;
    chunk->allocation = PoolMemAlloc(heap, chunkSize + (kLine - 1));
    if (!chunk->allocation)
        return false;
    const auto start = reinterpret_cast<uintptr_t>(chunk->allocation);
    chunk->memory = static_cast<uint8_t*>(chunk->allocation) + ((kLine - start % kLine) % kLine);
    Poison(chunk->memory, chunkSize);
    return true;
}

// Makes the next chunk current: the successor kept by a reset, else a new chunk linked after the current one.
// False when out of memory; the chain is then unchanged.
bool MoveToNextChunk(V3DPOOL* pool) {
    V3DPOOLCHUNK* next = pool->currentChunk->next;
    if (!next) {
        next = static_cast<V3DPOOLCHUNK*>(PoolMemAlloc(pool->heap, sizeof(V3DPOOLCHUNK)));
        if (!next)
            return false;
        if (!AllocChunkMemory(pool->heap, pool->chunkSize, next)) {
            PoolMemFree(pool->heap, next);
            return false;
        }
        next->next = nullptr;
        pool->currentChunk->next = next;
        ++pool->chunkCount;
    }
    pool->currentChunk = next;
    pool->blocksLeft = static_cast<int32_t>(pool->blocksPerChunk);
    pool->nextFree = next->memory;
    return true;
}

}  // namespace

V3DPOOL* V3D_PoolCreate(os::Heap* heap, int blocksPerChunk, int blockSize) {
    // The free list needs a whole pointer in each block: on 64-bit that is 8 bytes, not the 4 of 32-bit builds.
    if (blocksPerChunk < 1 || blockSize < static_cast<int>(sizeof(void*)))
        return nullptr;
    if (static_cast<size_t>(blocksPerChunk) > std::numeric_limits<size_t>::max() / static_cast<size_t>(blockSize)) {
        return nullptr;
    }
    auto* pool = static_cast<V3DPOOL*>(PoolMemAlloc(heap, sizeof(V3DPOOL)));
    if (!pool)
        return nullptr;
    const size_t chunkSize = static_cast<size_t>(blocksPerChunk) * static_cast<size_t>(blockSize);
    auto* chunk = static_cast<V3DPOOLCHUNK*>(PoolMemAlloc(heap, sizeof(V3DPOOLCHUNK)));
    if (!chunk) {
        PoolMemFree(heap, pool);
        return nullptr;
    }
    if (!AllocChunkMemory(heap, chunkSize, chunk)) {
        PoolMemFree(heap, chunk);
        PoolMemFree(heap, pool);
        return nullptr;
    }
    chunk->next = nullptr;
    pool->heap = heap;
    pool->flags = V3D_POOL_LOCKED;
    pool->chunkCount = 1;
    pool->blockSize = static_cast<uint32_t>(blockSize);
    pool->blocksPerChunk = static_cast<uint32_t>(blocksPerChunk);
    pool->chunkSize = chunkSize;
    pool->blocksLeft = blocksPerChunk;
    pool->firstChunk = chunk;
    pool->currentChunk = chunk;
    pool->nextFree = chunk->memory;
    pool->freeList = nullptr;
    return pool;
}

void V3D_PoolDestroy(V3DPOOL* pool) {
    if (!pool)
        return;
    V3DPOOLCHUNK* chunk = pool->firstChunk;
    while (chunk) {
        V3DPOOLCHUNK* next = chunk->next;
        Unpoison(chunk->memory, pool->chunkSize);
        PoolMemFree(pool->heap, chunk->allocation);
        PoolMemFree(pool->heap, chunk);
        chunk = next;
    }
    PoolMemFree(pool->heap, pool);
}

void* V3D_PoolAlloc(V3DPOOL* pool) {
    if (!pool)
        return nullptr;
    PoolGuard guard(pool);
    if (void* block = pool->freeList) {
        pool->freeList = ReadLink(block);
        Unpoison(block, pool->blockSize);
        return block;
    }
    if (pool->blocksLeft == 0 && !MoveToNextChunk(pool))
        return nullptr;
    void* block = pool->nextFree;
    pool->nextFree += pool->blockSize;
    --pool->blocksLeft;
    Unpoison(block, pool->blockSize);
    return block;
}

void* V3D_PoolAllocRun(V3DPOOL* pool, int n) {
    // A run longer than a chunk would be carved past the chunk's end; a run below 1 would corrupt the count.
    if (!pool || n < 1 || static_cast<uint32_t>(n) > pool->blocksPerChunk)
        return nullptr;
    PoolGuard guard(pool);
    if (pool->blocksLeft < n && !MoveToNextChunk(pool))
        return nullptr;
    void* block = pool->nextFree;
    pool->nextFree += static_cast<size_t>(n) * pool->blockSize;
    pool->blocksLeft -= n;
    Unpoison(block, static_cast<size_t>(n) * pool->blockSize);
    return block;
}

void V3D_PoolFree(V3DPOOL* pool, void* block) {
    if (!pool || !block)
        return;
    PoolGuard guard(pool);
    if (pool->flags & V3D_POOL_CHECKFREE)
        StopOnDoubleFree(pool, block);
    WriteLink(block, pool->freeList);
    pool->freeList = block;
    Poison(block, pool->blockSize);
}

V3DPOOL* V3D_PoolReset(V3DPOOL* pool) {
    if (!pool)
        return nullptr;
    for (const V3DPOOLCHUNK* chunk = pool->firstChunk; chunk; chunk = chunk->next)
        Poison(chunk->memory, pool->chunkSize);
    pool->currentChunk = pool->firstChunk;
    pool->nextFree = pool->firstChunk->memory;
    pool->blocksLeft = static_cast<int32_t>(pool->blocksPerChunk);
    pool->freeList = nullptr;
    return pool;
}

V3DPOOL* V3D_PoolSetUnlocked(V3DPOOL* pool) {
    if (pool)
        pool->flags &= ~V3D_POOL_LOCKED;
    return pool;
}

V3DPOOL* V3D_PoolSetCheckFree(V3DPOOL* pool, bool on) {
    if (!pool)
        return nullptr;
    if (on) {
        pool->flags |= V3D_POOL_CHECKFREE;
    } else {
        pool->flags &= ~V3D_POOL_CHECKFREE;
    }
    return pool;
}

void V3D_PoolKeepReadable(const void* memory, size_t size) {
    if (memory)
        Unpoison(memory, size);
}

void V3D_PoolCheckNotFree(V3DPOOL* pool, void* block) {
    if (pool && block)
        StopOnDoubleFree(pool, block);
}
