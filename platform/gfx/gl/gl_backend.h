// The OpenGL 3.3 core backend of the graphics-device stand-in: factory maker, window hook and named programs.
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

}  // namespace gfx::gl
