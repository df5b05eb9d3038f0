// The SDL2 backend under the offscreen video driver: a real window opens, and SDL input events arrive as
// Windows messages with virtual-key and scan codes.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/os/time_source.h"
#include "platform/window/sdl/sdl_window.h"
#include "platform/window/window.h"
#include "platform/window/window_messages.h"

namespace {

using namespace wnd;

std::vector<Message> g_sdlSeen;

intptr_t RecordSdlMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    g_sdlSeen.push_back(Message{window, message, wParam, lParam, 0});
    return 0;
}

class SdlWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ASSERT_TRUE(SelectWindowBackend("sdl"));
        g_sdlSeen.clear();
        WindowDesc desc;
        desc.title = "zentrix test";
        desc.width = 320;
        desc.height = 200;
        desc.proc = RecordSdlMessage;
        desc.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
        window_ = CreateWindow(desc);
    }
    void TearDown() override {
        if (window_)
            DestroyWindow(window_);
        Pump();
        SelectWindowBackend("headless");
    }
    void Pump() {
        PumpBackendEvents();
        PumpMessages(1000);
    }
    void PushKey(uint32_t type, SDL_Scancode scancode, bool repeat) {
        SDL_Event e{};
        e.type = type;
        e.key.type = type;
        e.key.windowID = SDL_GetWindowID(sdl::GetSdlWindow(window_));
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.scancode = scancode;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    WindowHandle window_ = nullptr;
};

TEST_F(SdlWindowTest, OffscreenWindowOpensWithItsSize) {
    ASSERT_NE(window_, nullptr);
    SDL_Window* w = sdl::GetSdlWindow(window_);
    ASSERT_NE(w, nullptr);
    int width = 0, height = 0;
    SDL_GetWindowSize(w, &width, &height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);
    EXPECT_STREQ(SDL_GetWindowTitle(w), "zentrix test");
    DestroyWindow(window_);
    Pump();
    ASSERT_FALSE(g_sdlSeen.empty());
    EXPECT_EQ(g_sdlSeen.front().message, WM_DESTROY);
    EXPECT_FALSE(IsWindow(window_));
    window_ = nullptr;
}

TEST_F(SdlWindowTest, KeyEventsBecomeVirtualKeysWithScanCodes) {
    ASSERT_NE(window_, nullptr);
    Pump();
    g_sdlSeen.clear();
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_A, false);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_A, true);
    PushKey(SDL_KEYUP, SDL_SCANCODE_A, false);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_LEFT, false);
    Pump();
    std::vector<Message> keys;
    for (const Message& m : g_sdlSeen) {
        if (m.message >= WM_KEYDOWN && m.message <= WM_SYSKEYUP)
            keys.push_back(m);
    }
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].message, WM_KEYDOWN);
    EXPECT_EQ(keys[0].wParam, uintptr_t{'A'});
    EXPECT_EQ(keys[0].lParam, (intptr_t{0x1E} << 16) | 1);
    EXPECT_EQ(keys[1].lParam, (intptr_t{0x1E} << 16) | 1 | (intptr_t{1} << 30));  // the repeat bit
    EXPECT_EQ(keys[2].message, WM_KEYUP);
    EXPECT_EQ(static_cast<uint64_t>(keys[2].lParam), (uint64_t{0x1E} << 16) | 1 | (uint64_t{3} << 30));
    EXPECT_EQ(keys[3].wParam, uintptr_t{VK_LEFT});
    EXPECT_EQ(keys[3].lParam, (intptr_t{0x4B} << 16) | 1 | (intptr_t{1} << 24));  // extended key
    EXPECT_EQ(GetAsyncKeyState(VK_LEFT), static_cast<int16_t>(0x8000));
    EXPECT_EQ(GetAsyncKeyState('A'), 0);
    ClearAsyncKeyState();
}

