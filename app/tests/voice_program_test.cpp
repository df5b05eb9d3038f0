// Voice chat in the whole client (WinMain in a forked child in a real X window on a virtual display of its own,
// OpenGL on Mesa, the recording sound backend) against the demo and its voice service, played through the X server's
// input injection. With VOICE and PUSHTOTALK on, the world entry asks for the voice account (2190), the client logs in
// to the demo's voice service with the credential handed out, makes its session group and joins the area's channel
// 7 from the area change; the demo's talker's 440 Hz hum reaches the client's sound output at the talker's place;
// holding the push-to-talk key opens the microphone (a 660 Hz test source), which the service reports as the player
// speaking; Exit Game to the character selection logs the account out, and closing the window shuts the connector.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "game/entities/game_world.h"
#include "gui/widgets/message_box.h"
#include "gui/windows/window_services.h"
#include "platform/audio/record/record_backend.h"
#include "platform/voice/voice_api.h"
#include "sound/voice.h"
#include "tools/sample_data/sample_archive.h"
#include "tools/sample_data/sample_world.h"
#include "tools/scripted_server/demo_server.h"
#include "ui/lobby/lobby_screens.h"
#include "ui/ui_manager.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 240;
constexpr char kExitQuestion[] = "Are you sure you want to exit to character select?";
constexpr int kVoiceRate = 48000;
constexpr double kToneHz = 440, kOwnToneHz = 660;
constexpr double kOtherHz[] = {300, 550, kOwnToneHz, 880};

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    int frames = 0;
    int Wait() { return ++frames; }
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

bool InWorld() {
    return LoginFlow().gameState == kGameInWorld && TheGameWorld() && TheUIMgr();
}

// The sound channel whose stream carried the talker's tone: most of its power at 440 Hz, ten times that of the
// other frequencies tried; null while none has.
audio::Channel* TalkerChannel() {
    for (audio::Channel* channel : audio::record::Channels()) {
        const std::vector<uint8_t> pcm = audio::record::DeliveredPcm(channel);
        if (pcm.size() < size_t(kVoiceRate))  // half a second
            continue;
        const double tone = audio::record::TonePower(pcm, kVoiceRate, kToneHz);
        double other = 0;
        for (double hz : kOtherHz)
            other = std::max(other, audio::record::TonePower(pcm, kVoiceRate, hz));
        if (tone > 0 && tone > 10 * other)
            return channel;
    }
    return nullptr;
}

// The talker's place in the sound library's space (metres; x, height, y), 1.6 m above its ground.
bool AtTheTalker(audio::Channel* channel) {
    const double x = sample_data::kPlayerStart[0] + zxtest::kDemoTalkerOffset[0];
    const double y = sample_data::kPlayerStart[1] + zxtest::kDemoTalkerOffset[1];
    const double z = sample_data::GroundHeight(x, y) + 160;
    const audio::Vector p = audio::record::GetChannelState(channel).position;
    return std::fabs(p.x - x / 100) < 0.5 && std::fabs(p.y - z / 100) < 0.5 && std::fabs(p.z - y / 100) < 0.5;
}

