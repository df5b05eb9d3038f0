// The five built-in scrub meshes. "Small" (two crossed quads) is the engine's fixed shape; the others are this
// client's shapes within the same vertex and index counts.
#include <cmath>
#include <vector>

#include "environment/v3d_scrub.h"

namespace {

struct Mesh {
    int kind;
    const char* name;
    std::vector<float> positions, uvs;
    std::vector<uint16_t> indices;
    V3DSCRUBMESH view;

    void Vertex(float x, float y, float z, float u, float v) {
        positions.insert(positions.end(), {x, y, z});
        uvs.insert(uvs.end(), {u, v});
    }
    void Polar(float radius, float degrees, float z, float u, float v) {
        float a = degrees * 3.14159265f / 180;
        Vertex(radius * std::cos(a), radius * std::sin(a), z, u, v);
    }
    void Triangle(int a, int b, int c) { indices.insert(indices.end(), {uint16_t(a), uint16_t(b), uint16_t(c)}); }
};

std::vector<Mesh>* g_meshes = nullptr;

Mesh Small() {
    Mesh m{2, "Small", {}, {}, {}, {}};
    const float p[8][3] = {{1, 0, 0}, {-1, 0, 0}, {1, 0, 1}, {-1, 0, 1}, {0, -1, 0}, {0, 1, 0}, {0, -1, 1}, {0, 1, 1}};
    const float uv[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    for (int i = 0; i < 8; ++i)
        m.Vertex(p[i][0], p[i][1], p[i][2], uv[i % 4][0], uv[i % 4][1]);
    m.indices = {0, 1, 3, 3, 2, 0, 4, 6, 7, 7, 5, 4};
    return m;
}

// Four triangles from the ground ring (radius 1.6) up to a raised core (1.33 high).
Mesh Bush() {
    Mesh m{1, "Bush", {}, {}, {}, {}};
    for (int i = 0; i < 4; ++i)
        m.Polar(1.6f, 90.0f * i, 0, i % 2 ? 1.0f : 0.0f, 1);
    for (int i = 0; i < 4; ++i)
        m.Polar(0.25f, 90.0f * i + 45, 1.33f, 0.5f, 0);
    for (int i = 0; i < 4; ++i)
        m.Triangle(i, (i + 1) % 4, 4 + i);
    return m;
}

// Eight triangles spreading from a raised core (0.92 high) to the ground ring (radius 1.8).
Mesh Full() {
    Mesh m{3, "Full", {}, {}, {}, {}};
    for (int i = 0; i < 8; ++i)
        m.Polar(1.8f, 45.0f * i, 0, i % 2 ? 1.0f : 0.0f, 1);
    for (int i = 0; i < 8; ++i)
        m.Polar(0.2f, 45.0f * i + 22.5f, 0.92f, 0.5f, 0);
    for (int i = 0; i < 8; ++i)
        m.Triangle(i, (i + 1) % 8, 8 + i);
    return m;
}

// Six low quads in a ring (radius 1.2, 0.4 high), each from an inner point to two ground points and a raised one.
Mesh Low() {
    Mesh m{4, "Low", {}, {}, {}, {}};
    for (int i = 0; i < 6; ++i) {
        m.Polar(0.4f, 60.0f * i + 30, 0.2f, 0.5f, 0.5f);  // 3i: inner
        m.Polar(1.2f, 60.0f * i, 0, 0, 1);                // 3i + 1: ground
        m.Polar(1.2f, 60.0f * i + 30, 0.4f, 0.5f, 0);     // 3i + 2: raised rim
    }
    for (int i = 0; i < 6; ++i) {
        int inner = 3 * i, ground = 3 * i + 1, rim = 3 * i + 2, nextGround = 3 * ((i + 1) % 6) + 1;
        m.Triangle(inner, ground, rim);
        m.Triangle(inner, rim, nextGround);
    }
    return m;
}

// Six fronds: a stem quad from the centre outwards and a tip triangle reaching 1 from the centre, 0.35 to 0.47 high;
// two centre points stand for the tuft's base.
Mesh Fern() {
    Mesh m{5, "Fern", {}, {}, {}, {}};
    m.Vertex(0, 0, 0, 0.5f, 1);
    m.Vertex(0, 0, 0.2f, 0.5f, 0.8f);
    for (int i = 0; i < 6; ++i) {
        float a = 60.0f * i, high = 0.35f + 0.12f * float(i % 3) / 2;
        int base = 2 + 5 * i;
        m.Polar(0.1f, a - 15, 0.05f, 0, 1);
        m.Polar(0.1f, a + 15, 0.05f, 1, 1);
        m.Polar(0.6f, a - 8, high, 0, 0.4f);
        m.Polar(0.6f, a + 8, high, 1, 0.4f);
        m.Polar(1.0f, a, high - 0.1f, 0.5f, 0);
        m.Triangle(base, base + 1, base + 3);
        m.Triangle(base + 3, base + 2, base);
        m.Triangle(base + 2, base + 3, base + 4);
    }
    return m;
}

}  // namespace

void V3D_MakeScrubMeshes() {
    if (g_meshes)
        return;
    g_meshes = new std::vector<Mesh>{Bush(), Small(), Full(), Low(), Fern()};
    for (Mesh& m : *g_meshes)
        m.view = V3DSCRUBMESH{m.kind,
                              m.name,
                              int32_t(m.positions.size() / 3),
                              m.positions.data(),
                              m.uvs.data(),
                              int32_t(m.indices.size()),
                              m.indices.data()};
}

void V3D_FreeScrubMeshes() {
    delete g_meshes;
    g_meshes = nullptr;
}

int V3D_GetScrubMeshCount() {
    return g_meshes ? int(g_meshes->size()) : 0;
}

const V3DSCRUBMESH* V3D_GetScrubMesh(int kind) {
    if (g_meshes)
        for (const Mesh& m : *g_meshes)
            if (m.kind == kind)
                return &m.view;
    return nullptr;
}

const char* V3D_GetScrubMeshName(int kind) {
    const V3DSCRUBMESH* mesh = V3D_GetScrubMesh(kind);
    return mesh ? mesh->name : nullptr;
}
