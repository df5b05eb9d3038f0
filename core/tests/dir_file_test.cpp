// Tests of entry-table dirs: the scrambler, memory dirs, the dir-file format and entry files read and written
// through memory and through a dir file's stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/archive/archive.h"
#include "core/file_layer.h"
#include "core/scramble_key.h"
#include "platform/os/temp_dir.h"
#include "tools/test_rows.h"

namespace fs = std::filesystem;

namespace {

using os::TempDir;

// Checks dirs from two sides: through the VF_ calls and through the raw bytes of a dir file on
// disk. Small helpers read, write and build those bytes, and ReadEntry goes through the same open,
// read and close calls as any user of a dir. The EntryFile bodies run against three ways of
// storing one entry, so the file calls must behave alike in each. VF_Init comes before the first
// dir call of a test, and a file opened from a dir has to be closed before VF_CloseDir can give
// VF_OK.
std::vector<uint8_t> ReadDisk(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteDisk(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The stream is a temporary, so the file is flushed and closed when this statement ends,
    // before a dir is opened on it. An existing file is replaced whole.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The top byte is widened to unsigned before its shift, as a promoted int shifted by 24 could
// reach the sign bit. The caller must make sure that four bytes exist from at onwards.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Low byte first: 500, which is 0x1F4, is appended as F4 01 00 00.
void PutLe32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A linear congruential sequence in wrapping 32-bit arithmetic. The top byte is taken because the
// low bits of such a sequence repeat after short periods. The same seed gives the same bytes on
// each run.
std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        out[i] = static_cast<uint8_t>(seed >> 24);
    }
    return out;
}

// An entry that does not open and an empty entry both give an empty vector, so only a comparison
// with non-empty contents proves that the open worked.
std::vector<uint8_t> ReadEntry(VFDIR* dir, const char* name) {
    std::vector<uint8_t> out;
    VFFILE* file = VF_OpenInDir(dir, name, "rb");
    if (!file)
        return out;
    uint8_t buffer[1000];
    size_t n;
    // With an element size of 1 the result is a byte count, so a short last read is kept in full
    // and 0 ends the loop.
    while ((n = VF_Read(buffer, 1, sizeof(buffer), file)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    VF_Close(file);
    return out;
}

// ---- Scrambler ------------------------------------------------------------------------------------------------

TEST(Scramble, KeyIsFiftyThreePrintableCharacters) {
    ASSERT_EQ(kScrambleKeyLength, 53u);
    for (size_t i = 0; i < kScrambleKeyLength; ++i) {
        EXPECT_TRUE(kScrambleKey[i] >= 0x20 && kScrambleKey[i] < 0x7F) << i;
    }
}

TEST(Scramble, ZerosShowKeyPlusCountdown) {
    // 60 bytes: byte i becomes key[i mod 53] + (60 - i); the key restarts at byte 53 and the last byte takes 1.
    std::vector<uint8_t> bytes(60, 0);
    VF_Scramble(60, bytes.data());
    EXPECT_EQ(bytes[0], static_cast<uint8_t>(kScrambleKey[0] + 60));
    // Index 52 is the last key character, with 60 - 52 = 8. Index 53 starts the key over while the
    // countdown runs on to 7.
    EXPECT_EQ(bytes[52], static_cast<uint8_t>(kScrambleKey[52] + 8));
    EXPECT_EQ(bytes[53], static_cast<uint8_t>(kScrambleKey[0] + 7));
    EXPECT_EQ(bytes[59], static_cast<uint8_t>(kScrambleKey[6] + 1));
    // Lengths beyond 255 wrap the countdown to its low 8 bits.
    std::vector<uint8_t> longer(300, 0);
    VF_Scramble(300, longer.data());
    // 300 - 256 = 44, the low 8 bits of the starting count.
    EXPECT_EQ(longer[0], static_cast<uint8_t>(kScrambleKey[0] + 44));
}

TEST(Scramble, SameLengthRestoresOtherLowBitsDoNot) {
    const std::vector<uint8_t> original = Noise(300, 9);
    std::vector<uint8_t> bytes = original;
    VF_Scramble(300, bytes.data());
    EXPECT_NE(bytes, original);
    VF_Scramble(300, bytes.data());
    EXPECT_EQ(bytes, original);

    // 299 differs from 300 in its low 8 bits, so the first 299 bytes do not come back.
    VF_Scramble(300, bytes.data());
    // The two masks do not cancel: for byte 0 the countdown starts at 44 with length 300 and at 43
    // with length 299. Restoring needs the length that was used for scrambling.
    VF_Scramble(299, bytes.data());
    EXPECT_NE(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 299),
              std::vector<uint8_t>(original.begin(), original.begin() + 299));

    std::vector<uint8_t> untouched = original;
    VF_Scramble(0, untouched.data());
    EXPECT_EQ(untouched, original);
}

// ---- Memory dirs ----------------------------------------------------------------------------------------------

TEST(MemoryDir, HoldsOneImageEntry) {
    VF_Init();
    VFDIR* dir = VF_CreateMemoryDir();
    ASSERT_NE(dir, nullptr);
    // A new memory dir has size 1 with no entry in it. In a dir file the same field is the byte
    // length of the file, as LayoutOnDisk checks.
    EXPECT_EQ(dir->size, 1);
    EXPECT_EQ(dir->entryCount, 0);
    EXPECT_EQ(dir->stream, nullptr);
    EXPECT_EQ(dir->archive, nullptr);

    uint8_t picture[] = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3};
    EXPECT_EQ(VF_AddMemoryFile(dir, picture, sizeof(picture)), VF_OK);
    // The call takes no name: the block is entered as image.jpg, so a second block collides with
    // the first.
    EXPECT_EQ(VF_AddMemoryFile(dir, picture, sizeof(picture)), VF_ERR_EXISTS);
    EXPECT_EQ(VF_FindEntry(dir, "IMAGE.JPG"), 0);
    // The result is 0 for an entry that is there, so it must not be read as a true or false
    // answer.
    EXPECT_EQ(VF_Exists(dir, "Image.Jpg"), 0);
    EXPECT_EQ(VF_FindEntry(dir, "image.png"), -1);

    // The file reads the caller's bytes in place, under the name as the caller wrote it.
    VFFILE* file = VF_Open(dir, "IMAGE.jpg", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->data, picture);
    // Closing the file must not free the bytes, which here are a local array. They have to outlive
    // both the file and the entry.
    EXPECT_EQ(file->ownsMemory, 0);
    EXPECT_STREQ(VF_GetLastOpenedName(), "IMAGE.jpg");
    EXPECT_EQ(dir->openCount, 1);
    uint8_t copy[16] = {};
    EXPECT_EQ(VF_Read(copy, 1, sizeof(copy), file), sizeof(picture));
    EXPECT_EQ(std::memcmp(copy, picture, sizeof(picture)), 0);

    // While the file is open the dir stays.
    EXPECT_EQ(VF_CloseDir(dir), VF_ERR_OPENFILES);
    EXPECT_EQ(VF_Seek(file, 0, 0), 0);
    EXPECT_EQ(VF_Getc(file), 0xFF);
    EXPECT_EQ(VF_Close(file), 0);
    EXPECT_EQ(dir->openCount, 0);
    EXPECT_EQ(VF_CloseDir(dir), VF_OK);
}

TEST(MemoryDir, RefusesWhatItCannotHold) {
    VF_Init();
    VFDIR* dir = VF_CreateMemoryDir();
    ASSERT_NE(dir, nullptr);
    // The dir's own address only serves as a non-null block here; the missing dir decides the
    // result.
    EXPECT_EQ(VF_AddMemoryFile(nullptr, dir, 4), VF_ERR_NODIR);
    // A block whose end would pass the address space, an oversized block and a missing block are refused and
    // leave the dir as it was.
    EXPECT_EQ(VF_AddMemoryFile(dir, reinterpret_cast<void*>(UINTPTR_MAX - 10), 100), VF_ERR_NOROOM);
    uint8_t small[4] = {};
    // 0x80000000 is the first size that no longer fits a signed 32-bit value. The array has only 4
    // bytes, so the refusal must come before the block is read.
    EXPECT_EQ(VF_AddMemoryFile(dir, small, 0x80000000u), VF_ERR_NOROOM);
    EXPECT_EQ(VF_AddMemoryFile(dir, nullptr, 4), VF_ERR_NOROOM);
    EXPECT_EQ(dir->entryCount, 0);
    EXPECT_EQ(VF_FindEntry(dir, "image.jpg"), -1);

    // A memory dir has no stream for files or buffers.
    EXPECT_EQ(VF_AddBuffer(dir, small, 4, "x.bin", 0), VF_ERR_ARCHIVE);
    EXPECT_EQ(VF_AddFile(dir, "/nonexistent", "x.bin", 0), VF_ERR_ARCHIVE);
    EXPECT_EQ(VF_RemoveFile(dir, "image.jpg"), VF_ERR_ARCHIVE);
    EXPECT_EQ(VF_CloseDir(dir), VF_OK);

    // An archive dir has no room for memory entries.
    TempDir tmp;
    VFDIR* archiveDir = VF_CreateDir((tmp / "a.yfs").c_str());
    ASSERT_NE(archiveDir, nullptr);
    EXPECT_EQ(VF_AddMemoryFile(archiveDir, small, 4), VF_ERR_NOROOM);
    EXPECT_EQ(VF_CloseDir(archiveDir), VF_OK);

    // Neither has a dir file: the entry would reach the disk, where an address means nothing.
    VFDIR* dirFile = VF_OpenDirFile((tmp / "pack.dir").c_str());
    ASSERT_NE(dirFile, nullptr);
    EXPECT_EQ(VF_AddMemoryFile(dirFile, small, 4), VF_ERR_NOROOM);
    EXPECT_EQ(VF_CloseDir(dirFile), VF_OK);
}

// ---- Entry files, in memory and through a dir file's stream ---------------------------------------------------

enum class EntryKind { Memory, DirFilePlain, DirFileScrambled };

// One entry holding `content`, kept in the kind of dir under test.
class EntryFile : public ::testing::Test, public testrows::WithRow<EntryKind> {
protected:
    void SetUp() override { VF_Init(); }
    void TearDown() override {
        if (dir_) {
            // This also checks the test body: a file it left open would give VF_ERR_OPENFILES
            // here.
            EXPECT_EQ(VF_CloseDir(dir_), VF_OK);
        }
    }

