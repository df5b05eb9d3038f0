// Sign markup into the sign editor's rich-text edit and back.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gui/glyph.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/gui_font.h"
#include "gui/widgets/string.h"
#include "gui/widgets/view.h"
#include "ui/world/sign_text.h"

namespace SignText {

namespace {

// The inner Edit of an MLEdit, or the Edit itself.
Glyph* EditOf(Glyph* editor) {
    // An Edit is recognised by its own data. Any other glyph is taken for an MLEdit, whose inner
    // edit has to pass the same check, so callers get a usable Edit or null.
    if (!editor)
        return nullptr;
    if (Edit::Data(editor))
        return editor;
    Glyph* edit = MLEdit::GetEdit(editor);
    return Edit::Data(edit) ? edit : nullptr;
}

// These are the alignment codes BuildFromEditor reads back: 1 left, 2 right, and 3 for everything
// else, which covers the default 'C'.
int32_t AlignmentCode(char align) {
    return align == 'L' ? 1 : align == 'R' ? 2 : 3;
}

int32_t VerticalCode(char vertical) {
    return vertical == 'B' ? kBottom : vertical == 'M' ? kMiddle : kTop;
}

}  // namespace

void ApplyVerticalCode(Glyph* editor, int32_t verticalCode) {
    Glyph* edit = EditOf(editor);
    if (!edit)
        return;
    int32_t x = 0, y = 0, width = 0, height = 0;
    View::GetContentExtent(edit, &x, &y, &width, &height);
    int32_t offset = 0;
    // The offset is the free height above the content: content 80 high in a view 200 high moves by
    // 60 for the middle and by 120 for the bottom. The top code keeps 0.
    if (verticalCode == kMiddle)
        offset = (edit->height - height) / 2;
    else if (verticalCode == kBottom)
        offset = edit->height - height;
    View::ScrollTo(edit, offset, 0);
}

void LoadIntoEditor(const FontList& fonts, Glyph* editor, const char* markup, char* firstFace, int32_t* firstSize,
                    int32_t* verticalCode) {
    // Set before the edit is looked up, so the caller gets the top code even when there is no edit
    // or no markup.
    if (verticalCode)
        *verticalCode = kTop;
    Glyph* edit = EditOf(editor);
    if (!edit)
        return;
    // The edit is reset before the markup is checked, so null markup leaves it empty and centred
    // rather than with the text of the sign before.
    Edit::SetText(edit, "");
    Edit::SetCaret(edit, 0, 0);
    Edit::SetAlignment(edit, 3);
    if (!markup)
        return;
    Edit::SetFont(edit, Font::Register("ast", 20, 1));
    if (firstFace)
        firstFace[0] = '\0';
    if (firstSize)
        *firstSize = 0;

    const std::string text(markup);
    // One state serves the whole loop, since a colour, face or size set on one line holds for the
    // lines after it.
    State state;
    std::vector<Run> runs;
    bool first = true;
    // The bound includes text.size(): "ab\n" gives a second pass with start at 3, an empty last
    // line that ends the loop.
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        const bool last = end == std::string::npos;
        if (last)
            end = text.size();
        runs.clear();
        const LineEnd ended = ParseLine(text.c_str() + start, int32_t(end - start), &state, &runs);
        for (const Run& run : runs) {
            // The first run's font is reported as the markup names it, before the lookup in the
            // font list, so it may be one the list lacks.
            if (first) {
                if (firstFace)
                    std::snprintf(firstFace, 32, "%s", run.face);
                if (firstSize)
                    *firstSize = run.size;
                first = false;
            }
            // A face and size that the list lacks keeps the font before it (its text shows no font on the sign).
            const int32_t id = FontList::FontId(fonts.Find(run.face, run.size));
            if (id >= 0)
                Edit::SetFontNoReflow(edit, id);
            Edit::SetColor(edit, run.colour[0], run.colour[1], run.colour[2], run.colour[3]);
            Edit::InsertText(edit, text.substr(start + size_t(run.start), size_t(run.count)).c_str());
        }
        if (ended != LineEnd::kEnd || last)
            break;
        // Every line feed, also after an empty line, so that blank lines stay.
        Edit::InsertText(edit, "\n");
        start = end + 1;
    }
    // The edit takes one alignment for all its text, so the state after the last line walked
    // decides it.
    Edit::SetAlignment(edit, AlignmentCode(state.align));
    if (verticalCode)
        *verticalCode = VerticalCode(state.vertical);
    // Typed text cannot hold markup.
    for (const char* token : {"[", "]", "{", "}"})
        Edit::AddRejectedInput(edit, token);
    ApplyVerticalCode(edit, VerticalCode(state.vertical));
    Edit::NotifyChanged(edit, ER_TEXT);
}

