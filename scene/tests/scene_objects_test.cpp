// Tests of scene objects: creation of every kind with what node names and properties switch on, library use counts,
// event hooks, accessors and deletion.
#include <cmath>
#include <cstdint>

#include "models/v3d_instance.h"
#include "scene/tests/object_test_support.h"

using namespace objtest;

namespace {

// Creates scene objects of several kinds, then checks the object record, the scene's lists and
// counters kept by fake owners for what node names, properties and arguments should have produced.
// The fixture registers an event hook that logs into one static list, so creation and deletion
// events can be counted. That list outlives a single test, so it is emptied during setup and again
// wherever a test wants to count deletions alone. Object updates are queued at creation or on a
// move, so tests that read moved or computed values flush the queue first.
struct HookCall {
    V3DOBJECT* object;
    int event;
    int32_t word;
};
// The hook is a plain function with no access to the fixture, so the log has to be reachable
// without one. Callers get a reference and may clear it.
std::vector<HookCall>& HookCalls() {
    static std::vector<HookCall> calls;
    return calls;
}
// The word is the value given at registration, 7 in this fixture. The object pointer is only
// stored: after a deletion event it must not be followed.
void RecordHook(V3DOBJECT* object, int event, int32_t word) {
    HookCalls().push_back({object, event, word});
}

class SceneObjectTest : public ObjectTest {
protected:
    // The log is cleared after the base setup and before the hook is added, so a test sees only
    // its own events. The checks for exactly one call rely on a single registration being live.
    void SetUp() override {
        ObjectTest::SetUp();
        HookCalls().clear();
        V3D_AddObjectEventHook(RecordHook, 7);
    }
};

TEST_F(SceneObjectTest, ModelObjectStartsAsCreationSaysAndIsQueued) {
    // Each extra node is recognised by its name alone; none of them carries a property.
    V3DMODEL* model = BaseModel({}, {EmptyNode("occluder", "base"), EmptyNode("occludee", "base"),
                                     EmptyNode("audio_emitter", "base"), EmptyNode("occlude_wall", "base")});
    const double position[3] = {100, 200, 30};
    V3DOBJECT* o = V3D_AddModelObject(position, scene_, model, nullptr, 900, 0, 0, 1, 2, 3);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->kind, V3D_OBJ_MODEL);
    EXPECT_EQ(o->factor, 1.0f);
    // Close to the largest float (about 3.4e38), so a new object has in effect no distance limit.
    EXPECT_EQ(o->visibleDistance2, 1e38f);
    EXPECT_EQ(o->lightVolume, -1);
    EXPECT_EQ(o->words[2], 3);
    EXPECT_EQ(o->baseNode, V3D_FindNode("base", model));
    EXPECT_EQ(o->occludeeNode, V3D_FindNode("occludee", model));
    // The hiding is done on the model's node, not in the object's instance, so it holds for
    // whatever else uses this model.
    EXPECT_TRUE(V3D_IsNodeHidden(V3D_FindNode("occlude_wall", model)));
    EXPECT_EQ(o->flags & (V3D_OBJF_OCCLUDER | V3D_OBJF_AUDIO_EMITTER | V3D_OBJF_CASTS_SHADOW),
              V3D_OBJF_OCCLUDER | V3D_OBJF_AUDIO_EMITTER | V3D_OBJF_CASTS_SHADOW);
    EXPECT_EQ(o->shadowStamp, 40);
    EXPECT_TRUE(Holds(scene_, V3D_SCENELIST_OCCLUDERS, o));
    EXPECT_TRUE(Holds(scene_, V3D_SCENELIST_MODELS, o));
    ASSERT_NE(o->instance, nullptr);
    // Creation only queues the object; its bounds are ready after V3D_FlushObjectUpdates, as the
    // box test below shows.
    EXPECT_EQ(scene_->updateQueue, o);
    ASSERT_EQ(HookCalls().size(), 1u);
    // Event 0 reports a creation; deletion reports event 1.
    EXPECT_EQ(HookCalls()[0].event, 0);
    EXPECT_EQ(HookCalls()[0].word, 7);
}

// Model is used instead of BaseModel because the latter supplies the "base" node whose absence is
// tested here.
TEST_F(SceneObjectTest, NoBaseNodeStillCreatesWithZeroBaseMatrices) {
    V3DMODEL* model = Model({BoxNode("hull", "", kUnitBox)});
    V3DOBJECT* o = Add(model);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->baseNode, nullptr);
    // The matrix is all zeros, not an identity, so code that uses it has to check baseNode first.
    for (float v : o->baseMatrix.m)
        EXPECT_EQ(v, 0.0f);
}

