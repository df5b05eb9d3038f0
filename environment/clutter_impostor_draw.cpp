// Clutter impostors at work: projecting an instance's picture rectangle, drawing pictures into the back buffer in
// grouped rounds and copying them into atlas tiles, sharing one picture per mesh far away, and drawing the
// camera-facing billboards.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/list.h"
#include "environment/clutter_local.h"
#include "environment/draw_constants.h"
#include "environment/v3d_clutter.h"
#include "models/v3d_model.h"
#include "platform/gfx/gfx_types.h"
#include "render/shaders/v3d_collection.h"
#include "render/shaders/v3d_prim.h"
#include "render/v3d_2d.h"
#include "render/v3d_camera.h"
#include "render/v3d_capture.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "scene/visibility/v3d_view.h"

namespace {

// Passes of packing before the leftovers are drawn one at a time; see RenderPending.
constexpr int kGroupRounds = 5;
constexpr int kFarDepthRegister = 11;  // the billboards' depth row: (0, 0, -1 / far distance, 0)
constexpr int kBackgroundAlpha = 20;   // marks a picture's background; the billboards' alpha test drops it
constexpr int32_t kBlendOpaque = gfx::BLEND_ONE << 8 | gfx::BLEND_ZERO;

// The states SaveDrawStates and RestoreDrawStates carry across a pass. Blend mode and the blending
// switch are not among them, so callers that change those keep them separately.
struct DrawStates {
    uint32_t zFunc, zWrite, cull, alphaTest, alphaRef, alphaFunc;
    int filter0, filter1;
};

// State shared by the update and the billboard pass. The atlas, builder and shaders go in
// V3D_ClutterImpostorsShutdown, the two textures in V3D_ImpostorReleaseTextures.
struct ClutterImpostors {
    V3DIMPOSTORATLAS* atlas = nullptr;
    V3DTEXTURE* white = nullptr;
    V3DTEXTURE* flatNormal = nullptr;  // for the collection renderer's plain meshes
    int background[3] = {20, 20, 20};
    // Makes the next update redraw pictures that would otherwise be kept; cleared at the end of
    // that update.
    bool refresh = false;
    // Filled by V3D_ImpostorBeginDraw and put back by V3D_ImpostorDrawAll. There is one slot, so
    // such pairs must not be nested.
    DrawStates saved{};
    V3DVSHADER* vertexShader = nullptr;
    V3DPSHADER* pixelShader = nullptr;
    V3DPRIM* builder = nullptr;  // the billboards' own, made with the first draw
    // Scratch lists of the update, kept so that a frame allocates nothing once they have grown.
    std::vector<V3DCLUTTERINSTANCE*> pending, group, deferred;
    // Indexed by mesh number within the type being updated: the tile a far instance of that mesh
    // got in this update, or null while there is none.
    std::vector<V3DIMPOSTORTILE*> shared;
};

ClutterImpostors g_ci;

// Made on first use. Without a device the result is null and nothing is remembered, so a later
// call tries again.
V3DTEXTURE* WhiteTexture() {
    if (g_ci.white || !V3D_GetDevice())
        return g_ci.white;
    g_ci.white = V3D_NewWhiteTexel();
    return g_ci.white;
}

// Shared edges count as overlap: x ranges 0..10 and 10..20 touch, 0..10 and 11..20 do not.
bool Overlaps(const V3DIMPOSTOR& a, const V3DIMPOSTOR& b) {
    return a.minX <= b.maxX && b.minX <= a.maxX && a.minY <= b.maxY && b.minY <= a.maxY;
}

bool MeshBox(const V3DCLUTTERINSTANCE* instance, float box[6]) {
    return instance->type && instance->type->collection &&
           V3D_GetCollectionMeshBounds(instance->type->collection, instance->object, box, box + 3);
}

// Works out the instance's rectangle, world size and centre for the present camera. Returns 0 when
// no picture can be made; an instance without mesh bounds also gives up its tile here.
int Prepare(V3DCLUTTERINSTANCE* instance, V3DCAMERA* camera) {
    float box[6];
    if (!MeshBox(instance, box)) {
        V3D_ImpostorReleaseTile(g_ci.atlas, &instance->impostor);
        return 0;
    }
    const double position[3] = {instance->x, instance->y, instance->z};
    return V3D_ImpostorPrepare(g_ci.atlas, &instance->impostor, &instance->transform, camera, box, position,
                               instance->distance);
}

// Clears the members' rectangles at once, draws their meshes into the back buffer and copies each into its tile.
void V3D_ImpostorRenderGroup(const std::vector<V3DCLUTTERINSTANCE*>& members, V3DCAMERA* camera, V3DCLUTTERTYPE* type) {
    // The members must share one type, since a single batch on its collection draws them, and
    // their rectangles must not overlap, or one mesh would end up in another's picture.
    if (members.empty())
        return;
    // A copy of the first record serves as the running union; x ranges 10..20 and 30..50 clear
    // 10..50. Pictures of earlier rounds inside it are already copied to their tiles, so wiping
    // them loses nothing.
    V3DIMPOSTOR u = members[0]->impostor;
    for (const V3DCLUTTERINSTANCE* m : members) {
        u.minX = std::min(u.minX, m->impostor.minX);
        u.minY = std::min(u.minY, m->impostor.minY);
        u.maxX = std::max(u.maxX, m->impostor.maxX);
        u.maxY = std::max(u.maxY, m->impostor.maxY);
    }
    V3D_ImpostorClearRect(u.minX, u.minY, u.maxX, u.maxY);
    V3D_ClutterBeginDraw(camera);
    V3D_CollectionBatchBegin(type->collection, 1);
    for (V3DCLUTTERINSTANCE* m : members)
        V3D_ClutterDrawInstance(m, camera, 0);
    V3D_ClutterEndDraw();
    // Copying starts after V3D_ClutterEndDraw, when the group's drawing has been closed. A member
    // that gets no tile is released and so shows no stale picture.
    for (V3DCLUTTERINSTANCE* m : members)
        if (!V3D_ImpostorFillTile(g_ci.atlas, &m->impostor))
            V3D_ImpostorReleaseTile(g_ci.atlas, &m->impostor);
}

// Overwrites g_ci.group, so it must not be called while a group is being collected there.
// UpdateType may call it while filling g_ci.pending, which is a separate list.
void RenderAlone(V3DCLUTTERINSTANCE* instance, V3DCAMERA* camera) {
    g_ci.group.assign(1, instance);
    V3D_ImpostorRenderGroup(g_ci.group, camera, instance->type);
}

// Grouped rounds: pictures that do not touch are drawn together; what is left after the rounds goes one by one.
void RenderPending(V3DCAMERA* camera, V3DCLUTTERTYPE* type, int* grouped, int* single) {
    // Each round takes candidates first come, first served. With x ranges A 0..10, B 5..15 and C
    // 12..20 on the same rows, round one draws A and C, because B was deferred and C is tested
    // against A alone; round two draws B.
    for (int round = 0; round < kGroupRounds && !g_ci.pending.empty(); ++round) {
        g_ci.group.clear();
        g_ci.deferred.clear();
        for (V3DCLUTTERINSTANCE* candidate : g_ci.pending) {
            const bool touches = std::any_of(g_ci.group.begin(), g_ci.group.end(), [&](V3DCLUTTERINSTANCE* m) {
                return Overlaps(m->impostor, candidate->impostor);
            });
            (touches ? g_ci.deferred : g_ci.group).push_back(candidate);
        }
        V3D_ImpostorRenderGroup(g_ci.group, camera, type);
        *grouped += int(g_ci.group.size());
        // The deferred pictures become the next round's candidates, in their old order.
        g_ci.pending.swap(g_ci.deferred);
    }
    for (V3DCLUTTERINSTANCE* rest : g_ci.pending) {
        RenderAlone(rest, camera);
        ++*single;
    }
    g_ci.pending.clear();
}

// One type's visible instances: pictures released, kept, shared or queued for drawing.
void UpdateType(V3DCLUTTERDRAW* draw, V3DCAMERA* camera, int* grouped, int* single) {
    V3DIMPOSTORATLAS* atlas = g_ci.atlas;
    V3DCLUTTERTYPE* type = draw->type;
    // Cleared for each type, because mesh numbers start again at 0 and a tile left from the
    // previous type would show the wrong mesh.
    g_ci.shared.assign(size_t(std::max(type->objectCount, 0)), nullptr);
    g_ci.pending.clear();
    const float near = atlas->impostorDistance;
    for (V3DCLUTTERINSTANCE* instance = draw->visible; instance; instance = instance->next) {
        V3DIMPOSTOR* rec = &instance->impostor;
        // Stamped before the first way out of the loop: V3D_ImpostorBeginDraw releases listed
        // records without this frame's number, so a picture that is merely kept needs the stamp
        // too.
        rec->frame = atlas->frame;
        const float d = instance->distance;
        // Inside the impostor distance the picture is given up and its tile becomes free for
        // others.
        if (d < near && rec->tile) {
            V3D_ImpostorReleaseTile(atlas, rec);
            continue;
        }
        double direction[3] = {instance->x - camera->posD[0], instance->y - camera->posD[1],
                               instance->z - camera->posD[2]};
        const double length =
            std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
        // An instance exactly at the eye gets a zero direction instead of a division by zero.
        for (double& c : direction)
            c = length > 0 ? c / length : 0;
        if (!g_ci.refresh && (d < near || !V3D_ImpostorNeedsUpdate(atlas, rec, d, direction)))
            continue;
        // Position, distance and direction record what the new picture is made for;
        // V3D_ImpostorNeedsUpdate compares later frames with the distance and direction.
        rec->position[0] = instance->x;
        rec->position[1] = instance->y;
        rec->position[2] = instance->z;
        rec->distance = d;
        std::memcpy(rec->viewDirection, direction, sizeof direction);
        // The mesh number is range-checked because it indexes g_ci.shared; an instance that fails
        // the check gets a picture of its own.
        const bool shares = d > atlas->shareDistance && instance->object >= 0 && instance->object < type->objectCount;
        if (shares) {
            V3DIMPOSTORTILE*& slot = g_ci.shared[size_t(instance->object)];
            if (slot) {
                // A sharer is still prepared, since its centre and world size are its own; just
                // the pixels come from the other instance.
                if (Prepare(instance, camera) && !rec->failed)
                    V3D_ImpostorShareTile(atlas, rec, slot);
                else
                    V3D_ImpostorReleaseTile(atlas, rec);
            } else if (Prepare(instance, camera)) {
                // Drawn at once instead of queued, so that the tile exists when the next far
                // instance of this mesh comes up in the same loop.
                RenderAlone(instance, camera);
                ++*single;
                // If the tile could not be filled the slot stays null, and the next far instance
                // of the mesh tries in its place.
                if (rec->tile)
                    slot = rec->tile;
            }
            continue;
        }
        if (Prepare(instance, camera) && !rec->failed)
            g_ci.pending.push_back(instance);
        else
            V3D_ImpostorReleaseTile(atlas, rec);
    }
    // The queue is emptied before the next type, because a group is drawn as one batch of a single
    // type's collection.
    RenderPending(camera, type, grouped, single);
}

void SaveDrawStates(DrawStates* s) {
    s->zFunc = V3D_GetZFunc();
    s->zWrite = V3D_GetZWrite();
    s->cull = V3D_GetCullMode();
    s->alphaTest = V3D_GetAlphaTest();
    s->alphaRef = V3D_GetAlphaRef();
    s->alphaFunc = V3D_GetAlphaFunc();
    s->filter0 = V3D_GetTextureFilter(0);
    s->filter1 = V3D_GetTextureFilter(1);
}

void SetTextureFilters(int filter0, int filter1) {
    V3D_SetTextureFilter(0, filter0);
    V3D_ApplyTextureFilter(0);
    V3D_SetTextureFilter(1, filter1);
    V3D_ApplyTextureFilter(1);
}

void RestoreDrawStates(const DrawStates& s) {
    V3D_SetZFunc(s.zFunc);
    V3D_SetZWrite(s.zWrite);
    V3D_SetCullMode(s.cull);
    V3D_SetAlphaTest(s.alphaTest);
    V3D_SetAlphaRef(s.alphaRef);
    V3D_SetAlphaFunc(s.alphaFunc);
    SetTextureFilters(s.filter0, s.filter1);
}

// Adds one quad centred on the record's centre, spanned by the camera's up vector u and a side
// vector s at right angles to both u and the line of sight. The record must hold a tile, and u
// must have unit length for halfHeight to come out true.
void V3D_ImpostorDrawBillboard(V3DPRIM* prim, V3DCAMERA* camera, V3DIMPOSTORATLAS* atlas, const V3DIMPOSTOR* rec) {
    const V3DIMPOSTORTILE* t = rec->tile;
    // The subtraction is done in double and then narrowed: the quad is relative to the eye, so far
    // from the world origin it keeps the precision that float world coordinates would lose.
    const float c[3] = {float(rec->centre[0] - camera->posD[0]), float(rec->centre[1] - camera->posD[1]),
                        float(rec->centre[2] - camera->posD[2])};
    const float* u = camera->lookUp;
    // s = n x u; n's length does not change s's direction.
    float s[3] = {c[1] * u[2] - c[2] * u[1], c[2] * u[0] - c[0] * u[2], c[0] * u[1] - c[1] * u[0]};
    const float length = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    // Written as a negation so that a NaN length is turned away as well.
    if (!(length > 0))
        return;  // the picture seen exactly along the up vector has no width
    for (float& v : s)
        v /= length;
    const float a = rec->halfWidth, b = rec->halfHeight;
    // Corners run around the quad, and the rows of uv match them one to one: corner 0 is c - a*s +
    // b*u and takes (uL, vT).
    const float signs[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    const float uv[4][2] = {{t->uL, t->vT}, {t->uR, t->vT}, {t->uR, t->vB}, {t->uL, t->vB}};
    // The fade becomes the vertex alpha, rounded to nearest: 0.5 gives 127.5 and so 128. The clamp
    // keeps values outside 0..1 from leaving the byte range.
    const long alpha = std::lround(std::clamp(rec->fade, 0.0f, 1.0f) * 255.0f);
    V3D_PrimColorA(prim, 255, 255, 255, int(alpha));
    V3D_PrimBegin(prim, V3D_ImpostorAtlasTexture(atlas), nullptr);
    for (int i = 0; i < 4; ++i) {
        float corner[3];
        for (int k = 0; k < 3; ++k)
            corner[k] = c[k] + signs[i][0] * a * s[k] + signs[i][1] * b * u[k];
        V3D_PrimTexCoord0(prim, uv[i][0], uv[i][1]);
        V3D_PrimAddVertexV(prim, corner);
    }
    V3D_PrimEnd(prim);
    ++atlas->drawn;
}

}  // namespace

// ---- pictures -------------------------------------------------------------------------------------------------------

void V3D_ImpostorSetBackground(int red, int green, int blue) {
    // Takes effect with the next V3D_ImpostorClearRect. Pictures already in the atlas keep the old
    // colour until redrawn, which is why the sun change in V3D_ClutterUpdateImpostors asks for a
    // refresh as well.
    g_ci.background[0] = red;
    g_ci.background[1] = green;
    g_ci.background[2] = blue;
}

// The white texel comes back by itself at the next clear; the flat normal map has to be made again
// with V3D_CreateFlatNormalTexture.
void V3D_ImpostorReleaseTextures() {
    if (g_ci.white)
        V3D_ReleaseTexture(g_ci.white);
    g_ci.white = nullptr;
    if (g_ci.flatNormal)
        V3D_ReleaseTexture(g_ci.flatNormal);
    g_ci.flatNormal = nullptr;
}

// Releases the previous texture first, so a pointer from an earlier call must not be used
// afterwards. g_ci keeps the new one and releases it in V3D_ImpostorReleaseTextures.
V3DTEXTURE* V3D_CreateFlatNormalTexture() {
    if (g_ci.flatNormal)
        V3D_ReleaseTexture(g_ci.flatNormal);
    g_ci.flatNormal = nullptr;
    if (!V3D_GetDevice())
        return nullptr;
    // The first format the device has; every texel the normal straight up (127, 127, 255), alpha 255.
    struct Candidate {
        int32_t code;
        int bytes;
        // The colour packed for that format: in A8R3G3B2, 0xFF6F is alpha 255, red 3 of 7, green 3
        // of 7 and blue 3 of 3.
        uint32_t texel;
    };
    static constexpr Candidate kCandidates[] = {{V3D_FMT_X8R8G8B8, 4, 0xFF7F7FFFu},
                                                {V3D_FMT_A8R8G8B8, 4, 0xFF7F7FFFu},
                                                {V3D_FMT_A8R3G3B2, 2, 0xFF6Fu},
                                                {V3D_FMT_A4R4G4B4, 2, 0xF77Fu}};
    for (const Candidate& c : kCandidates) {
        const V3DFORMAT* format = V3D_GetFormatByCode(c.code);
        if (!format)
            continue;
        V3DTEXTURE* t = V3D_NewTexture(format);
        void* bits = nullptr;
        int pitch = 0, slice = 0;
        if (t && V3D_CreateTextureData(t, 4, 4, 0, 1) && V3D_LockTexture(t, 0, 0, &bits, &pitch, &slice)) {
            for (int row = 0; row < 4; ++row)
                for (int column = 0; column < 4; ++column) {
                    // Rows are stepped by the locked pitch, which may be larger than four texels.
                    uint8_t* texel = static_cast<uint8_t*>(bits) + row * pitch + column * c.bytes;
                    // The low byte goes first: 0xFF6F is stored as 6F, FF.
                    for (int b = 0; b < c.bytes; ++b)
                        texel[b] = uint8_t(c.texel >> (8 * b));  // little-endian words
                }
            V3D_UnlockTexture(t, 0, 0);
            g_ci.flatNormal = t;
            return t;
        }
        if (t)
            V3D_ReleaseTexture(t);
        // A format the device has but whose texture cannot be made ends the search; later
        // candidates are for devices that lack the earlier formats.
        return nullptr;
    }
    return nullptr;
}

void V3D_SetFarDepthConstant(V3DCAMERA* camera) {
    if (!camera)
        return;
    // With a far distance of 2000 the third component is -0.0005. A far distance of zero or less
    // gives 0 and avoids the division.
    const float depth[4] = {0, 0, camera->farDist > 0 ? -1 / camera->farDist : 0, 0};
    V3D_SetVertexShaderConstants(1, depth, kFarDepthRegister);
}

// Chooses between the two billboard paths of V3D_ClutterDrawImpostors; pixel shader 2.0 is the
// least that will do.
int V3D_HasPixelShaders() {
    return V3D_GetPixelShaderVersion() >= V3D_PS20 ? 1 : 0;
}

// Projects the eight corners of the box and keeps the screen rectangle around them. One corner
// that cannot be projected spoils the whole result, because a rectangle from the others would cut
// the mesh off.
int V3D_ImpostorProjectBounds(const float box[6], V3DIMPOSTOR* record, const V3DMATRIX* transform, V3DCAMERA* camera,
                              const double position[3]) {
    if (!record)
        return 0;
    float lo[2] = {FLT_MAX, FLT_MAX}, hi[2] = {-FLT_MAX, -FLT_MAX};
    bool projected = box && transform && camera && position;
    for (int i = 0; i < 8 && projected; ++i) {
        // The bits of i pick minimum or maximum per axis: i = 5 (binary 101) gives maximum x,
        // minimum y, maximum z.
        const float c[3] = {box[i & 1 ? 3 : 0], box[i & 2 ? 4 : 1], box[i & 4 ? 5 : 2]};
        double p[3];
        // Uses the first three elements of each matrix row for rotation and scale; the translation
        // comes from position, in double.
        for (int r = 0; r < 3; ++r)
            p[r] = position[r] + transform->m[4 * r] * c[0] + transform->m[4 * r + 1] * c[1] +
                   transform->m[4 * r + 2] * c[2];
        float out[4];
        projected = V3D_ProjectPointD(camera, p, out) && std::isfinite(out[0]) && std::isfinite(out[1]);
        for (int k = 0; k < 2 && projected; ++k) {
            lo[k] = std::min(lo[k], out[k]);
            hi[k] = std::max(hi[k], out[k]);
        }
    }
    if (!projected) {
        // A rectangle of zero size marks the failure, so values from an earlier frame do not
        // linger.
        record->minX = record->minY = record->maxX = record->maxY = -1;
        return 0;
    }
    // Rounds outward and adds a border of one pixel: x from 10.3 to 20.2 becomes 9 to 22. The
    // border keeps background around the mesh; V3D_ImpostorPrepare and V3D_ImpostorFillTile take
    // it off again.
    record->minX = std::floor(lo[0]) - 1;
    record->minY = std::floor(lo[1]) - 1;
    record->maxX = std::ceil(hi[0]) + 1;
    record->maxY = std::ceil(hi[1]) + 1;
    return 1;
}

// Returns 1 with the rectangle, half sizes and world centre set, ready for drawing. On 0 from a
// failed step the tile is released; failed is then 1 if projection or a pick ray did not work, and
// 0 if the picture is merely too large for the atlas.
int V3D_ImpostorPrepare(V3DIMPOSTORATLAS* atlas, V3DIMPOSTOR* record, const V3DMATRIX* transform, V3DCAMERA* camera,
                        const float box[6], const double position[3], float distance) {
    if (!atlas || !record || !camera)
        return 0;
    auto fail = [&](int failed) {
        V3D_ImpostorReleaseTile(atlas, record);
        record->failed = failed;
        return 0;
    };
    if (!V3D_ImpostorProjectBounds(box, record, transform, camera, position))
        return fail(1);
    record->failed = 0;
    // Size in pixels with the border included, because the border is copied into the tile too.
    // V3D_ImpostorCanFit takes the height first.
    const float w = record->maxX - record->minX, h = record->maxY - record->minY;
    if (!V3D_ImpostorCanFit(atlas, h, w))
        return fail(0);
    // Points at the instance's distance along the rays through the rectangle's inner corners give its world size.
    auto along = [&](float x, float y, float out[3]) {
        float origin[3], direction[3];
        if (!V3D_GetPickRayF(origin, direction, camera, x, y))
            return false;
        // The points are relative to the camera's position, which is added back for the centre
        // further down.
        for (int k = 0; k < 3; ++k)
            out[k] = origin[k] + direction[k] * distance;
        return true;
    };
    auto half = [](const float a[3], const float b[3]) {
        const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) / 2;
    };
    float p1[3], p2[3], p3[3], centre[3];
    // One pixel is taken off at each side, so the measured size is that of the rectangle without
    // its border.
    if (!along(record->minX + 1, record->minY + 1, p1) || !along(record->maxX - 1, record->minY + 1, p2) ||
        !along(record->minX + 1, record->maxY - 1, p3) ||
        !along((record->minX + record->maxX) / 2 - 1, (record->minY + record->maxY) / 2 - 1, centre))
        return fail(1);
    // Three corners are enough: p1 to p2 spans the width and p1 to p3 the height.
    record->halfWidth = half(p1, p2);
    record->halfHeight = half(p1, p3);
    for (int k = 0; k < 3; ++k)
        record->centre[k] = double(centre[k]) + camera->posD[k];
    return 1;
}

