// Plain socket routines: connect with resolution retries, raw and short-framed transfers, local host
// queries and the socket error texts.
#include "net/socket_util.h"

#include <cctype>
#include <cstring>

#include "net/net_constants.h"
#include "platform/os/time_source.h"

namespace {

// Turns pnet calls into plain results for callers: a connected socket, a byte count, a flag or a
// text. ConnectSocket resolves the host, opens the socket and waits for the connection.
// SendFramedShort and RecvFramedShort move whole frames through SendAll and RecvAll, which wait on
// a socket that would block until a time limit shared by header and payload ends. SendRaw and
// RecvRaw make a single attempt instead. The only data kept between calls is the constant error
// table.
struct ErrorText {
    int code;
    const char* text;
};

const ErrorText kErrorTexts[] = {
    {10004, "A blocking Windows Socket 1.1 call was canceled through WSACancelBlockingCall"},
    {10014, "The lpWSAData is not a valid pointer"},
    {10024, "No more socket descriptors are available"},
    {10036, "A blocking Windows Sockets 1.1 operation is in progress"},
    {10041, "The specified protocol is the wrong type for this socket"},
    {10043, "The specified protocol is not supported"},
    {10044, "The specified socket type is not supported in this address family"},
    {10047, "The specified address family is not supported"},
    {10050, "The network subsystem or the associated service provider has failed"},
    {10055, "No buffer space is available. The socket cannot be created"},
    {10067, "Limit on the number of tasks supported by the Windows Sockets implementation has been reached"},
    {10091, "Network subsystem not ready for network communication"},
    {10092, "Windows Sockets version support not provided by this particular Windows Sockets implementation"},
    {10093, "A successful WSAStartup must occur before using this function"},
    {11001, "Authoritative Answer Host not found"},
    {11002, "Non-Authoritative Host not found, or server failure"},
    {11003, "Nonrecoverable error occurred"},
    {11004, "Valid name, no data record of requested type"},
};

bool StartsWithDigit(const char* text) {
    return text && std::isdigit(static_cast<unsigned char>(text[0]));
}

// Resolves with the bounded retries; 0 and the address, or the last error.
int ResolveWithRetries(const char* host, uint32_t* address) {
    const uint32_t start = os::TickCount();
    int error = pnet::kErrHostNotFound;
    for (int attempt = 0; attempt < kResolveAttempts; ++attempt) {
        // The first attempt ignores the clock; later ones must start inside the window. Unsigned
        // subtraction keeps the elapsed time right when the tick counter wraps.
        if (attempt > 0 && os::TickCount() - start >= kResolveWindowMs)
            break;
        error = pnet::ResolveHost(host, address);
        // Only try-again and in-progress results earn another attempt; success or a different
        // error ends the loop at once.
        if (error != pnet::kErrTryAgain && error != pnet::kErrInProgress)
            break;
    }
    return error;
}

// Sends all n bytes, waiting while the socket would block; false on error or when the time is up.
bool SendAll(pnet::Socket socket, const uint8_t* bytes, int n, uint32_t start) {
    int done = 0;
    while (done < n) {
        const int r = pnet::Send(socket, bytes + done, n - done);
        if (r > 0) {
            done += r;
            continue;
        }
        // A zero result falls through to the wait just like would-block; a negative result with
        // another error ends the transfer.
        if (r < 0 && pnet::LastError() != pnet::kErrWouldBlock)
            return false;
        // The limit is checked only when a send made no progress, so a transfer that keeps moving
        // may run past it. Testing spent first keeps the unsigned subtraction below from wrapping
        // into a huge wait.
        const uint32_t spent = os::TickCount() - start;
        if (spent >= kConnectTimeoutMs || !pnet::WaitWritable(socket, kConnectTimeoutMs - spent))
            return false;
    }
    return true;
}

// Receives exactly n bytes (into bytes, or discards them when bytes is null); false on error,
// peer close, or when the time is up.
bool RecvAll(pnet::Socket socket, uint8_t* bytes, int n, uint32_t start) {
    uint8_t sink[256];
    int done = 0;
    while (done < n) {
        uint8_t* into = bytes ? bytes + done : sink;
        // Discarded data passes through the sink in pieces: 300 bytes are requested as 256 and
        // then, if all of those arrive, 44.
        const int want = bytes ? n - done : (n - done < 256 ? n - done : 256);
        const int r = pnet::Recv(socket, into, want);
        if (r > 0) {
            done += r;
            continue;
        }
        // An orderly close sets no error code, so it has to be recognised before LastError is
        // consulted.
        if (r == 0)
            return false;
        if (pnet::LastError() != pnet::kErrWouldBlock)
            return false;
        const uint32_t spent = os::TickCount() - start;
        if (spent >= kConnectTimeoutMs || !pnet::WaitReadable(socket, kConnectTimeoutMs - spent))
            return false;
    }
    return true;
}

}  // namespace

