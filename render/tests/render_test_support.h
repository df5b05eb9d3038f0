// Shared fixture of the device-layer tests: a fresh recording machine, an open context and log helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/record/record_backend.h"
#include "render/v3d_buffers.h"
#include "render/v3d_device.h"

namespace rtest {

inline std::vector<std::string> Log(const std::vector<std::string>& prefixes = {}) {
    return gfx::record::LogTexts(prefixes);
}

// Index of the first log entry starting with the prefix at or after `from`; -1 when absent.
inline int Find(const std::string& prefix, int from = 0) {
    auto& log = gfx::record::GetLog();
    for (int i = from; i < int(log.size()); ++i)
        if (log[size_t(i)].text.compare(0, prefix.size(), prefix) == 0)
            return i;
    return -1;
}

inline std::string Name(const gfx::Object* object) {
    return gfx::record::NameOf(object);
}

inline int Count(const std::string& prefix) {
    return int(Log({prefix}).size());
}

// A frame during which the device is lost, then the checks that release its default-pool objects, reset it and
// make them again (empty), until it can be drawn to. Fatal failures stop the calling test.
inline void LoseAndResetDevice() {
    V3D_BeginFrame(0, 0, 0);
    gfx::record::LoseDevice(true);
    V3D_EndFrame(1);
    ASSERT_EQ(V3D_IsDeviceLost(), 1);
    EXPECT_EQ(V3D_CheckDevice(), 0);
    ASSERT_EQ(V3D_CheckDevice(), 1);
}

// The entry of the format table with this code; null when there is none.
inline const V3DFORMAT* TableFormat(int32_t code) {
    int count = 0;
    const V3DFORMAT* table = V3D_GetFormatTable(&count);
    for (int i = 0; i < count; ++i)
        if (table[i].code == code)
            return &table[i];
    return nullptr;
}

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override { gfx::record::Reset(); }
    void TearDown() override {
        V3D_Shutdown();
        // Every device object made during the test has been released again.
        EXPECT_EQ(gfx::record::LiveObjects(), 0);
    }
    // Opens a windowed 800 x 600 context with a D24S8 depth buffer and clears the log.
    void Open(int fullScreen = 0, int32_t depth = 75) {
        ASSERT_EQ(V3D_Init(), 0);
        ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, fullScreen, depth, 60, 0), 0);
        V3D_FlushRenderStates();  // the start-up's deferred states (dithering) out of the way
        gfx::record::ClearLog();
    }
    static gfx::record::AdapterSpec& Adapter(int i = 0) { return gfx::record::GetMachine().adapters[size_t(i)]; }
};

}  // namespace rtest
