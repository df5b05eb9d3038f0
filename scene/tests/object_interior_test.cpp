// Tests of interior objects, switching between model and interior, portal objects and trigger volumes.
#include "scene/tests/object_test_support.h"

using namespace objtest;

namespace {

// Provides an address that is not null to pass as a level. The tests never read through it.
int g_level = 0;
V3DLEVEL* Level() {
    return reinterpret_cast<V3DLEVEL*>(&g_level);
}

class InteriorTest : public ObjectTest {
protected:
    // "portal" is the entry for number 0 and "portal3" the one for number 3. No node exists for
    // other numbers, which the portal test uses for its refusal.
    V3DMODEL* HouseModel() {
        return BaseModel(
            {}, {EmptyNode("portal", "base"), EmptyNode("portal3", "base"), EmptyNode("clipper_door", "base")});
    }
    V3DOBJECT* House() {
        const double p[3] = {0, 0, 0};
        return V3D_AddInteriorObject(scene_, HouseModel(), nullptr, Level(), p, 0, 0, 0);
    }
};

TEST_F(InteriorTest, InteriorObjectIsPlacedThroughItsPortalNode) {
    V3DOBJECT* model = Add(BaseModel());
    // Cleared so that the check below can show that adding an interior marks the models already in
    // the scene as needing a new cell. The interior itself has no cell and stays unmarked.
    model->cellDirty = 0;
    V3DOBJECT* house = House();
    ASSERT_NE(house, nullptr);
    EXPECT_EQ(house->kind, V3D_OBJ_INTERIOR);
    EXPECT_TRUE(house->flags & V3D_OBJF_NO_CELL);
    EXPECT_EQ(house->cellDirty, 0);
    EXPECT_EQ(model->cellDirty, 1);
    EXPECT_EQ(house->portalNode, V3D_FindNode("portal", house->model));
    // The house is placed through "portal", and its numbered portal node is hidden as well.
    EXPECT_TRUE(V3D_IsNodeHidden(V3D_FindNode("portal3", house->model)));
    EXPECT_TRUE(Holds(scene_, V3D_SCENELIST_INTERIORS, house));
    EXPECT_EQ(Fakes().made["placement"], 1);
    EXPECT_EQ(Fakes().clustersAdded, 1);
    V3D_FlushObjectUpdates(scene_);
    EXPECT_EQ(Fakes().interiorMatrices, 1);

    double bounds[6];
    V3D_GetInteriorWorldBounds(house, bounds);
    // Three minimum values, then three maximum values.
    const double expected[6] = {1100, 200, 300, 1110, 220, 330};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(bounds[i], expected[i]) << i;
    const double reference[3] = {0, 0, 0};
    float origin[3] = {0, 0, 0};
    V3D_GetInteriorOrigin(house, reference, origin);
    EXPECT_EQ(origin[0], 100.0f);
    EXPECT_EQ(origin[2], 300.0f);
    // Made for an object with no placement; the call just has to return.
    V3D_GetInteriorOrigin(model, reference, origin);  // not an interior: nothing
}

TEST_F(InteriorTest, PortalsByNumberAndByNode) {
    V3DOBJECT* house = House();
    // The number is turned into a node name, and a missing node means no object.
    EXPECT_EQ(V3D_AddPortalObject(scene_, house, 5, Level(), 1), nullptr);  // no "portal5"
    V3DOBJECT* three = V3D_AddPortalObject(scene_, house, 3, Level(), 1);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->portalNode, V3D_FindNode("portal3", house->model));
    V3DOBJECT* zero = V3D_AddPortalObject(scene_, house, 0, Level(), 0);
    EXPECT_EQ(zero->portalNode, V3D_FindNode("portal", house->model));
    // The refused number 5 has left no entry. Each entry keeps the portal's number as its value,
    // and the head is still 3 after 0 was added, so new entries go to the end.
    EXPECT_EQ(house->childPortals->count, 2);
    EXPECT_EQ(house->childPortals->head->value, 3);

