// The world's decals on a scene of one square of ground (40 x 40 at height 20): impact decals' textures, quarters,
// slots, ageing, fading and crowding; the ray test; the target marker's looks per target, its fit and colour; and the
// decal pass on the recording device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/object_model.h"
#include "game/entities/tests/actor_test_support.h"
#include "game/entities/world_decals.h"
#include "models/model_queries.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "platform/gfx/record/record_backend.h"
#include "render/matlib.h"
#include "render/v3d_camera.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "scene/effects/v3d_decal.h"
#include "scene/interior/scene_collect.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"

namespace {

using actortest::ActorTest;

// Checks how decals are placed, aged, recycled, coloured and drawn, by running the world's decal
// code on a small hand-built scene and reading back the decals' vertices, texture pointers and
// slot times. The fixture makes a fresh world, texture library, ground model and player for each
// test, then installs links that feed the code its player, option bits and colours. Those links
// are plain functions, so the tests steer them through the globals g_options and g_withColours,
// which SetUp puts back to their defaults. The marker angles and the decal random numbers also
// live outside the world and must be reset there too, or the expected angles and texture quarters
// would depend on which test ran before.
uint32_t g_options = 0;

// The area the decal's triangles cover, and whether every vertex lies in the plane z = 0 (its position's height).
float Area(const V3DDECAL* d, bool* flat) {
    // Sums half the cross product of two edges of each triangle, seen from above. Overlapping
    // triangles would count twice, so an exact total also shows that the pieces cut from the
    // ground neither overlap nor leave gaps.
    float sum = 0;
    *flat = true;
    for (int i = 0; i < d->vertexCount; ++i)
        *flat = *flat && d->vertices[i].z == 0.0f;
    for (int t = 0; t < d->triangleCount; ++t) {
        const V3DDECALVERTEX& a = d->vertices[d->triangles[t][0]];
        const V3DDECALVERTEX& b = d->vertices[d->triangles[t][1]];
        const V3DDECALVERTEX& c = d->vertices[d->triangles[t][2]];
        sum += 0.5f * std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
    }
    return sum;
}
// When false the colourEntry link answers false, as if there were no colour table, and the marker
// falls back to white.
bool g_withColours = false;

// Textures are kept by name in textures_ so that a test can tell which one a decal got by
// comparing pointers; their contents do not matter.
class WorldDecals : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        g_options = 0;
        g_withColours = false;
        // Seed 1 fixes the sequence that picks the quarter of an impact's texture, which the
        // offset test relies on.
        SeedDecalRandom(1);
        g_markerRingAngle = g_markerOverlayAngle = 0;
        world_ = std::make_unique<GameWorld>();
        world_->scene = V3D_CreateScene();
        ASSERT_NE(world_->scene, nullptr);
        library_ = Library();
        // There is deliberately no entry for metal, chainlink or the shadow: the first two
        // exercise the fallback rules, and the shadow test adds its own texture.
        for (const char* name :
             {"dcl_scorch", "dcl_wood", "dcl_marker", "dcl_marker1_in", "dcl_marker2_in", "dcl_marker3_in"}) {
            V3DTEXTURE* texture = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
            ASSERT_NE(texture, nullptr);
            textures_[name] = texture;
            ASSERT_TRUE(V3D_MatLib_AddTexture(library_, name, texture, 0, 0, nullptr));
        }
        V3D_SetSceneMatLib(world_->scene, library_);
        const double at[3] = {0, 0, 0};
        V3DOBJECT* box = V3D_AddModelObject(at, world_->scene, Model({Ground()}), nullptr, 0, 0, 0, 0, 0, 0);
        ASSERT_NE(box, nullptr);
        // The object's transform is worked out here, before any test collects triangles from the
        // ground or probes it.
        V3D_ComputeObjectTransform(box);
        SetGameWorld(world_.get());
        player_ = std::make_unique<Actor>(UID{7, 1}, kEntityCharacter, true);
        // A lambda turned into a plain function pointer cannot capture, so the player is passed
        // through a static that each SetUp points at the new actor.
        static Actor* s_player;
        s_player = player_.get();
        PlayerLink().instance = [] { return s_player; };
        EntityShell().optionFlags = [] { return g_options; };
        // Entry i of the colour table: (i - 190) / 10 red, half green, full blue.
        EntityShell().colourEntry = [](int index, float* rgb) {
            if (!g_withColours)
                return false;
            rgb[0] = float(index - 190) / 10, rgb[1] = 0.5f, rgb[2] = 1.0f;
            return true;
        };
    }
    void TearDown() override {
        // The global pointer is cleared before the world it points to is destroyed, and the player
        // outlives the world.
        SetGameWorld(nullptr);
        world_.reset();
        player_.reset();
        ActorTest::TearDown();
    }
    // The ground: a square 40 units a side at height 20, facing up; or a plane of another size, height and slope
    // (rising along x).
    static modelwriter::Node Ground(float half = 20, float height = 20, float slope = 0) {
        // The box follows the slope: half 40, height 60 and slope 0.2 give heights from 52 to 68.
        // The sphere's radius of twice the half size holds the corners even at slope 1, where they
        // lie about 1.73 half sizes from the centre; the last number is that radius squared.
        modelwriter::Node n;
        n.name = "base";
        const float box[6] = {-half, -half, height - slope * half, half, half, height + slope * half};
        std::copy(box, box + 6, n.box);
        const float sphere[5] = {0, 0, height, 2 * half, 4 * half * half};
        std::copy(sphere, sphere + 5, n.sphere);
        modelwriter::Part part;
        auto vertex = [&](float x, float y) {
            return modelwriter::Vertex{{x, y, height + slope * x}, {0, 0, 1}, 0, 0};
        };
        part.vertices = {vertex(-half, -half), vertex(half, -half), vertex(half, half), vertex(-half, half)};
        part.indices = {0, 1, 2, 0, 2, 3};
        n.parts.push_back(part);
        return n;
    }
    // A decal on the ground.
    V3DDECAL* OnTop(const char* material = nullptr) {
        // The point is the middle of the square, 20 units from each edge, so a decal of 16 units
        // is not cut by the ground's border.
        const double at[3] = {0, 0, 20};
        const float up[3] = {0, 0, 1};
        return world_->AddDecal(material, at, up);
    }
    std::unique_ptr<GameWorld> world_;
    std::unique_ptr<Actor> player_;
    V3DMATLIB* library_ = nullptr;
    std::map<std::string, V3DTEXTURE*> textures_;
};

