// Declarations, append-or-discard buffer locks, shared buffers, draw binding caches, statistics and the drawn data.
#include "render/tests/render_test_support.h"

using namespace gfx;
using namespace rtest;

namespace {

// Runs vertex declarations, vertex and index buffers and the draw calls against a recording
// device, then compares the logged device calls, down to byte offsets and flags, with exact
// expected text. The fixture opens the device before each test. Tests that need other hardware
// shut down, reset the recorder, change the adapter's caps and open again, in that order. Buffers
// carry a write position and a restart flag from lock to lock, so the order of locks decides each
// logged offset, and draws in turn start from the latest lock.
class BufferTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Open();
    }
};

TEST_F(BufferTest, StandardDeclarationsHaveTheirFixedIdsAndStrides) {
    // Bytes per vertex, indexed by declaration id; the tests below take their byte sizes from it,
    // such as 16 for id 9, 64 for id 29 and 12 for id 30.
    const int kStrides[V3D_DECL_STANDARD_COUNT] = {32, 36, 40, 48, 56, 64, 76, 64, 76, 16, 28, 36, 44,  32, 32, 32,
                                                   40, 44, 48, 52, 52, 64, 32, 40, 48, 56, 88, 44, 152, 64, 12};
    for (int id = 0; id < V3D_DECL_STANDARD_COUNT; ++id) {
        V3DVERTEXDECL* d = V3D_VertexDecl_Get(id);
        ASSERT_NE(d, nullptr) << id;
        EXPECT_EQ(d->id, id);
        EXPECT_EQ(V3D_VertexDecl_GetStride(d), kStrides[id]) << id;
        EXPECT_NE(d->decl, nullptr) << id;
    }
    // Standard ids run from 0 to 30, so 31 is the first one past the table while no builder has
    // been made.
    EXPECT_EQ(V3D_VertexDecl_Get(31), nullptr);
    // Declaration 22: POSITIONT FLOAT4 at 0, COLOR0 at 16, COLOR1 at 20, TEXCOORD0 FLOAT2 at 24.
    const VertexElement* e = V3D_VertexDecl_Get(22)->elements;
    // Four real elements are followed by an end marker, which is recognised by stream 0xFF. The
    // last real one starts at 24 and takes 8 bytes, which gives the stride of 32 listed above.
    EXPECT_EQ((std::vector<int>{e[0].usage, e[1].offset, e[2].usageIndex, e[3].offset, e[4].stream}),
              (std::vector<int>{DECLUSAGE_POSITIONT, 16, 1, 24, 0xFF}));
}

TEST_F(BufferTest, DeclarationBuilderRefusals) {
    V3DVERTEXDECL* d = V3D_VertexDecl_New();
    ASSERT_NE(d, nullptr);
    // Builders are numbered after the standard declarations, so the first one gets the id equal to
    // their count.
    EXPECT_EQ(d->id, V3D_DECL_STANDARD_COUNT);
    V3DADAPTER* a = static_cast<V3DADAPTER*>(V3D_GetAdapters()->head->data);
    a->caps.declTypes = 0;  // the adapter lacks every optional type from here on
    EXPECT_EQ(V3D_VertexDecl_AddElement(0, DECLTYPE_FLOAT16_2, DECLUSAGE_TEXCOORD, 0, d), 0);
    EXPECT_EQ(V3D_VertexDecl_AddElement(0, 18, DECLUSAGE_TEXCOORD, 0, d), 0);
    // A refused element takes no slot, so the loop below still starts from an empty declaration.
    EXPECT_EQ(d->elementCount, 0);
    for (int i = 0; i < 23; ++i)
        EXPECT_EQ(V3D_VertexDecl_AddElement(0, DECLTYPE_FLOAT1, DECLUSAGE_TEXCOORD, i, d), 1);
    EXPECT_EQ(V3D_VertexDecl_AddElement(0, DECLTYPE_FLOAT1, DECLUSAGE_TEXCOORD, 0, d), 0);  // the 24th
    // 23 floats of 4 bytes make 92; the refused 24th added nothing to the stride.
    EXPECT_EQ(V3D_VertexDecl_GetStride(d), 92);
    // A second stream restarts the offset; a skip leaves a gap.
    V3DVERTEXDECL* two = V3D_VertexDecl_New();
    V3D_VertexDecl_AddElement(0, DECLTYPE_FLOAT3, DECLUSAGE_POSITION, 0, two);
    V3D_VertexDecl_AddElement(1, DECLTYPE_FLOAT4, DECLUSAGE_TEXCOORD, 1, two);
    V3D_VertexDecl_Skip(two, 4);
    V3D_VertexDecl_AddElement(1, DECLTYPE_D3DCOLOR, DECLUSAGE_COLOR, 0, two);
    EXPECT_EQ(two->elements[1].offset, 0);
    EXPECT_EQ(two->elements[2].offset, 20);
    // The stride sums both streams and the gap: 12 in stream 0, then 16 + 4 skipped + 4 in stream
    // 1, 36 in all.
    EXPECT_EQ(V3D_VertexDecl_GetStride(two), 36);
    // Only the next creation fails. The builder must survive that failure, so the same call can be
    // repeated and then returns the id.
    record::RefuseCalls("CreateVertexDeclaration", 1);
    EXPECT_EQ(V3D_VertexDecl_Create(two), -1);
    EXPECT_EQ(V3D_VertexDecl_Create(two), two->id);
    EXPECT_EQ(V3D_VertexDecl_Create(two), two->id);  // already created: no second device declaration
    // The refused attempt is not counted and the third call reached no device, which leaves one.
    EXPECT_EQ(Count("CreateVertexDeclaration"), 1);
    // Once the device declaration exists the element list is closed, since a late element would
    // make the two disagree.
    EXPECT_EQ(V3D_VertexDecl_AddElement(0, DECLTYPE_FLOAT1, DECLUSAGE_TEXCOORD, 0, two), 0);
    // Finding: a builder equal to standard declaration 30 (POSITION FLOAT3 alone).
    V3DVERTEXDECL* probe = V3D_VertexDecl_New();
    V3D_VertexDecl_AddElement(0, DECLTYPE_FLOAT3, DECLUSAGE_POSITION, 0, probe);
    // The match is by elements: the answer is the standard id, not the probe's own.
    EXPECT_EQ(V3D_VertexDecl_Find(probe), 30);
    V3D_VertexDecl_Free(probe);
    V3D_VertexDecl_Free(d);
    V3D_VertexDecl_Free(two);
}

