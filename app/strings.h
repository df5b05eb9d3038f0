// The program's string table and its lookups, the interface-language strings file, the program version and the
// end-of-run singleton teardown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

using StringTable = std::map<uint32_t, std::string>;

// Parses a strings file: one entry a line, the decimal id, one blank or tab, then the text up to the line end
// (\n, \t and \\ stand for a line feed, a tab and a backslash); an id alone is an entry with an empty text.
// Lines that do not start with an id are skipped with a log line; texts are cut to 255 bytes.
void ParseStringTable(const char* text, size_t length, StringTable* table);

// The text of string id; with argumentId, the text of id is a format whose one "%s" takes the text of
// argumentId with its first letter lowered. A missing id gives "Unknown String: %08X". Other "%" sequences of a
// format are copied as they stand (the strings file is data, never a printf format). The result lives in one
// shared buffer, valid until the next call. Main thread only.
const char* GetStringResource(uint32_t id, uint32_t argumentId = 0);

// Unloads the current language and, with a name, loads "Language/<name>/strings.txt" under the working folder.
// A name that is not a plain folder name, or a file that does not load, leaves no language: lookups then use the
// program's own table. True when a language is loaded.
bool SetLanguage(const char* name);
// Loads a strings file as the current language; false (no language) when it cannot be read.
bool LoadLanguageStrings(const char* path);

// Writes "major.minor.build.revision" of this program into out (size bytes, at least 1); empty on failure.
void GetProgramVersion(char* out, size_t size);

// Deletes every registered singleton, newest first. Called once at the end of the run.
void DestroyAllSingletons();
