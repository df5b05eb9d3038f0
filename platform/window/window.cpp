// The window backend table and the calls that go through the chosen backend.
#include "platform/window/window.h"

#include <cstring>

#include "platform/window/headless/headless_window.h"

namespace wnd {
namespace {

const WindowBackend kBackends[] = {
    {"headless", headless::Create, headless::Destroy},
};

const WindowBackend* g_backend = &kBackends[0];

}  // namespace

bool SelectWindowBackend(const char* name) {
    if (!name)
        return false;
    for (const WindowBackend& backend : kBackends) {
        if (std::strcmp(backend.name, name) == 0) {
            g_backend = &backend;
            return true;
        }
    }
    return false;
}

const char* CurrentWindowBackend() {
    return g_backend->name;
}

WindowHandle CreateWindow(const WindowDesc& desc) {
    return g_backend->create(desc);
}

void DestroyWindow(WindowHandle window) {
    g_backend->destroy(window);
}

}  // namespace wnd
