// The tetrahedral mesh text writer and a cube made of five tetrahedra.
#include "tools/tet_mesh_writer.h"

#include <cstdio>

namespace tools {

std::string TetMeshTextOf(const TetMesh& mesh) {
    std::string text = "# tetrahedral mesh\n";
    char line[160];
    for (const auto& v : mesh.vertices) {
        std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", v[0], v[1], v[2]);
        text += line;
    }
    for (const auto& t : mesh.tetrahedra) {
        std::snprintf(line, sizeof line, "t %d %d %d %d\n", t[0], t[1], t[2], t[3]);
        text += line;
    }
    for (const TetMeshLink& l : mesh.links) {
        std::snprintf(line, sizeof line, "l %d %.6f %.6f %.6f\no %.6f %.6f %.6f\n", l.tetrahedron, l.weights[0],
                      l.weights[1], l.weights[2], l.point[0], l.point[1], l.point[2]);
        text += line;
    }
    return text;
}

TetMesh TetMeshCube(float edge) {
    TetMesh mesh;
    // Corner i has x = bit 0, up = bit 1, z = bit 2.
    for (int i = 0; i < 8; ++i)
        mesh.vertices.push_back({(i & 1) * edge, ((i >> 1) & 1) * edge, ((i >> 2) & 1) * edge});
    // Four corner tetrahedra around the central one (corners 1, 2, 4, 7).
    mesh.tetrahedra = {{0, 1, 2, 4}, {3, 1, 2, 7}, {5, 1, 4, 7}, {6, 2, 4, 7}, {1, 2, 4, 7}};
    // Each corner sits at full weight on one corner of a tetrahedron that holds it.
    const int holder[8][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {0, 3}, {2, 0}, {3, 0}, {1, 3}};
    for (int i = 0; i < 8; ++i) {
        std::array<float, 3> w{0, 0, 0};
        if (holder[i][1] < 3)
            w[size_t(holder[i][1])] = 1.0f;
        mesh.links.push_back({holder[i][0], w, mesh.vertices[size_t(i)]});
    }
    return mesh;
}

}  // namespace tools
