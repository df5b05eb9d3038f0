// Tree types, collections, groups and placement areas, and the small operations on a placed tree.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/alloc.h"
#include "core/list.h"
#include "environment/trees_local.h"

namespace {

// Cuts the name to size - 1 characters and terminates it; a null name becomes an empty string. A
// size of zero or less writes nothing, not even the terminator.
void CopyName(char* out, const char* name, int size) {
    if (size <= 0)
        return;
    snprintf(out, size_t(size), "%s", name ? name : "");
}

// Name of the first entry of the list whose data is the pointer, or null.
const char* NameOfData(V3DLIST* list, void* data) {
    if (!list)
        return nullptr;
    // A node without a name answers V3D_LIST_UNNAMED, so null means that the list is missing or
    // does not hold the pointer.
    for (V3DLISTNODE* node = list->head; node; node = node->next)
        if (node->data == data)
            return node->name ? node->name : V3D_LIST_UNNAMED;
    return nullptr;
}

// Group nodes carry no name; the id sits in the node's value, so groups are looked up by number.
V3DLISTNODE* GroupNode(int id) {
    if (!g_trees.groups)
        return nullptr;
    for (V3DLISTNODE* node = g_trees.groups->head; node; node = node->next)
        if (node->value == id)
            return node;
    return nullptr;
}

// Exact, case-sensitive match; nodes without a name are skipped.
V3DLISTNODE* NamedNode(V3DLIST* list, const char* name) {
    if (!list || !name)
        return nullptr;
    for (V3DLISTNODE* node = list->head; node; node = node->next)
        if (node->name && strcmp(node->name, name) == 0)
            return node;
    return nullptr;
}

// Frees the membership list and the record only. The types keep the groupId that
// V3D_AddCollectionToGroup gave them.
void FreeGroup(V3DTREEGROUP* group) {
    if (!group)
        return;
    V3D_ListDestroy(group->collections);
    V3D_Free(group);
}

// Starts from the first point, so the area must have at least one; V3D_CreateTreeArea refuses
// fewer. Points (5, 5) and (2, 9) give x 2 to 5 and y 5 to 9.
void AreaRectangle(V3DTREEAREA* area) {
    const int32_t* p = area->points;
    area->x0 = area->x1 = p[0];
    area->y0 = area->y1 = p[1];
    for (int i = 1; i < area->count; ++i) {
        const int32_t x = p[2 * i], y = p[2 * i + 1];
        // The minimum never exceeds the maximum here, so a value below the one cannot also lie
        // above the other and the else is enough.
        if (x < area->x0)
            area->x0 = x;
        else if (x > area->x1)
            area->x1 = x;
        if (y < area->y0)
            area->y0 = y;
        else if (y > area->y1)
            area->y1 = y;
    }
}

// The bit is a mask (1, 2, 4), not a position; the other flags of the tree stay as they are.
void SetBit(V3DTREE* tree, int bit, int on) {
    if (!tree)
        return;
    if (on)
        tree->flags |= bit;
    else
        tree->flags &= ~bit;
}

int GetBit(const V3DTREE* tree, int bit) {
    return tree && (tree->flags & bit) ? 1 : 0;
}

}  // namespace

// --- types -----------------------------------------------------------------------------------------------------------

int V3D_GetTreeTypeCount() {
    return g_trees.types ? g_trees.types->count : 0;
}

// Position and index differ once a type has been deleted: with indices 0, 1, 2, deleting 0 and
// adding a type gives the list 1, 2, 0, so position 0 answers 1.
int V3D_GetTreeTypeIndexAt(int position) {
    int32_t value = -1;
    if (!g_trees.types || !V3D_ListGetAt(g_trees.types, position, &value, nullptr))
        return -1;
    return value;
}

V3DTREETYPE* V3D_GetTreeTypeAt(int position) {
    void* data = nullptr;
    if (!g_trees.types || !V3D_ListGetAt(g_trees.types, position, nullptr, &data))
        return nullptr;
    return static_cast<V3DTREETYPE*>(data);
}

V3DTREETYPE* V3D_FindTreeType(const char* name) {
    V3DLISTNODE* node = NamedNode(g_trees.types, name);
    return node ? static_cast<V3DTREETYPE*>(node->data) : nullptr;
}

int V3D_GetTreeTypeName(char* out, V3DTREETYPE* type, int size) {
    const char* name = NameOfData(g_trees.types, type);
    if (!out || !name || size <= 0)
        return 0;
    CopyName(out, name, size);
    return 1;
}

