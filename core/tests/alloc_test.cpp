// Tests of the allocation hooks, the block pools and the tracking debug allocator.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/alloc.h"
#include "core/debug_alloc.h"
#include "platform/os/heap.h"
#include "platform/os/temp_dir.h"

namespace {

// ---- A malloc hook that fails on demand and counts what is outstanding ------------------------------------------

int g_allocsUntilFailure = -1;  // -1: never fail
// Blocks handed out by the counting hooks minus blocks given back. CountingHooks sets it to zero,
// so a block allocated before the hooks went in and freed under them would take it below zero.
int g_outstanding = 0;

// The countdown holds the number of requests that still pass. With 2, two calls succeed and bring
// it to 0, and from then on each call returns null until a test sets the counter again. At -1
// neither test of the counter matches.
void* CountingMalloc(size_t size) {
    if (g_allocsUntilFailure == 0)
        return nullptr;
    if (g_allocsUntilFailure > 0)
        --g_allocsUntilFailure;
    void* block = std::malloc(size);
    // A null result from the C library is not counted, since no matching free will follow it.
    if (block)
        ++g_outstanding;
    return block;
}

// Draws on the same countdown as CountingMalloc. A refused call returns before realloc is reached,
// so the old block stays valid, as callers of a failed realloc may expect.
void* CountingRealloc(void* block, size_t size) {
    if (g_allocsUntilFailure == 0)
        return nullptr;
    if (g_allocsUntilFailure > 0)
        --g_allocsUntilFailure;
    // Resizing a live block leaves the balance alone, one block in and one out. With a null block
    // realloc acts as malloc, and that adds one.
    if (!block)
        ++g_outstanding;
    return std::realloc(block, size);
}

// Null is passed on to free, which ignores it, but it must not count, or the balance would drop
// without a block having come back.
void CountingFree(void* block) {
    if (block)
        --g_outstanding;
    std::free(block);
}

// Installs the counting hooks for a test and restores the previous ones after it.
class CountingHooks {
public:
    // The initialisers save the hooks before the body overwrites them. A pool made while this
    // object lives should be destroyed before the object goes out of scope, so that its memory
    // returns through CountingFree.
    CountingHooks() : malloc_(V3D_MallocHook), realloc_(V3D_ReallocHook), free_(V3D_FreeHook) {
        g_allocsUntilFailure = -1;
        g_outstanding = 0;
        V3D_MallocHook = CountingMalloc;
        V3D_ReallocHook = CountingRealloc;
        V3D_FreeHook = CountingFree;
    }
    // Also runs when a failed ASSERT leaves the test early, so later tests inherit neither the
    // hooks nor a pending failure.
    ~CountingHooks() {
        V3D_MallocHook = malloc_;
        V3D_ReallocHook = realloc_;
        V3D_FreeHook = free_;
        g_allocsUntilFailure = -1;
    }

private:
    V3DMallocFn malloc_;
    V3DReallocFn realloc_;
    V3DFreeFn free_;
};

uint8_t* AsBytes(void* p) {
    return static_cast<uint8_t*>(p);
}

// ---- Hooks --------------------------------------------------------------------------------------------------------

TEST(AllocHooksTest, ForwardersGoThroughTheHooks) {
    CountingHooks hooks;
    void* block = V3D_Malloc(24);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(g_outstanding, 1);
    // Growing from 24 to 4096 bytes may move the block, but the balance stays at 1, so the single
    // free below brings it to 0.
    block = V3D_Realloc(block, 4096);
    ASSERT_NE(block, nullptr);
    V3D_Free(block);
    EXPECT_EQ(g_outstanding, 0);
}

TEST(AllocHooksTest, ResetInstallsTheApplicationWrappers) {
    CountingHooks hooks;  // restores the previous hooks afterwards
    V3D_ResetAllocHooks();
    EXPECT_EQ(V3D_MallocHook, &AppMalloc);
    EXPECT_EQ(V3D_ReallocHook, &AppRealloc);
    EXPECT_EQ(V3D_FreeHook, &AppFree);
    // The wrappers share the run-time heap with the defaults: a block may change hands across the switch.
    void* block = std::malloc(16);
    block = AppRealloc(block, 64);
    ASSERT_NE(block, nullptr);
    AppFree(block);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// AddressSanitizer and ThreadSanitizer abort on impossible sizes instead of returning null, so this runs in plain
// builds only.
int g_newHandlerCalls = 0;
// Returns without throwing or freeing memory. operator new would call such a handler again and
// again, so a count of one shows that the wrappers give up after a single call.
void CountingNewHandler() {
    ++g_newHandlerCalls;
}

TEST(AllocHooksTest, FailedAllocationCallsTheNewHandlerOnce) {
    std::new_handler previous = std::set_new_handler(CountingNewHandler);
    g_newHandlerCalls = 0;
    // Half the range of size_t, 2^63 - 1 on a 64-bit platform, is more than the C library can
    // supply, so the failure needs no counting hook.
    EXPECT_EQ(AppMalloc(static_cast<size_t>(-1) / 2), nullptr);
    EXPECT_EQ(g_newHandlerCalls, 1);
    void* block = AppMalloc(8);
    // A failed realloc leaves the 8-byte block with the caller, hence the AppFree below. The
    // handler count goes from 1 to 2.
    EXPECT_EQ(AppRealloc(block, static_cast<size_t>(-1) / 2), nullptr);
    EXPECT_EQ(g_newHandlerCalls, 2);
    AppFree(block);
    // The new handler belongs to the whole process, so the one found at the start is put back for
    // later tests.
    std::set_new_handler(previous);
}
#endif

// ---- Block pools --------------------------------------------------------------------------------------------------

constexpr int kBlockSize = 16;

// A new pool already owns its first chunk: 4 blocks of 16 bytes make a chunkSize of 64, nextFree
// points at its start and blocksLeft is 4. The free list is empty because blocks enter it only
// when they are freed.
TEST(PoolTest, CreateSetsUpOneLockedChunk) {
    V3DPOOL* pool = V3D_PoolCreate(nullptr, 4, kBlockSize);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->flags, V3D_POOL_LOCKED);
    EXPECT_EQ(pool->chunkCount, 1);
    EXPECT_EQ(pool->chunkSize, 4u * kBlockSize);
    EXPECT_EQ(pool->blocksLeft, 4);
    EXPECT_EQ(pool->nextFree, pool->firstChunk->memory);
    EXPECT_EQ(pool->freeList, nullptr);
    V3D_PoolDestroy(pool);
}

// A freed block has to hold a pointer to the next free one, so a block size of 4 is refused where
// pointers take 8 bytes. Block counts of zero or below are refused as well. The smallest accepted
// size then goes through a free and a reuse, when the link fills the whole block.
TEST(PoolTest, RefusesSizesThatCannotHoldTheFreeLink) {
    EXPECT_EQ(V3D_PoolCreate(nullptr, 4, 4), nullptr);
    EXPECT_EQ(V3D_PoolCreate(nullptr, 0, kBlockSize), nullptr);
    EXPECT_EQ(V3D_PoolCreate(nullptr, -3, kBlockSize), nullptr);
    V3DPOOL* smallest = V3D_PoolCreate(nullptr, 2, sizeof(void*));
    ASSERT_NE(smallest, nullptr);
    void* a = V3D_PoolAlloc(smallest);
    V3D_PoolFree(smallest, a);
    EXPECT_EQ(V3D_PoolAlloc(smallest), a);
    V3D_PoolDestroy(smallest);
}

TEST(PoolTest, GrowsASecondChunkOnTheFifthBlock) {
    V3DPOOL* pool = V3D_PoolCreate(nullptr, 4, kBlockSize);
    ASSERT_NE(pool, nullptr);
    uint8_t* first = pool->firstChunk->memory;
    // Fresh blocks are carved in address order: block 3 starts at first + 48, the last 16 bytes of
    // the 64-byte chunk.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(V3D_PoolAlloc(pool), first + i * kBlockSize) << "block " << i;
    EXPECT_EQ(pool->chunkCount, 1);
    // With no freed block to reuse and the chunk used up, this request adds a second chunk and
    // takes its first block. blocksLeft then reads 3, as it counts the chunk being carved.
    void* fifth = V3D_PoolAlloc(pool);
    EXPECT_EQ(pool->chunkCount, 2);
    // New chunks are linked behind the older ones, so firstChunk keeps pointing at the chunk the
    // pool was created with.
    ASSERT_NE(pool->firstChunk->next, nullptr);
    EXPECT_EQ(fifth, pool->firstChunk->next->memory);
    EXPECT_EQ(pool->blocksLeft, 3);
    V3D_PoolDestroy(pool);
}

// Blocks of a line-sized block size start on cache lines in every chunk, whatever the allocator's own alignment: the
// hooks here hand out addresses 16 bytes past a line, as the C library does for large blocks.
void* OffLineMalloc(size_t size) {
    // aligned_alloc takes sizes that are multiples of the alignment, so the request plus the
    // 16-byte shift is rounded up: 256 becomes (256 + 16 + 63) / 64 * 64 = 320.
    auto* block = static_cast<uint8_t*>(std::aligned_alloc(64, (size + 16 + 63) / 64 * 64));
    // Null has to stay null, because null plus 16 would look like a successful allocation.
    return block ? block + 16 : nullptr;
}
// Takes the shift off again, since free accepts only the address that aligned_alloc returned. It
// must therefore be installed together with OffLineMalloc and see no blocks from another
// allocator.
void OffLineFree(void* block) {
    if (block)
        std::free(AsBytes(block) - 16);
}

TEST(PoolTest, ChunksStartOnCacheLines) {
    struct Case {
        // The text "off-line" swaps in the shifted pair of hooks; with other text the hooks
        // already installed stay in place.
        const char* hooks;
        int blocksPerChunk;
        int blockSize;
    };
    // The block sizes are multiples of 64, so once a chunk's first block starts on a line, the
    // blocks after it do too. What the cases vary is where the allocator's own address falls.
    const Case cases[] = {{"library", 4, 64}, {"library", 256, 1024}, {"off-line", 4, 64}, {"off-line", 3, 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hooks) + " " + std::to_string(c.blocksPerChunk) + " x " +
                     std::to_string(c.blockSize));
        const V3DMallocFn savedMalloc = V3D_MallocHook;
        const V3DFreeFn savedFree = V3D_FreeHook;
        if (std::string(c.hooks) == "off-line") {
            V3D_MallocHook = OffLineMalloc;
            V3D_FreeHook = OffLineFree;
        }
        V3DPOOL* pool = V3D_PoolCreate(nullptr, c.blocksPerChunk, c.blockSize);
        ASSERT_NE(pool, nullptr);
        std::vector<void*> blocks;
        for (int i = 0; i <= c.blocksPerChunk; ++i)  // one more than a chunk holds: the second chunk's first block
            blocks.push_back(V3D_PoolAlloc(pool));
        EXPECT_EQ(pool->chunkCount, 2);
        for (size_t i = 0; i < blocks.size(); ++i) {
            ASSERT_NE(blocks[i], nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[i]) % 64, 0u) << "block " << i;
            std::memset(blocks[i], 0xab, size_t(c.blockSize));  // the whole block is the pool's to hand out
        }
        // The pool goes before the hooks are restored: its memory came from the hooks in force,
        // and in the off-line cases OffLineFree has to take the 16 bytes off.
        V3D_PoolDestroy(pool);
        V3D_MallocHook = savedMalloc;
        V3D_FreeHook = savedFree;
    }
}

