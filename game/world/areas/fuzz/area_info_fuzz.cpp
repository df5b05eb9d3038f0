// Fuzz target: the bytes as the body of a received area message, read into an area that is then grown, hulled,
// written and asked about a point.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/log.h"
#include "game/world/areas/area_info.h"
#include "net/packet_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        LogSetLevel(-1);
        return true;
    }();
    (void)ready;
    if (size > 60000)
        return 0;
    PacketBuffer out(int(size) + 64);
    out.BeginMessage(GAMEPACKET_AREAINFO);
    out.WriteBytes(data, int(size));
    out.PatchLength();
    const PacketBufferSide& side = out.SendSide();
    PacketBuffer in(int(side.length) + 64);
    if (in.AppendReceived(side.data, int(side.length), false) != int(side.length) || !in.HasMessage())
        return 0;
    in.OpenMessage();
    AreaInfo area;
    area.ReadPacket(in);
    area.BuildGrown(50);
    area.Contains(true, 100, 100, 0);
    area.BuildHull();
    PacketBuffer back(1 << 20);
    back.BeginMessage(GAMEPACKET_AREAINFO);
    area.Write(back);
    return 0;
}
