// Constants the vehicle library's sources share: the scale between game units (centimetres) and the simulation's
// metres, and the size of a material's block in a vehicle file.
#pragma once

#include <cstdint>

constexpr float kCmToM = 0.01f;
constexpr float kMToCm = 100.0f;
constexpr uint32_t kMaterialBlockBytes = 40;