    VFFILE* Open(const std::string& content) {
        // The bytes live in a member because a memory entry refers to them in place. A local copy
        // would be gone once Open returns, while the file is still in use.
        block_.assign(content.begin(), content.end());
        if (GetParam() == EntryKind::Memory) {
            dir_ = VF_CreateMemoryDir();
            EXPECT_EQ(VF_AddMemoryFile(dir_, block_.data(), static_cast<uint32_t>(block_.size())), VF_OK);
            return VF_OpenInDir(dir_, "image.jpg", "rb");
        }
        dir_ = VF_OpenDirFile((tmp_ / "entries.dir").c_str());
        EXPECT_NE(dir_, nullptr);
        // A neighbour on each side shows that reads and writes stay inside the entry.
        EXPECT_EQ(VF_AddBuffer(dir_, "<<<<", 4, "before", 0), VF_OK);
        uint32_t flags = GetParam() == EntryKind::DirFileScrambled ? VF_ENTRY_SCRAMBLED : 0;
        // Entries are stored one after another behind the 8-byte header. With 10 bytes of content,
        // "before" lies at 8, this entry at 12 and "after" at 22, so a step over either edge would
        // meet a neighbour's bytes.
        EXPECT_EQ(VF_AddBuffer(dir_, block_.data(), static_cast<uint32_t>(block_.size()), "image.jpg", flags), VF_OK);
        EXPECT_EQ(VF_AddBuffer(dir_, ">>>>", 4, "after", 0), VF_OK);
        return VF_OpenInDir(dir_, "image.jpg", "rb");
    }

