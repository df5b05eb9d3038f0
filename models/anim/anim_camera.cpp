// Posing a camera from a camera track: field of view from the key's flags word, position and orientation.
#include <cmath>
#include <cstring>

#include "math/v3d_rotation.h"
#include "models/anim/v3d_anim.h"
#include "render/v3d_camera.h"

namespace {

// Poses a camera from one key of a track or from a blend of two. Both entry points bring their
// indexes into the track and pass a field of view, a rotation and a position to ApplyPose, which
// fills in the camera record. Projection and view updates go through two hooks kept in one shared
// global; a null hook is skipped and the rest of the pose is still written.
V3DANIMCAMERAHOOKS g_cameraHooks = {nullptr, nullptr};

constexpr double kTenthsToRad = M_PI / 3600.0;  // half a tenth-degree angle in radians, as the fov formula uses

float FovOf(const V3DANIMKEY& key) {
    float fov;
    std::memcpy(&fov, &key.flags, sizeof fov);
    return std::isfinite(fov) ? fov : 0.0f;
}

void ApplyPose(V3DCAMERA* camera, int fov, const V3DQUATERNION& rotation, const float* position) {
    if (fov != camera->fovX && camera->width > 0 && camera->height > 0) {
        // The vertical angle follows from the horizontal one and the aspect ratio. For 900 tenths
        // at 640 x 480, tan(45 degrees) x 0.75 gives a half angle of 36.87 degrees, so fovY is
        // passed on as 737.
        const double fovY =
            std::atan(std::tan(fov * kTenthsToRad) * double(camera->height) / double(camera->width)) / kTenthsToRad;
        if (g_cameraHooks.setCameraFov)
            g_cameraHooks.setCameraFov(camera, fov, int(fovY), camera->nearDist, camera->farDist);
    }
    V3DMATRIX m;
    V3D_QuatToMatrix(&rotation, &m);
    for (int c = 0; c < 3; ++c) {
        camera->pos[c] = position[c];
        camera->angles[c] = 0;
        camera->iAngles[c] = 0;
        // Column 2 of the matrix, the image of the z axis, is the view direction; column 1 is up.
        camera->lookDir[c] = m.m[c * 4 + 2];
        camera->lookUp[c] = m.m[c * 4 + 1];
    }
    if (g_cameraHooks.updateCameraLookAt)
        g_cameraHooks.updateCameraLookAt(camera);
}

int ClampFov(double fov) {
    // A value outside the int range becomes 0, not the nearest limit.
    return fov > 2147483647.0 || fov < -2147483647.0 ? 0 : int(fov);
}

}  // namespace

void V3D_SetAnimCameraHooks(const V3DANIMCAMERAHOOKS* hooks) {
    g_cameraHooks = hooks ? *hooks : V3DANIMCAMERAHOOKS{nullptr, nullptr};
}

void V3D_PoseCameraAtKey(int keyIndex, V3DANIMTRACK* track, V3DCAMERA* camera) {
    if (!track || !camera || track->keyCount <= 0)
        return;
    const int k = keyIndex < 0 ? 0 : keyIndex >= track->keyCount ? track->keyCount - 1 : keyIndex;
    const V3DANIMKEY& key = track->keys[k];
    ApplyPose(camera, ClampFov(FovOf(key)), key.rotation, key.position);
}

void V3D_PoseCamera(V3DCAMERA* camera, int rangeEnd, V3DANIMTRACK* track, float frame, int loopStart) {
    if (!track || !camera || track->keyCount <= 0)
        return;
    const int last = track->keyCount - 1;
    float f = std::isfinite(frame) && frame > 0 ? frame : 0.0f;
    // Capped at 2^30 so that neither the conversion to int nor i + 1 can overflow.
    f = f < 1073741824.0f ? f : 1073741824.0f;
    const int i = int(f);
    const float t = f - float(i);
    const int end = rangeEnd < 0 ? 0 : rangeEnd > last ? last : rangeEnd;
    const int loop = loopStart < 0 ? 0 : loopStart > last ? last : loopStart;
    int cur = i, next = i + 1;
    // From the end key on, the blend runs towards the loop key. With end 9 and loop 2, frame 9.25
    // is a quarter of the way from key 9 to key 2, and frame 12.5 is halfway.
    if (i > end) {
        cur = end;
        next = loop;
    } else if (i == end) {
        next = loop;
    }
    next = next > last ? last : next;
    const V3DANIMKEY& a = track->keys[cur];
    const V3DANIMKEY& b = track->keys[next];
    V3DQUATERNION q;
    V3D_QuatSlerp(&a.rotation, &b.rotation, t, &q);
    float p[3];
    for (int c = 0; c < 3; ++c)
        p[c] = a.position[c] * (1.0f - t) + b.position[c] * t;
    ApplyPose(camera, ClampFov(double(FovOf(a)) * (1.0 - t) + double(FovOf(b)) * t), q, p);
}
