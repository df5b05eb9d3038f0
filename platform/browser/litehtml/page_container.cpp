// Drawing pages: fonts from the glyph rasteriser, boxes, borders, backgrounds, images and list markers.
#include "platform/browser/litehtml/page_container.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "platform/fonts/face_source.h"
#include "platform/fonts/fonts.h"
#include "platform/net/http_client.h"

namespace browser {
namespace {

// A face at one size with what pages measure of it. A character's advance is asked of the face the first time a
// page measures or draws it: a page uses a few dozen of the 256, and each asked renders its glyph.
struct PageFace {
    // Owned, and closed by the destructor. It stays null when neither the wanted family nor the
    // fallback opens; Width then answers 0 for each character and draw_text paints no glyph.
    fonts::Face* face = nullptr;
    int ascent = 0, descent = 0, height = 0;
    int widths[256] = {};
    // Kept apart from widths because 0 is a valid advance and cannot mean "not asked yet".
    bool widthKnown[256] = {};

    ~PageFace() {
        if (face)
            fonts::CloseFace(face);
    }
    int Width(unsigned char c) {
        if (!widthKnown[c]) {
            // Marked before the face is asked, so a character the face has no width for is asked
            // once and stays at 0.
            widthKnown[c] = true;
            int32_t w = 0;
            if (face && face->GetCharWidth(c, &w))
                widths[c] = w;
        }
        return widths[c];
    }
};

// Returns a PageFace in any case, so callers need no null check on it. The wanted family is tried
// first, then DejaVu Sans at the same size, and if both fail the metrics are derived from the size
// alone so that layout still gets line heights.
std::unique_ptr<PageFace> OpenPageFace(const std::string& family, int size, bool bold, bool italic) {
    auto made = std::make_unique<PageFace>();
    made->face = fonts::OpenFace(family.c_str(), size, bold, italic);
    // The fallback is opened upright and at normal weight, whatever style was asked for.
    if (!made->face)
        made->face = fonts::OpenFace("DejaVu Sans", size, false, false);
    if (made->face) {
        fonts::TextMetrics tm{};
        made->face->GetTextMetrics(&tm);
        made->ascent = tm.ascent;
        made->descent = tm.descent;
        made->height = tm.height;
    } else {
        // No face at all: four fifths of the size go above the baseline and the rest below. Size
        // 16 gives ascent 12, descent 4, height 16; taking descent as the remainder keeps the two
        // adding up to the height despite the integer division.
        made->ascent = size * 4 / 5;
        made->descent = size - made->ascent;
        made->height = size;
    }
    return made;
}

// The faces the pages laid out on this thread share, by what they open (fonts::FaceSource): every page asks for
// the same few, and opening one reads its file and runs its hinting. Bounded; past the bound a font opens its own.
constexpr size_t kMaxSharedFaces = 32;
// Each PageFont that shares a face holds a plain pointer to the object owned here, so an entry
// must not be erased or replaced while such a font lives. The map is per thread and takes no lock,
// which ties a font to the thread that created it.
thread_local std::map<std::string, std::unique_ptr<PageFace>> t_sharedFaces;

// What the uint_ptr font handle given to litehtml points to: a face plus the decorations of this
// one font. Bold, italic and size belong to the face, while lines are drawn by draw_text, so an
// underlined and a plain font can share a face.
struct PageFont {
    // Set by create_font for every font it returns, to an entry of t_sharedFaces or to own.
    PageFace* face = nullptr;
    std::unique_ptr<PageFace> own;  // set when the face is not shared
    bool underline = false, lineThrough = false;
};

// The canvas area the current clip allows.
litehtml::position ClipOf(const Canvas* canvas) {
    // Starts from the whole canvas, and each clip on the stack can only narrow it. Drawing code
    // relies on this to index pixels without another bounds check.
    litehtml::position r(0, 0, canvas->width, canvas->height);
    for (const litehtml::position& c : canvas->clips) {
        int l = std::max(r.left(), c.left()), t = std::max(r.top(), c.top());
        int rr = std::min(r.right(), c.right()), b = std::min(r.bottom(), c.bottom());
        // Clips that do not meet give an empty box, not a negative size: spans 10..20 and 30..40
        // give left 30, right 20, and so width 0.
        r = litehtml::position(l, t, std::max(0, rr - l), std::max(0, b - t));
    }
    return r;
}

// Mixes one 8-bit channel and puts it back at its place. Adding 127 before the division rounds to
// nearest: white at alpha 51 over black is (255 * 51 + 127) / 255 = 51. The weights add up to 255,
// so the result cannot spill into the next channel.
inline unsigned BlendChannel(uint32_t dst, uint32_t src, unsigned alpha, int shift) {
    const unsigned d = (dst >> shift) & 0xFF, s = (src >> shift) & 0xFF;
    return ((s * alpha + d * (255 - alpha) + 127) / 255) << shift;
}

// The result is opaque whatever alpha dst had, so the canvas stays fully opaque where it is drawn
// on. The caller passes the colour's alpha separately; the top byte of src is not read as alpha.
inline uint32_t Blend(uint32_t dst, uint32_t src, unsigned alpha) {
    if (alpha >= 255) return src | 0xFF000000u;
    return 0xFF000000u | BlendChannel(dst, src, alpha, 0) | BlendChannel(dst, src, alpha, 8) |
           BlendChannel(dst, src, alpha, 16);
}

// The alpha is left out, as Blend and FillRect take it beside the packed colour.
uint32_t Pack(litehtml::web_color c) {
    return (static_cast<uint32_t>(c.red) << 16) | (static_cast<uint32_t>(c.green) << 8) | c.blue;
}

// The first family of a CSS font list, quotes and spaces trimmed.
std::string FirstFamily(const char* list) {
    std::string s = list ? list : "";
    // Without a comma find gives npos and the whole string is kept. For "'Open Sans', serif" this
    // leaves 'Open Sans' with its quotes, which the next steps remove.
    s = s.substr(0, s.find(','));
    s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
    s.erase(std::remove(s.begin(), s.end(), '\''), s.end());
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

std::string Utf8ToCp1252(const char* text) {
    static uint8_t high[32];  // Windows-1252 bytes 0x80..0x9F by their code points, found once
    static uint32_t highCodes[32];
    static bool ready = false;
    if (!ready) {
        for (int i = 0; i < 32; ++i) {
            high[i] = static_cast<uint8_t>(0x80 + i);
            highCodes[i] = fonts::Cp1252ToUnicode(static_cast<uint8_t>(0x80 + i));
        }
        ready = true;
    }
    std::string out;
    const auto* p = reinterpret_cast<const uint8_t*>(text ? text : "");
    while (*p) {
        uint32_t cp = *p;
        // Number of continuation bytes by the lead byte's high bits: 0x41 needs 0, 0xC3 needs 1,
        // 0xE2 needs 2, 0xF0 needs 3. A stray continuation byte such as 0x80 matches none and
        // gives -1.
        int extra = cp < 0x80 ? 0 : (cp >> 5) == 6 ? 1 : (cp >> 4) == 14 ? 2 : (cp >> 3) == 30 ? 3 : -1;
        if (extra < 0) {
            out.push_back('?');
            ++p;
            continue;
        }
        // Keeps only the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 1, 2 or 3
        // continuation bytes.
        if (extra) cp &= 0x3Fu >> extra;
        ++p;
        bool bad = false;
        for (int i = 0; i < extra; ++i) {
            // The terminating zero fails this test too, so a sequence cut off at the end of the
            // text does not read past it. The byte that breaks a sequence is not consumed: E2 41
            // comes out as "?A".
            if ((*p & 0xC0) != 0x80) {
                bad = true;
                break;
            }
            // Six bits from each byte: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
            cp = (cp << 6) | (*p++ & 0x3F);
        }
        if (bad) {
            out.push_back('?');
            continue;
        }
        // A no-break space is measured and drawn as an ordinary one.
        if (cp == 0xA0) cp = ' ';
        // In these ranges the code page and Unicode agree, so the code point is the byte.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        char c = '?';
        // The remaining characters are looked up among bytes 0x80..0x9F; the euro sign, U+20AC,
        // becomes 0x80. Requiring cp >= 0x100 leaves the control points U+0080..U+009F as '?'.
        for (int i = 0; i < 32; ++i)
            if (highCodes[i] == cp && cp >= 0x100) c = static_cast<char>(high[i]);
        out.push_back(c);
    }
    return out;
}

void FillRect(Canvas* canvas, int x, int y, int w, int h, litehtml::web_color color) {
    if (!canvas || color.alpha == 0 || w <= 0 || h <= 0) return;
    litehtml::position clip = ClipOf(canvas);
    int x0 = std::max(x, clip.left()), y0 = std::max(y, clip.top());
    int x1 = std::min(x + w, clip.right()), y1 = std::min(y + h, clip.bottom());
    // Needed before the opaque path, which fills its first row unconditionally and computes a byte
    // count from x1 - x0.
    if (x0 >= x1 || y0 >= y1)
        return;
    uint32_t src = Pack(color);
    auto rowAt = [canvas](int yy) {
        return canvas->pixels + static_cast<size_t>(yy) * static_cast<size_t>(canvas->width);
    };
    if (color.alpha == 255) {
        // Opaque: one row filled, the others copied from it.
        uint32_t* first = rowAt(y0);
        std::fill(first + x0, first + x1, src | 0xFF000000u);
        const size_t bytes = static_cast<size_t>(x1 - x0) * sizeof(uint32_t);
        for (int yy = y0 + 1; yy < y1; ++yy)
            std::memcpy(rowAt(yy) + x0, first + x0, bytes);
        return;
    }
    for (int yy = y0; yy < y1; ++yy) {
        uint32_t* row = rowAt(yy);
        for (int xx = x0; xx < x1; ++xx) row[xx] = Blend(row[xx], src, color.alpha);
    }
}

PageContainer::~PageContainer() = default;

// Resolves in two steps: baseurl against the page's base, then src against the result. Images are
// stored under the address this returns, so load_image, get_image_size and draw_background must
// all go through it with the same arguments to meet the same entry.
std::string PageContainer::Absolute(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl) const {
    std::string base = (baseurl && *baseurl) ? pnet::ResolveUrl(base_, baseurl) : base_;
    return pnet::ResolveUrl(base, src ? src : "");
}

// Returns a handle that the caller owns until delete_font. The face comes from t_sharedFaces when
// its key is there, is added while there is room, and otherwise belongs to this font alone.
litehtml::uint_ptr PageContainer::create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                              litehtml::font_style italic, unsigned int decoration,
                                              litehtml::font_metrics* fm) {
    size = std::clamp(size, 1, 256);
    auto* font = new PageFont;
    const std::string family = FirstFamily(faceName);
    const bool bold = weight >= 600, slanted = italic == litehtml::fontStyleItalic;
    const std::string key = fonts::FaceSource(family.c_str(), size, bold, slanted);
    // An empty key means the face cannot be shared; end() then leads to the last branch, where the
    // font opens its own.
    auto shared = key.empty() ? t_sharedFaces.end() : t_sharedFaces.find(key);
    if (shared != t_sharedFaces.end()) {
        font->face = shared->second.get();
    } else if (!key.empty() && t_sharedFaces.size() < kMaxSharedFaces) {
        font->face = (t_sharedFaces[key] = OpenPageFace(family, size, bold, slanted)).get();
    } else {
        font->own = OpenPageFace(family, size, bold, slanted);
        font->face = font->own.get();
    }
    font->underline = (decoration & litehtml::font_decoration_underline) != 0;
    font->lineThrough = (decoration & litehtml::font_decoration_linethrough) != 0;
    if (fm) {
        fm->ascent = font->face->ascent;
        fm->descent = font->face->descent;
        fm->height = font->face->height;
        // An estimate, not measured from the glyphs: an ascent of 12 gives 6.
        fm->x_height = font->face->ascent / 2;
        // Asks litehtml to pass spaces to draw_text as well, or the line under or through the text
        // would break between words.
        fm->draw_spaces = font->underline || font->lineThrough;
    }
    return reinterpret_cast<litehtml::uint_ptr>(font);
}

// Closes a face the font owns through its unique_ptr; a shared one stays open in t_sharedFaces for
// later fonts.
void PageContainer::delete_font(litehtml::uint_ptr hFont) {
    delete reinterpret_cast<PageFont*>(hFont);
}

// Adds up the same cached advances that draw_text moves its pen by, so a laid-out box is as wide
// as the text drawn in it. There is no kerning.
int PageContainer::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) {
    auto* font = reinterpret_cast<PageFont*>(hFont);
    if (!font) return 0;
    int width = 0;
    for (unsigned char c : Utf8ToCp1252(text))
        width += font->face->Width(c);
    return width;
}

void PageContainer::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                              litehtml::web_color color, const litehtml::position& pos) {
    auto* canvas = reinterpret_cast<Canvas*>(hdc);
    auto* font = reinterpret_cast<PageFont*>(hFont);
    if (!canvas || !font) return;
    PageFace* face = font->face;
    std::string bytes = Utf8ToCp1252(text);
    litehtml::position clip = ClipOf(canvas);
    uint32_t src = Pack(color);
    int pen = pos.x;
    // pos.y is the top of the text box; glyphs are placed from the baseline, one ascent below it.
    int baseline = pos.y + face->ascent;
    for (unsigned char c : bytes) {
        fonts::GlyphMask mask{};
        if (face->face && face->face->GetGlyphMask(c, &mask) && mask.bits) {
            // mask.top counts rows upwards from the baseline: with the baseline at 30 and a top of
            // 11, the glyph's first row is 19.
            int top = baseline - mask.top;
            for (int r = 0; r < mask.rows; ++r) {
                int yy = top + r;
                if (yy < clip.top() || yy >= clip.bottom()) continue;
                const uint8_t* bits = mask.bits + static_cast<size_t>(r) * static_cast<size_t>(mask.pitch);
                uint32_t* row = canvas->pixels + static_cast<size_t>(yy) * static_cast<size_t>(canvas->width);
                for (int col = 0; col < mask.width; ++col) {
                    int xx = pen + mask.left + col;
                    if (xx < clip.left() || xx >= clip.right()) continue;
                    // One bit per pixel, leftmost in the highest bit: column 10 is bit 0x20 of
                    // byte 1.
                    if (bits[col >> 3] & (0x80 >> (col & 7))) row[xx] = Blend(row[xx], src, color.alpha);
                }
            }
        }
        // Outside the mask test, so characters without a bitmap still take their room.
        pen += face->Width(c);
    }
    // Grows with the font but stays at least one row: height 16 gives 1, height 28 gives 2.
    int thickness = std::max(1, face->height / 14);
    if (font->underline) FillRect(canvas, pos.x, baseline + 1, pen - pos.x, thickness, color);
    // Struck through a third of the ascent above the baseline, 4 rows for an ascent of 12.
    if (font->lineThrough)
        FillRect(canvas, pos.x, baseline - face->ascent / 3, pen - pos.x, thickness, color);
}

