// The controller manager, its allocator, and what InstallCharacterControllers registers with the scenes.
#include "physics/character/character_controllers.h"

#include <cstdlib>
#include <vector>

#include "physics/character/physics_character.h"
#include "physics/engine/physics_scene.h"

namespace {

// Every request goes to the C run-time heap; a null answer goes back to the runtime unchanged.
class ControllerManagerAllocator final : public nx::UserAllocator {
public:
    using UserAllocator::malloc;
    using UserAllocator::mallocDEBUG;
    void* mallocDEBUG(size_t size, const char*, int) override { return std::malloc(size); }
    void* malloc(size_t size) override { return std::malloc(size); }
    void* realloc(void* memory, size_t size) override { return std::realloc(memory, size); }
    void free(void* memory) override { std::free(memory); }
};

// Made on first use, released when the program exits. Controllers still made then are left alone: their scenes
// may be gone already, and releasing them would touch those.
struct ManagerHolder {
    ControllerManagerAllocator allocator;
    nx::ControllerManager* manager = nullptr;
    ~ManagerHolder() {
        if (manager && manager->getNbControllers() == 0)
            nx::ReleaseControllerManager(manager);
    }
};

nx::ControllerManager* Manager() {
    static ManagerHolder holder;
    if (!holder.manager)
        holder.manager = nx::CreateControllerManager(&holder.allocator);
    return holder.manager;
}

void UpdateControllers(IPhysicsScene*) {
    Manager()->updateControllers();
}

// The scene's controllers go, with their handles (their characters are gone by now; a stale handle stays stale).
void PurgeControllers(IPhysicsScene* scene) {
    nx::ControllerManager* manager = Manager();
    nx::Scene* sdkScene = scene ? scene->GetSdkScene() : nullptr;
    std::vector<nx::Controller*> doomed;
    for (uint32_t i = 0; i < manager->getNbControllers(); ++i) {
        nx::Controller* c = manager->getController(i);
        if (!sdkScene || &c->getActor()->getScene() == sdkScene)
            doomed.push_back(c);
    }
    for (nx::Controller* c : doomed) {
        ControllerHandles::Release(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(c->userData)));
        manager->releaseController(*c);
    }
}

IPhysicsCharacter* CreateCharacter(const char* name, V3DOBJECT* object, int32_t group, uint32_t kind,
                                   float slopeAngle, float height, float scale, V3DMODEL* model) {
    return new PhysicsCharacterImpl(name, object, group, static_cast<ControllerKind>(kind), slopeAngle, height,
                                    scale, model);
}

}  // namespace

nx::Controller* CreateCharacterController(IPhysicsScene* scene, const nx::ControllerDesc& desc) {
    nx::ControllerManager* manager = Manager();
    if (!manager || !scene || !scene->GetSdkScene())
        return nullptr;
    return manager->createController(scene->GetSdkScene(), desc);
}

void ReleaseCharacterController(nx::Controller& controller) {
    if (nx::ControllerManager* manager = Manager())
        manager->releaseController(controller);
}

void InstallCharacterControllers() {
    PhysicsObjectCreators creators = GetPhysicsObjectCreators();
    creators.createCharacter = CreateCharacter;
    SetPhysicsObjectCreators(creators);
    PhysicsControllerHooks hooks;
    hooks.updateControllers = UpdateControllers;
    hooks.purgeControllers = PurgeControllers;
    SetPhysicsControllerHooks(hooks);
}
