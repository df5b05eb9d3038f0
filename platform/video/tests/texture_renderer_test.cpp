// The video frame sink and the source-name text: media types, RGB24 and YV12 frames against the colour formulas
// computed here in double precision, clipping into the buffer, short samples, and the list and playlist texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/video/texture_renderer.h"
#include "platform/video/video_sources.h"

namespace {

using video::MediaType;
using video::TextureRenderer;

// The major kind stays video and the video header stays present by default, so a test that wants a
// refusal for either reason changes that one field afterwards. A negative height is passed through
// as it is.
MediaType Type(int w, int h, MediaType::Subtype subtype = MediaType::kSubtypeRgb24) {
    MediaType t;
    t.subtype = subtype;
    t.width = w;
    t.height = h;
    return t;
}

// Finds a pixel by the buffer's own width, not the frame's. Nothing is bounds-checked here, so the
// renderer must have been given a buffer that covers x and y; with an empty one GetBuffer() is
// null.
uint32_t At(const TextureRenderer& r, int x, int y) {
    return r.GetBuffer()[size_t(y) * size_t(r.BufferWidth()) + size_t(x)];
}

TEST(TextureRendererTest, MediaTypesConnectAsTheirKindAndTheYv12SwitchAllow) {
    struct Row {
        const char* name;
        MediaType type;
        bool allowYv12;
        int32_t result;
    };
    MediaType audio = Type(4, 4);
    // The subtype is still RGB24, so the refusal of this row can only come from the major kind.
    audio.major = MediaType::kMajorAudio;
    MediaType noHeader = Type(4, 4);
    // The header is checked ahead of the subtype, which is why this RGB24 type ends as an invalid
    // argument and not as a match.
    noHeader.videoInfo = false;
    const Row rows[] = {
        {"rgb24 video", Type(4, 4), false, video::kMediaOk},
        {"yv12 refused", Type(4, 4, MediaType::kSubtypeYv12), false, video::kMediaFail},
        {"yv12 allowed", Type(4, 4, MediaType::kSubtypeYv12), true, video::kMediaOk},
        {"rgb24 audio", audio, false, video::kMediaFail},
        {"other subtype", Type(4, 4, MediaType::kSubtypeOther), true, video::kMediaFail},
        {"no video header", noHeader, true, video::kMediaInvalidArg},
    };
    for (const Row& row : rows)
        EXPECT_EQ(TextureRenderer::CheckMediaType(&row.type, row.allowYv12), row.result) << row.name;
    EXPECT_EQ(TextureRenderer::CheckMediaType(nullptr, true), video::kMediaPointer);
}

TEST(TextureRendererTest, Rgb24RowsComeBottomFirstAndALargerFrameIsClippedToTheBuffer) {
    // A 5 x 3 frame (row pitch 16) into a 4 x 4 buffer: the top-left 4 x 3 is written, row 3 stays zero.
    TextureRenderer r;
    r.SetBufferSize(4, 4);
    ASSERT_EQ(r.SetMediaType(Type(5, -3)), video::kMediaOk);  // the sign of the height plays no part for RGB24
    // Five pixels take 15 bytes, rounded up to a multiple of four: (15 + 3) & ~3 = 16. The 48
    // bytes of the sample are then exactly the least that DoRenderSample accepts.
    const int pitch = 16;
    std::vector<uint8_t> sample(size_t(pitch) * 3);
    for (int row = 0; row < 3; ++row)
        for (int x = 0; x < 5; ++x) {
            uint8_t* p = &sample[size_t(row * pitch + x * 3)];
            p[0] = uint8_t(x);             // blue
            p[1] = uint8_t(row);           // green: the stored row
            p[2] = uint8_t(100 + x * 10);  // red
        }
    ASSERT_EQ(r.DoRenderSample(sample.data(), sample.size()), video::kMediaOk);
    // Green carries the stored row, so it must read 2 - y after the flip. Pixel (3, 0), for
    // example, comes from stored row 2 with red 130, green 2 and blue 3: 0xFF820203. Column 4 of
    // the frame has no place in the buffer.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(At(r, x, y), 0xFF000000u | uint32_t(100 + x * 10) << 16 | uint32_t(2 - y) << 8 | uint32_t(x))
                << x << "," << y;
    // Untouched pixels keep the zero fill of SetBufferSize in the alpha byte too, so they differ
    // from a rendered black, 0xFF000000.
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(At(r, x, 3), 0u);
}

// Widths that take whole groups of four pixels and a rest of one to three: every pixel keeps its own blue, green
// and red, whichever way its row is read.
TEST(TextureRendererTest, Rgb24WidthsOfEveryRestKeepEachPixelsChannels) {
    // Widths 1 and 3 run only the byte loop of RenderRgb24, 4 and 8 only its four-pixel word loop,
    // and 5, 7, 9 and 11 run both, with the source pointer carried from one loop into the other.
    for (const int width : {1, 3, 4, 5, 7, 8, 9, 11}) {
        SCOPED_TRACE(width);
        TextureRenderer r;
        r.SetBufferSize(16, 2);
        ASSERT_EQ(r.SetMediaType(Type(width, 2)), video::kMediaOk);
        // Has to match the pitch SetMediaType computes: width 4 gives 12 with no padding, width 5
        // gives 16 with one byte, width 7 gives 24 with three.
        const int pitch = (width * 3 + 3) & ~3;
        std::vector<uint8_t> sample(size_t(pitch) * 2, 0xEE);  // padding bytes that must not show
        for (int row = 0; row < 2; ++row)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = &sample[size_t(row * pitch + x * 3)];
                // Blue stays within 1..11, green within 50..80 and red within 190..200. The ranges
                // don't meet, and none holds the padding value 238, so a swapped channel or a
                // shifted byte shows up as a mismatch.
                p[0] = uint8_t(1 + x), p[1] = uint8_t(50 + x + row * 20), p[2] = uint8_t(200 - x);
            }
        ASSERT_EQ(r.DoRenderSample(sample.data(), sample.size()), video::kMediaOk);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 16; ++x) {
                const int row = 1 - y;
                const uint32_t expected = x < width ? 0xFF000000u | uint32_t(200 - x) << 16 |
                                                          uint32_t(50 + x + row * 20) << 8 | uint32_t(1 + x)
                                                    : 0u;
                EXPECT_EQ(At(r, x, y), expected) << x << "," << y;
            }
    }
}

