// GameWorld: the in-game world, created on entering it; owns the scene, the physics scene, the character and object
// registries and the lists of short-lived world things. Reached through the world pointer, null outside the world.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/event_listener.h"
#include "game/entities/registries.h"
#include "game/entities/uid.h"

class Actor;
class Glyph;
class IPhysicsScene;
class SceneInstance;
class WorldObject;
struct ObjectModel;
struct V3DCAMERA;
struct V3DOBJECT;
struct V3DSCENE;

struct FixedCamera {
    char name[128] = {};
    double position[3] = {0, 0, 0};
    float angles[3] = {0, 0, 0};
};

struct PendingDoorState {
    UID uid;
    uint16_t door = 0;
    int32_t state = 0;
};

// A model flying through the world (kind 2) or a one-shot model (kind 3); moved by the world frame.
struct SpawnedModel {
    V3DOBJECT* sceneObject = nullptr;
    ObjectModel* model = nullptr;
    int32_t kind = 0;
    int32_t modelId = 0;
    uint32_t options = 0;
    double position[3] = {0, 0, 0};
    double velocity[3] = {0, 0, 0};
    float lifetime = 0;
    bool moving = false;
    int32_t explosionSize = 0;
    float probeLength = 0;
    std::string approachSound, endSound, material;
    bool decal = false;
};

struct DecalSlot {
    float time = -1.0f;
    void* block = nullptr;
};

class GameWorld : public EventListener {
public:
    GameWorld();
    ~GameWorld() override;

    // Camera, scene, physics and the local player; false (logged) when the scene, the physics or the player
    // cannot be made.
    bool Init(Glyph* parent, const void* characterRecord);
    void Reset(bool reinitialise);
    void ResetCharacterList();
    void ResetObjectList();
    bool OnEvent(ListenerEvent*& event) override;

    void RemoveCharacter(Actor* character);
    void RemoveObject(WorldObject* object);
    ObjectModel* GetObjectModel(int32_t modelId);
    int PickExplosionSize(const ObjectModel* model);
    void* AddExplosionEffect(int size, const char* material, const double* position, const float* direction,
                             V3DOBJECT* object);
    SpawnedModel* SpawnEffectModel(const double* velocity, int32_t modelId, const double* placement, float heading,
                                   float pitch, float bank, float lifetime);
    SpawnedModel* SpawnProjectileModel(const double* velocity, int32_t modelId, uint32_t options,
                                       const double* start, float heading, float pitch, float bank);

    void AddFixedCamera(const char* name, const double* position, const float* angles);
    FixedCamera* FindFixedCamera(const char* name);
    void UseFixedCamera(const FixedCamera* camera);
    std::string ListFixedCameras();
    void AddPendingDoorState(const UID& uid, uint16_t door, int32_t state);
    void ApplyPendingDoorStates(WorldObject* object);

    // Lookups and thin forwards (true when something was applied).
    Actor* FindCharacter(const UID& uid) { return characters.Find(uid); }
    Actor* FindCharacterBySlot(int slot) { return characters.FindBySlot(slot); }
    Actor* FindCharacterOrPlayerBySlot(int slot);
    Actor* FindCharacterByName(const char* name) { return characters.FindByName(name); }
    WorldObject* FindObject(const UID& uid) { return uid.IsNull() ? nullptr : objects.Find(uid); }
    bool PlayObjectAnimation(const UID& uid);
    bool SetObjectDoor(const UID& uid, uint16_t door, int32_t state);
    bool SwitchObjectLight(const UID& uid, int32_t value);
    bool SetObjectTransform(const UID& uid, float x, float y, float z, float heading, float pitch, float bank);

    V3DSCENE* scene = nullptr;
    CharacterRegistry characters;
    ObjectRegistry objects;
    V3DOBJECT* terrainObject = nullptr;
    SceneInstance* hovered = nullptr;
    SceneInstance* target = nullptr;
    SceneInstance* interactTarget = nullptr;
    SceneInstance* lootTarget = nullptr;
    SceneInstance* focusEntity = nullptr;
    std::vector<FixedCamera> fixedCameras;
    std::vector<WorldObject*> placedObjects;
    std::vector<SpawnedModel*> projectileModels;
    std::vector<SpawnedModel*> effectModels;
    std::vector<PendingDoorState> pendingDoorStates;
    std::vector<WorldObject*> animatingObjects;
    DecalSlot decals[100];
    IPhysicsScene* physicsScene = nullptr;
    bool listsMade = false;

    // The random draws of explosion sizes (rand() by default).
    static int (*random)();

private:
    bool InitPhysics();
    void ApplySceneSettings();
    void SetupOfflineWorld(Actor* player);
    void FreeSpawned(std::vector<SpawnedModel*>& list);
};

// The scene's callback of the world: stage 1 (the main pass) runs the world's decal pass.
void DecalPassCallback(V3DCAMERA* camera, V3DSCENE* scene, int stage);
// The world's decal pass (the decals' own code sets it; null: no decals drawn).
extern void (*g_drawDecalPass)(GameWorld* world, V3DCAMERA* camera);

// The world pointer.
GameWorld* TheGameWorld();
void SetGameWorld(GameWorld* world);
// The program-wide mouse-over range (2500 unless configured) and maximum follow distance (700).
extern float g_mouseOverRange;
extern float g_maxFollowDistance;
// Scripts' lookups: type 0 objects, 1 characters, other types none.
enum : int { UID_OBJECT = 0, UID_CHARACTER = 1 };
SceneInstance* GetSceneInstance(int type, const UID& uid);
void GetPositionForUID(int type, const UID& uid, double out[3]);