// Copies the record's rectangle from the back buffer into a newly allocated tile. The picture must
// have been drawn and the rectangle must still be the one V3D_ImpostorPrepare set. On 0 the record
// has no tile.
int V3D_ImpostorFillTile(V3DIMPOSTORATLAS* atlas, V3DIMPOSTOR* record) {
    if (!atlas || !record)
        return 0;
    // The edges are whole numbers held as floats; rounding turns their difference into an exact
    // pixel count.
    const long w = std::lround(record->maxX - record->minX), h = std::lround(record->maxY - record->minY);
    // The old reference goes in every case, and the record forgets the tile with it (it may be another's now).
    V3D_ImpostorReleaseTileRef(atlas, record->tile);
    record->tile = nullptr;
    if (w <= 0 || h <= 0) {
        ++atlas->failures;
        return 0;
    }
    V3DIMPOSTORTILE* tile = V3D_ImpostorAllocTile(atlas, float(h), float(w));
    if (!tile)
        return 0;
    record->tile = tile;
    // The texture coordinates cover two texels less than the copy in each direction: a picture 13
    // pixels wide spans 11 texels, which matches halfWidth, measured without the border.
    tile->uR = tile->uL + float(w - 2) / V3D_IMPOSTOR_ATLAS_WIDTH;
    tile->vB = tile->vT + float(h - 2) / V3D_IMPOSTOR_ATLAS_HEIGHT;
    // The tile's grid cell is turned into atlas pixels through its region: column 2 with a tile
    // width of 64 and an origin of 128 starts at x = 256.
    const V3DIMPOSTORREGION& r = atlas->regions[tile->region];
    if (V3DTEXTURE* texture = V3D_ImpostorAtlasTexture(atlas))
        V3D_CopyBackBufferRect(texture, int(w), int(h), int(record->minX), int(record->minY),
                               tile->column * r.tileWidth + r.originX, tile->row * r.tileHeight + r.originY);
    ++atlas->filled;
    return 1;
}

