// The area record: construction and reset, adding shapes and widening the bounds, containment, growing, the
// convex hull, keyed points, distances, copies and updates.
#include "game/world/areas/area_info.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/world/areas/areas_local.h"

using namespace velmora::math;
using namespace areas;

namespace {

// The items hold pointers, so deleting the list does not delete the shapes; Reset does that first.
LinkList* NewShapeList() {
    return new LinkList(static_cast<int>(sizeof(LinkListItem) + sizeof(AreaShape*)), false);
}

// Keyed points are stored by value inside the items, so they go away with the list.
LinkList* NewKeyedList() {
    return new LinkList(static_cast<int>(sizeof(LinkListItem) + sizeof(AreaKeyedPoint)), false);
}

// The x and y range a shape adds to its area: a sphere spans centre +- radius in x, +- y half-extent in y.
void ShapeRange(const AreaShape& shape, const double* b, double& minX, double& maxX, double& minY, double& maxY) {
    if (shape.BaseKind() == kShapeSphere) {
        minX = b[0] - b[3], maxX = b[0] + b[3], minY = b[1] - b[4], maxY = b[1] + b[4];
    } else {
        // Boxes and polygons keep their minimum corner in 0 to 2 and their maximum corner in 3 to
        // 5.
        minX = b[0], maxX = b[3], minY = b[1], maxY = b[4];
    }
}

// The area's x and y bounds from the first shape's (grown) range, widened by every other shape's.
void RangeOfShapes(LinkList* shapes, bool grown, double* out) {
    // Only x and y are written; entries 2 and 5 of out, the heights, stay as they were. An empty
    // list leaves out untouched.
    bool first = true;
    shapes->Lock();
    for (LinkListItem* item = shapes->GetHead(); item; item = item->next) {
        const AreaShape* shape = AreaShapeOf(item);
        double minX, maxX, minY, maxY;
        ShapeRange(*shape, grown ? shape->grownBounds : shape->bounds, minX, maxX, minY, maxY);
        if (first) {
            out[0] = minX, out[1] = minY, out[3] = maxX, out[4] = maxY;
            first = false;
        } else {
            out[0] = std::fmin(out[0], minX), out[1] = std::fmin(out[1], minY);
            out[3] = std::fmax(out[3], maxX), out[4] = std::fmax(out[4], maxY);
        }
    }
    shapes->Unlock();
}

// For lists whose items hold plain values, with make supplying an empty list of the right item
// size. Shape lists hold owned pointers and go through CopyShapes instead, which clones each
// shape.
LinkList* CopyList(LinkList* source, LinkList* (*make)()) {
    if (!source)
        return nullptr;
    LinkList* copy = make();
    LinkList::CopyItems(source, copy);
    return copy;
}

LinkList* NewPointListMaker() {
    return NewPointList();
}

}  // namespace

AreaInfo::AreaInfo() {
    shapes = NewShapeList();
}

AreaInfo::~AreaInfo() {
    // False, because a fresh list made here would have no owner left to free it.
    Reset(false);
}

// The field owns a strdup copy, and null clears it. The old text is freed before the new one is
// read, so text must not be the field's own pointer.
void AreaInfo::SetText(char*& field, const char* text) {
    std::free(field);
    field = text ? strdup(text) : nullptr;
}

// Releases everything the area owns. The bounds are not cleared, as WidenBounds sets the x and y
// range anew when the first shape arrives.
void AreaInfo::Reset(bool keepList) {
    id = flags = 0;
    valueA = valueB = valueC = valueD = valueE = valueF = valueG = valueJ = 0;
    display = travelFlags = spare = 0;
    spareByte = 0;
    SetText(firstText, nullptr);
    SetText(secondText, nullptr);
    if (shapes) {
        // The shapes must go before the list, whose items hold the only pointers to them.
        for (LinkListItem* item = shapes->GetHead(); item; item = item->next)
            delete AreaShapeOf(item);
        delete shapes;
        shapes = nullptr;
    }
    delete hull;
    hull = nullptr;
    delete keyedPoints;
    keyedPoints = nullptr;
    // With keepList the area is ready for reuse; without it shapes stays null until AppendShape or
    // CopyShapes makes a list.
    if (keepList)
        shapes = NewShapeList();
}

int AreaInfo::ShapeCount() const {
    return shapes ? shapes->GetCount() : 0;
}

