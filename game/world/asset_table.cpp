// AssetTable: the lock and the engine list of the asset cache's tables.
#include "game/world/asset_table.h"

#include <vector>

#include "core/list.h"
#include "core/mutex.h"
#include "game/entities/object_model.h"

// Methods take mutex_ before touching list_ and check list_ for null, so a table that could not be
// set up answers like an empty one: Add and Lookup give false, Count gives 0. Callbacks of ForEach
// and the keep test of Prune run inside the lock; Prune's release runs outside it.
AssetTable::AssetTable() {
    mutex_ = MakeMutex(true);
    if (mutex_)
        list_ = V3D_ListCreate();
}

AssetTable::~AssetTable() {
    {
        // The inner scope makes the guard unlock before the mutex is deleted below.
        MutexGuard lock(mutex_);
        V3D_ListDestroy(list_);
        list_ = nullptr;
    }
    delete mutex_;
}

bool AssetTable::Add(const char* name, void* data, int32_t value) {
    MutexGuard lock(mutex_);
    return list_ && V3D_ListAddTail(list_, name ? name : "", value, data) != nullptr;
}

void* AssetTable::Find(const char* name, int32_t* value) {
    void* data = nullptr;
    // Null can mean no entry or an entry filed with null data; Lookup's result tells them apart.
    // On a miss value is left untouched.
    Lookup(name, value, &data);
    return data;
}

bool AssetTable::Lookup(const char* name, int32_t* value, void** data) {
    MutexGuard lock(mutex_);
    if (!list_ || !name)
        return false;
    // The first entry of the name: two threads that loaded the same model both filed it, and the older copy answers.
    int32_t v = 0;
    void* d = nullptr;
    // The search yields the data but not the value, which the index then fetches. Both calls need
    // the same lock, as a removal between them could shift the index.
    const int index = V3D_ListIndexOf(list_, name, &d);
    if (index < 0)
        return false;
    V3D_ListGetAt(list_, index, &v, nullptr);
    if (value)
        *value = v;
    if (data)
        *data = d;
    return true;
}

void AssetTable::RemoveData(void* data) {
    MutexGuard lock(mutex_);
    if (list_)
        V3D_ListRemoveData(list_, data);
}

void AssetTable::Clear() {
    MutexGuard lock(mutex_);
    if (list_)
        V3D_ListClear(list_);
}

int32_t AssetTable::Count() {
    MutexGuard lock(mutex_);
    return list_ ? list_->count : 0;
}

ObjectModel* AssetTable::FindById(int32_t id) {
    MutexGuard lock(mutex_);
    if (!list_)
        return nullptr;
    for (V3DLISTNODE* node = list_->head; node; node = node->next) {
        // The list carries no types, so this cast holds only in a table filled with ObjectModel
        // pointers.
        auto* model = static_cast<ObjectModel*>(node->data);
        if (model && model->definitionId == id)
            return model;
    }
    return nullptr;
}

void AssetTable::ForEach(const std::function<void(const char*, int32_t, void*)>& fn) {
    MutexGuard lock(mutex_);
    if (!list_)
        return;
    // The next pointer is read after fn returns, so fn must not remove the current entry.
    for (V3DLISTNODE* node = list_->head; node; node = node->next)
        fn(node->name, node->value, node->data);
}

void AssetTable::Prune(const std::function<bool(const char*, void*)>& keep, const std::function<void(void*)>& release) {
    // Collected per entry: a pointer filed under two names that are both dropped reaches release
    // twice.
    std::vector<void*> removed;
    {
        MutexGuard lock(mutex_);
        if (!list_)
            return;
        for (V3DLISTNODE* node = list_->head; node;) {
            // Read before the removal, after which node must not be used.
            V3DLISTNODE* next = node->next;
            if (!keep(node->name, node->data)) {
                removed.push_back(node->data);
                V3D_ListRemoveNode(list_, node);
            }
            node = next;
        }
    }
    for (void* data : removed)
        release(data);
}
