// Screenshots, scripts and keyboard lighting in the whole client (WinMain in a forked child in a real X window on a
// virtual display of its own, OpenGL on Mesa, OpenAL's null output) against the demo, played through the X server's
// input injection, with the "LIGHTFX" option on and the recording lighting library: the screenshot key (F12 in the
// sample key map) writes Screenshots/image000.jpg, which libjpeg decodes to the window's size and to the colours of
// the frame read back when it was taken; "/demo script" typed into the chat has the client run script 43, whose
// chat lines name the Warden's identifier, position and the player's facing as this test computes them, whose
// lights pulse green and whose walk brings the player to the scripted spot behind the start; "/demo strike" has the
// Warden hit the player, and the lighting library is told the steady red of a hit.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/tests/aim_world.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/program_world_use.h"
#include "app/tests/world_picture.h"
#include "game/entities/game_world.h"
#include "game/player/player.h"
#include "platform/lighting/lighting.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"
#include "tools/sample_data/sample_world.h"
#include "tools/scripted_server/demo_server.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 300;
constexpr UID kWarden{700, 0xA0000001u};
// Script 43's walk: a spot behind the start.
constexpr double kScriptSpot[2] = {sample_data::kPlayerStart[0] - 150, sample_data::kPlayerStart[1] + 100};
constexpr double kArrived = 40;           // the walk ends within this of its point
constexpr uint32_t kPulse = 2;            // the lighting library's pulse action
constexpr uint32_t kGreen = 0xFF00FF00u;  // the script's pulse: full brightness, green
constexpr int kBlock = 16;                // the side of a compared block: whole JPEG blocks, so the loss averages out
constexpr int kShotLoss = 6;  // a block's mean colour in the JPEG (quality 75) stays within this of the frame's

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

// A block of the screen: its top-left corner and the frame's mean colour there (after the screenshot's gamma).
struct Block {
    int x, y;
    double rgb[3];
};

