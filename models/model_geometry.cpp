// Model geometry: model bounds, node boxes and Ritter spheres, normals, vertex transforms, the plane, box and sphere
// builders, tangent frames, and the welding of version-4 faces into mesh parts.
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "core/list.h"
#include "math/fast_sqrt.h"
#include "models/model_local.h"
#include "render/material.h"

using namespace v3dmodel;

namespace {

float DistSq(const float* a, const float* b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// Ritter's two passes: the extreme points per axis give the first sphere, then every outside point grows it.
struct Ritter {
    // Null means no point has been seen yet, which lets Scan take its first point without a
    // sentinel value. The pointers refer to the caller's vertex positions, so those must stay in
    // place and unchanged until Start has run.
    const float* lo[3] = {};
    const float* hi[3] = {};
    float box[6];
    Ritter() { EmptyBox(box); }
    void Scan(const float* p) {
        for (int a = 0; a < 3; ++a) {
            // The strict comparisons keep the earlier of two equal points.
            if (!lo[a] || p[a] < lo[a][a])
                lo[a] = p;
            if (!hi[a] || p[a] > hi[a][a])
                hi[a] = p;
        }
        GrowBox(box, p);
    }
    // Takes the axis whose two extreme points lie furthest apart, with ties going to the lower
    // axis, and makes that pair the diameter. At least one point must have been scanned, otherwise
    // the extremes are still null when they are read here; both callers check for that first.
    void Start(float* centre, float* radius) const {
        const float dx = DistSq(lo[0], hi[0]), dy = DistSq(lo[1], hi[1]), dz = DistSq(lo[2], hi[2]);
        int axis = dy > dx ? 1 : 0;
        if (dz > (dx > dy ? dx : dy))
            axis = 2;
        for (int i = 0; i < 3; ++i)
            centre[i] = (lo[axis][i] + hi[axis][i]) * 0.5f;
        *radius = V3D_FastSqrt(DistSq(lo[axis], hi[axis])) * 0.5f;
        // An exact zero spread means that all scanned points coincide. The radius is then forced
        // to 0 rather than left to whatever V3D_FastSqrt gives for zero.
        if (DistSq(lo[axis], hi[axis]) == 0.0f)
            *radius = 0.0f;
    }
    // Enlarges the sphere just enough to reach p while its far side stays put. With the centre at
    // x = 0, radius 1 and p at x = 3, d is 3, the new radius is 2 and the centre moves to x = 1,
    // so the sphere spans -1 to 3.
    static void Grow(const float* p, float* centre, float* radius, float* radiusSq) {
        const float d2 = DistSq(p, centre);
        // Points inside or on the sphere leave it alone. This also keeps the division by d below
        // away from zero, since a point at the centre has a squared distance of 0 and returns
        // here.
        if (d2 <= *radiusSq)
            return;
        const float d = V3D_FastSqrt(d2);
        const float r = (*radius + d) * 0.5f;
        for (int i = 0; i < 3; ++i)
            centre[i] = (r * centre[i] + (d - r) * p[i]) / d;
        *radius = r;
        *radiusSq = r * r;
    }
};

}  // namespace

// ---- Bounds -------------------------------------------------------------------------------------------------------

static void ModelBounds(V3DMODEL* model, float* box, bool all) {
    if (!box)
        return;
    if (!model) {
        std::memset(box, 0, 24);
        return;
    }
    // A first minimum of -V3D_BIG marks the stored bounds as not yet computed. The flag all
    // chooses the walk only while that mark stands; afterwards the stored box is copied out
    // without visiting the nodes, so edits to the geometry show only once the mark is set again.
    // Without a "base" node the mark stays and is copied out as it is.
    if (model->boundsMin[0] == -V3D_BIG) {
        V3DNODE* base = V3D_FindNode("base", model);
        if (base) {
            float b[6];
            if (all)
                V3D_GetSubtreeBoxAll(base, b);
            else
                V3D_GetSubtreeBox(base, b);
            std::memcpy(model->boundsMin, b, 12);
            std::memcpy(model->boundsMax, b + 3, 12);
        }
    }
    std::memcpy(box, model->boundsMin, 12);
    std::memcpy(box + 3, model->boundsMax, 12);
}

void V3D_GetModelBounds(V3DMODEL* model, float* box) {
    ModelBounds(model, box, false);
}
void V3D_GetModelBoundsAll(V3DMODEL* model, float* box) {
    ModelBounds(model, box, true);
}

// Two passes over the same vertices: Scan gathers the box and the extremes, then Grow widens the
// first sphere until it has taken in each vertex. A node without vertices keeps its previous
// bounds.
void V3D_ComputeNodeBounds(V3DNODE* node) {
    if (!node || node->vertexCount < 1 || !node->vertices)
        return;
    Ritter ritter;
    for (int i = 0; i < node->vertexCount; ++i)
        ritter.Scan(node->vertices[i].position);
    float centre[3], radius;
    ritter.Start(centre, &radius);
    float radiusSq = radius * radius;
    for (int i = 0; i < node->vertexCount; ++i)
        Ritter::Grow(node->vertices[i].position, centre, &radius, &radiusSq);
    std::memcpy(node->boxMin, ritter.box, 12);
    std::memcpy(node->boxMax, ritter.box + 3, 12);
    std::memcpy(node->sphereCentre, centre, 12);
    node->sphereRadius = radius;
    node->sphereRadiusSq = radiusSq;
}

// Fills five floats: the centre, the radius and the squared radius. They are zeroed first, so a
// null model or one with no visible vertices yields a zero sphere. Positions are used as stored,
// without applying any node matrix.
void V3D_ComputeModelSphere(V3DMODEL* model, float* sphere) {
    if (!sphere)
        return;
    std::memset(sphere, 0, 20);
    if (!model)
        return;
    Ritter ritter;
    bool any = false;
    for (V3DLISTNODE* e = model->nodes->head; e; e = e->next) {
        auto* node = static_cast<V3DNODE*>(e->data);
        if (node->flags & NODE_HIDDEN)
            continue;
        // The flag is set in the loop's step, so it turns true only if some visible node really
        // supplied a vertex; Start depends on that.
        for (int i = 0; i < node->vertexCount; ++i, any = true)
            ritter.Scan(node->vertices[i].position);
    }
    if (!any)
        return;
    float radius;
    ritter.Start(sphere, &radius);
    float radiusSq = radius * radius;
    for (V3DLISTNODE* e = model->nodes->head; e; e = e->next) {
        auto* node = static_cast<V3DNODE*>(e->data);
        // The growing pass must skip the same nodes as the scan, or hidden geometry would enlarge
        // the sphere.
        if (node->flags & NODE_HIDDEN)
            continue;
        for (int i = 0; i < node->vertexCount; ++i)
            Ritter::Grow(node->vertices[i].position, sphere, &radius, &radiusSq);
    }
    sphere[3] = radius;
    sphere[4] = radiusSq;
}

// Walks the node and its descendants and adds whole triangles, not clipped ones, so the box can
// reach below the height. With height 2 and corners at z = 1, 1 and 3, all three corners are added
// and the lowest z becomes 1.
static void BoxAbove(V3DNODE* node, float* box, float height) {
    if ((node->flags & NODE_BONE) || node->vertexCount > 0) {
        for (int p = 0; p < node->partCount; ++p) {
            const V3DMESHPART& part = node->parts[p];
            for (int t = 0; t < part.triangleCount; ++t) {
                const float* v[3];
                // Indices count from the part's own first vertex, not from the node's.
                for (int k = 0; k < 3; ++k)
                    v[k] = part.vertices[part.indices[3 * t + k]].position;
                if (v[0][2] >= height || v[1][2] >= height || v[2][2] >= height)
                    for (int k = 0; k < 3; ++k)
                        GrowBox(box, v[k]);
            }
        }
    }
    if (node->children)
        for (V3DLISTNODE* e = node->children->head; e; e = e->next)
            BoxAbove(static_cast<V3DNODE*>(e->data), box, height);
}

void V3D_GetModelBoxAbove(float* box, V3DMODEL* model, float height) {
    if (!box)
        return;
    // Emptied before the search, so without a "base" node or a triangle that reaches the height
    // the caller gets the box just as EmptyBox leaves it.
    EmptyBox(box);
    V3DNODE* base = V3D_FindNode("base", model);
    if (base)
        BoxAbove(base, box, height);
}

// Each triangle's normal is added to its three corners and the sums are normalised at the end, so
// corners that share a vertex are smoothed together. The clearing and normalising loops run over
// the node's vertices while the sums go through the parts, so the parts' vertices must lie within
// the node's array.
void V3D_ComputeNodeNormals(V3DNODE* node) {
    if (!node || !node->vertices)
        return;
    for (int i = 0; i < node->vertexCount; ++i)
        std::memset(node->vertices[i].normal, 0, 12);
    for (int p = 0; p < node->partCount; ++p) {
        V3DMESHPART& part = node->parts[p];
        for (int t = 0; t < part.triangleCount; ++t) {
            V3DVERTEX* v[3];
            for (int k = 0; k < 3; ++k)
                v[k] = &part.vertices[part.indices[3 * t + k]];
            V3DVECTOR3 n;
            V3D_TriangleNormal(reinterpret_cast<const V3DVECTOR3*>(v[0]->position),
                               reinterpret_cast<const V3DVECTOR3*>(v[1]->position),
                               reinterpret_cast<const V3DVECTOR3*>(v[2]->position), &n);
            for (int k = 0; k < 3; ++k) {
                v[k]->normal[0] += n.x;
                v[k]->normal[1] += n.y;
                v[k]->normal[2] += n.z;
            }
        }
    }
    for (int i = 0; i < node->vertexCount; ++i)
        V3D_FastNormalize(node->vertices[i].normal);
}

// Bakes the matrix into the positions and then refreshes the box and sphere, which would otherwise
// describe the old shape. Normals and tangent frames are not transformed here.
void V3D_TransformNodeVertices(V3DNODE* node, const V3DMATRIX* matrix) {
    if (!node || !matrix)
        return;
    for (int i = 0; i < node->vertexCount; ++i) {
        // The result goes to a temporary so that the source position stays whole while it is being
        // read.
        float p[3];
        TransformPoint(matrix->m, node->vertices[i].position, p);
        std::memcpy(node->vertices[i].position, p, 12);
    }
    V3D_ComputeNodeBounds(node);
}

// Returns 0 at the first triangle whose texture coordinates span almost no area, and also for a
// null model. A model with no triangles to test returns 1.
int V3D_HasValidTexCoords(V3DMODEL* model) {
    if (!model)
        return 0;
    for (V3DLISTNODE* e = model->nodes->head; e; e = e->next) {
        auto* node = static_cast<V3DNODE*>(e->data);
        if (node->vertexCount == 0 || (node->flags & NODE_BONE))
            continue;
        for (int p = 0; p < node->partCount; ++p) {
            const V3DMESHPART& part = node->parts[p];
            for (int t = 0; t < part.triangleCount; ++t) {
                const V3DVERTEX& a = part.vertices[part.indices[3 * t]];
                const V3DVERTEX& b = part.vertices[part.indices[3 * t + 1]];
                const V3DVERTEX& c = part.vertices[part.indices[3 * t + 2]];
                // This determinant is twice the triangle's signed area in texture space, the same
                // value V3D_ComputePartTangents divides by. Corners at (0,0), (1,0) and (0,1) give
                // 1; three equal corners give 0.
                if (std::fabs((b.u - a.u) * (c.v - a.v) - (c.u - a.u) * (b.v - a.v)) < 1e-7f)
                    return 0;
            }
        }
    }
    return 1;
}

// ---- Builders -----------------------------------------------------------------------------------------------------

namespace {
// Indices are 16 bits wide, so 65535 is the highest vertex they can address.
constexpr int kMaxBuiltVertices = 65536;

void SetVertex(V3DVERTEX& v, float x, float y, float z, float nx, float ny, float nz, float u, float tv) {
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    v.normal[0] = nx;
    v.normal[1] = ny;
    v.normal[2] = nz;
    v.u = u;
    v.v = tv;
}
// The casts drop high bits silently; the builders keep their vertex counts within
// kMaxBuiltVertices so that nothing is lost.
void SetTriangle(uint16_t* t, int a, int b, int c) {
    t[0] = uint16_t(a);
    t[1] = uint16_t(b);
    t[2] = uint16_t(c);
}
}  // namespace

// Builds a grid in the xy plane facing +z, with origin at its minimum corner rather than its
// centre. Two columns by one row give 6 vertices and 4 triangles.
V3DNODE* V3D_CreatePlaneNode(const float* origin, const char* name, V3DMATERIAL* material, float width, float height,
                             int columns, int rows) {
    // The product is formed in 64 bits: 65535 columns by 65535 rows need 2^32 vertices, which
    // would wrap to 0 in 32 bits and pass the limit.
    if (columns < 1 || rows < 1 || int64_t(columns + 1) * (rows + 1) > kMaxBuiltVertices)
        return nullptr;
    const float o[3] = {origin ? origin[0] : 0.0f, origin ? origin[1] : 0.0f, origin ? origin[2] : 0.0f};
    const int vertexCount = (columns + 1) * (rows + 1);
    const int triangleCount = columns * rows * 2;
    V3DNODE* node = V3D_CreateNode(1, name, vertexCount, triangleCount);
    if (!node)
        return nullptr;
    V3D_SetNodeMesh(node, triangleCount, material, vertexCount);
    for (int i = 0; i <= rows; ++i)
        for (int j = 0; j <= columns; ++j) {
            const float u = float(j) / float(columns), v = float(i) / float(rows);
            SetVertex(node->vertices[i * (columns + 1) + j], o[0] + u * width, o[1] + v * height, o[2], 0, 0, 1, u, v);
        }
    uint16_t* t = node->indices;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            // b is the cell's corner with the lowest x and y. With two columns the first cell
            // yields the triangles 0, 4, 3 and 0, 1, 4, both counter-clockwise when seen from +z,
            // the side the normals face.
            const int b = i * (columns + 1) + j;
            SetTriangle(t, b, b + columns + 2, b + columns + 1);
            SetTriangle(t + 3, b, b + 1, b + columns + 2);
            t += 6;
        }
    node->sphereCentre[0] = o[0] + width / 2;
    node->sphereCentre[1] = o[1] + height / 2;
    // The centre is lifted by 0.01 and the radius grows by the same amount, so the corners of the
    // flat grid still fall inside the sphere.
    node->sphereCentre[2] = o[2] + 0.01f;
    node->sphereRadius = std::sqrt((width / 2) * (width / 2) + (height / 2) * (height / 2)) + 0.01f;
    node->sphereRadiusSq = node->sphereRadius * node->sphereRadius;
    // The minimum stays below the maximum only if width and height are not negative.
    node->boxMin[0] = o[0];
    node->boxMin[1] = o[1];
    node->boxMax[0] = o[0] + width;
    node->boxMax[1] = o[1] + height;
    node->boxMin[2] = node->boxMax[2] = o[2];  // the grid's box is flat at the plane
    return node;
}

