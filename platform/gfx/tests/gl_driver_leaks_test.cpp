// The Mesa driver keeps allocations for the life of the process and is unloaded before the leak check runs; the
// driver modules are pinned so their frames can be named, and those frames are not this client's leaks.
#include <dlfcn.h>

#include <initializer_list>

extern "C" const char* __lsan_default_suppressions() {
    return "leak:swrast_dri.so\nleak:libEGL_mesa.so\nleak:libGLX_mesa.so\nleak:libLLVM\nleak:libglapi.so\n";
}

namespace {

struct PinDriverModules {
    PinDriverModules() {
        for (const char* name : {"libEGL_mesa.so.0", "libglapi.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
            dlopen(name, RTLD_NOW | RTLD_NODELETE | RTLD_GLOBAL);
    }
} g_pin;

}  // namespace
