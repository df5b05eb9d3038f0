// One frame of the character selection read back from the graphics device: the backdrop above the lineup, the Play
// button of the footer, and the selected character's body with the slot that the scene's own pick finds there; and
// whether they show the selection as it should look. Call from inside the frame loop after the selection was drawn.
#pragma once

#include <string>

#include "app/tests/world_picture.h"

namespace worldpicture {

struct SelectionPicture {
    bool read = false;
    std::string failure;
    uint32_t clear = 0;  // the device's clear colour (ARGB)
    Pixel sky;           // top centre
    Pixel play;          // the Play button's centre
    Pixel body;          // the selected body's middle, projected through the selection's camera
    int selectedSlot = -1;
    int pickedSlot = -1;  // what the scene's pick answers at the body's pixel
};

SelectionPicture ReadSelectionPicture();

// The backdrop differs from the clear colour; the Play button is drawn (unlike the backdrop and the clear colour);
// the body's pixel differs from the sky and shows the sample bodies' red skin (the ground or sky behind a body that
// is not drawn is green or blue), and the scene's pick finds the selected slot there.
bool LooksRight(const SelectionPicture& picture);

std::string Describe(const SelectionPicture& picture);

}  // namespace worldpicture
