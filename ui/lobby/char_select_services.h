// What the character selection calls above and beside it: the scene it stands in (the scene, the ground, the
// screen pick, the selection markers, the backdrop file and drawing) and the application's steps (the requests on
// the game connection, going back, the loading text, sounds, strings and settings, the stored character records
// and the creator movie). The owners fill the tables at start-up; a null entry means the step is not built yet and
// the selection does what it does without an answer (no scene, ground 0, nothing picked, nothing drawn, ...).
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/movie/movie.h"

namespace lobby {

class LobbyCharacter;
struct StartingEquipment;

struct CharSelectSceneServices {
    // The scene with its sun, fog, terrain and sky (fresh for each selection); its teardown.
    void (*createScene)() = nullptr;
    void (*destroyScene)() = nullptr;
    // The camera: position, heading and pitch (tenths of a degree), horizontal field of view and far plane.
    void (*setCamera)(double x, double y, double z, double heading, double pitch, double fov, double farPlane) = nullptr;
    // The ground height at a point (null: 0).
    double (*groundHeight)(double x, double y) = nullptr;
    // Adds a model to the scene at a point and heading (the backdrop's trees).
    void (*placeSceneObject)(const char* model, double x, double y, double z, double heading) = nullptr;
    // Reads the backdrop file: its objects and trees and its camera (one call of camera with the view). Null: the
    // default view stays.
    void (*loadLobbyObjects)(void (*camera)(void* context, double x, double y, double z, double heading,
                                            double pitch),
                             void* context) = nullptr;
    // The slot of the character whose body lies under a screen point, or -1 (null entry: the stand-in pick, the
    // nearest character whose bounds the pick ray meets).
    int (*pick)(int32_t x, int32_t y) = nullptr;
    // The world ray under a screen point (origin, unit direction); false outside the view or without a camera.
    bool (*pickRay)(int32_t x, int32_t y, double origin[3], double direction[3]) = nullptr;
    // A world point on the screen; false when behind the camera or without a camera.
    bool (*project)(double x, double y, double z, int32_t* sx, int32_t* sy) = nullptr;
    // The character's top height (of its model); null: 180 for the male body, 170 for the female.
    double (*modelTop)(const LobbyCharacter* character) = nullptr;
    // The two selection markers on the ground under the character, turned to their headings, as large as the larger
    // horizontal extent of its body's bounds; hidden for a null character.
    void (*setMarkers)(const LobbyCharacter* character, double heading1, double heading2) = nullptr;
    // The scene's bodies follow the characters (by slot, null slots have none); then the scene with its terrain, sky,
    // backdrop and bodies is drawn with the camera last set, its clock advanced by dt.
    void (*drawScene)(const LobbyCharacter* const* characters, int count, float dt) = nullptr;
    // Draws a text centred on a screen point in a font (0 the name font, 1 the second font) and palette colour.
    void (*drawText)(const char* text, int32_t x, int32_t y, int font, int32_t paletteEntry) = nullptr;
};
CharSelectSceneServices& CharSelectSceneTable();

// The character slot record handed to AddCharacter, as the screen reads it.
struct SlotRecordView {
    int32_t model = 0;
    const char* name = "";
    const uint8_t* appearance = nullptr;  // 40 bytes
    const uint8_t* bodyLayers = nullptr;  // 26 bytes
    const int32_t* boltOns = nullptr;     // 32
    const int32_t* tints = nullptr;       // 32
    uint16_t level = 0;
    uint16_t scale = 0;
    const char* guildName = "";
};

struct CharSelectActions {
    // Reads a record given to AddCharacter; false when it cannot.
    bool (*readRecord)(const void* record, SlotRecordView* out) = nullptr;
    // The application's record of a slot is filled from the character, or marked empty (character null).
    void (*storeRecord)(int slot, const LobbyCharacter* character) = nullptr;
    // The number of usable slots from the character list (at most 6; null: 4).
    int (*slotCount)() = nullptr;
    // The slot played last (-1 none).
    int (*lastPlayedSlot)() = nullptr;
    // A choose-character request waits for its answer.
    bool (*requestPending)() = nullptr;
    // Online play: stop the lobby music, send 190 and 91 with the name, wait 20 s for the answer (pending).
    void (*submitChoice)(const char* name) = nullptr;
    // Offline play: stop the lobby music and enter the world with the slot.
    void (*playOffline)(int slot) = nullptr;
    // 93 with the name; 92 with the character.
    void (*sendDelete)(const char* name) = nullptr;
    void (*sendCreate)(const char* name, int32_t model, uint8_t scale, const uint8_t* appearance,
                       const uint8_t* bodyLayers, const int32_t* items) = nullptr;
    // Back to the system list or the login window (the game connection said goodbye and deleted).
    void (*back)() = nullptr;
    void (*quit)() = nullptr;
    // The application's mode value: 1 shows Exit instead of Back.
    int (*applicationMode)() = nullptr;
    // The loading screen's line (null or "" clears it).
    void (*loadingText)(const char* text) = nullptr;
    void (*playSound)(const char* name) = nullptr;
    // A string resource ("Unknown String" when missing) and an application setting (null when missing).
    const char* (*stringResource)(int id) = nullptr;
    const char* (*setting)(const char* key) = nullptr;
    // The starting equipment that came with the character list (count of entries written, at most max).
    size_t (*startingEquipment)(StartingEquipment* out, size_t max) = nullptr;
    // The mouse cursor (index and hot spot).
    void (*setCursor)(int index, int32_t hotX, int32_t hotY) = nullptr;
    // Dragging: the pointer hidden (false) or shown again, and moved to a point of the view.
    void (*showCursor)(bool show) = nullptr;
    void (*moveCursor)(int32_t x, int32_t y) = nullptr;
    // The creator movie: open by name (null when it cannot), call, close.
    movie::Movie* (*openMovie)(const char* name, movie::CommandHandler handler, void* context) = nullptr;
    bool (*invokeMovie)(movie::Movie* m, const char* path, const char* format, const movie::MovieArg* values,
                        size_t count) = nullptr;
    void (*closeMovie)(movie::Movie* m) = nullptr;
    // Debug action of Ctrl+Y.
    void (*debugKey)() = nullptr;
};
CharSelectActions& CharSelectActionTable();
void ResetCharSelectTables();

}  // namespace lobby
