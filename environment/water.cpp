// Water bodies: records and fields, the box tree over them, point, rectangle and view queries, "water.dat" and the
// water quads of the scene.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "core/log.h"
#include "environment/terrain_local.h"
#include "environment/v3d_terrain_env.h"
#include "environment/v3d_water.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"

namespace {

// Keeps a terrain's water bodies: a list of records, each a polygon with a surface height and a
// look, and a box tree that answers rectangle, point and view queries. The first query that needs
// the tree builds it; an edit that moves a box or removes a body frees it. Results are chained
// through the bodies' own box records, so one result must be walked before the next query. A water
// file is parsed whole before the old water is given up. Water quads are the same records from a
// pool, with their points in the block.
constexpr int kNoBox = -1000;
constexpr int kBodyBytes = 56;       // a body in "water.dat" before its points
constexpr int kMaxBodies = 1 << 20;  // far more than any world holds; bounds a file's count before the bytes do
// At 16 bytes a point this bounds one polygon to 256 MiB of coordinates.
constexpr int kMaxPoints = 1 << 24;

// Zeroes the record first, so flags, height, points, buffers, pair and shading3 start at 0 or
// null. The box is the single spot (-1000, -1000) until V3D_SetWaterPolygon gives the body an
// area.
void SetDefaults(V3DWATER* w) {
    memset(w, 0, sizeof *w);
    w->box.minX = w->box.minY = w->box.maxX = w->box.maxY = kNoBox;
    w->textureScale = 0.375f;
    w->depthRange = 100.0f;
    w->colour[0] = w->colour[1] = w->colour[2] = 255;
    w->alpha = 0.3f;
    w->secondColour[0] = w->secondColour[1] = w->secondColour[2] = 255;
    w->secondValue = 128.0f;
    w->shading1 = 0.0204f;
    w->shading2 = 5.0f;
}

// A water quad's points sit in its own block, room for four.
bool InlinePoints(const V3DWATER* w) {
    // True while the pointer is the address just past the record, where V3D_NewWaterQuad puts it.
    return w->points == reinterpret_cast<const double*>(w + 1);
}
// Heap points are freed; points inside a quad's block are just let go, since that memory leaves
// with the block. The pointer ends up null, so a quad emptied with count 0 takes heap memory for
// its next polygon.
void FreePoints(V3DWATER* w) {
    if (!InlinePoints(w))
        V3D_Free(w->points);
    w->points = nullptr;
}

// The handles go null so that nothing later meets a destroyed buffer through this record.
void ReleaseBuffers(V3DWATER* w) {
    V3D_DestroyVertexBuffer(w->vertices);
    V3D_DestroyIndexBuffer(w->indices);
    w->vertices = nullptr;
    w->indices = nullptr;
}

// A null tree makes WaterTree build a new one. Needed after a box changes or a body goes, because
// the tree was built from the old boxes.
void FreeWaterTree(V3DTERRAIN* terrain) {
    V3D_BoxTreeFree(terrain->waterTree);
    terrain->waterTree = nullptr;
}

// Builds on demand, so many edits in a row cost one build at the next query instead of one each.
V3DBOXNODE* WaterTree(V3DTERRAIN* terrain) {
    if (!terrain->waterTree)
        terrain->waterTree = BuildListBoxTree(terrain->waterBodies);
    return terrain->waterTree;
}

// The water cull: five planes (all but the far one) and the integer box of the frustum's corners.
struct CullPlane {
    // The absolute parts of the normal, multiplied by a box's half sizes, tell how far the box
    // reaches along that normal; V3D_GetVisibleWater uses this as its margin.
    float ax, ay, axy, az, dist, nx, ny, nz;
};
struct WaterCull {
    CullPlane planes[5];
    int32_t box[6];  // min x, y, z, max x, y, z
};
// Holds the last camera given to V3D_PrepareWaterCull.
WaterCull g_cull;

// Stores blue first, so index 2 is red wherever a colour is read back. Each part keeps its low 8
// bits without clamping: 300 is stored as 44.
int Bgr(int red, int green, int blue, uint8_t* out) {
    out[0] = uint8_t(blue);
    out[1] = uint8_t(green);
    out[2] = uint8_t(red);
    return 0;
}

void PutFloat(std::vector<uint8_t>* out, float v) {
    uint8_t b[4];
    WriteLeFloat(b, v);
    out->insert(out->end(), b, b + 4);
}

// One body as parsed from the file, applied once the whole file has been read.
struct ParsedBody {
    uint32_t flags;
    float height, textureScale, depthRange;
    uint8_t colour[3];
    float alpha;
    uint8_t secondColour[3];
    float secondValue, shading1, shading2, pair[2], shading3;
    std::vector<double> points;
};

// Expects a leading 0, a body count, then 56 fixed bytes and 16 bytes a point for each body. On
// false the vector may be partly filled and must be dropped. Bytes after the last body are
// ignored.
bool ParseWater(const std::vector<uint8_t>& bytes, std::vector<ParsedBody>* bodies) {
    size_t at = 8;
    if (bytes.size() < at || ReadLe32(bytes.data()) != 0)
        return false;
    int32_t count = ReadLe32(bytes.data() + 4);
    // The count is held against the file size before the resize, so a damaged count cannot ask for
    // huge memory. A file of 120 bytes has room for (120 - 8) / 56 = 2 bodies, and a count of 3 is
    // refused.
    if (count < 0 || count > kMaxBodies || size_t(count) > (bytes.size() - at) / kBodyBytes)
        return false;
    bodies->resize(size_t(count));
    for (ParsedBody& b : *bodies) {
        // Points of earlier bodies use up bytes that the first check took for bodies, so each
        // fixed part is checked again.
        if (bytes.size() - at < size_t(kBodyBytes))
            return false;
        const uint8_t* p = bytes.data() + at;
        b.flags = uint32_t(ReadLe32(p));
        b.height = ReadLeFloat(p + 4);
        b.textureScale = ReadLeFloat(p + 8);
        b.depthRange = ReadLeFloat(p + 12);
        // The colour field is four bytes wide with three read, hence alpha at 20 and not 19. The
        // second colour at 24 is laid out alike.
        memcpy(b.colour, p + 16, 3);
        b.alpha = ReadLeFloat(p + 20);
        memcpy(b.secondColour, p + 24, 3);
        b.secondValue = ReadLeFloat(p + 28);
        b.shading1 = ReadLeFloat(p + 32);
        b.shading2 = ReadLeFloat(p + 36);
        b.pair[0] = ReadLeFloat(p + 40);
        b.pair[1] = ReadLeFloat(p + 44);
        b.shading3 = ReadLeFloat(p + 48);
        int32_t m = ReadLe32(p + 52);
        at += kBodyBytes;
        // Dividing the bytes left avoids a product that might overflow: with 40 bytes left, at
        // most 2 points pass.
        if (m < 0 || m > kMaxPoints || size_t(m) > (bytes.size() - at) / 16)
            return false;
        b.points.resize(size_t(m) * 2);
        for (double& v : b.points) {
            v = ReadLeDouble(bytes.data() + at);
            at += 8;
        }
    }
    return true;
}

}  // namespace