    TempDir tmp_;
    VFDIR* dir_ = nullptr;
    std::vector<uint8_t> block_;
};

const EntryKind kEntryFileRows[] = {EntryKind::Memory, EntryKind::DirFilePlain, EntryKind::DirFileScrambled};

const auto kEntryFileName = [](const ::testing::TestParamInfo<EntryKind>& info) {
    switch (info.param) {
        case EntryKind::Memory:
            return "Memory";
        case EntryKind::DirFilePlain:
            return "DirFilePlain";
        default:
            return "DirFileScrambled";
    }
};

class EntryFileSeekClampsToTheEntry : public EntryFile {
public:
    void Run() {
        VFFILE* file = Open("0123456789");
        ASSERT_NE(file, nullptr);
        // A target outside the entry is no error: the seek gives 0 and the position is clamped, -5
        // to 0 and, below, 20 to 10.
        EXPECT_EQ(VF_Seek(file, -5, 0), 0);
        EXPECT_EQ(VF_Tell(file), 0);
        EXPECT_EQ(VF_Seek(file, 10 + 10, 0), 0);
        EXPECT_EQ(VF_Tell(file), 10);
        EXPECT_EQ(VF_Eof(file), 1);
        // Origin 2 counts from the end: 10 - 3 = 7, and the read moves on to 8. The relative seek
        // then goes to 8 - 2 = 6, and its read leaves the position at 7.
        EXPECT_EQ(VF_Seek(file, -3, 2), 0);
        EXPECT_EQ(VF_Getc(file), '7');
        EXPECT_EQ(VF_Seek(file, -2, 1), 0);
        EXPECT_EQ(VF_Getc(file), '6');
        // An unknown origin does fail, and it leaves the position at 7.
        EXPECT_EQ(VF_Seek(file, 0, 7), -1);
        EXPECT_EQ(VF_Tell(file), 7);
        // Formatted output is not carried out on an entry file; the result is 0 even though there
        // is room.
        EXPECT_EQ(VF_Printf(file, "%s", "nothing"), 0);
        EXPECT_EQ(VF_Close(file), 0);
    }
};

TEST(EntryFile, SeekClampsToTheEntry) {
    testrows::ForEachRow<EntryFileSeekClampsToTheEntry>(kEntryFileRows, kEntryFileName);
}

class EntryFileReadCopiesAPartialElementButCountsWholeOnes : public EntryFile {
public:
    void Run() {
        VFFILE* file = Open("abcdefghijklmnop");  // 16 bytes
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(VF_Seek(file, 6, 0), 0);
        char out[13];
        std::memset(out, '.', sizeof(out));
        // Two whole elements make 8 bytes, yet the remaining "op" is copied as well without being
        // counted. A caller that needs the exact byte count must read with an element size of 1.
        EXPECT_EQ(VF_Read(out, 4, 3, file), 2u);  // 10 bytes left of the 12 asked
        EXPECT_EQ(std::string(out, 12), "ghijklmnop..");
        EXPECT_EQ(VF_Eof(file), 1);
        // The uncounted bytes were consumed too, so the position is already at the end.
        EXPECT_EQ(VF_Read(out, 1, 1, file), 0u);
        EXPECT_EQ(VF_Getc(file), -1);
        EXPECT_EQ(VF_Close(file), 0);
    }
};

TEST(EntryFile, ReadCopiesAPartialElementButCountsWholeOnes) {
    testrows::ForEachRow<EntryFileReadCopiesAPartialElementButCountsWholeOnes>(kEntryFileRows, kEntryFileName);
}

class EntryFileWriteStopsAtTheLastWholeElementAndNeverGrows : public EntryFile {
public:
    void Run() {
        VFFILE* file = Open("abcdefghijklmnop");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(VF_Seek(file, 6, 0), 0);
        // Unlike a read, a write leaves out the partial element: 10 / 4 gives 2 elements, so the
        // position goes from 6 to 6 + 8 = 14 and the old "op" stays.
        EXPECT_EQ(VF_Write("ABCDEFGHIJKL", 4, 3, file), 2u);  // 8 of the 10 bytes left
        EXPECT_EQ(VF_Tell(file), 14);
        ASSERT_EQ(VF_Seek(file, 0, 0), 0);
        char out[32] = {};
        EXPECT_EQ(VF_Read(out, 1, sizeof(out), file), 16u);
        EXPECT_EQ(std::string(out), "abcdefABCDEFGHop");
        EXPECT_EQ(VF_Close(file), 0);
        if (GetParam() == EntryKind::Memory) {
            // The file works on the caller's block in place, so the write shows up there without
            // any copying back.
            EXPECT_EQ(std::string(block_.begin(), block_.end()), "abcdefABCDEFGHop");
        }
        // The scrambled row is left out because such an entry opens as a private unscrambled copy.
        // The read above sees the write in that copy, and nothing is checked about the bytes on
        // disk.
        if (GetParam() == EntryKind::DirFilePlain) {
            // Written through to the dir file; the neighbours are untouched.
            EXPECT_EQ(ReadEntry(dir_, "image.jpg"), std::vector<uint8_t>(out, out + 16));
            EXPECT_EQ(ReadEntry(dir_, "before"), std::vector<uint8_t>({'<', '<', '<', '<'}));
            EXPECT_EQ(ReadEntry(dir_, "after"), std::vector<uint8_t>({'>', '>', '>', '>'}));
        }
    }
};

TEST(EntryFile, WriteStopsAtTheLastWholeElementAndNeverGrows) {
    testrows::ForEachRow<EntryFileWriteStopsAtTheLastWholeElementAndNeverGrows>(kEntryFileRows, kEntryFileName);
}

class EntryFileGetsEndsLinesAtLfCrAndCrLf : public EntryFile {
public:
    void Run() {
        VFFILE* file = Open("ab\r\ncd\re\nfghijkl");
        ASSERT_NE(file, nullptr);
        // Room for 5 characters and the NUL, so the last seven characters, which have no line end,
        // come back as "fghij" and "kl".
        char line[6];
        // Line ends are kept in the result. After a CR the next byte decides: an LF belongs to the
        // same line, while the 'e' after "cd\r" must stay for the next call.
        const char* expected[] = {"ab\r\n", "cd\r", "e\n", "fghij", "kl"};
        for (const char* want : expected) {
            ASSERT_NE(VF_Gets(line, sizeof(line), file), nullptr) << want;
            EXPECT_STREQ(line, want);
        }
        // Null comes only when nothing is left; the unfinished "kl" was still handed out as a
        // line.
        EXPECT_EQ(VF_Gets(line, sizeof(line), file), nullptr);
        EXPECT_EQ(VF_Close(file), 0);
    }
};

TEST(EntryFile, GetsEndsLinesAtLfCrAndCrLf) {
    testrows::ForEachRow<EntryFileGetsEndsLinesAtLfCrAndCrLf>(kEntryFileRows, kEntryFileName);
}

class EntryFileGetsOnTheSixBytesOfTheClassicExample : public EntryFile {
public:
    void Run() {
        VFFILE* file = Open("ab\r\ncd");
        ASSERT_NE(file, nullptr);
        // With 64 bytes the buffer size plays no part, so the lines end at the CR LF and at the
        // end of the entry alone.
        char line[64];
        ASSERT_NE(VF_Gets(line, sizeof(line), file), nullptr);
        EXPECT_STREQ(line, "ab\r\n");
        ASSERT_NE(VF_Gets(line, sizeof(line), file), nullptr);
        EXPECT_STREQ(line, "cd");
        EXPECT_EQ(VF_Gets(line, sizeof(line), file), nullptr);
        EXPECT_EQ(VF_Close(file), 0);
    }
};

TEST(EntryFile, GetsOnTheSixBytesOfTheClassicExample) {
    testrows::ForEachRow<EntryFileGetsOnTheSixBytesOfTheClassicExample>(kEntryFileRows, kEntryFileName);
}

// ---- Dir files ------------------------------------------------------------------------------------------------

class DirFile : public ::testing::Test {
protected:
    void SetUp() override { VF_Init(); }
    TempDir tmp_;
    // Built from tmp_, so tmp_ must stay declared above it: members are initialised in the order
    // of declaration.
    std::string path_ = tmp_ / "pack.dir";
};

TEST_F(DirFile, LayoutOnDisk) {
    VFDIR* dir = VF_OpenDirFile(path_.c_str());
    ASSERT_NE(dir, nullptr);
    // An empty dir file is the header alone: entry count 0, then table offset 8, both
    // little-endian 32-bit values.
    EXPECT_EQ(ReadDisk(path_), std::vector<uint8_t>({0, 0, 0, 0, 8, 0, 0, 0}));

    char secret[] = "secret data";
    ASSERT_EQ(VF_AddBuffer(dir, "Hello", 5, "First.TXT", 0), VF_OK);
    ASSERT_EQ(VF_AddBuffer(dir, secret, 11, "second.bin", VF_ENTRY_SCRAMBLED), VF_OK);
    ASSERT_EQ(VF_AddBuffer(dir, "", 0, "empty", 0), VF_OK);
    EXPECT_STREQ(secret, "secret data");  // the caller's bytes end unchanged

    std::vector<uint8_t> bytes = ReadDisk(path_);
    // The header takes 8 bytes, the data 5 + 11 + 0 = 16 and the table 80 per entry, 264 in all.
    // The table begins right after the data, at 24.
    ASSERT_EQ(bytes.size(), 8u + 16u + 3u * 80u);
    EXPECT_EQ(Le32(bytes, 0), 3u);
    EXPECT_EQ(Le32(bytes, 4), 24u);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 13), "Hello");
    std::vector<uint8_t> stored(bytes.begin() + 13, bytes.begin() + 24);
    EXPECT_NE(std::string(stored.begin(), stored.end()), "secret data");
    // Entry data is scrambled over the entry's own length, here 11, and apart from the table.
    VF_Scramble(11, stored.data());
    EXPECT_EQ(std::string(stored.begin(), stored.end()), "secret data");

    std::vector<uint8_t> table(bytes.begin() + 24, bytes.end());
    // The table is scrambled as one block of 3 * 80 bytes. Undoing it record by record with length
    // 80 would restart both key and countdown and give wrong bytes.
    VF_Scramble(240, table.data());
    struct Expected {
        const char* name;
        uint32_t offset, size, flags;
    } expected[] = {{"first.txt", 8, 5, 0}, {"second.bin", 13, 11, 1}, {"empty", 24, 0, 0}};
    for (int i = 0; i < 3; ++i) {
        const size_t at = static_cast<size_t>(i) * 80;
        EXPECT_STREQ(reinterpret_cast<const char*>(table.data() + at), expected[i].name);
        for (size_t k = at + std::strlen(expected[i].name); k < at + 64; ++k)
            EXPECT_EQ(table[k], 0) << k;
        // A record is 64 bytes of zero-filled name and then four 32-bit values: offset, the size
        // twice, and flags.
        EXPECT_EQ(Le32(table, at + 64), expected[i].offset);
        EXPECT_EQ(Le32(table, at + 68), expected[i].size);
        EXPECT_EQ(Le32(table, at + 72), expected[i].size);
        EXPECT_EQ(Le32(table, at + 76), expected[i].flags);
    }
    EXPECT_EQ(VF_CloseDir(dir), VF_OK);

    // Reopened, the dir reads its table back; the scrambled entry opens as a private unscrambled copy.
    dir = VF_OpenDirFile(path_.c_str());
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(dir->entryCount, 3);
    EXPECT_EQ(dir->directoryOffset, 24);
    EXPECT_EQ(dir->size, static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(VF_FindEntry(dir, "FIRST.txt"), 0);
    EXPECT_EQ(ReadEntry(dir, "first.txt"), std::vector<uint8_t>({'H', 'e', 'l', 'l', 'o'}));
    VFFILE* second = VF_OpenInDir(dir, "second.bin", "rb");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->inMemory, 1);
    EXPECT_EQ(second->ownsMemory, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(second->data), 11), "secret data");
    VF_Close(second);
    VFFILE* empty = VF_OpenInDir(dir, "empty", "rb");
    // An entry of size 0 still opens and is at its end at once; null is kept for an entry that
    // cannot be opened.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(VF_Eof(empty), 1);
    char c;
    EXPECT_EQ(VF_Read(&c, 1, 1, empty), 0u);
    VF_Close(empty);
    EXPECT_EQ(VF_CloseDir(dir), VF_OK);
}

