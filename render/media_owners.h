// Tables through which the material library's media reach owners above the renderer: the sound system (movie
// sounds), the thumbnail pack (material pack entries) and the Flash layer's play controls, plus the two engine-wide
// hooks the scene installs for media events. Each table is filled by its owner at start-up; a missing table or entry
// reads as an owner that is not running.
#pragma once

#include <cstdint>

struct V3DTEXTURE;

struct V3DSOUNDOWNER {
    // Starts a sound; position null for a sound without position. Null when it did not start.
    void* (*play)(const char* file, int loopCount, int volume, const float* position, float minDistance,
                  float maxDistance);
    void (*stop)(void* sound);     // stops and releases the handle
    int (*position)(void* sound);  // play position in milliseconds
    int (*length)(void* sound);    // length in milliseconds, 0 when unknown
    void (*setPaused)(void* sound, int paused);
    void (*set3DPosition)(const float* position, void* sound);
};

struct V3DTHUMBNAILOWNER {
    V3DTEXTURE* (*find)(uint32_t hash, const char* fileName);  // null when the pack has none
};

// Flash instance state bits the material library reads and writes.
enum : uint32_t {
    V3D_FLASH_TOGGLED = 0x1,     // paused by material-set selection
    V3D_FLASH_CONTROLLED = 0x2,  // paused by the distance control
    V3D_FLASH_CLOSING = 0x20,
    V3D_FLASH_HIDDEN_MASK = 0x23,  // not drawn while any of these is set
};

struct V3DFLASHCONTROL {
    uint32_t* (*stateBits)(void* instance);
    int (*hasView)(void* instance);
    void (*togglePause)(void* instance);  // switches running <-> paused (through the view when it has one)
    void (*movieToggle)(void* instance);  // the movie's own toggle, for an instance without a view
    void (*viewToggle)(void* instance);   // the view's toggle operation
    void (*viewSetPaused)(void* instance, int paused);  // the view's state operation
    int (*advance)(void* instance, float dt);           // non-zero when it needs redrawing
    int (*viewCanDraw)(void* instance);
    void (*drawView)(void* instance);   // draws through the view into the current target
    void (*drawMovie)(void* instance);  // draws a view-less movie into the current target
    V3DTEXTURE* (*texture)(void* instance);
};

// Installs a table (copied); null uninstalls it. The getters never return null.
void V3D_SetSoundOwner(const V3DSOUNDOWNER* owner);
void V3D_SetThumbnailOwner(const V3DTHUMBNAILOWNER* owner);
void V3D_SetFlashControl(const V3DFLASHCONTROL* control);
const V3DSOUNDOWNER& V3D_SoundOwner();
const V3DTHUMBNAILOWNER& V3D_ThumbnailOwner();
const V3DFLASHCONTROL& V3D_FlashControl();

// Media events of scene objects: a movie command (context, Flash instance, event, argument, payload) and a movie
// sound change (context, sound, kind 0 paused, 1 started or resumed, 2 ended). Either may be null.
using V3DMovieCommandHook = void (*)(void* context, void* flash, const char* event, const char* argument,
                                     void* payload);
using V3DMovieSoundHook = void (*)(void* context, void* sound, int kind);
extern V3DMovieCommandHook V3D_MovieCommandHook;
extern V3DMovieSoundHook V3D_MovieSoundHook;

// Video streams' play controls used by material-set selection, and the browser update.
struct V3DVIDEOCONTROL {
    int (*currentSource)(void* video);
    void (*selectSource)(int number, void* video);
    int (*canSeek)(void* video);
    void (*seekStart)(void* video);
    void (*play)(void* video);
    void (*pause)(void* video);  // sets the video's paused flag and pauses its player
};
struct V3DBROWSERCONTROL {
    void (*update)(void* instance, float dt);
};
void V3D_SetVideoControl(const V3DVIDEOCONTROL* control);
void V3D_SetBrowserControl(const V3DBROWSERCONTROL* control);
const V3DVIDEOCONTROL& V3D_VideoControl();
const V3DBROWSERCONTROL& V3D_BrowserControl();
