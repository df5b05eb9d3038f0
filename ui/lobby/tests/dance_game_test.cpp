// The dance game's state machine, hits, misses, score and energy on a scripted pad and a fake song position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/flash/flash_components.h"
#include "tools/test_rows.h"
#include "ui/lobby/dance_game.h"
#include "ui/lobby/minigame_host.h"

namespace minigame {
namespace {

// Drives the dance game's update loop without a sound device or a real pad. The fixture points the
// minigame services at lambdas that read a fake pad and song position and write down each sound
// call as text, while the host's command callback writes down the events. A test sets the pad and
// the position, calls Step, and compares state, events and calls. The lambdas reach the running
// fixture through globals, so these must be set before the instance is created and stay set until
// it is destroyed.
struct Fake {
    int buttonCount = 12;
    bool buttons[16] = {};
    int axes[2] = {};
    uint32_t position = 0;
    uint32_t length = 60000;
    uint32_t nextRandom = 0;
    std::vector<std::string> calls;
};
// Set only between SetUp and TearDown. The service lambdas capture nothing and find the fixture's
// fake through this pointer.
Fake* g_fake = nullptr;

std::vector<std::string>* g_events = nullptr;

// Joins event and text with one space, and leaves the space out when the text is empty, so a bare
// event compares equal to "dance.init". The text is read without a null check.
void RecordDanceEvent(FlashNativeHost*, const char* event, const char* text, const uint8_t*) {
    g_events->push_back(std::string(event) + (text[0] ? std::string(" ") + text : std::string()));
}

// Members are public because the row tests work on a second fixture from a lambda: a test body
// derives from this class, and C++ would refuse it protected members through a plain DanceGameTest
// reference.
class DanceGameTest : public ::testing::Test {
public:
    void SetUp() override {
        g_fake = &fake_;
        g_events = &events_;
        MiniGameServices& s = Services();
        s.deviceCount = [] { return 1; };
        s.buttonCount = [](int) { return g_fake->buttonCount; };
        // The range check matches the sixteen entries of the array; a button number outside it
        // reads as not pressed.
        s.buttonDown = [](int, int b) { return b >= 0 && b < 16 && g_fake->buttons[b]; };
        s.axis = [](int, int a) { return a >= 0 && a < 2 ? g_fake->axes[a] : 0; };
        s.play = [](const char* file, int volume, int flags) -> SoundHandle {
            g_fake->calls.push_back("play " + std::string(file) + " " + std::to_string(volume) + " " +
                                    std::to_string(flags));
            // Only .ogg files get a handle, so 7 in a recorded call means the song, while the .wav
            // effects return 0.
            return std::string(file).find(".ogg") != std::string::npos ? 7u : 0u;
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
        // Counts 0, 1, 2 and so on, so that a test's random choices come out the same on each run.
        s.random = [] { return g_fake->nextRandom++; };
        host_.command = RecordDanceEvent;
        DanceGame::Song().file = SongFile{};
        // The word holds the bits of a float: 1.875 x 64 = 120. At 120 beats a minute a beat lasts
        // 500 ms, and four of them make the 2000 ms unit.
        DanceGame::Song().file.tempoWord = 0x42F00000u;  // 120: a unit of 2000 ms, hit window 83, miss limit 62
        instance_ = static_cast<DanceInstance*>(DanceGame::Create(&host_));
    }
    void TearDown() override {
        // Destroy comes first, while the fakes and both globals are still in place for any service
        // or event it uses. The song's data lives outside the instance and is cleared separately,
        // or the next test would inherit its notes.
        DanceGame::Destroy(&host_, instance_);
        DanceGame::Song().file = SongFile{};
        ResetServices();
        g_fake = nullptr;
        g_events = nullptr;
    }

    // Arrow masks on the pad's axes.
    void Pad(int mask) {
        // Each axis holds one direction, so up and right can be held together but left and right
        // cannot: with both in the mask, left wins.
        fake_.axes[0] = (mask & kArrowLeft) ? -32768 : (mask & kArrowRight) ? 32767 : 0;
        fake_.axes[1] = (mask & kArrowUp) ? -32768 : (mask & kArrowDown) ? 32767 : 0;
    }
    void Step(float dt = 0.016f) { DanceGame::Update(&host_, instance_, dt); }
    // A song in play on the expert track with the controller chosen.
    void Play(std::vector<SongNote> notes) {
        DanceGame::Song().file.tracks[3] = std::move(notes);
        instance_->controller = 0;
        instance_->difficulty = 3;
        DanceGame::StartSong(&host_, *instance_);
        // Drops what starting the song reported, so that a test compares only what its own steps
        // cause.
        events_.clear();
        fake_.calls.clear();
    }

    Fake fake_;
    std::vector<std::string> events_;
    FlashNativeHost host_{};
    DanceInstance* instance_ = nullptr;
};

TEST_F(DanceGameTest, MenusLeadToTheSongAndItsEvents) {
    Step();
    EXPECT_EQ(events_, (std::vector<std::string>{"dance.init"}));
    // Nothing is rendered in this test, so the state is moved on by hand.
    instance_->state = 1;  // the start image was drawn
    // A controller with nine buttons is never chosen.
    fake_.buttonCount = 9;
    fake_.buttons[kButtonStart] = true;
    Step();
    EXPECT_EQ(instance_->state, 1);
    // Start has been down since the refused step, and the next update still accepts it: choosing a
    // controller needs the button held, not freshly pressed.
    fake_.buttonCount = 12;
    Step();
    EXPECT_EQ(instance_->state, 3);
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"play guitar/select.wav 255 2"}));
    fake_.buttons[kButtonStart] = false;
    Step();
    // The song list has one song: down sounds but never moves off it.
    Pad(kArrowDown);
    Step();
    Pad(0);
    Step();
    EXPECT_EQ(instance_->song, 0);
    EXPECT_EQ(fake_.calls.back(), "play guitar/down.wav 255 2");
    fake_.buttons[kButtonSelect] = true;
    Step();
    fake_.buttons[kButtonSelect] = false;
    Step();
    EXPECT_EQ(instance_->state, 6);
    // Down, up, up: 1, 0, then wrapping to 3.
    for (int mask : {int(kArrowDown), 0, int(kArrowUp), 0, int(kArrowUp), 0}) {
        // The zeros in the list release the pad between the two ups, so that they count as two
        // presses rather than one held arrow.
        Pad(mask);
        Step();
    }
    EXPECT_EQ(instance_->difficulty, 3);
    fake_.buttons[kButtonSelect] = true;
    Step();
    fake_.buttons[kButtonSelect] = false;
    // Cleared between press and release. The song's calls are still found below, which shows that
    // it starts on the update that sees the release.
    fake_.calls.clear();
    Step();
    EXPECT_EQ(instance_->state, 8);
    EXPECT_EQ(events_,
              (std::vector<std::string>{"dance.init", "dance.selectsong", "dance.song Neon Steps",
                                        "dance.selectdifficulty", "dance.difficulty expert", "dance.startgame"}));
    // The song is opened at volume 0, paused and rewound before the volume goes up and it runs, so
    // nothing is heard before position 0.
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"play dance/neonsteps/song.ogg 0 0", "paused 7 1", "position 7 0",
                                                     "volume 7 255", "paused 7 0"}));
    // Presses are reported as four digits, left, down, up, right; the song's end sends the score.
    events_.clear();
    Pad(kArrowUp | kArrowRight);
    Step();
    // Reaching the length exactly is enough to end the song. The arrows are still held here, yet
    // only one dance.press is expected: an unchanged mask is not reported again.
    fake_.position = fake_.length;
    Step();
    EXPECT_EQ(events_, (std::vector<std::string>{"dance.press 0011", "dance.score 0"}));
    EXPECT_EQ(instance_->state, 9);
}

