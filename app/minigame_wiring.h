// The rhythm mini-games' wiring: controllers through the Joystick option, the games' setting up with the game
// interface, their movies' commands to the world-movie handler, and message 2170's data to the hosted games.
#pragma once

#include <cstdint>

struct GameChar;
struct GameObject;

// Fills the periphery's joystick entries, the lobby's mini-game entries and the Flash layer's command hook.
void InstallMiniGameWiring();

// The world port's mini-game entries: event 8 to the components the object's movies host, and the world's
// current performer (kept by identifier: null once it is not in the current world).
void ReadMiniGameUpdate(GameObject* object, const uint8_t* payload, int size, int type);
void SetMiniGamePlayer(GameChar* character);
GameChar* GetMiniGamePlayer();

// The movies of the sample world's dance cabinet and guitar stage: each hosts its game's component.
constexpr const char* kDanceCabinetMovie = "dancecabinet";
constexpr const char* kGuitarStageMovie = "guitarstage";
