// Physics file streams: archive and loose files, both forms, the runtime-stream reads, strings and refused names.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "physics/engine/file_stream.h"
#include "platform/os/temp_dir.h"
#include "tools/test_rows.h"

namespace {

using Stream = std::unique_ptr<IPhysicsFileStream>;

// Built with push_back rather than from a C literal, so zero bytes in the middle stay in the
// string. The cast narrows each int to one byte: 0xff becomes the single byte FF.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

class FileStreams : public ::testing::Test {
protected:
    void SetUp() override {
        VF_Init();
        // An archive made by the file layer's own writer, mounted read-only as the game mounts its data.
        VFDIR* writer = VF_CreateDir((tmp_ / "data.yfs").c_str());
        ASSERT_NE(writer, nullptr);
        // 18 bytes: a little-endian length of 3 that counts the closing zero, the text with that
        // zero, one byte, the word 0x1234 low byte first, then a double. The double needs its
        // explicit length of 8, since its literal begins with a zero byte and would otherwise end
        // up empty.
        const std::string def = Bytes({3, 0, 0, 0, 'a', 'b', 0, 0x2a, 0x34, 0x12}) +
                                std::string("\x00\x00\x00\x00\x00\x00\xf8\x3f", 8);  // 1.5 as a double
        ASSERT_EQ(VF_AddBuffer(writer, def.data(), static_cast<uint32_t>(def.size()), "rock.pxo", 0), VF_OK);
        ASSERT_EQ(VF_AddBuffer(writer, "", 0, "empty.pxo", 0), VF_OK);
        ASSERT_EQ(VF_CloseDir(writer), VF_OK);
        dir_ = VF_OpenDir((tmp_ / "data.yfs").c_str());
        ASSERT_NE(dir_, nullptr);
        // Loose files: the folder is the one search path.
        tmp_.Write("loose/only.pxl", Bytes({2, 0, 0, 0, 'z', 0}));
        VF_PushPath((tmp_.path() + "\\").c_str(), nullptr);
    }
    void TearDown() override {
        VF_ClearPaths();
        // Closed here, while tmp_ still exists: members are destroyed only after TearDown, so the
        // folder outlives the open archive.
        VF_CloseDir(dir_);
    }
    os::TempDir tmp_;
    VFDIR* dir_ = nullptr;
};

TEST_F(FileStreams, PreloadedArchiveFileReadsEveryKind) {
    // The preloaded and the direct form must give the same answers, so one set of expectations
    // serves both.
    for (bool preload : {true, false}) {
        Stream s(PhysicsFileStreamImpl::Create(dir_, "rock.pxo", "rb", preload));
        ASSERT_NE(s, nullptr) << preload;
        auto* nx = dynamic_cast<nx::Stream*>(s.get());
        EXPECT_EQ(s->GetName(), "rock.pxo");
        EXPECT_EQ(s->GetStream(), nx);
        EXPECT_EQ(nx->bytesLeft(), 18u) << preload;
        char text[8];
        ASSERT_TRUE(s->ReadString(text, sizeof(text)));
        EXPECT_STREQ(text, "ab");
        // The string took 4 length bytes and 3 text bytes, 18 - 7 = 11; the byte, word and double
        // below use up exactly those 11.
        EXPECT_EQ(nx->bytesLeft(), 11u) << preload;
        EXPECT_EQ(nx->readByte(), 0x2a);
        EXPECT_EQ(nx->readWord(), 0x1234);
        EXPECT_EQ(nx->readDouble(), 1.5);
        // Past the end: zeros, and Read says so.
        uint8_t rest[4] = {9, 9, 9, 9};
        EXPECT_FALSE(s->Read(rest, sizeof(rest)));
        EXPECT_EQ(std::memcmp(rest, "\0\0\0\0", 4), 0);
        EXPECT_EQ(nx->readDword(), 0u);
        EXPECT_EQ(nx->bytesLeft(), 0u) << preload;
    }
}

// The in-memory stream is first in, first out: what is written is read back in order, bytes that are read are gone.
TEST(MemoryStream, FirstInFirstOut) {
    PhysicsMemoryStream s;
    EXPECT_FALSE(s.Read(nullptr, 0));  // nothing to read from yet
    s.storeDword(0x01020304).storeFloat(2.5f);
    ASSERT_TRUE(s.WriteString("ab"));
    EXPECT_EQ(s.bytesLeft(), 4u + 4u + 4u + 3u);
    // The dword lies in memory as 04 03 02 01, so the first word read is its low half; 15 - 2
    // leaves 13.
    EXPECT_EQ(s.readWord(), 0x0304);
    EXPECT_EQ(s.bytesLeft(), 13u);
    EXPECT_EQ(s.readWord(), 0x0102);
    EXPECT_EQ(s.readFloat(), 2.5f);
    // Stored while the string is still unread, so it queues behind it and is the one byte left
    // once the string is taken.
    s.storeByte(7);
    char text[4];
    ASSERT_TRUE(s.ReadString(text, sizeof(text)));
    EXPECT_STREQ(text, "ab");
    EXPECT_EQ(s.Bytes(), std::vector<uint8_t>{7});
    uint8_t two[2] = {9, 9};
    EXPECT_FALSE(s.Read(two, 2));  // one byte short: it reads as zero
    EXPECT_EQ(two[0], 7);
    EXPECT_EQ(two[1], 0);
    EXPECT_EQ(s.bytesLeft(), 0u);
    // Emptied, it starts again from the front.
    s.storeWord(0xBEEF);
    EXPECT_EQ(s.Bytes(), (std::vector<uint8_t>{0xEF, 0xBE}));
}

TEST_F(FileStreams, LooseFileIsFoundByTheSecondOpen) {
    // The mounted archive has no such name, so the open falls through to the search path; a name
    // found in neither place gives null.
    Stream s(PhysicsFileStreamImpl::Create(dir_, "loose\\only.pxl", "rb", true));
    ASSERT_NE(s, nullptr);
    char text[2];
    ASSERT_TRUE(s->ReadString(text, sizeof(text)));
    EXPECT_STREQ(text, "z");
    EXPECT_EQ(PhysicsFileStreamImpl::Create(dir_, "missing.pxo", "rb", true), nullptr);
}

TEST_F(FileStreams, EmptyFileOpensButAnswersFalse) {
    Stream s(PhysicsFileStreamImpl::Create(dir_, "empty.pxo", "rb", true));
    ASSERT_NE(s, nullptr);
    char buffer[4] = "xyz";
    EXPECT_FALSE(s->Read(buffer, 1));
    EXPECT_FALSE(s->ReadString(buffer, sizeof(buffer)));
    // Writing is refused here, while a preloaded stream with content accepts Write, as the end of
    // the WriteString test shows.
    EXPECT_FALSE(s->Write("a", 1));
    EXPECT_FALSE(s->WriteString("a"));
    EXPECT_EQ(s->GetName(), "empty.pxo");
}

// One file image and the expected answer. The capacity is what ReadString is told, which may be
// less than the real buffer; a refused string must leave empty text.
struct StringCase {
    const char* name;
    std::string bytes;
    uint32_t capacity;
    bool ok;
    const char* text;
};

// One row on a fresh temporary folder and file layer.
class StringsRow : public FileStreams {
public:
    void ReadStringChecksLengthCapacityAndTerminator(const StringCase& c) {
        tmp_.Write("s.bin", c.bytes);
        // With no archive given, the name resolves through the search path, which is where the
        // row's file was just written.
        Stream s(PhysicsFileStreamImpl::Create(nullptr, "s.bin", "rb", true));
        ASSERT_NE(s, nullptr);
        char buffer[16];
        // No zero byte is left in the buffer, so an expected empty text shows that ReadString
        // itself put a terminator at the front.
        std::memset(buffer, '#', sizeof(buffer));
        EXPECT_EQ(s->ReadString(buffer, c.capacity), c.ok);
        EXPECT_STREQ(buffer, c.text);
    }
};

// The stored length counts the terminator. "Fits" needs 3 bytes and has exactly 3; the next row
// needs 4 and is refused. "Truncated" claims 5 bytes with 2 present, and "NoTerminator" has both
// its bytes but ends in 'b'.
const StringCase kStrings[] = {
    {"Fits", Bytes({3, 0, 0, 0, 'a', 'b', 0}), 3, true, "ab"},
    {"LongerThanCapacity", Bytes({4, 0, 0, 0, 'a', 'b', 'c', 0}), 3, false, ""},
    {"Truncated", Bytes({5, 0, 0, 0, 'a', 'b'}), 16, false, ""},
    {"NoTerminator", Bytes({2, 0, 0, 0, 'a', 'b'}), 16, false, ""},
    {"HugeLength", Bytes({0xff, 0xff, 0xff, 0xff, 'a'}), 16, false, ""},
    {"LengthCutShort", Bytes({3, 0}), 16, false, ""},
};

TEST(Strings, ReadStringChecksLengthCapacityAndTerminator) {
    for (const StringCase& c : kStrings) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<StringsRow>(
            [&](StringsRow& row) { row.ReadStringChecksLengthCapacityAndTerminator(c); });
    }
}

