// Test-only builder of "%6GX" texture pack pages (the client only reads them).
#include "tools/texture_pack_builder.h"

#include <cstring>

namespace tools {

namespace {

// Assembles texture pack pages in memory, low byte first. BuildTexturePack writes a header, a
// fixed-size entry table and then the level blocks, copied as given; LtfSolidBase and LtfPatch
// make such blocks. The table's offsets are computed before the blocks are appended, so both loops
// must visit them in the same order.
void PutLe16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> BuildTexturePack(uint32_t version, uint32_t width, uint32_t height, uint32_t levels,
                                      const std::vector<LtfEntryData>& entries) {
    std::vector<uint8_t> out = {0x25, 0x36, 0x47, 0x58};
    PutLe32(out, version);
    PutLe32(out, 0);
    PutLe32(out, width);
    PutLe32(out, height);
    PutLe32(out, levels);
    PutLe32(out, uint32_t(entries.size()));
    // The header is 7 x 4 bytes, an entry 16 name bytes plus 13 x 4 offset bytes. One entry with
    // blocks of 10 and 6 bytes gets offsets 96 and 106, then 112 for the other levels.
    uint32_t offset = uint32_t(28 + 68 * entries.size());
    for (const LtfEntryData& e : entries) {
        char name[16] = {};
        // Copying at most 15 characters into the zeroed array keeps a terminator.
        std::strncpy(name, e.name.c_str(), 15);
        out.insert(out.end(), name, name + 16);
        for (size_t l = 0; l < 13; ++l) {
            PutLe32(out, offset);
            if (l < e.levels.size())
                offset += uint32_t(e.levels[l].size());
        }
    }
    for (const LtfEntryData& e : entries)
        for (const auto& block : e.levels)
            out.insert(out.end(), block.begin(), block.end());
    return out;
}

std::vector<uint8_t> LtfSolidBase(uint32_t version, bool fourBytes, int w, int h, uint8_t b, uint8_t g, uint8_t r,
                                  uint8_t a) {
    std::vector<uint8_t> out;
    if (version == 2)
        out.push_back(fourBytes ? 1 : 0);
    for (int i = 0; i < w * h; ++i) {
        out.push_back(b);
        out.push_back(g);
        out.push_back(r);
        if (fourBytes)
            out.push_back(a);
    }
    return out;
}

// Rows carry no number of their own, and their runs are copied unchecked, so the caller supplies
// each closing 0.
std::vector<uint8_t> LtfPatch(int alphaByte, uint16_t firstRow, const std::vector<LtfRow>& rows) {
    std::vector<uint8_t> out;
    if (alphaByte >= 0)
        out.push_back(uint8_t(alphaByte));
    PutLe16(out, firstRow);
    PutLe16(out, uint16_t(rows.size()));
    for (const LtfRow& row : rows) {
        PutLe16(out, row.firstColumn);
        out.insert(out.end(), row.runs.begin(), row.runs.end());
    }
    return out;
}

}  // namespace tools
