// A placed interior level's collision: its static level shapes as pageable bodies in collision group 6.
#include "physics/scene/physics_level.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/log.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_scene.h"
#include "physics/objects/physics_actor.h"
#include "physics/scene/level_view.h"
#include "physics/scene/physics_instance.h"
#include "physics/scene/physics_level_door.h"
#include "physics/scene/physics_object_def.h"
#include "physics/scene/physics_shape.h"
#include "scene/interior/v3d_level.h"
#include "scene/interior/v3d_level_place.h"
#include "scene/v3d_object.h"

namespace {

// The interior placed relative to its scene object's position: its level-to-world rotation (row-major 3x3) and the
// world position of the level's origin (game units). False without a placement.
bool LevelPose(V3DOBJECT* object, float rotation[9], double position[3]) {
    if (!object || !object->placement)
        return false;
    // The interior's node matrices (and so its placement) are taken relative to the object's own position.
    float origin[3] = {0, 0, 0};
    V3D_GetInteriorOrigin(object, object->position, origin);
    const V3DMATRIX& world = object->placement->world;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            rotation[r * 3 + c] = world.m[r * 4 + c];
        position[r] = double(world.m[r * 4 + 3]) + object->position[r];
    }
    return true;
}

// How far the portal trigger reaches in front of and behind the portal (game units, centimetres).
constexpr double kPortalReach = 150.0;
// A portal without a usable normal still gets a box the runtime accepts (sides above zero).
constexpr double kPortalMinHalfSize = 1.0;

// The box of the level's first portal (its anchoring zone's polygon) placed in the world, reaching kPortalReach
// along the portal's normal to both sides: centre and half sizes (game units). False when the level has no portal
// or its polygon is not among the level's surfaces.
bool PortalBox(const V3DLEVEL* level, const float rotation[9], const double at[3], double box[6]) {
    if (!level || level->zones.empty())
        return false;
    const V3DZONE& zone = level->zones.front();
    if (zone.surface < 0 || size_t(zone.surface) >= level->surfaces.size()) {
        LogPrintf(1, "Level portal surface %d out of range\n", int(zone.surface));
        return false;
    }
    const V3DSURFACE& polygon = level->surfaces[size_t(zone.surface)];
    if (polygon.vertexCount == 0 || size_t(polygon.firstVertex) + polygon.vertexCount > level->vertices.size()) {
        LogPrintf(1, "Level portal polygon out of range\n");
        return false;
    }
    auto place = [&](const float v[3], bool direction, double out[3]) {
        for (int r = 0; r < 3; ++r)
            out[r] = double(rotation[r * 3]) * v[0] + double(rotation[r * 3 + 1]) * v[1] +
                     double(rotation[r * 3 + 2]) * v[2] + (direction ? 0.0 : at[r]);
    };
    std::vector<std::array<double, 3>> points;
    double centre[3] = {0, 0, 0};
    for (uint32_t i = 0; i < polygon.vertexCount; ++i) {
        std::array<double, 3> p;
        place(level->vertices[polygon.firstVertex + i].position, false, p.data());
        for (int r = 0; r < 3; ++r)
            centre[r] += p[size_t(r)] / polygon.vertexCount;
        points.push_back(p);
    }
    double normal[3];
    place(zone.normal, true, normal);
    points.push_back({centre[0] + normal[0] * kPortalReach, centre[1] + normal[1] * kPortalReach,
                      centre[2] + normal[2] * kPortalReach});
    points.push_back({centre[0] - normal[0] * kPortalReach, centre[1] - normal[1] * kPortalReach,
                      centre[2] - normal[2] * kPortalReach});
    for (int r = 0; r < 3; ++r) {
        box[r] = centre[r];
        box[3 + r] = kPortalMinHalfSize;
        for (const auto& p : points)
            box[3 + r] = std::max(box[3 + r], std::fabs(p[size_t(r)] - centre[r]));
    }
    return true;
}

constexpr int kDoorTypes = 31;
std::array<uint32_t, kDoorTypes> g_doorTypes{};

