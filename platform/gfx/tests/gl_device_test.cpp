// The OpenGL backend drawn headless: clears, the half-pixel rule, depth, alpha, culling, copies and queries.
#include <SDL2/SDL.h>

#include <initializer_list>
#include <thread>

#include "platform/gfx/tests/gl_test_util.h"
#include "tools/test_rows.h"

namespace gltest {

// The test programs share one definition of these statics, so factory, device, vertex buffer and
// read-back surface are common to every fixture object. What a test creates or binds on device_ is
// therefore its own to release and unbind.
Factory* GLDeviceTest::factory_ = nullptr;
Device* GLDeviceTest::device_ = nullptr;
VertexDeclaration* GLDeviceTest::tDecl_ = nullptr;
VertexBuffer* GLDeviceTest::vb_ = nullptr;
Surface* GLDeviceTest::readBack_ = nullptr;

namespace {

// The format questions cover one yes and one no for textures (DXT5 against P8), then a
// depth-stencil surface. There is a single adapter, so index 1 is the first one out of range and
// must be refused.
TEST_F(GLDeviceTest, AdapterIdentityAndCapabilities) {
    EXPECT_EQ(factory_->GetAdapterCount(), 1u);
    AdapterIdentifier id{};
    ASSERT_EQ(factory_->GetAdapterIdentifier(0, &id), kOk);
    EXPECT_GT(strlen(id.description), 0u);
    Caps caps{};
    ASSERT_EQ(factory_->GetDeviceCaps(0, DEVTYPE_HAL, &caps), kOk);
    EXPECT_EQ(caps.pixelShaderVersion, PixelShaderVersion(3, 0));
    EXPECT_EQ(factory_->CheckDeviceFormat(0, DEVTYPE_HAL, FMT_X8R8G8B8, 0, RTYPE_TEXTURE, FMT_DXT5), kOk);
    EXPECT_EQ(factory_->CheckDeviceFormat(0, DEVTYPE_HAL, FMT_X8R8G8B8, 0, RTYPE_TEXTURE, FMT_P8), kErrNotAvailable);
    EXPECT_EQ(factory_->CheckDeviceFormat(0, DEVTYPE_HAL, FMT_X8R8G8B8, USAGE_DEPTHSTENCIL, RTYPE_SURFACE, FMT_D24S8),
              kOk);
    EXPECT_EQ(device_->TestCooperativeLevel(), kOk);
    EXPECT_EQ(factory_->GetAdapterIdentifier(1, &id), kErrInvalidCall);
}

TEST_F(GLDeviceTest, ClearFillsTheViewportOnly) {
    ASSERT_EQ(device_->Clear(CLEAR_TARGET, 0xFF336699u, 1.0f, 0), kOk);
    // Origin (4, 8) and size 2 x 3: columns 4 and 5, rows 8 to 10. The clear before it runs
    // without this viewport, which is why the rest of the target can be expected in the first
    // colour.
    Viewport vp{4, 8, 2, 3, 0.0f, 1.0f};
    ASSERT_EQ(device_->SetViewport(vp), kOk);
    // Viewports reaching past the target are refused and leave the last one in place.
    EXPECT_EQ(device_->SetViewport(Viewport{8, 0, 9, 4, 0.0f, 1.0f}), kErrInvalidCall);
    // Here y + height wraps in 32 bits: 0xFFFFFFF0 + 0x20 = 0x10, which is 16 and would seem to
    // fit. The call before it is the plain case, 8 + 9 = 17 columns. A bounds check that simply
    // adds the two would catch only that one.
    EXPECT_EQ(device_->SetViewport(Viewport{0, 0xFFFFFFF0u, 4, 0x20, 0.0f, 1.0f}), kErrInvalidCall);
    // With both bad viewports refused, the 2 x 3 one is still set, so this white clear may change
    // six pixels and no more. Had a refused one taken effect, the loop below would find white
    // elsewhere.
    ASSERT_EQ(device_->Clear(CLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0), kOk);
    std::vector<uint32_t> px = ReadBack();
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            bool inside = x >= 4 && x < 6 && y >= 8 && y < 11;
            EXPECT_EQ(px[y * kSize + x], inside ? 0xFFFFFFFFu : 0xFF336699u) << x << "," << y;
        }
}

// The corners are whole pixels with x1 and y1 exclusive: OnePixel, 3, 5 to 4, 6, covers pixel (3,
// 5) alone.
struct QuadCase {
    const char* name;
    uint32_t x0, y0, x1, y1;
};

// With the half-pixel rule the quad covers exactly its pixels; without it a one-pixel seam or spill would show.
const QuadCase kGLQuadTestCases[] = {QuadCase{"OnePixel", 3, 5, 4, 6}, QuadCase{"TopLeftCorner", 0, 0, 2, 2},
                                     QuadCase{"Wide", 1, 10, 15, 12}, QuadCase{"Whole", 0, 0, kSize, kSize}};

// A fixture whose check takes the row as an argument, so one body serves the whole table.
class GLQuadTestRow : public GLDeviceTest {
public:
    void PreTransformedQuadLandsOnExactPixels(const QuadCase& c) {
        ASSERT_EQ(Quad(float(c.x0), float(c.y0), float(c.x1), float(c.y1), 0xFF20C040u), kOk);
        std::vector<uint32_t> px = ReadBack();
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x) {
                bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                // The background must be exact as well, so a spill of one pixel fails just as a
                // gap does. The assertion leaves at the first wrong pixel instead of reporting
                // hundreds.
                ASSERT_EQ(px[y * kSize + x], inside ? 0xFF20C040u : 0xFF000000u) << x << "," << y;
            }
    }
};

