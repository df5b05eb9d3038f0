// Archive maintenance: consistency check and repair, compaction, the root table check and the pool.
#include "core/archive/archive_maintenance.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/archive/archive_local.h"
#include "platform/os/byte_order.h"
#include "platform/os/path.h"

namespace {

// A bit per block of the archive: set when the tree references the block.
struct yfsBlockTracker {
    // One byte covers eight blocks: id 19 is bit 3 of byte 2. The vector must be sized for
    // `blocks` before use, since Mark, Clear and Test check ids against `blocks`, not against the
    // vector's length.
    std::vector<uint8_t> bits;
    uint32_t blocks = 0;
    void Mark(uint32_t id) {
        if (id < blocks)
            bits[id >> 3] |= static_cast<uint8_t>(1u << (id & 7));
    }
    void Clear(uint32_t id) {
        if (id < blocks)
            bits[id >> 3] &= static_cast<uint8_t>(~(1u << (id & 7)));
    }
    // An id outside the archive reads as not marked, so a false result does not prove the id
    // usable; the check functions call InRange first.
    bool Test(uint32_t id) const { return id < blocks && (bits[id >> 3] >> (id & 7)) & 1; }
};

// State of one check run, reset by RunCheck at its start. `counters` stays readable afterwards
// through yfsGetVerifyCounters, while `tracker` points at a local of RunCheck and is emptied
// before it returns.
struct CheckState {
    yfsVerifyCounters counters{};
    yfsProgressCallback progress = nullptr;
    yfsBlockTracker* tracker = nullptr;
    int flags = 0;
    bool repair = false;
    // Set by Problem, so it also covers faults inside files. CheckDirBlockContents does not pass
    // those up, and neither walkError nor the root result shows them.
    int firstProblem = yfsOK;
    int walkError = yfsOK;
};

CheckState gCheck;
// Ids marked while one directory block is checked, so that cutting the block off during a repair can
// hand them back (its files' blocks then count as unreferenced and are freed).
std::vector<uint32_t>* gMarkLog = nullptr;

// Needs a tracker, which callers test for first. The root table and the indirect blocks of
// directories are marked directly on the tracker and so never enter the log.
void MarkBlock(uint32_t id) {
    gCheck.tracker->Mark(id);
    if (gMarkLog)
        gMarkLog->push_back(id);
}

void Problem(int code) {
    ++gCheck.counters.problems;
    if (gCheck.firstProblem == yfsOK)
        gCheck.firstProblem = code;
}

// The bits above the low 13 are the group number, as a group has 8,192 blocks: with two groups,
// ids 0 to 16383 pass. Block 0 passes too, which is why callers refuse it separately.
bool InRange(yfsArchive* a, uint32_t id) {
    return (id >> 13) < a->device.groupCount;
}

// Checks one block of a file's map or data; `mine` collects the ids this file newly claimed.
int CheckFileBlock(yfsArchive* a, uint32_t id, std::vector<uint32_t>& mine) {
    ++gCheck.counters.examined;
    if (id == 0 || !InRange(a, id))
        return yfsERR_INVALIDBLOCKID;
    // The duplicate test comes before the id is added to `mine`, so a repair of this file cannot
    // free a block that something checked earlier already claimed.
    if (gCheck.tracker) {
        if (gCheck.tracker->Test(id))
            return yfsERR_DUPEALLOC;
        MarkBlock(id);
    }
    mine.push_back(id);
    if (!yfsDevIsAllocated(&a->device, id))
        return yfsERR_BLOCKNOTALLOCED;
    return yfsOK;
}

// Checks every block a file owns; prints and counts each problem. Returns the first problem.
int CheckFile(yfsArchive* a, yfsEntry* e, const char* path, bool* changed) {
    std::vector<uint32_t> mine;
    int first = yfsOK;
    // Tells the caller whether a block may be read as a map. An empty slot gives false without
    // being counted or reported; a real problem is logged, counted and remembered if it is the
    // file's first.
    auto check = [&](uint32_t id) -> bool {
        if (id == kYfsNoBlock)
            return false;
        int rc = CheckFileBlock(a, id, mine);
        if (rc == yfsOK)
            return true;
        yfsLogPrintf(stderr, "%s: %07ld %s\n", path, static_cast<long>(id), yfsErrorText(rc));
        Problem(rc);
        if (first == yfsOK)
            first = rc;
        // A map block that is not ours or not allocated is not followed further.
        return rc == yfsERR_BLOCKNOTALLOCED;
    };
    uint8_t buf[kYfsBlockSize];
    // Slots 0 to 7 name data blocks. Slots 8 to 15 each name a level-1 block of 256 level-2 ids,
    // and each of those blocks holds 256 data ids, so one such slot can reach 65,536 data blocks.
    for (int i = 0; i < 8; ++i)
        check(e->blocks[i]);
    for (int t = 8; t < 16; ++t) {
        uint32_t l1 = e->blocks[t];
        if (!check(l1) || yfsDevReadBlock(&a->device, l1, buf) != yfsOK)
            continue;
        // The ids are copied out of `buf` before the inner loop, because that loop reads each
        // level-2 block into the same buffer.
        uint32_t level1[256];
        for (int i = 0; i < 256; ++i)
            level1[i] = os::LoadLE32(buf + 4 * i);
        for (uint32_t l2 : level1) {
            if (!check(l2) || yfsDevReadBlock(&a->device, l2, buf) != yfsOK)
                continue;
            for (int i = 0; i < 256; ++i)
                check(os::LoadLE32(buf + 4 * i));
        }
    }
    // One bad block empties the whole file: its claimed blocks are freed, its slots cleared and
    // its size set to zero. CheckDirBlockContents then turns the entry into a deleted one.
    if (first != yfsOK && gCheck.repair) {
        // Only the blocks this file claimed first are given back: a block it shares with a file
        // checked earlier still belongs to that file.
        for (uint32_t id : mine) {
            // `mine` can hold a block whose allocation bit is already clear, since CheckFileBlock
            // records the id before it tests that bit.
            if (yfsDevIsAllocated(&a->device, id))
                yfsDevFreeBlock(&a->device, id);
            if (gCheck.tracker)
                gCheck.tracker->Clear(id);
        }
        for (uint32_t& b : e->blocks)
            b = kYfsNoBlock;
        e->size = 0;
        e->blockCount = 0;
        *changed = true;
    }
    return first;
}

int CheckDirBlockContents(yfsArchive* a, uint32_t id, const char* dirPath, int slot);

// Checks one directory block: its id, count, entry types and (when asked) its files' blocks. A block found
// bad during a repair is cut off, so what was marked for it is given back.
int CheckDirBlock(yfsArchive* a, uint32_t id, const char* dirPath, int slot) {
    // The log collects the ids marked through MarkBlock during this call. The previous log is put
    // back afterwards, so nested logs would work: a good block's ids are passed to the outer log,
    // a cut-off block's are not.
    std::vector<uint32_t> log;
    std::vector<uint32_t>* outer = gMarkLog;
    gMarkLog = &log;
    int rc = CheckDirBlockContents(a, id, dirPath, slot);
    gMarkLog = outer;
    // For a duplicate directory block the log is empty, because the contents check returns before
    // marking it. The mark set by the block's first user therefore stays in place.
    if (rc != yfsOK && gCheck.repair && gCheck.tracker) {
        for (uint32_t marked : log)
            gCheck.tracker->Clear(marked);
    } else if (outer) {
        outer->insert(outer->end(), log.begin(), log.end());
    }
    return rc;
}

// The result speaks for the directory block alone. A damaged file inside it is counted by
// CheckFile but leaves the result at yfsOK, so callers do not cut off a block because of one bad
// file.
int CheckDirBlockContents(yfsArchive* a, uint32_t id, const char* dirPath, int slot) {
    ++gCheck.counters.examined;
    if (id == 0 || !InRange(a, id))
        return yfsERR_INVALIDBLOCKID;
    if (gCheck.tracker) {
        if (gCheck.tracker->Test(id))
            return yfsERR_DUPEALLOC;
        MarkBlock(id);
    }
    uint8_t block[kYfsBlockSize];
    int rc = yfsDevReadBlock(&a->device, id, block);
    if (rc != yfsOK)
        return rc;
    // A directory block starts with a 32-bit little-endian entry count, and the entries follow
    // from byte 4 without gaps.
    uint32_t count = os::LoadLE32(block);
    if (count > 256)
        return yfsERR_BADDIRCOUNT;
    uint32_t offset = 4;
    uint32_t bytes = 0;
    bool changed = false;
    int result = yfsOK;
    // Each entry's position depends on the length of the one before it. After an entry that does
    // not decode, the rest cannot be located, so the loop ends with an error for the whole block.
    for (uint32_t i = 0; i < count; ++i) {
        yfsEntry e;
        // Entries running past the block mean the count does not match the block's contents.
        if (!yfsEntryDecode(block, offset, &e)) {
            result = yfsERR_BADDIRCOUNT;
            break;
        }
        if (e.type != kYfsTypeDir && e.type != kYfsTypeFile && e.type != kYfsTypeDeleted) {
            result = yfsERR_BADDIRTYPE;
            break;
        }
        // Summed only for the progress line; it takes no part in judging the block.
        bytes += static_cast<uint32_t>(yfsEntryLength(e));
        // Without repair or kYfsCheckTrackBlocks only the entry itself is checked, and the blocks
        // of the file are not looked at.
        if (e.type == kYfsTypeFile && (gCheck.repair || (gCheck.flags & kYfsCheckTrackBlocks))) {
            char path[kYfsMaxPath];
            // The path is used only in messages. A name too long to join is reported with an empty
            // path, and its blocks are checked all the same.
            if (!yfsJoinPath(path, sizeof(path), dirPath, e.name))
                path[0] = '\0';
            bool fileChanged = false;
            if (CheckFile(a, &e, path, &fileChanged) != yfsOK && gCheck.repair) {
                e.type = kYfsTypeDeleted;
                e.time = yfsNow();
                fileChanged = true;
            }
            if (fileChanged) {
                // The entry is encoded over itself. Its name has not changed, so its length is the
                // same and the entries behind it keep their offsets.
                yfsEntryEncode(e, block, offset);
                changed = true;
            }
        }
        offset += static_cast<uint32_t>(yfsEntryLength(e));
    }
    if (gCheck.flags & kYfsCheckPrintProgress) {
        yfsLogPrintf(stderr, "%s %03d: %07ld %03d:%04d %s\n", dirPath, slot, static_cast<long>(id),
                     static_cast<int>(count), static_cast<int>(bytes), yfsErrorText(result));
    }
    // All edits of the block go out in one write after the loop. A failed write becomes the
    // block's result only if no earlier fault was found, and the caller then treats it like any
    // other bad slot.
    if (changed) {
        int wr = yfsDevWriteBlock(&a->device, id, block);
        if (wr != yfsOK && result == yfsOK)
            result = wr;
    }
    return result;
}

// Reports a slot problem; true when the slot is to be cut off.
bool SlotProblem(const char* dirPath, uint32_t id, int rc) {
    yfsLogPrintf(stderr, "%s: %07ld %s\n", dirPath, static_cast<long>(id), yfsErrorText(rc));
    Problem(rc);
    return gCheck.repair;
}

void SlotLine(const char* dirPath, int slot, uint32_t id, int rc) {
    if (gCheck.flags & kYfsCheckPrintProgress) {
        yfsLogPrintf(stderr, "%s %03d: %07ld %s\n", dirPath, slot, static_cast<long>(id), yfsErrorText(rc));
    }
}

int CheckRoot(yfsArchive* a) {
    if (!(gCheck.flags & kYfsCheckQuiet))
        yfsLogPrintf(stderr, gCheck.repair ? "repairing /\n" : "verifying /\n");
    bool changed = false;
    int first = yfsOK;
    for (int slot = 0; slot < 256; ++slot) {
        uint32_t id = a->root[slot];
        if (id == kYfsNoBlock)
            continue;
        int rc = CheckDirBlock(a, id, "/", slot);
        SlotLine("/", slot, id, rc);
        if (rc == yfsOK)
            continue;
        if (first == yfsOK)
            first = rc;
        if (SlotProblem("/", id, rc)) {
            a->root[slot] = kYfsNoBlock;
            changed = true;
        }
        // Leaves the loop instead of returning, so slots already cut off are still packed and
        // written below.
        if (gCheck.flags & kYfsCheckStopFirst)
            break;
    }
    if (changed) {
        // Keep the table a prefix list: the slots left move up.
        uint32_t packed[256];
        // Ids keep their order: 7, empty, 9 becomes 7, 9, empty. yfsCheckRootTable reports an id
        // that follows an empty slot as corruption, so a gap must not be left behind.
        int n = 0;
        for (uint32_t id : a->root) {
            if (id != kYfsNoBlock)
                packed[n++] = id;
        }
        for (int i = 0; i < 256; ++i)
            a->root[i] = i < n ? packed[i] : kYfsNoBlock;
        yfsWriteRoot(a);
    }
    return first;
}

// Checks a directory's 16 slots; cuts bad ones off when repairing. `changed` tells the caller to write
// the entry back.
int CheckDir(yfsArchive* a, yfsEntry* dir, const char* path, bool* changed) {
    if (!(gCheck.flags & kYfsCheckQuiet))
        yfsLogPrintf(stderr, gCheck.repair ? "repairing %s\n" : "verifying %s\n", path);
    int first = yfsOK;
    for (int slot = 0; slot < 16; ++slot) {
        uint32_t id = dir->blocks[slot];
        if (id == kYfsNoBlock)
            continue;
        // The first eight slots name directory blocks directly; the other eight name indirect
        // blocks, each a plain list of 256 directory block ids.
        if (slot < 8) {
            int rc = CheckDirBlock(a, id, path, slot);
            SlotLine(path, slot, id, rc);
            if (rc == yfsOK)
                continue;
            if (first == yfsOK)
                first = rc;
            if (SlotProblem(path, id, rc)) {
                dir->blocks[slot] = kYfsNoBlock;
                *changed = true;
            }
            if (gCheck.flags & kYfsCheckStopFirst)
                return first;
            continue;
        }
        // An indirect block has no entry count or entries, so it cannot go through CheckDirBlock.
        // The same range and duplicate rules are applied to it here before it is read.
        ++gCheck.counters.examined;
        int rc = yfsOK;
        uint8_t ib[kYfsBlockSize];
        if (id == 0 || !InRange(a, id)) {
            rc = yfsERR_INVALIDBLOCKID;
        } else if (gCheck.tracker && gCheck.tracker->Test(id)) {
            rc = yfsERR_DUPEALLOC;
        } else {
            if (gCheck.tracker)
                gCheck.tracker->Mark(id);
            rc = yfsDevReadBlock(&a->device, id, ib);
            // An unreadable indirect block is cut off by a repair: it belongs to nothing then.
            if (rc != yfsOK && gCheck.repair && gCheck.tracker)
                gCheck.tracker->Clear(id);
        }
        SlotLine(path, slot, id, rc);
        if (rc != yfsOK) {
            if (first == yfsOK)
                first = rc;
            if (SlotProblem(path, id, rc)) {
                dir->blocks[slot] = kYfsNoBlock;
                *changed = true;
            }
            if (gCheck.flags & kYfsCheckStopFirst)
                return first;
            continue;
        }
        // Cutting an id out of an indirect block changes that block, not the directory's entry. It
        // is therefore written back here, and `*changed` is left alone.
        bool indirectChanged = false;
        for (int j = 0; j < 256; ++j) {
            uint32_t mid = os::LoadLE32(ib + 4 * j);
            if (mid == kYfsNoBlock)
                continue;
            int mrc = CheckDirBlock(a, mid, path, slot);
            if (mrc == yfsOK)
                continue;
            if (first == yfsOK)
                first = mrc;
            if (SlotProblem(path, mid, mrc)) {
                os::StoreLE32(ib + 4 * j, kYfsNoBlock);
                indirectChanged = true;
            }
            if (gCheck.flags & kYfsCheckStopFirst)
                return first;
        }
        if (indirectChanged)
            yfsDevWriteBlock(&a->device, id, ib);
    }
    return first;
}

// Visitor for the walk in RunCheck, called for the entries below the root. It checks the blocks of
// each directory it accepts; the root's own blocks have no entry and are handled by CheckRoot.
int WalkCheck(yfsArchive* a, yfsEntry* entry, uint32_t, yfsDirContext* parent, void*) {
    if (entry->type != kYfsTypeDir || entry->name[0] == '.')
        return 0;
    char path[kYfsMaxPath];
    if (!yfsJoinPath(path, sizeof(path), parent ? parent->path : nullptr, entry->name))
        return 0;
    if (gCheck.progress)
        gCheck.progress(path);
    bool changed = false;
    int rc = CheckDir(a, entry, path, &changed);
    // The first fault is kept here while the visitor returns without an error, so one damaged
    // directory does not end the walk. Only kYfsCheckStopFirst makes it hand the error to the
    // walk.
    if (rc != yfsOK && gCheck.walkError == yfsOK)
        gCheck.walkError = rc;
    if (rc != yfsOK && (gCheck.flags & kYfsCheckStopFirst))
        return rc;
    return changed ? kYfsWalkChanged : 0;
}

// The bits of the last check are kept for the next one (checks share gCheck, one at a time): a small archive's
// check otherwise starts by faulting in fresh pages. Those of archives over 8 GB are not kept.
std::vector<uint8_t> gSpareTrackerBits;
// 1,048,576 bytes of bits cover 8,388,608 blocks. The limit is compared with the vector's
// capacity, not its size.
constexpr size_t kKeptTrackerBytes = 1u << 20;

// Takes the spare buffer, leaving the spare empty, and zeroes all of it, so no mark of the last
// check survives. One group of 8,192 blocks needs 1,024 bytes and gets 1,032.
std::vector<uint8_t> NewTrackerBits(uint32_t blocks) {
    std::vector<uint8_t> bits;
    bits.swap(gSpareTrackerBits);
    bits.assign((blocks + 7) / 8 + 8, 0);
    return bits;
}

// A check without a tracker ends here with an empty vector. The test for a capacity above zero
// keeps that from replacing the buffer held for later.
void KeepTrackerBits(std::vector<uint8_t>& bits) {
    if (bits.capacity() > 0 && bits.capacity() <= kKeptTrackerBytes)
        gSpareTrackerBits.swap(bits);
}

// Counts (and when repairing frees) blocks marked allocated that nothing references.
void CompareBitmaps(yfsArchive* a, yfsBlockTracker& tracker) {
    // Meaningful only after the root and the walk have marked what they reached: a block allocated
    // in a group's bitmap but not marked counts as unreferenced. A group whose bitmap cannot be
    // read is skipped.
    for (uint32_t g = 0; g < a->device.groupCount; ++g) {
        uint8_t bitmap[1024];
        uint32_t freeCount = 0;
        if (yfsDevReadBitmap(&a->device, g, bitmap, &freeCount) != yfsOK)
            continue;
        uint32_t released = 0;
        for (uint32_t bit = 0; bit < kYfsBlocksPerGroup; ++bit) {
            // Most of a bitmap is free space: a clear byte is eight blocks to skip.
            if (bitmap[bit >> 3] == 0) {
                // Jumps to the last bit of the byte, and the loop's increment enters the next one:
                // 16 becomes 23, then 24. It also works in mid-byte, when a repair has just
                // cleared the last set bit.
                bit |= 7;
                continue;
            }
            // Turns the bit's place in the group into an archive-wide id: bit 5 of group 1 is
            // block 8197.
            uint32_t id = g * kYfsBlocksPerGroup + bit;
            if (!(bitmap[bit >> 3] & (1u << (bit & 7))) || tracker.Test(id))
                continue;
            ++gCheck.counters.unreferenced;
            if (gCheck.repair) {
                bitmap[bit >> 3] &= static_cast<uint8_t>(~(1u << (bit & 7)));
                ++released;
            }
        }
        // The group's free count and the device total must grow by the same number. A group with
        // 100 free blocks that releases 3 is written with 103, and the total rises by 3.
        if (released > 0) {
            yfsDevWriteBitmap(&a->device, g, bitmap, freeCount + released);
            a->device.freeBlocks += released;
            gCheck.counters.released += static_cast<int>(released);
        }
    }
    if (gCheck.repair)
        yfsDevFlushHeader(&a->device);
}

// Common path of verify and repair: check the root's blocks, walk the directories below, then
// compare the marks with the bitmaps. The root comes first so that a repair has cut off its bad
// blocks before the walk starts from them.
int RunCheck(yfsProgressCallback progress, yfsArchive* a, int flags, bool repair) {
    if (!a)
        return yfsERR_BLOCKDEV;
    gCheck = CheckState{};
    gCheck.progress = progress;
    gCheck.flags = flags;
    gCheck.repair = repair;
    yfsBlockTracker tracker;
    // A repair tracks blocks whatever the flags say, since it needs the marks to find duplicates
    // and to free what nothing references.
    if (repair || (flags & kYfsCheckTrackBlocks)) {
        tracker.blocks = a->device.groupCount * kYfsBlocksPerGroup;
        tracker.bits = NewTrackerBits(tracker.blocks);
        // No directory or file points at block 0. Without this mark, its allocation bit would make
        // CompareBitmaps count it as unreferenced and a repair would free it.
        tracker.Mark(0);  // the root table
        gCheck.tracker = &tracker;
    }
    if (repair) {
        // A repair changes and removes entries, so the path hash, its cache file and the directory
        // cache could otherwise keep answering with what was there before.
        yfsFreePathHash(a, 1);
        yfsDropDirCache(a);
    }
    yfsSetVerifyMode(1);
    int rootRc = CheckRoot(a);
    if (!(rootRc != yfsOK && (flags & kYfsCheckStopFirst))) {
        // Deleted entries are left out of the walk for this call only; the caller's options are
        // put back right after it.
        int saved = a->options;
        a->options |= kYfsOptSkipDeleted;
        int rc = yfsTraverseRoot(a, WalkCheck, nullptr, 1);
        a->options = saved;
        // kYfsWalkStop is an early end, not a failure. Any other code is kept only if WalkCheck
        // has not already recorded an error.
        if (rc != yfsOK && rc != kYfsWalkStop && gCheck.walkError == yfsOK)
            gCheck.walkError = rc;
    }
    yfsSetVerifyMode(0);
    if (gCheck.tracker)
        CompareBitmaps(a, tracker);
    KeepTrackerBits(tracker.bits);
    // The tracker lives on this function's stack while gCheck outlives the call, so the pointer
    // must not stay behind.
    gCheck.tracker = nullptr;
    gCheck.progress = nullptr;
    // A repair returns the directory fault it found even when it has mended it. Damage inside
    // files shows only in the counters.
    if (repair)
        return gCheck.walkError != yfsOK ? gCheck.walkError : rootRc;
    // A verify puts the first recorded problem ahead of the others, so a fault inside a file also
    // makes the result an error.
    return gCheck.firstProblem != yfsOK ? gCheck.firstProblem : (gCheck.walkError ? gCheck.walkError : rootRc);
}

// ---- compaction ----

struct CompactState {
    yfsArchive* target;
    int error;
};

// Copies a file's stored bytes with the raw calls, so no decoder runs and the data arrives in the
// form it was stored in. The caller's entry supplies the typeData and time that go with those
// bytes.
int CopyFileInto(yfsArchive* src, yfsArchive* dst, const char* path, const yfsEntry& e) {
    yfsFile* in = yfsOpen("r", src, path, nullptr, nullptr, nullptr);
    if (!in)
        return yfsGetLastError(src);
    yfsFile* out = yfsOpen("w", dst, path, nullptr, nullptr, nullptr);
    if (!out) {
        yfsClose(in);
        return yfsGetLastError(dst);
    }
    uint8_t copyBuf[8192];
    long n;
    int rc = yfsOK;
    while ((n = yfsRawRead(in, copyBuf, sizeof(copyBuf))) > 0) {
        if (yfsRawWrite(out, copyBuf, n) != n) {
            // A short write may leave the status at yfsOK; the fallback code makes sure the copy
            // still counts as failed.
            rc = out->status ? out->status : yfsERR_INVALID_FILE;
            break;
        }
    }
    // The loop ends alike at the end of the file and on a read error, and only the input's status
    // tells them apart.
    if (rc == yfsOK && in->status != yfsOK)
        rc = in->status;
    // This has to happen before yfsClose, while the handle still holds its entry; entryDirty marks
    // the changed entry as needing to be written.
    std::memcpy(out->entry->typeData, e.typeData, sizeof(e.typeData));
    out->entry->time = e.time;
    out->entryDirty = 1;
    yfsClose(in);
    int closeRc = yfsClose(out);
    return rc != yfsOK ? rc : closeRc;
}

// Visitor that rebuilds one entry in the target archive: a directory is created with its old time,
// a file is copied. An error is both stored in the state and returned to the walk.
int CompactEntry(yfsArchive* a, yfsEntry* entry, uint32_t, yfsDirContext* parent, void* user) {
    auto* state = static_cast<CompactState*>(user);
    if (entry->type == kYfsTypeDeleted)
        return 0;
    if (std::strcmp(entry->name, ".") == 0 || std::strcmp(entry->name, "..") == 0)
        return 0;
    char path[kYfsMaxPath];
    // A path that does not fit ends the compaction with an error. Skipping it would drop the entry
    // from the archive that replaces the old one.
    if (!yfsJoinPath(path, sizeof(path), parent ? parent->path : nullptr, entry->name))
        return yfsERR_PATHNOTFOUND;
    int rc;
    if (entry->type == kYfsTypeDir) {
        rc = yfsMkdir(state->target, path);
        if (rc == yfsOK)
            rc = yfsSetEntryTime(state->target, path, entry->time);
        // Walks never descend into names beginning with '.'; their contents are copied here so that
        // compaction keeps them.
        if (rc == yfsOK && entry->name[0] == '.') {
            // The context is cleared and then given just the archive, the entry and the path. The
            // nested walk uses this same visitor, so a dot directory inside another one is copied
            // in the same way.
            yfsDirContext child;
            std::memset(&child, 0, sizeof(child));
            child.archive = a;
            child.entry = *entry;
            std::snprintf(child.path, sizeof(child.path), "%s", path);
            rc = yfsTraverseDir(a, &child, CompactEntry, user, 1);
        }
    } else if (entry->type == kYfsTypeFile) {
        rc = CopyFileInto(a, state->target, path, *entry);
    } else {
        return 0;
    }
    if (rc != yfsOK)
        state->error = rc;
    return rc;
}

}  // namespace

