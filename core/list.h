// V3DLIST: the engine's named, hashed, doubly linked list with a built-in cursor; int-keyed lists; directory scans.
#pragma once

#include <cstdint>

struct VFDIR;  // a mounted dir of the engine file layer (declared by the file layer)

// ---- Records ------------------------------------------------------------------------------------------------------
// One entry. In an int-keyed list, key replaces name and hash is unused.
struct V3DLISTNODE {
    union {
        char* name;   // the entry's own copy of its name, or null when unnamed
        int32_t key;  // int-keyed lists only
    };
    uint32_t hash;     // V3D_HashString(name), or the entry's sequence number when unnamed
    int32_t reserved;  // always 0
    int32_t value;
    void* data;  // the caller's pointer; the list never dereferences it
    V3DLISTNODE* prev;
    V3DLISTNODE* next;
    V3DLISTNODE* bucketNext;  // next node of the same hash bucket (newest first)
    V3DLISTNODE* indexNext;   // next node of the same lookup-index slot (newest first within one hash)
};

constexpr int V3D_LIST_BUCKETS = 64;
constexpr int V3D_LIST_VIEW = -99;  // longestName of a read-only view (any negative value counts as a view)

// The list header. Its fields are public: callers read count and walk head/tail and the links directly, and rewind
// for iteration by setting cursor = head and cursorIndex = 0. Lists carry no lock: the owner guards a shared list.
struct V3DLIST {
    int32_t count;
    int32_t longestName;  // longest name ever added (never lowered); negative for a read-only view
    V3DLISTNODE* head;
    V3DLISTNODE* tail;
    V3DLISTNODE* cursor;                     // the node the next forward step returns, or null
    int32_t cursorIndex;                     // index of cursor, or -1 when unknown or past the end
    uint32_t nextSequence;                   // hash word of the next unnamed entry
    V3DLISTNODE* buckets[V3D_LIST_BUCKETS];  // chains by hash & 63
    // The lookup index of a long list: the same named and unnamed nodes chained again through indexNext in a
    // power-of-two slot array that grows with the count, so that finding a name costs about the same at 8,192
    // entries as at 64. Null while the list is short (the 64 buckets then serve alone) and in int-keyed lists.
    // Owned by the list; a view shares its source's.
    V3DLISTNODE** index;
    uint32_t indexSlots;  // size of the slot array (0 without one)
    uint8_t indexOnHeap;  // the array came from the list heap rather than the allocation hooks
};

// The name handed out for an unnamed entry by steps and positional access, so that null always means "no entry".
extern const char* const V3D_LIST_UNNAMED;  // "_@@_"

// ---- List system --------------------------------------------------------------------------------------------------
// While started, headers, nodes and long names come from two locked block pools and a private heap; otherwise from
// the allocation hooks. A header made before the start stays usable afterwards; entries must be removed under the
// same state in which they were added, and nothing made while the system ran may be touched after it stopped (its
// memory went with the heap). Main thread only.
void V3D_ListSystemInit();      // shuts down any previous list system first
void V3D_ListSystemShutdown();  // also clears the default scan dir
bool V3D_ListSystemStarted();

// h = h * 31 + byte over the unsigned bytes, modulo 2^32; "" gives 0. Case-sensitive.
uint32_t V3D_HashString(const char* name);
// As V3D_HashString, 0 for null.
uint32_t V3D_HashStringSafe(const char* name);

// ---- Named lists: whole list --------------------------------------------------------------------------------------
// Every operation accepts a null list and answers with null, 0 or -1. The list never owns data; the Free variants
// also free each non-null data pointer through V3D_FreeHook.
V3DLIST* V3D_ListCreate();                // null when out of memory
void V3D_ListDestroy(V3DLIST* list);      // a view: the header only
void V3D_ListDestroyFree(V3DLIST* list);  // a view: the header only (its entries belong to the source)
void V3D_ListClear(V3DLIST* list);        // refused on a view
void V3D_ListClearFree(V3DLIST* list);
// Same entries in the same order (names copied, values and data as they are); null when out of memory.
V3DLIST* V3D_ListClone(V3DLIST* list);
// A read-only copy of the header sharing the source's nodes, with its own cursor; valid while the source is
// unchanged. Every adding or removing operation refuses it; destroying it frees the header alone.
V3DLIST* V3D_ListCreateView(V3DLIST* list);
bool V3D_ListIsView(const V3DLIST* list);

