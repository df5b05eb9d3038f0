// The character selection's characters: the game's own characters, built by the resource manager outside the world
// into the selection's scene with their body model, appearance, worn bolt-ons and animation, as the entries of
// lobby::CharacterServiceTable. Main thread.
#pragma once

class Actor;
namespace lobby {
class LobbyCharacter;
}

// Fills lobby::CharacterServiceTable.
void InstallLobbyCharacters();
// Takes every lobby character's model out of the selection's scene, which is about to go; a character placed again
// enters the scene of that time.
void RemoveLobbyCharactersFromScene();
// The game character behind a lobby character the table made (null for any other).
Actor* LobbyCharacterActor(const lobby::LobbyCharacter* character);
