// Fonts with the fake glyph rasteriser (solid boxes, widths by character code): the open list with its keys and
// counts, the cell layout of both rasterisers with their sheet sizes and averaged coverage, drawing and measuring,
// the ".fnt" reader's bounds, the save-and-load round trip through an archive, and text blitted into a texture.
#include <string>

#include "core/archive/archive.h"
#include "core/file_layer.h"
#include "platform/fonts/fonts.h"
#include "platform/os/byte_order.h"
#include "platform/os/temp_dir.h"
#include "render/draw2d_local.h"
#include "render/font_local.h"
#include "render/tests/draw2d_support.h"
#include "render/v3d_font.h"
#include "tools/test_rows.h"

using namespace gfx;
using namespace rtest;

namespace {

class FontTest : public Draw2DTest {
protected:
    void SetUp() override {
        Draw2DTest::SetUp();
        ASSERT_TRUE(fonts::SelectBackend("fake"));
        V3D_SetTextColor(0xFFFFFFFFu);
    }
    void TearDown() override {
        V3D_CloseAllFonts();
        V3D_SetFontArchive(nullptr);
        fonts::SelectBackend("freetype");
        Draw2DTest::TearDown();
    }
    // The alpha (0-255) of the sheet texel (x, y), or of (x, y) inside a glyph's cell.
    static int SheetAlpha(const V3DTEXTURE* sheet, int x, int y) {
        void* bits = nullptr;
        int pitch = 0;
        EXPECT_EQ(V3D_LockTextureRead(const_cast<V3DTEXTURE*>(sheet), 0, 0, &bits, &pitch), 1);
        const int bpp = sheet->format->bytesPerPixel;
        uint32_t texel = 0;
        memcpy(&texel, static_cast<uint8_t*>(bits) + y * pitch + x * bpp, size_t(bpp));
        V3D_UnlockTexture(const_cast<V3DTEXTURE*>(sheet), 0, 0);
        int r = 0, g = 0, b = 0, a = 0;
        V3D_PixelUnpack(&sheet->format->desc, texel, &r, &g, &b, &a);
        return a;
    }
    static int CellAlpha(const V3DFONT* font, int ch, int x, int y) {
        const V3DGLYPH& g = font->glyphs[ch];
        return SheetAlpha(font->texture, int(g.sheetLeft * float(font->texture->width) + 0.5f) + x,
                          int(g.sheetTop * float(font->texture->height) + 0.5f) + y);
    }
};

TEST_F(FontTest, OpenFontsAreSharedByKeyAndFreedAtTheLastRelease) {
    V3DFONT* a = V3D_OpenFont("Arial", 12, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(V3D_GetFontKey(), "Arial_12_a");
    EXPECT_EQ(V3D_OpenFont("Arial", 12, 1), a);
    V3DFONT* hard = V3D_OpenFont("Arial", 12, 0);
    ASSERT_NE(hard, nullptr);
    EXPECT_NE(hard, a);
    EXPECT_STREQ(V3D_GetFontKey(), "Arial_12");
    EXPECT_EQ(V3D_ReleaseFont(a), 1);
    EXPECT_EQ(V3D_FindOpenFont("Arial", 12, 1), a);  // still open (and counted once more)
    EXPECT_EQ(V3D_ReleaseFont(a), 1);
    EXPECT_EQ(V3D_ReleaseFont(a), 1);
    EXPECT_EQ(V3D_FindOpenFont("Arial", 12, 1), nullptr);
    EXPECT_EQ(V3D_ReleaseFont(a), 0);  // gone from the list: nothing happens
    V3D_FreeFont(hard);
    EXPECT_EQ(V3D_FindOpenFont("Arial", 12, 0), nullptr);
}

TEST_F(FontTest, HardEdgedCellsAndSheet) {
    // Size 6: pixel height 8, ascent 6, descent 2, widest box 4. Character c: a 0, b 1 + c % 4, c 1.
    V3DFONT* f = V3D_CreateFont("Arial Bold Italic", 6);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->lineHeight, 8);
    EXPECT_EQ(f->ascent, 6);
    EXPECT_EQ(f->antialiased, 0);
    // No A8 or A8R3G3B2 on this device: the next hard-edged choice.
    EXPECT_EQ(f->texture->format->code, V3D_FMT_A1R5G5B5);
    EXPECT_TRUE(f->texture->flags & V3D_TEX_WHITETEXEL);
    // 541 pixels of cells (by hand: 223 characters of widths 2, 3, 4, 1 repeating from 33, less the eight without
    // a cell) need 9 rows of 8 at width 64 (too high) and 5 at width 128: a 128 x 64 sheet.
    EXPECT_EQ(f->texture->width, 128);
    EXPECT_EQ(f->texture->height, 64);
    EXPECT_EQ(f->glyphs['A'].b, 2);
    EXPECT_EQ(f->glyphs['A'].cellHeight, 8);
    EXPECT_EQ(f->glyphs[' '].b, 2);  // the space takes a + b + c (0 + 1 + 1) as its width
    EXPECT_EQ(f->glyphs[' '].a + f->glyphs[' '].c, 0);
    EXPECT_EQ(f->glyphs[10].b, 4);  // below the space: the widest box
    // Characters without a cell keep an empty rectangle; the first cell starts at the origin.
    for (int ch : {0, 32, 129, 160})
        EXPECT_EQ(f->glyphs[ch].sheetRight, 0.0f) << ch;
    EXPECT_EQ(f->glyphs['!'].sheetLeft, 0.0f);
    EXPECT_FLOAT_EQ(f->glyphs['!'].sheetRight, 2.0f / 128);
    // The box fills the rows above the baseline: rows 0-5 of the cell, not 6-7.
    EXPECT_NE(CellAlpha(f, 'A', 1, 0), 0);  // one alpha bit
    EXPECT_NE(CellAlpha(f, 'A', 1, 5), 0);
    EXPECT_EQ(CellAlpha(f, 'A', 1, 6), 0);
    V3D_FreeFont(f);
}

TEST_F(FontTest, AntialiasedCellsAverageEightByEightBlocks) {
    // Size 3 at eightfold: pixel height 32, ascent 24, descent 8: line height 4, ascent 3. Boxes 4, 8, 12, 16
    // pixels wide by character code, 24 rows high; c 4 pixels.
    V3DFONT* f = V3D_CreateFontAntialiased("Arial", 3);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->lineHeight, 4);
    EXPECT_EQ(f->ascent, 3);
    EXPECT_EQ(f->antialiased, 1);
    EXPECT_EQ(f->kerningCount, 1);
    EXPECT_EQ(f->texture->format->code, V3D_FMT_A8R8G8B8);  // rasterised antialiased: A8R8G8B8 before A4R4G4B4
    EXPECT_EQ(f->glyphs['D'].b, 1);                         // 68 % 4 = 0: 4 pixels
    EXPECT_EQ(f->glyphs['F'].b, 2);                         // 12 pixels
    EXPECT_EQ(f->glyphs['F'].c, 1);
    EXPECT_EQ(f->glyphs[0xE9].b, 8);  // from 128 up every cell is 8 wide
    // 143 pixels for 33-127 and 120 x 8 above: 1103 pixels in rows of 4; 64 holds 1024, so 128 x 128.
    EXPECT_EQ(f->texture->width, 128);
    EXPECT_EQ(f->texture->height, 128);
    EXPECT_EQ(CellAlpha(f, 'A', 0, 0), 255);  // 8 pixels: a full block
    EXPECT_EQ(CellAlpha(f, 'D', 0, 0), 127);  // half a block: 32 x 255 / 64
    EXPECT_EQ(CellAlpha(f, 'F', 1, 2), 127);
    EXPECT_EQ(CellAlpha(f, 'A', 0, 3), 0);  // below the baseline
    // The white block in the bottom-right corner.
    EXPECT_EQ(SheetAlpha(f->texture, 127, 127), 255);
    EXPECT_EQ(SheetAlpha(f->texture, 124, 124), 255);
    EXPECT_EQ(SheetAlpha(f->texture, 127, 123), 0);
    V3D_FreeFont(f);
}

