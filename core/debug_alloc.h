// The tracking debug allocator: guard bytes around each block, a table of live blocks and a leak report file.
#pragma once

#include <cstddef>
#include <cstdint>

// Each call is serialised on the pool lock. Blocks come from the allocation hooks with 8 guard bytes on either side
// ("PRE_FIX_" and "POSTFIX_"); new bytes are filled with 0xCC. The first allocation or reallocation empties the report
// file. Failures are logged to the report file and counted as errors.

// The user block, or null when out of memory.
void* V3D_DebugAlloc(size_t size, const char* file, int line, const char* function);
// Moves the block to the new size keeping the bytes up to the smaller size; null block: as V3D_DebugAlloc. Null when
// out of memory (the old block then stays valid and tracked) or when the block is not known (it is left alone).
void* V3D_DebugRealloc(void* block, size_t size, const char* file, int line, const char* function);
// Checks the guards and frees the block; null is ignored; an unknown block is reported and left alone.
void V3D_DebugFree(void* block, const char* file, int line, const char* function);
// Logs a corruption line per damaged guard of a block of the given user size; the free site is the caller's.
void V3D_DebugCheckGuards(const void* rawBlock, size_t size, const char* allocFile, int allocLine,
                          const char* allocFunction, const char* freeFile, int freeLine, const char* freeFunction);
// Writes a leak line and a guard check for every live block, then the error count and byte totals.
void V3D_DebugReport();

// Decimal digits of value with a comma before every group of three from the right and a leading '-' when negative,
// into out (at least 32 bytes). Returns out.
char* V3D_FormatThousands(int64_t value, char* out);

// Appends one formatted line to the report file (kept open while a report is written, else opened and closed).
void V3D_DebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Empties the report file.
void V3D_DebugLogReset();

// The report file, "memleaks.dbg" in the current directory unless set. Setting it also restarts the allocator: the
// next allocation empties the new file and counts from zero. Switch only while no tracked block is live.
void V3D_DebugSetReportPath(const char* path);

// Counters, for tests and diagnostics.
struct V3DDEBUGALLOCSTATS {
    int64_t currentBytes;
    int64_t currentActualBytes;
    int64_t peakBytes;
    int64_t peakActualBytes;
    int32_t allocCount;
    int32_t freeCount;
    int32_t errorCount;
};
V3DDEBUGALLOCSTATS V3D_DebugGetStats();
