// The theme players as the music code sees them (looping themes as overrides of the music player, music files
// otherwise), area music, the ambience switch, the sound option bits and the footsteps of the local player.
#include "app/theme_music_wiring.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "app/app_object.h"
#include "app/app_services.h"
#include "app/login_hooks.h"
#include "app/music.h"
#include "app/settings.h"
#include "game/entities/game_world.h"
#include "game/player/noise_tracker.h"
#include "game/world/areas/area_info.h"
#include "sound/sound.h"
#include "sound/sound_defs.h"
#include "sound/sound_mgr.h"
#include "sound/sound_program.h"
#include "sound/theme_player.h"
#include "ui/navigator_wnd.h"
#include "ui/request_links.h"
#include "ui/waypoints_wnd.h"

namespace {

constexpr int kThemeOptionsOwn = -1;  // the client's own music: the music player's lower override

namespace Ops = SoundMgr::SoundLoopOps;

void* g_soundArea = nullptr;  // the area the player is in, for the sound system

SoundProgram* FindTheme(const char* name) {
    return name && *name ? SoundMgr::FindSoundDef(name) : nullptr;
}

// The music code's end of the world loop's overrides: the first (the lower) always, the second (the upper) on a
// full stop; the main themes start again under whatever ends, and the theme's ambience layer ends with it. A layer
// without a program is the options' silence of music or ambience, not a theme's: it stays.
void EndMusicOverrides(bool fullStop) {
    for (SoundLoop* p : {&SoundMgr::MusicLoop(), &SoundMgr::AmbienceLoop()}) {
        if (p->lower.active && p->lower.program)
            Ops::Update(*p, 0, nullptr, 0, 1);
        if (fullStop && p->upper.active && p->upper.program)
            Ops::UpdateTop(*p, 0, nullptr, 0, 1);
    }
}

// A theme name: a sound program of that name loops as an override of the music player (with "<name>_amb" on the
// ambience player when ambience is on); else a random file of the sound definitions' clip of that name plays.
SoundHandle PlayTheme(const char* name, uint8_t* themeLoop, int options) {
    if (!(g_settingsWordA & kWordA_Music) || !name)
        return 0;
    if (SoundProgram* theme = FindTheme(name)) {
        SoundProgram* ambience = FindTheme((std::string(name) + "_amb").c_str());
        const bool own = options == kThemeOptionsOwn;
        const int flags = own ? kOverrideDropOnTheme : options;
        if (own)
            SoundMgr::SetMusicOverride(1, theme, flags);
        else
            SoundMgr::SetMusicTopOverride(1, theme, flags);
        if (ambience && (g_settingsWordA & kWordA_Ambiance)) {
            if (own)
                Ops::Update(SoundMgr::AmbienceLoop(), 1, ambience, flags, 1);
            else
                Ops::UpdateTop(SoundMgr::AmbienceLoop(), 1, ambience, flags, 1);
        }
        if (themeLoop)
            *themeLoop = 1;
        return 0;
    }
    EndMusicOverrides(true);
    if (themeLoop)
        *themeLoop = 0;
    SoundClip* clip = SoundLibrary_FindClip(SoundLibrary_GetCurrent(), name);
    const int count = clip ? SoundClip_GetFileCount(clip) : 0;
    if (count <= 0)
        return 0;
    const char* file = SoundClip_GetFile(clip, std::rand() % count);
    const int group = Sound_FindGroup("Music");
    return file ? SoundMgr::PlaySoundFile(file, group < 0 ? -1 : group, 0, 255, 0) : 0;
}

// The area's display record: its name (the first text) and its music (the second); none without a name.
bool AreaDisplay(void* area, const char** music, const char** name) {
    const AreaInfo* info = static_cast<const AreaInfo*>(area);
    if (!info || !info->firstText || !*info->firstText)
        return false;
    *name = info->firstText;
    *music = info->secondText ? info->secondText : "";
    return true;
}

// The display name of the area the player stands in: the one the player last entered, else the area the server
// describes as the player's; false outside every named area.
bool SoundAreaName(char* out, size_t size) {
    const char* music = nullptr;
    const char* name = nullptr;
    if (!out || size == 0)
        return false;
    const GameWorld* world = TheGameWorld();
    if (!AreaDisplay(g_soundArea, &music, &name) && !(world && AreaDisplay(world->currentArea, &music, &name)))
        return false;
    std::snprintf(out, size, "%s", name);
    return true;
}

}  // namespace

void RegisterThemeMusicWiring() {
    MusicHooks& music = MusicServices();
    music.playTheme = PlayTheme;
    music.endMusicOverrides = EndMusicOverrides;
    music.refreshAmbienceLoop = [](int on) { Ops::Update(SoundMgr::AmbienceLoop(), on, nullptr, 0, 1); };
    music.setSoundVolumeValue = [](int value) { Sound_SetMasterVolume(value); };
    music.random = [] { return std::rand() & 0x7FFF; };
    music.gameState = [] { return Shell().gameState ? Shell().gameState() : uint8_t(0); };

    UiRequestLink().soundOptionBits = [] { return g_settingsWordA; };

    AreaHooks& areas = Areas();
    areas.areaDisplay = AreaDisplay;
    areas.playAreaMusic = [](const char* name) { PlayMusic(name, GetAppObject(), 0, kThemeOptionsOwn); };
    areas.setSoundArea = [](void* area) { g_soundArea = area; };
    areas.startAmbientSound = [](const char* name) { SoundMgr::PlaySoundByName(name, 1.0f); };

    WorldEntry().stopLobbyMusic = [] { PlayMusic("", GetAppObject(), 0, kThemeOptionsOwn); };
    WorldEntry().stopMusicAndArea = [] {
        PlayMusic("", GetAppObject(), 0, kThemeOptionsOwn);
        g_soundArea = nullptr;
    };

    // The Navigator caps the music at the application's browsing level while it is shown.
    NavigatorShell().browsingMusicLevel = [] {
        const AppObject* app = GetAppObject();
        return int32_t(app ? app->browsingMusicLevel : 255);
    };
    NavigatorShell().setMusicCap = SetMusicCap;
    // A new waypoint is named after the area the player stands in, as the sound system knows it.
    WaypointLinks().areaName = SoundAreaName;

    RegisterNoiseTracker();
}