// A material's own texture is looked up first, then the scorch; chainlink is the exception that
// gets no scorch.
TEST_F(WorldDecals, ImpactTexturesByMaterial) {
    struct Case {
        const char* material;
        const char* texture;  // null: no decal
    } cases[] = {
        {"wood", "dcl_wood"},
        {"metal", "dcl_scorch"},  // no texture of its own
        {nullptr, "dcl_scorch"},
        {"chainlink", nullptr},  // without its own texture it leaves nothing
    };
    for (const Case& c : cases) {
        V3DDECAL* d = OnTop(c.material);
        ASSERT_EQ(d != nullptr, c.texture != nullptr) << (c.material ? c.material : "(none)");
        if (d) {
            // The assertion above guarantees that the row names a texture here, so the map is not
            // asked for a null name.
            EXPECT_EQ(d->texture, textures_[c.texture]);
        }
    }
    // Chainlink must not leave an empty entry behind: four calls give three entries, in the order
    // they were made.
    EXPECT_EQ(world_->decalList.size(), 3u);
    EXPECT_EQ(world_->decalList[0].material, "wood");

    // Without the scorch a material without a texture of its own leaves nothing.
    V3D_MatLib_Remove(library_, V3D_ML_TEXTURES, textures_["dcl_scorch"]);
    EXPECT_EQ(OnTop("metal"), nullptr);
    // Removing the texture took it out of the library without destroying it, so the same pointer
    // can go back in.
    V3D_MatLib_Add(library_, V3D_ML_TEXTURES, "dcl_scorch", textures_["dcl_scorch"]);
}

