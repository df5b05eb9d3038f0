// The FreeType backend: faces from the DejaVu files, mono rendering, metrics and widths in whole pixels.
#include "platform/fonts/freetype/freetype_backend.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/debug_output.h"

namespace fonts {

const char* const kFontFolder = "/usr/share/fonts/truetype/dejavu/";
const char* const kMetricFontFolder = "/usr/share/fonts/truetype/liberation2/";

namespace {

// The library is started at the first open and kept for the process.
FT_Library g_library = nullptr;

int Ceil26(FT_Pos v) {
    return int((v + 63) >> 6);
}
int Floor26(FT_Pos v) {
    return int(v >> 6);
}

class FreeTypeFace : public Face {
public:
    FreeTypeFace(FT_Face face, bool italic) : face_(face), italic_(italic) {}
    ~FreeTypeFace() override { FT_Done_Face(face_); }

    void GetTextMetrics(TextMetrics* out) override {
        const FT_Size_Metrics& m = face_->size->metrics;
        const int ascent = Ceil26(m.ascender);
        const int descent = -Floor26(m.descender);
        const int height = ascent + descent;
        const int lineGap = Ceil26(m.height) - height;
        int widest = Ceil26(m.max_advance);
        int32_t xWidth = 0;
        if (!GetCharWidth('x', &xWidth))
            xWidth = widest / 2;
        *out = TextMetrics{height, ascent, descent, height - int(m.y_ppem), lineGap > 0 ? lineGap : 0, xWidth, widest};
    }

    bool GetAbcWidths(uint8_t ch, AbcWidth* out) override {
        const Glyph* g = Rendered(ch);
        if (!g)
            return false;
        // An empty glyph (the space) is all advance.
        const int a = g->width > 0 ? g->left : 0;
        *out = AbcWidth{a, g->width, g->advance - a - g->width};
        return true;
    }

    bool GetCharWidth(uint8_t ch, int32_t* width) override {
        const Glyph* g = Rendered(ch);
        if (!g)
            return false;
        *width = g->advance;
        return true;
    }

    bool GetTextExtent(const uint8_t* text, int count, int32_t* width, int32_t* height) override {
        int32_t sum = 0, w = 0;
        for (int i = 0; i < count; ++i)
            if (GetCharWidth(text[i], &w))
                sum += w;
        TextMetrics tm;
        GetTextMetrics(&tm);
        *width = sum;
        *height = tm.height;
        return true;
    }

    int GetKerningPairs(KerningPair* out, int max) override {
        // The rasterisers ask twice (the count, then the pairs): the list is made once.
        if (!kerningDone_) {
            kerningDone_ = true;
            FindKerningPairs();
        }
        const int n = int(kerning_.size());
        if (out)
            std::copy_n(kerning_.begin(), std::min(n, std::max(max, 0)), out);
        return n;
    }

    bool DrawChar(uint8_t ch, uint32_t* pixels, int width, int height, int pitch, int penX, int baseline,
                  PixelBox* drawn) override {
        if (drawn)
            *drawn = PixelBox{0, 0, 0, 0};
        const Glyph* g = Rendered(ch);
        if (!g)
            return false;
        const int left = penX + g->left, top = baseline - g->top;
        // The bitmap's columns and rows that land inside the buffer.
        const int col0 = std::max(0, -left), col1 = std::min(g->width, width - left);
        const int row0 = std::max(0, -top), row1 = std::min(g->rows, height - top);
        if (col0 >= col1 || row0 >= row1)
            return true;
        if (drawn)
            *drawn = PixelBox{left + col0, top + row0, left + col1, top + row1};
        for (int row = row0; row < row1; ++row) {
            const uint8_t* src = g->bits.data() + ptrdiff_t(row) * g->pitch;
            uint32_t* line = pixels + ptrdiff_t(top + row) * pitch + left;
            // Eight columns a byte; bytes without ink are passed over whole, full ones written whole.
            for (int byte = col0 >> 3; byte <= (col1 - 1) >> 3; ++byte) {
                const uint8_t bits = src[byte];
                if (!bits)
                    continue;
                const int from = std::max(col0, byte * 8), to = std::min(col1, byte * 8 + 8);
                if (bits == 0xFF) {
                    std::fill(line + from, line + to, 0x00FFFFFFu);
                    continue;
                }
                for (int col = from; col < to; ++col)
                    if (bits & (0x80 >> (col & 7)))
                        line[col] = 0x00FFFFFFu;
            }
        }
        return true;
    }

