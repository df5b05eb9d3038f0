// What the leak check of a sanitized binary must not count: the system's graphics driver (Mesa) keeps allocations
// for the life of the process and is unloaded before the check runs, and SDL's desktop bus connection is kept the
// same way. None of it is this client's to free.
//
// A binary that opens OpenGL defines, once, at file scope:
//     ZX_DRIVER_LEAK_SUPPRESSIONS()
// Tests and the sanitized program also pin the driver's modules (ZX_PIN_DRIVER_MODULES()) so the check can name
// their frames.
#pragma once

#include <dlfcn.h>

#include <initializer_list>

#define ZX_DRIVER_LEAK_SUPPRESSION_TEXT                                                              \
    "leak:swrast_dri.so\nleak:libEGL_mesa.so\nleak:libGLX_mesa.so\nleak:libLLVM\nleak:libglapi.so\n" \
    "leak:libdbus-1.so\n"

// The driver's modules also hold dynamic thread-local blocks; the leak check's walk of those blocks misreads
// their bounds on this C library and crashes at exit ("Tracer caught signal 11"). Blocks of dlopen-ed modules are
// therefore not tracked: this client's own thread-locals live in the program's static TLS, which is still scanned.
#define ZX_DRIVER_LEAK_SUPPRESSIONS()                      \
    extern "C" const char* __lsan_default_suppressions() { \
        return ZX_DRIVER_LEAK_SUPPRESSION_TEXT;            \
    }                                                      \
    extern "C" const char* __asan_default_options() {      \
        return "intercept_tls_get_addr=0";                 \
    }

namespace gfx {

// Called by the OpenGL backend once a context exists, so the driver's modules are loaded (null: nothing).
void SetDriverLoadedHook(void (*hook)());

// Keeps Mesa's modules loaded until the process ends, once the backend has loaded them: loading them up front
// cost every process of a test binary a tenth of a second, most of which open no context.
struct PinDriverModules {
    static void PinLoaded() {
        for (const char* name : {"libEGL_mesa.so.0", "libGLX_mesa.so.0", "libglapi.so.0",
                                 "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
            dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE | RTLD_GLOBAL);
    }
    PinDriverModules() { SetDriverLoadedHook(&PinLoaded); }
};

}  // namespace gfx

#define ZX_PIN_DRIVER_MODULES() static const gfx::PinDriverModules zx_pinnedDriverModules;