TEST_F(WorldDecals, AnImpactLiesOnTheGroundInAQuarterOfItsTexture) {
    V3DDECAL* d = OnTop();
    ASSERT_NE(d, nullptr);
    // The ground under the 16 x 16 decal: its square.
    bool flat = false;
    // The tolerance covers rounding only: 16 x 16 = 256 square units must come from the ground
    // triangles clipped to the decal's edges, although the square's diagonal runs through it.
    EXPECT_NEAR(Area(d, &flat), 16.0f * 16.0f, 1e-3f);
    EXPECT_TRUE(flat);
    EXPECT_EQ(V3D_GetDecalAlpha(d), 255);
    // The C library's first number from seed 1 is 16838: quarter (16838 >> 5) & 3 = 2, at u 0, v 0.5.
    EXPECT_FLOAT_EQ(d->offsetU, 0.25f + 0.5f / 16 + 0.0f);
    EXPECT_FLOAT_EQ(d->offsetV, 0.25f + 0.5f / 16 + 0.5f);
    EXPECT_EQ(world_->decals[0].time, kDecalLife);
}

// With no slot free, the new decal takes over the one nearest its end, and the old decal's list
// entry goes with it.
TEST_F(WorldDecals, TheHundredAndFirstImpactRecyclesTheDecalWithTheLeastTimeLeft) {
    for (int i = 0; i < kDecalSlots; ++i)
        ASSERT_NE(OnTop(), nullptr) << i;
    // The other slots still hold the full life, so slot 37 is the only candidate, and it is
    // neither first nor last, which rules out a choice by position.
    world_->decals[37].time = 5.0f;
    V3DDECAL* made = OnTop("wood");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(world_->decals[37].decal, made);
    EXPECT_EQ(made->texture, textures_["dcl_wood"]);
    EXPECT_EQ(world_->decals[37].time, kDecalLife);
    // The list stays at one entry per slot; the recycled slot's old entry is gone and the new one
    // stands at the back, still pointing at slot 37.
    EXPECT_EQ(world_->decalList.size(), size_t(kDecalSlots));
    EXPECT_EQ(world_->decalList.back().slot, &world_->decals[37]);
    // A free slot is taken before any live one.
    world_->FreeDecals();
    EXPECT_EQ(world_->TakeDecalSlot(), &world_->decals[0]);
}