TEST(PoolTest, BlocksOfWholeCacheLinesStartOnALineInEveryChunk) {
    // A record read a line at a time must not straddle one more line than its size needs, whatever the allocator.
    os::Heap* heap = os::HeapCreate(4096);
    ASSERT_NE(heap, nullptr);
    // Null puts the pool on the hooks and the second pass puts it on the private heap, so the
    // alignment is checked for both sources of memory.
    for (os::Heap* on : {static_cast<os::Heap*>(nullptr), heap}) {
        // 320 bytes are exactly 5 lines of 64, so the second block of a chunk is aligned if the
        // first is. At 2 blocks per chunk, the 8 requests below need four chunks.
        V3DPOOL* pool = V3D_PoolCreate(on, 2, 320);
        ASSERT_NE(pool, nullptr);
        for (int i = 0; i < 8; ++i) {
            void* block = V3D_PoolAlloc(pool);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u) << (on ? "heap" : "hooks") << " block " << i;
            std::memset(block, 0xAB, 320);  // the whole block is the pool's to give
        }
        EXPECT_EQ(pool->chunkCount, 4);
        V3D_PoolDestroy(pool);
    }
    // The pool of the second pass was this heap's only user, so a count of 0 shows that destroying
    // it gave back all four chunks and the records with them.
    EXPECT_EQ(os::HeapBlockCount(heap), 0u);
    os::HeapDestroy(heap);
}

