// The debug channel: silent unless ZX_DEBUG_OUTPUT is set (then stderr), with a sink for tests.
#include "platform/os/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace os {
namespace {

std::mutex g_mutex;
DebugSink g_sink = nullptr;
void* g_user = nullptr;

// Like a debugger's output window, the channel is only seen when someone asks for it: a player's terminal
// stays free of trace lines.
bool Listening() {
    const char* value = std::getenv("ZX_DEBUG_OUTPUT");
    return value && *value && std::strcmp(value, "0") != 0;
}

}  // namespace

void OutputDebugText(const char* text) {
    if (!text)
        return;
    std::lock_guard<std::mutex> guard(g_mutex);
    if (g_sink) {
        g_sink(text, g_user);
        return;
    }
    if (Listening())
        std::fputs(text, stderr);
}

void SetDebugSink(DebugSink sink, void* user) {
    std::lock_guard<std::mutex> guard(g_mutex);
    g_sink = sink;
    g_user = user;
}

void FatalStop(const char* reason) {
    std::fprintf(stderr, "fatal: %s\n", reason ? reason : "stopped");
    std::fflush(stderr);
    std::abort();
}

}  // namespace os
