// String: the record, creation, the text and attribute operations and the editing operations.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/alloc.h"
#include "core/list.h"
#include "gui/widgets/gui_font.h"
#include "gui/widgets/string_local.h"
#include "gui/widgets/widget_classes.h"
#include "render/v3d_font.h"

using namespace string_detail;

namespace {

// Keeps a text buffer and four parallel arrays (background colour, colour, style, font) cut from
// one allocation, and edits them together so that an index means the same character in each. A
// uniform String has no arrays: the single values in its record then stand for the whole text.
// Edits secure memory first, then move characters, attributes and link records, and call Relayout
// last. Link records hold an inclusive first and last position, so they must be shifted with the
// text. Apart from Init and Destroy, operations taking a plain Glyph* drop the cached layout width
// through Data, while getters taking a const Glyph* leave it.
constexpr int32_t kNoLimit = INT_MAX;

// The number of characters the arrays are laid out for (each array has room for that many).
int32_t LaidOut(const StringData* d) {
    // The colours start 4 x n bytes into the buffer, so their offset divided by 4 gives n back.
    // The buffer's capacity can be larger than this.
    return d->backColors ? int32_t((reinterpret_cast<uint8_t*>(d->colors) - d->attributes) / 4) : 0;
}

// Cuts the buffer into arrays at 10 bytes per character, the 4-byte ones first so they stay
// aligned. For n = 10: background colours at 0, colours at 40, styles at 80, fonts at 90, end at
// 100. The four pointers are set or cleared together, which is why a test of backColors answers
// for the others.
void LayArrays(StringData* d, int32_t n) {
    if (n <= 0 || !d->attributes) {
        d->backColors = nullptr;
        d->colors = nullptr;
        d->styles = nullptr;
        d->fonts = nullptr;
        return;
    }
    d->backColors = reinterpret_cast<uint32_t*>(d->attributes);
    d->colors = reinterpret_cast<uint32_t*>(d->attributes + 4 * size_t(n));
    d->styles = d->attributes + 8 * size_t(n);
    d->fonts = d->attributes + 9 * size_t(n);
}

// Lays the arrays out anew for n characters (contents not kept): setting a text, switching to per-character mode.
bool ReserveFresh(StringData* d, int32_t n) {
    if (n <= 0) {
        // The pointers are cleared but the buffer is kept for a later text.
        LayArrays(d, 0);
        return true;
    }
    // Computed in 64 bits, since 10 x n can exceed an int32_t.
    const int64_t need = 10 * int64_t(n);
    if (d->attributesCapacity < need) {
        auto* buffer = static_cast<uint8_t*>(V3D_MallocHook(size_t(need)));
        if (!buffer) {
            // Without arrays the String falls back on the single values of its record. The old
            // buffer stays owned by it.
            LayArrays(d, 0);
            return false;
        }
        V3D_FreeHook(d->attributes);
        d->attributes = buffer;
        d->attributesCapacity = int32_t(need);
    }
    memset(d->attributes, 0, size_t(need));
    LayArrays(d, n);
    return true;
}

// Makes room for n characters keeping the first `keep` entries of each array. Arrays that already have room stay
// where they are. A reused buffer that is large enough but laid out for fewer characters is laid out anew, so no
// array can run into the next one.
bool ReserveKeep(StringData* d, int32_t n, int32_t keep) {
    if (n <= LaidOut(d))
        return true;
    const int64_t need = 10 * int64_t(n);
    // The old buffer must survive until its entries are copied: the arrays start at other offsets
    // for a larger n, so they are copied one by one. On failure nothing has changed yet.
    auto* buffer = static_cast<uint8_t*>(V3D_MallocHook(size_t(need)));
    if (!buffer)
        return false;
    memset(buffer, 0, size_t(need));
    // keep may not exceed the number of characters the old arrays were laid out for. Entries
    // beyond it start as zero.
    if (d->backColors && keep > 0) {
        memcpy(buffer, d->backColors, 4 * size_t(keep));
        memcpy(buffer + 4 * size_t(n), d->colors, 4 * size_t(keep));
        memcpy(buffer + 8 * size_t(n), d->styles, size_t(keep));
        memcpy(buffer + 9 * size_t(n), d->fonts, size_t(keep));
    }
    V3D_FreeHook(d->attributes);
    d->attributes = buffer;
    d->attributesCapacity = int32_t(need);
    LayArrays(d, n);
    return true;
}

// Makes room for n characters plus the terminator, which textCapacity does not count. Growth is
// exact, without spare room. With keep the old text and its terminator are carried over, so n must
// be at least the current length; on failure the old buffer stays in place.
bool EnsureTextCapacity(StringData* d, int32_t n, bool keep) {
    if (d->text && d->textCapacity >= n)
        return true;
    auto* buffer = static_cast<char*>(V3D_MallocHook(size_t(n) + 1));
    if (!buffer)
        return false;
    memset(buffer, 0, size_t(n) + 1);
    if (keep && d->text)
        memcpy(buffer, d->text, size_t(d->length) + 1);
    V3D_FreeHook(d->text);
    d->text = buffer;
    d->textCapacity = n;
    return true;
}

// Counts up to the terminator but reads no more than count bytes, so the source needs no
// terminator within that limit. Null text or a count of 0 or less gives 0.
int32_t SourceLength(const char* text, int32_t count) {
    if (!text || count <= 0)
        return 0;
    return int32_t(strnlen(text, size_t(count)));
}

// Like the other fill helpers this does nothing without an array, so callers need no separate path
// for a uniform String.
void FillStyles(StringData* d, int32_t start, int32_t count, uint8_t value) {
    if (d->styles && count > 0)
        memset(d->styles + start, value, size_t(count));
}
void FillFonts(StringData* d, int32_t start, int32_t count, uint8_t value) {
    if (d->fonts && count > 0)
        memset(d->fonts + start, value, size_t(count));
}
void FillWords(uint32_t* array, int32_t start, int32_t count, uint32_t value) {
    if (!array)
        return;
    // The value is a 32-bit pattern, which memset cannot write.
    for (int32_t i = 0; i < count; ++i)
        array[start + i] = value;
}

// Whole-text setters without relayout (the public ones add it where they relayout).
void StyleAll(StringData* d, uint8_t style) {
    d->style = style;
    FillStyles(d, 0, d->length, style);
}
void FontAll(StringData* d, int32_t font) {
    d->font = uint8_t(font);
    FillFonts(d, 0, d->length, uint8_t(font));
}

// Shifts each array's entries from pos on up by n (the arrays have room for length + n).
void OpenGap(StringData* d, int32_t pos, int32_t n, int32_t oldLength) {
    if (!d->backColors)
        return;
    // The old length is passed in because InsertChars has already raised d->length. With length 5,
    // pos 2 and n 3, the entries 2 to 4 move to 5 to 7; the regions can overlap, hence memmove.
    const size_t tail = size_t(oldLength - pos);
    memmove(d->backColors + pos + n, d->backColors + pos, 4 * tail);
    memmove(d->colors + pos + n, d->colors + pos, 4 * tail);
    memmove(d->styles + pos + n, d->styles + pos, tail);
    memmove(d->fonts + pos + n, d->fonts + pos, tail);
}

// Inserts n characters of text at pos into the text buffer; false when the buffer cannot grow.
bool InsertChars(StringData* d, int32_t pos, const char* text, int32_t n) {
    const int32_t oldLength = d->length;
    // Growing frees the old buffer, so text must not point into this String's own text.
    if (!EnsureTextCapacity(d, oldLength + n, true))
        return false;
    if (!d->text)
        return false;
    // The extra byte moves the terminator along with the tail.
    memmove(d->text + pos + n, d->text + pos, size_t(oldLength - pos) + 1);
    memcpy(d->text + pos, text, size_t(n));
    d->length = oldLength + n;
    return true;
}

// Link records after an insertion of n characters at pos.
void ShiftLinksForInsert(StringData* d, int32_t pos, int32_t n) {
    if (!d->links)
        return;
    for (V3DLISTNODE* node = d->links->head; node; node = node->next) {
        auto* link = static_cast<StringLink*>(node->data);
        // Text inserted right before a link's first character or right after its last stays
        // outside the link; inside it the link grows. For a link 2 to 5 and n = 3: pos 2 gives 5
        // to 8, pos 4 gives 2 to 8, and pos 6 leaves it alone.
        if (link->start >= pos) {
            link->start += n;
            link->end += n;
        } else if (link->end >= pos) {
            link->end += n;
        }
    }
    // The inserted characters have no link bit yet when they land inside a link; this sets it from
    // the shifted records. It needs the new length, so the text must be inserted before.
    MarkLinkBits(d);
}

// Tells the inside of one link from the seam between two: with links 0 to 3 and 4 to 7, positions
// 3 and 4 are both linked, yet the answer is false.
bool OneLinkCovers(const StringData* d, int32_t a, int32_t b) {
    if (!d->links)
        return false;
    for (V3DLISTNODE* node = d->links->head; node; node = node->next) {
        const auto* link = static_cast<const StringLink*>(node->data);
        if (link->start <= a && a <= link->end && link->start <= b && b <= link->end)
            return true;
    }
    return false;
}

Glyph* CreateString() {
    return Glyph::Create(String::GetClassId(), nullptr);
}

// The cell width for a masked character: an asterisk in the default face plus 4 pixels, or just 4
// without a face.
int32_t PasswordPitch() {
    V3DFONT* face = GlyphClass::GetDefaultFontFace();
    return (face ? V3D_GetStringWidth("*", face) : 0) + 4;
}

}  // namespace

