// Archive name space: path normalisation and walking, directory traversal, adding and removing entries.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <unordered_set>
#include <vector>

#include "core/archive/archive_local.h"
#include "platform/os/byte_order.h"

namespace {

// The comparison is byte for byte, so case matters here. yfsNormalizePath lowers A to Z in the
// searched path first, which means a walk by path matches a stored name only if its ASCII letters
// were stored in lower case.
bool NameEquals(const yfsEntry& e, const char* name, int length) {
    return e.nameLength == length && std::memcmp(e.name, name, static_cast<size_t>(length)) == 0;
}

// Builds "/name" under the root, else parent path + "/" + name; false when it would not fit.
bool JoinPath(const yfsDirContext* parent, const char* name, char* out) {
    return yfsJoinPath(out, kYfsMaxPath, (!parent || parent->isRoot) ? nullptr : parent->path, name);
}

uint32_t BlockCount(const uint8_t* block) {
    return os::LoadLE32(block);
}

void ReadIds(const uint8_t* block, uint32_t ids[256]) {
    for (int i = 0; i < 256; ++i)
        ids[i] = os::LoadLE32(block + 4 * i);
}

void WriteIds(uint8_t* block, const uint32_t ids[256]) {
    for (int i = 0; i < 256; ++i)
        os::StoreLE32(block + 4 * i, ids[i]);
}

int WriteIdBlock(yfsArchive* a, uint32_t id, const uint32_t ids[256]) {
    uint8_t block[kYfsBlockSize];
    WriteIds(block, ids);
    return yfsDevWriteBlock(&a->device, id, block);
}

// Calls fn(entry, offset) for each decodable entry of a directory block; stops at the first entry that
// would run past the block. fn returns false to stop. Returns false when the block is malformed.
template <typename Fn>
bool ForEachInBlock(const uint8_t* block, Fn fn) {
    // A directory block starts with a 4-byte entry count, and the entries follow back to back from
    // offset 4. There is no index, so an entry's position is known only by adding up the lengths
    // before it; one undecodable entry therefore hides those behind it, and the walk ends with
    // false.
    uint32_t count = BlockCount(block);
    uint32_t offset = 4;
    for (uint32_t i = 0; i < count; ++i) {
        yfsEntry e;
        if (!yfsEntryDecode(block, offset, &e))
            return false;
        uint32_t next = offset + static_cast<uint32_t>(yfsEntryLength(e));
        // A stop asked for by fn is not damage, so it still returns true; callers that look at the
        // result test only for a malformed block.
        if (!fn(e, offset))
            return true;
        offset = next;
    }
    return true;
}

// Calls fn(entry, blockId) for each entry of a directory (root table for the root), in storage order,
// skipping unreadable blocks. fn returns false to stop early.
template <typename Fn>
void ForEachEntry(yfsArchive* a, const yfsDirContext* ctx, Fn fn) {
    // This buffer is refilled by each visit, so fn gets decoded entries rather than pointers into
    // the block. An index block is read into its own buffer below, since the ids in it are still
    // needed while member blocks pass through this one.
    uint8_t block[kYfsBlockSize];
    bool stop = false;
    auto visit = [&](uint32_t id) {
        if (id == kYfsNoBlock || yfsDevReadBlock(&a->device, id, block) != yfsOK)
            return;
        ForEachInBlock(block, [&](const yfsEntry& e, uint32_t) {
            if (!fn(e, id))
                stop = true;
            return !stop;
        });
    };
    if (!ctx || ctx->isRoot) {
        // The root table is a prefix list: the first empty slot ends it. A directory's own table
        // may have holes, which is why the loop further down skips an empty slot instead of ending
        // there.
        for (int i = 0; i < 256 && !stop && a->root[i] != kYfsNoBlock; ++i)
            visit(a->root[i]);
        return;
    }
    for (int slot = 0; slot < 16 && !stop; ++slot) {
        uint32_t id = ctx->entry.blocks[slot];
        if (id == kYfsNoBlock)
            continue;
        // Slots 0 to 7 name entry blocks directly and slots 8 to 15 name index blocks of 256 ids,
        // so a directory can reach 8 + 8 * 256 = 2,056 entry blocks.
        if (slot < 8) {
            visit(id);
            continue;
        }
        uint8_t ib[kYfsBlockSize];
        if (yfsDevReadBlock(&a->device, id, ib) != yfsOK)
            continue;
        uint32_t ids[256];
        ReadIds(ib, ids);
        for (int j = 0; j < 256 && !stop; ++j)
            visit(ids[j]);
    }
}

// Finds a live entry of the directory by name (type filter -1 = any live type).
bool FindLive(yfsArchive* a, const yfsDirContext* ctx, const char* name, int length, int type, yfsEntry* out,
              uint32_t* blockOut) {
    bool found = false;
    // ForEachEntry passes over blocks it cannot read, so false means "not seen", which for a
    // damaged directory is weaker than "not there". With a type filter, a live entry of the same
    // name but another type does not end the search.
    ForEachEntry(a, ctx, [&](const yfsEntry& e, uint32_t id) {
        if (e.type == kYfsTypeDeleted || !NameEquals(e, name, length))
            return true;
        if (type >= 0 && e.type != type)
            return true;
        if (out)
            *out = e;
        if (blockOut)
            *blockOut = id;
        found = true;
        return false;
    });
    return found;
}

// Moves a saved copy of an entry that lived at (block, oldOffset) to its new offset.
void FixSavedOffset(yfsArchive* a, uint32_t block, uint16_t oldOffset, uint16_t newOffset, const yfsEntry& e) {
    // Compaction visits entries in rising offset order and moves them only downwards, so a copy
    // already fixed sits below the old offsets still to come and cannot be moved twice. The name
    // test keeps a stale copy that happens to share the block and offset from being changed.
    auto fix = [&](yfsDirContext& c) {
        if (!c.isRoot && c.block == block && c.entry.offset == oldOffset && NameEquals(c.entry, e.name, e.nameLength)) {
            c.entry.offset = newOffset;
        }
    };
    // These contexts and the open file handles carry their entry's offset with them. A copy left
    // at the old offset would make a later yfsWriteEntry fail, or hit another entry whose name has
    // the same length.
    fix(a->base);
    fix(a->current);
    if (a->dirCacheValid)
        fix(a->dirCache);
    if (a->handles) {
        for (int i = 0; i < a->handleCount; ++i) {
            yfsFile& f = a->handles[i];
            if (f.inUse && f.entryBlock == block && f.entry && f.entry->offset == oldOffset &&
                NameEquals(*f.entry, e.name, e.nameLength)) {
                f.entry->offset = newOffset;
            }
        }
    }
}

// Where a directory's own entry lives, handed to SetParentLink through the walk's user pointer.
// Child directories store this pair, and yfsWalkPath follows it for "..".
struct ParentLink {
    uint32_t block;
    uint16_t offset;
};

// Walk callback that rewrites the parent link of child directories and reports the change, so that
// ProcessBlock encodes the entry and writes the block. The made-up "." and ".." entries pass
// through here too; CallDotEntries drops their change, as they have no place on disk.
int SetParentLink(yfsArchive*, yfsEntry* entry, uint32_t, yfsDirContext*, void* user) {
    if (entry->type != kYfsTypeDir)
        return 0;
    const auto* link = static_cast<const ParentLink*>(user);
    yfsEntrySetParent(*entry, link->block, link->offset);
    return kYfsWalkChanged;
}

// Points every child directory of `dir` at the directory's entry at (block, offset).
int RelinkChildren(yfsArchive* a, const yfsEntry& dir, uint32_t block, uint16_t offset) {
    yfsDirContext ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    ctx.archive = a;
    ctx.entry = dir;
    ctx.block = block;
    // With this callback and no recursion the path serves only the walk's log messages, so the
    // bare name is enough even for a deeply nested directory.
    std::snprintf(ctx.path, sizeof(ctx.path), "/%s", dir.name);
    ParentLink link{block, offset};
    int saved = a->options;
    // Deleted entries are left out so that old directory entries are not needlessly given a new
    // link. The option belongs to the whole archive, so the previous value is put back after the
    // walk.
    a->options |= kYfsOptSkipDeleted;
    int rc = yfsTraverseDir(a, &ctx, SetParentLink, &link, 0);
    a->options = saved;
    return rc == kYfsWalkStop ? yfsOK : rc;
}

// Rewrites the block with its live entries packed from offset 4.
void CompactBlock(yfsArchive* a, uint32_t blockId, uint8_t* block) {
    // The packed copy is built in a second buffer while the old one is still being decoded. For
    // example, with a deleted 50-byte entry at offset 4 and a live one at 54, the live entry lands
    // at 4 and the count becomes 1. Only memory changes here; InsertIntoBlock writes the block
    // once the new entry is in.
    uint8_t fresh[kYfsBlockSize] = {};
    uint32_t at = 4;
    uint32_t live = 0;
    std::vector<std::pair<yfsEntry, uint16_t>> movedDirs;
    ForEachInBlock(block, [&](const yfsEntry& e, uint32_t offset) {
        if (e.type == kYfsTypeDeleted)
            return true;
        yfsEntry moved = e;
        yfsEntryEncode(moved, fresh, at);
        if (at != offset) {
            moved.offset = static_cast<uint16_t>(at);
            FixSavedOffset(a, blockId, static_cast<uint16_t>(offset), static_cast<uint16_t>(at), e);
            // A directory that moves breaks the links its children hold to it. The moved ones are
            // collected and relinked after the loop, with the new offset.
            if (e.type == kYfsTypeDir)
                movedDirs.emplace_back(moved, static_cast<uint16_t>(at));
        }
        at += static_cast<uint32_t>(yfsEntryLength(e));
        ++live;
        return true;
    });
    os::StoreLE32(fresh, live);
    std::memcpy(block, fresh, kYfsBlockSize);
    for (auto& [dir, offset] : movedDirs)
        RelinkChildren(a, dir, blockId, offset);
}

// Inserts a new entry into a directory block held in `block` and writes the block. `parent` is the
// directory that receives it (root context for the root).
int InsertIntoBlock(yfsArchive* a, uint32_t blockId, uint8_t* block, const char* name, int length, uint8_t type,
                    yfsDirContext* parent, yfsEntry* entryOut, uint32_t* blockOut) {
    // Picks a place in this order: the first deleted entry with exactly the same name length, then
    // free space behind the last entry, then compaction followed by a second attempt. yfsERR_FULL
    // tells the caller to try the next block; other errors end the add.
    const uint32_t need = static_cast<uint32_t>(kYfsEntryHeaderSize + length);
    for (int attempt = 0; attempt < 2; ++attempt) {
        uint32_t sum = 0, deletedSum = 0, count = BlockCount(block);
        int64_t reuse = -1;
        bool wellFormed = ForEachInBlock(block, [&](const yfsEntry& e, uint32_t offset) {
            // A slot is reused only for an equal name length, because the entries are packed
            // without gaps and a different size would shift or overwrite the next one. The block's
            // count stays as it is, since deleted entries are counted too.
            if (e.type == kYfsTypeDeleted && e.nameLength == length && reuse < 0)
                reuse = offset;
            sum += static_cast<uint32_t>(yfsEntryLength(e));
            if (e.type == kYfsTypeDeleted)
                deletedSum += static_cast<uint32_t>(yfsEntryLength(e));
            return true;
        });
        // A block whose entries do not add up is never written into.
        if (!wellFormed || count > 256)
            return yfsERR_FULL;
        uint32_t at;
        if (reuse >= 0) {
            // The extra 4 is the count field. With 990 bytes of entries and a need of 30, the new
            // entry starts at 994 and ends exactly at 1,024; one byte more would not fit.
            at = static_cast<uint32_t>(reuse);
        } else if (sum + need + 4 <= kYfsBlockSize) {
            at = 4 + sum;
            // Compaction is tried only when the deleted bytes alone cover the need. The entries
            // fill at most 1,020 bytes, so the live ones plus the new one then fit as well, and
            // the second attempt appends instead of compacting again.
            ++count;
        } else if (deletedSum >= need && attempt == 0) {
            CompactBlock(a, blockId, block);
            continue;
        } else {
            return yfsERR_FULL;
        }
        yfsEntry e;
        yfsEntryInit(&e, name, length, type);
        e.offset = static_cast<uint16_t>(at);
        // An entry placed in the root gets no parent link. yfsWalkPath reads a parent block of 0
        // as "the parent is the root", which works because block 0 is the root table and holds no
        // entries.
        if (type == kYfsTypeDir && parent && !parent->isRoot) {
            yfsEntrySetParent(e, parent->block, parent->entry.offset);
        }
        yfsEntryEncode(e, block, at);
        os::StoreLE32(block, count);
        int rc = yfsDevWriteBlock(&a->device, blockId, block);
        if (rc != yfsOK)
            return rc;
        if (entryOut)
            *entryOut = e;
        if (blockOut)
            *blockOut = blockId;
        // A directory's size is the summed length of its live entries. Reusing a deleted slot adds
        // the full length as well, because the removal had subtracted it. This changes the
        // parent's copy in memory only; AddToDir stores it.
        if (parent && !parent->isRoot)
            parent->entry.size += need;
        return yfsOK;
    }
    return yfsERR_FULL;
}

int AllocEmptyBlock(yfsArchive* a, uint32_t* id, bool indirect, uint8_t* block) {
    int rc = yfsDevAllocBlock(&a->device, id);
    if (rc != yfsOK)
        return rc;
    // Fills only the caller's buffer; nothing is written here. Zeros make an entry block with a
    // count of 0, while 0xFF makes an index block whose 256 ids all read 0xFFFFFFFF, the mark of
    // an unused place.
    std::memset(block, indirect ? 0xFF : 0x00, kYfsBlockSize);
    return yfsOK;
}

int AddToRoot(yfsArchive* a, const char* name, int length, uint8_t type, yfsEntry* entryOut, uint32_t* blockOut) {
    uint8_t block[kYfsBlockSize];
    // Looks for room from the first table slot on. Full and unreadable blocks are passed over, and
    // a new block goes into the first empty slot, which keeps the table a prefix list.
    for (int slot = 0; slot < 256; ++slot) {
        uint32_t id = a->root[slot];
        if (id == kYfsNoBlock) {
            if (AllocEmptyBlock(a, &id, false, block) != yfsOK)
                return yfsERR_ROOTDIRFULL;
            a->root[slot] = id;
            // Write the root table at once: the new block is already allocated on disk.
            yfsWriteRoot(a);
        } else if (yfsDevReadBlock(&a->device, id, block) != yfsOK) {
            continue;
        }
        int rc = InsertIntoBlock(a, id, block, name, length, type, &a->rootContext, entryOut, blockOut);
        if (rc == yfsOK)
            return yfsWriteRoot(a);
        if (rc != yfsERR_FULL)
            return rc;
    }
    return yfsERR_ROOTDIRFULL;
}

int AddToDir(yfsArchive* a, yfsDirContext* ctx, const char* name, int length, uint8_t type, yfsEntry* entryOut,
             uint32_t* blockOut) {
    yfsEntry& dir = ctx->entry;
    uint8_t block[kYfsBlockSize];
    int result = yfsERR_DIRECTORYFULL;
    // Existing blocks are tried first in slot order, and a hole left by a removal is filled as
    // soon as it is met. An unreadable block ends the add here, unlike in the root.
    for (int slot = 0; slot < 16 && result != yfsOK; ++slot) {
        uint32_t id = dir.blocks[slot];
        if (id == kYfsNoBlock) {
            if (AllocEmptyBlock(a, &id, slot >= 8, block) != yfsOK)
                return yfsERR_DIRECTORYFULL;
            dir.blocks[slot] = id;
            dir.blockCount += 1;
            // A new index block goes to disk at once, with its places marked unused. A new entry
            // block need not, as InsertIntoBlock writes it together with its first entry.
            if (slot >= 8)
                yfsDevWriteBlock(&a->device, id, block);
        } else if (yfsDevReadBlock(&a->device, id, block) != yfsOK) {
            return yfsERR_DIRECTORYFULL;
        }
        if (slot < 8) {
            int rc = InsertIntoBlock(a, id, block, name, length, type, ctx, entryOut, blockOut);
            if (rc == yfsOK) {
                result = yfsOK;
            } else if (rc != yfsERR_FULL) {
                return rc;
            }
            continue;
        }
        uint32_t ids[256];
        ReadIds(block, ids);
        for (int j = 0; j < 256; ++j) {
            uint8_t member[kYfsBlockSize];
            uint32_t mid = ids[j];
            if (mid == kYfsNoBlock) {
                if (AllocEmptyBlock(a, &mid, false, member) != yfsOK)
                    return yfsERR_DIRECTORYFULL;
                ids[j] = mid;
                // blockCount covers index blocks as well as entry blocks: the first entry that
                // lands behind slot 8 raises it by two, one for the index block and one for the
                // member.
                dir.blockCount += 1;
                WriteIdBlock(a, id, ids);
            } else if (yfsDevReadBlock(&a->device, mid, member) != yfsOK) {
                return yfsERR_DIRECTORYFULL;
            }
            int rc = InsertIntoBlock(a, mid, member, name, length, type, ctx, entryOut, blockOut);
            if (rc == yfsOK) {
                result = yfsOK;
                break;
            }
            if (rc != yfsERR_FULL)
                return rc;
        }
    }
    if (result != yfsOK)
        return yfsERR_DIRECTORYFULL;
    // The new size, block count and slots exist only in ctx until this write. It needs ctx->block
    // and the entry's offset to be current, since yfsWriteEntry refuses a place whose name length
    // differs.
    return yfsWriteEntry(a, &dir, ctx->block);
}

// Declared ahead because it and ClearBlock call each other: one goes through a directory's blocks,
// the other through the entries of a block and down into subdirectories.
int RemoveDirContents(yfsArchive* a, yfsEntry* dir, int recursive, int depth);

// Removes the live entries of one directory block of `dir` (files always, directories when recursive).
// Returns true when the block is left with no live entry.
int ClearBlock(yfsArchive* a, yfsEntry* dir, uint32_t id, int recursive, int depth, bool* emptied) {
    uint8_t block[kYfsBlockSize];
    *emptied = false;
    int rc = yfsDevReadBlock(&a->device, id, block);
    if (rc != yfsOK)
        return rc;
    int live = 0;
    int err = yfsOK;
    // Changes are gathered first and encoded after the loop, so the block's bytes stay as they
    // were while ForEachInBlock is still decoding them.
    std::vector<std::pair<yfsEntry, uint32_t>> changed;
    ForEachInBlock(block, [&](const yfsEntry& e, uint32_t offset) {
        if (e.type == kYfsTypeDeleted)
            return true;
        yfsEntry c = e;
        if (c.type == kYfsTypeFile) {
            yfsFreeFileBlocks(a, &c);
        } else if (c.type == kYfsTypeDir && recursive) {
            int r = RemoveDirContents(a, &c, recursive, depth + 1);
            if (r != yfsOK && err == yfsOK)
                err = r;
        } else {
            // Without recursive a subdirectory stays live, and so does its block; the caller then
            // sees emptied as false and keeps the slot.
            ++live;
            return true;
        }
        c.type = kYfsTypeDeleted;
        c.time = yfsNow();
        // dir is the caller's copy in memory, which is not written here; storing its new size and
        // slots is left to the code further up the call chain.
        dir->size -= static_cast<uint32_t>(yfsEntryLength(c));
        changed.emplace_back(c, offset);
        return true;
    });
    for (auto& [c, offset] : changed)
        yfsEntryEncode(c, block, offset);
    // A block without live entries is given back as it is: its deletion marks need no write,
    // because the directory is about to drop the block. Block 0 is the root table and must not
    // reach the allocator even if a damaged entry names it.
    if (live == 0) {
        *emptied = true;
        if (id != 0)
            yfsDevFreeBlock(&a->device, id);
    } else {
        rc = yfsDevWriteBlock(&a->device, id, block);
        if (rc != yfsOK && err == yfsOK)
            err = rc;
    }
    return err;
}

int RemoveDirContents(yfsArchive* a, yfsEntry* dir, int recursive, int depth) {
    // The limit ends the recursion when a damaged archive has a directory that leads back into
    // itself.
    if (depth > kYfsMaxDepth)
        return yfsERR_INVALIDDIR;
    // The first error is kept and the removal goes on, so one bad block does not keep the others
    // from being freed.
    int err = yfsOK;
    for (int slot = 0; slot < 16; ++slot) {
        uint32_t id = dir->blocks[slot];
        if (id == kYfsNoBlock)
            continue;
        if (slot < 8) {
            bool emptied = false;
            int rc = ClearBlock(a, dir, id, recursive, depth, &emptied);
            if (rc != yfsOK && err == yfsOK)
                err = rc;
            if (emptied) {
                dir->blocks[slot] = kYfsNoBlock;
                dir->blockCount -= 1;
            }
            continue;
        }
        uint8_t ib[kYfsBlockSize];
        if (yfsDevReadBlock(&a->device, id, ib) != yfsOK)
            continue;
        uint32_t ids[256];
        ReadIds(ib, ids);
        bool any = false;
        for (int j = 0; j < 256; ++j) {
            if (ids[j] == kYfsNoBlock)
                continue;
            bool emptied = false;
            int rc = ClearBlock(a, dir, ids[j], recursive, depth, &emptied);
            if (rc != yfsOK && err == yfsOK)
                err = rc;
            if (emptied) {
                ids[j] = kYfsNoBlock;
                dir->blockCount -= 1;
            } else {
                // An index block is freed only when none of its members is left. If one stays, or
                // its clearing failed, the shortened id list is written back instead.
                any = true;
            }
        }
        if (!any) {
            if (id != 0)
                yfsDevFreeBlock(&a->device, id);
            dir->blocks[slot] = kYfsNoBlock;
            dir->blockCount -= 1;
        } else {
            WriteIdBlock(a, id, ids);
        }
    }
    return err;
}

// Handles the matched entry in a block of the directory: frees or clears its contents, marks it
// deleted and writes or frees the block. `emptied` tells whether the block no longer holds live entries.
int RemoveInBlock(yfsArchive* a, yfsDirContext* ctx, uint32_t id, uint8_t* block, const char* name, int length,
                  int recursive, int filesOnly, int keepData, bool* found, bool* emptied) {
    *found = false;
    *emptied = false;
    // The whole block is scanned before anything changes, because its fate depends on the other
    // entries: with another live one it must be written back, without one it can be freed. Only
    // the first live match is taken.
    yfsEntry match;
    uint32_t matchOffset = 0;
    int otherLive = 0;
    ForEachInBlock(block, [&](const yfsEntry& e, uint32_t offset) {
        if (e.type == kYfsTypeDeleted)
            return true;
        if (!*found && NameEquals(e, name, length)) {
            match = e;
            matchOffset = offset;
            *found = true;
        } else {
            ++otherLive;
        }
        return true;
    });
    if (!*found)
        return yfsOK;
    // This refusal comes before any change, so block, context and disk are as they were and
    // callers can return without writing the directory entry.
    if (match.type == kYfsTypeDir && filesOnly)
        return yfsERR_ENTRYISDIR;
    int err = yfsOK;
    // With keepData only the entry goes; the blocks it names stay allocated and its subtree is
    // untouched.
    if (!keepData) {
        if (match.type == kYfsTypeFile) {
            yfsFreeFileBlocks(a, &match);
            match.size = 0;
            match.blockCount = 0;
        } else if (match.type == kYfsTypeDir) {
            err = RemoveDirContents(a, &match, recursive, 0);
        }
    }
    // The entry keeps its place and name length, which lets later entries still be found by adding
    // up lengths and lets InsertIntoBlock reuse the slot for a name of equal length.
    match.type = kYfsTypeDeleted;
    match.time = yfsNow();
    yfsEntryEncode(match, block, matchOffset);
    if (!ctx->isRoot)
        ctx->entry.size -= static_cast<uint32_t>(yfsEntryLength(match));
    if (otherLive > 0 || ctx->isRoot) {
        // The root never gives its blocks back: its table must stay a prefix list.
        int rc = yfsDevWriteBlock(&a->device, id, block);
        if (rc != yfsOK)
            return rc;
    } else {
        *emptied = true;
        if (id != 0)
            yfsDevFreeBlock(&a->device, id);
    }
    return err;
}

}  // namespace

