// Archive file handles: open modes, the position-to-block map, buffered writes, getc/gets and import.
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "core/archive/archive_local.h"
#include "platform/os/byte_order.h"

namespace {

// Limit of 1 GiB on the decoded size AttachMemory accepts when it must allocate the memory itself.
constexpr uint64_t kMaxDecodeAlloc = 1ull << 30;

// The first letter decides, in either case, and a '+' matters after 'r' alone: "r+" may write but
// does not create. A null, empty or unknown mode means plain reading, which is 0.
int ParseMode(const char* mode) {
    if (!mode || !*mode)
        return 0;
    int first = std::tolower(static_cast<unsigned char>(mode[0]));
    if (first == 'r')
        return std::strchr(mode, '+') ? kYfsModeWrite : 0;
    if (first == 'w')
        return kYfsModeWrite | kYfsModeCreate;
    if (first == 'a')
        return kYfsModeWrite | kYfsModeCreate | kYfsModeAppend;
    return 0;
}

// Splits the handle's position into the block map coordinates.
int SplitPosition(yfsFile* f) {
    int64_t p = f->position;
    // On this error the coordinates keep their previous values, so callers must check the result
    // before using them.
    if (p < 0 || p >= static_cast<int64_t>(kYfsMaxFileSize))
        return yfsERR_BYTE_OUTOFRANGE;
    // The first 8192 bytes use the entry's eight direct blocks of 1024 bytes. Position 5000 gives
    // blockIndex 4 and blockOffset 904.
    if (p < 8192) {
        f->direct = 1;
        f->blockIndex = static_cast<int>(p / 1024);
        f->blockOffset = static_cast<int>(p % 1024);
        f->tree = 0;
        f->level1Index = 0;
        return yfsOK;
    }
    // Past those, one tree spans 64 MiB, one level 1 slot 256 KiB and one level 2 slot 1 KiB.
    // Position 1000000 gives q = 991808, hence tree 0, level1Index 3, blockIndex 200 and
    // blockOffset 576.
    int64_t q = p - 8192;
    f->direct = 0;
    f->tree = static_cast<int>(q >> 26);
    f->level1Index = static_cast<int>((q % 67108864) >> 18);
    f->blockIndex = static_cast<int>((q % 262144) >> 10);
    f->blockOffset = static_cast<int>(q % 1024);
    return yfsOK;
}

// The ids are filled in after a successful read alone, so on failure the handle's table still
// matches the block id remembered for it. The text in `what` serves the log line.
int ReadIdBlock(yfsFile* f, uint32_t id, uint32_t ids[256], const char* what) {
    uint8_t buf[kYfsBlockSize];
    int rc = yfsDevReadBlock(&f->archive->device, id, buf);
    if (rc == yfsERR_BLOCKNOTALLOCED) {
        yfsLogPrintf(stderr, "%s: yfsERR_BLOCKNOTALLOCED on block %ld in %s\n", what, static_cast<long>(id), f->path);
    }
    if (rc != yfsOK)
        return rc;
    for (int i = 0; i < 256; ++i)
        ids[i] = os::LoadLE32(buf + 4 * i);
    return yfsOK;
}

int WriteIdBlock(yfsFile* f, uint32_t id, const uint32_t ids[256]) {
    uint8_t buf[kYfsBlockSize];
    for (int i = 0; i < 256; ++i)
        os::StoreLE32(buf + 4 * i, ids[i]);
    int rc = yfsDevWriteBlock(&f->archive->device, id, buf);
    if (rc == yfsERR_BLOCKNOTALLOCED) {
        yfsLogPrintf(stderr, "Write: yfsERR_BLOCKNOTALLOCED on block %ld in %s\n", static_cast<long>(id), f->path);
    }
    return rc;
}

void SetCurrent(yfsFile* f, uint32_t id) {
    // The block buffer is marked for loading only when the id changes, so small steps within one
    // block keep using f->data.
    if (id != f->currentBlock) {
        f->currentBlock = id;
        f->reload = 1;
    }
}

// The data block of the current position, or none.
uint32_t MapForRead(yfsFile* f) {
    // Gives kYfsNoBlock with the status untouched for a gap in the map, and with the status set
    // when a map block cannot be read. It allocates nothing, unlike MapForWrite.
    uint32_t id;
    if (f->direct) {
        id = f->entry->blocks[f->blockIndex];
    } else {
        uint32_t l1 = f->entry->blocks[8 + f->tree];
        if (l1 == kYfsNoBlock)
            return kYfsNoBlock;
        // The handle keeps one table per level together with the block id it came from, so
        // neighbouring positions are mapped without reading the map again.
        if (l1 != f->level1Block) {
            int rc = ReadIdBlock(f, l1, f->level1, "Read");
            if (rc != yfsOK) {
                f->status = rc;
                return kYfsNoBlock;
            }
            // The id is recorded after the read succeeded, so a failed read is tried again next
            // time. The level 2 table belongs to the previous level 1 table and is dropped with
            // it.
            f->level1Block = l1;
            f->level2Block = kYfsNoBlock;
        }
        uint32_t l2 = f->level1[f->level1Index];
        if (l2 == kYfsNoBlock)
            return kYfsNoBlock;
        if (l2 != f->level2Block) {
            int rc = ReadIdBlock(f, l2, f->level2, "Read");
            if (rc != yfsOK) {
                f->status = rc;
                return kYfsNoBlock;
            }
            f->level2Block = l2;
        }
        id = f->level2[f->blockIndex];
    }
    if (id != kYfsNoBlock)
        SetCurrent(f, id);
    return id;
}

// Takes data blocks from the allocator in batches of kYfsPrealloc and hands them out one by one.
// Release gives back what is left of the last batch.
uint32_t NextPreallocated(yfsFile* f) {
    if (!f->preallocValid || f->preallocNext >= kYfsPrealloc) {
        // Cleared before the refill, so a failed allocation does not leave a used-up list marked
        // as valid.
        f->preallocValid = 0;
        if (yfsDevAllocBlocks(&f->archive->device, kYfsPrealloc, f->prealloc) != yfsOK)
            return kYfsNoBlock;
        f->preallocValid = 1;
        f->preallocNext = 0;
    }
    return f->prealloc[f->preallocNext++];
}

// A map block allocated singly, filled with "no block" and written at once.
uint32_t NewMapBlock(yfsFile* f, uint32_t ids[256]) {
    uint32_t id = kYfsNoBlock;
    if (yfsDevAllocBlock(&f->archive->device, &id) != yfsOK)
        return kYfsNoBlock;
    for (int i = 0; i < 256; ++i)
        ids[i] = kYfsNoBlock;
    // Callers pass one of the handle's own tables as ids, so after this write the table in memory
    // already mirrors the new block.
    if (WriteIdBlock(f, id, ids) != yfsOK)
        return kYfsNoBlock;
    // Map blocks count towards the entry's block total just as data blocks do.
    f->entry->blockCount += 1;
    f->entryDirty = 1;
    return id;
}

// The data block of the current position, allocating blocks and map blocks as needed; none on failure.
uint32_t MapForWrite(yfsFile* f, bool* fresh) {
    *fresh = false;
    yfsEntry* e = f->entry;
    uint32_t id;
    if (f->direct) {
        id = e->blocks[f->blockIndex];
        if (id == kYfsNoBlock) {
            id = NextPreallocated(f);
            if (id == kYfsNoBlock)
                return id;
            e->blocks[f->blockIndex] = id;
            e->blockCount += 1;
            f->entryDirty = 1;
            *fresh = true;
        }
    } else {
        // A reference into the entry: assigning l1 below is what hangs the new tree on the file.
        uint32_t& l1 = e->blocks[8 + f->tree];
        if (l1 == kYfsNoBlock) {
            uint32_t nid = NewMapBlock(f, f->level1);
            if (nid == kYfsNoBlock)
                return nid;
            l1 = nid;
            f->level1Block = nid;
            f->level2Block = kYfsNoBlock;
            // The entry goes out now and not just at close, so the stored entry already points at
            // the new tree.
            yfsWriteEntry(f->archive, e, f->entryBlock);
        } else if (l1 != f->level1Block) {
            int rc = ReadIdBlock(f, l1, f->level1, "Write");
            if (rc != yfsOK) {
                f->status = rc;
                return kYfsNoBlock;
            }
            f->level1Block = l1;
            f->level2Block = kYfsNoBlock;
        }
        uint32_t l2 = f->level1[f->level1Index];
        if (l2 == kYfsNoBlock) {
            l2 = NewMapBlock(f, f->level2);
            if (l2 == kYfsNoBlock)
                return l2;
            // NewMapBlock has already written the empty level 2 block, so level 1 does not point
            // at a block without valid ids.
            f->level1[f->level1Index] = l2;
            WriteIdBlock(f, l1, f->level1);
            f->level2Block = l2;
        } else if (l2 != f->level2Block) {
            int rc = ReadIdBlock(f, l2, f->level2, "Write");
            if (rc != yfsOK) {
                f->status = rc;
                return kYfsNoBlock;
            }
            f->level2Block = l2;
        }
        id = f->level2[f->blockIndex];
        if (id == kYfsNoBlock) {
            id = NextPreallocated(f);
            if (id == kYfsNoBlock)
                return id;
            // The changed table is written at once, since yfsRawWrite drops the tables at the end
            // of each block and reads them back from the device.
            f->level2[f->blockIndex] = id;
            WriteIdBlock(f, l2, f->level2);
            e->blockCount += 1;
            f->entryDirty = 1;
            *fresh = true;
        }
    }
    // Has to come before the fresh case: a new id raises reload, and the fresh case lowers it
    // again because f->data is already right.
    SetCurrent(f, id);
    if (*fresh) {
        // A block from the allocator is not read; its unwritten bytes start as zero.
        std::memset(f->data, 0, sizeof(f->data));
        f->reload = 0;
    }
    return id;
}

// Makes the next access load its block anew, since no real id matches kYfsNoBlock. With `levels`
// the map tables are read again as well.
void ForgetBlock(yfsFile* f, bool levels) {
    f->currentBlock = kYfsNoBlock;
    if (levels) {
        f->level1Block = kYfsNoBlock;
        f->level2Block = kYfsNoBlock;
    }
    f->reload = 1;
}

// `bypassCache`: the block comes from the host file alone (a large read's partial edge blocks), so that it
// does not fill a whole 64-block cache chunk the large read would never use.
int LoadCurrent(yfsFile* f, bool bypassCache = false) {
    // f->data belongs to currentBlock only while reload is 0. A failed read leaves reload set, so
    // the next call tries again.
    if (!f->reload)
        return yfsOK;
    int rc = bypassCache ? yfsDevReadRun(&f->archive->device, f->currentBlock, 1, f->data)
                         : yfsDevReadBlock(&f->archive->device, f->currentBlock, f->data);
    if (rc == yfsERR_BLOCKNOTALLOCED) {
        yfsLogPrintf(stderr, "Read: yfsERR_BLOCKNOTALLOCED on block %ld in %s\n", static_cast<long>(f->currentBlock),
                     f->path);
    }
    if (rc != yfsOK)
        return rc;
    f->reload = 0;
    return yfsOK;
}

// Reads of at least eight blocks count as large in yfsRawRead.
constexpr long kYfsDirectReadBytes = 8 * kYfsBlockSize;

// Whole blocks from the block-aligned position on, at most n bytes: the longest run of consecutive block ids
// (`first` is the current one) goes from the host file straight into the caller's buffer, without passing
// through the block cache or the handle's block buffer. Returns the bytes read, -1 with the status set.
long ReadWholeBlocks(yfsFile* f, uint32_t first, uint8_t* out, long n) {
    // The caller guarantees a block-aligned position, at least one whole block in n, and `first`
    // already mapped.
    const int64_t start = f->position;
    const long most = n / kYfsBlockSize;
    const int status = f->status;
    long count = 1;
    // A run also stops before a block id that is a multiple of 8192. Starting at 8190 with five
    // blocks wanted, it takes 8190 and 8191, and the next call carries on from 8192.
    while (count < most && ((first + count) & 0x1FFF) != 0) {
        // The position is moved ahead just to ask the map for the following block; it is put back
        // before the result is judged.
        f->position = start + static_cast<int64_t>(count) * kYfsBlockSize;
        if (SplitPosition(f) != yfsOK || MapForRead(f) != first + count)
            break;
        ++count;
    }
    f->status = status;  // a map read past the run is read again, and reported, when the run gets there
    int rc = yfsDevReadRun(&f->archive->device, first, static_cast<uint32_t>(count), out);
    // Restored before the error check, so a failed read leaves the handle where the run began.
    f->position = start;
    SplitPosition(f);
    if (rc != yfsOK) {
        f->status = rc;
        return -1;
    }
    f->position = start + static_cast<int64_t>(count) * kYfsBlockSize;
    // Probing moved currentBlock without loading f->data, so the block is forgotten. The map
    // tables still match their ids and are kept.
    ForgetBlock(f, false);
    SplitPosition(f);
    return count * kYfsBlockSize;
}

// While bytes wait in the buffer, f->position is where the first of them belongs; yfsRawWrite then
// moves it past them. Calls that depend on the position or the stored size flush first or add
// writeFill.
int FlushWriteBuffer(yfsFile* f) {
    if (!f->writeBuffer || f->writeFill == 0)
        return yfsOK;
    uint32_t fill = f->writeFill;
    // The fill is cleared before the write, so bytes that could not be written are not sent a
    // second time by a later flush; the error shows in the result and the status.
    f->writeFill = 0;
    f->writeDirty = 0;
    long n = yfsRawWrite(f, f->writeBuffer, fill);
    return n == static_cast<long>(fill) ? yfsOK : (f->status ? f->status : yfsERR_INVALID_FILE);
}

// Needs no seek back, because yfsGetc keeps f->position at the next byte to hand out and not at
// the end of what it read ahead.
void ClearLookAhead(yfsFile* f) {
    f->lookLeft = 0;
    f->lookNext = 0;
}

// Writes everything back and frees the slot.
void Release(yfsFile* f) {
    // The order matters: the flush may still use preallocated blocks and change the entry, so the
    // unused blocks are freed after it and the entry is written last.
    FlushWriteBuffer(f);
    if (f->ownsWriteBuffer)
        yfsFree(f->writeBuffer);
    // A buffer supplied by the caller is detached and not freed; ownsWriteBuffer makes the
    // difference.
    f->writeBuffer = nullptr;
    f->ownsWriteBuffer = 0;
    if (f->preallocValid && f->preallocNext < kYfsPrealloc) {
        yfsDevFreeBlocks(&f->archive->device, static_cast<uint32_t>(kYfsPrealloc - f->preallocNext),
                         f->prealloc + f->preallocNext);
    }
    f->preallocValid = 0;
    if (f->entryDirty) {
        int rc = yfsWriteEntry(f->archive, f->entry, f->entryBlock);
        // An earlier error is kept, since it is closer to the cause.
        if (rc != yfsOK && f->status == yfsOK)
            f->status = rc;
        f->entryDirty = 0;
    }
    f->decoder = nullptr;
    f->decoderKind = kYfsDecoderNone;
    // From here yfsOpen may hand the slot out again, so the pointer must no longer be used.
    f->inUse = 0;
}

yfsMemDecode* MemOf(yfsFile* f) {
    return static_cast<yfsMemDecode*>(f->decoder);
}

long MemRead(yfsFile* f, uint8_t* out, long n) {
    yfsMemDecode* m = MemOf(f);
    if (n < 1 || m->position >= m->size)
        return 0;
    // With size 100, held 60, position 50 and n 30, take is 30: 10 bytes come from the data, 20
    // are zeros, and the position becomes 80.
    uint32_t take = m->size - m->position;
    if (static_cast<uint64_t>(n) < take)
        take = static_cast<uint32_t>(n);
    uint32_t copied = 0;
    if (m->position < m->held) {
        copied = m->held - m->position < take ? m->held - m->position : take;
        std::memcpy(out, m->data + m->position, copied);
    }
    std::memset(out + copied, 0, take - copied);
    m->position += take;
    return static_cast<long>(take);
}

// Attaches an in-memory record that may decode to `capacity` bytes: the caller's buffer when given, else
// `hold` bytes of our own to start with (what lies past the bytes held, up to the file's size, reads as zeros).
int AttachMemory(yfsFile* f, void* buffer, uint64_t capacity, uint64_t hold) {
    // Refused on the declared capacity before any allocation, although less may be held at first.
    // A caller's own buffer is not subject to this limit.
    if (!buffer && capacity > kMaxDecodeAlloc)
        return yfsERR_OUTOFMEM;
    auto* m = static_cast<yfsMemDecode*>(yfsCalloc(sizeof(yfsMemDecode)));
    if (!m)
        return yfsERR_OUTOFMEM;
    if (buffer) {
        // The record does not own this memory, so yfsClose leaves it alone. The whole buffer
        // counts as held.
        m->data = static_cast<uint8_t*>(buffer);
        hold = capacity;
    } else {
        // At least one byte is requested, so an empty file also gets a real pointer and a null
        // result can only mean lack of memory.
        m->data = static_cast<uint8_t*>(yfsCalloc(static_cast<size_t>(hold ? hold : 1)));
        m->ownsData = 1;
        if (!m->data) {
            yfsFree(m);
            return yfsERR_OUTOFMEM;
        }
    }
    m->capacity = static_cast<uint32_t>(capacity);
    m->held = static_cast<uint32_t>(hold);
    // From now on yfsClose frees the record, and its data when ownsData is set. That is how
    // FailOpen cleans up after a failed decode.
    f->decoder = m;
    f->decoderKind = kYfsDecoderMemory;
    return yfsOK;
}

// Closes a handle whose open failed half-way and records the code.
yfsFile* FailOpen(yfsFile* f, int code) {
    yfsArchive* a = f->archive;
    yfsClose(f);
    // Set after the close, so nothing the close records can replace the reason for the failure.
    yfsSetError(a, code);
    return nullptr;
}

}  // namespace

