// Test-only builder of RIFF AVI files (see avi_builder.h); MJPG frames are encoded with libjpeg.
#include "tools/avi_builder.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <jpeglib.h>

#include "platform/os/byte_order.h"

namespace tools {
namespace {

// Builds a RIFF AVI file in memory as one growing byte vector, with nested chunks whose sizes are
// patched once their contents are known. MakeAvi writes the stream headers first, then the frame
// and audio chunks, and notes each one's place for the index at the end. Opens and closes must
// pair up innermost first, because a size is measured from its field to the current end of the
// bytes. Raw frames are rearranged to the stored row and colour order, while MJPG frames go
// through libjpeg. The last functions make a test picture, look for ffmpeg and run a program.
class Writer {
public:
    std::vector<uint8_t> bytes;

    size_t Tag(const char* fourCC) {
        const size_t at = bytes.size();
        bytes.insert(bytes.end(), fourCC, fourCC + 4);
        return at;
    }
    void U16(uint32_t v) {
        uint8_t b[2];
        os::StoreLE16(b, uint16_t(v));
        bytes.insert(bytes.end(), b, b + 2);
    }
    void U32(uint32_t v) {
        uint8_t b[4];
        os::StoreLE32(b, v);
        bytes.insert(bytes.end(), b, b + 4);
    }
    // Opens a chunk (or a list when listType is given); returns the position of its size field.
    size_t Open(const char* id, const char* listType = nullptr) {
        // The return value is a position and not a pointer, because the vector may move its bytes
        // as it grows. The size stays 0 until Close patches it.
        Tag(id);
        const size_t sizeAt = bytes.size();
        U32(0);
        if (listType)
            Tag(listType);
        return sizeAt;
    }
    void Close(size_t sizeAt) {
        // The size leaves out the id and the size field itself but counts a list type. It is
        // stored before the pad byte is added, so padding is not counted: 3 bytes of data give
        // size 3 and take 12 bytes with header and pad. An enclosing list closes later and so does
        // count its children's padding.
        os::StoreLE32(&bytes[sizeAt], uint32_t(bytes.size() - sizeAt - 4));
        if (bytes.size() & 1)
            bytes.push_back(0);
    }
    void Chunk(const char* id, const uint8_t* data, size_t size) {
        const size_t at = Open(id);
        bytes.insert(bytes.end(), data, data + size);
        Close(at);
    }
};

// Rows as the file stores them: blue-green-red (+ a zero byte at 32 bits), padded to 4, bottom row first
// unless topDown.
std::vector<uint8_t> RawFrame(const AviVideo& v, const std::vector<uint8_t>& rgb) {
    const int bytes = v.codec == AviVideo::Codec::kRgb32 ? 4 : 3;
    // Rounds the row up to a multiple of 4: 5 pixels at 24 bits are 15 bytes, and (15 + 3) & ~3
    // gives 16.
    const size_t pitch = (size_t(v.width) * size_t(bytes) + 3) & ~size_t(3);
    // The zero fill supplies the row padding and the fourth byte of 32-bit pixels, which the loop
    // never writes.
    std::vector<uint8_t> out(pitch * size_t(v.height), 0);
    for (int y = 0; y < v.height; ++y) {
        // For a height of 4 stored bottom-up, output row 0 takes source row 3.
        const int srcRow = v.topDown ? y : v.height - 1 - y;
        for (int x = 0; x < v.width; ++x) {
            const uint8_t* s = &rgb[(size_t(srcRow) * size_t(v.width) + size_t(x)) * 3];
            uint8_t* d = &out[size_t(y) * pitch + size_t(x) * size_t(bytes)];
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
    }
    return out;
}

// The id has room for its terminating zero, though only its four characters reach the file.
struct IndexEntry {
    char id[5];
    uint32_t offset;  // of the chunk header, from the "movi" list type
    uint32_t size;
};

// The chunk id of a stream's data: its two-digit number, then the kind ("00dc", "02wb").
std::string ChunkId(int stream, const char* kind) {
    // Stream 12 with "wb" gives "12wb". Numbers must stay within 0 to 99 for both characters to be
    // digits.
    return std::string{char('0' + stream / 10), char('0' + stream % 10), kind[0], kind[1]};
}

void VideoStreamList(Writer& w, const AviVideo& video) {
    const bool mjpg = video.codec == AviVideo::Codec::kMjpg;
    const int bits = video.codec == AviVideo::Codec::kRgb32 ? 32 : 24;
    const size_t strl = w.Open("LIST", "strl");
    const size_t strh = w.Open("strh");
    w.Tag("vids");
    w.Tag(mjpg ? "MJPG" : "DIB ");
    for (int i = 0; i < 3; ++i)
        w.U32(0);  // flags, priority + language, initial frames
    // Scale comes before rate, and a reader divides rate by scale to get frames per second.
    w.U32(video.scale);
    w.U32(video.rate);
    w.U32(0);
    // The length in frames, with empty (dropped) frames counted too, so that the timing holds.
    w.U32(uint32_t(video.frames.size()));
    for (int i = 0; i < 3; ++i)
        w.U32(0);  // buffer size, quality, sample size
    for (int i = 0; i < 2; ++i)
        w.U32(0);  // frame rectangle
    w.Close(strh);
    const size_t strf = w.Open("strf");
    // The format is a 40-byte BITMAPINFOHEADER that starts with its own size.
    w.U32(40);
    w.U32(uint32_t(video.width));
    // A negative height marks rows stored top first, which must agree with the row order RawFrame
    // uses.
    w.U32(uint32_t(video.topDown ? -video.height : video.height));
    w.U16(1);
    w.U16(uint32_t(bits));
    if (mjpg)
        w.Tag("MJPG");
    else
        w.U32(0);
    // The size of one uncompressed picture with the same row rounding as RawFrame: 5 x 2 pixels at
    // 24 bits give 16 * 2 = 32. MJPG states this size too, not that of its coded frames.
    w.U32(uint32_t(((size_t(video.width) * size_t(bits / 8) + 3) & ~size_t(3)) * size_t(video.height)));
    for (int i = 0; i < 4; ++i)
        w.U32(0);
    w.Close(strf);
    w.Close(strl);
}

void AudioStreamList(Writer& w, const AviAudio& audio) {
    // Bytes of one sample across all channels: 2 channels of 16 bits give 4.
    const uint32_t blockAlign = uint32_t(audio.channels * audio.bits / 8);
    const size_t strl = w.Open("LIST", "strl");
    const size_t strh = w.Open("strh");
    w.Tag("auds");
    w.U32(0);
    for (int i = 0; i < 3; ++i)
        w.U32(0);
    // With the block size as scale and bytes per second as rate, rate / scale comes out as samples
    // per second, and the stream is counted in blocks.
    w.U32(blockAlign);
    w.U32(uint32_t(audio.rate) * blockAlign);
    w.U32(0);
    // Only whole blocks count towards the length. The test avoids a division by zero when channels
    // or bits is 0.
    w.U32(blockAlign ? uint32_t(audio.data.size() / blockAlign) : 0);
    w.U32(0);
    w.U32(0);
    w.U32(blockAlign);
    w.U32(0);
    w.U32(0);
    w.Close(strh);
    const size_t strf = w.Open("strf");
    w.U16(1);  // PCM
    w.U16(uint32_t(audio.channels));
    w.U32(uint32_t(audio.rate));
    w.U32(uint32_t(audio.rate) * blockAlign);
    w.U16(blockAlign);
    w.U16(uint32_t(audio.bits));
    // No extra format bytes follow, which makes this the 18-byte form of the wave format.
    w.U16(0);
    w.Close(strf);
    w.Close(strl);
}

// A stream of another type ("txts") with a header and a format, and no data.
void TextStreamList(Writer& w) {
    const size_t strl = w.Open("LIST", "strl");
    const size_t strh = w.Open("strh");
    w.Tag("txts");
    for (int i = 0; i < 4; ++i)
        w.U32(0);  // handler, flags, priority + language, initial frames
    w.U32(1);
    w.U32(1);
    for (int i = 0; i < 7; ++i)
        w.U32(0);  // start, length, buffer size, quality, sample size, frame rectangle
    w.Close(strh);
    const char text[] = "subtitle";
    // The format is the 8 letters without the terminating zero.
    w.Chunk("strf", reinterpret_cast<const uint8_t*>(text), sizeof text - 1);
    w.Close(strl);
}

}  // namespace

std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& samples, int width, int height, int quality, int components,
                                const JpegCoding& coding) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    // The standard error manager ends the process on a fatal libjpeg error, so there is no failure
    // result to return.
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // With a null buffer and size 0, libjpeg allocates the output itself and enlarges it as
    // needed. The caller must free it.
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the input colour space, so that is set before. They also reset the
    // coding choices, so everything below has to come after.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (coding.progressive)
        jpeg_simple_progression(&cinfo);
    cinfo.arith_code = coding.arithmetic;
    cinfo.optimize_coding = coding.optimize;
    cinfo.restart_in_rows = coding.restartRows;
    if (components == 3) {
        // Component 0 is the brightness after libjpeg's default conversion to YCbCr. The two
        // colour components keep factors of 1 x 1, so these values alone set the subsampling.
        cinfo.comp_info[0].h_samp_factor = coding.lumaH;
        cinfo.comp_info[0].v_samp_factor = coding.lumaV;
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg advances next_scanline with each row written. At width 4 with 3 components, row
        // 2 starts at sample 24.
        JSAMPROW row = const_cast<uint8_t*>(&samples[size_t(cinfo.next_scanline) * size_t(width) * size_t(components)]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The buffer's final address and size are set by the finish call, so the copy comes after it.
    std::vector<uint8_t> jpeg(out, out + outSize);
    std::free(out);
    return jpeg;
}

std::vector<uint8_t> MakeAvi(const AviVideo& video, const AviAudio* audio, const AviLayout& layout) {
    const int videoStreams = std::max(layout.videoStreams, 1);
    const int streams = videoStreams + (audio ? 1 : 0) + (layout.textStream ? 1 : 0);
    const uint8_t padding[6] = {};
    Writer w;
    const size_t riff = w.Open("RIFF", "AVI ");
    const size_t hdrl = w.Open("LIST", "hdrl");
    const size_t avih = w.Open("avih");
    // Microseconds per frame: rate 25 and scale 1 give 40000, and 30000 / 1001 gives 33366 after
    // truncation. The 64-bit constant keeps the product from overflowing.
    w.U32(video.rate ? uint32_t(1000000ull * video.scale / video.rate) : 0);
    for (int i = 0; i < 3; ++i)
        w.U32(0);
    w.U32(uint32_t(video.frames.size()));
    w.U32(0);
    w.U32(uint32_t(streams));
    w.U32(0);
    w.U32(uint32_t(video.width));
    w.U32(uint32_t(video.height));
    for (int i = 0; i < 4; ++i)
        w.U32(0);
    w.Close(avih);
    if (layout.junk)
        w.Chunk("JUNK", padding, sizeof padding);
    for (int v = 0; v < videoStreams; ++v)
        VideoStreamList(w, video);
    if (audio)
        AudioStreamList(w, *audio);
    if (layout.textStream)
        TextStreamList(w);
    w.Close(hdrl);

    const size_t movi = w.Open("LIST", "movi");
    // Open returned the place of the size field, and the list type sits 4 bytes after it. Index
    // offsets count from there.
    const size_t moviTag = movi + 4;
    std::vector<IndexEntry> entries;
    auto add = [&](const std::string& id, const uint8_t* data, size_t size) {
        IndexEntry e{};
        std::memcpy(e.id, id.c_str(), 5);
        // Taken before the chunk is appended, so it points at the chunk's header. Inside a "rec "
        // list it still counts from "movi".
        e.offset = uint32_t(w.bytes.size() - moviTag);
        e.size = uint32_t(size);
        entries.push_back(e);
        w.Chunk(id.c_str(), data, size);
    };
    if (layout.junk)
        w.Chunk("JUNK", padding, 3);
    const bool mjpg = video.codec == AviVideo::Codec::kMjpg;
    // Each frame is coded once and the result is shared by all video streams.
    std::vector<std::vector<uint8_t>> frames;
    for (const std::vector<uint8_t>& rgb : video.frames) {
        frames.emplace_back();
        if (!rgb.empty())
            frames.back() = mjpg ? EncodeJpeg(rgb, video.width, video.height, video.quality, 3, video.coding)
                                 : RawFrame(video, rgb);
    }
    const size_t step = audio ? size_t(audio->chunkBytes > 0 ? audio->chunkBytes : 4096) : 0;
    // Rounds up so that a short tail gets its own chunk: 10000 bytes in steps of 4096 make 3
    // chunks, the last of 1808 bytes.
    const size_t audioChunks = audio ? (audio->data.size() + step - 1) / step : 0;
    auto addAudio = [&](size_t chunk) {
        const size_t at = chunk * step, n = std::min(step, audio->data.size() - at);
        add(ChunkId(videoStreams, "wb"), audio->data.data() + at, n);
    };
    const char* frameKind = mjpg ? "dc" : "db";
    if (layout.recLists) {
        // Runs to the longer of the two, so the lists after the shorter one ends hold only frames
        // or only audio.
        for (size_t i = 0; i < std::max(frames.size(), audioChunks); ++i) {
            const size_t rec = w.Open("LIST", "rec ");
            for (int v = 0; v < videoStreams && i < frames.size(); ++v)
                add(ChunkId(v, frameKind), frames[i].data(), frames[i].size());
            if (i < audioChunks)
                addAudio(i);
            w.Close(rec);
        }
    } else {
        for (int v = 0; v < videoStreams; ++v)
            for (const std::vector<uint8_t>& f : frames)
                add(ChunkId(v, frameKind), f.data(), f.size());
        for (size_t i = 0; i < audioChunks; ++i)
            addAudio(i);
    }
    w.Close(movi);

    if (layout.index != AviIndex::kNone) {
        const size_t idx1 = w.Open("idx1");
        auto entry = [&](const char* id, uint32_t flags, uint32_t offset, uint32_t size) {
            w.Tag(id);
            w.U32(flags);
            w.U32(layout.index == AviIndex::kAbsolute ? uint32_t(offset + moviTag) : offset);
            w.U32(size);
        };
        // Describes the junk chunk at the start of "movi": the 4-byte list type puts its header at
        // offset 4, and it holds 3 bytes.
        if (layout.junk)
            entry("JUNK", 0, 4, 3);  // names no stream: skipped
        for (const IndexEntry& e : entries)
            entry(e.id, 0x10, e.offset, e.size);  // key frames
        w.Close(idx1);
    }
    w.Close(riff);
    return w.bytes;
}

std::vector<uint8_t> MakeTestPicture(int width, int height, int seed) {
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            // Red runs from 0 at the left edge to 255 at the right, and green does the same
            // downwards. A side of 1 divides by 1 instead of 0.
            p[0] = uint8_t((x * 255) / (width > 1 ? width - 1 : 1));
            p[1] = uint8_t((y * 255) / (height > 1 ? height - 1 : 1));
            // Blue is the same over the whole picture and tells seeds apart. It wraps at 256, so
            // seed 6 gives 260, stored as 4.
            p[2] = uint8_t(seed * 40 + 20);
        }
    return rgb;
}

bool FindFfmpeg(std::string* path) {
    const char* env = std::getenv("PATH");
    const std::string dirs = env ? env : "/usr/bin:/bin";
    // The last entry sets end to the string's size, so start moves one past it and the loop stops.
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/ffmpeg";
        if (access(candidate.c_str(), X_OK) == 0) {
            *path = candidate;
            return true;
        }
        start = end + 1;
    }
    return false;
}

bool RunProgram(const std::string& program, const std::vector<std::string>& args) {
    // The program is also its own first argument. The pointers refer to the callers' strings,
    // which outlive the call.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    // There is no search along PATH here, so program must be a path, such as the one FindFfmpeg
    // gives.
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    // An end by signal counts as failure, as does any nonzero exit code.
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tools