// ---- Bodies ---------------------------------------------------------------------------------------------------------

V3DWATER* V3D_NewWater(V3DTERRAIN* terrain) {
    if (!terrain)
        return nullptr;
    auto* w = static_cast<V3DWATER*>(V3D_Malloc(sizeof(V3DWATER)));
    if (!w)
        return nullptr;
    SetDefaults(w);
    // A record that the list could not take is freed again, so null means nothing was added.
    if (!V3D_ListAddTail(terrain->waterBodies, nullptr, 0, w)) {
        V3D_Free(w);
        return nullptr;
    }
    // The mesh file holds one entry per body in order, so a new body ends the loaded index. The
    // box tree may stay: the body has no area yet, and V3D_SetWaterPolygon frees the tree when it
    // gets one.
    V3D_DropWaterMeshIndex(terrain);
    return w;
}

// For bodies from V3D_NewWater; a quad belongs to a pool and goes through V3D_FreeWaterQuad. The
// tree is dropped as well, since it was built over the box inside the freed record.
void V3D_DeleteWater(V3DTERRAIN* terrain, V3DWATER* body) {
    if (!terrain || !body)
        return;
    V3D_ListRemoveData(terrain->waterBodies, body);
    ReleaseBuffers(body);
    FreePoints(body);
    V3D_Free(body);
    FreeWaterTree(terrain);
    V3D_DropWaterMeshIndex(terrain);
}

