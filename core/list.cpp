// The list system (heap and pools) and the named, hashed V3DLIST operations.
#include "core/list.h"

#include <cstring>

#include "core/alloc.h"
#include "core/list_local.h"
#include "platform/os/files.h"
#include "platform/os/heap.h"

const char* const V3D_LIST_UNNAMED = "_@@_";

namespace {

// Names of this length or more live on the list heap; shorter ones share the node pool (in a second node block).
constexpr size_t kShortNameLimit = 32;
static_assert(sizeof(V3DLISTNODE) >= kShortNameLimit, "a node block must hold a short name");

// The chunks are sized to fill 16 (headers) and 8 (nodes) pages less 52 bytes of heap bookkeeping. The records are
// larger than on 32-bit (pointers take 8 bytes), so the counts come from the real sizes rather than 284 and 32 bytes.
constexpr size_t kHeaderChunkPages = 16;
constexpr size_t kNodeChunkPages = 8;
constexpr size_t kChunkOverhead = 52;
constexpr size_t kHeapInitialPages = 128;

struct ListSystem {
    bool started = false;
    os::Heap* heap = nullptr;
    V3DPOOL* headerPool = nullptr;
    V3DPOOL* nodePool = nullptr;
    VFDIR* defaultScanDir = nullptr;
};
ListSystem g_lists;

int ChunkBlocks(size_t pages, size_t blockSize) {
    return static_cast<int>((pages * os::PageSize() - kChunkOverhead) / blockSize);
}

// ---- Node storage -------------------------------------------------------------------------------------------------

// A node with its own copy of the name (or none) and the hash word filled in; null when out of memory. Without the
// list system a short name shares one hook block with its node, sized as two node blocks so that both halves can
// join the node pool if the system starts before the entry is removed.
V3DLISTNODE* V3D_ListNewNode(const char* name, size_t length) {
    V3DLISTNODE* node = nullptr;
    char* copy = nullptr;
    if (!name) {
        node = g_lists.started ? static_cast<V3DLISTNODE*>(V3D_PoolAlloc(g_lists.nodePool))
                               : static_cast<V3DLISTNODE*>(V3D_MallocHook(sizeof(V3DLISTNODE)));
        if (!node)
            return nullptr;
        node->name = nullptr;
        return node;
    }
    if (length >= kShortNameLimit) {
        node = g_lists.started ? static_cast<V3DLISTNODE*>(V3D_PoolAlloc(g_lists.nodePool))
                               : static_cast<V3DLISTNODE*>(V3D_MallocHook(sizeof(V3DLISTNODE)));
        if (!node)
            return nullptr;
        copy =
            static_cast<char*>(g_lists.started ? os::HeapAlloc(g_lists.heap, length + 1) : V3D_MallocHook(length + 1));
        if (!copy) {
            if (g_lists.started) {
                V3D_PoolFree(g_lists.nodePool, node);
            } else {
                V3D_FreeHook(node);
            }
            return nullptr;
        }
    } else if (g_lists.started) {
        node = static_cast<V3DLISTNODE*>(V3D_PoolAlloc(g_lists.nodePool));
        if (!node)
            return nullptr;
        copy = static_cast<char*>(V3D_PoolAlloc(g_lists.nodePool));
        if (!copy) {
            V3D_PoolFree(g_lists.nodePool, node);
            return nullptr;
        }
    } else {
        node = static_cast<V3DLISTNODE*>(V3D_MallocHook(2 * sizeof(V3DLISTNODE)));
        if (!node)
            return nullptr;
        copy = reinterpret_cast<char*>(node + 1);
    }
    std::memcpy(copy, name, length + 1);
    node->name = copy;
    node->hash = V3D_HashString(copy);
    return node;
}

// Frees a node and its name storage, by the rules it was made under.
void V3D_ListFreeNode(V3DLISTNODE* node) {
    if (char* name = node->name) {
        if (std::strlen(name) >= kShortNameLimit) {
            if (g_lists.heap) {
                os::HeapFree(g_lists.heap, name);
            } else {
                V3D_FreeHook(name);
            }
        } else if (g_lists.nodePool) {
            V3D_PoolFree(g_lists.nodePool, name);
        } else {
            V3D_FreeHook(node);  // the name lives in the node's own block
            return;
        }
    }
    if (g_lists.nodePool) {
        V3D_PoolFree(g_lists.nodePool, node);
    } else {
        V3D_FreeHook(node);
    }
}

// ---- Chain helpers ------------------------------------------------------------------------------------------------

V3DLISTNODE*& BucketOf(V3DLIST* list, uint32_t hash) {
    return list->buckets[hash & (V3D_LIST_BUCKETS - 1)];
}

// ---- Lookup index -------------------------------------------------------------------------------------------------
// Past kIndexFrom entries a list also chains its nodes through a slot array of at least as many slots as entries.
// Every lookup walks the index when there is one and the 64 buckets otherwise; both hold the nodes of one hash
// newest first, so either answers the same. The buckets stay complete so that their layout never depends on the
// list's history.
constexpr int32_t kIndexFrom = V3D_LIST_BUCKETS;
constexpr uint32_t kIndexMinSlots = 256;

// The slot of a hash: Fibonacci hashing spreads the low-entropy words of similar names over the slots.
V3DLISTNODE*& SlotOf(const V3DLIST* list, uint32_t hash) {
    return list->index[(hash * 0x9E3779B1u) >> (32 - __builtin_ctz(list->indexSlots))];
}

// The first node of the chain a lookup of the hash walks, and the step along it.
V3DLISTNODE* ChainOf(V3DLIST* list, uint32_t hash) {
    return list->index ? SlotOf(list, hash) : BucketOf(list, hash);
}
V3DLISTNODE* ChainNext(const V3DLIST* list, const V3DLISTNODE* node) {
    return list->index ? node->indexNext : node->bucketNext;
}

void FreeIndex(V3DLIST* list) {
    if (!list->index)
        return;
    if (list->indexOnHeap) {
        // Without a heap the array went with the list heap when the system stopped.
        if (g_lists.heap)
            os::HeapFree(g_lists.heap, list->index);
    } else {
        V3D_FreeHook(list->index);
    }
    list->index = nullptr;
    list->indexSlots = 0;
    list->indexOnHeap = 0;
}

// Builds a slot array for the current count from the 64 buckets. A failed allocation keeps the old array (or
// none): lookups stay right, only slower.
void GrowIndex(V3DLIST* list) {
    uint32_t slots = kIndexMinSlots;
    while (slots < uint32_t(list->count) && slots < (1u << 30))
        slots *= 4;
    const size_t bytes = size_t(slots) * sizeof(V3DLISTNODE*);
    void* block = g_lists.started ? os::HeapAlloc(g_lists.heap, bytes) : V3D_MallocHook(bytes);
    if (!block)
        return;
    const uint8_t onHeap = g_lists.started ? 1 : 0;
    FreeIndex(list);
    list->index = static_cast<V3DLISTNODE**>(block);
    list->indexSlots = slots;
    list->indexOnHeap = onHeap;
    std::memset(block, 0, bytes);
    // Each bucket lists its nodes newest first. Pushing them onto the slots reverses that order; turning every slot
    // chain round afterwards restores it for the nodes of each hash (they all come from one bucket).
    for (V3DLISTNODE* bucket : list->buckets) {
        for (V3DLISTNODE* n = bucket; n; n = n->bucketNext) {
            V3DLISTNODE*& slot = SlotOf(list, n->hash);
            n->indexNext = slot;
            slot = n;
        }
    }
    for (uint32_t i = 0; i < slots; ++i) {
        V3DLISTNODE* reversed = nullptr;
        for (V3DLISTNODE* n = list->index[i]; n;) {
            V3DLISTNODE* next = n->indexNext;
            n->indexNext = reversed;
            reversed = n;
            n = next;
        }
        list->index[i] = reversed;
    }
}

bool Changeable(const V3DLIST* list) {
    return list && list->longestName >= 0;
}

// Makes a node for the entry and links it before `before` (at the tail when null); the list changes only on
// success, so a failed add leaves the sequence number and the longest name as they were.
V3DLISTNODE* AddEntry(V3DLIST* list, const char* name, int32_t value, void* data, V3DLISTNODE* before) {
    const size_t length = name ? std::strlen(name) : 0;
    V3DLISTNODE* node = V3D_ListNewNode(name, length);
    if (!node)
        return nullptr;
    if (!name)
        node->hash = list->nextSequence++;
    if (name && static_cast<int64_t>(length) > list->longestName) {
        list->longestName = length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
    }
    V3DLISTNODE*& bucket = BucketOf(list, node->hash);
    node->bucketNext = bucket;
    bucket = node;
    node->indexNext = nullptr;
    if (list->index) {
        V3DLISTNODE*& slot = SlotOf(list, node->hash);
        node->indexNext = slot;
        slot = node;
    }
    node->reserved = 0;
    node->value = value;
    node->data = data;
    V3D_ListLinkBefore(list, node, before);
    if (list->count > kIndexFrom && uint32_t(list->count) > list->indexSlots)
        GrowIndex(list);
    return node;
}

void V3D_ListUnhashNode(V3DLIST* list, V3DLISTNODE* node) {
    V3DLISTNODE** link = &BucketOf(list, node->hash);
    while (*link && *link != node)
        link = &(*link)->bucketNext;
    if (*link)
        *link = node->bucketNext;
    if (list->index) {
        link = &SlotOf(list, node->hash);
        while (*link && *link != node)
            link = &(*link)->indexNext;
        if (*link)
            *link = node->indexNext;
    }
}

// Takes the node off its bucket and the chain and frees it.
void UnlinkAndFree(V3DLIST* list, V3DLISTNODE* node) {
    V3D_ListUnhashNode(list, node);
    V3D_ListUnlinkChain(list, node);
    V3D_ListFreeNode(node);
}

void CursorToHead(V3DLIST* list) {
    list->cursor = list->head;
    list->cursorIndex = list->head ? 0 : -1;
}

bool NameIs(const V3DLISTNODE* node, uint32_t hash, const char* name) {
    return node->name && node->hash == hash && std::strcmp(node->name, name) == 0;
}

// Sorted adds compare with every entry they pass; an unnamed entry (not meant to be in a sorted list) sorts as "".
int CompareName(const char* a, const V3DLISTNODE* node) {
    return std::strcmp(a, node->name ? node->name : "");
}

const char* Report(const V3DLISTNODE* node, int32_t* value, void** data) {
    if (value)
        *value = node->value;
    if (data)
        *data = node->data;
    return node->name ? node->name : V3D_LIST_UNNAMED;
}

void FreeAllNodes(V3DLIST* list, bool freeData) {
    V3DLISTNODE* node = list->head;
    while (node) {
        V3DLISTNODE* next = node->next;
        if (freeData && node->data)
            V3D_FreeHook(node->data);
        V3D_ListFreeNode(node);
        node = next;
    }
}

// Also frees the lookup index: a header is reset only by its own list, never through a view.
void ResetHeader(V3DLIST* list) {
    FreeIndex(list);
    std::memset(list, 0, sizeof(*list));
    list->cursorIndex = -1;
}

// The node at index (in range), found from the nearest of head, tail and cursor; the cursor moves to it.
V3DLISTNODE* WalkTo(V3DLIST* list, int index) {
    const int n = list->count;
    if (!list->cursor) {
        list->cursor = list->head;
        list->cursorIndex = 0;
    }
    const int c = list->cursorIndex;
    V3DLISTNODE* node;
    if (index == 0) {
        node = list->head;
    } else if (index == n - 1) {
        node = list->tail;
    } else if (index == c) {
        node = list->cursor;
    } else if (c < 0) {
        node = nullptr;
        if (index < n / 2) {
            node = list->head;
            for (int i = 0; i < index; ++i)
                node = node->next;
        } else {
            node = list->tail;
            for (int i = 0; i < n - 1 - index; ++i)
                node = node->prev;
        }
    } else if (index > c) {
        const int d = index - c;
        if (d < n - index) {
            node = list->cursor;
            for (int i = 0; i < d; ++i)
                node = node->next;
        } else {
            node = list->tail;
            for (int i = 0; i < n - 1 - index; ++i)
                node = node->prev;
        }
    } else {
        const int d = c - index;
        if (index <= d) {
            node = list->head;
            for (int i = 0; i < index; ++i)
                node = node->next;
        } else {
            node = list->cursor;
            for (int i = 0; i < d; ++i)
                node = node->prev;
        }
    }
    list->cursor = node;
    list->cursorIndex = index;
    return node;
}

}  // namespace

