// The event callback that the network manager installs on its connections.
#pragma once

#include <cstdint>

class Connection;

// The low 16 bits of the event word: FD_READ receives and dispatches; FD_CONNECT logs "Connected"
// and has the application send its login; FD_CLOSE logs "Closed" and hands the connection to the
// application's close handler (which closes it). Anything else is ignored. Main thread.
void SocketEventCallback(Connection* connection, uint32_t eventWord);
