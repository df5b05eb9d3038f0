// The guitar game's record layout, judging of strums and chords, strum bar, spectator replay, server data and menus
// on scripted buttons and a fake song position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/flash/flash_components.h"
#include "tools/test_rows.h"
#include "ui/lobby/guitar_game.h"
#include "ui/lobby/minigame_host.h"

namespace minigame {
namespace {

// Plays the guitar game through its update loop and its host events, with scripted buttons, a fake
// song position and server messages built by hand. The services are replaced by lambdas that read
// the fake and write down the sound calls; the host's command callback keeps each event with its
// unpacked state record. Contestant tests press frets, move the strum bar and step the game, while
// spectator tests feed it packed records and check that it follows them. The globals behind the
// callbacks must be set before the instance is created and outlive it. Song data is shared between
// instances, so it is cleared around each test.
struct Fake {
    int buttonCount = 12;
    bool buttons[16] = {};
    int axes[2] = {};
    uint32_t position = 0;
    uint32_t length = 60000;
    uint32_t nextRandom = 0;
    std::vector<std::string> calls;
};
// The lambdas capture nothing, so they find the current fixture's fake here. The unnamed namespace
// keeps this apart from globals of the same name in other tests.
Fake* g_fake = nullptr;

// hasRecord tells an event sent without a record from one whose record is all zero; without one,
// the record keeps its default values.
struct Sent {
    std::string event;
    std::string text;
    bool hasRecord;
    GuitarRecord record;
};
std::vector<Sent>* g_sent = nullptr;

// Unpacks the record during the call, so the test keeps values of its own rather than the caller's
// pointer. What it stores has been through the packed form, so cut fields show up cut: a
// background of 4 arrives as 0.
void Record(FlashNativeHost*, const char* event, const char* text, const uint8_t* record) {
    Sent s{event, text, record != nullptr, {}};
    if (record)
        s.record = GuitarGame::UnpackState(record);
    g_sent->push_back(s);
}

// The frets' buttons, fret 0 to 4.
constexpr int kFret[5] = {5, 1, 0, 2, 3};

// Public members let the row tests use a second fixture from inside a lambda; protected ones could
// not be reached through a GuitarGameTest reference.
class GuitarGameTest : public ::testing::Test {
public:
    void SetUp() override {
        g_fake = &fake_;
        g_sent = &sent_;
        MiniGameServices& s = Services();
        s.deviceCount = [] { return 1; };
        s.buttonCount = [](int) { return g_fake->buttonCount; };
        s.buttonDown = [](int, int b) { return b >= 0 && b < 16 && g_fake->buttons[b]; };
        s.axis = [](int, int a) { return a >= 0 && a < 2 ? g_fake->axes[a] : 0; };
        s.play = [](const char* file, int volume, int flags) -> SoundHandle {
            const std::string f = file;
            g_fake->calls.push_back("play " + f + " " + std::to_string(volume) + " " + std::to_string(flags));
            // Two handles tell the recorded calls apart: 7 is the song, 8 the guitar part, and
            // effects get 0. The match is on the whole file name because the folder "guitar/" is
            // in the effects' paths too.
            return f.find("song.ogg") != std::string::npos ? 7u : f.find("guitar.ogg") != std::string::npos ? 8u : 0u;
        };
        s.setPaused = [](SoundHandle h, int p) {
            g_fake->calls.push_back("paused " + std::to_string(h) + " " + std::to_string(p));
        };
        s.setPosition = [](SoundHandle h, uint32_t ms) {
            g_fake->calls.push_back("position " + std::to_string(h) + " " + std::to_string(ms));
        };
        s.setVolume = [](SoundHandle h, int v) {
            g_fake->calls.push_back("volume " + std::to_string(h) + " " + std::to_string(v));
        };
        s.stop = [](SoundHandle h) { g_fake->calls.push_back("stop " + std::to_string(h)); };
        s.position = [](SoundHandle) { return g_fake->position; };
        s.length = [](SoundHandle) { return g_fake->length; };
        s.random = [] { return g_fake->nextRandom++; };
        host_.command = Record;
        for (int i = 0; i < kGuitarSongs; ++i)
            GuitarGame::Song(i).file = SongFile{};
        // Song 0: board unit 1000 ms, one beat of 400 ms (the hit window is +-100 ms).
        SongFile& f = GuitarGame::Song(0).file;
        f.tempoWord = 1000;
        // One tempo entry from time 0 holds for the whole song, so the quarter-beat limits in the
        // tests are 400 / 4 = 100 ms throughout.
        f.tempos = {{0, 400.0f}};
        instance_ = static_cast<GuitarInstance*>(GuitarGame::Create(&host_));
    }
    void TearDown() override {
        // The instance goes first, while the services and both globals still work for whatever it
        // calls on its way out.
        GuitarGame::Destroy(&host_, instance_);
        for (int i = 0; i < kGuitarSongs; ++i)
            GuitarGame::Song(i).file = SongFile{};
        ResetServices();
        g_fake = nullptr;
        g_sent = nullptr;
    }

