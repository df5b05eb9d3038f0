// Small text helpers: case-insensitive search, case-keeping word replacement, blank trimming, path strings.
#pragma once

#include <cstddef>

// Case-insensitive comparisons fold ASCII letters only, whatever the locale; bytes of 0x80 and above compare as
// they are. Null text is treated as empty throughout.

// The first case-insensitive occurrence of word in text, or null. An empty word is never found.
const char* FindNoCase(const char* text, const char* word);
// Whether word occurs in text, ignoring case.
bool ContainsNoCase(const char* word, const char* text);
// FindNoCase with the arguments the other way round.
const char* FindNoCaseSwapped(const char* word, const char* text);

// The size in bytes, with the NUL, of text once every occurrence of "guild" (any case) is replaced by term.
size_t GuildTermBufferSize(const char* text, const char* term);

// Copies text to output with every case-insensitive occurrence of word replaced by replacement. The first
// character of each replacement follows the replaced text's first character: upper case after an upper-case
// letter, lower case after anything else, unchanged after '<' or a byte of 0x80 and above. Occurrences do not
// overlap. Writes at most outputSize bytes with the NUL: what does not fit is cut and the output is always
// terminated (nothing is written when outputSize is 0). For the word "guild", GuildTermBufferSize gives the size
// that holds the whole result.
void ReplaceWordKeepCase(const char* text, char* output, size_t outputSize, const char* word, const char* replacement);
// The same with the arguments in the other order.
void ReplaceWordKeepCaseN(char* output, const char* text, const char* word, const char* replacement, size_t size);

// The size of the output TrimCopy fills: 127 characters and the NUL.
constexpr size_t kTrimCopySize = 128;
// Copies text without its leading and trailing blanks (space and tab) into output, which holds kTrimCopySize
// bytes; a longer part is cut. Returns the uncut length of the trimmed part (0 for empty or all-blank text).
size_t TrimCopy(const char* text, char* output);
// Removes the leading and trailing blanks in place, moving the rest to the start; returns the new length.
size_t TrimInPlace(char* text);

// "%f" in the C locale whatever the process locale: leading white space, an optional sign, a decimal or exponent
// number; 0 when unreadable (or null), infinity past the float range, 0 below it.
float ParseFloatC(const char* text);

// Just after the last '\\' of path, or null when it has none.
const char* FindFileName(const char* path);
// The path up to its last '\\', then up to the last '/' of that (the whole path when it has neither). Writes at
// most outputSize bytes with the NUL (cut to fit).
void GetDirectoryPart(const char* path, char* output, size_t outputSize);
// The name cut at its last '.' (a name without '.' is copied as it is). At most outputSize bytes with the NUL.
void StripExtension(const char* name, char* output, size_t outputSize);
// The name with the characters after its last '.' replaced by "pxv". A name without '.' has no such name: the
// output is then empty. At most outputSize bytes with the NUL.
void MakePxvName(const char* name, char* output, size_t outputSize);
// Turns every '\\' into '/' in place.
void ToForwardSlashes(char* path);
// Appends '/' unless the path is empty or ends with '/' already; pathSize is the size of the path's buffer, and a
// path that fills it is left as it is.
void AppendSlash(char* path, size_t pathSize);