// ---- List system --------------------------------------------------------------------------------------------------

V3DLIST* V3D_ListAllocHeader() {
    void* block = g_lists.started ? V3D_PoolAlloc(g_lists.headerPool) : V3D_MallocHook(sizeof(V3DLIST));
    if (!block)
        return nullptr;
    auto* list = static_cast<V3DLIST*>(block);
    std::memset(list, 0, sizeof(*list));
    list->cursorIndex = -1;
    return list;
}

void V3D_ListFreeHeader(V3DLIST* list) {
    // A header made before the list system started joins the header pool when it is freed while the system runs.
    if (g_lists.started) {
        V3D_PoolFree(g_lists.headerPool, list);
    } else {
        V3D_FreeHook(list);
    }
}

V3DLISTNODE* V3D_ListAllocBareNode() {
    return static_cast<V3DLISTNODE*>(g_lists.started ? V3D_PoolAlloc(g_lists.nodePool)
                                                     : V3D_MallocHook(sizeof(V3DLISTNODE)));
}

void V3D_ListFreeBareNode(V3DLISTNODE* node) {
    if (g_lists.started) {
        V3D_PoolFree(g_lists.nodePool, node);
    } else {
        V3D_FreeHook(node);
    }
}

void V3D_ListSystemInit() {
    V3D_ListSystemShutdown();
    g_lists.heap = os::HeapCreate(kHeapInitialPages * os::PageSize());
    if (!g_lists.heap)
        return;
    g_lists.headerPool = V3D_PoolCreate(g_lists.heap, ChunkBlocks(kHeaderChunkPages, sizeof(V3DLIST)), sizeof(V3DLIST));
    g_lists.nodePool =
        V3D_PoolCreate(g_lists.heap, ChunkBlocks(kNodeChunkPages, sizeof(V3DLISTNODE)), sizeof(V3DLISTNODE));
    if (!g_lists.headerPool || !g_lists.nodePool) {
        // Half a list system would mix pool and hook blocks; run on the hooks instead.
        os::HeapDestroy(g_lists.heap);
        g_lists = ListSystem{};
        return;
    }
    g_lists.started = true;
}

