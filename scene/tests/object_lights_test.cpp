// Tests of object lights: definitions turned into managed lights with styles, masks and schedules, lights following
// their nodes, the light mask switches, and the clock-time reader.
#include <climits>
#include <cstring>

#include "scene/lights/v3d_lights.h"
#include "scene/tests/object_test_support.h"

using namespace objtest;

namespace {

class ObjectLightsTest : public ObjectTest {
protected:
    // A model whose "lamp" node (pivot at 5, 0, 15) carries one light per definition.
    V3DMODEL* LampModel(const std::vector<std::pair<V3DMODELLIGHT, Props>>& lights) {
        modelwriter::Node lamp = BoxNode("lamp", "base", kUnitBox);
        // Elements 3 and 11 of the node matrix are the pivot's x and z; y stays as BoxNode set it.
        lamp.base[3] = 5;
        lamp.base[11] = 15;
        V3DMODEL* model = BaseModel({}, {lamp});
        for (const auto& [definition, props] : lights) {
            // A copy, because the node and properties are filled in per model while the caller's
            // definition is const.
            V3DMODELLIGHT d = definition;
            d.node = V3D_FindNode("lamp", model);
            const std::string block = modelwriter::PropertyBlock(props);
            // The pointer leads into block, which ends with this iteration, so it is valid just
            // for the V3D_AddModelLight call below. Empty properties are passed as null with size
            // 0.
            d.properties = props.empty() ? nullptr : const_cast<char*>(block.data());
            d.propertySize = props.empty() ? 0 : int32_t(block.size());
            EXPECT_NE(V3D_AddModelLight(model, &d), nullptr);
        }
        return model;
    }
    static V3DMODELLIGHT Point(float range = 300.0f) {
        V3DMODELLIGHT d{};
        d.kind = V3D_MODELLIGHT_POINT;
        d.enabled = 1;
        // Colour and intensity are multiplied in the managed light: 0.5 * 2 gives the 1.0 that the
        // first test expects.
        d.colour[0] = d.colour[1] = d.colour[2] = 0.5f;
        d.intensity = 2.0f;
        d.range = range;
        return d;
    }
    // Lists the switched-on slots in rising order. A light without a schedule gives an empty list.
    static std::vector<int> OnSlots(V3DLIGHT* light) {
        std::vector<int> on;
        for (int i = 0; light->schedule && i < V3D_LIGHT_SCHEDULE_SLOTS; ++i)
            if (light->schedule[i])
                on.push_back(i);
        return on;
    }
    // Includes both ends.
    static std::vector<int> Range(int first, int last) {
        std::vector<int> v;
        for (int i = first; i <= last; ++i)
            v.push_back(i);
        return v;
    }
};

TEST_F(ObjectLightsTest, DefinitionsBecomeManagedLights) {
    V3DMODELLIGHT spot = Point();
    spot.kind = V3D_MODELLIGHT_SPOT;
    spot.innerAngle = 20;
    spot.outerAngle = 40;
    spot.direction[2] = -1;
    V3DMODELLIGHT odd = Point();
    odd.kind = 3;
    V3DOBJECT* o = Add(LampModel({{Point(), {}}, {spot, {{"style", "flicker"}}}, {odd, {}}}));
    // The skipped definition uses up no index, so index 2 is already past the end.
    ASSERT_EQ(V3D_GetObjectLightCount(o), 2);  // kind 3 makes no light
    V3DLIGHT* point = V3D_GetObjectLight(o, 0);
    V3DLIGHT* cone = V3D_GetObjectLight(o, 1);
    EXPECT_EQ(V3D_GetObjectLight(o, 2), nullptr);
    EXPECT_EQ(point->kind, V3D_LIGHT_POINT);
    EXPECT_EQ(point->color[0], 1.0f);
    EXPECT_EQ(point->range, 300.0f);
    EXPECT_EQ(cone->kind, V3D_LIGHT_SPOT);
    // Definitions hold degrees, managed lights tenths of a degree: 20 becomes 200.
    EXPECT_EQ(cone->innerAngle, 200.0f);
    EXPECT_EQ(cone->outerAngle, 400.0f);
    EXPECT_NE(cone->style, nullptr);
    EXPECT_EQ(point->style, nullptr);
    EXPECT_EQ(point->owner, o);
    EXPECT_EQ(V3D_GetLightCount(V3D_GetSceneLightManager()), 3);  // with the flashlight
    V3D_DeleteSceneObject(o);
    // Deleting the object takes its two lights out of the manager and leaves the flashlight.
    EXPECT_EQ(V3D_GetLightCount(V3D_GetSceneLightManager()), 1);
}

// Properties -> receiver mask, lightmap entry, excluded receiver.
TEST_F(ObjectLightsTest, MaskAndLightmapTable) {
    // The full mask is 7. Turning terrain off clears 1 and gives 6. A lightmap light loses 2 and
    // gives 5, even when "level" is set to 1, so the lightmap setting wins. An unknown style is
    // ignored and leaves the light without one.
    const struct {
        const char* name;
        Props props;
        int mask;
        int lightmap;
    } cases[] = {
        {"none", {}, 7, 0},
        {"lightmap with level 1", {{"lightmap", "1"}, {"level", "1"}}, 5, 1},
        {"all off", {{"terrain", "0"}, {"level", "0"}, {"object", "0"}}, 0, 0},
        {"terrain off", {{"terrain", "0"}}, 6, 0},
        {"unknown style", {{"style", "no such"}}, 7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        V3DOBJECT* o = Add(LampModel({{Point(), c.props}}));
        V3DLIGHT* light = V3D_GetObjectLight(o, 0);
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->mask, c.mask);
        EXPECT_EQ(light->style, nullptr);
        // The lightmap setting is kept as the value of the object's list entry, not in the light.
        EXPECT_EQ(o->lights->head->value, c.lightmap);
    }
    V3DOBJECT* self = Add(LampModel({{Point(), {{"noself", "1"}}}}));
    // "noself" stores the object's address as the receiver to leave out, so the lamp does not
    // light its own model.
    EXPECT_EQ(V3D_GetObjectLight(self, 0)->exclude, reinterpret_cast<intptr_t>(self));
}

TEST_F(ObjectLightsTest, SchedulesTable) {
    // A slot covers five minutes, and the off time is exclusive. 8 o'clock is minute 480, slot 96;
    // 20 o'clock is minute 1200, slot 240, so 239 is the last one lit.
    const struct {
        const char* on;
        const char* off;
        std::vector<int> slots;
    } cases[] = {
        {"22:00", "06:00",
         [] {
             // A span past midnight wraps: 22:00 is slot 264 and runs to 287, then 0 to 71 before
             // 06:00. The early part is listed first because OnSlots counts upward.
             auto v = Range(0, 71);
             auto late = Range(264, 287);
             v.insert(v.end(), late.begin(), late.end());
             return v;
         }()},
        {"8", "20", Range(96, 239)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.on);
        V3DOBJECT* o = Add(LampModel({{Point(), {{"ontime", c.on}, {"offtime", c.off}}}}));
        EXPECT_EQ(OnSlots(V3D_GetObjectLight(o, 0)), c.slots);
    }
    V3DOBJECT* alone = Add(LampModel({{Point(), {{"ontime", "8"}}}}));
    // An on time without an off time makes no schedule at all.
    EXPECT_EQ(V3D_GetObjectLight(alone, 0)->schedule, nullptr);
}

TEST_F(ObjectLightsTest, ClockTimes) {
    EXPECT_EQ(V3D_ParseClockTime("22:00"), 1320);
    // A number alone is read as hours, so 8 gives 8 * 60 = 480 minutes. Text without a number
    // gives 0, and values too large for an int are clamped to its limits instead of wrapping.
    EXPECT_EQ(V3D_ParseClockTime("8"), 480);
    EXPECT_EQ(V3D_ParseClockTime("6:30"), 390);
    EXPECT_EQ(V3D_ParseClockTime("x"), 0);
    EXPECT_EQ(V3D_ParseClockTime("99999999999999:99"), INT_MAX);
    EXPECT_EQ(V3D_ParseClockTime("-99999999999999"), INT_MIN);
}

TEST_F(ObjectLightsTest, LightsFollowTheirNodeAndAnswerBoxQueries) {
    V3DOBJECT* o = Add(LampModel({{Point(), {}}, {Point(), {}}, {Point(), {}}}));
    V3DLIGHT* light = V3D_GetObjectLight(o, 0);
    // Until the first flush the light sits far outside any scene, as its node has not been placed
    // yet.
    EXPECT_EQ(light->position[0], -1e38);
    const double p[3] = {1000, 2000, 0};
    V3D_SetObjectPosition(o, p);
    V3D_FlushObjectUpdates(scene_);
    // The object's position plus the lamp's pivot: 1000 + 5, 2000 + 0 and 0 + 15.
    EXPECT_NEAR(light->position[0], 1005, 1e-3);
    EXPECT_NEAR(light->position[1], 2000, 1e-3);
    EXPECT_NEAR(light->position[2], 15, 1e-3);

    // Bit i switches light i, so 5 (binary 101) leaves the second light off.
    V3D_SetObjectLightMask(5, o);
    EXPECT_EQ(V3D_GetObjectLight(o, 0)->enabled, 1);
    EXPECT_EQ(V3D_GetObjectLight(o, 1)->enabled, 0);
    EXPECT_EQ(V3D_GetObjectLight(o, 2)->enabled, 1);
    EXPECT_EQ(V3D_GetObjectLightMask(o), 5u);

    V3D_UpdateLights(0.0f, 0.5f);
    const double near[6] = {990, 1990, 0, 1010, 2010, 20};
    V3DLIGHTLIST found{};
    // Three lights share this spot, but the disabled one is left out, which makes two.
    EXPECT_EQ(V3D_GetLightsForBox(near, V3D_GetSceneLightManager(), &found, V3D_LIGHTMASK_OBJECTS, 1), 2);
    const double far[6] = {0, 0, 0, 10, 10, 10};
    // The box lies over 2000 units away and the lights reach 300. The list is used again, and the
    // count starts afresh.
    EXPECT_EQ(V3D_GetLightsForBox(far, V3D_GetSceneLightManager(), &found, V3D_LIGHTMASK_OBJECTS, 1), 0);
}

}  // namespace
