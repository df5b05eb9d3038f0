// The hierarchical spatial hash: level choice, bucket chains, stamped queries in 3D and 2D, and the stamp ring.
#include "core/spatial_hash.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "core/alloc.h"
#include "core/mutex.h"

namespace {

constexpr int kPoolBlocks = 512;
constexpr uint32_t kBucketMask = V3D_HASH_BUCKETS - 1;

// The block of the last hash destroyed, kept for the next one made (at most one block). A hash is 393 KB that is
// cleared when made: clearing a block just used costs little, while fresh memory costs a mapping and a page fault per
// page, and scenes with their hashes are made and dropped together.
std::atomic<void*> g_spareBlock{nullptr};

// Cell indices are 32-bit: coordinates beyond that range share the outermost cell, on insert and query alike
// (converting an out-of-range double to int would be undefined).
int64_t ClampCell(double v) {
    if (!(v > -2147483648.0))
        return INT32_MIN;  // also NaN
    if (v > 2147483647.0)
        return INT32_MAX;
    return int64_t(v);
}

int BucketOf(int64_t ix, int64_t iy, int level) {
    uint32_t h = uint32_t(ix) * 13123u + uint32_t(iy) * 14401u + uint32_t(level) * 13087u;
    return int(h & kBucketMask);
}

int ItemBucket(const V3DSPATIALHASH* hash, double x, double y, int level) {
    double inv = hash->inverseCellSizes[level];
    // Truncated toward zero, as a product with the stored inverse.
    return BucketOf(ClampCell(std::trunc(x * inv)), ClampCell(std::trunc(y * inv)), level);
}

int LevelFor(const V3DSPATIALHASH* hash, double radius) {
    for (int level = 0; level < V3D_HASH_LEVELS; ++level) {
        if (radius <= hash->margins[level])
            return level;
    }
    return -1;
}

void LinkAtHead(V3DSPATIALHASH* hash, V3DHASHITEM* item) {
    V3DHASHITEM*& head = hash->buckets[item->bucket];
    item->prev = nullptr;
    item->next = head;
    if (head)
        head->prev = item;
    head = item;
}

void Splice(V3DSPATIALHASH* hash, V3DHASHITEM* item) {
    if (item->prev)
        item->prev->next = item->next;
    else
        hash->buckets[item->bucket] = item->next;
    if (item->next)
        item->next->prev = item->prev;
    item->prev = item->next = nullptr;
}

// Places the item at the level of its radius; false when none fits.
bool Place(V3DSPATIALHASH* hash, V3DHASHITEM* item) {
    int level = LevelFor(hash, item->radius);
    if (level < 0)
        return false;
    item->level = level;
    item->bucket = ItemBucket(hash, item->x, item->y, level);
    LinkAtHead(hash, item);
    hash->levelCounts[level]++;
    hash->occupied |= 1u << level;
    return true;
}

void Unlink(V3DSPATIALHASH* hash, V3DHASHITEM* item) {
    if (--hash->levelCounts[item->level] == 0)
        hash->occupied &= ~(1u << item->level);
    Splice(hash, item);
}

void CopySphere(V3DHASHITEM* item, const V3DHASHSPHERE* s) {
    item->x = s->x;
    item->y = s->y;
    item->z = s->z;
    item->radius = s->radius;
    item->value = s->value;
}

class BusyScope {
public:
    explicit BusyScope(V3DSPATIALHASH* hash) : hash_(hash) { V3D_SpatialHashLock(hash_); }
    ~BusyScope() { V3D_SpatialHashUnlock(hash_); }

private:
    V3DSPATIALHASH* hash_;
};

// One query's walk, shared by the 3D and 2D forms.
struct QueryRun {
    V3DSPATIALHASH* hash;
    const V3DHASHSPHERE* q;
    bool flat;  // x and y only
    V3DHASHITEM** out;
    int max;
    int count = 0;
    int examined = 0;
    int visited = 0;

    bool Full() const { return count >= max; }

    // Tests the chain of one bucket; false once the result is full.
    bool Walk(int bucket) {
        for (V3DHASHITEM* item = hash->buckets[bucket]; item; item = item->next) {
            if (Full())
                return false;
            ++examined;
            double dx = item->x - q->x, dy = item->y - q->y;
            double d2 = dx * dx + dy * dy;
            if (!flat) {
                double dz = item->z - q->z;
                d2 += dz * dz;
            }
            double reach = item->radius + q->radius + 0.5;
            if (reach * reach > d2)
                out[count++] = item;
        }
        return !Full();
    }

    // A bucket not seen yet by this query; false once the result is full.
    bool Visit(int bucket, uint32_t stamp) {
        if (hash->stamps[bucket] == stamp)
            return true;
        hash->stamps[bucket] = stamp;
        ++visited;
        return Walk(bucket);
    }

