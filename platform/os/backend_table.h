// Choosing one backend of a stand-in by name: every stand-in keeps a table of rows that begin with their name and
// end with a row whose name is null.
#pragma once

#include <cstring>

namespace os {

// Points `selected` at the row called `name` and returns true; an unknown name (or null) leaves it as it is.
template <class Row>
bool SelectNamedRow(const Row* rows, const char* name, const Row** selected) {
    if (!name)
        return false;
    for (const Row* row = rows; row->name; ++row)
        if (strcmp(row->name, name) == 0) {
            *selected = row;
            return true;
        }
    return false;
}

}  // namespace os
