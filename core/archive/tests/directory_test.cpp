// Tests of archive paths and directories: normalisation, walks, adding, removing, renaming and listing.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/archive/archive_local.h"
#include "core/archive/tests/archive_test_support.h"
#include "platform/os/time_source.h"

using namespace archive_test;

namespace {

// Pins what the path and directory calls leave behind: normalised text, error codes, entry
// offsets, block counts and free-block totals. A table feeds the normaliser directly, while most
// tests run on a fixture that gives each of them a new archive, act through the public calls and
// then look the entry up again. Lookup also records the block that held the entry, for tests about
// placement. Two callbacks drive the traversal tests, one changing entries and one stopping early.
// The read-only test builds its own archive, since it has to close it and open it again.
struct NormalizeCase {
    const char* in;
    const char* out;
};

// Backslash and colon both turn into slashes, and letters are lowered. Each ".." takes away the
// component before it: "/a/b/../../c" loses b, then a, and leaves "/c". A relative path gains a
// leading slash only when ".." uses up its first component.
const NormalizeCase kNormalizeTestCases[] = {NormalizeCase{"Data\\Sound:Music.OGG", "data/sound/music.ogg"},
                                             NormalizeCase{"/a/b/../c", "/a/c"},
                                             NormalizeCase{"/a/b/../../c", "/c"},
                                             NormalizeCase{"a/../b", "/b"},
                                             NormalizeCase{"/d/..x", "x"},  // textual match
                                             NormalizeCase{"/../a", "/a"},  // climbing above the root ends
                                             NormalizeCase{"/..", ""},
                                             NormalizeCase{"/Textures/A.DDS", "/textures/a.dds"}};

TEST(NormalizeTest, Rewrites) {
    for (const NormalizeCase& param : kNormalizeTestCases) {
        SCOPED_TRACE(param.in);
        // The call rewrites its argument in place, so the literal is first copied into a writable
        // buffer.
        char buf[1100];
        std::snprintf(buf, sizeof(buf), "%s", param.in);
        yfsNormalizePath(buf);
        EXPECT_STREQ(buf, param.out);
    }
}

TEST(NormalizeLimits, LongPathIsCutTo1023) {
    std::string longPath(1500, 'x');
    // 1,501 bytes with the terminator. The result must shrink to 1,023 characters, which with its
    // terminator makes 1,024.
    std::vector<char> buf(longPath.begin(), longPath.end());
    buf.push_back('\0');
    yfsNormalizePath(buf.data());
    EXPECT_EQ(std::strlen(buf.data()), 1023u);
}

class DirectoryTest : public ::testing::Test {
protected:
    void SetUp() override { a_ = CreateArchive(path_); }
    void TearDown() override {
        if (a_)
            yfsCloseArchive(a_);
    }
    // Uses a non-fatal check, so after a failed lookup the test goes on with whatever is in e,
    // which starts zeroed. A relative path resolves from the archive's current directory, so an
    // earlier yfsChdir changes the result.
    yfsEntry Lookup(const char* path) {
        yfsEntry e{};
        uint32_t block = 0;
        EXPECT_EQ(yfsLookupEntry(a_, path, &e, &block), yfsOK) << path;
        block_ = block;
        return e;
    }
    // Gathers names into a set, so callers compare contents without depending on storage order. An
    // empty set can mean an empty directory or a failed yfsFindFirst. The loop runs until
    // yfsFindNext fails, which is also what releases the find handle.
    std::set<std::string> List(const char* dir) {
        std::set<std::string> names;
        yfsFindData fd;
        int h = yfsFindFirst(a_, dir, &fd);
        if (h < 0)
            return names;
        // yfsFindFirst has already filled fd with the first entry, so the insert comes before the
        // first yfsFindNext.
        do {
            names.insert(fd.name);
        } while (yfsFindNext(a_, h, &fd) == 0);
        return names;
    }

