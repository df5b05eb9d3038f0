// Level render settings: start-up values, the ambient reset, the default surface slots and the shared index buffer.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gfx/record/record_backend.h"
#include "render/v3d_buffers.h"
#include "render/v3d_device.h"
#include "scene/interior/level_settings.h"

namespace {

// Every setter first moves its value off the one checked later (0, 0 and 3 against 1, 1 and 2), so
// the checks pass only if the reset really writes all three.
TEST(LevelSettingsTest, ResetGivesTheStartUpValues) {
    V3D_SetLevelTexturing(0);
    V3D_SetLevelDebugMaterial(0);
    V3D_SetLevelLightmapFormat(3);
    V3D_ResetLevelRenderSettings();
    EXPECT_EQ(V3D_GetLevelTexturing(), 1);
    EXPECT_EQ(V3D_GetLevelDebugMaterial(), 1);
    EXPECT_EQ(V3D_GetLevelLightmapFormat(), 2);
    ASSERT_NE(V3D_GetLevelScratch(), nullptr);
    const int32_t slots[12] = {-1, 0, 0, 0, -1, 0, -1, 0, 0, 0, -1, 0};
    EXPECT_EQ(std::memcmp(V3D_GetDefaultSurfaceSlots(), slots, sizeof slots), 0);
    V3D_SetLevelTexturing(7);
    EXPECT_EQ(V3D_GetLevelTexturing(), 1);  // stored as 0 or 1

    const float red[3] = {1, 0, 0};
    float out[3];
    // Red goes in first so that the null call has something to undo: component 0 must fall from 1
    // to 0.196078 and component 2 must rise from 0 to it.
    V3D_SetLevelAmbient(red);
    V3D_GetLevelAmbient(out);
    EXPECT_EQ(out[0], 1.0f);
    V3D_SetLevelAmbient(nullptr);
    V3D_GetLevelAmbient(out);
    EXPECT_EQ(out[0], 0.196078f);
    EXPECT_EQ(out[2], 0.196078f);
    // A null output pointer is accepted; reaching the next line is the whole check.
    V3D_GetLevelAmbient(nullptr);
    V3D_FreeLevelScratch();
    EXPECT_EQ(V3D_GetLevelScratch(), nullptr);

    // An array rather than a pointer to a literal, because the text is changed where it lies. The
    // slash, underscore and digit must come through unchanged.
    char text[] = "Textures/ABC_z9";
    V3D_LowercaseInPlace(text);
    EXPECT_STREQ(text, "textures/abc_z9");
    const int32_t a = 5, b = 9;
    EXPECT_LT(V3D_CompareFirstInt(&a, &b), 0);
    EXPECT_GT(V3D_CompareFirstInt(&b, &a), 0);
}

TEST(LevelSettingsTest, TheIndexBufferIsMadeOncePerDevice) {
    // Must come before V3D_Init, while no device exists.
    V3D_CreateLevelIndexBuffer();  // no device: nothing
    EXPECT_EQ(V3D_GetLevelIndexBuffer(), nullptr);
    gfx::record::Reset();
    ASSERT_EQ(V3D_Init(), 0);
    ASSERT_EQ(V3D_CreateContext(0, 77, 320, 240, 22, 0, 75, 60, 0), 0);
    V3D_CreateLevelIndexBuffer();
    V3DINDEXBUFFER* ib = V3D_GetLevelIndexBuffer();
    ASSERT_NE(ib, nullptr);
    EXPECT_EQ(ib->capacity, 262144);
    EXPECT_EQ(ib->indexSize, 4);
    V3D_CreateLevelIndexBuffer();
    EXPECT_EQ(V3D_GetLevelIndexBuffer(), ib);
    V3D_DestroyLevelIndexBuffer();
    EXPECT_EQ(V3D_GetLevelIndexBuffer(), nullptr);

    // The buffer goes with its device; the next device (which may sit at the same address) makes its own.
    V3D_CreateLevelIndexBuffer();
    // Proves a buffer exists just before the shutdown, so the null found under the next device
    // means the shutdown dropped it.
    ASSERT_NE(V3D_GetLevelIndexBuffer(), nullptr);
    V3D_Shutdown();
    ASSERT_EQ(V3D_Init(), 0);
    ASSERT_EQ(V3D_CreateContext(0, 77, 320, 240, 22, 0, 75, 60, 0), 0);
    EXPECT_EQ(V3D_GetLevelIndexBuffer(), nullptr) << "the first device's buffer";
    V3D_CreateLevelIndexBuffer();
    ib = V3D_GetLevelIndexBuffer();
    ASSERT_NE(ib, nullptr);
    // Locking shows that the new buffer is usable on the second device, not merely a pointer that
    // is not null.
    EXPECT_NE(V3D_LockIndexBuffer(ib, 3), nullptr);
    V3D_UnlockIndexBuffer(ib);
    V3D_DestroyLevelIndexBuffer();
    V3D_Shutdown();
}

TEST(LevelSettingsTest, TheNormalMapCommandSwitchesAndReplies) {
    V3D_ResetLevelRenderSettings();
    struct Case {
        const char* argument;
        int on;
        const char* reply;
    } cases[] = {{"0", 0, "Level Normal maps are disabled!"},   {"", 1, "Level Normal maps are enabled!"},
                 {"0x", 0, "Level Normal maps are disabled!"},  {"2", 1, "Level Normal maps are enabled!"},
                 {"off", 0, "Level Normal maps are disabled!"}, {nullptr, 1, "Level Normal maps are enabled!"}};
    // The expected states alternate, so each command has to change what the one before left. Empty
    // and null both arrive while the maps are off and turn them on, whereas "0x" and "off" turn
    // them off.
    for (const Case& c : cases) {
        EXPECT_STREQ(V3D_CommandLevelNormalMaps(c.argument), c.reply) << (c.argument ? c.argument : "null");
        EXPECT_EQ(V3D_GetLevelNormalMaps(), c.on);
    }
}

}  // namespace
