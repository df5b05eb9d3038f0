// Tests of what an archive keeps when the disk fills, when compaction replaces it, and when its path cache
// belongs to another archive of the same name.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <csignal>
#include <cstring>

#include "core/archive/archive_local.h"
#include "core/archive/archive_maintenance.h"
#include "core/archive/tests/archive_test_support.h"

using namespace archive_test;

namespace {

yfsArchive* OpenArchive(const std::string& path, int flags) {
    int error = -1;
    yfsArchive* a = yfsOpenArchive(path.c_str(), flags, &error, nullptr);
    EXPECT_EQ(error, yfsOK);
    return a;
}

// A fresh archive holding one small file, with all but a few hundred blocks taken.
void FillArchive(const std::string& path, const std::vector<uint8_t>& small) {
    yfsArchive* a = CreateArchive(path);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(WriteFile(a, "/small.bin", small), yfsOK);
    std::vector<uint32_t> ids(24000);
    ASSERT_EQ(yfsDevAllocBlocks(&a->device, 24000, ids.data()), yfsOK);
    ASSERT_EQ(yfsCloseArchive(a), yfsOK);
}

// In a child with the file size capped just past the archive's end, writes a file larger than the free space
// (the archive must grow). Returns the child's exit code: the write's status.
int GrowUnderSizeLimit(const std::string& path) {
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{static_cast<rlim_t>(st.st_size + 65536), static_cast<rlim_t>(st.st_size + 65536)};
        setrlimit(RLIMIT_FSIZE, &limit);
        int error = 0;
        yfsArchive* a = yfsOpenArchive(path.c_str(), kYfsOpenMustExist | kYfsOpenNoHash, &error, nullptr);
        if (!a)
            _exit(100);
        std::vector<uint8_t> data = Pattern(1000u * 1024u, 9);
        int rc = yfsWriteBuffer("/grown.bin", a, data.data(), static_cast<uint32_t>(data.size()));
        yfsCloseArchive(a);
        _exit(rc);
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    return WEXITSTATUS(status);
}

TEST(ArchiveGrowth, FullDiskLeavesTheHeaderAndEarlierFilesIntact) {
    TempDir dir;
    std::string path = dir.File("data.yfs");
    std::vector<uint8_t> small = Pattern(3000, 3);
    FillArchive(path, small);
    std::vector<uint8_t> before = ReadHostFile(path);

    int rc = GrowUnderSizeLimit(path);
    EXPECT_NE(rc, yfsOK);
    EXPECT_NE(rc, 100);
    std::vector<uint8_t> after = ReadHostFile(path);
    EXPECT_EQ(GetLE32(after, 0), 3u);  // no group was added
    EXPECT_EQ(GetLE32(after, 4), GetLE32(before, 4));

    yfsArchive* a = OpenArchive(path, kYfsOpenMustExist | kYfsOpenReadOnly | kYfsOpenNoHash);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ReadAll(a, "/small.bin"), small);
    yfsCloseArchive(a);
}

TEST(ArchiveGrowth, AllocationThatCannotGrowHandsBackWhatItTook) {
    TempDir dir;
    std::string path = dir.File("data.yfs");
    ASSERT_EQ(yfsCloseArchive(CreateArchive(path)), yfsOK);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{static_cast<rlim_t>(st.st_size), static_cast<rlim_t>(st.st_size)};
        setrlimit(RLIMIT_FSIZE, &limit);
        int error = 0;
        yfsArchive* a = yfsOpenArchive(path.c_str(), kYfsOpenMustExist | kYfsOpenNoHash, &error, nullptr);
        if (!a)
            _exit(100);
        // All but three blocks, then eight: the three are taken, growth fails, and they go back.
        std::vector<uint32_t> ids(24572);
        if (yfsDevAllocBlocks(&a->device, 24572, ids.data()) != yfsOK)
            _exit(101);
        uint32_t eight[8];
        int rc = yfsDevAllocBlocks(&a->device, 8, eight);
        if (a->device.freeBlocks != 3 || a->device.groupCount != 3)
            _exit(102);
        yfsCloseArchive(a);
        _exit(rc);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), yfsERR_DEVICESPACE);
    std::vector<uint8_t> bytes = ReadHostFile(path);
    EXPECT_EQ(bytes.size(), static_cast<size_t>(st.st_size));
    EXPECT_EQ(GetLE32(bytes, 0), 3u);
    EXPECT_EQ(GetLE32(bytes, 8), 3u);
    EXPECT_EQ(GetLE32(bytes, yfsGroupOffset(2)), 3u);  // group 2's own free count
}

