// Movie textures on the recording device: playlist search, frame choice by time, row scaling into the texture,
// selection, chapters and close, with AVI files made by the test builder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "platform/os/byte_order.h"
#include "platform/os/temp_dir.h"
#include "render/movie_texture.h"
#include "render/tests/coded_avi.h"
#include "render/tests/render_test_support.h"
#include "render/texture_manager.h"
#include "render/v3d_texture.h"
#include "tools/avi_builder.h"
#include "tools/test_rows.h"

using namespace rtest;

namespace {

class MovieTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        VF_Init();
        Open();
        V3D_MovieSystemInit();
        argb_ = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    }
    void TearDown() override {
        for (V3DMOVIE* m : movies_)
            V3D_MovieFree(m);
        V3D_MovieSystemShutdown();
        VF_ClearPaths();
        DeviceTest::TearDown();
    }
    std::string Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        return tmp_.Write(name, std::string(bytes.begin(), bytes.end()));
    }
    V3DMOVIE* Create(const std::string& name, int width, int height) {
        V3DMOVIE* m = V3D_MovieCreate(argb_, width, height, name.c_str());
        if (m)
            movies_.push_back(m);
        return m;
    }
    // Red, green, blue of texel (x, y) of level 0, whatever the movie's 24- or 32-bit format.
    static Rgb Texel(V3DMOVIE* m, int x, int y) {
        void* bits = nullptr;
        int pitch = 0;
        if (!V3D_LockTextureRead(m->texture, 0, 0, &bits, &pitch))
            return {-1, -1, -1};
        const int bytes = m->texture->format->bytesPerPixel;
        const uint8_t* p = static_cast<const uint8_t*>(bits) + y * pitch + x * bytes;
        Rgb c{p[2], p[1], p[0]};
        V3D_UnlockTexture(m->texture, 0, 0);
        return c;
    }
    static void Fill(V3DMOVIE* m, uint8_t value) {
        void* bits = nullptr;
        int pitch = 0;
        ASSERT_EQ(V3D_LockTexture(m->texture, 0, 0, &bits, &pitch, nullptr), 1);
        std::memset(bits, value, size_t(pitch) * size_t(m->height));
        V3D_UnlockTexture(m->texture, 0, 0);
    }

    os::TempDir tmp_{"zx_movie"};
    const V3DFORMAT* argb_ = nullptr;
    std::vector<V3DMOVIE*> movies_;
};

TEST_F(MovieTest, CreationNeedsTheSystemAndAFormatButNotAFile) {
    V3D_MovieSystemShutdown();
    EXPECT_EQ(V3D_MovieSystemReady(), 0);
    EXPECT_EQ(Create(tmp_ / "x.avi", 8, 8), nullptr);
    V3D_MovieSystemInit();
    EXPECT_EQ(V3D_MovieCreate(nullptr, 8, 8, "x.avi"), nullptr);

    // A missing first file still makes a movie, without playlist entry or video; playing it shows nothing.
    V3DMOVIE* m = Create(tmp_ / "missing.avi", 8, 8);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(V3D_MovieGetCount(m), 0);
    EXPECT_EQ(m->video, nullptr);
    EXPECT_EQ(V3D_MovieGetFileName(m), nullptr);
    V3D_MoviePause(m, 0);
    EXPECT_EQ(V3D_MovieIsStopped(m), 0);
    EXPECT_EQ(V3D_MovieUpdate(0.1f, m), 0);
    ASSERT_NE(m->texture, nullptr);
    EXPECT_EQ(m->texture->width, 8);
}

TEST_F(MovieTest, FilesAreFoundAsGivenThenUnderTheNewestSearchPathFirst) {
    os::TempDir older("zx_movie_old");
    const std::vector<uint8_t> avi = CodedAvi(4, 4, 2);
    older.Write("clip.avi", std::string(avi.begin(), avi.end()));
    Put("clip.avi", avi);
    VF_PushPath((older.path() + "/").c_str(), nullptr);
    VF_PushPath((tmp_.path() + "/").c_str(), nullptr);
    V3DMOVIE* m = Create("clip.avi", 4, 4);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(V3D_MovieGetFileName(m), nullptr);
    EXPECT_EQ(std::string(V3D_MovieGetFileName(m)), tmp_ / "clip.avi");
    EXPECT_NE(m->video, nullptr);
    EXPECT_EQ(m->frame, -1);
    EXPECT_EQ(m->playing, 1);

    V3D_MovieAddAudioFile(m, "nowhere.wav");
    EXPECT_EQ(V3D_MovieGetAudioFileName(m), nullptr);
    V3D_MovieAddAudioFile(m, "clip.avi");
    EXPECT_EQ(std::string(V3D_MovieGetAudioFileName(m)), tmp_ / "clip.avi");
}

