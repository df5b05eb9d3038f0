// Temporary folders for tests and tools: made fresh, removed with everything in them.
#pragma once

#include <string>
#include <string_view>

namespace os {

class TempDir {
public:
    // Makes a new folder "<system temp>/<tag>_XXXXXX"; path() is empty when that failed.
    explicit TempDir(std::string_view tag = "zx");
    // Removes the folder and everything below it.
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // The full path of a name inside the folder.
    std::string operator/(std::string_view relative) const;
    // Writes bytes to a file inside the folder, creating its parent folders; returns the full path.
    std::string Write(std::string_view relative, std::string_view bytes) const;
    // The whole contents of a file inside the folder (empty when missing).
    std::string Read(std::string_view relative) const;

private:
    std::string path_;
};

}  // namespace os
