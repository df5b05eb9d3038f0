// The debug pipe's connections: opening the tool's two local sockets, the reader thread, the writers, the list of
// open connections; and the critical-section routines.
#include "core/debug_pipe.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "core/alloc.h"
#include "core/log.h"
#include "platform/os/local_socket.h"
#include "platform/os/lock.h"
#include "platform/os/thread.h"

struct V3DPIPE {
    int readFd = -1;   // the tool's output
    int writeFd = -1;  // the tool's input
    os::Thread reader;
    char host[V3D_PIPE_NAME_SIZE] = {};
    char name[V3D_PIPE_NAME_SIZE] = {};
    V3DPipeReceive receive = nullptr;
    void* context = nullptr;
    int32_t flag = 0;
};

struct V3DCS {
    os::RecursiveLock lock;
};

namespace {

// Bound on joining a reader whose socket was shut (its read returns at once; the bound guards a stuck routine).
constexpr uint32_t kReaderJoinMs = 5000;

std::vector<V3DPIPE*>* g_open = nullptr;  // made by the first successful open, gone with the last close
std::string g_folder;

void ReadLoop(V3DPIPE* pipe, const std::atomic<bool>& stop) {
    char block[V3D_PIPE_READ_BLOCK];
    while (!stop.load()) {
        const ssize_t got = os::LocalSocketRead(pipe->readFd, block, sizeof block);
        // The tool closed its end (or the socket was shut): nothing more can come, so the reader ends.
        if (got <= 0)
            return;
        if (pipe->receive)
            pipe->receive(pipe, block, int32_t(got));
    }
}

}  // namespace

std::string V3D_PipeHost(const char* host) {
    if (!host)
        return ".";
    return std::string(host, strnlen(host, V3D_PIPE_NAME_SIZE - 1));
}

std::string V3D_PipePath(const char* host, bool toolOutput) {
    if (V3D_PipeHost(host) != ".")
        return {};
    const std::string folder = g_folder.empty() ? os::LocalSocketFolder() : g_folder;
    return folder + "/" + V3D_PIPE_BASE_NAME + (toolOutput ? "_OUT" : "_IN");
}

void V3D_PipeSetFolder(const char* folder) {
    g_folder = folder ? folder : "";
}

V3DPIPE* V3D_PipeOpen(const char* host, V3DPipeReceive receive, void* context) {
    auto* pipe = new (std::nothrow) V3DPIPE;
    if (!pipe)
        return nullptr;
    const std::string kept = V3D_PipeHost(host);
    std::memcpy(pipe->host, kept.c_str(), kept.size() + 1);
    std::snprintf(pipe->name, sizeof pipe->name, "%s", V3D_PIPE_BASE_NAME);
    pipe->receive = receive;
    pipe->context = context;
    // The sockets are local: another machine's tool cannot be reached and is not asked for.
    if (kept != ".") {
        LogPrintf(1, "Debug pipe: only this machine (\".\") can be connected, not %s\n", pipe->host);
        delete pipe;
        return nullptr;
    }
    pipe->readFd = os::LocalSocketConnect(V3D_PipePath(".", true));
    pipe->writeFd = pipe->readFd >= 0 ? os::LocalSocketConnect(V3D_PipePath(".", false)) : -1;
    if (pipe->writeFd < 0 || !pipe->reader.Start([pipe](const std::atomic<bool>& stop) { ReadLoop(pipe, stop); })) {
        V3D_PipeClose(pipe);
        return nullptr;
    }
    if (!g_open)
        g_open = new std::vector<V3DPIPE*>;
    g_open->push_back(pipe);
    return pipe;
}

void V3D_PipeClose(V3DPIPE* pipe) {
    if (!pipe)
        return;
    // Shutting the read socket wakes the reader's blocked read; the thread then ends by itself and is joined.
    pipe->reader.RequestStop();
    os::LocalSocketShutdown(pipe->readFd);
    if (pipe->reader.Running() && !pipe->reader.Join(kReaderJoinMs))
        LogPrintf(1, "Debug pipe: the reader did not end in time\n");
    os::LocalSocketClose(pipe->writeFd);
    os::LocalSocketClose(pipe->readFd);
    if (g_open) {
        g_open->erase(std::remove(g_open->begin(), g_open->end(), pipe), g_open->end());
        if (g_open->empty()) {
            delete g_open;
            g_open = nullptr;
        }
    }
    delete pipe;
}

void V3D_PipeCloseAll() {
    while (g_open && !g_open->empty())
        V3D_PipeClose(g_open->back());
}

int32_t V3D_PipeOpenCount() {
    return g_open ? int32_t(g_open->size()) : 0;
}

int32_t V3D_PipeWrite(V3DPIPE* pipe, const void* bytes, size_t count) {
    if (!pipe || !bytes)
        return 0;
    return os::LocalSocketWriteAll(pipe->writeFd, bytes, count) ? 1 : 0;
}

int32_t V3D_PipeWriteString(V3DPIPE* pipe, const char* text) {
    if (!text)
        return 0;
    return V3D_PipeWrite(pipe, text, std::strlen(text) + 1);
}

int32_t V3D_PipePrintf(V3DPIPE* pipe, const char* format, ...) {
    if (!pipe || !format)
        return 0;
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return V3D_PipeWriteString(pipe, buffer);
}

int32_t V3D_PipeGetFlag(V3DPIPE* pipe) {
    return pipe ? pipe->flag : 0;
}
void V3D_PipeSetFlag(V3DPIPE* pipe) {
    if (pipe)
        pipe->flag = 1;
}
void* V3D_PipeContext(V3DPIPE* pipe) {
    return pipe ? pipe->context : nullptr;
}

V3DCS* V3D_CSCreate() {
    void* memory = V3D_Malloc(sizeof(V3DCS));
    return memory ? new (memory) V3DCS : nullptr;
}

void V3D_CSDestroy(V3DCS* cs) {
    if (!cs)
        return;
    cs->~V3DCS();
    V3D_Free(cs);
}

void V3D_CSEnter(V3DCS* cs) {
    if (cs)
        cs->lock.Lock();
}

void V3D_CSLeave(V3DCS* cs) {
    if (cs)
        cs->lock.Unlock();
}