    // Bit f of the mask is fret f, and all five buttons are written, so frets missing from the
    // mask are released. 0b00101 holds frets 0 and 2, which are buttons 5 and 0.
    void Frets(int mask) {
        for (int f = 0; f < 5; ++f)
            fake_.buttons[kFret[f]] = (mask >> f) & 1;
    }
    // The strum bar is the pad's vertical axis. A further strum needs the bar back at the centre
    // first, with an update that sees it there.
    void Strum(bool down) { fake_.axes[1] = down ? 32767 : 0; }
    void Step(float dt = 0.016f) { GuitarGame::Update(&host_, instance_, dt); }
    // Song 0's expert track in play with the controller chosen.
    void Play(std::vector<SongNote> notes) {
        // Skips the menus: the notes go into the track before the song is selected and opened, and
        // controller 0 makes this client the contestant rather than a spectator. What starting
        // caused is cleared at the end, so tests see only their own effects.
        GuitarGame::Song(0).file.tracks[3] = std::move(notes);
        instance_->controller = 0;
        instance_->song = 0;
        instance_->difficulty = 3;
        GuitarGame::SelectSong(*instance_);
        GuitarGame::OpenTracks(*instance_, 0);
        GuitarGame::StartPlay(*instance_);
        sent_.clear();
        fake_.calls.clear();
    }
    // Delivers a server message through the host's event entry. The tests use type 1 for the
    // answer to a play request, 2 for a contestant's packed record and 3 for the high score table.
    void Data(int type, const std::vector<uint8_t>& bytes) {
        GuitarGame::OnEvent(&host_, instance_, FLASH_NATIVE_DATA, type, bytes.data(), int(bytes.size()));
    }
    std::vector<std::string> Events() const {
        std::vector<std::string> out;
        for (const Sent& s : sent_)
            out.push_back(s.event);
        return out;
    }

