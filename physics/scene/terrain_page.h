// Terrain pages: the collision of one square cell of terrain, a static heightfield built from the terrain's tile
// tree with the cut-outs as holes; shared between terrain managers through counted references.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <utility>

#include "physics/engine/physics_events.h"
#include "physics/engine/physics_scene.h"

struct V3DPATCHNODE;
struct V3DTERRAIN;

namespace nx {
class HeightField;
}

class PhysicsTerrainPageImpl;

// A counted reference to a page: the page goes when its last reference does.
class PageRef {
public:
    PageRef() = default;
    explicit PageRef(PhysicsTerrainPageImpl* page);  // takes one more reference
    PageRef(const PageRef& other) : PageRef(other.page_) {}
    PageRef(PageRef&& other) noexcept : page_(std::exchange(other.page_, nullptr)) {}
    PageRef& operator=(PageRef other) {
        std::swap(page_, other.page_);
        return *this;
    }
    ~PageRef() { Reset(); }
    void Reset();
    PhysicsTerrainPageImpl* get() const { return page_; }
    PhysicsTerrainPageImpl* operator->() const { return page_; }
    explicit operator bool() const { return page_ != nullptr; }
    bool operator==(const PageRef& other) const { return page_ == other.page_; }

private:
    PhysicsTerrainPageImpl* page_ = nullptr;
};

class PhysicsTerrainPageImpl final : public IPhysicsTerrainPage {
public:
    // The creation record of a page's add event.
    struct Initializer : CreationRecord {
        int32_t cell[2] = {0, 0};
        uint32_t stepCount = 0;
    };

    static constexpr int32_t kHoleMaterial = 2;

    // A page over the cell (its min corner), with one reference: the caller's (adopt it with Adopt).
    PhysicsTerrainPageImpl(int32_t sampleSpacing, const int32_t cell[2], int32_t pageSize);
    ~PhysicsTerrainPageImpl() override;
    static PageRef Adopt(PhysicsTerrainPageImpl* page);

    void SetName(const std::string& name) override;
    const std::string& GetName() const override;
    void OnTrigger(IPhysicsCollidable*) override {}
    void GetGlobalPose(float pose[16]) override;
    // Builds the heightfield into the record's scene; false (nothing created) when the tiles or the runtime fail.
    bool AddToScene(CreationRecord* record) override;
    void Update(float, bool) override {}
    IPhysicsActor* GetActor(uint32_t) override { return actor_; }
    uint32_t GetActorCount() const override { return actor_ ? 1 : 0; }
    // Posts a rebuild when the page is in its scene.
    bool Regenerate() override;

    void ReleaseFromScene();
    bool ContainsPoint(const double position[3]) const;
    void Unfreeze() { frozen_ = false; }
    bool IsFrozen() const { return frozen_; }
    void Touch(int32_t stepCount) { lastUsed_ = stepCount; }
    int32_t GetLastUsed() const { return lastUsed_; }
    int32_t Lock() { return ++lockCount_; }
    int32_t Unlock() { return --lockCount_; }
    int32_t GetLockCount() const { return lockCount_; }
    const int32_t* GetCell() const { return cell_; }
    const float* GetBounds() const { return bounds_; }
    // The rebuild the regenerate event runs: the old collision goes only once the new one stands.
    void RegenerateNow();

    int32_t Rows() const { return rows_; }
    float HeightScale() const { return heightScale_; }
    const double* Origin() const { return origin_; }
    nx::HeightField* HeightFieldObject() const { return heightField_; }

private:
    bool FindTiles(V3DTERRAIN* terrain);
    bool BuildSamples(V3DTERRAIN* terrain, std::vector<uint32_t>& samples);
    bool CreateActor(const std::vector<uint32_t>& samples);
    void ReleaseCollision(IPhysicsActor*& actor, nx::HeightField*& heightField);

    mutable std::string displayName_;
    float bounds_[6];
    double origin_[3] = {0, 0, 0};
    int32_t cell_[2];
    int32_t lastUsed_ = 0x7FFFFFFF;
    int32_t lockCount_ = 0;
    nx::HeightField* heightField_ = nullptr;
    float heightScale_ = 0.0f;
    IPhysicsActor* actor_ = nullptr;
    int32_t sampleSpacing_;
    int32_t pageSize_;
    int32_t tileSize_;
    int32_t tilesX_, tilesY_;
    int32_t rows_, columns_;
    V3DPATCHNODE* pageTile_ = nullptr;
    std::list<V3DPATCHNODE*> tiles_;
    bool frozen_ = false;
};

// Adds the page to the record's scene when the engine drains its events; a failed build drops the reference.
class RefAddEvent final : public IPhysicsEvent {
public:
    RefAddEvent(PageRef page, std::unique_ptr<PhysicsTerrainPageImpl::Initializer> record)
        : page_(std::move(page)), record_(std::move(record)) {}
    void Execute(bool discard) override;

private:
    PageRef page_;
    std::unique_ptr<PhysicsTerrainPageImpl::Initializer> record_;
};

// Drops its reference (the page goes when it was the last).
class RefRemoveEvent final : public IPhysicsEvent {
public:
    explicit RefRemoveEvent(PageRef page) : page_(std::move(page)) {}
    void Execute(bool) override { page_.Reset(); }

private:
    PageRef page_;
};
