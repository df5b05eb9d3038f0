// The numbers the widgets' drawing and input share: render states and blend factors, key codes, the arrow cursor.
#pragma once

#include <cstdint>

// Render states of the toolkit's drawing: alpha blending on for see-through drawing, the alpha test on otherwise.
inline constexpr uint32_t kRsAlphaTest = 15;
inline constexpr uint32_t kBlendSrcAlpha = 5;
inline constexpr uint32_t kBlendInvSrcAlpha = 6;

// Virtual key codes of the keys the widgets answer.
inline constexpr int32_t kKeyBackspace = 8;
inline constexpr int32_t kKeyTab = 9;
inline constexpr int32_t kKeyEnter = 13;
inline constexpr int32_t kKeyControl = 17;
inline constexpr int32_t kKeyEscape = 27;
inline constexpr int32_t kKeyPageUp = 33;
inline constexpr int32_t kKeyPageDown = 34;
inline constexpr int32_t kKeyUp = 38;
inline constexpr int32_t kKeyDown = 40;

// The arrow cursor's id.
inline constexpr int32_t kArrowCursor = 32512;
