// Start-up registration: the renderer's quad clipper and the view entries of the maths draw hooks.
#include "math/draw_hooks.h"
#include "render/tests/draw2d_support.h"
#include "render/v3d_2d.h"
#include "scene/visibility/tests/view_test_support.h"

namespace {

// Registration writes to global hook tables, so each test hands null to both setters before the
// base teardown runs, keeping its hooks away from later tests.
class ViewServicesTest : public rtest::Draw2DTest {
protected:
    void TearDown() override {
        V3D_SetRenderClipHooks(nullptr);
        V3D_SetMathDrawHooks(nullptr);
        Draw2DTest::TearDown();
    }
};

TEST_F(ViewServicesTest, BillboardPartlyOutsideIsClippedToTheViewport) {
    V3DCAMERA cam{};
    // Elements 0, 5, 10 and 15 are the diagonal, so clip space equals the input coordinates and w
    // is 1.
    for (int i = 0; i < 4; ++i)
        cam.viewProj.m[5 * i] = 1.0f;
    cam.vpCentreX = 400, cam.vpHalfWidth = 400, cam.vpCentreY = 300, cam.vpHalfHeight = 300;
    cam.depthScale = 1;
    cam.vpRight = 800, cam.vpBottom = 600;
    cam.lookDir[2] = -1;
    cam.lookUp[1] = 1;
    V3D_RegisterViewServices();
    V3DTEXTURE* t = Texture(8, 8);
    // With its centre at x = 0.95 and half size 0.1, the quad spans 0.85 to 1.05 and crosses only
    // the x = 1 side.
    const float white[4] = {1, 1, 1, 1}, rect[4] = {0, 0, 1, 1}, edge[3] = {0.95f, 0, 0.5f};
    V3D_DrawBillboard(&cam, t, edge, 0.1f, white, white, rect);
    const auto v = Drawn();
    ASSERT_EQ(v.size(), 6u);  // the quad cut at x = w is still a quad
    float maxX = 0, minX = 800;
    for (const auto& p : v) {
        maxX = std::max(maxX, p.x);
        minX = std::min(minX, p.x);
        EXPECT_EQ(p.diffuse, 0xFFFFFFFFu);
    }
    EXPECT_FLOAT_EQ(maxX, 800.0f);
    // The uncut left edge lands at 400 + 340 = 740 pixels.
    EXPECT_NEAR(minX, 400.0f + 0.85f * 400.0f, 1e-3);
    // The texture coordinate is interpolated at the cut, three quarters across the quad (0.85 to 1.05).
    for (const auto& p : v) {
        // Only vertices made by the cut are checked: (1 - 0.85) / 0.2 = 0.75.
        if (p.x == 800.0f) {
            EXPECT_NEAR(p.u, 0.75f, 1e-5);
        }
    }
}

TEST_F(ViewServicesTest, MathHooksGetTheViewEntriesAndKeepTheOthers) {
    // The three view entries start out null here, so finding them set later shows that
    // registration filled them in.
    V3DMATHDRAWHOOKS mine{};
    mine.SetTexture = [](int, V3DTEXTURE*) {};
    V3D_SetMathDrawHooks(&mine);
    V3D_RegisterViewServices();
    const V3DMATHDRAWHOOKS& h = V3D_GetMathDrawHooks();
    EXPECT_EQ(h.SetTexture, mine.SetTexture);
    ASSERT_NE(h.GetPickRay, nullptr);
    ASSERT_NE(h.GetFarDistance, nullptr);
    ASSERT_NE(h.ProjectSprite, nullptr);
    std::unique_ptr<V3DCAMERA, vtest::CameraDeleter> c(vtest::PerspectiveCamera(200, 100, 900, 900, 5, 777));
    // The pick ray reads the world corners, which the update writes.
    V3D_UpdateCamera(c.get());
    EXPECT_EQ(h.GetFarDistance(c.get()), 777.0f);
    float o1[3], d1[3], o2[3], d2[3];
    ASSERT_EQ(h.GetPickRay(o1, d1, c.get(), 30, 40), 1);
    ASSERT_EQ(V3D_GetPickRay(o2, d2, c.get(), 30, 40), 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(d1[i], d2[i]);
    const float point[3] = {100, 0, 0};
    float a[4], b[4], e[4], f[4];
    ASSERT_EQ(h.ProjectSprite(point, a, b, c.get(), 10), 1);
    ASSERT_EQ(V3D_ProjectSphere(c.get(), point, 10, e, f), 1);
    // Comparing the right x of one corner and the top y of the other would expose swapped outputs.
    EXPECT_EQ(a[0], e[0]);  // first corner: bottom-right
    EXPECT_EQ(b[1], f[1]);
}

}  // namespace
