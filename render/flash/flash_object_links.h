// What the Flash layer calls above itself for the movies of scene objects: the material library a scene object
// draws with (the scene's, which sits above this layer). The application fills the table at start-up; a null entry
// means no object shows a movie (the object entries of v3d_flash.h and flash_components.h then do nothing). Main
// thread only.
#pragma once

struct V3DMATLIB;
struct V3DOBJECT;

struct FlashObjectLinks {
    // The object's material library, or null.
    V3DMATLIB* (*objectLibrary)(V3DOBJECT* object) = nullptr;
};

FlashObjectLinks& FlashObjectLink();
// Names of the null entries (up to capacity) and their number.
int FlashObjectLinksMissing(const char** names, int capacity);
