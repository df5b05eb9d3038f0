// The archive's block device: the host file, 1,024-byte blocks by id, group bitmaps and the block cache.
#pragma once

#include <atomic>
#include <cstdint>

constexpr uint32_t kYfsBlocksPerGroup = 8192;
constexpr uint64_t kYfsGroupBytes = 8390656;  // 8,194 blocks: free count block, bitmap, 8,192 data blocks
constexpr uint32_t kYfsNewArchiveGroups = 3;
constexpr int kYfsCacheSlots = 64;
constexpr int kYfsChunkBytes = 65536;  // one cache chunk: 64 consecutive blocks
constexpr uint32_t kYfsIdleTicks = 2000;

struct yfsCacheSlot {
    uint32_t key;    // block id >> 6, or 0xFFFFFFFF when empty
    uint8_t* data;   // kYfsChunkBytes, allocated when the slot is first filled (opening stays cheap)
    uint32_t stamp;  // tick count at the last use
};

struct yfsDevice {
    uint32_t totalBlocks;
    uint32_t groupCount;
    uint32_t freeBlocks;
    uint32_t newGroups;
    char path[512];
    std::atomic<int> busy;
    int readOnly;
    int fd;  // -1 when no host file is open
    int error;
    int dirty;
    uint32_t overflowKey;
    uint32_t overflowStamp;
    uint8_t* overflowData;  // allocated when first needed
    yfsCacheSlot* slots;
    int slotCount;
    uint64_t hostReads;  // host reads of blocks and chunks, kept for diagnostics and tests
};

// File offset of a block id (no range check).
inline uint64_t yfsBlockOffset(uint32_t id) {
    return (static_cast<uint64_t>(id >> 13) * 8194 + (id & 0x1FFF) + 3) * 1024;
}
inline uint64_t yfsGroupOffset(uint32_t group) {
    return 1024 + static_cast<uint64_t>(group) * kYfsGroupBytes;
}

// Resets the record to "no file open" for the given host path.
void yfsDevInit(yfsDevice* dev, const char* path);
int yfsDevCreate(yfsDevice* dev);
// Opens the host file and reads the counters; refuses a header whose groups the file does not hold.
int yfsDevOpen(yfsDevice* dev, int readOnly);
int yfsDevClose(yfsDevice* dev);
// Repair help for an archive that is not open: when the header claims more groups than the host file holds
// (growth cut short by an older writer), trims the counters to the groups that are there. *claimed gets the
// header's count, *held the count kept. 0 when the header now fits the file, else an error.
int yfsDevTrimGroups(const char* path, uint32_t* claimed, uint32_t* held);
int yfsDevFlushHeader(yfsDevice* dev);
int yfsDevAllocBlocks(yfsDevice* dev, uint32_t count, uint32_t* ids);
int yfsDevAllocBlock(yfsDevice* dev, uint32_t* id);
int yfsDevFreeBlocks(yfsDevice* dev, uint32_t count, const uint32_t* ids);
int yfsDevFreeBlock(yfsDevice* dev, uint32_t id);
int yfsDevReadBlock(yfsDevice* dev, uint32_t id, void* buffer);
// Reads `count` consecutive blocks of one group with one host read, past the cache (for whole-block reads of
// files; the verify mode's bitmap test is the caller's to skip this for).
int yfsDevReadRun(yfsDevice* dev, uint32_t id, uint32_t count, void* buffer);
int yfsDevWriteBlock(yfsDevice* dev, uint32_t id, const void* buffer);
int yfsDevIsAllocated(yfsDevice* dev, uint32_t id);
// Group bitmap and free count access for maintenance (bypassing the cache).
int yfsDevReadBitmap(yfsDevice* dev, uint32_t group, uint8_t bitmap[1024], uint32_t* freeCount);
int yfsDevWriteBitmap(yfsDevice* dev, uint32_t group, const uint8_t bitmap[1024], uint32_t freeCount);

// Process-wide verify mode: reads and writes bypass the cache and check the bitmap bit first.
void yfsSetVerifyMode(int flag);
int yfsGetVerifyMode();
// The errno of the last failed host open, for error texts.
int yfsLastHostError();