// ---- paths ------------------------------------------------------------------------------------------

void yfsNormalizePath(char* path) {
    if (!path)
        return;
    size_t n = std::strlen(path);
    // The buffer is edited in place and never grows: each step replaces a character or removes
    // some. For example "YFS:Dir\File" becomes "yfs/dir/file".
    if (n > kYfsMaxPath - 1) {
        n = kYfsMaxPath - 1;
        path[n] = '\0';
    }
    for (size_t i = 0; i < n; ++i) {
        char c = path[i];
        if (c == ':' || c == '\\') {
            path[i] = '/';
        } else if (c >= 'A' && c <= 'Z') {
            path[i] = static_cast<char>(c - 'A' + 'a');
        }
    }
    // Each "/.." takes the component before it with it. With no '/' before it (a leading "/.." or a
    // relative first component) everything up to and including it goes and the removal stops, which
    // also ends the loop for paths that climb above the root: "/../a" names "/a".
    for (;;) {
        // Each round removes one pair and searches again from the start. In "/a/b/../c" the hit is
        // at index 4 and the slash before it at 2, so "/c" moves to index 2 and leaves "/a/c".
        // Some ".." can remain, as in "../a" or in "/../../a", which becomes "/../a"; yfsWalkPath
        // deals with those.
        char* hit = std::strstr(path, "/..");
        if (!hit)
            break;
        char* slash = nullptr;
        for (char* p = hit - 1; p >= path; --p) {
            if (*p == '/') {
                slash = p;
                break;
            }
        }
        char* tail = hit + 3;
        if (slash) {
            std::memmove(slash, tail, std::strlen(tail) + 1);
        } else {
            std::memmove(path, tail, std::strlen(tail) + 1);
            break;
        }
    }
}

