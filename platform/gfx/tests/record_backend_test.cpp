// The recording backend: backend selection, the log, refused calls, device loss and reset, and object lifetimes.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gfx/gfx.h"
#include "platform/gfx/record/record_backend.h"

using namespace gfx;

namespace {

// Drives the recording backend through the ordinary device interface and checks its answers, its
// call log and the memory it hands out. Each fixture test resets the backend's shared state, makes
// a factory and a 64 by 32 device, and releases both at the end. The teardown then requires that
// no object is left alive, so a test must release whatever it created. Log entries, refusals and
// device loss are steered through the record functions, while the calls under test go through the
// device.
class RecordBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        record::Reset();
        factory_ = LoadFactoryMaker()(32);
        PresentParameters p{};
        p.backBufferWidth = 64;
        p.backBufferHeight = 32;
        ASSERT_EQ(factory_->CreateDevice(0, DEVTYPE_HAL, 1, CREATE_HARDWARE_VERTEXPROCESSING, &p, &device_), kOk);
    }
    void TearDown() override {
        // The live count is checked last, after the device and the factory are gone, so anything
        // still counted was left by the test body.
        device_->Release();
        factory_->Release();
        EXPECT_EQ(record::LiveObjects(), 0);
    }
    Factory* factory_ = nullptr;
    Device* device_ = nullptr;
};

TEST(BackendTable, SelectionByName) {
    EXPECT_STREQ(SelectedBackend(), "record");
    EXPECT_FALSE(SelectBackend("nope"));
    EXPECT_TRUE(SelectBackend("record"));
    EXPECT_STREQ(Backends()[0].name, "record");
    record::Reset();
    // A missing library shows up as a null factory maker rather than as a failing call later.
    record::GetMachine().libraryMissing = true;
    EXPECT_EQ(LoadFactoryMaker(), nullptr);
    // The fixture calls the result of LoadFactoryMaker without a null check, so the
    // missing-library setting must not outlive this test.
    record::Reset();
}

TEST_F(RecordBackendTest, CompressedLevelsLockAsRowsOfBlocks) {
    struct Case {
        uint32_t format, width, height, level;
        int32_t pitch;
    } cases[] = {
        {FMT_DXT1, 8, 8, 0, 16},      // two blocks of 8 bytes a row
        {FMT_DXT1, 8, 8, 3, 8},       // 1 by 1 still takes a whole block
        {FMT_DXT5, 16, 4, 0, 64},     // four blocks of 16 bytes
        {FMT_DXT5, 16, 4, 4, 16},     // 1 by 1
        {FMT_A8R8G8B8, 8, 8, 1, 16},  // 4 by 4 texels of 4 bytes
    };
    for (const Case& c : cases) {
        Texture* texture = nullptr;
        // A level count of 0 asks for the whole mip chain, which the cases rely on: 16 by 4 has
        // levels 0 to 4, the last being 1 by 1.
        ASSERT_EQ(device_->CreateTexture(c.width, c.height, 0, 0, c.format, POOL_MANAGED, &texture), kOk);
        LockedRect locked{};
        ASSERT_EQ(texture->LockRect(0, c.level, &locked, 0), kOk);
        EXPECT_EQ(locked.pitch, c.pitch) << c.format << " level " << c.level;
        // The whole last row of blocks is writable (ASan checks it).
        const uint32_t lh = (c.height >> c.level) ? (c.height >> c.level) : 1;
        // A compressed level is counted in rows of 4 by 4 blocks, rounded up: height 8 gives (8 +
        // 3) / 4 = 2 rows, height 1 still gives 1.
        const uint32_t rows = c.format == FMT_A8R8G8B8 ? lh : (lh + 3) / 4;
        memset(static_cast<uint8_t*>(locked.bits), 0xAB, size_t(locked.pitch) * rows);
        texture->UnlockRect(0, c.level);
        texture->Release();
    }
}

