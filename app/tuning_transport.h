// The transport the tuning tool's link talks over: two local byte channels to the outside tuning tool (its output is
// read by a reader thread, its input written by the caller), each message a text ending in one NUL byte. The debug
// pipe fills this table at start-up; while it is null "ipc" cannot connect.
#pragma once

#include <cstddef>

// Called on the transport's reader thread with each block it read (at most kTuningReadBlock bytes).
using TuningReceive = void (*)(const char* bytes, size_t count);

struct TuningTransportTable {
    // Opens the tool's two channels on the host ("." for this machine, the only host taken) and starts the reader.
    // Null when the tool's channels are not there; nothing is left open then.
    void* (*open)(const char* host, TuningReceive receive) = nullptr;
    // Writes the bytes on the caller's thread; true only when every byte went.
    bool (*write)(void* link, const void* bytes, size_t count) = nullptr;
    // Stops the reader (its channel is shut and the thread joined, never killed) and closes both channels.
    void (*close)(void* link) = nullptr;
};

// The largest block the reader hands over at once.
constexpr size_t kTuningReadBlock = 1024;
// The name both channels are made from ("<name>_OUT" the tool writes, "<name>_IN" the tool reads).
constexpr const char* kTuningPipeName = "VelmoraZentrixBug";

TuningTransportTable& TuningTransport();
// The "TuningTransport.entry" names of the null entries (census).
int TuningTransportMissing(const char** names, int capacity);
