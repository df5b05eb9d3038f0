// What the crash reporter needs of the operating system: fatal-signal catching on an alternate stack,
// thread suspension, register capture, module lookup, backtraces and starting a program by argv.
#pragma once

#include <cstddef>
#include <cstdint>

namespace crash {

class FdWriter;

// One crash as the reporter sees it: the signal (0 when the crash was reported by a handler of the
// run-time library rather than by a signal), the signal's code, the faulting data address, the
// instruction address and the machine context (registers) at the crash, which may be null.
struct CrashContext {
    int signal = 0;
    int code = 0;
    uintptr_t faultAddress = 0;
    uintptr_t instruction = 0;
    const void* machineContext = nullptr;
    long threadId = 0;
};

// Called on the crashing thread, inside the signal handler: only async-signal-safe work is allowed.
using FatalSignalHandler = void (*)(const CrashContext& context);

// Catches SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP and SIGSYS on an alternate stack of the
// calling thread (so a stack overflow is caught too) and routes them to the handler; also prepares
// the signal that suspends a thread and warms the backtrace machinery so its first use in a handler
// does not load anything. The handler is expected not to return (see AbortProcess); if it does, the
// signal's default action ends the process. False when a signal could not be installed.
bool InstallFatalSignalHandlers(FatalSignalHandler handler);

// The kernel id of the calling thread. Async-signal-safe.
long CurrentThreadId();

// Stops the thread (of this process) until the process ends: it is sent SIGRTMIN + 3, whose handler
// (installed by InstallFatalSignalHandlers) waits forever; nothing else of the client may use that signal. Returns
// false when the signal could not be sent. Async-signal-safe.
bool SuspendThread(long threadId);

// A crash context captured outside a signal, with storage for its registers.
struct CapturedContext {
    CrashContext info;
    alignas(16) unsigned char machine[8192];
};

// Fills out with the calling thread's current registers, the instruction pointer replaced by the
// given address (the caller's return address, so the report points at the code that failed).
void CaptureCurrentContext(CapturedContext& out, uintptr_t instruction);

// The register values of a machine context as "name value" pairs, in a fixed order for this
// processor. Returns the number of pairs written (at most max).
struct RegisterValue {
    const char* name;
    uint64_t value;
};
size_t ReadRegisters(const void* machineContext, RegisterValue* out, size_t max);

// The stack pointer of a machine context (0 when unknown).
uintptr_t StackPointer(const void* machineContext);

// One line of the process's module map ("/proc/self/maps"): an address range, the file offset of
// its start and the path of the mapped file (empty for anonymous memory).
struct MapEntry {
    uintptr_t start = 0;
    uintptr_t end = 0;
    uint64_t offset = 0;
    const char* path = nullptr;  // points into the parsed line
    size_t pathLength = 0;
};

// Parses one map line (without its line feed). False for a line that is not in that form.
bool ParseMapLine(const char* line, size_t length, MapEntry& out);

// Module lookup for several addresses in one pass over the module map. For each address, names[i]
// receives the file name (after the last "/") of the mapped file that holds it, bases[i] the address
// that file offset 0 would have (so address - base is the offset within the file), and found[i]
// whether a mapped file holds it. Anonymous memory and "[stack]"-style regions are not modules.
// Returns false with errno-style *error when the map cannot be read. Async-signal-safe.
bool FindModules(const uintptr_t* addresses, size_t count, char (*names)[256], uintptr_t* bases, bool* found,
                 int* error);

// Copies the module map to the writer. Async-signal-safe.
bool CopyModuleMap(FdWriter& writer);

// The return addresses of the calling thread's stack, innermost first. Async-signal-safe once
// InstallFatalSignalHandlers has run.
size_t CaptureBacktrace(uintptr_t* frames, size_t max);

// Copies up to size bytes of this process's memory at address into out without faulting when the
// memory is not readable; returns the number of bytes copied. Async-signal-safe.
size_t ReadMemorySafely(uintptr_t address, void* out, size_t size);

// True when the path names an existing file. Async-signal-safe.
bool FileExists(const char* path);

// Starts the program at path with the argument vector (argv[0] first, null-terminated) and the
// current environment, and returns once it runs, without waiting for it to end. No shell takes part:
// every argument reaches the program as it stands. With closeInheritedFiles, the new program starts
// with only standard input, output and error of this process open. False when it could not be
// started. Async-signal-safe: system calls only (no fork handlers, no allocation), so a crash handler
// can start the report submitter even when the crash left the allocator locked.
bool SpawnProgram(const char* path, char* const argv[], bool closeInheritedFiles);

// Ends the process with SIGABRT even when a handler of it is installed. Async-signal-safe.
[[noreturn]] void AbortProcess();

}  // namespace crash
