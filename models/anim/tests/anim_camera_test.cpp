// Camera tracks: field of view from the key's flags word, position, orientation and the view hooks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "models/anim/v3d_anim.h"
#include "render/v3d_camera.h"

namespace {

struct FovCall {
    int fovX, fovY;
    float nearDist, farDist;
};
std::vector<FovCall> g_fov;
int g_lookAts = 0;

void SetFov(V3DCAMERA* camera, int fovX, int fovY, float nearDist, float farDist) {
    g_fov.push_back({fovX, fovY, nearDist, farDist});
    camera->fovX = fovX;
}
void LookAt(V3DCAMERA*) {
    ++g_lookAts;
}

V3DANIMKEY CameraKey(float fov, float x, const V3DQUATERNION& q) {
    V3DANIMKEY key{};
    std::memcpy(&key.flags, &fov, sizeof fov);
    key.position[0] = x;
    key.rotation = q;
    return key;
}

TEST(AnimCamera, KeysSetFovPositionAndOrientationThroughTheHooks) {
    const V3DANIMCAMERAHOOKS hooks{SetFov, LookAt};
    V3D_SetAnimCameraHooks(&hooks);
    g_fov.clear();
    g_lookAts = 0;
    const float h = std::sqrt(0.5f);
    V3DANIMKEY keys[2] = {CameraKey(900.0f, 0.0f, {0, 0, 0, 1}), CameraKey(600.0f, 10.0f, {h, 0, 0, h})};
    V3DANIMTRACK track{3, 2, keys};
    V3DCAMERA camera{};
    camera.width = 800;
    camera.height = 600;
    camera.nearDist = 0.5f;
    camera.farDist = 900.0f;
    camera.angles[1] = 12.0f;

    V3D_PoseCameraAtKey(-3, &track, &camera);
    ASSERT_EQ(g_fov.size(), 1u);
    EXPECT_EQ(g_fov[0].fovX, 900);
    EXPECT_EQ(g_fov[0].fovY, 737);  // 90 degrees across at 4:3 is 73.7 degrees up
    EXPECT_EQ(g_fov[0].farDist, 900.0f);
    EXPECT_EQ(camera.angles[1], 0.0f);
    EXPECT_FLOAT_EQ(camera.lookDir[2], 1.0f);  // identity: forward is the z axis
    EXPECT_FLOAT_EQ(camera.lookUp[1], 1.0f);
    EXPECT_EQ(g_lookAts, 1);
    V3D_PoseCameraAtKey(0, &track, &camera);
    EXPECT_EQ(g_fov.size(), 1u);  // same field of view: not set again

    V3D_PoseCamera(&camera, 1, &track, 0.5f, 0);
    EXPECT_EQ(g_fov.back().fovX, 750);
    EXPECT_FLOAT_EQ(camera.pos[0], 5.0f);
    V3D_PoseCamera(&camera, 1, &track, 1.0f, 0);  // at the range end the next key is the loop start
    EXPECT_FLOAT_EQ(camera.pos[0], 10.0f);
    // 90 degrees about x: forward (third column) becomes -y.
    EXPECT_NEAR(camera.lookDir[1], -1.0f, 1e-5f);
    V3D_SetAnimCameraHooks(nullptr);
}

}  // namespace
