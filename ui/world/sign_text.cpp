// The sign fonts, the sign markup walk, and the markup drawn into a texture on the processor.
#include "ui/world/sign_text.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/loaded_file.h"
#include "core/log.h"
#include "gui/widgets/gui_font.h"
#include "render/v3d_font.h"
#include "render/v3d_texture.h"

namespace {

// Copies at most size - 1 characters and always ends them with a zero, so a longer text is cut to
// fit. The size must be at least 1, since size - 1 would wrap around for 0.
void CopyCut(char* out, size_t size, const char* text, size_t length) {
    const size_t n = std::min(length, size - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// The value 0 to 15 of a hex digit in either case, or -1, which ReadColour uses as its stop sign.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "%02X%02X%02X%02X": up to four values of at most two hex digits each; the values before the first that cannot be
// read change, the rest keep what they were.
void ReadColour(const char* text, int32_t length, int32_t colour[4]) {
    int32_t at = 0;
    for (int k = 0; k < 4; ++k) {
        int value = 0, digits = 0;
        // A value ends after two digits or at the first other character, so "FF8000" gives 255,
        // 128, 0 and leaves the fourth value alone, while "FFF" gives 255 and then 15.
        while (digits < 2 && at < length && HexDigit(text[at]) >= 0)
            value = value * 16 + HexDigit(text[at++]), ++digits;
        if (!digits)
            return;
        colour[k] = value;
    }
}

// "%d" with the value held within a bound (a size that large names no font anyway).
int32_t ReadSize(const char* text, int32_t length) {
    int32_t at = 0;
    while (at < length && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    const bool negative = at < length && text[at] == '-';
    if (at < length && (text[at] == '-' || text[at] == '+'))
        ++at;
    int32_t value = 0;
    // The cap is applied after each digit, so the next step reaches at most 10000009 and a long
    // row of digits can't overflow. Text without digits gives 0.
    for (; at < length && text[at] >= '0' && text[at] <= '9'; ++at)
        value = std::min(value * 10 + (text[at] - '0'), 1000000);
    return negative ? -value : value;
}

// The index counts from the start of text, not from the position the search began at; -1 when c
// doesn't occur before length.
int32_t FindChar(const char* text, int32_t from, int32_t length, char c) {
    for (int32_t i = from; i < length; ++i)
        if (text[i] == c)
            return i;
    return -1;
}

}  // namespace

// ---- Font list ------------------------------------------------------------------------------------------------------

FontList& FontList::Instance() {
    static FontList list;
    return list;
}

// Takes a font file name apart from its end: extension, antialias mark, size, face.
// "arial_20_a.fnt" becomes face "arial", size 20, flags 1. A name without the extension (in either
// case) is refused before out is touched.
bool FontList::ParseName(const char* name, SignFontRecord* out) {
    if (!name || !out)
        return false;
    const char* dot = std::strrchr(name, '.');
    if (!dot || strcasecmp(dot, ".fnt") != 0)
        return false;
    *out = SignFontRecord{};
    CopyCut(out->fileName, sizeof out->fileName, name, std::strlen(name));
    std::string stem(name, size_t(dot - name));
    // "face_size_a": the antialiased pair loses its "_a".
    if (!stem.empty() && stem.back() == 'a') {
        out->flags = 1;
        stem.resize(stem.size() >= 2 ? stem.size() - 2 : 0);
    }
    // The last underscore parts face and size, so a face may itself contain underscores.
    const size_t bar = stem.rfind('_');
    if (bar == std::string::npos) {
        CopyCut(out->face, sizeof out->face, stem.data(), stem.size());
        // Size 0 stays in the record, but FontId refuses it, so such an entry never yields a font.
        out->size = 0;
    } else {
        CopyCut(out->face, sizeof out->face, stem.data(), bar);
        out->size = ReadSize(stem.data() + bar + 1, int32_t(stem.size() - bar - 1));
    }
    return true;
}

void FontList::Add(const char* name) {
    SignFontRecord record;
    if (int32_t(records_.size()) >= kMaxFonts || !ParseName(name, &record))
        return;
    records_.push_back(record);
    // Called for its effect, the registration of the font; the id is dropped and RunFont asks for
    // it again when drawing.
    FontId(&records_.back());
}

// Null is accepted so that the result of Find can be passed straight in; a size outside 1 to
// kMaxFontSize gives -1 as well.
int32_t FontList::FontId(const SignFontRecord* record) {
    if (!record || record->size < 1 || record->size > kMaxFontSize)
        return -1;
    return Font::Register(record->face, record->size, record->flags);
}

int32_t FontList::Load(VFDIR* dir) {
    // Cleared before the file is read, so a missing or empty file leaves no fonts of an earlier
    // load behind.
    records_.clear();
    const LoadedFile file(dir, kFileName);  // read whole as it opens
    if (file.Bytes().empty()) {
        LogPrintf(2, "No sign fonts: '%s' is missing\n", kFileName);
        return 0;
    }
    return LoadFromText(reinterpret_cast<const char*>(file.Bytes().data()), file.Bytes().size());
}

int32_t FontList::LoadFromText(const char* text, size_t size) {
    records_.clear();
    // Every line is one name (at most 255 characters; longer lines name no font).
    std::string line;
    // Ends the current line: trims blanks on both sides and the carriage return of a CRLF ending,
    // adds what is left and empties the buffer for the next line. Blank lines add nothing.
    auto flush = [&] {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        const size_t lead = line.find_first_not_of(" \t");
        if (lead != std::string::npos && line.size() - lead < 256)
            Add(line.c_str() + lead);
        line.clear();
    };
    for (size_t i = 0; text && i < size; ++i) {
        if (text[i] == '\n')
            flush();
        else if (text[i] && line.size() < 4096)
            line += text[i];
    }
    // The last line may lack a line feed and would otherwise be lost.
    flush();
    // The number of records kept, which can be lower than the number of lines.
    return Count();
}

// The face is compared without regard to case and the flags not at all, so of a plain and an
// antialiased font with the same face and size the one listed first wins. The pointer leads into
// records_ and must not be kept across a later Add or load.
const SignFontRecord* FontList::Find(const char* face, int32_t size) const {
    if (!face)
        return nullptr;
    for (const SignFontRecord& r : records_)
        if (r.size == size && strcasecmp(r.face, face) == 0)
            return &r;
    return nullptr;
}

// ---- Markup walk ----------------------------------------------------------------------------------------------------

namespace SignText {

// Walks one line, changing state at each bracket group and adding a run for each stretch of text
// between groups. State carries over to the next line, so lines must be parsed in order. In
// "ab[L{20}]cd" the runs are start 0, count 2 with the old size and start 9, count 2 with size 20.
// Runs may be null when just the state is wanted.
LineEnd ParseLine(const char* line, int32_t length, State* state, std::vector<Run>* runs) {
    int32_t runStart = 0;
    auto flush = [&](int32_t end) {
        if (end > runStart && runs) {
            Run run{runStart, end - runStart, {}, state->size, {}};
            std::memcpy(run.face, state->face, sizeof run.face);
            std::memcpy(run.colour, state->colour, sizeof run.colour);
            runs->push_back(run);
        }
    };
    int32_t i = 0;
    while (i < length) {
        if (line[i] != '[') {
            ++i;
            continue;
        }
        // The text before the group must be stored first, because a run copies the state as it is
        // now and the codes that follow change it.
        flush(i);
        ++i;
        // One group may hold several codes in a row. When it ends early or breaks, the codes
        // already read stay in state and the earlier runs stay in the list.
        for (bool open = true; open;) {
            if (i >= length)
                return LineEnd::kUnterminated;
            const char c = line[i];
            int32_t close = -1;
            switch (c) {
                case ']':
                    open = false;
                    ++i;
                    break;
                case 'L':
                case 'C':
                case 'R':
                    state->align = c;
                    ++i;
                    break;
                case 'T':
                case 'M':
                case 'B':
                    state->vertical = c;
                    ++i;
                    break;
                case '(':
                    // The closing mark has to stand on the same line, since the search stops at
                    // the line's length.
                    if ((close = FindChar(line, i + 1, length, ')')) < 0)
                        return LineEnd::kUnterminated;
                    ReadColour(line + i + 1, close - i - 1, state->colour);
                    i = close + 1;
                    break;
                case '\'':
                    if ((close = FindChar(line, i + 1, length, '\'')) < 0)
                        return LineEnd::kUnterminated;
                    CopyCut(state->face, sizeof state->face, line + i + 1, size_t(close - i - 1));
                    i = close + 1;
                    break;
                case '{':
                    if ((close = FindChar(line, i + 1, length, '}')) < 0)
                        return LineEnd::kUnterminated;
                    state->size = ReadSize(line + i + 1, close - i - 1);
                    i = close + 1;
                    break;
                default:
                    return LineEnd::kBroken;
            }
        }
        // The next run begins just behind the closing bracket, so markup never ends up in a run.
        runStart = i;
    }
    flush(length);
    return LineEnd::kEnd;
}

}  // namespace SignText

// ---- Drawing into a texture -----------------------------------------------------------------------------------------

namespace {

using SignText::LineEnd;
using SignText::Run;
using SignText::State;

struct FontOfRun {
    V3DFONT* font = nullptr;
    int32_t id = -1;
};

// Each lookup passes its failure on: an unlisted face and size gives a null record, then id -1,
// then a null font.
FontOfRun RunFont(const FontList& fonts, const Run& run) {
    FontOfRun out;
    out.id = FontList::FontId(fonts.Find(run.face, run.size));
    out.font = out.id >= 0 ? Font::GetFace(out.id, 0) : nullptr;
    return out;
}

// One line measured: its runs with their fonts and widths, width, height, ascent and alignment.
struct MeasuredLine {
    // The three lists run in parallel: index k means the same run in each.
    std::vector<Run> runs;
    std::vector<FontOfRun> fonts;
    std::vector<int32_t> widths;
    int32_t width = 0, height = 0, ascent = 0;
    char align = 'C';
    LineEnd end = LineEnd::kEnd;
};

// Parses the line and measures its runs, advancing state past the line. Everything in out is
// reset, so one MeasuredLine can be reused.
void MeasureLine(const FontList& fonts, const char* line, int32_t length, State* state, MeasuredLine* out) {
    out->runs.clear();
    out->end = SignText::ParseLine(line, length, state, &out->runs);
    // Read after the whole line is parsed, so its last alignment code places all of it: "[L]a[R]b"
    // stands right as a whole.
    out->align = state->align;
    out->fonts.assign(out->runs.size(), FontOfRun{});
    out->widths.assign(out->runs.size(), 0);
    out->width = out->height = out->ascent = 0;
    for (size_t k = 0; k < out->runs.size(); ++k) {
        const FontOfRun f = RunFont(fonts, out->runs[k]);
        // The run keeps a null font and width 0, so it takes no room and drawing passes over it. A
        // line without any usable run has height 0.
        if (!f.font)
            continue;  // a face and size the list lacks: skipped
        out->fonts[k] = f;
        out->widths[k] = V3D_GetSubstringWidth(line, f.font, out->runs[k].start, out->runs[k].count);
        out->width += out->widths[k];
        out->height = std::max(out->height, int32_t(Font::GetHeight(f.id)));
        out->ascent = std::max(out->ascent, int32_t(Font::GetAscent(f.id)));
    }
}

// The lines of the text: [start, end) pairs split at line feeds, the last ending at the end of the text.
std::vector<std::pair<int32_t, int32_t>> SplitLines(const std::string& text) {
    std::vector<std::pair<int32_t, int32_t>> lines;
    int32_t start = 0;
    // Runs one step past the last character to close the final line. "a\nb" gives (0,1) and (2,3),
    // and an empty text gives one empty line.
    for (int32_t i = 0; i <= int32_t(text.size()); ++i) {
        if (i == int32_t(text.size()) || text[size_t(i)] == '\n') {
            lines.emplace_back(start, i);
            start = i + 1;
        }
    }
    return lines;
}

}  // namespace

// Draws in two passes over the same lines: the first finds the block's height and vertical code,
// the second draws. False, with nothing drawn, for a null argument or when the texture can't be
// opened for text.
bool RenderSignText(const FontList& fonts, V3DTEXTURE* texture, const char* markup) {
    if (!texture || !markup)
        return false;
    const std::string text(markup);
    const auto lines = SplitLines(text);
    if (!V3D_BeginTextureText(texture))
        return false;
    const int32_t width = texture->width, height = texture->height;
    V3D_SetTextureTextClip(width, height);
    V3D_FillTextureRect(0, 0, width, height, 255, 255, 255);

    // The block: the lines up to the first broken or unterminated one, and the last vertical code given.
    State measuring;
    MeasuredLine line;
    int32_t blockHeight = 0;
    for (const auto& [start, end] : lines) {
        MeasureLine(fonts, text.c_str() + start, end - start, &measuring, &line);
        if (line.end != LineEnd::kEnd)
            break;
        blockHeight += line.height;
    }
    // With height 128 and a block of 40, B starts at 88, M at 44 and anything else at 0. A block
    // taller than the texture gives a negative start for B and M.
    const int32_t y0 = measuring.vertical == 'B'   ? height - blockHeight
                       : measuring.vertical == 'M' ? (height - blockHeight) / 2
                                                   : 0;

    // Each line from the state the line before left, measured and drawn from the same walk.
    State drawing;
    int32_t y = 0;
    int32_t colour[4] = {255, 255, 255, 255};
    // Points at a local array, so it must be set back to null before the function returns.
    V3D_SignTextColorWords = colour;
    for (const auto& [start, end] : lines) {
        const char* at = text.c_str() + start;
        MeasureLine(fonts, at, end - start, &drawing, &line);
        // Only an unterminated line ends the drawing; a broken one still shows the runs before its
        // bad group.
        if (line.end == LineEnd::kUnterminated)
            break;
        // In a texture 256 wide, a line of 100 starts at 0 for L, 156 for R and 78 when centred.
        int32_t x = line.align == 'L' ? 0 : line.align == 'R' ? width - line.width : (width - line.width) / 2;
        for (size_t k = 0; k < line.runs.size(); ++k) {
            const FontOfRun& f = line.fonts[k];
            if (!f.font || !V3D_SetTextureTextFont(f.font))
                continue;
            const Run& run = line.runs[k];
            const int32_t w = line.widths[k];
            // Runs of different sizes share the line's baseline.
            const int32_t top = y0 + y + line.ascent - Font::GetAscent(f.id);
            // The fill covers the run's full width and font height, so it has to come before the
            // characters are drawn.
            V3D_FillTextureRect(x, top, w, Font::GetHeight(f.id), run.colour[0], run.colour[1], run.colour[2]);
            std::copy(run.colour, run.colour + 4, colour);
            V3D_SetTextureTextColor();
            V3D_BlitStringN(x, top, at + run.start, run.count);
            x += w;
        }
        y += line.height;
    }
    V3D_SignTextColorWords = nullptr;
    V3D_ResetTextureTextClip();
    V3D_EndTextureText();
    return true;
}