void V3D_DeleteAllWater(V3DTERRAIN* terrain) {
    if (!terrain)
        return;
    // Takes the head each time instead of following next, because deleting a body removes its
    // node. The empty list itself stays for later bodies.
    while (terrain->waterBodies && terrain->waterBodies->head)
        V3D_DeleteWater(terrain, static_cast<V3DWATER*>(terrain->waterBodies->head->data));
    FreeWaterTree(terrain);
    V3D_DropWaterMeshIndex(terrain);
}

// Copies the points, rebuilds the integer box and drops what was derived from the old shape. A
// negative count, or a positive one without points, changes nothing; count 0 empties the polygon.
void V3D_SetWaterPolygon(V3DWATER* body, V3DTERRAIN* terrain, int count, const double* points) {
    if (!body || !terrain || count < 0 || (count > 0 && !points))
        return;
    if (count == 0) {
        FreePoints(body);
        body->pointCount = 0;
        body->box.minX = body->box.minY = body->box.maxX = body->box.maxY = kNoBox;
    } else {
        // Room is four points inside a quad's block, otherwise the current point count, as the
        // size of a heap block is not kept. Going from 10 points to 5 reuses the block; going on
        // to 8 allocates, because room is then taken as 5.
        int room = body->points && InlinePoints(body) ? 4 : body->pointCount;
        if (count > room) {
            auto* grown = static_cast<double*>(V3D_Malloc(size_t(count) * 2 * sizeof(double)));
            // The old points are still in place here, so without memory the body keeps its former
            // polygon, box and mesh.
            if (!grown)
                return;
            FreePoints(body);
            body->points = grown;
        }
        memcpy(body->points, points, size_t(count) * 2 * sizeof(double));
        body->pointCount = count;
        double lo[2] = {points[0], points[1]}, hi[2] = {points[0], points[1]};
        for (int i = 1; i < count; ++i)
            for (int a = 0; a < 2; ++a) {
                lo[a] = std::fmin(lo[a], points[2 * i + a]);
                hi[a] = std::fmax(hi[a], points[2 * i + a]);
            }
        // Rounds outwards so that the box covers the whole polygon: x from 1.5 to 3.2 gives 1 and
        // 4. The quick rejection in V3D_PointInWater depends on this.
        body->box.minX = Trunc32(std::floor(lo[0]));
        body->box.minY = Trunc32(std::floor(lo[1]));
        body->box.maxX = Trunc32(std::ceil(hi[0]));
        body->box.maxY = Trunc32(std::ceil(hi[1]));
    }
    // The box moved: the tree goes even where the discard below does nothing (no heightfield loaded yet).
    FreeWaterTree(terrain);
    V3D_DiscardWaterMesh(body, terrain);
}

// The buffer must hold count x, y pairs. Returns the pairs copied, so a result equal to count may
// mean that the polygon has more.
int V3D_GetWaterPolygon(const V3DWATER* body, int count, double* buffer) {
    if (!body || !body->points || count <= 0 || !buffer)
        return 0;
    int n = count < body->pointCount ? count : body->pointCount;
    memcpy(buffer, body->points, size_t(n) * 2 * sizeof(double));
    return n;
}

// ---- Fields ---------------------------------------------------------------------------------------------------------