// Walks from the head, so the cost grows with index; an index past the end gives null.
AreaShape* AreaInfo::ShapeAt(int index) const {
    if (!shapes || index < 0)
        return nullptr;
    LinkListItem* item = shapes->GetHead();
    for (int i = 0; item && i < index; ++i)
        item = item->next;
    return item ? AreaShapeOf(item) : nullptr;
}

// Takes ownership of shape in every case: the list holds it on success, and it is deleted on
// failure, so callers must not touch it after a false result.
bool AreaInfo::AppendShape(AreaShape* shape) {
    if (!shapes)
        shapes = NewShapeList();
    LinkListItem* item = shapes->AddTail();
    if (!item) {
        delete shape;
        return false;
    }
    *static_cast<AreaShape**>(LinkList::ItemData(item)) = shape;
    // Must follow AddTail, because WidenBounds recognises the first shape by a list count of 1.
    WidenBounds(*shape);
    return true;
}

// The first shape replaces the bounds and later ones only widen them: a box with x from 0 to 10,
// then a sphere at x 12 with radius 5 (7 to 17), gives x from 0 to 17. Heights come from a first
// box or polygon alone; spheres and later shapes leave them as they are.
void AreaInfo::WidenBounds(const AreaShape& shape) {
    double minX, maxX, minY, maxY;
    ShapeRange(shape, shape.bounds, minX, maxX, minY, maxY);
    if (shapes->GetCount() == 1) {
        if (shape.BaseKind() == kShapeSphere) {
            bounds[0] = minX, bounds[1] = minY, bounds[3] = maxX, bounds[4] = maxY;
        } else {
            for (int i = 0; i < 6; ++i)
                bounds[i] = shape.bounds[i];
        }
    }
    bounds[0] = std::fmin(bounds[0], minX), bounds[1] = std::fmin(bounds[1], minY);
    bounds[3] = std::fmax(bounds[3], maxX), bounds[4] = std::fmax(bounds[4], maxY);
}

// Copies only the six bounds; source stays with the caller.
bool AreaInfo::AddBox(const AreaShape& source) {
    AreaShape* shape = new AreaShape;
    for (int i = 0; i < 6; ++i)
        shape->bounds[i] = source.bounds[i];
    return AppendShape(shape);
}

bool AreaInfo::AddBoxFromCorners(const AreaVec& min, const AreaVec& max) {
    AreaShape box;
    SetBox(box.bounds, min, max);
    return AddBox(box);
}

bool AreaInfo::AddPolygon(const AreaShape& source, bool exclusion) {
    if (source.PointCount() < 3)
        return false;
    AreaShape* shape = new AreaShape;
    // The new shape is not in the list yet, so a failed copy has to be deleted here; from
    // AppendShape on, the area owns it.
    if (!shape->CopyFrom(source)) {
        delete shape;
        return false;
    }
    if (exclusion)
        shape->SetExclusion();
    return AppendShape(shape);
}

// The bounds of a sphere are not corners: 0 to 2 hold the centre, 3 the radius and 4 the y
// half-extent, which ShapeRange turns into a range.
bool AreaInfo::AddSphere(const AreaShape& source, bool exclusion) {
    AreaShape* shape = new AreaShape;
    shape->kind = kShapeSphere;
    for (int i = 0; i < 6; ++i)
        shape->bounds[i] = source.bounds[i];
    if (exclusion)
        shape->SetExclusion();
    return AppendShape(shape);
}

// Must not be called with the area itself, since the loop would keep reaching the shapes it
// appends.
bool AreaInfo::AppendShapes(const AreaInfo& other) {
    if (!other.shapes)
        return true;
    bool ok = true;
    for (LinkListItem* item = other.shapes->GetHead(); item; item = item->next) {
        const AreaShape& shape = *AreaShapeOf(item);
        switch (shape.BaseKind()) {
            case kShapeBox:
                // The add stands left of && so that it runs even after an earlier failure; one
                // refused shape does not stop the rest.
                ok = AddBox(shape) && ok;
                break;
            case kShapePolygon:
                ok = AddPolygon(shape, false) && ok;
                break;
            case kShapeSphere:
                ok = AddSphere(shape, false) && ok;
                break;
            default:
                break;
        }
    }
    return ok;
}

