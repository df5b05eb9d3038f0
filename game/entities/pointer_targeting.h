// Pointer targeting and clicks: once per world frame the pick step aims the pick ray (weapon spread, camera shake)
// and asks the scene for a pick, and the target step reads the scene's answer, chooses the cursor kind, highlights
// the entity under the pointer and acts on the clicks that came since the last frame. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class GameWorld;

// GameWorld::frame.inputFlags bits.
enum : uint16_t {
    kInputLeftPress = 0x0001,      // the desktop: left button pressed over the world
    kInputFirePrimary = 0x0002,    // the pick step: action 21 held in aim mode
    kInputFireSecondary = 0x0004,  // the pick step: action 22 held in aim mode
    kInputLeftRelease = 0x0008,    // the desktop: left (or other non-right) button released over the world
    kInputRightRelease = 0x0010,   // the desktop: right button released over the world
    kInputDoubleClick = 0x0020,    // the desktop: double click over the world
    kInputUseKey = 0x0040,         // the Activate action
    kInputOverWindow = 0x0080,     // the pick step: the pointer is over a window, not the world
    kInputActivateMask = 0x0058,
    kInputFireMask = 0x0006,
    kInputAnyClickMask = 0x0079,
    kInputMenuMask = 0x0050,
};

// What lies under the pointer (EntityShell().pointerOver): the world's 3D view with no interface movie taking the
// pointer, a window that takes world clicks, anything else.
enum : int { kPointerOverWorld = 0, kPointerOverClickWindow = 1, kPointerOverOther = 2 };

// Distances in world units.
constexpr float kPointerReach = 300.0f;
constexpr float kClickToMoveRange = 2500.0f;

// One frame's pointer values, handed from the pick step to the target step.
struct PointerFrame {
    int x = 0, y = 0;          // in: the pointer (window pixels); the pick step may move it (spread, shake)
    float pickRange = 0;       // out of the pick step: the range of the pick made (0: none)
    float followDistance = 0;  // out of the pick step: the camera's follow distance added to the range
    bool overWindow = false;   // the pick step's answer: over a window that takes world clicks
    bool tooltip = false;      // out of the target step: the hovered entity shows a tooltip
    bool self = false;         // out: the hovered entity is the current target
    bool bar = false;          // out: show the hovered entity's health bar with barValue
    float barValue = 0;
    int cursorKind = 0;  // in/out: the frame's cursor kind (20-23 set elsewhere survive)
};

// The pick step: 1 when the pointer is over a window that takes world clicks, else 0.
int PointerPickStep(GameWorld& world, PointerFrame& frame);
// The target step (after the scene drew the frame that answered the pick): true when an entity became hovered.
bool PointerTargetStep(GameWorld& world, const double* playerPosition, PointerFrame& frame);
// The hot spot of a cursor picture "cursor_%02d": kind 2 (10, 20), kind 3 (15, 10), any other (0, 0).
void CursorHotSpot(int kind, int* x, int* y);
// The debug object labels: the label text of one world object; while world.objectLabels is on, the label of every
// object of the registry drawn centred on the screen point above it (its position raised by its model's height),
// first in black one pixel right and down, then in white, through the drawer (text, centre x, y, black).
class WorldObject;
void ObjectLabel(const WorldObject& object, char* out, size_t size);
using LabelDrawFn = void (*)(const char* text, int centreX, int y, bool black);
void DrawObjectLabels(GameWorld& world, LabelDrawFn draw);

// Fills the world frame's pointer table with the two steps (start-up); the frame's values of the last target step
// (tooltip, self and bar flags, bar value).
void InstallPointerTargeting();
const PointerFrame& LastPointerFrame();