// Tells whether the record's picture has to be drawn anew, and releases the tile of a record that
// has come inside the impostor distance. A record without a tile always needs a picture there.
int V3D_ImpostorNeedsUpdate(V3DIMPOSTORATLAS* atlas, V3DIMPOSTOR* record, float distance, const double direction[3]) {
    if (!atlas || !record)
        return 0;
    if (distance < atlas->impostorDistance) {
        V3D_ImpostorReleaseTile(atlas, record);
        return 0;
    }
    if (!record->tile)
        return 1;
    // The change is relative to the distance of the last picture: with a tolerance of 0.1, moving
    // from 1000 to 1150 is 0.15 and asks for a new one. The test for 0 comes first to keep the
    // division defined.
    if (record->distance == 0 ||
        std::fabs((distance - record->distance) / record->distance) > atlas->distanceTolerance) {
        record->distance = distance;
        return 1;
    }
    const double* v = record->viewDirection;
    // Between unit vectors this is the cosine of the angle the view has turned, so angleTolerance
    // is a cosine as well: 0.99 allows about 8 degrees, and a higher value redraws sooner.
    const double dot = direction ? v[0] * direction[0] + v[1] * direction[1] + v[2] * direction[2] : 0;
    return std::fabs(dot) < atlas->angleTolerance ? 1 : 0;
}

