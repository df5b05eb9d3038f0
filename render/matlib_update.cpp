// Material library update and material sets: the per-frame step, set selection, Flash and movie play controls,
// Flash and browser drawing, and the media owner tables with the engine-wide media hooks.
#include "render/matlib_update.h"

#include <cstdlib>
#include <cstring>

#include "core/list.h"
#include "render/material.h"
#include "render/matlib.h"
#include "render/media_owners.h"
#include "render/movie_texture.h"
#include "render/owner_table.h"
#include "render/proctex.h"
#include "render/track.h"
#include "render/v3d_buffers.h"
#include "render/v3d_device.h"

// Both hooks start null and may stay so. ReportSound and ReportFlash are the only places that call
// them, and they test for null first, so the playback code can report without caring whether a
// listener is present.
V3DMovieCommandHook V3D_MovieCommandHook = nullptr;
V3DMovieSoundHook V3D_MovieSoundHook = nullptr;

namespace {

// These tables start zeroed, so every callback is null until an owner is set. Each call through
// them in the code below tests its pointer first, and new calls must do the same.
V3DSOUNDOWNER g_sound{};
V3DTHUMBNAILOWNER g_thumbnails{};
V3DFLASHCONTROL g_flashControl{};
V3DVIDEOCONTROL g_videoControl{};
V3DBROWSERCONTROL g_browserControl{};

using owner_table::Install;

constexpr float kMovieSoundDefaultLengthMs = 1000.0f;

// These values reach the sound hook as its third argument, so renumbering them changes what its
// receiver sees. kSoundStarted also reports a resume after a pause.
enum { kSoundPaused = 0, kSoundStarted = 1, kSoundEnded = 2 };

void ReportSound(void* context, void* sound, int kind) {
    if (V3D_MovieSoundHook)
        V3D_MovieSoundHook(context, sound, kind);
}

void ReportFlash(void* context, void* instance, const char* word) {
    if (V3D_MovieCommandHook)
        V3D_MovieCommandHook(context, instance, "FlashSysEvent", word, nullptr);
}

// Clears the handle even when there is no stop callback, which makes the next UpdateMovie start a
// new sound. It reports nothing itself, so a caller that wants to report the end has to do so
// first, while the handle is still there.
void StopSound(V3DMOVIE* m) {
    if (m->sound && g_sound.stop)
        g_sound.stop(m->sound);
    m->sound = nullptr;
}

// Hands out a pointer to the instance's own flag word, so callers change the flags in place. Null
// means there is no instance or no stateBits callback, and the loops then skip the entry.
uint32_t* FlashBits(void* instance) {
    return instance && g_flashControl.stateBits ? g_flashControl.stateBits(instance) : nullptr;
}
// Without a hasView callback every instance counts as having no view.
bool FlashHasView(void* instance) {
    return g_flashControl.hasView && g_flashControl.hasView(instance);
}
void FlashToggle(void* instance) {
    if (g_flashControl.togglePause)
        g_flashControl.togglePause(instance);
}

// A movie without an audio file runs on dt. One with audio is driven by its sound: dt is ignored
// and the movie time is copied from the sound position each frame, so the picture cannot drift
// away from the sound.
void UpdateMovie(V3DMATLIB* lib, V3DMOVIE* m, float dt) {
    const char* audio = V3D_MovieGetAudioFileName(m);
    if (!audio) {
        // A zero result rewinds the movie to its start.
        if (!V3D_MovieUpdate(dt, m))
            m->time = 0.0f;
        return;
    }
    if (!m->sound) {
        void* sound = g_sound.play ? g_sound.play(audio, -1, m->volume, lib->positional ? lib->soundPosition : nullptr,
                                                  lib->soundRangeMin, lib->soundRangeMax)
                                   : nullptr;
        // Reported before the result is checked, so the hook can receive a null sound, and
        // receives another report on each retry.
        ReportSound(lib->sceneObject, sound, kSoundStarted);
        m->sound = sound;
        m->playing = 1;
        if (!sound) {
            // Tried again next frame.
            m->time = 0.0f;
            V3D_MovieUpdate(0.0f, m);
            return;
        }
    }
    float length = g_sound.length ? float(g_sound.length(m->sound)) : 0.0f;
    // Keeps the length above zero, so a missing or zero length does not send every frame into the
    // end branch. With length 5000, position 1250 sets the movie time to 1250, while position 5000
    // ends the sound.
    if (length <= 0.0f)
        length = kMovieSoundDefaultLengthMs;
    // Without a position callback this stays 0, which is below any length here, so the movie holds
    // at time 0 and the end branch is not reached.
    const float position = g_sound.position ? float(g_sound.position(m->sound)) : 0.0f;
    if (position < length) {
        m->time = position;
    } else {
        // Movie and sound start again together on the next frame.
        if (g_sound.stop)
            g_sound.stop(m->sound);
        ReportSound(lib->sceneObject, m->sound, kSoundEnded);
        // The null handle sends the next update through the start branch above. The playing flag
        // is left set, otherwise V3D_MatLib_Update would skip the movie and it would not restart.
        m->sound = nullptr;
        m->time = 0.0f;
    }
    // The step is zero because the time has already been set from the sound; passing dt would
    // count the frame twice.
    V3D_MovieUpdate(0.0f, m);
}

// "movie<n>" selects file n (atoi of the rest); any other name, or none, file 0.
int MovieNumber(const char* name) {
    // Only the prefix is tested, so "movie12b" gives 12, while "movie" and "movies" both give 0.
    return name && std::strncmp(name, "movie", 5) == 0 ? std::atoi(name + 5) : 0;
}

// V3D_FLASH_TOGGLED records that "noflash" has already acted on an instance. Any other name, or
// null, undoes that, but only for instances carrying the flag.
void SelectFlash(V3DMATLIB* lib, const char* name) {
    const bool off = name && std::strcmp(name, "noflash") == 0;
    for (V3DLISTNODE* n = lib->flashMovies->head; n; n = n->next) {
        uint32_t* bits = FlashBits(n->data);
        if (!bits)
            continue;
        // The callback is a toggle, so a second "noflash" in a row must not reach it again or it
        // would reverse the first.
        if (off && !(*bits & V3D_FLASH_TOGGLED)) {
            FlashToggle(n->data);
            *bits |= V3D_FLASH_TOGGLED;
        } else if (!off && (*bits & V3D_FLASH_TOGGLED)) {
            // An instance with a view falls back to movieToggle when no viewToggle callback is
            // installed.
            if (FlashHasView(n->data) && g_flashControl.viewToggle)
                g_flashControl.viewToggle(n->data);
            else if (g_flashControl.movieToggle)
                g_flashControl.movieToggle(n->data);
            *bits &= ~V3D_FLASH_TOGGLED;
        }
    }
}

// "nomovie" halts every movie in the library; any other name picks a file number and starts each
// movie from time 0. The caller has already checked that the list exists.
void SelectMovies(V3DMATLIB* lib, const char* name) {
    const bool off = name && std::strcmp(name, "nomovie") == 0;
    const int number = MovieNumber(name);
    for (V3DLISTNODE* n = lib->movies->head; n; n = n->next) {
        auto* m = static_cast<V3DMOVIE*>(n->data);
        if (!m)
            continue;
        if (off) {
            // Clearing the flag alone only stops the per-frame update; the sound plays on its own
            // and has to be stopped separately.
            m->playing = 0;
            StopSound(m);
            continue;
        }
        // The running sound belongs to the old file, so it goes before the switch, and UpdateMovie
        // then starts the one for the new file.
        if (m->current != number) {
            StopSound(m);
            V3D_MovieSelect(number, m);
        }
        m->time = 0.0f;
        m->playing = 1;
    }
}

// Follows the same names as SelectMovies, but works through the video callbacks: switch source if
// the number differs, seek to the start, then play.
void SelectStreams(V3DMATLIB* lib, const char* name) {
    const bool off = name && std::strcmp(name, "nomovie") == 0;
    const int number = MovieNumber(name);
    for (V3DLISTNODE* n = lib->streams->head; n; n = n->next) {
        if (!n->data)
            continue;
        if (off) {
            if (g_videoControl.pause)
                g_videoControl.pause(n->data);
            continue;
        }
        if (g_videoControl.currentSource && g_videoControl.selectSource &&
            g_videoControl.currentSource(n->data) != number)
            g_videoControl.selectSource(number, n->data);
        // A stream that cannot seek is simply played from wherever it is.
        if (g_videoControl.canSeek && g_videoControl.seekStart && g_videoControl.canSeek(n->data))
            g_videoControl.seekStart(n->data);
        if (g_videoControl.play)
            g_videoControl.play(n->data);
    }
}

// Returns null for a null name, a missing list or an unknown name, and callers take null to mean
// the default variants. The match is case-sensitive, and the first of two equal names wins.
V3DLISTNODE* FindSet(V3DMATLIB* lib, const char* name) {
    if (!name || !lib->materialSets)
        return nullptr;
    for (V3DLISTNODE* n = lib->materialSets->head; n; n = n->next)
        if (n->name && std::strcmp(n->name, name) == 0)
            return n;
    return nullptr;
}

// Every variant stores the choice, so the active one can be read from any link of the chain.
void SetActive(V3DMATERIAL* chain, V3DMATERIAL* chosen) {
    for (V3DMATERIAL* v = chain; v; v = v->next)
        v->active = chosen;
}

// Renders the Flash instances of one kind (with or without a view) that may be drawn into their textures.
bool DrawFlashInstances(bool withView) {
    // Becomes true once any texture has been set as target, which tells V3D_MatLib_RenderFlash
    // that it must reset the target afterwards.
    bool targeted = false;
    V3DLIST* list = V3D_MatLib_GetFlashList();
    for (V3DLISTNODE* n = list ? list->head : nullptr; n; n = n->next) {
        uint32_t* bits = FlashBits(n->data);
        if (!bits || (*bits & V3D_FLASH_HIDDEN_MASK) || FlashHasView(n->data) != withView)
            continue;
        // Without a viewCanDraw callback no instance with a view is drawn.
        if (withView && !(g_flashControl.viewCanDraw && g_flashControl.viewCanDraw(n->data)))
            continue;
        V3DTEXTURE* texture = g_flashControl.texture ? g_flashControl.texture(n->data) : nullptr;
        if (!texture || !V3D_SetRenderTargetWithDepth(texture))
            continue;
        targeted = true;
        if (withView) {
            if (V3D_GetDevice()) {
                V3D_FlushBatch();
                V3D_Clear(1, 1, 1);  // stencil only where the depth surface has it; the reference goes back to 0
            }
            if (g_flashControl.drawView)
                g_flashControl.drawView(n->data);
        } else if (g_flashControl.drawMovie) {
            g_flashControl.drawMovie(n->data);
        }
    }
    return targeted;
}

}  // namespace