// Rejects by the bounds first, then needs at least one positive shape and no exclusion around the
// point. With grown set, BuildGrown must have run, as it fills grownBounds.
bool AreaInfo::Contains(bool grown, double x, double y, double z) const {
    const double* b = grown ? grownBounds : bounds;
    if (x < b[0] || x > b[3] || y < b[1] || y > b[4])
        return false;
    if ((flags & kAreaHeightLimited) && (z < b[2] || z > b[5]))
        return false;
    if (!shapes)
        return false;
    bool inside = false;
    for (LinkListItem* item = shapes->GetHead(); item; item = item->next) {
        const AreaShape* shape = AreaShapeOf(item);
        if (shape->IsExclusion()) {
            // Exclusions are tested at their original size even when grown is set, so growing an
            // area does not enlarge its holes.
            if (shape->Contains(false, x, y, z))
                return false;
        } else if (!inside && shape->Contains(grown, x, y, z)) {
            // The walk goes on after a hit, because an exclusion further down the list can still
            // reject the point.
            inside = true;
        }
    }
    return inside;
}

// Compares the bounds first, with heights counting only if the other area is height limited. What
// follows depends on the kind of the first shape.
bool AreaInfo::IsWithin(const AreaInfo& other) const {
    const double* o = other.bounds;
    if (bounds[0] < o[0] || bounds[1] < o[1] || bounds[3] > o[3] || bounds[4] > o[4])
        return false;
    if ((other.flags & kAreaHeightLimited) && (bounds[2] < o[2] || bounds[5] > o[5]))
        return false;
    const AreaShape* first = ShapeAt(0);
    // Without a polygon in front, two opposite corners of the bounds stand for the whole area.
    if (!first || first->BaseKind() != kShapePolygon)
        return other.ContainsPoint(AreaVec(bounds[0], bounds[1], bounds[2])) &&
               other.ContainsPoint(AreaVec(bounds[3], bounds[4], bounds[5]));
    for (LinkListItem* item = shapes->GetHead(); item; item = item->next) {
        const AreaShape* shape = AreaShapeOf(item);
        if (shape->BaseKind() != kShapePolygon)
            continue;
        // Each polygon point must lie in some positive shape of the other area and in none of its
        // exclusions, so all shapes are checked before the point is accepted. If the other area
        // has no list, no point passes.
        for (const AreaVec& p : shape->points) {
            bool inPositive = false;
            for (LinkListItem* it = other.shapes ? other.shapes->GetHead() : nullptr; it; it = it->next) {
                const AreaShape* s = AreaShapeOf(it);
                if (s->Contains(false, p.x, p.y, p.z)) {
                    if (s->IsExclusion())
                        return false;
                    inPositive = true;
                }
            }
            if (!inPositive)
                return false;
        }
    }
    return true;
}

bool AreaInfo::Overlaps(const AreaInfo& other) const {
    if (!shapes || !other.shapes)
        return false;
    for (LinkListItem* a = other.shapes->GetHead(); a; a = a->next) {
        for (LinkListItem* b = shapes->GetHead(); b; b = b->next) {
            // Each pair is asked both ways round, so swapping the two areas gives the same answer.
            if (AreaShapeOf(a)->TouchesShape(*AreaShapeOf(b)) || AreaShapeOf(b)->TouchesShape(*AreaShapeOf(a)))
                return true;
        }
    }
    return false;
}

// Changes the shapes themselves and recomputes the x and y bounds from them. BuildGrown is the
// counterpart that leaves bounds alone and fills grownBounds.
void AreaInfo::Grow(double distance) {
    if (!shapes || shapes->GetCount() == 0)
        return;
    for (LinkListItem* item = shapes->GetHead(); item; item = item->next)
        AreaShapeOf(item)->Grow(distance);
    RangeOfShapes(shapes, false, bounds);
}

void AreaInfo::BuildGrown(double distance) {
    if (!shapes || shapes->GetCount() == 0)
        return;
    for (LinkListItem* item = shapes->GetHead(); item; item = item->next)
        AreaShapeOf(item)->BuildGrown(distance);
    RangeOfShapes(shapes, true, grownBounds);
    const AreaShape* first = ShapeAt(0);
    // Heights come from the first shape, which exists because the count was checked. The 0 used
    // otherwise is never compared, as Contains looks at z only for height-limited areas.
    grownBounds[2] = (flags & kAreaHeightLimited) ? first->grownBounds[2] : 0;
    grownBounds[5] = (flags & kAreaHeightLimited) ? first->grownBounds[5] : 0;
}