TEST_F(FontTest, DrawingAndMeasuring) {
    V3DFONT* f = V3D_OpenFont("Arial", 6, 0);
    ASSERT_NE(f, nullptr);
    const int wA = V3D_GetCharWidth(f, 'A'), wV = V3D_GetCharWidth(f, 'V');
    EXPECT_EQ(wA, 3);  // 0 + 2 + 1
    // Kerning pairs do not change widths.
    EXPECT_EQ(V3D_GetStringWidth("AV", f), wA + wV);
    EXPECT_EQ(V3D_GetStringWidth("", f), 0);
    EXPECT_EQ(V3D_GetSubstringWidth("AVA", f, 1, 5), wV + wA);
    EXPECT_EQ(V3D_GetSubstringWidth("AVA", f, 3, 1), 0);
    EXPECT_EQ(V3D_GetFittingChars("AVA", f, wA - 1), 0);
    EXPECT_EQ(V3D_GetFittingChars("AVA", f, 100), 3);
    EXPECT_EQ(V3D_GetFittingChars("AVA", f, wA + wV), 2);
    V3D_SetTextColorRGBA(10, 20, 30, 40);
    V3D_DrawString(f, 100, 50, 0.25f, "A A");
    auto v = Drawn();
    ASSERT_EQ(v.size(), 12u);  // the space only advances
    EXPECT_FLOAT_EQ(v[0].x, 99.5f);
    EXPECT_FLOAT_EQ(v[6].x, 99.5f + float(wA + V3D_GetCharWidth(f, ' ')));
    EXPECT_FLOAT_EQ(v[2].y, 57.5f);  // cell height 8
    EXPECT_FLOAT_EQ(v[0].z, 0.25f);
    EXPECT_EQ(v[0].diffuse, 0x280A141Eu);
    EXPECT_FLOAT_EQ(v[0].u, f->glyphs['A'].sheetLeft);
    // Upwards: cells from x + line height to x + line height + cell height; the asterisk without the line height.
    V3D_DrawStringUp("A", f, 100, 50, 0);
    auto up = Corners(Drawn());
    ASSERT_EQ(up.size(), 4u);
    EXPECT_FLOAT_EQ(up[0].x, 107.5f);
    EXPECT_FLOAT_EQ(up[1].x, 115.5f);
    EXPECT_FLOAT_EQ(up[0].y, 47.5f);  // p - b = 50 - 2
    V3D_DrawAsterisk(3, f, 100, 50, 0);
    up = Corners(Drawn());
    ASSERT_EQ(up.size(), 4u);
    EXPECT_FLOAT_EQ(up[0].x, 99.5f);
    // A run of text is one draw from one sheet.
    V3D_DrawString(f, 0, 100, 0, "ABCDEFGH");
    V3D_FlushBatch();
    EXPECT_EQ(Count("DrawIndexedPrimitive"), 1);
    record::ClearLog();
    V3D_DrawString(nullptr, 0, 0, 0, "A");
    V3D_DrawString(f, 0, 0, 0, nullptr);
    EXPECT_TRUE(Drawn().empty());
    V3D_ReleaseFont(f);
}

