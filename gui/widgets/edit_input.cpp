// Edit: keyboard and pointer input, typing and submitting, the selection (keyboard, drag, block), and cut, copy,
// paste and delete of styled text through the toolkit clipboard.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/alloc.h"
#include "core/list.h"
#include "gui/clipboard.h"
#include "gui/desktop.h"
#include "gui/undo_history.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_local.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widget_classes.h"
#include "platform/os/byte_order.h"
#include "platform/window/clipboard.h"

namespace {

// Virtual-key codes of the keys the Edit handles.
enum : int32_t {
    VK_BACK = 8,
    VK_SHIFT = 16,
    VK_CONTROL = 17,
    VK_ESCAPE = 27,
    VK_END = 35,
    VK_HOME = 36,
    VK_LEFT = 37,
    VK_UP = 38,
    VK_RIGHT = 39,
    VK_DOWN = 40,
    VK_DELETE = 46,
};

// The pointer button that edits and selects.
constexpr intptr_t kSelectButton = 1;

// Ctrl shortcuts: the key (either case) and what it does.
struct Shortcut {
    // Stored in upper case; KeyDown folds a lower-case key before comparing.
    char key;
    void (*run)(Glyph* edit);
};
// Undo and redo ignore the edit passed in, because they work on the shared UndoHistory.
const Shortcut kShortcuts[] = {
    {'C', Edit::Copy},
    {'R', [](Glyph*) { UndoHistory::Redo(); }},
    {'U', [](Glyph*) { UndoHistory::Undo(); }},
    {'V', Edit::Paste},
    {'X', Edit::Cut},
};

// Byte layout of the styled-text block: text, zero byte, n, size word, then the four attribute arrays.
constexpr size_t kBlockHeader = 9;
// One style byte, one font byte and two colour words of four bytes each.
constexpr size_t kAttributeBytesPerChar = 10;

// Tells whether the marks may be cut, copied or deleted. Drags still in progress and the result of
// a Shift-drag do not qualify, although their characters are shown as marked.
bool Selectable(const EditData* d) {
    return d->selectionState == ES_SELECTED || d->selectionState == ES_BLOCK;
}

// The first run [u, j) of marked characters at or after from; false when there is none.
bool NextMarkedRun(Glyph* line, int32_t from, int32_t* u, int32_t* j) {
    // With characters 2 to 4 of a 6-character line marked, a search from 0 gives u 2 and j 5, and
    // a search from 5 gives false. Callers walk a line by passing the last j as the next from.
    const StringData* s = String::Data(line);
    if (!s || !s->styles)
        return false;
    int32_t i = std::max(from, 0);
    while (i < s->length && !(s->styles[i] & STR_SELECTED))
        ++i;
    if (i >= s->length)
        return false;
    *u = i;
    while (i < s->length && (s->styles[i] & STR_SELECTED))
        ++i;
    *j = i;
    return true;
}

// The span of lines that may hold marks: first line index and line count.
void SpanOf(const EditData* d, int32_t* first, int32_t* count) {
    *first = std::min(d->anchorLine, d->anchorLine + d->selectionLineSpan);
    *count = std::abs(d->selectionLineSpan) + 1;
}

// Styled text gathered from the marked characters, in the clipboard block's order.
struct Gathered {
    // The five strings grow together: one text byte goes with one style byte, one font byte and
    // four bytes in each colour string. Block relies on this, since it writes a single count for
    // them.
    std::string text;
    std::string styles, fonts;
    std::string colors, backColors;  // 4 bytes per character, little-endian words
    // Separator bytes get zero attributes to keep the arrays in step: a two-byte separator adds 2
    // style bytes, 2 font bytes and 8 bytes to each colour string.
    void AddSeparator(const char* sep) {
        const size_t k = strlen(sep);
        text.append(sep, k);
        styles.append(k, '\0');
        fonts.append(k, '\0');
        colors.append(4 * k, '\0');
        backColors.append(4 * k, '\0');
    }
    // Copies the characters [u, j) with their attributes. The line is not changed, so a cut can
    // gather a run first and delete it afterwards.
    void AddRun(Glyph* line, int32_t u, int32_t j) {
        const int32_t n = j - u;
        text.append(String::GetText(line) + u, size_t(n));
        std::string st(size_t(n), '\0'), fo(size_t(n), '\0');
        String::GetStyles(line, reinterpret_cast<uint8_t*>(st.data()), u, n);
        String::GetFonts(line, reinterpret_cast<uint8_t*>(fo.data()), u, n);
        // Only the low four style bits are stored; BuildPart applies the same mask when it reads
        // them back.
        for (char& c : st)
            c = char(uint8_t(c) & 0x0F);
        styles += st;
        fonts += fo;
        std::string co(4 * size_t(n), '\0'), bc(4 * size_t(n), '\0');
        for (int32_t i = 0; i < n; ++i) {
            uint32_t color = 0, back = 0;
            String::GetColors(line, &color, u + i, 1);
            String::GetBackColors(line, &back, u + i, 1);
            // Written byte by byte in a fixed order, so the block has the same layout on every
            // machine.
            os::StoreLE32(reinterpret_cast<uint8_t*>(co.data()) + 4 * i, color);
            os::StoreLE32(reinterpret_cast<uint8_t*>(bc.data()) + 4 * i, back);
        }
        colors += co;
        backColors += bc;
    }
    // The block: t + 10n + 9 bytes.
    std::string Block() const {
        const uint32_t n = uint32_t(text.size());
        std::string block = text;
        block.push_back('\0');
        uint8_t words[8];
        os::StoreLE32(words, n);
        // This word equals the block's size less the 8 bytes of the two words. For "ab" the block
        // has 2 + 1 + 8 + 20 = 31 bytes and the word is 23, which ReadPrivateBlock checks.
        os::StoreLE32(words + 4, uint32_t(text.size() + kAttributeBytesPerChar * n + 1));
        block.append(reinterpret_cast<const char*>(words), 8);
        block += styles;
        block += fonts;
        block += colors;
        block += backColors;
        return block;
    }
};

// A styled block read off the clipboard (the text and four arrays of n entries each).
struct StyledText {
    // The text is a copy, but the array pointers point into the block that was read, so the block
    // must outlive this object.
    std::string text;
    const uint8_t* styles = nullptr;
    const uint8_t* fonts = nullptr;
    const uint8_t* colors = nullptr;  // little-endian words
    const uint8_t* backColors = nullptr;
    // While false, the array pointers are null and just the text may be used.
    bool styled = false;
};

// Reads a private block. It is taken as styled only when it holds its zero byte and n, the size word and the
// block's size agree; otherwise only the text before the zero byte (none without one) is used, as plain text.
StyledText ReadPrivateBlock(const std::string& block) {
    StyledText out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
    const size_t size = block.size();
    // The text ends at the first zero byte. Text that held a zero itself would fail the check of n
    // against t and be read as plain.
    const void* zero = memchr(bytes, 0, size);
    if (!zero)
        return out;
    const size_t t = size_t(static_cast<const uint8_t*>(zero) - bytes);
    out.text.assign(block.data(), t);
    // Too short for the two words: return before they are read past the end.
    if (size < t + kBlockHeader)
        return out;
    const uint64_t n = os::LoadLE32(bytes + t + 1);
    const uint64_t sizeWord = os::LoadLE32(bytes + t + 5);
    // The sums are done in 64 bits, so a huge n cannot wrap round to a matching size. For "ab" the
    // check needs n 2, size 31 and size word 23.
    if (n != t || uint64_t(size) != t + kAttributeBytesPerChar * n + kBlockHeader || sizeWord != uint64_t(size) - 8)
        return out;
    // For n 2 the arrays start at 0, 2, 4 and 12 within these 20 bytes: styles, fonts, colours,
    // background colours.
    const uint8_t* arrays = bytes + t + kBlockHeader;
    out.styles = arrays;
    out.fonts = arrays + n;
    out.colors = arrays + 2 * n;
    out.backColors = arrays + 6 * n;
    out.styled = true;
    return out;
}

// A String of count characters of the styled text from offset, through the Edit's input filter.
Glyph* BuildPart(const EditData* d, const StyledText& st, size_t offset, int32_t count) {
    Glyph* s = Glyph::Create(StringClassId, nullptr);
    if (!String::Data(s)) {
        Glyph::Free(s);
        return nullptr;
    }
    String::SetLayoutSuspended(s, 1);
    // The part takes over the Edit's uniform-attribute option and line length limit, so the
    // filtered text obeys the same rules as typed text.
    String::SetUniformAttributes(s, (d->options & EO_UNIFORM) ? 1 : 0);
    String::SetMaxLength(s, d->maxLineLength);
    std::string buffer = st.text.substr(offset, size_t(count));
    // Two positions run side by side: at in the source text and pos in the new String. They drift
    // apart as soon as something is rejected. With tabs rejected, "a\tb" gives "ab", whose second
    // character takes the attributes of source index 2.
    int32_t at = 0, pos = 0;
    while (at < count) {
        const edit_detail::Match m = edit_detail::FindRejected(d, buffer.data() + at, count - at, buffer.data() + at);
        // Without a further match the whole remainder is taken; otherwise just the stretch before
        // the match, which is empty when the match is right here.
        const int32_t take = m.pos < 0 ? count - at : m.pos;
        if (take > 0) {
            // The String may accept fewer characters than offered, so attributes are set for the n
            // that went in.
            const int32_t n = String::InsertTextN(s, pos, buffer.data() + at, take);
            if (n > 0) {
                const size_t from = offset + size_t(at);
                std::string styles(reinterpret_cast<const char*>(st.styles + from), size_t(n));
                for (char& c : styles)
                    c = char(uint8_t(c) & 0x0F);  // the link bit needs a link record: never taken from outside
                String::SetStyles(s, reinterpret_cast<const uint8_t*>(styles.data()), pos, n);
                String::SetFonts(s, st.fonts + from, pos, n);
                for (int32_t i = 0; i < n; ++i) {
                    const uint32_t color = os::LoadLE32(st.colors + 4 * (from + size_t(i)));
                    const uint32_t back = os::LoadLE32(st.backColors + 4 * (from + size_t(i)));
                    String::SetColors(s, &color, pos + i, 1);
                    String::SetBackColors(s, &back, pos + i, 1);
                }
                pos += n;
            }
        }
        if (m.pos < 0)
            break;
        // Skips the rejected text, and at least one character, so that a match of length 0 cannot
        // stall the loop.
        at += m.pos + std::max(m.length, 1);
    }
    String::ClearSelection(s);
    return s;
}

// Pastes part by part, split at the line-break tokens, while the text behind the caret is held in
// tail and put back last. Pasting "ab\ncd" at column 2 of "wxyz" gives "wxab" and "cdyz", with the
// caret at column 2 of the second line.
void PasteStyled(Glyph* edit, const StyledText& st) {
    EditData* d = Edit::Data(edit);
    GlyphWatch watch(edit);
    const int32_t t = int32_t(st.text.size());
    int32_t offset = 0;
    Glyph* tail = nullptr;
    bool first = true;
    for (;;) {
        const edit_detail::Match m =
            edit_detail::FindToken(st.text.data() + offset, t - offset, t - offset, d->lineBreakTokens);
        if (m.pos < 0)
            break;
        Glyph* part = BuildPart(d, st, size_t(offset), m.pos);
        // The caret line is split just once, at the first break. A paste without a break never
        // gets here, and its text simply goes in at the caret.
        if (first) {
            first = false;
            // The rest of the caret line goes after the pasted text.
            if (Glyph* line = Edit::GetLine(edit, d->caretLine)) {
                // At column 0 the whole line is the tail: it is cloned and the line emptied, so
                // the line itself stays in place to receive the first part.
                if (d->caretColumn == 0) {
                    tail = String::CloneHead(line, String::GetLength(line));
                    String::DeleteRange(line, 0, String::GetLength(line));
                } else {
                    tail = String::SplitAt(line, d->caretColumn);
                }
            }
        }
        if (part)
            Edit::InsertStringAtCaret(edit, part);
        if (!watch || !(d = Edit::Data(edit)))
            return;
        // Each break adds an empty line below the caret line and moves to its start, where the
        // next part or the tail goes. The watch is checked after each step, because a handler may
        // free the edit.
        Edit::InsertLines(edit, "", d->caretLine + 1);
        if (!watch || !(d = Edit::Data(edit)))
            return;
        Edit::SetCaret(edit, d->caretLine + 1, 0);
        if (!watch || !(d = Edit::Data(edit)))
            return;
        offset += m.pos + m.length;
    }
    // Text that ends in a break has no rest; the caret then already stands on the new empty line.
    if (offset < t) {
        Glyph* rest = BuildPart(d, st, size_t(offset), t - offset);
        const int32_t column = d->caretColumn;
        // Taken from the built part, since filters may have made it shorter than the source text,
        // and before the insertion hands the part over.
        const int32_t length = String::GetLength(rest);
        if (rest)
            Edit::InsertStringAtCaret(edit, rest);
        if (!watch || !(d = Edit::Data(edit)))
            return;
        Edit::SetCaret(edit, d->caretLine, column + length);
    }
    if (tail && watch && (d = Edit::Data(edit))) {
        // The column is remembered and set again, so the caret ends between the pasted text and
        // the old remainder.
        const int32_t column = d->caretColumn;
        Edit::InsertStringAtCaret(edit, tail);
        if (watch && (d = Edit::Data(edit)))
            Edit::SetCaret(edit, d->caretLine, column);
    } else if (tail) {
        Glyph::Free(tail);
    }
}

// Marks the characters of a block rectangle (content coordinates) line by line.
void SelectBlock(Glyph* edit, EditData* d) {
    int32_t sx = 0, sy = 0;
    edit_detail::GetScroll(edit, &sx, &sy);
    // Adding these offsets turns content coordinates back into the screen coordinates that hit
    // tests take; Press subtracts the same sums when it stores the block's corner.
    const int32_t ox = edit->absX + edit->scrollX + sx, oy = edit->absY + edit->scrollY + sy;
    int32_t ex = 0, ey = 0, ew = 0, eh = 0;
    View::GetContentExtent(edit, &ex, &ey, &ew, &eh);
    const int32_t cx0 = ex - sx, cy0 = ey - sy;  // the extent in content coordinates
    // The drag may have gone left or up, which makes the sizes negative: blockX 100 with
    // blockWidth -40 covers 60 to 100.
    int32_t left = std::min(d->blockX, d->blockX + d->blockWidth);
    int32_t right = std::max(d->blockX, d->blockX + d->blockWidth);
    int32_t top = std::min(d->blockY, d->blockY + d->blockHeight);
    int32_t bottom = std::max(d->blockY, d->blockY + d->blockHeight);
    // Clamping to the content extent keeps the walk below from stepping through empty space far
    // outside the text.
    left = std::max(left, cx0);
    top = std::max(top, cy0);
    right = std::min(right, cx0 + ew);
    bottom = std::min(bottom, cy0 + eh);
    d->selectedCount = 0;
    int32_t firstHit = -1, lastHit = -1;
    for (int32_t y = top; y < bottom; ++y) {
        int32_t line = 0, s = 0;
        if (Edit::HitTestPoint(edit, ox + left - 1, oy + y, &line, &s)) {
            Glyph* str = Edit::GetLine(edit, line);
            // A negative column from the hit test means a point beyond the line's characters, so
            // the line's end is used.
            if (s < 0)
                s = String::GetLength(str);
            int32_t e = -1;
            String::HitTest(str, ox + right + 1, oy + y, &e);
            if (e < 0)
                e = String::GetLength(str);
            // The two hits may come back in either order, so the range is built from the smaller
            // one.
            const int32_t from = std::min(s, e), count = std::abs(e - s);
            String::SelectRange(str, from, count);
            int32_t w = 0, h = 0;
            // At least one character is measured, even for an empty range, because the height sets
            // the next step.
            String::MeasureRange(str, from, std::max(count, 1), &w, &h);
            // This holds the widest count on one line, not a total. Callers use it to tell whether
            // something is marked.
            d->selectedCount = std::max(d->selectedCount, count);
            if (firstHit < 0)
                firstHit = line;
            lastHit = line;
            y += std::max(h - 1, 0);
        }
    }
    if (firstHit >= 0) {
        // Anchor and span are set from the lines that were really hit, so SpanOf later covers
        // exactly the lines that may carry marks.
        d->anchorLine = firstHit;
        d->selectionLineSpan = lastHit - firstHit;
        int32_t line = 0, column = 0;
        // The caret goes to the corner where the drag ended, which need not be the bottom right
        // one.
        Edit::HitTestPoint(edit, ox + d->blockX + d->blockWidth - 1, oy + d->blockY + d->blockHeight, &line, &column);
        if (column < 0)
            column = String::GetLength(Edit::GetLine(edit, line));
        Edit::SetCaret(edit, line, column);
        Edit::NotifyChanged(edit, ER_SELECTION);
    }
}

// ---- Key handling ---------------------------------------------------------------------------------------------------

void Backspace(Glyph* edit, EditData* d) {
    GlyphWatch watch(edit);
    // A Shift-drag selection (state 6) is only shown: the key then acts at the caret.
    if (d->selectedCount != 0 && Selectable(d)) {
        Edit::DeleteSelection(edit);
        Edit::NotifyEdited(edit);
        return;
    }
    Glyph* line = Edit::GetLine(edit, d->caretLine);
    if (line && d->caretColumn > 0) {
        // A link goes as one unit.
        StringLink* link = String::FindLinkAt(line, d->caretColumn - 1);
        // The character before the caret decides: if it belongs to a link, the range becomes the
        // whole link, otherwise that one character.
        const int32_t start = link ? String::GetLinkStart(line, link) : d->caretColumn - 1;
        const int32_t count = link ? String::GetLinkLength(line, link) : 1;
        const int32_t caretLine = d->caretLine;
        // The caret moves before the characters go, so its column cannot lie past the end of the
        // shortened line.
        Edit::SetCaret(edit, caretLine, start);
        String::DeleteRange(line, start, count);
        Edit::SetCaret(edit, caretLine, start);
        Edit::Reflow(edit, 0);
        Edit::NotifyEdited(edit);
    } else if (line && d->caretLine > 0) {
        // At column 0 the line is joined to the one above. With "abc" and "de" the caret goes to
        // column 3 of the first line, "de" is inserted there, and the caret is set back to 3
        // within "abcde".
        const int32_t previous = d->caretLine - 1;
        const int32_t join = String::GetLength(Edit::GetLine(edit, previous));
        Edit::SetCaret(edit, previous, join);
        if (!watch || !(d = Edit::Data(edit)))
            return;
        Edit::InsertStringAtCaret(edit, line);
        Edit::SetCaret(edit, previous, join);
        Edit::NotifyEdited(edit);
    } else {
        // At the very start of the text nothing is removed, yet the edited notice is still sent.
        Edit::NotifyEdited(edit);
    }
}

// The cases are tried in order: a live selection, an empty line, the character or link after the
// caret, and last, at a line's end, the join with the next line. The caret stays where the removed
// text began.
void Delete(Glyph* edit, EditData* d) {
    GlyphWatch watch(edit);
    Glyph* line = Edit::GetLine(edit, d->caretLine);
    if (d->selectedCount != 0 && Selectable(d)) {
        Edit::DeleteSelection(edit);
    } else if (line && String::GetLength(line) == 0) {
        // An empty line is removed as a whole. This must be tested before the column checks, which
        // would otherwise treat it as a line end and join the next line.
        Edit::RemoveLines(edit, d->caretLine, d->caretLine);
    } else if (line && d->caretColumn < String::GetLength(line)) {
        StringLink* link = String::FindLinkAt(line, d->caretColumn);
        const int32_t start = link ? String::GetLinkStart(line, link) : d->caretColumn;
        const int32_t count = link ? String::GetLinkLength(line, link) : 1;
        String::DeleteRange(line, start, count);
        Edit::SetCaret(edit, d->caretLine, start);
        Edit::Reflow(edit, 0);
    } else if (line) {
        if (Glyph* next = Edit::GetLine(edit, d->caretLine + 1)) {
            // The position is noted because inserting the next line moves the caret; it belongs at
            // the seam.
            const int32_t caretLine = d->caretLine, column = d->caretColumn;
            Edit::InsertStringAtCaret(edit, next);
            if (watch)
                Edit::SetCaret(edit, caretLine, column);
        }
    }
    // One check serves the branches above, each of which may have run handlers.
    if (!watch)
        return;
    Edit::NotifyEdited(edit);
    Edit::NotifyChanged(edit, ER_KEY);
    Edit::ShowCaret(edit);
}

// Caret keys with Shift selection: the caret position before the move is remembered and the characters between
// it and the new position flip their marks.
int32_t NavigationKey(Glyph* edit, EditData* d, int32_t key) {
    GlyphWatch watch(edit);
    const bool shift = (d->options & EO_SHIFT) != 0;
    // Read before the caret moves: SelectRange needs the starting point to flip the marks between
    // there and the new position.
    const int32_t fromLine = d->caretLine, fromColumn = d->caretColumn;
    // A move without Shift drops the selection first. While the selection is locked,
    // ClearSelection leaves it as it is.
    if (!shift && d->selectionState != ES_NONE) {
        Edit::ClearSelection(edit);
        // Leaving a filled-in completion sideways accepts it: the list follows the whole text.
        if (key == VK_LEFT || key == VK_RIGHT)
            Edit::RefreshCompletion(edit);
        if (!watch || !(d = Edit::Data(edit)))
            return 1;
    }
    Glyph* line = Edit::GetLine(edit, d->caretLine);
    switch (key) {
        case VK_END:
            Edit::CaretToLineEnd(edit);
            break;
        case VK_HOME:
            Edit::SetCaret(edit, d->caretLine, 0);
            break;
        case VK_LEFT:
            if (d->caretColumn > 0) {
                // A link is stepped over as one unit. With a link on characters 3 to 6, Left from
                // column 7 lands on 3 and Right from 3 lands on 7.
                StringLink* link = String::FindLinkAt(line, d->caretColumn - 1);
                Edit::SetCaret(edit, d->caretLine, link ? String::GetLinkStart(line, link) : d->caretColumn - 1);
            } else {
                const int32_t old = d->caretLine;
                // At column 0 Left tries the line above and then its end. If the caret line did
                // not change, there was none above, and the caret stays at column 0.
                Edit::SetCaret(edit, d->caretLine - 1, 0);
                if (watch && (d = Edit::Data(edit)) && d->caretLine != old)
                    Edit::CaretToLineEnd(edit);
            }
            break;
        case VK_RIGHT:
            if (line && d->caretColumn < String::GetLength(line)) {
                StringLink* link = String::FindLinkAt(line, d->caretColumn);
                Edit::SetCaret(edit, d->caretLine, link ? String::GetLinkEnd(line, link) + 1 : d->caretColumn + 1);
            } else {
                const int32_t old = d->caretLine;
                // The column is passed unchanged and set to 0 only once the line has changed, so
                // on the last line the caret keeps its place at the end.
                Edit::SetCaret(edit, d->caretLine + 1, d->caretColumn);
                if (watch && (d = Edit::Data(edit)) && d->caretLine != old)
                    d->caretColumn = 0;
            }
            break;
        case VK_UP:
            Edit::CaretUp(edit);
            break;
        case VK_DOWN:
            Edit::CaretDown(edit);
            break;
        default:
            break;
    }
    if (!watch || !(d = Edit::Data(edit)))
        return 1;
    if (shift)
        Edit::SelectRange(edit, fromLine, d->caretLine, fromColumn, d->caretColumn);
    Edit::NotifyChanged(edit, ER_KEY);
    // Up and down have already worked out the caret's coordinates in CaretVertical, so they are
    // not recomputed here.
    if (key != VK_UP && key != VK_DOWN)
        Edit::UpdateCaretPosition(edit);
    Edit::ShowCaret(edit);
    return 1;
}

// Answers true when the key ends here, with its answer in result, and false when the View handler
// is to see it as well.
bool KeyDown(Glyph* edit, EditData* d, int32_t key, int32_t* result) {
    *result = 1;
    switch (key) {
        case VK_BACK:
            // In a read-only edit the key is still swallowed, without an effect.
            if (!(d->options & EO_READ_ONLY)) {
                GlyphWatch watch(edit);
                Backspace(edit, d);
                if (watch) {
                    Edit::NotifyChanged(edit, ER_KEY);
                    Edit::ShowCaret(edit);
                }
            }
            return true;
        case VK_SHIFT:
            // Shift and Ctrl are remembered as options from key down until key up or loss of
            // focus; navigation, typing and the pointer code read them from there.
            d->options |= EO_SHIFT;
            return true;
        case VK_CONTROL:
            d->options |= EO_CTRL;
            return true;
        case VK_ESCAPE:
            if (d->selectionState != ES_NONE)
                Edit::ClearSelection(edit);
            return true;
        case VK_UP:
        case VK_DOWN:
            // A shown completion list takes the vertical keys: they step through its rows.
            if (edit_detail::CompletionShown(d)) {
                edit_detail::StepCompletion(d, key == VK_UP ? -1 : 1);
                return true;
            }
            *result = NavigationKey(edit, d, key);
            return true;
        case VK_END:
        case VK_HOME:
        case VK_LEFT:
        case VK_RIGHT:
            *result = NavigationKey(edit, d, key);
            return true;
        case VK_DELETE:
            if (!(d->options & EO_READ_ONLY))
                Delete(edit, d);
            return true;
        default:
            break;
    }
    // Reached only by keys without a case above, so a shortcut cannot replace a navigation or
    // delete key.
    if (d->options & EO_CTRL) {
        const char upper = (key >= 'a' && key <= 'z') ? char(key - 'a' + 'A') : char(key);
        for (const Shortcut& s : kShortcuts)
            if (s.key == upper) {
                // After a shortcut the function still ends with false and the key goes on to the
                // View handler, except when the shortcut led to the edit being freed.
                GlyphWatch watch(edit);
                s.run(edit);
                if (!watch)
                    return true;
                break;
            }
    }
    return false;  // on to the View handler
}

// Reports the submit key and returns the receiver's answer. A completion list that is still shown
// afterwards is closed, and the selection that goes with it cleared.
int32_t SendSubmit(Glyph* edit, int32_t key) {
    GlyphWatch watch(edit);
    const int32_t result = edit_detail::Send(edit, GM_SUBMIT, GlyphArg(edit), key);
    // The receiver may free the edit while it handles the submit, so the data is looked up only
    // after the message.
    EditData* d = watch ? Edit::Data(edit) : nullptr;
    if (d && edit_detail::CompletionShown(d)) {
        Edit::ClearSelection(edit);
        if (watch && (d = Edit::Data(edit)) && d->completionList)
            Glyph::Show(d->completionList, 0);
    }
    return result;
}

bool Character(Glyph* edit, EditData* d, int32_t c, int32_t* result) {
    if ((edit->flags & GF_DISABLED) || (d->options & EO_READ_ONLY))
        return false;
    const char text[2] = {char(c), 0};
    // Submit keys are tested first: such a character is never inserted and does not replace the
    // selection.
    if (c != 0 && edit_detail::ListHas(d->submitKeys, text)) {
        *result = SendSubmit(edit, uint8_t(c));
        return true;
    }
    *result = 1;
    // KeyDown has already acted on these two keys. Their characters have the same codes, 8 and 27,
    // and must not end up in the text.
    if (c == VK_BACK || c == VK_ESCAPE)
        return true;
    GlyphWatch watch(edit);
    // With Ctrl held the key is a shortcut that ran on key down, so its character is neither
    // inserted nor allowed to replace the selection.
    if (!(d->options & EO_CTRL)) {
        // Typing replaces a selection. DeleteSelection removes text only in the states Selectable
        // accepts; marks from a Shift-drag do not cost their characters.
        if (d->selectedCount != 0)
            Edit::DeleteSelection(edit);
        if (watch && c != 0)
            Edit::InsertText(edit, text);
    }
    if (!watch)
        return true;
    Edit::NotifyEdited(edit);
    Edit::UpdateCaretPosition(edit);
    Edit::NotifyChanged(edit, ER_TEXT);
    Edit::ShowCaret(edit);
    return true;
}

// ---- Pointer --------------------------------------------------------------------------------------------------------

bool Press(Glyph* edit, EditData* d, GlyphMessage* m) {
    if ((edit->flags & GF_DISABLED) || m->args[kMessageButtonArg] != kSelectButton)
        return false;
    GlyphWatch watch(edit);
    const int32_t x = int32_t(m->args[0]), y = int32_t(m->args[1]);
    Desktop::SetFocus(Desktop::GetCurrent(), edit);
    // With the capture, moves and the release still reach the edit when the pointer leaves it;
    // Release gives it back.
    Desktop::SetCapture(Desktop::GetCurrent(), edit);
    if (!watch || !(d = Edit::Data(edit)))
        return true;
    // This also resets the anchor, so it must come before the new anchor is stored.
    Edit::ClearSelection(edit);
    int32_t line = 0, column = 0;
    if (Edit::HitTestPoint(edit, x, y, &line, &column)) {
        if (column < 0)
            column = String::GetLength(Edit::GetLine(edit, line));
        Edit::SetCaret(edit, line, column);
        if (!watch || !(d = Edit::Data(edit)))
            return true;
        Edit::ShowCaret(edit);
        // The anchor stays fixed for the whole drag, and SelectTo measures from it. It is set
        // after SetCaret and the watch check, on freshly read data.
        d->anchorLine = line;
        d->anchorColumn = column;
        d->selectionState = (d->options & EO_SHIFT) ? ES_SHIFT_DRAGGING : ES_DRAGGING;
    }
    Edit::NotifyChanged(edit, ER_SELECTION);
    if (!watch || !(d = Edit::Data(edit)))
        return true;
    Edit::UpdateCaretPosition(edit);
    int32_t sx = 0, sy = 0;
    edit_detail::GetScroll(edit, &sx, &sy);
    // Block coordinates are the Edit's content coordinates.
    d->blockX = x - (edit->absX + edit->scrollX) - sx;
    // The scroll offset is taken out, so the corner stays on the same text even if the content
    // scrolls during the drag.
    d->blockY = y - (edit->absY + edit->scrollY) - sy;
    d->blockWidth = d->blockHeight = 0;
    // Ctrl overrides the state chosen above, so a press with both Ctrl and Shift starts a block.
    if (d->options & EO_CTRL)
        d->selectionState = ES_BLOCK_DRAGGING;
    return false;  // the View handler sees the press too
}

bool Move(Glyph* edit, EditData* d, GlyphMessage* m, int32_t* result) {
    if (edit->flags & GF_DISABLED)
        return false;
    *result = 1;
    const int32_t x = int32_t(m->args[0]), y = int32_t(m->args[1]);
    switch (d->selectionState) {
        case ES_DRAGGING:
        case ES_SHIFT_DRAGGING: {
            int32_t line = 0, column = 0;
            // Flag 0 leaves the dragging state alone, since more moves may follow. A point that
            // hits no line keeps the selection as it was.
            if (Edit::HitTestPoint(edit, x, y, &line, &column))
                Edit::SelectTo(edit, line, column, 0);
            return true;
        }
        case ES_BLOCK_DRAGGING: {
            int32_t sx = 0, sy = 0;
            edit_detail::GetScroll(edit, &sx, &sy);
            // Just the rectangle's size follows the pointer; characters are marked by SelectBlock
            // on release. A press at 100 followed by a move to 60 gives -40.
            d->blockWidth = x - (edit->absX + edit->scrollX) - sx - d->blockX;
            d->blockHeight = y - (edit->absY + edit->scrollY) - sy - d->blockY;
            Edit::NotifyChanged(edit, ER_SELECTION);
            return true;
        }
        default:
            // Compares by enum order: a state beyond ES_SHIFT_SELECTED swallows the move, an
            // earlier one lets it go to the View handler.
            return d->selectionState > ES_SHIFT_SELECTED;
    }
}

bool Release(Glyph* edit, EditData* d, GlyphMessage* m) {
    if (m->args[kMessageButtonArg] != kSelectButton)
        return false;
    // The capture is given back only if this edit still has it, so another glyph's capture is not
    // broken.
    if (Desktop::GetCapture(Desktop::GetCurrent()) == edit)
        Desktop::SetCapture(Desktop::GetCurrent(), nullptr);
    // Changing the capture can run handlers, so the data is read again before the state is used.
    if (!(d = Edit::Data(edit)))
        return true;
    switch (d->selectionState) {
        case ES_DRAGGING:
            // A click without a drag has marked nothing and ends in ES_NONE, so later keys do not
            // take it for a selection.
            d->selectionState = d->selectedCount ? ES_SELECTED : ES_NONE;
            break;
        case ES_SHIFT_DRAGGING:
            // This end state keeps the marks visible, but Selectable refuses it, so cut, copy and
            // delete pass it by.
            d->selectionState = d->selectedCount ? ES_SHIFT_SELECTED : ES_NONE;
            break;
        case ES_BLOCK_DRAGGING:
            d->selectionState = ES_NONE;  // the caret is drawn again while the block is marked
            SelectBlock(edit, d);
            if ((d = Edit::Data(edit)))
                d->selectionState = d->selectedCount ? ES_BLOCK : ES_NONE;
            break;
        default:
            break;
    }
    return true;
}

}  // namespace

