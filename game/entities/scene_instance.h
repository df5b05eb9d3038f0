// SceneInstance: the root of every entity that stands in the world (identity, placement, scene object, counted
// model record, level of detail).
#pragma once

#include <cstdint>
#include <string>

#include "game/entities/uid.h"

struct ObjectModel;
struct V3DOBJECT;
struct V3DSCENE;

// Kinds.
enum : int32_t {
    kEntityCharacter = 1,
    kEntityObject = 2,
    kEntityPortal = 4,
    kEntityDisplay = 6,
    kEntityVehicle = 7,
};

struct EntityPos {
    double x = 0, y = 0, z = 0;
};

// Adds a reference to the record (4 on the word, flag bits 0-1 kept).
void AddModelReference(ObjectModel* record);
// Drops one; true when that was the last.
bool DropModelReference(ObjectModel* record);

class SceneInstance {
public:
    SceneInstance(const UID& uid, int32_t kind);
    // Order: the name, the scene object, OnRemove, the model reference (the root's QueueForRemoval: nothing).
    virtual ~SceneInstance();
    SceneInstance(const SceneInstance&) = delete;
    SceneInstance& operator=(const SceneInstance&) = delete;

    virtual void OnRemove() {}
    virtual void SetPosition(double x, double y, double z);
    virtual void SetPosition(const double* xyz);
    virtual void SetPosition(float x, float y, float z);
    virtual void SetPosition(const EntityPos& position);
    // Stores the angles; the scene object gets (heading, pitch, bank), actors' (kinds 1 and 7) get pitch and
    // bank exchanged.
    virtual void SetOrientation(float heading, float pitch, float bank);
    virtual void SetHeading(float value) { SetOrientation(value, GetPitch(), GetBank()); }
    virtual void SetPitch(float value) { SetOrientation(GetHeading(), value, GetBank()); }
    virtual void SetBank(float value) { SetOrientation(GetHeading(), GetPitch(), value); }
    virtual float GetHeading() const { return heading; }
    virtual float GetPitch() const { return pitch; }
    virtual float GetBank() const { return bank; }
    // The heading a quarter turn before this one (the way the model faces), in [0, 3600).
    float GetPerpendicularHeading() const;
    // SetHeading with the heading turned by delta, wrapped into [0, 3600).
    void AddHeading(float delta);
    virtual bool IsDynamic() const { return true; }
    virtual bool IsUsable() const { return false; }
    // The level of detail for a squared viewer distance, clamped to the levels the model has.
    virtual uint8_t UpdateLOD(float distanceSq);
    // The last reference to the model record went away.
    virtual void QueueForRemoval() {}

    // Creates the scene object from the record (its model and material library); false (logged) when refused.
    bool AddTo3dScene(ObjectModel* record, V3DSCENE* scene);
    void RemoveFrom3dScene();
    // Counted replacement; dropping the last reference calls QueueForRemoval.
    void SetModelRecord(ObjectModel* record);
    void SetName(const char* text);
    std::string Describe(const char* label) const;

    V3DOBJECT* sceneObject = nullptr;
    uint8_t inView = 0;
    UID uid;  // changed only through ObjectRegistry::ChangeUid (a placed object learning its server UID)
    ObjectModel* model = nullptr;
    int32_t modelId = 0;
    const int32_t kind;
    uint8_t lodLevel = 0;
    uint32_t flags = 0;
    float viewDistanceSq = 0;
    EntityPos Pos;
    float heading = 0, pitch = 0, bank = 0;
    char* name = nullptr;
    const char* materialSet = nullptr;  // not owned; null means "DEFAULT"
    int32_t templateId = 0;

protected:
    void StorePosition();
};
