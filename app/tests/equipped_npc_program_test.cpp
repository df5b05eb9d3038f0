// The demo's equipped NPC in the whole client (WinMain in a forked child under Xvfb, OpenGL on Mesa, OpenAL's
// null output): it enters the world wearing its hat, shirt, holstered pistol and rifle, standing on the mound's slope
// it tilts its body to the ground, and the pixels show the rifle in its hand, the hat in its COLOR0 tint, the face in
// the painted head texture, and the rifle drawn elsewhere as the aim moves the arm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "game/entities/actor.h"
#include "game/entities/game_world.h"
#include "models/v3d_instance.h"
#include "scene/v3d_object.h"
#include "tools/sample_data/sample_world.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 240;
constexpr UID kRangerUid{703, 0xA0000001u};  // the demo's equipped NPC
// The worn slots the demo fills: hat, shirt, holstered pistol, rifle in the right hand.
constexpr int kWornSlots[] = {0, 6, 25, 27};
constexpr double kPi = 3.14159265358979323846;
// An idle body stops easing once its pitch and its bank are each within a degree of the ground's as its rays measure
// it; the sample ground holds whole units, which shifts the slope read here from the exact one by a little more.
constexpr double kTiltTolerance = 1.2;  // degrees

DemoPeer g_peer;

