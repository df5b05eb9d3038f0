// Patrol paths: points, the path's life cycle and locks, editing, equality and the log dump.
#include "game/world/paths/patrol_path.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

#include "core/log.h"
#include "core/mutex.h"
#include "game/world/paths/paths_local.h"
#include "math/spline.h"

using velmora::math::DVec3;
using namespace paths_local;

namespace {

// One mutex shared by all paths. It is taken while the path's own lock is held, and keeping that
// order stops two threads from waiting for each other.
MutexImpl* g_pathSplineLock = nullptr;

// Unsigned, so the multiplication wraps at 32 bits by definition. From state 1 the next state is
// 2745024, whose upper half gives 41 as the first draw.
uint32_t g_randomState = 1;
int CrtRandom() {
    g_randomState = g_randomState * 214013u + 2531011u;
    return int((g_randomState >> 16) & 0x7FFF);
}
int (*g_pathRandom)() = CrtRandom;

}  // namespace

int PathRandomDraw() {
    return g_pathRandom();
}

// A second call keeps the existing mutex, so a lock that is in use is never replaced.
void PathSplineLockCreate() {
    if (!g_pathSplineLock)
        g_pathSplineLock = MakeMutex(true);
}

void PathSplineLockDestroy() {
    delete g_pathSplineLock;
    g_pathSplineLock = nullptr;
}

MutexImpl* PathSplineLock() {
    return g_pathSplineLock;
}

// Passing null brings back the built-in generator and its starting state, so the same sequence of
// draws begins again. Setting another function leaves that state alone.
void SetPathRandom(int (*draw)()) {
    g_pathRandom = draw ? draw : CrtRandom;
    if (!draw)
        g_randomState = 1;
}

// ---- Nodes and points -----------------------------------------------------------------------------------------------

PPoint::PPoint(const DVec3& position, const float* tangent, double length, double radius, float time, double tension,
               uint32_t flags)
    : Position(position), Flags(flags), Tension(tension), Length(length), Radius(radius), Time(time) {
    // Without a tangent the member keeps its default. The ID is not among the arguments either and
    // has to be set afterwards.
    if (tangent) {
        Tangent[0] = tangent[0];
        Tangent[1] = tangent[1];
    }
}

// Narrows the position to float for the spline calls and sets the fourth component to 0, so out
// needs room for four values.
void PPoint::GetPositionF(float out[4]) const {
    out[0] = float(Position.x);
    out[1] = float(Position.y);
    out[2] = float(Position.z);
    out[3] = 0.0f;
}

void PPoint::SetPositionF(const float xyz[3]) {
    Position = DVec3(xyz[0], xyz[1], xyz[2]);
}

double PPoint::DistanceTo(const DVec3& position) const {
    return velmora::math::DVec3Distance(position, Position);
}

// The borders count as inside: with a maximum of 5, a coordinate of 5 passes.
bool PPoint::IsInBox(const float minimum[3], const float maximum[3]) const {
    for (int i = 0; i < 3; ++i)
        if (Position[i] < minimum[i] || Position[i] > maximum[i])
            return false;
    return true;
}

void PPoint::RotateAbout(const DVec3& angles, const DVec3& pivot) {
    velmora::math::LocalToWorld(Position, angles, pivot);
}

void PPoint::RotateAboutInverse(const DVec3& angles, const DVec3& pivot) {
    velmora::math::WorldToLocal(Position, angles, pivot);
}

// Exact comparison, without tolerance. It includes Length, Time and Tangent, which Build writes,
// so a point can differ from its own copy after a Build. The ID is left out.
bool PPoint::IsEqual(const PPoint& other) const {
    return Position == other.Position && Flags == other.Flags && Tension == other.Tension && Length == other.Length &&
           Radius == other.Radius && Time == other.Time && Tangent[0] == other.Tangent[0] &&
           Tangent[1] == other.Tangent[1];
}

