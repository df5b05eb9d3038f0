// Archive directory operations by path: make, delete, rename, copy, listing searches and entry fields.
#include <cstdio>

#include "core/archive/archive_local.h"
#include "platform/os/byte_order.h"

namespace {

// The test works on a normalised copy, so the caller's text stays as it is, and a null path counts
// as an empty one. The split writes into a->components, which path walks share, so callers ask
// this before the walk whose last component they need.
bool IsRootPath(yfsArchive* a, const char* path) {
    char buf[kYfsMaxPath];
    std::snprintf(buf, sizeof(buf), "%s", path ? path : "");
    yfsNormalizePath(buf);
    yfsPathComponent* comps = a->components;
    int n = yfsSplitPath(comps, buf);
    return n == 1 && comps[0].length == 0;
}

// Valid just after a walk or lookup. The next path call writes over the components, which is why
// callers copy the name into a local buffer.
const yfsPathComponent& LastComponent(yfsArchive* a) {
    return a->components[a->componentCount - 1];
}

// Adds an entry of `type` at `path` (walks to the parent first).
int AddByPath(yfsArchive* a, const char* path, uint8_t type, yfsEntry* entryOut, uint32_t* blockOut) {
    // Without an archive there is nowhere to record an error, so the code is returned directly
    // instead of through yfsSetError.
    if (!a)
        return yfsERR_BLOCKDEV;
    if (a->device.readOnly)
        return yfsSetError(a, yfsERR_DEVICEREADONLY);
    if (IsRootPath(a, path))
        return yfsSetError(a, yfsERR_ROOTDIR);
    // The 1 stops the walk at the parent, which becomes a->current, and leaves the last component
    // as a name to use in it. yfsDirExists and yfsChdir pass 0 to resolve the whole path.
    int rc = yfsWalkPath(a, path, 1);
    if (rc != yfsOK)
        return rc;
    char name[257];
    std::snprintf(name, sizeof(name), "%s", LastComponent(a).name);
    rc = yfsDirAddEntry(a, &a->current, name, type, entryOut, blockOut);
    // a->base and a->current hold directory entries by value, so a change to a directory can leave
    // those copies behind until they are refreshed.
    if (rc == yfsOK)
        yfsRefreshContexts(a);
    return rc;
}

// The name is copied by its length, without a terminator, so the clearing has to come first: its
// zeros end the name.
void FillFindData(const yfsEntry& e, yfsFindData* out) {
    std::memset(out, 0, sizeof(*out));
    out->type = e.type;
    out->size = e.size;
    out->time = e.time;
    std::memcpy(out->name, e.name, e.nameLength);
    // Flags and original size are read from file entries alone; other types report no flags and
    // give their stored size in both size fields.
    out->flags = e.type == kYfsTypeFile ? yfsEntryFlags(e) : 0;
    out->originalSize = e.type == kYfsTypeFile ? yfsEntryOriginalSize(e) : e.size;
}

// The iterator also yields entries marked deleted. yfsFindFirst and yfsFindNext both filter
// through here, so they agree on what a listing contains.
bool NextLive(yfsDirIter* it, yfsArchive* a, yfsEntry* out) {
    uint32_t block = 0;
    while (yfsDirIterNext(it, a, out, &block)) {
        if (out->type != kYfsTypeDeleted)
            return true;
    }
    return false;
}

// Renames or moves; `fileOnly` restricts the old entry to files.
int RenameImpl(yfsArchive* a, const char* oldPath, const char* newPath, bool fileOnly) {
    if (!a)
        return yfsERR_BLOCKDEV;
    if (a->device.readOnly)
        return yfsSetError(a, yfsERR_DEVICEREADONLY);
    if (IsRootPath(a, oldPath) || IsRootPath(a, newPath))
        return yfsSetError(a, yfsERR_ROOTDIR);
    yfsEntry old;
    uint32_t oldBlock = 0;
    // The lookup leaves the parent in a->current and the name in the components. The old full path
    // and name are taken from that state at once, because the walk to newPath replaces both.
    int rc = yfsLookupEntry(a, oldPath, &old, &oldBlock);
    if (rc != yfsOK)
        return rc;
    // A directory is reported as not found here, just as if no file had that name.
    if (fileOnly && old.type != kYfsTypeFile)
        return yfsSetError(a, yfsERR_ENTRYNOTFOUND);
    char oldFull[kYfsMaxPath];
    // Built from the resolved parent's path and not from the caller's text, so the prefix test
    // below compares old and new in the same form.
    if (!yfsJoinPath(oldFull, sizeof(oldFull), a->current.isRoot ? nullptr : a->current.path, LastComponent(a).name)) {
        return yfsSetError(a, yfsERR_PATHNOTFOUND);
    }
    char oldName[257];
    std::snprintf(oldName, sizeof(oldName), "%s", LastComponent(a).name);

    // Check the target before the old entry is touched: removing first and failing to add afterwards
    // would lose the entry and leave its blocks owned by nothing.
    rc = yfsWalkPath(a, newPath, 1);
    if (rc != yfsOK)
        return rc;
    char newName[257];
    std::snprintf(newName, sizeof(newName), "%s", LastComponent(a).name);
    char newFull[kYfsMaxPath];
    if (!yfsJoinPath(newFull, sizeof(newFull), a->current.isRoot ? nullptr : a->current.path, newName)) {
        return yfsSetError(a, yfsERR_PATHNOTFOUND);
    }
    // This also covers renaming an entry to the very same path, which ends with yfsERR_EXISTING
    // and changes nothing.
    yfsEntry probe;
    if (yfsLookupEntry(a, newPath, &probe, nullptr) == yfsOK)
        return yfsSetError(a, yfsERR_EXISTING);
    // A directory moved below itself would become its own ancestor: a cycle nothing can reach.
    size_t oldLen = std::strlen(oldFull);
    // With oldFull "x/ab", oldLen is 4: "x/ab/c" has '/' at index 4 and is refused, while "x/abc"
    // has 'c' there and passes. Without the separator test, siblings that share a prefix would be
    // refused too.
    if (old.type == kYfsTypeDir && std::strncmp(newFull, oldFull, oldLen) == 0 && newFull[oldLen] == '/') {
        return yfsSetError(a, yfsERR_INVALIDDIR);
    }

    // The target checks moved a->current, so it has to be brought back to the old parent before
    // anything is removed from it.
    rc = yfsWalkPath(a, oldPath, 1);
    if (rc != yfsOK)
        return rc;
    // The last argument is 1 here and 0 in yfsDelete: the entry goes, but its blocks must stay
    // allocated because the new entry takes over the same block ids below.
    rc = yfsDirRemoveEntry(&a->current, a, oldName, 0, 0, 1);
    if (rc != yfsOK)
        return rc;
    yfsRefreshContexts(a);
    // The cached directory may be the one just moved (or below it).
    yfsDropDirCache(a);

    rc = yfsWalkPath(a, newPath, 1);
    yfsEntry added;
    uint32_t addedBlock = 0;
    if (rc == yfsOK)
        rc = yfsDirAddEntry(a, &a->current, newName, old.type, &added, &addedBlock);
    if (rc != yfsOK)
        return rc;
    // The contents move by handing over size, block count and block ids, so no data block is
    // copied however large the file is.
    added.size = old.size;
    added.blockCount = old.blockCount;
    std::memcpy(added.blocks, old.blocks, sizeof(old.blocks));
    if (old.type == kYfsTypeFile)
        std::memcpy(added.typeData, old.typeData, sizeof(old.typeData));
    rc = yfsWriteEntry(a, &added, addedBlock);
    // A moved directory's entry sits at a new block and offset, and the children have to be
    // relinked to that place. Files have nothing below them.
    if (rc == yfsOK && old.type == kYfsTypeDir)
        rc = yfsRelinkChildren(a, added, addedBlock, added.offset);
    yfsRefreshContexts(a);
    yfsDropDirCache(a);
    return yfsSetError(a, rc);
}

}  // namespace

