// Tests of sound file access: plain and scrambled files through the file callbacks, reads from the middle, and whole
// files kept in memory for streaming.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/archive/archive.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "platform/audio/record/record_backend.h"
#include "sound/sound.h"
#include "sound/tests/sound_test_util.h"

namespace {

using namespace sound_test;
namespace rec = audio::record;

using SoundFiles = RecordFixture;

// Bytes 0..n-1 of a made-up body.
std::string Body(size_t n, unsigned seed) {
    std::string out(n, '\0');
    // The i >> 3 term keeps the pattern from repeating every 256 bytes: i * 31 alone comes round
    // to the same value there, while the extra term moves each next run of 256 up by 32. A read
    // that lands 256 bytes off therefore returns different bytes. For i = 8 and seed 3 the sum is
    // 248 + 21 + 1 = 270, stored as 14.
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<char>((i * 31 + seed * 7 + (i >> 3)) & 0xFF);
    return out;
}

// The near misses fix the edges of the mark check. 0xFF 0xE0 counts as plain and 0xFF 0xD0 does
// not, since 0xE0 has its top three bits set and 0xD0 only two, and lowercase "riff" shows that
// case matters.
TEST_F(SoundFiles, PlainMarksAreReadUnchangedOthersUnscrambled) {
    Start();
    const struct {
        const char* name;
        std::string head;
        bool plain;
    } cases[] = {
        {"riff.wav", "RIFF", true},
        {"wave.wav", "WAVE", true},
        {"ogg.ogg", "OggS", true},
        {"id3.mp3", "ID3\x04", true},
        {"sync.mp3", std::string("\xFF\xFB", 2), true},
        {"sync2.mp3", std::string("\xFF\xE0", 2), true},
        {"nosync.mp3", std::string("\xFF\xD0", 2), false},
        {"riff_lower.wav", "riff", false},
        {"other.bin", "ABCD", false},
    };
    for (const auto& c : cases) {
        const std::string plain = c.head + Body(5000, 3);
        // Only bodies without a mark are stored scrambled, yet the same plain text is expected
        // back in both cases. A mark judged wrongly either way would therefore garble the bytes
        // compared below.
        temp_.Write(c.name, c.plain ? plain : Scramble(plain));
        ASSERT_NE(Sound_Play(c.name, -1, 255, nullptr, 0, 0, 0, 0), 0u) << c.name;
        EXPECT_EQ(rec::FileBytes(PathOf(c.name)), plain) << c.name;
        // The library reads in whole blocks of the alignment.
        for (uint32_t size : rec::FileReadSizes(PathOf(c.name)))
            EXPECT_EQ(size, 2048u);
    }
}

TEST_F(SoundFiles, MiddleReadsMatchAndKeyStartsFromSize) {
    Start();
    // Divided by 53, these sizes leave 0, 1 and 20, so each file starts at a different place in
    // the key.
    const struct { size_t size; } sizes[] = {{106}, {107}, {4096 + 5}};
    for (const auto& c : sizes) {
        // "zzzz" is none of the plain marks, so the file takes the unscrambling path; the body is
        // 4 bytes shorter to keep the total at c.size.
        const std::string plain = "zzzz" + Body(c.size - 4, 11);
        const std::string stored = Scramble(plain);
        temp_.Write("mid.bin", stored);
        uint32_t size = 0;
        void* handle = nullptr;
        void* user = nullptr;
        ASSERT_EQ(Sound_FileOpen(PathOf("mid.bin").c_str(), 0, &size, &handle, &user), 0);
        EXPECT_EQ(size, c.size);
        // The user pointer is the file size itself cast to a pointer, not an address, and every
        // later call on this handle gets it back.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(user), c.size);
        // The offsets sit around the key length: ten bytes from 52 cover 52 to 61 and so cross 53.
        // The read at 96 ends exactly at byte 106, the end of the smallest file, and must still
        // answer 0 rather than end of file.
        for (uint32_t at : {0u, 1u, 52u, 53u, 60u, 96u}) {
            std::string got(10, '\0');
            uint32_t read = 0;
            ASSERT_EQ(Sound_FileSeek(handle, at, user), 0);
            EXPECT_EQ(Sound_FileRead(handle, got.data(), 10, &read, user), 0);
            EXPECT_EQ(got, plain.substr(at, 10)) << c.size << " at " << at;
        }
        // A short read answers end of file and keeps what came.
        std::string tail(20, '\0');
        uint32_t read = 0;
        Sound_FileSeek(handle, static_cast<uint32_t>(c.size - 5), user);
        EXPECT_EQ(Sound_FileRead(handle, tail.data(), 20, &read, user), audio::kErrFileEof);
        EXPECT_EQ(read, 5u);
        EXPECT_EQ(tail.substr(0, 5), plain.substr(c.size - 5));
        // The position is now at the end. The variable still holds 5 from the read before, so the
        // 0 expected next shows that the call writes the count even when nothing comes.
        EXPECT_EQ(Sound_FileRead(handle, tail.data(), 20, &read, user), audio::kErrFileEof);
        EXPECT_EQ(read, 0u);
        Sound_FileClose(handle, user);
    }
    // A file whose size is a multiple of 53 starts at key[0].
    std::string zeros(106, '\0');
    // A stored zero byte reads back as the key byte used on it, so a file of zeros shows directly
    // where in the key reading begins. 106 is 2 x 53.
    temp_.Write("zeros.bin", zeros);
    uint32_t size = 0;
    void* handle = nullptr;
    void* user = nullptr;
    ASSERT_EQ(Sound_FileOpen(PathOf("zeros.bin").c_str(), 0, &size, &handle, &user), 0);
    char first[3] = {};
    uint32_t read = 0;
    Sound_FileRead(handle, first, 3, &read, user);
    EXPECT_EQ(std::string(first, 3), std::string(kScrambleKey, 3));
    Sound_FileClose(handle, user);
}

// Sound files come from the data archive like any other asset; a loose file that it lacks is still found on disk.
TEST_F(SoundFiles, FilesOfTheDataArchivePlay) {
    Start();
    Sound_SetPath(nullptr);  // names as the client gives them, relative to the archive
    const std::string archivePath = temp_.path() + "/data.yfs";
    const std::string plain = "RIFF" + Body(3000, 9);
    int error = -1;
    yfsArchive* archive = yfsOpenArchive(archivePath.c_str(), kYfsOpenCreate, &error, nullptr);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(yfsMkdir(archive, "/speech"), yfsOK);
    EXPECT_EQ(yfsWriteBuffer("/speech/line.wav", archive, plain.data(), uint32_t(plain.size())), yfsOK);
    ASSERT_EQ(yfsCloseArchive(archive), yfsOK);
    VFDIR* dir = VF_OpenDir(archivePath.c_str());
    ASSERT_NE(dir, nullptr);
    // The global is put back at the end of the test. Once it is changed only EXPECT is used,
    // because a failing ASSERT would return early and leave it pointing at this test's archive.
    VFDIR* const saved = MainArchiveDir;
    MainArchiveDir = dir;
    V3D_SetDefaultScanDirToMain();

    // The entry was written as "/speech/line.wav"; the lookup has to accept a backslash and no
    // leading slash for the same file.
    EXPECT_NE(Sound_Play("speech\\line.wav", -1, 255, nullptr, 0, 0, 0, 0), 0u);
    EXPECT_EQ(rec::FileBytes("speech\\line.wav"), plain);
    const std::string loose = temp_.path() + "/a.wav";
    EXPECT_NE(Sound_Play(loose.c_str(), -1, 255, nullptr, 0, 0, 0, 0), 0u);
    EXPECT_EQ(Sound_Play("speech\\missing.wav", -1, 255, nullptr, 0, 0, 0, 0), 0u);

    Sound_Shutdown();  // its streams close their files before the archive goes
    MainArchiveDir = saved;
    V3D_SetDefaultScanDirToMain();
    VF_CloseDir(dir);
}

TEST_F(SoundFiles, OpenFailures) {
    Start();
    uint32_t size = 0;
    void* handle = nullptr;
    void* user = nullptr;
    // A nonzero second argument is refused with an error of its own, distinct from the one for a
    // file that is not there.
    EXPECT_EQ(Sound_FileOpen("a.wav", 1, &size, &handle, &user), audio::kErrFileBad);
    EXPECT_EQ(Sound_FileOpen(PathOf("missing.wav").c_str(), 0, &size, &handle, &user), audio::kErrFileNotFound);
    EXPECT_EQ(Sound_Play("missing.wav", -1, 255, nullptr, 0, 0, 0, 0), 0u);
    EXPECT_EQ(Sound_Preload("missing.wav", 0, 0), 0);
    // Neither the failed play nor the failed preload may leave an entry in the sample list.
    EXPECT_EQ(Sound_GetSampleList()->count, 0);
}

TEST_F(SoundFiles, MemoryStreamsShareLingerAndExpire) {
    Start();
    const std::string plain = "OggS" + Body(3000, 5);
    temp_.Write("m.ogg", Scramble(plain));
    Sound_AddMemoryStreamName("m.ogg");
    // Each Sound_Update moves the cache clock on by the frame time, so two updates make one second
    // in the counts below.
    Sound_SetCacheSeconds(2);
    Sound_SetFrameTime(0.5f);

    SoundHandle a = Sound_Play("m.ogg", -1, 255, nullptr, 0, 0, 0, 0);
    SoundHandle b = Sound_Play("m.ogg", -1, 255, nullptr, 0, 0, 0, 0);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    // Opened from memory, the scrambled file read once.
    EXPECT_EQ(rec::LogTexts("System_CreateStream memory mode=0xa008849 ").size(), 2u);
    EXPECT_TRUE(rec::LogTexts("System_CreateStream " + PathOf("m.ogg")).empty());
    ASSERT_EQ(Sound_GetMemoryStreamCount(), 1);
    void* data = nullptr;
    V3D_ListGetAt(Sound_GetMemoryStreamList(), 0, nullptr, &data);
    // This points at the list's own record, so later checks see it change in place. It may be read
    // only while the entry is in the list.
    auto* entry = static_cast<MemoryStreamEntry*>(data);
    EXPECT_EQ(entry->streamCount, 2);
    // An entry in use has expiry -1; a real time is set when its last stream stops.
    EXPECT_EQ(entry->expiry, -1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(entry->data), static_cast<size_t>(entry->size)), plain);
    EXPECT_EQ(Sound_GetMemoryStreamBytes(), 3004);

