// Path hash of an archive: file path -> entry place, built by a tree walk and kept in a ".cch" file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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

// The bucket array of the last table dropped, kept for the next one (every open of a read-only archive builds
// or loads a table).
std::atomic<yfsPathNode**> gSpareBuckets{nullptr};

yfsPathNode** NewBuckets() {
    yfsPathNode** buckets = gSpareBuckets.exchange(nullptr);
    if (buckets) {
        std::memset(buckets, 0, sizeof(yfsPathNode*) * kYfsHashBuckets);
        return buckets;
    }
    return static_cast<yfsPathNode**>(yfsCalloc(sizeof(yfsPathNode*) * kYfsHashBuckets));
}

void FreeBuckets(yfsPathNode** buckets) {
    if (buckets)
        yfsFree(gSpareBuckets.exchange(buckets));
}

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
    FreeBuckets(a->hash);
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

// The cache file goes through buffers of our own straight to the descriptor: a stdio call per field of a
// 2,048-bucket table cost more than the rest of a small archive's open.
class Reader {
public:
    explicit Reader(int fd) : fd_(fd) {}
    // False when the file ends first.
    bool Take(void* out, size_t n) {
        auto* o = static_cast<uint8_t*>(out);
        while (n > 0) {
            if (at_ == end_) {
                at_ = 0;
                ssize_t got = ::read(fd_, buf_, sizeof(buf_));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    return false;
                end_ = static_cast<size_t>(got);
            }
            size_t c = n < end_ - at_ ? n : end_ - at_;
            std::memcpy(o, buf_ + at_, c);
            o += c;
            at_ += c;
            n -= c;
        }
        return true;
    }
    bool Rewind() {
        at_ = end_ = 0;
        return ::lseek(fd_, 0, SEEK_SET) == 0;
    }
    bool U32(uint32_t* v) {
        if (end_ - at_ >= 4) {
            *v = os::LoadLE32(buf_ + at_);
            at_ += 4;
            return true;
        }
        uint8_t b[4];
        if (!Take(b, 4))
            return false;
        *v = os::LoadLE32(b);
        return true;
    }
    bool I64(int64_t* v) {
        uint8_t b[8];
        if (!Take(b, 8))
            return false;
        uint64_t u = 0;
        for (int i = 7; i >= 0; --i)
            u = (u << 8) | b[i];
        *v = static_cast<int64_t>(u);
        return true;
    }

private:
    int fd_;
    uint8_t buf_[16384];
    size_t at_ = 0;
    size_t end_ = 0;
};

class Writer {
public:
    explicit Writer(int fd) : fd_(fd) {}
    ~Writer() { Flush(); }
    void Put(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        while (n > 0) {
            if (used_ == sizeof(buf_))
                Flush();
            size_t c = n < sizeof(buf_) - used_ ? n : sizeof(buf_) - used_;
            std::memcpy(buf_ + used_, b, c);
            used_ += c;
            b += c;
            n -= c;
        }
    }
    void U32(uint32_t v) {
        if (sizeof(buf_) - used_ < 4)
            Flush();
        os::StoreLE32(buf_ + used_, v);
        used_ += 4;
    }
    void U64(uint64_t v) {
        uint8_t b[8];
        for (int i = 0; i < 8; ++i)
            b[i] = static_cast<uint8_t>(v >> (8 * i));
        Put(b, 8);
    }
    void Flush() {
        size_t done = 0;
        while (done < used_) {
            ssize_t put = ::write(fd_, buf_ + done, used_ - done);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                break;  // a short cache file is refused when read
            done += static_cast<size_t>(put);
        }
        used_ = 0;
    }

private:
    int fd_;
    uint8_t buf_[16384];
    size_t used_ = 0;
};

bool ReadIdentity(Reader& r, ArchiveIdentity* id) {
    uint8_t tag[4];
    int64_t size = 0;
    int64_t device = 0;
    int64_t inode = 0;
    if (!r.Take(tag, 4) || std::memcmp(tag, kIdentityTag, 4) != 0)
        return false;
    if (!r.I64(&size) || !r.I64(&device) || !r.I64(&inode))
        return false;
    id->size = static_cast<uint64_t>(size);
    id->device = static_cast<uint64_t>(device);
    id->inode = static_cast<uint64_t>(inode);
    return true;
}

// Reads the node lists after the bucket count; false on any inconsistency.
bool ReadBuckets(yfsArchive* a, Reader& r, bool magic, uint64_t fileBytes) {
    uint32_t total = 0;
    if (magic) {
        if (!r.U32(&total))
            return false;
        // Every node takes at least kMinNodeRecord bytes of the file.
        if (total > fileBytes / kMinNodeRecord)
            return false;
    }
    a->hash = NewBuckets();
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
        if (!r.U32(&count))
            return false;
        if (count > fileBytes / kMinNodeRecord)
            return false;
        yfsPathNode* tail = nullptr;
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t image[kNodeImageSize];
            uint32_t length = 0;
            if (!r.Take(image, sizeof(image)) || !r.U32(&length))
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
            if (!r.Take(node->path, length))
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
    int fd = ::open(yfsCachePath(a), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat cst;
    uint64_t fileBytes = fstat(fd, &cst) == 0 ? static_cast<uint64_t>(cst.st_size) : 0;
    FreeNodes(a);
    Reader r(fd);
    uint8_t head[4];
    int64_t written = 0;
    uint32_t buckets = 0;
    bool ok = r.Take(head, 4);
    bool magic = ok && std::memcmp(head, kMagic, 4) == 0;
    if (ok && !magic)
        ok = r.Rewind();
    ok = ok && r.I64(&written);
    // Valid only when written at or after the archive's last change.
    ok = ok && written >= static_cast<int64_t>(st.st_mtime);
    ok = ok && r.U32(&buckets) && buckets == kYfsHashBuckets;
    ok = ok && ReadBuckets(a, r, magic, fileBytes);
    // The time alone does not tell archives apart: the table must have been built from this very file.
    ArchiveIdentity recorded;
    ok = ok && ReadIdentity(r, &recorded) && recorded == IdentityOf(st);
    ::close(fd);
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
    int fd = ::open(yfsCachePath(a), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    {
        Writer w(fd);
        w.Put(kMagic, 4);
        w.U64(static_cast<uint64_t>(yfsUnixTime()));
        w.U32(kYfsHashBuckets);
        uint32_t counts[kYfsHashBuckets];
        uint32_t total = 0;
        for (int b = 0; b < kYfsHashBuckets; ++b) {
            counts[b] = 0;
            for (yfsPathNode* n = a->hash[b]; n; n = n->next)
                ++counts[b];
            total += counts[b];
        }
        w.U32(total);
        for (int b = 0; b < kYfsHashBuckets; ++b) {
            w.U32(counts[b]);
            for (yfsPathNode* n = a->hash[b]; n; n = n->next) {
                // Bytes 0-7 held the writer's pointers; this writer stores zeros there.
                uint8_t image[kNodeImageSize] = {};
                os::StoreLE32(image + 8, n->block);
                os::StoreLE16(image + 12, n->offset);
                w.Put(image, sizeof(image));
                uint32_t length = static_cast<uint32_t>(std::strlen(n->path)) + 1;
                w.U32(length);
                w.Put(n->path, length);
            }
        }
        struct stat st;
        if (StatArchive(a, &st)) {
            w.Put(kIdentityTag, 4);
            ArchiveIdentity id = IdentityOf(st);
            w.U64(id.size);
            w.U64(id.device);
            w.U64(id.inode);
        }
    }
    ::close(fd);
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
    a->hash = NewBuckets();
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