// Each step takes dt from a decal's time, or twice dt once 75 decals are live, so 10 - 2 x 1 = 8
// where 74 decals give 9. Under one second the time left becomes the alpha: 0.5 x 255 = 127.5,
// truncated to 127.
TEST_F(WorldDecals, AgeingFadesCrowdsAndFrees) {
    struct Case {
        const char* name;
        int live;
        float time, dt;
        float wantTime;  // -1: freed
        int wantAlpha;
    } cases[] = {
        {"fades under a second", 1, 1.5f, 1.0f, 0.5f, 127},
        {"74 live age once", 74, 10.0f, 1.0f, 9.0f, 255},
        {"75 live age twice", 75, 10.0f, 1.0f, 8.0f, 255},
        {"gone at zero", 1, 1.0f, 1.0f, -1.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from empty slots makes the new decals fill them from slot 0, so the loops below
        // can address them by index.
        world_->FreeDecals();
        for (int i = 0; i < c.live; ++i)
            ASSERT_NE(OnTop(), nullptr);
        for (int i = 0; i < c.live; ++i)
            world_->decals[i].time = c.time;
        world_->AgeDecals(c.dt);
        EXPECT_FLOAT_EQ(world_->decals[0].time, c.wantTime);
        // A decal whose time reaches exactly zero is freed at once: its slot reads -1 with no
        // decal, and its list entry is removed too. The row's alpha is not used then.
        if (c.wantTime < 0) {
            EXPECT_EQ(world_->decals[0].decal, nullptr);
            EXPECT_TRUE(world_->decalList.empty());
        } else {
            EXPECT_EQ(V3D_GetDecalAlpha(world_->decals[0].decal), c.wantAlpha);
        }
    }
}

// On a hit, u and v are the weights of the second and third corners: the point (2, 3) on legs of
// length 10 gives 0.2 and 0.3. Both faces count, and so does the edge where u + v is exactly 1,
// while (6, 5) sums to 1.1 and misses. A triangle behind the origin is still a hit with a negative
// distance, so a caller that only wants what lies ahead must test the sign.
TEST(RayHitsTriangle, MollerTrumbore) {
    V3DCOLLECTEDTRI t{};
    const float a[3] = {0, 0, 0}, b[3] = {10, 0, 0}, c[3] = {0, 10, 0};
    std::copy(a, a + 3, t.corner0);
    std::copy(b, b + 3, t.corner1);
    std::copy(c, c + 3, t.corner2);
    struct Case {
        const char* name;
        float origin[3], direction[3];
        bool hit;
        float t, u, v;
    } cases[] = {
        {"straight down", {2, 3, 5}, {0, 0, -1}, true, 5, 0.2f, 0.3f},
        {"from below", {2, 3, -4}, {0, 0, 1}, true, 4, 0.2f, 0.3f},
        {"behind the origin", {2, 3, 5}, {0, 0, 1}, true, -5, 0.2f, 0.3f},
        {"on the long edge", {5, 5, 1}, {0, 0, -1}, true, 1, 0.5f, 0.5f},
        {"beyond the long edge", {6, 5, 1}, {0, 0, -1}, false, 0, 0, 0},
        {"left of it", {-1, 3, 1}, {0, 0, -1}, false, 0, 0, 0},
        {"parallel", {2, 3, 1}, {1, 0, 0}, false, 0, 0, 0},
    };
    for (const Case& k : cases) {
        float d = 0, u = 0, v = 0;
        EXPECT_EQ(RayHitsTriangle(k.origin, k.direction, &t, &d, &u, &v), k.hit) << k.name;
        // The outputs are compared only on a hit; a miss promises nothing about them.
        if (k.hit) {
            EXPECT_FLOAT_EQ(d, k.t) << k.name;
            EXPECT_FLOAT_EQ(u, k.u) << k.name;
            EXPECT_FLOAT_EQ(v, k.v) << k.name;
        }
    }
}

// For an npc the look follows the level difference d, npc minus player. The spin is 500 + 50 x d a
// second, so d = 2 gives 600 and d = -2 gives 400; at d = -10 the formula would reach 0 and the
// result is held at 50. If either level is missing, d is not used and the look is entry 197 at a
// spin of 100.
TEST_F(WorldDecals, MarkerLooksByTarget) {
    const float dt = 0.1f;
    Actor merchant(UID{1, 0xA0000001u}, kEntityCharacter, true), service(UID{2, 0xA0000001u}, kEntityCharacter, true);
    merchant.flags |= kActorMerchant;
    service.flags |= kActorService;
    Actor other(UID{3, 5}, kEntityCharacter, true);
    struct Case {
        const char* name;
        int playerLevel, npcLevel;
        const char* texture;
        int colour;
        float spin;  // a second
    } npcs[] = {
        {"same level", 10, 10, "dcl_marker1_in", 196, 500},
        {"one below", 10, 11, "dcl_marker1_in", 196, 550},
        {"two above the npc", 12, 10, "dcl_marker1_in", 195, 400},
        {"ten above the npc", 20, 10, "dcl_marker1_in", 194, 50},
        {"npc two above", 10, 12, "dcl_marker1_in", 197, 600},
        {"npc five above", 10, 15, "dcl_marker1_in", 198, 750},
        {"npc without a level", 10, 0, "dcl_marker1_in", 197, 100},
        {"player without a level", 0, 10, "dcl_marker1_in", 197, 100},
    };
    for (const Case& c : npcs) {
        Actor npc(UID{9, 0xA0000000u}, kEntityCharacter, true);
        npc.attributes[kLevelAttribute] = c.npcLevel;
        player_->attributes[kLevelAttribute] = c.playerLevel;
        const MarkerLook look = TargetMarkerLook(&npc, player_.get(), dt);
        EXPECT_STREQ(look.texture, c.texture) << c.name;
        EXPECT_EQ(look.colour, c.colour) << c.name;
        // The look's spin is already multiplied by the frame time: it is the turn for this step,
        // not a rate.
        EXPECT_FLOAT_EQ(look.spin, c.spin * dt) << c.name;
        EXPECT_EQ(look.alpha, 255) << c.name;
    }
    // Targeting oneself gives no texture and zero alpha, so there is nothing to show.
    const MarkerLook self = TargetMarkerLook(player_.get(), player_.get(), dt);
    EXPECT_EQ(self.texture, nullptr);
    EXPECT_EQ(self.alpha, 0);
    // Merchants and service npcs have a fixed look, whatever the levels are.
    for (const Actor* a : {&merchant, &service}) {
        const MarkerLook look = TargetMarkerLook(a, player_.get(), dt);
        EXPECT_STREQ(look.texture, "dcl_marker3_in");
        EXPECT_EQ(look.colour, 192);
        EXPECT_FLOAT_EQ(look.spin, 100 * dt);
    }
    // This actor has no flags, and only the second number of its uid sets it apart from the plain
    // npcs above; that is enough to give it the player's look.
    const MarkerLook player = TargetMarkerLook(&other, player_.get(), dt);
    EXPECT_STREQ(player.texture, "dcl_marker2_in");
    EXPECT_EQ(player.colour, 193);
}

TEST_F(WorldDecals, TheMarkerRingLiesUnderTheTargetInItsColourAndTurns) {
    Actor npc(UID{9, 0xA0000000u}, kEntityCharacter, true);
    npc.sceneObject = reinterpret_cast<V3DOBJECT*>(world_->scene);  // only tested for presence
    ObjectModel model{};
    // The box is 10 wide along x and 12 along y, and the ring takes the larger, hence the width of
    // 12 expected below.
    model.box[0] = -5, model.box[1] = -6, model.box[3] = 5, model.box[4] = 6;
    npc.model = &model;
    npc.Pos = {1, 2, 20};
    world_->target = &npc;

    world_->UpdateTargetMarker(0.1f);  // the option is off
    EXPECT_EQ(world_->markerRing, nullptr);

    g_options = kOptionTargetMarker;
    g_withColours = true;
    // The first update with the option on creates both decals; later updates refill the same
    // marker.
    world_->UpdateTargetMarker(0.1f);
    V3DDECAL* ring = world_->markerRing;
    ASSERT_NE(ring, nullptr);
    ASSERT_NE(world_->markerOverlay, nullptr);
    EXPECT_EQ(ring->texture, textures_["dcl_marker1_in"]);
    EXPECT_EQ(world_->markerOverlay->texture, textures_["dcl_marker"]);
    EXPECT_EQ(ring->width, 12.0f);
    // The ring is the ground under it: a square of 12, coloured with entry 197 (no levels).
    bool flat = false;
    EXPECT_NEAR(Area(ring, &flat), 12.0f * 12.0f, 1e-3f);
    EXPECT_TRUE(flat);
    // Entry 197 gives red (197 - 190) / 10 = 0.7. Then 0.7 x 255 = 178.5 becomes 178 (B2), 0.5 x
    // 255 becomes 127 (7F), and full blue and alpha are FF.
    EXPECT_EQ(ring->vertices[0].colour, 0xFFB27FFFu);  // (0.7, 0.5, 1) x 255, truncated
    EXPECT_EQ(world_->markerOverlay->vertexCount, ring->vertexCount);
    // Without levels the ring spins at 100 a second, so 0.1 s adds 10. The overlay turns the other
    // way by 45 in the same step and wraps below zero to 3600 - 45.
    EXPECT_FLOAT_EQ(g_markerRingAngle, 10.0f);
    EXPECT_FLOAT_EQ(g_markerOverlayAngle, 3600.0f - 45.0f);
    const float u0 = ring->vertices[0].u;
    world_->UpdateTargetMarker(0.1f);
    EXPECT_FLOAT_EQ(g_markerRingAngle, 20.0f);
    EXPECT_NE(world_->markerRing->vertices[0].u, u0);  // the texture turned with the ring

    // Without the colour table the ring is white; a target that carries no marker clears both decals.
    g_withColours = false;
    world_->UpdateTargetMarker(0.1f);
    EXPECT_EQ(world_->markerRing->vertices[0].colour, 0xFFFFFFFFu);
    // The decals stay allocated and are only emptied, so the checks read their vertex counts
    // instead of expecting null pointers.
    npc.flags |= kTargetNoMarker;
    world_->UpdateTargetMarker(0.1f);
    EXPECT_EQ(world_->markerRing->vertexCount, 0);
    EXPECT_EQ(world_->markerOverlay->vertexCount, 0);
    // The world must let go of the target, and the actor of the local model and the borrowed scene
    // pointer, before they go out of scope.
    world_->target = nullptr;
    npc.model = nullptr;
    npc.sceneObject = nullptr;
}

// On ground of another surface class than the open ground the ring is one flat quad: the plane of the four probes'
// normal at their height, laid flat when steeper than about 40 degrees.
TEST_F(WorldDecals, OffTheGroundTheRingIsAFlatQuad) {
    struct Case {
        const char* name;
        float slope;
        float wantRise;  // of a corner's height per unit of x
    } cases[] = {{"gentle", 0.2f, 0.2f}, {"steep", 1.0f, 0.0f}};
    // Slope 0.2 is about 11 degrees, so the quad keeps the tilt and its corners at x = 6 and x =
    // -6 lie 1.2 above and below the middle. Slope 1 is 45 degrees, past the limit, so all four
    // corners stay level.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A plane of class 1 over the open ground, the target standing on it at the origin.
        V3DMODEL* model = Model({Ground(40, 60, c.slope)});
        model->collectFlags = 0x10000;
        const double at[3] = {0, 0, 0};
        V3DOBJECT* plane = V3D_AddModelObject(at, world_->scene, model, nullptr, 0, 0, 0, 0, 0, 0);
        ASSERT_NE(plane, nullptr);
        V3D_ComputeObjectTransform(plane);
        Actor npc(UID{9, 0xA0000000u}, kEntityCharacter, true);
        npc.sceneObject = plane;
        ObjectModel box{};
        box.box[0] = -6, box.box[1] = -6, box.box[3] = 6, box.box[4] = 6;
        npc.model = &box;
        npc.Pos = {0, 0, 60};
        world_->target = &npc;
        g_options = kOptionTargetMarker;
        world_->UpdateTargetMarker(0.1f);
        const V3DDECAL* ring = world_->markerRing;
        ASSERT_NE(ring, nullptr);
        ASSERT_EQ(ring->vertexCount, 4);
        EXPECT_EQ(ring->triangleCount, 2);
        for (int i = 0; i < 4; ++i) {
            // Half of the width 12 is 6 on both axes, although the ring's angle has already
            // advanced: turning moves the texture coordinates and leaves the corners in place.
            EXPECT_FLOAT_EQ(std::fabs(ring->vertices[i].x), 6.0f);
            EXPECT_FLOAT_EQ(std::fabs(ring->vertices[i].y), 6.0f);
            EXPECT_NEAR(ring->vertices[i].z, c.wantRise * ring->vertices[i].x, 1e-3f);
        }
        world_->target = nullptr;
        npc.model = nullptr;
        npc.sceneObject = nullptr;
        // The plane is removed after each row, otherwise the next row's probes would meet two
        // planes crossing at the origin.
        V3D_DeleteSceneObject(plane);
    }
}