// A ".fnt" image: 256 glyphs of width 4 on empty cells, line height, size, flag, pairs and optional ascent.
std::string FntBytes(int lineHeight, int pairCount, int pairsWritten, bool ascent, int badGlyph = -1) {
    std::string bytes(8208 + 8 * size_t(pairsWritten) + (ascent ? 4 : 0), '\0');
    auto* p = reinterpret_cast<uint8_t*>(bytes.data());
    for (int i = 0; i < 256; ++i)
        os::StoreLE32(p + 32 * i + 8, uint32_t(i == badGlyph ? -3 : 4));
    os::StoreLE32(p + 8192, uint32_t(lineHeight));
    os::StoreLE32(p + 8196, 12);
    os::StoreLE32(p + 8200, 1);
    os::StoreLE32(p + 8204, uint32_t(pairCount));
    if (ascent)
        os::StoreLE32(p + 8208 + 8 * pairsWritten, 15);
    return bytes;
}

TEST_F(FontTest, FontRecordReaderBoundsItsInput) {
    struct Case {
        const char* name;
        std::string bytes;
        int ascent;  // -1: refused
    };
    const Case cases[] = {
        {"no ascent: 17/20 of the line height", FntBytes(20, 0, 0, false), 17},
        {"stored ascent after two pairs", FntBytes(20, 2, 2, true), 15},
        {"pair count past the end", FntBytes(20, 3, 2, false), -1},
        {"negative pair count", FntBytes(20, -1, 0, false), -1},
        {"negative width", FntBytes(20, 0, 0, false, 65), -1},
        {"cut short", FntBytes(20, 0, 0, false).substr(0, 8000), -1},
    };
    for (const Case& c : cases) {
        V3DFONT* f = V3D_ReadFontRecord(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        if (c.ascent < 0) {
            EXPECT_EQ(f, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(f, nullptr) << c.name;
        EXPECT_EQ(f->ascent, c.ascent) << c.name;
        V3D_FreeFont(f);
    }
    // A cell outside the sheet is refused.
    std::string outside = FntBytes(20, 0, 0, false);
    os::StoreLEFloat(reinterpret_cast<uint8_t*>(outside.data()) + 32 * 66 + 24, 1.5f);
    EXPECT_EQ(V3D_ReadFontRecord(reinterpret_cast<const uint8_t*>(outside.data()), outside.size()), nullptr);
}

TEST_F(FontTest, SavedFontOpensFromTheFontArchive) {
    os::TempDir tmp;
    V3DFONT* made = V3D_CreateFontAntialiased("Arial", 3);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(V3D_SaveFont(made, (tmp / "Savedface").c_str()), 1);
    int error = 0;
    yfsArchive* writer = yfsOpenArchive((tmp / "fonts.vfc").c_str(), kYfsOpenCreate, &error, nullptr);
    ASSERT_NE(writer, nullptr) << error;
    ASSERT_EQ(yfsMkdir(writer, "/fonts"), yfsOK);
    for (const char* name : {"Savedface_3_a.fnt", "Savedface_3_a.tga"}) {
        const std::string bytes = tmp.Read(name);
        ASSERT_FALSE(bytes.empty()) << name;
        ASSERT_EQ(yfsWriteBuffer(("/fonts/" + std::string(name)).c_str(), writer, bytes.data(), uint32_t(bytes.size())),
                  yfsOK);
    }
    ASSERT_EQ(yfsCloseArchive(writer), yfsOK);
    VFDIR* archive = VF_OpenDir((tmp / "fonts.vfc").c_str());
    ASSERT_NE(archive, nullptr);
    // Without a rasteriser face the pair is the only source.
    ASSERT_TRUE(fonts::SelectBackend("freetype"));
    V3D_SetFontArchive(archive);
    V3DFONT* loaded = V3D_OpenFont("Savedface", 3, 1);
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(loaded, made);
    EXPECT_EQ(memcmp(loaded->glyphs, made->glyphs, sizeof made->glyphs), 0);
    EXPECT_EQ(loaded->lineHeight, made->lineHeight);
    EXPECT_EQ(loaded->ascent, made->ascent);
    EXPECT_EQ(loaded->kerningCount, 1);
    EXPECT_EQ(loaded->kerningPairs[0].first, 'A');
    // From a file the antialiased order puts A4R4G4B4 before A8R8G8B8: 127 keeps its top four bits.
    EXPECT_EQ(loaded->texture->format->code, V3D_FMT_A4R4G4B4);
    EXPECT_EQ(CellAlpha(loaded, 'D', 0, 0), (127 >> 4) * 17);
    EXPECT_EQ(CellAlpha(loaded, 'A', 0, 0), 255);
    V3D_FreeFont(made);
    V3D_CloseAllFonts();
    V3D_SetFontArchive(nullptr);
    EXPECT_EQ(VF_CloseDir(archive), 0);
}

TEST_F(FontTest, TextBlitsIntoATexture) {
    V3DFONT* f = V3D_OpenFont("Arial", 6, 0);
    ASSERT_NE(f, nullptr);
    V3DTEXTURE* target = Texture(32, 16);
    ASSERT_EQ(V3D_BeginTextureText(target), 1);
    EXPECT_EQ(V3D_BeginTextureText(target), 0);  // one pass at a time
    V3D_FillTextureRect(0, 0, 32, 16, 0, 0, 0);
    ASSERT_EQ(V3D_SetTextureTextFont(f), 1);
    static const int32_t kRed[4] = {255, 0, 0, 255};
    V3D_SignTextColorWords = kRed;
    V3D_SetTextureTextColor();
    // 'A' (box 2 wide), a byte above 127 (advances only), 'A' again.
    const int end = V3D_BlitString(1, 2,
                                   "A\xE9"
                                   "A");
    V3D_SignTextColorWords = nullptr;
    EXPECT_EQ(end, 1 + 2 * V3D_GetCharWidth(f, 'A') + V3D_GetCharWidth(f, 0xE9));
    V3D_EndTextureText();
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_EQ(V3D_LockTextureRead(target, 0, 0, &bits, &pitch), 1);
    auto at = [&](int x, int y) {
        uint32_t v;
        memcpy(&v, static_cast<uint8_t*>(bits) + y * pitch + x * 4, 4);
        return v;
    };
    EXPECT_EQ(at(1, 2), 0xFFFF0000u);
    EXPECT_EQ(at(2, 7), 0xFFFF0000u);  // the box's last row
    EXPECT_EQ(at(1, 8), 0x00000000u);  // below the baseline
    EXPECT_EQ(at(3, 2), 0x00000000u);  // after the box
    const int second = 1 + V3D_GetCharWidth(f, 'A') + V3D_GetCharWidth(f, 0xE9);
    EXPECT_EQ(at(second, 2), 0xFFFF0000u);
    V3D_UnlockTexture(target, 0, 0);
    V3D_ReleaseFont(f);
}

// Two face names the rasteriser draws from the same files at the same size are one font: the second shares the first's
// sheet, and its metrics, kerning and sheet equal those of the font rasterised from its own name.
TEST_F(FontTest, FacesDrawnFromTheSameSourceShareOneSheet) {
    struct Row {
        const char* backend;
        const char* first;
        int firstSize;
        const char* second;
        int secondSize;
        int antialiased;
        bool shared;
    };
    const Row rows[] = {
        {"fake", "Alpha", 12, "Beta", 12, 1, true},  // the fake boxes do not depend on the name
        {"fake", "Alpha", 12, "Beta", 12, 0, true},
        {"fake", "Alpha", 12, "Beta", 13, 1, false},                // another size
        {"freetype", "Times", 9, "Georgia", 9, 1, true},            // both DejaVu Serif
        {"freetype", "Verdana", 9, "Tahoma", 9, 0, true},           // both the default sans
        {"freetype", "Arial", 9, "Helvetica", 9, 0, true},          // both the metric twin (or both the default sans)
        {"freetype", "Times", 9, "Verdana", 9, 1, false},           // serif and sans
        {"freetype", "Verdana", 9, "Verdana Italic", 9, 0, false},  // slanted
    };
    auto sheetBytes = [](const V3DTEXTURE* sheet) {
        void* bits = nullptr;
        int pitch = 0;
        std::string bytes;
        if (V3D_LockTextureRead(const_cast<V3DTEXTURE*>(sheet), 0, 0, &bits, &pitch) != 1)
            return bytes;
        for (int y = 0; y < sheet->height; ++y)
            bytes.append(static_cast<const char*>(bits) + y * pitch,
                         size_t(sheet->width * sheet->format->bytesPerPixel));
        V3D_UnlockTexture(const_cast<V3DTEXTURE*>(sheet), 0, 0);
        return bytes;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.backend) + " " + row.first + " / " + row.second + " " +
                     std::to_string(row.secondSize) + (row.antialiased ? " antialiased" : " hard-edged"));
        ASSERT_TRUE(fonts::SelectBackend(row.backend));
        V3DFONT* first = V3D_OpenFont(row.first, row.firstSize, row.antialiased);
        V3DFONT* second = V3D_OpenFont(row.second, row.secondSize, row.antialiased);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_NE(second, first);
        EXPECT_EQ(second->texture == first->texture, row.shared);
        V3DFONT* own = row.antialiased ? V3D_CreateFontAntialiased(row.second, row.secondSize)
                                       : V3D_CreateFont(row.second, row.secondSize);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(memcmp(second->glyphs, own->glyphs, sizeof own->glyphs), 0);
        EXPECT_EQ(second->lineHeight, own->lineHeight);
        EXPECT_EQ(second->ascent, own->ascent);
        EXPECT_EQ(second->size, own->size);
        EXPECT_EQ(second->antialiased, own->antialiased);
        ASSERT_EQ(second->kerningCount, own->kerningCount);
        if (own->kerningCount > 0) {
            EXPECT_NE(second->kerningPairs, first->kerningPairs);  // each record frees its own
            EXPECT_EQ(memcmp(second->kerningPairs, own->kerningPairs, sizeof(V3DKERNPAIR) * size_t(own->kerningCount)),
                      0);
        }
        EXPECT_EQ(second->texture->format, own->texture->format);
        EXPECT_TRUE(sheetBytes(second->texture) == sheetBytes(own->texture));
        V3D_FreeFont(own);
        V3D_ReleaseFont(first);
        V3D_ReleaseFont(second);
    }
    // The sheet stays with the font that still holds it, and a font gone is no longer offered to share.
    ASSERT_TRUE(fonts::SelectBackend("fake"));
    V3DFONT* a = V3D_OpenFont("Alpha", 10, 1);
    V3DFONT* b = V3D_OpenFont("Beta", 10, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const std::string before = sheetBytes(b->texture);
    V3D_ReleaseFont(a);
    EXPECT_TRUE(sheetBytes(b->texture) == before);
    V3DFONT* c = V3D_OpenFont("Gamma", 10, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->texture, b->texture);
    V3D_CloseAllFonts();
    V3DFONT* d = V3D_OpenFont("Delta", 10, 1);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(sheetBytes(d->texture) == before);
    V3D_ReleaseFont(d);
}

// Filled rectangles, cut to the target, in a four-byte and a two-byte format: every pixel of the target is checked
// against the colours packed by hand (a fill packs alpha 0).
TEST_F(FontTest, FilledRectanglesCoverExactlyTheirClippedArea) {
    struct Case {
        int format;
        int bpp;
        uint32_t (*pack)(int r, int g, int b);
    };
    const Case cases[] = {
        {V3D_FMT_A8R8G8B8, 4, [](int r, int g, int b) { return uint32_t(r << 16 | g << 8 | b); }},
        {V3D_FMT_R5G6B5, 2, [](int r, int g, int b) { return uint32_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)); }},
    };
    constexpr int kW = 20, kH = 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        V3DTEXTURE* target = V3D_NewTexture(V3D_GetFormatByCode(c.format));
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(V3D_CreateTextureData(target, kW, kH, 1, 1), 1);
        ASSERT_EQ(V3D_BeginTextureText(target), 1);
        V3D_FillTextureRect(0, 0, kW, kH, 10, 20, 30);
        V3D_FillTextureRect(-3, 4, 10, 20, 200, 100, 50);  // cut to x 0-6, y 4-11
        V3D_FillTextureRect(15, 1, 30, 2, 0, 0, 0);        // black: cut to x 15-19, y 1-2
        V3D_FillTextureRect(5, 5, 0, 4, 255, 255, 255);    // empty
        V3D_FillTextureRect(kW, 0, 4, 4, 255, 255, 255);   // wholly outside
        V3D_EndTextureText();
        void* bits = nullptr;
        int pitch = 0;
        ASSERT_EQ(V3D_LockTextureRead(target, 0, 0, &bits, &pitch), 1);
        int wrong = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                uint32_t want = c.pack(10, 20, 30);
                if (x < 7 && y >= 4)
                    want = c.pack(200, 100, 50);
                else if (x >= 15 && y >= 1 && y < 3)
                    want = 0;
                uint32_t got = 0;
                memcpy(&got, static_cast<uint8_t*>(bits) + y * pitch + x * c.bpp, size_t(c.bpp));
                if (got != want && ++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " not " << want;
            }
        EXPECT_EQ(wrong, 0);
        V3D_UnlockTexture(target, 0, 0);
        V3D_ReleaseTexture(target);
    }
}

