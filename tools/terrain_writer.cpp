// Test-only writer of the terrain's input files.
#include "tools/terrain_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/image_builders.h"

namespace terrainwriter {

namespace {

// Produces terrain input data in memory: heightfields, season, scrub and ecosystem texts, images,
// colour maps and water bodies. Each public function returns the complete content as a string,
// taking its samples from callbacks or its fields from plain structs. Binary values are
// little-endian, and the row order differs by format: the raw heightfields and the TGA images
// start with the highest row, while the ecosystem map, the colour map and the tile start with row
// 0. The noise functions are separate and can feed such callbacks.
void Put16(std::string* out, int value) {
    out->push_back(char(value & 0xFF));
    out->push_back(char((value >> 8) & 0xFF));
}

// The argument's type sets the width in the file, so changing the type of a struct member written
// through this also changes the file layout.
template <typename T>
void PutRaw(std::string* out, T value) {
    static_assert(sizeof(T) == 4 || sizeof(T) == 8, "a word or a double");
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));  // the host is little-endian, as the files are
    out->append(reinterpret_cast<const char*>(bytes), sizeof(T));
}

std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// The first row in the file is row side - 1 of the callback. Heights round to the nearest integer,
// halves away from zero (2.5 gives 3), and only the low 16 bits are kept.
std::string HeightfieldInt16(int side, const Heights& heights) {
    std::string out;
    for (int fileRow = 0; fileRow < side; ++fileRow)
        for (int column = 0; column < side; ++column)
            Put16(&out, int(std::lround(heights(side - 1 - fileRow, column))));
    return out;
}

// Same reversed row order as the 16-bit form, but the values keep their fractions and the field
// need not be square.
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
    // %g keeps six significant digits and drops trailing zeros, so a scale of 0.5 is written as
    // "0.5".
    snprintf(line, sizeof line, "%d,%d,%g,%d,%d\n", mode, unitsPerSample, double(scale), width, height);
    return line;
}

// Within a group the ambiances come before the layers. Layer lines are copied as they stand, so
// the caller supplies any key they need.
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

// The order is fixed: parameters, sets by texture, seasons, then maps. Each list has its own end
// marker, which is written even when the list is empty.
std::string ScrubText(const ScrubFile& f) {
    std::string out = "params=" + f.params + "\n-beginscrubsets-\n";
    char line[256];
    for (const ScrubTexture& texture : f.textures) {
        out += texture.file + "\n";
        for (const ScrubSet& set : texture.sets) {
            std::snprintf(line, sizeof line, "0,0,0,0,%d,%g,%g,%g,%d,%d,%d,%g\n", set.kind, set.minScale, set.maxScale,
                          set.width, set.red, set.green, set.blue, set.topWeight);
            out += line;
        }
        out += "-end-\n";
    }
    out += "-endscrubsets-\n";
    for (const ScrubSeason& season : f.seasons) {
        out += "-season-\nscrub group " + std::to_string(season.firstGroup) + "\n";
        // Indices are joined with commas, so {1, 4} becomes "1, 4"; an empty group leaves a blank
        // line before its end marker.
        for (const std::vector<int>& group : season.groups) {
            std::string list;
            for (int index : group)
                list += (list.empty() ? "" : ", ") + std::to_string(index);
            out += list + "\n-end-\n";
        }
    }
    out += "-endseasons-\n";
    for (const std::string& map : f.maps)
        out += map + "\n";
    return out + "-end-\n";
}

std::string EcosystemText(const EcosystemFile& f) {
    std::string out = f.map + "\n";
    // The sections carry no titles, so only the order of the calls below tells them apart. An
    // empty one must still write its end marker, or the later ones would move up.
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
    // Rounds the line up to a multiple of four: a width of 5 gives 8 bytes, the last three zero.
    // The input rows are unpadded and must hold width * height bytes.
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
    // The callback sets only the three colour bytes, so alpha is filled in here to make the pixels
    // opaque.
    if (depth == 32)
        return RgbaTga(width, height, [&](int row, int column, uint8_t* rgba) {
            colour(row, column, rgba);
            rgba[3] = 255;
        });
    std::vector<uint8_t> data;
    for (int fileRow = 0; fileRow < height; ++fileRow) {
        for (int column = 0; column < width; ++column) {
            uint8_t rgb[3];
            colour(height - 1 - fileRow, column, rgb);
            // TGA stores pixels as blue, green, red. Three bytes are written for each pixel on
            // this path, which is the layout of depth 24.
            data.insert(data.end(), {rgb[2], rgb[1], rgb[0]});
        }
    }
    return Text(tools::MakeTga(2, depth, width, height, false, data));
}

// Asks the callback for the highest row first, as TGA images by default start at the bottom. Alpha
// stays last while red and blue change places.
std::string RgbaTga(int width, int height, const std::function<void(int row, int column, uint8_t* rgba)>& colour) {
    std::vector<uint8_t> data;
    for (int fileRow = 0; fileRow < height; ++fileRow) {
        for (int column = 0; column < width; ++column) {
            uint8_t rgba[4];
            colour(height - 1 - fileRow, column, rgba);
            data.insert(data.end(), {rgba[2], rgba[1], rgba[0], rgba[3]});
        }
    }
    return Text(tools::MakeTga(2, 32, width, height, false, data));
}

