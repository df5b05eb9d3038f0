// The SDL2 window backend: windows, events to messages, cursors, capture, clipboard and message boxes.
#include "platform/window/sdl/sdl_window.h"

#include <SDL.h>

#include <cstring>
#include <map>

#include "platform/os/debug_output.h"
#include "platform/window/window_messages.h"

namespace wnd::sdl {
namespace {

// Adapts SDL2 to a Windows-style window interface: Backend hands out a table of the functions
// here, which share the one record that W returns. StartVideo opens the video driver on first
// need, Create enters a window in both maps, and Destroy closes the driver again with the last
// window. PumpEvents drains SDL's queue, finds the handle by SDL window id and posts Windows
// messages through PostKey, PostButton and PostWindowEvent, updating the polled key state on the
// way. PushKey and PushText feed that same queue, so their input shows at a later pump.
struct Windows {
    // Owns the SDL windows: Create makes them and Destroy frees them. An entry here has its
    // partner in byId, and the two must be added and removed together.
    std::map<WindowHandle, SDL_Window*> byHandle;
    std::map<uint32_t, WindowHandle> byId;  // SDL window id
    // True from a successful StartVideo until Destroy removes the last window. Functions that must
    // not start the driver themselves test it first.
    bool videoStarted = false;
    // One switch for all windows: while set, pointer motion is posted as WM_INPUT in addition to
    // WM_MOUSEMOVE.
    bool rawInput = false;
    // Where the program last put the pointer (client coordinates of the pointer's window), until the pump after it:
    // the motion that the move itself makes there is not the player's.
    bool warpPending = false;
    // Meaningful while warpPending is set; Warp writes them even when there is no window.
    int warpX = 0, warpY = 0;
};

Windows& W() {
    // Built on the first call, so it does not depend on the order in which static objects of other
    // source files are initialised.
    static Windows w;
    return w;
}

bool StartVideo() {
    // SDL counts the starts of a subsystem. Without this test each caller would add one, and the
    // single SDL_QuitSubSystem in Destroy would no longer close the driver.
    if (W().videoStarted)
        return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        os::OutputDebugText("SDL video: ");
        os::OutputDebugText(SDL_GetError());
        os::OutputDebugText("\n");
        // The flag stays false after a failure, so the next call that needs video tries again.
        return false;
    }
    W().videoStarted = true;
    return true;
}

WindowHandle HandleOf(uint32_t sdlId) {
    auto it = W().byId.find(sdlId);
    // Null means the id belongs to no window of this backend, for example when an event was still
    // queued as its window was destroyed. PumpEvents drops such events.
    return it == W().byId.end() ? nullptr : it->second;
}

SDL_Window* Find(WindowHandle window) {
    auto it = W().byHandle.find(window);
    return it == W().byHandle.end() ? nullptr : it->second;
}

intptr_t PackPoint(int x, int y) {
    // Each coordinate is cut to 16 bits before packing, so a negative x cannot spill into the y
    // half: (-5, 10) becomes 0x000AFFFB. The reader must sign-extend both halves to get -5 back.
    return static_cast<intptr_t>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) | static_cast<uint16_t>(x));
}

