// Path hash of an archive: file path -> entry place, built by a tree walk and kept in a ".cch" file.
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "core/archive/archive_local.h"
#include "platform/os/byte_order.h"
#include "platform/os/path.h"

namespace {

const uint8_t kMagic[4] = {'C', 'C', 'H', 0};
constexpr uint32_t kNodeImageSize = 16;
// The smallest node record in a cache file: image, path length and at least the terminating zero.
constexpr uint64_t kMinNodeRecord = kNodeImageSize + 4 + 1;

char gCachePath[1100];

// After the buckets the cache file carries the identity of the archive it was built from: its size, device
// and inode. Readers of the bucket layout stop before it; this reader requires it, so that an archive replaced
// by another (copied or unpacked with older times kept) never answers from the other's table.
const uint8_t kIdentityTag[4] = {'Z', 'X', 'I', 'D'};
struct ArchiveIdentity {
    uint64_t size = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const ArchiveIdentity&) const = default;
};

// The archive's stat, from its open host file when there is one.
bool StatArchive(yfsArchive* a, struct stat* st) {
    if (a->device.fd >= 0)
        return fstat(a->device.fd, st) == 0;
    return stat(os::ResolvePath(a->device.path).c_str(), st) == 0;
}

ArchiveIdentity IdentityOf(const struct stat& st) {
    ArchiveIdentity id;
    id.size = static_cast<uint64_t>(st.st_size);
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    return id;
}

void FreeNodes(yfsArchive* a) {
    if (!a->hash)
        return;
    for (int b = 0; b < kYfsHashBuckets; ++b) {
        yfsPathNode* n = a->hash[b];
        while (n) {
            yfsPathNode* next = n->next;
            yfsFree(n->path);
            if (!a->hashNodes)
                yfsFree(n);
            n = next;
        }
    }
    yfsFree(a->hashNodes);
    yfsFree(a->hash);
    a->hashNodes = nullptr;
    a->hash = nullptr;
    a->options &= ~kYfsOptNodesInOneAllocation;
    a->hashBlockId = kYfsNoBlock;
}

struct BuildState {
    int error;
};

int AddNode(yfsArchive* a, yfsEntry* entry, uint32_t block, yfsDirContext* parent, void* user) {
    if (entry->type != kYfsTypeFile)
        return 0;
    char path[kYfsMaxPath];
    if (!yfsJoinPath(path, sizeof(path), parent ? parent->path : nullptr, entry->name))
        return 0;
    size_t n = std::strlen(path);
    auto* node = static_cast<yfsPathNode*>(yfsCalloc(sizeof(yfsPathNode)));
    char* copy = static_cast<char*>(yfsMalloc(n + 1));
    if (!node || !copy) {
        yfsFree(node);
        yfsFree(copy);
        static_cast<BuildState*>(user)->error = yfsERR_OUTOFMEM;
        return yfsERR_OUTOFMEM;
    }
    std::memcpy(copy, path, n + 1);
    node->path = copy;
    node->block = block;
    node->offset = entry->offset;
    uint32_t bucket = yfsHashString(copy) & (kYfsHashBuckets - 1);
    node->next = a->hash[bucket];
    a->hash[bucket] = node;
    return 0;
}

bool ReadU32(FILE* f, uint32_t* v) {
    uint8_t b[4];
    if (std::fread(b, 1, 4, f) != 4)
        return false;
    *v = os::LoadLE32(b);
    return true;
}

bool ReadI64(FILE* f, int64_t* v) {
    uint8_t b[8];
    if (std::fread(b, 1, 8, f) != 8)
        return false;
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i)
        u = (u << 8) | b[i];
    *v = static_cast<int64_t>(u);
    return true;
}

void WriteU32(FILE* f, uint32_t v) {
    uint8_t b[4];
    os::StoreLE32(b, v);
    std::fwrite(b, 1, 4, f);
}

void WriteU64(FILE* f, uint64_t v) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<uint8_t>(v >> (8 * i));
    std::fwrite(b, 1, 8, f);
}

bool ReadIdentity(FILE* f, ArchiveIdentity* id) {
    uint8_t tag[4];
    int64_t size = 0;
    int64_t device = 0;
    int64_t inode = 0;
    if (std::fread(tag, 1, 4, f) != 4 || std::memcmp(tag, kIdentityTag, 4) != 0)
        return false;
    if (!ReadI64(f, &size) || !ReadI64(f, &device) || !ReadI64(f, &inode))
        return false;
    id->size = static_cast<uint64_t>(size);
    id->device = static_cast<uint64_t>(device);
    id->inode = static_cast<uint64_t>(inode);
    return true;
}

