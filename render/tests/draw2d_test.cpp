// 2D drawing through the batch: the clip rectangle and screen size, clipped sprites with their texture coordinates,
// exclusive right and bottom edges, the white-texel rule, turned quads, gradients, outlines and rotated sprites.
#include <limits>

#include "render/tests/draw2d_support.h"

using namespace gfx;
using namespace rtest;

namespace {

TEST_F(Draw2DTest, ClipRectIsLimitedToTheScreenAndReported) {
    EXPECT_EQ(V3D_ScreenWidth(), 800);
    EXPECT_EQ(V3D_ScreenHeight(), 600);
    int w = 0, h = 0;
    V3D_ScreenSize(&w, nullptr);
    EXPECT_EQ(w, 800);
    struct Case {
        int x, y, width, height;
        int ex, ey, ew, eh;
    };
    const Case cases[] = {
        {-10, -10, 50, 50, 0, 0, 40, 40},
        {780, 590, 50, 50, 780, 590, 20, 10},
        {900, 700, 10, 10, 800, 600, 0, 0},
    };
    for (const Case& c : cases) {
        V3D_SetClipRect(c.x, c.y, c.width, c.height);
        int x = -1, y = -1;
        EXPECT_EQ(V3D_GetClipRect(&x, &y, &w, &h), 1);
        EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{c.ex, c.ey, c.ew, c.eh})) << c.x;
    }
    V3D_ClearClipRect();
    EXPECT_EQ(V3D_GetClipRect(nullptr, nullptr, &w, &h), 0);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
}

TEST_F(Draw2DTest, SpriteCutAtTheClipStartsThatManyTexelsIn) {
    V3DTEXTURE* t = Texture(64, 64);
    V3D_SetClipRect(100, 100, 200, 200);
    V3D_SetColor(0x80112233u);
    V3D_DrawSprite(t, 0, 0, 20, 20, 90, 110, 20, 20, 0x40);
    auto v = Corners(Drawn());
    ASSERT_EQ(v.size(), 4u);
    // Left edge at the clip, half a pixel before the pixel centre.
    EXPECT_FLOAT_EQ(v[0].x, 99.5f);
    EXPECT_FLOAT_EQ(v[1].x, 109.5f);
    EXPECT_FLOAT_EQ(v[0].y, 109.5f);
    EXPECT_FLOAT_EQ(v[2].y, 129.5f);
    EXPECT_FLOAT_EQ(v[0].u, 10.0f / 64);
    EXPECT_FLOAT_EQ(v[1].u, 20.0f / 64);
    EXPECT_FLOAT_EQ(v[3].v, 20.0f / 64);
    // The sprite colour with its alpha replaced.
    EXPECT_EQ(v[0].diffuse, 0x40112233u);
}

TEST_F(Draw2DTest, RightAndBottomClipEdgesAreExclusive) {
    V3DTEXTURE* t = Texture(16, 16);
    V3D_SetClipRect(100, 100, 50, 50);
    V3D_DrawSprite(t, 0, 0, 16, 16, 150, 120, 16, 16, 255);  // starts on the right edge: rejected
    V3D_DrawSprite(t, 0, 0, 16, 16, 120, 150, 16, 16, 255);  // starts on the bottom edge: rejected
    EXPECT_TRUE(Drawn().empty());
    V3D_DrawSprite(t, 0, 0, 16, 16, 84, 120, 16, 16, 255);  // ends on the left edge: a zero-width quad
    auto v = Corners(Drawn());
    ASSERT_EQ(v.size(), 4u);
    EXPECT_FLOAT_EQ(v[0].x, v[1].x);
}

TEST_F(Draw2DTest, FillKeepsABoundSheetThroughItsWhiteTexel) {
    V3DTEXTURE* sheet = Texture(64, 32);
    sheet->flags |= V3D_TEX_WHITETEXEL;
    V3D_DrawSprite(sheet, 0, 0, 8, 8, 10, 10, 8, 8, 255);
    V3D_FillRect(30, 10, 5, 5, 1, 2, 3, 4);
    V3D_FlushBatch();
    EXPECT_EQ(Count("DrawIndexedPrimitive"), 1);
    auto v = Corners(LastDraw(), 1);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_FLOAT_EQ(v[0].u, 62.0f / 64);
    EXPECT_FLOAT_EQ(v[0].v, 30.0f / 32);
    EXPECT_EQ(v[0].diffuse, 0x04010203u);
    // Without the flag the fill binds no texture and starts its own draw.
    record::ClearLog();
    V3DTEXTURE* plain = Texture(16, 16);
    V3D_DrawSprite(plain, 0, 0, 8, 8, 10, 10, 8, 8, 255);
    V3D_FillRect(30, 10, 5, 5, 1, 2, 3, 4);
    V3D_FlushBatch();
    EXPECT_EQ(Count("DrawIndexedPrimitive"), 2);
    EXPECT_EQ(Log({"SetTexture 0"}).back(), "SetTexture 0 null");
    EXPECT_FLOAT_EQ(Corners(LastDraw())[0].u, 0.0f);
}