TEST_F(DirFile, AddsFilesFromDisk) {
    VFDIR* dir = VF_OpenDirFile(path_.c_str());
    ASSERT_NE(dir, nullptr);
    // Larger than the 2,048-byte copy blocks, and not a multiple of them.
    const std::vector<uint8_t> plain = Noise(5000, 1);
    // Two copy blocks and one byte more, so the scrambling has to carry its key position and
    // countdown across block borders.
    const std::vector<uint8_t> scrambled = Noise(4097, 2);
    WriteDisk(tmp_ / "plain.bin", plain);
    WriteDisk(tmp_ / "scrambled.bin", scrambled);
    EXPECT_EQ(VF_AddFile(dir, (tmp_ / "plain.bin").c_str(), "plain.bin", 0), VF_OK);
    EXPECT_EQ(VF_AddFile(dir, (tmp_ / "scrambled.bin").c_str(), "Scrambled.bin", VF_ENTRY_SCRAMBLED), VF_OK);
    EXPECT_EQ(VF_AddFile(dir, (tmp_ / "plain.bin").c_str(), "PLAIN.BIN", 0), VF_ERR_EXISTS);
    EXPECT_EQ(VF_AddFile(dir, (tmp_ / "absent.bin").c_str(), "absent.bin", 0), VF_ERR_MISSING);
    EXPECT_EQ(VF_AddBuffer(dir, nullptr, 4, "null.bin", 0), VF_ERR_MISSING);
    EXPECT_EQ(VF_AddBuffer(nullptr, "x", 1, "x", 0), VF_ERR_NODIR);
    EXPECT_EQ(VF_CloseDir(dir), VF_OK);

    dir = VF_OpenDirFile(path_.c_str());
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(dir->entryCount, 2);
    EXPECT_EQ(ReadEntry(dir, "plain.bin"), plain);
    EXPECT_EQ(ReadEntry(dir, "scrambled.bin"), scrambled);
    // The scrambled bytes on disk are the source scrambled whole.
    std::vector<uint8_t> disk = ReadDisk(path_);
    std::vector<uint8_t> stored(disk.begin() + 8 + 5000, disk.begin() + 8 + 5000 + 4097);
    // One pass with the full length restores the source. Had each block been scrambled by itself,
    // the countdown for byte 0 would have started from 2048 and not from 4097, and this would not
    // match.
    VF_Scramble(4097, stored.data());
    EXPECT_EQ(stored, scrambled);
    EXPECT_EQ(VF_CloseDir(dir), VF_OK);
}