    Fake fake_;
    std::vector<Sent> sent_;
    FlashNativeHost host_{};
    GuitarInstance* instance_ = nullptr;
};

// A packed record is twelve bytes, read by the layout test as three words of 32 bits.
std::vector<uint8_t> Packed(const GuitarRecord& r) {
    std::vector<uint8_t> out(12);
    GuitarGame::PackState(r, out.data());
    return out;
}
// Puts the word together with the lowest byte first, whatever the byte order of the machine. Each
// byte is widened before its shift, since a promoted int shifted by 24 could run into the sign
// bit.
uint32_t WordOf(const std::vector<uint8_t>& b, int i) {
    return uint32_t(b[4 * i]) | uint32_t(b[4 * i + 1]) << 8 | uint32_t(b[4 * i + 2]) << 16 |
           uint32_t(b[4 * i + 3]) << 24;
}

TEST(GuitarRecordTest, EveryFieldSitsInItsBitsAndComesBackAtItsBounds) {
    struct Row {
        const char* name;
        GuitarRecord in;
        uint32_t words[3];
        GuitarRecord out;  // what unpacking gives
    };
    // Takes the fields in the order of their bits: time and event fill the first word; score,
    // song, difficulty and background the second; streak, health and frets the third, though score
    // is named before song.
    auto rec = [](uint32_t time, int event, uint32_t score, int song, int difficulty, int background, int streak,
                  int health, int frets) {
        GuitarRecord r;
        r.time = time, r.event = event, r.score = score, r.song = song, r.difficulty = difficulty;
        r.background = background, r.streak = streak, r.health = health, r.frets = frets;
        return r;
    };
    // Fields that are too wide lose their upper bits and must not spill into their neighbours: a
    // time of 0x100001 keeps 20 bits and becomes 1, event 9 keeps three and becomes 1, streak
    // 0x2003 keeps 13 and becomes 3.
    const std::vector<Row> rows = {
        {"all zero", rec(0, 0, 0, 0, 0, 0, 0, 0, 0), {0, 0, 0}, rec(0, 0, 0, 0, 0, 0, 0, 0, 0)},
        {"every field at its top",
         rec(0xFFFFF, 7, 0xFFFFF, 3, 3, 3, 0x1FFF, 100, 0x1F),
         {0x7FFFFFu, 0xF03FFFFFu, (100u << 13) | 0x1FFFu | (0x1Fu << 20)},
         rec(0xFFFFF, 7, 0xFFFFF, 3, 3, 3, 0x1FFF, 100, 0x1F)},
        {"one field at a time: event",
         rec(0, 5, 0, 0, 0, 0, 0, 0, 0),
         {5u << 20, 0, 0},
         rec(0, 5, 0, 0, 0, 0, 0, 0, 0)},
        {"song in bits 20-27", rec(0, 0, 0, 2, 0, 0, 0, 0, 0), {0, 2u << 20, 0}, rec(0, 0, 0, 2, 0, 0, 0, 0, 0)},
        {"difficulty in bits 28-29", rec(0, 0, 0, 0, 2, 0, 0, 0, 0), {0, 2u << 28, 0}, rec(0, 0, 0, 0, 2, 0, 0, 0, 0)},
        {"background 4 is packed as 0", rec(0, 0, 0, 0, 0, 4, 0, 0, 0), {0, 0, 0}, rec(0, 0, 0, 0, 0, 0, 0, 0, 0)},
        {"background 2 in bits 30-31", rec(0, 0, 0, 0, 0, 2, 0, 0, 0), {0, 2u << 30, 0}, rec(0, 0, 0, 0, 0, 2, 0, 0, 0)},
        {"health in bits 13-19", rec(0, 0, 0, 0, 0, 0, 0, 50, 0), {0, 0, 50u << 13}, rec(0, 0, 0, 0, 0, 0, 0, 50, 0)},
        {"frets in bits 20-24", rec(0, 0, 0, 0, 0, 0, 0, 0, 0x15), {0, 0, 0x15u << 20}, rec(0, 0, 0, 0, 0, 0, 0, 0, 0x15)},
        {"fields wider than their bits are cut",
         rec(0x100001, 9, 0x100002, 0, 0, 0, 0x2003, 0, 0x21),
         {1u | (1u << 20), 2, 3 | (1u << 20)},
         rec(1, 1, 2, 0, 0, 0, 3, 0, 1)},
    };
    for (const Row& r : rows) {
        // The words are checked against fixed numbers before the same bytes are unpacked. A round
        // trip alone would also pass if packing and unpacking shared the same wrong position.
        const std::vector<uint8_t> b = Packed(r.in);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(WordOf(b, i), r.words[i]) << r.name << " word " << i;
        const GuitarRecord u = GuitarGame::UnpackState(b.data());
        EXPECT_EQ(u.time, r.out.time) << r.name;
        EXPECT_EQ(u.event, r.out.event) << r.name;
        EXPECT_EQ(u.score, r.out.score) << r.name;
        EXPECT_EQ(u.song, r.out.song) << r.name;
        EXPECT_EQ(u.difficulty, r.out.difficulty) << r.name;
        EXPECT_EQ(u.background, r.out.background) << r.name;
        EXPECT_EQ(u.streak, r.out.streak) << r.name;
        EXPECT_EQ(u.health, r.out.health) << r.name;
        EXPECT_EQ(u.frets, r.out.frets) << r.name;
    }
    // Received words out of range are bounded: song 4..255 reads as 0, health 101..127 as 100.
    const std::vector<uint8_t> wild = {0, 0, 0, 0, 0, 0, 0xF0, 0x0F, 0, 0xE0, 0x0F, 0};
    // The second word is 0x0FF00000, a song of 255 in bits 20-27; the third is 0x000FE000, a
    // health of 127 in bits 13-19.
    const GuitarRecord w = GuitarGame::UnpackState(wild.data());
    EXPECT_EQ(w.song, 0);
    EXPECT_EQ(w.health, 100);
}

TEST_F(GuitarGameTest, StrumsHitSingleNotesWithLowerFretsAndChordsOnlyExactly) {
    struct Row {
        const char* name;
        std::vector<SongNote> notes;
        int time, frets;
        bool hit;
        int score, notesHit;
    };
    // A single note asks that the highest held fret be its own, so 0+1 plays fret 1 and 1+2 does
    // not. A chord, two notes at the same time, needs exactly its frets, and an extra one in
    // between spoils it. Each note pays 50, so the chord of two gives 100. The window includes its
    // edge: 1100 is 100 ms off and hits, 1101 does not.
    const std::vector<Row> rows = {
        {"frets 0+1 on a fret-1 note", {{1, 1000, 0}}, 1000, 0b00011, true, 50, 1},
        {"frets 1+2 on a fret-1 note", {{1, 1000, 0}}, 1000, 0b00110, false, 0, 0},
        {"fret 0 alone on a fret-1 note", {{1, 1000, 0}}, 1000, 0b00001, false, 0, 0},
        {"no fret held", {{1, 1000, 0}}, 1000, 0, false, 0, 0},
        {"chord 0+2 with 0+2", {{0, 1000, 0}, {2, 1000, 0}}, 1000, 0b00101, true, 100, 2},
        {"chord 0+2 with 0+1+2", {{0, 1000, 0}, {2, 1000, 0}}, 1000, 0b00111, false, 0, 0},
        {"chord 0+2 with 2", {{0, 1000, 0}, {2, 1000, 0}}, 1000, 0b00100, false, 0, 0},
        {"the window's edge (beat / 4 = 100 ms)", {{3, 1000, 0}}, 1100, 0b01000, true, 50, 1},
        {"just outside the window", {{3, 1000, 0}}, 1101, 0b01000, false, 0, 0},
        {"a fret outside 0-4 is never played", {{7, 1000, 0}}, 1000, 0b11111, false, 0, 0},
    };
    for (const Row& r : rows) {
        testrows::OnFreshFixture<GuitarGameTest>([&](GuitarGameTest& t) {
            t.Play(r.notes);
            // Calls the judging directly with a time and a fret mask, so neither the strum bar nor
            // the song position plays a part.
            EXPECT_EQ(GuitarGame::TryHit(*t.instance_, r.time, r.frets), r.hit) << r.name;
            EXPECT_EQ(t.instance_->score, r.score) << r.name;
            EXPECT_EQ(t.instance_->notesHit, r.notesHit) << r.name;
            // A hit adds 4 once, for a chord as for a single note. A failed try takes nothing
            // here; the cost of a flub is only seen when a strum goes through Update, as in the
            // next test.
            EXPECT_EQ(t.instance_->health, r.hit ? 54 : 50) << r.name;
        });
    }
}

TEST_F(GuitarGameTest, TheGuitarPartSoundsOnlyFromAHitToTheNextFlub) {
    Play({{0, 1000, 0}, {0, 2000, 0}});
    // Opening the tracks left the guitar at volume 0; starting play raised only the song.
    fake_.calls.clear();
    Frets(0b00001);
    fake_.position = 1000;
    Strum(true);
    Step();
    // The bar returns to the centre on an update of its own, so the push at 1500 is a new strum.
    // That one is 500 ms from either note and finds nothing in its window.
    fake_.position = 1100;
    Strum(false);
    Step();
    // A strum with nothing to hit: flub sound from the generator, guitar muted, streak gone, health -6.
    fake_.nextRandom = 11;  // 11 mod 8: flub 03
    fake_.position = 1500;
    Strum(true);
    Step();
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"volume 8 255", "volume 8 0",
                                                     "play guitar/gtr_flub03.wav 255 2"}));
    EXPECT_EQ(instance_->streak, 0);
    EXPECT_EQ(instance_->longestStreak, 1);
    EXPECT_EQ(instance_->health, 50 + 4 - 6);
    // The strum events: the held frets as five digits, then the health + 1 as a character.
    ASSERT_EQ(Events(), (std::vector<std::string>{"guitar.strum", "guitar.strum"}));
    // The event carries the health from before the strum is judged: 50 + 1 = 51 here, and 54 + 1 =
    // 55 for the second, whose loss of 6 is not yet in. The added 1 also keeps a health of 0 from
    // ending the text as a null character.
    EXPECT_EQ(sent_[0].text, std::string("10000") + char(51));
    EXPECT_EQ(sent_[1].text, std::string("10000") + char(55));
    ASSERT_TRUE(sent_[0].hasRecord);
    EXPECT_EQ(sent_[0].record.event, kRecordStrum);
    EXPECT_EQ(sent_[0].record.time, 1000u);
    EXPECT_EQ(sent_[0].record.frets, 1);
}

