// Palettes: packing by format, the exact float round trip, out-of-range reads and the index expanders.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "render/image_readers.h"

namespace {

// Returns a pointer into the library's table, which the caller must not free, or null for a code
// the table lacks.
const V3DPIXELDESC* Desc(int32_t code) {
    int count = 0;
    const V3DFORMAT* table = V3D_GetFormatTable(&count);
    for (int i = 0; i < count; ++i)
        if (table[i].code == code)
            return &table[i].desc;
    return nullptr;
}

// Frees through the library call; unique_ptr does not invoke the deleter for a null pointer.
struct PaletteDeleter {
    void operator()(V3DPALETTE* p) const { V3D_FreePalette(p); }
};
using PalettePtr = std::unique_ptr<V3DPALETTE, PaletteDeleter>;

TEST(Palette, PacksIntoTheFormatOfItsDescriptor) {
    PalettePtr p565(V3D_NewPalette(Desc(V3D_FMT_R5G6B5)));
    ASSERT_TRUE(p565);
    V3D_SetPaletteColor(7, p565.get(), 255, 0, 0, 255);
    // Full red fills the top five bits: 31 << 11 = 0xF800.
    EXPECT_EQ(p565->packed[7], 0xF800u);
    EXPECT_EQ(p565->packed[8], 0u);  // never set

    PalettePtr argb(V3D_NewPalette(Desc(V3D_FMT_A8R8G8B8)));
    V3D_SetPaletteColor(0, argb.get(), 1, 2, 3, 4);
    // Alpha is the highest byte, then red, green and blue, so 1, 2, 3, 4 packs as 04 01 02 03.
    EXPECT_EQ(argb->packed[0], 0x04010203u);
    EXPECT_EQ(V3D_NewPalette(nullptr), nullptr);
}

TEST(Palette, EveryByteValueReadsBackExactly) {
    PalettePtr p(V3D_NewPalette(Desc(V3D_FMT_A8R8G8B8)));
    for (int v = 0; v < 256; ++v)
        V3D_SetPaletteColor(v, p.get(), v, 255 - v, v, (v * 7) & 255);
    // Reading starts only after all 256 entries are set, so a write that disturbed a neighbour
    // would show. Entry 100, for example, must give 100, 155, 100 and 700 & 255 = 188.
    for (int v = 0; v < 256; ++v) {
        int r = -1, g = -1, b = -1, a = -1;
        V3D_GetPaletteColor(p.get(), v, &r, &g, &b, &a);
        ASSERT_EQ(r, v);
        ASSERT_EQ(g, 255 - v);
        ASSERT_EQ(b, v);
        ASSERT_EQ(a, (v * 7) & 255);
    }
}

TEST(Palette, OutOfRangeReadsGive255OnlyInRequestedOutputs) {
    PalettePtr p(V3D_NewPalette(Desc(V3D_FMT_A8R8G8B8)));
    V3D_SetPaletteColor(256, p.get(), 1, 1, 1, 1);  // ignored
    for (int index : {256, -1}) {
        // Alpha is never handed to the call and must stay 0, while the requested red and blue
        // become 255.
        int r = 0, b = 0, a = 0;
        V3D_GetPaletteColor(p.get(), index, &r, nullptr, &b, nullptr);
        EXPECT_EQ(r, 255);
        EXPECT_EQ(b, 255);
        EXPECT_EQ(a, 0);
    }
    int g = 0;
    // A null palette is treated like an index out of range.
    V3D_GetPaletteColor(nullptr, 0, nullptr, &g, nullptr, nullptr);
    EXPECT_EQ(g, 255);
}

TEST(Palette, CopyKeepsOwnerAndEntries) {
    PalettePtr p(V3D_NewPalette(Desc(V3D_FMT_R5G6B5)));
    // V3D_SetPaletteOwner takes the name from this global, so it is set just for that call and
    // then put back for other tests.
    const char* previous = V3D_TextureOwnerInForce;
    V3D_TextureOwnerInForce = "library";
    V3D_SetPaletteOwner(p.get());
    V3D_TextureOwnerInForce = previous;
    V3D_SetPaletteColor(3, p.get(), 0, 255, 0, 255);
    PalettePtr copy(V3D_CopyPalette(p.get()));
    ASSERT_TRUE(copy);
    EXPECT_STREQ(V3D_GetPaletteOwner(copy.get()), "library");
    // Full green fills the middle six bits: 63 << 5 = 0x07E0.
    EXPECT_EQ(copy->packed[3], 0x07E0u);
    EXPECT_EQ(V3D_GetPaletteOwner(nullptr), nullptr);
}

TEST(Palette, RowExpandersSkipTheRowSlack) {
    uint32_t packed[256] = {};
    // The halves differ, so the 16-bit checks below can tell that the low half, 0x1111, is the one
    // written.
    packed[1] = 0xAABB1111;
    packed[2] = 0xCCDD2222;
    const uint8_t indices[8] = {1, 2, 1, 2, 2, 1, 2, 1};
    std::vector<uint8_t> out16(32, 0xEE);
    // Four texels of 2 bytes plus 8 bytes of slack put row 1 at byte 16. The indices have no
    // slack, so row 1 starts with indices[4], which is 2.
    V3D_PaletteExpand16Rows(indices, out16.data(), packed, 4, 2, 8);
    for (int i = 0; i < 32; ++i) {
        bool written = i < 8 || (i >= 16 && i < 24);
        if (!written) {
            EXPECT_EQ(out16[size_t(i)], 0xEE) << i;
        }
    }
    EXPECT_EQ(out16[0], 0x11);
    EXPECT_EQ(out16[1], 0x11);
    EXPECT_EQ(out16[16], 0x22);

    std::vector<uint8_t> out32(40, 0xEE);
    V3D_PaletteExpand32Rows(indices, out32.data(), packed, 4, 2, 4);
    uint32_t first, fifth;
    // memcpy reads the words without assuming that the byte buffer is aligned for them.
    memcpy(&first, out32.data(), 4);
    memcpy(&fifth, out32.data() + 20, 4);  // row 1 starts after 16 bytes and 4 of slack
    EXPECT_EQ(first, 0xAABB1111u);
    EXPECT_EQ(fifth, 0xCCDD2222u);
    // Bytes 16 and 36 are the first slack bytes after each 16-byte row.
    EXPECT_EQ(out32[16], 0xEE);
    EXPECT_EQ(out32[36], 0xEE);
}

}  // namespace
