// Particle systems from library definitions on a fixed generator: the emission modes, shapes, forces, palettes,
// panels, trails, the transform flag, the stop count and the bounds on hostile settings.
#include <cmath>
#include <functional>
#include <ostream>

#include "core/list.h"
#include "render/shaders/v3d_collection.h"
#include "scene/effects/tests/particle_test_support.h"

namespace {

using ptest::Draws;
using ptest::ParticleTest;

// A step of 0 still makes a continuous emitter spawn, so many cases use it to look at particles at
// birth, before any ageing or movement.
void Step(V3DPARTSYS* s, float dt) {
    V3D_UpdateParticleSystem(s, dt);
}

// The particle dies at the next update of at least 0.1 s.
void Doom(V3DPARTICLE* p) {
    // Callers pass e->particles, the head of the list and so the newest particle; the others keep
    // their life.
    p->remaining = 0.05f;
}

// A case: the library text (system "s"), then a script of steps and checks against the running copy.
struct EdgeCase {
    const char* name;
    // Runs looks up the system named "s" and its first emitter, so the text needs both or the case
    // fails before its script starts.
    const char* text;
    // Called after the system has been placed at the origin and the generator restarted. A failing
    // ASSERT inside the script returns from the script alone, which is enough because Runs does
    // nothing after it.
    std::function<void(V3DPARTSYS*, V3DEMITTER*)> run;
};

const EdgeCase kEdgeCases[] = {
    {"DecayZeroKeepsParticlesAtTheirCurvesEnd",
     "PARTSYS s {\n EMITTER {\n  PARTICLES 2\n  SIZE {\n   KEY (0,1)\n   KEY (1,5)\n  }\n }\n}\n",
     [](V3DPARTSYS* s, V3DEMITTER* e) {
         // The size curve ends at 1 s, so the remaining 99 s must hold the last key's value, 5.
         // The text sets no DECAY and nothing dies. An age of exactly 100 also shows that the
         // update which spawns a particle already ages it.
         for (int i = 0; i < 100; ++i)
             Step(s, 1.0f);
         ASSERT_EQ(e->count, 2);
         for (V3DPARTICLE* p = e->particles; p; p = p->next) {
             EXPECT_FLOAT_EQ(p->size, 5.0f);
             EXPECT_FLOAT_EQ(p->age, 100.0f);
         }
     }},
    {"BurstWaitsItsRateThenRefillsEveryUpdate",
     "PARTSYS s {\n EMITTER {\n  TYPE BURST\n  RATE 0.5\n  PARTICLES 3\n }\n}\n",
     [](V3DPARTSYS* s, V3DEMITTER* e) {
         // The first fill waits for the emitter's clock to reach the rate: nothing at 0.25 s, all
         // three at 0.5 s. After that the rate no longer holds back replacements, as the last step
         // shows.
         Step(s, 0.25f);
         EXPECT_EQ(e->count, 0);
         Step(s, 0.25f);
         EXPECT_EQ(e->count, 3);
         Doom(e->particles);
         Step(s, 0.25f);
         EXPECT_EQ(e->count, 3);  // the dead one is replaced in the same update
     }},
    {"CycleWithRateTwoRefillsEveryTwoSeconds",
     "PARTSYS s {\n EMITTER {\n  TYPE CYCLE\n  RATE 2\n  PARTICLES 3\n }\n}\n",
     [](V3DPARTSYS* s, V3DEMITTER* e) {
         // Unlike a burst, a cycle refills when its 2 s timer comes round, so a death in between
         // leaves a gap until the next turn.
         Step(s, 1.0f);
         EXPECT_EQ(e->count, 0);
         Step(s, 1.0f);
         EXPECT_EQ(e->count, 3);
         Doom(e->particles);
         Step(s, 1.0f);
         EXPECT_EQ(e->count, 2);  // one died, the timer is at 1 s
         Step(s, 1.0f);
         EXPECT_EQ(e->count, 3);
     }},
    {"StreamSpreadsItsParticlesAlongTheMove", "PARTSYS s {\n EMITTER {\n  TYPE STREAM\n  RATE 0.1\n }\n}\n",
     [](V3DPARTSYS* s, V3DEMITTER* e) {
         const float there[3] = {10, 0, 0};
         // Moved before the first update, the emitter covers x = 0 to 10 within that one second. A
         // rate of 0.1 s gives ten emissions; number 3, for example, leaves at 0.3 s from x = 3
         // and is 0.7 s old at the end.
         V3D_MoveParticleSystem(s, there);
         Step(s, 1.0f);
         const auto spawned = ParticleTest::Spawned(e);
         ASSERT_EQ(spawned.size(), 10u);
         for (size_t k = 0; k < spawned.size(); ++k) {
             // Emitted at k / 10 s, one unit further each, and aged by the rest of the second.
             EXPECT_NEAR(spawned[k]->position[0], float(k), 1e-4f) << k;
             EXPECT_NEAR(spawned[k]->age, 1.0f - 0.1f * float(k), 1e-4f) << k;
         }
     }},
    {"KillerRemovesParticlesBelowItsPlane",
     "PARTSYS s {\n EMITTER {\n  TYPE BURST\n  PARTICLES 1\n  POSITION (0,0,0.5)\n  VELOCITY (0,0,-1)\n }\n"
     " ATTRACTOR {\n  TYPE KILLER\n  DIRECTION (0,0,1)\n }\n}\n",
     [](V3DPARTSYS* s, V3DEMITTER* e) {
         Step(s, 0.1f);
         // Switching the system off stops emission while living particles go on moving and dying.
         // Left on, the burst would replace the killed particle in the same update and the final
         // count would not fall to 0.
         s->enabled = 0;
         Step(s, 0.3f);
         ASSERT_EQ(e->count, 1);
         // 0.5 - 0.1 - 0.3 = 0.1, still above the plane z = 0; the next 0.2 s takes it to -0.1 and
         // the killer removes it.
         EXPECT_NEAR(e->particles->position[2], 0.1f, 1e-5f);
         Step(s, 0.2f);
         EXPECT_EQ(e->count, 0);
     }},
    {"BouncerReflectsAndMovesOnceMore",
     "PARTSYS s {\n EMITTER {\n  TYPE BURST\n  PARTICLES 1\n  POSITION (0,0,0.5)\n  VELOCITY (0,0,-1)\n }\n"
     " ATTRACTOR {\n  TYPE BOUNCER\n  DIRECTION (0,0,1)\n }\n}\n",
     [](V3DPARTSYS* s, V3DEMITTER* e) {
         Step(s, 0.1f);
         // With emission off, the particle checked below is the one that bounced and not a
         // replacement.
         s->enabled = 0;
         Step(s, 0.3f);
         Step(s, 0.2f);  // falls to -0.1, turns and rises for the same 0.2 s
         ASSERT_EQ(e->count, 1);
         EXPECT_NEAR(e->particles->position[2], 0.1f, 1e-5f);
         // The velocity along the normal changes sign and keeps its full size, -1 to 1.
         EXPECT_FLOAT_EQ(e->particles->velocity[2], 1.0f);
     }},
    {"SphereAnglesAreRadiansAndScaleARandomLife",
     "PARTSYS s {\n EMITTER {\n  PARTICLES 1\n  EMITSHAPE SPHERE\n  PARAMS (1,2,3)\n  RANDLIFE\n  DECAY 1\n }\n}\n",
     [](V3DPARTSYS* s, V3DEMITTER* e) {
         // A step of 0 leaves the remaining life as it was set at birth, so it can be compared
         // directly with the angle.
         Step(s, 0.0f);
         ASSERT_EQ(e->count, 1);
         Draws d;
         // The particle uses six draws before its shape is placed; the side sequence has to skip
         // the same number to stay in step.
         for (int i = 0; i < 6; ++i)
             d.Draw();
         // Declarators are initialised from left to right, so a takes the seventh draw and b the
         // eighth; the order matters for every check below.
         const float a = 6.2831853f * d.Value(), b = 6.2831853f * d.Value();
         const V3DPARTICLE* p = e->particles;
         EXPECT_NEAR(p->remaining, a, 1e-4f);  // life x the first angle, up to 2 pi
         // PARAMS (1,2,3) are the half axes of an ellipsoid: a is the elevation, b the turn about
         // z, and the axes are scaled by 1, 2 and 3.
         EXPECT_NEAR(p->position[0], std::cos(a) * std::cos(b), 1e-4f);
         EXPECT_NEAR(p->position[1], std::cos(a) * std::sin(b) * 2, 1e-4f);
         EXPECT_NEAR(p->position[2], std::sin(a) * 3, 1e-4f);
     }},
    {"GenCycleGivesOneThenWrapsWithinStartAndEnd",
     "PALETTE pal {\n INDEX 1 (1,0,0)\n INDEX 2 (2,0,0)\n INDEX 3 (3,0,0)\n INDEX 4 (4,0,0)\n}\n"
     "PARTSYS s {\n EMITTER {\n  PARTICLES 7\n  PALETTE pal\n  PALMODE GENCYCLE\n  PALSTART 2\n  PALEND 4\n }\n}\n",
     [](V3DPARTSYS* s, V3DEMITTER* e) {
         Step(s, 0.0f);
         std::vector<int> reds;
         // Palette entry n has red n out of 255, so scaling the colour back gives the number of
         // the entry each particle took.
         for (const V3DPARTICLE* p : ParticleTest::Spawned(e))
             reds.push_back(int(std::lround(p->color[0] * 255.0f)));
         // The first particle takes entry 1, below PALSTART; the sequence then runs up to PALEND 4
         // and wraps to 2, not back to 1.
         EXPECT_EQ(reds, (std::vector<int>{1, 2, 3, 4, 2, 3, 4}));
     }},
    {"PanelMovieShowsFourFramesASecondAndWraps",
     "PARTSYS s {\n EMITTER {\n  PARTICLES 1\n  SHAPE PANEL\n  PANEL 2x2\n  MOVIE\n  FRAMERATE 4\n }\n}\n",
     [](V3DPARTSYS* s, V3DEMITTER* e) {
         Step(s, 0.0f);
         s->enabled = 0;
         std::vector<int> frames = {e->particles->detail->extras.frame};
         for (int i = 0; i < 4; ++i) {
             // At 4 frames a second a step of 0.25 s is one frame, and the 2x2 sheet has four, so
             // the fourth step returns to frame 0.
             Step(s, 0.25f);
             frames.push_back(e->particles->detail->extras.frame);
         }
         EXPECT_EQ(frames, (std::vector<int>{0, 1, 2, 3, 0}));
     }},
    {"EndMovieKillsThePanelAtTheWrap",
     "PARTSYS s {\n EMITTER {\n  PARTICLES 1\n  SHAPE PANEL\n  PANEL 2x2\n  MOVIE\n  ENDMOVIE\n  FRAMERATE 4\n }\n}\n",
     [](V3DPARTSYS* s, V3DEMITTER* e) {
         Step(s, 0.0f);
         // The particle is to end at the wrap; with the emitter still running, a new one could
         // take its place and hide that.
         s->enabled = 0;
         for (int i = 0; i < 3; ++i)
             Step(s, 0.25f);
         ASSERT_EQ(e->count, 1);
         EXPECT_EQ(e->particles->detail->extras.frame, 3);
         Step(s, 0.25f);
         EXPECT_EQ(e->count, 0);
     }},
    {"BackwardMovieWrapsIntoTheSheet",
     "PARTSYS s {\n EMITTER {\n  PARTICLES 1\n  SHAPE PANEL\n  PANEL 2x2\n  MOVIE\n  FRAMERATE -4\n }\n}\n",
     [](V3DPARTSYS* s, V3DEMITTER* e) {
         Step(s, 0.0f);
         s->enabled = 0;
         std::vector<int> frames = {e->particles->detail->extras.frame};
         // Counting down from 0 must give 3, the last frame of the sheet, and never a negative
         // frame.
         for (int i = 0; i < 4; ++i) {
             Step(s, 0.25f);
             frames.push_back(e->particles->detail->extras.frame);
         }
         EXPECT_EQ(frames, (std::vector<int>{0, 3, 2, 1, 0}));
         // A rate far past any frame count still leaves a frame of the sheet.
         e->particles->detail->extras.frameRate = -1e30f;
         // 0.25 s at this rate is about -2.5e29 frames, far outside the range of int, so the value
         // has to be brought into range before it is converted. Which frame comes out has no
         // meaning at that size; the checks ask for one of 0 to 3.
         Step(s, 0.25f);
         EXPECT_GE(e->particles->detail->extras.frame, 0);
         EXPECT_LT(e->particles->detail->extras.frame, 4);
     }},
    {"BackwardPaletteCycleStaysInItsRange",
     "PALETTE pal {\n INDEX 1 (1,0,0)\n INDEX 2 (2,0,0)\n INDEX 3 (3,0,0)\n}\n"
     "PARTSYS s {\n EMITTER {\n  PARTICLES 1\n  PALETTE pal\n  PALMODE CYCLE\n  PALSTART 1\n  PALEND 3\n"
     "  PALRATE -1e30\n }\n}\n",
     [](V3DPARTSYS* s, V3DEMITTER* e) {
         // Half a second at -1e30 moves the palette position by -5e29, so this is the palette's
         // counterpart of the extreme frame rate. Red equals the entry number here and must stay
         // within PALSTART 1 and PALEND 3.
         for (int i = 0; i < 3; ++i)
             Step(s, 0.5f);
         ASSERT_EQ(e->count, 1);
         const long red = std::lround(e->particles->color[0] * 255.0f);
         EXPECT_GE(red, 1);
         EXPECT_LE(red, 3);
     }},
    {"TransformFlagTurnsVelocityAndIgnoresPosition",
     "PARTSYS s {\n EMITTER {\n  PARTICLES 1\n  XFORM\n  MATRIX 0 (0,-1,0)\n  MATRIX 1 (1,0,0)\n  POSITION (5,0,0)\n"
     "  VELOCITY (1,0,0)\n  EMITSHAPE PLANE\n  PARAMS (2,0,0)\n }\n}\n",
     [](V3DPARTSYS* s, V3DEMITTER* e) {
         const float there[3] = {10, 20, 30};
         V3D_MoveParticleSystem(s, there);
         Step(s, 0.0f);
         ASSERT_EQ(e->count, 1);
         // The system's place alone counts: 10, not the 15 that adding POSITION (5,0,0) would
         // give.
         EXPECT_FLOAT_EQ(e->position[0], 10.0f);
         const V3DPARTICLE* p = e->particles;
         // The two matrix rows give x' = -y and y' = x, a quarter turn that takes the velocity
         // (1,0,0) to (0,1,0).
         EXPECT_FLOAT_EQ(p->velocity[0], 0.0f);
         EXPECT_FLOAT_EQ(p->velocity[1], 1.0f);
         // The box offset along x is turned onto y.
         EXPECT_FLOAT_EQ(p->position[0], 10.0f);
         // The box is 2 wide, so the turned offset lies within 1 of y = 20 while x stays at
         // exactly 10.
         EXPECT_LE(std::fabs(p->position[1] - 20.0f), 1.0f);
     }},
    {"TinyStreamRateWithDyingParticlesEnds",
     "PARTSYS s {\n EMITTER {\n  TYPE STREAM\n  RATE 0.000000001\n  LIFE 0\n  DECAY 1\n  PARTICLES 5\n }\n}\n",
     [](V3DPARTSYS* s, V3DEMITTER* e) {
         // One second at this rate asks for about a billion emissions. Particles are born with
         // life 0 and die, so the maximum of 5 is no brake on the loop; that the call returns at
         // all is part of the test.
         Step(s, 1.0f);
         EXPECT_EQ(e->count, 0);
     }},
    {"PaletteEndBelowStartGivesTheColour",
     "PALETTE pal {\n INDEX 3 (9,9,9)\n}\n"
     "PARTSYS s {\n EMITTER {\n  PARTICLES 2\n  COLOR (0.5,0.25,1,1)\n  PALETTE pal\n  PALMODE GENCYCLE\n"
     "  PALSTART 4\n  PALEND 2\n }\n}\n",
     [](V3DPARTSYS* s, V3DEMITTER* e) {
         // An end of 2 below a start of 4 leaves no entry to choose. Entry 3 lies between them and
         // is filled with 9s, so reading it by mistake would show as 9 / 255 instead of the
         // emitter's own 0.5 and 0.25.
         Step(s, 0.0f);
         for (const V3DPARTICLE* p = e->particles; p; p = p->next) {
             EXPECT_FLOAT_EQ(p->color[0], 0.5f);
             EXPECT_FLOAT_EQ(p->color[1], 0.25f);
         }
     }},
    {"PaletteEntriesOutsideThePaletteGiveTheColour",
     "PALETTE pal {\n INDEX 255 (9,9,9)\n}\n"
     "PARTSYS s {\n EMITTER {\n  PARTICLES 1\n  COLOR (0.5,0.25,1,1)\n  PALETTE pal\n  PALMODE LINEAR\n"
     "  PALSTART 300\n  PALEND 310\n  DECAY 1\n }\n}\n",
     [](V3DPARTSYS* s, V3DEMITTER* e) {
         // Entry 255 is filled so that clamping 300 to the end of the palette would show as 9 /
         // 255. The step of 0 covers birth, the half second a particle already running.
         Step(s, 0.0f);
         Step(s, 0.5f);
         ASSERT_EQ(e->count, 1);
         EXPECT_FLOAT_EQ(e->particles->color[0], 0.5f);
     }},
    {"NonFiniteStepsAndPlacesAreIgnored", "PARTSYS s {\n EMITTER {\n  PARTICLES 1\n  VELOCITY (1,0,0)\n }\n}\n",
     [](V3DPARTSYS* s, V3DEMITTER* e) {
         // A finite step first gives a known state, age 0.5 and x = 0.5, which the calls that
         // follow must leave untouched. One NaN coordinate is enough to refuse a move.
         Step(s, 0.5f);
         Step(s, NAN);
         Step(s, INFINITY);
         const float nowhere[3] = {NAN, 0, 0};
         V3D_MoveParticleSystem(s, nowhere);
         EXPECT_FLOAT_EQ(e->age, 0.5f);
         EXPECT_FLOAT_EQ(e->position[0], 0.0f);
         ASSERT_EQ(e->count, 1);
         EXPECT_FLOAT_EQ(e->particles->position[0], 0.5f);
     }},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EdgeCase. Without it, failure messages would show the raw bytes of the case.
void PrintTo(const EdgeCase& c, std::ostream* os) {
    *os << c.name;
}

// The scripts are plain lambdas and not members of the fixture, so they can call just its public
// static helpers, such as Spawned.
class EdgeCaseTest : public ParticleTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(EdgeCaseTest, Runs) {
    V3DPARTSYS* s = System(GetParam().text);
    ASSERT_NE(s, nullptr);
    V3DEMITTER* e = Emitter(s);
    ASSERT_NE(e, nullptr);
    GetParam().run(s, e);
}

// The case name becomes part of the test name, so names must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Particles, EdgeCaseTest, ::testing::ValuesIn(kEdgeCases),
                         [](const ::testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

TEST_F(ParticleTest, LibraryBlocksBuildSystemsThatCopiesShare) {
    V3DMATLIB* lib = Library(
        "OWNER fx\nPARTSYS fire {\n CATEGORY flames\n OFF\n"
        " EMITTER {\n  TYPE CYCLE\n  PARTICLES 40\n  RATE 0.5\n  BLEND ADD\n  SHAPE LINE\n  LENGTH 3\n }\n"
        " EMITTER {\n  TYPE STREAM\n  SHAPE TRAIL\n  MAXTIME 2\n  INTERVAL 0.5\n }\n"
        " ATTRACTOR {\n  TYPE KILLER\n  POSITION (0,0,4)\n  DIRECTION (0,0,2)\n }\n}\n");
    ASSERT_NE(lib, nullptr) << error_;
    // A name the library doesn't hold gives null, not an empty system.
    EXPECT_EQ(V3D_CopyLibraryParticleSystem(lib, "smoke"), nullptr);
    V3DPARTSYS* s = V3D_CopyLibraryParticleSystem(lib, "fire");
    ASSERT_NE(s, nullptr);
    // Registered as soon as it is known to exist, so tear-down frees it even when a later ASSERT
    // leaves the test early.
    systems_.push_back(s);
    // The copy is an object of its own, not the library's entry.
    EXPECT_NE(s, V3D_MatLib_FindIn(lib, V3D_ML_PARTICLESYSTEMS, "fire"));
    EXPECT_EQ(s->enabled, 0);
    EXPECT_STREQ(V3D_GetParticleSystemOwner(s), "fx");
    EXPECT_STREQ(V3D_GetParticleSystemCategory(s), "flames");
    ASSERT_EQ(s->emitters->count, 2);
    const V3DEMITTER* a = Emitter(s, 0);
    EXPECT_EQ(a->mode, V3D_EMIT_CYCLE);
    EXPECT_EQ(a->maximum, 40);
    EXPECT_FLOAT_EQ(a->rate, 0.5f);
    EXPECT_EQ(a->blend, V3D_PBLEND_ADD);
    EXPECT_EQ(a->renderShape, V3D_PSHAPE_LINE);
    EXPECT_FLOAT_EQ(a->length, 3.0f);
    EXPECT_FLOAT_EQ(a->previousAge, -0.0001f);
    const V3DEMITTER* b = Emitter(s, 1);
    EXPECT_EQ(b->renderShape, V3D_PSHAPE_TRAIL);
    EXPECT_FLOAT_EQ(b->extras.maxTime, 2.0f);
    EXPECT_FLOAT_EQ(b->extras.interval, 0.5f);
    ASSERT_EQ(s->forces->count, 1);
    const auto* f = static_cast<const V3DFORCE*>(s->forces->head->data);
    EXPECT_EQ(f->kind, V3D_FORCE_KILLER);
    EXPECT_FLOAT_EQ(f->direction[2], 1.0f);  // plane normals are unit length
    // The distance is normal . position, taken with the unit normal: 1 x 4, not 2 x 4.
    EXPECT_FLOAT_EQ(f->planeDistance, 4.0f);
    // Placing the system carries its forces along.
    const float up[3] = {0, 0, 10};
    V3D_MoveParticleSystem(s, up);
    // The force's own z of 4 is added to the system's 10. The offset is the negated distance, so
    // normal . p + offset is 0 for a point on the plane: 14 - 14.
    EXPECT_FLOAT_EQ(f->position[2], 14.0f);
    EXPECT_FLOAT_EQ(f->planeDistance, 14.0f);
    EXPECT_FLOAT_EQ(f->planeOffset, -14.0f);
}

TEST_F(ParticleTest, StopCountsParticlesAndTrailPointsAndSwitchesEmittersOff) {
    V3DPARTSYS* s = System(
        "PARTSYS s {\n EMITTER {\n  PARTICLES 3\n }\n"
        " EMITTER {\n  PARTICLES 1\n  SHAPE TRAIL\n  VELOCITY (1,0,0)\n  MAXTIME 0.3\n  INTERVAL 0.1\n }\n}\n");
    ASSERT_NE(s, nullptr);
    // Two seconds is well past the trail's MAXTIME of 0.3 s, so its ring of points has filled and
    // begun to drop old ones.
    for (int i = 0; i < 20; ++i)
        Step(s, 0.1f);
    V3DEMITTER* trail = Emitter(s, 1);
    ASSERT_EQ(trail->count, 1);
    const V3DTRAIL* t = trail->particles->trail;
    ASSERT_NE(t, nullptr);
    // 0.3 / 0.1 gives three intervals, and a fourth point closes the last of them.
    EXPECT_EQ(t->capacity, 4);
    EXPECT_EQ(t->count, 4);  // full: the oldest point goes as each new one comes
    // The plain emitter counts its three particles; the trail emitter counts its four points and
    // not the particle that carries them.
    EXPECT_EQ(V3D_StopParticleSystem(s), 3 + 4);
    EXPECT_EQ(Emitter(s, 0)->enabled, 0);
    EXPECT_EQ(trail->enabled, 0);
    // Switched off, the trail loses one point per interval until the system counts nothing.
    int updates = 0;
    // Stop is called again here for its count; the emitters are already off. The three plain
    // particles have no DECAY and stay, so 3 is the floor, and the limit of 100 ends the loop if
    // the trail never empties.
    while (V3D_StopParticleSystem(s) > 3 && updates < 100) {
        Step(s, 0.1f);
        ++updates;
    }
    EXPECT_EQ(t->count, 0);
    // Four points at one per 0.1 s need about four updates; 8 leaves room for intervals that fall
    // due an update late.
    EXPECT_LE(updates, 8);
    // Starts at a value the call would not report, so a result that was never written fails the
    // check.
    int enabled = -1;
    V3D_SetParticleSystemActive(s, 1);
    EXPECT_EQ(V3D_GetParticleSystemActive(s, &enabled), 1);
    EXPECT_EQ(enabled, 1);
    EXPECT_FLOAT_EQ(Emitter(s, 0)->age, 0.0f);  // switched back on, it starts over
}

TEST_F(ParticleTest, TrailPointsOfALongStepLieAlongTheMove) {
    V3DPARTSYS* s = System(
        "PARTSYS s {\n EMITTER {\n  TYPE BURST\n  PARTICLES 1\n  SHAPE TRAIL\n  VELOCITY (1,0,0)\n  MAXTIME 1\n"
        "  INTERVAL 0.1\n }\n}\n");
    ASSERT_NE(s, nullptr);
    Step(s, 0.0f);   // born at the origin; its clock starts
    Step(s, 0.35f);  // the clock reaches 0.35: three intervals are due next
    Step(s, 0.3f);   // from x = 0.35 to 0.65: points at 0.45, 0.55, then 0.65
    const V3DTRAIL* t = Emitter(s)->particles->trail;
    // One point from birth and three from the last step; the 0.35 s step adds none itself. The
    // last move of 0.3 is divided among the three due intervals, which puts the points 0.1 apart.
    ASSERT_EQ(t->count, 4);
    std::vector<float> xs;
    // The points form a ring of x, y, z triples that starts at oldest and wraps at capacity.
    // Walking k from there gives them from oldest to newest, and the x of each is kept.
    for (int k = 0; k < t->count; ++k)
        xs.push_back(t->points[3 * ((t->oldest + k) % t->capacity)]);
    ASSERT_EQ(xs.size(), 4u);
    EXPECT_NEAR(xs[0], 0.0f, 1e-5f);
    EXPECT_NEAR(xs[1], 0.45f, 1e-5f);
    EXPECT_NEAR(xs[2], 0.55f, 1e-5f);
    EXPECT_NEAR(xs[3], 0.65f, 1e-5f);
}

TEST_F(ParticleTest, CollectionEmitterWithoutMeshesEmitsNothing) {
    V3DPARTSYS* s = System("PARTSYS s {\n EMITTER {\n  PARTICLES 3\n }\n}\n");
    ASSERT_NE(s, nullptr);
    V3DEMITTER* e = Emitter(s);
    V3DCOLLECTION empty{};
    e->renderShape = V3D_PSHAPE_COLLECTION;
    // One collection without meshes, and further down no collection at all: neither leaves
    // anything to draw, so the emitter must stay empty although PARTICLES asks for 3.
    V3D_SetCollectionEmitter(e, &empty, 1, 0, 0);
    Step(s, 0.1f);
    EXPECT_EQ(e->count, 0);
    V3D_SetCollectionEmitter(e, nullptr, 0, 0, 0);
    Step(s, 0.1f);
    EXPECT_EQ(e->count, 0);
}

TEST_F(ParticleTest, EmitterOrderSwapsWithItsNeighbours) {
    V3DPARTSYS* s = System("PARTSYS s {\n EMITTER {\n  PARTICLES 1\n }\n EMITTER {\n  PARTICLES 2\n }\n}\n");
    ASSERT_NE(s, nullptr);
    V3DEMITTER* first = Emitter(s, 0);
    V3DEMITTER* second = Emitter(s, 1);
    // The first emitter cannot go earlier nor the last one later: both calls return 0 and leave
    // the order alone, while a swap returns 1.
    EXPECT_EQ(V3D_MoveEmitterEarlier(s, first), 0);
    EXPECT_EQ(V3D_MoveEmitterLater(s, second), 0);
    EXPECT_EQ(V3D_MoveEmitterLater(s, first), 1);
    // Compared by address: the emitters change places in the list and pointers to them stay valid.
    EXPECT_EQ(Emitter(s, 0), second);
    EXPECT_EQ(Emitter(s, 1), first);
    EXPECT_EQ(V3D_MoveEmitterEarlier(s, first), 1);
    EXPECT_EQ(Emitter(s, 0), first);
}

TEST_F(ParticleTest, ResetRepeatsTheScatter) {
    V3DPARTSYS* s = System("PARTSYS s {\n EMITTER {\n  PARTICLES 4\n  EMITSHAPE PLANE\n  PARAMS (2,2,2)\n }\n}\n");
    ASSERT_NE(s, nullptr);
    Step(s, 0.0f);
    // After six draws for the particle, three place it in the box: (draw - 0.5) x the size.
    Draws d;
    for (int i = 0; i < 6; ++i)
        d.Draw();
    // The first particle spawned is the one whose draws directly follow the restart; the head of
    // the list would be the fourth.
    const V3DPARTICLE* first = Spawned(Emitter(s))[0];
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(first->position[axis], (d.Value() - 0.5f) * 2.0f, 1e-5f) << axis;
    // Kept by value, because the clear below removes the particle that first points to.
    const float x = first->position[0];
    V3D_ClearParticleSystem(s);
    EXPECT_EQ(Emitter(s)->count, 0);
    // The generator is restarted separately from the clear. Without this the refill would go on
    // with later draws and scatter differently.
    V3D_ResetParticleRandom();
    Step(s, 0.0f);
    EXPECT_FLOAT_EQ(Spawned(Emitter(s))[0]->position[0], x);
}

}  // namespace
