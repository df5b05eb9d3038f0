// The whole view path on one scene: a wall made by the model library rasterised as an occluder, a grid of boxes culled
// by the frustum and by the buffer, and a pick ray through the wall's projected centre.
#include <cmath>
#include <memory>

#include "math/v3d_geometry.h"
#include "models/v3d_model.h"
#include "scene/visibility/tests/view_test_support.h"
#include "scene/visibility/v3d_occlusion.h"

using namespace vtest;

namespace {

TEST(ViewScene, WallHidesTheBoxesBehindItAndThePickRayMeetsIt) {
    // The camera stands far from the world origin; everything else is given relative to it.
    const double eye[3] = {2.5e6, -1.25e6, 350};
    std::unique_ptr<V3DCAMERA, CameraDeleter> camera(PerspectiveCamera(640, 480, 900, 700, 1, 2000));
    V3D_SetCameraPositionD(camera.get(), eye[0], eye[1], eye[2]);
    V3D_UpdateCamera(camera.get());  // looks along +X; screen right is -Y, up is +Z
    const float centre[3] = {80, 0, 0};
    V3DNODE* wall = V3D_CreateBoxNode(centre, nullptr, 4, 60, 40);  // front face at x = 78
    ASSERT_NE(wall, nullptr);
    wall->worldMatrix = V3D_IdentityMatrix;
    V3DOCCLUSIONBUFFER* buffer = V3D_CreateOcclusionBuffer();
    buffer->triangleCount = 0;
    V3D_OcclusionDrawOccluder(camera.get(), buffer, wall);
    ASSERT_GT(buffer->triangleCount, 0);

    const double tanX = std::tan(M_PI / 4);
    int hidden = 0, visible = 0, rejected = 0;
    for (int gx = 0; gx < 6; ++gx)
        for (int gy = -12; gy <= 12; ++gy)
            for (int gz = -2; gz <= 2; ++gz) {
                const double x = 100 + 20 * gx, y = 18.0 * gy, z = 15.0 * gz, h = 2;
                const float sphere[4] = {float(x), float(y), float(z), float(h * std::sqrt(3.0))};
                // Independently: the bounding sphere lies wholly beyond a side plane of the 45-degree half angle.
                const bool outside = (std::fabs(y) - tanX * x) / std::sqrt(1 + tanX * tanX) > sphere[3];
                if (outside) {
                    EXPECT_EQ(V3D_SphereInFrustum(camera.get(), sphere), 0) << x << " " << y << " " << z;
                    ++rejected;
                    continue;
                }
                EXPECT_EQ(V3D_SphereInFrustum(camera.get(), sphere), 1) << x << " " << y << " " << z;
                // Where the rays to the box's corners cross the wall's front face (x = 78).
                double maxY = 0, maxZ = 0;
                int left = 0, right = 0;          // corners beyond the left and right planes by half a unit
                int nearLeft = 0, nearRight = 0;  // corners beyond, or within half a unit of, those planes
                for (int k = 0; k < 8; ++k) {
                    const double cx = x + ((k & 4) ? h : -h), cy = y + ((k & 2) ? h : -h), cz = z + ((k & 1) ? h : -h);
                    maxY = std::max(maxY, std::fabs(cy * 78 / cx));
                    maxZ = std::max(maxZ, std::fabs(cz * 78 / cx));
                    left += cy > tanX * cx + 0.5;
                    right += cy < -tanX * cx - 0.5;
                    nearLeft += cy > tanX * cx - 0.5;
                    nearRight += cy < -tanX * cx + 0.5;
                }
                const double box[6] = {eye[0] + x - h, eye[1] + y - h, eye[2] + z - h,
                                       eye[0] + x + h, eye[1] + y + h, eye[2] + z + h};
                const int answer = V3D_OcclusionTestBox(box, camera.get(), buffer);
                // Two pixels of margin around the wall's outline (a pixel is about 0.25 units there).
                if (left == 8 || right == 8) {
                    // The sphere test is conservative; the buffer's box test rejects a box beyond one plane.
                    EXPECT_EQ(answer, 0) << x << " " << y << " " << z;
                } else if (nearLeft == 8 || nearRight == 8) {
                    continue;  // too close to the edge of the view to call
                } else if (maxY < 29 && maxZ < 19) {
                    EXPECT_EQ(answer, 0) << x << " " << y << " " << z;
                    ++hidden;
                } else if (maxY > 31 || maxZ > 21) {
                    EXPECT_EQ(answer, 1) << x << " " << y << " " << z;
                    ++visible;
                }
            }
    EXPECT_GT(hidden, 50);
    EXPECT_GT(visible, 50);
    EXPECT_GT(rejected, 50);

    // The pick ray through the wall centre's pixel meets the wall's front face near its centre.
    const double wallCentre[3] = {eye[0] + 78, eye[1], eye[2]};
    float screen[4];
    ASSERT_EQ(V3D_ProjectPointD(camera.get(), wallCentre, screen), 1);
    float origin[3], direction[3], hit[3], t = 0;
    ASSERT_EQ(V3D_GetPickRay(origin, direction, camera.get(), int(screen[0]), int(screen[1])), 1);
    ASSERT_NE(V3D_RayBoxIntersect(hit, origin, direction, wall->boxMin[0], wall->boxMin[1], wall->boxMin[2],
                                  wall->boxMax[0], wall->boxMax[1], wall->boxMax[2], &t),
              0);
    EXPECT_NEAR(hit[0], 78.0f, 1e-3f);
    EXPECT_NEAR(hit[1], 0.0f, 0.5f);
    EXPECT_NEAR(hit[2], 0.0f, 0.5f);
    V3D_DestroyOcclusionBuffer(buffer);
    V3D_FreeNode(wall);
}

}  // namespace
