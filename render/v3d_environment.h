// The plain records the scene shares with the terrain, sky and weather code, which owns their operations: the weather
// object of a scene, the head of a saved lighting state, the live lighting values and the engine-wide wind.
#pragma once

#include <cstdint>

struct V3DTEXTURE;

// One scene's rain or snow, lightning and splashes.
struct V3DWEATHER {
    int32_t kind;         // 0 none, 1 rain, other snow
    double box[6];        // spawn box: minimum x, y, z, maximum x, y, z
    float windDirection[3];
    float windVelocity[3];  // drift: direction times speed
    int32_t maxParticles;   // drop limit, 15000 by default
    int32_t particleCount;
    void* particles;
    float spawnInterval;  // seconds between new drops
    float spawnTime;
    float fallSpeed;
    int32_t maxSplashes;
    int32_t splashCount;
    void* splashes;
    float splashDuration;
    int32_t lightningOn;
    float flashColour[3];
    float lightningDelayMin;  // seconds
    float lightningDelayRange;
    float nextFlash;
    float flashTime;
    int32_t thunder;
};

// The head of a saved lighting state; the lighting table follows it in the same block, which only its owner reads.
struct V3DLIGHTSTATE {
    float outdoorFog;
    float indoorFog;
    float cloudDensity;
    V3DTEXTURE* colourGrade;  // null for none
};

// The live lighting head: what applying or blending states writes and the fog passes read.
struct V3DLIVELIGHTING {
    float outdoorFog;  // -5.0 at start
    float indoorFog;   // -10.0 at start
    float cloudDensity;
    V3DTEXTURE* colourGrade;
};
extern V3DLIVELIGHTING V3D_LiveLighting;

// The engine-wide wind that the vegetation reads: the scene's wind direction and its speed times 0.0015.
struct V3DWIND {
    float direction[3];
    float strength;
};
extern V3DWIND V3D_Wind;
