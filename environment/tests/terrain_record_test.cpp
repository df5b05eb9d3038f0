// The environment's pools and settings, and the terrain record: creation, the patch index variants, the debug
// textures, the accessors and destruction.
#include <array>
#include <set>
#include <vector>

#include "core/alloc.h"
#include "environment/tests/terrain_test_support.h"
#include "render/v3d_buffers.h"
#include "render/v3d_texture.h"

namespace {

using TerrainEnvTest = TerrainTest;

// A null colour and an out-of-range cascade index take different paths: the first restores the
// default, the second changes nothing.
TEST_F(TerrainEnvTest, AmbientDefaultsAndCascadesIgnoreBadIndices) {
    const float grey[3] = {0.5f, 0.25f, 1.0f};
    V3D_SetTerrainAmbient(grey);
    float out[3];
    V3D_GetTerrainAmbient(out);
    EXPECT_EQ(out[1], 0.25f);
    // Null puts 50/255 back in all three channels, so the 0.25 just read must not survive in the
    // second one.
    V3D_SetTerrainAmbient(nullptr);
    V3D_GetTerrainAmbient(out);
    for (float c : out)
        EXPECT_FLOAT_EQ(c, 50.0f / 255.0f);

    float matrix[16];
    for (int i = 0; i < 16; ++i)
        matrix[i] = float(i + 1);
    V3DTERRAINENV& env = V3D_TerrainEnv();
    // The value is planted in a cascade other than the one set next, so the check on it shows that
    // setting one cascade clears this slot in the others too.
    env.cascades[1].record[19] = 7.0f;
    V3D_SetTerrainShadowCascade(2, matrix, 300.0f, nullptr, nullptr);
    EXPECT_EQ(env.cascades[2].record[15], 16.0f);
    EXPECT_EQ(env.cascades[2].split, 300.0f);
    EXPECT_EQ(env.cascades[1].record[19], 0.0f);  // every cascade's last value is reset
    // 4 is one past the last cascade and -1 is before the first. The split of 1 must land nowhere:
    // clamping 4 to 3 would show up in cascade 3, which was never set and still holds 0.
    for (int bad : {4, -1}) {
        V3D_SetTerrainShadowCascade(bad, nullptr, 1.0f, nullptr, nullptr);
        EXPECT_EQ(env.cascades[2].split, 300.0f);
        EXPECT_EQ(env.cascades[3].split, 0.0f);
    }
}

TEST_F(TerrainEnvTest, PatchBuffersAreReusedWithoutNewDeviceBuffers) {
    V3DTERRAINENV& env = V3D_TerrainEnv();
    V3DPATCHCACHE* patch = V3D_TakePatchBuffer();
    ASSERT_NE(patch, nullptr);
    EXPECT_EQ(env.patchBufferCount, 1);
    ASSERT_NE(patch->vertices, nullptr);
    EXPECT_EQ(patch->vertices->stride, 52);
    // A patch has 16 x 16 cells, hence 17 x 17 = 289 vertices.
    EXPECT_EQ(patch->vertices->capacity, 289);
    // A block hung on the patch by hand lets the release show that it detaches cut-outs as well.
    // The patch is still readable afterwards because releasing puts it on the free list instead of
    // destroying it.
    patch->cutouts = static_cast<V3DPATCHCUTOUTS*>(V3D_PoolAlloc(env.patchCutouts));
    EXPECT_EQ(V3D_ReleasePatchBuffer(patch), nullptr);
    EXPECT_EQ(patch->cutouts, nullptr);
    // The log is emptied here so that only the second take can add a CreateVertexBuffer entry.
    gfx::record::ClearLog();
    EXPECT_EQ(V3D_TakePatchBuffer(), patch);
    EXPECT_EQ(env.patchBufferCount, 1);
    EXPECT_TRUE(gfx::record::LogTexts({"CreateVertexBuffer"}).empty());
    V3D_ReleasePatchBuffer(patch);
    // The patch just released is the only free one, so dropping the first must leave the list
    // empty.
    V3D_DropFirstPatchBuffer();
    EXPECT_EQ(env.freePatches, nullptr);
}

TEST_F(TerrainEnvTest, ShutdownTwiceIsHarmlessAndFreesDeviceBuffers) {
    // Taking and releasing one patch leaves a device buffer on the free list, so the first
    // shutdown has something to free. The second one runs with the pools already gone.
    V3D_ReleasePatchBuffer(V3D_TakePatchBuffer());
    V3D_EnvironmentShutdown();
    V3D_EnvironmentShutdown();
    EXPECT_EQ(V3D_TerrainEnv().patchNodes, nullptr);
    EXPECT_EQ(V3D_TerrainEnv().initialised, 0);
    V3D_EnvironmentInit();
    EXPECT_EQ(V3D_TerrainEnv().initialised, 1);
    EXPECT_EQ(V3D_GetWaterRefresh(), 1);
}

// ---- Patch index variants ---------------------------------------------------------------------------------------

struct Point {
    double x, y;
};

// Vertices are numbered row by row, 17 to a row: index 20 is column 3, row 1.
Point Vertex(int index) {
    return {double(index % 17), double(index / 17)};
}

// Twice the signed area of a, b, c: positive when they turn counter-clockwise, which also means
// that c lies to the left of the line from a to b. The coverage test uses it both ways.
double Cross(Point a, Point b, Point c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

TEST(PatchIndices, VariantTableAndCoverage) {
    // The 16 extra entries keep their marker value unless the writer runs past the end.
    std::vector<uint16_t> indices(V3D_PATCH_INDEX_COUNT + 16, 0xBEEF);
    V3D_WritePatchIndices(indices.data());
    EXPECT_EQ(indices[V3D_PATCH_INDEX_COUNT], 0xBEEF);  // nothing past the buffer
    EXPECT_EQ(V3D_PatchVariants[0].firstIndex, 0);
    EXPECT_EQ(V3D_PatchVariants[0].triangleCount, 512);
    EXPECT_EQ(V3D_PatchVariants[15].triangleCount, 480);
    // Indices of one border strip: 90 (30 triangles) when its bit is clear, 66 (22 triangles) when
    // set. The inner 14 x 14 cells take the other 392 triangles, or 1176 indices. Variant 15 gives
    // 1176 + 4 x 66 = 1440 indices, which is 480 triangles.
    const int strips[2] = {90, 66};
    for (int v = 1; v < 16; ++v) {
        int expected = 1176;
        for (int bit = 0; bit < 4; ++bit)
            expected += strips[(v >> bit) & 1];
        EXPECT_EQ(V3D_PatchVariants[v].triangleCount * 3, expected) << v;
        // The variants lie end to end in one buffer, without gaps, and the last one ends exactly
        // at the buffer's size.
        EXPECT_EQ(V3D_PatchVariants[v].firstIndex,
                  V3D_PatchVariants[v - 1].firstIndex + 3 * V3D_PatchVariants[v - 1].triangleCount);
    }
    EXPECT_EQ(V3D_PatchVariants[15].firstIndex + 3 * V3D_PatchVariants[15].triangleCount, V3D_PATCH_INDEX_COUNT);

    // Every triangle turns counter-clockwise seen from +z, and the triangles of each variant cover each of the
    // 256 cells exactly once: a point in each quarter of each cell lies in exactly one triangle.
    for (int v = 0; v < 16; ++v) {
        const uint16_t* tri = indices.data() + V3D_PatchVariants[v].firstIndex;
        std::vector<int> hits(256 * 4, 0);
        for (int t = 0; t < V3D_PatchVariants[v].triangleCount; ++t, tri += 3) {
            Point a = Vertex(tri[0]), b = Vertex(tri[1]), c = Vertex(tri[2]);
            ASSERT_GT(Cross(a, b, c), 0.0) << "variant " << v << " triangle " << t;
            for (int cell = 0; cell < 256; ++cell) {
                for (int q = 0; q < 4; ++q) {
                    // The two diagonals cut a cell into four quarters, and each point lies inside
                    // one of them: bottom, right, top, left. Whichever diagonal splits the cell,
                    // no point falls on it.
                    const double offsets[4][2] = {{0.3, 0.1}, {0.9, 0.3}, {0.7, 0.9}, {0.1, 0.7}};
                    Point p{cell % 16 + offsets[q][0], cell / 16 + offsets[q][1]};
                    // The comparisons are strict, so a point on a shared edge would count for
                    // neither triangle. The winding assertion above makes the positive side the
                    // inside for all three edges.
                    if (Cross(a, b, p) > 0 && Cross(b, c, p) > 0 && Cross(c, a, p) > 0)
                        ++hits[cell * 4 + q];
                }
            }
        }
        // A count of 0 would be a gap and 2 an overlap.
        for (int i = 0; i < 256 * 4; ++i)
            ASSERT_EQ(hits[i], 1) << "variant " << v << " cell " << i / 4 << " sample " << i % 4;
    }
}

// ---- The record ----------------------------------------------------------------------------------------------------

TEST_F(TerrainTest, CreationSetsTheRecordAndTheIndexBuffer) {
    V3DTERRAIN* t = MakeTerrain();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, 3);
    EXPECT_EQ(t->triangleStep, 256);
    EXPECT_EQ(t->unitsPerSample, 250);
    // The height range starts inverted, so the first real height compared with it replaces both
    // ends.
    EXPECT_EQ(t->minHeight, 1e38f);
    EXPECT_EQ(t->maxHeight, -1e38f);
    EXPECT_EQ(t->volumesEnabled, 1);
    ASSERT_NE(t->indexBuffer, nullptr);
    EXPECT_EQ(t->indexBuffer->capacity, V3D_PATCH_INDEX_COUNT);
    EXPECT_EQ(t->vertexShaders, 1);
    EXPECT_EQ(t->pixelShaders, 1);
    for (double x : {0.0, 1000.0, -5.0})
        EXPECT_EQ(V3D_GetTerrainHeight(t, x, x), 0.0f);  // no heightfield yet
}

TEST_F(TerrainTest, DebugTexturesHoldThePatternAndASecondCreationReleasesThem) {
    MakeTerrain();
    V3DTEXTURE* slot2 = V3D_GetTerrainDebugTexture(2);
    ASSERT_NE(slot2, nullptr);
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_TRUE(V3D_LockTexture(slot2, 0, 0, &bits, &pitch, nullptr));
    // Rows are found through the pitch returned by the lock, which may be larger than 256 x 4
    // bytes.
    auto texel = [&](int row, int column) {
        uint32_t v;
        memcpy(&v, static_cast<uint8_t*>(bits) + row * pitch + column * 4, 4);
        return v;
    };
    EXPECT_EQ(texel(0, 17), 0xFFFFFFFFu);
    EXPECT_EQ(texel(254, 17), 0x00000000u);
    EXPECT_EQ(texel(100, 1), 0xFF000000u);
    EXPECT_EQ(texel(100, 2), 0xFFFFFFFFu);
    EXPECT_EQ(texel(100, 3), 0xFF8000FFu);  // (128, 0, 255)
    V3D_UnlockTexture(slot2, 0, 0);
    int before = V3D_GetTextureCount();
    V3DTERRAIN* second = V3D_CreateTerrain(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1);
    // Creation alone makes no debug textures, so this question has to come before the count. If
    // the first seven had not been released, the count would be seven higher.
    ASSERT_NE(V3D_GetTerrainDebugTexture(0), nullptr);
    EXPECT_EQ(V3D_GetTextureCount(), before);
    V3D_DestroyTerrain(second);
}

TEST_F(TerrainTest, DebugTexturesAreMadeOnceWhenFirstAskedForAfterACreation) {
    const int none = V3D_GetTextureCount();
    MakeTerrain();
    EXPECT_EQ(V3D_GetTextureCount(), none);
    // 7 is one past the last slot. A bad slot must not trigger the making of the textures either,
    // which the count below checks.
    for (int bad : {-1, 7})
        EXPECT_EQ(V3D_GetTerrainDebugTexture(bad), nullptr) << bad;
    EXPECT_EQ(V3D_GetTextureCount(), none);

    // Each slot its own 256 x 256 texture of its colour, all seven made by the first question.
    const uint32_t colours[7] = {0xFFFF0000u, 0xFF0000FFu, 0xFF8000FFu, 0xFFFF3C64u,
                                 0xFFFF00FFu, 0xFF321EAAu, 0xFFAA1E32u};
    std::set<V3DTEXTURE*> distinct;
    // Slot 6 is asked for first, so making the whole set cannot depend on starting at slot 0.
    for (int slot : {6, 0, 1, 2, 3, 4, 5}) {
        V3DTEXTURE* texture = V3D_GetTerrainDebugTexture(slot);
        ASSERT_NE(texture, nullptr) << slot;
        EXPECT_EQ(V3D_GetTextureCount(), none + 7) << slot;
        EXPECT_EQ(V3D_GetTerrainDebugTexture(slot), texture);
        distinct.insert(texture);
        void* bits = nullptr;
        int pitch = 0;
        ASSERT_TRUE(V3D_LockTexture(texture, 0, 0, &bits, &pitch, nullptr));
        uint32_t odd, corner;
        memcpy(&odd, static_cast<uint8_t*>(bits) + 253 * pitch + 252 * 4, 4);
        memcpy(&corner, static_cast<uint8_t*>(bits) + 255 * pitch + 255 * 4, 4);
        V3D_UnlockTexture(texture, 0, 0);
        EXPECT_EQ(odd, colours[slot]) << slot;
        EXPECT_EQ(corner, 0xFFFFFFFFu) << slot;
    }
    EXPECT_EQ(distinct.size(), 7u);

    // The environment's shutdown releases them, and none is made again until the next creation.
    V3D_FreeTerrainDebugTextures();
    EXPECT_EQ(V3D_GetTextureCount(), none);
    // A valid slot also gives null in this state, so callers have to cope with null.
    EXPECT_EQ(V3D_GetTerrainDebugTexture(3), nullptr);
    EXPECT_EQ(V3D_GetTextureCount(), none);
}

TEST_F(TerrainTest, AnIndexBufferThatCannotBeLockedIsDropped) {
    // The refusal is set before the creation so that it meets the lock that fills the index
    // buffer. The terrain must still be created, only without that buffer; the second half expects
    // the same when the buffer itself is refused.
    gfx::record::RefuseCalls("Lock", 1);
    V3DTERRAIN* t = MakeTerrain();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->indexBuffer, nullptr);
    gfx::record::RefuseCalls("CreateIndexBuffer", 1);
    V3DTERRAIN* second = V3D_CreateTerrain(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->indexBuffer, nullptr);
    V3D_DestroyTerrain(second);
}