void V3D_SetWaterFlags(V3DWATER* body, uint32_t flags) {
    // Replaces the whole word, including the mesh-failed mark; to change one bit, start from the
    // current flags.
    if (body)
        body->flags = flags;
}
// The tree stays valid, as boxes cover x and y alone and the view query reads the height from the
// body.
void V3D_SetWaterHeight(V3DWATER* body, float height) {
    if (body)
        body->height = height;
}
float V3D_GetWaterHeight(const V3DWATER* body) {
    return body ? body->height : 0.0f;
}
void V3D_SetWaterTextureScale(V3DWATER* body, float scale) {
    if (body)
        body->textureScale = scale;
}
float V3D_GetWaterTextureScale(const V3DWATER* body) {
    return body ? body->textureScale : 0.0f;
}
void V3D_SetWaterDepthRange(V3DWATER* body, float range) {
    if (body)
        body->depthRange = range;
}
float V3D_GetWaterDepthRange(const V3DWATER* body) {
    return body ? body->depthRange : 0.0f;
}
void V3D_SetWaterColour(V3DWATER* body, int red, int green, int blue) {
    if (body)
        Bgr(red, green, blue, body->colour);
}
// Without a body the answer is pure blue, not the white of a new record.
void V3D_GetWaterColour(int* red, int* green, int* blue, const V3DWATER* body) {
    *red = body ? body->colour[2] : 0;
    *green = body ? body->colour[1] : 0;
    *blue = body ? body->colour[0] : 255;
}
void V3D_SetWaterAlpha(V3DWATER* body, float alpha) {
    if (body)
        body->alpha = alpha;
}
float V3D_GetWaterAlpha(const V3DWATER* body) {
    return body ? body->alpha : 0.0f;
}
void V3D_SetWaterSecondColour(V3DWATER* body, int red, int green, int blue, float value) {
    if (!body)
        return;
    Bgr(red, green, blue, body->secondColour);
    body->secondValue = value;
}
// Without a body the answer is white and 128, the same as for a new record.
float V3D_GetWaterSecondColour(int* red, int* green, int* blue, const V3DWATER* body) {
    *red = body ? body->secondColour[2] : 255;
    *green = body ? body->secondColour[1] : 255;
    *blue = body ? body->secondColour[0] : 255;
    return body ? body->secondValue : 128.0f;
}
void V3D_SetWaterShading(V3DWATER* body, float value1, float value2) {
    if (!body)
        return;
    body->shading1 = value1;
    body->shading2 = value2;
}
void V3D_GetWaterShading(float* value1, float* value2, const V3DWATER* body) {
    *value1 = body ? body->shading1 : 0.0f;
    *value2 = body ? body->shading2 : 0.0f;
}
// A null pair sets both to 0. Shader water divides by the first value and puts 1 in place of 0 or
// less.
void V3D_SetWaterPair(const float* pair, V3DWATER* body) {
    if (!body)
        return;
    body->pair[0] = pair ? pair[0] : 0.0f;
    body->pair[1] = pair ? pair[1] : 0.0f;
}
void V3D_GetWaterPair(float* pair, const V3DWATER* body) {
    pair[0] = body ? body->pair[0] : 0.0f;
    pair[1] = body ? body->pair[1] : 0.0f;
}
void V3D_SetWaterShading3(V3DWATER* body, float value) {
    if (body)
        body->shading3 = value;
}
float V3D_GetWaterShading3(const V3DWATER* body) {
    return body ? body->shading3 : 0.0f;
}

// ---- Queries --------------------------------------------------------------------------------------------------------

int V3D_GetWaterCount(V3DTERRAIN* terrain) {
    // Counts bodies without a polygon too. V3D_SaveWater leaves those out, so an index here can
    // differ from the place in "water.dat".
    return terrain && terrain->waterBodies ? terrain->waterBodies->count : 0;
}

V3DWATER* V3D_GetWaterByIndex(V3DTERRAIN* terrain, int index) {
    void* data = nullptr;
    if (!terrain || !V3D_ListGetAt(terrain->waterBodies, index, nullptr, &data))
        return nullptr;
    return static_cast<V3DWATER*>(data);
}

// Follows the link that the last rectangle query left in the box record, so it has meaning for a
// body of that result and until another query or an edit.
V3DWATER* V3D_NextWaterResult(const V3DWATER* body) {
    return body ? reinterpret_cast<V3DWATER*>(body->box.result) : nullptr;
}

// Compares boxes, not polygons, so a hit may still lie outside the rectangle. The casts between
// box record and body hold only while the box is the first member of V3DWATER.
V3DWATER* V3D_FindWaterInRect(V3DTERRAIN* terrain, int minX, int minY, int maxX, int maxY) {
    if (!terrain || !terrain->waterBodies || terrain->waterBodies->count == 0)
        return nullptr;
    V3DBOXRECORD* head = nullptr;
    int count = 0;
    V3D_BoxTreeCollect(WaterTree(terrain), &head, &count, minX, minY, maxX, maxY);
    return reinterpret_cast<V3DWATER*>(head);
}