// Every marker type is drawn as a filled square, half the shorter side of its box and centred. A
// 10 x 16 box gives a side of 5 at offset 2, 5.
void PageContainer::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) {
    auto* canvas = reinterpret_cast<Canvas*>(hdc);
    int side = std::max(2, std::min(marker.pos.width, marker.pos.height) / 2);
    FillRect(canvas, marker.pos.x + (marker.pos.width - side) / 2, marker.pos.y + (marker.pos.height - side) / 2, side,
             side, marker.color);
}

void PageContainer::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool) {
    std::string url = Absolute(src, baseurl);
    if (images_.count(url)) return;
    if (images_.size() >= 256) return;  // a page's images are bounded; the rest stay empty boxes
    // The entry goes in before the request, so the same picture used again is not asked for twice
    // and an answer given during the call already finds its place.
    images_[url] = PageImage();
    if (events_.requestImage) events_.requestImage(url);
}

// A picture that is unknown or not filled in yet measures 0 x 0.
void PageContainer::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                                   litehtml::size& sz) {
    auto it = images_.find(Absolute(src, baseurl));
    sz.width = it == images_.end() ? 0 : it->second.width;
    sz.height = it == images_.end() ? 0 : it->second.height;
}

void PageContainer::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) {
    auto* canvas = reinterpret_cast<Canvas*>(hdc);
    if (!canvas) return;
    // The colour goes first, so it shows through transparent parts of the picture.
    FillRect(canvas, bg.clip_box.x, bg.clip_box.y, bg.clip_box.width, bg.clip_box.height, bg.color);
    if (bg.image.empty()) return;
    auto it = images_.find(Absolute(bg.image.c_str(), bg.baseurl.c_str()));
    if (it == images_.end() || it->second.pixels.empty()) return;
    const PageImage& img = it->second;
    // Drawn once at its position and size (scaled by nearest texel), clipped to the clip box.
    int w = bg.image_size.width > 0 ? bg.image_size.width : img.width;
    int h = bg.image_size.height > 0 ? bg.image_size.height : img.height;
    // Pushed only so that ClipOf intersects the clip box with the clips in force, and popped at
    // once to leave the stack balanced.
    canvas->clips.push_back(bg.clip_box);
    litehtml::position clip = ClipOf(canvas);
    canvas->clips.pop_back();
    int x0 = std::max(bg.position_x, clip.left()), y0 = std::max(bg.position_y, clip.top());
    int x1 = std::min(bg.position_x + w, clip.right()), y1 = std::min(bg.position_y + h, clip.bottom());
    for (int y = y0; y < y1; ++y) {
        // Maps a drawn row to a source row: a picture 10 high drawn 20 high takes row 19 * 10 / 20
        // = 9 for its last. As the offset is below h, the result stays below img.height; 64 bits
        // keep the product from overflowing.
        int sy = static_cast<int>(static_cast<int64_t>(y - bg.position_y) * img.height / h);
        uint32_t* row = canvas->pixels + static_cast<size_t>(y) * static_cast<size_t>(canvas->width);
        for (int x = x0; x < x1; ++x) {
            int sx = static_cast<int>(static_cast<int64_t>(x - bg.position_x) * img.width / w);
            uint32_t s = img.pixels[static_cast<size_t>(sy) * static_cast<size_t>(img.width) + static_cast<size_t>(sx)];
            row[x] = Blend(row[x], s & 0xFFFFFFu, s >> 24);
        }
    }
}

