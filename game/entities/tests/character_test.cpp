// Characters: the appearance record both ways, the skin tint index, part selection through a fake asset cache
// (heads with their fall-backs, hair, collar, accessories), part instances with their counters, the skeleton change,
// eye heights and the replaced operations.
#include <array>
#include <map>
#include <string>

#include "game/entities/animation_controller.h"
#include "game/entities/character.h"
#include "game/entities/tests/actor_test_support.h"

namespace {

using actortest::ActorTest;

// The fake cache: "<skeleton>_<part>" keys to records; a head that is missing falls back to the cached head 000, as
// the asset cache's part loader does.
std::map<std::string, ObjectModel*> g_cache;
std::vector<ObjectModel*> g_queued;
std::array<int, 4> g_counters{};
int g_loads = 0;

std::string PartName(int number, int kind) {
    static const char* const kNames[] = {"head%03d", "hair%02d", "collar%02d", "fhair%02d", "fp_%02d"};
    char name[32];
    std::snprintf(name, sizeof name, kNames[kind], number);
    return name;
}

class CharacterTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        g_cache.clear();
        g_queued.clear();
        g_counters = {};
        g_loads = 0;
        ResourceLink().loadCharacterPart = [](int number, int kind, const char* skeleton, VFDIR*) -> ObjectModel* {
            ++g_loads;
            auto it = g_cache.find(std::string(skeleton) + "_" + PartName(number, kind));
            if (it != g_cache.end())
                return it->second;
            if (kind == 0) {
                it = g_cache.find(std::string(skeleton) + "_head000");
                return it != g_cache.end() ? it->second : nullptr;
            }
            return nullptr;
        };
        ResourceLink().findCharacterPart = [](const char* skeleton, const char* part) -> ObjectModel* {
            auto it = g_cache.find(std::string(skeleton) + "_" + part);
            return it != g_cache.end() ? it->second : nullptr;
        };
        ResourceLink().queueBoltonForRemoval = [](ObjectModel* m) { g_queued.push_back(m); };
        ResourceLink().countPartInstance = [](int counter, int delta) { g_counters[size_t(counter)] += delta; };
    }
    void TearDown() override {
        for (ObjectModel* m : parts_)
            FreeModel(m, true);
        parts_.clear();
        ActorTest::TearDown();
    }
    // A writer-made part model cached under the key.
    ObjectModel* Part(const std::string& key) {
        ObjectModel* m = LoadModel(nullptr, "wolf.v3c", false, false);
        EXPECT_NE(m, nullptr);
        parts_.push_back(m);
        g_cache[key] = m;
        return m;
    }
    std::unique_ptr<Character> Make(const char* skeleton, UID id = UID{5, 0x10}) {
        auto c = std::make_unique<Character>(id);
        c->Initialize(3, "Bob", nullptr, skeleton, 7, record_);
        return c;
    }
    static std::array<uint8_t, 40> Record(std::initializer_list<std::pair<int, uint8_t>> bytes) {
        std::array<uint8_t, 40> r{};
        for (auto [at, v] : bytes)
            r[size_t(at)] = v;
        return r;
    }
    std::vector<ObjectModel*> parts_;
};