// Counters of the latest check, valid until the next one starts. They are held outside the
// archive, so they can also be read after yfsVerifyFile or yfsRepairFile has closed it.
yfsVerifyCounters yfsGetVerifyCounters() {
    return gCheck.counters;
}

int yfsVerifyArchive(yfsProgressCallback progress, yfsArchive* archive, int flags) {
    return RunCheck(progress, archive, flags, false);
}

// A failed open and a problem found by the check come back through the same return value.
int yfsVerifyFile(const char* path, int flags, yfsProgressCallback progress) {
    int error = yfsOK;
    yfsArchive* a = yfsOpenArchive(path, kYfsOpenMustExist | kYfsOpenReadOnly | kYfsOpenNoHash, &error, nullptr);
    if (!a)
        return error;
    int rc = yfsVerifyArchive(progress, a, flags);
    yfsCloseArchive(a);
    return rc;
}

// Flags of zero leave kYfsCheckStopFirst off, so a repair carries on past the first fault.
int yfsRepairArchive(yfsProgressCallback progress, yfsArchive* archive) {
    return RunCheck(progress, archive, 0, true);
}

int yfsRepairFile(const char* path, yfsProgressCallback progress) {
    int error = yfsOK;
    // A header that claims groups the file does not hold keeps the archive from opening at all: trim it
    // first, so the walk below can reach the files and cut off what pointed into the missing groups.
    uint32_t claimed = 0;
    uint32_t held = 0;
    // A failed trim does not end the repair; whether the archive can be used is left to the open
    // below.
    int trimRc = yfsDevTrimGroups(path, &claimed, &held);
    if (trimRc == yfsOK && held < claimed)
        yfsLogPrintf(stderr, "header claimed %lu groups, the file holds %lu: trimmed\n",
                     static_cast<unsigned long>(claimed), static_cast<unsigned long>(held));
    yfsArchive* a = yfsOpenArchive(path, kYfsOpenMustExist | kYfsOpenNoHash, &error, nullptr);
    if (!a)
        return error;
    int rc = yfsRepairArchive(progress, a);
    int closeRc = yfsCloseArchive(a);
    // The repair's own result comes first. A failed close is reported only when the check itself
    // returned yfsOK.
    return rc != yfsOK ? rc : closeRc;
}

