// Native components hosted by movies: game code that a movie places in a rectangle of its own (the rhythm
// mini-games). Each component is a named entry with five callbacks; the layer keeps the entries while it is
// initialised, gives each instance a host (the movie, its rectangle, the paused flag and a command callback) and
// sends it events 5 (reset), 6 (pause), 7 (resume) and 8 (data for the object the movie is shown on). A movie
// registered with V3D_FlashRegisterNativeHostMovie hosts one instance over its whole viewport. Main thread only.
#pragma once

#include <cstdint>

struct FlashMovie;
struct FlashMovieProvider;
struct V3DOBJECT;
struct FlashNativeHost;

// Event kinds of a hosted component.
enum : int {
    FLASH_NATIVE_RESET = 5,
    FLASH_NATIVE_PAUSE = 6,
    FLASH_NATIVE_RESUME = 7,
    FLASH_NATIVE_DATA = 8,
};
// FlashNativeHost::flags.
enum : uint32_t { FLASH_HOST_PAUSED = 0x02 };

using FlashNativeCreate = void* (*)(FlashNativeHost* host);  // null refuses the instance
using FlashNativeDestroy = void (*)(FlashNativeHost* host, void* instance);
using FlashNativeUpdate = int (*)(FlashNativeHost* host, void* instance, float seconds);  // 1: changed
using FlashNativeRender = int (*)(FlashNativeHost* host, void* instance);                 // 1: drew
// Data events carry a sub-kind and a byte block (null and 0 for the other kinds).
using FlashNativeEvent = void (*)(FlashNativeHost* host, void* instance, int kind, int subKind, const uint8_t* data,
                                  int length);
// An instance's event to its host: the name ("dance.press"), a text (never null) and an optional 12-byte record.
using FlashNativeHostCommand = void (*)(FlashNativeHost* host, const char* event, const char* text,
                                        const uint8_t* record);

struct FlashNativeObject {
    const char* name;  // the layer's copy
    FlashNativeCreate create;
    FlashNativeDestroy destroy;
    FlashNativeUpdate update;
    FlashNativeRender render;
    FlashNativeEvent event;
    int32_t instanceCount;
};

struct FlashNativeHost {
    uint32_t flags;  // FLASH_HOST_PAUSED while the movie is paused
    FlashNativeHostCommand command;
    FlashMovie* movie;
    int32_t left, top, width, height;  // the rectangle the instance draws into (screen pixels)
    V3DOBJECT* object;                 // the scene object the movie is shown on, once known; else null
    FlashNativeObject* component;
    void* instance;
};

// Registers a component (only while the layer is initialised; a name registered twice keeps the first entry).
// The entry lives until unregistered or the layer shuts down. Null on refusal.
FlashNativeObject* V3D_FlashRegisterNative(const char* name, FlashNativeCreate create, FlashNativeDestroy destroy,
                                           FlashNativeUpdate update, FlashNativeRender render, FlashNativeEvent event);
// Destroys the entry's live instances first.
void V3D_FlashUnregisterNative(FlashNativeObject* component);
FlashNativeObject* V3D_FlashFindNative(const char* name);
int V3D_FlashGetNativeCount();

// A provider under movieName whose movies each host one instance of the named component over their viewport: the
// movie's advance updates it, its display renders it, messages 5-7 become events 5-7, and the provider data
// message 8 (a sub-kind, b length up to 8, c and d the bytes, little-endian) becomes a data event.
FlashMovieProvider* V3D_FlashRegisterNativeHostMovie(const char* movieName, const char* component);
// The host of a movie of such a provider (null for any other movie).
FlashNativeHost* V3D_FlashGetNativeHost(FlashMovie* movie);
// Events to every hosted instance: kind 5 when the layer resets all hosted components.
void V3D_FlashResetNatives();

// Where hosted instances' commands go: set by the application; null sends them to the movie's own command
// handler (without the record).
using FlashNativeCommandHook = void (*)(FlashNativeHost* host, const char* event, const char* text,
                                        const uint8_t* record);
void V3D_FlashSetNativeCommandHook(FlashNativeCommandHook hook);

// Event 8 (sub-kind, data, length) to the instances hosted by every movie of a scene object (its material library's,
// through FlashObjectLink()); those hosts learn the object. Extra is kept for the caller's symmetry with the engine's
// object events and unused.
void SceneObject_SendFlashEvent(V3DOBJECT* object, int subKind, const uint8_t* data, int length, int extra);
