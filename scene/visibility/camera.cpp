// The camera record: creation and destruction, size, viewport and projection set-up, the small accessors, the shared
// debug sphere with its drawing, and the viewport backdrop.
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "models/model_draw.h"
#include "models/v3d_model.h"
#include "platform/gfx/gfx_types.h"
#include "render/material.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_2d.h"
#include "render/v3d_buffers.h"
#include "render/v3d_device.h"
#include "scene/visibility/view_local.h"

namespace {

// The shared debug sphere: one material, model and node for every camera, counted by reference.
V3DMATERIAL* g_sphereMaterial;
V3DMODEL* g_sphereModel;
V3DNODE* g_sphereNode;
// Goes up on every acquire, even when building the sphere failed, so acquires and releases stay
// paired.
int g_sphereRefs;

// Float-to-int32 truncation that stays defined for NaN and out-of-range values (they saturate; NaN gives 0).
int32_t TruncToInt(float value) {
    // NaN must be caught first: it fails both range tests below and would reach the cast, which is
    // undefined for it.
    if (!(value == value))
        return 0;
    // As a float this constant is 2147483648, the first value too large for int32, so >= also
    // catches that exact value.
    if (value >= 2147483647.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(value);
}

}  // namespace

// Returns null when allocation fails, and then no sphere reference is taken. The matrices are
// identity until a projection is set, and the planes stay zero until an update runs.
V3DCAMERA* V3D_CreateCamera() {
    auto* c = static_cast<V3DCAMERA*>(V3D_MallocHook(sizeof(V3DCAMERA)));
    if (!c)
        return nullptr;
    std::memset(c, 0, sizeof(*c));
    c->fovX = c->fovY = 900;
    // Any kind but 2 gets the parallel projection; V3D_SetCameraKind with 2, before the projection
    // call, selects perspective.
    c->kind = 1;
    c->intAngles = 1;
    c->lookDir[0] = 1.0f;
    c->lookUp[2] = 1.0f;
    c->flatDir[0] = 1.0f;
    c->backUpDir[0] = 1.0f;
    c->view = c->proj = c->viewProj = c->projCopy = V3D_IdentityMatrix;
    c->vpHalfWidth = c->vpHalfHeight = 1.0f;
    c->depthScale = 1.0f;
    int w = 0, h = 0;
    V3D_ScreenSize(&w, &h);
    c->vpRight = float(w);
    c->vpBottom = float(h);
    c->nearDist = 5.0f;
    c->farDist = 1024.0f;
    c->invFar = 1.0f / 1024.0f;
    V3D_AcquireSharedSphere();
    return c;
}

void V3D_DestroyCamera(V3DCAMERA* camera) {
    if (!camera)
        return;
    V3D_FreeHook(camera);
    V3D_ReleaseSharedSphere();
}

// The viewport rectangle goes back to the full size even when the numbers are unchanged; the
// viewport half sizes and centre are left as they were.
void V3D_SetCameraSize(V3DCAMERA* camera, int width, int height) {
    if (!camera)
        return;
    if (width != camera->width || height != camera->height) {
        camera->width = width;
        camera->height = height;
        // (size << 16) - 65536 with the wrap of 32-bit arithmetic, without the undefined signed overflow.
        camera->maxXFixed = int32_t(uint32_t(width) * 65536u - 65536u);
        camera->maxYFixed = int32_t(uint32_t(height) * 65536u - 65536u);
        // For a width of 640, maxXFixed is 639 in 16.16 form (41877504) and maxX is 639.5.
        camera->maxX = float(width) - 0.5f;
        camera->maxY = float(height) - 0.5f;
    }
    camera->vpLeft = 0.0f;
    camera->vpTop = 0.0f;
    camera->vpRight = float(width);
    camera->vpBottom = float(height);
}

// Mind the argument order. A width of 640 at left 100 gives a half width of 320, a centre of 420
// and a right edge of 740.
void V3D_SetCameraViewport(V3DCAMERA* camera, float width, float left, float top, float height) {
    if (!camera)
        return;
    camera->vpHalfWidth = width * 0.5f;
    camera->vpLeft = left;
    camera->vpCentreX = camera->vpHalfWidth + left;
    camera->vpHalfHeight = height * 0.5f;
    camera->vpRight = left + width;
    camera->vpTop = top;
    camera->vpCentreY = camera->vpHalfHeight + top;
    camera->vpBottom = top + height;
}

// Takes full angles in tenths of a degree. The camera's kind must be set beforehand, because
// V3D_SetCameraProjection chooses the matrix form from it.
void V3D_SetCameraFov(V3DCAMERA* camera, float fovX, float fovY, float nearDist, float farDist) {
    if (!camera)
        return;
    camera->fovX = TruncToInt(fovX);
    camera->fovY = TruncToInt(fovY);
    // The factor is pi / 3600: tenths of a degree to radians, halved. 900 gives 0.7854, whose
    // tangent is 1.
    const double hx = double(fovX) * 0.0008726646259972;
    camera->halfFovX = float(hx);
    camera->sinHalfFovX = float(std::sin(hx));
    camera->cosHalfFovX = float(std::cos(hx));
    camera->tanHalfFovX = float(std::tan(hx));
    const double hy = double(fovY) * 0.0008726646259972;
    camera->halfFovY = float(hy);
    camera->sinHalfFovY = float(std::sin(hy));
    camera->cosHalfFovY = float(std::cos(hy));
    camera->tanHalfFovY = float(std::tan(hy));
    // Half extents of the near rectangle: tangent 1 and near distance 5 give -5 to 5. The tangents
    // must be stored before the call, since the perspective far corners are built from them.
    const float tx = camera->tanHalfFovX * nearDist, ty = camera->tanHalfFovY * nearDist;
    V3D_SetCameraProjection(camera, -tx, tx, -ty, ty, farDist, nearDist);
}

// The view-projection, planes and world corners follow at the next update. right - left, top -
// bottom and farDist must not be zero, and in the parallel form the two distances must differ.
void V3D_SetCameraProjection(V3DCAMERA* camera, float left, float right, float bottom, float top, float farDist,
                             float nearDist) {
    if (!camera)
        return;
    const double l = left, r = right, b = bottom, t = top, n = nearDist, f = farDist;
    float* m = camera->proj.m;
    std::memset(m, 0, sizeof(camera->proj));
    if (camera->kind == 2) {
        m[0] = float(2 * n / (r - l));
        m[2] = float((r + l) / (r - l));
        m[5] = float(2 * n / (t - b));
        m[6] = float((t + b) / (t - b));
        // The far distance does not enter: depth z/w tends to 0.999999 far away.
        m[10] = -0.999999f;
        // With near 5, a point at z = -10 gets w = 10 and depth (9.99999 - 5) / 10, about 0.5.
        m[11] = -nearDist;
        m[14] = -1.0f;
    } else {
        m[0] = float(2 / (r - l));
        m[3] = float(-(r + l) / (r - l));
        m[5] = float(2 / (t - b));
        m[7] = float(-(t + b) / (t - b));
        // Depth is linear here and w stays 1: z = -near maps to 0 and z = -far to 1.
        m[10] = float(1 / (n - f));
        m[11] = float(n / (n - f));
        m[15] = 1.0f;
    }
    camera->projCopy = camera->proj;
    camera->nearDist = nearDist;
    camera->farDist = farDist;
    camera->invFar = 1.0f / farDist;
    // Entries 0-3 are the near corners and 4-7 the far ones, both from top left through top right
    // and bottom right to bottom left. The camera update picks corners 1 and 3 for the parallel
    // side planes, so this order must hold.
    float(*cv)[3] = camera->cornersView;
    const float near[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    for (int i = 0; i < 4; ++i) {
        cv[i][0] = near[i][0];
        cv[i][1] = near[i][1];
        cv[i][2] = -nearDist;
    }
    if (camera->kind == 2) {
        // Symmetric far corners from the last field of view, whatever off-centre values the near ones have.
        const float x = camera->tanHalfFovX * farDist, y = camera->tanHalfFovY * farDist;
        const float far[4][2] = {{-x, y}, {x, y}, {x, -y}, {-x, -y}};
        for (int i = 0; i < 4; ++i) {
            cv[4 + i][0] = far[i][0];
            cv[4 + i][1] = far[i][1];
            cv[4 + i][2] = -farDist;
        }
    } else {
        for (int i = 0; i < 4; ++i) {
            cv[4 + i][0] = near[i][0];
            cv[4 + i][1] = near[i][1];
            cv[4 + i][2] = -farDist;
        }
    }
}

// Replaces the translation entries instead of adding to them, so repeated calls do not pile up.
// The change reaches viewProj at the next update. A zero size would divide by zero and is refused.
void V3D_SetCameraPixelOffset(V3DCAMERA* camera, float dx, float dy) {
    if (!camera || camera->width == 0 || camera->height == 0)
        return;
    // Clip space is 2 units across the full width: one pixel of 640 is 2 / 640 = 0.003125.
    const float x = 2.0f * dx / float(camera->width), y = 2.0f * dy / float(camera->height);
    camera->proj.m[3] = camera->projCopy.m[3] = x;
    camera->proj.m[7] = camera->projCopy.m[7] = y;
}

// ---- Small setters and accessors ----------------------------------------------------------------------------------

void V3D_SetCameraFloatAngles(V3DCAMERA* camera) {
    if (camera)
        camera->intAngles = 0;
}

void V3D_SetCameraRotate90(V3DCAMERA* camera, int value) {
    if (camera)
        camera->rotate90 = value;
}

void V3D_SetCameraKind(V3DCAMERA* camera, int value) {
    // proj keeps its old form until the projection is set again, while the next update already
    // picks its side planes by the new kind; so set the kind first.
    if (camera)
        camera->kind = value;
}

int V3D_IsCameraShaking(const V3DCAMERA* camera) {
    return camera && camera->shaking ? 1 : 0;
}

// Float and double positions exclude one another: this clears posD, and V3D_SetCameraPositionD
// zeroes pos. The next update then copies the double corners from the float ones.
void V3D_SetCameraPosition(V3DCAMERA* camera, float x, float y, float z) {
    if (!camera)
        return;
    camera->pos[0] = x;
    camera->pos[1] = y;
    camera->pos[2] = z;
    camera->doublePos = 0;
    camera->posD[0] = camera->posD[1] = camera->posD[2] = 0.0;
}

void V3D_SetCameraPositionV(V3DCAMERA* camera, const float* v) {
    if (v)
        V3D_SetCameraPosition(camera, v[0], v[1], v[2]);
}

void V3D_GetCameraPosition(float* out, const V3DCAMERA* camera) {
    if (!out)
        return;
    for (int i = 0; i < 3; ++i)
        out[i] = camera ? camera->pos[i] : 0.0f;
}

const float* V3D_GetCameraPositionXYZ(const V3DCAMERA* camera, float* x, float* y, float* z) {
    float* outs[3] = {x, y, z};
    for (int i = 0; i < 3; ++i)
        if (outs[i])
            *outs[i] = camera ? camera->pos[i] : 0.0f;
    return camera ? camera->pos : nullptr;
}

// Puts the render-space eye at the origin: the view matrix no longer holds the large position,
// which enters the double planes and corners instead.
void V3D_SetCameraPositionD(V3DCAMERA* camera, double x, double y, double z) {
    if (!camera)
        return;
    camera->posD[0] = x;
    camera->posD[1] = y;
    camera->posD[2] = z;
    camera->doublePos = 1;
    camera->pos[0] = camera->pos[1] = camera->pos[2] = 0.0f;
}

void V3D_SetCameraPositionDV(V3DCAMERA* camera, const double* v) {
    if (v)
        V3D_SetCameraPositionD(camera, v[0], v[1], v[2]);
}

void V3D_GetCameraPositionD(double* out, const V3DCAMERA* camera) {
    if (!out)
        return;
    for (int i = 0; i < 3; ++i)
        out[i] = camera ? camera->posD[i] : 0.0;
}

void V3D_GetCameraPositionXYZD(const V3DCAMERA* camera, double* x, double* y, double* z) {
    double* outs[3] = {x, y, z};
    for (int i = 0; i < 3; ++i)
        if (outs[i])
            *outs[i] = camera ? camera->posD[i] : 0.0;
}

void V3D_SetCameraAnglesI(V3DCAMERA* camera, int yaw, int pitch, int roll) {
    if (!camera)
        return;
    const int a[3] = {yaw, pitch, roll};
    for (int i = 0; i < 3; ++i) {
        camera->iAngles[i] = a[i];
        camera->angles[i] = float(a[i]);
    }
}

void V3D_GetCameraAnglesI(int* yaw, int* pitch, int* roll, const V3DCAMERA* camera) {
    int* outs[3] = {yaw, pitch, roll};
    for (int i = 0; i < 3; ++i)
        if (outs[i])
            *outs[i] = camera ? camera->iAngles[i] : 0;
}

void V3D_SetCameraAngles(V3DCAMERA* camera, float yaw, float pitch, float roll) {
    if (!camera)
        return;
    const float a[3] = {yaw, pitch, roll};
    for (int i = 0; i < 3; ++i) {
        camera->angles[i] = a[i];
        // Truncates toward zero: 450.7 becomes 450 and -450.7 becomes -450, so the table path
        // loses the fraction.
        camera->iAngles[i] = TruncToInt(a[i]);
    }
}

void V3D_GetCameraYawPitch(float* yaw, float* pitch, const V3DCAMERA* camera) {
    if (yaw)
        *yaw = camera ? camera->angles[0] : 0.0f;
    if (pitch)
        *pitch = camera ? camera->angles[1] : 0.0f;
}

// Null leaves that vector as it is. Lengths do not matter, as V3D_UpdateCameraLookAt normalises
// them, but that update must come next: the angle updates overwrite both vectors from the view
// matrix.
void V3D_SetCameraLookAt(const float* dir, const float* up, V3DCAMERA* camera) {
    if (!camera)
        return;
    if (dir)
        std::memcpy(camera->lookDir, dir, sizeof(camera->lookDir));
    if (up)
        std::memcpy(camera->lookUp, up, sizeof(camera->lookUp));
}

void V3D_GetCameraVectors(float* dir, float* up, float* flat, const V3DCAMERA* camera) {
    const float* from[3] = {camera ? camera->lookDir : nullptr, camera ? camera->lookUp : nullptr,
                            camera ? camera->flatDir : nullptr};
    float* outs[3] = {dir, up, flat};
    for (int k = 0; k < 3; ++k)
        if (outs[k])
            for (int i = 0; i < 3; ++i)
                outs[k][i] = from[k] ? from[k][i] : 0.0f;
}

// ---- Shared sphere ------------------------------------------------------------------------------------------------

void V3D_AcquireSharedSphere() {
    // If the model was made but its node was not, the build is not tried again until the count has
    // dropped to zero; drawing does nothing meanwhile.
    if (!g_sphereNode && !g_sphereModel) {
        if (!g_sphereMaterial)
            g_sphereMaterial = V3D_NewMaterial(nullptr);
        g_sphereModel = V3D_CreateModel();
        // Radius 1, so that the wanted radii can go straight onto the matrix diagonal in
        // DrawScaledSphere.
        if (g_sphereModel)
            g_sphereNode = V3D_CreateSphereNode("sphere", g_sphereMaterial, 1.0f, 16, 16);
        if (g_sphereNode) {
            V3D_ComputeNodeBounds(g_sphereNode);
            // A root of the model, listed under its name.
            V3D_AttachNode(nullptr, g_sphereNode, g_sphereModel);
        }
    }
    ++g_sphereRefs;
}

// With two cameras the count goes 2, 1, 0 and the second release frees the sphere. One release too
// many finds null pointers and sets the count back to 0.
void V3D_ReleaseSharedSphere() {
    if (--g_sphereRefs >= 1)
        return;
    if (g_sphereModel)
        V3D_FreeModel(g_sphereModel);
    if (g_sphereMaterial)
        V3D_FreeMaterials(g_sphereMaterial);
    g_sphereModel = nullptr;
    g_sphereNode = nullptr;
    g_sphereMaterial = nullptr;
    g_sphereRefs = 0;
}

int V3D_SharedSphereRefCount() {
    return g_sphereRefs;
}

V3DMODEL* V3D_GetSharedSphere(V3DNODE** node, V3DMATERIAL** material) {
    if (node)
        *node = g_sphereNode;
    if (material)
        *material = g_sphereMaterial;
    return g_sphereModel;
}

// Changes the one material all cameras share, so set the colour before each draw. Components are
// 0-255 and are not clamped.
void ViewSetSphereColour(int alpha, int red, int green, int blue) {
    V3DMATERIAL* m = g_sphereMaterial;
    if (!m)
        return;
    const uint32_t flags = alpha < 255 ? 3u : 257u;
    if (m->flags != flags) {
        m->flags = flags;
        m->renderFn = nullptr;  // chosen again from the new flags at the next draw
    }
    const float rgb[3] = {float(red) / 255.0f, float(green) / 255.0f, float(blue) / 255.0f};
    for (int i = 0; i < 3; ++i) {
        m->diffuse[i] = rgb[i];
        m->selfIllum[i] = rgb[i];
    }
    m->diffuse[3] = float(alpha) / 255.0f;
}

// Overwrites the shared node's matrix and bounding radius, so nothing carries over from one sphere
// to the next.
void ViewDrawSphereModel(V3DCAMERA* camera, const V3DMATRIX& local, float radius, float radiusSq) {
    if (!g_sphereNode || !g_sphereModel)
        return;
    V3D_SetNodeMatrix(g_sphereNode, &local);
    g_sphereNode->sphereRadius = radius;
    g_sphereNode->sphereRadiusSq = radiusSq;
    V3D_BeginModelDraw();
    V3D_DrawModel(g_sphereModel, camera, &V3D_IdentityMatrix, 0, 0);
    V3D_EndModelDraw();
}

namespace {

// The matrix moves the centre and nothing else: its rotation and scale do not touch the radii, so
// an ellipsoid stays aligned to the world axes.
void DrawScaledSphere(int alpha, const V3DMATRIX* matrix, V3DCAMERA* camera, const float* centre, const float* radii,
                      float boundRadius, float boundRadiusSq, int red, int green, int blue) {
    ViewSetSphereColour(alpha, red, green, blue);
    float c[3] = {centre[0], centre[1], centre[2]};
    if (matrix) {
        const float* m = matrix->m;
        for (int r = 0; r < 3; ++r)
            c[r] = float(double(m[4 * r]) * centre[0] + double(m[4 * r + 1]) * centre[1] +
                         double(m[4 * r + 2]) * centre[2] + m[4 * r + 3]);
    }
    V3DMATRIX local = V3D_IdentityMatrix;
    for (int i = 0; i < 3; ++i) {
        // 5 * i hits the diagonal (0, 5, 10) and 4 * i + 3 the translation column (3, 7, 11).
        local.m[5 * i] = radii[i];
        local.m[4 * i + 3] = c[i];
    }
    ViewDrawSphereModel(camera, local, boundRadius, boundRadiusSq);
}

}  // namespace

// sphere must hold five floats: centre, radius and squared radius.
void V3D_DrawDebugSphere(int alpha, const V3DMATRIX* matrix, V3DCAMERA* camera, const float* sphere, int red, int green,
                         int blue) {
    if (!camera || !sphere)
        return;
    const float radii[3] = {sphere[3], sphere[3], sphere[3]};
    DrawScaledSphere(alpha, matrix, camera, sphere, radii, sphere[3], sphere[4], red, green, blue);
}

void V3D_DrawDebugEllipsoid(int alpha, const V3DMATRIX* matrix, V3DCAMERA* camera, const float* centre, float radiusX,
                            float radiusY, float radiusZ, int red, int green, int blue) {
    if (!camera || !centre)
        return;
    const float radii[3] = {radiusX, radiusY, radiusZ};
    // The bounding sphere has to enclose the longest axis: radii 1, 2 and 3 give 3 and 9.
    const float largest = std::fmax(radiusX, std::fmax(radiusY, radiusZ));
    DrawScaledSphere(alpha, matrix, camera, centre, radii, largest, largest * largest, red, green, blue);
}

void V3D_DrawViewportBackdrop(V3DCAMERA* camera) {
    if (!camera)
        return;
    float depth = 0.99997711f, rhw = 1.0f;
    // With a W buffer, depth and rhw come from the projection, one unit in front of the far plane:
    // a perspective camera with near 5 and far 1024 gives w = 1023 and, with scale 1 and offset 0,
    // a depth of about 0.9951.
    if (V3D_CanWBuffer()) {
        const float* p = camera->proj.m;
        const float z = -(camera->farDist - 1.0f);
        const float w = p[14] * z + p[15];
        rhw = 1.0f / w;
        depth = (p[10] * z + p[11]) * rhw * camera->depthScale + camera->depthOffset;
    }
    // ALWAYS lets the quad cover the viewport whatever depths are already there.
    const uint32_t previous = V3D_SetRenderState(gfx::RS_ZFUNC, gfx::CMP_ALWAYS);
    if (V3DTLVERTEX* v = V3D_AllocPolygon(4, nullptr)) {
        const float xy[4][2] = {{camera->vpLeft, camera->vpTop},
                                {camera->vpRight, camera->vpTop},
                                {camera->vpRight, camera->vpBottom},
                                {camera->vpLeft, camera->vpBottom}};
        for (int i = 0; i < 4; ++i)
            v[i] = V3DTLVERTEX{xy[i][0], xy[i][1], depth, rhw, 0xFF646464u, 0u, 0.0f, 0.0f};
    }
    // The quad must reach the device under ALWAYS before the comparison goes back.
    V3D_FlushBatch();
    V3D_SetRenderState(gfx::RS_ZFUNC, previous);
}
