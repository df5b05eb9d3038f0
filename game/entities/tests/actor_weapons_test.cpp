// Actor weapons in a world with a scene: the hand queries with the local player's two-handed pistol, the shot target
// and its removal callback whichever goes first, the tracer step over a burst and after a pause, the landing pick on
// a target (its own object made pickable, "flesh" for a character's unnamed surface), the instant impact of a target
// closer than the tracer's length, and the impact sound names with their fallback.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/entities/game_world.h"
#include "game/entities/tests/actor_test_support.h"
#include "game/entities/weapon_type.h"
#include "platform/audio/audio.h"
#include "platform/audio/record/record_backend.h"
#include "render/matlib.h"
#include "scene/v3d_object.h"
#include "scene/v3d_queries.h"
#include "sound/sound.h"
#include "sound/sound_mgr.h"
#include "sound/sound_program.h"
#include "tools/sound_program_writer.h"

namespace {

using actortest::ActorTest;

WeaponType g_pistol, g_rifle, g_grenade, g_sword, g_shotgun;
uint32_t g_gearProperties = 0;
bool g_gearItem = false;
ObjectModel* g_tracerModel = nullptr;
std::vector<std::string> g_effects;

WeaponType Type(const char* name, uint8_t flags, uint8_t more = 0, int32_t tracer = 0, uint8_t step = 0) {
    WeaponType t;
    t.name = name;
    t.flags = flags;
    t.moreFlags = more;
    t.tracerId = tracer;
    t.tracerStep = step;
    return t;
}

class WeaponsTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        g_pistol = Type("pistol", kWeaponPistol, 0, 5, 1);
        g_rifle = Type("rifle", kWeaponRifle | kWeaponTwoHanded, 0, 5, 3);
        g_grenade = Type("grenade", kWeaponGrenade);
        g_sword = Type("sword", 0, kWeaponMelee1);
        g_shotgun = Type("shotgun", kWeaponShotgun | kWeaponTwoHanded, kWeaponHeavy | kWeaponRocket);
        g_gearItem = false;
        g_gearProperties = 0;
        g_effects.clear();
        g_tracerModel = record_;  // a body 20 units long: tracers start 170 units out
        ActorLink().findWeaponType = [](const char* n) -> const WeaponType* {
            for (const WeaponType* t : {&g_pistol, &g_rifle, &g_grenade, &g_sword, &g_shotgun})
                if (n && t->name == n)
                    return t;
            return nullptr;
        };
        ActorLink().gearWeaponItem = [](uint32_t* properties, int32_t* charges) {
            *properties = g_gearProperties;
            *charges = 1;
            return g_gearItem;
        };
        ResourceLink().modelById = [](int32_t id) { return id == 5 || id == 2181 ? g_tracerModel : nullptr; };
        ResourceLink().addParticleEffectAt = [](V3DSCENE*, const char* name, const double*, const float*,
                                                V3DOBJECT*) -> void* {
            g_effects.push_back(name);
            return nullptr;
        };
        // "cloth" names its surface; "stone" reports none.
        V3D_MatLib_Add(modelLib_, V3D_ML_MATERIALS, "cloth", V3D_NewMaterial(nullptr));
        V3D_MatLib_FindMaterial(modelLib_, "cloth")->surfaceName = "cloth";
        world_ = std::make_unique<GameWorld>();
        world_->scene = scene_;
        world_->listsMade = true;
        SetGameWorld(world_.get());
    }
    void TearDown() override {
        actors_.clear();
        world_->ResetObjectList();
        SetGameWorld(nullptr);
        world_->scene = nullptr;
        world_.reset();
        ActorTest::TearDown();
    }
    // An actor with a hand's type (by name) and, when given, a scene object at the position: a box 200 units tall
    // whose faces carry the material (none when empty).
    Actor* Armed(const char* right, const double* at = nullptr, const char* material = "stone") {
        Actor* a = MakeActor(nullptr);
        a->rightWeaponType = WeaponTypes::Find(right);
        a->leftWeaponType = WeaponTypes::Find("barehanded");
        if (at) {
            static const float kTall[6] = {-10, -10, 0, 10, 10, 200};
            modelwriter::Node node = objtest::BoxNode("base", "", kTall);
            // A bounding sphere (the writer leaves it empty, which the segment pick's culling would reject).
            const float sphere[5] = {0, 0, 100, 110, 110 * 110};
            std::copy(sphere, sphere + 5, node.sphere);
            a->sceneObject = Add(Model({node}, {material}), at);
            V3D_SetObjectUserData(a->sceneObject, reinterpret_cast<intptr_t>(static_cast<SceneInstance*>(a)));
            a->Pos = {at[0], at[1], at[2]};
            V3D_FlushObjectUpdates(scene_);
        }
        return a;
    }
    SpawnedModel* LastTracer() { return world_->effectModels.empty() ? nullptr : world_->effectModels.back(); }

    std::unique_ptr<GameWorld> world_;
};

