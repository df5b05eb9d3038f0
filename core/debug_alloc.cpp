// The tracking debug allocator: guarded blocks, a hash table of live blocks and the "memleaks.dbg" leak report.
#include "core/debug_alloc.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "core/alloc.h"

namespace {

constexpr size_t kGuardSize = 8;
constexpr char kLeadGuard[kGuardSize + 1] = "PRE_FIX_";
constexpr char kTrailGuard[kGuardSize + 1] = "POSTFIX_";
constexpr unsigned char kFillByte = 0xCC;
constexpr int kBuckets = 256;
constexpr const char* kLeaked = "(leaked memory)";

// One live block, in its bucket's chain (newest first).
struct DebugRecord {
    uint8_t* raw;  // start of the leading guard
    size_t size;   // the user's byte count
    const char* file;
    int line;
    const char* function;
    DebugRecord* next;
};

DebugRecord* g_buckets[kBuckets];
V3DDEBUGALLOCSTATS g_stats;
bool g_debugAllocStarted = false;
std::string g_reportPath = "memleaks.dbg";
FILE* g_heldFile = nullptr;  // the report file while a report is being written

class PoolLockGuard {
public:
    PoolLockGuard() { V3D_PoolLockEnter(); }
    ~PoolLockGuard() { V3D_PoolLockLeave(); }
    PoolLockGuard(const PoolLockGuard&) = delete;
    PoolLockGuard& operator=(const PoolLockGuard&) = delete;
};

// The bucket is the sum of the address's bytes modulo 256 (all eight of them on 64-bit).
int BucketOf(const void* raw) {
    uintptr_t address = reinterpret_cast<uintptr_t>(raw);
    unsigned sum = 0;
    for (size_t i = 0; i < sizeof(address); ++i)
        sum += static_cast<unsigned>((address >> (8 * i)) & 0xFF);
    return static_cast<int>(sum % kBuckets);
}

// The estimate of what the heap really spends on a block: its size plus a 4-byte header, in whole 4-byte words.
int64_t ActualSize(size_t size) {
    return static_cast<int64_t>((size + 4 + 3) & ~static_cast<size_t>(3));
}

const char* Text(const char* s) {
    return s ? s : "";
}

void StartIfNeeded() {
    if (g_debugAllocStarted)
        return;
    V3D_DebugLogReset();
    g_stats = V3DDEBUGALLOCSTATS{};
    g_debugAllocStarted = true;
}

void Register(DebugRecord* record, uint8_t* raw, size_t size, const char* file, int line, const char* function) {
    record->raw = raw;
    record->size = size;
    record->file = file;
    record->line = line;
    record->function = function;
    const int bucket = BucketOf(raw);
    record->next = g_buckets[bucket];
    g_buckets[bucket] = record;
    g_stats.currentBytes += static_cast<int64_t>(size);
    g_stats.currentActualBytes += ActualSize(size);
    if (g_stats.currentBytes > g_stats.peakBytes)
        g_stats.peakBytes = g_stats.currentBytes;
    if (g_stats.currentActualBytes > g_stats.peakActualBytes)
        g_stats.peakActualBytes = g_stats.currentActualBytes;
    ++g_stats.allocCount;
}

// Unlinks and returns the record of the raw block, or null.
DebugRecord* Unregister(const uint8_t* raw) {
    DebugRecord** link = &g_buckets[BucketOf(raw)];
    for (DebugRecord* r = *link; r; link = &r->next, r = r->next) {
        if (r->raw == raw) {
            *link = r->next;
            g_stats.currentBytes -= static_cast<int64_t>(r->size);
            g_stats.currentActualBytes -= ActualSize(r->size);
            return r;
        }
    }
    return nullptr;
}

void WriteGuardsAndFill(uint8_t* raw, size_t oldSize, size_t size) {
    std::memcpy(raw, kLeadGuard, kGuardSize);
    if (size > oldSize)
        std::memset(raw + kGuardSize + oldSize, kFillByte, size - oldSize);
    std::memcpy(raw + kGuardSize + size, kTrailGuard, kGuardSize);
}

bool RawSizeFits(size_t size) {
    return size <= std::numeric_limits<size_t>::max() - 2 * kGuardSize;
}

void LogOutOfMemory(size_t size, const char* file, int line, const char* function) {
    ++g_stats.errorCount;
    V3D_DebugLog("vmalloc failure (out of memory): size: %zu alloc: %s:%d:%s", size, Text(file), line, Text(function));
}

void LogUnknownBlock(const char* file, int line, const char* function) {
    ++g_stats.errorCount;
    V3D_DebugLog("Can not find memory block for free at %s:%d:%s", Text(file), line, Text(function));
}

}  // namespace

void V3D_DebugLog(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (g_heldFile) {
        std::fprintf(g_heldFile, "%s\n", buffer);
        return;
    }
    FILE* file = std::fopen(g_reportPath.c_str(), "a");
    if (!file)
        return;
    std::fprintf(file, "%s\n", buffer);
    std::fclose(file);
}

void V3D_DebugLogReset() {
    if (FILE* file = std::fopen(g_reportPath.c_str(), "w"))
        std::fclose(file);
}

void V3D_DebugSetReportPath(const char* path) {
    PoolLockGuard guard;
    g_reportPath = (path && *path) ? path : "memleaks.dbg";
    g_debugAllocStarted = false;
}