TEST_F(CharacterTest, ConstructionDefaultsAndSimpleSlots) {
    Character c(UID{1, 2});
    EXPECT_EQ(c.isCharacter, 1);
    EXPECT_EQ(c.kind, kEntityCharacter);
    EXPECT_EQ(c.rightHandOverride, 255);
    EXPECT_EQ(c.leftHandOverride, 255);
    EXPECT_EQ(c.moodControl, 255);
    EXPECT_FLOAT_EQ(c.aimPoint[0], 0.5f);
    EXPECT_FLOAT_EQ(c.aimPoint[1], 0.5f);
    EXPECT_EQ(c.faceAccessories, nullptr);
    EXPECT_EQ(c.GetBodyArmorDef(), nullptr);  // no equipment
    EXPECT_EQ(c.GetFaceControls(), &c.faceControls);

    c.SetGuildId(77);
    EXPECT_EQ(c.GetGuildId(), 77);
    c.SetTint(10, 20, 30);
    EXPECT_FLOAT_EQ(c.tint[2], 30.0f);

    // The scale goes to the mount too; a vehicle mount is what the character drives, and orientation is then ignored.
    Actor horse(UID{9, 0xA0000009u}, kEntityCharacter);
    c.mount = &horse;
    c.SetScalePercent(120);
    EXPECT_FLOAT_EQ(c.GetScale(), 1.2f);
    EXPECT_EQ(horse.scalePercent, 120);
    EXPECT_EQ(c.GetMount(), &horse);
    EXPECT_EQ(c.GetDrivenVehicle(), nullptr);  // a horse is no vehicle
    c.SetOrientation(90, 5, 6);
    EXPECT_FLOAT_EQ(c.heading, 90.0f);
    c.SetHeading(45);
    EXPECT_FLOAT_EQ(c.heading, 45.0f);
    EXPECT_FLOAT_EQ(c.pitch, 5.0f);
    c.mount = nullptr;
}

TEST_F(CharacterTest, AppearanceRecordRoundTripsButForItsClamps) {
    struct Row {
        const char* what;
        std::array<uint8_t, 40> in;
        bool sameTints;
        std::array<uint8_t, 40> out;  // all zero: the same as in
        uint8_t tintIndex;
    };
    std::array<uint8_t, 40> full{};
    for (size_t i = 0; i < full.size(); ++i)
        full[i] = uint8_t(i * 7 + 1);
    full[4] = 0x27;  // skin 7, tint 2
    full[5] = 3;
    const std::vector<Row> rows = {
        {"every field", full, false, {}, 13},  // (7 / 3) * 5 + 2 + 1
        {"same tints for all skins", full, true, {}, 3},
        {"tint 5 reads as 0", Record({{4, 0x51}}), false, Record({{4, 0x01}}), 1},
        {"age 9 reads as 4", Record({{5, 9}}), false, Record({{5, 4}}), 1},
        {"zero record", Record({}), false, {}, 1},
    };
    actortest::ForRows(rows, [&](const Row& r) {
        SCOPED_TRACE(r.what);
        static bool s_same;
        s_same = r.sameTints;
        EntityShell().sameSkinTints = [] { return s_same; };
        Character c(UID{1, 2});
        c.SetAppearance(r.in.data());
        EXPECT_EQ(c.headParams.skinTint, r.tintIndex);
        EXPECT_EQ(c.headTextureDirty, 1);
        std::array<uint8_t, 40> packed{};
        Character::PackAppearance(packed.data(), c);
        const std::array<uint8_t, 40> expected = r.out == std::array<uint8_t, 40>{} ? r.in : r.out;
        EXPECT_EQ(packed, expected);
    });
    // Without an accessory table the caller's bytes 6-11 stay.
    Character bare(UID{1, 2});
    std::array<uint8_t, 40> buffer{};
    buffer[6] = 0xAA;
    buffer[11] = 0xBB;
    Character::PackAppearance(buffer.data(), bare);
    EXPECT_EQ(buffer[6], 0xAA);
    EXPECT_EQ(buffer[11], 0xBB);
}

