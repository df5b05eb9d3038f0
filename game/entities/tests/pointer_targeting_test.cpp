// Pointer targeting: the pick request of the pick step and the target step's reach, cursor kinds and clicks, with
// the scene's answer written into the pick record as the drawn frame writes it and every request recorded.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "game/entities/actor.h"
#include "game/entities/animation_controller.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/pointer_targeting.h"
#include "game/entities/random_generator.h"
#include "game/entities/world_object.h"
#include "models/anim/tests/anim_test_support.h"
#include "models/anim/v3d_anim.h"
#include "render/v3d_camera.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"

namespace {

struct Recorder {
    std::vector<std::string> sent;
    bool ctrl = false, aiming = false, clickToMove = true;
    std::vector<double> walkedTo;
};
Recorder* g_rec = nullptr;
Actor* g_targetingPlayer = nullptr;

std::string Uid(const UID& u) {
    return std::to_string(u.low) + ":" + std::to_string(u.high);
}

class PointerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetEntityLinks();
        g_rec = &rec_;
        world_ = std::make_unique<GameWorld>();
        world_->scene = V3D_CreateScene();
        ASSERT_NE(world_->scene, nullptr);
        player_ = std::make_unique<Actor>(UID{1, 7}, kEntityCharacter, true);
        player_->localPlayer = true;
        g_targetingPlayer = player_.get();
        PlayerLink().instance = [] { return g_targetingPlayer; };
        PlayerLink().aiming = [] { return g_rec->aiming; };
        PlayerLink().walkTo = [](const double* p) { g_rec->walkedTo.assign(p, p + 3); };
        EntityShell().ctrlHeld = [] { return g_rec->ctrl; };
        EntityShell().configValue = [](const char* key) -> const char* {
            return std::string(key) == "ClickToMove" && g_rec->clickToMove ? "1" : nullptr;
        };
        CameraLink().mode = [] { return 2; };  // a follow camera at distance 0
        WorldUiLinks& ui = WorldUiLink();
        ui.sendPickItem = [](uint32_t id) { g_rec->sent.push_back("pick " + std::to_string(id)); };
        ui.sendTriggerObject = [](const UID& u, int32_t a) {
            g_rec->sent.push_back("trigger " + Uid(u) + " " + std::to_string(a));
        };
        ui.sendTriggerLockedObject = [](const UID& u, uint16_t lock, uint8_t a, const char*) {
            g_rec->sent.push_back("locked " + Uid(u) + " " + std::to_string(lock) + " " + std::to_string(a));
        };
        ui.showTextPrompt = [](const UID& u, int32_t n) {
            g_rec->sent.push_back("prompt " + Uid(u) + " " + std::to_string(n));
        };
        ui.sendMerchantItemsRequest = [](const UID& u) { g_rec->sent.push_back("merchant " + Uid(u)); };
        ui.setTarget = [](SceneInstance* s) {
            if (s)
                g_rec->sent.push_back("target " + Uid(s->uid));
        };
    }
    void TearDown() override {
        for (auto& o : objects_)
            delete o;
        world_.reset();
        player_.reset();
        ResetEntityLinks();
        g_rec = nullptr;
        g_targetingPlayer = nullptr;
    }
    // A scene object of a kind owned by the entity.
    V3DOBJECT* SceneObject(int32_t kind, SceneInstance* owner) {
        sceneObjects_.push_back(std::make_unique<V3DOBJECT>());
        V3DOBJECT* o = sceneObjects_.back().get();
        o->kind = kind;
        o->userData = reinterpret_cast<intptr_t>(owner);
        if (owner)
            owner->sceneObject = o;
        return o;
    }
    WorldObject* Object(uint32_t flags) {
        auto* o = new WorldObject(UID{uint32_t(100 + objects_.size()), 5}, kEntityObject);
        o->flags = flags;
        objects_.push_back(o);
        SceneObject(V3D_OBJ_MODEL, o);
        return o;
    }
    // The scene's answer: a hit on the object at a point `distance` units from the player's eye (100 above it).
    void Hit(V3DOBJECT* object, double distance) {
        V3DPICKRECORD& pick = world_->scene->pick;
        pick = V3DPICKRECORD{};
        pick.hitObject = object;
        pick.hitPoint[0] = distance;
        pick.hitPoint[2] = 100.0;
        pick.range = distance;
    }
    bool Target(uint16_t flags, int* cursor = nullptr) {
        world_->frame.inputFlags = flags;
        PointerFrame frame;
        const double at[3] = {0, 0, 0};
        const bool hovered = PointerTargetStep(*world_, at, frame);
        if (cursor)
            *cursor = frame.cursorKind;
        EXPECT_EQ(world_->frame.inputFlags, 0);
        return hovered;
    }

    Recorder rec_;
    std::unique_ptr<GameWorld> world_;
    std::unique_ptr<Actor> player_;
    std::vector<WorldObject*> objects_;
    std::vector<std::unique_ptr<V3DOBJECT>> sceneObjects_;
};

