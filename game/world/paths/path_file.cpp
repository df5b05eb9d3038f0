// The Pathing Data record of a patrol path: written at version 3, read at versions 1 to 3 with and without version
// words.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/file_layer.h"
#include "core/log.h"
#include "game/world/paths/paths_local.h"
#include "platform/os/byte_order.h"

using velmora::math::DVec3;
using namespace paths_local;

namespace {

// Saves and loads one patrol path as a flat record, with the same Serialize call doing both,
// steered by its reading flag. PPath handles its header, name, points, flags and crossings in that
// order and hands each point to PPoint, which in turn hands its node record to PFBaseNode. On
// loading, the version at the head of the path decides which extra words are expected further
// down. The path's lock is held from the first field to the last, as a read lock for saving and a
// write lock for loading.
constexpr uint32_t kWriteVersion = 3;
// From this version on points carry their own version word (and, from their version 3, a node record) and crossings
// carry both point indices.
constexpr uint32_t kIndexedVersion = 3;
// The record sizes that bound the counts read: a point of version 3 files is at least its version word and the 64
// bytes of fields; crossings are 36 bytes, or 28 without the point indices.
constexpr long kOldPointSize = 64;
// Only a lower bound: a point as written here takes 76 bytes, 4 for its version word, 8 for the
// node record and 64 for the fields. The node record stays out of the bound because a point whose
// own version is below 3 has none.
constexpr long kVersionedPointSize = 68;
// Five 32-bit words and two doubles: 5 * 4 + 2 * 8 = 36. Without the two point indices it is 3 * 4
// + 2 * 8 = 28.
constexpr long kCrossingSize = 36;
constexpr long kOldCrossingSize = 28;

bool Put32(VFFILE* file, uint32_t v) {
    uint8_t b[4];
    os::StoreLE32(b, v);
    return VF_Write(b, 4, 1, file) == 1;
}
bool PutF32(VFFILE* file, float v) {
    uint8_t b[4];
    os::StoreLEFloat(b, v);
    return VF_Write(b, 4, 1, file) == 1;
}
bool PutF64(VFFILE* file, double v) {
    uint8_t b[8];
    os::StoreLEDouble(b, v);
    return VF_Write(b, 8, 1, file) == 1;
}
// The value is set only once all four bytes have arrived, so a failed read leaves the caller's
// variable as it was.
bool Get32(VFFILE* file, uint32_t& v) {
    uint8_t b[4];
    if (VF_Read(b, 4, 1, file) != 1)
        return false;
    v = os::LoadLE32(b);
    return true;
}
// Signed fields travel as their 32-bit pattern: an index of -1 is stored as 0xFFFFFFFF and comes
// back as -1.
bool GetI32(VFFILE* file, int32_t& v) {
    uint32_t u;
    if (!Get32(file, u))
        return false;
    v = int32_t(u);
    return true;
}
bool GetF32(VFFILE* file, float& v) {
    uint8_t b[4];
    if (VF_Read(b, 4, 1, file) != 1)
        return false;
    v = os::LoadLEFloat(b);
    return true;
}
bool GetF64(VFFILE* file, double& v) {
    uint8_t b[8];
    if (VF_Read(b, 8, 1, file) != 1)
        return false;
    v = os::LoadLEDouble(b);
    return true;
}
bool Vec(VFFILE* file, DVec3& v, bool reading) {
    return velmora::math::SerializeDVec3(file, v, reading) == 1;
}

// The bytes between the read position and the end of the file.
long BytesLeft(VFFILE* file) {
    // Measured by seeking to the end and back again. If the position or the end cannot be had, the
    // answer is 0, as if nothing were left to read.
    const long at = VF_Tell(file);
    if (at < 0 || VF_Seek(file, 0, 2) != 0)
        return 0;
    const long end = VF_Tell(file);
    VF_Seek(file, at, 0);
    return end > at ? end - at : 0;
}

bool Finite(const DVec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool WriteCrossing(VFFILE* file, const PathIntersect& r) {
    return Put32(file, r.PathID) && Put32(file, uint32_t(r.Index)) && Put32(file, uint32_t(r.MyPoint)) &&
           Put32(file, uint32_t(r.HisPoint)) && Put32(file, r.Flags) && PutF64(file, r.MyLen) && PutF64(file, r.HisLen);
}

bool ReadCrossing(VFFILE* file, uint32_t version, PathIntersect& r) {
    // Files before version 3 carry no point indices, so both stay at -1 for them.
    r.MyPoint = r.HisPoint = -1;
    if (!Get32(file, r.PathID) || !GetI32(file, r.Index))
        return false;
    if (version >= kIndexedVersion && (!GetI32(file, r.MyPoint) || !GetI32(file, r.HisPoint)))
        return false;
    return Get32(file, r.Flags) && GetF64(file, r.MyLen) && GetF64(file, r.HisLen);
}

}  // namespace

bool PFBaseNode::Serialize(VFFILE* file, bool reading) {
    if (!file) {
        LogPrintf(1, "PFBaseNode:Serialize(): Failed to Open Pathing Data File!\n");
        return false;
    }
    if (!reading) {
        if (!Put32(file, kWriteVersion) || !Put32(file, uint32_t(ID))) {
            LogPrintf(1, "PFBaseNode:Serialize(): Failed to Write Pathing Data File.  Error while writing!\n");
            return false;
        }
        return true;
    }
    uint32_t version;  // not used
    // The version word has to be read even so, because the ID lies behind it.
    if (!Get32(file, version) || !GetI32(file, ID)) {
        LogPrintf(1, "PFBaseNode:Serialize(): Failed to Read Pathing Data File.  Error while reading!\n");
        return false;
    }
    return true;
}

// The versioned argument matters only for reading; writing puts out the version word and node
// record in every case. The order of the fields must be the same in both halves, since nothing in
// the record labels them.
bool PPoint::Serialize(VFFILE* file, bool reading, bool versioned) {
    if (!file) {
        LogPrintf(1, "PPoint:Serialize(): Failed to Open Pathing Data File!\n");
        return false;
    }
    if (!reading) {
        const bool ok = Put32(file, kWriteVersion) && PFBaseNode::Serialize(file, false) &&
                        Vec(file, Position, false) && PutF64(file, Length) && PutF64(file, Radius) &&
                        PutF32(file, Tangent[0]) && PutF32(file, Tangent[1]) && PutF64(file, Tension) &&
                        PutF32(file, Time) && Put32(file, Flags);
        if (!ok)
            LogPrintf(1, "PPoint:Serialize(): Failed to Write Pathing Data File!\n");
        return ok;
    }
    // Without a version word the point counts as version 1, so the node record is skipped and ID
    // keeps the value it had. A point that has a version word of 2 is also read without a node
    // record.
    uint32_t version = 1;
    bool ok = !versioned || Get32(file, version);
    ok = ok && (version < kIndexedVersion || PFBaseNode::Serialize(file, true));
    ok = ok && Vec(file, Position, true) && GetF64(file, Length) && GetF64(file, Radius) && GetF32(file, Tangent[0]) &&
         GetF32(file, Tangent[1]) && GetF64(file, Tension) && GetF32(file, Time) && Get32(file, Flags);
    if (!ok)
        LogPrintf(1, "PPoint:Serialize(): Failed to Read Pathing Data File!\n");
    return ok;
}

// Reading fills this object directly and adds to its points as it goes. A load that fails halfway
// therefore leaves the fields and points read so far, and the caller must go by the result.
bool PPath::Serialize(VFFILE* file, bool reading, bool versioned) {
    if (!file) {
        LogPrintf(1, "PPath:Serialize(): Failed to Open Pathing Data File!\n");
        return false;
    }
    if (!reading) {
        if (!ReadLock()) {
            LogPrintf(1, "PPath:Serialize(): Failed to Save Pathing Data. Unable to (Read) Lock!\n");
            return false;
        }
        // A missing name, or one above the limit, is written as length 0 with no bytes after it.
        // The length does not count a terminator; the reader puts one on itself.
        const uint32_t n = Name && std::strlen(Name) <= kNameLimit ? uint32_t(std::strlen(Name)) : 0;
        bool ok = Put32(file, kWriteVersion) && Vec(file, UL, false) && Vec(file, LR, false) &&
                  Vec(file, Center, false) && PutF64(file, Radius) && Put32(file, ID) && Put32(file, uint32_t(Index)) &&
                  Put32(file, n) && (n == 0 || VF_Write(Name, n, 1, file) == 1) &&
                  Put32(file, uint32_t(GetNumPoints()));
        // The read lock keeps this walk in step with the point count just written.
        for (LinkListItem* item = ok ? Head(Points) : nullptr; ok && item; item = item->next)
            ok = PointOf(item)->Serialize(file, false, versioned);
        ok = ok && Put32(file, Flags) && Put32(file, uint32_t(Rate)) &&
             Put32(file, Intersections ? uint32_t(Intersections->GetCount()) : 0);
        for (LinkListItem* item = ok ? Head(Intersections) : nullptr; ok && item; item = item->next)
            ok = WriteCrossing(file, IntersectOf(item));
        if (!ok)
            LogPrintf(1, "PPath:Serialize(): Failed to Save Pathing Data File!\n");
        ReadUnlock();
        return ok;
    }

    if (!WriteLock()) {
        LogPrintf(1, "PPath:Serialize(): Failed to Read Pathing Data File.  Unable to (Write) Lock!\n");
        return false;
    }
    // Every way out below releases the lock; a failure says so with the general read line.
    auto fail = [this] {
        LogPrintf(1, "PPath:Serialize(): Failed to Read Pathing Data File!\n");
        WriteUnlock();
        return false;
    };
    uint32_t version = 1;
    if (versioned && !Get32(file, version)) {
        LogPrintf(1, "PPath:Serialize(): Failed to Read Pathing Data File!  Reason: Unable to read PPath Version #!\n");
        return fail();
    }
    uint32_t n = 0;
    if (!Vec(file, UL, true) || !Vec(file, LR, true) || !Vec(file, Center, true) || !GetF64(file, Radius) ||
        !Get32(file, ID) || !GetI32(file, Index) || !Get32(file, n))
        return fail();
    if (n > 0) {
        if (long(n) > BytesLeft(file))
            return fail();
        // A name longer than any this code writes keeps its first 260 characters; the rest is passed over so that the
        // fields after it are read from their place.
        char name[kNameLimit + 1];
        // With n = 300, kept is 260 and the seek passes over the other 40 bytes. The terminator's
        // place in the buffer depends on kept not exceeding kNameLimit.
        const uint32_t kept = n < kNameLimit ? n : kNameLimit;
        if (VF_Read(name, kept, 1, file) != 1 || (n > kept && VF_Seek(file, long(n - kept), 1) != 0))
            return fail();
        name[kept] = '\0';
        if (!SetName(name))
            return fail();
    }
    // The path's version, not the point's own, tells whether a version word precedes each point.
    const bool indexed = version >= kIndexedVersion;
    uint32_t count = 0;
    // With 680 bytes left in a version 3 file, a count of 11 fails against 680 / 68 = 10. Dividing
    // the bytes left, instead of multiplying the count, leaves no product to overflow.
    if (!Get32(file, count) || long(count) > BytesLeft(file) / (indexed ? kVersionedPointSize : kOldPointSize))
        return fail();
    for (uint32_t i = 0; i < count; ++i) {
        PPoint point;
        if (!point.Serialize(file, true, indexed))
            return fail();
        // A value that is infinite or not a number would spread into the distances worked out from
        // this point, so a single one fails the whole path.
        if (!Finite(point.Position) || !std::isfinite(point.Radius) || !std::isfinite(point.Tension))
            return fail();
        if (!AddPoint(point))
            return fail();
    }
    if (!Get32(file, Flags) || !GetI32(file, Rate) || !Get32(file, count) ||
        long(count) > BytesLeft(file) / (indexed ? kCrossingSize : kOldCrossingSize))
        return fail();
    for (uint32_t i = 0; i < count; ++i) {
        PathIntersect r;
        // The path's version is passed on because crossings have no version word of their own.
        if (!ReadCrossing(file, version, r))
            return fail();
        // A crossing already known, or one that cannot be added, is passed over.
        AddPathIntersect(r.PathID, r.Index, r.Flags, r.MyLen, r.HisLen, r.MyPoint, r.HisPoint, false);
    }
    WriteUnlock();
    return true;
}
