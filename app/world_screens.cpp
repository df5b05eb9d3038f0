// In-world movie screens: a left press, its release and the pointer's moves over a scene object's Flash surface reach
// the movie drawing that surface, at the texture position under the pointer, while the object is within reach; and
// the pointer-object distance the world's pointer test reports each frame.
#include "app/world_screens.h"

#include <cmath>
#include <cstdlib>

#include "app/desktop_local.h"
#include "app/flash_wiring.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "render/flash/v3d_flash.h"
#include "render/material.h"
#include "render/matlib.h"
#include "render/v3d_texture.h"
#include "scene/v3d_queries.h"
#include "scene/v3d_scene.h"

namespace {

// A screen takes the pointer only this close (world units, the pointer test's distance).
constexpr float kScreenReach = 300.0f;
// The scene answers a pick in its next drawn frame: an answer for a point this far from the pointer is another's.
constexpr int kPickSlack = 2;

struct ScreenState {
    FlashMovie* pressed = nullptr;  // the movie that took the press, until the release
    float pointerDistance = -1.0f;  // -1: nothing under the pointer
};
ScreenState& State() {
    static ScreenState state;
    return state;
}

// The surface under the pointer from the scene's last pick: the movie drawing it (null for any other surface) and the
// texture position. False when the pick hit no model surface at the pointer.
struct Surface {
    FlashMovie* movie = nullptr;
    int x = 0, y = 0;
    bool flash = false;  // a Flash surface, drawn by a live movie or not
};
bool SurfaceAt(int x, int y, Surface* out) {
    GameWorld* world = TheGameWorld();
    if (!world || !world->scene)
        return false;
    V3DPICKRECORD pick{};
    V3D_GetPickResult(world->scene, &pick);
    if (!pick.hitObject || std::abs(pick.x - x) > kPickSlack || std::abs(pick.y - y) > kPickSlack)
        return false;
    const auto* material = reinterpret_cast<const V3DMATERIAL*>(pick.words[1]);
    if (!material)
        return false;
    out->flash = (material->flags & V3D_MAT_FLASH) != 0;
    V3DTEXTURE* texture = material->texture;
    if (!out->flash || !texture)
        return true;
    auto* movie = static_cast<FlashMovie*>(V3D_MatLib_FindFlashByTexture(texture));
    out->movie = V3D_FlashIsMovie(movie) ? movie : nullptr;
    out->x = int(std::trunc(float(texture->width) * pick.floats[3]));
    out->y = int(std::trunc(float(texture->height) * pick.floats[4]));
    return true;
}

bool InReach() {
    const float d = State().pointerDistance;
    return d >= 0.0f && d <= kScreenReach;
}

bool SurfaceButton(int x, int y, bool down) {
    ScreenState& s = State();
    if (!down) {
        FlashMovie* pressed = V3D_FlashIsMovie(s.pressed) ? s.pressed : nullptr;
        s.pressed = nullptr;
        Surface surface;
        if (pressed && SurfaceAt(x, y, &surface) && surface.flash) {
            if (surface.movie == pressed)
                V3D_FlashMovieMouseUp(pressed, surface.x, surface.y);
            else
                V3D_FlashMovieMouseUp(pressed, -1, -1);
        }
        return false;
    }
    Surface surface;
    if (!SurfaceAt(x, y, &surface) || !surface.movie || !InReach())
        return false;
    V3D_FlashMovieMouseDown(surface.movie, surface.x, surface.y);
    s.pressed = surface.movie;
    // The keyboard goes to a screen of a world object only when its definition marks it a screen; the object
    // definitions of this client carry no such mark, so a press on a surface never takes the keyboard.
    SetFlashFocusMovie(nullptr);
    SetWorldScreenFocus(false);
    return true;
}

void SurfaceMove(int x, int y) {
    Surface surface;
    if (SurfaceAt(x, y, &surface) && surface.movie && InReach())
        V3D_FlashMovieMouseMove(surface.movie, surface.x, surface.y);
}

}  // namespace

void RegisterWorldScreens() {
    State() = ScreenState{};
    DesktopWorld().surfaceButton = SurfaceButton;
    DesktopWorld().surfaceMove = SurfaceMove;
    WorldUiLink().setHoverDistance = [](float distance) { State().pointerDistance = distance; };
}

float PointerObjectDistance() {
    return State().pointerDistance;
}