pnet::Socket ConnectSocket(const char* host, int port, wnd::WindowHandle window, uint32_t message, uint32_t events) {
    if (!host || port < 0 || port > 65535)
        return pnet::kInvalidSocket;
    uint32_t address = 0;
    if (StartsWithDigit(host)) {
        // A malformed dotted text becomes the broadcast address, as inet_addr gives it; connect then fails.
        if (!pnet::ParseDottedAddress(host, &address))
            address = 0xffffffffu;
    } else if (ResolveWithRetries(host, &address) != 0) {
        return pnet::kInvalidSocket;
    }
    const pnet::Socket s = pnet::CreateTcpSocket();
    if (s == pnet::kInvalidSocket)
        return s;
    // Registration comes before the connect starts, so a requested FD_CONNECT can be reported.
    // Without a window, message or event mask the socket is simply left without notifications.
    if (window && message != 0 && events > 0 && !pnet::AsyncSelect(s, window, message, events)) {
        pnet::CloseSocket(s);
        return pnet::kInvalidSocket;
    }
    int error = pnet::ConnectStart(s, address, static_cast<uint16_t>(port));
    // A connect still in progress is waited for here, so the caller gets either a connected socket
    // or kInvalidSocket.
    if (error == pnet::kErrWouldBlock)
        error = pnet::WaitConnected(s, kConnectTimeoutMs);
    if (error != 0) {
        pnet::SetLastError(error);
        pnet::CloseSocket(s);
        return pnet::kInvalidSocket;
    }
    pnet::SetNoDelay(s, true);
    pnet::SetKeepAlive(s, true);
    return s;
}

// Accepts kInvalidSocket, so the result of a failed ConnectSocket can be passed in unchecked.
void CloseSocket(pnet::Socket socket) {
    if (socket == pnet::kInvalidSocket)
        return;
    pnet::Shutdown(socket);
    pnet::CloseSocket(socket);
}

bool SelectReadClose(pnet::Socket socket, wnd::WindowHandle window) {
    return pnet::AsyncSelect(socket, window, kSocketNotifyMessage, pnet::FD_READ | pnet::FD_CLOSE);
}

// Returns the bytes accepted, which may be fewer than n; 0 means try again later and -1 is a real
// error or a null block.
int SendRaw(pnet::Socket socket, const void* bytes, int n) {
    if (!bytes)
        return -1;
    const int r = pnet::Send(socket, bytes, n);
    if (r >= 0)
        return r;
    return pnet::LastError() == pnet::kErrWouldBlock ? 0 : -1;
}

// A result of 0 covers both would-block and a receive that itself returned 0.
int RecvRaw(pnet::Socket socket, void* bytes, int n) {
    if (!bytes)
        return -1;
    const int r = pnet::Recv(socket, bytes, n);
    if (r >= 0)
        return r;
    return pnet::LastError() == pnet::kErrWouldBlock ? 0 : -1;
}

