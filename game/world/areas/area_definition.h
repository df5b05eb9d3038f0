// Text definitions of areas: a ring ('C') of two spheres, or polygons ('P') with exclusion polygons.
#pragma once

#include <cstdint>
#include <vector>

#include "game/world/areas/area_info.h"

struct AreaDefinition {
    char kind = 0;  // 'C' ring or 'P' polygons
    uint8_t flag = 0;
    // 'C': centre x, y, z; outer radius, y half-extent, third value; inner radius, y half-extent, third value.
    double ring[9] = {};
    // 'P': the positive polygons and the exclusion polygons, in text order.
    std::vector<std::vector<AreaVec>> polygons;
    std::vector<std::vector<AreaVec>> exclusions;
    int32_t value = 0;
};

// Parses "x,y,z;r1,r2,r3[;e1,e2,e3]" ('C') or "[(x,y,z)...][-(x,y,z)...]..." ('P'), after an optional
// "#label#"; every number is read as a decimal integer. True when the text was accepted.
bool ParseAreaDefinition(const char* text, uint8_t flag, char kind, int32_t value, AreaDefinition& out);
void FreeAreaDefinition(AreaDefinition& definition);
