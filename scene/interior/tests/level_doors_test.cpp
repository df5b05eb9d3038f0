// Doors of a placement: one timeline on a stepped clock (delays, stay-open, re-trigger while closing, groups, held and
// locked groups, link counts and the visibility they force, sounds and events in chain order), the trigger's
// widened box and direction test, effects following their door, ids and the force calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/list.h"
#include "models/anim/v3d_notes.h"
#include "render/v3d_camera.h"
#include "scene/interior/v3d_level_place.h"
#include "scene/scene_owners.h"
#include "scene/v3d_object.h"

namespace {

std::string g_log;
V3DEFFECT g_effect;
bool g_giveEffect = false;

int32_t PlayDoor(intptr_t, intptr_t, intptr_t flag, intptr_t, int32_t argc, char** argv) {
    if (argc == 2)
        g_log += "play " + std::to_string(flag) + " " + argv[0] + " " + argv[1] + "; ";
    return 0;
}

int32_t EffectDoor(intptr_t, intptr_t, intptr_t, intptr_t, int32_t argc, char** argv) {
    if (argc != V3D_NOTE_DOOR_EFFECT)
        return 0;
    auto* call = reinterpret_cast<V3DDOOREFFECTCALL*>(argv);
    g_log += std::string("effect ") + call->effect + " " + call->state + "; ";
    if (g_giveEffect)
        call->started = &g_effect;
    return 0;
}

V3DDOOR Door(float x, int groupCount, float delay, float speed, float travel) {
    V3DDOOR d{};
    const float box[6] = {x, 0, 0, x + 1, 1, 2};
    std::copy(box, box + 6, d.box);
    std::copy(box, box + 3, d.hinge);
    d.triggerMargin = 1;
    d.groupCount = groupCount;
    d.openDelay = delay;
    d.speed = speed;
    d.travel = travel;
    d.stayOpen = 3;
    d.direction[2] = 1;
    d.linkOrAngle = -1;
    d.openSound = d.closeSound = d.openEvent = d.closeEvent = -1;
    d.clusters[0] = 0;
    d.clusters[1] = 1;
    return d;
}

V3DDOOREVENT Event(int key, uint32_t next, float openDelay, int sound, int effect) {
    V3DDOOREVENT e{};
    e.key = key;
    e.door = 0;
    e.next = next;
    e.openSound = sound;
    e.closeSound = e.closeEffect = -1;
    e.openEffect = effect;
    e.openDelay = openDelay;
    return e;
}

class LevelDoors : public ::testing::Test {
protected:
    void SetUp() override {
        V3D_InitNoteCommands();
        V3D_RegisterNoteCommand("playdoor", PlayDoor, 1);
        V3D_RegisterNoteCommand("effectdoor", EffectDoor, 1);
        g_log.clear();
        g_effect = {};
        g_giveEffect = false;
        level_.header[V3D_LH_CLUSTERS] = 2;
        level_.clusterBitRowBytes = 1;
        level_.clusterBits = {0xFF, 0xFF};
        level_.names = {"door_open", "door_close", "clank", "dust"};
        // Doors 0 and 1 open together (door 1 after a delay of 1 s); door 2 is a group of its own far away.
        level_.doors = {Door(0, 2, 0, 1, 1), Door(0, 0, 1, 2, 1), Door(50, 1, 0, 1, 1)};
        level_.doors[0].openSound = 0;
        level_.doors[0].closeSound = 1;
        level_.doors[0].openEvent = 0;
        // Door 0's opening events: a sound at once, then a dust effect after 1 s; event 2 is another chain.
        level_.doorEvents = {Event(7, 1, 0, 2, -1), Event(7, 0xFFFFFFFF, 1, -1, 3), Event(9, 0xFFFFFFFF, 0, 2, -1)};
        p_ = V3D_CreateLevelInstance(&level_, 0);
    }
    void TearDown() override {
        V3D_FreeLevelInstance(p_);
        V3D_ShutdownNoteCommands();
        V3D_SceneOwners().moveParticleSystem = nullptr;
    }
    int Links() const { return p_->clusterLinks[1]; }

