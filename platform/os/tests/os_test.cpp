// Tests of the operating-system stand-in: time source, paths, heaps, threads, directory listing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "platform/os/debug_output.h"
#include "platform/os/files.h"
#include "platform/os/heap.h"
#include "platform/os/lock.h"
#include "platform/os/path.h"
#include "platform/os/temp_dir.h"
#include "platform/os/thread.h"
#include "platform/os/time_source.h"

namespace fs = std::filesystem;

namespace {

using os::TempDir;

TEST(TimeSourceTest, ManualSourceStepsAndRestores) {
    os::ManualTimeSource manual;
    {
        os::ScopedTimeSource scope(manual);
        EXPECT_EQ(os::TickCount(), 0u);
        os::Sleep(250);  // a manual source advances instead of blocking
        EXPECT_EQ(os::TickCount(), 250u);
        EXPECT_EQ(os::PerfCounter(), 250 * os::ManualTimeSource::kFrequency / 1000);
        manual.SetTickCount(0xFFFFFFF0u);
        manual.AdvanceTicks(0x20);
        EXPECT_EQ(os::TickCount(), 0x10u);  // wraps like a 32-bit tick count
    }
    // Back on the system clock: it moves forward on its own.
    double a = os::MonotonicSeconds();
    os::Sleep(2);
    EXPECT_GT(os::MonotonicSeconds(), a);
}

TEST(PathTest, NormalizeTurnsBackslashes) {
    EXPECT_EQ(os::NormalizePath("Logs\\debug.txt"), "Logs/debug.txt");
}

TEST(PathTest, ResolveMatchesCaseInsensitively) {
    TempDir dir;
    dir.Write("Settings/User/Hero.ini", "");
    EXPECT_EQ(os::ResolvePath(dir.path() + "\\settings\\USER\\hero.INI"), dir.path() + "/Settings/User/Hero.ini");
    // A missing file keeps its own spelling under the found folders, so it can be created.
    EXPECT_EQ(os::ResolvePath(dir.path() + "\\SETTINGS\\New.ini"), dir.path() + "/Settings/New.ini");
    EXPECT_EQ(os::ResolvePath(dir.path() + "/nothere/x/y"), dir.path() + "/nothere/x/y");
}

TEST(PathTest, ResolveSeesEveryChangeOfAFolderItHasListed) {
    // A folder whose times lie long in the past is listed once and the listing kept. After each change below the
    // folder's times are set long into the past again, as if the change had been made long ago: the kept listing
    // must still give way to the folder as it now is.
    TempDir dir;
    dir.Write("Data/Hero.ini", "");
    const std::string data = dir.path() + "/Data";
    os::ManualTimeSource clock;
    clock.SetUtcFileTime((static_cast<uint64_t>(std::time(nullptr)) + 11644473600ull + 3600) * 10000000);
    os::ScopedTimeSource scope(clock);
    auto age = [&](int seconds) {
        const timespec old[2] = {{946684800 + seconds, 0}, {946684800 + seconds, 0}};  // 2000-01-01 on
        ASSERT_EQ(utimensat(AT_FDCWD, data.c_str(), old, 0), 0);
    };
    age(1);
    EXPECT_EQ(os::ResolvePath(dir.path() + "/data/HERO.INI"), data + "/Hero.ini");
    EXPECT_EQ(os::ResolvePath(dir.path() + "/DATA/other.ini"), data + "/other.ini");
    dir.Write("Data/Other.ini", "");
    age(2);
    EXPECT_EQ(os::ResolvePath(dir.path() + "/DATA/other.ini"), data + "/Other.ini");
    ASSERT_EQ(std::remove((data + "/Hero.ini").c_str()), 0);
    age(3);
    EXPECT_EQ(os::ResolvePath(dir.path() + "/data/HERO.INI"), data + "/HERO.INI");
    // The same name now stands for another folder, with the same times.
    fs::rename(data, dir.path() + "/Old");
    dir.Write("Data/HERO.ini", "");
    age(3);
    EXPECT_EQ(os::ResolvePath(dir.path() + "/data/hero.ini"), data + "/HERO.ini");
}

TEST(PathTest, SafeFileNames) {
    struct Case {
        const char* name;
        bool safe;
    } cases[] = {{"Hero", true},  {"", false},    {".", false},         {"..", false},     {"a/b", false},
                 {"a\\b", false}, {"C:x", false}, {"tab\tname", false}, {"..hidden", true}};
    for (const Case& c : cases)
        EXPECT_EQ(os::IsSafeFileName(c.name), c.safe) << c.name;
}

TEST(FilesTest, ListDirectoryLikeFindFirst) {
    TempDir dir;
    dir.Write("b.txt", "xxxxx");
    dir.Write("Sub/a.txt", "");
    std::vector<os::DirEntry> entries;
    ASSERT_TRUE(os::ListDirectory(dir.path(), entries));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, ".");
    EXPECT_EQ(entries[1].name, "..");
    EXPECT_EQ(entries[2].name, "Sub");
    EXPECT_TRUE(entries[2].isDirectory);
    EXPECT_EQ(entries[3].name, "b.txt");
    EXPECT_EQ(entries[3].size, 5u);
    EXPECT_FALSE(os::ListDirectory(dir.path() + "/missing", entries));
    EXPECT_EQ(os::FileSize(dir.path() + "/B.TXT"), 5);
    EXPECT_EQ(os::FileSize(dir.path() + "/none"), -1);
}

