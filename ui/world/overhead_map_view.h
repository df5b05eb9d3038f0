// The overhead map view: a top-down picture of the terrain and the large objects around the player, rendered into a
// 256 x 256 texture that the tactical map draws as its round background and the strategic map as its Overhead mode.
// Both map windows embed one. Main thread only.
#pragma once

#include <cstdint>

struct V3DCAMERA;
struct V3DDEPTHSURFACE;
struct V3DTEXTURE;

// What the view reads of the world above it; filled at start-up. A null entry answers as its comment says.
struct OverheadSceneHooks {
    // The local player's position; false (nothing rendered) without a player.
    bool (*playerPosition)(double out[3]) = nullptr;
    // Whether the local player is inside an interior (null: outdoors).
    bool (*playerInInterior)() = nullptr;
    // Copies the world's current camera into the view's camera before it is placed (null: the camera as it is).
    void (*copyWorldCamera)(V3DCAMERA* camera) = nullptr;
    // Draws the terrain and every world object of bounding radius 350 or more for the top-down camera, under the
    // fixed sun, into the current target (null: the picture shows only the clear colour).
    void (*drawScene)(V3DCAMERA* camera) = nullptr;
};
OverheadSceneHooks& OverheadScene();

struct OverheadMapView {
    static constexpr int32_t kSize = 256;

    V3DCAMERA* camera = nullptr;
    V3DTEXTURE* colour = nullptr;
    V3DDEPTHSURFACE* depth = nullptr;
    double centre[3] = {0, 0, 0};
    double offset[3] = {0, 0, 0};
    uint8_t dirty = 1;
    int32_t width = kSize, height = kSize;
    // The number of pictures rendered (for the windows' tests and statistics).
    uint32_t renders = 0;

    // Creates the colour and depth targets and a new camera; marks the view dirty.
    void CreateTargets();
    // Frees the targets and the camera.
    void Release();
    // Enters the view in the device-reset list (the targets are made again after a reset) / takes it out.
    void AddResetEntry();
    void RemoveResetEntry();
    static void OnDeviceReset(intptr_t view);

    // Keeps the picture under the player: renders a new one when dirty or once the player has moved moveThreshold
    // horizontally from the last centre; nothing inside an interior.
    void Render(double halfExtent, double moveThreshold);
    // The picture as a filled circle of radius pixels around the screen point, turned by viewHeading (tenths of a
    // degree), showing range world units from the player to the rim.
    void DrawDisc(float centreX, float centreY, float radius, float viewHeading, float range) const;
    // Texture coordinate of the disc's centre (the player) for the range.
    void DiscCentreUV(float range, float* u, float* v) const;
};
