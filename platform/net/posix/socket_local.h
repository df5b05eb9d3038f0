// Shared between the POSIX socket calls and the notifier: re-arming reads and forgetting sockets.
#pragma once

#include "platform/net/socket.h"

namespace pnet::detail {

// A Recv happened: the next readable state may be notified again.
void RearmRead(Socket socket);
// A connect was started on the socket: its completion may now be watched.
void ConnectStarted(Socket socket);
// The finished connect's errno (0: connected; minus the errno when the socket could not be asked), the same for the
// notifier and any other asker.
int TakeConnectErrno(Socket socket);
// Ends notification for the socket and drops its queued notifications.
void Forget(Socket socket);
// Test faults: the error to fail this call with (0: none) and the byte limit (0: none).
int TakeSendFault(Socket socket, int* limit);
int TakeRecvFault(Socket socket);
void ForgetFaults(Socket socket);
// The test resolver when one is set: true with *result filled.
bool TestResolve(const char* name, uint32_t* address, int* result);

}  // namespace pnet::detail