    V3DLEVEL level_;
    V3DLEVELINST* p_ = nullptr;
    V3DCAMERA camera_{};
};

TEST_F(LevelDoors, TimelineOnASteppedClock) {
    enum Op { Trigger, Away, Update, Lock, Unlock, Hold };
    const struct {
        Op op;
        float dt;
        int states[2];
        float phase0;
        int links;
        bool forced;  // visibleFor was set back to -100
        const char* log;
    } rows[] = {
        {Trigger, 0, {2, 4}, 0, 2, true, "play 0 door_open open; "},
        {Update, 0.5f, {2, 4}, 0.5f, 2, false, "play 1 clank open; "},  // the first event at once, in chain order
        {Update, 0.5f, {3, 2}, 1, 2, false, ""},                        // door 1's delay has run out
        {Update, 0.5f, {3, 3}, 1, 2, false, "effect dust open; "},      // the second event after its 1 s
        {Update, 4.0f, {3, 3}, 1, 2, false, ""},                        // 5 s after opening: 4.5 so far
        {Trigger, 0, {3, 3}, 1, 2, false, ""},                          // renews the stay-open time (3 s)
        {Update, 3.0f, {3, 3}, 1, 2, false, ""},                        // the update after renewal never closes
        {Update, 0.5f, {1, 1}, 1, 2, false, "play 1 door_close close; "},
        {Update, 0.5f, {1, 0}, 0.5f, 1, false, ""},  // door 1 (speed 2) is shut: one link left
        {Trigger, 0, {2, 4}, 0.5f, 2, false, ""},    // opens again from where it is, without a sound
        {Update, 0.5f, {3, 4}, 1, 2, false, ""},
        {Away, 0, {3, 4}, 1, 2, false, ""},
        {Lock, 0, {3, 4}, 1, 2, false, ""},
        // Door 0's close countdown ran out before it re-opened and was not renewed since: it closes at once.
        {Update, 0.5f, {1, 2}, 1, 2, false, "play 1 door_close close; "},
        {Update, 0.5f, {1, 3}, 0.5f, 2, false, ""},
        {Update, 5.0f, {0, 1}, 0, 1, false, ""},  // door 1 closes 5 s after it finished opening
        {Update, 1.0f, {0, 0}, 0, 0, true, ""},   // both shut: the rooms are no longer linked
        {Trigger, 0, {0, 0}, 0, 0, false, ""},    // locked
        {Unlock, 0, {0, 0}, 0, 0, false, ""},
        {Hold, 0, {0, 0}, 0, 0, false, ""},
        {Away, 0, {2, 4}, 0, 2, true, "play 0 door_open open; "},  // held: opens at every trigger test
    };
    const float near[3] = {0.5f, 0.5f, 2.2f}, away[3] = {20, 0, 0};
    int step = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "row " << step++);
        g_log.clear();
        p_->visibleFor = 5;
        switch (r.op) {
            case Trigger:
                V3D_OpenDoorsNearPoint(near, nullptr, &level_, p_, &camera_, 1);
                break;
            case Away:
                V3D_OpenDoorsNearPoint(away, nullptr, &level_, p_, &camera_, 1);
                break;
            case Update:
                V3D_UpdateDoors(&level_, p_, &camera_, r.dt);
                break;
            case Lock:
            case Unlock:
                V3D_LockDoorGroup(&level_, &level_.doors[1], p_, r.op == Lock);
                break;
            case Hold:
                V3D_HoldDoorGroup(&level_, &level_.doors[0], p_, 1);
                break;
        }
        EXPECT_EQ(p_->doorStates[0].state, r.states[0]);
        EXPECT_EQ(p_->doorStates[1].state, r.states[1]);
        EXPECT_FLOAT_EQ(p_->doorStates[0].phase, r.phase0);
        EXPECT_FLOAT_EQ(p_->doorStates[0].offset[2], p_->doorStates[0].phase);
        EXPECT_EQ(Links(), r.links);
        EXPECT_EQ(p_->clusterLinks[2], r.links);
        EXPECT_EQ(p_->visibleFor == -100, r.forced);
        EXPECT_EQ(g_log, r.log);
        EXPECT_EQ(p_->doorStates[2].state, 0);
    }
}

