// The tetrahedral mesh text of a soft body node ("v", "t", "l" and "o" lines), the linking of the node's surface
// vertices to the file's tetrahedra, and the read-back of linked positions from the simulated tetrahedral mesh.
#pragma once

#include <cstdint>
#include <vector>

struct VFDIR;
struct VFFILE;

// One surface position hung inside a tetrahedron.
struct SoftBodyLink {
    int32_t tetrahedron;  // 4 x the tetrahedron's number (its first corner in the index array); -1 while unmatched
    float position[3];
    float weights[4];  // barycentric b0..b3, summing to 1
};

// What a tetrahedral mesh text holds, axes turned to z up.
struct TetMeshText {
    std::vector<float> vertices;      // three per "v" line, simulation units
    std::vector<int32_t> tetrahedra;  // four per "t" line, each below the vertex count
    std::vector<SoftBodyLink> links;  // one per "l" line with the position of its "o" line
};

// Limits on a file's counts: past them the file is refused.
constexpr int kMaxTetMeshVertices = 65536;
constexpr int kMaxTetMeshTetrahedra = 65536;
constexpr int kMaxTetMeshLinks = 65536;

// Reads the text line by line (lines of other kinds are ignored). False, with a log line, when the file has no
// vertex, a line of a known kind lacks a field or holds a number that is not finite, a count passes its limit, a
// tetrahedron names a vertex the file lacks, a link names a tetrahedron the file lacks, or a link has no surface
// point line.
bool ReadTetMeshText(VFFILE* file, const char* name, TetMeshText* out);
// The same through the file layer; false when the file cannot be opened.
bool ReadTetMeshFile(VFDIR* dir, const char* path, TetMeshText* out);

// Welds the node's positions (game units, count triples) into links (same place within 0.05 on every axis: one
// link) and matches each link to the first file link within 0.005 on every axis of its position in simulation units
// (x 0.01), taking that link's tetrahedron and weights. An unmatched link keeps tetrahedron -1.
void LinkSoftBodyVertices(const float* positions, int count, const std::vector<SoftBodyLink>& fileLinks,
                          std::vector<SoftBodyLink>* links, std::vector<int32_t>* vertexMap);

// Where a link sits in game units: its tetrahedron's corners (positions P, vertexCount triples; indices I,
// indexCount of them) blended by its weights, less the origin (simulation units), x 100. A link without a
// tetrahedron, or whose corners fall outside the buffers, keeps its rest position.
void SoftBodyLinkPosition(const SoftBodyLink& link, const float* positions, int vertexCount, const int32_t* indices,
                          int indexCount, const float origin[3], float out[3]);

// The simulated vertex that pinning the link holds: its tetrahedron's corner of the largest weight; -1 when the link
// has no tetrahedron or that corner is not below vertexCount.
int SoftBodyPinVertex(const SoftBodyLink& link, const std::vector<int32_t>& tetrahedra, int vertexCount);

// A diagnostic: whether linking these node positions against these file links gives exactly these links and this
// vertex map (tetrahedra equal, weights within 0.005).
bool SoftBodyCheckLinks(const std::vector<SoftBodyLink>& links, const std::vector<int32_t>& vertexMap,
                        const std::vector<float>& positions, const std::vector<SoftBodyLink>& fileLinks);
