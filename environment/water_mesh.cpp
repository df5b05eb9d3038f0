// Water meshes: the uniform builder of 50-unit cells run on a body's first draw, the adaptive builder written into
// the mesh file "water.dat.lod", the file's reader and the draw.
#include <cmath>
#include <cstring>
#include <vector>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "core/log.h"
#include "environment/polygon.h"
#include "environment/terrain_local.h"
#include "environment/v3d_terrain_queries.h"
#include "environment/v3d_water.h"
#include "environment/v3d_water_draw.h"
#include "models/v3d_model.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"

namespace {

constexpr float kCell = 50.0f;
constexpr int kVertexBytes = 32;
constexpr int kWaterDecl = 0;

struct MeshVertex {
    float x, y, ground;
};
struct MeshCell {
    float x0, y0, x1, y1;
    int32_t corner[4];  // c0 (x0, y0), c1 (x1, y0), c2 (x1, y1), c3 (x0, y1)
    int32_t centre;     // -1 without one
};

// One body's build: its local frame, its polygon, the vertex and cell lists and (adaptive) the shared grid.
struct Builder {
    V3DTERRAIN* terrain;
    const V3DWATER* body;
    bool adaptive;
    double originX, originY;
    float surface, size;
    V3DPOLYVERTEX* polygon = nullptr;
    // The bounds of the body's outline in the local frame (unusable unless every point is finite).
    struct {
        double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY, gap = 0;
        bool finite = true;
    } outline;
    std::vector<MeshVertex> vertices;
    std::vector<MeshCell> cells;
    int gridSide = 0;  // nodes a side (adaptive)
    std::vector<int32_t> grid;
    bool overflow = false;

    Builder(V3DTERRAIN* t, const V3DWATER* b, bool adaptiveBuild)
        : terrain(t), body(b), adaptive(adaptiveBuild), originX(b->box.minX), originY(b->box.minY), surface(b->height) {
        double extent = std::fmax(double(b->box.maxX) - b->box.minX, double(b->box.maxY) - b->box.minY);
        size = kCell;
        while (size < extent)
            size *= 2;
        for (int i = 0; i < b->pointCount; ++i) {
            const double x = b->points[2 * i] - originX, y = b->points[2 * i + 1] - originY;
            V3D_PolyAddPoint(x, y, &polygon);
            outline.minX = std::fmin(outline.minX, x);
            outline.maxX = std::fmax(outline.maxX, x);
            outline.minY = std::fmin(outline.minY, y);
            outline.maxY = std::fmax(outline.maxY, y);
            outline.finite = outline.finite && std::isfinite(x) && std::isfinite(y);
        }
        // Far enough apart that no rounding of the library's crossing tests could join a square and the outline.
        outline.gap =
            1e-6 *
            (1.0 + std::fmax(std::fmax(std::fabs(outline.minX), std::fabs(outline.maxX)),
                             std::fmax(std::fmax(std::fabs(outline.minY), std::fabs(outline.maxY)), double(size))));
        if (adaptive) {
            gridSide = int(size / kCell) + 1;
            grid.assign(size_t(gridSide) * size_t(gridSide), -1);
        }
    }
    ~Builder() { V3D_PolyFree(polygon); }

    float Ground(float x, float y) const { return V3D_GetDisplacementHeight(terrain, originX + x, originY + y); }
    int Node(float x, float y) const { return int(x / kCell) + int(y / kCell) * gridSide; }
    int32_t Vertex(float x, float y) {
        int32_t* shared = adaptive ? &grid[size_t(Node(x, y))] : nullptr;
        if (shared && *shared >= 0)
            return *shared;
        if (adaptive && vertices.size() >= size_t(V3D_WATER_MESH_MAX_VERTICES)) {
            overflow = true;
            return 0;
        }
        vertices.push_back(MeshVertex{x, y, Ground(x, y)});
        auto index = int32_t(vertices.size() - 1);
        if (shared)
            *shared = index;
        return index;
    }
    float GroundOf(int32_t index) const { return vertices[size_t(index)].ground; }