struct Run : StepRun {
    double pitchError = 180, bankError = 180;  // degrees
    worldpicture::Pixel worn[3];               // hat, rifle, face
    float aimX = -1;                           // the aim last set (-1: none)
    int aimFrames = 0;                         // frames since
    worldpicture::Pixel aimed[2];              // the rifle aimed at 0 and at 1
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

Actor* Ranger() {
    GameWorld* world = TheGameWorld();
    return world && LoginFlow().gameState == kGameInWorld ? world->FindCharacter(kRangerUid) : nullptr;
}

bool Equipped() {
    Actor* ranger = Ranger();
    if (!ranger || !ranger->equipment || !ranger->sceneObject)
        return false;
    for (int slot : kWornSlots)
        if (!ranger->equipment[slot].model || !ranger->equipment[slot].instance)
            return false;
    return true;
}

// How far the body leans off the ground's slope under it, about its side axis (pitch) and its front-to-back axis
// (bank): the ground's normal, from the sample ground's own heights, has no part along the axes of a body that
// stands square on it.
bool MeasureTilt() {
    Actor* ranger = Ranger();
    const V3DOBJECT* o = ranger ? ranger->sceneObject : nullptr;
    if (!o)
        return false;
    const double* at = sample_data::kEquippedNpc;
    const double d = 20;
    const double gx =
        (sample_data::GroundHeight(at[0] + d, at[1]) - sample_data::GroundHeight(at[0] - d, at[1])) / (2 * d);
    const double gy =
        (sample_data::GroundHeight(at[0], at[1] + d) - sample_data::GroundHeight(at[0], at[1] - d)) / (2 * d);
    const double length = std::sqrt(gx * gx + gy * gy + 1);
    const double normal[3] = {-gx / length, -gy / length, 1 / length};
    // The body's axes are the columns of its rotation.
    auto along = [&](int column) {
        double dot = 0, norm = 0;
        for (int row = 0; row < 3; ++row) {
            const double axis = o->rotation.m[4 * row + column];
            dot += normal[row] * axis;
            norm += axis * axis;
        }
        return std::asin(std::fmin(1.0, std::fabs(dot) / std::sqrt(norm))) * 180.0 / kPi;
    };
    g_run.bankError = along(0);
    g_run.pitchError = along(1);
    return true;
}

// A point of the body's frame (-y forward, z up) in the world, through the body's placement.
void BodyPoint(const V3DOBJECT* o, const float local[3], double out[3]) {
    for (int row = 0; row < 3; ++row) {
        out[row] = o->position[row];
        for (int column = 0; column < 3; ++column)
            out[row] += o->rotation.m[4 * row + column] * local[column];
    }
}

int Channel(uint32_t argb, int c) {  // 0 red, 1 green, 2 blue
    return int((argb >> (16 - 8 * c)) & 0xFF);
}

// The rifle is dark grey.
bool DarkGrey(uint32_t argb) {
    const int r = Channel(argb, 0), g = Channel(argb, 1), b = Channel(argb, 2);
    return std::max({r, g, b}) < 100 && std::max({r, g, b}) - std::min({r, g, b}) < 30;
}

// Whether a lit pixel shows a colour: its channels, each over the brightest, within 0.25 of the colour's (the sun and
// the ambient light tint a white surface C3CCD6).
bool SameHue(uint32_t argb, const uint8_t rgb[3]) {
    const int seen[3] = {Channel(argb, 0), Channel(argb, 1), Channel(argb, 2)};
    const int brightest = std::max({seen[0], seen[1], seen[2]}), wanted = std::max({rgb[0], rgb[1], rgb[2]});
    if (brightest < 40)
        return false;
    for (int c = 0; c < 3; ++c)
        if (std::fabs(double(seen[c]) / brightest - double(rgb[c]) / wanted) > 0.25)
            return false;
    return true;
}

// Reads the pixels at the centres of the hat, the rifle (in the right hand, whose bone it follows) and the face (on
// the head, below the hat); the rifle must show.
bool ReadWorn() {
    Actor* ranger = Ranger();
    const V3DOBJECT* o = ranger ? ranger->sceneObject : nullptr;
    if (!o)
        return false;
    const float hat[3] = {0, 0, (sample_data::kHatLo[2] + sample_data::kHatHi[2]) / 2};
    const float rifle[3] = {(sample_data::kRifleLo[0] + sample_data::kRifleHi[0]) / 2,
                            (sample_data::kRifleLo[1] + sample_data::kRifleHi[1]) / 2,
                            (sample_data::kRifleLo[2] + sample_data::kRifleHi[2]) / 2};
    const float face[3] = {0, 0, sample_data::kHatLo[2] - 15};
    const float* points[] = {hat, rifle, face};
    for (int i = 0; i < 3; ++i) {
        double at[3];
        BodyPoint(o, points[i], at);
        if (!worldpicture::ReadWorldPoint(at, &g_run.worn[i]))
            return false;
    }
    return DarkGrey(g_run.worn[1].argb);
}

// The rifle's centre in the world, through its node as the hand last placed it.
bool RifleCentre(double out[3]) {
    Actor* ranger = Ranger();
    auto* rifle = ranger && ranger->equipment ? static_cast<V3DINSTANCE*>(ranger->equipment[27].instance) : nullptr;
    const V3DINSTANCENODE* node = rifle ? V3D_FindInstanceNode("rifle", rifle) : nullptr;
    if (!node)
        return false;
    const float centre[3] = {(sample_data::kRifleLo[0] + sample_data::kRifleHi[0]) / 2,
                             (sample_data::kRifleLo[1] + sample_data::kRifleHi[1]) / 2,
                             (sample_data::kRifleLo[2] + sample_data::kRifleHi[2]) / 2};
    const float* m = node->worldMatrix.m;
    for (int row = 0; row < 3; ++row)
        out[row] = rifle->position[row] + m[4 * row + 3] + m[4 * row] * centre[0] + m[4 * row + 1] * centre[1] +
                   m[4 * row + 2] * centre[2];
    return true;
}

// Aims at x (0.5 up and down) and, once the pose has had 30 frames to settle, reads the rifle where its hand holds it
// now: it must be drawn there.
bool AimedAt(float x, worldpicture::Pixel* seen) {
    Actor* ranger = Ranger();
    if (!ranger)
        return false;
    if (g_run.aimX != x) {
        ranger->SetWeaponPose(true, x, 0.5f);
        g_run.aimX = x;
        g_run.aimFrames = 0;
        return false;
    }
    double at[3];
    return ++g_run.aimFrames > 30 && RifleCentre(at) && worldpicture::ReadWorldPoint(at, seen) && DarkGrey(seen->argb);
}

std::string Diagnosis() {
    char text[320];
    std::snprintf(text, sizeof text,
                  " state %d ranger %d equipped %d pitch error %.2f bank error %.2f hat %08X rifle %08X face %08X"
                  " aimed at (%d, %d) %08X and (%d, %d) %08X",
                  int(LoginFlow().gameState), Ranger() != nullptr, Equipped(), g_run.pitchError, g_run.bankError,
                  g_run.worn[0].argb, g_run.worn[1].argb, g_run.worn[2].argb, g_run.aimed[0].x, g_run.aimed[0].y,
                  g_run.aimed[0].argb, g_run.aimed[1].x, g_run.aimed[1].y, g_run.aimed[1].argb);
    return text;
}

void Frame() {
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    return XFromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"equipped", [] { return Equipped(); }, [] { Note("equipped"); }},
        // The ground slopes by 10 degrees there; an idle body eases to it slowly, and is waited for as a player
        // watches it.
        {"tilted",
         [] { return MeasureTilt() && g_run.pitchError < kTiltTolerance && g_run.bankError < kTiltTolerance; },
         [] { Note("tilted to the slope"); }},
        // Drawn: the rifle in the hand.
        {"drawn", [] { return ReadWorn(); }, [] { Note("rifle drawn in the hand"); }},
        // The hat in its definition's COLOR0.
        {"tinted", [] { return ReadWorn() && SameHue(g_run.worn[0].argb, sample_data::kHatTint); },
         [] { Note("hat tinted"); }},
        // The face in the painted head texture, once the loader has composed it.
        {"painted", [] { return ReadWorn() && SameHue(g_run.worn[2].argb, sample_data::kPaintedHeadColour); },
         [] { Note("face painted"); }},
        // Aiming moves the arm: the rifle in the hand is drawn elsewhere aimed to one side than to the other.
        {"aimed at 0", [] { return AimedAt(0.0f, &g_run.aimed[0]); }, [] {}},
        {"aimed at 1",
         [] {
             const worldpicture::Pixel* a = g_run.aimed;
             return AimedAt(1.0f, &g_run.aimed[1]) && std::abs(a[0].x - a[1].x) + std::abs(a[0].y - a[1].y) >= 8;
         },
         [] {
             Note("aiming moves the arm");
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder) {
    RunRoutedXClient(g_run, Road(), kRunSeconds, folder, Frame, [&] { return NotesField(g_run); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(EquippedNpcProgramTest, OnTheSlopeItWearsItsItemsTiltsToTheGroundAndHoldsItsRifle) {
    ProgramFolder folder("zx_equipped_npc_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(
        RunClient(folder.path()), ::testing::ExitedWithCode(0),
        "WinMain=0 failure=\\[\\] notes=\\[equipped;tilted to the slope;rifle drawn in the hand;hat tinted;face "
        "painted;aiming moves the arm;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(EquippedNpcProgramTest, OnTheSlopeItWearsItsItemsTiltsToTheGroundAndHoldsItsRifle) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
