// debug_pipe_peer: stands in for the outside tuning tool. Makes the two debug-pipe sockets (in $XDG_RUNTIME_DIR, else
// the temp folder, or the folder given as the only argument), prints every line the client sends, and sends every
// line typed on standard input to the client. Ends when standard input ends.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "tools/debug_pipe_peer/debug_pipe_peer.h"

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : debugpipe::DefaultFolder();
    debugpipe::DebugPipePeer peer(folder);
    if (!peer.ok()) {
        std::fprintf(stderr, "debug_pipe_peer: cannot make the sockets in %s\n", folder.c_str());
        return 1;
    }
    std::printf("debug_pipe_peer: waiting on %s and %s\n", debugpipe::SocketPath(folder, true).c_str(),
                debugpipe::SocketPath(folder, false).c_str());
    std::fflush(stdout);
    size_t printed = 0;
    for (;;) {
        peer.Poll(50);
        for (; printed < peer.Received().size(); ++printed)
            std::printf("< %s\n", peer.Received()[printed].c_str());
        std::fflush(stdout);
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, 0) > 0) {
            std::string line;
            if (!std::getline(std::cin, line))
                return 0;
            if (!peer.Send(line))
                std::fprintf(stderr, "debug_pipe_peer: no client connected; \"%s\" not sent\n", line.c_str());
        }
    }
}
