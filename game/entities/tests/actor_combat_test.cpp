// Hit reactions and combat texts: the classification and texts of results, the rise, alpha, font and colour of a text
// by its age, the ten rising texts and the life of a text; the reaction names and who plays them, and what a hit
// on the local player flashes and shakes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/entities/actor.h"
#include "game/entities/actor_combat.h"
#include "game/entities/entity_links.h"
#include "game/entities/flying_models.h"
#include "game/entities/game_world.h"
#include "game/entities/tests/actor_test_support.h"
#include "render/matlib.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "scene/effects/v3d_decal.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "tools/test_rows.h"

namespace {

using actortest::ActorTest;
using actortest::g_clockMs;
using actortest::g_draws;
using actortest::g_gameTime;

// ---- The rules of the texts ----

TEST(CombatTextRules, ClassificationAndText) {
    struct Row {
        int kind, damageType, amount, location;
        char code;
        const char* text;
    };
    const Row rows[] = {
        {9, 44, 30, 0, 'R', "Resisted"},        // kind 9 whatever the type
        {3, 44, 30, 0, 'K', "!Knockdown!"},     // not "30 Explosive"
        {3, 52, 30, 0, 'T', "!Stun!"},
        {0, 35, 0, 0, 'M', "Miss"},
        {0, 35, 0, 1, 'M', "Miss"},             // a miss is never a head shot
        {4, 0, 8, 0, 'S', "8"},
        {6, 0, 14, 0, 'F', "14 Falling"},
        {7, 0, 40, 0, 'C', "40 Critical!"},
        {8, 0, 3, 0, 'G', "3 Glance"},
        {1, 35, 12, 0, 'A', "12 Fire"},         // the table's spelling
        {1, 32, 5, 0, 'A', "5 Slashing"},
        {1, 51, 5, 0, 'A', "5 Disease"},
        {1, 31, 12, 0, 'H', "12"},              // no damage type
        {1, 53, 12, 0, 'H', "12"},
        {1, 0, 0, 0, 'H', ""},                  // a hit of 0 shows nothing
        {1, 35, 12, 1, 'A', "12 Head Shot!"},
        {9, 0, 7, 1, 'R', "7 Head Shot!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.kind << "/" << row.damageType << "/" << row.location);
        CombatText entry;
        entry.code = ClassifyCombatText(row.kind, row.damageType);
        entry.damageType = uint8_t(row.damageType);
        entry.amount = uint16_t(row.amount);
        entry.location = row.location;
        EXPECT_EQ(entry.code, row.code);
        char text[64];
        FormatCombatText(entry, text, sizeof text);
        EXPECT_STREQ(text, row.text);
    }
    char small[4];
    CombatText critical;
    critical.code = 'C';
    critical.amount = 12345;
    FormatCombatText(critical, small, sizeof small);
    EXPECT_STREQ(small, "123");
}

// rise = (age - 35 k) / (26 - 1.2 k) whole pixels; alpha = |255 - rise x 255 / 250|, not drawn above 255 or at 0.
TEST(CombatTextRules, RiseAndAlpha) {
    struct Row {
        float age;
        int k, rise, alpha;
    };
    const Row rows[] = {
        {531, 1, 20, 235},    // 496 / 24.8
        {35, 1, 0, 255},      // not risen yet
        {20, 1, 0, 255},      // (20 - 35) / 24.8 truncates to 0
        {0, 2, -2, -1},       // still below its start: alpha above 255
        {6235, 1, 250, -1},   // fully faded: alpha 0
        {4000, 10, 260, 10},  // past 250 the alpha comes back
        {1400, 10, 75, 179},  // (1400 - 350) / 14
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.age << "/" << row.k);
        EXPECT_EQ(CombatTextRise(row.age, row.k), row.rise);
        EXPECT_EQ(CombatTextAlpha(row.rise), row.alpha);
    }
}

TEST(CombatTextRules, FontByAge) {
    const std::pair<float, int> rows[] = {{0, -1},   {60, -1},  {61, 0},  {120, 0}, {121, 1}, {181, 2},
                                          {241, 3},  {360, 3},  {361, 4}, {419, 4}, {420, 3}, {4999, 3}};
    for (auto [age, font] : rows)
        EXPECT_EQ(CombatTextFont(age), font) << age;
}

TEST(CombatTextRules, Palettes) {
    struct Row {
        char code;
        int location;
        bool byPlayer, onPlayer;
        int palette;
    };
    const Row rows[] = {
        {'M', 0, true, false, 55}, {'R', 0, false, true, 55}, {'A', 0, false, true, 58}, {'H', 0, false, true, 53},
        {'A', 0, true, false, 57}, {'H', 0, true, false, 52}, {'C', 0, true, false, 52}, {'A', 0, false, false, 54},
        {'R', 1, true, false, 52},  // shown as a head shot, coloured as one
    };
    for (const Row& row : rows) {
        CombatText entry;
        entry.code = row.code;
        entry.damageType = 35;
        entry.amount = 12;
        entry.location = row.location;
        entry.byLocalPlayer = row.byPlayer;
        EXPECT_EQ(CombatTextPalette(entry, row.onPlayer), row.palette) << row.code << row.location;
    }
}

// ---- Texts on an actor ----

class ActorCombat : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        world_ = std::make_unique<GameWorld>();
        world_->scene = V3D_CreateScene();
        SetGameWorld(world_.get());
    }
    void TearDown() override {
        actors_.clear();
        SetGameWorld(nullptr);
        world_.reset();
        ActorTest::TearDown();
    }
    Actor* Placed(UID id = UID{1, 0xA0000001u}) {
        Actor* a = MakeActor(Set(), true, id);
        a->sceneObject = &V3D_NullObject;
        a->inView = 1;
        return a;
    }
    std::unique_ptr<GameWorld> world_;
};

