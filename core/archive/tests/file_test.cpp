// Tests of archive file handles: open modes, reads, writes, the block map, getc/gets, seeks and import.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/archive/archive_local.h"
#include "core/archive/tests/archive_test_support.h"

using namespace archive_test;

namespace {

// Checks file handles by writing known patterns and comparing what comes back, along with the
// sizes, flags and block counts in the stored entry. The fixture gives each test a new archive. A
// handle carries its own position, look-ahead and status, and it writes its entry back at close,
// so tests close a written file before they inspect the entry. A failure on an open handle is read
// with yfsGetStatus; a failed open has no handle, so its reason comes from yfsGetLastError on the
// archive.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override { a_ = CreateArchive(path_); }
    void TearDown() override {
        if (a_)
            yfsCloseArchive(a_);
    }
    // A failed lookup marks the test as failed but does not end it; the caller then works with an
    // entry that started zeroed.
    yfsEntry Entry(const char* path) {
        yfsEntry e{};
        EXPECT_EQ(yfsLookupEntry(a_, path, &e, nullptr), yfsOK);
        return e;
    }

    // Comes before path_, whose initialiser calls dir_.File; members are built in this order.
    TempDir dir_;
    std::string path_ = dir_.File("data.yfs");
    yfsArchive* a_ = nullptr;
};

// Reads at every offset and length around the block edges of two files whose blocks interleave (runs of eight
// consecutive blocks, then a jump), spanning the direct blocks and a tree, equal the files' bytes.
TEST_F(FileTest, ReadsAroundBlockEdgesReturnTheFilesBytes) {
    // 8,192 bytes fill the eight direct blocks. The next 300 KiB exceed the 256 KiB that one
    // level-2 block covers, so a second one is needed, and the odd 517 bytes leave the last block
    // partly filled.
    const std::vector<uint8_t> one = Pattern(8192 + 300 * 1024 + 517, 11);
    const std::vector<uint8_t> two = Pattern(8192 + 300 * 1024 + 3, 12);
    yfsFile* w1 = yfsOpen("w", a_, "/one.bin", nullptr, nullptr, nullptr);
    yfsFile* w2 = yfsOpen("w", a_, "/two.bin", nullptr, nullptr, nullptr);
    ASSERT_NE(w1, nullptr);
    ASSERT_NE(w2, nullptr);
    // Written in turns, 3 KiB at a time: each file's blocks come in batches between the other's.
    for (size_t at = 0; at < one.size() || at < two.size(); at += 3072) {
        if (at < one.size()) {
            // The last piece is shorter, and the files differ in length, so each has its own
            // bounds check.
            const size_t n = std::min<size_t>(3072, one.size() - at);
            ASSERT_EQ(yfsWrite(one.data() + at, w1, 1, n), n);
        }
        if (at < two.size()) {
            const size_t n = std::min<size_t>(3072, two.size() - at);
            ASSERT_EQ(yfsWrite(two.data() + at, w2, 1, n), n);
        }
    }
    ASSERT_EQ(yfsClose(w1), yfsOK);
    ASSERT_EQ(yfsClose(w2), yfsOK);
    ASSERT_EQ(yfsCloseArchive(a_), yfsOK);
    int error = -1;
    // Opened again read-only, so the reads below depend on what reached the host file and not on
    // state left over from writing.
    a_ = yfsOpenArchive(path_.c_str(), kYfsOpenMustExist | kYfsOpenReadOnly | kYfsOpenNoHash, &error, nullptr);
    ASSERT_NE(a_, nullptr);

    struct Stored {
        const char* path;
        const std::vector<uint8_t>* bytes;
    };
    for (const Stored& file : {Stored{"/one.bin", &one}, Stored{"/two.bin", &two}}) {
        const std::vector<uint8_t>& want = *file.bytes;
        const long size = static_cast<long>(want.size());
        std::vector<long> offsets;
        // The start, one block edge, the end of the direct blocks, two places further into the
        // tree, a point within the tail and the end of the file.
        for (long edge : {0L, 1024L, 8192L, 8192L + 8 * 1024, 8192L + 64 * 1024, size - 1024, size}) {
            // One byte before, at and after each edge. The range check drops -1 at the start and
            // size + 1 at the end.
            for (long d : {-1L, 0L, 1L})
                if (edge + d >= 0 && edge + d <= size)
                    offsets.push_back(edge + d);
        }
        for (long at : offsets) {
            // Lengths just under, at and over one block, just over a run of eight, and the whole
            // file, which runs past the end from any offset but 0.
            for (long length : {0L, 1L, 1023L, 1024L, 1025L, 8 * 1024L + 1, 65536L, size}) {
                // A new handle for each pair, so no position or look-ahead carries over from the
                // case before.
                yfsFile* f = yfsOpenRead(a_, file.path, "r");
                ASSERT_NE(f, nullptr);
                ASSERT_EQ(yfsSeek(f, at, 0), yfsOK);
                // The extra byte keeps the buffer from being empty when the length is 0.
                std::vector<uint8_t> got(static_cast<size_t>(length) + 1);
                size_t n = length > 0 ? yfsRead(f, got.data(), 1, static_cast<size_t>(length)) : 0;
                // A read past the end is cut to what is left: 1,025 bytes asked for at size - 1024
                // give 1,024.
                const long expected = std::min(length, size - at);
                ASSERT_EQ(static_cast<long>(n), expected) << file.path << " at " << at << " length " << length;
                ASSERT_TRUE(std::equal(got.begin(), got.begin() + expected, want.begin() + at))
                    << file.path << " at " << at << " length " << length;
                // The next byte comes from where the read stopped.
                if (at + expected < size) {
                    // Mixes the two ways of reading: the single-byte read must go on exactly where
                    // the block read ended.
                    EXPECT_EQ(yfsGetc(f), want[static_cast<size_t>(at + expected)]);
                }
                yfsClose(f);
            }
        }
    }
}