void V3D_SetSoundOwner(const V3DSOUNDOWNER* owner) {
    Install(g_sound, owner);
}
void V3D_SetThumbnailOwner(const V3DTHUMBNAILOWNER* owner) {
    Install(g_thumbnails, owner);
}
void V3D_SetFlashControl(const V3DFLASHCONTROL* control) {
    Install(g_flashControl, control);
}
void V3D_SetVideoControl(const V3DVIDEOCONTROL* control) {
    Install(g_videoControl, control);
}
void V3D_SetBrowserControl(const V3DBROWSERCONTROL* control) {
    Install(g_browserControl, control);
}
// Returns the live table rather than a copy, so a held reference also sees callbacks installed
// later.
const V3DSOUNDOWNER& V3D_SoundOwner() {
    return g_sound;
}
const V3DTHUMBNAILOWNER& V3D_ThumbnailOwner() {
    return g_thumbnails;
}
const V3DFLASHCONTROL& V3D_FlashControl() {
    return g_flashControl;
}
const V3DVIDEOCONTROL& V3D_VideoControl() {
    return g_videoControl;
}
const V3DBROWSERCONTROL& V3D_BrowserControl() {
    return g_browserControl;
}

// Flash instances and browsers are not stepped here; V3D_MatLib_RenderFlash and
// V3D_MatLib_UpdateBrowsers do that from their own lists.
void V3D_MatLib_Update(V3DMATLIB* lib, float dt) {
    if (!lib)
        return;
    if (lib->tracks)
        for (V3DLISTNODE* n = lib->tracks->head; n; n = n->next)
            V3D_TrackAdvance(static_cast<V3DTRACK*>(n->data), dt);
    if (lib->movies)
        for (V3DLISTNODE* n = lib->movies->head; n; n = n->next) {
            auto* m = static_cast<V3DMOVIE*>(n->data);
            // A movie that is not playing is skipped entirely, so it keeps its time until it is
            // resumed.
            if (m && m->playing)
                UpdateMovie(lib, m, dt);
        }
    // Procedural textures step once a frame whatever the time step.
    if (lib->procTextures)
        for (V3DLISTNODE* n = lib->procTextures->head; n; n = n->next)
            V3D_UpdatePTex(n->data);
    if (lib->animatedMaterials)
        for (V3DLISTNODE* n = lib->animatedMaterials->head; n; n = n->next)
            V3D_AnimateMaterial(static_cast<V3DMATERIAL*>(n->data), dt);
}