TEST_F(ActorCombat, AddCombatTextClassifiesAndMarksTheParties) {
    Actor* a = Placed();
    Actor* player = Placed(UID{1, 1});
    player->localPlayer = true;
    a->groupRelation = 3;
    g_clockMs = 250.0f;
    a->AddCombatText(player, 1, 35, 12, 0);
    a->AddCombatText(nullptr, 0, 0, 0, 0);
    ASSERT_NE(a->combatTexts, nullptr);
    const auto& list = a->combatTexts->entries;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].code, 'M');  // newest first
    EXPECT_FALSE(list[0].byLocalPlayer);
    EXPECT_TRUE(list[0].group);
    EXPECT_EQ(list[1].code, 'A');
    EXPECT_TRUE(list[1].byLocalPlayer);
    EXPECT_FALSE(list[1].group);
    EXPECT_EQ(list[1].created, 250.0f);
}

// Ten texts rise at once; the eleventh and twelfth wait until earlier ones expire, exactly after 5000 ms.
TEST_F(ActorCombat, TenRiseAndTheRestWait) {
    Actor* a = Placed();
    for (int i = 0; i < 2; ++i)
        a->AddCombatText(nullptr, 1, 0, 100 + i, 0);
    g_clockMs = 1000.0f;
    for (int i = 0; i < 10; ++i)
        a->AddCombatText(nullptr, 1, 0, i, 0);
    g_clockMs = 1100.0f;
    a->DrawCombatText();
    auto& list = a->combatTexts->entries;
    ASSERT_EQ(list.size(), 12u);
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(list[i].startedFlag, i < 10) << i;
    g_clockMs = 5000.0f;  // the two oldest are exactly 5000 ms old: kept
    a->DrawCombatText();
    EXPECT_EQ(list.size(), 12u);
    EXPECT_FALSE(list[10].startedFlag);
    g_clockMs = 5000.5f;
    a->DrawCombatText();
    EXPECT_EQ(list.size(), 10u);
    g_clockMs = 6000.5f;  // the ten go; nothing is left, and the list with them
    a->DrawCombatText();
    EXPECT_EQ(a->combatTexts, nullptr);
}

