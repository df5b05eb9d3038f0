// Edit: the class record, settings, the token lists, the input filter and every operation that puts text in, takes
// it out or reads it.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/event_queue.h"
#include "core/list.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_local.h"
#include "gui/widgets/gui_font.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widget_classes.h"
#include "gui/widgets/widget_color.h"

namespace {

// Null counts as zero. The cap of INT_MAX / 2 keeps the sum of two such lengths within 32 bits:
// 1073741823 twice is 2147483646, so the p + k test in FindToken cannot overflow.
int32_t Length32(const char* text) {
    return text ? int32_t(std::min<size_t>(strlen(text), INT_MAX / 2)) : 0;
}

// Source Edit -> overflow target pairs, so that an Edit being freed is taken out of every Edit pointing at it.
std::vector<std::pair<Glyph*, Glyph*>>& OverflowPairs() {
    // A source appears in one pair at most, because SetOverflowEdit erases its earlier pair before
    // adding the new one. A target may appear in several.
    static std::vector<std::pair<Glyph*, Glyph*>> pairs;
    return pairs;
}

// Null, empty and already listed strings are dropped here, so adding the same token twice has no
// effect.
void AddListString(V3DLIST* list, const char* text) {
    if (list && text && *text && !edit_detail::ListHas(list, text))
        V3D_ListAddTail(list, text, 0, nullptr);
}

// The bit argument may be a mask of several bits; ClearInputFilters passes one.
void SetOption(Glyph* edit, uint32_t bit, int32_t on) {
    if (EditData* d = Edit::Data(edit)) {
        const uint32_t options = on ? (d->options | bit) : (d->options & ~bit);
        // The XOR leaves just the bits that really change, so setting word wrap or password to the
        // value it already has does not raise recheckLines. Nothing is laid out here; a caller
        // that needs the effect at once must reflow, as SetWordWrap does.
        if ((options ^ d->options) & (EO_WORD_WRAP | EO_PASSWORD))
            d->recheckLines = 1;
        d->options = options;
    }
}
int32_t HasOption(const Glyph* edit, uint32_t bit) {
    const EditData* d = Edit::Data(edit);
    return d && (d->options & bit) ? 1 : 0;
}

// Expects a zeroed record: Init clears it first, and whatever is not set here (options, caret,
// selection, links to other glyphs) counts on that zero. The visible range starts at -1 because 0
// would be a real line index.
void Defaults(EditData* d) {
    d->font = GlyphClass::GetDefaultFont();
    d->style = 0;
    d->lineHeight = Font::GetHeight(d->font);
    d->color = PackColor(0, 0, 0, 255);
    d->backColor = PackColor(0, 0, 0, 0);
    d->selectionColor = PackColor(255, 255, 255, 255);
    d->selectionBackColor = PackColor(0, 0, 255, 255);
    d->caretColor = PackColor(0, 0, 0, 255);
    d->caretVisible = 1;
    d->alignment = 1;
    d->maxLines = 32767;
    d->maxLineLength = INT_MAX;
    d->firstVisibleLine = d->endVisibleLine = -1;
    d->blinkTime = V3D_GetDesktopFrameTicks();
}

// A null source gives an empty list rather than null, so a copied Edit can still take new strings.
// Order is kept, though FindToken's result does not depend on it.
V3DLIST* CloneStrings(V3DLIST* source) {
    V3DLIST* list = V3D_ListCreate();
    if (list && source)
        for (V3DLISTNODE* n = source->head; n; n = n->next)
            V3D_ListAddTail(list, n->name, 0, nullptr);
    return list;
}

// Inserts count characters (already taken from the caller's text) at pos through the input filter; the characters
// that went in.
int32_t FilteredInsert(EditData* d, Glyph* line, int32_t pos, const char* text, int32_t count, int32_t font,
                       int32_t style) {
    if (count <= 0)
        return 0;
    // The filter converts case in place, which the caller's const text does not allow, so it works
    // on this copy.
    std::string buffer(text, size_t(count));
    int32_t r, g, b, a, br, bg, bb, ba;
    UnpackColor(d->color, &r, &g, &b, &a);
    UnpackColor(d->backColor, &br, &bg, &bb, &ba);
    int32_t inserted = 0, at = 0;
    while (at < count) {
        // Input and output are the same bytes, so the filter skips its own copy step. With digits
        // only and "12a3" the first call answers position 2, length 1: "12" goes in and at becomes
        // 3. The second call finds nothing in "3", which goes in, and the result is 3.
        const edit_detail::Match m = edit_detail::FindRejected(d, buffer.data() + at, count - at, buffer.data() + at);
        const int32_t take = m.pos < 0 ? count - at : m.pos;
        if (take > 0) {
            // The link bit is stripped because a style alone carries no callback; the callers
            // attach links afterwards with AddLinkRange or SetLink. The line may take fewer
            // characters than offered, so position and count advance by n, not by take.
            const int32_t n = String::InsertTextStyled(line, pos, buffer.data() + at, take, font, style & ~STR_LINK);
            if (n > 0) {
                String::SetRangeColor(line, pos, n, r, g, b, a);
                String::SetRangeBackColor(line, pos, n, br, bg, bb, ba);
                pos += n;
                inserted += n;
            }
        }
        if (m.pos < 0)
            break;
        // Stepping by at least one character guarantees that the loop ends whatever length the
        // match reports.
        at += m.pos + std::max(m.length, 1);
    }
    return inserted;
}

// Prepares a line for changes: layout suspended, the uniform-text option, the length limit and link underlining.
void BeginLineChange(const EditData* d, Glyph* line) {
    // Whoever calls this must end the suspension with SetLayoutSuspended(line, 0) once text and
    // settings are in, or the line stays without layout.
    String::SetLayoutSuspended(line, 1);
    String::SetUniformAttributes(line, (d->options & EO_UNIFORM) ? 1 : 0);
    // The limit has to be in place before any character goes in, since the insertion that follows
    // works under it. This is also how a limit changed by SetMaxLineLength reaches a line that
    // already exists.
    String::SetMaxLength(line, d->maxLineLength);
    String::SetLinkUnderline(line, (d->options & EO_LINK_UNDERLINE) ? 1 : 0);
}

// Inserts at the caret and breaks lines at each token. With "\n" as a token, the caret at column 2
// of "abcd" and the text "X\nY", the line becomes "abXcd", is split after "X" into "abX" and "cd",
// the caret goes to column 0 of the second line and "Y" makes it "Ycd". The result counts inserted
// characters, not line breaks, so it is 2 here.
int32_t InsertWorker(Glyph* edit, const char* text, int32_t font, int32_t style, StringLinkFn callback,
                     intptr_t userData) {
    EditData* d = Edit::Data(edit);
    if (!d)
        return 0;
    GlyphWatch watch(edit);
    int32_t rest = Length32(text);
    const char* at = text;
    int32_t inserted = 0;
    edit_detail::Match m = edit_detail::FindToken(at, rest, rest, d->lineBreakTokens);
    while (m.pos >= 0) {
        inserted += Edit::InsertIntoCaretLine(edit, at, m.pos, font, style, callback, userData);
        // The insertion notifies, and a handler may free the Edit. The watch is therefore tested
        // before anything else is touched, and d is fetched again.
        if (!watch || !(d = Edit::Data(edit)))
            return inserted;
        const int32_t line = d->caretLine;
        Glyph* caretLine = Edit::GetLine(edit, line);
        const int32_t length = String::GetLength(caretLine);
        if (caretLine && d->caretColumn < length) {
            // With text behind the caret, the tail moves to a new line below. At column 0 there is
            // nothing to keep in front, so an empty line goes in above instead and the whole line
            // moves down unsplit. Either way the text behind the caret ends up at line + 1.
            if (d->caretColumn > 0)
                Edit::InsertLineString(edit, String::SplitAt(caretLine, d->caretColumn), line + 1);
            else
                Edit::InsertLinesEx(edit, nullptr, line, font, style);
        } else {
            // The caret stands at the end of its line, or that line does not exist: the break is
            // just a new empty line below.
            Edit::InsertLinesEx(edit, nullptr, line + 1, font, style);
        }
        if (!watch || !(d = Edit::Data(edit)))
            return inserted;
        at += m.pos + m.length;
        rest -= m.pos + m.length;
        // Set explicitly for all three cases, because the next part is inserted wherever the caret
        // stands.
        Edit::SetCaret(edit, line + 1, 0);
        m = edit_detail::FindToken(at, rest, rest, d->lineBreakTokens);
    }
    if (rest > 0)
        inserted += Edit::InsertIntoCaretLine(edit, at, rest, font, style, callback, userData);
    // Sent once after the last part, however many lines the text made. The early returns above
    // skip it because the Edit is gone by then.
    Edit::NotifyChanged(edit, ER_TEXT);
    return inserted;
}

// Turns every part between tokens into a line of its own, empty parts included: with "\n" as a
// token, "a\nb\n" gives three lines, the last one empty. Null text gives a single empty line,
// which InsertWorker uses to make its line breaks.
void InsertLinesWorker(Glyph* edit, const char* text, int32_t index, int32_t font, int32_t style, StringLinkFn callback,
                       intptr_t userData) {
    EditData* d = Edit::Data(edit);
    if (!d)
        return;
    GlyphWatch watch(edit);
    int32_t rest = Length32(text);
    const char* at = text ? text : "";
    for (;;) {
        const edit_detail::Match m = edit_detail::FindToken(at, rest, rest, d->lineBreakTokens);
        const int32_t part = m.pos < 0 ? rest : m.pos;
        // Count and caret are read before CreateLine because it changes both. The clamp repeats
        // the one in CreateLine, so placed is the index where the line really goes.
        const int32_t before = Edit::GetLineCount(edit);
        const int32_t caretLine = d->caretLine;
        const int32_t placed = std::clamp(index, 0, before);
        Edit::CreateLine(edit, at, index, part, font, style, callback, userData);
        if (!watch || !(d = Edit::Data(edit)))
            return;
        ++index;
        // A line that went in at or above the caret's line pushes that line down: the caret follows it.
        if (Edit::GetLineCount(edit) > before && placed <= caretLine && caretLine < before)
            Edit::SetCaret(edit, caretLine + 1, d->caretColumn);
        // This test comes after the line is created, so the part behind the last token is inserted
        // even when it is empty.
        if (m.pos < 0)
            return;
        at += m.pos + m.length;
        rest -= m.pos + m.length;
    }
}

}  // namespace

