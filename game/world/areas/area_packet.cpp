// The area message body: the area's fields, its shapes, hull and keyed points, read with every count bounded by
// the bytes left, and the writer of the same layout.
#include <cmath>
#include <cstdlib>

#include "core/log.h"
#include "game/world/areas/area_info.h"
#include "game/world/areas/areas_local.h"
#include "net/packet_buffer.h"

using namespace areas;

namespace {

// No area of the game comes near these counts.
constexpr uint32_t kMaxShapes = 4096;
// The cap applies separately to a polygon outline, the hull and the keyed points.
constexpr uint32_t kMaxPoints = 65536;
constexpr int kNotKeptWords = 20;  // the words after the travel flags

// Typed reads that stop at the end of the message: once a field does not fit, it and every later one read as 0
// (or no text) without touching the message, so the area keeps what came before.
class BodyReader {
public:
    explicit BodyReader(PacketBuffer& message) : message_(message) {}

    // The refusal is sticky. With 3 bytes left an Int32 is refused, and from then on even a text,
    // which asks for only 1 byte, reads as null; otherwise later fields would be taken from the
    // middle of the refused one.
    bool Fits(int bytes) {
        if (ok_ && message_.BytesLeft() >= bytes)
            return true;
        ok_ = false;
        return false;
    }
    int32_t Int32() { return Fits(4) ? message_.ReadInt32() : 0; }
    uint32_t UInt32() { return Fits(4) ? message_.ReadUInt32() : 0; }
    double Double() { return Fits(8) ? message_.ReadDouble() : 0; }
    void Skip(int bytes) {
        if (Fits(bytes))
            message_.Skip(bytes);
    }
    char* Text() { return Fits(1) ? message_.ReadStringCopy() : nullptr; }
    // The count, bounded by the records of recordSize the rest of the message holds and by the cap; a count
    // beyond what is left ends the message after the records that fit.
    uint32_t Count(uint32_t count, int recordSize, uint32_t cap) {
        if (!ok_)
            return 0;
        // Callers read the count word in the argument, so the bytes left start after it. Only
        // whole records count: 100 bytes left at 24 per record make fit 4.
        const uint32_t fit = uint32_t(message_.BytesLeft() / recordSize);
        if (count > fit) {
            count = fit;
            ok_ = false;
        }
        return count < cap ? count : cap;
    }
    bool Ok() const { return ok_; }
    void Stop() { ok_ = false; }

private:
    PacketBuffer& message_;
    bool ok_ = true;
};

bool AllFinite(const double* values, int n) {
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(values[i]))
            return false;
    }
    return true;
}

// Moves ownership of text into field without copying. The old text goes through std::free, which
// accepts null.
void TakeText(char*& field, char* text) {
    std::free(field);
    field = text;
}

// A non-finite number is reported only after the whole shape has been read, so ReadPacket can drop
// the shape and go on with the next one. The grown variant is not part of the layout.
bool ReadShape(BodyReader& in, AreaShape& shape) {
    shape.Reset();
    const int32_t kind = in.Int32();
    bool finite = true;
    // The mask drops the exclusion bit, so 0x82 is laid out as a sphere just like 2.
    switch (kind & 0x7f) {
        case kShapeBox:
            for (double& b : shape.bounds)
                b = in.Double();
            finite = AllFinite(shape.bounds, 6);
            break;
        case kShapePolygon: {
            // A point is three doubles, 24 bytes. No bounds are sent for a polygon; AddPoint
            // rebuilds them.
            const uint32_t n = in.Count(in.UInt32(), 24, kMaxPoints);
            for (uint32_t i = 0; i < n; ++i) {
                // Braces fix the order of the three reads from left to right; as function
                // arguments they could run in another order and swap coordinates.
                const double p[3] = {in.Double(), in.Double(), in.Double()};
                // Checked on the points because the bounds would hide a NaN: fmin and fmax return
                // the other operand.
                finite = finite && AllFinite(p, 3);
                if (!shape.AddPoint(p[0], p[1], p[2]))
                    return false;
            }
            break;
        }
        // Only centre and radius travel; bounds[4] and bounds[5] stay at the 0 that Reset gave
        // them.
        case kShapeSphere:
            for (int i = 0; i < 4; ++i)
                shape.bounds[i] = in.Double();
            finite = AllFinite(shape.bounds, 4);
            break;
        // An unknown kind takes nothing beyond its kind word, and Contains is false for it.
        default:
            break;
    }
    // Has to follow the points: AddPoint sets the kind to a bare polygon, so a sent 0x81 would end
    // as 1 and lose its exclusion bit.
    shape.kind = kind;
    if (!finite) {
        LogPrintf(1, "AreaInfo: shape with a non-finite coordinate refused\n");
        return false;
    }
    return in.Ok();
}