void V3D_ListSystemShutdown() {
    if (!g_lists.started)
        return;
    V3D_PoolDestroy(g_lists.nodePool);
    V3D_PoolDestroy(g_lists.headerPool);
    os::HeapDestroy(g_lists.heap);
    g_lists = ListSystem{};
}

bool V3D_ListSystemStarted() {
    return g_lists.started;
}

VFDIR* V3D_GetDefaultScanDir() {
    return g_lists.defaultScanDir;
}

void V3D_SetDefaultScanDirToMain() {
    g_lists.defaultScanDir = MainArchiveDir;
}

uint32_t V3D_HashString(const char* name) {
    // h = h * 31 + c taken eight bytes at a time: h * 31^8 + c0 * 31^7 + ... + c7 is the same value modulo 2^32,
    // but the eight products are independent, so the chain from one byte to the next no longer sets the pace.
    constexpr uint32_t k1 = 31, k2 = k1 * 31, k3 = k2 * 31, k4 = k3 * 31, k5 = k4 * 31, k6 = k5 * 31, k7 = k6 * 31,
                       k8 = k7 * 31;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
    size_t n = std::strlen(name);
    uint32_t h = 0;
    for (; n >= 8; n -= 8, p += 8) {
        h = h * k8 + (p[0] * k7 + p[1] * k6 + p[2] * k5 + p[3] * k4) + (p[4] * k3 + p[5] * k2 + p[6] * k1 + p[7]);
    }
    if (n >= 4) {
        h = h * k4 + (p[0] * k3 + p[1] * k2 + p[2] * k1 + p[3]);
        n -= 4;
        p += 4;
    }
    for (; n > 0; --n, ++p)
        h = h * 31 + *p;
    return h;
}

