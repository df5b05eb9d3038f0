// Shared fixture of the primitive-builder and debug-shape tests: a recording context, an identity camera and a
// builder on it, and the vertices its draws read.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/shaders/v3d_prim.h"
#include "render/tests/render_test_support.h"
#include "render/v3d_camera.h"

namespace stest {

class PrimDeviceTest : public rtest::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Open();
        for (int i = 0; i < 16; ++i)
            camera_.view.m[i] = camera_.proj.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        prim_ = V3D_PrimCreate(&camera_);
        ASSERT_NE(prim_, nullptr);
        gfx::record::ClearLog();
    }
    void TearDown() override {
        V3D_PrimDestroy(prim_);
        DeviceTest::TearDown();
    }
    // The vertices each indexed draw in the log read, in drawing order.
    static std::vector<std::vector<V3DPRIMVERTEX>> Draws() {
        std::vector<std::vector<V3DPRIMVERTEX>> draws;
        for (const auto& call : gfx::record::GetLog())
            if (call.text.rfind("DrawIndexedPrimitive", 0) == 0) {
                draws.emplace_back(call.data.size() / sizeof(V3DPRIMVERTEX));
                memcpy(draws.back().data(), call.data.data(), draws.back().size() * sizeof(V3DPRIMVERTEX));
            }
        return draws;
    }

    V3DCAMERA camera_{};
    V3DPRIM* prim_ = nullptr;
};

}  // namespace stest
