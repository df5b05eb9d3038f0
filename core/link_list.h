// LinkList: a doubly linked list of fixed-size items with a cursor, sorted insertion, deferred deletion
// and an optional recursive lock of its own.
#pragma once

#include <cstdint>

class LinkList;
class MutexImpl;

// The header at the start of every item; the caller's data follows it in the same block.
struct LinkListItem {
    LinkListItem* next;
    LinkListItem* prev;
    LinkList* owner;  // set when the item is added to a list
    int32_t deleted;  // non-zero once marked deleted in deferred mode
};

// The field of a counted-text key (kind 8): a pointer and a 32-bit length.
struct LinkListCountedText {
    const char* text;
    int32_t length;
};

// Key kinds for InsertSorted and FindByKey. The key argument always points at a value of the field's
// type: the characters themselves for kind 1, a `const char*` for kind 7, a LinkListCountedText for 8.
enum LinkListKeyKind : int {
    kLinkKeyText = 1,         // characters stored in the item (case-insensitive)
    kLinkKeyInt8 = 2,         // int8_t
    kLinkKeyInt16 = 3,        // int16_t
    kLinkKeyInt32 = 4,        // int32_t
    kLinkKeyLong = 5,         // int32_t
    kLinkKeyDouble = 6,       // double
    kLinkKeyTextPointer = 7,  // const char* (sorting only)
    kLinkKeyCountedText = 8,  // LinkListCountedText (sorting only)
};

// Every operation takes the list's lock for its whole duration unless the list was made without one;
// the ones with a lockHeld argument skip the lock when it is true. The lock is recursive, so a walk can
// hold it with Lock/Unlock around further calls. Items belong to the list: they are malloc'd blocks of
// the item size (header included) and are freed with free when removed.
class LinkList {
public:
    // itemSize counts the header (sizeof(LinkListItem) plus the caller's data). With noLock the list
    // never locks; otherwise it owns a MutexMultiThreadedImpl.
    LinkList(int itemSize, bool noLock);
    // Turns deferred mode off and frees every item.
    virtual ~LinkList();
    LinkList(const LinkList&) = delete;
    LinkList& operator=(const LinkList&) = delete;

    // Forgets every item (without freeing them) and sets a new item size.
    void Reinit(int itemSize);

    // A new uninitialised, unlinked item of the item size (null when out of memory); the caller links
    // it with AddHead, InsertAfter or InsertSorted, or frees it with free.
    LinkListItem* AllocItem();
    // Appends a new zeroed item; null when out of memory (the list is unchanged).
    LinkListItem* AddTail();
    // Links the item (a new zeroed one when null) at the head; the list takes ownership.
    LinkListItem* AddHead(LinkListItem* item);
    // Links the item (a new zeroed one when null) after the reference, or at the tail when the reference
    // is null or the tail.
    LinkListItem* InsertAfter(LinkListItem* item, LinkListItem* reference);
    // Links the item (a new zeroed one when null) by comparing key against the field at offset into each
    // item's data (into what the data's first pointer points at when indirect). Ascending inserts before
    // the first item from the head that the key sorts before; descending inserts after the first item
    // from the tail that the key sorts before. The caller fills the data afterwards.
    LinkListItem* InsertSorted(const void* key, int kind, int offset, LinkListItem* item, bool indirect,
                               bool ascending);
    // The first item from the head whose field equals the key; null for none and for kinds 7 and 8.
    LinkListItem* FindByKey(const void* key, int kind, int offset, bool indirect);

    // Deferred mode: only marks the item deleted. Otherwise unlinks and frees it when it belongs to this
    // list, and logs and changes nothing when it does not.
    void RemoveItem(LinkListItem* item, bool lockHeld = false);
    // Unlinks the item without freeing it (the caller owns it again); deferred mode does not apply.
    void DetachItem(LinkListItem* item, bool lockHeld = false);
    // Remove the head or tail (marked only, in deferred mode); nothing on an empty list.
    void RemoveHead();
    void RemoveTail(bool lockHeld = false);
    // Unlink the head or tail without freeing it and return it (the caller owns it); null when empty.
    LinkListItem* DetachHead(bool lockHeld = false);
    LinkListItem* DetachTail(bool lockHeld = false);
    // Frees every item; in deferred mode marks every item deleted instead, for a later Purge.
    void RemoveAll();
    // Unlinks and frees the items marked deleted, once any item has been marked.
    void Purge();

    // RemoveItem / DetachItem on the item's own list, when it has one.
    static void RemoveSelf(LinkListItem* item);
    static void DetachSelf(LinkListItem* item);
    static bool IsDeleted(const LinkListItem* item);
    // Whether the item is among the first GetCount() items from the head.
    bool Contains(const LinkListItem* item);
    // Appends to target one new item per source item, copying as much data as the smaller item holds.
    static void CopyItems(LinkList* source, LinkList* target);
    // Copies the data part between two items that both belong to lists, over the smaller item size.
    static void CopyItemData(LinkListItem* target, const LinkListItem* source);

    // Deferred deletion, for walks that remove items: turn it on, walk, turn it off, Purge.
    void SetDeferred(bool deferred);
    bool IsDeferred();

    // The cursor is shared by every thread that walks this list. Removing or detaching the item under
    // the cursor clears the cursor, so a later Next answers null instead of reading a freed item.
    LinkListItem* ResetCursor();
    LinkListItem* CursorToTail();
    void SetCursor(LinkListItem* item);
    LinkListItem* GetCursor();
    LinkListItem* Next();
    LinkListItem* Prev();
    // Like Next/Prev, stepping on past items marked deleted.
    LinkListItem* NextLive();
    LinkListItem* PrevLive();

    LinkListItem* GetHead();
    LinkListItem* GetTail();
    int GetCount();
    int GetItemSize() const { return itemSize_; }

    void Lock();
    void Unlock();

    // The caller's data after the header.
    static void* ItemData(LinkListItem* item) { return reinterpret_cast<char*>(item) + sizeof(LinkListItem); }
    static const void* ItemData(const LinkListItem* item) {
        return reinterpret_cast<const char*>(item) + sizeof(LinkListItem);
    }

private:
    class Guard;

    LinkListItem* NewZeroedItem();
    void LinkAtHead(LinkListItem* item);
    void LinkAtTail(LinkListItem* item);
    void LinkAfter(LinkListItem* item, LinkListItem* reference);
    void LinkBefore(LinkListItem* item, LinkListItem* reference);
    void Unlink(LinkListItem* item);
    void FreeItem(LinkListItem* item);

    LinkListItem* head_ = nullptr;
    LinkListItem* tail_ = nullptr;
    int32_t count_ = 0;
    int32_t itemSize_ = 0;
    LinkListItem* cursor_ = nullptr;
    bool deferred_ = false;
    int32_t purgePending_ = 0;
    MutexImpl* lock_ = nullptr;
    bool noLock_ = false;
};