// Each door type whose model is loaded gets its physics object: the type's object file when there is one, otherwise
// built from the model's "ag_" nodes. Skipped while type 1's object is live.
void PreloadDoorTypes() {
    if (LevelDoorTypeObject(1) != 0)
        return;
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    const V3DDOORMODEL* models = V3D_GetDoorModels();
    if (!engine || !models)
        return;
    for (int type = 1; type <= kDoorTypes; ++type) {
        g_doorTypes[size_t(type - 1)] = 0;
        V3DMODEL* model = models[type - 1].model;
        if (!model)
            continue;
        char name[64];
        std::snprintf(name, sizeof name, "portal/doors/door%02d.v3c", type);
        const int32_t id = engine->NextPreloadedId();
        const uint32_t handle = engine->LoadPreloaded(nullptr, name, id, model);
        g_doorTypes[size_t(type - 1)] = handle != 0 ? handle : PreloadModelObject(engine, model, id);
    }
}

}  // namespace

uint32_t LevelDoorTypeObject(int type) {
    if (type < 1 || type > kDoorTypes)
        return 0;
    const uint32_t handle = g_doorTypes[size_t(type - 1)];
    return PhysicsHandleMgr<IPhysicsObject>::IsValid(handle) ? handle : 0;
}

void SetLevelDoorTypeObject(int type, uint32_t handle) {
    if (type >= 1 && type <= kDoorTypes)
        g_doorTypes[size_t(type - 1)] = handle;
}

PhysicsLevelImpl::PhysicsLevelImpl(IPhysicsScene* scene, V3DOBJECT* sceneObject, uint32_t object)
    : IPhysicsInstance(kLevel, scene), sceneObject_(sceneObject), object_(object) {
    PreloadDoorTypes();
}

PhysicsLevelImpl::~PhysicsLevelImpl() {
    if (IPhysicsSceneMgr* mgr = IPhysicsEngine::Instance()->GetSceneMgr())
        mgr->OnInstanceDestroyed(this);
    if (portalTrigger_ != 0)
        IPhysicsEngine::Instance()->RemoveTrigger(portalTrigger_);
    for (IPhysicsActor* actor : actors_)
        delete actor;
    for (PhysicsLevelDoorImpl* door : doors_)
        delete door;
}

void PhysicsLevelImpl::GetGlobalPose(float pose[16]) {
    if (!actors_.empty())
        actors_.front()->GetGlobalPose(pose);
}

IPhysicsActor* PhysicsLevelImpl::GetActor(uint32_t index) {
    return index < actors_.size() ? actors_[index] : nullptr;
}

bool PhysicsLevelImpl::AddToScene(CreationRecord* record) {
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    const IPhysicsObject* definition = DefinitionToAdd(record, sceneObject_, noSceneObject_, object_);
    if (!definition || definition->GetShapeCount() == 0)
        return false;
    scene_ = record->scene;
    float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double at[3] = {0, 0, 0};
    if (!LevelPose(sceneObject_, rotation, at)) {
        // Without a placement the level stands where its record says.
        const auto* placement = static_cast<const InstanceAddDesc*>(record);
        std::memcpy(at, placement->position, sizeof(at));
    }
    ScenePosition origin;
    GameToPhysicsPosition(at, scene_, &origin);
    // The level shapes lead the definition; a file not made from a level holds door shapes only.
    const auto* levelObject = dynamic_cast<const PhysicsObjectImpl*>(definition);
    int32_t levelShapes =
        (definition->GetFlags() & kPhysicsObjectFromLevel) && levelObject ? levelObject->GetPrimaryShapeCount() : 0;
    if (levelShapes < 0 || levelShapes > definition->GetShapeCount())
        levelShapes = definition->GetShapeCount();
    for (int32_t i = 0; i < levelShapes; ++i) {
        IPhysicsShape* shape = definition->GetShape(i);
        const nx::ShapeDesc* desc = shape ? shape->GetShapeDesc() : nullptr;
        if (!desc)
            continue;
        char name[256];
        std::snprintf(name, sizeof name, "%s: shape<%d>", GetName().c_str(), int(i));
        names_.emplace_back(name);
        nx::ActorDesc actorDesc;
        actorDesc.shapes.push_back(*desc);
        actorDesc.shapes.back().group = uint16_t(collisionGroup_);
        actorDesc.shapes.back().name = names_.back().c_str();
        actorDesc.name = names_.back().c_str();
        actorDesc.group = uint16_t(collisionGroup_);
        actorDesc.globalPose = PlaceShapePose(rotation, shape->GetLocalPose(), origin.physics);
        PhysicsActorImpl* actor =
            PhysicsActorImpl::Create(uint32_t(collisionGroup_), &actorDesc, nullptr, scene_, kActorStartPagedOut);
        if (!actor)
            continue;
        actor->SetOwner(this);
        actors_.push_back(actor);
    }
    AddDoors(*definition, levelShapes, rotation, origin.physics);
    // A box trigger over the level's portal tells what passes through the entrance.
    double box[6];
    if (portalTrigger_ == 0 && PortalBox(sceneObject_ ? sceneObject_->level : nullptr, rotation, at, box))
        engine->AddTrigger(&portalTrigger_, scene_, this, std::vector<double>(box, box + 6), 1, 1);
    if (IPhysicsTrigger* trigger = PhysicsHandleMgr<IPhysicsTrigger>::Get(portalTrigger_))
        trigger->SetName("Trigger-Portal-" + GetName());
    inScene_ = true;
    return true;
}

