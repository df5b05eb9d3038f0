// Crash reporting: reporter state, the crash filter, dump files and the submitter's arguments.
#include "app/crash_report.h"

#include "platform/crash/crash_os.h"
#include "platform/crash/safe_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>

namespace {

constexpr size_t kPathSize = 260;
constexpr size_t kTextSize = 260;

// The reporter's fixed buffers: a crash handler cannot allocate, so everything it reads is here.
struct ReporterState {
    char appName[kPathSize];
    char dumpFolder[kPathSize];
    char videoPath[kPathSize];
    char endpoint[1024];
    char area[1024];
    char diagnostics[kPathSize];
    long mainThread;
    CrashCallbacks callbacks;
};
ReporterState gState;

// Texts of the callbacks, rendered ahead of a crash. Two copies: the main thread fills the one not
// published and then publishes it, so a crash on another thread always reads a whole set.
struct CrashTexts {
    bool hasDumpName;
    char dumpName[kPathSize];
    char location[kTextSize];
    char playerName[kTextSize];
    char version[kTextSize];
    char shard[kTextSize];
};
CrashTexts gTexts[2];
std::atomic<unsigned> gPublished{0};
std::mutex gRefreshMutex;

// The thread that is reporting; a second crash waits (or, on the same thread, ends the process).
std::atomic<long> gReportingThread{0};

// The submitter's command line as arguments: the whole of it stays within 8191 characters.
constexpr size_t kCommandLineSize = 8192;
constexpr size_t kTitleSize = kPathSize + 320;
constexpr size_t kDumpPathSize = 520;
// Program name, eleven option names with their "=" and terminators, and the longest values.
static_assert(32 + 11 * 16 + kPathSize /*app*/ + kTitleSize + 1024 /*area*/ + 1024 /*url*/ + 4 * kTextSize +
                      kPathSize /*video*/ + kDumpPathSize + kPathSize /*dxdiag*/
                  <= kCommandLineSize,
              "the submitter's options must fit its command line");
char gCommandLine[kCommandLineSize];

struct SignalName {
    int signal;
    const char* name;
};
constexpr SignalName kSignalNames[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"},   {SIGILL, "SIGILL"}, {SIGFPE, "SIGFPE"},
    {SIGABRT, "SIGABRT"}, {SIGTRAP, "SIGTRAP"}, {SIGSYS, "SIGSYS"},
};

const char* SignalNameOf(int signal) {
    if (signal == 0)
        return "none (reported by a run-time handler)";
    for (const SignalName& entry : kSignalNames) {
        if (entry.signal == signal)
            return entry.name;
    }
    return "unknown";
}

const CrashTexts& PublishedTexts() {
    return gTexts[gPublished.load(std::memory_order_acquire) & 1];
}

bool IsDirectory(const char* path) {
    struct stat info {};
    return path && path[0] && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// A candidate folder is used only when it fits whole with its private subfolder; a cut path would name another
// folder. Dumps go into "zentrix-crashes-<uid>" below it, created 0700 and used only when it is a real folder of
// this user that nobody else may enter (a planted link or another user's folder would let others read the stack
// bytes or point the dump at their own files).
bool UseFolder(const char* folder, char* out, size_t cap) {
    if (!folder || !folder[0])
        return false;
    char path[kPathSize * 2];
    crash::FormatText(path, sizeof(path), "%s%szentrix-crashes-%u", folder,
                      folder[std::strlen(folder) - 1] == '/' ? "" : "/", static_cast<unsigned>(getuid()));
    if (std::strlen(path) + 2 > cap || std::strlen(path) + 2 > sizeof(path))
        return false;
    if (mkdir(path, 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (lstat(path, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077) != 0)
        return false;
    crash::CopyText(out, cap, path);
    return true;
}

// The per-user data folder: XDG_DATA_HOME, else ~/.local/share; false when it does not exist.
bool UseUserDataFolder(char* out, size_t cap) {
    const char* xdg = getenv("XDG_DATA_HOME");
    if (xdg && xdg[0])
        return IsDirectory(xdg) && UseFolder(xdg, out, cap);
    const char* home = getenv("HOME");
    if (!home || !home[0])
        return false;
    char path[kPathSize * 2];
    crash::FormatText(path, sizeof(path), "%s/.local/share", home);
    return IsDirectory(path) && UseFolder(path, out, cap);
}

// Where dumps go: the private folder below the user's data folder, else below TMPDIR, the working folder or
// "/tmp"; the result ends in "/", or is empty when no private folder could be made (no dump is written then).
void ChooseDumpFolder(char* out, size_t cap) {
    char cwd[kPathSize];
    out[0] = '\0';
    if (!UseUserDataFolder(out, cap) && !UseFolder(getenv("TMPDIR"), out, cap) &&
        !UseFolder(getcwd(cwd, sizeof(cwd)), out, cap) && !UseFolder("/tmp", out, cap)) {
        out[0] = '\0';
        return;
    }
    size_t len = std::strlen(out);
    if (out[len - 1] != '/') {
        out[len] = '/';
        out[len + 1] = '\0';
    }
}

// The submitter's options, in the order it expects them.
struct SubmitOption {
    const char* name;
    const char* (*value)(const char* title, const char* dumpPath);
};
constexpr SubmitOption kSubmitOptions[] = {
    {"--app", [](const char*, const char*) -> const char* { return gState.appName; }},
    {"--title", [](const char* title, const char*) { return title; }},
    {"--area", [](const char*, const char*) -> const char* { return gState.area; }},
    {"--url", [](const char*, const char*) -> const char* { return gState.endpoint; }},
    {"--shard", [](const char*, const char*) -> const char* { return PublishedTexts().shard; }},
    {"--name", [](const char*, const char*) -> const char* { return PublishedTexts().playerName; }},
    {"--version", [](const char*, const char*) -> const char* { return PublishedTexts().version; }},
    {"--location", [](const char*, const char*) -> const char* { return PublishedTexts().location; }},
    {"--video", [](const char*, const char*) -> const char* { return gState.videoPath; }},
    {"--dump", [](const char*, const char* dumpPath) { return dumpPath; }},
    {"--dxdiag", [](const char*, const char*) -> const char* { return gState.diagnostics; }},
};
constexpr size_t kSubmitOptionCount = sizeof(kSubmitOptions) / sizeof(kSubmitOptions[0]);

// Builds "crash_submit.exe --app=<value> ..." as separate arguments in gCommandLine. Each value is
// one whole argument, so quotes and spaces in it reach the submitter as they are.
void BuildSubmitArguments(const char* title, const char* dumpPath, char** argv) {
    size_t used = 0;
    argv[0] = gCommandLine;
    used += crash::CopyText(gCommandLine, sizeof(gCommandLine), "crash_submit.exe") + 1;
    for (size_t i = 0; i < kSubmitOptionCount; ++i) {
        char* slot = gCommandLine + used;
        argv[i + 1] = slot;
        used += crash::FormatText(slot, sizeof(gCommandLine) - used, "%s=%s", kSubmitOptions[i].name,
                                  kSubmitOptions[i].value(title, dumpPath)) +
                1;
        if (used >= sizeof(gCommandLine))
            used = sizeof(gCommandLine) - 1;  // later options come out empty
    }
    argv[kSubmitOptionCount + 1] = nullptr;
}

// The dump's common part: what crashed, where, and the game's description of itself.
void WriteDumpHeader(crash::FdWriter& out, const char* kind, const crash::CrashContext* pointers) {
    const CrashTexts& texts = PublishedTexts();
    out.Printf("%s crash dump (%s)\n", gState.appName, kind);
    out.Printf("signal: %d %s code %d\n", pointers->signal, SignalNameOf(pointers->signal), pointers->code);
    out.Printf("fault address: 0x%p\n", reinterpret_cast<void*>(pointers->faultAddress));
    out.Printf("instruction: 0x%p\n", reinterpret_cast<void*>(pointers->instruction));
    out.Printf("thread: %ld\n", pointers->threadId);
    // One line each: a line is formatted in a 1024-byte buffer and four long texts would not fit.
    out.Printf("player: %s\n", texts.playerName);
    out.Printf("location: %s\n", texts.location);
    out.Printf("version: %s\n", texts.version);
    out.Printf("shard: %s\n", texts.shard);
    out.Put("registers:\n");
    crash::RegisterValue regs[48];
    size_t count = crash::ReadRegisters(pointers->machineContext, regs, 48);
    for (size_t i = 0; i < count; ++i)
        out.Printf("  %s 0x%016lX\n", regs[i].name, static_cast<unsigned long>(regs[i].value));

    // Frames as module + offset, ready for offline symbol lookup.
    constexpr size_t kMaxFrames = 64;
    uintptr_t frames[kMaxFrames];
    char names[kMaxFrames][256];
    uintptr_t bases[kMaxFrames];
    bool found[kMaxFrames];
    size_t frameCount = crash::CaptureBacktrace(frames, kMaxFrames);
    bool mapped = crash::FindModules(frames, frameCount, names, bases, found, nullptr);
    out.Put("backtrace:\n");
    for (size_t i = 0; i < frameCount; ++i) {
        if (mapped && found[i]) {
            out.Printf("  #%u 0x%p %s+0x%lX\n", static_cast<unsigned>(i), reinterpret_cast<void*>(frames[i]), names[i],
                       static_cast<unsigned long>(frames[i] - bases[i]));
        } else {
            out.Printf("  #%u 0x%p\n", static_cast<unsigned>(i), reinterpret_cast<void*>(frames[i]));
        }
    }
}

void ShowFatalMessage(const char* message) {
    char caption[kPathSize + 64];
    crash::FormatText(caption, sizeof(caption), "%s has experienced a Fatal Error!", gState.appName);
    crash::FdWriter err(STDERR_FILENO);
    err.Printf("%s\n%s\n", caption, message);
}

// Creates the dump file, never through a link and never into a file that exists already: a name that is taken
// gets "-1", "-2" ... before its ".dmp" (the path is updated). -1 with errno when none could be made.
int OpenNewDump(char* path, size_t cap) {
    if (gState.dumpFolder[0] == '\0') {
        errno = EACCES;
        return -1;
    }
    char base[kDumpPathSize];
    crash::CopyText(base, sizeof(base), path);
    size_t len = std::strlen(base);
    const char* extension = "";
    if (len >= 4 && std::strcmp(base + len - 4, ".dmp") == 0) {
        base[len - 4] = '\0';
        extension = ".dmp";
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (attempt > 0)
            crash::FormatText(path, cap, "%s-%d%s", base, attempt, extension);
        int file = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file >= 0 || errno != EEXIST)
            return file;
    }
    return -1;
}

}  // namespace

void CrashDebugPrint(const char* format, ...) {
    char line[1025];
    va_list args;
    va_start(args, format);
    size_t len = crash::FormatTextV(line, 1024, format, args);
    va_end(args);
    if (len == 0 || line[len - 1] != '\n')
        line[len++] = '\n';
    crash::WriteAll(STDERR_FILENO, line, len);
}

void LaunchProgram(const char* path, char* const argv[]) {
    crash::SpawnProgram(path, argv, true);
}

bool FindModuleByAddress(uintptr_t address, char* name, size_t nameSize, int* error) {
    char names[1][256];
    uintptr_t base = 0;
    bool found = false;
    int readError = 0;
    if (!crash::FindModules(&address, 1, names, &base, &found, &readError)) {
        if (error)
            *error = readError;
        return false;
    }
    if (error)
        *error = 0;
    if (found && name && nameSize > 0)
        crash::CopyText(name, nameSize, names[0]);
    return found;
}

bool WriteDumpFileWithReferencedMemory(int file, const crash::CrashContext* pointers) {
    if (!pointers)
        return false;
    crash::FdWriter out(file);
    WriteDumpHeader(out, "full", pointers);

    // The memory the crashing code was using: the top of its stack.
    uintptr_t sp = crash::StackPointer(pointers->machineContext);
    if (sp != 0) {
        unsigned char stack[1024];
        size_t got = crash::ReadMemorySafely(sp, stack, sizeof(stack));
        out.Printf("stack at 0x%p (%u bytes):\n", reinterpret_cast<void*>(sp), static_cast<unsigned>(got));
        for (size_t row = 0; row < got; row += 16) {
            out.Printf("  0x%p:", reinterpret_cast<void*>(sp + row));
            for (size_t i = row; i < row + 16 && i < got; ++i)
                out.Printf(" %02X", stack[i]);
            out.Put("\n");
        }
    }
    out.Put("modules:\n");
    bool modules = crash::CopyModuleMap(out);
    if (!out.Flush()) {
        errno = out.error();  // the caller reports the write's error, not a later call's
        return false;
    }
    return modules;
}

bool WriteMicroDump(int file, const crash::CrashContext* pointers) {
    if (!pointers)
        return false;
    crash::FdWriter out(file);
    WriteDumpHeader(out, "micro", pointers);
    if (!out.Flush()) {
        errno = out.error();
        return false;
    }
    return true;
}

void RefreshCrashTexts() {
    std::lock_guard<std::mutex> lock(gRefreshMutex);
    unsigned next = gPublished.load(std::memory_order_relaxed) + 1;
    CrashTexts& texts = gTexts[next & 1];
    const CrashCallbacks& cb = gState.callbacks;
    const char* dumpName = cb.dumpName ? cb.dumpName() : nullptr;
    texts.hasDumpName = dumpName != nullptr;
    crash::CopyText(texts.dumpName, sizeof(texts.dumpName), dumpName);
    crash::CopyText(texts.location, sizeof(texts.location), cb.location ? cb.location() : "0.0, 0.0, 0.0");
    crash::CopyText(texts.playerName, sizeof(texts.playerName), cb.playerName ? cb.playerName() : "Player");
    crash::CopyText(texts.version, sizeof(texts.version), cb.version ? cb.version() : "0.0.0");
    crash::CopyText(texts.shard, sizeof(texts.shard), cb.shard ? cb.shard() : "(unknown)");
    gPublished.store(next, std::memory_order_release);
}

void SetCrashCallbacks(const CrashCallbacks& callbacks) {
    {
        std::lock_guard<std::mutex> lock(gRefreshMutex);
        gState.callbacks = callbacks;
    }
    RefreshCrashTexts();
}

int CrashFilter(const crash::CrashContext* pointers) {
    crash::CrashContext none;
    if (!pointers)
        pointers = &none;
    long self = crash::CurrentThreadId();
    long expected = 0;
    if (!gReportingThread.compare_exchange_strong(expected, self)) {
        // The reporter itself failed: give up at once. Another thread reporting: wait for its abort.
        if (expected == self)
            crash::AbortProcess();
        for (;;)
            pause();
    }

    // The main thread must not change what the report reads.
    if (gState.mainThread != 0 && self != gState.mainThread)
        crash::SuspendThread(gState.mainThread);

    // The dump's name and path.
    const CrashTexts& texts = PublishedTexts();
    char dumpName[kPathSize];
    if (texts.hasDumpName) {
        crash::CopyText(dumpName, sizeof(dumpName), texts.dumpName);
    } else {
        crash::FormatText(dumpName, sizeof(dumpName), "%s.dmp", gState.appName);
    }
    char dumpPath[kDumpPathSize];
    crash::FormatText(dumpPath, sizeof(dumpPath), "%s%s", gState.dumpFolder, dumpName);

    // The cleanup callback shuts subsystems down, which a signal handler must not attempt; after a
    //    signal the files it would release are released by the end of the process, and the submitter
    //    starts without inheriting any of them (LaunchProgram).
    if (pointers->signal == 0 && gState.callbacks.preDump) {
        CrashDebugPrint("Crash[%x]: call cleanup function.", static_cast<unsigned>(self));
        gState.callbacks.preDump();
        CrashDebugPrint("Crash[%x]: return from cleanup function.", static_cast<unsigned>(self));
    }

    // The title names the module that crashed.
    char message[1024];
    message[0] = '\0';
    char title[kTitleSize];
    char module[256];
    int moduleError = 0;
    void* address = reinterpret_cast<void*>(pointers->instruction);
    if (FindModuleByAddress(pointers->instruction, module, sizeof(module), &moduleError)) {
        crash::FormatText(title, sizeof(title), "%s - %s: [0x%p]", gState.appName, module, address);
    } else {
        crash::FormatText(message, sizeof(message), "Failed to find module name (error 0x%x: %s)",
                          static_cast<unsigned>(moduleError), crash::ErrorText(moduleError));
        crash::FormatText(title, sizeof(title), "%s [0x%p]", gState.appName, address);
    }

    // The dump file: the full dump, else the micro dump in the same file.
    int result = 0;
    CrashDebugPrint("Crash[%x]: Dumpname: %s", static_cast<unsigned>(self), dumpPath);
    int file = OpenNewDump(dumpPath, sizeof(dumpPath));
    if (file < 0) {
        crash::FormatText(message, sizeof(message), "Failed to create dump file '%s' (error %d)", dumpPath, errno);
    } else {
        CrashDebugPrint("Crash[%x]: CreateFile succeeded.", static_cast<unsigned>(self));
        if (WriteDumpFileWithReferencedMemory(file, pointers)) {
            CrashDebugPrint("Crash[%x]: WriteDumpFileWithReferencedMemory succeeded.", static_cast<unsigned>(self));
            crash::FormatText(message, sizeof(message), "Saved dump file to '%s'", dumpPath);
            result = 1;
        } else {
            CrashDebugPrint("Crash[%x]: WriteDumpFileWithReferencedMemory failed.", static_cast<unsigned>(self));
            // Start the file over so the micro dump is not appended to a broken full one.
            bool rewound = lseek(file, 0, SEEK_SET) == 0 && ftruncate(file, 0) == 0;
            if (rewound && WriteMicroDump(file, pointers)) {
                CrashDebugPrint("Crash: WriteMicroDump succeeded.");
                crash::FormatText(message, sizeof(message), "Saved dump file to '%s'", dumpPath);
                result = 1;
            } else {
                int error = errno;
                CrashDebugPrint("Crash: WriteMicroDump failed.");
                crash::FormatText(message, sizeof(message), "Failed to save dump file to '%s' (error 0x%x: %s)",
                                  dumpPath, static_cast<unsigned>(error), crash::ErrorText(error));
            }
        }
        close(file);
    }

    // The submitter when it is installed, else the message for the player.
    if (crash::FileExists("crash_submit.exe")) {
        char* argv[kSubmitOptionCount + 2];
        BuildSubmitArguments(title, dumpPath, argv);
        LaunchProgram("crash_submit.exe", argv);
    } else {
        ShowFatalMessage(message);
    }

    // Nothing more to report; the process ends here.
    crash::AbortProcess();
    return result;
}

void OnPureCallCrash() {
    static crash::CapturedContext context;
    crash::CaptureCurrentContext(context, reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
    CrashFilter(&context.info);
}

void OnOutOfMemoryCrash() {
    static crash::CapturedContext context;
    crash::CaptureCurrentContext(context, reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
    CrashFilter(&context.info);
}

void InstallCrashHandler(const char* videoIniPath) {
    // Allocation failures of malloc cannot be routed to the new handler here; the engine's allocation
    // hooks call the new handler themselves when an allocation fails.
    gState = ReporterState{};
    gState.mainThread = crash::CurrentThreadId();
    crash::CopyText(gState.endpoint, sizeof(gState.endpoint), kCrashReportEndpoint);
    crash::CopyText(gState.videoPath, sizeof(gState.videoPath), videoIniPath);
    crash::CopyText(gState.area, sizeof(gState.area), "Zentrix Crash");
    ChooseDumpFolder(gState.dumpFolder, sizeof(gState.dumpFolder));

    crash::InstallFatalSignalHandlers([](const crash::CrashContext& context) { CrashFilter(&context); });
    // A pure virtual call ends in the terminate handler with this run-time library.
    std::set_terminate(OnPureCallCrash);
    std::set_new_handler(OnOutOfMemoryCrash);

    crash::CopyText(gState.appName, sizeof(gState.appName), "Zentrix");
    // The diagnostics report's name is passed on; no system report is produced on this platform.
    crash::FormatText(gState.diagnostics, sizeof(gState.diagnostics), "%svelmora-dxdiag.xml", gState.dumpFolder);
    RefreshCrashTexts();
}
