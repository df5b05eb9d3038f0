// Areas of the world: the shape record (box, polygon prism, sphere; each with a grown variant) and the area record
// (a union of shapes minus exclusion shapes inside a bounding box), with their geometry.
#pragma once

#include <cstdint>
#include <vector>

#include "core/link_list.h"
#include "math/dgeometry.h"

class PacketBuffer;
struct V3DCAMERA;
struct V3DPRIM;
struct V3DTERRAIN;

using AreaVec = velmora::math::DVec3;

// The world square spans [0, kAreaWorldSize] on x and y.
inline constexpr double kAreaWorldSize = 8388608.0;

// One point of a shape's or a hull's list (the data after the list item header).
struct AreaPoint {
    double x, y, z;
};

// The message that describes the area the player is in.
inline constexpr int GAMEPACKET_AREAINFO = 2116;

// One keyed point of an area.
struct AreaKeyedPoint {
    double position[3];
    double vector[3];
    int32_t key;
};

enum AreaShapeKind : int32_t {
    kShapeBox = 0,
    kShapePolygon = 1,
    kShapeSphere = 2,
    kShapeExclude = 0x80,
};

enum AreaFlags : int32_t {
    kAreaHeightLimited = 0x20000,
    kAreaObjectPlacement = 0x100000,
};

enum AreaTravelFlags : int32_t {
    kTravelWalk = 0x01,
    kTravelDrive = 0x10,
    kTravelMount = 0x20,
    kTravelRun = 0x40,
};

// The crossing of segment p1-p2 with segment p3-p4: 2 when parallel (|det| < 0.01), 0 when the crossing lies
// outside either segment, else 1 with the crossing written to the outputs that are given.
int IntersectSegments(const AreaVec& p1, const AreaVec& p2, const AreaVec& p3, const AreaVec& p4, double* outX,
                      double* outY);
// Clamps the first endpoint's x, then its y, then the second's x and y to the world square; each clamped endpoint
// slides along the line through both endpoints.
void ClipSegmentToWorld(AreaVec& first, AreaVec& second);

// One shape of an area. Bounds: box and polygon min x, y, z, max x, y, z; sphere centre x, y, z, radius, y
// half-extent and an unused value. The outlines are kept in contiguous arrays,
// as containment walks them on every test.
class AreaShape {
public:
    AreaShape();
    ~AreaShape();
    AreaShape(const AreaShape&) = delete;
    AreaShape& operator=(const AreaShape&) = delete;

    // Frees both outlines; harmless when they are already gone.
    void Release();
    // An empty box at the origin with empty outlines; growDistance is kept.
    void Reset();
    // Makes the shape a polygon (clearing the exclusion bit) and appends the point, widening the bounds.
    bool AddPoint(double x, double y, double z);
    // Containment in the base or grown variant; the exclusion bit is not looked at.
    bool Contains(bool grown, double x, double y, double z) const;
    // Box: middle (0). Polygon: mean of 3+ points, else (0, 0, 0); returns the point count. Sphere: centre (0).
    int GetCentre(AreaVec& out) const;
    // -1 for fewer than 3 points, 1 for a counter-clockwise outline (x right, y up), else 0.
    int IsCounterClockwise() const;
    // Whether the polygon's edges do not cross; true for boxes and spheres.
    bool IsSimple() const;
    // Pushes the base variant outward by distance (inward when negative).
    void Grow(double distance);
    // Computes the grown variant from the base variant.
    void BuildGrown(double distance);
    // Reset, then the kind, base bounds and base points of source.
    bool CopyFrom(const AreaShape& source);
    // The first polygon edge (closing edge last) that the segment crosses; out gets (x, y, 0) when given.
    bool FindEdgeCrossing(const AreaVec& from, const AreaVec& to, AreaVec* out) const;
    // Whether a vertex of this shape lies in the other shape's base variant; spheres touch nothing.
    bool TouchesShape(const AreaShape& other) const;

    // Reset, then the kind word (kept whole) and the layout that matches it. False when the shape carries a
    // non-finite number (logged) or the message ends inside it.
    bool Read(PacketBuffer& message);
    void Write(PacketBuffer& message) const;

    bool IsExclusion() const { return (kind & kShapeExclude) != 0; }
    void SetExclusion() { kind |= kShapeExclude; }
    int32_t BaseKind() const { return kind & 0x7f; }
    int PointCount() const;

    int32_t kind = 0;
    double bounds[6] = {};
    std::vector<AreaVec> points;
    double grownBounds[6] = {};
    std::vector<AreaVec> grownPoints;
    double growDistance = 0;
};

