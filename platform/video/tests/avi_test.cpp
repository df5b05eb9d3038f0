// The AVI reader: builder-made files of both codecs and index layouts, time and sample, PCM audio, damaged
// files, the fake frame source and, when ffmpeg is installed, files written and decoded by ffmpeg as a peer.
#include <gtest/gtest.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of live heap bytes (its header is not installed with every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/os/byte_order.h"
#include "platform/os/temp_dir.h"
#include "platform/video/video.h"
#include "tools/avi_builder.h"

namespace {

using tools::AviIndex;
using tools::AviVideo;

struct Opened {
    video::AviFile* file = nullptr;
    video::AviStream* stream = nullptr;
    video::AviFrameReader* frames = nullptr;
    ~Opened() {
        video::StreamGetFrameClose(frames);
        video::StreamRelease(stream);
        video::FileRelease(file);
    }
};

// Opens the bytes and the first video stream's frame reader.
void OpenVideo(const std::vector<uint8_t>& bytes, Opened& o) {
    o.file = video::FileOpenMemory(bytes.data(), bytes.size());
    ASSERT_NE(o.file, nullptr);
    o.stream = video::FileGetStream(o.file, video::kStreamTypeVideo, 0);
    ASSERT_NE(o.stream, nullptr);
    o.frames = video::StreamGetFrameOpen(o.stream);
    ASSERT_NE(o.frames, nullptr);
}

struct Difference {
    int max = 0;
    double mean = 0;
};

// Compares a decoded frame (header, blue-green-red rows bottom first, padded) with a red-green-blue picture
// stored top row first.
Difference Compare(const uint8_t* frame, const std::vector<uint8_t>& rgb, int width, int height) {
    Difference d;
    const size_t pitch = (size_t(width) * 3 + 3) & ~size_t(3);
    const uint8_t* rows = frame + 40;
    long total = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const int got = rows[size_t(height - 1 - y) * pitch + size_t(x) * 3 + size_t(2 - c)];
                const int want = rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)];
                d.max = std::max(d.max, std::abs(got - want));
                total += std::abs(got - want);
            }
    d.mean = double(total) / (double(width) * height * 3);
    return d;
}

struct CodecCase {
    const char* name;
    AviVideo::Codec codec;
    bool topDown;
    AviIndex index;
    int width, height;
    int maxError;  // JPEG is lossy: a bound on the worst channel error
};

const CodecCase kAviCodecTestCases[] = {
    CodecCase{"Rgb24Relative", AviVideo::Codec::kRgb24, false, AviIndex::kRelative, 5, 3, 0},
    CodecCase{"Rgb24AbsoluteIndex", AviVideo::Codec::kRgb24, false, AviIndex::kAbsolute, 5, 3, 0},
    CodecCase{"Rgb24NoIndex", AviVideo::Codec::kRgb24, false, AviIndex::kNone, 5, 3, 0},
    CodecCase{"Rgb24TopDown", AviVideo::Codec::kRgb24, true, AviIndex::kRelative, 6, 4, 0},
    CodecCase{"Rgb32", AviVideo::Codec::kRgb32, false, AviIndex::kRelative, 7, 2, 0},
    CodecCase{"MjpgWidth33", AviVideo::Codec::kMjpg, false, AviIndex::kRelative, 33, 17, 48},
    CodecCase{"MjpgNoIndex", AviVideo::Codec::kMjpg, false, AviIndex::kNone, 64, 32, 48}};

