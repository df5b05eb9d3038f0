// The tuning tool's link against the tool's side of the debug pipe (tools/debug_pipe_peer) over local sockets: the
// panel's description, the tool's answers applied a frame later, lines cut by a read, the inbox's bound, reopening,
// and "ipc" without a transport.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/commands_local.h"
#include "app/commands/tuning_link.h"
#include "app/tuning_transport.h"
#include "platform/audio/audio.h"
#include "platform/audio/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "render/shaders/post/post.h"
#include "sound/sound.h"
#include "tools/debug_pipe_peer/debug_pipe_peer.h"
#include "tools/effects_file_writer.h"
#include "ui/chat/tests/chat_fixture.h"

namespace {

std::string g_folder;

void InstallSocketTransport() {
    TuningTransport().open = [](const char* host, TuningReceive receive) {
        return debugpipe::PipeClientOpen(g_folder, host, receive);
    };
    TuningTransport().write = debugpipe::PipeClientWrite;
    TuningTransport().close = debugpipe::PipeClientClose;
}

// What the client sends on connecting, before the sound groups.
const std::vector<std::string> kPanel = {
    "CONNECT",
    "T General",
    "B Set Noon",
    "T SSAO",
    "C Enable SSAO,1",
    "L 9,4,Original quarter ssao/blur + comp,Original quarter ssao / full blur + comp,Original full ssao/blur + "
    "comp,Original full ssao,Original full ssao/blur,New quarter ssao/blur + comp,New full ssao/blur + comp,New full "
    "ssao,New full ssao/blur",
    "S SSAO Radius 1,0.005,1.5,0.2500",
    "S SSAO Radius 2,0.005,1.5,0.5000",
    "S SSAO Range 1,0.01,10.0,1.0000",
    "S SSAO Range 2,0.01,10.0,2.0000",
    "T DOF",
    "C Enable DOF,0",
    "S Focus Distance,0,100,10.0000",
    "S Full Focus Range,0,100,20.0000",
    "S No Focus Range,0,100,30.0000",
    "S Max COC,0,1,0.7500",
    "T Audio",
    "S # Master,0.0,255.0,255.0000",
    "S # Music *,0.0,255.0,127.5000",
};

class TuningLinkTest : public chattest::ChatTest {
protected:
    void SetUp() override {
        ChatTest::SetUp();
        MakeChat();
        window_ = Window(0);
        g_folder = dir_.path();
        // The settings the panel shows: technique 4 on (mode 5), the radii, ranges and depth of field.
        g_aoMode = 5;
        g_aoRadius1 = 0.25f, g_aoRadius2 = 0.5f, g_aoRange1 = 1.0f, g_aoRange2 = 2.0f;
        g_dofOn = 0;
        g_dofFocusDistance = 10, g_dofFullFocusRange = 20, g_dofNoFocusRange = 30, g_dofMaxCoc = 0.75f;
        // Two channel groups on the recording sound backend, the second flagged and at half volume.
        ASSERT_TRUE(audio::SelectBackend("record"));
        audio::record::Reset();
        ASSERT_EQ(Sound_Init(), 1);
        effects_tools::EffectsFile effects;
        effects.groups.push_back({-1, "Master", 0, 1.0f, {}});
        effects.groups.push_back({0, "Music", 1, 0.5f, {}});
        const std::vector<uint8_t> bytes = effects_tools::WriteEffectsFile(effects);
        Sound_LoadEffects(dir_.Write("effects._es", std::string(bytes.begin(), bytes.end())).c_str(), nullptr);
        ASSERT_EQ(Sound_GetGroupCount(), 2);
    }
    void TearDown() override {
        tuning::Close();
        TuningTransport() = TuningTransportTable{};
        Sound_Shutdown();
        audio::record::Reset();
        audio::SelectBackend("openal");
        g_aoMode = 0;
        g_dofOn = 0;
        ChatTest::TearDown();
    }
    std::string Ipc(const char* host = "") {
        zxcmd::FindCommandHandler("ipc")(chat, window_, host, 0);
        return LastLine(window_);
    }
    // The tool's lines, then the client's next frame.
    void ToolSays(const std::vector<std::string>& lines) {
        for (const std::string& line : lines)
            ASSERT_TRUE(Send(line.c_str(), line.size() + 1));
        tuning::ApplyQueued();
    }
    // Bytes from the tool, returning once the client's reader has handed them over.
    bool Send(const char* bytes, size_t count);