TEST_F(FileStreams, WriteStringStoresLengthTextAndZero) {
    VFDIR* writable = VF_CreateDir((tmp_ / "out.yfs").c_str());
    ASSERT_NE(writable, nullptr);
    {
        // The inner scope destroys the writing stream before the same name is opened for reading.
        Stream s(PhysicsFileStreamImpl::Create(writable, "out.bin", "wb", false));
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->WriteString("ab"));
        EXPECT_TRUE(s->Write("\x07", 1));
        dynamic_cast<nx::Stream*>(s.get())->storeWord(0x0102).storeFloat(1.0f);
    }
    Stream back(PhysicsFileStreamImpl::Create(writable, "out.bin", "rb", true));
    ASSERT_NE(back, nullptr);
    char bytes[15] = {};
    EXPECT_FALSE(back->Read(bytes, sizeof(bytes)));  // one byte more than was written
    // 4 + 3 + 1 + 2 + 4 = 14 bytes: length, text with its zero, the 7, the word low byte first,
    // and 1.0f as 00 00 80 3F. The short read still delivers them all.
    EXPECT_EQ(std::string(bytes, 14), Bytes({3, 0, 0, 0, 'a', 'b', 0, 7, 2, 1, 0, 0, 0x80, 0x3f}));
    // The in-memory form stores nothing.
    EXPECT_TRUE(back->Write("x", 1));
    EXPECT_FALSE(back->WriteString("x"));
    // The stream is released before the archive it was opened from is closed.
    back.reset();
    VF_CloseDir(writable);
}

TEST_F(FileStreams, NamesFromOutsideMayNotLeaveTheTree) {
    tmp_.Write("inner/x.pxo", "x");
    // Rooted names, a drive letter, parent steps with either slash, at the start, in the middle or
    // at the end, and the empty name must all give null.
    for (const char* name : {"/etc/passwd", "\\x.pxo", "C:\\x.pxo", "..\\x.pxo", "inner/../../x.pxo", "a/..", ""})
        EXPECT_EQ(PhysicsFileStreamImpl::Create(nullptr, name, "rb", true), nullptr) << name;
    Stream ok(PhysicsFileStreamImpl::Create(nullptr, "inner\\x.pxo", "rb", true));
    EXPECT_NE(ok, nullptr);
    Stream dots(PhysicsFileStreamImpl::Create(nullptr, "inner/..x.pxo", "rb", true));
    EXPECT_EQ(dots, nullptr);  // a plain name with dots is fine, but this file does not exist
}

}  // namespace
