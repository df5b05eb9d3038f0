// The Flash entries of scene objects: the movies their material library plays.
#include "core/list.h"
#include "render/flash/flash_local.h"
#include "render/matlib.h"
#include "scene/v3d_object.h"

using namespace flash_local;

namespace {

// The library's movie entries that are live movies of this layer (any other owner's instances are skipped).
template <typename Fn>
void EachObjectMovie(V3DOBJECT* object, Fn fn) {
    V3DMATLIB* lib = object ? V3D_GetObjectMatLib(object) : nullptr;
    if (!lib || !lib->flashMovies)
        return;
    for (V3DLISTNODE* n = lib->flashMovies->head; n; n = n->next) {
        auto* movie = static_cast<FlashMovie*>(n->data);
        if (IsLive(movie) && !fn(movie))
            return;
    }
}

}  // namespace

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
