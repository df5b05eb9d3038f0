// Installing an owner's table: the renderer keeps its own copy, and a null table empties the slot.
#pragma once

namespace owner_table {

template <typename T>
void Install(T& slot, const T* table) {
    slot = table ? *table : T{};
}

}  // namespace owner_table
