// The id-to-name tables the server fills with its definition messages (ammunition, facilities, tags, labels) and the
// harvest-node definitions. The first definition of an id stays; every table is capped so a flood of definitions
// cannot grow it without bound. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

class NameTable {
public:
    static constexpr size_t kMaxEntries = 8192;

    // Appends the name under the id; false (nothing changed) when the id is listed already or the table is full.
    bool Add(int32_t id, const char* name);
    // The name of the id, null when not listed.
    const char* Find(int32_t id) const;
    size_t Count() const { return entries_.size(); }
    void Clear() { entries_.clear(); }

private:
    std::map<int32_t, std::string> entries_;
};

// One harvest node definition.
struct HarvestNode {
    int32_t id = 0;
    char name[128] = {};
    int32_t knowledge = 0;
    int32_t attribute = 0;
    int32_t values[4] = {};
};

class HarvestNodeTable {
public:
    static constexpr size_t kMaxEntries = 8192;
    // Keeps the node unless its id is listed already or the table is full (false then).
    bool Add(const HarvestNode& node);
    const HarvestNode* Find(int32_t id) const;
    size_t Count() const { return nodes_.size(); }
    void Clear() { nodes_.clear(); }

private:
    std::map<int32_t, HarvestNode> nodes_;
};