// ---- Hand queries ----

struct GripRow {
    const char* name;
    const char* right;
    bool local, gearItem;
    uint32_t properties;
    bool twoHanded, grenade, shotgun, heavy, rocket, meleeRight, rangedRight;
};

TEST_F(WeaponsTest, HandQueriesFollowTheTypesAndTheLocalPlayersPistolGrip) {
    const GripRow rows[] = {
        {"another's pistol", "pistol", false, true, 1u << 26, false, false, false, false, false, false, true},
        {"own pistol, item bit 26", "pistol", true, true, 1u << 26, true, false, false, false, false, false, true},
        {"own pistol, other bits", "pistol", true, true, ~(1u << 26), false, false, false, false, false, false, true},
        {"own pistol, no item", "pistol", true, false, 1u << 26, false, false, false, false, false, false, true},
        {"two-handed rifle", "rifle", false, false, 0, true, false, false, false, false, false, true},
        {"grenade", "grenade", false, false, 0, true, true, false, false, false, false, false},
        {"sword", "sword", false, false, 0, false, false, false, false, false, true, false},
        {"shotgun", "shotgun", false, false, 0, true, false, true, true, true, false, true},
        {"bare hands", "barehanded", true, true, 1u << 26, false, false, false, false, false, true, false},
    };
    for (const GripRow& r : rows) {
        SCOPED_TRACE(r.name);
        Actor* a = Armed(r.right);
        a->localPlayer = r.local;
        g_gearItem = r.gearItem;
        g_gearProperties = r.properties;
        EXPECT_EQ(a->IsTwoHandedGrip(), r.twoHanded);
        EXPECT_EQ(a->IsGrenadeWeapon(), r.grenade);
        EXPECT_EQ(a->IsShotgunWeapon(), r.shotgun);
        EXPECT_EQ(a->IsHeavyWeapon(), r.heavy);
        EXPECT_EQ(a->IsRocketWeapon(), r.rocket);
        EXPECT_EQ(a->IsMeleeWeapon(27), r.meleeRight);
        EXPECT_EQ(a->IsRangedWeapon(27), r.rangedRight);
        // Only hands 27 and 28 answer.
        EXPECT_FALSE(a->IsMeleeWeapon(26));
        EXPECT_FALSE(a->IsRangedWeapon(29));
        EXPECT_TRUE(a->IsBarehanded(28));
    }
}

// ---- The shot target ----

TEST_F(WeaponsTest, TheShotTargetGoesWithItsObjectAndTheCallbackWithTheShooter) {
    const double near[3] = {500, 0, 0};
    Actor* shooter = Armed("rifle");
    Actor* target = Armed("barehanded", near);
    shooter->QueueShot(28, target, true, true);
    EXPECT_EQ(shooter->shotTarget, target);
    EXPECT_NE(shooter->shotTargetCallback, nullptr);
    EXPECT_EQ(shooter->activeWeaponSlot, 28u);
    EXPECT_EQ(shooter->shotPending, 1);
    EXPECT_EQ(shooter->shotHit, 1);
    // The target's object goes first: the shooter forgets it.
    V3D_DeleteSceneObject(target->sceneObject);
    target->sceneObject = nullptr;
    EXPECT_EQ(shooter->shotTarget, nullptr);
    EXPECT_EQ(shooter->shotTargetCallback, nullptr);

    // The shooter goes first: its callback leaves the target's object, whose later removal calls nobody.
    Actor* other = Armed("barehanded", near);
    auto doomed = std::make_unique<Actor>(UID{9, 0xA0000009u}, kEntityCharacter, true);
    doomed->QueueShot(255, other, true, false);
    ASSERT_NE(doomed->shotTargetCallback, nullptr);
    EXPECT_EQ(doomed->activeWeaponSlot, 27u);  // hand 255 keeps the slot
    doomed.reset();
    V3D_DeleteSceneObject(other->sceneObject);
    other->sceneObject = nullptr;

    // The local player as target gets no callback; a fired shot drops its target.
    Actor* player = Armed("barehanded", near);
    player->localPlayer = true;
    shooter->QueueShot(27, player, true, false);
    EXPECT_EQ(shooter->shotTarget, player);
    EXPECT_EQ(shooter->shotTargetCallback, nullptr);
    shooter->FireShot(255, 0xffff, false, false);
    EXPECT_EQ(shooter->shotTarget, nullptr);
    EXPECT_EQ(shooter->shotPending, 0);
}

