// Narrow tables through which material libraries reach owners that live above the renderer: particle systems, mesh
// collections, Flash movies, video streams and browser pages. Each owner fills its table at start-up; while a table
// (or one of its entries) is missing the owner counts as not running and the blocks that need it fail.
#pragma once

#include <cstdint>

struct V3DFORMAT;
struct V3DMATLIB;
struct V3DTEXTURE;

// Emitter settings of a PARTSYS block, handed to the particle owner's emitter creation.
struct V3DEMITTERDEF {
    int32_t enabled;
    int32_t type;  // BURST 0, CYCLE 1, CONSTANT 2, STREAM 3
    int32_t particles;
    float rate;
    float params[3];
    float position[3];
    float velocity[3];
    float variance;
    float dampen;
    float dampenCurve[16];  // 8 values, then 8 times; first time -99: absent
    float minAngle, maxAngle, angVelocity;
    int32_t randDir;
    float life;
    int32_t randLife;
    float decay;
    int32_t randDecay;
    float size;
    float sizeCurve[16];
    float growth;
    float length;
    float lengthCurve[16];
    float color[4];
    float alphaCurve[16];  // SHINE curve of the colour's alpha
    int32_t alphaSource;   // DIFFUSE 0, TEXTURE 1, MODULATE 2, ADD 3
    int32_t blend;         // BLEND 0, ALPHAADD 1, ADD 2, DECAL 3, MODULATE 4
    int32_t shape;         // POINT 0, LINE 1, PANEL 3, COLLECTION 4, TRAIL 5
    int32_t emitShape;     // POINT 0, LINE 1, PLANE 2, SPHERE 3, TUBE 4, SPINNER 5
    uint32_t options;      // FADE 1, AUTOSIZE 2, FOLLOW 4, SUNLIT 8
    V3DTEXTURE* texture;
    void* palette;  // V3DPALETTE
    int32_t palMode;
    int32_t palStart, palEnd;
    float palRate;
    uint32_t imageFlags;  // low 5 bits the panel layout, 0x40 MOVIE, 0x80 ENDMOVIE
    int32_t image;
    float frameRate;
    int32_t randImage;
    int32_t xform;
    float matrix[4][4];
    void* collection;
    int32_t randObject;
    int32_t objectIndex;
    int32_t orient;
    float maxTime;
    float interval;
};

// A curve setting is absent while its first time is this value.
constexpr float V3D_CURVE_ABSENT = -99.0f;

struct V3DPARTICLEOWNER {
    void* (*create)();  // a system, enabled, no emitters or attractors
    void (*free)(void* system);
    // The emitter from its settings; each curve pointer is null when the curve is absent.
    void* (*createEmitter)(const V3DEMITTERDEF* def, const float* dampenCurve, const float* sizeCurve,
                           const float* lengthCurve, const float* alphaCurve);
    // PANEL and LINE emitters.
    void (*setImage)(void* emitter, uint32_t imageFlags, int32_t image, float imageFloat, float frameRate,
                     V3DTEXTURE* texture);
    // TRAIL emitters.
    void (*setTrail)(void* emitter, V3DTEXTURE* texture, float maxTime, float interval);
    void (*setCollection)(void* emitter, void* collection, int randomObject, int objectIndex, int orient);
    void (*addEmitter)(void* emitter, void* system);
    void* (*createAttractor)(int enabled, int type, const float* params, const float* position, const float* direction,
                             float strength, float range);
    void (*addAttractor)(void* attractor, void* system);
    // The system's enabled flag, owner name and category name; a null name leaves that field as created.
    void (*setInfo)(void* system, int enabled, const char* owner, const char* category);
};

struct V3DCOLLECTIONOWNER {
    void* (*load)(const char* fileName, V3DMATLIB* library);  // null on failure
    void (*free)(void* collection);
    void (*setOwner)(void* collection, const char* owner);
};

struct V3DFLASHOWNER {
    void* (*loadMovieDef)(const char* name);  // shared definition, null when it cannot be loaded
    void (*releaseMovieDef)(void* def);
    // An instance keeps its own reference to the definition.
    void* (*createInstance)(void* def, int width, int height, int antialias);
    void (*pause)(void* instance);
    V3DTEXTURE* (*createTexture)(void* instance, const V3DFORMAT* format);
    V3DTEXTURE* (*texture)(void* instance);
    void (*destroy)(void* instance);
};

struct V3DVIDEOOWNER {
    void* (*create)(const char* source, int width, int height, int loop, int cycle);
    void (*setLoop)(int on, void* video);
    void (*setCycle)(int on, void* video);
    void (*setVolume)(void* video, float volume);
    V3DTEXTURE* (*texture)(void* video);
    void (*free)(void* video);  // stops it and releases its texture
    void (*addSource)(void* video, const char* name);  // appends a name to play (opened when none is open)
};

struct V3DBROWSEROWNER {
    void* (*create)(const char* page, int width, int height);
    V3DTEXTURE* (*texture)(void* instance);
    void (*free)(void* instance);
};

// Installs a table (copied); null uninstalls it.
void V3D_SetParticleOwner(const V3DPARTICLEOWNER* owner);
void V3D_SetCollectionOwner(const V3DCOLLECTIONOWNER* owner);
void V3D_SetFlashOwner(const V3DFLASHOWNER* owner);
void V3D_SetVideoOwner(const V3DVIDEOOWNER* owner);
void V3D_SetBrowserOwner(const V3DBROWSEROWNER* owner);
// The installed tables: never null; a missing owner reads as a table of null entries.
const V3DPARTICLEOWNER& V3D_ParticleOwner();
const V3DCOLLECTIONOWNER& V3D_CollectionOwner();
const V3DFLASHOWNER& V3D_FlashOwner();
const V3DVIDEOOWNER& V3D_VideoOwner();
const V3DBROWSEROWNER& V3D_BrowserOwner();