    void Run(uint32_t stamp) {
        for (int level = 0; level < V3D_HASH_LEVELS; ++level) {
            if (!(hash->occupied & (1u << level)))
                continue;
            double cell = hash->cellSizes[level];
            double e = 2.0 * hash->margins[level] + q->radius + 0.5;
            int64_t x0 = ClampCell(std::floor((q->x - e) / cell)), x1 = ClampCell(std::ceil((q->x + e) / cell));
            int64_t y0 = ClampCell(std::floor((q->y - e) / cell)), y1 = ClampCell(std::ceil((q->y + e) / cell));
            // A range of more cells than there are buckets would revisit buckets (or, for a huge query radius,
            // loop for ages): walking every bucket once finds the same items.
            if (double(x1 - x0 + 1) * double(y1 - y0 + 1) > double(V3D_HASH_BUCKETS)) {
                for (int b = 0; b < V3D_HASH_BUCKETS; ++b) {
                    if (!Visit(b, stamp))
                        return;
                }
                return;
            }
            for (int64_t iy = y0; iy <= y1; ++iy) {
                for (int64_t ix = x0; ix <= x1; ++ix) {
                    if (!Visit(BucketOf(ix, iy, level), stamp))
                        return;
                }
            }
        }
    }
};

// Ends a query: statistics, and the lock kept or released.
int Finish(V3DSPATIALHASH* hash, const QueryRun& run, bool keepLock) {
    hash->examined = run.examined;
    hash->visited = run.visited;
    if (!keepLock)
        V3D_SpatialHashUnlock(hash);
    return run.count;
}

V3DHASHITEM** ThreadResults() {
    // Per thread, so two threads querying two hashes never write one array.
    thread_local std::unique_ptr<V3DHASHITEM*[]> results;
    if (!results)
        results.reset(new (std::nothrow) V3DHASHITEM*[V3D_HASH_2D_RESULTS]);
    return results.get();
}

}  // namespace

V3DSPATIALHASH* V3D_SpatialHashCreate(float baseCellSize) {
    if (!(baseCellSize > 0) || !std::isfinite(baseCellSize))
        return nullptr;
    void* block = g_spareBlock.exchange(nullptr);
    if (!block)
        block = V3D_Malloc(sizeof(V3DSPATIALHASH));
    if (!block)
        return nullptr;
    std::memset(block, 0, sizeof(V3DSPATIALHASH));
    auto* hash = static_cast<V3DSPATIALHASH*>(block);
    hash->baseCellSize = baseCellSize;
    hash->lock = new (std::nothrow) MutexMultiThreadedImpl();
    hash->itemPool = V3D_PoolCreate(nullptr, kPoolBlocks, int(sizeof(V3DHASHITEM)));
    if (!hash->lock || !hash->itemPool) {
        delete hash->lock;
        V3D_PoolDestroy(hash->itemPool);
        V3D_Free(hash);
        return nullptr;
    }
    V3D_PoolSetUnlocked(hash->itemPool);
    double cell = baseCellSize;
    for (int level = 0; level < V3D_HASH_LEVELS; ++level) {
        hash->cellSizes[level] = float(cell);
        hash->margins[level] = float(cell / 8.0);
        hash->inverseCellSizes[level] = float(1.0 / cell);
        cell *= 2.0;
    }
    return hash;
}

void V3D_SpatialHashDestroy(V3DSPATIALHASH* hash) {
    if (!hash)
        return;
    delete hash->lock;
    V3D_PoolDestroy(hash->itemPool);
    V3D_Free(g_spareBlock.exchange(hash));
}

void V3D_SpatialHashClear(V3DSPATIALHASH* hash) {
    if (!hash)
        return;
    BusyScope busy(hash);
    V3D_PoolReset(hash->itemPool);
    hash->occupied = 0;
    std::memset(hash->levelCounts, 0, sizeof(hash->levelCounts));
    std::memset(hash->buckets, 0, sizeof(hash->buckets));
    std::memset(hash->stamps, 0, sizeof(hash->stamps));
    hash->queryStamp = 0;
    hash->examined = 0;
    hash->visited = 0;
}

V3DHASHITEM* V3D_SpatialHashInsert(const V3DHASHSPHERE* sphere, V3DSPATIALHASH* hash, void* data) {
    if (!sphere || !hash)
        return nullptr;
    BusyScope busy(hash);
    auto* item = static_cast<V3DHASHITEM*>(V3D_PoolAlloc(hash->itemPool));
    if (!item)
        return nullptr;
    std::memset(item, 0, sizeof(*item));
    item->data = data;
    CopySphere(item, sphere);
    if (!Place(hash, item)) {
        V3D_PoolFree(hash->itemPool, item);
        return nullptr;
    }
    return item;
}

