// What the patrol path files share: the items of the point and crossing lists and the walk over them.
#pragma once

#include "core/link_list.h"
#include "game/world/paths/patrol_path.h"

// One draw of the Randomize generator (0..32767).
int PathRandomDraw();

namespace paths_local {

constexpr int kPointItemSize = int(sizeof(LinkListItem) + sizeof(PPoint*));
constexpr int kIntersectItemSize = int(sizeof(LinkListItem) + sizeof(PathIntersect));
// The box around each point reaches this far above and below it.
constexpr double kBoxHalfHeight = 50.0;
// The straightness test of consecutive unit tangents: |1 - |cos|| below this counts as straight.
constexpr double kStraightTolerance = 0.0038;
// A path name's length limit: packets send names of this length or more as none, and a longer name set on a path
// keeps its first 259 characters.
constexpr uint32_t kNameLimit = 260;

inline PPoint*& PointOf(LinkListItem* item) {
    return *static_cast<PPoint**>(LinkList::ItemData(item));
}
inline PathIntersect& IntersectOf(LinkListItem* item) {
    return *static_cast<PathIntersect*>(LinkList::ItemData(item));
}
// The first item under the list's lock (null without a list); walking on relies on the path lock.
inline LinkListItem* Head(LinkList* list) {
    return list ? list->GetHead() : nullptr;
}
// The item at an index, or null.
inline LinkListItem* ItemAt(LinkList* list, int index) {
    if (index < 0)
        return nullptr;
    LinkListItem* item = Head(list);
    for (; item && index > 0; --index)
        item = item->next;
    return item;
}
inline bool NearlyStraight(const PPoint& a, const PPoint& b) {
    const double c = double(a.Tangent[0]) * b.Tangent[0] + double(a.Tangent[1]) * b.Tangent[1];
    const double cosine = c < 0 ? -c : c;
    const double off = 1.0 - cosine;
    return (off < 0 ? -off : off) < kStraightTolerance;
}

}  // namespace paths_local