    // Never released: no expiry however long.
    for (int i = 0; i < 10; ++i)
        Sound_Update();
    EXPECT_EQ(Sound_GetMemoryStreamCount(), 1);
    Sound_Stop(a);
    Sound_Stop(b);
    EXPECT_EQ(entry->streamCount, 0);
    EXPECT_EQ(entry->expiry, Sound_GetCacheClock() + 2);  // clock 5 s

    // A new play during the linger reuses the entry.
    Sound_Update();
    SoundHandle c = Sound_Play("m.ogg", -1, 255, nullptr, 0, 0, 0, 0);
    ASSERT_NE(c, 0u);
    EXPECT_EQ(Sound_GetMemoryStreamCount(), 1);
    EXPECT_EQ(entry->streamCount, 1);
    Sound_Stop(c);  // clock 5.5: whole seconds 5, + 2
    EXPECT_EQ(entry->expiry, 7);
    for (int i = 0; i < 4; ++i)  // clock 7.5: 7 < 7 is false
        Sound_Update();
    EXPECT_EQ(Sound_GetMemoryStreamCount(), 1);
    // The whole second is now 8 and 7 < 8 holds, so the entry goes, 2.5 s after the stop at 5.5.
    // Its record must not be read from here on.
    Sound_Update();  // clock 8
    EXPECT_EQ(Sound_GetMemoryStreamCount(), 0);
    EXPECT_EQ(Sound_GetMemoryStreamBytes(), 0);
}

