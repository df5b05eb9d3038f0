// Tests of the archive's host file format, block device, allocation and block cache.
#include <gtest/gtest.h>

#include "core/archive/archive_local.h"
#include "core/archive/tests/archive_test_support.h"
#include "platform/os/time_source.h"

using namespace archive_test;

namespace {

// Checks the layout of the archive on the host and the block device under it, mostly by calling
// the device directly and comparing counters, bitmaps and raw file bytes. The fixture starts each
// test with a new archive of three groups whose first block is already taken by the root table,
// which is why free counts start at 24575. Later tests open archives by path to check flags,
// sharing and error codes, and the last one covers error texts and the hex dump.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override { archive_ = CreateArchive(path_); }
    void TearDown() override {
        // A test that closes the archive itself sets archive_ to null, so that it is not closed a
        // second time here.
        if (archive_)
            yfsCloseArchive(archive_);
    }
    yfsDevice* dev() { return &archive_->device; }

    TempDir dir_;
    // Built from dir_, so dir_ has to stay declared before it.
    std::string path_ = dir_.File("data.yfs");
    yfsArchive* archive_ = nullptr;
};

TEST_F(DeviceTest, NewArchiveHasThreeGroupsEndMarkerAndRootBlock) {
    // Closed first so that the bytes read from the host file are the final ones.
    ASSERT_EQ(yfsCloseArchive(archive_), yfsOK);
    archive_ = nullptr;
    std::vector<uint8_t> bytes = ReadHostFile(path_);
    // 1,024 + 3 x 8,390,656 + 5 bytes of end marker.
    ASSERT_EQ(bytes.size(), 25172997u);
    for (size_t i = bytes.size() - 5; i < bytes.size(); ++i)
        EXPECT_EQ(bytes[i], 0xFF) << i;
    // The header starts with the group count, the total number of blocks (3 x 8,192) and the free
    // blocks, one fewer because of the root table.
    EXPECT_EQ(GetLE32(bytes, 0), 3u);
    EXPECT_EQ(GetLE32(bytes, 4), 24576u);
    EXPECT_EQ(GetLE32(bytes, 8), 24575u);
    // Group 0: 8,191 free, bit 0 (the root table) set; groups 1 and 2 untouched.
    EXPECT_EQ(GetLE32(bytes, 1024), 8191u);
    EXPECT_EQ(bytes[2048], 0x01);
    EXPECT_EQ(GetLE32(bytes, 1024 + 8390656), 8192u);
    EXPECT_EQ(GetLE32(bytes, 1024 + 2 * 8390656), 8192u);
    // Block 0 at offset 3,072 is an empty root table.
    for (size_t i = 3072; i < 4096; ++i)
        ASSERT_EQ(bytes[i], 0xFF) << i;
}

// A group is a block with its free count, a bitmap block and 8,192 data blocks, 8,390,656 bytes in
// all. Block 8192 therefore lies at 1,024 + 8,390,656 + 2,048 = 8,393,728.
TEST(DeviceLayout, BlockOffsets) {
    EXPECT_EQ(yfsBlockOffset(0), 3072u);
    EXPECT_EQ(yfsBlockOffset(8191), (8191u + 3) * 1024);
    EXPECT_EQ(yfsBlockOffset(8192), 8393728u);  // first data block of group 1
    EXPECT_EQ(yfsGroupOffset(2), 1024u + 2 * 8390656u);
}

// Block ids run on from one group to the next, so a request larger than what group 0 has left
// continues in group 1 without a gap.
TEST_F(DeviceTest, AllocationRunsAcrossGroups) {
    std::vector<uint32_t> ids(8193);
    ASSERT_EQ(yfsDevAllocBlocks(dev(), 8193, ids.data()), yfsOK);
    // Group 0's 8,191 remaining blocks, then two of group 1.
    EXPECT_EQ(ids[0], 1u);
    EXPECT_EQ(ids[8190], 8191u);
    EXPECT_EQ(ids[8191], 8192u);
    EXPECT_EQ(ids[8192], 8193u);
    EXPECT_EQ(dev()->freeBlocks, 24575u - 8193u);
    uint8_t bitmap[1024];
    // Starts at 99 so that the expected 0 must come from the call.
    uint32_t freeCount = 99;
    ASSERT_EQ(yfsDevReadBitmap(dev(), 0, bitmap, &freeCount), yfsOK);
    EXPECT_EQ(freeCount, 0u);
    ASSERT_EQ(yfsDevReadBitmap(dev(), 1, bitmap, &freeCount), yfsOK);
    EXPECT_EQ(freeCount, 8190u);
    EXPECT_EQ(bitmap[0], 0x03);
}

