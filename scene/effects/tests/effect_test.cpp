// Effects: creation with its defaults and failures, the lists an effect lives on, the per-kind advance on a stepped
// clock, the far-to-near draw list and removal while effects are advanced.
#include <cmath>

#include "core/list.h"
#include "models/v3d_model.h"
#include "scene/effects/tests/effect_test_support.h"
#include "scene/v3d_object.h"

namespace {

using fxtest::EffectTest;
using fxtest::Generator;

const float kZero3[3] = {0, 0, 0};

V3DEFFECT* Beam(V3DSCENE* scene, int alpha, float grow, float hold, float fade, V3DOBJECT* owner = nullptr, int key = 5,
                V3DNODE* start = nullptr) {
    return V3D_AddBeamEffect(scene, owner, "beam", start, nullptr, kZero3, kZero3, nullptr, key, 2, 1, 0, 255, 255, 255,
                             alpha, grow, hold, fade);
}

// ---- Creation -------------------------------------------------------------------------------------------------------

TEST_F(EffectTest, BeamEnvelopeStartsByItsTimes) {
    struct Row {
        const char* name;
        float grow, hold, fade;
        int mode;
        float timeLeft;
        int alpha;
        float fadeField, inverseGrow;
    } rows[] = {
        {"grow first", 0.5f, 1, 1, V3D_BEAM_GROWING, 0.5f, 0, 1, 2},
        {"hold then fade", 0, 2, 1, V3D_BEAM_HOLDING, 2, 200, 1, 0},
        {"fade alone takes its inverse", 0, 0, 4, V3D_BEAM_FADING, 4, 200, 0.25f, 0},
        {"no envelope", 0, 0, 0, V3D_BEAM_NONE, 0, 200, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        V3DEFFECT* e = Beam(scene_, -200, r.grow, r.hold, r.fade);
        ASSERT_NE(e, nullptr);
        const V3DBEAMFX& b = V3D_EffectRecord(e)->beam;
        EXPECT_EQ(e->kind, V3D_EFFECT_BEAM);
        EXPECT_EQ(e->frameStamp, scene_->frame - 1);
        EXPECT_EQ(b.mode, r.mode);
        EXPECT_FLOAT_EQ(b.timeLeft, r.timeLeft);
        EXPECT_EQ(b.alpha, r.alpha);
        EXPECT_FLOAT_EQ(b.fade, r.fadeField);
        EXPECT_FLOAT_EQ(b.inverseGrow, r.inverseGrow);
        V3D_DestroyEffect(e, scene_);
    }
}

// A creator clears what it does not set: a block the pool hands out again never shows its last user's data.
TEST_F(EffectTest, FieldsACreatorLeavesOutAreZeroNotThePoolsLeftovers) {
    V3DEFFECT* wave = Shockwave(5, 6, 7);
    ASSERT_NE(wave, nullptr);
    V3D_EffectRecord(wave)->shockwave.velocity[0] = 9;
    V3D_DestroyEffect(wave, scene_);
    V3DEFFECT* beam = Beam(scene_, 100, 0, 0, 0);
    ASSERT_EQ(beam, wave) << "the pool gives the same block back";
    const V3DBEAMFX& b = V3D_EffectRecord(beam)->beam;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(b.span.end[i], 0.0) << "a beam made without an end point";
        EXPECT_EQ(b.span.start[i], 0.0);
    }
    EXPECT_EQ(beam->drawNext, nullptr);
    EXPECT_EQ(beam->distance2, 0.0f);
    V3D_DestroyEffect(beam, scene_);
    V3DEFFECT* again =
        V3D_AddShockwaveEffect(scene_, nullptr, "ring", nullptr, nullptr, nullptr, 1, 0, 1, 0, 1, 1, 1, 1);
    ASSERT_EQ(again, wave);
    const V3DSHOCKWAVEFX& s = V3D_EffectRecord(again)->shockwave;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s.centre[i], 0.0);
        EXPECT_EQ(s.velocity[i], 0.0f);
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(s.orientation[i][j], i == j ? 1.0f : 0.0f) << "no direction: identity";
    }
    EXPECT_EQ(s.inverseLife, 1.0f) << "life 0";
}

