// The recording backend: backend selection, the log, refused calls, device loss and reset, and object lifetimes.
#include <gtest/gtest.h>

#include "platform/gfx/gfx.h"
#include "platform/gfx/record/record_backend.h"

using namespace gfx;

namespace {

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
    record::GetMachine().libraryMissing = true;
    EXPECT_EQ(LoadFactoryMaker(), nullptr);
    record::Reset();
}

TEST_F(RecordBackendTest, LocksReturnCpuMemoryAndDrawsCarryVertices) {
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(48, USAGE_DYNAMIC, POOL_DEFAULT, &vb), kOk);
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(16, 32, &data, LOCK_DISCARD), kOk);
    float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    memcpy(data, values, 32);
    EXPECT_EQ(vb->Lock(0, 4, &data, 0), kErrInvalidCall);  // already locked
    vb->Unlock();
    EXPECT_EQ(vb->Lock(40, 16, &data, 0), kErrInvalidCall);  // past the end
    device_->SetStreamSource(0, vb, 0, 16);
    device_->DrawPrimitive(PT_LINELIST, 1, 1);
    const record::Call& draw = record::GetLog().back();
    EXPECT_EQ(draw.text, "DrawPrimitive 2 1 1");
    ASSERT_EQ(draw.data.size(), 32u);
    EXPECT_EQ(memcmp(draw.data.data(), values, 32), 0);
    device_->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
}

TEST_F(RecordBackendTest, RefusedCallsAndResetNeedsDefaultPoolReleased) {
    record::RefuseCalls("CreateQuery", 1);
    Query* q = nullptr;
    EXPECT_NE(device_->CreateQuery(QUERYTYPE_OCCLUSION, &q), kOk);
    ASSERT_EQ(device_->CreateQuery(QUERYTYPE_OCCLUSION, &q), kOk);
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
    EXPECT_EQ(device_->Reset(&p), kOk);
    EXPECT_EQ(device_->TestCooperativeLevel(), kOk);
}

}  // namespace

namespace {

TEST_F(RecordBackendTest, ReadBackCopiesTheRenderTarget) {
    Surface* back = nullptr;
    ASSERT_EQ(device_->GetBackBuffer(0, 0, &back), kOk);
    LockedRect locked{};
    Rect rect{2, 1, 4, 3};
    ASSERT_EQ(back->LockRect(&locked, &rect, 0), kOk);
    EXPECT_EQ(locked.pitch, 64 * 4);
    static_cast<uint8_t*>(locked.bits)[0] = 0xAB;  // pixel (2, 1)
    back->UnlockRect();
    Rect outside{60, 0, 65, 1};
    EXPECT_EQ(back->LockRect(&locked, &outside, 0), kErrInvalidCall);
    Surface* copy = nullptr;
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(64, 32, FMT_A8R8G8B8, POOL_SYSTEMMEM, &copy), kOk);
    ASSERT_EQ(device_->GetRenderTargetData(back, copy), kOk);
    ASSERT_EQ(copy->LockRect(&locked, nullptr, LOCK_READONLY), kOk);
    EXPECT_EQ(static_cast<uint8_t*>(locked.bits)[(1 * 64 + 2) * 4], 0xAB);
    copy->UnlockRect();
    copy->Release();
    back->Release();
    EXPECT_EQ(device_->ShowCursor(1), 0);
    EXPECT_EQ(device_->ShowCursor(0), 1);
}

}  // namespace