// Builds a box centred on origin. The node is named "base", the name the model bounds functions
// search for. Each face has four vertices of its own, 24 in all, because corners shared between
// faces could not hold a separate normal and texture coordinate for each face.
V3DNODE* V3D_CreateBoxNode(const float* origin, V3DMATERIAL* material, float sizeX, float sizeY, float sizeZ) {
    V3DNODE* node = V3D_CreateNode(1, "base", 24, 12);
    if (!node)
        return nullptr;
    V3D_SetNodeMesh(node, 12, material, 24);
    const float o[3] = {origin ? origin[0] : 0.0f, origin ? origin[1] : 0.0f, origin ? origin[2] : 0.0f};
    const float h[3] = {sizeX / 2, sizeY / 2, sizeZ / 2};
    const float lo[3] = {o[0] - h[0], o[1] - h[1], o[2] - h[2]};
    const float hi[3] = {o[0] + h[0], o[1] + h[1], o[2] + h[2]};
    // Per face: the normal, then per corner 0 (min) or 1 (max) on x, y and z.
    static const struct {
        float normal[3];
        uint8_t corner[4][3];
    } kFaces[6] = {
        {{-1, 0, 0}, {{0, 1, 0}, {0, 1, 1}, {0, 0, 1}, {0, 0, 0}}},
        {{0, -1, 0}, {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}}},
        {{1, 0, 0}, {{1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}}},
        {{0, 1, 0}, {{1, 1, 0}, {1, 1, 1}, {0, 1, 1}, {0, 1, 0}}},
        {{0, 0, 1}, {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}}},
        {{0, 0, -1}, {{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}}},
    };
    static const float kUV[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    for (int f = 0; f < 6; ++f) {
        const int b = 4 * f;
        for (int k = 0; k < 4; ++k) {
            const uint8_t* c = kFaces[f].corner[k];
            SetVertex(node->vertices[b + k], c[0] ? hi[0] : lo[0], c[1] ? hi[1] : lo[1], c[2] ? hi[2] : lo[2],
                      kFaces[f].normal[0], kFaces[f].normal[1], kFaces[f].normal[2], kUV[k][0], kUV[k][1]);
        }
        // The corner table runs clockwise as seen from outside, so the indices are taken in
        // reverse to make both triangles counter-clockwise from outside, in agreement with the
        // face normal.
        SetTriangle(node->indices + 6 * f, b + 2, b + 1, b);
        SetTriangle(node->indices + 6 * f + 3, b + 3, b + 2, b);
    }
    std::memcpy(node->boxMin, lo, 12);
    std::memcpy(node->boxMax, hi, 12);
    std::memcpy(node->sphereCentre, o, 12);
    // The half diagonal reaches every corner: sizes 2, 4 and 4 give 1 + 4 + 4 = 9 and so a radius
    // of 3.
    node->sphereRadiusSq = h[0] * h[0] + h[1] * h[1] + h[2] * h[2];
    node->sphereRadius = std::sqrt(node->sphereRadiusSq);
    return node;
}

