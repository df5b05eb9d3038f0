// Tests of crash reporting: dump files, their place and name, the texts, the submitter's arguments.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "app/crash_report.h"
#include "platform/os/temp_dir.h"

namespace {

// Started as "crash_submit.exe" (a link to this test binary), the binary records its arguments in
// "submit_args.bin" of its working folder, each followed by a NUL, and ends before any test runs.
void RecordSubmitterArguments(int argc, char** argv, char**) {
    if (argc < 1 || std::strcmp(argv[0], "crash_submit.exe") != 0)
        return;
    std::string record;
    for (int i = 0; i < argc; ++i)
        record.append(argv[i]).push_back('\0');
    int fd = open("submit_args.tmp", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        ssize_t written = write(fd, record.data(), record.size());
        close(fd);
        if (written == static_cast<ssize_t>(record.size()))
            rename("submit_args.tmp", "submit_args.bin");
    }
    _exit(0);
}
__attribute__((section(".init_array"), used)) void (*kRecordSubmitter)(int, char**, char**) = RecordSubmitterArguments;

std::string SelfPath() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

std::string SelfName() {
    std::string path = SelfPath();
    return path.substr(path.rfind('/') + 1);
}

// The private folder the reporter makes below whichever folder it picks.
std::string Private() {
    return "zentrix-crashes-" + std::to_string(getuid()) + "/";
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// What the callbacks of a crashing child report; plain globals, as the game's own callbacks are.
std::string gDumpName, gLocation, gPlayer, gVersion, gShard, gCleanupMarker;
const char* DumpNameText() {
    return gDumpName.c_str();
}
const char* LocationText() {
    return gLocation.c_str();
}
const char* PlayerText() {
    return gPlayer.c_str();
}
const char* VersionText() {
    return gVersion.c_str();
}
const char* ShardText() {
    return gShard.c_str();
}
void Cleanup() {
    int fd = open(gCleanupMarker.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0)
        close(fd);
}

CrashCallbacks AllCallbacks() {
    CrashCallbacks callbacks;
    callbacks.preDump = Cleanup;
    callbacks.dumpName = DumpNameText;
    callbacks.location = LocationText;
    callbacks.playerName = PlayerText;
    callbacks.version = VersionText;
    callbacks.shard = ShardText;
    return callbacks;
}

void CrashBySignal() {
    volatile int* bad = reinterpret_cast<int*>(0x8);
    *bad = 1;
}

class CrashReportTest : public ::testing::Test {
protected:
    // Runs body in a forked child whose working folder is the temp folder and whose standard error
    // is collected in err_ (through a pipe, so a file-size limit of the child does not cut it); the
    // child starts with no data-folder variables set. Returns the child's wait status.
    template <typename Body>
    int RunChild(Body body) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir_.path().c_str()) != 0)
                _exit(90);
            dup2(fds[1], STDERR_FILENO);
            close(fds[0]);
            close(fds[1]);
            unsetenv("XDG_DATA_HOME");
            unsetenv("HOME");
            unsetenv("TMPDIR");
            gCleanupMarker = dir_ / "cleanup_ran";
            body();
            _exit(91);  // the reporter never returns
        }
        close(fds[1]);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        int status = 0;
        bool ended = false;
        for (int waited = 0; waited < 1000 && !ended; ++waited) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            DrainErrors(fds[0]);
            if (!ended)
                usleep(10000);
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "crashing child did not end";
        }
        close(fds[0]);
        return status;
    }

    void DrainErrors(int fd) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof(buffer))) > 0)
            err_.append(buffer, static_cast<size_t>(n));
    }

    static void ExpectAborted(int status) {
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), SIGABRT);
    }

    std::string Read(const std::string& name) const { return dir_.Read(name); }
    bool Exists(const std::string& name) const { return access((dir_ / name).c_str(), F_OK) == 0; }

    // The submitter's recorded arguments, waiting for the submitter to write them.
    std::vector<std::string> SubmitterArguments() const {
        std::string record;
        for (int i = 0; i < 500 && record.empty(); ++i) {
            record = Read("submit_args.bin");
            if (record.empty())
                usleep(10000);
        }
        std::vector<std::string> args;
        size_t begin = 0;
        for (size_t i = 0; i < record.size(); ++i) {
            if (record[i] != '\0')
                continue;
            args.push_back(record.substr(begin, i - begin));
            begin = i + 1;
        }
        return args;
    }

    os::TempDir dir_{"zx_crash_report"};
    std::string err_;
};