namespace string_detail {

// Normalises a range in place. A negative count means the characters before start: start 5, count
// -3 becomes start 2, count 3, and start 2, count -5 becomes start 0, count 2. A positive count is
// cut at the end of the text. A start outside the text fails, so an empty String has no valid
// range; a count of 0 passes.
bool ClampRange(const StringData* d, int32_t* start, int32_t* count) {
    const int32_t n = d->length;
    if (*start < 0 || *start >= n)
        return false;
    if (*count >= 0) {
        *count = std::min(*count, n - *start);
    } else if (int64_t(*start) + *count < 0) {
        *count = *start;
        *start = 0;
    } else {
        *start += *count;
        *count = -*count;
    }
    return true;
}

// Leaves an empty list ready for use. A copied String, which starts without a list, gets its first
// one here.
void ResetLinks(StringData* d) {
    if (d->links)
        V3D_ListDestroyFree(d->links);
    d->links = V3D_ListCreate();
}

// Rebuilds the link bits in the styles from the records. It sets bits and clears none, so code
// that shortens a link has to clear them itself. A uniform String has no styles to mark.
void MarkLinkBits(StringData* d) {
    if (!d->links || !d->styles)
        return;
    for (V3DLISTNODE* node = d->links->head; node; node = node->next) {
        const auto* link = static_cast<const StringLink*>(node->data);
        for (int32_t i = std::max(link->start, 0); i <= link->end && i < d->length; ++i)
            d->styles[i] |= STR_LINK;
    }
}

// The counts are reset with the pointer, so no later use can index the freed runs.
void FreeRuns(StringData* d) {
    V3D_FreeHook(d->runs);
    d->runs = nullptr;
    d->runCount = 0;
    d->runCapacity = 0;
}

}  // namespace string_detail

// ---- Class ----------------------------------------------------------------------------------------------------------

int32_t String::GetClassId() {
    return StringClassId;
}

int32_t String::OwnDataSize() {
    return int32_t(sizeof(StringData));
}

StringData* String::Data(const Glyph* glyph) {
    return static_cast<StringData*>(Glyph::GetClassData(glyph, StringClassId));
}
// Handing out the record for writing marks the layout as out of date by setting the width to -1.
// Code that just reads should go through the const overload, or it forces the layout to be worked
// out again.
StringData* String::Data(Glyph* glyph) {
    StringData* d = Data(static_cast<const Glyph*>(glyph));
    // Written only when set: most accesses find it dropped already, and a walk over many Strings stays a read.
    if (d && d->laidOutWidth != -1)
        d->laidOutWidth = -1;
    return d;
}