// Builds a sphere around the local origin from rows that run from the +z pole down to the -z pole.
// Each row has one vertex more than there are slices, since the seam needs two texture coordinates
// at the same position. Pole rows keep their full vertex count, which keeps the index pattern
// regular at the cost of triangles with no area there.
V3DNODE* V3D_CreateSphereNode(const char* name, V3DMATERIAL* material, float radius, int slices, int stacks) {
    if (slices < 1 || stacks < 1 || int64_t(slices + 1) * (stacks + 1) > kMaxBuiltVertices)
        return nullptr;
    const int vertexCount = (slices + 1) * (stacks + 1);
    const int triangleCount = slices * stacks * 2;
    V3DNODE* node = V3D_CreateNode(1, name, vertexCount, triangleCount);
    if (!node)
        return nullptr;
    V3D_SetNodeMesh(node, triangleCount, material, vertexCount);
    const double pi = 3.14159265358979323846;
    for (int i = 0; i <= stacks; ++i) {
        const double phi = i * pi / stacks;
        for (int j = 0; j <= slices; ++j) {
            // The last column uses angle 0 instead of a rounded 2 pi, so its positions equal those
            // of the first column exactly and the seam cannot open. Only u differs, 0.25 against
            // 1.25.
            const double theta = j == slices ? 0.0 : j * 2 * pi / slices;
            const float n[3] = {float(-std::sin(phi) * std::sin(theta)), float(std::sin(phi) * std::cos(theta)),
                                float(std::cos(phi))};
            SetVertex(node->vertices[i * (slices + 1) + j], radius * n[0], radius * n[1], radius * n[2], n[0], n[1],
                      n[2], 0.25f + float(j) / float(slices), float(i) / float(stacks));
        }
    }
    uint16_t* t = node->indices;
    for (int i = 0; i < stacks; ++i)
        for (int k = 0; k < slices; ++k) {
            const int p = i * (slices + 1) + k;
            // Both triangles of the cell wind counter-clockwise as seen from outside.
            SetTriangle(t, p + slices + 2, p + 1, p);
            SetTriangle(t + 3, p + slices + 1, p + slices + 2, p);
            t += 6;
        }
    for (int i = 0; i < 3; ++i) {
        node->boxMin[i] = -radius;
        node->boxMax[i] = radius;
        node->sphereCentre[i] = 0.0f;
    }
    node->sphereRadius = radius;
    node->sphereRadiusSq = radius * radius;
    return node;
}