int V3D_SpatialHashUpdate(V3DHASHITEM* item, V3DSPATIALHASH* hash, const V3DHASHSPHERE* sphere) {
    if (!item || !hash || !sphere)
        return 0;
    BusyScope busy(hash);
    if (sphere->radius == item->radius) {
        CopySphere(item, sphere);
        int bucket = ItemBucket(hash, item->x, item->y, item->level);
        if (bucket != item->bucket) {
            Splice(hash, item);
            item->bucket = bucket;
            LinkAtHead(hash, item);
        }
        return 1;
    }
    // A radius no level holds cannot be placed: the item stays where it was rather than being left unlinked.
    const int level = LevelFor(hash, sphere->radius);
    if (level < 0)
        return 0;
    if (level == item->level) {
        // A new radius at the same level (a turning object's bounds): the level's count stays, and the item heads
        // its chain as placing it again would, which it often does already.
        CopySphere(item, sphere);
        int bucket = ItemBucket(hash, item->x, item->y, level);
        if (bucket != item->bucket || item->prev) {
            Splice(hash, item);
            item->bucket = bucket;
            LinkAtHead(hash, item);
        }
        return 1;
    }
    Unlink(hash, item);
    CopySphere(item, sphere);
    Place(hash, item);
    return 1;
}

void V3D_SpatialHashRemove(V3DHASHITEM* item, V3DSPATIALHASH* hash) {
    if (!item || !hash)
        return;
    BusyScope busy(hash);
    Unlink(hash, item);
    V3D_PoolFree(hash->itemPool, item);
}

int V3D_SpatialHashQuery(V3DSPATIALHASH* hash, const V3DHASHSPHERE* sphere, V3DHASHITEM** out, int maxCount, int keepLock) {
    if (!hash || !sphere)
        return 0;
    V3D_SpatialHashLock(hash);
    uint32_t stamp = ++hash->queryStamp;
    QueryRun run{hash, sphere, false, out, out ? maxCount : 0};
    run.Run(stamp);
    hash->refreshPosition = (hash->refreshPosition + 1) & int(kBucketMask);
    hash->stamps[hash->refreshPosition] = stamp;
    return Finish(hash, run, keepLock != 0);
}

int V3D_SpatialHashQuery2D(V3DSPATIALHASH* hash, const V3DHASHSPHERE* sphere) {
    if (!hash || !sphere)
        return 0;
    V3D_SpatialHashLock(hash);
    uint32_t stamp = ++hash->queryStamp;
    V3DHASHITEM** out = ThreadResults();
    QueryRun run{hash, sphere, true, out, out ? V3D_HASH_2D_RESULTS : 0};
    run.Run(stamp);
    hash->refreshPosition = (hash->refreshPosition + 1) & int(kBucketMask);
    hash->stamps[hash->refreshPosition] = stamp;
    return Finish(hash, run, true);
}

V3DHASHITEM** V3D_SpatialHashResults() {
    return ThreadResults();
}

int V3D_SpatialHashQueryAll(V3DSPATIALHASH* hash, const V3DHASHSPHERE* sphere, V3DHASHITEM** out, int maxCount,
                            int keepLock) {
    if (!hash || !sphere)
        return 0;
    V3D_SpatialHashLock(hash);
    ++hash->queryStamp;
    QueryRun run{hash, sphere, false, out, out ? maxCount : 0};
    for (int b = 0; b < V3D_HASH_BUCKETS; ++b) {
        ++run.visited;
        if (!run.Walk(b))
            break;
    }
    return Finish(hash, run, keepLock != 0);
}

void V3D_SpatialHashLock(V3DSPATIALHASH* hash) {
    if (!hash)
        return;
    hash->lock->Lock();
    hash->busy++;
}

void V3D_SpatialHashUnlock(V3DSPATIALHASH* hash) {
    if (!hash)
        return;
    hash->busy--;
    hash->lock->Unlock();
}

int V3D_SpatialHashIsBusy(V3DSPATIALHASH* hash) {
    return hash && hash->busy != 0 ? 1 : 0;
}

int V3D_SpatialHashCount(V3DSPATIALHASH* hash) {
    if (!hash)
        return 0;
    BusyScope busy(hash);
    int total = 0;
    for (int n : hash->levelCounts)
        total += n;
    return total;
}

int V3D_SpatialHashUsedBuckets(V3DSPATIALHASH* hash) {
    if (!hash)
        return 0;
    BusyScope busy(hash);
    int used = 0;
    for (V3DHASHITEM* head : hash->buckets)
        used += head != nullptr;
    return used;
}

int V3D_SpatialHashLastExamined(V3DSPATIALHASH* hash) {
    return hash ? hash->examined : 0;
}
int V3D_SpatialHashLastVisited(V3DSPATIALHASH* hash) {
    return hash ? hash->visited : 0;
}
