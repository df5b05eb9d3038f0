// Frame decompressors of the AVI reader: uncompressed 24/32-bit rows and Motion JPEG (libjpeg-turbo), both
// delivered as a bitmap header followed by 24-bit blue-green-red rows, bottom row first, padded to 4 bytes.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "platform/os/byte_order.h"
#include "platform/video/video_local.h"

namespace video {
namespace {

constexpr int kHeaderBytes = 40;

enum class Codec { kRgb24, kRgb32, kMjpg, kFake };

struct JpegError {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void JpegErrorExit(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    VideoLog("AVI: MJPG frame: %s", text);
    longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

void JpegSilent(j_common_ptr) {}

}  // namespace

struct AviFrameReader {
    AviStream* stream = nullptr;
    Codec codec = Codec::kRgb24;
    int width = 0;
    int height = 0;
    bool topDown = false;        // uncompressed rows stored top row first (negative height)
    size_t pitch = 0;            // output row bytes, padded to 4
    std::vector<uint8_t> out;    // header + rows, made when the first picture is decoded
    std::vector<uint8_t> chunk;  // the compressed or raw bytes of the frame being decoded
    int32_t decoded = -1;        // the sample the output holds
};

namespace {

// The output picture, made (black) on first use: a header may declare the largest frame without the file holding
// a byte of it, so nothing that size is allocated before a frame is really decoded.
uint8_t* Rows(AviFrameReader& r) {
    if (r.out.empty()) {
        const size_t image = r.pitch * size_t(r.height);
        r.out.assign(kHeaderBytes + image, 0);
        uint8_t* h = r.out.data();
        os::StoreLE32(h, kHeaderBytes);
        os::StoreLE32(h + 4, uint32_t(r.width));
        os::StoreLE32(h + 8, uint32_t(r.height));
        os::StoreLE16(h + 12, 1);
        os::StoreLE16(h + 14, 24);
        os::StoreLE32(h + 20, uint32_t(image));
    }
    return r.out.data() + kHeaderBytes;
}

bool DecodeRgb(AviFrameReader& r) {
    const int bytes = r.codec == Codec::kRgb24 ? 3 : 4;
    const size_t srcPitch = (size_t(r.width) * size_t(bytes) + 3) & ~size_t(3);
    if (r.chunk.size() < srcPitch * size_t(r.height)) {
        VideoLog("AVI: frame of %zu bytes is short of %zu", r.chunk.size(), srcPitch * size_t(r.height));
        return false;
    }
    uint8_t* rows = Rows(r);
    for (int y = 0; y < r.height; ++y) {
        // Output row 0 is the bottom row of the picture.
        const int srcRow = r.topDown ? r.height - 1 - y : y;
        const uint8_t* src = r.chunk.data() + size_t(srcRow) * srcPitch;
        uint8_t* dst = rows + size_t(y) * r.pitch;
        if (bytes == 3) {
            std::memcpy(dst, src, size_t(r.width) * 3);
        } else {
            for (int x = 0; x < r.width; ++x, src += 4, dst += 3) {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
            }
        }
    }
    return true;
}

bool DecodeMjpg(AviFrameReader& r) {
    jpeg_decompress_struct cinfo;
    JpegError error;
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = JpegErrorExit;
    error.pub.output_message = JpegSilent;  // warnings (a corrupt tail) do not flood the log
    jpeg_create_decompress(&cinfo);
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Motion JPEG frames often leave out the Huffman tables; libjpeg-turbo then uses the standard ones.
    jpeg_mem_src(&cinfo, r.chunk.data(), static_cast<unsigned long>(r.chunk.size()));
    jpeg_read_header(&cinfo, TRUE);
    // The size is checked before decoding starts: starting reads all of a progressive frame's scans into
    // coefficients of the size the frame declares, which a few hundred bytes could make 65000 x 255.
    if (int(cinfo.image_width) != r.width || int(cinfo.image_height) != r.height) {
        VideoLog("AVI: MJPG frame of %u x %u in a %d x %d stream", cinfo.image_width, cinfo.image_height, r.width,
                 r.height);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    if (int(cinfo.output_width) != r.width || int(cinfo.output_height) != r.height || cinfo.output_components != 3) {
        VideoLog("AVI: MJPG frame decodes to %u x %u x %d", cinfo.output_width, cinfo.output_height,
                 cinfo.output_components);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    uint8_t* rows = Rows(r);
    while (cinfo.output_scanline < cinfo.output_height) {
        // JPEG rows come top first; the output is bottom first.
        JSAMPROW row = rows + size_t(r.height - 1 - int(cinfo.output_scanline)) * r.pitch;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

AviFrameReader* StreamGetFrameOpen(AviStream* stream) {
    if (!stream)
        return nullptr;
    const StreamData& s = stream->data();
    if (s.info.type != kStreamTypeVideo || s.format.size() < 20) {
        VideoLog("AVI: no video format to decode");
        return nullptr;
    }
    const int32_t width = int32_t(os::LoadLE32(s.format.data() + 4));
    const int32_t height = int32_t(os::LoadLE32(s.format.data() + 8));
    const uint16_t bits = os::LoadLE16(s.format.data() + 14);
    const uint32_t compression = os::LoadLE32(s.format.data() + 16);
    // Negated in 64 bits: a height of -2147483648 has no 32-bit opposite.
    const int64_t rows = height < 0 ? -int64_t(height) : height;
    if (width <= 0 || rows <= 0 || width > kMaxFrameSide || rows > kMaxFrameSide) {
        VideoLog("AVI: frame size %d x %d", width, height);
        return nullptr;
    }
    Codec codec;
    if (stream->file->fake)
        codec = Codec::kFake;
    else if (compression == kCompressionRgb && (bits == 24 || bits == 32))
        codec = bits == 24 ? Codec::kRgb24 : Codec::kRgb32;
    else if ((compression | 0x20202020u) == (kCompressionMjpg | 0x20202020u) && height > 0)
        codec = Codec::kMjpg;
    else {
        VideoLog("AVI: no decompressor for code 0x%08X at %u bits", compression, bits);
        return nullptr;
    }
    AviFrameReader* r = new AviFrameReader;
    r->stream = stream;
    r->codec = codec;
    r->width = width;
    r->height = int(rows);
    r->topDown = height < 0;
    r->pitch = (size_t(width) * 3 + 3) & ~size_t(3);
    return r;
}

const uint8_t* StreamGetFrame(AviFrameReader* r, int32_t sample) {
    if (!r)
        return nullptr;
    if (r->decoded >= 0 && sample == r->decoded)
        return r->out.data();
    const StreamData& s = r->stream->data();
    const int64_t index = int64_t(sample) - s.info.start;
    const AviFile& file = *r->stream->file;
    if (r->codec == Codec::kFake) {
        if (index < 0 || index >= s.info.length ||
            !file.fake->Paint(file.fakePath.c_str(), sample, Rows(*r), int(r->pitch)))
            return nullptr;
        r->decoded = sample;
        return r->out.data();
    }
    if (index < 0 || index >= int64_t(s.chunks.size()))
        return nullptr;
    const ChunkRef& c = s.chunks[size_t(index)];
    // An empty chunk is a dropped frame: the picture stays as it was (black before the first).
    if (c.size == 0) {
        Rows(*r);
    } else {
        r->chunk.resize(c.size);
        if (!file.Read(c.offset, r->chunk.data(), c.size))
            return nullptr;
        r->decoded = -1;  // the rows are about to change
        if (!(r->codec == Codec::kMjpg ? DecodeMjpg(*r) : DecodeRgb(*r)))
            return nullptr;
    }
    r->decoded = sample;
    return r->out.data();
}

void StreamGetFrameClose(AviFrameReader* reader) {
    delete reader;
}

}  // namespace video
