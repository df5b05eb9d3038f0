// NetManager: owner of the login and game connections, the server versions, the "Encoding" setting,
// the update-rate meter and the ordered teardown.
#pragma once

#include <cstdint>

class Connection;
class PacketBuffer;

// Counts events and turns them into a rate per second over windows of 5000 ms.
struct RateMeter {
    int elapsed = 0;  // milliseconds
    int window = 5000;
    int count = 0;
    float rate = 0.0f;

    void Reset();
    void Count() { ++count; }
    void Compute();
    float GetRate() const { return rate; }
    void Tick(int milliseconds);
};

class NetManager {
public:
    // encoding: the "Encoding" setting, given to every connection as its cipher-on flag.
    explicit NetManager(bool encoding);
    // Frees whatever connections are still held (without goodbyes) and balances Init's socket start.
    ~NetManager();
    NetManager(const NetManager&) = delete;
    NetManager& operator=(const NetManager&) = delete;

    // Starts the socket layer and makes the login connection (also the game connection until the
    // lobby makes a separate one). False when the socket layer cannot start. Main thread.
    bool Init();
    // Goodbye (message 3 with an empty string) on each open connection, then deletes them: the game
    // connection first, the login connection after it, a shared one once.
    void DeleteConnections();
    // Deletes the login connection alone (its goodbye is the caller's) and clears its pointer; when it is also the
    // game connection, the game pointer is cleared with it.
    void DeleteLoginConnection();
    // Deletes the separate game connection alone (its goodbye is the caller's); the login connection, when there is
    // one, serves as the game connection again. Nothing happens while the two are one.
    void DeleteGameConnection();
    // The login connection, made when there is none (login buffer, the main window, the encoding flag, the socket
    // event callback); it is the game connection too when there is no other. Null when the socket layer cannot
    // start. The caller connects it.
    Connection* EnsureLoginConnection();
    // Stops the network event thread; none is ever started here, so there is nothing to stop.
    void StopThread() {}
    // The game connection for a chosen server: the separate one closed and reused, or a new one.
    // Its cipher flag and event callback are set; the caller connects it.
    Connection* PrepareGameConnection();
    // Empties both sides of the auxiliary buffer, when there is one.
    void ResetAuxBuffer();
    // Zeroes the game connection's interval byte counters.
    void ResetGameConnectionState();
    // Releases the socket layer without freeing the manager.
    void Shutdown();

    // Frees the process-wide manager and clears the pointer; runs at exit too.
    static void DestroyInstance();
    // Frees the given manager, leaving the process-wide pointer alone.
    static void Destroy(NetManager* manager);

    Connection* GetLoginConnection() const { return loginConnection_; }
    Connection* GetGameConnection() const { return gameConnection_; }
    int GetLoginServerVersion() const { return loginServerVersion_; }
    void SetLoginServerVersion(int version) { loginServerVersion_ = version; }
    int GetServerDataVersion() const { return serverDataVersion_; }
    void SetServerDataVersion(int version) { serverDataVersion_ = version; }
    // The hail's second number, beside the data version: the guild roster lines' version (0 when not sent).
    int GetMemberDataVersion() const { return memberDataVersion_; }
    void SetMemberDataVersion(int version) { memberDataVersion_ = version; }
    bool GetEncoding() const { return encoding_; }
    void* GetResourceContext() const { return resourceContext_; }
    RateMeter& UpdateMeter() { return updateMeter_; }
    // Entries of the game's compact character updates received so far.
    void CountCompactUpdate() { ++compactUpdates_; }
    uint32_t GetCompactUpdateCount() const { return compactUpdates_; }

private:
    void Goodbye(Connection* connection);
    Connection* MakeConnection(int bufferSize);

    Connection* loginConnection_ = nullptr;
    Connection* gameConnection_ = nullptr;
    PacketBuffer* auxBuffer_ = nullptr;  // never set by the client; deleted at teardown when present
    int loginServerVersion_ = 0;
    int serverDataVersion_ = 0;
    int memberDataVersion_ = 0;
    bool encoding_ = false;
    void* resourceContext_ = nullptr;
    RateMeter updateMeter_;
    uint32_t compactUpdates_ = 0;
    bool socketsStarted_ = false;
};

// The process-wide manager: null until the entry point creates it, null again after DestroyInstance.
NetManager* GetNetManager();
void SetNetManager(NetManager* manager);
