// One message box read back from the frame drawn so far: its left border, its panel (the client's background beside
// the text), a button's face and the picture just left of the box; and whether the box is drawn as a framed dialog
// on a background with buttons that look like buttons. Call from inside the frame loop after the interface was drawn.
#pragma once

#include <string>

#include "app/tests/world_picture.h"

struct Glyph;

namespace worldpicture {

struct BoxPicture {
    bool read = false;
    std::string failure;
    Pixel outside;  // just left of the box, at the panel's height: what the box covers
    Pixel border;   // the outer column of the left frame piece
    Pixel panel;    // the client's background left of the text
    Pixel face;     // the first button's face left of its word
};

BoxPicture ReadBoxPicture(Glyph* box);

// A background differs from what is behind the box; the border is lighter than the panel; the button face differs
// from the panel.
bool LooksRight(const BoxPicture& picture);

std::string Describe(const BoxPicture& picture);

}  // namespace worldpicture
