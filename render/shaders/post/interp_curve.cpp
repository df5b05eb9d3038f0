// The eight-point interpolation curve.
#include "render/shaders/post/interp_curve.h"

#include <utility>

namespace {

// Points live in two parallel arrays, and the functions here move a key and its value together.
// Insertion restores the ascending order that evaluation relies on, while the setters leave it to
// the caller. This test guards the indexed access, and its check of count against 8 keeps a
// damaged count from leading past the arrays.
bool Inside(const InterpCurve* curve, int index) {
    return curve && index >= 0 && index < curve->count && curve->count <= 8;
}

}  // namespace

void InterpCurve_AddPoint(InterpCurve* curve, float key, float value) {
    if (!curve || curve->count < 0 || curve->count >= 8)
        return;
    curve->keys[curve->count] = key;
    curve->values[curve->count] = value;
    ++curve->count;
    // Sorting may move the new point and shift others: adding key 3 to keys 1, 5 puts it at index
    // 1 and moves 5 to index 2, so indices held from before can go stale.
    InterpCurve_Sort(curve);
}

void InterpCurve_RemovePoint(InterpCurve* curve, int index) {
    if (!Inside(curve, index))
        return;
    for (int i = index; i + 1 < curve->count; ++i) {
        curve->keys[i] = curve->keys[i + 1];
        curve->values[i] = curve->values[i + 1];
    }
    --curve->count;
}

float InterpCurve_GetKey(const InterpCurve* curve, int index) {
    return Inside(curve, index) ? curve->keys[index] : 0.0f;
}

float InterpCurve_GetValue(const InterpCurve* curve, int index) {
    return Inside(curve, index) ? curve->values[index] : 0.0f;
}

// After changing a key, call InterpCurve_Sort before evaluating if the order may have changed.
void InterpCurve_SetKey(InterpCurve* curve, int index, float key) {
    if (Inside(curve, index))
        curve->keys[index] = key;
}

void InterpCurve_SetValue(InterpCurve* curve, int index, float value) {
    if (Inside(curve, index))
        curve->values[index] = value;
}

void InterpCurve_Sort(InterpCurve* curve) {
    if (!curve || curve->count < 2 || curve->count > 8)
        return;
    // Swap the first pair out of order and scan again from the start, until a scan swaps nothing.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int i = 0; i + 1 < curve->count; ++i) {
            // The strict comparison leaves equal keys in insertion order and lets the scans end.
            // Keys 3, 1, 2 become 1, 3, 2, then 1, 2, 3, and the third scan swaps nothing.
            if (curve->keys[i] > curve->keys[i + 1]) {
                std::swap(curve->keys[i], curve->keys[i + 1]);
                std::swap(curve->values[i], curve->values[i + 1]);
                swapped = true;
                break;
            }
        }
    }
}

float InterpCurve_Evaluate(const InterpCurve* curve, float x) {
    if (!curve || curve->count <= 0 || curve->count > 8)
        return 0.0f;
    const int last = curve->count - 1;
    if (x < curve->keys[0])
        return curve->values[0];
    if (x >= curve->keys[last])
        return curve->values[last];
    int i = 1;
    // Stops at the first key above x, so in a sorted curve k0 <= x < k1 and the division below is
    // never by zero. Where two keys are equal, x on them takes the later point's value.
    while (i < last && !(curve->keys[i] > x))
        ++i;
    const double k0 = curve->keys[i - 1], k1 = curve->keys[i];
    const double v0 = curve->values[i - 1], v1 = curve->values[i];
    // For points (0, 2) and (10, 4), x = 2.5 gives 2 + 0.25 * 2 = 2.5.
    return float(v0 + (double(x) - k0) / (k1 - k0) * (v1 - v0));
}