TEST_F(DirFile, RemovingMovesLaterDataDownAndTruncates) {
    VFDIR* dir = VF_OpenDirFile(path_.c_str());
    ASSERT_NE(dir, nullptr);
    const std::vector<uint8_t> a = Noise(3000, 3), b = Noise(2500, 4), c = Noise(4100, 5);
    ASSERT_EQ(VF_AddBuffer(dir, a.data(), 3000, "a", 0), VF_OK);
    ASSERT_EQ(VF_AddBuffer(dir, b.data(), 2500, "b", VF_ENTRY_SCRAMBLED), VF_OK);
    ASSERT_EQ(VF_AddBuffer(dir, c.data(), 4100, "c", VF_ENTRY_SCRAMBLED), VF_OK);

    VFFILE* open = VF_OpenInDir(dir, "c", "rb");
    ASSERT_NE(open, nullptr);
    // A file open on "c" blocks the removal of "a" as well, since removal can move the data of
    // other entries.
    EXPECT_EQ(VF_RemoveFile(dir, "a"), VF_ERR_OPENFILES);
    VF_Close(open);
    EXPECT_EQ(VF_RemoveFile(dir, "missing"), VF_ERR_MISSING);
    EXPECT_EQ(VF_RemoveFile(dir, nullptr), VF_ERR_MISSING);
    EXPECT_EQ(VF_RemoveFile(nullptr, "a"), VF_ERR_NODIR);

    ASSERT_EQ(VF_RemoveFile(dir, "B"), VF_OK);
    EXPECT_EQ(dir->entryCount, 2);
    // Taking out the 2,500 bytes of "b" moves "c" from 5508 to 3008, and the table now starts at
    // 3008 + 4100 = 7108.
    EXPECT_EQ(dir->directoryOffset, 8 + 3000 + 4100);
    EXPECT_EQ(dir->entries[1].offset, 8u + 3000u);
    EXPECT_EQ(ReadDisk(path_).size(), 8u + 3000u + 4100u + 2u * 80u);
    // Scrambling depends on the entry's length and the index within it, not on the place in the
    // file, so the stored bytes can move as they are.
    EXPECT_EQ(ReadEntry(dir, "c"), c);
    EXPECT_EQ(VF_CloseDir(dir), VF_OK);

    dir = VF_OpenDirFile(path_.c_str());
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(ReadEntry(dir, "a"), a);
    EXPECT_EQ(ReadEntry(dir, "c"), c);
    EXPECT_EQ(VF_FindEntry(dir, "b"), -1);
    ASSERT_EQ(VF_RemoveFile(dir, "a"), VF_OK);
    ASSERT_EQ(VF_RemoveFile(dir, "c"), VF_OK);
    // With the last entry gone the table is released and the pointer is null, so entryCount must
    // be respected before entries is used.
    EXPECT_EQ(dir->entries, nullptr);
    EXPECT_EQ(dir->size, 8);
    EXPECT_EQ(VF_CloseDir(dir), VF_OK);
    // The only entry gone: the 8-byte header alone remains.
    EXPECT_EQ(ReadDisk(path_), std::vector<uint8_t>({0, 0, 0, 0, 8, 0, 0, 0}));
}

