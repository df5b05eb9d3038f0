// Link tables: structs made only of function pointers that a higher layer fills at start-up. Listing the
// entries still null tells a maintainer (and the tests) which owners are not connected yet.
#pragma once

#include <cstring>

namespace linktable {

// Appends to out (up to capacity) the names of the table's null entries and returns count plus their number.
// names lists every entry in member order; a table that gains an entry without a name fails to compile.
template <typename Table, int N>
int Missing(const Table& table, const char* const (&names)[N], const char** out, int capacity, int count) {
    using AnyFn = void (*)();
    static_assert(sizeof(Table) == N * sizeof(AnyFn), "the name list must cover every entry");
    for (int i = 0; i < N; ++i) {
        AnyFn fn;
        std::memcpy(&fn, reinterpret_cast<const char*>(&table) + i * sizeof(AnyFn), sizeof fn);
        if (!fn) {
            if (count < capacity)
                out[count] = names[i];
            ++count;
        }
    }
    return count;
}

}  // namespace linktable
