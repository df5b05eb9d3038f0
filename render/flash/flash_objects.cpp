// The Flash entries of scene objects: the movies their material library plays, and the material library's Flash owner
// and control over this layer.
#include "core/list.h"
#include "render/flash/flash_local.h"
#include "render/flash/flash_object_links.h"
#include "render/matlib.h"
#include "render/matlib_owners.h"
#include "render/media_owners.h"
#include "render/v3d_device.h"

using namespace flash_local;

namespace {

// The library's movie entries that are live movies of this layer (any other owner's instances are skipped).
template <typename Fn>
void EachObjectMovie(V3DOBJECT* object, Fn fn) {
    V3DMATLIB* lib = object && FlashObjectLink().objectLibrary ? FlashObjectLink().objectLibrary(object) : nullptr;
    if (!lib || !lib->flashMovies)
        return;
    for (V3DLISTNODE* n = lib->flashMovies->head; n; n = n->next) {
        auto* movie = static_cast<FlashMovie*>(n->data);
        if (IsLive(movie) && !fn(movie))
            return;
    }
}

// The library holds its instances as plain words: one this layer already freed (at its shutdown) reads as none.
FlashMovie* Live(void* instance) {
    auto* movie = static_cast<FlashMovie*>(instance);
    return IsLive(movie) ? movie : nullptr;
}

void* LoadDef(const char* name) {
    return V3D_FlashLoadMovieDef(name);
}
void ReleaseDef(void* def) {
    V3D_FlashReleaseMovieDef(static_cast<FlashMovieDef*>(def));
}
// A texture's movie covers its whole texture: opaque background, no antialiasing setting to keep (the player's).
void* CreateInstance(void* def, int width, int height, int) {
    return V3D_FlashCreateMovie(static_cast<FlashMovieDef*>(def), width, height, 1.0f, 0);
}
void Pause(void* instance) {
    V3D_FlashSetPaused(Live(instance), 1);
}
V3DTEXTURE* CreateTexture(void* instance, const V3DFORMAT* format) {
    return V3D_FlashCreateRenderTexture(Live(instance), format);
}
V3DTEXTURE* Texture(void* instance) {
    return V3D_FlashGetTexture(Live(instance));
}
void Destroy(void* instance) {
    if (FlashMovie* movie = Live(instance))
        V3D_FlashDestroyMovie(movie);
}

// The library's state bits are the movie's flags: its "toggled" bit hides the movie, its "controlled" bit pauses it
// (the distance control), and a movie pending destruction is not drawn.
uint32_t* StateBits(void* instance) {
    FlashMovie* movie = Live(instance);
    return movie ? &movie->flags : nullptr;
}
int HasView(void*) {
    return 0;  // no player views: every movie draws through its provider
}
void TogglePause(void* instance) {
    if (FlashMovie* movie = Live(instance))
        V3D_FlashSetPaused(movie, !V3D_FlashIsPaused(movie));
}
int Advance(void* instance, float seconds) {
    return V3D_FlashAdvanceMovie(Live(instance), seconds);
}
// Called with the instance's texture as the render target.
void DrawMovie(void* instance) {
    FlashMovie* movie = Live(instance);
    if (movie && (movie->flags & kFlashClearPending)) {
        movie->flags &= ~kFlashClearPending;
        V3D_Clear(1, 0, 0);
    }
    V3D_FlashDisplayMovie(movie);
}

}  // namespace

void V3D_FlashInstallMaterialOwners(int on) {
    static const V3DFLASHOWNER kOwner = {LoadDef, ReleaseDef, CreateInstance, Pause, CreateTexture, Texture, Destroy};
    V3DFLASHCONTROL control{};
    control.stateBits = StateBits;
    control.hasView = HasView;
    control.togglePause = TogglePause;
    control.movieToggle = TogglePause;
    control.advance = Advance;
    control.drawMovie = DrawMovie;
    control.texture = Texture;
    V3D_SetFlashOwner(on ? &kOwner : nullptr);
    V3D_SetFlashControl(on ? &control : nullptr);
}

void V3D_SendObjectFlashInput(V3DOBJECT* object, int a, int b, int c, int d) {
    std::vector<FlashMovie*> movies;
    EachObjectMovie(object, [&](FlashMovie* m) {
        movies.push_back(m);
        return true;
    });
    for (FlashMovie* m : movies)
        V3D_FlashSendProviderData(m, a, b, c, d);
}

FlashMovie* V3D_GetObjectFlashMovie(V3DOBJECT* object) {
    FlashMovie* first = nullptr;
    EachObjectMovie(object, [&](FlashMovie* m) {
        first = m;
        return false;
    });
    return first;
}
