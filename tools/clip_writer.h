// Writer of animation clip files (".v3b"): a little-endian byte builder for the clip, note and track-set forms, and
// a packed clip of one track. Used by the animation tests and the sample data.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/byte_order.h"

namespace clipwriter {

// Little-endian byte builder for clip, note and track-set files.
struct Bytes {
    std::string out;
    Bytes& Raw(const std::string& s) {
        out += s;
        return *this;
    }
    Bytes& U8(uint8_t v) {
        out.push_back(char(v));
        return *this;
    }
    Bytes& I32(int32_t v) {
        uint8_t b[4];
        os::StoreLE32(b, uint32_t(v));
        out.append(reinterpret_cast<char*>(b), 4);
        return *this;
    }
    Bytes& F32(float v) {
        uint8_t b[4];
        os::StoreLEFloat(b, v);
        out.append(reinterpret_cast<char*>(b), 4);
        return *this;
    }
    Bytes& Name(const std::string& name) {
        std::string field(32, '\0');
        std::memcpy(field.data(), name.data(), name.size() < 32 ? name.size() : 32);
        out += field;
        return *this;
    }
    // A row-major 4x4 (or its first three rows) of a translation.
    Bytes& Translation(float x, float y, float z, int rows = 4) {
        const float m[16] = {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1};
        for (int i = 0; i < rows * 4; ++i)
            F32(m[i]);
        return *this;
    }
    // Note chunk: the marker, then the notes as a ".v3n" file holds them.
    Bytes& Notes(const std::vector<std::pair<int, std::string>>& notes) {
        U8(1).U8(2).U8(3).U8(4);
        return NoteEntries(notes);
    }
    // Notes: count, entries (frame, text-area offset), text size and texts.
    Bytes& NoteEntries(const std::vector<std::pair<int, std::string>>& notes) {
        I32(int32_t(notes.size()));
        int32_t offset = 0;
        for (const auto& [frame, text] : notes) {
            I32(frame).I32(offset);
            offset += int32_t(text.size() + 1);
        }
        I32(offset);
        for (const auto& n : notes)
            out += n.second + std::string(1, '\0');
        return *this;
    }
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(out.data()); }
};

// A packed-form clip with one track whose keys are pure translations (key k at translation(k)) with identity
// rotations, at rate keys a second.
template <typename Translation>
Bytes PackedTranslationClip(const std::string& track, int keys, int rate, Translation translation) {
    Bytes b;
    b.U8(0xFF).U8(0xFF).U8(0xFF).U8(0xFE).I32(rate);
    b.Name(track).I32(keys).U8(2 | 4);
    for (int k = 0; k < keys; ++k) {
        float at[3] = {0, 0, 0};
        translation(k, at);
        b.F32(at[0]).F32(at[1]).F32(at[2]).I32(int32_t(3u | (512u << 22) | (512u << 12) | (512u << 2)));
    }
    return b;
}

// The same with x = k * step.
inline Bytes PackedClip(const std::string& track, int keys, float step, int rate = 30) {
    return PackedTranslationClip(track, keys, rate, [step](int k, float* at) { at[0] = float(k) * step; });
}

}  // namespace clipwriter
