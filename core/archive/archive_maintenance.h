// Archive maintenance: verify, repair, compaction, the root table check and the pool of archive instances.
#pragma once

#include <cstdint>

#include "core/archive/archive.h"

// Called with each directory path before a check examines it.
typedef void (*yfsProgressCallback)(const char* path);

// Check flags.
constexpr int kYfsCheckStopFirst = 1;
constexpr int kYfsCheckTrackBlocks = 2;
constexpr int kYfsCheckPrintProgress = 4;
// This client's addition: no "verifying <directory>" line per directory (problems are still printed).
constexpr int kYfsCheckQuiet = 8;

struct yfsVerifyCounters {
    int problems;
    int examined;
    int unreferenced;  // marked allocated, referenced by nothing
    int released;      // freed by repair
};

// One check at a time per process: the counters, verify mode and callback are process-wide.
int yfsVerifyArchive(yfsProgressCallback progress, yfsArchive* archive, int flags);
int yfsVerifyFile(const char* path, int flags, yfsProgressCallback progress);
int yfsRepairArchive(yfsProgressCallback progress, yfsArchive* archive);
int yfsRepairFile(const char* path, yfsProgressCallback progress);
yfsVerifyCounters yfsGetVerifyCounters();
// Rewrites the archive without its holes; on success *archive is the reopened, compacted archive.
int yfsCompact(yfsArchive** archive);
int yfsCheckRootTable(yfsArchive* archive);

// A pool of instances of one archive, for threads that each need their own.
struct yfsArchivePool;
yfsArchivePool* yfsPoolCreate(const char* path, int flags, int* error, const yfsKeyRecord* key, int count);
// Waits (1,000 ms per try) until the calling thread holds `archive`; 0 when it is not in the pool.
int yfsPoolLock(yfsArchivePool* pool, yfsArchive* archive);
// An archive held by nobody (or already by this thread), or none at once.
yfsArchive* yfsPoolAcquire(yfsArchivePool* pool);
void yfsPoolRelease(yfsArchivePool* pool, yfsArchive* archive);
yfsArchive* yfsPoolCurrent(yfsArchivePool* pool);
int yfsPoolCount(yfsArchivePool* pool);
int yfsPoolUseCount(yfsArchivePool* pool, yfsArchive* archive);
void yfsPoolDestroy(yfsArchivePool* pool);
