// Reads back one frame of the character selection and checks its backdrop, its Play button and the selected body.
#include "app/tests/selection_picture.h"

#include <cstdio>

#include "app/lobby_scene.h"
#include "gui/glyph.h"
#include "scene/visibility/v3d_view.h"
#include "ui/lobby/char_select_screen.h"
#include "ui/lobby/char_select_services.h"
#include "ui/lobby/lobby_character.h"
#include "ui/lobby/lobby_screens.h"

namespace worldpicture {

SelectionPicture ReadSelectionPicture() {
    SelectionPicture p;
    p.clear = ClearColour();
    auto* screen = static_cast<lobby::CharSelectView*>(LobbyScreens().CharSelect());
    const V3DCAMERA* camera = CharSelectCamera();
    if (!screen || !screen->root || !camera) {
        p.failure = "no character selection or no camera";
        return p;
    }
    p.sky = {screen->root->width / 2, screen->root->height / 10};
    if (const Glyph* play = screen->Control(lobby::kPlayButton); play && !(play->flags & GF_HIDDEN))
        p.play = {play->absX + play->width / 2, play->absY + play->height / 2};
    p.selectedSlot = screen->selectedSlot;
    const lobby::LobbyCharacter* c = screen->Character(screen->selectedSlot);
    const lobby::CharSelectSceneServices& s = lobby::CharSelectSceneTable();
    // A point of the body's bare skin: its own middle first, not the middle of the body and its hat, then lower
    // and higher along it. What the body wears (the demo's blue shirt) covers some of them, the more so as the
    // backdrop's camera looks down on the lineup from above.
    Pixel candidates[4];
    int made = 0;
    float box[6];
    if (c && c->ModelBounds(box)) {
        for (const double share : {0.5, 0.25, 0.1, 0.75}) {
            const double point[3] = {c->x, c->y, c->z + box[2] + (box[5] - box[2]) * share};
            float at[4] = {};
            if (V3D_ProjectPointD(camera, point, at) == 1)
                candidates[made++] = {int(at[0]), int(at[1])};
        }
    }
    p.read = ReadWithSkinProbe({&p.sky, &p.play}, candidates, made, &p.body, &p.failure);
    if (made > 0)
        p.pickedSlot = s.pick ? s.pick(p.body.x, p.body.y) : -1;
    return p;
}

bool LooksRight(const SelectionPicture& p) {
    return p.read && Differs(p.sky.argb, p.clear) && p.play.x >= 0 && Differs(p.play.argb, p.clear) &&
           Differs(p.play.argb, p.sky.argb) && p.body.x >= 0 && Differs(p.body.argb, p.sky.argb) &&
           Dominant(p.body.argb, 16) && p.selectedSlot >= 0 && p.pickedSlot == p.selectedSlot;
}

std::string Describe(const SelectionPicture& p) {
    char text[384];
    std::snprintf(text, sizeof text,
                  "clear=%08X sky(%d,%d)=%08X play(%d,%d)=%08X body(%d,%d)=%08X%s selected %d picked %d%s%s", p.clear,
                  p.sky.x, p.sky.y, p.sky.argb, p.play.x, p.play.y, p.play.argb, p.body.x, p.body.y, p.body.argb,
                  Dominant(p.body.argb, 16) ? "" : "[not red]", p.selectedSlot, p.pickedSlot,
                  p.failure.empty() ? "" : " failure: ", p.failure.c_str());
    return std::string(text) + (LooksRight(p) ? " -> looks right" : " -> wrong");
}

}  // namespace worldpicture