// A plain TEST, because the fixture object arrives as the lambda's argument, one call for each
// row. The context object is declared outside the loop so that it outlives all the rows.
TEST(GLQuadTest, PreTransformedQuadLandsOnExactPixels) {
    const testrows::SuiteScope<GLQuadTestRow> context;
    for (const QuadCase& c : kGLQuadTestCases) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<GLQuadTestRow>(
            [&](GLQuadTestRow& row) { row.PreTransformedQuadLandsOnExactPixels(c); });
    }
}

// The second quad is green and the first red, so the expected colour says which of them won: green
// when the depth test let the second through, red when it did not.
struct DepthCase {
    const char* name;
    uint32_t zEnable, zFunc;
    float secondZ;
    uint32_t expected;
};

// The first quad lies at depth 0.5, so 0.3 <= 0.5 passes and 0.7 <= 0.5 fails. The last row uses
// 0.9, which would fail the same comparison if the test were still on, and so shows that ZB_FALSE
// really turns it off.
const DepthCase kGLDepthTestCases[] = {DepthCase{"NearerPasses", ZB_TRUE, CMP_LESSEQUAL, 0.3f, 0xFF00FF00u},
                                       DepthCase{"FartherFails", ZB_TRUE, CMP_LESSEQUAL, 0.7f, 0xFFFF0000u},
                                       DepthCase{"EqualPasses", ZB_TRUE, CMP_LESSEQUAL, 0.5f, 0xFF00FF00u},
                                       DepthCase{"GreaterPasses", ZB_TRUE, 5, 0.7f, 0xFF00FF00u},
                                       DepthCase{"NeverFails", ZB_TRUE, 1, 0.1f, 0xFFFF0000u},
                                       DepthCase{"DisabledAlwaysDraws", ZB_FALSE, CMP_LESSEQUAL, 0.9f, 0xFF00FF00u}};

class GLDepthTestRow : public GLDeviceTest {
public:
    // The first quad is drawn with depth on even for the disabled row, because it has to leave 0.5
    // in the depth buffer for the second to be measured against. Only then are the row's own
    // states set.
    void SecondQuadAgainstTheFirst(const DepthCase& c) {
        device_->SetRenderState(RS_ZENABLE, ZB_TRUE);
        ASSERT_EQ(Quad(0, 0, 4, 4, 0xFFFF0000u, 0.5f), kOk);
        device_->SetRenderState(RS_ZENABLE, c.zEnable);
        device_->SetRenderState(RS_ZFUNC, c.zFunc);
        ASSERT_EQ(Quad(0, 0, 4, 4, 0xFF00FF00u, c.secondZ), kOk);
        EXPECT_EQ(Pixel(1, 1), c.expected);
    }
};

TEST(GLDepthTest, SecondQuadAgainstTheFirst) {
    const testrows::SuiteScope<GLDepthTestRow> context;
    for (const DepthCase& c : kGLDepthTestCases) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<GLDepthTestRow>([&](GLDepthTestRow& row) { row.SecondQuadAgainstTheFirst(c); });
    }
}

TEST_F(GLDeviceTest, DepthRangeIsZeroToW) {
    // A depth of 0 is the near plane and is kept; GL's own -1..1 range would clip nothing here but would halve
    // the resolution, so check the stored depth ordering near zero instead.
    device_->SetRenderState(RS_ZENABLE, ZB_TRUE);
    ASSERT_EQ(Quad(0, 0, 4, 4, 0xFFFF0000u, 0.0f), kOk);
    device_->SetRenderState(RS_ZFUNC, 2);  // LESS
    // Both quads are at exactly 0, and LESS refuses an equal depth, so red has to stay. If the
    // near plane had clipped them the pixel would be black, and if the first had stored a greater
    // depth it would be green.
    ASSERT_EQ(Quad(0, 0, 4, 4, 0xFF00FF00u, 0.0f), kOk);
    EXPECT_EQ(Pixel(1, 1), 0xFFFF0000u);
}

// func is the comparison's number and ref the 0 to 255 reference; the vertex alpha is on the left
// of the comparison.
struct AlphaCase {
    const char* name;
    uint32_t func, ref;
    bool drawn;
};