TEST_F(FileTest, ReadCountsWholeElements) {
    ASSERT_EQ(WriteFile(a_, "/f22", Pattern(22)), yfsOK);
    yfsFile* f = yfsOpen("r", a_, "/f22", nullptr, nullptr, nullptr);
    ASSERT_NE(f, nullptr);
    uint8_t buf[40] = {};
    // Only whole elements are counted, but all bytes are delivered: 22 bytes make five elements of
    // 4, and the two left over still reach the buffer and move the position to 22.
    EXPECT_EQ(yfsRead(f, buf, 4, 10), 5u);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 22), Pattern(22));
    EXPECT_EQ(yfsTell(f), 22);
    EXPECT_EQ(yfsEof(f), 1);
    EXPECT_EQ(yfsRead(f, buf, 1, 10), 0u);
    // A handle opened for reading refuses writes.
    EXPECT_EQ(yfsWrite(buf, f, 1, 4), 0u);
    // The short count does not give the reason; the handle's own status does.
    EXPECT_EQ(yfsGetStatus(f), yfsERR_FILEREADONLY);
    yfsClose(f);
}

TEST_F(FileTest, GetsEndsEveryLineWithANewline) {
    const std::string text = "one\ntwo\nab";
    ASSERT_EQ(WriteFile(a_, "/t", std::vector<uint8_t>(text.begin(), text.end())), yfsOK);
    yfsFile* f = yfsOpen("r", a_, "/t", nullptr, nullptr, nullptr);
    ASSERT_NE(f, nullptr);
    char line[16];
    ASSERT_NE(yfsGets(f, line, sizeof(line)), nullptr);
    EXPECT_STREQ(line, "one\n");
    // With room for three, two characters and the terminator fit. The rest of the line stays for
    // the next call, which returns "o" and its newline.
    ASSERT_NE(yfsGets(f, line, 3), nullptr);  // at most n - 1 bytes
    EXPECT_STREQ(line, "tw");
    ASSERT_NE(yfsGets(f, line, sizeof(line)), nullptr);
    EXPECT_STREQ(line, "o\n");
    ASSERT_NE(yfsGets(f, line, sizeof(line)), nullptr);
    // The file ends without a newline, and one is added here, so a caller cannot tell from the
    // text whether the last line had one.
    EXPECT_STREQ(line, "ab\n");
    EXPECT_EQ(yfsGets(f, line, sizeof(line)), nullptr);
    yfsClose(f);
}