TEST_F(CrashReportTest, SignalWritesDumpWithTheLatestTextsAndTellsThePlayer) {
    ASSERT_EQ(mkdir((dir_ / "appdata").c_str(), 0700), 0);
    int status = RunChild([&] {
        setenv("XDG_DATA_HOME", (dir_ / "appdata").c_str(), 1);
        InstallCrashHandler("/games/zentrix/Settings/video.ini");
        gDumpName = "Zentrix_1.2.3.4_2026-12-13-14-05.dmp";
        gLocation = "1.00, 2.00, 3.00";
        gPlayer = "acct: first";
        gVersion = "1.2.3.4";
        gShard = "(unknown)";
        SetCrashCallbacks(AllCallbacks());
        // Later changes reach the report once they are rendered again.
        gLocation = "-12.50, 7.25, 0.00";
        gPlayer = std::string(400, 'P');
        gShard = "Shard \"One\"";
        gVersion = std::string(300, 'V');
        RefreshCrashTexts();
        gShard = "not rendered";
        CrashBySignal();
    });
    ExpectAborted(status);

    std::string dumpPath = dir_ / ("appdata/" + Private() + "Zentrix_1.2.3.4_2026-12-13-14-05.dmp");
    std::string dump = Read("appdata/" + Private() + "Zentrix_1.2.3.4_2026-12-13-14-05.dmp");
    ASSERT_FALSE(dump.empty());
    EXPECT_TRUE(Contains(dump, "(full)"));
    EXPECT_TRUE(Contains(dump, "signal: " + std::to_string(SIGSEGV) + " SIGSEGV"));
    EXPECT_TRUE(Contains(dump, "fault address: 0x0000000000000008\n"));
    EXPECT_TRUE(Contains(dump, "location: -12.50, 7.25, 0.00\n"));
    // A text is kept to 259 characters.
    EXPECT_TRUE(Contains(dump, "player: " + std::string(259, 'P') + "\n"));
    EXPECT_TRUE(Contains(dump, "version: " + std::string(259, 'V') + "\n"));
    EXPECT_TRUE(Contains(dump, "shard: Shard \"One\"\n"));
    EXPECT_TRUE(Contains(dump, "registers:\n"));
    EXPECT_TRUE(Contains(dump, "backtrace:\n  #0 0x"));
    EXPECT_TRUE(Contains(dump, SelfName() + "+0x"));  // frames name the module they are in
    EXPECT_TRUE(Contains(dump, "stack at 0x"));
    EXPECT_TRUE(Contains(dump, "modules:\n"));

    const std::string& err = err_;
    EXPECT_TRUE(Contains(err, "]: Dumpname: " + dumpPath + "\n"));
    EXPECT_TRUE(Contains(err, "]: CreateFile succeeded.\n"));
    EXPECT_TRUE(Contains(err, "]: WriteDumpFileWithReferencedMemory succeeded.\n"));
    EXPECT_TRUE(Contains(err, "Zentrix has experienced a Fatal Error!\nSaved dump file to '" + dumpPath + "'\n"));
    // The cleanup shuts subsystems down, which is not done inside a signal handler.
    EXPECT_FALSE(Exists("cleanup_ran"));
    EXPECT_FALSE(Contains(err, "call cleanup function"));
}