// ---- Tracers ----

TEST_F(WeaponsTest, TracerStepThreeShowsEveryThirdShotOfABurstAndRestartsAfterAPause) {
    Actor* npc = Armed("rifle");  // TRACERSTEP 3
    auto shoot = [&](double time) {
        actortest::g_gameTime = time;
        const size_t before = world_->effectModels.size();
        npc->QueueShot(27, nullptr, true, false);
        npc->FireShot(255, 0xffff, false, false);
        EXPECT_EQ(world_->effectModels.size(), before + 1);
        SpawnedModel* tracer = LastTracer();
        return tracer && tracer->sceneObject && !(tracer->sceneObject->flags & V3D_OBJF_HIDDEN);
    };
    actortest::g_gameTime = 10;
    const bool expected[] = {true, false, false, true, false, false, true};
    for (int shot = 0; shot < 7; ++shot) {
        SCOPED_TRACE(shot + 1);
        EXPECT_EQ(shoot(10 + 0.5 * shot), expected[shot]);
    }
    // 2.1 s later the count starts again: shown, then hidden.
    EXPECT_TRUE(shoot(13 + 2.1));
    EXPECT_FALSE(shoot(13 + 2.2));
    // Without a pending shot an actor other than the local player fires nothing.
    npc->FireShot(255, 0xffff, false, false);
    EXPECT_EQ(world_->effectModels.size(), 9u);
}

TEST_F(WeaponsTest, AWeaponWithoutTracerUsesTheDefaultIdAndHidesIt) {
    g_rifle.tracerId = 0;
    Actor* npc = Armed("rifle");
    npc->QueueShot(27, nullptr, true, false);
    npc->FireShot(255, 0xffff, false, false);
    SpawnedModel* tracer = LastTracer();
    ASSERT_NE(tracer, nullptr);
    EXPECT_EQ(tracer->modelId, 2181);
    EXPECT_NE(tracer->sceneObject->flags & V3D_OBJF_HIDDEN, 0u);
    EXPECT_EQ(tracer->approachSound, "tracer_2181");
    // The configured default replaces 2181; an equipment entry's own tracer replaces the type's.
    EntityShell().configValue = [](const char* key) -> const char* {
        return std::strcmp(key, "TracerID") == 0 ? "5" : nullptr;
    };
    npc->QueueShot(27, nullptr, true, false);
    npc->FireShot(255, 0xffff, false, false);
    EXPECT_EQ(LastTracer()->modelId, 5);
    npc->CreateEquipment();
    npc->equipment[27].tracerId = 2181;
    npc->QueueShot(27, nullptr, true, false);
    npc->FireShot(255, 0xffff, false, false);
    EXPECT_EQ(LastTracer()->modelId, 2181);
    EXPECT_EQ(LastTracer()->sceneObject->flags & V3D_OBJF_HIDDEN, 0u);
}

// ---- Landing ----