// The free list works as a stack: a goes on first and b on top of it, so b is handed out before a.
// Freed blocks are used up before more of the chunk is carved.
TEST(PoolTest, FreedBlocksComeBackLastFreedFirst) {
    V3DPOOL* pool = V3D_PoolCreate(nullptr, 8, kBlockSize);
    void* a = V3D_PoolAlloc(pool);
    void* b = V3D_PoolAlloc(pool);
    void* c = V3D_PoolAlloc(pool);
    V3D_PoolFree(pool, a);
    V3D_PoolFree(pool, b);
    EXPECT_EQ(V3D_PoolAlloc(pool), b);
    EXPECT_EQ(V3D_PoolAlloc(pool), a);
    // The free list is empty again: carving resumes after c.
    EXPECT_EQ(V3D_PoolAlloc(pool), AsBytes(c) + kBlockSize);
    V3D_PoolDestroy(pool);
}

// Reset goes back to the first chunk, releases none and forgets the free list, so the same five
// addresses return in the same order. Freeing before[1] first is what tests this: were it still on
// the list, it would come back ahead of before[0].
TEST(PoolTest, ResetCarvesTheKeptChunksAgainInOrder) {
    V3DPOOL* pool = V3D_PoolCreate(nullptr, 2, kBlockSize);
    std::vector<void*> before;
    for (int i = 0; i < 5; ++i)
        before.push_back(V3D_PoolAlloc(pool));
    // Five blocks at 2 per chunk fill two chunks and half of a third.
    EXPECT_EQ(pool->chunkCount, 3);
    V3D_PoolFree(pool, before[1]);
    EXPECT_EQ(V3D_PoolReset(pool), pool);
    EXPECT_EQ(pool->freeList, nullptr);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(V3D_PoolAlloc(pool), before[i]) << "block " << i;
    EXPECT_EQ(pool->chunkCount, 3);  // no new chunk while kept ones remain
    // The sixth block, the last that three chunks of 2 can hold.
    V3D_PoolAlloc(pool);
    V3D_PoolAlloc(pool);  // the seventh block needs a fourth chunk
    EXPECT_EQ(pool->chunkCount, 4);
    V3D_PoolDestroy(pool);
}