// Sets up a new record, either with defaults or from the source String. The source is read through
// the const Data, so copying leaves its layout cache alone.
int32_t String::Init(Glyph* glyph, Glyph* source) {
    StringData* d = static_cast<StringData*>(Glyph::GetClassData(glyph, StringClassId));
    if (!d)
        return 0;
    d->laidOutWidth = -1;
    const StringData* t = source ? Data(static_cast<const Glyph*>(source)) : nullptr;
    if (t) {
        // A copy: own text and attribute arrays, no links until the text is first set.
        d->length = 0;
        if (t->length > 0 && t->text && EnsureTextCapacity(d, t->length, false)) {
            memcpy(d->text, t->text, size_t(t->length) + 1);
            d->length = t->length;
            // If the arrays cannot be allocated the copy still has its text and uses the single
            // values set below.
            if (!(t->flags & SF_UNIFORM) && t->backColors && ReserveFresh(d, d->length) && d->backColors) {
                memcpy(d->backColors, t->backColors, 4 * size_t(d->length));
                memcpy(d->colors, t->colors, 4 * size_t(d->length));
                memcpy(d->styles, t->styles, size_t(d->length));
                memcpy(d->fonts, t->fonts, size_t(d->length));
            }
        }
        // The source may be copied in the middle of its own relayout; the copy is not in one and
        // must not inherit that mark.
        d->flags = t->flags & ~uint32_t(SF_IN_RELAYOUT);
        d->requestedWidth = t->requestedWidth;
        d->requestedHeight = t->requestedHeight;
        d->textHeight = t->textHeight;
        d->textWidth = t->textWidth;
        d->lineCount = t->lineCount;
        d->font = t->font;
        d->maxLength = t->maxLength;
        d->passwordPitch = t->passwordPitch;
        d->indent = t->indent;
        d->orientation = t->orientation;
        d->color = t->color;
        d->backColor = t->backColor;
        d->style = t->style;
        d->selectionColor = t->selectionColor;
        d->selectionBackColor = t->selectionBackColor;
        Layout(glyph, t->requestedWidth, 1);
        return 1;
    }
    d->maxLength = kNoLimit;
    d->links = V3D_ListCreate();
    d->passwordPitch = PasswordPitch();
    // Starts suspended so that nothing is laid out from half-set fields. The SetLayoutSuspended
    // call at the end clears the flag and runs the first Relayout.
    d->flags = SF_LAYOUT_SUSPENDED;
    d->color = PackColor(0, 0, 0, 255);
    d->backColor = 0;
    d->selectionColor = PackColor(0, 0, 0, 255);
    d->selectionBackColor = 0;
    d->style = 0;
    d->font = uint8_t(GlyphClass::GetDefaultFont());
    SetLayoutSuspended(glyph, 0);
    return 1;
}

void String::Destroy(Glyph* glyph) {
    StringData* d = static_cast<StringData*>(Glyph::GetClassData(glyph, StringClassId));
    if (!d)
        return;
    V3D_FreeHook(d->text);
    V3D_FreeHook(d->attributes);
    if (d->links)
        V3D_ListDestroyFree(d->links);
    FreeRuns(d);
    memset(d, 0, sizeof *d);
    // After the zeroing a limit of 0 would cut any later text to nothing, so the limit is put back
    // to none.
    d->maxLength = kNoLimit;
}

// ---- Creation -------------------------------------------------------------------------------------------------------

Glyph* String::CreateWithText(const char* text) {
    Glyph* g = CreateString();
    if (g)
        SetText(g, text ? text : "");
    return g;
}

Glyph* String::CreateWithNumber(int32_t n) {
    // The longest int, -2147483648, needs 11 characters and a terminator, so 16 bytes suffice.
    char buffer[16];
    snprintf(buffer, sizeof buffer, "%d", n);
    return CreateWithText(buffer);
}

// The format must take exactly one floating-point argument. A result longer than 51 characters is
// cut by snprintf.
Glyph* String::CreateFormatted(const char* format, float value) {
    if (!format)
        return nullptr;
    char buffer[52];
    snprintf(buffer, sizeof buffer, format, double(value));
    return CreateWithText(buffer);
}

Glyph* String::CreateLink(const char* text, StringLinkFn callback, intptr_t userData) {
    Glyph* g = CreateString();
    if (g)
        SetLinkText(g, text ? text : "", callback, userData);
    return g;
}

Glyph* String::CreateLinkWithNumber(int32_t n, StringLinkFn callback, intptr_t userData) {
    char buffer[16];
    snprintf(buffer, sizeof buffer, "%d", n);
    return CreateLink(buffer, callback, userData);
}

Glyph* String::CreateLinkFormatted(const char* format, float value, StringLinkFn callback, intptr_t userData) {
    if (!format)
        return nullptr;
    char buffer[52];
    snprintf(buffer, sizeof buffer, format, double(value));
    return CreateLink(buffer, callback, userData);
}

Glyph* String::CreateUniform(const char* text) {
    Glyph* g = CreateString();
    if (g) {
        // Set before the text, so that SetTextEx does not allocate attribute arrays.
        SetUniformAttributes(g, 1);
        SetText(g, text ? text : "");
    }
    return g;
}

Glyph* String::CreateUniformWithNumber(int32_t n) {
    char buffer[16];
    snprintf(buffer, sizeof buffer, "%d", n);
    return CreateUniform(buffer);
}

Glyph* String::CreateUniformFormatted(const char* format, float value) {
    if (!format)
        return nullptr;
    char buffer[52];
    snprintf(buffer, sizeof buffer, format, double(value));
    return CreateUniform(buffer);
}

// Copies up to count characters from the start, with their attributes. A source without arrays
// supplies its single values instead. Link records are not copied.
Glyph* String::CloneHead(Glyph* source, int32_t count) {
    StringData* s = Data(source);
    if (!s)
        return nullptr;
    Glyph* g = CreateString();
    StringData* d = Data(g);
    if (!d)
        return g;
    // Keeps the steps below from each laying out the text; SetLayoutSuspended at the end does it
    // once.
    d->flags |= SF_LAYOUT_SUSPENDED;
    SetTextN(g, s->text, count);
    if (count != 0 && d->length > 0) {
        const int32_t n = std::min(d->length, s->length);
        // The setters for arrays need the clone's own arrays, which SetTextN has just laid out for
        // the new length.
        if (s->styles)
            SetStyles(g, s->styles, 0, n);
        else
            SetStyle(g, s->style & ~STR_LINK);
        if (s->fonts)
            SetFonts(g, s->fonts, 0, n);
        else
            SetFont(g, s->font);
        if (s->colors)
            SetColors(g, s->colors, 0, n);
        else
            d->color = s->color, FillWords(d->colors, 0, d->length, s->color);
        if (s->backColors)
            SetBackColors(g, s->backColors, 0, n);
        else
            d->backColor = s->backColor, FillWords(d->backColors, 0, d->length, s->backColor);
    }
    SetLayoutSuspended(g, 0);
    return g;
}

// ---- Text -----------------------------------------------------------------------------------------------------------

int32_t String::SetTextEx(Glyph* s, const char* text, int32_t count, int32_t font, int32_t style) {
    StringData* d = Data(s);
    if (!d)
        return 0;
    // The new text takes over the colours of the old first character. They are read here because
    // ReserveFresh zeroes the arrays.
    const uint32_t firstColor = d->colors && d->length > 0 ? d->colors[0] : d->color;
    const uint32_t firstBack = d->backColors && d->length > 0 ? d->backColors[0] : d->backColor;
    count = std::min(count, d->maxLength);
    // Emptying the text leaves the colours, font and style of the record as they were, for the
    // next text.
    if (count <= 0) {
        if (d->text)
            d->text[0] = 0;
        d->length = 0;
    } else {
        const int32_t n = SourceLength(text, count);
        // Set to 0 first, so a failed allocation leaves an empty String instead of a length
        // without matching text.
        d->length = 0;
        if (EnsureTextCapacity(d, n, false)) {
            d->length = n;
            if (!(d->flags & SF_UNIFORM))
                ReserveFresh(d, n);
            if (n > 0)
                memcpy(d->text, text, size_t(n));
            d->text[n] = 0;
        } else {
            LayArrays(d, 0);
        }
        d->color = firstColor;
        d->backColor = firstBack;
        FillWords(d->colors, 0, d->length, firstColor);
        FillWords(d->backColors, 0, d->length, firstBack);
        FontAll(d, font);
        StyleAll(d, uint8_t(style));
    }
    // The old records refer to positions in the replaced text.
    ResetLinks(d);
    Relayout(s);
    return d->length;
}

