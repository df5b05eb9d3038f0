// The SDL2 window backend: real windows whose events become the queue's Windows messages, with SDL key
// events turned into Windows virtual-key codes and scan codes.
#pragma once

#include "platform/window/window.h"

struct SDL_Window;

namespace wnd::sdl {

WindowBackend Backend();
// The SDL window behind a handle of this backend, or null (for the renderer's context).
SDL_Window* GetSdlWindow(WindowHandle window);

// One row of the key table: what a Windows keyboard reports for a key.
struct KeyCode {
    int virtualKey = 0;
    int scanCode = 0;
    bool extended = false;
};
// The Windows codes of an SDL scancode; virtual key 0 for keys without one.
KeyCode TranslateScancode(int sdlScancode);
// Latin-1 bytes of UTF-8 text (characters above 0xFF are dropped: the client's text is single-byte).
int Utf8ToLatin1(const char* text, unsigned char* out, int outSize);

}  // namespace wnd::sdl
