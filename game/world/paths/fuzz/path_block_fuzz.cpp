// Fuzz target: the bytes as a received message holding a path block, read into a fresh path (which builds it), then
// built once more as a loop and asked for a position half-way.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/log.h"
#include "game/world/paths/patrol_path.h"
#include "net/packet_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        LogSetLevel(-1);
        PathSplineLockCreate();
        return true;
    }();
    (void)ready;
    if (size > 60000)
        return 0;
    std::vector<uint8_t> message = {7, 0, uint8_t(size), uint8_t(size >> 8)};
    message.insert(message.end(), data, data + size);
    PacketBuffer in(int(message.size()) + 16);
    if (in.AppendReceived(message.data(), int(message.size()), false) != int(message.size()) || !in.HasMessage())
        return 0;
    in.OpenMessage();
    PPath path;
    PPath::ReadPacket(in, path, false);
    path.Build(true);
    velmora::math::DVec3 at, angles;
    path.GetPositionAtDistance(path.GetTotalLength() * 0.5, 0, &at, &angles, nullptr);
    return 0;
}