TEST(RandomGeneratorTest, ParkMillerStepsAndRange) {
    RandomGenerator g;
    g.state = 1;
    EXPECT_EQ(g.Next(), 65u);  // 16807 >> 8
    g.state = 0;
    g.Advance();
    EXPECT_EQ(g.state, 2147483647u);
    // The client's step subtracts 2837 per quotient (the textbook form has 2836): the 10000th state from 1, computed
    // apart with that formula.
    g.state = 1;
    for (int i = 0; i < 10000; ++i)
        g.Advance();
    EXPECT_EQ(g.state, 590018985u);
    ProcessRandom().state = 12345;
    int low = 0, high = 0;
    for (int i = 0; i < 2000; ++i) {
        const int v = RandomInRange(5, -5);
        low = std::min(low, v);
        high = std::max(high, v);
    }
    EXPECT_EQ(low, -5);
    EXPECT_EQ(high, 4);
    EXPECT_EQ(RandomInRange(0, 0), 0);  // an empty range draws nothing
}

TEST_F(PointerTest, ItemReachAndCtrlClickRange) {
    WorldObject* item = Object(0);
    item->itemId = 77;
    int cursor = -1;
    Hit(item->sceneObject, 301.0);
    Target(kInputLeftRelease, &cursor);
    EXPECT_EQ(cursor, 0);
    EXPECT_TRUE(rec_.sent.empty());
    Hit(item->sceneObject, 300.0);
    Target(kInputLeftRelease, &cursor);
    EXPECT_EQ(cursor, 4);
    EXPECT_EQ(rec_.sent, std::vector<std::string>{"pick 77"});

    // Ctrl-click on the ground: 2500 walks, 2500.1 does not; a left press never fires.
    V3DOBJECT* ground = SceneObject(V3D_OBJ_TERRAIN, nullptr);
    int fired = 0;
    static int* firedPtr;
    firedPtr = &fired;
    PlayerLink().fire = [](const char*, bool, uint16_t, bool) { ++*firedPtr; };
    rec_.ctrl = true;
    Hit(ground, 2500.1);
    Target(kInputLeftPress | kInputFirePrimary);
    EXPECT_TRUE(rec_.walkedTo.empty());
    Hit(ground, 2500.0);
    Target(kInputLeftPress | kInputFirePrimary);
    ASSERT_EQ(rec_.walkedTo.size(), 3u);
    EXPECT_EQ(rec_.walkedTo[0], 2500.0);
    EXPECT_EQ(fired, 0);
    // Without the option the click moves nothing; a player with the teleport flag is put there.
    rec_.clickToMove = false;
    rec_.walkedTo.clear();
    player_->flags |= 0x400;
    Target(kInputLeftPress);
    EXPECT_TRUE(rec_.walkedTo.empty());
    EXPECT_EQ(player_->Pos.x, 2500.0);
    // Fire without a left press goes to the player's handler with the ground's impact.
    rec_.ctrl = false;
    Target(kInputFirePrimary);
    EXPECT_EQ(fired, 1);
}