// Names are unique. When the name is taken or an argument is null, the record is neither stored
// nor freed nor given an index, and nothing is reported back.
void V3D_AddTreeType(const char* name, V3DTREETYPE* type) {
    if (!g_trees.types || !type || !name || NamedNode(g_trees.types, name))
        return;
    // Takes the lowest index not in use, so gaps left by deleted types are filled: with 0, 1 and 3
    // taken the new type gets 2.
    int index = 0;
    while (V3D_ListFindValue(index, g_trees.types, nullptr) >= 0)
        ++index;
    type->typeIndex = index;
    V3D_ListAddTail(g_trees.types, name, index, type);
}

// Collections refer to types by name, so their entries stay behind and V3D_AddCollectionToGroup
// passes over names it no longer finds.
int V3D_DeleteTreeType(const char* name) {
    V3DLISTNODE* node = NamedNode(g_trees.types, name);
    if (!node)
        return -1;
    auto* type = static_cast<V3DTREETYPE*>(node->data);
    V3D_ListRemoveNode(g_trees.types, node);
    // The batch holds a pointer to the type, so it has to go before the type is freed.
    if (g_trees.batches)
        for (V3DLISTNODE* b = g_trees.batches->head; b; b = b->next) {
            auto* batch = static_cast<V3DTREEBATCH*>(b->data);
            if (batch && batch->type == type) {
                V3D_ListRemoveNode(g_trees.batches, b);
                V3D_Free(batch);
                // The walk must end here: b has just been taken out of the list, and going on
                // would read its next link.
                break;
            }
        }
    V3D_FreeTreeType(type);
    return 0;
}

// Goes from the users to the used: pages first, then batches, which point at types, then the
// types. Groups and collections are left alone.
void V3D_ClearTreeTypes() {
    if (g_trees.lodTree)
        V3D_ReleaseTreePages();
    if (g_trees.batches) {
        V3D_ListDestroyFree(g_trees.batches);
        g_trees.batches = V3D_ListCreate();
    }
    if (g_trees.types) {
        // The nodes must outlive this loop, which reads their next links, so the list is destroyed
        // only after the records are freed.
        for (V3DLISTNODE* node = g_trees.types->head; node; node = node->next)
            V3D_FreeTreeType(static_cast<V3DTREETYPE*>(node->data));
        V3D_ListDestroy(g_trees.types);
        // An empty list has to take the old one's place, because V3D_AddTreeType ignores its call
        // when there is none.
        g_trees.types = V3D_ListCreate();
    }
}

// The copy belongs to the caller and is in no list until V3D_AddTreeType takes it.
V3DTREETYPE* V3D_CopyTreeType(const V3DTREETYPE* type) {
    if (!type)
        return nullptr;
    auto* copy = static_cast<V3DTREETYPE*>(V3D_Malloc(sizeof(V3DTREETYPE)));
    if (!copy)
        return nullptr;
    // Fields not set below stay zero, among them loaded and shapes.
    memset(copy, 0, sizeof(*copy));
    copy->folder = type->folder;
    memcpy(copy->path, type->path, sizeof(copy->path));
    memcpy(copy->bounds, type->bounds, sizeof(copy->bounds));
    copy->halfHeight = type->halfHeight;
    copy->radius = type->radius;
    copy->spare = type->spare;
    copy->hasShapes = type->hasShapes;
    copy->lodCount = type->lodCount;
    copy->canopy = type->canopy;
    // Only the number of shapes comes over, not the shapes, so V3D_GetTreeShape answers null for a
    // fresh copy.
    copy->shapeCount = type->shapeCount;
    // The copy draws like its source, so it switches meshes at the same distances.
    copy->lod1Distance = type->lod1Distance;
    copy->lod2Distance = type->lod2Distance;
    copy->headerRead = 1;
    copy->copy = 1;
    copy->groupId = -1;
    // Provisional: V3D_AddTreeType overwrites it with the lowest free index.
    copy->typeIndex = V3D_GetTreeTypeCount();
    return copy;
}