// Windows' key-table, keyed by SDL scancode (USB usage numbers).
struct KeyRow {
    // Kept as a plain int to match TranslateScancode's parameter; PushKey casts it back to
    // SDL_Scancode.
    int sdl;
    KeyCode code;
};
// Row order matters. TranslateScancode searches by SDL scancode, which is unique here, but PushKey
// searches by virtual key, and left and right Shift, Ctrl and Alt share one, as do the two Enter
// keys. The first match wins, so a new row for a shared virtual key belongs after the main key's
// row. Twins such as Enter and keypad Enter also share scan code 0x1C and differ in the extended
// flag alone.
const KeyRow kKeys[] = {
    {SDL_SCANCODE_ESCAPE, {0x1B, 0x01, false}},
    {SDL_SCANCODE_1, {'1', 0x02, false}},
    {SDL_SCANCODE_2, {'2', 0x03, false}},
    {SDL_SCANCODE_3, {'3', 0x04, false}},
    {SDL_SCANCODE_4, {'4', 0x05, false}},
    {SDL_SCANCODE_5, {'5', 0x06, false}},
    {SDL_SCANCODE_6, {'6', 0x07, false}},
    {SDL_SCANCODE_7, {'7', 0x08, false}},
    {SDL_SCANCODE_8, {'8', 0x09, false}},
    {SDL_SCANCODE_9, {'9', 0x0A, false}},
    {SDL_SCANCODE_0, {'0', 0x0B, false}},
    {SDL_SCANCODE_MINUS, {0xBD, 0x0C, false}},
    {SDL_SCANCODE_EQUALS, {0xBB, 0x0D, false}},
    {SDL_SCANCODE_BACKSPACE, {0x08, 0x0E, false}},
    {SDL_SCANCODE_TAB, {0x09, 0x0F, false}},
    {SDL_SCANCODE_Q, {'Q', 0x10, false}},
    {SDL_SCANCODE_W, {'W', 0x11, false}},
    {SDL_SCANCODE_E, {'E', 0x12, false}},
    {SDL_SCANCODE_R, {'R', 0x13, false}},
    {SDL_SCANCODE_T, {'T', 0x14, false}},
    {SDL_SCANCODE_Y, {'Y', 0x15, false}},
    {SDL_SCANCODE_U, {'U', 0x16, false}},
    {SDL_SCANCODE_I, {'I', 0x17, false}},
    {SDL_SCANCODE_O, {'O', 0x18, false}},
    {SDL_SCANCODE_P, {'P', 0x19, false}},
    {SDL_SCANCODE_LEFTBRACKET, {0xDB, 0x1A, false}},
    {SDL_SCANCODE_RIGHTBRACKET, {0xDD, 0x1B, false}},
    {SDL_SCANCODE_RETURN, {0x0D, 0x1C, false}},
    {SDL_SCANCODE_LCTRL, {0x11, 0x1D, false}},
    {SDL_SCANCODE_A, {'A', 0x1E, false}},
    {SDL_SCANCODE_S, {'S', 0x1F, false}},
    {SDL_SCANCODE_D, {'D', 0x20, false}},
    {SDL_SCANCODE_F, {'F', 0x21, false}},
    {SDL_SCANCODE_G, {'G', 0x22, false}},
    {SDL_SCANCODE_H, {'H', 0x23, false}},
    {SDL_SCANCODE_J, {'J', 0x24, false}},
    {SDL_SCANCODE_K, {'K', 0x25, false}},
    {SDL_SCANCODE_L, {'L', 0x26, false}},
    {SDL_SCANCODE_SEMICOLON, {0xBA, 0x27, false}},
    {SDL_SCANCODE_APOSTROPHE, {0xDE, 0x28, false}},
    {SDL_SCANCODE_GRAVE, {0xC0, 0x29, false}},
    {SDL_SCANCODE_LSHIFT, {0x10, 0x2A, false}},
    {SDL_SCANCODE_BACKSLASH, {0xDC, 0x2B, false}},
    {SDL_SCANCODE_Z, {'Z', 0x2C, false}},
    {SDL_SCANCODE_X, {'X', 0x2D, false}},
    {SDL_SCANCODE_C, {'C', 0x2E, false}},
    {SDL_SCANCODE_V, {'V', 0x2F, false}},
    {SDL_SCANCODE_B, {'B', 0x30, false}},
    {SDL_SCANCODE_N, {'N', 0x31, false}},
    {SDL_SCANCODE_M, {'M', 0x32, false}},
    {SDL_SCANCODE_COMMA, {0xBC, 0x33, false}},
    {SDL_SCANCODE_PERIOD, {0xBE, 0x34, false}},
    {SDL_SCANCODE_SLASH, {0xBF, 0x35, false}},
    {SDL_SCANCODE_RSHIFT, {0x10, 0x36, false}},
    {SDL_SCANCODE_KP_MULTIPLY, {0x6A, 0x37, false}},
    {SDL_SCANCODE_LALT, {0x12, 0x38, false}},
    {SDL_SCANCODE_SPACE, {0x20, 0x39, false}},
    {SDL_SCANCODE_CAPSLOCK, {0x14, 0x3A, false}},
    {SDL_SCANCODE_F1, {0x70, 0x3B, false}},
    {SDL_SCANCODE_F2, {0x71, 0x3C, false}},
    {SDL_SCANCODE_F3, {0x72, 0x3D, false}},
    {SDL_SCANCODE_F4, {0x73, 0x3E, false}},
    {SDL_SCANCODE_F5, {0x74, 0x3F, false}},
    {SDL_SCANCODE_F6, {0x75, 0x40, false}},
    {SDL_SCANCODE_F7, {0x76, 0x41, false}},
    {SDL_SCANCODE_F8, {0x77, 0x42, false}},
    {SDL_SCANCODE_F9, {0x78, 0x43, false}},
    {SDL_SCANCODE_F10, {0x79, 0x44, false}},
    {SDL_SCANCODE_PAUSE, {0x13, 0x45, false}},
    {SDL_SCANCODE_SCROLLLOCK, {0x91, 0x46, false}},
    {SDL_SCANCODE_KP_7, {0x67, 0x47, false}},
    {SDL_SCANCODE_KP_8, {0x68, 0x48, false}},
    {SDL_SCANCODE_KP_9, {0x69, 0x49, false}},
    {SDL_SCANCODE_KP_MINUS, {0x6D, 0x4A, false}},
    {SDL_SCANCODE_KP_4, {0x64, 0x4B, false}},
    {SDL_SCANCODE_KP_5, {0x65, 0x4C, false}},
    {SDL_SCANCODE_KP_6, {0x66, 0x4D, false}},
    {SDL_SCANCODE_KP_PLUS, {0x6B, 0x4E, false}},
    {SDL_SCANCODE_KP_1, {0x61, 0x4F, false}},
    {SDL_SCANCODE_KP_2, {0x62, 0x50, false}},
    {SDL_SCANCODE_KP_3, {0x63, 0x51, false}},
    {SDL_SCANCODE_KP_0, {0x60, 0x52, false}},
    {SDL_SCANCODE_KP_PERIOD, {0x6E, 0x53, false}},
    {SDL_SCANCODE_NONUSBACKSLASH, {0xE2, 0x56, false}},
    {SDL_SCANCODE_F11, {0x7A, 0x57, false}},
    {SDL_SCANCODE_F12, {0x7B, 0x58, false}},
    {SDL_SCANCODE_KP_ENTER, {0x0D, 0x1C, true}},
    {SDL_SCANCODE_RCTRL, {0x11, 0x1D, true}},
    {SDL_SCANCODE_KP_DIVIDE, {0x6F, 0x35, true}},
    {SDL_SCANCODE_PRINTSCREEN, {0x2C, 0x37, true}},
    {SDL_SCANCODE_RALT, {0x12, 0x38, true}},
    {SDL_SCANCODE_NUMLOCKCLEAR, {0x90, 0x45, true}},
    {SDL_SCANCODE_HOME, {0x24, 0x47, true}},
    {SDL_SCANCODE_UP, {0x26, 0x48, true}},
    {SDL_SCANCODE_PAGEUP, {0x21, 0x49, true}},
    {SDL_SCANCODE_LEFT, {0x25, 0x4B, true}},
    {SDL_SCANCODE_RIGHT, {0x27, 0x4D, true}},
    {SDL_SCANCODE_END, {0x23, 0x4F, true}},
    {SDL_SCANCODE_DOWN, {0x28, 0x50, true}},
    {SDL_SCANCODE_PAGEDOWN, {0x22, 0x51, true}},
    {SDL_SCANCODE_INSERT, {0x2D, 0x52, true}},
    {SDL_SCANCODE_DELETE, {0x2E, 0x53, true}},
    {SDL_SCANCODE_LGUI, {0x5B, 0x5B, true}},
    {SDL_SCANCODE_RGUI, {0x5C, 0x5C, true}},
    {SDL_SCANCODE_APPLICATION, {0x5D, 0x5D, true}},
};

