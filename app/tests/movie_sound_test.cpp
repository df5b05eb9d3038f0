// Movie textures with a sound track, through the shell's sound owner and movie-sound hook into the sound layer on the
// recording backend: the track starts with the movie's volume and place, the picture follows its position, the
// distance control pauses and resumes it, and it stops when it reaches its end, with "nomovie" and with its library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/flash_commands.h"
#include "app/music.h"
#include "app/video_wiring.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "platform/audio/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "render/matlib.h"
#include "render/matlib_update.h"
#include "render/media_owners.h"
#include "render/movie_texture.h"
#include "render/tests/render_test_support.h"
#include "render/texture_pack.h"
#include "render/v3d_format.h"
#include "sound/sound.h"
#include "tools/avi_builder.h"

namespace {

namespace rec = audio::record;

std::vector<int> g_volumeValues;  // what the sound system's current volume value was set to

class MovieSoundTest : public rtest::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Open();
        VF_Init();
        V3D_LtfSystemInit();
        V3D_MatLib_GlobalsInit();
        V3D_MovieSystemInit();
        prefix_ = dir_.path() + "/";
        VF_PushPath(prefix_.c_str(), nullptr);
        // A 1 s movie of ten frames, and its sound track (the recorder reads the bytes; it does not decode).
        tools::AviVideo v;
        v.width = v.height = 2;
        v.rate = 10;
        for (int f = 0; f < 10; ++f)
            v.frames.push_back(std::vector<uint8_t>(12, uint8_t(f * 20)));
        const std::vector<uint8_t> avi = tools::MakeAvi(v);
        dir_.Write("screen.avi", std::string(avi.begin(), avi.end()));
        dir_.Write("screen.wav", "RIFF" + std::string(60, 'x'));
        dir_.Write("lib.kxm",
                   "MOVIE mv {\n  FILE screen.avi\n  AUDIO screen.wav\n  VOLUME 102\n  RANGE (20, 900)\n}\n");

        ASSERT_TRUE(audio::SelectBackend("record"));
        rec::Reset();
        Sound_SetPath(nullptr);
        ASSERT_EQ(Sound_Init(), 1);
        InstallMovieSoundOwner(true);
        g_volumeValues.clear();
        saved_ = MusicServices().setSoundVolumeValue;
        MusicServices().setSoundVolumeValue = [](int value) { g_volumeValues.push_back(value); };
        V3D_MovieSoundHook = OnWorldMovieSound;  // as the world's start-up installs it

        char error[512] = {};
        const V3DFORMAT* argb = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
        lib_ = V3D_MatLib_Parse("lib.kxm", nullptr, nullptr, error, sizeof error, argb, argb, argb, argb, nullptr);
        ASSERT_NE(lib_, nullptr) << error;
        void* data = nullptr;
        V3D_ListGetAt(lib_->movies, 0, nullptr, &data);
        movie_ = static_cast<V3DMOVIE*>(data);
        ASSERT_NE(movie_, nullptr);
    }
    void TearDown() override {
        if (lib_)
            V3D_MatLib_Free(lib_);
        V3D_MovieSoundHook = nullptr;
        MusicServices().setSoundVolumeValue = saved_;
        InstallMovieSoundOwner(false);
        Sound_Shutdown();
        rec::Reset();
        audio::SelectBackend("openal");
        VF_PopPath();
        V3D_MovieSystemShutdown();
        V3D_MatLib_GlobalsShutdown();
        V3D_LtfSystemShutdown();
        DeviceTest::TearDown();
    }
    // One frame: the sound layer's step, then the library's.
    void Frame(float dt = 0.016f) {
        Sound_Update();
        V3D_MatLib_Update(lib_, dt);
    }
    audio::Channel* Track() const {
        return movie_->sound ? Sound_GetChannel(SoundHandle(reinterpret_cast<uintptr_t>(movie_->sound))) : nullptr;
    }
    static int Listed(SoundHandle handle) {
        int n = 0;
        for (V3DLISTNODE* node = Sound_GetPlayingList()->head; node; node = node->next)
            n += Sound_HandleOf(node->data) == handle ? 1 : 0;
        return n;
    }

    os::TempDir dir_{"zx_movie_sound"};
    std::string prefix_;
    V3DMATLIB* lib_ = nullptr;
    V3DMOVIE* movie_ = nullptr;
    void (*saved_)(int) = nullptr;
};

