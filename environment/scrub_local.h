// Shared by the scrub sources: the words of one group record, its count followed by its entries.
#pragma once

#include "environment/v3d_scrub.h"

constexpr int kGroupWords = 1 + V3D_SCRUB_GROUP_ENTRIES;
