// The scene instance root: placement, the scene object, the counted model record and the level of detail.
#include "game/entities/scene_instance.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "game/entities/actor_utils.h"
#include "game/entities/entity_links.h"
#include "game/entities/flying_models.h"
#include "game/entities/game_world.h"
#include "game/entities/object_model.h"
#include "scene/v3d_object.h"

// The word is changed atomically: the background loader's removal pass reads the counts while entities change them.
void AddModelReference(ObjectModel* record) {
    if (record)
        std::atomic_ref<uint32_t>(record->refWord).fetch_add(4);
}

bool DropModelReference(ObjectModel* record) {
    if (!record)
        return false;
    // A word already at zero count stays there: flag bits are never borrowed from.
    std::atomic_ref<uint32_t> word(record->refWord);
    uint32_t old = word.load();
    while (old >= 4 && !word.compare_exchange_weak(old, old - 4)) {
    }
    return old < 8;
}

SceneInstance::SceneInstance(const UID& id, int32_t entityKind) : uid(id), kind(entityKind) {}

SceneInstance::~SceneInstance() {
    // Nothing pending keeps pointing at this entity: its own reactions go, those aimed at it lose their target.
    if (GameWorld* world = TheGameWorld())
        DropPendingReactions(world, this);
    std::free(name);
    name = nullptr;
    if (sceneObject)
        V3D_DeleteSceneObject(sceneObject);
    sceneObject = nullptr;
    // The subclass parts are gone: these reach the root's empty operations.
    SceneInstance::OnRemove();
    if (model)
        DropModelReference(model);
    model = nullptr;
}

void SceneInstance::StorePosition() {
    const double p[3] = {Pos.x, Pos.y, Pos.z};
    V3D_SetObjectPosition(sceneObject, p);
}

void SceneInstance::SetPosition(double x, double y, double z) {
    Pos = {x, y, z};
    StorePosition();
}

void SceneInstance::SetPosition(const double* xyz) {
    Pos = {xyz[0], xyz[1], xyz[2]};
    StorePosition();
}

void SceneInstance::SetPosition(float x, float y, float z) {
    Pos = {double(x), double(y), double(z)};
    StorePosition();
}

void SceneInstance::SetPosition(const EntityPos& position) {
    Pos = position;
    StorePosition();
}

void SceneInstance::SetOrientation(float h, float p, float b) {
    heading = h;
    pitch = p;
    bank = b;
    if (kind == kEntityCharacter || kind == kEntityVehicle)
        V3D_SetObjectRotation(sceneObject, h, b, p);
    else
        V3D_SetObjectRotation(sceneObject, h, p, b);
}

float SceneInstance::GetPerpendicularHeading() const {
    return WrapAngle3600(GetHeading() - 900.0f);
}

void SceneInstance::AddHeading(float delta) {
    SetHeading(WrapAngle3600(GetHeading() + delta));
}

uint8_t SceneInstance::UpdateLOD(float distanceSq) {
    if (!model || model->lodCount == 0)
        return lodLevel;
    const bool lodOn = !EntityShell().actorLodEnabled || EntityShell().actorLodEnabled();
    if (lodOn) {
        static constexpr float kLimits[5] = {1000000.0f, 2250000.0f, 4000000.0f, 5290000.0f, 6250000.0f};
        uint8_t level = 5;
        for (uint8_t i = 0; i < 5; ++i) {
            if (distanceSq < kLimits[i]) {
                level = i;
                break;
            }
        }
        lodLevel = level;
    }
    const uint8_t last = uint8_t(uint8_t(model->lodCount) - 1);
    if (last < lodLevel)
        lodLevel = last;
    return lodLevel;
}

bool SceneInstance::AddTo3dScene(ObjectModel* record, V3DSCENE* scene) {
    const double p[3] = {Pos.x, Pos.y, Pos.z};
    // The scene object makes its own instance of the model with the record's material library.
    sceneObject = record ? V3D_AddModelObject(p, scene, record->model, record->materialLibrary, GetHeading(),
                                              GetPitch(), GetBank(), int(uid.low), int(uid.high), modelId)
                         : nullptr;
    if (sceneObject && sceneObject != &V3D_NullObject)
        V3D_SetObjectUserData(sceneObject, reinterpret_cast<intptr_t>(this));
    if (!sceneObject)
        LogPrintf(1, "V3DSCENE IS NULL!! %s\n", Describe("AddTo3dScene").c_str());
    return sceneObject != nullptr;
}

void SceneInstance::RemoveFrom3dScene() {
    if (sceneObject)
        V3D_DeleteSceneObject(sceneObject);
    sceneObject = nullptr;
    OnRemove();
}

void SceneInstance::SetModelRecord(ObjectModel* record) {
    if (record == model)
        return;
    ObjectModel* old = model;
    AddModelReference(record);
    // The last reference's owner hands the old model to the removal queue: it still reads it through `model`.
    if (old && DropModelReference(old))
        QueueForRemoval();
    model = record;
}

void SceneInstance::SetName(const char* text) {
    std::free(name);
    name = text ? strdup(text) : nullptr;
}

std::string SceneInstance::Describe(const char* label) const {
    char line[512];
    std::snprintf(line, sizeof line,
                  "%s uid[0x%08x, % 7d] inst{0x%p} maxobj[0x%p] max[0x%p] modelid(% 5d) refcnt|% 4d| <%30s>",
                  label ? label : "", uid.high, int(uid.low), static_cast<const void*>(this),
                  static_cast<const void*>(model), model ? static_cast<const void*>(model->model) : nullptr, modelId,
                  model ? int(model->RefCount()) : 0, name ? name : "(?]");
    return line;
}