// Text drawing as it was before runs of cells were reserved together: each cell rejected, clipped and reserved
// on its own.
void DrawStringOneCellAtATime(V3DFONT* font, int x, int y, float z, const char* text) {
    const V3DCLIPAREA c = V3D_ActiveClipArea();
    const uint32_t colour = V3D_GetTextColor();
    for (int i = 0; text[i]; ++i) {
        const uint8_t ch = uint8_t(text[i]);
        const V3DGLYPH& g = font->glyphs[ch];
        x += g.a;
        float l = float(x), t = float(y), r = float(x + g.b), b = float(y + g.cellHeight);
        float uL = g.sheetLeft, vT = g.sheetTop, uR = g.sheetRight, vB = g.sheetBottom;
        x += g.b + g.c;
        if (ch == 32 || l >= float(c.right) || t >= float(c.bottom) || r < float(c.left) || b < float(c.top))
            continue;
        const float w = r - l, h = b - t, du = uR - uL, dv = vB - vT;
        if (l < float(c.left))
            uL += (float(c.left) - l) * du / w, l = float(c.left);
        if (t < float(c.top))
            vT += (float(c.top) - t) * dv / h, t = float(c.top);
        if (r > float(c.right))
            uR -= (r - float(c.right)) * du / w, r = float(c.right);
        if (b > float(c.bottom))
            vB -= (b - float(c.bottom)) * dv / h, b = float(c.bottom);
        V3DTLVERTEX* v = V3D_AllocPolygon(4, font->texture);
        if (!v)
            continue;
        l -= 0.5f, t -= 0.5f, r -= 0.5f, b -= 0.5f;
        v[0] = V3DTLVERTEX{l, t, z, 1.0f, colour, 0, uL, vT};
        v[1] = V3DTLVERTEX{r, t, z, 1.0f, colour, 0, uR, vT};
        v[2] = V3DTLVERTEX{r, b, z, 1.0f, colour, 0, uR, vB};
        v[3] = V3DTLVERTEX{l, b, z, 1.0f, colour, 0, uL, vB};
    }
}

