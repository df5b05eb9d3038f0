// Patrol paths: the points an NPC walks along (PPoint), the crossings with other paths (PathIntersect) and the path
// itself (PPath): editing, locking, the Pathing Data record, the message block, the straight or spline form with its
// distances, the queries an actor asks of a path and its debug drawing.
#pragma once

#include <atomic>
#include <cstdint>

#include "math/dgeometry.h"

class LinkList;
class MutexImpl;
class PacketBuffer;
struct V3DCAMERA;
struct V3DMATRIX;
struct V3DPRIM;
struct V3DSPLINE;
struct VFFILE;

// Path flags (PPath::Flags).
enum : uint32_t {
    kPathLoop = 0x4,         // closed path
    kPathReverse = 0x8,      // offsets along the path run backwards
    kPathLinear = 0x10,      // straight stretches, no spline
    kPathNoMidpoint = 0x40,  // cleared once a midpoint was inserted into a two-point spline path
};
// Point flag: another path crosses here.
constexpr uint32_t kPointIntersection = 0x2;

// The spline-building lock shared by every path: held around each creation, destruction, copy and extension of a
// path's spline and around the drawing of a curved path. Made at start-up, deleted at exit; while it does not exist
// the paths take no such lock.
void PathSplineLockCreate();
void PathSplineLockDestroy();
MutexImpl* PathSplineLock();

// The generator of PPath::Randomize: draws in 0..32767. Null restores the built-in one (the C run-time's linear
// congruential generator, seed 1).
void SetPathRandom(int (*draw)());

// The base of every path node.
class PFBaseNode {
public:
    PFBaseNode() = default;
    PFBaseNode(const PFBaseNode&) = default;
    PFBaseNode& operator=(const PFBaseNode&) = default;
    virtual ~PFBaseNode() = default;
    virtual const velmora::math::DVec3& GetPosition() const = 0;
    virtual uint32_t GetFlags() const = 0;
    // Node version 3 and ID; the version read back is not used.
    bool Serialize(VFFILE* file, bool reading);

    int32_t ID = -1;
};

// One point of a patrol path.
class PPoint : public PFBaseNode {
public:
    PPoint() = default;
    // tangent: two floats or null for (0, 0).
    PPoint(const velmora::math::DVec3& position, const float* tangent, double length, double radius, float time,
           double tension, uint32_t flags);
    PPoint(const PPoint& other) = default;
    PPoint& operator=(const PPoint& other) = default;

    const velmora::math::DVec3& GetPosition() const override { return Position; }
    uint32_t GetFlags() const override { return Flags; }

    // Position as floats (w 0 in the fourth).
    void GetPositionF(float out[4]) const;
    void SetPositionF(const float xyz[3]);
    void OrFlags(uint32_t bits) { Flags |= bits; }
    void ClearFlags(uint32_t bits) { Flags &= ~bits; }
    bool IsIntersection() const { return (Flags & kPointIntersection) != 0; }
    void MoveBy(const velmora::math::DVec3& offset) { Position = Position + offset; }
    void MoveBy(const PFBaseNode& node) { Position = Position + node.GetPosition(); }
    void DivideBy(double divisor) { Position = Position / divisor; }
    double DistanceTo(const velmora::math::DVec3& position) const;
    // Inside the box given by its float minimum and maximum corners, bounds included.
    bool IsInBox(const float minimum[3], const float maximum[3]) const;
    // Position = pivot + the position rotated by the angles (tenths of a degree); the inverse undoes it.
    void RotateAbout(const velmora::math::DVec3& angles, const velmora::math::DVec3& pivot);
    void RotateAboutInverse(const velmora::math::DVec3& angles, const velmora::math::DVec3& pivot);

    // Every field but ID exactly equal.
    bool IsEqual(const PPoint& other) const;
    bool IsDifferent(const PPoint& other) const { return !IsEqual(other); }
    // One point record: version words only when versioned (else version 1), the node record from version 3 on.
    bool Serialize(VFFILE* file, bool reading, bool versioned);