TEST_F(GuitarGameTest, StrumsWithin50MsCountOnce) {
    // No notes are needed: a strum is reported whether or not it hits.
    Play({});
    const int times[] = {1000, 1020, 1040, 1100, 1160};
    const bool downs[] = {true, false, true, false, true};
    // The wait runs from the last change that counted, not only from the last strum: 1160 comes 60
    // ms after the release at 1100. Since the release at 1020 was ignored, the bar at 1040 is no
    // new push either.
    for (int i = 0; i < 5; ++i) {
        fake_.position = uint32_t(times[i]);
        Strum(downs[i]);
        Step();
    }
    // 1020 and 1040 fall within 50 ms of the strum at 1000; the release at 1100 and the strum at 1160 count.
    EXPECT_EQ(Events(), (std::vector<std::string>{"guitar.strum", "guitar.strum"}));
    EXPECT_EQ(sent_[1].record.time, 1160u);
}

TEST_F(GuitarGameTest, AnUnhitNoteLateByAQuarterBeatCostsHealthSilently) {
    Play({{2, 1000, 0}});
    fake_.position = 1099;  // p - beat / 4 = 999: the note is not yet late
    Step();
    EXPECT_EQ(instance_->health, 50);
    // Now p - beat / 4 is exactly 1000, and the note is late at equality. It costs 1 health,
    // against 6 for a flub.
    fake_.position = 1100;
    Step();
    EXPECT_EQ(instance_->health, 49);
    // Muting the guitar is allowed, but a flub sound would fail here.
    EXPECT_TRUE(fake_.calls.empty() || fake_.calls == std::vector<std::string>{"volume 8 0"});
}

