// Block device of the archive: host file access, block reads and writes through the chunk cache,
// bitmap allocation and growth by groups.
#include "core/archive/archive_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/archive/archive.h"
#include "platform/os/byte_order.h"
#include "platform/os/path.h"
#include "platform/os/time_source.h"

namespace {

std::atomic<int> gVerifyMode{0};
std::atomic<int> gLastHostError{0};

enum class HostMode { kRead, kReadWrite, kCreate };

// Holds the device's busy flag for a scope (spins on an atomic exchange, as the device lock is
// only ever held for one block operation).
class BusyGuard {
public:
    explicit BusyGuard(yfsDevice* dev) : dev_(dev) {
        while (dev_->busy.exchange(1, std::memory_order_acquire) != 0) {
        }
    }
    ~BusyGuard() { dev_->busy.store(0, std::memory_order_release); }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    yfsDevice* dev_;
};

// Opens the host file with the sharing rules of the three modes: readers share with readers, a writer
// shares with nobody (flock stands in for the share modes).
int HostOpen(const char* path, HostMode mode, int* fdOut) {
    std::string resolved = os::ResolvePath(path);
    int flags = O_CLOEXEC;
    switch (mode) {
        case HostMode::kRead:
            flags |= O_RDONLY;
            break;
        case HostMode::kReadWrite:
            flags |= O_RDWR;
            break;
        case HostMode::kCreate:
            // "wb": a new archive overwrites whatever file had the name.
            flags |= O_RDWR | O_CREAT | O_TRUNC;
            break;
    }
    int fd = ::open(resolved.c_str(), flags, 0644);
    if (fd < 0) {
        int err = errno;
        gLastHostError = err;
        if (err == EACCES || err == EPERM || err == EROFS)
            return yfsERR_BLOCKDEVACCESSDENIED;
        return yfsERR_BLOCKDEVOPEN;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        gLastHostError = EISDIR;
        ::close(fd);
        return yfsERR_BLOCKDEVOPEN;
    }
    // Readers jump from block to block: tell the kernel not to read ahead.
    if (mode == HostMode::kRead)
        posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    int lockOp = (mode == HostMode::kRead ? LOCK_SH : LOCK_EX) | LOCK_NB;
    if (flock(fd, lockOp) != 0) {
        gLastHostError = errno;
        ::close(fd);
        return yfsERR_BLOCKDEVSHARINGVIOLATION;
    }
    *fdOut = fd;
    return yfsOK;
}

// Reads up to n bytes at an offset; returns the count read (short at the end of the file).
size_t HostRead(yfsDevice* dev, uint64_t offset, void* buffer, size_t n) {
    size_t done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (done < n) {
        ssize_t r = pread(dev->fd, out + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        done += static_cast<size_t>(r);
    }
    return done;
}

size_t HostWrite(yfsDevice* dev, uint64_t offset, const void* buffer, size_t n) {
    size_t done = 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (done < n) {
        ssize_t r = pwrite(dev->fd, in + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        done += static_cast<size_t>(r);
    }
    return done;
}

bool HostReadU32(yfsDevice* dev, uint64_t offset, uint32_t* value) {
    uint8_t b[4];
    if (HostRead(dev, offset, b, 4) != 4)
        return false;
    *value = os::LoadLE32(b);
    return true;
}

// Skipped on a read-only device; marks the device dirty.
bool HostWriteU32(yfsDevice* dev, uint64_t offset, uint32_t value) {
    if (dev->readOnly)
        return false;
    uint8_t b[4];
    os::StoreLE32(b, value);
    dev->dirty = 1;
    return HostWrite(dev, offset, b, 4) == 4;
}

bool WriteCounters(yfsDevice* dev) {
    uint8_t b[12];
    os::StoreLE32(b, dev->groupCount);
    os::StoreLE32(b + 4, dev->totalBlocks);
    os::StoreLE32(b + 8, dev->freeBlocks);
    return HostWrite(dev, 0, b, 12) == 12;
}

// Appends group `group` to the host file: the end marker past it, a zero bitmap, then its free count over the old
// end marker. False when a write failed (a full disk, a file-size limit); the free count is written last, so the
// old end of the archive stays intact until the whole group is in place.
bool WriteNewGroup(yfsDevice* dev, uint32_t group) {
    static const uint8_t kZero[1024] = {};
    return HostWriteU32(dev, yfsGroupOffset(group + 1), 0xFFFFFFFFu) &&
           HostWrite(dev, yfsGroupOffset(group) + 1024, kZero, sizeof(kZero)) == sizeof(kZero) &&
           HostWriteU32(dev, yfsGroupOffset(group), kYfsBlocksPerGroup);
}

// Clears the bitmap bits of blocks; the caller holds the busy flag. Used to hand back a partial allocation.
int FreeBlocksLocked(yfsDevice* dev, uint32_t count, const uint32_t* ids) {
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = ids[i];
        if (id == 0xFFFFFFFFu || (id >> 13) >= dev->groupCount)
            return yfsERR_INVALIDBLOCKID;
        uint32_t g = id >> 13;
        uint32_t groupFree = 0;
        uint8_t bitmap[1024];
        HostReadU32(dev, yfsGroupOffset(g), &groupFree);
        if (HostRead(dev, yfsGroupOffset(g) + 1024, bitmap, sizeof(bitmap)) != sizeof(bitmap)) {
            return yfsERR_BLOCKDEVREAD;
        }
        uint32_t bit = id & 0x1FFF;
        if (!(bitmap[bit >> 3] & (1u << (bit & 7))))
            continue;
        bitmap[bit >> 3] &= static_cast<uint8_t>(~(1u << (bit & 7)));
        if (HostWrite(dev, yfsGroupOffset(g) + 1024, bitmap, sizeof(bitmap)) != sizeof(bitmap)) {
            return yfsERR_BLOCKDEVWRITE;
        }
        ++dev->freeBlocks;
        HostWriteU32(dev, yfsGroupOffset(g), groupFree + 1);
    }
    return yfsOK;
}

bool CacheLookup(yfsDevice* dev, uint32_t id, void* buffer) {
    uint32_t key = id >> 6;
    size_t at = static_cast<size_t>(id & 63) * kYfsBlockSize;
    if (dev->overflowData && dev->overflowKey == key) {
        std::memcpy(buffer, dev->overflowData + at, kYfsBlockSize);
        return true;
    }
    for (int i = 0; i < dev->slotCount; ++i) {
        yfsCacheSlot& s = dev->slots[i];
        if (s.key == key) {
            s.stamp = os::TickCount();
            std::memcpy(buffer, s.data + at, kYfsBlockSize);
            return true;
        }
    }
    return false;
}

void CacheInsert(yfsDevice* dev, uint32_t key, const uint8_t* data) {
    uint32_t now = os::TickCount();
    yfsCacheSlot* target = nullptr;
    for (int i = 0; i < dev->slotCount && !target; ++i) {
        if (dev->slots[i].key == key)
            target = &dev->slots[i];
    }
    for (int i = 0; i < dev->slotCount && !target; ++i) {
        if (dev->slots[i].key == 0xFFFFFFFFu)
            target = &dev->slots[i];
    }
    if (!target) {
        // Among the slots idle for more than 2,000 ticks, the one used last is replaced; stamps of 0
        // never qualify. Ties go to the earliest slot.
        for (int i = 0; i < dev->slotCount; ++i) {
            yfsCacheSlot& s = dev->slots[i];
            if (s.stamp != 0 && now - s.stamp > kYfsIdleTicks && (!target || s.stamp > target->stamp))
                target = &s;
        }
    }
    if (target && !target->data) {
        target->data = static_cast<uint8_t*>(std::malloc(kYfsChunkBytes));
        if (!target->data)
            return;  // no memory for the slot: the chunk is simply not cached
    }
    if (target) {
        target->key = key;
        target->stamp = now;
        std::memcpy(target->data, data, kYfsChunkBytes);
        return;
    }
    if (!dev->overflowData)
        dev->overflowData = static_cast<uint8_t*>(std::malloc(kYfsChunkBytes));
    if (dev->overflowData) {
        dev->overflowKey = key;
        dev->overflowStamp = now;
        std::memcpy(dev->overflowData, data, kYfsChunkBytes);
    }
}

// Copies a freshly written block into whichever cached chunk holds it.
void CacheUpdate(yfsDevice* dev, uint32_t id, const void* buffer) {
    uint32_t key = id >> 6;
    size_t at = static_cast<size_t>(id & 63) * kYfsBlockSize;
    if (dev->overflowData && dev->overflowKey == key)
        std::memcpy(dev->overflowData + at, buffer, kYfsBlockSize);
    for (int i = 0; i < dev->slotCount; ++i) {
        if (dev->slots[i].key == key)
            std::memcpy(dev->slots[i].data + at, buffer, kYfsBlockSize);
    }
}

// The slot records and chunk memory of the last device closed (at most 64 chunks of 64 KB) are kept for the
// next open: an archive opened for a few reads would otherwise allocate, fault in and free its chunks each time.
std::atomic<yfsCacheSlot*> gSpareSlots{nullptr};

void FreeSlots(yfsCacheSlot* slots) {
    for (int i = 0; slots && i < kYfsCacheSlots; ++i)
        std::free(slots[i].data);
    std::free(slots);
}

void FreeCache(yfsDevice* dev) {
    if (dev->slots)
        FreeSlots(gSpareSlots.exchange(dev->slots));
    std::free(dev->overflowData);
    dev->slots = nullptr;
    dev->overflowData = nullptr;
    dev->slotCount = 0;
    dev->overflowKey = 0xFFFFFFFFu;
}

bool AllocCache(yfsDevice* dev) {
    FreeCache(dev);
    // Only the slot records: a slot's chunk memory comes with its first use (or with the spare records, whose
    // chunks stay allocated but empty).
    dev->slots = gSpareSlots.exchange(nullptr);
    if (!dev->slots) {
        dev->slots = static_cast<yfsCacheSlot*>(std::malloc(sizeof(yfsCacheSlot) * kYfsCacheSlots));
        if (!dev->slots)
            return false;
        for (int i = 0; i < kYfsCacheSlots; ++i)
            dev->slots[i].data = nullptr;
    }
    for (int i = 0; i < kYfsCacheSlots; ++i) {
        dev->slots[i].key = 0xFFFFFFFFu;
        dev->slots[i].stamp = 0;
    }
    dev->slotCount = kYfsCacheSlots;
    dev->overflowKey = 0xFFFFFFFFu;
    dev->overflowStamp = 0;
    return true;
}

int BitmapBit(yfsDevice* dev, uint32_t id, int* bit) {
    uint8_t byte;
    uint64_t at = yfsGroupOffset(id >> 13) + 1024 + ((id & 0x1FFF) >> 3);
    if (HostRead(dev, at, &byte, 1) != 1)
        return yfsERR_BLOCKDEVREAD;
    *bit = (byte >> (id & 7)) & 1;
    return yfsOK;
}

}  // namespace

void yfsSetVerifyMode(int flag) {
    gVerifyMode = flag ? 1 : 0;
}
int yfsGetVerifyMode() {
    return gVerifyMode.load();
}
int yfsLastHostError() {
    return gLastHostError.load();
}

void yfsDevInit(yfsDevice* dev, const char* path) {
    dev->totalBlocks = dev->groupCount = dev->freeBlocks = 0;
    dev->newGroups = kYfsNewArchiveGroups;
    std::snprintf(dev->path, sizeof(dev->path), "%s", path ? path : "");
    dev->busy = 0;
    dev->readOnly = 0;
    dev->fd = -1;
    dev->error = 0;
    dev->dirty = 0;
    dev->overflowKey = 0xFFFFFFFFu;
    dev->overflowStamp = 0;
    dev->overflowData = nullptr;
    dev->slots = nullptr;
    dev->slotCount = 0;
    dev->hostReads = 0;
}

int yfsDevCreate(yfsDevice* dev) {
    int fd = -1;
    int rc = HostOpen(dev->path, HostMode::kCreate, &fd);
    if (rc != yfsOK) {
        dev->error = rc;
        return rc == yfsERR_BLOCKDEVOPEN ? yfsERR_BLOCKDEVCREATE : rc;
    }
    dev->fd = fd;
    dev->readOnly = 0;
    uint32_t groups = dev->newGroups;
    dev->groupCount = groups;
    dev->totalBlocks = groups * kYfsBlocksPerGroup;
    dev->freeBlocks = dev->totalBlocks;
    // The 0xFFFFFFFF one byte past the final end marker sizes the file; the marker written at the end
    // of the format overlaps it, so a new archive ends with five 0xFF bytes.
    bool ok = HostWriteU32(dev, yfsGroupOffset(groups) + 1, 0xFFFFFFFFu);
    ok = ok && WriteCounters(dev);
    static const uint8_t kZero[1024] = {};
    for (uint32_t g = 0; ok && g < groups; ++g) {
        ok = HostWriteU32(dev, yfsGroupOffset(g), kYfsBlocksPerGroup) &&
             HostWrite(dev, yfsGroupOffset(g) + 1024, kZero, sizeof(kZero)) == sizeof(kZero);
    }
    ok = ok && HostWriteU32(dev, yfsGroupOffset(groups), 0xFFFFFFFFu);
    ::close(dev->fd);
    dev->fd = -1;
    dev->dirty = 0;
    if (!ok)
        return yfsERR_BLOCKDEVWRITE;
    if (!AllocCache(dev))
        return yfsERR_OUTOFMEM;
    return yfsOK;
}

int yfsDevOpen(yfsDevice* dev, int readOnly) {
    int fd = -1;
    int rc = HostOpen(dev->path, readOnly ? HostMode::kRead : HostMode::kReadWrite, &fd);
    if (rc != yfsOK) {
        dev->error = rc;
        return rc;
    }
    dev->fd = fd;
    dev->readOnly = readOnly ? 1 : 0;
    uint8_t header[12];
    struct stat st;
    if (HostRead(dev, 0, header, 12) != 12 || fstat(fd, &st) != 0) {
        ::close(fd);
        dev->fd = -1;
        return yfsERR_BLOCKDEVREAD;
    }
    dev->groupCount = os::LoadLE32(header);
    dev->totalBlocks = os::LoadLE32(header + 4);
    dev->freeBlocks = os::LoadLE32(header + 8);
    // A header that claims groups the file does not hold would send allocation scans and block reads
    // past the end of the file (or loop over billions of groups): refuse it as a short read.
    uint64_t need = yfsGroupOffset(dev->groupCount);
    if (dev->groupCount == 0 || dev->groupCount > 0x7FFFF || static_cast<uint64_t>(st.st_size) < need) {
        ::close(fd);
        dev->fd = -1;
        return yfsERR_BLOCKDEVREAD;
    }
    dev->dirty = 0;
    if (!AllocCache(dev)) {
        ::close(fd);
        dev->fd = -1;
        return yfsERR_OUTOFMEM;
    }
    return yfsOK;
}

int yfsDevTrimGroups(const char* path, uint32_t* claimed, uint32_t* held) {
    int fd = -1;
    int rc = HostOpen(path, HostMode::kReadWrite, &fd);
    if (rc != yfsOK)
        return rc;
    yfsDevice dev;
    yfsDevInit(&dev, path);
    dev.fd = fd;
    uint8_t header[12];
    struct stat st;
    rc = yfsERR_BLOCKDEVREAD;
    if (HostRead(&dev, 0, header, 12) == 12 && fstat(fd, &st) == 0) {
        uint32_t groups = os::LoadLE32(header);
        // A group is there when the file reaches past its last block.
        uint64_t size = static_cast<uint64_t>(st.st_size);
        uint64_t whole = size >= yfsGroupOffset(1) ? (size - 1024) / kYfsGroupBytes : 0;
        if (claimed)
            *claimed = groups;
        if (held)
            *held = groups;
        if (groups != 0 && groups <= whole) {
            rc = yfsOK;
        } else if (groups != 0 && groups <= 0x7FFFF && whole > 0) {
            // Counters from the groups that are there; the end marker goes back where the last one ends
            // (growth that failed half-way may have written a free count over it).
            uint32_t keep = static_cast<uint32_t>(whole);
            uint32_t freeBlocks = 0;
            bool ok = true;
            for (uint32_t g = 0; g < keep && ok; ++g) {
                uint32_t groupFree = 0;
                ok = HostReadU32(&dev, yfsGroupOffset(g), &groupFree);
                freeBlocks += groupFree <= kYfsBlocksPerGroup ? groupFree : 0;
            }
            dev.groupCount = keep;
            dev.totalBlocks = keep * kYfsBlocksPerGroup;
            dev.freeBlocks = freeBlocks;
            ok = ok && HostWriteU32(&dev, yfsGroupOffset(keep), 0xFFFFFFFFu) && WriteCounters(&dev);
            rc = ok ? yfsOK : yfsERR_BLOCKDEVWRITE;
            if (ok && held)
                *held = keep;
        }
    }
    ::close(fd);
    return rc;
}

int yfsDevClose(yfsDevice* dev) {
    BusyGuard guard(dev);
    if (dev->fd < 0) {
        FreeCache(dev);
        return yfsERR_BLOCKDEV;
    }
    int rc = yfsOK;
    if (!dev->readOnly && dev->dirty) {
        if (!WriteCounters(dev))
            rc = yfsERR_BLOCKDEVWRITE;
    }
    FreeCache(dev);
    ::close(dev->fd);
    dev->fd = -1;
    return rc;
}

int yfsDevFlushHeader(yfsDevice* dev) {
    if (dev->readOnly)
        return yfsERR_DEVICEREADONLY;
    if (dev->fd < 0)
        return yfsERR_BLOCKDEV;
    // Writes go straight to the operating system (pwrite), so there is no user-space buffer to flush.
    return WriteCounters(dev) ? yfsOK : yfsERR_BLOCKDEVWRITE;
}

int yfsDevAllocBlocks(yfsDevice* dev, uint32_t count, uint32_t* ids) {
    if (dev->readOnly)
        return yfsERR_DEVICEREADONLY;
    BusyGuard guard(dev);
    dev->dirty = 1;
    if (dev->fd < 0)
        return yfsERR_BLOCKDEV;
    if (count == 0)
        return yfsOK;
    ids[0] = 0xFFFFFFFFu;
    uint32_t found = 0;
    for (uint32_t g = 0; found < count; ++g) {
        if (g >= dev->groupCount) {
            // Every group is full: append one and go on scanning it.
            // The counters rise only once the group is on disk: a header claiming a group the file does not
            // hold makes the next open refuse the whole archive.
            if (dev->groupCount >= 0x7FFFF || !WriteNewGroup(dev, g)) {
                FreeBlocksLocked(dev, found, ids);
                ids[0] = 0xFFFFFFFFu;
                return yfsERR_DEVICESPACE;
            }
            dev->totalBlocks += kYfsBlocksPerGroup;
            dev->freeBlocks += kYfsBlocksPerGroup;
            dev->groupCount += 1;
            WriteCounters(dev);
        }
        uint32_t groupFree = 0;
        if (!HostReadU32(dev, yfsGroupOffset(g), &groupFree) || groupFree == 0)
            continue;
        uint8_t bitmap[1024];
        if (HostRead(dev, yfsGroupOffset(g) + 1024, bitmap, sizeof(bitmap)) != sizeof(bitmap))
            continue;
        for (uint32_t bit = 0; bit < kYfsBlocksPerGroup && found < count && groupFree > 0; ++bit) {
            if (bitmap[bit >> 3] & (1u << (bit & 7)))
                continue;
            bitmap[bit >> 3] |= static_cast<uint8_t>(1u << (bit & 7));
            ids[found++] = g * kYfsBlocksPerGroup + bit;
            --groupFree;
            --dev->freeBlocks;
        }
        HostWrite(dev, yfsGroupOffset(g) + 1024, bitmap, sizeof(bitmap));
        HostWriteU32(dev, yfsGroupOffset(g), groupFree);
    }
    return yfsOK;
}

int yfsDevAllocBlock(yfsDevice* dev, uint32_t* id) {
    return yfsDevAllocBlocks(dev, 1, id);
}

int yfsDevFreeBlocks(yfsDevice* dev, uint32_t count, const uint32_t* ids) {
    if (dev->readOnly)
        return yfsERR_DEVICEREADONLY;
    BusyGuard guard(dev);
    if (dev->fd < 0)
        return yfsERR_BLOCKDEV;
    dev->dirty = 1;
    return FreeBlocksLocked(dev, count, ids);
}

int yfsDevFreeBlock(yfsDevice* dev, uint32_t id) {
    return yfsDevFreeBlocks(dev, 1, &id);
}

int yfsDevReadBlock(yfsDevice* dev, uint32_t id, void* buffer) {
    if (id == 0xFFFFFFFFu)
        return yfsERR_INVALIDBLOCKID;
    BusyGuard guard(dev);
    if (dev->fd < 0)
        return yfsERR_BLOCKDEV;
    if ((id >> 13) >= dev->groupCount)
        return yfsERR_INVALIDBLOCKID;
    if (gVerifyMode.load()) {
        int bit = 0;
        int rc = BitmapBit(dev, id, &bit);
        if (rc != yfsOK)
            return rc;
        if (!bit)
            return yfsERR_BLOCKNOTALLOCED;
        ++dev->hostReads;
        return HostRead(dev, yfsBlockOffset(id), buffer, kYfsBlockSize) == kYfsBlockSize ? yfsOK : yfsERR_BLOCKDEVREAD;
    }
    if (dev->slots && CacheLookup(dev, id, buffer))
        return yfsOK;
    if (!dev->slots) {
        ++dev->hostReads;
        return HostRead(dev, yfsBlockOffset(id), buffer, kYfsBlockSize) == kYfsBlockSize ? yfsOK : yfsERR_BLOCKDEVREAD;
    }
    // One host read fills the whole 64-block chunk; the chunk never crosses a group boundary.
    static thread_local uint8_t chunk[kYfsChunkBytes];
    ++dev->hostReads;
    if (HostRead(dev, yfsBlockOffset(id & ~63u), chunk, kYfsChunkBytes) != kYfsChunkBytes)
        return yfsERR_BLOCKDEVREAD;
    std::memcpy(buffer, chunk + static_cast<size_t>(id & 63) * kYfsBlockSize, kYfsBlockSize);
    CacheInsert(dev, id >> 6, chunk);
    return yfsOK;
}

int yfsDevReadRun(yfsDevice* dev, uint32_t id, uint32_t count, void* buffer) {
    if (id == 0xFFFFFFFFu || count == 0)
        return yfsERR_INVALIDBLOCKID;
    BusyGuard guard(dev);
    if (dev->fd < 0)
        return yfsERR_BLOCKDEV;
    if ((id >> 13) >= dev->groupCount || ((id + count - 1) >> 13) != (id >> 13))
        return yfsERR_INVALIDBLOCKID;
    // Every write goes straight to the host file (the cache only mirrors it), so the file is always current.
    size_t bytes = static_cast<size_t>(count) * kYfsBlockSize;
    ++dev->hostReads;
    return HostRead(dev, yfsBlockOffset(id), buffer, bytes) == bytes ? yfsOK : yfsERR_BLOCKDEVREAD;
}

int yfsDevWriteBlock(yfsDevice* dev, uint32_t id, const void* buffer) {
    if (dev->readOnly)
        return yfsERR_DEVICEREADONLY;
    if (id == 0xFFFFFFFFu)
        return yfsERR_INVALIDBLOCKID;
    BusyGuard guard(dev);
    if (dev->fd < 0)
        return yfsERR_BLOCKDEV;
    if ((id >> 13) >= dev->groupCount)
        return yfsERR_INVALIDBLOCKID;
    if (gVerifyMode.load()) {
        int bit = 0;
        int rc = BitmapBit(dev, id, &bit);
        if (rc != yfsOK)
            return rc;
        if (!bit)
            return yfsERR_BLOCKNOTALLOCED;
    }
    if (HostWrite(dev, yfsBlockOffset(id), buffer, kYfsBlockSize) != kYfsBlockSize)
        return yfsERR_BLOCKDEVWRITE;
    CacheUpdate(dev, id, buffer);
    dev->dirty = 1;
    return yfsOK;
}

int yfsDevIsAllocated(yfsDevice* dev, uint32_t id) {
    if (dev->fd < 0 || id == 0xFFFFFFFFu || (id >> 13) >= dev->groupCount)
        return 0;
    int bit = 0;
    return BitmapBit(dev, id, &bit) == yfsOK ? bit : 0;
}

int yfsDevReadBitmap(yfsDevice* dev, uint32_t group, uint8_t bitmap[1024], uint32_t* freeCount) {
    if (dev->fd < 0)
        return yfsERR_BLOCKDEV;
    if (group >= dev->groupCount)
        return yfsERR_INVALIDBLOCKID;
    BusyGuard guard(dev);
    if (!HostReadU32(dev, yfsGroupOffset(group), freeCount))
        return yfsERR_BLOCKDEVREAD;
    if (HostRead(dev, yfsGroupOffset(group) + 1024, bitmap, 1024) != 1024)
        return yfsERR_BLOCKDEVREAD;
    return yfsOK;
}

int yfsDevWriteBitmap(yfsDevice* dev, uint32_t group, const uint8_t bitmap[1024], uint32_t freeCount) {
    if (dev->readOnly)
        return yfsERR_DEVICEREADONLY;
    if (dev->fd < 0)
        return yfsERR_BLOCKDEV;
    if (group >= dev->groupCount)
        return yfsERR_INVALIDBLOCKID;
    BusyGuard guard(dev);
    dev->dirty = 1;
    if (HostWrite(dev, yfsGroupOffset(group) + 1024, bitmap, 1024) != 1024)
        return yfsERR_BLOCKDEVWRITE;
    if (!HostWriteU32(dev, yfsGroupOffset(group), freeCount))
        return yfsERR_BLOCKDEVWRITE;
    return yfsOK;
}
