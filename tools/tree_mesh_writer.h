// Writer of tree mesh files (the header, LOD mesh blocks of parts, collision shapes and the billboard block), for
// the sample data, the tests and the fuzz seeds. Unused header words are written as zero.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace treemeshwriter {

struct Vertex {
    float position[3] = {0, 0, 0};
    float normal[3] = {0, 0, 1};
    float uv[2] = {0, 0};
    float sway[2] = {0, 0};  // stiffness (1: held still, 0: turned wholly with the wind), flutter weight
    float leaf[3] = {0, 1, 1};
    float tangent[3] = {1, 0, 0};
};

struct Part {
    std::string material, texture1, texture2;
    int32_t passKey = 0;
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;  // 3 per triangle, numbered from the part's first vertex
};

struct Mesh {
    std::vector<Part> parts;
};

struct Shape {
    int32_t kind = 0;  // 0 sphere, 1 cylinder, 2 box, 3 cone
    float offset[3] = {0, 0, 0};
    float size[3] = {0, 0, 0};
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct Billboard {
    float halfWidth = 0, height = 0, uStart = 0, uWidth = 1, vStart = 0, vHeight = 1;
    std::string texture1, texture2;
    int32_t viewCount = 1;
};

struct TreeMesh {
    float radius = 0, height = 0;
    uint8_t canopy = 0;
    std::vector<Mesh> meshes;  // finest first
    std::vector<Shape> shapes;
    Billboard billboard;
};

std::string Write(const TreeMesh& tree);

// A tree of the given size: `lods` meshes of quads crossing at the trunk (one more quad per coarser level is left
// out), one shape of each kind (sphere crown, cylinder trunk, box root, cone) and a billboard.
TreeMesh SampleTree(float radius, float height, int lods, const std::string& texture);

}  // namespace treemeshwriter