// The vertex alpha is 0x80 throughout. Greater passes against 0x7F but not against 0x80, and
// greater-or-equal passes against 0x80. The equal row also demands that the alpha reaches the test
// without any rounding drift.
const AlphaCase kGLAlphaTestTestCases[] = {
    AlphaCase{"GreaterBelow", 5, 0x7F, true},       AlphaCase{"GreaterEqualValue", 5, 0x80, false},
    AlphaCase{"GreaterEqualPasses", 7, 0x80, true}, AlphaCase{"EqualExact", 3, 0x80, true},
    AlphaCase{"LessFails", 2, 0x80, false},         AlphaCase{"Never", 1, 0, false}};

class GLAlphaTestTestRow : public GLDeviceTest {
public:
    void VertexAlphaAgainstReference(const AlphaCase& c) {
        device_->SetRenderState(RS_ALPHATESTENABLE, 1);
        device_->SetRenderState(RS_ALPHAFUNC, c.func);
        device_->SetRenderState(RS_ALPHAREF, c.ref);
        // With the first argument selected and set to diffuse, colour and alpha come from the
        // vertex unchanged. A modulating stage would bring a texture into the value under test.
        device_->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
        device_->SetTextureStageState(0, TSS_COLORARG1, TA_DIFFUSE);
        device_->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
        device_->SetTextureStageState(0, TSS_ALPHAARG1, TA_DIFFUSE);
        ASSERT_EQ(Quad(0, 0, 2, 2, 0x80FFFFFFu), kOk);
        // The alpha byte is masked off, so the answer rests on colour alone: white if the fragment
        // passed, the black background if it was dropped.
        EXPECT_EQ(Pixel(0, 0) & 0xFFFFFF, c.drawn ? 0xFFFFFFu : 0u);
    }
};

TEST(GLAlphaTestTest, VertexAlphaAgainstReference) {
    const testrows::SuiteScope<GLAlphaTestTestRow> context;
    for (const AlphaCase& c : kGLAlphaTestTestCases) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<GLAlphaTestTestRow>(
            [&](GLAlphaTestTestRow& row) { row.VertexAlphaAgainstReference(c); });
    }
}

TEST_F(GLDeviceTest, AlphaBlendMixesWithTheTarget) {
    ASSERT_EQ(Quad(0, 0, 4, 4, 0xFF0000FFu), kOk);
    device_->SetRenderState(RS_ALPHABLENDENABLE, 1);
    device_->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    device_->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    device_->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    device_->SetTextureStageState(0, TSS_COLORARG1, TA_DIFFUSE);
    device_->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    device_->SetTextureStageState(0, TSS_ALPHAARG1, TA_DIFFUSE);
    // Source alpha 0x40 is 64 / 255, so red gets 255 x 64 / 255 = 64 and blue keeps 255 x 191 /
    // 255 = 191. The comparison allows one step for rounding and forces the alpha byte, which was
    // blended too and is not what is checked.
    ASSERT_EQ(Quad(0, 0, 4, 4, 0x40FF0000u), kOk);
    // 0.25 red over blue: red 64, blue 191.
    EXPECT_TRUE(NearColor(Pixel(1, 1) | 0xFF000000u, 0xFF4000BFu, 1));
    // One, one adds.
    device_->SetRenderState(RS_SRCBLEND, BLEND_ONE);
    device_->SetRenderState(RS_DESTBLEND, BLEND_ONE);
    // With both factors one, the alpha 0x40 no longer scales the source: (0x40, 0, 0xBF) + (0,
    // 0xFF, 0) gives (0x40, 0xFF, 0xBF). This builds on the result of the first blend, so the two
    // draws must stay in this order with no clear between them.
    ASSERT_EQ(Quad(0, 0, 4, 4, 0x4000FF00u), kOk);
    EXPECT_TRUE(NearColor(Pixel(1, 1) | 0xFF000000u, 0xFF40FFBFu, 1));
}

TEST_F(GLDeviceTest, CullingFollowsScreenWinding) {
    // Clockwise on screen (y down): top-left, top-right, bottom-left.
    TVertex cw[3] = {
        {0, 0, 0.5f, 1, 0xFFFFFFFFu, 0, 0}, {8, 0, 0.5f, 1, 0xFFFFFFFFu, 0, 0}, {0, 8, 0.5f, 1, 0xFFFFFFFFu, 0, 0}};
    // Swapping the last two corners reverses the winding but covers the same pixels, so one probe
    // pixel serves both triangles.
    TVertex ccw[3] = {cw[0], cw[2], cw[1]};
    // The cull mode names the winding that is thrown away: CULL_CCW keeps the clockwise triangle
    // and CULL_CW the other.
    struct Row {
        uint32_t cull;
        const TVertex* tri;
        bool drawn;
    } rows[] = {{CULL_CCW, cw, true}, {CULL_CCW, ccw, false}, {CULL_CW, cw, false},
                {CULL_CW, ccw, true}, {CULL_NONE, cw, true},  {CULL_NONE, ccw, true}};
    for (const Row& r : rows) {
        // Without a clear for each row, the white of an earlier triangle would make a culled one
        // look drawn.
        device_->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        device_->SetRenderState(RS_CULLMODE, r.cull);
        ASSERT_EQ(Draw(r.tri, 3, PT_TRIANGLELIST, 1), kOk);
        EXPECT_EQ(Pixel(1, 1), r.drawn ? 0xFFFFFFFFu : 0xFF000000u)
            << "cull " << r.cull << (r.tri == cw ? " cw" : " ccw");
    }
}