int yfsMkdir(yfsArchive* a, const char* path) {
    return AddByPath(a, path, kYfsTypeDir, nullptr, nullptr);
}

int yfsCreateFile(yfsArchive* a, const char* path) {
    return AddByPath(a, path, kYfsTypeFile, nullptr, nullptr);
}

// Common body of yfsRemoveDir, which is recursive and takes either type, and yfsDeleteFile, which
// is limited to files. Both limits are applied by yfsDirRemoveEntry, and the directory cache is
// dropped whether or not the removal succeeded.
int yfsDelete(const char* path, yfsArchive* a, int recursive, int filesOnly) {
    if (!a)
        return yfsERR_BLOCKDEV;
    if (a->device.readOnly)
        return yfsSetError(a, yfsERR_DEVICEREADONLY);
    if (IsRootPath(a, path))
        return yfsSetError(a, yfsERR_ROOTDIR);
    int rc = yfsWalkPath(a, path, 1);
    if (rc != yfsOK)
        return rc;
    char name[257];
    std::snprintf(name, sizeof(name), "%s", LastComponent(a).name);
    rc = yfsDirRemoveEntry(&a->current, a, name, recursive, filesOnly, 0);
    if (rc == yfsOK)
        yfsRefreshContexts(a);
    // The directory cache may hold the removed directory.
    yfsDropDirCache(a);
    return rc;
}

