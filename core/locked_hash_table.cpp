// LockedHashTable: the lock and the named list of owned objects.
#include "core/locked_hash_table.h"

#include "core/list.h"

// Named pointers to heap objects are kept in a V3DLIST. Additions, lookups, clearing and counting
// run under a mutex, while Create and Destroy make and free that mutex outside it, so no other
// thread may use the table during them. Create must succeed before Add can.
LockedHashTable::~LockedHashTable() {
    Destroy();
}

bool LockedHashTable::Create() {
    if (list_)
        return true;
    // A mutex left by an earlier attempt whose list failed is reused.
    if (!mutex_)
        mutex_ = MakeMutex(true);
    if (mutex_)
        list_ = V3D_ListCreate();
    return list_ != nullptr;
}

bool LockedHashTable::Add(const char* name, LockedObject* object) {
    MutexGuard lock(mutex_);
    return list_ && object && V3D_ListAddTail(list_, name ? name : "", 0, object) != nullptr;
}

LockedObject* LockedHashTable::Find(const char* name) {
    MutexGuard lock(mutex_);
    if (!list_ || !name)
        return nullptr;
    void* data = nullptr;
    return V3D_ListFind(name, list_, nullptr, &data) ? static_cast<LockedObject*>(data) : nullptr;
}

void LockedHashTable::Clear() {
    MutexGuard lock(mutex_);
    if (list_)
        V3D_ListClear(list_);
}

void LockedHashTable::DeleteAll() {
    MutexGuard lock(mutex_);
    if (!list_)
        return;
    for (V3DLISTNODE* node = list_->head; node; node = node->next) {
        delete static_cast<LockedObject*>(node->data);
        // No node still points at a deleted object when V3D_ListClear gets the list.
        node->data = nullptr;
    }
    V3D_ListClear(list_);
}

void LockedHashTable::Destroy() {
    DeleteAll();
    if (list_) {
        V3D_ListDestroy(list_);
        list_ = nullptr;
    }
    delete mutex_;
    mutex_ = nullptr;
}

int32_t LockedHashTable::Count() {
    MutexGuard lock(mutex_);
    return list_ ? list_->count : 0;
}