TEST_F(GLDeviceTest, ColorWriteMaskKeepsChannels) {
    ASSERT_EQ(device_->Clear(CLEAR_TARGET, 0xFF101010u, 1.0f, 0), kOk);
    device_->SetRenderState(RS_COLORWRITEENABLE, 0x2);  // green only
    ASSERT_EQ(Quad(0, 0, 2, 2, 0xFFFFFFFFu), kOk);
    // White is written, yet only green goes from 0x10 to 0xFF; red and blue hold the cleared
    // value. Alpha is 0xFF before and after, so it tells nothing here.
    EXPECT_EQ(Pixel(0, 0), 0xFF10FF10u);
}

TEST_F(GLDeviceTest, StretchRectAndReadBackRoundTrip) {
    Texture* target = nullptr;
    ASSERT_EQ(device_->CreateTexture(8, 8, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &target), kOk);
    Surface* level = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), kOk);
    Rect left{0, 0, 4, 8}, right{4, 0, 8, 8};
    // Two different halves make a shifted or mirrored copy visible, which a single colour would
    // hide.
    ASSERT_EQ(device_->ColorFill(level, &left, 0xFFFF0000u), kOk);
    ASSERT_EQ(device_->ColorFill(level, &right, 0xFF0000FFu), kOk);
    Surface* back = nullptr;
    device_->GetBackBuffer(0, 0, &back);
    // The 8x8 image doubled into the lower-right 16x... quarter: each texel becomes 1x1 at (8..16, 8..16).
    Rect dest{8, 8, 16, 16};
    ASSERT_EQ(device_->StretchRect(level, nullptr, back, &dest, TEXF_POINT), kOk);
    std::vector<uint32_t> px = ReadBack();
    EXPECT_EQ(px[0], 0xFF000000u);
    // Source and destination are both 8 x 8, so texel (x, y) lands on (8 + x, 8 + y). Pixel (9, 9)
    // is texel (1, 1) in the red half, pixel (14, 15) is texel (6, 7) in the blue half, and pixel
    // 0 lies outside the destination and stays black.
    EXPECT_EQ(px[9 * kSize + 9], 0xFFFF0000u);
    EXPECT_EQ(px[15 * kSize + 14], 0xFF0000FFu);
    // A source rectangle outside the surface is refused.
    Rect outside{0, 0, 9, 8};
    EXPECT_EQ(device_->StretchRect(level, &outside, back, nullptr, TEXF_POINT), kErrInvalidCall);

    // Drawing into the texture and reading it back.
    ASSERT_EQ(device_->SetRenderTarget(0, level), kOk);
    // The quad covers only the top row. Row 0 must then read green while row 1 still has the red
    // of the fill, which also proves that the read-back is not upside down.
    ASSERT_EQ(Quad(0, 0, 8, 1, 0xFF00FF00u), kOk);
    Surface* plain = nullptr;
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(8, 8, FMT_A8R8G8B8, POOL_SYSTEMMEM, &plain), kOk);
    ASSERT_EQ(device_->GetRenderTargetData(level, plain), kOk);
    LockedRect r;
    ASSERT_EQ(plain->LockRect(&r, nullptr, LOCK_READONLY), kOk);
    uint32_t row0, row1;
    memcpy(&row0, r.bits, 4);
    // The second row is found through the pitch, since a locked surface may have padding after its
    // 8 x 4 bytes.
    memcpy(&row1, static_cast<uint8_t*>(r.bits) + r.pitch, 4);
    EXPECT_EQ(row0, 0xFF00FF00u);
    EXPECT_EQ(row1, 0xFFFF0000u);
    plain->UnlockRect();
    // Sizes must match for the read-back.
    EXPECT_EQ(device_->GetRenderTargetData(back, plain), kErrInvalidCall);
    // The back buffer becomes the target again before the texture's level is released. The
    // references handed out by GetBackBuffer and GetSurfaceLevel are given back here along with
    // the created objects.
    device_->SetRenderTarget(0, back);
    for (Object* o : std::initializer_list<Object*>{plain, back, level, target})
        o->Release();
}