// Counts the edges that cross the ray from the point towards +x; an odd number means inside. For
// the square (0,0) (4,0) (4,4) (0,4) and the point (1, 1), the edge at x = 4 compares 12 > 0 and
// flips, the edge at x = 0 compares 0 > 4 and does not, so the result is 1.
int V3D_PointInWater(const V3DWATER* body, double x, double y) {
    if (!body || body->pointCount <= 0)
        return 0;
    int32_t ix = Trunc32(x), iy = Trunc32(y);
    // Truncation cannot reject a point of the polygon, as the box was rounded outwards: -0.5
    // becomes 0, and a range that holds -0.5 has a rounded maximum of at least 0.
    if (ix < body->box.minX || ix > body->box.maxX || iy < body->box.minY || iy > body->box.maxY)
        return 0;
    int inside = 0;
    const double* pts = body->points;
    for (int i = 0, j = body->pointCount - 1; i < body->pointCount; j = i++) {
        double px = pts[2 * j] - x, py = pts[2 * j + 1] - y, qx = pts[2 * i] - x, qy = pts[2 * i + 1] - y;
        // With y > 0 on one side and y <= 0 on the other, a corner exactly on the ray is not
        // counted twice and level edges are skipped. The products find the side of the crossing
        // without a division.
        if (py > 0 && qy <= 0) {
            if ((px - qx) * -qy > (py - qy) * -qx)
                inside ^= 1;
        } else if (py <= 0 && qy > 0) {
            if ((py - qy) * -qx > (px - qx) * -qy)
                inside ^= 1;
        }
    }
    return inside;
}

// The tree narrows the bodies down to those near the point, then the exact test decides. Where
// bodies overlap, the first in the result chain wins; heights are not compared.
V3DWATER* V3D_FindWaterAt(V3DTERRAIN* terrain, double x, double y) {
    V3DWATER* w = V3D_FindWaterInRect(terrain, Trunc32(std::floor(x)), Trunc32(std::floor(y)), Trunc32(std::ceil(x)),
                                      Trunc32(std::ceil(y)));
    for (; w; w = V3D_NextWaterResult(w))
        if (V3D_PointInWater(w, x, y))
            return w;
    return nullptr;
}

// Packs the planes without a gap for the far one, and boxes the frustum's corners in integers. The
// 1 added above makes up for truncation: an upper edge of 10.2 becomes 11.
void V3D_PrepareWaterCull(const V3DCAMERA* camera) {
    if (!camera)
        return;
    for (int i = 0, k = 0; i < 6; ++i) {
        if (i == 1)  // the far plane
            continue;
        const V3DCAMPLANE& p = camera->planes[i];
        CullPlane& c = g_cull.planes[k++];
        c.ax = std::fabs(p.normal[0]);
        c.ay = std::fabs(p.normal[1]);
        c.axy = c.ax + c.ay;
        c.az = std::fabs(p.normal[2]);
        c.dist = p.dist;
        c.nx = p.normal[0];
        c.ny = p.normal[1];
        c.nz = p.normal[2];
    }
    for (int a = 0; a < 3; ++a) {
        double lo = camera->cornersD[0][a], hi = lo;
        for (const auto& corner : camera->cornersD) {
            lo = std::fmin(lo, corner[a]);
            hi = std::fmax(hi, corner[a]);
        }
        g_cull.box[a] = Trunc32(lo);
        g_cull.box[3 + a] = Trunc32(hi) + 1;
    }
}

// Returns a new list, or null when no body passes. Its nodes point at the terrain's own bodies, so
// it must not be walked after one of them is deleted.
V3DLIST* V3D_GetVisibleWater(V3DTERRAIN* terrain, V3DCAMERA* camera) {
    if (!terrain || !camera || !terrain->waterBodies || terrain->waterBodies->count == 0 || !WaterTree(terrain))
        return nullptr;
    V3D_PrepareWaterCull(camera);
    V3DLIST* visible = nullptr;
    for (V3DWATER* w = V3D_FindWaterInRect(terrain, g_cull.box[0], g_cull.box[1], g_cull.box[3], g_cull.box[4]); w;
         w = V3D_NextWaterResult(w)) {
        // Widened to double before subtracting, so corners far apart cannot overflow an int.
        double hx = (double(w->box.maxX) - w->box.minX) / 2, hy = (double(w->box.maxY) - w->box.minY) / 2;
        double ox = w->box.minX + hx - camera->posD[0], oy = w->box.minY + hy - camera->posD[1];
        double oz = w->height - camera->posD[2];
        // 4e10 is 200000 squared: a body whose box centre is farther away than that is skipped,
        // whatever its size.
        if (ox * ox + oy * oy + oz * oz > 4e10)
            continue;
        bool outside = false;
        // Normals point out of the view, and a body is outside when its centre passes a plane by
        // more than its reach. Normal (1, 0, 0), dist 0 and half width 5 keep a centre at 4 (0 - 4
        // + 5 = 1) and drop one at 6 (-1). The bare az term gives the flat surface a half height
        // of 1.
        for (const CullPlane& p : g_cull.planes)
            if (p.dist - (p.nx * ox + p.ny * oy + p.nz * oz) + p.ax * hx + p.ay * hy + p.az < 0)
                outside = true;
        if (outside)
            continue;
        // Made at the first hit, so a view without water allocates nothing. A failed create reads
        // like an empty view.
        if (!visible && !(visible = V3D_ListCreate()))
            return nullptr;
        // The value 0 marks a terrain body for the water pass.
        V3D_ListAddTail(visible, nullptr, 0, w);
    }
    return visible;
}