// The ids must form an unbroken run from slot 0, lie in an existing group and be readable. The
// outcome also goes into lastError, and success overwrites an older error there.
int yfsCheckRootTable(yfsArchive* a) {
    if (!a)
        return yfsERR_BLOCKDEV;
    bool ended = false;
    bool problem = false;
    uint8_t block[kYfsBlockSize];
    for (uint32_t id : a->root) {
        if (id == kYfsNoBlock) {
            ended = true;
            continue;
        }
        // With 12, empty, 40 in the table, the 40 is a problem even though its group exists. Such
        // slots are noted without being read and reported at the end, while a read error returns
        // at once.
        if (ended || !InRange(a, id)) {
            problem = true;
            continue;
        }
        int rc = yfsDevReadBlock(&a->device, id, block);
        if (rc != yfsOK)
            return yfsSetError(a, rc);
    }
    return yfsSetError(a, problem ? yfsERR_ROOTBLOCKCORRUPT : yfsOK);
}

// Copies the live tree into a new archive and swaps the files. Up to the close of the old archive
// a failure leaves `*archive` open and unchanged; after that it holds a newly opened object, or
// none if the reopen fails.
int yfsCompact(yfsArchive** archive) {
    if (!archive || !*archive)
        return yfsERR_BLOCKDEV;
    yfsArchive* a = *archive;
    yfsFreePathHash(a, 1);
    // Reopening must never format the compacted archive again.
    int flags = a->openFlags & ~kYfsOpenCreate;
    // Key and path are copied out of the archive because both are needed to reopen it after
    // yfsCloseArchive has ended the object they came from.
    yfsKeyRecord key{};
    bool hasKey = a->key != nullptr;
    if (hasKey)
        key = *a->key;
    std::string path = os::ResolvePath(a->device.path);
    // The temporary file sits in the archive's own directory, so the rename does not have to cross
    // file systems.
    std::string tmp = path + ".tmp";
    int error = yfsOK;
    yfsArchive* fresh = yfsOpenArchive(tmp.c_str(), kYfsOpenCreate, &error, hasKey ? &key : nullptr);
    if (!fresh)
        return yfsSetError(a, error);
    CompactState state{fresh, yfsOK};
    int saved = a->options;
    a->options |= kYfsOptSkipDeleted;
    int rc = yfsTraverseRoot(a, CompactEntry, &state, 1);
    a->options = saved;
    if (rc == kYfsWalkStop)
        rc = yfsOK;
    // An error from CompactEntry counts even if the walk itself reported success or an early stop.
    if (rc == yfsOK)
        rc = state.error;
    // The copy is closed before the rename, and an error while closing it rejects the copy just as
    // a failed walk does.
    int closeRc = yfsCloseArchive(fresh);
    if (rc == yfsOK)
        rc = closeRc;
    if (rc != yfsOK) {
        std::remove(tmp.c_str());
        return yfsSetError(a, rc);
    }
    // From here on `a` must not be touched, so the errors below are returned directly instead of
    // through yfsSetError.
    yfsCloseArchive(a);
    *archive = nullptr;
    // The compacted copy replaces the archive in one step: there is never a moment without data.yfs, and a
    // failed rename leaves the old archive as it was.
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        // Saved first, since reopening the archive and removing the temporary file may overwrite
        // errno.
        int err = errno;
        *archive = yfsOpenArchive(path.c_str(), flags, &error, hasKey ? &key : nullptr);
        std::remove(tmp.c_str());
        return err == EACCES || err == EPERM || err == EROFS ? yfsERR_DEVICEREADONLY : yfsERR_BLOCKDEVWRITE;
    }
    *archive = yfsOpenArchive(path.c_str(), flags, &error, hasKey ? &key : nullptr);
    return error;
}