TEST(PoolTest, RunSkipsTheRestOfAChunkThatIsTooShort) {
    V3DPOOL* pool = V3D_PoolCreate(nullptr, 4, kBlockSize);
    uint8_t* first = pool->firstChunk->memory;
    // A run is a stretch of neighbouring blocks from one chunk. The first run covers bytes 0 to 31
    // and the second 32 to 63, which uses up the chunk.
    EXPECT_EQ(V3D_PoolAllocRun(pool, 2), first);
    EXPECT_EQ(V3D_PoolAllocRun(pool, 2), first + 2 * kBlockSize);  // fits exactly
    void* single = V3D_PoolAlloc(pool);
    EXPECT_EQ(pool->chunkCount, 2);
    EXPECT_EQ(single, pool->firstChunk->next->memory);
    // Three left in the second chunk; a run of 4 moves to a third chunk and leaves them idle.
    void* run = V3D_PoolAllocRun(pool, 4);
    EXPECT_EQ(pool->chunkCount, 3);
    EXPECT_EQ(run, pool->firstChunk->next->next->memory);
    // The run took the whole third chunk. The three idle blocks of the second are not counted,
    // because blocksLeft speaks for the current chunk alone.
    EXPECT_EQ(pool->blocksLeft, 0);
    V3D_PoolDestroy(pool);
}

// A run has to lie within one chunk, so 5 blocks cannot come from chunks of 4, and growing would
// not help. The unchanged chunkCount and blocksLeft show that the refusal neither adds a chunk nor
// uses up blocks, for zero and negative counts too.
TEST(PoolTest, RunThatCannotFitAChunkIsRefused) {
    V3DPOOL* pool = V3D_PoolCreate(nullptr, 4, kBlockSize);
    EXPECT_EQ(V3D_PoolAllocRun(pool, 5), nullptr);
    EXPECT_EQ(V3D_PoolAllocRun(pool, 0), nullptr);
    EXPECT_EQ(V3D_PoolAllocRun(pool, -1), nullptr);
    EXPECT_EQ(pool->chunkCount, 1);
    EXPECT_EQ(pool->blocksLeft, 4);
    V3D_PoolDestroy(pool);
}

// Freed blocks need not be neighbours in memory, so a run is carved from the unused part of the
// chunk. Although a is free, the run starts one block past it, and a stays on the list for the
// next single allocation.
TEST(PoolTest, RunsIgnoreTheFreeList) {
    V3DPOOL* pool = V3D_PoolCreate(nullptr, 8, kBlockSize);
    void* a = V3D_PoolAlloc(pool);
    V3D_PoolFree(pool, a);
    EXPECT_EQ(V3D_PoolAllocRun(pool, 2), AsBytes(a) + kBlockSize);
    EXPECT_EQ(V3D_PoolAlloc(pool), a);
    V3D_PoolDestroy(pool);
}

// Pins down what happens with the check off: the second free puts a on the list again, and two
// allocations in a row return the same address, so two owners would share one block.
TEST(PoolTest, WithoutCheckFreeADoubleFreeChainsTheBlockTwice) {
    V3DPOOL* pool = V3D_PoolCreate(nullptr, 4, kBlockSize);
    void* a = V3D_PoolAlloc(pool);
    V3D_PoolFree(pool, a);
    V3D_PoolFree(pool, a);
    EXPECT_EQ(V3D_PoolAlloc(pool), a);
    EXPECT_EQ(V3D_PoolAlloc(pool), a);
    V3D_PoolDestroy(pool);
}

