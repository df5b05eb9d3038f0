// Tests of archive maintenance: verify, repair, compaction, the root table check and the pool.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/archive/archive_local.h"
#include "core/archive/archive_maintenance.h"
#include "core/archive/tests/archive_test_support.h"
#include "platform/os/byte_order.h"

using namespace archive_test;

namespace {

// Builds a small archive for each fixture test, alters it through the library's own internals, and
// checks what verification, repair, the root table check and compaction make of it. Entry fetches
// an entry together with its block id, so a test can change the block list and write it back with
// yfsWriteEntry. The verify counters come from a call that names no archive, so they are read
// right after the run they describe. The pool test at the end stands apart from the fixture and
// uses two threads.
class MaintenanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        a_ = CreateArchive(path_);
        ASSERT_EQ(yfsMkdir(a_, "/d"), yfsOK);
        ASSERT_EQ(WriteFile(a_, "/d/one", Pattern(3000, 1)), yfsOK);
        ASSERT_EQ(WriteFile(a_, "/d/two", Pattern(9000, 2)), yfsOK);
        ASSERT_EQ(WriteFile(a_, "/top", Pattern(10, 3)), yfsOK);
    }
    // Runs before the members are destroyed, so dir_ still exists while the archive closes. A test
    // that closes the archive itself must set a_ to null, or it would be closed twice.
    void TearDown() override {
        if (a_)
            yfsCloseArchive(a_);
    }
    yfsEntry Entry(const char* path, uint32_t* block = nullptr) {
        yfsEntry e{};
        EXPECT_EQ(yfsLookupEntry(a_, path, &e, block), yfsOK);
        return e;
    }

    TempDir dir_;
    std::string path_ = dir_.File("data.yfs");
    yfsArchive* a_ = nullptr;
};

TEST_F(MaintenanceTest, SoundArchiveVerifiesClean) {
    EXPECT_EQ(yfsVerifyArchive(nullptr, a_, kYfsCheckTrackBlocks), yfsOK);
    yfsVerifyCounters c = yfsGetVerifyCounters();
    EXPECT_EQ(c.problems, 0);
    EXPECT_EQ(c.unreferenced, 0);
    EXPECT_GT(c.examined, 0);
    EXPECT_EQ(yfsCheckRootTable(a_), yfsOK);
}

// Swapping one block id makes two faults at once: a block with two owners, and an allocated block
// with none.
TEST_F(MaintenanceTest, BlockReferencedTwiceIsADuplicate) {
    uint32_t block = 0;
    yfsEntry two = Entry("/d/two", &block);
    two.blocks[3] = Entry("/d/one").blocks[0];
    ASSERT_EQ(yfsWriteEntry(a_, &two, block), yfsOK);
    EXPECT_EQ(yfsVerifyArchive(nullptr, a_, 0), yfsOK);  // without a tracker nothing is compared
    EXPECT_EQ(yfsVerifyArchive(nullptr, a_, kYfsCheckTrackBlocks), yfsERR_DUPEALLOC);
    // The replaced block of "two" now belongs to nothing.
    EXPECT_EQ(yfsGetVerifyCounters().unreferenced, 1);
}

TEST_F(MaintenanceTest, RepairFreesUnreferencedBlocks) {
    uint32_t stray = 0;
    ASSERT_EQ(yfsDevAllocBlock(&a_->device, &stray), yfsOK);
    // Taken after the stray allocation, so releasing that block must raise the count by exactly
    // one.
    uint32_t freeBefore = a_->device.freeBlocks;
    EXPECT_EQ(yfsRepairArchive(nullptr, a_), yfsOK);
    EXPECT_EQ(yfsGetVerifyCounters().released, 1);
    EXPECT_EQ(a_->device.freeBlocks, freeBefore + 1);
    EXPECT_EQ(yfsDevIsAllocated(&a_->device, stray), 0);
    // Closing first lets the checks below read the host file as it is left on disk, where the free
    // count is the little-endian word at offset 8.
    ASSERT_EQ(yfsCloseArchive(a_), yfsOK);
    a_ = nullptr;
    std::vector<uint8_t> bytes = ReadHostFile(path_);
    EXPECT_EQ(GetLE32(bytes, 8), freeBefore + 1);
    EXPECT_EQ(yfsVerifyFile(path_.c_str(), kYfsCheckTrackBlocks, nullptr), yfsOK);
}