// Reads the node lists after the bucket count; false on any inconsistency.
bool ReadBuckets(yfsArchive* a, FILE* f, bool magic, uint64_t fileBytes) {
    uint32_t total = 0;
    if (magic) {
        if (!ReadU32(f, &total))
            return false;
        // Every node takes at least kMinNodeRecord bytes of the file.
        if (total > fileBytes / kMinNodeRecord)
            return false;
    }
    a->hash = static_cast<yfsPathNode**>(yfsCalloc(sizeof(yfsPathNode*) * kYfsHashBuckets));
    if (!a->hash)
        return false;
    if (magic && total > 0) {
        a->hashNodes = static_cast<yfsPathNode*>(yfsCalloc(sizeof(yfsPathNode) * total));
        if (!a->hashNodes)
            return false;
    }
    uint64_t used = 0;
    for (int b = 0; b < kYfsHashBuckets; ++b) {
        uint32_t count = 0;
        if (!ReadU32(f, &count))
            return false;
        if (count > fileBytes / kMinNodeRecord)
            return false;
        yfsPathNode* tail = nullptr;
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t image[kNodeImageSize];
            uint32_t length = 0;
            if (std::fread(image, 1, sizeof(image), f) != sizeof(image) || !ReadU32(f, &length))
                return false;
            if (length < 1 || length > kYfsMaxPath)
                return false;
            yfsPathNode* node;
            if (magic) {
                if (used >= total)
                    return false;
                node = &a->hashNodes[used++];
            } else {
                node = static_cast<yfsPathNode*>(yfsCalloc(sizeof(yfsPathNode)));
                if (!node)
                    return false;
            }
            // Link first, so a failure below still frees the node with the table.
            if (tail) {
                tail->next = node;
            } else {
                a->hash[b] = node;
            }
            tail = node;
            node->block = os::LoadLE32(image + 8);
            node->offset = os::LoadLE16(image + 12);
            node->path = static_cast<char*>(yfsCalloc(length + 1));
            if (!node->path)
                return false;
            if (std::fread(node->path, 1, length, f) != length)
                return false;
            node->path[length] = '\0';
        }
    }
    return true;
}

}  // namespace

uint32_t yfsHashString(const char* s) {
    uint32_t h = 0;
    for (const auto* p = reinterpret_cast<const unsigned char*>(s); *p; ++p)
        h = h * 31 + *p;
    return h;
}

const char* yfsCachePath(yfsArchive* a) {
    std::string resolved = os::ResolvePath(a->device.path);
    std::snprintf(gCachePath, sizeof(gCachePath), "%s.cch", resolved.c_str());
    return gCachePath;
}

void yfsFreePathHash(yfsArchive* a, int deleteFile) {
    if (!a)
        return;
    FreeNodes(a);
    if (deleteFile)
        std::remove(yfsCachePath(a));
}

int yfsLoadPathCache(yfsArchive* a) {
    struct stat st;
    if (!StatArchive(a, &st))
        return 0;
    FILE* f = std::fopen(yfsCachePath(a), "rb");
    if (!f)
        return 0;
    struct stat cst;
    uint64_t fileBytes = fstat(fileno(f), &cst) == 0 ? static_cast<uint64_t>(cst.st_size) : 0;
    FreeNodes(a);
    uint8_t head[4];
    int64_t written = 0;
    uint32_t buckets = 0;
    bool ok = std::fread(head, 1, 4, f) == 4;
    bool magic = ok && std::memcmp(head, kMagic, 4) == 0;
    if (ok && !magic)
        ok = std::fseek(f, 0, SEEK_SET) == 0;
    ok = ok && ReadI64(f, &written);
    // Valid only when written at or after the archive's last change.
    ok = ok && written >= static_cast<int64_t>(st.st_mtime);
    ok = ok && ReadU32(f, &buckets) && buckets == kYfsHashBuckets;
    ok = ok && ReadBuckets(a, f, magic, fileBytes);
    // The time alone does not tell archives apart: the table must have been built from this very file.
    ArchiveIdentity recorded;
    ok = ok && ReadIdentity(f, &recorded) && recorded == IdentityOf(st);
    std::fclose(f);
    if (!ok) {
        FreeNodes(a);
        return 0;
    }
    if (magic)
        a->options |= kYfsOptNodesInOneAllocation;
    a->hashBlockId = kYfsNoBlock;
    return 1;
}