uint32_t V3D_HashStringSafe(const char* name) {
    return name ? V3D_HashString(name) : 0;
}

// ---- Whole list ---------------------------------------------------------------------------------------------------

V3DLIST* V3D_ListCreate() {
    return V3D_ListAllocHeader();
}

void V3D_ListDestroy(V3DLIST* list) {
    if (!list)
        return;
    if (Changeable(list)) {
        FreeAllNodes(list, false);
        FreeIndex(list);
    }
    V3D_ListFreeHeader(list);
}

void V3D_ListDestroyFree(V3DLIST* list) {
    if (!list)
        return;
    // A view's entries and data belong to its source; freeing them through it would leave the source dangling.
    if (Changeable(list)) {
        FreeAllNodes(list, true);
        FreeIndex(list);
    }
    V3D_ListFreeHeader(list);
}

void V3D_ListClear(V3DLIST* list) {
    if (!Changeable(list))
        return;
    FreeAllNodes(list, false);
    ResetHeader(list);
}

void V3D_ListClearFree(V3DLIST* list) {
    if (!Changeable(list))
        return;
    FreeAllNodes(list, true);
    ResetHeader(list);
}

V3DLIST* V3D_ListClone(V3DLIST* list) {
    if (!list)
        return nullptr;
    V3DLIST* copy = V3D_ListCreate();
    if (!copy)
        return nullptr;
    for (const V3DLISTNODE* node = list->head; node; node = node->next) {
        if (!AddEntry(copy, node->name, node->value, node->data, nullptr)) {
            V3D_ListDestroy(copy);
            return nullptr;
        }
    }
    return copy;
}

