// Screen-space drawing: the process-wide 2D state (clip area, sprite colour, 2D depth), sprites, quads, fills,
// gradients and rotated sprites; lines, thick shapes, debug shapes and camera-facing quads; the screen size. Every
// call appends pre-transformed vertices to the immediate batch (nothing is drawn at once). Main thread only.
#pragma once

#include <cstdint>

struct V3DTEXTURE;
struct V3DCAMERA;
struct V3DMATRIX;

// ---- Screen size ----------------------------------------------------------------------------------------------------
// The device's client-area size in pixels, kept since device creation; 0 without a device.
int V3D_ScreenWidth();
int V3D_ScreenHeight();
void V3D_ScreenSize(int* width, int* height);  // null outputs are skipped

// ---- 2D state -------------------------------------------------------------------------------------------------------
// Clip rectangle: left/top = x/y and right/bottom = x + width / y + height, each limited to 0 and the screen's right
// (or bottom) edge; turns clipping on.
void V3D_SetClipRect(int x, int y, int width, int height);
// The clip rectangle and 1 while clipping is on; the screen rectangle and 0 otherwise (null outputs are skipped).
int V3D_GetClipRect(int* x, int* y, int* width, int* height);
void V3D_ClearClipRect();
// The active clip area (the clip rectangle while clipping is on, else the screen rectangle); right/bottom exclusive.
void V3D_GetClipArea(int* left, int* top, int* right, int* bottom);
void V3D_SetColor(uint32_t argb);
uint32_t V3D_GetColor();
void V3D_SetColorRGB(int red, int green, int blue);
void V3D_GetColorRGB(int* red, int* green, int* blue);
void V3D_SetDepth2D(float depth);
float V3D_GetDepth2D();
int V3D_FloatToInt(float value);

// Overlays: 2D drawn over a finished 3D scene (name tags, balloons, prompts, labels). Hard-edged glyph cells hold
// their letters only in alpha, and a scene can leave blending and the alpha test off (every cell then fills solid)
// and back faces culled (a screen rectangle winds clockwise and is culled away). Begin sets blending by source alpha,
// the alpha test greater than 0 and no culling, and returns what was set; End draws what is batched with those states
// and puts the returned ones back.
struct V3DOVERLAYSTATES {
    int32_t blend;
    uint32_t alphaTest, alphaFunc, alphaRef, cull;
};
V3DOVERLAYSTATES V3D_BeginOverlayStates();
void V3D_EndOverlayStates(const V3DOVERLAYSTATES& left);

// ---- Textured rectangles --------------------------------------------------------------------------------------------
// Source rectangle in texels, target in pixels; the sprite colour with its alpha replaced.
void V3D_DrawSprite(V3DTEXTURE* texture, int sourceX, int sourceY, int sourceWidth, int sourceHeight, int x, int y,
                    int width, int height, int alpha);
void V3D_DrawTexturedQuad(V3DTEXTURE* texture, int left, int top, int right, int bottom, float uL, float vT, float uR,
                          float vB, float z, int red, int green, int blue, int alpha);
// Turn 0-3: the texture turned by 0, 90, 180 or 270 degrees; turns 1-3 are rejected but never clipped; above 3
// nothing is drawn.
void V3D_DrawTexturedQuadRotated(V3DTEXTURE* texture, int left, int top, int right, int bottom, float uL, float vT,
                                 float uR, float vB, float z, int red, int green, int blue, int alpha, int turn);
void V3D_DrawTexturedQuadF(V3DTEXTURE* texture, float left, float top, float right, float bottom, float uL, float vT,
                           float uR, float vB, float z, int red, int green, int blue, int alpha);
// Two textures, both sources starting at texel (0, 0).
void V3D_DrawSprite2(V3DTEXTURE* texture0, int sourceWidth0, int sourceHeight0, V3DTEXTURE* texture1, int sourceWidth1,
                     int sourceHeight1, int x, int y, int width, int height, int alpha);
void V3D_DrawTexturedQuad2(V3DTEXTURE* texture0, V3DTEXTURE* texture1, int left, int top, int right, int bottom,
                           float uL0, float vT0, float uR0, float vB0, float uL1, float vT1, float uR1, float vB1,
                           float z, int red, int green, int blue, int alpha);

// ---- Solid shapes ---------------------------------------------------------------------------------------------------
void V3D_FillRect(int x, int y, int width, int height, int red, int green, int blue, int alpha);
void V3D_DrawRect(int x, int y, int width, int height, int red, int green, int blue, int alpha);
void V3D_FillRectGradient(int x, int y, int width, int height, int red0, int green0, int blue0, int alpha0, int red1,
                          int green1, int blue1, int alpha1);
void V3D_FillRectGradientV(int x, int y, int width, int height, int red0, int green0, int blue0, int alpha0, int red1,
                           int green1, int blue1, int alpha1);
void V3D_FillQuad(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3, int red, int green,
                  int blue);
