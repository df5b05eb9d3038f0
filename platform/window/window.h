// Windows on the message queue, made by the backend chosen by name ("headless" is always there, "sdl" when
// built), and the desktop services that go through the same backend: cursors, capture, key state, clipboard
// text and message boxes.
#pragma once

#include <string>

#include "platform/window/message_queue.h"

namespace wnd {

struct CursorTag;
// A cursor of the backend; null means "no cursor" (hidden).
using CursorHandle = CursorTag*;

struct WindowDesc {
    const char* title = "";
    int width = 0;  // client size
    int height = 0;
    WindowProc proc = nullptr;
    intptr_t userData = 0;
    int x = 0;  // top-left of the outer frame, screen coordinates
    int y = 0;
    uint32_t style = 0;  // WS_ bits; WS_CAPTION gives the window a frame with a title bar
    uint32_t exStyle = 0;
    bool fullScreen = false;
    // The window will carry an OpenGL context (the renderer asks for it; plain windows skip the driver).
    bool openGL = false;
};

// One raw mouse report, as the raw-input stand-in delivers it.
struct RawMouseInput {
    bool isMouse = false;
    int dx = 0;
    int dy = 0;
    uint16_t buttonFlags = 0;  // RI_MOUSE_WHEEL when buttonData is a wheel delta
    int16_t buttonData = 0;
};

// One row of the backend table. Only name, create and destroy are required; a null entry means the backend
// lacks the service (the callers then do what the text of each call says).
struct WindowBackend {
    const char* name;
    WindowHandle (*create)(const WindowDesc& desc);
    void (*destroy)(WindowHandle window);
    void (*show)(WindowHandle window, int showCommand);
    void (*move)(WindowHandle window, int x, int y);
    bool (*getPosition)(WindowHandle window, int* x, int* y);
    void (*setStyle)(WindowHandle window, uint32_t style);
    void (*screenSize)(int* width, int* height);
    // Extra outer size that a frame of this style adds to a client area.
    void (*frameSize)(uint32_t style, int* extraWidth, int* extraHeight);
    CursorHandle (*loadSystemCursor)(int id);
    void (*setCursor)(CursorHandle cursor);
    // A colour cursor from a 32 x 32 bottom-up A8R8G8B8 image (4096 bytes; alpha 0 is transparent).
    CursorHandle (*createColorCursor)(const uint8_t* image, int hotX, int hotY);
    void (*setCapture)(WindowHandle window, bool capture);
    void (*warpMouse)(int x, int y);
    bool (*getMousePosition)(int* x, int* y);
    int (*messageBox)(WindowHandle owner, const char* text, const char* caption, uint32_t flags);
    bool (*setClipboardText)(const char* text);
    bool (*getClipboardText)(std::string* out);
    // Whether the clipboard may be opened now (null: always).
    bool (*openClipboard)();
    // Turns the backend's pending events into queued messages (main thread).
    void (*pumpEvents)();
    void (*setDisplayRequired)(bool required);
    bool (*registerRawInput)(WindowHandle window);
    bool (*getRawInput)(intptr_t lParam, RawMouseInput* out);
    // Synthesised keyboard input for a window, delivered through the backend's own input path (null: the key state
    // and the messages are set directly).
    void (*sendKey)(WindowHandle window, int virtualKey, bool down);
    void (*sendText)(WindowHandle window, const char* latin1);
};

// Chooses the backend by name; false (and no change) when there is none of that name.
bool SelectWindowBackend(const char* name);
const char* CurrentWindowBackend();
const WindowBackend& CurrentBackend();

// Null when the backend cannot make the window.
WindowHandle CreateWindow(const WindowDesc& desc);
// Sends WM_DESTROY to the procedure, then forgets the window.
void DestroyWindow(WindowHandle window);

void ShowWindow(WindowHandle window, int showCommand);
void MoveWindow(WindowHandle window, int x, int y);
// False (outputs untouched) when the window is not known.
bool GetWindowPosition(WindowHandle window, int* x, int* y);
void SetWindowStyle(WindowHandle window, uint32_t style);
void GetScreenSize(int* width, int* height);
void GetFrameSize(uint32_t style, int* extraWidth, int* extraHeight);
CursorHandle LoadSystemCursor(int id);
void SetCursor(CursorHandle cursor);
// A colour cursor from a 32 x 32 bottom-up A8R8G8B8 image (4096 bytes: the picture's top row is the last 128
// bytes); null when the backend cannot make one. The handle lives as long as the backend.
CursorHandle CreateColorCursor(const uint8_t* image, int hotX, int hotY);
void SetCapture(WindowHandle window);
void ReleaseCapture();
// Moves the pointer (screen coordinates).
void SetCursorPos(int x, int y);
bool GetCursorPos(int* x, int* y);
// Shows the box and waits for an answer; IDOK when the backend cannot show one (the text goes to standard error
// then, so a failure is never silent).
int MessageBox(WindowHandle owner, const char* text, const char* caption, uint32_t flags);
// What becomes of a box that no backend could show: "caption: text" on standard error (the player's terminal, the
// only place left to say it) and on the debug channel.
void ReportUnshownMessageBox(const char* text, const char* caption);
// Replaces the clipboard with the text (bytes up to the terminator). False when there is no clipboard.
bool SetClipboardText(const char* text);
bool GetClipboardText(std::string* out);
void PumpBackendEvents();
bool HasBackendEvents();
void SetDisplayRequired(bool required);
// False when the backend has no raw mouse input (relative motion then comes from pointer moves).
bool RegisterRawMouseInput(WindowHandle window);
bool GetRawInput(intptr_t lParam, RawMouseInput* out);

// The lParam of a WM_INPUT message carries one raw mouse report packed by value (no record to free):
// dx and dy in bits 0-31, the wheel delta in bits 32-47, the wheel flag in bit 48.
intptr_t PackRawMouse(int dx, int dy, bool wheel, int16_t wheelDelta);
void UnpackRawMouse(intptr_t lParam, RawMouseInput* out);

// The bounding size of all displays together (the virtual screen); a test override when set, else the union of
// the SDL displays under the "sdl" backend, else the screen size.
void GetVirtualScreenSize(int* width, int* height);
// Test override of the virtual-screen size; 0 x 0 removes it.
void SetVirtualScreenSizeOverride(int width, int height);
// The double-click interval in milliseconds (500 until set); setting it also tells the SDL backend. Values
// outside 1..5000 are clamped into that range.
uint32_t GetDoubleClickTime();
void SetDoubleClickTime(uint32_t milliseconds);

// SIGINT and SIGTERM end the program: the handler only records the signal, and the message loop sets the quit flag
// on its next pass (the window's close request, which may ask for confirmation, is not involved). Installing twice is
// harmless.
void InstallCloseRequestSignals();
// True once per received signal (the loop's poll; tests).
bool TakeCloseRequestSignal();
// As though a signal had arrived (tests).
void RaiseCloseRequestSignal();

// Synthesised keyboard input, as the system's input injection gives it: a key pressed or released, and typed text
// (Latin-1 bytes, the client's text). The backend delivers it as it delivers real input, on its next pump: the key
// state, the key messages and the characters Windows makes of Backspace, Tab, Enter and Esc. A backend without an
// input path gets the key state set and the same messages posted at once.
void SendKeyInput(WindowHandle window, int virtualKey, bool down);
void SendTextInput(WindowHandle window, const char* latin1);
// The keys whose press also makes a character message on Windows (Backspace, Tab, Enter, Esc).
bool IsControlCharacterKey(int virtualKey);

// The asynchronous key state by virtual key: backends record presses and releases here (tests too).
void SetAsyncKeyState(int virtualKey, bool down);
// 0x8000 while the key is down, else 0; 0 for keys outside 0..255.
int16_t GetAsyncKeyState(int virtualKey);
void ClearAsyncKeyState();

// The keys of one frame. Frames may be slow: a key pressed and released between two frames is down for the frame that
// reads it, and its held time is how long it was held since the last frame ended, at most the frame's seconds (a key
// down since before the frame began is held for all of them; a press seen with its release, because the frame took
// longer than the tap, counts as kShortestKeyTapSeconds). EndKeyFrame closes the frame.
inline constexpr double kShortestKeyTapSeconds = 1.0 / 30.0;
bool WasKeyDownInFrame(int virtualKey);
double KeyHeldSecondsInFrame(int virtualKey, double frameSeconds);
void EndKeyFrame();
// The key's press in this frame went to a text field (or a window that took it): what it was held before now does
// not count for this frame, so letters typed and sent in one slow frame never move the player. A key still down
// counts from now.
void ForgetKeyTap(int virtualKey);

}  // namespace wnd