int32_t String::SetText(Glyph* s, const char* text) {
    StringData* d = Data(s);
    // Keeps the record's current font and resets the style to 0. The length is capped at INT_MAX
    // because the count is an int32_t.
    return d ? SetTextEx(s, text, text ? int32_t(std::min<size_t>(strlen(text), INT_MAX)) : 0, d->font, 0) : 0;
}
int32_t String::SetTextWithFont(Glyph* s, const char* text, int32_t font) {
    return Data(s) ? SetTextEx(s, text, text ? int32_t(std::min<size_t>(strlen(text), INT_MAX)) : 0, font, 0) : 0;
}
int32_t String::SetTextN(Glyph* s, const char* text, int32_t count) {
    StringData* d = Data(s);
    return d ? SetTextEx(s, text, count, d->font, 0) : 0;
}
int32_t String::SetTextNWithFont(Glyph* s, const char* text, int32_t count, int32_t font) {
    return SetTextEx(s, text, count, font, 0);
}

// Makes the whole text one link. An empty text gets no record but still answers 1.
int32_t String::SetLinkTextEx(Glyph* s, const char* text, int32_t count, int32_t font, StringLinkFn callback,
                              intptr_t userData) {
    StringData* d = Data(s);
    if (!d)
        return 0;
    // Must come before the record is added, because SetTextEx replaces the link list.
    SetTextEx(s, text, count, font, STR_LINK);
    if (d->length > 0 && d->links) {
        auto* link = static_cast<StringLink*>(V3D_MallocHook(sizeof(StringLink)));
        if (!link)
            return 0;
        *link = StringLink{0, d->length - 1, userData, callback, 0};
        V3D_ListAddHead(d->links, nullptr, 0, link);
    }
    return 1;
}
int32_t String::SetLinkText(Glyph* s, const char* text, StringLinkFn callback, intptr_t userData) {
    StringData* d = Data(s);
    return d ? SetLinkTextEx(s, text, text ? int32_t(std::min<size_t>(strlen(text), INT_MAX)) : 0, d->font, callback,
                             userData)
             : 0;
}
int32_t String::SetLinkTextWithFont(Glyph* s, const char* text, int32_t font, StringLinkFn callback,
                                    intptr_t userData) {
    return Data(s) ? SetLinkTextEx(s, text, text ? int32_t(std::min<size_t>(strlen(text), INT_MAX)) : 0, font, callback,
                                   userData)
                   : 0;
}
int32_t String::SetLinkTextN(Glyph* s, const char* text, int32_t count, StringLinkFn callback, intptr_t userData) {
    StringData* d = Data(s);
    return d ? SetLinkTextEx(s, text, count, d->font, callback, userData) : 0;
}

int32_t String::GetLength(const Glyph* s) {
    StringData* d = Data(s);
    return d ? d->length : 0;
}
// Counts up to the first terminator in the buffer, where GetLength returns the stored length.
int32_t String::GetTextLength(const Glyph* s) {
    StringData* d = Data(s);
    return d && d->text ? int32_t(strlen(d->text)) : 0;
}
// Null means the glyph is no String; a String without a buffer answers an empty text. The pointer
// belongs to the String and can be freed by the next change of its text.
const char* String::GetText(const Glyph* s) {
    StringData* d = Data(s);
    if (!d)
        return nullptr;
    return d->text ? d->text : "";
}
int32_t String::GetChar(const Glyph* s, int32_t pos) {
    StringData* d = Data(s);
    // The position just past the last character is allowed and yields the terminator 0. Other
    // positions outside the text give 255, which a character in the text can also have.
    if (!d || pos < 0 || pos > d->length)
        return 255;
    return d->text ? uint8_t(d->text[pos]) : 0;
}
const char* String::GetCharPtr(const Glyph* s, int32_t pos) {
    StringData* d = Data(s);
    // Unlike GetChar this refuses the position of the terminator.
    return d && d->text && pos >= 0 && pos < d->length ? d->text + pos : nullptr;
}
// The number of characters available from pos, at most max: in a text of 5, pos 3 with max 10
// gives 2. A bad position gives -1, to tell it from an empty count.
int32_t String::CountChars(const Glyph* s, int32_t pos, int32_t max) {
    StringData* d = Data(s);
    if (!d || pos < 0 || pos >= d->length)
        return -1;
    if (max <= 0)
        return 0;
    return SourceLength(d->text + pos, max);
}

// Inserts up to count characters and returns how many went in. Memory for attributes and text is
// secured before anything moves, so a failure returns 0 with the text unchanged. The position is
// clamped into the text.
int32_t String::InsertTextEx(Glyph* s, int32_t pos, const char* text, int32_t count, int32_t font, int32_t style) {
    StringData* d = Data(s);
    if (!d)
        return 0;
    pos = std::clamp(pos, 0, d->length);
    // Text typed inside a link joins it, but only when both neighbours belong to the same record;
    // at the seam of two adjacent links it stays plain.
    if (pos > 0 && pos < d->length && d->styles && (d->styles[pos] & STR_LINK) && (d->styles[pos - 1] & STR_LINK) &&
        OneLinkCovers(d, pos - 1, pos))
        style |= STR_LINK;
    // The limit may have been lowered below the current length, hence the max with 0. With limit
    // 10 and length 8, a count of 5 is cut to 2.
    const int32_t room = std::max(d->maxLength - d->length, 0);
    const int32_t n = SourceLength(text, std::min(count, room));
    // Set even when nothing is inserted, so the font is remembered for the next text.
    d->font = uint8_t(font);
    if (n == 0)
        return 0;
    const int32_t oldLength = d->length;
    if (!(d->flags & SF_UNIFORM) && !ReserveKeep(d, oldLength + n, oldLength))
        return 0;
    if (!InsertChars(d, pos, text, n))
        return 0;
    OpenGap(d, pos, n, oldLength);
    // Inserted text is opaque black on a background value of 0, whatever surrounds it. For a
    // uniform String these record values apply to the whole text.
    d->color = PackColor(0, 0, 0, 255);
    d->backColor = 0;
    d->style = uint8_t(style);
    FillWords(d->colors, pos, n, d->color);
    FillWords(d->backColors, pos, n, 0);
    FillFonts(d, pos, n, uint8_t(font));
    // The low four bits are written here; ShiftLinksForInsert then marks the characters that lie
    // inside a link.
    FillStyles(d, pos, n, uint8_t(style & 0x0F));
    ShiftLinksForInsert(d, pos, n);
    Relayout(s);
    return n;
}
int32_t String::InsertText(Glyph* s, int32_t pos, const char* text) {
    StringData* d = Data(s);
    return d ? InsertTextEx(s, pos, text, text ? int32_t(std::min<size_t>(strlen(text), INT_MAX)) : 0, d->font, 0) : 0;
}
int32_t String::InsertTextWithFont(Glyph* s, int32_t pos, const char* text, int32_t font) {
    return Data(s) ? InsertTextEx(s, pos, text, text ? int32_t(std::min<size_t>(strlen(text), INT_MAX)) : 0, font, 0)
                   : 0;
}
int32_t String::InsertTextN(Glyph* s, int32_t pos, const char* text, int32_t count) {
    StringData* d = Data(s);
    return d ? InsertTextEx(s, pos, text, count, d->font, 0) : 0;
}
int32_t String::InsertTextStyled(Glyph* s, int32_t pos, const char* text, int32_t count, int32_t font, int32_t style) {
    // Strips the caller's link bit, since a bit without a record would be no link. InsertTextEx
    // still adds it when the position is inside one.
    return InsertTextEx(s, pos, text, count, font, style & ~STR_LINK);
}