// The left/right key whose state GetAsyncKeyState also reports (VK_LSHIFT and the like).
int SidedKey(int sdlScancode) {
    // PostKey records a modifier twice: a left Shift press sets both the general key 0x10 and the
    // sided key 0xA0, so a poll of either one sees it.
    switch (sdlScancode) {
        case SDL_SCANCODE_LSHIFT:
            return 0xA0;
        case SDL_SCANCODE_RSHIFT:
            return 0xA1;
        case SDL_SCANCODE_LCTRL:
            return 0xA2;
        case SDL_SCANCODE_RCTRL:
            return 0xA3;
        case SDL_SCANCODE_LALT:
            return 0xA4;
        case SDL_SCANCODE_RALT:
            return 0xA5;
        default:
            // Zero tells PostKey that there is no second key state to set.
            return 0;
    }
}

// Builds the low word of a mouse message's wParam from SDL's button mask, which the caller
// supplies, and the keyboard modifiers, which are read here.
uint32_t MouseKeyFlags(uint32_t buttons) {
    uint32_t flags = 0;
    if (buttons & SDL_BUTTON_LMASK)
        flags |= MK_LBUTTON;
    if (buttons & SDL_BUTTON_RMASK)
        flags |= MK_RBUTTON;
    if (buttons & SDL_BUTTON_MMASK)
        flags |= MK_MBUTTON;
    if (buttons & SDL_BUTTON_X1MASK)
        flags |= MK_XBUTTON1;
    if (buttons & SDL_BUTTON_X2MASK)
        flags |= MK_XBUTTON2;
    // This is the modifier state at the time of the pump, since SDL's mouse events carry none.
    // KMOD_SHIFT and KMOD_CTRL match the left and the right key alike.
    const SDL_Keymod mods = SDL_GetModState();
    if (mods & KMOD_SHIFT)
        flags |= MK_SHIFT;
    if (mods & KMOD_CTRL)
        flags |= MK_CONTROL;
    return flags;
}

void PostKey(WindowHandle window, const SDL_KeyboardEvent& key) {
    const KeyCode code = TranslateScancode(key.keysym.scancode);
    // A key without a row in kKeys comes back with virtual key 0 and is dropped before it can
    // touch the key state.
    if (code.virtualKey == 0)
        return;
    const bool down = key.type == SDL_KEYDOWN;
    // The polled state changes before the message is posted, so code that handles the message
    // already finds the key in its new state.
    SetAsyncKeyState(code.virtualKey, down);
    if (const int sided = SidedKey(key.keysym.scancode))
        SetAsyncKeyState(sided, down);
    // lParam as Windows builds it: repeat count 1, scan code, extended bit, previous state, transition.
    uint64_t lParam = 1u | (static_cast<uint64_t>(code.scanCode) << 16);
    // Worked example: releasing right Ctrl starts as 0x001D0001 (scan code 0x1D, count 1), gains
    // bit 24 as an extended key and bits 30 and 31 as a release, and ends as 0xC11D0001.
    if (code.extended)
        lParam |= 1u << 24;
    // Bit 30 says that the key was down before this event. That holds for a release and for an
    // auto-repeat, but not for a first press.
    if (!down || key.repeat)
        lParam |= 1u << 30;
    if (!down)
        lParam |= 1u << 31;
    // With Alt held (or for Alt itself) Windows reports the system-key messages.
    const bool alt = (SDL_GetModState() & KMOD_ALT) != 0 || code.virtualKey == VK_MENU;
    // When Alt itself is released SDL has already cleared its modifier, so the test on VK_MENU is
    // what keeps that release a WM_SYSKEYUP, matching the WM_SYSKEYDOWN of its press.
    const uint32_t message = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
    PostMessage(window, message, static_cast<uintptr_t>(code.virtualKey), static_cast<intptr_t>(lParam));
    // The keys that produce control characters do not reach SDL's text input; Windows makes WM_CHAR of them.
    if (down && IsControlCharacterKey(code.virtualKey))
        PostMessage(window, WM_CHAR, static_cast<uintptr_t>(code.virtualKey), static_cast<intptr_t>(lParam));
}

