// The OpenGL backend drawing into the real SDL main window under an X display: the pixels that reach the window
// match the headless scene's hand-worked colours. Skipped without a display (CI runs it under Xvfb).
#include <SDL.h>
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/gfx_setup.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/gl/gl_backend.h"
#include "platform/gfx/tests/gl_error_watch.h"
#include "platform/os/temp_dir.h"
#include "platform/os/time_source.h"
#include "platform/window/main_window.h"
#include "platform/window/sdl/sdl_window.h"
#include "platform/window/window.h"
#include "platform/window/window_messages.h"
#include "render/tests/gl_scene.h"
#include "render/v3d_device.h"

// Xlib defines macros such as None and Bool that clash with names in the headers above, so it comes last.
#include <SDL_syswm.h>
#include <X11/Xutil.h>

using namespace glscene;

namespace {

// An environment variable set for the test and put back as it was afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = getenv(name);
        had_ = old != nullptr;
        old_ = old ? old : "";
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// Skips without a usable display, unless the run was started under a virtual display for this test
// (ZX_REQUIRE_DISPLAY=1), where a missing display is a failure rather than a silent pass.
#define ZX_SKIP_WITHOUT_DISPLAY(why)      \
    do {                                  \
        if (getenv("ZX_REQUIRE_DISPLAY")) \
            FAIL() << why;                \
        GTEST_SKIP() << why;              \
    } while (0)

class GlWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!getenv("DISPLAY") || !getenv("DISPLAY")[0])
            ZX_SKIP_WITHOUT_DISPLAY("no X display");
        // SDL fixes its video driver when video starts; one left open by another suite cannot reach the display.
        if (SDL_WasInit(SDL_INIT_VIDEO))
            GTEST_SKIP() << "SDL video is already open with driver " << SDL_GetCurrentVideoDriver();
        driver_.emplace("SDL_VIDEODRIVER", "x11");
        // A debug context on the real display too: each GL error fails the test.
        debug_.emplace("ZX_GL_DEBUG", "1");
        gfx::gl::SetErrorReport(gltest::FailOnGLError);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            ZX_SKIP_WITHOUT_DISPLAY("SDL's x11 video driver does not start: " << SDL_GetError());
        videoOpen_ = true;
        if (strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0)
            ZX_SKIP_WITHOUT_DISPLAY("SDL chose video driver " << SDL_GetCurrentVideoDriver());

        previousBackend_ = gfx::SelectedBackend();
        backend_.emplace("ZENTRIX_GFX", nullptr);
        ASSERT_TRUE(wnd::SelectWindowBackend("sdl"));
        wnd::ResetMainWindowState();
        ASSERT_STREQ(SetUpGraphicsBackend(), "gl");
        ASSERT_TRUE(wnd::MainWindow().openGLWindow);
        wnd::MainWindow().lockFolder = lockDir_.path().c_str();
        ASSERT_EQ(wnd::CreateMainWindow(nullptr, wnd::SW_SHOWNORMAL, kSize, kSize, false), 1);
        window_ = wnd::sdl::GetSdlWindow(wnd::MainWindow().window);
        ASSERT_NE(window_, nullptr);
        ASSERT_TRUE(WaitUntilViewable()) << "the main window never appeared on the display";

        ASSERT_EQ(V3D_Init(), V3D_OK);
        ASSERT_EQ(V3D_CreateContext(0, reinterpret_cast<intptr_t>(wnd::MainWindow().window), kSize, kSize,
                                    gfx::FMT_X8R8G8B8, 0, gfx::FMT_D24S8, 60, 0),
                  V3D_OK)
            << "no OpenGL 3.3 core context on the window";
        contextOpen_ = true;
        V3D_SetCullMode(gfx::CULL_NONE);
        V3D_DisableFog();
        V3D_DisableBlend();
        V3D_SetClearColor(0, 0, 0, 1);
    }
    void TearDown() override {
        if (checker_)
            V3D_ReleaseTexture(checker_);
        if (contextOpen_)
            V3D_Shutdown();
        if (wnd::MainWindow().window)
            wnd::DestroyWindow(wnd::MainWindow().window);
        if (!previousBackend_.empty()) {
            wnd::PumpBackendEvents();
            wnd::ResetMainWindowState();
            wnd::SelectWindowBackend("headless");
            // The rest of the binary expects the start-up state of the graphics stand-in.
            gfx::gl::SetWindowResolver(nullptr);
            gfx::gl::SetLogWriter(nullptr);
            gfx::SelectBackend(previousBackend_.c_str());
        }
        if (videoOpen_)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // The X11 side of the main window; false (with a test failure) when it has none.
    bool X11Window(Display** display, ::Window* window) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) {
            ADD_FAILURE() << "the main window is not an X11 window";
            return false;
        }
        *display = info.info.x11.display;
        *window = info.info.x11.window;
        return true;
    }
    // Mapping is asynchronous: an image swapped into a window the server has not mapped yet is dropped, so the
    // scene is drawn only once the server reports the window viewable (given two seconds at most).
    bool WaitUntilViewable() {
        Display* display = nullptr;
        ::Window window = 0;
        if (!X11Window(&display, &window))
            return false;
        for (int attempt = 0; attempt < 200; ++attempt) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
                return true;
            wnd::PumpBackendEvents();
            os::Sleep(10);
        }
        return false;
    }

    // What the X server shows in the window's client area, as ARGB words, top row first. Read from the server
    // rather than from GL: the software rasteriser's front buffer is a copy of its own that the swap does not
    // update, while the window's contents are what a user sees.
    std::vector<uint32_t> ReadWindow() {
        std::vector<uint32_t> pixels(kSize * kSize, 0xDEADBEEFu);
        Display* display = nullptr;
        ::Window window = 0;
        if (!X11Window(&display, &window))
            return pixels;
        // The swap's image requests go out before the server is asked for the window's contents.
        glFinish();
        XSync(display, False);
        XImage* image = XGetImage(display, window, 0, 0, kSize, kSize, AllPlanes, ZPixmap);
        if (!image) {
            ADD_FAILURE() << "XGetImage failed";
            return pixels;
        }
        // A TrueColor visual's masks say where each channel sits in a pixel value.
        const unsigned long masks[3] = {image->red_mask, image->green_mask, image->blue_mask};
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                unsigned long value = XGetPixel(image, x, y);
                uint32_t argb = 0xFF000000u;
                for (int c = 0; c < 3; ++c) {
                    unsigned long mask = masks[c];
                    if (!mask)
                        continue;
                    int shift = __builtin_ctzl(mask);
                    unsigned long top = mask >> shift;
                    unsigned long level = ((value & mask) >> shift) * 255 / top;
                    argb |= uint32_t(level) << (16 - 8 * c);
                }
                pixels[size_t(y * kSize + x)] = argb;
            }
        }
        XDestroyImage(image);
        return pixels;
    }

    std::optional<ScopedEnv> driver_, backend_, debug_;
    os::TempDir lockDir_{"zx_glwindow"};
    std::string previousBackend_;
    bool videoOpen_ = false, contextOpen_ = false;
    SDL_Window* window_ = nullptr;
    V3DTEXTURE* checker_ = nullptr;
};

