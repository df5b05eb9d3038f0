// The constraints' debug lines: one line per constraint between its particles, edges green and bends yellow.
#include <algorithm>

#include "physics/cloth/tests/cloth_mesh.h"
#include "physics/cloth/v3d_cloth.h"
#include "render/tests/draw2d_support.h"
#include "render/v3d_camera.h"

namespace {

class ClothDrawTest : public rtest::Draw2DTest {};

TEST_F(ClothDrawTest, EdgesGreenBendsYellow) {
    // A camera whose view-projection is the identity over an 800 x 600 viewport; the square lies in front of it.
    V3DCAMERA camera{};
    for (int i = 0; i < 4; ++i)
        camera.viewProj.m[5 * i] = 1.0f;
    camera.vpCentreX = 400, camera.vpHalfWidth = 400, camera.vpCentreY = 300, camera.vpHalfHeight = 300;
    camera.depthScale = 1;
    camera.vpRight = 800, camera.vpBottom = 600;
    camera.lookDir[2] = -1;
    camera.lookUp[1] = 1;
    ClothMesh mesh(
        {ClothMesh::Part{{{0, 0, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 0.5f, 0.5f}, {0, 0.5f, 0.5f}}, {0, 1, 2, 0, 2, 3}}});
    V3DCLOTH* cloth = V3D_ClothCreate(0, nullptr, &mesh.node, nullptr);
    ASSERT_NE(cloth, nullptr);
    V3D_ClothDrawConstraints(cloth, nullptr);
    EXPECT_TRUE(Drawn().empty());
    V3D_ClothDrawConstraints(cloth, &camera);
    const std::vector<V3DTLVERTEX> v = Drawn();
    ASSERT_EQ(v.size(), 12u);  // five edges and the bend, two ends each
    const auto colour = [&](uint32_t c) {
        return std::count_if(v.begin(), v.end(), [c](const V3DTLVERTEX& x) { return x.diffuse == c; });
    };
    EXPECT_EQ(colour(0xFF00FF00u), 10);
    EXPECT_EQ(colour(0xFFFFFF00u), 2);
    // The bend runs between the far corners (0.5, 0) and (0, 0.5): screen (600, 300) and (400, 450) in some order.
    const auto bend = std::find_if(v.begin(), v.end(), [](const V3DTLVERTEX& x) { return x.diffuse == 0xFFFFFF00u; });
    ASSERT_NE(bend, v.end());
    const float xs[2] = {bend[0].x, bend[1].x};
    EXPECT_NEAR(std::min(xs[0], xs[1]), 400.0f, 1e-3f);
    EXPECT_NEAR(std::max(xs[0], xs[1]), 600.0f, 1e-3f);
    V3D_ClothDestroy(cloth);
}

}  // namespace