// Finds the button's row, records the button in the polled key state and posts the matching
// message with client coordinates. A button that has no row posts nothing.
void PostButton(WindowHandle window, const SDL_MouseButtonEvent& button) {
    struct ButtonRow {
        uint8_t sdl;
        uint32_t down, up, dblclk;
        int asyncKey;
        // Goes into the high word of wParam to tell the two X buttons apart, because they share
        // their messages. It is 0 for the other three.
        uint16_t xbutton;
    };
    static const ButtonRow kButtons[] = {
        {SDL_BUTTON_LEFT, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, VK_LBUTTON, 0},
        {SDL_BUTTON_RIGHT, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK, VK_RBUTTON, 0},
        {SDL_BUTTON_MIDDLE, WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK, VK_MBUTTON, 0},
        {SDL_BUTTON_X1, WM_XBUTTONDOWN, WM_XBUTTONUP, WM_XBUTTONDBLCLK, 0x05, XBUTTON1},
        {SDL_BUTTON_X2, WM_XBUTTONDOWN, WM_XBUTTONUP, WM_XBUTTONDBLCLK, 0x06, XBUTTON2},
    };
    for (const ButtonRow& row : kButtons) {
        if (row.sdl != button.button)
            continue;
        // The event type decides between press and release, and the same value drives both the key
        // state and the choice of message.
        const bool down = button.type == SDL_MOUSEBUTTONDOWN;
        SetAsyncKeyState(row.asyncKey, down);
        // As on Windows, the second press of a double click arrives as the double-click message.
        const uint32_t message = down ? (button.clicks == 2 ? row.dblclk : row.down) : row.up;
        // The mask is SDL's button state at the time of the pump, as the button event carries just
        // the one button that changed.
        const uintptr_t wParam = MouseKeyFlags(SDL_GetMouseState(nullptr, nullptr)) | (uintptr_t{row.xbutton} << 16);
        PostMessage(window, message, wParam, PackPoint(button.x, button.y));
        return;
    }
}