TEST_F(PointerTest, TriggerStopActionsCodePromptAndOneRequest) {
    // "STOP" notes at frames 10, 20 and 30; the action follows how many the animation has passed.
    V3DANIM clip{};
    const std::string notes = atest::Bytes().NoteEntries({{10, "STOP"}, {15, "snd"}, {20, "xSTOP"}, {30, "STOP"}}).out;
    ASSERT_EQ(V3D_ReadAnimationNotesBytes(reinterpret_cast<const uint8_t*>(notes.data()), notes.size(), &clip, nullptr),
              1);
    struct Row {
        bool hasNotes;
        float frame;
        const char* sent;
    };
    const Row rows[] = {{false, 0, "trigger 100:5 -1"},
                        {true, 0, "trigger 100:5 1"},
                        {true, 10, "trigger 100:5 0"},
                        {true, 25, "trigger 100:5 3"},
                        {true, 30, "trigger 100:5 4"}};
    WorldObject* lever = Object(0x40);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.sent);
        rec_.sent.clear();
        lever->triggered = false;
        lever->sceneObject->noteTrack = r.hasNotes ? &clip : nullptr;
        lever->sceneObject->frame = r.frame;
        Hit(lever->sceneObject, 200.0);
        int cursor = -1;
        Target(kInputUseKey, &cursor);
        EXPECT_EQ(cursor, 1);
        EXPECT_EQ(rec_.sent, std::vector<std::string>{r.sent});
        // One request until the triggered flag is reset.
        Target(kInputUseKey);
        Target(kInputLeftRelease);
        EXPECT_EQ(rec_.sent.size(), 1u);
        EXPECT_TRUE(lever->triggered);
    }
    V3D_Free(clip.notes);

    // A closed trigger asking for a code prompts and sends nothing; an open one sends at once.
    WorldObject* door = Object(0x40);
    door->stateWord = 0x4 | 0x2;
    door->lockId = 9;
    rec_.sent.clear();
    Hit(door->sceneObject, 100.0);
    Target(kInputUseKey);
    EXPECT_EQ(rec_.sent, std::vector<std::string>{"prompt 101:5 0"});
    EXPECT_FALSE(door->triggered);
    door->stateWord |= 0x1;
    Target(kInputUseKey);
    EXPECT_EQ(rec_.sent.back(), "locked 101:5 9 0");
    // A disabled object or one whose animation runs does nothing.
    door->triggered = false;
    door->sceneObject->flags |= V3D_OBJF_PLAY_TO_STOP;
    Target(kInputUseKey);
    EXPECT_EQ(rec_.sent.size(), 2u);
}

TEST_F(PointerTest, AimConeMerchantAndHover) {
    // The player faces +x (heading 900); a merchant 200 units away at 44 and 46 degrees off that facing.
    player_->SetOrientation(900.0f, 0, 0);
    Actor merchant(UID{3, 0xA0000003u}, kEntityCharacter, true);
    merchant.flags = 0x4;
    V3DOBJECT* object = SceneObject(V3D_OBJ_MODEL, &merchant);
    rec_.aiming = true;
    for (int degrees : {44, 46}) {
        SCOPED_TRACE(degrees);
        const double a = degrees * M_PI / 180.0;
        merchant.SetPosition(200.0 * std::cos(a), 200.0 * std::sin(a), 0.0);
        rec_.sent.clear();
        Hit(object, 200.0);
        world_->scene->pick.hitPoint[0] = merchant.Pos.x;
        world_->scene->pick.hitPoint[1] = merchant.Pos.y;
        int cursor = -1;
        Target(kInputUseKey, &cursor);
        if (degrees == 44) {
            EXPECT_EQ(cursor, 3);
            EXPECT_EQ(rec_.sent, (std::vector<std::string>{"target 3:2684354563", "merchant 3:2684354563"}));
        } else {
            EXPECT_EQ(cursor, 0);
            EXPECT_EQ(rec_.sent, std::vector<std::string>{"target 3:2684354563"});
        }
    }
    merchant.sceneObject = nullptr;

    // Hovering: an object with a hover flag within MouseOverRange becomes hovered; the previous one's highlight
    // bits go.
    rec_.aiming = false;
    EntityShell().hoverPicking = [] { return true; };
    WorldObject* first = Object(0x400000);
    WorldObject* second = Object(0x800000);
    Hit(first->sceneObject, 1000.0);
    EXPECT_TRUE(Target(0));
    first->sceneObject->flags |= 0x2;
    Hit(second->sceneObject, 1000.0);
    EXPECT_TRUE(Target(0));
    EXPECT_EQ(world_->hovered, second);
    EXPECT_EQ(first->sceneObject->flags & 0x7, 0u);
    Hit(second->sceneObject, g_mouseOverRange);
    EXPECT_FALSE(Target(0));
}

