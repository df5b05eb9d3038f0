// Video textures on the recording device with AVI files made by the test builder and a manual clock: texture sizes,
// frames by time, loop, sequence and end, seek, volume, resize, source selection, and sources over http (lists,
// playlists, whole files) from a loopback server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/list.h"
#include "platform/os/temp_dir.h"
#include "platform/os/time_source.h"
#include "platform/video/texture_renderer.h"
#include "render/tests/coded_avi.h"
#include "render/tests/render_test_support.h"
#include "render/v3d_texture.h"
#include "render/video_texture.h"
#include "tools/avi_builder.h"
#include "tools/http_peer/http_peer.h"

using namespace rtest;

namespace {

// Plays small generated AVI clips into video textures and checks state, position and texels after
// each step. The clock is manual, so time passes only through Advance, and a new frame reaches the
// texture only when V3D_VideoUpdate runs. Clip texels encode their origin: red is 8 times x, green
// is 8 times y, and blue is 5 plus 10 per frame plus 100 for the second clip, so one texel tells
// which clip and frame is shown. Videos made through Create belong to the fixture, which frees
// them before the video layer and the device go down. VideoHttpTest adds a loopback server for
// sources given as URLs.
class VideoTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        VF_Init();
        Open();
        V3D_VideoInit();
    }
    // The order matters: videos hold textures and players, so they are freed while the video layer
    // and the device still exist.
    void TearDown() override {
        for (V3DVIDEO* v : videos_)
            V3D_VideoFree(v);
        V3D_VideoShutdown();
        VF_ClearPaths();
        DeviceTest::TearDown();
    }
    std::string Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        return tmp_.Write(name, std::string(bytes.begin(), bytes.end()));
    }
    // Registers the video for TearDown, so a test may close it but must not free it. A null result
    // is passed on and not registered.
    V3DVIDEO* Create(const char* source, int w, int h, int loop = 0, int sequence = 0) {
        V3DVIDEO* v = V3D_VideoCreate(source, w, h, loop, sequence);
        if (v)
            videos_.push_back(v);
        return v;
    }
    void Advance(uint32_t ms) { clock_.AdvanceMilliseconds(ms); }
    // Reads level 0 of the texture under a read lock. Texels are four bytes with blue first, so
    // red is at p[2]. A failed lock gives -1 in each channel, which no real texel can equal.
    static Rgb Texel(V3DVIDEO* v, int x, int y) {
        void* bits = nullptr;
        int pitch = 0;
        if (!V3D_LockTextureRead(v->texture, 0, 0, &bits, &pitch))
            return {-1, -1, -1};
        const uint8_t* p = static_cast<const uint8_t*>(bits) + y * pitch + x * 4;
        Rgb c{p[2], p[1], p[0]};
        V3D_UnlockTexture(v->texture, 0, 0);
        return c;
    }

    // Declared before useClock_, which is built from it: members are constructed in this order and
    // destroyed in reverse, so the clock outlives its use as time source.
    os::ManualTimeSource clock_;
    os::ScopedTimeSource useClock_{clock_};
    os::TempDir tmp_{"zx_video"};
    std::vector<V3DVIDEO*> videos_;
};

