// The read-only camera questions: point and sphere projection, the sphere frustum test, pick rays, the frustum slice
// and the projected screen area of a box.
#include <cmath>
#include <cstring>

#include "scene/visibility/view_local.h"

namespace {

// Clip-space coordinates of a render-relative point; false unless it lies inside the clip volume (-w <= x, y, z <= w).
bool ToClip(const V3DCAMERA* c, const float p[3], float clip[4]) {
    ViewTransform4(c->viewProj.m, p[0], p[1], p[2], clip);
    const float w = clip[3];
    // A negative w can never satisfy -w <= x <= w, so points behind a perspective camera are
    // refused here, and a NaN fails the comparisons too.
    return -w <= clip[0] && clip[0] <= w && -w <= clip[1] && clip[1] <= w && -w <= clip[2] && clip[2] <= w;
}

// x and y come in separately from clip so that SphereRelative can shift them while depth and 1/w
// stay those of the centre. With half width and centre both 400, x = 0.5 w gives pixel 600; y is
// subtracted because rows count downwards.
void ScreenOf(const V3DCAMERA* c, const float clip[4], float x, float y, float* out) {
    const float rhw = 1.0f / clip[3];
    out[0] = x * rhw * c->vpHalfWidth + c->vpCentreX;
    out[1] = c->vpCentreY - y * rhw * c->vpHalfHeight;
    out[2] = clip[2] * rhw * c->depthScale + c->depthOffset;
    out[3] = rhw;
}

// The subtraction is done in double and narrowed afterwards, so the small camera-relative
// difference keeps its digits. Without doublePos the point is taken as already render-relative.
void Relative(const V3DCAMERA* c, const float* point, float p[3]) {
    for (int i = 0; i < 3; ++i)
        p[i] = c->doublePos ? float(double(point[i]) - c->posD[i]) : point[i];
}

// For example, 10000000.25 minus an eye at 10000000 gives 0.25; narrowing first would lose it,
// since floats of that size are 1 apart.
void RelativeD(const V3DCAMERA* c, const double* point, float p[3]) {
    for (int i = 0; i < 3; ++i)
        p[i] = float(c->doublePos ? point[i] - c->posD[i] : point[i]);
}

int ProjectRelative(const V3DCAMERA* c, const float p[3], float* out) {
    float clip[4];
    if (!ToClip(c, p, clip))
        return 0;
    ScreenOf(c, clip, clip[0], clip[1], out);
    return 1;
}

// Only the centre has to lie in the clip volume: a sphere whose centre is outside is refused even
// if part of it would show.
int SphereRelative(const V3DCAMERA* c, const float p[3], float radius, float* outMax, float* outMin) {
    float clip[4];
    if (!ToClip(c, p, clip))
        return 0;
    // The radius is scaled into clip units and added before the divide by w, so the rectangle is
    // measured at the centre's depth. With a scale of 1, radius 10, w = 100 and half width 100, it
    // reaches 10 pixels to each side.
    const float F = c->proj.m[0] * radius, G = c->proj.m[5] * radius;
    // Subtracting G lowers clip y and so raises screen y, which makes outMax the bottom-right
    // corner and outMin the top-left.
    ScreenOf(c, clip, clip[0] + F, clip[1] - G, outMax);
    ScreenOf(c, clip, clip[0] - F, clip[1] + G, outMin);
    return outMax[0] - outMin[0] >= 0.5f && outMax[1] - outMin[1] >= 0.5f ? 1 : 0;
}

void Lerp(const float* a, const float* b, float t, float* out) {
    for (int i = 0; i < 3; ++i)
        out[i] = a[i] + (b[i] - a[i]) * t;
}

// The bilinear point of the four corners (top-left, top-right, bottom-right, bottom-left) at (u, v), v from the
// bottom.
void Bilinear(const float (*k)[3], float u, float v, float* out) {
    // The corners run clockwise from the top left, so the bottom edge from left to right is k[3]
    // to k[2].
    float bottom[3], top[3];
    Lerp(k[3], k[2], u, bottom);
    Lerp(k[0], k[1], u, top);
    Lerp(bottom, top, v, out);
}

// Camera region against a box (bits 1, 2: x below / above; 4, 8: y; 16, 32: z) to the silhouette corners seen from
// there, in drawing order. Count 0 or below: no silhouette (inside, or a region no point can be in).
struct Silhouette {
    // Any count below 1 makes V3D_GetBoxScreenArea answer -1.
    int8_t count;
    int8_t corners[6];
};
// Corners use the numbering built in V3D_GetBoxScreenArea. One set bit lists a face: region 1
// gives 0, 4, 7, 3, the corners at minimum x. Three bits leave out the nearest and farthest
// corners: region 21 omits 0 and 6. Rows setting both bits of one axis are impossible. The winding
// is the same in each row, because the sign of the area depends on it.
constexpr Silhouette kSilhouettes[64] = {
    /* 0 */ {0, {}},
    /* 1 */ {4, {0, 4, 7, 3}},
    /* 2 */ {4, {1, 2, 6, 5}},
    /* 3 */ {-2, {}},
    /* 4 */ {4, {0, 1, 5, 4}},
    /* 5 */ {6, {0, 1, 5, 4, 7, 3}},
    /* 6 */ {6, {0, 1, 2, 6, 5, 4}},
    /* 7 */ {-2, {}},
    /* 8 */ {4, {2, 3, 7, 6}},
    /* 9 */ {6, {0, 4, 7, 6, 2, 3}},
    /* 10 */ {6, {1, 2, 3, 7, 6, 5}},
    /* 11 */ {-2, {}},
    /* 12 */ {-2, {}},
    /* 13 */ {-2, {}},
    /* 14 */ {-2, {}},
    /* 15 */ {-2, {}},
    /* 16 */ {4, {0, 3, 2, 1}},
    /* 17 */ {6, {0, 4, 7, 3, 2, 1}},
    /* 18 */ {6, {0, 3, 2, 6, 5, 1}},
    /* 19 */ {-2, {}},
    /* 20 */ {6, {0, 3, 2, 1, 5, 4}},
    /* 21 */ {6, {1, 5, 4, 7, 3, 2}},
    /* 22 */ {6, {0, 3, 2, 6, 5, 4}},
    /* 23 */ {-2, {}},
    /* 24 */ {6, {0, 3, 7, 6, 2, 1}},
    /* 25 */ {6, {0, 4, 7, 6, 2, 1}},
    /* 26 */ {6, {0, 3, 7, 6, 5, 1}},
    /* 27 */ {-2, {}},
    /* 28 */ {-2, {}},
    /* 29 */ {-2, {}},
    /* 30 */ {-2, {}},
    /* 31 */ {-2, {}},
    /* 32 */ {4, {4, 5, 6, 7}},
    /* 33 */ {6, {0, 4, 5, 6, 7, 3}},
    /* 34 */ {6, {1, 2, 6, 7, 4, 5}},
    /* 35 */ {-2, {}},
    /* 36 */ {6, {0, 1, 5, 6, 7, 4}},
    /* 37 */ {6, {0, 1, 5, 6, 7, 3}},
    /* 38 */ {6, {0, 1, 2, 6, 7, 4}},
    /* 39 */ {-2, {}},
    /* 40 */ {6, {2, 3, 7, 4, 5, 6}},
    /* 41 */ {6, {0, 4, 5, 6, 2, 3}},
    /* 42 */ {6, {1, 2, 3, 7, 4, 5}},
    /* 43 .. 63 */ {-1, {}},
    {-1, {}},
    {-1, {}},
    {-1, {}},
    {-1, {}},
    {-1, {}},
    {-1, {}},
    {-1, {}},
    {-1, {}},
    {-1, {}},
    {-1, {}},
    {-1, {}},
    {-1, {}},
    {-1, {}},
    {-1, {}},
    {-1, {}},
    {-1, {}},
    {-1, {}},
    {-1, {}},
    {-1, {}},
    {-1, {}},
};

}  // namespace