TEST(AviCodecTest, FramesDecodeToBottomUpRowsPaddedToFour) {
    for (const CodecCase& c : kAviCodecTestCases) {
        SCOPED_TRACE(c.name);
        [&] {
            AviVideo v;
            v.codec = c.codec;
            v.width = c.width;
            v.height = c.height;
            v.topDown = c.topDown;
            for (int i = 0; i < 3; ++i)
                v.frames.push_back(tools::MakeTestPicture(c.width, c.height, i));
            const std::vector<uint8_t> bytes = tools::MakeAvi(v, nullptr, c.index);
            Opened o;
            ASSERT_NO_FATAL_FAILURE(OpenVideo(bytes, o));
            EXPECT_EQ(video::StreamLength(o.stream), 3);
            for (int i : {2, 0, 1}) {
                const uint8_t* frame = video::StreamGetFrame(o.frames, i);
                ASSERT_NE(frame, nullptr) << i;
                EXPECT_EQ(os::LoadLE32(frame), 40u);
                EXPECT_EQ(os::LoadLE32(frame + 4), uint32_t(c.width));
                EXPECT_EQ(os::LoadLE32(frame + 8), uint32_t(c.height));
                EXPECT_EQ(os::LoadLE16(frame + 14), 24u);
                const Difference d = Compare(frame, v.frames[size_t(i)], c.width, c.height);
                EXPECT_LE(d.max, c.maxError) << "frame " << i;
                EXPECT_LE(d.mean, c.maxError / 4.0) << "frame " << i;
            }
            EXPECT_EQ(video::StreamGetFrame(o.frames, 3), nullptr);
            EXPECT_EQ(video::StreamGetFrame(o.frames, -1), nullptr);
        }();
    }
}

TEST(AviTest, TimeAndSampleTruncateThroughRateAndScale) {
    struct Case {
        uint32_t rate, scale;
        int64_t sample;
        int32_t time;  // SampleToTime(sample) == time
        int32_t askTime, toSample;
    };
    // 25 fps: 40 ms a frame. NTSC 30000/1001: frame 1 at 33.37 ms, frame 3 at 100.1 ms. Header values at their
    // limits saturate instead of overflowing on the way; a start + length past 2^31 still converts exactly.
    const Case cases[] = {{25, 1, 3, 120, 119, 2},
                          {25, 1, 0, 0, 40, 1},
                          {30000, 1001, 1, 33, 34, 1},
                          {30000, 1001, 3, 100, 100, 2},
                          {15, 2, 1, 133, 266, 1},
                          {1, 0xFFFFFFFFu, INT32_MAX, INT32_MAX, 0, 0},
                          {1, 0xFFFFFFFFu, INT32_MIN, INT32_MIN, 0, 0},
                          {1, 0xFFFFFFFFu, int64_t(INT32_MAX) * 2, INT32_MAX, 0, 0},
                          {4000, 1, int64_t(INT32_MAX) * 2, 1073741823, INT32_MAX, INT32_MAX},
                          {0xFFFFFFFFu, 1, 0xFFFFFFFFll, 1000, 1000, INT32_MAX}};
    for (const Case& c : cases) {
        AviVideo v;
        v.width = v.height = 4;
        v.rate = c.rate;
        v.scale = c.scale;
        v.frames.push_back(tools::MakeTestPicture(4, 4, 0));
        const std::vector<uint8_t> bytes = tools::MakeAvi(v);
        Opened o;
        ASSERT_NO_FATAL_FAILURE(OpenVideo(bytes, o));
        EXPECT_EQ(video::StreamSampleToTime(o.stream, c.sample), c.time) << c.rate << "/" << c.scale;
        EXPECT_EQ(video::StreamTimeToSample(o.stream, c.askTime), c.toSample) << c.rate << "/" << c.scale;
    }
}

TEST(AviTest, DroppedFrameRepeatsThePreviousPicture) {
    AviVideo v;
    v.width = 4;
    v.height = 2;
    v.frames = {tools::MakeTestPicture(4, 2, 1), {}, tools::MakeTestPicture(4, 2, 3)};
    const std::vector<uint8_t> bytes = tools::MakeAvi(v);
    Opened o;
    ASSERT_NO_FATAL_FAILURE(OpenVideo(bytes, o));
    ASSERT_NE(video::StreamGetFrame(o.frames, 0), nullptr);
    const uint8_t* frame = video::StreamGetFrame(o.frames, 1);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(Compare(frame, v.frames[0], 4, 2).max, 0);
    frame = video::StreamGetFrame(o.frames, 2);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(Compare(frame, v.frames[2], 4, 2).max, 0);
}

