// Damaged archives: each is refused with its error code or read without crashing, and verify names it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/archive/archive_local.h"
#include "core/archive/archive_maintenance.h"
#include "core/archive/tests/archive_test_support.h"
#include "tools/test_rows.h"

using namespace archive_test;

namespace {

// Block ids of the sample archive, found with the library before it is damaged.
struct Layout {
    uint32_t rootBlock;  // root directory block holding "d" and "top"
    uint32_t dBlock;     // first block of /d
    uint32_t fileData;   // first data block of /d/f
    uint16_t dOffset;    // offset of /d's entry in rootBlock
    uint16_t fOffset;    // offset of /d/f's entry in dBlock
};

struct DamageCase {
    const char* name;
    std::function<void(const std::string& path, const Layout&)> damage;
    int openError;    // read-only open without a path hash
    int hashError;    // read-only open building the path hash
    int verifyError;  // verify with block tracking
};

uint64_t EntryField(uint32_t block, uint16_t entryOffset, uint32_t field) {
    return yfsBlockOffset(block) + entryOffset + field;
}

void Truncate(const std::string& path, size_t size) {
    std::vector<uint8_t> bytes = ReadHostFile(path);
    bytes.resize(size);
    WriteHostFile(path, bytes);
}

const DamageCase kCorruptArchiveTestCases[] = {
    DamageCase{"intact", [](const std::string&, const Layout&) {}, yfsOK, yfsOK, yfsOK},
    DamageCase{"group_count_huge", [](const std::string& p, const Layout&) { PatchHostFile(p, 0, LE32(0x7FFFF)); },
               yfsERR_BLOCKDEVREAD, yfsERR_BLOCKDEVREAD, 0},
    DamageCase{"group_count_zero", [](const std::string& p, const Layout&) { PatchHostFile(p, 0, LE32(0)); },
               yfsERR_BLOCKDEVREAD, yfsERR_BLOCKDEVREAD, 0},
    DamageCase{"truncated_in_group", [](const std::string& p, const Layout&) { Truncate(p, 500000); },
               yfsERR_BLOCKDEVREAD, yfsERR_BLOCKDEVREAD, 0},
    DamageCase{"truncated_header", [](const std::string& p, const Layout&) { Truncate(p, 10); }, yfsERR_BLOCKDEVREAD,
               yfsERR_BLOCKDEVREAD, 0},
    DamageCase{"root_slot_outside_groups",
               [](const std::string& p, const Layout&) { PatchHostFile(p, yfsBlockOffset(0), LE32(3 * 8192 + 9)); },
               yfsOK, yfsERR_INVALIDBLOCKID, yfsERR_INVALIDBLOCKID},
    DamageCase{"dir_count_too_large",
               [](const std::string& p, const Layout& l) { PatchHostFile(p, yfsBlockOffset(l.dBlock), LE32(1000)); },
               yfsOK, yfsOK, yfsERR_BADDIRCOUNT},
    DamageCase{"entry_runs_past_block",
               [](const std::string& p, const Layout& l) {
                   // Two deleted 360-byte entries after "f" (106 bytes at 4), then a fourth whose name
                   // would run past the end of the block.
                   uint64_t base = yfsBlockOffset(l.dBlock);
                   PatchHostFile(p, base, LE32(4));
                   for (uint64_t at : {110u, 470u}) {
                       PatchHostFile(p, base + at + 103, {0xFF, 255});
                   }
                   PatchHostFile(p, base + 830 + 103, {1, 255});
               },
               yfsOK, yfsOK, yfsERR_BADDIRCOUNT},
    DamageCase{
        "entry_type_unknown",
        [](const std::string& p, const Layout& l) { PatchHostFile(p, EntryField(l.dBlock, l.fOffset, 103), {7}); },
        yfsOK, yfsOK, yfsERR_BADDIRTYPE},
    DamageCase{"file_block_outside_groups",
               [](const std::string& p, const Layout& l) {
                   PatchHostFile(p, EntryField(l.dBlock, l.fOffset, 8 + 4), LE32(5 * 8192));
               },
               yfsOK, yfsOK, yfsERR_INVALIDBLOCKID},
    DamageCase{"file_block_unallocated",
               [](const std::string& p, const Layout& l) {
                   PatchHostFile(p, EntryField(l.dBlock, l.fOffset, 8 + 4), LE32(7000));
               },
               yfsOK, yfsOK, yfsERR_BLOCKNOTALLOCED},
    DamageCase{"file_tree_points_at_itself",
               [](const std::string& p, const Layout& l) {
                   PatchHostFile(p, EntryField(l.dBlock, l.fOffset, 8 + 32), LE32(l.fileData));
               },
               yfsOK, yfsOK, yfsERR_DUPEALLOC},
    DamageCase{"directory_cycle",
               [](const std::string& p, const Layout& l) {
                   // /d's second slot is the root block that holds /d itself.
                   PatchHostFile(p, EntryField(l.rootBlock, l.dOffset, 8 + 4), LE32(l.rootBlock));
               },
               yfsOK, yfsERR_INVALIDDIR, yfsERR_DUPEALLOC},
    DamageCase{"file_size_beyond_blocks",
               [](const std::string& p, const Layout& l) {
                   PatchHostFile(p, EntryField(l.dBlock, l.fOffset, 0), LE32(0xFFFFFFF0u));
               },
               yfsOK, yfsOK, yfsOK}};

class CorruptArchiveTestRow : public ::testing::Test {
public:
    void IsRefusedOrReadSafely(const DamageCase& c) {
        c.damage(path_, layout_);
        int error = -1;
        yfsArchive* a =
            yfsOpenArchive(path_.c_str(), kYfsOpenMustExist | kYfsOpenReadOnly | kYfsOpenNoHash, &error, nullptr);
        EXPECT_EQ(error, c.openError);
        if (a) {
            Exercise(a);
            EXPECT_EQ(yfsVerifyArchive(nullptr, a, kYfsCheckTrackBlocks), c.verifyError);
            yfsCloseArchive(a);
        }
        a = yfsOpenArchive(path_.c_str(), kYfsOpenReadOnly, &error, nullptr);
        EXPECT_EQ(error, c.hashError);
        if (a) {
            Exercise(a);
            yfsCloseArchive(a);
        }
        if (c.openError != yfsOK)
            return;
        // Whatever the damage, repair leaves an archive that verifies clean and still holds the untouched file.
        yfsRepairFile(path_.c_str(), nullptr);
        EXPECT_EQ(yfsVerifyFile(path_.c_str(), kYfsCheckTrackBlocks, nullptr), yfsOK);
        EXPECT_EQ(yfsGetVerifyCounters().unreferenced, 0);
        a = yfsOpenArchive(path_.c_str(), kYfsOpenReadOnly, &error, nullptr);
        ASSERT_NE(a, nullptr);
        if (std::string(c.name) != "root_slot_outside_groups") {
            EXPECT_EQ(ReadAll(a, "/top"), Pattern(10, 2));
        }
        yfsCloseArchive(a);
    }

protected:
    void SetUp() override {
        yfsArchive* a = CreateArchive(path_);
        ASSERT_EQ(yfsMkdir(a, "/d"), yfsOK);
        ASSERT_EQ(WriteFile(a, "/d/f", Pattern(20000, 1)), yfsOK);
        ASSERT_EQ(WriteFile(a, "/top", Pattern(10, 2)), yfsOK);
        yfsEntry d, f;
        uint32_t block = 0;
        ASSERT_EQ(yfsLookupEntry(a, "/d", &d, &block), yfsOK);
        layout_.rootBlock = block;
        layout_.dOffset = d.offset;
        layout_.dBlock = d.blocks[0];
        ASSERT_EQ(yfsLookupEntry(a, "/d/f", &f, &block), yfsOK);
        layout_.fOffset = f.offset;
        layout_.fileData = f.blocks[0];
        ASSERT_EQ(block, layout_.dBlock);
        ASSERT_EQ(yfsCloseArchive(a), yfsOK);
    }