// ---- Life cycle and locks -------------------------------------------------------------------------------------------

PPath::PPath() : Lock(MakeMutex(true)) {}

PPath::~PPath() {
    // From here on every lock request fails; the mutex is taken directly so that an operation already inside
    // finishes first. That operation's own release still lets go of the mutex: were it skipped, as the destroyer waits
    // for exactly that release, destruction would hang for ever.
    Destroying.store(1);
    if (Lock)
        Lock->Lock();
    // Walks the lists to delete the points, so it has to run before the lists themselves are
    // deleted.
    FreeContents();
    std::free(Name);
    Name = nullptr;
    delete Points;
    Points = nullptr;
    delete Intersections;
    Intersections = nullptr;
    ID = 0;
    Index = -1;
    if (Lock)
        Lock->Unlock();
    // The mutex may be deleted only after its release just above.
    delete Lock;
    Lock = nullptr;
}

// Returns 0, with nothing held, once destruction has begun. Methods call each other while holding
// the lock, as CopyFrom does with Clear and Build, so the mutex must let its owner in again, and
// each success needs its own release.
int PPath::ReadLock() {
    if (Destroying.load())
        return 0;
    if (Lock)
        Lock->Lock();
    return 1;
}

// Reading and writing share one exclusive lock: readers keep each other out too, and a reader may
// ask for the write lock without letting go first.
int PPath::WriteLock() {
    return ReadLock();
}

// Only a successful request is ever released (every caller returns at once when its request fails), so a release
// during destruction belongs to an operation that was already inside.
void PPath::ReadUnlock() {
    if (Lock)
        Lock->Unlock();
}

void PPath::WriteUnlock() {
    ReadUnlock();
}

// The caller holds the path lock. The list objects stay for reuse, as do the name, the box and
// Rate.
void PPath::FreeContents() {
    {
        MutexGuard spline(PathSplineLock());
        V3D_SplineFree(Spline);
        Spline = nullptr;
    }
    if (Points) {
        // The items hold only pointers, so the points are deleted first, while the items still
        // lead to them. Crossings lie inside their items and go with RemoveAll.
        for (LinkListItem* item = Head(Points); item; item = item->next)
            delete PointOf(item);
        Points->RemoveAll();
    }
    if (Intersections)
        Intersections->RemoveAll();
    Flags = 0;
    BiasDist = 0;
    TotalLength = 0;
}

void PPath::Clear() {
    if (!WriteLock())
        return;
    FreeContents();
    std::free(Name);
    Name = nullptr;
    // Set after FreeContents, which zeroes the flags: a cleared path starts out linear until a
    // point with a tension below 1 is added.
    Flags = kPathLinear;
    ID = 0;
    Index = -1;
    BiasDist = 0;
    WriteUnlock();
}

// Two paths' locks, always taken in the order of their addresses, so that two threads working on the same two paths
// (a copy one way and a comparison the other) never wait for each other. False, with nothing held, when either path
// is being destroyed.
bool PPath::LockPair(PPath* a, PPath* b) {
    // The same path twice is locked once, and UnlockPair releases it once to match.
    if (a == b)
        return a->ReadLock() != 0;
    // std::less orders any two pointers, which the plain < operator does not promise for unrelated
    // objects.
    PPath* first = std::less<PPath*>()(a, b) ? a : b;
    PPath* second = first == a ? b : a;
    if (!first->ReadLock())
        return false;
    if (!second->ReadLock()) {
        first->ReadUnlock();
        return false;
    }
    return true;
}

void PPath::UnlockPair(PPath* a, PPath* b) {
    if (a != b)
        b->ReadUnlock();
    a->ReadUnlock();
}

