// Tests of the crash stand-in: signal-safe formatting, the module map, signals, suspension and spawning.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/crash/crash_os.h"
#include "platform/crash/safe_text.h"
#include "platform/os/temp_dir.h"
#include "platform/os/thread.h"

namespace {

// When this binary is started with ZX_ARGV_RECORD set, it is a spawned child of a test: it writes its
// arguments (each followed by a NUL) and then the number of descriptors above 2 it inherited, and ends.
void RecordArgvWhenAsked(int argc, char** argv, char**) {
    // In an ordinary test run the variable is unset and start-up continues to main.
    const char* target = getenv("ZX_ARGV_RECORD");
    if (!target)
        return;
    int fd = open(target, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        _exit(1);
    int inherited = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(dir)) {
            int n = atoi(entry->d_name);
            // The record file and the directory stream were opened here, not inherited, so neither
            // is counted.
            if (n > 2 && n != fd && n != dirfd(dir))
                ++inherited;
        }
        closedir(dir);
    }
    std::string record;
    // Each argument keeps its NUL, so an empty one still shows up as a lone NUL.
    for (int i = 0; i < argc; ++i)
        record.append(argv[i]).push_back('\0');
    // The count comes last because WaitForFile takes it as the sign that the record is complete.
    record += "inherited=" + std::to_string(inherited);
    crash::WriteAll(fd, record.data(), record.size());
    close(fd);
    // Leaves before main, so the spawned copy never runs the tests again.
    _exit(0);
}
// The C library calls .init_array entries with argc, argv and the environment before main, which
// lets the recorder see the arguments before the test framework does.
__attribute__((section(".init_array"), used)) void (*kRecordArgv)(int, char**, char**) = RecordArgvWhenAsked;

// Runs body in a forked child and returns its wait status; the child is killed after 10 seconds.
template <typename Body>
int RunInChild(Body body) {
    pid_t pid = fork();
    // _exit skips the exit handlers and stream flushing that the child copied from the test
    // process. The body's result becomes the exit status.
    if (pid == 0)
        _exit(body());
    int status = 0;
    // 1000 rounds of 10 ms make up the 10 seconds.
    for (int waited = 0; waited < 1000; ++waited) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return status;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    // Collects the killed child, so it is not left as a zombie.
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "child did not finish";
    return status;
}

// ---- formatting ----

struct FormatCase {
    const char* name;
    // A function and not a ready string, because each case passes its own argument types.
    std::string (*run)();
    const char* expected;
};

// Results longer than 255 characters would be cut by the buffer.
template <typename... Args>
std::string Fmt(const char* format, Args... args) {
    char out[256];
    crash::FormatText(out, sizeof(out), format, args...);
    return out;
}

// Expected texts are literals, so they do not depend on printf. LongMinimum is the value whose
// magnitude does not fit the signed type, and "%02X" of 0xabc gives "ABC" because a width only
// pads and never cuts.
const FormatCase kFormatCases[] = {
    {"Decimal", [] { return Fmt("%d/%d/%u", 0, -42, 4000000000u); }, "0/-42/4000000000"},
    {"LongMinimum", [] { return Fmt("%ld", static_cast<long>(LLONG_MIN)); }, "-9223372036854775808"},
    {"HexWidths", [] { return Fmt("%x %X %08X %02X", 0xbeefu, 0xbeefu, 1u, 0xabcu); }, "beef BEEF 00000001 ABC"},
    {"WideHex", [] { return Fmt("%016lX", 0x12345678abcdefUL); }, "0012345678ABCDEF"},
    {"PointerIsFullWidthUpper", [] { return Fmt("[0x%p]", reinterpret_cast<void*>(0xab)); }, "[0x00000000000000AB]"},
    {"NullText", [] { return Fmt("%s|%s", "a b", static_cast<const char*>(nullptr)); }, "a b|(null)"},
    {"PercentAndUnknown", [] { return Fmt("100%% %q"); }, "100% %q"},
    {"LonePercentAtEnd", [] { return Fmt("x%"); }, "x"},
};

TEST(FormatTextTest, MatchesPrintf) {
    for (const FormatCase& param : kFormatCases) {
        SCOPED_TRACE(param.name);
        EXPECT_EQ(param.run(), param.expected);
    }
}

