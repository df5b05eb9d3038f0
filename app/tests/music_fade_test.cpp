// Music themes over a started sound system on the recording sound backend: a theme plays as a real sound, a new
// name fades it out over three seconds before the next starts, and what happens to names asked for while a sound
// plays, fades or has ended.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_object.h"
#include "app/music.h"
#include "app/settings.h"
#include "app/sound_system.h"
#include "core/file_layer.h"
#include "platform/audio/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "sound/sound.h"
#include "tools/test_rows.h"

namespace {

std::vector<std::string> g_played;

struct FadeCase {
    const char* name;
    const char* first;                // the theme playing at the start
    const char* second;               // asked for while it plays
    const char* duringFade;           // asked for one second into the fade (null: nothing)
    bool endFirst;                    // the first sound ends by itself instead (then `second` is not asked for)
    std::vector<std::string> played;  // the themes the theme player was asked for, in order
    const char* finalName;            // the current theme name at the end
};

class MusicFadeTest : public ::testing::Test, public testrows::WithRow<FadeCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(audio::SelectBackend("record"));
        audio::record::Reset();
        dir_.Write("music.wav", std::string("RIFF") + std::string(60, 'x'));
        dir_.Write("sounds.kxm", "");
        prefix_ = dir_.path() + "/";
        VF_PushPath(prefix_.c_str(), nullptr);
        Sound_SetPath(dir_.path().c_str());
        ASSERT_TRUE(AppSound().Start(nullptr, nullptr));
        ResetMusicState();
        g_played.clear();
        g_gameTimeMs = 0;
        // Every theme plays the same file, so that only the names tell them apart.
        MusicServices().playTheme = [](const char* name, uint8_t*, int) {
            g_played.push_back(name);
            return AppSound().PlaySoundFile("music.wav", -1, 1, 255);
        };
        app_ = new AppObject;
        SetAppObject(app_);
    }
    void TearDown() override {
        StopMusic(app_);
        SetAppObject(nullptr);
        delete app_;
        ResetMusicState();
        AppSound().Shutdown();
        Sound_SetPath(nullptr);
        VF_PopPath();
        audio::record::Reset();
        audio::SelectBackend("openal");
    }
    // One frame of the given length: the music, then the sound system.
    static void Frame(float dt) {
        UpdateMusic(dt);
        AppSound().Update(dt);
    }
    static float MusicVolume() { return audio::record::GetChannelState(audio::record::LastChannel()).volume; }

    os::TempDir dir_{"zx_music"};
    std::string prefix_;
    AppObject* app_ = nullptr;

public:
    void Run() {
        const FadeCase& c = GetParam();
        PlayMusic(c.first, app_);
        ASSERT_NE(GetMusicHandle(), 0u);
        const SoundHandle first = GetMusicHandle();
        Frame(0.03f);
        if (c.endFirst) {
            audio::record::EndChannel(audio::record::LastChannel());
            AppSound().Update(0.03f);
            Frame(0.03f);  // the ended sound is let go, the time noted
            Frame(0.03f);  // a just-ended theme is not played again: dropped
        } else {
            PlayMusic(c.second, app_);
            EXPECT_EQ(GetMusicHandle(), first);  // a fade never restarts the playing sound
            // A three-second fade in tenths: about two thirds of the volume after one second.
            for (int i = 0; i < 10; ++i)
                Frame(0.1f);
            if (app_->musicFading) {
                EXPECT_NEAR(MusicVolume(), 170.0f / 255.0f, 0.01f);
            }
            if (c.duringFade)
                PlayMusic(c.duringFade, app_);
            for (int i = 0; i < 25; ++i)
                Frame(0.1f);
        }
        EXPECT_EQ(g_played, c.played);
        EXPECT_STREQ(app_->currentThemeName, c.finalName);
        EXPECT_EQ(app_->musicFading, 0);
    }

    // The Navigator's cap holds a theme below it from its start, through a change of the cap and through a fade.
    void RunCap() {
        SetMusicCap(100);
        PlayMusic("lobby", app_);
        Frame(0.03f);
        EXPECT_NEAR(MusicVolume(), 100.0f / 255.0f, 0.01f);
        SetMusicCap(300);  // clamped: no cap, the full volume comes back
        EXPECT_EQ(GetMusicCap(), 255);
        EXPECT_NEAR(MusicVolume(), 1.0f, 0.01f);
        SetMusicCap(-4);  // clamped: silent
        EXPECT_EQ(GetMusicCap(), 0);
        EXPECT_NEAR(MusicVolume(), 0.0f, 0.01f);
        // One second into a fade the volume would be 170; the cap keeps it at 60.
        SetMusicCap(60);
        PlayMusic("area_a", app_);
        for (int i = 0; i < 10; ++i)
            Frame(0.1f);
        ASSERT_TRUE(app_->musicFading);
        EXPECT_NEAR(MusicVolume(), 60.0f / 255.0f, 0.01f);
        // The next theme starts under the cap too.
        for (int i = 0; i < 25; ++i)
            Frame(0.1f);
        EXPECT_STREQ(app_->currentThemeName, "area_a");
        EXPECT_NEAR(MusicVolume(), 60.0f / 255.0f, 0.01f);
    }
};

const FadeCase kMusicFadeCases[] = {
    // The same name changes nothing.
    FadeCase{"SameNameKeepsPlaying", "lobby", "lobby", nullptr, false, {"lobby"}, "lobby"},
    // Spaces become underscores in the recorded and played name.
    FadeCase{"NewNameFadesThenStarts", "lobby", "dark forest", nullptr, false, {"lobby", "dark_forest"}, "dark_forest"},
    // A second new name during the fade is ignored.
    FadeCase{"SecondNameDuringAFadeIsIgnored", "lobby", "area_a", "area_b", false, {"lobby", "area_a"}, "area_a"},
    // An empty name while a sound plays fades to silence; nothing starts after it.
    FadeCase{"EmptyNameFadesToSilence", "lobby", "", nullptr, false, {"lobby"}, ""},
    // A theme whose sound ended is dropped on the next update (the pause has not passed).
    FadeCase{"EndedThemeIsDropped", "lobby", nullptr, nullptr, true, {"lobby"}, ""}};

TEST(MusicFadeTest, ThemesFadeIntoTheNextOrEnd) {
    testrows::ForEachRow<MusicFadeTest>(kMusicFadeCases, testrows::kRowName);
}

TEST(MusicFadeTest, TheMusicCapHoldsThemesAndFadesBelowIt) {
    testrows::OnFreshFixture<MusicFadeTest>([](MusicFadeTest& t) { t.RunCap(); });
}

}  // namespace