TEST_F(DanceGameTest, HitsScoreByNotesInTheWindowAndTheMultiplier) {
    struct Row {
        const char* name;
        std::vector<SongNote> notes;
        int position, pad;
        int score, streak;
    };
    // The window of 83 ms includes its edge: 1083 is 83 from the note and hits, 916 is 84 away and
    // does not. Notes at 1000 and 1040 are both within reach of 1020, so one press earns 2 x 50,
    // but the streak grows by one per press. In the last row the note at 3000 comes first and ends
    // the search before the one at 1000 is looked at.
    const std::vector<Row> rows = {
        {"up and right on an up+right note", {{3, 1000, 0}}, 1000, kArrowUp | kArrowRight, 50, 1},
        {"only up on an up+right note", {{3, 1000, 0}}, 1000, kArrowUp, 0, 0},
        {"two notes in one window", {{2, 1000, 0}, {2, 1040, 0}}, 1020, kArrowUp, 100, 1},
        {"just inside the window", {{1, 1000, 0}}, 1083, kArrowRight, 50, 1},
        {"just outside the window", {{1, 1000, 0}}, 916, kArrowRight, 0, 0},
        {"unordered notes: the search stops at the first later one",
         {{2, 3000, 0}, {2, 1000, 0}},
         1000,
         kArrowUp,
         0,
         0},
    };
    for (const Row& r : rows) {
        // Each row needs its own fixture, or the score and streak of one row would carry into the
        // next.
        testrows::OnFreshFixture<DanceGameTest>([&](DanceGameTest& t) {
            t.Play(r.notes);
            t.fake_.position = uint32_t(r.position);
            t.Pad(r.pad);
            t.Step();
            EXPECT_EQ(t.instance_->score, r.score) << r.name;
            EXPECT_EQ(t.instance_->streak, r.streak) << r.name;
        });
    }
}

