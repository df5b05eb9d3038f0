// A table of known actions for the action bar tests: the lookup the bars are given reads it, and each test defines
// the actions it needs after clearing it.
#pragma once

#include <cstdint>
#include <map>

#include "ui/known_actions.h"

namespace chartest {

inline std::map<uint32_t, KnownAction>& Actions() {
    static std::map<uint32_t, KnownAction> actions;
    return actions;
}
inline KnownAction* Lookup(uint32_t id) {
    auto it = Actions().find(id);
    return it == Actions().end() ? nullptr : &it->second;
}

}  // namespace chartest
