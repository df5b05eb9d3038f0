// The window backend table and the calls that go through the chosen backend.
#include "platform/window/window.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/os/debug_output.h"
#include "platform/os/time_source.h"
#include "platform/window/headless/headless_window.h"
#include "platform/window/sdl/sdl_window.h"
#include "platform/window/window_messages.h"

namespace wnd {
namespace {

// Built on first use, so a window made by another file's static constructor still finds the table.
const std::array<WindowBackend, 2>& Backends() {
    static const std::array<WindowBackend, 2> table = {headless::Backend(), sdl::Backend()};
    return table;
}

// Index into the table: a constant initialisation, valid before any constructor runs.
size_t g_backendIndex = 0;

// Written by the backend's event pump and by tests, read on the main thread; atomics keep a stray
// poster thread from tearing a byte.
std::atomic<bool> g_keyDown[256];

// What each key did since the end of the last frame, so that a press and release between two frames still counts
// (main thread: the pump and the frame): down at some time, the seconds of the presses already released, and when
// the press still down began.
struct KeyFrameRecord {
    bool wasDown = false;
    double heldSeconds = 0;
    double downSince = 0;
};
KeyFrameRecord g_keyFrame[256];
double g_keyFrameStart = 0;

const WindowBackend& B() {
    return Backends()[g_backendIndex];
}

}  // namespace

bool SelectWindowBackend(const char* name) {
    if (!name)
        return false;
    for (size_t i = 0; i < Backends().size(); ++i) {
        if (std::strcmp(Backends()[i].name, name) == 0) {
            g_backendIndex = i;
            return true;
        }
    }
    return false;
}

const char* CurrentWindowBackend() {
    return B().name;
}

const WindowBackend& CurrentBackend() {
    return B();
}

WindowHandle CreateWindow(const WindowDesc& desc) {
    return B().create(desc);
}

void DestroyWindow(WindowHandle window) {
    B().destroy(window);
}

void ShowWindow(WindowHandle window, int showCommand) {
    if (B().show)
        B().show(window, showCommand);
}

void MoveWindow(WindowHandle window, int x, int y) {
    if (B().move)
        B().move(window, x, y);
}

bool GetWindowPosition(WindowHandle window, int* x, int* y) {
    return B().getPosition && B().getPosition(window, x, y);
}

void SetWindowStyle(WindowHandle window, uint32_t style) {
    if (B().setStyle)
        B().setStyle(window, style);
}

void GetScreenSize(int* width, int* height) {
    int w = 0, h = 0;
    if (B().screenSize)
        B().screenSize(&w, &h);
    if (width)
        *width = w;
    if (height)
        *height = h;
}

void GetFrameSize(uint32_t style, int* extraWidth, int* extraHeight) {
    int w = 0, h = 0;
    if (B().frameSize)
        B().frameSize(style, &w, &h);
    if (extraWidth)
        *extraWidth = w;
    if (extraHeight)
        *extraHeight = h;
}

CursorHandle LoadSystemCursor(int id) {
    return B().loadSystemCursor ? B().loadSystemCursor(id) : nullptr;
}

CursorHandle CreateColorCursor(const uint8_t* image, int hotX, int hotY) {
    return image && B().createColorCursor ? B().createColorCursor(image, hotX, hotY) : nullptr;
}

void SetCursor(CursorHandle cursor) {
    if (B().setCursor)
        B().setCursor(cursor);
}

void SetCapture(WindowHandle window) {
    if (B().setCapture)
        B().setCapture(window, true);
}

void ReleaseCapture() {
    if (B().setCapture)
        B().setCapture(nullptr, false);
}

void SetCursorPos(int x, int y) {
    if (B().warpMouse)
        B().warpMouse(x, y);
}

bool GetCursorPos(int* x, int* y) {
    return B().getMousePosition && B().getMousePosition(x, y);
}

int MessageBox(WindowHandle owner, const char* text, const char* caption, uint32_t flags) {
    if (B().messageBox)
        return B().messageBox(owner, text ? text : "", caption ? caption : "", flags);
    ReportUnshownMessageBox(text, caption);
    return IDOK;
}

void ReportUnshownMessageBox(const char* text, const char* caption) {
    const std::string line = std::string(caption ? caption : "") + ": " + (text ? text : "") + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    os::OutputDebugText(line.c_str());
}

bool SetClipboardText(const char* text) {
    return B().setClipboardText && B().setClipboardText(text ? text : "");
}

bool GetClipboardText(std::string* out) {
    return out && B().getClipboardText && B().getClipboardText(out);
}

void PumpBackendEvents() {
    if (B().pumpEvents)
        B().pumpEvents();
}

bool HasBackendEvents() {
    return B().pumpEvents != nullptr;
}

void SetDisplayRequired(bool required) {
    if (B().setDisplayRequired)
        B().setDisplayRequired(required);
}

bool RegisterRawMouseInput(WindowHandle window) {
    return B().registerRawInput && B().registerRawInput(window);
}

bool GetRawInput(intptr_t lParam, RawMouseInput* out) {
    return out && B().getRawInput && B().getRawInput(lParam, out);
}

intptr_t PackRawMouse(int dx, int dy, bool wheel, int16_t wheelDelta) {
    const uint64_t bits =
        static_cast<uint64_t>(static_cast<uint16_t>(dx)) | (static_cast<uint64_t>(static_cast<uint16_t>(dy)) << 16) |
        (static_cast<uint64_t>(static_cast<uint16_t>(wheelDelta)) << 32) | (static_cast<uint64_t>(wheel ? 1 : 0) << 48);
    return static_cast<intptr_t>(bits);
}

void UnpackRawMouse(intptr_t lParam, RawMouseInput* out) {
    const uint64_t bits = static_cast<uint64_t>(lParam);
    out->isMouse = true;
    out->dx = static_cast<int16_t>(bits & 0xffff);
    out->dy = static_cast<int16_t>((bits >> 16) & 0xffff);
    out->buttonData = static_cast<int16_t>((bits >> 32) & 0xffff);
    out->buttonFlags = ((bits >> 48) & 1) ? RI_MOUSE_WHEEL : 0;
}

void SendKeyInput(WindowHandle window, int virtualKey, bool down) {
    if (B().sendKey) {
        B().sendKey(window, virtualKey, down);
        return;
    }
    SetAsyncKeyState(virtualKey, down);
    // lParam as a key press gives it: repeat count 1; a release has the previous-state and transition bits.
    const intptr_t lParam = down ? 1 : static_cast<intptr_t>((uint64_t{3} << 30) | 1);
    PostMessage(window, down ? WM_KEYDOWN : WM_KEYUP, static_cast<uintptr_t>(virtualKey), lParam);
    if (down && IsControlCharacterKey(virtualKey))
        PostMessage(window, WM_CHAR, static_cast<uintptr_t>(virtualKey), lParam);
}

void SendTextInput(WindowHandle window, const char* latin1) {
    if (!latin1)
        return;
    if (B().sendText) {
        B().sendText(window, latin1);
        return;
    }
    for (const char* p = latin1; *p; ++p)
        PostMessage(window, WM_CHAR, static_cast<unsigned char>(*p), 1);
}

bool IsControlCharacterKey(int virtualKey) {
    return virtualKey == VK_BACK || virtualKey == VK_TAB || virtualKey == VK_RETURN || virtualKey == VK_ESCAPE;
}

void SetAsyncKeyState(int virtualKey, bool down) {
    if (virtualKey < 0 || virtualKey >= 256)
        return;
    const bool was = g_keyDown[virtualKey].exchange(down);
    if (was == down)
        return;
    KeyFrameRecord& key = g_keyFrame[virtualKey];
    const double now = os::MonotonicSeconds();
    key.wasDown = true;
    if (down) {
        key.downSince = now;
    } else {
        // A press and release inside one pump (the frame took longer than the tap) counts as a short tap.
        key.heldSeconds += std::max(now - std::max(key.downSince, g_keyFrameStart), kShortestKeyTapSeconds);
    }
}

bool WasKeyDownInFrame(int virtualKey) {
    if (virtualKey < 0 || virtualKey >= 256)
        return false;
    return g_keyDown[virtualKey].load() || g_keyFrame[virtualKey].wasDown;
}

double KeyHeldSecondsInFrame(int virtualKey, double frameSeconds) {
    if (virtualKey < 0 || virtualKey >= 256)
        return 0;
    const KeyFrameRecord& key = g_keyFrame[virtualKey];
    double held = key.heldSeconds;
    if (g_keyDown[virtualKey].load()) {
        // Down since before the frame began: the whole frame.
        if (!key.wasDown)
            return frameSeconds;
        held += std::max(os::MonotonicSeconds() - std::max(key.downSince, g_keyFrameStart), kShortestKeyTapSeconds);
    }
    return std::min(held, frameSeconds);
}

void ForgetKeyTap(int virtualKey) {
    if (virtualKey < 0 || virtualKey >= 256)
        return;
    KeyFrameRecord& key = g_keyFrame[virtualKey];
    key.heldSeconds = 0;
    key.wasDown = g_keyDown[virtualKey].load();
    if (key.wasDown)
        key.downSince = os::MonotonicSeconds();
}

void EndKeyFrame() {
    for (KeyFrameRecord& key : g_keyFrame) {
        key.wasDown = false;
        key.heldSeconds = 0;
    }
    g_keyFrameStart = os::MonotonicSeconds();
}

int16_t GetAsyncKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey >= 256)
        return 0;
    return g_keyDown[virtualKey].load() ? static_cast<int16_t>(0x8000) : 0;
}

void ClearAsyncKeyState() {
    for (auto& key : g_keyDown)
        key.store(false);
    for (KeyFrameRecord& key : g_keyFrame)
        key = KeyFrameRecord{};
}

}  // namespace wnd
