// The scene manager: the scenes, additions parked before the first scene, the sinks that register added objects,
// and the paging of pageables around the observer under a per-frame time budget.
#pragma once

#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>

#include "physics/engine/physics_scene.h"

// Owns the physics scenes, turns requests to add triggers, characters and instances into events,
// and pages actors and other pageables around one observer. An add gets its handle at once, but
// the object joins a scene when its event runs; the sinks then register it there. Adds made
// without a scene wait in pendingAdds_ until CreateScene posts them. Paging compares pageables
// with a sphere around the observer, queues the differences, and works the queues off over several
// UpdatePaging calls. The region box decides when that comparison is repeated.
class PhysicsSceneMgrImpl final : public IPhysicsSceneMgr {
public:
    // Paging budget per frame and the least work granted within it.
    static constexpr double kBudgetMicroseconds = 50000.0;
    static constexpr int kMinPageIns = 10;
    static constexpr int kMinPageOuts = 5;
    // A reset closer than this to the observer is no teleport (game units).
    static constexpr double kTeleportDistance = 1500.0;

    explicit PhysicsSceneMgrImpl(double regionSize);
    ~PhysicsSceneMgrImpl() override;

    void FetchAndVisualize(float dt, IPhysicsRender* render, bool simulate) override;
    void SimulateScenes(float dt, IPhysicsRender* render, bool simulate) override;
    bool ResetRegion(const double position[3]) override;
    bool SetPositionObserver(IPositionObserver* observer) override;
    bool UpdatePaging() override;
    void StepScenes(float dt) override;
    void AddTrigger(uint32_t* handle, IPhysicsScene* scene, IPhysicsCollidable* owner,
                    const std::vector<double>& values, uint32_t kind, uint32_t flags) override;
    void RemoveTrigger(uint32_t handle) override;
    void AddCharacter(uint32_t* handle, int32_t group, uint32_t kind, float slopeAngle, float height, V3DOBJECT* object,
                      V3DMODEL* model, float scale, bool isPlayer, const char* name) override;
    void RemoveCharacter(uint32_t handle) override;
    void AddInstance(uint32_t* handle, int32_t kind, int32_t group, uint32_t object, V3DOBJECT* sceneObject,
                     const float pose[16], const double position[3], const char* name,
                     IPhysicsInstance* parent) override;
    void RemoveInstance(uint32_t handle) override;
    void AddRagdollInstance(uint32_t* handle, int32_t group, uint32_t description, IPhysicsScene* scene,
                            V3DOBJECT* object, const float pose[16], const double position[3],
                            IPhysicsHandleNotify<IPhysicsRagdollInstance>* notify) override;
    void RemoveRagdollInstance(uint32_t handle) override;
    int32_t GetRagdollInstanceCount() const override;
    void QueueInstancePaging(IPhysicsInstance* instance) override;
    IPhysicsScene* CreateScene(const double origin[3], V3DSCENE* owner, uint32_t choice) override;
    void DetachScene(IPhysicsScene* scene) override;
    uint32_t GetSceneCount() const override { return static_cast<uint32_t>(scenes_.size()); }
    IPhysicsScene* GetScene(uint32_t index) const override;

    // For tests: the region box (game units) and the queues.
    const float* RegionBox() const { return regionBox_; }
    size_t PageInQueued() const { return pageInQueue_.size(); }
    size_t PageOutQueued() const { return pageOutQueue_.size(); }
    size_t ParkedAdds() const { return pendingAdds_.size(); }

private:
    class TriggerNotify final : public IPhysicsHandleNotify<IPhysicsTrigger> {
    public:
        void Notify(uint32_t* handle, uint32_t outcome) override;
    };
    class CharacterNotify final : public IPhysicsHandleNotify<IPhysicsCharacter> {
    public:
        void Notify(uint32_t* handle, uint32_t outcome) override;
    };
    class InstanceNotify final : public IPhysicsHandleNotify<IPhysicsInstance> {
    public:
        explicit InstanceNotify(PhysicsSceneMgrImpl* mgr) : mgr_(mgr) {}
        void Notify(uint32_t* handle, uint32_t outcome) override;

    private:
        // Needed to queue the paging of added instances; the manager contains this sink, so the
        // pointer lives as long as the sink does.
        PhysicsSceneMgrImpl* mgr_;
    };

    bool MakeSphere(const double position[3], PagingSphere& sphere) const;
    bool InsideRegion(const double position[3]) const;
    void CentreRegion(const double position[3]);
    void Classify(const PagingSphere& sphere);
    void Park(const void* object, std::unique_ptr<IPhysicsEvent> event);
    // Takes a parked add out (deleting its event); false when there was none.
    bool Unpark(const void* object);

    // Game units: the radius of the paging sphere and four times the x and y half extents of the
    // box.
    double regionSize_;
    // Not owned; null switches UpdatePaging off.
    IPositionObserver* observer_ = nullptr;
    float boxHalfExtents_[3];
    // Lower corner in 0 to 2, upper corner in 3 to 5. A lower corner above the upper one marks an
    // empty box.
    float regionBox_[6];
    // Owned, in order of creation; the front scene receives the adds and defines the space of the
    // paging sphere.
    std::list<IPhysicsScene*> scenes_;
    // Keyed by the object's address, which lets the Remove methods find an add that has not been
    // posted.
    std::map<const void*, std::unique_ptr<IPhysicsEvent>> pendingAdds_;
    std::set<uint32_t> pendingPaging_;
    // Handles by depth inside the sphere, smallest first; several may share a depth.
    std::multimap<float, uint32_t> pageInQueue_;
    // Worked off front to back, and just when no page-ins are left.
    std::deque<uint32_t> pageOutQueue_;
    TriggerNotify triggerNotify_;
    CharacterNotify characterNotify_;
    // Adds are given the addresses of these three sinks, so the manager must outlive the adds it
    // has posted.
    InstanceNotify instanceNotify_{this};
};