// A white triangle over black whose long edge crosses pixels: with a multisampled back buffer a pixel the edge
// halves comes out between black and white, tracking the share of it the triangle covers; single-sampled every
// pixel is one or the other. A trip through a texture target keeps the multisampled picture.
TEST_F(GLDeviceTest, AMultisampledBackBufferBlendsTheEdgePixels) {
    uint32_t levels = 0;
    ASSERT_EQ(factory_->CheckDeviceMultiSampleType(0, DEVTYPE_HAL, FMT_X8R8G8B8, 1, MULTISAMPLE_NONMASKABLE, &levels),
              kOk);
    ASSERT_GE(levels, 2u);
    // The covered share of each pixel, from a fine grid over it: the triangle is x, y >= 0, x / 16 + y / 11 <= 1.
    std::vector<double> covered(kSize * kSize);
    // Each pixel is sampled at the centres of 64 x 64 sub-cells, hence the division by 4096. For
    // pixel (8, 5), 8 / 16 + 5 / 11 leaves 1 / 22 to the edge, which is a corner piece with legs
    // 16 / 22 and 11 / 22 and a share of about 0.18.
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            int inside = 0;
            for (int j = 0; j < 64; ++j)
                for (int i = 0; i < 64; ++i)
                    inside += (x + (i + 0.5) / 64) / 16 + (y + (j + 0.5) / 64) / 11 <= 1;
            covered[y * kSize + x] = inside / 4096.0;
        }
    // Pixel centres lie on whole coordinates, so the outer corner of pixel 0 is at -0.5. Moving
    // the 16 by 11 triangle by that half pixel makes it match the share table, whose pixels start
    // at whole numbers.
    auto draw = [] {
        EXPECT_EQ(device_->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), kOk);
        const TVertex v[3] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFFu, 0, 0},
                              {15.5f, -0.5f, 0.5f, 1, 0xFFFFFFFFu, 0, 0},
                              {-0.5f, 10.5f, 0.5f, 1, 0xFFFFFFFFu, 0, 0}};
        EXPECT_EQ(Draw(v, 3, PT_TRIANGLELIST, 1), kOk);
    };

    // Single-sampled: black or white only.
    draw();
    for (uint32_t p : ReadBack())
        EXPECT_TRUE(p == 0xFF000000u || p == 0xFFFFFFFFu) << std::hex << p;

    PresentParameters multi = Params();
    multi.multiSampleType = MULTISAMPLE_NONMASKABLE;
    // Quality counts from zero, so levels - 1 is the highest allowed. Two levels give quality 1,
    // and four or more give 3.
    multi.multiSampleQuality = std::min(levels, 4u) - 1;
    ASSERT_EQ(device_->Reset(&multi), kOk);
    // The states that the following draws depend on are set again after the Reset: unlit, both
    // windings kept, no depth test.
    device_->SetRenderState(RS_LIGHTING, 0);
    device_->SetRenderState(RS_CULLMODE, CULL_NONE);
    device_->SetRenderState(RS_ZENABLE, ZB_FALSE);
    draw();
    // Compares a picture with the share table, using the low byte because black, white and their
    // mixtures are equal in all channels. It reads covered by reference, so changes made to the
    // table between two calls count.
    auto check = [&](const std::vector<uint32_t>& px) {
        int blended = 0;
        for (uint32_t k = 0; k < kSize * kSize; ++k) {
            const double share = covered[k], value = (px[k] & 0xFF) / 255.0;
            SCOPED_TRACE(testing::Message() << "pixel " << k % kSize << "," << k / kSize << " covered " << share);
            // A pixel wholly inside or outside must be almost pure. For the others the bound of
            // 0.5 is wide on purpose, as a few samples can only give coarse steps of coverage.
            if (share > 0.999 || share < 0.001) {
                EXPECT_NEAR(value, share > 0.5 ? 1.0 : 0.0, 0.01);
            }
            EXPECT_NEAR(value, share, 0.5);
            // Around half coverage a single-sampled pixel would be exactly 0 or 1 and fail here.
            // The count afterwards makes sure that enough such pixels were met for the test to
            // mean something.
            if (share > 0.3 && share < 0.7) {
                EXPECT_GT(value, 0.05);
                EXPECT_LT(value, 0.95);
                ++blended;
            }
        }
        EXPECT_GT(blended, 4);
    };
    check(ReadBack());

    // Into a texture and back: the back buffer's multisampled picture is still there.
    Texture* target = nullptr;
    ASSERT_EQ(device_->CreateTexture(kSize, kSize, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &target), kOk);
    Surface* level = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), kOk);
    Surface* back = nullptr;
    device_->GetBackBuffer(0, 0, &back);
    ASSERT_EQ(device_->SetRenderTarget(0, level), kOk);
    // Blue and green are colours the triangle picture cannot contain. If this drawing reached the
    // back buffer, blue would read as full coverage outside the triangle and green as none inside
    // it.
    ASSERT_EQ(device_->Clear(CLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), kOk);
    ASSERT_EQ(Quad(0, 0, 4, 4, 0xFF00FF00u), kOk);
    ASSERT_EQ(device_->SetRenderTarget(0, back), kOk);
    // A further square drawn there (away from the triangle) makes the read resolve the multisampled buffer again.
    ASSERT_EQ(Quad(14, 14, 16, 16, 0xFFFFFFFFu), kOk);
    // The four pixels of the new square lie outside the triangle and had share 0; they are now
    // expected to be fully white.
    for (uint32_t y = 14; y < 16; ++y)
        for (uint32_t x = 14; x < 16; ++x)
            covered[y * kSize + x] = 1.0;
    check(ReadBack());
    EXPECT_EQ(device_->Present(nullptr, nullptr, 0), kOk);
    for (Object* o : std::initializer_list<Object*>{back, level, target})
        o->Release();
}