TEST(AviTest, PcmAudioReadsAcrossChunks) {
    AviVideo v;
    v.width = v.height = 4;
    v.frames.push_back(tools::MakeTestPicture(4, 4, 0));
    tools::AviAudio a;
    a.rate = 11025;
    a.channels = 2;
    a.bits = 16;
    a.chunkBytes = 300;  // not a multiple of the 4-byte block: samples straddle chunks
    for (int i = 0; i < 2000; ++i)
        a.data.push_back(uint8_t(i * 7 + 3));
    const std::vector<uint8_t> bytes = tools::MakeAvi(v, &a);
    video::AviFile* file = video::FileOpenMemory(bytes.data(), bytes.size());
    ASSERT_NE(file, nullptr);
    video::AviStream* audio = video::FileGetStream(file, video::kStreamTypeAudio, 0);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(video::FileGetStream(file, video::kStreamTypeAudio, 1), nullptr);
    video::StreamInfo info;
    ASSERT_TRUE(video::StreamGetInfo(audio, &info));
    EXPECT_EQ(info.length, 500);
    EXPECT_EQ(info.rate / info.scale, 11025u);

    int32_t formatSize = 0;
    ASSERT_TRUE(video::StreamReadFormat(audio, 0, nullptr, &formatSize));
    ASSERT_GE(formatSize, 16);
    std::vector<uint8_t> format(static_cast<size_t>(formatSize));
    ASSERT_TRUE(video::StreamReadFormat(audio, 0, format.data(), &formatSize));
    EXPECT_EQ(os::LoadLE32(format.data() + 4), 11025u);
    EXPECT_EQ(os::LoadLE16(format.data() + 2), 2u);
    EXPECT_EQ(os::LoadLE16(format.data() + 14), 16u);

    int32_t need = 0, got = 0;
    ASSERT_TRUE(video::StreamRead(audio, 0, 500, nullptr, 0, &need, &got));
    EXPECT_EQ(need, 2000);
    std::vector<uint8_t> all(2000);
    ASSERT_TRUE(video::StreamRead(audio, 0, 500, all.data(), 2000, &need, &got));
    EXPECT_EQ(all, a.data);
    std::vector<uint8_t> part(200);
    ASSERT_TRUE(video::StreamRead(audio, 70, 50, part.data(), 200, nullptr, nullptr));  // bytes 280..480
    EXPECT_TRUE(std::equal(part.begin(), part.end(), a.data.begin() + 280));
    EXPECT_FALSE(video::StreamRead(audio, 450, 51, nullptr, 0, nullptr, nullptr));       // past the end
    EXPECT_FALSE(video::StreamRead(audio, 0, 500, all.data(), 1999, nullptr, nullptr));  // small buffer
    // The video stream is no PCM stream.
    video::AviStream* vids = video::FileGetStream(file, video::kStreamTypeVideo, 0);
    EXPECT_FALSE(video::StreamRead(vids, 0, 1, nullptr, 0, nullptr, nullptr));
    // Streams keep the file alive after the file's own release.
    video::FileRelease(file);
    EXPECT_EQ(video::StreamLength(vids), 1);
    video::StreamRelease(vids);
    video::StreamRelease(audio);
}

std::vector<uint8_t> SmallAvi(AviIndex index = AviIndex::kRelative, AviVideo::Codec codec = AviVideo::Codec::kRgb24) {
    AviVideo v;
    v.codec = codec;
    v.width = 8;
    v.height = 8;
    v.frames = {tools::MakeTestPicture(8, 8, 0), tools::MakeTestPicture(8, 8, 1)};
    return tools::MakeAvi(v, nullptr, index);
}

// Position of a four-character code in the bytes.
size_t Find(const std::vector<uint8_t>& bytes, const char* tag, size_t from = 0) {
    for (size_t i = from; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], tag, 4) == 0)
            return i;
    return std::string::npos;
}

// Heap bytes in use: the sanitizer's count under AddressSanitizer, the C library's otherwise.
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