TEST_F(DeviceTest, FullArchiveGrowsByOneGroup) {
    // Takes each free block of the three groups, so that the next allocation has to add a group.
    std::vector<uint32_t> ids(24575);
    ASSERT_EQ(yfsDevAllocBlocks(dev(), 24575, ids.data()), yfsOK);
    EXPECT_EQ(dev()->freeBlocks, 0u);
    uint32_t id = 0;
    ASSERT_EQ(yfsDevAllocBlock(dev(), &id), yfsOK);
    EXPECT_EQ(id, 3u * 8192);
    EXPECT_EQ(dev()->groupCount, 4u);
    // The header is written at once on growth, and the file now ends after group 3's end marker.
    std::vector<uint8_t> bytes = ReadHostFile(path_);
    EXPECT_EQ(bytes.size(), 1024u + 4 * 8390656u + 4);
    EXPECT_EQ(GetLE32(bytes, 0), 4u);
    EXPECT_EQ(GetLE32(bytes, 4), 32768u);
    // Still 8192, although one block of the new group is taken: the header was written when the
    // group was added, before that block was counted.
    EXPECT_EQ(GetLE32(bytes, 8), 8192u);
    EXPECT_EQ(GetLE32(bytes, bytes.size() - 4), 0xFFFFFFFFu);
}

// Freeing a free block succeeds but must not raise the count again, or the device would promise
// more blocks than it has. Ids past the last group are an error instead; 3 * 8192 is the first of
// them.
TEST_F(DeviceTest, FreeingTwiceChangesNothingTheSecondTime) {
    uint32_t id = 0;
    ASSERT_EQ(yfsDevAllocBlock(dev(), &id), yfsOK);
    uint32_t before = dev()->freeBlocks;
    ASSERT_EQ(yfsDevFreeBlock(dev(), id), yfsOK);
    EXPECT_EQ(dev()->freeBlocks, before + 1);
    EXPECT_EQ(yfsDevIsAllocated(dev(), id), 0);
    ASSERT_EQ(yfsDevFreeBlock(dev(), id), yfsOK);
    EXPECT_EQ(dev()->freeBlocks, before + 1);
    EXPECT_EQ(yfsDevFreeBlock(dev(), 3 * 8192), yfsERR_INVALIDBLOCKID);
    EXPECT_EQ(yfsDevFreeBlock(dev(), kYfsNoBlock), yfsERR_INVALIDBLOCKID);
}

TEST_F(DeviceTest, BlockIdsOutsideTheGroupsAreRefused) {
    uint8_t block[1024] = {};
    EXPECT_EQ(yfsDevReadBlock(dev(), kYfsNoBlock, block), yfsERR_INVALIDBLOCKID);
    EXPECT_EQ(yfsDevReadBlock(dev(), 3 * 8192, block), yfsERR_INVALIDBLOCKID);
    EXPECT_EQ(yfsDevWriteBlock(dev(), 3 * 8192, block), yfsERR_INVALIDBLOCKID);
    // This call has no error result, so an id outside the groups simply counts as not allocated.
    EXPECT_EQ(yfsDevIsAllocated(dev(), 3 * 8192), 0);
}

TEST_F(DeviceTest, OneHostReadServesAWholeChunk) {
    // Reopen the device so that its cache starts empty (opening the archive read the root table).
    ASSERT_EQ(yfsDevClose(dev()), yfsOK);
    ASSERT_EQ(yfsDevOpen(dev(), 0), yfsOK);
    uint8_t block[1024];
    uint64_t start = dev()->hostReads;
    // A cache chunk holds 64 blocks. Reading block 63 loads blocks 0 to 63, so block 0 needs no
    // host read, while block 64 belongs to the next chunk.
    ASSERT_EQ(yfsDevReadBlock(dev(), 63, block), yfsOK);
    ASSERT_EQ(yfsDevReadBlock(dev(), 0, block), yfsOK);
    EXPECT_EQ(dev()->hostReads - start, 1u);
    ASSERT_EQ(yfsDevReadBlock(dev(), 64, block), yfsOK);
    EXPECT_EQ(dev()->hostReads - start, 2u);
}

