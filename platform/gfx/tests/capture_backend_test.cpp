// The capturing backend on OpenGL: a captured frame issued again on its own draws the same pixels, and its segments
// follow the render targets (a skipped segment leaves its pass out).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gfx/record/capture_backend.h"
#include "platform/gfx/tests/gl_error_watch.h"
#include "platform/gfx/tests/gl_test_util.h"

namespace {

using namespace gfx;
using gltest::TVertex;

constexpr uint32_t kSide = 32;

class CaptureBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        gltest::WatchGLErrors();
        factory_ = record::CreateCaptureFactory(32);
        ASSERT_NE(factory_, nullptr) << "no OpenGL 3.3 core context offscreen";
        PresentParameters p{};
        p.backBufferWidth = p.backBufferHeight = kSide;
        p.backBufferFormat = FMT_X8R8G8B8;
        p.windowed = 1;
        p.enableAutoDepthStencil = 1;
        p.autoDepthStencilFormat = FMT_D24S8;
        ASSERT_EQ(factory_->CreateDevice(0, DEVTYPE_HAL, 0, CREATE_HARDWARE_VERTEXPROCESSING, &p, &d_), kOk);
        const VertexElement elements[] = {{0, 0, DECLTYPE_FLOAT4, 0, DECLUSAGE_POSITIONT, 0},
                                          {0, 16, DECLTYPE_D3DCOLOR, 0, DECLUSAGE_COLOR, 0},
                                          {0, 20, DECLTYPE_FLOAT2, 0, DECLUSAGE_TEXCOORD, 0},
                                          kDeclEnd};
        ASSERT_EQ(d_->CreateVertexDeclaration(elements, &decl_), kOk);
        ASSERT_EQ(d_->CreateVertexBuffer(sizeof(TVertex) * 4, USAGE_DYNAMIC, POOL_DEFAULT, &vb_), kOk);
        ASSERT_EQ(d_->CreateTexture(2, 2, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &picture_), kOk);
        ASSERT_EQ(d_->CreateTexture(kSide, kSide, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &target_), kOk);
        // Kept, as the engine keeps a render target's surface.
        ASSERT_EQ(target_->GetSurfaceLevel(0, &level_), kOk);
        ASSERT_EQ(d_->CreateOffscreenPlainSurface(kSide, kSide, FMT_A8R8G8B8, POOL_SYSTEMMEM, &readBack_), kOk);
    }
    void TearDown() override {
        record::ClearCapture();
        for (Object* o : std::initializer_list<Object*>{readBack_, level_, target_, picture_, vb_, decl_, d_, factory_})
            if (o)
                o->Release();
    }

    // One quad of the rectangle in pixels, through the one dynamic buffer (every draw overwrites it).
    void Quad(float x0, float y0, float x1, float y1, uint32_t color) {
        const TVertex v[4] = {{x0 - 0.5f, y0 - 0.5f, 0.5f, 1, color, 0, 0},
                              {x1 - 0.5f, y0 - 0.5f, 0.5f, 1, color, 1, 0},
                              {x0 - 0.5f, y1 - 0.5f, 0.5f, 1, color, 0, 1},
                              {x1 - 0.5f, y1 - 0.5f, 0.5f, 1, color, 1, 1}};
        void* data = nullptr;
        ASSERT_EQ(vb_->Lock(0, 0, &data, LOCK_DISCARD), kOk);
        std::memcpy(data, v, sizeof v);
        ASSERT_EQ(vb_->Unlock(), kOk);
        d_->SetVertexDeclaration(decl_);
        d_->SetStreamSource(0, vb_, 0, sizeof(TVertex));
        ASSERT_EQ(d_->DrawPrimitive(PT_TRIANGLESTRIP, 0, 2), kOk);
    }
    // A frame of two passes: a quad into the render target, then on the back buffer two quads coloured by a
    // texture whose texels the frame writes, and the target's picture in the right half.
    void Frame(uint32_t texel) {
        Surface* back = nullptr;
        ASSERT_EQ(d_->GetBackBuffer(0, 0, &back), kOk);
        d_->SetRenderState(RS_LIGHTING, 0);
        d_->SetRenderState(RS_CULLMODE, CULL_NONE);
        d_->SetRenderState(RS_ZENABLE, ZB_FALSE);
        d_->BeginScene();
        d_->SetRenderTarget(0, level_);
        d_->Clear(CLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
        d_->SetTexture(0, nullptr);
        d_->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG2);
        Quad(8, 8, 24, 24, 0xFFFFFF00u);
        d_->SetRenderTarget(0, back);
        d_->Clear(CLEAR_TARGET, 0xFF202020u, 1.0f, 0);
        LockedRect r{};
        ASSERT_EQ(picture_->LockRect(0, 0, &r, 0), kOk);
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 2; ++x)
                std::memcpy(static_cast<uint8_t*>(r.bits) + y * uint32_t(r.pitch) + x * 4, &texel, 4);
        ASSERT_EQ(picture_->UnlockRect(0, 0), kOk);
        d_->SetTexture(0, picture_);
        d_->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
        Quad(0, 0, 16, 16, 0xFFFFFFFFu);
        Quad(0, 16, 16, 32, 0xFF00FF00u);
        d_->SetTexture(0, target_);
        d_->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
        Quad(16, 0, 32, 32, 0xFFFFFFFFu);
        d_->SetTexture(0, nullptr);
        d_->EndScene();
        back->Release();
    }
    std::vector<uint32_t> Picture() {
        Surface* back = nullptr;
        d_->GetBackBuffer(0, 0, &back);
        std::vector<uint32_t> pixels(kSide * kSide, 0xDEADBEEFu);
        if (d_->GetRenderTargetData(back, readBack_) == kOk) {
            LockedRect r{};
            if (readBack_->LockRect(&r, nullptr, LOCK_READONLY) == kOk) {
                for (uint32_t y = 0; y < kSide; ++y)
                    std::memcpy(&pixels[y * kSide], static_cast<uint8_t*>(r.bits) + y * uint32_t(r.pitch), kSide * 4);
                readBack_->UnlockRect();
            }
        }
        back->Release();
        return pixels;
    }
    uint32_t At(const std::vector<uint32_t>& p, uint32_t x, uint32_t y) { return p[y * kSide + x] | 0xFF000000u; }

    Factory* factory_ = nullptr;
    Device* d_ = nullptr;
    VertexDeclaration* decl_ = nullptr;
    VertexBuffer* vb_ = nullptr;
    Texture* picture_ = nullptr;
    Texture* target_ = nullptr;
    Surface* level_ = nullptr;
    Surface* readBack_ = nullptr;
};

