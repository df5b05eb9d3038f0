// The ragdoll kit: a collection of materials, bodies and joints read from this client's own XML layout and made in
// a scene at a root pose, each made object told to a notify receiver.
//
// The layout (all lengths metres, angles radians, poses 12 numbers: the rotation's rows, then the translation):
//   <zxragdoll version="1">
//     <material name="flesh" dynamicFriction="0.5" staticFriction="0.6" restitution="0.1"/>
//     <actor name="bip01_pelvis" density="1000" pose="..." properties="..." linearDamping="0.05"
//            angularDamping="0.85">                                        (or mass="8" for a total mass)
//       <shape type="box|sphere|capsule" material="flesh" pose="..." dimensions="x y z" radius="r" height="h"/>
//     </actor>
//     <joint type="spherical|revolute|d6" name="..." actor0="..." actor1="..." anchor="x y z" axis="x y z"
//            normal="x y z" twistLow="..." twistHigh="..." swing1="..." swing2="..."/>
//   </zxragdoll>
// Actor poses, anchors, axes and normals are in the collection's frame, which the root pose places in the scene. A
// joint keeps its place on its first actor: when the receiver moves an actor as it is made, its joints move with it.
// A joint without actor1 holds its actor to the scene. Any other root (another maker's file) is refused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/physics_sdk/physics_sdk.h"

namespace nx::kit {

// Bounds of a collection.
constexpr size_t kMaxCollectionBytes = 1u << 20;
constexpr size_t kMaxCollectionMaterials = 64;
constexpr size_t kMaxCollectionActors = 128;
constexpr size_t kMaxActorShapes = 16;
constexpr size_t kMaxCollectionJoints = 256;
constexpr size_t kMaxCollectionName = 128;

// Where the kit tells why a collection was refused; the current one is a global (none: nothing is told).
class ErrorReport {
public:
    virtual ~ErrorReport() = default;
    virtual void report(const char* message) = 0;
};
void SetErrorReport(ErrorReport* report);
ErrorReport* GetErrorReport();

// Told of what an instantiation makes, in this order: for each material, materialPending then (when it answered
// true) the new material and materialCreated; each actor in file order; each joint in file order. otherCreated is
// for objects of other kinds, which this layout has none of.
class UserNotify {
public:
    virtual ~UserNotify() = default;
    virtual void jointCreated(Joint* joint, const char* properties) {
        (void)joint;
        (void)properties;
    }
    virtual void actorCreated(Actor* actor, const char* properties) {
        (void)actor;
        (void)properties;
    }
    virtual void otherCreated(void* object, const char* properties) {
        (void)object;
        (void)properties;
    }
    virtual void materialCreated(Material* material, const char* name) {
        (void)material;
        (void)name;
    }
    // true: make the material; false: the shapes use index (set by the receiver) instead.
    virtual bool materialPending(MaterialDesc& desc, uint16_t& index, const char* name) {
        (void)desc;
        (void)index;
        (void)name;
        return true;
    }
};

struct Collection;

// Null (the reason to the current error report) for bytes that are not a whole collection of this layout within
// the bounds above. The collection keeps the names the actors and joints are given.
Collection* LoadCollection(const char* fileName, const void* data, size_t size);
// Makes the collection's materials, actors and joints in the scene. false when the scene refused an actor or joint
// (what was made stays in the scene; a joint whose actor was refused is skipped).
bool InstantiateCollection(Collection* collection, PhysicsSDK* sdk, UserNotify* notify, Scene* scene,
                           const Mat34& rootPose);
void ReleaseCollection(Collection* collection);
// The actor names, in file order (for tools and tests).
size_t CollectionActorCount(const Collection* collection);
const char* CollectionActorName(const Collection* collection, size_t index);

}  // namespace nx::kit