V3DLIST* V3D_ListCreateView(V3DLIST* list) {
    if (!list)
        return nullptr;
    V3DLIST* view = V3D_ListAllocHeader();
    if (!view)
        return nullptr;
    std::memcpy(view, list, sizeof(*view));
    view->longestName = V3D_LIST_VIEW;
    return view;
}

bool V3D_ListIsView(const V3DLIST* list) {
    return list && list->longestName < 0;
}

// ---- Adding -------------------------------------------------------------------------------------------------------

V3DLISTNODE* V3D_ListAddHead(V3DLIST* list, const char* name, int32_t value, void* data) {
    if (!Changeable(list))
        return nullptr;
    V3DLISTNODE* node = AddEntry(list, name, value, data, list->head);
    if (!node)
        return nullptr;
    list->cursor = node;
    list->cursorIndex = 0;
    return node;
}

V3DLISTNODE* V3D_ListAddTail(V3DLIST* list, const char* name, int32_t value, void* data) {
    if (!Changeable(list))
        return nullptr;
    V3DLISTNODE* node = AddEntry(list, name, value, data, nullptr);
    if (!node)
        return nullptr;
    list->cursor = node;
    list->cursorIndex = list->count - 1;
    return node;
}

V3DLISTNODE* V3D_ListInsertBefore(V3DLIST* list, V3DLISTNODE* node, const char* name, int32_t value, void* data) {
    if (!Changeable(list))
        return nullptr;
    if (!node || !list->head)
        return V3D_ListAddTail(list, name, value, data);
    V3DLISTNODE* added = AddEntry(list, name, value, data, node);
    if (!added)
        return nullptr;
    CursorToHead(list);
    return added;
}

V3DLISTNODE* V3D_ListInsertAfterIndex(V3DLIST* list, int index, const char* name, int32_t value, void* data) {
    if (!Changeable(list) || index < 0)
        return nullptr;
    if (index >= list->count - 1)
        return V3D_ListAddTail(list, name, value, data);
    V3DLISTNODE* at = WalkTo(list, index);
    V3DLISTNODE* added = AddEntry(list, name, value, data, at->next);
    if (!added)
        return nullptr;
    list->cursor = added;
    list->cursorIndex = index + 1;
    return added;
}