namespace {

// The order of hull slopes: a sweep clockwise around the pivot, starting from the points on its left.
bool SlopeBefore(double a, double b) {
    // Seen from the lowest point, negative slopes lie to the left and positive ones to the right.
    // Slopes 0.5, -2, DBL_MAX, -0.5 and 3 sort to -0.5, -2, DBL_MAX, 3, 0.5: up the left side,
    // straight above, down the right side.
    if (a < 0 && b > 0)
        return true;
    if (a > 0 && b < 0)
        return false;
    return a > b;
}

// A stable merge sort of indices by their slopes (takes the right item only when it comes strictly before).
void MergeSort(std::vector<size_t>& items, const std::vector<double>& slopes) {
    std::vector<size_t> scratch(items.size());
    // Merges neighbouring sorted runs of 1, 2, 4 and so on items, without recursion.
    for (size_t width = 1; width < items.size(); width *= 2) {
        for (size_t lo = 0; lo < items.size(); lo += 2 * width) {
            // The limits are clamped for a short tail: with 5 items and width 2, the run at lo 4
            // gets mid and hi 5, so its right half is empty and it is just copied.
            const size_t mid = std::min(lo + width, items.size()), hi = std::min(lo + 2 * width, items.size());
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                scratch[k++] = SlopeBefore(slopes[items[j]], slopes[items[i]]) ? items[j++] : items[i++];
            while (i < mid)
                scratch[k++] = items[i++];
            while (j < hi)
                scratch[k++] = items[j++];
        }
        // The merged runs become the input of the next pass.
        items.swap(scratch);
    }
}

}  // namespace

// Builds the convex hull of the first shape, which must be a polygon, and ignores the others. The
// points are sorted by slope around a pivot and scanned with a stack that drops every point making
// a dent. Returns 1, or -1 with the old hull kept.
int AreaInfo::BuildHull() {
    const AreaShape* firstShape = ShapeAt(0);
    if (!firstShape || firstShape->BaseKind() != kShapePolygon || firstShape->PointCount() < 3)
        return -1;
    AreaInfo copy;
    if (!CopyTo(copy))
        return -1;
    // Growing happens on the copy, so the hull comes from the polygon enlarged by 1 while this
    // area keeps its own points.
    copy.Grow(1.0);
    const std::vector<AreaVec>& pts = copy.ShapeAt(0)->points;
    // The pivot is the point with the lowest y, the first one on a tie. It is certain to be on the
    // hull, so the scan can start from it.
    size_t pivot = 0;
    for (size_t i = 1; i < pts.size(); ++i) {
        if (pts[i].y < pts[pivot].y)
            pivot = i;
    }
    std::vector<double> slopes(pts.size(), 0);
    std::vector<size_t> order;
    for (size_t i = 0; i < pts.size(); ++i) {
        if (i == pivot)
            continue;
        // A point straight above the pivot would divide by zero; DBL_MAX sorts it between the left
        // and the right side.
        slopes[i] = pts[i].x == pts[pivot].x ? DBL_MAX : (pts[i].y - pts[pivot].y) / (pts[i].x - pts[pivot].x);
        order.push_back(i);
    }
    MergeSort(order, slopes);
    // The scan looks one point ahead and stops when order runs out, so the first point is repeated
    // as a tail. With one copy the loop would end before the last sorted point was judged; the
    // second gives it a turn as u.
    order.push_back(order.front());
    order.push_back(order.front());

    std::vector<size_t> stack{pivot};
    // m is the last kept point, u the candidate and w the point after it.
    size_t m = pivot, u = order[0], w = order[1], next = 2;
    while (next < order.size()) {
        const AreaVec &pm = pts[m], &pu = pts[u], &pw = pts[w];
        // Not negative when the path m, u, w turns clockwise or runs straight: (0,0), (-1,1),
        // (0,2) gives 1*1 - 1*(-1) = 2, so u is kept. Points on a straight edge stay in the hull.
        const double cross = (pw.y - pu.y) * (pm.x - pu.x) - (pw.x - pu.x) * (pm.y - pu.y);
        if (cross >= 0) {
            stack.push_back(u);
            m = u;
            u = w;
            w = order[next++];
        } else if (stack.size() > 1) {
            // u makes a dent and is dropped. The point kept before it becomes the candidate again
            // and is tested against the same w, as it may now be a dent too. The size check keeps
            // the pivot on the stack, so back() stays valid.
            u = stack.back();
            stack.pop_back();
            m = stack.back();
        } else {
            // Only the pivot is left to step back to, so u is dropped and the scan moves on.
            u = w;
            w = order[next++];
        }
    }
    // A rebuilt hull replaces the old one.
    delete hull;
    hull = NewPointList();
    // The stack runs clockwise from the pivot; reading it backwards stores the hull
    // counterclockwise with the pivot last.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        AppendPoint(hull, pts[*it].x, pts[*it].y, pts[*it].z);
    return 1;
}

