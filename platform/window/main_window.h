// The client's one main window: single-instance guard, creation, the message loop that drives the frame
// callback, the window procedure that turns messages into callback slots, and the cursor functions.
// The module knows nothing of the game: the application installs callbacks, the renderer and the GUI
// register the few queries made of them. Main thread only.
#pragma once

#include <cstdint>

#include "platform/window/window.h"

namespace wnd {

// Callback slots; each is null until installed, and a null slot is skipped.
struct MainWindowCallbacks {
    void (*frame)(int render) = nullptr;
    // High byte of the WM_CHAR value (1 for WM_SYSCHAR), character code (low byte).
    void (*character)(int highByte, int character) = nullptr;
    void (*keyDown)(int virtualKey, int scanCode) = nullptr;
    void (*keyUp)(int virtualKey, int scanCode) = nullptr;
    // Button 0 left, 1 right, 2 middle, 3 first extra, 4 second extra; client coordinates.
    void (*buttonDown)(int button, int x, int y) = nullptr;
    void (*buttonUp)(int button, int x, int y) = nullptr;
    void (*mouseMove)(int keyFlags, int x, int y) = nullptr;
    void (*relativeMotion)(int dx, int dy, int wheel) = nullptr;
    void (*doubleClick)(int button, int x, int y) = nullptr;
    void (*resize)(int width, int height) = nullptr;
    // Gets the proposed size; returns non-zero after adjusting it.
    int (*sizing)(int* width, int* height) = nullptr;
    // x and y in screen coordinates.
    void (*wheel)(int keyFlags, int x, int y, int delta) = nullptr;
    void (*socket)(uintptr_t socket, uint32_t eventWord) = nullptr;
    // Returns non-zero to allow the window to close.
    int (*close)() = nullptr;
};

// What the window module asks of the rendering context; the renderer registers these. A null entry answers
// as though there were no rendering context (not windowed, not full screen, device not lost, usable).
struct RenderContextHooks {
    bool (*isWindowed)() = nullptr;
    bool (*isFullScreen)() = nullptr;
    bool (*isDeviceLost)() = nullptr;
    bool (*isDeviceUsable)() = nullptr;
    void (*windowMoved)() = nullptr;
    void (*windowSized)() = nullptr;
    // The rendering window's client origin in screen coordinates.
    void (*clientOrigin)(int* x, int* y) = nullptr;
};

// What the window module tells the GUI desktop; the GUI registers it.
struct DesktopHooks {
    void (*setPointerVisible)(bool visible) = nullptr;
};

inline constexpr int kPictureCursorCount = 32;
inline constexpr int kCaptureExplicit = 9;
// The name of the single-instance lock.
inline constexpr const char* kInstanceMutexName = "Global\\Zentrix";

// The process-wide window state. Fields are public: the application and tests read and set the flags.
struct MainWindowState {
    WindowHandle window = nullptr;
    bool quit = false;
    bool active = false;
    bool paused = false;
    bool runWhileInactive = false;
    bool hardwareCursor = false;
    bool cursorHidden = false;
    bool cursorHeld = false;  // the application holds the cursor: the player's look leaves it where it is
    bool captureOnPress = true;
    int captureOwner = 0;  // 0 none, 1..5 the button + 1, kCaptureExplicit
    int lastMouseX = 0;
    int lastMouseY = 0;
    bool keyRepeatPass = true;
    int frameWidth = 0;  // extra outer size of the windowed frame
    int frameHeight = 0;
    bool wine = false;
    bool rawInput = false;  // raw mouse input registered
    uint32_t style = 0;
    CursorHandle arrowCursor = nullptr;
    CursorHandle waitCursor = nullptr;
    CursorHandle sizeNwseCursor = nullptr;
    CursorHandle sizeNeswCursor = nullptr;
    CursorHandle sizeWeCursor = nullptr;
    CursorHandle sizeNsCursor = nullptr;
    CursorHandle crossCursor = nullptr;
    CursorHandle pictureCursors[kPictureCursorCount] = {};
    CursorHandle currentCursor = nullptr;
    MainWindowCallbacks callbacks;
    RenderContextHooks render;
    DesktopHooks desktop;
    // The program name (window class and title); not owned, must outlive the window. Null reads "Zentrix".
    const char* programName = nullptr;
    // Set by the renderer before the window is made: the window must carry an OpenGL context.
    bool openGLWindow = false;
    // Folder of the single-instance lock file; empty for the user's runtime folder.
    const char* lockFolder = nullptr;
};

MainWindowState& MainWindow();
// Back to the initial state (tests). Releases the instance lock.
void ResetMainWindowState();

// Takes the single-instance lock, makes the window and shows it. 1 on success; 0 when another instance runs
// ("Another User is using Application" is shown) or the window cannot be made (silently).
int CreateMainWindow(void* instance, int showCommand, int width, int height, bool fullScreen);
// Sets the quit flag and releases the single-instance lock.
void CloseInstanceMutex();
// Runs until the quit flag is set.
void RunMessageLoop();
// The window procedure of the main window.
intptr_t MainWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

void SetWindowMinimizeBox(bool on);
void MoveMainWindow(int x, int y);
// Either output may be null.
void GetMainWindowPosition(int16_t* x, int16_t* y);
// Moves the pointer (screen coordinates) without producing relative motion.
void SetCursorPosition(int x, int y);
// Relative to the rendering window's client origin.
void GetCursorPosition(int* x, int* y);
// 4 Shift, 2 Ctrl, 1 Alt; 0 while inactive.
int GetModifierKeys();
int16_t GetAsyncKeyStateIfActive(int virtualKey);
// 0..31 a picture cursor (the arrow when empty), IDC_ ids the system cursors; other ids keep the cursor.
void SetCursorShape(int id);
void ShowMouseCursor(bool show);
// Takes the mouse capture for a drag that no button press started (owner 9); false releases it.
void SetExplicitCapture(bool capture);

}  // namespace wnd
