// Double-precision positions in messages.
#include "net/packet_dvec3.h"

#include "net/packet_buffer.h"

// Both functions must keep the same x, y, z order, since the message carries three bare doubles
// with nothing to tell them apart.
void WriteDVec3(PacketBuffer& buffer, const velmora::math::DVec3& v) {
    buffer.WriteDouble(v.x);
    buffer.WriteDouble(v.y);
    buffer.WriteDouble(v.z);
}

void ReadDVec3(PacketBuffer& buffer, velmora::math::DVec3& out) {
    out.x = buffer.ReadDouble();
    out.y = buffer.ReadDouble();
    out.z = buffer.ReadDouble();
}