namespace {

// Inserts before the first entry for which `goesBefore` holds, after the head/tail shortcuts the caller decided.
template <typename Before>
V3DLISTNODE* AddInOrder(V3DLIST* list, const char* name, int32_t value, void* data, bool atHead, bool atTail,
                        Before goesBefore) {
    V3DLISTNODE* before = nullptr;
    int index = list->count;
    if (atHead) {
        before = list->head;
        index = 0;
    } else if (!atTail) {
        index = 1;
        before = list->head->next;
        while (before && !goesBefore(before)) {
            before = before->next;
            ++index;
        }
    }
    V3DLISTNODE* node = AddEntry(list, name, value, data, before);
    if (!node)
        return nullptr;
    list->cursor = node;
    list->cursorIndex = index;
    return node;
}

V3DLISTNODE* AddSortedByName(V3DLIST* list, const char* name, int32_t value, void* data) {
    const bool atHead = !list->head || CompareName(name, list->head) <= 0;
    const bool atTail = !atHead && CompareName(name, list->tail) >= 0;
    return AddInOrder(list, name, value, data, atHead, atTail,
                      [name](const V3DLISTNODE* n) { return CompareName(name, n) <= 0; });
}

}  // namespace

V3DLISTNODE* V3D_ListAddSorted(V3DLIST* list, const char* name, int32_t value, void* data) {
    if (!Changeable(list) || !name)
        return nullptr;
    return AddSortedByName(list, name, value, data);
}

V3DLISTNODE* V3D_ListAddUnique(V3DLIST* list, const char* name, void* data) {
    if (!Changeable(list) || !name)
        return nullptr;
    const uint32_t hash = V3D_HashString(name);
    for (const V3DLISTNODE* n = ChainOf(list, hash); n; n = ChainNext(list, n)) {
        if (NameIs(n, hash, name))
            return nullptr;
    }
    return AddSortedByName(list, name, 0, data);
}

V3DLISTNODE* V3D_ListAddSortedByValue(V3DLIST* list, const char* name, int32_t value, void* data) {
    if (!Changeable(list) || !name)
        return nullptr;
    const bool atHead = !list->head || value < list->head->value;
    const bool atTail = !atHead && value >= list->tail->value;
    return AddInOrder(list, name, value, data, atHead, atTail,
                      [value](const V3DLISTNODE* n) { return n->value > value; });
}

// ---- Removing -----------------------------------------------------------------------------------------------------

void V3D_ListRemoveCurrent(V3DLIST* list) {
    if (!Changeable(list))
        return;
    V3DLISTNODE* node = list->cursor ? list->cursor->prev : list->tail;
    if (!node)
        return;
    UnlinkAndFree(list, node);
    CursorToHead(list);
}

namespace {

template <typename Match>
void RemoveMatching(V3DLIST* list, bool freeData, Match match) {
    bool removed = false;
    V3DLISTNODE* node = list->head;
    while (node) {
        V3DLISTNODE* next = node->next;
        if (match(node)) {
            if (freeData && node->data)
                V3D_FreeHook(node->data);
            UnlinkAndFree(list, node);
            removed = true;
        }
        node = next;
    }
    if (removed)
        CursorToHead(list);
}

void RemoveByName(V3DLIST* list, const char* name, bool freeData) {
    if (!Changeable(list) || !name)
        return;
    const uint32_t hash = V3D_HashString(name);
    RemoveMatching(list, freeData, [hash, name](const V3DLISTNODE* n) { return NameIs(n, hash, name); });
}

}  // namespace

void V3D_ListRemoveName(V3DLIST* list, const char* name) {
    RemoveByName(list, name, false);
}

void V3D_ListRemoveNameFree(V3DLIST* list, const char* name) {
    RemoveByName(list, name, true);
}

void V3D_ListRemoveData(V3DLIST* list, void* data) {
    if (!Changeable(list))
        return;
    RemoveMatching(list, false, [data](const V3DLISTNODE* n) { return n->data == data; });
}

