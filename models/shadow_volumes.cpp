// Stencil shadow volumes: building capped volumes per casting triangle into the frame's store, drawing the store
// into the stencil buffer by depth-pass or depth-fail counting, darkening the shadowed pixels, and the edge-based
// variant for one model.
#include "models/shadow_volumes.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/alloc.h"
#include "core/list.h"
#include "models/model_draw.h"
#include "models/v3d_model.h"
#include "render/material.h"
#include "render/v3d_2d.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"

// Casts stencil shadows by extruding triangles away from the light and counting volume faces per
// pixel. In a frame, V3D_BeginShadowVolumes empties the store, V3D_BuildShadowVolumes adds the
// casters of a model in view space, and V3D_DrawShadowVolumes draws the store into the stencil
// buffer and darkens the marked pixels. The running triangle count ties these steps together,
// since it tells the draw how much of the store is valid. V3D_DrawSilhouetteShadowVolumes bypasses
// the store, extrudes just the outline edges of one model and shares only the vertex buffer.
int32_t g_shadowTriangleCount;
// The count of the latest draw, kept because drawing sets the running count to zero and freezing
// needs it back.
int32_t g_shadowLastCount;
// While nonzero, the store is neither emptied nor extended, so the same volumes are drawn again.
int32_t g_shadowFreeze;
// Zero counts faces that pass the depth test, anything else counts those that fail it.
int32_t g_shadowMethod;

