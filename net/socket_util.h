// Plain socket routines of the transport: connect with resolution retries, raw and short-framed
// transfers, local host queries and the socket error texts.
#pragma once

#include <cstdint>

#include "platform/net/socket.h"
#include "platform/window/message_queue.h"

// Creates a TCP socket and connects it to host:port. A host starting with a decimal digit is a dotted
// address; a name is resolved (at most 3 calls, retried only on "try again" or "in progress" and
// while under 30 s). With a window, a message and events > 0 the events are asked for first. Waits
// at most kConnectTimeoutMs for the connect. The socket on success, -1 on failure (never leaked).
pnet::Socket ConnectSocket(const char* host, int port, wnd::WindowHandle window, uint32_t message, uint32_t events);
// Shuts down both directions and closes.
void CloseSocket(pnet::Socket socket);
// Asks for read and close events as message 1025.
bool SelectReadClose(pnet::Socket socket, wnd::WindowHandle window);

// One send or recv: the count, 0 when it would block, -1 on any other error or a null pointer.
int SendRaw(pnet::Socket socket, const void* bytes, int n);
int RecvRaw(pnet::Socket socket, void* bytes, int n);
// A message with a 3-byte header (8-bit id, 16-bit length) sent whole; the byte count or -1.
// Waits for the socket at most kConnectTimeoutMs in all.
int SendFramedShort(pnet::Socket socket, int id, const void* bytes, int n);
// Receives one such message into bytes (room for capacity bytes plus a terminator); *id and *length
// get its header. -1 when it does not arrive in time, the socket fails, or the payload exceeds capacity.
int RecvFramedShort(pnet::Socket socket, int* id, void* bytes, int capacity, int* length);

bool GetLocalHostName(char* buffer, int size);
// Cut at the first '.'; true only when a '.' was found.
bool GetLocalHostShortName(char* buffer, int size);
// Dotted address of the local host name's first address.
bool GetLocalAddress(char* text, int size);
// A name starting with a digit is copied as it is; otherwise the dotted form of its first address.
bool ResolveToDottedAddress(const char* name, char* text, int size);
// address in network order.
bool AddressToText(uint32_t address, char* text, int size);
// The text for a socket error code; "Undefined error" for codes it does not know.
const char* WinsockErrorText(int code);