// ---- Tangent frames -----------------------------------------------------------------------------------------------

static bool IsBump(const V3DMATERIAL* material) {
    // A material's active material, when set, decides in its place.
    const V3DMATERIAL* active = material ? (material->active ? material->active : material) : nullptr;
    return active && (active->flags & V3D_MAT_DOTBUMP);
}

// Sums tangents and binormals over the triangles, then turns each vertex's sums into a unit frame
// at right angles to its normal. Vertex normals must be final before this runs. An existing frame
// array is reused at its old size, so it has to be freed first if the part gains vertices.
void V3D_ComputePartTangents(V3DMESHPART* part) {
    if (!part || part->vertexCount < 1 || !part->vertices)
        return;
    if (!part->tangents) {
        part->tangents = static_cast<V3DTANGENTFRAME*>(V3D_Malloc(sizeof(V3DTANGENTFRAME) * size_t(part->vertexCount)));
        if (!part->tangents)
            return;
    }
    V3DTANGENTFRAME* frames = part->tangents;
    // The triangle loop only adds, so a reused array must start from zero.
    std::memset(frames, 0, sizeof(V3DTANGENTFRAME) * size_t(part->vertexCount));
    for (int t = 0; t < part->triangleCount; ++t) {
        const uint16_t* tri = part->indices + 3 * t;
        const V3DVERTEX &a = part->vertices[tri[0]], &b = part->vertices[tri[1]], &c = part->vertices[tri[2]];
        const float d = (c.v - a.v) * (b.u - a.u) - (c.u - a.u) * (b.v - a.v);
        // With almost no area in texture space the division below would blow up, so such a
        // triangle adds nothing. A vertex used only by such triangles ends with a zero tangent.
        if (std::fabs(d) <= 1e-7f)
            continue;
        const float r = 1.0f / d;
        for (int k = 0; k < 3; ++k) {
            const float e1 = b.position[k] - a.position[k], e2 = c.position[k] - a.position[k];
            // Solves the two edges for the directions in which u and v grow. With b two units
            // along x at uv (1,0) and c two units along y at uv (0,1), d is 1, the tangent gains
            // (2,0,0) and the binormal (0,2,0).
            const float tk = ((c.v - a.v) * e1 - (b.v - a.v) * e2) * r;
            const float bk = ((b.u - a.u) * e2 - (c.u - a.u) * e1) * r;
            for (int n = 0; n < 3; ++n) {
                frames[tri[n]].tangent[k] += tk;
                frames[tri[n]].binormal[k] += bk;
            }
        }
    }
    for (int i = 0; i < part->vertexCount; ++i) {
        V3DTANGENTFRAME& f = frames[i];
        const float* normal = part->vertices[i].normal;
        // Zero normals and tangents along the normal keep finite (zero) frames.
        const float nn = normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2];
        const float ns = nn > 0.0f ? 1.0f / std::sqrt(nn) : 0.0f;
        float n[3] = {normal[0] * ns, normal[1] * ns, normal[2] * ns};
        // Removes the part of the tangent that lies along the normal, leaving the rest
        // perpendicular to it.
        const float nt = n[0] * f.tangent[0] + n[1] * f.tangent[1] + n[2] * f.tangent[2];
        float t[3] = {f.tangent[0] - n[0] * nt, f.tangent[1] - n[1] * nt, f.tangent[2] - n[2] * nt};
        const float tt = t[0] * t[0] + t[1] * t[1] + t[2] * t[2];
        const float ts = tt > 0.0f ? 1.0f / std::sqrt(tt) : 0.0f;
        for (float& x : t)
            x *= ts;
        // The binormal is rebuilt from normal and tangent, and the summed one only decides its
        // sign, which preserves mirrored texture mapping. Normal (0,0,1) and tangent (1,0,0) give
        // (0,1,0); a summed binormal of (0,-2,0) flips that to (0,-1,0). The sum must be read
        // before the copies below overwrite it.
        float b[3] = {n[1] * t[2] - n[2] * t[1], n[2] * t[0] - n[0] * t[2], n[0] * t[1] - n[1] * t[0]};
        if (b[0] * f.binormal[0] + b[1] * f.binormal[1] + b[2] * f.binormal[2] < 0.0f)
            for (float& x : b)
                x = -x;
        std::memcpy(f.normal, n, 12);
        std::memcpy(f.tangent, t, 12);
        std::memcpy(f.binormal, b, 12);
    }
}