// ---- plain handle I/O -------------------------------------------------------------------------------

int yfsRawSeek(yfsFile* f, int64_t position) {
    // The position is stored even when it lies out of range; the error is then returned and kept
    // in the status.
    f->position = position;
    int rc = SplitPosition(f);
    if (rc != yfsOK) {
        f->status = rc;
        return rc;
    }
    // This just prepares the tables and the current block, so the result is ignored: a gap or the
    // end of the file is a valid place to seek to.
    MapForRead(f);
    return yfsOK;
}

// Reads stored bytes without decoding. A failure part-way returns the count so far and sets the
// status, so callers must check both; a gap in the map ends the read early without an error.
long yfsRawRead(yfsFile* f, uint8_t* buffer, long n) {
    if (!f || !f->archive) {
        if (f)
            f->status = yfsERR_INVALID_FILE;
        return -1;
    }
    int64_t size = f->entry->size;
    if (f->position >= size || n < 1)
        return 0;
    // Large reads skip the block cache; small ones (a record or a line at a time) keep being served from it.
    const bool large = n >= kYfsDirectReadBytes && !(f->mode & kYfsModeWrite) && !yfsGetVerifyMode();
    // Whether the read is large was decided from the length asked for, before this cut to what the
    // file has left.
    if (n > size - f->position)
        n = static_cast<long>(size - f->position);
    long done = 0;
    while (n > 0) {
        if (SplitPosition(f) != yfsOK) {
            f->status = yfsERR_BYTE_OUTOFRANGE;
            break;
        }
        uint32_t id = MapForRead(f);
        if (id == kYfsNoBlock)
            break;
        // A large read of 10000 bytes at position 500 takes 524 bytes through the block buffer to
        // reach a block boundary, then 9 whole blocks directly, then the last 260 bytes through
        // the buffer again.
        if (large && f->blockOffset == 0 && n >= kYfsBlockSize) {
            long run = ReadWholeBlocks(f, id, buffer + done, n);
            if (run < 0)
                break;
            done += run;
            n -= run;
            continue;
        }
        int rc = LoadCurrent(f, large);
        if (rc != yfsOK) {
            f->status = rc;
            break;
        }
        long c = kYfsBlockSize - f->blockOffset;
        if (c > n)
            c = n;
        std::memcpy(buffer + done, f->data + f->blockOffset, static_cast<size_t>(c));
        f->position += c;
        done += c;
        n -= c;
        // blockOffset still holds the offset before this copy, until SplitPosition below brings it
        // up to date. A writable handle drops its map tables here as well.
        if (f->blockOffset + c == kYfsBlockSize)
            ForgetBlock(f, (f->mode & kYfsModeWrite) != 0);
        SplitPosition(f);
    }
    return done;
}