TEST_F(BufferTest, DynamicLocksAppendThenDiscardWhenFullOrRestarted) {
    V3DVERTEXBUFFER* vb = V3D_CreateVertexBuffer(9, 100, 1, 0, 0);
    ASSERT_NE(vb, nullptr);
    const std::string n = Name(vb->buffer);
    EXPECT_EQ(V3D_LockVertexBuffer(vb, 101), nullptr);  // more than the capacity: refused, buffer unchanged
    // The refused lock did not use up the restart flag, so the next successful lock still
    // discards.
    EXPECT_EQ(vb->restart, 1);
    ASSERT_NE(V3D_LockVertexBuffer(vb, 40), nullptr);  // first lock discards (restart flag)
    ASSERT_NE(V3D_LockVertexBuffer(vb, 40), nullptr);  // appends without overwriting
    ASSERT_NE(V3D_LockVertexBuffer(vb, 30), nullptr);  // 80 + 30 > 100: discard, start at 0
    V3D_UnlockVertexBufferCount(vb, 10);               // gives back 20 of the 30
    // The discarding lock began at 0 and only 10 vertices were kept, so the next lock appends at
    // vertex 10, byte 160.
    EXPECT_EQ(vb->writePos, 10);
    ASSERT_NE(V3D_LockVertexBuffer(vb, 5), nullptr);
    const uint32_t disc = LOCK_DISCARD | LOCK_NOSYSLOCK, app = LOCK_NOOVERWRITE | LOCK_NOSYSLOCK;
    // Builds the expected log line from vertex counts; declaration 9 has 16 bytes per vertex, so
    // lock(40, 40, app) reads as offset 640, size 640.
    auto lock = [&](int first, int count, uint32_t flags) {
        char text[96];
        snprintf(text, sizeof text, "Lock %s %d %d 0x%X", n.c_str(), first * 16, count * 16, flags);
        return std::string(text);
    };
    EXPECT_EQ(Log({"Lock"}),
              (std::vector<std::string>{lock(0, 40, disc), lock(40, 40, app), lock(0, 30, disc), lock(10, 5, app)}));
    // Static buffers lock with NOSYSLOCK alone; ranges only on static buffers and within the capacity.
    V3DINDEXBUFFER* ib = V3D_CreateIndexBuffer(64, 0, 0, 1, 0);
    ASSERT_NE(ib, nullptr);
    record::ClearLog();
    // 60 + 4 ends exactly at the capacity of 64, while 61 + 4 is one index too far.
    EXPECT_NE(V3D_LockIndexRange(ib, 60, 4), nullptr);
    EXPECT_EQ(V3D_LockIndexRange(ib, 61, 4), nullptr);
    EXPECT_EQ(V3D_LockVertexRange(vb, 0, 1), nullptr);
    // Indices here are 4 bytes wide: 60 x 4 = 240 and 4 x 4 = 16. The two refused ranges never
    // reached the device.
    EXPECT_EQ(Log({"Lock"}), (std::vector<std::string>{"Lock " + Name(ib->buffer) + " 240 16 0x800"}));
    V3D_DestroyIndexBuffer(ib);
    V3D_DestroyVertexBuffer(vb);
}