TEST_F(VideoTest, TextureSidesArePowersOfTwoAndTheSizeIsThePicturesOnceConnected) {
    const std::string clip = Put("clip.avi", CodedAvi(20, 10, 3));
    V3DVIDEO* v = Create(nullptr, 300, 200);
    ASSERT_NE(v, nullptr);
    // Sides are rounded up to powers of two: 300 to 512 and 200 to 256.
    EXPECT_EQ(v->textureWidth, 512);
    EXPECT_EQ(v->textureHeight, 256);
    EXPECT_EQ(v->texture->width, 512);
    EXPECT_EQ(v->flags, uint32_t(V3D_VIDEO_STOPPED));
    EXPECT_EQ(V3D_VideoGetVolume(v), 1.0f);
    int32_t w = 0, h = 0;
    // With no source yet, the size reported is the texture's; after the first update below it is
    // the picture's 20 x 10.
    V3D_VideoGetSize(v, &w, &h);
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 256);
    V3D_VideoSetSource(v, clip.c_str());
    ASSERT_NE(v->graph, nullptr);
    // The field stays -1 until the duration is asked for; then 3 frames of 100 ms give 300.
    EXPECT_EQ(v->duration, -1);
    EXPECT_EQ(V3D_VideoGetDuration(v), 300);
    V3D_VideoPlay(v);
    V3D_VideoUpdate(v);
    V3D_VideoGetSize(v, &w, &h);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 10);
    // Column 3 and row 2 give 3 x 8 = 24 and 2 x 8 = 16; blue 5 is frame 0.
    EXPECT_EQ(Texel(v, 3, 2), (Rgb{24, 16, 5}));
    EXPECT_EQ(Texel(v, 19, 9), (Rgb{152, 72, 5}));
    EXPECT_EQ(Texel(v, 20, 0), (Rgb{0, 0, 0}));  // outside the picture the buffer stays zero
}