// When the result is 0, out is left unwritten.
int V3D_ProjectPoint(const V3DCAMERA* camera, const float* point, float* out) {
    if (!camera || !point || !out)
        return 0;
    float p[3];
    Relative(camera, point, p);
    return ProjectRelative(camera, p, out);
}

int V3D_ProjectPointD(const V3DCAMERA* camera, const double* point, float* out) {
    if (!camera || !point || !out)
        return 0;
    float p[3];
    RelativeD(camera, point, p);
    return ProjectRelative(camera, p, out);
}

int V3D_ProjectSphere(const V3DCAMERA* camera, const float* point, float radius, float* outMax, float* outMin) {
    if (!camera || !point || !outMax || !outMin)
        return 0;
    float p[3];
    Relative(camera, point, p);
    return SphereRelative(camera, p, radius, outMax, outMin);
}

int V3D_ProjectSphereD(const V3DCAMERA* camera, const double* point, float radius, float* outMax, float* outMin) {
    if (!camera || !point || !outMax || !outMin)
        return 0;
    float p[3];
    RelativeD(camera, point, p);
    return SphereRelative(camera, p, radius, outMax, outMin);
}

int V3D_SphereInFrustum(const V3DCAMERA* camera, const float* sphere) {
    if (!camera || !sphere)
        return 0;
    const V3DCAMPLANE* pl = camera->planes;
    const float r = sphere[3];
    // Distance of the centre along the view direction, compared directly with the near and far
    // distances.
    const float depth = float(double(pl[1].normal[0]) * sphere[0] + double(pl[1].normal[1]) * sphere[1] +
                              double(pl[1].normal[2]) * sphere[2] + pl[0].dist);
    // With near 5 and radius 10, a depth of -6 is rejected (4 < 5) while -5 just touches and is
    // kept.
    if (camera->nearDist > depth + r || depth - r > camera->farDist)
        return 0;
    // The side planes' normals point outwards, so a sphere is rejected only when its centre is
    // more than a radius outside one of them. A sphere near a corner of the volume can pass every
    // plane and still be out of view, hence "may be visible".
    for (int k = 2; k < 6; ++k) {
        const double s = double(pl[k].normal[0]) * sphere[0] + double(pl[k].normal[1]) * sphere[1] +
                         double(pl[k].normal[2]) * sphere[2] + pl[k].d;
        if (s > r)
            return 0;
    }
    return 1;
}

