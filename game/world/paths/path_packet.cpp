// The path block of network messages: header, name, points and crossings; the receiver rebuilds the curve.
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "game/world/paths/paths_local.h"
#include "net/packet_buffer.h"
#include "net/packet_dvec3.h"

using velmora::math::DVec3;
using namespace paths_local;

namespace {

// Packs a path into a network message and unpacks it again on the other side. WritePacket and
// ReadPacket are mirror images: fixed header, name with its size, counted points, counted
// crossings. Nothing in the message labels the fields, so a change of order or width in one must
// be made in the other and in the record sizes here. Counts that arrive are cut to what the
// message can still hold before a loop trusts them.
constexpr int kPointRecord = 52;
constexpr int kCrossingRecord = 36;
// No path of the game comes near this many points or crossings.
constexpr uint32_t kMaxRecords = 65536;

// The count, bounded by the records that the rest of the message can hold and by the cap.
uint32_t Bounded(uint32_t count, const PacketBuffer& message, int recordSize) {
    // With 104 bytes left, a claimed count of 5 points becomes 104 / 52 = 2. A remainder of zero
    // or less gives no records at all.
    const uint32_t fit = uint32_t(message.BytesLeft() > 0 ? message.BytesLeft() / recordSize : 0);
    uint32_t bounded = count < fit ? count : fit;
    return bounded < kMaxRecords ? bounded : kMaxRecords;
}

}  // namespace

// Takes no lock itself, so the lists must not change while it runs; otherwise the counts sent
// would not match the records behind them.
void PPath::WritePacket(PacketBuffer& message, PPath& path) {
    message.WriteUInt32(path.ID);
    message.WriteInt32(path.Index);
    message.WriteInt32(path.Rate);
    message.WriteUInt32(path.Flags);
    WriteDVec3(message, path.UL);
    WriteDVec3(message, path.LR);
    WriteDVec3(message, path.Center);
    message.WriteDouble(path.Radius);
    const size_t n = path.Name ? std::strlen(path.Name) : 0;
    // The size sent includes the terminator, so a three-letter name goes out as 4. Size 0 means
    // that no name follows, which is also what a name of kNameLimit characters or more becomes.
    if (path.Name && n < kNameLimit) {
        message.WriteUInt32(uint32_t(n + 1));
        message.WriteString(path.Name);
    } else {
        message.WriteUInt32(0);
    }
    message.WriteUInt32(uint32_t(path.GetNumPoints()));
    for (LinkListItem* item = Head(path.Points); item; item = item->next) {
        const PPoint& p = *PointOf(item);
        // Three doubles, one word and a position of three doubles: 24 + 4 + 24 = 52 bytes, the
        // size kPointRecord stands for.
        message.WriteDouble(p.Tension);
        message.WriteDouble(p.Length);
        message.WriteDouble(p.Radius);
        message.WriteUInt32(p.GetFlags());
        WriteDVec3(message, p.GetPosition());
    }
    message.WriteUInt32(path.Intersections ? uint32_t(path.Intersections->GetCount()) : 0);
    for (LinkListItem* item = Head(path.Intersections); item; item = item->next) {
        const PathIntersect& r = IntersectOf(item);
        message.WriteUInt32(r.PathID);
        message.WriteInt32(r.Index);
        message.WriteInt32(r.MyPoint);
        message.WriteInt32(r.HisPoint);
        message.WriteUInt32(r.Flags);
        // The block carries the other path's length first.
        message.WriteDouble(r.HisLen);
        message.WriteDouble(r.MyLen);
    }
}

// Returns 1 in every case, so the result does not tell whether a name or a point was left out.
// With a name size of 0 the path keeps the name it had.
int PPath::ReadPacket(PacketBuffer& message, PPath& path, bool listNoLock) {
    path.ID = message.ReadUInt32();
    path.Index = message.ReadInt32();
    path.Rate = message.ReadInt32();
    path.Flags = message.ReadUInt32();
    ReadDVec3(message, path.UL);
    ReadDVec3(message, path.LR);
    ReadDVec3(message, path.Center);
    path.Radius = message.ReadDouble();
    const uint32_t nameSize = message.ReadUInt32();
    // A name field longer than the rest of the message is not read.
    if (nameSize != 0 && int64_t(nameSize) <= message.BytesLeft()) {
        if (char* name = static_cast<char*>(std::malloc(nameSize))) {
            message.ReadString(name, int(nameSize));
            if (path.WriteLock()) {
                // The path owns its name as a malloc block, so the old one is freed here and the
                // new one handed over without a copy. If the lock fails, the block is still ours
                // and is freed below.
                std::free(path.Name);
                path.Name = name;
                path.WriteUnlock();
            } else {
                std::free(name);
            }
        }
    }
    // The count is taken out of the message before Bounded looks at the bytes left, so its own
    // four bytes are not counted as room for records.
    const uint32_t points = Bounded(message.ReadUInt32(), message, kPointRecord);
    for (uint32_t i = 0; i < points; ++i) {
        // The whole record is read before anything can refuse the point, which leaves the message
        // at the start of the next record either way.
        const double tension = message.ReadDouble();
        const double length = message.ReadDouble();
        const double radius = message.ReadDouble();
        const uint32_t flags = message.ReadUInt32();
        DVec3 position;
        ReadDVec3(message, position);
        if (!path.WriteLock()) {
            LogPrintf(1,
                      "PPM:AddPoint(): Unable to save Add Path PPoint!  Reason: Unable to (write) Lock PPath.  Path ID "
                      "(%u)\n",
                      path.ID);
            continue;
        }
        path.AddPoint(position, length, radius, tension, flags, -1, listNoLock);
    }
    // Done once after the last point instead of after each; a message without points leaves the
    // curve alone.
    if (points != 0)
        path.Build(path.IsLoop() != 0);
    const uint32_t crossings = Bounded(message.ReadUInt32(), message, kCrossingRecord);
    for (uint32_t i = 0; i < crossings; ++i) {
        PathIntersect r;
        r.PathID = message.ReadUInt32();
        r.Index = message.ReadInt32();
        r.MyPoint = message.ReadInt32();
        r.HisPoint = message.ReadInt32();
        r.Flags = message.ReadUInt32();
        r.HisLen = message.ReadDouble();
        r.MyLen = message.ReadDouble();
        path.AddPathIntersect(r.PathID, r.Index, r.Flags, r.MyLen, r.HisLen, r.MyPoint, r.HisPoint, listNoLock);
    }
    return 1;
}