TEST_F(EffectTest, ShockwaveTurnsItsDirectionOntoTheRingAxis) {
    // The turn of a unit direction takes it onto z; an unnormalised direction turns the same way.
    for (float scale : {1.0f, 7.0f}) {
        SCOPED_TRACE(scale);
        const float direction[3] = {scale, 0, 0};
        const double centre[3] = {0, 0, 0};
        V3DEFFECT* e =
            V3D_AddShockwaveEffect(scene_, nullptr, "ring", centre, direction, nullptr, 1, 0, 1, 2, 1, 1, 1, 1);
        ASSERT_NE(e, nullptr);
        const auto& m = V3D_EffectRecord(e)->shockwave.orientation;
        // Row i dotted with (1, 0, 0) is component i of the turned vector: (0, 0, 1).
        EXPECT_NEAR(m[0][0], 0, 1e-3);
        EXPECT_NEAR(m[1][0], 0, 1e-3);
        EXPECT_NEAR(m[2][0], 1, 1e-3);
        EXPECT_FLOAT_EQ(V3D_EffectRecord(e)->shockwave.inverseLife, 0.5f);
        V3D_DestroyEffect(e, scene_);
    }
}

TEST_F(EffectTest, MissingNamesAndBadCountsMakeNoEffect) {
    const float offset[3] = {0, 0, 0};
    EXPECT_EQ(V3D_AddBeamEffect(scene_, nullptr, "none", nullptr, nullptr, offset, offset, nullptr, 1, 2, 1, 0, 1, 1, 1,
                                1, 0, 0, 0),
              nullptr);
    EXPECT_EQ(V3D_AddBeamEffect(scene_, nullptr, "beam", nullptr, nullptr, nullptr, offset, nullptr, 1, 2, 1, 0, 1, 1,
                                1, 1, 0, 0, 0),
              nullptr)
        << "offsets are required";
    EXPECT_EQ(V3D_AddTrailEffect(scene_, nullptr, "trail", nullptr, nullptr, offset, offset, 1, -1, 1, 1, 1, 1, 1, 1),
              nullptr);
    EXPECT_EQ(V3D_AddTrailEffect(scene_, nullptr, "trail", nullptr, nullptr, offset, offset, 1,
                                 V3D_TRAIL_MAX_SEGMENTS + 1, 1, 1, 1, 1, 1, 1),
              nullptr);
    EXPECT_EQ(V3D_AddSwarmEffect(scene_, nullptr, "bug", nullptr, offset, V3D_EFFECT_NODE_KEY, 3, 1, 1, 0, 0, 0, 0, 0),
              nullptr)
        << "a node-property swarm needs its owner";
    EXPECT_EQ(
        V3D_AddSwarmEffect(scene_, nullptr, "bug", nullptr, offset, 1, V3D_SWARM_MAX_MEMBERS + 1, 1, 1, 0, 0, 0, 0, 0),
        nullptr);
    EXPECT_EQ(V3D_AddParticleEffect(scene_, nullptr, nullptr, nullptr, 0, 0, 1, "no such system"), nullptr);
    EXPECT_EQ(V3D_AddShockwaveEffect(nullptr, nullptr, "ring", nullptr, nullptr, nullptr, 1, 0, 1, 1, 1, 1, 1, 1),
              nullptr);
    EXPECT_TRUE(FreeList().empty());
}