    // Must stay above path_, whose initialiser calls dir_.File: members are built in declaration
    // order. It is also destroyed after path_, and TearDown has closed the archive by then.
    TempDir dir_;
    std::string path_ = dir_.File("data.yfs");
    yfsArchive* a_ = nullptr;
    // Block that held the entry found by the latest Lookup; each call overwrites it.
    uint32_t block_ = 0;
};

TEST_F(DirectoryTest, WalksStopAtTheParentAndStartAtTheBase) {
    ASSERT_EQ(yfsMkdir(a_, "/a"), yfsOK);
    ASSERT_EQ(yfsMkdir(a_, "/a/b"), yfsOK);
    ASSERT_EQ(yfsCreateFile(a_, "/a/b/x"), yfsOK);
    // With 1 as the last argument the walk stops one level early, at the directory that holds the
    // final component, so "/a/b" leaves the current directory at "/a".
    ASSERT_EQ(yfsWalkPath(a_, "/a/b", 1), yfsOK);
    EXPECT_STREQ(a_->current.path, "/a");
    ASSERT_EQ(yfsWalkPath(a_, "/", 0), yfsOK);
    EXPECT_EQ(a_->current.isRoot, 1);
    // The upper-case path reaches the directory because it is lowered first, and the stored path
    // reads back in lower case.
    ASSERT_EQ(yfsChdir("/A", a_), yfsOK);
    char cwd[64];
    yfsGetCwd(a_, cwd, sizeof(cwd));
    EXPECT_STREQ(cwd, "/a");
    EXPECT_EQ(Lookup("b/x").type, kYfsTypeFile);
    // A file in the middle of a path is not a directory.
    EXPECT_EQ(yfsLookupEntry(a_, "/a/b/x/y", nullptr, nullptr), yfsERR_PATHNOTFOUND);
    // The two errors differ on purpose: here the parent "/a" exists and just the last name is
    // missing, while above the walk itself could not get through the file x.
    EXPECT_EQ(yfsLookupEntry(a_, "/a/zz", nullptr, nullptr), yfsERR_ENTRYNOTFOUND);
}

TEST_F(DirectoryTest, NamesAreUniqueAcrossTypes) {
    ASSERT_EQ(yfsMkdir(a_, "/n"), yfsOK);
    // Files and directories share one name space, and "/N" is lowered to "/n" before the
    // comparison, so the directory blocks the file.
    EXPECT_EQ(yfsCreateFile(a_, "/N"), yfsERR_EXISTING);
    EXPECT_EQ(yfsMkdir(a_, "/n"), yfsERR_EXISTING);
    EXPECT_EQ(yfsMkdir(a_, "/"), yfsERR_ROOTDIR);
    EXPECT_EQ(yfsDelete("/", a_, 1, 0), yfsERR_ROOTDIR);
    // A name may have 255 characters at most. One more fails as a path error, not as a naming
    // error of its own.
    EXPECT_EQ(yfsCreateFile(a_, ("/" + std::string(256, 'q')).c_str()), yfsERR_PATHNOTFOUND);
    EXPECT_EQ(yfsCreateFile(a_, ("/" + std::string(255, 'q')).c_str()), yfsOK);
}

TEST_F(DirectoryTest, DeletedEntryOfEqualNameLengthIsReusedInPlace) {
    ASSERT_EQ(yfsMkdir(a_, "/d"), yfsOK);
    ASSERT_EQ(yfsCreateFile(a_, "/d/keep"), yfsOK);
    ASSERT_EQ(yfsCreateFile(a_, "/d/aaa"), yfsOK);
    // Remembered before the delete, as the place that the next name of three letters must take
    // over.
    uint16_t offset = Lookup("/d/aaa").offset;
    ASSERT_EQ(yfsDeleteFile(a_, "/d/aaa"), yfsOK);
    ASSERT_EQ(yfsCreateFile(a_, "/d/bbb"), yfsOK);
    EXPECT_EQ(Lookup("/d/bbb").offset, offset);
    // Directory size counts the live entries only: "keep" and "bbb", 105 + name length each.
    EXPECT_EQ(Lookup("/d").size, 109u + 108u);
}

TEST_F(DirectoryTest, FullBlockIsCompactedForANewEntry) {
    ASSERT_EQ(yfsMkdir(a_, "/d"), yfsOK);
    std::string n95a = "/d/" + std::string(95, 'a'), n95b = "/d/" + std::string(95, 'b');
    // An entry takes 105 bytes plus its name, so 95 letters make 200 bytes and 195 make 300.
    // Entries start at byte 4 of a 1,024-byte block, so the four below end at 1,004 and leave 20
    // bytes, too few for a fifth.
    std::string c = std::string(195, 'c'), d = std::string(195, 'd'), e = std::string(195, 'e');
    ASSERT_EQ(yfsCreateFile(a_, n95a.c_str()), yfsOK);         // 200 bytes
    ASSERT_EQ(yfsCreateFile(a_, n95b.c_str()), yfsOK);         // 200 bytes
    ASSERT_EQ(yfsMkdir(a_, ("/d/" + c).c_str()), yfsOK);       // 300 bytes, a directory
    ASSERT_EQ(yfsCreateFile(a_, ("/d/" + d).c_str()), yfsOK);  // 300 bytes: 1,000 in all
    // Both children exist before the compaction, so the directory that is about to move already
    // has a subdirectory whose parent link refers to it.
    ASSERT_EQ(yfsCreateFile(a_, ("/d/" + c + "/x").c_str()), yfsOK);
    ASSERT_EQ(yfsMkdir(a_, ("/d/" + c + "/sub").c_str()), yfsOK);
    ASSERT_EQ(yfsDeleteFile(a_, n95a.c_str()), yfsOK);
    ASSERT_EQ(yfsDeleteFile(a_, n95b.c_str()), yfsOK);
    // 400 bytes deleted, none of the new name's length: the block is compacted and takes the entry.
    ASSERT_EQ(yfsCreateFile(a_, ("/d/" + e).c_str()), yfsOK);
    yfsEntry dirEntry = Lookup("/d");
    // Still one block: the space came from closing the gaps, not from a second block.
    EXPECT_EQ(dirEntry.blockCount, 1u);
    // Compaction keeps the order and closes the gaps: c moves from 404 to 4, d from 704 to 304,
    // and the new entry follows at 604.
    EXPECT_EQ(Lookup(("/d/" + c).c_str()).offset, 4);
    EXPECT_EQ(Lookup(("/d/" + d).c_str()).offset, 304);
    EXPECT_EQ(Lookup(("/d/" + e).c_str()).offset, 604);
    EXPECT_EQ(block_, dirEntry.blocks[0]);
    // The moved directory's child still finds it through its parent link.
    ASSERT_EQ(yfsChdir(("/d/" + c + "/sub").c_str(), a_), yfsOK);
    // Going up from "sub" uses the stored parent link, so this fails if the link still points at
    // the old offset 404.
    EXPECT_EQ(Lookup("../x").type, kYfsTypeFile);
}

TEST_F(DirectoryTest, RenamedDirectoryKeepsChildrenAndTheirParentLinks) {
    ASSERT_EQ(yfsMkdir(a_, "/p"), yfsOK);
    ASSERT_EQ(yfsMkdir(a_, "/p/q"), yfsOK);
    ASSERT_EQ(yfsMkdir(a_, "/p/q/r"), yfsOK);
    ASSERT_EQ(WriteFile(a_, "/p/q/r/f", Pattern(3000)), yfsOK);
    ASSERT_EQ(yfsMkdir(a_, "/z"), yfsOK);
    // Changes the parent and the length of the name in one call, so the entry cannot simply be
    // renamed where it lies.
    ASSERT_EQ(yfsRename(a_, "/p/q", "/z/q2"), yfsOK);
    EXPECT_EQ(yfsLookupEntry(a_, "/p/q", nullptr, nullptr), yfsERR_ENTRYNOTFOUND);
    EXPECT_EQ(ReadAll(a_, "/z/q2/r/f"), Pattern(3000));
    ASSERT_EQ(yfsChdir("/z/q2/r", a_), yfsOK);
    // Climbs from r to its parent and comes down again, which works only if r's parent link leads
    // to the moved directory.
    EXPECT_EQ(Lookup("../r/f").size, 3000u);
    ASSERT_EQ(yfsChdir("/", a_), yfsOK);
    // A directory cannot move below itself, and an existing target refuses the move without loss.
    EXPECT_EQ(yfsRename(a_, "/z", "/z/q2/r/z"), yfsERR_INVALIDDIR);
    ASSERT_EQ(yfsCreateFile(a_, "/z/other"), yfsOK);
    EXPECT_EQ(yfsRename(a_, "/z/other", "/z/q2"), yfsERR_EXISTING);
    EXPECT_EQ(Lookup("/z/other").type, kYfsTypeFile);
    // yfsMoveFile handles files alone: a directory as the source is reported as not found,
    // although yfsRename accepts one.
    EXPECT_EQ(yfsMoveFile(a_, "/z/q2", "/z/q3"), yfsERR_ENTRYNOTFOUND);
    ASSERT_EQ(yfsMoveFile(a_, "/z/q2/r/f", "/f"), yfsOK);
    EXPECT_EQ(ReadAll(a_, "/f"), Pattern(3000));
}

TEST_F(DirectoryTest, RemovingTheLastEntryFreesTheBlock) {
    ASSERT_EQ(yfsMkdir(a_, "/d"), yfsOK);
    ASSERT_EQ(yfsCreateFile(a_, "/d/f1"), yfsOK);
    // Taken while the file still exists, because the deletion clears this slot and the number is
    // needed to ask the device about the block.
    uint32_t block = Lookup("/d").blocks[0];
    ASSERT_NE(block, kYfsNoBlock);
    ASSERT_EQ(yfsDeleteFile(a_, "/d/f1"), yfsOK);
    yfsEntry d = Lookup("/d");
    EXPECT_EQ(d.blocks[0], kYfsNoBlock);
    EXPECT_EQ(d.blockCount, 0u);
    EXPECT_EQ(d.size, 0u);
    EXPECT_EQ(yfsDevIsAllocated(&a_->device, block), 0);
    yfsFindData fd;
    // An empty directory gives no handle, just as a missing one does; "." and ".." are not listed.
    EXPECT_EQ(yfsFindFirst(a_, "/d", &fd), -1);
    EXPECT_EQ(yfsDeleteFile(a_, "/d/f1"), yfsERR_ENTRYNOTFOUND);
    EXPECT_EQ(yfsDeleteFile(a_, "/d"), yfsERR_ENTRYISDIR);
}

TEST_F(DirectoryTest, RecursiveRemovalFreesEveryBlock) {
    uint32_t freeBefore = a_->device.freeBlocks;
    ASSERT_EQ(yfsMkdir(a_, "/t"), yfsOK);
    ASSERT_EQ(yfsMkdir(a_, "/t/u"), yfsOK);
    // 20,000 bytes need 20 data blocks. Eight are direct and the other twelve hang below index
    // blocks, so the removal has to free the index blocks too.
    ASSERT_EQ(WriteFile(a_, "/t/u/big", Pattern(20000)), yfsOK);
    ASSERT_EQ(WriteFile(a_, "/t/small", Pattern(10)), yfsOK);
    ASSERT_EQ(yfsRemoveDir(a_, "/t"), yfsOK);
    EXPECT_EQ(yfsDirExists(a_, "/t", nullptr), 0);
    // Only the root's own new block stays: the root never gives blocks back.
    EXPECT_EQ(a_->device.freeBlocks, freeBefore - 1);
}

TEST_F(DirectoryTest, ManyEntriesSpillIntoIndirectBlocks) {
    ASSERT_EQ(yfsMkdir(a_, "/big"), yfsOK);
    std::set<std::string> expected;
    for (int i = 0; i < 20; ++i) {
        // Counting from 100 keeps the suffix at three digits, so all names have equal length. Two
        // entries take 720 bytes and a third would need 1,080, more than a block holds.
        std::string name = std::string(252, 'n') + std::to_string(100 + i);  // 255 characters, 360 bytes
        expected.insert(name);
        ASSERT_EQ(yfsCreateFile(a_, ("/big/" + name).c_str()), yfsOK) << i;
    }
    // Two entries per block: 8 direct blocks, then one indirect block with two members.
    yfsEntry big = Lookup("/big");
    EXPECT_EQ(big.blockCount, 11u);
    EXPECT_NE(big.blocks[8], kYfsNoBlock);
    // The size adds up the entries' own bytes and leaves out block headers, unused tails and the
    // indirect block.
    EXPECT_EQ(big.size, 20u * 360);
    EXPECT_EQ(List("/big"), expected);
    // 119 and 118 were created last and share the final member block, so deleting both empties it.
    ASSERT_EQ(yfsDeleteFile(a_, ("/big/" + std::string(252, 'n') + "119").c_str()), yfsOK);
    ASSERT_EQ(yfsDeleteFile(a_, ("/big/" + std::string(252, 'n') + "118").c_str()), yfsOK);
    // The emptied member block and then the emptied indirect block are given back.
    big = Lookup("/big");
    // Eight direct blocks, the indirect block and its one remaining member.
    EXPECT_EQ(big.blockCount, 10u);
    EXPECT_EQ(List("/big").size(), 18u);
}

TEST_F(DirectoryTest, RootRefusesEntriesWhenAll256BlocksAreFull) {
    int created = 0;
    int rc = yfsOK;
    // 600 attempts are more than can fit, so the loop ends through the error, and rc keeps the
    // code of the attempt that failed. The suffix stays at three digits up to 699.
    for (int i = 0; i < 600 && rc == yfsOK; ++i) {
        std::string name = "/" + std::string(252, 'r') + std::to_string(100 + i);
        rc = yfsCreateFile(a_, name.c_str());
        if (rc == yfsOK)
            ++created;
    }
    EXPECT_EQ(rc, yfsERR_ROOTDIRFULL);
    // 256 blocks with two entries of 360 bytes each.
    EXPECT_EQ(created, 512);
}

// Traversal callback that counts each real entry and sets its time. Returning kYfsWalkChanged
// makes the walk store the modified entry; the dot entries return 0 and stay as they are,
// uncounted.
int StampTime(yfsArchive*, yfsEntry* entry, uint32_t, yfsDirContext*, void* user) {
    if (std::strcmp(entry->name, ".") == 0 || std::strcmp(entry->name, "..") == 0)
        return 0;
    ++*static_cast<int*>(user);
    entry->time = 12345;
    return kYfsWalkChanged;
}

TEST_F(DirectoryTest, ChangedEntriesAreWrittenBackByTheWalk) {
    ASSERT_EQ(yfsMkdir(a_, "/w"), yfsOK);
    ASSERT_EQ(yfsCreateFile(a_, "/w/a"), yfsOK);
    ASSERT_EQ(yfsMkdir(a_, "/w/s"), yfsOK);
    ASSERT_EQ(yfsCreateFile(a_, "/w/s/b"), yfsOK);
    int visited = 0;
    // The final 1 makes the walk go down into subdirectories; the three visits are a, s and s/b.
    ASSERT_EQ(yfsTraversePath(a_, "/w", StampTime, &visited, 1), yfsOK);
    EXPECT_EQ(visited, 3);
    EXPECT_EQ(yfsGetEntryTime(a_, "/w/a"), 12345u);
    EXPECT_EQ(yfsGetEntryTime(a_, "/w/s"), 12345u);
    EXPECT_EQ(yfsGetEntryTime(a_, "/w/s/b"), 12345u);
}

// Records each name and stops once the vector holds three. The dot entries count, so the walk ends
// at the first real entry, and an empty directory finishes without a stop.
int StopAtSecond(yfsArchive*, yfsEntry* entry, uint32_t, yfsDirContext*, void* user) {
    auto* names = static_cast<std::vector<std::string>*>(user);
    names->push_back(entry->name);
    return names->size() == 3 ? kYfsWalkStop : 0;
}

TEST_F(DirectoryTest, WalkShowsDotEntriesFirstAndStopsOn43) {
    ASSERT_EQ(yfsMkdir(a_, "/e"), yfsOK);
    std::vector<std::string> names;
    ASSERT_EQ(yfsTraversePath(a_, "/e", StopAtSecond, &names, 0), yfsOK);
    EXPECT_EQ(names, (std::vector<std::string>{".", ".."}));
    ASSERT_EQ(yfsCreateFile(a_, "/e/1"), yfsOK);
    ASSERT_EQ(yfsCreateFile(a_, "/e/2"), yfsOK);
    // The callback decides by the vector's size, so names left from the first walk would make it
    // stop at the very first entry.
    names.clear();
    // A walk stopped by its callback still returns yfsOK; "2" is never shown.
    ASSERT_EQ(yfsTraversePath(a_, "/e", StopAtSecond, &names, 0), yfsOK);
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "1"}));
}