TEST_F(LevelDoors, TriggerBoxMarginAndDirection) {
    // Door 2 alone: box x [50, 51], y [0, 1], z [0, 2], margin 1 (z margin 0.25). Its trigger plane faces +x with
    // near 50 and far 51; a threshold of 0.5 makes the direction count.
    V3DDOOR& d = level_.doors[2];
    d.triggerNormal[0] = 1;
    d.slabNear = 50;
    d.slabFar = 51;
    const struct {
        float p[3], dir[3], threshold;
        bool opens;
    } cases[] = {
        {{49, 0.5f, 1}, {0, 0, 0}, 0.5f, true},          // still: at once
        {{52, 2, 2.25f}, {0, 0, 0}, 0.5f, true},         // on the widened corners
        {{50.5f, 0.5f, 2.26f}, {0, 0, 0}, 0.5f, false},  // z widens by a quarter only
        {{50.5f, 2.01f, 1}, {0, 0, 0}, 0.5f, false},
        {{49.5f, 0.5f, 1}, {1, 0, 0}, 0.5f, true},    // before the near plane, heading in
        {{49.5f, 0.5f, 1}, {-1, 0, 0}, 0.5f, false},  // heading away
        {{51.5f, 0.5f, 1}, {1, 0, 0}, 0.5f, false},   // beyond the far plane, heading away
        {{51.5f, 0.5f, 1}, {-1, 0, 0}, 0.5f, true},
        {{50.5f, 0.5f, 1}, {0, 1, 0}, 0.5f, true},    // between the planes
        {{49.5f, 0.5f, 1}, {-1, 0, 0}, 0.01f, true},  // a threshold of 0.01 or less ignores the direction
    };
    for (const auto& c : cases) {
        p_->doorStates[2].state = 0;
        d.triggerThreshold = c.threshold;
        V3D_OpenDoorsNearPoint(c.p, c.dir, &level_, p_, &camera_, 1);
        EXPECT_EQ(p_->doorStates[2].state == V3D_DOOR_OPENING, c.opens) << c.p[0] << " " << c.p[1] << " " << c.p[2];
    }
    // Only the first view point triggers a door of bit 4.
    p_->doorStates[2].state = 0;
    p_->doorStates[2].flags |= V3D_DOORSTATE_FIRST_VIEW_ONLY;
    V3D_OpenDoorsNearPoint(cases[0].p, nullptr, &level_, p_, &camera_, 0);
    EXPECT_EQ(p_->doorStates[2].state, 0);
    V3D_OpenDoorsNearPoint(cases[0].p, nullptr, &level_, p_, &camera_, 1);
    EXPECT_EQ(p_->doorStates[2].state, V3D_DOOR_OPENING);
}

float g_moved[3];
int g_moves = 0;
void Move(V3DPARTSYS*, const float* position) {
    std::copy(position, position + 3, g_moved);
    ++g_moves;
}

TEST_F(LevelDoors, EffectsFollowTheirDoorThenStop) {
    g_giveEffect = true;
    g_moves = 0;
    g_effect.system = reinterpret_cast<V3DPARTSYS*>(&g_effect);  // any non-null system
    level_.doorEvents[2].openEffect = 3;
    level_.doorEvents[2].openDuration = 1;
    level_.doorEvents[2].position[0] = 4;
    camera_.posD[0] = 1000;
    p_->doorStates[0].offset[2] = 0.5f;
    V3D_TriggerDoorEvents(9, &level_, p_, 1);
    V3D_UpdateDoors(&level_, p_, &camera_, 0.25f);  // fires: the effect follows for 1 s
    EXPECT_EQ(g_log, "play 1 clank open; effect dust open; ");
    EXPECT_EQ(p_->movingDoors.size(), 1u);
    V3D_UpdateDoors(&level_, p_, &camera_, 0.25f);  // no scene entry: the effect stays where it is
    EXPECT_EQ(g_moves, 0);
    V3D_SceneOwners().moveParticleSystem = Move;
    V3D_UpdateDoors(&level_, p_, &camera_, 0.25f);
    ASSERT_EQ(g_moves, 1);
    EXPECT_FLOAT_EQ(g_moved[0], 1004);
    EXPECT_FLOAT_EQ(g_moved[2], 0.5f);
    V3D_UpdateDoors(&level_, p_, &camera_, 0.5f);
    EXPECT_EQ(g_effect.state, -1);
    EXPECT_FLOAT_EQ(g_effect.graceTime, 1.0f);
    EXPECT_TRUE(p_->movingDoors.empty());
    // Duration 0 ends the effect at once.
    level_.doorEvents[2].openDuration = 0;
    V3D_TriggerDoorEvents(9, &level_, p_, 1);
    V3D_UpdateDoors(&level_, p_, &camera_, 0.25f);
    EXPECT_EQ(g_effect.state, -2);
    EXPECT_TRUE(p_->movingDoors.empty());
}