TEST(AviTest, TheFrameBufferIsMadeForAFrameReallyDecoded) {
    // A header may declare the largest frame while the file holds a few bytes of it: opening the frame reader
    // allocates nothing of that size; the picture is made when a frame decodes (or a dropped one shows black).
    AviVideo v;
    v.width = 8;
    v.height = 8;
    v.frames = {{}, tools::MakeTestPicture(8, 8, 0)};
    std::vector<uint8_t> bytes = tools::MakeAvi(v);
    const size_t strf = Find(bytes, "strf") + 8;
    os::StoreLE32(&bytes[strf + 4], 8192);
    os::StoreLE32(&bytes[strf + 8], 8192);
    Opened o;
    const size_t before = HeapInUse();
    ASSERT_NO_FATAL_FAILURE(OpenVideo(bytes, o));
    EXPECT_LT(HeapInUse() - before, size_t(1) << 20);
    EXPECT_EQ(video::StreamGetFrame(o.frames, -1), nullptr);  // no sample: nothing decoded, nothing made
    EXPECT_LT(HeapInUse() - before, size_t(1) << 20);
    EXPECT_EQ(video::StreamGetFrame(o.frames, 1), nullptr);  // 192 bytes of an 8192 x 8192 frame
    EXPECT_LT(HeapInUse() - before, size_t(1) << 20);
    const uint8_t* black = video::StreamGetFrame(o.frames, 0);  // dropped before any picture: black
    ASSERT_NE(black, nullptr);
    EXPECT_EQ(os::LoadLE32(black + 4), 8192u);
    EXPECT_EQ(black[40], 0);
    EXPECT_EQ(black[40 + 8192 * 3 * 8192 - 1], 0);
}

TEST(AviTest, DamagedFilesAreRefusedOrFailFramesWithoutHarm) {
    // Every cut of the file: the open refuses it or the frames it can reach decode or fail cleanly.
    for (AviVideo::Codec codec : {AviVideo::Codec::kRgb24, AviVideo::Codec::kMjpg}) {
        const std::vector<uint8_t> good = SmallAvi(AviIndex::kRelative, codec);
        for (size_t cut = 0; cut < good.size(); cut += 3) {
            const std::vector<uint8_t> bytes(good.begin(), good.begin() + long(cut));
            video::AviFile* file = video::FileOpenMemory(bytes.data(), bytes.size());
            EXPECT_EQ(file, nullptr) << "cut at " << cut;  // the RIFF size no longer fits
            video::FileRelease(file);
        }
    }

    struct Patch {
        const char* name;
        const char* tag;  // patch the 32-bit word `offset` bytes after this tag
        int offset;
        uint32_t value;
        bool opens;
    };
    const Patch patches[] = {
        {"NotRiff", "RIFF", 0, 0x46464952u + 1, false},
        {"StrfLargerThanItsList", "strf", 4, 0x7FFFFFF0u, false},
        {"IndexEntryOutsideFile", "idx1", 8 + 16 + 8, 0x7FFFFFF0u, false},
        {"IndexSizeOutsideFile", "idx1", 8 + 12, 0x7FFFFFF0u, false},
        {"MoviLargerThanRiff", "movi", -4, 0x7FFFFFF0u, false},
        {"IndexUnmatchedWalksMovi", "idx1", 8 + 8, 3, true},
    };
    for (const Patch& p : patches) {
        std::vector<uint8_t> bytes = SmallAvi();
        const size_t at = Find(bytes, p.tag);
        ASSERT_NE(at, std::string::npos) << p.name;
        os::StoreLE32(&bytes[size_t(long(at) + p.offset)], p.value);
        video::AviFile* file = video::FileOpenMemory(bytes.data(), bytes.size());
        EXPECT_EQ(file != nullptr, p.opens) << p.name;
        if (file) {
            video::AviStream* s = video::FileGetStream(file, video::kStreamTypeVideo, 0);
            video::AviFrameReader* r = video::StreamGetFrameOpen(s);
            EXPECT_NE(video::StreamGetFrame(r, 1), nullptr) << p.name;
            video::StreamGetFrameClose(r);
            video::StreamRelease(s);
        }
        video::FileRelease(file);
    }
}

// Appends 16-byte entries to the file's "idx1", which the builder writes last.
void AppendIndexEntries(std::vector<uint8_t>& bytes, const std::vector<std::vector<uint8_t>>& entries) {
    const size_t idx1 = Find(bytes, "idx1");
    ASSERT_NE(idx1, std::string::npos);
    for (const std::vector<uint8_t>& e : entries)
        bytes.insert(bytes.end(), e.begin(), e.end());
    os::StoreLE32(&bytes[idx1 + 4], uint32_t(bytes.size() - idx1 - 8));
    os::StoreLE32(&bytes[4], uint32_t(bytes.size() - 8));
}

