// The process's window message queue: post from any thread, peek/get/dispatch on the main thread.
#pragma once

#include <cstdint>

namespace wnd {

// Opaque window handle; null means "no window" (a thread message when posted).
struct WindowTag;
using WindowHandle = WindowTag*;

// Message numbers keep their Windows values: they reach tables and the socket road.
inline constexpr uint32_t WM_NULL = 0x0000;
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_USER = 0x0400;
// Socket notification: wParam the socket, lParam the event word (event | error << 16).
inline constexpr uint32_t WM_SOCKET_NOTIFY = WM_USER + 1;

inline constexpr uint32_t PM_NOREMOVE = 0;
inline constexpr uint32_t PM_REMOVE = 1;

struct Message {
    WindowHandle window = nullptr;
    uint32_t message = WM_NULL;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    uint32_t time = 0;  // tick count when posted
};

using WindowProc = intptr_t (*)(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Makes a window record with its procedure and a user word; backends call this. Never null.
WindowHandle RegisterWindow(WindowProc proc, intptr_t userData);
// Forgets the window; its queued messages are dropped at dispatch.
void UnregisterWindow(WindowHandle window);
bool IsWindow(WindowHandle window);
intptr_t GetWindowUserData(WindowHandle window);

// Queues a message; thread-safe. False when the window is not null and not a live window.
bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Queues WM_QUIT with the exit code in wParam.
void PostQuitMessage(int exitCode);
// The first queued message matching the filter (null window: any; first = last = 0: any number).
// Removes it with PM_REMOVE. Never blocks.
bool PeekMessage(Message* out, WindowHandle filter, uint32_t first, uint32_t last, uint32_t remove);
// Waits for a matching message and removes it; returns 0 for WM_QUIT, 1 otherwise.
int GetMessage(Message* out, WindowHandle filter, uint32_t first, uint32_t last);
// Waits up to timeoutMs (real time) for any message to be queued; true when one is waiting.
bool WaitMessage(uint32_t timeoutMs);
// Calls the window's procedure; 0 when the window is gone or the message has none.
intptr_t DispatchMessage(const Message* message);
// Drops queued messages for this window and number whose wParam equals the given value.
int RemoveMessages(WindowHandle window, uint32_t message, uintptr_t wParam);
// Number of queued messages.
int QueuedMessageCount();

// The headless pump: dispatches queued messages until the queue is empty or max were handled
// (WM_QUIT stays queued). Returns the number dispatched. Main thread.
int PumpMessages(int max);

}  // namespace wnd
