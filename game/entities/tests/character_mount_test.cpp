// Characters on mounts and in vehicles: the start sound once per ride, the engine loop and tyres, the stop sound, the
// watch that stands a driver up when the vehicle's scene object goes (not in game state 9), a mount freed under its
// rider, and which side of another actor a character stands on.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/entities/animation_controller.h"
#include "game/entities/character.h"
#include "game/entities/entity_links.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"

namespace {

std::vector<std::string> g_sounds;
uint8_t g_gameState = 11;

uint32_t RecordSound(const char* name, Actor*, bool) {
    g_sounds.push_back(name);
    return uint32_t(g_sounds.size());
}

class CharacterMountTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetEntityLinks();
        g_sounds.clear();
        g_gameState = 11;
        EntityShell().gameState = [] { return g_gameState; };
        savedPlay_ = Character::playMountSound;
        savedPlaying_ = Character::mountSoundPlaying;
        Character::playMountSound = RecordSound;
        Character::mountSoundPlaying = [](uint32_t id) { return id != 0; };
        scene_ = V3D_CreateScene();
        car = std::make_unique<Actor>(UID{4, 0xB0000001u}, kEntityCharacter);
        car->actorClass = 2;
        std::strcpy(car->animationSetName, "truck");
        car->physicsCharacter = car->movementCharacter = 12;
        driver = std::make_unique<Character>(UID{3, 0x10000000u});
        driver->physicsCharacter = driver->movementCharacter = 11;
    }
    void TearDown() override {
        driver.reset();
        if (car && car->sceneObject) {
            V3D_DeleteSceneObject(car->sceneObject);
            car->sceneObject = nullptr;
        }
        car.reset();
        V3D_DestroyScene(scene_);
        Character::playMountSound = savedPlay_;
        Character::mountSoundPlaying = savedPlaying_;
        ResetEntityLinks();
    }
    // A small box in the scene standing in for the vehicle's body.
    V3DOBJECT* NewObject() {
        static const float kBox[6] = {-100, -100, 0, 100, 100, 100};
        return V3D_AddBoxObject(nullptr, scene_, kBox, nullptr, 0, 0, 0);
    }
    V3DSCENE* scene_ = nullptr;
    std::unique_ptr<Actor> car;
    std::unique_ptr<Character> driver;
    uint32_t (*savedPlay_)(const char*, Actor*, bool) = nullptr;
    bool (*savedPlaying_)(uint32_t) = nullptr;
};

TEST_F(CharacterMountTest, StartSoundOncePerRide) {
    driver->RideMount(car.get());
    driver->EnterVehicle(car.get());
    driver->EnterVehicle(car.get());  // boarding again: no second start, the loop still runs
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"truck_start", "truck"}));
    EXPECT_EQ(driver->GetMount(), car.get());
    EXPECT_EQ(car->rider, driver.get());
    EXPECT_EQ(driver->movementCharacter, 12u);

    // A new ride starts the engine again; the local player hears its tyres.
    g_sounds.clear();
    driver->localPlayer = true;
    driver->RideMount(car.get());
    driver->EnterVehicle(car.get());
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"truck_start", "car_tires"}));

    // Getting off: the stop sound once, the movement back on the own physics character, the link gone.
    g_sounds.clear();
    driver->RideMount(nullptr);
    driver->EnterVehicle(nullptr);
    EXPECT_EQ(g_sounds, std::vector<std::string>{"truck_stop"});
    EXPECT_EQ(driver->movementCharacter, 11u);
    EXPECT_EQ(driver->GetMount(), nullptr);
    EXPECT_EQ(car->rider, nullptr);
    EXPECT_EQ(car->GetUserFlag(), 1);
}

struct GoneRow {
    const char* name;
    uint8_t gameState;
    int32_t stanceAfter;
};

// The vehicle's scene object goes while the character drives: it lets go, its own physics character moves it again,
// and it stands up unless the game is in state 9. Moves of the object before that change nothing.
TEST_F(CharacterMountTest, SceneObjectGoneEndsTheRide) {
    const GoneRow rows[] = {
        {"in the world", 11, STANCE_UPRIGHT},
        {"game state 9", 9, STANCE_DRIVING},
    };
    for (const GoneRow& row : rows) {
        SCOPED_TRACE(row.name);
        g_gameState = row.gameState;
        car->sceneObject = NewObject();
        ASSERT_NE(car->sceneObject, nullptr);
        driver->stance = STANCE_DRIVING;
        driver->EnterVehicle(car.get());
        ASSERT_NE(driver->mountWatcher, nullptr);
        const double moved[3] = {100, 0, 0};
        V3D_SetObjectPosition(car->sceneObject, moved);
        EXPECT_EQ(driver->GetMount(), car.get());

        V3D_DeleteSceneObject(car->sceneObject);
        car->sceneObject = nullptr;
        EXPECT_EQ(driver->GetMount(), nullptr);
        EXPECT_EQ(car->rider, nullptr);
        EXPECT_EQ(driver->mountWatcher, nullptr);
        EXPECT_EQ(driver->movementCharacter, 11u);
        EXPECT_EQ(driver->stance, row.stanceAfter);
    }
}

// A mount freed under its rider ends the link first; a rider freed first leaves no watch on the mount's object.
TEST_F(CharacterMountTest, EitherSideFreedFirst) {
    car->sceneObject = NewObject();
    driver->stance = STANCE_DRIVING;
    driver->EnterVehicle(car.get());
    car.reset();  // its scene object goes after the actor has let its rider go
    EXPECT_EQ(driver->GetMount(), nullptr);
    EXPECT_EQ(driver->mountWatcher, nullptr);
    EXPECT_EQ(driver->stance, STANCE_UPRIGHT);

    car = std::make_unique<Actor>(UID{5, 0xB0000002u}, kEntityCharacter);
    car->actorClass = 2;
    car->sceneObject = NewObject();
    driver->stance = STANCE_DRIVING;
    driver->EnterVehicle(car.get());
    driver.reset();
    EXPECT_EQ(car->rider, nullptr);
    const double moved[3] = {0, 50, 0};
    V3D_SetObjectPosition(car->sceneObject, moved);  // no watch of the freed driver is called
}

struct SideRow {
    const char* name;
    float otherHeading;
    double x, y;
    bool behind;
};

// The test turns the other's heading back by 180 degrees and asks on which side of that line this one stands.
TEST_F(CharacterMountTest, IsBehindRows) {
    const SideRow rows[] = {
        {"heading 0, toward -x", 0, -10, 0, true},     {"heading 0, toward +x", 0, 10, 0, false},
        {"heading 0, on the line", 0, 0, -10, false},  {"heading 900, toward -y", 900, 0, -10, true},
        {"heading 900, toward +y", 900, 0, 10, false}, {"heading 2700, toward +y", 2700, 3, 10, true},
    };
    Actor other(UID{9, 0xA0000001u}, kEntityCharacter);
    other.Pos = {100, 200, 0};
    for (const SideRow& row : rows) {
        SCOPED_TRACE(row.name);
        other.heading = row.otherHeading;
        driver->Pos = {100 + row.x, 200 + row.y, 0};
        EXPECT_EQ(driver->IsBehind(&other), row.behind);
    }
}

}  // namespace