// Each case takes away one condition from a setup that otherwise casts a shadow, as the first test
// shows for a base model under a sky.
TEST_F(SceneObjectTest, ShadowNeedsASkyNoBipedAndNoNoshadow) {
    EXPECT_FALSE(Add(BaseModel({{"noshadow", "1"}}))->flags & V3D_OBJF_CASTS_SHADOW);
    EXPECT_FALSE(Add(BaseModel({}, {EmptyNode("bip01", "base")}))->flags & V3D_OBJF_CASTS_SHADOW);
    // This case comes last because the scene stays without a sky for the rest of the test.
    scene_->sky = nullptr;
    EXPECT_FALSE(Add(BaseModel())->flags & V3D_OBJF_CASTS_SHADOW);
}

// Property values and what they give, one model per case.
struct PropertyCase {
    const char* name;
    // Set on the base node, not on a child.
    Props props;
    double animDistance2;  // -1: not own
    // Expected value of the two flags under test; the others are masked out.
    uint32_t flags;
};

// The property is scaled by 100 and then squared: "1.5" gives 150 * 150 = 22500.
TEST_F(SceneObjectTest, BaseNodePropertiesTable) {
    const PropertyCase cases[] = {
        {"animdist 2", {{"animdist", "2"}}, 40000.0, V3D_OBJF_OWN_ANIMDIST},
        {"animdist 1.5", {{"animdist", "1.5"}}, 22500.0, V3D_OBJF_OWN_ANIMDIST},
        {"forceeffects", {{"forceeffects", ""}}, -1, V3D_OBJF_FORCE_EFFECTS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        V3DOBJECT* o = Add(BaseModel(c.props));
        // Comparing both flags at once also shows that one property does not switch on the other's
        // flag.
        EXPECT_EQ(o->flags & (V3D_OBJF_OWN_ANIMDIST | V3D_OBJF_FORCE_EFFECTS), c.flags);
        if (c.animDistance2 >= 0) {
            EXPECT_EQ(o->animDistance2, c.animDistance2);
            // An own animation distance stays when the object moves.
            const double p[3] = {500, 0, 0};
            V3D_SetObjectPosition(o, p);
            // Runs the update that the move queued; without it the next check would not show that
            // the update leaves the distance alone.
            V3D_FlushObjectUpdates(scene_);
            EXPECT_EQ(o->animDistance2, c.animDistance2);
        }
    }
}

// Distances are scaled by 100 and squared into an int32. 46300 squared is 2143690000 and still
// fits; 46400 squared is 2152960000, above 2147483647, so 464 saturates instead of wrapping.
// Squaring also loses the sign, so -3 gives 90000.
TEST_F(SceneObjectTest, DetailDistancesAreSquaredAndSaturated) {
    const struct {
        const char* value;
        int32_t expected;
    } cases[] = {{"1.5", 22500},      {"2", 40000}, {"463", 46300 * 46300}, {"464", INT32_MAX},
                 {"1000", INT32_MAX}, {"", 0},      {"-3", 90000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        V3DMODEL* model = BaseModel({}, {BoxNode("lod", "base", kUnitBox, {{"detail", c.value}})});
        V3DOBJECT* o = Add(model);
        ASSERT_NE(o->detailList, nullptr);
        int32_t value = 0;
        void* data = nullptr;
        // The list entry's number is the squared distance, and its data pointer is the node state
        // it applies to.
        V3D_ListGetAt(o->detailList, 0, &value, &data);
        EXPECT_EQ(value, c.expected);
        // The entry holds the node's state in the instance.
        EXPECT_EQ(data, V3D_GetInstanceNodeState(V3D_FindNode("lod", model), o->instance));
    }
}

// The "distance" property is scaled by 100 before squaring (30 gives 3000), while the setter takes
// its distance unscaled (10 gives 100 squared). Mixing up the two is wrong by a factor of 10000 in
// the squared value.
TEST_F(SceneObjectTest, ShellDistanceDefaultsAndDistanceProperty) {
    V3DOBJECT* plain = Add(BaseModel({}, {EmptyNode("shellobj", "base")}));
    EXPECT_EQ(plain->shellDistance2, 5000.0f * 5000.0f);
    EXPECT_NE(plain->shellNodeState, nullptr);
    EXPECT_NE(plain->baseNodeState, nullptr);
    V3DOBJECT* far = Add(BaseModel({}, {EmptyNode("shellobj", "base", {{"distance", "30"}})}));
    EXPECT_EQ(far->shellDistance2, 3000.0f * 3000.0f);
    EXPECT_EQ(Add(BaseModel())->shellNodeState, nullptr);
    V3D_SetObjectShellDistance(far, 10.0f, 0);
    EXPECT_EQ(far->shellDistance2, 100.0f);
}

TEST_F(SceneObjectTest, NodeFlagsRefreshTheInstance) {
    V3DMODEL* model = BaseModel({}, {BoxNode("roof", "base", kUnitBox, {{"noshadow", "1"}, {"sortnear", "1"}}),
                                     BoxNode("glass", "base", kUnitBox, {{"sortfar", ""}})});
    V3DOBJECT* o = Add(model);
    V3DNODE* roof = V3D_FindNode("roof", model);
    EXPECT_EQ(roof->flags & (NODE_NOSHADOW | NODE_SORTNEAR), uint32_t(NODE_NOSHADOW | NODE_SORTNEAR));
    EXPECT_TRUE(V3D_FindNode("glass", model)->flags & NODE_SORTFAR);
    // The instance's node state has its own flags, so a flag read from a property must reach both
    // the model's node and this copy.
    EXPECT_TRUE(V3D_GetInstanceNodeState(roof, o->instance)->flags & NODE_NOSHADOW);
}

// The value is a system name with an optional number after a comma; of the values tried, only 1
// makes the effect oriented. The fakes make no "mist" system, which shows that a failed creation
// leaves neither an effect nor an entry in the scene's list.
TEST_F(SceneObjectTest, PartsysEffectsTable) {
    const struct {
        const char* value;
        bool made;
        int oriented;
    } cases[] = {{"smoke,1", true, 1}, {"smoke,2", true, 0}, {"smoke", true, 0}, {"mist,1", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        V3DOBJECT* o = Add(BaseModel({}, {EmptyNode("chimney", "base", {{"partsys", c.value}})}));
        EXPECT_EQ(V3D_CountObjectParticleEffects(o), c.made ? 1 : 0);
        EXPECT_EQ(Holds(scene_, V3D_SCENELIST_WITH_EFFECTS, o), c.made);
        // Without an effect there may be no list to read a head from.
        if (!c.made)
            continue;
        auto* e = static_cast<V3DEFFECT*>(o->effects->head->data);
        EXPECT_EQ(e->oriented, c.oriented);
        EXPECT_EQ(e->state, V3D_EFFECT_NODE_KEY);
        EXPECT_EQ(e->owner, o);
        EXPECT_EQ(e->instance, o->instance);
        // One behind the current frame, so a comparison with scene_->frame does not take a new
        // effect for one already stamped in it.
        EXPECT_EQ(e->frameStamp, scene_->frame - 1);
    }
    // Three "smoke" cases succeeded and "mist" did not count. This has to be read before the
    // object below adds two more systems.
    EXPECT_EQ(Fakes().made["partsys"], 3);
    // The switches reach every emitter of the node effects.
    V3DOBJECT* o = Add(BaseModel(
        {}, {EmptyNode("a", "base", {{"partsys", "smoke"}}), EmptyNode("b", "base", {{"partsys", "fire,1"}})}));
    EXPECT_EQ(V3D_GetObjectParticleEffectsActive(o), 1);
    V3D_SetObjectParticleEffectsActive(o, 0);
    EXPECT_EQ(V3D_GetObjectParticleEffectsActive(o), 0);
    for (V3DLISTNODE* n = o->effects->head; n; n = n->next)
        EXPECT_EQ(Fakes().particleActive[static_cast<V3DEFFECT*>(n->data)->system], 0);
}

// The seventh item is the member count: 12 for the bees, 999999 for the flies. The flies' text
// ends there, so the items after it are optional.
TEST_F(SceneObjectTest, SwarmReadsItsItems) {
    V3DOBJECT* o = Add(BaseModel({}, {EmptyNode("bees", "base", {{"swarm", "x,bee,1,2,3,y,12,1,2,3,4,5,6,7"}}),
                                      EmptyNode("flies", "base", {{"swarm", "x,fly,0,0,0,y,999999"}})}));
    EXPECT_EQ(o->effects->count, 2);
    // The second count is cut to the member limit.
    EXPECT_EQ(Fakes().made["swarmMembers"], 12 + 4096);
}

// An object deleted after its effects were queued for drawing takes them out of the scene's draw list.
TEST_F(SceneObjectTest, DeletedObjectsEffectsLeaveTheDrawList) {
    V3DOBJECT* o = Add(BaseModel({}, {EmptyNode("bees", "base", {{"swarm", "x,bee,1,2,3,y,2"}}),
                                      EmptyNode("flies", "base", {{"swarm", "x,fly,0,0,0,y,3"}})}));
    V3DOBJECT* keep = Add(BaseModel({}, {EmptyNode("ants", "base", {{"swarm", "x,ant,0,0,0,y,1"}})}));
    ASSERT_EQ(o->effects->count, 2);
    auto* kept = static_cast<V3DEFFECT*>(keep->effects->head->data);
    auto* first = static_cast<V3DEFFECT*>(o->effects->head->data);
    auto* second = static_cast<V3DEFFECT*>(o->effects->head->next->data);
    // The chain is built by hand as first, kept, second, so the deletion has to unlink both the
    // head and an entry behind another object's effect.
    first->drawNext = kept;
    kept->drawNext = second;
    second->drawNext = nullptr;
    scene_->effectDrawList = first;
    V3D_DeleteSceneObject(o);
    // The head moves on to the surviving effect, whose link must no longer lead to the deleted
    // object's second one.
    EXPECT_EQ(scene_->effectDrawList, kept);
    EXPECT_EQ(kept->drawNext, nullptr);
}

TEST_F(SceneObjectTest, ClothPiecesPinTheirVertices) {
    V3DMODEL* model = BaseModel({}, {BoxNode("flag", "base", kUnitBox, {{"cloth", "0,3,17"}}),
                                     BoxNode("banner", "base", kUnitBox, {{"cloth", "5"}})});
    V3DOBJECT* o = Add(model);
    ASSERT_NE(o->cloth, nullptr);
    EXPECT_EQ(o->cloth->count, 2);
    EXPECT_TRUE(Holds(scene_, V3D_SCENELIST_CLOTH, o));
    // Cloth moves its vertices, so a sphere fixed in the model cannot decide whether the node is
    // visible.
    EXPECT_FALSE(V3D_FindNode("flag", model)->flags & NODE_SPHERECULL);
    // Three pins from "0,3,17" and one from "5", recorded piece by piece in node order; hence 17
    // at index 2 and 5 at index 3.
    ASSERT_EQ(Fakes().pins.size(), 4u);
    EXPECT_EQ(Fakes().pins[2].first, 17);
    EXPECT_EQ(Fakes().pins[3].first, 5);
    EXPECT_EQ(static_cast<V3DOBJCLOTH*>(o->cloth->head->data)->node, V3D_FindNode("flag", model));
}

TEST_F(SceneObjectTest, LibrariesAreCountedAndFlashHasOneOwnerPerScene) {
    V3DMODEL* model = BaseModel();
    V3DMATLIB* lib = Library();
    V3DOBJECT* a = Add(model, nullptr, lib);
    V3DOBJECT* b = Add(model, nullptr, lib);
    int32_t uses = 0;
    // The list entry's number is the library's use count in this scene. V3D_ListFindData returns
    // the entry's index, or -1 if there is none.
    ASSERT_GE(V3D_ListFindData(lib, scene_->lists[V3D_SCENELIST_MATLIBS], &uses), 0);
    EXPECT_EQ(uses, 2);
    // The library points to the latest object that uses it; the pointer is cleared when the last
    // use goes.
    EXPECT_EQ(lib->sceneObject, b);
    V3D_DeleteSceneObject(a);
    V3D_ListFindData(lib, scene_->lists[V3D_SCENELIST_MATLIBS], &uses);
    EXPECT_EQ(uses, 1);
    V3D_DeleteSceneObject(b);
    // At zero uses the entry is removed, not kept with a count of 0.
    EXPECT_EQ(V3D_ListFindData(lib, scene_->lists[V3D_SCENELIST_MATLIBS], nullptr), -1);
    EXPECT_EQ(lib->sceneObject, nullptr);

    V3DMATLIB* flash = Library();
    int movie = 0;
    if (!flash->flashMovies)
        flash->flashMovies = V3D_ListCreate();
    // One entry in the movie list is enough to make this a flash library; only the address of the
    // local is used.
    V3D_ListAddTail(flash->flashMovies, "intro", 0, &movie);
    V3DOBJECT* owner = Add(model, nullptr, flash);
    ASSERT_NE(owner, nullptr);
    EXPECT_TRUE(owner->flags & V3D_OBJF_FLASH);
    EXPECT_EQ(Add(model, nullptr, flash), nullptr);
    V3DSCENE* other = V3D_CreateScene();
    const double origin[3] = {0, 0, 0};
    // The first owner is still alive here, so the refusal above is per scene and not per library.
    V3DOBJECT* elsewhere = V3D_AddModelObject(origin, other, model, flash, 0, 0, 0, 0, 0, 0);
    EXPECT_NE(elsewhere, nullptr);
    V3D_DestroyScene(other);
    V3D_DeleteSceneObject(owner);
    // The list holds the address of a local variable, so the entry must go before the test
    // returns.
    V3D_ListRemoveData(flash->flashMovies, &movie);
}

TEST_F(SceneObjectTest, OtherKindsAndTheirRefusals) {
    int terrainRecord = 0, type = 0;
    // Only the pointer's identity is compared, so an int can serve as the record's address.
    auto* terrain = reinterpret_cast<V3DTERRAIN*>(&terrainRecord);
    V3DOBJECT* t = V3D_AddTerrainObject(scene_, terrain);
    EXPECT_EQ(scene_->mainTerrain, terrain);
    EXPECT_EQ(V3D_GetObjectTerrain(t), terrain);
    const double p[3] = {1, 2, 3};
    V3DOBJECT* tree = V3D_AddTreeObject(scene_, &type, p);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(V3D_GetObjectTreeType(tree), &type);
    EXPECT_EQ(scene_->updateQueue, nullptr);  // trees are queued only when moved
    const float box[6] = {-1, -2, -3, 1, 2, 3};
    V3DOBJECT* b = V3D_AddBoxObject(p, scene_, box, nullptr, 0, 0, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->flags & 0x204000u, 0x204000u);
    EXPECT_EQ(scene_->updateQueue, b);
    // The box is turned into world bounds by the queued update: position (1, 2, 3) plus and minus
    // (1, 2, 3).
    V3D_FlushObjectUpdates(scene_);
    double bounds[6];
    V3D_GetObjectBounds(bounds, b);
    const double expected[6] = {0, 0, 0, 2, 4, 6};  // the box around the position
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(bounds[i], expected[i], 1e-5) << i;
    // Creation reports a missing type, scene or model by returning null.
    EXPECT_EQ(V3D_AddTreeObject(scene_, nullptr, p), nullptr);
    EXPECT_EQ(V3D_AddTerrainObject(nullptr, terrain), nullptr);
    EXPECT_EQ(V3D_AddModelObject(p, scene_, nullptr, nullptr, 0, 0, 0, 0, 0, 0), nullptr);
    int levelRecord = 0;
    V3D_SceneOwners().createLevelInstance = nullptr;  // no interiors: "no level"
    EXPECT_EQ(
        V3D_AddInteriorObject(scene_, BaseModel(), nullptr, reinterpret_cast<V3DLEVEL*>(&levelRecord), p, 0, 0, 0),
        nullptr);
    V3D_DeleteSceneObject(t);
    V3D_DeleteSceneObject(b);
    // Cleared after the other two deletions, so the single call left to count is the tree's.
    HookCalls().clear();
    V3D_DeleteSceneObject(tree);
    ASSERT_EQ(HookCalls().size(), 1u);
    EXPECT_EQ(HookCalls()[0].event, 1);
    EXPECT_EQ(Fakes().freed["tree"], 1);
}

TEST_F(SceneObjectTest, TerrainAndBoxDeletionCallNoHook) {
    int terrainRecord = 0;
    V3DOBJECT* t = V3D_AddTerrainObject(scene_, reinterpret_cast<V3DTERRAIN*>(&terrainRecord));
    const float box[6] = {0, 0, 0, 1, 1, 1};
    // A box accepts a null position, unlike the null type, scene or model refused above.
    V3DOBJECT* b = V3D_AddBoxObject(nullptr, scene_, box, nullptr, 0, 0, 0);
    // Drops whatever the two creations logged; only the deletions are under test.
    HookCalls().clear();
    V3D_DeleteSceneObject(t);
    V3D_DeleteSceneObject(b);
    EXPECT_TRUE(HookCalls().empty());
}

TEST_F(SceneObjectTest, AccessorsAndTheNullObject) {
    V3DOBJECT* o = Add(BaseModel());
    // Out-of-range tints are not clamped to the top value: 9 reads back as 1, below the valid 5,
    // and a negative one as 0.
    V3D_SetObjectTint(9, o);
    EXPECT_EQ(V3D_GetObjectTint(o), 1);
    V3D_SetObjectTint(-3, o);
    EXPECT_EQ(V3D_GetObjectTint(o), 0);
    V3D_SetObjectTint(5, o);
    V3D_SetObjectAddColor2(o);
    // The added colour is kept apart from the tint, so setting one must leave the other intact.
    EXPECT_EQ(V3D_GetObjectTint(o), 5);
    EXPECT_EQ(V3D_GetObjectAddColor(o), 2);
    V3D_SetObjectHidden(o, 1);
    EXPECT_EQ(V3D_GetObjectHidden(o), 1);
    V3D_SetObjectHidden(o, 0);
    EXPECT_EQ(V3D_GetObjectHidden(o), 0);
    V3D_SetObjectNoShadowPass(o);
    EXPECT_EQ(V3D_GetObjectInShadowPass(o), 0);
    // The value needs more than 32 bits, so storing it in a 32-bit field would show.
    V3D_SetObjectUserData(o, intptr_t(0x123456789a));
    EXPECT_EQ(V3D_GetObjectUserData(o), intptr_t(0x123456789a));
    V3D_SetObjectFloatPair(o, 0.0f, 2.0f);
    float first = -1, second = -1;
    // The getter returns 0 for this pair but still writes the values out.
    EXPECT_EQ(V3D_GetObjectFloatPair(&first, &second, o), 0);
    EXPECT_EQ(second, 2.0f);

    EXPECT_EQ(V3D_GetObjectKind(&V3D_NullObject), 1);
    EXPECT_EQ(V3D_GetObjectKind(nullptr), -1);
    EXPECT_EQ(V3D_GetObjectVisibleDistance(nullptr), 1e38f);
    // V3D_NullObject is one shared global, so setters must ignore it; a write would show up for
    // all its users.
    V3D_SetObjectHidden(&V3D_NullObject, 1);
    V3D_SetObjectUserData(&V3D_NullObject, 5);
    EXPECT_EQ(V3D_NullObject.flags, 0u);
    EXPECT_EQ(V3D_NullObject.userData, 0);
    // The null object belongs to no scene and answers with the current one. The global is reset
    // afterwards so that it does not keep pointing to this test's scene.
    V3D_CurrentScene = scene_;
    EXPECT_EQ(V3D_GetObjectScene(&V3D_NullObject), scene_);
    V3D_CurrentScene = nullptr;

    // Setting a callback also enters the object in the scene's callback list; setting null takes
    // it out again.
    V3D_SetObjectDrawCallback(o, [](V3DCAMERA*, V3DOBJECT*, int) { return 1; });
    EXPECT_TRUE(Holds(scene_, V3D_SCENELIST_DRAW_CALLBACK, o));
    V3D_SetObjectDrawCallback(o, nullptr);
    EXPECT_FALSE(Holds(scene_, V3D_SCENELIST_DRAW_CALLBACK, o));
    V3D_SetInstanceFlagBit(o->instance, 31, 1);
    EXPECT_EQ(V3D_GetInstanceFlagBit(o->instance, 31), 1);
    // Bit 32 is past the end of a 32-bit word, where a plain shift would be undefined. The call is
    // ignored and the bit reads as 0.
    V3D_SetInstanceFlagBit(o->instance, 32, 1);
    EXPECT_EQ(V3D_GetInstanceFlagBit(o->instance, 32), 0);
}

// The copy is a separate object that takes over the user data and the no-collide setting. Terrain
// cannot be cloned and gives null.
TEST_F(SceneObjectTest, CloneTakesWordsAndFlags) {
    V3DOBJECT* o = Add(BaseModel());
    V3D_SetObjectUserData(o, 99);
    V3D_SetObjectNoCollide(o, 1);
    V3DOBJECT* copy = V3D_CloneSceneObject(o);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, o);
    EXPECT_EQ(copy->userData, 99);
    EXPECT_EQ(V3D_GetObjectNoCollide(copy), 1);
    int terrainRecord = 0;
    EXPECT_EQ(V3D_CloneSceneObject(V3D_AddTerrainObject(scene_, reinterpret_cast<V3DTERRAIN*>(&terrainRecord))),
              nullptr);
}

}  // namespace
