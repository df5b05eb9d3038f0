// Test-only builders of material pack files ("matpack.vmp", current and old layouts) and V3O overlay files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct PackVariant {
    int32_t materialSet = -1;                // index into the set's material-set names, -1 default
    int32_t textures[4] = {-1, -1, -1, -1};  // texture references (the old layout keeps the first two)
    float diffuse[4] = {1, 1, 1, 1};
    float specular[4] = {0, 0, 0, 1};
    float selfIllum[4] = {0, 0, 0, 1};
    float shine = 0, shineScale = 0;
    uint32_t flags = 0;
    int32_t panel = 0;  // panel layout index (0: none)
    float frame = 0;    // frame position
    float scrollU = 0, scrollV = 0;
    int32_t surfaceName = -1;  // string-table index
    int32_t userValue = 0;
};
struct PackChain {
    std::string name;
    std::vector<PackVariant> variants;
};
struct PackSegment {
    float duration;
    float start[4];
    float rate[4];
};
struct PackTrack {
    int32_t count = 1;
    int32_t variant = 0;
    int32_t offset = 0x24;  // byte offset in the layout the file uses
    std::vector<PackSegment> segments;
};
struct PackEntry {
    uint8_t code = 0;
    uint32_t hash = 0;
    uint16_t width = 4, height = 4;
    uint8_t faces = 1, levels = 1;
    uint8_t keyFlag = 0, keyRed = 0, keyGreen = 0, keyBlue = 0;
    std::string file;
};
struct PackSet {
    std::string name;
    std::vector<std::string> materialSets;
    std::vector<PackChain> chains;
    std::vector<uint32_t> entries;
    std::vector<PackTrack> tracks;
    std::vector<uint32_t> animated;
};
struct MatPack {
    bool oldLayout = false;  // no marker and version, 180-byte variant records
    std::vector<std::string> interfaceTextures;
    std::vector<std::string> strings;
    std::vector<PackEntry> entries;
    std::vector<PackSet> sets;
};
std::vector<uint8_t> MakeMatPack(const MatPack& pack);

struct V3oTriangle {
    int32_t corners[3] = {0, 1, 2};
    float uv[3][2] = {};
    float color[3][3] = {{255, 255, 255}, {255, 255, 255}, {255, 255, 255}};
    float normals[3][3] = {};
    float faceNormal[3] = {0, 0, 1};
    float planeDistance = 0;
    int32_t material = 0;
};
struct V3o {
    uint32_t version = 1;
    std::vector<std::string> materialLines;  // written as given, each followed by "\n"
    int32_t skipRecords = 0;
    std::vector<float> vertices;  // x, y, z per vertex
    std::vector<V3oTriangle> triangles;
    float sphere[4] = {0, 0, 0, 1};  // centre, radius
};
std::vector<uint8_t> MakeV3o(const V3o& object);

}  // namespace tools