// One name drives Flash, movies, streams and materials together. "nomovie", for example, halts the
// movies, resumes Flash that "noflash" had stopped, and, if no set has that name, puts materials
// on their default variants.
void V3D_MatLib_SelectMaterialSet(V3DMATLIB* lib, const char* name) {
    if (!lib)
        return;
    if (lib->flashMovies && lib->flashMovies->count)
        SelectFlash(lib, name);
    if (lib->movies && lib->movies->count)
        SelectMovies(lib, name);
    if (lib->streams && lib->streams->count)
        SelectStreams(lib, name);
    V3DLISTNODE* selected = FindSet(lib, name);
    lib->selectedSet = selected;
    if (!lib->materials)
        return;
    for (V3DLISTNODE* n = lib->materials->head; n; n = n->next) {
        auto* chain = static_cast<V3DMATERIAL*>(n->data);
        V3DMATERIAL* chosen = nullptr;
        V3DMATERIAL* lastDefault = nullptr;
        for (V3DMATERIAL* v = chain; v; v = v->next) {
            // Take a chain A (no set), B (set "night"), C (no set). "night" chooses B. A null or
            // unknown name leaves selected null, which matches A at once. Another existing set
            // matches nothing and falls back to C, the last variant without a set.
            if (v->materialSet == selected) {
                chosen = v;
                break;
            }
            if (!v->materialSet)
                lastDefault = v;
        }
        if (!chosen)
            chosen = lastDefault;
        // A chain with neither a match nor a default variant keeps whatever was active.
        if (chosen)
            SetActive(chain, chosen);
    }
}

