// Tests of the graphics backend choice: the environment override, the window's OpenGL flag and the window lookup.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "app/gfx_setup.h"
#include "core/log.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/gl/gl_backend.h"
#include "platform/gfx/tests/gl_error_watch.h"
#include "platform/os/debug_output.h"
#include "platform/window/main_window.h"
#include "platform/window/sdl/sdl_window.h"
#include "platform/window/window.h"
#include "tools/test_rows.h"

namespace {

class GfxSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* saved = getenv("ZENTRIX_GFX");
        hadVariable_ = saved != nullptr;
        saved_ = saved ? saved : "";
        gfx::SelectBackend("record");
        wnd::MainWindow().openGLWindow = false;
    }
    void TearDown() override {
        if (window_)
            wnd::DestroyWindow(window_);
        wnd::SelectWindowBackend("headless");
        if (hadVariable_)
            setenv("ZENTRIX_GFX", saved_.c_str(), 1);
        else
            unsetenv("ZENTRIX_GFX");
        // The rest of the binary expects the start-up state of the graphics stand-in.
        gfx::SelectBackend("record");
        gfx::gl::SetWindowResolver(nullptr);
        gfx::gl::SetLogWriter(nullptr);
        wnd::MainWindow().openGLWindow = false;
    }
    // An SDL window under the offscreen video driver.
    wnd::WindowHandle SdlWindow() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        EXPECT_TRUE(wnd::SelectWindowBackend("sdl"));
        wnd::WindowDesc desc;
        desc.title = "zentrix test";
        desc.width = 64;
        desc.height = 48;
        window_ = wnd::CreateWindow(desc);
        EXPECT_NE(window_, nullptr);
        return window_;
    }

    bool hadVariable_ = false;
    std::string saved_;
    wnd::WindowHandle window_ = nullptr;
};

struct Choice {
    const char* name;
    const char* variable;  // null: not set
    const char* backend;
};

class GfxSetupChoiceTest : public GfxSetupTest, public testrows::WithRow<Choice> {
public:
    void Run() {
        const Choice& c = GetParam();
        if (c.variable)
            setenv("ZENTRIX_GFX", c.variable, 1);
        else
            unsetenv("ZENTRIX_GFX");
        EXPECT_STREQ(SetUpGraphicsBackend(), c.backend);
        EXPECT_STREQ(gfx::SelectedBackend(), c.backend);
        // Only the OpenGL backend draws into the main window and needs its context.
        EXPECT_EQ(wnd::MainWindow().openGLWindow, std::string(c.backend) == "gl");
    }
};

const Choice kChoices[] = {
    {"Unset", nullptr, "gl"}, {"Empty", "", "gl"},         {"Record", "record", "record"},
    {"Gl", "gl", "gl"},       {"Unknown", "vulkan", "gl"},
};

TEST(GfxSetupChoiceTest, EnvironmentPicksTheBackend) {
    testrows::ForEachRow<GfxSetupChoiceTest>(kChoices, testrows::kRowName);
}

TEST_F(GfxSetupTest, GlBackendFindsTheMainWindowsSdlWindow) {
    unsetenv("ZENTRIX_GFX");
    ASSERT_STREQ(SetUpGraphicsBackend(), "gl");
    wnd::WindowHandle window = SdlWindow();
    ASSERT_NE(window, nullptr);
    SDL_Window* sdl = wnd::sdl::GetSdlWindow(window);
    ASSERT_NE(sdl, nullptr);
    EXPECT_EQ(gfx::gl::ResolveWindow(reinterpret_cast<intptr_t>(window)), sdl);
}

TEST_F(GfxSetupTest, RecordBackendLeavesTheWindowAlone) {
    // A resolver left over from an earlier choice must not survive a switch to the recording backend.
    unsetenv("ZENTRIX_GFX");
    SetUpGraphicsBackend();
    setenv("ZENTRIX_GFX", "record", 1);
    ASSERT_STREQ(SetUpGraphicsBackend(), "record");
    wnd::WindowHandle window = SdlWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(gfx::gl::ResolveWindow(reinterpret_cast<intptr_t>(window)), nullptr);
}

TEST_F(GfxSetupTest, GlDiagnosticsGoToTheProgramLogAtLevelOne) {
    unsetenv("ZENTRIX_GFX");
    ASSERT_STREQ(SetUpGraphicsBackend(), "gl");
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    gltest::WatchGLErrors();
    gfx::Factory* factory = gfx::LoadFactoryMaker()(32);
    ASSERT_NE(factory, nullptr);
    gfx::PresentParameters p{};
    p.backBufferWidth = p.backBufferHeight = 8;
    p.windowed = 1;
    gfx::Device* device = nullptr;
    ASSERT_EQ(factory->CreateDevice(0, gfx::DEVTYPE_HAL, 0, 0, &p, &device), gfx::kOk);
    static std::vector<std::string> lines;
    lines.clear();
    os::SetDebugSink([](const char* text, void*) { lines.push_back(text); }, nullptr);
    const int level = LogGetLevel();
    // A backend diagnostic (here a program name the backend does not know) is a level-1 line of the log, with its
    // frame prefix; below level 1 it is not written.
    gfx::VertexShader* shader = nullptr;
    LogSetLevel(0);
    EXPECT_NE(device->CreateVertexShader("vs_nowhere", 0, &shader), gfx::kOk);
    EXPECT_TRUE(lines.empty());
    LogSetLevel(1);
    EXPECT_NE(device->CreateVertexShader("vs_nowhere", 0, &shader), gfx::kOk);
    LogSetLevel(level);
    os::SetDebugSink(nullptr, nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("[0x", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("vs_nowhere"), std::string::npos) << lines[0];
    device->Release();
    factory->Release();
}

}  // namespace
