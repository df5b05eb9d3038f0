// The headless window backend: windows that exist only as queue targets, for tests and servers. Everything a
// real desktop would show is recorded in a state record that tests read and script.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/window/window.h"

namespace wnd::headless {

struct WindowRecord {
    std::string title;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int lastShowCommand = -1;
};

struct MessageBoxRecord {
    std::string text;
    std::string caption;
    uint32_t flags = 0;
};

struct State {
    int screenWidth = 1920;
    int screenHeight = 1080;
    std::map<WindowHandle, WindowRecord> windows;
    CursorHandle cursor = nullptr;
    // Colour cursors made, in order: the image bytes and the hot spot. Their handles are
    // kColorCursorBase + index (CursorId gives that number back).
    struct ColorCursor {
        std::vector<uint8_t> image;
        int hotX = 0;
        int hotY = 0;
    };
    std::vector<ColorCursor> colorCursors;
    WindowHandle capture = nullptr;
    int mouseX = 0;
    int mouseY = 0;
    std::vector<MessageBoxRecord> messageBoxes;
    // Answers given to the next boxes, first first; IDOK once they run out.
    std::vector<int> messageBoxAnswers;
    std::string clipboard;
    // The clipboard cannot be opened (another program holds it).
    bool clipboardBusy = false;
    bool rawInputAvailable = false;
    bool displayRequired = false;
};

// The recorded desktop (main thread).
State& GetState();
// Back to the initial state (windows already made stay on the queue).
void ResetState();
// The system cursor id behind a handle this backend gave out.
int CursorId(CursorHandle cursor);
inline constexpr int kColorCursorBase = 0x10000;

// Extra outer size of a captioned frame: a 3-pixel border on each side and a 23-pixel title bar.
inline constexpr int kFrameBorder = 3;
inline constexpr int kCaptionHeight = 23;

WindowHandle Create(const WindowDesc& desc);
void Destroy(WindowHandle window);
WindowBackend Backend();

}  // namespace wnd::headless
