// The splash picture through libjpeg and the tinted texture copies.
#include "render/shaders/post/splash.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/media/pixel_format.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"

namespace {

// Decodes the start-up JPEG into a 32-bit bitmap and tints the colours of 32-bit textures. For the
// splash, the file is read whole into memory, decoded to tightly packed RGB rows and then
// rewritten as blue, green, red, 0 in a bitmap the caller frees. A libjpeg error jumps back into
// Decode, which cleans up and reports failure. Both tint functions lock their textures, share one
// texel loop and unlock again.
constexpr int kMaxSide = 16384;
constexpr size_t kMaxFileBytes = 64u << 20;

// The libjpeg part has to stay the first member: SplashErrorExit gets a pointer to it and casts
// that back to the whole struct to reach the jump buffer.
struct JpegError {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

extern "C" void SplashErrorExit(j_common_ptr cinfo) {
    // An error_exit handler must not return to libjpeg, so control goes to the setjmp in Decode.
    longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

void SilentMessage(j_common_ptr) {}

// Warnings are not shown, but data that ends before the picture does (the file, or a scan's data at a marker) is an
// error: libjpeg would make up every row after the end, and a few hundred bytes can declare millions of pixels.
extern "C" void SplashMessage(j_common_ptr cinfo, int level) {
    // Negative levels are warnings, the others trace messages. Any other warning is ignored and
    // decoding goes on.
    const int code = cinfo->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER))
        SplashErrorExit(cinfo);
}

// The whole file, up to kMaxFileBytes (a larger one is refused).
bool ReadAll(VFFILE* file, std::vector<uint8_t>* bytes) {
    uint8_t chunk[16384];
    for (size_t n; (n = VF_Read(chunk, 1, sizeof chunk, file)) > 0;) {
        // Tested before the append, so the vector never grows past the limit; a file of exactly 64
        // MiB still passes.
        if (bytes->size() + n > kMaxFileBytes)
            return false;
        bytes->insert(bytes->end(), chunk, chunk + n);
    }
    // An empty file counts as a failure, so Decode gets at least one byte.
    return !bytes->empty();
}

// Decodes to RGB rows (libjpeg expands grey and converts YCbCr itself); false on any error.
bool Decode(const std::vector<uint8_t>& bytes, std::unique_ptr<uint8_t[]>* rgb, int* width, int* height) {
    jpeg_decompress_struct cinfo;
    JpegError error;
    // Set up before the decompressor is created, because creating it can already report an error.
    // The defaults come first, then the three replacements.
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = SplashErrorExit;
    error.pub.emit_message = SplashMessage;
    error.pub.output_message = SilentMessage;
    // The direct call returns 0 and goes on; a later libjpeg error arrives here with 1. The
    // function holds no local object with a destructor, so the jump skips no cleanup.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    // libjpeg reads straight from this memory without copying it, so `bytes` must stay unchanged
    // until decoding ends.
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Tested before the pixel buffer is allocated: the largest accepted picture needs 16384 x
    // 16384 x 3 = 805,306,368 bytes.
    if (cinfo.image_width == 0 || cinfo.image_height == 0 || cinfo.image_width > unsigned(kMaxSide) ||
        cinfo.image_height > unsigned(kMaxSide)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Three samples a pixel whatever the picture holds: the copy below reads three.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    *width = int(cinfo.output_width);
    *height = int(cinfo.output_height);
    // Not cleared: every row is decoded into, and only the rows the data reaches are touched before an early end.
    const size_t stride = size_t(*width) * 3;
    // The caller's pointer owns the buffer before the first row is read, so an error jump out of
    // the loop does not leak it.
    rgb->reset(new uint8_t[stride * size_t(*height)]);
    while (cinfo.output_scanline < cinfo.output_height) {
        // jpeg_read_scanlines advances output_scanline, so the row address is worked out anew each
        // round.
        JSAMPROW row = rgb->get() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    // This reads on to the end marker, so it can still fail through SplashMessage after the last
    // row.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

bool Is32Bit(const V3DTEXTURE* texture) {
    // TintRows loads four bytes for each source texel, so a narrower format would be read past its
    // rows.
    return texture && texture->width > 0 && texture->format && texture->format->kind == V3D_FMTKIND_PACKED &&
           texture->format->bytesPerPixel == 4;
}

int Scale(int channel, int factor) {
    // A factor of 256 leaves the channel alone. 200 x 128 / 256 gives 100, while 200 x 512 / 256
    // gives 400 and is limited to 255.
    const long v = long(channel) * factor / 256;
    return v < 0 ? 0 : v > 255 ? 255 : int(v);
}

// Tints width x height texels from source rows into target rows (they may be the same memory).
void TintRows(const uint8_t* source, int sourcePitch, const V3DFORMAT* sourceFormat, uint8_t* target, int targetPitch,
              const V3DFORMAT* targetFormat, int width, int height, const int factors[3]) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t pixel;
            // Each texel is read completely before it is written, which is what lets source and
            // target be the same memory when both have the same pitch and texel size.
            std::memcpy(&pixel, source + y * sourcePitch + 4 * x, 4);
            int32_t r, g, b, a;
            V3D_PixelUnpack(&sourceFormat->desc, pixel, &r, &g, &b, &a);
            const uint32_t out =
                V3D_PixelPack(&targetFormat->desc, Scale(r, factors[0]), Scale(g, factors[1]), Scale(b, factors[2]), a);
            std::memcpy(target + y * targetPitch + targetFormat->bytesPerPixel * x, &out,
                        size_t(targetFormat->bytesPerPixel));
        }
}

}  // namespace

SplashBitmap* LoadSplashBitmap(VFDIR* dir, SplashBitmapHeader* header) {
    VFFILE* file = VF_Open(dir, "welcome.jpg", "rb");
    if (!file)
        return nullptr;
    std::vector<uint8_t> bytes;
    std::unique_ptr<uint8_t[]> rgb;
    int width = 0, height = 0;
    const bool decoded = ReadAll(file, &bytes) && Decode(bytes, &rgb, &width, &height);
    // Closed before the result is looked at, so both outcomes release the file.
    VF_Close(file);
    if (!decoded)
        return nullptr;
    std::printf("Image width and height: %d pixels and %d pixels.\n", width, height);
    auto* bitmap = static_cast<SplashBitmap*>(V3D_Malloc(sizeof(SplashBitmap)));
    if (!bitmap)
        return nullptr;
    // Leaves the header fields that are not set below at zero, among them the compression.
    std::memset(bitmap, 0, sizeof *bitmap);
    SplashBitmapHeader& h = bitmap->header;
    h.size = 40;
    h.width = width;
    // The negative height marks rows as top-down, the order libjpeg delivers them, so no flip is
    // needed.
    h.height = -height;
    h.planes = 1;
    h.bitCount = 32;
    bitmap->pixels = static_cast<uint8_t*>(V3D_Malloc(size_t(width) * size_t(height) * 4));
    if (!bitmap->pixels) {
        V3D_Free(bitmap);
        return nullptr;
    }
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
        uint8_t* out = bitmap->pixels + 4 * i;
        out[0] = rgb[3 * i + 2];
        out[1] = rgb[3 * i + 1];
        out[2] = rgb[3 * i];
        out[3] = 0;
    }
    if (header) {
        *header = h;
        // Only the caller's copy changes; the bitmap keeps its negative height.
        header->height = height;
    }
    return bitmap;
}