// The failed mark goes with the buffers, so the outcome of an earlier mesh build does not stick to
// a body whose shape has changed.
void V3D_DiscardWaterMesh(V3DWATER* body, V3DTERRAIN* terrain) {
    if (!body || !terrain || !terrain->patchTree)
        return;
    FreeWaterTree(terrain);
    ReleaseBuffers(body);
    body->flags &= ~V3D_WATER_MESH_FAILED;
    V3D_DropWaterMeshIndex(terrain);
}

void V3D_DiscardWaterMeshesInRect(V3DTERRAIN* terrain, int minX, int minY, int maxX, int maxY) {
    // Collect first: each discard drops the tree the result chain came from.
    std::vector<V3DWATER*> found;
    for (V3DWATER* w = V3D_FindWaterInRect(terrain, minX, minY, maxX, maxY); w; w = V3D_NextWaterResult(w))
        found.push_back(w);
    for (V3DWATER* w : found)
        V3D_DiscardWaterMesh(w, terrain);
}

// Clears table, directory and name together, so no part of an old mesh file stays behind by
// itself.
void V3D_DropWaterMeshIndex(V3DTERRAIN* terrain) {
    if (!terrain)
        return;
    V3D_Free(terrain->waterMeshIndex);
    terrain->waterMeshIndex = nullptr;
    terrain->waterMeshDir = nullptr;
    terrain->waterMeshFile[0] = '\0';
}

// ---- "water.dat" ----------------------------------------------------------------------------------------------------

int V3D_SaveWater(V3DTERRAIN* terrain) {
    // The result speaks for "water.dat" alone; trouble with the mesh file is logged and does not
    // change it.
    if (!terrain)
        return 0;
    FILE* file = fopen("water.dat", "wb");
    if (!file)
        return 0;
    // One vector drives both files, which keeps entry i of the mesh table on body i of
    // "water.dat".
    std::vector<V3DWATER*> bodies;
    for (V3DLISTNODE* n = terrain->waterBodies ? terrain->waterBodies->head : nullptr; n; n = n->next)
        if (static_cast<V3DWATER*>(n->data)->pointCount > 0)
            bodies.push_back(static_cast<V3DWATER*>(n->data));
    std::vector<uint8_t> out;
    PutLe32(&out, 0);
    PutLe32(&out, int32_t(bodies.size()));
    for (const V3DWATER* w : bodies) {
        PutLe32(&out, int32_t(w->flags));
        for (float v : {w->height, w->textureScale, w->depthRange})
            PutFloat(&out, v);
        // Four bytes, the last being filler that ParseWater skips, keep the fixed part at 56.
        out.insert(out.end(), w->colour, w->colour + 4);
        PutFloat(&out, w->alpha);
        out.insert(out.end(), w->secondColour, w->secondColour + 4);
        for (float v : {w->secondValue, w->shading1, w->shading2, w->pair[0], w->pair[1], w->shading3})
            PutFloat(&out, v);
        PutLe32(&out, w->pointCount);
        for (int i = 0; i < w->pointCount * 2; ++i) {
            uint8_t b[8];
            WriteLeDouble(b, w->points[i]);
            out.insert(out.end(), b, b + 8);
        }
    }
    bool ok = fwrite(out.data(), 1, out.size(), file) == out.size();
    // fclose stands first so that the file is closed even after a short write; it also reports
    // data that could not be flushed.
    ok = fclose(file) == 0 && ok;

    // The mesh file beside it: version 1, each body's adaptive mesh, the index table at the end.
    if (FILE* lod = fopen("water.dat.lod", "wb")) {
        uint8_t version[4];
        WriteLe32(version, 1);
        bool written = fwrite(version, 1, 4, lod) == 4;
        std::vector<V3DWATERMESHENTRY> entries(bodies.size(), V3DWATERMESHENTRY{});
        // The offsets are known once the meshes are out, hence the table behind them.
        for (size_t i = 0; i < bodies.size(); ++i)
            V3D_WriteWaterMesh(terrain, bodies[i], lod, &entries[i]);
        std::vector<uint8_t> table(entries.size() * V3D_WATER_ENTRY_BYTES, 0);
        for (size_t i = 0; i < entries.size(); ++i) {
            WriteLe32(&table[i * V3D_WATER_ENTRY_BYTES], entries[i].offset);
            WriteLe32(&table[i * V3D_WATER_ENTRY_BYTES + 4], entries[i].vertexCount);
            WriteLe32(&table[i * V3D_WATER_ENTRY_BYTES + 8], entries[i].indexCount);
        }
        written = fwrite(table.data(), 1, table.size(), lod) == table.size() && written;
        if (fclose(lod) != 0 || !written)
            LogPrintf(0, "water.dat.lod: could not be written whole\n");
    }
    // An index read from an earlier mesh file need not fit the one just written.
    V3D_DropWaterMeshIndex(terrain);
    return ok ? 1 : 0;
}