    // The four quadrants of a cell: lower left, lower right, upper left, upper right; five new vertices.
    void Split(const MeshCell& c, MeshCell* q) {
        float mx = (c.x0 + c.x1) * 0.5f, my = (c.y0 + c.y1) * 0.5f;
        int32_t bottom = Vertex(mx, c.y0), right = Vertex(c.x1, my), top = Vertex(mx, c.y1), left = Vertex(c.x0, my);
        int32_t centre = Vertex(mx, my);
        q[0] = MeshCell{c.x0, c.y0, mx, my, {c.corner[0], bottom, centre, left}, -1};
        q[1] = MeshCell{mx, c.y0, c.x1, my, {bottom, c.corner[1], right, centre}, -1};
        q[2] = MeshCell{c.x0, my, mx, c.y1, {left, centre, top, c.corner[3]}, -1};
        q[3] = MeshCell{mx, my, c.x1, c.y1, {centre, right, c.corner[2], top}, -1};
    }

    // Whether the polygon library finds the cell's square and the body apart (0), nested (1, 2) or crossing (3).
    int Overlap(const MeshCell& c) {
        // A square clear of the outline's bounds is apart from it, as the library would find at more cost.
        if (outline.finite && polygon &&
            (c.x0 > outline.maxX + outline.gap || c.x1 < outline.minX - outline.gap ||
             c.y0 > outline.maxY + outline.gap || c.y1 < outline.minY - outline.gap))
            return 0;
        V3DPOLYVERTEX* square = nullptr;
        V3D_PolyAddPoint(c.x0, c.y1, &square);
        V3D_PolyAddPoint(c.x1, c.y1, &square);
        V3D_PolyAddPoint(c.x1, c.y0, &square);
        V3D_PolyAddPoint(c.x0, c.y0, &square);
        int code = 0;
        V3D_PolyFreeResult(V3D_PolyIntersect(square, polygon, &code));
        V3D_PolyFree(square);
        return code;
    }

    // An adaptive cell that need not be split: the surface on one side of all four corners and the ground flat to
    // within 5% of the depth range (weighted by alpha) along its edges and its c0-c2 diagonal.
    bool FlatEnough(const MeshCell& c) const {
        float h[4];
        for (int i = 0; i < 4; ++i)
            h[i] = GroundOf(c.corner[i]);
        bool above = true, below = true;
        for (float v : h) {
            above = above && surface >= v;
            below = below && surface <= v;
        }
        if (!above && !below)
            return false;
        float mx = (c.x0 + c.x1) * 0.5f, my = (c.y0 + c.y1) * 0.5f;
        const float mid[4] = {Ground(mx, c.y0), Ground(c.x1, my), Ground(mx, c.y1), Ground(c.x0, my)};
        float worst = std::fabs((h[0] + h[2]) * 0.5f - Ground(mx, my));
        for (int e = 0; e < 4; ++e)
            worst = std::fmax(worst, std::fabs((h[e] + h[(e + 1) & 3]) * 0.5f - mid[e]));
        return worst * (1.0f / body->depthRange) * body->alpha < 0.05f;
    }

    void Keep(const MeshCell& c) {
        if (adaptive) {
            bool dry = true;
            for (int32_t v : c.corner)
                dry = dry && GroundOf(v) > surface;
            if (dry)
                return;
        }
        cells.push_back(c);
    }

    void Fill(MeshCell c) {
        while (c.x1 - c.x0 > kCell && !overflow) {
            if (adaptive && FlatEnough(c))
                break;
            MeshCell q[4];
            Split(c, q);
            for (int i = 0; i < 3; ++i)
                Fill(q[i]);
            c = q[3];
        }
        if (!overflow)
            Keep(c);
    }

