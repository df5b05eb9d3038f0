// Decals: textures projected onto the scene's surfaces as small meshes of their own (the collected triangles that
// face the projector, clipped to the decal's box, welded and mapped), and their drawing in the scene's decal pass,
// one by one, in pairs or through the decal batch. Main thread only.
#pragma once

#include <cstdint>

struct V3DCAMERA;
struct V3DCOLLECTEDTRI;
struct V3DTEXTURE;

constexpr int V3D_DECAL_MAX_VERTICES = 256;
constexpr int V3D_DECAL_MAX_TRIANGLES = 512;
// A triangle clipped to the six planes has at most this many corners.
constexpr int V3D_DECAL_MAX_POLYGON = 9;
// The batch's buffers and the vertex layout the decals draw with (position, colour, two coordinate pairs).
constexpr int V3D_DECAL_BATCH_VERTICES = 10000;
constexpr int V3D_DECAL_BATCH_INDICES = 30000;
constexpr int V3D_DECAL_VERTEX_DECL = 14;

// One vertex: the position relative to the decal's position, the colour 0xAARRGGBB, u, v and two zero floats.
struct V3DDECALVERTEX {
    float x, y, z;
    uint32_t colour;
    float u, v;
    float zero[2];
};

struct V3DDECAL {
    V3DTEXTURE* texture;  // not owned
    float width, invWidth, height, invHeight;
    float scaleU, offsetU, scaleV, offsetV;  // u = p.U scaleU + offsetU, v = p.V scaleV + offsetV
    double position[3];
    float direction[3];  // the projection axis, as given
    float axisU[3];      // normalise(up x direction)
    float axisV[3];      // normalise(direction x U)
    float radius;        // max(|width|, |height|)
    double bounds[6];    // position -+ radius: minimum x, y, z, then maximum
    // (normal x, y, z, offset, threshold): a point p relative to the position is inside when normal . p + offset >= 0.
    float planes[6][5];
    int32_t vertexCount;
    int32_t triangleCount;
    V3DDECALVERTEX vertices[V3D_DECAL_MAX_VERTICES];
    uint16_t triangles[V3D_DECAL_MAX_TRIANGLES][3];
};

// A new decal (width or height 0 is taken as 1), empty; null when the direction, the position or the up vector is
// null, zero or parallel (no axes), or a value is not finite. Owned by the caller (V3D_FreeDecal).
V3DDECAL* V3D_CreateDecal(const float* direction, V3DTEXTURE* texture, float width, float height, float depth,
                          const double* position, const float* up);
// Re-places the decal as creation would (mapping back to the defaults, geometry cleared, texture kept). Null
// arguments, or values creation refuses, leave it as it was.
void V3D_MoveDecal(const float* direction, const float* up, V3DDECAL* decal, float width, float height, float depth,
                   const double* position);
void V3D_FreeDecal(V3DDECAL* decal);
void V3D_ClearDecal(V3DDECAL* decal);

// Adds the triangles of the list (corners relative to the decal's position) that face the projector, clipped to the
// box and welded, then colours and maps every vertex of the decal. Stops at the first polygon that would pass 256
// vertices or 512 triangles (logged once); what came before stays.
void V3D_AddDecalTriangles(const V3DCOLLECTEDTRI* list, V3DDECAL* decal, int red, int green, int blue, int alpha);
// Clips the triangle in polygon[0..2] to the decal's six planes in place; returns the corner count (3 to 9), or 0
// when less than a triangle remains.
int V3D_ClipDecalPolygon(float (*polygon)[3], const V3DDECAL* decal);

// Texture mapping. The rectangle's offsets are su / 2 + su / width + ou (and the same for v).
void V3D_SetDecalTextureRect(V3DDECAL* decal, float scaleU, float scaleV, float offsetU, float offsetV);
void V3D_SetDecalTextureRectRotated(V3DTEXTURE* texture, V3DDECAL* decal, float textureSize, float scaleU, float angle,
                                    float offsetU, float offsetV, float scaleV, int red, int green, int blue,
                                    int alpha);
// Re-maps every vertex with the axes turned by the angle (tenths of a degree) about the direction; the stored axes
// stay, so the angle is absolute.
void V3D_RotateDecalTexture(V3DDECAL* decal, float angle);
// The destination takes the source's vertices, white, mapped with the source's axes turned by the angle and the
// source's mapping; its own triangles stay (dropped when the vertex count changes, as they would no longer fit).
// A texture, when given, becomes the destination's.
void V3D_CopyDecalRotated(V3DTEXTURE* texture, const V3DDECAL* source, V3DDECAL* destination, float angle);
void V3D_OffsetDecalVertices(const float* offset, V3DDECAL* decal);
const double* V3D_GetDecalBounds(const V3DDECAL* decal);
void V3D_SetDecalTexture(V3DDECAL* decal, V3DTEXTURE* texture);
V3DTEXTURE* V3D_GetDecalTexture(const V3DDECAL* decal);
void V3D_SetDecalAlpha(V3DDECAL* decal, int alpha);
int V3D_GetDecalAlpha(const V3DDECAL* decal);  // the first vertex's, 0 without vertices

// The batch's dynamic buffers (10000 vertices, 30000 indices), re-created when present; the game makes them at
// start-up. Without them the batch draws nothing.
void V3D_CreateDecalBuffers();
void V3D_FreeDecalBuffers();

// The decal pass: Begin sets the camera's matrices and the decal states (alpha test above 8, alpha blending, no depth
// writes, clamped coordinates); End draws the batch, puts the states back and forgets the camera. Outside a pass
// (or for a null or empty decal) the drawing calls do nothing.
void V3D_BeginDecals(V3DCAMERA* camera);
// One decal with its depth bias.
void V3D_DrawDecal(const V3DDECAL* decal);
// The first decal's triangles drawn twice: over its own vertices, then over the second decal's (same vertex count,
// its texture); otherwise the first alone.
void V3D_DrawDecalPair(const V3DDECAL* decal, const V3DDECAL* second);
void V3D_AddDecalToBatch(const V3DDECAL* decal);
void V3D_EndDecals();