TEST_F(VideoTest, FramesFollowTheClockOnlyWhilePlaying) {
    V3DVIDEO* v = Create(Put("clip.avi", CodedAvi(8, 8, 5)).c_str(), 8, 8);
    ASSERT_NE(v, nullptr);
    V3D_VideoUpdate(v);  // opened, not running: nothing is copied
    EXPECT_EQ(Texel(v, 0, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(V3D_VideoIsStopped(v), 1);
    V3D_VideoPlay(v);
    EXPECT_EQ(V3D_VideoIsStopped(v), 0);
    V3D_VideoUpdate(v);
    EXPECT_EQ(Texel(v, 1, 1).b, 5);
    // 150 ms lies in the second frame, 100 to 199 ms, so blue becomes 5 + 10 = 15.
    Advance(150);
    V3D_VideoUpdate(v);
    EXPECT_EQ(Texel(v, 1, 1).b, 15);
    EXPECT_EQ(V3D_VideoGetPosition(v), 150);
    V3D_VideoPause(v);
    EXPECT_EQ(V3D_VideoIsStopped(v), 1);
    // Time that passes during a pause does not count: position and picture must both stay at 150
    // ms.
    Advance(200);
    V3D_VideoUpdate(v);
    EXPECT_EQ(V3D_VideoGetPosition(v), 150);
    EXPECT_EQ(Texel(v, 1, 1).b, 15);
    // A seek during the pause takes effect without the clock moving: 320 ms is frame 3, blue 35.
    V3D_VideoSeek(v, 320);
    V3D_VideoPlay(v);
    V3D_VideoUpdate(v);
    EXPECT_EQ(V3D_VideoGetPosition(v), 320);
    EXPECT_EQ(Texel(v, 1, 1).b, 35);
}

TEST_F(VideoTest, ACompletedClipLoopsMovesOnInSequenceOrEnds) {
    const std::string a = Put("a.avi", CodedAvi(4, 4, 2, 10, 0)), b = Put("b.avi", CodedAvi(4, 4, 2, 10, 1));
    struct Row {
        const char* name;
        int loop, sequence;
        int sourceAfterFirst, blueAfterFirst;  // after the first clip completes
        // Compared only for rows with sequence set, where a second clip runs to its end.
        int sourceAfterSecond;
        bool ended;
    };
    // Blue 5 is the first clip at frame 0 again, 105 the second clip at frame 0. A sequence with
    // loop wraps from source 1 to 0; without loop it ends and stays on 1.
    const Row rows[] = {
        {"loop, no sequence", 1, 0, 0, 5, 0, false},
        {"sequence with loop", 1, 1, 1, 105, 0, false},
        {"sequence without loop", 0, 1, 1, 105, 1, true},
        {"neither", 0, 0, 0, 15, 0, true},
    };
    for (const Row& row : rows) {
        V3DVIDEO* v = Create(nullptr, 4, 4, row.loop, row.sequence);
        V3D_VideoAddSource(v, a.c_str());
        V3D_VideoAddSource(v, b.c_str());
        EXPECT_EQ(V3D_VideoGetSourceCount(v), 2) << row.name;
        EXPECT_EQ(V3D_VideoGetSourceIndex(v), 0) << row.name;
        V3D_VideoPlay(v);
        V3D_VideoUpdate(v);
        Advance(250);  // past the 200 ms clip
        V3D_VideoUpdate(v);
        EXPECT_EQ(V3D_VideoGetSourceIndex(v), row.sourceAfterFirst) << row.name;
        // A loop restarts at 0; the 50 ms by which the clock overshot the clip are not carried
        // over.
        if (row.sourceAfterFirst == 0 && row.loop) {
            EXPECT_EQ(V3D_VideoGetPosition(v), 0) << row.name;
        }
        // Skipped where playback ended with the first clip; in a sequence the second clip is
        // running at this point, so its picture can be checked.
        if (!row.ended || row.sequence) {
            EXPECT_EQ(Texel(v, 0, 0).b, row.blueAfterFirst) << row.name;
        }
        if (row.sequence) {
            Advance(250);
            V3D_VideoUpdate(v);
            EXPECT_EQ(V3D_VideoGetSourceIndex(v), row.sourceAfterSecond) << row.name;
        }
        EXPECT_EQ(V3D_VideoIsEnded(v), row.ended ? 1 : 0) << row.name;
        EXPECT_EQ(V3D_VideoIsStopped(v), row.ended ? 1 : 0) << row.name;
    }
}

TEST_F(VideoTest, SelectionVolumeAndResize) {
    const std::string a = Put("a.avi", CodedAvi(4, 4, 2, 10, 0)), b = Put("b.avi", CodedAvi(4, 4, 2, 10, 1));
    V3DVIDEO* v = Create(a.c_str(), 100, 100);
    V3D_VideoAddSource(v, b.c_str());
    V3D_VideoSelectSource(v, 1);
    EXPECT_EQ(V3D_VideoGetSourceIndex(v), 1);
    V3D_VideoSelectSource(v, 2);  // the count: back to 0
    EXPECT_EQ(V3D_VideoGetSourceIndex(v), 0);
    // Negative indices also select 0; they do not count back from the end.
    V3D_VideoSelectSource(v, -3);
    EXPECT_EQ(V3D_VideoGetSourceIndex(v), 0);
    ASSERT_NE(v->graph, nullptr);

    V3D_VideoSetVolume(v, 0.5f);
    // The player's scale is linear in the volume, (volume - 1) x 10000: 0.5 gives -5000 and 0
    // gives -10000.
    EXPECT_EQ(v->graph->audioVolume, -5000);
    // A marker no volume call would produce here; if it survives the next call, the player was not
    // written to.
    v->graph->audioVolume = 7;
    V3D_VideoSetVolume(v, 0.5f);  // unchanged: the player is not told again
    EXPECT_EQ(v->graph->audioVolume, 7);
    V3D_VideoSetVolume(v, 0.0f);
    EXPECT_EQ(v->graph->audioVolume, -10000);
    V3D_VideoPlay(v);
    EXPECT_EQ(v->graph->audioVolume, -10000);

    V3D_VideoResize(v, 100, 60);  // fits the 128 x 128 texture: nothing
    EXPECT_EQ(v->textureWidth, 128);
    // Only the width is too small, but both sides are worked out anew: 600 becomes 1024, and 20
    // becomes 32, so the height shrinks from 128.
    V3D_VideoResize(v, 600, 20);
    EXPECT_EQ(v->textureWidth, 1024);
    EXPECT_EQ(v->textureHeight, 32);
    EXPECT_EQ(v->texture->width, 1024);
    EXPECT_EQ(v->renderer->BufferWidth(), 1024);
    EXPECT_EQ(v->renderer->BufferHeight(), 32);
    // The playing clip goes on after the resize and fills the new texture: texel (3, 3) has 3 x 8
    // = 24 twice, and blue 5 is still frame 0 of the first clip.
    V3D_VideoUpdate(v);
    EXPECT_EQ(Texel(v, 3, 3), (Rgb{24, 24, 5}));
}

TEST_F(VideoTest, NothingWithoutTheLayerAndNullVideosAreNeutral) {
    V3D_VideoShutdown();
    EXPECT_EQ(V3D_VideoCreate(nullptr, 8, 8, 0, 0), nullptr);
    // Started again for the cases below and so that TearDown finds the layer running.
    V3D_VideoInit();
    // A source that cannot be opened still gives a video, but one without a graph that counts as
    // stopped.
    V3DVIDEO* missing = Create("no such file.avi", 8, 8);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->graph, nullptr);
    EXPECT_EQ(V3D_VideoIsStopped(missing), 1);
    V3DVIDEO* camera = Create("camera?0", 8, 8);
    EXPECT_EQ(camera->graph, nullptr);
    EXPECT_EQ(V3D_VideoGetCaptureDevices(), nullptr);
    EXPECT_EQ(V3D_VideoIsStopped(nullptr), 1);
    EXPECT_EQ(V3D_VideoIsEnded(nullptr), 1);
    EXPECT_EQ(V3D_VideoGetDuration(nullptr), 0);
    EXPECT_EQ(V3D_VideoStop(nullptr), 0);
    // Non-zero on purpose, so the check shows that the call writes zeros for a null video.
    int32_t w = 5, h = 5;
    V3D_VideoGetSize(nullptr, &w, &h);
    EXPECT_EQ(w + h, 0);
    V3D_VideoPlay(nullptr);
    V3D_VideoUpdate(nullptr);
}

// The sound owner as a record of what it was told.
struct SoundLog {
    std::vector<std::string> calls;
    uint32_t bytes = 0;
    int32_t rate = 0, channels = 0, bits = 0;
};
// The callbacks capture nothing and reach the log through this pointer, which is set only while
// the sound test runs.
SoundLog* g_sound = nullptr;

TEST_F(VideoTest, TheSoundTrackFollowsThePictureAtTheVideosVolume) {
    SoundLog log;
    g_sound = &log;
    V3DVIDEOSOUND owner;
    owner.start = [](const uint8_t*, uint32_t bytes, int32_t rate, int32_t channels, int32_t bits) -> void* {
        g_sound->bytes = bytes, g_sound->rate = rate, g_sound->channels = channels, g_sound->bits = bits;
        g_sound->calls.push_back("start");
        return g_sound;
    };
    owner.stop = [](void*) { g_sound->calls.push_back("stop"); };
    owner.setPaused = [](void*, int32_t p) { g_sound->calls.push_back(p ? "pause" : "run"); };
    owner.setPosition = [](void*, int32_t ms) { g_sound->calls.push_back("at " + std::to_string(ms)); };
    owner.setVolume = [](void*, int32_t v) { g_sound->calls.push_back("volume " + std::to_string(v)); };
    // Must come before Create: the player starts its sound while the source is opened, as the
    // checks right after creation show.
    V3D_SetVideoSound(&owner);
    tools::AviVideo picture;
    picture.width = picture.height = 4;
    picture.rate = 10;
    picture.frames = {CodedFrame(4, 4, 0), CodedFrame(4, 4, 1)};
    tools::AviAudio audio;
    audio.rate = 8000;
    audio.channels = 2;
    audio.data.assign(3200, 7);  // 16-bit stereo: 800 samples, 100 ms
    V3DVIDEO* v = Create(Put("talk.avi", tools::MakeAvi(picture, &audio)).c_str(), 4, 4);
    ASSERT_NE(v->graph, nullptr);
    EXPECT_EQ(log.bytes, 3200u);
    EXPECT_EQ(log.rate, 8000);
    EXPECT_EQ(log.channels, 2);
    EXPECT_EQ(log.bits, 16);
    V3D_VideoSetVolume(v, 0.75f);  // -2500 hundredths of a decibel: 255 x 10^(-1.25)
    V3D_VideoPlay(v);
    V3D_VideoSeek(v, 50);
    V3D_VideoPause(v);
    V3D_VideoClose(v);
    // The volume is told again after the sound runs, and the sound is paused once more before it
    // is stopped.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"start", "volume 14", "run", "volume 14", "at 50", "pause",
                                                   "pause", "stop"}));
    // The owner and the log are locals, so both pointers are cleared before they go out of scope;
    // TearDown frees the video only later.
    V3D_SetVideoSound(nullptr);
    g_sound = nullptr;
}