long yfsRawWrite(yfsFile* f, const uint8_t* buffer, long n) {
    if (!f || !f->archive) {
        if (f)
            f->status = yfsERR_INVALID_FILE;
        return -1;
    }
    if (!(f->mode & kYfsModeWrite)) {
        f->status = yfsERR_FILEREADONLY;
        return -1;
    }
    if (n < 1)
        return 0;
    long done = 0;
    while (n > 0) {
        int rc = SplitPosition(f);
        if (rc != yfsOK) {
            f->status = rc;
            break;
        }
        bool fresh = false;
        if (MapForWrite(f, &fresh) == kYfsNoBlock) {
            // A failed allocation leaves no status of its own, so one is supplied and the short
            // count does not go unexplained.
            if (f->status == yfsOK)
                f->status = yfsERR_INVALID_FILE;
            break;
        }
        // An existing block is loaded before it is changed, so a partial write keeps the bytes
        // around it. A fresh block is already zeroed in f->data and skips the read.
        rc = LoadCurrent(f);
        if (rc != yfsOK) {
            f->status = rc;
            break;
        }
        long c = kYfsBlockSize - f->blockOffset;
        if (c > n)
            c = n;
        std::memcpy(f->data + f->blockOffset, buffer + done, static_cast<size_t>(c));
        // Each piece goes to the device at once as a whole block. Writing 10 bytes therefore costs
        // a full block write, unless a write buffer gathers them first.
        rc = yfsDevWriteBlock(&f->archive->device, f->currentBlock, f->data);
        if (rc == yfsERR_BLOCKNOTALLOCED) {
            yfsLogPrintf(stderr, "Write: yfsERR_BLOCKNOTALLOCED on block %ld in %s\n",
                         static_cast<long>(f->currentBlock), f->path);
        }
        if (rc != yfsOK) {
            f->status = rc;
            break;
        }
        f->position += c;
        done += c;
        n -= c;
        // Writing inside the file leaves the size alone; it grows only when the position passes
        // the old end.
        if (f->position > static_cast<int64_t>(f->entry->size))
            f->entry->size = static_cast<uint32_t>(f->position);
        f->entryDirty = 1;
        if (f->blockOffset + c == kYfsBlockSize)
            ForgetBlock(f, true);
    }
    // Leaves the block coordinates matching the position, also after the loop broke off.
    SplitPosition(f);
    return done;
}