// The blob shadow: made once with "dcl_shadow", 0.6 of the model's larger horizontal extent, laid on the ground under
// the actor at the alpha of its distance, then moved with the actor; none too far away or for a model-only actor.
TEST_F(WorldDecals, TheShadowDecalIsMadeOnceUnderTheActorAndFollowsIt) {
    V3DTEXTURE* texture = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(V3D_MatLib_AddTexture(library_, "dcl_shadow", texture, 0, 0, nullptr));
    Actor npc(UID{9, 0xA0000000u}, kEntityCharacter, true);
    npc.model = record_;
    npc.Pos = {0, 0, 20};
    // The distance is kept squared, so 3250 units is stored as its square; at that distance the
    // shadow is at half strength, 127 of 255.
    npc.viewDistanceSq = 3250.0f * 3250.0f;
    const float* box = record_->box;
    const float size = std::max(box[3] - box[0], box[4] - box[1]) * 0.6f;
    ASSERT_GT(size, 0.0f);

    auto* shadow = static_cast<V3DDECAL*>(npc.UpdateShadowDecal(world_->scene));
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(npc.shadowDecal, shadow);
    EXPECT_EQ(shadow->texture, texture);
    EXPECT_FLOAT_EQ(shadow->width, size);
    ASSERT_GT(shadow->triangleCount, 0);
    EXPECT_EQ(V3D_GetDecalAlpha(shadow), 127);

    // A second call returns the same decal and only moves it; the triangles are collected again at
    // the new place, which is still over the ground.
    npc.Pos = {5, -3, 20};
    npc.viewDistanceSq = 0;
    EXPECT_EQ(npc.UpdateShadowDecal(world_->scene), shadow);
    EXPECT_DOUBLE_EQ(shadow->position[0], 5.0);
    EXPECT_DOUBLE_EQ(shadow->position[1], -3.0);
    EXPECT_GT(shadow->triangleCount, 0);
    EXPECT_EQ(V3D_GetDecalAlpha(shadow), 255);

    npc.viewDistanceSq = 3600.0f * 3600.0f;
    EXPECT_EQ(npc.UpdateShadowDecal(world_->scene), nullptr);
    EXPECT_EQ(npc.UpdateShadowDecal(nullptr), nullptr);
    // With the distance back at 0, the null below can only come from the model-only flag.
    npc.viewDistanceSq = 0;
    npc.flags |= kActorModelOnly;
    EXPECT_EQ(npc.UpdateShadowDecal(world_->scene), nullptr);
    npc.model = nullptr;  // the fixture keeps the record
}

