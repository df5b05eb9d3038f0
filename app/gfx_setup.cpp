// Choosing the graphics backend of the device stand-in and wiring it to the main window.
#include "app/gfx_setup.h"

#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/gl/gl_backend.h"
#include "platform/window/main_window.h"
#include "platform/window/sdl/sdl_window.h"

namespace {

constexpr const char* kDefaultBackend = "gl";

// The renderer holds the main window as an opaque word; it is the window module's handle.
SDL_Window* ResolveMainWindow(intptr_t window) {
    return wnd::sdl::GetSdlWindow(reinterpret_cast<wnd::WindowHandle>(window));
}

// The OpenGL backend's diagnostics (each kind of GL error once, programs that fail to build, refused targets) go
// to the program log.
void WriteGLLogLine(const char* line) {
    LogPrintf(1, "%s", line);
}

}  // namespace

const char* SetUpGraphicsBackend() {
    const char* wanted = std::getenv("ZENTRIX_GFX");
    if (!wanted || !wanted[0] || !gfx::SelectBackend(wanted)) {
        if (wanted && wanted[0])
            LogPrintf(1, "ZENTRIX_GFX names no graphics backend (%s); using %s\n", wanted, kDefaultBackend);
        gfx::SelectBackend(kDefaultBackend);
    }
    const char* selected = gfx::SelectedBackend();
    // Only the OpenGL backend draws into the main window, so only it needs the window's GL context and lookup.
    bool gl = std::strcmp(selected, kDefaultBackend) == 0;
    wnd::MainWindow().openGLWindow = gl;
    gfx::gl::SetWindowResolver(gl ? ResolveMainWindow : nullptr);
    gfx::gl::SetLogWriter(gl ? WriteGLLogLine : nullptr);
    return selected;
}