TEST_F(DirFile, MemoryFlagFromAFileNamesNoBlock) {
    VFDIR* dir = VF_OpenDirFile(path_.c_str());
    ASSERT_NE(dir, nullptr);
    ASSERT_EQ(VF_AddBuffer(dir, "data", 4, "flagged.bin", VF_ENTRY_MEMORY), VF_OK);
    // The flag alone carries no address: the entry does not open (and no disk file has the name).
    EXPECT_EQ(VF_OpenInDir(dir, "flagged.bin", "rb"), nullptr);
    // The failed open must not stay counted, or the close below would report open files.
    EXPECT_EQ(dir->openCount, 0);
    EXPECT_EQ(VF_CloseDir(dir), VF_OK);
}

// A dir file image: header, data, then the table scrambled as one block.
struct RawEntry {
    const char* name;
    uint32_t offset, size;
};
// Nothing is checked here: count, table offset and records go in as given, so that a case can make
// them disagree. For a sound image tableOffset is 8 + dataBytes, and each entry begins where the
// one before ends.
std::vector<uint8_t> DirFileImage(uint32_t count, uint32_t tableOffset, size_t dataBytes,
                                  const std::vector<RawEntry>& entries) {
    std::vector<uint8_t> out;
    PutLe32(out, count);
    PutLe32(out, tableOffset);
    out.resize(8 + dataBytes, 'd');
    std::vector<uint8_t> table;
    for (const RawEntry& e : entries) {
        std::vector<uint8_t> record(64, 0);
        // The name must be shorter than the 64-byte field, so that a terminating NUL remains and
        // the copy stays inside the record.
        std::memcpy(record.data(), e.name, std::strlen(e.name));
        PutLe32(record, e.offset);
        PutLe32(record, e.size);
        PutLe32(record, e.size);
        PutLe32(record, 0);
        table.insert(table.end(), record.begin(), record.end());
    }
    VF_Scramble(static_cast<uint32_t>(table.size()), table.data());
    out.insert(out.end(), table.begin(), table.end());
    return out;
}

