// Int-keyed lists: V3DLIST headers and nodes with an int32 key in place of the name, without hashing.
#include <cstring>

#include "core/alloc.h"
#include "core/list.h"
#include "core/list_local.h"

namespace {

// A new node linked before `before` (at the tail when null); the cursor moves to it.
V3DLISTNODE* AddKeyed(V3DLIST* list, int32_t key, int32_t value, void* data, V3DLISTNODE* before) {
    if (!list)
        return nullptr;
    V3DLISTNODE* node = V3D_ListAllocBareNode();
    if (!node)
        return nullptr;
    // Fields not assigned below start out as zero, whatever the allocator returned.
    std::memset(node, 0, sizeof(*node));
    node->key = key;
    node->value = value;
    node->data = data;
    V3D_ListLinkBefore(list, node, before);
    // The cursor rests on the new node, so a following V3D_KeyListNext returns this entry first.
    list->cursor = node;
    return node;
}

// Unlinks and frees a node. A cursor on the removed node moves to its successor, so it never dangles.
void Unlink(V3DLIST* list, V3DLISTNODE* node) {
    // Must run before the node is unlinked and freed, while its next pointer can still be read.
    // Removing the tail leaves the cursor null, which the wrapping steps take as a restart.
    if (list->cursor == node)
        list->cursor = node->next;
    V3D_ListUnlinkChain(list, node);
    V3D_ListFreeBareNode(node);
}

// Frees the nodes without unlinking them one by one, then resets the header so the list can be
// filled again. With freeData set, no two nodes may hold the same data pointer, or it would be
// freed twice.
void FreeAll(V3DLIST* list, bool freeData) {
    V3DLISTNODE* node = list->head;
    while (node) {
        V3DLISTNODE* next = node->next;
        if (freeData && node->data)
            V3D_FreeHook(node->data);
        V3D_ListFreeBareNode(node);
        node = next;
    }
    list->count = 0;
    list->head = list->tail = list->cursor = nullptr;
}

// Walks the whole list, so duplicates go too, not just the first match.
template <typename Match>
void RemoveMatching(V3DLIST* list, bool freeData, Match match) {
    if (!list)
        return;
    V3DLISTNODE* node = list->head;
    while (node) {
        // Read ahead of the removal, because Unlink frees the node.
        V3DLISTNODE* next = node->next;
        if (match(node)) {
            if (freeData && node->data)
                V3D_FreeHook(node->data);
            Unlink(list, node);
        }
        node = next;
    }
}

// Walks from the nearer end and leaves the cursor alone. With 10 entries, index 4 takes four steps
// from the head and index 7 takes two back from the tail.
V3DLISTNODE* NodeAt(V3DLIST* list, int index) {
    if (!list || index < 0 || index >= list->count)
        return nullptr;
    V3DLISTNODE* node;
    if (index < list->count / 2) {
        node = list->head;
        for (int i = 0; i < index; ++i)
            node = node->next;
    } else {
        node = list->tail;
        for (int i = list->count - 1; i > index; --i)
            node = node->prev;
    }
    return node;
}

// Returns the entry under the cursor, then moves on. At the end it returns 0 and leaves the
// outputs untouched; an entry whose key is 0 returns the same number.
int32_t StepForward(V3DLIST* list, int32_t* value, void** data) {
    V3DLISTNODE* node = list->cursor;
    if (!node)
        return 0;
    list->cursor = node->next;
    if (value)
        *value = node->value;
    if (data)
        *data = node->data;
    return node->key;
}

// Also reads before moving, so changing direction does not repeat an entry: in A, B, C with the
// cursor on A, a forward step returns A, and a backward step then returns B.
int32_t StepBack(V3DLIST* list, int32_t* value, void** data) {
    V3DLISTNODE* node = list->cursor;
    if (!node)
        return 0;
    list->cursor = node->prev;
    if (value)
        *value = node->value;
    if (data)
        *data = node->data;
    return node->key;
}

}  // namespace

V3DLIST* V3D_KeyListCreate() {
    return V3D_ListAllocHeader();
}

void V3D_KeyListDestroy(V3DLIST* list) {
    if (!list)
        return;
    FreeAll(list, false);
    V3D_ListFreeHeader(list);
}

void V3D_KeyListDestroyFree(V3DLIST* list) {
    if (!list)
        return;
    FreeAll(list, true);
    V3D_ListFreeHeader(list);
}

void V3D_KeyListClear(V3DLIST* list) {
    if (list)
        FreeAll(list, false);
}

void V3D_KeyListClearFree(V3DLIST* list) {
    if (list)
        FreeAll(list, true);
}

// The copy shares the data pointers with the original, so at most one of the two lists may be
// released with its data. The cursor position is not carried over.
V3DLIST* V3D_KeyListClone(V3DLIST* list) {
    if (!list)
        return nullptr;
    V3DLIST* copy = V3D_KeyListCreate();
    if (!copy)
        return nullptr;
    for (const V3DLISTNODE* node = list->head; node; node = node->next) {
        if (!AddKeyed(copy, node->key, node->value, node->data, nullptr)) {
            // The data still belongs to the original list, so only the partial copy's nodes and
            // header are released.
            V3D_KeyListDestroy(copy);
            return nullptr;
        }
    }
    return copy;
}

V3DLISTNODE* V3D_KeyListAddHead(V3DLIST* list, int32_t key, int32_t value, void* data) {
    // The null test has to come first here because list->head is read before AddKeyed can check
    // the list.
    return list ? AddKeyed(list, key, value, data, list->head) : nullptr;
}

V3DLISTNODE* V3D_KeyListAddTail(V3DLIST* list, int32_t key, int32_t value, void* data) {
    return AddKeyed(list, key, value, data, nullptr);
}