TEST_F(GuitarGameTest, ASpectatorReplaysHalfASecondBehind) {
    // Without a controller the client is a spectator and takes its play from the records it
    // receives.
    instance_->controller = -1;
    GuitarRecord r;
    r.event = kRecordStrum;
    r.time = 300;
    r.song = 0;
    r.difficulty = 3;
    r.frets = 1;
    r.health = 60;
    r.streak = 12;
    Data(2, Packed(r));
    EXPECT_EQ(instance_->state, 14);
    // The replay runs 500 ms behind the contestant. A record at 300 is too early for that, so the
    // music waits the missing 200 ms in state 14.
    EXPECT_FLOAT_EQ(instance_->timer, 0.2f);
    // The record has no multiplier; it is worked out from the streak, where 12 has passed the
    // first ten hits.
    EXPECT_EQ(instance_->multiplier, 2);
    EXPECT_EQ(instance_->health, 60);
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"play guitar/thunderroad/song.ogg 0 0", "play guitar/thunderroad/guitar.ogg 0 0",
                                                     "paused 7 1", "position 7 0", "paused 8 1", "position 8 0"}));
    ASSERT_EQ(instance_->strums.size(), 1u);
    Step(0.1f);
    EXPECT_EQ(instance_->state, 14);
    // Together with the step before, 0.21 s have gone by, which is past the 0.2 s wait.
    Step(0.11f);
    EXPECT_EQ(instance_->state, 9);
    // A strum at 2000 while playing joins the queue; tracks are not reopened. Its judgement waits for p.
    fake_.calls.clear();
    r.time = 2000;
    Data(2, Packed(r));
    EXPECT_TRUE(fake_.calls.empty());
    EXPECT_EQ(instance_->strums.size(), 2u);
    // A record at 5000 on a fresh client starts the music 500 ms behind it.
    GuitarGame::OnEvent(&host_, instance_, FLASH_NATIVE_RESET, 0, nullptr, 0);
    fake_.calls.clear();
    // Past 500 ms there is no wait: play starts at once, at 5000 - 500 = 4500 in both files' time.
    r.time = 5000;
    Data(2, Packed(r));
    EXPECT_EQ(instance_->state, 9);
    EXPECT_NE(std::find(fake_.calls.begin(), fake_.calls.end(), "position 7 4500"), fake_.calls.end());
    // Spectators send no records with their events.
    fake_.position = 5000;
    // The song position has reached the queued strum's time, so this update judges it and reports
    // it.
    Step();
    ASSERT_FALSE(sent_.empty());
    EXPECT_EQ(sent_.back().event, "guitar.strum");
    EXPECT_FALSE(sent_.back().hasRecord);
}

