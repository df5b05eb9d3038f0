// The world sound in the whole client (WinMain in a forked child in a real X window on a virtual display of its own,
// OpenGL on Mesa, OpenAL's null output) against the demo, played through the X server's input injection: at the
// start the listener stands in the meadow region, out of the warden's emitter's range; walking to the standing
// character starts the emitter's program once the listener is within its range, and walking away stops it only
// beyond 1.2 x that range. The meadow's music and ambience themes play from the world entry. The program instances are
// read from the sound manager as they run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "game/entities/game_world.h"
#include "game/player/player.h"
#include "game/player/player_hooks.h"
#include "sound/sound_mgr.h"
#include "sound/sound_program.h"
#include "sound/theme_player.h"
#include "sound/world_sounds.h"
#include "tools/sample_data/sample_archive.h"
#include "tools/sample_data/sample_world.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 360;  // about 80 s alone, nearly 4 minutes on a busy machine (sanitized build)
constexpr double kRange = sample_data::kWardenHumRange;

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    int frames = 0;
    int Wait() { return ++frames; }
    bool leaving = false;
    bool startedEarly = false;  // found playing on the way in while the listener was still beyond the range
    double stoppedAt = -1;      // the listener's distance when the hum was first found stopped on the way back
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

// The listener's distance to the warden's emitter.
double EmitterDistance() {
    double p[3];
    float v[3], f[3], u[3], r[3];
    SoundMgr::GetListener(p, v, f, u, r);
    const double at[3] = {sample_data::kWardenHum[0], sample_data::kWardenHum[1],
                          sample_data::GroundHeight(sample_data::kWardenHum[0], sample_data::kWardenHum[1]) + 100};
    return std::sqrt((p[0] - at[0]) * (p[0] - at[0]) + (p[1] - at[1]) * (p[1] - at[1]) +
                     (p[2] - at[2]) * (p[2] - at[2]));
}

// The warden's program is running as an emitter's instance.
bool HumPlaying() {
    return SoundMgr::CountPlayingEmitters() == 1 && SoundMgr::CountInstances() > 0;
}

std::string RegionName() {
    const SoundRegion* r = SoundMgr::GetCurrentRegion();
    if (!r)
        return "none";
    return r->music == SoundMgr::FindSoundDef("meadow_music") ? "meadow"
           : r->music == SoundMgr::FindSoundDef("hill_music") ? "hill"
                                                              : "other";
}

// Both theme players play the themes named (music, ambience) as their main instances.
bool ThemesPlaying(const char* music, const char* ambience) {
    const SoundLoop& m = SoundMgr::MusicLoop();
    const SoundLoop& a = SoundMgr::AmbienceLoop();
    return m.currentProgram == SoundMgr::FindSoundDef(music) && m.currentInstance &&
           a.currentProgram == SoundMgr::FindSoundDef(ambience) && a.currentInstance;
}

std::string Diagnosis() {
    char text[400];
    std::snprintf(text, sizeof text,
                  " state %d regions %d emitters %d playing %d instances %d distance %.0f region %s music %u/%d"
                  " ambience %u/%d last demo '%s'",
                  int(LoginFlow().gameState), SoundMgr::CountRegions(), SoundMgr::CountEmitters(),
                  SoundMgr::CountPlayingEmitters(), SoundMgr::CountInstances(), EmitterDistance(), RegionName().c_str(),
                  unsigned(SoundMgr::MusicLoop().currentInstance), SoundMgr::MusicLoop().switchPending,
                  unsigned(SoundMgr::AmbienceLoop().currentInstance), SoundMgr::AmbienceLoop().switchPending,
                  g_demo.LastLine().c_str());
    return text;
}

void Frame() {
    g_demo.Read(0);
    if (!g_run.leaving && HumPlaying() && EmitterDistance() > kRange)
        g_run.startedEarly = true;
    if (g_run.leaving && g_run.stoppedAt < 0 && !HumPlaying())
        g_run.stoppedAt = EmitterDistance();
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    return {
        {"in the world",
         [] {
             return g_demo.Saw("scene done") && LoginFlow().gameState == kGameInWorld && Player::Instance() &&
                    g_run.Wait() > 30;
         },
         [] {
             XFocusMainWindow();
             g_run.frames = 0;
         }},
        {"focused", [] { return g_run.Wait() > 2; },
         [] { Note("start in " + RegionName() + (HumPlaying() ? " with the hum" : " in silence")); }},
        // Entering the world switches to the meadow: its themes start once the region's crossfade has run out.
        {"the meadow's themes", [] { return ThemesPlaying("meadow_music", "meadow_ambience"); },
         [] {
             Note("meadow themes");
             XKey(XK_w, true);  // the player starts facing the standing character
         }},
        {"within the warden's range", [] { return EmitterDistance() < kRange - 80; }, [] { XKey(XK_w, false); }},
        {"the warden's hum", [] { return HumPlaying(); },
         [] {
             Note(g_run.startedEarly ? "hum started beyond its range" : "hum started");
             g_run.leaving = true;
             // The view turns round; the walk back goes where it looks.
             if (PlayerCamera* camera = PlayerHook().camera ? PlayerHook().camera() : nullptr)
                 camera->AddHeading(1800.0f);
             g_run.frames = 0;
         }},
        {"turned round", [] { return g_run.Wait() > 10; }, [] { XKey(XK_w, true); }},
        {"beyond 1.2 x its range", [] { return EmitterDistance() > 1.2 * kRange + 30; }, [] { XKey(XK_w, false); }},
        {"the hum stopped", [] { return !HumPlaying(); },
         [] {
             // The listener only moves away meanwhile: the distance read is at least the one it stopped at.
             Note(g_run.stoppedAt >= 1.2 * kRange ? "hum stopped beyond 1.2 x its range" : "hum stopped too early");
             g_run.Close("");
         }},
    };
}

[[noreturn]] void RunClient(const std::string& folder) {
    if (!XOpenInput())
        _exit(3);
    const int result = RunProgramSteps(g_run, Road(), kRunSeconds, folder, Frame, "x11");
    Report(result, g_run, NotesField(g_run) + " " + DemoField(g_demo));
}

}  // namespace

#ifdef ZX_XVFB
TEST(WorldSoundProgramTest, TheWardensEmitterStartsWithinItsRangeAndStopsBeyondOnePointTwo) {
    ProgramFolder folder("zx_world_sound_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer, "--slots", "1"));
    ASSERT_TRUE(sample_data::WriteSampleArchive(sample_data::SourceFilesFolder(), "data.yfs", {}, true));
    ASSERT_EQ(RunProgram({ZX_REMEMBER_LOGIN, "visitor"}, "whatever\n"), 0);
    // Music and ambience on, as a player who hears the world has them.
    std::ofstream("Settings/Sound.ini", std::ios::binary) << "MUSIC=1\nAMBIANCE=1\nSOUND=1\n";
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[start in meadow in silence;meadow themes;hum started;"
                "hum stopped beyond 1.2 x its range;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(WorldSoundProgramTest, TheWardensEmitterStartsWithinItsRangeAndStopsBeyondOnePointTwo) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
