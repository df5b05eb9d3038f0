// The hierarchical spatial hash: bounding spheres in 32 grid levels sharing 32768 buckets, queried by overlap.
#pragma once

#include <cstdint>

class MutexImpl;
struct V3DPOOL;

constexpr int V3D_HASH_LEVELS = 32;
constexpr int V3D_HASH_BUCKETS = 32768;
constexpr int V3D_HASH_2D_RESULTS = 16384;

// A caller's sphere: centre, radius and an eight-byte value the hash stores without reading it.
struct V3DHASHSPHERE {
    double x, y, z;
    double radius;
    uint64_t value;
};

// One stored sphere, owned by the hash: valid until removed, or until the hash is cleared or destroyed.
struct V3DHASHITEM {
    V3DHASHITEM* prev;  // bucket chain
    V3DHASHITEM* next;
    void* data;
    double x, y, z;
    double radius;
    uint64_t value;
    int level;
    int bucket;
};

struct V3DSPATIALHASH {
    int busy;  // operations (or lock holders) inside
    float baseCellSize;
    V3DPOOL* itemPool;  // off the global pool lock: the hash's own lock protects it
    MutexImpl* lock;    // re-entrant
    uint32_t occupied;  // bit L: level L holds items
    int levelCounts[V3D_HASH_LEVELS];
    float margins[V3D_HASH_LEVELS];  // largest radius of level L: cell size L / 8
    float inverseCellSizes[V3D_HASH_LEVELS];
    V3DHASHITEM* buckets[V3D_HASH_BUCKETS];
    uint32_t stamps[V3D_HASH_BUCKETS];  // the query stamp each bucket last saw
    uint32_t queryStamp;
    int refreshPosition;  // 0..32767: one stamp is rewritten per query, so none survives a stamp wrap-around
    int examined;         // items tested by the last query
    int visited;          // buckets walked by the last query
    float cellSizes[V3D_HASH_LEVELS];  // base cell size * 2^L
};

// A new empty hash with its lock and item pool; null when out of memory or for a cell size that is not a positive
// finite number.
V3DSPATIALHASH* V3D_SpatialHashCreate(float baseCellSize);
// Frees the lock, the pool (all items) and the hash. Nobody may hold or wait for its lock.
void V3D_SpatialHashDestroy(V3DSPATIALHASH* hash);
// Forgets every item (all item records become invalid); the stamp refresh position stays.
void V3D_SpatialHashClear(V3DSPATIALHASH* hash);
// A new item at the level of the sphere's radius; null when the radius fits no level or no item is available.
V3DHASHITEM* V3D_SpatialHashInsert(const V3DHASHSPHERE* sphere, V3DSPATIALHASH* hash, void* data);
// Moves the item to the sphere's centre and radius. 1 when done; 0 when a new radius fits no level (the item then
// stays as it was) or for null arguments.
int V3D_SpatialHashUpdate(V3DHASHITEM* item, V3DSPATIALHASH* hash, const V3DHASHSPHERE* sphere);
// Unlinks the item and returns it to the pool; it must be a live item of this hash.
void V3D_SpatialHashRemove(V3DHASHITEM* item, V3DSPATIALHASH* hash);
// Fills out with up to maxCount items whose spheres overlap the query sphere in 3D (the radii sum plus 0.5
// exceeds the centres' distance); returns their number. With keepLock the call returns holding the lock and the
// busy count, so the items cannot change while the caller reads them: end with V3D_SpatialHashUnlock.
int V3D_SpatialHashQuery(V3DSPATIALHASH* hash, const V3DHASHSPHERE* sphere, V3DHASHITEM** out, int maxCount, int keepLock);
// The same overlap in x and y only, into this thread's result array (V3D_SpatialHashResults, 16384 items at most).
// Always returns holding the lock (also with 0 results): end with V3D_SpatialHashUnlock. A null hash or sphere
// returns 0 without the lock.
int V3D_SpatialHashQuery2D(V3DSPATIALHASH* hash, const V3DHASHSPHERE* sphere);
// The results of this thread's last V3D_SpatialHashQuery2D (null when it could not be allocated).
V3DHASHITEM** V3D_SpatialHashResults();
// The same result as V3D_SpatialHashQuery, by walking all 32768 buckets in order.
int V3D_SpatialHashQueryAll(V3DSPATIALHASH* hash, const V3DHASHSPHERE* sphere, V3DHASHITEM** out, int maxCount,
                            int keepLock);
// Enter the lock and raise the busy count / lower it and leave.
void V3D_SpatialHashLock(V3DSPATIALHASH* hash);
void V3D_SpatialHashUnlock(V3DSPATIALHASH* hash);
int V3D_SpatialHashIsBusy(V3DSPATIALHASH* hash);
int V3D_SpatialHashCount(V3DSPATIALHASH* hash);
int V3D_SpatialHashUsedBuckets(V3DSPATIALHASH* hash);
int V3D_SpatialHashLastExamined(V3DSPATIALHASH* hash);
int V3D_SpatialHashLastVisited(V3DSPATIALHASH* hash);