TEST(TextureRendererTest, ASmallerFrameLeavesTheRestOfTheBufferAtZeroAndAShortSampleIsRefused) {
    TextureRenderer r;
    r.SetBufferSize(8, 8);
    ASSERT_EQ(r.SetMediaType(Type(2, 2)), video::kMediaOk);
    // Two pixels take 6 bytes, padded to 8, so two rows need 16 bytes. One byte less fails the
    // length check, which comes before any write.
    std::vector<uint8_t> sample(16, 0xFF);
    EXPECT_EQ(r.DoRenderSample(sample.data(), 15), video::kMediaFail);
    EXPECT_EQ(At(r, 0, 0), 0u);
    EXPECT_EQ(r.DoRenderSample(sample.data(), sample.size()), video::kMediaOk);
    EXPECT_EQ(At(r, 1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(At(r, 2, 0), 0u);
    EXPECT_EQ(At(r, 0, 2), 0u);
    // The null check is reached only because r has a buffer; with an empty buffer DoRenderSample
    // returns before it looks at the sample.
    EXPECT_EQ(r.DoRenderSample(nullptr, 16), video::kMediaPointer);
    // Without a buffer a frame is taken and nothing written.
    TextureRenderer none;
    ASSERT_EQ(none.SetMediaType(Type(2, 2)), video::kMediaOk);
    EXPECT_EQ(none.DoRenderSample(sample.data(), sample.size()), video::kMediaOk);
    EXPECT_EQ(none.GetBuffer(), nullptr);
    // A size beyond the sink's bound is not connected.
    EXPECT_EQ(r.SetMediaType(Type(TextureRenderer::kMaxSide + 1, 2)), video::kMediaFail);
}

int Channel(double v) {
    return std::clamp(int(std::floor(v + 0.5)), 0, 255);
}

TEST(TextureRendererTest, Yv12PixelsFollowTheColourFormulasAndANegativeHeightTakesRowsFromTheLast) {
    // 6 x 4 and 6 x 3 pictures: luma and both chroma planes filled with varied values, V before U. An odd height's
    // chroma planes have a row for its last row: taken from the last up, that row is converted with chroma row 1.
    for (const int h : {4, 3}) {
        // Both heights give two chroma rows, (4 + 1) / 2 and (3 + 1) / 2, so the samples are 24 +
        // 12 = 36 and 18 + 12 = 30 bytes long.
        const int w = 6, cw = w / 2, ch = (h + 1) / 2;
        std::vector<uint8_t> sample(size_t(w * h + 2 * cw * ch));
        // As 53 is odd, no value repeats within 256 bytes, so each byte of these short samples is
        // different and a read from the wrong row or plane is likely to leave the tolerance.
        for (size_t i = 0; i < sample.size(); ++i)
            sample[i] = uint8_t((i * 53 + 7) % 256);
        const uint8_t* Y = sample.data();
        const uint8_t* V = Y + w * h;
        const uint8_t* U = V + cw * ch;
        for (bool negative : {false, true}) {
            SCOPED_TRACE(std::to_string(h) + (negative ? " rows, top down" : " rows"));
            TextureRenderer r;
            r.SetBufferSize(8, 8);
            ASSERT_EQ(r.SetMediaType(Type(w, negative ? -h : h, MediaType::kSubtypeYv12)), video::kMediaOk);
            // The whole planes are asked for: one byte less is refused.
            EXPECT_EQ(r.DoRenderSample(sample.data(), sample.size() - 1), video::kMediaFail);
            ASSERT_EQ(r.DoRenderSample(sample.data(), sample.size()), video::kMediaOk);
            // h / 2 row pairs are converted.
            for (int y = 0; y < h / 2 * 2; ++y)
                for (int x = 0; x < w; ++x) {
                    // With three rows taken from the last up, buffer rows 0 and 1 come from
                    // picture rows 2 and 1, which use chroma rows 1 and 0. The chroma row must
                    // therefore follow the source row, not the buffer's row pair.
                    const int row = negative ? h - 1 - y : y;
                    const double l = 1.164 * (Y[row * w + x] - 16);
                    const double v = V[(row / 2) * cw + x / 2] - 128, u = U[(row / 2) * cw + x / 2] - 128;
                    const uint32_t got = At(r, x, y);
                    EXPECT_EQ(got >> 24, 0xFFu);
                    // One step of difference is allowed because the tables cut each term to 15
                    // fractional bits, so a sum close to a rounding boundary may fall on its other
                    // side.
                    EXPECT_NEAR(int(got >> 16 & 0xFF), Channel(l + 1.596 * v), 1) << x << "," << y << " red";
                    EXPECT_NEAR(int(got >> 8 & 0xFF), Channel(l - 0.391 * u - 0.813 * v), 1) << x << "," << y;
                    EXPECT_NEAR(int(got & 0xFF), Channel(l + 2.018 * u), 1) << x << "," << y << " blue";
                }
            EXPECT_EQ(At(r, 6, 0), 0u);
            EXPECT_EQ(At(r, 0, h / 2 * 2), 0u);
        }
    }
}

TEST(TextureRendererTest, Yv12ExtremesClampAndAOneColumnBufferTakesNothing) {
    const int w = 2, h = 2;
    struct Row {
        uint8_t y, u, v;
        uint32_t pixel;
    };
    // In the last row luma gives 1.164 * 239 = 278.2. Red and blue only grow from there and clamp
    // to 255, while green loses 49.7 and 103.3 and ends at 125, so the pixel is 0xFFFF7DFF.
    const Row rows[] = {
        {0, 128, 128, 0xFF000000u},    // below black
        {255, 128, 128, 0xFFFFFFFFu},  // above white
        {255, 255, 255, 0xFFFFFFFFu - 0x0000FF00u + (uint32_t(Channel(1.164 * 239 - 0.391 * 127 - 0.813 * 127)) << 8)},
    };
    for (const Row& row : rows) {
        // The planes are stored as Y, V, U, while the fields of Row run y, u, v. A 2 x 2 picture
        // has four luma bytes and a single byte of each chroma.
        std::vector<uint8_t> sample = {row.y, row.y, row.y, row.y, row.v, row.u};
        TextureRenderer r;
        r.SetBufferSize(2, 2);
        ASSERT_EQ(r.SetMediaType(Type(w, h, MediaType::kSubtypeYv12)), video::kMediaOk);
        ASSERT_EQ(r.DoRenderSample(sample.data(), sample.size()), video::kMediaOk);
        EXPECT_EQ(At(r, 1, 1), row.pixel) << int(row.y);
    }
    TextureRenderer narrow;
    // YV12 pixels are written in pairs, so a clipped width of 1 makes RenderYv12 return at once.
    // The call still reports success, as the sample has its full 6 bytes.
    narrow.SetBufferSize(1, 2);
    ASSERT_EQ(narrow.SetMediaType(Type(w, h, MediaType::kSubtypeYv12)), video::kMediaOk);
    std::vector<uint8_t> sample(6, 200);
    EXPECT_EQ(narrow.DoRenderSample(sample.data(), sample.size()), video::kMediaOk);
    EXPECT_EQ(At(narrow, 0, 0), 0u);
}

TEST(VideoSourcesTest, NamesPlayedDirectlyAndNamesFetchedFirst) {
    struct Row {
        const char* name;
        bool direct;
    };
    // The same list.asx is fetched first under http but played directly under https, and a query
    // after the name changes the answer for .avi but not for .mov.
    const Row rows[] = {
        {"movies/intro.wmv", true},          {"http://host/clip.avi", true},   {"http://host/list.asx", false},
        {"http://host/clip.avi?x=1", false}, {"http://host/a.mov?x=1", true},  {"https://host/list.asx", true},
        {"mms://host/stream", true},         {"http://host/names.txt", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(video::IsDirectSource(row.name), row.direct) << row.name;
}

TEST(VideoSourcesTest, ListLinesAndPlaylistEntries) {
    struct ListRow {
        const char* name;
        std::string text;
        std::vector<std::string> names;
    };
    // The first two rows belong together: an empty line stops the list, yet the line feed of a CR
    // LF pair must not count as one, or "b" would be lost. An over-long line, unlike an empty one,
    // doesn't stop the reading.
    const ListRow lists[] = {
        {"an empty line ends the list", "a\rb\r\rc", {"a", "b"}},
        {"cr lf", "a\r\nb\r\n", {"a", "b"}},
        {"the part after the last line end", "a\rlast", {"a", "last"}},
        {"bare line feeds", "x\ny", {"x", "y"}},
        {"empty", "", {}},
        {"an over-long line is skipped", "a\r" + std::string(video::kMaxSourceName + 1, 'z') + "\rb", {"a", "b"}},
    };
    for (const ListRow& row : lists) {
        std::vector<std::string> names;
        EXPECT_EQ(video::ExpandListText(row.text.c_str(), row.text.size(), &names), row.names.size()) << row.name;
        EXPECT_EQ(names, row.names) << row.name;
    }
    // Ten lines more than the bound, each a valid name, so only the limit on the count can stop
    // the expansion.
    std::string many;
    for (size_t i = 0; i < video::kMaxListNames + 10; ++i)
        many += "n\r";
    std::vector<std::string> names;
    EXPECT_EQ(video::ExpandListText(many.c_str(), many.size(), &names), video::kMaxListNames);

    // The tags differ in letter case on purpose, as both spellings have to be found. The flag
    // passed to RefHrefUrl picks the first entry when false and the last complete one when true.
    const std::string playlist =
        "<ASX><Entry><REF HREF=\"http://a/1.avi\"/></Entry><entry><ref href=\"http://a/2.avi\"/></entry>"
        "<ref href=\"unclosed";
    std::string url;
    ASSERT_TRUE(video::RefHrefUrl(playlist.c_str(), playlist.size(), false, &url));
    EXPECT_EQ(url, "http://a/1.avi");
    ASSERT_TRUE(video::RefHrefUrl(playlist.c_str(), playlist.size(), true, &url));
    EXPECT_EQ(url, "http://a/2.avi");  // the unclosed last entry names nothing
    // "<ASX>" and "<Entry>" take 5 + 7 = 12 characters, so the result points at the "<" of the tag
    // and not at its address. A length of 20 cuts the text after "<REF HRE", one letter before the
    // attribute name is whole.
    EXPECT_EQ(video::FindRefHref(playlist.c_str(), playlist.size()), playlist.c_str() + 12);
    EXPECT_FALSE(video::RefHrefUrl("<ref hre", 8, true, &url));
    // The length bounds the search even without a NUL.
    EXPECT_EQ(video::FindRefHref(playlist.c_str(), 20), nullptr);

    struct CameraRow {
        const char* name;
        int number;
    };
    // -1 means the name is no camera at all, while 0 is the answer for a camera name whose number
    // is absent, unreadable or too large.
    const CameraRow cameras[] = {{"camera?2", 2},        {"camera?", 0}, {"camera?x", 0},
                                 {"camera?99999999", 0}, {"cam", -1},    {"file.avi", -1}};
    for (const CameraRow& row : cameras)
        EXPECT_EQ(video::CameraNumber(row.name), row.number) << row.name;
}

}  // namespace
