// Input and socket callbacks: each message goes to a Flash movie, the local player or the GUI desktop, in a
// fixed order.
#include "app/input_callbacks.h"

#include "app/app_object.h"
#include "app/app_services.h"
#include "app/keymap.h"
#include "core/event_queue.h"
#include "net/connection.h"
#include "platform/window/main_window.h"

namespace {

bool g_flashPressed = false;

bool Ask(bool (*query)()) {
    return query && query();
}

bool WorldExists() {
    return Ask(Input().worldExists);
}

// A Flash movie that took a pointer event consumes it only in the world or a lobby screen.
bool FlashConsumes() {
    return WorldExists() || Ask(Input().lobbyScreenExists);
}

bool AimingInWorld() {
    return WorldExists() && wnd::MainWindow().active && Ask(Input().playerAimMode);
}

// The pushing step: a copy of the record goes into the GUI desktop's queue; without a desktop it is dropped.
void Push(int kind, intptr_t word2, intptr_t word3, intptr_t word4, intptr_t word7, bool setWord4, bool setWord7) {
    V3DEVENTQUEUE* queue = Input().desktopQueue ? Input().desktopQueue() : nullptr;
    if (!queue)
        return;
    V3DEVENT event{};
    event.words[V3D_EVENT_KIND] = kind;
    event.words[V3D_EVENT_VALUE1] = word2;
    event.words[V3D_EVENT_VALUE2] = word3;
    if (setWord4)
        event.words[V3D_EVENT_VALUE3] = word4;
    if (setWord7)
        event.words[V3D_EVENT_VALUE4] = word7;
    V3D_EventQueuePush(&event, queue);
}

// The GUI toolkit numbers the buttons 1 left, 0 right, 2 middle, 3 and 4 the extras.
intptr_t GuiButtonCode(int button) {
    static const intptr_t kCodes[] = {1, 0, 2, 3, 4};
    return button >= 0 && button < 5 ? kCodes[button] : button;
}

// The shared keyboard routing of key down and key up; true when a Flash movie ended the handling.
bool RouteKeyToFlash(int virtualKey, void (*send)(void* movie, int virtualKey)) {
    const InputTargets& in = Input();
    if (Ask(in.uiMgrExists) && !Ask(in.textEntryHasFocus)) {
        void* focus = in.focusMovie ? in.focusMovie() : nullptr;
        if (focus) {
            // With Alt or Ctrl held (while active) the key is a binding, not text for the movie.
            const bool altOrCtrl = (wnd::GetModifierKeys() & 3) != 0;
            const bool paused = in.moviePaused && in.moviePaused(focus);
            if (!altOrCtrl && !paused) {
                if (send)
                    send(focus, virtualKey);
                return true;
            }
        } else if (void* input = in.inputMovie ? in.inputMovie() : nullptr) {
            if (send)
                send(input, virtualKey);
        }
    }
    if (void* lobby = in.lobbyMovie ? in.lobbyMovie() : nullptr) {
        if (send)
            send(lobby, virtualKey);
        return true;
    }
    return false;
}

}  // namespace

bool IsFlashPressed() {
    return g_flashPressed;
}

void ResetInputCallbackState() {
    g_flashPressed = false;
}

void OnCharacter(int, int character) {
    Push(V3D_EVENT_CHAR, 0, character, wnd::GetModifierKeys(), 0, true, false);
}

void OnKeyDown(int virtualKey, int) {
    if (RouteKeyToFlash(virtualKey, Input().flashKeyDown))
        return;
    Push(V3D_EVENT_KEY_DOWN, virtualKey, 0, wnd::GetModifierKeys(), 0, true, false);
}

void OnKeyUp(int virtualKey, int) {
    if (RouteKeyToFlash(virtualKey, Input().flashKeyUp))
        return;
    Push(V3D_EVENT_KEY_UP, virtualKey, 0, wnd::GetModifierKeys(), 0, true, false);
}