// Draws a quad in the background colour over the rectangle. With the depth test always passing and
// depth writes on, it replaces the old depth too, so meshes drawn next are not hidden by earlier
// pictures. The changed states are left set.
void V3D_ImpostorClearRect(float minX, float minY, float maxX, float maxY) {
    V3D_SetZFunc(gfx::CMP_ALWAYS);
    V3D_SetZWrite(1);
    V3D_SetRenderState(gfx::RS_ALPHABLENDENABLE, 0);
    V3D_SetBlendMode(kBlendOpaque);
    // Switched off again after the blend mode call, so blending is off whatever that call did to
    // the switch.
    V3D_SetRenderState(gfx::RS_ALPHABLENDENABLE, 0);
    V3D_SetCullMode(gfx::CULL_NONE);
    V3D_SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_MODULATE);
    const int* bg = g_ci.background;
    V3D_DrawTexturedQuadF(WhiteTexture(), minX, minY, maxX, maxY, 0, 0, 1, 1, 1, bg[0], bg[1], bg[2], kBackgroundAlpha);
    // Sent to the device now, so the background lies in the back buffer before the meshes are
    // drawn over it.
    V3D_FlushBatchIfAny();
}

// ---- the clutter's atlas --------------------------------------------------------------------------------------------

void V3D_ClutterImpostorsInit() {
    // Starting with a shutdown makes a repeated init replace the old atlas instead of leaking it.
    V3D_ClutterImpostorsShutdown();
    V3D_ImpostorSystemInit();
    g_ci.atlas = V3D_ImpostorAtlasCreate(V3D_CLUTTER_TILE_SIZES, V3D_CLUTTER_TILE_SIZES, 7000, 80000);
}