TEST_F(WeaponsTest, AHitLandsOnItsTargetAndFliesForTheDistanceLeft) {
    const double far[3] = {1000, 0, 0};
    Actor* npc = Armed("rifle");
    Actor* target = Armed("barehanded", far);
    // Actors' objects are not pickable by other picks; the shot's own pick makes its target pickable.
    target->sceneObject->flags |= V3D_OBJF_NO_COLLIDE;
    npc->QueueShot(27, target, true, true);
    npc->FireShot(255, 0xffff, true, false);
    SpawnedModel* tracer = LastTracer();
    ASSERT_NE(tracer, nullptr);
    EXPECT_NE(target->sceneObject->flags & V3D_OBJF_NO_COLLIDE, 0u);  // restored
    // A character's surface without a material is flesh.
    EXPECT_EQ(tracer->material, "flesh");
    EXPECT_EQ(tracer->endSound, "impact_5");  // no "impact_5_flesh" sound
    EXPECT_TRUE(tracer->decal);
    // On the target, on the line from the muzzle (z 150) to its chest (z 100); the tracer starts 170 units out and
    // flies the rest of the way to it at 15000 units a second.
    const double* end = tracer->endPosition;
    EXPECT_GT(end[0], 980.0);
    EXPECT_LE(end[0], 1010.0);
    EXPECT_NEAR(end[2], 150.0 - end[0] * 0.05, 0.01);
    const double flight = std::sqrt(end[0] * end[0] + (150.0 - end[2]) * (150.0 - end[2])) - 170.0;
    EXPECT_NEAR(tracer->lifetime, flight / 15000.0, 1e-5);
    EXPECT_NEAR(tracer->position[0], 170.0 * 1000.0 / std::sqrt(1000.0 * 1000.0 + 50.0 * 50.0), 0.01);

    // A miss does not pick the target: the tracer flies its full time over nothing.
    npc->QueueShot(27, target, true, false);
    npc->FireShot(255, 0xffff, true, false);
    EXPECT_EQ(LastTracer()->material, "");
    EXPECT_FALSE(LastTracer()->decal);
    EXPECT_NEAR(LastTracer()->lifetime, (std::sqrt(1000.0 * 1000.0 + 50.0 * 50.0) - 170.0) / 15000.0, 1e-4);

    // A surface that names its material keeps it.
    Actor* crate = Armed("barehanded", far, "cloth");
    V3D_DeleteSceneObject(target->sceneObject);
    target->sceneObject = nullptr;
    npc->QueueShot(27, crate, true, true);
    npc->FireShot(255, 0xffff, false, false);
    EXPECT_EQ(LastTracer()->material, "cloth");
    EXPECT_FALSE(LastTracer()->decal);  // no impact effects asked
}

TEST_F(WeaponsTest, ATargetCloserThanTheTracerIsHitAtOnce) {
    const double near[3] = {100, 0, 0};
    Actor* npc = Armed("rifle");
    Actor* target = Armed("barehanded", near);
    npc->QueueShot(27, target, true, true);
    npc->FireShot(255, 0xffff, true, false);
    EXPECT_TRUE(world_->effectModels.empty());
    // The explosion of the material, then the plain one.
    EXPECT_EQ(g_effects, (std::vector<std::string>{"exp00_flesh", "exp00"}));
}

// ---- Impact sounds ----

class ImpactSoundsTest : public WeaponsTest {
protected:
    void SetUp() override {
        WeaponsTest::SetUp();
        ASSERT_TRUE(audio::SelectBackend("record"));
        audio::record::Reset();
        std::vector<std::pair<std::string, std::string>> programs;
        const std::string wait = sound_tools::Code().Op(4).I(5000).I(5000).Op(0).bytes();
        for (const char* n : {"impact_5_metal", "impact_5"})
            programs.push_back({n, sound_tools::Program({{n}, wait, 3000.0f, {}})});
        dir_.Write("sounds.kxm", "");
        dir_.Write("a.wav", std::string("RIFF") + std::string(60, 'x'));
        Sound_SetPath(dir_.path().c_str());
        dir_.Write("sounds/sonmarch._ar", sound_tools::Archive(programs));
        char error[256];
        ASSERT_NE(SoundMgr::Init(error, sizeof error, nullptr), nullptr) << error;
    }
    void TearDown() override {
        SoundMgr::Shutdown();
        Sound_SetPath(nullptr);
        audio::record::Reset();
        audio::SelectBackend("openal");
        WeaponsTest::TearDown();
    }
};

