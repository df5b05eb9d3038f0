// The glyph rasteriser: the code-page mapping, MulDiv, the face table, the fake backend's boxes, and the FreeType
// backend's widths and pixels checked against FreeType called directly on the same file.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <string>
#include <vector>

#include "platform/fonts/fonts.h"
#include "platform/fonts/freetype/freetype_backend.h"

namespace {

TEST(Fonts, CodePageMulDivAndFaceTable) {
    EXPECT_EQ(fonts::Cp1252ToUnicode('A'), 0x41u);
    EXPECT_EQ(fonts::Cp1252ToUnicode(0x80), 0x20ACu);  // euro
    EXPECT_EQ(fonts::Cp1252ToUnicode(0x9F), 0x178u);
    EXPECT_EQ(fonts::Cp1252ToUnicode(0x81), 0x81u);  // undefined in the code page
    EXPECT_EQ(fonts::Cp1252ToUnicode(0xE9), 0xE9u);
    EXPECT_EQ(fonts::MulDiv(20, 96, 72), 27);    // 26.67
    EXPECT_EQ(fonts::MulDiv(160, 96, 72), 213);  // 213.33
    EXPECT_EQ(fonts::MulDiv(-3, 1, 2), -2);      // halves away from zero
    EXPECT_EQ(fonts::MulDiv(1, 1, 0), -1);
    struct Case {
        const char* face;
        bool bold;
        const char* file;
    };
    const Case cases[] = {
        {"Times New Roman", false, "DejaVuSerif.ttf"}, {"times new roman", true, "DejaVuSerif-Bold.ttf"},
        {"Courier", false, "DejaVuSansMono.ttf"},      {"Arial", true, "DejaVuSans-Bold.ttf"},
        {"Distress", false, "DejaVuSans.ttf"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(fonts::FontFileFor(c.face, c.bold), c.file) << c.face;
    // The faces the windows were laid out for have a twin with their widths; others have none.
    EXPECT_STREQ(fonts::MetricTwinFileFor("arial", false), "LiberationSans-Regular.ttf");
    EXPECT_STREQ(fonts::MetricTwinFileFor("Arial", true), "LiberationSans-Bold.ttf");
    EXPECT_EQ(fonts::MetricTwinFileFor("Distress", false), nullptr);
    EXPECT_FALSE(fonts::SelectBackend("gdi"));
    EXPECT_STREQ(fonts::SelectedBackend(), "freetype");
}

TEST(Fonts, FakeBackendDrawsBoxesInsideTheBuffer) {
    ASSERT_TRUE(fonts::SelectBackend("fake"));
    fonts::Face* face = fonts::OpenFace("Arial", 16, false, false);
    fonts::SelectBackend("freetype");
    ASSERT_NE(face, nullptr);
    fonts::AbcWidth w;
    ASSERT_TRUE(face->GetAbcWidths('B', &w));  // 66 % 4 = 2: 16 x 3 / 8
    EXPECT_EQ(w.b, 6);
    std::vector<uint32_t> pixels(8 * 8, 0);
    // Pen far left and baseline low: only the visible part is written.
    ASSERT_TRUE(face->DrawChar('B', pixels.data(), 8, 8, 8, -3, 20, nullptr));
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0x00FFFFFFu), 0);
    ASSERT_TRUE(face->DrawChar('B', pixels.data(), 8, 8, 8, 4, 4, nullptr));
    EXPECT_EQ(pixels[0 * 8 + 4], 0x00FFFFFFu);
    EXPECT_EQ(pixels[3 * 8 + 7], 0x00FFFFFFu);
    EXPECT_EQ(pixels[4 * 8 + 4], 0u);  // the baseline row stays empty
    fonts::CloseFace(face);
}

class FreeTypeDirect : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(FT_Init_FreeType(&library_), 0);
        const std::string path = std::string(fonts::kFontFolder) + "DejaVuSans.ttf";
        ASSERT_EQ(FT_New_Face(library_, path.c_str(), 0, &face_), 0) << path;
        ASSERT_EQ(FT_Set_Pixel_Sizes(face_, 0, 27), 0);
    }
    void TearDown() override {
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    // Renders the code point as FreeType does for a mono rasteriser.
    void Render(uint32_t code) {
        ASSERT_EQ(FT_Load_Char(face_, code, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP), 0);
        ASSERT_EQ(FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_MONO), 0);
    }
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

