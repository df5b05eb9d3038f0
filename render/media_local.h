// What the movie and video textures share: finding a loose media file as named, then under each search path.
#pragma once

#include <cstdio>
#include <string>

#include "core/search_paths.h"
#include "platform/os/path.h"

namespace media_files {

inline bool FileReadable(const std::string& path) {
    std::FILE* f = std::fopen(os::ResolvePath(path).c_str(), "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

// Tries the name as given, then each search path from the newest to the oldest; test returns true to stop.
template <typename Test>
bool Search(const char* name, Test test) {
    if (!name || !*name)
        return false;
    if (test(std::string(name)))
        return true;
    for (const auto& [prefix, dir] : VF_CopySearchPaths())
        if (test(prefix + name))
            return true;
    return false;
}

}  // namespace media_files