// The two bad ids do different jobs: 24581 makes the entry unusable, and the shared one shows that
// dropping the entry must not free a block "one" still owns.
TEST_F(MaintenanceTest, RepairDropsABrokenFileButKeepsSharedBlocks) {
    uint32_t block = 0;
    yfsEntry two = Entry("/d/two", &block);
    yfsEntry one = Entry("/d/one");
    two.blocks[0] = one.blocks[0];  // shared with "one", which is checked first
    two.blocks[1] = 3 * 8192 + 5;   // outside the groups
    ASSERT_EQ(yfsWriteEntry(a_, &two, block), yfsOK);
    int rc = yfsRepairArchive(nullptr, a_);
    EXPECT_EQ(rc, yfsOK);
    EXPECT_EQ(yfsLookupEntry(a_, "/d/two", nullptr, nullptr), yfsERR_ENTRYNOTFOUND);
    EXPECT_EQ(ReadAll(a_, "/d/one"), Pattern(3000, 1));
    EXPECT_EQ(yfsDevIsAllocated(&a_->device, one.blocks[0]), 1);
    EXPECT_EQ(yfsVerifyArchive(nullptr, a_, kYfsCheckTrackBlocks), yfsOK);
    EXPECT_EQ(yfsGetVerifyCounters().unreferenced, 0);
}

// Shows one fault at a time in the loaded table: a used slot after an empty one, then the id 24576
// in slot 0. The first id is put back because TearDown still closes this archive.
TEST_F(MaintenanceTest, RootTableMustBeAPrefixList) {
    uint32_t first = a_->root[0];
    a_->root[1] = kYfsNoBlock;
    a_->root[2] = first;
    EXPECT_EQ(yfsCheckRootTable(a_), yfsERR_ROOTBLOCKCORRUPT);
    a_->root[2] = kYfsNoBlock;
    a_->root[0] = 3 * 8192;
    EXPECT_EQ(yfsCheckRootTable(a_), yfsERR_ROOTBLOCKCORRUPT);
    a_->root[0] = first;
    EXPECT_EQ(yfsCheckRootTable(a_), yfsOK);
}

