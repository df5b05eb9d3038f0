// Shared fixture of the OpenGL backend tests: one headless device (offscreen video driver), pre-transformed quads
// and back-buffer read-back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/gfx/gl/gl_backend.h"
#include "platform/gfx/tests/gl_error_watch.h"

namespace gltest {

using namespace gfx;

// A pre-transformed vertex: screen position, reciprocal w, colour, one coordinate set.
struct TVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};

constexpr uint32_t kSize = 16;

class GLDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        WatchGLErrors();
        factory_ = gl::CreateFactory(32);
        ASSERT_NE(factory_, nullptr) << "no OpenGL 3.3 core context offscreen";
        PresentParameters p = Params();
        ASSERT_EQ(factory_->CreateDevice(0, DEVTYPE_HAL, 0, CREATE_HARDWARE_VERTEXPROCESSING, &p, &device_), kOk);
        const VertexElement elements[] = {{0, 0, DECLTYPE_FLOAT4, 0, DECLUSAGE_POSITIONT, 0},
                                          {0, 16, DECLTYPE_D3DCOLOR, 0, DECLUSAGE_COLOR, 0},
                                          {0, 20, DECLTYPE_FLOAT2, 0, DECLUSAGE_TEXCOORD, 0},
                                          kDeclEnd};
        ASSERT_EQ(device_->CreateVertexDeclaration(elements, &tDecl_), kOk);
        ASSERT_EQ(device_->CreateVertexBuffer(sizeof(TVertex) * 64, USAGE_DYNAMIC, POOL_DEFAULT, &vb_), kOk);
        ASSERT_EQ(device_->CreateOffscreenPlainSurface(kSize, kSize, FMT_A8R8G8B8, POOL_SYSTEMMEM, &readBack_), kOk);
    }
    static void TearDownTestSuite() {
        for (Object* o : std::initializer_list<Object*>{readBack_, vb_, tDecl_, device_, factory_})
            if (o)
                o->Release();
        readBack_ = nullptr;
        vb_ = nullptr;
        tDecl_ = nullptr;
        device_ = nullptr;
        factory_ = nullptr;
    }
    static PresentParameters Params() {
        PresentParameters p{};
        p.backBufferWidth = kSize;
        p.backBufferHeight = kSize;
        p.backBufferFormat = FMT_X8R8G8B8;
        p.windowed = 1;
        p.enableAutoDepthStencil = 1;
        p.autoDepthStencilFormat = FMT_D24S8;
        return p;
    }
    void SetUp() override {
        ASSERT_NE(device_, nullptr);
        // Every test starts from the default states with the back buffer as target.
        PresentParameters p = Params();
        ASSERT_EQ(device_->Reset(&p), kOk);
        device_->SetRenderState(RS_LIGHTING, 0);
        device_->SetRenderState(RS_CULLMODE, CULL_NONE);
        device_->SetRenderState(RS_ZENABLE, ZB_FALSE);
        ASSERT_EQ(device_->Clear(CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFF000000u, 1.0f, 0), kOk);
    }

    // Draws the pixel rectangle [x0, x1) x [y0, y1) with the half-pixel rule: corners on pixel edges, so half a
    // pixel before the centres of the device's whole-number pixel grid.
    static Result Quad(float x0, float y0, float x1, float y1, uint32_t color, float z = 0.5f) {
        TVertex v[4] = {{x0 - 0.5f, y0 - 0.5f, z, 1, color, 0, 0},
                        {x1 - 0.5f, y0 - 0.5f, z, 1, color, 1, 0},
                        {x0 - 0.5f, y1 - 0.5f, z, 1, color, 0, 1},
                        {x1 - 0.5f, y1 - 0.5f, z, 1, color, 1, 1}};
        return Draw(v, 4, PT_TRIANGLESTRIP, 2);
    }
    static Result Draw(const TVertex* v, uint32_t count, uint32_t type, uint32_t primitives) {
        void* data = nullptr;
        if (vb_->Lock(0, 0, &data, LOCK_DISCARD) != kOk)
            return kErrFail;
        memcpy(data, v, sizeof(TVertex) * count);
        vb_->Unlock();
        device_->SetVertexDeclaration(tDecl_);
        device_->SetStreamSource(0, vb_, 0, sizeof(TVertex));
        return device_->DrawPrimitive(type, 0, primitives);
    }
    // The back buffer as ARGB words, top row first.
    static std::vector<uint32_t> ReadBack() {
        Surface* back = nullptr;
        device_->GetBackBuffer(0, 0, &back);
        std::vector<uint32_t> pixels(kSize * kSize, 0xDEADBEEF);
        if (device_->GetRenderTargetData(back, readBack_) == kOk) {
            LockedRect r;
            if (readBack_->LockRect(&r, nullptr, LOCK_READONLY) == kOk) {
                for (uint32_t y = 0; y < kSize; ++y)
                    memcpy(&pixels[y * kSize], static_cast<uint8_t*>(r.bits) + y * r.pitch, kSize * 4);
                readBack_->UnlockRect();
            }
        }
        back->Release();
        return pixels;
    }
    static uint32_t Pixel(uint32_t x, uint32_t y) { return ReadBack()[y * kSize + x]; }

    static Factory* factory_;
    static Device* device_;
    static VertexDeclaration* tDecl_;
    static VertexBuffer* vb_;
    static Surface* readBack_;
};

// Channels compared within a tolerance (rounding of 8-bit values through float arithmetic).
inline ::testing::AssertionResult NearColor(uint32_t actual, uint32_t expected, int tolerance = 2) {
    for (int shift = 0; shift < 32; shift += 8) {
        int a = int((actual >> shift) & 0xFF), e = int((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance) {
            char text[64];
            snprintf(text, sizeof text, "0x%08X, expected 0x%08X", actual, expected);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}
// The colour channels compared as NearColor does, alpha left out.
inline ::testing::AssertionResult NearRgb(uint32_t actual, uint32_t expected, int tolerance = 2) {
    return NearColor(actual | 0xFF000000u, expected | 0xFF000000u, tolerance);
}
// A colour channel clamped to [0, 1] as the target stores it.
inline double Sat(double v) {
    return std::clamp(v, 0.0, 1.0);
}

}  // namespace gltest
