// A small piecewise-linear curve of up to eight (key, value) points, kept sorted by key and evaluated with clamping
// at both ends (the vehicle's characteristic curves). Every operation accepts null and then does nothing or gives 0.
#pragma once

#include <cstdint>

struct InterpCurve {
    int32_t count;  // 0..8
    float keys[8];  // ascending after every insertion
    float values[8];
};

// Appends and sorts; ignored at eight points.
void InterpCurve_AddPoint(InterpCurve* curve, float key, float value);
// Moves the following points down; ignored outside 0..count - 1.
void InterpCurve_RemovePoint(InterpCurve* curve, int index);
float InterpCurve_GetKey(const InterpCurve* curve, int index);    // 0 outside 0..count - 1
float InterpCurve_GetValue(const InterpCurve* curve, int index);  // 0 outside 0..count - 1
// Set without re-sorting; ignored outside 0..count - 1.
void InterpCurve_SetKey(InterpCurve* curve, int index, float key);
void InterpCurve_SetValue(InterpCurve* curve, int index, float value);
void InterpCurve_Sort(InterpCurve* curve);
// 0 for no points; the first value below the first key, the last at or above the last key, else linear between the
// neighbours (in double precision).
float InterpCurve_Evaluate(const InterpCurve* curve, float x);
