// What the transport needs of the application: the narrow interface the application object
// implements and registers at start-up (the transport sits below it and cannot call it directly).
#pragma once

#include <cstdint>

#include "platform/window/message_queue.h"

class Connection;

class INetApplication {
public:
    // The game state byte: 7 holds message dispatch while an area loads.
    virtual uint8_t GetGameState() const = 0;
    // The socket callback's FD_CONNECT: send the login (or game login) on this connection.
    virtual void SendLogin(Connection* connection) = 0;
    // The socket callback's FD_CLOSE: must Close the connection, then react as the state requires.
    virtual void OnConnectionLost(Connection* connection) = 0;
    // The window that receives socket notifications.
    virtual wnd::WindowHandle GetMainWindow() const = 0;
    // The asset source the manager hands on to icon and appearance loaders (may be null).
    virtual void* GetResourceContext() const = 0;

protected:
    ~INetApplication() = default;
};

// Registers the application (not owned); null unregisters. Main thread, at start-up and shutdown.
void SetNetApplication(INetApplication* application);
INetApplication* GetNetApplication();