namespace edit_detail {

// First stop for the edit's input messages. True means the message ends here with result as the
// answer; false leaves it to the View handler, also where something was already done, as on a
// press or a loss of focus.
bool HandleInput(Glyph* edit, EditData* d, GlyphMessage* m, int32_t* result) {
    *result = 1;
    switch (m->code) {
        case GM_FOCUS_LOST:
            // The key-up messages go elsewhere once the focus is lost; without this Shift or Ctrl
            // would seem held down when the focus returns.
            d->options &= ~uint32_t(EO_CTRL | EO_SHIFT);
            // The parent is told only when the message names this edit. It may free the edit in
            // reply, and then the message ends here.
            if (ArgGlyph(m->args[0]) == edit && edit->parent) {
                GlyphWatch watch(edit);
                Send(edit->parent, GM_EDIT_FOCUS_LOST, GlyphArg(edit), m->args[1]);
                if (!watch)
                    return true;
            }
            Edit::HideCaret(edit);
            if ((d = Edit::Data(edit)) && d->completionList)
                Glyph::Show(d->completionList, 0);
            return false;
        case GM_EDITED: {
            // With a completion list: the parent hears of the change first (as without one), then the list
            // follows the new text, then the View handler.
            if (!d->completionList || ArgGlyph(m->args[0]) != edit)
                return false;
            GlyphWatch watch(edit);
            if (edit->parent)
                Send(edit->parent, GM_CONTENT_CHANGED, GlyphArg(edit));
            if (watch)
                Edit::RefreshCompletion(edit);
            // Called directly because true is returned below, which would otherwise keep the View
            // handler from seeing the message.
            if (watch)
                *result = GlyphClass::CallHandler(ViewClassId, edit, m);
            return true;
        }
        case GM_DESTROYING:
            ForgetCompletionList(d);
            return false;
        case GM_KEY_DOWN:
            return KeyDown(edit, d, int32_t(m->args[0]), result);
        case GM_KEY_UP:
            if (m->args[0] == VK_SHIFT) {
                d->options &= ~uint32_t(EO_SHIFT);
                return true;
            }
            if (m->args[0] == VK_CONTROL) {
                d->options &= ~uint32_t(EO_CTRL);
                return true;
            }
            return false;
        case GM_CHARACTER:
            // Only the low byte of the second argument is used, so one message carries a single
            // byte of text.
            return Character(edit, d, int32_t(m->args[1] & 0xFF), result);
        case GM_BUTTON_DOWN:
            return Press(edit, d, m);
        case GM_POINTER_MOVE:
            return Move(edit, d, m, result);
        case GM_BUTTON_UP:
            return Release(edit, d, m);
        default:
            return false;
    }
}

}  // namespace edit_detail

