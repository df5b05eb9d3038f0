// The vegetation generators against glibc's rand48 family and the run-time library's rand constants.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "environment/v3d_random.h"

namespace {

TEST(Random, Rand48FollowsGlibcFromTheDefaultStateAndSeeds) {
    // glibc starts from the same state as the engine's default (0x1234ABCD330E).
    unsigned short start[3] = {0x330E, 0xABCD, 0x1234};
    uint16_t ours[3] = {0x330E, 0xABCD, 0x1234};
    seed48(start);
    V3D_Seed48(ours);
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(V3D_Lrand48(), int32_t(lrand48())) << i;
        ASSERT_EQ(V3D_Drand48(), drand48()) << i;
        ASSERT_EQ(V3D_Mrand48(), int32_t(mrand48())) << i;
    }
    V3D_Srand48(-123456);
    srand48(-123456);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(V3D_Lrand48(), int32_t(lrand48())) << i;

    unsigned short theirs[3] = {1, 2, 3};
    uint16_t mine[3] = {1, 2, 3};
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(V3D_Nrand48(mine), int32_t(nrand48(theirs)));
        ASSERT_EQ(V3D_Jrand48(mine), int32_t(jrand48(theirs)));
    }
}

TEST(Random, SeedingResetsTheMultiplierAndReturnsThePreviousState) {
    V3D_Srand48(0);
    uint16_t probe[3] = {0x330E, 0, 0};
    uint16_t* previous = V3D_Seed48(probe);  // the state Srand48(0) left
    EXPECT_EQ(previous[0], 0x330E);
    EXPECT_EQ(previous[1], 0);
    EXPECT_EQ(previous[2], 0);

    const uint16_t custom[7] = {5, 6, 7, 3, 0, 0, 1};  // multiplier 3, addend 1
    V3D_Lcong48(custom);
    EXPECT_EQ(V3D_Mrand48(), 0x00150012);  // state 3*0x0007_0006_0005 + 1 = 0x15_0012_0010
    uint16_t again[3] = {0x330E, 0, 0};
    V3D_Seed48(again);  // back to the default multiplier
    srand48(0);
    EXPECT_EQ(V3D_Lrand48(), int32_t(lrand48()));
}

TEST(Random, ClutterGeneratorUsesTheRuntimeRandConstants) {
    V3D_ClutterSRand(0);
    EXPECT_EQ(V3D_ClutterRand(), 38);  // state 2531011
    // Second draw: 2531011 * 214013 + 2531011 mod 2^32 = 505908858, >> 16 = 7719.
    EXPECT_EQ(V3D_ClutterRand(), 7719);
    int32_t s = -1;
    EXPECT_EQ(V3D_LcgDraw(&s), ((int32_t)(uint32_t(-1) * 214013u + 2531011u) >> 16) & 0x7FFF);
}

// The clutter tables' first use in this process, ending it with 0 when every check held.
[[noreturn]] void CheckClutterTablesFirstUse() {
    V3D_Srand48(99);
    int32_t first = V3D_ClutterCellHash(1024, -2048);
    // The tables took 4 x 255 steps from (0x330E, 0xA307, 0x014D) with the default multiplier.
    unsigned short start[3] = {0x330E, 0xA307, 0x014D};
    seed48(start);
    for (int i = 0; i < 4 * 255; ++i)
        lrand48();
    EXPECT_EQ(V3D_Lrand48(), int32_t(lrand48()));

    V3D_Srand48(7);  // later generator use changes nothing
    EXPECT_EQ(V3D_ClutterCellHash(1024, -2048), first);
    EXPECT_GE(first, 0);
    EXPECT_NE(V3D_ClutterCellHash(1024, -2047), first);
    // The scrub's own tables leave the global state alone.
    uint16_t probe[3] = {1, 2, 3};
    V3D_Seed48(probe);
    int32_t scrub = V3D_ScrubCellHash(0, 0);
    EXPECT_GE(scrub, 0);
    EXPECT_EQ(V3D_ScrubCellHash(0, 0), scrub);
    unsigned short theirs[3] = {1, 2, 3};
    seed48(theirs);
    EXPECT_EQ(V3D_Lrand48(), int32_t(lrand48()));

    std::exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST(Random, ClutterHashReplacesTheGlobalStateOnFirstUse) {
    // The tables are built once a process, so their first use is checked in a process of its own (started afresh,
    // not forked from this one, whose earlier tests may have built them).
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CheckClutterTablesFirstUse(), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
