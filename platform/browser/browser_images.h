// What the browser component asks of the program's image readers: fetched image bytes decoded into 32-bit pixels.
// The program fills the table at start-up; while it is empty, images stay empty boxes of their given size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace browser {

// Decoded images are bounded: at most this many pixels a side and this many bytes of pixels.
inline constexpr int kMaxImageSide = 4096;
inline constexpr size_t kMaxImageBytes = 8u << 20;

struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xAARRGGBB, rows top-down, width x height
};

struct BrowserImageLink {
    // Decodes the bytes of one image (JPEG, TGA, PCX, DDS); false for anything else or an image over the bounds.
    // Called on the main thread.
    bool (*decode)(const uint8_t* bytes, size_t size, DecodedImage* out);
};
BrowserImageLink& BrowserImages();
// Writes the names of the entries still null (at most max) and returns how many there are.
int BrowserImageLinkMissing(const char** names, int max);

}  // namespace browser