// ---- Caret movement by line -----------------------------------------------------------------------------------------

namespace {

// Moves the caret one line up (-1) or down (1) by probing the screen point just beyond the caret.
// If the probe hits no line, the neighbour is taken by its index.
void CaretVertical(Glyph* edit, int32_t direction) {
    EditData* d = Edit::Data(edit);
    Glyph* line = d ? edit_detail::Displaced(edit, Edit::GetLine(edit, d->caretLine)) : nullptr;
    if (!line)
        return;
    int32_t ox = 0, oy = 0, h = 0;
    String::GetCaretPosition(line, d->caretColumn, &ox, &oy, &h);
    d->caretX = line->x + ox;
    d->caretY = line->y + oy;
    const int32_t screenX = line->absX + line->scrollX + ox;
    // With the caret's top at 40 and a height of 16, up probes at 25 and down at 57, one pixel
    // inside the neighbouring line.
    const int32_t screenY = line->absY + line->scrollY + oy + (direction < 0 ? -h + 1 : h + 1);
    int32_t hitLine = 0, hitColumn = 0;
    if (Edit::HitTestPoint(edit, screenX, screenY, &hitLine, &hitColumn)) {
        d->caretY += direction * h;
        d->caretLine = hitLine;
        Glyph* target = Edit::GetLine(edit, hitLine);
        d->caretColumn = (String::GetLength(target) == 0 || hitColumn < 0) ? 0 : hitColumn;
    } else {
        // Taken by index, the neighbour keeps the column as far as it reaches: column 9 becomes 4
        // on a line of 4 characters. Without a neighbour the caret line stays and no notice is
        // sent.
        const int32_t next = d->caretLine + direction;
        Glyph* target = Edit::GetLine(edit, next);
        if (!target)
            return;
        d->caretY += direction * h;
        d->caretLine = next;
        d->caretColumn = std::min(d->caretColumn, String::GetLength(target));
    }
    // A link is entered only at its start: up goes past its end, down to its start.
    Glyph* target = Edit::GetLine(edit, d->caretLine);
    if (StringLink* link = String::FindLinkAt(target, d->caretColumn)) {
        // With a link on characters 3 to 6 and a landing at column 5, up moves the caret to 7 and
        // down to 3. A landing exactly on 3 stays.
        const int32_t start = String::GetLinkStart(target, link);
        if (d->caretColumn != start)
            d->caretColumn = direction < 0 ? String::GetLinkEnd(target, link) + 1 : start;
    }
    Edit::NotifyChanged(edit, ER_KEY);
}

}  // namespace