    void Classify(MeshCell c) {
        while (c.x1 - c.x0 > kCell && !overflow) {
            int code = Overlap(c);
            if (code == 0)
                return;
            if (code != 3)
                return Fill(c);
            MeshCell q[4];
            Split(c, q);
            for (int i = 0; i < 3; ++i)
                Classify(q[i]);
            c = q[3];
        }
        Fill(c);
    }

    void Build() {
        int32_t c0 = Vertex(0, 0), c1 = Vertex(size, 0), c2 = Vertex(size, size), c3 = Vertex(0, size);
        Classify(MeshCell{0, 0, size, size, {c0, c1, c2, c3}, -1});
    }

    // Plain cells give (c0, c1, c2), (c0, c2, c3); an adaptive cell with a finer neighbour on an edge becomes a fan
    // from its centre through every grid vertex of its outline, so that no crack opens along that edge.
    std::vector<int32_t> Indices() {
        std::vector<int32_t> out;
        for (MeshCell& c : cells) {
            std::vector<int32_t> ring;
            if (adaptive && c.x1 - c.x0 > kCell)
                ring = Outline(c);
            if (ring.size() <= 4) {
                out.insert(out.end(), {c.corner[0], c.corner[1], c.corner[2], c.corner[0], c.corner[2], c.corner[3]});
                continue;
            }
            c.centre = Vertex((c.x0 + c.x1) * 0.5f, (c.y0 + c.y1) * 0.5f);
            for (size_t i = 0; i < ring.size(); ++i)
                out.insert(out.end(), {c.centre, ring[i], ring[(i + 1) % ring.size()]});
        }
        return out;
    }

    // The grid vertices on a cell's outline counter-clockwise from c0.
    std::vector<int32_t> Outline(const MeshCell& c) const {
        int n = int((c.x1 - c.x0) / kCell), i0 = int(c.x0 / kCell), j0 = int(c.y0 / kCell);
        std::vector<int32_t> ring;
        auto at = [&](int i, int j) {
            int32_t v = grid[size_t(i + j * gridSide)];
            if (v >= 0)
                ring.push_back(v);
        };
        for (int k = 0; k < n; ++k)
            at(i0 + k, j0);
        for (int k = 0; k < n; ++k)
            at(i0 + n, j0 + k);
        for (int k = n; k > 0; --k)
            at(i0 + k, j0 + n);
        for (int k = n; k > 0; --k)
            at(i0, j0 + k);
        return ring;
    }

    void PutVertices(uint8_t* out) const {
        for (const MeshVertex& v : vertices) {
            const float values[8] = {v.x, v.y, 0.0f, 0.0f, 0.0f, 1.0f, v.ground, 0.0f};
            for (int k = 0; k < 8; ++k)
                WriteLeFloat(out + k * 4, values[k]);
            out += kVertexBytes;
        }
    }
};

// Creates the body's buffers and fills them from the bytes given (vertices, then 32-bit indices); 0 and flag bit
// 30 when a buffer cannot be had.
int MakeBuffers(V3DWATER* body, int vertexCount, int indexCount, const uint8_t* vertexBytes,
                const uint8_t* indexBytes) {
    body->vertices = V3D_CreateVertexBuffer(kWaterDecl, vertexCount, 0, 1, 0);
    body->indices = body->vertices ? V3D_CreateIndexBuffer(indexCount, 0, 1, 1, 0) : nullptr;
    void* v = body->indices ? V3D_LockVertexBuffer(body->vertices, vertexCount) : nullptr;
    if (v) {
        memcpy(v, vertexBytes, size_t(vertexCount) * kVertexBytes);
        V3D_UnlockVertexBuffer(body->vertices);
    }
    void* i = v ? V3D_LockIndexBuffer(body->indices, indexCount) : nullptr;
    if (i) {
        memcpy(i, indexBytes, size_t(indexCount) * 4);
        V3D_UnlockIndexBuffer(body->indices);
        return 1;
    }
    V3D_DestroyVertexBuffer(body->vertices);
    V3D_DestroyIndexBuffer(body->indices);
    body->vertices = nullptr;
    body->indices = nullptr;
    body->flags |= V3D_WATER_MESH_FAILED;
    return 0;
}

std::vector<uint8_t> IndexBytes(const std::vector<int32_t>& indices) {
    std::vector<uint8_t> out(indices.size() * 4);
    for (size_t k = 0; k < indices.size(); ++k)
        WriteLe32(&out[k * 4], indices[k]);
    return out;
}

// The table of the mesh file as the terrain keeps it.
struct MeshIndex {
    int32_t count;
    V3DWATERMESHENTRY entries[1];
};

}  // namespace

