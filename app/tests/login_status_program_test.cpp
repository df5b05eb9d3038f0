// The login window's status line in the whole client (WinMain in a forked child in a real X window on a virtual
// display of its own, OpenGL on Mesa) as a player meets it, typing through the X server: a login without a password
// or without an account name is refused on the window at once, nothing connecting; a login to a port nobody listens
// on says it is connecting and then that the server could not be reached, and the log names the host and port. The
// status line must read on the login window's background: its text against what lies behind it has a contrast
// ratio of at least 3 (measured on the drawn frame).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "gui/glyph.h"
#include "tools/test_server.h"
// Last: Xlib's macros.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kStatusRunSeconds = 90;
constexpr int kStatusLine = 9;  // the login window's status line
constexpr int kNameEdit = 4;
constexpr int kPasswordEdit = 5;
constexpr char kConnecting[] = "Connecting...";
constexpr char kNeedsCredentials[] = "Please enter your account name and password.";
constexpr char kUnreachable[] = "The login server could not be reached.";
constexpr double kReadableContrast = 3.0;  // the least contrast ratio of large text that reads
constexpr int kFramesShown = 8;            // frames the last status is watched, so a late change is seen

struct StatusCase {
    const char* name;
    const char* account;                // typed into the name field ("" types nothing)
    const char* password;               // typed into the password field
    bool closedPort;                    // the settings name a port nobody listens on
    std::vector<std::string> statuses;  // the status line's texts in the order shown after "Offline"
};

struct StatusRun : StepRun {
    std::vector<std::string> statuses;
    bool watching = false;
    int framesAtLast = 0;
    double contrast = 0;
    std::string picture;
};
StatusRun g_statusRun;
const StatusCase* g_statusCase = nullptr;
DemoPeer g_statusPeer;
unsigned g_closedPort = 0;

std::string StatusText() {
    return Login() ? EditText(ControlOf(Login(), kStatusLine)) : "";
}