    velmora::math::DVec3 Position;
    uint32_t Flags = 0;
    double Tension = 0;
    double Length = 0;  // to the next point; 0 on the last
    double Radius = 0;  // of the corridor around the point
    float Time = 0;     // spline parameter
    float Tangent[2] = {0, 0};
};

// One crossing of this path with another one.
struct PathIntersect {
    uint32_t PathID = 0;
    int32_t Index = 0;
    int32_t MyPoint = 0;   // -1 when not recorded
    int32_t HisPoint = 0;  // -1 when not recorded
    uint32_t Flags = 0;
    double MyLen = 0;
    double HisLen = 0;
};

// A patrol path. Every operation that takes the path's lock fails at once (without blocking) once the path is being
// destroyed. Lock order: a path's lock before PathSplineLock; two paths' locks in the order of their addresses.
class PPath {
public:
    PPath();
    virtual ~PPath();
    PPath(const PPath&) = delete;
    PPath& operator=(const PPath&) = delete;

    // ---- Life cycle and locks
    // 1 when the lock is held, 0 while the path is being destroyed. Re-entrant; reads and writes share one mutex.
    int ReadLock();
    int WriteLock();
    // Skipped while the path is being destroyed.
    void ReadUnlock();
    void WriteUnlock();
    // Both paths' locks in the order of their addresses (one lock for the same path); false, nothing held, when
    // either is being destroyed. UnlockPair releases what LockPair took.
    static bool LockPair(PPath* a, PPath* b);
    static void UnlockPair(PPath* a, PPath* b);
    // Back to an empty path with only kPathLinear; the box, centre, radius and Rate stay.
    void Clear();
    // Clears the target and fills it from the source (points with every field, crossings), rebuilt when the source
    // has a spline. 1, or 0 when the source is being destroyed or the target's list cannot be made.
    static int CopyFrom(PPath* source, PPath* target);

    // ---- Editing and access
    // Null removes the name; longer than 260 characters keeps the first 259.
    int SetName(const char* name);
    // Appends a copy of the point (position, length, radius, tension, flags, ID).
    int AddPoint(const PPoint& point);
    // Appends a point made from values. The caller holds the write lock; it is released once before returning, on
    // every way out.
    int AddPoint(const velmora::math::DVec3& position, double length, double radius, double tension, uint32_t flags,
                 int32_t id, bool listNoLock);
    int RemovePoint(int index);
    int GetNumPoints();
    // Copies the point at the index (every field, ID included); 0 when there is none.
    int GetPatrolPoint(unsigned index, PPoint* out);
    uint32_t IsLoop() const { return Flags & kPathLoop; }
    uint32_t IsReverse() const { return Flags & kPathReverse; }
    void ClearNoMidpoint() { Flags &= ~uint32_t{kPathNoMidpoint}; }
    // Same number of equal points (IDs not compared); a path being destroyed equals nothing.
    bool IsEqual(PPath& other);
    bool IsDifferent(PPath& other) { return !IsEqual(other); }

    // ---- Files and diagnostics
    // One Pathing Data record (written at version 3). Reading refuses counts beyond the bytes left in the file and
    // positions, radii or tensions that are not finite.
    bool Serialize(VFFILE* file, bool reading, bool versioned);
    void Dump(int level);

    // ---- Message block
    static void WritePacket(PacketBuffer& message, PPath& path);
    // Reads a block into the path (normally empty) and builds it when it has points. Counts are bounded by the bytes
    // left in the message. Returns 1.
    static int ReadPacket(PacketBuffer& message, PPath& path, bool listNoLock);