// Translates window events into posted messages; event kinds without a case are ignored.
void PostWindowEvent(WindowHandle window, const SDL_WindowEvent& event) {
    switch (event.event) {
        case SDL_WINDOWEVENT_CLOSE:
            // This only asks: the SDL window stays until Destroy is called for its handle.
            PostMessage(window, WM_CLOSE, 0, 0);
            break;
        case SDL_WINDOWEVENT_MOVED:
            PostMessage(window, WM_MOVE, 0, PackPoint(event.data1, event.data2));
            break;
        // SDL sends this event for size changes made by the program as well as by the user.
        // SDL_WINDOWEVENT_RESIZED accompanies it for the user's, so handling both would post
        // WM_SIZE twice.
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            PostMessage(window, WM_SIZE, SIZE_RESTORED, PackPoint(event.data1, event.data2));
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            PostMessage(window, WM_SIZE, SIZE_MINIMIZED, 0);
            break;
        case SDL_WINDOWEVENT_RESTORED: {
            // The restored event carries no size, so it is asked of the window. It would be posted
            // as 0 by 0 if the handle were not in the map.
            int w = 0, h = 0;
            if (SDL_Window* sdlWindow = Find(window))
                SDL_GetWindowSize(sdlWindow, &w, &h);
            PostMessage(window, WM_SIZE, SIZE_RESTORED, PackPoint(w, h));
            break;
        }
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            PostMessage(window, WM_ACTIVATEAPP, 1, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // Keys released while another window has the focus would otherwise stay down.
            ClearAsyncKeyState();
            PostMessage(window, WM_ACTIVATEAPP, 0, 0);
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            PostMessage(window, WM_PAINT, 0, 0);
            break;
        case SDL_WINDOWEVENT_ENTER:
            // The pointer has come in from outside, where another program chose its shape; this
            // gives the program the occasion to set its own again.
            PostMessage(window, WM_SETCURSOR, 0, 0);
            break;
        default:
            break;
    }
}

void PumpEvents() {
    // No driver means no events. Pumping does not start video by itself, so a program without a
    // window can call this freely.
    if (!W().videoStarted)
        return;
    SDL_Event e;
    // Drains the whole queue in one call. Everything is posted in the order SDL delivered it,
    // which keeps key, text and mouse messages in sequence.
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_WINDOWEVENT:
                // Here and in the cases below, an event whose window id is not in byId is skipped.
                if (WindowHandle w = HandleOf(e.window.windowID))
                    PostWindowEvent(w, e.window);
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                if (WindowHandle w = HandleOf(e.key.windowID))
                    PostKey(w, e.key);
                break;
            case SDL_TEXTINPUT:
                if (WindowHandle w = HandleOf(e.text.windowID)) {
                    unsigned char bytes[SDL_TEXTINPUTEVENT_TEXT_SIZE];
                    // The buffer is as large as the event's own text, and Latin-1 takes no more
                    // bytes than the UTF-8 it came from, so nothing is cut off. Each resulting
                    // byte becomes a WM_CHAR of its own.
                    const int n = Utf8ToLatin1(e.text.text, bytes, sizeof bytes);
                    for (int i = 0; i < n; ++i)
                        PostMessage(w, WM_CHAR, bytes[i], 1);
                }
                break;
            case SDL_MOUSEMOTION:
                if (WindowHandle w = HandleOf(e.motion.windowID)) {
                    PostMessage(w, WM_MOUSEMOVE, MouseKeyFlags(e.motion.state), PackPoint(e.motion.x, e.motion.y));
                    // The pointer put back in the middle (combat mode, mouse look) arrives as a motion the other
                    // way, which would take back the player's own: motion to that point in the pump after the move
                    // moves no raw mouse.
                    const bool warp = W().warpPending && e.motion.x == W().warpX && e.motion.y == W().warpY;
                    // A recognised warp still posts its WM_MOUSEMOVE, because the pointer really
                    // is at the new place; just the relative movement is held back.
                    if (!warp && W().rawInput)
                        PostMessage(w, WM_INPUT, RIM_INPUT, PackRawMouse(e.motion.xrel, e.motion.yrel, false, 0));
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (WindowHandle w = HandleOf(e.button.windowID))
                    PostButton(w, e.button);
                break;
            case SDL_MOUSEWHEEL:
                if (WindowHandle w = HandleOf(e.wheel.windowID)) {
                    int x = 0, y = 0;
                    // WM_MOUSEWHEEL carries screen coordinates, unlike the other mouse messages,
                    // which carry client coordinates; hence the global position.
                    SDL_GetGlobalMouseState(&x, &y);
                    // One notch is 120, the Windows wheel unit.
                    const int delta = e.wheel.y * 120;
                    // The signed distance goes into the high word as 16 bits. One notch towards
                    // the user is -120, stored as 0xFF88, so the reader must treat that word as
                    // signed.
                    const uintptr_t wParam = MouseKeyFlags(SDL_GetMouseState(nullptr, nullptr)) |
                                             (static_cast<uintptr_t>(static_cast<uint16_t>(delta)) << 16);
                    PostMessage(w, WM_MOUSEWHEEL, wParam, PackPoint(x, y));
                }
                break;
            case SDL_QUIT:
                // The last window closed: its own close event has been posted already.
                break;
            default:
                break;
        }
    }
    // The move's own motion comes with the first pump after it, or never (the pointer was there already).
    W().warpPending = false;
}

// Returns null if the driver or the window cannot be made. The handle is registered after SDL has
// succeeded, so a failure leaves no entry behind.
WindowHandle Create(const WindowDesc& desc) {
    if (!StartVideo())
        return nullptr;
    // Windows start hidden and appear when Show is called.
    uint32_t flags = SDL_WINDOW_HIDDEN;
    if (desc.fullScreen)
        flags |= SDL_WINDOW_FULLSCREEN;
    // In Windows WS_CAPTION is a combination of two bits, so the whole mask is compared: a style
    // with one of them alone still gets no border from SDL.
    if ((desc.style & WS_CAPTION) != WS_CAPTION)
        flags |= SDL_WINDOW_BORDERLESS;
    if (desc.openGL)
        flags |= SDL_WINDOW_OPENGL;
    SDL_Window* sdlWindow = SDL_CreateWindow(desc.title, desc.x, desc.y, desc.width, desc.height, flags);
    if (!sdlWindow) {
        os::OutputDebugText("SDL window: ");
        os::OutputDebugText(SDL_GetError());
        os::OutputDebugText("\n");
        return nullptr;
    }
    WindowHandle window = RegisterWindow(desc.proc, desc.userData);
    W().byHandle[window] = sdlWindow;
    // Events can find the window from here on. SDL events that were queued during creation are
    // read at a later pump, when this entry is in place.
    W().byId[SDL_GetWindowID(sdlWindow)] = window;
    return window;
}

void Destroy(WindowHandle window) {
    // A handle that is not a registered window ends here, before any message is sent.
    if (!IsWindow(window))
        return;
    Message m;
    m.window = window;
    m.message = WM_DESTROY;
    // Dispatched directly rather than posted, so the window's procedure runs now, while the handle
    // is still registered and its SDL window still exists.
    DispatchMessage(&m);
    UnregisterWindow(window);
    if (SDL_Window* sdlWindow = Find(window)) {
        // The id has to be asked for before SDL_DestroyWindow, after which the pointer is no
        // longer valid.
        W().byId.erase(SDL_GetWindowID(sdlWindow));
        W().byHandle.erase(window);
        SDL_DestroyWindow(sdlWindow);
    }
    // With the last window gone the video driver is closed, so its libraries release what they hold.
    // Cursors made before are dead then; the calls above check videoStarted before touching SDL.
    if (W().byHandle.empty() && W().videoStarted) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        W().videoStarted = false;
        // Raw input must be registered again for a window created after this.
        W().rawInput = false;
    }
}