// Relative luminance of a colour as drawn (ARGB), from its sRGB channels.
double Luminance(uint32_t argb) {
    auto channel = [argb](int shift) {
        const double c = double((argb >> shift) & 0xFF) / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(16) + 0.7152 * channel(8) + 0.0722 * channel(0);
}

// The status line's rectangle read from the frame drawn so far: the background is its commonest luminance (the
// text covers a small part), the ink the pixel farthest from it; the contrast ratio between the two.
void MeasureStatusContrast() {
    Glyph* line = ControlOf(Login(), kStatusLine);
    if (!line)
        return;
    std::vector<worldpicture::Pixel> pixels;
    for (int y = line->absY; y < line->absY + std::min(line->height, 24); ++y)
        for (int x = line->absX; x < line->absX + line->width; x += 1)
            pixels.push_back({x, y, 0});
    if (!worldpicture::ReadPixels(pixels) || pixels.empty()) {
        g_statusRun.picture = "not read";
        return;
    }
    std::vector<double> lum;
    for (const worldpicture::Pixel& p : pixels)
        lum.push_back(Luminance(p.argb));
    std::vector<double> sorted = lum;
    std::sort(sorted.begin(), sorted.end());
    const double background = sorted[sorted.size() / 2];
    double ink = background;
    for (double l : lum)
        if (std::fabs(l - background) > std::fabs(ink - background))
            ink = l;
    g_statusRun.contrast = (std::max(ink, background) + 0.05) / (std::min(ink, background) + 0.05);
}

void StatusFrame() {
    g_statusPeer.output.Read(0);
    if (g_statusRun.watching) {
        const std::string text = StatusText();
        if (g_statusRun.statuses.empty() || g_statusRun.statuses.back() != text) {
            g_statusRun.statuses.push_back(text);
            g_statusRun.framesAtLast = 0;
        }
        ++g_statusRun.framesAtLast;
    }
    g_statusRun.Advance();
}

std::vector<Step> StatusRoad() {
    return {
        {"login window",
         [] {
             return Login() && LobbyScreens().IsCurrent(LobbyScreenKind::kLogin) &&
                    FocusedEdit() == MLEdit::GetEdit(ControlOf(Login(), kNameEdit));
         },
         XFocusMainWindow},
        {"focused", [] { return ++g_statusRun.framesAtLast > 2; },
         [] {
             XType(g_statusCase->account);
             XPress(XK_Tab);
             XType(g_statusCase->password);
         }},
        {"typed",
         [] {
             return EditText(ControlOf(Login(), kNameEdit)) == g_statusCase->account &&
                    EditText(ControlOf(Login(), kPasswordEdit)) == g_statusCase->password &&
                    FocusedEdit() == MLEdit::GetEdit(ControlOf(Login(), kPasswordEdit));
         },
         [] {
             g_statusRun.statuses.push_back(StatusText());  // "Offline", before the login
             g_statusRun.framesAtLast = 0;
             g_statusRun.watching = true;
             XPress(XK_Return);
         }},
        // The last status the case expects, kept for some frames (a "Timed out" after it would be seen).
        {"answered",
         [] {
             return !g_statusRun.statuses.empty() && g_statusRun.statuses.back() == g_statusCase->statuses.back() &&
                    g_statusRun.framesAtLast > kFramesShown;
         },
         [] {
             MeasureStatusContrast();
             g_statusRun.Close("");
         }},
    };
}

// What the log says of the login's connection, in its order: "Connecting..." and the line naming where the login
// went ("Login server ..."), each ended by ';'.
std::string ConnectionLogLines() {
    std::ifstream log("Logs/debug.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    std::string lines;
    for (size_t at = 0; (at = text.find_first_of("CL", at)) != std::string::npos; ++at)
        for (const char* start : {kConnecting, "Login server "})
            if (text.compare(at, std::strlen(start), start) == 0)
                lines += text.substr(at, text.find_first_of("\r\n", at) - at) + ";";
    return lines;
}

[[noreturn]] void RunStatusClient(const std::string& folder) {
    if (!XOpenInput())
        _exit(3);
    const int result = RunProgramSteps(g_statusRun, StatusRoad(), kStatusRunSeconds, folder, StatusFrame, "x11");
    std::string shown;
    for (const std::string& s : g_statusRun.statuses)
        shown += s + ";";
    char contrast[32];
    std::snprintf(contrast, sizeof contrast, "%.1f", g_statusRun.contrast);
    Report(result, g_statusRun,
           "statuses=[" + shown + "] " + (g_statusRun.contrast >= kReadableContrast ? "readable" : "unreadable") +
               " contrast " + contrast + g_statusRun.picture + " connecting " +
               std::to_string(int(LoginFlow().session.connecting)) + " log=[" + ConnectionLogLines() + "]");
}

class LoginStatusProgramTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(LoginStatusProgramTest, TheStatusLineSaysWhyNoLoginWentOutAndReads) {
    const StatusCase& c = GetParam();
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "no virtual display: Xvfb (xvfb) is needed (scripts/install-deps.sh)";
    ProgramFolder folder("zx_login_status_program");
    ASSERT_TRUE(folder.StartDemo(g_statusPeer));
    if (c.closedPort) {
        // A port nobody listens on: a listener's, closed again.
        zxtest::TestServer closed;
        ASSERT_TRUE(closed.Listen());
        g_closedPort = closed.Port();
    }
    const unsigned port = c.closedPort ? g_closedPort : g_statusPeer.loginPort;
    ASSERT_TRUE(folder.WriteSettings(port));
    g_statusCase = &c;
    // "Connecting..." is on the window until the connection's end comes back, which from a port refused on this
    // machine may be within the frame: the window may not have drawn it; the log has it, before the line naming the
    // host and port.
    std::string statuses = "Offline;";
    for (const std::string& s : c.statuses)
        statuses += s == kConnecting ? std::string("(Connecting\\.\\.\\.;)?") : s + ";";
    const std::string log = c.closedPort ? "Connecting\\.\\.\\.;Login server 127\\.0\\.0\\.1:" + std::to_string(port) +
                                               " could not be reached;"
                                         : "";
    EXPECT_EXIT(RunStatusClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] statuses=\\[" + statuses +
                    "\\] readable contrast [0-9.]+ connecting 0 log=\\[" + log + "\\]");
    EXPECT_TRUE(g_statusPeer.Stop()) << "the demo did not end with 0";
}

INSTANTIATE_TEST_SUITE_P(Logins, LoginStatusProgramTest,
                         ::testing::Values(StatusCase{"EmptyPassword", "visitor", "", false, {kNeedsCredentials}},
                                           StatusCase{"EmptyName", "", "whatever", false, {kNeedsCredentials}},
                                           StatusCase{
                                               "WrongPort", "visitor", "whatever", true, {kConnecting, kUnreachable}}),
                         [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

}  // namespace
