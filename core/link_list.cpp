// LinkList: linking, removal, deferred deletion, sorted insertion and the cursor.
#include "core/link_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/fold_lower.h"
#include "core/log.h"
#include "core/mutex.h"

namespace {

// Case-insensitive compares fold ASCII letters to lower case, so '_' and '[' (between 'Z' and 'a')
// sort below every letter.
int CompareNoCase(const char* a, const char* b, size_t limit) {
    // Stops at the first differing character, at a shared NUL, or after limit characters,
    // whichever comes first. "Abc" against "abD" gives 0 with limit 2, and a negative result with
    // limit 3 because 'c' sorts before 'd'. A text that ends early compares its NUL against the
    // other's character.
    for (size_t i = 0; i < limit; ++i) {
        int ca = FoldLower(static_cast<unsigned char>(a[i]));
        int cb = FoldLower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca - cb;
        if (ca == 0)
            return 0;
    }
    return 0;
}

// A field as seen by a comparison: its address and how many bytes of the item lie behind it (text
// fields stored in the item are compared no further than the item's end).
struct Field {
    const void* at;
    size_t bytesLeft;
};

// Copies the bytes out rather than casting the pointer, so neither alignment nor aliasing rules
// are broken when a field starts at an odd offset.
template <typename T>
T ReadAs(const void* at) {
    T value;
    std::memcpy(&value, at, sizeof value);  // fields may sit at any offset the caller chose
    return value;
}

// Strictly less: equal numbers are not before each other, which decides where InsertSorted puts
// duplicates.
template <typename T>
bool NumberBefore(const void* key, Field field) {
    return ReadAs<T>(key) < ReadAs<T>(field.at);
}

template <typename T>
bool NumberEqual(const void* key, Field field) {
    return ReadAs<T>(key) == ReadAs<T>(field.at);
}

// The key must end in a NUL unless it differs from the field earlier. With bytesLeft 3 and a field
// holding "abc", the key "ABC" matches: at index 3 the field counts as 0 and so does the key's
// NUL. The loop needs no other bound, since two equal zeros or any difference end it.
int CompareText(const void* key, Field field) {
    const unsigned char* a = static_cast<const unsigned char*>(key);
    const unsigned char* b = static_cast<const unsigned char*>(field.at);
    // A field that fills the rest of the item without a NUL ends where the item ends.
    for (size_t i = 0;; ++i) {
        int ca = FoldLower(a[i]);
        int cb = i < field.bytesLeft ? FoldLower(b[i]) : 0;
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

bool TextBefore(const void* key, Field field) {
    return CompareText(key, field) < 0;
}
bool TextEqual(const void* key, Field field) {
    return CompareText(key, field) == 0;
}

// Here key is the address of a char pointer, not the characters themselves as it is for
// TextBefore. A null pointer on either side counts as the empty text and so sorts before every
// non-empty one.
bool TextPointerBefore(const void* key, Field field) {
    const char* a = ReadAs<const char*>(key);
    const char* b = ReadAs<const char*>(field.at);
    return CompareNoCase(a ? a : "", b ? b : "", SIZE_MAX) < 0;
}

// Only the length both texts share is compared, so "ab" with length 2 and "abc" with length 3
// order as equal in both directions. A null text or a negative length counts as length 0.
bool CountedTextBefore(const void* key, Field field) {
    LinkListCountedText a = ReadAs<LinkListCountedText>(key);
    LinkListCountedText b = ReadAs<LinkListCountedText>(field.at);
    int32_t lengthA = a.text ? std::max<int32_t>(a.length, 0) : 0;
    int32_t lengthB = b.text ? std::max<int32_t>(b.length, 0) : 0;
    size_t shorter = static_cast<size_t>(std::min(lengthA, lengthB));
    if (shorter == 0)
        return false;  // nothing to compare: equal, so not before
    return CompareNoCase(a.text, b.text, shorter) < 0;
}

// One row per key kind ties the comparison functions to the room they need, so that LocateField
// can check the bounds before either function reads the field.
struct KeyKind {
    int kind;
    size_t fieldSize;  // bytes the field needs inside the item
    bool (*before)(const void* key, Field field);
    bool (*equal)(const void* key, Field field);  // null: the kind cannot be searched
};

// The text kind asks for only 1 byte because CompareText stops at the end of the item by itself.
// The long kind is read as 32 bits whatever the platform's long is. The last two kinds have no
// equality function, so FindByKey returns null for them.
const KeyKind kKeyKinds[] = {
    {kLinkKeyText, 1, TextBefore, TextEqual},
    {kLinkKeyInt8, sizeof(int8_t), NumberBefore<int8_t>, NumberEqual<int8_t>},
    {kLinkKeyInt16, sizeof(int16_t), NumberBefore<int16_t>, NumberEqual<int16_t>},
    {kLinkKeyInt32, sizeof(int32_t), NumberBefore<int32_t>, NumberEqual<int32_t>},
    {kLinkKeyLong, sizeof(int32_t), NumberBefore<int32_t>, NumberEqual<int32_t>},
    {kLinkKeyDouble, sizeof(double), NumberBefore<double>, NumberEqual<double>},
    {kLinkKeyTextPointer, sizeof(const char*), TextPointerBefore, nullptr},
    {kLinkKeyCountedText, sizeof(LinkListCountedText), CountedTextBefore, nullptr},
};

const KeyKind* FindKind(int kind) {
    for (const KeyKind& k : kKeyKinds) {
        if (k.kind == kind)
            return &k;
    }
    return nullptr;
}

// Bytes an item carries behind its header. A size no larger than the header gives 0 instead of
// wrapping around in the unsigned subtraction.
size_t DataSize(int itemSize) {
    return itemSize > static_cast<int>(sizeof(LinkListItem)) ? itemSize - sizeof(LinkListItem) : 0;
}

// Where an item's key field lies; false when the offset falls outside the item (or the indirect
// pointer is null), and such an item neither matches nor orders.
bool LocateField(const LinkListItem* item, int itemSize, const KeyKind& kind, int offset, bool indirect, Field* out) {
    // Has to come before the cast to size_t below, which would turn a negative offset into a huge
    // one.
    if (offset < 0)
        return false;
    const char* data = static_cast<const char*>(LinkList::ItemData(item));
    size_t dataSize = DataSize(itemSize);
    if (indirect) {
        // The pointer itself must fit in the item's data before it is read.
        if (dataSize < sizeof(const char*))
            return false;
        // The data's first word points at the record that holds the field; its size is the caller's.
        const char* target = ReadAs<const char*>(data);
        if (!target)
            return false;
        out->at = target + offset;
        // Nothing bounds the record behind the pointer, so a text field there must hold a NUL or
        // differ from the key before its end.
        out->bytesLeft = SIZE_MAX;
        return true;
    }
    // With 12 data bytes, a 4-byte field at offset 8 ends exactly at 12 and is accepted; at offset
    // 9 it would end at 13 and is refused.
    if (static_cast<size_t>(offset) + kind.fieldSize > dataSize)
        return false;
    out->at = data + offset;
    out->bytesLeft = dataSize - offset;
    return true;
}

size_t AllocationSize(int itemSize) {
    // The header is written into every item, whatever size the caller gave.
    return std::max<size_t>(itemSize > 0 ? static_cast<size_t>(itemSize) : 0, sizeof(LinkListItem));
}

}  // namespace

// Holds the list's lock for a scope unless the list has none or the caller already holds it.
class LinkList::Guard {
public:
    // The decision is made once, at construction: lock_ stays null when there is nothing to take,
    // and the destructor then releases nothing. Passing lockHeld as true without holding the lock
    // leaves the scope unprotected.
    explicit Guard(LinkList* list, bool lockHeld = false) : lock_(lockHeld || list->noLock_ ? nullptr : list->lock_) {
        if (lock_)
            lock_->Lock();
    }
    ~Guard() {
        if (lock_)
            lock_->Unlock();
    }
    // A copy would release the same lock a second time.
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    MutexImpl* lock_;
};

LinkList::LinkList(int itemSize, bool noLock) : itemSize_(itemSize), noLock_(noLock) {
    if (!noLock_) {
        lock_ = MakeMutex(true);
        if (!lock_) {
            LogPrintf(1, "* [MAJOR] link list could not create its lock, continuing without one\n");
            // Lock, Unlock and Guard test noLock_ before they use lock_, so setting it keeps them
            // off the null pointer.
            noLock_ = true;
        }
    }
}

LinkList::~LinkList() {
    // In deferred mode RemoveAll would only mark the items; switching it off first makes it free
    // them. The lock is deleted last because RemoveAll still takes it.
    deferred_ = false;
    RemoveAll();
    delete lock_;
}

// Forgets the linked items without freeing them, so whoever wants them released must do that
// beforehand. The new item size applies to later allocations and to all later field and copy
// bounds.
void LinkList::Reinit(int itemSize) {
    Guard guard(this);
    head_ = nullptr;
    tail_ = nullptr;
    count_ = 0;
    cursor_ = nullptr;
    deferred_ = false;
    purgePending_ = 0;
    itemSize_ = itemSize;
}

// The memory is not cleared. Linking fills in next, prev and owner but not deleted, so the caller
// has to zero that flag before handing the item to AddHead, InsertAfter or InsertSorted.
LinkListItem* LinkList::AllocItem() {
    Guard guard(this);
    return static_cast<LinkListItem*>(std::malloc(AllocationSize(itemSize_)));
}

LinkListItem* LinkList::NewZeroedItem() {
    return static_cast<LinkListItem*>(std::calloc(1, AllocationSize(itemSize_)));
}

// The Link functions and Unlink take no lock themselves; their callers hold it through a Guard.
void LinkList::LinkAtHead(LinkListItem* item) {
    item->prev = nullptr;
    item->next = head_;
    if (head_) {
        head_->prev = item;
    } else {
        tail_ = item;
    }
    head_ = item;
    item->owner = this;
    ++count_;
}

void LinkList::LinkAtTail(LinkListItem* item) {
    item->next = nullptr;
    item->prev = tail_;
    if (tail_) {
        tail_->next = item;
    } else {
        head_ = item;
    }
    tail_ = item;
    item->owner = this;
    ++count_;
}

// A null reference means the tail, so InsertAfter without a reference appends.
void LinkList::LinkAfter(LinkListItem* item, LinkListItem* reference) {
    if (!reference || reference == tail_) {
        LinkAtTail(item);
        return;
    }
    item->prev = reference;
    if (reference->next) {
        reference->next->prev = item;
    } else {
        LogPrintf(1,
                  "* [MAJOR] possibly corrupted link list in adding item, expected not-null next pointer was null\n");
    }
    // reference->next is still the old successor here; it has to be copied into the item before
    // the next statement overwrites it.
    item->next = reference->next;
    reference->next = item;
    item->owner = this;
    ++count_;
}

// Inserting before an item is the same as inserting after its predecessor, so only the head needs
// a case of its own.
void LinkList::LinkBefore(LinkListItem* item, LinkListItem* reference) {
    if (reference == head_ || !reference->prev) {
        LinkAtHead(item);
        return;
    }
    LinkAfter(item, reference->prev);
}

// Takes the item out of the chain but leaves its memory alone, and its own next and prev keep
// their old values. When the only item goes, the head branch finds no successor and clears tail_
// as well, leaving both ends null.
void LinkList::Unlink(LinkListItem* item) {
    if (item == head_) {
        head_ = item->next;
        if (head_) {
            head_->prev = nullptr;
        } else {
            tail_ = nullptr;
        }
    } else if (item == tail_) {
        tail_ = item->prev;
        if (tail_) {
            tail_->next = nullptr;
        } else {
            head_ = nullptr;
        }
    } else {
        if (item->prev) {
            item->prev->next = item->next;
        } else {
            LogPrintf(1,
                      "* [MAJOR] possibly corrupted link list in removing item, expected not-null previous pointer "
                      "was null\n");
        }
        if (item->next) {
            item->next->prev = item->prev;
        } else {
            LogPrintf(1,
                      "* [MAJOR] possibly corrupted link list in removing item, expected not-null next pointer was "
                      "null\n");
        }
    }
    // A cursor left on a freed item would be read by the next Next or Prev.
    if (cursor_ == item)
        cursor_ = nullptr;
    --count_;
}

// Items are released with free, so an item handed in by a caller must come from AllocItem or
// another malloc-family allocation.
void LinkList::FreeItem(LinkListItem* item) {
    std::free(item);
}

LinkListItem* LinkList::AddTail() {
    Guard guard(this);
    LinkListItem* item = NewZeroedItem();
    if (!item)
        return nullptr;
    LinkAtTail(item);
    return item;
}

// A null item asks for a zeroed new one; a given item becomes the list's to free. Null comes back
// only when that allocation fails.
LinkListItem* LinkList::AddHead(LinkListItem* item) {
    Guard guard(this);
    if (!item)
        item = NewZeroedItem();
    if (!item)
        return nullptr;
    item->next = nullptr;
    LinkAtHead(item);
    return item;
}

LinkListItem* LinkList::InsertAfter(LinkListItem* item, LinkListItem* reference) {
    Guard guard(this);
    if (!item)
        item = NewZeroedItem();
    if (!item)
        return nullptr;
    LinkAfter(item, reference);
    return item;
}

// The key is only compared, never written into the item, so the caller must store the same value
// in the item's field for later insertions to find the right place. The walk relies on the list
// already being in the requested order.
LinkListItem* LinkList::InsertSorted(const void* key, int kind, int offset, LinkListItem* item, bool indirect,
                                     bool ascending) {
    Guard guard(this);
    if (!item)
        item = NewZeroedItem();
    if (!item)
        return nullptr;
    const KeyKind* keyKind = key ? FindKind(kind) : nullptr;
    // With an unknown kind (or no key) the key sorts before nothing: it goes last in the walk's order.
    auto keyBefore = [&](const LinkListItem* at) {
        Field field;
        return keyKind && LocateField(at, itemSize_, *keyKind, offset, indirect, &field) && keyKind->before(key, field);
    };
    if (!head_) {
        LinkAtHead(item);
    } else if (ascending) {
        // Stops at the first item that the key is strictly before, so equal keys keep their order
        // of arrival. Inserting 5 into 3, 5, 7 passes 3 and the old 5 and lands in front of 7.
        LinkListItem* at = head_;
        while (at && !keyBefore(at))
            at = at->next;
        if (at) {
            LinkBefore(item, at);
        } else {
            LinkAtTail(item);
        }
    } else {
        // The descending walk runs from the tail towards larger values. Inserting 5 into 7, 5, 3
        // passes 3 and the old 5, stops at 7 and links behind it, so here a new equal key comes in
        // front of the older ones.
        LinkListItem* at = tail_;
        while (at && !keyBefore(at))
            at = at->prev;
        if (at) {
            LinkAfter(item, at);
        } else {
            LinkAtHead(item);
        }
    }
    return item;
}

// A linear search from the head that returns the first match. It does not look at the deleted
// flag, so in deferred mode it can return an item that is already marked.
LinkListItem* LinkList::FindByKey(const void* key, int kind, int offset, bool indirect) {
    Guard guard(this);
    const KeyKind* keyKind = FindKind(kind);
    if (!key || !keyKind || !keyKind->equal)
        return nullptr;
    for (LinkListItem* at = head_; at; at = at->next) {
        Field field;
        if (LocateField(at, itemSize_, *keyKind, offset, indirect, &field) && keyKind->equal(key, field))
            return at;
    }
    return nullptr;
}

void LinkList::RemoveItem(LinkListItem* item, bool lockHeld) {
    if (!item)
        return;
    Guard guard(this, lockHeld);
    // In deferred mode the item stays linked and readable until Purge, so a walk standing on it
    // can still step on.
    if (deferred_) {
        item->deleted = 1;
        purgePending_ = 1;
        return;
    }
    if (item->owner != this) {
        LogPrintf(1,
                  "* [MAJOR] Attempted to remove invalid link list item (item's parent list is NOT the list being "
                  "removed from) - Check your code\n");
        return;
    }
    Unlink(item);
    FreeItem(item);
}

// Hands the item over to the caller, who must free it or link it again. Unlike RemoveItem it takes
// effect at once even in deferred mode.
void LinkList::DetachItem(LinkListItem* item, bool lockHeld) {
    if (!item)
        return;
    Guard guard(this, lockHeld);
    if (item->owner != this) {
        LogPrintf(1,
                  "* [MAJOR] Attempted to detach invalid link list item (item's parent list is NOT the list being "
                  "detached from) - Check your code\n");
        return;
    }
    Unlink(item);
}

void LinkList::RemoveHead() {
    Guard guard(this);
    LinkListItem* item = head_;
    if (!item)
        return;
    if (deferred_) {
        item->deleted = 1;
        purgePending_ = 1;
        return;
    }
    Unlink(item);
    FreeItem(item);
}

void LinkList::RemoveTail(bool lockHeld) {
    Guard guard(this, lockHeld);
    LinkListItem* item = tail_;
    if (!item)
        return;
    if (deferred_) {
        item->deleted = 1;
        purgePending_ = 1;
        return;
    }
    Unlink(item);
    FreeItem(item);
}

// Returns null on an empty list; otherwise the caller owns the item. The deleted flag is not
// consulted, so a marked head can be returned.
LinkListItem* LinkList::DetachHead(bool lockHeld) {
    Guard guard(this, lockHeld);
    LinkListItem* item = head_;
    if (item)
        Unlink(item);
    return item;
}

LinkListItem* LinkList::DetachTail(bool lockHeld) {
    Guard guard(this, lockHeld);
    LinkListItem* item = tail_;
    if (item)
        Unlink(item);
    return item;
}

void LinkList::RemoveAll() {
    Guard guard(this);
    if (deferred_) {
        // Removing the head would only mark it again and again; mark them all for the next Purge.
        for (LinkListItem* at = head_; at; at = at->next)
            at->deleted = 1;
        if (head_)
            purgePending_ = 1;
        return;
    }
    while (head_) {
        LinkListItem* item = head_;
        Unlink(item);
        FreeItem(item);
    }
}

void LinkList::Purge() {
    Guard guard(this);
    // The pending flag stays set once raised (only Reinit clears it), so later calls walk the whole list.
    if (!purgePending_)
        return;
    LinkListItem* at = head_;
    while (at) {
        // Read before the item may be freed, since its next pointer is gone afterwards.
        LinkListItem* next = at->next;
        if (at->deleted) {
            Unlink(at);
            FreeItem(at);
        }
        at = next;
    }
}

void LinkList::RemoveSelf(LinkListItem* item) {
    if (item && item->owner)
        item->owner->RemoveItem(item, false);
}

void LinkList::DetachSelf(LinkListItem* item) {
    if (item && item->owner)
        item->owner->DetachItem(item, false);
}

bool LinkList::IsDeleted(const LinkListItem* item) {
    return item && item->deleted != 0;
}

// Compares addresses and never reads through item, so a pointer to an item that has already been
// freed can be tested. The count also bounds the walk should the links form a loop.
bool LinkList::Contains(const LinkListItem* item) {
    Guard guard(this);
    const LinkListItem* at = head_;
    for (int32_t i = 0; i < count_ && at; ++i, at = at->next) {
        if (at == item)
            return true;
    }
    return false;
}

void LinkList::CopyItems(LinkList* source, LinkList* target) {
    if (!source || !target)
        return;
    Guard sourceGuard(source);
    Guard targetGuard(target);
    // The smaller data size governs. From 12 data bytes into 20, the last 8 stay zero from the
    // allocation; from 20 into 12, the last 8 are dropped.
    size_t bytes = std::min(DataSize(source->itemSize_), DataSize(target->itemSize_));
    int32_t count = source->count_;
    // Copying a list into itself appends behind the originals; the count read first bounds the walk.
    const LinkListItem* from = source->head_;
    for (int32_t i = 0; i < count && from; ++i, from = from->next) {
        LinkListItem* to = target->NewZeroedItem();
        if (!to)
            return;
        // Only the data behind the header is copied, so a source item marked deleted becomes an
        // unmarked item in the target. If an allocation fails, the copies made so far remain.
        std::memcpy(ItemData(to), ItemData(from), bytes);
        target->LinkAtTail(to);
    }
}

// Takes no lock, so the caller must keep both items alive and unchanged by others. Both need an
// owner because the item sizes come from the lists; memmove allows target and source to be the
// same item.
void LinkList::CopyItemData(LinkListItem* target, const LinkListItem* source) {
    if (!target || !source || !target->owner || !source->owner)
        return;
    size_t bytes = std::min(DataSize(source->owner->itemSize_), DataSize(target->owner->itemSize_));
    std::memmove(ItemData(target), ItemData(source), bytes);
}

// Switching deferred mode off does not free what was marked while it was on; those items remain
// linked until Purge.
void LinkList::SetDeferred(bool deferred) {
    Guard guard(this);
    deferred_ = deferred;
}

bool LinkList::IsDeferred() {
    Guard guard(this);
    return deferred_;
}

// Starts a cursor walk and returns the head, even if it is marked deleted. The cursor belongs to
// the list, so nested or concurrent walks over one list disturb each other.
LinkListItem* LinkList::ResetCursor() {
    Guard guard(this);
    cursor_ = head_;
    return cursor_;
}

LinkListItem* LinkList::CursorToTail() {
    Guard guard(this);
    cursor_ = tail_;
    return cursor_;
}

void LinkList::SetCursor(LinkListItem* item) {
    Guard guard(this);
    cursor_ = item;
}

LinkListItem* LinkList::GetCursor() {
    Guard guard(this);
    return cursor_;
}

// Stepping past the tail leaves the cursor null, and it stays null until it is set again. Removing
// the current item outside deferred mode also clears it, so a loop that removes as it goes ends
// there.
LinkListItem* LinkList::Next() {
    Guard guard(this);
    if (cursor_)
        cursor_ = cursor_->next;
    return cursor_;
}

LinkListItem* LinkList::Prev() {
    Guard guard(this);
    if (cursor_)
        cursor_ = cursor_->prev;
    return cursor_;
}

// Steps once, then on over marked items: from A in A, B (marked), C it returns C. Null means that
// no unmarked item follows.
LinkListItem* LinkList::NextLive() {
    Guard guard(this);
    if (cursor_)
        cursor_ = cursor_->next;
    while (cursor_ && cursor_->deleted)
        cursor_ = cursor_->next;
    return cursor_;
}

LinkListItem* LinkList::PrevLive() {
    Guard guard(this);
    if (cursor_)
        cursor_ = cursor_->prev;
    while (cursor_ && cursor_->deleted)
        cursor_ = cursor_->prev;
    return cursor_;
}

LinkListItem* LinkList::GetHead() {
    Guard guard(this);
    return head_;
}

LinkListItem* LinkList::GetTail() {
    Guard guard(this);
    return tail_;
}

// Marked items still count until Purge unlinks them.
int LinkList::GetCount() {
    Guard guard(this);
    return count_;
}

// For holding the list across several calls, for example to keep a pointer from GetHead valid
// while it is used. Calls with a lockHeld parameter can then be given true. Each Lock needs a
// matching Unlock.
void LinkList::Lock() {
    if (!noLock_)
        lock_->Lock();
}

void LinkList::Unlock() {
    if (!noLock_)
        lock_->Unlock();
}
