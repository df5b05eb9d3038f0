// Test helper of the core tests: a whole file read back as bytes.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace core_test {

// The file's whole content (empty when it cannot be opened).
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace core_test