// The streak texture as named, else the variant the generator picks; the sprite quarter takes the next number.
TEST_F(EffectTest, MuzzleFlashStreakVariantsFollowTheGenerator) {
    Generator g;
    const int variant = g.Next() & 3;
    const int quarter = g.Next() & 3;
    for (int i = 0; i < 4; ++i)
        if (i != variant)
            AddTexture(("spark_" + std::to_string(i)).c_str());
    V3D_SeedSceneRandom();
    EXPECT_EQ(V3D_AddMuzzleFlashEffect("spark", scene_, nullptr, "flash", nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, 1, 1, 3),
              nullptr)
        << "the drawn variant " << variant << " is missing";

    V3DTEXTURE* drawn = AddTexture(("spark_" + std::to_string(variant)).c_str());
    V3D_SeedSceneRandom();
    const float axis1[3] = {1, 0, 0}, axis2[3] = {0, 2, 0};
    V3DEFFECT* e = V3D_AddMuzzleFlashEffect("spark", scene_, nullptr, "flash", nullptr, nullptr, axis1, axis2, nullptr,
                                            nullptr, 3, 1, 4);
    ASSERT_NE(e, nullptr);
    const V3DMUZZLEFX& m = V3D_EffectRecord(e)->muzzle;
    EXPECT_EQ(m.streak, drawn);
    EXPECT_EQ(m.sprite, Texture("flash"));
    EXPECT_EQ(m.quarter, quarter);
    EXPECT_EQ(m.axis1[0], 3.0f);
    EXPECT_EQ(m.axis2[1], 6.0f);
    EXPECT_EQ(m.inverseFrames, 0.25f);
    EXPECT_EQ(e->state, V3D_EFFECT_STOPPING);

    // A name the library has is taken as it is: one generator step, for the quarter.
    V3D_SeedSceneRandom();
    Generator h;
    V3DEFFECT* plain = V3D_AddMuzzleFlashEffect("streak", scene_, nullptr, "flash", nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, 1, 1, 0);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(V3D_EffectRecord(plain)->muzzle.streak, Texture("streak"));
    EXPECT_EQ(V3D_EffectRecord(plain)->muzzle.quarter, h.Next() & 3);
    EXPECT_EQ(V3D_EffectRecord(plain)->muzzle.inverseFrames, 1.0f) << "0 frames";
}

// ---- Lists ----------------------------------------------------------------------------------------------------------

TEST_F(EffectTest, OwnedAndFreeEffectsLiveOnTheirListsUntilRemoved) {
    V3DOBJECT* owner = Owner();
    V3DNODE nodeA{}, nodeB{};
    V3DEFFECT* a = Beam(scene_, 100, 0, 0, 0, owner, 7, &nodeA);
    V3DEFFECT* b = Beam(scene_, 100, 0, 0, 0, owner, 8, &nodeA);
    V3DEFFECT* c = Beam(scene_, 100, 0, 0, 0, owner, 7, &nodeB);
    const float offset[3] = {0, 0, 0};
    V3DEFFECT* swarm =
        V3D_AddSwarmEffect(scene_, owner, "bug", &nodeA, offset, V3D_EFFECT_NODE_KEY, 2, 1, 1, 0, 0, 0, 0, 0);
    V3DEFFECT* loose = Beam(scene_, 100, 0, 0, 0, nullptr, 7, &nodeA);
    ASSERT_TRUE(a && b && c && swarm && loose);
    ASSERT_NE(owner->effects, nullptr);
    std::vector<std::pair<V3DEFFECT*, int>> owned;
    for (V3DLISTNODE* n = owner->effects->head; n; n = n->next)
        owned.push_back({static_cast<V3DEFFECT*>(n->data), n->value});
    EXPECT_EQ(owned, (std::vector<std::pair<V3DEFFECT*, int>>{{a, -1}, {b, -1}, {c, -1}, {swarm, 0}}));
    EXPECT_EQ(scene_->lists[V3D_SCENELIST_WITH_EFFECTS]->count, 1);
    EXPECT_EQ(FreeList(), (std::vector<std::pair<V3DEFFECT*, int>>{{loose, 7}}));

    // Stopping touches the effects of that node and key only: the owner's, or the free ones without an owner.
    V3D_StopNodeEffects(owner, scene_, &nodeA, 7);
    EXPECT_EQ(a->state, V3D_EFFECT_STOPPING);
    EXPECT_EQ(b->state, 8);
    EXPECT_EQ(c->state, 7);
    EXPECT_EQ(loose->state, 7);
    V3D_StopNodeEffects(nullptr, scene_, &nodeA, 7);
    EXPECT_EQ(loose->state, V3D_EFFECT_STOPPING);
    V3D_StopNodeEffects(owner, scene_, nullptr, 7);
    EXPECT_EQ(c->state, 7);

    // Detach 0 leaves the entry to the caller.
    V3D_RemoveEffect(scene_, a, 0);
    EXPECT_EQ(owner->effects->count, 4);
    V3D_ListRemoveData(owner->effects, a);
    for (V3DEFFECT* e : {b, c, swarm})
        V3D_DestroyEffect(e, scene_);
    EXPECT_EQ(owner->effects, nullptr) << "the emptied list goes";
    EXPECT_EQ(scene_->lists[V3D_SCENELIST_WITH_EFFECTS]->count, 0);
    V3D_DestroyEffect(loose, scene_);
    EXPECT_TRUE(FreeList().empty());
}