// Maps the show commands onto SDL calls. Commands without a case of their own simply show the
// window, and an unknown handle is ignored.
void Show(WindowHandle window, int showCommand) {
    SDL_Window* w = Find(window);
    if (!w)
        return;
    switch (showCommand) {
        case SW_HIDE:
            SDL_HideWindow(w);
            break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
            SDL_MinimizeWindow(w);
            break;
        case SW_SHOWMAXIMIZED:
            // Shown first because Create leaves the window hidden, and maximising alone is not a
            // request to show it.
            SDL_ShowWindow(w);
            SDL_MaximizeWindow(w);
            break;
        case SW_RESTORE:
            // Restoring activates the window as well: it comes to the front with the keyboard.
            SDL_RestoreWindow(w);
            SDL_ShowWindow(w);
            SDL_RaiseWindow(w);
            break;
        default:
            SDL_ShowWindow(w);
            break;
    }
}

void Move(WindowHandle window, int x, int y) {
    if (SDL_Window* w = Find(window))
        SDL_SetWindowPosition(w, x, y);
}

bool GetPosition(WindowHandle window, int* x, int* y) {
    SDL_Window* w = Find(window);
    // On false the outputs are left as they were.
    if (!w)
        return false;
    SDL_GetWindowPosition(w, x, y);
    return true;
}

void SetStyle(WindowHandle window, uint32_t style) {
    // Uses the same whole-mask test as Create, so a style gives the same border at creation and
    // later. Other style bits have no effect here.
    if (SDL_Window* w = Find(window))
        SDL_SetWindowBordered(w, (style & WS_CAPTION) == WS_CAPTION ? SDL_TRUE : SDL_FALSE);
}

void ScreenSize(int* width, int* height) {
    SDL_DisplayMode mode;
    // Asks for the desktop's mode, which stays the same while a full-screen window uses another
    // one. Display 0 is SDL's first. If video or the query fails, the outputs keep the caller's
    // values.
    if (StartVideo() && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        *width = mode.w;
        *height = mode.h;
    }
}

void FrameSize(uint32_t, int* extraWidth, int* extraHeight) {
    // The window manager draws the frame outside the client area that SDL places and sizes.
    *extraWidth = 0;
    *extraHeight = 0;
}

// Looks the Windows cursor id up in a small table. The result is null for an id without a row, and
// SetCursorHandle takes null as a request to hide the pointer.
CursorHandle LoadCursor(int id) {
    struct CursorRow {
        int id;
        SDL_SystemCursor sdl;
    };
    static const CursorRow kCursors[] = {
        {IDC_ARROW, SDL_SYSTEM_CURSOR_ARROW},       {IDC_WAIT, SDL_SYSTEM_CURSOR_WAIT},
        {IDC_CROSS, SDL_SYSTEM_CURSOR_CROSSHAIR},   {IDC_SIZENWSE, SDL_SYSTEM_CURSOR_SIZENWSE},
        {IDC_SIZENESW, SDL_SYSTEM_CURSOR_SIZENESW}, {IDC_SIZEWE, SDL_SYSTEM_CURSOR_SIZEWE},
        {IDC_SIZENS, SDL_SYSTEM_CURSOR_SIZENS},
    };
    if (!StartVideo())
        return nullptr;
    for (const CursorRow& row : kCursors) {
        if (row.id == id)
            return reinterpret_cast<CursorHandle>(SDL_CreateSystemCursor(row.sdl));
    }
    return nullptr;
}

// The image must hold 32 by 32 pixels of 4 bytes, 4096 bytes in all.
CursorHandle MakeColorCursor(const uint8_t* image, int hotX, int hotY) {
    if (!StartVideo())
        return nullptr;
    // Rows are copied one by one because the surface's pitch is SDL's choice. Surface row 0 takes
    // image row 31, at byte 31 * 128 = 3968, and row 31 takes the one at byte 0.
    SDL_Surface* pixels = SDL_CreateRGBSurfaceWithFormat(0, 32, 32, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!pixels)
        return nullptr;
    // The image runs bottom-up; the surface top-down.
    for (int y = 0; y < 32; ++y)
        memcpy(static_cast<uint8_t*>(pixels->pixels) + ptrdiff_t(y) * pixels->pitch, image + (31 - y) * 128, 128);
    SDL_Cursor* cursor = SDL_CreateColorCursor(pixels, hotX, hotY);
    // SDL makes the cursor from a copy of the pixels, so the surface can go at once, also when the
    // cursor could not be made.
    SDL_FreeSurface(pixels);
    return reinterpret_cast<CursorHandle>(cursor);
}

void SetCursorHandle(CursorHandle cursor) {
    if (!W().videoStarted)
        return;
    // As in Windows, a null cursor means no pointer; setting any cursor afterwards shows it again.
    if (!cursor) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    SDL_SetCursor(reinterpret_cast<SDL_Cursor*>(cursor));
    SDL_ShowCursor(SDL_ENABLE);
}

