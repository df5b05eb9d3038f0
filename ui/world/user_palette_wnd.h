// The "User Palette" window: the models the player may place, grouped by their definition's TYPE, the placement
// areas, the add requests waiting for the server, Submit and Cancel of the batched edits; and the placement editing
// with mouse and keys over the world (selection, drags, turns, lifts, stacking, wall alignment, snap candidates).
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "game/entities/uid.h"
#include "gui/windows/game_window.h"

class AreaInfo;
class UserObject;
class UserObjectEdit;
class WorldObject;
struct ItemRecord;
struct V3DOBJECT;
struct ObjectModel;
struct WindowPlacement;

// A world pick under the pointer: the pointer, the hit scene object (null: none), the hit point and the surface
// normal at the hit.
struct WorldPick {
    int32_t x = 0, y = 0;
    V3DOBJECT* object = nullptr;
    double point[3] = {0, 0, 0};
    float normal[3] = {0, 0, 1};
};

struct UserPaletteCategory {
    Glyph* node = nullptr;
    char name[32] = {};
};

struct UserPaletteEntry {
    UserPaletteCategory* category = nullptr;
    Glyph* node = nullptr;
    Glyph* icon = nullptr;
    Glyph* countText = nullptr;
    std::unique_ptr<ItemRecord> item;
    class UserPaletteWnd* window = nullptr;
    int32_t count = 0;
    // The pick of this entry's last drop into the world (read by the object's build).
    WorldPick drop;
    bool hasDrop = false;
    ~UserPaletteEntry();
};

// The angles (heading, pitch, bank, each in [0, 3600)) and the distance off the surface that turn an object with
// the bounding box (min x, y, z, max x, y, z) to face a surface of the normal; letter: the model's "align" letter.
void SurfaceOrientation(const float normal[3], const float box[6], float dragHeading, char letter, float angles[3],
                        double* distance);

// The engine-independent snap pose of a grabbed point p onto a target point o (Part of the snap search): heading
// = target heading + o.heading - p.heading - 1800 wrapped; position = W - Rz(heading) p.offset, W = the target's
// rotation (heading, pitch, bank) x o.offset + the target's position.
void SnapPose(const double targetPosition[3], const float targetAngles[3], const float targetOffset[3],
              float targetPointHeading, const float grabbedOffset[3], float grabbedPointHeading, double position[3],
              float* heading);

// The palette used while not connected: 11 items for models 26, 36, ... 126 (base id 34, category 1, named by the
// model, count 4, cost 2); models without an object definition are left out.
std::vector<std::unique_ptr<ItemRecord>> MakeDefaultPaletteItems();

class UserPaletteWnd : public GameWindow {
public:
    UserPaletteWnd();
    ~UserPaletteWnd() override;
    // The window the UI manager keeps (null before it is made or after it went).
    static UserPaletteWnd* Instance();

    bool Build(Glyph* desktop, int screenWidth, int screenHeight);
    void Show(bool show, bool playSound) override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;

    // ---- Entries -------------------------------------------------------------------------------------------
    void OnDefineUserModel(int32_t modelId, int32_t count, int32_t cost, int32_t categoryId, const char* name,
                           int32_t baseId);
    bool AddEntry(std::unique_ptr<ItemRecord> item);
    void LoadEntries(std::vector<std::unique_ptr<ItemRecord>> items);
    void ClearEntries();
    void AdjustEntryCount(UserPaletteEntry* entry, int delta);
    UserPaletteCategory* FindCategory(const ItemRecord& item);
    // The entry whose icon is the glyph (null: not a palette icon).
    static UserPaletteEntry* EntryOfIcon(Glyph* icon);

    // ---- Placement areas -----------------------------------------------------------------------------------
    void SetDefaultArea();
    void OnAreaInfo(AreaInfo* area);
    bool AddPlacementArea(AreaInfo* area);
    void DropAreaEdits();
    bool IsInPlacementArea(const AreaInfo* area, const double point[3]) const;