TEST_F(GLDeviceTest, TextureMadeOnAnotherThreadIsDrawnWithWhatThatThreadWrote) {
    // The object loader makes and fills model textures on its own thread, where no GL context is current.
    // A movie screen's render target is made there too; that thread cannot draw into it.
    Texture* made = nullptr;
    Texture* target = nullptr;
    Surface* level = nullptr;
    // The results start at the value that would fail the test, so a step the loader never reached
    // is noticed. offThread starts at kOk for the same reason, because a refusal is what is
    // expected of it.
    Result madeResult = kErrFail, targetResult = kErrFail, unlocked = kErrFail, offThread = kOk;
    std::thread loader([&] {
        madeResult = device_->CreateTexture(2, 2, 1, 0, FMT_X8R8G8B8, POOL_MANAGED, &made);
        targetResult = device_->CreateTexture(8, 8, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &target);
        // The loader only guards and records; the assertions are made on the test's thread after
        // the join. A failed creation skips the steps that need the object.
        if (target && target->GetSurfaceLevel(0, &level) == kOk)
            offThread = device_->SetRenderTarget(0, level);
        LockedRect r;
        if (made && made->LockRect(0, 0, &r, 0) == kOk) {
            const uint32_t texels[2] = {0xFF3366CCu, 0xFF3366CCu};
            memcpy(r.bits, texels, 8);
            memcpy(static_cast<uint8_t*>(r.bits) + r.pitch, texels, 8);
            unlocked = made->UnlockRect(0, 0);
        }
    });
    // The lambda writes to this function's locals by reference, so none of them may be read before
    // the join.
    loader.join();
    ASSERT_EQ(madeResult, kOk);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(unlocked, kOk);
    ASSERT_EQ(targetResult, kOk);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(offThread, kErrInvalidCall);
    device_->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    device_->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    // The stage selects the texture alone, so the white vertex colour cannot show and the pixel
    // must be exactly what the loader wrote.
    ASSERT_EQ(device_->SetTexture(0, made), kOk);
    ASSERT_EQ(Quad(0, 0, 4, 4, 0xFFFFFFFFu), kOk);
    EXPECT_EQ(Pixel(1, 1), 0xFF3366CCu);
    EXPECT_EQ(Pixel(8, 8), 0xFF000000u);
    device_->SetTexture(0, nullptr);
    made->Release();

    // The next frame makes the render target on this thread: it is drawn into and read back.
    ASSERT_EQ(device_->BeginScene(), kOk);
    Surface* back = nullptr;
    ASSERT_EQ(device_->GetRenderTarget(0, &back), kOk);
    ASSERT_EQ(device_->SetRenderTarget(0, level), kOk);
    // The texture has been unbound, so the stage goes back to the vertex colour for the green
    // quad.
    device_->SetTextureStageState(0, TSS_COLORARG1, TA_DIFFUSE);
    ASSERT_EQ(Quad(0, 0, 8, 8, 0xFF00FF00u), kOk);
    device_->SetRenderTarget(0, back);
    Surface* plain = nullptr;
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(8, 8, FMT_A8R8G8B8, POOL_SYSTEMMEM, &plain), kOk);
    ASSERT_EQ(device_->GetRenderTargetData(level, plain), kOk);
    LockedRect r;
    ASSERT_EQ(plain->LockRect(&r, nullptr, LOCK_READONLY), kOk);
    uint32_t texel = 0;
    // Texel (7, 7) is seven pitches down and 28 bytes along. The last corner is only green if the
    // quad filled the whole 8 x 8 target.
    memcpy(&texel, static_cast<uint8_t*>(r.bits) + 7 * r.pitch + 7 * 4, 4);
    EXPECT_EQ(texel, 0xFF00FF00u);
    plain->UnlockRect();
    for (Object* o : std::initializer_list<Object*>{plain, back, level, target})
        o->Release();
}