namespace {

// A lattice point's value in 0..1 (an integer hash of its coordinates and the seed).
double LatticeValue(int x, int y, uint32_t seed) {
    // Unsigned arithmetic wraps, so the same point and seed give the same value on each run. The
    // shifts and multiplications spread the input bits before the low 24 are scaled, with both 0
    // and 1 possible.
    uint32_t h = seed * 0x9E3779B1u ^ uint32_t(x) * 0x85EBCA77u ^ uint32_t(y) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return double(h & 0xFFFFFF) / double(0xFFFFFF);
}

// Blends the four lattice points around (u, v). It repeats with period 1 in both directions, and
// cells must be at least 1 for the remainders below.
double LatticeNoise(double u, double v, int cells, uint32_t seed) {
    const double x = (u - std::floor(u)) * cells, y = (v - std::floor(v)) * cells;
    // The remainder matters when a tiny negative u has its fraction rounded up to 1, which would
    // give the index cells.
    const int x0 = int(x) % cells, y0 = int(y) % cells;
    // The last cell wraps to the first point, which closes the seam. With 4 cells, u = 0.9 gives x
    // = 3.6 and blends points 3 and 0 with a weight of 0.648 for point 0.
    const int x1 = (x0 + 1) % cells, y1 = (y0 + 1) % cells;
    // The curve is flat at 0 and 1, so the slope does not jump from one cell to the next.
    auto smooth = [](double t) { return t * t * (3 - 2 * t); };
    const double fx = smooth(x - std::floor(x)), fy = smooth(y - std::floor(y));
    const double top = LatticeValue(x0, y0, seed) * (1 - fx) + LatticeValue(x1, y0, seed) * fx;
    const double bottom = LatticeValue(x0, y1, seed) * (1 - fx) + LatticeValue(x1, y1, seed) * fx;
    return top * (1 - fy) + bottom * fy;
}

}  // namespace

// Each octave doubles the cells and halves the weight. Whole cell counts keep every octave
// periodic, and dividing by the total (1.75 for three octaves) keeps the result in 0..1. No
// octaves gives 0.
double TileableNoise(double u, double v, int cells, int octaves, uint32_t seed) {
    double sum = 0, weight = 1, total = 0;
    for (int k = 0; k < octaves; ++k, cells *= 2, weight /= 2) {
        sum += weight * LatticeNoise(u, v, cells, seed + uint32_t(k));
        total += weight;
    }
    return total > 0 ? sum / total : 0;
}

// Three bytes a pixel in the callback's own order, without header, padding or row reversal.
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

// Writes 16 patches of 33 by 33 heights, each led by its lowest and highest value. The callback is
// asked several times for the same point, so it must return the same height each time.
std::string HeightfieldTile(bool wide, bool textures,
                            const std::function<int(int patch, int row, int column)>& heights) {
    std::string out;
    auto put16 = [&out](int v) {
        out += char(v & 0xff);
        out += char((v >> 8) & 0xff);
    };
    for (int patch = 0; patch < 16; ++patch) {
        // Starting bounds lie outside the range of the heights, so the first sample replaces both.
        int lo = 1 << 30, hi = -(1 << 30);
        for (int r = 0; r < 33; ++r)
            for (int c = 0; c < 33; ++c) {
                lo = std::min(lo, heights(patch, r, c));
                hi = std::max(hi, heights(patch, r, c));
            }
        if (wide) {
            // A wide patch begins with two 0xff bytes and uses 16-bit values. Without textures it
            // takes 2184 bytes, against 1091 for a narrow one, where each height keeps only its
            // low byte.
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
        // The 32 by 32 texels add 2048 bytes to a patch. Numbers up to 15 fit in the five blue
        // bits and leave the red ones untouched.
        for (int t = 0; textures && t < 32 * 32; ++t)
            put16(0xf800 + patch);  // red, the patch number in blue
    }
    return out;
}

std::string WaterDat(const std::vector<WaterBody>& bodies) {
    std::string out;
    PutRaw(&out, int32_t(0));
    PutRaw(&out, int32_t(bodies.size()));
    for (const WaterBody& b : bodies) {
        PutRaw(&out, b.flags);
        for (float f : {b.height, b.scale, b.depthRange})
            PutRaw(&out, f);
        // Blue is the lowest byte and the top one stays zero: red 0x11, green 0x22, blue 0x33 give
        // 0x00112233, stored as 33 22 11 00.
        PutRaw(&out, uint32_t(b.blue) | uint32_t(b.green) << 8 | uint32_t(b.red) << 16);
        PutRaw(&out, b.opacity);
        PutRaw(&out, uint32_t(b.specularBlue) | uint32_t(b.specularGreen) << 8 | uint32_t(b.specularRed) << 16);
        for (float f : {b.specularPower, b.fresnel1, b.fresnel2, b.velocity, b.spare, b.amplitude})
            PutRaw(&out, f);
        // Points are pairs of values, so the count is half the list. The loop stops at the last
        // full pair, which keeps both in step: five values give a count of 2 and four values
        // written.
        PutRaw(&out, int32_t(b.points.size() / 2));
        for (size_t i = 0; i + 1 < b.points.size(); i += 2) {
            PutRaw(&out, b.points[i]);
            PutRaw(&out, b.points[i + 1]);
        }
    }
    return out;
}

}  // namespace terrainwriter
