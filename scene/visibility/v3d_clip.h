// The software polygon clipper: one global state, V3DCLIPSTATE, and the clipping members, one per vertex format, that
// cut a convex polygon against the six planes of clip space or against one user plane (V3D_ClipPlanes, written by
// V3D_SetClipPlane of math/v3d_numeric.h) and interpolate every channel at each cut. Main thread only.
//
// Calling order: V3D_ResetClipState; store in entry i of each channel's listB a pointer to vertex i's record of that
// channel (the clipper never writes a caller's record); call a member; read the result through each channel's `in`.
// Records made at cuts live in the clipper's scratch until the next reset.
//
// Channels and their widths in floats: pos 4 (x, y, z, w), uv 2, aux2 2, rgb 3, rgba 4, aux3 3.
#pragma once

constexpr int V3D_CLIP_LIST_SIZE = 256;

struct V3DCLIPCHANNEL {
    float* listA[V3D_CLIP_LIST_SIZE];
    float* listB[V3D_CLIP_LIST_SIZE];
    float** in;   // the list holding the current polygon (the last result)
    float** out;  // the list the next pass writes
    float* next;  // the first free scratch record
    float* scratch;
    float* scratchEnd;  // V3D_CLIP_LIST_SIZE records past scratch
};

struct V3DCLIPSTATE {
    V3DCLIPCHANNEL pos, uv, aux2, rgb, rgba, aux3;
    int listParity;  // 0: the user-plane members' `in` is list B; 1: list A
    // The channels of the user-plane member that ran first since the reset (0: none yet). A member of another
    // vertex format in the same chain is refused: its other channels' lists do not hold this polygon.
    unsigned userChannels;
};

extern V3DCLIPSTATE V3D_ClipState;

// Every channel's `in` to listB, `out` to listA, `next` to the start of its scratch; listParity 0. Clears no memory.
void V3D_ResetClipState();

// Clip-space members (planes x < w, x > -w, y < w, y > -w, z < w, z > -w in this order; a vertex on a plane is
// outside). They return the clipped vertex count (0 when fewer than 3 remain after a plane). Every member returns 0,
// without writing past its lists or scratch, when its count or its cuts since the reset would pass 256.
// Triangle (entries 0..2 of the pos list B).
int V3D_ClipTriangleToFrustumPos();
// Triangle in entries 0..2 of the lists `in` designates.
int V3D_ClipTriangleToFrustumPosUvRgb();
// Quad in entries 0..3 of the lists B.
int V3D_ClipQuadToFrustumPosUvRgba();
// count entries of the `in` lists; a count below 3 returns 0 at once.
int V3D_ClipToFrustumPosRgb(int count);
int V3D_ClipToFrustumPosRgba(int count);
int V3D_ClipToFrustumPosUv(int count);
int V3D_ClipToFrustumPosUvAux2(int count);
int V3D_ClipToFrustumPosUvAux2Rgb(int count);
int V3D_ClipToFrustumPosUvAux2Rgba(int count);
int V3D_ClipToFrustumPosUvAux2RgbAux3(int count);
int V3D_ClipToFrustumPosUvAux2RgbaAux3(int count);
// Planes 1 to 4 and 6 (not z < w); the result stands in the A lists.
int V3D_ClipToFivePlanesPosUvRgb(int count);

// User-plane members: one pass against V3D_ClipPlanes[plane] (kept when a x + b y + c z + d w >= -0.0008); the
// pass's count, whatever it is. 0 for a plane outside 0..63 and, except for V3D_ClipToPlanePosUv (below 1), for a
// count below 3. A chain of them between two resets uses one member's vertex format: a member of another format
// returns 0 without reading or changing anything.
int V3D_ClipToPlanePos(int plane, int count);
int V3D_ClipToPlanePosRgb(int plane, int count);
int V3D_ClipToPlanePosRgba(int plane, int count);
int V3D_ClipToPlanePosUv(int plane, int count);
int V3D_ClipToPlanePosUvRgb(int plane, int count);
int V3D_ClipToPlanePosUvRgba(int plane, int count);
int V3D_ClipToPlanePosUvAux2(int plane, int count);
int V3D_ClipToPlanePosUvAux2Rgb(int plane, int count);
int V3D_ClipToPlanePosUvAux2Rgba(int plane, int count);
int V3D_ClipToPlanePosUvAux2RgbAux3(int plane, int count);
int V3D_ClipToPlanePosUvAux2RgbaAux3(int plane, int count);