TEST_F(PointerTest, InteriorTriggersWebLinksAndLabels) {
    // An interior surface that is a trigger of a level with lock id 7: the code is asked when the surface needs one
    // and has none stored, else the locked request goes with the action of the surface's state.
    struct Surface {
        bool trigger, blocked, open;
        uint32_t flags;
        const char* code;
    };
    static Surface surface;
    static int32_t lockId = 7;
    ResourceLink().levelLockId = [](V3DLEVEL*) { return lockId; };
    ResourceLink().levelTrigger = [](V3DLEVEL*, intptr_t, bool* blocked, bool* open, uint32_t* flags,
                                     const char** code) {
        *blocked = surface.blocked;
        *open = surface.open;
        *flags = surface.flags;
        *code = surface.code;
        return surface.trigger;
    };
    WorldObject* building = Object(0);
    V3DOBJECT* interior = SceneObject(V3D_OBJ_INTERIOR, building);
    interior->level = reinterpret_cast<V3DLEVEL*>(interior);  // any non-null level: the links answer for it
    struct Row {
        Surface surface;
        int32_t lock;
        int cursor;
        const char* sent;
    };
    const Row rows[] = {
        {{true, false, false, 0x4, nullptr}, 7, 1, "prompt 100:5 7"},
        {{true, false, false, 0x4, "1234"}, 7, 1, "locked 100:5 7 1"},
        {{true, false, true, 0, nullptr}, 7, 1, "locked 100:5 7 0"},
        {{true, true, false, 0, nullptr}, 7, 0, nullptr},    // blocked
        {{false, false, false, 0, nullptr}, 7, 0, nullptr},  // no trigger
        {{true, false, false, 0, nullptr}, 0, 0, nullptr},   // a level without triggers
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.sent ? r.sent : "nothing");
        surface = r.surface;
        lockId = r.lock;
        rec_.sent.clear();
        Hit(interior, 250.0);
        int cursor = -1;
        Target(kInputLeftRelease, &cursor);
        EXPECT_EQ(cursor, r.cursor);
        EXPECT_EQ(rec_.sent, r.sent ? std::vector<std::string>{r.sent} : std::vector<std::string>{});
    }

    // A web link without a name opens its text in the in-game browser, only as an http(s) address.
    static std::vector<std::string> opened;
    opened.clear();  // a repeated run finds the last run's addresses
    EntityShell().openInGameBrowser = [](const char* address) { opened.push_back(address); };
    WorldObject* link = Object(0x8000000);
    for (const char* text :
         {"https://example.test/page", "file:///etc/passwd", "javascript:alert(1)", "HTTP://example.test/"}) {
        link->SetText(text);
        Hit(link->sceneObject, 100.0);
        int cursor = -1;
        Target(kInputLeftRelease, &cursor);
        EXPECT_EQ(cursor, 16);
    }
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.test/page", "HTTP://example.test/"}));

    // Debug labels: the name first, then the item id, else the bare form (UID high, low, model id).
    char text[96];
    link->modelId = 12;
    ObjectLabel(*link, text, sizeof text);
    EXPECT_STREQ(text, "5,101 [obj:12]");
    link->itemId = 900;
    ObjectLabel(*link, text, sizeof text);
    EXPECT_STREQ(text, "5,101 [obj:12] (item:900)");
    link->SetName("Gate");
    ObjectLabel(*link, text, sizeof text);
    EXPECT_STREQ(text, "Gate 5,101 [obj:12]");
}

