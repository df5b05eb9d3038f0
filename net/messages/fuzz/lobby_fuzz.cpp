// Fuzz target: arbitrary lobby, lobby-chat, mail and guild messages (0-799, 3000-3099) through the
// dispatcher to the handlers, over recording stand-ins of the shell, the windows and the screens.
#include <cstdint>
#include <vector>

#include "core/log.h"
#include "net/connection.h"
#include "net/messages/lobby_session.h"
#include "net/messages/lobby_shell.h"
#include "net/messages/tests/lobby_fakes.h"
#include "net/net_manager.h"
#include "net/packet_dispatch.h"

namespace {

// Every reader must stay inside the open message, and the message inside the unread bytes.
void CheckBounds(Connection* c) {
    const PacketBufferSide& r = c->ReceiveSide();
    if (c->BytesLeft() < 0 || r.length < 0 || c->BytesLeft() > r.length || r.length > r.capacity)
        __builtin_trap();
}

class FuzzTracker : public IRequestTracker {
public:
    int AwaitedReply() const override { return awaited; }
    void OnReply(Connection* c) override { c->ReadInt32(); }
    void OnMessage(int, Connection* c) override { c->ReadUInt8(); }
    int awaited = 3045;
};

struct Harness {
    Harness() {
        LogSetLevel(0);  // keep the fuzzer's output readable
        ClearPacketHandlers();
        LobbyHandlerSetup setup;
        setup.session = &session;
        setup.shell = &shell;
        setup.guildTracker = []() -> IRequestTracker* { return &Tracker(); };
        setup.auctionTracker = []() -> IRequestTracker* { return &Tracker(); };
        RegisterLobbyPacketHandlers(setup);
    }
    static FuzzTracker& Tracker() {
        static FuzzTracker tracker;
        return tracker;
    }
    LobbySession session;
    lobbytest::FakeShell shell;
    NetManager manager{false};
    Connection connection{16384, nullptr, 4};
};

// Message numbers the input selects: 0-799, then 3000-3099.
int MessageNumber(uint16_t selector) {
    const int n = selector % 900;
    return n < 800 ? n : 3000 + (n - 800);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness* h = new Harness;
    if (size < 2 || size > 65536)
        return 0;
    // First byte: server version (0-7), the UI manager, the game world; second: which screens exist.
    const uint8_t flags = data[0];
    const uint8_t screens = data[1];
    data += 2;
    size -= 2;

    lobbytest::Calls().clear();
    lobbytest::InstallFakeScreens();
    const LobbyScreenKind kinds[] = {LobbyScreenKind::kLogin, LobbyScreenKind::kSystemList, LobbyScreenKind::kChatRooms,
                                     LobbyScreenKind::kCharSelect};
    for (int i = 0; i < 4; ++i)
        if (screens & (1 << i))
            lobbytest::ShowScreen(kinds[i]);
    h->session = LobbySession();
    h->session.selectedSystem = (screens & 0x10) ? 12 : -1;
    h->shell.uiManager = flags & 8;
    h->shell.gameWorld = flags & 16;
    h->shell.social.whoWindow = flags & 32;
    h->shell.social.countyWindow = flags & 64;
    h->shell.social.counties = {3, 12};
    h->manager.SetLoginServerVersion(flags & 7);
    Harness::Tracker().awaited = 3040 + (screens >> 5);

    // Then messages: uint16 selector, uint16 length, payload (cut to what is left).
    Connection& c = h->connection;
    c.Reset();
    while (size >= 4) {
        const int number = MessageNumber(static_cast<uint16_t>(data[0] | data[1] << 8));
        size_t length = static_cast<size_t>(data[2] | data[3] << 8);
        data += 4;
        size -= 4;
        if (length > size)
            length = size;
        std::vector<uint8_t> frame = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                                      static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
        frame.insert(frame.end(), data, data + length);
        data += length;
        size -= length;
        if (c.AppendReceived(frame.data(), static_cast<int>(frame.size()), false) == 0)
            break;
        // The system entry with an address would connect to the host it names: without a manager the
        // handler stops before that. Compressed groups may carry one too.
        NetManager* manager = (number == 73 || number == 191) ? nullptr : &h->manager;
        ProcessIncomingPacket(&c, manager);
        CheckBounds(&c);
    }
    LobbyScreens().Reset();
    return 0;
}
