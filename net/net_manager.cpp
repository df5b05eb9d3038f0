// NetManager: connections, versions, encoding, update meter and the ordered teardown.
#include "net/net_manager.h"

#include <cstdlib>

#include "core/log.h"
#include "net/connection.h"
#include "net/net_app.h"
#include "net/net_constants.h"
#include "net/socket_event.h"
#include "platform/net/socket.h"

namespace {
// Holds up to two connections, login and game, which may be one object: both pointers then agree,
// and the deleting paths check for this so that nothing is freed twice. The socket layer starts
// when a login connection is first needed, and Shutdown balances that start once.
// DeleteConnections says goodbye before it deletes, while the destructor only frees. A
// process-wide pointer names the one manager that is freed at exit.
NetManager* g_manager = nullptr;
bool g_exitHookRegistered = false;
}  // namespace

NetManager* GetNetManager() {
    return g_manager;
}
void SetNetManager(NetManager* manager) {
    g_manager = manager;
}

void RateMeter::Reset() {
    elapsed = 0;
    window = 5000;
    count = 0;
    rate = 0.0f;
}

// Divides by the time that really passed, not by the nominal window: 30 events in 6000 ms give 30
// * 1000 / 6000 = 5 per second. The rate then stands until the next Compute or Reset.
void RateMeter::Compute() {
    // A zero window cannot come from Tick, which computes only once elapsed reaches the window.
    rate = elapsed > 0 ? static_cast<float>(count) * 1000.0f / static_cast<float>(elapsed) : 0.0f;
    count = 0;
    elapsed = 0;
}

void RateMeter::Tick(int milliseconds) {
    elapsed += milliseconds;
    if (elapsed >= window)
        Compute();
}

NetManager::NetManager(bool encoding) : encoding_(encoding) {
    updateMeter_.Reset();
    // One exit hook serves every manager, because it frees only the one behind g_manager; a
    // manager held by a test fixture is left to its owner.
    if (!g_exitHookRegistered) {
        g_exitHookRegistered = true;
        std::atexit(&NetManager::DestroyInstance);
    }
}

NetManager::~NetManager() {
    delete auxBuffer_;
    auxBuffer_ = nullptr;
    if (gameConnection_ == loginConnection_)
        loginConnection_ = nullptr;
    delete gameConnection_;
    delete loginConnection_;
    gameConnection_ = loginConnection_ = nullptr;
    Shutdown();
}

bool NetManager::Init() {
    return EnsureLoginConnection() != nullptr;
}

Connection* NetManager::MakeConnection(int bufferSize) {
    INetApplication* app = GetNetApplication();
    // Without a registered application the connection gets a null window, so SetNetApplication
    // belongs before Init.
    auto* connection = new Connection(bufferSize, app ? app->GetMainWindow() : nullptr, kNetKeepAliveId);
    connection->SetCipherOn(encoding_);
    connection->SetEventCallback(SocketEventCallback);
    return connection;
}

Connection* NetManager::EnsureLoginConnection() {
    if (loginConnection_)
        return loginConnection_;
    if (!socketsStarted_) {
        if (!pnet::Startup()) {
            pnet::SetLastError(pnet::kErrNotInitialised);
            return nullptr;
        }
        socketsStarted_ = true;
    }
    loginConnection_ = MakeConnection(kLoginBufferSize);
    if (!gameConnection_)
        gameConnection_ = loginConnection_;
    INetApplication* app = GetNetApplication();
    resourceContext_ = app ? app->GetResourceContext() : nullptr;
    return loginConnection_;
}

void NetManager::Goodbye(Connection* connection) {
    if (!connection->IsOpen())
        return;
    connection->BeginMessage(kGoodbyeMessage);
    connection->WriteString("");
    connection->EndMessageAndSend();
}

void NetManager::DeleteConnections() {
    delete auxBuffer_;
    auxBuffer_ = nullptr;
    if (gameConnection_) {
        // For a shared connection the login pointer is cleared first, so the second block finds
        // nothing left to delete.
        if (gameConnection_ == loginConnection_)
            loginConnection_ = nullptr;
        Goodbye(gameConnection_);
        LogPrintf(12, "Deleting connection...");
        delete gameConnection_;
        gameConnection_ = nullptr;
    }
    if (loginConnection_) {
        Goodbye(loginConnection_);
        LogPrintf(12, "Deleting Login connection...");
        delete loginConnection_;
        loginConnection_ = nullptr;
    }
}

void NetManager::DeleteLoginConnection() {
    if (!loginConnection_)
        return;
    if (gameConnection_ == loginConnection_)
        gameConnection_ = nullptr;
    delete loginConnection_;
    loginConnection_ = nullptr;
}

void NetManager::DeleteGameConnection() {
    if (!gameConnection_ || gameConnection_ == loginConnection_)
        return;
    delete gameConnection_;
    // The login pointer may be null here, and then there is no game connection either.
    gameConnection_ = loginConnection_;
}

Connection* NetManager::PrepareGameConnection() {
    if (gameConnection_ && gameConnection_ != loginConnection_) {
        gameConnection_->Close();
        gameConnection_->SetCipherOn(encoding_);
        gameConnection_->SetEventCallback(SocketEventCallback);
    } else {
        // The pointer overwritten here is null or the login connection, which loginConnection_
        // still holds, so nothing is lost.
        gameConnection_ = MakeConnection(kGameBufferSize);
    }
    return gameConnection_;
}

void NetManager::ResetAuxBuffer() {
    if (auxBuffer_)
        auxBuffer_->Reset();
}

void NetManager::ResetGameConnectionState() {
    if (gameConnection_)
        gameConnection_->ResetIntervalCounters();
}

void NetManager::Shutdown() {
    if (socketsStarted_) {
        // The cleared flag makes a second call do nothing, such as the destructor's after an
        // explicit Shutdown.
        socketsStarted_ = false;
        pnet::Cleanup();
    }
}

void NetManager::DestroyInstance() {
    NetManager* manager = g_manager;
    // Cleared before the delete, so GetNetManager already returns null while the destructor runs.
    g_manager = nullptr;
    delete manager;
}

void NetManager::Destroy(NetManager* manager) {
    delete manager;
}
