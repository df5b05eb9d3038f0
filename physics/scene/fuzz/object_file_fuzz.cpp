// Fuzz target: bytes read as a physics object file (".pxo") on the Bullet runtime, and the definition's shapes made
// into one static actor of a scene and released again; or, by the mode byte, read as a ragdoll collection made in
// the scene, stepped once and released.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "physics/engine/file_stream.h"
#include "physics/engine/physics_engine.h"
#include "physics/scene/physics_object_def.h"
#include "physics/scene/physics_shape.h"
#include "platform/physics_sdk/physics_sdk.h"
#include "platform/physics_sdk/ragdoll_kit.h"

namespace {

// The runtime and one scene, made once.
nx::Scene* Scene() {
    static nx::Scene* scene = [] {
        nx::SelectBackend("bullet");
        IPhysicsEngine* engine = IPhysicsEngine::Instance();
        if (!engine->Initialize(nullptr, "", 10000.0f, false) || !engine->GetSDK())
            return static_cast<nx::Scene*>(nullptr);
        return engine->GetSDK()->createScene(nx::SceneDesc{});
    }();
    return scene;
}

// Keeps what a collection made, to release it again.
class Made final : public nx::kit::UserNotify {
public:
    void actorCreated(nx::Actor* actor, const char*) override { actors.push_back(actor); }
    std::vector<nx::Actor*> actors;
};

void Collection(nx::Scene* scene, const uint8_t* data, size_t size) {
    nx::kit::Collection* collection = nx::kit::LoadCollection("fuzz_ragdoll.xml", data, size);
    if (!collection)
        return;
    Made made;
    nx::kit::InstantiateCollection(collection, nullptr, &made, scene, nx::TranslationPose(0, 0, 1));
    scene->simulate(1.0f / 60);
    scene->fetchResults(1, true);
    for (nx::Actor* actor : made.actors)
        scene->releaseActor(*actor);
    nx::kit::ReleaseCollection(collection);
}

}  // namespace

// Input: a mode byte (0: an object file; 1: a ragdoll collection; other values are kept for other kinds of physics
// file), then the bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nx::Scene* scene = Scene();
    if (!scene || size < 1)
        return 0;
    if (data[0] == 1) {
        Collection(scene, data + 1, size - 1);
        return 0;
    }
    if (data[0] != 0)
        return 0;
    PhysicsMemoryStream stream(data + 1, size - 1, "fuzz.pxo");
    PhysicsObjectImpl definition(nullptr);
    if (!definition.Load(&stream, true))
        return 0;
    nx::ActorDesc desc;
    for (int32_t i = 0; i < definition.GetShapeCount(); ++i) {
        IPhysicsShape* shape = definition.GetShape(i);
        if (!shape->GetShapeDesc())
            continue;
        nx::ShapeDesc part = *shape->GetShapeDesc();
        part.localPose = nx::MultiplyPose(shape->GetLocalPose(), part.localPose);
        desc.shapes.push_back(part);
    }
    if (desc.shapes.empty())
        return 0;
    if (nx::Actor* actor = scene->createActor(desc))
        scene->releaseActor(*actor);
    return 0;
}
