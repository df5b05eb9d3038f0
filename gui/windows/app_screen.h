// AppScreen: the base of the full-screen states (the lobby's login, system list, chat rooms and character
// selection, and the game world's screen): it owns the screen's root glyph. Main thread only.
#pragma once

#include <cstdint>

struct Glyph;

class AppScreen {
public:
    AppScreen() = default;
    // Frees the root glyph with its controls.
    virtual ~AppScreen();
    AppScreen(const AppScreen&) = delete;
    AppScreen& operator=(const AppScreen&) = delete;

    // Builds the screen's root glyph under the desktop (flags 0) and returns it (null when it could not); the caller
    // keeps it as the root.
    virtual Glyph* LoadResources(Glyph* desktop, int flags) = 0;
    // The per-frame update; nothing by default.
    virtual void Update(float dt) { (void)dt; }

    // Builds the root from a dialog of the dialog script and keeps it (a root held before is freed); false when the
    // dialog could not be built.
    bool LoadDialog(int32_t resourceId);
    // Shows or hides the root glyph (nothing without one).
    void ShowRoot(bool show);

    Glyph* root = nullptr;
};