namespace {

using namespace gfx;

// Multiplied by the unit light vector; the minus sign moves points against it. The near cap thus
// starts 1.5 units off the casting triangle instead of on it.
constexpr float kNearOffset = -1.5f;
constexpr float kFarOffset = -1500.0f;
// As long as the far extrusion, so a caster outside the view is kept while its volume may still
// reach into it.
constexpr float kCullMargin = 1500.0f;
constexpr float kEdgeFarOffset = -500.0f;
constexpr int kVolumeDecl = 30;  // position only
constexpr int kTrianglesPerCaster = 8;
// Wrapping matters when a decrement is drawn before its matching increment: 0 goes to the highest
// value and back to 0. A clamped count would end at 1.
constexpr uint32_t STENCILOP_INCR = 7;  // wrapping increment and decrement
constexpr uint32_t STENCILOP_DECR = 8;

// Blocks of 36 bytes, one triangle each: three corners of three floats. Created by the first
// V3D_BeginShadowVolumes and kept until shutdown.
V3DPOOL* g_store;
V3DVERTEXBUFFER* g_volumeVB;
std::vector<uint16_t>* g_edges;  // pairs of vertex indices, made on first use of the edge variant

struct Vec3 {
    float x, y, z;
};

Vec3 Sub(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 Add(const Vec3& a, const Vec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 Scale(const Vec3& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 Normalise(const Vec3& v) {
    // A zero vector is returned unchanged instead of being divided by zero.
    const float length = std::sqrt(Dot(v, v));
    return length > 0 ? Scale(v, 1.0f / length) : v;
}
// The upper 3 x 3 of a row-major matrix times v.
Vec3 Turn(const float* m, const Vec3& v) {
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[4] * v.x + m[5] * v.y + m[6] * v.z,
            m[8] * v.x + m[9] * v.y + m[10] * v.z};
}
Vec3 Transform(const float* m, const Vec3& v) {
    return Add(Turn(m, v), Vec3{m[3], m[7], m[11]});
}
Vec3 Position(const V3DVERTEX* vertices, int index) {
    const float* p = vertices[index].position;
    return {p[0], p[1], p[2]};
}
// Normalised after the turn because the matrix may contain scale. An inverse world matrix gives
// the light in object space for facing tests, and the view matrix gives it in view space for the
// offsets.
Vec3 SunTurnedBy(const float* m) {
    float sun[3];
    V3D_GetSunDirection(sun);
    return Normalise(Turn(m, Vec3{sun[0], sun[1], sun[2]}));
}

// The result may be null, so TwoSided checks it before reading the flags.
const V3DMATERIAL* ActiveMaterial(const V3DMESHPART& part) {
    return part.material && part.material->active ? part.material->active : part.material;
}
bool TwoSided(const V3DMESHPART& part) {
    const V3DMATERIAL* m = ActiveMaterial(part);
    return m && (m->flags & V3D_MAT_TWOSIDED);
}

// The order of the tests sets the precedence: NODE_NOSHADOW beats NODE_SHADOW, which in turn lets
// hidden nodes and bones cast. Model flag 0x1 stops skinned nodes from casting unless they carry
// NODE_SHADOW.
bool CastsShadow(const V3DMODEL* model, const V3DNODE* node) {
    if (node->triangleCount <= 0 || !node->vertices || (node->flags & NODE_NOSHADOW))
        return false;
    if (node->flags & NODE_SHADOW)
        return true;
    if (node->flags & (NODE_HIDDEN | NODE_BONE))
        return false;
    return !((model->flags & 0x1) && (node->flags & NODE_SKINNED));
}

// True when the node lies too far from the camera to cast, d2 being the squared shadow distance.
bool TooFar(const V3DNODE* node, const V3DCAMERA* camera, float d2) {
    const float* w = node->worldMatrix.m;
    if (!(node->flags & (NODE_SPHERECULL | NODE_SKINNED)))
        return w[3] * w[3] + w[7] * w[7] + w[11] * w[11] > node->sphereRadiusSq + d2;
    Vec3 c{node->sphereCentre[0], node->sphereCentre[1], node->sphereCentre[2]};
    // A skinned node's sphere was gathered from bone spheres already moved by their matrices, so
    // only other nodes need the transform here.
    if (!(node->flags & NODE_SKINNED))
        c = Transform(w, c);
    const V3DCAMPLANE& eye = camera->planes[0];
    const float u = eye.normal[0] * c.x + eye.normal[1] * c.y + eye.normal[2] * c.z + eye.d;
    const float v = node->sphereRadius + kCullMargin;
    // Drops casters that stay in front of the near distance even with radius and margin added, and
    // those whose distance along the eye plane exceeds the shadow distance.
    if (camera->nearDist > u + v || u * u > node->sphereRadiusSq + d2)
        return true;
    for (int p = 2; p < 6; ++p) {
        const V3DCAMPLANE& plane = camera->planes[p];
        // A positive distance is outside the plane, and more than v means that neither the sphere
        // nor a volume of 1500 units can come back across it.
        if (plane.normal[0] * c.x + plane.normal[1] * c.y + plane.normal[2] * c.z + plane.d > v)
            return true;
    }
    return false;
}

// The part's indices with the triangles of its active face groups cleared to (0, 0, 0), or its own indices.
const uint16_t* VisibleIndices(const V3DNODE* node, int partIndex, std::vector<uint16_t>& scratch) {
    const V3DMESHPART& part = node->parts[partIndex];
    const V3DFACEGROUPS* groups = node->faceGroups;
    if (!groups || !groups->parts || partIndex >= groups->partCount || groups->parts[partIndex].activeCount <= 0)
        return part.indices;
    const int triangles = part.triangleCount;
    // The part's own indices must stay intact, so triangles are cleared in a copy. The returned
    // pointer holds only until scratch is next refilled.
    scratch.assign(part.indices, part.indices + 3 * triangles);
    const V3DFACEGROUPPART& entry = groups->parts[partIndex];
    for (int g = 0; g < groups->groupCount && entry.blobs; ++g) {
        const V3DFACEGROUPBLOB& blob = entry.blobs[g];
        if (!groups->groups[g].active || blob.size <= 0 || !blob.runs)
            continue;
        int t = 0;
        // A run is two 16-bit values, triangles to skip and triangles to hide, and the condition
        // demands all four bytes. Skip 2 and hide 3 keeps triangles 0 and 1, clears 2 to 4, and
        // the next run starts at 5.
        for (int k = 0; 4 * k + 3 < blob.size && t < triangles; ++k) {
            uint16_t skip, hide;
            // Copied bytewise, so the data needs no particular alignment.
            std::memcpy(&skip, blob.runs + 4 * k, 2);
            std::memcpy(&hide, blob.runs + 4 * k + 2, 2);
            if (skip == 0xFFFF)
                break;
            t += skip;
            // The test on t < triangles stops a run that reaches past the part's end from writing
            // outside scratch. BuildNode then passes over the cleared triangles.
            for (int end = t + hide; t < end && t < triangles; ++t)
                std::memset(&scratch[size_t(3 * t)], 0, 6);
        }
    }
    return scratch.data();
}

// Stores the eight triangles of one caster: near cap, far cap and three sides of two triangles each. A store that
// cannot take all eight takes none, so the count stays the number of stored triangles.
void StoreCaster(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& nearOffset, const Vec3& farOffset) {
    auto* out = static_cast<float*>(V3D_PoolAllocRun(g_store, kTrianglesPerCaster));
    if (!out)
        return;
    const Vec3 an = Add(a, nearOffset), bn = Add(b, nearOffset), cn = Add(c, nearOffset);
    const Vec3 af = Add(a, farOffset), bf = Add(b, farOffset), cf = Add(c, farOffset);
    auto put = [&out](const Vec3& p, const Vec3& q, const Vec3& r) {
        out[0] = p.x, out[1] = p.y, out[2] = p.z;
        out[3] = q.x, out[4] = q.y, out[5] = q.z;
        out[6] = r.x, out[7] = r.y, out[8] = r.z;
        out += 9;
    };
    put(an, bn, cn);
    // The far cap is listed in reverse order so that it faces away from the near cap. Together
    // with the sides this closes the volume, which counting on depth failure depends on.
    put(cf, bf, af);
    put(an, af, bf);
    put(an, bf, bn);
    put(bn, bf, cf);
    put(bn, cf, cn);
    put(cn, cf, af);
    put(cn, af, an);
    // Raised only after a successful allocation, because DrawStore trusts this count when it
    // copies from the chunks.
    g_shadowTriangleCount += kTrianglesPerCaster;
}

// Works in two spaces: facing is tested in object space with the light turned by the inverse world
// matrix, and the stored corners are in view space, where both offsets were computed.
void BuildNode(const V3DNODE* node, const V3DCAMERA* camera, const Vec3& nearOffset, const Vec3& farOffset,
               std::vector<uint16_t>& scratch) {
    const Vec3 light = SunTurnedBy(node->inverseWorldMatrix.m);
    V3DMATRIX m;
    V3D_MatMultiply(&camera->view, &node->worldMatrix, &m);
    for (int p = 0; p < node->partCount; ++p) {
        const V3DMESHPART& part = node->parts[p];
        if (!part.indices || !part.vertices || part.triangleCount <= 0)
            continue;
        const uint16_t* indices = VisibleIndices(node, p, scratch);
        const bool twoSided = TwoSided(part);
        for (int t = 0; t < part.triangleCount; ++t) {
            const int a = indices[3 * t], b = indices[3 * t + 1], c = indices[3 * t + 2];
            // Skips triangles cleared by VisibleIndices, and those naming a vertex the part does
            // not have.
            if ((a == 0 && b == 0) || a >= part.vertexCount || b >= part.vertexCount || c >= part.vertexCount)
                continue;
            Vec3 pa = Position(part.vertices, a), pb = Position(part.vertices, b), pc = Position(part.vertices, c);
            // The cross product of two successive edges is the triangle's normal. Corners (0,0,0),
            // (1,0,0), (0,1,0) give (0,0,1), so a light vector of (0,0,1) yields 1 and the
            // triangle casts.
            const float facing = Dot(Cross(Sub(pb, pa), Sub(pc, pb)), light);
            if (twoSided) {
                if (facing < 0)
                    std::swap(pa, pc);
            } else if (!(facing >= 0)) {
                continue;
            }
            StoreCaster(Transform(m.m, pa), Transform(m.m, pb), Transform(m.m, pc), nearOffset, farOffset);
        }
    }
}

// Copies the store into the vertex buffer chunk by chunk and draws each chunk `passes` times, calling setPass
// (pass) before each draw of a chunk.
template <typename Fn>
void DrawStore(int passes, Fn&& setPass) {
    // Takes the chunks as filled in order from the first, and derives each chunk's share from the
    // running count.
    int remaining = g_shadowTriangleCount;
    for (V3DPOOLCHUNK* chunk = g_store->firstChunk; chunk && remaining > 0; chunk = chunk->next) {
        const int n = remaining < V3D_SHADOW_BLOCKS_PER_CHUNK ? remaining : V3D_SHADOW_BLOCKS_PER_CHUNK;
        remaining -= n;
        void* out = V3D_LockVertexBuffer(g_volumeVB, 3 * n);
        // The share was already subtracted, so a failed lock loses this chunk's triangles without
        // upsetting the counts of later ones.
        if (!out)
            continue;
        std::memcpy(out, chunk->memory, size_t(n) * 36);
        V3D_UnlockVertexBuffer(g_volumeVB);
        // The passes run inside the chunk loop because the next chunk overwrites the vertex
        // buffer.
        for (int pass = 0; pass < passes; ++pass) {
            setPass(pass);
            V3D_DrawTriangles(g_volumeVB, n);
        }
    }
}

// Operations for clockwise and counter-clockwise faces, on depth pass and on depth failure. The
// two windings get opposite operations, so the faces of a volume that does not enclose the pixel's
// surface cancel out.
struct StencilOps {
    uint32_t cwPass, cwZFail, ccwPass, ccwZFail;
};
// Two-sided stencil operations of each counting method.
const StencilOps kTwoSidedOps[2] = {
    {STENCILOP_DECR, STENCILOP_KEEP, STENCILOP_INCR, STENCILOP_KEEP},
    {STENCILOP_KEEP, STENCILOP_INCR, STENCILOP_KEEP, STENCILOP_DECR},
};
// One-sided passes of each counting method: cull mode, then the pass and depth-fail operations.
struct OneSidedPass {
    uint32_t cull, pass, zFail;
};
// The first index is the counting method, the second the pass. Culling leaves one winding per
// pass, so two draws do the work of one two-sided draw.
const OneSidedPass kOneSidedPasses[2][2] = {
    {{CULL_CCW, STENCILOP_INCR, STENCILOP_KEEP}, {CULL_CW, STENCILOP_DECR, STENCILOP_KEEP}},
    {{CULL_CW, STENCILOP_KEEP, STENCILOP_INCR}, {CULL_CCW, STENCILOP_KEEP, STENCILOP_DECR}},
};

void BeginStencilDraw(const V3DCAMERA* camera) {
    V3D_SetVertexShader(nullptr);
    V3D_SetPixelShader(nullptr);
    V3D_SetProjectionMatrix(&camera->proj);
    // The stored corners are already in view space and must not be moved again.
    V3D_SetWorldMatrix(&V3D_IdentityMatrix);
}

void DarkenShadowedPixels() {
    V3D_SetRenderState(RS_STENCILREF, 1);
    // The reference is the left operand, so pixels with a count of 1 or more pass. A count that
    // wrapped below zero is a high value and passes as well.
    V3D_SetRenderState(RS_STENCILFUNC, CMP_LESSEQUAL);
    V3D_SetCullMode(CULL_NONE);
    V3D_SetRenderState(RS_ZFUNC, CMP_ALWAYS);
    V3D_SetRenderState(RS_ZWRITEENABLE, 0);
    V3D_SetRenderState(RS_COLORWRITEENABLE, 15);
    V3D_SetBlendFunc(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
    // The fill must not alter the counts it is being tested against.
    V3D_SetRenderState(RS_STENCILPASS, STENCILOP_KEEP);
    V3D_SetRenderState(RS_STENCILZFAIL, STENCILOP_KEEP);
    int left = 0, right = 0, top = 0, bottom = 0;
    V3D_GetScreenRect(&left, &right, &top, &bottom);
    V3D_FillRect(left, top, right - left, bottom - top, 0, 0, 0, 100);
    // The rectangle has to be drawn while the stencil test and blending are still set, so the
    // batch is flushed before the states are restored.
    V3D_FlushBatch();
    V3D_SetRenderState(RS_STENCILENABLE, 0);
    V3D_DisableBlend();
    V3D_SetRenderState(RS_ZFUNC, CMP_LESSEQUAL);
    V3D_SetRenderState(RS_ZWRITEENABLE, 1);
}

struct EdgeKey {
    // Multiplying by a large odd constant spreads out keys that differ only in their low bits, as
    // edges of neighbouring vertices do.
    size_t operator()(uint32_t key) const { return key * 2654435761u; }
};

}  // namespace

void V3D_BeginShadowVolumes() {
    if (!g_store) {
        g_store = V3D_PoolCreate(nullptr, V3D_SHADOW_BLOCKS_PER_CHUNK, 36);
        if (g_store)
            V3D_PoolSetUnlocked(g_store);
    }
    if (!g_volumeVB)
        g_volumeVB = V3D_CreateVertexBuffer(kVolumeDecl, V3D_SHADOW_VERTEX_COUNT, 1, 0, 0);
    // Comes after the creation above, so the pool and buffer get made even while frozen, but
    // frozen contents are not thrown away.
    if (g_shadowFreeze || !g_store)
        return;
    V3D_PoolReset(g_store);
    g_shadowTriangleCount = 0;
}

// Adds one model's casters to the store, and may be called for several models between begin and
// draw. Model flag 0x2 opts out, and 0x4 selects the shorter-named distance,
// g_shadowNearDistanceSq, for culling.
void V3D_BuildShadowVolumes(V3DMODEL* model, const V3DCAMERA* camera) {
    if (g_shadowFreeze || !model || (model->flags & 0x2) || !camera || !g_store || !model->nodes)
        return;
    const float d2 = (model->flags & 0x4) ? g_shadowNearDistanceSq : g_shadowDistanceSq;
    const Vec3 light = SunTurnedBy(camera->view.m);
    const Vec3 nearOffset = Scale(light, kNearOffset), farOffset = Scale(light, kFarOffset);
    // One buffer serves the nodes in turn, which avoids an allocation per part.
    std::vector<uint16_t> scratch;
    for (V3DLISTNODE* e = model->nodes->head; e; e = e->next) {
        const auto* node = static_cast<const V3DNODE*>(e->data);
        if (CastsShadow(model, node) && !TooFar(node, camera, d2))
            BuildNode(node, camera, nearOffset, farOffset, scratch);
    }
}

// Draws and darkens once for the whole store. The stencil buffer is not cleared here, so it must
// hold zeros beforehand. With a count of zero nothing is drawn, not even the darkening rectangle.
void V3D_DrawShadowVolumes(const V3DCAMERA* camera) {
    if (!camera || g_shadowTriangleCount == 0 || !g_volumeVB || !g_store)
        return;
    BeginStencilDraw(camera);
    V3D_SetRenderState(RS_ZWRITEENABLE, 0);
    V3D_DisableBlend();
    // Volume faces should leave a trace only in the stencil buffer. DarkenShadowedPixels turns
    // colour writes and depth writes on again.
    V3D_SetRenderState(RS_COLORWRITEENABLE, 0);
    V3D_SetRenderState(RS_STENCILREF, 1);
    V3D_SetRenderState(RS_STENCILENABLE, 1);
    V3D_SetRenderState(RS_STENCILFUNC, CMP_ALWAYS);
    V3D_SetRenderState(RS_STENCILFAIL, STENCILOP_KEEP);
    // Reduces any nonzero method to 1, because it indexes tables with two rows.
    const int method = g_shadowMethod ? 1 : 0;
    if (V3D_CanTwoSidedStencil()) {
        V3D_SetCullMode(CULL_NONE);
        V3D_SetRenderState(RS_TWOSIDEDSTENCILMODE, 1);
        V3D_SetRenderState(RS_CCW_STENCILFUNC, CMP_ALWAYS);
        V3D_SetRenderState(RS_CCW_STENCILFAIL, STENCILOP_KEEP);
        const StencilOps& ops = kTwoSidedOps[method];
        V3D_SetRenderState(RS_STENCILPASS, ops.cwPass);
        V3D_SetRenderState(RS_STENCILZFAIL, ops.cwZFail);
        V3D_SetRenderState(RS_CCW_STENCILPASS, ops.ccwPass);
        V3D_SetRenderState(RS_CCW_STENCILZFAIL, ops.ccwZFail);
        DrawStore(1, [](int) {});
        V3D_SetRenderState(RS_TWOSIDEDSTENCILMODE, 0);
    } else {
        DrawStore(2, [method](int pass) {
            const OneSidedPass& p = kOneSidedPasses[method][pass];
            V3D_SetCullMode(p.cull);
            V3D_SetRenderState(RS_STENCILPASS, p.pass);
            V3D_SetRenderState(RS_STENCILZFAIL, p.zFail);
        });
    }
    DarkenShadowedPixels();
    // Must be saved before the reset below, or V3D_FreezeShadowVolumes would restore zero.
    g_shadowLastCount = g_shadowTriangleCount;
    if (!g_shadowFreeze)
        g_shadowTriangleCount = 0;
}

// Drawing zeroes the count but leaves the triangles in the store, so restoring the count makes
// them drawable again. This works until V3D_BeginShadowVolumes next resets the pool.
void V3D_FreezeShadowVolumes(int on) {
    g_shadowFreeze = on != 0;
    if (g_shadowFreeze)
        g_shadowTriangleCount = g_shadowLastCount;
}

int V3D_ToggleShadowMethod() {
    g_shadowMethod = g_shadowMethod ? 0 : 1;
    return g_shadowMethod;
}

// Collects the edges of the triangles turned away from the light, where an edge shared by two of
// them cancels, and extrudes what is left into side faces without caps. It only updates the
// stencil counts; darkening is left to the caller.
void V3D_DrawSilhouetteShadowVolumes(V3DMODEL* model, const V3DCAMERA* camera) {
    if (!model || !camera || !model->nodes)
        return;
    if (!g_edges)
        g_edges = new std::vector<uint16_t>();
    if (!g_volumeVB)
        g_volumeVB = V3D_CreateVertexBuffer(kVolumeDecl, V3D_SHADOW_VERTEX_COUNT, 1, 0, 0);
    if (!g_volumeVB)
        return;
    V3D_SetVertexShader(nullptr);
    V3D_SetPixelShader(nullptr);
    V3D_SetProjectionMatrix(&camera->proj);
    V3D_SetRenderState(RS_ZWRITEENABLE, 0);
    // Source times zero plus destination times one leaves the colour buffer as it was, in place of
    // the colour mask used for the store.
    V3D_SetBlendFunc(BLEND_ZERO, BLEND_ONE);
    V3D_SetRenderState(RS_STENCILREF, 1);
    V3D_SetRenderState(RS_STENCILENABLE, 1);
    V3D_SetRenderState(RS_STENCILFUNC, CMP_ALWAYS);
    V3D_SetRenderState(RS_STENCILZFAIL, STENCILOP_KEEP);
    V3D_SetRenderState(RS_STENCILFAIL, STENCILOP_KEEP);
    std::vector<uint16_t>& edges = *g_edges;
    std::unordered_map<uint32_t, size_t, EdgeKey> where;  // edge (low, high) -> its pair index in the list
    // Removes the edge when the list holds it in either direction (the last entry takes its place), else appends it.
    auto toggle = [&](uint16_t a, uint16_t b) {
        // The lower index goes into the high half, so both directions give one key: 3 to 7 and 7
        // to 3 are both 196615.
        const uint32_t key = a < b ? (uint32_t(a) << 16 | b) : (uint32_t(b) << 16 | a);
        auto found = where.find(key);
        if (found != where.end()) {
            const size_t at = found->second, last = edges.size() / 2 - 1;
            where.erase(found);
            // The last pair fills the gap, and its recorded position must follow, or a later
            // toggle would remove the wrong edge. Removing pair 0 of three moves pair 2 to place 0
            // and leaves four indices.
            if (at != last) {
                edges[2 * at] = edges[2 * last];
                edges[2 * at + 1] = edges[2 * last + 1];
                const uint16_t x = edges[2 * at], y = edges[2 * at + 1];
                where[x < y ? (uint32_t(x) << 16 | y) : (uint32_t(y) << 16 | x)] = at;
            }
            edges.resize(2 * last);
        } else if (edges.size() / 2 < size_t(V3D_SHADOW_EDGE_LIMIT)) {
            where[key] = edges.size() / 2;
            edges.push_back(a);
            edges.push_back(b);
        }
    };
    for (V3DLISTNODE* e = model->nodes->head; e; e = e->next) {
        auto* node = static_cast<V3DNODE*>(e->data);
        if (node->triangleCount <= 0 || !node->vertices || (node->flags & (NODE_HIDDEN | NODE_BONE)))
            continue;
        const Vec3 light = SunTurnedBy(node->inverseWorldMatrix.m);
        // Here the vertices stay in object space and the device applies the world matrix, so the
        // offset is in object space too and any scale of the node applies to it.
        const Vec3 farOffset = Scale(light, kEdgeFarOffset);
        V3DMATRIX world;
        V3D_MatMultiply(&camera->view, &node->worldMatrix, &world);
        V3D_SetWorldMatrix(&world);
        for (int p = 0; p < node->partCount; ++p) {
            const V3DMESHPART& part = node->parts[p];
            if (!part.indices || !part.vertices)
                continue;
            // Indices are relative to their part, so edges of different parts must not meet in one
            // list.
            edges.clear();
            where.clear();
            const bool twoSided = TwoSided(part);
            for (int t = 0; t < part.triangleCount; ++t) {
                const uint16_t* tri = part.indices + 3 * t;
                if (tri[0] >= part.vertexCount || tri[1] >= part.vertexCount || tri[2] >= part.vertexCount)
                    continue;
                const Vec3 pa = Position(part.vertices, tri[0]), pb = Position(part.vertices, tri[1]),
                           pc = Position(part.vertices, tri[2]);
                // Keeps the triangles that BuildNode would mostly reject, those facing away.
                // Two-sided parts keep every valid triangle, so only edges used an odd number of
                // times remain.
                if (!twoSided && !(Dot(Cross(Sub(pb, pa), Sub(pc, pb)), light) <= 0))
                    continue;
                toggle(tri[0], tri[1]);
                toggle(tri[1], tri[2]);
                toggle(tri[2], tri[0]);
            }
            // Two triangles an edge, in runs that fit the vertex buffer.
            const int edgeCount = int(edges.size() / 2), perDraw = V3D_SHADOW_VERTEX_COUNT / 6;
            for (int first = 0; first < edgeCount; first += perDraw) {
                const int n = edgeCount - first < perDraw ? edgeCount - first : perDraw;
                auto* out = static_cast<Vec3*>(V3D_LockVertexBuffer(g_volumeVB, 6 * n));
                if (!out)
                    break;
                for (int k = first; k < first + n; ++k) {
                    const Vec3 a = Position(part.vertices, edges[size_t(2 * k)]);
                    const Vec3 b = Position(part.vertices, edges[size_t(2 * k + 1)]);
                    // Two triangles form the side face from the edge to its extruded copy: a, b,
                    // far b and a, far b, far a.
                    const Vec3 quad[6] = {a, b, Add(b, farOffset), a, Add(b, farOffset), Add(a, farOffset)};
                    std::memcpy(out, quad, sizeof quad);
                    out += 6;
                }
                V3D_UnlockVertexBuffer(g_volumeVB);
                // The same vertices are drawn twice, once per winding, first incrementing and then
                // decrementing where the depth test passes.
                V3D_SetCullMode(CULL_CW);
                V3D_SetRenderState(RS_STENCILPASS, STENCILOP_INCR);
                V3D_DrawTriangles(g_volumeVB, 2 * n);
                V3D_SetCullMode(CULL_CCW);
                V3D_SetRenderState(RS_STENCILPASS, STENCILOP_DECR);
                V3D_DrawTriangles(g_volumeVB, 2 * n);
            }
        }
    }
    V3D_SetRenderState(RS_STENCILENABLE, 0);
    V3D_DisableBlend();
    V3D_SetRenderState(RS_ZWRITEENABLE, 1);
    V3D_SetCullMode(CULL_NONE);
}

// Null before the first V3D_BeginShadowVolumes and after shutdown. The pool stays owned here, so
// callers must not destroy it.
V3DPOOL* V3D_GetShadowStore() {
    return g_store;
}

// Clearing the pointers lets a later begin create the store and buffer afresh, and the zero count
// keeps a draw in between from touching them.
void V3D_ShutdownShadowVolumes() {
    V3D_PoolDestroy(g_store);
    g_store = nullptr;
    V3D_DestroyVertexBuffer(g_volumeVB);
    g_volumeVB = nullptr;
    delete g_edges;
    g_edges = nullptr;
    g_shadowTriangleCount = g_shadowLastCount = 0;
    g_shadowFreeze = 0;
    g_shadowMethod = 0;
}
