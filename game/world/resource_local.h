// What the asset cache's source files share: cache keys and the definition categories the loaders test.
#pragma once

#include <cstring>
#include <string>

#include "game/entities/object_model.h"

namespace resource_local {

// "%s_%s" of a prefix and a name.
inline std::string Key(const char* prefix, const char* name) {
    return std::string(prefix ? prefix : "") + "_" + (name ? name : "");
}

inline bool IsCategory(const ObjectDef* def, const char* category) {
    return std::strcmp(def->category, category) == 0;
}

// Worn by a character: armour, clothes and individual accessories.
inline bool IsWornCategory(const ObjectDef* def) {
    return IsCategory(def, "armor") || IsCategory(def, "clothes") || IsCategory(def, "ind_acc");
}

// Held in a hand: weapons and common accessories.
inline bool IsHandCategory(const ObjectDef* def) {
    return IsCategory(def, "weapons") || IsCategory(def, "cmn_acc");
}

}  // namespace resource_local