TEST_F(LevelDoors, EventChainsStopAfterTheirCount) {
    level_.doorEvents[1].next = 0;  // 0 -> 1 -> 0 -> ...
    V3D_TriggerDoorEvents(7, &level_, p_, 1);
    EXPECT_EQ(p_->movingDoors.size(), level_.doorEvents.size());
    V3D_TriggerDoorEvents(8, &level_, p_, 1);  // no event of that key
    EXPECT_EQ(p_->movingDoors.size(), level_.doorEvents.size());
}

TEST_F(LevelDoors, IdsBitsAndForcedGroups) {
    level_.doors[0].id = 7;
    level_.doors[1].id = 3;
    level_.doors[2].id = 7;
    V3DLIST* ids = V3D_ListDoorIds(&level_);
    std::vector<int> keys;
    for (V3DLISTNODE* n = ids->head; n; n = n->next)
        keys.push_back(n->key);
    V3D_KeyListDestroy(ids);
    EXPECT_EQ(keys, (std::vector<int>{3, 7}));
    EXPECT_EQ(V3D_FindDoorById(&level_, 7), &level_.doors[0]);
    EXPECT_EQ(V3D_FindDoorById(&level_, 4), nullptr);
    EXPECT_EQ(V3D_GetDoorId(nullptr), -1);

    V3D_SetDoorGroupPassable(&level_, &level_.doors[1], p_, 1);
    V3D_SetDoorMark(&level_, &level_.doors[1], p_, 1);
    V3D_SetDoorGroupUserByte(&level_, &level_.doors[1], p_);
    const struct { int door, passable, mark, user; } bits[] = {{0, 1, 0, 4}, {1, 1, 1, 4}, {2, 0, 0, 0}};
    for (const auto& b : bits) {
        V3DDOOR* d = &level_.doors[size_t(b.door)];
        EXPECT_EQ(V3D_IsDoorPassable(&level_, d, p_), b.passable);
        EXPECT_EQ(V3D_GetDoorMark(&level_, d, p_), b.mark);
        EXPECT_EQ(V3D_GetDoorUserByte(&level_, d, p_), b.user);
    }
    EXPECT_EQ(V3D_IsDoorLocked(nullptr, &level_.doors[0], p_), 0);

    V3D_OpenDoorGroup(&level_.doors[1], &level_, p_);
    EXPECT_EQ(g_log, "");
    for (int i : {0, 1}) {
        EXPECT_EQ(p_->doorStates[size_t(i)].state, V3D_DOOR_OPEN);
        EXPECT_EQ(V3D_IsDoorHeld(&level_, &level_.doors[size_t(i)], p_), 1);
        EXPECT_FLOAT_EQ(p_->doorStates[size_t(i)].offset[2], 1);
    }
    EXPECT_EQ(Links(), 2);
    EXPECT_EQ(p_->doorStates[2].state, 0);
    V3D_CloseAllDoors(&level_, p_);
    EXPECT_EQ(Links(), 0);
    for (const V3DDOORSTATE& s : p_->doorStates) {
        EXPECT_EQ(s.state, 0);
        EXPECT_EQ(s.flags & V3D_DOORSTATE_HELD, 0);
        EXPECT_FLOAT_EQ(s.closeTimer, 5.0f);
    }
    V3D_OpenAllDoors(&level_, p_);
    EXPECT_EQ(Links(), 3);
    EXPECT_EQ(V3D_IsDoorMoving(&level_, &level_.doors[2], p_), 1);
}

}  // namespace
