// The module map of the process read without allocation, module lookup by address and safe memory reads.
#include "platform/crash/crash_os.h"
#include "platform/crash/safe_text.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace crash {
namespace {

// Reads hex digits of either case from p and leaves p at the first character that is not one:
// "1f-" gives 1 * 16 + 15 = 31 with p on the "-". False when there is no digit at all or a 17th
// one; the callers then drop the whole line.
bool ParseHex(const char*& p, const char* end, uint64_t& value) {
    value = 0;
    const char* start = p;
    while (p < end) {
        char c = *p;
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0)
            break;
        if (p - start >= 16)
            return false;  // more digits than 64 bits hold
        value = value * 16 + static_cast<uint64_t>(digit);
        ++p;
    }
    return p > start;
}

bool SkipField(const char*& p, const char* end) {
    const char* start = p;
    while (p < end && *p != ' ')
        ++p;
    return p > start;
}

void SkipSpaces(const char*& p, const char* end) {
    while (p < end && *p == ' ')
        ++p;
}

// Calls visit(entry) for every line of the module map; visit returns false to stop. False with
// *error set when the map cannot be opened or read.
template <typename Visit>
bool ForEachMapLine(int* error, Visit visit) {
    // Raw open and read with a stack buffer keep the walk free of the allocator and stdio, which a
    // crash may have left locked.
    int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = errno;
        return false;
    }
    // A line holds at most a path (4096) and about 100 bytes of fields; longer lines are skipped.
    char buffer[8192];
    size_t used = 0;
    bool skipping = false;
    bool ok = true;
    for (;;) {
        // The buffer always has room here, because a full one is emptied at the end of each round;
        // so a result of 0 can only mean the end of the map.
        ssize_t n = ::read(fd, buffer + used, sizeof(buffer) - used);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (error)
                *error = errno;
            ok = false;
            break;
        }
        bool atEnd = n == 0;
        used += static_cast<size_t>(n);
        size_t begin = 0;
        bool stop = false;
        for (size_t i = 0; i < used && !stop; ++i) {
            if (buffer[i] != '\n')
                continue;
            if (!skipping) {
                MapEntry entry;
                // The entry's path points into buffer and is overwritten by the next move or read,
                // so visit must copy what it wants to keep.
                if (ParseMapLine(buffer + begin, i - begin, entry))
                    stop = !visit(entry);
            }
            // This line feed ends the overlong line, so parsing resumes with the text after it.
            skipping = false;
            begin = i + 1;
        }
        if (stop)
            break;
        // Moves the unfinished last line to the front so the next read completes it. With 8192
        // bytes used and the last line feed at index 8099, begin is 8100 and 92 bytes are kept.
        std::memmove(buffer, buffer + begin, used - begin);
        used -= begin;
        if (atEnd) {
            MapEntry entry;
            // The last line may lack a line feed; the tail of a line being skipped must not be
            // parsed as one.
            if (used > 0 && !skipping && ParseMapLine(buffer, used, entry))
                visit(entry);
            break;
        }
        if (used == sizeof(buffer)) {
            // No line feed in a full buffer: drop this line and skip to the next one.
            used = 0;
            skipping = true;
        }
    }
    ::close(fd);
    return ok;
}

// The length is tested first because an anonymous region has no character to look at; "[stack]"
// fails on its first character.
bool IsModule(const MapEntry& entry) {
    return entry.pathLength > 0 && entry.path[0] == '/';
}

// Keeps what follows the last "/", cut to cap - 1 bytes so the terminator fits; cap must be at
// least 1.
void CopyFileName(const MapEntry& entry, char* out, size_t cap) {
    size_t begin = 0;
    for (size_t i = 0; i < entry.pathLength; ++i) {
        if (entry.path[i] == '/')
            begin = i + 1;
    }
    size_t len = entry.pathLength - begin;
    if (len >= cap)
        len = cap - 1;
    std::memcpy(out, entry.path + begin, len);
    out[len] = '\0';
}

}  // namespace

// Fields are taken strictly in order, and out is written only after all of them parsed, so a
// failed line leaves it untouched.
bool ParseMapLine(const char* line, size_t length, MapEntry& out) {
    const char* p = line;
    const char* end = line + length;
    uint64_t start = 0, stop = 0, offset = 0;
    if (!ParseHex(p, end, start) || p == end || *p++ != '-' || !ParseHex(p, end, stop))
        return false;
    if (p == end || *p != ' ' || stop < start)
        return false;
    SkipSpaces(p, end);
    if (!SkipField(p, end))
        return false;  // permissions
    SkipSpaces(p, end);
    if (!ParseHex(p, end, offset) || p == end || *p != ' ')
        return false;
    SkipSpaces(p, end);
    if (!SkipField(p, end))
        return false;  // device
    SkipSpaces(p, end);
    if (!SkipField(p, end))
        return false;  // inode
    SkipSpaces(p, end);
    out.start = static_cast<uintptr_t>(start);
    out.end = static_cast<uintptr_t>(stop);
    out.offset = offset;
    // The path is the rest of the line, so spaces inside it survive; it is not null-terminated and
    // must be used with pathLength.
    out.path = p;
    out.pathLength = static_cast<size_t>(end - p);
    return true;
}

bool FindModules(const uintptr_t* addresses, size_t count, char (*names)[256], uintptr_t* bases, bool* found,
                 int* error) {
    // Results are cleared first, so they are defined even when the map cannot be opened.
    for (size_t i = 0; i < count; ++i) {
        found[i] = false;
        names[i][0] = '\0';
        bases[i] = 0;
    }
    return ForEachMapLine(error, [&](const MapEntry& entry) {
        if (!IsModule(entry))
            return true;
        for (size_t i = 0; i < count; ++i) {
            if (found[i] || addresses[i] < entry.start || addresses[i] >= entry.end)
                continue;
            found[i] = true;
            CopyFileName(entry, names[i], sizeof(names[i]));
            // A mapping at 0x7f0000003000 with offset 0x2000 gives base 0x7f0000001000, so address
            // 0x7f0000003010 is offset 0x2010 in the file.
            bases[i] = entry.start - static_cast<uintptr_t>(entry.offset);
        }
        return true;
    });
}

bool CopyModuleMap(FdWriter& writer) {
    return ForEachMapLine(nullptr, [&](const MapEntry& entry) {
        writer.Printf("%016lX-%016lX %08lX ", static_cast<unsigned long>(entry.start),
                      static_cast<unsigned long>(entry.end), static_cast<unsigned long>(entry.offset));
        writer.PutBytes(entry.path, entry.pathLength);
        writer.Put("\n");
        return true;
    });
}

size_t ReadMemorySafely(uintptr_t address, void* out, size_t size) {
    // The kernel copies on our behalf and reports unreadable memory as an error instead of a fault.
    iovec local{out, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    // A failed call returns -1, which becomes 0 bytes copied.
    return n > 0 ? static_cast<size_t>(n) : 0;
}

bool FileExists(const char* path) {
    return path && ::access(path, F_OK) == 0;
}

}  // namespace crash