TEST_F(DeviceTest, BusyCacheSpillsIntoTheOverflowChunkUntilSlotsGoIdle) {
    // Idle time is measured on this manual clock, so the test decides exactly when slots become
    // old. It is declared before the scope that refers to it and so outlives it.
    os::ManualTimeSource clock;
    os::ScopedTimeSource scope(clock);
    clock.AdvanceMilliseconds(1000);
    uint8_t block[1024];
    // Reads the first block of chunks 0 to 63, which fills the 64 slots at the same clock time.
    // None of them is idle yet, so chunk 64 has to go to the overflow.
    for (uint32_t chunk = 0; chunk < 64; ++chunk)
        ASSERT_EQ(yfsDevReadBlock(dev(), chunk * 64, block), yfsOK);
    ASSERT_EQ(yfsDevReadBlock(dev(), 64 * 64, block), yfsOK);
    EXPECT_EQ(dev()->overflowKey, 64u);
    ASSERT_EQ(yfsDevReadBlock(dev(), 65 * 64, block), yfsOK);
    EXPECT_EQ(dev()->overflowKey, 65u);
    // The overflow chunk still answers without a host read.
    uint64_t reads = dev()->hostReads;
    ASSERT_EQ(yfsDevReadBlock(dev(), 65 * 64 + 5, block), yfsOK);
    EXPECT_EQ(dev()->hostReads, reads);
    // Once slots have been idle for more than 2,000 ticks, the earliest of the equally old ones is reused.
    clock.AdvanceMilliseconds(2001);
    ASSERT_EQ(yfsDevReadBlock(dev(), 66 * 64, block), yfsOK);
    EXPECT_EQ(dev()->slots[0].key, 66u);
    // The new chunk went into a slot, so the overflow chunk stays as it was.
    EXPECT_EQ(dev()->overflowKey, 65u);
}

TEST_F(DeviceTest, WrittenBlockReadsBackThroughCacheAndOverflow) {
    uint32_t id = 0;
    ASSERT_EQ(yfsDevAllocBlock(dev(), &id), yfsOK);
    uint8_t block[1024];
    ASSERT_EQ(yfsDevReadBlock(dev(), id, block), yfsOK);  // chunk now cached
    std::vector<uint8_t> data = Pattern(1024, 7);
    // The chunk is cached by now, so the write has to reach the cached copy too; otherwise the
    // next read would return the old bytes.
    ASSERT_EQ(yfsDevWriteBlock(dev(), id, data.data()), yfsOK);
    ASSERT_EQ(yfsDevReadBlock(dev(), id, block), yfsOK);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 1024), data);
    EXPECT_EQ(dev()->dirty, 1);
}

TEST_F(DeviceTest, VerifyModeReportsUnallocatedBlocks) {
    uint8_t block[1024] = {};
    // The mode is set without naming a device, so it would carry over to later tests if it were
    // not switched off below. Block 100 is free in a new archive, while block 0 holds the root
    // table.
    yfsSetVerifyMode(1);
    EXPECT_EQ(yfsDevReadBlock(dev(), 100, block), yfsERR_BLOCKNOTALLOCED);
    EXPECT_EQ(yfsDevWriteBlock(dev(), 100, block), yfsERR_BLOCKNOTALLOCED);
    EXPECT_EQ(yfsDevReadBlock(dev(), 0, block), yfsOK);
    yfsSetVerifyMode(0);
    EXPECT_EQ(yfsDevReadBlock(dev(), 100, block), yfsOK);
}