// One area: shapes in declaration order, an optional hull and keyed points, flags and carried values.
class AreaInfo {
public:
    AreaInfo();
    ~AreaInfo();
    AreaInfo(const AreaInfo&) = delete;
    AreaInfo& operator=(const AreaInfo&) = delete;

    // Zeroes the record (value H, value I, the time stamp and both boxes keep theirs), frees texts, shapes and
    // lists; with keepList a new empty shape list is made.
    void Reset(bool keepList);

    bool AddBox(const AreaShape& source);
    bool AddBoxFromCorners(const AreaVec& min, const AreaVec& max);
    // Refuses a source of fewer than 3 points.
    bool AddPolygon(const AreaShape& source, bool exclusion);
    bool AddSphere(const AreaShape& source, bool exclusion);
    bool AppendShapes(const AreaInfo& other);

    bool Contains(bool grown, double x, double y, double z) const;
    bool ContainsPoint(const AreaVec& p) const { return Contains(false, p.x, p.y, p.z); }
    bool IsWithin(const AreaInfo& other) const;
    bool Overlaps(const AreaInfo& other) const;
    void Grow(double distance);
    void BuildGrown(double distance);
    // The convex outline of the first shape grown by 1; 1, or -1 when the first shape is not a polygon of 3+
    // points (then the hull is left as it was).
    int BuildHull();
    int NearestHullPoint(const AreaVec* point) const;
    double DistanceToEdge(double x, double y, double z) const;
    bool IsCrossedBy(const AreaVec& from, const AreaVec& to) const;
    bool AddKeyedPoint(const AreaVec& position, const AreaVec& vector, int32_t key);
    bool FindKeyedPoint(const AreaVec* point, AreaVec* outPosition, AreaVec* outVector, int32_t key) const;
    // Copies the record and base shapes into target (grown bounds, time stamp and spare fields not copied).
    bool CopyTo(AreaInfo& target) const;
    // Takes over the fields of source that differ; shapes, hull and keyed points only when the bounds differed.
    bool UpdateFrom(const AreaInfo& source);
    double ElapsedSinceFirst(double time);

    // Fills the area from the body of an area message; the grown bounds keep their values. Counts are bounded by
    // what the message holds; a message that ends early keeps what was read. False only when a shape cannot be
    // allocated.
    bool ReadPacket(PacketBuffer& message);
    // Writes the same body (the not-kept words as zeros); ReadPacket of it gives this area back.
    void Write(PacketBuffer& message) const;

    // Sets bit 0 of the flags to flag, then adds the shapes of a text definition (kind 'C' or 'P'); a refused
    // text adds nothing. Always true.
    bool AddDefinition(const char* text, char kind, uint8_t flag, int32_t value);

    // Debug drawing: each polygon edge as a translucent green wall 100000 units high, standing on the terrain (on
    // the points' own heights for a height-limited area), relative to the view's position.
    void DrawWalls(V3DPRIM* prim, V3DTERRAIN* terrain, V3DCAMERA* view) const;

    int ShapeCount() const;
    // The shape at index in declaration order, or null.
    AreaShape* ShapeAt(int index) const;
    // Sets an owned copy of text (null clears).
    static void SetText(char*& field, const char* text);

    int32_t id = 0;
    char* firstText = nullptr;
    char* secondText = nullptr;
    LinkList* shapes = nullptr;
    LinkList* hull = nullptr;
    LinkList* keyedPoints = nullptr;
    int32_t flags = 0;
    double bounds[6] = {};
    double grownBounds[6] = {};
    int32_t valueA = 0, valueB = 0, valueC = 0, valueD = 0;
    int32_t display = 0;
    int32_t valueE = 0, valueF = 0;
    uint8_t spareByte = 0;
    double timeStamp = 0;
    int32_t travelFlags = 0;
    int32_t valueG = 0;
    int32_t spare = 0;
    int32_t valueH = 0;
    double valueI = 0;
    int32_t valueJ = 0;

private:
    bool AppendShape(AreaShape* shape);
    void WidenBounds(const AreaShape& shape);
};

// The shape held by a shape-list item.
inline AreaShape* AreaShapeOf(LinkListItem* item) {
    return *static_cast<AreaShape**>(LinkList::ItemData(item));
}
inline AreaPoint* AreaPointOf(LinkListItem* item) {
    return static_cast<AreaPoint*>(LinkList::ItemData(item));
}