// ---- Named lists: adding ------------------------------------------------------------------------------------------
// Each returns the new node, or null for a null list, a view, a missing required name or no memory (the list is then
// unchanged). A null name makes an unnamed entry where allowed.
V3DLISTNODE* V3D_ListAddHead(V3DLIST* list, const char* name, int32_t value, void* data);  // cursor = new, index 0
V3DLISTNODE* V3D_ListAddTail(V3DLIST* list, const char* name, int32_t value, void* data);  // cursor = new
// Before the node (as V3D_ListAddTail without a node or on an empty list); cursor = head, index 0.
V3DLISTNODE* V3D_ListInsertBefore(V3DLIST* list, V3DLISTNODE* node, const char* name, int32_t value, void* data);
// After the entry at the index; an index at or past the last entry appends; a negative index is refused.
V3DLISTNODE* V3D_ListInsertAfterIndex(V3DLIST* list, int index, const char* name, int32_t value, void* data);
// Name required; ascending strcmp order, duplicates allowed (placed before the first entry not below them, or last).
V3DLISTNODE* V3D_ListAddSorted(V3DLIST* list, const char* name, int32_t value, void* data);
// As V3D_ListAddSorted with value 0, but null without adding when the name is present.
V3DLISTNODE* V3D_ListAddUnique(V3DLIST* list, const char* name, void* data);
// Name required; ascending value order, equal values in arrival order.
V3DLISTNODE* V3D_ListAddSortedByValue(V3DLIST* list, const char* name, int32_t value, void* data);

// ---- Named lists: removing ----------------------------------------------------------------------------------------
// Refused on a view. After a removal the cursor is on the head with index 0 (null and -1 when the list became
// empty), except for V3D_ListRemoveAt; when nothing was removed the cursor is left alone.
void V3D_ListRemoveCurrent(V3DLIST* list);  // the entry forward iteration returned last (the tail past the end)
void V3D_ListRemoveName(V3DLIST* list, const char* name);  // every entry of that name
void V3D_ListRemoveNameFree(V3DLIST* list, const char* name);
void V3D_ListRemoveData(V3DLIST* list, void* data);         // every entry with that data pointer
void V3D_ListRemoveNode(V3DLIST* list, V3DLISTNODE* node);  // the node must belong to the list
// The entry at the index (ignored out of range); the cursor moves to its successor with the same index, or to null
// and -1 when it was the last.
void V3D_ListRemoveAt(V3DLIST* list, int index);

// ---- Named lists: cursor steps ------------------------------------------------------------------------------------
// Each returns the entry's name (V3D_LIST_UNNAMED for an unnamed entry) or null when there is no entry; the out
// pointers may be null. The wrap and skip steps restart at the head (tail) when the cursor is null; on an empty list
// they do nothing and return null.
const char* V3D_ListNextEntry(V3DLIST* list, int32_t* value, void** data);
const char* V3D_ListNext(V3DLIST* list, void** data);
const char* V3D_ListNextData(V3DLIST* list, void** data);  // V3D_LIST_UNNAMED for every entry
const char* V3D_ListNextEntryWrap(V3DLIST* list, int32_t* value, void** data);
void V3D_ListSkip(V3DLIST* list);
const char* V3D_ListPrevEntry(V3DLIST* list, int32_t* value, void** data);
const char* V3D_ListPrev(V3DLIST* list, void** data);
const char* V3D_ListPrevEntryWrap(V3DLIST* list, int32_t* value, void** data);
void V3D_ListSkipBack(V3DLIST* list);

// ---- Named lists: positional access and lookup --------------------------------------------------------------------
// Name of the entry at the 0-based index (cursor set to it), null outside 0..count-1. Walks from the nearest of
// head, tail and cursor, so neighbouring indexes cost one step each.
const char* V3D_ListGetAt(V3DLIST* list, int index, int32_t* value, void** data);
// 1 when an entry has the name (the most recently added of duplicates; cursor set to it), else 0. The cursor index
// becomes -1 once the list is non-empty and the name non-null.
int V3D_ListFind(const char* name, V3DLIST* list, int32_t* value, void** data);
// As V3D_ListFind with a precomputed V3D_HashString; when exactly one named entry of the bucket has that hash it is
// taken without comparing names.
int V3D_ListFindHash(V3DLIST* list, uint32_t hash, const char* name, void** data);
// Index of the first (last, from tail) entry of that name, cursor set to it; -1 when absent.
int V3D_ListIndexOf(V3DLIST* list, const char* name, void** data);
int V3D_ListIndexOfFromTail(V3DLIST* list, const char* name, int32_t* value, void** data);
// As V3D_ListIndexOf (the entry nearest the head, cursor set to it) without counting the index: 1 when found, else
// 0. A name held once is found through the hash chain; only a duplicated name walks the list.
int V3D_ListFindFirst(V3DLIST* list, const char* name, void** data);
// Index of the first entry with that value / data pointer (cursor set), or -1.
int V3D_ListFindValue(int32_t value, V3DLIST* list, void** data);
int V3D_ListFindData(void* data, V3DLIST* list, int32_t* value);