struct BadDirFile {
    const char* name;
    std::vector<uint8_t> image;
};

TEST_F(DirFile, MalformedFilesAreRefused) {
    // In EntryOffsetWrapsAround each step fits if sums are kept to 32 bits: "a" ends at 8 +
    // 0xFFFFFFF0 = 0xFFFFFFF8, where "b" begins, and "b" ends at 0xFFFFFFF8 + 26, which wraps to
    // 18, the table offset. Only a check with wider sums or a bound on each size refuses it.
    const BadDirFile cases[] = {
        {"ShortHeader", {1, 0, 0, 0}},
        {"TableOffsetPastEnd", DirFileImage(1, 500, 10, {{"a", 8, 10}})},
        {"TableOffsetInsideHeader", DirFileImage(0, 4, 0, {})},
        {"CountPastTheBytes", DirFileImage(1000000, 18, 10, {{"a", 8, 10}})},
        {"EntryRunsIntoTheTable", DirFileImage(1, 18, 10, {{"a", 8, 4000}})},
        {"EntryOffsetWrapsAround", DirFileImage(2, 18, 10, {{"a", 8, 0xFFFFFFF0u}, {"b", 0xFFFFFFF8u, 26}})},
        {"GapBetweenEntries", DirFileImage(2, 18, 10, {{"a", 8, 4}, {"b", 14, 4}})},
    };
    // The other cases break one rule each. CountPastTheBytes claims 80,000,000 table bytes where
    // 80 follow, EntryRunsIntoTheTable ends at 4008 with the table at 18, and in GapBetweenEntries
    // "a" ends at 12 while "b" begins at 14.
    for (const BadDirFile& c : cases) {
        WriteDisk(path_, c.image);
        VFDIR* dir = VF_OpenDirFile(path_.c_str());
        EXPECT_EQ(dir, nullptr) << c.name;
        if (dir)
            VF_CloseDir(dir);
    }
    // The same builder makes a good file, so the refusals come from the faults alone.
    WriteDisk(path_, DirFileImage(2, 18, 10, {{"a", 8, 4}, {"b", 12, 6}}));
    VFDIR* dir = VF_OpenDirFile(path_.c_str());
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(ReadEntry(dir, "b"), std::vector<uint8_t>(6, 'd'));
    EXPECT_EQ(VF_CloseDir(dir), VF_OK);
}