TEST_F(GLDeviceTest, BuffersMadeOnAnotherThreadAreDrawnWithWhatThatThreadWrote) {
    // Level geometry is made and filled on the object loader's thread, where no GL context is current; the loader
    // may write the same buffers again after the device has drawn them.
    VertexBuffer* vertices = nullptr;
    IndexBuffer* indices = nullptr;
    // The first call creates both buffers, and later calls find them and only write. The thread is
    // joined before fill returns, so the loader and the device never touch the buffers at the same
    // time.
    auto fill = [&](uint32_t color) {
        std::thread loader([&] {
            if (!vertices && (device_->CreateVertexBuffer(sizeof(TVertex) * 4, 0, POOL_MANAGED, &vertices) != kOk ||
                              device_->CreateIndexBuffer(12, 0, FMT_INDEX16, POOL_MANAGED, &indices) != kOk))
                return;
            // The pixels [2, 6) x [3, 7), corners half a pixel before the pixel centres.
            const TVertex quad[4] = {{1.5f, 2.5f, 0.5f, 1, color, 0, 0},
                                     {5.5f, 2.5f, 0.5f, 1, color, 0, 0},
                                     {1.5f, 6.5f, 0.5f, 1, color, 0, 0},
                                     {5.5f, 6.5f, 0.5f, 1, color, 0, 0}};
            // Two triangles share the edge from corner 1 to corner 2; six 16-bit indices take the
            // 12 bytes of the buffer.
            const uint16_t corners[6] = {0, 1, 2, 2, 1, 3};
            void* data = nullptr;
            if (vertices->Lock(0, 0, &data, 0) == kOk) {
                memcpy(data, quad, sizeof quad);
                vertices->Unlock();
            }
            if (indices->Lock(0, 0, &data, 0) == kOk) {
                memcpy(data, corners, sizeof corners);
                indices->Unlock();
            }
        });
        loader.join();
    };
    auto draw = [&] {
        device_->SetVertexDeclaration(tDecl_);
        device_->SetStreamSource(0, vertices, 0, sizeof(TVertex));
        device_->SetIndices(indices);
        return device_->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 4, 0, 2);
    };
    fill(0xFF3366CCu);
    // A creation that failed on the loader just ends that thread, so the pointers are what tells
    // it here.
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(indices, nullptr);
    ASSERT_EQ(draw(), kOk);
    // (2, 3) and (5, 6) are the first and last pixels of the quad, and (6, 6) is the one just past
    // its right edge.
    EXPECT_EQ(Pixel(2, 3), 0xFF3366CCu);
    EXPECT_EQ(Pixel(5, 6), 0xFF3366CCu);
    EXPECT_EQ(Pixel(6, 6), 0xFF000000u);
    // Written again off the device's thread after the first draw: the next draw shows the new contents.
    fill(0xFF20C040u);
    ASSERT_EQ(draw(), kOk);
    EXPECT_EQ(Pixel(3, 4), 0xFF20C040u);
    // The buffers are unbound from the device before their last references are given up.
    device_->SetStreamSource(0, nullptr, 0, 0);
    device_->SetIndices(nullptr);
    vertices->Release();
    indices->Release();
}

TEST_F(GLDeviceTest, OcclusionQueryCountsDrawnPixels) {
    Query* q = nullptr;
    ASSERT_EQ(device_->CreateQuery(QUERYTYPE_OCCLUSION, &q), kOk);
    EXPECT_EQ(q->GetData(nullptr, 0, 0), kFalse);  // not issued yet
    ASSERT_EQ(q->Issue(ISSUE_BEGIN), kOk);
    ASSERT_EQ(Quad(2, 2, 5, 6, 0xFFFFFFFFu), kOk);
    ASSERT_EQ(q->Issue(ISSUE_END), kOk);
    uint32_t pixels = 0;
    Result r;
    // kFalse means the count is not ready yet. The flush flag pushes the pending commands out,
    // without which this loop could wait for work that was never sent. The quad is 3 x 4 pixels,
    // hence 12.
    while ((r = q->GetData(&pixels, 4, GETDATA_FLUSH)) == kFalse) {
    }
    EXPECT_EQ(r, kOk);
    EXPECT_EQ(pixels, 12u);
    q->Release();
}

TEST_F(GLDeviceTest, OutOfRangeDrawsAreRefused) {
    TVertex v[3] = {};
    // A good draw comes first; the calls below set no stream or declaration and use what is bound
    // after it.
    ASSERT_EQ(Draw(v, 3, PT_TRIANGLELIST, 1), kOk);
    // 64 vertices fit in the buffer; a draw reading past them is refused.
    EXPECT_EQ(device_->DrawPrimitive(PT_TRIANGLELIST, 62, 1), kErrInvalidCall);
    // The start before this reads vertices 62 to 64 of 0 to 63, one too many. This one is -16 when
    // taken as a signed number, so a signed comparison against the buffer's size would let it
    // through.
    EXPECT_EQ(device_->DrawPrimitive(PT_TRIANGLELIST, 0xFFFFFFF0u, 1), kErrInvalidCall);
    IndexBuffer* ib = nullptr;
    ASSERT_EQ(device_->CreateIndexBuffer(12, 0, FMT_INDEX16, POOL_DEFAULT, &ib), kOk);
    void* data = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), kOk);
    // The first triangle is valid and the second ends in index 500, far past the 64 vertices.
    // Drawing only the first must work, so the refusal depends on the indices a draw really reads
    // and not on the whole buffer.
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 500};
    memcpy(data, indices, sizeof indices);
    ib->Unlock();
    device_->SetIndices(ib);
    EXPECT_EQ(device_->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 3, 0, 1), kOk);
    EXPECT_EQ(device_->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 3, 3, 1), kErrInvalidCall);   // index 500
    // Three triangles need nine indices and the buffer has six. In the next call a base of -1
    // turns index 0 into vertex -1, and the lock after that asks for bytes 8 to 15 of 12.
    EXPECT_EQ(device_->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 3, 0, 3), kErrInvalidCall);   // past the indices
    EXPECT_EQ(device_->DrawIndexedPrimitive(PT_TRIANGLELIST, -1, 0, 3, 0, 1), kErrInvalidCall);  // negative vertex
    EXPECT_EQ(ib->Lock(8, 8, &data, 0), kErrInvalidCall);
    device_->SetIndices(nullptr);
    ib->Release();
}