// A flood of results keeps a bounded list of the newest texts.
TEST_F(ActorCombat, FloodIsBounded) {
    Actor* a = Placed();
    for (int i = 0; i < 1000; ++i)
        a->AddCombatText(nullptr, 1, 0, i, 0);
    ASSERT_LE(a->combatTexts->entries.size(), 64u);
    EXPECT_EQ(a->combatTexts->entries.front().amount, 999);
}

// ---- Reactions ----

TEST_F(ActorCombat, WeaponReactionNamesAndDeadActors) {
    Actor* a = Placed();
    a->variantCounts[2] = 3;
    // A dead actor shows nothing and keeps its flags.
    a->animationFlags = kAnimDead;
    a->PlayHitReaction(150, 1, nullptr, true, 0);
    EXPECT_EQ(a->animationFlags, uint32_t(kAnimDead));
    EXPECT_EQ(a->lastReactionTime, 0.0f);
    // The special reaction 150 and the variants below it.
    a->animationFlags = 0;
    g_clockMs = 77.0f;
    a->PlayHitReaction(150, 1, nullptr, true, 0);
    EXPECT_EQ(a->animationFlags, uint32_t(kAnimCombatIdle));
    EXPECT_EQ(a->lastReactionTime, 77.0f);
    // Without a weapon: kinds 1, 4, 7, 8 queue "uar01" a quarter second later with the amount and kind.
    g_gameTime = 3.0;
    a->PlayHitReaction(40, 7, nullptr, false, 1);
    ASSERT_EQ(world_->pendingReactions.size(), 1u);
    const PendingReaction* r = world_->pendingReactions[0];
    EXPECT_STREQ(r->name, "uar01");
    EXPECT_EQ(r->amount, 40);
    EXPECT_EQ(r->hitKind, 7);
    EXPECT_EQ(r->blood, 1);
    EXPECT_DOUBLE_EQ(r->dueTime, 3.25);
    a->PlayHitReaction(40, 2, nullptr, false, 1);  // another kind: nothing
    a->PlayHitReaction(160, 1, nullptr, false, 1);  // a special one: half a second, without amount or kind
    ASSERT_EQ(world_->pendingReactions.size(), 2u);
    EXPECT_DOUBLE_EQ(world_->pendingReactions[1]->dueTime, 3.5);
    EXPECT_EQ(world_->pendingReactions[1]->amount, 0);
    // Out of view beyond 800 units nothing is queued.
    a->inView = 0;
    a->viewDistanceSq = 801.0f * 801.0f;
    a->PlayHitReaction(40, 1, nullptr, false, 1);
    EXPECT_EQ(world_->pendingReactions.size(), 2u);
}

// A scheduled hit reaction arrives after the time the hit needs to cross the distance (15000 units/s).
TEST_F(ActorCombat, ScheduledReactionWaitsForTheHit) {
    Actor* a = Placed();
    Actor* shooter = Placed(UID{2, 0xA0000002u});
    shooter->Pos.x = a->Pos.x + 3000;
    g_gameTime = 10.0;
    a->ScheduleHitReaction(0, 7, shooter, 1);
    a->ScheduleHitReaction(0, 3, shooter, 1);  // only kinds 1, 7 and 8 react
    ASSERT_EQ(world_->pendingReactions.size(), 1u);
    EXPECT_NEAR(world_->pendingReactions[0]->dueTime, 10.2, 1e-9);
    EXPECT_EQ(world_->pendingReactions[0]->target, shooter);
}

