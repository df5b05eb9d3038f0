// What a player would see cut on the screen, read from the desktop's laid-out glyphs: a shown window that reaches
// past the screen, and a shown label whose text runs past its own box or past what clips it. Any test that has the
// interface laid out calls it (between frames or from a frame hook) and fails on what it lists.
#pragma once

#include <string>
#include <vector>

struct Glyph;

namespace layoutcheck {

// One line per fault, naming the text (or the window's first text) and the pixels: empty when nothing is cut. Labels
// inside text fields are not read (a field scrolls its text by design).
std::vector<std::string> CutOrOffScreen(Glyph* desktop, int screenWidth, int screenHeight);

}  // namespace layoutcheck