TEST_F(DirectoryTest, FindDataDescribesEntries) {
    ASSERT_EQ(yfsMkdir(a_, "/l"), yfsOK);
    ASSERT_EQ(yfsMkdir(a_, "/l/sub"), yfsOK);
    ASSERT_EQ(WriteFile(a_, "/l/file", Pattern(77)), yfsOK);
    ASSERT_EQ(yfsCreateFile(a_, "/l/gone"), yfsOK);
    ASSERT_EQ(yfsDeleteFile(a_, "/l/gone"), yfsOK);
    yfsFindData fd;
    int h = yfsFindFirst(a_, "/l", &fd);
    ASSERT_GE(h, 0);
    // Entries come in the order they were stored, not sorted: "sub" was created before "file".
    EXPECT_STREQ(fd.name, "sub");
    EXPECT_EQ(fd.type, kYfsTypeDir);
    ASSERT_EQ(yfsFindNext(a_, h, &fd), 0);
    EXPECT_STREQ(fd.name, "file");
    EXPECT_EQ(fd.size, 77u);
    EXPECT_EQ(fd.originalSize, 77u);
    EXPECT_EQ(yfsFindNext(a_, h, &fd), -1);  // "gone" is skipped; the handle is released
    // A handle that has been released and one out of range both just give -1, so calling again
    // after the end does no harm.
    EXPECT_EQ(yfsFindNext(a_, h, &fd), -1);
    EXPECT_EQ(yfsFindNext(a_, 500, &fd), -1);
    EXPECT_EQ(List("/"), (std::set<std::string>{"l"}));
    EXPECT_EQ(yfsFindFirst(a_, "/nowhere", &fd), -1);
    // The -1 alone cannot tell a missing directory from an empty one; the archive's last error
    // can.
    EXPECT_EQ(yfsGetLastError(a_), yfsERR_PATHNOTFOUND);
}