// Returns the position in the hull list, with the earlier point winning a tie, or -1 when there is
// no hull, for instance before BuildHull.
int AreaInfo::NearestHullPoint(const AreaVec* point) const {
    if (!hull || !point)
        return -1;
    int best = -1, index = 0;
    double bestDistance = 0;
    for (LinkListItem* item = hull->GetHead(); item; item = item->next, ++index) {
        const AreaPoint* p = AreaPointOf(item);
        const double d = DVec3Distance(*point, AreaVec(p->x, p->y, p->z));
        if (best < 0 || d < bestDistance)
            best = index, bestDistance = d;
    }
    return best;
}

// Uses the bounds of the first shape whose box holds the point, not its outline, and only the x
// and y sides: for x 0 to 10 and y 0 to 4, the point (3, 1) gives min(3, 7, 1, 3) = 1. A point in
// no box gives 0.
double AreaInfo::DistanceToEdge(double x, double y, double z) const {
    if (!shapes)
        return 0;
    for (LinkListItem* item = shapes->GetHead(); item; item = item->next) {
        const double* b = AreaShapeOf(item)->bounds;
        if (BoxContains(b, x, y, z))
            return std::fmin(std::fmin(std::fabs(x - b[0]), std::fabs(x - b[3])),
                             std::fmin(std::fabs(y - b[1]), std::fabs(y - b[4])));
    }
    return 0;
}

bool AreaInfo::IsCrossedBy(const AreaVec& from, const AreaVec& to) const {
    if (!shapes)
        return false;
    for (LinkListItem* item = shapes->GetHead(); item; item = item->next) {
        if (AreaShapeOf(item)->FindEdgeCrossing(from, to, nullptr))
            return true;
    }
    return false;
}

// Accepts only positions inside the area. Keys need not be unique; FindKeyedPoint chooses among
// equal ones by distance.
bool AreaInfo::AddKeyedPoint(const AreaVec& position, const AreaVec& vector, int32_t key) {
    if (!keyedPoints)
        keyedPoints = NewKeyedList();
    if (!ContainsPoint(position)) {
        // The list may have been made just above for this refused point; removing it keeps
        // keyedPoints null while there are none.
        if (keyedPoints->GetCount() == 0) {
            delete keyedPoints;
            keyedPoints = nullptr;
        }
        return false;
    }
    LinkListItem* item = keyedPoints->AddTail();
    if (!item)
        return false;
    *static_cast<AreaKeyedPoint*>(LinkList::ItemData(item)) =
        AreaKeyedPoint{{position.x, position.y, position.z}, {vector.x, vector.y, vector.z}, key};
    return true;
}

// Of the entries with this key the nearest to point wins, the earlier one on a tie. The outputs
// are written only on success.
bool AreaInfo::FindKeyedPoint(const AreaVec* point, AreaVec* outPosition, AreaVec* outVector, int32_t key) const {
    if (!keyedPoints || !point || !outPosition || !outVector)
        return false;
    const AreaKeyedPoint* best = nullptr;
    double bestDistance = 0;
    for (LinkListItem* item = keyedPoints->GetHead(); item; item = item->next) {
        const auto* entry = static_cast<const AreaKeyedPoint*>(LinkList::ItemData(item));
        if (entry->key != key)
            continue;
        const double d = DVec3Distance(*point, AreaVec(entry->position[0], entry->position[1], entry->position[2]));
        if (!best || d < bestDistance)
            best = entry, bestDistance = d;
    }
    if (!best)
        return false;
    *outPosition = AreaVec(best->position[0], best->position[1], best->position[2]);
    *outVector = AreaVec(best->vector[0], best->vector[1], best->vector[2]);
    return true;
}