TEST_F(TerrainTest, AccessorsOnNullAndFlags) {
    EXPECT_EQ(V3D_GetTerrainTriangleStep(nullptr), 256);
    EXPECT_EQ(V3D_GetTerrainDetailFactor(nullptr), 1.0f);
    EXPECT_EQ(V3D_GetTerrainHeight(nullptr, 1, 1), 0.0f);
    EXPECT_EQ(V3D_GetEcosystemBlendFactor(0), 1.0f);
    V3DTERRAIN* t = MakeTerrain();
    // Any nonzero value is stored as 1, so 7 reads back as 1.
    V3D_SetTerrainCutoutsDisabled(t, 7);
    EXPECT_EQ(V3D_GetTerrainCutoutsDisabled(t), 1);
    V3D_SetEcosystemBlendFactor(t, 3.0f);
    // Argument 1 reads the stored factor, while 0 gives the neutral 1 whatever is stored.
    EXPECT_EQ(V3D_GetEcosystemBlendFactor(1), 3.0f);
    EXPECT_EQ(V3D_GetEcosystemBlendFactor(0), 1.0f);
    // The getter takes no terrain, so the factor is shared state; setting it back to 1 keeps the 3
    // out of later tests.
    V3D_SetEcosystemBlendFactor(t, 1.0f);
}

