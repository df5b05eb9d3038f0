// The world sound in the whole client (WinMain in a forked child in a real X window on a virtual display of its own,
// OpenGL on Mesa, OpenAL's null output) against the demo, played through the X server's input injection: at the
// start the listener stands in the meadow region, out of the warden's emitter's range; walking to the standing
// character starts the emitter's program once the listener is within its range, and walking away stops it only
// beyond 1.2 x that range. The meadow's music and ambience themes play from the world entry; walking on into the hill
// region over the mound switches both players to the hill's themes once the crossfade has run, the meadow's (whose
// region still holds the listener) bleeding in at full weight. The arrow keys turn the walks. The walk there is ended
// by the listener's place measured each frame (and aimed again when it strays), so long frames on a busy machine
// neither stop it short nor carry it past. The program instances are read from the sound manager as they run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_road_town.h"
#include "app/tests/program_screens.h"
#include "game/entities/game_world.h"
#include "game/player/player.h"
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
    double nearest = 1e9;       // the walk into the hill: the listener's nearest distance to its goal so far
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

// Where the walk into the hill region heads: its middle, clear of the lake on the way from the warden.
constexpr double kHillGoal[2] = {(sample_data::kHillRegion[0] + sample_data::kHillRegion[2]) / 2,
                                 (sample_data::kHillRegion[1] + sample_data::kHillRegion[3]) / 2};
// How far inside the region's edges the listener stops: past the hill's bleed distance (200).
constexpr double kHillMargin = 300;

void Listener(double p[3]) {
    float v[3], f[3], u[3], r[3];
    SoundMgr::GetListener(p, v, f, u, r);
}
double GoalDistance() {
    double p[3];
    Listener(p);
    return std::hypot(p[0] - kHillGoal[0], p[1] - kHillGoal[1]);
}
bool ListenerWellInsideHill() {
    double p[3];
    Listener(p);
    const double* h = sample_data::kHillRegion;
    return p[0] > h[0] + kHillMargin && p[0] < h[2] - kHillMargin && p[1] > h[1] + kHillMargin &&
           p[1] < h[3] - kHillMargin;
}
// The theme player holds the named program's instance in one of its bleed slots at full weight.
bool BleedingFully(const SoundLoop& loop, const char* name) {
    const SoundProgram* program = SoundMgr::FindSoundDef(name);
    for (const SoundLoopBleed& b : loop.bleed)
        if (b.instance && b.program == program && b.weight >= 0.999f)
            return true;
    return false;
}

std::string Diagnosis() {
    double listener[3];
    Listener(listener);
    char text[480];
    std::snprintf(text, sizeof text,
                  " state %d listener (%.0f, %.0f) regions %d emitters %d playing %d instances %d distance %.0f region %s"
                  " music %u/%d (meadow bleeding %d)"
                  " ambience %u/%d (meadow bleeding %d) last demo '%s'",
                  int(LoginFlow().gameState), listener[0], listener[1], SoundMgr::CountRegions(), SoundMgr::CountEmitters(),
                  SoundMgr::CountPlayingEmitters(), SoundMgr::CountInstances(), EmitterDistance(), RegionName().c_str(),
                  unsigned(SoundMgr::MusicLoop().currentInstance), SoundMgr::MusicLoop().switchPending,
                  int(BleedingFully(SoundMgr::MusicLoop(), "meadow_music")),
                  unsigned(SoundMgr::AmbienceLoop().currentInstance), SoundMgr::AmbienceLoop().switchPending,
                  int(BleedingFully(SoundMgr::AmbienceLoop(), "meadow_ambience")), g_demo.LastLine().c_str());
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
             // Turned round with the arrow keys towards the start, the way the player came.
             FaceTowards(sample_data::kPlayerStart[0], sample_data::kPlayerStart[1]);
             g_run.frames = 0;
         }},
        {"turned round", [] { return TurnDone() && g_run.Wait() > 10; }, [] { XKey(XK_w, true); }},
        {"beyond 1.2 x its range", [] { return EmitterDistance() > 1.2 * kRange + 30; }, [] { XKey(XK_w, false); }},
        {"the hum stopped", [] { return !HumPlaying(); },
         [] {
             // The listener only moves away meanwhile: the distance read is at least the one it stopped at.
             Note(g_run.stoppedAt >= 1.2 * kRange ? "hum stopped beyond 1.2 x its range" : "hum stopped too early");
             FaceTowards(kHillGoal[0], kHillGoal[1]);
             g_run.frames = 0;
         }},
        {"turned to the hill", [] { return TurnDone() && g_run.Wait() > 10; },
         [] {
             g_run.nearest = GoalDistance();
             XKey(XK_w, true);
         }},
        // Ended by the listener's place this frame; a walk that strays 100 units from its nearest approach (a long
        // frame past the goal, a push aside) is aimed at the goal again.
        {"well inside the hill region",
         [] {
             if (ListenerWellInsideHill())
                 return true;
             const double d = GoalDistance();
             g_run.nearest = std::min(g_run.nearest, d);
             if (TurnDone() && d > g_run.nearest + 100) {
                 FaceTowards(kHillGoal[0], kHillGoal[1]);
                 g_run.nearest = d;
             }
             return false;
         },
         [] { XKey(XK_w, false); }},
        // The hill's themes take over once the crossfade has run. The meadow around the hill still holds the
        // listener: its themes, faded out at the switch, come back into the bleed slots at full weight (a point
        // inside a region's polygon lies at the inner edge of its bleed zone) for their programs to mix by.
        {"the hill's themes with the meadow's bleeding in",
         [] {
             return ThemesPlaying("hill_music", "hill_ambience") &&
                    BleedingFully(SoundMgr::MusicLoop(), "meadow_music") &&
                    BleedingFully(SoundMgr::AmbienceLoop(), "meadow_ambience");
         },
         [] {
             Note("hill themes, meadow's bleeding in");
             g_run.Close("");
         }},
    };
}

[[noreturn]] void RunClient(const std::string& folder) {
    RunRoutedXClient(g_run, Road(), kRunSeconds, folder, Frame,
                     [&] { return NotesField(g_run) + " " + DemoField(g_demo); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(WorldSoundProgramTest, TheWardensEmitterStartsWithinItsRangeStopsBeyondOnePointTwoAndTheHillsThemesTakeOver) {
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
                "hum stopped beyond 1.2 x its range;hill themes, meadow's bleeding in;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(WorldSoundProgramTest, TheWardensEmitterStartsWithinItsRangeStopsBeyondOnePointTwoAndTheHillsThemesTakeOver) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