int yfsRemoveDir(yfsArchive* a, const char* path) {
    return yfsDelete(path, a, 1, 0);
}

int yfsDeleteFile(yfsArchive* a, const char* path) {
    return yfsDelete(path, a, 0, 1);
}

// The walk leaves a->current at the directory it found, while the working directory in a->base is
// untouched. The root has no entry of its own, so its time is given as 0.
int yfsDirExists(yfsArchive* a, const char* path, uint32_t* timeOut) {
    if (!a || yfsWalkPath(a, path, 0) != yfsOK)
        return 0;
    if (timeOut)
        *timeOut = a->current.isRoot ? 0 : a->current.entry.time;
    return 1;
}

int yfsRename(yfsArchive* a, const char* oldPath, const char* newPath) {
    return RenameImpl(a, oldPath, newPath, false);
}

int yfsMoveFile(yfsArchive* a, const char* oldPath, const char* newPath) {
    return RenameImpl(a, oldPath, newPath, true);
}

// Copies the stored bytes without decoding them. An enciphered or compressed file therefore stays
// so, and its salt, opaque bytes, flags and original size have to go along for the copy to be
// readable.
int yfsCopyFile(yfsArchive* a, const char* sourcePath, const char* targetPath) {
    if (!a)
        return yfsERR_BLOCKDEV;
    uint32_t salt = 0;
    uint8_t opaque[16] = {};
    uint8_t flags = 0;
    yfsFile* src = yfsOpen("r", a, sourcePath, &salt, opaque, &flags);
    if (!src)
        return a->lastError;
    uint32_t original = yfsGetOriginalSize(src);
    yfsFile* dst = yfsOpen("w", a, targetPath, nullptr, nullptr, nullptr);
    if (!dst) {
        // Kept before the source is closed, so that the failed open is what gets reported.
        int rc = a->lastError;
        yfsClose(src);
        return yfsSetError(a, rc);
    }
    uint8_t copyBuf[8192];
    long n;
    int rc = yfsOK;
    while ((n = yfsRawRead(src, copyBuf, sizeof(copyBuf))) > 0) {
        if (yfsRawWrite(dst, copyBuf, n) != n) {
            rc = dst->status ? dst->status : yfsERR_INVALID_FILE;
            break;
        }
    }
    // A failed read gives a short count or 0, which ends the loop just as the end of the file
    // does; the source's status tells the two apart.
    if (rc == yfsOK && src->status != yfsOK)
        rc = src->status;
    // These fields must be set before yfsClose writes the entry. Non-zero flags also make yfsClose
    // keep the original size instead of replacing it with the stored size.
    yfsSetFileInfo(dst, salt, opaque, flags);
    yfsSetOriginalSize(dst, original);
    yfsClose(src);
    int closeRc = yfsClose(dst);
    return yfsSetError(a, rc != yfsOK ? rc : closeRc);
}

int yfsChdir(const char* path, yfsArchive* a) {
    if (!a)
        return yfsERR_BLOCKDEV;
    int rc = yfsWalkPath(a, path, 0);
    // The walk works in a->current, and the base is replaced after success alone, so a failed
    // change leaves the working directory as it was.
    if (rc == yfsOK)
        a->base = a->current;
    return rc;
}

int yfsGetCwd(yfsArchive* a, char* buffer, int length) {
    if (!a || !buffer || length < 1)
        return yfsERR_BLOCKDEV;
    std::snprintf(buffer, static_cast<size_t>(length), "%s", a->base.path);
    return yfsOK;
}

