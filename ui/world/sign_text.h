// Text rendered into textures: the sign fonts of "fonts/font.dat", the sign markup drawn into a sign's texture, and
// the two conversions between sign markup and the rich-text edit of the sign editor. Main thread only.
//
// Sign markup: outside brackets characters are text and "\n" ends a line; a group "[...]" holds codes that change
// the state from there on: L, C, R the horizontal alignment of the line (the last one of a line counts, and carries
// on to later lines); T, M, B the vertical alignment of the whole text; (RRGGBBAA) the text colour; 'face' the font
// face; {n} the font size. Any other character in a group ends the drawing of its line; a group or code left open
// ends the drawing of the whole text. Runs of a face and size that the font list lacks are skipped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Glyph;
struct V3DTEXTURE;
struct VFDIR;

// One font of "fonts/font.dat".
struct SignFontRecord {
    char fileName[32];  // the name as listed, cut to 31 characters
    char face[32];      // the face taken from the name
    int32_t size;       // the point size taken from the name (0 when the name has no "_")
    int32_t flags;      // 1 for a name ending in "a" before ".fnt" (an antialiased pair), else 0
};

class FontList {
public:
    static constexpr const char* kFileName = "fonts\\font.dat";
    static constexpr int32_t kMaxFonts = 256;
    // Sizes that are registered with the GUI font registry (a font is rasterised when no pair is found, so a size
    // from the file is bounded before it can ask for a huge sheet).
    static constexpr int32_t kMaxFontSize = 128;

    // The process-wide list, created empty on first use.
    static FontList& Instance();

    // Reads "fonts/font.dat" from the dir (null: the disk) into the list, replacing what it held: every line naming
    // a ".fnt" file (any case) becomes a record, registered with the GUI font registry. A missing file leaves the
    // list empty. The number of records.
    int32_t Load(VFDIR* dir);
    // Reads the list from the file's text (the same rules as Load).
    int32_t LoadFromText(const char* text, size_t size);
    void Clear() { records_.clear(); }

    // The record of that face (case-insensitive) and size, or null.
    const SignFontRecord* Find(const char* face, int32_t size) const;
    // The GUI font id of the record's font (registered on demand), or -1.
    static int32_t FontId(const SignFontRecord* record);
    int32_t Count() const { return int32_t(records_.size()); }
    const SignFontRecord& At(int32_t index) const { return records_[size_t(index)]; }

    // Turns one listed name into a record; false when it does not name a ".fnt" file.
    static bool ParseName(const char* name, SignFontRecord* out);

private:
    void Add(const char* name);
    std::vector<SignFontRecord> records_;
};

// Draws the sign's markup into the texture (cleared to transparent white first). False when nothing could be drawn:
// no texture, no text, or the texture cannot be locked.
bool RenderSignText(const FontList& fonts, V3DTEXTURE* texture, const char* markup);

namespace SignText {

// Vertical codes of the sign editor's edit.
enum : int32_t { kTop = 4, kMiddle = 8, kBottom = 12 };

// Fills the sign editor's edit (an MLEdit, or its inner Edit) with the markup: text runs in their fonts and colours,
// the alignment, and the vertical code through verticalCode (top when the markup gives none). firstFace (32
// characters) and firstSize, when given, receive the font of the first run. Afterwards the edit refuses "[", "]",
// "{" and "}".
void LoadIntoEditor(const FontList& fonts, Glyph* editor, const char* markup, char* firstFace, int32_t* firstSize,
                    int32_t* verticalCode);
// Turns the edit's content back into markup (the alignment, the vertical code given, every character with the
// colour, size and face changes before it, a line feed at the end of every shown line but the last). False, with
// result untouched, when the edit is empty or the markup would be 255 characters or longer.
bool BuildFromEditor(const FontList& fonts, std::string* result, Glyph* editor, int32_t verticalCode);
// Places the edit's content at the top, middle or bottom of its view by the vertical code.
void ApplyVerticalCode(Glyph* editor, int32_t verticalCode);

// What the markup walk sees, for tests and the fuzz target: the runs of one line with their state.
struct Run {
    int32_t start, count;  // within the line
    char face[32];
    int32_t size;
    int32_t colour[4];  // red, green, blue, alpha
};
enum class LineEnd { kEnd, kBroken, kUnterminated };
struct State {
    char face[32] = "ast";
    int32_t size = 20;
    int32_t colour[4] = {255, 255, 255, 255};
    char align = 'C';
    char vertical = 'T';
};
// Walks one line (no line feed in it) from the state, appending its runs; the state after it and how it ended.
LineEnd ParseLine(const char* line, int32_t length, State* state, std::vector<Run>* runs);

}  // namespace SignText