void V3D_ListRemoveNode(V3DLIST* list, V3DLISTNODE* node) {
    if (!Changeable(list) || !node)
        return;
    UnlinkAndFree(list, node);
    CursorToHead(list);
}

void V3D_ListRemoveAt(V3DLIST* list, int index) {
    if (!Changeable(list) || index < 0 || index >= list->count)
        return;
    V3DLISTNODE* node = WalkTo(list, index);
    V3DLISTNODE* next = node->next;
    UnlinkAndFree(list, node);
    list->cursor = next;
    list->cursorIndex = next ? index : -1;
}

// ---- Cursor steps -------------------------------------------------------------------------------------------------

const char* V3D_ListNextEntry(V3DLIST* list, int32_t* value, void** data) {
    if (!list || !list->cursor)
        return nullptr;
    V3DLISTNODE* node = list->cursor;
    list->cursor = node->next;
    list->cursorIndex = (list->cursor && list->cursorIndex >= 0) ? list->cursorIndex + 1 : -1;
    return Report(node, value, data);
}

const char* V3D_ListNext(V3DLIST* list, void** data) {
    return V3D_ListNextEntry(list, nullptr, data);
}

const char* V3D_ListNextData(V3DLIST* list, void** data) {
    return V3D_ListNextEntry(list, nullptr, data) ? V3D_LIST_UNNAMED : nullptr;
}

const char* V3D_ListNextEntryWrap(V3DLIST* list, int32_t* value, void** data) {
    if (!list || !list->head)
        return nullptr;
    if (!list->cursor) {
        list->cursor = list->head;
        list->cursorIndex = 0;
    }
    return V3D_ListNextEntry(list, value, data);
}

void V3D_ListSkip(V3DLIST* list) {
    V3D_ListNextEntryWrap(list, nullptr, nullptr);
}

const char* V3D_ListPrevEntry(V3DLIST* list, int32_t* value, void** data) {
    if (!list || !list->cursor)
        return nullptr;
    V3DLISTNODE* node = list->cursor;
    list->cursor = node->prev;
    list->cursorIndex = (list->cursor && list->cursorIndex > 0) ? list->cursorIndex - 1 : -1;
    return Report(node, value, data);
}

const char* V3D_ListPrev(V3DLIST* list, void** data) {
    return V3D_ListPrevEntry(list, nullptr, data);
}

const char* V3D_ListPrevEntryWrap(V3DLIST* list, int32_t* value, void** data) {
    if (!list || !list->tail)
        return nullptr;
    if (!list->cursor) {
        list->cursor = list->tail;
        list->cursorIndex = list->count - 1;
    }
    return V3D_ListPrevEntry(list, value, data);
}

void V3D_ListSkipBack(V3DLIST* list) {
    V3D_ListPrevEntryWrap(list, nullptr, nullptr);
}

// ---- Positional access and lookup ---------------------------------------------------------------------------------

const char* V3D_ListGetAt(V3DLIST* list, int index, int32_t* value, void** data) {
    if (!list || index < 0 || index >= list->count)
        return nullptr;
    return Report(WalkTo(list, index), value, data);
}

int V3D_ListFind(const char* name, V3DLIST* list, int32_t* value, void** data) {
    if (!list || !name || list->count == 0)
        return 0;
    list->cursorIndex = -1;
    const uint32_t hash = V3D_HashString(name);
    // The two walks are written out so that each loop follows one link field.
    if (list->index) {
        for (V3DLISTNODE* n = SlotOf(list, hash); n; n = n->indexNext) {
            if (NameIs(n, hash, name)) {
                list->cursor = n;
                Report(n, value, data);
                return 1;
            }
        }
        return 0;
    }
    for (V3DLISTNODE* n = BucketOf(list, hash); n; n = n->bucketNext) {
        if (NameIs(n, hash, name)) {
            list->cursor = n;
            Report(n, value, data);
            return 1;
        }
    }
    return 0;
}

