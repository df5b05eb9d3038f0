// Test-only builder of "%6GX" texture pack pages: header, entry table, base-image and run-length sub-image blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// One entry of a page: its name (at most 15 characters are kept) and one raw block per mip level (entry 0 is the
// base image).
struct LtfEntryData {
    std::string name;
    std::vector<std::vector<uint8_t>> levels;
};

// The whole page file: 28-byte header, 68-byte entries, then the level blocks in entry order. Offsets of levels an
// entry does not give point at the end of its last block.
std::vector<uint8_t> BuildTexturePack(uint32_t version, uint32_t width, uint32_t height, uint32_t levels,
                                      const std::vector<LtfEntryData>& entries);

// A base-image block of w x h pixels of one colour, in file order blue, green, red (and alpha when fourBytes).
// Version 2 blocks start with the byte that says whether pixels carry alpha.
std::vector<uint8_t> LtfSolidBase(uint32_t version, bool fourBytes, int w, int h, uint8_t b, uint8_t g, uint8_t r,
                                  uint8_t a = 255);

// One row of a sub-image block: its first column and its runs (control bytes and pixel bytes, ending with 0).
struct LtfRow {
    uint16_t firstColumn;
    std::vector<uint8_t> runs;
};

// A sub-image block: the alpha byte (when alphaByte >= 0, as version 2 pages have it), first row, row count and the
// rows.
std::vector<uint8_t> LtfPatch(int alphaByte, uint16_t firstRow, const std::vector<LtfRow>& rows);

}  // namespace tools