int V3D_TreeTypeHasShapes(const V3DTREETYPE* type) {
    return type ? type->hasShapes : 0;
}
// From here on V3D_GetTreeShape answers null, while V3D_GetTreeShapeCount still gives the old
// number.
void V3D_DisableTreeTypeShapes(V3DTREETYPE* type) {
    if (type)
        type->hasShapes = 0;
}
int V3D_GetTreeShapeCount(const V3DTREETYPE* type) {
    return type ? type->shapeCount : 0;
}
// Points into the type's own array, so the result must not be freed or kept longer than the type.
V3DTREESHAPE* V3D_GetTreeShape(V3DTREETYPE* type, int index) {
    if (!type || !type->hasShapes || !type->loaded || !type->shapes || index < 0 || index >= type->shapeCount)
        return nullptr;
    return &type->shapes[index];
}
// The result only tells whether there was a type, so out may be null; otherwise it receives six
// floats.
int V3D_GetTreeTypeBounds(const V3DTREETYPE* type, float out[6]) {
    if (!type)
        return 0;
    if (out)
        memcpy(out, type->bounds, sizeof(type->bounds));
    return 1;
}
const char* V3D_GetTreeTypePath(const V3DTREETYPE* type) {
    return type ? type->path : nullptr;
}
int V3D_GetTreeTypeIndex(const V3DTREETYPE* type) {
    return type ? type->typeIndex : -1;
}
int V3D_GetTreeTypeGroup(const V3DTREETYPE* type) {
    return type ? type->groupId : -1;
}
void V3D_SetTreeTypeGroup(V3DTREETYPE* type, int id) {
    if (type)
        type->groupId = id;
}
float V3D_GetTreeTypeSpare(const V3DTREETYPE* type) {
    return type ? type->spare : 0.0f;
}
float V3D_GetTreeTypeHeight(const V3DTREETYPE* type) {
    return type ? 2.0f * type->halfHeight : 0.0f;
}
float V3D_GetTreeTypeHalfHeight(const V3DTREETYPE* type) {
    return type ? type->halfHeight : 0.0f;
}
// Also changes V3D_GetTreeTypeHeight, which is worked out as twice this value: 4.5 here reads as 9
// there.
void V3D_SetTreeTypeHalfHeight(V3DTREETYPE* type, float value) {
    if (type)
        type->halfHeight = value;
}
float V3D_GetTreeTypeRadius(const V3DTREETYPE* type) {
    return type ? type->radius : 0.0f;
}
void V3D_SetTreeTypeRadius(V3DTREETYPE* type, float value) {
    if (type)
        type->radius = value;
}

// --- collections -----------------------------------------------------------------------------------------------------

int V3D_GetTreeCollectionCount() {
    return g_trees.collections ? g_trees.collections->count : 0;
}

V3DTREECOLLECTION* V3D_FindTreeCollection(const char* name) {
    V3DLISTNODE* node = NamedNode(g_trees.collections, name);
    return node ? static_cast<V3DTREECOLLECTION*>(node->data) : nullptr;
}

V3DTREECOLLECTION* V3D_GetTreeCollectionAt(int position) {
    void* data = nullptr;
    if (!g_trees.collections || !V3D_ListGetAt(g_trees.collections, position, nullptr, &data))
        return nullptr;
    return static_cast<V3DTREECOLLECTION*>(data);
}

// On 0 the collection still belongs to the caller. The list is made on first use, even when the
// call then refuses the entry.
int V3D_AddTreeCollection(const char* name, V3DTREECOLLECTION* collection) {
    if (!g_trees.collections)
        g_trees.collections = V3D_ListCreate();
    if (!name || !collection || NamedNode(g_trees.collections, name))
        return 0;
    return V3D_ListAddTail(g_trees.collections, name, 0, collection) ? 1 : 0;
}

// All zero means no entries and null arrays, a state TreeCollectionClearEntries can handle. The
// record is not listed until V3D_AddTreeCollection.
V3DTREECOLLECTION* V3D_NewTreeCollection() {
    auto* collection = static_cast<V3DTREECOLLECTION*>(V3D_Malloc(sizeof(V3DTREECOLLECTION)));
    if (collection)
        memset(collection, 0, sizeof(*collection));
    return collection;
}

int V3D_GetTreeCollectionName(char* out, int size, V3DTREECOLLECTION* collection) {
    const char* name = NameOfData(g_trees.collections, collection);
    if (!name || !out || size <= 0)
        return 0;
    CopyName(out, name, size);
    return 1;
}

// Empties the record but keeps it, so it can be filled again. The collection must not be null.
void TreeCollectionClearEntries(V3DTREECOLLECTION* collection) {
    V3D_Free(collection->offsets);
    V3D_Free(collection->angles);
    if (collection->names) {
        // Each name is a block of its own, and count says how many there are, so this runs before
        // the array is freed and count is reset.
        for (int i = 0; i < collection->count; ++i)
            V3D_Free(collection->names[i]);
        V3D_Free(collection->names);
    }
    collection->offsets = nullptr;
    collection->angles = nullptr;
    collection->names = nullptr;
    collection->count = 0;
}