TEST(AviTest, IndexEntriesThatRepeatOrOverlapAChunkAreSkipped) {
    AviVideo v;
    v.width = v.height = 4;
    v.frames = {tools::MakeTestPicture(4, 4, 0), tools::MakeTestPicture(4, 4, 1)};
    tools::AviAudio a;
    a.rate = 8000;
    a.channels = 1;
    a.bits = 8;
    a.chunkBytes = 100;
    for (int i = 0; i < 300; ++i)
        a.data.push_back(uint8_t(i * 5 + 1));
    const std::vector<uint8_t> good = tools::MakeAvi(v, &a);
    const size_t idx1 = Find(good, "idx1") + 8;
    auto entry = [&](size_t n) {
        return std::vector<uint8_t>(good.begin() + long(idx1 + 16 * n), good.begin() + long(idx1 + 16 * n + 16));
    };
    // Entries 0 and 1 are the frames, 2 to 4 the audio chunks.
    std::vector<uint8_t> inside = entry(3);  // 20 bytes from the middle of the second audio chunk
    os::StoreLE32(&inside[8], os::LoadLE32(&inside[8]) + 40);
    os::StoreLE32(&inside[12], 20);
    std::vector<uint8_t> straddling = entry(3);  // the last 10 bytes of one chunk and the header of the next
    os::StoreLE32(&straddling[8], os::LoadLE32(&straddling[8]) + 90);
    os::StoreLE32(&straddling[12], 30);
    std::vector<uint8_t> videoAsAudio = entry(0);  // a frame's bytes listed as audio
    std::memcpy(&videoAsAudio[0], "01wb", 4);
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> extra;
    };
    const Case cases[] = {
        {"Repeated", {entry(2), entry(3), entry(4), entry(2)}},
        {"RepeatedManyTimes", std::vector<std::vector<uint8_t>>(1000, entry(4))},
        {"InsideAnother", {inside}},
        {"Straddling", {straddling}},
        {"VideoBytesAsAudio", {videoAsAudio}},
        {"RepeatedFrame", {entry(1)}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        ASSERT_NO_FATAL_FAILURE(AppendIndexEntries(bytes, c.extra));
        video::AviFile* file = video::FileOpenMemory(bytes.data(), bytes.size());
        ASSERT_NE(file, nullptr) << c.name;
        video::AviStream* audio = video::FileGetStream(file, video::kStreamTypeAudio, 0);
        int32_t need = 0;
        EXPECT_TRUE(video::StreamRead(audio, 0, 300, nullptr, 0, &need, nullptr)) << c.name;
        EXPECT_FALSE(video::StreamRead(audio, 0, 301, nullptr, 0, nullptr, nullptr)) << c.name;
        std::vector<uint8_t> all(300);
        EXPECT_TRUE(video::StreamRead(audio, 0, 300, all.data(), 300, nullptr, nullptr)) << c.name;
        EXPECT_EQ(all, a.data) << c.name;
        video::AviStream* vids = video::FileGetStream(file, video::kStreamTypeVideo, 0);
        video::AviFrameReader* frames = video::StreamGetFrameOpen(vids);
        EXPECT_NE(video::StreamGetFrame(frames, 1), nullptr) << c.name;
        EXPECT_EQ(video::StreamGetFrame(frames, 2), nullptr) << c.name;  // no third frame
        video::StreamGetFrameClose(frames);
        video::StreamRelease(vids);
        video::StreamRelease(audio);
        video::FileRelease(file);
    }
}