TEST_F(DanceGameTest, TheMultiplierRisesEveryTenHitsUpToFour) {
    std::vector<SongNote> notes;
    for (int i = 0; i < 35; ++i)
        notes.push_back({kArrowLeft, 1000 + 500 * i, 0});
    Play(notes);
    // The arrow is pressed once and stays held; each note still counts as it comes into the
    // window. At 500 ms apart, no two notes share a window.
    Pad(kArrowLeft);
    std::vector<int> multipliers;
    for (int i = 0; i < 35; ++i) {
        fake_.position = uint32_t(1000 + 500 * i);
        Step();
        if ((i + 1) % 10 == 0 || i == 34)
            multipliers.push_back(instance_->multiplier);
    }
    EXPECT_EQ(multipliers, (std::vector<int>{2, 3, 4, 4}));
    // The multiplier rises after the tenth hit has been scored, so ten notes pay at each of the
    // first three levels: 500 + 1000 + 1500, and the last five add 1000.
    EXPECT_EQ(instance_->score, 10 * 50 + 10 * 100 + 10 * 150 + 5 * 200);
    // Energy is full from the start, and 35 hits do not lift it above 100.
    EXPECT_EQ(instance_->energy, 100);
    ASSERT_FALSE(instance_->sprites.empty());
    EXPECT_GE(instance_->sprites.back().judgement, 1);
    EXPECT_LE(instance_->sprites.back().judgement, 3);
}

TEST_F(DanceGameTest, OneMissCostsFiveEnergyForSeveralPassedNotes) {
    Play({{1, 1000, 0}, {2, 1100, 0}, {4, 1200, 0}, {8, 5000, 0}});
    // Set by hand so that the miss has something to reset: streak and multiplier fall back, and
    // the 7 must be kept as the longest streak.
    instance_->streak = 7;
    instance_->multiplier = 2;
    fake_.position = 2000;
    Step();
    Step();  // the same notes do not count again
    EXPECT_EQ(instance_->energy, 95);
    EXPECT_EQ(instance_->misses, 1);
    EXPECT_EQ(instance_->streak, 0);
    EXPECT_EQ(instance_->multiplier, 1);
    EXPECT_EQ(instance_->longestStreak, 7);
    ASSERT_EQ(instance_->sprites.size(), 1u);
    EXPECT_EQ(instance_->sprites[0].judgement, 0);
    // The next note passing unplayed is a second miss; energy never ends the song.
    instance_->energy = 3;
    fake_.position = 5100;
    Step();
    EXPECT_EQ(instance_->misses, 2);
    EXPECT_EQ(instance_->energy, 0);
    EXPECT_EQ(instance_->state, 8);
    // Counts misses, not passed notes: all four notes went by unplayed, but in two misses, so 2 of
    // 4 is 50.
    EXPECT_EQ(DanceGame::MissedPercent(*instance_), 50);
}