// Compares set names instead of set nodes, so it needs no library. If nothing matches, the last
// variant without a set is used, but only when fallback is non-null; its value is tested and never
// read. With a null fallback the chain is left unchanged.
void V3D_SelectChainVariantByName(V3DMATERIAL* chain, const char* name, void* fallback) {
    V3DMATERIAL* lastDefault = nullptr;
    for (V3DMATERIAL* v = chain; v; v = v->next) {
        if (name && v->materialSet && v->materialSet->name && std::strcmp(v->materialSet->name, name) == 0) {
            SetActive(chain, v);
            return;
        }
        if (!v->materialSet)
            lastDefault = v;
    }
    if (fallback && lastDefault)
        SetActive(chain, lastDefault);
}

// Action 0 plays, 1 pauses, 2 stops, and other values do nothing. V3D_FLASH_CONTROLLED marks an
// instance as paused or stopped, and the list node's value marks it as stopped, so repeating an
// action neither acts nor reports twice.
void V3D_MatLib_ControlFlash(V3DMATLIB* lib, int action, void* context) {
    if (!lib || !lib->flashMovies)
        return;
    for (V3DLISTNODE* n = lib->flashMovies->head; n; n = n->next) {
        uint32_t* bits = FlashBits(n->data);
        if (!bits)
            continue;
        const bool view = FlashHasView(n->data);
        if (action == 0) {
            if (!(*bits & V3D_FLASH_CONTROLLED))
                continue;
            *bits &= ~V3D_FLASH_CONTROLLED;
            if (view && g_flashControl.viewSetPaused)
                g_flashControl.viewSetPaused(n->data, 0);
            // Clears the stopped mark so that a later stop takes effect again.
            n->value = 0;
            ReportFlash(context, n->data, "play");
        } else if (action == 1) {
            if (*bits & V3D_FLASH_CONTROLLED)
                continue;
            *bits |= V3D_FLASH_CONTROLLED;
            if (view && g_flashControl.viewSetPaused)
                g_flashControl.viewSetPaused(n->data, 1);
            ReportFlash(context, n->data, "pause");
        } else if (action == 2) {
            if (n->value)
                continue;
            n->value = 1;
            // Read before the flag is set below: a view that is already paused must not be paused
            // a second time when it is stopped.
            const bool wasPaused = (*bits & V3D_FLASH_CONTROLLED) != 0;
            *bits |= V3D_FLASH_CONTROLLED;
            if (view && !wasPaused && g_flashControl.viewSetPaused)
                g_flashControl.viewSetPaused(n->data, 1);
            FlashToggle(n->data);
            ReportFlash(context, n->data, "stop");
        }
    }
}