V3DLISTNODE* V3D_KeyListInsertAfterIndex(V3DLIST* list, int index, void* data) {
    if (!list || index < 0)
        return nullptr;
    // An index at or past the last entry appends. With 5 entries, index 1 inserts before the entry
    // at index 2, while 4 or 9 adds at the tail.
    V3DLISTNODE* at = index < list->count - 1 ? NodeAt(list, index) : nullptr;
    return AddKeyed(list, 1, 0, data, at ? at->next : nullptr);
}

// Relies on the keys already being in ascending order. In 10, 20, 30 a new 20 goes before the
// existing 20, but a new 30 goes after the tail, since only smaller keys enter the search.
V3DLISTNODE* V3D_KeyListAddSorted(V3DLIST* list, int32_t key, void* data) {
    if (!list)
        return nullptr;
    V3DLISTNODE* before = nullptr;
    if (!list->head || key <= list->head->key) {
        before = list->head;
    } else if (key < list->tail->key) {
        before = list->head->next;
        while (before && before->key < key)
            before = before->next;
    }
    return AddKeyed(list, key, 0, data, before);
}

void V3D_KeyListRemoveCurrent(V3DLIST* list) {
    if (!list)
        return;
    // Targets the entry the last forward step returned, which is the one before the cursor. A null
    // cursor means that step returned the tail; a cursor on the head removes nothing.
    V3DLISTNODE* node = list->cursor ? list->cursor->prev : list->tail;
    if (node)
        Unlink(list, node);
}

void V3D_KeyListRemoveKey(V3DLIST* list, int32_t key) {
    RemoveMatching(list, false, [key](const V3DLISTNODE* n) { return n->key == key; });
}

void V3D_KeyListRemoveKeyFree(V3DLIST* list, int32_t key) {
    RemoveMatching(list, true, [key](const V3DLISTNODE* n) { return n->key == key; });
}

// Compares pointers only and does not free the data; passing null removes the entries that hold no
// data.
void V3D_KeyListRemoveData(V3DLIST* list, void* data) {
    RemoveMatching(list, false, [data](const V3DLISTNODE* n) { return n->data == data; });
}

// The node must belong to this list; membership is not checked.
void V3D_KeyListRemoveNode(V3DLIST* list, V3DLISTNODE* node) {
    if (list && node)
        Unlink(list, node);
}

void V3D_KeyListRemoveAt(V3DLIST* list, int index) {
    if (V3DLISTNODE* node = NodeAt(list, index))
        Unlink(list, node);
}

void V3D_KeyListRewind(V3DLIST* list) {
    if (list)
        list->cursor = list->head;
}

void V3D_KeyListToTail(V3DLIST* list) {
    if (list)
        list->cursor = list->tail;
}

int32_t V3D_KeyListNext(V3DLIST* list, int32_t* value, void** data) {
    return list ? StepForward(list, value, data) : 0;
}

int32_t V3D_KeyListNextWrap(V3DLIST* list, int32_t* value, void** data) {
    if (!list || !list->head)
        return 0;
    // After the tail the next call starts again at the head, so a loop over a non-empty list needs
    // its own stopping condition.
    if (!list->cursor)
        list->cursor = list->head;
    return StepForward(list, value, data);
}

void V3D_KeyListSkip(V3DLIST* list) {
    V3D_KeyListNextWrap(list, nullptr, nullptr);
}

int32_t V3D_KeyListPrev(V3DLIST* list, void** data) {
    return list ? StepBack(list, nullptr, data) : 0;
}

int32_t V3D_KeyListPrevWrap(V3DLIST* list, int32_t* value, void** data) {
    if (!list || !list->tail)
        return 0;
    if (!list->cursor)
        list->cursor = list->tail;
    return StepBack(list, value, data);
}

void V3D_KeyListSkipBack(V3DLIST* list) {
    V3D_KeyListPrevWrap(list, nullptr, nullptr);
}

int32_t V3D_KeyListGetAt(int index, V3DLIST* list, void** data) {
    V3DLISTNODE* node = NodeAt(list, index);
    if (!node)
        return 0;
    // The cursor stays on the entry found, so a following V3D_KeyListNext returns it again.
    list->cursor = node;
    if (data)
        *data = node->data;
    return node->key;
}

namespace {

// Returns the 0-based position of the first match and puts the cursor on it. A miss returns -1 and
// changes neither the cursor nor the output.
template <typename Match>
int FindForward(V3DLIST* list, void** data, Match match) {
    if (!list)
        return -1;
    int index = 0;
    for (V3DLISTNODE* n = list->head; n; n = n->next, ++index) {
        if (match(n)) {
            list->cursor = n;
            if (data)
                *data = n->data;
            return index;
        }
    }
    return -1;
}

}  // namespace

int V3D_KeyListFind(int32_t key, V3DLIST* list, void** data) {
    return FindForward(list, data, [key](const V3DLISTNODE* n) { return n->key == key; });
}

int V3D_KeyListFindValue(int32_t value, V3DLIST* list, void** data) {
    return FindForward(list, data, [value](const V3DLISTNODE* n) { return n->value == value; });
}

int V3D_KeyListFindFromTail(int32_t key, V3DLIST* list, int32_t* value, void** data) {
    if (!list)
        return -1;
    // Counting down from the last position keeps the result relative to the head: for keys 5, 7, 5
    // a search for 5 returns 2 here and 0 from V3D_KeyListFind.
    int index = list->count - 1;
    for (V3DLISTNODE* n = list->tail; n; n = n->prev, --index) {
        if (n->key == key) {
            list->cursor = n;
            if (value)
                *value = n->value;
            if (data)
                *data = n->data;
            return index;
        }
    }
    return -1;
}