void Edit::CaretUp(Glyph* edit) {
    CaretVertical(edit, -1);
}
void Edit::CaretDown(Glyph* edit) {
    CaretVertical(edit, 1);
}

// ---- Selection ------------------------------------------------------------------------------------------------------

void Edit::ClearSelection(Glyph* edit) {
    EditData* d = Data(edit);
    // A locked selection survives this call entirely, marks and state alike. Code that means to
    // drop it must unlock it first, as the popup commands do.
    if (!d || d->selectionLocked)
        return;
    int32_t first = 0, count = 0;
    SpanOf(d, &first, &count);
    for (int32_t i = 0; i < count; ++i)
        if (Glyph* line = GetLine(edit, first + i))
            String::ClearSelection(line);
    // The anchor and span are zeroed last, because the loop above needed them to find the marked
    // lines.
    d->selectionState = ES_NONE;
    d->anchorLine = d->anchorColumn = d->selectionLineSpan = d->selectedCount = 0;
}

void Edit::SelectFirstLine(Glyph* edit) {
    EditData* d = Data(edit);
    if (!d || d->selectionLocked)
        return;
    Glyph* line = GetLine(edit, 0);
    if (!line)
        return;
    ClearSelection(edit);
    String::AddStyle(line, STR_SELECTED);
    SetCaret(edit, 0, String::GetLength(line));
    if (!(d = Data(edit)))
        return;
    d->anchorLine = d->anchorColumn = d->selectionLineSpan = 0;
    d->selectedCount = String::GetLength(line);
    d->selectionState = ES_SELECTED;
}

