// The line reader of the vegetation definition files ("trees2.inf", "clutter.inf"): what the readers of this folder
// share and nobody else includes.
#pragma once

#include <cstring>

#include "core/file_layer.h"

// Room of one line: 119 characters and the terminator.
constexpr int V3D_INF_LINE = 120;

// The next line with its line break and comment cut off; false at the end of the file. ";" starts a comment; a line
// without one is cut at its first "/" (so neither can occur in a name or path).
inline bool V3D_InfNextLine(VFFILE* file, char* line) {
    if (!VF_Gets(line, V3D_INF_LINE, file))
        return false;
    line[strcspn(line, "\r\n")] = 0;
    if (char* semicolon = strchr(line, ';'))
        *semicolon = 0;
    else if (char* slash = strchr(line, '/'))
        *slash = 0;
    return true;
}

// The text after the keyword when the line begins with it, else null.
inline const char* V3D_InfAfter(const char* line, const char* keyword) {
    const size_t length = strlen(keyword);
    return strncmp(line, keyword, length) == 0 ? line + length : nullptr;
}
