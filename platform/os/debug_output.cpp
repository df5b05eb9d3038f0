// Debug channel over stderr, with a test sink.
#include "platform/os/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace os {
namespace {

std::mutex g_mutex;
DebugSink g_sink = nullptr;
void* g_user = nullptr;

}  // namespace

void OutputDebugText(const char* text) {
    if (!text)
        return;
    std::lock_guard<std::mutex> guard(g_mutex);
    if (g_sink) {
        g_sink(text, g_user);
        return;
    }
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