TEST_F(Draw2DTest, TurnedQuadsTakeTheTurnTableAndAreNotClipped) {
    V3DTEXTURE* t = Texture(16, 16);
    V3D_SetClipRect(100, 100, 50, 50);
    // Turn: expected (u, v) at top-left, top-right, bottom-right, bottom-left with uL 0.1, vT 0.2, uR 0.3, vB 0.4.
    const float table[4][4][2] = {
        {{0.1f, 0.2f}, {0.3f, 0.2f}, {0.3f, 0.4f}, {0.1f, 0.4f}},
        {{0.1f, 0.4f}, {0.1f, 0.2f}, {0.3f, 0.2f}, {0.3f, 0.4f}},
        {{0.3f, 0.4f}, {0.1f, 0.4f}, {0.1f, 0.2f}, {0.3f, 0.2f}},
        {{0.3f, 0.2f}, {0.3f, 0.4f}, {0.1f, 0.4f}, {0.1f, 0.2f}},
    };
    for (int turn = 1; turn < 4; ++turn) {
        V3D_DrawTexturedQuadRotated(t, 90, 110, 130, 130, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 255, 255, 255, 255, turn);
        auto v = Corners(Drawn());
        ASSERT_EQ(v.size(), 4u) << turn;
        EXPECT_FLOAT_EQ(v[0].x, 89.5f) << "partly outside, drawn whole";
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(v[size_t(i)].u, table[turn][i][0]) << turn << " corner " << i;
            EXPECT_FLOAT_EQ(v[size_t(i)].v, table[turn][i][1]) << turn << " corner " << i;
        }
    }
    V3D_DrawTexturedQuadRotated(t, 90, 110, 130, 130, 0, 0, 1, 1, 0, 255, 255, 255, 255, 4);
    V3D_DrawTexturedQuadRotated(t, 160, 110, 170, 130, 0, 0, 1, 1, 0, 255, 255, 255, 255, 1);  // wholly outside
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(Draw2DTest, GradientCutAtTheClipTakesTheColourAtTheCut) {
    V3D_SetClipRect(50, 0, 800, 600);
    // 100 pixels from black to (200, 100, 40) with alpha 255: the cut at 50 is halfway.
    V3D_FillRectGradient(0, 0, 100, 10, 0, 0, 0, 255, 200, 100, 40, 255);
    auto v = Corners(Drawn());
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].diffuse, 0xFF643214u);
    EXPECT_EQ(v[3].diffuse, 0xFF643214u);
    EXPECT_EQ(v[1].diffuse, 0xFFC86428u);
    V3D_ClearClipRect();
    V3D_FillRectGradientV(0, 0, 10, 100, 255, 0, 0, 255, 0, 0, 255, 0);
    v = Corners(Drawn());
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[1].diffuse, 0xFFFF0000u);
    EXPECT_EQ(v[2].diffuse, 0x000000FFu);
}