TEST_F(MovieTest, UpdateShowsTheFrameForTheTimeAndWritesEachFrameOnce) {
    V3DMOVIE* m = Create(Put("c.avi", CodedAvi(4, 4, 5)), 4, 4);  // 10 frames a second, 500 ms
    ASSERT_NE(m, nullptr);
    EXPECT_FLOAT_EQ(m->length, 500.0f);
    EXPECT_EQ(V3D_MovieUpdate(0.0f, m), 1);
    EXPECT_EQ(Texel(m, 1, 2), (Rgb{8, 16, 5}));
    gfx::record::ClearLog();
    EXPECT_EQ(V3D_MovieUpdate(0.05f, m), 1);  // 50 ms: still frame 0, the texture is not touched
    EXPECT_EQ(Count("LockRect"), 0);
    EXPECT_EQ(V3D_MovieUpdate(0.2f, m), 1);  // 250 ms: frame 2
    EXPECT_EQ(m->frame, 2);
    EXPECT_EQ(Texel(m, 3, 0), (Rgb{24, 0, 25}));
    // Exactly the length still passes: the decoder is asked for that sample (there is none: the end). Only a time
    // beyond the length ends the movie before the decoder is asked.
    V3D_MovieSetTime(m, 400);
    V3D_MovieUpdate(0.1f, m);
    EXPECT_EQ(m->frame, 5);
    V3D_MovieSetTime(m, 300);
    EXPECT_EQ(V3D_MovieUpdate(0.0f, m), 1);
    EXPECT_EQ(V3D_MovieUpdate(0.201f, m), 0);
    EXPECT_EQ(m->frame, 3);
    EXPECT_GT(m->time, m->length);
    // Stopped: nothing moves.
    V3D_MovieRewind(m);
    V3D_MoviePause(m, 1);
    EXPECT_EQ(V3D_MovieUpdate(0.1f, m), 0);
    EXPECT_FLOAT_EQ(m->time, 0.0f);
}

struct ScaleCase {
    const char* name;
    int frameW, frameH, texW, texH;
    // Expected texel (x, y): the source column and row it shows, -1 row for a texel left alone.
    std::vector<std::vector<std::pair<int, int>>> source;
};

const ScaleCase kMovieScaleTestCases[] = {
    ScaleCase{"TallerFrameDropsRowsEvenly",
              2,
              8,
              2,
              4,
              {{{0, 1}, {1, 1}}, {{0, 3}, {1, 3}}, {{0, 5}, {1, 5}}, {{0, 7}, {1, 7}}}},
    ScaleCase{"ShorterFrameFillsTheTopRowsOnly",
              2,
              2,
              2,
              4,
              {{{0, 0}, {1, 0}}, {{0, 1}, {1, 1}}, {{0, -1}, {0, -1}}, {{0, -1}, {0, -1}}}},
    ScaleCase{
        "NarrowerFrameIsStretched", 4, 1, 8, 1, {{{0, 0}, {0, 0}, {1, 0}, {1, 0}, {2, 0}, {2, 0}, {3, 0}, {3, 0}}}},
    ScaleCase{"WiderFrameIsSqueezed", 8, 1, 2, 1, {{{2, 0}, {6, 0}}}}};

