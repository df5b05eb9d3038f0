// Helpers shared by the animation sources: a bounded little-endian reader over bytes and whole-file reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/os/byte_order.h"

struct VFFILE;
struct V3DANIMTRACK;

namespace v3danim {

// Reads never pass the end: a short read sets `cut` and yields zeros.
struct Cursor {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    bool cut = false;

    size_t Left() const { return size - pos; }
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
    float F32() {
        const uint8_t* p;
        return Take(4, &p) ? os::LoadLEFloat(p) : 0.0f;
    }
    uint8_t U8() {
        const uint8_t* p;
        return Take(1, &p) ? p[0] : 0;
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
};

// The rest of an open file in one V3D_Malloc block (freed by the caller); false when out of memory.
bool ReadRest(VFFILE* file, uint8_t** data, size_t* size);

// Frees a track record and its keys.
void FreeTrack(V3DANIMTRACK* track);

}  // namespace v3danim