TEST_F(EffectTest, BeamPointsAndParticleSwitchesIgnoreOtherKinds) {
    V3DEFFECT* beam = Beam(scene_, 1, 0, 0, 0);
    V3DEFFECT* wave = Shockwave(1, 2, 3);
    const double start[3] = {1, 2, 3}, end[3] = {4, 5, 6};
    V3D_SetBeamPoints(beam, start, nullptr);
    V3D_SetBeamPoints(beam, nullptr, end);
    V3D_SetBeamPoints(wave, end, end);
    V3D_SetParticleEffectActive(wave, 0);
    V3D_SetSwarmAnimation(wave, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(V3D_EffectRecord(beam)->beam.span.start[i], start[i]);
        EXPECT_EQ(V3D_EffectRecord(beam)->beam.span.end[i], end[i]);
    }
    EXPECT_EQ(V3D_EffectRecord(wave)->shockwave.centre[0], 1.0);
}

// ---- Advance on a stepped clock -------------------------------------------------------------------------------------

// Grow 1 s, hold 1 s, fade 1 s at half-second steps; the beam goes in the update where its fade runs out.
TEST_F(EffectTest, BeamEnvelopeGrowsHoldsFadesAndEnds) {
    V3DEFFECT* e = Beam(scene_, -200, 1, 1, 1);
    ASSERT_NE(e, nullptr);
    const V3DBEAMFX& b = V3D_EffectRecord(e)->beam;
    struct Step {
        int mode, alpha;
    } steps[] = {{V3D_BEAM_GROWING, 100},
                 {V3D_BEAM_HOLDING, 200},
                 {V3D_BEAM_HOLDING, 200},
                 {V3D_BEAM_FADING, 200},
                 {V3D_BEAM_FADING, 100}};
    for (const Step& s : steps) {
        Update(0.5f);
        ASSERT_EQ(FreeList().size(), 1u);
        EXPECT_EQ(b.mode, s.mode);
        EXPECT_EQ(b.alpha, s.alpha);
    }
    Update(0.5f);
    EXPECT_TRUE(FreeList().empty());
    EXPECT_TRUE(DrawList().empty());
}

TEST_F(EffectTest, BeamStoppedIsDrawnOnceMoreAndBeamWithoutEnvelopeKeepsItsAlpha) {
    V3DEFFECT* steady = Beam(scene_, 77, 0, 0, 0, nullptr, 1);
    V3DEFFECT* stopped = Beam(scene_, 50, 0, 0, 0, nullptr, 2);
    stopped->state = V3D_EFFECT_STOPPING;
    Update(100.0f);
    EXPECT_EQ(DrawList().size(), 2u) << "the stopped beam is drawn this frame";
    EXPECT_EQ(stopped->state, V3D_EFFECT_ENDING);
    Update(100.0f);
    EXPECT_EQ(FreeList(), (std::vector<std::pair<V3DEFFECT*, int>>{{steady, 1}}));
    EXPECT_EQ(V3D_EffectRecord(steady)->beam.alpha, 77);
}