// Removes a range, which may run backwards from start as ClampRange allows. Links are adjusted
// before the characters move, while the old positions still hold.
int32_t String::DeleteRange(Glyph* s, int32_t start, int32_t count) {
    StringData* d = Data(s);
    if (!d || !ClampRange(d, &start, &count) || count <= 0)
        return 0;
    const int32_t rangeEnd = start + count;  // first position after the range
    if (d->links) {
        for (V3DLISTNODE* node = d->links->head; node; node = node->next) {
            auto* link = static_cast<StringLink*>(node->data);
            // A link that begins before the range ends at it, even if it went on behind. Deleting
            // 2 characters at 4 from a link 2 to 9 leaves 2 to 3; the old characters 6 to 9 stay
            // as plain text.
            if (link->start < start && link->end >= start) {
                // The part from the range on is dropped: its characters lose the link bit.
                if (d->styles)
                    for (int32_t i = start; i <= link->end && i < d->length; ++i)
                        d->styles[i] &= ~STR_LINK;
                link->end = start - 1;
            } else if (link->start >= start && link->start < rangeEnd) {
                link->start = start;
                link->end -= count;
            } else if (link->start >= rangeEnd) {
                link->start = std::max(link->start - count, 0);
                link->end -= count;
            }
        }
    }
    const size_t tail = size_t(d->length - rangeEnd);
    // The terminator moves too, hence the extra byte.
    memmove(d->text + start, d->text + rangeEnd, tail + 1);
    if (d->backColors) {
        memmove(d->backColors + start, d->backColors + rangeEnd, 4 * tail);
        memmove(d->colors + start, d->colors + rangeEnd, 4 * tail);
        memmove(d->styles + start, d->styles + rangeEnd, tail);
        memmove(d->fonts + start, d->fonts + rangeEnd, tail);
    }
    d->length -= count;
    PruneLinks(s);
    Relayout(s);
    return 1;
}

// Cuts the String at pos and returns the rest as a new String. Position 0 returns null and changes
// nothing; a position past the end gives an empty one.
Glyph* String::SplitAt(Glyph* s, int32_t pos) {
    StringData* d = Data(s);
    if (!d || pos == 0)
        return nullptr;
    const int32_t at = std::clamp(pos, 0, d->length);
    Glyph* g = CreateString();
    StringData* n = Data(g);
    if (!n)
        return g;
    n->flags |= SF_LAYOUT_SUSPENDED;
    // Set before the text, so that SetText lays out arrays for the new String exactly when the old
    // one is not uniform.
    SetUniformAttributes(g, (d->flags & SF_UNIFORM) ? 1 : 0);
    SetText(g, d->text ? d->text + at : "");
    // Taken from the new String and not from the old length, so the copies stay within its arrays
    // if its text could not be allocated.
    const int32_t moved = n->length;
    if (n->backColors && d->backColors && moved > 0) {
        memcpy(n->styles, d->styles + at, size_t(moved));
        memcpy(n->fonts, d->fonts + at, size_t(moved));
        memcpy(n->colors, d->colors + at, 4 * size_t(moved));
        memcpy(n->backColors, d->backColors + at, 4 * size_t(moved));
    }
    // The suspended bit is added again because the old String's flags overwrite the new ones.
    n->flags = d->flags | SF_LAYOUT_SUSPENDED;
    n->selectionColor = d->selectionColor;
    n->selectionBackColor = d->selectionBackColor;
    n->backColor = d->backColor;
    n->color = d->color;
    n->style = d->style;
    n->font = d->font;
    if (d->text)
        d->text[at] = 0;
    d->length = at;
    if (d->links) {
        V3DLISTNODE* node = d->links->head;
        while (node) {
            // Fetched first, because the node may be removed from the list below.
            V3DLISTNODE* next = node->next;
            auto* link = static_cast<StringLink*>(node->data);
            // A link across the cut stays with the old String as far as the cut: split at 5, a
            // link 3 to 8 keeps 3 to 4. The characters that moved lose their bit, as they have no
            // record in the new String.
            if (link->start < at && link->end >= at) {
                for (int32_t i = at; i <= link->end && i - at < moved; ++i)
                    if (n->styles)
                        n->styles[i - at] &= ~STR_LINK;
                link->end = at - 1;
            } else if (link->start >= at) {
                // The record itself changes owner, with positions counted from the cut: a link 7
                // to 9 cut at 5 becomes 2 to 4. Without a list to take it, it is freed.
                V3D_ListRemoveNode(d->links, node);
                link->start -= at;
                link->end -= at;
                if (n->links)
                    V3D_ListAddTail(n->links, nullptr, 0, link);
                else
                    V3D_FreeHook(link);
            }
            node = next;
        }
    }
    PruneLinks(s);
    // Gives the new String the suspended state of the old one.
    SetLayoutSuspended(g, (d->flags & SF_LAYOUT_SUSPENDED) ? 1 : 0);
    Relayout(g);
    Relayout(s);
    return g;
}