TEST(ArchiveOpen, MissingFileWithMustExistFailsWithoutCreating) {
    TempDir dir;
    int error = -1;
    EXPECT_EQ(yfsOpenArchive(dir.File("none.yfs").c_str(), kYfsOpenMustExist | kYfsOpenReadOnly, &error, nullptr),
              nullptr);
    EXPECT_EQ(error, yfsERR_BLOCKDEVOPEN);
    // The failed open must not leave an empty file behind.
    EXPECT_LT(access(dir.File("none.yfs").c_str(), F_OK), 0);
    // Without flags a missing archive is created and opened.
    yfsArchive* a = yfsOpenArchive(dir.File("none.yfs").c_str(), 0, &error, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(error, yfsOK);
    EXPECT_EQ(a->device.groupCount, 3u);
    EXPECT_EQ(yfsCloseArchive(a), yfsOK);
}

TEST(ArchiveOpen, CreateFlagFormatsAnExistingArchiveAnew) {
    TempDir dir;
    std::string path = dir.File("data.yfs");
    yfsArchive* a = CreateArchive(path);
    ASSERT_EQ(WriteFile(a, "/keep.txt", Pattern(100)), yfsOK);
    ASSERT_EQ(yfsCloseArchive(a), yfsOK);
    // Opens the same path again with CreateArchive, which must drop the file stored before.
    a = CreateArchive(path);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(yfsFileExists(a, "/keep.txt"), 0);
    EXPECT_EQ(yfsCloseArchive(a), yfsOK);
}

// An open for writing shuts out a second open, even from the same process. The writer has to be
// closed before the two readers, which may be open together.
TEST(ArchiveOpen, WriterExcludesOtherOpens) {
    TempDir dir;
    std::string path = dir.File("data.yfs");
    yfsArchive* a = CreateArchive(path);
    int error = -1;
    EXPECT_EQ(yfsOpenArchive(path.c_str(), kYfsOpenMustExist, &error, nullptr), nullptr);
    EXPECT_EQ(error, yfsERR_BLOCKDEVSHARINGVIOLATION);
    yfsCloseArchive(a);
    // Readers share.
    yfsArchive* r1 = yfsOpenArchive(path.c_str(), 38, &error, nullptr);
    yfsArchive* r2 = yfsOpenArchive(path.c_str(), 38, &error, nullptr);
    EXPECT_NE(r1, nullptr);
    EXPECT_NE(r2, nullptr);
    yfsCloseArchive(r1);
    yfsCloseArchive(r2);
}

TEST(ArchiveOpen, FailedCreateNamesTheHostError) {
    TempDir dir;
    int error = -1;
    EXPECT_EQ(yfsOpenArchive(dir.File("missing/dir/data.yfs").c_str(), kYfsOpenCreate, &error, nullptr), nullptr);
    EXPECT_EQ(error, yfsERR_BLOCKDEVCREATE);
    // The text of this error ends with the host's own error number, here 2 because the parent
    // directory does not exist.
    EXPECT_STREQ(yfsErrorText(error), "yfsERR_BLOCKDEVCREATE: 2");  // ENOENT
}

TEST(ArchiveErrors, TextsAndPrinting) {
    EXPECT_STREQ(yfsErrorText(0), "yfsOK");
    EXPECT_STREQ(yfsErrorText(27), "yfsERR_DEVICEREADONLY");
    EXPECT_STREQ(yfsErrorText(42), "yfsTRAVERSE_BREAK");
    EXPECT_STREQ(yfsErrorText(43), "Unknown error");
    EXPECT_STREQ(yfsErrorText(-1), "Unknown error");
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(yfsPrintError(16, "add:", out), "yfsERR_FULL");
    // An unknown code returns its text but prints nothing, so "walk:" is absent from the expected
    // output.
    EXPECT_STREQ(yfsPrintError(44, "walk:", out), "Unknown error");
    uint8_t bytes[20];
    for (int i = 0; i < 20; ++i)
        bytes[i] = static_cast<uint8_t>('A' + i);
    // An unprintable byte, which the text column must show as a dot.
    bytes[1] = 0x01;
    yfsHexDump(bytes, out, 20);
    // Moves back to the start, as C also requires between writing to a stream and reading from it.
    std::rewind(out);
    char text[512] = {};
    size_t n = std::fread(text, 1, sizeof(text) - 1, out);
    std::fclose(out);
    // A full row has 16 bytes and a text column. The last 4 bytes give a short row with neither
    // text nor newline.
    EXPECT_EQ(std::string(text, n),
              "add: yfsERR_FULL\n"
              "41 01 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50  A.CDEFGHIJKLMNOP\n"
              "51 52 53 54 ");
}

}  // namespace
