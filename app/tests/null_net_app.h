// A network application for tests that only need the network manager's window: no login, no state.
#pragma once

#include "net/net_app.h"
#include "platform/window/main_window.h"

class NullNetApp : public INetApplication {
public:
    uint8_t GetGameState() const override { return 0; }
    void SendLogin(Connection*) override {}
    void OnConnectionLost(Connection*) override {}
    wnd::WindowHandle GetMainWindow() const override { return window; }
    void* GetResourceContext() const override { return nullptr; }
    wnd::WindowHandle window = nullptr;
};
