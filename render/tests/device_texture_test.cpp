// Device textures: use counts, named records, volume data, moves, clearing, both mip-map generators, colour keys.
#include <cstring>

#include "render/tests/render_test_support.h"
#include "render/v3d_texture.h"

using namespace rtest;

namespace {

// Exercises texture records through their whole life: creation, use counting, moving, clearing,
// mip generation, resizing and release. Most tests create a record, give it data, run one
// operation, and then check the record's fields, the texels and the logged device calls. Filled
// writes texels through a write lock and Texel reads them back through a read lock, so both sides
// speak in {red, green, blue, alpha} whatever the memory order. Device objects are matched in the
// log by name, and that name has to be taken before the operation that releases them.
class DeviceTextureTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Open();
        argb_ = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // with a null format.
        ASSERT_NE(argb_, nullptr);
    }

    // A texture of width x height ARGB texels set by the function (red, green, blue, alpha of texel x, y).
    template <typename Fn>
    V3DTEXTURE* Filled(int width, int height, Fn texel) {
        V3DTEXTURE* t = V3D_NewTexture(argb_);
        EXPECT_EQ(V3D_CreateTextureData(t, width, height, 1, 1), 1);
        void* bits = nullptr;
        int pitch = 0;
        EXPECT_EQ(V3D_LockTexture(t, 0, 0, &bits, &pitch, nullptr), 1);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Left uninitialised, so the function passed in must set all four channels.
                int c[4];
                texel(x, y, c);
                // Rows are pitch bytes apart, which may be more than width * 4, so the row offset
                // must not be computed from the width.
                uint8_t* p = static_cast<uint8_t*>(bits) + y * pitch + x * 4;
                // A8R8G8B8 is a little-endian 32-bit value: blue lies in the lowest byte and alpha
                // in the highest. Values above 255 would wrap in the cast.
                p[0] = uint8_t(c[2]);
                p[1] = uint8_t(c[1]);
                p[2] = uint8_t(c[0]);
                p[3] = uint8_t(c[3]);
            }
        V3D_UnlockTexture(t, 0, 0);
        return t;
    }

    // Texel of a level as {red, green, blue, alpha}.
    static std::vector<int> Texel(V3DTEXTURE* t, int level, int x, int y) {
        void* bits = nullptr;
        int pitch = 0;
        EXPECT_EQ(V3D_LockTextureRead(t, level, 0, &bits, &pitch), 1);
        const uint8_t* p = static_cast<const uint8_t*>(bits) + y * pitch + x * 4;
        // The bytes are copied out before the unlock, since the pointer holds only while the level
        // is locked.
        std::vector<int> c = {p[2], p[1], p[0], p[3]};
        V3D_UnlockTexture(t, level, 0);
        return c;
    }

    const V3DFORMAT* argb_ = nullptr;
};

TEST_F(DeviceTextureTest, UseCountsLoadOnFirstAndUnloadOnLast) {
    V3DTEXTURE* t = V3D_NewTexture(argb_);
    ASSERT_EQ(V3D_CreateTextureData(t, 8, 8, 1, 1), 1);
    // Creating data does not count as a use, so the count is still 0 here and must not go
    // negative.
    EXPECT_EQ(V3D_RemoveTextureUse(t), 0);  // already 0: nothing
    // The result is 1 only when the count leaves 0; the second use returns 0 because the data is
    // already there.
    EXPECT_EQ(V3D_AddTextureUse(t), 1);
    EXPECT_EQ(V3D_AddTextureUse(t), 0);
    EXPECT_EQ(V3D_GetTextureUseCount(t), 2);
    EXPECT_EQ(V3D_RemoveTextureUse(t), 0);
    EXPECT_NE(t->deviceTexture, nullptr);
    // The last use going away frees the device texture and zeroes the size, but the record itself
    // stays valid and can be given data again.
    EXPECT_EQ(V3D_RemoveTextureUse(t), 1);
    EXPECT_EQ(t->deviceTexture, nullptr);
    EXPECT_EQ(t->width, 0);
    EXPECT_EQ(V3D_GetTextureUseCount(nullptr), 0);
}

TEST_F(DeviceTextureTest, NamedRecordsJoinTheListOnceAndLeaveOnRelease) {
    // Compared relative to the starting count, so records already in the list do not matter.
    int before = V3D_GetTextureCount();
    V3DTEXTURE* t = V3D_NewTextureNamed(argb_, "sky", 7);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->refCount, 1);
    EXPECT_EQ(V3D_GetTextureCount(), before + 1);
    // The record was created with one reference, so this release is the last: it leaves the list
    // and null comes back in place of the pointer.
    EXPECT_EQ(V3D_ReleaseTexture(t), nullptr);
    EXPECT_EQ(V3D_GetTextureCount(), before);
}