// The flags go from LOCKED to LOCKED | CHECKFREE, then to CHECKFREE alone, then to 0. Both setters
// return the pool they were given, so a setter can wrap the create call, as the double-free test
// does. A null pool is accepted by V3D_PoolSetUnlocked, V3D_PoolAlloc and V3D_PoolDestroy.
TEST(PoolTest, FlagSettersChangeOnlyTheirBit) {
    V3DPOOL* pool = V3D_PoolCreate(nullptr, 4, kBlockSize);
    EXPECT_EQ(V3D_PoolSetCheckFree(pool, true), pool);
    EXPECT_EQ(pool->flags, V3D_POOL_LOCKED | V3D_POOL_CHECKFREE);
    EXPECT_EQ(V3D_PoolSetUnlocked(pool), pool);
    EXPECT_EQ(pool->flags, V3D_POOL_CHECKFREE);
    V3D_PoolSetCheckFree(pool, false);
    EXPECT_EQ(pool->flags, 0u);
    V3D_PoolDestroy(pool);
    EXPECT_EQ(V3D_PoolSetUnlocked(nullptr), nullptr);
    EXPECT_EQ(V3D_PoolAlloc(nullptr), nullptr);
    V3D_PoolDestroy(nullptr);
}

// The death tests' children are this program started anew (other tests of the process may leave threads); the
// style is given back afterwards, so that later tests of the process see the one they started with.
class PoolDeathTest : public ::testing::Test {
protected:
    // In the threadsafe style the child runs the test body again from its start up to the death
    // statement, so the code ahead of an EXPECT_DEATH must give the same state when repeated.
    void SetUp() override {
        style_ = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    void TearDown() override { GTEST_FLAG_SET(death_test_style, style_); }

private:
    std::string style_;
};

TEST_F(PoolDeathTest, DoubleFreeWithCheckFreeStopsTheProcess) {
    V3DPOOL* pool = V3D_PoolSetCheckFree(V3D_PoolCreate(nullptr, 4, kBlockSize), true);
    void* a = V3D_PoolAlloc(pool);
    void* b = V3D_PoolAlloc(pool);
    V3D_PoolFree(pool, a);
    V3D_PoolFree(pool, b);  // a is no longer the head of the free list
    // The list now holds b and behind it a, so the check has to look past the head to find a. The
    // process that stops is the child; the pool here is unchanged and serves the lines below.
    EXPECT_DEATH(V3D_PoolFree(pool, a), "freed twice");
    EXPECT_DEATH(V3D_PoolCheckNotFree(pool, b), "freed twice");
    // The allocation takes b, the last block freed, off the list, so b counts as live while a is
    // still free.
    V3D_PoolCheckNotFree(pool, V3D_PoolAlloc(pool));  // a live block passes
    V3D_PoolDestroy(pool);
}

TEST(PoolTest, CreateReleasesEverythingWhenMemoryRunsOut) {
    CountingHooks hooks;
    // Creation makes three allocations: header, chunk record and chunk memory. failAt refuses each
    // in turn. With 2, the first two succeed and must both be given back before null is returned,
    // or the balance would not be 0.
    for (int failAt = 0; failAt < 3; ++failAt) {
        g_allocsUntilFailure = failAt;
        EXPECT_EQ(V3D_PoolCreate(nullptr, 4, kBlockSize), nullptr) << "failing allocation " << failAt;
        EXPECT_EQ(g_outstanding, 0) << "failing allocation " << failAt;
    }
}

TEST(PoolTest, GrowthFailureLeavesThePoolUsable) {
    CountingHooks hooks;
    // With one block per chunk, the single allocation below empties the pool, and each later
    // request has to grow it.
    V3DPOOL* pool = V3D_PoolCreate(nullptr, 1, kBlockSize);
    ASSERT_NE(pool, nullptr);
    V3D_PoolAlloc(pool);
    // Growth needs a chunk record and chunk memory. Round 0 refuses the first request; round 1
    // grants it and refuses the second, so the granted one must be released. V3D_PoolAlloc has by
    // then spent the countdown, so V3D_PoolAllocRun fails at its first request in both rounds.
    for (int failAt = 0; failAt < 2; ++failAt) {
        // The live pool still owns its header and chunk, so the balance is compared with this
        // starting value and not with zero.
        const int before = g_outstanding;
        g_allocsUntilFailure = failAt;
        EXPECT_EQ(V3D_PoolAlloc(pool), nullptr);
        EXPECT_EQ(V3D_PoolAllocRun(pool, 1), nullptr);
        EXPECT_EQ(g_outstanding, before);
        EXPECT_EQ(pool->chunkCount, 1);
        EXPECT_EQ(pool->firstChunk->next, nullptr);
    }
    g_allocsUntilFailure = -1;
    // Once memory is available again the same pool grows as usual, and the new chunk becomes the
    // second one, because the failed attempts left nothing linked behind the first.
    void* block = V3D_PoolAlloc(pool);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block, pool->firstChunk->next->memory);
    V3D_PoolDestroy(pool);
    EXPECT_EQ(g_outstanding, 0);
}