TEST_F(FileTest, GetcWalksTheWholeFileThroughTheLookAhead) {
    std::vector<uint8_t> data = Pattern(5000, 3);
    ASSERT_EQ(WriteFile(a_, "/g", data), yfsOK);
    yfsFile* f = yfsOpen("r", a_, "/g", nullptr, nullptr, nullptr);
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> got;
    // Has to be int: the end is reported as a negative value, which must stay distinct from the
    // byte 0xFF.
    int c;
    while ((c = yfsGetc(f)) >= 0)
        got.push_back(static_cast<uint8_t>(c));
    EXPECT_EQ(got, data);
    // A seek drops the look-ahead.
    ASSERT_EQ(yfsSeek(f, 4000, 0), 0);
    EXPECT_EQ(yfsGetc(f), data[4000]);
    yfsClose(f);
}

TEST_F(FileTest, WriteModeReplacesAndFreesTheOldBlocks) {
    // Taken before the first file exists, so it also counts the block that the root needs for its
    // first entry.
    uint32_t freeStart = a_->device.freeBlocks;
    ASSERT_EQ(WriteFile(a_, "/r", Pattern(5000)), yfsOK);
    // Opening with "w" is enough to empty the file: nothing is written, yet the entry ends with
    // size 0 and no blocks.
    yfsFile* f = yfsOpen("w", a_, "/r", nullptr, nullptr, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(yfsEof(f), 1);
    yfsClose(f);
    EXPECT_EQ(Entry("/r").size, 0u);
    EXPECT_EQ(Entry("/r").blockCount, 0u);
    // One root block holds the entry; every data block came back.
    EXPECT_EQ(a_->device.freeBlocks, freeStart - 1);
    ASSERT_EQ(yfsMkdir(a_, "/dir"), yfsOK);
    EXPECT_EQ(yfsOpen("w", a_, "/dir", nullptr, nullptr, nullptr), nullptr);
    // The same directory gives different errors by mode: for writing its name is taken, for
    // reading there is no such file. A missing parent directory, tested last, is a path error.
    EXPECT_EQ(yfsGetLastError(a_), yfsERR_EXISTING);
    EXPECT_EQ(yfsOpen("r", a_, "/dir", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(yfsGetLastError(a_), yfsERR_ENTRYNOTFOUND);
    EXPECT_EQ(yfsOpen("r", a_, "/nodir/x", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(yfsGetLastError(a_), yfsERR_PATHNOTFOUND);
}

TEST_F(FileTest, AppendKeepsTheContents) {
    ASSERT_EQ(WriteFile(a_, "/log", Pattern(1500, 1)), yfsOK);
    yfsFile* f = yfsOpen("a", a_, "/log", nullptr, nullptr, nullptr);
    ASSERT_NE(f, nullptr);
    // An append handle starts at the end. 1,500 lies 476 bytes into the second block, so the write
    // has to fill up a partly used block before it takes a new one.
    EXPECT_EQ(yfsTell(f), 1500);
    std::vector<uint8_t> more = Pattern(700, 2);
    ASSERT_EQ(yfsWrite(more.data(), f, 1, more.size()), more.size());
    ASSERT_EQ(yfsClose(f), yfsOK);
    std::vector<uint8_t> expected = Pattern(1500, 1);
    expected.insert(expected.end(), more.begin(), more.end());
    EXPECT_EQ(ReadAll(a_, "/log"), expected);
    // The original size has to grow with the appended data: 1,500 + 700.
    EXPECT_EQ(yfsEntryOriginalSize(Entry("/log")), 2200u);
}

TEST_F(FileTest, ReadWriteModeOverwritesInPlace) {
    ASSERT_EQ(WriteFile(a_, "/rw", Pattern(3000, 1)), yfsOK);
    // The mode string is accepted in upper case and with a "b".
    yfsFile* f = yfsOpen("R+b", a_, "/rw", nullptr, nullptr, nullptr);
    ASSERT_NE(f, nullptr);
    // The patch covers bytes 1,000 to 1,099 and so crosses the block edge at 1,024; the bytes on
    // both sides must survive.
    ASSERT_EQ(yfsSeek(f, 1000, 0), 0);
    std::vector<uint8_t> patch = Pattern(100, 9);
    ASSERT_EQ(yfsWrite(patch.data(), f, 1, patch.size()), patch.size());
    ASSERT_EQ(yfsClose(f), yfsOK);
    std::vector<uint8_t> expected = Pattern(3000, 1);
    std::copy(patch.begin(), patch.end(), expected.begin() + 1000);
    EXPECT_EQ(ReadAll(a_, "/rw"), expected);
}

TEST_F(FileTest, SeeksAreClampedToTheFile) {
    ASSERT_EQ(WriteFile(a_, "/s", Pattern(100)), yfsOK);
    yfsFile* f = yfsOpen("r", a_, "/s", nullptr, nullptr, nullptr);
    ASSERT_NE(f, nullptr);
    // A target outside the file is moved to the nearest end, and the call still reports success,
    // so callers must use yfsTell to see where they are.
    EXPECT_EQ(yfsSeek(f, -5, 0), 0);
    EXPECT_EQ(yfsTell(f), 0);
    EXPECT_EQ(yfsSeek(f, 500, 0), 0);
    EXPECT_EQ(yfsTell(f), 100);
    // From the end: 100 - 10 = 90. Reading one byte moves to 91, and the relative seek by 5 below
    // then lands on 96, counted from the logical position and not from the look-ahead.
    EXPECT_EQ(yfsSeek(f, -10, 2), 0);
    EXPECT_EQ(yfsGetc(f), Pattern(100)[90]);
    EXPECT_EQ(yfsSeek(f, 5, 1), 0);
    EXPECT_EQ(yfsTell(f), 96);
    yfsClose(f);
}

TEST_F(FileTest, ClosedPlainFileGetsItsOriginalSize) {
    yfsFile* f = yfsOpen("w", a_, "/o", nullptr, nullptr, nullptr);
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> data = Pattern(333);
    // 111 elements of 3 bytes: the return value counts elements, while the sizes checked below are
    // in bytes.
    ASSERT_EQ(yfsWrite(data.data(), f, 3, 111), 111u);
    ASSERT_EQ(yfsClose(f), yfsOK);
    EXPECT_EQ(yfsEntryOriginalSize(Entry("/o")), 333u);
    EXPECT_EQ(yfsEntryFlags(Entry("/o")), 0);
}

TEST_F(FileTest, BlockMapUsesDirectBlocksThenTrees) {
    ASSERT_EQ(WriteFile(a_, "/b8193", Pattern(8193)), yfsOK);
    yfsEntry e = Entry("/b8193");
    // Eight direct blocks, then one level-1, one level-2 and one data block.
    EXPECT_EQ(e.blockCount, 11u);
    // Slot 8 is the first one that holds a tree instead of a data block; slot 9 stays unused until
    // that tree is full.
    EXPECT_NE(e.blocks[8], kYfsNoBlock);
    EXPECT_EQ(e.blocks[9], kYfsNoBlock);
    EXPECT_EQ(ReadAll(a_, "/b8193"), Pattern(8193));
    // 300,000 bytes: 293 data blocks under one level-1 block and two level-2 blocks.
    std::vector<uint8_t> big = Pattern(300000, 5);
    ASSERT_EQ(WriteFile(a_, "/big", big), yfsOK);
    EXPECT_EQ(Entry("/big").blockCount, 293u + 1 + 2);
    EXPECT_EQ(ReadAll(a_, "/big"), big);
    yfsFile* f = yfsOpen("r", a_, "/big", nullptr, nullptr, nullptr);
    ASSERT_NE(f, nullptr);
    // Both sides of the two edges: 8,192 ends the direct blocks, and 8,192 + 256 * 1,024 = 270,336
    // is where the second level-2 block takes over. The first and last bytes complete the set.
    for (long at : {0L, 8191L, 8192L, 270335L, 270336L, 299999L}) {
        ASSERT_EQ(yfsSeek(f, at, 0), 0);
        EXPECT_EQ(yfsGetc(f), big[static_cast<size_t>(at)]) << at;
    }
    yfsClose(f);
}

TEST_F(FileTest, LastAddressableByteAndBeyond) {
    yfsFile* f = yfsOpen("w", a_, "/edge", nullptr, nullptr, nullptr);
    ASSERT_NE(f, nullptr);
    // An empty file lets the position go anywhere; the last byte lives in tree 7.
    ASSERT_EQ(yfsSeek(f, 536879103, 0), 0);
    uint8_t byte = 0x5A;
    ASSERT_EQ(yfsWrite(&byte, f, 1, 1), 1u);
    // The position now equals the limit, so not even one more byte fits: nothing is written and
    // the handle keeps the error.
    EXPECT_EQ(yfsWrite(&byte, f, 1, 1), 0u);
    EXPECT_EQ(yfsGetStatus(f), yfsERR_BYTE_OUTOFRANGE);
    yfsClose(f);
    yfsEntry e = Entry("/edge");
    EXPECT_EQ(e.size, 536879104u);
    // One level-1, one level-2 and one data block. The gap before the byte takes no blocks,
    // although the size covers it.
    EXPECT_EQ(e.blockCount, 3u);
    EXPECT_NE(e.blocks[15], kYfsNoBlock);
    f = yfsOpen("r", a_, "/edge", nullptr, nullptr, nullptr);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(yfsSeek(f, -1, 2), 0);
    EXPECT_EQ(yfsGetc(f), 0x5A);
    yfsClose(f);
}

TEST_F(FileTest, WriteBufferCountsAsWritten) {
    yfsFile* f = yfsOpen("w", a_, "/wb", nullptr, nullptr, nullptr);
    ASSERT_NE(f, nullptr);
    // The handle uses this local array for its writes, so it must be closed before the array goes
    // out of scope.
    uint8_t buffer[256];
    yfsSetWriteBuffer(f, buffer, sizeof(buffer));
    std::vector<uint8_t> data = Pattern(1000, 4);
    // Pieces of 100 bytes do not divide 256 evenly, so the buffer fills up in the middle of a
    // write.
    for (size_t at = 0; at < data.size(); at += 100)
        ASSERT_EQ(yfsWrite(&data[at], f, 1, 100), 100u);
    // Position and end of file include bytes that are still waiting in the buffer; closing has to
    // write them out before the contents are compared.
    EXPECT_EQ(yfsTell(f), 1000);
    EXPECT_EQ(yfsEof(f), 1);
    ASSERT_EQ(yfsClose(f), yfsOK);
    EXPECT_EQ(ReadAll(a_, "/wb"), data);
}

TEST_F(FileTest, ThirtyTwoHandlesAtMost) {
    ASSERT_EQ(WriteFile(a_, "/h", Pattern(10)), yfsOK);
    std::vector<yfsFile*> open;
    // Handles are counted, not files: all 32 refer to the same entry.
    for (int i = 0; i < 32; ++i) {
        yfsFile* f = yfsOpen("r", a_, "/h", nullptr, nullptr, nullptr);
        ASSERT_NE(f, nullptr) << i;
        open.push_back(f);
    }
    EXPECT_EQ(yfsOpen("r", a_, "/h", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(yfsGetLastError(a_), yfsERR_OUTOFHANDLES);
    // One close frees one slot, and the next open can take it at once.
    yfsClose(open.back());
    open.pop_back();
    yfsFile* again = yfsOpen("r", a_, "/h", nullptr, nullptr, nullptr);
    EXPECT_NE(again, nullptr);
    yfsClose(again);
    for (yfsFile* f : open)
        yfsClose(f);
}

TEST_F(FileTest, ImportCopiesAHostFile) {
    std::vector<uint8_t> data = Pattern(20000, 8);
    WriteHostFile(dir_.File("host.bin"), data);
    ASSERT_EQ(yfsMkdir(a_, "/in"), yfsOK);
    ASSERT_EQ(yfsImportFile(a_, dir_.File("host.bin").c_str(), "/in/copy"), yfsOK);
    EXPECT_EQ(ReadAll(a_, "/in/copy"), data);
    // Stays in force for later imports into this archive. The second import must store the same
    // bytes as the first.
    yfsSetOptions(a_, kYfsOptBufferedImport);
    ASSERT_EQ(yfsImportFile(a_, dir_.File("host.bin").c_str(), "/in/buffered"), yfsOK);
    EXPECT_EQ(ReadAll(a_, "/in/buffered"), data);
    // A missing host file is reported with the same path error as a missing archive path, and the
    // check of "/in/x" below shows that no entry was left behind.
    EXPECT_EQ(yfsImportFile(a_, dir_.File("absent.bin").c_str(), "/in/x"), yfsERR_PATHNOTFOUND);
    EXPECT_EQ(yfsFileExists(a_, "/IN/COPY"), 1);
    // A directory does not count as a file, even though the name exists.
    EXPECT_EQ(yfsFileExists(a_, "/in"), 0);
    EXPECT_EQ(yfsFileExists(a_, "/in/x"), 0);
    EXPECT_EQ(yfsCheckExists("/in/x", a_), yfsERR_PATHNOTFOUND);
}

TEST_F(FileTest, OpenHandleSurvivesCompactionOfItsEntryBlock) {
    // Open a file, then force its directory block to compact: the handle's entry moves, and its
    // write-back at close must land on the moved entry.
    ASSERT_EQ(yfsMkdir(a_, "/d"), yfsOK);
    // As in the directory tests, 105 bytes plus the name: two entries of 200 and two of 300 fill
    // 1,000 of the block's 1,024 bytes.
    std::string gone1 = "/d/" + std::string(95, 'a'), gone2 = "/d/" + std::string(95, 'b');
    std::string held = "/d/" + std::string(195, 'h'), other = "/d/" + std::string(195, 'o');
    ASSERT_EQ(yfsCreateFile(a_, gone1.c_str()), yfsOK);
    ASSERT_EQ(yfsCreateFile(a_, gone2.c_str()), yfsOK);
    ASSERT_EQ(yfsCreateFile(a_, held.c_str()), yfsOK);
    ASSERT_EQ(yfsCreateFile(a_, other.c_str()), yfsOK);
    ASSERT_EQ(yfsDeleteFile(a_, gone1.c_str()), yfsOK);
    ASSERT_EQ(yfsDeleteFile(a_, gone2.c_str()), yfsOK);
    yfsFile* f = yfsOpen("r+", a_, held.c_str(), nullptr, nullptr, nullptr);
    ASSERT_NE(f, nullptr);
    // This needs 300 bytes and matches no deleted name in length, so the block is compacted while
    // f is open: its entry moves from offset 404 to 4, and the other one from 704 to 304.
    ASSERT_EQ(yfsCreateFile(a_, ("/d/" + std::string(195, 'n')).c_str()), yfsOK);
    std::vector<uint8_t> data = Pattern(2000, 6);
    ASSERT_EQ(yfsWrite(data.data(), f, 1, data.size()), data.size());
    ASSERT_EQ(yfsClose(f), yfsOK);
    EXPECT_EQ(ReadAll(a_, held.c_str()), data);
    // A write-back to the old offset 404 would land inside this entry, which now covers 304 to
    // 603; its size must still be 0.
    EXPECT_EQ(Entry(other.c_str()).size, 0u);
}

}  // namespace