// Also runs at the start of init, when the pointers may still be null, so the destroy functions
// called here have to accept null. The pointers are cleared so that shaders and builder are made
// again on the next draw.
void V3D_ClutterImpostorsShutdown() {
    V3D_ImpostorAtlasDestroy(g_ci.atlas);
    g_ci.atlas = nullptr;
    V3D_ImpostorSystemShutdown();  // its device objects go with the clutter, before the device can
    if (g_ci.builder)
        g_ci.builder->camera = nullptr;  // its camera may be gone already: nothing is left to draw
    V3D_PrimDestroy(g_ci.builder);
    g_ci.builder = nullptr;
    V3D_DestroyVertexShader(g_ci.vertexShader);
    g_ci.vertexShader = nullptr;
    V3D_DestroyPixelShader(g_ci.pixelShader);
    g_ci.pixelShader = nullptr;
    g_ci.refresh = false;
}

void V3D_ClutterLinkImpostor(V3DCLUTTERINSTANCE* instance) {
    if (instance)
        V3D_ImpostorLinkRecord(g_ci.atlas, &instance->impostor);
}

// Counterpart of V3D_ClutterLinkImpostor. The atlas is given the address of the record inside the
// instance, so this belongs before the instance's memory is freed.
void V3D_ClutterReleaseImpostor(V3DCLUTTERINSTANCE* instance) {
    if (instance)
        V3D_ImpostorRemoveRecord(g_ci.atlas, &instance->impostor);
}