// The handle is not used: SDL has one capture for the program and picks the window itself.
void SetCaptureWindow(WindowHandle, bool capture) {
    if (W().videoStarted)
        SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
}

// The first window of the program (the pointer's window where the driver cannot place it on the desktop).
SDL_Window* PointerWindow() {
    // The choice follows the map's handle order; neither focus nor the pointer's place takes part
    // in it.
    return W().byHandle.empty() ? nullptr : W().byHandle.begin()->second;
}

// Some video drivers (offscreen, Wayland) cannot place the pointer on the desktop: it is placed in the program's
// window instead, and read back from the same window, so that a placed pointer reads back where it was put.
bool g_pointerInWindow = false;

// Takes desktop coordinates and turns them into client ones for PumpEvents: with the window at
// (100, 50), Warp(420, 290) stores (320, 240), and a motion to exactly that point in the next pump
// yields no WM_INPUT.
void Warp(int x, int y) {
    if (!W().videoStarted)
        return;
    SDL_Window* window = PointerWindow();
    int wx = 0, wy = 0;
    if (window)
        SDL_GetWindowPosition(window, &wx, &wy);
    // Without a window there is no client point to compare with, so no motion is to be held back.
    W().warpPending = window != nullptr;
    W().warpX = x - wx;
    W().warpY = y - wy;
    // The desktop is tried until it fails once. After that g_pointerInWindow stays set and later
    // calls go straight to the window.
    if (!g_pointerInWindow && SDL_WarpMouseGlobal(x, y) == 0)
        return;
    if (!window)
        return;
    g_pointerInWindow = true;
    SDL_WarpMouseInWindow(window, x - wx, y - wy);
}

bool MousePosition(int* x, int* y) {
    if (!W().videoStarted)
        return false;
    // Must read from the same place Warp writes to; mixing the two would report a position other
    // than the one just set.
    SDL_Window* window = g_pointerInWindow ? PointerWindow() : nullptr;
    if (!window) {
        SDL_GetGlobalMouseState(x, y);
        return true;
    }
    int wx = 0, wy = 0, mx = 0, my = 0;
    SDL_GetWindowPosition(window, &wx, &wy);
    // These are client coordinates, so the window's origin is added: (320, 240) in a window at
    // (100, 50) reads as (420, 290).
    SDL_GetMouseState(&mx, &my);
    *x = wx + mx, *y = wy + my;
    return true;
}

// The low four bits of the flags choose the buttons and the next four the icon. A type other than
// MB_YESNO gets a single OK button.
int ShowBox(WindowHandle owner, const char* text, const char* caption, uint32_t flags) {
    const bool yesNo = (flags & 0xF) == MB_YESNO;
    SDL_MessageBoxButtonData buttons[2];
    int count = 0;
    if (yesNo) {
        // The buttons carry the Windows result codes as their ids, so the id of the pressed one is
        // returned as it is. Enter answers Yes and Escape answers No.
        buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"};
        buttons[count++] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO, "No"};
    } else {
        buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK,
                            "OK"};
    }
    uint32_t kind = SDL_MESSAGEBOX_INFORMATION;
    if ((flags & 0xF0) == MB_ICONERROR)
        kind = SDL_MESSAGEBOX_ERROR;
    else if ((flags & 0xF0) == MB_ICONWARNING)
        kind = SDL_MESSAGEBOX_WARNING;
    // An owner that is null or unknown gives a box without a parent window.
    const SDL_MessageBoxData data = {kind, Find(owner), caption, text, count, buttons, nullptr};
    int answer = 0;
    if (SDL_ShowMessageBox(&data, &answer) == 0 && answer != 0)
        return answer;
    // No box could be shown (no display, or the offscreen driver): the text still reaches the player's terminal, and
    // a question gets the answer that ends the retry or start-up, never one that loops.
    ReportUnshownMessageBox(text, caption);
    return yesNo ? IDNO : IDOK;
}

bool SetClipboard(const char* text) {
    // Starts the driver if need be, so the clipboard works before the first window exists. SDL
    // takes the text as UTF-8.
    return StartVideo() && SDL_SetClipboardText(text) == 0;
}

bool GetClipboard(std::string* out) {
    // Every false return leaves the output string untouched.
    if (!StartVideo() || !SDL_HasClipboardText())
        return false;
    char* text = SDL_GetClipboardText();
    if (!text)
        return false;
    *out = text;
    // SDL allocated the text, so it has to go back through SDL_free once it has been copied.
    SDL_free(text);
    return true;
}

// Holds the screen saver off while the display is required. Without a running driver the request
// is not remembered.
void DisplayRequired(bool required) {
    if (!W().videoStarted)
        return;
    if (required)
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
}

bool RegisterRaw(WindowHandle window) {
    // SDL's motion events carry the device's relative movement, which stands in for raw mouse input.
    W().rawInput = Find(window) != nullptr;
    // A handle without a window fails and also switches off raw input registered earlier, because
    // the flag is shared by the whole backend.
    return W().rawInput;
}

bool GetRaw(intptr_t lParam, RawMouseInput* out) {
    // The movement travels inside lParam, packed by PumpEvents, so nothing is looked up and a
    // message stays readable however late it is handled.
    UnpackRawMouse(lParam, out);
    return true;
}