// The loader thread reads entries of a dir file while the main thread does: plain entries through the one shared
// stream, scrambled ones copied at open. Every byte read is the entry's, and every open is counted back, so the dir
// closes afterwards.
TEST(DirFileThreads, TwoThreadsReadOneDirFile) {
    VF_Init();
    TempDir tmp;
    VFDIR* dir = VF_OpenDirFile((tmp / "shared.dir").c_str());
    ASSERT_NE(dir, nullptr);
    constexpr int kEntries = 6;
    std::vector<std::vector<uint8_t>> contents;
    for (int i = 0; i < kEntries; ++i) {
        // Sizes run from 2,000 to 4,585 bytes, more than the 1,000-byte buffer of ReadEntry. Each
        // entry therefore takes several reads, between which the other thread can move the shared
        // stream.
        contents.push_back(Noise(2000 + 517 * static_cast<size_t>(i), static_cast<uint32_t>(i + 1)));
        const std::string name = "entry" + std::to_string(i);
        ASSERT_EQ(VF_AddBuffer(dir, contents.back().data(), static_cast<uint32_t>(contents.back().size()), name.c_str(),
                               i % 2 ? VF_ENTRY_SCRAMBLED : 0),
                  VF_OK);
    }
    // Both threads go round the same six entries but start three apart, so they mostly want
    // different places in the file. contents is only read, and each thread has its own counter, so
    // the test itself needs no lock.
    auto reader = [&](int first, int* mismatches) {
        for (int round = 0; round < 60; ++round)
            for (int k = 0; k < kEntries; ++k) {
                const int i = (first + k) % kEntries;
                if (ReadEntry(dir, ("entry" + std::to_string(i)).c_str()) != contents[static_cast<size_t>(i)])
                    ++*mismatches;
            }
    };
    int mismatches[2] = {0, 0};
    std::thread loader(reader, 3, &mismatches[1]);
    reader(0, &mismatches[0]);
    // The loader uses locals by reference, so it must be joined before its counter is read and the
    // dir is closed.
    loader.join();
    EXPECT_EQ(mismatches[0], 0);
    EXPECT_EQ(mismatches[1], 0);
    EXPECT_EQ(VF_CloseDir(dir), VF_OK) << "an open left counted";
}

}  // namespace
