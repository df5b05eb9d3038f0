// What the companion windows' files share: the palette entry of their text, the inventory tab's title string and
// the owned-companion manager.
#pragma once

#include <cstdint>

#include "game/player/companions/pnpc_mgr.h"

// The palette entry of the windows' text.
inline constexpr int32_t kThemeText = 73;
// The string of the info window's inventory tab title.
inline constexpr int32_t kInventoryTitle = 1014;

inline PNPCMgr* Manager() {
    return PNPCMgr::Instance();
}