// ---- Int-keyed lists ----------------------------------------------------------------------------------------------
// Same header and nodes with an int32 key in place of the name; no hashing, no placeholder, cursorIndex unused. Made,
// changed and destroyed only with these calls. Key steps return the key, so iterated lists use non-zero keys.
V3DLIST* V3D_KeyListCreate();
void V3D_KeyListDestroy(V3DLIST* list);
void V3D_KeyListDestroyFree(V3DLIST* list);
void V3D_KeyListClear(V3DLIST* list);
void V3D_KeyListClearFree(V3DLIST* list);
V3DLIST* V3D_KeyListClone(V3DLIST* list);
V3DLISTNODE* V3D_KeyListAddHead(V3DLIST* list, int32_t key, int32_t value, void* data);  // cursor = new node
V3DLISTNODE* V3D_KeyListAddTail(V3DLIST* list, int32_t key, int32_t value, void* data);  // cursor = new node
// Key 1, value 0, after the entry at the index (appends at or past the last; a negative index is refused).
V3DLISTNODE* V3D_KeyListInsertAfterIndex(V3DLIST* list, int index, void* data);
V3DLISTNODE* V3D_KeyListAddSorted(V3DLIST* list, int32_t key, void* data);  // value 0, ascending keys
// Removes the node before the cursor, or the tail when the cursor is null; the cursor stays.
void V3D_KeyListRemoveCurrent(V3DLIST* list);
void V3D_KeyListRemoveKey(V3DLIST* list, int32_t key);
void V3D_KeyListRemoveKeyFree(V3DLIST* list, int32_t key);
void V3D_KeyListRemoveData(V3DLIST* list, void* data);
void V3D_KeyListRemoveNode(V3DLIST* list, V3DLISTNODE* node);
void V3D_KeyListRemoveAt(V3DLIST* list, int index);
void V3D_KeyListRewind(V3DLIST* list);
void V3D_KeyListToTail(V3DLIST* list);
int32_t V3D_KeyListNext(V3DLIST* list, int32_t* value, void** data);  // 0 at the end
int32_t V3D_KeyListNextWrap(V3DLIST* list, int32_t* value, void** data);
void V3D_KeyListSkip(V3DLIST* list);
int32_t V3D_KeyListPrev(V3DLIST* list, void** data);  // 0 at the start
int32_t V3D_KeyListPrevWrap(V3DLIST* list, int32_t* value, void** data);
void V3D_KeyListSkipBack(V3DLIST* list);
int32_t V3D_KeyListGetAt(int index, V3DLIST* list, void** data);  // 0 when out of range
int V3D_KeyListFind(int32_t key, V3DLIST* list, void** data);
int V3D_KeyListFindFromTail(int32_t key, V3DLIST* list, int32_t* value, void** data);
int V3D_KeyListFindValue(int32_t value, V3DLIST* list, void** data);

// ---- Directory scans ----------------------------------------------------------------------------------------------
// The "data.yfs" dir mounted at start-up (owned by the application; kept for the whole run).
extern VFDIR* MainArchiveDir;

// Whether the name matches the wildcard pattern ('?' one character but never a '.', '*' up to and including the next
// pattern character, no backtracking; a name starting with '.' never matches). Bytes compare exactly.
bool V3D_WildcardMatch(const char* pattern, const char* name);
// Appends (name, 0, data) to the list when the name matches the wildcard pattern ('?' one character but never a
// '.', '*' up to and including the next pattern character, no backtracking; a name starting with '.' never
// matches). Bytes compare exactly: callers lower-case both. True when appended.
bool V3D_ListAddMatching(const char* pattern, const char* name, V3DLIST* list, void* data);
// Lists a folder: subdirectories ("." left out, ".." kept) into *dirs, files matching the pattern into *files with
// the file size as the data pointer; names are lower-cased. Lists that stay empty are destroyed and their pointer
// set to null. True when either list remains. The caller destroys the lists.
bool V3D_ScanDirectory(const char* path, V3DLIST** dirs, V3DLIST** files, const char* pattern, VFDIR* dir);
VFDIR* V3D_GetDefaultScanDir();
void V3D_SetDefaultScanDirToMain();  // copies MainArchiveDir
