// JPEG textures through libjpeg, reading from an engine file; the decoder lives per thread from probe to body.
#include <csetjmp>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "render/image_local.h"

namespace {

struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

struct FileSource {
    jpeg_source_mgr pub;
    VFFILE* file;
    bool atStart;
    JOCTET buffer[4096];
};

// One decode in progress on this thread: the loader thread and the main thread decode at the same time.
struct Decoder {
    jpeg_decompress_struct cinfo;
    ErrorManager error;
    FileSource source;
    bool active;
    bool bgra;  // a colour image decoded by libjpeg straight to blue, green, red, alpha 255 bytes
};

thread_local Decoder t_decoder;

void InitSource(j_decompress_ptr cinfo) {
    reinterpret_cast<FileSource*>(cinfo->src)->atStart = true;
}

boolean FillInput(j_decompress_ptr cinfo) {
    FileSource* src = reinterpret_cast<FileSource*>(cinfo->src);
    size_t n = VF_Read(src->buffer, 1, sizeof src->buffer, src->file);
    if (n == 0) {
        if (src->atStart)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        // Truncated data: warn and end the image, as the library's own file source does.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        n = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = n;
    src->atStart = false;
    return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
    jpeg_source_mgr* src = cinfo->src;
    if (count <= 0)
        return;
    while (count > long(src->bytes_in_buffer)) {
        count -= long(src->bytes_in_buffer);
        FillInput(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= size_t(count);
}

void TermSource(j_decompress_ptr) {}

void OutputMessage(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    LogPrintf(0, "JPEG: %s\n", text);
}

void End(Decoder& d) {
    if (d.active)
        jpeg_destroy_decompress(&d.cinfo);
    d.active = false;
}

}  // namespace

// Fatal decoder errors return to the reader that started the decode.
extern "C" void V3D_JPEG_ErrorExit(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void V3D_JPEG_Abort() {
    End(t_decoder);
}

int V3D_JPEG_ReadHeader(VFFILE* file, const V3DFORMAT* format, int* width, int* height, int* levels, int* depth,
                        int* alpha, int* byteEstimate, int* formatCode) {
    Decoder& d = t_decoder;
    End(d);
    if (!file)
        return 0;
    d.cinfo.err = jpeg_std_error(&d.error.pub);
    d.error.pub.error_exit = V3D_JPEG_ErrorExit;
    d.error.pub.output_message = OutputMessage;
    if (setjmp(d.error.jump)) {
        End(d);
        return 0;
    }
    jpeg_create_decompress(&d.cinfo);
    d.active = true;
    d.source.pub.init_source = InitSource;
    d.source.pub.fill_input_buffer = FillInput;
    d.source.pub.skip_input_data = SkipInput;
    d.source.pub.resync_to_restart = jpeg_resync_to_restart;
    d.source.pub.term_source = TermSource;
    d.source.pub.bytes_in_buffer = 0;
    d.source.pub.next_input_byte = nullptr;
    d.source.file = file;
    d.cinfo.src = &d.source.pub;
    jpeg_read_header(&d.cinfo, TRUE);
    if (int(d.cinfo.image_width) > image::kMaxSide || int(d.cinfo.image_height) > image::kMaxSide) {
        LogPrintf(0, "JPEG: %u x %u is too large\n", d.cinfo.image_width, d.cinfo.image_height);
        End(d);
        return 0;
    }
    // Colour images come out of the library in the texture's own byte order (alpha 255): the same values as its
    // RGB output, without a pass to reorder them.
    d.bgra = d.cinfo.out_color_space == JCS_RGB && d.cinfo.num_components == 3;
    if (d.bgra)
        d.cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&d.cinfo);
    int components = d.bgra ? 3 : d.cinfo.output_components;
    if (components != 1 && components != 3 && components != 4) {
        LogPrintf(0, "JPEG: %d components are not read\n", components);
        End(d);
        return 0;
    }
    int w = int(d.cinfo.output_width), h = int(d.cinfo.output_height);
    if (!image::IsPow2(w) || !image::IsPow2(h)) {
        if (!V3D_GetAllowNonPow2Images()) {
            // The decoder is ended here rather than left started for a body that never comes.
            LogPrintf(0, "JPEG: %d x %d is not a power of two\n", w, h);
            End(d);
            return 0;
        }
        w = image::RoundDownPow2(w);
        h = image::RoundDownPow2(h);
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
    if (levels)
        *levels = 1;
    if (depth)
        *depth = components * 8;
    if (alpha)
        *alpha = components == 4;
    if (byteEstimate)
        *byteEstimate = int(std::min<int64_t>(int64_t(image::FormatBytes(format)) * w * h, INT_MAX));
    if (formatCode)
        *formatCode = format ? format->code : 0;
    return 1;
}

int V3D_JPEG_ReadBody(int keyFlag, const V3DFORMAT* format, void* bits, int pitch, int width, int height, int keyRed,
                      int keyGreen, int keyBlue) {
    Decoder& d = t_decoder;
    if (!d.active)
        return 0;
    if (!format || !bits || width <= 0 || height <= 0) {
        End(d);
        return 0;
    }
    if (setjmp(d.error.jump)) {
        End(d);
        return 0;
    }
    jpeg_decompress_struct& c = d.cinfo;
    int outWidth = int(c.output_width), outHeight = int(c.output_height), components = c.output_components;
    const bool bgra = d.bgra;
    if (bgra)
        components = 3;
    // Buffers come from the decoder's image pool (no destructors to skip should the decoder jump back).
    JSAMPARRAY line = (*c.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE,
                                             JDIMENSION(outWidth * c.output_components), 1);
    uint8_t* argb = static_cast<uint8_t*>(
        (*c.mem->alloc_large)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE, size_t(outWidth) * 4));
    uint8_t* target = static_cast<uint8_t*>(bits);
    int bytes = format->desc.bytesPerPixel;
    // Grey and four-component images are not scaled: what lies beyond the texture is cut.
    int copyWidth = outWidth < width ? outWidth : width;
    image::RowSink sink(format, outWidth, outHeight, width, height, target, pitch);
    if (components == 3 && !sink.ok()) {
        End(d);
        return 0;
    }
    for (int y = 0; c.output_scanline < c.output_height; ++y) {
        if (bgra) {
            // Straight into the texture row when the sink would copy it unchanged, else through the row buffer.
            uint8_t* into = sink.InPlaceRow();
            JSAMPROW row = into ? into : argb;
            jpeg_read_scanlines(&c, &row, 1);
            if (keyFlag) {
                for (int x = 0; x < outWidth; ++x) {
                    uint8_t* q = row + size_t(x) * 4;
                    q[3] = (q[2] == keyRed && q[1] == keyGreen && q[0] == keyBlue) ? 0 : 255;
                }
            }
            if (into)
                sink.Advance();
            else
                sink.Put(argb);
            continue;
        }
        jpeg_read_scanlines(&c, line, 1);
        const JSAMPLE* p = line[0];
        if (components == 3) {
            for (int x = 0; x < outWidth; ++x, p += 3) {
                bool isKey = keyFlag && p[0] == keyRed && p[1] == keyGreen && p[2] == keyBlue;
                image::PutArgb(argb + size_t(x) * 4, p[0], p[1], p[2], isKey ? 0 : 255);
            }
            sink.Put(argb);
            continue;
        }
        if (y >= height)
            continue;
        uint8_t* row = target + ptrdiff_t(y) * pitch;
        for (int x = 0; x < copyWidth; ++x) {
            uint32_t value;
            if (components == 1) {
                // Greyscale images are masks: white texels whose alpha is the grey level.
                value = V3D_PixelPack(&format->desc, 255, 255, 255, p[x]);
            } else {
                const JSAMPLE* q = p + x * 4;
                int a = q[3];
                if (keyFlag)
                    a = (q[0] == keyRed && q[1] == keyGreen && q[2] == keyBlue) ? 0 : 255;
                value = V3D_PixelPack(&format->desc, q[0], q[1], q[2], a);
            }
            image::StoreTexel(row + ptrdiff_t(x) * bytes, value, bytes);
        }
    }
    jpeg_finish_decompress(&c);
    End(d);
    return 1;
}

int V3D_JPEG_Load(V3DTEXTURE* texture, VFFILE* file, int keyFlag, int keyRed, int keyGreen, int keyBlue) {
    int width = 0, height = 0;
    if (!texture || !texture->format ||
        !V3D_JPEG_ReadHeader(file, texture->format, &width, &height, nullptr, nullptr, nullptr, nullptr, nullptr))
        return 0;
    int face = V3D_GetLoadFace();
    void* bits = nullptr;
    int pitch = 0;
    if (!V3D_CreateTextureData(texture, width, height, V3D_GetLoadFaces(), 1) ||
        !V3D_LockTexture(texture, 0, face, &bits, &pitch, nullptr)) {
        V3D_JPEG_Abort();
        return 0;
    }
    int result = V3D_JPEG_ReadBody(keyFlag, texture->format, bits, pitch, width, height, keyRed, keyGreen, keyBlue);
    V3D_UnlockTexture(texture, 0, face);
    return result;
}