    bool GetGlyphMask(uint8_t ch, GlyphMask* out) override {
        const Glyph* g = Rendered(ch);
        *out = g ? GlyphMask{g->bits.data(), g->pitch, g->left, g->top, g->width, g->rows}
                 : GlyphMask{nullptr, 0, 0, 0, 0, 0};
        return true;
    }

private:
    // A rendered mono glyph, kept for the face's life: the rasterisers ask for widths and then draw every glyph, so
    // each one is rendered once.
    struct Glyph {
        bool done = false, ok = false;
        int left = 0, top = 0, width = 0, rows = 0, pitch = 0, advance = 0;
        std::vector<uint8_t> bits;
    };

    FT_UInt Index(uint8_t ch) {
        if (!indexDone_[ch]) {
            indexDone_[ch] = true;
            index_[ch] = FT_Get_Char_Index(face_, Cp1252ToUnicode(ch));
        }
        return index_[ch];
    }

    // Marks the glyphs that stand first and second in a pair of the face's 'kern' table (version 0, every subtable
    // of format 0 whose length matches its pair count). False when the table is missing or not wholly of that shape:
    // then nothing may be ruled out.
    bool KernTableGlyphs(std::vector<bool>& firsts, std::vector<bool>& seconds) {
        FT_ULong length = 0;
        if (FT_Load_Sfnt_Table(face_, TTAG_kern, 0, nullptr, &length) || length < 4 || length > (1u << 24))
            return false;
        std::vector<uint8_t> table(length);
        if (FT_Load_Sfnt_Table(face_, TTAG_kern, 0, table.data(), &length) || length != table.size())
            return false;
        auto u16 = [&](size_t at) { return unsigned(table[at] << 8 | table[at + 1]); };
        if (u16(0) != 0)
            return false;
        const size_t glyphs = size_t(face_->num_glyphs);
        firsts.assign(glyphs, false);
        seconds.assign(glyphs, false);
        size_t at = 4;
        for (unsigned t = 0, tables = u16(2); t < tables; ++t) {
            if (at + 14 > table.size())
                return false;
            const size_t pairs = u16(at + 6), end = at + 14 + 6 * pairs;
            if (u16(at + 2) != 14 + 6 * pairs || (u16(at + 4) >> 8) != 0 || end > table.size())
                return false;
            for (size_t p = at + 14; p < end; p += 6) {
                const unsigned left = u16(p), right = u16(p + 2);
                if (left < glyphs)
                    firsts[left] = true;
                if (right < glyphs)
                    seconds[right] = true;
            }
            at = end;
        }
        return true;
    }

    // Every pair of characters 32-255 with a kerning distance of a whole pixel or more, first character major. A pair
    // whose glyphs the kern table never pairs has no distance and is not asked for.
    void FindKerningPairs() {
        if (!FT_HAS_KERNING(face_))
            return;
        std::vector<bool> firsts, seconds;
        const bool filtered = KernTableGlyphs(firsts, seconds);
        auto pairs = [](const std::vector<bool>& set, FT_UInt glyph) { return glyph < set.size() && set[glyph]; };
        for (int first = 32; first < 256; ++first) {
            const FT_UInt left = Index(uint8_t(first));
            if (!left || (filtered && !pairs(firsts, left)))
                continue;
            for (int second = 32; second < 256; ++second) {
                const FT_UInt right = Index(uint8_t(second));
                FT_Vector k;
                if (!right || (filtered && !pairs(seconds, right)) ||
                    FT_Get_Kerning(face_, left, right, FT_KERNING_DEFAULT, &k) || (k.x >> 6) == 0)
                    continue;
                kerning_.push_back(KerningPair{uint16_t(first), uint16_t(second), int32_t(k.x >> 6)});
            }
        }
    }

