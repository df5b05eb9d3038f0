// Test-only writer of the terrain's input files.
#include "tools/terrain_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/image_builders.h"

namespace terrainwriter {

namespace {

void Put16(std::string* out, int value) {
    out->push_back(char(value & 0xFF));
    out->push_back(char((value >> 8) & 0xFF));
}

std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

std::string HeightfieldInt16(int side, const Heights& heights) {
    std::string out;
    for (int fileRow = 0; fileRow < side; ++fileRow)
        for (int column = 0; column < side; ++column)
            Put16(&out, int(std::lround(heights(side - 1 - fileRow, column))));
    return out;
}

std::string HeightfieldFloat(int width, int height, const Heights& heights) {
    std::string out;
    for (int fileRow = 0; fileRow < height; ++fileRow) {
        for (int column = 0; column < width; ++column) {
            float v = float(heights(height - 1 - fileRow, column));
            uint32_t bits;
            memcpy(&bits, &v, 4);
            for (int b = 0; b < 4; ++b)
                out.push_back(char((bits >> (8 * b)) & 0xFF));
        }
    }
    return out;
}

std::string HeightfieldConfig(int mode, int unitsPerSample, float scale, int width, int height) {
    char line[128];
    snprintf(line, sizeof line, "%d,%d,%g,%d,%d\n", mode, unitsPerSample, double(scale), width, height);
    return line;
}

std::string SeasonFile(int version, const std::vector<Group>& groups, int leaf) {
    std::string out = "; season file\nversion=" + std::to_string(version) + "\nleaf=" + std::to_string(leaf) + "\n";
    for (const Group& g : groups) {
        for (const std::string& a : g.ambiances)
            out += "ambiance=" + a + "\n";
        for (const std::string& l : g.layers)
            out += l + "\n";
        out += "-end-\n";
    }
    return out;
}

std::string EcosystemText(const EcosystemFile& f) {
    std::string out = f.map + "\n";
    auto section = [&out](const std::vector<std::string>& lines) {
        for (const std::string& l : lines)
            out += l + "\n";
        out += "-end-\n";
    };
    section(f.materials);
    section(f.ambiances);
    section(f.blendClasses);
    section(f.textures);
    std::vector<std::string> seasons;
    for (const auto& [number, name] : f.seasons)
        seasons.push_back("season=" + std::to_string(number) + "," + name);
    section(seasons);
    std::vector<std::string> detail;
    for (float d : f.detail)
        detail.push_back(std::to_string(d));
    section(detail);
    out += "blendfactor=" + std::to_string(f.blendFactor) + "\n";
    return out;
}

std::string EcosystemMap(int width, int height, const std::vector<uint8_t>& rows, const std::vector<uint8_t>& palette) {
    int bytesPerLine = (width + 3) & ~3;
    std::vector<uint8_t> padded;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < bytesPerLine; ++c)
            padded.push_back(c < width ? rows[size_t(r) * width + c] : 0);
    }
    return Text(tools::MakePcx(width, height, bytesPerLine, tools::EncodePcx(padded), palette));
}

std::string GroundTga(int width, int height, int depth,
                      const std::function<void(int row, int column, uint8_t* rgb)>& colour) {
    std::vector<uint8_t> data;
    for (int fileRow = 0; fileRow < height; ++fileRow) {
        for (int column = 0; column < width; ++column) {
            uint8_t rgb[3];
            colour(height - 1 - fileRow, column, rgb);
            data.insert(data.end(), {rgb[2], rgb[1], rgb[0]});
            if (depth == 32)
                data.push_back(255);
        }
    }
    return Text(tools::MakeTga(2, depth, width, height, false, data));
}

std::string ColourMap(int width, int height, const std::function<void(int row, int column, uint8_t* rgb)>& colour) {
    std::string out;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            uint8_t rgb[3];
            colour(r, c, rgb);
            out.append(reinterpret_cast<char*>(rgb), 3);
        }
    }
    return out;
}

std::string HeightfieldTile(bool wide, bool textures,
                            const std::function<int(int patch, int row, int column)>& heights) {
    std::string out;
    auto put16 = [&out](int v) {
        out += char(v & 0xff);
        out += char((v >> 8) & 0xff);
    };
    for (int patch = 0; patch < 16; ++patch) {
        int lo = 1 << 30, hi = -(1 << 30);
        for (int r = 0; r < 33; ++r)
            for (int c = 0; c < 33; ++c) {
                lo = std::min(lo, heights(patch, r, c));
                hi = std::max(hi, heights(patch, r, c));
            }
        if (wide) {
            out += "\xff\xff";
            put16(lo);
            put16(hi);
        } else {
            out += char(lo);
            out += char(hi);
        }
        for (int r = 0; r < 33; ++r)
            for (int c = 0; c < 33; ++c) {
                if (wide)
                    put16(heights(patch, r, c));
                else
                    out += char(heights(patch, r, c));
            }
        for (int t = 0; textures && t < 32 * 32; ++t)
            put16(0xf800 + patch);  // red, the patch number in blue
    }
    return out;
}

}  // namespace terrainwriter
