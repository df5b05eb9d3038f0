// The debugger output channel (stderr here) and the immediate stop of the process.
#pragma once

namespace os {

// Writes the text as it is to the debug channel. Thread-safe.
void OutputDebugText(const char* text);

// Tests capture the debug channel by installing a sink; null restores stderr.
using DebugSink = void (*)(const char* text, void* user);
void SetDebugSink(DebugSink sink, void* user);

// Writes the reason to stderr and aborts at once.
[[noreturn]] void FatalStop(const char* reason);

}  // namespace os
