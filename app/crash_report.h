// Crash reporting: on a fatal error, a dump file, the crash submitter started with a description of
// the crash, or a fatal-error message, then the end of the process.
#pragma once

#include <cstddef>
#include <cstdint>

namespace crash {
struct CrashContext;
}

// The crash report service that the submitter sends reports to. This client's choice: replace the
// host with the report service of the release before shipping.
inline constexpr const char kCrashReportEndpoint[] = "https://crash.zentrix.invalid/_apps_/clientreport/";

// Callbacks that describe the running game. The cleanup callback has no result; each text callback
// returns a text it keeps alive itself. Any of them may be null; the report then uses its defaults.
using CrashPreDumpFn = void (*)();
using CrashTextFn = const char* (*)();
struct CrashCallbacks {
    CrashPreDumpFn preDump = nullptr;
    CrashTextFn dumpName = nullptr;
    CrashTextFn location = nullptr;
    CrashTextFn playerName = nullptr;
    CrashTextFn version = nullptr;
    CrashTextFn shard = nullptr;
};

// Installs the reporter: fatal signals, the terminate handler (pure virtual calls end there) and the
// new handler. Call once, first thing, on the main thread; that thread is the one suspended when
// another thread crashes. videoIniPath is kept (at most 259 characters) and passed to the submitter.
void InstallCrashHandler(const char* videoIniPath);

// Fills the callback slots and renders their texts at once (see RefreshCrashTexts). Main thread.
void SetCrashCallbacks(const CrashCallbacks& callbacks);

// Calls the text callbacks and keeps their texts for the report. A crash report may not call them:
// they format and may allocate, which a signal handler must not do. Call it whenever a described
// value changes (player, location, shard) and at least once a minute, as the dump name carries the
// time. Main thread; cheap enough for once a second.
void RefreshCrashTexts();

// Reports a crash: suspends the main thread when another thread crashed, writes the dump file, starts
// "crash_submit.exe" from the current directory when it is there or writes the fatal-error message
// to standard error, and aborts the process. Called from the fatal-signal handler (then only
// async-signal-safe work is done and the cleanup callback is not called) and by the two handlers
// below (then the cleanup callback runs first). The result, 1 when a dump was written, is never seen.
int CrashFilter(const crash::CrashContext* pointers);

// The terminate handler and the new handler: capture the registers, with the caller's address as the
// crash address, and report through CrashFilter.
void OnPureCallCrash();
void OnOutOfMemoryCrash();

// The two dump kinds, written as text to the open descriptor: the full dump holds the description,
// registers, backtrace, the stack memory near the stack pointer and the module map; the micro dump
// only the description, registers and backtrace. True when everything was written. Async-signal-safe.
bool WriteDumpFileWithReferencedMemory(int file, const crash::CrashContext* pointers);
bool WriteMicroDump(int file, const crash::CrashContext* pointers);

// The file name (without folders) of the loaded module that holds the address. False when the
// module map cannot be read or no module holds the address; *error then receives the error code (0
// when no module matched). Async-signal-safe.
bool FindModuleByAddress(uintptr_t address, char* name, size_t nameSize, int* error = nullptr);

// Formats a trace line (at most 1023 characters, the formats of the crash::FormatText family) and
// writes it to the debug output, adding a line feed when missing. Async-signal-safe.
void CrashDebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Starts the program at path with the argument vector (argv[0] first, null-terminated) and returns
// at once; failures are ignored. No shell takes part.
void LaunchProgram(const char* path, char* const argv[]);
