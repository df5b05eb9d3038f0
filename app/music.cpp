// Music themes, volumes, ducking and full-screen movies.
#include "app/music.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app_object.h"
#include "app/settings.h"
#include "app/sound_system.h"
#include "core/link_table.h"
#include "core/log.h"
#include "gui/glyph.h"
#include "gui/widgets/widget_classes.h"
#include "platform/os/path.h"
#include "platform/window/main_window.h"
#include "render/v3d_2d.h"
#include "sound/sound.h"

namespace {

constexpr float kFadeRate = 0.3333f;  // a three-second fade
constexpr uint8_t kInWorld = 11;

MusicHooks g_hooks;
// Zero means no sound handle is held. A theme that runs as a looping override also leaves this at
// 0 and shows only in app->themeLoop, so a test for running music has to look at both.
SoundHandle g_music = 0;
Glyph* g_movie = nullptr;
int g_musicCap = 255;

int Capped(int volume) {
    return volume < g_musicCap ? volume : g_musicCap;
}

// A music sound just started plays at full volume: the cap lowers it.
void CapNewMusic() {
    // A cap of 255 lowers nothing, so the volume call is skipped.
    if (g_music && g_musicCap < 255)
        AppSound().SetSoundVolume(g_music, g_musicCap);
}

uint8_t GameState() {
    return g_hooks.gameState ? g_hooks.gameState() : 0;
}

// Hands the player the address of app->themeLoop, so a 0 result has two meanings: nothing started,
// or a looping override did and set that flag. app must not be null here.
SoundHandle PlayTheme(const char* name, AppObject* app, int options) {
    return g_hooks.playTheme ? g_hooks.playTheme(name, &app->themeLoop, options) : 0;
}

void RefreshAmbience() {
    if (g_hooks.refreshAmbienceLoop)
        g_hooks.refreshAmbienceLoop((g_settingsWordA & kWordA_Ambiance) ? 0 : 1);
}

// The volume setters: the switch decides between level / 100 and silence.
void SetGroupVolume(uint32_t switchBit, uint32_t groupIndex, int level) {
    // With the switch bit set, level 50 becomes 0.5; with it clear the result is 0, whatever the
    // level.
    const float volume = (g_settingsWordA & switchBit) ? static_cast<float>(level) * 0.01f : 0.0f;
    // A negative count is taken as 0, so the unsigned comparison refuses every index instead of
    // wrapping to a huge limit.
    const int count = AppSound().ChannelGroupCount();
    if (groupIndex >= static_cast<uint32_t>(count > 0 ? count : 0))
        return;
    AppSound().SetChannelGroupVolume(static_cast<int>(groupIndex), volume);
}

}  // namespace

MusicHooks& MusicServices() {
    return g_hooks;
}

SoundHandle GetMusicHandle() {
    return g_music;
}

Glyph* GetMovieGlyph() {
    return g_movie;
}

// Only forgets the state: the sound is not stopped and the movie glyph is not freed here, and all
// hooks go back to null.
void ResetMusicState() {
    g_hooks = MusicHooks();
    g_music = 0;
    g_movie = nullptr;
    g_musicCap = 255;
}

void SetMusicCap(int cap) {
    // Clamped at both ends: -5 becomes 0 and 300 becomes 255. The volume set below starts from
    // app->musicVolume, not from the last capped value, so raising the cap brings the loudness
    // back.
    g_musicCap = cap < 0 ? 0 : cap > 255 ? 255 : cap;
    const AppObject* app = GetAppObject();
    // A fade sets the volume itself on its next step.
    if (g_music && app && !app->musicFading)
        AppSound().SetSoundVolume(g_music, Capped(app->musicVolume));
}

int GetMusicCap() {
    return g_musicCap;
}