TEST_F(DeviceTextureTest, VolumeDataIsKeptForTheSameShapeAndNeverPooled) {
    V3DTEXTURE* flat = V3D_NewTexture(argb_);
    ASSERT_EQ(V3D_CreateVolumeTextureData(flat, 16, 16, 1), 1);  // depth below 2: a 2D texture
    EXPECT_EQ(Count("CreateVolumeTexture"), 0);
    EXPECT_EQ(flat->levels, 1);
    V3DTEXTURE* v = V3D_NewTexture(argb_);
    ASSERT_EQ(V3D_CreateVolumeTextureData(v, 16, 8, 4), 1);
    // The same shape again keeps the existing texture, hence one CreateVolumeTexture for two
    // calls.
    ASSERT_EQ(V3D_CreateVolumeTextureData(v, 16, 8, 4), 1);
    EXPECT_EQ(Count("CreateVolumeTexture"), 1);
    EXPECT_EQ(v->depth, 4);
    // 16 * 8 * 4 texels of 4 bytes, 2048 in all.
    EXPECT_EQ(v->byteSize, 16 * 8 * 4 * 4);
    const std::string name = Name(v->deviceTexture);
    V3D_UnloadTexture(v);
    // The release shows at once in the log. A 2D texture could instead be kept back in the reuse
    // pool when it is unloaded.
    EXPECT_NE(Find("Release " + name), -1);
}

TEST_F(DeviceTextureTest, MoveHandsTheDeviceTextureOver) {
    V3DTEXTURE* source = Filled(8, 4, [](int, int, int* c) { c[0] = 9, c[1] = 8, c[2] = 7, c[3] = 6; });
    V3DTEXTURE* target = V3D_NewTexture(argb_);
    // The target already has data of another size, so the move has to replace it and take over the
    // source's dimensions too.
    ASSERT_EQ(V3D_CreateTextureData(target, 2, 2, 1, 1), 1);
    // Remembered first, because the move clears the source's pointer.
    gfx::Texture* moved = source->deviceTexture;
    ASSERT_EQ(V3D_MoveTextureData(source, target), 1);
    EXPECT_EQ(target->deviceTexture, moved);
    EXPECT_EQ(target->width, 8);
    EXPECT_EQ(target->height, 4);
    EXPECT_EQ(target->byteSize, 8 * 4 * 4);
    EXPECT_EQ(source->deviceTexture, nullptr);
    EXPECT_EQ(source->width, 0);
    EXPECT_EQ(source->byteSize, 0);
    // The texels prove that the contents came along, not just the sizes.
    EXPECT_EQ(Texel(target, 0, 3, 2), (std::vector<int>{9, 8, 7, 6}));
    // Nothing left to move; render targets are refused either way.
    EXPECT_EQ(V3D_MoveTextureData(source, target), 0);
    V3DTEXTURE* rt = V3D_CreateRenderTexture(argb_, 8, 8, 0);
    EXPECT_EQ(V3D_MoveTextureData(target, rt), 0);
    EXPECT_EQ(V3D_MoveTextureData(rt, target), 0);
}

TEST_F(DeviceTextureTest, ClearWritesOpaqueBlackInTheTexturesFormat) {
    // Starts from varied values, alpha included, so a channel left unwritten would show up.
    V3DTEXTURE* t = Filled(4, 4, [](int x, int y, int* c) { c[0] = c[1] = c[2] = c[3] = x * 16 + y; });
    V3D_ClearTexture(t);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(Texel(t, 0, x, y), (std::vector<int>{0, 0, 0, 255}));
    const V3DFORMAT* rgb565 = V3D_GetFormatByCode(V3D_FMT_R5G6B5);
    ASSERT_NE(rgb565, nullptr);
    V3DTEXTURE* small = V3D_NewTexture(rgb565);
    ASSERT_EQ(V3D_CreateTextureData(small, 2, 1, 1, 1), 1);
    void* bits = nullptr;
    int pitch = 0;
    V3D_LockTexture(small, 0, 0, &bits, &pitch, nullptr);
    // The row is 2 texels of 2 bytes, so 8 bytes marks 4 beyond it. A clear that filled by pitch
    // instead of width would wipe the fifth byte checked below.
    memset(bits, 0xAB, 8);
    V3D_UnlockTexture(small, 0, 0);
    V3D_ClearTexture(small);
    V3D_LockTextureRead(small, 0, 0, &bits, &pitch);
    const uint8_t* p = static_cast<const uint8_t*>(bits);
    // Two 16-bit texels of black, and the bytes past the row untouched.
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3], p[4]}), (std::vector<int>{0, 0, 0, 0, 0xAB}));
    V3D_UnlockTexture(small, 0, 0);
    V3DTEXTURE* rt = V3D_CreateRenderTexture(argb_, 8, 8, 0);
    V3D_ClearTexture(rt);
    // A render target is cleared by a device fill on its surface, not through a lock; the colour
    // is alpha 255 with black.
    EXPECT_NE(Find("ColorFill " + Name(rt->surface) + " 0xFF000000"), -1);
}

