// Texture records: reference counts, cube and 2D device data, unloading, the texture lists and preloading.
#include "platform/os/time_source.h"
#include "render/tests/render_test_support.h"

using namespace gfx;
using namespace rtest;

namespace {

// Checks texture records against the device calls they cause. The render test support keeps a log
// of those calls, which Log, Count and Find search, and the tests clear it when only later calls
// matter. The fixture opens the device and looks up the 32-bit format that most records here use.
// Fill and Texels lock level 0 to write and read whole images as 0xAARRGGBB values, so the tinted
// copy can be compared in one step.
class TextureTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Open();
        argb_ = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    }
    const V3DFORMAT* argb_ = nullptr;
};

TEST_F(TextureTest, RecordsCountsAndSizes) {
    V3DTEXTURE* t = V3D_NewTexture(argb_);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->lastUsedFrame, -2);
    EXPECT_EQ(t->modified, 1);
    ASSERT_EQ(V3D_CreateTextureData(t, 32, 16, 3, 2), 1);  // 2 to 5 faces make a cube
    EXPECT_EQ(t->faces, 6);
    // The size of a texture with several levels is estimated as 4/3 of level 0, not summed: 32 x
    // 16 x 4 x 6 = 12288, and 12288 x 4 / 3 = 16384.
    EXPECT_EQ(t->byteSize, 32 * 16 * 4 * 6 * 4 / 3);
    EXPECT_EQ(Log({"CreateCubeTexture"}).size(), 1u);
    // The earlier request for 3 faces was stored as 6, so this one matches and no second device
    // texture is made.
    ASSERT_EQ(V3D_CreateTextureData(t, 32, 16, 6, 2), 1);  // same shape: kept
    EXPECT_EQ(Count("Create"), 1);
    EXPECT_EQ(V3D_GetTextureCount(), 1);
    // The total counts one face of level 0, 2048 bytes, and not the 16384 of byteSize.
    EXPECT_EQ(V3D_GetTextureMemory(), 32 * 16 * 4);
    V3DTEXTURE* dxt = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_DXT1));
    ASSERT_EQ(V3D_CreateTextureData(dxt, 10, 6, 0, 1), 1);
    // Sizes round up to whole 4 x 4 blocks: 10 wide takes 3 and 6 high takes 2, giving 48 bytes.
    EXPECT_EQ(dxt->byteSize, 3 * 2 * 8);  // blocks of 8 bytes
    t->refCount = 2;
    EXPECT_EQ(V3D_ReleaseTexture(t), t);
    // The last release returns null and drops the record from the count, so t must not be used
    // after this.
    EXPECT_EQ(V3D_ReleaseTexture(t), nullptr);
    EXPECT_EQ(V3D_GetTextureCount(), 1);
    V3D_TextureOwnerInForce = "ui";
    V3D_SetTextureOwner(dxt);
    // The owner in force is global, so it is cleared before other textures pick it up; dxt keeps
    // the name it was given.
    V3D_TextureOwnerInForce = nullptr;
    EXPECT_STREQ(V3D_GetTextureOwner(dxt), "ui");
}

TEST_F(TextureTest, UnloadReleasesAtOnceForRenderTargetsAndWithPoolingOff) {
    V3DTEXTURE* target = V3D_CreateRenderTexture(argb_, 16, 16, 0);
    // The name is taken first, because unloading clears the record's device texture.
    const std::string name = Name(target->deviceTexture);
    V3D_UnloadTexture(target);
    EXPECT_NE(Find("Release " + name), -1);
    V3D_SetTexturePooling(0);
    V3DTEXTURE* t = V3D_NewTexture(argb_);
    V3D_CreateTextureData(t, 8, 8, 1, 1);
    const std::string plain = Name(t->deviceTexture);
    V3D_UnloadTexture(t);
    // Pooling is a global setting and is switched back on before the checks; EvictAndPreload
    // relies on it.
    V3D_SetTexturePooling(1);
    EXPECT_NE(Find("Release " + plain), -1);
    // The record itself outlives the unload; just its device data and size are cleared.
    EXPECT_EQ(t->deviceTexture, nullptr);
    EXPECT_EQ(t->width, 0);
}

