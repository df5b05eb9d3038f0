// Temporary folders over std::filesystem.
#include "platform/os/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace os {

// Ties one uniquely named folder to the life of the object. The constructor keeps the path only
// once mkdtemp has made the folder, Write and Read derive full paths from it, and the destructor
// removes the tree.
TempDir::TempDir(std::string_view tag) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec)
        base = "/tmp";
    std::string pattern = (base / (std::string(tag) + "_XXXXXX")).string();
    // mkdtemp replaces the six X characters in place, so pattern holds the real name afterwards.
    if (::mkdtemp(pattern.data()))
        path_ = pattern;
}

TempDir::~TempDir() {
    if (path_.empty())
        return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string TempDir::operator/(std::string_view relative) const {
    return path_ + "/" + std::string(relative);
}

std::string TempDir::Write(std::string_view relative, std::string_view bytes) const {
    const std::string full = *this / relative;
    std::error_code ignored;
    fs::create_directories(fs::path(full).parent_path(), ignored);
    std::ofstream(full, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return full;
}

std::string TempDir::Read(std::string_view relative) const {
    std::ifstream in(*this / relative, std::ios::binary);
    // A stream that failed to open yields no characters, hence the empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace os
