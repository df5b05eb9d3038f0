// Reads back one message box and checks its frame, its background and a button's face.
#include "app/tests/box_picture.h"

#include <cstdio>

#include "gui/glyph.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/message_box.h"

namespace worldpicture {
namespace {

// Pixels in from the left of the client and of a button: beside the centred text and word, inside a button's border.
constexpr int kPanelInset = 4, kFaceInset = 5;

int Luma(uint32_t argb) {
    return (299 * int((argb >> 16) & 0xFF) + 587 * int((argb >> 8) & 0xFF) + 114 * int(argb & 0xFF)) / 1000;
}

// The first of the box's buttons, in the order the box lays them out from the left.
Glyph* FirstButton(Glyph* box) {
    for (int32_t id : {MB_OK, MB_YES, MB_NO, MB_CANCEL})
        if (Glyph* button = Glyph::FindChildById(box, id))
            return button;
    return nullptr;
}

}  // namespace

BoxPicture ReadBoxPicture(Glyph* box) {
    BoxPicture p;
    Glyph* client = Window::GetClient(box);
    Glyph* left = Frame::GetPiece(box, FP_LEFT);
    Glyph* button = FirstButton(box);
    if (!box || !client || !left || !button) {
        p.failure = "no box, client, left frame piece or button";
        return p;
    }
    p.panel = {client->absX + kPanelInset, client->absY + kPanelInset};
    p.outside = {box->absX - kPanelInset, p.panel.y};
    p.border = {left->absX, left->absY + left->height / 2};
    p.face = {button->absX + kFaceInset, button->absY + button->height / 2};
    Pixel* const pixels[] = {&p.outside, &p.border, &p.panel, &p.face};
    p.read = ReadPixels(pixels, 4, &p.failure);
    return p;
}

bool LooksRight(const BoxPicture& p) {
    return p.read && p.outside.x >= 0 && Differs(p.panel.argb, p.outside.argb) &&
           Differs(p.border.argb, p.panel.argb) && Luma(p.border.argb) > Luma(p.panel.argb) &&
           Differs(p.face.argb, p.panel.argb);
}

std::string Describe(const BoxPicture& p) {
    char text[320];
    std::snprintf(text, sizeof text, "outside(%d,%d)=%08X border(%d,%d)=%08X panel(%d,%d)=%08X face(%d,%d)=%08X%s%s",
                  p.outside.x, p.outside.y, p.outside.argb, p.border.x, p.border.y, p.border.argb, p.panel.x, p.panel.y,
                  p.panel.argb, p.face.x, p.face.y, p.face.argb,
                  p.failure.empty() ? "" : " failure: ", p.failure.c_str());
    return std::string(text) + (LooksRight(p) ? " -> looks right" : " -> wrong");
}

}  // namespace worldpicture