// Inserts the other String's text, attributes and links, then frees that glyph, even when nothing
// could be inserted. The caller must not use it afterwards. The exceptions are a wrong glyph on
// either side and a String inserted into itself, which return 0 and free nothing.
int32_t String::InsertString(Glyph* s, int32_t pos, Glyph* other) {
    StringData* d = Data(s);
    StringData* o = Data(other);
    if (!d || !o || other == s)
        return 0;
    pos = std::clamp(pos, 0, d->length);
    int32_t n = std::min(o->length, std::max(d->maxLength - d->length, 0));
    const int32_t oldLength = d->length;
    if (n > 0 && o->text) {
        // Attribute room comes first, so a failure of either step leaves this String's text as it
        // was. A uniform String needs no arrays.
        if ((!(d->flags & SF_UNIFORM) && !ReserveKeep(d, oldLength + n, oldLength)) || !InsertChars(d, pos, o->text, n))
            n = 0;
    } else {
        n = 0;
    }
    if (n > 0) {
        OpenGap(d, pos, n, oldLength);
        if (d->backColors) {
            for (int32_t i = 0; i < n; ++i) {
                // A uniform String fills the gap from its uniform values.
                d->styles[pos + i] = o->styles ? o->styles[i] : uint8_t(o->style & ~STR_LINK);
                d->fonts[pos + i] = FontAt(o, i);
                d->colors[pos + i] = ColorAt(o, i);
                d->backColors[pos + i] = BackColorAt(o, i);
            }
        }
        // Done before the other String's links are added, since those get their final positions
        // below and must not be shifted twice.
        ShiftLinksForInsert(d, pos, n);
        if (o->links && d->links) {
            void* data = nullptr;
            // The list keeps its own read position, which has to be rewound before walking it.
            o->links->cursor = o->links->head;
            o->links->cursorIndex = 0;
            while (V3D_ListNextData(o->links, &data)) {
                auto* link = static_cast<StringLink*>(data);
                // The text may have been cut to n characters. Links behind the cut are freed,
                // others are trimmed: with pos 4 and n 3, a link 1 to 5 is trimmed to 1 to 2 and
                // lands at 5 to 6.
                if (link->start >= n) {
                    V3D_FreeHook(link);
                    continue;
                }
                link->end = std::min(link->end, n - 1);
                link->start += pos;
                link->end += pos;
                V3D_ListAddTail(d->links, nullptr, 0, link);
            }
            // Destroys the list without its records, which now belong to this String. The null
            // keeps the other String's Destroy from touching them.
            V3D_ListDestroy(o->links);
            o->links = nullptr;
        }
    }
    Glyph::Free(other);
    Relayout(s);
    return n;
}

// Appends a new String to the list for each stretch of text that ends in the delimiter; the source
// stays whole. Text after the last delimiter gets no piece: "a,b,c" split at "," adds "a" and "b".
// Two delimiters in a row add an empty piece.
int32_t String::SplitByDelimiter(Glyph* s, const char* delimiter, V3DLIST* list) {
    StringData* d = Data(s);
    if (!d || !delimiter || !list)
        return 0;
    const size_t dl = strlen(delimiter);
    if (dl == 0 || !d->text)
        return 1;  // an empty delimiter splits nothing
    const char* from = d->text;
    while (const char* hit = strstr(from, delimiter)) {
        Glyph* piece = CreateString();
        if (piece) {
            SetTextN(piece, from, int32_t(hit - from));
            V3D_ListAddTail(list, nullptr, 0, piece);
        }
        // Continues behind the whole delimiter, so matches do not overlap.
        from = hit + dl;
    }
    return 1;
}

// ---- Attributes -----------------------------------------------------------------------------------------------------

void String::SetUniformAttributes(Glyph* s, int32_t on) {
    StringData* d = Data(s);
    if (!d)
        return;
    const bool uniform = (d->flags & SF_UNIFORM) != 0;
    if (on && !uniform) {
        d->flags |= SF_UNIFORM;
        V3D_FreeHook(d->attributes);
        d->attributes = nullptr;
        d->attributesCapacity = 0;
        LayArrays(d, 0);
        Relayout(s);
    } else if (!on && uniform) {
        d->flags &= ~uint32_t(SF_UNIFORM);
        // Lays out zeroed arrays, so the fills must follow. With an empty text there are none and
        // the fills do nothing.
        ReserveFresh(d, d->length);
        FillWords(d->backColors, 0, d->length, d->backColor);
        FillWords(d->colors, 0, d->length, d->color);
        StyleAll(d, d->style & ~STR_LINK);
        FontAll(d, d->font);
        Relayout(s);
    }
}

int32_t String::HasUniformAttributes(const Glyph* s) {
    StringData* d = Data(s);
    return d && (d->flags & SF_UNIFORM) ? 1 : 0;
}

void String::SetColor(Glyph* s, int32_t r, int32_t g, int32_t b, int32_t a) {
    if (StringData* d = Data(s)) {
        d->color = PackColor(r, g, b, a);
        // The record holds the colour as well, so it survives without arrays and serves when
        // arrays are built later.
        FillWords(d->colors, 0, d->length, d->color);
    }
}
void String::SetBackColor(Glyph* s, int32_t r, int32_t g, int32_t b, int32_t a) {
    if (StringData* d = Data(s)) {
        d->backColor = PackColor(r, g, b, a);
        FillWords(d->backColors, 0, d->length, d->backColor);
    }
}
void String::SetRangeColor(Glyph* s, int32_t start, int32_t count, int32_t r, int32_t g, int32_t b, int32_t a) {
    StringData* d = Data(s);
    if (!d || !ClampRange(d, &start, &count))
        return;
    // The record takes the colour of the range too. In a uniform String, which has no array to
    // fill, the range therefore colours the whole text.
    d->color = PackColor(r, g, b, a);
    FillWords(d->colors, start, count, d->color);
}
void String::SetRangeBackColor(Glyph* s, int32_t start, int32_t count, int32_t r, int32_t g, int32_t b, int32_t a) {
    StringData* d = Data(s);
    if (!d || !ClampRange(d, &start, &count))
        return;
    d->backColor = PackColor(r, g, b, a);
    FillWords(d->backColors, start, count, d->backColor);
}
void String::GetCharColor(const Glyph* s, int32_t pos, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    StringData* d = Data(s);
    if (!d)
        return;
    // A uniform String answers the same colour for any position. With arrays, a position outside
    // the text leaves the outputs untouched.
    if (!d->colors)
        UnpackColor(d->color, r, g, b, a);
    else if (pos >= 0 && pos < d->length)
        UnpackColor(d->colors[pos], r, g, b, a);
}
void String::GetCharBackColor(const Glyph* s, int32_t pos, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    StringData* d = Data(s);
    if (!d)
        return;
    if (!d->backColors)
        UnpackColor(d->backColor, r, g, b, a);
    else if (pos >= 0 && pos < d->length)
        UnpackColor(d->backColors[pos], r, g, b, a);
}
void String::GetColors(const Glyph* s, uint32_t* dest, int32_t start, int32_t count) {
    StringData* d = Data(s);
    // Writes nothing for a uniform String. Otherwise dest receives the clamped range from its
    // first element on, so the caller must prepare for getting fewer entries than asked for.
    if (d && dest && d->colors && ClampRange(d, &start, &count))
        memcpy(dest, d->colors + start, 4 * size_t(count));
}
void String::GetBackColors(const Glyph* s, uint32_t* dest, int32_t start, int32_t count) {
    StringData* d = Data(s);
    if (d && dest && d->backColors && ClampRange(d, &start, &count))
        memcpy(dest, d->backColors + start, 4 * size_t(count));
}
void String::SetColors(Glyph* s, const uint32_t* source, int32_t start, int32_t count) {
    StringData* d = Data(s);
    // The first source element goes to the clamped start. With a negative count that is the lower
    // end of the range, not the start passed in.
    if (d && source && d->colors && ClampRange(d, &start, &count))
        memcpy(d->colors + start, source, 4 * size_t(count));
}
void String::SetBackColors(Glyph* s, const uint32_t* source, int32_t start, int32_t count) {
    StringData* d = Data(s);
    if (d && source && d->backColors && ClampRange(d, &start, &count))
        memcpy(d->backColors + start, source, 4 * size_t(count));
}