TEST_F(TextureTest, EvictAndPreload) {
    V3DTEXTURE* a = V3D_NewTexture(argb_);
    V3DTEXTURE* b = V3D_NewTexture(argb_);
    // This record has no device data, so preloading must pass over it: three records, two draws.
    V3DTEXTURE* none = V3D_NewTexture(argb_);
    (void)none;
    V3D_CreateTextureData(a, 8, 8, 1, 1);
    V3D_CreateTextureData(b, 8, 8, 1, 1);
    V3D_SetTexture(b, 0);
    record::ClearLog();
    V3D_PreloadTextures();
    // One triangle for each texture with device data, in its own draw; the stage-0 texture is bound again.
    EXPECT_EQ(Log({"BeginScene", "Draw", "EndScene", "Present"}),
              (std::vector<std::string>{"BeginScene", "DrawIndexedPrimitive 4 0 0 3 0 1",
                                        "DrawIndexedPrimitive 4 3 0 3 3 1", "EndScene"}));
    EXPECT_EQ(V3D_GetStage0Texture(), b);
    V3D_UnloadTexture(a);  // pooled
    record::ClearLog();
    V3D_EvictTextures();
    EXPECT_EQ(Count("SetTexture"), 8);
    // The one release is that of the pooled texture of a; b keeps its own. The pool is then empty,
    // so expiring it finds 0.
    EXPECT_EQ(Count("Release tex"), 1);
    EXPECT_EQ(Count("EvictManagedResources"), 1);
    EXPECT_EQ(V3D_ExpireTexturePool(), 0);
}

// Writes the texels (memory order blue, green, red, alpha) into level 0.
void Fill(V3DTEXTURE* t, const std::vector<uint32_t>& argb) {
    void* bits = nullptr;
    int pitch = 0, slice = 0;
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(V3D_LockTexture(t, 0, 0, &bits, &pitch, &slice), 1);
    for (int y = 0; y < t->height; ++y)
        for (int x = 0; x < t->width; ++x) {
            // Values are taken row by row, so argb must hold at least width x height of them.
            const uint32_t v = argb[size_t(y * t->width + x)];
            auto* p = static_cast<uint8_t*>(bits) + y * pitch + x * 4;
            p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
        }
    V3D_UnlockTexture(t, 0, 0);
}

std::vector<uint32_t> Texels(V3DTEXTURE* t) {
    std::vector<uint32_t> out;
    void* bits = nullptr;
    int pitch = 0;
    if (!V3D_LockTextureRead(t, 0, 0, &bits, &pitch))
        return out;
    for (int y = 0; y < t->height; ++y)
        for (int x = 0; x < t->width; ++x) {
            const auto* p = static_cast<const uint8_t*>(bits) + y * pitch + x * 4;
            // The casts come before the shifts because a byte of 0x80 or more shifted by 24 would
            // not fit a signed int.
            out.push_back(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
        }
    V3D_UnlockTexture(t, 0, 0);
    return out;
}

TEST_F(TextureTest, TintedCopyScalesEachColourByItsTintOver256AndKeepsAlpha) {
    V3DTEXTURE* source = V3D_NewTexture(argb_);
    ASSERT_EQ(V3D_CreateTextureData(source, 2, 2, 1, 1), 1);
    // The third texel has alpha 0 and its red is still scaled, so the tint does not depend on
    // alpha.
    Fill(source, {0xFFFFFFFF, 0x80102030, 0x00FF0000, 0x7F0000FF});
    V3DTEXTURE* copy = V3D_CopyTextureTinted(source, 128, 255, 64);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, source);
    EXPECT_EQ(copy->width, 2);
    EXPECT_EQ(copy->height, 2);
    // 255 x 128 / 256 = 127, 255 x 255 / 256 = 254, 255 x 64 / 256 = 63; 0x10 x 128 / 256 = 8, 0x20 x 255 / 256 =
    // 31, 0x30 x 64 / 256 = 12.
    EXPECT_EQ(Texels(copy), (std::vector<uint32_t>{0xFF7FFE3F, 0x80081F0C, 0x007F0000, 0x7F00003F}));
    EXPECT_EQ(Texels(source)[1], 0x80102030u);  // the source is left as it was
    // Any other format is not copied; nor is a record without device data.
    V3DTEXTURE* dxt = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_DXT1));
    ASSERT_EQ(V3D_CreateTextureData(dxt, 4, 4, 1, 1), 1);
    EXPECT_EQ(V3D_CopyTextureTinted(dxt, 10, 10, 10), nullptr);
    EXPECT_EQ(V3D_CopyTextureTinted(V3D_NewTexture(argb_), 10, 10, 10), nullptr);
    EXPECT_EQ(V3D_CopyTextureTinted(nullptr, 10, 10, 10), nullptr);
}

}  // namespace
