// The dance mini-game's instances, events and per-frame state machine.
#include "ui/lobby/dance_game.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "render/flash/flash_components.h"
#include "sound/sound.h"
#include "ui/lobby/dance_local.h"
#include "ui/lobby/minigame_host.h"

namespace minigame {
namespace {

// Runs a four-arrow rhythm game as a state machine that each Update call advances. Menus lead
// through song and difficulty to playing, then to the score or the pause menu; the release states
// between them wait until a button is let go, so one press does not act on two screens. While
// playing, the music's position is the clock: it is compared with the note times of the chosen
// track, and the hit array marks notes already taken. Messages tell the host which screen to show,
// and OnEvent resets or pauses the game from outside.
constexpr int kStateStart = 0, kStatePressStart = 1, kStateLeaving = 2, kStateReleaseStart = 3, kStateSongs = 4,
              kStateReleaseSong = 5, kStateDifficulty = 6, kStateReleaseDifficulty = 7, kStatePlaying = 8,
              kStateScore = 9, kStatePauseRelease = 10, kStatePauseMenu = 11, kStateReleaseResume = 12;
constexpr size_t kMaxSprites = 64;  // two seconds of sprites; more than a player can make

const char* const kDifficultyNames[4] = {"easy", "medium", "hard", "expert"};

DanceInstance* Of(void* instance) {
    return static_cast<DanceInstance*>(instance);
}

void AddSprite(DanceInstance& d, int judgement) {
    // The oldest sprite is at the front and makes room for the new one.
    if (d.sprites.size() >= kMaxSprites)
        d.sprites.erase(d.sprites.begin());
    d.sprites.push_back({judgement, 0.0f});
}

void StopMusic(DanceInstance& d) {
    if (d.music && Services().stop)
        Services().stop(d.music);
    // A handle of 0 means no music, so stopping twice does nothing the second time.
    d.music = 0;
}

void PauseMusic(DanceInstance& d, int paused) {
    if (d.music && Services().setPaused)
        Services().setPaused(d.music, paused);
}

void OnHit(DanceInstance& d, const std::vector<size_t>& collected, int mask) {
    ++d.streak;
    // Points use the multiplier from before this hit's raise. At streak 9 and multiplier 1, the
    // tenth single note scores 50 and lifts the multiplier to 2, so the eleventh scores 100.
    // Streaks of 20 and 30 bring 3 and 4, the highest.
    d.score += (collected.size() < 2 ? 50 : 100) * d.multiplier;
    if (d.streak % 10 == 0 && d.multiplier < 4)
        ++d.multiplier;
    AddSprite(d, 1 + int(Services().random() % 3));
    // Marked notes are skipped by both FindNotesInWindow and HasMissedNote, so a note scores once
    // and cannot be missed later.
    for (size_t i : collected)
        if (i < d.hit.size())
            d.hit[i] = 1;
    d.energy = std::min(100, d.energy + 10);
    d.flashTime = 0.5f;
    d.hitMask = mask;
}

void OnMiss(DanceInstance& d) {
    AddSprite(d, 0);
    // Must come before the streak is cleared, or the record would be lost.
    d.longestStreak = std::max(d.longestStreak, d.streak);
    ++d.misses;
    d.streak = 0;
    d.multiplier = 1;
    d.flashTime = 0;
    d.energy = std::max(0, d.energy - 5);
}

// Up and down moves of a list: true when either arrow was newly pressed; *step gets -1 or +1.
bool ListMove(DanceInstance& d, int pad, int* step) {
    // Only arrows that were up on the last call count, so a held arrow moves the list one step. If
    // both are new, down wins.
    const int pressed = pad & ~d.lastMask;
    d.lastMask = pad;
    if (pressed & kArrowDown) {
        PlayMenuSound(kSoundDown);
        *step = 1;
        return true;
    }
    if (pressed & kArrowUp) {
        PlayMenuSound(kSoundUp);
        *step = -1;
        return true;
    }
    return false;
}

void Playing(FlashNativeHost* host, DanceInstance& d, int pad, bool start, bool select) {
    const int32_t p = int32_t(Services().position ? Services().position(d.music) : 0);
    const int32_t len = int32_t(Services().length ? Services().length(d.music) : 0);
    // Without position and length services both values are 0, so the game goes straight to the
    // score.
    if (p >= len) {
        StopMusic(d);
        d.state = kStateScore;
        char text[16];
        std::snprintf(text, sizeof text, "%d", d.score);
        SendToHost(host, "dance.score", text);
        return;
    }
    // There is no return here: this frame's arrows and notes are still judged before the pause
    // state takes over.
    if (start || select) {
        PauseMusic(d, 1);
        PlayMenuSound(kSoundSelect);
        d.state = kStatePauseRelease;
        SendToHost(host, "dance.paused", "");
    }
    if (pad != d.lastMask) {
        d.lastMask = pad;
        // Four characters, highest bit first: a pad value of 5 is sent as "0101".
        const char text[5] = {char('0' + ((pad >> 3) & 1)), char('0' + ((pad >> 2) & 1)), char('0' + ((pad >> 1) & 1)),
                              char('0' + (pad & 1)), 0};
        SendToHost(host, "dance.press", text);
    }
    std::vector<size_t> collected;
    const int mask = DanceGame::FindNotesInWindow(d, p, &collected);
    // The pad must equal the mask exactly, so an extra arrow spoils the hit. The hit is tried
    // before the miss, and a frame that hits does not count a miss.
    if (mask != 0 && mask == pad) {
        OnHit(d, collected, mask);
        return;
    }
    if (DanceGame::HasMissedNote(d, p)) {
        // Notes earlier than this position no longer count as missed, so an overdue note costs one
        // miss and not one per frame.
        d.lastMissTime = p;
        OnMiss(d);
    }
}

}  // namespace

namespace DanceGame {

DanceSong& Song() {
    static DanceSong song{"Neon Steps", "dance/neonsteps", {}};
    return song;
}

int MissedPercent(const DanceInstance& d) {
    const size_t notes = d.track ? d.track->size() : 0;
    // A song without notes shows 0 rather than dividing by nothing.
    return notes ? int(int64_t(d.misses) * 100 / int64_t(notes)) : 0;
}

// An axis must pass 500 either way to count; exactly 500 is still neutral. Left and right share an
// axis and so never appear together, but a diagonal sets two arrows.
int ReadPad(int device) {
    int mask = 0;
    const int x = Axis(device, 0), y = Axis(device, 1);
    if (x < -500)
        mask |= kArrowLeft;
    if (x > 500)
        mask |= kArrowRight;
    if (y < -500)
        mask |= kArrowUp;
    if (y > 500)
        mask |= kArrowDown;
    return mask;
}

// Collects the notes not yet hit within unit / 24 of the position and returns the lane of the last
// one, 0 for none. With a unit of 2000 at position 1000, that covers times 917 to 1083. The early
// break relies on the track being sorted by time.
int FindNotesInWindow(const DanceInstance& d, int32_t position, std::vector<size_t>* collected) {
    collected->clear();
    if (!d.track)
        return 0;
    const int64_t half = d.unit / 24;
    int mask = 0;
    for (size_t i = 0; i < d.track->size(); ++i) {
        const SongNote& n = (*d.track)[i];
        if (n.time > int64_t(position) + half)
            break;
        if (n.time >= int64_t(position) - half && !(i < d.hit.size() && d.hit[i])) {
            collected->push_back(i);
            mask = n.lane;
        }
    }
    return mask;
}

bool HasMissedNote(const DanceInstance& d, int32_t position) {
    if (!d.track)
        return false;
    // With a unit of 2000, a note is overdue 62 after its time: at position 1000, those at 938 or
    // earlier.
    const int64_t limit = int64_t(position) - d.unit / 32;
    for (size_t i = 0; i < d.track->size(); ++i) {
        const SongNote& n = (*d.track)[i];
        if (n.time > limit)
            break;
        if (!(i < d.hit.size() && d.hit[i]) && n.time >= d.lastMissTime)
            return true;
    }
    return false;
}

void StartSong(FlashNativeHost*, DanceInstance& d) {
    DanceSong& song = Song();
    d.song = 0;
    d.difficulty = std::clamp(d.difficulty, 0, 3);
    // The instance borrows the track from the shared static song; nothing is copied, and the clamp
    // above keeps the index inside the tracks.
    d.track = &song.file.tracks[d.difficulty];
    d.folder = song.folder;
    // The tempo comes from the file: a value that does not fit gives a unit of 0 (a window of the note's own ms).
    const double unit = double(song.file.Tempo()) * 1000.0 / 60.0;
    // A tempo of 120 gives 120 * 1000 / 60 = 2000. The range is checked before the cast because
    // converting a double that does not fit an int is undefined.
    d.unit = std::isfinite(unit) && std::fabs(unit) < 2.0e9 ? int32_t(unit) : 0;
    d.hit.assign(std::max(d.hit.size(), d.track->size()), 0);
    d.score = d.streak = d.longestStreak = d.misses = 0;
    d.lastMissTime = 0;
    d.flashTime = 0;
    d.multiplier = 1;
    d.energy = 100;
    StopMusic(d);
    const std::string music = d.folder + "/song.ogg";
    d.music = Services().play ? Services().play(music.c_str(), 0, 0) : 0;
    // The music is held while its position and volume are set, and released as the last step.
    PauseMusic(d, 1);
    if (d.music && Services().setPosition)
        Services().setPosition(d.music, 0);
    d.state = kStatePlaying;
    if (d.music && Services().setVolume)
        Services().setVolume(d.music, 255);
    PauseMusic(d, 0);
}

void* Create(FlashNativeHost*) {
    auto* d = new DanceInstance;
    d->hit.assign(Song().file.LargestTrack(), 0);
    return d;
}

void Destroy(FlashNativeHost*, void* instance) {
    DanceInstance* d = Of(instance);
    if (!d)
        return;
    // The handle goes with the instance, so the music must be stopped first.
    StopMusic(*d);
    delete d;
}

void OnEvent(FlashNativeHost* host, void* instance, int kind, int, const uint8_t*, int) {
    DanceInstance* d = Of(instance);
    if (!d)
        return;
    if (kind == FLASH_NATIVE_RESET) {
        StopMusic(*d);
        // The hit array is carried over the reset to keep its size, then zeroed. The music was
        // stopped before, since the fresh instance forgets its handle.
        std::vector<uint8_t> hit = std::move(d->hit);
        *d = DanceInstance{};
        std::fill(hit.begin(), hit.end(), 0);
        d->hit = std::move(hit);
    } else if (kind == FLASH_NATIVE_PAUSE && d->state == kStatePlaying) {
        PauseMusic(*d, 1);
        d->state = kStatePauseRelease;
        SendToHost(host, "dance.paused", "");
    }
}

int Update(FlashNativeHost* host, void* instance, float dt) {
    DanceInstance* dp = Of(instance);
    if (!dp)
        return 0;
    DanceInstance& d = *dp;
    // The negated test also catches NaN, which would otherwise stay in the timers for good.
    if (!(dt >= 0.0f) || !std::isfinite(dt))
        dt = 0.0f;
    d.runningTime += dt;
    d.flashTime = std::max(0.0f, d.flashTime - dt);
    d.offset1 = std::fmod(d.offset1 + dt * 25.0f * 0.75f, 256.0f);
    d.offset2 = std::fmod(d.offset2 - dt * 18.0f * 0.75f, 256.0f);
    // fmod keeps the sign, so a backward scroll needs the wrap: from 0, one second gives -13.5,
    // which becomes 242.5.
    if (d.offset2 < 0)
        d.offset2 += 256.0f;
    for (DanceSprite& s : d.sprites)
        s.age += dt;
    d.sprites.erase(
        std::remove_if(d.sprites.begin(), d.sprites.end(), [](const DanceSprite& s) { return s.age > 2.0f; }),
        d.sprites.end());

    const int pad = ReadPad(d.controller);
    // The message repeats on each update until the state is changed from outside this function.
    if (d.state == kStateStart) {
        SendToHost(host, "dance.init", "");
        return 1;
    }
    // Timers, scrolling and sprites above keep running while the host is paused; only input and
    // state changes stop.
    if (host && (host->flags & FLASH_HOST_PAUSED))
        return 1;
    const bool start = ButtonDown(d.controller, kButtonStart);
    const bool select = ButtonDown(d.controller, kButtonSelect);
    int step = 0;
    switch (d.state) {
        case kStatePressStart:
            d.controller = ChooseController();
            if (d.controller >= 0) {
                PlayMenuSound(kSoundSelect);
                d.state = kStateReleaseStart;
            }
            break;
        case kStateLeaving:
            if (!start)
                d.state = kStateStart;
            break;
        case kStateReleaseStart:
            if (!start) {
                d.state = kStateSongs;
                SendToHost(host, "dance.selectsong", "");
            }
            break;
        case kStateSongs:
            if (start) {
                PlayMenuSound(kSoundSelect);
                d.state = kStateLeaving;
            } else if (select) {
                PlayMenuSound(kSoundSelect);
                d.state = kStateReleaseSong;
            } else if (ListMove(d, pad, &step)) {
                d.song = 0;  // one song: the list never moves off it
            }
            break;
        case kStateReleaseSong:
            if (!select) {
                d.state = kStateDifficulty;
                SendToHost(host, "dance.song", Song().title);
                SendToHost(host, "dance.selectdifficulty", "");
            }
            break;
        case kStateDifficulty:
            if (start) {
                d.state = kStateLeaving;
            } else if (select) {
                d.state = kStateReleaseDifficulty;
            } else if (ListMove(d, pad, &step)) {
                // Adding 4 keeps the value from going negative: up from 0 gives (0 - 1 + 4) % 4 =
                // 3.
                d.difficulty = (d.difficulty + step + 4) % 4;
            }
            break;
        case kStateReleaseDifficulty:
            if (!select) {
                SendToHost(host, "dance.difficulty", kDifficultyNames[std::clamp(d.difficulty, 0, 3)]);
                SendToHost(host, "dance.startgame", "");
                StartSong(host, d);
            }
            break;
        case kStatePlaying:
            Playing(host, d, pad, start, select);
            break;
        case kStateScore:
            if (start) {
                PlayMenuSound(kSoundSelect);
                d.state = kStateLeaving;
            }
            break;
        case kStatePauseRelease:
            // Either button can have caused the pause, so both must be up before the menu reads
            // them.
            if (!start && !select)
                d.state = kStatePauseMenu;
            break;
        case kStatePauseMenu:
            if (pad & kArrowRight)
                d.background = 0;
            else if (pad & kArrowUp)
                d.background = 1;
            else if (pad & kArrowDown)
                d.background = 2;
            else if (pad & kArrowLeft)
                d.background = 3;
            if (start) {
                PlayMenuSound(kSoundSelect);
                StopMusic(d);
                d.state = kStateLeaving;
            } else if (select) {
                PlayMenuSound(kSoundSelect);
                d.state = kStateReleaseResume;
            }
            break;
        case kStateReleaseResume:
            // Resuming waits for the release, because a select still held would pause the game
            // again on the next frame.
            if (!select) {
                PauseMusic(d, 0);
                d.state = kStatePlaying;
                SendToHost(host, "dance.unpaused", "");
            }
            break;
        default:
            d.state = kStateStart;
            break;
    }
    return 1;
}

}  // namespace DanceGame
}  // namespace minigame
