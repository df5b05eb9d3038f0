// The demo's equipped NPC in the whole client (WinMain in a forked child on SDL offscreen, OpenGL on Mesa, OpenAL's
// null output): standing on the mound's slope it tilts its body to the ground, and the frame shows its hat in the
// tint of the hat's definition and its rifle where its right hand holds it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "core/game_clock.h"
#include "game/entities/actor.h"
#include "game/entities/game_world.h"
#include "scene/v3d_object.h"
#include "tools/sample_data/sample_world.h"

namespace {

using namespace programtest;
using worldpicture::Pixel;

constexpr int kRunSeconds = 150;
constexpr UID kRangerUid{703, 0xA0000001u};  // the demo's equipped NPC
// The worn slots the demo fills: hat, shirt, holstered pistol, rifle in the right hand.
constexpr int kWornSlots[] = {0, 6, 25, 27};
constexpr double kPi = 3.14159265358979323846;
constexpr double kTiltTolerance = 3.0;  // degrees

DemoPeer g_peer;

struct Run : StepRun {
    int frame = 0;
    double tilt = -1;  // the angle between the body's up axis and the ground's normal, degrees
    Pixel hat, rifle;
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

Actor* Ranger() {
    GameWorld* world = TheGameWorld();
    return world && LoginFlow().gameState == kGameInWorld ? world->FindCharacter(kRangerUid) : nullptr;
}

V3DOBJECT* RangerObject() {
    Actor* ranger = Ranger();
    return ranger ? ranger->sceneObject : nullptr;
}

bool Equipped() {
    Actor* ranger = Ranger();
    if (!ranger || !ranger->equipment || !ranger->sceneObject)
        return false;
    for (int slot : kWornSlots)
        if (!ranger->equipment[slot].model)
            return false;
    return true;
}

// The world point of a point of the body's frame: the body's axes are the columns of its rotation.
void BodyPoint(const V3DOBJECT* o, const double local[3], double out[3]) {
    for (int row = 0; row < 3; ++row) {
        out[row] = o->position[row];
        for (int column = 0; column < 3; ++column)
            out[row] += double(o->rotation.m[4 * row + column]) * local[column];
    }
}

// The angle between the body's up axis and the ground's normal under it, from the sample ground's slope there.
double TiltError() {
    const V3DOBJECT* o = RangerObject();
    if (!o)
        return 180;
    const double* at = sample_data::kEquippedNpc;
    const double d = 20;
    const double gx =
        (sample_data::GroundHeight(at[0] + d, at[1]) - sample_data::GroundHeight(at[0] - d, at[1])) / (2 * d);
    const double gy =
        (sample_data::GroundHeight(at[0], at[1] + d) - sample_data::GroundHeight(at[0], at[1] - d)) / (2 * d);
    const double normal[3] = {-gx, -gy, 1}, up[3] = {o->rotation.m[2], o->rotation.m[6], o->rotation.m[10]};
    double dot = 0, nn = 0, uu = 0;
    for (int i = 0; i < 3; ++i) {
        dot += normal[i] * up[i];
        nn += normal[i] * normal[i];
        uu += up[i] * up[i];
    }
    return std::acos(std::fmin(1.0, std::fmax(-1.0, dot / std::sqrt(nn * uu)))) * 180.0 / kPi;
}

// Reads the pixel of a point of the body's frame; false when it is off the screen or the frame cannot be read.
bool ReadBodyPoint(const double local[3], Pixel* out) {
    const V3DOBJECT* o = RangerObject();
    if (!o)
        return false;
    double at[3];
    BodyPoint(o, local, at);
    return worldpicture::ReadWorldPoint(at, out);
}

std::string Channels(const Pixel& p) {
    char text[64];
    std::snprintf(text, sizeof text, "(%d,%d) %d/%d/%d", p.x, p.y, int((p.argb >> 16) & 0xFF),
                  int((p.argb >> 8) & 0xFF), int(p.argb & 0xFF));
    return text;
}

// The hat's tint (red over green over blue, clearly apart) and not the skin's red (green and blue alike).
bool HatTinted(uint32_t argb) {
    const int r = int((argb >> 16) & 0xFF), g = int((argb >> 8) & 0xFF), b = int(argb & 0xFF);
    return r > g + 25 && g > b + 25;
}

// The rifle's dark grey: no channel bright, none far from the others.
bool RifleDark(uint32_t argb) {
    const int r = int((argb >> 16) & 0xFF), g = int((argb >> 8) & 0xFF), b = int(argb & 0xFF);
    return r < 110 && g < 110 && b < 110 && std::abs(r - g) < 30 && std::abs(g - b) < 30;
}

std::string Diagnosis() {
    Actor* ranger = Ranger();
    std::string text = " state " + std::to_string(int(LoginFlow().gameState)) + " ranger " +
                       std::to_string(ranger != nullptr) + " equipped " + std::to_string(Equipped());
    char tilt[48];
    std::snprintf(tilt, sizeof tilt, " tilt error %.2f", TiltError());
    return text + tilt + " hat " + Channels(g_run.hat) + " rifle " + Channels(g_run.rifle);
}

void Frame() {
    ++g_run.frame;
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    return FromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"equipped", [] { return Equipped(); }, [] { Note("equipped"); }},
        // An idle body eases towards the ground ever more slowly as it nears it (from the ground's 10 degrees to 3 in
        // about 15 s, to 1 only after minutes): waited for as a player watches it, until it leans within 3 degrees.
        {"tilted", [] { return TiltError() < kTiltTolerance; }, [] { Note("tilted to the slope"); }},
        // The hat's front, in the middle of its box.
        {"hat",
         [] {
             const double front[3] = {0.5 * (sample_data::kHatLo[0] + sample_data::kHatHi[0]),
                                      sample_data::kHatLo[1] + 1.0,
                                      0.5 * (sample_data::kHatLo[2] + sample_data::kHatHi[2])};
             return ReadBodyPoint(front, &g_run.hat) && HatTinted(g_run.hat.argb);
         },
         [] { Note("hat tinted"); }},
        // The middle of the rifle's box, which the right hand's bone carries.
        {"rifle",
         [] {
             double middle[3];
             for (int i = 0; i < 3; ++i)
                 middle[i] = 0.5 * (sample_data::kRifleLo[i] + sample_data::kRifleHi[i]);
             return ReadBodyPoint(middle, &g_run.rifle) && RifleDark(g_run.rifle.argb);
         },
         [] {
             Note("rifle in hand");
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder) {
    const int result = RunProgramSteps(g_run, Road(), kRunSeconds, folder, Frame);
    Report(result, g_run, NotesField(g_run));
}

}  // namespace

TEST(EquippedNpcProgramTest, OnTheSlopeTheBodyTiltsAndShowsItsTintedHatAndRifle) {
    ProgramFolder folder("zx_equipped_npc_program");
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[equipped;tilted to the slope;hat tinted;rifle in hand;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
