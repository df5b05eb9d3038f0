// Reads a line of interface text back from the frame drawn so far and compares it, glyph cell by glyph cell, with
// its font's own raster: where the glyph sheet has ink the pixel must be the text's colour, and elsewhere in the
// cell it must not be. Call from inside the frame loop (e.g. a per-frame hook), after the interface was drawn.
#pragma once

#include <string>

struct Glyph;

namespace drawntext {

struct DrawnText {
    bool read = false;    // the back buffer was read and the line's cells lay on the screen
    std::string failure;  // why not
    int cells = 0;        // glyph cells compared (blanks have none)
    int inkPixels = 0;    // pixels where the sheet has ink
    int paperPixels = 0;  // pixels of the cells where it has none
    int wrongInk = 0;     // ink pixels not in the text's colour
    int wrongPaper = 0;   // paper pixels in the text's colour (a cell drawn solid has all of them)
};

// The shown String glyph under root whose text is the given text, or null.
Glyph* FindString(Glyph* root, const std::string& text);

// The line's first character's font, style and colour are the whole line's (one chat line is one run).
DrawnText ReadDrawnText(Glyph* line);

// Every cell read, both ink and paper seen, and not one pixel off.
bool LooksRight(const DrawnText& text);

std::string Describe(const DrawnText& text);

}  // namespace drawntext
