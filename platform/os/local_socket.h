// Local stream sockets (Unix domain) for links to tools on this machine: connect to a socket a tool made, refusing a
// tool that runs as another user; whole writes; reads; shutdown to wake a blocked reader.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace os {

// The folder such sockets live in: $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp.
std::string LocalSocketFolder();
// Connects to the socket at path; the descriptor, or -1 when there is none, the path is too long or its peer runs
// as another user.
int LocalSocketConnect(const std::string& path);
// Writes every byte (retrying short writes and interruptions, never raising SIGPIPE); false unless all went.
bool LocalSocketWriteAll(int fd, const void* bytes, size_t count);
// Reads at most count bytes: the count read, 0 when the peer closed its end or the socket was shut, -1 on error.
ssize_t LocalSocketRead(int fd, void* bytes, size_t count);
// Shuts both directions: a read blocked on the socket returns at once.
void LocalSocketShutdown(int fd);
void LocalSocketClose(int fd);

}  // namespace os