void V3D_ClutterResetImpostors() {
    V3D_ImpostorAtlasReset(g_ci.atlas);
}

V3DIMPOSTORATLAS* V3D_ClutterGetAtlas() {
    return g_ci.atlas;
}

// Just sets the flag; the redrawing happens in the next V3D_ClutterUpdateImpostors, which clears
// it.
void V3D_ClutterRefreshImpostors() {
    g_ci.refresh = true;
}

// A tile alone is not enough: the record must carry the current frame number, so a picture left
// from when the instance was last visible does not count.
bool V3D_ClutterImpostorShown(const V3DCLUTTERINSTANCE* instance) {
    return g_ci.atlas && instance && instance->impostor.tile && instance->impostor.frame == g_ci.atlas->frame;
}

// Brings the pictures of the visible instances up to date. It draws into the back buffer and
// clears it afterwards, so it must run before the scene is drawn, and before
// V3D_ClutterDrawImpostors, which drops the visible lists it walks.
void V3D_ClutterUpdateImpostors(V3DCAMERA* camera) {
    V3DIMPOSTORATLAS* atlas = g_ci.atlas;
    if (!atlas || !camera)
        return;
    // The frame number must advance before UpdateType stamps records with it.
    V3D_ImpostorNewFrame(atlas);
    float sun[3];
    V3D_GetSunDirection(sun);
    const float* was = atlas->sunDirection;
    // Pictures have their lighting baked in, so they are redone once the sun has moved by more
    // than about 8 degrees (cosine 0.99) from the direction they were made for. The negated test
    // also lets a NaN through to the refresh.
    if (!(std::fabs(was[0] * sun[0] + was[1] * sun[1] + was[2] * sun[2]) >= 0.99f)) {
        std::memcpy(atlas->sunDirection, sun, sizeof sun);
        const uint32_t c = V3D_ClutterGetLightColor();
        // The background is a quarter of the light colour, cut to whole numbers: a channel of 255
        // gives 63, one of 128 gives 32.
        V3D_ImpostorSetBackground(int(float((c >> 16) & 0xFF) * 0.25f), int(float((c >> 8) & 0xFF) * 0.25f),
                                  int(float(c & 0xFF) * 0.25f));
        g_ci.refresh = true;
    }
    // The pictures' own states must not reach the scene drawn after them.
    DrawStates states;
    SaveDrawStates(&states);
    // V3D_ImpostorClearRect changes both of these, and DrawStates does not hold them.
    const int32_t blend = V3D_GetBlendMode();
    const uint32_t blending = V3D_GetRenderState(gfx::RS_ALPHABLENDENABLE);
    V3D_SetProjectionMatrix(&camera->proj);
    int grouped = 0, single = 0;
    for (int i = 0; V3DCLUTTERDRAW* draw = V3D_ClutterGetDraw(i); ++i)
        if (draw->type && draw->type->collection)
            UpdateType(draw, camera, &grouped, &single);
    atlas->resetFlag = 0;
    // Updates that draw nothing leave the counts alone, so V3D_ImpostorGetRenderCounts reports the
    // last update that drew something.
    if (grouped + single > 0)
        V3D_ImpostorSetRenderCounts(grouped, single);
    V3D_ImpostorRestoreTarget();
    // Wipes the pictures out of the back buffer so they do not show up in the scene. Stencil is
    // included just where the device has stencil bits.
    if (grouped + single > 0 && V3D_GetDevice()) {
        const int stencil = V3D_GetStencilBits() > 0;
        V3D_Clear(1, 1, stencil);
        if (stencil)
            V3D_SetRenderState(gfx::RS_STENCILREF, 0);
    }
    V3D_SetBlendMode(blend);
    // Set after the blend mode, so the saved value of the switch has the last word.
    V3D_SetRenderState(gfx::RS_ALPHABLENDENABLE, blending);
    RestoreDrawStates(states);
    g_ci.refresh = false;
}

// Zeroes the per-frame counters and advances the number that tells records seen this frame from
// stale ones.
void V3D_ImpostorNewFrame(V3DIMPOSTORATLAS* atlas) {
    if (!atlas)
        return;
    atlas->filled = atlas->drawn = atlas->inUse = atlas->failures = atlas->sharedCount = 0;
    ++atlas->frame;
}

void V3D_ImpostorRestoreTarget() {
    V3D_SetRenderTarget(nullptr);
}