TEST_F(DirectoryTest, EntryFieldsByPath) {
    ASSERT_EQ(WriteFile(a_, "/f", Pattern(10)), yfsOK);
    ASSERT_EQ(yfsSetEntryTime(a_, "/f", 777), yfsOK);
    EXPECT_EQ(yfsGetEntryTime(a_, "/f"), 777u);
    // Zero stands for a missing entry, as this call has no separate error result.
    EXPECT_EQ(yfsGetEntryTime(a_, "/missing"), 0u);
    // Changes the recorded size alone: no data is written, and the file was stored with ten bytes.
    ASSERT_EQ(yfsSetEntrySize(a_, "/f", 4242), yfsOK);
    EXPECT_EQ(yfsGetEntrySize(a_, "/f"), 4242u);
    ASSERT_EQ(yfsMkdir(a_, "/dd"), yfsOK);
    uint32_t t = 0;
    EXPECT_EQ(yfsDirExists(a_, "/dd", &t), 1);
    EXPECT_NE(t, 0u);
    EXPECT_EQ(yfsDirExists(a_, "/f", &t), 0);
}

TEST_F(DirectoryTest, NewAndDeletedEntriesTakeTheClientsWallClock) {
    os::ManualTimeSource clock;
    // Declared after clock, so it is destroyed first and the clock outlives the scope that refers
    // to it.
    os::ScopedTimeSource scope(clock);
    // 1,700,000,000 seconds after 1970, as 100 ns ticks from 1601.
    clock.SetUtcFileTime(1700000000ull * 10000000ull + 116444736000000000ull);
    ASSERT_EQ(yfsMkdir(a_, "/timed"), yfsOK);
    // Entries store whole seconds since 1970: the 1601 offset is taken off and the ticks are
    // divided by 10,000,000.
    EXPECT_EQ(yfsGetEntryTime(a_, "/timed"), 1700000000u);
    clock.AdvanceMilliseconds(5000);
    ASSERT_EQ(yfsCreateFile(a_, "/timed/f"), yfsOK);
    EXPECT_EQ(yfsGetEntryTime(a_, "/timed/f"), 1700000005u);
}