TEST_F(GuitarGameTest, TheStrumQueueKeepsTheNewest256) {
    GuitarRecord r;
    r.event = kRecordStrum;
    r.time = 600;
    Data(2, Packed(r));
    // A first record at 600 is beyond the half second, so play starts without the waiting state.
    // No update runs in this test, so nothing takes strums off the queue.
    ASSERT_EQ(instance_->state, 9);
    for (uint32_t i = 0; i < 300; ++i) {
        r.time = 1000 + i;
        Data(2, Packed(r));
    }
    ASSERT_EQ(instance_->strums.size(), kStrumQueueLimit);
    // The 300 strums run from 1000 to 1299. Keeping 256 drops the oldest first, so the front is
    // 1000 + 44 = 1044.
    EXPECT_EQ(instance_->strums.front().time, 1000u + 300u - 256u);
    EXPECT_EQ(instance_->strums.back().time, 1299u);
}

TEST_F(GuitarGameTest, TheServersAnswersAreBoundedAndStartOrResetThePlay) {
    instance_->controller = 0;
    // The state in which the client waits for the server's answer to its request.
    instance_->state = 15;
    // Type 1 needs its six bytes.
    Data(1, {1, 0, 0, 0, 0});
    EXPECT_EQ(instance_->state, 15);
    // Free choice: the song list.
    Data(1, {1, 0, 0, 0, 255, 0});
    EXPECT_EQ(instance_->state, 5);
    EXPECT_EQ(Events(), (std::vector<std::string>{"guitar.selectsong"}));
    // A song above 3 and a difficulty above 3 become 0; the song starts with a start record.
    sent_.clear();
    // Byte 0 is the answer, byte 4 the song and byte 5 the difficulty. The song byte 255 above
    // meant a free choice; 9 and 7 here are out of range and must not be used as indices.
    Data(1, {1, 0, 0, 0, 9, 7});
    EXPECT_EQ(instance_->state, 9);
    EXPECT_EQ(instance_->song, 0);
    EXPECT_EQ(instance_->difficulty, 0);
    EXPECT_EQ(instance_->controller, 0);
    ASSERT_EQ(Events(), (std::vector<std::string>{"guitar.startgame"}));
    ASSERT_TRUE(sent_[0].hasRecord);
    EXPECT_EQ(sent_[0].record.event, kRecordStart);
    EXPECT_EQ(sent_[0].record.health, 50);
    // A refusal resets and forgets the controller.
    Data(1, {2, 0, 0, 0, 0, 0});
    EXPECT_EQ(instance_->state, 0);
    EXPECT_EQ(instance_->controller, -1);
    // The table: names cut at 31 characters, a row without its score is dropped, the empty name ends it.
    std::vector<uint8_t> table;
    // Appends one row of the table: the name, a zero byte, then the score as four bytes with the
    // lowest first.
    auto row = [&](const std::string& name, int32_t score) {
        table.insert(table.end(), name.begin(), name.end());
        table.push_back(0);
        for (int i = 0; i < 4; ++i)
            table.push_back(uint8_t(uint32_t(score) >> (8 * i)));
    };
    row("Axel", 9000);
    row("*" + std::string(40, 'm'), 700);
    row("Mira", 800);
    // A lone zero is an empty name. The row after it must not be read.
    table.push_back(0);
    row("Hidden", 1);
    Data(3, table);
    ASSERT_EQ(instance_->highScores.size(), 3u);
    EXPECT_EQ(instance_->highScores[1].name, "*" + std::string(30, 'm'));
    // Though the name is cut to 31 characters, the reader must pass over all 41 to find the score;
    // a wrong skip would spoil this score and the row after it.
    EXPECT_EQ(instance_->highScores[1].score, 700);
    EXPECT_EQ(instance_->highScores[2].score, 800);
    // A name that runs to the payload's end (no terminator, no score) takes no row.
    Data(3, {'Z', 'o', 'e'});
    // The rows of the earlier table are gone as well: a new message replaces the list even when it
    // holds no usable row.
    EXPECT_TRUE(instance_->highScores.empty());
    // The name is complete here, but only three of the score's four bytes follow.
    Data(3, {'Z', 'o', 'e', 0, 5, 0, 0});
    EXPECT_TRUE(instance_->highScores.empty());
}