TEST_F(PointerTest, PickStepRangesAndOverWindow) {
    static V3DCAMERA camera{};
    CameraLink().view = [] { return &camera; };
    static int over = kPointerOverWorld;
    EntityShell().pointerOver = [](int, int) { return over; };
    EntityShell().hoverPicking = [] { return true; };
    CameraLink().mode = [] { return 2; };  // follow camera: its distance is added
    CameraLink().followDistance = [] { return 250.0f; };
    struct Row {
        uint16_t flags;
        bool ctrl;
        int over;
        float range;
        int result;
    };
    const Row rows[] = {
        {0, false, kPointerOverWorld, 2750.0f, 0},
        {kInputLeftPress, false, kPointerOverWorld, 20250.0f, 0},
        {kInputLeftPress, true, kPointerOverWorld, 100250.0f, 0},
        {kInputLeftRelease, false, kPointerOverWorld, 1050.0f, 0},
        {kInputUseKey, false, kPointerOverClickWindow, 1050.0f, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.range);
        over = r.over;
        rec_.ctrl = r.ctrl;
        world_->frame.inputFlags = r.flags;
        world_->scene->pickWord = 0;
        PointerFrame frame;
        frame.x = 40;
        frame.y = 30;
        EXPECT_EQ(PointerPickStep(*world_, frame), r.result);
        EXPECT_EQ(frame.pickRange, r.range);
        EXPECT_EQ(frame.followDistance, 250.0f);
        EXPECT_EQ(world_->scene->pickWord & 1, 1);
        EXPECT_EQ(world_->scene->pick.range, double(r.range));
        EXPECT_EQ(world_->scene->pick.x, 40);
        EXPECT_EQ(world_->scene->pick.camera, &camera);
    }
    // Over another window: no pick, the flags say so.
    over = kPointerOverOther;
    world_->scene->pickWord = 0;
    PointerFrame frame;
    EXPECT_EQ(PointerPickStep(*world_, frame), 0);
    EXPECT_EQ(world_->scene->pickWord, 0);
    EXPECT_EQ(world_->frame.inputFlags, kInputOverWindow);
    // Aim mode: 10000 plus 3000 per scope zoom step.
    rec_.aiming = true;
    WorldUiLink().scopeZoom = [] { return 2.0f; };
    PointerPickStep(*world_, frame);
    EXPECT_EQ(frame.pickRange, 16000.0f);
}

TEST_F(PointerTest, MountsWithoutAnOwnerAreRiddenLocallyAndOwnedOnesAskTheServer) {
    std::vector<std::string> rides;
    static std::vector<std::string>* g_rides = nullptr;
    g_rides = &rides;
    PlayerLink().rideMount = [](Actor* m) { g_rides->push_back(m ? "on " + Uid(m->uid) : "off"); };
    PlayerLink().mayRide = [](Actor*) { return true; };
    WorldUiLink().useActionOfType = [](int8_t kind, uint32_t type, const UID& u) {
        g_rec->sent.push_back("action " + std::to_string(kind) + " " + std::to_string(type) + " " + Uid(u));
    };
    // A horse of the world (no companion UID): the first Activate gets on, the second gets off, the flag toggling.
    Actor horse(UID{5, 0xA0000005u}, kEntityCharacter, true);
    horse.flags = 0x100;
    V3DOBJECT* object = SceneObject(V3D_OBJ_MODEL, &horse);
    for (int use = 0; use < 2; ++use) {
        Hit(object, 200.0);
        Target(kInputUseKey);
    }
    EXPECT_EQ(rides, (std::vector<std::string>{"on 5:2684354565", "off"}));
    EXPECT_EQ(horse.flags, 0x100u);
    // Out of reach nothing happens.
    Hit(object, 301.0);
    Target(kInputUseKey);
    EXPECT_EQ(rides.size(), 2u);
    horse.sceneObject = nullptr;
    // An owned companion (UID high part 0xB0000000 or more, a vehicle flagged 0x40000000) asks the server for the
    // mount action (type 10) instead.
    Actor buggy(UID{6, 0xB0000001u}, kEntityVehicle, false);
    buggy.flags = 0x40000000;
    rec_.sent.clear();
    Hit(SceneObject(V3D_OBJ_MODEL, &buggy), 200.0);
    Target(kInputUseKey);
    EXPECT_EQ(rec_.sent, (std::vector<std::string>{"target 6:2952790017", "action 1 10 6:2952790017"}));
    EXPECT_EQ(rides.size(), 2u);
    buggy.sceneObject = nullptr;
    g_rides = nullptr;
}

TEST_F(PointerTest, ActivateWhileSeatedOnAChairStandsUpWhereverThePointerIs) {
    static int stood = 0;
    stood = 0;
    PlayerLink().leaveChair = [] { ++stood; };
    const struct {
        int32_t stance;
        uint16_t flags;
        int stands;
    } rows[] = {{STANCE_SITCHAIR, kInputUseKey, 1},
                {STANCE_SITCHAIR2, kInputUseKey, 1},
                {STANCE_SITCHAIR, kInputLeftRelease, 0},
                {STANCE_SIT, kInputUseKey, 0},
                {STANCE_UPRIGHT, kInputUseKey, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.stance);
        stood = 0;
        player_->stance = r.stance;
        world_->scene->pick = V3DPICKRECORD{};  // nothing under the pointer
        Target(r.flags);
        EXPECT_EQ(stood, r.stands);
    }
}

}  // namespace