void yfsSavePathCache(yfsArchive* a) {
    if (!a->hash)
        return;
    FILE* f = std::fopen(yfsCachePath(a), "wb");
    if (!f)
        return;
    std::fwrite(kMagic, 1, 4, f);
    uint64_t now = static_cast<uint64_t>(yfsUnixTime());
    uint8_t t[8];
    for (int i = 0; i < 8; ++i)
        t[i] = static_cast<uint8_t>(now >> (8 * i));
    std::fwrite(t, 1, 8, f);
    WriteU32(f, kYfsHashBuckets);
    uint32_t total = 0;
    for (int b = 0; b < kYfsHashBuckets; ++b) {
        for (yfsPathNode* n = a->hash[b]; n; n = n->next)
            ++total;
    }
    WriteU32(f, total);
    for (int b = 0; b < kYfsHashBuckets; ++b) {
        uint32_t count = 0;
        for (yfsPathNode* n = a->hash[b]; n; n = n->next)
            ++count;
        WriteU32(f, count);
        for (yfsPathNode* n = a->hash[b]; n; n = n->next) {
            // Bytes 0-7 held the writer's pointers; this writer stores zeros there.
            uint8_t image[kNodeImageSize] = {};
            os::StoreLE32(image + 8, n->block);
            os::StoreLE16(image + 12, n->offset);
            std::fwrite(image, 1, sizeof(image), f);
            uint32_t length = static_cast<uint32_t>(std::strlen(n->path)) + 1;
            WriteU32(f, length);
            std::fwrite(n->path, 1, length, f);
        }
    }
    struct stat st;
    if (StatArchive(a, &st)) {
        std::fwrite(kIdentityTag, 1, 4, f);
        ArchiveIdentity id = IdentityOf(st);
        WriteU64(f, id.size);
        WriteU64(f, id.device);
        WriteU64(f, id.inode);
    }
    std::fclose(f);
}

int yfsBuildPathHash(int flags, yfsArchive* a) {
    FreeNodes(a);
    if (flags & kYfsOpenNoHash)
        return yfsOK;
    if (yfsLoadPathCache(a))
        return yfsOK;
    if (flags & kYfsOpenNoHashBuild)
        return yfsOK;
    if (!a->device.readOnly && (flags & kYfsOpenLoadCache))
        return yfsOK;
    a->hash = static_cast<yfsPathNode**>(yfsCalloc(sizeof(yfsPathNode*) * kYfsHashBuckets));
    if (!a->hash)
        return yfsSetError(a, yfsERR_OUTOFMEM);
    BuildState state{yfsOK};
    int rc = yfsTraverseRoot(a, AddNode, &state, 1);
    if (rc != yfsOK && rc != kYfsWalkStop) {
        // A half-built table would make opens of the missing files fail: drop it.
        FreeNodes(a);
        return yfsSetError(a, rc);
    }
    yfsSavePathCache(a);
    a->lastError = yfsOK;
    return yfsOK;
}

yfsPathNode* yfsHashFind(yfsArchive* a, const char* normalizedPath) {
    if (!a || !a->hash || !normalizedPath)
        return nullptr;
    uint32_t bucket = yfsHashString(normalizedPath) & (kYfsHashBuckets - 1);
    for (yfsPathNode* n = a->hash[bucket]; n; n = n->next) {
        if (std::strcmp(n->path, normalizedPath) == 0)
            return n;
    }
    return nullptr;
}

int yfsHashLookup(yfsArchive* a, const char* path, yfsEntry* entryOut, uint32_t* blockOut, char* pathOut) {
    if (!a || !a->hash || !path)
        return 0;
    char buf[kYfsMaxPath + 1];
    std::snprintf(buf + 1, kYfsMaxPath, "%s", path);
    yfsNormalizePath(buf + 1);
    char* p = buf + 1;
    bool atRoot = a->base.isRoot != 0;
    if (*p == '.') {
        if (!atRoot)
            return 0;
        ++p;
    }
    if (*p != '/') {
        if (!atRoot)
            return 0;
        *--p = '/';
    }
    yfsPathNode* node = yfsHashFind(a, p);
    if (!node)
        return 0;
    if (node->block != a->hashBlockId) {
        a->hashBlockId = kYfsNoBlock;
        if (yfsDevReadBlock(&a->device, node->block, a->hashBlock) != yfsOK)
            return 0;
        a->hashBlockId = node->block;
    }
    yfsEntry e;
    // A node from a damaged cache file may point anywhere: only a live file entry there counts.
    if (!yfsEntryDecode(a->hashBlock, node->offset, &e) || e.type != kYfsTypeFile)
        return 0;
    // ... and only the entry of this very name. Another name there means the table was built from another
    // archive: it is dropped (cache file too) and the caller falls back to the directories.
    const char* leaf = std::strrchr(p, '/');
    if (std::strcmp(e.name, leaf ? leaf + 1 : p) != 0) {
        yfsFreePathHash(a, 1);
        return 0;
    }
    if (entryOut)
        *entryOut = e;
    if (blockOut)
        *blockOut = node->block;
    if (pathOut)
        std::snprintf(pathOut, kYfsMaxPath, "%s", p);
    return 1;
}

int yfsHashContains(const char* path, yfsArchive* a) {
    yfsEntry e;
    return yfsHashLookup(a, path, &e, nullptr, nullptr);
}
