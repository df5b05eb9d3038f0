// The main window: instance guard, creation, message loop and window procedure.
#include "platform/window/main_window.h"

#include <cstdio>

#include "platform/os/instance_lock.h"
#include "platform/os/time_source.h"
#include "platform/window/window_messages.h"

namespace wnd {
namespace {

MainWindowState g_state;
os::InstanceLock g_instanceLock;

const char* ProgramName() {
    return g_state.programName ? g_state.programName : "Zentrix";
}

bool ContextWindowed() {
    return g_state.render.isWindowed && g_state.render.isWindowed();
}

bool ContextFullScreen() {
    return g_state.render.isFullScreen && g_state.render.isFullScreen();
}

void ClientOrigin(int* x, int* y) {
    *x = 0;
    *y = 0;
    if (g_state.render.clientOrigin)
        g_state.render.clientOrigin(x, y);
}

int LowWord(intptr_t value) {
    return static_cast<int>(static_cast<uint64_t>(value) & 0xffff);
}

int HighWord(intptr_t value) {
    return static_cast<int>((static_cast<uint64_t>(value) >> 16) & 0xffff);
}

// Button messages: which button, and whether it is a press, a release or a double click.
enum class ButtonAction { kDown, kUp, kDoubleClick };
struct ButtonMessage {
    uint32_t message;
    int button;
    ButtonAction action;
};
const ButtonMessage kButtonMessages[] = {
    {WM_LBUTTONDOWN, 0, ButtonAction::kDown},
    {WM_LBUTTONUP, 0, ButtonAction::kUp},
    {WM_LBUTTONDBLCLK, 0, ButtonAction::kDoubleClick},
    {WM_RBUTTONDOWN, 1, ButtonAction::kDown},
    {WM_RBUTTONUP, 1, ButtonAction::kUp},
    {WM_RBUTTONDBLCLK, 1, ButtonAction::kDoubleClick},
    {WM_MBUTTONDOWN, 2, ButtonAction::kDown},
    {WM_MBUTTONUP, 2, ButtonAction::kUp},
    {WM_MBUTTONDBLCLK, 2, ButtonAction::kDoubleClick},
    {WM_XBUTTONDOWN, 3, ButtonAction::kDown},
    {WM_XBUTTONUP, 3, ButtonAction::kUp},
    {WM_XBUTTONDBLCLK, 3, ButtonAction::kDoubleClick},
};

void HandleButton(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    for (const ButtonMessage& row : kButtonMessages) {
        if (row.message != message)
            continue;
        int button = row.button;
        // The extra buttons share their messages; the high word of wParam says which one.
        if (button == 3 && HighWord(static_cast<intptr_t>(wParam)) == XBUTTON2)
            button = 4;
        const int x = LowWord(lParam);
        const int y = HighWord(lParam);
        const MainWindowCallbacks& cb = g_state.callbacks;
        switch (row.action) {
            case ButtonAction::kDown:
                if (g_state.captureOnPress && g_state.captureOwner == 0) {
                    SetCapture(window);
                    g_state.captureOwner = button + 1;
                }
                if (cb.buttonDown)
                    cb.buttonDown(button, x, y);
                break;
            case ButtonAction::kUp:
                // Only the button that took the capture (or an explicit capture) gives it back.
                if (g_state.captureOwner == button + 1 || g_state.captureOwner == kCaptureExplicit) {
                    ReleaseCapture();
                    g_state.captureOwner = 0;
                }
                if (cb.buttonUp)
                    cb.buttonUp(button, x, y);
                break;
            case ButtonAction::kDoubleClick:
                // A middle double click is passed on without a callback.
                if (button != 2 && cb.doubleClick)
                    cb.doubleClick(button, x, y);
                break;
        }
        return;
    }
}

// Retrieves the next message, waiting for one. False for WM_QUIT.
bool WaitForMessage(Message* m) {
    if (!HasBackendEvents())
        return GetMessage(m, nullptr, 0, 0) != 0;
    // A backend with its own event source is pumped while waiting, so its input still arrives.
    for (;;) {
        PumpBackendEvents();
        if (PeekMessage(m, nullptr, 0, 0, PM_REMOVE))
            return m->message != WM_QUIT;
        WaitMessage(10);
    }
}

// How long a second instance waits for the running one to show its window: one pass of its loop, which is one frame
// (slow on a software rasteriser), and no longer than a player waits for a reaction to a start.
constexpr int kShowRequestWaitMs = 3000;

// Restores the main window and brings it to the front; false when there is none.
bool ShowOwnWindow() {
    if (!g_state.window)
        return false;
    ShowWindow(g_state.window, SW_RESTORE);
    return true;
}

// The instance that holds the lock shows its window: this process's own, or another's asked through the lock.
bool ShowRunningInstance(os::InstanceLockResult lock) {
    if (g_instanceLock.Held())
        return ShowOwnWindow();
    return lock == os::InstanceLockResult::kAlreadyRunning &&
           os::AskHolderToShowWindow(kInstanceMutexName, g_state.lockFolder ? g_state.lockFolder : std::string(),
                                     kShowRequestWaitMs);
}

void SendToWindow(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    Message m;
    m.window = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    DispatchMessage(&m);
}

}  // namespace

MainWindowState& MainWindow() {
    return g_state;
}

void ResetMainWindowState() {
    g_instanceLock.Release();
    g_state = MainWindowState();
}

int CreateMainWindow(void* instance, int showCommand, int width, int height, bool fullScreen) {
    (void)instance;  // the window class needs no module handle here
    MainWindowState& s = g_state;
    // While this process holds the lock, a second creation is a second instance as well.
    const os::InstanceLockResult lock =
        g_instanceLock.Held() ? os::InstanceLockResult::kAlreadyRunning
                              : g_instanceLock.Acquire(kInstanceMutexName, s.lockFolder ? s.lockFolder : std::string());
    if (lock != os::InstanceLockResult::kAcquired) {
        // The running instance's window comes forward; the box only when it has none (it is starting or shutting
        // down) or cannot be asked.
        if (!ShowRunningInstance(lock))
            MessageBox(nullptr, "Another User is using Application", ProgramName(), MB_OK);
        return 0;
    }

    s.arrowCursor = LoadSystemCursor(IDC_ARROW);
    s.waitCursor = LoadSystemCursor(IDC_WAIT);
    s.sizeNwseCursor = LoadSystemCursor(IDC_SIZENWSE);
    s.sizeNeswCursor = LoadSystemCursor(IDC_SIZENESW);
    s.sizeWeCursor = LoadSystemCursor(IDC_SIZEWE);
    s.sizeNsCursor = LoadSystemCursor(IDC_SIZENS);
    s.crossCursor = LoadSystemCursor(IDC_CROSS);
    s.currentCursor = s.arrowCursor;

    WindowDesc desc;
    desc.title = ProgramName();
    desc.proc = MainWindowProc;
    desc.width = width;
    desc.height = height;
    desc.fullScreen = fullScreen;
    desc.openGL = s.openGLWindow;
    if (fullScreen) {
        s.frameWidth = 0;
        s.frameHeight = 0;
        desc.exStyle = WS_EX_TOPMOST;
        desc.style = WS_POPUP;
    } else {
        int screenWidth = 0, screenHeight = 0;
        GetScreenSize(&screenWidth, &screenHeight);
        // A window exactly the size of the screen gets no caption.
        desc.style = (width == screenWidth && height == screenHeight) ? (WS_POPUP | WS_SYSMENU)
                                                                      : (WS_POPUP | WS_CAPTION | WS_SYSMENU);
        GetFrameSize(desc.style, &s.frameWidth, &s.frameHeight);
        const int outerWidth = width + s.frameWidth;
        const int outerHeight = height + s.frameHeight;
        // Integer division truncates toward zero, also for a window larger than the screen.
        desc.x = (screenWidth - outerWidth) / 2;
        desc.y = (screenHeight - outerHeight) / 2;
    }
    s.style = desc.style;
    s.window = CreateWindow(desc);
    if (!s.window) {
        g_instanceLock.Release();
        return 0;
    }
    ShowWindow(s.window, showCommand);
    // From now on a second instance asks this one to show its window (answered by the message loop).
    g_instanceLock.OpenRequests();

    // Wine cannot be the host here; a "wine.cfg" beside the program still marks it, as it did there.
    if (std::FILE* wine = std::fopen("wine.cfg", "r")) {
        std::fclose(wine);
        s.wine = true;
    } else {
        s.wine = false;
        s.rawInput = RegisterRawMouseInput(s.window);
    }

    s.quit = false;
    s.paused = false;
    s.cursorHidden = false;
    s.active = true;
    return 1;
}

void CloseInstanceMutex() {
    g_state.quit = true;
    g_instanceLock.Release();
}

void RunMessageLoop() {
    MainWindowState& s = g_state;
    SetDisplayRequired(true);
    Message m;
    while (!s.quit) {
        // A termination signal ends the loop as the quit flag does: the program shuts down cleanly without the close
        // box's confirmation, which nobody may be there to answer.
        if (TakeCloseRequestSignal()) {
            s.quit = true;
            break;
        }
        g_instanceLock.AnswerRequests(ShowOwnWindow);
        if (s.active || s.runWhileInactive) {
            PumpBackendEvents();
            if (!PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
                if (s.quit)
                    break;
                if (s.render.isDeviceLost && s.render.isDeviceLost())
                    os::Sleep(100);
                if (s.callbacks.frame && ((s.active && !s.paused) || s.runWhileInactive)) {
                    const bool usable = !s.render.isDeviceUsable || s.render.isDeviceUsable();
                    s.callbacks.frame(!s.paused && usable ? 1 : 0);
                }
                os::Sleep(0);
                continue;
            }
        } else if (!WaitForMessage(&m)) {
            s.quit = true;
            s.active = false;
            break;
        }
        if (m.message == WM_QUIT) {
            s.active = false;
            s.quit = true;
        }
        // Characters come from the backends as WM_CHAR already, so there is nothing to translate.
        DispatchMessage(&m);
    }
    // Shutting down: a second instance asking now is told at once that there is no window to show.
    g_instanceLock.CloseRequests();
    SetDisplayRequired(false);
}

intptr_t MainWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    MainWindowState& s = g_state;
    const MainWindowCallbacks& cb = s.callbacks;
    switch (message) {
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        case WM_MOVE:
            if (ContextWindowed() && s.render.windowMoved)
                s.render.windowMoved();
            return 0;
        case WM_SIZE:
            if (wParam == SIZE_MINIMIZED) {
                s.paused = true;
                ShowWindow(window, SW_SHOWMINNOACTIVE);
                return 0;
            }
            if (wParam == SIZE_RESTORED)
                s.paused = false;
            if (cb.resize)
                cb.resize(LowWord(lParam), HighWord(lParam));
            if (ContextWindowed() && s.render.windowSized)
                s.render.windowSized();
            return 0;
        case WM_PAINT:
            return 0;
        case WM_CLOSE:
            if (cb.close && cb.close() == 0)
                return 0;
            DestroyWindow(window);
            if (s.window == window)
                s.window = nullptr;
            return 0;
        case WM_QUIT:
            s.quit = true;
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_ACTIVATEAPP:
            s.active = wParam != 0;
            // The idle timers are reset by asking for the display again (the screen saver stays off).
            SetDisplayRequired(true);
            return 0;
        case WM_SETCURSOR:
            if (s.active && !s.paused) {
                const bool none = (ContextFullScreen() && !s.hardwareCursor) || s.cursorHidden;
                SetCursor(none ? nullptr : s.currentCursor);
                return 1;
            }
            SetCursor(s.currentCursor);
            return 0;
        case WM_INPUT: {
            RawMouseInput raw;
            if (s.rawInput && wParam != RIM_INPUTSINK && GetRawInput(lParam, &raw) && raw.isMouse && cb.relativeMotion)
                cb.relativeMotion(raw.dx, raw.dy, (raw.buttonFlags & RI_MOUSE_WHEEL) ? raw.buttonData : 0);
            return 0;
        }
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            // After start-up, auto-repeats of character keys are dropped; arrows and editing keys repeat.
            if (!s.keyRepeatPass && wParam >= 0x30 && (static_cast<uint64_t>(lParam) & (1u << 30)))
                return 0;
            if (cb.keyDown)
                cb.keyDown(static_cast<int>(wParam), (static_cast<uint64_t>(lParam) >> 16) & 0xff);
            return 0;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            if (cb.keyUp)
                cb.keyUp(static_cast<int>(wParam), (static_cast<uint64_t>(lParam) >> 16) & 0xff);
            return 0;
        case WM_CHAR:
            if (cb.character)
                cb.character((wParam >> 8) & 0xff, wParam & 0xff);
            return 0;
        case WM_SYSCHAR:
            if (cb.character)
                cb.character(1, wParam & 0xff);
            return 0;
        case WM_SYSCOMMAND: {
            const uintptr_t command = wParam & 0xFFF0;
            if (command == SC_KEYMENU)
                return 1;  // the system menu never opens from the keyboard
            if ((command == SC_SIZE || command == SC_MOVE || command == SC_MAXIMIZE || command == SC_MONITORPOWER) &&
                ContextFullScreen())
                return 1;
            return 0;
        }
        case WM_NCHITTEST:
            return ContextFullScreen() ? HTCLIENT : 0;
        case WM_MOUSEMOVE: {
            const int x = static_cast<int16_t>(LowWord(lParam));
            const int y = static_cast<int16_t>(HighWord(lParam));
            if (cb.mouseMove)
                cb.mouseMove(static_cast<int>(wParam), x, y);
            if (!s.rawInput && cb.relativeMotion)
                cb.relativeMotion(4 * (x - s.lastMouseX), 4 * (y - s.lastMouseY), 0);
            s.lastMouseX = x;
            s.lastMouseY = y;
            return 0;
        }
        case WM_MOUSEWHEEL:
            if (cb.wheel)
                cb.wheel(LowWord(static_cast<intptr_t>(wParam)), static_cast<int16_t>(LowWord(lParam)),
                         static_cast<int16_t>(HighWord(lParam)), static_cast<int16_t>(HighWord(wParam)));
            return 0;
        case WM_SIZING: {
            if (!cb.sizing || lParam == 0)
                return 0;
            Rect* rect = reinterpret_cast<Rect*>(lParam);
            int width = rect->right - rect->left;
            int height = rect->bottom - rect->top;
            if (cb.sizing(&width, &height) == 0)
                return 0;
            rect->right = rect->left + width;
            rect->bottom = rect->top + height;
            return 1;
        }
        case WM_ENTERSIZEMOVE:
            s.paused = true;
            return 0;
        case WM_EXITSIZEMOVE:
            s.paused = false;
            return 0;
        case WM_SOCKET_NOTIFY:
            if (cb.socket)
                cb.socket(wParam, static_cast<uint32_t>(lParam));
            return 0;
        default:
            // Button messages; everything else needs no handling here.
            HandleButton(window, message, wParam, lParam);
            return 0;
    }
}

