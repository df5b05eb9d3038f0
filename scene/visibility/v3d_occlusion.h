// The occlusion buffer: a small software depth buffer that the scene rasterises a few occluder meshes into each view,
// and the box and rectangle tests that cull objects hidden behind them. Main thread only.
//
// Per view the owner sets triangleCount to 0, draws its occluders with V3D_OcclusionDrawOccluder (camera updated,
// node world matrices current in the camera's render-relative coordinates), then asks V3D_OcclusionTestBox per object.
#pragma once

#include <cstdint>

struct V3DCAMERA;
struct V3DNODE;
struct V3DTEXTURE;
struct V3DOCCLUSIONFIELDS;

struct V3DOCCLUSIONBUFFER {
    int32_t width;             // pixels, a multiple of 4; also the row stride of depth
    int32_t height;            // pixels
    int32_t pixelCount;        // width * height
    int32_t capacity;          // floats allocated in depth (0 until the first clear)
    int32_t triangleCount;     // occluder polygons drawn since the owner last set it to 0 (0: the buffer holds nothing)
    int32_t drawn;             // set to 1 whenever a polygon is drawn
    void* block;               // the allocation behind depth
    float* depth;              // block rounded up to 16 bytes; row-major; 1.0 is far
    V3DTEXTURE* debugTexture;  // the game's debug display of the buffer, created by that display
};

constexpr int V3D_OCCLUSION_SIZE = 256;
constexpr int V3D_OCCLUSION_MAX_VERTICES = 512;  // a mesh part with more vertices is not drawn

// A 256 x 256 buffer record from V3D_MallocHook (depth allocated lazily by the first occluder), or null.
V3DOCCLUSIONBUFFER* V3D_CreateOcclusionBuffer();
// Frees the depth array, releases the debug texture and frees the record. Null is ignored.
void V3D_DestroyOcclusionBuffer(V3DOCCLUSIONBUFFER* buffer);
// The buffer as the maths debug view reads it: enabled = triangleCount, second flag = drawn, texture = debugTexture.
void V3D_OcclusionFields(V3DOCCLUSIONBUFFER* buffer, V3DOCCLUSIONFIELDS* fields);

// Rasterises every front-facing triangle of the node's mesh parts (through viewProj x the node's world matrix) into
// the buffer, keeping the nearest depth per pixel. Clears the buffer lazily before the first polygon after a reset;
// when its depth array cannot be allocated nothing is drawn, triangleCount stays 0 and one line is logged. A triangle
// index at or past its part's vertex count skips the triangle. Nothing for a null buffer or node (or camera).
void V3D_OcclusionDrawOccluder(const V3DCAMERA* camera, V3DOCCLUSIONBUFFER* buffer, const V3DNODE* node);
// Scan-converts one triangle (x, y: buffer pixel coordinates, z: depth; any order) into depth rows of `stride` floats
// with `rows` rows, keeping the minimum per pixel: 28.4 fixed-point vertices (rounded to nearest, ties to even), exact
// integer edges, pixel centres sampled with the top-left rule. Pixels outside the rows x stride area are never
// written; a vertex that is not finite or lies beyond 65536 pixels skips the triangle.
void V3D_OcclusionFillTriangle(float* depth, int stride, const float* a, const float* b, const float* c, int rows);
// box: minimum x, y, z then maximum x, y, z in absolute world coordinates. 1 when it may be visible; 0 when it is
// hidden behind the occluders or lies wholly outside one clip plane. A missing buffer, box or camera, an empty buffer
// or a box that is not finite answer 1.
int V3D_OcclusionTestBox(const double* box, const V3DCAMERA* camera, const V3DOCCLUSIONBUFFER* buffer);
// 1 when some pixel of rows rowStart..rowEnd-1, columns columnStart..columnEnd-1 (clipped to the buffer) holds a depth
// greater than `depth`; 0 otherwise, also for an empty rectangle. A buffer without depth memory answers 1.
int V3D_OcclusionTestRect(int rowStart, int columnStart, const V3DOCCLUSIONBUFFER* buffer, int columnEnd, int rowEnd,
                          float depth);