// A stream whose format gives a frame size outside 1..8192 on either side gets no frame reader, whichever the codec;
// a height of -2147483648 (as a fuzzer made it, in a Motion JPEG stream) is refused without negating it.
TEST(AviTest, FrameSizesOutsideTheLimitsGetNoReader) {
    struct Row {
        const char* name;
        int offset;  // into the format after "strf" and its size: 4 width, 8 height
        int32_t value;
    };
    const Row rows[] = {
        {"HeightIntMin", 8, INT32_MIN},
        {"HeightZero", 8, 0},
        {"HeightPastTheLimit", 8, video::kMaxFrameSide + 1},
        {"TopDownPastTheLimit", 8, -video::kMaxFrameSide - 1},
        {"WidthNegative", 4, -8},
        {"WidthZero", 4, 0},
    };
    for (AviVideo::Codec codec : {AviVideo::Codec::kMjpg, AviVideo::Codec::kRgb24})
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            std::vector<uint8_t> bytes = SmallAvi(AviIndex::kRelative, codec);
            os::StoreLE32(&bytes[Find(bytes, "strf") + 8 + size_t(row.offset)], uint32_t(row.value));
            video::AviFile* file = video::FileOpenMemory(bytes.data(), bytes.size());
            ASSERT_NE(file, nullptr);
            video::AviStream* stream = video::FileGetStream(file, video::kStreamTypeVideo, 0);
            ASSERT_NE(stream, nullptr);
            EXPECT_EQ(video::StreamGetFrameOpen(stream), nullptr);
            video::StreamRelease(stream);
            video::FileRelease(file);
        }
}

TEST(AviTest, FramesThatDoNotDecodeFailAndOtherCodecsHaveNoDecompressor) {
    // A raw frame chunk shorter than its rows.
    {
        AviVideo v;
        v.width = 8;
        v.height = 8;
        v.frames = {tools::MakeTestPicture(8, 8, 0)};
        std::vector<uint8_t> bytes = tools::MakeAvi(v);
        const size_t at = Find(bytes, "00db");
        const size_t idx = Find(bytes, "00db", Find(bytes, "idx1"));
        os::StoreLE32(&bytes[at + 4], 8 * 3 * 8 - 1);
        os::StoreLE32(&bytes[idx + 12], 8 * 3 * 8 - 1);
        Opened o;
        ASSERT_NO_FATAL_FAILURE(OpenVideo(bytes, o));
        EXPECT_EQ(video::StreamGetFrame(o.frames, 0), nullptr);
    }
    // A Motion JPEG frame with its entropy-coded data scrambled, and one of the wrong size.
    {
        std::vector<uint8_t> bytes = SmallAvi(AviIndex::kRelative, AviVideo::Codec::kMjpg);
        const size_t sof = Find(bytes, "00dc") + 8;
        for (size_t i = sof; i < sof + 4; ++i)
            bytes[i] = 0x55;  // no SOI marker any more
        Opened o;
        ASSERT_NO_FATAL_FAILURE(OpenVideo(bytes, o));
        EXPECT_EQ(video::StreamGetFrame(o.frames, 0), nullptr);
        EXPECT_NE(video::StreamGetFrame(o.frames, 1), nullptr);
    }
    {
        std::vector<uint8_t> bytes = SmallAvi(AviIndex::kRelative, AviVideo::Codec::kMjpg);
        os::StoreLE32(&bytes[Find(bytes, "strf") + 8 + 4], 9);  // stream says 9 wide, the JPEG is 8
        Opened o;
        ASSERT_NO_FATAL_FAILURE(OpenVideo(bytes, o));
        EXPECT_EQ(video::StreamGetFrame(o.frames, 0), nullptr);
    }
    // A progressive frame declaring 65312 x 255 in a 32 x 16 stream (as a fuzzer made it): refused from its
    // header, before its scans are decoded into a picture of that size (which took seconds a frame).
    {
        AviVideo v;
        v.codec = AviVideo::Codec::kMjpg;
        v.width = 32;
        v.height = 16;
        v.coding.progressive = true;
        v.frames = {tools::MakeTestPicture(32, 16, 0)};
        std::vector<uint8_t> bytes = tools::MakeAvi(v);
        const uint8_t sof2[] = {0xFF, 0xC2};
        const auto sof = std::search(bytes.begin(), bytes.end(), std::begin(sof2), std::end(sof2));
        ASSERT_NE(sof, bytes.end());
        const uint8_t size[] = {0x00, 0xFF, 0xFF, 0x20};  // rows, then columns, big-endian
        std::copy(std::begin(size), std::end(size), sof + 5);
        Opened o;
        ASSERT_NO_FATAL_FAILURE(OpenVideo(bytes, o));
        EXPECT_EQ(video::StreamGetFrame(o.frames, 0), nullptr);
    }
    struct Format {
        const char* name;
        uint32_t compression;
        uint16_t bits;
    };
    const Format formats[] = {{"Xvid", 0x44495658u, 24}, {"Rgb16", 0, 16}, {"Rgb8", 0, 8}, {"Rle8", 1, 8}};
    for (const Format& f : formats) {
        std::vector<uint8_t> bytes = SmallAvi();
        const size_t strf = Find(bytes, "strf") + 8;
        os::StoreLE16(&bytes[strf + 14], f.bits);
        os::StoreLE32(&bytes[strf + 16], f.compression);
        video::AviFile* file = video::FileOpenMemory(bytes.data(), bytes.size());
        ASSERT_NE(file, nullptr) << f.name;
        video::AviStream* s = video::FileGetStream(file, video::kStreamTypeVideo, 0);
        EXPECT_EQ(video::StreamGetFrameOpen(s), nullptr) << f.name;
        video::StreamRelease(s);
        video::FileRelease(file);
    }
}