// Texture memory is zero when made, also where a released texture of the same size gave its memory back.
TEST_F(RecordBackendTest, NewTexturesReadZeroAfterOthersOfTheirSizeWereReleased) {
    // The first round may get fresh memory; the later two follow the release of an equal texture
    // filled with 0xAB, so memory reused without clearing would fail.
    for (int round = 0; round < 3; ++round) {
        Texture* texture = nullptr;
        ASSERT_EQ(device_->CreateTexture(64, 32, 0, 0, FMT_A8R8G8B8, POOL_MANAGED, &texture), kOk);
        for (uint32_t level = 0; level < texture->GetLevelCount(); ++level) {
            LockedRect locked{};
            ASSERT_EQ(texture->LockRect(0, level, &locked, 0), kOk);
            // The width 64 needs one more halving than the height 32, so at level 6 the shift
            // gives 0 and the height is held at 1.
            const uint32_t rows = (32u >> level) ? (32u >> level) : 1;
            const auto* bytes = static_cast<const uint8_t*>(locked.bits);
            for (size_t i = 0; i < size_t(locked.pitch) * rows; ++i)
                ASSERT_EQ(bytes[i], 0) << "round " << round << " level " << level << " byte " << i;
            memset(locked.bits, 0xAB, size_t(locked.pitch) * rows);
            texture->UnlockRect(0, level);
        }
        texture->Release();
    }
}

TEST_F(RecordBackendTest, LocksReturnCpuMemoryAndDrawsCarryVertices) {
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(48, USAGE_DYNAMIC, POOL_DEFAULT, &vb), kOk);
    void* data = nullptr;
    // The lock starts at byte 16, which is vertex 1 at the stride of 16 used below. The draw of
    // one line from vertex 1 takes two vertices, exactly the 32 bytes written here.
    ASSERT_EQ(vb->Lock(16, 32, &data, LOCK_DISCARD), kOk);
    float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    memcpy(data, values, 32);
    EXPECT_EQ(vb->Lock(0, 4, &data, 0), kErrInvalidCall);  // already locked
    vb->Unlock();
    EXPECT_EQ(vb->Lock(40, 16, &data, 0), kErrInvalidCall);  // past the end
    device_->SetStreamSource(0, vb, 0, 16);
    device_->DrawPrimitive(PT_LINELIST, 1, 1);
    const record::Call& draw = record::GetLog().back();
    // The text is the call's name, the primitive type (2 for a line list), the first vertex and
    // the primitive count.
    EXPECT_EQ(draw.text, "DrawPrimitive 2 1 1");
    ASSERT_EQ(draw.data.size(), 32u);
    EXPECT_EQ(memcmp(draw.data.data(), values, 32), 0);
    // The stream is unbound before the buffer is released, so the device is not left with it as
    // its source.
    device_->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
}

// Without the log the device still works (locks, refusals, draws) but no call leaves an entry; with it back on,
// the next calls are recorded with their data again.
TEST_F(RecordBackendTest, UnloggedCallsLeaveNoEntryAndStillWork) {
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(32, 0, POOL_MANAGED, &vb), kOk);
    // Dropping the entries of the set-up calls lets the empty check, and later the count of two,
    // cover only what follows.
    record::ClearLog();
    record::GetMachine().keepLog = false;
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 32, &data, 0), kOk);
    const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    memcpy(data, values, 32);
    vb->Unlock();
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    device_->SetTransform(2, matrix);
    device_->SetVertexShaderConstantF(0, matrix, 4);
    device_->SetPixelShaderConstantF(0, matrix, 1);
    device_->SetStreamSource(0, vb, 0, 16);
    device_->DrawPrimitive(PT_LINELIST, 0, 1);
    // Refusals work with the log off too, and the refused call itself must leave no entry.
    record::RefuseCalls("CreateQuery", 1);
    Query* q = nullptr;
    EXPECT_NE(device_->CreateQuery(QUERYTYPE_OCCLUSION, &q), kOk);
    EXPECT_TRUE(record::GetLog().empty());

    record::GetMachine().keepLog = true;
    // Two registers of four floats are 32 bytes, the first two rows of the matrix. The start
    // register 3 appears in the text only and does not shift the data.
    device_->SetVertexShaderConstantF(3, matrix, 2);
    device_->DrawPrimitive(PT_LINELIST, 0, 1);
    ASSERT_EQ(record::GetLog().size(), 2u);
    const record::Call& constants = record::GetLog()[0];
    EXPECT_EQ(constants.text, "SetVertexShaderConstantF 3 2");
    ASSERT_EQ(constants.data.size(), 32u);
    EXPECT_EQ(memcmp(constants.data.data(), matrix, 32), 0);
    const record::Call& draw = record::GetLog()[1];
    ASSERT_EQ(draw.data.size(), 32u);
    // These vertices were written while the log was off, so the match shows that the unlogged lock
    // still stored them.
    EXPECT_EQ(memcmp(draw.data.data(), values, 32), 0);
    device_->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
}

