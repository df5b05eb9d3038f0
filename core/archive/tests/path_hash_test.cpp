// Tests of the archive path hash and its ".cch" cache file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/archive/archive_local.h"
#include "core/archive/tests/archive_test_support.h"

using namespace archive_test;

namespace {

// Exercises the path hash through real archives and their cache file. SetUp leaves a closed
// archive with two files, and each fixture test opens it with the flags it needs. A plain
// read-only open either loads the cache file or builds the table and saves it; the
// kYfsOptNodesInOneAllocation bit tells which, being set after a load and clear after a build.
// Several tests patch the cache file's time or contents on the host and then open the archive
// again.
class PathHashTest : public ::testing::Test {
protected:
    void SetUp() override {
        yfsArchive* a = CreateArchive(path_);
        ASSERT_EQ(yfsMkdir(a, "/textures"), yfsOK);
        ASSERT_EQ(WriteFile(a, "/textures/a.dds", Pattern(2000, 1)), yfsOK);
        ASSERT_EQ(WriteFile(a, "/top.txt", Pattern(30, 2)), yfsOK);
        ASSERT_EQ(yfsCloseArchive(a), yfsOK);
    }
    yfsArchive* Open(int flags, int expected = yfsOK) {
        int error = -1;
        yfsArchive* a = yfsOpenArchive(path_.c_str(), flags, &error, nullptr);
        EXPECT_EQ(error, expected);
        return a;
    }
    int64_t ArchiveMtime() {
        struct stat st;
        EXPECT_EQ(stat(path_.c_str(), &st), 0);
        return st.st_mtime;
    }
    // The time is eight little-endian bytes after the four-byte tag: 0x0102 is stored as 2, 1 and
    // six zeros.
    void SetCacheTime(int64_t t) {
        std::vector<uint8_t> b(8);
        for (int i = 0; i < 8; ++i)
            b[i] = static_cast<uint8_t>(static_cast<uint64_t>(t) >> (8 * i));
        PatchHostFile(cch_, 4, b);
    }
    int64_t CacheTime() {
        std::vector<uint8_t> bytes = ReadHostFile(cch_);
        uint64_t t = 0;
        for (int i = 7; i >= 0; --i)
            t = (t << 8) | bytes[4 + i];
        return static_cast<int64_t>(t);
    }

