// Debug drawing shared by the game's debug views and 2D windows: frame-time statistics and their on-screen graph,
// solid shapes built into a primitive builder, line shapes through the 3D line batch, centred and rotated sprites,
// and small angle and position helpers. Shape positions are world positions in doubles, made camera-relative before
// the geometry is built. Packed colours are ARGB words (alpha in the top byte). Main thread only.
#pragma once

#include <cstdint>

#include "math/v3d_math.h"

struct V3DBITMAP;
struct V3DCAMERA;
struct V3DFONT;
struct V3DPRIM;
struct V3DSPLINE;
struct V3DTEXTURE;

// ---- Frame statistics and the frame-rate overlay --------------------------------------------------------------------
enum { V3D_FRAME_RING = 128 };
extern float g_frameMs;   // average frame time of the last frames, milliseconds
extern float g_frameFps;  // frame rate, refreshed every 0.3 seconds

struct V3DFRAMESTATS {
    float ring[V3D_FRAME_RING];  // frame times in seconds, 0 for an empty slot
    int32_t write;               // the next slot written
    float accumulator;           // seconds since the frame rate was refreshed
    float total;                 // run time in seconds
    int32_t countdown;           // frames until the tick label is renewed (128 .. 1)
    int32_t label;               // whole seconds of run time, minus 100 from 100 on
};
const V3DFRAMESTATS& V3D_GetFrameStats();

// Once per frame: records the frame time (a long frame fills several slots, never more than the ring holds) and
// gives the frame rate last refreshed and the average frame time (0 for a frame time of 0 or less). Outputs may be
// null.
void UpdateFrameStats(float frameSeconds, float* outFps, float* outMs);
// The statistics as at start: an empty ring, no run time, the countdown full.
void ResetFrameStats();
// The frame-rate text, the four reference lines with their labels, the moving run-time tick and one bar per ring
// entry (newest at x = 128). Works without a font (no text, line height 0). Restores the blend mode and alpha test.
void DrawFrameRateOverlay(V3DFONT* font);

// ---- Solid shapes into a primitive builder --------------------------------------------------------------------------
// An upright box centred on the position in x and y, from its z up by height: bottom and top in the colour, the faces
// across y at 0.75 and those across x at 0.5 of it (alpha kept).
void DrawDebugBox(const double position[3], V3DCAMERA* camera, V3DPRIM* prim, uint32_t colour, float height,
                  float halfWidth);
void DrawDebugBoxAt(V3DPRIM* prim, double x, double y, double z, V3DCAMERA* camera, uint32_t colour, float height,
                    float halfWidth);
// Rings of latitude joined by bands, mirrored below the centre; segments below 3 use 3.
void DrawDebugSphere(V3DCAMERA* camera, V3DPRIM* prim, const double centre[3], uint32_t colour, float radius,
                     int segments);
void DrawDebugCapsule(const double position[3], V3DPRIM* prim, V3DCAMERA* camera, uint32_t colour, float height,
                      float radius);
// Sixteen side quads of an upright cylinder from the position up by height.
void DrawDebugCylinderSide(const double position[3], V3DCAMERA* camera, V3DPRIM* prim, uint32_t colour, float height,
                           float radius);
// A circle across the axis (1 x, 2 y, 4 z) extruded by length along it, each point carried by the matrix (null:
// none) and placed at the position; segments at most 128.
void DrawDebugCylinder(V3DCAMERA* camera, const double position[3], V3DPRIM* prim, uint32_t colour,
                       const V3DMATRIX* matrix, float length, float radius, int axis, int segments);
// A flat seven-point arrow of the width turned by yaw (tenths of a degree) about the vertical, extruded downward by
// height.
void DrawDebugArrow(const double position[3], V3DCAMERA* camera, V3DPRIM* prim, uint32_t colour, int yaw, float width,
                    float height);
// A ribbon along the path's spline from node to node (one spline point a node); widths[i] is node i's width value,
// the ribbon being widths[i] / 100 wide there. Sets counter-clockwise culling first.
void DrawDebugPath(V3DCAMERA* camera, V3DPRIM* prim, V3DSPLINE* path, const float* widths, uint32_t colour);

