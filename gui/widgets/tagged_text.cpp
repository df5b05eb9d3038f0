// The tagged text of named controls: writer, reader and the name and tab-stop lookups shared by TabPage and Form.
#include "gui/widgets/tagged_text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/lexer.h"
#include "core/list.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/dialog_script.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/spinner.h"
#include "gui/widgets/widget_classes.h"

namespace {

constexpr int32_t kMaxControlText = 256;  // an edit value: at most 255 characters
// Read keeps a value at or below this length by leaving out whole pieces that would pass it.
constexpr size_t kMaxValue = 254;
// A name of 255 characters still passes in Read; one of 256 fails there with "ID name missing".
constexpr size_t kMaxName = 255;

// A negative class id matches nothing, so such a class simply drops out of the chains of tests
// below.
bool Is(int32_t classId, const Glyph* g) {
    return classId >= 0 && Glyph::IsOfClass(classId, g);
}

// The value a control saves; false for a class that is not saved (or an unchecked radio button).
bool SavedValue(Glyph* c, std::string* value) {
    // The order of the tests matters: the radio button test stands before the check box one, so an
    // unchecked radio button leaves with false and is never written as "0".
    char buffer[64];
    if (Is(ComboboxClassId, c)) {
        std::snprintf(buffer, sizeof buffer, "%d", ListBox::GetSelectedIndex(Combobox::GetListBox(c)));
    } else if (Is(RadioButtonClassId, c)) {
        if (!CheckBox::IsChecked(c))
            return false;
        std::snprintf(buffer, sizeof buffer, "1");
    } else if (Is(CheckBoxClassId, c)) {
        std::snprintf(buffer, sizeof buffer, "%d", CheckBox::IsChecked(c) ? 1 : 0);
    } else if (Is(MLEditClassId, c)) {
        char text[kMaxControlText] = {};
        MLEdit::GetText(c, text, sizeof text);
        // Line ends become line feeds (the Edit gives a carriage return and line feed per line end).
        value->clear();
        // A lone carriage return and a carriage return with line feed both become one line feed,
        // so "a\r\nb" is saved as "a\nb". Looking at p[1] stays inside the text, because *p is not
        // the terminator and p[1] is at worst the terminator.
        for (const char* p = text; *p; ++p) {
            if (*p == '\r') {
                value->push_back('\n');
                if (p[1] == '\n')
                    ++p;
            } else {
                value->push_back(*p);
            }
        }
        return true;
    } else if (Is(SliderClassId, c)) {
        std::snprintf(buffer, sizeof buffer, "%d", ScrollBar::GetValue(c));
    } else if (Is(SpinnerClassId, c)) {
        std::snprintf(buffer, sizeof buffer, "%.1f", double(Spinner::GetValue(c)));
    } else {
        return false;
    }
    *value = buffer;
    return true;
}

// The leading decimal number of a value (C locale); 0 when there is none.
int32_t IntOf(const std::string& value) {
    const char* p = value.c_str();
    // from_chars does not skip blanks itself, so they are passed over first.
    while (*p == ' ')
        ++p;
    int64_t n = 0;
    // The parse stops at the first character that does not belong, so "12abc" gives 12 and "1.5"
    // gives 1. The result code is not needed: on failure n keeps its 0.
    std::from_chars(p, value.c_str() + value.size(), n);
    // Parsing in 64 bits leaves room to clamp: "3000000000" becomes 2147483647 instead of wrapping
    // to a negative number.
    return int32_t(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}

// Values arrive as text and are not checked first: a bad number counts as 0, and a control of
// another class is left alone without an error.
void Apply(Glyph* c, const std::string& value) {
    if (Is(ComboboxClassId, c)) {
        ListBox::SetRowSelected(Combobox::GetListBox(c), IntOf(value), 1);
    } else if (Is(RadioButtonClassId, c)) {
        // The value is not looked at, since SavedValue writes an element for a checked radio
        // button only; being in the text is enough.
        CheckBox::SetChecked(c, 1);
    } else if (Is(CheckBoxClassId, c)) {
        CheckBox::SetChecked(c, IntOf(value) != 0 ? 1 : 0);
    } else if (Is(MaskSLEditClassId, c) || (Is(MLEditClassId, c) && !Is(SLEditClassId, c))) {
        // The second half takes an MLEdit but holds back an SLEdit; the first half lets a
        // MaskSLEdit through even when it also counts as an SLEdit.
        Edit::SetText(MLEdit::GetEdit(c), value.c_str());
    }
}

// The characters the reader skips between elements: blanks, line ends, punctuation other than "<", control and
// high bytes. Every other run of characters is a word.
bool IsWordChar(unsigned char ch) {
    // The test for ch > 32 also keeps 0 away from strchr, which would match it with the terminator
    // of the delimiter string.
    return ch > 32 && ch < 128 && !std::strchr(kLexDelimiterChars, ch);
}

// A word is a keyword of the dialog scripts (skipped) or an unknown symbol.
bool IsKeyword(std::string_view word) {
    // The keyword table ends at an entry whose word is null or empty. The match is exact, case
    // included.
    for (const V3DKEYWORD* k = DialogScript::Keywords(); k->word && k->word[0]; ++k)
        if (word == k->word)
            return true;
    return false;
}

}  // namespace

void TaggedText_Error(char* error, int32_t errorSize, const char* text) {
    if (!error || errorSize <= 0 || !text)
        return;
    const size_t n = std::strlen(text);
    // The terminator needs its own byte: "Cannot find glyph" has 17 characters and wants a buffer
    // of 18. A smaller buffer is left untouched, not given a cut message.
    if (size_t(errorSize) > n)
        std::memcpy(error, text, n + 1);
}

int32_t TaggedText_Write(Glyph* container, V3DLIST* names, char* out, int32_t outSize) {
    if (!out || outSize <= 0)
        return 1;
    // Makes out an empty string before any later return, so callers can read it whatever the
    // result.
    out[0] = 0;
    if (!container || !container->children)
        return 0;
    size_t length = 0;
    // The children are gathered first, so the loop that calls into the controls does not walk the
    // container's own list nodes.
    std::vector<Glyph*> children;
    for (const V3DLISTNODE* n = container->children->head; n; n = n->next)
        children.push_back(static_cast<Glyph*>(n->data));
    for (Glyph* child : children) {
        std::string value;
        // Asked before the name lookup, so a control that is not saved needs no name.
        if (!SavedValue(child, &value))
            continue;
        const char* name = nullptr;
        for (const V3DLISTNODE* e = names ? names->head : nullptr; e; e = e->next)
            if (e->value == child->controlId) {
                name = e->name;
                break;
            }
        // A null names list also ends here as soon as one child has a value to save.
        if (!name)
            return 1;
        const size_t nameLength = std::strlen(name);
        // The 6 counts the line feed and the five bracket and slash characters around the two
        // names. For <vol> with value 50 the element takes 2 + 2 * 3 + 6 = 14 characters, so an
        // empty buffer needs 15; ">=" keeps the place for the terminator.
        if (value.size() + 2 * nameLength + length + 6 >= size_t(outSize))
            return 1;
        // The check above rules out a cut, so the returned count is what was really written, and
        // the next element starts on this one's terminator.
        length +=
            size_t(std::snprintf(out + length, size_t(outSize) - length, "\n<%s>%s</%s>", name, value.c_str(), name));
    }
    return 0;
}

// Elements are applied one by one as they are read. A failure further on does not undo the
// controls already set.
int32_t TaggedText_Read(const char* text, TaggedFindFn find, void* context, char* error, int32_t errorSize) {
    if (!text || !find) {
        TaggedText_Error(error, errorSize, "Could not create Parser");
        return 1;
    }
    const std::string_view t(text);
    size_t pos = 0;
    while (pos < t.size()) {
        // As unsigned, bytes from 128 up compare as high values in IsWordChar instead of as
        // negative ones.
        const unsigned char ch = static_cast<unsigned char>(t[pos]);
        if (ch != '<') {
            if (!IsWordChar(ch)) {
                ++pos;
                continue;
            }
            size_t end = pos;
            while (end < t.size() && IsWordChar(static_cast<unsigned char>(t[end])))
                ++end;
            if (!IsKeyword(t.substr(pos, end - pos))) {
                TaggedText_Error(error, errorSize, "Unknown parse symbol");
                return 1;
            }
            pos = end;
            continue;
        }
        // An element: its name up to ">" on the same line.
        const size_t nameStart = pos + 1;
        // Searching for either character stops the name at a line end, so a ">" on a later line
        // cannot close it.
        const size_t close = t.find_first_of(">\n", nameStart);
        if (close == std::string_view::npos || t[close] != '>' || close - nameStart > kMaxName) {
            TaggedText_Error(error, errorSize, "ID name missing");
            return 1;
        }
        const std::string name(t.substr(nameStart, close - nameStart));
        Glyph* control = find(context, name.c_str());
        if (!control) {
            TaggedText_Error(error, errorSize, "Cannot find glyph");
            return 1;
        }
        // Only this control's own closing tag, case included, ends the value; other tags inside it
        // are kept as text.
        const std::string closing = "</" + name + ">";
        std::string value;
        bool first = true;
        // A line is taken whole or not at all. With 250 characters held, a line of 3 fits (250 + 1
        // + 3 = 254) and one of 4 is dropped, while a shorter one after it may still fit. The flag
        // first changes only when a part is taken, so a dropped first line leaves no leading line
        // feed.
        auto append = [&](std::string_view part) {
            const size_t added = part.size() + (first ? 0 : 1);
            if (value.size() + added <= kMaxValue) {
                if (!first)
                    value += '\n';
                value.append(part);
                first = false;
            }
        };
        pos = close + 1;
        for (;;) {
            // Without a further line feed find gives npos, and min turns that into the end of the
            // text.
            const size_t lineEnd = std::min(t.find('\n', pos), t.size());
            const std::string_view line = t.substr(pos, lineEnd - pos);
            // Looked for before the end-of-text test, so the last line may close the element
            // without a line feed after it. For "<a>x", then "y</a>", the value is "x", a line
            // feed and "y".
            const size_t tag = line.find(closing);
            if (tag != std::string_view::npos) {
                append(line.substr(0, tag));
                pos += tag + closing.size();
                break;
            }
            if (lineEnd >= t.size()) {
                TaggedText_Error(error, errorSize, "ID name missing");
                return 1;
            }
            append(line);
            pos = lineEnd + 1;
        }
        GlyphWatch watch(control);
        Apply(control, value);
    }
    return 0;
}

// Two steps: names turns the name into a control id, then the container's direct children are
// searched for that id. A name whose control is gone gives null as well.
Glyph* TaggedText_FindByName(Glyph* container, V3DLIST* names, const char* name) {
    int32_t id = 0;
    if (!container || !names || !name || !V3D_ListFind(name, names, &id, nullptr))
        return nullptr;
    for (const V3DLISTNODE* n = container->children ? container->children->head : nullptr; n; n = n->next)
        if (static_cast<Glyph*>(n->data)->controlId == id)
            return static_cast<Glyph*>(n->data);
    return nullptr;
}

void TaggedText_ResetTabStops(V3DLIST** tabStops) {
    // The new list is made before the old one is destroyed, so *tabStops does not point at a
    // destroyed list when creation fails.
    if (V3DLIST* fresh = tabStops ? V3D_ListCreate() : nullptr) {
        V3D_ListDestroy(*tabStops);
        *tabStops = fresh;
    }
}

void TaggedText_AddTabStop(V3DLIST* tabStops, Glyph* control, const char* name) {
    if (!tabStops || !name)
        return;
    Glyph* focus = nullptr;
    // NextTabStop compares the stored glyph with the focused one, so an edit is entered by its
    // inner view, not by the outer control.
    if (Is(MLEditClassId, control))
        focus = MLEdit::GetEdit(control);
    else if (Is(ListBoxClassId, control))
        focus = control;
    else if (control && !Is(ButtonClassId, control))
        return;
    V3D_ListAddTail(tabStops, name, 0, focus);
    // Each addition rewinds the cursor; the index -1 goes with a list that is still empty.
    tabStops->cursor = tabStops->head;
    tabStops->cursorIndex = tabStops->head ? 0 : -1;
}

// The place after the focused stop is found first, then stops are read from there modulo their
// number, which is at least 1 because the head exists. With stops A, B, C and the focus on C, at
// is 3 and 3 % 3 gives A.
Glyph* TaggedText_NextTabStop(V3DLIST* tabStops, Glyph* focused, bool firstWithGlyph) {
    if (!tabStops || !tabStops->head)
        return nullptr;
    std::vector<Glyph*> stops;
    size_t at = 0;
    bool found = false;
    for (const V3DLISTNODE* n = tabStops->head; n; n = n->next) {
        // The test of focused keeps a null focus from matching the null glyph of a Button stop. Of
        // several stops with the same glyph, the first counts.
        if (!found && focused && n->data == focused) {
            at = stops.size() + 1;
            found = true;
        }
        stops.push_back(static_cast<Glyph*>(n->data));
    }
    if (!firstWithGlyph)
        return stops[at % stops.size()];
    // The round ends on the focused stop itself, so it is returned when no other stop holds a
    // glyph.
    for (size_t k = 0; k < stops.size(); ++k)
        if (Glyph* g = stops[(at + k) % stops.size()])
            return g;
    return nullptr;
}
