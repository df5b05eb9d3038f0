// Lines and debug shapes: screen lines clipped to the 2D area with their colours interpolated, 3D lines cut at the
// near plane and projected, thick shapes as fans, cylinders limited to 32 segments, and billboards that need the
// view's clipper when they are partly outside.
#include "render/tests/draw2d_support.h"
#include "render/v3d_camera.h"

using namespace gfx;
using namespace rtest;

namespace {

// A camera whose view-projection is the identity, mapping clip x, y in -1..1 onto an 800 x 600 viewport.
V3DCAMERA IdentityCamera() {
    V3DCAMERA c{};
    for (int i = 0; i < 4; ++i)
        c.viewProj.m[5 * i] = 1.0f;
    c.vpCentreX = 400, c.vpHalfWidth = 400, c.vpCentreY = 300, c.vpHalfHeight = 300;
    c.depthScale = 1;
    c.vpRight = 800, c.vpBottom = 600;
    c.lookDir[2] = -1;  // with up +y, the right axis (dir x up) is +x
    c.lookUp[1] = 1;
    return c;
}

TEST_F(Draw2DTest, ScreenLineStartsAtTheClipEdgeInTheHalfwayColour) {
    const float c0[4] = {0, 0, 0, 1}, c1[4] = {1, 1, 1, 1};
    V3D_DrawLineScreen(nullptr, -10, 5, 0, 1, c0, 10, 5, 0, 1, c1);
    auto v = Drawn();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_FLOAT_EQ(v[0].x, 0.0f);
    EXPECT_FLOAT_EQ(v[0].y, 5.0f);
    EXPECT_EQ(v[0].diffuse, 0xFF7F7F7Fu);  // 0.5 x 255 truncated
    EXPECT_FLOAT_EQ(v[1].x, 10.0f);
    // Wholly left of the area, or beyond the right edge along a shared side: nothing.
    V3D_DrawLineScreen(nullptr, -10, 5, 0, 1, c0, -1, 50, 0, 1, c1);
    V3D_SetClipRect(100, 100, 100, 100);
    V3D_DrawLineScreen(nullptr, 50, 150, 0, 1, c0, 120, 0, 0, 1, c1);  // crosses neither the area nor its corner
    EXPECT_TRUE(Drawn().empty());
    // An end beyond the right edge lands on the edge's value.
    V3D_DrawLineScreen(nullptr, 150, 150, 0, 1, c0, 250, 150, 0, 1, c1);
    v = Drawn();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_FLOAT_EQ(v[1].x, 200.0f);
}

TEST_F(Draw2DTest, Line3DIsCutAtTheNearPlaneAndProjected) {
    V3DCAMERA cam = IdentityCamera();
    // From z = -1 (in front of the near plane z = 0) to (0.5, 0, 0.5): the cut lies a third of the way from the
    // inside end, at x = 1/3.
    V3D_DrawLine3D(&cam, 0, 0, -1, 1, 0, 0, 1, 0.5f, 0, 0.5f, 0, 0, 1, 1);
    auto v = Drawn();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_NEAR(v[0].x, 400.0f + 400.0f / 3, 1e-3);
    EXPECT_NEAR(v[0].z, 0.0f, 1e-6);
    EXPECT_NEAR(v[1].x, 600.0f, 1e-3);
    EXPECT_NEAR(v[1].y, 300.0f, 1e-3);
    // Both ends beyond the same plane: nothing.
    V3D_DrawLine3D(&cam, 2, 0, 0.5f, 1, 1, 1, 1, 3, 0, 0.5f, 1, 1, 1, 1);
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(Draw2DTest, ShapesIssueTheirSegmentCounts) {
    V3DCAMERA cam = IdentityCamera();
    V3D_DrawCylinder(&cam, nullptr, 0, 0, 0.5f, 0.5f, 0.1f, 40, 255, 255, 255, 255);
    EXPECT_EQ(Drawn().size(), 32u * 3 * 2);  // 32 verticals and two rings of 32 edges
    V3D_DrawCircle(255, 400, 300, 50, 1, 255, 0, 0);
    auto v = Drawn();
    ASSERT_EQ(v.size(), 64u * 6);
    // The last segment closes at (centre x + radius, centre y): its far end is there, give or take the half width.
    EXPECT_NEAR(v[64 * 6 - 4].x, 450.0f, 1.01f);
    EXPECT_NEAR(v[64 * 6 - 4].y, 300.0f, 1.01f);
    const float box[6] = {-0.5f, -0.5f, 0.2f, 0.5f, 0.5f, 0.8f};
    V3D_DrawBox(&cam, nullptr, box, 255, 128, 0);
    EXPECT_EQ(Drawn().size(), 24u);
}

TEST_F(Draw2DTest, ThickLineIsAFanAcrossItsDirection) {
    V3D_DrawThickLine(10, 20, 110, 20, 0.5f, 2, 1, 2, 3, 4);
    auto v = Corners(Drawn());
    ASSERT_EQ(v.size(), 4u);
    // d = (y0 - y1, x1 - x0) scaled to the half width: (0, 2).
    EXPECT_NEAR(v[0].y, 18.0f, 1e-2);
    EXPECT_NEAR(v[1].y, 22.0f, 1e-2);
    EXPECT_NEAR(v[2].x, 110.0f, 1e-3);
    EXPECT_EQ(v[0].diffuse, 0x04010203u);
    EXPECT_FLOAT_EQ(v[0].z, 0.5f);
}

TEST_F(Draw2DTest, BillboardPartlyOutsideNeedsTheViewsClipper) {
    V3DCAMERA cam = IdentityCamera();
    V3DTEXTURE* t = Texture(8, 8);
    const float white[4] = {1, 1, 1, 1}, rect[4] = {0, 0, 1, 1};
    const float inside[3] = {0, 0, 0.5f}, edge[3] = {0.95f, 0, 0.5f};
    V3D_DrawBillboard(&cam, t, inside, 0.1f, white, white, rect);
    auto v = Corners(Drawn());
    ASSERT_EQ(v.size(), 4u);
    EXPECT_NEAR(v[0].x, 360.0f, 1e-3);
    EXPECT_NEAR(v[2].x, 440.0f, 1e-3);
    EXPECT_EQ(v[0].diffuse, 0xFFFFFFFFu);
    V3D_DrawBillboard(&cam, t, edge, 0.1f, white, white, rect);
    EXPECT_TRUE(Drawn().empty());
    // With a clipper registered the partly outside quad is handed to it and drawn as it returns.
    static int s_clips;
    s_clips = 0;
    V3DRENDERCLIPHOOKS hooks{};
    hooks.ClipQuad = [](const V3DCLIPVERTEX* in, V3DCLIPVERTEX* out, int) {
        ++s_clips;
        for (int i = 0; i < 3; ++i)
            out[i] = in[i];
        return 3;
    };
    V3D_SetRenderClipHooks(&hooks);
    V3D_DrawBillboard(&cam, t, edge, 0.1f, white, white, rect);
    V3D_SetRenderClipHooks(nullptr);
    EXPECT_EQ(s_clips, 1);
    EXPECT_EQ(Drawn().size(), 3u);
}

}  // namespace
