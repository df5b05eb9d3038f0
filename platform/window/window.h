// Windows on the message queue, made by the backend chosen by name ("headless" is always there).
#pragma once

#include "platform/window/message_queue.h"

namespace wnd {

struct WindowDesc {
    const char* title = "";
    int width = 0;
    int height = 0;
    WindowProc proc = nullptr;
    intptr_t userData = 0;
};

// One row of the backend table: how a backend makes and destroys its windows.
struct WindowBackend {
    const char* name;
    WindowHandle (*create)(const WindowDesc& desc);
    void (*destroy)(WindowHandle window);
};

// Chooses the backend by name; false (and no change) when there is none of that name.
bool SelectWindowBackend(const char* name);
const char* CurrentWindowBackend();

// Null when the backend cannot make the window.
WindowHandle CreateWindow(const WindowDesc& desc);
// Sends WM_DESTROY to the procedure, then forgets the window.
void DestroyWindow(WindowHandle window);

}  // namespace wnd
