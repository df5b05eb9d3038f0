// The screen-space surface of a particle fluid: every particle is splatted as a disc into a grid laid over the screen
// (summed kernel weights and the nearest depth per grid point), the depths are smoothed without crossing
// discontinuities, the region above a weight threshold is triangulated by marching squares (optionally merging full
// interior cells into larger quads), and the vertices go back into the scene through the inverse camera matrix with
// accumulated normals. The mesh is collected into caller-supplied buffers.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/physics_sdk/fluid.h"

// Where Fetch writes the mesh: position and normal buffers (3 floats each, with their byte strides), the index buffer
// (16-bit when flags bit 0 is set, else 32-bit), the maxima of each and where the counts go.
struct FluidMeshData {
    static constexpr uint32_t k16BitIndices = 0x1;
    void* positions = nullptr;
    uint32_t positionStride = 12;
    void* normals = nullptr;
    uint32_t normalStride = 12;
    uint32_t maxVertices = 0;
    uint32_t* vertexCount = nullptr;
    void* indices = nullptr;
    uint32_t maxIndices = 0;
    uint32_t* indexCount = nullptr;
    uint32_t flags = 0;
};

struct FluidSurfaceMesherDesc {
    float screenSpacing = 5.0f;    // pixels between grid points
    float threshold = 0.5f;        // weight that separates inside from outside
    float particleRadius = 0.05f;  // scene units
    uint32_t levels = 1;           // cell levels of the merging triangulation (1: plain marching squares), at most 10
    uint32_t depthSmoothing = 0;   // passes of the depth filter
    uint32_t vertexSmoothing = 0;  // passes of the screen-space vertex filter
    const float* projection = nullptr;  // 16 floats, copied
    uint32_t width = 512, height = 512;
    bool winding = true;  // false: every triangle reversed
    FluidMeshData meshData;
};

class FluidSurfaceMesher {
public:
    struct Vec3 {
        float x, y, z;
    };
    static constexpr uint32_t kMaxLevels = 10;
    // A grid beyond this many points has its spacing raised until it fits.
    static constexpr uint64_t kMaxGridPoints = 1u << 20;

    explicit FluidSurfaceMesher(const FluidSurfaceMesherDesc& desc);

    void SetParticleData(const nx::ParticleData& data) { particles_ = data; }
    const nx::ParticleData& GetParticleData() const { return particles_; }
    void SetMeshData(const FluidMeshData& data) { meshData_ = data; }
    const FluidMeshData& GetMeshData() const { return meshData_; }
    // Fitted to the output budget first.
    void SetScreenSpacing(float spacing);
    float GetScreenSpacing() const { return spacing_; }
    void SetLevels(uint32_t levels);
    uint32_t GetLevels() const { return levels_; }
    void SetDepthSmoothing(uint32_t passes) { depthSmoothing_ = passes; }
    uint32_t GetDepthSmoothing() const { return depthSmoothing_; }
    void SetVertexSmoothing(uint32_t passes) { vertexSmoothing_ = passes; }
    uint32_t GetVertexSmoothing() const { return vertexSmoothing_; }
    void SetWinding(bool winding) { winding_ = winding; }
    bool GetWinding() const { return winding_; }
    void SetProjection(const float matrix[16]);
    const float* GetProjection() const { return projection_; }
    const float* GetInverse() const { return inverse_; }
    void SetScreenSize(uint32_t width, uint32_t height);
    uint32_t GetWidth() const { return width_; }
    uint32_t GetHeight() const { return height_; }
    float GetThreshold() const { return threshold_; }
    float GetParticleRadius() const { return radius_; }
    uint32_t GetColumns() const { return columns_; }
    uint32_t GetRows() const { return rows_; }

    // Builds a mesh from the particle data; false (nothing changed) without a position buffer.
    bool Generate();
    // Copies the generated mesh into the mesh data, within its maxima; false when nothing waits.
    bool Fetch();
    bool IsIdle() const { return !busy_; }
    // Smooths the built mesh in all three coordinates, once per depth smoothing pass, and accumulates its normals
    // again.
    void SmoothMesh();

    // The mesh the last Generate built (scene positions, normal sums, three indices a triangle).
    const std::vector<Vec3>& GetVertices() const { return vertices_; }
    const std::vector<Vec3>& GetNormals() const { return normals_; }
    const std::vector<int32_t>& GetIndices() const { return indices_; }

    // The spacing raised until about 9 vertices and 2.5 indices a grid cell fit the maxima.
    static float FitSpacing(float spacing, uint32_t width, uint32_t height, uint32_t maxVertices, uint32_t maxIndices);
    // The adjugate over the determinant; a determinant of exactly 0 is taken as 1.
    static void Invert(const float m[16], float out[16]);
    // Where the weight crosses the threshold between two ends: an end whose weight is within 0.00001 of it, the first
    // end for (nearly) equal weights, else the linear crossing.
    static Vec3 Crossing(const Vec3& a, const Vec3& b, float wa, float wb, float threshold);

private:
    enum CellState : uint8_t { kEmpty, kPartial, kFull, kFullUnmerged, kMerged };

    void ResizeGrids();
    void Splat(uint32_t count);
    void FilterDepths();
    // Vertex of a grid point (made on first use) and of the crossing on the edge to its right or below.
    int32_t PointVertex(uint32_t i, uint32_t j);
    int32_t EdgeVertex(uint32_t i, uint32_t j, bool below, const float* cellDepths, int corner);
    void EmitTriangle(int32_t a, int32_t b, int32_t c);
    // The triangles of a table whose slots all have vertices.
    void Emit(const int32_t* slots, const uint8_t (*triangles)[3], int count);
    // The cases 1-15 of one level-0 cell; answers the case.
    int TriangulateCell(uint32_t i, uint32_t j, bool fullQuads);
    // Calls visit(column, row) for every cell with a corner above the threshold, row by row.
    template <typename Visit>
    void ForEachCellAboveThreshold(Visit visit);
    void Triangulate();
    void TriangulateMerging();
    // The neighbour counts and the filter's records of the vertices; EndFilter stores the filtered positions.
    void StartFilter();
    void EndFilter();
    void FilterVertices(uint32_t passes);
    void Unproject();
    void AccumulateNormals();

    nx::ParticleData particles_;
    FluidMeshData meshData_;
    std::vector<Vec3> vertices_;
    std::vector<Vec3> normals_;
    std::vector<int32_t> indices_;
    std::vector<float> weights_;
    std::vector<float> depths_;
    std::vector<int32_t> pointVertex_;
    std::vector<int32_t> rightEdgeVertex_;
    std::vector<int32_t> belowEdgeVertex_;
    std::vector<uint8_t> levelFlags_[kMaxLevels];
    std::vector<int32_t> neighbourCounts_;
    // A vertex as the vertex filter and the mesh smoothing see it: its place, the sum of its neighbours in this
    // pass and 1 / (neighbour count + 1).
    struct FilterVertex {
        Vec3 position;
        Vec3 sum;
        float share;
    };
    std::vector<FilterVertex> filter_;
    float projection_[16];
    float inverse_[16];
    float spacing_;
    float inverseSpacing_;
    uint32_t width_, height_;
    uint32_t columns_ = 0, rows_ = 0, gridPoints_ = 0;
    float threshold_;
    float radius_;
    float depthRadius_ = 0.0f;  // k: the particle radius in depth units, set by Generate
    uint32_t depthSmoothing_, vertexSmoothing_, levels_;
    bool winding_;
    bool busy_ = false;
};