void PhysicsLevelImpl::AddDoors(const IPhysicsObject& definition, int32_t firstDoorShape, const float rotation[9],
                                const double origin[3]) {
    V3DLEVEL* level = sceneObject_ ? sceneObject_->level : nullptr;
    V3DLEVELINST* placement = sceneObject_ ? sceneObject_->placement : nullptr;
    if (!level || !placement)
        return;
    bool anyLift = false;
    for (int32_t i = firstDoorShape; i < definition.GetShapeCount(); ++i) {
        IPhysicsShape* shape = definition.GetShape(i);
        int32_t index = -1;
        if (shape && shape->GetData() && shape->GetDataSize() >= int32_t(sizeof(int32_t)))
            std::memcpy(&index, shape->GetData(), sizeof(index));
        if (index < 0 || size_t(index) >= level->doors.size() || size_t(index) >= placement->doorStates.size()) {
            LogPrintf(1, "%s: door shape %d names no door of the level\n", GetName().c_str(), int(i));
            continue;
        }
        char name[256];
        const int type = int((level->doors[size_t(index)].flags & kLevelDoorTypeMask) >> 11);
        if (type != 0) {
            // A door drawn with a door model collides as its door type's object.
            const IPhysicsObject* typeObject = PhysicsHandleMgr<IPhysicsObject>::Get(LevelDoorTypeObject(type));
            shape = typeObject && typeObject->GetShapeCount() > 0 ? typeObject->GetShape(0) : nullptr;
            if (!shape)
                continue;
            std::snprintf(name, sizeof name, "%s: max-door(%d)-%d", GetName().c_str(), type, int(index));
        } else {
            std::snprintf(name, sizeof name, "%s: lvl-door(%d)-%d", GetName().c_str(), int(index),
                          int(i - firstDoorShape));
        }
        names_.emplace_back(name);
        auto* door = new (std::nothrow) PhysicsLevelDoorImpl(scene_, level, placement, index);
        if (!door)
            continue;
        if (!door->MakeActor(shape, rotation, origin, names_.back().c_str())) {
            placement->doorStates[size_t(index)].eventValue = 0;
            delete door;
            continue;
        }
        door->AddToScene(nullptr);
        anyLift = anyLift || door->IsLift();
        actors_.push_back(door->Actor());
        doors_.push_back(door);
    }
    if (anyLift)
        level->doorCallback = PhysicsLevelDoorImpl::UpdateDoorRenderOffset;
}

void PhysicsLevelImpl::Update(float stepTime, bool flag) {
    if (!inScene_ || !sceneObject_ || !sceneObject_->placement)
        return;
    for (PhysicsLevelDoorImpl* door : doors_) {
        IPhysicsActor* actor = door->Actor();
        if (actor && !actor->IsPagedOut() && actor->GetShapeCount() > 0)
            door->Update(stepTime, flag);
    }
}