// Uses the same action numbers as V3D_MatLib_ControlFlash. The playing flag guards play and pause,
// and the node's value guards stop.
void V3D_MatLib_ControlMovies(V3DMATLIB* lib, int action, void* context) {
    if (!lib || !lib->movies)
        return;
    for (V3DLISTNODE* n = lib->movies->head; n; n = n->next) {
        auto* m = static_cast<V3DMOVIE*>(n->data);
        if (!m)
            continue;
        if (action == 0) {
            if (m->playing)
                continue;
            m->playing = 1;
            // With no sound there is nothing to resume or report here; for a movie with audio the
            // next UpdateMovie starts the sound and reports it.
            if (m->sound) {
                if (g_sound.setPaused)
                    g_sound.setPaused(m->sound, 0);
                ReportSound(context, m->sound, kSoundStarted);
            }
            n->value = 0;
        } else if (action == 1) {
            if (!m->playing)
                continue;
            m->playing = 0;
            // The sound is paused and its handle kept, so a later play continues from the same
            // position instead of starting over.
            if (m->sound) {
                if (g_sound.setPaused)
                    g_sound.setPaused(m->sound, 1);
                ReportSound(context, m->sound, kSoundPaused);
            }
        } else if (action == 2) {
            if (n->value)
                continue;
            n->value = 1;
            m->playing = 0;
            if (m->sound) {
                // Must come before StopSound, which clears the handle being reported.
                ReportSound(context, m->sound, kSoundEnded);
                StopSound(m);
                m->time = 0.0f;
            }
        }
    }
}

void V3D_MatLib_RenderFlash(float dt) {
    V3DLIST* list = V3D_MatLib_GetFlashList();
    if (!list)
        return;
    // The counts only decide which passes run. A single changed instance causes every drawable
    // instance of its kind to be redrawn.
    int changedWithView = 0;
    int changedWithout = 0;
    for (V3DLISTNODE* n = list->head; n; n = n->next) {
        if (!n->data || !g_flashControl.advance || !g_flashControl.advance(n->data, dt))
            continue;
        (FlashHasView(n->data) ? changedWithView : changedWithout)++;
    }
    bool targeted = false;
    if (changedWithView)
        targeted = DrawFlashInstances(true);
    if (changedWithout) {
        V3DSTATEBLOCK* saved = nullptr;
        if (V3D_GetDevice()) {
            // Pending geometry and render states go out first, so the captured state is the one in
            // force before the Flash drawing.
            V3D_FlushBatch();
            V3D_FlushRenderStates();
            saved = V3D_CaptureSavedState(nullptr);
        }
        // The call stands on the left on purpose: with the operands swapped, a true result from
        // the first pass would short-circuit and this pass would not draw.
        targeted = DrawFlashInstances(false) || targeted;
        if (saved) {
            V3D_ApplySavedState(saved);
            V3D_FreeSavedState(saved);
        }
    }
    // Done once after both passes, so no Flash texture stays bound as the target for later
    // drawing. If nothing was targeted, the current target is left alone.
    if (targeted) {
        V3D_SetRenderTarget(nullptr);
        V3D_SetDepthSurface(nullptr);
    }
}

void V3D_MatLib_UpdateBrowsers(float dt) {
    V3DLIST* list = V3D_MatLib_GetBrowserList();
    for (V3DLISTNODE* n = list ? list->head : nullptr; n; n = n->next)
        if (n->data && g_browserControl.update)
            g_browserControl.update(n->data, dt);
}

// Looks only at the first movie in the list; audio on later ones does not change the answer.
int V3D_MatLib_HasMovieAudio(V3DMATLIB* lib) {
    if (!lib || !lib->movies || !lib->movies->head)
        return 0;
    return V3D_MovieGetAudioFileName(static_cast<V3DMOVIE*>(lib->movies->head->data)) ? 1 : 0;
}

// Passes the library's single sound position to every movie sound now running. A movie without one
// is skipped, and receives the position when UpdateMovie starts its sound, if the library is
// positional.
void V3D_MatLib_MoveMovieSounds(V3DMATLIB* lib) {
    if (!lib || !lib->movies || !g_sound.set3DPosition)
        return;
    for (V3DLISTNODE* n = lib->movies->head; n; n = n->next) {
        auto* m = static_cast<V3DMOVIE*>(n->data);
        if (m && m->sound)
            g_sound.set3DPosition(lib->soundPosition, m->sound);
    }
}

void V3D_MatLib_FreeMovieEntry(void* movie) {
    auto* m = static_cast<V3DMOVIE*>(movie);
    if (!m)
        return;
    // The handle is held in the movie, so the sound has to be stopped before the movie is freed;
    // afterwards nothing here could reach it.
    StopSound(m);
    V3D_MovieFree(m);
}
