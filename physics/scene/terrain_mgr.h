// Terrain collision around one moving owner: a 3 x 3 grid of pages centred on the page under it, pages shared
// between managers through one cache and released 600 engine steps after the last grid let them go.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "physics/engine/physics_objects.h"
#include "physics/scene/terrain_page.h"

struct V3DTERRAIN;

class PhysicsTerrainMgrImpl final : public IPhysicsTerrainMgr {
public:
    // Steps a page outlives its last grid.
    static constexpr int64_t kIdleSteps = 600;
    // Sample spacing of cells that meet a cut-out.
    static constexpr int32_t kCutoutSpacing = 32;

    PhysicsTerrainMgrImpl();
    ~PhysicsTerrainMgrImpl() override;

    // False without a scene, a game scene or a terrain. Indoors: true with no pages.
    bool Initialize(IPhysicsScene* scene, const double position[3], int32_t sampleSpacing, int32_t pageSize) override;
    void Release() override;
    void Update(const double position[3]) override;
    bool IsCellInRange(const int32_t cell[2]) const;
    // Moves the grid so that the page becomes its centre.
    bool Recentre(const PageRef& page);
    bool RecentreOn(IPhysicsCollidable* page) override;
    PageRef GetPage(int32_t index) const;
    // Drops the tree and clutter instances that left the inner square (all of them when it is empty), moves both
    // squares to the centre page and gives the trees and the clutter in the outer square their collision.
    bool RebuildProcedural();
    bool ContainsPoint(const double position[3]) const override;
    bool GetPagesOverlapping(const float box[6], std::vector<IPhysicsTerrainPage*>& out) const override;
    PageRef FindPage(const double position[3]) const;

    const int32_t* Cell(int32_t index) const { return cells_[index]; }
    const float* PageBox() const { return pageBox_; }
    const float* ProceduralKeepBox() const { return proceduralKeepBox_; }
    const std::map<std::pair<int32_t, int32_t>, uint32_t>& TreeInstances() const { return trees_; }
    const std::map<std::pair<int32_t, int32_t>, uint32_t>& ClutterInstances() const { return clutter_; }

    // The shared cache: pages by cell, and its size (for tests and the engine's shutdown).
    static void ClearPageCache();
    static size_t CachedPages();
    static PageRef CachedPage(int32_t x, int32_t y);

private:
    // The procedural manager: a collidable that stands for this manager and never joins a scene.
    class ProceduralMgr final : public IPhysicsCollidable {
    public:
        ProceduralMgr() : IPhysicsCollidable(8) {}
        void OnTrigger(IPhysicsCollidable*) override {}
        void GetGlobalPose(float*) override {}
        bool AddToScene(CreationRecord*) override { return false; }
        void Update(float, bool) override {}
    };

    void SetCell(int32_t index);
    bool EnsurePage(int32_t index);
    void RecomputePageBox();
    void ReleaseIdlePages();
    void PostFrozenState();
    int32_t Direction(const PhysicsTerrainPageImpl* page) const;
    void RemoveProcedural();
    void AddTrees(float cx, float cy);
    void AddClutter(float cx, float cy);

    uint32_t serial_;
    int32_t originX_ = -1, originY_ = -1;
    int32_t sampleSpacing_ = 0;
    int32_t pageSize_ = 8192;
    IPhysicsScene* scene_ = nullptr;
    int32_t cells_[9][2] = {};
    PageRef pages_[9];
    V3DTERRAIN* terrain_ = nullptr;
    float pageBox_[6];
    float proceduralBox_[6];
    float proceduralKeepBox_[6];
    // Tree instances by the tree's truncated position.
    std::map<std::pair<int32_t, int32_t>, uint32_t> trees_;
    // Clutter instances by the mesh's truncated position.
    std::map<std::pair<int32_t, int32_t>, uint32_t> clutter_;
    ProceduralMgr proceduralMgr_;
    int32_t cellRange_[4] = {0, 0, 0, 0};
};