namespace edit_detail {

bool ListHas(V3DLIST* list, const char* text) {
    if (!list || !text)
        return false;
    for (V3DLISTNODE* n = list->head; n; n = n->next)
        if (n->name && strcmp(n->name, text) == 0)
            return true;
    return false;
}

Match FindToken(const char* text, int32_t textLength, int32_t count, V3DLIST* list) {
    Match result;
    if (!text || !list || textLength <= 0)
        return result;
    count = std::clamp(count, 0, textLength);
    // The text length stands for "nothing found": a real match starts at count - 1 at the latest,
    // which is always below it.
    int32_t best = textLength, bestLength = 0;
    for (V3DLISTNODE* n = list->head; n; n = n->next) {
        const char* token = n->name;
        const int32_t k = Length32(token);
        if (k == 0)
            continue;
        // Only positions up to the best so far can still win.
        const int32_t last = std::min(count - 1, best);
        for (int32_t p = 0; p <= last; ++p) {
            // The cheap first-character test runs before memcmp, and the length test keeps memcmp
            // from reading past the end of the text.
            if (text[p] != token[0] || p + k > textLength || memcmp(text + p, token, size_t(k)) != 0)
                continue;
            if (p < best) {
                best = p;
                bestLength = k;
            } else {
                // Reached when another token matches at the same position. With "\r" and "\r\n"
                // both listed and the text "a\r\nb", the first gives position 1, length 1 and the
                // second raises the length to 2, so the pair counts as one break in whatever order
                // the tokens were added.
                bestLength = std::max(bestLength, k);
            }
            break;
        }
    }
    if (best < textLength) {
        result.pos = best;
        result.length = bestLength;
    }
    return result;
}

Match FindRejected(const EditData* d, const char* text, int32_t count, char* out) {
    Match result;
    // FilteredInsert passes the same pointer twice, and memcpy must not be given overlapping
    // ranges. With a separate buffer the copy also fills out when no class filter is on.
    if (out != text)
        memcpy(out, text, size_t(std::max(count, 0)));
    const uint32_t o = d->options;
    if (o & kEditFilterOptions) {
        const bool letters = (o & EO_LETTERS) != 0, digits = (o & EO_DIGITS) != 0;
        for (int32_t i = 0; i < count; ++i) {
            // Unsigned, so that bytes above 127 compare as large values. They are neither letter
            // nor digit here, and a class filter turns them away.
            unsigned char c = static_cast<unsigned char>(out[i]);
            // Conversion comes before the class test and touches ASCII letters alone. If both case
            // bits were set, upper case would win; SetUpperCase and SetLowerCase each clear the
            // other bit.
            if (o & EO_UPPER) {
                if (c >= 'a' && c <= 'z')
                    c = static_cast<unsigned char>(c - 'a' + 'A');
            } else if (o & EO_LOWER) {
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<unsigned char>(c - 'A' + 'a');
            }
            out[i] = static_cast<char>(c);
            const bool isLetter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            const bool isDigit = c >= '0' && c <= '9';
            bool ok = true;
            // Digits alone also admit the characters of a signed decimal, so "-1.5" passes. With
            // letters and digits together the sign and the point are turned away, while a space is
            // accepted. With neither bit set ok stays true, so case conversion by itself rejects
            // nothing.
            if (digits && !letters)
                ok = isDigit || c == '.' || c == '+' || c == '-';
            else if (letters && !digits)
                ok = isLetter || c == ' ';
            else if (letters && digits)
                ok = isLetter || isDigit || c == ' ';
            if (!ok) {
                result.pos = i;
                result.length = 1;
                return result;
            }
        }
    }
    // The list is compared with the converted text: while input is turned to upper case, a listed
    // string containing lower-case ASCII letters cannot match.
    return FindToken(out, count, count, d->rejectedInputs);
}

int32_t Send(Glyph* glyph, int code, intptr_t a0, intptr_t a1) {
    GlyphMessage m = MakeMessage(code, 0, a0, a1);
    return Glyph::SendMessage(glyph, &m);
}

// The insert operations call this while the line's layout is suspended, so that the several
// settings lead to one layout when the suspension ends. A new per-line setting belongs here to
// reach lines created or changed later.
void ApplyLineSettings(const EditData* d, Glyph* line) {
    int32_t r, g, b, a;
    UnpackColor(d->selectionColor, &r, &g, &b, &a);
    String::SetSelectionColor(line, r, g, b, a);
    UnpackColor(d->selectionBackColor, &r, &g, &b, &a);
    String::SetSelectionBackColor(line, r, g, b, a);
    String::SetWordWrap(line, (d->options & EO_WORD_WRAP) ? 1 : 0);
    String::SetAlignment(line, d->alignment);
    Glyph::Resize(line, d->layoutWidth, 0);
}

// Both results are zeroed before the View is asked, so they are defined even if it writes nothing.
// Neither pointer may be null.
void GetScroll(Glyph* edit, int32_t* x, int32_t* y) {
    *x = *y = 0;
    View::GetScrollPos(edit, x, y);
}

// The View is asked to move the line only when its offsets differ from the scroll position. The
// line itself is returned, null included, so the call can be wrapped around a line lookup.
Glyph* Displaced(Glyph* edit, Glyph* line) {
    int32_t sx = 0, sy = 0;
    GetScroll(edit, &sx, &sy);
    if (line && (line->offsetX != sx || line->offsetY != sy))
        View::DisplaceChild(edit, line);
    return line;
}

void ForgetOverflow(Glyph* edit) {
    auto& pairs = OverflowPairs();
    for (auto it = pairs.begin(); it != pairs.end();) {
        // The Edit may be on either side of a pair. As a target, it is also cleared from the
        // source's record, unless that source has been pointed elsewhere since. The source can
        // still be read there because a freed Edit takes its own pairs out through this same
        // function. As a source, its pair is simply dropped.
        if (it->first == edit || it->second == edit) {
            if (it->second == edit)
                if (EditData* source = Edit::Data(it->first); source && source->overflowEdit == edit)
                    source->overflowEdit = nullptr;
            it = pairs.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace edit_detail

// ---- Class ----------------------------------------------------------------------------------------------------------

int32_t Edit::GetClassId() {
    return EditClassId;
}
int32_t Edit::OwnDataSize() {
    return int32_t(sizeof(EditData));
}
// Null tells the caller that the glyph has no Edit data. The other methods lean on that: setters
// then do nothing and most getters answer 0 or null. The constness of the glyph does not carry
// over to the record.
EditData* Edit::Data(const Glyph* edit) {
    return static_cast<EditData*>(Glyph::GetClassData(edit, EditClassId));
}

int32_t Edit::Init(Glyph* edit, Glyph* source) {
    auto* d = static_cast<EditData*>(Glyph::GetClassData(edit, EditClassId));
    if (!d)
        return 0;
    // EditData has to remain plain data: clearing it bytewise would destroy a member with a
    // constructor, such as a std::string.
    memset(d, 0, sizeof *d);
    Defaults(d);
    if (const EditData* t = Data(source)) {
        // A copy takes the template's settings with lists of its own; caret, selection and links to other glyphs
        // start fresh (the copied lines arrive as children).
        d->font = t->font;
        d->style = t->style;
        d->lineHeight = t->lineHeight;
        d->color = t->color;
        d->backColor = t->backColor;
        d->selectionColor = t->selectionColor;
        d->selectionBackColor = t->selectionBackColor;
        d->caretColor = t->caretColor;
        d->alignment = t->alignment;
        d->maxLines = t->maxLines;
        d->lineTop = t->lineTop;  // the copied lines keep their places, as the copied scroll does
        d->maxLineLength = t->maxLineLength;
        // These two bits are the only options a copy does not inherit; the overflow target,
        // read-only and password bits, for example, come along.
        d->options = t->options & ~(EO_CTRL | EO_SHIFT);
        d->recheckLines = 1;  // the copied lines come with the template's settings
        // Each Edit destroys its lists in Destroy, so sharing the template's would free them
        // twice.
        d->submitKeys = CloneStrings(t->submitKeys);
        d->lineBreakTokens = CloneStrings(t->lineBreakTokens);
        d->rejectedInputs = CloneStrings(t->rejectedInputs);
    } else {
        d->submitKeys = V3D_ListCreate();
        d->lineBreakTokens = V3D_ListCreate();
        d->rejectedInputs = V3D_ListCreate();
    }
    // The reflow shows and displaces only the lines in view: a scroll touches none of the thousands of others.
    View::SetOwnerShowsChildren(edit, 1);
    View::SetOwnerScrollsChildren(edit, 1);
    Reflow(edit, 0);
    return 1;
}

void Edit::Destroy(Glyph* edit) {
    // Done first, while the record can still be read, and before the test below, because the
    // registry goes by glyph pointer and needs no record of this Edit.
    edit_detail::ForgetOverflow(edit);
    EditData* d = Data(edit);
    if (!d)
        return;
    V3D_ListDestroy(d->submitKeys);
    V3D_ListDestroy(d->lineBreakTokens);
    V3D_ListDestroy(d->rejectedInputs);
    // Cleared so that no later call reaches a freed list; FindToken, ListHas and AddListString
    // treat a null list as empty.
    d->submitKeys = d->lineBreakTokens = d->rejectedInputs = nullptr;
    d->overflowEdit = nullptr;
}

// ---- Settings -------------------------------------------------------------------------------------------------------

void Edit::SetFont(Glyph* edit, int32_t font) {
    if (!Data(edit))
        return;
    SetFontNoReflow(edit, font);
    for (int32_t i = 0, n = GetLineCount(edit); i < n; ++i)
        String::SetFont(GetLine(edit, i), font);
    Reflow(edit, 1);
}
// Font and line height must change together, so a font should not be written to the record by any
// other route. Existing lines keep their font and nothing is laid out.
void Edit::SetFontNoReflow(Glyph* edit, int32_t font) {
    if (EditData* d = Data(edit)) {
        d->font = font;
        d->lineHeight = Font::GetHeight(font);
    }
}
int32_t Edit::GetFont(const Glyph* edit) {
    const EditData* d = Data(edit);
    return d ? d->font : 0;
}
// The one getter here with a real fallback: without Edit data it answers the default face instead
// of null.
V3DFONT* Edit::GetFontFace(const Glyph* edit) {
    const EditData* d = Data(edit);
    return d ? Font::GetFace(d->font, 0) : GlyphClass::GetDefaultFontFace();
}
void Edit::SetStyle(Glyph* edit, int32_t style) {
    if (EditData* d = Data(edit))
        d->style = style;
}
int32_t Edit::GetStyle(const Glyph* edit) {
    const EditData* d = Data(edit);
    return d ? d->style : 0;
}

// Each use defines a setter and a getter for one packed colour field. The setter only stores: text
// and back colour are applied to characters inserted later, and the selection colours reach a line
// through ApplyLineSettings. The getter writes nothing when the glyph is not an Edit, so callers
// should initialise their variables.
#define EDIT_COLOR_ACCESSORS(Name, field)                                                     \
    void Edit::Set##Name(Glyph* edit, int32_t r, int32_t g, int32_t b, int32_t a) {           \
        if (EditData* d = Data(edit))                                                         \
            d->field = PackColor(r, g, b, a);                                                 \
    }                                                                                         \
    void Edit::Get##Name(const Glyph* edit, int32_t* r, int32_t* g, int32_t* b, int32_t* a) { \
        if (const EditData* d = Data(edit))                                                   \
            UnpackColor(d->field, r, g, b, a);                                                \
    }
EDIT_COLOR_ACCESSORS(Color, color)
EDIT_COLOR_ACCESSORS(BackColor, backColor)
EDIT_COLOR_ACCESSORS(SelectionColor, selectionColor)
EDIT_COLOR_ACCESSORS(SelectionBackColor, selectionBackColor)
#undef EDIT_COLOR_ACCESSORS
void Edit::SetCaretColor(Glyph* edit, int32_t r, int32_t g, int32_t b, int32_t a) {
    if (EditData* d = Data(edit))
        d->caretColor = PackColor(r, g, b, a);
}

void Edit::SetWordWrap(Glyph* edit, int32_t on) {
    if (!Data(edit))
        return;
    SetOption(edit, EO_WORD_WRAP, on);
    int32_t sx = 0, sy = 0;
    edit_detail::GetScroll(edit, &sx, &sy);
    // The vertical offset is kept and the horizontal one is replaced by 0. This happens before the
    // reflow, so the lines are laid out at the new scroll position.
    View::ScrollTo(edit, sy, 0);
    Reflow(edit, 1);
    NotifyChanged(edit, ER_TEXT);
}
int32_t Edit::GetWordWrap(const Glyph* edit) {
    return HasOption(edit, EO_WORD_WRAP);
}
// The code is stored as given, without a range check, and ApplyLineSettings hands the same value
// to the lines.
void Edit::SetAlignment(Glyph* edit, int32_t code) {
    EditData* d = Data(edit);
    if (!d)
        return;
    d->alignment = code;
    Reflow(edit, 1);
    NotifyChanged(edit, ER_TEXT);
}
int32_t Edit::GetAlignment(const Glyph* edit) {
    const EditData* d = Data(edit);
    return d ? d->alignment : 0;
}
// Values below 1 are ignored, so the limit always leaves room for one line. Raising the limit just
// stores it; lowering it frees the surplus lines at the end first.
void Edit::SetMaxLines(Glyph* edit, int32_t n) {
    EditData* d = Data(edit);
    if (!d || n < 1)
        return;
    if (n < d->maxLines) {
        GlyphWatch watch(edit);
        while (watch && GetLineCount(edit) > n)
            Glyph::Free(GetLine(edit, n));
        if (!watch || !(d = Data(edit)))
            return;
        // The caret may have stood on a freed line; it goes to the last one that is left, n - 1.
        if (d->caretLine >= n)
            SetCaret(edit, n - 1, d->caretColumn);
        if (!(d = Data(edit)))
            return;
    }
    d->maxLines = n;
}
int32_t Edit::GetMaxLines(const Glyph* edit) {
    const EditData* d = Data(edit);
    return d ? d->maxLines : 0;
}
// Existing lines are not shortened here. They receive the new limit the next time text is inserted
// into them.
void Edit::SetMaxLineLength(Glyph* edit, int32_t n) {
    if (EditData* d = Data(edit))
        d->maxLineLength = n;
}
int32_t Edit::GetMaxLineLength(const Glyph* edit) {
    const EditData* d = Data(edit);
    return d ? d->maxLineLength : 0;
}
// Returns the former target. Null can mean that there was none or that the call was refused: both
// glyphs must be Edits and differ. Passing null as the target is refused too and leaves the
// present link as it is.
Glyph* Edit::SetOverflowEdit(Glyph* edit, Glyph* other) {
    EditData* d = Data(edit);
    EditData* o = Data(other);
    if (!d || !o || other == edit)
        return nullptr;
    Glyph* previous = d->overflowEdit;
    auto& pairs = OverflowPairs();
    // The source's old pair goes before the new one is added, which keeps one pair per source. The
    // former target keeps its overflow-target option.
    pairs.erase(std::remove_if(pairs.begin(), pairs.end(), [edit](const auto& p) { return p.first == edit; }),
                pairs.end());
    pairs.emplace_back(edit, other);
    d->overflowEdit = other;
    o->options |= EO_OVERFLOW_TARGET;
    return previous;
}
Glyph* Edit::GetOverflowEdit(const Glyph* edit) {
    const EditData* d = Data(edit);
    return d ? d->overflowEdit : nullptr;
}
void Edit::SetOverflowTarget(Glyph* edit, int32_t on) {
    SetOption(edit, EO_OVERFLOW_TARGET, on);
}
int32_t Edit::IsOverflowTarget(const Glyph* edit) {
    return HasOption(edit, EO_OVERFLOW_TARGET);
}
void Edit::SetReadOnly(Glyph* edit, int32_t on) {
    SetOption(edit, EO_READ_ONLY, on);
}
int32_t Edit::IsReadOnly(const Glyph* edit) {
    return HasOption(edit, EO_READ_ONLY);
}
// The opposite bit is cleared first, so the two conversions are never on together. Only text
// inserted from now on is converted.
void Edit::SetUpperCase(Glyph* edit) {
    SetOption(edit, EO_LOWER, 0);
    SetOption(edit, EO_UPPER, 1);
}
void Edit::SetLowerCase(Glyph* edit) {
    SetOption(edit, EO_UPPER, 0);
    SetOption(edit, EO_LOWER, 1);
}
void Edit::SetLettersOnly(Glyph* edit, int32_t on) {
    SetOption(edit, EO_LETTERS, on);
}
void Edit::SetDigitsOnly(Glyph* edit, int32_t on) {
    SetOption(edit, EO_DIGITS, on);
}
void Edit::ClearInputFilters(Glyph* edit) {
    SetOption(edit, kEditFilterOptions, 0);
}
// Works one way: there is no argument to turn it off. Through SetOption the first call also raises
// recheckLines; repeating it does not.
void Edit::SetPassword(Glyph* edit) {
    SetOption(edit, EO_PASSWORD, 1);
}
int32_t Edit::IsPassword(const Glyph* edit) {
    return HasOption(edit, EO_PASSWORD);
}
void Edit::SetLinkUnderline(Glyph* edit, int32_t on) {
    SetOption(edit, EO_LINK_UNDERLINE, on);
}
int32_t Edit::GetLinkUnderline(const Glyph* edit) {
    return HasOption(edit, EO_LINK_UNDERLINE);
}
void Edit::SetUniformText(Glyph* edit, int32_t on) {
    SetOption(edit, EO_UNIFORM, on);
}
int32_t Edit::HasUniformText(const Glyph* edit) {
    return HasOption(edit, EO_UNIFORM);
}
void Edit::UnlockSelection(Glyph* edit) {
    if (EditData* d = Data(edit))
        d->selectionLocked = 0;
}
int32_t Edit::GetNotifyReason(const Glyph* edit) {
    const EditData* d = Data(edit);
    return d ? d->notifyReason : 0;
}
// Affects text inserted afterwards; existing lines are not split again. While the list is empty,
// inserted text is never broken into lines. The list also decides what GetLineSeparator answers.
void Edit::AddLineBreakToken(Glyph* edit, const char* token) {
    if (EditData* d = Data(edit))
        AddListString(d->lineBreakTokens, token);
}
void Edit::ClearLineBreakTokens(Glyph* edit) {
    if (EditData* d = Data(edit))
        V3D_ListClear(d->lineBreakTokens);
}
// InsertText and its relatives cut the text at line break tokens before they filter each part, so
// a listed string that contains such a token cannot match there.
void Edit::AddRejectedInput(Glyph* edit, const char* text) {
    if (EditData* d = Data(edit))
        AddListString(d->rejectedInputs, text);
}
void Edit::ClearRejectedInputs(Glyph* edit) {
    if (EditData* d = Data(edit))
        V3D_ListClear(d->rejectedInputs);
}
void Edit::AddReturnSubmitKey(Glyph* edit) {
    if (EditData* d = Data(edit))
        AddListString(d->submitKeys, "\r");
}
void Edit::ClearSubmitKeys(Glyph* edit) {
    if (EditData* d = Data(edit))
        V3D_ListClear(d->submitKeys);
}

// ---- Text in --------------------------------------------------------------------------------------------------------

// The text is replaced as a whole: a selection in it is gone too (a stale one would make the next paste or typing
// delete at its old place).
static void ForgetSelection(Glyph* edit) {
    if (EditData* d = Edit::Data(edit)) {
        d->selectionState = ES_NONE;
        d->anchorLine = d->anchorColumn = d->selectionLineSpan = d->selectedCount = 0;
    }
}

// The selection is dropped before the lines go, as it refers to them by index. DeleteLines leaves
// one emptied line, and the new text goes in at the caret. Null or empty text just empties the
// Edit and skips the ER_TEXT that InsertText sends.
void Edit::SetText(Glyph* edit, const char* text) {
    if (!Data(edit))
        return;
    ForgetSelection(edit);
    DeleteLines(edit, 0, GetLineCount(edit) - 1);
    if (text && *text)
        InsertText(edit, text);
}
void Edit::SetLinkText(Glyph* edit, const char* text, StringLinkFn callback, intptr_t userData) {
    if (!Data(edit))
        return;
    ForgetSelection(edit);
    DeleteLines(edit, 0, GetLineCount(edit) - 1);
    if (text && *text)
        InsertLinkText(edit, text, callback, userData);
}
void Edit::SetTextFromString(Glyph* edit, Glyph* string) {
    // The String is checked before anything is deleted, so a wrong glyph leaves the present text
    // untouched. After this point InsertStringAtCaret takes the String over.
    if (!Data(edit) || !String::Data(string))
        return;
    ForgetSelection(edit);
    DeleteLines(edit, 0, GetLineCount(edit) - 1);
    InsertStringAtCaret(edit, string);
}
int32_t Edit::InsertText(Glyph* edit, const char* text) {
    const EditData* d = Data(edit);
    return d ? InsertTextEx(edit, text, d->font, d->style) : 0;
}
int32_t Edit::InsertTextEx(Glyph* edit, const char* text, int32_t font, int32_t style) {
    return InsertWorker(edit, text, font, style, nullptr, 0);
}
int32_t Edit::InsertLinkText(Glyph* edit, const char* text, StringLinkFn callback, intptr_t userData) {
    const EditData* d = Data(edit);
    return d ? InsertLinkTextEx(edit, text, d->font, d->style, callback, userData) : 0;
}
int32_t Edit::InsertLinkTextEx(Glyph* edit, const char* text, int32_t font, int32_t style, StringLinkFn callback,
                               intptr_t userData) {
    return InsertWorker(edit, text, font, style, callback, userData);
}
// Differs from InsertText in where the text goes: each part becomes a new line at index, and no
// existing line is changed or split. An index outside the range is clamped to the start or the
// end.
void Edit::InsertLines(Glyph* edit, const char* text, int32_t index) {
    if (const EditData* d = Data(edit))
        InsertLinesWorker(edit, text, index, d->font, d->style, nullptr, 0);
}
void Edit::InsertLinesEx(Glyph* edit, const char* text, int32_t index, int32_t font, int32_t style) {
    InsertLinesWorker(edit, text, index, font, style, nullptr, 0);
}
void Edit::AppendLines(Glyph* edit, const char* text) {
    if (const EditData* d = Data(edit))
        InsertLinesWorker(edit, text, GetLineCount(edit), d->font, d->style, nullptr, 0);
}
void Edit::AppendLinesEx(Glyph* edit, const char* text, int32_t font, int32_t style) {
    InsertLinesWorker(edit, text, GetLineCount(edit), font, style, nullptr, 0);
}
// Each new line becomes a link as a whole through CreateLine, whereas InsertLinkText marks only
// the inserted range of an existing caret line.
void Edit::InsertLinkLines(Glyph* edit, const char* text, int32_t index, StringLinkFn callback, intptr_t userData) {
    if (const EditData* d = Data(edit))
        InsertLinesWorker(edit, text, index, d->font, d->style, callback, userData);
}
void Edit::InsertLinkLinesEx(Glyph* edit, const char* text, int32_t index, int32_t font, int32_t style,
                             StringLinkFn callback, intptr_t userData) {
    InsertLinesWorker(edit, text, index, font, style, callback, userData);
}
void Edit::AppendLinkLines(Glyph* edit, const char* text, StringLinkFn callback, intptr_t userData) {
    if (const EditData* d = Data(edit))
        InsertLinesWorker(edit, text, GetLineCount(edit), d->font, d->style, callback, userData);
}
void Edit::AppendLinkLinesEx(Glyph* edit, const char* text, int32_t font, int32_t style, StringLinkFn callback,
                             intptr_t userData) {
    InsertLinesWorker(edit, text, GetLineCount(edit), font, style, callback, userData);
}

// The end of a change to one line under the View's update lock (taken by the caller): the caret moves past the
// inserted characters, the lines are placed inside the lock unless an outer one holds (then its owner reflows), the
// lock goes and the change is told. Returns inserted.
static int32_t FinishLineChange(Glyph* edit, const GlyphWatch& watch, int32_t inserted) {
    // Used without a null test, as is the View's record, so callers must have checked the watch
    // and the record right before the call.
    EditData* d = Edit::Data(edit);
    // The caller's own lock counts as 1, so 2 or more means that someone further out holds one as
    // well. It has to be read before EndUpdate lowers the count.
    const bool locked = View::Data(edit)->lockCount > 1;
    Edit::SetCaret(edit, d->caretLine, d->caretColumn + inserted);
    if (!watch)
        return inserted;
    if (!locked)
        edit_detail::ReflowLines(edit, 0);
    if (!watch)
        return inserted;
    // Released after the reflow, so the content extent is computed once for the finished layout.
    // The early returns above leave the lock alone because the Edit that held it no longer exists.
    View::EndUpdate(edit);
    if (!watch)
        return inserted;
    Edit::UpdateCaretPosition(edit);
    Edit::NotifyEdited(edit);
    return inserted;
}

int32_t Edit::InsertTextWithLink(Glyph* edit, const char* text, int32_t linkStart, int32_t linkLength,
                                 StringLinkFn callback, intptr_t userData) {
    EditData* d = Data(edit);
    if (!d || !text)
        return 0;
    const int32_t length = Length32(text);
    // The link is forced inside the text: with 12 characters, a start of 4 and a length of 20, the
    // length becomes 8. A start of 50 becomes 12 with length 0, which makes the whole text plain.
    linkStart = std::clamp(linkStart, 0, length);
    linkLength = std::clamp(linkLength, 0, length - linkStart);
    const int32_t font = d->font, style = d->style;
    const edit_detail::Match m = edit_detail::FindToken(text, length, length, d->lineBreakTokens);
    const int32_t head = m.pos < 0 ? length : m.pos;
    Glyph* line = GetLine(edit, d->caretLine);
    // The single-change path needs an existing caret line and a link that ends no later than the
    // first line break. A link may then touch the break, but not reach over it.
    if (!callback || linkLength == 0 || linkStart + linkLength > head || !line) {
        // No caret line to change in one go, or the link past a line break: the three insertions in turn.
        const std::string before(text, size_t(linkStart)), link(text + linkStart, size_t(linkLength));
        GlyphWatch watch(edit);
        int32_t inserted = InsertWorker(edit, before.c_str(), font, style, nullptr, 0);
        if (watch)
            inserted += InsertWorker(edit, link.c_str(), font, style, callback, userData);
        if (watch)
            inserted += InsertWorker(edit, text + linkStart + linkLength, font, style, nullptr, 0);
        return inserted;
    }
    GlyphWatch watch(edit);
    View::BeginUpdate(edit);
    BeginLineChange(d, line);
    const int32_t start = d->caretColumn;
    int32_t inserted = FilteredInsert(d, line, start, text, linkStart, font, style);
    // The link starts at start + inserted rather than start + linkStart, because the filter or the
    // length limit may have dropped characters before it. If only 3 of 4 leading characters went
    // in, the link begins 3 after the caret.
    const int32_t linked = FilteredInsert(d, line, start + inserted, text + linkStart, linkLength, font, style);
    // When the filter let nothing of the link through, no empty range is recorded.
    if (linked > 0)
        String::AddLinkRange(line, start + inserted, linked, callback, userData);
    inserted += linked;
    const int32_t afterLink = linkStart + linkLength;
    inserted += FilteredInsert(d, line, start + inserted, text + afterLink, head - afterLink, font, style);
    edit_detail::ApplyLineSettings(d, line);
    String::SetLayoutSuspended(line, 0);
    if (!watch || !(d = Data(edit)))
        return inserted;
    FinishLineChange(edit, watch, inserted);
    if (!watch)
        return inserted;
    // Without a line break the change is complete and is announced here. Otherwise the
    // InsertWorker call below announces it, so ER_TEXT is sent once in either case.
    if (m.pos < 0) {
        Edit::NotifyChanged(edit, ER_TEXT);
        return inserted;
    }
    // The rest begins with the line break: it goes in as InsertText puts it (the break, then the lines after it).
    return inserted + InsertWorker(edit, text + head, font, style, nullptr, 0);
}

// Takes count characters without looking for line breaks; InsertWorker has already cut the text at
// the tokens. Returns how many passed the filter and went in.
int32_t Edit::InsertIntoCaretLine(Glyph* edit, const char* text, int32_t count, int32_t font, int32_t style,
                                  StringLinkFn callback, intptr_t userData) {
    EditData* d = Data(edit);
    if (!d || count <= 0 || !text)
        return 0;
    Glyph* line = GetLine(edit, d->caretLine);
    // An Edit without lines has no caret line yet. The text becomes a new line at the caret's
    // index, and the caret moves past it just as it does for an existing line.
    if (!line)
        return CreateLine(edit, text, d->caretLine, count, font, style, callback, userData);
    // As for a new line: the line's new settings and layout do not each recompute the content extent, the reflow
    // does it once.
    GlyphWatch watch(edit);
    View::BeginUpdate(edit);
    BeginLineChange(d, line);
    const int32_t start = d->caretColumn;
    const int32_t inserted = FilteredInsert(d, line, start, text, count, font, style);
    // The range covers what really went in: "a-b" with letters only inserts 2 characters, and the
    // link is 2 long.
    if (callback && inserted > 0)
        String::AddLinkRange(line, start, inserted, callback, userData);
    edit_detail::ApplyLineSettings(d, line);
    String::SetLayoutSuspended(line, 0);
    if (!watch || !(d = Data(edit)))
        return inserted;
    return FinishLineChange(edit, watch, inserted);
}

// Returns the number of inserted characters, not whether a line was made: 0 comes back for a
// failed creation and also for an empty line. Callers that need to know compare the line count, as
// InsertLinesWorker does.
int32_t Edit::CreateLine(Glyph* edit, const char* text, int32_t index, int32_t count, int32_t font, int32_t style,
                         StringLinkFn callback, intptr_t userData) {
    EditData* d = Data(edit);
    if (!d)
        return 0;
    Glyph* line = Glyph::Create(StringClassId, nullptr);
    if (!String::Data(line)) {
        Glyph::Free(line);
        return 0;
    }
    BeginLineChange(d, line);
    // The text goes in before the line becomes a child of the Edit, so the Edit receives a
    // finished line.
    const int32_t inserted = FilteredInsert(d, line, 0, text, count, font, style);
    if (callback)
        String::SetLink(line, callback, userData);
    int32_t r, g, b, a;
    UnpackColor(d->color, &r, &g, &b, &a);
    // FilteredInsert coloured just the characters that went in. The line's own colours are set
    // too, so an empty line carries them as well.
    String::SetColor(line, r, g, b, a);
    UnpackColor(d->backColor, &r, &g, &b, &a);
    String::SetBackColor(line, r, g, b, a);
    edit_detail::ApplyLineSettings(d, line);
    GlyphWatch watch(edit);
    // Under the View's update lock the new line's arrival and layout do not each recompute the content extent:
    // it is computed once, when the lock goes.
    View::BeginUpdate(edit);
    Glyph::InsertChild(std::clamp(index, 0, GetLineCount(edit)), line, edit);
    if (!watch)
        return inserted;
    // Layout resumes only now that the line is a child and the View is locked; resuming it earlier
    // would put the work outside the lock.
    String::SetLayoutSuspended(line, 0);
    if (!watch || !(d = Data(edit)))
        return inserted;
    return FinishLineChange(edit, watch, inserted);
}

// On success the String itself becomes the line and belongs to the Edit as its child. On null it
// was not taken over and stays with the caller. Its text does not pass through the input filter or
// the token search.
Glyph* Edit::InsertLineString(Glyph* edit, Glyph* string, int32_t index) {
    EditData* d = Data(edit);
    if (!d || !String::Data(string))
        return nullptr;
    String::SetLayoutSuspended(string, 1);
    String::SetMaxLength(string, d->maxLineLength);
    edit_detail::ApplyLineSettings(d, string);
    String::SetLayoutSuspended(string, 0);
    GlyphWatch watch(edit);
    Glyph::InsertChild(std::clamp(index, 0, GetLineCount(edit)), string, edit);
    if (!watch)
        return string;
    Reflow(edit, 0);
    NotifyEdited(edit);
    // An Edit that receives another's overflow moves its caret to the end of the text and reports
    // the change itself. For other Edits ER_TEXT is left to the caller, and InsertWorker sends it
    // after its last part.
    if (watch && (d = Data(edit)) && (d->options & EO_OVERFLOW_TARGET)) {
        CaretToTextEnd(edit);
        CaretToLineEnd(edit);
        NotifyChanged(edit, ER_TEXT);
    }
    return string;
}
Glyph* Edit::AppendLineString(Glyph* edit, Glyph* string) {
    return InsertLineString(edit, string, GetLineCount(edit));
}

Glyph* Edit::InsertStringAtCaret(Glyph* edit, Glyph* string) {
    EditData* d = Data(edit);
    if (!d || !String::Data(string))
        return nullptr;
    Glyph* line = GetLine(edit, d->caretLine);
    // Without a caret line the String is not merged but becomes a line itself, and that same
    // pointer is returned. Otherwise the result is the existing line and the passed String must
    // not be used again.
    if (!line)
        return InsertLineString(edit, string, d->caretLine);
    String::SetLayoutSuspended(line, 1);
    String::SetMaxLength(line, d->maxLineLength);
    // InsertString takes the String's text and frees it.
    const int32_t went = String::InsertString(line, d->caretColumn, string);
    if (went > 0)
        edit_detail::ApplyLineSettings(d, line);
    GlyphWatch watch(edit);
    String::SetLayoutSuspended(line, 0);
    if (!watch || !(d = Data(edit)))
        return line;
    SetCaret(edit, d->caretLine, String::GetLength(line) + d->caretColumn);
    Reflow(edit, 0);
    NotifyEdited(edit);
    return line;
}

// ---- Text out -------------------------------------------------------------------------------------------------------

void Edit::DeleteLines(Glyph* edit, int32_t first, int32_t last) {
    EditData* d = Data(edit);
    if (!d || last < first)
        return;
    GlyphWatch watch(edit);
    const int32_t lastIndex = std::max(GetLineCount(edit) - 1, 0);
    first = std::max(first, 0);
    for (int32_t i = first; i <= last; ++i) {
        // Each freed line moves the next one into its place, so the index stays at first while i
        // counts the original lines.
        Glyph* line = GetLine(edit, first);
        if (!line)
            break;
        // The Edit's last line is emptied instead of freed. Deleting 0 to 2 of three lines frees
        // two and leaves one empty line, so the caret still has a line to stand on.
        if (i == lastIndex) {
            String::SetLayoutSuspended(line, 1);
            String::DeleteRange(line, 0, String::GetLength(line));
            String::SetLayoutSuspended(line, 0);
        } else {
            Glyph::Free(line);
        }
        if (!watch || !(d = Data(edit)))
            return;
    }
    if (d->caretLine >= first) {
        if (d->caretLine <= last && d->caretLine < GetLineCount(edit)) {
            SetCaret(edit, first, d->caretColumn);
        } else {
            SetCaret(edit, d->caretLine - (last - first + 1), d->caretColumn);
            if ((d = Data(edit)))
                d->caretColumn = String::GetLength(GetLine(edit, d->caretLine));
        }
    }
    if ((d = Data(edit)) && d->caretLine < 0) {
        d->caretLine = 0;
        d->caretColumn = 0;
    }
}
// Note the order of the arguments: last comes before first. A range reaching outside the lines is
// refused as a whole, not clamped.
void Edit::RemoveLines(Glyph* edit, int32_t last, int32_t first) {
    if (!Data(edit) || first < 0 || last >= GetLineCount(edit))
        return;
    DeleteLines(edit, first, last);
    Reflow(edit, 0);
    NotifyChanged(edit, ER_TEXT);
}
// Neither moves the caret nor sends ER_TEXT; a caller deleting text before or under the caret has
// to do both.
void Edit::DeleteChars(Glyph* edit, int32_t line, int32_t start, int32_t count) {
    Glyph* s = GetLine(edit, line);
    if (!s)
        return;
    String::DeleteRange(s, start, count);
    Reflow(edit, 0);
}

// The lines are the Edit's children and nothing else records them, so a child glyph of another
// kind would be counted as a line.
int32_t Edit::GetLineCount(const Glyph* edit) {
    return Data(edit) ? Glyph::GetChildCount(edit) : 0;
}
Glyph* Edit::GetLine(const Glyph* edit, int32_t index) {
    return Data(edit) ? Glyph::GetChild(edit, index) : nullptr;
}
// Null stands for an empty line as well as a missing one; use GetLine to tell them apart.
const char* Edit::GetLineText(int32_t index, const Glyph* edit) {
    Glyph* line = GetLine(edit, index);
    return line && String::GetLength(line) > 0 ? String::GetText(line) : nullptr;
}
int32_t Edit::GetText(Glyph* edit, char* buffer, int32_t size) {
    return Data(edit) ? CopyTextLines(edit, buffer, size, GetLineCount(edit) - 1) : 0;
}

int32_t Edit::CopyTextLines(Glyph* edit, char* buffer, int32_t size, int32_t lastLine) {
    if (!Data(edit) || !buffer || size <= 0)
        return 0;
    buffer[0] = 0;
    if (lastLine < 0)
        return 0;
    const char* sep = GetLineSeparator(edit);
    const int32_t sepLength = Length32(sep);
    // Kept in 64 bits so that adding a long line cannot wrap before the comparison with size.
    // Whatever is returned is below size and fits 32 bits again.
    int64_t total = 0;
    int32_t used = 0;
    int32_t i = 0;
    // Follows the child list directly instead of looking up each line by index.
    for (V3DLISTNODE* n = edit->children ? edit->children->head : nullptr; i <= lastLine; ++i) {
        Glyph* line = n ? static_cast<Glyph*>(n->data) : nullptr;
        if (n)
            n = n->next;
        const int32_t length = String::GetLength(line);
        const char* text = length > 0 ? String::GetText(line) : "";
        // The separator belongs to the line before it and is left out after lastLine, so the text
        // does not end with one.
        const int64_t c = int64_t(length) + (i < lastLine ? sepLength : 0);
        total += c;
        // Equality counts as too long, since one byte must remain for the terminator.
        if (total >= size) {
            // Only what fits before the terminator, and no separator.
            const int64_t room = std::min<int64_t>(int64_t(size) - 1 - (total - c), length);
            if (room > 0) {
                memcpy(buffer + used, text, size_t(room));
                used += int32_t(room);
            }
            buffer[used] = 0;
            return int32_t(total - c);
        }
        memcpy(buffer + used, text, size_t(length));
        used += length;
        if (i < lastLine) {
            memcpy(buffer + used, sep, size_t(sepLength));
            used += sepLength;
        }
        buffer[used] = 0;
    }
    return int32_t(total);
}

// The first of "\r\n", "\n" and "\r" that applies is used, regardless of the order in which the
// tokens were added. "\r" is also the answer when none of them is listed: text broken at ";" alone
// reads back joined by "\r".
const char* Edit::GetLineSeparator(const Glyph* edit) {
    const EditData* d = Data(edit);
    if (!d || edit_detail::ListHas(d->lineBreakTokens, "\r\n"))
        return "\r\n";
    return edit_detail::ListHas(d->lineBreakTokens, "\n") ? "\n" : "\r";
}

// Bytes include the separators between lines, chars do not, and neither counts a terminator. When
// the arguments are refused the results are not written, which is why the wrappers below start
// from zero. A lastLine past the end stops at the last line.
int32_t Edit::GetTextSizeOfLines(const Glyph* edit, int32_t lastLine, int32_t* bytes, int32_t* chars) {
    if (!Data(edit) || !bytes || !chars || lastLine < 0)
        return 0;
    const int32_t sepLength = Length32(GetLineSeparator(edit));
    int64_t b = 0, c = 0;
    int32_t i = 0;
    for (V3DLISTNODE* n = edit->children ? edit->children->head : nullptr; n && i <= lastLine; n = n->next, ++i) {
        const Glyph* line = static_cast<Glyph*>(n->data);
        // Adding the separator before each line but the first gives one fewer than there are
        // lines, matching what CopyTextLines writes.
        if (i > 0)
            b += sepLength;
        b += String::GetTextLength(line);
        c += String::GetLength(line);
    }
    *bytes = int32_t(std::min<int64_t>(b, INT_MAX));
    *chars = int32_t(std::min<int64_t>(c, INT_MAX));
    // Limited to INT_MAX above rather than wrapped, so a huge text never yields a negative size.
    return *bytes;
}
int32_t Edit::GetTextSize(const Glyph* edit, int32_t* bytes, int32_t* chars) {
    return GetTextSizeOfLines(edit, GetLineCount(edit) - 1, bytes, chars);
}
// For a buffer that has to hold all the text, add one byte for the terminator: CopyTextLines
// treats a size equal to the length as too small.
int32_t Edit::GetTextLengthOfLines(const Glyph* edit, int32_t lastLine) {
    int32_t bytes = 0, chars = 0;
    GetTextSizeOfLines(edit, lastLine, &bytes, &chars);
    return bytes;
}
int32_t Edit::GetTextLength(const Glyph* edit) {
    return GetTextLengthOfLines(edit, GetLineCount(edit) - 1);
}
// Line breaks are not part of this count, so it can be smaller than the byte length even for plain
// ASCII text.
int32_t Edit::GetCharCountOfLines(const Glyph* edit, int32_t lastLine) {
    int32_t bytes = 0, chars = 0;
    GetTextSizeOfLines(edit, lastLine, &bytes, &chars);
    return chars;
}
int32_t Edit::GetCharCount(const Glyph* edit) {
    return GetCharCountOfLines(edit, GetLineCount(edit) - 1);
}