// Works through numbered cases, each of which returns once it applies. While a sound plays, only
// the new name and the fade flag are set; UpdateMusic lowers the volume and starts the next theme.
// The options value is used only when the theme starts directly in step 6.
void PlayMusic(const char* name, AppObject* app, uint8_t requested, int options) {
    if (!app)
        return;
    // 1. Theme names hold no spaces.
    char buffer[128];
    // A null name becomes an empty one, which asks for silence, and a longer name is cut to 127
    // characters plus the terminator.
    std::snprintf(buffer, sizeof buffer, "%.127s", name ? name : "");
    for (char* p = buffer; *p; ++p) {
        if (*p == ' ')
            *p = '_';
    }
    // 2. A music sound that still plays: the same name changes nothing, another one fades into it.
    if (g_music && AppSound().IsValidSound(g_music)) {
        if (Sound_IsPlaying(g_music)) {
            // A name that arrives during a fade is dropped, so the theme chosen when the fade
            // began is the one that follows. An empty name also differs from the current one, so a
            // stop request fades the music out.
            if (std::strcmp(buffer, app->currentThemeName) != 0 && !app->musicFading) {
                app->musicFading = 1;
                app->musicFadeValue = 0.0f;
                // Copies the whole 128-byte buffer, so currentThemeName must be at least that
                // large.
                std::memcpy(app->currentThemeName, buffer, sizeof buffer);
            }
            return;
        }
        // The handle is still valid but its sound has ended; letting it go allows the steps below
        // to treat the music as silent.
        AppSound().StopSound(g_music);
        g_music = 0;
    }
    // 3. Stop.
    if (!buffer[0]) {
        app->currentThemeName[0] = 0;
        if (g_hooks.endMusicOverrides)
            g_hooks.endMusicOverrides(true);
        RefreshAmbience();
        return;
    }
    // 4. A requested track outside the world is only recorded.
    if (requested == 1 && GameState() != kInWorld) {
        std::memcpy(app->currentThemeName, buffer, sizeof buffer);
        app->musicFading = 0;
        if (app->themeLoop) {
            // The flag is cleared along with the override, because UpdateMusic takes a set flag
            // for running music.
            app->themeLoop = 0;
            if (g_hooks.endMusicOverrides)
                g_hooks.endMusicOverrides(false);
            RefreshAmbience();
        }
        return;
    }
    // 5. A recorded theme waits for UpdateMusic.
    if (app->currentThemeName[0] && !g_music && !app->themeLoop)
        return;
    // 6. Play, with the fall-backs.
    g_music = PlayTheme(buffer, app, options);
    // A looping override counts as success even though the handle is 0.
    if (g_music || app->themeLoop) {
        CapNewMusic();
        std::memcpy(app->currentThemeName, buffer, sizeof buffer);
        return;
    }
    // The failed name is not recorded. A requested track falls back to "theme", which replaces the
    // recorded name; otherwise the name recorded earlier is tried, and that may be empty.
    if (requested == 1)
        std::snprintf(app->currentThemeName, sizeof app->currentThemeName, "theme");
    g_music = PlayTheme(app->currentThemeName, app, -1);
    CapNewMusic();
}

// Cuts the sound off without a fade. Emptying the name leaves UpdateMusic nothing to replay; app
// may be null, and then only the sound is stopped.
void StopMusic(AppObject* app) {
    if (g_music) {
        AppSound().StopSound(g_music);
        g_music = 0;
    }
    if (app) {
        app->currentThemeName[0] = 0;
        app->musicFading = 0;
    }
}

void UpdateMusic(float dt) {
    AppObject* app = GetAppObject();
    if (!app)
        return;
    if (g_music || app->themeLoop) {
        if (!g_music || !AppSound().IsSoundPlaying(g_music)) {
            AppSound().StopSound(g_music);
            g_music = 0;
            // musicFadeValue has two uses: progress from 0 to 1 during a fade, and here the game
            // time in milliseconds from which the pause below is measured. While a looping
            // override runs without a handle, every call renews this time.
            app->musicFadeValue = static_cast<float>(g_gameTimeMs);
            return;
        }
        if (app->musicFading) {
            app->musicFadeValue += dt * kFadeRate;
            if (app->musicFadeValue < 1.0f) {
                // At a fade value of 0.25 and a music volume of 200 the step gives 150, which a
                // cap of 120 lowers to 120.
                AppSound().SetSoundVolume(g_music,
                                          Capped(static_cast<int>((1.0f - app->musicFadeValue) * app->musicVolume)));
                return;
            }
            // The old sound is stopped before the new theme starts, so the two never overlap. An
            // empty name ends the fade in silence.
            app->musicFading = 0;
            AppSound().StopSound(g_music);
            g_music = 0;
            if (app->currentThemeName[0])
                g_music = PlayTheme(app->currentThemeName, app, -1);
            CapNewMusic();
        }
        return;
    }
    if (!app->currentThemeName[0])
        return;
    // A pause of three to five minutes, drawn anew on every call.
    const int r = g_hooks.random ? g_hooks.random() : std::rand() % 32768;
    // A draw of 0 gives 180000 ms and 32767 gives 300000 ms. The rand() fall-back is reduced to
    // the same range so that the division holds for both sources.
    const double pause = (r / 32767.0 * 2.0 + 3.0) * 60000.0;
    if (static_cast<double>(g_gameTimeMs) - app->musicFadeValue > pause) {
        uint8_t ignored = 0;
        g_music = g_hooks.playTheme ? g_hooks.playTheme(app->currentThemeName, &ignored, -1) : 0;
        CapNewMusic();
    }
    if (!g_music)
        app->currentThemeName[0] = 0;
}