// ---- open and close ---------------------------------------------------------------------------------

yfsFile* yfsOpen(const char* mode, yfsArchive* a, const char* path, uint32_t* saltOut, uint8_t* opaqueOut,
                 uint8_t* flagsOut) {
    if (!a)
        return nullptr;
    int m = ParseMode(mode);
    // Modes that can write are refused before a slot or the directory is touched.
    if (a->device.readOnly && m != 0) {
        yfsSetError(a, yfsERR_DEVICEREADONLY);
        return nullptr;
    }
    // The handle table is created on the first open that finds none.
    if (!a->handles && !yfsAttachHandles(a)) {
        yfsSetError(a, yfsERR_OUTOFHANDLES);
        return nullptr;
    }
    yfsFile* f = nullptr;
    int slot = 0;
    for (; slot < a->handleCount; ++slot) {
        if (!a->handles[slot].inUse) {
            f = &a->handles[slot];
            break;
        }
    }
    if (!f) {
        yfsSetError(a, yfsERR_OUTOFHANDLES);
        return nullptr;
    }
    std::memset(f, 0, sizeof(*f));
    // Each slot has its own entry buffer. The handle works on this copy, and changes reach the
    // archive when yfsWriteEntry is called, at the latest in Release.
    yfsEntry* entry = &a->entryBuffers[slot];
    std::memset(entry, 0, sizeof(*entry));
    int status = yfsERR_PATHNOTFOUND;
    uint32_t entryBlock = 0;
    // The table is consulted only by modes that do not create: "w" and "a" must see (and replace or
    // extend) the entry in its directory.
    if (a->hash && !(m & kYfsModeCreate)) {
        if (yfsHashLookup(a, path, entry, &entryBlock, f->path)) {
            status = yfsOK;
        } else if (a->device.readOnly && a->hash) {
            // (A lookup that found the table stale has dropped it: the directories answer instead.)
            yfsSetError(a, yfsERR_PATHNOTFOUND);
            return nullptr;
        }
    }
    if (status != yfsOK) {
        if (m & kYfsModeCreate) {
            yfsEntry existing;
            int rc = yfsLookupEntry(a, path, &existing, nullptr);
            // A missing entry is expected when creating. Other errors, such as a missing parent,
            // end the open here.
            if (rc != yfsOK && rc != yfsERR_ENTRYNOTFOUND)
                return nullptr;
            // The lookup leaves the parent directory as the current context.
            char name[257];
            std::snprintf(name, sizeof(name), "%s", a->components[a->componentCount - 1].name);
            bool found = rc == yfsOK;
            if (found && existing.type == kYfsTypeDir) {
                yfsSetError(a, yfsERR_EXISTING);
                return nullptr;
            }
            // "w" replaces an existing file; "a" keeps its contents and appends to them.
            if (found && !(m & kYfsModeAppend)) {
                if (yfsDirRemoveEntry(&a->current, a, name, 0, 1, 0) != yfsOK)
                    return nullptr;
                found = false;
            }
            if (!found) {
                if (yfsDirAddEntry(a, &a->current, name, kYfsTypeFile, nullptr, nullptr) != yfsOK)
                    return nullptr;
            }
            yfsRefreshContexts(a);
        }
        yfsEntry e;
        uint32_t block = 0;
        // All ways meet here: the entry was just added, kept for appending, or asked for by a mode
        // that does not create. The lookup fetches the entry and the block it must be written back
        // to.
        if (yfsLookupEntry(a, path, &e, &block) != yfsOK)
            return nullptr;
        // A directory is reported as not found, since it cannot be opened as a file.
        if (e.type != kYfsTypeFile) {
            yfsSetError(a, yfsERR_ENTRYNOTFOUND);
            return nullptr;
        }
        *entry = e;
        entryBlock = block;
        const char* name = a->components[a->componentCount - 1].name;
        yfsJoinPath(f->path, sizeof(f->path), a->current.isRoot ? nullptr : a->current.path, name);
    }
    f->archive = a;
    f->entry = entry;
    f->entryBlock = entryBlock;
    // The slot is claimed here, after the last step that can fail, so the early returns above have
    // nothing to give back.
    f->inUse = 1;
    f->mode = m;
    f->slot = slot;
    f->status = yfsOK;
    // Nothing is loaded yet, and kYfsNoBlock matches no real id, so the first access reads its map
    // and data blocks.
    f->currentBlock = f->level1Block = f->level2Block = kYfsNoBlock;
    for (int i = 0; i < 256; ++i)
        f->level1[i] = f->level2[i] = kYfsNoBlock;
    f->reload = 1;
    if (saltOut)
        *saltOut = yfsEntrySalt(*entry);
    if (opaqueOut)
        std::memcpy(opaqueOut, yfsEntryOpaque(*entry), 16);
    if (flagsOut)
        *flagsOut = yfsEntryFlags(*entry);
    // Append mode sets the starting position and nothing more; yfsRawWrite writes wherever a later
    // seek has moved it.
    yfsRawSeek(f, (m & kYfsModeAppend) ? static_cast<int64_t>(entry->size) : 0);
    // An error from this first seek is cleared. A map block that could not be read is read again,
    // and reported, by the first real access.
    f->status = yfsOK;
    yfsSetError(a, yfsOK);
    return f;
}