TEST(CellRule, SharedEdgesAgreeAndDiagonalsFollowParity) {
    // Corners A 0, B 10, C 30, D 20: the odd cell splits along B-D, the even one along A-C.
    EXPECT_FLOAT_EQ(V3D_InterpolateCell(0, 10, 30, 20, 0.5f, 0.5f, true), 15.0f);
    EXPECT_FLOAT_EQ(V3D_InterpolateCell(0, 10, 30, 20, 0.5f, 0.5f, false), 15.0f);
    EXPECT_FLOAT_EQ(V3D_InterpolateCell(0, 10, 30, 20, 0.75f, 0.25f, true), 12.5f);   // A + 7.5 + 5
    EXPECT_FLOAT_EQ(V3D_InterpolateCell(0, 10, 30, 20, 0.75f, 0.25f, false), 12.5f);  // A + 7.5 + 5
    // With C at 30 the four corners lie in one plane and both splits agree. Raising C to 40 bends
    // the cell, so only from here on does the choice of diagonal change the result.
    EXPECT_FLOAT_EQ(V3D_InterpolateCell(0, 10, 40, 20, 0.75f, 0.25f, false), 15.0f);  // A + 7.5 + 7.5
    EXPECT_FLOAT_EQ(V3D_InterpolateCell(0, 10, 40, 20, 0.75f, 0.25f, true), 12.5f);   // on the B-D diagonal
    // The right edge of one cell (fx = 1) equals the left edge of the next (fx = 0) with shared corners.
    for (float fy : {0.0f, 0.3f, 0.9f}) {
        // Neighbouring cells have opposite parity. The shared corners are 5 and 7, so at fy = 0.3
        // both sides must give 5 + 0.3 x 2 = 5.6; otherwise the surface would crack along the
        // edge.
        float left = V3D_InterpolateCell(1, 5, 7, 2, 1.0f, fy, true);
        float right = V3D_InterpolateCell(5, 9, 4, 7, 0.0f, fy, false);
        EXPECT_FLOAT_EQ(left, right) << fy;
    }
}

}  // namespace
