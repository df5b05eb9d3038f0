// Test-only builder of mesh collection files of every version (1 to 7), field by field, so that tests and fuzz seeds
// can make the older layouts that the engine reads but no longer writes, and malformed tables on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace collbuilder {

struct Vertex {
    float position[3] = {0, 0, 0};
    float normal[3] = {0, 0, 1};
    float u = 0, v = 0;
    float u2 = 0, v2 = 0;  // version 6 on
    float tangent[3] = {0, 0, 1};
    float binormal[3] = {0, 1, 0};
};

struct Mesh {
    std::string name;  // version 7; empty writes length 0
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;                                        // three a triangle
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // version 2 on
    float boundsMin[3] = {0, 0, 0};                                       // version 3 on
    float boundsMax[3] = {0, 0, 0};
    // Overrides for malformed files: counts written instead of the real ones.
    std::optional<int32_t> triangleCountOverride;
    std::optional<int32_t> vertexCountOverride;
};

struct Collection {
    int32_t version = 7;
    std::string texture = "grass.tga";
    std::string texture2;  // version 6 on; empty writes length 0
    float extraColor[4] = {1, 1, 1, 1};
    float diffuse[4] = {1, 1, 1, 1};
    float specular[4] = {0, 0, 0, 0};
    float selfIllum[4] = {0, 0, 0, 1};
    float shine = 0, shineScale = 0;
    int32_t flags = 0;
    std::vector<Mesh> meshes;
    std::optional<int32_t> meshCountOverride;
};

// The file's bytes in the layout of c.version.
std::vector<uint8_t> Build(const Collection& c);
// A mesh of a quad (two triangles) of the given size in the plane z = height, with bounds set.
Mesh Quad(float size, float height = 0, const std::string& name = "");
// A mesh of n separate triangles (3n vertices) for batch tests.
Mesh Triangles(int n);

}  // namespace collbuilder
