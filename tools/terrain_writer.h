// Test-only writer of the terrain's input files: "hfield.raw" in its three forms, "hfield.cfg", "ecosys.inf" and its
// season files, the PCX ecosystem map, ground TGA images and raw colour maps.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace terrainwriter {

// The height of grid sample (row, column); rows run along +y. The files store the row of largest y first.
using Heights = std::function<double(int row, int column)>;

// n x n little-endian 16-bit samples (signed or unsigned by the value given).
std::string HeightfieldInt16(int side, const Heights& heights);
// width x height little-endian floats.
std::string HeightfieldFloat(int width, int height, const Heights& heights);
// "mode,units,scale,width,height".
std::string HeightfieldConfig(int mode, int unitsPerSample, float scale, int width, int height);

// One ecosystem group of a season file: its layer lines (as the file has them), ambiance lines and leaf value.
struct Group {
    std::vector<std::string> layers;     // "texture,blend,[value3,]surface,value5,min,max,hs0,ls0,hs1,ls1,mat,jump"
    std::vector<std::string> ambiances;  // the text after "ambiance="
};
// A season file of the given version: groups separated by "-end-".
std::string SeasonFile(int version, const std::vector<Group>& groups, int leaf = 0);

struct EcosystemFile {
    std::string map = "ecomap.pcx";
    std::vector<std::string> materials, ambiances;
    std::vector<std::string> blendClasses;  // "w1,w2,w3"
    std::vector<std::string> textures;      // file names or "#r,g,b"
    std::vector<std::pair<int, std::string>> seasons;
    std::vector<float> detail;
    float blendFactor = 1.0f;
};
std::string EcosystemText(const EcosystemFile& file);

// "scrub.inf": the parameter line, each texture with its set lines, the seasons' group lists (groups numbered from
// the first one on), and the density map files.
struct ScrubSet {
    int kind;  // mesh: 1 bush, 2 small, 3 full, 4 low, 5 fern
    float minScale, maxScale, width;
    int red, green, blue;  // 0, 0, 0 reads as white
    float topWeight;
};
struct ScrubTexture {
    std::string file;
    std::vector<ScrubSet> sets;
};
struct ScrubSeason {
    int firstGroup;
    std::vector<std::vector<int>> groups;  // set indices, counted over all textures' sets in file order
};
struct ScrubFile {
    std::string params;  // "lod factor,page quarter,far,near,shader A,shader B,wind"
    std::vector<ScrubTexture> textures;
    std::vector<ScrubSeason> seasons;
    std::vector<std::string> maps;
};
std::string ScrubText(const ScrubFile& file);

// An 8-bit PCX image: rows top first as the file stores them, padded to bytesPerLine = width rounded up to 4.
std::string EcosystemMap(int width, int height, const std::vector<uint8_t>& rows, const std::vector<uint8_t>& palette);
// An uncompressed bottom-up TGA (type 2) of 24 or 32 bits from the colour of each pixel (row 0 at the top).
std::string GroundTga(int width, int height, int depth,
                      const std::function<void(int row, int column, uint8_t* rgb)>& colour);
// An uncompressed bottom-up 32-bit TGA (type 2) from the colour and alpha of each pixel (row 0 at the top).
std::string RgbaTga(int width, int height, const std::function<void(int row, int column, uint8_t* rgba)>& colour);
// Tileable value noise in 0..1 at (u, v) in texture units, repeating every 1 in both: a lattice of `cells` x `cells`
// hashed values smoothly interpolated, plus `octaves` - 1 finer lattices (twice the cells, half the weight each).
// The same seed gives the same field.
double TileableNoise(double u, double v, int cells, int octaves, uint32_t seed);
// Raw RGB bytes, rows first.
std::string ColourMap(int width, int height, const std::function<void(int row, int column, uint8_t* rgb)>& colour);

// A kind-0 tile file: 16 patch records (patch rows outer) of 33 x 33 heights, 8-bit or 16-bit, each followed by
// 32 x 32 R5G6B5 texels when `textures` is set. heights(patch, row, column) gives the stored integer.
std::string HeightfieldTile(bool wide, bool textures,
                            const std::function<int(int patch, int row, int column)>& heights);

// One body of "water.dat": its look (the defaults of a new body) and its polygon, x and y pairs.
struct WaterBody {
    uint32_t flags = 2;
    float height = 0.0f, scale = 0.3f, depthRange = 100.0f;
    uint8_t red = 70, green = 70, blue = 255;
    float opacity = 0.0f;
    uint8_t specularRed = 255, specularGreen = 255, specularBlue = 255;
    float specularPower = 128.0f, fresnel1 = 0.0204f, fresnel2 = 5.0f, velocity = 10.0f, spare = 0.0f, amplitude = 0.1f;
    std::vector<double> points;
};
// "water.dat": a zero word, the body count, then each body's 56-byte record and its points as doubles.
std::string WaterDat(const std::vector<WaterBody>& bodies);

}  // namespace terrainwriter