// Must stay in step with ReadShape, field for field.
void WriteShape(PacketBuffer& out, const AreaShape& shape) {
    out.WriteInt32(shape.kind);
    switch (shape.BaseKind()) {
        case kShapeBox:
            for (double b : shape.bounds)
                out.WriteDouble(b);
            break;
        case kShapePolygon: {
            const std::vector<AreaVec>& pts = shape.points;
            out.WriteUInt32(uint32_t(pts.size()));
            for (const AreaVec& p : pts) {
                out.WriteDouble(p.x);
                out.WriteDouble(p.y);
                out.WriteDouble(p.z);
            }
            break;
        }
        case kShapeSphere:
            for (int i = 0; i < 4; ++i)
                out.WriteDouble(shape.bounds[i]);
            break;
        default:
            break;
    }
}

}  // namespace

bool AreaShape::Read(PacketBuffer& message) {
    BodyReader in(message);
    return ReadShape(in, *this);
}

void AreaShape::Write(PacketBuffer& message) const {
    WriteShape(message, *this);
}

// The order of the reads is the layout and has to match Write. Reset comes first since it supplies
// the empty shape list that the loop appends to.
bool AreaInfo::ReadPacket(PacketBuffer& message) {
    Reset(true);
    BodyReader in(message);
    id = in.Int32();
    // Taken as sent, not worked out from the shapes read below.
    for (double& b : bounds)
        b = in.Double();
    const uint32_t words = in.Count(in.UInt32(), 4, UINT32_MAX);
    in.Skip(int(words) * 4);
    in.Int32();
    valueA = in.Int32();
    valueB = in.Int32();
    valueF = in.Int32();
    in.Int32();
    in.Int32();
    TakeText(firstText, in.Text());
    TakeText(secondText, in.Text());
    const int32_t shapeCount = in.Int32();
    // A negative count is taken as 0. The 4 is the smallest record, a lone kind word; a box needs
    // 52 bytes, so this bound is loose and the Ok test in the loop does the rest.
    const uint32_t count = in.Count(shapeCount > 0 ? uint32_t(shapeCount) : 0, 4, kMaxShapes);
    for (uint32_t i = 0; i < count && in.Ok(); ++i) {
        AreaShape* shape = new AreaShape;
        if (!ReadShape(in, *shape)) {
            // A refused shape is dropped; the rest of a complete message still counts.
            delete shape;
            continue;
        }
        LinkListItem* item = shapes->AddTail();
        // The item holds just a pointer, and until that is stored the shape still belongs to this
        // function, hence the delete.
        if (!item) {
            delete shape;
            return false;
        }
        *static_cast<AreaShape**>(LinkList::ItemData(item)) = shape;
    }
    flags = in.Int32();
    valueC = in.Int32();
    valueD = in.Int32();
    display = in.Int32();
    valueE = in.Int32();
    travelFlags = in.Int32();
    in.Skip(kNotKeptWords * 4);
    valueG = in.Int32();
    valueJ = in.Int32();
    valueH = in.Int32();
    valueI = in.Double();
    const int32_t hullCount = in.Int32();
    // No list is made for a count of 0; a negative count makes one that stays empty.
    if (hullCount != 0 && in.Ok()) {
        hull = NewPointList();
        const uint32_t n = in.Count(hullCount > 0 ? uint32_t(hullCount) : 0, 24, kMaxPoints);
        for (uint32_t i = 0; i < n; ++i) {
            // Each declarator finishes before the next starts, which keeps the reads in x, y, z
            // order.
            const double x = in.Double(), y = in.Double(), z = in.Double();
            AppendPoint(hull, x, y, z);
        }
    }
    const int32_t keyedCount = in.Int32();
    if (keyedCount != 0 && in.Ok()) {
        keyedPoints = new LinkList(static_cast<int>(sizeof(LinkListItem) + sizeof(AreaKeyedPoint)), false);
        // Six doubles and a 4-byte key make 52 bytes in the message; the struct may be larger
        // through padding, so its sizeof would not serve here.
        const uint32_t n = in.Count(keyedCount > 0 ? uint32_t(keyedCount) : 0, 52, kMaxPoints);
        for (uint32_t i = 0; i < n; ++i) {
            AreaKeyedPoint entry{};
            for (double& v : entry.position)
                v = in.Double();
            for (double& v : entry.vector)
                v = in.Double();
            entry.key = in.Int32();
            // The entry is read in full before the item is made, so a failed AddTail loses that
            // one point and not the place in the message.
            if (LinkListItem* item = keyedPoints->AddTail())
                *static_cast<AreaKeyedPoint*>(LinkList::ItemData(item)) = entry;
        }
    }
    return true;
}

