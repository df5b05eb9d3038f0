// The bounded little-endian reader that the model and animation file readers parse with, and whole-file reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/os/byte_order.h"

struct VFDIR;
struct VFFILE;

namespace v3dmodel {

// A cursor over a whole file held in memory. Every read checks the bytes left; a short read sets `cut` and yields
// zeros, so a parser checks `cut` once per record.
struct ByteCursor {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    bool cut = false;

    size_t Left() const { return size - pos; }
    bool AtEnd() const { return pos >= size; }
    bool Take(size_t n, const uint8_t** out) {
        if (n > Left()) {
            cut = true;
            pos = size;
            *out = nullptr;
            return false;
        }
        *out = data + pos;
        pos += n;
        return true;
    }
    int32_t I32() {
        const uint8_t* p;
        return Take(4, &p) ? static_cast<int32_t>(os::LoadLE32(p)) : 0;
    }
    uint32_t U32() {
        const uint8_t* p;
        return Take(4, &p) ? os::LoadLE32(p) : 0;
    }
    uint8_t U8() {
        const uint8_t* p;
        return Take(1, &p) ? p[0] : 0;
    }
    float F32() {
        const uint8_t* p;
        return Take(4, &p) ? os::LoadLEFloat(p) : 0.0f;
    }
    uint16_t U16() {
        const uint8_t* p;
        return Take(2, &p) ? os::LoadLE16(p) : 0;
    }
    int Byte() {
        const uint8_t* p;
        return Take(1, &p) ? p[0] : -1;
    }
    void Floats(float* out, int n) {
        for (int i = 0; i < n; ++i)
            out[i] = F32();
    }
    // A NUL-padded name field of `width` bytes into out (room for width bytes); false when it holds no NUL or is cut.
    bool Name(char* out, size_t width) {
        const uint8_t* p;
        if (!Take(width, &p))
            return false;
        if (!std::memchr(p, 0, width))
            return false;
        std::memcpy(out, p, width);
        return true;
    }
    // A 32-byte name field with byte 31 forced to 0.
    bool Name32(char* out) {
        const uint8_t* p;
        if (!Take(32, &p))
            return false;
        std::memcpy(out, p, 31);
        out[31] = 0;
        return true;
    }
    // One text line as the file layer's line reader gives it: at most bufferSize - 1 bytes, ending after LF, after a
    // lone CR or after CR LF. Null at the end of the data.
    char* Gets(char* buffer, int bufferSize);
};

// The rest of an open file in one V3D_Malloc block (freed by the caller); false when out of memory.
bool ReadWholeFile(VFFILE* file, uint8_t** data, size_t* size);
// A whole file of the file layer in one V3D_Malloc block; false when the path is null, the file does not open or
// memory runs out.
bool ReadWholeFile(VFDIR* dir, const char* path, uint8_t** data, size_t* size);

}  // namespace v3dmodel