TEST_F(DanceGameTest, PauseMenuChoosesTheBackgroundAndResumes) {
    Play({{1, 9000, 0}});
    fake_.buttons[kButtonStart] = true;
    Step();
    EXPECT_EQ(instance_->state, 10);
    fake_.buttons[kButtonStart] = false;
    Step();
    EXPECT_EQ(instance_->state, 11);
    Pad(kArrowLeft);
    Step();
    EXPECT_EQ(instance_->background, 3);
    Pad(0);
    fake_.buttons[kButtonSelect] = true;
    Step();
    fake_.buttons[kButtonSelect] = false;
    Step();
    EXPECT_EQ(instance_->state, 8);
    EXPECT_EQ(instance_->background, 3);
    EXPECT_EQ(events_, (std::vector<std::string>{"dance.paused", "dance.unpaused"}));
    // The song stops before the first menu sound and runs again only after the last.
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"paused 7 1", "play guitar/select.wav 255 2",
                                                     "play guitar/select.wav 255 2", "paused 7 0"}));
}

TEST_F(DanceGameTest, HostPauseAndResetEvents) {
    Play({{1, 9000, 0}});
    // While the host is paused nothing runs but the start screen's event.
    host_.flags = FLASH_HOST_PAUSED;
    fake_.buttons[kButtonStart] = true;
    Step();
    EXPECT_EQ(instance_->state, 8);
    // The flag is lifted and Start released with no update in between, so the pause below can only
    // come from the host's event.
    host_.flags = 0;
    fake_.buttons[kButtonStart] = false;
    DanceGame::OnEvent(&host_, instance_, FLASH_NATIVE_PAUSE, 0, nullptr, 0);
    EXPECT_EQ(instance_->state, 10);
    EXPECT_EQ(events_, (std::vector<std::string>{"dance.paused"}));
    // Values a fresh game does not have, so the checks below prove that the reset restores them.
    instance_->score = 900;
    instance_->energy = 40;
    DanceGame::OnEvent(&host_, instance_, FLASH_NATIVE_RESET, 0, nullptr, 0);
    EXPECT_EQ(instance_->state, 0);
    EXPECT_EQ(instance_->score, 0);
    EXPECT_EQ(instance_->energy, 100);
    EXPECT_EQ(instance_->multiplier, 1);
    EXPECT_EQ(instance_->music, 0u);
    EXPECT_EQ(fake_.calls.back(), "stop 7");
}

TEST_F(DanceGameTest, AnEmptyTrackPlaysToTheEndAndShowsNoneMissed) {
    Play({});
    fake_.position = 30000;
    Step();
    EXPECT_EQ(instance_->misses, 0);
    fake_.position = fake_.length;
    Step();
    EXPECT_EQ(instance_->state, 9);
    // With no notes there is nothing to divide by, and the share must come out as 0.
    EXPECT_EQ(DanceGame::MissedPercent(*instance_), 0);
}

// From 50 upwards the colours stay fixed. Below that, a shift of (50 - energy) x 223 / 50, cut to
// a whole number, is added to the left end's red and taken from the right end's green and blue. At
// 40 it is 44: 32 + 44 = 76, 180 - 44 = 136, 255 - 44 = 211. At 5 it is 200, which would take
// green to -20, so it is held at 0.
TEST(DanceEnergyTest, TheBarTurnsRedAndItsGreenEndStopsAtZero) {
    struct Row {
        int energy;
        int left[3], right[3];
    };
    for (const Row& r : {Row{100, {32, 32, 255}, {180, 180, 255}}, Row{50, {32, 32, 255}, {180, 180, 255}},
                         Row{40, {76, 32, 255}, {180, 136, 211}}, Row{10, {210, 32, 255}, {180, 2, 77}},
                         Row{5, {232, 32, 255}, {180, 0, 55}}, Row{0, {255, 32, 255}, {180, 0, 32}}}) {
        int l[3], rr[3];
        DanceGame::EnergyColours(r.energy, l, rr);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(l[i], r.left[i]) << r.energy;
            EXPECT_EQ(rr[i], r.right[i]) << r.energy;
        }
    }
}

}  // namespace
}  // namespace minigame
