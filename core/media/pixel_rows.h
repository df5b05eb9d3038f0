// Bulk row kernels of the busiest pixel conversions (between A8R8G8B8, R5G6B5, A1R5G5B5, A4R4G4B4, and R8G8B8 to
// A8R8G8B8): SSE2 on x86-64, a plain loop elsewhere. Each gives exactly the bytes of the per-pixel converter of its
// route; rows may sit at any alignment. Shared by the pixel_format files only.
#pragma once

#include <cstdint>

namespace pixel_rows {

// Sources without alpha give alpha 0 where the pixel equals the key (in the source's own layout), else 255.
void From565To8888(const uint8_t* source, uint8_t* target, int count, uint16_t key565);
void From8888To565(const uint8_t* source, uint8_t* target, int count);
void From4444To8888(const uint8_t* source, uint8_t* target, int count);
void From8888To4444(const uint8_t* source, uint8_t* target, int count);
void From1555To8888(const uint8_t* source, uint8_t* target, int count);
void From8888To1555(const uint8_t* source, uint8_t* target, int count);
// key888 holds the key as a little-endian pixel of the source: blue | green << 8 | red << 16.
void From888To8888(const uint8_t* source, uint8_t* target, int count, uint32_t key888);
// The two routes that go through A8R8G8B8 in two steps, folded into one pass with the same result.
void From565To4444(const uint8_t* source, uint8_t* target, int count, uint16_t key565);
void From4444To565(const uint8_t* source, uint8_t* target, int count);
// Between the 16-bit layouts with and without alpha: R5G6B5 to A1R5G5B5 (alpha bit clear on the key) and the routes
// from A1R5G5B5 to R5G6B5, A1R5G5B5 to A4R4G4B4 and back, which give the bytes of their two steps through A8R8G8B8.
void From565To1555(const uint8_t* source, uint8_t* target, int count, uint16_t key565);
void From1555To565(const uint8_t* source, uint8_t* target, int count);
void From1555To4444(const uint8_t* source, uint8_t* target, int count);
void From4444To1555(const uint8_t* source, uint8_t* target, int count);

}  // namespace pixel_rows