// The grown variants and the time stamp are not sent.
void AreaInfo::Write(PacketBuffer& out) const {
    out.WriteInt32(id);
    for (double b : bounds)
        out.WriteDouble(b);
    // A word count of 0, so ReadPacket skips nothing here; the next word is the one it reads and
    // drops.
    out.WriteUInt32(0);
    out.WriteInt32(0);
    out.WriteInt32(valueA);
    out.WriteInt32(valueB);
    out.WriteInt32(valueF);
    out.WriteInt32(0);
    out.WriteInt32(0);
    out.WriteString(firstText ? firstText : "");
    out.WriteString(secondText ? secondText : "");
    // Has to equal the number of shapes the loop writes, or ReadPacket would look for the flags in
    // the wrong place.
    out.WriteInt32(ShapeCount());
    for (LinkListItem* item = shapes ? shapes->GetHead() : nullptr; item; item = item->next)
        WriteShape(out, *AreaShapeOf(item));
    out.WriteInt32(flags);
    out.WriteInt32(valueC);
    out.WriteInt32(valueD);
    out.WriteInt32(display);
    out.WriteInt32(valueE);
    out.WriteInt32(travelFlags);
    for (int i = 0; i < kNotKeptWords; ++i)
        out.WriteInt32(0);
    out.WriteInt32(valueG);
    out.WriteInt32(valueJ);
    out.WriteInt32(valueH);
    out.WriteDouble(valueI);
    out.WriteInt32(hull ? hull->GetCount() : 0);
    for (LinkListItem* item = hull ? hull->GetHead() : nullptr; item; item = item->next) {
        out.WriteDouble(AreaPointOf(item)->x);
        out.WriteDouble(AreaPointOf(item)->y);
        out.WriteDouble(AreaPointOf(item)->z);
    }
    out.WriteInt32(keyedPoints ? keyedPoints->GetCount() : 0);
    for (LinkListItem* item = keyedPoints ? keyedPoints->GetHead() : nullptr; item; item = item->next) {
        const auto* entry = static_cast<const AreaKeyedPoint*>(LinkList::ItemData(item));
        // Written member by member, so no struct padding reaches the message.
        for (double v : entry->position)
            out.WriteDouble(v);
        for (double v : entry->vector)
            out.WriteDouble(v);
        out.WriteInt32(entry->key);
    }
}