    V3DNODE* node = V3D_FindNode("base", house->model);
    V3DOBJECT* follower = V3D_AddPortalNodeObject(scene_, house, node, Level(), 0);
    ASSERT_NE(follower, nullptr);
    EXPECT_EQ(follower->kind, V3D_OBJ_PORTAL_NODE);
    EXPECT_EQ(follower->portalFollowNode, node);
    // A node-following portal may parent another one, but not a numbered portal.
    EXPECT_EQ(V3D_AddPortalObject(scene_, follower, 0, Level(), 0), nullptr);
    EXPECT_NE(V3D_AddPortalNodeObject(scene_, follower, node, Level(), 0), nullptr);

    // Reset so that the counts come from the flush below alone.
    Fakes().interiorMatrices = Fakes().childMatrices = 0;
    // Queueing the house is enough to bring its direct portals up to date. The portal nested under
    // the follower adds to neither count.
    V3D_QueueObjectUpdate(house);
    V3D_FlushObjectUpdates(scene_);
    EXPECT_EQ(Fakes().interiorMatrices, 3);  // the house and its two numbered portals
    EXPECT_EQ(Fakes().childMatrices, 1);     // the node follower

    // The parent goes first: its portals forget it and can still be deleted.
    V3D_DeleteSceneObject(house);
    EXPECT_EQ(three->parent, nullptr);
    V3D_DeleteSceneObject(three);
    EXPECT_EQ(Count(scene_, V3D_SCENELIST_PORTALS), 3);
}

TEST_F(InteriorTest, SwitchingToAnInteriorAndBack) {
    V3DOBJECT* o = Add(HouseModel());
    // Empties the queue, so finding the object there after the switch proves that the switch put
    // it in.
    V3D_FlushObjectUpdates(scene_);
    ASSERT_EQ(V3D_SetObjectInterior(o, 1, Level()), 1);
    EXPECT_EQ(o->kind, V3D_OBJ_INTERIOR);
    EXPECT_TRUE(Holds(scene_, V3D_SCENELIST_INTERIORS, o));
    EXPECT_FALSE(Holds(scene_, V3D_SCENELIST_MODELS, o));
    EXPECT_EQ(o->portalNode, V3D_FindNode("portal", o->model));
    EXPECT_EQ(scene_->updateQueue, o);
    // A second level replaces the first placement.
    ASSERT_EQ(V3D_SetObjectInterior(o, 1, Level()), 1);
    // The old placement must be freed by the second switch, or each change of level would leak
    // one.
    EXPECT_EQ(Fakes().freed["placement"], 1);
    // Switching back needs no level. It undoes the interior state: the placement is dropped, the
    // light volume returns to -1 and the object changes lists again.
    ASSERT_EQ(V3D_SetObjectInterior(o, 0, nullptr), 1);
    EXPECT_EQ(o->kind, V3D_OBJ_MODEL);
    EXPECT_EQ(o->lightVolume, -1);
    EXPECT_EQ(o->placement, nullptr);
    EXPECT_EQ(Fakes().fadesLeft, 1);
    EXPECT_TRUE(Holds(scene_, V3D_SCENELIST_MODELS, o));
    EXPECT_EQ(Count(scene_, V3D_SCENELIST_INTERIORS), 0);
    // Switching on without a level is refused, as is a null object.
    EXPECT_EQ(V3D_SetObjectInterior(o, 1, nullptr), 0);
    EXPECT_EQ(V3D_SetObjectInterior(nullptr, 0, nullptr), 0);
}

