// AVI fixtures whose every texel tells where it came from: pixel (x, y) of frame f of clip c is red 8x, green 8y,
// blue 10f + 5 + 100c; and the texel colour type the movie, video texture and media tests compare.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "tools/avi_builder.h"

namespace rtest {

inline std::vector<uint8_t> CodedFrame(int width, int height, int f, int clip = 0) {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rgb.insert(rgb.end(), {uint8_t(8 * x), uint8_t(8 * y), uint8_t(10 * f + 5 + 100 * clip)});
    return rgb;
}

// frames frames at rate a second, uncompressed.
inline std::vector<uint8_t> CodedAvi(int width, int height, int frames, uint32_t rate = 10, int clip = 0) {
    tools::AviVideo v;
    v.width = width;
    v.height = height;
    v.rate = rate;
    for (int f = 0; f < frames; ++f)
        v.frames.push_back(CodedFrame(width, height, f, clip));
    return tools::MakeAvi(v);
}

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const Rgb& c) {
    return o << "(" << c.r << "," << c.g << "," << c.b << ")";
}

}  // namespace rtest