TEST(FilesTest, TruncateCutsAnOpenStream) {
    TempDir dir;
    dir.Write("t.bin", "xxxxxxxxxx");
    std::FILE* f = std::fopen((dir.path() + "/t.bin").c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fputs("ab", f);  // buffered: must reach the file before it is cut
    EXPECT_TRUE(os::TruncateFile(f, 4));
    std::fclose(f);
    EXPECT_EQ(os::FileSize(dir.path() + "/t.bin"), 4);
    EXPECT_EQ(dir.Read("t.bin"), "abxx");
    EXPECT_FALSE(os::TruncateFile(nullptr, 0));
}

TEST(HeapTest, DestroyReleasesEveryBlock) {
    os::Heap* heap = os::HeapCreate(4096);
    ASSERT_NE(heap, nullptr);
    void* a = os::HeapAlloc(heap, 10);
    void* b = os::HeapAlloc(heap, 100);
    void* c = os::HeapAlloc(heap, 1);
    EXPECT_EQ(os::HeapBlockCount(heap), 3u);
    os::HeapFree(heap, b);
    EXPECT_EQ(os::HeapBlockCount(heap), 2u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    (void)c;
    os::HeapDestroy(heap);  // a and c go with the heap; ASan reports a leak or a double free otherwise
}

TEST(ThreadTest, CooperativeStopAndBoundedJoin) {
    os::Thread t;
    std::atomic<int> loops{0};
    ASSERT_TRUE(t.Start([&](const std::atomic<bool>& stop) {
        while (!stop.load()) {
            ++loops;
            std::this_thread::yield();
        }
    }));
    EXPECT_FALSE(t.Start([](const std::atomic<bool>&) {}));  // already running
    EXPECT_FALSE(t.Join(20));                                // not asked to stop yet
    EXPECT_TRUE(t.Running());
    // On a loaded machine the body may not have run yet: let it loop once before it is asked to stop.
    while (loops.load() == 0)
        std::this_thread::yield();
    t.RequestStop();
    EXPECT_TRUE(t.Join(5000));
    EXPECT_FALSE(t.Running());
    EXPECT_GT(loops.load(), 0);
}

TEST(LockTest, ReentrantForOwnerExclusiveForOthers) {
    os::RecursiveLock lock;
    lock.Lock();
    EXPECT_TRUE(lock.TryLock());  // re-entry by the owner
    bool otherGot = true;
    std::thread([&] { otherGot = lock.TryLock(); }).join();
    EXPECT_FALSE(otherGot);
    lock.Unlock();
    lock.Unlock();
    std::thread([&] {
        otherGot = lock.TryLock();
        if (otherGot)
            lock.Unlock();
    }).join();
    EXPECT_TRUE(otherGot);
}

TEST(TempDirTest, WritesReadsAndCleansUp) {
    std::string kept;
    {
        TempDir dir("zx_tempdir");
        ASSERT_FALSE(dir.path().empty());
        kept = dir.path();
        EXPECT_EQ(dir.Write("a/b/c.txt", "hello"), kept + "/a/b/c.txt");
        EXPECT_EQ(dir.Read("a/b/c.txt"), "hello");
        EXPECT_EQ(dir.Read("missing"), "");
    }
    EXPECT_FALSE(fs::exists(kept));
}

TEST(DebugOutputTest, SinkCapturesText) {
    std::string seen;
    os::SetDebugSink([](const char* text, void* user) { *static_cast<std::string*>(user) += text; }, &seen);
    os::OutputDebugText("hello ");
    os::OutputDebugText("world");
    os::SetDebugSink(nullptr, nullptr);
    EXPECT_EQ(seen, "hello world");
}

// Without a sink the channel reaches stderr only when asked for, so a player's terminal gets no trace lines.
TEST(DebugOutputTest, StderrOnlyWhenAskedFor) {
    const struct {
        const char* value;  // ZX_DEBUG_OUTPUT, null for unset
        const char* seen;
    } cases[] = {{nullptr, ""}, {"", ""}, {"0", ""}, {"1", "Class Glyph is 0\n"}};
    for (const auto& c : cases) {
        if (c.value)
            setenv("ZX_DEBUG_OUTPUT", c.value, 1);
        else
            unsetenv("ZX_DEBUG_OUTPUT");
        testing::internal::CaptureStderr();
        os::OutputDebugText("Class Glyph is 0\n");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.seen) << (c.value ? c.value : "(unset)");
    }
    unsetenv("ZX_DEBUG_OUTPUT");
}

}  // namespace