    // The glyph as a mono bitmap (slanted first for a synthesised italic); null when FreeType fails.
    const Glyph* Rendered(uint8_t ch) {
        Glyph& g = glyphs_[ch];
        if (!g.done) {
            g.done = true;
            g.ok = Render(ch, g);
        }
        return g.ok ? &g : nullptr;
    }

    bool Render(uint8_t ch, Glyph& out) {
        if (FT_Load_Glyph(face_, Index(ch), FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP))
            return false;
        FT_GlyphSlot slot = face_->glyph;
        if (italic_ && slot->format == FT_GLYPH_FORMAT_OUTLINE)
            FT_GlyphSlot_Oblique(slot);
        if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_MONO))
            return false;
        const FT_Bitmap& bm = slot->bitmap;
        out.left = slot->bitmap_left;
        out.top = slot->bitmap_top;
        out.width = int(bm.width);
        out.rows = int(bm.rows);
        out.pitch = bm.pitch < 0 ? -bm.pitch : bm.pitch;
        out.advance = int((slot->advance.x + 32) >> 6);
        out.bits.resize(size_t(out.pitch) * size_t(out.rows));
        for (int row = 0; row < out.rows; ++row) {
            const uint8_t* src = bm.pitch < 0 ? bm.buffer + ptrdiff_t(out.rows - 1 - row) * out.pitch
                                              : bm.buffer + ptrdiff_t(row) * out.pitch;
            memcpy(out.bits.data() + size_t(row) * size_t(out.pitch), src, size_t(out.pitch));
        }
        return true;
    }

    FT_Face face_;
    bool italic_;
    Glyph glyphs_[256];
    FT_UInt index_[256] = {};
    bool indexDone_[256] = {};
    std::vector<KerningPair> kerning_;
    bool kerningDone_ = false;
};

// The files a face name stands for: its metric twin when one is installed (tried first), and its face table file.
struct FaceFiles {
    std::string twin;  // empty without a readable twin
    std::string regular;
    bool bold;
    bool italic;
};

FaceFiles ResolveFace(const char* face, bool bold, bool italic) {
    // A full name with style words ("Arial Bold") is matched as the family with that style.
    std::string family = face;
    for (const auto& [word, flag] : {std::pair<const char*, bool*>{" Italic", &italic}, {" Bold", &bold}}) {
        const size_t at = family.find(word);
        if (at != std::string::npos) {
            family.resize(at);
            *flag = true;
        }
    }
    FaceFiles files{{}, std::string(kFontFolder) + FontFileFor(family.c_str(), bold), bold, italic};
    if (const char* twin = MetricTwinFileFor(family.c_str(), bold)) {
        files.twin = std::string(kMetricFontFolder) + twin;
        if (access(files.twin.c_str(), R_OK) != 0)
            files.twin.clear();
    }
    return files;
}

}  // namespace

std::string FreeTypeFaceSource(const char* face, bool bold, bool italic) {
    const FaceFiles files = ResolveFace(face, bold, italic);
    return files.twin + "|" + files.regular + (files.italic ? "|italic" : "");
}

Face* OpenFreeTypeFace(const char* face, int pixelHeight, bool bold, bool italic) {
    if (!g_library && FT_Init_FreeType(&g_library)) {
        g_library = nullptr;
        os::OutputDebugText("fonts: FreeType could not be started\n");
        return nullptr;
    }
    const FaceFiles files = ResolveFace(face, bold, italic);
    italic = files.italic;
    FT_Face ft = nullptr;
    std::string path;
    if (!files.twin.empty()) {
        path = files.twin;
        if (FT_New_Face(g_library, path.c_str(), 0, &ft))
            ft = nullptr;
    }
    if (!ft)
        path = files.regular;
    if (!ft && FT_New_Face(g_library, path.c_str(), 0, &ft)) {
        os::OutputDebugText(("fonts: cannot open " + path + "\n").c_str());
        return nullptr;
    }
    if (FT_Set_Pixel_Sizes(ft, 0, FT_UInt(pixelHeight))) {
        FT_Done_Face(ft);
        return nullptr;
    }
    return new FreeTypeFace(ft, italic);
}

}  // namespace fonts