class MovieScaleTestRow : public MovieTest {
public:
    void FrameRowsAndColumnsLandWhereTheResamplerPutsThem(const ScaleCase& c) {
        const std::vector<uint8_t> avi = CodedAvi(c.frameW, c.frameH, 1);
        // X8R8G8B8 textures are written directly; without that format the movie takes A8R8G8B8 through the converter.
        for (const bool xrgb : {true, false}) {
            if (!xrgb) {
                for (V3DMOVIE* m : movies_)
                    V3D_MovieFree(m);
                movies_.clear();
                V3D_Shutdown();
                gfx::record::Reset();
                Adapter().textureFormats.erase(uint32_t(V3D_FMT_X8R8G8B8));
                Open();
                argb_ = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
            }
            V3DMOVIE* m = Create(Put("s.avi", avi), c.texW, c.texH);
            ASSERT_NE(m, nullptr);
            ASSERT_EQ(m->texture->format->code, xrgb ? V3D_FMT_X8R8G8B8 : V3D_FMT_A8R8G8B8);
            Fill(m, 0x77);
            ASSERT_EQ(V3D_MovieUpdate(0.0f, m), 1);
            for (int y = 0; y < c.texH; ++y)
                for (int x = 0; x < c.texW; ++x) {
                    const auto [sx, sy] = c.source[size_t(y)][size_t(x)];
                    const Rgb want = sy < 0 ? Rgb{0x77, 0x77, 0x77} : Rgb{8 * sx, 8 * sy, 5};
                    EXPECT_EQ(Texel(m, x, y), want) << "texel " << x << "," << y << (xrgb ? " direct" : " converter");
                }
        }
    }
};

TEST(MovieScaleTest, FrameRowsAndColumnsLandWhereTheResamplerPutsThem) {
    for (const ScaleCase& c : kMovieScaleTestCases) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<MovieScaleTestRow>(
            [&](MovieScaleTestRow& row) { row.FrameRowsAndColumnsLandWhereTheResamplerPutsThem(c); });
    }
}

// Rows kept when 8 rows go into 4: the accumulator starts at half a step of 0.5 and keeps every second row from
// row 1. Columns when 4 go into 8: source column (2^15 / 2 + i 2^15) >> 16 = i / 2; 8 into 2: 2 + 4i.

TEST_F(MovieTest, RowsOfAWidthNotAMultipleOfFourStepByTheirPaddedLength) {
    // 33 pixels of 3 bytes: 99 bytes of picture and one byte of padding per row.
    const int w = 33, h = 6;
    tools::AviVideo v;
    v.width = w;
    v.height = h;
    v.frames.push_back(tools::MakeTestPicture(w, h, 2));
    V3DMOVIE* m = Create(Put("odd.avi", tools::MakeAvi(v)), w, h);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(V3D_MovieUpdate(0.0f, m), 1);
    const std::vector<uint8_t>& picture = v.frames[0];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &picture[(size_t(y) * w + size_t(x)) * 3];
            ASSERT_EQ(Texel(m, x, y), (Rgb{p[0], p[1], p[2]})) << x << "," << y;
        }
}

TEST_F(MovieTest, MotionJpegFramesShowTheirPictureWithinJpegLoss) {
    const int w = 33, h = 20;
    tools::AviVideo v;
    v.codec = tools::AviVideo::Codec::kMjpg;
    v.width = w;
    v.height = h;
    v.rate = 25;
    for (int f = 0; f < 3; ++f)
        v.frames.push_back(tools::MakeTestPicture(w, h, f));
    V3DMOVIE* m = Create(Put("mjpg.avi", tools::MakeAvi(v)), w, h);
    ASSERT_NE(m, nullptr);
    V3D_MovieSetTime(m, 2 * 40 + 20);
    ASSERT_EQ(V3D_MovieUpdate(0.0f, m), 1);
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &v.frames[2][(size_t(y) * w + size_t(x)) * 3];
            const Rgb t = Texel(m, x, y);
            worst = std::max({worst, std::abs(t.r - p[0]), std::abs(t.g - p[1]), std::abs(t.b - p[2])});
        }
    // Smooth gradients at quality 95 come back within a few levels; a wrong row order, channel order or row
    // stride would be off by far more.
    EXPECT_LE(worst, 12);
}