TEST(FormatTextTest, CutsAtCapacityAndTerminates) {
    char out[8];
    // The filler makes a write beyond the given capacity visible.
    std::memset(out, 'Z', sizeof(out));
    // Capacity 6 leaves room for five characters: "abcde" fits, while 'f', '-' and "12" are
    // dropped and the terminator goes to out[5].
    size_t len = crash::FormatText(out, 6, "%s-%d", "abcdef", 12);
    EXPECT_EQ(len, 5u);
    EXPECT_STREQ(out, "abcde");
    EXPECT_EQ(out[6], 'Z');  // nothing written past the capacity
    EXPECT_EQ(crash::CopyText(out, 4, "longer"), 3u);
    EXPECT_STREQ(out, "lon");
    EXPECT_EQ(crash::CopyText(out, sizeof(out), nullptr), 0u);
    EXPECT_STREQ(out, "");
}

// The 500 lines come to 70 + 720 + 3600 = 4390 bytes, so the 2048-byte buffer fills twice and the
// last part goes out with the explicit Flush.
TEST(FdWriterTest, WritesMoreThanItsBufferAndReportsFailures) {
    os::TempDir dir("zx_crash");
    std::string path = dir / "out.txt";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    std::string expected;
    {
        crash::FdWriter writer(fd);
        for (int i = 0; i < 500; ++i) {
            writer.Printf("line %d\n", i);
            expected += "line " + std::to_string(i) + "\n";
        }
        EXPECT_TRUE(writer.Flush());
    }
    close(fd);
    EXPECT_EQ(dir.Read("out.txt"), expected);

    int readOnly = open(path.c_str(), O_RDONLY);
    crash::FdWriter failing(readOnly);
    // Put only buffers the byte. The failure appears at Flush, when the write to a read-only
    // descriptor is refused.
    failing.Put("x");
    EXPECT_FALSE(failing.Flush());
    EXPECT_FALSE(failing.ok());
    // Closing before the writer is destroyed does no harm here: the failed Flush emptied the
    // buffer, so the destructor writes nothing.
    close(readOnly);
}

// ---- module map ----

struct MapLineCase {
    const char* name;
    const char* line;
    // When false, the line must be rejected and the fields below are not compared.
    bool ok;
    uintptr_t start, end;
    uint64_t offset;
    const char* path;
};

// Lines in the layout of /proc/self/maps: range, permissions, offset, device, inode and an
// optional path. The path may hold spaces or be absent. TooManyDigits has 17 hexadecimal digits,
// one more than 64 bits can hold.
const MapLineCase kMapLineCases[] = {
    {"File", "7f1a2b000000-7f1a2b021000 r-xp 00002000 08:01 131 /usr/lib/libc.so.6", true, 0x7f1a2b000000,
     0x7f1a2b021000, 0x2000, "/usr/lib/libc.so.6"},
    {"PathWithSpaces", "1000-2000 r--p 00000000 00:1f 9   /opt/my game/bin (deleted)", true, 0x1000, 0x2000, 0,
     "/opt/my game/bin (deleted)"},
    {"Anonymous", "5000-6000 rw-p 00000000 00:00 0 ", true, 0x5000, 0x6000, 0, ""},
    {"Stack", "7ffd0000-7ffd1000 rw-p 00000000 00:00 0                          [stack]", true, 0x7ffd0000, 0x7ffd1000,
     0, "[stack]"},
    {"NoDash", "1000 2000 r--p 00000000 00:00 0", false, 0, 0, 0, ""},
    {"EndBeforeStart", "2000-1000 r--p 00000000 00:00 0 /x", false, 0, 0, 0, ""},
    {"TooManyDigits", "11112222333344445-2 r--p 0 00:00 0 /x", false, 0, 0, 0, ""},
    {"Truncated", "1000-2000 r--p", false, 0, 0, 0, ""},
    {"Empty", "", false, 0, 0, 0, ""},
};

TEST(MapLineTest, Parses) {
    for (const MapLineCase& c : kMapLineCases) {
        SCOPED_TRACE(c.name);
        // A failed ASSERT returns from the enclosing function, so the lambda limits it to one case
        // and the others still run.
        [&] {
            crash::MapEntry entry;
            ASSERT_EQ(crash::ParseMapLine(c.line, std::strlen(c.line), entry), c.ok);
            if (!c.ok)
                return;
            EXPECT_EQ(entry.start, c.start);
            EXPECT_EQ(entry.end, c.end);
            EXPECT_EQ(entry.offset, c.offset);
            // Built from pointer and length, so the test does not count on a terminator after the
            // path.
            EXPECT_EQ(std::string(entry.path, entry.pathLength), c.path);
        }();
    }
}