// Adds decoding to yfsOpen. A plain file returns the bare handle, a chunked one is decoded as a
// stream while it is read, and other encoded files are decoded whole into memory.
yfsFile* yfsOpenRead(yfsArchive* a, const char* path, const char* mode) {
    yfsFile* f = yfsOpen(mode, a, path, nullptr, nullptr, nullptr);
    if (!f)
        return nullptr;
    uint8_t flags = yfsEntryFlags(*f->entry);
    bool chunked = flags & kYfsFlagChunked;
    bool encoded = chunked || (flags & (kYfsFlagEnciphered | kYfsFlagCompressed));
    if (!encoded)
        return f;
    // Positions in decoded data do not match the stored bytes, so an encoded file cannot be opened
    // for writing here.
    if (f->mode != 0)
        return FailOpen(f, yfsERR_MUSTBEREADONLY);
    int rc;
    if (!chunked) {
        uint32_t stored = f->entry->size;
        uint32_t size = (flags & kYfsFlagCompressed) ? yfsEntryOriginalSize(*f->entry) : stored;
        // The stored bytes are copied whole even when the original size is smaller; a larger original size
        // is zeros past them, which are not kept in memory. The buffer grows as the stored bytes arrive.
        rc = AttachMemory(f, nullptr, size > stored ? size : stored,
                          stored < kFirstStoredHold ? stored : kFirstStoredHold);
        if (rc == yfsOK)
            rc = yfsDecodeWholeFile(flags, f, a, path, yfsEntrySalt(*f->entry), size);
    } else {
        rc = yfsStreamOpen(f, a);
    }
    if (rc != yfsOK)
        return FailOpen(f, rc);
    return f;
}

