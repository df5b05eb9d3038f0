// Shared helpers of the transport tests: debug-channel capture, a recording application, the headless
// window that routes socket notifications, and a bounded pump.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "net/connection.h"
#include "net/net_app.h"
#include "platform/net/socket.h"
#include "platform/os/debug_output.h"
#include "platform/window/window.h"

namespace nettest {

// Collects everything written to the debug channel (the log goes there too) while alive.
class DebugCapture {
public:
    DebugCapture() { os::SetDebugSink(&DebugCapture::Sink, this); }
    ~DebugCapture() { os::SetDebugSink(nullptr, nullptr); }
    int Count(const std::string& text) const {
        int n = 0;
        for (const std::string& line : lines_)
            n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    const std::vector<std::string>& Lines() const { return lines_; }

private:
    static void Sink(const char* text, void* user) { static_cast<DebugCapture*>(user)->lines_.push_back(text); }
    std::vector<std::string> lines_;
};

// The application as the transport sees it: records logins and lost connections.
class TestApp : public INetApplication {
public:
    uint8_t GetGameState() const override { return gameState; }
    void SendLogin(Connection* connection) override { logins.push_back(connection); }
    void OnConnectionLost(Connection* connection) override {
        lost.push_back(connection);
        connection->Close();
    }
    wnd::WindowHandle GetMainWindow() const override { return window; }
    void* GetResourceContext() const override { return resourceContext; }

    uint8_t gameState = 0;
    wnd::WindowHandle window = nullptr;
    void* resourceContext = nullptr;
    std::vector<Connection*> logins;
    std::vector<Connection*> lost;
};

// The main window's socket notification, as the application's window procedure handles it.
inline intptr_t SocketWindowProc(wnd::WindowHandle, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == wnd::WM_SOCKET_NOTIFY)
        NotifyConnection(static_cast<pnet::Socket>(wParam), static_cast<uint32_t>(lParam));
    return 0;
}

// Runs the headless loop until done() holds or timeoutMs (real time) has passed; returns done().
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 3000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        wnd::WaitMessage(20);
        wnd::PumpMessages(1000);
    }
    return true;
}

// Runs the loop for a while, for checks that something does not happen.
inline void PumpFor(int milliseconds) {
    PumpUntil([] { return false; }, milliseconds);
}

}  // namespace nettest