TEST_F(ImpactSoundsTest, TheMaterialsSoundFallsBackToThePlainOneOnlyForAHit) {
    struct Row {
        const char* material;
        bool hit;
        const char* sound;
    };
    const Row rows[] = {
        {"metal", true, "impact_5_metal"},
        {"metal", false, "impact_5_metal"},
        {"flesh", true, "impact_5"},
        {"flesh", false, "impact_5_flesh"},
        {"", true, "impact_5"},
        {"", false, "impact_5"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.material) + (r.hit ? " hit" : " miss"));
        EXPECT_EQ(Actor::ImpactSoundName(5, r.material, r.hit), r.sound);
    }
}

// ---- The local player's shots ----

struct FireReport {
    int hand = 0, value = 0, surface = -1;
    double muzzle[3] = {};
    float direction[3] = {};
    bool camera = false;
};
std::vector<FireReport> g_reports;
int g_projectilesTold = 0;

TEST_F(WeaponsTest, TheLocalPlayersShotsAreReportedAndTheProjectileOverrideFlies) {
    g_reports.clear();
    g_projectilesTold = 0;
    ActorLink().reportFire = [](int hand, int value, const double* muzzle, const float* direction, int surface,
                                bool camera) {
        FireReport r;
        r.hand = hand, r.value = value, r.surface = surface, r.camera = camera;
        std::copy(muzzle, muzzle + 3, r.muzzle);
        std::copy(direction, direction + 3, r.direction);
        g_reports.push_back(r);
    };
    ActorLink().projectileFired = [](const double*, const float*) { ++g_projectilesTold; };
    Actor* player = Armed("rifle");
    player->localPlayer = true;
    player->Pos = {100, 200, 300};
    // The player's own firing code: no pending flag needed, its hand and report value go to the server.
    player->FireShot(27, 7, false, false);
    ASSERT_EQ(g_reports.size(), 1u);
    const FireReport& r = g_reports[0];
    EXPECT_EQ(r.hand, 27);
    EXPECT_EQ(r.value, 7);
    EXPECT_EQ(r.surface, 0);
    EXPECT_FALSE(r.camera);
    // 150 above the feet without a muzzle node.
    EXPECT_EQ(r.muzzle[0], 100.0);
    EXPECT_EQ(r.muzzle[1], 200.0);
    EXPECT_EQ(r.muzzle[2], 450.0);
    EXPECT_NEAR(r.direction[0] * r.direction[0] + r.direction[1] * r.direction[1], 1.0f, 1e-5f);
    EXPECT_EQ(r.direction[2], 0.0f);
    EXPECT_EQ(world_->effectModels.size(), 1u);
    // The actor's update (hand 255) reports nothing.
    player->FireShot(255, 0xffff, false, false);
    EXPECT_EQ(g_reports.size(), 1u);

    // The projectile override (model, speed, tenths of a second, flags with bit 0): a projectile instead of a
    // tracer, its flags with 0x800 added, and the player told.
    world_->SetWeaponState(5, 3000, 15, 1);
    player->FireShot(27, 8, true, false);
    ASSERT_EQ(world_->projectileModels.size(), 1u);
    EXPECT_EQ(world_->effectModels.size(), 2u);
    const SpawnedModel* p = world_->projectileModels[0];
    EXPECT_EQ(p->modelId, 5);
    EXPECT_EQ(p->options, 0x801u);
    EXPECT_NEAR(std::sqrt(p->velocity[0] * p->velocity[0] + p->velocity[1] * p->velocity[1]), 3000.0, 0.01);
    EXPECT_EQ(g_projectilesTold, 1);
    // Without flag bit 0 the override's model flies as a tracer at its speed and for its time.
    world_->SetWeaponState(5, 3000, 15, 0);
    player->FireShot(27, 9, false, false);
    EXPECT_EQ(world_->projectileModels.size(), 1u);
    ASSERT_EQ(world_->effectModels.size(), 3u);
    EXPECT_FLOAT_EQ(LastTracer()->lifetime, 1.5f);  // no distance known: the override's time
    EXPECT_NEAR(std::sqrt(LastTracer()->velocity[0] * LastTracer()->velocity[0] +
                          LastTracer()->velocity[1] * LastTracer()->velocity[1]),
                3000.0, 0.01);
    // A grenade ignores the override.
    player->rightWeaponType = WeaponTypes::Find("grenade");
    player->FireShot(27, 10, false, false);
    EXPECT_EQ(world_->projectileModels.size(), 1u);
    EXPECT_EQ(g_reports.size(), 4u);
}

}  // namespace