TEST(AviTest, OpensLooseFilesCaseInsensitively) {
    os::TempDir dir("zx_avi");
    const std::vector<uint8_t> bytes = SmallAvi();
    dir.Write("Movies/Intro.AVI", std::string(bytes.begin(), bytes.end()));
    video::AviFile* file = video::FileOpen((dir.path() + "\\movies\\intro.avi").c_str());
    ASSERT_NE(file, nullptr);
    video::AviStream* s = video::FileGetStream(file, video::kStreamTypeVideo, 0);
    video::AviFrameReader* r = video::StreamGetFrameOpen(s);
    EXPECT_NE(video::StreamGetFrame(r, 1), nullptr);
    video::StreamGetFrameClose(r);
    video::StreamRelease(s);
    video::FileRelease(file);
    EXPECT_EQ(video::FileOpen((dir.path() + "/missing.avi").c_str()), nullptr);
    dir.Write("text.avi", std::string("RIFF\x04\0\0\0WAVE", 12));
    EXPECT_EQ(video::FileOpen((dir / "text.avi").c_str()), nullptr);
}

class StripeSource : public video::FakeFrameSource {
public:
    bool Open(const char* path, Movie* movie) override {
        if (std::strcmp(path, "fake.avi") != 0)
            return false;
        *movie = {3, 2, 10, 1, 4};
        return true;
    }
    bool Paint(const char*, int32_t sample, uint8_t* rows, int pitch) override {
        if (sample == 2)
            return false;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3 * 3; ++x)
                rows[y * pitch + x] = uint8_t(sample * 10 + y);
        return true;
    }
};

TEST(AviTest, FakeFrameSourcePaintsClaimedPaths) {
    StripeSource source;
    video::SetFakeFrameSource(&source);
    video::AviFile* file = video::FileOpen("fake.avi");
    ASSERT_NE(file, nullptr);
    video::AviStream* s = video::FileGetStream(file, video::kStreamTypeVideo, 0);
    EXPECT_EQ(video::StreamSampleToTime(s, 4), 400);
    video::AviFrameReader* r = video::StreamGetFrameOpen(s);
    const uint8_t* frame = video::StreamGetFrame(r, 3);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(os::LoadLE32(frame + 4), 3u);
    EXPECT_EQ(frame[40], 30);
    EXPECT_EQ(frame[40 + 12], 31);  // row pitch 9 padded to 12
    EXPECT_EQ(video::StreamGetFrame(r, 2), nullptr);
    EXPECT_EQ(video::StreamGetFrame(r, 4), nullptr);
    video::StreamGetFrameClose(r);
    video::StreamRelease(s);
    video::FileRelease(file);
    EXPECT_EQ(video::FileOpen("other.avi"), nullptr);
    video::SetFakeFrameSource(nullptr);
    EXPECT_EQ(video::FileOpen("fake.avi"), nullptr);
}

// --- ffmpeg as a peer: files it writes, frames it decodes. Skipped where ffmpeg is not installed. ---