TEST_F(CrashReportTest, DumpNeverFollowsALinkNorReusesAFileAtItsName) {
    // Links at the dump's name, in the working folder and in the private folder, point at a file of the user's;
    // a world-readable file waits at the next name.
    const std::string victim = dir_ / "victim.txt";
    {
        FILE* f = std::fopen(victim.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("precious", f);
        std::fclose(f);
    }
    ASSERT_EQ(mkdir((dir_ / Private()).c_str(), 0700), 0);
    ASSERT_EQ(symlink(victim.c_str(), (dir_ / "Zentrix.dmp").c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), (dir_ / (Private() + "Zentrix.dmp")).c_str()), 0);
    const std::string planted = dir_ / (Private() + "Zentrix-1.dmp");
    ASSERT_EQ(close(open(planted.c_str(), O_WRONLY | O_CREAT, 0644)), 0);
    ASSERT_EQ(chmod(planted.c_str(), 0644), 0);
    int status = RunChild([&] {
        InstallCrashHandler("video.ini");
        CrashBySignal();
    });
    ExpectAborted(status);
    EXPECT_EQ(Read("victim.txt"), "precious");
    EXPECT_EQ(Read(Private() + "Zentrix-1.dmp"), "");
    std::string dump = Read(Private() + "Zentrix-2.dmp");
    EXPECT_TRUE(Contains(dump, "registers:\n"));
    struct stat st {};
    ASSERT_EQ(stat((dir_ / (Private() + "Zentrix-2.dmp")).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CrashReportTest, FolderThatOthersCanEnterIsNotUsed) {
    // A private folder name taken by an open folder (or by a link to one): the next candidate is used.
    ASSERT_EQ(mkdir((dir_ / "tmp").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir_ / ("tmp/" + Private())).c_str(), 0777), 0);
    ASSERT_EQ(chmod((dir_ / ("tmp/" + Private())).c_str(), 0777), 0);
    int status = RunChild([&] {
        setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
        InstallCrashHandler("video.ini");
        CrashBySignal();
    });
    ExpectAborted(status);
    EXPECT_FALSE(Exists("tmp/" + Private() + "Zentrix.dmp"));
    EXPECT_TRUE(Exists(Private() + "Zentrix.dmp"));  // the working folder's
}

// Where dumps go, by what the environment offers.
struct FolderCase {
    const char* name;
    bool xdg, home, tmp;
    const char* folder;  // inside the temp folder; "" for the working folder itself
};
const FolderCase kFolderCases[] = {
    {"UserDataFolder", true, true, true, "xdg/"},
    {"HomeDataFolder", false, true, true, "home/.local/share/"},
    {"TempWithoutDataFolder", false, false, true, "tmp/"},
    {"WorkingFolderWhenNothingElse", false, false, false, ""},
};

class CrashFolderTest : public CrashReportTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(CrashFolderTest, DefaultNameInChosenFolder) {
    const FolderCase& c = GetParam();
    for (const char* sub : {"xdg", "home", "home/.local", "home/.local/share", "tmp"}) {
        ASSERT_EQ(mkdir((dir_ / sub).c_str(), 0700), 0);
    }
    int status = RunChild([&] {
        if (c.xdg)
            setenv("XDG_DATA_HOME", (dir_ / "xdg").c_str(), 1);
        if (c.home)
            setenv("HOME", (dir_ / "home").c_str(), 1);
        if (c.tmp)
            setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
        InstallCrashHandler("video.ini");
        CrashBySignal();
    });
    ExpectAborted(status);
    std::string dump = Read(std::string(c.folder) + Private() + "Zentrix.dmp");
    ASSERT_FALSE(dump.empty());
    // Without callbacks the report carries the defaults.
    EXPECT_TRUE(Contains(dump, "player: Player\nlocation: 0.0, 0.0, 0.0\nversion: 0.0.0\nshard: (unknown)\n"));
}

INSTANTIATE_TEST_SUITE_P(Cases, CrashFolderTest, ::testing::ValuesIn(kFolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CrashReportTest, SubmitterGetsEachValueAsOneArgument) {
    ASSERT_EQ(symlink(SelfPath().c_str(), (dir_ / "crash_submit.exe").c_str()), 0);
    std::string video = dir_ / "my games/Settings/video.ini";
    int status = RunChild([&] {
        setenv("TMPDIR", dir_.path().c_str(), 1);
        InstallCrashHandler(video.c_str());
        gDumpName = "Zentrix__2026-01-02-03-04.dmp";
        gPlayer = "O'Brien \"the \\bold\" $(id) `x`";
        gLocation = "1.00, 2.00, 3.00";
        gVersion = "";
        gShard = "Shard One; rm -rf ~";
        SetCrashCallbacks(AllCallbacks());
        CrashBySignal();
    });
    ExpectAborted(status);

    std::vector<std::string> args = SubmitterArguments();
    ASSERT_EQ(args.size(), 12u);
    std::string folder = dir_.path() + "/" + Private();
    std::vector<std::string> expected = {
        "crash_submit.exe",
        "--app=Zentrix",
        "",  // the title holds an address; checked below
        "--area=Zentrix Crash",
        std::string("--url=") + kCrashReportEndpoint,
        "--shard=Shard One; rm -rf ~",
        "--name=O'Brien \"the \\bold\" $(id) `x`",
        "--version=",
        "--location=1.00, 2.00, 3.00",
        "--video=" + video,
        "--dump=" + folder + "Zentrix__2026-01-02-03-04.dmp",
        "--dxdiag=" + folder + "velmora-dxdiag.xml",
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        if (i != 2) {
            EXPECT_EQ(args[i], expected[i]) << i;
        }
    }
    std::string titlePrefix = "--title=Zentrix - " + SelfName() + ": [0x";
    ASSERT_EQ(args[2].substr(0, titlePrefix.size()), titlePrefix);
    std::string address = args[2].substr(titlePrefix.size());
    ASSERT_EQ(address.size(), sizeof(void*) * 2 + 1);
    EXPECT_EQ(address.find_first_not_of("0123456789ABCDEF"), sizeof(void*) * 2);
    EXPECT_EQ(address.back(), ']');

    EXPECT_TRUE(Exists(Private() + "Zentrix__2026-01-02-03-04.dmp"));
    // With the submitter there the player gets no message from the client itself.
    EXPECT_FALSE(Contains(err_, "has experienced a Fatal Error!"));
}

TEST_F(CrashReportTest, CrashOutsideAnyModuleHasAddressOnlyTitle) {
    ASSERT_EQ(symlink(SelfPath().c_str(), (dir_ / "crash_submit.exe").c_str()), 0);
    int status = RunChild([&] {
        setenv("TMPDIR", dir_.path().c_str(), 1);
        InstallCrashHandler("video.ini");
        void (*volatile nowhere)() = nullptr;
        nowhere();
    });
    ExpectAborted(status);
    std::vector<std::string> args = SubmitterArguments();
    ASSERT_EQ(args.size(), 12u);
    EXPECT_EQ(args[2], "--title=Zentrix [0x" + std::string(sizeof(void*) * 2, '0') + "]");
    EXPECT_EQ(args[10], "--dump=" + dir_.path() + "/" + Private() + "Zentrix.dmp");
}

// Crashes reported by the run-time's handlers, not by a signal: the cleanup runs, and when the crash
// is on another thread, the main thread is already held still when it does.
std::atomic<unsigned long> gMainProgress{0};
void CleanupChecksMainIsSuspended() {
    unsigned long before = gMainProgress.load();
    usleep(50000);
    bool still = gMainProgress.load() == before;
    int fd = open(gCleanupMarker.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        ssize_t ignored = write(fd, still ? "still" : "moving", still ? 5 : 6);
        (void)ignored;
        close(fd);
    }
}

// The run-time's handler for a pure virtual call, which a vtable slot of an abstract class points at. A call
// through a half-built object is undefined and an optimiser may remove it, so the handler is called directly.
extern "C" void __cxa_pure_virtual();

struct HandlerCase {
    const char* name;
    void (*trigger)();
};
const HandlerCase kHandlerCases[] = {
    {"OutOfMemory", [] { std::get_new_handler()(); }},
    {"Terminate", [] { std::terminate(); }},
    {"PureVirtualCall", [] { __cxa_pure_virtual(); }},
};

class CrashHandlerTest : public CrashReportTest, public ::testing::WithParamInterface<HandlerCase> {};

TEST_P(CrashHandlerTest, OtherThreadCrashSuspendsMainBeforeCleanup) {
    int status = RunChild([&] {
        InstallCrashHandler("video.ini");
        CrashCallbacks callbacks;
        callbacks.preDump = CleanupChecksMainIsSuspended;
        SetCrashCallbacks(callbacks);
        std::thread worker([&] {
            while (gMainProgress.load() < 1000)
                usleep(100);
            GetParam().trigger();
        });
        for (;;)
            gMainProgress.fetch_add(1);
    });
    ExpectAborted(status);
    EXPECT_EQ(Read("cleanup_ran"), "still");
    const std::string& err = err_;
    size_t call = err.find("]: call cleanup function.\n");
    size_t back = err.find("]: return from cleanup function.\n");
    size_t name = err.find("]: Dumpname: ");
    ASSERT_NE(call, std::string::npos);
    EXPECT_LT(call, back);
    EXPECT_LT(back, name);  // the cleanup comes before the dump
    std::string dump = Read(Private() + "Zentrix.dmp");
    EXPECT_TRUE(Contains(dump, "signal: 0 "));
    EXPECT_TRUE(Contains(dump, "registers:\n"));
}

INSTANTIATE_TEST_SUITE_P(Cases, CrashHandlerTest, ::testing::ValuesIn(kHandlerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CrashReportTest, UncreatableDumpFileIsTheMessage) {
    int status = RunChild([&] {
        InstallCrashHandler("video.ini");
        gDumpName = "no such folder/x.dmp";
        CrashCallbacks callbacks;
        callbacks.dumpName = DumpNameText;
        SetCrashCallbacks(callbacks);
        CrashBySignal();
    });
    ExpectAborted(status);
    const std::string& err = err_;
    EXPECT_TRUE(Contains(err, "Zentrix has experienced a Fatal Error!\nFailed to create dump file '" + dir_.path() +
                                  "/" + Private() + "no such folder/x.dmp' (error 2)\n"));
    EXPECT_FALSE(Contains(err, "CreateFile succeeded"));
}

// A file-size limit that the full dump (stack bytes and module map) exceeds: the micro dump
// (description, registers, backtrace) goes into the same file, unless the limit is too small for it
// too; the failed write then reports EFBIG (27).
struct SizeLimitCase {
    const char* name;
    rlim_t limit;
    bool microSaved;
};
const SizeLimitCase kSizeLimitCases[] = {
    {"MicroDumpFits", 6000, true},
    {"NothingFits", 100, false},
};

class CrashSizeLimitTest : public CrashReportTest, public ::testing::WithParamInterface<SizeLimitCase> {};

TEST_P(CrashSizeLimitTest, FullDumpFailureFallsBackToMicroDump) {
    int status = RunChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{GetParam().limit, GetParam().limit};
        setrlimit(RLIMIT_FSIZE, &limit);
        InstallCrashHandler("video.ini");
        CrashBySignal();
    });
    ExpectAborted(status);
    std::string dump = Read(Private() + "Zentrix.dmp");
    const std::string& err = err_;
    std::string path = dir_ / (Private() + "Zentrix.dmp");
    EXPECT_TRUE(Contains(err, "]: WriteDumpFileWithReferencedMemory failed.\n"));
    EXPECT_FALSE(Contains(dump, "(full)"));
    if (GetParam().microSaved) {
        EXPECT_TRUE(Contains(dump, "(micro)"));
        EXPECT_FALSE(Contains(dump, "modules:"));
        EXPECT_TRUE(Contains(dump, "backtrace:\n"));
        EXPECT_TRUE(Contains(err, "Crash: WriteMicroDump succeeded.\n"));
        EXPECT_TRUE(Contains(err, "Saved dump file to '" + path + "'"));
    } else {
        EXPECT_LE(dump.size(), 100u);
        EXPECT_TRUE(Contains(err, "Crash: WriteMicroDump failed.\n"));
        EXPECT_TRUE(Contains(err, "Failed to save dump file to '" + path + "' (error 0x1b: File too large)\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CrashSizeLimitTest, ::testing::ValuesIn(kSizeLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