// Each side is a plain filled strip inside the box, whatever its line style. Left and right run
// the full height and come last, so they cover the corners.
void PageContainer::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& b, const litehtml::position& p,
                                 bool) {
    auto* canvas = reinterpret_cast<Canvas*>(hdc);
    auto visible = [](const litehtml::border& side) {
        return side.width > 0 && side.style != litehtml::border_style_none && side.style != litehtml::border_style_hidden;
    };
    if (visible(b.top)) FillRect(canvas, p.x, p.y, p.width, b.top.width, b.top.color);
    if (visible(b.bottom)) FillRect(canvas, p.x, p.bottom() - b.bottom.width, p.width, b.bottom.width, b.bottom.color);
    if (visible(b.left)) FillRect(canvas, p.x, p.y, b.left.width, p.height, b.left.color);
    if (visible(b.right)) FillRect(canvas, p.right() - b.right.width, p.y, b.right.width, p.height, b.right.color);
}

void PageContainer::set_caption(const litehtml::tchar_t* caption) {
    if (events_.titleSet) events_.titleSet(caption ? caption : "");
}

void PageContainer::set_base_url(const litehtml::tchar_t* base_url) {
    if (base_url && *base_url) base_ = pnet::ResolveUrl(base_, base_url);
}

void PageContainer::on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr&) {
    if (url && *url && events_.anchorClicked) events_.anchorClicked(Absolute(url, nullptr));
}

