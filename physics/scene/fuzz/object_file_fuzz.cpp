// Fuzz target: bytes read as a physics object file (".pxo") on the Bullet runtime, and the definition's shapes made
// into one static actor of a scene and released again.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "physics/engine/file_stream.h"
#include "physics/engine/physics_engine.h"
#include "physics/scene/physics_object_def.h"
#include "physics/scene/physics_shape.h"
#include "platform/physics_sdk/physics_sdk.h"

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

}  // namespace

// Input: a mode byte (0: an object file; other values are kept for other kinds of physics file), then the bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nx::Scene* scene = Scene();
    if (!scene || size < 1 || data[0] != 0)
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