    // ---- Submit, cancel and the server's answers -------------------------------------------------------------
    // Sends one request per changed record (false without a connection or a palette: nothing sent, flags cleared).
    bool Commit(UserObjectEdit* record);
    void SaveAll();
    void SubmitAll();
    void CancelAll();
    bool OnCreateObjectResult(const UID& uid, int32_t flags);
    // A refused add: the oldest pending add is taken off (its object removed, the count given back).
    void OnCreateObjectRefused(int32_t result);
    void OnConfirmClose(uint32_t answer);
    // The edit list is about to be emptied: the selection, pending adds and released records are forgotten.
    void ForgetRecords();

    // ---- Placement editing -------------------------------------------------------------------------------------
    bool Select(UserObjectEdit* record, bool recursive);
    void Deselect(UserObjectEdit* record);
    bool OnMouseDown(const WorldPick* pick);
    bool OnMouseMove(const WorldPick* pick, bool ctrlHeld);
    bool OnMouseUp();
    bool OnKey(int key);
    void ShowObjectMenu(WorldObject* object, int x, int y);
    bool OnObjectCommand(WorldObject* object, int32_t command);
    bool RotateSelection(float angle);
    void RaiseSelection(float height);
    bool MoveGrabbed(UserObjectEdit* record, double x, double y, double z);
    bool AlignToSurface(V3DOBJECT* hitObject, const double* point, const float* normal, UserObjectEdit* record);
    void DeleteObject(WorldObject* object);
    void OpenSignEditor(UserObjectEdit* record);
    bool FindSnapCandidates(UserObjectEdit* grabbed);
    bool SnapToTarget(UserObjectEdit* target, UserObjectEdit* grabbed);
    void ClearSnapHover();
    void SetSelectionPickable(bool pickable);
    void DetachSelection();
    void ReattachSelection();
    void UpdateSelection();

    // The sign editor's opener (null: no editor built; the request is logged).
    static void (*openSignEditor)(UserPaletteWnd* palette, UserObjectEdit* record);
    // Whether Ctrl is held (read only while the application window is active; null: never).
    static bool (*ctrlHeld)();
    // Shows or hides the mouse cursor at the end of a drag (null: nothing).
    static void (*showCursor)(bool show);
    // The overhead view re-creates its targets after a drag (null: nothing).
    static void (*refreshOverhead)();

    std::vector<UserObjectEdit*> selection;
    std::vector<std::unique_ptr<UserPaletteCategory>> categories;
    std::vector<std::unique_ptr<UserPaletteEntry>> entries;
    std::vector<UserObjectEdit*> released;
    std::vector<UserObjectEdit*> pendingAdds;
    // Beside each pending add, the entry it was placed from (null: none), so a refusal can give the count back.
    std::vector<UserPaletteEntry*> pendingEntries;
    Glyph* treeRoot = nullptr;
    Glyph* treeView = nullptr;
    void* expandedArrow = nullptr;
    void* collapsedArrow = nullptr;
    Glyph* alignPanel = nullptr;
    Glyph* alignButtons[6] = {};
    int32_t state = 0, mode = 0, axisLock = 0;
    std::vector<AreaInfo*> placementAreas;
    double grabOffset[3] = {0, 0, 0};
    UserObjectEdit* pivot = nullptr;
    int32_t startX = 0, startY = 0, deltaX = 0, deltaY = 0;
    Glyph* signEditor = nullptr;
    Glyph* confirm = nullptr;

private:
    void DropPending(UserObjectEdit* record);
    void CreateCategoryNode(UserPaletteCategory* category);
    void CreateEntryNode(UserPaletteEntry* entry);
    void BuildAlignPanel();
    void LayoutPanel();
    std::unique_ptr<AreaInfo> defaultArea_;
};

// The snap search of the current drag (one per process).
struct SnapSearch {
    UserObjectEdit* grabbed = nullptr;
    UserObjectEdit* target = nullptr;
    std::vector<UserObjectEdit*> candidates;
    struct Pair {
        UserObjectEdit* target;
        int targetPoint, grabbedPoint;
    };
    std::vector<Pair> pairs;
    int index = -1;
};
SnapSearch& CurrentSnapSearch();
