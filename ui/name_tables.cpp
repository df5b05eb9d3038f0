// The definition tables: first definition kept, bounded in size.
#include "ui/name_tables.h"

bool NameTable::Add(int32_t id, const char* name) {
    if (entries_.size() >= kMaxEntries)
        return false;
    // emplace leaves an entry already there untouched and reports false. A null name is stored as
    // an empty string, so Find then returns "" and not null.
    return entries_.emplace(id, name ? name : "").second;
}

const char* NameTable::Find(int32_t id) const {
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : it->second.c_str();
}

bool HarvestNodeTable::Add(const HarvestNode& node) {
    if (nodes_.size() >= kMaxEntries)
        return false;
    return nodes_.emplace(node.id, node).second;
}

const HarvestNode* HarvestNodeTable::Find(int32_t id) const {
    auto it = nodes_.find(id);
    // The pointer leads into the map and outlives later Adds, until Clear.
    return it == nodes_.end() ? nullptr : &it->second;
}