TEST_F(RecordBackendTest, RefusedCallsAndResetNeedsDefaultPoolReleased) {
    // The count of 1 refuses just the next CreateQuery; the same call succeeds straight after.
    record::RefuseCalls("CreateQuery", 1);
    Query* q = nullptr;
    EXPECT_NE(device_->CreateQuery(QUERYTYPE_OCCLUSION, &q), kOk);
    ASSERT_EQ(device_->CreateQuery(QUERYTYPE_OCCLUSION, &q), kOk);
    // False means lost and not yet ready for a reset. SetResettable below moves the device on to
    // the state where TestCooperativeLevel asks for one.
    record::LoseDevice(false);
    EXPECT_EQ(device_->Present(nullptr, nullptr, 0), kErrDeviceLost);
    EXPECT_EQ(device_->TestCooperativeLevel(), kErrDeviceLost);
    uint32_t pixels = 0;
    EXPECT_EQ(q->GetData(&pixels, 4, 0), kErrDeviceLost);
    record::SetResettable(true);
    EXPECT_EQ(device_->TestCooperativeLevel(), kErrDeviceNotReset);
    PresentParameters p{};
    EXPECT_EQ(device_->Reset(&p), kErrInvalidCall);  // the query lives in the default pool
    q->Release();
    // The same call that was refused succeeds once the query is gone, and the device then reports
    // itself usable again.
    EXPECT_EQ(device_->Reset(&p), kOk);
    EXPECT_EQ(device_->TestCooperativeLevel(), kOk);
}

}  // namespace

namespace {

TEST_F(RecordBackendTest, ReadBackCopiesTheRenderTarget) {
    Surface* back = nullptr;
    ASSERT_EQ(device_->GetBackBuffer(0, 0, &back), kOk);
    LockedRect locked{};
    // Left, top, right, bottom: a 2 by 2 area whose first byte belongs to pixel (2, 1).
    Rect rect{2, 1, 4, 3};
    ASSERT_EQ(back->LockRect(&locked, &rect, 0), kOk);
    // The pitch is that of the whole 64-pixel surface, even though only part of it is locked.
    EXPECT_EQ(locked.pitch, 64 * 4);
    static_cast<uint8_t*>(locked.bits)[0] = 0xAB;  // pixel (2, 1)
    back->UnlockRect();
    Rect outside{60, 0, 65, 1};
    EXPECT_EQ(back->LockRect(&locked, &outside, 0), kErrInvalidCall);
    Surface* copy = nullptr;
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(64, 32, FMT_A8R8G8B8, POOL_SYSTEMMEM, &copy), kOk);
    ASSERT_EQ(device_->GetRenderTargetData(back, copy), kOk);
    ASSERT_EQ(copy->LockRect(&locked, nullptr, LOCK_READONLY), kOk);
    // The copy is locked whole, so the pixel is found from the surface's origin: (1 * 64 + 2) * 4
    // = byte 264.
    EXPECT_EQ(static_cast<uint8_t*>(locked.bits)[(1 * 64 + 2) * 4], 0xAB);
    copy->UnlockRect();
    copy->Release();
    back->Release();
    // ShowCursor returns the previous state, so the first call reports hidden and the second
    // reports shown.
    EXPECT_EQ(device_->ShowCursor(1), 0);
    EXPECT_EQ(device_->ShowCursor(0), 1);
}

}  // namespace
