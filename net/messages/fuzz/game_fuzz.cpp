// Fuzz target: one game message (1000-2999) at any data version, game state and world presence,
// through the incoming dispatch to the game handler over recording ports.
#include <cstdint>
#include <vector>

#include "core/log.h"
#include "net/connection.h"
#include "net/messages/game_handler.h"
#include "net/messages/tests/game_recorder.h"
#include "net/net_manager.h"
#include "net/packet_dispatch.h"

namespace {

// Touches every byte handed over, so a pointer outside the message shows under the sanitizers.
class FuzzRecorder : public gametest::Recorder {
public:
    void ReadMiniGameUpdate(GameObject*, const uint8_t* payload, int size, int) override {
        for (int i = 0; i < size; ++i)
            sum += payload[i];
    }
    unsigned sum = 0;
};

struct Harness {
    Harness() {
        LogSetLevel(0);
        ClearPacketHandlers();
        recorder.record = false;
        RegisterGamePacketHandler(recorder.Ports());
    }
    FuzzRecorder recorder;
    NetManager manager{false};
    Connection connection{1 << 17, nullptr, 4};
};

const uint8_t kStates[] = {0, 2, 4, 6, 8, 9, 10, 11};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness* h = new Harness;
    if (size < 4 || size > 60000)
        return 0;
    // Bytes 0-1: the number; byte 2: the version; byte 3: the state, the world and a known character.
    const int number = 1000 + (data[0] | data[1] << 8) % 2000;
    const int version = 19 + data[2] % 14;
    h->manager.SetServerDataVersion(version);
    // Every input starts from a fresh recorder: what one input left (its characters, the records of its new
    // characters, its physics scenes) neither piles up over a long run nor changes what the next input does. The
    // handler's ports point at this same object, which stays in place.
    h->recorder = FuzzRecorder{};
    h->recorder.record = false;
    h->recorder.state = kStates[data[3] & 7];
    h->recorder.world = (data[3] & 8) != 0;
    if (data[3] & 16)
        h->recorder.AddSlot(12)->movementSync = (data[3] & 32) != 0;
    data += 4;
    size -= 4;

    Connection& c = h->connection;
    c.Reset();
    std::vector<uint8_t> frame = {uint8_t(number), uint8_t(number >> 8), uint8_t(size), uint8_t(size >> 8)};
    frame.insert(frame.end(), data, data + size);
    if (c.AppendReceived(frame.data(), int(frame.size()), false) == 0)
        return 0;
    ProcessIncomingPacket(&c, &h->manager);
    const PacketBufferSide& r = c.ReceiveSide();
    if (c.BytesLeft() < 0 || r.length < 0 || c.BytesLeft() > r.length || r.length > r.capacity)
        __builtin_trap();
    return 0;
}
