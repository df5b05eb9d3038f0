// The debug pipe: a text link to an outside tuning tool on this machine. The tool makes two local stream sockets
// "<name>_OUT" (it writes, we read) and "<name>_IN" (we write, it reads); a connection opens both, reads on a thread
// of its own and hands each block read to its receive routine. Messages are texts ending in one NUL byte; several
// may come in one block. Only this machine (host ".") and a tool of this same user are taken. Also four small
// critical-section routines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct V3DPIPE;
// Called on the connection's reader thread with each block read (at most V3D_PIPE_READ_BLOCK bytes); the routine
// takes its own lock before it touches shared state.
using V3DPipeReceive = void (*)(V3DPIPE* pipe, const char* bytes, int32_t count);

constexpr size_t V3D_PIPE_READ_BLOCK = 1024;
constexpr size_t V3D_PIPE_NAME_SIZE = 64;  // host and base name, at most 63 characters used
constexpr const char* V3D_PIPE_BASE_NAME = "VelmoraZentrixBug";

// Opens both sockets of the tool on the host ("." for null; cut to 63 characters; any host but "." is refused) and
// starts the reader. Null on failure, with everything opened so far closed again. context is kept for the routine.
V3DPIPE* V3D_PipeOpen(const char* host, V3DPipeReceive receive, void* context);
// Ends the reader (its socket is shut and the thread joined with a bound), closes both sockets, removes the
// connection from the open list and frees it. Nothing for null.
void V3D_PipeClose(V3DPIPE* pipe);
void V3D_PipeCloseAll();
// Writes the text with its NUL; 1 when every byte went, else 0 (also for null arguments).
int32_t V3D_PipeWriteString(V3DPIPE* pipe, const char* text);
int32_t V3D_PipePrintf(V3DPIPE* pipe, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Writes the bytes as they are; 1 when all went.
int32_t V3D_PipeWrite(V3DPIPE* pipe, const void* bytes, size_t count);
int32_t V3D_PipeGetFlag(V3DPIPE* pipe);
// Sets the connection's user flag to 1.
void V3D_PipeSetFlag(V3DPIPE* pipe);
void* V3D_PipeContext(V3DPIPE* pipe);
// Open connections (tests).
int32_t V3D_PipeOpenCount();

// The host as a connection keeps it: "." for null, else the first 63 characters.
std::string V3D_PipeHost(const char* host);
// The socket path of one end for host "."; empty for any other host. Sockets live in the folder set below, else
// the local-socket folder of the platform.
std::string V3D_PipePath(const char* host, bool toolOutput);
void V3D_PipeSetFolder(const char* folder);

// Critical sections: re-entrant locks from the allocation hook. Each accepts null.
struct V3DCS;
V3DCS* V3D_CSCreate();
void V3D_CSDestroy(V3DCS* cs);
void V3D_CSEnter(V3DCS* cs);
void V3D_CSLeave(V3DCS* cs);