TEST_F(CharacterTest, HairlessRecordRewritesLayerZeroWhileAHairModelIsHeld) {
    ObjectModel* hair = Part("hmm_hair03");
    auto c = Make("hmm");
    const auto withHair = Record({{1, 3}, {2, 5}, {12, 0x34}, {13, 0x12}});
    c->SetAppearance(withHair.data());
    ASSERT_TRUE(c->ApplyAppearance(nullptr, true));
    ASSERT_EQ(c->hairModel, hair);
    EXPECT_EQ(hair->RefCount(), 1u);
    // Now bald: layer word 0 becomes ((colour + 32) << 10 | 0x100) + 1 with colour 6.
    const auto bald = Record({{1, 0}, {2, 6}, {12, 0x34}, {13, 0x12}});
    c->SetAppearance(bald.data());
    EXPECT_EQ(c->headParams.headLayers[0], ((6 + 32) << 10 | 0x100) + 1);
    std::array<uint8_t, 40> packed{};
    Character::PackAppearance(packed.data(), *c);
    EXPECT_EQ(packed[12] | packed[13] << 8, ((6 + 32) << 10 | 0x100) + 1);
    // Selecting no hair releases the last reference: the model goes to the removal queue.
    ASSERT_TRUE(c->ApplyAppearance(nullptr, true));
    EXPECT_EQ(c->hairModel, nullptr);
    EXPECT_EQ(hair->RefCount(), 0u);
    ASSERT_EQ(g_queued.size(), 1u);
    EXPECT_EQ(g_queued[0], hair);
}

TEST_F(CharacterTest, HeadSelectionFallsBackByKindOfSkeleton) {
    ObjectModel* head5 = Part("hmm_head005");
    Part("hmm_head000");
    ObjectModel* orcHead = Part("orc_head000");
    // A player skeleton keeps its head when neither the new number nor head 000 has a model.
    auto player = Make("hmm");
    const auto five = Record({{0, 5}});
    player->SetAppearance(five.data());
    ASSERT_TRUE(player->ApplyAppearance(nullptr, false));
    EXPECT_EQ(player->headModel, head5);
    EXPECT_TRUE(player->appearanceFlags & kAppearHeadModel);
    EXPECT_TRUE(player->appearanceFlags & kAppearFaceControls);
    g_cache.erase("hmm_head000");
    const auto nine = Record({{0, 9}});
    player->SetAppearance(nine.data());
    player->appearanceFlags = 0;
    ASSERT_TRUE(player->ApplyAppearance(nullptr, false));
    EXPECT_EQ(player->headModel, head5);  // kept
    // Choosing the same head again only re-applies its materials.
    player->SetAppearance(five.data());
    player->appearanceFlags = 0;
    player->ApplyAppearance(nullptr, false);
    EXPECT_EQ(player->appearanceFlags & (kAppearHeadMaterials | kAppearHeadModel), kAppearHeadMaterials | kAppearHeadModel);

    // Another skeleton falls back to head 000, and without it to none.
    auto orc = Make("orc");
    orc->SetAppearance(nine.data());
    orc->ApplyAppearance(nullptr, false);
    EXPECT_EQ(orc->headModel, orcHead);
    g_cache.erase("orc_head000");
    orc->ApplyAppearance(nullptr, false);
    EXPECT_EQ(orc->headModel, nullptr);
    EXPECT_EQ(orcHead->RefCount(), 0u);

    // Without a skeleton name or a model nothing is applied.
    Character empty(UID{1, 2});
    EXPECT_FALSE(empty.ApplyAppearance(nullptr, false));
}

// The loader hands a character its own skeleton name again once its model has arrived, before any animation tree:
// the parts are selected then, and the name it holds stays whole.
TEST_F(CharacterTest, ItsOwnNameHandedBackSelectsThePartsBeforeTheTreeExists) {
    ObjectModel* head = Part("hmm_head000");
    auto c = Make("hmm", UID{6, 0xA0000006u});
    ASSERT_EQ(c->animationTree, nullptr);
    c->SetAnimationSetName(c->animationSetName, false);
    EXPECT_STREQ(c->animationSetName, "hmm");
    EXPECT_EQ(c->headModel, head);
    // A forced rebuild handed its own name keeps it too.
    c->SetAnimationSetName(c->animationSetName, true);
    EXPECT_STREQ(c->animationSetName, "hmm");
}