TEST_F(CaptureBackendTest, ReplayDrawsThePixelsOfTheCapturedFrame) {
    ASSERT_TRUE(record::StartCapture());
    Frame(0xFFFF0000u);  // red texels
    record::StopCapture();
    const std::vector<uint32_t> captured = Picture();
    // The frame drew what it says: red where the texture modulates white, black where it modulates green, the
    // target's yellow quad on blue in the right half.
    EXPECT_TRUE(gltest::NearRgb(At(captured, 4, 4), 0xFF0000u));
    EXPECT_TRUE(gltest::NearRgb(At(captured, 4, 28), 0x000000u));
    EXPECT_TRUE(gltest::NearRgb(At(captured, 20, 2), 0x0000FFu));
    EXPECT_TRUE(gltest::NearRgb(At(captured, 24, 16), 0xFFFF00u));

    // Another frame changes every buffer, texel and target, so only a faithful replay brings the picture back.
    Frame(0xFF00FFFFu);
    d_->BeginScene();
    d_->SetRenderTarget(0, level_);
    d_->Clear(CLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
    d_->EndScene();
    ASSERT_NE(Picture(), captured);

    ASSERT_TRUE(record::ReplayCapture());
    EXPECT_EQ(record::ReplayFailures(), 0u);
    EXPECT_EQ(Picture(), captured);

    // Two segments, one per colour target: the render target's pass (one draw, one clear) and the back buffer's.
    const std::vector<record::CaptureSegment>& segments = record::CaptureSegments();
    ASSERT_GE(segments.size(), 2u);
    const record::CaptureSegment& targetPass = segments[segments.size() - 2];
    const record::CaptureSegment& mainPass = segments.back();
    EXPECT_EQ(targetPass.target, level_);  // the layer's surface the program set
    EXPECT_EQ(targetPass.draws, 1u);
    EXPECT_EQ(targetPass.clears, 1u);
    EXPECT_EQ(mainPass.target, nullptr);
    EXPECT_EQ(mainPass.draws, 3u);
    EXPECT_EQ(mainPass.primitives, 6u);

    // Leaving the main pass out leaves the back buffer as it was before the replay.
    record::ReplayOptions options;
    options.skipSegments = {segments.size() - 1};
    d_->BeginScene();
    Surface* back = nullptr;
    d_->GetBackBuffer(0, 0, &back);
    d_->SetRenderTarget(0, back);
    d_->Clear(CLEAR_TARGET, 0xFF808080u, 1.0f, 0);
    back->Release();
    d_->EndScene();
    ASSERT_TRUE(record::ReplayCapture(options));
    const std::vector<uint32_t> skipped = Picture();
    EXPECT_TRUE(gltest::NearRgb(At(skipped, 4, 4), 0x808080u));
    EXPECT_TRUE(gltest::NearRgb(At(skipped, 24, 16), 0x808080u));
}

}  // namespace