struct TextRunCase {
    const char* name;
    std::string text;
    uint32_t colour;
    int clip[4];  // x, y, width, height; width 0: no clip rectangle
    int repeat;   // lines drawn, each 9 pixels below the last, with turned copies between them
    bool drawsNothing = false;
};

class FontRunRow : public FontTest {
public:
    void SameDrawsAsOneCellAtATime(const TextRunCase& c) {
        const std::vector<std::string> before = Draws(c, true);
        ASSERT_EQ(before.empty(), c.drawsNothing);
        EXPECT_EQ(Draws(c, false), before);
    }

protected:
    // Every draw of the case in a fresh context (so the batch buffers start empty), drawn the old way or the new.
    std::vector<std::string> Draws(const TextRunCase& c, bool oneCellAtATime) {
        V3D_CloseAllFonts();
        V3D_Shutdown();
        Open();
        V3DFONT* font = V3D_OpenFont("Arial", 9, 1);
        EXPECT_NE(font, nullptr);
        if (!font)
            return {};
        V3D_SetTextColor(c.colour);
        if (c.clip[2] > 0)
            V3D_SetClipRect(c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
        else
            V3D_ClearClipRect();
        for (int i = 0; i < c.repeat; ++i) {
            const int x = 20 - (i % 7) * 6, y = i * 9 - 30;
            if (oneCellAtATime)
                DrawStringOneCellAtATime(font, x, y, 0.5f, c.text.c_str());
            else
                V3D_DrawString(font, x, y, 0.5f, c.text.c_str());
            if (i % 5 == 0)
                V3D_DrawStringTurned(i / 5 % 4, font, 300, 300, 0.25f, c.text.c_str(), 6);
        }
        V3D_FlushBatch();
        std::vector<std::string> draws;
        for (const auto& call : record::GetLog()) {
            if (call.text.rfind("Draw", 0) == 0)
                draws.push_back(call.text + " " + std::string(call.data.begin(), call.data.end()));
            else if (call.text.rfind("SetTexture", 0) == 0)  // the sheet's name differs between the contexts
                draws.push_back(call.text.substr(0, call.text.find(" tex")));
        }
        V3D_ClearClipRect();
        V3D_ReleaseFont(font);
        return draws;
    }
};

std::string AllCharacters() {
    std::string text;
    for (int c = 1; c < 256; ++c)
        text += char(c);
    return text;
}

const TextRunCase kFontRunCases[] = {
    TextRunCase{"Short", "Hello, world", 0xFFFFFFFFu, {0, 0, 0, 0}, 3},
    TextRunCase{"SpacesOnly", "    ", 0x80FF0000u, {0, 0, 0, 0}, 2, true},
    TextRunCase{"Empty", "", 0xFFFFFFFFu, {0, 0, 0, 0}, 2, true},
    // Every byte, so runs of cells pass the 64-cell gather more than once in a line.
    TextRunCase{"EveryByte", AllCharacters(), 0x7F102030u, {0, 0, 0, 0}, 4},
    // Cells cut on every side and cells wholly outside, mixed in one run.
    TextRunCase{"ClippedAllSides", AllCharacters(), 0xFF00FF00u, {25, 13, 140, 40}, 12},
    TextRunCase{"AllOutside", "abcdef", 0xFFFFFFFFu, {700, 500, 10, 10}, 3, true},
    // More cells than the batch holds: it flushes in mid-run where single cells would have.
    TextRunCase{"FillsTheBatch", AllCharacters(), 0xFFFFFFFFu, {0, 0, 0, 0}, 40},
};

TEST(FontRunTest, SameDrawsAsOneCellAtATime) {
    for (const TextRunCase& c : kFontRunCases) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<FontRunRow>([&](FontRunRow& row) { row.SameDrawsAsOneCellAtATime(c); });
    }
}