void V3D_FillTriangle(float x0, float y0, float x1, float y1, float x2, float y2, int red, int green, int blue,
                      int alpha);
// Reserves count batch vertices for a solid fan, binding or keeping the texture by the white-texel rule; the texture
// coordinates to use come back in u and v. Null when the batch has no room.
struct V3DTLVERTEX;
V3DTLVERTEX* V3D_AllocSolidVertices(int count, float* u, float* v);
// Writes one vertex at the 2D depth and returns the cursor advanced past it.
V3DTLVERTEX* V3D_WriteSolidVertex(V3DTLVERTEX* cursor, float x, float y, int red, int green, int blue, int alpha,
                                  float u, float v);

// ---- Rotated sprites ------------------------------------------------------------------------------------------------
// (x, y) is where the pivot lands; angle in tenths of a degree; rejected as if unrotated, never clipped.
void V3D_DrawSpriteRotated(V3DTEXTURE* texture, int sourceX, int sourceY, int sourceWidth, int sourceHeight, int x,
                           int y, int width, int height, int pivotX, int pivotY, int angle, int alpha);
void V3D_DrawSpriteRotatedF(V3DTEXTURE* texture, float sourceX, float sourceY, float sourceWidth, float sourceHeight,
                            float x, float y, float width, float height, float pivotX, float pivotY, int angle);

// ---- Lines and debug shapes -----------------------------------------------------------------------------------------
// Colours are floats 0-1 (four per end: red, green, blue, alpha).
void V3D_DrawLine3D(V3DCAMERA* view, float x0, float y0, float z0, float red0, float green0, float blue0, float alpha0,
                    float x1, float y1, float z1, float red1, float green1, float blue1, float alpha1);
// A projected line clipped to the 2D clip area (no view) or to the 2D clip rectangle / the view's viewport.
void V3D_DrawLineScreen(V3DCAMERA* view, float x0, float y0, float z0, float rhw0, const float colour0[4], float x1,
                        float y1, float z1, float rhw1, const float colour1[4]);
void V3D_DrawTexturedLineScreen(V3DCAMERA* view, float x0, float y0, float z0, float rhw0, const float colour0[4],
                                float u0, float v0, float x1, float y1, float z1, float rhw1, const float colour1[4],
                                float u1, float v1);
// Colours as bytes 0-255.
void V3D_DrawThickLine(float x0, float y0, float x1, float y1, float z, float halfWidth, int red, int green, int blue,
                       int alpha);
void V3D_DrawCircle(int alpha, float centreX, float centreY, float radius, float halfWidth, int red, int green,
                    int blue);
// points: four control points (x, y).
void V3D_DrawBezier(int segments, const float points[8], float z, float halfWidth, int red, int green, int blue,
                    int alpha);
void V3D_DrawAxes(V3DCAMERA* view, const V3DMATRIX* matrix, float scale, float originX, float originY, float originZ);
// box: minimum x, y, z, maximum x, y, z; matrix may be null.
void V3D_DrawBox(V3DCAMERA* view, const V3DMATRIX* matrix, const float box[6], int red, int green, int blue);
void V3D_DrawCylinder(V3DCAMERA* view, const V3DMATRIX* matrix, float centreX, float centreY, float radius,
                      float centreZ, float halfHeight, int segments, int red, int green, int blue, int alpha);
// Camera-facing quads. Colours are floats 0-1 (red, green, blue, alpha): colour0 at the start (beam) or the top
// (billboard), colour1 at the other end; texRect is uL, vT, uR, vB.
void V3D_DrawBeam(V3DCAMERA* view, V3DTEXTURE* texture, float width, const float start[3], const float direction[3],
                  float length, const float colour0[4], const float colour1[4], const float texRect[4]);
void V3D_DrawBillboard(V3DCAMERA* view, V3DTEXTURE* texture, const float point[3], float size, const float colour0[4],
                       const float colour1[4], const float texRect[4]);

// ---- The view's polygon clipper -------------------------------------------------------------------------------------
// The view code owns the frustum clipper; it registers it here at start-up. Without it a beam or billboard that is
// partly outside the view is not drawn.
struct V3DCLIPVERTEX {
    float pos[4];  // clip space x, y, z, w
    float uv[2];
    float rgba[4];  // 0..255
};
struct V3DRENDERCLIPHOOKS {
    // Clips the quad in[0..3] against the six frustum planes into out (room for max vertices); the vertex count
    // (below 3: nothing to draw). Counts the clipped polygon in the clipper's statistics.
    int (*ClipQuad)(const V3DCLIPVERTEX* in, V3DCLIPVERTEX* out, int max);
    // Counts polygons handed to the batch after clipping (may be null).
    void (*CountDrawn)(int polygons);
};
void V3D_SetRenderClipHooks(const V3DRENDERCLIPHOOKS* hooks);  // copied; null clears
const V3DRENDERCLIPHOOKS& V3D_GetRenderClipHooks();            // a table of nulls while none is set