TEST_F(GuitarGameTest, ASongWithoutNotesShowsNoneHit) {
    Play({});
    // A track without notes gives no divisor, so the share is defined as 0.
    EXPECT_EQ(GuitarGame::NotesHitPercent(*instance_), 0);
    Play({{0, 1000, 0}, {1, 2000, 0}, {2, 3000, 0}});
    instance_->notesHit = 2;
    // 200 / 3 is cut down to 66, not rounded up to 67.
    EXPECT_EQ(GuitarGame::NotesHitPercent(*instance_), 66);
}

TEST_F(GuitarGameTest, TheContestantsMenusRequestPlayPickASongAndEndOnTheScores) {
    Step();
    EXPECT_EQ(Events(), (std::vector<std::string>{"guitar.init"}));
    instance_->state = 1;  // the start image was drawn
    fake_.buttonCount = 9;  // a nine-button device is never chosen
    fake_.buttons[kButtonStart] = true;
    Step();
    EXPECT_EQ(instance_->state, 1);
    fake_.buttonCount = 12;
    // Start is still held from the refused step, and that is enough once the device has twelve
    // buttons.
    Step();
    EXPECT_EQ(instance_->state, 3);
    fake_.buttons[kButtonStart] = false;
    // The request to play goes out on the release of Start, not on its press.
    Step();
    EXPECT_EQ(instance_->state, 15);
    EXPECT_EQ(Events().back(), "guitar.requestplay");
    // No answer within 3 s: back to the start.
    Step(2.9f);
    EXPECT_EQ(instance_->state, 15);
    // Brings the wait to 3.1 s in all; at 2.9 s it was still running.
    Step(0.2f);
    EXPECT_EQ(instance_->state, 0);
    EXPECT_EQ(Events().back(), "guitar.timeout");
    // With free choice: the bar down moves to the next song, up twice wraps to the last.
    instance_->state = 15;
    Data(1, {1, 0, 0, 0, 255, 0});
    for (int bar : {32767, 0, -32768, 0, -32768, 0}) {
        // Each zero recentres the bar so that the next push counts. From song 0 the moves give 1,
        // 0 and then 3.
        fake_.axes[1] = bar;
        Step();
    }
    EXPECT_EQ(instance_->song, 3);
    fake_.buttons[kFret[0]] = true;  // the green fret confirms
    Step();
    fake_.buttons[kFret[0]] = false;
    Step();
    EXPECT_EQ(instance_->state, 7);
    // One push down takes the difficulty from 0 to 1, which is sent as "medium".
    fake_.axes[1] = 32767;
    Step();
    fake_.axes[1] = 0;
    fake_.buttons[kButtonSelect] = true;
    Step();
    fake_.buttons[kButtonSelect] = false;
    // Cleared between press and release, so both events below are shown to come from the update
    // that sees Select let go.
    sent_.clear();
    Step();
    EXPECT_EQ(instance_->state, 9);
    EXPECT_EQ(Events(), (std::vector<std::string>{"guitar.difficulty", "guitar.startgame"}));
    EXPECT_EQ(sent_[0].text, "medium");
    EXPECT_EQ(sent_[1].record.song, 3);
    EXPECT_EQ(sent_[1].record.difficulty, 1);
    // Pause, choose background 4 with the orange fret, resume.
    sent_.clear();
    // The position at the moment of pausing; the pause record must carry it as its time.
    fake_.position = 700;
    fake_.buttons[kButtonSelect] = true;
    Step();
    fake_.buttons[kButtonSelect] = false;
    Step();
    EXPECT_EQ(instance_->state, 12);
    fake_.buttons[kFret[4]] = true;
    Step();
    fake_.buttons[kFret[4]] = false;
    // The instance keeps the full value 4, although the record sent on resuming has room only for
    // 0 to 3.
    EXPECT_EQ(instance_->background, 4);
    fake_.buttons[kButtonSelect] = true;
    Step();
    fake_.buttons[kButtonSelect] = false;
    Step();
    EXPECT_EQ(instance_->state, 9);
    ASSERT_EQ(Events(), (std::vector<std::string>{"guitar.paused", "guitar.unpaused"}));
    EXPECT_EQ(sent_[0].record.event, kRecordPaused);
    EXPECT_EQ(sent_[0].record.time, 700u);
    EXPECT_EQ(sent_[1].record.event, kRecordResumed);
    EXPECT_EQ(sent_[1].record.background, 0);  // 4 in two bits
    // The song's end: the score with a finish record carrying notes hit and the longest streak.
    sent_.clear();
    instance_->score = 1234;
    instance_->notesHit = 17;
    // Only the running streak is set. The 9 in the finish record shows that the longest streak is
    // brought up to date when the song ends.
    instance_->streak = 9;
    fake_.position = fake_.length;
    Step();
    EXPECT_EQ(instance_->state, 10);
    ASSERT_EQ(Events(), (std::vector<std::string>{"guitar.score"}));
    EXPECT_EQ(sent_[0].text, "1234");
    EXPECT_EQ(sent_[0].record.event, kRecordFinished);
    // A finish record has no field for notes hit, so its time field carries them, and its streak
    // field holds the longest streak.
    EXPECT_EQ(sent_[0].record.time, 17u);
    EXPECT_EQ(sent_[0].record.streak, 9);
    // Start shows the high scores once released.
    fake_.buttons[kButtonStart] = true;
    Step();
    fake_.buttons[kButtonStart] = false;
    Step();
    EXPECT_EQ(instance_->state, 16);
}

TEST_F(GuitarGameTest, ASpectatorFollowsTheFinishAndLeavesOnTimers) {
    GuitarRecord r;
    r.event = kRecordFinished;
    r.time = 42;
    r.streak = 17;
    r.score = 5000;
    // The finish record alone leads to the score screen: no start or strum came before it, and its
    // time and streak are read as notes hit and longest streak.
    Data(2, Packed(r));
    EXPECT_EQ(instance_->state, 10);
    EXPECT_EQ(instance_->notesHit, 42);
    EXPECT_EQ(instance_->longestStreak, 17);
    Step(7.9f);
    EXPECT_EQ(instance_->state, 10);
    // 7.9 + 0.2 = 8.1 s, past the eight seconds the score stays up.
    Step(0.2f);
    EXPECT_EQ(instance_->state, 16);
    // The high scores have a wait of their own, after which the spectator is back at the start
    // without a button being pressed.
    Step(8.1f);
    EXPECT_EQ(instance_->state, 0);
}

}  // namespace
}  // namespace minigame