// The loader may report a full path, while FindModules gives only the file name.
std::string BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

TEST(FindModulesTest, AgreesWithTheDynamicLoader) {
    int local = 0;
    // One address in this binary, one for a library function and one on the stack. The first two
    // are checked against what dladdr says of the same address.
    uintptr_t addresses[3] = {reinterpret_cast<uintptr_t>(&RecordArgvWhenAsked), reinterpret_cast<uintptr_t>(&dlsym),
                              reinterpret_cast<uintptr_t>(&local)};
    char names[3][256];
    uintptr_t bases[3];
    bool found[3];
    int error = -1;
    ASSERT_TRUE(crash::FindModules(addresses, 3, names, bases, found, &error));
    for (int i = 0; i < 2; ++i) {
        Dl_info info{};
        ASSERT_NE(dladdr(reinterpret_cast<void*>(addresses[i]), &info), 0);
        ASSERT_TRUE(found[i]) << i;
        EXPECT_EQ(names[i], BaseName(info.dli_fname));
        // The loader's base is where file offset 0 of the module is mapped.
        EXPECT_EQ(bases[i], reinterpret_cast<uintptr_t>(info.dli_fbase));
    }
    EXPECT_FALSE(found[2]);  // the stack is not a module
}

// ---- memory, registers, signals ----

