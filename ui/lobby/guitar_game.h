// The guitar mini-game, hosted by movies as the native component "guitar": the contestant's menus and play on five
// frets with the strum bar, the performance records sent with every step and replayed half a second behind on the
// spectators' clients, the score and high-score screens, and the 3D fretboard drawn into the host's rectangle.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sound/sound_handle.h"
#include "ui/lobby/song_file.h"

struct FlashNativeHost;

namespace minigame {

constexpr int kGuitarFrets = 5;
constexpr int kGuitarSongs = 4;
constexpr size_t kStrumQueueLimit = 256;  // records waiting to be judged; the oldest goes first
constexpr size_t kHighScoreNameLimit = 31;
constexpr size_t kHighScoreRows = 100;  // more than any table the screen can show

// Record events.
enum : int {
    kRecordStart = 0,
    kRecordStrum = 1,
    kRecordPaused = 2,
    kRecordResumed = 3,
    kRecordFinished = 4,
    kRecordStopped = 5,
};

// One step of a performance, as the 12-byte record carries it.
struct GuitarRecord {
    uint32_t time = 0;  // ms in the song; notes hit in a finish record (20 bits)
    int event = 0;      // 3 bits
    uint32_t score = 0;  // 20 bits
    int song = 0;        // 8 bits
    int difficulty = 0;  // 2 bits
    int background = 0;  // its low 2 bits
    int streak = 0;      // 13 bits; the longest streak in a finish record
    int health = 0;      // 7 bits
    int frets = 0;       // 5 bits, strum records
};

struct GuitarFlame {
    int fret;
    float age;  // seconds
};

struct GuitarHighScore {
    std::string name;
    int32_t score;
};

struct GuitarInstance {
    int state = 0;  // 0-16
    int background = 0;
    int song = 0;
    int difficulty = 0;
    std::string folder;
    int32_t unit = 0;  // the board time unit T in ms
    const std::vector<int32_t>* lines = nullptr;
    const std::vector<SongTempo>* tempos = nullptr;
    const std::vector<SongNote>* track = nullptr;
    float beat = 0;  // the current beat length in ms
    SoundHandle songMusic = 0, guitarMusic = 0;
    std::vector<GuitarFlame> flames;
    bool strumDown = false;  // the strum bar's last reading in play
    int menuBar = 0;         // the strum bar in the lists: -1 up, 1 down, 0 neither
    int32_t lastStrumTime = 0;
    int32_t lastHitTime = 0;
    int score = 0;
    int streak = 0;
    int longestStreak = 0;
    int multiplier = 1;
    int health = 50;
    int notesHit = 0;
    float timer = 0;  // seconds
    float runningTime = 0;
    std::deque<GuitarRecord> strums;  // waiting to be judged, oldest first
    bool strumsOverflowLogged = false;
    std::vector<GuitarHighScore> highScores;
    std::vector<uint8_t> hit;        // one flag per note, as many as the longest track
    std::vector<size_t> sustained;   // the notes of the last hit while they sound
    int controller = -1;             // the chosen device; -1 on a spectator's client
};

struct GuitarSong {
    const char* title;
    const char* folder;
    SongFile file;
};

namespace GuitarGame {

// Setting up: formats, the song table, fonts, images and the camera. False when no texture format fits.
bool Init();
void Shutdown();
// The song table; tests put songs of their own in it.
GuitarSong& Song(int index);

// The record's bit layout. Unpacking bounds what it reads: a song above 3 becomes 0, health at most 100.
void PackState(const GuitarRecord& record, uint8_t out[12]);
GuitarRecord UnpackState(const uint8_t data[12]);
// The instance's current values in a record of the event at a time (frets for strums).
GuitarRecord MakeRecord(const GuitarInstance& g, int event, uint32_t time, int frets = 0);
// Takes an unpacked record's values: song (selected), difficulty, background, score, streak, health; the longest
// streak at least the streak and the multiplier from the streak.
void ApplyState(GuitarInstance& g, const GuitarRecord& record);
// The score screen's share of notes hit in percent (0 for a track without notes).
int NotesHitPercent(const GuitarInstance& g);

// The component's callbacks.
void* Create(FlashNativeHost* host);
void Destroy(FlashNativeHost* host, void* instance);
int Update(FlashNativeHost* host, void* instance, float seconds);
int Render(FlashNativeHost* host, void* instance);
void OnEvent(FlashNativeHost* host, void* instance, int kind, int subKind, const uint8_t* data, int length);

// Parts of the play, for the tests: the held frets as a mask (bit n = fret n), the song chosen with its track, a
// strum judged at a time, the window test for a passed note.
int ReadFrets(int device);
void SelectSong(GuitarInstance& g);
bool TryHit(GuitarInstance& g, int32_t time, int frets);
bool HasMissedNote(const GuitarInstance& g, int32_t position);
void OnFlub(GuitarInstance& g, bool sound, int penalty);
// Both tracks opened at a position, paused; then play from there.
void OpenTracks(GuitarInstance& g, uint32_t ms);
void StartPlay(GuitarInstance& g);

}  // namespace GuitarGame

}  // namespace minigame