TEST_F(MovieTest, SelectionClampsTheIndexAndKeepsTheCurrentEntryPlaying) {
    Put("a.avi", CodedAvi(2, 2, 3));
    Put("b.avi", CodedAvi(2, 2, 9));
    VF_PushPath((tmp_.path() + "/").c_str(), nullptr);
    V3DMOVIE* m = Create("a.avi", 2, 2);
    ASSERT_NE(m, nullptr);
    V3D_MovieAddFile(m, "b.avi");
    ASSERT_EQ(V3D_MovieGetCount(m), 2);

    V3D_MovieSetTime(m, 120);
    V3D_MovieSelect(0, m);  // already current: not reopened, not rewound
    EXPECT_FLOAT_EQ(m->time, 120.0f);
    EXPECT_FLOAT_EQ(m->length, 300.0f);

    V3D_MovieSelect(1, m);
    EXPECT_EQ(V3D_MovieGetIndex(m), 1);
    EXPECT_FLOAT_EQ(m->length, 900.0f);
    V3D_MovieSelect(-1, m);
    EXPECT_EQ(V3D_MovieGetIndex(m), 0);
    EXPECT_FLOAT_EQ(m->length, 300.0f);
    V3D_MovieSelect(1, m);
    V3D_MovieSelect(2, m);  // not below the count: entry 0
    EXPECT_EQ(V3D_MovieGetIndex(m), 0);
}

TEST_F(MovieTest, ChaptersAreWholeThirtySecondUnits) {
    struct Case {
        int frames;  // at one frame a second
        int chapters;
    };
    for (const Case& c : {Case{29, 0}, Case{30, 1}, Case{59, 1}, Case{60, 2}}) {
        V3DMOVIE* m = Create(Put("ch" + std::to_string(c.frames) + ".avi", CodedAvi(1, 1, c.frames, 1)), 1, 1);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->chapters, c.chapters) << c.frames;
        V3D_MovieSeekChapter(m, 1);
        EXPECT_FLOAT_EQ(m->time, c.chapters ? m->length / float(c.chapters) : 0.0f) << c.frames;
    }
}

TEST_F(MovieTest, LengthOfAStreamStartingLateCountsPastTheInt32Range) {
    // start + length is 2^32 - 2 frames at 4000 a second: 1,073,741,823.5 ms, not a sum that wrapped negative.
    std::vector<uint8_t> avi = CodedAvi(1, 1, 1, 4000);
    size_t strh = 0;
    while (std::memcmp(&avi[strh], "strh", 4) != 0)
        ++strh;
    os::StoreLE32(&avi[strh + 8 + 28], uint32_t(INT32_MAX));  // start
    os::StoreLE32(&avi[strh + 8 + 32], uint32_t(INT32_MAX));  // length
    V3DMOVIE* m = Create(Put("late.avi", avi), 1, 1);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->video, nullptr);
    EXPECT_FLOAT_EQ(m->length, 1073741823.0f);
}

TEST_F(MovieTest, SizeIsCappedAtTheTextureSizeLimit) {
    const int32_t saved = V3D_TextureSizeLimit;
    V3D_TextureSizeLimit = 64;
    V3DMOVIE* m = Create(Put("wide.avi", CodedAvi(4, 2, 1)), 65536, 40);
    V3D_TextureSizeLimit = saved;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->width, 64);
    EXPECT_EQ(m->height, 40);
    ASSERT_NE(m->texture, nullptr);
    EXPECT_EQ(m->texture->width, 64);
    EXPECT_EQ(m->texture->height, 40);
}

TEST_F(MovieTest, CloseKeepsThePlayingSwitchButEndsUpdates) {
    V3DMOVIE* m = Create(Put("c.avi", CodedAvi(2, 2, 4)), 2, 2);
    ASSERT_NE(m, nullptr);
    V3D_MovieSetTime(m, 150);
    V3D_MovieClose(m);
    EXPECT_EQ(m->playing, 1);
    EXPECT_EQ(V3D_MovieIsStopped(m), 0);
    EXPECT_FLOAT_EQ(m->time, 0.0f);
    EXPECT_FLOAT_EQ(m->length, 0.0f);
    EXPECT_EQ(m->frame, 0);
    EXPECT_EQ(V3D_MovieUpdate(0.1f, m), 0);
    EXPECT_EQ(V3D_MovieOpen(m, (tmp_ / "c.avi").c_str(), 0), 1);
    EXPECT_EQ(V3D_MovieUpdate(0.1f, m), 1);
}

TEST_F(MovieTest, NullMoviesAreIgnored) {
    EXPECT_EQ(V3D_MovieUpdate(1.0f, nullptr), 0);
    EXPECT_EQ(V3D_MovieIsStopped(nullptr), 1);
    EXPECT_EQ(V3D_MovieGetTexture(nullptr), nullptr);
    V3D_MovieSelect(1, nullptr);
    V3D_MovieFree(nullptr);
}

}  // namespace
