// Decal geometry: creation and placement, the six-plane clip, adding the collected triangles with welding, and the
// texture mapping, rotation, colour and alpha of the vertices.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "core/alloc.h"
#include "core/log.h"
#include "math/v3d_rotation.h"
#include "models/v3d_model.h"
#include "scene/effects/effect_local.h"
#include "scene/effects/v3d_decal.h"

namespace {

// Builds a textured patch that lies on scene surfaces. Place turns a position and a projection
// direction into a box of six planes, V3D_AddDecalTriangles clips collected triangles to that box
// and stores them as indexed vertices, and MapVertices gives each vertex its texture coordinates
// from where it lies in the box. Vertices are relative to the decal's position, which is kept
// apart in doubles. The two counts say how much of the fixed arrays is valid. The mapping calls
// work from the stored axes and overwrite u and v, so the last one decides how the texture lies.
float Dot(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

using fxdetail::Cross;

// False for a zero (or not finite) vector, which has no direction.
bool Normalise(float* v) {
    const float length = std::sqrt(Dot(v, v));
    // The negated test also catches a NaN length, and dividing by an infinite one would leave
    // zeros or NaN. On failure v is untouched.
    if (!(length > 0.0f) || !std::isfinite(length))
        return false;
    for (int i = 0; i < 3; ++i)
        v[i] /= length;
    return true;
}

bool Finite3(const float* v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Everything of a placement that creation computes, or false when the values give no decal.
bool Place(V3DDECAL* d, const float* direction, float width, float height, float depth, const double* position,
           const float* up) {
    if (!direction || !position || !up || !Finite3(direction) || !Finite3(up) || !std::isfinite(width) ||
        !std::isfinite(height) || !std::isfinite(depth) || !std::isfinite(position[0]) || !std::isfinite(position[1]) ||
        !std::isfinite(position[2]))
        return false;
    // up x direction, written out as the projector has always formed it.
    float u[3] = {up[1] * direction[2] - up[2] * direction[1], up[2] * direction[0] - direction[2] * up[0],
                  up[0] * direction[1] - up[1] * direction[0]};
    if (!Normalise(u))
        return false;  // a zero direction or up vector, or the two parallel
    float v[3];
    // v is perpendicular to both direction and u. The direction itself is stored as given, so the
    // depth planes and the facing test in V3D_AddDecalTriangles measure correctly only when it has
    // length 1.
    Cross(direction, u, v);
    if (!Normalise(v))
        return false;
    // The mapping divides by both sides, here and in the texture rectangle calls, so neither may
    // stay zero.
    if (width == 0.0f)
        width = 1.0f;
    if (height == 0.0f)
        height = 1.0f;
    d->width = width;
    d->invWidth = 1.0f / width;
    d->height = height;
    d->invHeight = 1.0f / height;
    // By default the texture spans the box once: with width 4, a point at -2 along axisU gets -2 *
    // 0.25 + 0.5 = 0, and one at 2 gets 1.
    d->scaleU = d->invWidth;
    d->offsetU = 0.5f;
    d->scaleV = d->invHeight;
    d->offsetV = 0.5f;
    for (int i = 0; i < 3; ++i) {
        d->position[i] = position[i];
        d->direction[i] = direction[i];
        d->axisU[i] = u[i];
        d->axisV[i] = v[i];
    }
    // Uses the larger full side, not half of it: a 4 by 2 decal gets radius 4 and bounds 8 wide on
    // each world axis. Depth plays no part.
    d->radius = std::fmax(std::fabs(width), std::fabs(height));
    for (int i = 0; i < 3; ++i) {
        d->bounds[i] = position[i] - d->radius;
        d->bounds[3 + i] = position[i] + d->radius;
    }
    const float h = height * 0.5f, w = width * 0.5f;
    const float* axes[3] = {v, u, direction};
    const float extents[3] = {h, w, depth};
    // Each axis gives two planes facing inward from opposite sides. Width 4 gives u + 2 >= 0 and
    // -u + 2 >= 0, which keeps -2 to 2. The box is centred on the origin, so points tested against
    // it must be relative to the decal's position.
    for (int k = 0; k < 3; ++k)
        for (int side = 0; side < 2; ++side) {
            float* plane = d->planes[2 * k + side];
            for (int i = 0; i < 3; ++i)
                plane[i] = side ? -axes[k][i] : axes[k][i];
            plane[3] = extents[k];
            plane[4] = -extents[k];
        }
    d->vertexCount = 0;
    d->triangleCount = 0;
    return true;
}

// Packs alpha, red, green and blue from the top byte down. Channels are masked, not clamped, so
// 256 becomes 0 and -1 becomes 255.
uint32_t Colour(int red, int green, int blue, int alpha) {
    return uint32_t(alpha & 0xFF) << 24 | uint32_t(red & 0xFF) << 16 | uint32_t(green & 0xFF) << 8 |
           uint32_t(blue & 0xFF);
}

// u and v of every vertex from the given axes and the decal's mapping; the colour too when one is given.
void MapVertices(V3DDECAL* d, const float* axisU, const float* axisV, const uint32_t* colour) {
    for (int i = 0; i < d->vertexCount; ++i) {
        V3DDECALVERTEX& p = d->vertices[i];
        const float at[3] = {p.x, p.y, p.z};
        p.u = Dot(at, axisU) * d->scaleU + d->offsetU;
        p.v = Dot(at, axisV) * d->scaleV + d->offsetV;
        p.zero[0] = p.zero[1] = 0.0f;
        if (colour)
            p.colour = *colour;
    }
}

// The decal's axes turned by the angle (tenths of a degree) about its direction.
void RotatedAxes(const V3DDECAL* d, float angle, float* u, float* v) {
    V3DMATRIX r;
    V3D_MatRotationAxis(&r, d->direction[0], d->direction[1], d->direction[2], angle);
    for (int row = 0; row < 3; ++row) {
        // Only the 3 by 3 part applies, since these are directions. The decal's own axes stay
        // unrotated, so angles do not add up over several calls.
        u[row] = r.m[row * 4] * d->axisU[0] + r.m[row * 4 + 1] * d->axisU[1] + r.m[row * 4 + 2] * d->axisU[2];
        v[row] = r.m[row * 4] * d->axisV[0] + r.m[row * 4 + 1] * d->axisV[1] + r.m[row * 4 + 2] * d->axisV[2];
    }
}

// The index of a vertex at exactly this point, appended when there is none.
int Weld(V3DDECAL* d, const float* p) {
    for (int i = 0; i < d->vertexCount; ++i) {
        const V3DDECALVERTEX& v = d->vertices[i];
        if (v.x == p[0] && v.y == p[1] && v.z == p[2])
            return i;
    }
    // There is no room check here, so the caller must have made sure of a free slot.
    V3DDECALVERTEX& v = d->vertices[d->vertexCount];
    v = V3DDECALVERTEX{p[0], p[1], p[2], 0u, 0.0f, 0.0f, {0.0f, 0.0f}};
    return d->vertexCount++;
}

// One Sutherland-Hodgman step: the polygon in (n corners) against the plane, into out (room for n + 1 corners of a
// convex polygon; rounding can add at most that many, the room beyond is for safety). Returns the new count.
int ClipToPlane(const float (*in)[3], int n, const float* plane, float (*out)[3], int room) {
    int m = 0;
    auto side = [plane](const float* p) { return Dot(plane, p) + plane[3]; };
    // Starting from the last corner makes the closing edge the first one handled; n must be at
    // least 1.
    const float* p = in[n - 1];
    float sp = side(p);
    for (int k = 0; k < n && m < room; ++k) {
        const float* q = in[k];
        const float sq = side(q);
        const bool pIn = sp >= 0.0f, qIn = sq >= 0.0f;
        if (pIn != qIn) {
            // One distance is negative and the other is not, so the divisor cannot be zero. With
            // sp = 3 and sq = -1, t is -1 / -4 = 0.25, a quarter of the way from q back to p.
            const float t = sq / (sq - sp);
            for (int i = 0; i < 3; ++i)
                out[m][i] = q[i] + (p[i] - q[i]) * t;
            ++m;
        }
        // The crossing is written before q, which keeps the corners in order round the polygon.
        if (qIn && m < room) {
            std::memcpy(out[m], q, sizeof(float) * 3);
            ++m;
        }
        p = q;
        sp = sq;
    }
    return m;
}

}  // namespace

V3DDECAL* V3D_CreateDecal(const float* direction, V3DTEXTURE* texture, float width, float height, float depth,
                          const double* position, const float* up) {
    V3DDECAL placed;
    if (!Place(&placed, direction, width, height, depth, position, up))
        return nullptr;
    auto* d = static_cast<V3DDECAL*>(V3D_Malloc(sizeof(V3DDECAL)));
    if (!d)
        return nullptr;
    // Copies only what lies ahead of the vertices array; the zero counts mark the rest as unused.
    // A field that Place sets must be declared ahead of vertices, or it is lost here.
    std::memcpy(static_cast<void*>(d), &placed, offsetof(V3DDECAL, vertices));
    d->texture = texture;
    return d;
}

// Moving also empties the decal and resets its mapping, so triangles must be added again. Values
// that Place refuses leave the decal as it was.
void V3D_MoveDecal(const float* direction, const float* up, V3DDECAL* decal, float width, float height, float depth,
                   const double* position) {
    if (!decal)
        return;
    V3DTEXTURE* texture = decal->texture;
    V3DDECAL placed;
    if (!Place(&placed, direction, width, height, depth, position, up))
        return;
    std::memcpy(static_cast<void*>(decal), &placed, offsetof(V3DDECAL, vertices));
    decal->texture = texture;
}

void V3D_FreeDecal(V3DDECAL* decal) {
    if (decal)
        V3D_Free(decal);
}

void V3D_ClearDecal(V3DDECAL* decal) {
    if (!decal)
        return;
    decal->vertexCount = 0;
    decal->triangleCount = 0;
}

// Takes a triangle in the first three corners and writes the clipped polygon over it, so the array
// needs room for V3D_DECAL_MAX_POLYGON corners. On a return of 0 the array is unchanged.
int V3D_ClipDecalPolygon(float (*polygon)[3], const V3DDECAL* decal) {
    if (!polygon || !decal)
        return 0;
    // Two working buffers with room to spare; a convex polygon gains at most one corner a plane.
    constexpr int kRoom = 16;
    float a[kRoom][3], b[kRoom][3];
    std::memcpy(a, polygon, sizeof(float) * 9);
    int n = 3;
    float(*in)[3] = a;
    float(*out)[3] = b;
    for (const float* plane : decal->planes) {
        n = ClipToPlane(in, n, plane, out, kRoom);
        if (n < 3)
            return 0;
        std::swap(in, out);
    }
    if (n > V3D_DECAL_MAX_POLYGON)
        return 0;  // only rounding gives more; such a sliver is not worth the room
    std::memcpy(polygon, in, sizeof(float) * 3 * size_t(n));
    return n;
}

// Adds to what the decal already holds, then maps all its vertices without rotation, so the new
// colour also replaces that of earlier triangles.
void V3D_AddDecalTriangles(const V3DCOLLECTEDTRI* list, V3DDECAL* decal, int red, int green, int blue, int alpha) {
    if (!list || !decal)
        return;
    static bool s_limitLogged = false;
    for (const V3DCOLLECTEDTRI* t = list; t; t = t->next) {
        const float* a = t->corner0;
        const float* b = t->corner1;
        const float* c = t->corner2;
        const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float e2[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
        float n[3];
        // The normal keeps its length, twice the area, and the test scales its limit to match: for
        // length 8 the dot product must exceed 2. A triangle without area gives 0 > 0 and is
        // skipped.
        Cross(e1, e2, n);
        // It must face the projector within about 75.5 degrees.
        if (!(Dot(decal->direction, n) > 0.25f * std::sqrt(Dot(n, n))))
            continue;
        float polygon[V3D_DECAL_MAX_POLYGON][3];
        std::memcpy(polygon[0], a, sizeof(float) * 3);
        std::memcpy(polygon[1], b, sizeof(float) * 3);
        std::memcpy(polygon[2], c, sizeof(float) * 3);
        const int count = V3D_ClipDecalPolygon(polygon, decal);
        if (count < 3)
            continue;
        // Counts each corner as new although welding may need fewer, so a polygon goes in whole or
        // not at all.
        if (decal->vertexCount + count > V3D_DECAL_MAX_VERTICES ||
            decal->triangleCount + (count - 2) > V3D_DECAL_MAX_TRIANGLES) {
            if (!s_limitLogged) {
                s_limitLogged = true;
                LogPrintf(1, "Decal is full (%d vertices, %d triangles): the rest of its triangles are left out\n",
                          decal->vertexCount, decal->triangleCount);
            }
            break;
        }
        int index[V3D_DECAL_MAX_POLYGON];
        for (int k = 0; k < count; ++k)
            index[k] = Weld(decal, polygon[k]);
        // A fan round the first corner, which works because the polygon is convex: 5 corners give
        // (0,1,2), (0,2,3) and (0,3,4).
        for (int k = 2; k < count; ++k) {
            uint16_t* tri = decal->triangles[decal->triangleCount++];
            tri[0] = uint16_t(index[0]);
            tri[1] = uint16_t(index[k - 1]);
            tri[2] = uint16_t(index[k]);
        }
    }
    const uint32_t colour = Colour(red, green, blue, alpha);
    MapVertices(decal, decal->axisU, decal->axisV, &colour);
}

void V3D_SetDecalTextureRect(V3DDECAL* decal, float scaleU, float scaleV, float offsetU, float offsetV) {
    if (!decal)
        return;
    decal->scaleU = scaleU / decal->width;
    decal->offsetU = scaleU * 0.5f + decal->scaleU + offsetU;
    decal->scaleV = scaleV / decal->height;
    decal->offsetV = scaleV * 0.5f + decal->scaleV + offsetV;
    MapVertices(decal, decal->axisU, decal->axisV, nullptr);
}

void V3D_SetDecalTextureRectRotated(V3DTEXTURE* texture, V3DDECAL* decal, float textureSize, float scaleU, float angle,
                                    float offsetU, float offsetV, float scaleV, int red, int green, int blue,
                                    int alpha) {
    if (!decal)
        return;
    const float k = textureSize > 0.0f ? 1.0f / textureSize : 8192.0f;
    decal->scaleU = scaleU * k / decal->width;
    decal->offsetU = scaleU * 0.5f + decal->scaleU + offsetU;
    decal->scaleV = scaleV * k / decal->height;
    decal->offsetV = scaleV * 0.5f + decal->scaleV + offsetV;
    float u[3], v[3];
    if (angle != 0.0f)
        RotatedAxes(decal, angle, u, v);
    else
        std::memcpy(u, decal->axisU, sizeof u), std::memcpy(v, decal->axisV, sizeof v);
    const uint32_t colour = Colour(red, green, blue, alpha);
    MapVertices(decal, u, v, &colour);
    if (texture)
        decal->texture = texture;
}

// The angle counts from the stored axes, so passing 450 twice gives 45 degrees, not 90. Only the
// vertices remember the rotation.
void V3D_RotateDecalTexture(V3DDECAL* decal, float angle) {
    if (!decal)
        return;
    float u[3], v[3];
    RotatedAxes(decal, angle, u, v);
    MapVertices(decal, u, v, nullptr);
}

// Copies vertices but no triangles, and maps them with the source's scale and offset in opaque
// white. V3D_DrawDecalPair can draw such a copy as its second decal, using the first one's
// triangles.
void V3D_CopyDecalRotated(V3DTEXTURE* texture, const V3DDECAL* source, V3DDECAL* destination, float angle) {
    if (!source || !destination || source == destination)
        return;
    // Old triangles could index past a different number of vertices, so they are dropped.
    if (destination->vertexCount != source->vertexCount)
        destination->triangleCount = 0;
    destination->vertexCount = source->vertexCount;
    std::memcpy(destination->vertices, source->vertices, sizeof(V3DDECALVERTEX) * size_t(source->vertexCount));
    float u[3], v[3];
    RotatedAxes(source, angle, u, v);
    for (int i = 0; i < source->vertexCount; ++i) {
        V3DDECALVERTEX& p = destination->vertices[i];
        const float at[3] = {p.x, p.y, p.z};
        p.colour = 0xFFFFFFFFu;
        p.u = Dot(at, u) * source->scaleU + source->offsetU;
        p.v = Dot(at, v) * source->scaleV + source->offsetV;
    }
    if (texture)
        destination->texture = texture;
}

// Moves the vertices alone: position, planes, bounds and u and v stay, so the texture moves along
// with the surface. A later mapping call works from the moved positions.
void V3D_OffsetDecalVertices(const float* offset, V3DDECAL* decal) {
    if (!offset || !decal)
        return;
    for (int i = 0; i < decal->vertexCount; ++i) {
        decal->vertices[i].x += offset[0];
        decal->vertices[i].y += offset[1];
        decal->vertices[i].z += offset[2];
    }
}

// Points into the decal itself, lowest corner first, then highest. V3D_MoveDecal changes the
// values in place.
const double* V3D_GetDecalBounds(const V3DDECAL* decal) {
    return decal ? decal->bounds : nullptr;
}

void V3D_SetDecalTexture(V3DDECAL* decal, V3DTEXTURE* texture) {
    if (decal)
        decal->texture = texture;
}

V3DTEXTURE* V3D_GetDecalTexture(const V3DDECAL* decal) {
    return decal ? decal->texture : nullptr;
}

void V3D_SetDecalAlpha(V3DDECAL* decal, int alpha) {
    if (!decal)
        return;
    for (int i = 0; i < decal->vertexCount; ++i)
        decal->vertices[i].colour = (decal->vertices[i].colour & 0x00FFFFFFu) | uint32_t(alpha & 0xFF) << 24;
}

int V3D_GetDecalAlpha(const V3DDECAL* decal) {
    if (!decal || decal->vertexCount <= 0)
        return 0;
    // The first vertex stands for the whole decal, since the colour and alpha calls here give all
    // vertices one alpha.
    return int(decal->vertices[0].colour >> 24);
}