int V3D_GetPickRayF(float* origin, float* direction, const V3DCAMERA* camera, float x, float y) {
    if (!origin || !direction || !camera)
        return 0;
    // Written as "inside" tests so that a NaN pixel is refused too.
    if (!(x >= camera->vpLeft && x < camera->vpRight && y >= camera->vpTop && y < camera->vpBottom))
        return 0;
    const float W = camera->vpRight - camera->vpLeft, fx = x - camera->vpLeft;
    // Tested again after the subtraction, because rounding could bring fx up to W.
    if (!(fx >= 0.0f && fx < W))
        return 0;
    const float H = camera->vpBottom - camera->vpTop;
    const float fy = H - ((y + 1.0f) - camera->vpTop);  // the row counted from the bottom
    if (!(fy >= 0.0f && fy < H))
        return 0;
    // Half a pixel is added to aim at the pixel's centre. In a 200 x 100 viewport at the origin,
    // pixel (30, 40) gives fy = 59, u = 0.1525 and v = 0.595.
    const float u = (fx + 0.5f) / W, v = (fy + 0.5f) / H;
    float o[3], far[3];
    // Perspective rays all start at the eye; otherwise the rays start on the first four corners,
    // at the same u and v as the far point.
    if (camera->kind == 2)
        std::memcpy(o, camera->pos, sizeof(o));
    else
        Bilinear(camera->corners, u, v, o);
    Bilinear(camera->corners + 4, u, v, far);
    const float d[3] = {far[0] - o[0], far[1] - o[1], far[2] - o[2]};
    const float inv = 1.0f / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // The outputs are written only here, after the last refusal, so a 0 result leaves them
    // untouched.
    std::memcpy(origin, o, sizeof(o));
    for (int i = 0; i < 3; ++i)
        direction[i] = d[i] * inv;
    return 1;
}

int V3D_GetPickRay(float* origin, float* direction, const V3DCAMERA* camera, int x, int y) {
    return V3D_GetPickRayF(origin, direction, camera, float(x), float(y));
}