TEST_F(GLDeviceTest, GammaRampRoundTripsAndResetKeepsTheDevice) {
    GammaRamp ramp{};
    // An inverted ramp from 65535 down to 0, as 255 x 257 = 65535. It differs from the straight
    // one, so a read that merely returned a default would not match.
    for (int i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = uint16_t(65535 - i * 257);
    device_->SetGammaRamp(0, 0, ramp);
    GammaRamp back{};
    device_->GetGammaRamp(0, &back);
    EXPECT_EQ(memcmp(&ramp, &back, sizeof ramp), 0);
    EXPECT_EQ(device_->Present(nullptr, nullptr, 0), kOk);
    // The device is shared between tests, so the straight ramp is put back.
    for (int i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = uint16_t(i * 257);
    device_->SetGammaRamp(0, 0, ramp);
}

}  // namespace
}  // namespace gltest

namespace gltest {
namespace {

TEST_F(GLDeviceTest, CursorImageFromAPlainSurface) {
    Surface* image = nullptr;
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(16, 16, FMT_A8R8G8B8, POOL_SYSTEMMEM, &image), kOk);
    ASSERT_EQ(device_->ColorFill(image, nullptr, 0xFFFFFFFFu), kOk);
    // Headless video drivers have no pointer images: the answer then says so instead of claiming success.
    SDL_Surface* probe = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 32, SDL_PIXELFORMAT_ARGB8888);
    // SDL is asked for the same kind of cursor first, and its answer decides what the device is
    // expected to say, so the test holds with and without pointer support.
    SDL_Cursor* cursor = SDL_CreateColorCursor(probe, 0, 0);
    Result expected = cursor ? kOk : kErrInvalidCall;
    if (cursor)
        SDL_FreeCursor(cursor);
    SDL_FreeSurface(probe);
    EXPECT_EQ(device_->SetCursorProperties(1, 2, image), expected);
    // The image is 16 wide, so the hot spot's x may run from 0 to 15.
    EXPECT_EQ(device_->SetCursorProperties(16, 0, image), kErrInvalidCall);  // hot spot outside the image
    Surface* back = nullptr;
    device_->GetBackBuffer(0, 0, &back);
    EXPECT_EQ(device_->SetCursorProperties(0, 0, back), kErrInvalidCall);  // not a plain surface
    // ShowCursor returns the previous state, not the new one: visible before, visible before, then
    // hidden. The sequence ends with the cursor shown again.
    EXPECT_EQ(device_->ShowCursor(1), 1);
    EXPECT_EQ(device_->ShowCursor(0), 1);
    EXPECT_EQ(device_->ShowCursor(1), 0);
    back->Release();
    image->Release();
}

// The live object count a long run watches: each object made counts until its last reference goes, whatever kind.
TEST_F(GLDeviceTest, LiveObjectsCountEveryKindUntilItsLastRelease) {
    // Objects that exist already may be in the count, so only the difference from this baseline is
    // compared.
    const int32_t before = gl::LiveObjectCount();
    Texture* texture = nullptr;
    VertexBuffer* buffer = nullptr;
    Query* query = nullptr;
    Surface* surface = nullptr;
    ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &texture), kOk);
    ASSERT_EQ(device_->CreateVertexBuffer(64, 0, POOL_MANAGED, &buffer), kOk);
    ASSERT_EQ(device_->CreateQuery(QUERYTYPE_OCCLUSION, &query), kOk);
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(4, 4, FMT_A8R8G8B8, POOL_SYSTEMMEM, &surface), kOk);
    // Four creations add four: the texture counts once, however it is built inside.
    EXPECT_EQ(gl::LiveObjectCount(), before + 4);
    texture->AddRef();
    texture->Release();  // one reference left: still alive
    EXPECT_EQ(gl::LiveObjectCount(), before + 4);
    for (Object* o : std::initializer_list<Object*>{texture, buffer, query, surface})
        o->Release();
    // Coming back to the baseline shows that each kind of object leaves the count on its final
    // Release.
    EXPECT_EQ(gl::LiveObjectCount(), before);
}

}  // namespace
}  // namespace gltest