// Rebuilds the selection from the fixed anchor to the given position, rather than adding to it, so
// a drag may also shrink or turn round. Column -1 stands for the line's end; a line that does not
// exist is ignored.
void Edit::SelectTo(Glyph* edit, int32_t line, int32_t column, int32_t flag) {
    EditData* d = Data(edit);
    if (!d || d->selectionLocked || !GetLine(edit, line))
        return;
    if (column == -1)
        column = String::GetLength(GetLine(edit, line));
    GlyphWatch watch(edit);
    SetCaret(edit, line, column);
    if (!watch || !(d = Data(edit)))
        return;
    int32_t first = 0, count = 0;
    // The old span is cleared before it is overwritten below; otherwise lines the drag has left
    // again would keep their marks.
    SpanOf(d, &first, &count);
    for (int32_t i = 0; i < count; ++i)
        String::ClearSelection(GetLine(edit, first + i));
    const int32_t span = line - d->anchorLine;
    d->selectionLineSpan = span;
    d->selectedCount = 0;
    const int32_t steps = std::abs(span), sign = span < 0 ? -1 : 1;
    for (int32_t i = 0; i <= steps; ++i) {
        Glyph* s = GetLine(edit, d->anchorLine + i * sign);
        const int32_t length = String::GetLength(s);
        int32_t a = 0, b = length;
        if (i == 0) {
            if (span < 0) {
                a = 0;
                b = d->anchorColumn;
            } else if (span == 0) {
                a = column;
                b = d->anchorColumn;
            } else {
                a = d->anchorColumn;
                // One past the length counts the line break, so an anchor at the very end of its
                // line still gives a count of 1.
                b = length + 1;
            }
        } else if (i == steps) {
            if (span > 0) {
                a = 0;
                b = column;
            } else {
                // Dragging upward, the last line visited is the topmost, so it is marked from the
                // pointer's column to its end.
                a = column;
                b = length + 1;
            }
        }
        String::ClearSelection(s);
        String::SelectRange(s, std::min(a, b), std::abs(a - b));
        String::PruneLinks(s);
        // As in SelectBlock, this is the largest count on one line; zero means that nothing is
        // selected.
        d->selectedCount = std::max(d->selectedCount, std::abs(a - b));
    }
    NotifyEdited(edit);
    if (!watch)
        return;
    NotifyChanged(edit, ER_SELECTION);
    ShowCaret(edit);
    // Ends the drag for callers that pass a flag, with the same two end states that Release
    // chooses between.
    if (flag && (d = Data(edit)))
        d->selectionState = d->selectionState == ES_SHIFT_DRAGGING ? ES_SHIFT_SELECTED : ES_SELECTED;
}