// The cell texels of every glyph as the rasterisers made them before they cleared only what a glyph drew: the whole
// drawing surface cleared per glyph, each antialiased texel summed over its full 8 x 8 block.
std::vector<uint8_t> CellsOneSurfacePerGlyph(const V3DFONT* font, const char* faceName, int size) {
    const bool aa = font->antialiased != 0;
    std::string name = faceName;
    bool bold = false, italic = false;
    if (!aa) {
        for (const auto& [word, flag] : {std::pair<const char*, bool*>{" Italic", &italic}, {" Bold", &bold}}) {
            const size_t at = name.find(word);
            if (at != std::string::npos) {
                name.resize(at);
                *flag = true;
            }
        }
    }
    fonts::Face* face = fonts::OpenFace(name.c_str(), fonts::MulDiv(aa ? size * 8 : size, 96, 72), bold, italic);
    EXPECT_NE(face, nullptr);
    if (!face)
        return {};
    fonts::TextMetrics tm;
    face->GetTextMetrics(&tm);
    const V3DFORMAT* format = font->texture->format;
    const int dibWidth =
        aa ? ((tm.maxCharWidth > 0 ? tm.maxCharWidth : 8) + 7) / 8 * 8 : (tm.maxCharWidth > 0 ? tm.maxCharWidth : 1);
    const int dibHeight = aa ? 8 * font->lineHeight : (font->lineHeight > 0 ? font->lineHeight : 1);
    std::vector<uint32_t> dib(size_t(dibWidth) * size_t(dibHeight));
    std::vector<uint8_t> cells;
    for (int ch = 33; ch < 256; ++ch) {
        const V3DGLYPH& g = font->glyphs[ch];
        if (!V3D_IsCellCharacter(ch) || g.sheetRight <= g.sheetLeft)
            continue;
        int a = g.a;
        if (aa) {
            fonts::AbcWidth abc{0, 0, 0};
            a = ch < 128 && face->GetAbcWidths(uint8_t(ch), &abc) ? abc.a : 0;
        }
        std::fill(dib.begin(), dib.end(), 0u);
        face->DrawChar(uint8_t(ch), dib.data(), dibWidth, dibHeight, dibWidth, -a, aa ? tm.ascent : font->ascent,
                       nullptr);
        for (int j = 0; j < font->lineHeight; ++j)
            for (int i = 0; i < g.b; ++i) {
                int alpha = 0;
                if (aa) {
                    int sum = 0;
                    for (int y = 8 * j; y < 8 * j + 8 && y < dibHeight; ++y)
                        for (int x = 8 * i; x < 8 * i + 8 && x < dibWidth; ++x)
                            sum += int((dib[size_t(y) * size_t(dibWidth) + size_t(x)] >> 16) & 0xFFu);
                    alpha = sum / 64;
                } else if (j < dibHeight && i < dibWidth) {
                    alpha = int(dib[size_t(j) * size_t(dibWidth) + size_t(i)] & 0xFFu);
                }
                // The sheet's last 4 x 4 texels are the white block drawn over whatever cell lies there.
                const int x = int(g.sheetLeft * float(font->texture->width) + 0.5f) + i;
                const int y = int(g.sheetTop * float(font->texture->height) + 0.5f) + j;
                if (x >= font->texture->width - 4 && y >= font->texture->height - 4)
                    alpha = 255;
                const uint32_t texel = V3D_PixelPack(&format->desc, 255, 255, 255, alpha);
                for (int k = 0; k < format->bytesPerPixel; ++k)
                    cells.push_back(uint8_t(texel >> (8 * k)));
            }
    }
    fonts::CloseFace(face);
    return cells;
}