// A trail of two segments spawned every 0.25 s that live 0.625 s: the ring fills, spawning pauses at capacity while
// the clock runs on, and a stopped trail ends with its last segment.
TEST_F(EffectTest, TrailRingFillsAgesAndDrains) {
    V3DNODE node{};
    node.worldMatrix = V3D_IdentityMatrix;
    node.inverseBaseMatrix = V3D_IdentityMatrix;
    node.baseMatrix = V3D_IdentityMatrix;
    node.worldMatrix.m[3] = 3;  // 3 units ahead of the camera
    const float startOffset[3] = {0, 0, 1}, endOffset[3] = {0, 0, 2};
    V3DEFFECT* e = V3D_AddTrailEffect(scene_, nullptr, "trail", &node, nullptr, startOffset, endOffset, 9, 2, 0.25f,
                                      0.625f, 1, 2, 3, 100);
    ASSERT_NE(e, nullptr);
    const V3DTRAILFX& t = V3D_EffectRecord(e)->trail;
    EXPECT_EQ(t.timer, -1e15f);
    EXPECT_EQ(t.inverseLife, 1.6f);
    struct Step {
        int live, oldest, write;
        float timer;
    } steps[] = {
        {0, 0, 0, 0.25f},  // the first update starts the clock
        {1, 0, 1, 0.25f},  // a segment
        {2, 0, 0, 0.25f},  // a second, the ring is full
        {2, 0, 0, 0.25f},  // full: no spawn, the clock still turns
        {2, 1, 1, 0.25f},  // the first died (0.625 - 0.75), a new one takes its place
    };
    for (const Step& s : steps) {
        Update(0.25f);
        EXPECT_EQ(t.live, s.live);
        EXPECT_EQ(t.oldest, s.oldest);
        EXPECT_EQ(t.write, s.write);
        EXPECT_EQ(t.timer, s.timer);
    }
    // The points follow the node (offsets along its axes) and the distance is the node's own.
    EXPECT_EQ(t.span.start[0], 103.0);
    EXPECT_EQ(t.span.start[2], 1.0);
    EXPECT_EQ(t.span.end[2], 2.0);
    EXPECT_EQ(e->distance2, 9.0f);
    EXPECT_EQ(t.ring[0].start[0], 103.0) << "segments take the points of the update before";
    // Stopped: no spawning; the older segment dies now, the newer (0.375 s left) two updates later, and the trail
    // goes in that update.
    e->state = V3D_EFFECT_STOPPING;
    Update(0.25f);
    EXPECT_EQ(t.live, 1);
    Update(0.25f);
    EXPECT_EQ(t.live, 1);
    EXPECT_EQ(FreeList().size(), 1u);
    Update(0.25f);
    EXPECT_TRUE(FreeList().empty()) << "a stopped trail without segments goes";
}

TEST_F(EffectTest, ShockwaveGrowsMovesAndEndsWithItsLife) {
    const double centre[3] = {100, 200, 0};
    const float velocity[3] = {4, 0, 0};
    V3DEFFECT* e = V3D_AddShockwaveEffect(scene_, nullptr, "ring", centre, nullptr, velocity, 5, 10, 1, 1, 1, 1, 1, 1);
    ASSERT_NE(e, nullptr);
    const V3DSHOCKWAVEFX& s = V3D_EffectRecord(e)->shockwave;
    for (int k = 1; k <= 3; ++k) {
        Update(0.25f);
        EXPECT_EQ(s.radius, 5 + 2.5f * float(k));
        EXPECT_EQ(s.centre[0], 100 + 1.0 * k);
        EXPECT_EQ(e->distance2, float(k * k));
    }
    Update(0.25f);
    EXPECT_TRUE(FreeList().empty());
}

TEST_F(EffectTest, MuzzleFlashFadesOverItsFramesAndGoesAtTheNext) {
    const double at[3] = {100, 203, 4};
    V3DEFFECT* e = V3D_AddMuzzleFlashEffect("streak", scene_, nullptr, "flash", at, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, 1, 1, 3);
    ASSERT_NE(e, nullptr);
    for (float fade : {1.0f, 2.0f / 3, 1.0f / 3}) {
        Update(0.016f);
        ASSERT_EQ(FreeList().size(), 1u);
        EXPECT_FLOAT_EQ(V3D_EffectRecord(e)->muzzle.fade, fade);
        EXPECT_EQ(e->distance2, 25.0f);
    }
    Update(0.016f);
    EXPECT_TRUE(FreeList().empty());
}

// ---- Swarms ---------------------------------------------------------------------------------------------------------