// Sent input reaches the window as a keyboard's would, on either backend: the key state while a key is held, the key
// messages with their transition bits, the characters Enter makes, and typed Latin-1 text byte for byte.
TEST(SentInputTest, ArrivesAsKeyboardInputOnEitherBackend) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    for (const char* backend : {"headless", "sdl"}) {
        SCOPED_TRACE(backend);
        ASSERT_TRUE(SelectWindowBackend(backend));
        ClearAsyncKeyState();
        WindowDesc desc;
        desc.width = 64;
        desc.height = 64;
        desc.proc = RecordSdlMessage;
        WindowHandle window = CreateWindow(desc);
        ASSERT_NE(window, nullptr);
        PumpBackendEvents();
        PumpMessages(1000);
        g_sdlSeen.clear();
        SendKeyInput(window, 'W', true);
        SendTextInput(window, "h\xE9");
        SendKeyInput(window, VK_RETURN, true);
        SendKeyInput(window, VK_RETURN, false);
        PumpBackendEvents();
        PumpMessages(1000);
        std::vector<std::pair<uint32_t, uintptr_t>> got;
        bool releaseBits = false;
        for (const Message& m : g_sdlSeen) {
            if (m.message == WM_KEYDOWN || m.message == WM_KEYUP || m.message == WM_CHAR)
                got.emplace_back(m.message, m.wParam);
            if (m.message == WM_KEYUP)
                releaseBits = ((static_cast<uint64_t>(m.lParam) >> 30) & 3) == 3;
        }
        const std::vector<std::pair<uint32_t, uintptr_t>> expected = {
            {WM_KEYDOWN, 'W'},           {WM_CHAR, 'h'}, {WM_CHAR, 0xE9}, {WM_KEYDOWN, VK_RETURN},
            {WM_CHAR, uintptr_t{'\r'}}, {WM_KEYUP, VK_RETURN},
        };
        EXPECT_EQ(got, expected);
        EXPECT_TRUE(releaseBits);
        EXPECT_EQ(GetAsyncKeyState('W'), static_cast<int16_t>(0x8000));
        EXPECT_EQ(GetAsyncKeyState(VK_RETURN), 0);
        SendKeyInput(window, 'W', false);
        PumpBackendEvents();
        EXPECT_EQ(GetAsyncKeyState('W'), 0);
        DestroyWindow(window);
        PumpMessages(1000);
    }
    SelectWindowBackend("headless");
}

TEST(SdlKeyTableTest, TranslatesKeysAndText) {
    struct Case {
        SDL_Scancode sdl;
        int vk;
        int scan;
        bool extended;
    };
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x1B, 0x01, false},  {SDL_SCANCODE_0, '0', 0x0B, false},
        {SDL_SCANCODE_Z, 'Z', 0x2C, false},        {SDL_SCANCODE_F12, 0x7B, 0x58, false},
        {SDL_SCANCODE_KP_ENTER, 0x0D, 0x1C, true}, {SDL_SCANCODE_RCTRL, 0x11, 0x1D, true},
        {SDL_SCANCODE_DELETE, 0x2E, 0x53, true},   {SDL_SCANCODE_KP_4, 0x64, 0x4B, false},
    };
    for (const Case& c : cases) {
        const sdl::KeyCode code = sdl::TranslateScancode(c.sdl);
        EXPECT_EQ(code.virtualKey, c.vk) << SDL_GetScancodeName(c.sdl);
        EXPECT_EQ(code.scanCode, c.scan) << SDL_GetScancodeName(c.sdl);
        EXPECT_EQ(code.extended, c.extended) << SDL_GetScancodeName(c.sdl);
    }
    EXPECT_EQ(sdl::TranslateScancode(SDL_SCANCODE_UNKNOWN).virtualKey, 0);

    unsigned char out[8];
    // "aé€" then a truncated sequence: é becomes 0xE9, the euro sign (above 0xFF) is dropped.
    ASSERT_EQ(sdl::Utf8ToLatin1("a\xC3\xA9\xE2\x82\xAC\xC3", out, sizeof out), 2);
    EXPECT_EQ(out[0], 'a');
    EXPECT_EQ(out[1], 0xE9);
    EXPECT_EQ(sdl::Utf8ToLatin1("abcdef", out, 3), 3);
}

// The offscreen driver shows no box (and with no display no other backend can): the caption and text reach standard
// error, and a question gets No, the answer that ends a retry instead of looping on it.
TEST_F(SdlWindowTest, BoxThatCannotBeShownIsWrittenToStandardError) {
    ASSERT_NE(window_, nullptr);
    const char* display = getenv("DISPLAY");
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBox(window_, "Another User is using Application", "Quorvane", MB_OK), IDOK);
    EXPECT_EQ(MessageBox(window_, "Try again?", "Quorvane", MB_YESNO), IDNO);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Quorvane: Another User is using Application\nQuorvane: Try again?\n");
    if (display)
        setenv("DISPLAY", saved.c_str(), 1);
}