int V3D_ListFindHash(V3DLIST* list, uint32_t hash, const char* name, void** data) {
    if (!list || list->count == 0)
        return 0;
    list->cursorIndex = -1;
    // Unnamed entries carry sequence numbers as hash words; they never count as a match.
    V3DLISTNODE* only = nullptr;
    int matches = 0;
    for (V3DLISTNODE* n = ChainOf(list, hash); n; n = ChainNext(list, n)) {
        if (n->name && n->hash == hash) {
            only = n;
            ++matches;
        }
    }
    V3DLISTNODE* found = nullptr;
    if (matches == 1) {
        found = only;
    } else if (matches > 1 && name) {
        for (V3DLISTNODE* n = ChainOf(list, hash); n && !found; n = ChainNext(list, n)) {
            if (NameIs(n, hash, name))
                found = n;
        }
    }
    if (!found)
        return 0;
    list->cursor = found;
    Report(found, nullptr, data);
    return 1;
}

int V3D_ListIndexOf(V3DLIST* list, const char* name, void** data) {
    if (!list || !name)
        return -1;
    const uint32_t hash = V3D_HashString(name);
    if (!ChainOf(list, hash))
        return -1;
    int index = 0;
    for (V3DLISTNODE* n = list->head; n; n = n->next, ++index) {
        if (NameIs(n, hash, name)) {
            list->cursor = n;
            list->cursorIndex = index;
            Report(n, nullptr, data);
            return index;
        }
    }
    return -1;
}

int V3D_ListIndexOfFromTail(V3DLIST* list, const char* name, int32_t* value, void** data) {
    if (!list || !name)
        return -1;
    const uint32_t hash = V3D_HashString(name);
    if (!ChainOf(list, hash))
        return -1;
    int index = list->count - 1;
    for (V3DLISTNODE* n = list->tail; n; n = n->prev, --index) {
        if (NameIs(n, hash, name)) {
            list->cursor = n;
            list->cursorIndex = index;
            Report(n, value, data);
            return index;
        }
    }
    return -1;
}

int V3D_ListFindFirst(V3DLIST* list, const char* name, void** data) {
    if (!list || !name || list->count == 0)
        return 0;
    const uint32_t hash = V3D_HashString(name);
    V3DLISTNODE* only = nullptr;
    for (V3DLISTNODE* n = ChainOf(list, hash); n; n = ChainNext(list, n)) {
        if (!NameIs(n, hash, name))
            continue;
        if (only)  // duplicates: the chain's order is not the list's, so the list says which comes first
            return V3D_ListIndexOf(list, name, data) >= 0 ? 1 : 0;
        only = n;
    }
    if (!only)
        return 0;
    list->cursor = only;
    list->cursorIndex = -1;
    Report(only, nullptr, data);
    return 1;
}

int V3D_ListFindValue(int32_t value, V3DLIST* list, void** data) {
    if (!list)
        return -1;
    int index = 0;
    for (V3DLISTNODE* n = list->head; n; n = n->next, ++index) {
        if (n->value == value) {
            list->cursor = n;
            list->cursorIndex = index;
            Report(n, nullptr, data);
            return index;
        }
    }
    return -1;
}

int V3D_ListFindData(void* data, V3DLIST* list, int32_t* value) {
    if (!list)
        return -1;
    int index = 0;
    for (V3DLISTNODE* n = list->head; n; n = n->next, ++index) {
        if (n->data == data) {
            list->cursor = n;
            list->cursorIndex = index;
            Report(n, value, nullptr);
            return index;
        }
    }
    return -1;
}

void V3D_ListLinkBefore(V3DLIST* list, V3DLISTNODE* node, V3DLISTNODE* before) {
    node->next = before;
    node->prev = before ? before->prev : list->tail;
    if (node->prev) {
        node->prev->next = node;
    } else {
        list->head = node;
    }
    if (before) {
        before->prev = node;
    } else {
        list->tail = node;
    }
    ++list->count;
}

void V3D_ListUnlinkChain(V3DLIST* list, V3DLISTNODE* node) {
    --list->count;
    if (node->prev) {
        node->prev->next = node->next;
    } else {
        list->head = node->next;
    }
    if (node->next) {
        node->next->prev = node->prev;
    } else {
        list->tail = node->prev;
    }
}