// Shares pictures within a caller's list instead of the visible lists. Instances that receive a
// tile are taken off the list; those that remain have no picture from here and are left to the
// caller.
void V3D_ClutterShareImpostors(V3DCAMERA* camera, V3DCLUTTERTYPE* type, V3DLIST* list) {
    V3DIMPOSTORATLAS* atlas = g_ci.atlas;
    if (!atlas || !camera || !type || !type->collection || !list || type->objectCount <= 0)
        return;
    const float far = atlas->impostorDistance;
    auto candidate = [&](const V3DCLUTTERINSTANCE* instance) {
        return instance && instance->type == type && instance->distance > far;
    };
    // One slot per mesh of the type; null means that no picture could be made for that mesh.
    std::vector<V3DIMPOSTORTILE*> shared(size_t(type->objectCount), nullptr);
    V3D_SetProjectionMatrix(&camera->proj);
    // Each mesh's nearest far instance whose picture can be made is drawn alone; its tile is the mesh's picture.
    for (int mesh = 0; mesh < type->objectCount; ++mesh) {
        V3DLISTNODE* nearest = nullptr;
        for (V3DLISTNODE* node = list->head; node; node = node->next) {
            auto* instance = static_cast<V3DCLUTTERINSTANCE*>(node->data);
            // Prepare runs for each far instance of the mesh, not just the nearest, so the sharers
            // in the second loop already have their own size, centre and failed mark.
            if (!candidate(instance) || instance->object != mesh || !Prepare(instance, camera) ||
                instance->impostor.failed)
                continue;
            // The nearest one is drawn because its picture is the largest; a strict comparison
            // keeps the first of two equally distant instances.
            if (!nearest || instance->distance < static_cast<V3DCLUTTERINSTANCE*>(nearest->data)->distance)
                nearest = node;
        }
        if (!nearest)
            continue;
        auto* drawn = static_cast<V3DCLUTTERINSTANCE*>(nearest->data);
        RenderAlone(drawn, camera);
        // Without a tile the instance stays listed and the mesh's slot stays null, so the others
        // of that mesh stay listed too.
        if (drawn->impostor.tile) {
            shared[size_t(mesh)] = drawn->impostor.tile;
            V3D_ListRemoveNode(list, nearest);
        }
    }
    // The other far instances of a mesh with a picture point at it; what is left stays listed.
    for (V3DLISTNODE* node = list->head; node;) {
        // Read before the node may be removed, since its link must not be used afterwards.
        V3DLISTNODE* next = node->next;
        auto* instance = static_cast<V3DCLUTTERINSTANCE*>(node->data);
        // The mesh number is checked before it indexes shared; an instance outside the range stays
        // listed.
        V3DIMPOSTORTILE* tile = candidate(instance) && instance->object >= 0 && instance->object < type->objectCount
                                    ? shared[size_t(instance->object)]
                                    : nullptr;
        if (tile && !instance->impostor.failed) {
            V3D_ImpostorShareTile(atlas, &instance->impostor, tile);
            V3D_ListRemoveNode(list, node);
        }
        node = next;
    }
}

// Shows the whole atlas with its corner at (x, y), one pixel for each unit of its width and height
// constants.
void V3D_ImpostorDrawAtlas(V3DIMPOSTORATLAS* atlas, int x, int y) {
    V3DTEXTURE* texture = V3D_ImpostorAtlasTexture(atlas);
    if (!texture)
        return;
    V3D_DrawTexturedQuadF(texture, float(x), float(y), float(x + V3D_IMPOSTOR_ATLAS_WIDTH),
                          float(y + V3D_IMPOSTOR_ATLAS_HEIGHT), 0, 0, 1, 1, 0, 255, 255, 255, 255);
    V3D_FlushBatchIfAny();
}

// ---- billboards -----------------------------------------------------------------------------------------------------

void V3D_ImpostorBeginDraw(V3DIMPOSTORATLAS* atlas) {
    // Opens the billboard pass. It empties the draw list, so it has to come before
    // V3D_ImpostorQueue, and it must be followed by V3D_ImpostorDrawAll, which puts the saved
    // states back.
    if (!atlas)
        return;
    SaveDrawStates(&g_ci.saved);
    V3D_SetZFunc(gfx::CMP_LESSEQUAL);
    V3D_SetZWrite(1);
    V3D_SetCullMode(gfx::CULL_NONE);
    SetTextureFilters(0, 0);
    V3D_SetAlphaTest(1);
    // Together with the test for greater, this drops alpha 20, the background, and lets 21 and
    // above through.
    V3D_SetAlphaRef(kBackgroundAlpha);
    V3D_SetAlphaFunc(gfx::CMP_GREATER);
    V3D_SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_MODULATE);
    V3D_FlushBatchIfAny();
    // Records not looked at by this frame's update left the view: their pictures go.
    for (V3DIMPOSTOR* r = atlas->drawList; r; r = r->drawNext)
        if (r->frame != atlas->frame)
            V3D_ImpostorReleaseTile(atlas, r);
    // Emptied after the walk above, because last frame's list is what leads to the records that
    // have gone out of view.
    V3D_ImpostorEmptyDrawList(atlas);
}

// Draws the queued records that have a tile, refreshes the counters and closes what
// V3D_ImpostorBeginDraw opened. The states are put back even without a camera or builder, when no
// quad is drawn.
void V3D_ImpostorDrawAll(V3DIMPOSTORATLAS* atlas, V3DCAMERA* camera) {
    if (!atlas)
        return;
    if (!g_ci.builder && camera && V3D_GetDevice())
        g_ci.builder = V3D_PrimCreate(camera);
    V3DPRIM* prim = g_ci.builder;
    if (prim && camera) {
        V3D_PrimSetCamera(prim, camera);  // the quads are built around this camera's eye
        // Sends out whatever the builder still holds before the new quads are added.
        V3D_PrimFlush(prim);
        for (V3DIMPOSTOR* r = atlas->drawList; r; r = r->drawNext)
            if (r->tile)
                V3D_ImpostorDrawBillboard(prim, camera, atlas, r);
        V3D_PrimFlush(prim);
    }
    atlas->drawCalls = atlas->drawList ? 1 : 0;  // the builder draws the queued quads in one go
    atlas->inUse = 0;
    // Tiles in use are what the free lists do not hold: a region of 8 by 4 tiles with 10 free ones
    // adds 22.
    for (const V3DIMPOSTORREGION& r : atlas->regions) {
        int free = 0;
        for (const V3DIMPOSTORTILE* t = r.freeList; t; t = t->nextFree)
            ++free;
        atlas->inUse += r.columns * r.rows - free;
    }
    RestoreDrawStates(g_ci.saved);
}