// The same cells read from the font's sheet.
std::vector<uint8_t> CellsOnTheSheet(V3DFONT* font) {
    void* bits = nullptr;
    int pitch = 0;
    EXPECT_EQ(V3D_LockTextureRead(font->texture, 0, 0, &bits, &pitch), 1);
    const int bpp = font->texture->format->bytesPerPixel;
    std::vector<uint8_t> cells;
    for (int ch = 33; ch < 256; ++ch) {
        const V3DGLYPH& g = font->glyphs[ch];
        if (!V3D_IsCellCharacter(ch) || g.sheetRight <= g.sheetLeft)
            continue;
        const int cx = int(g.sheetLeft * float(font->texture->width) + 0.5f);
        const int cy = int(g.sheetTop * float(font->texture->height) + 0.5f);
        for (int j = 0; j < font->lineHeight; ++j) {
            const uint8_t* row = static_cast<uint8_t*>(bits) + ptrdiff_t(cy + j) * pitch + ptrdiff_t(cx) * bpp;
            cells.insert(cells.end(), row, row + ptrdiff_t(g.b) * bpp);
        }
    }
    V3D_UnlockTexture(font->texture, 0, 0);
    return cells;
}

TEST_F(FontTest, CellsEqualOneSurfacePerGlyph) {
    ASSERT_TRUE(fonts::SelectBackend("freetype"));
    for (const char* face : {"Arial", "Times New Roman Bold"})
        for (int size : {8, 12, 20})
            for (bool aa : {false, true}) {
                SCOPED_TRACE(std::string(face) + " " + std::to_string(size) + (aa ? " antialiased" : ""));
                V3DFONT* font = aa ? V3D_CreateFontAntialiased(face, size) : V3D_CreateFont(face, size);
                ASSERT_NE(font, nullptr);
                const std::vector<uint8_t> cells = CellsOnTheSheet(font);
                EXPECT_GT(cells.size(), 1000u);
                EXPECT_TRUE(cells == CellsOneSurfacePerGlyph(font, face, size));
                V3D_FreeFont(font);
            }
}

}  // namespace