void V3D_GetFrustumSlice(const V3DCAMERA* camera, float distance, float* out) {
    if (!camera || !out)
        return;
    float pts[4][3];
    if (camera->kind == 2) {
        // The perspective cross-section grows with the distance, whereas the other kinds keep the
        // x and y of their view-space corners.
        const float X = camera->tanHalfFovX * distance, Y = camera->tanHalfFovY * distance;
        const float xy[4][2] = {{-X, Y}, {X, Y}, {X, -Y}, {-X, -Y}};
        for (int i = 0; i < 4; ++i) {
            pts[i][0] = xy[i][0];
            pts[i][1] = xy[i][1];
            // View space looks down negative z, so a point ahead has a negative z.
            pts[i][2] = -distance;
        }
    } else {
        for (int i = 0; i < 4; ++i) {
            pts[i][0] = camera->cornersView[i][0];
            pts[i][1] = camera->cornersView[i][1];
            pts[i][2] = -distance;
        }
    }
    const float* v = camera->view.m;
    for (int k = 0; k < 4; ++k) {
        // Undoes the view transform: the translation is removed first, then the transposed 3 x 3
        // part is applied. This is an inverse only while that part is a pure rotation, without
        // scale.
        const double q[3] = {double(pts[k][0]) - v[3], double(pts[k][1]) - v[7], double(pts[k][2]) - v[11]};
        for (int i = 0; i < 3; ++i)
            out[3 * k + i] = float(v[i] * q[0] + v[4 + i] * q[1] + v[8 + i] * q[2]);
    }
}

float V3D_GetBoxScreenArea(const float* box, const V3DCAMERA* camera, const V3DMATRIX* matrix) {
    if (!box || !camera)
        return 0.0f;
    const float* pos = camera->pos;
    // On each axis at most one bit is set when the box's minimum does not exceed its maximum. A
    // position on a face counts as within that axis, so region 0 means inside or touching.
    int region = 0;
    if (pos[0] < box[0])
        region |= 1;
    if (pos[0] > box[3])
        region |= 2;
    if (pos[1] < box[1])
        region |= 4;
    if (pos[1] > box[4])
        region |= 8;
    if (pos[2] < box[2])
        region |= 16;
    if (pos[2] > box[5])
        region |= 32;
    const Silhouette& s = kSilhouettes[region];
    if (s.count < 1)
        return -1.0f;
    V3DMATRIX m = camera->viewProj;
    if (matrix)
        V3D_MatMultiplyAffine(&camera->viewProj, matrix, &m);
    float clip[8][4];
    // Starts with all bits set and is ANDed with each corner's outcode, so a bit survives only if
    // all eight corners are outside that same plane. A box that straddles planes is therefore
    // still measured.
    int all = ~0;
    for (int k = 0; k < 8; ++k) {
        const float x = (k == 1 || k == 2 || k == 5 || k == 6) ? box[3] : box[0];
        const float y = (k == 2 || k == 3 || k == 6 || k == 7) ? box[4] : box[1];
        const float z = k >= 4 ? box[5] : box[2];
        ViewTransform4(m.m, x, y, z, clip[k]);
        all &= ViewOutcode(clip[k]);
    }
    if (all)
        return -2.0f;
    float sx[6], sy[6];
    for (int i = 0; i < s.count; ++i) {
        const float* c = clip[s.corners[i]];
        // The corners are not clipped to the viewport, so the area can be larger than the part
        // seen on screen.
        sx[i] = c[0] / c[3] * camera->vpHalfWidth + camera->vpCentreX;
        sy[i] = camera->vpCentreY - c[1] / c[3] * camera->vpHalfHeight;
    }
    double sum = 0.0;
    // Shoelace sum over the closed outline, with prev starting at the last corner to include the
    // closing edge. For a face 10 wide and 4 high with its top left at (0, 0), the region 1 order
    // sums to -80, and the factor -0.5 turns that into 40.
    for (int i = 0, prev = s.count - 1; i < s.count; prev = i++)
        sum += (double(sy[prev]) + sy[i]) * (double(sx[prev]) - sx[i]);
    return float(-0.5 * sum);
}