    TempDir dir_;
    std::string path_ = dir_.File("data.yfs");
    std::string cch_ = path_ + ".cch";
};

// The hash starts at 0 and applies h * 31 + byte, so "/a" gives 47 * 31 + 97 = 1554. The last case
// requires unsigned bytes: 0xff counts as 255, not -1.
TEST(PathHashFunction, MultipliesBy31) {
    EXPECT_EQ(yfsHashString(""), 0u);
    EXPECT_EQ(yfsHashString("/a"), 47u * 31 + 97);
    EXPECT_EQ(yfsHashString("\xff"), 255u);
}

TEST_F(PathHashTest, ReadOnlyOpenBuildsSavesAndThenLoadsTheCache) {
    yfsArchive* a = Open(kYfsOpenReadOnly);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a->hash, nullptr);
    EXPECT_EQ(yfsGetOptions(a) & kYfsOptNodesInOneAllocation, 0);
    yfsCloseArchive(a);
    std::vector<uint8_t> bytes = ReadHostFile(cch_);
    ASSERT_GE(bytes.size(), 20u);
    // The explicit length keeps the tag's fourth byte, a zero, in the comparison.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), std::string("CCH\0", 4));
    EXPECT_EQ(GetLE32(bytes, 12), 2048u);
    // Only the two files are counted; the directory /textures is not.
    EXPECT_EQ(GetLE32(bytes, 16), 2u);
    a = Open(kYfsOpenReadOnly);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(yfsGetOptions(a) & kYfsOptNodesInOneAllocation, 0);
    // Case and separators do not matter; the hash answers and the file opens from it.
    char normalized[kYfsMaxPath];
    EXPECT_EQ(yfsHashLookup(a, "/Textures/A.DDS", nullptr, nullptr, normalized), 1);
    EXPECT_STREQ(normalized, "/textures/a.dds");
    EXPECT_EQ(yfsHashLookup(a, "textures\\a.dds", nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(ReadAll(a, "TEXTURES\\A.dds"), Pattern(2000, 1));
    EXPECT_EQ(ReadAll(a, "./top.txt"), Pattern(30, 2));
    // Away from the root a relative path is not looked up, and a read-only miss is final.
    ASSERT_EQ(yfsChdir("/textures", a), yfsOK);
    EXPECT_EQ(yfsHashLookup(a, "a.dds", nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(yfsOpen("r", a, "a.dds", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(yfsGetLastError(a), yfsERR_PATHNOTFOUND);
    yfsCloseArchive(a);
}

// Times are compared in whole seconds and a tie counts as fresh: for an archive time of 1000, a
// cache stamped 1000 is loaded and one stamped 999 is replaced.
TEST_F(PathHashTest, CacheOfTheArchivesTimeIsAcceptedAndAnOlderOneRebuilt) {
    yfsCloseArchive(Open(kYfsOpenReadOnly));
    SetCacheTime(ArchiveMtime());
    yfsArchive* a = Open(kYfsOpenReadOnly);
    EXPECT_NE(yfsGetOptions(a) & kYfsOptNodesInOneAllocation, 0);
    yfsCloseArchive(a);
    SetCacheTime(ArchiveMtime() - 1);
    a = Open(kYfsOpenReadOnly);
    EXPECT_EQ(yfsGetOptions(a) & kYfsOptNodesInOneAllocation, 0);
    EXPECT_NE(a->hash, nullptr);
    EXPECT_GE(CacheTime(), ArchiveMtime());  // written again
    EXPECT_EQ(yfsFileExists(a, "/textures/a.dds"), 1);
    yfsCloseArchive(a);
}

TEST_F(PathHashTest, DamagedCacheFilesAreIgnoredAndRebuilt) {
    yfsCloseArchive(Open(kYfsOpenReadOnly));
    std::vector<uint8_t> good = ReadHostFile(cch_);
    struct Damage {
        const char* name;
        size_t offset;
        std::vector<uint8_t> bytes;
        size_t truncate;
    };
    // The sound file has 2048 buckets and a total of 2, so 2047 buckets, a total of 1 or a first
    // bucket claiming 5 nodes each contradict it. The bucket counts alone take 8192 bytes, so 100
    // bytes cannot hold the table. "path length" carries no patch here because its offset depends
    // on where the first node lies.
    const Damage cases[] = {
        {"bucket count", 12, LE32(2047), 0}, {"total too large", 16, LE32(0x7FFFFFFF), 0},
        {"total too small", 16, LE32(1), 0}, {"bucket count above total", 20, LE32(5), 0},
        {"path length", 0, {}, 0},           {"truncated", 0, {}, 100},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.name);
        std::vector<uint8_t> bytes = good;
        if (d.truncate)
            bytes.resize(d.truncate);
        if (!d.bytes.empty())
            std::copy(d.bytes.begin(), d.bytes.end(), bytes.begin() + static_cast<long>(d.offset));
        if (std::string(d.name) == "path length") {
            // The first node's path length field: find the first non-empty bucket.
            size_t at = 20;
            // An empty bucket is just a four-byte zero count, so steps of 4 are right until the
            // first node; the archive's two files ensure there is one.
            while (GetLE32(bytes, at) == 0)
                at += 4;
            std::vector<uint8_t> huge = LE32(0xFFFFFF00u);
            std::copy(huge.begin(), huge.end(), bytes.begin() + static_cast<long>(at + 4 + 16));
        }
        WriteHostFile(cch_, bytes);
        // A stamp newer than the archive rules out age as the reason for rejection, leaving only
        // the damage.
        SetCacheTime(ArchiveMtime() + 10);
        yfsArchive* a = Open(kYfsOpenReadOnly);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(yfsGetOptions(a) & kYfsOptNodesInOneAllocation, 0);
        EXPECT_EQ(ReadAll(a, "/textures/a.dds"), Pattern(2000, 1));
        EXPECT_EQ(ReadHostFile(cch_).size(), good.size());
        yfsCloseArchive(a);
    }
}

TEST_F(PathHashTest, CacheNodePointingAtTheWrongPlaceFindsNothing) {
    yfsCloseArchive(Open(kYfsOpenReadOnly));
    std::vector<uint8_t> bytes = ReadHostFile(cch_);
    // Point every node at block 0, offset 4: the root table, which holds no file entry.
    size_t at = 20;
    // Buckets vary in size, so the walk has to read each count and each path length: a node is 20
    // fixed bytes, with the length at offset 16, followed by the path.
    for (int b = 0; b < 2048; ++b) {
        uint32_t count = GetLE32(bytes, at);
        at += 4;
        for (uint32_t i = 0; i < count; ++i) {
            std::fill(bytes.begin() + static_cast<long>(at + 8), bytes.begin() + static_cast<long>(at + 12), 0);
            bytes[at + 12] = 4;
            uint32_t length = GetLE32(bytes, at + 16);
            at += 20 + length;
        }
    }
    WriteHostFile(cch_, bytes);
    SetCacheTime(ArchiveMtime() + 10);
    yfsArchive* a = Open(kYfsOpenReadOnly);
    ASSERT_NE(a, nullptr);
    // The node's path is unchanged, so the miss has to come from the place it points at.
    EXPECT_EQ(yfsHashContains("/top.txt", a), 0);
    // The lookup by directories still knows the file.
    EXPECT_EQ(yfsFileExists(a, "/top.txt"), 1);
    yfsCloseArchive(a);
}

TEST_F(PathHashTest, FlagsDecideWhetherATableExists) {
    yfsArchive* a = Open(kYfsOpenReadOnly | kYfsOpenNoHash);
    EXPECT_EQ(a->hash, nullptr);
    EXPECT_EQ(ReadAll(a, "/textures/a.dds"), Pattern(2000, 1));
    yfsCloseArchive(a);
    EXPECT_LT(access(cch_.c_str(), F_OK), 0);
    a = Open(kYfsOpenReadOnly | kYfsOpenNoHashBuild);
    EXPECT_EQ(a->hash, nullptr);
    yfsCloseArchive(a);
    // A writable archive never builds a table; with flag 16 it loads a valid cache file.
    a = Open(kYfsOpenLoadCache);
    EXPECT_EQ(a->hash, nullptr);
    yfsCloseArchive(a);
    // Leaves behind the cache file that the writable open then loads.
    yfsCloseArchive(Open(kYfsOpenReadOnly));
    a = Open(kYfsOpenLoadCache);
    EXPECT_NE(a->hash, nullptr);
    // Any change drops the table and deletes the cache file.
    ASSERT_EQ(yfsCreateFile(a, "/new"), yfsOK);
    EXPECT_EQ(a->hash, nullptr);
    EXPECT_LT(access(cch_.c_str(), F_OK), 0);
    yfsCloseArchive(a);
}

// The writer has no table loaded, yet the cache file must still go. Its time alone would not
// retire it, because a cache stamped in the same second as the change is accepted as fresh.
TEST_F(PathHashTest, ChangeWithoutATableStillRetiresTheCacheFile) {
    yfsCloseArchive(Open(kYfsOpenReadOnly));
    yfsArchive* w = Open(kYfsOpenMustExist);
    ASSERT_EQ(WriteFile(w, "/later.txt", Pattern(5)), yfsOK);
    yfsCloseArchive(w);
    // Even within the same second as the cache file, the new file is found.
    yfsArchive* r = Open(kYfsOpenReadOnly);
    EXPECT_EQ(ReadAll(r, "/later.txt"), Pattern(5));
    yfsCloseArchive(r);
}

}  // namespace
