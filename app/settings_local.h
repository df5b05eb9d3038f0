// What the settings files' readers and writers share: paths, section fall-back and checked value reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class IniFile;
struct VFDIR;

namespace settings_detail {

// The file name under the settings folder (unchanged while no folder is set).
std::string SettingsPath(const char* relative);
// The data archive that the file-layer reads try (may be null).
VFDIR* SettingsDataDir();

// The section a lookup uses: the given one when the file has it, else the keys outside any section.
const char* LookupSection(IniFile& file, const char* section);

// One decimal integer as the C conversion reads it: blanks, a sign, digits; *end after the digits. False when
// there are no digits. Values past +-1e15 are held there (every caller range-checks).
bool ParseInteger(const char* text, int64_t* value, const char** end);
// Up to count integers separated by one separator character (as scanf's "%d<sep>%d..."); the number read before
// the first that is missing.
int ScanIntegers(const char* text, char separator, int64_t* values, int count);

// The key's integer when present and well-formed within min..max. A malformed or out-of-range value logs a line
// (naming the file and key) and counts as absent. Absent: false, *out untouched.
bool ReadIntKey(IniFile& file, const char* key, const char* section, int64_t min, int64_t max, int64_t* out,
                const char* fileName);
// The same for a finite decimal number.
bool ReadFloatKey(IniFile& file, const char* key, const char* section, double* out, const char* fileName);
// True when present; *out the boolean of the value.
bool ReadBoolKey(IniFile& file, const char* key, const char* section, bool* out);
// Sets or clears bits of a word.
void SetBits(uint32_t* word, uint32_t bits, bool on);

// A bounded copy: at most size - 1 bytes, always terminated.
void CopyText(char* out, size_t size, const char* text);
// The main window's client size; false while there is none.
bool MainWindowSize(int* width, int* height);

}  // namespace settings_detail
