// The glyph rasteriser's backend table, the code-page mapping, the face table and the fake backend for tests.
#include "platform/fonts/fonts.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/fonts/face_source.h"
#include "platform/fonts/freetype/freetype_backend.h"
#include "platform/os/path.h"

namespace fonts {

namespace {

// Windows-1252 bytes 0x80-0x9F; the five the code page leaves undefined map to themselves.
const uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Faces of the other system and the installed font family that stands in for each; any other face is sans.
struct FaceRow {
    const char* face;
    const char* regular;
    const char* bold;
};
const FaceRow kFaceTable[] = {
    {"Times New Roman", "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf"},
    {"Times", "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf"},
    {"Georgia", "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf"},
    {"Courier", "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf"},
    {"Courier New", "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf"},
};
const FaceRow kDefaultFace = {nullptr, "DejaVuSans.ttf", "DejaVuSans-Bold.ttf"};

// Faces whose widths the windows' layouts were made for, and the installed family drawn with the same advance widths
// (read from kMetricFontFolder when it is there). DejaVu Sans runs about a tenth wider than Arial: labels sized for
// Arial would be cut.
const FaceRow kMetricTwinTable[] = {
    {"Arial", "LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf"},
    {"Helvetica", "LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf"},
};

// ---- The fake backend: solid boxes whose width follows the character code ----------------------------------------
// Metrics for pixel height h: ascent 3h/4, descent the rest, no leading, widest box h/2 + h/8. A character c has
// a = 0, b = h (1 + c % 4) / 8, c = h / 8; its box fills the columns of b from the pen and the rows of the ascent above
// the baseline. Space and the bytes from 128 up draw nothing. One kerning pair: 'A' 'V' -1.
class FakeFace : public Face {
public:
    explicit FakeFace(int height) : h_(height) {}
    void GetTextMetrics(TextMetrics* out) override {
        const int ascent = h_ * 3 / 4;
        *out = TextMetrics{h_, ascent, h_ - ascent, 0, 0, h_ / 4, h_ / 2};
    }
    bool GetAbcWidths(uint8_t ch, AbcWidth* out) override {
        *out = AbcWidth{0, h_ * (1 + ch % 4) / 8, h_ / 8};
        return true;
    }
    bool GetCharWidth(uint8_t ch, int32_t* width) override {
        AbcWidth w;
        GetAbcWidths(ch, &w);
        *width = w.a + w.b + w.c;
        return true;
    }
    bool GetTextExtent(const uint8_t* text, int count, int32_t* width, int32_t* height) override {
        int32_t sum = 0, w = 0;
        for (int i = 0; i < count; ++i) {
            GetCharWidth(text[i], &w);
            sum += w;
        }
        *width = sum;
        *height = h_;
        return true;
    }
    int GetKerningPairs(KerningPair* out, int max) override {
        if (out && max > 0)
            out[0] = KerningPair{'A', 'V', -1};
        return 1;
    }
    bool DrawChar(uint8_t ch, uint32_t* pixels, int width, int height, int pitch, int penX, int baseline,
                  PixelBox* drawn) override {
        PixelBox box{0, 0, 0, 0};
        if (ch > 32 && ch < 128) {
            AbcWidth w;
            GetAbcWidths(ch, &w);
            const int ascent = h_ * 3 / 4;
            box = PixelBox{std::max(penX + w.a, 0), std::max(baseline - ascent, 0), std::min(penX + w.a + w.b, width),
                           std::min(baseline, height)};
            for (int y = box.top; y < box.bottom; ++y)
                for (int x = box.left; x < box.right; ++x)
                    pixels[y * pitch + x] = 0x00FFFFFFu;
        }
        if (drawn)
            *drawn = box;
        return true;
    }

private:
    int h_;
};

Face* OpenFake(const char*, int pixelHeight, bool, bool) {
    return pixelHeight > 0 ? new FakeFace(pixelHeight) : nullptr;
}

const Backend kBackends[] = {
    {"freetype", OpenFreeTypeFace},
    {"fake", OpenFake},
    {nullptr, nullptr},
};
const Backend* g_selected = &kBackends[0];

}  // namespace

const Backend* Backends() {
    return kBackends;
}

bool SelectBackend(const char* name) {
    for (const Backend* b = kBackends; name && b->name; ++b)
        if (strcmp(b->name, name) == 0) {
            g_selected = b;
            return true;
        }
    return false;
}

const char* SelectedBackend() {
    return g_selected->name;
}

Face* OpenFace(const char* name, int pixelHeight, bool bold, bool italic) {
    if (!name || pixelHeight <= 0)
        return nullptr;
    return g_selected->open(name, pixelHeight, bold, italic);
}

void CloseFace(Face* face) {
    delete face;
}

std::string FaceSource(const char* face, int pixelHeight, bool bold, bool italic) {
    if (!face || pixelHeight <= 0)
        return {};
    const std::string height = std::to_string(pixelHeight);
    // The fake backend draws the same boxes whatever the name and style.
    if (g_selected->open == OpenFake)
        return "fake|" + height;
    if (g_selected->open == OpenFreeTypeFace)
        return "freetype|" + FreeTypeFaceSource(face, bold, italic) + "|" + height;
    return {};
}

uint32_t Cp1252ToUnicode(uint8_t character) {
    return character >= 0x80 && character < 0xA0 ? kCp1252High[character - 0x80] : character;
}

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0)
        return -1;
    const int64_t product = int64_t(a) * int64_t(b);
    const int64_t half = (c < 0 ? -int64_t(c) : int64_t(c)) / 2;
    const bool negative = (product < 0) != (c < 0);
    const int64_t magnitude = ((product < 0 ? -product : product) + half) / (c < 0 ? -int64_t(c) : int64_t(c));
    return int32_t(negative ? -magnitude : magnitude);
}

const char* FontFileFor(const char* face, bool bold) {
    const FaceRow* row = &kDefaultFace;
    for (const FaceRow& r : kFaceTable)
        if (face && os::EqualNoCase(face, r.face)) {
            row = &r;
            break;
        }
    return bold ? row->bold : row->regular;
}

const char* MetricTwinFileFor(const char* face, bool bold) {
    for (const FaceRow& r : kMetricTwinTable)
        if (face && os::EqualNoCase(face, r.face))
            return bold ? r.bold : r.regular;
    return nullptr;
}

}  // namespace fonts
