// The engine core's start-up step table: order, reverse shutdown, repeated start-up, replacement.
#include "core/core_init.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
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

TEST_F(CoreInitTest, AfterStartThreadsShareTheListPools) {
    // The loader thread builds its lists while the main thread builds its own (tree pages, texture records): every
    // list takes its header and nodes from the same pools, so an unlocked pool hands one block to both threads.
    V3D_CoreInit();
    constexpr int kThreads = 4, kRounds = 2000, kEntries = 64;
    int damaged[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&damaged, t] {
            for (int round = 0; round < kRounds; ++round) {
                V3DLIST* list = V3D_ListCreate();
                if (!list) {
                    ++damaged[t];
                    continue;
                }
                // Named and unnamed entries: a short name takes a second node block.
                for (int i = 0; i < kEntries; ++i)
                    V3D_ListAddTail(list, i % 2 ? "entry" : nullptr, t * kEntries + i, nullptr);
                int expected = t * kEntries, count = 0;
                for (V3DLISTNODE* node = list->head; node; node = node->next, ++count)
                    damaged[t] += node->value != expected++;
                damaged[t] += count != kEntries;
                V3D_ListDestroy(list);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(damaged[t], 0) << "thread " << t;
}

}  // namespace