int V3D_BuildWaterMesh(V3DTERRAIN* terrain, V3DWATER* body) {
    if (!terrain || !body || body->pointCount <= 0 || (body->flags & V3D_WATER_MESH_FAILED))
        return 0;
    Builder b(terrain, body, false);
    b.Build();
    std::vector<int32_t> indices = b.Indices();
    std::vector<uint8_t> vertexBytes(b.vertices.size() * kVertexBytes);
    b.PutVertices(vertexBytes.data());
    return MakeBuffers(body, int(b.vertices.size()), int(indices.size()), vertexBytes.data(),
                       IndexBytes(indices).data());
}

void V3D_WriteWaterMesh(V3DTERRAIN* terrain, V3DWATER* body, FILE* file, V3DWATERMESHENTRY* entry) {
    *entry = V3DWATERMESHENTRY{};
    if (!terrain || !body || !file || body->pointCount <= 0 || (body->flags & V3D_WATER_MESH_FAILED))
        return;
    Builder b(terrain, body, true);
    b.Build();
    std::vector<int32_t> indices = b.Indices();
    long offset = ftell(file);
    if (b.overflow || b.vertices.size() > size_t(V3D_WATER_MESH_MAX_VERTICES) || offset <= 0 || offset > INT32_MAX) {
        LogPrintf(0, "water.dat.lod: no mesh stored for a body of %d points\n", body->pointCount);
        return;
    }
    std::vector<uint8_t> block(b.vertices.size() * kVertexBytes);
    b.PutVertices(block.data());
    std::vector<uint8_t> indexBytes = IndexBytes(indices);
    block.insert(block.end(), indexBytes.begin(), indexBytes.end());
    if (fwrite(block.data(), 1, block.size(), file) != block.size())
        return;
    *entry = V3DWATERMESHENTRY{int32_t(offset), int32_t(b.vertices.size()), int32_t(indices.size())};
}

void V3D_OpenWaterMeshFile(V3DTERRAIN* terrain) {
    if (!terrain)
        return;
    V3D_DropWaterMeshIndex(terrain);
    terrain->waterMeshDir = V3D_TerrainDataDir;
    snprintf(terrain->waterMeshFile, sizeof terrain->waterMeshFile, "%s", "water.dat.lod");
    int count = V3D_GetWaterCount(terrain);
    VFFILE* file = VF_Open(terrain->waterMeshDir, terrain->waterMeshFile, "rb");
    std::vector<uint8_t> bytes;
    bool read = file && ReadRest(file, &bytes);
    VF_Close(file);
    // The table of one entry per body must lie after the version word.
    size_t tableBytes = size_t(count) * V3D_WATER_ENTRY_BYTES;
    auto* index = static_cast<MeshIndex*>(
        read && count > 0 && bytes.size() >= 4 && ReadLe32(bytes.data()) == 1 && bytes.size() - 4 >= tableBytes
            ? V3D_Malloc(sizeof(MeshIndex) + size_t(count) * sizeof(V3DWATERMESHENTRY))
            : nullptr);
    if (!index) {
        terrain->waterMeshDir = nullptr;
        terrain->waterMeshFile[0] = '\0';
        return;
    }
    index->count = count;
    const uint8_t* table = bytes.data() + bytes.size() - tableBytes;
    for (int k = 0; k < count; ++k) {
        const uint8_t* e = table + size_t(k) * V3D_WATER_ENTRY_BYTES;
        V3DWATERMESHENTRY& entry = index->entries[k];
        entry = V3DWATERMESHENTRY{ReadLe32(e), ReadLe32(e + 4), ReadLe32(e + 8)};
        // A block that leaves the file, too many vertices or a partial triangle: no stored mesh for this body.
        int64_t end = int64_t(entry.offset) + int64_t(entry.vertexCount) * kVertexBytes + int64_t(entry.indexCount) * 4;
        if (entry.offset < 4 || entry.vertexCount <= 0 || entry.vertexCount > V3D_WATER_MESH_MAX_VERTICES ||
            entry.indexCount <= 0 || entry.indexCount % 3 != 0 || end > int64_t(bytes.size() - tableBytes))
            entry = V3DWATERMESHENTRY{};
    }
    terrain->waterMeshIndex = index;
}

