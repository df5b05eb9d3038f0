// TCP sockets with window-message notification: non-blocking POSIX sockets whose read, connect and
// close events are posted to the window queue by a poll notifier thread.
#pragma once

#include <cstdint>

#include "platform/window/message_queue.h"

namespace pnet {

using Socket = int;
inline constexpr Socket kInvalidSocket = -1;

// Event bits of the notification's lParam (low 16 bits; the high 16 bits carry an error code).
inline constexpr uint32_t FD_READ = 1;
inline constexpr uint32_t FD_WRITE = 2;
inline constexpr uint32_t FD_OOB = 4;
inline constexpr uint32_t FD_ACCEPT = 8;
inline constexpr uint32_t FD_CONNECT = 16;
inline constexpr uint32_t FD_CLOSE = 32;

inline constexpr uint32_t MakeSelectReply(uint32_t event, int error) {
    return (event & 0xffffu) | (static_cast<uint32_t>(error) << 16);
}

// Error codes keep the Winsock numbers, which reach the error-text table and the logs.
inline constexpr int kErrInterrupted = 10004;
inline constexpr int kErrFault = 10014;
inline constexpr int kErrInvalid = 10022;
inline constexpr int kErrTooManySockets = 10024;
inline constexpr int kErrWouldBlock = 10035;
inline constexpr int kErrInProgress = 10036;
inline constexpr int kErrNotSocket = 10038;
inline constexpr int kErrNoBuffers = 10055;
inline constexpr int kErrNotConnected = 10057;
inline constexpr int kErrTimedOut = 10060;
inline constexpr int kErrConnectionRefused = 10061;
inline constexpr int kErrConnectionReset = 10054;
inline constexpr int kErrConnectionAborted = 10053;
inline constexpr int kErrNetworkUnreachable = 10051;
inline constexpr int kErrHostUnreachable = 10065;
inline constexpr int kErrNotInitialised = 10093;
inline constexpr int kErrHostNotFound = 11001;
inline constexpr int kErrTryAgain = 11002;
inline constexpr int kErrNoRecovery = 11003;
inline constexpr int kErrNoData = 11004;

// The calling thread's last socket error (Winsock numbering); 0 after a successful call.
int LastError();
void SetLastError(int error);

// Starts the notifier (counted: each Startup needs a Cleanup). False when it cannot start.
bool Startup();
// Stops the notifier when the last user is gone.
void Cleanup();
bool IsStarted();

// A non-blocking IPv4 TCP socket, or kInvalidSocket.
Socket CreateTcpSocket();
// Dotted IPv4 text to an address in network order; false when it is not one.
bool ParseDottedAddress(const char* text, uint32_t* address);
// First IPv4 address of a host name, in network order; 0 or one of the 1100x codes.
int ResolveHost(const char* name, uint32_t* address);
// Starts a connect: 0 when connected, kErrWouldBlock while it is in progress, else the error.
int ConnectStart(Socket socket, uint32_t address, uint16_t port);
// Waits up to timeoutMs for a started connect; 0 when connected, else the error (kErrTimedOut).
int WaitConnected(Socket socket, uint32_t timeoutMs);
bool SetNoDelay(Socket socket, bool on);
bool SetKeepAlive(Socket socket, bool on);

// One send or recv: the byte count; -1 with LastError() (kErrWouldBlock when it would block).
// Recv returns 0 when the peer has closed, and re-arms the read notification.
int Send(Socket socket, const void* bytes, int n);
int Recv(Socket socket, void* bytes, int n);
// Waits up to timeoutMs for the socket to be readable (or writable); true when it is.
bool WaitReadable(Socket socket, uint32_t timeoutMs);
bool WaitWritable(Socket socket, uint32_t timeoutMs);

void Shutdown(Socket socket);
// Ends notification, drops the socket's queued notifications and closes it.
void CloseSocket(Socket socket);

// Asks for notification of events (FD_READ | FD_CONNECT | FD_CLOSE) as message on window, with
// wParam = socket and lParam = MakeSelectReply(event, error). FD_READ is posted once and posted
// again after each Recv while bytes remain. events 0 cancels. False (kErrNotInitialised) before Startup.
bool AsyncSelect(Socket socket, wnd::WindowHandle window, uint32_t message, uint32_t events);

bool GetHostName(char* buffer, int size);
// Dotted text of an address in network order, into text (at least 16 bytes).
bool AddressToText(uint32_t address, char* text, int size);

// Loopback peers: a listening socket on 127.0.0.1 on the wanted port, or a free one when it is 0 (the port
// is stored in *port).
Socket ListenLoopback(uint16_t* port, uint16_t wanted = 0);
// Accepts one connection within timeoutMs; kInvalidSocket when none came. The result is non-blocking.
Socket Accept(Socket listener, uint32_t timeoutMs);

}  // namespace pnet
