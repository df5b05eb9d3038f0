// The guitar game's loaded resources, shared by its update and drawing files and the drawing tests.
#pragma once

struct V3DTEXTURE;
struct V3DFONT;
struct V3DFORMAT;
struct V3DCAMERA;
struct V3DMODEL;
struct V3DMATLIB;
struct V3DNODE;

namespace minigame::guitar_local {

enum Image {
    kWhite,
    kStart,
    kSongs,
    kDifficulty,
    kScore,
    kHighScore,
    kBits,  // digits, needle, meter and badges
    kBar,   // note tails
    kGlow,
    kDown,  // fret buttons held and up
    kUp,
    kBackground0,                   // five each of the backgrounds, boards, flames and sparks
    kTrack0 = kBackground0 + 5,
    kFlame0 = kTrack0 + 5,
    kSpark0 = kFlame0 + 5,
    kImageCount = kSpark0 + 5,
};

struct Resources {
    const V3DFORMAT* format = nullptr;
    V3DTEXTURE* images[kImageCount] = {};
    V3DFONT* ast = nullptr;  // "Ast" 28: titles, lists, score screen, "PAUSED"
    V3DFONT* kar = nullptr;  // "Kar" 24: the high-score table
    V3DCAMERA* camera = nullptr;
    // The note head, loaded when first drawn; tried once.
    bool noteTried = false;
    V3DMATLIB* noteMaterials = nullptr;
    V3DMODEL* note = nullptr;
    V3DNODE* noteBase = nullptr;
};
Resources& Loaded();

// The camera's place and view over the board (x across, y along away from the player, z up).
constexpr float kCameraPosition[3] = {0.04f, -9.25f, 3.325f};
constexpr float kCameraDirection[3] = {0.0f, 8.0f, -1.0f};
// The y of a song time on the board at position p with the board unit T.
float BoardY(double time, double position, double unit);
// A lane's centre.
inline float LaneX(int fret) {
    return (float(fret) + 0.5f) * 0.8f - 2.0f;
}
// Sets the camera's viewport to the host rectangle and updates it.
void AimCamera(V3DCAMERA* camera, int left, int top, int width, int height);

}  // namespace minigame::guitar_local