// Does not take the record out of the collection list or the groups; V3D_DeleteTreeCollection does
// that first.
void V3D_FreeTreeCollection(V3DTREECOLLECTION* collection) {
    if (!collection)
        return;
    TreeCollectionClearEntries(collection);
    V3D_Free(collection);
}

int V3D_DeleteTreeCollection(const char* name) {
    V3DLISTNODE* node = NamedNode(g_trees.collections, name);
    if (!node)
        return 0;
    auto* collection = static_cast<V3DTREECOLLECTION*>(node->data);
    // Each group may hold a pointer to the collection, so the entries go while the record still
    // exists. This also lowers the group totals by the weights removed.
    if (g_trees.groups)
        for (V3DLISTNODE* group = g_trees.groups->head; group; group = group->next)
            V3D_RemoveCollectionFromGroup(group->value, name);
    V3D_ListRemoveNode(g_trees.collections, node);
    V3D_FreeTreeCollection(collection);
    return 1;
}

int V3D_DeleteTreeCollectionRecord(V3DTREECOLLECTION* collection) {
    const char* name = NameOfData(g_trees.collections, collection);
    if (!name)
        return 0;
    // The name found belongs to the list node that the deletion removes, so the call works from a
    // local copy.
    char copy[V3D_TREE_PATH];
    CopyName(copy, name, sizeof(copy));
    return V3D_DeleteTreeCollection(copy);
}

// --- groups ----------------------------------------------------------------------------------------------------------

int V3D_GetTreeGroupCount() {
    return g_trees.groups ? g_trees.groups->count : 0;
}

V3DTREEGROUP* V3D_FindTreeGroup(int id) {
    V3DLISTNODE* node = GroupNode(id);
    return node ? static_cast<V3DTREEGROUP*>(node->data) : nullptr;
}

V3DTREEGROUP* V3D_GetTreeGroup(int id) {
    return V3D_FindTreeGroup(id);
}

// 0 is free to mean "none", because V3D_CreateTreeGroup accepts only ids from 1 up.
int V3D_GetTreeGroupIdAt(int position) {
    int32_t value = 0;
    if (!g_trees.groups || !V3D_ListGetAt(g_trees.groups, position, &value, nullptr))
        return 0;
    return value;
}

int V3D_CreateTreeGroup(int id) {
    if (id < 1)
        return -1;
    if (!g_trees.groups)
        g_trees.groups = V3D_ListCreate();
    // An existing group is a success and keeps its name, members and total.
    if (GroupNode(id))
        return id;
    auto* group = static_cast<V3DTREEGROUP*>(V3D_Malloc(sizeof(V3DTREEGROUP)));
    if (!group)
        return -1;
    memset(group, 0, sizeof(*group));
    group->collections = V3D_ListCreate();
    snprintf(group->name, sizeof(group->name), "Group %d", id);
    // Keeps the list in ascending id order by inserting before the first larger id. With 2, 5 and
    // 9 present, 7 goes before 9 and 10 goes to the tail.
    V3DLISTNODE* after = g_trees.groups->head;
    while (after && after->value <= id)
        after = after->next;
    if (after)
        V3D_ListInsertBefore(g_trees.groups, after, nullptr, id, group);
    else
        V3D_ListAddTail(g_trees.groups, nullptr, id, group);
    return id;
}

int V3D_DeleteTreeGroup(int id) {
    V3DLISTNODE* node = GroupNode(id);
    if (!node)
        return -1;
    auto* group = static_cast<V3DTREEGROUP*>(node->data);
    V3D_ListRemoveNode(g_trees.groups, node);
    FreeGroup(group);
    return 0;
}

void V3D_DeleteAllTreeGroups() {
    if (!g_trees.groups)
        return;
    for (V3DLISTNODE* node = g_trees.groups->head; node; node = node->next)
        FreeGroup(static_cast<V3DTREEGROUP*>(node->data));
    V3D_ListDestroy(g_trees.groups);
    // Unlike the type list, this one is not made anew here; V3D_CreateTreeGroup does so when
    // needed.
    g_trees.groups = nullptr;
}