void* V3D_DebugAlloc(size_t size, const char* file, int line, const char* function) {
    PoolLockGuard guard;
    StartIfNeeded();
    uint8_t* raw = RawSizeFits(size) ? static_cast<uint8_t*>(V3D_MallocHook(size + 2 * kGuardSize)) : nullptr;
    auto* record = static_cast<DebugRecord*>(V3D_MallocHook(sizeof(DebugRecord)));
    if (!raw || !record) {
        V3D_FreeHook(raw);
        V3D_FreeHook(record);
        LogOutOfMemory(size, file, line, function);
        return nullptr;
    }
    WriteGuardsAndFill(raw, 0, size);
    Register(record, raw, size, file, line, function);
    return raw + kGuardSize;
}

void* V3D_DebugRealloc(void* block, size_t size, const char* file, int line, const char* function) {
    if (!block)
        return V3D_DebugAlloc(size, file, line, function);
    PoolLockGuard guard;
    StartIfNeeded();
    uint8_t* oldRaw = static_cast<uint8_t*>(block) - kGuardSize;
    DebugRecord* record = Unregister(oldRaw);
    if (!record) {
        // Not one of ours: handing it to realloc could only corrupt the heap.
        LogUnknownBlock(file, line, function);
        return nullptr;
    }
    V3D_DebugCheckGuards(oldRaw, record->size, record->file, record->line, record->function, file, line, function);
    const size_t oldSize = record->size;
    uint8_t* raw = RawSizeFits(size) ? static_cast<uint8_t*>(V3D_ReallocHook(oldRaw, size + 2 * kGuardSize)) : nullptr;
    if (!raw) {
        // realloc left the old block in place: keep tracking it so it is neither lost nor reported as unknown.
        --g_stats.allocCount;  // Register counts it again
        Register(record, oldRaw, oldSize, record->file, record->line, record->function);
        LogOutOfMemory(size, file, line, function);
        return nullptr;
    }
    WriteGuardsAndFill(raw, oldSize, size);
    Register(record, raw, size, file, line, function);
    return raw + kGuardSize;
}

void V3D_DebugFree(void* block, const char* file, int line, const char* function) {
    if (!block)
        return;
    PoolLockGuard guard;
    uint8_t* raw = static_cast<uint8_t*>(block) - kGuardSize;
    DebugRecord* record = Unregister(raw);
    if (!record) {
        LogUnknownBlock(file, line, function);
        return;
    }
    V3D_DebugCheckGuards(raw, record->size, record->file, record->line, record->function, file, line, function);
    ++g_stats.freeCount;
    V3D_FreeHook(raw);
    V3D_FreeHook(record);
}

void V3D_DebugCheckGuards(const void* rawBlock, size_t size, const char* allocFile, int allocLine,
                          const char* allocFunction, const char* freeFile, int freeLine, const char* freeFunction) {
    if (!rawBlock)
        return;
    const uint8_t* raw = static_cast<const uint8_t*>(rawBlock);
    if (std::memcmp(raw, kLeadGuard, kGuardSize) != 0) {
        ++g_stats.errorCount;
        V3D_DebugLog("Leading memory corruption: size: %zu alloc: %s:%d:%s  free: %s:%d:%s", size, Text(allocFile),
                     allocLine, Text(allocFunction), Text(freeFile), freeLine, Text(freeFunction));
    }
    if (std::memcmp(raw + kGuardSize + size, kTrailGuard, kGuardSize) != 0) {
        ++g_stats.errorCount;
        // This line has no colon after "size", unlike the leading one; readers of old reports expect it so.
        V3D_DebugLog("Trailing memory corruption: size %zu alloc: %s:%d:%s  free: %s:%d:%s", size, Text(allocFile),
                     allocLine, Text(allocFunction), Text(freeFile), freeLine, Text(freeFunction));
    }
}

char* V3D_FormatThousands(int64_t value, char* out) {
    // Built backwards from the end of a 32-byte buffer: 19 digits, 6 commas, a sign and the NUL fit.
    char buffer[32];
    char* p = buffer + sizeof(buffer) - 1;
    *p = '\0';
    // The magnitude in unsigned arithmetic, so that the most negative value does not overflow.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    int digits = 0;
    do {
        if (digits > 0 && digits % 3 == 0)
            *--p = ',';
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
        ++digits;
    } while (magnitude != 0);
    if (value < 0)
        *--p = '-';
    std::memcpy(out, p, static_cast<size_t>(buffer + sizeof(buffer) - p));
    return out;
}

void V3D_DebugReport() {
    PoolLockGuard guard;
    g_heldFile = std::fopen(g_reportPath.c_str(), "a");
    for (int bucket = 0; bucket < kBuckets; ++bucket) {
        for (DebugRecord* r = g_buckets[bucket]; r; r = r->next) {
            ++g_stats.errorCount;
            // The full address: on 64-bit it does not fit the 8 hex digits of a 32-bit one.
            V3D_DebugLog("Memory leak: 0x%llX size: %zu alloc: %s:%d:%s",
                         static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(r->raw + kGuardSize)), r->size,
                         Text(r->file), r->line, Text(r->function));
            V3D_DebugCheckGuards(r->raw, r->size, r->file, r->line, r->function, kLeaked, 0, kLeaked);
        }
    }
    char number[32];
    V3D_DebugLog("%d error%s found.\n", g_stats.errorCount, g_stats.errorCount == 1 ? "" : "s");
    V3D_DebugLog("Memory Leaked:\t\t%s bytes\n", V3D_FormatThousands(g_stats.currentBytes, number));
    V3D_DebugLog("Peak Memory Usage:\t\t%s bytes", V3D_FormatThousands(g_stats.peakBytes, number));
    V3D_DebugLog("Peak Actual Usage:\t\t%s bytes", V3D_FormatThousands(g_stats.peakActualBytes, number));
    if (g_heldFile)
        std::fclose(g_heldFile);
    g_heldFile = nullptr;
}

V3DDEBUGALLOCSTATS V3D_DebugGetStats() {
    PoolLockGuard guard;
    return g_stats;
}