// Recomputes the frames of the bump parts even when they exist, so it suits a node whose vertices
// have changed, whereas V3D_BuildModelTangents fills in only the missing ones.
void V3D_ComputeNodeTangents(V3DNODE* node) {
    if (!node)
        return;
    for (int p = 0; p < node->partCount; ++p)
        if (IsBump(node->parts[p].material))
            V3D_ComputePartTangents(&node->parts[p]);
}

void V3D_BuildModelTangents(V3DMODEL* model) {
    if (!model)
        return;
    for (V3DLISTNODE* e = model->nodes->head; e; e = e->next) {
        auto* node = static_cast<V3DNODE*>(e->data);
        for (int p = 0; p < node->partCount; ++p)
            if (IsBump(node->parts[p].material) && !node->parts[p].tangents)
                V3D_ComputePartTangents(&node->parts[p]);
    }
}

// Clearing the pointer matters as much as the release: null is what makes V3D_BuildModelTangents
// and V3D_ComputePartTangents create the frames anew.
void V3D_FreeNodeTangents(V3DNODE* node) {
    if (!node)
        return;
    for (int p = 0; p < node->partCount; ++p) {
        V3D_Free(node->parts[p].tangents);
        node->parts[p].tangents = nullptr;
    }
}

// ---- Version-4 meshes ---------------------------------------------------------------------------------------------