int yfsSplitPath(yfsPathComponent* components, const char* path) {
    int count = 0;
    const char* p = path;
    auto add = [&](const char* start, size_t len) {
        if (count >= kYfsMaxComponents)
            return;
        yfsPathComponent& c = components[count++];
        // Names over 256 characters are cut to 256 (and then refused where a name is stored).
        if (len > 256)
            len = 256;
        std::memcpy(c.name, start, len);
        c.name[len] = '\0';
        c.length = static_cast<int>(len);
        c.kind = 0;
    };
    // A leading '/' or an empty path gives an empty first component, which marks the path as
    // absolute. "/a/b" splits into "", "a", "b", and "a/b" into "a", "b"; an empty path therefore
    // names the root. Later empty components cannot arise, since runs of slashes are skipped.
    if (*p == '/' || *p == '\0')
        add(p, 0);
    while (*p) {
        while (*p == '/')
            ++p;
        if (!*p)
            break;
        const char* start = p;
        while (*p && *p != '/')
            ++p;
        add(start, static_cast<size_t>(p - start));
    }
    return count;
}

void yfsDropDirCache(yfsArchive* a) {
    a->dirCacheValid = 0;
    a->dirCache.path[0] = '\0';
}

void yfsRefreshContexts(yfsArchive* a) {
    // To be called after a->current has been changed in place: base and the directory cache are
    // separate copies and would otherwise keep the old size, blocks and offset of the same
    // directory.
    if (strcasecmp(a->current.path, a->base.path) == 0)
        a->base = a->current;
    if (a->dirCacheValid && std::strcmp(a->current.path, a->dirCache.path) == 0)
        a->dirCache = a->current;
}