TEST_F(GlWindowTest, PresentedSceneReachesTheMainWindow) {
    // The window's drawable is the back buffer's size, so the present copies pixel for pixel.
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(window_, &width, &height);
    ASSERT_EQ(width, kSize);
    ASSERT_EQ(height, kSize);

    checker_ = MakeTexture(2, 2, kCheckerTexels);
    ASSERT_NE(checker_, nullptr);
    V3D_BeginFrame(1, 1, 0);
    DrawModulatedChecker(checker_);
    V3D_EndFrame(1);
    std::vector<uint32_t> shown = ReadWindow();

    for (const PixelCase& c : kModulatedCheckerPixels)
        EXPECT_TRUE(Near(At(shown, c.x, c.y), c.expected)) << "window pixel " << c.x << "," << c.y;
    // Every other pixel too: the window shows exactly what the back buffer holds (the gamma ramp is the identity).
    std::vector<uint32_t> drawn = ReadBackBuffer();
    int differing = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            if (!Near(At(shown, x, y), At(drawn, x, y), 1) && ++differing <= 5)
                ADD_FAILURE() << "window pixel " << x << "," << y << ": "
                              << Near(At(shown, x, y), At(drawn, x, y), 1).message();
    EXPECT_EQ(differing, 0);
}

}  // namespace
