// Debug aids beside the character code, for a developer console or tool: a model's hit volumes against the pointer,
// a model's bounding box, a node posed from an animation, and a web page in a new in-game browser window.
#pragma once

#include <cstdint>

class AnimationSet;
class GameWindow;
struct ObjectModel;
struct V3DCAMERA;
struct V3DMATRIX;
struct V3DMODEL;

// Each hit volume of the model, tested against the pick ray through pixel (x, y): its colour goes to the shared debug
// sphere's material (magenta a sphere, red a stretched volume, green when the ray meets it; alpha 0.25), the sphere's
// node is fitted around it (the sphere itself is left to the caller to draw), and its axis is drawn as a green line.
// A pixel outside the view tests nothing. Nothing without the model, its volumes or the camera.
void DebugDrawHitVolumes(V3DMODEL* owner, int x, int y, V3DCAMERA* camera);
// The model record's bounding box moved by the placement's translation: its faces in translucent blue, added onto
// what is drawn, then its edges as lines. Nothing without the record or the view.
void DebugDrawModelBox(const V3DMATRIX* placement, ObjectModel* model, V3DCAMERA* view);
// The named node of the model takes, as its transform override, the second key (the only one of a one-key track) of
// its track in the set's animation of that name; false when the animation, the node or the track is missing.
bool PoseNodeFromAnimation(const char* animName, V3DMODEL* model, AnimationSet* set, const char* nodeName);

// A window's close callback (GameWindow::onClose) that destroys the window instead of hiding it.
void DeleteWindowOnClose(GameWindow* window);
// The browser window of OpenDebugBrowserWindow: its content size and its frame style (titled with a close button,
// and a minimise button unless narrow), closed by DeleteWindowOnClose.
inline constexpr int kDebugBrowserWidth = 646;
inline constexpr int kDebugBrowserHeight = 436;
constexpr uint32_t DebugBrowserFrameStyle(bool narrow) {
    return narrow ? 160u : 224u;
}
// A new in-game browser window at (0, 0) navigated to the address; the navigation's result, 0 when no window could
// be opened (no address, or no browser windows in this program).
int OpenDebugBrowserWindow(const char* url, bool narrow);