TEST_F(CharacterTest, AccessoriesReloadOnlyWhatChanged) {
    ObjectModel* beard = Part("hmm_fhair02");
    ObjectModel* ring = Part("hmm_fp_04");
    auto c = Make("hmm");
    const auto rec = Record({{6, 2}, {7, 3}, {9, 0x84}});
    c->SetAppearance(rec.data());
    c->ApplyAppearance(nullptr, false);
    ASSERT_EQ(c->faceAccessories[0].model, beard);
    ASSERT_EQ(c->faceAccessories[2].model, ring);
    for (int i = 0; i < kFaceAccessoryCount; ++i)
        c->BuildAccessoryInstance(i);
    V3DINSTANCE* beardInst = c->faceAccessories[0].instance;
    V3DINSTANCE* ringInst = c->faceAccessories[2].instance;
    ASSERT_NE(beardInst, nullptr);
    ASSERT_NE(ringInst, nullptr);
    EXPECT_EQ(g_counters[kPartCounterAccessories], 2);

    // The same codes again: nothing is reloaded.
    c->SetAppearance(rec.data());
    c->ApplyAppearance(nullptr, false);
    EXPECT_EQ(c->faceAccessories[0].instance, beardInst);
    EXPECT_EQ(c->faceAccessories[2].instance, ringInst);
    // Only entry 0's colour changes: entry 0 alone is reloaded (its instance goes until rebuilt).
    const auto recoloured = Record({{6, 2}, {7, 4}, {9, 0x84}});
    c->SetAppearance(recoloured.data());
    EXPECT_EQ(c->faceAccessories[0].model, nullptr);
    EXPECT_EQ(c->faceAccessories[2].model, ring);
    c->ApplyAppearance(nullptr, false);
    EXPECT_EQ(c->faceAccessories[0].instance, nullptr);
    EXPECT_EQ(c->faceAccessories[2].instance, ringInst);
    EXPECT_EQ(g_counters[kPartCounterAccessories], 1);
    // Accessory models are not counted by the character.
    EXPECT_EQ(beard->RefCount(), 0u);
    c.reset();
    EXPECT_EQ(g_counters[kPartCounterAccessories], 0);
}

TEST_F(CharacterTest, InstancesAreCountedAndTheSkeletonChangeFreesTheDistantHead) {
    ObjectModel* head = Part("hmm_head001");
    ObjectModel* lod = Part("hmm_headlod");
    ObjectModel* hair = Part("hmm_hair02");
    ObjectModel* collar = Part("hmm_collar01");
    auto c = Make("hmm");
    const auto rec = Record({{0, 1}, {1, 2}});
    c->SetAppearance(rec.data());
    ASSERT_TRUE(c->ApplyAppearance(nullptr, false));
    EXPECT_EQ(c->headLodModel, lod);
    EXPECT_EQ(c->collarModel, collar);
    EXPECT_EQ(lod->RefCount(), 0u);  // the distant head is not counted
    c->UpdateFacialAnimation();
    EXPECT_NE(c->headInst, nullptr);
    EXPECT_NE(c->headLodInst, nullptr);
    EXPECT_NE(c->hairInst, nullptr);
    EXPECT_EQ(c->appearanceFlags, 0);
    EXPECT_TRUE(c->faceControls.initialised);
    EXPECT_EQ(g_counters[kPartCounterHeads], 1);
    EXPECT_EQ(g_counters[kPartCounterHair], 1);

    // A forced skeleton name frees the distant head; the next rebuild makes it again from the chosen model.
    c->SetAnimationSetName("hmm", true);
    EXPECT_EQ(c->headLodInst, nullptr);
    c->appearanceFlags |= kAppearHeadModel;
    c->UpdateFacialAnimation();
    EXPECT_NE(c->headLodInst, nullptr);
    EXPECT_EQ(g_counters[kPartCounterHeads], 1);

    // A non-player UID gets no collar.
    auto npc = Make("hmm", UID{5, 0xA0000005u});
    npc->ApplyAppearance(nullptr, false);
    EXPECT_EQ(npc->collarModel, nullptr);
    npc.reset();

    c.reset();
    EXPECT_EQ(g_counters, (std::array<int, 4>{}));
    EXPECT_EQ(head->RefCount(), 0u);
    EXPECT_EQ(hair->RefCount(), 0u);
    EXPECT_EQ(collar->RefCount(), 0u);
}

