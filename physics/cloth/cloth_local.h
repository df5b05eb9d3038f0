// Constants the cloth library's sources share.
#pragma once

#include <cstdint>

// Game units (centimetres) to simulation units (metres): the single-precision constant.
constexpr float kToSimulation = 0.01f;
// Vertices closer than this (game units) are welded into one.
constexpr float kWeldDistance = 0.05f;
// The collision group of cloth and soft-body shapes: dynamic objects.
constexpr uint16_t kDynamicObjectGroup = 15;