TEST_F(EffectTest, SwarmMembersAreSeededFromTheGeneratorAndPlacedAtTheFirstUpdate) {
    Generator g;
    const float offset[3] = {150, 200, 0};
    V3DEFFECT* e = V3D_AddSwarmEffect(scene_, nullptr, "bug", nullptr, offset, 4, 3, 2.5f, 10, 0, 0, 0, 0, 0);
    ASSERT_NE(e, nullptr);
    const V3DSWARMFX& s = V3D_EffectRecord(e)->swarm;
    float seeded[3][3];
    for (int i = 0; i < 3; ++i) {
        const V3DPARTICLE& m = s.members[i];
        for (int a = 0; a < 3; ++a) {
            seeded[i][a] = g.Signed();
            EXPECT_EQ(m.velocity[a], seeded[i][a]);
        }
        EXPECT_EQ(m.size, 2.5f);
        EXPECT_EQ(m.renderShape, V3D_PSHAPE_PANEL);
        EXPECT_EQ(m.detail->extras.texture, Texture("bug"));
        EXPECT_EQ(m.color[3], 1.0f);
        EXPECT_EQ(m.halfCos, 1.0f);
    }
    EXPECT_EQ(s.placed, 0);
    // Zero weights and a zero step leave the members where the first update put them: centre + seeded velocity.
    Update(0);
    EXPECT_EQ(s.placed, 3);
    for (int i = 0; i < 3; ++i)
        for (int a = 0; a < 3; ++a)
            EXPECT_FLOAT_EQ(s.members[i].position[a], offset[a] + seeded[i][a]);
    EXPECT_EQ(e->distance2, 2500.0f);
}

TEST_F(EffectTest, SwarmSpeedIsCappedAt35AndALoneMemberStaysFinite) {
    const float offset[3] = {100, 200, 0};
    // A strong centre pull on a member that starts beside the centre.
    V3DEFFECT* e = V3D_AddSwarmEffect(scene_, nullptr, "bug", nullptr, offset, 4, 1, 1, 0.01f, 5000, 1, 1, 1, 1);
    ASSERT_NE(e, nullptr);
    const V3DPARTICLE& m = V3D_EffectRecord(e)->swarm.members[0];
    auto speed = [&] {
        return std::sqrt(m.velocity[0] * m.velocity[0] + m.velocity[1] * m.velocity[1] + m.velocity[2] * m.velocity[2]);
    };
    // The first pull (the member starts up to a unit from the centre) is far above the cap.
    Update(0.1f);
    EXPECT_NEAR(speed(), 35.0f, 0.02f);
    for (int k = 0; k < 20; ++k) {
        Update(0.1f);
        EXPECT_LE(speed(), 35.02f);
        for (float p : m.position)
            EXPECT_TRUE(std::isfinite(p));
    }
}

TEST_F(EffectTest, SwarmAnimationStartsAtRandomFramesAndWraps) {
    const float offset[3] = {0, 0, 0};
    V3DEFFECT* e = V3D_AddSwarmEffect(scene_, nullptr, "bug", nullptr, offset, 4, 3, 1, 10, 0, 0, 0, 0, 0);
    ASSERT_NE(e, nullptr);
    V3D_SeedSceneRandom();
    Generator g;
    V3D_SetSwarmAnimation(e, 6);
    const V3DSWARMFX& s = V3D_EffectRecord(e)->swarm;
    int start[3];
    for (int i = 0; i < 3; ++i) {
        start[i] = (g.Next() >> 8) & 3;  // bits 24 and 25 of the generator
        EXPECT_EQ(s.members[i].detail->extras.imageFlags, 0x42u);
        EXPECT_EQ(s.members[i].detail->extras.frame, start[i]);
        EXPECT_EQ(s.members[i].detail->extras.frameRate, 6.0f);
    }
    Update(0.5f);  // three frames on, wrapping at the sheet's four
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s.members[i].detail->extras.frameClock, float((start[i] + 3) % 4));
        EXPECT_EQ(s.members[i].detail->extras.frame, (start[i] + 3) % 4);
    }
}

// ---- Draw list ------------------------------------------------------------------------------------------------------