// Flips the mark of each character between two positions, which is how Shift with the caret keys
// both extends and takes back. It answers 0 when locked or when the positions are equal, otherwise
// the from column.
int32_t Edit::SelectRange(Glyph* edit, int32_t fromLine, int32_t toLine, int32_t fromColumn, int32_t toColumn) {
    EditData* d = Data(edit);
    if (!d || d->selectionLocked || (fromLine == toLine && fromColumn == toColumn))
        return 0;
    // A block's marks form a rectangle that line-wise flipping cannot extend, so it is dropped
    // first.
    if (d->selectionState == ES_BLOCK)
        ClearSelection(edit);
    int32_t l0 = fromLine, l1 = toLine, c0 = fromColumn, c1 = toColumn;
    // Puts the ends in text order for the loop; the original from and to values are still needed
    // below for the anchor and the span.
    if (l1 < l0 || (l0 == l1 && c1 < c0)) {
        std::swap(l0, l1);
        std::swap(c0, c1);
    }
    int32_t change = 0;
    for (int32_t l = std::max(l0, 0); l <= l1; ++l) {
        Glyph* s = GetLine(edit, l);
        if (!s)
            break;
        const int32_t length = String::GetLength(s);
        const int32_t start = (l == l0 && c0 >= 0) ? c0 : 0;
        // A last column of -1 or one beyond the line means its end, and lines before the last are
        // taken to their end.
        const int32_t end = (l == l1 && c1 != -1 && c1 <= length) ? c1 : length;
        for (int32_t p = std::max(start, 0); p < end && p < length; ++p) {
            // Shift+Right twice and Shift+Left once mark two characters and unmark one, a net
            // change of 1.
            if (String::GetCharStyle(s, p) & STR_SELECTED) {
                String::DeselectChar(s, p);
                --change;
            } else {
                String::SelectRange(s, p, 1);
                ++change;
            }
        }
    }
    if (d->selectionState == ES_NONE)
        d->anchorLine = fromLine;
    d->selectionLineSpan += toLine - fromLine;
    d->selectedCount += change;
    d->anchorColumn = fromColumn;
    d->selectionState = ES_SELECTED;
    return d->anchorColumn;
}

