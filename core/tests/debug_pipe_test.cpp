// The debug pipe against the tuning tool's side (the debug pipe peer) in a temp folder: hosts, writes as the tool
// reads them, blocks as the reader hands them over, and the reader's end when the tool goes or the pipe closes.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/debug_pipe.h"
#include "platform/os/temp_dir.h"
#include "tools/debug_pipe_peer/debug_pipe_peer.h"

namespace {

// Plays both sides of the debug pipe in one process: a DebugPipePeer acts as the tool in a temp
// folder, and the tests open a pipe to it there. Opening hands over Collect and a Received, and
// the pipe's reader appends blocks to that store while the test thread polls it through
// WaitForBlocks, so both sides take the mutex. The peer must exist before a pipe is opened, since
// opening without one gives null. The last test covers the V3D_CS lock alone.
struct Received {
    std::mutex mutex;
    std::vector<std::string> blocks;
};

// Copies by count and not up to a NUL, because a block can hold several NUL-ended messages and the
// test compares all of its bytes.
void Collect(V3DPIPE* pipe, const char* bytes, int32_t count) {
    auto* received = static_cast<Received*>(V3D_PipeContext(pipe));
    std::lock_guard<std::mutex> hold(received->mutex);
    received->blocks.emplace_back(bytes, size_t(count));
}

class DebugPipeTest : public ::testing::Test {
protected:
    void SetUp() override { V3D_PipeSetFolder(dir_.path().c_str()); }
    // Pipes close before the folder is reset and before received_ is destroyed; a reader still
    // running would otherwise call Collect on a dead object.
    void TearDown() override {
        V3D_PipeCloseAll();
        V3D_PipeSetFolder(nullptr);
    }
    // Waits (bounded) until the reader has handed over count blocks.
    bool WaitForBlocks(size_t count) {
        // The deadline turns a lost block into a failed test instead of a hang. The lock is
        // dropped before each yield so that Collect can get in.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard<std::mutex> hold(received_.mutex);
                if (received_.blocks.size() >= count)
                    return true;
            }
            std::this_thread::yield();
        }
        return false;
    }
    os::TempDir dir_{"zx_pipe"};
    Received received_;
};

TEST_F(DebugPipeTest, HostsAreThisMachineOnlyAndCutTo63Characters) {
    EXPECT_EQ(V3D_PipeHost(nullptr), ".");
    EXPECT_EQ(V3D_PipePath(nullptr, true), dir_.path() + "/VelmoraZentrixBug_OUT");
    EXPECT_EQ(V3D_PipePath(".", false), dir_.path() + "/VelmoraZentrixBug_IN");
    const std::string longHost(70, 'h');
    EXPECT_EQ(V3D_PipeHost(longHost.c_str()), std::string(63, 'h'));
    EXPECT_EQ(V3D_PipePath("otherhost", true), "");
    // With a peer running in the folder, the null results below come from the host names and not
    // from a missing tool.
    debugpipe::DebugPipePeer tool(dir_.path());
    ASSERT_TRUE(tool.ok());
    EXPECT_EQ(V3D_PipeOpen(longHost.c_str(), Collect, &received_), nullptr);
    EXPECT_EQ(V3D_PipeOpen("otherhost", Collect, &received_), nullptr);
    EXPECT_EQ(V3D_PipeOpenCount(), 0);
}

TEST_F(DebugPipeTest, WithoutTheToolNothingOpens) {
    EXPECT_EQ(V3D_PipeOpen(nullptr, Collect, &received_), nullptr);
    EXPECT_EQ(V3D_PipeOpenCount(), 0);
}

TEST_F(DebugPipeTest, WritesReachTheToolAndTwoMessagesInOneReadReachOneCall) {
    debugpipe::DebugPipePeer tool(dir_.path());
    ASSERT_TRUE(tool.ok());
    V3DPIPE* pipe = V3D_PipeOpen(nullptr, Collect, &received_);
    ASSERT_NE(pipe, nullptr);
    EXPECT_EQ(V3D_PipeOpenCount(), 1);
    EXPECT_EQ(V3D_PipeGetFlag(pipe), 0);
    V3D_PipeSetFlag(pipe);
    EXPECT_EQ(V3D_PipeGetFlag(pipe), 1);

    EXPECT_EQ(V3D_PipeWriteString(pipe, "CONNECT"), 1);
    EXPECT_EQ(V3D_PipeWriteString(pipe, ""), 1);  // exactly one NUL: an empty line
    EXPECT_EQ(V3D_PipePrintf(pipe, "S %s,%d", "Radius", 3), 1);
    EXPECT_EQ(V3D_PipeWrite(pipe, "ab\0", 3), 1);
    ASSERT_TRUE(tool.WaitForLines(4, 10000));
    EXPECT_EQ(tool.Received(), (std::vector<std::string>{"CONNECT", "", "S Radius,3", "ab"}));
    EXPECT_EQ(V3D_PipeWriteString(nullptr, "x"), 0);
    EXPECT_EQ(V3D_PipeWriteString(pipe, nullptr), 0);

    // sizeof counts the literal's own terminator, so 8 bytes go out: "one", NUL, "two", NUL. Both
    // messages are complete.
    const char both[] = "one\0two";
    ASSERT_TRUE(tool.SendBytes(both, sizeof both));
    ASSERT_TRUE(WaitForBlocks(1));
    std::lock_guard<std::mutex> hold(received_.mutex);
    ASSERT_EQ(received_.blocks.size(), 1u);
    EXPECT_EQ(received_.blocks[0], std::string(both, sizeof both));
}

TEST_F(DebugPipeTest, TheReaderEndsWhenTheToolGoesAndCloseEndsAWaitingReader) {
    auto tool = std::make_unique<debugpipe::DebugPipePeer>(dir_.path());
    ASSERT_TRUE(tool->ok());
    V3DPIPE* first = V3D_PipeOpen(".", Collect, &received_);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(tool->Send("x"));
    // The received block proves that the reader is running before the tool goes away.
    ASSERT_TRUE(WaitForBlocks(1));
    tool.reset();  // the tool closes both ends: the reader's read ends and so does the reader
    EXPECT_EQ(V3D_PipeWriteString(first, "late"), 0);
    V3D_PipeClose(first);

    debugpipe::DebugPipePeer again(dir_.path());
    V3DPIPE* second = V3D_PipeOpen(nullptr, Collect, &received_);
    ASSERT_NE(second, nullptr);
    // A reader blocked on its read with nothing coming: close shuts it and joins it.
    const auto start = std::chrono::steady_clock::now();
    V3D_PipeClose(second);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(V3D_PipeOpenCount(), 0);
    V3D_PipeClose(nullptr);
}

TEST(CriticalSectionTest, EntersAgainOnItsThreadAndAcceptsNull) {
    V3DCS* cs = V3D_CSCreate();
    ASSERT_NE(cs, nullptr);
    V3D_CSEnter(cs);
    V3D_CSEnter(cs);
    int shared = 0;
    std::thread other([&] {
        // Blocks until the main thread has left as often as it entered, twice. The 2 is therefore
        // stored after the 1, and a lock released by the first leave could let the 1 win.
        V3D_CSEnter(cs);
        shared = 2;
        V3D_CSLeave(cs);
    });
    shared = 1;
    V3D_CSLeave(cs);
    V3D_CSLeave(cs);
    other.join();
    EXPECT_EQ(shared, 2);
    V3D_CSDestroy(cs);
    V3D_CSEnter(nullptr);
    V3D_CSLeave(nullptr);
    V3D_CSDestroy(nullptr);
}

}  // namespace