// ---- worker pool ----

struct yfsArchivePool {
    // The three vectors run in parallel, one index per archive. A default thread id in `owners`
    // means the archive is free, and its use count is then zero. `lock` guards owners and uses.
    std::vector<yfsArchive*> archives;
    std::vector<std::thread::id> owners;
    std::vector<int> uses;
    int count = 0;
    std::mutex lock;
    std::condition_variable event;
};

yfsArchivePool* yfsPoolCreate(const char* path, int flags, int* error, const yfsKeyRecord* key, int count) {
    auto* pool = new (std::nothrow) yfsArchivePool();
    if (!pool) {
        if (error)
            *error = yfsERR_OPENMEM;
        return nullptr;
    }
    // The count is held between 1 and 10: 0 becomes 1 and 25 becomes 10.
    if (count < 1)
        count = 1;
    if (count > 10)
        count = 10;
    pool->count = count;
    pool->archives.assign(static_cast<size_t>(count), nullptr);
    pool->owners.assign(static_cast<size_t>(count), std::thread::id());
    pool->uses.assign(static_cast<size_t>(count), 0);
    // An archive that fails to open leaves an empty slot and the pool is still returned, so a pool
    // that exists may have fewer usable archives than its count, or none.
    for (int i = 0; i < count; ++i)
        pool->archives[static_cast<size_t>(i)] = yfsOpenArchive(path, flags, error, key);
    return pool;
}

