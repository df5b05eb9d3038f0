// Debug line shapes, centred and rotated sprites, the scene answers the helpers ask for, and angle helpers.
#include <cmath>

#include "render/matlib.h"
#include "render/shaders/v3d_debug_draw.h"
#include "render/v3d_2d.h"
#include "render/v3d_camera.h"
#include "render/v3d_texture.h"

namespace {

// A half turn is 1800 tenths of a degree.
constexpr double kTenthToRadian = 3.14159265358979323846 / 1800.0;
constexpr int kMaxGridLines = 4096;  // per direction

// Each hook is tested before use; a helper without its hook draws nothing or returns 0.
V3DDEBUGSCENEHOOKS g_sceneHooks;

void Unpack(uint32_t argb, float out[4]) {
    // The top byte is alpha, but it goes last in the output: 0x80FF0000 gives 1, 0, 0 and about
    // 0.5.
    out[0] = float(argb >> 16 & 255) / 255.0f;
    out[1] = float(argb >> 8 & 255) / 255.0f;
    out[2] = float(argb & 255) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

// Turns v about one axis (0 x, 1 y, 2 z) by the angle in tenths of a degree; within 0.001 of zero turns nothing.
void Turn(double v[3], int axis, float tenths) {
    if (std::fabs(tenths) <= 0.001f)
        return;
    const double a = double(tenths) * kTenthToRadian, c = std::cos(a), s = std::sin(a);
    // Picks the other two axes in cyclic order, so all three turns have the same handedness: axis
    // 0 uses y and z, axis 1 uses z and x, axis 2 uses x and y. For example, 900 tenths about z
    // takes (1, 0, 0) to (0, 1, 0).
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    // Both old values are needed for both results, so they are saved before v[i] is overwritten.
    const double vi = v[i], vj = v[j];
    v[i] = vi * c - vj * s;
    v[j] = vi * s + vj * c;
}

void SpriteRotated(V3DTEXTURE* texture, int texelX, int texelY, int width, int height, int x, int y, int angle,
                   int alpha) {
    // Draws at the source size and passes the middle texel, rounded down, as the pivot: 31 for a
    // width of 64, 2 for a width of 5.
    V3D_DrawSpriteRotated(texture, texelX, texelY, width, height, x, y, width, height, (width - 1) / 2,
                          (height - 1) / 2, angle, alpha);
}

}  // namespace

// ---- Lines ----------------------------------------------------------------------------------------------------------

void DrawBoxLines(const double box[6], V3DCAMERA* camera, int red, int green, int blue) {
    if (!box)
        return;
    float b[6];
    for (int i = 0; i < 6; ++i)
        b[i] = float(box[i]);
    V3D_DrawBox(camera, nullptr, b, red, green, blue);
}

void DrawObjectBounds(void* object, V3DCAMERA* camera, int red, int green, int blue) {
    double box[6];
    if (!object || !camera || !g_sceneHooks.objectBounds || !g_sceneHooks.objectBounds(object, box))
        return;
    // The box is two xyz triples, and i % 3 picks the camera axis for each entry. Subtracting in
    // double, before DrawBoxLines narrows to float, keeps the precision for objects far from the
    // origin.
    for (int i = 0; i < 6; ++i)
        box[i] -= camera->posD[i % 3];
    DrawBoxLines(box, camera, red, green, blue);
}

void DrawDebugGrid(const double position[3], V3DCAMERA* camera, float size, float spacing, int red, int green, int blue,
                   int flags) {
    // Written as negated comparisons so that a NaN size or spacing is refused too.
    if (!position || !camera || !(spacing > 0.0f) || !(size >= 0.0f))
        return;
    const float c[4] = {float(red) / 255.0f, float(green) / 255.0f, float(blue) / 255.0f, 1.0f};
    const float x = float(position[0] - camera->posD[0]), y = float(position[1] - camera->posD[1]);
    const float z = float(position[2] - camera->posD[2]);
    const float half = size / 2;
    const float steps = std::floor(size / spacing);
    // The limit is tested while the value is still a float, because converting a huge one to int
    // is undefined. A size of 10 with a spacing of 2.5 gives 4 steps and 5 lines.
    const int lines = steps >= float(kMaxGridLines) ? kMaxGridLines : int(steps) + 1;
    for (int i = 0; i < lines; ++i) {
        // Lines start at the negative edge. If the spacing does not divide the size, the last one
        // stops short of the far edge: size 10 and spacing 3 give -5, -2, 1 and 4.
        const float offset = -half + float(i) * spacing;
        // Bit 1 draws the lines that run along y and bit 4 those along x, all at the height of the
        // position.
        if (flags & 1)
            V3D_DrawLine3D(camera, x + offset, y - half, z, c[0], c[1], c[2], c[3], x + offset, y + half, z, c[0], c[1],
                           c[2], c[3]);
        if (flags & 4)
            V3D_DrawLine3D(camera, x - half, y + offset, z, c[0], c[1], c[2], c[3], x + half, y + offset, z, c[0], c[1],
                           c[2], c[3]);
    }
}

void DrawDebugGridAt(double x, double y, double z, V3DCAMERA* camera, float size, float spacing, int red, int green,
                     int blue, int flags) {
    const double position[3] = {x, y, z};
    DrawDebugGrid(position, camera, size, spacing, red, green, blue, flags);
}

void DrawScreenLine(const float from[4], const float to[4], uint32_t colourA, uint32_t colourB) {
    if (!from || !to)
        return;
    float a[4], b[4];
    Unpack(colourA, a);
    Unpack(colourB, b);
    V3D_DrawLineScreen(nullptr, from[0], from[1], from[2], from[3], a, to[0], to[1], to[2], to[3], b);
}

void DrawScreenLineXY(float x1, float y1, float x2, float y2, uint32_t colour) {
    // Plain screen points get 0 and 1 as their third and fourth values.
    const float from[4] = {x1, y1, 0.0f, 1.0f}, to[4] = {x2, y2, 0.0f, 1.0f};
    DrawScreenLine(from, to, colour, colour);
}

void DrawLine3DColors(V3DCAMERA* camera, const float from[3], const float to[3], uint32_t colourA, uint32_t colourB) {
    if (!from || !to)
        return;
    float a[4], b[4];
    Unpack(colourA, a);
    Unpack(colourB, b);
    V3D_DrawLine3D(camera, from[0], from[1], from[2], a[0], a[1], a[2], a[3], to[0], to[1], to[2], b[0], b[1], b[2],
                   b[3]);
}

// ---- Sprites --------------------------------------------------------------------------------------------------------

void DrawTextureCentered(V3DTEXTURE* texture, int texelX, int texelY, int width, int height, int x, int y, int alpha) {
    // The halves are rounded down, so a sprite 5 wide centred on x = 100 starts at 98.
    V3D_DrawSprite(texture, texelX, texelY, width, height, x - width / 2, y - height / 2, width, height, alpha);
}

void DrawImageCentered(const V3DBITMAP* bitmap, int x, int y, int alpha) {
    if (bitmap)
        DrawTextureCentered(bitmap->texture, bitmap->x, bitmap->y, bitmap->width, bitmap->height, x, y, alpha);
}

void DrawTextureRotated(V3DTEXTURE* texture, int x, int y, int angle, int alpha) {
    // The texture's own size is read here, so a null texture has to be stopped first.
    if (texture)
        SpriteRotated(texture, 0, 0, texture->width, texture->height, x, y, angle, alpha);
}

void DrawTextureRotatedEx(V3DTEXTURE* texture, int texelX, int texelY, int width, int height, int x, int y, int angle,
                          int alpha) {
    SpriteRotated(texture, texelX, texelY, width, height, x, y, angle, alpha);
}

void DrawImageRotated(const V3DBITMAP* bitmap, int x, int y, int angle, int alpha) {
    if (bitmap)
        SpriteRotated(bitmap->texture, bitmap->x, bitmap->y, bitmap->width, bitmap->height, x, y, angle, alpha);
}

// ---- Scene answers --------------------------------------------------------------------------------------------------

V3DDEBUGSCENEHOOKS& V3D_DebugSceneHooks() {
    // Returned by reference, so callers install hooks by assigning to its members.
    return g_sceneHooks;
}

int GetGroundHeightAbove(const double position[3], void* scene, double* outHeight, float lift) {
    if (!position || !g_sceneHooks.groundHeight)
        return 0;
    // The lift raises the query point along z; the caller's position is unchanged.
    const double point[3] = {position[0], position[1], position[2] + lift};
    const double height = g_sceneHooks.groundHeight(scene, point);
    if (outHeight)
        *outHeight = height;
    // A height of -9999 or less means no ground was found. outHeight has already received that
    // value, so callers should test the return first.
    return height > -9999.0 ? 1 : 0;
}

int ObjectPointWorld(void* object, V3DMATRIX* outMatrix, double outPosition[3]) {
    V3DMATRIX m[3];
    double position[3];
    if (!object || !g_sceneHooks.objectMatrices || !g_sceneHooks.objectMatrices(object, m, position))
        return 0;
    V3DMATRIX firstThird, result;
    // The third matrix is multiplied in before the second. Matrix products depend on order, so
    // swapping the two calls would change the result.
    V3D_MatMultiply(&m[0], &m[2], &firstThird);
    V3D_MatMultiply(&firstThird, &m[1], &result);
    if (outMatrix)
        *outMatrix = result;
    // The matrix translation, elements 3, 7 and 11, is added to the hook's double position.
    // outMatrix does not include that position.
    if (outPosition)
        for (int i = 0; i < 3; ++i)
            outPosition[i] = double(result.m[4 * i + 3]) + position[i];
    return 1;
}

// ---- Angle and position helpers -------------------------------------------------------------------------------------

void RotateOffset(const double origin[3], const float angles[3], double out[3], double x, double y, double z) {
    if (!origin || !angles || !out)
        return;
    double v[3] = {x, y, z};
    // The turns run x, y, z, and UnrotateVector depends on this order. With angles of 0, 0 and 900
    // tenths, the offset (1, 0, 0) lands at origin + (0, 1, 0).
    Turn(v, 0, angles[0]);
    Turn(v, 1, angles[1]);
    Turn(v, 2, angles[2]);
    for (int i = 0; i < 3; ++i)
        out[i] = origin[i] + v[i];
}

void UnrotateVector(const float angles[3], double x, double y, double z, double out[3]) {
    if (!angles || !out)
        return;
    // The inverse of the turn above: Rx(-x) Ry(-y) Rz(-z), the z turn applied first.
    double v[3] = {x, y, z};
    // Turns about different axes do not commute, so undoing them takes the reverse order as well
    // as negated angles.
    Turn(v, 2, -angles[2]);
    Turn(v, 1, -angles[1]);
    Turn(v, 0, -angles[0]);
    for (int i = 0; i < 3; ++i)
        out[i] = v[i];
}

void UnrotateOffset(const double origin[3], const float angles[3], double x, double y, double z, double out[3]) {
    if (!origin)
        return;
    // Undoes RotateOffset: removes the origin first, then the turns. Null angles or out are
    // handled by UnrotateVector.
    UnrotateVector(angles, x - origin[0], y - origin[1], z - origin[2], out);
}

float AngleOfVector(float a, float b, float c, float d) {
    // The second difference is taken the other way round from the first, so d greater than c gives
    // angles between 0 and 180.
    const float dx = a - b, dy = d - c;
    // Exact axis directions are answered without atan2. Two equal points give 0.
    if (dy == 0.0f)
        return dx < 0.0f ? 180.0f : 0.0f;
    if (dx == 0.0f)
        return dy > 0.0f ? 90.0f : 270.0f;
    // atan2 gives -180 to 180, and negative results are moved up a full turn: a = 1, b = 0, c = 1,
    // d = 0 gives -45 and then 315.
    float degrees = float(std::atan2(double(dy), double(dx)) * 180.0 / 3.14159265358979323846);
    if (degrees < 0.0f)
        degrees += 360.0f;
    return degrees;
}

void PointAtDistance(double out[3], const double origin[3], int on, float distance, int yaw, int pitch) {
    // When on is zero, out keeps its old contents.
    if (!on || !out || !origin)
        return;
    const double y = yaw * kTenthToRadian, p = pitch * kTenthToRadian;
    // Unit direction from yaw and pitch in tenths of a degree; a pitch of 900 points straight up
    // z.
    const double unit[3] = {std::cos(p) * std::cos(y), std::cos(p) * std::sin(y), std::sin(p)};
    // The direction is subtracted, so the point lies behind the origin: with yaw and pitch 0 and
    // distance 10, x drops by 10.
    for (int i = 0; i < 3; ++i)
        out[i] = origin[i] - double(distance) * unit[i];
}