TEST_F(MovieSoundTest, AMovieStartsFollowsAndStopsItsSoundTrack) {
    V3D_MatLib_SelectMaterialSet(lib_, nullptr);  // plays file 0
    const double place[3] = {300, 40, 500};
    V3D_MatLib_SetSoundPosition(lib_, place);
    Frame();

    // Started from the audio file the movie found, looping, at the movie's volume, in 3D at the library's place.
    audio::Channel* track = Track();
    ASSERT_NE(track, nullptr);
    const SoundHandle handle = SoundHandle(reinterpret_cast<uintptr_t>(movie_->sound));
    const std::vector<std::string> opened = rec::LogTexts("System_CreateStream");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find(prefix_ + "screen.wav"), std::string::npos) << opened[0];
    EXPECT_EQ(Sound_IsLoopingForever(handle), 1);
    rec::ChannelState state = rec::GetChannelState(track);
    EXPECT_FALSE(state.paused);
    EXPECT_FLOAT_EQ(state.volume, 102.0f / 255.0f);  // the hook sets the channel to the handle's own volume
    EXPECT_FLOAT_EQ(Sound_Get3DMinDistance(handle), 20.0f);
    EXPECT_FLOAT_EQ(Sound_Get3DMaxDistance(handle), 900.0f);
    float where[3] = {};
    ASSERT_EQ(Sound_Get3DPosition(handle, where), 1);
    EXPECT_FLOAT_EQ(where[0], 300.0f);
    EXPECT_FLOAT_EQ(where[2], 500.0f);
    // The playing list holds it once: a second entry would be released twice at shutdown.
    EXPECT_EQ(Listed(handle), 1);
    EXPECT_EQ(g_volumeValues, std::vector<int>{255});

    // The picture is slaved to the sound: 400 ms into the track shows frame 4.
    rec::SetChannelPosition(track, 400);
    Frame(0.5f);
    EXPECT_FLOAT_EQ(movie_->time, 400.0f);
    EXPECT_EQ(movie_->frame, 4);
    const double moved[3] = {-100, 0, 0};
    V3D_MatLib_SetSoundPosition(lib_, moved);
    ASSERT_EQ(Sound_Get3DPosition(handle, where), 1);
    EXPECT_FLOAT_EQ(where[0], -100.0f);

    // The distance control pauses it (kind 0) and resumes it (kind 1).
    V3D_MatLib_ControlMovies(lib_, 1, nullptr);
    EXPECT_TRUE(rec::GetChannelState(track).paused);
    V3D_MatLib_ControlMovies(lib_, 0, nullptr);
    EXPECT_FALSE(rec::GetChannelState(track).paused);
    EXPECT_EQ(g_volumeValues, (std::vector<int>{255, 255, 255}));

    // At its length (1 s) the track is stopped and released, and the next frame starts movie and sound together.
    rec::SetChannelPosition(track, 1000);
    Frame();
    EXPECT_EQ(movie_->sound, nullptr);
    EXPECT_FLOAT_EQ(movie_->time, 0.0f);
    EXPECT_FALSE(rec::IsChannelLive(track));
    EXPECT_EQ(Listed(handle), 0);
    Frame();
    ASSERT_NE(Track(), nullptr);
    EXPECT_NE(Track(), track);
    EXPECT_EQ(rec::LogTexts("System_CreateStream").size(), 2u);

    // "nomovie" stops it; so does freeing the library.
    audio::Channel* second = Track();
    V3D_MatLib_SelectMaterialSet(lib_, "nomovie");
    EXPECT_FALSE(rec::IsChannelLive(second));
    EXPECT_EQ(movie_->sound, nullptr);
    V3D_MatLib_SelectMaterialSet(lib_, "movie0");
    Frame();
    audio::Channel* third = Track();
    ASSERT_NE(third, nullptr);
    V3D_MatLib_Free(lib_);
    lib_ = nullptr;
    EXPECT_FALSE(rec::IsChannelLive(third));
    EXPECT_EQ(Sound_GetPlayingList()->count, 0);
}

TEST_F(MovieSoundTest, TheHookIgnoresNoHandleAndOtherKinds) {
    OnWorldMovieSound(nullptr, nullptr, 1);
    OnWorldMovieSound(nullptr, reinterpret_cast<void*>(uintptr_t(12345)), 3);
    EXPECT_TRUE(g_volumeValues.empty());
    // Kind 2 carries a handle already released: only the volume value changes.
    OnWorldMovieSound(nullptr, reinterpret_cast<void*>(uintptr_t(12345)), 2);
    EXPECT_EQ(g_volumeValues, std::vector<int>{255});
}

}  // namespace
