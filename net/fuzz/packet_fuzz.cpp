// Fuzz target: arbitrary bytes from a server, with or without a cipher start, through Receive and
// the dispatcher, with handlers that read fields of every kind.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/log.h"
#include "net/connection.h"
#include "net/net_app.h"
#include "net/packet_dispatch.h"
#include "platform/net/socket.h"
#include "tools/test_server.h"

namespace {

// Every reader must stay inside the open message, and the message inside the unread bytes.
void CheckBounds(Connection* c) {
    const PacketBufferSide& r = c->ReceiveSide();
    if (c->BytesLeft() < 0 || r.length < 0 || c->BytesLeft() > r.length || r.length > r.capacity)
        __builtin_trap();
}

void ReadEverything(int number, NetManager*, Connection* c) {
    CheckBounds(c);
    if (number == 191) {
        c->InflatePayload();
        CheckBounds(c);
        return;
    }
    char text[16];
    switch (number % 6) {
        case 0:
            c->ReadUInt8();
            c->ReadUInt16();
            c->ReadInt32();
            c->ReadFloat();
            c->ReadDouble();
            c->ReadUInt64();
            break;
        case 1:
            c->ReadString(text, sizeof text);
            c->ReadBool();
            c->ReadStringUnbounded(text, sizeof text);
            break;
        case 2:
            std::free(c->ReadStringCopy());
            std::free(c->ReadLine(number & 1));
            break;
        case 3: {
            int count = number & 15;
            std::free(c->ReadBytesCopy(&count));
            c->ReadBytesInto(text, sizeof text);
            c->ReadBytes(nullptr, 3);
            break;
        }
        case 4:
            // A count from the message drives a loop; it ends when a whole field no longer fits (a
            // short read consumes nothing, so "bytes left > 0" alone would spin on one stray byte).
            for (uint32_t i = 0, n = c->ReadUInt32(); i < n && c->BytesLeft() >= 2; ++i)
                c->ReadUInt16();
            break;
        default:
            break;
    }
    CheckBounds(c);
}

class FuzzApp : public INetApplication {
public:
    uint8_t GetGameState() const override { return state; }
    void SendLogin(Connection*) override {}
    void OnConnectionLost(Connection* c) override { c->Close(); }
    wnd::WindowHandle GetMainWindow() const override { return nullptr; }
    void* GetResourceContext() const override { return nullptr; }
    uint8_t state = 0;
};

struct Harness {
    Harness() {
        LogSetLevel(0);  // keep the fuzzer's output readable
        server.Listen();
        for (int r = 0; r < kRangeCount; ++r)
            SetPacketHandler(static_cast<PacketRangeId>(r), ReadEverything);
        SetNetApplication(&app);
    }
    zxtest::TestServer server;
    FuzzApp app;
    Connection connection{4096, nullptr, 4};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness* h = new Harness;
    if (size < 1 || size > 65536)
        return 0;
    const uint8_t flags = data[0];
    ++data;
    --size;

    Connection& c = h->connection;
    c.Close();
    if (!c.Connect("127.0.0.1", h->server.Port()) || !h->server.Accept(1000))
        return 0;
    c.SetWideLengths(flags & 1);
    c.SetCipherOn(flags & 2);
    h->app.state = (flags & 4) ? 7 : 0;

    std::vector<uint8_t> wire;
    if (flags & 8) {
        // A well-formed start from the server, then the bytes enciphered under its key.
        wire = h->server.MakeCipherStart(flags, static_cast<uint32_t>(size));
        const std::vector<uint8_t> body = h->server.Encipher(std::vector<uint8_t>(data, data + size));
        wire.insert(wire.end(), body.begin(), body.end());
    } else {
        wire.assign(data, data + size);
    }
    h->server.SendBytes(wire);
    pnet::Shutdown(h->server.ClientSocket());

    // Bounded: each pass either takes new bytes off the socket or ends the loop.
    for (size_t pass = 0; pass < wire.size() + 4 && c.IsOpen(); ++pass) {
        const double before = c.BytesReceived();
        const int got = c.Receive();
        ProcessIncomingPacket(&c, nullptr);
        CheckBounds(&c);
        if (got < 0 || c.BytesReceived() == before)
            break;
        if (pass == 1)
            h->app.state = 0;  // a held burst is released at the next read
    }
    h->server.CloseClient();
    return 0;
}