TEST_F(EffectTest, DrawListRunsFarToNearWithinTheEffectRange) {
    V3D_SetSceneEffectRange(scene_, 100);
    V3DEFFECT* near = Shockwave(110, 200, 0);
    V3DEFFECT* far = Shockwave(130, 200, 0);
    V3DEFFECT* beyond = Shockwave(300, 200, 0);
    V3DEFFECT* middle = Shockwave(100, 220, 0);
    V3DEFFECT* tie = Shockwave(100, 180, 0);
    ASSERT_TRUE(near && far && beyond && middle && tie);
    Update(0.1f);
    // Among equal distances the later insertion comes first.
    EXPECT_EQ(DrawList(), (std::vector<V3DEFFECT*>{far, tie, middle, near}));

    // Owned effects join the same list when their object is queued, once however often it is queued.
    V3DOBJECT* owner = Owner();
    V3DEFFECT* owned = Shockwave(100, 200, 15, 10, 5, 2, 200, owner);
    V3DEFFECT* stale = Shockwave(100, 200, 5, 10, 5, 2, 200, owner);
    V3D_UpdateObjectEffects(owner, scene_->frame, 0.1f);
    stale->frameStamp = scene_->frame - 1;
    V3D_QueueObjectEffects(owner);
    V3D_QueueObjectEffects(owner);
    EXPECT_EQ(DrawList(), (std::vector<V3DEFFECT*>{far, tie, middle, owned, near}));

    // An effect removed between queueing and drawing leaves the list.
    V3D_DestroyEffect(middle, scene_);
    V3D_DestroyEffect(owned, scene_);
    EXPECT_EQ(DrawList(), (std::vector<V3DEFFECT*>{far, tie, near}));
    V3D_DestroyEffect(stale, scene_);
}

// Effects that end while their object's list is walked go without disturbing the rest; the last one takes the list.
TEST_F(EffectTest, EffectsEndingWhileTheirObjectIsAdvancedLeaveTheRestRunning) {
    V3DOBJECT* owner = Owner();
    const double at[3] = {100, 200, 0};
    int frames[3] = {2, 0, 1};
    V3DEFFECT* flashes[3];
    for (int i = 0; i < 3; ++i)
        flashes[i] = V3D_AddMuzzleFlashEffect("streak", scene_, owner, "flash", at, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, 1, 1, frames[i]);
    auto owned = [&] {
        std::vector<V3DEFFECT*> out;
        for (V3DLISTNODE* n = owner->effects ? owner->effects->head : nullptr; n; n = n->next)
            out.push_back(static_cast<V3DEFFECT*>(n->data));
        return out;
    };
    V3D_UpdateObjectEffects(owner, 1, 0.1f);
    EXPECT_EQ(owned(), (std::vector<V3DEFFECT*>{flashes[0], flashes[2]}));
    EXPECT_EQ(flashes[0]->frameStamp, 1);
    V3D_UpdateObjectEffects(owner, 2, 0.1f);
    EXPECT_EQ(owned(), (std::vector<V3DEFFECT*>{flashes[0]}));
    V3D_UpdateObjectEffects(owner, 3, 0.1f);
    EXPECT_EQ(owner->effects, nullptr);
    EXPECT_EQ(scene_->lists[V3D_SCENELIST_WITH_EFFECTS]->count, 0);
}

TEST_F(EffectTest, RemovingAnInstancesEffectsKeepsTheOthers) {
    V3DOBJECT* owner = Owner();
    V3DEFFECT* a = Shockwave(0, 0, 0, 10, 5, 2, 200, owner);
    V3DEFFECT* b = Shockwave(0, 0, 0, 10, 5, 2, 200, owner);
    int word = 0;
    auto* item = reinterpret_cast<V3DINSTANCE*>(&word);
    b->instance = item;
    V3D_RemoveObjectEffects(owner, nullptr);
    EXPECT_EQ(owner->effects->count, 2);
    V3D_RemoveObjectEffects(owner, item);
    ASSERT_NE(owner->effects, nullptr);
    EXPECT_EQ(owner->effects->head->data, a);
    V3D_DestroyEffect(a, scene_);
}

// A step that is not a number advances nothing instead of spoiling the timers for good.
TEST_F(EffectTest, NonFiniteStepsAdvanceNothing) {
    V3DEFFECT* wave = Shockwave(100, 200, 0, 1);
    V3DEFFECT* beam = Beam(scene_, 100, 0, 0, 2);
    for (float bad : {NAN, INFINITY})
        Update(bad);
    EXPECT_EQ(V3D_EffectRecord(wave)->shockwave.lifeLeft, 1.0f);
    EXPECT_EQ(V3D_EffectRecord(wave)->shockwave.radius, 5.0f);
    EXPECT_EQ(V3D_EffectRecord(beam)->beam.timeLeft, 2.0f);
    EXPECT_EQ(FreeList().size(), 2u);
}

}  // namespace
