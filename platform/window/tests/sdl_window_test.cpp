// The SDL2 backend under the offscreen video driver: a real window opens, and SDL input events arrive as
// Windows messages with virtual-key and scan codes.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/window/sdl/sdl_window.h"
#include "platform/window/window.h"
#include "platform/window/window_messages.h"

namespace {

using namespace wnd;

std::vector<Message> g_seen;

intptr_t Record(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    g_seen.push_back(Message{window, message, wParam, lParam, 0});
    return 0;
}

class SdlWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ASSERT_TRUE(SelectWindowBackend("sdl"));
        g_seen.clear();
        WindowDesc desc;
        desc.title = "zentrix test";
        desc.width = 320;
        desc.height = 200;
        desc.proc = Record;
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
    ASSERT_FALSE(g_seen.empty());
    EXPECT_EQ(g_seen.front().message, WM_DESTROY);
    EXPECT_FALSE(IsWindow(window_));
    window_ = nullptr;
}

TEST_F(SdlWindowTest, KeyEventsBecomeVirtualKeysWithScanCodes) {
    ASSERT_NE(window_, nullptr);
    Pump();
    g_seen.clear();
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_A, false);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_A, true);
    PushKey(SDL_KEYUP, SDL_SCANCODE_A, false);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_LEFT, false);
    Pump();
    std::vector<Message> keys;
    for (const Message& m : g_seen) {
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
        desc.proc = Record;
        WindowHandle window = CreateWindow(desc);
        ASSERT_NE(window, nullptr);
        PumpBackendEvents();
        PumpMessages(1000);
        g_seen.clear();
        SendKeyInput(window, 'W', true);
        SendTextInput(window, "h\xE9");
        SendKeyInput(window, VK_RETURN, true);
        SendKeyInput(window, VK_RETURN, false);
        PumpBackendEvents();
        PumpMessages(1000);
        std::vector<std::pair<uint32_t, uintptr_t>> got;
        bool releaseBits = false;
        for (const Message& m : g_seen) {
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

}  // namespace
