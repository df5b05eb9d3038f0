// Text helpers: case-insensitive search and replacement, trimming and path strings.
#include "core/text_util.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

// The C locale's tolower/toupper: ASCII letters only, so the result never depends on the process locale.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
bool IsUpperAscii(char c) {
    return c >= 'A' && c <= 'Z';
}
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

const char* OrEmpty(const char* text) {
    return text ? text : "";
}

// Appends bytes to a bounded output, cutting what does not fit; the output stays NUL-terminated.
class BoundedWriter {
public:
    // A null output counts as size 0, which turns both Put methods into no-ops, so callers need no
    // null check of their own.
    BoundedWriter(char* output, size_t size) : output_(output), size_(output ? size : 0) {
        if (size_ > 0)
            output_[0] = '\0';
    }
    void Put(char c) {
        // Adding to length_ instead of subtracting from size_ keeps size 0 from wrapping. A size
        // of 4 takes three characters and the NUL.
        if (length_ + 1 >= size_)
            return;
        output_[length_++] = c;
        output_[length_] = '\0';
    }
    void Put(const char* text, size_t count) {
        for (size_t i = 0; i < count; ++i)
            Put(text[i]);
    }

private:
    char* output_;
    size_t size_;
    size_t length_ = 0;
};

}  // namespace

const char* FindNoCase(const char* text, const char* word) {
    if (!text || !word || !*word)
        return nullptr;
    const size_t wordLength = std::strlen(word);
    // The start moves on by a single character after a failed match, so "guguild" still yields
    // "guild" at index 2.
    for (const char* start = text; *start; ++start) {
        size_t i = 0;
        while (i < wordLength && start[i] && LowerAscii(start[i]) == LowerAscii(word[i]))
            ++i;
        if (i == wordLength)
            return start;
    }
    return nullptr;
}

bool ContainsNoCase(const char* word, const char* text) {
    return FindNoCase(text, word) != nullptr;
}

const char* FindNoCaseSwapped(const char* word, const char* text) {
    return FindNoCase(text, word);
}

size_t GuildTermBufferSize(const char* text, const char* term) {
    static const char kGuild[] = "guild";
    constexpr size_t kGuildLength = sizeof(kGuild) - 1;
    text = OrEmpty(text);
    const size_t textLength = std::strlen(text);
    const size_t termLength = std::strlen(OrEmpty(term));
    if (termLength == kGuildLength)
        return textLength + 1;

    size_t count = 0;
    // The search resumes after the whole match, just as ReplaceWordKeepCase does, so both see the
    // same occurrences.
    for (const char* at = FindNoCase(text, kGuild); at; at = FindNoCase(at + kGuildLength, kGuild))
        ++count;
    // Each occurrence holds five bytes of the text, so the result cannot drop below the NUL.
    if (termLength > kGuildLength)
        return textLength + 1 + count * (termLength - kGuildLength);
    // "Guild guild" with the term "clan" gives 11 + 1 - 2 * 1 = 10 bytes, which is "Clan clan" and
    // its NUL.
    return textLength + 1 - count * (kGuildLength - termLength);
}

void ReplaceWordKeepCase(const char* text, char* output, size_t outputSize, const char* word, const char* replacement) {
    // The writer clears output[0] at once, so text, word and replacement must not lie in the
    // output buffer.
    BoundedWriter out(output, outputSize);
    text = OrEmpty(text);
    replacement = OrEmpty(replacement);
    const size_t wordLength = std::strlen(OrEmpty(word));
    const size_t replacementLength = std::strlen(replacement);

    const char* at = text;
    // FindNoCase finds no empty or null word, so the loop is then skipped and the text is copied
    // whole; otherwise wordLength is at least 1 and each turn moves forward.
    for (const char* found = FindNoCase(at, word); found; found = FindNoCase(at, word)) {
        out.Put(at, static_cast<size_t>(found - at));
        // An empty replacement deletes the word. Without this test replacementLength - 1 would
        // wrap to a huge count.
        if (replacementLength > 0) {
            const char first = found[0];
            // The cast matters where char is signed: bytes of 0x80 and above would otherwise be
            // negative and fail the comparison.
            if (first == '<' || static_cast<unsigned char>(first) >= 0x80) {
                out.Put(replacement[0]);  // a tag or a non-ASCII letter: the replacement keeps its own case
            } else if (IsUpperAscii(first)) {
                out.Put(UpperAscii(replacement[0]));
            } else {
                out.Put(LowerAscii(replacement[0]));
            }
            out.Put(replacement + 1, replacementLength - 1);
        }
        at = found + wordLength;
    }
    out.Put(at, std::strlen(at));
}

void ReplaceWordKeepCaseN(char* output, const char* text, const char* word, const char* replacement, size_t size) {
    ReplaceWordKeepCase(text, output, size, word, replacement);
}