int yfsWalkPath(yfsArchive* a, const char* path, int toParent) {
    if (!a)
        return yfsERR_BLOCKDEV;
    std::snprintf(a->walkPath, sizeof(a->walkPath), "%s", path ? path : "");
    yfsNormalizePath(a->walkPath);
    a->componentCount = yfsSplitPath(a->components, a->walkPath);
    a->walkIndex = 0;
    const int n = a->componentCount;
    // Rebuilds the wanted directory's path from the components and compares it with the last
    // directory walked. The components "", "a", "b" join to "/a/b". The root joins to an empty
    // string and a relative path has no leading '/', so both take the full walk; a relative one
    // depends on base and could not be compared anyway.
    if (a->dirCacheEnabled && a->dirCacheValid) {
        char joined[kYfsMaxPath * 2];
        size_t at = 0;
        int last = toParent ? n - 1 : n;
        for (int i = 0; i < last; ++i) {
            int w = std::snprintf(joined + at, sizeof(joined) - at, i ? "/%s" : "%s", a->components[i].name);
            if (w < 0 || static_cast<size_t>(w) >= sizeof(joined) - at)
                break;
            at += static_cast<size_t>(w);
        }
        joined[at] = '\0';
        if (joined[0] == '/' && std::strcmp(joined, a->dirCache.path) == 0) {
            a->current = a->dirCache;
            a->walkStatus = yfsOK;
            return yfsSetError(a, yfsOK);
        }
    }
    bool absolute = n > 0 && a->components[0].length == 0;
    if (absolute) {
        a->current = a->rootContext;
        a->walkIndex = 1;
    } else {
        a->current = a->base;
    }
    // With toParent the last component is left to the caller. For "/a/b" there are three
    // components and the walk starts at index 1: the target is 2 for the directory itself and 1
    // for its parent. For "/" with toParent it is -1, and the loop does not run.
    a->walkTarget = toParent ? n - 2 : n - 1;
    int status = yfsOK;
    for (; a->walkIndex <= a->walkTarget; ++a->walkIndex) {
        const yfsPathComponent& comp = a->components[a->walkIndex];
        yfsDirContext& cur = a->current;
        if (comp.length == 1 && comp.name[0] == '.')
            continue;
        if (comp.length == 2 && comp.name[0] == '.' && comp.name[1] == '.') {
            // Going up uses the block and offset stored in the directory's entry instead of a
            // search from the root. That is why moving a directory entry within its block must
            // relink its children.
            uint32_t parentBlock = cur.isRoot ? 0 : yfsEntryParentBlock(cur.entry);
            if (cur.isRoot || parentBlock == 0) {
                cur = a->rootContext;
                continue;
            }
            yfsEntry parent;
            if (yfsReadEntryAt(a, &parent, parentBlock, yfsEntryParentOffset(cur.entry)) != yfsOK) {
                status = yfsERR_INVALIDDIR;
                break;
            }
            // The path text goes up together with the entry: "/a/b" becomes "/a", and "/a" becomes
            // "/" so that the string is not left empty.
            char* slash = std::strrchr(cur.path, '/');
            if (slash && slash != cur.path) {
                *slash = '\0';
            } else {
                std::snprintf(cur.path, sizeof(cur.path), "/");
            }
            cur.entry = parent;
            cur.block = parentBlock;
            cur.isRoot = 0;
            continue;
        }
        yfsEntry found;
        uint32_t foundBlock = 0;
        char childPath[kYfsMaxPath];
        // The child goes into locals first. The search and the join both read cur, and on a
        // failure a->current must stay a complete context; it is then the last directory reached.
        if (!FindLive(a, &cur, comp.name, comp.length, kYfsTypeDir, &found, &foundBlock) ||
            !JoinPath(&cur, comp.name, childPath)) {
            status = yfsERR_PATHNOTFOUND;
            break;
        }
        std::memcpy(cur.path, childPath, sizeof(childPath));
        cur.entry = found;
        cur.block = foundBlock;
        cur.isRoot = 0;
    }
    a->walkStatus = status;
    // Only a successful walk refreshes the cache. A context whose path does not start with '/'
    // could not be matched by the test at the top, so the cache is dropped instead.
    if (status == yfsOK) {
        if (a->current.path[0] == '/') {
            a->dirCache = a->current;
            a->dirCacheValid = 1;
        } else {
            yfsDropDirCache(a);
        }
    }
    return yfsSetError(a, status);
}