void OnButtonDown(int button, int x, int y) {
    const InputTargets& in = Input();
    if (WorldExists()) {
        if (AimingInWorld() && button == 0) {
            // In aim mode the left button is a key binding: with modifiers it runs that binding, alone nothing.
            const int modifiers = wnd::GetModifierKeys();
            if (modifiers != 0)
                DispatchActionKey(1, static_cast<uint16_t>(modifiers));
            return;
        }
        if (Ask(in.browserHasFocus) && in.browserDropFocus)
            in.browserDropFocus();
    }
    if (in.flashMouseDown && in.flashMouseDown(x, y, button)) {
        g_flashPressed = true;
        if (FlashConsumes())
            return;
    }
    Push(V3D_EVENT_BUTTON_DOWN, x, y, 0, GuiButtonCode(button), false, true);
}

void OnButtonUp(int button, int x, int y) {
    if (AimingInWorld() && button == 0)
        return;
    if (g_flashPressed) {
        // The release goes to the movie that took the press, wherever the pointer is now.
        if (!wnd::MainWindow().cursorHidden && Input().flashMouseUp)
            Input().flashMouseUp(x, y, button);
        g_flashPressed = false;
        if (FlashConsumes())
            return;
    }
    Push(V3D_EVENT_BUTTON_UP, x, y, 0, GuiButtonCode(button), false, true);
}

void OnMouseMove(int, int x, int y) {
    const InputTargets& in = Input();
    if (WorldExists() && wnd::MainWindow().active && in.playerPointer)
        in.playerPointer(x, y);
    if (!wnd::MainWindow().cursorHidden && in.flashMouseMove && in.flashMouseMove(x, y) && FlashConsumes())
        return;
    Push(V3D_EVENT_POINTER_MOVE, x, y, 0, 0, false, false);
}

void OnRelativeMotion(int dx, int dy, int) {
    AppObject* app = GetAppObject();
    if ((dx == 0 && dy == 0) || !app || !WorldExists() || !wnd::MainWindow().active || !Input().playerTurn)
        return;
    Input().playerTurn(app->MouseLookX(dx), app->MouseLookY(dy));
}

void OnDoubleClick(int button, int x, int y) {
    if (AimingInWorld())
        return;
    constexpr int kFlashDoubleClick = 15;
    if (Input().flashMouseDown && Input().flashMouseDown(x, y, kFlashDoubleClick)) {
        g_flashPressed = true;
        if (FlashConsumes())
            return;
    }
    Push(V3D_EVENT_DOUBLE_CLICK, x, y, 0, button == 0 ? 1 : 0, false, true);
}

void OnMouseWheel(int keyFlags, int x, int y, int delta) {
    int originX = 0, originY = 0;
    if (wnd::MainWindow().render.clientOrigin)
        wnd::MainWindow().render.clientOrigin(&originX, &originY);
    const int cx = x - originX;
    const int cy = y - originY;
    if (Input().flashMouseWheel && Input().flashMouseWheel(cx, cy, keyFlags, delta) && FlashConsumes())
        return;
    // The delta is a signed 16-bit value, sign-extended into the word.
    Push(V3D_EVENT_WHEEL, cx, cy, static_cast<int16_t>(delta), keyFlags, true, true);
}

int OnCloseRequest() {
    if (!GetAppObject() || !Ask(Input().uiMgrExists)) {
        wnd::MainWindow().quit = true;
        return 0;
    }
    // Alt+F4 is ignored; the close box and other combinations ask through the exit action.
    if (wnd::GetModifierKeys() != 1) {
        if (Shell().actionExitToDesktop)
            Shell().actionExitToDesktop();
        else
            wnd::MainWindow().quit = true;
    }
    return 0;
}

void OnSocketMessage(uintptr_t socket, uint32_t eventWord) {
    NotifyConnection(static_cast<pnet::Socket>(socket), eventWord);
}

void InstallShellWindowCallbacks() {
    wnd::MainWindowCallbacks& cb = wnd::MainWindow().callbacks;
    cb.character = OnCharacter;
    cb.keyDown = OnKeyDown;
    cb.keyUp = OnKeyUp;
    cb.buttonDown = OnButtonDown;
    cb.buttonUp = OnButtonUp;
    cb.mouseMove = OnMouseMove;
    cb.relativeMotion = OnRelativeMotion;
    cb.doubleClick = OnDoubleClick;
    cb.wheel = OnMouseWheel;
    cb.socket = OnSocketMessage;
    cb.close = OnCloseRequest;
}
