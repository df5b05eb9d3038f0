// The guitar mini-game's records, instances, server data and per-frame state machine.
#include "ui/lobby/guitar_game.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/log.h"
#include "render/flash/flash_components.h"
#include "ui/lobby/minigame_host.h"

namespace minigame {
namespace {

// The Release states, and Leaving, wait for a button to come up before the next state reads input,
// so one long press cannot act on two screens in a row.
enum : int {
    kStateStart = 0,
    kStatePressStart = 1,
    kStateLeaving = 2,
    kStateReleaseStart = 3,
    kStateReleaseForScores = 4,
    kStateSongs = 5,
    kStateReleaseSong = 6,
    kStateDifficulty = 7,
    kStateReleaseDifficulty = 8,
    kStatePlaying = 9,
    kStateScore = 10,
    kStatePauseRelease = 11,
    kStatePauseMenu = 12,
    kStateReleaseResume = 13,
    kStateSpectatorWait = 14,
    kStateAuthorising = 15,
    kStateHighScores = 16,
};

// The frets' buttons, fret 0 (green) to 4 (orange); the green fret also confirms in the menus.
constexpr int kFretButtons[kGuitarFrets] = {5, 1, 0, 2, 3};
// Must stay equal to the first entry of kFretButtons, since the menus and the fret mask both read
// this button.
constexpr int kButtonGreen = 5;
constexpr int kStrumAxis = 1;
constexpr int kStrumThreshold = 500;
// Measured on the song position, not on wall time, so a paused song does not use it up.
constexpr int32_t kStrumDebounceMs = 50;
// How far a spectator's music runs behind the contestant's, which gives a strum record time to
// arrive before the playback reaches its position.
constexpr int32_t kSpectatorDelayMs = 500;
constexpr float kFlameLife = 0.5f;
constexpr float kAuthoriseSeconds = 3.0f;
constexpr float kSpectatorScreenSeconds = 8.0f;

const char* const kDifficultyNames[4] = {"easy", "medium", "hard", "expert"};

GuitarInstance* Of(void* instance) {
    return static_cast<GuitarInstance*>(instance);
}

// Assembles the word byte by byte, lowest first, so the result depends on neither the machine's
// byte order nor the alignment of p.
uint32_t Word(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void PutWord(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Hit and miss tests pass over notes on other lanes, which also keeps the shift 1 << lane within
// the five fret bits.
bool ValidFret(const SongNote& n) {
    return n.lane >= 0 && n.lane < kGuitarFrets;
}
// An index past the flags counts as not hit, so a short flag list is not read beyond its end.
bool IsHit(const GuitarInstance& g, size_t i) {
    return i < g.hit.size() && g.hit[i];
}

// The cap keeps the conversion to a signed value from turning negative. Without a position service
// the song stands at 0.
int32_t Position(const GuitarInstance& g) {
    return int32_t(std::min<uint32_t>(Services().position ? Services().position(g.songMusic) : 0, 0x7FFFFFFF));
}
// Without a length service this is 0, and Playing then takes the song as finished on its first
// pass, because any position is at or past 0.
int32_t Length(const GuitarInstance& g) {
    return int32_t(std::min<uint32_t>(Services().length ? Services().length(g.songMusic) : 0, 0x7FFFFFFF));
}

void PauseTracks(GuitarInstance& g, int paused) {
    if (!Services().setPaused)
        return;
    for (SoundHandle h : {g.songMusic, g.guitarMusic})
        if (h)
            Services().setPaused(h, paused);
}

// The handles are zeroed even when there is no stop service, so a second call does nothing and
// later pause or volume calls skip them.
void StopTracks(GuitarInstance& g) {
    for (SoundHandle* h : {&g.songMusic, &g.guitarMusic}) {
        if (*h && Services().stop)
            Services().stop(*h);
        *h = 0;
    }
}

// Touches the guitar part alone: 0 mutes it after a flub and 255 brings it back on a hit, while
// the backing song plays on.
void GuitarVolume(GuitarInstance& g, int volume) {
    if (g.guitarMusic && Services().setVolume)
        Services().setVolume(g.guitarMusic, volume);
}

// An event to the host; the record goes with it only on the contestant's client.
void Send(FlashNativeHost* host, const GuitarInstance& g, const char* event, const char* text,
          const GuitarRecord* record = nullptr) {
    uint8_t bytes[12];
    // A negative controller marks a spectator. The event and its text still go out then, but with
    // a null record, so a spectator does not relay state as if it were the contestant's.
    const bool withRecord = record && g.controller >= 0;
    if (withRecord)
        GuitarGame::PackState(*record, bytes);
    SendToHost(host, event, text, withRecord ? bytes : nullptr);
}

// Back to the first state with the music stopped; the controller is forgotten unless kept.
void Reset(GuitarInstance& g, bool keepController) {
    StopTracks(g);
    g.flames.clear();
    // Clears the flags but keeps their number, which Create sized for the largest track. The
    // chosen song, difficulty and background also survive a reset.
    std::fill(g.hit.begin(), g.hit.end(), 0);
    g.sustained.clear();
    g.strums.clear();
    g.strumsOverflowLogged = false;
    if (!keepController)
        g.controller = -1;
    g.state = kStateStart;
    g.score = g.streak = g.longestStreak = g.notesHit = 0;
    g.runningTime = 0;
    g.multiplier = 1;
    g.health = 50;
    g.strumDown = false;
    g.lastStrumTime = g.lastHitTime = 0;
}

// Strums wait here until Playing finds that the song has reached their time. The queue is bounded,
// so records arriving while nothing drains it cannot grow it without end.
void QueueStrum(GuitarInstance& g, const GuitarRecord& r) {
    if (g.strums.size() >= kStrumQueueLimit) {
        g.strums.pop_front();
        if (!g.strumsOverflowLogged)
            LogPrintf(2, "Guitar: too many strums waiting; the oldest are dropped");
        // Set on the first drop and cleared by Reset, so a long overflow writes one log line
        // rather than one for each strum.
        g.strumsOverflowLogged = true;
    }
    g.strums.push_back(r);
}

// The order matters: SelectSong sets the folder that OpenTracks reads, the start record is made
// after the counters are cleared so that it carries a fresh score, and StartPlay releases the
// tracks that OpenTracks leaves paused.
void StartSongAsChosen(FlashNativeHost* host, GuitarInstance& g) {
    GuitarGame::SelectSong(g);
    g.score = g.streak = g.longestStreak = g.notesHit = 0;
    // Positions count from 0 again. A leftover strum time of 90000 would make the difference in
    // Playing negative and block the bar until the song had passed it.
    g.lastStrumTime = g.lastHitTime = 0;
    g.multiplier = 1;
    g.health = 50;
    const GuitarRecord start = GuitarGame::MakeRecord(g, kRecordStart, 0);
    Send(host, g, "guitar.startgame", "", &start);
    GuitarGame::OpenTracks(g, 0);
    GuitarGame::StartPlay(g);
}

// Serves both the host's pause event and a spectator's paused record. In the second case Send
// leaves the record out, so it is not echoed.
void Pause(FlashNativeHost* host, GuitarInstance& g) {
    PauseTracks(g, 1);
    g.state = kStatePauseRelease;
    const GuitarRecord r = GuitarGame::MakeRecord(g, kRecordPaused, uint32_t(Position(g)));
    Send(host, g, "guitar.paused", "", &r);
}

void EndSustain(GuitarInstance& g) {
    g.sustained.clear();
}

// A chord is held only as long as its shortest note: with notes at 1000 of lengths 100 and 400, it
// ends once the position passes 1100. The sum is taken in 64 bits so it cannot overflow. An empty
// list gives true, so the caller checks for that first.
bool IsSustaining(const GuitarInstance& g, int32_t position) {
    if (!g.track)
        return false;
    for (size_t i : g.sustained) {
        if (i >= g.track->size())
            return false;
        const SongNote& n = (*g.track)[i];
        if (int64_t(n.time) + n.length < position)
            return false;
    }
    return true;
}

// The bar in the lists: up or down on a change of its reading; *step gets -1 or +1.
bool ListMove(GuitarInstance& g, int* step) {
    // menuBar remembers the last reading, so holding the bar moves one row and does not repeat.
    // Returning to the centre is stored but moves nothing, which arms the next push; a direct
    // swing from one side to the other counts as a move.
    const int a = Axis(g.controller, kStrumAxis);
    const int reading = a > kStrumThreshold ? 1 : a < -kStrumThreshold ? -1 : 0;
    if (reading == g.menuBar)
        return false;
    g.menuBar = reading;
    if (reading == 0)
        return false;
    PlayMenuSound(reading > 0 ? kSoundDown : kSoundUp);
    *step = reading;
    return true;
}

// One frame of play: the song's end and a pause request return early, then come the sustain and
// miss checks, then the bar is sampled, and last the due strums are judged. Sampling before
// judging lets a fresh strum count in the same frame.
void Playing(FlashNativeHost* host, GuitarInstance& g, float dt, bool start, bool select) {
    const int32_t p = Position(g);
    if (p >= Length(g)) {
        StopTracks(g);
        g.state = kStateScore;
        g.timer = kSpectatorScreenSeconds;
        g.longestStreak = std::max(g.longestStreak, g.streak);
        // In a finish record the time field carries the number of notes hit instead of a position,
        // and OnData reads it back that way.
        GuitarRecord finish = GuitarGame::MakeRecord(g, kRecordFinished, uint32_t(g.notesHit));
        // MakeRecord fills in the current streak; the score screen needs the longest, so it is
        // replaced before sending.
        finish.streak = g.longestStreak;
        char text[16];
        std::snprintf(text, sizeof text, "%d", g.score);
        Send(host, g, "guitar.score", text, &finish);
        return;
    }
    // The beat length in force: the last tempo entry at or before the position (the first before any).
    if (g.tempos && !g.tempos->empty()) {
        // The loop stops at the first later entry, so the tempos must be in ascending time. With
        // entries at 0 and 8000, position 9000 takes the second and position 5000 the first.
        g.beat = g.tempos->front().beatLength;
        for (const SongTempo& t : *g.tempos) {
            if (t.time > p)
                break;
            g.beat = t.beatLength;
        }
    }
    if (start || select) {
        PauseTracks(g, 1);
        PlayMenuSound(kSoundSelect);
        g.state = kStatePauseRelease;
        const GuitarRecord r = GuitarGame::MakeRecord(g, kRecordPaused, uint32_t(p));
        Send(host, g, "guitar.paused", "", &r);
        return;
    }
    if (!g.sustained.empty() && !IsSustaining(g, p))
        EndSustain(g);
    // Misses are not looked for while a note is sustained. The flub is silent and costs 1 health,
    // against 6 for a wrong strum, and it is charged on each frame that finds an unhit note in the
    // miss window.
    if (g.sustained.empty() && GuitarGame::HasMissedNote(g, p))
        GuitarGame::OnFlub(g, false, 1);
    const bool down = Axis(g.controller, kStrumAxis) > kStrumThreshold;
    // Reacts to a change of the bar, not to its being held. A change within 50 ms of the last
    // accepted one is put off rather than lost: strumDown stays as it was, so the next frame
    // compares again.
    if (down != g.strumDown && int64_t(p) - g.lastStrumTime > kStrumDebounceMs) {
        g.strumDown = down;
        g.lastStrumTime = p;
        // Letting the bar come back ends the sustain; pushing it down queues a strum with the
        // frets held at that moment.
        if (!down)
            EndSustain(g);
        else
            QueueStrum(g, GuitarGame::MakeRecord(g, kRecordStrum, uint32_t(p), GuitarGame::ReadFrets(g.controller)));
    }
    // Takes strums due before the next frame: at position 1000 with dt 0.016 everything up to 1016
    // is judged now. A spectator's strums lie ahead of the delayed music and wait in the queue
    // until then.
    const double horizon = double(p) + double(dt) * 1000.0;
    while (!g.strums.empty() && double(g.strums.front().time) <= horizon) {
        // Copied, not referenced, because the pop destroys the front element.
        const GuitarRecord r = g.strums.front();
        g.strums.pop_front();
        char text[7];
        for (int f = 0; f < kGuitarFrets; ++f)
            text[f] = char('0' + ((r.frets >> f) & 1));
        // Health travels as one character from 1 to 101. The added 1 keeps a health of 0 from
        // ending the string early. Frets 5 with health 50 give "10100" followed by the byte 51.
        text[5] = char(std::clamp(g.health, 0, 100) + 1);
        text[6] = 0;
        Send(host, g, "guitar.strum", text, &r);
        // Must precede TryHit, which stores the newly hit notes as the sustained ones.
        EndSustain(g);
        // Judged at the strum's own time, not at the current position, so a spectator's client
        // applies the same timing as the contestant's.
        if (GuitarGame::TryHit(g, int32_t(r.time), r.frets))
            GuitarVolume(g, 255);
        else
            GuitarGame::OnFlub(g, true, 6);
    }
}

// Event 8: the server's answer to a play request, a performance record, or the high-score table.
void OnData(FlashNativeHost* host, GuitarInstance& g, int type, const uint8_t* data, int length) {
    if (!data || length <= 0)
        return;
    if (type == 1) {
        // Four bytes of answer, then one byte each for song and difficulty.
        if (length < 6) {
            LogPrintf(2, "Guitar: play answer of %d bytes ignored", length);
            return;
        }
        if (int32_t(Word(data)) != 1) {
            Reset(g, false);
            return;
        }
        const int song = data[4], difficulty = data[5];
        // 255 means that no song was set, so the player picks one from the list.
        if (song == 255) {
            g.state = kStateSongs;
            SendToHost(host, "guitar.selectsong", "");
            return;
        }
        // The controller is kept because the player who asked to play is about to use it; a
        // refusal above forgets it.
        Reset(g, true);
        g.song = song > 3 ? 0 : song;
        g.difficulty = difficulty > 3 ? 0 : difficulty;
        StartSongAsChosen(host, g);
    } else if (type == 2) {
        if (length < 12) {
            LogPrintf(2, "Guitar: performance record of %d bytes ignored", length);
            return;
        }
        const GuitarRecord r = GuitarGame::UnpackState(data);
        switch (r.event) {
            case kRecordStart:
                // Forgetting the controller makes this client a spectator, which in turn stops
                // Send from attaching records.
                Reset(g, false);
                GuitarGame::ApplyState(g, r);
                GuitarGame::OpenTracks(g, 0);
                g.state = kStateSpectatorWait;
                g.timer = 0.5f;
                break;
            case kRecordStrum:
                // A strum seen outside play means the start record was missed, so the client joins
                // in the middle of the song from the state in this record.
                if (g.state != kStateSpectatorWait && g.state != kStatePlaying) {
                    Reset(g, false);
                    GuitarGame::ApplyState(g, r);
                    // Keeps the 500 ms lag either way. A strum at 200 opens the song at 0 and
                    // waits 0.3 s; one at 90000 opens it at 89500 and plays at once. The test also
                    // keeps the unsigned subtraction below from wrapping.
                    if (r.time < uint32_t(kSpectatorDelayMs)) {
                        GuitarGame::OpenTracks(g, 0);
                        g.state = kStateSpectatorWait;
                        g.timer = float(kSpectatorDelayMs - int32_t(r.time)) / 1000.0f;
                    } else {
                        GuitarGame::OpenTracks(g, r.time - uint32_t(kSpectatorDelayMs));
                        GuitarGame::StartPlay(g);
                    }
                }
                QueueStrum(g, r);
                break;
            case kRecordPaused:
                if (g.state == kStatePlaying)
                    Pause(host, g);
                break;
            case kRecordResumed:
                // Goes through the release state, whose handler in Update restarts the tracks.
                if (g.state == kStatePauseMenu)
                    g.state = kStateReleaseResume;
                break;
            case kRecordFinished:
                Reset(g, false);
                // Besides the score this selects the song, so that NotesHitPercent has a track to
                // divide by.
                GuitarGame::ApplyState(g, r);
                g.notesHit = int(r.time);
                g.longestStreak = r.streak;
                g.state = kStateScore;
                g.timer = kSpectatorScreenSeconds;
                break;
            case kRecordStopped:
                Reset(g, false);
                break;
            default:
                break;
        }
    } else if (type == 3) {
        // (name, NUL, int32 score) rows until an empty name; a name stops at the payload's end, a row without its
        // score is not taken.
        std::vector<GuitarHighScore> rows;
        int at = 0;
        while (at < length && data[at] != 0 && rows.size() < kHighScoreRows) {
            int end = at;
            while (end < length && data[end] != 0)
                ++end;
            // The subtraction form avoids reading past the payload. A two-letter name needs 7
            // bytes: with length 7 and end 2, exactly 4 remain for the score.
            if (end >= length || length - (end + 1) < 4)
                break;
            // Only the stored name is cut. The step to the next row is counted from the real end
            // of the name, so an overlong name does not shift the rows after it.
            const size_t size = std::min(size_t(end - at), kHighScoreNameLimit);
            rows.push_back({std::string(reinterpret_cast<const char*>(data + at), size), int32_t(Word(data + end + 1))});
            at = end + 1 + 4;
        }
        g.highScores = std::move(rows);
    }
}

}  // namespace

namespace GuitarGame {

// The table is built on the first call and lasts for the rest of the run, which lets SelectSong
// keep pointers into it. An index out of range is clamped to the nearest song.
GuitarSong& Song(int index) {
    static GuitarSong songs[kGuitarSongs] = {{"Thunder Road Trip", "guitar/thunderroad", {}},
                                             {"Neon Overdrive", "guitar/neonoverdrive", {}},
                                             {"Desert Highway", "guitar/deserthighway", {}},
                                             {"Last Encore", "guitar/lastencore", {}}};
    return songs[std::clamp(index, 0, kGuitarSongs - 1)];
}

// Three little-endian words. Each value is masked to its field, so an oversized one loses its high
// bits instead of spilling into its neighbour; time and score hold at most 1048575. Song 2,
// difficulty 3, background 0 and score 1500 make the second word 0x302005DC. UnpackState must
// change along with this layout.
void PackState(const GuitarRecord& r, uint8_t out[12]) {
    PutWord(out, (r.time & 0xFFFFFu) | (uint32_t(r.event) & 7u) << 20);
    PutWord(out + 4, (r.score & 0xFFFFFu) | (uint32_t(r.song) & 0xFFu) << 20 | (uint32_t(r.difficulty) & 3u) << 28 |
                         (uint32_t(r.background) & 3u) << 30);
    PutWord(out + 8, (uint32_t(r.streak) & 0x1FFFu) | (uint32_t(r.health) & 0x7Fu) << 13 |
                         (uint32_t(r.frets) & 0x1Fu) << 20);
}

// Fields are wider than some of their valid ranges, so they are checked here: a song above 3
// becomes 0, and health, whose 7 bits reach 127, is capped at 100.
GuitarRecord UnpackState(const uint8_t data[12]) {
    const uint32_t w0 = Word(data), w1 = Word(data + 4), w2 = Word(data + 8);
    GuitarRecord r;
    r.time = w0 & 0xFFFFFu;
    r.event = int((w0 >> 20) & 7u);
    r.score = w1 & 0xFFFFFu;
    r.song = int((w1 >> 20) & 0xFFu);
    if (r.song > 3)
        r.song = 0;
    r.difficulty = int((w1 >> 28) & 3u);
    r.background = int(w1 >> 30);
    r.streak = int(w2 & 0x1FFFu);
    r.health = std::min(100, int((w2 >> 13) & 0x7Fu));
    r.frets = int((w2 >> 20) & 0x1Fu);
    return r;
}

// What time means depends on the event: a song position for most, the notes hit for a finish. A
// negative score is sent as 0, since the field is unsigned.
GuitarRecord MakeRecord(const GuitarInstance& g, int event, uint32_t time, int frets) {
    GuitarRecord r;
    r.time = time;
    r.event = event;
    r.score = uint32_t(std::max(g.score, 0));
    r.song = g.song;
    r.difficulty = g.difficulty;
    r.background = g.background;
    r.streak = g.streak;
    r.health = g.health;
    r.frets = frets;
    return r;
}

void ApplyState(GuitarInstance& g, const GuitarRecord& r) {
    g.song = std::clamp(r.song, 0, 3);
    g.difficulty = std::clamp(r.difficulty, 0, 3);
    g.background = r.background;
    g.score = int(r.score);
    g.streak = r.streak;
    g.health = std::clamp(r.health, 0, 100);
    g.longestStreak = std::max(g.longestStreak, g.streak);
    // The multiplier is not in the record and is rebuilt from the streak, by the same steps of ten
    // that TryHit uses: a streak of 23 gives 3. The two must stay in agreement.
    g.multiplier = g.streak >= 30 ? 4 : g.streak >= 20 ? 3 : g.streak >= 10 ? 2 : 1;
    SelectSong(g);
}

// Rounds down, so 2 of 3 notes show as 66. The product is taken in 64 bits to avoid overflow.
int NotesHitPercent(const GuitarInstance& g) {
    const size_t notes = g.track ? g.track->size() : 0;
    // A song without notes shows 0 rather than dividing by nothing.
    return notes ? int(int64_t(g.notesHit) * 100 / int64_t(notes)) : 0;
}

// Bit f stands for fret f, so green and orange together give 1 + 16 = 17. Note lanes use the same
// numbering, which lets TryHit compare the masks directly.
int ReadFrets(int device) {
    int mask = 0;
    for (int f = 0; f < kGuitarFrets; ++f)
        if (ButtonDown(device, kFretButtons[f]))
            mask |= 1 << f;
    return mask;
}

void SelectSong(GuitarInstance& g) {
    g.song = std::clamp(g.song, 0, kGuitarSongs - 1);
    g.difficulty = std::clamp(g.difficulty, 0, 3);
    GuitarSong& song = Song(g.song);
    g.folder = song.folder;
    g.unit = song.file.BoardUnit();
    // These point into the song table rather than copying it, so they follow the table's contents
    // and need no release.
    g.lines = &song.file.lines;
    g.tempos = &song.file.tempos;
    g.track = &song.file.tracks[g.difficulty];
    g.beat = song.file.tempos.empty() ? 0.0f : song.file.tempos.front().beatLength;
    // Clears every flag and grows the list if this track needs more, but does not shrink it.
    g.hit.assign(std::max(g.hit.size(), g.track->size()), 0);
    g.sustained.clear();
}

// Looks between half a beat and a quarter beat behind the position: with a beat of 500 at position
// 1000, notes from 750 to 875. The near edge is where TryHit's window ends, so a note that can
// still be hit is not yet missed. Notes must be in ascending time for the early break to hold.
bool HasMissedNote(const GuitarInstance& g, int32_t position) {
    if (!g.track || !std::isfinite(g.beat))
        return false;
    const int64_t from = int64_t(position) - int64_t(g.beat / 2.0f), to = int64_t(position) - int64_t(g.beat / 4.0f);
    for (size_t i = 0; i < g.track->size(); ++i) {
        const SongNote& n = (*g.track)[i];
        if (n.time > to)
            break;
        if (n.time >= from && ValidFret(n) && !IsHit(g, i))
            return true;
    }
    return false;
}

// Collects the unhit notes within a quarter beat of the strum and compares their lanes with the
// held frets. On failure it changes nothing and leaves the penalty to the caller.
bool TryHit(GuitarInstance& g, int32_t time, int frets) {
    if (!g.track || !std::isfinite(g.beat))
        return false;
    // With a beat of 500 this is 125, so a strum at 2000 collects notes from 1875 to 2125. The
    // finite check above matters because converting an infinite or NaN value to an integer is
    // undefined.
    const int64_t half = int64_t(g.beat * 0.25f);
    std::vector<size_t> collected;
    int mask = 0;
    for (size_t i = 0; i < g.track->size(); ++i) {
        const SongNote& n = (*g.track)[i];
        if (n.time > int64_t(time) + half)
            break;
        if (n.time >= int64_t(time) - half && ValidFret(n) && !IsHit(g, i)) {
            collected.push_back(i);
            mask |= 1 << n.lane;
        }
    }
    if (collected.empty() || frets == 0)
        return false;
    // Two or more collected notes need exactly their frets: lanes 0 and 2 make mask 5, and nothing
    // else will do.
    bool hit = frets == mask;
    if (!hit && collected.size() == 1) {
        // A single note: its fret held and none above it (lower frets may be held too).
        const int fret = (*g.track)[collected[0]].lane;
        // For lane 2, frets 0b00111 pass because nothing is left after shifting by 3, while
        // 0b01100 leave 1 and fail.
        hit = (frets & (1 << fret)) && (frets >> (fret + 1)) == 0;
    }
    if (!hit)
        return false;
    // The hit.
    g.notesHit += int(collected.size());
    ++g.streak;
    // Scored with the multiplier from before this hit, so the tenth single note in a row earns 50
    // and only then raises it to 2. A chord earns 100 whatever its size.
    g.score += (collected.size() < 2 ? 50 : 100) * g.multiplier;
    if (g.streak % 10 == 0 && g.multiplier < 4)
        ++g.multiplier;
    g.health = std::min(100, g.health + 4);
    int32_t latest = time;
    for (int f = 0; f < kGuitarFrets; ++f)
        if (mask & (1 << f))
            g.flames.push_back({f, 0.0f});
    for (size_t i : collected) {
        latest = std::max(latest, (*g.track)[i].time);
        if (i < g.hit.size())
            g.hit[i] = 1;
    }
    g.lastHitTime = latest;
    // Moved last, since the loops above still read the collected indices.
    g.sustained = std::move(collected);
    return true;
}

void OnFlub(GuitarInstance& g, bool sound, int penalty) {
    GuitarVolume(g, 0);
    if (sound && Services().play && Services().random) {
        char file[32];
        // The remainder picks a file from 00 to 07.
        std::snprintf(file, sizeof file, "guitar/gtr_flub%02u.wav", unsigned(Services().random() % 8u));
        PlayMenuSound(file);
    }
    // Saved before the streak is cleared, or the run that just ended would be lost to the score
    // screen.
    g.longestStreak = std::max(g.longestStreak, g.streak);
    g.streak = 0;
    g.multiplier = 1;
    g.health = std::max(0, g.health - penalty);
}

// Both parts are opened, paused and set to the same position, so that StartPlay can release them
// together and they stay in step. Earlier tracks are stopped first, because their handles are
// about to be overwritten.
void OpenTracks(GuitarInstance& g, uint32_t ms) {
    StopTracks(g);
    if (!Services().play)
        return;
    g.songMusic = Services().play((g.folder + "/song.ogg").c_str(), 0, 0);
    g.guitarMusic = Services().play((g.folder + "/guitar.ogg").c_str(), 0, 0);
    for (SoundHandle h : {g.songMusic, g.guitarMusic}) {
        if (!h)
            continue;
        if (Services().setPaused)
            Services().setPaused(h, 1);
        if (Services().setPosition)
            Services().setPosition(h, ms);
    }
}

void StartPlay(GuitarInstance& g) {
    g.state = kStatePlaying;
    if (g.songMusic && Services().setVolume)
        Services().setVolume(g.songMusic, 255);
    // The guitar part stays silent until the first hit.
    PauseTracks(g, 0);
}

void* Create(FlashNativeHost*) {
    auto* g = new GuitarInstance;
    // Sizing the flags for the largest track up front spares SelectSong from growing them later.
    size_t largest = 0;
    for (int s = 0; s < kGuitarSongs; ++s)
        largest = std::max(largest, Song(s).file.LargestTrack());
    g->hit.assign(largest, 0);
    return g;
}

void Destroy(FlashNativeHost*, void* instance) {
    GuitarInstance* g = Of(instance);
    if (!g)
        return;
    // Has to come before the delete, as the track handles are held in the instance.
    StopTracks(*g);
    delete g;
}

void OnEvent(FlashNativeHost* host, void* instance, int kind, int subKind, const uint8_t* data, int length) {
    GuitarInstance* g = Of(instance);
    if (!g)
        return;
    if (kind == FLASH_NATIVE_RESET)
        Reset(*g, false);
    else if (kind == FLASH_NATIVE_PAUSE && g->state == kStatePlaying)
        Pause(host, *g);
    else if (kind == FLASH_NATIVE_DATA)
        OnData(host, *g, subKind, data, length);
}

int Update(FlashNativeHost* host, void* instance, float dt) {
    GuitarInstance* gp = Of(instance);
    if (!gp)
        return 0;
    GuitarInstance& g = *gp;
    // The negated comparison also catches NaN, which fails every comparison. A bad dt becomes 0,
    // so it cannot poison the running time or the timers.
    if (!(dt >= 0.0f) || !std::isfinite(dt))
        dt = 0.0f;
    g.runningTime += dt;
    for (GuitarFlame& f : g.flames)
        f.age += dt;
    g.flames.erase(
        std::remove_if(g.flames.begin(), g.flames.end(), [](const GuitarFlame& f) { return f.age > kFlameLife; }),
        g.flames.end());
    // Handled ahead of the host's pause flag, so the spectator's countdown goes on even while the
    // host is paused.
    if (g.state == kStateSpectatorWait) {
        g.timer -= dt;
        if (g.timer <= 0.0f)
            StartPlay(g);
        return 1;
    }
    // A paused host freezes the state machine below, but the flames above have already aged.
    if (host && (host->flags & FLASH_HOST_PAUSED))
        return 1;
    const bool start = ButtonDown(g.controller, kButtonStart);
    const bool select = ButtonDown(g.controller, kButtonSelect);
    const bool green = ButtonDown(g.controller, kButtonGreen);
    int step = 0;
    switch (g.state) {
        case kStateStart:
            SendToHost(host, "guitar.init", "");
            break;
        case kStatePressStart:
            g.controller = ChooseController();
            if (g.controller >= 0) {
                PlayMenuSound(kSoundSelect);
                g.state = kStateReleaseStart;
            }
            break;
        case kStateLeaving:
            if (!start)
                g.state = kStateStart;
            break;
        case kStateReleaseStart:
            if (!start) {
                // OnData normally ends this state with the server's answer; if none comes within 3
                // seconds, the state's own handler gives up.
                g.state = kStateAuthorising;
                g.timer = kAuthoriseSeconds;
                SendToHost(host, "guitar.requestplay", "");
            }
            break;
        case kStateReleaseForScores:
            if (!start)
                g.state = kStateHighScores;
            break;
        case kStateSongs:
            if (start) {
                PlayMenuSound(kSoundSelect);
                g.state = kStateLeaving;
            } else if (select || green) {
                PlayMenuSound(kSoundSelect);
                g.state = kStateReleaseSong;
            } else if (ListMove(g, &step)) {
                // Adding kGuitarSongs keeps the left side of the remainder from going negative, so
                // moving up from song 0 wraps to the last one.
                g.song = (g.song + step + kGuitarSongs) % kGuitarSongs;
            }
            break;
        case kStateReleaseSong:
            if (!select && !green) {
                g.state = kStateDifficulty;
                SendToHost(host, "guitar.song", Song(g.song).title);
                SendToHost(host, "guitar.selectdifficulty", "");
            }
            break;
        case kStateDifficulty:
            if (start) {
                PlayMenuSound(kSoundSelect);
                g.state = kStateLeaving;
            } else if (select || green) {
                PlayMenuSound(kSoundSelect);
                g.state = kStateReleaseDifficulty;
            } else if (ListMove(g, &step)) {
                g.difficulty = (g.difficulty + step + 4) % 4;
            }
            break;
        case kStateReleaseDifficulty:
            if (!select && !green) {
                SendToHost(host, "guitar.difficulty", kDifficultyNames[std::clamp(g.difficulty, 0, 3)]);
                StartSongAsChosen(host, g);
            }
            break;
        case kStatePlaying:
            Playing(host, g, dt, start, select);
            break;
        case kStateScore:
            if (start) {
                PlayMenuSound(kSoundSelect);
                g.state = kStateReleaseForScores;
            } else if (g.controller < 0) {
                g.timer -= dt;
                if (g.timer <= 0.0f) {
                    g.state = kStateHighScores;
                    g.timer = kSpectatorScreenSeconds;
                }
            }
            break;
        case kStatePauseRelease:
            // Both must be up, because either one may have caused the pause and both have a
            // meaning in the menu.
            if (!start && !select)
                g.state = kStatePauseMenu;
            break;
        case kStatePauseMenu:
            // With several frets held, the highest one wins, as later passes overwrite earlier
            // ones.
            for (int f = 0; f < kGuitarFrets; ++f)
                if (ButtonDown(g.controller, kFretButtons[f]))
                    g.background = f;
            if (start) {
                PlayMenuSound(kSoundSelect);
                // Made before StopTracks, which zeroes the handle that Position reads.
                const GuitarRecord r = MakeRecord(g, kRecordStopped, uint32_t(Position(g)));
                StopTracks(g);
                g.state = kStateLeaving;
                Send(host, g, "guitar.stopgame", "", &r);
            } else if (select) {
                PlayMenuSound(kSoundSelect);
                g.state = kStateReleaseResume;
            }
            break;
        case kStateReleaseResume:
            if (!select) {
                PauseTracks(g, 0);
                g.state = kStatePlaying;
                const GuitarRecord r = MakeRecord(g, kRecordResumed, uint32_t(Position(g)));
                Send(host, g, "guitar.unpaused", "", &r);
            }
            break;
        case kStateAuthorising:
            g.timer -= dt;
            if (g.timer <= 0.0f) {
                g.state = kStateStart;
                SendToHost(host, "guitar.timeout", "");
            }
            break;
        case kStateHighScores:
            if (start) {
                PlayMenuSound(kSoundSelect);
                g.state = kStateLeaving;
            } else if (g.controller < 0) {
                g.timer -= dt;
                if (g.timer <= 0.0f)
                    g.state = kStateStart;
            }
            break;
        default:
            g.state = kStateStart;
            break;
    }
    return 1;
}

}  // namespace GuitarGame
}  // namespace minigame