class VideoHttpTest : public VideoTest {
protected:
    void SetUp() override {
        VideoTest::SetUp();
        ASSERT_TRUE(peer_.Start());
    }
    tools::HttpPeer peer_;
};

TEST_F(VideoHttpTest, ExpandSourceAddsDirectNamesListLinesAndTheFirstPlaylistEntry) {
    peer_.Serve("/names.txt", tools::HttpPeer::Page("a.avi\r\nb.avi\r\n\r\nc.avi", "text/plain"));
    peer_.Serve("/show.asx", tools::HttpPeer::Page("<asx><ref href=\"http://x/1.avi\"/><ref href=\"http://x/2.avi\"/>"));
    peer_.Serve("/none.asx", tools::HttpPeer::Page("<asx></asx>"));
    struct Row {
        std::string name;
        std::vector<std::string> added;
    };
    // A text list ends at its first empty line, so c.avi is left out. A playlist adds its first
    // entry alone, and one that is empty or cannot be fetched adds nothing.
    const Row rows[] = {
        {"local/clip.wmv", {"local/clip.wmv"}},
        {peer_.Url("/clip.avi"), {peer_.Url("/clip.avi")}},
        {peer_.Url("/names.txt"), {"a.avi", "b.avi"}},
        {peer_.Url("/show.asx"), {"http://x/1.avi"}},
        {peer_.Url("/none.asx"), {}},
        {peer_.Url("/missing.asx"), {}},
    };
    for (const Row& row : rows) {
        V3DLIST* list = V3D_ListCreate();
        EXPECT_EQ(V3D_VideoExpandSource(row.name.c_str(), list), int32_t(row.added.size())) << row.name;
        std::vector<std::string> names;
        for (V3DLISTNODE* n = list->head; n; n = n->next)
            names.push_back(n->name);
        EXPECT_EQ(names, row.added) << row.name;
        V3D_ListDestroy(list);
    }
}