TEST_F(DeviceTextureTest, BoxFilteredMipsAverageAndRound) {
    // Red of the four 2 x 2 blocks: {10,11,11,11} -> 11.25 -> 11, {1,2,2,2} -> 2, {1,1,1,2} -> 1, {0,0,0,255} -> 64.
    const int red[4][4] = {{10, 11, 1, 2}, {11, 11, 2, 2}, {1, 1, 0, 0}, {1, 2, 0, 255}};
    V3DTEXTURE* t = Filled(4, 4, [&](int x, int y, int* c) { c[0] = red[y][x], c[1] = 0, c[2] = 0, c[3] = 255; });
    ASSERT_EQ(V3D_GenerateMipmaps(t), 1);
    // 4 x 4 and 2 x 2: the chain stops there and has no 1 x 1 level.
    EXPECT_EQ(t->levels, 2);
    EXPECT_EQ(Texel(t, 0, 3, 3)[0], 255);  // level 0 is the old level 0
    EXPECT_EQ(Texel(t, 1, 0, 0)[0], 11);
    // 7 / 4 = 1.75, and adding 0.5 before truncation gives 2; plain truncation would give 1.
    EXPECT_EQ(Texel(t, 1, 1, 0)[0], 2);
    EXPECT_EQ(Texel(t, 1, 0, 1)[0], 1);
    EXPECT_EQ(Texel(t, 1, 1, 1)[0], 64);  // 255 / 4 = 63.75, + 0.5 truncated
    EXPECT_EQ(Texel(t, 1, 1, 1)[3], 255);
}

TEST_F(DeviceTextureTest, MipLevelCountFollowsTheSmallerSide) {
    V3DTEXTURE* t = V3D_NewTexture(argb_);
    ASSERT_EQ(V3D_CreateTextureData(t, 256, 64, 1, 1), 1);
    ASSERT_EQ(V3D_GenerateMipmaps(t), 1);
    // The sizes are 256x64, 128x32, 64x16, 32x8, 16x4 and 8x2. Halving ends once the smaller side
    // is 2.
    EXPECT_EQ(t->levels, 6);  // 256 x 64 down to 8 x 2
    EXPECT_EQ(t->width, 256);
    V3DTEXTURE* dxt = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_DXT1));
    ASSERT_EQ(V3D_CreateTextureData(dxt, 16, 16, 1, 1), 1);
    // An unchanged pointer shows that the texture was not rebuilt, which the return value 1 alone
    // would not tell.
    gfx::Texture* before = dxt->deviceTexture;
    EXPECT_EQ(V3D_GenerateMipmaps(dxt), 1);  // block-compressed: left alone
    EXPECT_EQ(dxt->deviceTexture, before);
    EXPECT_EQ(dxt->levels, 1);
    V3DTEXTURE* empty = V3D_NewTexture(argb_);
    // A record without data has nothing to filter, so both generators report failure.
    EXPECT_EQ(V3D_GenerateMipmaps(empty), 0);
    EXPECT_EQ(V3D_GenerateNormalMipmaps(empty), 0);
    // A side of 1 keeps its one level instead of asking for an unfilled full chain.
    V3DTEXTURE* line = V3D_NewTexture(argb_);
    ASSERT_EQ(V3D_CreateTextureData(line, 8, 1, 1, 1), 1);
    ASSERT_EQ(V3D_GenerateMipmaps(line), 1);
    EXPECT_EQ(line->levels, 1);
}

