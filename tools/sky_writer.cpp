// Test-only writer of the sky's input files (see sky_writer.h).
#include "tools/sky_writer.h"

#include <bzlib.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "tools/image_builders.h"

namespace skywriter {

namespace {

// The 256 x 32 band fills indexes 0 to 8191 of a plane and the 64 x 64 cap 8192 to 12287, so this
// must equal the row length of SkyPicture's planes.
constexpr int kPlane = 256 * 32 + 64 * 64;
constexpr int kSteps = 1152;

void PutLe32(std::string* out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out->push_back(char(value >> (8 * i) & 0xFF));
}

// The planes delta-coded (each byte the difference to the one before in its plane) and bzip2-compressed.
std::string Block(const SkyPicture& picture) {
    std::vector<char> raw(3 * kPlane);
    for (int p = 0; p < 3; ++p) {
        // Each plane starts again from 0, so its first byte is stored as it is. Differences wrap
        // modulo 256: 10 after 250 is stored as 16, and adding 16 to 250 in a byte gives 10 again.
        uint8_t previous = 0;
        for (int i = 0; i < kPlane; ++i) {
            raw[size_t(p * kPlane + i)] = char(uint8_t(picture.planes[p][i] - previous));
            previous = picture.planes[p][i];
        }
    }
    // Room for bzip2's worst case, where data that does not compress grows slightly: 36864 bytes
    // in, 37832 available.
    std::vector<char> out(raw.size() + raw.size() / 100 + 600);
    // Goes in as the buffer's capacity and comes back as the compressed size.
    unsigned int length = unsigned(out.size());
    if (BZ2_bzBuffToBuffCompress(out.data(), &length, raw.data(), unsigned(raw.size()), 9, 0, 0) != BZ_OK)
        return {};
    return std::string(out.data(), length);
}

uint32_t Le32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    // The cast to uint8_t stops a char of 0x80 or more from being sign-extended over the higher
    // bytes.
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(uint8_t(bytes[at + size_t(i)])) << (8 * i);
    return v;
}

}  // namespace

SkyPicture Uniform(uint8_t red, uint8_t green, uint8_t blue) {
    SkyPicture picture;
    // The planes are stored blue, green, red, the reverse of the parameters.
    std::memset(picture.planes[0], blue, kPlane);
    std::memset(picture.planes[1], green, kPlane);
    std::memset(picture.planes[2], red, kPlane);
    return picture;
}

std::string SkyData(const std::function<SkyPicture(int step)>& picture) {
    std::string blocks, table;
    std::map<std::string, std::pair<uint32_t, uint32_t>> written;  // planes -> block
    for (int s = 0; s < kSteps; ++s) {
        SkyPicture p = picture(s);
        // The length is passed explicitly because the planes may hold zero bytes, which would
        // otherwise end the key early.
        std::string key(reinterpret_cast<const char*>(p.planes), sizeof p.planes);
        auto found = written.find(key);
        if (found == written.end()) {
            std::string block = Block(p);
            // The offset is read before the block is appended, so it marks the block's first byte:
            // after a first block of 90 bytes at 0, the next new one is entered at 90.
            found = written.emplace(key, std::make_pair(uint32_t(blocks.size()), uint32_t(block.size()))).first;
            blocks += block;
        }
        PutLe32(&table, found->second.first);
        PutLe32(&table, found->second.second);
    }
    // With the blocks in front, their offsets count from the start of the file, and StepTable
    // finds the table as the last 9216 bytes (1152 entries of 8).
    return blocks + table;
}

std::vector<std::pair<uint32_t, uint32_t>> StepTable(const std::string& file) {
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    if (file.size() < size_t(kSteps) * 8)
        return entries;
    const size_t start = file.size() - size_t(kSteps) * 8;
    for (int s = 0; s < kSteps; ++s)
        entries.emplace_back(Le32(file, start + size_t(s) * 8), Le32(file, start + size_t(s) * 8 + 4));
    return entries;
}

std::string SkyTga(const SkyPicture& picture) {
    // Top-down texels first (B, G, R, A), then stored bottom row first.
    std::vector<uint8_t> top(256 * 128 * 4, 0);
    auto put = [&](int x, int y, int index) {
        uint8_t* t = &top[size_t(y * 256 + x) * 4];
        t[0] = picture.planes[0][index], t[1] = picture.planes[1][index], t[2] = picture.planes[2][index];
        t[3] = 255;
    };
    // Cap row 0 lands on y 63 and row 63 on y 0. Texels beside the cap are never put and stay
    // zero, alpha included.
    for (int row = 0; row < 64; ++row)
        for (int x = 0; x < 64; ++x)
            put(64 + x, 63 - row, 256 * 32 + row * 64 + x);
    for (int k = 0; k < 32; ++k)
        for (int x = 0; x < 256; ++x) {
            // Band row 0 fills y 95 and 96, row 31 fills y 64 and 127, so the two copies meet at
            // the middle without a gap.
            put(x, 95 - k, k * 256 + x);
            put(x, 96 + k, k * 256 + x);
        }
    std::vector<uint8_t> rows;
    for (int y = 127; y >= 0; --y)
        rows.insert(rows.end(), top.begin() + y * 256 * 4, top.begin() + (y + 1) * 256 * 4);
    std::vector<uint8_t> file = tools::MakeTga(2, 32, 256, 128, false, rows);
    return std::string(file.begin(), file.end());
}

std::string LightingRow(const float* row) {
    auto group = [](const float* v, int count) {
        std::string s = "{";
        char number[40];
        for (int i = 0; i < count; ++i) {
            // Nine significant digits are enough to read back the same float.
            std::snprintf(number, sizeof number, "%s%.9gf", i ? "," : "", double(v[i]));
            s += number;
        }
        return s + "}";
    };
    std::string line = "{";
    for (int g = 0; g < 8; ++g) {
        if (g)
            line += ", ";
        // The sixth group puts row[20] to row[22] in braces and row[23] bare after them, as in
        // "{a,b,c},fog". The last group ends at row[30], so the caller must supply 31 floats;
        // nothing here checks it.
        if (g == 5) {
            char fog[40];
            std::snprintf(fog, sizeof fog, ",%.9gf", double(row[23]));
            line += group(row + 20, 3) + fog;
        } else {
            line += group(row + g * 4, g == 7 ? 3 : 4);
        }
    }
    return line + "},";
}

std::string LightingInc(const std::vector<std::vector<float>>& rows, const std::vector<std::string>& keys) {
    // The 480 is fixed text and does not follow the number of rows passed.
    std::string text = "V3DLIGHTINGROW lighting[480] = {\r\n";
    for (const std::vector<float>& row : rows)
        text += LightingRow(row.data()) + "\r\n";
    text += "};\r\n";
    for (const std::string& key : keys)
        text += key + "\r\n";
    return text;
}

}  // namespace skywriter
