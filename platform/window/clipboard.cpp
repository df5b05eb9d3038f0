// The in-process clipboard store, with CF_TEXT mirrored to the backend's system clipboard.
#include "platform/window/clipboard.h"

#include <map>
#include <vector>

#include "platform/window/window.h"

namespace wnd {
namespace {

// Holds byte blocks by format number in one process-wide state and keeps the text entry in step
// with the backend's system clipboard. Opening pulls: system text that differs from the remembered
// mirror replaces the whole store. Setting CF_TEXT pushes the text out and remembers it, so the
// next opening does not take it for a foreign change. Setting, emptying and reading data need the
// clipboard open, while querying a format and registering a name do not.
struct NamedFormat {
    std::string name;
    uint32_t id;
};

struct ClipboardState {
    bool open = false;
    WindowHandle owner = nullptr;
    // A key with an empty block still counts as a format that is present; only a missing key means
    // absent.
    std::map<uint32_t, std::vector<uint8_t>> formats;
    // Append-only between resets, because a new number is derived from the size of this list.
    std::vector<NamedFormat> names;
    // The system text as it was when we last put or took it; another value means another program changed it.
    std::string mirrored;
    // Tells "nothing mirrored yet" apart from a mirrored text that happens to be empty.
    bool haveMirror = false;
};

ClipboardState& S() {
    static ClipboardState state;
    return state;
}

bool SameNoCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        // Only A to Z are folded, whatever the locale; bytes above 0x7F must match exactly.
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    // Both strings must end together, otherwise "abc" would match "abcd".
    return i == a.size() && b[i] == '\0';
}

// Code points of Windows-1252 bytes 0x80..0x9F; the five unassigned bytes keep their C1 code point.
constexpr uint16_t kHigh1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Encodes up to three bytes, enough for code points to 0xFFFF; the values passed from the
// Windows-1252 table stay below that. 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

char To1252(uint32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return char(cp);
    // The index in the table gives the byte: 0x20AC is entry 0 and becomes 0x80, 0x0178 is entry
    // 31 and becomes 0x9F.
    for (int i = 0; i < 32; ++i) {
        if (kHigh1252[i] == cp)
            return char(0x80 + i);
    }
    return '?';
}

// The system text changed behind our back: the private formats go, its text becomes CF_TEXT.
void SyncFromSystem() {
    const WindowBackend& b = CurrentBackend();
    std::string text;
    if (!b.getClipboardText || !b.getClipboardText(&text))
        return;
    ClipboardState& s = S();
    // Before anything was mirrored, an empty system text is no change, so formats already stored
    // survive. Afterwards any difference counts, including a text that has become empty.
    if (s.haveMirror ? text == s.mirrored : text.empty())
        return;
    s.formats.clear();
    const std::string local = Utf8ToCp1252(text);
    std::vector<uint8_t>& block = s.formats[CF_TEXT];
    block.assign(local.begin(), local.end());
    // The terminator is part of the block, so "abc" from the system is reported as 4 bytes.
    block.push_back(0);
    // The original UTF-8 is remembered, not the converted text. Conversion can lose characters,
    // and comparing a lossy copy would look like a new change at every opening and clear the store
    // again.
    s.mirrored = text;
    s.haveMirror = true;
}

void MirrorToSystem(const void* bytes, size_t size) {
    const auto* p = static_cast<const char*>(bytes);
    size_t length = 0;
    // The text ends at the first zero byte or at size, whichever comes first, so an unterminated
    // block is not read past its end.
    while (length < size && p[length])
        ++length;
    const std::string text = Cp1252ToUtf8(std::string_view(p, length));
    const WindowBackend& b = CurrentBackend();
    // The mirror moves only when the backend took the text; after a refusal it still describes the
    // last text known to be shared.
    if (b.setClipboardText && b.setClipboardText(text.c_str())) {
        S().mirrored = text;
        S().haveMirror = true;
    }
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text)
        AppendUtf8(out, c >= 0x80 && c < 0xA0 ? kHigh1252[c - 0x80] : c);
    return out;
}

std::string Utf8ToCp1252(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Number of continuation bytes announced by the lead byte, or -1 for a byte that cannot
        // start a sequence.
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        // A sequence cut off by the end of the text yields one '?' per remaining byte: a final E2
        // 82 gives two.
        if (extra < 0 || i + size_t(extra) >= text.size()) {
            out += '?';
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for one, two or three
        // continuation bytes. For C3 A9 this leaves 3, and the loop then makes 0xE9.
        uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char d = static_cast<unsigned char>(text[i + size_t(k)]);
            if ((d & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (d & 0x3F);
        }
        if (!ok) {
            out += '?';
            // Only the lead byte is skipped, so the bytes after it are decoded on their own: E2 41
            // 42 becomes "?AB".
            ++i;
            continue;
        }
        out += To1252(cp);
        i += size_t(extra) + 1;
    }
    return out;
}

bool OpenClipboard(WindowHandle owner) {
    ClipboardState& s = S();
    // Openings do not nest; a second one fails even for the same owner.
    if (s.open)
        return false;
    const WindowBackend& b = CurrentBackend();
    if (b.openClipboard && !b.openClipboard())
        return false;
    s.open = true;
    s.owner = owner;
    // The system text is looked at only here, so a change by another program during an open
    // session is noticed at the next opening.
    SyncFromSystem();
    return true;
}

bool CloseClipboard() {
    ClipboardState& s = S();
    if (!s.open)
        return false;
    s.open = false;
    s.owner = nullptr;
    return true;
}

bool EmptyClipboard() {
    ClipboardState& s = S();
    if (!s.open)
        return false;
    // The mirror is kept on purpose: an unchanged system text then does not bring CF_TEXT back at
    // the next opening.
    s.formats.clear();
    return true;
}

uint32_t RegisterClipboardFormat(const char* name) {
    if (!name || !*name)
        return 0;
    ClipboardState& s = S();
    for (const NamedFormat& f : s.names) {
        if (SameNoCase(f.name, name))
            return f.id;
    }
    // Numbers follow the order of registration: the first name gets 0xC000, the third 0xC002.
    const uint32_t id = kFirstRegisteredFormat + uint32_t(s.names.size());
    s.names.push_back(NamedFormat{name, id});
    return id;
}

bool SetClipboardData(uint32_t format, const void* bytes, size_t size) {
    ClipboardState& s = S();
    if (!s.open || format == 0 || (!bytes && size > 0))
        return false;
    const auto* p = static_cast<const uint8_t*>(bytes);
    s.formats[format].assign(p, p + size);
    // The store keeps the block exactly as given, while the system gets its text only up to the
    // first zero byte. A failed push does not change the result.
    if (format == CF_TEXT)
        MirrorToSystem(bytes, size);
    return true;
}

bool IsClipboardFormatAvailable(uint32_t format) {
    // Works while closed and does not consult the system, so the answer reflects the last opening
    // or change.
    return S().formats.count(format) != 0;
}

const void* GetClipboardData(uint32_t format, size_t* size) {
    if (size)
        *size = 0;
    ClipboardState& s = S();
    if (!s.open)
        return nullptr;
    auto it = s.formats.find(format);
    if (it == s.formats.end())
        return nullptr;
    if (size)
        *size = it->second.size();
    // An empty block still answers a non-null pointer: the format is there.
    static const uint8_t kEmpty = 0;
    return it->second.empty() ? &kEmpty : it->second.data();
}

void ResetClipboard() {
    // This also closes the clipboard and drops the mirror, so the next opening takes any non-empty
    // system text as new.
    S() = ClipboardState{};
}

}  // namespace wnd