yfsDirContext* yfsResolveDir(yfsArchive* a, const char* path) {
    if (!a || yfsWalkPath(a, path, 0) != yfsOK)
        return nullptr;
    // The result points at the archive's own current context, which the next walk overwrites; copy
    // it if it must outlive another path call.
    return &a->current;
}

int yfsLookupEntry(yfsArchive* a, const char* path, yfsEntry* entryOut, uint32_t* blockOut) {
    if (!a)
        return yfsERR_BLOCKDEV;
    int rc = yfsWalkPath(a, path, 1);
    if (rc != yfsOK)
        return rc;
    // The split gives at least one component even for an empty path, so the index is valid. An
    // empty last component occurs only when the path is the root itself, which has no entry to
    // return.
    const yfsPathComponent& last = a->components[a->componentCount - 1];
    if (last.length == 0)
        return yfsSetError(a, yfsERR_ROOTDIR);
    if (!FindLive(a, &a->current, last.name, last.length, -1, entryOut, blockOut)) {
        return yfsSetError(a, yfsERR_ENTRYNOTFOUND);
    }
    return yfsSetError(a, yfsOK);
}

// ---- entries in blocks ------------------------------------------------------------------------------

int yfsReadEntryAt(yfsArchive* a, yfsEntry* entryOut, uint32_t block, uint32_t offset) {
    uint8_t buf[kYfsBlockSize];
    int rc = yfsDevReadBlock(&a->device, block, buf);
    if (rc != yfsOK)
        return yfsSetError(a, rc);
    // The offset is taken as given: this checks that an entry can be decoded there, not that it is
    // the one the caller expects or that it is live.
    if (!yfsEntryDecode(buf, offset, entryOut))
        return yfsSetError(a, yfsERR_ENTRYNOTFOUND);
    return yfsOK;
}