int V3D_LoadWater(V3DTERRAIN* terrain) {
    if (!terrain)
        return 0;
    VFFILE* file = VF_Open(V3D_TerrainDataDir, "water.dat", "rb");
    if (!file)
        return 0;
    std::vector<uint8_t> bytes;
    bool read = ReadRest(file, &bytes);
    VF_Close(file);
    std::vector<ParsedBody> parsed;
    // Nothing has been deleted yet, so a short or damaged file leaves the terrain as it was. A
    // well-formed file with 0 bodies does empty it.
    if (!read || !ParseWater(bytes, &parsed)) {
        LogPrintf(0, "water.dat: refused (%zu bytes); the water is kept\n", bytes.size());
        return 0;
    }
    V3D_DeleteAllWater(terrain);
    if (!terrain->waterBodies)
        terrain->waterBodies = V3D_ListCreate();
    for (const ParsedBody& b : parsed) {
        V3DWATER* w = V3D_NewWater(terrain);
        if (!w)
            continue;
        w->flags = b.flags;
        w->height = b.height;
        w->textureScale = b.textureScale;
        w->depthRange = b.depthRange;
        memcpy(w->colour, b.colour, 3);
        w->alpha = b.alpha;
        memcpy(w->secondColour, b.secondColour, 3);
        w->secondValue = b.secondValue;
        w->shading1 = b.shading1;
        w->shading2 = b.shading2;
        w->pair[0] = b.pair[0];
        w->pair[1] = b.pair[1];
        w->shading3 = b.shading3;
        // Comes after the flags, so that a mesh-failed bit carried by the file is cleared by the
        // discard inside once the terrain has its patch tree.
        V3D_SetWaterPolygon(w, terrain, int(b.points.size() / 2), b.points.data());
    }
    // Opened after the loop, because V3D_NewWater drops the mesh index for each body and would
    // undo an earlier opening.
    if (!parsed.empty())
        V3D_OpenWaterMeshFile(terrain);
    return 1;
}

// ---- Water quads ----------------------------------------------------------------------------------------------------

static_assert(sizeof(V3DWATER) + 4 * 2 * sizeof(double) <= V3D_WATER_QUAD_BYTES, "a water quad holds four points");

// The points pointer aims at the rest of the block, so up to four points need no heap memory. The
// quad joins no terrain list; its holder returns it with V3D_FreeWaterQuad.
V3DWATER* V3D_NewWaterQuad() {
    auto* block = static_cast<uint8_t*>(V3D_PoolAlloc(V3D_TerrainEnv().waterQuads));
    if (!block)
        return nullptr;
    auto* w = reinterpret_cast<V3DWATER*>(block);
    SetDefaults(w);
    w->points = reinterpret_cast<double*>(block + sizeof(V3DWATER));
    return w;
}

// Points go before the block: more than four of them live on the heap, and their address would be
// lost with the record.
void V3D_FreeWaterQuad(V3DWATER* quad) {
    if (!quad)
        return;
    ReleaseBuffers(quad);
    FreePoints(quad);
    V3D_PoolFree(V3D_TerrainEnv().waterQuads, quad);
}
