// The character selection's pictures: a dark footer band with a light top edge (its two ends and its middle on one
// texture), the seven footer buttons on one sheet (a row each, up, pressed and hover side by side, the button's word
// in a blocky 5 x 7 letter drawn twice as large), and two marker rings whose alpha is the ring, broken into arcs so
// that their turning shows.
#include "tools/sample_data/sample_selection_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "tools/sample_data/text_bytes_local.h"
#include "tools/terrain_writer.h"

namespace sample_data {
namespace {

using text_bytes::Bytes;

// The letters of the button words, 5 columns by 7 rows, top row first, the leftmost column in bit 4.
struct Letter {
    char c;
    uint8_t rows[7];
};
constexpr Letter kLetters[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}}, {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}}, {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
};
constexpr int kLetterScale = 2;
constexpr int kLetterAdvance = 6 * kLetterScale;  // five columns and a blank one

// Whether the word's pixel (x, y from its top left, letters scaled) is ink.
bool WordInk(const char* word, int x, int y) {
    if (x < 0 || y < 0 || y >= 7 * kLetterScale)
        return false;
    const size_t index = size_t(x / kLetterAdvance);
    const int column = x % kLetterAdvance / kLetterScale;
    if (index >= std::strlen(word) || column >= 5)
        return false;
    for (const Letter& l : kLetters)
        if (l.c == word[index])
            return (l.rows[y / kLetterScale] >> (4 - column) & 1) != 0;
    return false;
}

// The footer buttons in sheet order: skin name (the bitmaps are "<skin>_up", "_dn" and "_hvr"), word and colour.
struct ButtonRow {
    const char* skin;
    const char* word;
    uint8_t rgb[3];
};
constexpr ButtonRow kButtons[] = {
    {"cr_back", "BACK", {110, 80, 150}},     {"cr_exit", "EXIT", {140, 60, 60}},
    {"cr_delete", "DELETE", {150, 60, 50}},  {"cr_create", "CREATE", {60, 140, 60}},
    {"cr_play", "PLAY", {50, 100, 180}},     {"cr_confirm", "CONFIRM", {60, 140, 140}},
    {"cr_cancel", "CANCEL", {150, 110, 50}},
};
constexpr int kSheetSide = 512, kRowPitch = 48, kStatePitch = 128;
constexpr int kStateShade[3] = {100, 60, 140};  // percent: up, pressed, under the pointer

std::vector<uint8_t> ButtonSheet() {
    const int w = kSelectionButtonWidth, h = kSelectionButtonHeight;
    return Bytes(terrainwriter::RgbaTga(kSheetSide, kSheetSide, [&](int row, int column, uint8_t* rgba) {
        std::fill(rgba, rgba + 4, uint8_t(0));
        const int button = row / kRowPitch, state = column / kStatePitch;
        const int y = row % kRowPitch, x = column % kStatePitch;
        if (button >= int(std::size(kButtons)) || state >= 3 || x >= w || y >= h)
            return;
        const ButtonRow& b = kButtons[button];
        ButtonFacePixel(b.word, b.rgb, kStateShade[state], w, h, x, y, rgba);
    }));
}

// 256 x 64: the left end (0-63), the middle (64-191) and the right end (192-255).
std::vector<uint8_t> FooterBand() {
    return Bytes(terrainwriter::RgbaTga(256, kSelectionFooterHeight, [](int row, int column, uint8_t* rgba) {
        const bool edge = row < 3 || column < 3 || column >= 253;
        const int shade = 30 + 30 * row / kSelectionFooterHeight;
        rgba[0] = uint8_t(edge ? 170 : shade);
        rgba[1] = uint8_t(edge ? 180 : shade + 8);
        rgba[2] = uint8_t(edge ? 200 : shade + 24);
        rgba[3] = 255;
    }));
}

// A 64 x 64 ring between two radii (fractions of the half side) in arcs: `gaps` gaps of `gapShare` of a turn each.
std::vector<uint8_t> Ring(double inner, double outer, int gaps, double gapShare, const uint8_t rgb[3]) {
    constexpr int kSide = 64;
    return Bytes(terrainwriter::RgbaTga(kSide, kSide, [&](int row, int column, uint8_t* rgba) {
        const double x = (column + 0.5) / (kSide / 2.0) - 1.0, y = (row + 0.5) / (kSide / 2.0) - 1.0;
        const double r = std::hypot(x, y);
        double turn = std::atan2(y, x) / (2 * std::numbers::pi) * gaps;
        turn -= std::floor(turn);
        const bool ring = r >= inner && r <= outer && turn >= gapShare;
        std::copy(rgb, rgb + 3, rgba);
        rgba[3] = ring ? 230 : 0;
    }));
}

}  // namespace

void ButtonFacePixel(const char* word, const uint8_t rgb[3], int shade, int w, int h, int x, int y, uint8_t* rgba) {
    const int wordWidth = int(std::strlen(word)) * kLetterAdvance - kLetterScale;
    const int left = (w - wordWidth) / 2, top = (h - 7 * kLetterScale) / 2;
    const bool frame = x < 2 || y < 2 || x >= w - 2 || y >= h - 2;
    rgba[3] = 255;
    if (frame || WordInk(word, x - left, y - top)) {
        rgba[0] = rgba[1] = rgba[2] = 240;
    } else if (WordInk(word, x - left - 1, y - top - 1)) {
        rgba[0] = rgba[1] = rgba[2] = 20;  // the word's shadow
    } else {
        for (int c = 0; c < 3; ++c)
            rgba[c] = uint8_t(std::min(255, rgb[c] * shade / 100));
    }
}

std::map<std::string, std::vector<uint8_t>> SelectionPictureFiles() {
    constexpr uint8_t kOuterRing[3] = {255, 210, 80}, kInnerRing[3] = {150, 220, 255};
    return {
        {"Images\\charselect_buttons.tga", ButtonSheet()},
        {"Images\\charselect_footer.tga", FooterBand()},
        {"Images\\dcl_marker.tga", Ring(0.78, 0.96, 4, 0.12, kOuterRing)},
        {"Images\\dcl_marker2_in.tga", Ring(0.55, 0.66, 3, 0.25, kInnerRing)},
    };
}

}  // namespace sample_data
