// The stand-in scene manager and scenes, and the actor builders.
#include "tools/physics_test_scenes.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <new>

#include "physics/engine/collision_groups.h"
#include "physics/engine/physics_engine.h"

namespace physics_tools {
namespace {

constexpr uint32_t kRigidBodyFinished = 1;

class TestScene final : public IPhysicsScene {
public:
    explicit TestScene(const double origin[3]) {
        for (int i = 0; i < 3; ++i)
            origin_[i] = std::floor(origin[i]);
    }
    ~TestScene() override {
        if (sdkScene_)
            if (nx::PhysicsSDK* sdk = IPhysicsEngine::Instance()->GetSDK())
                sdk->releaseScene(*sdkScene_);
    }

    bool Initialize() {
        nx::PhysicsSDK* sdk = IPhysicsEngine::Instance()->GetSDK();
        if (!sdk)
            return false;
        nx::SceneDesc desc;
        desc.gravity = {0, 0, -9.8f};
        desc.maxTimestep = 1.0f / 60.0f;
        desc.maxIter = 8;
        desc.timeStepMethod = 0;
        desc.simType = 0;
        desc.flags = 0x44;
        desc.userData = this;
        sdkScene_ = sdk->createScene(desc);
        if (!sdkScene_)
            return false;
        ApplyCollisionGroupPairs(*sdkScene_);
        // Vehicles report what they touch: terrain at first touch, characters (with modification) and objects.
        sdkScene_->setActorGroupPairFlags(kVehicle, kTerrain, nx::kNotifyOnStartTouch);
        sdkScene_->setActorGroupPairFlags(kVehicle, kNPC, 0x7fe | nx::kNotifyContactModification);
        sdkScene_->setActorGroupPairFlags(kVehicle, kObject, nx::kNotifyAll);
        return true;
    }

    void FetchResults() override {
        if (stepCount_ != 0)
            sdkScene_->fetchResults(kRigidBodyFinished, true);
        idle_ = true;
    }
    void Simulate(float dt) override {
        ++stepCount_;
        idle_ = false;
        sdkScene_->simulate(dt);
        sdkScene_->flushStream();
    }
    void Update(float) override {}
    bool IsIdle() const override { return idle_; }
    bool CheckResults(bool block) override { return sdkScene_->checkResults(kRigidBodyFinished, block); }
    const double* GetOrigin() const override { return origin_; }
    void SetGroupCollisionFlag(uint16_t g1, uint16_t g2, bool enable) override {
        sdkScene_->setGroupCollisionFlag(g1, g2, enable);
    }
    nx::Scene* GetSdkScene() const override { return sdkScene_; }

private:
    nx::Scene* sdkScene_ = nullptr;
    double origin_[3];
    uint32_t stepCount_ = 0;
    bool idle_ = true;
};

class TestSceneMgr final : public IPhysicsSceneMgr {
public:
    ~TestSceneMgr() override {
        for (IPhysicsScene* scene : scenes_)
            delete scene;
    }
    void FetchAndVisualize(float, IPhysicsRender* render, bool simulate) override {
        for (IPhysicsScene* scene : scenes_) {
            if (simulate)
                scene->FetchResults();
            if (render)
                render->TakeRenderable(scene);
        }
    }
    void SimulateScenes(float dt, IPhysicsRender* render, bool simulate) override {
        if (render)
            render->ClearRenderable();
        if (simulate)
            for (IPhysicsScene* scene : scenes_)
                scene->Simulate(dt);
    }
    bool UpdatePaging() override { return false; }
    void StepScenes(float dt) override {
        for (IPhysicsScene* scene : scenes_)
            scene->Update(dt);
    }
    IPhysicsScene* CreateScene(const double origin[3], V3DSCENE*, uint32_t) override {
        auto* scene = new (std::nothrow) TestScene(origin);
        if (!scene)
            return nullptr;
        if (!scene->Initialize()) {
            delete scene;
            return nullptr;
        }
        scenes_.push_back(scene);
        return scene;
    }
    void DetachScene(IPhysicsScene* scene) override {
        auto it = std::find(scenes_.begin(), scenes_.end(), scene);
        if (it != scenes_.end())
            scenes_.erase(it);
    }
    uint32_t GetSceneCount() const override { return static_cast<uint32_t>(scenes_.size()); }
    IPhysicsScene* GetScene(uint32_t index) const override {
        if (index >= scenes_.size())
            return nullptr;
        return *std::next(scenes_.begin(), index);
    }

private:
    std::list<IPhysicsScene*> scenes_;
};

nx::Actor* AddActor(IPhysicsScene* scene, uint32_t ownerHandle, uint16_t group, const nx::Vec3& position,
                    const nx::ShapeDesc& shape, float mass) {
    if (!scene || !scene->GetSdkScene())
        return nullptr;
    nx::ActorDesc desc;
    desc.globalPose = nx::TranslationPose(position.x, position.y, position.z);
    desc.shapes.push_back(shape);
    desc.shapes.back().group = group;
    nx::BodyDesc body;
    body.mass = mass;
    desc.body = mass > 0 ? &body : nullptr;
    desc.group = group;
    desc.userData = reinterpret_cast<void*>(static_cast<uintptr_t>(ownerHandle));
    return scene->GetSdkScene()->createActor(desc);
}

}  // namespace

IPhysicsSceneMgr* CreateTestSceneMgr(double) {
    return new (std::nothrow) TestSceneMgr();
}

void InstallTestScenes() {
    SetPhysicsSceneMgrFactory(CreateTestSceneMgr);
}

nx::Actor* AddBox(IPhysicsScene* scene, uint32_t ownerHandle, uint16_t group, const nx::Vec3& position,
                  const nx::Vec3& halfExtents, float mass) {
    nx::ShapeDesc shape;
    shape.type = nx::kShapeBox;
    shape.dimensions = halfExtents;
    return AddActor(scene, ownerHandle, group, position, shape, mass);
}

nx::Actor* AddSphere(IPhysicsScene* scene, uint32_t ownerHandle, uint16_t group, const nx::Vec3& position, float radius,
                     float mass) {
    nx::ShapeDesc shape;
    shape.type = nx::kShapeSphere;
    shape.radius = radius;
    return AddActor(scene, ownerHandle, group, position, shape, mass);
}

}  // namespace physics_tools