TEST_F(VideoHttpTest, APlaylistPlaysItsLastEntryFetchedWholeAndTextsOverTheCapAreRefused) {
    const std::vector<uint8_t> avi = CodedAvi(4, 4, 2, 10, 1);
    peer_.Serve("/clip.avi", tools::HttpPeer::Page(std::string(avi.begin(), avi.end()), "video/avi"));
    // Only the last entry leads to a clip, and its tag is in upper case, so the test also covers
    // matching without regard to case.
    peer_.Serve("/show.asx", tools::HttpPeer::Page("<ref href=\"http://127.0.0.1:1/no.avi\"><REF HREF=\"" +
                                                   peer_.Url("/clip.avi") + "\">"));
    V3DVIDEO* v = Create(peer_.Url("/show.asx").c_str(), 4, 4);
    ASSERT_NE(v->graph, nullptr);
    V3D_VideoPlay(v);
    V3D_VideoUpdate(v);
    // Blue 105 proves that the served clip, built as number 1, is the one playing.
    EXPECT_EQ(Texel(v, 1, 1), (Rgb{8, 8, 105}));

    peer_.Serve("/big.txt", tools::HttpPeer::Page(std::string(64, 'a'), "text/plain"));
    V3DVIDEOSESSION session;
    session.maxText = 16;
    // Both outputs start with junk, never dereferenced, to show that a refusal resets them. The
    // 64-byte text exceeds the cap of 16 and gives 2; a scheme that is not supported gives 1.
    char* text = reinterpret_cast<char*>(1);
    int32_t length = 9;
    EXPECT_EQ(V3D_VideoFetchUrl(&session, &text, &length, peer_.Url("/big.txt").c_str()), 2);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(V3D_VideoFetchUrl(&session, &text, &length, "ftp://host/x"), 1);
}

}  // namespace
