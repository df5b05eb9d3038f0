// Fuzz target: every texture file reader's probe and body over mutated files, decoding into plain memory.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/image_readers.h"
#include "tools/image_builders.h"

namespace {

// Drives one reader per input: the first byte picks the format, the second supplies small option
// values, and the rest becomes the file. Each case runs the header probe first, and its body only
// when the probe succeeds and Small accepts the size, because the body needs the probe's results
// and buffers made from them. Levels provides those buffers in place of locked textures. Nothing
// is compared afterwards; a run simply has to finish.
const V3DFORMAT* Argb() {
    int count = 0;
    const V3DFORMAT* table = V3D_GetFormatTable(&count);
    for (int i = 0; i < count; ++i)
        if (table[i].code == V3D_FMT_A8R8G8B8)
            return &table[i];
    return nullptr;
}

// Locked levels as a staged load would hand them over: pitch width x 4, halving sides.
struct Levels {
    // Each side is held at 1 while the running size halves towards zero: 8 x 2 with 4 levels gives
    // 8 x 2, 4 x 1, 2 x 1 and 1 x 1. Levels not asked for keep a null pointer and a zero pitch.
    Levels(int width, int height, int count) {
        for (int i = 0; i < count && i < V3D_IMAGE_MAX_LEVELS; ++i) {
            int w = width > 0 ? width : 1, h = height > 0 ? height : 1;
            memory[i].assign(size_t(w) * size_t(h) * 4 + 64, 0);
            bits[i] = memory[i].data();
            pitches[i] = w * 4;
            width >>= 1;
            height >>= 1;
        }
    }
    // Owns the texels that bits points into, so a copied Levels would still point at the
    // original's memory.
    std::vector<uint8_t> memory[V3D_IMAGE_MAX_LEVELS];
    void* bits[V3D_IMAGE_MAX_LEVELS] = {};
    int pitches[V3D_IMAGE_MAX_LEVELS] = {};
};

// Keeps each run's memory small: larger images are probed only.
bool Small(int width, int height) {
    // The product is widened to 64 bits before the comparison. The limit is 262144 texels, such as
    // 512 x 512, which is 1 MiB at four bytes each.
    return width > 0 && height > 0 && int64_t(width) * height <= (1 << 18);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Two control bytes are required; an input of exactly two leaves an empty file, which is still
    // probed.
    if (size < 2)
        return 0;
    const V3DFORMAT* format = Argb();
    int which = data[0] % 8, key = data[1] & 1;
    tools::MemoryFile file(std::vector<uint8_t>(data + 2, data + size));
    VFFILE* f = file.get();
    int w = 0, h = 0, levels = 0, depth = 0, alpha = 0, bytes = 0, code = 0, iw = 0, ih = 0, type = 0, version = 0,
        block = 0;
    switch (which) {
        case 0:
            if (V3D_MIP_ReadHeader(f, format, 64, &w, &h, &levels, &version, &alpha, &bytes, &code) && Small(w, h)) {
                Levels l(w, h, levels);
                V3D_MIP_ReadBody(f, format, l.bits, l.pitches, w, h, levels, version, alpha, key, 1, 2, 3);
            }
            break;
        case 1:
            if (V3D_DDS_ReadMagic(f) && V3D_DDS_ReadHeader(f, 64, &w, &h, &levels, &alpha, &bytes, &code, &block) &&
                Small(w, h)) {
                Levels l(w, h, levels);
                V3D_DDS_ReadBody(f, l.bits, l.pitches, w, h, levels, block);
            }
            break;
        case 2:
            if (V3D_PVR_ReadHeader(f, &w, &h, &levels, &alpha, &bytes, &code) && Small(w, h)) {
                Levels l(w, h, levels);
                V3D_PVR_ReadBody(f, l.bits, l.pitches, levels);
            }
            break;
        case 3:
            if (V3D_TGA_ReadHeader(f, format, &w, &h, &levels, &depth, &alpha, &bytes, &code, &iw, &ih, &type) &&
                Small(w, h)) {
                Levels l(w, h, 1);
                V3D_TGA_ReadBody(f, format, l.bits[0], l.pitches[0], w, h, iw, ih, type, depth, key, 1, 2, 3);
            }
            break;
        case 4:
            // Six faces are allocated at once, so the height counts six times: 128 x 128 faces
            // make 98304 texels and are read, 256 x 256 faces make 393216 and are not.
            if (V3D_CMP_ReadHeader(f, format, &w, &h, &levels, &depth, &alpha, &bytes, &code, &iw, &ih, &type) &&
                Small(w, h * 6)) {
                Levels faces[6] = {{w, h, 1}, {w, h, 1}, {w, h, 1}, {w, h, 1}, {w, h, 1}, {w, h, 1}};
                void* bits[6];
                int pitches[6];
                for (int i = 0; i < 6; ++i) {
                    bits[i] = faces[i].bits[0];
                    pitches[i] = faces[i].pitches[0];
                }
                V3D_CMP_ReadBody(f, format, bits, pitches, iw, ih, type, depth, key, 1, 2, 3);
            }
            break;
        case 5:
            if (V3D_PCX_ReadHeader(f, format, &w, &h, &levels, &depth, &alpha, &bytes, &code) && Small(w, h)) {
                Levels l(w, h, 1);
                // The body gets only the part of depth above its low eight bits, and the whole
                // second input byte as its last argument.
                V3D_PCX_ReadBody(f, format, l.bits[0], l.pitches[0], w, h, depth >> 8, key, data[1]);
            }
            break;
        case 6:
            if (V3D_PPM_ReadHeader(f, format, &w, &h, &levels, &alpha, &bytes, &code) && Small(w, h)) {
                Levels l(w, h, 1);
                V3D_PPM_ReadBody(f, format, l.bits[0], l.pitches[0], w, h, key, 1, 2, 3);
            }
            break;
        default:
            // The JPEG body takes no file, so the decoder stays open between the two calls. A
            // successful probe must therefore be followed by the body or by V3D_JPEG_Abort, or its
            // state would reach the next run.
            if (V3D_JPEG_ReadHeader(f, format, &w, &h, &levels, &depth, &alpha, &bytes, &code)) {
                if (Small(w, h)) {
                    Levels l(w, h, 1);
                    V3D_JPEG_ReadBody(key, format, l.bits[0], l.pitches[0], w, h, 1, 2, 3);
                } else {
                    V3D_JPEG_Abort();
                }
            }
            break;
    }
    return 0;
}
