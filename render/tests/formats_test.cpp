// The format table, the name table and the supported-format lookups.
#include "render/tests/render_test_support.h"

using namespace gfx;
using namespace rtest;

namespace {

class FormatTest : public DeviceTest {};

TEST_F(FormatTest, NamesAndDescriptions) {
    struct Case {
        int32_t code;
        const char* name;
        const char* description;
    };
    const Case cases[] = {
        {21, "V3D_FMT_A8R8G8B8", "ARGB 8888"},
        {22, "V3D_FMT_X8R8G8B8", "RGB 888"},
        {int32_t(FourCC('A', 'T', 'I', '2')), "V3D_FMT_3DC", "3DC"},
        {79, "V3D_FMT_D24X4S4", "24 bit Z-Buffer, 4 bit Stencil"},
        {102, "V3D_FMT_INDEX32", "INDEX 32"},
        {int32_t(FourCC('Y', 'U', 'Y', '2')), "V3D_FMT_YUY2", "YUY2"},
        {81, "D3DFMT_UNKNOWN", "D3DFMT_UNKNOWN"},  // L16 is in the format table but not the name table
        {12345, "D3DFMT_UNKNOWN", "D3DFMT_UNKNOWN"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(V3D_GetFormatName(c.code), c.name) << c.code;
        EXPECT_STREQ(V3D_GetFormatDescription(c.code), c.description) << c.code;
    }
    EXPECT_STREQ(V3D_GetFormatName(0), "V3D_FMT_UNKNOWN");
    EXPECT_EQ(V3D_GetFormatDescription(0), nullptr);
}

TEST_F(FormatTest, TableRecords) {
    int count = 0;
    const V3DFORMAT* table = V3D_GetFormatTable(&count);
    ASSERT_EQ(count, 23);
    // R5G6B5: green 6 bits at 5, mask 0x7E0, loss 2.
    EXPECT_EQ(table[3].code, 23);
    EXPECT_EQ((std::vector<int>{table[3].desc.green.bits, table[3].desc.green.loss, table[3].desc.green.shift,
                                int(table[3].desc.green.mask)}),
              (std::vector<int>{6, 2, 5, 0x7E0}));
    // DXT3 spells its FourCC in the bit counts.
    EXPECT_EQ((std::vector<int>{table[12].desc.red.bits, table[12].desc.green.bits, table[12].desc.blue.bits,
                                table[12].desc.alpha.bits}),
              (std::vector<int>{'D', 'X', 'T', '3'}));
    EXPECT_EQ(table[8].desc.alpha.mask, 0xFF00u);  // A8R3G3B2
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(table[i].desc.bytesPerPixel, table[i].bytesPerPixel) << i;
}

TEST_F(FormatTest, LookupsSearchTheSupportedList) {
    EXPECT_EQ(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8), nullptr);  // no context
    EXPECT_EQ(V3D_FindPixelFormat(6, 8, 8, 8, 8), nullptr);
    Adapter().textureFormats.insert(FMT_R8G8B8);
    Open();
    EXPECT_EQ(V3D_FindPixelFormat(6, 8, 8, 8, 8)->code, V3D_FMT_A8R8G8B8);
    EXPECT_EQ(V3D_FindPixelFormat(6, 5, 6, 5, 0)->code, V3D_FMT_R5G6B5);
    EXPECT_EQ(V3D_FindPixelFormat(6, 8, 8, 8, 0)->code, V3D_FMT_R8G8B8);
    for (char n : {'1', '3', '5'})
        EXPECT_EQ(V3D_FindPixelFormat(9, 'D', 'X', 'T', n)->code, int32_t(FourCC('D', 'X', 'T', n)));
    EXPECT_EQ(V3D_FindPixelFormat(9, 'D', 'X', 'T', '2'), nullptr);  // the device lacks DXT2
    EXPECT_EQ(V3D_FindPixelFormat(6, 0, 0, 0, 8), nullptr);
    EXPECT_EQ(V3D_GetFormatByCode(V3D_FMT_L8), nullptr);  // the device takes L8, the format table lacks it
    EXPECT_EQ(V3D_GetFormatByCode(V3D_FMT_G16R16)->bitsPerPixel, 32);
    V3D_Shutdown();
    // Only X8R8G8B8 of the 8-bit-per-channel formats.
    record::Reset();
    Adapter().textureFormats = {FMT_X8R8G8B8};
    Open();
    EXPECT_EQ(V3D_FindPixelFormat(6, 8, 8, 8, 0)->code, V3D_FMT_X8R8G8B8);
    EXPECT_EQ(V3D_FindPixelFormat(6, 8, 8, 8, 8), nullptr);
}

}  // namespace