void String::SetFont(Glyph* s, int32_t font) {
    if (StringData* d = Data(s))
        FontAll(d, font);
}
void String::SetRangeFont(Glyph* s, int32_t start, int32_t count, int32_t font) {
    StringData* d = Data(s);
    if (!d || !ClampRange(d, &start, &count))
        return;
    // As with the range colours, a uniform String takes this font for its whole text.
    d->font = uint8_t(font);
    FillFonts(d, start, count, uint8_t(font));
}
int32_t String::GetCharFont(const Glyph* s, int32_t pos) {
    StringData* d = Data(s);
    if (!d || pos < 0 || pos >= d->length)
        return 0;
    return FontAt(d, pos);
}
void String::GetFonts(const Glyph* s, uint8_t* dest, int32_t start, int32_t count) {
    StringData* d = Data(s);
    if (d && dest && d->fonts && ClampRange(d, &start, &count))
        memcpy(dest, d->fonts + start, size_t(count));
}
void String::SetFonts(Glyph* s, const uint8_t* source, int32_t start, int32_t count) {
    StringData* d = Data(s);
    if (d && source && d->fonts && ClampRange(d, &start, &count))
        memcpy(d->fonts + start, source, size_t(count));
}

void String::SetStyle(Glyph* s, int32_t style) {
    if (StringData* d = Data(s)) {
        StyleAll(d, uint8_t(style));
        Relayout(s);
    }
}
void String::SetStyleNoLink(Glyph* s, int32_t style) {
    SetStyle(s, style & ~STR_LINK);
}
void String::SetRangeStyle(Glyph* s, int32_t start, int32_t count, int32_t style) {
    StringData* d = Data(s);
    if (!d || !ClampRange(d, &start, &count))
        return;
    d->style = uint8_t(style);
    FillStyles(d, start, count, uint8_t(style & 0x0F));
    Relayout(s);
}
void String::SetRangeStyleNoLink(Glyph* s, int32_t start, int32_t count, int32_t style) {
    SetRangeStyle(s, start, count, style & ~STR_LINK);
}
int32_t String::GetCharStyle(const Glyph* s, int32_t pos) {
    StringData* d = Data(s);
    if (!d || pos < 0 || pos >= d->length)
        return 0;
    return StyleAt(d, pos) & 0x0F;
}
// The result depends on the mode: a uniform String returns its style bits and leaves dest alone,
// one with arrays returns the number of entries. dest may be null to get just the count.
int32_t String::GetStyles(const Glyph* s, uint8_t* dest, int32_t start, int32_t count) {
    StringData* d = Data(s);
    if (!d || !ClampRange(d, &start, &count))
        return 0;
    if (!d->styles)
        return d->style & 0x0F;
    if (dest)
        for (int32_t i = 0; i < count; ++i)
            dest[i] = d->styles[start + i] & 0x0F;
    return count;
}
int32_t String::SetStyles(Glyph* s, const uint8_t* source, int32_t start, int32_t count) {
    StringData* d = Data(s);
    if (!d || !source || !d->styles || !ClampRange(d, &start, &count))
        return 0;
    // The bytes are stored unmasked, in contrast to GetStyles, which hands out the low four bits.
    memcpy(d->styles + start, source, size_t(count));
    Relayout(s);
    return count;
}
void String::AddStyle(Glyph* s, int32_t style) {
    StringData* d = Data(s);
    if (!d)
        return;
    // A String without styles of its own characters keeps one style for all (as ClearSelection clears it).
    if (d->styles)
        for (int32_t i = 0; i < d->length; ++i)
            d->styles[i] |= uint8_t(style & 0x0F);
    else
        d->style |= uint8_t(style & 0x0F);
    Relayout(s);
}
void String::SelectRange(Glyph* s, int32_t start, int32_t count) {
    StringData* d = Data(s);
    if (!d || !ClampRange(d, &start, &count))
        return;
    d->style = STR_SELECTED;
    if (d->styles)
        for (int32_t i = 0; i < count; ++i)
            d->styles[start + i] |= STR_SELECTED;
    if (count != 0)
        Relayout(s);
}
void String::ClearSelection(Glyph* s) {
    StringData* d = Data(s);
    if (!d)
        return;
    // The record's style is cleared as well, since it is the one that counts for a uniform String.
    d->style &= ~STR_SELECTED;
    if (d->styles)
        for (int32_t i = 0; i < d->length; ++i)
            d->styles[i] &= ~STR_SELECTED;
    Relayout(s);
}
void String::DeselectChar(Glyph* s, int32_t pos) {
    StringData* d = Data(s);
    if (!d)
        return;
    d->style &= ~STR_SELECTED;
    if (d->styles && pos >= 0 && pos < d->length)
        d->styles[pos] &= ~STR_SELECTED;
    Relayout(s);
}
void String::SetSelectionColor(Glyph* s, int32_t r, int32_t g, int32_t b, int32_t a) {
    if (StringData* d = Data(s))
        d->selectionColor = PackColor(r, g, b, a);
}
void String::SetSelectionBackColor(Glyph* s, int32_t r, int32_t g, int32_t b, int32_t a) {
    if (StringData* d = Data(s))
        d->selectionBackColor = PackColor(r, g, b, a);
}
void String::GetSelectionColor(const Glyph* s, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    if (StringData* d = Data(s))
        UnpackColor(d->selectionColor, r, g, b, a);
}
void String::GetSelectionBackColor(const Glyph* s, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    if (StringData* d = Data(s))
        UnpackColor(d->selectionBackColor, r, g, b, a);
}