// Returns the payload length without the 3 header bytes. After -1 part of the frame may already be
// sent, so another frame on the same socket would be misread by the peer.
int SendFramedShort(pnet::Socket socket, int id, const void* bytes, int n) {
    if (n < 0 || n > 0xffff || (n > 0 && !bytes))
        return -1;
    // Only the low byte of id travels: 300 goes out as 44. The length is little-endian, so 258
    // becomes the bytes 2, 1.
    const uint8_t header[3] = {static_cast<uint8_t>(id), static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
    const uint32_t start = os::TickCount();
    if (!SendAll(socket, header, 3, start))
        return -1;
    if (n > 0 && !SendAll(socket, static_cast<const uint8_t*>(bytes), n, start))
        return -1;
    return n;
}

// Returns the payload length, with 0 for an empty frame, or -1 on failure.
int RecvFramedShort(pnet::Socket socket, int* id, void* bytes, int capacity, int* length) {
    if (!bytes || capacity < 0)
        return -1;
    const uint32_t start = os::TickCount();
    uint8_t header[3];
    if (!RecvAll(socket, header, 3, start))
        return -1;
    // Undoes the sender's byte order: 2 and 1 give 2 + 256 = 258.
    const int n = header[1] | (header[2] << 8);
    if (id)
        *id = header[0];
    // Stored before the capacity check, so a caller refused for size still learns how long the
    // payload was.
    if (length)
        *length = n;
    if (n > capacity) {
        // The caller's block cannot hold it: drain it so the stream stays framed, and fail.
        RecvAll(socket, nullptr, n, start);
        return -1;
    }
    // With n = 0 this succeeds without touching the socket, so an empty frame is not mistaken for
    // a peer close.
    if (!RecvAll(socket, static_cast<uint8_t*>(bytes), n, start))
        return -1;
    static_cast<uint8_t*>(bytes)[n] = 0;
    return n;
}

bool GetLocalHostName(char* buffer, int size) {
    if (!buffer || size < 1)
        return false;
    char name[256] = {};
    if (!pnet::GetHostName(name, sizeof name - 1))
        return false;
    // Zero-filling and copying at most size - 1 characters guarantee a terminator even when the
    // name is cut.
    std::memset(buffer, 0, static_cast<size_t>(size));
    std::strncpy(buffer, name, static_cast<size_t>(size - 1));
    return true;
}

// Cuts the host name at its first dot: "box.lan" becomes "box". A name without a dot gives false,
// with the full name left in buffer.
bool GetLocalHostShortName(char* buffer, int size) {
    if (!GetLocalHostName(buffer, size))
        return false;
    char* dot = std::strchr(buffer, '.');
    if (!dot)
        return false;
    *dot = '\0';
    return true;
}

// Looks up the machine's own host name, so the result depends on what the resolver returns for it.
bool GetLocalAddress(char* text, int size) {
    char name[1024] = {};
    if (!pnet::GetHostName(name, sizeof name - 1))
        return false;
    uint32_t address = 0;
    if (pnet::ResolveHost(name, &address) != 0)
        return false;
    return pnet::AddressToText(address, text, size);
}

bool ResolveToDottedAddress(const char* name, char* text, int size) {
    if (!name || !text || size < 1)
        return false;
    if (StartsWithDigit(name)) {
        const size_t copy = strnlen(name, static_cast<size_t>(size - 1));
        std::memcpy(text, name, copy);
        text[copy] = '\0';
        return true;
    }
    uint32_t address = 0;
    if (pnet::ResolveHost(name, &address) != 0)
        return false;
    return pnet::AddressToText(address, text, size);
}

bool AddressToText(uint32_t address, char* text, int size) {
    return pnet::AddressToText(address, text, size);
}

// Returns a constant string that the caller must not free; a code outside the table, such as
// 10060, gets the fallback text.
const char* WinsockErrorText(int code) {
    for (const ErrorText& row : kErrorTexts)
        if (row.code == code)
            return row.text;
    return "Undefined error";
}
