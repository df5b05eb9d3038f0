// Test-only reference of a runtime heightfield's surface, computed by hand from its samples: each cell is two
// triangles split along (r, c) - (r + 1, c + 1) when the cell's first sample says so, else along the other diagonal.
#pragma once

#include <algorithm>
#include <functional>

namespace heightfield {

// The height at (row, column) in fractional sample units, 0 <= row <= rows - 1 and likewise for columns; h(r, c)
// gives a sample's height and diagonal(r, c) the cell's split.
inline double Surface(double row, double column, int rows, int columns, const std::function<double(int, int)>& h,
                      const std::function<bool(int, int)>& diagonal) {
    const int ri = std::clamp(int(row), 0, rows - 2), ci = std::clamp(int(column), 0, columns - 2);
    const double v = row - ri, u = column - ci;  // v along rows, u along columns
    if (diagonal(ri, ci))
        return u < v ? h(ri, ci) + v * (h(ri + 1, ci) - h(ri, ci)) + u * (h(ri + 1, ci + 1) - h(ri + 1, ci))
                     : h(ri, ci) + u * (h(ri, ci + 1) - h(ri, ci)) + v * (h(ri + 1, ci + 1) - h(ri, ci + 1));
    return u + v < 1 ? h(ri, ci) + u * (h(ri, ci + 1) - h(ri, ci)) + v * (h(ri + 1, ci) - h(ri, ci))
                     : h(ri + 1, ci + 1) + (1 - u) * (h(ri + 1, ci) - h(ri + 1, ci + 1)) +
                           (1 - v) * (h(ri, ci + 1) - h(ri + 1, ci + 1));
}

}  // namespace heightfield
