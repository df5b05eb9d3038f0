// WindowPlacement: one game window's saved place, size, tab position, scale, opacities and state, exchanged
// between a game window's frame and the per-character layout file.
#pragma once

#include <cstdint>

// The comment names the token of the layout file that fills each field; -1 positions and sizes mean "not stored".
struct WindowPlacement {
    int32_t minimisedX = -1;   // mx
    int32_t minimisedY = -1;   // my
    int32_t x = -1;            // fx
    int32_t y = -1;            // fy
    int32_t width = -1;        // wd: client width (inside the frame borders)
    int32_t height = -1;       // ht: client height
    int32_t tabGroup = 0;      // tb: 0 ungrouped, else the 1-based place in the leader's tab list
    int32_t scale = 0;         // ws, 1..3
    uint16_t alphas = 0xFFFF;  // op: frame alpha in the high byte, content alpha in the low byte
    uint8_t visible = 0;       // sh
    uint8_t minimised = 0;     // mn

    bool IsSet() const { return x != -1 || y != -1; }
};
