// Test controls of the socket layer: sockets that fail on demand and a scripted host resolver.
#pragma once

#include "platform/net/socket.h"

namespace pnet::test {

// From now on, each Send on the socket takes at most maxBytes (partial sends); 0 removes the limit.
void LimitSends(Socket socket, int maxBytes);
// The next count Sends on the socket fail with the error (kErrWouldBlock, kErrConnectionReset...).
void FailSends(Socket socket, int error, int count);
// The next count Recvs on the socket fail with the error.
void FailRecvs(Socket socket, int error, int count);
// Removes every fault of every socket.
void ClearFaults();

// Replaces host resolution: returns 0 with the address (network order) or an 1100x code.
using Resolver = int (*)(const char* name, uint32_t* address, void* user);
void SetResolver(Resolver resolver, void* user);

// A loopback port held bound but not listening: connects to it are refused, and no other socket (a parallel test's
// listener) can take it until the returned socket is closed with CloseSocket. kInvalidSocket when none was bound.
Socket HoldRefusingPort(uint16_t* port);

}  // namespace pnet::test