int yfsWriteEntry(yfsArchive* a, const yfsEntry* entry, uint32_t block) {
    // Entries share their block with others, so the write reads the block, replaces one entry and
    // writes the whole block back.
    uint8_t buf[kYfsBlockSize];
    int rc = yfsDevReadBlock(&a->device, block, buf);
    if (rc != yfsOK)
        return yfsSetError(a, rc);
    // Only an entry of the same name length may be overwritten: anything else at that offset means the
    // copy is stale, and writing it would corrupt its neighbours.
    yfsEntry there;
    if (!yfsEntryDecode(buf, entry->offset, &there) || there.nameLength != entry->nameLength) {
        return yfsSetError(a, yfsERR_ENTRYNOTFOUND);
    }
    yfsEntryEncode(*entry, buf, entry->offset);
    // The path hash keeps its own copy of the last block it read.
    if (block == a->hashBlockId)
        a->hashBlockId = kYfsNoBlock;
    return yfsSetError(a, yfsDevWriteBlock(&a->device, block, buf));
}

int yfsFindInBlock(yfsArchive* a, yfsEntry* entryOut, uint32_t block, const char* name, int length) {
    uint8_t buf[kYfsBlockSize];
    int rc = yfsDevReadBlock(&a->device, block, buf);
    if (rc != yfsOK)
        return yfsSetError(a, rc);
    bool found = false;
    ForEachInBlock(buf, [&](const yfsEntry& e, uint32_t) {
        // Unlike FindLive this does not look at the type, so a deleted entry of the name matches
        // too, and the first match in storage order wins.
        if (!NameEquals(e, name, length))
            return true;
        *entryOut = e;
        found = true;
        return false;
    });
    return found ? yfsOK : yfsSetError(a, yfsERR_ENTRYNOTFOUND);
}

int yfsFreeFileBlocks(yfsArchive* a, yfsEntry* e) {
    // Block 0 is the root table; a damaged entry that names it must not hand it back to the allocator.
    auto release = [&](uint32_t id) {
        if (id != kYfsNoBlock && id != 0)
            yfsDevFreeBlock(&a->device, id);
    };
    for (int i = 0; i < 8; ++i)
        release(e->blocks[i]);
    uint8_t buf[kYfsBlockSize];
    // For files, slots 8 to 15 have two index levels, where directories have one: each slot leads
    // to 256 index blocks of 256 data blocks, or 65,536 data blocks.
    for (int t = 8; t < 16; ++t) {
        uint32_t l1 = e->blocks[t];
        if (l1 == kYfsNoBlock)
            continue;
        if (l1 != 0 && yfsDevReadBlock(&a->device, l1, buf) == yfsOK) {
            // The ids are copied out because buf is read over again for the second level. An index
            // block is released after the blocks it lists; if it cannot be read, only the index
            // block itself is freed.
            uint32_t level1[256];
            ReadIds(buf, level1);
            for (uint32_t l2 : level1) {
                if (l2 == kYfsNoBlock)
                    continue;
                if (l2 != 0 && yfsDevReadBlock(&a->device, l2, buf) == yfsOK) {
                    uint32_t level2[256];
                    ReadIds(buf, level2);
                    for (uint32_t d : level2)
                        release(d);
                }
                release(l2);
            }
        }
        release(l1);
    }
    // Clearing the ids keeps a second call on the same entry from freeing blocks that may belong
    // to someone else by then. Only the caller's copy changes; the entry on disk is the caller's
    // to write.
    for (uint32_t& b : e->blocks)
        b = kYfsNoBlock;
    return yfsOK;
}

// ---- traversal --------------------------------------------------------------------------------------

