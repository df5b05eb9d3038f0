// A table of owned objects behind a lock: a named engine list whose entries' data are objects the table deletes.
// The character selection keeps what it shares with the world in one (emptied when the world is entered and when the
// selection goes); the resource manager keeps its objects the same way. Any thread, under the table's lock.
#pragma once

#include <cstdint>

#include "core/mutex.h"

struct V3DLIST;

// An object the table owns: deleted through its virtual destructor.
class LockedObject {
public:
    virtual ~LockedObject() = default;
};

class LockedHashTable {
public:
    LockedHashTable() = default;
    // Deletes what is left (as Destroy).
    ~LockedHashTable();
    LockedHashTable(const LockedHashTable&) = delete;
    LockedHashTable& operator=(const LockedHashTable&) = delete;

    // Makes the lock and the list; false when either cannot be made (the table stays unusable, calls do nothing).
    bool Create();
    // Takes an object under a name; false (the object not taken) without a list or when the list cannot grow.
    bool Add(const char* name, LockedObject* object);
    // The object of a name, or null.
    LockedObject* Find(const char* name);
    // Forgets every entry without deleting the objects.
    void Clear();
    // Deletes every entry's object, then forgets the entries.
    void DeleteAll();
    // Deletes every object, then the list and the lock.
    void Destroy();
    int32_t Count();

private:
    MutexImpl* mutex_ = nullptr;
    V3DLIST* list_ = nullptr;
};
