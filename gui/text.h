// Null-safe helpers on zero-terminated strings and memory blocks for the text widgets. Every operation accepts
// null and answers a defined value. Copies and appends take the destination's size and always terminate it.
#pragma once

#include <cstddef>
#include <cstdint>

struct V3DLIST;

namespace Text {

// Answer of the comparisons when exactly one side is null.
inline constexpr int32_t kOneNull = 2147483647;

void* AllocZeroed(size_t size);  // null for 0 or on failure
void Free(void* block);
int32_t FirstChar(const char* text);
int32_t SetFirstChar(char* buffer, char character);
void CapitalizeFirst(char* text);
void LowercaseFirst(char* text);
// Byte-wise: -1, 0 or 1; kOneNull when exactly one is null; 0 when both are.
int32_t Compare(const char* a, const char* b);
// As Compare, ignoring ASCII case.
int32_t CompareNoCase(const char* a, const char* b);
// Sign of the first characters' difference; kOneNull when either is null.
int32_t CompareFirstChar(const char* a, const char* b);
int32_t CompareFirstCharNoCase(const char* a, const char* b);
// Copies at most count characters of source, then terminates (at most destSize - 1 characters in all).
void CopyN(size_t count, const char* source, char* destination, size_t destSize);
// Appends source (at most count characters for AppendN) to the text in destination, cut to fit destSize with the
// terminator. The destination, or null when an argument is missing.
char* Append(const char* source, char* destination, size_t destSize);
char* AppendN(size_t count, const char* source, char* destination, size_t destSize);
// Copies min(count, destSize) bytes.
void CopyBytes(size_t count, const void* source, void* destination, size_t destSize);
size_t Length(const char* text);
const char* Offset(const char* text, ptrdiff_t offset);
size_t LengthN(size_t count, const char* text);
int32_t Truth(intptr_t value);
// Index of the first occurrence, -1 when none or an argument is null. FindWithin looks only at start positions
// below count.
int32_t Find(const char* text, const char* pattern);
int32_t FindWithin(size_t count, const char* text, const char* pattern);
// Index of the first character that also occurs in set, -1 when none.
int32_t FindAny(const char* text, const char* set);
int32_t FindAnyWithin(size_t count, const char* text, const char* set);
// Appends one newly allocated string (allocation hooks; the caller frees) per piece between delimiters. The rest
// after the last delimiter is appended unless the text ends with the delimiter; an empty delimiter or a text
// without it gives one copy. 1, or 0 without a list, text or memory.
int32_t Split(const char* text, const char* delimiter, V3DLIST* list);

}  // namespace Text

// Copies source with its terminator into destination (cut to destSize - 1 characters); the destination, or null
// when an argument is missing or destSize is 0.
char* SafeStrCopy(char* destination, size_t destSize, const char* source);
