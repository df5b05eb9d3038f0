// Particle drawing: camera-facing billboards, streaks and trail ribbons through the primitive builder, collection
// meshes through the collection batch, the emitters' blend modes and soft particles over the scene depth.
#include <cmath>
#include <cstring>

#include "core/list.h"
#include "math/fast_sqrt.h"
#include "math/v3d_rotation.h"
#include "platform/gfx/gfx_types.h"
#include "render/shaders/v3d_collection.h"
#include "render/shaders/v3d_prim.h"
#include "render/v3d_2d.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "scene/effects/particle_local.h"
#include "scene/v3d_scene_system.h"

namespace {

// Turns live particles into vertices relative to the camera position. V3D_DrawParticleSystem goes
// over the emitters twice: collection emitters first, through the mesh batch, then the others
// through the primitive builder, where DrawOne picks streak, trail or billboard by the particle's
// shape. Both passes share one record of the blend mode last set, and queued work is flushed
// before that mode changes. When a depth texture is given and the soft programs exist, g_drawDepth
// holds the texture for the second pass, and every quad begun meanwhile binds it. Particles are
// drawn in list order, without sorting.
constexpr uint32_t kBlendSourceColour = 3;  // device blend factor "source colour"
// Starting value of the blend record: the first emitter with a mode of 0 or above differs from it,
// so its blend state is set whatever the device had before.
constexpr int kNoBlend = -1;

// Source and destination factors of each BLEND mode; DECAL draws without blending.
struct BlendRow {
    uint32_t source, destination;
};
constexpr BlendRow kBlends[5] = {{gfx::BLEND_SRCALPHA, gfx::BLEND_INVSRCALPHA},
                                 {gfx::BLEND_SRCALPHA, gfx::BLEND_ONE},
                                 {gfx::BLEND_ONE, gfx::BLEND_ONE},
                                 {0, 0},
                                 {gfx::BLEND_ZERO, kBlendSourceColour}};

void SetBlend(int32_t blend) {
    if (blend == V3D_PBLEND_DECAL) {
        V3D_DisableBlend();
        return;
    }
    // A mode outside 0 to 4 would index past the table, so it takes row 0, ordinary alpha
    // blending; mode 7 draws like mode 0.
    const BlendRow& row = kBlends[blend >= 0 && blend < 5 ? blend : 0];
    V3D_SetBlendFunc(row.source, row.destination);
}

// The soft-particle programs, made on first use in a rendering context and kept while it lasts; a program that
// cannot be made is not tried again in that context.
struct SoftPrograms {
    bool tried = false;
    uint32_t context = 0;  // the context the programs were made in
    V3DVSHADER* vertex = nullptr;
    V3DPSHADER* pixel = nullptr;
};
SoftPrograms g_soft;
// The scene depth of the pass under way (stage 1 of every particle), null outside soft passes.
V3DTEXTURE* g_drawDepth = nullptr;

// Programs of an earlier rendering context went with it (a new device may even sit at the old one's address).
void ForgetStalePrograms() {
    // Only the pointers are dropped here. The objects belonged to a context that is gone, so they
    // must not be destroyed or used through the new one.
    if (g_soft.context != V3D_GetContextSerial())
        g_soft = SoftPrograms{};
}

bool SoftProgramsReady() {
    ForgetStalePrograms();
    if (!g_soft.tried) {
        // Set before the attempt, so a failed creation leaves tried true with a null pointer, and
        // later calls return false without compiling again on every draw.
        g_soft.tried = true;
        g_soft.context = V3D_GetContextSerial();
        g_soft.vertex = V3D_CreateVertexShader("vs_soft_particle", V3D_VS20);
        g_soft.pixel = V3D_CreatePixelShader("ps_soft_particle", V3D_PS20);
    }
    return g_soft.vertex && g_soft.pixel;
}

// Writes out while still reading a and b, so out must not be the same array as either input.
void Cross(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Rounds and then clamps, so a colour brighter than 1 saturates: 1.5 * 255 = 382.5 ends as 255
// instead of spilling into the neighbouring channel when the colour is packed.
uint32_t Byte(float value) {
    const int32_t v = ParticleRoundFast(value);
    return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// What every particle of a draw needs of the camera, worked out once.
struct DrawFrame {
    double origin[3];  // geometry is relative to the camera position
    float right[3];
    float up[3];
    float view[3];
};

DrawFrame MakeFrame(const V3DCAMERA* camera) {
    DrawFrame f;
    for (int i = 0; i < 3; ++i) {
        f.origin[i] = camera->posD[i];
        f.up[i] = camera->lookUp[i];
        f.view[i] = camera->lookDir[i];
    }
    // Looking direction crossed with up gives the screen's right. Swapping the two would mirror
    // the billboards, since their corners are built from this vector.
    Cross(camera->lookDir, camera->lookUp, f.right);
    return f;
}

void Corner(V3DPRIM* b, const float* point, float u, float v) {
    // The texture coordinates are builder state, so they have to be in place before the vertex is
    // added.
    b->uv0[0] = u;
    b->uv0[1] = v;
    V3D_PrimAddVertex(b, point[0], point[1], point[2]);
}

// One quad: the four corners with their texture coordinates (u, v pairs).
void Quad(V3DPRIM* b, V3DTEXTURE* texture, const float (*corners)[3], const float (*uv)[2]) {
    V3D_PrimBegin(b, texture, g_drawDepth);
    for (int i = 0; i < 4; ++i)
        Corner(b, corners[i], uv[i][0], uv[i][1]);
    V3D_PrimEnd(b);
}

void Offset(const float* point, float scale, const float* side, float* out) {
    for (int i = 0; i < 3; ++i)
        out[i] = point[i] + scale * side[i];
}

void DrawStreak(V3DPRIM* b, const V3DPARTICLE* p, const float* rel, const DrawFrame& frame) {
    const V3DPARTICLEDETAIL* detail = p->detail;
    float m = 0.0f;
    if (detail->emitter) {
        const float* e = detail->emitter->position;
        const float d2 = (p->position[0] - e[0]) * (p->position[0] - e[0]) +
                         (p->position[1] - e[1]) * (p->position[1] - e[1]) +
                         (p->position[2] - e[2]) * (p->position[2] - e[2]);
        // The streak reaches m to either side of the particle, and m never exceeds the distance to
        // the emitter. With length 10 and a particle 3 away from the emitter, m is 3 and the
        // streak is 6 long. So it grows out of the emitter instead of sticking out behind it at
        // birth. Without an emitter m stays 0.
        m = std::fmin(V3D_FastSqrt(d2), p->length);
    }
    float d[3] = {p->velocity[0], p->velocity[1], p->velocity[2]};
    V3D_FastNormalize(d);
    float side[3];
    // A vector across both the flight and the viewing direction, so the strip turns its flat side
    // to the camera. It is offset by size to both sides, which makes the streak twice size wide.
    Cross(d, frame.view, side);
    V3D_FastNormalize(side);
    float tail[3], head[3];
    Offset(rel, -m, d, tail);
    Offset(rel, m, d, head);
    float rect[4];
    V3D_ParticleFrameRect(detail->extras.imageFlags & V3D_IMAGE_LAYOUT_MASK, detail->extras.frame, rect);
    float corners[4][3];
    Offset(tail, -p->size, side, corners[0]);
    Offset(tail, p->size, side, corners[1]);
    Offset(head, p->size, side, corners[2]);
    Offset(head, -p->size, side, corners[3]);
    // The image's u axis runs along the streak from head to tail: the head takes the left edge of
    // the frame (rect[0]) and the tail the right edge (rect[2]).
    const float uv[4][2] = {{rect[2], rect[1]}, {rect[2], rect[3]}, {rect[0], rect[3]}, {rect[0], rect[1]}};
    Quad(b, detail->extras.texture, corners, uv);
}

// Walks the ring of points from the oldest to the newest, one quad per pair of neighbours. Fewer
// than two points make no segment, and the step below would divide by zero for a single one.
void DrawTrail(V3DPRIM* b, const V3DPARTICLE* p, const DrawFrame& frame) {
    const V3DTRAIL* t = p->trail;
    if (!t || !t->points || t->count < 2 || t->capacity < 2)
        return;
    const int count = t->count < t->capacity ? t->count : t->capacity;
    auto point = [&](int k, float* out) {
        for (int c = 0; c < 3; ++c)
            out[c] = float(double(t->points[3 * k + c]) - frame.origin[c]);
    };
    // The double remainder brings any start index into the ring, a negative one too: -1 with
    // capacity 8 gives -1 + 8 = 7.
    int i = ((t->oldest % t->capacity) + t->capacity) % t->capacity;
    int j = (i + 1) % t->capacity;
    float pi[3], pj[3];
    point(i, pi);
    point(j, pj);
    float d[3] = {pi[0] - pj[0], pi[1] - pj[1], pi[2] - pj[2]};
    V3D_FastNormalize(d);
    float side[3];
    // The sideways vector comes from the two oldest points and serves the whole ribbon.
    // Neighbouring quads therefore share their edge exactly, but the ribbon does not turn its
    // width at bends.
    Cross(d, frame.view, side);
    V3D_FastNormalize(side);
    // The texture is stretched once over the ribbon, u falling from 1 at the oldest point to 0 at
    // the newest. Five points give four segments and a step of 0.25, so the first quad spans 1 to
    // 0.75.
    const float step = 1.0f / float(count - 1);
    float u = 1.0f;
    for (int segment = 0; segment < count - 1; ++segment) {
        point(i, pi);
        point(j, pj);
        float corners[4][3];
        Offset(pi, -p->size, side, corners[0]);
        Offset(pi, p->size, side, corners[1]);
        Offset(pj, p->size, side, corners[2]);
        Offset(pj, -p->size, side, corners[3]);
        const float uv[4][2] = {{u, 0.0f}, {u, 1.0f}, {u - step, 1.0f}, {u - step, 0.0f}};
        Quad(b, p->detail->extras.texture, corners, uv);
        u -= step;
        i = j;
        j = (j + 1) % t->capacity;
    }
}

void DrawBillboard(V3DPRIM* b, const V3DPARTICLE* p, const float* rel, const DrawFrame& frame) {
    const float* right = frame.right;
    const float* up = frame.up;
    // halfCos and halfSin already carry the factor one half, so size is the full edge length. With
    // size 2 and angle 0, c is 0.5 and s is 0: the corners lie 1 to the right or left and 1 up or
    // down.
    const float c = p->halfCos, s = p->halfSin;
    float a[3], bb[3];
    for (int i = 0; i < 3; ++i) {
        a[i] = p->size * (c * right[i] + s * up[i]);
        bb[i] = p->size * (-s * right[i] + c * up[i]);
    }
    float corners[4][3];
    for (int i = 0; i < 3; ++i) {
        corners[0][i] = rel[i] - a[i] + bb[i];
        corners[1][i] = rel[i] - a[i] - bb[i];
        corners[2][i] = rel[i] + a[i] - bb[i];
        corners[3][i] = rel[i] + a[i] + bb[i];
    }
    if (p->renderShape == V3D_PSHAPE_PANEL) {
        const V3DSHAPEEXTRAS& x = p->detail->extras;
        float rect[4];
        V3D_ParticleFrameRect(x.imageFlags & V3D_IMAGE_LAYOUT_MASK, x.frame, rect);
        const float uv[4][2] = {{rect[0], rect[1]}, {rect[0], rect[3]}, {rect[2], rect[3]}, {rect[2], rect[1]}};
        Quad(b, x.texture, corners, uv);
        return;
    }
    // Untextured: every corner at (0, 0).
    V3D_PrimBegin(b, nullptr, g_drawDepth);
    // The builder keeps the coordinates of the last textured quad, so they are reset once before
    // the four corners are added.
    b->uv0[0] = b->uv0[1] = 0.0f;
    for (const float* corner : corners)
        V3D_PrimAddVertex(b, corner[0], corner[1], corner[2]);
    V3D_PrimEnd(b);
}

// One particle's quads.
void DrawOne(V3DPRIM* builder, const V3DPARTICLE* p, const DrawFrame& frame) {
    // Alpha is tested after rounding, so anything below about 0.002 (0.5 / 255) is skipped as
    // invisible. The negated size test also rejects a size that is not a number.
    const uint32_t a = Byte(p->color[3] * 255.0f);
    if (a == 0 || !(p->size > 0.0f))
        return;
    // Images, streaks and trails keep their settings in the detail: a record made by hand without one has none.
    const int32_t shape = p->renderShape;
    if (!p->detail && (shape == V3D_PSHAPE_PANEL || shape == V3D_PSHAPE_LINE || shape == V3D_PSHAPE_TRAIL))
        return;
    const bool sunlit = p->flags & V3D_PFLAG_SUNLIT;
    uint32_t rgb[3];
    // The sun colour is on a 0 to 255 scale, so it takes the place of the 255 factor: with the
    // default sun of 255 a sunlit particle looks like any other.
    for (int i = 0; i < 3; ++i)
        rgb[i] = Byte(p->color[i] * (sunlit ? g_particles.sun[i] : 255.0f));
    // Packed with alpha in the top byte, then red, green and blue; opaque red is 0xFFFF0000. It is
    // set before any vertex, as the shape functions leave it alone.
    builder->color = rgb[2] | rgb[1] << 8 | rgb[0] << 16 | a << 24;
    // Subtracted in double and narrowed afterwards: far from the world origin, rounding the camera
    // position to float first would make particles jitter as the camera moves.
    const float rel[3] = {float(double(p->position[0]) - frame.origin[0]),
                          float(double(p->position[1]) - frame.origin[1]),
                          float(double(p->position[2]) - frame.origin[2])};
    if (shape == V3D_PSHAPE_LINE)
        DrawStreak(builder, p, rel, frame);
    else if (shape == V3D_PSHAPE_TRAIL)
        DrawTrail(builder, p, frame);
    else
        DrawBillboard(builder, p, rel, frame);
}

// The mesh matrix of a collection particle: turned along its flight (or tumbling about the axis across it), placed
// relative to the camera.
void CollectionMatrix(const V3DPARTICLE* p, const V3DCOLLMESH* mesh, const V3DCAMERA* camera, V3DMATRIX* out) {
    float f[3] = {p->velocity[0], p->velocity[1], p->velocity[2]};
    V3D_FastNormalize(f);
    const float z[3] = {0.0f, 0.0f, 1.0f};
    // Flying almost exactly along +z, the cross product with z would vanish and leave no sideways
    // axis. A nudge of 0.01 in x gives it a direction.
    if (f[0] * f[0] + f[1] * f[1] + (f[2] - 1.0f) * (f[2] - 1.0f) < 0.000001f) {
        f[0] += 0.01f;
        V3D_FastNormalize(f);
    }
    float s[3];
    Cross(f, z, s);
    V3D_FastNormalize(s);
    if (p->detail->extras.orient == 1) {
        float w[3];
        Cross(s, f, w);
        V3D_FastNormalize(w);
        V3DMATRIX basis = V3D_IdentityMatrix;
        // The flight direction, w and s become the first three columns. The mesh's own matrix
        // applies first, then the quarter turn, then this basis, so the order of the two products
        // below matters.
        for (int r = 0; r < 3; ++r) {
            basis.m[4 * r + 0] = f[r];
            basis.m[4 * r + 1] = w[r];
            basis.m[4 * r + 2] = s[r];
        }
        V3DMATRIX own;
        std::memcpy(own.m, mesh->matrix, sizeof own.m);
        V3DMATRIX turned;
        V3D_MatMultiply(&basis, &g_particles.quarterTurn, &turned);
        V3D_MatMultiply(&turned, &own, out);
    } else {
        V3D_MatRotationAxis(out, s[0], s[1], s[2], p->angle);
    }
    // Written last because it replaces the translation of either branch, including any from the
    // mesh's own matrix. Column 3 of each row holds it.
    for (int i = 0; i < 3; ++i)
        out->m[4 * i + 3] = float(double(p->position[i]) - camera->posD[i]);
}

void DrawCollections(V3DPARTSYS* system, V3DCAMERA* camera, int32_t& blend) {
    bool begun = false;
    for (V3DLISTNODE* n = system->emitters->head; n; n = n->next) {
        const auto* e = static_cast<const V3DEMITTER*>(n->data);
        const V3DCOLLECTION* collection = e->extras.collection;
        if (!e->particles || e->renderShape != V3D_PSHAPE_COLLECTION || !collection || collection->meshCount <= 0)
            continue;
        // The batch is set up at the first emitter that has something to draw, and ended only in
        // that case, so a system without collections leaves the batch untouched.
        if (!begun) {
            V3D_CollectionBatchSetup(camera);
            begun = true;
        }
        V3D_CollectionBatchBegin(collection, !(e->flags & V3D_PFLAG_FADE));
        if (e->blend != blend) {
            // Meshes queued by earlier emitters still wait for their draw and must go out under
            // the old mode. The record is passed by reference, so the second pass knows which mode
            // is active.
            V3D_CollectionBatchFlush();
            blend = e->blend;
            SetBlend(blend);
        }
        for (const V3DPARTICLE* p = e->particles; p; p = p->next) {
            if (!p->detail)
                continue;
            int k = p->detail->extras.objectIndex;
            // Clamped into the collection, since the index comes from settings: with 4 meshes, -1
            // draws mesh 0 and 9 draws mesh 3.
            k = k < 0 ? 0 : k > collection->meshCount - 1 ? collection->meshCount - 1 : k;
            V3DMATRIX m;
            CollectionMatrix(p, &collection->meshes[k], camera, &m);
            V3D_CollectionBatchAdd(m.m, collection, k, p->color[3]);
        }
    }
    if (begun)
        V3D_CollectionBatchEnd();
}

}  // namespace

void V3D_DestroyParticlePrograms() {
    // Has to come before the destroy calls: programs of an earlier context are forgotten here,
    // leaving only those of the current one to destroy. The reset afterwards lets the next soft
    // draw make them anew.
    ForgetStalePrograms();
    V3D_DestroyVertexShader(g_soft.vertex);
    V3D_DestroyPixelShader(g_soft.pixel);
    g_soft = SoftPrograms{};
}

// Sets no blend, cull or program state and does not flush; the caller owns both. The camera frame
// is rebuilt per call, so whole systems are better drawn by V3D_DrawParticleSystem.
void V3D_DrawParticle(V3DPRIM* builder, const V3DPARTICLE* p, const V3DCAMERA* camera) {
    if (builder && p && camera)
        DrawOne(builder, p, MakeFrame(camera));
}

void V3D_DrawParticleSystem(V3DPARTSYS* system, V3DCAMERA* camera, V3DTEXTURE* depth) {
    V3DPRIM* builder = V3D_GetPrimBuilder();
    if (!system || !camera || !builder)
        return;
    const uint32_t cull = V3D_GetCullMode();
    const uint32_t zWrite = V3D_GetZWrite();
    // Streaks and ribbons can show either side depending on their direction, so culling is off for
    // the draw. The caller's mode is put back at the end.
    V3D_SetCullMode(gfx::CULL_NONE);
    int32_t blend = kNoBlend;
    DrawCollections(system, camera, blend);
    // Puts the caller's depth writing back after the mesh pass, so the builder's particles draw
    // with it whatever the batch did.
    V3D_SetZWrite(zWrite);

    const bool soft = depth && SoftProgramsReady();
    if (soft) {
        // Whatever the builder already holds was queued for the ordinary pipeline and has to leave
        // before the programs change.
        V3D_PrimFlush(builder);
        V3D_TexBlend_ModulateTwoTextures();
        V3D_SetVertexShader(g_soft.vertex);
        V3D_SetPixelShader(g_soft.pixel);
        V3D_SetTextureFilter(1, 1);
        V3D_ClampTextureStage(1);
        // The programs place vertices as the builder's flush does: by its view's matrices and clip distances.
        const V3DCAMERA* view = builder->camera ? builder->camera : camera;
        // Nine vectors of four floats: the view matrix in 0 to 15, the projection in 16 to 31, and
        // in the last vector's third place -1 / far, or 0 when the far distance is 0.
        float vertex[36] = {};
        std::memcpy(vertex, view->view.m, sizeof view->view.m);
        std::memcpy(vertex + 16, view->proj.m, sizeof view->proj.m);
        vertex[34] = view->farDist != 0.0f ? -1.0f / view->farDist : 0.0f;
        V3D_SetVertexShaderConstants(9, vertex, 0);
        int width = 0, height = 0;
        V3D_ScreenSize(&width, &height);
        const float far = view->farDist;
        // Distances go in as ratios with zero guarded: far 1600 with a scale of 16 gives 100. The
        // offsets 0.5 + 0.5 / width and 0.5 - 0.5 / height move the screen's centre by half a
        // pixel; an unknown screen size leaves 0.5.
        const float pixel[8] = {g_particles.softScale != 0.0f ? far / g_particles.softScale : 0.0f,
                                far != 0.0f ? view->nearDist / far : 0.0f,
                                0.0f,
                                0.0f,
                                0.5f + (width > 0 ? 0.5f / float(width) : 0.0f),
                                0.5f - (height > 0 ? 0.5f / float(height) : 0.0f),
                                0.0f,
                                0.0f};
        V3D_SetPixelShaderConstants(2, pixel, 0);
        g_drawDepth = depth;
    }
    const DrawFrame frame = MakeFrame(camera);
    for (V3DLISTNODE* n = system->emitters->head; n; n = n->next) {
        const auto* e = static_cast<const V3DEMITTER*>(n->data);
        if (!e->particles || e->renderShape == V3D_PSHAPE_COLLECTION)
            continue;
        if (e->blend != blend) {
            V3D_PrimFlush(builder);
            blend = e->blend;
            SetBlend(blend);
        }
        if (e->renderShape == V3D_PSHAPE_LINE)
            V3D_SetTexture(nullptr, 0);
        for (const V3DPARTICLE* p = e->particles; p; p = p->next) {
            PrefetchParticleAhead(p, false);
            DrawOne(builder, p, frame);
        }
    }
    V3D_PrimFlush(builder);
    if (soft) {
        // Cleared only after the flush. Left set, a later V3D_DrawParticle would bind a depth
        // texture outside the soft pass.
        g_drawDepth = nullptr;
        V3D_FlushBatchIfAny();
        V3D_SetVertexShader(nullptr);
        V3D_SetPixelShader(nullptr);
        V3D_TexBlend_Modulate();
        V3D_ApplyTextureFilter(1);
        V3D_WrapTextureStage(1);
    }
    V3D_SetCullMode(cull);
    // Blending ends switched off; unlike the cull mode, the caller's earlier blend state is not
    // brought back.
    V3D_DisableBlend();
}