struct PeerCase {
    const char* name;
    const char* codec;  // ffmpeg encoder arguments
    const char* pixelFormat;
    int maxError;
};

class AviFfmpegPeerTest : public testing::TestWithParam<PeerCase> {};

TEST_P(AviFfmpegPeerTest, FramesMatchFfmpegsOwnDecode) {
    std::string ffmpeg;
    if (!tools::FindFfmpeg(&ffmpeg))
        GTEST_SKIP() << "ffmpeg is not installed";
    const PeerCase& c = GetParam();
    os::TempDir dir("zx_avi_peer");
    const int width = 33, height = 20, frames = 4;
    const std::string avi = dir / "peer.avi";
    const std::string raw = dir / "peer.rgb";
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // A smooth picture, the same on every run (the source picks random colours and a random line unless both are
    // given): on hard colour edges the two decoders' 4:2:0 chroma upsampling differ by over 100 levels, which would
    // hide what the comparison is for (channel order, row order, padding, frame order).
    ASSERT_TRUE(tools::RunProgram(
        ffmpeg, {"-v",
                 "error",
                 "-y",
                 "-f",
                 "lavfi",
                 "-i",
                 "gradients=size=" + size + ":rate=10:speed=0.05:c0=0x3060a0:c1=0xd0a040:x0=0:y0=0:x1=32:y1=19",
                 "-f",
                 "lavfi",
                 "-i",
                 "sine=frequency=440:sample_rate=22050",
                 "-t",
                 "0.4",
                 "-frames:v",
                 std::to_string(frames),
                 "-c:v",
                 c.codec,
                 "-pix_fmt",
                 c.pixelFormat,
                 "-c:a",
                 "pcm_s16le",
                 avi}));
    // ffmpeg's decode of its own file, as top-first red-green-blue.
    ASSERT_TRUE(
        tools::RunProgram(ffmpeg, {"-v", "error", "-y", "-i", avi, "-f", "rawvideo", "-pix_fmt", "rgb24", raw}));
    const std::string decoded = dir.Read("peer.rgb");
    const size_t frameBytes = size_t(width) * height * 3;
    ASSERT_GE(decoded.size(), frameBytes * frames);

    video::AviFile* file = video::FileOpen(avi.c_str());
    ASSERT_NE(file, nullptr);
    video::AviStream* s = video::FileGetStream(file, video::kStreamTypeVideo, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(video::StreamLength(s), frames);
    EXPECT_EQ(video::StreamSampleToTime(s, 1), 100);
    video::AviFrameReader* r = video::StreamGetFrameOpen(s);
    ASSERT_NE(r, nullptr);
    for (int i = 0; i < frames; ++i) {
        const uint8_t* frame = video::StreamGetFrame(r, i);
        ASSERT_NE(frame, nullptr) << i;
        const std::vector<uint8_t> want(decoded.begin() + long(frameBytes * size_t(i)),
                                        decoded.begin() + long(frameBytes * size_t(i + 1)));
        const Difference d = Compare(frame, want, width, height);
        EXPECT_LE(d.max, c.maxError) << "frame " << i;
        EXPECT_LE(d.mean, 3.0) << "frame " << i;
    }
    video::AviStream* a = video::FileGetStream(file, video::kStreamTypeAudio, 0);
    ASSERT_NE(a, nullptr);
    int32_t bytes = 0;
    EXPECT_TRUE(video::StreamRead(a, 0, 1, nullptr, 0, &bytes, nullptr));
    EXPECT_EQ(bytes, 2);  // one 16-bit mono sample
    video::StreamRelease(a);
    video::StreamGetFrameClose(r);
    video::StreamRelease(s);
    video::FileRelease(file);
}

// ffmpeg converts to 4:2:0 and back with its own filters; libjpeg upsamples differently, hence the bound.
INSTANTIATE_TEST_SUITE_P(Peer, AviFfmpegPeerTest,
                         testing::Values(PeerCase{"Mjpeg", "mjpeg", "yuvj420p", 64},
                                         PeerCase{"RawBgr24", "rawvideo", "bgr24", 0}),
                         [](const testing::TestParamInfo<PeerCase>& info) { return std::string(info.param.name); });

}  // namespace
