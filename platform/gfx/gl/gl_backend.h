// The OpenGL 3.3 core backend of the graphics-device stand-in: factory maker, window hook, named programs and the
// reporting of what the GL driver says went wrong.
#pragma once

#include <cstdint>

#include "platform/gfx/gfx.h"

struct SDL_Window;

namespace gfx::gl {

// The backend table entry's maker: null when no OpenGL 3.3 core context can be made (the "library missing" case).
Factory* CreateFactory(uint32_t sdkVersion);

// Turns the device's opaque window word into the SDL window to draw in (the application installs the window
// module's lookup). Without a resolver, or when it answers null, the device draws into a hidden window of its own
// (headless use). Main thread only.
using WindowResolver = SDL_Window* (*)(intptr_t window);
void SetWindowResolver(WindowResolver resolver);
// The installed resolver's answer for the word, or null (no resolver, zero word, unknown window).
SDL_Window* ResolveWindow(intptr_t window);

// Named shader programs. A vertex program's source defines `vec4 vs_main()` returning the clip position in the
// device's convention (depth 0..w, y up) and may write the varyings v_diffuse, v_specular, v_tex[8], v_fog; a pixel
// program defines `vec4 ps_main()`. Both read constant registers c[n] (vertex: 256, pixel: 224) and the pixel
// program's samplers s0..s7 are the texture stages. Registering a name again replaces its source. Main thread only.
void RegisterProgram(const char* name, bool pixel, const char* source);
// True when a program of that name and kind is registered.
bool HasProgram(const char* name, bool pixel);

// ---- GL errors and warnings
// With ZX_GL_DEBUG set in the environment (to anything but "0") a device asks for a debug context and hears the
// driver's debug messages as they happen; otherwise (or on a driver without debug output) it polls glGetError after
// each resource creation and after each frame's draws (EndScene, Present).
bool DebugOutputWanted();

// One GL error: what the driver said and the device call during which it happened.
struct GLError {
    uint32_t source;      // GL_DEBUG_SOURCE_*; the API source with the error code as id when polled
    uint32_t id;          // the driver's message id, or the polled error code
    const char* text;     // the driver's message
    const char* call;     // the device call that issued it ("DrawPrimitive", "Texture::UnlockRect"), or "(none)"
    const char* objects;  // the GL object names that call was working on
};
// Who hears GL errors. Null (the start-up state) writes each distinct error (source and id) once to the log; tests
// install a report that fails the test in progress. Main thread only.
using ErrorReport = void (*)(const GLError& error);
void SetErrorReport(ErrorReport report);

// Performance and portability messages are only counted; notifications are ignored.
struct MessageCounts {
    uint32_t errors, performance, portability;
};
MessageCounts GetMessageCounts();

// The backend's objects alive now: the factory, devices, buffers, textures, surfaces, declarations, shaders, queries,
// state blocks and swap chains (each GL object belongs to one of them). For a long run's check that nothing grows.
int32_t LiveObjectCount();

// Where the backend's log lines go (GL errors, programs that fail to build, refused targets): the program installs
// its log at level 1; null (the start-up state) writes to the debug channel.
using LogWriter = void (*)(const char* line);
void SetLogWriter(LogWriter writer);

}  // namespace gfx::gl
