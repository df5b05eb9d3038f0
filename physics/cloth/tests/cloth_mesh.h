// A model node built by hand for the cloth tests: vertices and triangles per mesh part, laid out as the model reader
// does (the parts' vertex and index arrays are slices of the node's).
#pragma once

#include <array>
#include <vector>

#include "models/v3d_model.h"

struct ClothMesh {
    struct Part {
        std::vector<std::array<float, 3>> positions;
        std::vector<uint16_t> indices;  // relative to the part's first vertex
    };

    explicit ClothMesh(std::vector<Part> parts) : source(std::move(parts)) {
        for (const Part& p : source) {
            for (const auto& pos : p.positions)
                vertices.push_back({{pos[0], pos[1], pos[2]}, {0.0f, 0.0f, 1.0f}, 0.25f, 0.75f});
            indices.insert(indices.end(), p.indices.begin(), p.indices.end());
        }
        node.vertexCount = static_cast<int32_t>(vertices.size());
        node.vertices = vertices.data();
        node.indices = indices.data();
        node.triangleCount = static_cast<int32_t>(indices.size() / 3);
        meshParts.resize(source.size());
        size_t v = 0, i = 0;
        for (size_t k = 0; k < source.size(); ++k) {
            meshParts[k].vertexCount = static_cast<int32_t>(source[k].positions.size());
            meshParts[k].triangleCount = static_cast<int32_t>(source[k].indices.size() / 3);
            meshParts[k].vertices = vertices.data() + v;
            meshParts[k].indices = indices.data() + i;
            v += source[k].positions.size();
            i += source[k].indices.size();
        }
        node.partCount = static_cast<int32_t>(meshParts.size());
        node.parts = meshParts.data();
    }

    ClothMesh(const ClothMesh&) = delete;  // the node points into the vectors
    ClothMesh& operator=(const ClothMesh&) = delete;

    // An n x n grid of vertices spaced by step in the x/y plane at height z, two triangles per cell, one part.
    static ClothMesh Grid(int n, float step, float z = 0.0f) {
        Part p;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                p.positions.push_back({x * step, y * step, z});
        for (int y = 0; y + 1 < n; ++y)
            for (int x = 0; x + 1 < n; ++x) {
                const auto a = static_cast<uint16_t>(y * n + x);
                const auto b = static_cast<uint16_t>(a + 1), c = static_cast<uint16_t>(a + n),
                           d = static_cast<uint16_t>(a + n + 1);
                p.indices.insert(p.indices.end(), {a, b, d, a, d, c});
            }
        return ClothMesh({p});
    }

    std::vector<Part> source;
    std::vector<V3DVERTEX> vertices;
    std::vector<uint16_t> indices;
    std::vector<V3DMESHPART> meshParts;
    V3DNODE node{};
};