TEST_F(SoundFiles, ALayerStartedAgainCountsTheLingerFromItsOwnStart) {
    // A first session runs the cache clock to 10 s.
    Start();
    Sound_SetFrameTime(0.5f);
    for (int i = 0; i < 20; ++i)
        Sound_Update();
    // The clock has to start from zero again after this. Carried over, it would stand at 10.5 when
    // the sound stops below, and the expiry would be 12 instead of 2.
    Sound_Shutdown();

    Start();
    temp_.Write("m.ogg", "OggS" + Body(500, 3));
    Sound_AddMemoryStreamName("m.ogg");
    Sound_SetCacheSeconds(2);
    Sound_SetFrameTime(0.5f);
    Sound_Update();  // clock 0.5
    SoundHandle a = Sound_Play("m.ogg", -1, 255, nullptr, 0, 0, 0, 0);
    ASSERT_NE(a, 0u);
    Sound_Stop(a);
    ASSERT_EQ(Sound_GetMemoryStreamCount(), 1);
    void* data = nullptr;
    V3D_ListGetAt(Sound_GetMemoryStreamList(), 0, nullptr, &data);
    EXPECT_EQ(static_cast<MemoryStreamEntry*>(data)->expiry, 2);  // whole seconds 0, + 2
    // Four updates would reach 2.5, where 2 < 2 is false and the entry stays; the fifth reaches
    // whole second 3 and drops it.
    for (int i = 0; i < 5; ++i)                                   // clock 3
        Sound_Update();
    EXPECT_EQ(Sound_GetMemoryStreamCount(), 0);
}

TEST_F(SoundFiles, StreamCacheSwitchAndLongNames) {
    Start();
    // At 84 characters the name is longer than the record's name field can hold, so a lookup by
    // that field would miss it.
    const std::string longName = std::string(80, 'n') + ".ogg";
    temp_.Write(longName, "OggS" + Body(100, 1));
    temp_.Write("x.ogg", "OggS" + Body(100, 2));
    Sound_AddMemoryStreamName(longName.c_str());
    Sound_AddMemoryStreamName("x.ogg");
    // With the cache off, even a registered name plays without a memory entry.
    Sound_SetStreamCache(0);
    ASSERT_NE(Sound_Play("x.ogg", -1, 255, nullptr, 0, 0, 0, 0), 0u);
    EXPECT_EQ(Sound_GetMemoryStreamCount(), 0);
    Sound_SetStreamCache(1);
    ASSERT_NE(Sound_Play(longName.c_str(), -1, 255, nullptr, 0, 0, 0, 0), 0u);
    ASSERT_NE(Sound_Play(longName.c_str(), -1, 255, nullptr, 0, 0, 0, 0), 0u);
    // One entry under the full name; the record's own name field keeps 63 characters.
    ASSERT_EQ(Sound_GetMemoryStreamCount(), 1);
    void* data = nullptr;
    EXPECT_EQ(V3D_ListFind(longName.c_str(), Sound_GetMemoryStreamList(), nullptr, &data), 1);
    EXPECT_EQ(std::string(static_cast<MemoryStreamEntry*>(data)->name), longName.substr(0, 63));
    EXPECT_EQ(static_cast<MemoryStreamEntry*>(data)->streamCount, 2);
}

}  // namespace