struct V3DMATERIALGROUP {
    // A group gathers the faces of one material during a conversion and becomes one mesh part. Its
    // arrays are working memory that V3D_ConvertLegacyMesh releases before it returns.
    V3DMATERIAL* material;
    V3DVERTEX* vertices;
    int32_t vertexCount, vertexRoom;
    uint16_t* triangles;
    // The room counts single indices, three per triangle, while triangleCount counts whole
    // triangles.
    int32_t triangleCount, triangleRoom;
    // A grid of 0.005-unit cells over the vertices, so a weld looks at the 27 cells around a corner instead of
    // every vertex: heads per bucket and a chain per vertex, newest first.
    int32_t* heads;
    // Zero until the first vertex arrives, then a power of two, which the mask in Bucket relies
    // on.
    int32_t bucketCount;
    int32_t* chain;
    int32_t chainRoom;
};

namespace {

constexpr int kMaxGroupVertices = 65536;

template <typename T>
bool Reserve(T** array, int32_t* room, int32_t need) {
    // Growth doubles from 64, so a need of 200 in an empty array reserves 256. The array may move,
    // so pointers into it must be taken again after a call. On failure neither the pointer nor the
    // room is changed, and the caller can still release the old array.
    if (need <= *room)
        return true;
    int32_t grown = *room ? *room * 2 : 64;
    while (grown < need)
        grown *= 2;
    auto* bigger = static_cast<T*>(V3D_Realloc(*array, sizeof(T) * size_t(grown)));
    if (!bigger)
        return false;
    *array = bigger;
    *room = grown;
    return true;
}

// Serves both as the weld tolerance and as the grid's cell size. Because the two are equal, a
// match can lie at most one cell away on each axis; a tolerance larger than the cell would let
// matches escape the search of neighbouring cells.
constexpr float kWeldDistance = 0.005f;

int64_t Cell(float x) {
    // Rounding down keeps cells the same width on both sides of zero: 0.012 falls in cell 2, 0.001
    // in cell 0 and -0.001 in cell -1. The clamp keeps the conversion to an integer in range, and
    // infinite or NaN coordinates go to cell 0.
    const double q = std::floor(double(x) / kWeldDistance);
    return std::isfinite(q) ? int64_t(std::fmax(-1e15, std::fmin(1e15, q))) : 0;
}

uint32_t Bucket(const V3DMATERIALGROUP* group, int64_t x, int64_t y, int64_t z) {
    // Negative cells wrap to large unsigned values, which is consistent from call to call. The
    // shift folds high bits into the low ones that the mask keeps. Different cells may share a
    // bucket, which is harmless because WeldVertex compares the real positions.
    const uint64_t h = uint64_t(x) * 73856093u ^ uint64_t(y) * 19349663u ^ uint64_t(z) * 83492791u;
    return uint32_t((h ^ (h >> 29)) & uint64_t(group->bucketCount - 1));
}

void Insert(V3DMATERIALGROUP* group, int index) {
    const float* p = group->vertices[index].position;
    const uint32_t b = Bucket(group, Cell(p[0]), Cell(p[1]), Cell(p[2]));
    // The new vertex goes to the front of its chain. Since vertices are inserted in rising order,
    // each chain runs from high to low index, and the search in WeldVertex depends on that.
    group->chain[index] = group->heads[b];
    group->heads[b] = index;
}

// Keeps the grid at most half full; false when out of memory.
bool GrowGrid(V3DMATERIALGROUP* group, int32_t vertices) {
    if (!Reserve(&group->chain, &group->chainRoom, vertices))
        return false;
    if (vertices * 2 <= group->bucketCount)
        return true;
    // One doubling is enough because the vertex count rises by one per call: 256 buckets last for
    // 128 vertices, and the 129th brings 512.
    const int32_t buckets = group->bucketCount ? group->bucketCount * 2 : 256;
    auto* heads = static_cast<int32_t*>(V3D_Realloc(group->heads, sizeof(int32_t) * size_t(buckets)));
    if (!heads)
        return false;
    group->heads = heads;
    group->bucketCount = buckets;
    // Filling with 0xff bytes makes each head -1, the end of a chain.
    std::memset(heads, 0xff, sizeof(int32_t) * size_t(buckets));
    // The mask has changed, so the stored vertices are spread again, in rising order to keep the
    // chains newest first. The vertex being added is not yet counted, and WeldVertex inserts it
    // afterwards.
    for (int i = 0; i < group->vertexCount; ++i)
        Insert(group, i);
    return true;
}

// The most recent vertex that matches, as a scan from the newest vertex back would find it; else a new vertex.
// -1 when the group would pass the 16-bit index range or memory runs out.
int WeldVertex(const float* position, V3DMATERIALGROUP* group, const float* normal, const float* uv) {
    // Wireframe and environment-mapped materials ignore texture coordinates, so their corners weld
    // whatever their uv, and zeros are stored.
    const bool noUV = group->material && (group->material->flags & (V3D_MAT_WIRE | V3D_MAT_ENVMAP));
    int best = -1;
    const int64_t cx = Cell(position[0]), cy = Cell(position[1]), cz = Cell(position[2]);
    // Before the first vertex there are no buckets to look in, hence the test on bucketCount. A
    // chain is left as soon as its index is no higher than the best match, because the rest of it
    // is older still; with no match yet, the same test stops at the closing -1.
    for (int dx = -1; dx <= 1 && group->bucketCount; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dz = -1; dz <= 1; ++dz)
                for (int i = group->heads[Bucket(group, cx + dx, cy + dy, cz + dz)]; i > best; i = group->chain[i]) {
                    const V3DVERTEX& v = group->vertices[i];
                    if (std::fabs(v.position[0] - position[0]) >= kWeldDistance ||
                        std::fabs(v.position[1] - position[1]) >= kWeldDistance ||
                        std::fabs(v.position[2] - position[2]) >= kWeldDistance)
                        continue;
                    if (!noUV && (std::fabs(v.u - uv[0]) >= 0.001f || std::fabs(v.v - uv[1]) >= 0.001f))
                        continue;
                    // For unit normals this allows an angle of about 1.8 degrees, so harder edges
                    // keep separate vertices.
                    if (v.normal[0] * normal[0] + v.normal[1] * normal[1] + v.normal[2] * normal[2] > 0.9995f)
                        best = i;
                }
    if (best >= 0)
        return best;
    if (group->vertexCount >= kMaxGroupVertices ||
        !Reserve(&group->vertices, &group->vertexRoom, group->vertexCount + 1))
        return -1;
    // Taken only after Reserve, which may have moved the array.
    V3DVERTEX& v = group->vertices[group->vertexCount];
    std::memcpy(v.position, position, 12);
    std::memcpy(v.normal, normal, 12);
    v.u = noUV ? 0.0f : uv[0];
    v.v = noUV ? 0.0f : uv[1];
    // Runs before the count goes up, so a failure here leaves the unfinished vertex outside the
    // group.
    if (!GrowGrid(group, group->vertexCount + 1))
        return -1;
    Insert(group, group->vertexCount);
    return group->vertexCount++;
}

}  // namespace