TEST_F(DirectoryTest, CopyKeepsTheStoredBytesAndFields) {
    yfsFile* f = yfsOpen("w", a_, "/src", nullptr, nullptr, nullptr);
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> data = Pattern(9000);
    ASSERT_EQ(yfsWrite(data.data(), f, 1, data.size()), data.size());
    uint8_t opaque[16] = {1, 2, 3};
    // Set while the handle is still open, so that closing stores the values with the entry that is
    // copied next.
    yfsSetFileInfo(f, 99, opaque, 0);
    ASSERT_EQ(yfsClose(f), yfsOK);
    ASSERT_EQ(yfsCopyFile(a_, "/src", "/dst"), yfsOK);
    yfsEntry e = Lookup("/dst");
    EXPECT_EQ(yfsEntrySalt(e), 99u);
    EXPECT_EQ(yfsEntryOpaque(e)[2], 3);
    EXPECT_EQ(ReadAll(a_, "/dst"), data);
}

TEST(DirectoryReadOnly, ChangesAreRefused) {
    TempDir dir;
    std::string path = dir.File("data.yfs");
    yfsArchive* w = CreateArchive(path);
    ASSERT_EQ(yfsMkdir(w, "/x"), yfsOK);
    yfsCloseArchive(w);
    int error = -1;
    yfsArchive* a = yfsOpenArchive(path.c_str(), 38, &error, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(yfsMkdir(a, "/y"), yfsERR_DEVICEREADONLY);
    EXPECT_EQ(yfsCreateFile(a, "/x/f"), yfsERR_DEVICEREADONLY);
    EXPECT_EQ(yfsRemoveDir(a, "/x"), yfsERR_DEVICEREADONLY);
    // yfsOpen can only return null, so the reason has to be read from the archive's last error.
    EXPECT_EQ(yfsOpen("w", a, "/x/f", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(yfsGetLastError(a), yfsERR_DEVICEREADONLY);
    EXPECT_EQ(yfsDirExists(a, "/x", nullptr), 1);
    yfsCloseArchive(a);
}

}  // namespace