// A collection's weight in a group is its entry's value, and the group's total is the sum of the
// weights. Adding A twice and B once gives A 2, B 1 and a total of 3.
int V3D_AddCollectionToGroup(const char* name, int id) {
    V3DTREEGROUP* group = V3D_FindTreeGroup(id);
    V3DTREECOLLECTION* collection = V3D_FindTreeCollection(name);
    if (!group || !collection)
        return -1;
    if (V3DLISTNODE* entry = NamedNode(group->collections, name)) {
        ++entry->value;
        ++group->total;
        return 0;
    }
    V3D_ListAddTail(group->collections, name, 1, collection);
    // Done only when the collection first enters the group. A type has room for one group id, so a
    // type reached through several groups keeps the latest one.
    for (int i = 0; i < collection->count; ++i)
        if (V3DTREETYPE* type = collection->names ? V3D_FindTreeType(collection->names[i]) : nullptr)
            type->groupId = id;
    ++group->total;
    return 0;
}

// Takes the whole entry out, however often it was added. The types keep their groupId.
int V3D_RemoveCollectionFromGroup(int id, const char* name) {
    V3DTREEGROUP* group = V3D_FindTreeGroup(id);
    V3DLISTNODE* entry = group ? NamedNode(group->collections, name) : nullptr;
    if (!entry)
        return 0;
    // Must come before the node is removed, since the weight is stored in it.
    group->total -= entry->value;
    V3D_ListRemoveNode(group->collections, entry);
    return 1;
}

// Meant for k from 0 to the total less 1, where each collection answers for as many values as its
// weight. With A 2 and B 1, k of 0 or 1 gives A, 2 gives B and 3 gives null.
V3DTREECOLLECTION* V3D_PickTreeCollection(int id, int k) {
    // A negative k is turned away here; otherwise it would lie below the first sum and pick the
    // first collection.
    V3DTREEGROUP* group = k < 0 ? nullptr : V3D_FindTreeGroup(id);
    if (!group)
        return nullptr;
    // 64 bits wide, so adding up large weights cannot overflow.
    int64_t sum = 0;
    for (V3DLISTNODE* node = group->collections->head; node; node = node->next) {
        sum += node->value;
        if (k < sum)
            return static_cast<V3DTREECOLLECTION*>(node->data);
    }
    return nullptr;
}

int V3D_GetTreeGroupTotal(int id) {
    V3DTREEGROUP* group = V3D_FindTreeGroup(id);
    return group ? group->total : 0;
}

void V3D_SetTreeGroupName(int id, const char* name) {
    if (V3DTREEGROUP* group = V3D_FindTreeGroup(id))
        CopyName(group->name, name, sizeof(group->name));
}

// --- areas -----------------------------------------------------------------------------------------------------------

V3DTREEAREA* V3D_CreateTreeArea(const int32_t* points, int n) {
    // Far beyond any real polygon; keeps the block size well inside an int.
    constexpr int kMaxPoints = 1 << 20;
    if (!points || n < 1 || n > kMaxPoints)
        return nullptr;
    // Record and points share one block, so a single free releases both. Four points add 32 bytes
    // behind the record.
    const size_t bytes = sizeof(V3DTREEAREA) + size_t(n) * 2 * sizeof(int32_t);
    auto* area = static_cast<V3DTREEAREA*>(V3D_Malloc(bytes));
    if (!area)
        return nullptr;
    memset(area, 0, sizeof(*area));
    area->subAreas = V3D_ListCreate();
    // An area starts as an outermost one, with value 1; V3D_AddTreeSubArea changes this when it is
    // nested.
    area->value = 1;
    area->count = n;
    area->points = reinterpret_cast<int32_t*>(area + 1);
    memcpy(area->points, points, size_t(n) * 2 * sizeof(int32_t));
    AreaRectangle(area);
    return area;
}

// Reads exactly count pairs. The block was sized for that count, so a polygon with another number
// of points needs a new area.
void V3D_SetTreeAreaPoints(V3DTREEAREA* area, const int32_t* points) {
    if (!area || !points)
        return;
    memcpy(area->points, points, size_t(area->count) * 2 * sizeof(int32_t));
    AreaRectangle(area);
}

void V3D_AddTreeSubArea(V3DTREEAREA* area, V3DTREEAREA* parent) {
    if (!area || !parent)
        return;
    // Values alternate with depth: 1, then 0 inside it, then 1 again. Areas already nested in this
    // one are not adjusted, so nest from the outside inwards.
    area->value = parent->value == 0 ? 1 : 0;
    V3D_ListAddTail(parent->subAreas, nullptr, 0, area);
}