// Results of the single conversions are not collected; a node that fails keeps its faces while the
// others go on.
void V3D_ConvertLegacyMeshes(V3DMODEL* model) {
    if (!model)
        return;
    for (V3DLISTNODE* e = model->nodes->head; e; e = e->next)
        V3D_ConvertLegacyMesh(static_cast<V3DNODE*>(e->data));
}

// Returns 1 on success and also when there is nothing to convert, and 0 when a group outgrows
// 16-bit indices or memory runs out. The node is changed only after everything has been built, so
// after a 0 it is just as it was.
int V3D_ConvertLegacyMesh(V3DNODE* node) {
    if (!node || node->partCount > 0 || !node->legacyFaces || node->triangleCount < 1)
        return 1;
    V3DMATERIALGROUP* groups = nullptr;
    int32_t groupCount = 0, groupRoom = 0;
    V3DMATERIALGROUP* current = nullptr;
    const V3DMATERIAL* previous = nullptr;
    bool ok = true;
    for (int f = 0; f < node->triangleCount && ok; ++f) {
        const V3DLEGACYFACE& face = node->legacyFaces[f];
        // Faces without a material are dropped, so the final triangle count can be lower than the
        // face count.
        if (!face.material)
            continue;
        // Faces in a run with the same material reuse the current group; a search through the
        // groups happens only when the material changes.
        if (!current || face.material != previous) {
            current = nullptr;
            for (int g = groupCount - 1; g >= 0 && !current; --g)
                if (groups[g].material == face.material)
                    current = &groups[g];
            if (!current) {
                if (!(ok = Reserve(&groups, &groupRoom, groupCount + 1)))
                    break;
                // The pointer is set after Reserve because the group array may have moved.
                current = &groups[groupCount++];
                std::memset(current, 0, sizeof *current);
                current->material = face.material;
            }
            previous = face.material;
        }
        if (!(ok = Reserve(&current->triangles, &current->triangleRoom, 3 * (current->triangleCount + 1))))
            break;
        // This pointer stays good through the three welds, as they can move the vertex array but
        // not the triangles.
        uint16_t* t = current->triangles + 3 * current->triangleCount;
        for (int k = 0; k < 3 && ok; ++k) {
            const int index = WeldVertex(face.position[k], current, face.normal[k], face.uv[k]);
            ok = index >= 0;
            t[k] = uint16_t(index);
        }
        // Only a triangle with three good corners is counted, so a failed index written above is
        // never used.
        current->triangleCount += ok ? 1 : 0;
    }
    int32_t vertexTotal = 0, triangleTotal = 0;
    for (int g = 0; g < groupCount; ++g) {
        vertexTotal += groups[g].vertexCount;
        triangleTotal += groups[g].triangleCount;
    }
    void *vertexBlock = nullptr, *indexBlock = nullptr;
    V3DVERTEX* vertices = nullptr;
    uint16_t* indices = nullptr;
    V3DMESHPART* parts = nullptr;
    // If no face had a material there are no groups and nothing to allocate. The node then ends
    // with zero counts and null arrays, and its faces are still released below.
    if (ok && groupCount > 0) {
        // The vertex count is rounded up to a multiple of four, so 5 vertices get room for 8. The
        // aligned pointer is for use, while the block pointer is kept for the release.
        vertices = static_cast<V3DVERTEX*>(
            AlignedAlloc(sizeof(V3DVERTEX) * ((size_t(vertexTotal) + 3) & ~size_t{3}), &vertexBlock));
        indices = static_cast<uint16_t*>(AlignedAlloc(6 * size_t(triangleTotal), &indexBlock));
        parts = static_cast<V3DMESHPART*>(V3D_Malloc(sizeof(V3DMESHPART) * size_t(groupCount)));
        ok = vertices && indices && parts;
    }
    if (ok) {
        int32_t vAt = 0, tAt = 0;
        for (int g = 0; g < groupCount; ++g) {
            V3DMESHPART& part = parts[g];
            // Zeroing leaves the tangents null, which marks them as still to be built.
            std::memset(&part, 0, sizeof part);
            part.enabled = 1;
            part.material = groups[g].material;
            part.vertexCount = groups[g].vertexCount;
            part.triangleCount = groups[g].triangleCount;
            // The parts are consecutive slices of the node's shared arrays. If the first part has
            // 10 vertices, the second starts at vertex 10 but its indices still start from 0. They
            // need no shifting, and the node's total may pass 65536.
            part.vertices = vertices + vAt;
            part.indices = indices + 3 * tAt;
            std::memcpy(part.vertices, groups[g].vertices, sizeof(V3DVERTEX) * size_t(part.vertexCount));
            std::memcpy(part.indices, groups[g].triangles, 6 * size_t(part.triangleCount));
            vAt += part.vertexCount;
            tAt += part.triangleCount;
        }
        V3D_Free(node->legacyFaces);
        node->legacyFaces = nullptr;
        node->partCount = groupCount;
        node->parts = parts;
        node->vertexCount = vertexTotal;
        node->triangleCount = triangleTotal;
        node->vertices = vertices;
        node->indices = indices;
        node->vertexBlock = vertexBlock;
        node->indexBlock = indexBlock;
    } else {
        // Only memory from this call is released; the node still owns its legacy faces, so the
        // conversion can be tried again.
        V3D_Free(vertexBlock);
        V3D_Free(indexBlock);
        V3D_Free(parts);
    }
    // The parts hold copies, so the groups' working arrays are released on success as well as on
    // failure.
    for (int g = 0; g < groupCount; ++g) {
        V3D_Free(groups[g].vertices);
        V3D_Free(groups[g].triangles);
        V3D_Free(groups[g].heads);
        V3D_Free(groups[g].chain);
    }
    V3D_Free(groups);
    return ok ? 1 : 0;
}