TEST_F(BufferTest, SoftwareProcessingUsageRules) {
    // Pure device: the software flag never stays; the default adapter has hardware T&L, so nothing asks for it.
    V3DVERTEXBUFFER* vb = V3D_CreateVertexBuffer(0, 10, 0, 1, 1);
    ASSERT_NE(vb, nullptr);
    EXPECT_EQ(vb->usage, USAGE_WRITEONLY);
    // 10 vertices of declaration 0 at 32 bytes each make 320.
    EXPECT_EQ(Log({"CreateVertexBuffer"})[0], "CreateVertexBuffer 320 0x8 1 -> " + Name(vb->buffer));
    V3D_DestroyVertexBuffer(vb);
    // A mixed-processing device keeps it for shader-drawn buffers that need software processing.
    V3D_Shutdown();
    record::Reset();
    // The caps must be in place before Open, because the kind of vertex processing is settled when
    // the device is created.
    Adapter().caps.vertexShaderVersion = VertexShaderVersion(1, 1);
    Open();
    vb = V3D_CreateVertexBuffer(0, 10, 1, 1, 1);
    V3DINDEXBUFFER* ib = V3D_CreateIndexBuffer(10, 1, 0, 0, 1);
    EXPECT_EQ(vb->usage, USAGE_WRITEONLY | USAGE_DYNAMIC | USAGE_SOFTWAREPROCESSING);
    EXPECT_EQ(ib->usage, USAGE_WRITEONLY | USAGE_DYNAMIC | USAGE_SOFTWAREPROCESSING);
    EXPECT_EQ(V3D_CreateVertexBuffer(55, 10, 1, 0, 0), nullptr);  // no such declaration
    EXPECT_EQ(V3D_CreateVertexBuffer(0, 0, 1, 0, 0), nullptr);
}

TEST_F(BufferTest, DrawsBindThroughCachesAndCarryTheirVertices) {
    V3DVERTEXBUFFER* vb = nullptr;
    auto* v = static_cast<float*>(V3D_LockSharedVertexBuffer(30, &vb, 3));
    ASSERT_NE(v, nullptr);
    // Vertex k holds 3k, 3k + 1 and 3k + 2, so the recorded data shows which vertex each index
    // fetched.
    for (int i = 0; i < 9; ++i)
        v[i] = float(i);
    V3DINDEXBUFFER* ib = nullptr;
    auto* idx = static_cast<uint16_t*>(V3D_LockSharedIndexBuffer(3, &ib, 0));
    ASSERT_NE(idx, nullptr);
    idx[0] = 2, idx[1] = 0, idx[2] = 1;
    EXPECT_EQ(V3D_DrawIndexed(vb, ib, 0, 3, 0, 1), 0);
    EXPECT_EQ(V3D_DrawTriangles(vb, 1), 0);
    // The second draw uses the same declaration and vertex buffer, so it adds only its own draw
    // line and no binding calls.
    EXPECT_EQ(
        Log({"SetVertexDeclaration", "SetStreamSource", "SetIndices", "Draw"}),
        (std::vector<std::string>{"SetVertexDeclaration " + Name(V3D_VertexDecl_Get(30)->decl),
                                  "SetStreamSource 0 " + Name(vb->buffer) + " 0 12", "SetIndices " + Name(ib->buffer),
                                  "DrawIndexedPrimitive 4 0 0 3 0 1", "DrawPrimitive 4 0 1"}));
    // The indexed draw read vertices 2, 0, 1.
    const auto& call = record::GetLog()[size_t(Find("DrawIndexedPrimitive"))];
    // Three fetched vertices of 12 bytes each; the first is vertex 2, hence 6, 7, 8 below.
    ASSERT_EQ(call.data.size(), 36u);
    float first[3];
    memcpy(first, call.data.data(), 12);
    EXPECT_EQ((std::vector<float>{first[0], first[1], first[2]}), (std::vector<float>{6, 7, 8}));
    // The second lock appends: indexed draws start at the lock starts.
    record::ClearLog();
    ASSERT_NE(V3D_LockSharedVertexBuffer(30, &vb, 3), nullptr);
    ASSERT_NE(V3D_LockSharedIndexBuffer(3, &ib, 0), nullptr);
    V3D_DrawIndexed(vb, ib, 1, 3, 0, 1);
    // Both locks start at element 3. The base vertex is 3 plus the caller's 1, so 4, and the start
    // index is 3 plus 0.
    EXPECT_EQ(Log({"Draw"}), (std::vector<std::string>{"DrawIndexedPrimitive 4 4 0 3 3 1"}));
    // Clearing the log leaves the statistics alone, so the two draws before it still count.
    EXPECT_EQ(V3D_GetFrameStat(V3D_STAT_DRAWCALLS), 3);
    EXPECT_EQ(V3D_GetFrameStat(V3D_STAT_PRIMITIVES), 3);
}