// The render pass's billboard step, after the meshes: the impostor programs where the device has pixel programs,
// else alpha blending with the fixed path's alpha test.
void V3D_ClutterDrawImpostors(V3DCAMERA* camera) {
    V3DIMPOSTORATLAS* atlas = g_ci.atlas;
    if (!atlas || !camera)
        return;
    // Used by both paths and kept for later frames.
    if (!g_ci.vertexShader)
        g_ci.vertexShader = V3D_CreateVertexShader("vs_clutter_impostor", V3D_VS11);
    const bool pixelShaders = V3D_HasPixelShaders() != 0;
    const int32_t blend = V3D_GetBlendMode();
    if (pixelShaders) {
        if (!g_ci.pixelShader)
            g_ci.pixelShader = V3D_CreatePixelShader("ps_clutter_impostor", V3D_PS20);
        V3D_ImpostorBeginDraw(atlas);
        // These follow V3D_ImpostorBeginDraw because it switches the alpha test on; set earlier,
        // they would be overwritten, and the saved states would no longer be the scene's.
        V3D_SetAlphaTest(0);
        V3D_SetAlphaFunc(gfx::CMP_ALWAYS);
        V3D_SetVertexShader(g_ci.vertexShader);
        V3D_SetPixelShader(g_ci.pixelShader);
    } else {
        // This path alone changes the blend mode, which the saved states do not cover, so it is
        // put back by hand at the end.
        V3D_SetBlendMode(kBlendAlpha);
        V3D_ImpostorBeginDraw(atlas);
        V3D_SetVertexShader(g_ci.vertexShader);
    }
    // Four rows each: projection in registers 1 to 4, view in 5 to 8. The far depth row follows in
    // 11.
    V3D_SetVertexShaderConstants(4, camera->proj.m, 1);
    V3D_SetVertexShaderConstants(4, camera->view.m, 5);
    V3D_SetFarDepthConstant(camera);
    const float zero[4] = {0, 0, 0, 0};
    V3D_SetVertexShaderConstants(1, zero, 16);
    for (int i = 0; V3DCLUTTERDRAW* draw = V3D_ClutterGetDraw(i); ++i) {
        // Queues the visible instances that hold a tile, together with their current fade; the
        // rest have no billboard.
        for (V3DCLUTTERINSTANCE* instance = draw->visible; instance; instance = instance->next)
            if (instance->impostor.tile)
                V3D_ImpostorQueue(atlas, &instance->impostor, instance->fade);
        // The list is used up here, so anything else that needs the visible instances has to run
        // before this pass.
        draw->visible = nullptr;
    }
    V3D_ImpostorDrawAll(atlas, camera);
    // Unbinds both programs, so later drawing does not run through the impostor shaders.
    V3D_SetVertexShader(nullptr);
    V3D_SetPixelShader(nullptr);
    if (!pixelShaders)
        V3D_SetBlendMode(blend);
}

// ---- settings and counters of the clutter's atlas -------------------------------------------------------------------

int V3D_ImpostorGetResetFlag() {
    // Without an atlas the getters from here on give 0 and the setters do nothing, so a setting
    // made before V3D_ClutterImpostorsInit is lost.
    return g_ci.atlas ? g_ci.atlas->resetFlag : 0;
}
void V3D_ImpostorClearResetFlag() {
    if (g_ci.atlas)
        g_ci.atlas->resetFlag = 0;
}
float V3D_ImpostorGetDistanceTolerance() {
    // A fraction of the distance at which the picture was made, not a length.
    return g_ci.atlas ? g_ci.atlas->distanceTolerance : 0;
}
void V3D_ImpostorSetDistanceTolerance(float tolerance) {
    if (g_ci.atlas)
        g_ci.atlas->distanceTolerance = tolerance;
}
float V3D_ImpostorGetAngleTolerance() {
    // A cosine: raising it towards 1 makes pictures be redrawn after smaller turns of the view.
    return g_ci.atlas ? g_ci.atlas->angleTolerance : 0;
}
void V3D_ImpostorSetAngleTolerance(float tolerance) {
    if (g_ci.atlas)
        g_ci.atlas->angleTolerance = tolerance;
}
float V3D_ImpostorGetShareDistance() {
    // Beyond this distance UpdateType lets the instances of a mesh use one picture;
    // V3D_ClutterShareImpostors goes by impostorDistance instead.
    return g_ci.atlas ? g_ci.atlas->shareDistance : 0;
}
void V3D_ImpostorSetShareDistance(float distance) {
    if (g_ci.atlas)
        g_ci.atlas->shareDistance = distance;
}
void V3D_ImpostorSetRenderCounts(int grouped, int single) {
    if (!g_ci.atlas)
        return;
    g_ci.atlas->renderedGrouped = grouped;
    g_ci.atlas->renderedSingle = single;
}
void V3D_ImpostorGetRenderCounts(int* grouped, int* single) {
    // Either pointer may be null when that count is not wanted.
    if (grouped)
        *grouped = g_ci.atlas ? g_ci.atlas->renderedGrouped : 0;
    if (single)
        *single = g_ci.atlas ? g_ci.atlas->renderedSingle : 0;
}
int V3D_ImpostorFilledCount() {
    // Tiles filled since the last V3D_ImpostorNewFrame; instances that share a tile add nothing
    // here.
    return g_ci.atlas ? g_ci.atlas->filled : 0;
}
int V3D_ImpostorDrawnCount() {
    return g_ci.atlas ? g_ci.atlas->drawn : 0;
}
int V3D_ImpostorDrawCalls() {
    // Set by V3D_ImpostorDrawAll to 1 when records were queued and to 0 otherwise;
    // V3D_ImpostorNewFrame does not reset it.
    return g_ci.atlas ? g_ci.atlas->drawCalls : 0;
}
int V3D_ClutterSharedImpostorCount() {
    return g_ci.atlas ? g_ci.atlas->sharedCount : 0;
}