// A hit on the local player flashes the edge it came from and shakes the camera by its share of the maximum.
TEST_F(ActorCombat, LocalPlayerHitFlashesAndShakes) {
    static std::vector<std::vector<float>> s_calls;
    s_calls.clear();
    WorldUiLink().startEdgeFlash = [](int edge, int percent) { s_calls.push_back({0, float(edge), float(percent)}); };
    CameraLink().shakeFromEdge = [](int edge, float strength, float seconds) {
        s_calls.push_back({1, float(edge), strength, seconds});
    };
    EntityShell().keyboardLightingHit = [](int intensity) { s_calls.push_back({2, float(intensity)}); };
    Actor* player = Placed(UID{1, 1});
    player->localPlayer = true;
    player->attributes[10] = 0;
    player->attributes[13] = 400;  // used while attribute 10 is 0
    Actor* shooter = Placed(UID{2, 0xA0000002u});
    shooter->Pos.y = player->Pos.y - 1000;
    g_draws = {0};
    player->ApplyHitReaction("uar01", shooter, 0, 1, 100);
    ASSERT_EQ(s_calls.size(), 3u);
    // The edge flash, the keyboard lighting, the camera shake, in that order.
    EXPECT_EQ(s_calls[0][0], 0.0f);
    EXPECT_EQ(s_calls[0][2], 25.0f);          // 100 of 400
    EXPECT_EQ(s_calls[1][0], 2.0f);
    EXPECT_EQ(s_calls[1][1], 63.0f);          // 25 x 2.55
    EXPECT_EQ(s_calls[2][0], 1.0f);
    EXPECT_EQ(s_calls[2][1], s_calls[0][1]);  // the shake takes the flash's edge
    EXPECT_FLOAT_EQ(s_calls[2][2], 4.5f);     // 25 / 10 + 2
    EXPECT_FLOAT_EQ(s_calls[2][3], 4.5f / 100 + 0.1f);
    // From the opposite side the other edge flashes.
    const float firstEdge = s_calls[0][1];
    shooter->Pos.y = player->Pos.y + 1000;
    s_calls.clear();
    player->ApplyHitReaction("uar01", shooter, 0, 1, 100);
    ASSERT_FALSE(s_calls.empty());
    // Heading 0: the side angle is 2700, so a hit travelling along +y comes from 1800 (edge 2), along -y from 0
    // (edge 3).
    EXPECT_EQ(firstEdge, 2.0f);
    EXPECT_EQ(s_calls[0][1], 3.0f);
    // Half the maximum gives brightness 127; the maximum and beyond 254.
    for (const auto& [amount, brightness] : {std::pair{200, 127.0f}, {400, 254.0f}, {900, 254.0f}}) {
        s_calls.clear();
        player->ApplyHitReaction("uar01", shooter, 0, 1, amount);
        ASSERT_EQ(s_calls.size(), 3u);
        EXPECT_EQ(s_calls[1][1], brightness) << amount;
    }
}

// The second blood routine: a hit with blood leaves a pool of the world's "dcl_blood" under the struck actor; without
// blood, or without that texture, there is none (and never a scorch mark in its place).
TEST_F(ActorCombat, BloodPoolsUnderTheStruckActor) {
    struct Row {
        const char* what;
        int blood;
        bool bloodTexture;
        size_t decals;
    };
    const Row rows[] = {
        {"blood, with its texture", 1, true, 1},
        {"no blood", 0, true, 0},
        {"blood, only the scorch texture", 1, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        V3DMATLIB* library = Library();
        for (const char* name : {"dcl_scorch", "dcl_blood"}) {
            if (std::strcmp(name, "dcl_blood") == 0 && !row.bloodTexture)
                continue;
            ASSERT_TRUE(V3D_MatLib_AddTexture(library, name, V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8)), 0,
                                              0, nullptr));
        }
        V3D_SetSceneMatLib(world_->scene, library);
        Actor* struck = Placed(UID{3, 0xA0000003u});
        struck->SetPosition(40.0, -20.0, 5.0);
        Actor* shooter = Placed(UID{4, 0xA0000004u});
        shooter->SetPosition(540.0, -20.0, 5.0);
        g_draws = {0};
        struck->ApplyHitReaction("uar01", shooter, row.blood, 1, 10);
        ASSERT_EQ(world_->decalList.size(), row.decals);
        if (row.decals) {
            EXPECT_EQ(world_->decalList[0].material, "blood");
            const V3DDECAL* decal = world_->decalList[0].slot->decal;
            ASSERT_NE(decal, nullptr);
            // Under the struck actor, not at the impact (which moved out towards the shooter).
            EXPECT_DOUBLE_EQ(decal->position[0], 40.0);
            EXPECT_DOUBLE_EQ(decal->position[1], -20.0);
        }
        world_->FreeDecals();
        V3D_SetSceneMatLib(world_->scene, nullptr);
        actors_.clear();
    }
}

}  // namespace
