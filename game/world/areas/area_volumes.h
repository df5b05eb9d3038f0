// Travel zones near the player as physics volumes: each zone's polygon becomes a convex prism placed in the physics
// scene in a collision group chosen by the zone's travel flags, built when the player comes near and released when
// the player goes away.
#pragma once

#include <cstdint>
#include <vector>

#include "core/singleton.h"

class AreaInfo;
class IPhysicsShape;
struct V3DQUADTREE;

// The collision groups of the volumes: walking forbidden, and walking allowed but mounts or driving forbidden.
inline constexpr int32_t kAreaNoWalkGroup = 26;
inline constexpr int32_t kAreaNoRideGroup = 27;

// One travel zone and the physics resources made for it (made in the order shape, object, instance).
class AreaVolume {
public:
    explicit AreaVolume(AreaInfo* owned) : area(owned) {}
    AreaVolume(const AreaVolume&) = delete;
    AreaVolume& operator=(const AreaVolume&) = delete;

    // Makes what the record lacks. Only an area of exactly one polygon gets a volume; an area whose prism cannot be
    // cooked gets no object or instance either.
    void Build();
    // Takes the instance out of the physics scene (the scene deletes it at its next drain).
    void ReleaseInstance();
    // The instance, then the object with its shape (deleted at the next drain, after the instance).
    void ReleaseAll();
    // Releases what was made while the physics engine runs, then deletes the area and the record.
    static void Destroy(AreaVolume* volume);

    AreaInfo* area;
    bool mark = false;
    IPhysicsShape* shape = nullptr;  // owned by the object once the object exists
    uint32_t object = 0;
    uint32_t instance = 0;
};

// The owner of every travel zone; the world's frame step updates it with the player's position.
class AreaVolumeMgr : public velmora::Singleton<AreaVolumeMgr> {
public:
    AreaVolumeMgr();
    ~AreaVolumeMgr() override;

    // Takes the area; it is stored under its bounds rectangle.
    void AddArea(AreaInfo* area);
    // Forgets what the physics engine made (the engine is about to be set up again) and the positions.
    void Reset();
    // Builds the volumes of zones near the position and, after longer moves, releases those of zones far from it.
    void Update(double x, double y, double z);

    // The records currently near, in the order they came near.
    const std::vector<AreaVolume*>& NearSet() const { return near_; }
    // Whether the tactical map outlines the near zones: while the manager holds zones and the switch is on.
    bool OutlinesShown() const { return enabled_ && showOutlines; }

    // The outline switch (on unless switched off).
    bool showOutlines = true;

private:
    // Marks the records whose bounds overlap the square of half-size r around the position (appending them to the
    // near set when their area id is not there yet).
    void CollectNear(double x, double y, float r);

    float last_[2] = {0, 0};
    float lastCollection_[2] = {0, 0};
    V3DQUADTREE* tree_ = nullptr;
    std::vector<AreaVolume*> near_;
    bool enabled_ = false;
};