// Does not wait: when every open archive belongs to another thread the result is none. Each
// successful call needs its own yfsPoolRelease.
yfsArchive* yfsPoolAcquire(yfsArchivePool* pool) {
    if (!pool)
        return nullptr;
    std::lock_guard<std::mutex> guard(pool->lock);
    std::thread::id self = std::this_thread::get_id();
    // The thread's own archive is looked for first, so a nested acquire raises its use count
    // instead of taking a second archive away from other threads.
    for (int i = 0; i < pool->count; ++i) {
        if (pool->archives[i] && pool->owners[i] == self) {
            ++pool->uses[i];
            return pool->archives[i];
        }
    }
    for (int i = 0; i < pool->count; ++i) {
        if (pool->archives[i] && pool->owners[i] == std::thread::id()) {
            pool->owners[i] = self;
            pool->uses[i] = 1;
            return pool->archives[i];
        }
    }
    return nullptr;
}

// Waits for one particular archive, unlike yfsPoolAcquire, and counts nested locks by the same
// thread. An archive that is not in the pool gives 0 at once.
int yfsPoolLock(yfsArchivePool* pool, yfsArchive* archive) {
    if (!pool || !archive)
        return 0;
    std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(pool->lock);
    for (;;) {
        int at = -1;
        for (int i = 0; i < pool->count; ++i) {
            if (pool->archives[i] == archive)
                at = i;
        }
        if (at < 0)
            return 0;
        if (pool->owners[at] == std::thread::id() || pool->owners[at] == self) {
            pool->uses[at] = pool->owners[at] == self ? pool->uses[at] + 1 : 1;
            pool->owners[at] = self;
            pool->event.notify_all();
            return 1;
        }
        // The mutex is given up during the wait so that the owner can release. The one-second
        // limit makes the loop look again even if no notification arrives.
        pool->event.wait_for(guard, std::chrono::milliseconds(1000));
    }
}

