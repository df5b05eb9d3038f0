// What the sky's files share: the 28-byte vertex of the stars and cloud domes and the sky's shared programs.
#pragma once

#include <cstdint>

struct V3DSKY;

// Vertex declaration 10: position, colour, one float, texture u, v.
struct V3DSKYVERTEX {
    float x, y, z;
    uint32_t colour;
    float spare;
    float u, v;
};
static_assert(sizeof(V3DSKYVERTEX) == 28);

namespace skydetail {

// Evaluates the sky at the whole step of its time of day (after the lighting changed).
void Reevaluate(V3DSKY* sky);

}  // namespace skydetail
