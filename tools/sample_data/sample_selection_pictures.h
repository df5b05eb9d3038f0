// The character selection's pictures of the sample lobby skin (named in files/Skins/Default/grfx_lobbychar.kxm),
// made by code: the footer band, the footer's seven buttons with their words, and the two selection markers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sample_data {

// The size of each footer button picture and the height of the footer band.
inline constexpr int kSelectionButtonWidth = 120, kSelectionButtonHeight = 40;
inline constexpr int kSelectionFooterHeight = 64;

// One pixel (x, y from the top left) of a w x h button picture carrying its word: a light two-texel frame, the word
// (capitals of the sample font, 5 x 7 letters drawn twice as large) centred in light letters with a dark shadow, and
// the button's colour rgb at shade percent elsewhere. Writes red, green, blue and alpha (opaque).
void ButtonFacePixel(const char* word, const uint8_t rgb[3], int shade, int w, int h, int x, int y, uint8_t* rgba);

// Archive name -> TGA bytes of the footer band, the button sheet and the two marker rings.
std::map<std::string, std::vector<uint8_t>> SelectionPictureFiles();

}  // namespace sample_data
