// Deferred render states, stage/sampler caches, texture binding with substitutes, state blocks and the batch flushes
// they cause.
#include "render/tests/render_test_support.h"

using namespace gfx;
using namespace rtest;

namespace {

// Checks which device calls the state caches let through, and when. Render states are held back
// until a flush, which first draws the queued triangles, while stage and sampler states are
// compared with the cache and sent at once. Texture binding depends on whether a texture is
// modified, locked or without data, and recording a state block bypasses the caches until the
// block is applied. The tests queue or set something and then compare the recorded log, which
// starts empty because Open() clears it.
class StateCacheTest : public DeviceTest {
protected:
    // The base SetUp() must run first: it resets the recording machine on which Open() then
    // creates the context.
    void SetUp() override {
        DeviceTest::SetUp();
        Open();
    }
    // Uses EXPECT because a fatal assertion cannot return from a function with a result. The
    // texture is one level, one face, and starts out modified, so its first binding also logs a
    // dirty region.
    V3DTEXTURE* MakeTexture(int size = 64) {
        V3DTEXTURE* t = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
        EXPECT_EQ(V3D_CreateTextureData(t, size, size, 1, 1), 1);
        return t;
    }
    // Writes straight into the vertices handed out by the batch; the draw call itself waits for a
    // flush.
    static void Triangle(V3DTEXTURE* t) {
        V3DTLVERTEX* v = V3D_AllocPolygon(3, t);
        ASSERT_NE(v, nullptr);
        for (int i = 0; i < 3; ++i)
            v[i] = V3DTLVERTEX{float(i), float(i * 2), 0, 1, 0xFF00FF00u, 0, 0, 0};
    }
};

TEST_F(StateCacheTest, DirtyStatesGoOutInAscendingOrderAfterTheBatch) {
    V3DTEXTURE* t = MakeTexture();
    Triangle(t);
    // Drops what creating and queueing logged, so that the empty log expected below speaks for the
    // four setters alone.
    record::ClearLog();
    // Changed while triangles are queued: they must be drawn with the old values first.
    V3D_SetRenderState(RS_TEXTUREFACTOR, 5);     // 60
    V3D_SetRenderState(RS_BLENDOPALPHA, 2);      // 209
    V3D_SetRenderState(RS_ZENABLE, 0);           // 7
    V3D_SetRenderState(RS_ALPHABLENDENABLE, 1);  // 27
    EXPECT_TRUE(Log().empty());
    V3D_FlushBatch();
    // The states were set in the order 60, 209, 7, 27 but leave as 7, 27, 60, 209, after the draw
    // that still needs the old values.
    EXPECT_EQ(Log({"DrawIndexedPrimitive", "SetRenderState"}),
              (std::vector<std::string>{"DrawIndexedPrimitive 4 0 0 3 0 1", "SetRenderState 7 0", "SetRenderState 27 1",
                                        "SetRenderState 60 5", "SetRenderState 209 2"}));
}

TEST_F(StateCacheTest, ValueSetBackBeforeDrawingSendsNothing) {
    // The setter returns the previous value: 1 at first, then the 0 just stored. The state ends
    // where the device already has it, so the flush finds no difference.
    EXPECT_EQ(V3D_SetRenderState(RS_ZWRITEENABLE, 0), 1u);
    EXPECT_EQ(V3D_SetRenderState(RS_ZWRITEENABLE, 1), 0u);
    V3D_FlushRenderStates();
    V3D_SetRenderState(RS_FOGCOLOR, 0x123);
    V3D_SetRenderState(RS_FOGCOLOR, 0x456);
    V3D_FlushStatesIfDirty();
    // Two writes before one flush leave a single call with the last value; 0x456 is 1110.
    EXPECT_EQ(Log(), (std::vector<std::string>{"SetRenderState 34 1110"}));
    // Out-of-range states are ignored.
    EXPECT_EQ(V3D_SetRenderState(256, 1), 0u);
}

TEST_F(StateCacheTest, StateChangeBetweenPolygonsSplitsTheBatch) {
    V3DTEXTURE* t = MakeTexture();
    Triangle(t);
    V3D_SetRenderState(RS_CULLMODE, CULL_CW);
    Triangle(t);  // the dirty state forces the first triangle out before this one queues
    V3D_FlushBatch();
    // The second draw has base vertex 3 and start index 3, so it continues in the buffers behind
    // the first triangle instead of starting over.
    EXPECT_EQ(Log({"DrawIndexedPrimitive", "SetRenderState"}),
              (std::vector<std::string>{"DrawIndexedPrimitive 4 0 0 3 0 1", "SetRenderState 22 2",
                                        "DrawIndexedPrimitive 4 3 0 3 3 1"}));
}

TEST_F(StateCacheTest, StageAndSamplerStatesAreFilteredAndWrittenThrough) {
    EXPECT_EQ(V3D_SetTextureStageState(2, TSS_COLOROP, TOP_DISABLE), TOP_DISABLE);  // already the value
    // Returns the old value, wrap, and sends the new one without any flush. The repeat returns
    // clamp and is filtered, hence the single log entry.
    EXPECT_EQ(V3D_SetSamplerState(1, SAMP_ADDRESSU, TADDRESS_CLAMP), TADDRESS_WRAP);
    EXPECT_EQ(V3D_SetSamplerState(1, SAMP_ADDRESSU, TADDRESS_CLAMP), TADDRESS_CLAMP);
    EXPECT_EQ(V3D_SetTextureStageState(8, TSS_COLOROP, 1), 0u);  // no stage 8
    EXPECT_EQ(Log(), (std::vector<std::string>{"SetSamplerState 1 1 3"}));
}

TEST_F(StateCacheTest, ModifiedTextureRebindsAndLockedOneDrawsThroughSubstitute) {
    V3DTEXTURE* t = MakeTexture();
    V3DTEXTURE* sub = MakeTexture(8);
    V3D_SetTextureSubstitute(t, sub);
    record::ClearLog();
    V3D_SetTexture(t, 0);
    V3D_SetTexture(t, 0);  // bound and clean: nothing
    const std::string tn = Name(t->deviceTexture), sn = Name(sub->deviceTexture);
    // A new texture counts as modified: its dirty region is added before the binding. The second
    // call finds it bound and clean.
    EXPECT_EQ(Log({"AddDirtyRect", "SetTexture "}),
              (std::vector<std::string>{"AddDirtyRect " + tn + " 0", "SetTexture 0 " + tn}));
    EXPECT_EQ(t->modified, 0);
    record::ClearLog();
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_EQ(V3D_LockTexture(t, 0, 0, &bits, &pitch, nullptr), 1);
    // 64 texels of 4 bytes in a row.
    EXPECT_EQ(pitch, 64 * 4);
    V3D_SetTexture(t, 0);  // locked and modified: the substitute
    EXPECT_EQ(V3D_GetStage0Texture(), sub);
    V3D_UnlockTexture(t, 0, 0);
    V3D_SetTexture(t, 0);  // modified again: rebound with a dirty region
    // The stage is emptied before the substitute is bound, and the substitute needs a dirty region
    // too, as this is its first binding. After the unlock, t is still modified and so goes through
    // the same steps again.
    EXPECT_EQ(Log({"AddDirtyRect", "SetTexture "}),
              (std::vector<std::string>{"SetTexture 0 null", "AddDirtyRect " + sn + " 0", "SetTexture 0 " + sn,
                                        "AddDirtyRect " + tn + " 0", "SetTexture 0 " + tn}));
    // A texture without device data and without substitute unbinds the stage.
    V3DTEXTURE* empty = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
    V3D_SetTexture(empty, 0);
    EXPECT_EQ(V3D_GetStage0Texture(), nullptr);
}

TEST_F(StateCacheTest, StateBlockRecordsCommandsAndFixesCachesOnApply) {
    V3DSTATEBLOCK* block = V3D_CreateStateBlock();
    ASSERT_NE(block, nullptr);
    V3D_BeginStateBlock(block);
    // While recording, the call returns the value passed in, not the cached 0, and the cache keeps
    // its 0 until the block is applied.
    EXPECT_EQ(V3D_SetRenderState(RS_LIGHTING, 1), 1u);       // recording bypasses the cache
    // Filtering this out would make the block depend on the state at recording time: applied later
    // over another value, it would leave that value in place.
    V3D_SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);  // same value: still recorded
    V3D_SetSamplerState(2, SAMP_MAGFILTER, TEXF_LINEAR);
    V3D_SetTexture(nullptr, 3);
    V3D_EndStateBlock(block);
    EXPECT_EQ(block->commandCount, 4);
    EXPECT_EQ(V3D_GetRenderState(RS_LIGHTING), 0u);
    // Even the render state, otherwise deferred, reaches the device between begin and end, since
    // the block captures what is sent there.
    EXPECT_EQ(Log({"SetRenderState", "SetTextureStageState", "SetSamplerState", "SetTexture ", "BeginStateBlock",
                   "EndStateBlock"}),
              (std::vector<std::string>{"BeginStateBlock", "SetRenderState 137 1", "SetTextureStageState 0 1 4",
                                        "SetSamplerState 2 5 2", "SetTexture 3 null",
                                        "EndStateBlock -> " + Name(block->block)}));
    // Change the cache away from the recorded values; applying the block puts the caches back in line.
    V3D_SetSamplerState(2, SAMP_MAGFILTER, TEXF_POINT);
    V3D_ApplyStateBlock(block);
    EXPECT_EQ(V3D_GetRenderState(RS_LIGHTING), 1u);
    EXPECT_EQ(V3D_GetSamplerState(2, SAMP_MAGFILTER), TEXF_LINEAR);
    record::ClearLog();
    // The cache took over the 1 from the block, so setting it again is no change. With a stale 0
    // the flush would send it once more.
    V3D_SetRenderState(RS_LIGHTING, 1);
    V3D_FlushRenderStates();
    EXPECT_TRUE(Log({"SetRenderState"}).empty());
}

}  // namespace
