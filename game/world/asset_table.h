// A named table of the asset cache shared by the main and loader threads: an engine list of data pointers behind its
// own critical section, locked for one list operation at a time. The table never owns its data: the cache frees
// models, levels and animation sets itself (ForEach under the lock, then Clear).
#pragma once

#include <cstdint>
#include <functional>

class MutexImpl;
struct V3DLIST;
struct ObjectModel;

class AssetTable {
public:
    AssetTable();   // the lock and the empty list (calls on a table that could not make them do nothing)
    ~AssetTable();  // entries only, data untouched; then the lock
    AssetTable(const AssetTable&) = delete;
    AssetTable& operator=(const AssetTable&) = delete;

    // Appends an entry (a name copy, a value, the data pointer); false when the list cannot grow.
    bool Add(const char* name, void* data, int32_t value = 0);
    // The data of the first entry with that name (case-sensitive), or null; value receives its value.
    void* Find(const char* name, int32_t* value = nullptr);
    // Whether an entry has the name; value and data of the first one.
    bool Lookup(const char* name, int32_t* value, void** data);
    // Removes every entry whose data is that pointer.
    void RemoveData(void* data);
    // Removes every entry, data untouched.
    void Clear();
    int32_t Count();
    // The first model whose definition id equals id (a table of ObjectModel records), or null.
    ObjectModel* FindById(int32_t id);
    // Calls fn on every entry's name, value and data, in order, under the lock (fn must not use this table).
    void ForEach(const std::function<void(const char* name, int32_t value, void* data)>& fn);
    // Removes (under the lock) every entry for which keep answers false and hands each removed data pointer to
    // release after the lock is dropped.
    void Prune(const std::function<bool(const char* name, void* data)>& keep,
               const std::function<void(void*)>& release);

private:
    MutexImpl* mutex_ = nullptr;
    V3DLIST* list_ = nullptr;
};
