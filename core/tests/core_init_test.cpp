// The engine core's start-up step table: order, reverse shutdown, repeated start-up, replacement.
#include "core/core_init.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/list.h"

namespace {

std::vector<std::string> g_calls;

class CoreInitTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        V3D_CoreClearSteps();
    }
    void TearDown() override {
        V3D_CoreShutdown();
        V3D_CoreClearSteps();
    }
    static void Add(const char* name, void (*init)(), void (*shutdown)()) {
        ASSERT_TRUE(V3D_CoreAddStep({name, init, shutdown}));
    }
};

TEST_F(CoreInitTest, StepsStartInOrderAndStopInReverseAroundTheFoundations) {
    Add(
        "math", [] { g_calls.push_back(std::string("math+") + (V3D_ListSystemStarted() ? "lists" : "none")); },
        [] { g_calls.push_back(std::string("math-") + (V3D_ListSystemStarted() ? "lists" : "none")); });
    Add(
        "textures", [] { g_calls.push_back("textures+"); }, [] { g_calls.push_back("textures-"); });
    Add("pools", nullptr, [] { g_calls.push_back("pools-"); });
    V3D_CoreInit();
    EXPECT_TRUE(V3D_CoreStarted());
    V3D_CoreShutdown();
    EXPECT_FALSE(V3D_CoreStarted());
    // Module steps run while the list system exists, on both sides.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"math+lists", "textures+", "pools-", "textures-", "math-lists"}));
    EXPECT_FALSE(V3D_ListSystemStarted());
}

TEST_F(CoreInitTest, RepeatedStartShutsDownFirstAndShutdownIsOnce) {
    Add(
        "a", [] { g_calls.push_back("a+"); }, [] { g_calls.push_back("a-"); });
    V3D_CoreInit();
    V3D_CoreInit();
    V3D_CoreShutdown();
    V3D_CoreShutdown();  // nothing: not started
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a+", "a-", "a+", "a-"}));
}

TEST_F(CoreInitTest, SameNameReplacesInPlaceAndTheTableIsBounded) {
    Add(
        "a", [] { g_calls.push_back("a1"); }, nullptr);
    Add(
        "b", [] { g_calls.push_back("b"); }, nullptr);
    Add(
        "a", [] { g_calls.push_back("a2"); }, nullptr);
    EXPECT_FALSE(V3D_CoreAddStep({"", nullptr, nullptr}));
    EXPECT_FALSE(V3D_CoreAddStep({nullptr, nullptr, nullptr}));
    V3D_CoreInit();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a2", "b"}));
    static char names[40][16];
    int added = 0;
    for (int i = 0; i < 40; ++i) {
        std::snprintf(names[i], sizeof names[i], "s%d", i);
        added += V3D_CoreAddStep({names[i], nullptr, nullptr}) ? 1 : 0;
    }
    EXPECT_EQ(added, 30);  // 32 rows, two taken
}

TEST_F(CoreInitTest, AfterShutdownTheFileLayerHasNoSearchPaths) {
    V3D_CoreInit();
    VF_PushPath("Skins\\Default\\", nullptr);
    EXPECT_NE(VF_GetSearchPaths(), nullptr);
    V3D_CoreShutdown();
    EXPECT_EQ(VF_GetSearchPaths(), nullptr);
    // The heap is gone: allocation falls back to the engine hook and still works.
    void* block = VF_Alloc(64);
    EXPECT_NE(block, nullptr);
    VF_Free(block);
}

}  // namespace
