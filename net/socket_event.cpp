// The connections' event callback: read, connect and close notifications to the transport and the application.
#include "net/socket_event.h"

#include "core/log.h"
#include "net/connection.h"
#include "net/net_app.h"
#include "net/net_manager.h"
#include "net/packet_dispatch.h"

void SocketEventCallback(Connection* connection, uint32_t eventWord) {
    if (!connection)
        return;
    INetApplication* app = GetNetApplication();
    // The error half of the word is not examined: a failed connect still reports FD_CONNECT here.
    switch (eventWord & 0xffffu) {
        case pnet::FD_READ:
            connection->Receive();
            ProcessIncomingPacket(connection, GetNetManager());
            break;
        case pnet::FD_CONNECT:
            LogPrintf(5, "Connected");
            if (app)
                app->SendLogin(connection);
            break;
        case pnet::FD_CLOSE:
            LogPrintf(5, "Closed");
            // Without an application the socket must still be released.
            if (app)
                app->OnConnectionLost(connection);
            else
                connection->Close();
            break;
        default:
            break;
    }
}
