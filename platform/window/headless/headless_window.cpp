// The headless window backend: a window is its procedure and user word on the message queue; the desktop
// services are recorded in a state record.
#include "platform/window/headless/headless_window.h"

#include "platform/window/window_messages.h"

namespace wnd::headless {
namespace {

// Implements the window backend against one static State record instead of a real desktop. Backend
// hands out a table of the functions here; those that concern a window find its record by handle,
// and the rest read or write plain fields that tests can set beforehand or inspect afterwards.
// Create gets its handle from the message queue and uses it as the key of the record, and Destroy
// removes both again. Apart from WM_DESTROY, no function here sends a window message itself.
WindowRecord* Find(WindowHandle window) {
    auto it = GetState().windows.find(window);
    return it == GetState().windows.end() ? nullptr : &it->second;
}

void Show(WindowHandle window, int showCommand) {
    // An unknown or destroyed window is ignored. Only the last command is kept, and no size or
    // activation message follows.
    if (WindowRecord* record = Find(window))
        record->lastShowCommand = showCommand;
}

void Move(WindowHandle window, int x, int y) {
    // Just records the position; the window procedure gets no WM_MOVE from this.
    if (WindowRecord* record = Find(window)) {
        record->x = x;
        record->y = y;
    }
}

bool GetPosition(WindowHandle window, int* x, int* y) {
    WindowRecord* record = Find(window);
    // On failure the outputs are left untouched, so callers should initialise them.
    if (!record)
        return false;
    if (x)
        *x = record->x;
    if (y)
        *y = record->y;
    return true;
}

void SetStyle(WindowHandle window, uint32_t style) {
    if (WindowRecord* record = Find(window))
        record->style = style;
}

void ScreenSize(int* width, int* height) {
    *width = GetState().screenWidth;
    *height = GetState().screenHeight;
}

void FrameSize(uint32_t style, int* extraWidth, int* extraHeight) {
    // Compared with the whole mask, so every bit of WS_CAPTION must be set. A captioned frame adds
    // 6 to the width and 29 to the height: an 800x600 client area needs 806x629 outside.
    const bool caption = (style & WS_CAPTION) == WS_CAPTION;
    *extraWidth = caption ? 2 * kFrameBorder : 0;
    *extraHeight = caption ? 2 * kFrameBorder + kCaptionHeight : 0;
}

CursorHandle LoadCursor(int id) {
    // The id itself is the handle: never dereferenced, and tests can read it back.
    return reinterpret_cast<CursorHandle>(static_cast<uintptr_t>(id));
}

CursorHandle MakeColorCursor(const uint8_t* image, int hotX, int hotY) {
    auto& list = GetState().colorCursors;
    // The image must hold at least 4096 bytes; they are copied, so the caller may free them
    // afterwards.
    list.push_back(State::ColorCursor{std::vector<uint8_t>(image, image + 4096), hotX, hotY});
    // The size is read after the push, hence the -1: the first cursor gets 0x10000, the second
    // 0x10001.
    return reinterpret_cast<CursorHandle>(static_cast<uintptr_t>(kColorCursorBase + int(list.size()) - 1));
}

void SetCursorHandle(CursorHandle cursor) {
    GetState().cursor = cursor;
}

void SetCaptureWindow(WindowHandle window, bool capture) {
    // Releasing clears the capture whichever window is passed.
    GetState().capture = capture ? window : nullptr;
}

void Warp(int x, int y) {
    GetState().mouseX = x;
    GetState().mouseY = y;
}

bool MousePosition(int* x, int* y) {
    *x = GetState().mouseX;
    *y = GetState().mouseY;
    return true;
}

int ShowMessageBox(WindowHandle, const char* text, const char* caption, uint32_t flags) {
    State& s = GetState();
    // The box does not block: it is recorded and answered at once. Text and caption are stored as
    // std::string, so neither may be null.
    s.messageBoxes.push_back(MessageBoxRecord{text, caption, flags});
    if (s.messageBoxAnswers.empty())
        return IDOK;
    const int answer = s.messageBoxAnswers.front();
    // Each scripted answer is used once, from the front; with two queued, the third box gets IDOK.
    s.messageBoxAnswers.erase(s.messageBoxAnswers.begin());
    return answer;
}

bool SetClipboard(const char* text) {
    // GetClipboard returns this same text, so a push from the clipboard store is not seen as a
    // foreign change. Writing the field directly in the state imitates another program.
    GetState().clipboard = text;
    return true;
}

bool GetClipboard(std::string* out) {
    *out = GetState().clipboard;
    return true;
}

bool OpenClipboardAllowed() {
    // While clipboardBusy is set, wnd::OpenClipboard fails and leaves its own state unchanged.
    return !GetState().clipboardBusy;
}

void DisplayRequired(bool required) {
    GetState().displayRequired = required;
}

bool RegisterRaw(WindowHandle) {
    // False in a fresh state, so the main window derives relative motion from WM_MOUSEMOVE unless
    // a test turns this on.
    return GetState().rawInputAvailable;
}

bool GetRaw(intptr_t lParam, RawMouseInput* out) {
    UnpackRawMouse(lParam, out);
    return true;
}

}  // namespace

State& GetState() {
    static State state;
    return state;
}

void ResetState() {
    State& s = GetState();
    // The records are moved out before the state is overwritten and put back after it, so handles
    // made earlier still find theirs. Everything else, the capture included, returns to its
    // default.
    auto windows = std::move(s.windows);
    s = State();
    s.windows = std::move(windows);
}

int CursorId(CursorHandle cursor) {
    // Undoes the casts of LoadCursor and MakeColorCursor; a null cursor gives 0.
    return static_cast<int>(reinterpret_cast<uintptr_t>(cursor));
}

WindowHandle Create(const WindowDesc& desc) {
    // The queue issues the handle, so registration has to come before the record can be stored.
    WindowHandle window = RegisterWindow(desc.proc, desc.userData);
    WindowRecord record;
    // A null title becomes empty, as a std::string must not be assigned from a null pointer.
    record.title = desc.title ? desc.title : "";
    record.x = desc.x;
    record.y = desc.y;
    record.width = desc.width;
    record.height = desc.height;
    record.style = desc.style;
    record.exStyle = desc.exStyle;
    GetState().windows[window] = record;
    return window;
}

void Destroy(WindowHandle window) {
    // Makes a second Destroy of the same window harmless.
    if (!IsWindow(window))
        return;
    Message m;
    m.window = window;
    m.message = WM_DESTROY;
    // Dispatched while the window is still registered and recorded, so its procedure can be
    // reached and can still use the handle.
    DispatchMessage(&m);
    UnregisterWindow(window);
    GetState().windows.erase(window);
    // Otherwise the state would go on naming a window that no longer exists.
    if (GetState().capture == window)
        GetState().capture = nullptr;
}

WindowBackend Backend() {
    WindowBackend b{};
    b.name = "headless";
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
    b.messageBox = ShowMessageBox;
    b.setClipboardText = SetClipboard;
    b.getClipboardText = GetClipboard;
    b.openClipboard = OpenClipboardAllowed;
    b.setDisplayRequired = DisplayRequired;
    b.registerRawInput = RegisterRaw;
    b.getRawInput = GetRaw;
    return b;
}

}  // namespace wnd::headless