namespace {

// One walk's callback and, for a recursive walk, the directory blocks it has processed: in a sound tree each
// directory block belongs to one directory, so meeting one again means a damaged archive whose directories
// loop or share blocks, which would otherwise be walked again and again (twice more for every level below a
// shared block).
struct Walk {
    yfsTraverseCallback cb;
    void* user;
    int recursive;
    std::unordered_set<uint32_t> seen;
};

int ProcessBlock(yfsArchive* a, yfsDirContext* parent, uint32_t id, uint8_t* block, Walk& walk, int depth, bool first);
int TraverseImpl(yfsArchive* a, yfsDirContext* ctx, Walk& walk, int depth);

// The made-up "." and ".." entries a walk shows before the first block (or for an empty directory).
int CallDotEntries(yfsArchive* a, yfsDirContext* parent, uint32_t id, yfsTraverseCallback cb, void* user) {
    yfsEntry dot;
    yfsEntryInit(&dot, ".", 1, kYfsTypeDir);
    int r = cb(a, &dot, id, parent, user);
    if (r == kYfsWalkStop)
        return r;
    yfsEntry dotdot;
    yfsEntryInit(&dotdot, "..", 2, kYfsTypeDir);
    r = cb(a, &dotdot, id, parent, user);
    // Results for the two made-up entries are reduced to "go on" or "stop", because a change to
    // them has nowhere to be stored.
    return (r == kYfsWalkChanged) ? 0 : (r == kYfsWalkChangedStop ? kYfsWalkStop : r);
}

int ProcessBlock(yfsArchive* a, yfsDirContext* parent, uint32_t id, uint8_t* block, Walk& walk, int depth, bool first) {
    // Callbacks see a null parent for entries of the root and the directory's context otherwise.
    yfsDirContext* cbParent = parent->isRoot ? nullptr : parent;
    if (first) {
        int r = CallDotEntries(a, cbParent, id, walk.cb, walk.user);
        if (r != 0)
            return r;
    }
    int result = 0;
    bool changed = false;
    ForEachInBlock(block, [&](const yfsEntry& decoded, uint32_t offset) {
        if (decoded.type == kYfsTypeDeleted && (a->options & kYfsOptSkipDeleted))
            return true;
        yfsEntry e = decoded;
        // The callback works on a copy. 0 goes on, kYfsWalkChanged stores the copy and goes on,
        // kYfsWalkChangedStop stores it and stops, and other values end the walk and are handed
        // up.
        int r = walk.cb(a, &e, id, cbParent, walk.user);
        if (r == kYfsWalkChanged || r == kYfsWalkChangedStop) {
            // The callback may not change the name length: the entry keeps its place and size.
            e.nameLength = decoded.nameLength;
            yfsEntryEncode(e, block, offset);
            changed = true;
        }
        // The callback runs before the descent, so a directory is reported ahead of its contents,
        // and the child context is built from the entry as the callback left it. From here r holds
        // the result of the subtree; the change is already remembered in changed.
        if ((r == 0 || r == kYfsWalkChanged) && walk.recursive && e.type == kYfsTypeDir && e.name[0] != '.') {
            yfsDirContext child;
            child.archive = a;
            child.entry = e;
            child.block = id;
            child.isRoot = 0;
            if (depth >= kYfsMaxDepth || !JoinPath(parent, e.name, child.path)) {
                r = yfsERR_INVALIDDIR;
            } else {
                r = TraverseImpl(a, &child, walk, depth + 1);
            }
        }
        if (r == kYfsWalkChangedStop)
            r = kYfsWalkStop;
        if (r != 0 && r != kYfsWalkChanged) {
            result = r;
            return false;
        }
        return true;
    });
    // Changes are written once per block, also when the walk is being stopped, so edits already
    // made are not lost. A failed write replaces the walk's own result.
    if (changed) {
        int rc = yfsDevWriteBlock(&a->device, id, block);
        if (rc != yfsOK)
            result = rc;
    }
    return result;
}

int TraverseImpl(yfsArchive* a, yfsDirContext* ctx, Walk& walk, int depth) {
    // Each level of the recursion has its own block buffer, because the parent's block is still
    // being decoded, and may have unwritten changes, while a child is walked.
    uint8_t block[kYfsBlockSize];
    int processed = 0;
    int readError = yfsOK;
    auto process = [&](uint32_t id, const char* where) -> int {
        // Block ids are noted only in a recursive walk. A repeat ends it with an error before the
        // block is read or its callbacks run again.
        if (walk.recursive && !walk.seen.insert(id).second)
            return yfsERR_INVALIDDIR;
        int rc = yfsDevReadBlock(&a->device, id, block);
        if (rc != yfsOK) {
            if (rc == yfsERR_BLOCKNOTALLOCED) {
                if (where) {
                    yfsLogPrintf(stderr, "yfsERR_BLOCKNOTALLOCED block %ld in %s\n", static_cast<long>(id), where);
                } else {
                    yfsLogPrintf(stderr, "yfsERR_BLOCKNOTALLOCED block %ld in root\n", static_cast<long>(id));
                }
            }
            // An unreadable block does not end the walk: the error is remembered, the remaining
            // blocks are still shown, and the last such error becomes the result if nothing else
            // stops the walk.
            readError = rc;
            return 0;
        }
        // The "." and ".." entries go with the first block that could be read, not with slot 0, so
        // they appear once even when earlier blocks fail.
        int r = ProcessBlock(a, ctx, id, block, walk, depth, processed == 0);
        ++processed;
        return r;
    };
    if (ctx->isRoot) {
        for (int i = 0; i < 256 && a->root[i] != kYfsNoBlock; ++i) {
            int r = process(a->root[i], nullptr);
            if (r != 0)
                return r;
        }
    } else {
        for (int slot = 0; slot < 16; ++slot) {
            uint32_t id = ctx->entry.blocks[slot];
            if (id == kYfsNoBlock)
                continue;
            if (slot < 8) {
                int r = process(id, ctx->path);
                if (r != 0)
                    return r;
                continue;
            }
            uint8_t ib[kYfsBlockSize];
            int rc = yfsDevReadBlock(&a->device, id, ib);
            if (rc != yfsOK) {
                readError = rc;
                continue;
            }
            uint32_t ids[256];
            ReadIds(ib, ids);
            for (uint32_t mid : ids) {
                if (mid == kYfsNoBlock)
                    continue;
                int r = process(mid, ctx->path);
                if (r != 0)
                    return r;
            }
        }
    }
    // A directory without blocks still shows "." and "..". If blocks were there but none could be
    // read, the error is returned instead, so that a damaged directory does not look empty.
    if (processed == 0 && readError == yfsOK) {
        return CallDotEntries(a, ctx->isRoot ? nullptr : ctx, ctx->isRoot ? 0 : ctx->block, walk.cb, walk.user);
    }
    return readError;
}

}  // namespace

int yfsTraverseDir(yfsArchive* a, yfsDirContext* ctx, yfsTraverseCallback cb, void* user, int recursive) {
    if (!a || !cb)
        return yfsERR_BLOCKDEV;
    if (!ctx || ctx->isRoot)
        return yfsTraverseRoot(a, cb, user, recursive);
    Walk walk{cb, user, recursive, {}};
    // The depth starts at 1 for a directory and at 0 for the root; ProcessBlock refuses to go
    // deeper than kYfsMaxDepth from that starting point.
    return TraverseImpl(a, ctx, walk, 1);
}