TEST_F(WorldDecals, TheDecalPassDrawsShadowsImpactsAndTheMarker) {
    V3DCAMERA camera{};
    camera.view = V3D_IdentityMatrix;
    camera.proj = V3D_IdentityMatrix;
    camera.nearDist = 1, camera.farDist = 1000;
    // Counts the logged device calls whose text begins with the draw call's name; rfind with
    // position 0 only matches at the start. The log must be cleared before each pass that is
    // counted.
    auto draws = [] {
        int n = 0;
        for (const auto& c : gfx::record::GetLog())
            n += c.text.rfind("DrawIndexedPrimitive", 0) == 0;
        return n;
    };
    ASSERT_NE(OnTop(), nullptr);
    Actor npc(UID{9, 0xA0000000u}, kEntityCharacter, true);
    npc.sceneObject = reinterpret_cast<V3DOBJECT*>(world_->scene);
    const double at[3] = {0, 0, 20};
    const float up[3] = {0, 0, 1}, x[3] = {1, 0, 0};
    // The shadow is built by hand and given one triangle larger than itself, so the pass has
    // something to draw without a model or a call to UpdateShadowDecal.
    V3DDECAL* shadow = V3D_CreateDecal(up, nullptr, 10, 10, 60, at, x);
    V3DCOLLECTEDTRI top{};
    const float a[3] = {-20, -20, 0}, b[3] = {20, -20, 0}, c[3] = {0, 20, 0};
    std::copy(a, a + 3, top.corner0), std::copy(b, b + 3, top.corner1), std::copy(c, c + 3, top.corner2);
    V3D_AddDecalTriangles(&top, shadow, 0, 0, 0, 255);
    npc.shadowDecal = shadow;
    world_->characters.Add(&npc);

    gfx::record::ClearLog();
    // This goes through the installed hook, while the later passes call the method directly. No
    // target is set, so the marker adds no draw.
    g_drawDecalPass(world_.get(), &camera);
    EXPECT_EQ(draws(), 2);  // the shadow and the impact

    // Far shadows are not drawn; the scene's switch turns them all off.
    npc.viewDistanceSq = 3600.0f * 3600.0f;
    gfx::record::ClearLog();
    world_->DrawDecalPass(1, &camera);
    EXPECT_EQ(draws(), 1);
    // The pass itself sets the shadow's alpha from the actor's distance, as the 127 shows; this
    // pass is not counted, so the log is left alone.
    npc.viewDistanceSq = 3250.0f * 3250.0f;
    world_->DrawDecalPass(1, &camera);
    EXPECT_EQ(V3D_GetDecalAlpha(shadow), 127);
    npc.viewDistanceSq = 0;
    // The bit is added to the switches already set so that the others keep their values; the
    // distance is back at 0, so the shadow is missing because of the switch alone.
    V3D_SetSceneSwitches(world_->scene, V3D_GetSceneSwitches(world_->scene) | 0x4000);
    gfx::record::ClearLog();
    world_->DrawDecalPass(1, &camera);
    EXPECT_EQ(draws(), 1);
    gfx::record::ClearLog();
    world_->DrawDecalPass(2, &camera);  // other events draw nothing
    EXPECT_EQ(draws(), 0);

    // The actor lives on this test's stack, so it must leave the world's list before it is
    // destroyed.
    world_->characters.Remove(&npc);
    npc.sceneObject = nullptr;  // the actor frees its shadow
}

}  // namespace
