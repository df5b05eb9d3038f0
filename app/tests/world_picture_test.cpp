// The world picture's verdict on read-back pixels: sky unlike the clear colour, green ground, a red NPC on screen;
// and the character selection's: its backdrop, its Play button and the selected red body that its pick finds.
#include <gtest/gtest.h>

#include "app/tests/selection_picture.h"
#include "app/tests/world_picture.h"

namespace {

using worldpicture::WorldPicture;

// The sample world as the demo shows it: clear black, blue sky, green ground, the red NPC at its projected centre.
WorldPicture Good() {
    WorldPicture p;
    p.read = true;
    p.width = 1024, p.height = 768;
    p.clear = 0xFF000000u;
    p.sky = {512, 76, 0xFF6EA0F2u};
    p.ground = {512, 691, 0xFF3F8831u};
    p.npcFound = true;
    p.npc = {580, 439, 0xFF8C1415u};
    return p;
}

TEST(WorldPictureTest, VerdictNeedsSkyGreenGroundAndARedNpcOnScreen) {
    struct Row {
        const char* name;
        void (*change)(WorldPicture&);
        bool right;
    };
    const Row rows[] = {
        {"as drawn", [](WorldPicture&) {}, true},
        {"not read", [](WorldPicture& p) { p.read = false; }, false},
        {"sky is the clear colour", [](WorldPicture& p) { p.sky.argb = 0xFF030201u; }, false},
        {"ground is the clear colour", [](WorldPicture& p) { p.ground.argb = p.clear; }, false},
        {"ground is sky", [](WorldPicture& p) { p.ground.argb = p.sky.argb; }, false},
        {"ground is brown", [](WorldPicture& p) { p.ground.argb = 0xFF806040u; }, false},
        {"NPC off screen", [](WorldPicture& p) { p.npc = {}; }, false},
        {"NPC white", [](WorldPicture& p) { p.npc.argb = 0xFFD8BCEBu; }, false},
        {"NPC behind a pale window", [](WorldPicture& p) { p.npc.argb = 0xFFC68A8Au; }, true},
        {"grey clear colour, black sky", [](WorldPicture& p) { p.clear = 0xFF808080u, p.sky.argb = 0xFF000000u; },
         true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        WorldPicture p = Good();
        r.change(p);
        EXPECT_EQ(worldpicture::LooksRight(p), r.right) << worldpicture::Describe(p);
        EXPECT_NE(worldpicture::Describe(p).find(r.right ? "looks right" : "wrong"), std::string::npos);
    }
}

// The selection as the demo shows it: blue sky, the Play button, the selected red body under its middle.
worldpicture::SelectionPicture GoodSelection() {
    worldpicture::SelectionPicture p;
    p.read = true;
    p.clear = 0xFF000000u;
    p.sky = {512, 76, 0xFF6EA0E6u};
    p.play = {903, 732, 0xFF4A86C8u};
    p.body = {495, 610, 0xFFA82A2Au};
    p.selectedSlot = p.pickedSlot = 0;
    return p;
}

TEST(WorldPictureTest, SelectionVerdictNeedsTheSelectedBodyDrawnWhereItsPickFindsIt) {
    struct Row {
        const char* name;
        void (*change)(worldpicture::SelectionPicture&);
        bool right;
    };
    const Row rows[] = {
        {"as drawn", [](worldpicture::SelectionPicture&) {}, true},
        {"not read", [](worldpicture::SelectionPicture& p) { p.read = false; }, false},
        {"no Play button", [](worldpicture::SelectionPicture& p) { p.play = {}; }, false},
        // A body that is not drawn leaves the ground (or the sky) behind it at its middle.
        {"body not drawn over the ground", [](worldpicture::SelectionPicture& p) { p.body.argb = 0xFF336F27u; }, false},
        {"body not drawn against the sky", [](worldpicture::SelectionPicture& p) { p.body.argb = p.sky.argb; }, false},
        {"body off screen", [](worldpicture::SelectionPicture& p) { p.body = {}; }, false},
        {"the pick finds another slot", [](worldpicture::SelectionPicture& p) { p.pickedSlot = 1; }, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        worldpicture::SelectionPicture p = GoodSelection();
        r.change(p);
        EXPECT_EQ(worldpicture::LooksRight(p), r.right) << worldpicture::Describe(p);
        EXPECT_NE(worldpicture::Describe(p).find(r.right ? "looks right" : "wrong"), std::string::npos);
    }
}

}  // namespace
