// The tuning tool's side of the debug pipe, for tests and by hand: it makes the two local stream sockets
// "<name>_OUT" (the tool writes, the client reads) and "<name>_IN" (the client writes, the tool reads), takes the
// client's connections, collects the NUL-ended lines the client sends and sends lines to it. Also the client side of
// that shape (PipeClient*), which tests install as the client's transport: a reader thread per connection, stopped by
// shutting its socket and joined.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace debugpipe {

constexpr const char* kPipeName = "VelmoraZentrixBug";
constexpr size_t kReadBlock = 1024;

// The folder both sockets live in: $XDG_RUNTIME_DIR, else the temp folder ($TMPDIR, else /tmp).
std::string DefaultFolder();
// The socket path of one end: "<folder>/<name>_OUT" or "_IN".
std::string SocketPath(const std::string& folder, bool toolOutput);

class DebugPipePeer {
public:
    // Makes both listening sockets in the folder (an old socket file of that name is replaced), readable and
    // writable by this user only. ok() is false when either could not be made.
    explicit DebugPipePeer(const std::string& folder = DefaultFolder());
    ~DebugPipePeer();
    DebugPipePeer(const DebugPipePeer&) = delete;
    DebugPipePeer& operator=(const DebugPipePeer&) = delete;

    bool ok() const { return outListen_ >= 0 && inListen_ >= 0; }
    // Takes pending connections and reads what arrived, waiting at most timeoutMs for something to happen.
    // Complete lines go to the received list. False once the client's input end closed.
    bool Poll(int timeoutMs);
    // Polls until count lines have arrived in all or timeoutMs passed; true when they did.
    bool WaitForLines(size_t count, int timeoutMs);
    // Sends bytes as they are on the client's read end (taken first when pending); false unless all went.
    bool SendBytes(const void* bytes, size_t count);
    // A line with its NUL.
    bool Send(const std::string& line) { return SendBytes(line.c_str(), line.size() + 1); }
    const std::vector<std::string>& Received() const { return received_; }
    bool Connected() const { return outConn_ >= 0 && inConn_ >= 0; }

private:
    void Accept();
    std::string folder_;
    int outListen_ = -1, inListen_ = -1;
    int outConn_ = -1, inConn_ = -1;
    std::string partial_;
    std::vector<std::string> received_;
};

// ---- The client side ------------------------------------------------------------------------------------------------
using PipeReceive = void (*)(const char* bytes, size_t count);
// Connects to both sockets in the folder for host "." (the only host: the sockets are local) and starts the reader,
// which hands each block read (at most kReadBlock bytes) to receive. Only a peer of this same user is taken. Null on
// failure, with nothing left open.
void* PipeClientOpen(const std::string& folder, const char* host, PipeReceive receive);
bool PipeClientWrite(void* client, const void* bytes, size_t count);
// Shuts the read socket (the reader's next read ends), joins the reader and closes both sockets.
void PipeClientClose(void* client);

}  // namespace debugpipe