void FreeSplashBitmap(SplashBitmap* bitmap) {
    if (!bitmap)
        return;
    // The pixels go first, because their address is stored in the struct freed next.
    V3D_Free(bitmap->pixels);
    V3D_Free(bitmap);
}

V3DTEXTURE* Tex_TintedCopy(V3DTEXTURE* texture, int red, int green, int blue, const V3DFORMAT* format) {
    // TintRows packs a texel into 32 bits, so the target format may take at most four bytes.
    if (!Is32Bit(texture) || !format || format->bytesPerPixel < 1 || format->bytesPerPixel > 4)
        return nullptr;
    V3DTEXTURE* copy = V3D_NewTexture(format);
    if (!copy)
        return nullptr;
    if (!V3D_CreateTextureData(copy, texture->width, texture->height, 1, 1)) {
        V3D_ReleaseTexture(copy);
        return nullptr;
    }
    void* source = nullptr;
    void* target = nullptr;
    int sourcePitch = 0, targetPitch = 0;
    if (!V3D_LockTextureRead(texture, 0, 0, &source, &sourcePitch)) {
        V3D_ReleaseTexture(copy);
        return nullptr;
    }
    // From here a failure has two things to undo: the read lock on the source and the new texture.
    if (!V3D_LockTexture(copy, 0, 0, &target, &targetPitch, nullptr)) {
        V3D_UnlockTexture(texture, 0, 0);
        V3D_ReleaseTexture(copy);
        return nullptr;
    }
    const int factors[3] = {red, green, blue};
    TintRows(static_cast<const uint8_t*>(source), sourcePitch, texture->format, static_cast<uint8_t*>(target),
             targetPitch, format, texture->width, texture->height, factors);
    V3D_UnlockTexture(copy, 0, 0);
    V3D_UnlockTexture(texture, 0, 0);
    return copy;
}

void Tex_TintInPlace(V3DTEXTURE* texture, int red, int green, int blue) {
    void* bits = nullptr;
    int pitch = 0;
    if (!Is32Bit(texture) || !V3D_LockTexture(texture, 0, 0, &bits, &pitch, nullptr))
        return;
    const int factors[3] = {red, green, blue};
    // Calling this again tints the already tinted texels: with a factor of 128, a channel of 200
    // becomes 100 and then 50.
    TintRows(static_cast<const uint8_t*>(bits), pitch, texture->format, static_cast<uint8_t*>(bits), pitch,
             texture->format, texture->width, texture->height, factors);
    V3D_UnlockTexture(texture, 0, 0);
}