namespace {

// The markup written so far, with the state it leaves and whether a group is open.
struct Writer {
    std::string out;
    bool groupOpen = false;
    // The start values here and below equal those of State, so white text in "ast" at size 20 is
    // written without any code.
    uint32_t colour = 0xFFFFFFFFu;  // red, green, blue, alpha from the high byte
    int32_t size = 20;
    std::string face = "ast";

    // Codes that follow one another share a group, which Char closes before the next character: a
    // new colour and size before "a" come out as "[(FF0000FF){30}]a".
    void Code(const char* code) {
        if (!groupOpen)
            out += '[';
        groupOpen = true;
        out += code;
    }
    void Char(char c) {
        if (groupOpen)
            out += ']';
        groupOpen = false;
        out += c;
    }
};

uint32_t Pack(int32_t r, int32_t g, int32_t b, int32_t a) {
    return (uint32_t(r & 0xFF) << 24) | (uint32_t(g & 0xFF) << 16) | (uint32_t(b & 0xFF) << 8) | uint32_t(a & 0xFF);
}

void WriteChar(const FontList& fonts, Writer& w, Glyph* line, int32_t pos) {
    int32_t r = 255, g = 255, b = 255, a = 255;
    String::GetCharColor(line, pos, &r, &g, &b, &a);
    const uint32_t colour = Pack(r, g, b, a);
    char code[48];
    if (colour != w.colour) {
        std::snprintf(code, sizeof code, "(%02X%02X%02X%02X)", r & 0xFF, g & 0xFF, b & 0xFF, a & 0xFF);
        w.Code(code);
        w.colour = colour;
    }
    const int32_t font = String::GetCharFont(line, pos);
    const int32_t size = Font::GetSize(font);
    const char* face = Font::GetFaceName(font);
    if (size != w.size) {
        std::snprintf(code, sizeof code, "{%d}", size);
        w.Code(code);
        w.size = size;
    }
    // The lookup needs face and size together, and the code takes the list's spelling of the face.
    // Only a change of face, ignoring case, gets here.
    if (face && strcasecmp(face, w.face.c_str()) != 0) {
        if (const SignFontRecord* record = fonts.Find(face, size)) {
            std::snprintf(code, sizeof code, "'%s'", record->face);
            w.Code(code);
        }
        w.face = face;
    }
    w.Char(char(String::GetChar(line, pos)));
}

}  // namespace

bool BuildFromEditor(const FontList& fonts, std::string* result, Glyph* editor, int32_t verticalCode) {
    Glyph* edit = EditOf(editor);
    if (!edit || !result)
        return false;
    Writer w;
    // Centre and top write no code, because the markup walk starts from them.
    const int32_t alignment = Edit::GetAlignment(edit);
    if (alignment == 1)
        w.Code("L");
    else if (alignment == 2)
        w.Code("R");
    if (verticalCode == kMiddle)
        w.Code("M");
    else if (verticalCode == kBottom)
        w.Code("B");

    int32_t characters = 0;
    const int32_t lines = Edit::GetLineCount(edit);
    for (int32_t i = 0; i < lines; ++i) {
        Glyph* line = Edit::GetLine(edit, i);
        const int32_t length = String::GetLength(line);
        // Every shown line ends in a line feed but the last: the wrapped lines of one edit line, and the edit lines.
        if (i > 0)
            w.Char('\n');
        const StringData* layout = String::Data(static_cast<const Glyph*>(line));
        int32_t run = 0, shownLine = -1;
        for (int32_t pos = 0; pos < length; ++pos) {
            if (layout && layout->runs) {
                // A run's end is inclusive and positions only grow, so the index moves forward and
                // is not reset within a line. A change of the run's shown line marks a wrap, which
                // becomes a line feed in the markup.
                while (run + 1 < layout->runCount && layout->runs[run].end < pos)
                    ++run;
                const StringRun& r = layout->runs[run];
                if (r.start <= pos && pos <= r.end && !r.empty) {
                    if (shownLine >= 0 && r.line != shownLine)
                        w.Char('\n');
                    shownLine = r.line;
                }
            }
            WriteChar(fonts, w, line, pos);
            ++characters;
        }
        if (w.out.size() >= 255)
            return false;  // already too long: no need to walk the rest
    }
    if (w.groupOpen)
        w.out += ']';
    // Codes and line feeds alone are no text: a left-aligned empty edit gives "[L]", which is not
    // empty, so the characters are counted apart. The longest markup accepted is 254 characters.
    if (characters == 0 || w.out.empty() || w.out.size() >= 255)
        return false;
    *result = std::move(w.out);
    return true;
}

}  // namespace SignText
