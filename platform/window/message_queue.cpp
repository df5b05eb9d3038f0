// The process-wide message queue and the window records it dispatches to.
#include "platform/window/message_queue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "platform/os/time_source.h"

namespace wnd {
namespace {

struct WindowRecord {
    WindowProc proc = nullptr;
    intptr_t userData = 0;
};

// One mutex guards all of this state. It is not recursive, so no function here may call another
// that locks while still holding it.
struct QueueState {
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<Message> messages;
    std::unordered_map<uintptr_t, WindowRecord> windows;
    // Starts at 1 and only counts up, so a handle is never null and a stale handle does not come
    // to name a newer window.
    uintptr_t nextWindowId = 1;
};

QueueState& State() {
    static QueueState* state = new QueueState;  // lives until exit: posts may come from late threads
    return *state;
}

// The handle is just the id in pointer form; it points at nothing and must not be dereferenced.
uintptr_t IdOf(WindowHandle window) {
    return reinterpret_cast<uintptr_t>(window);
}

// A null filter accepts window and thread messages alike. The range is inclusive: first 0x10 and
// last 0x12 accept WM_CLOSE and WM_QUIT but not WM_DESTROY (0x02).
bool Matches(const Message& m, WindowHandle filter, uint32_t first, uint32_t last) {
    if (filter && m.window != filter)
        return false;
    if (first == 0 && last == 0)
        return true;
    return m.message >= first && m.message <= last;
}

}  // namespace

WindowHandle RegisterWindow(WindowProc proc, intptr_t userData) {
    QueueState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    const uintptr_t id = s.nextWindowId++;
    s.windows[id] = WindowRecord{proc, userData};
    return reinterpret_cast<WindowHandle>(id);
}

void UnregisterWindow(WindowHandle window) {
    QueueState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.windows.erase(IdOf(window));
}

bool IsWindow(WindowHandle window) {
    QueueState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return window && s.windows.count(IdOf(window)) != 0;
}

intptr_t GetWindowUserData(WindowHandle window) {
    QueueState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.windows.find(IdOf(window));
    return it == s.windows.end() ? 0 : it->second.userData;
}

bool PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    QueueState& s = State();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Checked under the same lock as the push, so the window cannot be unregistered between
        // the two.
        if (window && !s.windows.count(IdOf(window)))
            return false;
        s.messages.push_back(Message{window, message, wParam, lParam, os::TickCount()});
    }
    // Wakes every waiter because their filters may differ; a single wake-up could go to one that
    // has no use for the message.
    s.posted.notify_all();
    return true;
}

void PostQuitMessage(int exitCode) {
    PostMessage(nullptr, WM_QUIT, static_cast<uintptr_t>(exitCode), 0);
}

// WM_QUIT gets no special treatment here, so a window filter or a range can pass over it. A null
// out with PM_REMOVE discards the match.
bool PeekMessage(Message* out, WindowHandle filter, uint32_t first, uint32_t last, uint32_t remove) {
    QueueState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto it = s.messages.begin(); it != s.messages.end(); ++it) {
        if (!Matches(*it, filter, first, last))
            continue;
        if (out)
            *out = *it;
        if (remove & PM_REMOVE)
            s.messages.erase(it);
        return true;
    }
    return false;
}

int GetMessage(Message* out, WindowHandle filter, uint32_t first, uint32_t last) {
    QueueState& s = State();
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        for (auto it = s.messages.begin(); it != s.messages.end(); ++it) {
            // WM_QUIT gets through any filter, so a filtered wait still ends at shutdown. Queue
            // order holds: a matching message ahead of it is returned first.
            if (!Matches(*it, filter, first, last) && it->message != WM_QUIT)
                continue;
            // Copied first because the erase destroys the queued element.
            const Message m = *it;
            s.messages.erase(it);
            if (out)
                *out = m;
            return m.message == WM_QUIT ? 0 : 1;
        }
        // Releases the mutex while asleep so that posts can get in. Any wake-up, even a spurious
        // one, rescans from the front.
        s.posted.wait(lock);
    }
}

bool WaitMessage(uint32_t timeoutMs) {
    QueueState& s = State();
    std::unique_lock<std::mutex> lock(s.mutex);
    // The predicate is tested before sleeping, so anything already queued returns true at once,
    // including a WM_QUIT that PumpMessages left behind.
    return s.posted.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !s.messages.empty(); });
}

intptr_t DispatchMessage(const Message* message) {
    if (!message || !message->window)
        return 0;
    WindowProc proc = nullptr;
    {
        QueueState& s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        auto it = s.windows.find(IdOf(message->window));
        if (it == s.windows.end())
            return 0;
        // Copied out because the record may be erased once the lock is released.
        proc = it->second.proc;
    }
    // The procedure runs without the queue lock: it may post, peek or destroy windows.
    return proc ? proc(message->window, message->message, message->wParam, message->lParam) : 0;
}

int RemoveMessages(WindowHandle window, uint32_t message, uintptr_t wParam) {
    QueueState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    int removed = 0;
    for (auto it = s.messages.begin(); it != s.messages.end();) {
        // The window must be equal: null selects only thread messages here, not any window as in
        // PeekMessage.
        if (it->window == window && it->message == message && it->wParam == wParam) {
            it = s.messages.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    return removed;
}

int QueuedMessageCount() {
    QueueState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int>(s.messages.size());
}

// Messages posted by a procedure during the pump are handled in the same call while max allows.
// With WM_QUIT, A, B queued and max 1, A is dispatched, 1 is returned, and WM_QUIT, B remain.
int PumpMessages(int max) {
    int dispatched = 0;
    Message m;
    while (dispatched < max) {
        {
            // WM_QUIT is left for the loop that owns the program's lifetime.
            QueueState& s = State();
            std::lock_guard<std::mutex> lock(s.mutex);
            auto it = s.messages.begin();
            while (it != s.messages.end() && it->message == WM_QUIT)
                ++it;
            if (it == s.messages.end())
                break;
            m = *it;
            s.messages.erase(it);
        }
        // Must stay outside the locked block, since DispatchMessage takes the same mutex.
        DispatchMessage(&m);
        // Counts messages taken from the queue, even those whose window is gone and that reach no
        // procedure.
        ++dispatched;
    }
    return dispatched;
}

}  // namespace wnd
