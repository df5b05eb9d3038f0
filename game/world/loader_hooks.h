// What the background loader and the map-object handlers call above themselves: the object adder of the loader, the
// world's named camera points and the sound manager's music and emitters. Each owner fills its entry at start-up;
// a null entry skips its step (the record is read and dropped). Main thread only.
#pragma once

#include <cstdint>

#include "game/entities/uid.h"

class Actor;
class WorldObject;

// One placed instance of a level object's map files, as handed to the loader's object adder.
struct MapObjectPlacement {
    UID uid;             // the level object's: map instances are told apart by their sub-id
    uint32_t flags = 0;  // the record's, with 0x8000 added
    uint8_t mode = 0;    // 2 for an instance with its own sub-id, else 0
    int32_t modelId = 0;
    double position[3] = {0, 0, 0};
    float heading = 0, pitch = 0, bank = 0;  // tenths of a degree
    const char* text = "";                   // the texture text (a light key, a sign's text)
    uint16_t subId = 0;
};

struct LoaderHooks {
    // Adds a world object for loading (the background loader's object adder).
    void (*addObject)(const MapObjectPlacement& placement) = nullptr;
    // Adds a named camera point to the world.
    void (*addCameraPoint)(const char* name, const double position[3], float heading, float pitch,
                           float bank) = nullptr;
    // The sound manager: the default music of the level object's sound key, bound to it; a music region; an emitter.
    void (*defaultMusic)(WorldObject* level, const char* first, const char* second, float volume,
                         int32_t value) = nullptr;
    void (*musicRegion)(WorldObject* level, const char* second, const char* first, float volume,
                        const double corner1[3], const double corner2[3], float radius, float third, int32_t flags,
                        float margin, int32_t last) = nullptr;
    void (*soundEmitter)(WorldObject* level, const char* name, const double position[3], int32_t value) = nullptr;
    // The local player: its identifier (a character of that UID is made a Character); false while there is none.
    bool (*playerUid)(UID* out) = nullptr;

    // ---- Characters and objects of the background loader ----
    // A new `Character` for a pinned skeleton or the local player's UID (null: a plain actor).
    Actor* (*createCharacter)(const UID& uid) = nullptr;
    // A vehicle actor for a definition id (null: a plain actor, logged).
    Actor* (*createVehicleActor)(const UID& uid, int32_t definitionId) = nullptr;
    // Links the local player's team member of the UID to its actor (null: no team).
    void (*linkTeamMember)(const UID& uid, Actor* actor) = nullptr;
    // A placed user object with its data and owner (null: a plain world object).
    WorldObject* (*createPlacedObject)(const UID& uid, int32_t kind, const void* data, const void* owner) = nullptr;
    // Outside the world: the lobby's character view takes a completed object; false when it has none (null: none).
    bool (*addLobbyObject)(WorldObject* object) = nullptr;
};

LoaderHooks& LoaderHookTable();
// Every entry of the loader's and the texture streamer's tables back to null (tests).
void ResetLoaderHooks();
// The "Table.entry" names of the loader's and the texture streamer's entries still null, at most capacity of them; the
// count of all.
int LoaderLinksMissing(const char** names, int capacity);
