// The map of an interior level: regions (an image of part of the level and the boxes it covers) in groups (floors),
// the ".levelmap" file in every version, the region images, and how a world position finds its region and is drawn
// as a round radar view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "math/v3d_math.h"

struct V3DFORMAT;
struct V3DLIST;
struct V3DOBJECT;
struct V3DTEXTURE;
struct VFDIR;
struct VFFILE;

// One box of a region: the authored corners and the box used at run time (min x, y, z, max x, y, z), both in the
// level's own frame.
struct LevelMapBox {
    double authored[6] = {};
    float box[6] = {};
};

class LevelMapRegion {
public:
    LevelMapRegion() = default;
    ~LevelMapRegion();
    LevelMapRegion(const LevelMapRegion&) = delete;
    LevelMapRegion& operator=(const LevelMapRegion&) = delete;

    // Copies at most 63 characters and marks the region modified.
    void SetName(const char* text);
    // A box with the authored corners and run-time floats 0.
    void AddBox(const double authored[6]);
    bool RemoveBox(int index);
    // Writes the record (region version 6), the run-time floats first recomputed from the authored corners through
    // the transform (rotation rows normalised; identity when null).
    void Write(std::vector<uint8_t>& out, const V3DMATRIX* transform);

    // Whether a point (level frame) lies in one of the run-time boxes, bounds included.
    bool Contains(const float point[3]) const;
    // Min and max over every corner of the run-time / authored boxes; the extremes of double when there are none.
    void GetBounds(double out[6]) const;
    void GetAuthoredBounds(double out[6]) const;
    void GetCentre(float out[3]) const;

    char name[64] = {};
    std::vector<LevelMapBox> boxes;
    int32_t boxValue = 0;
    int32_t sortKey = 0;
    char groupName[128] = {};
    bool modified = false;
    V3DTEXTURE* texture = nullptr;
    float wallHeight = 50.0f;
    float wallAngle = 85.0f;
    float scale = 4.0f;
};

// The floor plan's view of a floor: the level-frame point at the plan's centre and the level units from there to the
// plan's edge.
struct LevelPlanView {
    double centre[2] = {0, 0};
    double half = 0;
};

struct LevelMapGroup {
    char name[128] = "<group>";
    int32_t index = 0;  // position, set when saving
    int32_t count = 0;  // regions naming the group, set when saving
    // Ascending sort key; equal keys in insertion order.
    std::vector<LevelMapRegion*> members;
    void Insert(LevelMapRegion* region);
};

class LevelMap {
public:
    LevelMap();
    ~LevelMap();
    LevelMap(const LevelMap&) = delete;
    LevelMap& operator=(const LevelMap&) = delete;

    // Releases the region images and deletes regions and groups; no current region.
    void Clear();
    // Reads the file, then each region's image (textures of the format, at most 512 texels a side). False when the
    // file cannot be opened or is refused (a bad name length, counts the file cannot hold, a short read): the
    // previous map then stays whole.
    bool Load(const char* path, VFDIR* dir, const V3DFORMAT* format);
    // The file's body alone: regions and groups without images. False (map unchanged) for a refused body.
    bool Read(const uint8_t* data, size_t size);
    // The file in version 8.
    bool Save(const char* path, VFDIR* dir);
    void Write(std::vector<uint8_t>& out);
    // Appends each region's image path to the list (as a named entry); false when the file cannot be opened or read.
    static bool ListImageFiles(VFDIR* dir, const char* path, V3DLIST* names);
    // "maps/L_N.tga" for the region N of "maps/L.levelmap".
    static std::string ImagePath(const char* mapPath, const char* regionName);

    LevelMapRegion* GetRegion(int index) const;
    int RegionCount() const { return static_cast<int>(regions.size()); }
    LevelMapGroup* FindGroup(const char* groupName) const;
    bool IsModified();
    LevelMapGroup* AddGroup();
    void RemoveGroup(LevelMapGroup* group);
    // Takes the region (copying the map's scale into it).
    void AddRegion(LevelMapRegion* region);
    void RemoveRegion(int index);

    // ---- Following a position (world positions in game units, doubles)
    // The level object's inverse world matrix with the transforms taken relative to the position; unchanged without
    // a placed level object.
    void UpdateMatrix(const double position[3], float out[16]);
    void UpdatePosition(const double position[3]);
    // Keeps the current region while it holds the local position, else the first region in file order that does,
    // else keeps the current one.
    void FindCurrentRegion();
    LevelMapGroup* GetCurrentGroup() const;
    const char* CurrentRegionName() const;
    bool IsInGroup(const double position[3], const LevelMapGroup* group);
    // Centre and radius (half the diagonal) of the union of the members' bounds; centre 0 and radius -1 for a missing
    // group or one without members.
    void GetGroupCentre(const char* groupName, double centre[3], double* radius) const;
    // A heading (tenths of a degree) turned into the map's frame.
    float MapHeading(float heading) const;
    void LocalToWorld(const float local[3], float out[3]);
    void GetMapOffset(const double point[3], float* u, float* v);
    // A world position in the level's frame (the position itself without a placed level object).
    void ToLocal(const double position[3], float out[3]);
    // The part of the level frame a region's image covers (min x, min y, max x, max y); false without an image.
    bool GetImageRect(const LevelMapRegion& region, double out[4]) const;
    // The floor plan of a group: its view (the group's centre, or the world position given, and half its extent
    // divided by the zoom); false for a group without boxes. Each member's image laid flat into a square on screen
    // (x right, level y up); a world position on that square (false outside it).
    bool GetPlanView(const LevelMapGroup* group, int32_t zoom, const double* centre, LevelPlanView* out);
    void DrawPlan(const LevelMapGroup* group, const LevelPlanView& view, float left, float top, float size,
                  uint8_t alpha) const;
    bool ToPlan(const LevelPlanView& view, const double position[3], float left, float top, float size, float* x,
                float* y);
    // The indices of the region and of the box in it that is the given box; -1 and -1 when none.
    void FindBox(const LevelMapBox* box, int* regionIndex, int* boxIndex) const;

    // One round radar view: a 22-vertex fan at the centre (screen pixels) of the radius, showing the region's image
    // around the local position (2 floats) turned by the rotation (tenths of a degree), the rim being scale map
    // units away; black without a region. Render states changed are put back.
    void DrawDisc(const LevelMapRegion* region, float centreX, float centreY, float depth, float radius, float rotation,
                  float scale, const float local[2], uint8_t alpha) const;

    V3DOBJECT* levelObject = nullptr;
    std::string path;
    std::vector<std::unique_ptr<LevelMapRegion>> regions;
    int32_t levelValue = 0;
    bool modified = false;
    int32_t sizeValue = 1024;
    float scale = 4.0f;
    uint8_t colour[4] = {160, 160, 160, 255};
    float wallHeight = 50.0f;
    float wallAngle = 85.0f;
    std::vector<std::unique_ptr<LevelMapGroup>> groups;
    float localPosition[3] = {};
    LevelMapRegion* currentRegion = nullptr;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

private:
    // The transform the writer recomputes the run-time boxes with: the level object's, identity without one.
    const V3DMATRIX* WriteTransform() const;
};