TEST_F(Draw2DTest, OutlineIsFourFillsAndQuadsUseTheirCornersUnchanged) {
    V3D_DrawRect(10, 20, 30, 40, 255, 0, 0, 128);
    const auto v = Drawn();
    ASSERT_EQ(v.size(), 24u);  // four fans of two triangles
    const float expected[4][4] = {{9.5f, 19.5f, 39.5f, 20.5f},
                                  {9.5f, 19.5f, 10.5f, 59.5f},
                                  {38.5f, 19.5f, 39.5f, 59.5f},
                                  {9.5f, 58.5f, 39.5f, 59.5f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(v[size_t(6 * i)].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(v[size_t(6 * i)].y, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(v[size_t(6 * i + 2)].x, expected[i][2]) << i;
        EXPECT_FLOAT_EQ(v[size_t(6 * i + 2)].y, expected[i][3]) << i;
    }
    V3D_SetClipRect(10, 10, 100, 100);
    V3D_FillQuad(5, 20, 50, 20, 50, 60, 20, 60, 1, 2, 3);
    auto q = Corners(Drawn());
    ASSERT_EQ(q.size(), 4u);
    EXPECT_FLOAT_EQ(q[0].x, 10.0f);  // moved onto the left edge, no half-pixel offset
    EXPECT_FLOAT_EQ(q[1].x, 50.0f);
    EXPECT_EQ(q[0].diffuse, 0x80010203u);
    V3D_FillTriangle(20, 20, 110, 20, 50, 60, 1, 2, 3, 255);  // a corner on the right edge: nothing
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(Draw2DTest, FillsWhoseFarEdgePassesTheIntRangeAreClippedNotWrapped) {
    constexpr int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
    // The loading bar centred on a 500-pixel screen by an unsigned rule: (500 - 600) / 2 as unsigned.
    constexpr int kBarX = int((500u - 600u) / 2u);
    static_assert(kBarX == 2147483598);
    struct Case {
        const char* name;
        int x, y, width, height;
        bool drawn;
        float left, top, right, bottom;  // corners on the 800 x 600 screen, half a pixel up and left
    } cases[] = {
        {"bar right of the screen", kBarX, 100, 600, 10, false, 0, 0, 0, 0},
        {"bar below the screen", 100, kBarX, 10, 600, false, 0, 0, 0, 0},
        {"as wide as the int range", 10, 20, kMax, 5, true, 9.5f, 19.5f, 799.5f, 24.5f},
        {"as tall as the int range", 10, 20, 5, kMax, true, 9.5f, 19.5f, 14.5f, 599.5f},
        {"far left, ending further left", kMin, 20, -1, 5, false, 0, 0, 0, 0},
        {"from the range's start over the screen", kMin, kMin, kMax, kMax, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V3D_FillRect(c.x, c.y, c.width, c.height, 1, 2, 3, 255);
        V3D_FillRectGradient(c.x, c.y, c.width, c.height, 0, 0, 0, 255, 9, 9, 9, 255);
        const auto v = Drawn();
        ASSERT_EQ(v.size(), c.drawn ? 12u : 0u);
        for (size_t quad = 0; quad < (c.drawn ? 2u : 0u); ++quad) {
            const auto q = Corners(v, quad);
            EXPECT_FLOAT_EQ(q[0].x, c.left);
            EXPECT_FLOAT_EQ(q[0].y, c.top);
            EXPECT_FLOAT_EQ(q[2].x, c.right);
            EXPECT_FLOAT_EQ(q[2].y, c.bottom);
        }
    }
    // The outline's right and bottom edges lie past the range as well: nothing of it is on the screen.
    V3D_DrawRect(kBarX, 100, 600, 10, 1, 2, 3, 255);
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(Draw2DTest, RotatedSpriteAtAngleZeroCoversItsPixels) {
    V3DTEXTURE* t = Texture(32, 32);
    V3D_DrawSpriteRotated(t, 0, 0, 16, 8, 100, 50, 16, 8, 0, 0, 0, 255);
    auto v = Corners(Drawn());
    ASSERT_EQ(v.size(), 4u);
    // Fan order: top-left, bottom-left, bottom-right, top-right.
    EXPECT_NEAR(v[0].x, 100.0f, 1e-3);
    EXPECT_NEAR(v[0].y, 50.0f, 1e-3);
    EXPECT_NEAR(v[2].x, 115.0f, 1e-3);
    EXPECT_NEAR(v[2].y, 57.0f, 1e-3);
    EXPECT_FLOAT_EQ(v[2].u, 0.5f);
    EXPECT_FLOAT_EQ(v[2].v, 0.25f);
    // A quarter turn (900) about the pivot: the corner (15, 0) from the pivot lands at (x, y - 15) or (x, y + 15).
    V3D_DrawSpriteRotated(t, 0, 0, 16, 8, 100, 50, 16, 8, 0, 0, 900, 255);
    v = Corners(Drawn());
    ASSERT_EQ(v.size(), 4u);
    EXPECT_NEAR(v[3].x, 100.0f, 1e-3);
    EXPECT_NEAR(std::fabs(v[3].y - 50.0f), 15.0f, 1e-3);
}

}  // namespace
