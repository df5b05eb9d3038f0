// Fuzz target: bytes read as the body of a relayed vehicle message (2175, after the slot) by the vehicle a character
// rides, whose dead reckoning then replays it over a few frames; and the same bytes read by a character on no
// vehicle, which must leave them unread.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "game/player/vehicles/vehicle_actor.h"
#include "game/player/vehicles/vehicle_sync.h"
#include "net/packet_buffer.h"

namespace {

// A character that rides whatever it is given.
class Rider final : public Actor {
public:
    Rider() : Actor(UID{1, 0xA0000001u}, kEntityCharacter, true) {}
    Actor* GetMount() override { return mount; }
    void SetMount(Actor* m) override { mount = m; }
    Actor* mount = nullptr;
};

bool Load(PacketBuffer& buffer, const uint8_t* data, size_t size) {
    if (size > 60000)
        return false;
    const uint8_t header[4] = {uint8_t(2175 & 0xFF), uint8_t(2175 >> 8), uint8_t(size), uint8_t(size >> 8)};
    if (buffer.AppendReceived(header, 4, false) != 4)
        return false;
    if (size && buffer.AppendReceived(data, int(size), false) != int(size))
        return false;
    if (!buffer.HasMessage())
        return false;
    buffer.OpenMessage();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PacketBuffer walker(1 << 16);
    if (!Load(walker, data, size))
        return 0;
    Rider walking;
    if (ReadVehicleState(&walking, &walker, 10.0) || walker.BytesLeft() != int(size))
        std::abort();  // no vehicle: nothing may be read

    PacketBuffer buffer(1 << 16);
    if (!Load(buffer, data, size))
        return 0;
    VehicleActor vehicle(UID{2, 0xA0000002u}, nullptr);
    Rider driver;
    driver.SetMount(&vehicle);
    if (!ReadVehicleState(&driver, &buffer, 10.0))
        std::abort();
    if (VehicleSync* sync = vehicle.GetSync()) {
        if (sync->GetPendingCount() > VehicleSync::kMaxPending)
            std::abort();
        for (double now = 10.0; now < 12.0; now += 0.25)
            sync->Update(now, 0.25f);
    }
    driver.SetMount(nullptr);
    return 0;
}