TEST(ReadMemorySafelyTest, CopiesReadableMemoryAndRefusesUnmapped) {
    const char text[] = "readable";
    char copy[sizeof(text)] = {};
    EXPECT_EQ(crash::ReadMemorySafely(reinterpret_cast<uintptr_t>(text), copy, sizeof(text)), sizeof(text));
    EXPECT_STREQ(copy, text);

    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Mapping a page and releasing it gives an address that was just valid and now has nothing
    // behind it.
    void* gone = mmap(nullptr, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(gone, MAP_FAILED);
    munmap(gone, page);
    EXPECT_EQ(crash::ReadMemorySafely(reinterpret_cast<uintptr_t>(gone), copy, sizeof(copy)), 0u);
}

TEST(CaptureContextTest, RegistersHoldTheGivenInstructionAndTheCurrentStack) {
    static crash::CapturedContext context;
    int local = 0;
    crash::CaptureCurrentContext(context, 0x1234);
    EXPECT_EQ(context.info.instruction, 0x1234u);
    EXPECT_EQ(context.info.signal, 0);
    EXPECT_EQ(context.info.threadId, crash::CurrentThreadId());
    crash::RegisterValue regs[48];
    size_t n = crash::ReadRegisters(context.info.machineContext, regs, 48);
    ASSERT_GT(n, 2u);
    bool sawInstruction = false;
    for (size_t i = 0; i < n; ++i)
        sawInstruction |= regs[i].value == 0x1234u;
    EXPECT_TRUE(sawInstruction);
    uintptr_t sp = crash::StackPointer(context.info.machineContext);
    uintptr_t here = reinterpret_cast<uintptr_t>(&local);
    // The stack pointer lies in this thread's stack near a local (sanitizers may move locals a little).
    EXPECT_LT(sp > here ? sp - here : here - sp, 1u << 20);
    EXPECT_EQ(crash::ReadRegisters(nullptr, regs, 48), 0u);
}

// Global because the handler receives only the crash context. It is set in the child after the
// fork, so the parent's copy stays -1.
int gReportPipe = -1;

// Writes the signal, the fault address in hexadecimal and 1 if an instruction address was found.
// It runs inside the signal handler, hence FormatText, WriteAll and _exit.
void ReportSignal(const crash::CrashContext& context) {
    char line[128];
    size_t len = crash::FormatText(line, sizeof(line), "%d %lx %d", context.signal,
                                   static_cast<unsigned long>(context.faultAddress), context.instruction != 0);
    crash::WriteAll(gReportPipe, line, len);
    _exit(0);
}

// Runs crashNow in a child with ReportSignal installed and returns what the handler wrote. If
// crashNow returns 0 without crashing, the status check passes but the text is empty, so callers
// must compare the text.
std::string RunCrashingChild(int (*crashNow)()) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    int status = RunInChild([&] {
        close(fds[0]);
        gReportPipe = fds[1];
        if (!crash::InstallFatalSignalHandlers(ReportSignal))
            return 3;
        return crashNow();
    });
    // The parent's write end has to be closed before the read, or a child that wrote nothing would
    // leave the read waiting for ever.
    close(fds[1]);
    char buffer[128] = {};
    // The child has already ended. Its report is under 128 bytes, which a pipe holds without a
    // reader.
    ssize_t n = read(fds[0], buffer, sizeof(buffer) - 1);
    close(fds[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

TEST(FatalSignalTest, BadPointerReachesTheHandlerWithItsAddress) {
    std::string report = RunCrashingChild([] {
        // volatile keeps the compiler from dropping a read whose result looks unimportant.
        volatile int* bad = reinterpret_cast<int*>(0x10);
        return *bad;
    });
    // The address 0x10 is printed as "10", and the final 1 says that an instruction address was
    // captured.
    EXPECT_EQ(report, std::to_string(SIGSEGV) + " 10 1");
}

volatile bool gNeverTrue = false;

int Recurse(int depth) {
    if (gNeverTrue)
        return depth;  // keeps the compiler from treating the recursion as endless
    // At least 512 bytes per call, so an 8 MiB stack would last for at most 16384 calls.
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    // Using frame after the call keeps this from becoming a tail call, which would reuse one stack
    // frame and never overflow.
    return Recurse(depth + 1) + frame[0];
}

TEST(FatalSignalTest, StackOverflowIsCaughtOnTheAlternateStack) {
    std::string report = RunCrashingChild([] { return Recurse(0); });
    // Only the signal number is compared, as the address where the stack runs out varies.
    EXPECT_EQ(report.substr(0, report.find(' ')), std::to_string(SIGSEGV));
}

// The program's threads carry their own alternate signal stack: an overflow on one reaches the handler too.
TEST(FatalSignalTest, StackOverflowOnAStartedThreadIsCaught) {
    std::string report = RunCrashingChild([] {
        os::Thread worker;
        worker.Start([](const std::atomic<bool>&) { Recurse(0); });
        worker.Join(10000);
        // Reached only if the worker did not crash the process. The report is then empty and the
        // comparison below fails.
        return 0;
    });
    EXPECT_EQ(report.substr(0, report.find(' ')), std::to_string(SIGSEGV));
}

TEST(SuspendThreadTest, SuspendedThreadMakesNoProgress) {
    int status = RunInChild([] {
        if (!crash::InstallFatalSignalHandlers(ReportSignal))
            return 3;
        // Exit codes tell the failures apart: 3 for installing the handlers, 4 for sending the
        // signal, 5 for a worker that kept counting.
        std::atomic<long> tid{0};
        std::atomic<unsigned long> counter{0};
        std::thread worker([&] {
            tid = crash::CurrentThreadId();
            for (;;)
                counter.fetch_add(1, std::memory_order_relaxed);
        });
        // Waits until the worker has published its id and is counting; otherwise an unmoving
        // counter would prove nothing.
        while (tid == 0 || counter.load() == 0)
            usleep(1000);
        if (!crash::SuspendThread(tid))
            return 4;
        usleep(20000);  // the signal is delivered asynchronously
        unsigned long before = counter.load();
        usleep(50000);
        // The worker never ends, so the child leaves without joining it.
        _exit(counter.load() == before ? 0 : 5);
    });
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(AbortProcessTest, EndsWithAbortEvenWhenAbortIsHandled) {
    int status = RunInChild([]() -> int {
        // If AbortProcess left this handler in place, the child would exit with 7 and not die from
        // a signal.
        signal(SIGABRT, [](int) { _exit(7); });
        crash::AbortProcess();
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
}

// ---- spawning ----

std::string SelfPath() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    // readlink adds no terminator, so the returned length sets the string's end.
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// SpawnProgram returns once the exec has succeeded, before the child has written its record, so
// this polls for up to 5 seconds. An empty result means the record never became complete.
std::string WaitForFile(const os::TempDir& dir, const char* name) {
    for (int i = 0; i < 500; ++i) {
        std::string text = dir.Read(name);
        if (text.find("inherited=") != std::string::npos)
            return text;
        usleep(10000);
    }
    return {};
}

TEST(SpawnProgramTest, ArgumentsArriveVerbatimAndFilesAreNotInherited) {
    os::TempDir dir("zx_crash");
    std::string record = dir / "argv.bin";
    std::string self = SelfPath();
    // Opened without O_CLOEXEC, so it survives an exec unless SpawnProgram closes it.
    int held = open(self.c_str(), O_RDONLY);  // a descriptor the child must not see
    ASSERT_GE(held, 0);

    for (bool closeFiles : {true, false}) {
        SCOPED_TRACE(closeFiles);
        setenv("ZX_ARGV_RECORD", record.c_str(), 1);
        // Quotes, a variable, backticks and a semicolon would all be altered or acted on by a
        // shell. Here they must arrive as plain bytes.
        std::string quoted = "--title=say \"hi\" 'there' $HOME `x` ; rm -rf /";
        char* argv[] = {const_cast<char*>("crash_submit.exe"), quoted.data(), const_cast<char*>(""), nullptr};
        ASSERT_TRUE(crash::SpawnProgram(self.c_str(), argv, closeFiles));
        // The child already has its environment by now, and clearing the variable keeps later
        // copies of this binary from recording.
        unsetenv("ZX_ARGV_RECORD");
        std::string text = WaitForFile(dir, "argv.bin");
        // The first NUL after quoted ends that argument, and the second is the whole of the empty
        // third one.
        std::string expected = std::string("crash_submit.exe") + '\0' + quoted + '\0' + '\0';
        ASSERT_EQ(text.substr(0, expected.size()), expected);
        std::string inherited = text.substr(expected.size());
        if (closeFiles) {
            EXPECT_EQ(inherited, "inherited=0");
        } else {
            // At least held is passed on. The exact number depends on what else the test process
            // has open.
            EXPECT_NE(inherited, "inherited=0");
        }
        // Without this the second round could read the first round's record.
        unlink(record.c_str());
    }
    close(held);
    // SpawnProgram does not wait for a program that started, so finished children are collected
    // here.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// The crash path: the submitter is started from inside the fatal-signal handler of a crashed process.
char gSpawnSelf[4096];
// Path and arguments are globals because the handler below is a captureless lambda, and they are
// filled before the crash so that it has nothing to build.
char* gSpawnArgv[] = {const_cast<char*>("crash_submit.exe"), const_cast<char*>("--dump=x.dmp"), nullptr};

TEST(SpawnProgramTest, StartsFromInsideAFatalSignalHandler) {
    os::TempDir dir("zx_crash");
    const std::string self = SelfPath();
    ASSERT_LT(self.size(), sizeof gSpawnSelf);
    std::memcpy(gSpawnSelf, self.c_str(), self.size() + 1);
    // Set before the fork, so it passes through the crashing child to the program that child
    // starts.
    setenv("ZX_ARGV_RECORD", (dir / "argv.bin").c_str(), 1);
    const int status = RunInChild([] {
        const bool installed = crash::InstallFatalSignalHandlers(
            [](const crash::CrashContext&) { _exit(crash::SpawnProgram(gSpawnSelf, gSpawnArgv, true) ? 0 : 6); });
        if (!installed)
            return 3;
        volatile int* bad = reinterpret_cast<int*>(0x10);
        return *bad;
    });
    unsetenv("ZX_ARGV_RECORD");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    const std::string text = WaitForFile(dir, "argv.bin");
    EXPECT_EQ(text, std::string("crash_submit.exe") + '\0' + "--dump=x.dmp" + '\0' + "inherited=0");
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

TEST(SpawnProgramTest, MissingProgramIsReported) {
    char* argv[] = {const_cast<char*>("nothing"), nullptr};
    // The fork itself works here, so false can only come from the exec error sent back through the
    // pipe.
    EXPECT_FALSE(crash::SpawnProgram("/nonexistent/zx_no_such_program", argv, true));
    EXPECT_TRUE(crash::FileExists("/proc/self/maps"));
    EXPECT_FALSE(crash::FileExists("/nonexistent/zx_no_such_program"));
    EXPECT_STREQ(crash::ErrorText(ENOENT), "No such file or directory");
    // A number with no description must still give a text, the "Unknown error" fallback.
    EXPECT_NE(crash::ErrorText(99999), nullptr);
}

}  // namespace
