// The game message readers of the application: the world's current area read from the area message, and the readers
// of the game windows that read the rest of their messages themselves, reached through a table their owners fill.
#pragma once

#include <cstdint>

class IGameReaders;
class PacketBuffer;
struct GameChar;

// The game windows' readers; a null entry leaves the rest of its message unread (and answers false or nothing).
struct GameReaderLinks {
    bool (*readEvent)(PacketBuffer* buffer, int kind) = nullptr;
    bool (*readFactionScores)(PacketBuffer* buffer, int sub, int32_t team1, int32_t team2, bool setTeams) = nullptr;
    bool (*readScores)(PacketBuffer* buffer, int sub) = nullptr;
    void (*readAchievements)(int number, PacketBuffer* buffer) = nullptr;
    bool (*hasBloodSportWindow)() = nullptr;
    void (*bloodSportAdd)(int key, int listKind, uint8_t e1, const char* name, const char* description, uint8_t e2,
                          uint8_t e3, uint8_t e4) = nullptr;
    void (*bloodSportTitle)(const char* title) = nullptr;
    void (*setQueueCount)(int index, int count) = nullptr;
    void (*setQueueState)(int state, int detail) = nullptr;
    void (*onSelected)(float seconds, int kind) = nullptr;
    bool (*readVehicleState)(GameChar* character, PacketBuffer* buffer, double gameTime) = nullptr;
};
GameReaderLinks& GameReaders();
int GameReaderLinksMissing(const char** names, int capacity);

// The readers the game message handler is given.
IGameReaders* AppGameReaders();