int yfsTraversePath(yfsArchive* a, const char* path, yfsTraverseCallback cb, void* user, int recursive) {
    yfsDirContext* ctx = yfsResolveDir(a, path);
    if (!ctx)
        return a ? a->lastError : yfsERR_BLOCKDEV;
    // The traversal runs on a copy, so path calls made by the callback cannot change the directory
    // context under it.
    yfsDirContext copy = *ctx;
    int rc = yfsTraverseDir(a, &copy, cb, user, recursive);
    // A callback that asks to stop has ended the walk on purpose, so this counts as success.
    return rc == kYfsWalkStop ? yfsOK : rc;
}

int yfsTraverseCwd(yfsArchive* a, yfsTraverseCallback cb, void* user, int recursive) {
    if (!a)
        return yfsERR_BLOCKDEV;
    yfsDirContext copy = a->base;
    return yfsTraverseDir(a, &copy, cb, user, recursive);
}

// ---- directory iteration and searches ---------------------------------------------------------------

void yfsDirIterFirst(const yfsEntry* dir, yfsDirIter* it, yfsArchive*) {
    std::memset(it, 0, sizeof(*it));
    // A null entry stands for the root, whose block ids come from a->root. Any other directory's
    // entry is copied, so later walks that change the caller's context do not disturb the
    // iteration.
    if (dir) {
        it->dir = *dir;
    } else {
        it->isRoot = 1;
    }
    it->indirectSlot = -1;
}

namespace {

// False has two meanings: with *end set the block was empty and the listing is over; with *end
// clear the block could not be read and AdvanceBlock goes on to the next one.
bool LoadDirBlock(yfsDirIter* it, yfsArchive* a, uint32_t id, bool* end) {
    if (yfsDevReadBlock(&a->device, id, it->block) != yfsOK)
        return false;
    uint32_t count = os::LoadLE32(it->block);
    // A block with no entries ends the listing.
    if (count == 0) {
        *end = true;
        return false;
    }
    // At most 256 entries are taken from a block, whatever its count says. They start right after
    // the 4-byte count.
    it->left = count > 256 ? 256 : static_cast<int>(count);
    it->next = 4;
    return true;
}

// Loads the next block with entries and keeps its place in slot and indirectSlot between calls.
// Slots 0 to 7 of a directory name entry blocks directly; slots 8 to 15 each name a block of 256
// further ids.
bool AdvanceBlock(yfsDirIter* it, yfsArchive* a) {
    bool end = false;
    if (it->isRoot) {
        while (it->slot < 256 && !end) {
            uint32_t id = a->root[it->slot++];
            // In the root the first missing id ends the list, whereas a missing id in a directory
            // is skipped.
            if (id == kYfsNoBlock)
                return false;
            if (LoadDirBlock(it, a, id, &end))
                return true;
        }
        return false;
    }
    while (it->slot < 16 && !end) {
        uint32_t id = it->dir.blocks[it->slot];
        if (it->slot < 8) {
            ++it->slot;
            if (id != kYfsNoBlock && LoadDirBlock(it, a, id, &end))
                return true;
            continue;
        }
        if (it->indirectSlot < 0) {
            if (id == kYfsNoBlock || yfsDevReadBlock(&a->device, id, it->block) != yfsOK) {
                ++it->slot;
                continue;
            }
            // The ids need a copy of their own because LoadDirBlock reuses it->block for the
            // entries.
            for (int i = 0; i < 256; ++i)
                it->indirect[i] = os::LoadLE32(it->block + 4 * i);
            it->indirectSlot = 0;
        }
        while (it->indirectSlot < 256 && !end) {
            uint32_t mid = it->indirect[it->indirectSlot++];
            if (mid != kYfsNoBlock && LoadDirBlock(it, a, mid, &end))
                return true;
        }
        // Back to -1, so that the next slot loads its own id block.
        it->indirectSlot = -1;
        ++it->slot;
    }
    return false;
}

}  // namespace

bool yfsDirIterNext(yfsDirIter* it, yfsArchive* a, yfsEntry* out, uint32_t*) {
    for (;;) {
        if (it->left > 0) {
            if (yfsEntryDecode(it->block, it->next, out)) {
                --it->left;
                // Entries vary in length and follow each other directly: one at offset 4 that is
                // 40 bytes long puts the next at 44.
                it->next += static_cast<uint32_t>(yfsEntryLength(*out));
                return true;
            }
            // An entry that does not decode gives no length to step over, so the rest of this
            // block is given up and the next block is tried.
            it->left = 0;
        }
        if (!AdvanceBlock(it, a))
            return false;
    }
}