size_t TrimCopy(const char* text, char* output) {
    text = OrEmpty(text);
    while (IsBlank(*text))
        ++text;
    size_t length = std::strlen(text);
    // Testing length first keeps the index from going below 0; a text of blanks only is already
    // empty after the leading skip.
    while (length > 0 && IsBlank(text[length - 1]))
        --length;
    if (output) {
        // The cut affects only the copy, so a caller can tell that it happened from a returned
        // length above 127. A null output just measures.
        const size_t copied = length < kTrimCopySize - 1 ? length : kTrimCopySize - 1;
        std::memcpy(output, text, copied);
        output[copied] = '\0';
    }
    return length;
}

size_t TrimInPlace(char* text) {
    if (!text)
        return 0;
    const char* start = text;
    while (IsBlank(*start))
        ++start;
    size_t length = std::strlen(start);
    while (length > 0 && IsBlank(start[length - 1]))
        --length;
    // The ranges may overlap, hence memmove. The NUL must follow the move: for "  ab" it lands on
    // index 2, where 'a' stood before.
    std::memmove(text, start, length);
    text[length] = '\0';
    return length;
}

const char* FindFileName(const char* path) {
    if (!path)
        return nullptr;
    const char* slash = std::strrchr(path, '\\');
    // A path that ends in a backslash gives a pointer to its NUL, an empty name rather than null.
    return slash ? slash + 1 : nullptr;
}

void GetDirectoryPart(const char* path, char* output, size_t outputSize) {
    path = OrEmpty(path);
    size_t length = std::strlen(path);
    // The order of the separators matters, as the second scan sees only what the first left:
    // "a/b\c/d" becomes "a/b" and then "a". The other order would end at "a/b".
    for (char separator : {'\\', '/'}) {
        for (size_t i = length; i > 0; --i) {
            if (path[i - 1] == separator) {
                length = i - 1;
                break;
            }
        }
    }
    BoundedWriter out(output, outputSize);
    out.Put(path, length);
}

void StripExtension(const char* name, char* output, size_t outputSize) {
    name = OrEmpty(name);
    // Only the last dot counts: "a.b.c" becomes "a.b", and ".x" becomes empty.
    const char* dot = std::strrchr(name, '.');
    BoundedWriter out(output, outputSize);
    out.Put(name, dot ? static_cast<size_t>(dot - name) : std::strlen(name));
}

void MakePxvName(const char* name, char* output, size_t outputSize) {
    name = OrEmpty(name);
    const char* dot = std::strrchr(name, '.');
    // The writer is made before the early return because its constructor is what empties the
    // output for a name without a dot.
    BoundedWriter out(output, outputSize);
    if (!dot)
        return;
    // The extra 1 keeps the dot itself, so "wall.dds" is written as "wall." and then "pxv".
    out.Put(name, static_cast<size_t>(dot - name) + 1);
    out.Put("pxv", 3);
}

void ToForwardSlashes(char* path) {
    if (!path)
        return;
    for (char* c = path; *c; ++c) {
        if (*c == '\\')
            *c = '/';
    }
}

void AppendSlash(char* path, size_t pathSize) {
    if (!path)
        return;
    // The bounded length stops at the buffer's end when there is no NUL; length then equals
    // pathSize and the next test leaves the path alone.
    const size_t length = strnlen(path, pathSize);
    // The slash and the new NUL need two bytes past the text: in a buffer of 8, six characters can
    // grow and seven cannot. The empty test must precede the look at path[length - 1].
    if (length == 0 || length + 2 > pathSize || path[length - 1] == '/')
        return;
    path[length] = '/';
    path[length + 1] = '\0';
}

float ParseFloatC(const char* s) {
    if (!s)
        return 0;
    // std::from_chars skips no white space and accepts no '+', so both are handled here before the
    // call.
    while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
        ++s;
    bool negative = false;
    if (*s == '-' || *s == '+')
        negative = *s++ == '-';
    const char* end = s + std::strlen(s);
    float v = 0;
    // Parsing stops at the first character that does not belong to the number, so "1.5abc" gives
    // 1.5.
    const std::from_chars_result r = std::from_chars(s, end, v, std::chars_format::general);
    // std::from_chars leaves v unchanged on a range error, so the result has to be chosen here.
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small: the exponent's sign tells which.
        const char* e = s;
        // r.ptr ends the matched number, so an 'e' in the text after it is not taken for an
        // exponent. "1e-50" gives 0 and "1e50" infinity.
        while (e < r.ptr && *e != 'e' && *e != 'E')
            ++e;
        v = e < r.ptr && e[1] == '-' ? 0.0f : HUGE_VALF;
    } else if (r.ec != std::errc()) {
        v = 0;
    }
    return negative ? -v : v;
}
