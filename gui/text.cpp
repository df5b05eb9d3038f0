// The toolkit's null-safe string helpers.
#include "gui/text.h"

#include <cstring>

#include "core/alloc.h"
#include "core/list.h"

namespace {

// Implements the string helpers as stateless functions that test their pointers first and then
// work on plain bytes. The unbounded forms pass a full length or the largest size_t to the counted
// forms, so the limits are worked out in one place for each operation. Comparisons treat bytes as
// unsigned and reduce the result to a sign, and case changes touch ASCII letters only. Memory
// handed out comes from the allocation hooks and has to go back through them.
int Sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Works on unsigned char so that bytes above 127 stay positive, and does not depend on the locale.
unsigned char Lower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Appends a copy of text[0..length) to the list; false when out of memory.
bool AddPiece(V3DLIST* list, const char* text, size_t length) {
    char* piece = static_cast<char*>(V3D_MallocHook(length + 1));
    if (!piece)
        return false;
    std::memcpy(piece, text, length);
    piece[length] = '\0';
    // The list takes over the piece only when the add succeeds; on failure it is still owned here
    // and must be freed.
    if (!V3D_ListAddTail(list, nullptr, 0, piece)) {
        V3D_FreeHook(piece);
        return false;
    }
    return true;
}

}  // namespace

