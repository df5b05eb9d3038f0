// The Flash layer's pointer and key input: the UI list forms (find, move, press with capture, release, wheel), hit
// tests, and the one-movie forms.
#include <vector>

#include "render/flash/flash_local.h"

using namespace flash_local;

namespace {

// The right and bottom edges are exclusive: left 10 with width 100 covers x 10 to 109, and a movie
// of zero width or height contains no point.
bool InViewport(const FlashMovie* m, int x, int y) {
    return x >= m->left && y >= m->top && x < m->left + m->width && y < m->top + m->height;
}

// The shape test at a movie-relative point: the provider's own, or the whole viewport.
bool HitsShapes(FlashMovie* m, int x, int y) {
    FlashMovieProvider* p = m->def ? m->def->provider : nullptr;
    // A movie whose definition has lost its provider hits nothing, so the pointer falls through to
    // the movies below.
    if (!m->providerHandle || !p)
        return false;
    return !p->hitTest || p->hitTest(m, m->providerHandle, x - m->left, y - m->top) != 0;
}

// The UI list runs from bottom to top, so it is copied in reverse. The copy keeps a walk valid
// when a message changes the list, but its pointers can go stale, hence the IsLive check in
// V3D_FlashMouseMove.
std::vector<FlashMovie*> TopDown() {
    std::vector<FlashMovie*> out;
    const auto& ui = Layer().ui;
    out.reserve(ui.size());
    for (auto it = ui.rbegin(); it != ui.rend(); ++it)
        out.push_back(it->movie);
    return out;
}

}  // namespace

// Movies flagged FLASH_IGNORE_INPUT are still returned: callers test the flag themselves, so such
// a movie shields those beneath it.
FlashMovie* V3D_FlashFindUIMovieAt(int x, int y) {
    for (FlashMovie* m : TopDown()) {
        if (m->flags & (FLASH_HIDDEN | FLASH_PAUSED))
            continue;
        if (InViewport(m, x, y) && HitsShapes(m, x, y))
            return m;
    }
    return nullptr;
}

int V3D_FlashHitTestMovie(FlashMovie* movie, int x, int y) {
    if (!movie || (movie->flags & FLASH_HIDDEN) || !InViewport(movie, x, y))
        return 0;
    return HitsShapes(movie, x, y) ? 1 : 0;
}

int V3D_FlashMouseMove(int x, int y) {
    bool hit = false;
    for (FlashMovie* m : TopDown()) {
        // A movie's own move handling may close movies below it.
        if (!IsLive(m) || (m->flags & (FLASH_HIDDEN | FLASH_IGNORE_INPUT)))
            continue;
        // Tested before the message goes out, because the handler may destroy the movie.
        if (!hit && InViewport(m, x, y) && HitsShapes(m, x, y))
            hit = true;
        // Sent even when the pointer is outside the viewport, so coordinates may be negative or
        // exceed the size; with left 100, x 40 arrives as -60.
        SendMessage(m, FLASH_MSG_MOUSE_MOVE, 0, x - m->left, y - m->top, 0);
    }
    return hit ? 1 : 0;
}

int V3D_FlashMouseDown(int x, int y, int button) {
    FlashMovie* m = V3D_FlashFindUIMovieAt(x, y);
    if (!m || (m->flags & FLASH_IGNORE_INPUT))
        return 0;
    if (m->flags & FLASH_UI_MOVIE)
        V3D_FlashBringToFront(m);
    // Set before the message: if the handler destroys the movie, V3D_FlashDestroyMovie clears the
    // capture again, whereas setting it afterwards would leave a dangling pointer.
    Layer().captured = m;
    SendMessage(m, FLASH_MSG_MOUSE_DOWN, button, x - m->left, y - m->top, 0);
    return 1;
}

void V3D_FlashMouseUp(int x, int y, int button) {
    FlashMovie* m = Layer().captured;
    // Cleared first, so a capture made while the release is handled survives.
    Layer().captured = nullptr;
    if (IsLive(m))
        SendMessage(m, FLASH_MSG_MOUSE_UP, button, x - m->left, y - m->top, 0);
}

int V3D_FlashMouseWheel(int x, int y, int, int) {
    // Providers have no wheel message: the movie under the pointer takes the wheel so that nothing behind it moves.
    FlashMovie* m = V3D_FlashFindUIMovieAt(x, y);
    return m && !(m->flags & FLASH_IGNORE_INPUT) ? 1 : 0;
}

void V3D_FlashMovieMouseMove(FlashMovie* movie, int x, int y) {
    // IsLive only compares pointers, so it must come before RefusesInput, which reads the movie's
    // flags.
    if (IsLive(movie) && !RefusesInput(movie))
        SendMessage(movie, FLASH_MSG_MOUSE_MOVE, 0, x - movie->left, y - movie->top, 0);
}

void V3D_FlashMovieMouseDown(FlashMovie* movie, int x, int y) {
    if (IsLive(movie) && !RefusesInput(movie))
        SendMessage(movie, FLASH_MSG_MOUSE_DOWN, 0, x - movie->left, y - movie->top, 0);
}

void V3D_FlashMovieMouseUp(FlashMovie* movie, int x, int y) {
    if (IsLive(movie) && !RefusesInput(movie))
        SendMessage(movie, FLASH_MSG_MOUSE_UP, 0, x - movie->left, y - movie->top, 0);
}

void V3D_FlashMovieKeyDown(FlashMovie* movie, int virtualKey, int scanCode) {
    if (IsLive(movie) && !RefusesInput(movie) && virtualKey != 0)
        SendMessage(movie, FLASH_MSG_KEY_DOWN, virtualKey, scanCode, 0, 0);
}

void V3D_FlashMovieKeyUp(FlashMovie* movie, int virtualKey, int scanCode) {
    if (IsLive(movie) && !RefusesInput(movie) && virtualKey != 0)
        SendMessage(movie, FLASH_MSG_KEY_UP, virtualKey, scanCode, 0, 0);
}

int V3D_FlashKeyModifiers(int numLock, int capsLock, int scrollLock) {
    // Any non-zero argument counts as on: num lock with scroll lock gives 0x10 | 0x20 = 0x30.
    return (numLock ? 0x10 : 0) | (capsLock ? 0x08 : 0) | (scrollLock ? 0x20 : 0);
}