    // ---- Spline and distances
    // 1 built; 0 being destroyed or no midpoint; -1 too few points for a spline; -2 no spline.
    int Build(bool loop);
    void Straighten();
    void MakeLinear();
    double GetTotalLength();
    // Distance along the path of point i and the length of its stretch; 0 when there is no such point.
    int GetPointDistance(int index, double* distance, double* segment);
    // The distance used; position (doubles), angles (0, pitch, heading in degrees) and spline parameter optional.
    double GetPositionAtDistance(double distance, double offset, velmora::math::DVec3* position,
                                 velmora::math::DVec3* angles, float* parameter);
    // 1 found, 0 none, -1 bad arguments, -2 being destroyed, -3 no points.
    int GetPositionAlong(double distance, velmora::math::DVec3* position);
    double GetRadiusAtDistance(double distance);
    // Moves every point sideways by up to its radius times a random fraction of 100 / percent; |percent| below 1
    // does nothing.
    void Randomize(double percent);
    // Moves inner corners outwards by the amount.
    void Inflate(double amount);
    int Translate(const velmora::math::DVec3& offset);
    // Rotates every point by Rz(z) Ry(x) Rx(y) (tenths of a degree), then adds the offset; either may be null.
    void Transform(const velmora::math::DVec3* angles, const velmora::math::DVec3* offset);

    // ---- Queries
    bool FindPoint(const velmora::math::DVec3* position, PPoint* out);
    bool FindPointNear(const velmora::math::DVec3& position, double radius, PPoint** out);
    int FindPointAtDistance(double distance, double tolerance, PPoint** out);
    // The stored point (no lock, no copy) or null.
    PPoint* GetPointPtr(int index);
    int SetPointPosition(int index, const velmora::math::DVec3& position);
    void MarkPoint(int index);
    void ClearPointFlags(int index, uint32_t mask);
    static int CopyPointRange(PPath* target, PPath* source, double from, double to, int stopOnError);
    // Outputs optional.
    bool FindNearestPoint(const velmora::math::DVec3& query, PPoint* point, double* distance, double* along,
                          double margin, int* index);
    bool ProjectOntoPath(const velmora::math::DVec3& query, velmora::math::DVec3* position, double* distance,
                         double* along, double margin, int32_t* pointId, int32_t* neighbourId);
    bool IsInRadius(const velmora::math::DVec3& position, double margin) const;
    bool IsInBounds(const velmora::math::DVec3& position) const;
    bool MayIntersect(const PPath& other, double margin) const;

    // ---- Crossings
    int AddPathIntersect(uint32_t pathId, int32_t index, uint32_t flags, double myLen, double hisLen, int myPoint,
                         int hisPoint, bool listNoLock);
    bool HasPathIntersect(uint32_t pathId, double myLen, double hisLen);
    PathIntersect* FindPathIntersect(double myLen);
    bool GetPathIntersect(int index, PathIntersect* out);
    bool ResetIntersections();
    int FindIntersections(PPath* other, double margin);

    // ---- Debug drawing (main thread): the box, a sphere per point and a band along the path, through the shared
    // primitive builder; the second form draws into the given builder.
    void DebugDraw(V3DCAMERA* camera, int enable, uint32_t colour, const V3DMATRIX* matrix, bool drawBox);
    void DebugDraw(V3DCAMERA* camera, int enable, uint32_t colour, const V3DMATRIX* matrix, bool drawBox,
                   V3DPRIM* prim);

    LinkList* Points = nullptr;         // payload: PPoint* (owned)
    LinkList* Intersections = nullptr;  // payload: PathIntersect
    MutexImpl* Lock = nullptr;
    std::atomic<int32_t> Destroying{0};
    velmora::math::DVec3 UL;
    velmora::math::DVec3 LR;
    velmora::math::DVec3 Center;
    double Radius = 0;
    uint32_t ID = 0;
    int32_t Index = -1;
    char* Name = nullptr;
    V3DSPLINE* Spline = nullptr;
    uint32_t Flags = kPathNoMidpoint | kPathLinear;
    int32_t Rate = 0;
    double BiasDist = 0;
    double TotalLength = 0;

private:
    // Frees the spline, the points and the crossings; the lists stay. The caller holds the lock.
    void FreeContents();
    // UL and LR around every point (radius in x and y, 50 in z); the caller holds the lock.
    void RecomputeBox();
};