// The area goes back to the caller with the value it had inside the parent.
void V3D_RemoveTreeSubArea(V3DTREEAREA* area, V3DTREEAREA* parent) {
    if (area && parent)
        V3D_ListRemoveData(parent->subAreas, area);
}

// Frees the nested areas too, but does not unlink this one: take it out of its parent or the
// global list first, or a dangling pointer stays there.
void V3D_FreeTreeArea(V3DTREEAREA* area) {
    if (!area)
        return;
    if (area->subAreas)
        for (V3DLISTNODE* node = area->subAreas->head; node; node = node->next)
            V3D_FreeTreeArea(static_cast<V3DTREEAREA*>(node->data));
    V3D_ListDestroy(area->subAreas);
    V3D_Free(area);
}

// Without an area list the call does nothing and the area stays with the caller.
void V3D_AddTreeArea(V3DTREEAREA* area) {
    if (area && g_trees.areas)
        V3D_ListAddTail(g_trees.areas, nullptr, 0, area);
}

void V3D_RemoveTreeArea(V3DTREEAREA* area) {
    if (area && g_trees.areas)
        V3D_ListRemoveData(g_trees.areas, area);
}

V3DLIST* V3D_GetTreeAreaList() {
    return g_trees.areas;
}

V3DTREEAREA* V3D_GetFirstTreeArea() {
    if (!g_trees.areas)
        return nullptr;
    // The cursor lives in the shared list itself, so calling this in the middle of another walk by
    // cursor sends that walk back to the start.
    g_trees.areas->cursor = g_trees.areas->head;
    g_trees.areas->cursorIndex = g_trees.areas->head ? 0 : -1;
    void* data = nullptr;
    return V3D_ListNextData(g_trees.areas, &data) ? static_cast<V3DTREEAREA*>(data) : nullptr;
}

// --- placed trees ----------------------------------------------------------------------------------------------------

void V3D_FreeTree(V3DTREE* tree) {
    if (!tree)
        return;
    if (g_trees.treePool)
        V3D_PoolFree(g_trees.treePool, tree);
    --g_trees.liveTrees;
}

// The angle is in tenths of a degree, 3600 to a turn, and is stored as one of 60 steps of 6
// degrees, rounded down: 905 becomes step 15 and reads back as 900.
void V3D_SetTreeHeading(V3DTREE* tree, float angle) {
    if (!tree)
        return;
    double a = angle;
    // Infinity and NaN have no remainder to convert, and turning NaN into an int is undefined, so
    // they become step 0.
    if (!std::isfinite(a)) {
        tree->headingStep = 0;
        return;
    }
    // The same result as subtracting or adding whole turns one at a time: a positive whole number of turns ends on
    // 3600, not 0.
    const double whole = a;
    a = std::fmod(a, 3600.0);
    if (a < 0)
        a += 3600.0;
    else if (a == 0 && whole > 0)
        a = 3600.0;
    int step = int(a * 60.0 / 3600.0);
    // Holds the step within 0 to 59. A full turn gives 60 and is stored as 59, which reads back as
    // 3540, while an angle of 0 stays step 0.
    tree->headingStep = int8_t(step > 59 ? 59 : step);
}

float V3D_GetTreeHeading(const V3DTREE* tree) {
    return tree ? float(tree->headingStep) / 60.0f * 3600.0f : 0.0f;
}

void V3D_SetTreePosition(V3DTREE* tree, const double position[3]) {
    if (!tree || !position)
        return;
    tree->x = position[0];
    tree->y = position[1];
    tree->z = position[2];
    // The ground height restarts from z in single precision, so a different ground height has to
    // be set after this call.
    tree->groundHeight = float(position[2]);
}

// The setters and getters below share the masks 1, 2 and 4; a change to one must be made in its
// partner too.
void V3D_SetTreeFlag0(V3DTREE* tree, int on) {
    SetBit(tree, 1, on);
}
void V3D_SetTreeNeverPicked(V3DTREE* tree, int on) {
    SetBit(tree, 2, on);
}
void V3D_SetTreeFlag2(V3DTREE* tree, int on) {
    SetBit(tree, 4, on);
}
int V3D_GetTreeFlag0(const V3DTREE* tree) {
    return GetBit(tree, 1);
}
int V3D_GetTreeNeverPicked(const V3DTREE* tree) {
    return GetBit(tree, 2);
}
int V3D_GetTreeFlag2(const V3DTREE* tree) {
    return GetBit(tree, 4);
}
