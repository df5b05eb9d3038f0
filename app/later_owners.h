// The owner tables' entries that stay null through the start-up and a world entry, each with the later owner it
// waits for, and the census that checks every owner table of the program against that list.
#pragma once

#include <string>
#include <vector>

struct LaterOwner {
    std::string entry;  // "Table.entry", as the tables' name lists spell it
    const char* owner;  // what fills it once it is built
};

// The one list of entries left for later owners.
const std::vector<LaterOwner>& LaterOwners();

// The "Table.entry" names of every owner table's entries that are null now, in table order.
std::vector<std::string> NullOwnerEntries();

// Every owner table against the list: one line per entry that is null without a later owner named, and per listed
// entry that is not null now (filled although listed, or a name no table has). Empty when all agree.
std::vector<std::string> OwnerTableCensus();
