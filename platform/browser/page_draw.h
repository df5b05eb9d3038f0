// One HTML document laid out and drawn into a plain 32-bit buffer, as the "litehtml" backend draws its pages but
// without a page, fetching or images: for benchmarks and fuzzing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace browser {

// Draws the document (UTF-8, at most 4 MiB) into width x height pixels of 0xAARRGGBB, white where nothing is
// drawn; false (pixels white) for a size over 4096 a side, a page too large or too deeply nested.
bool DrawHtmlPage(const char* html, size_t size, int width, int height, std::vector<uint32_t>* pixels);

}  // namespace browser
