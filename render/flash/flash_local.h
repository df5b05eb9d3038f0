// The Flash layer's shared state, seen by its .cpp files only.
#pragma once

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "render/flash/v3d_flash.h"

struct V3DSTATEBLOCK;

struct FlashArgStrings {
    std::vector<std::string> copies;
};

namespace flash_local {

struct UiEntry {
    FlashMovie* movie;
    std::string name;  // at most 63 characters
};

// FlashMovie::flags, the layer's own: its texture was made off the drawing thread and still waits for the opaque
// black its first draw starts from.
constexpr uint32_t kFlashClearPending = 0x80000000u;

struct FlashLayer {
    bool initialised = false;
    std::thread::id thread;  // the one that set the layer up and draws (render targets are set there only)
    void* window = nullptr;
    std::string folder;
    std::map<std::string, FlashMovieDef*> cache;  // by lower-cased name
    std::vector<FlashMovieDef*> defs;             // every live definition (cached or not)
    std::vector<FlashMovie*> movies;              // every live instance, in creation order
    std::vector<UiEntry> ui;                      // bottom first
    // The frame's walks over ui go over a copy (a provider may open or close movies); the copy's memory is kept
    // from frame to frame. A walk started from inside a walk takes a copy of its own.
    std::vector<UiEntry> uiWalk;
    bool walkingUi = false;
    std::vector<FlashMovieProvider*> providers;
    std::map<const FlashMovieProvider*, std::string> providerNames;
    FlashMovie* captured = nullptr;
    uint32_t renderFlags = 0;  // the player's render configuration (bit 0x10 stroke); kept, unused
    V3DSTATEBLOCK* savedState = nullptr;
    std::string result;  // the text of the last invoke or variable read
};

FlashLayer& Layer();
bool IsLive(const FlashMovie* movie);
int UiIndex(const FlashMovie* movie);  // -1 when not in the UI list
// Sends a provider message when the movie is a live provider movie with a message callback.
void SendMessage(FlashMovie* movie, int message, int a, int b, int c, int d);
// A movie that gets nothing from the one-movie input forms: hidden, paused or ignoring input.
bool RefusesInput(const FlashMovie* movie);
// Ends every hosted native component and forgets the entries (the layer's shutdown, after the movies).
void ShutdownNativeComponents();

}  // namespace flash_local