TEST(ArchiveGrowth, RepairTrimsAHeaderThatClaimsMissingGroups) {
    TempDir dir;
    std::string path = dir.File("data.yfs");
    std::vector<uint8_t> small = Pattern(3000, 3);
    {
        yfsArchive* a = CreateArchive(path);
        ASSERT_EQ(WriteFile(a, "/small.bin", small), yfsOK);
        ASSERT_EQ(yfsCloseArchive(a), yfsOK);
    }
    const uint32_t freeBlocks = GetLE32(ReadHostFile(path), 8);
    // What an interrupted growth left behind: a header with a fourth group, a free count over the old end
    // marker and the file cut short of the new group.
    PatchHostFile(path, 0, LE32(4));
    PatchHostFile(path, 4, LE32(4 * 8192));
    PatchHostFile(path, yfsGroupOffset(3), LE32(8192));
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(yfsGroupOffset(3) + 2048)), 0);
    int error = 0;
    EXPECT_EQ(yfsOpenArchive(path.c_str(), kYfsOpenMustExist | kYfsOpenReadOnly, &error, nullptr), nullptr);
    EXPECT_EQ(error, yfsERR_BLOCKDEVREAD);

    EXPECT_EQ(yfsRepairFile(path.c_str(), nullptr), yfsOK);
    std::vector<uint8_t> bytes = ReadHostFile(path);
    EXPECT_EQ(GetLE32(bytes, 0), 3u);
    EXPECT_EQ(GetLE32(bytes, 4), 3u * 8192);
    EXPECT_EQ(GetLE32(bytes, yfsGroupOffset(3)), 0xFFFFFFFFu);
    yfsArchive* a = OpenArchive(path, kYfsOpenMustExist | kYfsOpenNoHash);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ReadAll(a, "/small.bin"), small);
    EXPECT_EQ(a->device.freeBlocks, freeBlocks);
    ASSERT_EQ(WriteFile(a, "/more.bin", Pattern(5000, 5)), yfsOK);
    ASSERT_EQ(yfsCloseArchive(a), yfsOK);
    a = OpenArchive(path, kYfsOpenMustExist | kYfsOpenReadOnly | kYfsOpenNoHash);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ReadAll(a, "/more.bin"), Pattern(5000, 5));
    yfsCloseArchive(a);
}

TEST(ArchiveCompaction, ReplacesTheArchiveWithoutEverRemovingIt) {
    TempDir dir;
    std::string path = dir.File("data.yfs");
    yfsArchive* a = CreateArchive(path);
    ASSERT_EQ(WriteFile(a, "/keep.txt", Pattern(5000, 1)), yfsOK);
    ASSERT_EQ(WriteFile(a, "/gone.txt", Pattern(5000, 2)), yfsOK);
    ASSERT_EQ(yfsDeleteFile(a, "/gone.txt"), yfsOK);
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, dir.File("").c_str(), IN_DELETE), 0);
    ASSERT_EQ(yfsCompact(&a), yfsOK);
    ASSERT_NE(a, nullptr);
    // A crash at any point must find data.yfs in place: the copy is renamed over it, never after a delete.
    alignas(inotify_event) char events[8192];
    ssize_t n = read(watch, events, sizeof(events));
    for (ssize_t at = 0; n > 0 && at < n;) {
        auto* e = reinterpret_cast<inotify_event*>(events + at);
        EXPECT_STRNE(e->len ? e->name : "", "data.yfs");
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
    close(watch);
    EXPECT_EQ(ReadAll(a, "/keep.txt"), Pattern(5000, 1));
    yfsCloseArchive(a);
}

// Two archives whose two files of equal name length sit in each other's places.
void MakeSwapped(const std::string& path, bool swapped) {
    yfsArchive* a = CreateArchive(path);
    ASSERT_NE(a, nullptr);
    const char* first = swapped ? "/two.txt" : "/one.txt";
    const char* second = swapped ? "/one.txt" : "/two.txt";
    ASSERT_EQ(WriteFile(a, first, Pattern(100, swapped ? 2 : 1)), yfsOK);
    ASSERT_EQ(WriteFile(a, second, Pattern(100, swapped ? 1 : 2)), yfsOK);
    ASSERT_EQ(yfsCloseArchive(a), yfsOK);
}

void AgeFile(const std::string& path) {
    utimbuf times{1000000, 1000000};  // 1970: older than any cache written now
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}

TEST(ArchivePathCache, CacheOfAnotherArchiveWithTheSameNameIsNotUsed) {
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "overwritten in place" : "replaced by rename");
        TempDir dir;
        std::string path = dir.File("data.yfs");
        MakeSwapped(path, false);
        yfsCloseArchive(OpenArchive(path, kYfsOpenMustExist | kYfsOpenReadOnly));  // builds data.yfs.cch
        ASSERT_EQ(access((path + ".cch").c_str(), F_OK), 0);
        std::string other = dir.File("other.yfs");
        MakeSwapped(other, true);
        if (inPlace) {
            // Same file, same size: only the entries' own names tell the archives apart.
            WriteHostFile(path, ReadHostFile(other));
        } else {
            ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
        }
        AgeFile(path);
        yfsArchive* a = OpenArchive(path, kYfsOpenMustExist | kYfsOpenReadOnly);
        ASSERT_NE(a, nullptr);
        int status = -1;
        EXPECT_EQ(ReadAll(a, "/one.txt", &status), Pattern(100, 1));
        EXPECT_EQ(ReadAll(a, "/two.txt"), Pattern(100, 2));
        yfsCloseArchive(a);
    }
}

}  // namespace