// ---- Lines ----------------------------------------------------------------------------------------------------------
// The twelve edges of an axis-aligned box (min x, y, z, max x, y, z, already camera-relative); channels 0..255.
void DrawBoxLines(const double box[6], V3DCAMERA* camera, int red, int green, int blue);
// The scene object's world bounds (through the debug scene hooks) made camera-relative; nothing without them.
void DrawObjectBounds(void* object, V3DCAMERA* camera, int red, int green, int blue);
// Lines `spacing` apart across a square of `size` centred on the position: flag 1 the lines along y, flag 4 those
// along x.
void DrawDebugGrid(const double position[3], V3DCAMERA* camera, float size, float spacing, int red, int green, int blue,
                   int flags);
void DrawDebugGridAt(double x, double y, double z, V3DCAMERA* camera, float size, float spacing, int red, int green,
                     int blue, int flags);
// Screen lines: from and to are x, y, z, w.
void DrawScreenLine(const float from[4], const float to[4], uint32_t colourA, uint32_t colourB);
void DrawScreenLineXY(float x1, float y1, float x2, float y2, uint32_t colour);
// A 3D line in render-relative coordinates through the camera.
void DrawLine3DColors(V3DCAMERA* camera, const float from[3], const float to[3], uint32_t colourA, uint32_t colourB);

// ---- Sprites --------------------------------------------------------------------------------------------------------
// The texel rectangle drawn with its centre on the screen point.
void DrawTextureCentered(V3DTEXTURE* texture, int texelX, int texelY, int width, int height, int x, int y, int alpha);
void DrawImageCentered(const V3DBITMAP* bitmap, int x, int y, int alpha);
// Turned by angle (tenths of a degree) about the rectangle's middle, which lands on (x, y); the first form takes the
// whole texture.
void DrawTextureRotated(V3DTEXTURE* texture, int x, int y, int angle, int alpha);
void DrawTextureRotatedEx(V3DTEXTURE* texture, int texelX, int texelY, int width, int height, int x, int y, int angle,
                          int alpha);
void DrawImageRotated(const V3DBITMAP* bitmap, int x, int y, int angle, int alpha);

// ---- Scene answers --------------------------------------------------------------------------------------------------
// What the helpers ask of the scene, filled by the scene's owner at start-up; a null entry means the helper that needs
// it answers "none" and draws nothing.
struct V3DDEBUGSCENEHOOKS {
    // The highest surface at or below the world point; -9999 or below means none.
    double (*groundHeight)(void* scene, const double point[3]) = nullptr;
    // The object's world bounds: min x, y, z, max x, y, z. 0 when the object has none.
    int (*objectBounds)(void* object, double out[6]) = nullptr;
    // The object's three matrices in order and its world position. 0 when it has none.
    int (*objectMatrices)(void* object, V3DMATRIX matrices[3], double position[3]) = nullptr;
};
V3DDEBUGSCENEHOOKS& V3D_DebugSceneHooks();

// The ground height at the position raised by lift: 1 with the height when there is ground, else 0.
int GetGroundHeightAbove(const double position[3], void* scene, double* outHeight, float lift);
// outMatrix = first x third x second matrix of the object; outPosition = its translation + the object's position.
// 0 (outputs untouched) without the scene's answer.
int ObjectPointWorld(void* object, V3DMATRIX* outMatrix, double outPosition[3]);

// ---- Angle and position helpers (angles in tenths of a degree: x, y, z) ---------------------------------------------
// out = origin + Rz x Ry x Rx applied to (x, y, z); an angle within 0.001 of zero turns nothing.
void RotateOffset(const double origin[3], const float angles[3], double out[3], double x, double y, double z);
// (x, y, z) - origin turned back: by -x, then -y, then -z.
void UnrotateOffset(const double origin[3], const float angles[3], double x, double y, double z, double out[3]);
void UnrotateVector(const float angles[3], double x, double y, double z, double out[3]);
// The direction in degrees (0 up to 360) of the vector (a - b, d - c); exactly 0, 90, 180, 270 on the axes, 0 for a
// zero vector.
float AngleOfVector(float a, float b, float c, float d);
// When on: out = origin - distance x the unit vector of yaw and pitch.
void PointAtDistance(double out[3], const double origin[3], int on, float distance, int yaw, int pitch);
