// The debugger output channel (stderr when ZX_DEBUG_OUTPUT is set) and the immediate stop of the process.
#pragma once

namespace os {

// Writes the text as it is to the debug channel: the installed sink, else stderr when the environment has
// ZX_DEBUG_OUTPUT set (not "0"), else nowhere. Thread-safe.
void OutputDebugText(const char* text);

// Tests capture the debug channel by installing a sink; null restores the default.
using DebugSink = void (*)(const char* text, void* user);
void SetDebugSink(DebugSink sink, void* user);

// Writes the reason to stderr and aborts at once.
[[noreturn]] void FatalStop(const char* reason);

}  // namespace os