TEST_F(BufferTest, TriangleHistogramAndEmptyDraws) {
    // 6000 vertices are just enough for the largest draw, 2000 triangles of 3 vertices.
    V3DVERTEXBUFFER* vb = V3D_CreateVertexBuffer(30, 6000, 0, 0, 0);
    V3D_BeginFrame(0, 0, 0);
    V3D_DrawTriangles(vb, 45);
    V3D_DrawTriangles(vb, 2000);
    V3D_DrawTriangles(vb, 29);
    V3D_DrawTriangles(vb, 0);
    // Buckets follow draw size: 29 triangles fall in bucket 0, 45 in bucket 1 and 2000 in bucket
    // 29. The empty draw is counted nowhere, or bucket 0 would hold 2.
    EXPECT_EQ(V3D_GetTriangleHistogram(0), 1);
    EXPECT_EQ(V3D_GetTriangleHistogram(1), 1);
    EXPECT_EQ(V3D_GetTriangleHistogram(29), 1);
    EXPECT_EQ(V3D_GetFrameStat(V3D_STAT_DRAWCALLS), 3);
    // 45 + 2000 + 29 = 2074.
    EXPECT_EQ(V3D_GetFrameStat(V3D_STAT_PRIMITIVES), 2074);
    V3D_EndFrame(0);
}

TEST_F(BufferTest, InstancedDrawNeedsInstancing) {
    V3DVERTEXBUFFER* geo = V3D_CreateVertexBuffer(0, 4, 0, 1, 0);
    V3DVERTEXBUFFER* inst = V3D_CreateVertexBuffer(29, 4, 1, 1, 0);
    V3DINDEXBUFFER* ib = V3D_CreateIndexBuffer(6, 0, 1, 0, 0);
    ASSERT_NE(V3D_LockVertexBuffer(inst, 2), nullptr);
    // The second lock appends after the first two instances, so the draw must read from instance
    // 2: 2 x 64 = byte 128 on stream 1.
    ASSERT_NE(V3D_LockVertexBuffer(inst, 2), nullptr);
    EXPECT_EQ(V3D_DrawIndexedInstanced(geo, inst, 0, 4, 2, ib, 0, 2, nullptr), 0);
    // In Direct3D 9 terms, 0x40000002 repeats the indexed geometry for 2 instances and 0x80000001
    // advances stream 1 once per instance. Both frequencies go back to 1 and stream 1 is unbound
    // afterwards, otherwise later plain draws would inherit the instancing state.
    EXPECT_EQ(
        Log({"SetStreamSource", "DrawIndexed"}),
        (std::vector<std::string>{
            "SetStreamSource 0 " + Name(geo->buffer) + " 0 32", "SetStreamSource 1 " + Name(inst->buffer) + " 128 64",
            "SetStreamSourceFreq 0 0x40000002", "SetStreamSourceFreq 1 0x80000001", "DrawIndexedPrimitive 4 0 0 4 0 2",
            "SetStreamSourceFreq 0 0x1", "SetStreamSourceFreq 1 0x1", "SetStreamSource 1 null 0 0"}));
    // 2 triangles times 2 instances.
    EXPECT_EQ(V3D_GetFrameStat(V3D_STAT_PRIMITIVES), 4);
    // Without instancing nothing is drawn.
    V3D_Shutdown();
    record::Reset();
    Adapter().caps.vertexShaderVersion = VertexShaderVersion(2, 0);
    Open();
    geo = V3D_CreateVertexBuffer(0, 4, 0, 1, 0);
    inst = V3D_CreateVertexBuffer(29, 4, 1, 1, 0);
    ib = V3D_CreateIndexBuffer(6, 0, 1, 0, 0);
    EXPECT_EQ(V3D_HasHardwareInstancing(), 0);
    // The return value is 0 here as well, so it does not tell a caller whether anything was drawn;
    // the log count does.
    EXPECT_EQ(V3D_DrawIndexedInstanced(geo, inst, 0, 4, 2, ib, 0, 2, nullptr), 0);
    EXPECT_EQ(Count("DrawIndexed"), 0);
}

}  // namespace