struct Run : StepRun {
    int frames = 0;
    int Wait() { return ++frames; }
    std::vector<Block> blocks;
    std::string shotFailure;
    float heading = 0, pitch = 0;  // the player's when the script was asked for
    size_t callsBeforeStrike = 0;
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

// The screenshot's gamma ramp: out = (in / 255) ^ (1 / gamma) x 255, rounded.
double Gamma(int value, float gamma) {
    return std::floor(std::pow(value / 255.0, 1.0 / double(gamma)) * 255.0 + 0.5);
}

// Reads the blocks of the frame drawn so far: in the sky, the middle distance and the ground, clear of the chat
// window (bottom left), the crosshair (the middle) and the mission tracker (right).
bool ReadBlocks(std::vector<Block>* out, std::string* failure) {
    const int w = V3D_ScreenWidth(), h = V3D_ScreenHeight();
    const int corners[][2] = {{w / 2 - 8 * kBlock, 3 * kBlock},
                              {w / 2 + 2 * kBlock, 3 * kBlock},
                              {w / 2 - 6 * kBlock, h / 2 - 4 * kBlock},
                              {w / 2 + 3 * kBlock, h / 2 + 4 * kBlock}};
    // What the immediate batch still holds is drawn at the frame's end, before the screenshot: draw it now.
    V3D_FlushBatchIfAny();
    std::vector<worldpicture::Pixel> pixels;
    for (const auto& c : corners)
        for (int y = 0; y < kBlock; ++y)
            for (int x = 0; x < kBlock; ++x)
                pixels.push_back({c[0] + x, c[1] + y});
    if (!worldpicture::ReadPixels(pixels)) {
        *failure = "the frame could not be read";
        return false;
    }
    out->clear();
    size_t i = 0;
    for (const auto& c : corners) {
        Block b{c[0], c[1], {0, 0, 0}};
        for (int n = 0; n < kBlock * kBlock; ++n, ++i)
            for (int k = 0; k < 3; ++k)
                b.rgb[k] += Gamma(int(pixels[i].argb >> (16 - 8 * k) & 0xFF), g_videoSettings.gamma);
        for (double& v : b.rgb)
            v /= kBlock * kBlock;
        out->push_back(b);
    }
    return true;
}

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// The picture of a JPEG file, top row first, three bytes a pixel (red, green, blue); false when it does not decode.
bool DecodeJpeg(const char* path, int* width, int* height, std::vector<uint8_t>* rgb) {
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = [](j_common_ptr common) {
        std::longjmp(reinterpret_cast<JpegError*>(common->err)->jump, 1);
    };
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    *width = int(info.output_width);
    *height = int(info.output_height);
    rgb->assign(size_t(*width) * size_t(*height) * 3, 0);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = rgb->data() + size_t(info.output_scanline) * size_t(*width) * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return true;
}

// The screenshot against the frame: its size is the window's and each block's mean colour is the frame's.
std::string CompareShot() {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    if (!DecodeJpeg("Screenshots/image000.jpg", &w, &h, &rgb))
        return "Screenshots/image000.jpg does not decode";
    if (w != V3D_ScreenWidth() || h != V3D_ScreenHeight())
        return "the screenshot is " + std::to_string(w) + " x " + std::to_string(h);
    for (const Block& b : g_run.blocks) {
        double mean[3] = {0, 0, 0};
        for (int y = 0; y < kBlock; ++y)
            for (int x = 0; x < kBlock; ++x)
                for (int k = 0; k < 3; ++k)
                    mean[k] += rgb[(size_t(b.y + y) * size_t(w) + size_t(b.x + x)) * 3 + size_t(k)];
        for (double& v : mean)
            v /= kBlock * kBlock;
        for (int k = 0; k < 3; ++k) {
            if (std::abs(mean[k] - b.rgb[k]) > kShotLoss) {
                char text[160];
                std::snprintf(text, sizeof text,
                              "block at %d,%d: the shot has (%.0f,%.0f,%.0f), the frame (%.0f,%.0f,%.0f)", b.x, b.y,
                              mean[0], mean[1], mean[2], b.rgb[0], b.rgb[1], b.rgb[2]);
                return text;
            }
        }
    }
    return "";
}

// Script 43's chat lines as this test computes them from the world and the player's facing when it was asked for
// (a character faces a quarter turn off its heading).
std::vector<std::string> ExpectedScriptLines() {
    std::vector<std::string> lines;
    char text[120];
    std::snprintf(text, sizeof text, "script 43 warden UID[0x%x0x%x]", kWarden.high, kWarden.low);
    lines.push_back(text);
    const Actor* warden = TheGameWorld() ? TheGameWorld()->FindCharacter(kWarden) : nullptr;
    if (!warden)
        return {};
    std::snprintf(text, sizeof text, "script 43 warden at %.0f %.0f", warden->Pos.x, warden->Pos.y);
    lines.push_back(text);
    lines.push_back("script 43 warden found true");
    constexpr double kTenths = 0.1 * 0.017453292;
    double heading = std::fmod(double(g_run.heading) - 900.0, 3600.0);
    if (heading < 0)
        heading += 3600.0;
    const double h = heading * kTenths, p = double(g_run.pitch) * kTenths;
    std::snprintf(text, sizeof text, "script 43 forward %.2f %.2f", double(float(std::cos(p) * std::cos(h))),
                  double(float(std::cos(p) * std::sin(h))));
    lines.push_back(text);
    std::snprintf(text, sizeof text, "script 43 walking to %.0f %.0f", kScriptSpot[0], kScriptSpot[1]);
    lines.push_back(text);
    return lines;
}

std::string WithoutSpaces(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n')
            out += c;
    return out;
}

// The chat windows' text without spaces and line breaks: a long line wraps in the window.
std::string ChatText() {
    std::string text;
    if (ChatMgr* chat = Chat())
        for (int32_t i = 0; i < chat->GetWindowCount(); ++i)
            if (ChatWnd* w = chat->GetWindowAt(i))
                text += WithoutSpaces(w->ViewText());
    return text;
}

std::string MissingScriptLine() {
    const std::vector<std::string> lines = ExpectedScriptLines();
    if (lines.empty())
        return "no Warden";
    const std::string text = ChatText();
    for (const std::string& line : lines)
        if (text.find(WithoutSpaces(line)) == std::string::npos) {
            const size_t at = text.find("script43");
            return line + "] chat [" + (at == std::string::npos ? "" : text.substr(at, 400));
        }
    return "";
}

// The calls since `from` to the lighting library's entry with these first arguments' mask.
bool Called(size_t from, const char* entry, uint32_t arg1, uint32_t arg2, uint32_t mask2) {
    const auto& calls = lighting::RecordedCalls();
    for (size_t i = from; i < calls.size(); ++i)
        if (calls[i].entry == entry && calls[i].args[1] == arg1 && (calls[i].args[2] & mask2) == arg2)
            return true;
    return false;
}

// The steady colour of a hit since the strike: full red, green and blue 0, the brightness a whole percentage of
// the player's health gives (int(p x 2.55) with 2.55 in single precision, p at most 100).
bool HitColourSince(size_t from, uint32_t* colour) {
    const auto& calls = lighting::RecordedCalls();
    for (size_t i = from; i < calls.size(); ++i) {
        if (calls[i].entry != "LFX_Light" || (calls[i].args[1] & 0x00FFFFFFu) != 0x00FF0000u)
            continue;
        const uint32_t brightness = calls[i].args[1] >> 24;
        for (int p = 0; p <= 100; ++p)
            if (uint32_t(double(p) * double(2.55f)) == brightness) {
                *colour = calls[i].args[1];
                return true;
            }
    }
    return false;
}

double ScriptSpotDistance() {
    const Player* p = Player::Instance();
    return p ? std::hypot(p->Pos.x - kScriptSpot[0], p->Pos.y - kScriptSpot[1]) : -1;
}

std::string Diagnosis() {
    const Player* p = Player::Instance();
    std::string lights;
    for (const lighting::RecordedCall& c : lighting::RecordedCalls())
        if (c.entry != "LFX_Update" && c.entry != "LFX_Reset")
            lights += c.entry + " " + std::to_string(c.args[1]) + " " + std::to_string(c.args[2]) + ",";
    char text[1024];
    std::snprintf(text, sizeof text, " state %d at %.0f %.0f spot %.0f moving %d missing [%s] shot [%s] lights [%s] ",
                  int(LoginFlow().gameState), p ? p->Pos.x : 0.0, p ? p->Pos.y : 0.0, ScriptSpotDistance(),
                  p && p->IsAutoMoving(), MissingScriptLine().c_str(), g_run.shotFailure.c_str(),
                  lights.substr(lights.size() > 300 ? lights.size() - 300 : 0).c_str());
    return text + DemoField(g_demo);
}

void OnFrame() {
    g_demo.Read(0);
    // The screenshot is taken at the end of the frame whose request is set: its picture is this frame's.
    if (Frame().screenshotRequest == 1 && g_run.blocks.empty() && !ReadBlocks(&g_run.blocks, &g_run.shotFailure))
        g_run.Close("screenshot frame: " + g_run.shotFailure);
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    std::vector<Step> road = {
        {"in the world",
         [] {
             return g_demo.Saw("scene done") && LoginFlow().gameState == kGameInWorld && Player::Instance() &&
                    g_run.Wait() > 30;
         },
         [] {
             XFocusMainWindow();
             // Script prints show in the chat's debug window, which the client keeps for its debug mode (a flag no
             // setting reads back): a developer's session.
             g_settingsWordA |= kWordA_Debug;
             g_run.frames = 0;
         }},
        // The focus reaches the program with its next events; then the missions window is put away (the screenshot
        // shows the view) and the screenshot key pressed.
        {"focused", [] { return g_run.Wait() > 2; }, [] {}},
    };
    PutAwayMissionWindows(&road);
    Append(&road, {
                      {"the screenshot key", [] { return true; }, [] { XPress(XK_F12); }},
                      {"the screenshot is written",
                       [] {
                           FILE* file = std::fopen("Screenshots/image000.jpg", "rb");
                           if (file)
                               std::fclose(file);
                           return file && !g_run.blocks.empty() &&
                                  ChatShows("Saving screenshot screenshots\\image000.jpg.");
                       },
                       [] {
                           g_run.shotFailure = CompareShot();
                           if (!g_run.shotFailure.empty())
                               return g_run.Close("screenshot: " + g_run.shotFailure);
                           Note("screenshot: the frame");
                           const Player* p = Player::Instance();
                           g_run.heading = p->GetHeading();
                           g_run.pitch = p->GetPitch();
                       }},
                  });
    XTypeCommand(&road, "script asked for", "/demo script");
    road.push_back(
        {"the script's lines", [] { return MissingScriptLine().empty(); }, [] { Note("script lines as computed"); }});
    road.push_back({"the script's pulse", [] { return Called(0, "LFX_ActionColor", kPulse, kGreen, 0xFFFFFFFFu); },
                    [] { Note("lights pulse green"); }});
    road.push_back({"the walk's end",
                    [] {
                        const Player* p = Player::Instance();
                        return p && !p->IsAutoMoving() && ScriptSpotDistance() >= 0 && ScriptSpotDistance() < kArrived;
                    },
                    [] {
                        Note("walked to the spot");
                        g_run.callsBeforeStrike = lighting::RecordedCalls().size();
                    }});
    XTypeCommand(&road, "strike asked for", "/demo strike");
    road.push_back({"the hit's red",
                    [] {
                        uint32_t colour = 0;
                        return HitColourSince(g_run.callsBeforeStrike, &colour);
                    },
                    [] {
                        Note("lights steady red");
                        g_run.Close("");
                    }});
    return road;
}

[[noreturn]] void RunClient(const std::string& folder) {
    if (!XOpenInput())
        _exit(3);
    RouteInputThroughX();
    // The recording lighting library: the program chooses it by name at start-up.
    setenv("ZENTRIX_LIGHTING", "record", 1);
    const int result = RunProgramSteps(g_run, Road(), kRunSeconds, folder, OnFrame, "x11");
    Report(result, g_run, NotesField(g_run) + " " + DemoField(g_demo));
}

}  // namespace

#ifdef ZX_XVFB
TEST(ScriptProgramTest, ScreenshotScriptWalkAndTheHitsRedLights) {
    ProgramFolder folder("zx_script_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer, "--slots", "1"));
    // The lighting option on, as a player ticks it in the options.
    {
        std::ofstream game("Settings/Zentrix.ini", std::ios::binary);
        // The player keeps the mission tracker off (it would show over the view's right).
        game << "[GAME]\r\nLOGLEVEL=5\r\nLIGHTFX=1\r\nTRACKER=FALSE\r\n[LOGIN]\r\nSERVER=127.0.0.1\r\nPORT="
             << g_peer.loginPort << "\r\n";
        ASSERT_TRUE(game.flush());
    }
    ASSERT_EQ(RunProgram({ZX_REMEMBER_LOGIN, "visitor"}, "whatever\n"), 0);
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[screenshot: the frame;script lines as computed;lights pulse green;"
                "walked to the spot;lights steady red;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(ScriptProgramTest, ScreenshotScriptWalkAndTheHitsRedLights) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