TEST_F(InteriorTest, TriggersFireByViewPointsAndPlanes) {
    V3DOBJECT* o = Add(BaseModel());
    V3DTRIGGER* t = V3D_AddTriggerVolume(o, scene_);
    ASSERT_NE(t, nullptr);
    // An object holds at most one trigger volume, so a second request gives null until the first
    // is removed.
    EXPECT_EQ(V3D_AddTriggerVolume(o, scene_), nullptr);
    EXPECT_EQ(t->box[3], 0.0);  // zeroed
    const double box[6] = {0, 0, 0, 100, 100, 100};
    V3D_SetTriggerBox(t, box);
    const float normal[3] = {1, 0, 0};
    V3D_SetTriggerPlane(t, normal, 0.5f);
    // The offsets split the box along the plane normal. Below 20 the view must point along the
    // normal by at least about the threshold, above 80 it must point against it, and in between
    // the direction does not matter.
    V3D_SetTriggerOffsets(t, 20, 80);
    V3D_SetTriggerValues(t, 0, 9);

    // At x = 10 the direction (1, 0, 0) has a dot product of 1 with the normal and passes 0.5,
    // while 0.4 is too weak. At x = 90 the sign is reversed, so -1 passes. A zero direction skips
    // the plane test, so x = 100 fires although it lies above 80; it also shows that the box
    // includes its faces.
    const struct {
        const char* name;
        double x;
        float direction[3];
        bool fires;
    } cases[] = {
        {"on the face, no direction", 100, {0, 0, 0}, true}, {"outside", 100.5, {0, 0, 0}, false},
        {"below, looking along", 10, {1, 0, 0}, true},       {"below, looking back", 10, {-1, 0, 0}, false},
        {"between the offsets", 50, {0, 1, 0}, true},        {"above, looking back", 90, {-1, 0, 0}, true},
        {"above, looking along", 90, {1, 0, 0}, false},      {"below, weak", 10, {0.4f, 0, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A view point left from the previous case could fire the trigger in this one.
        V3D_ClearSceneViewPoints(scene_);
        const double p[3] = {c.x, 50, 50};
        V3D_AddSceneViewPoint(scene_, p, c.direction);
        // State 1 is the armed state here, and a trigger that has fired is left in 2, so it must
        // be set back for each case.
        V3D_SetTriggerState(t, 1);
        V3D_UpdateTriggerVolumes(scene_);
        EXPECT_EQ(V3D_GetTriggerState(t), c.fires ? 2 : 1);
    }

    // By state: 0 with a delay waits in 4; 3 resets the value.
    V3D_ClearSceneViewPoints(scene_);
    const double inside[3] = {50, 50, 50};
    V3D_AddSceneViewPoint(scene_, inside, nullptr);
    V3D_SetTriggerDelay(t, 2.0f);
    V3D_SetTriggerState(t, 0);
    V3D_UpdateTriggerVolumes(scene_);
    EXPECT_EQ(t->state, 4);
    // The timer starts with the full delay; the update that starts it takes nothing off.
    EXPECT_EQ(t->timer, 2.0f);
    V3D_SetTriggerDelay(t, 0.0f);
    V3D_SetTriggerState(t, 0);
    V3D_UpdateTriggerVolumes(scene_);
    // With no delay the same start state reaches 2 within a single update.
    EXPECT_EQ(t->state, 2);
    V3D_SetTriggerState(t, 3);
    V3D_UpdateTriggerVolumes(scene_);
    EXPECT_EQ(t->state, 3);
    // The 9 comes from V3D_SetTriggerValues above. State 3 persists after the update.
    EXPECT_EQ(t->value, 9.0f);
    // A low threshold does not look at the plane.
    V3D_SetTriggerPlane(t, normal, 0.01f);
    V3D_ClearSceneViewPoints(scene_);
    const double above[3] = {90, 50, 50};
    const float along[3] = {1, 0, 0};
    V3D_AddSceneViewPoint(scene_, above, along);
    V3D_SetTriggerState(t, 1);
    V3D_UpdateTriggerVolumes(scene_);
    EXPECT_EQ(t->state, 2);

    // Removal clears the object's flag, which makes room for a new volume.
    V3D_RemoveTriggerVolume(t);
    EXPECT_FALSE(o->flags & V3D_OBJF_TRIGGER);
    EXPECT_NE(V3D_AddTriggerVolume(o, scene_), nullptr);  // freed with the object
}

}  // namespace