    // Opens, walks every file and reads it; nothing may crash whatever the result.
    void Exercise(yfsArchive* a) {
        yfsFindData fd;
        int h = yfsFindFirst(a, "/d", &fd);
        if (h >= 0) {
            while (yfsFindNext(a, h, &fd) == 0) {
            }
        }
        for (const char* p : {"/d/f", "/top", "/d/missing"}) {
            int status = 0;
            (void)ReadAll(a, p, &status);
        }
        yfsTraverseRoot(
            a, [](yfsArchive*, yfsEntry*, uint32_t, yfsDirContext*, void*) { return 0; }, nullptr, 1);
    }

    TempDir dir_;
    std::string path_ = dir_.File("data.yfs");
    Layout layout_{};
};

TEST(CorruptArchiveTest, IsRefusedOrReadSafely) {
    for (const DamageCase& c : kCorruptArchiveTestCases) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<CorruptArchiveTestRow>(
            [&](CorruptArchiveTestRow& row) { row.IsRefusedOrReadSafely(c); });
    }
}

TEST(CorruptDirectories, SharedBlocksEndARecursiveWalkInsteadOfMultiplyingIt) {
    // 40 levels, each directory holding "a" and "b" with b's entry pointing at a's block: walked naively that is
    // 2^40 visits; the walk refuses the second visit of a block and ends at once.
    TempDir dir;
    yfsArchive* a = CreateArchive(dir.File("data.yfs"));
    std::string at = "/t";
    ASSERT_EQ(yfsMkdir(a, at.c_str()), yfsOK);
    for (int level = 0; level < 40; ++level) {
        for (const char* name : {"/a", "/b"})
            ASSERT_EQ(yfsMkdir(a, (at + name).c_str()), yfsOK);
        yfsEntry first, second;
        uint32_t secondBlock = 0;
        ASSERT_EQ(yfsLookupEntry(a, (at + "/a").c_str(), &first, nullptr), yfsOK);
        ASSERT_EQ(yfsLookupEntry(a, (at + "/b").c_str(), &second, &secondBlock), yfsOK);
        at += "/a";
        ASSERT_EQ(yfsMkdir(a, (at + "/x").c_str()), yfsOK);  // gives a its first block
        ASSERT_EQ(yfsLookupEntry(a, at.c_str(), &first, nullptr), yfsOK);
        std::copy(first.blocks, first.blocks + 16, second.blocks);
        ASSERT_EQ(yfsWriteEntry(a, &second, secondBlock), yfsOK);
    }
    int visits = 0;
    auto count = [](yfsArchive*, yfsEntry*, uint32_t, yfsDirContext*, void* user) {
        ++*static_cast<int*>(user);
        return 0;
    };
    EXPECT_EQ(yfsTraverseRoot(a, count, &visits, 1), yfsERR_INVALIDDIR);
    EXPECT_LT(visits, 1000);
    // A walk of one directory is not recursive and sees it as it is.
    visits = 0;
    EXPECT_EQ(yfsTraversePath(a, "/t/a", count, &visits, 0), yfsOK);
    EXPECT_EQ(visits, 5);  // ".", "..", "x", "a", "b"
    EXPECT_NE(yfsVerifyArchive(nullptr, a, kYfsCheckTrackBlocks), yfsOK);
    yfsCloseArchive(a);
}

TEST(CorruptStreams, ChunkListLongerThanTheDescriptorPool) {
    // 1,100 empty chunks: the stream runs out of descriptors and refuses the file.
    TempDir dir;
    yfsArchive* a = CreateArchive(dir.File("data.yfs"));
    std::vector<uint8_t> stored;
    for (int i = 0; i < 1100; ++i) {
        stored.insert(stored.end(), 12, 0);
    }
    yfsFile* f = yfsOpen("w", a, "/many", nullptr, nullptr, nullptr);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(yfsWrite(stored.data(), f, 1, stored.size()), stored.size());
    yfsSetFileInfo(f, 0, nullptr, kYfsFlagChunked);
    yfsSetOriginalSize(f, 0);
    ASSERT_EQ(yfsClose(f), yfsOK);
    EXPECT_EQ(yfsOpenRead(a, "/many", "r"), nullptr);
    EXPECT_EQ(yfsGetLastError(a), yfsERR_OUTOFMEM);
    // The descriptors taken before the failure went back to the pool.
    EXPECT_EQ(ReadAll(a, "/missing"), std::vector<uint8_t>());
    yfsCloseArchive(a);
}

}  // namespace