// Replaces the target's contents with copies of the source's, holding both locks throughout.
// Returns 0 for a null path, a path under destruction or a point list that cannot be allocated.
int PPath::CopyFrom(PPath* source, PPath* target) {
    if (!source || !target)
        return 0;
    if (!LockPair(source, target))
        return 0;
    // Has to come before the assignments, because it resets the ID, index, flags and lengths that
    // they fill in.
    target->Clear();
    target->ID = source->ID;
    target->Index = source->Index;
    target->Rate = source->Rate;
    target->Flags = source->Flags;
    target->UL = source->UL;
    target->LR = source->LR;
    target->Center = source->Center;
    target->Radius = source->Radius;
    target->TotalLength = source->TotalLength;
    target->BiasDist = source->BiasDist;
    if (source->Name)
        target->SetName(source->Name);
    if (source->GetNumPoints() > 0) {
        if (!target->Points)
            target->Points = new (std::nothrow) LinkList(kPointItemSize, false);
        if (!target->Points) {
            UnlockPair(source, target);
            return 0;
        }
        for (LinkListItem* item = Head(source->Points); item; item = item->next) {
            LinkListItem* added = target->Points->AddTail();
            if (!added)
                break;
            // Each path deletes its own points, so the target needs its own copies; sharing the
            // pointers would free them twice. The list item is added first and removed again if
            // the copy fails, so no item is left without a point.
            PPoint* copy = new (std::nothrow) PPoint(*PointOf(item));
            if (!copy) {
                target->Points->RemoveItem(added);
                break;
            }
            PointOf(added) = copy;
        }
    }
    if (source->Intersections && source->Intersections->GetCount() > 0) {
        if (!target->Intersections)
            target->Intersections = new (std::nothrow) LinkList(kIntersectItemSize, false);
        if (target->Intersections)
            for (LinkListItem* item = Head(source->Intersections); item; item = item->next) {
                const PathIntersect& r = IntersectOf(item);
                target->AddPathIntersect(r.PathID, r.Index, r.Flags, r.MyLen, r.HisLen, r.MyPoint, r.HisPoint, false);
            }
    }
    // The spline is built anew from the copied points and not shared, since each path frees its
    // own. This has to wait until the points are in place.
    if (source->Spline)
        target->Build(source->IsLoop() != 0);
    UnlockPair(source, target);
    return 1;
}

// ---- Editing --------------------------------------------------------------------------------------------------------

int PPath::SetName(const char* name) {
    if (!WriteLock())
        return 0;
    // The old name is freed before the new one is read, so the argument must not point into this
    // path's own Name. A null name just removes the old one.
    std::free(Name);
    Name = nullptr;
    if (name) {
        size_t n = std::strlen(name);
        // A name of 300 characters is stored as its first 259 plus the terminator.
        if (n > kNameLimit)
            n = kNameLimit - 1;
        Name = static_cast<char*>(std::malloc(n + 1));
        if (!Name) {
            LogPrintf(
                1, "PPM:SetName(): Unable to save Set PPath Name!  Reason: Memory allocation failed!  Path ID (%u)\n",
                ID);
            WriteUnlock();
            return 0;
        }
        std::memcpy(Name, name, n);
        Name[n] = '\0';
    }
    WriteUnlock();
    return 1;
}