// Returns the slot number as the handle, or -1 when the slots are used up, the path does not
// resolve or nothing is listed. The slot is claimed after the first entry is found, so a failed
// call needs no yfsFindClose.
int yfsFindFirst(yfsArchive* a, const char* path, yfsFindData* out) {
    if (!a || !out)
        return -1;
    int handle = -1;
    for (int i = 0; i < kYfsSearchHandleCount; ++i) {
        if (!a->searches[i].inUse) {
            handle = i;
            break;
        }
    }
    if (handle < 0)
        return -1;
    if (yfsWalkPath(a, path, 0) != yfsOK)
        return -1;
    yfsSearchHandle& s = a->searches[handle];
    yfsDirIterFirst(a->current.isRoot ? nullptr : &a->current.entry, &s.iter, a);
    yfsEntry e;
    if (!NextLive(&s.iter, a, &e))
        return -1;
    s.inUse = 1;
    FillFindData(e, out);
    return handle;
}

int yfsFindNext(yfsArchive* a, int handle, yfsFindData* out) {
    if (!a || !out || handle < 0 || handle >= kYfsSearchHandleCount || !a->searches[handle].inUse)
        return -1;
    yfsSearchHandle& s = a->searches[handle];
    yfsEntry e;
    if (!NextLive(&s.iter, a, &e)) {
        // The end of the listing frees the handle by itself. Its number may then go to a newer
        // search, so the caller should not use or close it again.
        s.inUse = 0;
        return -1;
    }
    FillFindData(e, out);
    return 0;
}

int yfsFindClose(int handle, yfsArchive* a) {
    if (a && handle >= 0 && handle < kYfsSearchHandleCount)
        a->searches[handle].inUse = 0;
    return 0;
}

// ---- entry fields by path ---------------------------------------------------------------------------

uint32_t yfsGetEntryTime(yfsArchive* a, const char* path) {
    yfsEntry e;
    // A result of 0 can mean a failed lookup or a stored time of 0.
    return yfsLookupEntry(a, path, &e, nullptr) == yfsOK ? e.time : 0;
}

int yfsSetEntryTime(yfsArchive* a, const char* path, uint32_t time) {
    yfsEntry e;
    uint32_t block = 0;
    int rc = yfsLookupEntry(a, path, &e, &block);
    if (rc != yfsOK)
        return rc;
    if (a->device.readOnly)
        return yfsSetError(a, yfsERR_DEVICEREADONLY);
    e.time = time;
    // The lookup supplied both the entry and the block it lives in, so the changed copy goes back
    // to the same place.
    return yfsWriteEntry(a, &e, block);
}

uint32_t yfsGetEntrySize(yfsArchive* a, const char* path) {
    yfsEntry e;
    if (yfsLookupEntry(a, path, &e, nullptr) != yfsOK)
        return 0;
    // A compressed file's stored size differs from what a reader gets, so files report the
    // original size.
    return e.type == kYfsTypeFile ? yfsEntryOriginalSize(e) : e.size;
}

int yfsSetEntrySize(yfsArchive* a, const char* path, uint32_t size) {
    yfsEntry e;
    uint32_t block = 0;
    int rc = yfsLookupEntry(a, path, &e, &block);
    if (rc != yfsOK)
        return rc;
    if (e.type != kYfsTypeFile)
        return yfsSetError(a, yfsERR_INVALIDTYPE);
    if (a->device.readOnly)
        return yfsSetError(a, yfsERR_DEVICEREADONLY);
    // This changes the recorded original size alone; the stored size and the data blocks stay as
    // they are.
    yfsEntrySetOriginalSize(e, size);
    return yfsWriteEntry(a, &e, block);
}

void yfsSetDirCache(yfsArchive* a, int enable) {
    if (!a)
        return;
    a->dirCacheEnabled = enable ? 1 : 0;
    // Turning the cache off also drops its contents, so nothing old is found when it is turned on
    // again.
    if (!enable)
        yfsDropDirCache(a);
}

int yfsGetDirCache(yfsArchive* a) {
    return a ? a->dirCacheEnabled : 0;
}