void SetWindowMinimizeBox(bool on) {
    MainWindowState& s = g_state;
    const uint32_t style = on ? (s.style | WS_MINIMIZEBOX) : (s.style & ~WS_MINIMIZEBOX);
    if (style == s.style)
        return;
    s.style = style;
    if (!s.window)
        return;
    SetWindowStyle(s.window, style);
    SendToWindow(s.window, WM_NCPAINT, 1, 0);
}

void MoveMainWindow(int x, int y) {
    if (g_state.window)
        MoveWindow(g_state.window, x, y);
}

void GetMainWindowPosition(int16_t* x, int16_t* y) {
    int wx = 0, wy = 0;
    if (g_state.window)
        GetWindowPosition(g_state.window, &wx, &wy);
    if (x)
        *x = static_cast<int16_t>(wx);
    if (y)
        *y = static_cast<int16_t>(wy);
}

void SetCursorPosition(int x, int y) {
    SetCursorPos(x, y);
    int ox = 0, oy = 0;
    ClientOrigin(&ox, &oy);
    g_state.lastMouseX = x - ox;
    g_state.lastMouseY = y - oy;
}

void GetCursorPosition(int* x, int* y) {
    int px = 0, py = 0;
    GetCursorPos(&px, &py);
    int ox = 0, oy = 0;
    ClientOrigin(&ox, &oy);
    if (x)
        *x = px - ox;
    if (y)
        *y = py - oy;
}