TEST_F(CharacterTest, HairIsTiedToTheSceneObjectAndADriverGetsItsPhysicsBack) {
    Part("hmm_hair02");
    Part("hmm_hair03");
    auto c = Make("hmm");
    ASSERT_TRUE(c->AddTo3dScene(record_, scene_));
    auto rec = Record({{1, 2}});
    c->SetAppearance(rec.data());
    ASSERT_TRUE(c->ApplyAppearance(nullptr, true));
    c->UpdateFacialAnimation();
    ASSERT_NE(c->hairInst, nullptr);
    ASSERT_NE(c->hairEffects, nullptr);
    auto* hook = static_cast<V3DHOOKRECORD*>(c->hairEffects);
    EXPECT_EQ(hook->object, c->sceneObject);
    EXPECT_EQ(hook->first, intptr_t(c->hairInst));
    ASSERT_NE(c->sceneObject->hooks, nullptr);
    EXPECT_EQ(c->sceneObject->hooks->count, 1);
    // A new hair replaces the binding.
    rec[1] = 3;
    c->SetAppearance(rec.data());
    c->ApplyAppearance(nullptr, true);
    c->UpdateFacialAnimation();
    EXPECT_EQ(c->sceneObject->hooks->count, 1);
    EXPECT_EQ(static_cast<V3DHOOKRECORD*>(c->hairEffects)->first, intptr_t(c->hairInst));
    // Out of the scene the object's records went with it: nothing is released twice.
    c->RemoveFrom3dScene();
    EXPECT_EQ(c->hairEffects, nullptr);
    c.reset();

    // A driver's own physics character is restored when it goes; a rider of a horse has nothing to restore.
    struct Vehicle : Actor {
        Vehicle() : Actor(UID{8, 0xA0000008u}, kEntityCharacter) {}
        bool IsVehicle() const override { return true; }
    } car;
    Actor horse(UID{9, 0xA0000009u}, kEntityCharacter);
    static std::vector<Actor*> s_restored;
    s_restored.clear();
    PlayerLink().restoreRiderPhysics = [](Actor* a) { s_restored.push_back(a); };
    for (Actor* mount : {static_cast<Actor*>(&car), &horse}) {
        auto driver = Make("hmm");
        driver->mount = mount;
        Actor* self = driver.get();
        driver.reset();
        EXPECT_EQ(s_restored, mount == &car ? std::vector<Actor*>{self} : std::vector<Actor*>{});
        s_restored.clear();
    }
}

TEST_F(CharacterTest, EyeHeightByStanceAndMount) {
    Character c(UID{1, 2});
    Actor horse(UID{9, 0xA0000009u}, kEntityCharacter), car(UID{8, 0xA0000008u}, kEntityCharacter);
    horse.actorClass = 1;
    car.actorClass = 2;
    struct Row {
        int stance;
        Actor* mount;
        float eyes;
    };
    const std::vector<Row> rows = {
        {STANCE_UPRIGHT, nullptr, 165}, {STANCE_STEALTH, nullptr, 125},   {STANCE_SITCHAIR, nullptr, 125},
        {STANCE_PRONE, nullptr, 35},    {STANCE_RIDINGHORSE, nullptr, 200}, {STANCE_RIDINGHORSE, &horse, 250},
        {STANCE_RIDINGHORSE, &car, 160}, {STANCE_SQUAT, nullptr, 85},     {STANCE_LOOTING, nullptr, 85},
        {STANCE_KNOCKBACK, nullptr, 85}, {STANCE_SWIM, nullptr, 165},     {STANCE_SITCHAIR2, nullptr, 165},
    };
    actortest::ForRows(rows, [&](const Row& r) {
        c.stance = r.stance;
        c.mount = r.mount;
        EXPECT_FLOAT_EQ(c.GetEyeHeight(), r.eyes);
    });
    c.mount = nullptr;
}

}  // namespace
