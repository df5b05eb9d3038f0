// The scene-object hook: instances, levels and trees made, swapped and removed with their scene objects.
#include "physics/scene/scene_object_hook.h"

#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_objects.h"
#include "physics/scene/world_link.h"
#include "scene/v3d_object.h"

namespace {

enum SceneObjectEvent { kObjectCreated = 0, kObjectDeleted = 1, kObjectChanged = 2 };

IPhysicsInstance* InstanceOf(uint32_t handle) {
    return PhysicsHandleMgr<IPhysicsInstance>::Get(handle);
}

// Builds what the pending record describes and stores its handle in the object's physicsWord,
// which Deleted and Changed rely on. The object is registered even when the record has no physics
// handle. After a build the record is reset, so the next object created doesn't inherit it.
void Created(IPhysicsEngine* engine, V3DOBJECT* object, PendingSceneObjectInfo& info) {
    engine->RegisterSceneObject(object);
    if (info.handle == 0)
        return;  // the record stays as it is
    const char* name = info.name.empty() ? nullptr : info.name.c_str();
    // Rotation and update come first, so that the placement read below reflects the object's
    // current angles.
    V3D_SetObjectRotation(object, object->angles[0], object->angles[1], object->angles[2]);
    V3D_UpdateSceneObject(object);
    // Identity and the object's raw position serve as fallback when no placement function is
    // installed.
    float pose[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double position[3] = {object->position[0], object->position[1], object->position[2]};
    if (const auto placement = GetPhysicsWorldLink().objectPlacement)
        placement(object, pose, position);
    uint32_t handle = 0;
    switch (object->physicsKind) {
        case V3D_PHYSICS_INSTANCE:
            if (info.instanceKind == kStaticInstance)
                engine->AddStaticInstance(&handle, info.group, info.handle, object, pose, position, name, nullptr);
            else if (info.instanceKind == kDynamicInstance)
                engine->AddDynamicInstance(&handle, info.group, info.handle, object, pose, position, name, nullptr);
            else if (info.instanceKind == kKinematicInstance)
                engine->AddKinematicInstance(&handle, info.group, info.handle, object, pose, position, name, nullptr);
            // Stays 0 if the add failed or the kind matched none of the three; 0 means the object
            // has no instance.
            object->physicsWord = handle;
            break;
        case V3D_PHYSICS_LEVEL: {
            engine->AddLevelInstance(&handle, info.handle, object, info.name.c_str());
            object->physicsWord = handle;
            // A level may bring a second, static instance in group 5. Its handle is kept as the
            // level's user value, where Deleted finds it.
            if (info.secondHandle != 0) {
                uint32_t second = 0;
                engine->AddStaticInstance(&second, 5, info.secondHandle, object, pose, position,
                                          info.secondName.c_str(), nullptr);
                if (second != 0)
                    if (IPhysicsInstance* level = InstanceOf(handle))
                        level->SetUserValue(second);
            }
            break;
        }
        case V3D_PHYSICS_TREE: {
            const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            const double at[3] = {object->position[0], object->position[1], object->position[2]};
            engine->AddTree(&handle, info.handle, object, identity, at, name);
            object->physicsWord = handle;
            break;
        }
        default:
            break;
    }
    info.Reset();
}

// The instance's pointer to the scene object is cleared before the removal is asked for, so
// nothing that runs later follows it to a deleted object.
void Deleted(IPhysicsEngine* engine, V3DOBJECT* object, PendingSceneObjectInfo& info) {
    engine->UnregisterSceneObject(object);
    const uint32_t handle = object->physicsWord;
    if (handle != 0) {
        IPhysicsInstance* instance = InstanceOf(handle);
        if (object->physicsKind == V3D_PHYSICS_INSTANCE || object->physicsKind == V3D_PHYSICS_TREE) {
            if (instance) {
                instance->SetSceneObject(nullptr);
                engine->RemoveInstance(handle);
            }
        } else if (object->physicsKind == V3D_PHYSICS_LEVEL) {
            if (instance) {
                instance->SetSceneObject(nullptr);
                // The user value has to be read while the level instance still exists, so the
                // linked instance is removed first.
                engine->RemoveInstance(instance->GetUserValue());  // the linked static instance
            }
            engine->RemoveInstance(handle);
        }
        object->physicsWord = 0;
    }
    info.Reset();
}

// Swaps between an object's own instance and a level without losing the former. An object with
// instance 7 that becomes level 12 gets 12 as its word, and level 12 keeps 7 as user value.
// Changing back restores 7 and removes 12.
void Changed(IPhysicsEngine* engine, V3DOBJECT* object, PendingSceneObjectInfo& info) {
    const uint32_t handle = object->physicsWord;
    if (handle != 0) {
        if (object->physicsKind == V3D_PHYSICS_INSTANCE) {
            // Back from a level: the level instance goes and the object's own returns.
            if (IPhysicsInstance* instance = InstanceOf(handle)) {
                instance->SetSceneObject(nullptr);
                // Taken before the removal below, after which the level's user value can't be
                // relied on.
                object->physicsWord = instance->GetUserValue();
            }
            engine->RemoveInstance(handle);
        } else if (object->physicsKind == V3D_PHYSICS_LEVEL && info.handle != 0) {
            uint32_t level = 0;
            engine->AddLevelInstance(&level, info.handle, object, info.name.c_str());
            object->physicsWord = level;
            // The old handle is remembered just while it still resolves, so that changing back
            // doesn't restore one already gone by now.
            if (PhysicsHandleMgr<IPhysicsInstance>::IsValid(handle))
                if (IPhysicsInstance* added = InstanceOf(level))
                    added->SetUserValue(handle);
        }
    }
    info.Reset();
}

}  // namespace

void SceneObjectCallback(V3DOBJECT* object, int event, int32_t word) {
    (void)word;
    // The engine is tested before Instance() is called, so object events arriving without an
    // engine are ignored.
    if (!object || !IPhysicsEngine::Exists())
        return;
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    PendingSceneObjectInfo* info = engine->GetPendingObjectInfo();
    if (event == kObjectCreated)
        Created(engine, object, *info);
    else if (event == kObjectDeleted)
        Deleted(engine, object, *info);
    else if (event == kObjectChanged)
        Changed(engine, object, *info);
}

// The callback is set as the physics hook and also entered in the list of object event hooks, with
// a word of 0 that it ignores.
void InstallSceneObjectHook() {
    V3D_PhysicsEventHook = SceneObjectCallback;
    V3D_AddObjectEventHook(SceneObjectCallback, 0);
}

void RemoveSceneObjectHook() {
    V3D_RemovePhysicsEventHook();
}