std::string Diagnosis() {
    char text[300];
    std::snprintf(
        text, sizeof text,
        " state %d domain %s voice on %d connected %d logged in %d slot 2 %d muted %d channels %zu last demo '%s'",
        int(LoginFlow().gameState), Voice_GetDomain(), int(Voice_IsEnabled()), int(Voice_IsConnected()),
        int(Voice_IsLoggedIn()), int(Voice_IsSlotJoined(2)), int(Voice_IsMicMuted()), audio::record::Channels().size(),
        g_demo.LastLine().c_str());
    return text;
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    return {
        {"in the world, logged in to voice and in the area's channel",
         [] {
             return g_demo.Saw("scene done") && InWorld() && g_demo.Saw("voice 2190 demo-1") && Voice_IsLoggedIn() &&
                    Voice_IsSlotJoined(2) &&
                    g_demo.Saw("voice join demo-1 sip:confctl-7@127.0.0.1:" + std::to_string(g_peer.voicePort));
         },
         [] {
             Note("2190, logged in, channel 7");
             g_run.frames = 0;
         }},
        {"the talker's hum", [] { return TalkerChannel() != nullptr; },
         [] {
             Note(AtTheTalker(TalkerChannel()) ? "440 Hz at the talker" : "440 Hz elsewhere");
             XFocusMainWindow();
             g_run.frames = 0;
         }},
        {"focused", [] { return g_run.Wait() > 2 && Voice_IsMicMuted(); }, [] { XKey(XK_v, true); }},
        {"speaking", [] { return !Voice_IsMicMuted() && g_demo.Saw("voice speaking demo-1 1"); },
         [] {
             Note("push-to-talk: speaking");
             XKey(XK_v, false);
         }},
        {"muted again", [] { return Voice_IsMicMuted(); }, [] { XPress(XK_Escape); }},
        // The first Esc may only leave the chat line; once no text entry has the focus, Esc is Exit Game.
        {"exit question", [] { return ButtonOfBox(kExitQuestion, MB_YES) || !WindowService::TextInputFocused(); },
         [] {
             if (!ButtonOfBox(kExitQuestion, MB_YES))
                 XPress(XK_Escape);
         }},
        {"yes", [] { return ButtonOfBox(kExitQuestion, MB_YES) != nullptr; },
         [] { XClick(ButtonOfBox(kExitQuestion, MB_YES)); }},
        {"back at the selection, logged out",
         [] {
             return LoginFlow().gameState != kGameInWorld && !TheGameWorld() &&
                    LobbyScreens().IsCurrent(LobbyScreenKind::kCharSelect) && g_demo.Saw("voice logout demo-1");
         },
         [] {
             Note(Voice_IsConnected() ? "logged out, connector kept" : "logged out, connector gone");
             g_run.Close("");
         }},
    };
}

[[noreturn]] void RunClient(const std::string& folder) {
    if (!XOpenInput())
        _exit(3);
    // Sound goes to the recorder; the microphone is a test tone.
    audio::SelectBackend("record");
    voice::SelectBackend("service");
    voice::SelectCaptureSource("tone:660");
    const int result = RunProgramSteps(g_run, Road(), kRunSeconds, folder, Frame, "x11");
    Report(result, g_run, NotesField(g_run));
}

// The sample configuration with the demo's voice service as the voice domain.
std::vector<uint8_t> ConfigurationFor(unsigned voicePort) {
    // The sample's own line names the default demo port: it is replaced.
    std::ifstream in(std::string(sample_data::SourceFilesFolder()) + "/appconfig.ini", std::ios::binary);
    std::string s, line;
    while (std::getline(in, line))
        if (line.rfind("Vivox Domain=", 0) != 0)
            s += line + "\n";
    s += "Vivox Domain=127.0.0.1:" + std::to_string(voicePort) + "\n";
    return std::vector<uint8_t>(s.begin(), s.end());
}

}  // namespace

#ifdef ZX_XVFB
TEST(VoiceProgramTest, TheAreasChannelCarriesTheTalkersHumAndPushToTalkSpeaksUntilExitLogsOut) {
    ProgramFolder folder("zx_voice_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    // One character, so the remembered login goes into the world without a key pressed.
    ASSERT_TRUE(folder.StartDemo(g_peer, "--slots", "1"));
    ASSERT_NE(g_peer.voicePort, 0u) << "the demo runs no voice service";
    ASSERT_TRUE(sample_data::WriteSampleArchive(sample_data::SourceFilesFolder(), "data.yfs",
                                                {{"appconfig.ini", ConfigurationFor(g_peer.voicePort)}}, true));
    {
        // The demo's settings with voice chat and push-to-talk on.
        std::ofstream game("Settings/Zentrix.ini", std::ios::trunc | std::ios::binary);
        game << "[GAME]\r\nLOGLEVEL=5\r\nVOICE=1\r\nPUSHTOTALK=1\r\n[LOGIN]\r\nSERVER=127.0.0.1\r\nPORT="
             << g_peer.loginPort << "\r\n";
    }
    ASSERT_EQ(RunProgram({ZX_REMEMBER_LOGIN, "visitor"}, "whatever\n"), 0);
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[2190, logged in, channel 7;440 Hz at the talker;"
                "push-to-talk: speaking;logged out, connector kept;\\]");
    // The window closed: the connector went with it (the service names it by its connector, its account having
    // logged out).
    g_peer.output.Read(2000);
    const std::vector<std::string>& lines = g_peer.output.lines;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("voice shutdown connector-", 0) == 0;
    })) << DemoField(g_peer.output);
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(VoiceProgramTest, TheAreasChannelCarriesTheTalkersHumAndPushToTalkSpeaksUntilExitLogsOut) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