yfsFile* yfsOpenInto(uint8_t* opaqueOut, yfsArchive* a, const char* path, uint32_t* saltOut, uint8_t* flagsOut,
                     void* buffer, uint32_t capacity, uint32_t* sizeOut) {
    uint8_t flags = 0;
    // Unlike yfsOpenRead, this puts every file into memory, plain and chunked ones included.
    yfsFile* f = yfsOpen("r", a, path, saltOut, opaqueOut, &flags);
    if (!f)
        return nullptr;
    if (flagsOut)
        *flagsOut = flags;
    uint32_t stored = f->entry->size;
    bool originalSized = flags & (kYfsFlagChunked | kYfsFlagCompressed);
    uint32_t size = originalSized ? yfsEntryOriginalSize(*f->entry) : stored;
    // The caller's buffer must hold the whole decoded file, as a partial result is not offered.
    if (buffer && capacity < size)
        return FailOpen(f, yfsERR_OPENMEM);
    // With 500 bytes stored and an original size of 300, a chunked file needs 300 bytes of room,
    // but a file that is not chunked needs 500 because its stored bytes are copied in whole first.
    uint64_t room = buffer ? capacity : ((flags & kYfsFlagChunked) ? size : (size > stored ? size : stored));
    int rc = AttachMemory(f, buffer, room, room);
    if (rc == yfsOK)
        rc = yfsDecodeWholeFile(flags, f, a, path, yfsEntrySalt(*f->entry), size);
    if (rc != yfsOK)
        return FailOpen(f, rc);
    if (sizeOut)
        *sizeOut = size;
    return f;
}

int yfsClose(yfsFile* f) {
    // A second close is turned away as long as the slot has not been handed out again.
    if (!f || !f->inUse)
        return yfsERR_INVALID_FILE;
    if (f->decoderKind == kYfsDecoderStream) {
        yfsStreamClose(f);
    } else if (f->decoderKind == kYfsDecoderMemory) {
        yfsMemDecode* m = MemOf(f);
        if (m->ownsData)
            yfsFree(m->data);
        yfsFree(m);
    } else if ((f->mode & kYfsModeWrite) && yfsEntryFlags(*f->entry) == 0) {
        // The flush comes first because it can enlarge entry->size, which is then recorded as the
        // original size. Entries with flags skip this and keep the size given to
        // yfsSetOriginalSize.
        FlushWriteBuffer(f);
        yfsEntrySetOriginalSize(*f->entry, f->entry->size);
        f->entryDirty = 1;
    }
    f->decoder = nullptr;
    f->decoderKind = kYfsDecoderNone;
    // Taken before Release, so an earlier error wins over one met while writing back; the latter
    // is returned when there was none before.
    int status = f->status;
    Release(f);
    return status != yfsOK ? status : f->status;
}

// ---- stream-like interface --------------------------------------------------------------------------

size_t yfsRead(yfsFile* f, void* buffer, size_t size, size_t count) {
    if (!f || !f->inUse || !buffer || size == 0 || count == 0)
        return 0;
    // Keeps the byte total within 31 bits: with items of 4 bytes the count is cut to 536870911.
    if (count > static_cast<size_t>(0x7FFFFFFF) / size)
        count = static_cast<size_t>(0x7FFFFFFF) / size;
    long want = static_cast<long>(size * count);
    ClearLookAhead(f);
    long got;
    auto* out = static_cast<uint8_t*>(buffer);
    if (f->decoderKind == kYfsDecoderStream) {
        got = yfsStreamRead(want, f, out);
    } else if (f->decoderKind == kYfsDecoderMemory) {
        got = MemRead(f, out, want);
    } else {
        // Pending writes go out first, so the read starts after them and sees them.
        if (FlushWriteBuffer(f) != yfsOK)
            return 0;
        got = yfsRawRead(f, out, want);
    }
    // Whole items are counted: 10 bytes with a size of 4 give 2, although the position has moved
    // by 10.
    return got > 0 ? static_cast<size_t>(got) / size : 0;
}

size_t yfsWrite(const void* buffer, yfsFile* f, size_t size, size_t count) {
    if (!f || !f->inUse || !buffer || size == 0 || count == 0)
        return 0;
    if (count > static_cast<size_t>(0x7FFFFFFF) / size)
        count = static_cast<size_t>(0x7FFFFFFF) / size;
    long n = static_cast<long>(size * count);
    ClearLookAhead(f);
    // Decoded handles and those opened for plain reading refuse the write and record it in the
    // status.
    if (f->decoderKind != kYfsDecoderNone || !(f->mode & kYfsModeWrite)) {
        f->status = yfsERR_FILEREADONLY;
        return 0;
    }
    const auto* in = static_cast<const uint8_t*>(buffer);
    if (f->writeBuffer) {
        // Strictly less: with a capacity of 8192, a total of 8191 stays in the buffer, while 8192
        // takes the path below.
        if (static_cast<uint64_t>(f->writeFill) + static_cast<uint64_t>(n) < f->writeCapacity) {
            std::memcpy(f->writeBuffer + f->writeFill, in, static_cast<size_t>(n));
            f->writeFill += static_cast<uint32_t>(n);
            f->writeDirty = 1;
            return count;
        }
        // Older buffered bytes must reach the file before the new ones are written directly, or
        // the order would be wrong.
        if (FlushWriteBuffer(f) != yfsOK)
            return 0;
    }
    long done = yfsRawWrite(f, in, n);
    return done > 0 ? static_cast<size_t>(done) / size : 0;
}