TEST_F(FreeTypeDirect, BackendMatchesFreeTypeOnTheSameFile) {
    fonts::Face* face = fonts::OpenFace("Distress", 27, false, false);
    ASSERT_NE(face, nullptr);
    fonts::TextMetrics tm;
    face->GetTextMetrics(&tm);
    EXPECT_EQ(tm.ascent, int((face_->size->metrics.ascender + 63) >> 6));
    EXPECT_EQ(tm.height, tm.ascent + tm.descent);
    for (const auto& [byte, code] : {std::pair<uint8_t, uint32_t>{'A', 'A'}, {0x80, 0x20AC}, {'g', 'g'}}) {
        Render(code);
        const FT_GlyphSlot g = face_->glyph;
        fonts::AbcWidth w;
        ASSERT_TRUE(face->GetAbcWidths(byte, &w)) << int(byte);
        EXPECT_EQ(w.a, g->bitmap_left) << int(byte);
        EXPECT_EQ(w.b, int(g->bitmap.width)) << int(byte);
        EXPECT_EQ(w.a + w.b + w.c, int((g->advance.x + 32) >> 6)) << int(byte);
        // Drawn at (-a, ascent): the black box starts at column 0 and the bitmap's bits are the white pixels.
        const int width = int(g->bitmap.width) + 4, height = tm.height + 4;
        std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0);
        ASSERT_TRUE(face->DrawChar(byte, pixels.data(), width, height, width, -w.a, tm.ascent, nullptr));
        int mismatches = 0;
        for (unsigned row = 0; row < g->bitmap.rows; ++row)
            for (unsigned col = 0; col < g->bitmap.width; ++col) {
                const bool set = g->bitmap.buffer[row * unsigned(g->bitmap.pitch) + (col >> 3)] & (0x80 >> (col & 7));
                const int y = tm.ascent - g->bitmap_top + int(row);
                if (y >= 0 && y < height && (pixels[size_t(y) * size_t(width) + col] == 0x00FFFFFFu) != set)
                    ++mismatches;
            }
        EXPECT_EQ(mismatches, 0) << int(byte);
    }
    fonts::CloseFace(face);
    // A missing glyph file is a null face, not a crash; so is a zero height.
    EXPECT_EQ(fonts::OpenFace("Arial", 0, false, false), nullptr);
}

// The kerning pairs as the backend found them before it read the kern table: FreeType asked for every pair of
// characters 32-255 that have glyphs.
std::vector<fonts::KerningPair> EveryPairAsked(FT_Face face) {
    std::vector<fonts::KerningPair> pairs;
    for (int first = 32; first < 256; ++first) {
        const FT_UInt left = FT_Get_Char_Index(face, fonts::Cp1252ToUnicode(uint8_t(first)));
        for (int second = 32; left && second < 256; ++second) {
            const FT_UInt right = FT_Get_Char_Index(face, fonts::Cp1252ToUnicode(uint8_t(second)));
            FT_Vector k;
            if (right && !FT_Get_Kerning(face, left, right, FT_KERNING_DEFAULT, &k) && (k.x >> 6) != 0)
                pairs.push_back(fonts::KerningPair{uint16_t(first), uint16_t(second), int32_t(k.x >> 6)});
        }
    }
    return pairs;
}

TEST_F(FreeTypeDirect, KerningPairsEqualEveryPairAsked) {
    struct Case {
        const char* face;
        const char* folder;
        const char* file;
        int pixels;
    };
    // Arial is drawn with its metric twin (the same advance widths).
    const char* twin = fonts::kMetricFontFolder;
    size_t total = 0;
    for (const Case& c :
         {Case{"Arial", twin, "LiberationSans-Regular.ttf", 11}, Case{"Arial", twin, "LiberationSans-Regular.ttf", 213},
          Case{"Times New Roman", fonts::kFontFolder, "DejaVuSerif.ttf", 16},
          Case{"Courier", fonts::kFontFolder, "DejaVuSansMono.ttf", 27}}) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.pixels));
        FT_Face direct = nullptr;
        ASSERT_EQ(FT_New_Face(library_, (std::string(c.folder) + c.file).c_str(), 0, &direct), 0);
        ASSERT_EQ(FT_Set_Pixel_Sizes(direct, 0, FT_UInt(c.pixels)), 0);
        const std::vector<fonts::KerningPair> expected = EveryPairAsked(direct);
        total += expected.size();
        FT_Done_Face(direct);
        fonts::Face* face = fonts::OpenFace(c.face, c.pixels, false, false);
        ASSERT_NE(face, nullptr);
        const int n = face->GetKerningPairs(nullptr, 0);
        ASSERT_EQ(n, int(expected.size()));
        std::vector<fonts::KerningPair> pairs(size_t(n) + 3, fonts::KerningPair{0, 0, 0});
        EXPECT_EQ(face->GetKerningPairs(pairs.data(), 2), n);  // at most two written
        EXPECT_EQ(pairs[size_t(std::min(n, 2))].first, 0);
        EXPECT_EQ(face->GetKerningPairs(pairs.data(), n), n);
        pairs.resize(size_t(n));
        auto text = [](const std::vector<fonts::KerningPair>& list) {
            std::string out;
            for (const auto& p : list)
                out += std::to_string(p.first) + "," + std::to_string(p.second) + ":" + std::to_string(p.amount) + " ";
            return out;
        };
        EXPECT_EQ(text(pairs), text(expected));
        fonts::CloseFace(face);
    }
    EXPECT_GT(total, 100u);
}

}  // namespace
