// One world frame read back from the graphics device while the program is in the world: the clear colour, the
// top-centre (sky) and bottom-centre (ground) pixels, the standing NPC's and the player's projected centres with their
// pixels, and whether they show the sample world as it should look. Call from inside the frame loop (e.g. a per-frame
// hook), after the world was drawn.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct V3DCAMERA;
struct V3DTREE;

class Actor;
class SceneInstance;

namespace gfx {
class Surface;
}

namespace worldpicture {

struct Pixel {
    int x = -1, y = -1;           // screen pixel, y down; -1: none
    uint32_t argb = 0xDEADBEEFu;  // the colour read there
};

struct WorldPicture {
    bool read = false;    // the back buffer was read
    std::string failure;  // why not, or why the NPC has no pixel
    int width = 0, height = 0;
    uint32_t clear = 0;               // the device's clear colour (ARGB)
    Pixel sky;                        // top centre
    Pixel ground;                     // bottom centre
    bool npcFound = false;            // a character stands at the sample world's standing-NPC place
    double npcCentre[3] = {0, 0, 0};  // its world centre, projected through the scene camera
    Pixel npc;                        // its projected centre (x, y -1 when behind the camera or off screen)
    Pixel player;                     // the player's own body's projected centre (x, y -1 as for the NPC)
};

// The device's clear colour (ARGB).
uint32_t ClearColour();
// Two colours differ in some channel by more than the read-back's rounding (or by more than threshold).
bool Differs(uint32_t a, uint32_t b);
bool Differs(uint32_t a, uint32_t b, int threshold);
// One channel leads both others clearly (shift 16 red, 8 green, 0 blue): the sample world's red bodies, green ground.
bool Dominant(uint32_t argb, int shift);
// Reads the pixels (those on the screen) of the frame drawn so far, the device's back buffer; false with the reason
// when it cannot.
bool ReadPixels(Pixel* const* pixels, int count, std::string* failure);
// The same for the fixed pixels and the probes of a character in one read-back; chosen becomes the first probe where
// red leads (the sample characters' skin, where no clothing covers it), else the first probe, and stays as it was
// without probes.
bool ReadWithSkinProbe(std::vector<Pixel*> fixed, Pixel* probes, int count, Pixel* chosen, std::string* failure);
// The pixels of a side x side grid over the screen rectangle of the world box (game units), read from the frame drawn
// so far: those on the screen; empty when a corner is behind the camera or the read fails.
std::vector<Pixel> ReadBoxGrid(const V3DCAMERA* camera, const double lo[3], const double hi[3], int side);
// How many pixels of two reads of one grid differ.
int CountDiffering(const std::vector<Pixel>& a, const std::vector<Pixel>& b);
// The same for a render target's surface of the given size (a texture target's level 0: its first row is row 0).
bool ReadTargetPixels(gfx::Surface* target, int width, int height, Pixel* const* pixels, int count,
                      std::string* failure);

// A drawing shown and hidden on alternate frames (by a test's switch), with what its probe pixels read in the last
// frame of each: the world's light changes slowly, so two frames in a row differ by the drawing alone. Each frame
// the pixels read are taken under the state the frame was drawn with, then the state flips for the next.
struct Blink {
    bool shown = false;
    std::vector<Pixel> withIt, without;
    // Records this frame's reading under the current state; true once both states are read over the same pixels.
    bool Take(std::vector<Pixel> now);
    // How many of the pixels differ between the two states.
    int Differing() const;
};

// The screen pixel (x, y) of a world point through the scene camera, without reading it; false when there is no
// camera or the point lies behind it or off the screen.
bool ProjectWorldPoint(const double at[3], Pixel* out);
// Projects the world point through the scene camera and reads its pixel of the frame drawn so far into out; false
// when there is no camera, the point lies behind it or off the screen, or the frame cannot be read.
bool ReadWorldPoint(const double at[3], Pixel* out);
// The same for every pixel of the list; true for an empty list.
bool ReadPixels(std::vector<Pixel>& pixels);
// The pixel shows the world view, not a window of the interface over it (the chat's see-through background and its
// scrolling text would be read instead of the world); false outside the world.
bool ShowsTheWorld(const Pixel& at);
bool ShowsTheWorld(const std::vector<Pixel>& points);
// What a click on the pixel would meet, asked of the scene as the world's clicks ask it: the screen pick at the pixel,
// within range units of the camera, answered by the next frame the scene draws (false outside the world).
bool AskWhatIsAt(const Pixel& at, double range);
// The answer once the scene drew a frame: true with the scene instance (a character, a vehicle, an object) whose
// model the pick met, or null for the ground, a building or nothing; false while no answer has come.
bool WhatWasAt(const SceneInstance** met);

// The sample lake's colour family: blue leads red and green (the lake over green ground, not the ground itself).
bool LooksLikeWater(uint32_t argb);
// A point of the sample lake on the screen, read back into out: the middle or one of four points 350 units from it
// (the chat window, a character or a walker may cover some of them); false when none shows water.
bool ReadLake(Pixel* out);

// The trees of the world's tree collection within radius of (x, y), nearest first.
std::vector<V3DTREE*> TreesAround(double x, double y, double radius);
// The tree's foot and top both lie on the screen.
bool TreeInView(const V3DTREE* tree);

// The demo's weather: rain with lightning from a few seconds after the scene is done, clear skies 40 s later. Its
// drops, flashes and clouds change the ground's pixels between frames, so a test that compares the ground over many
// frames waits for the sky to be clear again. Called every frame; *rained remembers that the rain came. True once
// it came and went: no precipitation, no drop or flash left, the area's clouds faded back in.
constexpr float kAreaClouds = 0.2f;
bool DemoRainOver(bool* rained);

// The character nearest the sample world's standing-NPC place (within a few hundred units), null when none.
Actor* StandingNpc();

// Reads the frame drawn so far (the device's back buffer) and finds the standing NPC among the world's characters.
WorldPicture ReadWorldPicture();

// Sky differs from the clear colour; ground differs and is green-dominant; the NPC's pixel exists, differs and is
// red-dominant.
bool LooksRight(const WorldPicture& picture);

// One line: every pixel with its place and colour, the clear colour and the verdict of each check.
std::string Describe(const WorldPicture& picture);

}  // namespace worldpicture