namespace {

// The carried fields that copies and updates take over.
void CopyValues(const AreaInfo& from, AreaInfo& to) {
    // Texts, shapes, hull and keyed points own memory and are left to the callers. grownBounds is
    // not carried over either, so the target needs its own BuildGrown before a grown Contains.
    to.id = from.id;
    for (int i = 0; i < 6; ++i)
        to.bounds[i] = from.bounds[i];
    to.valueA = from.valueA, to.valueB = from.valueB, to.valueC = from.valueC, to.valueD = from.valueD;
    to.valueE = from.valueE, to.valueF = from.valueF, to.valueG = from.valueG, to.valueH = from.valueH;
    to.valueI = from.valueI, to.valueJ = from.valueJ;
    to.display = from.display;
    to.travelFlags = from.travelFlags;
    to.flags = from.flags;
}

// Exact comparison is meant for values copied unchanged by CopyValues; the smallest difference
// counts as a change.
bool SameBounds(const double* a, const double* b) {
    for (int i = 0; i < 6; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// Appends base copies of source's shapes to target's list without touching target's bounds.
bool CopyShapes(const AreaInfo& source, AreaInfo& target) {
    // Does not go through AppendShape, which would widen the bounds that CopyValues has already
    // taken over.
    if (!target.shapes)
        target.shapes = new LinkList(static_cast<int>(sizeof(LinkListItem) + sizeof(AreaShape*)), false);
    if (!source.shapes)
        return true;
    for (LinkListItem* item = source.shapes->GetHead(); item; item = item->next) {
        AreaShape* shape = new AreaShape;
        LinkListItem* slot = target.shapes->AddTail();
        if (!slot || !shape->CopyFrom(*AreaShapeOf(item))) {
            // The slot is already linked but holds no shape yet; left in the list, it would be
            // read as a shape pointer later. Shapes copied before the failure stay.
            if (slot)
                target.shapes->RemoveItem(slot);
            delete shape;
            return false;
        }
        *static_cast<AreaShape**>(LinkList::ItemData(slot)) = shape;
    }
    return true;
}

}  // namespace

// Shapes are appended while hull and keyed points are replaced, so target should start out empty,
// as in BuildHull, and must not be this area. On false the values and texts have already been
// taken over.
bool AreaInfo::CopyTo(AreaInfo& target) const {
    CopyValues(*this, target);
    SetText(target.firstText, firstText);
    SetText(target.secondText, secondText);
    if (!CopyShapes(*this, target))
        return false;
    delete target.hull;
    target.hull = CopyList(hull, NewPointListMaker);
    delete target.keyedPoints;
    target.keyedPoints = CopyList(keyedPoints, NewKeyedList);
    return true;
}

bool AreaInfo::UpdateFrom(const AreaInfo& source) {
    // Has to be read before CopyValues overwrites the bounds.
    const bool boundsChanged = !SameBounds(bounds, source.bounds);
    CopyValues(source, *this);
    // Unlike in CopyTo, a missing text in source keeps the present one.
    if (source.firstText)
        SetText(firstText, source.firstText);
    if (source.secondText)
        SetText(secondText, source.secondText);
    // Equal bounds are taken to mean unchanged geometry, so shapes, hull and keyed points are left
    // alone.
    if (!boundsChanged)
        return true;
    if (!CopyShapes(source, *this))
        return false;
    // A source without a hull or without keyed points leaves those of this area in place.
    if (source.hull) {
        delete hull;
        hull = CopyList(source.hull, NewPointListMaker);
    }
    if (source.keyedPoints) {
        delete keyedPoints;
        keyedPoints = CopyList(source.keyedPoints, NewKeyedList);
    }
    return true;
}

// A timeStamp of 0 means not started: the first call stores its time and returns 0. A first call
// at 100 and a later one at 130 give 0 and 30; a call with time 0 does not start the count.
double AreaInfo::ElapsedSinceFirst(double time) {
    if (timeStamp == 0) {
        timeStamp = time;
        return 0;
    }
    return time - timeStamp;
}
