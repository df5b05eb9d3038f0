// The engine-wide collection batch (buffers, per-frame constants, begin, append, flush, end), the collection colour
// settings and the ray tests against collection meshes.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/log.h"
#include "models/v3d_model.h"
#include "render/material.h"
#include "render/shaders/shaders_local.h"
#include "render/shaders/v3d_collection.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"

// Merges collection meshes into one shared pair of buffers so that they are drawn together, and
// tests rays against the same meshes. The order of calls is Setup for the camera, fog and colour
// constants, Begin for a collection's textures, programs and material, Add for each mesh, and End;
// Begin, End and a full batch flush what is pending. g_batch holds the locked write pointers and
// the counts, from the first Add to the flush. Colour, light and depth-pass settings are globals
// read by Setup and Begin, so they must be set first. The ray tests use no batch state.
float g_collectionColor[3] = {1, 1, 1};

namespace {

using namespace gfx;

constexpr int kBatchIndices = 3 * V3D_COLL_BATCH_TRIANGLES;

// The two write pointers stay at the start of the locked buffers; the counts give the offset at
// which the next mesh goes. Counts above zero mean geometry that is not drawn yet.
struct Batch {
    V3DVERTEXBUFFER* vb = nullptr;
    V3DINDEXBUFFER* ib = nullptr;
    int vertices = 0, triangles = 0, meshes = 0;
    V3DCOLLVERTEX* vertexOut = nullptr;  // locked write positions, null while unlocked
    uint16_t* indexOut = nullptr;
    uint32_t lockEpoch = 0;  // the dynamic-buffer epoch the locks were taken in
    // Limits the oversize message to one until init or shutdown resets the batch.
    bool oversizeLogged = false;
} g_batch;

// A batch whose locked buffers the device layer took back (released and made again by a device reset) starts
// again: its write positions point into memory that is gone, and what it held went with it.
void DropLostBatch() {
    // Only a batch that holds a lock can be lost this way. Both Add and Flush call this before
    // they touch the pointers or unlock, so a stale pointer is not written through.
    if ((g_batch.vertexOut || g_batch.indexOut) && g_batch.lockEpoch != g_v3dDynamicBufferEpoch) {
        g_batch.vertexOut = nullptr;
        g_batch.indexOut = nullptr;
        g_batch.vertices = g_batch.triangles = g_batch.meshes = 0;
    }
}

struct Programs {
    V3DVSHADER* plain = nullptr;
    V3DVSHADER* two = nullptr;
    V3DVSHADER* depth = nullptr;
    V3DPSHADER* twoPixel = nullptr;
    V3DPSHADER* depthPixel = nullptr;
} g_programs;

float g_lightColor[3];
int32_t g_depthPass;
float g_depthFactor;
void (*g_clutterTilesInit)();

void Register(float* out, float x, float y, float z, float w) {
    out[0] = x, out[1] = y, out[2] = z, out[3] = w;
}

bool HasPixelPrograms() {
    return V3D_PixelShaderLevel() >= 0x200;
}

void CreatePrograms() {
    // Each program is made only while its pointer is null, so calling this on every Setup is
    // cheap, and a program that is still null is tried again.
    if (!g_programs.plain)
        g_programs.plain = V3D_CreateVertexShader("vs_coll_plain", V3D_VS11);
    if (!g_programs.two)
        g_programs.two = V3D_CreateVertexShader("vs_coll_two", V3D_VS11);
    if (!g_programs.depth)
        g_programs.depth = V3D_CreateVertexShader("vs_coll_depth", V3D_VS11);
    if (!g_programs.twoPixel)
        g_programs.twoPixel = V3D_CreatePixelShader("ps_coll_two", V3D_PS20);
    if (!g_programs.depthPixel)
        g_programs.depthPixel = V3D_CreatePixelShader("ps_depth", V3D_PS20);
}

// Rotation rows of a 3x4 (or 4x4) row-major transform applied to v.
void Turn(const float* m, const float* v, float* out) {
    // Rotates only; callers add the translation, elements 3, 7 and 11, for positions. out must not
    // be the same array as v, because out[0] is written before v[0] is read for the next rows.
    for (int r = 0; r < 3; ++r)
        out[r] = m[4 * r] * v[0] + m[4 * r + 1] * v[1] + m[4 * r + 2] * v[2];
}

float Dot(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
void Normalise(float* v) {
    const float length = std::sqrt(Dot(v, v));
    // A zero vector is left as it is, which avoids a division by zero.
    if (length > 0)
        for (int k = 0; k < 3; ++k)
            v[k] /= length;
}

}  // namespace

// Any tile hook has to be registered through V3D_SetClutterTilesInit before this runs, as it is
// called here and not when it is registered. It comes last, once the batch buffers have been
// requested.
void V3D_CollectionSystemInit() {
    g_batch = Batch();
    g_batch.vb = V3D_CreateVertexBuffer(V3D_COLL_VERTEX_DECL, V3D_COLL_BATCH_VERTICES, 1, 1, 0);
    if (V3D_GetDevice())
        g_batch.ib = V3D_CreateIndexBuffer(kBatchIndices, 1, 1, 0, 0);
    if (g_clutterTilesInit)
        g_clutterTilesInit();
}

void V3D_CollectionSystemShutdown() {
    // The buffers belong to the device layer's lists, which free them with the context.
    g_batch = Batch();
    // Programs, unlike the buffers, are released here. Clearing the pointers afterwards lets a
    // later Setup create them again.
    for (V3DVSHADER* vs : {g_programs.plain, g_programs.two, g_programs.depth})
        V3D_DestroyVertexShader(vs);
    for (V3DPSHADER* ps : {g_programs.twoPixel, g_programs.depthPixel})
        V3D_DestroyPixelShader(ps);
    g_programs = Programs();
}

void V3D_SetClutterTilesInit(void (*init)()) {
    g_clutterTilesInit = init;
}

// Uploads vertex registers c0 to c8 and creates missing programs, so it must come before Begin. It
// does not flush: meshes still pending would be drawn with the new constants.
void V3D_CollectionBatchSetup(const V3DCAMERA* camera) {
    if (!camera)
        return;
    CreatePrograms();
    float c[9][4] = {};
    V3DMATRIX clip;
    // Projection times view only; no world matrix is needed, because Add writes vertices already
    // moved to world space.
    V3D_MatMultiply(&camera->projCopy, &camera->view, &clip);
    std::memcpy(c[0], clip.m, sizeof clip.m);
    float start = 0, end = 0;
    double scale = 0;
    V3D_GetFogDistances(&start, &end, &scale);
    Register(c[4], start, end, end - start, 1);
    float sun[3];
    V3D_GetSunDirection(sun);
    Register(c[5], 0.8f * sun[0], 0.8f * sun[1], 0.8f * sun[2], 0);
    Register(c[6], -0.5f * camera->lookDir[0], -0.5f * camera->lookDir[1], -0.5f * camera->lookDir[2], 0);
    V3D_SetVertexShaderConstants(9, c[0], 0);
    if (HasPixelPrograms()) {
        // The tint reaches the pixel program only here, whereas Begin reads it again for the
        // material rows. After a colour change both calls are needed.
        float p1[4] = {g_collectionColor[0], g_collectionColor[1], g_collectionColor[2], 0};
        V3D_SetPixelShaderConstants(1, p1, 1);
    }
    // Row 2 of the view matrix, scaled, so that its dot product with (x, y, z, 1) is view depth
    // times the factor. With row (0, 0, 1, 5) and factor 0.01, a point at z = 95 gives 0.95 + 0.05
    // = 1. The depth pass must be switched on before Setup, or c18 is not written.
    if (g_depthPass) {
        float c18[4] = {camera->view.m[8] * g_depthFactor, camera->view.m[9] * g_depthFactor,
                        camera->view.m[10] * g_depthFactor, camera->view.m[11] * g_depthFactor};
        V3D_SetVertexShaderConstants(1, c18, 18);
    }
}

void V3D_CollectionBatchBegin(const V3DCOLLECTION* collection, int depthWrite) {
    // Pending meshes belong to the previous collection's textures and constants, so they are drawn
    // before any state changes, even when the new collection turns out to be unusable.
    V3D_CollectionBatchFlush();
    if (!collection || !collection->texture)
        return;
    V3D_SetRenderState(RS_ZWRITEENABLE, depthWrite ? 1 : 0);
    // Without depth writes the comparison becomes ALWAYS, so such a batch is drawn over what is
    // there regardless of depth.
    V3D_SetRenderState(RS_ZFUNC, depthWrite ? CMP_LESSEQUAL : CMP_ALWAYS);
    V3D_SetTexture(collection->texture->texture, 0);
    if (g_depthPass) {
        V3D_SetVertexShader(g_programs.depth);
        V3D_SetPixelShader(g_programs.depthPixel);
        // Only single-texture collections set the cull mode, here and in the plain branch below;
        // two-texture ones keep the current mode.
        if (!collection->texture2)
            V3D_SetCullMode(CULL_CW);
    } else if (collection->texture2) {
        V3D_SetTexture(collection->texture2->texture, 1);
        V3D_SetVertexShader(g_programs.two);
        V3D_SetPixelShader(g_programs.twoPixel);
    } else {
        V3D_SetVertexShader(g_programs.plain);
        // With no pixel program, the plain branch relies on the fixed texture stages, set to
        // modulate below.
        V3D_SetPixelShader(nullptr);
        V3D_SetSpecular(0);
        V3D_SetCullMode(CULL_CW);
        V3D_TexBlend_Modulate();
    }
    const V3DMATERIAL* m = collection->material;
    if (!V3D_GetDevice() || !m)
        return;
    float c[9][4] = {};
    // Registers c9 to c12 get an identity matrix in place of a world matrix, since the batched
    // vertices are already in world space.
    Register(c[0], 1, 0, 0, 0);
    Register(c[1], 0, 1, 0, 0);
    Register(c[2], 0, 0, 1, 0);
    Register(c[3], 0, 0, 0, 1);
    std::memcpy(c[4], m->selfIllum, sizeof c[4]);
    const float* k = g_collectionColor;
    // The collection colour tints diffuse and specular but not the diffuse alpha.
    Register(c[5], m->diffuse[0] * k[0], m->diffuse[1] * k[1], m->diffuse[2] * k[2], m->diffuse[3]);
    Register(c[6], m->specular[0] * k[0], m->specular[1] * k[1], m->specular[2] * k[2], 1);
    Register(c[7], 0, 0, m->shineScale, m->shineScale > 0 ? m->shine : 0);
    Register(c[8], m->scrollU, m->scrollV, 0, 0);
    V3D_SetVertexShaderConstants(9, c[0], 9);
    if (HasPixelPrograms()) {
        // Pixel register 1 is skipped here because Setup has already put the collection colour in
        // it.
        float p0[4] = {g_lightColor[0], g_lightColor[1], g_lightColor[2], 1};
        const float p2[4] = {1, 1, 1, 1};
        V3D_SetPixelShaderConstants(1, p0, 0);
        V3D_SetPixelShaderConstants(1, p2, 2);
    }
}

// Appends one mesh, moved by a row-major transform of which the first 12 floats are read. shade is
// used only for collections without a second texture.
void V3D_CollectionBatchAdd(const float* transform, const V3DCOLLECTION* collection, int meshIndex, float shade) {
    if (meshIndex < 0 || !collection || collection->meshCount <= 0 || !transform)
        return;
    // An index past the end falls back to the last mesh: with 3 meshes, index 7 draws mesh 2. A
    // negative index draws nothing.
    if (meshIndex >= collection->meshCount)
        meshIndex = collection->meshCount - 1;
    const V3DCOLLMESH& mesh = collection->meshes[meshIndex];
    // A mesh that could never fit is left out rather than drawn in part.
    if (mesh.vertexCount >= V3D_COLL_BATCH_VERTICES || mesh.triangleCount >= V3D_COLL_BATCH_TRIANGLES) {
        if (!g_batch.oversizeLogged)
            LogPrintf(0, "collection mesh of %d vertices and %d triangles exceeds the batch; not drawn\n",
                      mesh.vertexCount, mesh.triangleCount);
        g_batch.oversizeLogged = true;
        return;
    }
    DropLostBatch();
    // The limits are strict, so a batch never reaches full capacity. If capacity were 1000, 900
    // vertices held and 100 more would flush first; the mesh then fits the empty batch, as the
    // size check above has shown.
    if (g_batch.vertices + mesh.vertexCount >= V3D_COLL_BATCH_VERTICES ||
        g_batch.triangles + mesh.triangleCount >= V3D_COLL_BATCH_TRIANGLES)
        V3D_CollectionBatchFlush();
    if (!g_batch.vertexOut || !g_batch.indexOut) {
        if (!g_batch.vb || !g_batch.ib)
            return;
        // A lock still held from an earlier Add has this same epoch, since DropLostBatch has
        // cleared older ones, so storing it again is correct.
        g_batch.lockEpoch = g_v3dDynamicBufferEpoch;
        if (!g_batch.vertexOut)
            g_batch.vertexOut = static_cast<V3DCOLLVERTEX*>(V3D_LockVertexBuffer(g_batch.vb, V3D_COLL_BATCH_VERTICES));
        if (!g_batch.indexOut)
            g_batch.indexOut = static_cast<uint16_t*>(V3D_LockIndexBuffer(g_batch.ib, kBatchIndices));
        // If only one lock succeeded it is kept, and the next Add asks just for the other. The
        // counts have not moved, so nothing half-written can be drawn.
        if (!g_batch.vertexOut || !g_batch.indexOut)
            return;
    }
    uint16_t* indices = g_batch.indexOut + 3 * g_batch.triangles;
    // Mesh indices start at 0 and are shifted past the vertices already held: index 2 with 120
    // vertices in the batch becomes 122. The batch's vertex capacity must keep this sum within 16
    // bits.
    for (int i = 0; i < 3 * mesh.triangleCount; ++i)
        indices[i] = uint16_t(mesh.indices[i] + g_batch.vertices);
    V3DCOLLVERTEX* out = g_batch.vertexOut + g_batch.vertices;
    const bool two = collection->texture2 != nullptr;
    for (int i = 0; i < mesh.vertexCount; ++i) {
        const V3DCOLLVERTEX& in = mesh.vertices[i];
        V3DCOLLVERTEX& o = out[i];
        Turn(transform, in.position, o.position);
        for (int k = 0; k < 3; ++k)
            o.position[k] += transform[4 * k + 3];
        // Normals get the same rotation rows and are not normalised again, so any scale in the
        // transform carries over into their length.
        Turn(transform, in.normal, o.normal);
        o.u = in.u;
        o.v = in.v;
        if (two) {
            o.u2 = in.u2;
            o.v2 = in.v2;
            Turn(transform, in.tangent, o.tangent);
            Turn(transform, in.binormal, o.binormal);
        } else {
            // Without a second texture the u2 slot is free and carries the shade value for the
            // whole mesh.
            o.u2 = shade;
        }
    }
    // The counts move only after all data is written, so each early return above leaves the mesh
    // out of the totals.
    g_batch.vertices += mesh.vertexCount;
    g_batch.triangles += mesh.triangleCount;
    ++g_batch.meshes;
}

void V3D_CollectionBatchFlush() {
    DropLostBatch();
    // An empty batch returns with its locks still held, and the next Add goes on writing through
    // them.
    if (!g_batch.vb || !g_batch.ib || g_batch.vertices <= 0 || g_batch.triangles <= 0)
        return;
    // Buffers are unlocked before the draw reads them. Clearing the pointers afterwards makes the
    // next Add lock again and start from offset 0.
    if (g_batch.vertexOut)
        V3D_UnlockVertexBuffer(g_batch.vb);
    if (g_batch.indexOut)
        V3D_UnlockIndexBuffer(g_batch.ib);
    V3D_DrawIndexed(g_batch.vb, g_batch.ib, 0, g_batch.vertices, 0, g_batch.triangles);
    g_batch.vertexOut = nullptr;
    g_batch.indexOut = nullptr;
    g_batch.vertices = g_batch.triangles = g_batch.meshes = 0;
}

void V3D_CollectionBatchEnd() {
    // The flush has to come first, as the pending meshes still need the programs that are unbound
    // next.
    V3D_CollectionBatchFlush();
    V3D_SetPixelShader(nullptr);
    V3D_SetVertexShader(nullptr);
}

// Reports what is waiting since the last flush, not totals for the frame. Null outputs are
// skipped.
void V3D_GetCollectionBatchCounts(int* vertices, int* triangles, int* meshes) {
    if (vertices)
        *vertices = g_batch.vertices;
    if (triangles)
        *triangles = g_batch.triangles;
    if (meshes)
        *meshes = g_batch.meshes;
}

void V3D_SetCollectionColor(int red, int green, int blue) {
    // Maps 255 to 1.0 and 128 to about 0.502; values outside 0 to 255 are not clamped.
    g_collectionColor[0] = float(red) / 255.0f;
    g_collectionColor[1] = float(green) / 255.0f;
    g_collectionColor[2] = float(blue) / 255.0f;
}

void V3D_SetCollectionLightColor(const float* rgb) {
    // A null pointer sets the light colour to black.
    for (int k = 0; k < 3; ++k)
        g_lightColor[k] = rgb ? rgb[k] : 0.0f;
}

void V3D_SetCollectionDepthPass(int on, float depthFactor) {
    g_depthPass = on != 0;
    g_depthFactor = depthFactor;
}
int V3D_GetCollectionDepthPass(float* depthFactor) {
    if (depthFactor)
        *depthFactor = g_depthFactor;
    return g_depthPass;
}

// ---- Ray tests ------------------------------------------------------------------------------------------------------

int V3D_CollectionRayTriangle(const float* c0, const float* c1, const float* c2, const float* origin,
                              const float* direction, float* t, float* u, float* v) {
    const float e1[3] = {c1[0] - c0[0], c1[1] - c0[1], c1[2] - c0[2]};
    const float e2[3] = {c2[0] - c0[0], c2[1] - c0[1], c2[2] - c0[2]};
    // Solves for the hit with determinants. For corners (0,0,0), (1,0,0), (0,1,0), origin (0.25,
    // 0.25, -1) and direction (0,0,1), det is -1, uDet and vDet are -0.25, and the result is t =
    // 1, u = v = 0.25.
    const float p[3] = {direction[1] * e2[2] - direction[2] * e2[1], direction[2] * e2[0] - direction[0] * e2[2],
                        direction[0] * e2[1] - direction[1] * e2[0]};
    const float det = Dot(e1, p);
    // A determinant near zero means the ray runs almost parallel to the triangle, or the triangle
    // has almost no area; both count as a miss and avoid the division below.
    if (std::fabs(det) <= 1e-6f)
        return 0;
    const float s[3] = {origin[0] - c0[0], origin[1] - c0[1], origin[2] - c0[2]};
    const float uDet = Dot(s, p);
    const float q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
    const float vDet = Dot(direction, q);
    // u and v are compared while still multiplied by det, which puts off the division until a hit
    // is certain. The signs flip with det, so triangles are hit from both sides.
    if (det > 0) {
        if (uDet < 0 || uDet > det || vDet < 0 || uDet + vDet > det)
            return 0;
    } else if (uDet > 0 || uDet < det || vDet > 0 || uDet + vDet < det) {
        return 0;
    }
    const float inverse = 1.0f / det;
    // t is in units of the direction's length and may be negative, for a hit behind the origin;
    // the caller has to check its range.
    if (t)
        *t = Dot(e2, q) * inverse;
    if (u)
        *u = uDet * inverse;
    if (v)
        *v = vDet * inverse;
    return 1;
}

int V3D_CollectionRayTest(int meshIndex, const V3DCOLLECTION* collection, const float* transform, const float* start,
                          const float* end, float maxDistance, float* x, float* y, float* z, float* distance,
                          float* normal) {
    // Here an index past the end is refused, not clamped as in Add. On each return of 0 the
    // outputs are left untouched.
    if (!collection || meshIndex < 0 || meshIndex >= collection->meshCount || !start || !end)
        return 0;
    V3DMATRIX m = V3D_IdentityMatrix, inverse = V3D_IdentityMatrix;
    if (transform) {
        // Copies a whole V3DMATRIX, so the transform must be of that size, not just the 12 floats
        // that Add reads.
        std::memcpy(m.m, transform, sizeof m.m);
        V3D_MatInverse(&m, &inverse);
    }
    float s[3], e[3];
    Turn(inverse.m, start, s);
    Turn(inverse.m, end, e);
    for (int k = 0; k < 3; ++k) {
        s[k] += inverse.m[4 * k + 3];
        e[k] += inverse.m[4 * k + 3];
    }
    // end gives only the direction; the reach comes from maxDistance. With a maxDistance of 50, a
    // triangle at 50.05 still counts, even if end is only 10 units from start.
    float direction[3] = {e[0] - s[0], e[1] - s[1], e[2] - s[2]};
    Normalise(direction);
    const float limit = maxDistance + 0.1f;
    const V3DCOLLMESH& mesh = collection->meshes[meshIndex];
    int hitTriangle = -1;
    float hitT = 0;
    for (int i = 0; i < mesh.triangleCount; ++i) {
        const uint16_t* tri = mesh.indices + 3 * i;
        float t = 0;
        if (!V3D_CollectionRayTriangle(mesh.vertices[tri[0]].position, mesh.vertices[tri[2]].position,
                                       mesh.vertices[tri[1]].position, s, direction, &t, nullptr, nullptr) ||
            !(t >= 0 && t < limit))
            continue;
        hitTriangle = i;
        hitT = t;
        if (!x)
            break;
    }
    if (hitTriangle < 0)
        return 0;
    if (x || y || z) {
        // hitT was measured along the model-space ray and is applied here to the world ray, so the
        // transform must keep lengths for the point to be right.
        float world[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
        Normalise(world);
        if (x)
            *x = start[0] + hitT * world[0];
        if (y)
            *y = start[1] + hitT * world[1];
        if (z)
            *z = start[2] + hitT * world[2];
    }
    if (distance)
        *distance = hitT;
    if (normal) {
        const uint16_t* tri = mesh.indices + 3 * hitTriangle;
        const float* a = mesh.vertices[tri[0]].position;
        const float* b = mesh.vertices[tri[1]].position;
        const float* c = mesh.vertices[tri[2]].position;
        // The normal is the cross product of the edges in index order, so the winding decides
        // which side it points to, not the side the ray came from. It is normalised after turning
        // to world space, so uniform scale does not change its length.
        const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        Turn(m.m, n, normal);
        Normalise(normal);
    }
    return 1;
}