int V3D_LoadWaterMesh(V3DTERRAIN* terrain, int entry, V3DWATER* body) {
    auto* index = terrain ? static_cast<MeshIndex*>(terrain->waterMeshIndex) : nullptr;
    if (!index || !body || entry < 1 || entry > index->count || index->entries[entry - 1].offset == 0)
        return 0;
    const V3DWATERMESHENTRY& e = index->entries[entry - 1];
    VFFILE* file = VF_Open(terrain->waterMeshDir, terrain->waterMeshFile, "rb");
    if (!file)
        return 0;
    size_t vertexBytes = size_t(e.vertexCount) * kVertexBytes, indexBytes = size_t(e.indexCount) * 4;
    std::vector<uint8_t> block(vertexBytes + indexBytes);
    bool read = VF_Seek(file, e.offset, 0) == 0 && VF_Read(block.data(), 1, block.size(), file) == block.size();
    VF_Close(file);
    if (!read)
        return 0;
    // Every index must name a vertex of the block.
    for (size_t k = 0; k < size_t(e.indexCount); ++k) {
        int32_t v = ReadLe32(block.data() + vertexBytes + k * 4);
        if (v < 0 || v >= e.vertexCount)
            return 0;
    }
    return MakeBuffers(body, e.vertexCount, e.indexCount, block.data(), block.data() + vertexBytes);
}

void V3D_DrawWaterBody(V3DTERRAIN* terrain, V3DWATER* body, V3DCAMERA* camera) {
    if (!body || !camera)
        return;
    if (body->pointCount == -1) {
        const V3DMESHPART* part = reinterpret_cast<V3DWATERCAPTURE*>(body)->part;
        if (!part || !part->vertexBuffer || !part->indexBuffer || part->triangleCount <= 0)
            return;
        const float placed[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        V3D_SetVertexShaderConstants(1, placed, 10);
        V3D_DrawIndexed(part->vertexBuffer, part->indexBuffer, part->firstVertex, part->vertexCount, part->firstIndex,
                        part->triangleCount);
        return;
    }
    if (body->pointCount <= 0)
        return;
    if (!body->vertices) {
        int k = terrain && terrain->waterMeshIndex ? V3D_ListFindData(body, terrain->waterBodies, nullptr) + 1 : 0;
        if ((k < 1 || !V3D_LoadWaterMesh(terrain, k, body)) && !V3D_BuildWaterMesh(terrain, body))
            return;
    }
    const float offset[4] = {float(body->box.minX - camera->posD[0]), float(body->box.minY - camera->posD[1]),
                             float(body->height - camera->posD[2]), 0.0f};
    V3D_SetVertexShaderConstants(1, offset, 10);
    V3D_DrawIndexed(body->vertices, body->indices, 0, body->vertices->capacity, 0, body->indices->capacity / 3);
}
