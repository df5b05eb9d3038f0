// The headless window backend: a window is its procedure and user word on the message queue.
#include "platform/window/headless/headless_window.h"

namespace wnd::headless {

WindowHandle Create(const WindowDesc& desc) {
    return RegisterWindow(desc.proc, desc.userData);
}

void Destroy(WindowHandle window) {
    if (!IsWindow(window))
        return;
    Message m;
    m.window = window;
    m.message = WM_DESTROY;
    DispatchMessage(&m);
    UnregisterWindow(window);
}

}  // namespace wnd::headless