void yfsPoolRelease(yfsArchivePool* pool, yfsArchive* archive) {
    if (!pool)
        return;
    std::lock_guard<std::mutex> guard(pool->lock);
    std::thread::id self = std::this_thread::get_id();
    for (int i = 0; i < pool->count; ++i) {
        if (pool->archives[i] == archive && pool->owners[i] == self) {
            // Ownership ends with the last release: after two acquires the first release leaves a
            // count of 1 and the thread keeps the archive. A call from a thread that is not the
            // owner changes no count.
            if (--pool->uses[i] <= 0) {
                pool->uses[i] = 0;
                pool->owners[i] = std::thread::id();
            }
            break;
        }
    }
    // Everyone is woken because waiters may want different archives; waking a single one could
    // pick a thread that still cannot go on.
    pool->event.notify_all();
}

// Looks up what the calling thread holds without raising the use count, so it needs no release. If
// the thread holds several through yfsPoolLock, the lowest slot is returned.
yfsArchive* yfsPoolCurrent(yfsArchivePool* pool) {
    if (!pool)
        return nullptr;
    std::lock_guard<std::mutex> guard(pool->lock);
    for (int i = 0; i < pool->count; ++i) {
        if (pool->archives[i] && pool->owners[i] == std::this_thread::get_id())
            return pool->archives[i];
    }
    return nullptr;
}

// Read without the lock, as the count does not change after yfsPoolCreate. It includes slots whose
// archive failed to open.
int yfsPoolCount(yfsArchivePool* pool) {
    return pool ? pool->count : 0;
}

// Zero stands both for a free archive and for one that is not in the pool.
int yfsPoolUseCount(yfsArchivePool* pool, yfsArchive* archive) {
    if (!pool)
        return 0;
    std::lock_guard<std::mutex> guard(pool->lock);
    for (int i = 0; i < pool->count; ++i) {
        if (pool->archives[i] == archive)
            return pool->uses[i];
    }
    return 0;
}

// Closes the archives whoever owns them and takes no lock, so all threads must have finished with
// the pool, including any waiting in yfsPoolLock.
void yfsPoolDestroy(yfsArchivePool* pool) {
    if (!pool)
        return;
    for (yfsArchive* a : pool->archives) {
        if (a)
            yfsCloseArchive(a);
    }
    delete pool;
}
