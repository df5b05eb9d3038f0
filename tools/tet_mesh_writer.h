// Writes the tetrahedral mesh text of a soft body node: "v", "t", "l" and "o" lines, in the file's own axes
// (simulation units, the second axis up).
#pragma once

#include <array>
#include <string>
#include <vector>

namespace tools {

struct TetMeshLink {
    int tetrahedron;
    std::array<float, 3> weights;  // b0, b1, b2 (b3 is what they leave of 1)
    std::array<float, 3> point;    // the surface point
};

struct TetMesh {
    std::vector<std::array<float, 3>> vertices;
    std::vector<std::array<int, 4>> tetrahedra;
    std::vector<TetMeshLink> links;
};

// The text of the mesh, one line per record, with a comment line first.
std::string TetMeshTextOf(const TetMesh& mesh);

// A cube of the given edge (simulation units) from the origin up, in five tetrahedra, with a surface point linked at
// each of its eight corners.
TetMesh TetMeshCube(float edge);

}  // namespace tools