    os::TempDir dir_{"zx_tuning"};
    std::unique_ptr<debugpipe::DebugPipePeer> peer_ = std::make_unique<debugpipe::DebugPipePeer>(dir_.path());
    ChatWnd* window_ = nullptr;
};

// The bytes the reader handed over, counted by the transport the tests install.
std::atomic<size_t> g_delivered{0};
size_t g_sent = 0;
TuningReceive g_realReceive = nullptr;

void InstallCountingTransport() {
    InstallSocketTransport();
    g_delivered = 0;
    g_sent = 0;
    TuningTransport().open = [](const char* host, TuningReceive receive) {
        g_realReceive = receive;
        return debugpipe::PipeClientOpen(g_folder, host, [](const char* bytes, size_t count) {
            g_realReceive(bytes, count);
            g_delivered += count;
        });
    };
}

bool TuningLinkTest::Send(const char* bytes, size_t count) {
    if (!peer_->SendBytes(bytes, count))
        return false;
    g_sent += count;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (g_delivered.load() < g_sent && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    return g_delivered.load() == g_sent;
}

TEST_F(TuningLinkTest, ConnectsAndDescribesThePanel) {
    InstallCountingTransport();
    EXPECT_EQ(Ipc(), "Connected.");
    ASSERT_TRUE(peer_->WaitForLines(kPanel.size(), 5000));
    EXPECT_EQ(peer_->Received(), kPanel);
    // Only this machine is a host for local sockets.
    EXPECT_EQ(Ipc("otherhost"), "Unabled to open connection!");
}

TEST_F(TuningLinkTest, WithoutATransportOrAToolNothingConnects) {
    EXPECT_EQ(Ipc(), "Unabled to open connection!");
    InstallSocketTransport();
    peer_.reset();  // the tool is not running: its sockets are gone
    EXPECT_EQ(Ipc(), "Unabled to open connection!");
}

TEST_F(TuningLinkTest, ControlsChangeTheSettingsOnTheNextFrame) {
    InstallCountingTransport();
    g_aoMode = 0;
    ASSERT_EQ(Ipc(), "Connected.");
    // Technique 4 chosen while SSAO is off, then checked: mode 5; technique 2: mode 3; unchecked: 0.
    ToolSays({"L 2,4"});
    EXPECT_EQ(g_aoMode, 0);
    ToolSays({"C 1,1"});
    EXPECT_EQ(g_aoMode, 5);
    ToolSays({"L 2,2"});
    EXPECT_EQ(g_aoMode, 3);
    ToolSays({"C 1,0"});
    EXPECT_EQ(g_aoMode, 0);
    ToolSays({"C 7,1", "S 3,0.125", "S 6,4.5", "S 8,55", "S 11,0.5"});
    EXPECT_EQ(g_dofOn, 1);
    EXPECT_FLOAT_EQ(g_aoRadius1, 0.125f);
    EXPECT_FLOAT_EQ(g_aoRange2, 4.5f);
    EXPECT_FLOAT_EQ(g_dofFocusDistance, 55.0f);
    EXPECT_FLOAT_EQ(g_dofMaxCoc, 0.5f);
    // Slider 12 is the first channel group: 127.5 of 255 is half volume.
    ToolSays({"S 12,127.5"});
    EXPECT_FLOAT_EQ(Sound_GetGroupVolumeFloat(0), 0.5f);
    ToolSays({"S 13,51"});
    EXPECT_FLOAT_EQ(Sound_GetGroupVolumeFloat(1), 0.2f);
}

TEST_F(TuningLinkTest, BadLinesAreIgnored) {
    InstallCountingTransport();
    ASSERT_EQ(Ipc(), "Connected.");
    ToolSays({"L 2,1"});
    ASSERT_EQ(g_aoMode, 2);
    ToolSays({
        "L 2,9",           // technique outside 0-8
        "L 2,-1",          //
        "L 5,3",           // not the list's id
        "C 4,1",           // no check box of that id
        "S 3,nan",         // not finite
        "S 4,inf",         //
        "S 99,100",        // no channel group 87
        "S 3",             // no value
        "S3,0.9",          // no blank after the kind
        "Q 3,0.9",         // no such kind
        "S 99999999999,1"  // id past the integer range
    });
    EXPECT_EQ(g_aoMode, 2);
    EXPECT_FLOAT_EQ(g_aoRadius1, 0.25f);
    EXPECT_FLOAT_EQ(g_aoRadius2, 0.5f);
    EXPECT_FLOAT_EQ(Sound_GetGroupVolumeFloat(0), 1.0f);
    EXPECT_FLOAT_EQ(Sound_GetGroupVolumeFloat(1), 0.5f);
}

TEST_F(TuningLinkTest, ALineCutByAReadWaitsForItsEnd) {
    InstallCountingTransport();
    ASSERT_EQ(Ipc(), "Connected.");
    // "S 3,0.75" in two writes, a frame between them: nothing half-read is applied.
    ASSERT_TRUE(Send("S 3,0.", 6));
    tuning::ApplyQueued();
    EXPECT_FLOAT_EQ(g_aoRadius1, 0.25f);
    ASSERT_TRUE(Send("75", 3));
    tuning::ApplyQueued();
    EXPECT_FLOAT_EQ(g_aoRadius1, 0.75f);
}

TEST_F(TuningLinkTest, AFrameTakesAtMostItsShareOfLines) {
    // Straight into the receive side: more lines than a frame takes, in one block.
    std::string block;
    for (int i = 0; i < tuning::kMaxLinesPerFrame; ++i)
        block += "S 3,0.5" + std::string(1, '\0');
    block += "S 3,0.9" + std::string(1, '\0');
    tuning::Receive(block.data(), block.size());
    tuning::ApplyQueued();
    EXPECT_FLOAT_EQ(g_aoRadius1, 0.5f);
    // An overlong line is cut to the buffer's length and still ends at its NUL.
    const std::string longLine =
        "S 4,0.375" + std::string(5000, '0') + std::string(1, '\0') + "S 5,3" + std::string(1, '\0');
    tuning::Receive(longLine.data(), longLine.size());
    tuning::ApplyQueued();
    EXPECT_FLOAT_EQ(g_aoRadius2, 0.375f);
    EXPECT_FLOAT_EQ(g_aoRange1, 3.0f);
}

TEST_F(TuningLinkTest, ASecondIpcClosesTheFirstLinkAndDescribesAgain) {
    InstallCountingTransport();
    ASSERT_EQ(Ipc(), "Connected.");
    ASSERT_TRUE(peer_->WaitForLines(kPanel.size(), 5000));
    // The tool starts again (fresh sockets); the second "ipc" connects to it.
    peer_.reset();
    peer_ = std::make_unique<debugpipe::DebugPipePeer>(dir_.path());
    ASSERT_EQ(Ipc("."), "Connected.");
    ASSERT_TRUE(peer_->WaitForLines(kPanel.size(), 5000));
    EXPECT_EQ(peer_->Received().front(), "CONNECT");
    ToolSays({"S 5,7"});
    EXPECT_FLOAT_EQ(g_aoRange1, 7.0f);
}

}  // namespace
