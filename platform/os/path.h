// Paths: the client writes Windows-style paths ("Logs\debug.txt"); the disk is POSIX and case-sensitive.
#pragma once

#include <string>
#include <string_view>

namespace os {

// Backslashes become slashes; nothing else changes.
std::string NormalizePath(std::string_view path);

// Normalises the path and matches each component case-insensitively (ASCII) against the disk, as the
// data is not consistent in case. Components that exist in no case are kept as written, so the result
// can also name a file about to be created. An exact match is preferred over a case-insensitive one.
std::string ResolvePath(std::string_view path);

// ASCII case-insensitive equality (the Windows rule for file and key names).
bool EqualNoCase(std::string_view a, std::string_view b);

// True for a name that is safe to use as one path component built from outside text: not empty, no
// separator, no drive prefix, not "." or "..", no control characters.
bool IsSafeFileName(std::string_view name);

}  // namespace os
