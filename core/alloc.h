// Engine memory: the three replaceable allocation hooks, the process-wide pool lock and fixed-size block pools.
#pragma once

#include <cstddef>
#include <cstdint>

namespace os {
struct Heap;
}

// ---- Allocation hooks ---------------------------------------------------------------------------------------------
// Every engine allocation goes through these three pointers so that one assignment redirects all of them. At load
// they point at the C run-time malloc/realloc/free; the program entry installs AppMalloc/AppRealloc/AppFree early
// and they keep those values for the rest of the run. Set them only before other threads start.
using V3DMallocFn = void* (*)(size_t size);
using V3DReallocFn = void* (*)(void* block, size_t size);
using V3DFreeFn = void (*)(void* block);

extern V3DMallocFn V3D_MallocHook;
extern V3DReallocFn V3D_ReallocHook;
extern V3DFreeFn V3D_FreeHook;

// Forwarders to the hooks, for code that wants a function rather than a pointer.
void* V3D_Malloc(size_t size);
void* V3D_Realloc(void* block, size_t size);
void V3D_Free(void* block);

// The application's wrappers: the run-time function, and on a null result one call of the installed new handler
// (which may free memory or throw) before null is returned. All three work on the run-time heap, so a block taken
// before the hooks were switched may be freed after.
void* AppMalloc(size_t size);
void* AppRealloc(void* block, size_t size);
void AppFree(void* block);

// Points the three hooks at AppMalloc, AppRealloc and AppFree.
void V3D_ResetAllocHooks();

// ---- Pool lock ----------------------------------------------------------------------------------------------------
// One recursive lock serialises every locked pool (and the debug allocator). While it does not exist, everything
// runs unlocked. Create it before other threads use pools and delete it after they stop.

// Creates the lock (through V3D_MallocHook) unless it exists; true when it exists afterwards.
bool V3D_PoolLockInit();
// Deletes the lock and frees it through V3D_FreeHook; nothing when there is none.
void V3D_PoolLockShutdown();
// Enter/leave the pool lock when it exists (no-ops otherwise). Re-entrant for the owning thread.
void V3D_PoolLockEnter();
void V3D_PoolLockLeave();

// ---- Block pools --------------------------------------------------------------------------------------------------
enum : uint32_t {
    V3D_POOL_LOCKED = 1u << 0,     // alloc, alloc-run and free take the pool lock (set at creation)
    V3D_POOL_CHECKFREE = 1u << 1,  // free looks for double frees and stops the process on one
};

// One chunk of carved blocks; chunks are chained in creation order and live until the pool is destroyed.
struct V3DPOOLCHUNK {
    uint8_t* memory;  // chunkSize bytes, not zeroed, starting on a 64-byte cache line
    V3DPOOLCHUNK* next;
    void* allocation;  // what was allocated for memory (and is freed)
};

// A pool of blocks of one size, carved from chunks, with freed blocks chained through their first pointer-sized
// word (last freed, first reused). Fields are public for inspection; change them only through the V3D_Pool calls.
struct V3DPOOL {
    os::Heap* heap;  // private heap holding header, chunk records and chunks, or null for the allocation hooks
    uint32_t flags;  // V3D_POOL_LOCKED | V3D_POOL_CHECKFREE
    int32_t chunkCount;
    uint32_t blockSize;
    uint32_t blocksPerChunk;
    size_t chunkSize;    // blocksPerChunk * blockSize
    int32_t blocksLeft;  // uncarved blocks of the current chunk
    V3DPOOLCHUNK* firstChunk;
    V3DPOOLCHUNK* currentChunk;
    uint8_t* nextFree;  // next uncarved block of the current chunk
    void* freeList;     // most recently freed block, or null
};

// A new pool with one chunk allocated, on the heap when given, else on the allocation hooks. The block size must
// hold a pointer (the free-list link); smaller sizes, a block count or size below 1 and a chunk size that does not
// fit in memory give null, as does running out of memory (nothing is left allocated then).
V3DPOOL* V3D_PoolCreate(os::Heap* heap, int blocksPerChunk, int blockSize);
// Frees every chunk, chunk record and the pool itself, without taking the lock: nobody may use the pool any more.
// Null is ignored.
void V3D_PoolDestroy(V3DPOOL* pool);
// One uninitialised block (a reused block holds a stale link in its first word), or null when out of memory (the
// pool stays usable). Null pool: null.
void* V3D_PoolAlloc(V3DPOOL* pool);
// The first of n adjacent blocks, never from the free list; when fewer than n are left in the current chunk, the
// rest of it stays idle until the next reset. Runs come back only through V3D_PoolReset. Null when n is below 1 or
// above the blocks per chunk, or when out of memory.
void* V3D_PoolAllocRun(V3DPOOL* pool, int n);
// Puts a block of this pool back on its free list. With V3D_POOL_CHECKFREE set, a block that is already on the free
// list stops the process at once.
void V3D_PoolFree(V3DPOOL* pool, void* block);
// Makes the pool empty again while keeping every chunk, which are carved again in order. Every block handed out
// before is dead afterwards. Takes no lock. Returns the pool.
V3DPOOL* V3D_PoolReset(V3DPOOL* pool);
// Clears V3D_POOL_LOCKED. Returns the pool.
V3DPOOL* V3D_PoolSetUnlocked(V3DPOOL* pool);
// Sets or clears V3D_POOL_CHECKFREE. Returns the pool.
V3DPOOL* V3D_PoolSetCheckFree(V3DPOOL* pool, bool on);
// Stops the process when the block is on the pool's free list (no lock taken, nothing freed).
void V3D_PoolCheckNotFree(V3DPOOL* pool, void* block);
// Under AddressSanitizer a block is poisoned from V3D_PoolFree until it is handed out again. This leaves size
// bytes of a freed block readable, for records whose owner reads a mark of theirs after the free (a material's
// tag); elsewhere it does nothing.
void V3D_PoolKeepReadable(const void* memory, size_t size);