void UpdateDuckingLevel(AppObject* app) {
    if (!app)
        return;
    int m = g_userSettings.musicLevel > g_userSettings.ambienceLevel ? g_userSettings.musicLevel
                                                                     : g_userSettings.ambienceLevel;
    // Keeps the division below from meeting zero.
    if (m < 1)
        m = 1;
    // The louder of the two levels decides: 100 gives 64, 50 gives 128, and 25 gives 256, which is
    // held at 255 to fit the byte.
    const int level = 6400 / m;
    app->duckingLevel = static_cast<uint8_t>(level > 255 ? 255 : level);
}

void SetMusicVolume(int level, AppObject* app) {
    // The ducking level is computed from the stored settings, not from the level argument, so a
    // caller must store a new level before calling.
    UpdateDuckingLevel(app);
    if (app)
        SetGroupVolume(kWordA_Music, app->soundGroups[kGroupMusic], level);
}

void SetEffectsVolume(int level) {
    if (AppObject* app = GetAppObject())
        SetGroupVolume(kWordA_Sound, app->soundGroups[kGroupSfx], level);
}

void PlayMovie(AppObject* app, const char* path) {
    (void)app;
    if (!path || !path[0]) {
        if (g_movie)
            CloseMovie();
        return;
    }
    // The movie name comes from the server or a chat command: only a plain name under its folder is opened.
    const char* slash = std::strrchr(path, '\\');
    const char* base = slash ? slash + 1 : path;
    // Only relative paths with backslashes pass, such as "a\b", whose last part "b" must also be a
    // plain file name. A refused path returns before the view is touched, so a movie already
    // showing stays.
    const bool safeFolder = std::strstr(path, "..") == nullptr && path[0] != '\\' && path[0] != '/' &&
                            std::strchr(path, '/') == nullptr && std::strchr(path, ':') == nullptr;
    if (!safeFolder || !os::IsSafeFileName(base)) {
        LogPrintf(5, "Failed to stream movie: %s", path);
        return;
    }
    if (!g_movie) {
        g_movie = Glyph::Create(StreamViewClassId, nullptr);
        if (!g_movie)
            return;
    }
    // Done for a reused view as well, so a second movie fills the screen at its present size.
    Glyph::Resize(g_movie, V3D_ScreenWidth(), V3D_ScreenHeight());
    const bool opened = g_hooks.openStream && g_hooks.openStream(g_movie, path);
    // Opening is not enough: the stream must also report that it plays, and a null streamPlaying
    // hook counts as failure.
    if (!opened || !g_hooks.streamPlaying || !g_hooks.streamPlaying(g_movie)) {
        Glyph::Free(g_movie);
        g_movie = nullptr;
        LogPrintf(5, "Failed to stream movie: %s", path);
        return;
    }
    if (g_hooks.setSoundVolumeValue)
        g_hooks.setSoundVolumeValue(0);
    wnd::ShowMouseCursor(false);
}

void CloseMovie() {
    Glyph::Free(g_movie);
    g_movie = nullptr;
    // The value goes to the fixed full level, not to one remembered from before the movie.
    if (g_hooks.setSoundVolumeValue)
        g_hooks.setSoundVolumeValue(255);
    wnd::ShowMouseCursor(true);
}

void CloseFinishedMovie() {
    // A null streamPlaying hook counts as ended, which matches PlayMovie's refusal to start
    // without it.
    if (g_movie && (!g_hooks.streamPlaying || !g_hooks.streamPlaying(g_movie)))
        CloseMovie();
}

// ---- The entries' names, for the list of those still null ----------------------------------------------------------

namespace {

// The names stand in the order in which MusicHooks declares its entries; a new hook needs its name
// at the same position.
const char* const kMusicNames[] = {
    "MusicServices.playTheme",  "MusicServices.endMusicOverrides", "MusicServices.refreshAmbienceLoop",
    "MusicServices.openStream", "MusicServices.streamPlaying",     "MusicServices.setSoundVolumeValue",
    "MusicServices.random",     "MusicServices.gameState"};

}  // namespace

int MusicServicesMissing(const char** names, int capacity) {
    int count = 0;
    count = linktable::Missing(MusicServices(), kMusicNames, names, capacity, count);
    return count;
}