int yfsGetc(yfsFile* f) {
    if (!f || !f->inUse)
        return -1;
    if (f->decoderKind == kYfsDecoderStream)
        return yfsStreamGetc(f);
    if (f->decoderKind == kYfsDecoderMemory) {
        uint8_t c;
        return MemRead(f, &c, 1) == 1 ? c : -1;
    }
    if (f->lookLeft <= 0) {
        // Buffered writes go out before reading ahead, so the bytes fetched include them.
        if (FlushWriteBuffer(f) != yfsOK)
            return -1;
        int64_t at = f->position;
        long n = yfsRawRead(f, f->lookAhead, kYfsLookAhead);
        // The read moved the position past everything fetched. It is put back and then advanced by
        // one for each byte returned, so yfsTell and later reads see the caller's place.
        yfsRawSeek(f, at);
        if (n <= 0)
            return -1;
        f->lookLeft = static_cast<int>(n);
        f->lookNext = 0;
    }
    int c = f->lookAhead[f->lookNext++];
    --f->lookLeft;
    yfsRawSeek(f, f->position + 1);
    return c;
}

// Stores at most n - 1 characters and keeps the line feed. With n = 1 nothing is read and an empty
// string is returned.
char* yfsGets(yfsFile* f, char* buffer, int n) {
    if (!f || !buffer || n < 1)
        return nullptr;
    int i = 0;
    bool ended = false;
    while (i < n - 1) {
        int c = yfsGetc(f);
        if (c < 0) {
            ended = true;
            break;
        }
        buffer[i++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    if (i == 0 && ended)
        return nullptr;
    // A last line without a line feed still gets one, when there is room for it.
    if (ended && buffer[i - 1] != '\n' && i < n - 1)
        buffer[i++] = '\n';
    // A last line "ab" becomes "ab" plus a line feed when n is 10. With n = 3 the buffer is full
    // before the end is noticed, and it stays "ab".
    buffer[i] = '\0';
    return buffer;
}

// Origin 1 counts from the current position, 2 from the end and other values from the start. The
// target is held within the file: at position 40 of 100, an offset of 80 from there ends at 100.
int yfsSeek(yfsFile* f, long offset, int origin) {
    if (!f || !f->inUse)
        return -1;
    ClearLookAhead(f);
    if (f->decoderKind == kYfsDecoderStream)
        return yfsStreamSeek(f, offset, origin);
    if (f->decoderKind == kYfsDecoderMemory) {
        yfsMemDecode* m = MemOf(f);
        int64_t base = origin == 1 ? m->position : (origin == 2 ? m->size : 0);
        int64_t p = base + offset;
        if (p < 0)
            p = 0;
        if (p > m->size)
            p = m->size;
        m->position = static_cast<uint32_t>(p);
        // Memory handles return the new position, whereas plain ones return 0 on success, so
        // callers should test for a failure and not for a particular value.
        return static_cast<int>(p);
    }
    // Must precede the lines below, since the flush changes both the size and the position they
    // use.
    int rc = FlushWriteBuffer(f);
    if (rc != yfsOK)
        return rc;
    int64_t size = f->entry->size;
    int64_t base = origin == 1 ? f->position : (origin == 2 ? size : 0);
    int64_t p = base + offset;
    if (p < 0)
        p = 0;
    // An empty file is exempt from the upper limit, so its position may be set past 0 before the
    // first write.
    if (size != 0 && p > size)
        p = size;
    yfsRawSeek(f, p);
    return 0;
}

long yfsTell(yfsFile* f) {
    if (!f || !f->inUse)
        return -1;
    if (f->decoderKind == kYfsDecoderStream)
        return yfsStreamTell(f);
    if (f->decoderKind == kYfsDecoderMemory)
        return static_cast<long>(MemOf(f)->position);
    // Buffered bytes are not part of f->position yet, so they are added.
    return static_cast<long>(f->position + f->writeFill);
}

int yfsEof(yfsFile* f) {
    if (!f || !f->inUse)
        return 1;
    if (f->decoderKind == kYfsDecoderStream)
        return yfsStreamEof(f);
    if (f->decoderKind == kYfsDecoderMemory)
        return MemOf(f)->position >= MemOf(f)->size;
    // True as soon as the position reaches the end. No failed read is needed first, unlike feof in
    // the C library.
    return f->position + f->writeFill >= static_cast<int64_t>(f->entry->size);
}

int yfsGetStatus(yfsFile* f) {
    return f ? f->status : yfsERR_INVALID_FILE;
}

uint32_t yfsGetSize(yfsFile* f) {
    if (!f || !f->inUse)
        return 0;
    if (f->decoderKind == kYfsDecoderMemory)
        return MemOf(f)->size;
    if (f->decoderKind == kYfsDecoderStream)
        return yfsEntryOriginalSize(*f->entry);
    return static_cast<uint32_t>(f->entry->size + f->writeFill);
}

const yfsEntry* yfsGetEntry(yfsFile* f) {
    return f && f->inUse ? f->entry : nullptr;
}

int yfsFileExists(yfsArchive* a, const char* path) {
    if (!a || !path)
        return 0;
    // A hit in the table settles it, but a miss does not: the directories are asked next.
    if (a->hash && yfsHashContains(path, a))
        return 1;
    yfsEntry e;
    return yfsLookupEntry(a, path, &e, nullptr) == yfsOK && e.type == kYfsTypeFile;
}

void yfsSetWriteBuffer(yfsFile* f, void* buffer, uint32_t capacity) {
    if (!f || !f->inUse)
        return;
    // Bytes waiting in the old buffer are written before it is freed or replaced.
    FlushWriteBuffer(f);
    if (f->ownsWriteBuffer)
        yfsFree(f->writeBuffer);
    // The new buffer belongs to the caller unless ownsWriteBuffer is set after this call, as
    // yfsImportFile does. A null buffer returns the handle to unbuffered writes.
    f->ownsWriteBuffer = 0;
    f->writeBuffer = buffer ? static_cast<uint8_t*>(buffer) : nullptr;
    f->writeCapacity = buffer ? capacity : 0;
    f->writeFill = 0;
}

void yfsSetFileTime(yfsFile* f, uint32_t time) {
    if (!f || !f->inUse)
        return;
    f->entry->time = time;
    f->entryDirty = 1;
}

// Changes the handle's copy of the entry, which Release then writes. A null opaque16 keeps the old
// bytes. Non-zero flags also stop yfsClose from replacing the original size.
void yfsSetFileInfo(yfsFile* f, uint32_t salt, const uint8_t* opaque16, uint8_t flags) {
    if (!f || !f->inUse)
        return;
    yfsEntrySetSalt(*f->entry, salt);
    if (opaque16)
        yfsEntrySetOpaque(*f->entry, opaque16);
    yfsEntrySetFlags(*f->entry, flags);
    f->entryDirty = 1;
}

void yfsSetOriginalSize(yfsFile* f, uint32_t size) {
    if (!f || !f->inUse)
        return;
    // This lasts when the entry has flags; for a plain file open for writing, yfsClose puts the
    // stored size here.
    yfsEntrySetOriginalSize(*f->entry, size);
    f->entryDirty = 1;
}

uint32_t yfsGetOriginalSize(yfsFile* f) {
    return f && f->inUse ? yfsEntryOriginalSize(*f->entry) : 0;
}

int yfsIsDecodedInMemory(yfsFile* f) {
    return f && f->inUse && f->decoderKind == kYfsDecoderMemory;
}

const uint8_t* yfsGetDecodedData(yfsFile* f) {
    if (!yfsIsDecodedInMemory(f))
        return nullptr;
    // The caller sees the whole size: the zeros past the stored bytes are made now.
    yfsMemDecode* m = MemOf(f);
    // After this held equals size, so later calls return the same pointer. The memory stays with
    // the handle and is gone after yfsClose.
    if (m->held < m->size) {
        auto* whole = static_cast<uint8_t*>(yfsCalloc(m->size));
        if (!whole)
            return nullptr;
        std::memcpy(whole, m->data, m->held);
        yfsFree(m->data);
        m->data = whole;
        m->held = m->size;
    }
    return m->data;
}

// ---- import -----------------------------------------------------------------------------------------

int yfsImportFile(yfsArchive* a, const char* diskPath, const char* archivePath) {
    if (!a)
        return yfsERR_BLOCKDEV;
    // The disk file is opened first, so a wrong disk path does not replace an existing archive
    // file.
    FILE* in = diskPath ? std::fopen(diskPath, "rb") : nullptr;
    if (!in)
        return yfsSetError(a, yfsERR_PATHNOTFOUND);
    yfsFile* f = yfsOpen("w", a, archivePath, nullptr, nullptr, nullptr);
    if (!f) {
        std::fclose(in);
        return a->lastError;
    }
    if (a->options & kYfsOptBufferedImport) {
        auto* buffer = static_cast<uint8_t*>(yfsMalloc(8192));
        // Without memory for the buffer the import goes on unbuffered.
        if (buffer) {
            yfsSetWriteBuffer(f, buffer, 8192);
            // Has to follow yfsSetWriteBuffer, which clears the flag; Release then frees the
            // buffer.
            f->ownsWriteBuffer = 1;
        }
    }
    uint8_t copyBuf[8192];
    for (;;) {
        size_t n = std::fread(copyBuf, 1, sizeof(copyBuf), in);
        if (n > 0 && yfsWrite(copyBuf, f, 1, n) != n)
            break;
        // A short read means the end of the disk file or a read error, so the loop ends after
        // writing what came.
        if (n < sizeof(copyBuf) || f->status != yfsOK)
            break;
    }
    std::fclose(in);
    // A failed write is kept in the handle's status, and yfsClose returns it.
    return yfsSetError(a, yfsClose(f));
}

int yfsImportEncodedFile(yfsArchive* a, const char* diskPath, const char* archivePath) {
    if (!a)
        return yfsERR_BLOCKDEV;
    FILE* in = diskPath ? std::fopen(diskPath, "rb") : nullptr;
    if (!in)
        return yfsSetError(a, yfsERR_PATHNOTFOUND);
    uint8_t header[36];
    // Checked before the archive file is opened, so a disk file too short for the header leaves an
    // existing target in place.
    if (std::fread(header, 1, sizeof(header), in) != sizeof(header)) {
        std::fclose(in);
        return yfsSetError(a, yfsERR_BADHEADERFILE);
    }
    yfsFile* f = yfsOpen("w", a, archivePath, nullptr, nullptr, nullptr);
    if (!f) {
        std::fclose(in);
        return a->lastError;
    }
    uint8_t copyBuf[8192];
    for (;;) {
        size_t n = std::fread(copyBuf, 1, sizeof(copyBuf), in);
        // The bytes after the header are stored unchanged with the raw write; nothing is encoded
        // here.
        if (n > 0 && yfsRawWrite(f, copyBuf, static_cast<long>(n)) != static_cast<long>(n))
            break;
        if (n < sizeof(copyBuf) || f->status != yfsOK)
            break;
    }
    std::fclose(in);
    // Imported files are marked as chunked, so yfsOpenRead opens them as a stream.
    uint8_t flags = kYfsFlagChunked;
    if (header[32])
        flags |= kYfsFlagEnciphered;
    if (header[33])
        flags |= kYfsFlagCompressed;
    // The low three bits of byte 35 go into the top three bits of the flags: a value of 5 becomes
    // 160. This is done for enciphered files alone.
    if (header[32])
        flags |= static_cast<uint8_t>((header[35] & 7) << 5);
    // The header's fields move into the entry: time at offset 4, original size at 8, salt at 12
    // and opaque bytes at 16. They must be set before yfsClose, which writes the entry.
    yfsSetFileInfo(f, os::LoadLE32(header + 12), header + 16, flags);
    yfsSetOriginalSize(f, os::LoadLE32(header + 8));
    yfsSetFileTime(f, os::LoadLE32(header + 4));
    return yfsSetError(a, yfsClose(f));
}

int yfsWriteBuffer(const char* path, yfsArchive* a, const void* data, uint32_t length) {
    if (!a)
        return yfsERR_BLOCKDEV;
    yfsFile* f = yfsOpen("w", a, path, nullptr, nullptr, nullptr);
    if (!f)
        return a->lastError;
    // With no data the open alone has done the work, leaving an empty file in place of any earlier
    // contents. A write error comes back through yfsClose.
    if (length > 0 && data)
        yfsWrite(data, f, 1, length);
    return yfsSetError(a, yfsClose(f));
}