// ---- Cut, copy, delete, paste ---------------------------------------------------------------------------------------

void Edit::ProcessSelection(Glyph* edit, int32_t kind, V3DLIST* list) {
    EditData* d = Data(edit);
    if (!d || kind < 0 || kind > 3)
        return;
    GlyphWatch watch(edit);
    const char* sep = GetLineSeparator(edit);
    const bool gather = kind == 0 || kind == 1;
    const bool remove = kind == 0 || kind == 2;
    // Noted before the lines are changed, since it picks the clipboard format at the end.
    const int32_t state = d->selectionState;
    View::BeginUpdate(edit);
    int32_t first = 0, count = 0;
    SpanOf(d, &first, &count);
    // The recorded span may reach past the last line, so it is cut to the lines that exist.
    count = std::min(count, std::max(GetLineCount(edit) - first, 0));
    Gathered g;
    int32_t firstMarked = -1;
    if (!remove) {
        for (int32_t i = 0; i < count; ++i) {
            Glyph* line = GetLine(edit, first + i);
            int32_t u = 0, j = 0, from = 0;
            while (NextMarkedRun(line, from, &u, &j)) {
                if (gather)
                    g.AddRun(line, u, j);
                else if (list) {
                    // One record per run: line index, start column and length. Once added, the
                    // record belongs to the list; if the allocation fails, that run is left out.
                    auto* run = static_cast<EditSelectionRun*>(V3D_MallocHook(sizeof(EditSelectionRun)));
                    if (run) {
                        *run = {first + i, u, j - u};
                        V3D_ListAddTail(list, nullptr, 0, run);
                    }
                }
                from = j;
            }
            // Lines without marks get their separator too, so the gathered text keeps the line
            // structure of the span; none follows the last line.
            if (gather && i + 1 < count)
                g.AddSeparator(sep);
        }
    } else {
        // Lines are taken top to bottom; a run that reaches the end of a line joins the next span line into it, so
        // the joined line is looked at again.
        int32_t index = first, remaining = count;
        // Bounds the number of passes, because several branches look at the same index again.
        int32_t guard = 0;
        while (remaining > 0 && ++guard < (1 << 24)) {
            Glyph* line = GetLine(edit, index);
            if (!line)
                break;
            const bool last = remaining == 1;
            int32_t u = 0, j = 0;
            // No marks are left on this line, so the walk moves on. This is the one branch that
            // advances index; the others leave it on the line that now stands there.
            if (!NextMarkedRun(line, 0, &u, &j)) {
                if (gather && !last)
                    g.AddSeparator(sep);
                // The caret returns to this column of the first line: its first marked character,
                // or its end when it had none.
                if (firstMarked < 0 && index == first)
                    firstMarked = String::GetLength(line);
                ++index;
                --remaining;
                continue;
            }
            if (firstMarked < 0 && index == first)
                firstMarked = u;
            const int32_t length = String::GetLength(line);
            // The run takes the line's break but leaves text before it, so the next line is pulled
            // up. Deleting the X and Y from "abXX" and "YYcd" first joins them to "abXXYYcd", then
            // removes columns 2 to 5 in the next pass, leaving "abcd".
            if (j == length && !last && u > 0) {
                if (gather) {
                    g.AddRun(line, u, j);
                    g.AddSeparator(sep);
                    // The joined run continues with the marks of the next line; gather those once it is joined by
                    // cutting what was gathered from this line off first.
                    String::DeleteRange(line, u, j - u);
                    j = u;
                }
                Glyph* next = GetLine(edit, index + 1);
                SetCaret(edit, index, j);
                if (!watch || !(d = Data(edit)))
                    return;
                if (next)
                    InsertStringAtCaret(edit, next);
                if (!watch || !(d = Data(edit)))
                    return;
                // One line of the span is used up, while index now holds the joined line with the
                // marks of both.
                --remaining;
                continue;
            }
            // A whole line whose line break is selected too goes; on the span's last line only its characters
            // do (the break after it was not selected).
            if (j == length && u == 0 && !last) {
                if (gather) {
                    g.AddRun(line, u, j);
                    g.AddSeparator(sep);
                }
                // The following line slides into this index, so only remaining goes down.
                RemoveLines(edit, index, index);
                if (!watch || !(d = Data(edit)))
                    return;
                --remaining;
                continue;
            }
            if (gather)
                g.AddRun(line, u, j);
            // The count is not lowered here: the line is searched again, which handles several
            // runs on one line, until no mark is left.
            String::DeleteRange(line, u, j - u);
            SetCaret(edit, index, u);
            if (!watch || !(d = Data(edit)))
                return;
        }
        SetCaret(edit, first, firstMarked < 0 ? String::GetLength(GetLine(edit, first)) : firstMarked);
        if (!watch || !(d = Data(edit)))
            return;
    }
    // The state picks the format, and Paste uses that to tell line text from a block. In another
    // state the gathered text is discarded.
    if (gather && (state == ES_SELECTED || state == ES_BLOCK)) {
        const std::string block = g.Block();
        Clipboard::Open();
        Clipboard::SetData(block.data(), block.size(),
                           state == ES_SELECTED ? Clipboard::GetLineFormat() : Clipboard::GetBlockFormat());
        Clipboard::Close();
    }
    // Listing the runs changes no text, so it needs neither a reflow nor notices.
    if (kind == 3) {
        View::EndUpdate(edit);
    } else {
        Reflow(edit, 1);
        View::EndUpdate(edit);
        if (!watch)
            return;
        NotifyEdited(edit);
        if (!watch)
            return;
        NotifyChanged(edit, ER_TEXT);
    }
    ShowCaret(edit);
}