TEST(PoolTest, PoolOnAPrivateHeapKeepsEverythingOnIt) {
    os::Heap* heap = os::HeapCreate(4096);
    ASSERT_NE(heap, nullptr);
    CountingHooks hooks;  // nothing may reach the hooks
    V3DPOOL* pool = V3D_PoolCreate(heap, 2, kBlockSize);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(os::HeapBlockCount(heap), 3u);  // header, chunk record, chunk
    // Two blocks fit the first chunk, so the third adds one chunk record and one chunk: 3 + 2 = 5
    // blocks on the heap.
    for (int i = 0; i < 3; ++i)
        V3D_PoolAlloc(pool);
    EXPECT_EQ(os::HeapBlockCount(heap), 5u);
    V3D_PoolDestroy(pool);
    EXPECT_EQ(os::HeapBlockCount(heap), 0u);
    EXPECT_EQ(g_outstanding, 0);
    // The pool only borrows the heap. Destroying the pool returns its blocks, and the heap itself
    // remains for the test to destroy.
    os::HeapDestroy(heap);
}

TEST(PoolTest, LockedPoolServesManyThreads) {
    // The pool is created locked and relies on the lock set up here, which must exist before the
    // threads start and last until they have been joined.
    ASSERT_TRUE(V3D_PoolLockInit());
    V3DPOOL* pool = V3D_PoolCreate(nullptr, 16, kBlockSize);
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    // Sized before the threads start, so each thread appends to a list of its own and the outer
    // vector never moves while they run.
    std::vector<std::vector<void*>> held(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run. The other
        // locals are captured by reference, which works because the joins come before they go out
        // of scope.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                void* block = V3D_PoolAlloc(pool);
                std::memset(block, t, kBlockSize);  // a block handed to two threads would be caught by the check below
                held[t].push_back(block);
                // Mixes reuse with carving: 667 of the 2000 rounds free the block just taken,
                // which leaves 1333 held by each thread.
                if (i % 3 == 0) {
                    V3D_PoolFree(pool, held[t].back());
                    held[t].pop_back();
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<void*> distinct;
    for (int t = 0; t < kThreads; ++t) {
        for (void* block : held[t]) {
            // insert reports false for an address already in the set, which would mean that two
            // owners hold one block.
            EXPECT_TRUE(distinct.insert(block).second);
            EXPECT_EQ(AsBytes(block)[kBlockSize - 1], t);
        }
    }
    V3D_PoolDestroy(pool);
    V3D_PoolLockShutdown();
}

// The lock is itself one block from the malloc hook: the balance is 1 after the first init, still
// 1 after the second, and 0 after one shutdown. Inits are thus not counted, and a single shutdown
// ends the lock. The test needs to start without a lock, or the first init would allocate nothing.
TEST(PoolTest, LockInitIsIdempotentAndShutdownFreesThroughTheHook) {
    CountingHooks hooks;
    ASSERT_TRUE(V3D_PoolLockInit());
    EXPECT_EQ(g_outstanding, 1);
    EXPECT_TRUE(V3D_PoolLockInit());
    EXPECT_EQ(g_outstanding, 1);
    V3D_PoolLockEnter();
    V3D_PoolLockEnter();  // re-entrant
    V3D_PoolLockLeave();
    V3D_PoolLockLeave();
    V3D_PoolLockShutdown();
    EXPECT_EQ(g_outstanding, 0);
    V3D_PoolLockShutdown();
    V3D_PoolLockEnter();  // without a lock these do nothing
    V3D_PoolLockLeave();
}

// ---- Debug allocator ----------------------------------------------------------------------------------------------

class DebugAllocTest : public ::testing::Test {
protected:
    // The tests compare exact totals, such as an allocCount of 1, so each has to begin with no
    // statistics left over from another.
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
        // directory for its report.
        ASSERT_FALSE(tmp_.path().empty());
        path_ = tmp_ / "memleaks.dbg";
        V3D_DebugSetReportPath(path_.c_str());
    }
    // SetUp handed over a pointer into path_, so it is withdrawn here, before the fixture's
    // members are destroyed.
    void TearDown() override { V3D_DebugSetReportPath(nullptr); }
    std::string Report() const { return tmp_.Read("memleaks.dbg"); }
    // Spells the address as the leak lines do, with upper-case digits and no leading zeros. %p
    // would not serve, as its format differs between C libraries.
    static std::string Hex(const void* p) {
        char text[32];
        std::snprintf(text, sizeof(text), "0x%llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
        return text;
    }

    os::TempDir tmp_{"zx_debug_alloc"};
    std::string path_;
};

TEST_F(DebugAllocTest, BlockIsFilledGuardedAndFreedCleanly) {
    // A stale report from before must be emptied by the first allocation.
    { std::ofstream(path_) << "old\n"; }
    uint8_t* p = AsBytes(V3D_DebugAlloc(10, "a.cpp", 1, "Alloc"));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(p[i], 0xCC);
    // The 8-byte guards touch the block on both sides without padding: the rear one starts at p +
    // 10, although 10 is not a whole number of words.
    EXPECT_EQ(std::memcmp(p - 8, "PRE_FIX_", 8), 0);
    EXPECT_EQ(std::memcmp(p + 10, "POSTFIX_", 8), 0);
    V3DDEBUGALLOCSTATS stats = V3D_DebugGetStats();
    EXPECT_EQ(stats.currentBytes, 10);
    EXPECT_EQ(stats.currentActualBytes, 16);  // 10 + 4, rounded up to whole words
    V3D_DebugFree(p, "a.cpp", 2, "Free");
    stats = V3D_DebugGetStats();
    EXPECT_EQ(stats.currentBytes, 0);
    // The peak outlives the free, while currentBytes returns to 0.
    EXPECT_EQ(stats.peakBytes, 10);
    EXPECT_EQ(stats.allocCount, 1);
    EXPECT_EQ(stats.freeCount, 1);
    EXPECT_EQ(stats.errorCount, 0);
    EXPECT_EQ(Report(), "");
}

TEST_F(DebugAllocTest, OverwrittenGuardsAreReportedWhenFreed) {
    uint8_t* p = AsBytes(V3D_DebugAlloc(10, "a.cpp", 1, "Alloc"));
    // Writing outside the block reports nothing by itself. The damage is found when the block is
    // freed, which is why each line names both the allocation and the free.
    p[10] = 'X';  // the byte just past the block
    V3D_DebugFree(p, "b.cpp", 2, "Free");
    uint8_t* q = AsBytes(V3D_DebugAlloc(4, "c.cpp", 3, "Alloc2"));
    q[-1] = 'X';
    V3D_DebugFree(q, "d.cpp", 4, "Free2");
    // The comparison is exact, and the two messages differ in punctuation: "size 10" for the rear
    // guard, "size: 4" for the front one.
    EXPECT_EQ(Report(),
              "Trailing memory corruption: size 10 alloc: a.cpp:1:Alloc  free: b.cpp:2:Free\n"
              "Leading memory corruption: size: 4 alloc: c.cpp:3:Alloc2  free: d.cpp:4:Free2\n");
    EXPECT_EQ(V3D_DebugGetStats().errorCount, 2);
}

TEST_F(DebugAllocTest, ReportListsALeakAndUsesTheSingularForOneError) {
    void* p = V3D_DebugAlloc(12, "leak.cpp", 7, "Leaker");
    V3D_DebugReport();
    // The block is still live when the report is made, so it is listed as a leak. Its actual size
    // is 12 + 4 = 16, already a whole number of words.
    EXPECT_EQ(Report(), "Memory leak: " + Hex(p) +
                            " size: 12 alloc: leak.cpp:7:Leaker\n"
                            "1 error found.\n\n"
                            "Memory Leaked:\t\t12 bytes\n\n"
                            "Peak Memory Usage:\t\t12 bytes\n"
                            "Peak Actual Usage:\t\t16 bytes\n");
    // The report lists the block but does not free it, so that is still up to the test.
    V3D_DebugFree(p, "leak.cpp", 8, "Cleanup");
}

TEST_F(DebugAllocTest, LeakWithDamagedGuardNamesLeakedMemoryAsTheFreeSite) {
    uint8_t* p = AsBytes(V3D_DebugAlloc(1500, "big.cpp", 9, "Big"));
    p[1500] = 0;
    V3D_DebugReport();
    const std::string report = Report();
    EXPECT_NE(report.find("Memory leak: " + Hex(p) +
                          " size: 1500 alloc: big.cpp:9:Big\n"
                          "Trailing memory corruption: size 1500 alloc: big.cpp:9:Big  "
                          "free: (leaked memory):0:(leaked memory)\n"
                          "2 errors found.\n\n"
                          "Memory Leaked:\t\t1,500 bytes\n\n"
                          "Peak Memory Usage:\t\t1,500 bytes\n"
                          "Peak Actual Usage:\t\t1,504 bytes\n"),
              std::string::npos)
        << report;
    p[1500] = 'P';  // mend the guard before the clean-up free
    V3D_DebugFree(p, "big.cpp", 10, "Cleanup");
}

TEST_F(DebugAllocTest, UnknownBlockIsReportedAndLeftAlone) {
    void* known = V3D_DebugAlloc(8, "a.cpp", 1, "Alloc");  // the first use empties the report
    char local[32] = {};
    // This address lies inside a local array and never came from the allocator. Eight bytes of the
    // array precede it, as many as a front guard has. The stray realloc returns null and is logged
    // with the same wording as a stray free.
    V3D_DebugFree(local + 8, "x.cpp", 3, "Stray");
    EXPECT_EQ(V3D_DebugRealloc(local + 8, 64, "y.cpp", 4, "StrayRealloc"), nullptr);
    V3D_DebugFree(nullptr, "z.cpp", 5, "Null");  // ignored
    V3D_DebugFree(known, "a.cpp", 2, "Free");
    EXPECT_EQ(Report(),
              "Can not find memory block for free at x.cpp:3:Stray\n"
              "Can not find memory block for free at y.cpp:4:StrayRealloc\n");
}

TEST_F(DebugAllocTest, ReallocKeepsBytesAndMovesTheGuards) {
    uint8_t* p = AsBytes(V3D_DebugAlloc(4, "a.cpp", 1, "Alloc"));
    std::memcpy(p, "abcd", 4);
    // Growing keeps the first 4 bytes, fills the new ones with 0xCC as in a fresh block, and puts
    // the rear guard at the new end.
    uint8_t* q = AsBytes(V3D_DebugRealloc(p, 4000, "a.cpp", 2, "Grow"));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(std::memcmp(q, "abcd", 4), 0);
    EXPECT_EQ(q[4], 0xCC);
    EXPECT_EQ(q[3999], 0xCC);
    EXPECT_EQ(std::memcmp(q + 4000, "POSTFIX_", 8), 0);
    // Shrinking to 2 bytes keeps "ab" and writes the guard straight behind it, over bytes that
    // belonged to the larger block.
    q = AsBytes(V3D_DebugRealloc(q, 2, "a.cpp", 3, "Shrink"));
    EXPECT_EQ(std::memcmp(q, "ab", 2), 0);
    EXPECT_EQ(std::memcmp(q + 2, "POSTFIX_", 8), 0);
    EXPECT_EQ(V3D_DebugGetStats().currentBytes, 2);
    // The peak is 4000 and not 4004, because a resize replaces the old size in the totals instead
    // of counting both.
    EXPECT_EQ(V3D_DebugGetStats().peakBytes, 4000);
    V3D_DebugFree(q, "a.cpp", 4, "Free");
    EXPECT_EQ(V3D_DebugGetStats().errorCount, 0);
    EXPECT_EQ(Report(), "");
}

TEST_F(DebugAllocTest, OutOfMemoryIsLoggedAndTheOldBlockSurvives) {
    CountingHooks hooks;
    uint8_t* p = AsBytes(V3D_DebugAlloc(8, "a.cpp", 1, "Alloc"));
    ASSERT_NE(p, nullptr);
    // At 0 each request to the hooks is refused until the counter is set again. The failed realloc
    // is logged with the size asked for, 100, and p keeps its 8 bytes in the totals.
    g_allocsUntilFailure = 0;
    EXPECT_EQ(V3D_DebugAlloc(5, "b.cpp", 2, "Fails"), nullptr);
    EXPECT_EQ(V3D_DebugRealloc(p, 100, "c.cpp", 3, "GrowFails"), nullptr);
    g_allocsUntilFailure = -1;
    EXPECT_EQ(Report(),
              "vmalloc failure (out of memory): size: 5 alloc: b.cpp:2:Fails\n"
              "vmalloc failure (out of memory): size: 100 alloc: c.cpp:3:GrowFails\n");
    EXPECT_EQ(V3D_DebugGetStats().currentBytes, 8);
    V3D_DebugFree(p, "a.cpp", 4, "Free");  // still known: no "Can not find" line
    EXPECT_EQ(V3D_DebugGetStats().errorCount, 2);
    EXPECT_EQ(g_outstanding, 0);
}

struct ThousandsCase {
    int64_t value;
    const char* text;
};

// 999 and 1000 lie on either side of the first comma, and -999 shows that the sign is not counted
// as a digit. INT64_MIN has no positive counterpart in int64_t, so it cannot be formatted by
// simply negating it.
const ThousandsCase kFormatThousandsTestCases[] = {ThousandsCase{0, "0"},
                                                   ThousandsCase{7, "7"},
                                                   ThousandsCase{999, "999"},
                                                   ThousandsCase{1000, "1,000"},
                                                   ThousandsCase{100000, "100,000"},
                                                   ThousandsCase{1234567, "1,234,567"},
                                                   ThousandsCase{-1234, "-1,234"},
                                                   ThousandsCase{-999, "-999"},
                                                   ThousandsCase{INT64_MIN, "-9,223,372,036,854,775,808"}};

TEST(FormatThousandsTest, GroupsDigitsByThree) {
    for (const ThousandsCase& param : kFormatThousandsTestCases) {
        SCOPED_TRACE(std::to_string(param.value));
        // The longest result, for INT64_MIN, takes 19 digits, 6 commas, a sign and the terminator:
        // 27 bytes.
        char out[32];
        EXPECT_STREQ(V3D_FormatThousands(param.value, out), param.text);
    }
}

}  // namespace