TEST_F(MaintenanceTest, CompactionKeepsNamesTimesAndBytes) {
    ASSERT_EQ(yfsMkdir(a_, "/.hidden"), yfsOK);
    ASSERT_EQ(WriteFile(a_, "/.hidden/secret", Pattern(700, 4)), yfsOK);
    // Creating and deleting forty files means /d has held far more entries than the two that stay,
    // which compaction must not carry over.
    for (int i = 0; i < 40; ++i) {
        std::string name = "/d/tmp" + std::to_string(i);
        ASSERT_EQ(WriteFile(a_, name.c_str(), Pattern(2000, 10 + i)), yfsOK);
    }
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(yfsDeleteFile(a_, ("/d/tmp" + std::to_string(i)).c_str()), yfsOK);
    ASSERT_EQ(yfsSetEntryTime(a_, "/d/one", 1111), yfsOK);
    ASSERT_EQ(yfsSetEntryTime(a_, "/d", 2222), yfsOK);
    yfsFile* f = yfsOpen("r+", a_, "/d/two", nullptr, nullptr, nullptr);
    uint8_t opaque[16] = {9, 8, 7};
    yfsSetFileInfo(f, 0x55, opaque, 0);
    yfsClose(f);
    // Takes the address of a_ because the handle can be replaced; entries are looked up again
    // afterwards, as block ids from before may no longer apply.
    ASSERT_EQ(yfsCompact(&a_), yfsOK);
    ASSERT_NE(a_, nullptr);
    EXPECT_EQ(ReadAll(a_, "/d/one"), Pattern(3000, 1));
    EXPECT_EQ(ReadAll(a_, "/d/two"), Pattern(9000, 2));
    EXPECT_EQ(ReadAll(a_, "/top"), Pattern(10, 3));
    EXPECT_EQ(ReadAll(a_, "/.hidden/secret"), Pattern(700, 4));
    EXPECT_EQ(yfsGetEntryTime(a_, "/d/one"), 1111u);
    EXPECT_EQ(yfsGetEntryTime(a_, "/d"), 2222u);
    EXPECT_EQ(yfsEntrySalt(Entry("/d/two")), 0x55u);
    EXPECT_EQ(yfsEntryOpaque(Entry("/d/two"))[1], 8);
    // The directory's block holds only its live entries.
    yfsEntry d = Entry("/d");
    uint8_t block[1024];
    ASSERT_EQ(yfsDevReadBlock(&a_->device, d.blocks[0], block), yfsOK);
    EXPECT_EQ(os::LoadLE32(block), 2u);
    EXPECT_EQ(d.blockCount, 1u);
    EXPECT_EQ(access((path_ + ".tmp").c_str(), F_OK), -1);
    EXPECT_EQ(yfsVerifyArchive(nullptr, a_, kYfsCheckTrackBlocks), yfsOK);
}

TEST(ArchivePool, CountsAreClampedAndOwnershipIsPerThread) {
    TempDir dir;
    std::string path = dir.File("data.yfs");
    yfsCloseArchive(CreateArchive(path));
    int error = -1;
    yfsArchivePool* one = yfsPoolCreate(path.c_str(), 38, &error, nullptr, 0);
    EXPECT_EQ(yfsPoolCount(one), 1);
    yfsPoolDestroy(one);
    yfsArchivePool* pool = yfsPoolCreate(path.c_str(), 38, &error, nullptr, 20);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(yfsPoolCount(pool), 10);
    yfsArchive* mine = yfsPoolAcquire(pool);
    ASSERT_NE(mine, nullptr);
    // A second acquire on the same thread returns the same instance with a use count of 2, so two
    // releases are needed before another thread can lock it.
    EXPECT_EQ(yfsPoolAcquire(pool), mine);
    EXPECT_EQ(yfsPoolUseCount(pool, mine), 2);
    EXPECT_EQ(yfsPoolCurrent(pool), mine);
    yfsArchive* theirs = nullptr;
    std::atomic<bool> acquired{false};
    int locked = -1;
    std::thread other([&] {
        theirs = yfsPoolAcquire(pool);
        yfsPoolRelease(pool, theirs);
        // Set only after the other thread has obtained its own instance, so the main thread cannot
        // release `mine` early enough for it to be handed out there.
        acquired = true;
        locked = yfsPoolLock(pool, mine);  // waits until the main thread lets go
        yfsPoolRelease(pool, mine);
    });
    // The other thread takes its own instance while this one still holds `mine` (a fixed sleep was not
    // always long enough on a loaded machine).
    while (!acquired)
        std::this_thread::yield();
    yfsPoolRelease(pool, mine);
    EXPECT_EQ(yfsPoolUseCount(pool, mine), 1);
    yfsPoolRelease(pool, mine);
    // The other thread writes theirs and locked as plain variables, so they may be read only after
    // the join.
    other.join();
    EXPECT_NE(theirs, nullptr);
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(locked, 1);
    EXPECT_EQ(yfsPoolCurrent(pool), nullptr);
    EXPECT_EQ(yfsPoolLock(pool, nullptr), 0);
    yfsPoolDestroy(pool);
}

}  // namespace