// The caller must hold the write lock: this method releases it once on every way out, success or
// failure. Returns 1 when the point was added, otherwise 0.
int PPath::AddPoint(const DVec3& position, double length, double radius, double tension, uint32_t flags, int32_t id,
                    bool listNoLock) {
    if (!Points)
        Points = new (std::nothrow) LinkList(kPointItemSize, listNoLock);
    if (!Points) {
        LogPrintf(1,
                  "PatrolPath::AddPoint - FAILED to add point to path, could not create points list!!! (memory "
                  "allocation failed)\n");
        WriteUnlock();
        return 0;
    }
    LinkListItem* item = Points->AddTail();
    if (!item) {
        WriteUnlock();
        LogPrintf(1, "PatrolPath::AddPoint - FAILED to add point to path to points list!!!\n");
        return 0;
    }
    // The first point starts the box afresh, so bounds left from earlier contents do not stretch
    // it. A point at (10, 20, 0) with radius 5 gives UL (5, 15, -50) and LR (15, 25, 50).
    if (Points->GetCount() == 1)
        UL = LR = position;
    UL.x = std::min(UL.x, position.x - radius);
    LR.x = std::max(LR.x, position.x + radius);
    LR.y = std::max(LR.y, position.y + radius);
    UL.y = std::min(UL.y, position.y - radius);
    UL.z = std::min(UL.z, position.z - kBoxHalfHeight);
    LR.z = std::max(LR.z, position.z + kBoxHalfHeight);
    PPoint* point = new (std::nothrow) PPoint();
    if (!point) {
        Points->RemoveItem(item);
        WriteUnlock();
        LogPrintf(1, "PatrolPath::AddPoint - FAILED to create PatrolPoint!!! (new instance failed)\n");
        return 0;
    }
    PointOf(item) = point;
    // A single point with a tension below 1 turns the whole path into the spline form, which takes
    // shape at the next Build.
    if (tension < 1.0)
        Flags &= ~uint32_t{kPathLinear};
    point->Position = position;
    point->Tension = tension;
    point->Length = length;
    // The total becomes the distance to the new point, without that point's own length: adding
    // lengths 3, 4 and 5 to a path without a spline leaves 7.
    double along = 0;
    if (GetPointDistance(Points->GetCount() - 1, &along, nullptr))
        TotalLength = along;
    point->Radius = radius;
    point->Flags = flags;
    point->ID = id;
    WriteUnlock();
    return 1;
}

// Takes the lock twice on purpose: the other AddPoint gives one hold back, and the ReadUnlock at
// the end gives back the other.
int PPath::AddPoint(const PPoint& point) {
    if (!ReadLock()) {
        LogPrintf(1,
                  "PPM:AddPoint( PPoint ): Unable to save Add Path PPoint!  Reason: Unable to (read) Lock PPath.  Path "
                  "ID (%u)\n",
                  ID);
        return 0;
    }
    const double tension = point.Tension, radius = point.Radius, length = point.Length;
    const int32_t id = point.ID;
    const DVec3 position = point.GetPosition();
    const uint32_t flags = point.GetFlags();
    if (!WriteLock()) {
        LogPrintf(1,
                  "PPM:AddPoint(): Unable to save Add Path PPoint!  Reason: Unable to (write) Lock PPath.  Path ID "
                  "(%u)\n",
                  ID);
        return 0;
    }
    const int result = AddPoint(position, length, radius, tension, flags, id, false);
    ReadUnlock();
    return result;
}

// The box, lengths and spline are not adjusted here; RecomputeBox and Build do that.
int PPath::RemovePoint(int index) {
    if (!WriteLock())
        return 0;
    LinkListItem* item = ItemAt(Points, index);
    if (!item) {
        WriteUnlock();
        return 0;
    }
    // Fetched before the item is freed, as the pointer is stored inside the item. Once detached,
    // the point can no longer be reached through the list, so it is deleted after the lock is
    // released.
    PPoint* point = PointOf(item);
    Points->DetachItem(item, true);
    std::free(item);
    WriteUnlock();
    delete point;
    return 1;
}

int PPath::GetNumPoints() {
    return Points ? Points->GetCount() : 0;
}

// Hands out a copy made under the lock, so the caller's point stays valid when the path changes
// later. Returns 0 and leaves out untouched when the index does not exist.
int PPath::GetPatrolPoint(unsigned index, PPoint* out) {
    if (!out) {
        LogPrintf(1, "PPath:GetPatrolPoint(): Null PPoint Ptr passed in!  PPath Index (%u)\n", index);
        return 0;
    }
    if (!ReadLock()) {
        LogPrintf(1, "PPath:GetPatrolPoint(): Unable to lock for read!  PPath Index (%u)\n", index);
        return 0;
    }
    int found = 0;
    if (index <= unsigned(INT32_MAX))
        if (LinkListItem* item = ItemAt(Points, int(index))) {
            *out = *PointOf(item);
            found = 1;
        }
    ReadUnlock();
    return found;
}