int yfsTraverseRoot(yfsArchive* a, yfsTraverseCallback cb, void* user, int recursive) {
    if (!a || !cb)
        return yfsERR_BLOCKDEV;
    yfsDirContext root = a->rootContext;
    Walk walk{cb, user, recursive, {}};
    return TraverseImpl(a, &root, walk, 0);
}

// ---- adding and removing ----------------------------------------------------------------------------

void yfsInvalidateHash(yfsArchive* a) {
    if (a->hash) {
        yfsFreePathHash(a, 1);
    } else if (!a->device.readOnly) {
        // A cache file written in the same second as this change would still pass the time test, so
        // a writable archive removes it on every change, table or not.
        std::remove(yfsCachePath(a));
    }
}

int yfsDirAddEntry(yfsArchive* a, yfsDirContext* ctx, const char* name, uint8_t type, yfsEntry* entryOut,
                   uint32_t* blockOut) {
    if (!a)
        return yfsERR_BLOCKDEV;
    if (a->device.readOnly)
        return yfsSetError(a, yfsERR_DEVICEREADONLY);
    int length = name ? static_cast<int>(std::strlen(name)) : 0;
    // Names are stored with a one-byte length: 256-character names (which the path split lets
    // through) and empty ones cannot be stored.
    if (length < 1 || length > 255)
        return yfsSetError(a, yfsERR_PATHNOTFOUND);
    yfsInvalidateHash(a);
    if (!ctx)
        ctx = &a->rootContext;
    // The test covers live entries of either kind, so a file and a directory cannot share a name.
    // Deleted entries do not count, which lets a name be used again.
    if (FindLive(a, ctx, name, length, -1, nullptr, nullptr))
        return yfsSetError(a, yfsERR_EXISTING);
    // The add updates ctx itself, and AddToDir also writes its entry to disk. Other copies of the
    // same directory keep the old values until they are refreshed.
    int rc = ctx->isRoot ? AddToRoot(a, name, length, type, entryOut, blockOut)
                         : AddToDir(a, ctx, name, length, type, entryOut, blockOut);
    return yfsSetError(a, rc);
}

int yfsDirRemoveEntry(yfsDirContext* ctx, yfsArchive* a, const char* name, int recursive, int filesOnly, int keepData) {
    if (!a)
        return yfsERR_BLOCKDEV;
    if (a->device.readOnly)
        return yfsSetError(a, yfsERR_DEVICEREADONLY);
    yfsInvalidateHash(a);
    if (!ctx)
        ctx = &a->rootContext;
    int length = name ? static_cast<int>(std::strlen(name)) : 0;
    uint8_t block[kYfsBlockSize];
    bool found = false, emptied = false;
    if (ctx->isRoot) {
        for (int i = 0; i < 256 && a->root[i] != kYfsNoBlock; ++i) {
            if (yfsDevReadBlock(&a->device, a->root[i], block) != yfsOK)
                continue;
            int rc = RemoveInBlock(a, ctx, a->root[i], block, name, length, recursive, filesOnly, keepData, &found,
                                   &emptied);
            // Leaves the loop at the first match, even when the removal reported an error; the
            // root has no entry of its own to update.
            if (found || rc != yfsOK)
                return yfsSetError(a, rc);
        }
        return yfsSetError(a, yfsERR_ENTRYNOTFOUND);
    }
    yfsEntry& dir = ctx->entry;
    for (int slot = 0; slot < 16; ++slot) {
        uint32_t id = dir.blocks[slot];
        if (id == kYfsNoBlock)
            continue;
        if (slot < 8) {
            if (yfsDevReadBlock(&a->device, id, block) != yfsOK)
                continue;
            int rc = RemoveInBlock(a, ctx, id, block, name, length, recursive, filesOnly, keepData, &found, &emptied);
            if (!found && rc == yfsOK)
                continue;
            if (rc == yfsERR_ENTRYISDIR)
                return yfsSetError(a, rc);
            // RemoveInBlock has already freed the block at this point, so the slot must be cleared
            // before the directory entry is written, or the directory would go on naming a block
            // the allocator may hand out again.
            if (emptied) {
                dir.blocks[slot] = kYfsNoBlock;
                dir.blockCount -= 1;
            }
            int wr = yfsWriteEntry(a, &dir, ctx->block);
            // The directory entry is written even after a failed removal, since its size and slots
            // may have changed; the removal's error takes precedence over the write's.
            return yfsSetError(a, rc != yfsOK ? rc : wr);
        }
        uint8_t ib[kYfsBlockSize];
        if (yfsDevReadBlock(&a->device, id, ib) != yfsOK)
            continue;
        uint32_t ids[256];
        ReadIds(ib, ids);
        for (int j = 0; j < 256; ++j) {
            if (ids[j] == kYfsNoBlock || yfsDevReadBlock(&a->device, ids[j], block) != yfsOK)
                continue;
            int rc =
                RemoveInBlock(a, ctx, ids[j], block, name, length, recursive, filesOnly, keepData, &found, &emptied);
            if (!found && rc == yfsOK)
                continue;
            if (rc == yfsERR_ENTRYISDIR)
                return yfsSetError(a, rc);
            if (emptied) {
                ids[j] = kYfsNoBlock;
                dir.blockCount -= 1;
                bool any = false;
                for (uint32_t m : ids)
                    any = any || m != kYfsNoBlock;
                // When the last member goes, the index block goes with it, and blockCount drops by
                // two in total. Otherwise the index block is rewritten without the freed id.
                if (!any) {
                    yfsDevFreeBlock(&a->device, id);
                    dir.blocks[slot] = kYfsNoBlock;
                    dir.blockCount -= 1;
                } else {
                    WriteIdBlock(a, id, ids);
                }
            }
            int wr = yfsWriteEntry(a, &dir, ctx->block);
            return yfsSetError(a, rc != yfsOK ? rc : wr);
        }
    }
    return yfsSetError(a, yfsERR_ENTRYNOTFOUND);
}

// Gives other source files access to the helper above. Use it after a directory's entry has come
// to a new block or offset, with dir holding its current block list; otherwise ".." in its
// children would read the old place.
int yfsRelinkChildren(yfsArchive* a, const yfsEntry& dir, uint32_t block, uint16_t offset) {
    return RelinkChildren(a, dir, block, offset);
}