namespace Text {

void* AllocZeroed(size_t size) {
    if (size == 0)
        return nullptr;
    void* block = V3D_MallocHook(size);
    if (block)
        std::memset(block, 0, size);
    return block;
}

void Free(void* block) {
    if (block)
        V3D_FreeHook(block);
}

int32_t FirstChar(const char* text) {
    // The cast keeps 0xE9 at 233 instead of a negative number. Null and an empty text both give 0.
    return text ? static_cast<unsigned char>(text[0]) : 0;
}

int32_t SetFirstChar(char* buffer, char character) {
    if (!buffer)
        return 0;
    buffer[0] = character;
    return 1;
}

void CapitalizeFirst(char* text) {
    if (text && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
}

void LowercaseFirst(char* text) {
    if (text && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
}

int32_t Compare(const char* a, const char* b) {
    if (!a && !b)
        return 0;
    if (!a || !b)
        return kOneNull;
    // strcmp promises only the sign of its result, so it is reduced to -1, 0 or 1, which also
    // keeps it apart from kOneNull.
    return Sign(std::strcmp(a, b));
}

int32_t CompareNoCase(const char* a, const char* b) {
    if (!a && !b)
        return 0;
    if (!a || !b)
        return kOneNull;
    const auto* p = reinterpret_cast<const unsigned char*>(a);
    const auto* q = reinterpret_cast<const unsigned char*>(b);
    for (;; ++p, ++q) {
        const int d = int(Lower(*p)) - int(Lower(*q));
        // Testing one side for the terminator is enough, because strings of different length
        // differ there: "ab" against "abc" ends with 0 minus 'c' and gives -1.
        if (d != 0 || *p == 0)
            return Sign(d);
    }
}

int32_t CompareFirstChar(const char* a, const char* b) {
    // Unlike the whole-string comparisons, two nulls also give kOneNull here.
    if (!a || !b)
        return kOneNull;
    return Sign(int(static_cast<unsigned char>(a[0])) - int(static_cast<unsigned char>(b[0])));
}

int32_t CompareFirstCharNoCase(const char* a, const char* b) {
    if (!a || !b)
        return kOneNull;
    return Sign(int(Lower(static_cast<unsigned char>(a[0]))) - int(Lower(static_cast<unsigned char>(b[0]))));
}

void CopyN(size_t count, const char* source, char* destination, size_t destSize) {
    // On a missing argument the destination keeps its old text.
    if (!source || !destination || destSize == 0)
        return;
    // Measuring with the count means that source needs no terminator when it has at least count
    // bytes.
    size_t n = LengthN(count, source);
    if (n > destSize - 1)
        n = destSize - 1;
    std::memmove(destination, source, n);
    destination[n] = '\0';
}

char* Append(const char* source, char* destination, size_t destSize) {
    // The largest size_t never limits the copy, so only the terminator and the room left do.
    return AppendN(static_cast<size_t>(-1), source, destination, destSize);
}

char* AppendN(size_t count, const char* source, char* destination, size_t destSize) {
    if (!source || !destination || destSize == 0)
        return nullptr;
    // The search for the end stays inside the buffer. If no terminator turns up in the first
    // destSize - 1 bytes, the buffer counts as full and only its last byte is set to zero.
    const size_t used = LengthN(destSize - 1, destination);
    size_t n = LengthN(count, source);
    // used is at most destSize - 1, so the subtraction cannot wrap. With destSize 8 and "ab" in
    // place, 5 characters fit.
    if (n > destSize - 1 - used)
        n = destSize - 1 - used;
    std::memmove(destination + used, source, n);
    destination[used + n] = '\0';
    return destination;
}

void CopyBytes(size_t count, const void* source, void* destination, size_t destSize) {
    if (!source || !destination)
        return;
    // Raw bytes are copied and no terminator is added.
    std::memmove(destination, source, count < destSize ? count : destSize);
}

size_t Length(const char* text) {
    return text ? std::strlen(text) : 0;
}

const char* Offset(const char* text, ptrdiff_t offset) {
    return text ? text + offset : nullptr;
}

size_t LengthN(size_t count, const char* text) {
    if (!text || count == 0)
        return 0;
    // Reads no further than the terminator or count bytes, whichever comes first.
    return strnlen(text, count);
}

int32_t Truth(intptr_t value) {
    return value != 0 ? 1 : 0;
}

int32_t Find(const char* text, const char* pattern) {
    return FindWithin(Length(text), text, pattern);
}

int32_t FindWithin(size_t count, const char* text, const char* pattern) {
    if (!text || !pattern)
        return -1;
    const size_t length = Length(text);
    const size_t patternLength = Length(pattern);
    // Capping count keeps length - i from wrapping below and memcmp inside the text.
    if (count > length)
        count = length;
    // The second condition lets one round run when count is 0, so an empty pattern is found at
    // index 0 even in an empty text.
    for (size_t i = 0; i < count || (i == 0 && patternLength == 0); ++i) {
        if (patternLength <= length - i && std::memcmp(text + i, pattern, patternLength) == 0)
            return int32_t(i);
    }
    return -1;
}

int32_t FindAny(const char* text, const char* set) {
    return FindAnyWithin(Length(text), text, set);
}

int32_t FindAnyWithin(size_t count, const char* text, const char* set) {
    if (!text || !set)
        return -1;
    // The loop must stop at the terminator itself, since strchr would find a zero character at the
    // end of any set.
    for (size_t i = 0; i < count && text[i]; ++i) {
        if (std::strchr(set, text[i]))
            return int32_t(i);
    }
    return -1;
}

int32_t Split(const char* text, const char* delimiter, V3DLIST* list) {
    if (!list || !text)
        return 0;
    // A null delimiter has length 0 and is handled like an empty one. This also ensures that the
    // loop below moves forward on each hit.
    const size_t delimiterLength = Length(delimiter);
    if (delimiterLength == 0)
        return AddPiece(list, text, Length(text)) ? 1 : 0;
    // start marks the first character not yet put in a piece. For "a,,b" it goes from 0 to 2 to 3,
    // and the hit at 2 gives the empty middle piece.
    const char* start = text;
    for (const char* hit = std::strstr(start, delimiter); hit; hit = std::strstr(start, delimiter)) {
        // When memory runs out, the pieces added so far stay in the list for the caller to free.
        if (!AddPiece(list, start, size_t(hit - start)))
            return 0;
        start = hit + delimiterLength;
    }
    // The rest after the last delimiter, unless the text ended with one (a text without it gives itself).
    if (*start || start == text) {
        if (!AddPiece(list, start, Length(start)))
            return 0;
    }
    return 1;
}

}  // namespace Text

char* SafeStrCopy(char* destination, size_t destSize, const char* source) {
    if (!destination || !source || destSize == 0)
        return nullptr;
    // A cut copy returns the destination just like a full one, so the result does not tell them
    // apart.
    Text::CopyN(static_cast<size_t>(-1), source, destination, destSize);
    return destination;
}