namespace {

// Empties the clipboard: its formats and the toolkit's private copy.
void EmptyClipboard() {
    Clipboard::Open();
    Clipboard::Empty();
    Clipboard::Close();
}

// Takes the selection out (kind 0 copies it to the clipboard first, kind 2 only deletes it), then clears the
// selection and tells the owner; false when a handler freed the edit on the way.
bool RemoveSelection(Glyph* edit, int32_t kind, const GlyphWatch& watch) {
    Edit::ProcessSelection(edit, kind, nullptr);
    if (!watch)
        return false;
    Edit::ClearSelection(edit);
    Edit::NotifyEdited(edit);
    if (!watch)
        return false;
    Edit::NotifyChanged(edit, ER_TEXT);
    return true;
}

}  // namespace

// Does nothing in a read-only edit. Otherwise the text goes through RemoveSelection, which copies
// it to the clipboard before it is deleted.
void Edit::Cut(Glyph* edit) {
    EditData* d = Data(edit);
    if (!d || (d->options & EO_READ_ONLY))
        return;
    GlyphWatch watch(edit);
    if (Selectable(d)) {
        // A password never reaches the clipboard: the clipboard is emptied and the selection only deleted.
        const bool password = (d->options & EO_PASSWORD) != 0;
        if (password)
            EmptyClipboard();
        if (!RemoveSelection(edit, password ? 2 : 0, watch))
            return;
    } else if (d->options & EO_PASSWORD) {
        // Even without a selection a password edit empties the clipboard, so an attempt to cut has
        // the same effect on it either way.
        EmptyClipboard();
    }
    if ((d = Data(edit)))
        d->selectionState = ES_NONE;
}

void Edit::Copy(Glyph* edit) {
    EditData* d = Data(edit);
    if (!d)
        return;
    // No text is gathered from a password edit; the clipboard is emptied instead, whether or not
    // something is selected.
    if (d->options & EO_PASSWORD) {
        EmptyClipboard();
        d->selectionState = ES_NONE;
        return;
    }
    if (Selectable(d))
        ProcessSelection(edit, 1, nullptr);
}

// There is no read-only check here: Character, KeyDown and Paste make it before they call. The
// state becomes ES_NONE afterwards, also for marks that Selectable refuses and whose text stays.
void Edit::DeleteSelection(Glyph* edit) {
    EditData* d = Data(edit);
    if (!d)
        return;
    GlyphWatch watch(edit);
    if (Selectable(d) && !RemoveSelection(edit, 2, watch))
        return;
    if ((d = Data(edit)))
        d->selectionState = ES_NONE;
}

// Answers null when there is no live selection; otherwise a new list of runs in text order, handed
// to the caller. The text is not changed.
V3DLIST* Edit::CollectSelection(Glyph* edit) {
    EditData* d = Data(edit);
    if (!d || !Selectable(d))
        return nullptr;
    V3DLIST* list = V3D_ListCreate();
    if (list)
        ProcessSelection(edit, 3, list);
    return list;
}

void Edit::Paste(Glyph* edit) {
    EditData* d = Data(edit);
    if (!d || (d->options & EO_READ_ONLY))
        return;
    GlyphWatch watch(edit);
    // The selection is replaced, so it goes first; the paste then starts from the caret position
    // this leaves. It happens before the clipboard is read, so it also applies when there is
    // nothing to paste.
    DeleteSelection(edit);
    if (!watch || !(d = Data(edit)))
        return;
    Clipboard::Open();
    // Formats are tried from richest to plainest: the toolkit's line format, its block format,
    // then ordinary text. The one found decides below how the bytes are read.
    uint32_t format = Clipboard::GetLineFormat();
    size_t size = 0;
    const void* bytes = Clipboard::GetData(format, &size);
    if (!bytes) {
        format = Clipboard::GetBlockFormat();
        bytes = Clipboard::GetData(format, &size);
    }
    if (!bytes) {
        format = wnd::CF_TEXT;
        bytes = Clipboard::GetData(format, &size);
    }
    // Our own copy: the service's buffer lasts only until its next operation.
    const std::string block = bytes ? std::string(static_cast<const char*>(bytes), size) : std::string();
    Clipboard::Close();
    if (!bytes)
        return;
    View::BeginUpdate(edit);
    if (format == wnd::CF_TEXT) {
        // Plain text ends at its first zero byte. The caret is left where the insertion put it, after the pasted
        // text (also when the text broke into lines or the filters dropped characters).
        InsertText(edit, block.c_str());
    } else {
        // The result points into block, which therefore has to stay alive until PasteStyled is
        // done.
        const StyledText st = ReadPrivateBlock(block);
        if (!st.styled)
            InsertText(edit, st.text.c_str());
        else if (format == Clipboard::GetLineFormat())
            PasteStyled(edit, st);
        // A styled block selection is not inserted.
    }
    if (!watch)
        return;
    Reflow(edit, 1);
    View::SetUpdateLock(edit, 0);
    if (!watch)
        return;
    NotifyEdited(edit);
    if (!watch)
        return;
    UpdateCaretPosition(edit);
    NotifyChanged(edit, ER_TEXT);
    ShowCaret(edit);
}

// Submits from code as if the key had been typed. A given key must be one of the edit's submit
// keys; a null key works only when there is exactly one, as otherwise the choice would be unclear.
// It answers 0 when nothing is sent.
int32_t Edit::Submit(Glyph* edit, const char* key) {
    EditData* d = Data(edit);
    if (!d || !d->submitKeys)
        return 0;
    const char* chosen = nullptr;
    if (key) {
        if (!edit_detail::ListHas(d->submitKeys, key))
            return 0;
        chosen = key;
    } else if (d->submitKeys->count == 1) {
        chosen = d->submitKeys->head->name;
    }
    if (!chosen || !*chosen)
        return 0;
    // The message carries just the first byte of the key's name, the same form in which Character
    // reports a typed one.
    return SendSubmit(edit, uint8_t(chosen[0]));
}

Glyph* Edit::GetCompletionList(const Glyph* edit) {
    const EditData* d = Data(edit);
    return d ? d->completionList : nullptr;
}
const char* Edit::GetCompletionPrefix(const Glyph* edit) {
    const EditData* d = Data(edit);
    return d ? d->completionPrefix : nullptr;
}
