// The headless window backend: windows that exist only as queue targets, for tests and servers.
#pragma once

#include "platform/window/window.h"

namespace wnd::headless {

WindowHandle Create(const WindowDesc& desc);
void Destroy(WindowHandle window);

}  // namespace wnd::headless
