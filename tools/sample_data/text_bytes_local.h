// The bytes of a text, as the sample data's files are written from texts. Only tools/sample_data includes this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sample_data::text_bytes {

inline std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace sample_data::text_bytes