// Works on ASCII letters only; bytes of multi-byte UTF-8 characters lie outside both ranges and
// pass through unchanged.
void PageContainer::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
    if (tt == litehtml::text_transform_uppercase)
        for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    else if (tt == litehtml::text_transform_lowercase)
        for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    else if (tt == litehtml::text_transform_capitalize && !text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 32);
}

// Pushes onto the canvas given to BeginDraw, while the draw methods read the clips of the canvas
// in hdc. The two must be the same canvas for a clip to take effect. Rounded corners clip as a
// plain rectangle.
void PageContainer::set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool, bool) {
    if (canvas_) canvas_->clips.push_back(pos);
}

void PageContainer::del_clip() {
    if (canvas_ && !canvas_->clips.empty()) canvas_->clips.pop_back();
}

void PageContainer::get_client_rect(litehtml::position& client) const {
    client = litehtml::position(0, 0, clientWidth_, clientHeight_);
}

void PageContainer::get_media_features(litehtml::media_features& media) const {
    media.type = litehtml::media_type_screen;
    media.width = media.device_width = clientWidth_;
    media.height = media.device_height = clientHeight_;
    media.color = 8;
    media.monochrome = 0;
    media.color_index = 256;
    media.resolution = 96;
}

void PageContainer::get_language(litehtml::tstring& language, litehtml::tstring& culture) const {
    language = "en";
    culture = "";
}

// Keeps a plain pointer, so the canvas must outlive the drawing. Clips already on its stack stay
// there.
void PageContainer::BeginDraw(Canvas* canvas) { canvas_ = canvas; }

}  // namespace browser
