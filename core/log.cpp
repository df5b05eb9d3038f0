// The program log: one formatted line to the log file, the debugger channel and standard output.
#include "core/log.h"

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <string>

#include "core/game_clock.h"
#include "platform/os/debug_output.h"
#include "platform/os/path.h"

namespace {

constexpr size_t kLineSize = 1024;
// "[0x" + eight hexadecimal digits + "] "
constexpr size_t kPrefixLength = 13;

// Settings are atomics so that a line logged from another thread reads them without a data race; the log itself
// takes no lock and whole lines may interleave.
std::atomic<int> g_verbosity{10};
std::atomic<unsigned> g_mask{0xFFFFFFFFu};
std::atomic<bool> g_newline{false};
// The file is opened and closed on one thread while others (the loader thread) write lines: under this lock.
std::mutex g_fileLock;
FILE* g_file = nullptr;

// Formats the message at line[start], cut so that the line, a line feed and the NUL fit the buffer, then appends
// the line feed when enabled. Returns the line's length.
size_t FormatInto(char* line, size_t start, const char* format, va_list args) {
    // One byte stays free for the optional line feed, one for the NUL.
    const size_t room = kLineSize - start - 1;
    const int wanted = std::vsnprintf(line + start, room, format ? format : "", args);
    size_t length = start;
    if (wanted > 0)
        length += static_cast<size_t>(wanted) < room ? static_cast<size_t>(wanted) : room - 1;
    line[length] = '\0';
    if (g_newline.load(std::memory_order_relaxed)) {
        line[length++] = '\n';
        line[length] = '\0';
    }
    return length;
}

// The line goes out as text: never as a format, so a '%' in the message stays as it is.
void WriteToSinks(const char* line, bool toFile) {
    if (toFile) {
        std::lock_guard<std::mutex> guard(g_fileLock);
        if (g_file) {
            std::fputs(line, g_file);
            std::fflush(g_file);
        }
    }
    os::OutputDebugText(line);
    std::fputs(line, stdout);
}

}  // namespace

int LogPrintf(int level, const char* format, ...) {
    if (level > g_verbosity.load(std::memory_order_relaxed))
        return 0;

    GameClock* clock = GameClock::Instance();
    const unsigned frame = clock ? clock->GetFrameCounter() : 0;

    char line[kLineSize];
    std::snprintf(line, kLineSize, "[0x%08x] ", frame);
    va_list args;
    va_start(args, format);
    FormatInto(line, kPrefixLength, format, args);
    va_end(args);

    // Level 0 lines are for the developer's eyes only: never in the file.
    WriteToSinks(line, level >= 1);
    return 1;
}

int LogPrintfMask(unsigned categoryBits, const char* format, ...) {
    if ((categoryBits & g_mask.load(std::memory_order_relaxed)) == 0)
        return 0;

    char line[kLineSize];
    va_list args;
    va_start(args, format);
    FormatInto(line, 0, format, args);
    va_end(args);

    WriteToSinks(line, true);
    return 1;
}

void LogSetLevel(int level) {
    g_verbosity.store(level, std::memory_order_relaxed);
}

int LogGetLevel() {
    return g_verbosity.load(std::memory_order_relaxed);
}

void LogEnableNewline() {
    g_newline.store(true, std::memory_order_relaxed);
}

void LogSetMask(unsigned mask) {
    g_mask.store(mask, std::memory_order_relaxed);
}

void LogOpenFile(const char* path) {
    std::lock_guard<std::mutex> guard(g_fileLock);
    if (g_file || !path)
        return;
    // The client names the file Windows-style ("Logs\debug.txt"); resolve it against the disk.
    const std::string resolved = os::ResolvePath(path);
    // A failed open leaves the log on the debugger and standard output only.
    g_file = std::fopen(resolved.c_str(), "w");
}

void LogCloseFile() {
    std::lock_guard<std::mutex> guard(g_fileLock);
    if (!g_file)
        return;
    std::fclose(g_file);
    g_file = nullptr;
}
