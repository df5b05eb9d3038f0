// The byte layout the fluid surface mesher's fuzz target reads (physics/fluids/fuzz/mesher_fuzz.cpp), shared with its
// seeds and their acceptance check. Little-endian: width and height (u16 each), spacing, threshold and particle
// radius (f32 each), levels, depth passes, vertex passes and flags (a byte each: bit 0 the first winding, bit 1
// 16-bit indices, bit 2 a perspective camera instead of the identity), the output maxima of vertices and indices
// (u16 each), then particle positions, three f32 each, to the end (a partial one is dropped).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tools {

struct MesherFuzzInput {
    static constexpr size_t kHeaderBytes = 24;
    static constexpr uint8_t kWinding = 0x1;
    static constexpr uint8_t k16BitIndices = 0x2;
    static constexpr uint8_t kPerspective = 0x4;

    uint16_t width = 0, height = 0;
    float spacing = 0, threshold = 0, radius = 0;
    uint8_t levels = 0, depthPasses = 0, vertexPasses = 0, flags = 0;
    uint16_t maxVertices = 0, maxIndices = 0;
    std::vector<float> particles;  // x, y, z of each

    // A camera 2 units back looking along +z with a 90-degree view (row-vector convention, w = z + 2).
    static const float* Perspective() {
        static const float kMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 2};
        return kMatrix;
    }

    // False when the bytes are shorter than the header.
    bool Decode(const uint8_t* data, size_t size) {
        if (size < kHeaderBytes)
            return false;
        const auto u16 = [&](size_t at) { return static_cast<uint16_t>(data[at] | data[at + 1] << 8); };
        const auto f32 = [&](size_t at) {
            float v;
            const uint32_t bits = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
                                  uint32_t(data[at + 3]) << 24;
            std::memcpy(&v, &bits, 4);
            return v;
        };
        width = u16(0);
        height = u16(2);
        spacing = f32(4);
        threshold = f32(8);
        radius = f32(12);
        levels = data[16];
        depthPasses = data[17];
        vertexPasses = data[18];
        flags = data[19];
        maxVertices = u16(20);
        maxIndices = u16(22);
        particles.clear();
        for (size_t at = kHeaderBytes; at + 12 <= size; at += 12)
            particles.insert(particles.end(), {f32(at), f32(at + 4), f32(at + 8)});
        return true;
    }

    std::vector<uint8_t> Encode() const {
        std::vector<uint8_t> out;
        const auto u16 = [&](uint16_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); };
        const auto f32 = [&](float v) {
            uint32_t bits;
            std::memcpy(&bits, &v, 4);
            out.insert(out.end(), {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)});
        };
        u16(width);
        u16(height);
        f32(spacing);
        f32(threshold);
        f32(radius);
        out.insert(out.end(), {levels, depthPasses, vertexPasses, flags});
        u16(maxVertices);
        u16(maxIndices);
        for (float v : particles)
            f32(v);
        return out;
    }
};

}  // namespace tools