// The pointer put back in the middle of the window (combat mode, mouse look) comes back from the X server as a motion
// the other way; that motion is the program's own and moves no raw mouse, so the player's motion before it stands.
// Motion at the same point in a later pump is the player's again.
TEST_F(SdlWindowTest, ThePointersMoveBackToTheMiddleIsNoMouseMotion) {
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(RegisterRawMouseInput(window_));
    Pump();
    SDL_Window* sdlWindow = sdl::GetSdlWindow(window_);
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(sdlWindow, &wx, &wy);
    auto motion = [&](int x, int y, int xrel) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(sdlWindow);
        e.motion.x = x, e.motion.y = y;
        e.motion.xrel = xrel;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    };
    auto rawDx = [] {
        std::vector<int> dx;
        for (const Message& m : g_sdlSeen) {
            RawMouseInput raw;
            if (m.message == WM_INPUT && GetRawInput(m.lParam, &raw))
                dx.push_back(raw.dx);
        }
        g_sdlSeen.clear();
        return dx;
    };
    g_sdlSeen.clear();
    motion(130, 100, 30);  // the player moves the mouse
    Pump();
    EXPECT_EQ(rawDx(), std::vector<int>{30});
    SetCursorPos(wx + 100, wy + 100);  // the program puts the pointer back ...
    motion(100, 100, -30);             // ... and the server reports the move
    Pump();
    EXPECT_EQ(rawDx(), std::vector<int>{}) << "the move back is not the player's";
    motion(105, 100, 5);
    Pump();
    motion(100, 100, -5);  // the player's own motion back to the middle
    Pump();
    EXPECT_EQ(rawDx(), (std::vector<int>{5, -5}));
}

// Frames may come far apart (a software rasteriser draws a few a second): a key pressed and released between two
// frames, so that one pump sees both, is down for the frame that reads it and for no later one; a key's held time is
// what it was held of the frame, all of it when held throughout. On either backend, through sent input.
TEST(KeyFrameTest, APressAndReleaseBetweenTwoFramesCountsForOneFrame) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    os::ManualTimeSource clock;
    os::SetTimeSource(&clock);
    constexpr double kFrame = 0.4;  // seconds of a slow frame
    struct Case {
        const char* name;
        int downMs, upMs;  // when the key goes down and up within the frame; -1 not in this frame
        bool downBefore;   // held since before the frame
        bool readsDown;    // the frame reads the key down
        double held;       // seconds of the frame it was held
    };
    const Case kCases[] = {
        {"tapped within one pump", 100, 100, false, true, kShortestKeyTapSeconds},
        {"tapped over two pumps", 100, 250, false, true, 0.15},
        {"pressed and still down", 300, -1, false, true, 0.1},
        {"held throughout", -1, -1, true, true, kFrame},
        {"released in the frame", -1, 150, true, true, 0.15},
        {"not touched", -1, -1, false, false, 0},
    };
    for (const char* backend : {"headless", "sdl"}) {
        ASSERT_TRUE(SelectWindowBackend(backend));
        WindowDesc desc;
        desc.width = 64;
        desc.height = 64;
        desc.proc = RecordSdlMessage;
        WindowHandle window = CreateWindow(desc);
        ASSERT_NE(window, nullptr);
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(backend) + ": " + c.name);
            ClearAsyncKeyState();
            if (c.downBefore) {
                SendKeyInput(window, VK_LEFT, true);
                PumpBackendEvents();
            }
            EndKeyFrame();
            // Events of the same moment reach the same pump.
            int at = 0;
            const std::pair<int, bool> events[] = {{c.downMs, true}, {c.upMs, false}};
            for (const auto& [ms, down] : events) {
                if (ms < 0)
                    continue;
                if (ms != at) {
                    PumpBackendEvents();
                    clock.AdvanceMilliseconds(uint32_t(ms - at));
                    at = ms;
                }
                SendKeyInput(window, VK_LEFT, down);
            }
            PumpBackendEvents();
            clock.AdvanceMilliseconds(uint32_t(kFrame * 1000) - uint32_t(at));
            PumpMessages(1000);
            EXPECT_EQ(WasKeyDownInFrame(VK_LEFT), c.readsDown);
            EXPECT_NEAR(KeyHeldSecondsInFrame(VK_LEFT, kFrame), c.held, 1e-9);
            const bool stillDown = GetAsyncKeyState(VK_LEFT) != 0;
            EndKeyFrame();
            EXPECT_EQ(WasKeyDownInFrame(VK_LEFT), stillDown) << "the next frame";
        }
        ClearAsyncKeyState();
        DestroyWindow(window);
        PumpMessages(1000);
    }
    SelectWindowBackend("headless");
    os::SetTimeSource(nullptr);
}

}  // namespace