int GetModifierKeys() {
    if (!g_state.active)
        return 0;
    int keys = 0;
    if (GetAsyncKeyState(VK_SHIFT) & 0x8000)
        keys += 4;
    if (GetAsyncKeyState(VK_CONTROL) & 0x8000)
        keys += 2;
    if (GetAsyncKeyState(VK_MENU) & 0x8000)
        keys += 1;
    return keys;
}

int16_t GetAsyncKeyStateIfActive(int virtualKey) {
    return g_state.active ? GetAsyncKeyState(virtualKey) : 0;
}

void SetCursorShape(int id) {
    MainWindowState& s = g_state;
    struct SystemCursor {
        int id;
        CursorHandle MainWindowState::*slot;
    };
    static const SystemCursor kSystem[] = {
        {IDC_ARROW, &MainWindowState::arrowCursor},       {IDC_WAIT, &MainWindowState::waitCursor},
        {IDC_SIZENWSE, &MainWindowState::sizeNwseCursor}, {IDC_SIZENESW, &MainWindowState::sizeNeswCursor},
        {IDC_SIZEWE, &MainWindowState::sizeWeCursor},     {IDC_SIZENS, &MainWindowState::sizeNsCursor},
        {IDC_CROSS, &MainWindowState::crossCursor},
    };
    if (id >= 0 && id < kPictureCursorCount) {
        s.currentCursor = s.pictureCursors[id] ? s.pictureCursors[id] : s.arrowCursor;
    } else {
        for (const SystemCursor& row : kSystem) {
            if (row.id == id)
                s.currentCursor = s.*row.slot;
        }
    }
    if (ContextWindowed() || s.hardwareCursor)
        SetCursor(s.currentCursor);
}

void ShowMouseCursor(bool show) {
    MainWindowState& s = g_state;
    s.cursorHidden = !show;
    if (ContextWindowed() || s.hardwareCursor)
        SetCursor(show ? s.arrowCursor : nullptr);
    if (s.desktop.setPointerVisible)
        s.desktop.setPointerVisible(show);
}

void SetExplicitCapture(bool capture) {
    MainWindowState& s = g_state;
    if (capture) {
        if (s.window)
            SetCapture(s.window);
        s.captureOwner = kCaptureExplicit;
    } else if (s.captureOwner == kCaptureExplicit) {
        ReleaseCapture();
        s.captureOwner = 0;
    }
}

}  // namespace wnd