// Compares just the points, in order; names, flags and crossings do not count. A path under
// destruction equals nothing. Each lookup walks from the head, so the cost grows with the square
// of the number of points.
bool PPath::IsEqual(PPath& other) {
    if (!LockPair(this, &other))
        return false;
    const int count = GetNumPoints();
    bool equal = count == other.GetNumPoints();
    // The lookups lock again inside the pair lock, which keeps both lists still for the whole
    // comparison.
    for (int i = 0; equal && i < count; ++i) {
        PPoint mine, his;
        const bool a = GetPatrolPoint(unsigned(i), &mine) != 0;
        const bool b = other.GetPatrolPoint(unsigned(i), &his) != 0;
        if (a != b || (a && mine.IsDifferent(his)))
            equal = false;
    }
    UnlockPair(this, &other);
    return equal;
}

// Rebuilds the box from all points, so it can shrink, whereas AddPoint only widens it. A path
// without points keeps its old box.
void PPath::RecomputeBox() {
    bool first = true;
    for (LinkListItem* item = Head(Points); item; item = item->next) {
        const PPoint& p = *PointOf(item);
        const DVec3 lo(p.Position.x - p.Radius, p.Position.y - p.Radius, p.Position.z - kBoxHalfHeight);
        const DVec3 hi(p.Position.x + p.Radius, p.Position.y + p.Radius, p.Position.z + kBoxHalfHeight);
        for (int i = 0; i < 3; ++i) {
            UL[i] = first ? lo[i] : std::min(UL[i], lo[i]);
            LR[i] = first ? hi[i] : std::max(LR[i], hi[i]);
        }
        first = false;
    }
}

// ---- Dump -----------------------------------------------------------------------------------------------------------

void PPath::Dump(int level) {
    LogPrintf(level, "*********  PATH DATA  *********\n");
    LogPrintf(level, "PatrolPath : %s, ID: %d, Index: %d\n", Name ? Name : "(unnamed)", int(ID), Index);
    LogPrintf(level, "UL: %g,%g,%g , LR: %g,%g,%g, Center: %g,%g,%g\n", UL.x, UL.y, UL.z, LR.x, LR.y, LR.z, Center.x,
              Center.y, Center.z);
    // GetTotalLength may sum and store the length here, so a dump can fill in TotalLength.
    LogPrintf(level, "Radius is %g, Flags: %d, Rate: %d, Total Length: %g\n", Radius, int(Flags), Rate,
              GetTotalLength());
    LogPrintf(level, "Bias Dist: %g\n", BiasDist);
    if (Points) {
        LogPrintf(level, "Points :\n");
        int i = 0;
        for (LinkListItem* item = Head(Points); item; item = item->next, ++i) {
            const PPoint& p = *PointOf(item);
            LogPrintf(level,
                      " ... Point %d: Position: %g,%g,%g Tension: %g, Length: %g, Radius: %g, Flags: %d Tangent: "
                      "%g,%g, Time: %g\n",
                      i, p.Position.x, p.Position.y, p.Position.z, p.Tension, p.Length, p.Radius, int(p.Flags),
                      double(p.Tangent[0]), double(p.Tangent[1]), double(p.Time));
        }
    }
    if (Intersections) {
        LogPrintf(level, "Intersections:\n");
        for (LinkListItem* item = Head(Intersections); item; item = item->next) {
            const PathIntersect& r = IntersectOf(item);
            LogPrintf(level,
                      " --- Path ID: %d, Index: %d, at my (PPoint: %d, Len: %f) and his (PPoint: %d, Len: %f), Flags: "
                      "%0x\n",
                      int(r.PathID), r.Index, r.MyPoint, r.MyLen, r.HisPoint, r.HisLen, r.Flags);
        }
    }
}