TEST_F(DeviceTextureTest, NormalMipsRenormaliseAndWeightCancelledBlocks) {
    // The top-left 2 x 2 of 127s decodes to zero vectors, which cancel: (0, 0, 1) with weight 0. Every other block
    // points along +x. Level 2 then sees three +x texels of weight 1 and the cancelled one of weight 0.
    V3DTEXTURE* t = Filled(8, 8, [](int x, int y, int* c) {
        bool zero = x < 2 && y < 2;
        c[0] = zero ? 127 : 255, c[1] = 127, c[2] = 127, c[3] = 9;
    });
    ASSERT_EQ(V3D_GenerateNormalMipmaps(t), 1);
    // 8 x 8, 4 x 4 and 2 x 2, so the cancelled block can influence one more level after its own.
    EXPECT_EQ(t->levels, 3);
    // The source level keeps its alpha of 9, while generated levels get 255.
    EXPECT_EQ(Texel(t, 0, 7, 7), (std::vector<int>{255, 127, 127, 9}));
    // Alpha is 255 even here, where the weight is 0, so the weight is not carried in the texel.
    EXPECT_EQ(Texel(t, 1, 0, 0), (std::vector<int>{128, 128, 255, 255}));
    // Zero is read from 127 but written as 128. That small offset is why green and blue are
    // slightly above zero in the next level's sum.
    EXPECT_EQ(Texel(t, 1, 3, 3), (std::vector<int>{255, 128, 128, 255}));
    // Sum of three (255/127 - 1, 128/127 - 1, 128/127 - 1), normalised: (0.99994, 0.00781, 0.00781) -> 254, 128,
    // 128. Counting the cancelled texel at full weight would have given blue 168.
    EXPECT_EQ(Texel(t, 2, 0, 0), (std::vector<int>{254, 128, 128, 255}));
}

TEST_F(DeviceTextureTest, ResizingARenderTargetRecreatesItOnlyWhenAsked) {
    V3DTEXTURE* rt = V3D_CreateRenderTexture(argb_, 16, 16, 0);
    ASSERT_NE(rt, nullptr);
    const std::string old = Name(rt->deviceTexture);
    // The last argument 0 only records the new size and drops the old texture; with 1, further
    // down, the texture is created as well.
    ASSERT_EQ(V3D_ResizeRenderTexture(rt, 32, 8, 0), 1);
    EXPECT_NE(Find("Release " + old), -1);
    EXPECT_EQ(rt->deviceTexture, nullptr);
    EXPECT_EQ(rt->width, 32);
    EXPECT_FLOAT_EQ(rt->invHeight, 0.125f);
    // Size, inverse size and byte count already describe the new shape although no device texture
    // exists yet: 32 * 8 * 4 = 1024.
    EXPECT_EQ(rt->byteSize, 32 * 8 * 4);
    gfx::record::ClearLog();
    ASSERT_EQ(V3D_ResizeRenderTexture(rt, 64, 64, 1), 1);
    ASSERT_NE(rt->surface, nullptr);
    EXPECT_EQ(Count("CreateTexture 64 64"), 1);
    V3DTEXTURE* plain = V3D_NewTexture(argb_);
    // A record that is not a render target is refused.
    EXPECT_EQ(V3D_ResizeRenderTexture(plain, 8, 8, 1), 0);
}

TEST_F(DeviceTextureTest, ColourKeyBytesAndFlag) {
    V3DTEXTURE* t = V3D_NewTexture(argb_);
    // Starting at -1, a value no key byte can take, shows that the getter really wrote all three.
    int r = -1, g = -1, b = -1;
    EXPECT_EQ(V3D_GetTextureColorKey(t, &r, &g, &b), 0);
    V3D_SetTextureColorKey(t, 255, 0, 128);
    EXPECT_EQ(V3D_GetTextureColorKey(t, &r, &g, &b), 1);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{255, 0, 128}));
    EXPECT_TRUE(t->flags & V3D_TEX_COLORKEY);
    V3D_ClearTextureColorKey(t);
    // Null outputs are accepted, so the call can serve just to ask whether a key is set.
    EXPECT_EQ(V3D_GetTextureColorKey(t, nullptr, nullptr, nullptr), 0);
}

TEST_F(DeviceTextureTest, ReadLocksLeaveTheModifiedMarkAlone) {
    V3DTEXTURE* t = V3D_NewTexture(argb_);
    ASSERT_EQ(V3D_CreateTextureData(t, 4, 4, 1, 1), 1);
    // Cleared first, so a mark seen afterwards could only come from the read lock.
    V3D_ClearTextureModified(t);
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_EQ(V3D_LockTextureRead(t, 0, 0, &bits, &pitch), 1);
    EXPECT_EQ(t->modified, 0);
    // Read locks are counted like write locks, so they need a matching unlock.
    EXPECT_EQ(t->lockCount, 1);
    // 0x8010 combines Direct3D's read-only flag 0x10 with 0x8000, which stops the lock from
    // marking the texture dirty.
    EXPECT_NE(Find("LockRect " + Name(t->deviceTexture) + " 0 0 0x8010"), -1);
    V3D_UnlockTexture(t, 0, 0);
    EXPECT_EQ(V3D_LockTextureRead(t, 9, 0, &bits, &pitch), 0);  // no such level: outputs zeroed
    // Both variables still held values from the earlier lock, so zeros here prove that the failed
    // call overwrote them.
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(pitch, 0);
}

}  // namespace
