// What a player would see cut on the screen, read from the desktop's laid-out glyphs: a shown window that reaches
// past the screen, and a shown label whose text runs past its own box or past what clips it. Any test that has the
// interface laid out calls it (between frames or from a frame hook) and fails on what it lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Glyph;

namespace layoutcheck {

// One line per fault, naming the text (or the window's first text) and the pixels: empty when nothing is cut. Labels
// inside text fields are not read (a field scrolls its text by design).
std::vector<std::string> CutOrOffScreen(Glyph* desktop, int screenWidth, int screenHeight);

// One line per shown label whose drawn text stands out from the pixels around its letters by a contrast ratio below
// kMinContrast (the ratio of the two colours' relative luminances, each plus 0.05, as for readable text), read back
// from the frame drawn so far: call it from inside the frame loop after the interface was drawn. Labels that a later
// window covers, that lie off the screen or inside text fields, and labels of mixed fonts or styles are left out.
inline constexpr double kMinContrast = 3.0;
std::vector<std::string> HardToRead(Glyph* desktop);

// The contrast ratio of two colours (0xAARRGGBB, alpha not used): 1 for equal colours, 21 for black and white.
double ContrastRatio(uint32_t a, uint32_t b);

}  // namespace layoutcheck