// ---- Flags and settings ---------------------------------------------------------------------------------------------

void String::SetWordWrap(Glyph* s, int32_t on) {
    StringData* d = Data(s);
    // Both sides are reduced to true or false, so any non-zero value means on. As the states are
    // known to differ here, the toggle below sets the wanted one.
    if (!d || ((d->flags & SF_WORD_WRAP) != 0) == (on != 0))
        return;
    d->flags ^= SF_WORD_WRAP;
    Relayout(s);
}
int32_t String::GetWordWrap(const Glyph* s) {
    StringData* d = Data(s);
    return d && (d->flags & SF_WORD_WRAP) ? 1 : 0;
}
void String::SetAlignment(Glyph* s, int32_t code) {
    StringData* d = Data(s);
    if (!d)
        return;
    struct Row {
        int32_t code;
        uint32_t set, clear;
    };
    // The horizontal codes: 1 is left, which is neither flag, 2 is right and 3 is centre. Each row
    // clears what it does not set, so the two flags are never set together by this call. An
    // unknown code changes no flag.
    static const Row kRows[] = {{1, 0, SF_RIGHT | SF_CENTER}, {2, SF_RIGHT, SF_CENTER}, {3, SF_CENTER, SF_RIGHT}};
    for (const Row& row : kRows) {
        if (row.code != code)
            continue;
        const uint32_t next = (d->flags | row.set) & ~row.clear;
        if (next == d->flags)
            return;  // already so aligned
        d->flags = next;
        break;
    }
    Relayout(s);
}
void String::SetVerticalAlignment(Glyph* s, int32_t code) {
    StringData* d = Data(s);
    if (!d)
        return;
    // The vertical codes are 8 for centre and 12 for bottom; setting one clears the other. Other
    // codes leave the flags alone.
    if (code == 8) {
        if (d->flags & SF_VCENTER)
            return;
        d->flags = (d->flags | SF_VCENTER) & ~uint32_t(SF_BOTTOM);
    } else if (code == 12) {
        if (d->flags & SF_BOTTOM)
            return;
        d->flags = (d->flags | SF_BOTTOM) & ~uint32_t(SF_VCENTER);
    }
    Relayout(s);
}
int32_t String::GetAlignment(const Glyph* s) {
    StringData* d = Data(s);
    if (!d)
        return 0;
    const int32_t h = (d->flags & SF_RIGHT) ? 2 : (d->flags & SF_CENTER) ? 3 : 1;
    // The horizontal code sits in the low two bits and the vertical one above them, so they
    // combine without loss: right and centred vertically is 2 | 8 = 10, centre at the bottom is 3
    // | 12 = 15.
    return h | ((d->flags & SF_VCENTER) ? 8 : 12);
}
void String::SetFillBackground(Glyph* s) {
    if (StringData* d = Data(s))
        d->flags |= SF_FILL_BACKGROUND;
}
int32_t String::GetFillBackground(const Glyph* s) {
    StringData* d = Data(s);
    return d && (d->flags & SF_FILL_BACKGROUND) ? 1 : 0;
}
void String::SetPassword(Glyph* s, int32_t on) {
    if (StringData* d = Data(s))
        d->flags = on ? d->flags | SF_PASSWORD : d->flags & ~uint32_t(SF_PASSWORD);
}
int32_t String::IsPassword(const Glyph* s) {
    StringData* d = Data(s);
    return d && (d->flags & SF_PASSWORD) ? 1 : 0;
}
void String::SetLinkUnderline(Glyph* s, int32_t on) {
    if (StringData* d = Data(s))
        d->flags = on ? d->flags | SF_LINK_UNDERLINE : d->flags & ~uint32_t(SF_LINK_UNDERLINE);
}
int32_t String::GetLinkUnderline(const Glyph* s) {
    StringData* d = Data(s);
    return d && (d->flags & SF_LINK_UNDERLINE) ? 1 : 0;
}
void String::SetLinkPassesText(Glyph* s, int32_t on) {
    if (StringData* d = Data(s))
        d->flags = on ? d->flags | SF_LINK_PASSES_TEXT : d->flags & ~uint32_t(SF_LINK_PASSES_TEXT);
}
void String::SetMaxLength(Glyph* s, int32_t n) {
    StringData* d = Data(s);
    // Values of 0 or less are ignored. A limit below the current length does not cut the text; it
    // takes effect with the next setting or insertion.
    if (d && n > 0)
        d->maxLength = n;
}
int32_t String::GetMaxLength(const Glyph* s) {
    StringData* d = Data(s);
    return d ? d->maxLength : 0;
}
void String::SetIndent(Glyph* s, int32_t pixels) {
    if (StringData* d = Data(s))
        d->indent = std::max(pixels, 0);
}
int32_t String::GetIndent(const Glyph* s) {
    StringData* d = Data(s);
    return d ? d->indent : 0;
}
void String::SetOrientation(Glyph* s, int32_t k) {
    if (StringData* d = Data(s)) {
        d->orientation = k;
        Relayout(s);
    }
}
int32_t String::GetOrientation(const Glyph* s) {
    StringData* d = Data(s);
    // A glyph that is no String answers -1, which cannot be mistaken for a stored 0.
    return d ? d->orientation : -1;
}
// Brackets several changes so they are laid out once. The state is a flag and not a counter: one
// call with 0 ends the suspension however often it was turned on, and runs Relayout. A further 0
// does nothing.
void String::SetLayoutSuspended(Glyph* s, int32_t on) {
    StringData* d = Data(s);
    if (!d)
        return;
    if (on) {
        d->flags |= SF_LAYOUT_SUSPENDED;
    } else if (d->flags & SF_LAYOUT_SUSPENDED) {
        d->flags &= ~uint32_t(SF_LAYOUT_SUSPENDED);
        Relayout(s);
    }
}
int32_t String::IsLayoutSuspended(const Glyph* s) {
    StringData* d = Data(s);
    return d && (d->flags & SF_LAYOUT_SUSPENDED) ? 1 : 0;
}
// This and the two getters below read the figures kept in the record and start no layout
// themselves.
int32_t String::GetTextWidth(const Glyph* s) {
    StringData* d = Data(s);
    return d ? d->textWidth : 0;
}
int32_t String::GetTextHeight(const Glyph* s) {
    StringData* d = Data(s);
    return d ? d->textHeight : 0;
}
int32_t String::GetLineCount(const Glyph* s) {
    StringData* d = Data(s);
    return d ? d->lineCount : 0;
}