// Synthesised input goes on SDL's own queue as the events a keyboard makes, so it takes the path real input takes.
void PushKey(WindowHandle window, int virtualKey, bool down) {
    SDL_Window* sdlWindow = Find(window);
    if (!sdlWindow)
        return;
    for (const KeyRow& row : kKeys) {
        // Matches the general virtual keys of the table. A key that has no row, such as the sided
        // 0xA0, pushes nothing.
        if (row.code.virtualKey != virtualKey)
            continue;
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.type = e.type;
        e.key.windowID = SDL_GetWindowID(sdlWindow);
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        // PostKey identifies the key by scancode alone, so the keysym's other fields are not
        // filled in.
        e.key.keysym.scancode = static_cast<SDL_Scancode>(row.sdl);
        SDL_PushEvent(&e);
        return;  // the first row of a virtual key is its main key (Enter before the keypad's)
    }
}

void PushText(WindowHandle window, const char* latin1) {
    SDL_Window* sdlWindow = Find(window);
    if (!sdlWindow)
        return;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(latin1);
    while (*p) {
        // As UTF-8, in pieces that fit one event with room for a two-byte character and the terminator.
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.type = SDL_TEXTINPUT;
        e.text.windowID = SDL_GetWindowID(sdlWindow);
        size_t n = 0;
        // The text field holds 32 bytes, so a piece closes once 30 are used. The outer loop then
        // goes on with a new event from where p stopped, and no character is split between two
        // events.
        for (; *p && n + 3 <= sizeof e.text.text; ++p) {
            if (*p < 0x80) {
                e.text.text[n++] = static_cast<char>(*p);
            } else {
                // A byte from 0x80 up becomes two: 0xE9 gives 0xC3 and 0xA9, which Utf8ToLatin1
                // joins back into 0xE9 during the pump.
                e.text.text[n++] = static_cast<char>(0xC0 | (*p >> 6));
                e.text.text[n++] = static_cast<char>(0x80 | (*p & 0x3F));
            }
        }
        SDL_PushEvent(&e);
    }
}

}  // namespace

KeyCode TranslateScancode(int sdlScancode) {
    for (const KeyRow& row : kKeys) {
        if (row.sdl == sdlScancode)
            return row.code;
    }
    // The default KeyCode has virtual key 0, which PostKey reads as no such key.
    return KeyCode{};
}

// Reads a lead byte, then as many continuation bytes as it announces. 0xC3 0xA9 gives (3 << 6) |
// 0x29 = 0xE9 and is kept; 0xE2 0x82 0xAC gives 0x20AC and is dropped. The output gets no
// terminator, so callers rely on the returned count, and conversion stops when outSize is reached.
int Utf8ToLatin1(const char* text, unsigned char* out, int outSize) {
    int n = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p && n < outSize) {
        uint32_t code = 0;
        int extra = 0;
        if (*p < 0x80) {
            code = *p;
        } else if ((*p & 0xE0) == 0xC0) {
            code = *p & 0x1F;
            extra = 1;
        } else if ((*p & 0xF0) == 0xE0) {
            code = *p & 0x0F;
            extra = 2;
        } else if ((*p & 0xF8) == 0xF0) {
            code = *p & 0x07;
            extra = 3;
        } else {
            ++p;  // a stray continuation byte
            continue;
        }
        ++p;
        bool valid = true;
        for (int i = 0; i < extra; ++i) {
            // Stop at the terminator: never read past the text.
            if ((*p & 0xC0) != 0x80) {
                // The byte that broke the sequence is not consumed: the outer loop looks at it
                // again as the start of a character, or as the end of the text.
                valid = false;
                break;
            }
            code = (code << 6) | (*p & 0x3F);
            ++p;
        }
        if (valid && code <= 0xFF)
            out[n++] = static_cast<unsigned char>(code);
    }
    return n;
}

SDL_Window* GetSdlWindow(WindowHandle window) {
    // The pointer is lent: it stays this backend's property and becomes invalid when Destroy is
    // called for the handle.
    return Find(window);
}

WindowBackend Backend() {
    // Value-initialised, so a member that is not assigned below is null or zero. Filling the table
    // does not touch SDL; the driver starts with the first call that needs it.
    WindowBackend b{};
    b.name = "sdl";
    b.create = Create;
    b.destroy = Destroy;
    b.show = Show;
    b.move = Move;
    b.getPosition = GetPosition;
    b.setStyle = SetStyle;
    b.screenSize = ScreenSize;
    b.frameSize = FrameSize;
    b.loadSystemCursor = LoadCursor;
    b.setCursor = SetCursorHandle;
    b.createColorCursor = MakeColorCursor;
    b.setCapture = SetCaptureWindow;
    b.warpMouse = Warp;
    b.getMousePosition = MousePosition;
    b.messageBox = ShowBox;
    b.setClipboardText = SetClipboard;
    b.getClipboardText = GetClipboard;
    b.pumpEvents = PumpEvents;
    b.setDisplayRequired = DisplayRequired;
    b.registerRawInput = RegisterRaw;
    b.getRawInput = GetRaw;
    b.sendKey = PushKey;
    b.sendText = PushText;
    return b;
}

}  // namespace wnd::sdl
